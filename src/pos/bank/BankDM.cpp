#include "BankDM.h"

#include "BankCall.h"
#include "clock/BlockingWait.h"
#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/SyncDM.h"
#include "receipt/KkmBase.h"
#include "receipt/KkmSaleModule.h"

#include <QDateTime>
#include <QThread>

#include <atomic>
#include <thread>

namespace kel::pos {

TdmBank* dmBank = nullptr;

namespace {

const QString kNotInit = QStringLiteral("Функционал работы с банковскими картами не инициализирован");

QString OperationName(int op)
{
    switch (op) {
    case otPay: return QStringLiteral("оплата");
    case otRemove: return QStringLiteral("возврат");
    case otAlertCancel: return QStringLiteral("аварийная отмена");
    case otCancel: return QStringLiteral("отмена");
    case otCloseDay: return QStringLiteral("закрытие дня");
    default: return QString::number(op);
    }
}

bool HasSlip(const QStringList& lines) { return !lines.join(QString()).trimmed().isEmpty(); }

} // namespace

TdmBank::TdmBank(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmBank"));
    qrParams = new TIBCQueryEx(this);
    qrParams->setObjectName(QStringLiteral("qrParams"));
    qrParams->SetSQL(QStringLiteral("select BANK_TYPE, BANK_LIBPATH, BANK_CURR_ID, BANK_TIMEOUT, BANK_TIMEOUT_CLDAY, BANK_OFFLINE\n"
                                    "from POSES\n"
                                    "where pos_id=:Pos_id"));
    qrHeld = new TIBCQueryEx(this);
    qrHeld->setObjectName(QStringLiteral("qrHeld"));
    Flogger = new TLoggerExt(this, QStringLiteral("PayCard"), QStringLiteral("PayCard"));
    Flogger->SetFileCount(210);
    Flogger->SetSingleLine(false);
    dmBank = this;
}

TdmBank::~TdmBank()
{
    if (dmBank == this)
        dmBank = nullptr;
}

QString TdmBank::DatabaseName()
{
    if (!dmConnect)
        return {};
    const TIBCConnection* c = dmConnect->Connect;
    return c->Server().isEmpty() ? c->Database() : c->Server() + u':' + c->Database();
}

QString TdmBank::ReferenceText(const QString& reference)
{
    return reference.trimmed().isEmpty() ? QString() : QStringLiteral(", ссылка \"%1\"").arg(reference);
}

bool TdmBank::OfThisRegister(const TCardEntry& e)
{
    if (e.Database == DatabaseName())
        return true;
    if (glLocalDB.isEmpty())
        return false;
    // Offline: made on the server this register's file copies from. On the server: made offline.
    if (dmConnect && dmConnect->IsLocal())
        return e.Local == glLocalDB;
    return e.Database == glLocalDB;
}

void TdmBank::Init()
{
    FActive = false;
    try {
        FLastParams = TPCLastParams();
        FAlertCancelled = false;
        if (dmConnect && qrParams->Connection() != dmConnect->Connect)
            qrParams->SetConnection(dmConnect->Connect);
        qrParams->OpenWP({NeedKkmSaleModule().PosID()});
        auto field = [this](const char* name) { return qrParams->FBN(QString::fromLatin1(name)); };
        FOffline = !field("BANK_OFFLINE")->IsNull() && field("BANK_OFFLINE")->AsBoolean();
        FParams = TpcParams();
        FParams.PCType = field("BANK_TYPE")->AsString();
        FParams.LibraryPath = field("BANK_LIBPATH")->AsString().left(255);
        const int currency = field("BANK_CURR_ID")->IsNull() ? 0 : field("BANK_CURR_ID")->AsInteger();
        FParams.CurrencyID = std::uint16_t(currency == 0 ? 810 : currency);
        FParams.TimeOut = (field("BANK_TIMEOUT")->IsNull() ? 0 : field("BANK_TIMEOUT")->AsInteger()) * 1000;
        FParams.TimeOutClD = (field("BANK_TIMEOUT_CLDAY")->IsNull() ? 0 : field("BANK_TIMEOUT_CLDAY")->AsInteger()) * 1000;
        qrParams->Close();
        if (!FOffline && !FParams.PCType.isEmpty()) {
            FPayCards = CreatePayCards(FParams.PCType);
            if (!FPayCards)
                throw Exception(QStringLiteral("Тип платежной системы не поддерживается : ") + FParams.PCType);
            FPayCards->InitPC(FParams, Flogger);
            FPayCards->SetApprovalSink([this](const QString& reference) { AnswerInHand(reference); });
            FActive = true;
        }
    } catch (const std::exception& e) {
        if (qrParams->Active())
            qrParams->Close();
        FPayCards.reset();
        const QString text = QStringLiteral("Ошибка инициализации модуля взаимодействия с банковским ПО (") + FParams.PCType
                             + QStringLiteral(") : \r\n") + ExceptionMessage(e);
        TLogger::LogStrTime(text);
        MessageBox(QMessageBox::Warning, GetDisplayMessage(text), QMessageBox::Close);
    }
    if (!FActive)
        return;
    try {
        // Entries of other databases told long ago go first, so the journal cannot grow for ever.
        FJournal.DropReported(kel::Now(), [](const TCardEntry& e) { return OfThisRegister(e); });
        JudgeJournal();
    } catch (const std::exception& e) {
        // The entries stay for the next start; the register goes on.
        const QString text = QStringLiteral("Ошибка проверки журнала операций по банковским картам : \r\n") + ExceptionMessage(e);
        TLogger::LogStrTime(text);
        Flogger->LogStrTime(text);
        MessageBox(QMessageBox::Warning, GetDisplayMessage(text), QMessageBox::Ok);
    }
}

void TdmBank::Pay(TBill Bill, QString& BankTran)
{
    if (FOffline)
        return;
    if (!FActive)
        throw EWarning(kNotInit);
    const qint64 docId = Bill.DocID();
    const int billType = Bill.BillType();
    const Money sum = Bill.EPaySum();
    Flogger->LogStr(QString(TLogger::LogMaxColumns, u'='));
    Flogger->LogStrTime(QStringLiteral("Чек ИД %1 тип \"%2\" сумма %3 ...")
                            .arg(docId)
                            .arg(BillTypeName(billType), FormatSum15(sum)));
    std::uint8_t op = 0;
    switch (billType) {
    case btSale:
    case btAvansPay: op = otPay; break;
    case btCancel: op = otCancel; break;
    case btReturn:
    case btAvansBack: op = otRemove; break;
    default: RaiseError(QStringLiteral("Тип операции не поддерживается : ") + QString::number(billType), Flogger);
    }
    FOpParams = TOpParams{op, sum, BankTran};
    if (!RunJournalled(docId, billType))
        throw EAbort(QStringLiteral("Abort"));
    FLastParams.LastSum = sum;
    FLastParams.LastBankTran = FOpParams.bankTran;
    FLastParams.LastDocID = docId;
    FLastParams.LastBilType = std::int16_t(billType);
    FLastParams.LastOperType = op;
    FAlertCancelled = false;
    BankTran = FOpParams.bankTran;
}

bool TdmBank::RunJournalled(qint64 DocID, int BillType)
{
    TCardEntry e;
    e.DocID = DocID;
    e.BillType = BillType;
    e.Operation = FOpParams.opType;
    e.Sum = FOpParams.opType == otAlertCancel ? FLastParams.LastSum : FOpParams.sum;
    e.BankTran = FOpParams.opType == otAlertCancel ? FLastParams.LastBankTran : FOpParams.bankTran;
    e.Database = DatabaseName();
    e.Local = glLocalDB;
    e.Time = kel::Now();
    // An emergency cancel with no operation since the start names no bill: nothing of ours
    // moved, so it leaves no entry for the next start to judge.
    if (e.Operation == otAlertCancel && DocID <= 0) {
        FJournalKey.clear();
    } else {
        try {
            FJournalKey = FJournal.Begin(e);
        } catch (const std::exception& x) {
            // Not journalled, not made: the terminal gets no request.
            FJournalKey.clear();
            Flogger->LogStrTime(ExceptionMessage(x));
            TLogger::LogStrTime(ExceptionMessage(x));
            ShowWarning(QStringLiteral("Операция по карте не выполнена: терминал не вызывался.\r\n") + GetDisplayMessage(x));
            return false;
        }
    }
    FAnswerSaved = false;
    FJournalError.clear();
    const bool ok = TfrmBankCall::StartBankPay();
    if (!FJournalError.isEmpty())
        ShowWarning(FJournalError);
    if (ok)
        if (const QString w = FPayCards->TakeWarning(); !w.isEmpty())
            ShowWarning(w);
    return ok;
}

void TdmBank::InternalRun()
{
    FPayCards->RunOperation(std::uint8_t(FOpParams.opType), FOpParams.sum, FLastParams, FPrintLines, FOpParams.bankTran);
    FPrintLines = CapSlipLines(FPrintLines);
}

void TdmBank::AnswerInHand(const QString& reference)
{
    if (QThread::currentThread() == thread()) {
        JournalAnswer(reference);
        return;
    }
    // The settings store belongs to the UI thread, which waits in the wait window's loop.
    QMetaObject::invokeMethod(this, [this, reference] { JournalAnswer(reference); }, Qt::BlockingQueuedConnection);
}

void TdmBank::JournalAnswer(const QString& reference)
{
    if (FJournalKey.isEmpty())
        return;
    try {
        FJournal.Answer(FJournalKey, reference);
        FAnswerSaved = true;
    } catch (const std::exception& e) {
        // Written again when the call returns.
        TLogger::LogExcept(e, QStringLiteral("CardJournal"));
    }
}

void TdmBank::InternalRunDone(bool approved)
{
    if (FJournalKey.isEmpty())
        return;
    try {
        if (approved)
            FJournal.Answer(FJournalKey, FOpParams.bankTran);
        else if (!FAnswerSaved)
            FJournal.Remove(FJournalKey);
    } catch (const std::exception& e) {
        // The entry stays as it was saved; told once the wait window is gone.
        Flogger->LogStrTime(ExceptionMessage(e));
        TLogger::LogStrTime(ExceptionMessage(e));
        FJournalError = GetDisplayMessage(e);
    }
    // A back-end failing after the terminal approved leaves the approval for the next start,
    // which gives the money back unless a stored bill holds it.
    FDoneKey = approved ? FJournalKey : QString();
    FJournalKey.clear();
    FAnswerSaved = false;
}

void TdmBank::ShowWarning(const QString& text)
{
    Flogger->LogStrTime(text);
    MessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
}

void TdmBank::PrintSlipLines(const QString& done, const QString& failed)
{
    try {
        Kkm().PrintSlip(FPrintLines, true);
        Flogger->LogStrTime(done);
    } catch (const std::exception& e) {
        Flogger->LogStrTime(failed + QStringLiteral("\r\n") + ExceptionMessage(e));
        TLogger::LogStrTime(failed);
        MessageBox(QMessageBox::Warning, failed, QMessageBox::Ok);
    }
}

void TdmBank::AlertCancel()
{
    if (FOffline)
        return;
    if (!FActive)
        throw EWarning(kNotInit);
    Flogger->LogStrTime(QStringLiteral("Аварийная отмена : Чек № %1 тип \"%2\" сумма %3")
                            .arg(FLastParams.LastDocID)
                            .arg(BillTypeName(FLastParams.LastBilType), FormatSum15(FLastParams.LastSum)));
    // The terminal would repeat the cancel already made (Sberbank refunds the sum again).
    if (FAlertCancelled)
        RaiseError(QStringLiteral("Аварийная отмена операции \"Возврат/Отмена\" не предусмотрена."), Flogger);
    FOpParams = TOpParams{otAlertCancel, Money(), QString()};
    if (!RunJournalled(FLastParams.LastDocID, FLastParams.LastBilType))
        throw EAbort(QStringLiteral("Abort"));
    FAlertCancelled = true;
    if (!HasSlip(FPrintLines)) {
        // The cancel stands; only its slip is missing.
        ShowWarning(QStringLiteral("ОШИБКА формирования слипа чека. Слип пустой."));
    } else {
        PrintSlipLines(QStringLiteral("Чек аварийной отмены напечатан"),
                       QStringLiteral("Оплата по банку отменена. \rВНИМАНИЕ! Слип чека НЕ НАПЕЧАТАН!"));
    }
    FPrintLines.clear();
    Flogger->LogStrTime(QStringLiteral("Операция выполнена"));
}

void TdmBank::CloseDay()
{
    if (FOffline)
        return;
    if (!FActive)
        throw EWarning(kNotInit);
    Flogger->LogStrTime(QStringLiteral("Закрытие дня"));
    // The terminal works on the module thread; the window paints meanwhile and takes no input.
    std::atomic<bool> done{false};
    std::exception_ptr error;
    BlockingWait wait(-1);
    QStringList lines;
    std::thread worker([&] {
        try {
            FPayCards->CloseDay(lines);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        wait.wake();
    });
    wait.run([&] { return done.load(); });
    worker.join();
    if (error)
        std::rethrow_exception(error);
    FPrintLines = CapSlipLines(lines);
    Flogger->LogStrTime(QStringLiteral("День закрыт"));
    if (!HasSlip(FPrintLines))
        RaiseError(QStringLiteral("Слип чека сверки итогов пустой"), Flogger);
    Kkm().PrintSlip(FPrintLines, true);
    FPrintLines.clear();
    Flogger->LogStrTime(QStringLiteral("Чек напечатан"));
}

void TdmBank::PrintSlip(TBill Bill)
{
    if (FOffline)
        return;
    if (!FActive)
        throw EWarning(kNotInit);
    if (!HasSlip(FPrintLines) || Bill.DocID() != FLastParams.LastDocID)
        return;
    const QString line(TLogger::LogMaxColumns, u'-');
    Flogger->LogStrTime(QStringLiteral("Печать слипа чека"));
    Flogger->LogStr(line);
    Flogger->LogStr(FPrintLines.join(QStringLiteral("\r\n")));
    Flogger->LogStr(line);
    Kkm().PrintSlip(FPrintLines, true);
    Flogger->LogStrTime(QStringLiteral("Чек напечатан"));
    FPrintLines.clear();
}

// ---- the journal

std::optional<TdmBank::TCardPayment> TdmBank::ApprovedPayment(qint64 DocID) const
{
    std::optional<TCardPayment> found;
    for (const TCardEntry& e : FJournal.Entries()) {
        if (!e.Answered || e.Settled.isValid() || !OfThisRegister(e))
            continue;
        if (e.Operation == otPay) {
            if (e.DocID == DocID)
                found = TCardPayment{e.Sum, e.Answer};
            continue;
        }
        if (!found)
            continue;
        // Undone by a cancel, refund or emergency cancel of the bill, or of its reference.
        if (e.DocID == DocID || (!e.BankTran.isEmpty() && e.BankTran == found->BankTran))
            found.reset();
    }
    return found;
}

std::optional<TdmBank::TCardPayment> TdmBank::ApprovedRefund(qint64 DocID) const
{
    std::optional<TCardPayment> r = LastRefund(DocID);
    if (r && r->BankTran.isEmpty())
        r.reset();
    return r;
}

std::optional<TdmBank::TCardPayment> TdmBank::StandingRefund(qint64 DocID) const
{
    std::optional<TCardPayment> r = LastRefund(DocID);
    if (r && !r->BankTran.isEmpty())
        r.reset();
    return r;
}

std::optional<TdmBank::TCardPayment> TdmBank::LastRefund(qint64 DocID) const
{
    std::optional<TCardPayment> found;
    for (const TCardEntry& e : FJournal.Entries()) {
        if (!e.Answered || e.DocID != DocID || e.Settled.isValid() || !OfThisRegister(e))
            continue;
        if (e.Operation == otRemove)
            found = TCardPayment{e.Sum, e.Answer};
        else if (e.Operation != otPay)
            found.reset();   // cancelled by the bill's dialog or by an earlier start
    }
    return found;
}

std::optional<TdmBank::TCardPayment> TdmBank::ApprovedCancel(qint64 DocID) const
{
    std::optional<TCardPayment> found;
    for (const TCardEntry& e : FJournal.Entries())
        if (e.Answered && e.DocID == DocID && e.BillType == btCancel && e.Operation == otCancel && OfThisRegister(e))
            found = TCardPayment{e.Sum, e.Answer.isEmpty() ? e.BankTran : e.Answer};
    return found;
}

std::optional<TdmBank::TSettled> TdmBank::SettledOperation(qint64 DocID) const
{
    std::optional<TSettled> found;
    for (const TCardEntry& e : FJournal.Entries())
        if (e.Settled.isValid() && e.DocID == DocID && OfThisRegister(e))
            found = TSettled{e.Sum, e.Operation, e.Settled};
    return found;
}

bool TdmBank::CancelPayment(qint64 DocID)
{
    if (FOffline)
        return false;
    if (!FActive)
        throw EWarning(kNotInit);
    const std::optional<TCardPayment> p = ApprovedPayment(DocID);
    if (!p)
        return false;
    int billType = btSale;
    for (const TCardEntry& e : FJournal.Entries())
        if (e.DocID == DocID && e.Operation == otPay)
            billType = e.BillType;
    Flogger->LogStr(QString(TLogger::LogMaxColumns, u'='));
    Flogger->LogStrTime(QStringLiteral("Отмена оплаты : Чек ИД %1 тип \"%2\" сумма %3")
                            .arg(DocID)
                            .arg(BillTypeName(billType), FormatSum15(p->Sum)));
    FOpParams = TOpParams{otCancel, p->Sum, p->BankTran};
    if (!RunJournalled(DocID, billType))
        throw EAbort(QStringLiteral("Abort"));
    if (HasSlip(FPrintLines))
        PrintSlipLines(QStringLiteral("Чек отмены напечатан"),
                       QStringLiteral("Оплата по банку отменена. \rВНИМАНИЕ! Слип чека НЕ НАПЕЧАТАН!"));
    FPrintLines.clear();
    return true;
}

bool TdmBank::CancelRefund(qint64 DocID)
{
    if (FOffline)
        return false;
    if (!FActive)
        throw EWarning(kNotInit);
    const std::optional<TCardPayment> r = ApprovedRefund(DocID);
    if (!r)
        return false;
    int billType = btReturn;
    for (const TCardEntry& e : FJournal.Entries())
        if (e.DocID == DocID && e.Operation == otRemove)
            billType = e.BillType;
    Flogger->LogStr(QString(TLogger::LogMaxColumns, u'='));
    Flogger->LogStrTime(QStringLiteral("Отмена возврата : Чек ИД %1 тип \"%2\" сумма %3")
                            .arg(DocID)
                            .arg(BillTypeName(billType), FormatSum15(r->Sum)));
    // By the refund's own reference: the buyer's card is charged back.
    FOpParams = TOpParams{otCancel, r->Sum, r->BankTran};
    if (!RunJournalled(DocID, billType))
        throw EAbort(QStringLiteral("Abort"));
    if (HasSlip(FPrintLines))
        PrintSlipLines(QStringLiteral("Чек отмены напечатан"),
                       QStringLiteral("Возврат по банку отменён. \rВНИМАНИЕ! Слип чека НЕ НАПЕЧАТАН!"));
    FPrintLines.clear();
    return true;
}

bool TdmBank::Held(qint64 DocID, const QString& reference, Money sum)
{
    if (dmConnect && qrHeld->Connection() != dmConnect->Connect)
        qrHeld->SetConnection(dmConnect->Connect);
    // A closed bill, or a stored advance or advance return, that carries the operation.
    const QString base = QStringLiteral("select count(*)\n"
                                        "from DOCS d\n"
                                        "  join BILLS b on b.DOC_ID=d.DOC_ID\n"
                                        "where d.DOC_ID=:doc_id and (d.STATUS=2 or d.SUBTYPE in (47, 48))\n");
    if (!reference.isEmpty()) {
        qrHeld->SetSQL(base + QStringLiteral("  and b.BANK_TRAN=:bank_tran"));
        qrHeld->OpenWP({DocID, reference});
    } else {
        qrHeld->SetSQL(base + QStringLiteral("  and b.E_PAY=:e_pay"));
        qrHeld->OpenWP({DocID, sum});
    }
    const bool held = qrHeld->Fields(0)->AsInteger() > 0;
    qrHeld->Close();
    // A receipt whose copy into the register's own file failed is registered on the server,
    // though the copy an offline start reads is still open.
    return held || (dmSync && dmSync->PendingBills().contains(DocID));
}

bool TdmBank::OpenInDatabase(qint64 DocID)
{
    if (dmConnect && qrHeld->Connection() != dmConnect->Connect)
        qrHeld->SetConnection(dmConnect->Connect);
    qrHeld->SetSQL(QStringLiteral("select count(*) from DOCS d where d.DOC_ID=:doc_id and d.STATUS is distinct from 2"));
    qrHeld->OpenWP({DocID});
    const bool found = qrHeld->Fields(0)->AsInteger() > 0;
    qrHeld->Close();
    return found;
}

void TdmBank::JudgeJournal()
{
    const std::vector<TCardEntry> entries = FJournal.Entries();
    QStringList reports;
    auto report = [&](const QString& text) {
        reports << text;
        TLogger::LogStrTime(text);
        Flogger->LogStrTime(text);
    };
    auto describe = [](const TCardEntry& e) {
        return QStringLiteral("чек ИД %1, %2 на сумму %3, %4")
            .arg(e.DocID)
            .arg(OperationName(e.Operation), e.Sum.toString(2, u','), e.Time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    };

    // Approved payments, and approved refunds no stored bill holds: what the terminal moved
    // that a cancel of the same bill may still undo.
    struct TPayment {
        TCardEntry Entry;
        bool Undone = false;     // cancelled since, or its cancel reported
        QStringList Keys;        // the entries that settle with it
    };
    std::vector<TPayment> payments;
    for (const TCardEntry& e : entries) {
        if (!OfThisRegister(e)) {
            if (!e.Reported) {
                report(QStringLiteral("Операция по карте в другой базе данных (%1) не проверена: %2.")
                           .arg(e.Database, describe(e)));
                FJournal.MarkReported(e.Key);
            }
            continue;
        }
        if (e.Settled.isValid()) {
            // Kept while the bill may still be told as unfinished: on the server the start has
            // removed those by now, unless a cancel it waits for keeps them.
            if (dmConnect && !dmConnect->IsLocal() && !OpenInDatabase(e.DocID))
                FJournal.Remove(e.Key);
            continue;
        }
        if (e.Operation == otPay && e.Answered) {
            payments.push_back(TPayment{e, false, {e.Key}});
            continue;
        }
        // The payment or refund a cancel of the same bill undoes (the payment-cancel dialog, the
        // advance return's cancel, a cancel at start, an emergency cancel). A refund or
        // annulment is a bill of its own and is judged by what that bill holds.
        TPayment* target = nullptr;
        if (e.Operation != otPay)
            for (auto it = payments.rbegin(); it != payments.rend(); ++it)
                if (!it->Undone && it->Entry.DocID == e.DocID) {
                    target = &*it;
                    break;
                }
        if (!e.Answered) {
            // Killed in the call: whether the terminal approved is unknown, so nothing is
            // cancelled blindly (an emergency cancel could hit an earlier sale).
            report(QStringLiteral("Операция по карте прервана без ответа терминала: %1. Проверьте её по журналу терминала.")
                       .arg(describe(e)));
            // The payment first: a cancel entry left alone is only reported, never repeated.
            if (target) {
                target->Undone = true;
                for (const QString& k : target->Keys)
                    FJournal.Remove(k);
            }
            FJournal.Remove(e.Key);
            continue;
        }
        if (target) {
            target->Undone = true;
            target->Keys << e.Key;
            for (const QString& k : target->Keys)
                FJournal.Remove(k);
            continue;
        }
        if (Held(e.DocID, e.Answer.isEmpty() ? e.BankTran : e.Answer, e.Sum)) {
            FJournal.Remove(e.Key);
            continue;
        }
        // A refund its bill never stored: given back to the card by its own reference below.
        if (e.Operation == otRemove && !e.Answer.isEmpty()) {
            payments.push_back(TPayment{e, false, {e.Key}});
            continue;
        }
        if (e.Operation == otRemove) {
            // No reference: nothing takes this refund back (a cancel would be one more refund).
            // It stands while its return bill does: the sale module's start registers the return
            // by it, and the next start finds the bill holding it.
            if (OpenInDatabase(e.DocID))
                continue;
            report(QStringLiteral("Возврат по карте выполнен терминалом и не может быть отменён, но чек возврата не сохранён: %1. "
                                  "Повторно по карте не возвращайте, сообщите администратору.")
                       .arg(describe(e)));
            FJournal.Remove(e.Key);
            continue;
        }
        const QString reference = e.Answer.isEmpty() ? e.BankTran : e.Answer;
        report(QStringLiteral("Операция по карте проведена терминалом, но чек не сохранён: %1%2. Обратной операции нет.")
                   .arg(describe(e), ReferenceText(reference)));
        FJournal.Remove(e.Key);
    }

    // The marks of the entries told above, saved in one write before anything is shown.
    FJournal.Save();
    for (TPayment& p : payments) {
        if (p.Undone)
            continue;
        const bool refund = p.Entry.Operation == otRemove;
        if (!refund && Held(p.Entry.DocID, p.Entry.Answer, p.Entry.Sum)) {
            FJournal.Remove(p.Entry.Key);
            continue;
        }
        // Approved but never recorded: the bill is gone or still open, so the money goes back
        // (a refund is cancelled by its own reference: the buyer's card is charged back).
        Flogger->LogStr(QString(TLogger::LogMaxColumns, u'='));
        Flogger->LogStrTime((refund ? QStringLiteral("Отмена неучтенного возврата : %1") : QStringLiteral("Отмена неучтенной оплаты : %1"))
                                .arg(describe(p.Entry)));
        FOpParams = TOpParams{otCancel, p.Entry.Sum, p.Entry.Answer};
        if (RunJournalled(p.Entry.DocID, p.Entry.BillType)) {
            // The payment first: a cancel entry left alone is only reported, never repeated.
            FJournal.Settle(p.Entry.Key, kel::Now());
            FJournal.Remove(FDoneKey);
            if (refund)
                report(QStringLiteral("Возврат по карте не был учтён и отменён: %1, ссылка \"%2\". Проведите %3 заново.")
                           .arg(describe(p.Entry), p.Entry.Answer,
                                p.Entry.BillType == btAvansBack ? QStringLiteral("возврат аванса") : QStringLiteral("возврат")));
            else
                report(QStringLiteral("Оплата по карте не была учтена и отменена: %1.").arg(describe(p.Entry)));
            if (HasSlip(FPrintLines))
                PrintSlipLines(QStringLiteral("Чек отмены напечатан"),
                               QStringLiteral("Оплата по банку отменена. \rВНИМАНИЕ! Слип чека НЕ НАПЕЧАТАН!"));
            FPrintLines.clear();
        } else if (refund) {
            report(QStringLiteral("Возврат по карте не был учтён и не отменён: %1, ссылка \"%2\". "
                                  "Отмена будет повторена при следующем запуске.")
                       .arg(describe(p.Entry), p.Entry.Answer));
        } else {
            report(QStringLiteral("Оплата по карте не была учтена и не отменена: %1. Отмена будет повторена при следующем запуске.")
                       .arg(describe(p.Entry)));
        }
    }
    if (!reports.isEmpty())
        MessageBox(QMessageBox::Warning, reports.join(QStringLiteral("\r\n")), QMessageBox::Ok);
}

} // namespace kel::pos
