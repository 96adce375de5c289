/*
 * Plays one register run in this process, up to a normal end, an exception or a sudden death at
 * the kill point. The entry function checks the arguments and sets the folder; Run then registers
 * the module, builds the register's modules and starts the sale module. The mode decides whether
 * it stops there, closes the shift or sells. Progress goes to shown.log line by line, so the
 * parent can see how far a killed run came.
 */
#include "OlekstraKillChild.h"

#include "KillChildKit.h"
#include "RegBillFixture.h"
#include "ScriptKkm.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtErrorDlg.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "loyalty/olekstra/Olekstra.h"
#include "loyalty/rest/RestClient.h"
#include "receipt/Bill.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"
#include "receipt/SaleWindow.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

namespace {

// The outside service's error dialogs the cashier would see: written to shown.log and closed.
void AnswerServiceDialogs(QObject* owner)
{
    // The owner is a local of Run, so the polling ends with it.
    auto* timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<TfrmExtErrorDlg*>(w);
            if (!d || !d->isVisible() || d->property("answered").toBool())
                continue;
            // The queued click leaves the dialog visible for a while; the mark stops a second line
            // being logged for it.
            d->setProperty("answered", true);
            // Line breaks become spaces because the log is read by lines: one dialog, one line.
            AppendChildLine(QStringLiteral("shown.log"),
                            QStringLiteral("service error: ") + d->ErrText->toPlainText().replace(u'\n', u' '));
            QTimer::singleShot(0, d->btnOK->isVisible() ? d->btnOK : d->btnCancel, &QPushButton::click);
        }
    });
    timer->start();
}

// The bill as the sale window stored it: a prepaid sale of the open shift for Olekstra (system
// 8) with the programme's card: two packages of a GV-marked goods item and three of another.
void MakeBill(const QString& server, qint64 docId)
{
    // The bill goes in over its own attachment and is committed before the modules look for it.
    // Shift 88960 must already exist as this register's open shift.
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS) "
                              "values (?, 40, 40, current_date, 21, 11, 0)"),
               {(long long)docId});
    tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                              "CACHE_PAY, E_PAY, AVANS_PAY, EDS_ID) values (?, 88960, 1, 1, 8, 0, 1, 0, 0, 0, 0, ?)"),
               {(long long)docId, edsOlekstra});
    tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                              "values (?, 1, 3800000001, 2, 1, 300.00, 300.00, 10)"),
               {(long long)docId});
    tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                              "values (?, 2, 3800000003, 3, 1, 20.00, 20.00, 10)"),
               {(long long)docId});
    tr.execute(QStringLiteral("insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, 381, 4)"),
               {OlekstraKillCard, (long long)docId});
    tr.commit();
    att.detach();
}

int Run(const QString& mode, const QString& server, const QString& local, const QString& killPoint, qint64 docId)
{
    StartChildLog();
    ScriptRegisterFromJournal(server, kOlekstraKillPos, OlekstraKillKkmNum,
                              {QStringLiteral("601"), QStringLiteral("1414213562"), QDateTime(QDate(2026, 12, 14), QTime(13, 30, 0))});
    // The registries are emptied so that Olekstra is the one external system registered here,
    // before the modules are built and the manager is asked for it.
    ClearExtDiscountRegistry();
    ClearBonusRegistry();
    RegistryExtDiscount<TdmOlekstra>(edsOlekstra);
    InstallShownPresenters();
    TChildSaleWindow saleWindow;
    SetSaleWindow(&saleWindow);
    // Clears the global pointer on every way out, including early returns and exceptions. Being
    // declared before owner, it runs after the modules are destroyed, so they have the sale window
    // until their end.
    struct Unset {
        ~Unset() { SetSaleWindow(nullptr); }
    } unset;

    QObject owner;
    AnswerServiceDialogs(&owner);
    MakeRegisterModules(&owner, server, local);
    auto* ol = dynamic_cast<TdmOlekstra*>(dmExtDiscount->FindByID(edsOlekstra));
    // Also reached when the id belongs to a module of another type; the exception ends the process
    // with code 3.
    if (!ol)
        throw Exception(QStringLiteral("Олекстра не подключена"));
    // Set before Init, whose delayed confirmations already go to the server.
    ol->restClient->SetTimeoutMs(5000);
    dmPos->Init();
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("started"));
    if (mode == u"start")
        return 0;
    if (mode == u"close") {
        dmPos->CloseSmen();
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("closed"));
        return 0;
    }

    // Kill points are armed after Init, so the work of the start cannot set them off.
    if (killPoint.startsWith(QStringLiteral("kkm:"))) {
        TKkmScript& s = KkmScript();
        s.FailAt = killPoint.section(u':', 1);
        s.Fault = TKkmFault::Kill;
        // The next call is the one that kills: with two RegBill calls already counted, the third
        // fails.
        s.FailOnCall = s.CountOf(s.FailAt) + 1;
    } else if (killPoint.startsWith(QStringLiteral("step:"))) {
        // "step:16" gives 16. The number is captured by value because the hook outlives this
        // block.
        const int at = killPoint.mid(5).toInt();
        SaleHooks().StepHook = [at](int step) {
            if (step == at)
                DieNow();
        };
    }
    // A run repeated for the same document takes the stored bill instead of inserting its keys
    // twice.
    if (!BillExists(server, docId))
        MakeBill(server, docId);
    // The cashier reads the programme's card; the window's refresh calculates the discounts.
    TCardInfo card;
    card.CardNum = OlekstraKillCard;
    dmExtDiscount->ValidateCard(card, edsOlekstra);
    // The discounts are calculated before the window opens the bill, so the rows handed to RegBill
    // are opened after the calculation.
    dmExtDiscount->CalcDiscount(edsOlekstra, docId);
    TWindowBill window(&owner);
    window.Open(docId);
    saleWindow.bill = &window;
    // Declared after window, so it is destroyed first: saleWindow drops its pointer before the
    // window goes, also when RegBill throws.
    struct Forget {
        TChildSaleWindow& w;
        ~Forget() { w.bill = nullptr; }
    } forget{saleWindow};
    // An armed kill point strikes inside this call, and then "registered" is never written.
    dmPos->RegBill(window.Bill(), window.Items());
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("registered"));
    return 0;
}

} // namespace

int RunOlekstraKillChild(int argc, char** argv)
{
    // Eight counts the program name, the switch and the six values after it.
    if (argc != 8 || std::strcmp(argv[1], OlekstraKillChildSwitch) != 0)
        return 2;
    // Set before the try block, since both Run and the handler below write to shown.log in this
    // folder.
    ChildFolder() = QFile::decodeName(argv[5]);
    try {
        // Paths are decoded with the file system's encoding, the mode and kill point as UTF-8. A
        // document id that is not a number becomes 0.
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
