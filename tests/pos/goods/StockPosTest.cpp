// The department stock list "Товарные запасы отдела" on an embedded database, offscreen, with the
// injected clock: the barcode lookup (no window for one row, the window for several, the warning
// for none), the alternative choice, the scanner's locate, synonyms, the department-list mode,
// labels, highlighting, the status bar and the settings.
#include "../foundation/db/EmbeddedConnect.h"

#include "goods/ProAptDM.h"
#include "goods/StockPos.h"
#include "goods/SynFindDlg.h"

#include "TestDatabase.h"
#include "TestEnv.h"
#include "clock/Clock.h"
#include "foundation/AppGlobals.h"
#include "foundation/CodeFunc.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "sale/PosDM.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintGridDM.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/props/PropsDM.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace kel::pos::test {
namespace {

// The window with its showings counted and a test body run once it shows (from its own loop).
class TStockPosProbe : public TfrmStockPos {
public:
    // Counts calls of FormShow over the probe's whole life, so a test that reuses one window sets
    // it back to 0 before the step it measures.
    int shows = 0;
    // A one-shot body: the first showing after it is set consumes it. It has to be set before the
    // call that opens the window, because that call does not return until the window closes.
    std::function<void(TStockPosProbe*)> onShow;
    using TfrmStockPos::UpdateChoiceAction;

protected:
    // The body is posted through a zero timer instead of being called here, so the base FormShow
    // has finished and the window's own event loop is running by the time it starts. That lets a
    // body trigger Cancel or a choice just as a cashier would.
    void FormShow() override
    {
        ++shows;
        TfrmStockPos::FormShow();
        if (onShow)
            QTimer::singleShot(0, this, [this] {
                // The body is taken into a local and the member cleared before the call. A
                // moved-from std::function has an unspecified value, so the explicit nullptr is
                // what keeps the next showing from running something left over.
                auto body = std::move(onShow);
                onShow = nullptr;
                body(this);
            });
    }
};

// Runs body on the first visible top-level window of class D (from that window's own loop).
template <class D> void WhenShown(std::function<void(D*)> body)
{
    // Arm this before triggering the action that opens the dialog, since the trigger blocks in the
    // dialog's loop and nothing after it runs until the dialog is closed. The timer has no parent:
    // it frees itself once a window of class D is found and keeps polling until then.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The timer and the body are captured by value because WhenShown has returned long before the
    // first tick.
    QObject::connect(timer, &QTimer::timeout, [timer, body] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<D*>(w); d && d->isVisible()) {
                // Stopped before the body runs: the dialog is still visible at that moment, and a
                // tick from a nested event loop would otherwise run the body a second time.
                timer->stop();
                // Deletion is deferred because the lambda being executed, with its captured body,
                // belongs to this very timer.
                timer->deleteLater();
                body(d);
                // Leaves the loop at once, since the body may have closed windows that the list
                // still points to.
                return;
            }
    });
    timer->start();
}

// The IIDs are twelve-digit numbers, and the same digits serve as the in-store barcode: the tests
// pass "200000004103" to FindBarCode and expect kAspirin.
constexpr qint64 kPanadol1 = 200000004101;   // dep 11, 30 parts of 12, marked
constexpr qint64 kPanadol2 = 200000004102;   // dep 11, defect, expired on 2024-03-20
constexpr qint64 kAspirin = 200000004103;    // dep 11, own maker barcode 4000000000091
constexpr qint64 kBint = 200000004104;       // dep 11 with 0, dep 12 with 4
constexpr qint64 kNurofen = 200000004105;    // dep 13 only
constexpr qint64 kVata = 200000004106;       // dep 11, ALT_IID 200000004199

