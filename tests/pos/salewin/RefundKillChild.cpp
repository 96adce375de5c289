#include "RefundKillChild.h"

#include "DialogDriver.h"
#include "KillChildKit.h"
#include "RecordingModules.h"
#include "RegBillFixture.h"
#include "RegBillKillChild.h"
#include "ScriptKkm.h"
#include "bank/BankDM.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelExcept.h"
#include "foundation/logon/ParamDM.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"
#include "salewin/AvansBackDlg.h"
#include "salewin/PayCancelDlg.h"
#include "salewin/PayReturnDlg.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace kel::pos::test {

namespace {

// Works on a connection of its own and commits before returning, so the program's later
// transactions can see the rows and triggers made here. A failing statement throws before the
// commit.
void Exec(const QString& server, const QString& sql, const kel::fb::Params& params = {})
{
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    tr.execute(sql, params);
    tr.commit();
    att.detach();
}

// A bill of the register's open shift with one line at price.
void MakeBill(const QString& server, qint64 docId, int type, int status, std::optional<qint64> refId, const char* price,
              const char* ePay, const QString& bankTran, int smenId = 88950)
{
    // status is bound twice: in the iif, which gives a closing time to status 2 only, and as
    // STATUS itself.
    Exec(server, QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS, REF_ID) "
                                "values (?, 40, ?, current_date, iif(? = 2, current_timestamp, null), 21, 11, ?, ?)"),
         {(long long)docId, type, status, status, Opt(refId)});
    // The amounts are dereferenced unchecked, so both texts must parse as money.
    const Money e = *Money::parse(QString::fromLatin1(ePay));
    // PAID follows the status, not the card sum: an open bill with ePay "500" gets PAYMENT 2,
    // EPAYMENT 2 and E_PAY 500 but PAID 0. With ePay "0" it gets PAYMENT 1 and a null EPAYMENT.
    Exec(server, QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_PAY, "
                                "E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN, PAY_SUM) values (?, ?, 1, ?, 1, 0, 0, ?, 0, ?, 0, ?, ?, ?)"),
         {(long long)docId, smenId, e > Money() ? 2 : 1, status == 2 ? 1 : 0, e, e > Money() ? kel::fb::Value(2) : kel::fb::Value(),
          bankTran.isEmpty() ? kel::fb::Value() : kel::fb::Value(bankTran), *Money::parse(QString::fromLatin1(price))});
    if (type != btAvansPay)
        Exec(server, QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                    "values (?, 1, 3000000002, 1, 1, ?, ?, 0)"),
             {(long long)docId, *Money::parse(QString::fromLatin1(price)), *Money::parse(QString::fromLatin1(price))});
}

// What the terminal answers from now on: a kill at the point, or an approval.
void TerminalKill(const QString& kill)
{
    // An empty answer approves, so "beforePost", "none" and the "kkm:" points leave the terminal
    // willing and the run ends elsewhere.
    QJsonObject answer;
    if (kill == u"beforeApproval" || kill == u"afterApproval")
        answer[QStringLiteral("kill")] = kill;
    const QString folder = ChildFolder() + QStringLiteral("/terminal");
    QFile f(QDir(folder).filePath(QStringLiteral("terminal.json")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("default"), answer}}).toJson());
}

// The card payment of an open sale bill as the payment dialog makes it.
void PayByCard(TWindowBill& window)
{
    // The terminal is called before the bill goes into edit; the reference and PAID = 1 then reach
    // the row in one post.
    TBill b = window.Bill();
    QString tran = b.BankTran();
    dmBank->Pay(b, tran);
    window.qrBill->Edit();
    b.SetBankTran(tran);
    window.qrBill->FBN(u"PAID")->SetAsBoolean(true);
    window.qrBill->Post();
}

// The bills' store refused by the database from now on where the condition holds (the terminal has
// moved the money by then).
void RefuseStore(const QString& server, const QString& event, const QString& condition)
{
    // The exception is committed first because the trigger's body refers to it. The condition is
    // trigger code over new and old, and a database takes this call once, as both names are fixed.
    Exec(server, QStringLiteral("create exception E_KILL_REFUSE 'Запись чека отклонена'"));
    Exec(server, QStringLiteral("create trigger KILL_REFUSE_BILLS for BILLS before %1 as begin "
                                "if (%2) then exception E_KILL_REFUSE; end").arg(event, condition));
}

// The next operation approved, the one after it (the dialog's own cancel) refused.
void TerminalRefusesTheSecond()
{
    // Requests already logged use up places in the answers list, so they are counted first; a file
    // that can't be opened counts as none. With 2 made, the list is three approvals and then the
    // refusal, which falls on the fourth request.
    const QString folder = ChildFolder() + QStringLiteral("/terminal");
    QFile r(QDir(folder).filePath(QStringLiteral("requests.jsonl")));
    const int made = r.open(QIODevice::ReadOnly) ? int(r.readAll().count('\n')) : 0;
    QJsonArray answers;
    for (int i = 0; i <= made; ++i)
        answers.append(QJsonObject{});
    answers.append(QJsonObject{{QStringLiteral("status"), 0}, {QStringLiteral("message"), QStringLiteral("ОТКАЗ")}});
    QFile f(QDir(folder).filePath(QStringLiteral("terminal.json")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("answers"), answers}}).toJson());
}

