/*
 * Drives the bank terminal through COM-style objects that are made directly from the DualConnector
 * library. InitPC checks the folder, loads the library and asks the terminal for its ID;
 * RunOperation and CloseDay send that ID, so InitPC has to succeed before them. Each exchange uses
 * a new set of components and goes through the same steps: create, initialise the link, fill the
 * request, send it, check the answer. Two results are checked apart: the error of the call itself
 * and the status inside the response packet. The library, the terminal ID and the transaction
 * counter stay in the object between calls.
 */
#include "PayCardsInPas.h"

#include "clock/Clock.h"
#include "foundation/LoggerExt.h"
#include "text/CodePage.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace kel::pos {

using namespace DualConnectorAbi;

namespace {

QByteArray Ansi(const QString& s) { return toCp1251(s); }
// A null pointer gives an empty string; otherwise the text must be zero-terminated, since its
// length comes from strlen.
QString Text(const char* p) { return p ? fromCp1251(QByteArrayView(p, qsizetype(std::strlen(p)))) : QString(); }

// The getter is passed as a member pointer, so one function serves the text fields of a packet. A
// failed getter and a missing text both come back empty, and callers need to test only isEmpty().
QString ReadText(ISAPacket* p, HResult (ISAPacket::*get)(const char**))
{
    const char* v = nullptr;
    if ((p->*get)(&v) != S_Ok)
        return {};
    return Text(v);
}

} // namespace

// The three components of one exchange; FreeResources and every release run on any way out.
struct TPayCardsInPas::TComponents {
    ISAPacket* Request = nullptr;
    ISAPacket* Response = nullptr;
    DualConnectorInterface* Link = nullptr;
    ~TComponents()
    {
        // The pointers are tested because MakeComponents can raise when only some of the three
        // were made. The link gives up its resources before its own reference is released, as it
        // cannot be called afterwards.
        if (Link) {
            Link->FreeResources();
            Link->Release();
        }
        if (Response)
            Response->Release();
        if (Request)
            Request->Release();
    }
};

TPayCardsInPas::~TPayCardsInPas()
{
    // Components live only inside InitPC, RunOperation and CloseDay, so none of them still points
    // into the library here.
    if (FLib.isLoaded())
        FLib.unload();
}

QString TPayCardsInPas::ExchangeErrorText(int code)
{
    // Stays empty for a code outside the table: 5 gives just "Код 5", while 53 gives "Код 53 ПО
    // Банка : операция прервана". The leading space of each text separates it from the number.
    QString text;
    switch (code) {
    case 1: text = QStringLiteral(" ПО Банка : истёк таймаут операции (ПинПад)"); break;
    case 2: text = QStringLiteral(" ПО Банка : ошибка создания LOG файла"); break;
    case 3: text = QStringLiteral(" ПО Банка : общая ошибка (ПинПад)"); break;
    case 4: text = QStringLiteral(" ПО Банка : ошибка данных запроса"); break;
    case 6: text = QStringLiteral(" ПО Банка : не найден файл конфигурации"); break;
    case 7: text = QStringLiteral(" ПО Банка : ошибка формата файла конфигурации"); break;
    case 8: text = QStringLiteral(" ПО Банка : ошибка параметров логирования"); break;
    case 9: text = QStringLiteral(" ПО Банка : ошибка в параметрах терминала"); break;
    case 10: text = QStringLiteral(" ПО Банка : ошибка настройки устройства(ПинПад) на COM порт"); break;
    case 11: text = QStringLiteral(" ПО Банка : ошибка в выходных параметрах"); break;
    case 12: text = QStringLiteral(" ПО Банка : ошибка при передаче образа чека"); break;
    case 13: text = QStringLiteral(" ПО Банка : ошибка при  установки связи с устройством (ПинПад)"); break;
    case 14: text = QStringLiteral(" ПО Банка : ошибка в параметрах настройки интерфейса взаимодействия с пользователем"); break;
    case 53: text = QStringLiteral(" ПО Банка : операция прервана"); break;
    default: break;
    }
    return QStringLiteral("Код ") + QString::number(code) + text;
}

QString TPayCardsInPas::SlipText(const QString& receipt, bool cutTail)
{
    QString s = receipt;
    if (cutTail) {
        // The tail is cut before the split, so a copy separator behind the marker makes no piece.
        // With cutTail, "A0xDA^^B~0xDE^^C" shrinks to "A0xDA^^B" and ends as A, the separator, B.
        // Without the marker indexOf gives -1 and the text stays whole.
        const qsizetype tail = s.indexOf(QStringLiteral("~0xDE^^"));
        if (tail >= 0)
            s.truncate(tail);
    }
    // The library's own control characters are dropped piece by piece, so the separator stands
    // only where its marker stood.
    QStringList pieces = s.split(QStringLiteral("0xDA^^"));
    // An empty receipt is one empty piece here, so the join adds no separator.
    for (QString& piece : pieces)
        piece = CleanSlipText(piece).remove(QStringLiteral("0xDF^^"));
    return pieces.join(PayCardBillSeparator);
}