class StockPosTest : public ::testing::Test {
protected:
    // The order matters: the program globals, the settings file and the clock come first, then the
    // database and its connection, then the data modules that use them, and last the window, which
    // reads through those modules.
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        glAppPrintRoot = QStringLiteral("POS");
        // One settings file per test name, so a setting stored by one test does not reach another.
        // Two windows made within the same test do share the file, which the tests of stored
        // settings rely on.
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/stockpos-") + name + QStringLiteral(".reg"));
        // The expiry expectations are counted from this day: kPanadol2 ran out on 2024-03-20, five
        // days earlier, and kAspirin is valid till 2024-04-10, sixteen days ahead.
        clock = std::make_unique<kel::ScopedManualClock>(QDateTime(QDate(2024, 3, 25), QTime(10, 0)));
        // The sale module's areas (its statements are prepared when it is made) and the stock's.
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
             QStringLiteral("15-pos-paint"), QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"),
             QStringLiteral("20-pos-sale"), QStringLiteral("21-pos-props"), QStringLiteral("27-pos-bank"),
             QStringLiteral("29-pos-sale-shifts"), QStringLiteral("29a-pos-sale-init"),
             QStringLiteral("29b-pos-sale-regbill"), QStringLiteral("29c-pos-sale-pay"),
             QStringLiteral("30a-pos-goods-stock"), QStringLiteral("33c-pos-goods-marketing")});
        // Parent of the connection and the data modules, so TearDown can drop them together before
        // the database itself goes.
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        // The current user decides the rights: the test of the later windows expects its deficit
        // action enabled for user 22.
        glUserID = 22;
        // The pointers of these modules are not kept, as they are given to the owner; the tests
        // reach them through globals such as glParams and dmProps.
        new TglParams(owner.get());
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmMed(owner.get());
        new TdmPartners(owner.get());
        new TdmMix(owner.get());
        new TdmProps(owner.get());
        auto* pos = new TdmPos(owner.get());
        // The parameter has to be set before Open. Register 4101 has departments 11 and 12, and
        // these rows are what the department-list mode expands to.
        pos->qrPosDeps->ParamByName(u"pos_id")->SetAsInteger(4101);
        pos->qrPosDeps->Open();
        // Replaces the message box by a recorder that answers Ok, so an unexpected box cannot stop
        // an unattended run. The lambda holds this fixture, which is why TearDown removes it
        // first.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            warnings << text;
            return QMessageBox::Ok;
        });
        frm = std::make_unique<TStockPosProbe>();
        // Builds the window without showing it. A test that makes another window repeats this step
        // and, where it needs rows, SetDepID as well.
        frm->EnsureCreated();
        frm->SetDepID(11);
    }
    // Takes things down in the reverse order of their use: window, modules and connection, then
    // database.
    void TearDown() override
    {
        SetMessageBoxHook({});
        frm.reset();
        // No event loop runs between the tests, so objects released with deleteLater during the
        // test are destroyed here, while the modules and the connection still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The paint module is not among the objects SetUp creates under the owner, so it is
        // deleted separately. Deleting a null pointer is harmless if a test never brought it into
        // being.
        delete dmPaintGrid;
        // The modules and the connection go before the database they are attached to.
        owner.reset();
        db.reset();
        // These hooks are global and outlive the fixture. A test may have stored lambdas that
        // capture its locals by reference, so they are emptied before another window can call
        // them; empty hooks also give the next test its hidden actions.
        NetStockProc = nullptr;
        DeficitProc = nullptr;
        CliPriceListProc = nullptr;
    }

    // Reads the current row of whichever dataset holds the result: qrMain after an ordinary choice
    // or lookup, qrByIID after AltChoice.
    qint64 SourceIID() { return frm->SourceDS()->FBN(u"IID")->AsLargeInt(); }
    // The IIDs of the list in its order.
    QList<qint64> ListIIDs()
    {
        // Rows are read by index, so collecting the list needs no stepping of the cursor.
        QList<qint64> out;
        TDataSet* ds = frm->qrMain;
        for (int row = 0; row < ds->RecordCount(); ++row)
            out << ds->ValueAt(row, ds->FBN(u"IID")).toLongLong();
        return out;
    }
    // Shows the window modally, runs body in it, then closes it with Cancel.
    void InWindow(const std::function<void(TStockPosProbe*)>& body)
    {
        // The wrapper closes the window even when the body stops early: a failed ASSERT or a
        // GTEST_SKIP inside the body returns from the body alone, and the Cancel below still ends
        // the modal loop. If the body has already closed the window, the visibility check skips
        // the Cancel.
        frm->onShow = [body](TStockPosProbe* w) {
            body(w);
            if (w->isVisible())
                w->actClose->trigger();
        };
        // Blocks until the window closes, which is why bodies may safely capture the test's locals
        // by reference. The result is ignored, so a test that cares about it calls ChoiceOne
        // itself.
        frm->ChoiceOne(nullptr);
    }

    std::unique_ptr<kel::ScopedManualClock> clock;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    std::unique_ptr<TStockPosProbe> frm;
    // Texts that went through the message box. An EWarning that reaches the test is an exception
    // and does not land here, so an empty list shows that no box was raised on the way.
    QStringList warnings;
};