// After OK: a dialog still open holds money the terminal moved and a store that failed; the
// process ends there when the run asks so.
template <class Dlg>
void ClickOk(Dlg* d, const QString& kill)
{
    // The terminal and register kills strike inside this click. A dialog that succeeded has closed
    // by the time it returns, so a store that was not refused ends in a normal exit and the test
    // sees the difference.
    d->btnOk->click();
    if ((kill == u"beforePost" || kill == u"cancelRefused") && d->isVisible())
        ::raise(SIGKILL);
}

int Run(const QString& mode, const QString& server, const QString& local, const QString& kill)
{
    StartChildLog();
    ScriptRegisterFromJournal(server, kKillPos, KillKkmNum,
                              {QStringLiteral("601"), QStringLiteral("3141592653"), QDateTime(QDate(2026, 12, 14), QTime(12, 30, 0))});
    // The plan is reset before its log is named, since the reset would wipe the name.
    RecordingPlan() = TRecordingPlan();
    RecordingPlan().log = ChildFolder() + QStringLiteral("/loyalty.log");
    ClearExtDiscountRegistry();
    ClearBonusRegistry();
    RegistryBonusClass<TRecordingBonus>(BonusClassKel);
    InstallShownPresenters();
    RegisterRefundDialogs();

    QObject owner;
    MakeRegisterModules(&owner, server, local);
    // In mode "start" the run ends right after this, so "started" in the log means the start got
    // through without an exception.
    dmPos->Init();
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("started"));
    if (mode == u"start")
        return 0;

    // "kkm:RegAvans" names the register call after the prefix. Calls made so far are counted in,
    // so after 2 of them the third one kills.
    if (kill.startsWith(QStringLiteral("kkm:"))) {
        TKkmScript& s = KkmScript();
        s.FailAt = kill.mid(4);
        s.Fault = TKkmFault::Kill;
        s.FailOnCall = s.CountOf(s.FailAt) + 1;
    }
    TWindowBill window(&owner);
    if (mode == u"refund") {
        // The sale in an earlier shift (of another register): this shift's totals stay the register's.
        MakeBill(server, kKillSale, btSale, 2, std::nullopt, "300", "300", QStringLiteral("000000009001#AUTH91"), 2801);
        // Stored open and unpaid, so the trigger below, which looks for an update to PAID = 1,
        // refuses just the post that records the refund.
        MakeBill(server, kKillReturn, btReturn, 0, kKillSale, "300", "0", {});
        if (kill == u"beforePost")
            RefuseStore(server, QStringLiteral("update"), QStringLiteral("new.DOC_ID = %1 and new.PAID = 1").arg(kKillReturn));
        window.Open(kKillReturn);
        TerminalKill(kill);
        // Arranged beforehand, because the call that opens the dialog doesn't return until the
        // dialog is done.
        OnDialog<TfrmPayReturnDlg>([kill](TfrmPayReturnDlg* d) { ClickOk(d, kill); }, 6000);
        if (!SaleHooks().PayReturnExec(window.qrBill))
            return 3;
    } else if (mode == u"cancel" || mode == u"cancelOther") {
        // The trigger before the bill's first store: the window's statements then know it.
        if (kill == u"beforePost")
            RefuseStore(server, QStringLiteral("update"),
                        QStringLiteral("new.DOC_ID = %1 and old.PAID = 1 and new.PAID = 0").arg(kKillOpen));
        // Starts with PAID 0; the payment's post from 0 to 1 passes the trigger, which refuses
        // only the way back from 1 to 0.
        MakeBill(server, kKillOpen, btSale, 0, std::nullopt, "500", "500", {});
        window.Open(kKillOpen);
        PayByCard(window);
        if (mode == u"cancelOther") {
            MakeBill(server, kKillOther, btSale, 0, std::nullopt, "200", "200", {});
            TWindowBill other(&owner);
            other.Open(kKillOther);
            PayByCard(other);
        }
        // Scripted after the payments: the default answer covers every operation, so an earlier
        // kill would strike in PayByCard.
        TerminalKill(kill);
        OnDialog<TfrmPayCancelDlg>([kill](TfrmPayCancelDlg* d) { ClickOk(d, kill); }, 6000);
        if (!TfrmPayCancelDlg::Exec(window.qrBill))
            return 3;
    } else if (mode == u"avansBack") {
        MakeBill(server, kKillAvans, btAvansPay, 2, std::nullopt, "250", "250", QStringLiteral("000000009005#AUTH95"), 2801);
        if (kill == u"cancelRefused") {
            // The advance is already stored, so the trigger meets only the insert of its return.
            // The refund is approved, the store fails, the dialog's cancel is refused, and ClickOk
            // kills with the money still out.
            RefuseStore(server, QStringLiteral("insert"), QStringLiteral("new.AVANS_ID = %1").arg(kKillAvans));
            TerminalRefusesTheSecond();
        } else {
            TerminalKill(kill);
        }
        OnDialog<TfrmAvansBackDlg>([kill](TfrmAvansBackDlg* d) { ClickOk(d, kill); }, 6000);
        dmPos->BackAvans(kKillAvans);
    } else {
        return 2;
    }
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("done"));
    return 0;
}

} // namespace

int RunRefundKillChild(int argc, char** argv)
{
    if (argc != 7 || std::strcmp(argv[1], RefundKillChildSwitch) != 0)
        return 2;
    // Set before Run, as the logs and the terminal's script are found through it, including the
    // line written on an exception.
    ChildFolder() = QFile::decodeName(argv[5]);
    try {
        return Run(QString::fromUtf8(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]),
                   QString::fromUtf8(argv[6]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("raised: ") + GetDisplayMessage(e));
        return 3;
    }
}

} // namespace kel::pos::test
