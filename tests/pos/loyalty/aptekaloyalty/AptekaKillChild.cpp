/*
 * Runs one register start and, outside the start mode, one bill registration, leaving its exit
 * code and shown.log to tell how it went. RunAptekaKillChild turns the arguments into a call of
 * Run and an exception into exit code 3. Run fills the registries and the client factory before it
 * creates the modules, and plants the kill point after dmPos->Init, so the start is not hit by it.
 * The bill then passes through MakeBill, the discount calculation and dmPos->RegBill.
 */
#include "AptekaKillChild.h"

#include "KillChildKit.h"
#include "RegBillFixture.h"
#include "ScriptKkm.h"
#include "SimPOSProcessAX.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "loyalty/aptekaloyalty/AptekaLoyalty.h"
#include "loyalty/aptekaloyalty/POSProcessAX.h"
#include "receipt/Bill.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"
#include "receipt/SaleWindow.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

namespace {

// A prepaid bill of the open shift for AptekaLoyalty (system 6) with the client's card: a sale of
// two packages, or a return of one.
void MakeBill(const QString& server, qint64 docId, int billType, qint64 refId)
{
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    // Quantity 2 at 100.00 makes a sale of 200.00; a return takes one package, 100.00.
    const bool sale = billType == btSale;
    // A refId of 0 is stored as null, so a sale refers to no other document.
    tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                              "values (?, 40, ?, current_date, 21, 11, ?, 0)"),
               {(long long)docId, billType, refId == 0 ? kel::fb::Value() : kel::fb::Value((long long)refId)});
    tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                              "CACHE_PAY, E_PAY, AVANS_PAY, EDS_ID, BONUS_BEFORE) "
                              "values (?, 88960, 1, 1, 6, 0, 1, 0, 0, 0, 0, ?, 1000)"),
               {(long long)docId, edsAptekaLoyalty});
    tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                              "values (?, 1, 3660000001, ?, 1, 100.00, 100.00, 10)"),
               {(long long)docId, sale ? 2 : 1});
    tr.execute(QStringLiteral("insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, 366, 4)"),
               {AptekaKillCard, (long long)docId});
    // Committed and detached before the sale modules open the bill over their own connections.
    tr.commit();
    att.detach();
}

int Run(const QString& mode, const QString& server, const QString& local, const QString& killPoint, qint64 docId,
        qint64 refId)
{
    StartChildLog();
    ScriptRegisterFromJournal(server, kAptekaKillPos, AptekaKillKkmNum,
                              {QStringLiteral("601"), QStringLiteral("1414213562"), QDateTime(QDate(2026, 12, 14), QTime(13, 30, 0))});
    ClearExtDiscountRegistry();
    ClearBonusRegistry();
    RegistryExtDiscount<TdmAptekaLoyalty>(edsAptekaLoyalty);
    const QString state = ChildFolder() + QStringLiteral("/pax.json");
    // The path is captured by value; each client made by the factory works on the same pax.json.
    SetPOSProcessAXFactory([state] { return std::make_unique<TSimPOSProcessAX>(state); });
    InstallShownPresenters();
    TChildSaleWindow saleWindow;
    SetSaleWindow(&saleWindow);
    // Clears the globals on a return and on an exception alike, as both refer to this run. Locals
    // die in reverse order: the owner with its modules first, then this guard, then saleWindow.
    struct Unset {
        ~Unset()
        {
            SetSaleWindow(nullptr);
            SetPOSProcessAXFactory({});
        }
    } unset;

    QObject owner;
    MakeRegisterModules(&owner, server, local);
    if (!dmExtDiscount->FindByID(edsAptekaLoyalty))
        throw Exception(QStringLiteral("Аптека Лоялти не подключена"));
    dmPos->Init();
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("started"));
    if (mode == u"start")
        return 0;

    // With "kkm:RegBill" FailAt is "RegBill". If two such calls are already counted, FailOnCall
    // becomes 3, the next one.
    if (killPoint.startsWith(QStringLiteral("kkm:"))) {
        TKkmScript& s = KkmScript();
        s.FailAt = killPoint.section(u':', 1);
        s.Fault = TKkmFault::Kill;
        s.FailOnCall = s.CountOf(s.FailAt) + 1;
    } else if (killPoint.startsWith(QStringLiteral("raise:"))) {
        const int at = killPoint.mid(6).toInt();
        // Throws where "step:" kills: the process lives on, so the sale module's own error
        // handling runs. "raise:12" gives 12.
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
    const int billType = mode == u"sell" ? btSale : btReturn;
    // A bill left by an earlier run under the same number is used again, not inserted twice.
    if (!BillExists(server, docId))
        MakeBill(server, docId, billType, billType == btSale ? 0 : refId);
    // The cashier reads the client's card (a return finds it on the bill).
    if (billType == btSale) {
        TCardInfo card;
        card.CardNum = AptekaKillCard;
        dmExtDiscount->ValidateCard(card, edsAptekaLoyalty);
    }
    TWindowBill window(&owner);
    window.Open(docId);
    saleWindow.bill = &window;
    // Declared after window, so the pointer is cleared before the window it points to is
    // destroyed.
    struct Forget {
        TChildSaleWindow& w;
        ~Forget() { w.bill = nullptr; }
    } forget{saleWindow};
    if (billType == btSale)
        dmExtDiscount->CalcDiscount(edsAptekaLoyalty, docId);
    // Read again, so that RegBill gets the rows as the calculation left them.
    window.qrBill->CloseOpen();
    window.qrItems->CloseOpen();
    dmPos->RegBill(window.Bill(), window.Items());
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("registered"));
    return 0;
}

} // namespace

int RunAptekaKillChild(int argc, char** argv)
{
    // Nine counts the program name, the switch and seven values.
    if (argc != 9 || std::strcmp(argv[1], AptekaKillChildSwitch) != 0)
        return 2;
    // Set before the try block, because the handler writes to shown.log too.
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