TEST_F(StockPosTest, FindBarCodeTakesOneRowUnshownShowsSeveralAndWarnsOfNone)
{
    // None installs no body, for cases where the window must not appear; Cancel and Second say how
    // the cashier leaves the window when it does.
    enum Pick { None, Cancel, Second };
    struct Case {
        const char* what;
        QString code;
        bool depList;
        bool result;
        int shows;           // the window shown for the cashier
        Pick pick;
        qint64 chosen;       // the IID handed over (0: none)
        bool warning;
    };
    const QString notFound = QStringLiteral("Штрих-код %1 не найден в товарных запасах отдела");
    // By the EAN-13 rule the digits of 200000004103 give 6 + 3*4 = 18, so the check digit is 2 and
    // the scanned form is 2000000041032. The code 4600000000035 is tried with the department list
    // off and on: the wider list must not let a lookup succeed on another department's stock.
    const Case cases[] = {
        {"in-store code on IID", QStringLiteral("200000004103"), false, true, 0, None, kAspirin, false},
        {"in-store code with its check digit", Ean13(QStringLiteral("200000004103")), false, true, 0, None, kAspirin, false},
        {"in-store code on ALT_IID", QStringLiteral("200000004199"), false, true, 0, None, kVata, false},
        {"goods maker barcode", QStringLiteral("4000000000022"), false, true, 0, None, kAspirin, false},
        {"party maker barcode", QStringLiteral("4000000000091"), false, true, 0, None, kAspirin, false},
        {"two parties: picked", QStringLiteral("4600000000011"), false, true, 1, Second, kPanadol2, false},
        {"two parties: Cancel", QStringLiteral("4600000000011"), false, false, 1, Cancel, 0, false},
        {"zero stock in the department", QStringLiteral("4600000000035"), false, false, 0, None, 0, true},
        {"zero stock, by IID", QStringLiteral("200000004104"), false, false, 0, None, 0, true},
        {"another department only", QStringLiteral("4000000000046"), false, false, 0, None, 0, true},
        {"department list never counts", QStringLiteral("4600000000035"), true, false, 0, None, 0, true},
        {"department list, one row of DepID", QStringLiteral("4000000000022"), true, true, 0, None, kAspirin, false},
        {"unknown code", QStringLiteral("4999999999993"), false, false, 0, None, 0, true},
        {"longer than any maker barcode", QStringLiteral("04600000000011123456"), false, false, 0, None, 0, true},
    };
    for (const Case& c : cases) {
        // One window serves the whole table, so the mode is written for every case; otherwise a
        // case would inherit the one before it.
        frm->Params->Edit();
        frm->Params->FBN(u"DEP_LIST")->SetAsBoolean(c.depList);
        frm->Params->Post();
        frm->shows = 0;
        QString labelWhileShown;
        int rowsShown = 0;
        if (c.pick != None)
            frm->onShow = [&](TStockPosProbe* w) {
                // The label and the row count are copied while the window is up, because the
                // lookup clears its label before it returns.
                labelWhileShown = w->lbBarCode->text();
                rowsShown = w->qrMain->RecordCount();
                if (c.pick == Cancel) {
                    w->actClose->trigger();
                    return;
                }
                // Moves off the first row on purpose: kPanadol1 sorts first, so receiving
                // kPanadol2 shows that the picked row is handed over and not simply the top one.
                w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol2));
                w->actChoice->trigger();
            };
        bool result = false;
        QString warning;
        // A throw skips the assignment, so result stays false, as the table expects for the
        // warning cases. An exception of another type is not caught here and fails the test.
        try {
            result = frm->FindBarCode(c.code);
        } catch (const EWarning& e) {
            warning = e.message();
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(frm->shows, c.shows) << c.what;
        EXPECT_EQ(warning, c.warning ? notFound.arg(c.code) : QString()) << c.what;
        // Read only when a party was handed over; otherwise there is no chosen row to compare.
        if (c.chosen) {
            EXPECT_EQ(SourceIID(), c.chosen) << c.what;
        }
        if (c.shows) {
            EXPECT_EQ(labelWhileShown, QStringLiteral("Штрих-код: ") + c.code) << c.what;
            EXPECT_EQ(rowsShown, 2) << c.what;
        }
        // The lookup leaves no state behind.
        EXPECT_EQ(frm->FindIID(), 0) << c.what;
        EXPECT_TRUE(frm->FindBarCodeText().isEmpty()) << c.what;
        EXPECT_TRUE(frm->lbBarCode->text().isEmpty()) << c.what;
        // FormShow clears the body only if the window appeared. When it did not, the leftover
        // lambda would keep references to locals of this finished pass.
        frm->onShow = nullptr;
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(StockPosTest, AfterALookupTheNextShowingReadsTheWholeList)
{
    ASSERT_TRUE(frm->FindBarCode(QStringLiteral("200000004103")));
    // The lookup leaves the list narrowed to the single row it found, which is the state the next
    // showing has to get rid of.
    EXPECT_EQ(frm->qrMain->RecordCount(), 1);
    QList<qint64> shown;
    InWindow([&](TStockPosProbe*) { shown = ListIIDs(); });
    // Ordered by name, then delivery date.
    EXPECT_EQ(shown, (QList<qint64>{kAspirin, kVata, kPanadol1, kPanadol2}));
}

TEST_F(StockPosTest, AFailedOpenLeavesNoLookupState)
{
    db->execute(QStringLiteral("create exception E_STOCK_TEST 'Сбой чтения баллов'"));
    // Replaces a procedure that the list's statement calls, so opening the list fails inside the
    // database for any row it reads.
    db->execute(QStringLiteral("create or alter procedure PR_ITEM_SCORE_ALL (IID bigint, DEP_ID integer) "
                               "returns (SCORE numeric(15,2)) as begin exception E_STOCK_TEST; suspend; end"));
    // The in-store code and the maker barcode lead to different statements, so the clean-up after
    // a failure is checked on both paths.
    for (const QString& code : {QStringLiteral("200000004103"), QStringLiteral("4000000000022")}) {
        bool failed = false;
        try {
            frm->FindBarCode(code);
        } catch (const EWarning&) {
            ADD_FAILURE() << "a database failure is no warning";
        } catch (const std::exception& e) {
            // Either trace is accepted: the exception's name in the raw text or its message in the
            // text prepared for display.
            failed = QString::fromUtf8(e.what()).contains(QStringLiteral("E_STOCK_TEST"))
                     || GetDisplayMessage(e).contains(QStringLiteral("Сбой чтения баллов"));
            EXPECT_TRUE(failed) << e.what() << " / " << GetDisplayMessage(e).toStdString();
        }
        // Also catches the case where FindBarCode threw nothing at all, which neither handler
        // would notice.
        EXPECT_TRUE(failed) << code.toStdString();
        EXPECT_EQ(frm->FindIID(), 0);
        EXPECT_TRUE(frm->FindBarCodeText().isEmpty());
        EXPECT_TRUE(frm->lbBarCode->text().isEmpty());
        EXPECT_EQ(frm->shows, 0);
    }
    // Puts a working procedure back, so the same window can prove that it recovers: the next
    // showing has to read the four rows of department 11.
    db->execute(QStringLiteral("create or alter procedure PR_ITEM_SCORE_ALL (IID bigint, DEP_ID integer) "
                               "returns (SCORE numeric(15,2)) as begin "
                               "SCORE = (select s.SCORE from ITEM_SCORE s where s.IID = :IID and s.DEP_ID = :DEP_ID); "
                               "suspend; end"));
    QList<qint64> shown;
    InWindow([&](TStockPosProbe*) { shown = ListIIDs(); });
    EXPECT_EQ(shown.size(), 4);
}

TEST_F(StockPosTest, AltChoiceTakesThePartyOfTheDepartmentOrWarns)
{
    bool closedOk = false;
    // Set directly and not through InWindow, because AltChoice itself has to close the window and
    // the result of ChoiceOne is part of the check.
    frm->onShow = [&](TStockPosProbe* w) {
        // Not in this department's positive stock: the window stays open.
        EXPECT_THROW(
            {
                try {
                    w->AltChoice(kNurofen);
                } catch (const EWarning& e) {
                    EXPECT_EQ(e.message(), QStringLiteral("Альтернативный товар не найден!"));
                    // Rethrown so that the surrounding EXPECT_THROW still sees the exception; the
                    // inner handler exists only to compare the message.
                    throw;
                }
            },
            EWarning);
        EXPECT_THROW(w->AltChoice(kBint), EWarning);   // 0 in department 11
        EXPECT_TRUE(w->isVisible());
        w->AltChoice(kAspirin);
        // Taken right after AltChoice, still inside the body, to show that the successful call
        // closes the window itself.
        closedOk = !w->isVisible();
    };
    ASSERT_TRUE(frm->ChoiceOne(nullptr));
    EXPECT_TRUE(closedOk);
    // The alternative party is handed over from its own one-party dataset, so callers must read
    // through SourceDS and not assume qrMain.
    EXPECT_EQ(frm->SourceDS(), frm->qrByIID);
    EXPECT_EQ(SourceIID(), kAspirin);
    EXPECT_EQ(frm->SourceDS()->FBN(u"MED_NAME")->AsString(), QStringLiteral("Аспирин таб. №10"));
    // The next showing hands over the main list again.
    InWindow([&](TStockPosProbe* w) { EXPECT_EQ(w->SourceDS(), w->qrMain); });
}

TEST_F(StockPosTest, ScannerLocatesTheRowWithoutChoosing)
{
    struct Case {
        QString code;
        qint64 row;   // 0: the warning, the cursor stays
    };
    const Case cases[] = {
        {QStringLiteral("200000004103"), kAspirin},
        {QStringLiteral("200000004199"), kVata},          // ALT_IID
        {QStringLiteral("4600000000011"), kPanadol1},     // VBARCODE: the first row of the goods
        {QStringLiteral("4000000000091"), kAspirin},      // IVBARCODE
        {QStringLiteral("4000000000046"), 0},             // another department's goods
        {QStringLiteral("ABC-123"), 0},                   // neither kind of code
    };
    InWindow([&](TStockPosProbe* w) {
        for (const Case& c : cases) {
            // Every case starts on kPanadol2. For a code that is not found this proves the cursor
            // stayed; for 4600000000011, which both Panadol parties share, landing on kPanadol1
            // proves the search goes from the top and is not satisfied by the current row.
            w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol2));
            QString warning;
            try {
                w->LocateBarCode(c.code);
            } catch (const EWarning& e) {
                warning = e.message();
            }
            EXPECT_EQ(warning, c.row ? QString() : QStringLiteral("Товар с штрих-кодом %1 не найден").arg(c.code))
                << c.code.toStdString();
            EXPECT_EQ(w->qrMain->FBN(u"IID")->AsLargeInt(), c.row ? c.row : kPanadol2) << c.code.toStdString();
            // Locating a row must not count as choosing it.
            EXPECT_TRUE(w->isVisible());
        }
    });
}