// Loads the library on the first call and reuses it afterwards, then makes the three objects. It
// raises if any step fails; whatever was already put into c is released by the caller's
// TComponents.
void TPayCardsInPas::MakeComponents(TComponents& c)
{
    const QString failure = QStringLiteral("Ошибка инициализации COM объекта");
    if (!FLib.isLoaded()) {
        const QString lib = LibName();
        QString judged;
        // An empty refusal lets the load go on. The path loaded is the one the check put into
        // judged, not one built again here.
        if (const QString refusal = BankLibraryRefusal(FParams.LibraryPath, lib, &judged); !refusal.isEmpty())
            RaiseError(failure + QStringLiteral(" : ") + refusal, FLogger);
        FLib.setFileName(judged);
        if (!FLib.load())
            RaiseError(failure + QStringLiteral(" : ошибка загрузки библиотеки ") + lib, FLogger, FLib.errorString());
        FGetClassObject = reinterpret_cast<DllGetClassObject_t>(FLib.resolve("DllGetClassObject"));
        if (!FGetClassObject) {
            // The error text is taken before unload(), which can replace it. Unloading also makes
            // isLoaded() false, so a later call goes through the load again instead of calling a
            // null FGetClassObject.
            const QString err = FLib.errorString();
            FLib.unload();
            RaiseError(failure + QStringLiteral(" : в библиотеке ") + lib + QStringLiteral(" нет DllGetClassObject"), FLogger, err);
        }
    }
    // Asks the library itself for the class factory, so the classes need no registration in the
    // system. The factory is released as soon as it has made the object; a failure at either step
    // gives null. The returned reference belongs to the caller.
    auto make = [&](const TGuid& clsid, const TGuid& iid) -> void* {
        IClassFactoryLike* factory = nullptr;
        if (FGetClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_Ok || !factory)
            return nullptr;
        void* object = nullptr;
        const HResult hr = factory->CreateInstance(nullptr, iid, &object);
        factory->Release();
        return hr == S_Ok ? object : nullptr;
    };
    // Each object is stored in c at once, so the destructor releases the earlier ones if a later
    // one cannot be made.
    c.Request = static_cast<ISAPacket*>(make(CLSID_SAPacket, IID_ISAPacket));
    c.Response = static_cast<ISAPacket*>(make(CLSID_SAPacket, IID_ISAPacket));
    c.Link = static_cast<DualConnectorInterface*>(make(CLSID_DCLink, IID_DualConnectorInterface));
    if (!c.Request || !c.Response || !c.Link)
        RaiseError(failure, FLogger);
}

// Fills the fields shared by payments, cancels and the day close. The amount is a decimal string
// in kopecks. Each Ansi() temporary lasts until the end of its statement, so its pointer is valid
// throughout the call that receives it.
void TPayCardsInPas::FillCommon(ISAPacket* request, const QString& amount)
{
    request->put_Amount(Ansi(amount).constData());
    request->put_CardEntryMode(3);
    request->put_CurrencyCode(Ansi(QString::number(FParams.CurrencyID)).constData());
    request->put_TerminalID(Ansi(FTerminalID).constData());
    request->put_TerminalDateTime(
        Ansi(kel::Now().toString(QStringLiteral("yyyyMMddHHmmss"))).constData());
    // Raised before use: InitPC sets 1, so the first operation sends 2 and the next 3. The counter
    // moves on even if the exchange then fails, so a retry gets a new number.
    FSS_TRXID += 1;
    request->put_TerminalTrxID(FSS_TRXID);
}

// Only status 1 passes. The variable starts at 0, so a getter that writes nothing counts as a
// refusal. With status 0 and no text the message is "Ошибка. Статус 0", a carriage return and the
// hint to look at the terminal.
void TPayCardsInPas::CheckStatus(ISAPacket* response)
{
    std::int32_t status = 0;
    response->get_Status(&status);
    if (status != 1) {
        QString text = ReadText(response, &ISAPacket::get_TextResponse);
        if (text.isEmpty())
            text = QStringLiteral("(см. сообщение терминала)");
        RaiseError(QStringLiteral("Ошибка. Статус ") + QString::number(status) + u'\r' + text, FLogger);
    }
}

namespace {

// Has to run on each new link before its Exchange. The error is read from the out-parameter, where
// 0 means success.
void InitResources(DualConnectorInterface* link, TLoggerExt* logger)
{
    std::int32_t err = 0;
    link->InitResources(&err);
    if (err != 0)
        RaiseError(QStringLiteral("Ошибка инициализации ") + QString::number(err), logger);
}

// An error here means the exchange itself failed. The answer to the operation is in the response
// packet, which the caller checks afterwards.
void Exchange(DualConnectorInterface* link, ISAPacket* request, ISAPacket* response, int timeout, TLoggerExt* logger)
{
    std::int32_t err = 0;
    link->Exchange(request, response, timeout, &err);
    if (err != 0)
        RaiseError(QStringLiteral("Ошибка выполнения команды : ") + TPayCardsInPas::ExchangeErrorText(err), logger);
}

} // namespace

