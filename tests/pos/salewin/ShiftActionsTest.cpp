// The sale window's shift and cash actions over the sale module: captions, shortcuts, enabled
// states by the shift state, the questions asked, and the main window's hooks run at their end.
#include "PosShiftsFixture.h"

#include "DialogDriver.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/MainWindowHooks.h"
#include "salewin/ChiefLogon.h"
#include "salewin/OpenUserSmen.h"
#include "salewin/PosMainForm.h"
#include "salewin/PutGetCache.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kel::pos::test {
namespace {

class ShiftActionsTest : public PosShiftsFixture {
protected:
    void SetUp() override
    {
        PosShiftsFixture::SetUp();
        window = new TfrmPosMain();
        window->setExceptionPresenter([](const std::exception&) {});
        window->setStartWork([] {});
        window->show();
        QElapsedTimer t;
        t.start();
        while (!window->StartDone() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(window->StartDone());
        // The window makes itself the hooks' target; here a recorder stands in for its bill.
        MainWindowHooks() = TMainWindowHooks{
            [this] { hookCalls << QStringLiteral("UpdateBillState"); },
            [this] {
                hookCalls << QStringLiteral("CheckEmptyBill");
                if (billHasLines)
                    throw EUserError(QStringLiteral("Необходимо очистить текущий чек!"));
            },
            [this] { hookCalls << QStringLiteral("UpdateStatusBar"); },
            [this] { hookCalls << QStringLiteral("RefreshScorePanel"); },
        };
    }
    void TearDown() override
    {
        delete window;
        MainWindowHooks() = TMainWindowHooks();
        PosShiftsFixture::TearDown();
    }
    static void confirmChief()
    {
        OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
            d->edUser->setText(QStringLiteral("CHIEF1"));
            d->edPass->setText(QStringLiteral("Zvezda-7"));
            d->btnOk->click();
        });
    }
    QString enabled()
    {
        window->UpdateShiftActions();
        QString s;
        for (QAction* a : {window->actOpenUserSmen, window->actCloseUserSmen, window->actCloseSmen, window->actReportX,
                           window->actPutCache, window->actGetCache})
            s += a->isEnabled() ? u'1' : u'0';
        return s;
    }

    TfrmPosMain* window = nullptr;
    QStringList hookCalls;
    bool billHasLines = false;
};

TEST_F(ShiftActionsTest, CaptionsAndShortcuts)
{
    struct Case { QAction* action; const char* name; const char* caption; const char* shortcut; };
    const Case cases[] = {
        {window->actOpenUserSmen, "actOpenUserSmen", "Открыть смену кассира", "Ctrl+Home"},
        {window->actCloseUserSmen, "actCloseUserSmen", "Закрыть смену кассира", "Ctrl+End"},
        {window->actCloseSmen, "actCloseSmen", "Закрыть кассовую смену", "Ctrl+Alt+End"},
        {window->actReportX, "actReportX", "Суточный отчет без гашения", ""},
        {window->actPutCache, "actPutCache", "Внести сумму", "Ctrl+F1"},
        {window->actGetCache, "actGetCache", "Изъять сумму", "Ctrl+F2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.action->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(c.action->shortcut().toString(), QString::fromLatin1(c.shortcut)) << c.name;
        EXPECT_TRUE(window->actions().contains(c.action));
    }
}

// Order: open, close cashier shift, close register shift, X report, cash in, cash out. The
// X report is hidden for this cashier (no task 415), and a hidden action is disabled.
TEST_F(ShiftActionsTest, EnabledByTheShiftState)
{
    EXPECT_EQ(enabled(), QStringLiteral("100000"));   // no shift at all
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
    clock.advance(1000);
    window->actOpenUserSmen->trigger();
    EXPECT_EQ(hookCalls, QStringList{"UpdateBillState"});
    EXPECT_EQ(enabled(), QStringLiteral("010011"));   // a cashier shift in a shift not yet started
    pos->OpenSmenInDB(QDateTime());
    EXPECT_TRUE(pos->SmenOpen());
    EXPECT_EQ(enabled(), QStringLiteral("010011"));
    confirmChief();
    clock.advance(1000);
    window->actCloseUserSmen->trigger();
    EXPECT_EQ(enabled(), QStringLiteral("101000"));   // the register shift open, no cashier shift
    confirmChief();
    clock.advance(1000);
    window->actCloseSmen->trigger();
    EXPECT_EQ(enabled(), QStringLiteral("100000"));
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("CloseSmen")), 1);
    EXPECT_EQ(hookCalls, (QStringList{"UpdateBillState", "CheckEmptyBill", "UpdateBillState", "CheckEmptyBill",
                                      "RefreshScorePanel", "UpdateBillState"}));
    EXPECT_EQ(messages, (QStringList{"Закрыть смену кассира?", "Закрыть кассовую смену?"}));
}