TEST_F(StockPosTest, SynonymSearchNeedsMoreThanTwoCharacters)
{
    struct Step {
        QString typed;
        QString active;          // the synonym text afterwards
        QList<qint64> rows;
        QString label;
    };
    // The steps share one window, and each begins in the state the previous one left. "Па" has two
    // characters and so ends the active search for "пар"; "  ват  " is seven characters as typed
    // but three after trimming, which is enough to search.
    const Step steps[] = {
        {QStringLiteral("пар"), QStringLiteral("пар"), {kPanadol1, kPanadol2}, QStringLiteral("Поиск синонимов: пар")},
        {QStringLiteral("Па"), QString(), {kAspirin, kVata, kPanadol1, kPanadol2}, QString()},
        {QStringLiteral("  ват  "), QStringLiteral("ват"), {kVata}, QStringLiteral("Поиск синонимов: ват")},
        {QStringLiteral("ибу"), QStringLiteral("ибу"), {}, QStringLiteral("Поиск синонимов: ибу")},   // only dep 13
    };
    InWindow([&](TStockPosProbe* w) {
        for (const Step& s : steps) {
            QString offered;
            // Armed before the trigger below, which returns only after the dialog has closed; the
            // locals captured by reference therefore outlive their use.
            WhenShown<TfrmSynFindDlg>([&](TfrmSynFindDlg* d) {
                offered = d->edText->text();
                d->edText->setText(s.typed);
                d->btnOk->click();
            });
            const QString before = w->SynFindStr();
            w->actSynFind->trigger();
            // Checked only when a search was active: in the second step the dialog must offer
            // "пар" and in the fourth "ват".
            if (!before.isEmpty()) {
                EXPECT_EQ(offered, before) << "the dialog starts with the active text";
            }
            EXPECT_EQ(w->SynFindStr(), s.active) << s.typed.toStdString();
            // Ordered by the synonym's range alone: parties of one goods in any order.
            QList<qint64> rows = ListIIDs();
            QList<qint64> want = s.rows;
            std::sort(rows.begin(), rows.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(rows, want) << s.typed.toStdString();
            EXPECT_EQ(w->lbSynFind->text(), s.label) << s.typed.toStdString();
        }
        // The grid's refresh ends the synonym search.
        w->frGrid->actRefresh->trigger();
        EXPECT_TRUE(w->SynFindStr().isEmpty());
        EXPECT_TRUE(w->lbSynFind->text().isEmpty());
        EXPECT_EQ(ListIIDs().size(), 4);
    });
    // Neither a text that is too short nor a search with no rows may raise a message box.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(StockPosTest, DepartmentListShowsTheRegistersDepartmentsOthersGreyAndNotChoosable)
{
    InWindow([&](TStockPosProbe* w) {
        EXPECT_FALSE(w->UseDepList());
        EXPECT_EQ(w->lbDep->text(), QStringLiteral("Отдел: Торговый зал"));
        w->actUseDepList->trigger();
        EXPECT_TRUE(w->UseDepList());
        EXPECT_EQ(w->lbDep->text(), QStringLiteral("Список отделов"));
        // Departments 11 and 12 of register 4101; never department 13.
        EXPECT_EQ(w->qrMain->RecordCount(), 5);
        // The five rows are the four of department 11 and this one. kBint has zero stock in
        // department 11, so the only row of it to find is that of department 12.
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kBint)));
        EXPECT_EQ(w->qrMain->FBN(u"DEP_ID")->AsInteger(), 12);
        EXPECT_EQ(w->qrMain->FBN(u"DepName")->AsString(), QStringLiteral("Оптика"));
        // Called directly so that the action's state belongs to the row just located, without
        // waiting for the window to update it.
        w->UpdateChoiceAction();
        EXPECT_FALSE(w->actChoice->isEnabled());
        TPaintGrid* paint = w->frGrid->PaintGrid;
        TColor font = clWindowText, back = clWindow;
        paint->CalcColors(font, back);
        EXPECT_EQ(font, TColor(0xFF000011)) << "grey text";
        // Back on a row of the window's own department the choice is allowed again, although the
        // list mode is still on.
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kAspirin)));
        w->UpdateChoiceAction();
        EXPECT_TRUE(w->actChoice->isEnabled());
    });
    // Stored with the window's parameters; the next window starts in the mode.
    auto other = std::make_unique<TStockPosProbe>();
    // No department is set and nothing is shown: creating the window is enough to restore the
    // stored mode.
    other->EnsureCreated();
    EXPECT_TRUE(other->actUseDepList->isChecked());
    EXPECT_TRUE(other->Params->FBN(u"DEP_LIST")->AsBoolean());
}