void TPayCardsInPas::InitPC(const TpcParams& Vparams, TLoggerExt* vLogger)
{
    FParams = Vparams;
    FLogger = vLogger;
    // The counter and the terminal ID start afresh with each InitPC, so an ID from an earlier
    // setup is not sent if this one fails.
    FSS_TRXID = 1;
    FTerminalID.clear();
    FLibPath = QDir(FParams.LibraryPath).filePath(LibName());
    if (FParams.LibraryPath.isEmpty() || !QFileInfo(FParams.LibraryPath).isDir())
        RaiseError(QStringLiteral("Не существует путь к папке внешней обработки модуля безналичной оплаты"), FLogger);
    if (!QFileInfo(FLibPath).isFile())
        RaiseError(QStringLiteral("Не найден основной модуль внешней обработки модуля безналичной оплаты"), FLogger);
    TComponents c;
    MakeComponents(c);
    InitResources(c.Link, FLogger);
    // FillCommon is not used for this request: the terminal ID it would send is what this exchange
    // obtains.
    c.Request->put_OperationCode(26);
    Exchange(c.Link, c.Request, c.Response, FParams.TimeOut, FLogger);
    std::int32_t status = 0;
    c.Response->get_Status(&status);
    // Status 0 is accepted here as well as 1, unlike in CheckStatus. The ID must still be
    // non-empty, so a normal return from InitPC means FTerminalID is filled.
    if (status == 0 || status == 1) {
        FTerminalID = ReadText(c.Response, &ISAPacket::get_TerminalID);
        if (FTerminalID.isEmpty())
            RaiseError(QStringLiteral("Ошибка инициализации. Ошибка получения ИД Терминала "), FLogger);
    } else {
        RaiseError(QStringLiteral("Ошибка инициализации. Статус ") + QString::number(status) + u'\r'
                       + ReadText(c.Response, &ISAPacket::get_TextResponse),
                   FLogger);
    }
}

// BankTran works both ways: for a cancel it brings the reference and authorization code of the
// earlier operation, and on success it receives those of this one. If anything raises before the
// answer is accepted, it keeps the caller's value.
void TPayCardsInPas::RunOperation(std::uint8_t ot, Money sum, const TPCLastParams& LastParams, QStringList& PrintLines,
                                  QString& BankTran)
{
    Q_UNUSED(LastParams);   // the terminal cancels its own last operation
    TComponents c;
    MakeComponents(c);
    InitResources(c.Link, FLogger);
    FillCommon(c.Request, QString::number(PayKopecks(sum)));
    int code = 0;
    // Translates the register's operation types into the library's codes; a type not listed is
    // sent as its own number.
    switch (ot) {
    case otPay: code = 1; break;
    case otRemove: code = 29; break;
    case otAlertCancel: code = 53; break;
    case otCancel: code = 4; break;
    default: code = ot; break;
    }
    c.Request->put_OperationCode(code);
    // "123#456" is split into reference "123" and authorization code "456". Text without '#' is
    // taken as the authorization code alone, with an empty reference. otAlertCancel sends neither.
    if ((ot == otCancel || ot == otRemove) && !BankTran.isEmpty()) {
        const qsizetype hash = BankTran.indexOf(u'#');
        const QString reference = hash >= 0 ? BankTran.left(hash) : QString();
        const QString auth = hash >= 0 ? BankTran.mid(hash + 1) : BankTran;
        c.Request->put_ReferenceNumber(Ansi(reference).constData());
        c.Request->put_AuthorizationCode(Ansi(auth).constData());
    }
    Exchange(c.Link, c.Request, c.Response, FParams.TimeOut, FLogger);
    CheckStatus(c.Response);
    // Joined in the same form that the cancel branch above splits, so the stored value can be
    // handed back unchanged.
    BankTran = ReadText(c.Response, &ISAPacket::get_ReferenceNumber) + u'#'
               + ReadText(c.Response, &ISAPacket::get_AuthorizationCode);
    Approved(BankTran);
    if (FLogger)
        FLogger->LogStrTime(QStringLiteral("   Операция выполнена"));
    // The list gets exactly one element, even when the receipt text is empty.
    PrintLines = QStringList{SlipText(ReadText(c.Response, &ISAPacket::get_ReceiptData), true)};
}

void TPayCardsInPas::CloseDay(QStringList& PrintLines)
{
    TComponents c;
    MakeComponents(c);
    InitResources(c.Link, FLogger);
    // A day close moves no money, so the amount is "0". It also waits by its own timeout,
    // TimeOutClD, and keeps the whole receipt because cutTail is false.
    FillCommon(c.Request, QStringLiteral("0"));
    c.Request->put_OperationCode(59);
    Exchange(c.Link, c.Request, c.Response, FParams.TimeOutClD, FLogger);
    CheckStatus(c.Response);
    const QString slip = SlipText(ReadText(c.Response, &ISAPacket::get_ReceiptData), false);
    // The report goes to the log as it will be printed: within the slip's bound.
    PrintLines = CapSlipLines(QStringList{slip});
    if (FLogger)
        FLogger->LogStr(PrintLines.join(QStringLiteral("\r\n")));
}

} // namespace kel::pos
