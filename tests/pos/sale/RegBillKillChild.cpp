#include "RegBillKillChild.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "RecordingModules.h"
#include "DialogDriver.h"
#include "RegBillFixture.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PayReturnDlg.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "KillChildKit.h"
#include "ScriptKkm.h"
#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "foundation/LoggerExt.h"
#include "discount/BonusBaseDM.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "foundation/update/UpdatePosDM.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace kel::pos::test {

namespace {

// Whether the loyalty queue still holds the module's row of the operation.
bool Pending(const QString& tag, qint64 docId, qint64 tid)
{
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrPendingRow"), {
        QStringLiteral("select count(*) from BONUS_DELAY_OPS where DOC_ID=:doc_id and TID=:tid and BS_ID=:bs_id")}));
    q->OpenWP({(long long)docId, (long long)tid, tag});
    return q->Fields(0)->AsInteger() > 0;
}

// The recording modules holding to the frameworks' contract of one confirmation per bill: a
// ConfirmBill for a bill whose row the start's replay has already settled sends nothing again.
class TOnceBonus : public TRecordingBonus {
public:
    using TRecordingBonus::TRecordingBonus;
    void ConfirmBill(const TBill& Bill, const TBillItem& Items) override
    {
        if (!Pending(RecordingBonusTag, Bill.DocID(), 0)) {
            AppendChildLine(QStringLiteral("loyalty.log"), QStringLiteral("bonus ConfirmBill settled %1").arg(Bill.DocID()));
            return;
        }
        TRecordingBonus::ConfirmBill(Bill, Items);
    }
};

class TOnceExtDiscount : public TRecordingExtDiscount {
public:
    TOnceExtDiscount(QObject* owner, int sysId) : TRecordingExtDiscount(owner, sysId) {}
    void ConfirmBill(qint64 DocID) override
    {
        if (!Pending(RecordingTag(7), DocID, DocID)) {
            AppendChildLine(QStringLiteral("loyalty.log"), QStringLiteral("7 ConfirmBill settled %1").arg(DocID));
            return;
        }
        TRecordingExtDiscount::ConfirmBill(DocID);
    }
};