TEST_F(StockPosTest, LabelsFollowTheDepartment)
{
    // Department 0 stands for no department, and the label becomes empty at once, before any
    // showing.
    frm->SetDepID(0);
    EXPECT_TRUE(frm->lbDep->text().isEmpty());
    // No department, no rows: nothing to describe or choose.
    InWindow([&](TStockPosProbe* w) {
        EXPECT_TRUE(w->qrMain->IsEmpty());
        EXPECT_FALSE(w->actMedInfo->isEnabled());
        EXPECT_FALSE(w->actChoice->isEnabled());
        EXPECT_TRUE(w->lbDep->text().isEmpty());
    });
    // The same window is pointed at another department; the next showing has to read the list anew
    // and not reuse the empty one.
    frm->SetDepID(12);
    EXPECT_EQ(frm->lbDep->text(), QStringLiteral("Отдел: Оптика"));
    InWindow([&](TStockPosProbe* w) {
        EXPECT_EQ(ListIIDs(), (QList<qint64>{kBint}));
        EXPECT_TRUE(w->actMedInfo->isEnabled());
        EXPECT_TRUE(w->actChoice->isEnabled());
    });
    frm->SetDepID(11);
    InWindow([&](TStockPosProbe*) { EXPECT_EQ(ListIIDs().size(), 4); });
}

