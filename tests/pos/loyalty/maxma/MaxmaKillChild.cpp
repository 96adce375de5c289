/*
 * Runs one register operation in a process of its own, with a fault armed at a point the caller
 * names, and leaves its traces in the database and in shown.log. RunMaxmaKillChild checks and
 * decodes the arguments and turns an exception into an exit code, while Run does the work. The
 * scripted register, the discount registry and the sale window are set up before the modules are
 * made. The fault is armed only after dmPos->Init, so it strikes the bill's registration and not
 * the start. The bill is then stored if it is absent, opened and passed to dmPos->RegBill.
 */
#include "MaxmaKillChild.h"

#include "KillChildKit.h"
#include "RegBillFixture.h"
#include "ScriptKkm.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "loyalty/maxma/CloudLoyalty.h"
#include "loyalty/rest/RestClient.h"
#include "receipt/Bill.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"
#include "receipt/SaleWindow.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

namespace {

// The bill as the sale window stored it: a prepaid bill of the open shift for MAXMA (system 3)
// with the client's card; a sale asks to pay 50 points, a return or annulment takes the sale's
// first line back.
void MakeBill(const QString& server, qint64 docId, int billType, qint64 refId)
{
    // An attachment of its own, committed and detached before returning, so the register's
    // connections find a stored bill.
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    const bool sale = billType == btSale;
    tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                              "values (?, 40, ?, current_date, 21, 11, ?, 0)"),
               {(long long)docId, billType, refId == 0 ? kel::fb::Value() : kel::fb::Value((long long)refId)});
    tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                              "CACHE_PAY, E_PAY, AVANS_PAY, EDS_ID, BONUS_ACT, BONUS_LIMIT, BONUS_PAY) "
                              "values (?, 88960, 1, 1, 3, 0, 1, 0, 0, 0, 0, ?, ?, ?, ?)"),
               {(long long)docId, edsCloudLoyalty, sale ? kel::fb::Value(1) : kel::fb::Value(),
                sale ? kel::fb::Value(50) : kel::fb::Value(), sale ? 50 : 0});
    // The sale has two units at 150.00, 300.00 in all; a return or annulment takes back one unit,
    // 150.00.
    tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                              "values (?, 1, 3600000001, ?, 1, 150.00, 150.00, 10)"),
               {(long long)docId, sale ? 2 : 1});
    tr.execute(QStringLiteral("insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, 361, 4)"),
               {MaxmaKillCard, (long long)docId});
    tr.commit();
    att.detach();
}

int Run(const QString& mode, const QString& server, const QString& local, const QString& killPoint, qint64 docId,
        qint64 refId)
{
    StartChildLog();
    ScriptRegisterFromJournal(server, kMaxmaKillPos, MaxmaKillKkmNum,
                              {QStringLiteral("601"), QStringLiteral("1414213562"), QDateTime(QDate(2026, 12, 14), QTime(13, 30, 0))});
    ClearExtDiscountRegistry();
    ClearBonusRegistry();
    RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);
    InstallShownPresenters();
    TChildSaleWindow saleWindow;
    SetSaleWindow(&saleWindow);
    // Declared after saleWindow, so it is destroyed first: the global pointer is cleared while the
    // window still exists, also when an exception leaves Run.
    struct Unset {
        ~Unset() { SetSaleWindow(nullptr); }
    } unset;

    QObject owner;
    MakeRegisterModules(&owner, server, local);
    auto* maxma = dynamic_cast<TdmCloudLoyalty*>(dmExtDiscount->FindByID(edsCloudLoyalty));
    if (!maxma)
        throw Exception(QStringLiteral("MAXMA не подключена"));
    maxma->restClient->SetTimeoutMs(5000);
    dmPos->Init();
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("started"));
    if (mode == u"start")
        return 0;

    // "kkmerror:" does not begin with "kkm:", so the same prefix test can tell the two faults
    // apart below.
    if (killPoint.startsWith(QStringLiteral("kkm:")) || killPoint.startsWith(QStringLiteral("kkmerror:"))) {
        TKkmScript& s = KkmScript();
        s.FailAt = killPoint.section(u':', 1);
        s.Fault = killPoint.startsWith(QStringLiteral("kkm:")) ? TKkmFault::Kill : TKkmFault::KkmError;
        // Counted from the calls already made during the start: after two calls of this command
        // the fault falls on the third, the first one of the registration.
        s.FailOnCall = s.CountOf(s.FailAt) + 1;
    } else if (killPoint.startsWith(QStringLiteral("raise:"))) {
        // Skips the six characters of "raise:", so "raise:12" gives step 12.
        const int at = killPoint.mid(6).toInt();
        SaleHooks().StepHook = [at](int step) {
            if (step == at)
                throw Exception(QStringLiteral("Сбой на шаге %1 регистрации чека").arg(step));
        };
    } else if (killPoint.startsWith(QStringLiteral("step:"))) {
        const int at = killPoint.mid(5).toInt();
        SaleHooks().StepHook = [at](int step) {
            if (step == at)
                DieNow();
        };
    }
    // A mode other than "sell" and "annul" is taken as a return.
    const int billType = mode == u"sell" ? btSale : mode == u"annul" ? btCancel : btReturn;
    // A second run with the same document id goes on with the bill the first one left, in the
    // state it was left.
    if (!BillExists(server, docId))
        MakeBill(server, docId, billType, billType == btSale ? 0 : refId);
    if (billType == btSale) {
        // The cashier reads the client's card: the module finds the client at the service.
        TCardInfo card;
        card.CardNum = MaxmaKillCard;
        dmExtDiscount->ValidateCard(card, edsCloudLoyalty);
    }
    TWindowBill window(&owner);
    window.Open(docId);
    saleWindow.bill = &window;
    // Destroyed before window, so saleWindow does not keep a pointer to a bill that is gone.
    struct Forget {
        TChildSaleWindow& w;
        ~Forget() { w.bill = nullptr; }
    } forget{saleWindow};
    dmPos->RegBill(window.Bill(), window.Items());
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("registered"));
    return 0;
}

} // namespace

int RunMaxmaKillChild(int argc, char** argv)
{
    // The program name is followed by the switch, mode, server database, local database, folder,
    // kill point, document id and referenced document id.
    if (argc != 9 || std::strcmp(argv[1], MaxmaKillChildSwitch) != 0)
        return 2;
    // Set before the try block, because the handler below writes to shown.log too.
    ChildFolder() = QFile::decodeName(argv[5]);
    try {
        return Run(QString::fromUtf8(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]),
                   QString::fromUtf8(argv[6]), QByteArray(argv[7]).toLongLong(), QByteArray(argv[8]).toLongLong());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("raised: ") + GetDisplayMessage(e));
        return 3;
    }
}

} // namespace kel::pos::test