TEST_F(ShiftActionsTest, XReportShownOnlyForTask415AndARegisterOfferingIt)
{
    window->UpdateShiftActions();
    EXPECT_FALSE(window->actReportX->isVisible());   // the cashier lacks task 415
    TPosShiftsTestPeer::Logon(*pos, kPos, 2, 11, 23, QStringLiteral("Сидорова Мария"));
    window->UpdateShiftActions();
    EXPECT_TRUE(window->actReportX->isVisible());
    EXPECT_FALSE(window->actReportX->isEnabled());   // no register shift open
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE) values (3001, 2901, 2, 7, ?)"),
               {clock.now().addSecs(-60)});
    pos->ReadSmen();
    window->UpdateShiftActions();
    EXPECT_TRUE(window->actReportX->isEnabled());
    window->actReportX->trigger();
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintReport")), 1);
    EXPECT_TRUE(KkmScript().Calls.contains(QStringLiteral("PrintReport 0")));
    EXPECT_EQ(hookCalls, QStringList{"CheckEmptyBill"});
    KkmScript().Reports = KkmReports193;
    KkmScript().Reports.Exclude(repX);
    CreateKKM(ScriptKkmDriver);
    window->UpdateShiftActions();
    EXPECT_FALSE(window->actReportX->isVisible());
}

// The X report checks task 415 when it runs, not only when its menu item is shown: a cashier
// without the right is refused whether the item is still shown from the last update or hidden
// and the action reached another way; the holder of the right still prints it.
TEST_F(ShiftActionsTest, XReportRefusedWhenRunByACashierWithoutTask415)
{
    TPosShiftsTestPeer::Logon(*pos, kPos, 2, 11, 23, QStringLiteral("Сидорова Мария"));
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE) values (3001, 2901, 2, 7, ?)"),
               {clock.now().addSecs(-60)});
    pos->ReadSmen();
    window->UpdateShiftActions();
    ASSERT_TRUE(window->actReportX->isVisible());
    ASSERT_TRUE(window->actReportX->isEnabled());
    // The cashier without the right takes over the register.
    TPosShiftsTestPeer::Logon(*pos, kPos, 2, 11, kCashier, QStringLiteral("Иванова Анна"));
    for (const bool updated : {false, true}) {
        SCOPED_TRACE(updated ? "item hidden" : "item still shown");
        if (updated) {
            window->UpdateShiftActions();
            EXPECT_FALSE(window->actReportX->isVisible());
        }
        try {
            window->actReportX->trigger();
            ADD_FAILURE() << "the X report ran";
        } catch (const EWarning& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Нет полномочий на операцию \"Суточный отчет без гашения\""));
        }
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintReport")), 0);
    }
    TPosShiftsTestPeer::Logon(*pos, kPos, 2, 11, 23, QStringLiteral("Сидорова Мария"));
    window->UpdateShiftActions();
    window->actReportX->trigger();
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintReport")), 1);
}

TEST_F(ShiftActionsTest, ABillWithLinesStopsTheActionsAndANoAnswerCancels)
{
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
    clock.advance(1000);
    window->actOpenUserSmen->trigger();
    hookCalls.clear();
    billHasLines = true;
    for (QAction* a : {window->actCloseUserSmen, window->actPutCache, window->actGetCache}) {
        try {
            a->trigger();
            ADD_FAILURE() << a->objectName().toStdString();
        } catch (const EUserError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Необходимо очистить текущий чек!"));
        }
    }
    EXPECT_EQ(hookCalls, (QStringList{"CheckEmptyBill", "UpdateBillState", "CheckEmptyBill", "UpdateStatusBar",
                                      "CheckEmptyBill", "UpdateStatusBar"}));
    billHasLines = false;
    answer = QMessageBox::No;
    EXPECT_THROW(window->actCloseUserSmen->trigger(), EAbort);
    EXPECT_TRUE(pos->USmenOpen());
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintUSmenClose")), 0);
}

// Cash in by a cashier without the right: a senior cashier confirms and is recorded on the bill.
TEST_F(ShiftActionsTest, CashInAskedTheAmountAndConfirmedByASeniorCashier)
{
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
    clock.advance(1000);
    window->actOpenUserSmen->trigger();
    hookCalls.clear();
    confirmChief();
    clock.advance(1000);
    OnDialog<TfrmPutGetCache>([](TfrmPutGetCache* d) {
        d->edSum->setFocus();
        QTest::keyClicks(d->edSum, QStringLiteral("250"));
        d->btnOk->click();
    });
    window->actPutCache->trigger();
    EXPECT_EQ(hookCalls, (QStringList{"CheckEmptyBill", "UpdateStatusBar"}));
    EXPECT_EQ(pos->CacheSum(), M("250"));
    EXPECT_EQ(serverInt(QStringLiteral("select b.CHIEF_ID from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                       "where d.SUBTYPE = 43 and b.CACHE_PAY = 250")),
              23);
}

} // namespace
} // namespace kel::pos::test