TEST_F(StockPosTest, HighlightingMarksDefectsExpiryShortExpiryAndMarkedParties)
{
    struct Case {
        qint64 iid;
        // The expected background after the rules have run; clWindow means that no rule coloured
        // the row.
        TColor back;
        QList<int> images;
    };
    // Today 2024-03-25; the general short-expiry threshold of the organisation applies.
    const Case cases[] = {
        {kPanadol2, TColor(0xDFDFFF), {79}},       // defect and expired; no marks (the fixture's NO_MED_TAG)
        {kAspirin, TColor(0xFF000018), {79}},      // valid till 2024-04-10: short-dated
        {kPanadol1, clWindow, {67}},               // marked, valid till 2027
        {kVata, clWindow, {79}},                   // no validity date
    };
    // With a threshold of 30 days kAspirin, valid for another sixteen, counts as short-dated.
    db->execute(QStringLiteral("update ORGANIZATION set SHORT_VALID_DATE = 30"));
    // The parameters are held in memory, so a change made straight in the table takes effect only
    // after this re-read.
    glParams->RefreshParams();
    InWindow([&](TStockPosProbe* w) {
        TPaintGrid* paint = w->frGrid->PaintGrid;
        for (const Case& c : cases) {
            ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(c.iid)));
            TColor font = clWindowText, back = clWindow;
            paint->CalcColors(font, back);
            EXPECT_EQ(back, c.back) << c.iid;
            EXPECT_EQ(paint->CalcImages(), c.images) << c.iid;
        }
    });
}

// The stock list asks the ProApteka module for its rules itself, though PAINT_FORMS does not list
// the window: a user rule on the goods of the day colours such goods, and nothing is offered
// while the programme is off.
TEST_F(StockPosTest, HighlightingOffersTheProAptekaRulesOfItsOwn)
{
    // Created in this test alone and before the window is shown, so the ProApteka rules have a
    // module to come from.
    auto* proApt = new TdmProApt(owner.get());
    // Ties the goods of kPanadol1 to the external code PA-01, so that the rule added below has a
    // row to match while kVata stays unmatched.
    db->execute(QStringLiteral("update EXT_MEDICINE set MED_ID = (select MED_ID from ITEMS where IID = ?) "
                               "where CODETYPE = 5044 and EXT_CODE = 'PA-01'"),
                {static_cast<long long>(kPanadol1)});
    // Collects the identifiers of the offered rules that mention ProApteka. They are copied out
    // because the item list is destroyed when the lambda returns.
    auto ruleIds = [](TPaintGrid* paint) {
        QStringList ids;
        const std::unique_ptr<TPaintItemList> all = paint->CreateAllItemList();
        for (int i = 0; i < all->Count(); ++i)
            if (all->Items(i)->ItemID().contains(QStringLiteral("ProApteka"), Qt::CaseInsensitive))
                ids << all->Items(i)->ItemID();
        return ids;
    };
    InWindow([&](TStockPosProbe* w) {
        TPaintGrid* paint = w->frGrid->PaintGrid;
        EXPECT_FALSE(paint->HasGlobals());
        EXPECT_EQ(ruleIds(paint), QStringList({QStringLiteral("InProApteka"), QStringLiteral("ProAptekaDailyMed"),
                                               QStringLiteral("ProAptekaMyHealth"), QStringLiteral("ProAptekaAssort")}));
        // Adds the rule to this grid's own items, the way a user's rule would be, and gives it the
        // colour the next check looks for.
        paint->Items().Add(TInProAptekaItem::CreateNew(paint, pakDailyMed, proApt))->SetFontColor(clGreen);
        TColor font = clWindowText, back = clWindow;
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol1)));
        paint->CalcColors(font, back);
        EXPECT_EQ(font, clGreen);
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kVata)));
        // The variable still holds clGreen from the previous row, so the expected clWindowText
        // shows that CalcColors puts the plain colour back itself.
        paint->CalcColors(font, back);
        EXPECT_EQ(font, clWindowText);
    });
    // Clearing the install point switches the programme off; after the parameters are re-read the
    // next showing must offer none of these rules.
    db->execute(QStringLiteral("update INTEGRATION set PRO_INSTALL_POINT = null"));
    glParams->RefreshParams();
    InWindow([&](TStockPosProbe* w) { EXPECT_TRUE(ruleIds(w->frGrid->PaintGrid).isEmpty()); });
}

TEST_F(StockPosTest, StatusBarShowsThePartyTextAndPlace)
{
    InWindow([&](TStockPosProbe* w) {
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol1)));
        w->UpdateStatusBar();
        EXPECT_EQ(w->sbProps->text(), dmProps->StatusBarItemText(kPanadol1));
        // Fixes the start of the text as well, since the comparison above would also pass if both
        // sides were empty.
        EXPECT_TRUE(w->sbProps->text().startsWith(QStringLiteral("№ 4101 Катрен"))) << w->sbProps->text().toStdString();
        EXPECT_EQ(w->sbPlace->text(), QStringLiteral("Витрина"));
        // A party without a place comes after one that has it, so the old place text must be
        // cleared and not left standing.
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kVata)));
        w->UpdateStatusBar();
        EXPECT_TRUE(w->sbPlace->text().isEmpty());
    });
}