int Run(const QString& mode, const QString& server, const QString& local, const QString& killPoint, qint64 docId)
{
    StartChildLog();

    // Offline the register's own file is the main database too.
    const bool offline = mode == u"offline";
    const QString main = offline ? local : server;
    ScriptRegisterFromJournal(main, kKillPos, KillKkmNum,
                              {QStringLiteral("501"), QStringLiteral("2718281828"), QDateTime(QDate(2026, 12, 14), QTime(12, 30, 0))});
    RecordingPlan() = TRecordingPlan();
    RecordingPlan().log = ChildFolder() + QStringLiteral("/loyalty.log");
    ClearExtDiscountRegistry();
    ClearBonusRegistry();
    RegistryExtDiscount(QStringLiteral("TRecordingExtDiscount"),
                        [](QObject* owner) -> TdmExtDiscountBase* { return new TOnceExtDiscount(owner, 7); }, 7);
    RegistryBonusClass<TOnceBonus>(BonusClassKel);

    // "box:<text>": killed while the start's box beginning so stands.
    InstallShownPresenters(killPoint.startsWith(QStringLiteral("box:")) ? killPoint.mid(4) : QString());

    // "card:<kill>" and "card+<point>": the sale is paid by card in "Оплата" (the terminal's own
    // script kills at its approval for the first); "cash+<point>": paid in cash there; the kill
    // point after the "+" applies then. A return refunds a sale paid so, in "Возврат оплаты".
    const bool card = killPoint.startsWith(QStringLiteral("card"));
    const bool cash = killPoint.startsWith(QStringLiteral("cash+"));
    const QString point = killPoint.startsWith(QStringLiteral("card+")) || cash ? killPoint.mid(5) : killPoint;
    const bool refund = mode == u"return";
    const qint64 saleId = docId + 50;
    if (refund)
        // The sale, registered earlier in the shift: its cash is in the drawer the start counts.
        ExecuteAll(server, {{QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, "
                                            "DEP_ID, STATUS, CLOSEDATE) values (?, 40, 40, '77', current_date, 21, 11, 2, "
                                            "current_timestamp) matching (DOC_ID)"),
                             {(long long)saleId}},
                            {QStringLiteral("update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, "
                                            "PREPAID, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN) "
                                            "values (?, 88950, 1, ?, 1, 0, 0, 1, 123.45, cast(? as numeric(15,2)), cast(? as numeric(15,2)), 0, ?, ?) "
                                            "matching (DOC_ID)"),
                             {(long long)saleId, card ? 2 : 1, card ? "0" : "123.45", card ? "123.45" : "0",
                              card ? kel::fb::Value(2) : kel::fb::Value(),
                              card ? kel::fb::Value(QStringLiteral("000000000101#AUTH01")) : kel::fb::Value()}},
                            {QStringLiteral("update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                            "values (?, 1, 3000000002, 1, 1, 123.45, 123.45, 10) matching (DOC_ID, NUM)"),
                             {(long long)saleId}}});

    QObject owner;
    MakeRegisterModules(&owner, main, local);
    if (refund)
        RegisterRefundDialogs();
    dmPos->Init();
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("started"));
    if (mode == u"start" || offline)
        return 0;

    if (point.startsWith(QStringLiteral("kkm:"))) {
        TKkmScript& s = KkmScript();
        s.FailAt = point.mid(4);
        s.Fault = TKkmFault::Kill;
        s.FailOnCall = s.CountOf(s.FailAt) + 1;
    } else if (point == u"answer") {
        // The terminal's answer in the back-end's hands, journalled: dead at the line that says so.
        dmBank->Logger()->SetEntryWatcher([](const QString& entry) {
            if (entry.contains(QStringLiteral("Операция выполнена")))
                DieNow();
        });
    } else if (point.startsWith(QStringLiteral("step:"))) {
        const int at = point.mid(5).toInt();
        SaleHooks().StepHook = [at](int step) {
            if (step == at)
                DieNow();
        };
    }
    // The bill is made after the start, which removes the register's unfinished bills: a prepaid
    // sale of system 7 in the open shift; or the return of the sale, filled from it.
    if (refund) {
        ExecuteAll(server, {{QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                                            "values (?, 40, 42, current_date, 21, 11, ?, 0)"),
                             {(long long)docId, (long long)saleId}},
                            {QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                                            "CACHE_PAY, E_PAY, AVANS_PAY) values (?, 88950, 1, 1, 1, 0, 0, 0, 0, 0, 0)"),
                             {(long long)docId}},
                            {QStringLiteral("execute procedure PR_KM_RETURN_ITEMS(?, ?, 0)"), {(long long)docId, (long long)saleId}}});
    } else {
        auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS) "
                                  "values (?, 40, 40, current_date, 21, 11, 0)"), {(long long)docId});
        tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                                  "CACHE_PAY, E_PAY, AVANS_PAY, EDS_ID, EPAYMENT) values (?, 88950, 1, 1, 1, 0, ?, 0, 0, 0, 0, 7, ?)"),
                   {(long long)docId, card || cash ? 0 : 1, card ? kel::fb::Value(2) : kel::fb::Value()});
        tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                  "values (?, 1, 3000000002, 1, 1, 123.45, 123.45, 10)"), {(long long)docId});
        tr.commit();
        att.detach();
    }
    TWindowBill window(&owner);
    window.Open(docId);
    if (refund)
        OnDialog<TfrmPayReturnDlg>([](TfrmPayReturnDlg* d) {
            // The refund as the sale was paid; Ctrl+Enter gives it.
            if (!QTest::qWaitForWindowActive(d, 60000))
                AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("refund dialog never active"));
            QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
        }, 6000);
    if (card && !refund)
        OnDialog<TfrmPayComboDlg>([](TfrmPayComboDlg* d) {
            // The electronic part takes what is left; the terminal is asked at once. Focus set in
            // a window not yet active arrives only with the activation.
            if (!QTest::qWaitForWindowActive(d, 60000))
                AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("payment dialog never active"));
            d->edE_PAY->setFocus(Qt::TabFocusReason);
            QTest::keyClick(d->edE_PAY, Qt::Key_Return, Qt::ControlModifier);
        }, 6000);   // up to a minute: a loaded machine may take its time to show the dialog
    if (cash && !refund)
        OnDialog<TfrmPayComboDlg>([](TfrmPayComboDlg* d) {
            // 200 handed over for the bill of 123,45; Enter pays.
            if (!QTest::qWaitForWindowActive(d, 60000))
                AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("payment dialog never active"));
            d->edCACHE_IN->setFocus(Qt::TabFocusReason);
            d->edCACHE_IN->selectAll();
            QTest::keyClicks(d->edCACHE_IN, QStringLiteral("200"));
            QTest::keyClick(d->edCACHE_IN, Qt::Key_Return);
        }, 6000);
    dmPos->RegBill(window.Bill(), window.Items());
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("registered"));
    return 0;
}

} // namespace

int RunRegBillKillChild(int argc, char** argv)
{
    if (argc != 8 || std::strcmp(argv[1], RegBillKillChildSwitch) != 0)
        return 2;
    ChildFolder() = QFile::decodeName(argv[5]);
    try {
        return Run(QString::fromUtf8(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]),
                   QString::fromUtf8(argv[6]), QByteArray(argv[7]).toLongLong());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("raised: ") + GetDisplayMessage(e));
        return 3;
    }
}

} // namespace kel::pos::test