TEST_F(StockPosTest, SearchFocusSettingDefaultsToOnAndIsStored)
{
    EXPECT_TRUE(frm->SearchFocus());
    InWindow([&](TStockPosProbe* w) { EXPECT_TRUE(w->frGrid->Grid->SearchPanel()->EditorMode()); });
    frm->actSearchFocus->trigger();
    EXPECT_FALSE(frm->SearchFocus());
    // The default passed here is 1, so reading 0 proves that the setting was really written.
    EXPECT_EQ(frm->Storage()->ReadInt(QStringLiteral("SearchFocus"), 1), 0);
    // A window made later starts without the search line.
    frm = std::make_unique<TStockPosProbe>();
    frm->EnsureCreated();
    frm->SetDepID(11);
    EXPECT_FALSE(frm->SearchFocus());
    InWindow([&](TStockPosProbe* w) { EXPECT_FALSE(w->frGrid->Grid->SearchPanel()->EditorMode()); });
}

TEST_F(StockPosTest, LaterWindowsHideTheirActionsUntilSetAndAllGoodsHandsAPartyOver)
{
    EXPECT_FALSE(frm->actNetStock->isVisible());
    EXPECT_FALSE(frm->actDeficit->isVisible());
    EXPECT_FALSE(frm->actCliPriceList->isVisible());
    int netStockCalls = 0;
    QString netSearch;
    // The hooks are set after the window was created, and the actions are still expected to
    // appear: their visibility follows the hooks at the time of showing.
    NetStockProc = [&](QWidget*, const QString& text) {
        ++netStockCalls;
        netSearch = text;
    };
    int deficitDep = 0;
    // The hook's contract: it receives the department, puts the picked party in iid and returns
    // true, and the window then hands that party over as its own choice.
    DeficitProc = [&](QWidget*, int dep, const QString&, qint64& iid) {
        deficitDep = dep;
        iid = kVata;
        return true;
    };
    frm->onShow = [&](TStockPosProbe* w) {
        EXPECT_TRUE(w->actNetStock->isVisible());
        EXPECT_TRUE(w->actDeficit->isVisible());
        EXPECT_TRUE(w->actDeficit->isEnabled()) << "user 22 has full right on task 421";
        w->frGrid->SetSearchFilter(QStringLiteral("пан"));
        // Net stock goes first because it leaves the window open; the deficit action ends the
        // choice and closes it.
        w->actNetStock->trigger();
        w->actDeficit->trigger();
    };
    ASSERT_TRUE(frm->ChoiceOne(nullptr));
    EXPECT_EQ(netStockCalls, 1);
    EXPECT_EQ(netSearch, QStringLiteral("пан"));
    EXPECT_EQ(deficitDep, 11);
    EXPECT_EQ(SourceIID(), kVata);
}

TEST_F(StockPosTest, EachModeOfTheListPrepares)
{
    // Plain, department list, synonyms, in-store code and maker barcode: each statement runs.
    InWindow([&](TStockPosProbe* w) {
        EXPECT_TRUE(w->qrMain->FinalSQL().contains(QStringLiteral("st.DEP_ID in (11)")));
        w->actUseDepList->trigger();
        EXPECT_TRUE(w->qrMain->FinalSQL().contains(QStringLiteral("st.DEP_ID in (11,12)")))
            << w->qrMain->FinalSQL().toStdString();
        // Switches the mode off again, as it is kept with the window's parameters and would carry
        // over to the lookups below.
        w->actUseDepList->trigger();
    });
    ASSERT_TRUE(frm->FindBarCode(QStringLiteral("200000004199")));
    // The in-store code is numeric and stands in the statement itself, compared with both IID and
    // ALT_IID; the maker barcode below is passed as the parameter vbar.
    EXPECT_TRUE(frm->qrMain->FinalSQL().contains(QStringLiteral("and 200000004199 in (i.iid, i.alt_iid)")));
    ASSERT_TRUE(frm->FindBarCode(QStringLiteral("4000000000022")));
    EXPECT_TRUE(frm->qrMain->FinalSQL().contains(QStringLiteral("md.VBARCODE=:vbar")));
    EXPECT_FALSE(frm->qrMain->FinalSQL().contains(QStringLiteral("4000000000022"))) << "the barcode is bound";
}

TEST_F(StockPosTest, RefreshItemRereadsTheChosenRowAndThePriceIsBold)
{
    frm->onShow = [&](TStockPosProbe* w) {
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kAspirin)));
        w->actChoice->trigger();
    };
    ASSERT_TRUE(frm->ChoiceOne(nullptr));
    // The sale took three parts; the caller reads the row again.
    db->execute(QStringLiteral("update STOCK set QTTY = 4 where DEP_ID = 11 and IID = ?"), {kAspirin});
    // Works after the window has closed: the chosen row stays current, its quantity becomes 4, and
    // the other three rows of the list are kept.
    frm->RefreshItem();
    EXPECT_EQ(SourceIID(), kAspirin);
    EXPECT_EQ(frm->qrMain->FBN(u"SQTTY")->AsInteger(), 4);
    EXPECT_EQ(frm->qrMain->RecordCount(), 4);
    TDBGridEh* grid = frm->Grid();
    // An ASSERT, because calling an empty handler below would throw instead of reporting a plain
    // failure.
    ASSERT_TRUE(grid->OnGetCellFont);
    // The second field is the control: a handler that made every column bold would fail on
    // MED_NAME.
    for (const char* field : {"RPRICE", "MED_NAME"}) {
        TGridColumn column(&grid->Columns(), QString::fromLatin1(field));
        QFont font;
        grid->OnGetCellFont(column, 0, font);
        EXPECT_EQ(font.bold(), QByteArray(field) == "RPRICE") << field;
    }
    // Whole packs and the parts of a pack: 30 parts of 12.
    ASSERT_TRUE(frm->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol1)));
    // 30 parts at 12 to the pack are 2 whole packs and 6 parts over, hence "2,6/12".
    EXPECT_EQ(frm->qrMain->FBN(u"SQTTY")->DisplayText(), QStringLiteral("2,6/12"));
}

TEST_F(StockPosTest, PanelsJoinOnlyWhenTheProgramKnowsThemAndTakeTheDepartment)
{
    // A precondition: the panel class must be unknown at this point, or the count of 0 on the next
    // line would mean nothing.
    ASSERT_FALSE(FindDockFormClass(QStringLiteral("TdfUpSell")));
    EXPECT_EQ(frm->DockingHolder->Forms.Count(), 0);
    // The factories return null, since being registered is enough for a panel to join the holder;
    // the test needs no real panel.
    RegisterDockFormClass(QStringLiteral("TdfUpSell"), [](TDockingHolder*) -> TdfBase* { return nullptr; });
    RegisterDockFormClass(QStringLiteral("TdfDisPrices"), [](TDockingHolder*) -> TdfBase* { return nullptr; });
    // The window made in SetUp was created before the registration and keeps its empty holder, so
    // a new one is needed to pick the panels up.
    frm = std::make_unique<TStockPosProbe>();
    frm->EnsureCreated();
    frm->SetDepID(12);
    // An ASSERT, because the next lines index the two entries directly.
    ASSERT_EQ(frm->DockingHolder->Forms.Count(), 2);
    EXPECT_EQ(frm->DockingHolder->Forms[0]->FormCaption, QStringLiteral("Замены"));
    EXPECT_EQ(frm->DockingHolder->Forms[1]->FormCaption, QStringLiteral("Скидки по картам"));
    EXPECT_FALSE(frm->DockingHolder->RightDock());
    InWindow([&](TStockPosProbe* w) {
        // The holder supplies the panels with their parameters: the department comes from the
        // window, and the goods from the current row, here the only row of department 12.
        EXPECT_EQ(w->DockingHolder->GetParamValue(nullptr, QStringLiteral("DEP_ID")).toInt(), 12);
        EXPECT_EQ(w->DockingHolder->GetParamValue(nullptr, QStringLiteral("MED_ID")).toInt(), 4103);
        // Their menu items sit under "Информация".
        QStringList captions;
        for (QAction* a : w->miInfo->actions())
            captions << a->text();
        EXPECT_TRUE(captions.contains(QStringLiteral("Замены"))) << captions.join(u',').toStdString();
        EXPECT_TRUE(captions.contains(QStringLiteral("Описание товара")));
        EXPECT_TRUE(w->actScanner->isEnabled());
    });
    EXPECT_FALSE(frm->actScanner->isEnabled()) << "the scanner is the window's only while it shows";
}

TEST_F(StockPosTest, ActiveFieldReadsTheFocusedGridOnly)
{
    InWindow([&](TStockPosProbe* w) {
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol2)));
        // Leaves the search line, which would otherwise keep the keyboard focus away from the
        // grid.
        w->frGrid->CancelSearchMode();
        QApplication::setActiveWindow(w);
        w->Grid()->View()->setFocus(Qt::OtherFocusReason);
        // Activation and focus changes arrive as events, so they are processed before the focus is
        // examined.
        QApplication::processEvents();
        // The skip returns from this body only; InWindow then closes the window as usual.
        if (!w->Grid()->isAncestorOf(QApplication::focusWidget()))
            GTEST_SKIP() << "no keyboard focus on this platform";
        TField* f = nullptr;
        EXPECT_TRUE(ActiveField(QStringLiteral("MED_NAME"), f));
        EXPECT_EQ(ActiveFieldText(QStringLiteral("MED_NAME")), QStringLiteral("Панадол таб. 500мг №12"));
        EXPECT_EQ(ActiveFieldValue(QStringLiteral("IID"), 0).toLongLong(), kPanadol2);
        // A Null value, a missing field: none.
        EXPECT_FALSE(ActiveField(QStringLiteral("LPRICE"), f));
        // The second argument is the value returned when there is no such field, so 7 comes back
        // unchanged.
        EXPECT_EQ(ActiveFieldValue(QStringLiteral("NO_SUCH"), 7).toInt(), 7);
        EXPECT_TRUE(ActiveFieldText(QStringLiteral("NO_SUCH")).isEmpty());
        // A label takes no focus by default; the policy is changed so that the focus can move to a
        // widget that is not a grid while the window stays open.
        w->lbDep->setFocusPolicy(Qt::StrongFocus);
        w->lbDep->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        EXPECT_FALSE(ActiveField(QStringLiteral("MED_NAME"), f)) << "the focus is on no grid";
    });
}

} // namespace
} // namespace kel::pos::test
