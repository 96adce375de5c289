// What the cashier sees of the sale window apart from the bill's content: the action catalogue
// with its menus and keypad keys, the tool panel, the status bar, the input controls' states,
// the rule that switches every action off during registration or under a modal dialog, and the
// warning line.
#include "SaleWindowFixture.h"

#include "foundation/KelConst.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace kel::pos {

// Sets the registration flag directly, so that a test can hold the window in the middle of a
// registration without running a register. The class sits in kel::pos, not in the unnamed
// namespace below, so its full name is kel::pos::TfrmPosMainTestPeer.
class TfrmPosMainTestPeer {
public:
    static void SetInRegBill(TfrmPosMain& w, bool v) { w.FInRegBill = v; }
};

namespace test {
namespace {

// Looks through the menus of the menu bar from left to right and returns the title of the first
// that holds the action directly; submenus are not searched. An action found in no menu gives a
// null string. The cast only lets the const pointer be compared, the action itself is not changed.
QString MenuOf(const QMainWindow* w, const QAction* a)
{
    for (QAction* m : w->menuBar()->actions())
        if (m->menu() && m->menu()->actions().contains(const_cast<QAction*>(a)))
            return m->text();
    return {};
}

// The helpers go through the fixture's window at each call and keep nothing, so after makeWindow()
// they read the window that is current then.
class SaleWindowLayoutTest : public SaleWindowFixture {
protected:
    QString panel(int i) const { return window->StatusPanel(i)->text(); }
    QColor panelColor(int i) const { return window->StatusPanel(i)->palette().color(QPalette::WindowText); }
    // A panel without a colour of its own has the text colour of the status bar. Comparing with
    // that palette, not with a fixed colour, keeps the checks independent of the desktop theme.
    QColor defaultColor() const { return window->statusBar()->palette().color(QPalette::WindowText); }
    // The property is read by its name because the controls are of different classes. A widget
    // without such a property gives false, that is, it counts as open for input.
    static bool readOnly(const QWidget* w) { return w->property("readOnly").toBool(); }
};

TEST_F(SaleWindowLayoutTest, Catalogue_CaptionsShortcutsMenusAndLists)
{
    struct Row {
        QAction* action;
        const char* name;
        const char* caption;
        const char* shortcut;
        const char* menu;
    };
    TfrmPosMain* w = window;
    // The order of the rows is part of the check: a row's index is compared with the position in
    // BillActs. Rows 0 to 14 run from actRegBill to actPayment; actSaleType, index 15, is the
    // first taken as a window action. A new bill action needs its row at the same place here as in
    // BillActs, and the 15 changed both in the loop and in the size check after it.
    const Row rows[] = {
        {w->actRegBill, "actRegBill", "Пробить чек", "F9", "Чек"},
        {w->actClearBill, "actClearBill", "Очистить чек", "F7", "Чек"},
        {w->actStockChoice, "actStockChoice", "Добавить товар", "F3", "Чек"},
        {w->actDelItem, "actDelItem", "Удалить товар", "Ctrl+Del", "Чек"},
        {w->actQtty, "actQtty", "Количество", "Num+*", "Чек"},
        {w->actRQtty, "actRQtty", "Разделенное кол-во", "Num+/", "Чек"},
        {w->actQttyInc, "actQttyInc", "Количество+1", "Num++", "Чек"},
        {w->actQttyDec, "actQttyDec", "Количество-1", "Num+-", "Чек"},
        {w->actDep, "actDep", "Выбрать отдел", "F4", "Чек"},
        {w->actScanner, "actScanner", "Сканер штрих-кодов", "Ins", ""},
        {w->actBarCodeDlg, "actBarCodeDlg", "Штрих-код руками", "F1", "Чек"},
        {w->actDeleteCard, "actDeleteCard", "Удалить карту из чека", "Ctrl+D", "Чек"},
        {w->actEAddress, "actEAddress", "Электронный чек", "Ctrl+E", "Чек"},
        {w->actCompPrice, "actCompPrice", "Цена конкурента", "Ctrl+K", "Дисконт"},
        {w->actPayment, "actPayment", "Средство платежа", "F6", "Чек"},
        {w->actSaleType, "actSaleType", "Скидка из списка", "F5", "Дисконт"},
        {w->actDisCardShow, "actDisCardShow", "Показать дисконтную карту", "", "Дисконт"},
        {w->actDisCardNew, "actDisCardNew", "Новая дисконтная карта", "", "Дисконт"},
        {w->actRecipeChoice, "actRecipeChoice", "Рецепт", "Ctrl+T", "Дисконт"},
        {w->actAptekaLoyalty, "actAptekaLoyalty", "Аптека Лоялти", "Ctrl+L", "Дисконт"},
        {w->actBonusDlg, "actBonusDlg", "Бонусы", "Ctrl+B", "Дисконт"},
        {w->actInSystems, "actInSystems", "Инсистемс", "Ctrl+I", "Дисконт"},
        {w->actCloudLoyalty, "actCloudLoyalty", "MAXMA", "Ctrl+Y", "Дисконт"},
        {w->actSailPlayDlg, "actSailPlayDlg", "Мое здоровье", "Ctrl+M", "Дисконт"},
        {w->actExtDiscountCalc, "actExtDiscountCalc", "Расчет скидки ", "F8", "Дисконт"},
        {w->actAvansRep, "actAvansRep", "Авансы", "", "Сервис"},
        {w->actReserveBill, "actReserveBill", "Бронировать чек", "Ctrl+F9", "Сервис"},
        {w->actRetBill, "actRetBill", "Возврат по чеку", "Ctrl+F6", "Сервис"},
        {w->actReserveChoice, "actReserveChoice", "Брони", "Ctrl+R", "Сервис"},
        {w->actOpenDrawer, "actOpenDrawer", "Открыть денежный ящик", "Ctrl+F3", "Сервис"},
        {w->actCliOrders, "actCliOrders", "Предзаказы", "", "Сервис"},
        {w->actGiftCardSale, "actGiftCardSale", "Активация подарочных карт", "Ctrl+G", "Сервис"},
        {w->actGiftCardPay, "actGiftCardPay", "Оплата подарочной картой", "Ctrl+H", "Сервис"},
        {w->actBankCloseDay, "actBankCloseDay", "Банк сверка итогов", "", "Сервис"},
        {w->actShowOFDStatus, "actShowOFDStatus", "Статус обмена с ОФД", "", "Сервис"},
        {w->actCorrectBill, "actCorrectBill", "Чек коррекции", "", "Сервис"},
        {w->actOpenUserSmen, "actOpenUserSmen", "Открыть смену кассира", "Ctrl+Home", "Смены"},
        {w->actCloseUserSmen, "actCloseUserSmen", "Закрыть смену кассира", "Ctrl+End", "Смены"},
        {w->actCloseSmen, "actCloseSmen", "Закрыть кассовую смену", "Ctrl+Alt+End", "Смены"},
        {w->actPutCache, "actPutCache", "Внести сумму", "Ctrl+F1", "Смены"},
        {w->actGetCache, "actGetCache", "Изъять сумму", "Ctrl+F2", "Смены"},
        {w->actSmenBills, "actSmenBills", "Чеки смены", "F2", "Отчеты"},
        {w->actReportX, "actReportX", "Суточный отчет без гашения", "", "Отчеты"},
        {w->actUserPlans, "actUserPlans", "Мотивационные планы", "Ctrl+P", "Информация"},
        {w->actDayMeds, "actDayMeds", "Товары дня", "F10", "Информация"},
        {w->actUserScoreAndPlan, "actUserScoreAndPlan", "Баллы сотрудника", "Ctrl+F11", "Информация"},
        {w->actToolBarOn, "actToolBarOn", "Панель кнопок", "", "Настройки"},
        {w->actLocalParams, "actLocalParams", "Локальные настройки", "", "Настройки"},
        {w->actBonusDlgAuto, "actBonusDlgAuto", "Авто показ бонусов", "", "Настройки"},
        {w->actBankDlg, "actBankDlg", "Банк настройки", "", "Настройки"},
        {w->actShowKKTParams, "actShowKKTParams", "Настройки ККТ", "", "Настройки"},
        {w->actAbout, "actAbout", "О программе", "", "Помощь"},
        {w->actAmmyAdmin, "actAmmyAdmin", "AmmyAdmin", "", "Помощь"},
        {w->actTeamViewerQS, "actTeamViewerQS", "TeamViewerQS", "", "Помощь"},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A missing action ends the test here, as the lines below dereference it.
        ASSERT_NE(r.action, nullptr);
        EXPECT_EQ(r.action->objectName(), QString::fromLatin1(r.name));
        EXPECT_EQ(r.action->text(), QString::fromUtf8(r.caption));
        // The portable form does not depend on the platform or its language. "Num+" in it is the
        // keypad modifier, so "Num++" reads as the plus key of the numeric pad.
        EXPECT_EQ(r.action->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(r.shortcut));
        EXPECT_EQ(MenuOf(w, r.action), QString::fromUtf8(r.menu));
        // A shortcut works through the widget its action was added to. With the action in the
        // window's own list, the key does not depend on a menu or a tool button holding the
        // action.
        EXPECT_TRUE(w->actions().contains(r.action));
        // The first fifteen are the bill actions, in this order; the others the window's.
        if (i < 15)
            EXPECT_EQ(w->BillActs.value(i), r.action);
        else
            EXPECT_TRUE(w->FormActs.contains(r.action) && !w->BillActs.contains(r.action));
        ++i;
    }
    // The loop proves what stands at the first fifteen positions, but would not notice a sixteenth
    // bill action; the size does.
    EXPECT_EQ(w->BillActs.size(), 15);
    QStringList menus;
    for (QAction* m : w->menuBar()->actions())
        menus << m->text();
    EXPECT_EQ(menus, (QStringList{"Чек", "Дисконт", "Сервис", "Смены", "Отчеты", "Информация", "Настройки", "Помощь"}));
    // The settings menu also holds the grid's column and highlighting commands and the profile.
    const QList<QAction*> settings = w->mnSettings->actions();
    EXPECT_TRUE(settings.contains(w->actSaveFormProfile));
    // Five rows of the catalogue belong to this menu and one more is the profile command, which
    // leaves at least four for the grid. It is a lower bound, since separators are counted among a
    // menu's actions too.
    EXPECT_GE(settings.size(), 5 + 1 + 4);
    EXPECT_TRUE(w->actToolBarOn->isCheckable() && w->actBonusDlgAuto->isCheckable());
}

// The quantity keys are those of the numeric keypad; the same characters typed elsewhere on the
// keyboard do not run them.
TEST_F(SaleWindowLayoutTest, KeypadShortcuts_OnlyTheNumericPadRunsThem)
{
    struct Case {
        QAction* action;
        Qt::Key key;
    } cases[] = {{window->actQtty, Qt::Key_Asterisk},
                 {window->actRQtty, Qt::Key_Slash},
                 {window->actQttyInc, Qt::Key_Plus},
                 {window->actQttyDec, Qt::Key_Minus}};
    // Qt matches these shortcuts only in the active window; without this the keypad presses could
    // go unanswered.
    window->activateWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        // Checks the shortcut itself first, so that a lost keypad modifier is reported as such and
        // not as a wrong count of signals below.
        ASSERT_TRUE(c.action->shortcut()[0].keyboardModifiers().testFlag(Qt::KeypadModifier));
        // Only the routing is looked at here: the action's own work is taken off.
        QObject::disconnect(c.action, &QAction::triggered, nullptr, nullptr);
        // The spy has to be made after the disconnect above: that call removes every receiver of
        // the signal and would take the spy off as well.
        QSignalSpy spy(c.action, &QAction::triggered);
        // A disabled action ignores its shortcut, and the window's own update may have switched
        // this one off. Enabled here, it can stay silent only because of the key; it is enabled
        // again before the second press for the same reason.
        c.action->setEnabled(true);
        QTest::keyClick(static_cast<QWidget*>(window.data()), c.key, Qt::NoModifier);
        EXPECT_EQ(spy.count(), 0);
        c.action->setEnabled(true);
        QTest::keyClick(static_cast<QWidget*>(window.data()), c.key, Qt::KeypadModifier);
        // The spy is not cleared between the two presses, so one signal in all means that the
        // keypad press gave it and the plain one gave none.
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(SaleWindowLayoutTest, ToolPanel_ButtonsInOrderCaptionedWithTheirKeys_HiddenUnlessStored)
{
    QToolBar* bar = window->findChild<QToolBar*>(QStringLiteral("tbTools"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    QStringList captions;
    // Separators have no tool button to take a text from, so they are noted as a bar; this way the
    // list checks the grouping of the buttons together with their order and captions.
    for (QAction* a : bar->actions())
        captions << (a->isSeparator() ? QStringLiteral("|") : qobject_cast<QToolButton*>(bar->widgetForAction(a))->text());
    EXPECT_EQ(captions, (QStringList{"Добавить товар F3", "Удалить товар Ctrl+Del", "Штрих-код руками F1", "Брони Ctrl+R",
                                     "|", "Пробить чек F9", "Очистить чек F7", "Бронировать чек Ctrl+F9",
                                     "Чеки смены F2"}));
    // A change of the action's state (the idle update) keeps the key in the caption.
    window->actRegBill->setEnabled(!window->actRegBill->isEnabled());
    // The second switch brings the action back to its first state. Both calls are real changes,
    // whatever that state was, so the action reports each of them and its button takes the text
    // anew; setting the same value again would report nothing.
    window->actRegBill->setEnabled(!window->actRegBill->isEnabled());
    EXPECT_EQ(qobject_cast<QToolButton*>(bar->widgetForAction(window->actRegBill))->text(), QStringLiteral("Пробить чек F9"));
    // The setting is written before makeWindow() because it is the newly made window that has to
    // come up with the panel; the first one was made without it.
    window->Storage()->WriteInt(QStringLiteral("ToolBarOn"), 1);
    makeWindow();
    EXPECT_TRUE(window->findChild<QToolBar*>(QStringLiteral("tbTools"))->isVisible());
    // The stored 1 must not stay behind, or a window made later from the same storage would show
    // the panel.
    window->Storage()->WriteInt(QStringLiteral("ToolBarOn"), 0, 0);
}

TEST_F(SaleWindowLayoutTest, StatusBar_TextsAndColours_Table)
{
    glUserName = QStringLiteral("Иванова Анна");
    window->UpdateStatusBar();
    // The expected text takes the start of the shift from pos, so the check holds at whatever time
    // the fixture opened it.
    const QString smen = QStringLiteral("Кассовая смена c ") + pos->SmenStart().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    EXPECT_EQ(panel(1), QStringLiteral("Иванова Анна"));
    EXPECT_EQ(panel(2), QStringLiteral("Смена кассира: Иванова Анна"));
    EXPECT_EQ(panel(3), smen);
    EXPECT_TRUE(panel(3).startsWith(QStringLiteral("Кассовая смена c ")));   // a Latin c
    EXPECT_EQ(panel(4), QStringLiteral("Сервер"));
    EXPECT_EQ(panel(5), BillTypeName(btSale));
    EXPECT_EQ(panel(6), QString());   // a new bill not stored
    EXPECT_EQ(panel(7), QString());

    // The bill has to be stored before the table runs: its updates find the rows by DocID(), and a
    // new bill has none in the database yet.
    addLine(kCitramon, 1);
    // An invalid colour stands for the default colour of the status bar. Each case sets both PAID
    // and STATUS, so no case depends on the one before. The last two show which of them wins: a
    // paid bill reads "Оплачен" with status 0, but "Пробит" with status 2.
    struct Case {
        const char* name;
        bool paid;
        int status;
        const char* text;
        QColor color;
    } cases[] = {
        {"stored", false, 0, "Новый", QColor()},
        {"paid", true, 0, "Оплачен", QColor(Qt::darkGreen)},
        {"registered", true, 2, "Пробит", QColor(Qt::darkMagenta)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are changed directly on the server, which the window does not notice by itself;
        // InternalRefreshBill() below makes it read them again.
        execServer(QStringLiteral("update BILLS set PAID = ? where DOC_ID = ?"), {c.paid ? 1 : 0, (long long)window->DocID()});
        execServer(QStringLiteral("update DOCS set STATUS = ? where DOC_ID = ?"), {c.status, (long long)window->DocID()});
        window->InternalRefreshBill();
        EXPECT_EQ(panel(6), QString::fromUtf8(c.text));
        EXPECT_EQ(window->BillStateText(), QString::fromUtf8(c.text));
        EXPECT_EQ(panelColor(6), c.color.isValid() ? c.color : defaultColor());
        EXPECT_EQ(window->BillStateColor(), c.color.isValid() ? c.color : defaultColor());
    }

    TPosShiftsTestPeer::SetLocalMode(*pos, true);
    window->UpdateStatusBar();
    EXPECT_EQ(panel(4), QStringLiteral("Автономный"));
    EXPECT_EQ(panelColor(4), QColor(Qt::blue));
    TPosShiftsTestPeer::SetLocalMode(*pos, false);
    window->UpdateStatusBar();
    // Leaving the local mode has to take the blue off again, not only change the text.
    EXPECT_EQ(panelColor(4), defaultColor());

    // After the clearing even the bill type is empty, unlike at the start of the test, where a new
    // sale bill showed its type before it was stored.
    window->ClearBill();
    EXPECT_EQ(panel(5), QString());
    EXPECT_EQ(panel(6), QString());
    // The name is a global and would otherwise stay set after this test.
    glUserName.clear();
}

class SaleWindowLayoutNoShiftTest : public SaleWindowLayoutTest {
protected:
    // The fixture leaves the shifts closed on this answer, so the window comes up without a bill:
    // its type and state panels are empty as well.
    bool openShifts() const override { return false; }
};

TEST_F(SaleWindowLayoutNoShiftTest, StatusBar_ClosedShifts)
{
    window->UpdateStatusBar();
    EXPECT_EQ(panel(2), QStringLiteral("Смена кассира закрыта"));
    EXPECT_EQ(panel(3), QStringLiteral("Кассовая смена закрыта"));
    EXPECT_EQ(panel(5), QString());
    EXPECT_EQ(panel(6), QString());
}

// Which input controls are open: whole packs with a line, parts only for divided goods, the
// department while the bill has no lines, the agent with an editable header, the payment kind
// on a stored bill without a prescription.
TEST_F(SaleWindowLayoutTest, UpdateCtrls_Table)
{
    // The flags say which control is open for input, so true means not read-only. The function
    // brings the bill into the state to be checked.
    struct State {
        const char* name;
        std::function<void()> make;
        bool iqtty, rqtty, dep, agent, payment;
    };
    // The states build on one another in the same bill, so their order cannot be changed. The
    // third adds a whole-pack line beside the divided one, and the parts close because they follow
    // the current line, not the whole bill. The prescription then closes only the payment kind,
    // and the payment closes what was still open.
    const State states[] = {
        {"new bill", [] {}, false, false, true, true, false},
        {"a divided line", [this] { addLine(kCitramon, 3); }, true, true, false, true, true},
        {"a whole-pack line current", [this] { addLine(kAscorbic, 1); }, true, false, false, true, true},
        {"a prescription",
         [this] {
             execServer(QStringLiteral("update BILLS set RECIPE_ID = 5000000001 where DOC_ID = ?"),
                        {(long long)window->DocID()});
             window->InternalRefreshBill();
         },
         true, false, false, true, false},
        {"paid",
         [this] {
             execServer(QStringLiteral("update BILLS set PAID = 1 where DOC_ID = ?"), {(long long)window->DocID()});
             window->InternalRefreshBill();
         },
         false, false, false, false, false},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.name);
        s.make();
        window->UpdateCtrls();
        EXPECT_EQ(!readOnly(window->edIQTTY), s.iqtty);
        EXPECT_EQ(!readOnly(window->edRQTTY), s.rqtty);
        EXPECT_EQ(!readOnly(window->lcDep), s.dep);
        EXPECT_EQ(!readOnly(window->lcAgent), s.agent);
        EXPECT_EQ(!readOnly(window->lcPaymentName), s.payment);
        // The quantity in edSQTTY and the divisor are for display only: they stay read-only in
        // every state of the table.
        EXPECT_TRUE(readOnly(window->edSQTTY));
        EXPECT_TRUE(readOnly(window->edDIVISOR));
        EXPECT_EQ(window->edSQTTY->focusPolicy(), Qt::NoFocus);
        // Being read-only and taking the focus go together: a closed quantity field is also
        // skipped by Tab and by the mouse.
        EXPECT_EQ(window->edIQTTY->focusPolicy() != Qt::NoFocus, s.iqtty);
    }
    // None of the changes of state may have shown the cashier a message on the way.
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

// While a bill registers or a modal dialog is open every action is off; afterwards each
// action's own rule applies again.
TEST_F(SaleWindowLayoutTest, AllActionsOff_DuringRegistrationAndUnderAModalDialog)
{
    // Hidden actions (a module not there) stay off anyway.
    QList<QAction*> all;
    // The visible actions are collected once, before anything is switched, and every count below
    // is taken over this same list.
    for (QAction* a : window->BillActs + window->FormActs)
        if (a->isVisible())
            all << a;
    const auto enabledCount = [&] {
        int n = 0;
        for (QAction* a : all)
            n += a->isEnabled();
        return n;
    };
    // Each action's own rule is replaced by one that always enables it. From here on an action can
    // be off only through the window's general rule, and the number expected with that rule not in
    // force is simply the size of the list.
    for (QAction* a : window->BillActs + window->FormActs)
        window->SetActionUpdate(a, [](QAction* x) { x->setEnabled(true); });
    const int ruled = int(all.size());
    window->UpdateActions();
    EXPECT_EQ(enabledCount(), ruled);
    // The count above only says that something is off; this loop names the action.
    for (QAction* a : all)
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString() << " " << a->text().toStdString();

    // The flag alone changes nothing on the screen: the actions follow at the next
    // UpdateActions(), which is why each change here is followed by a call.
    TfrmPosMainTestPeer::SetInRegBill(*window, true);
    window->UpdateActions();
    EXPECT_EQ(enabledCount(), 0);
    TfrmPosMainTestPeer::SetInRegBill(*window, false);
    window->UpdateActions();
    EXPECT_EQ(enabledCount(), ruled);

    // A value no count can give: if the timer below never ran, the check for 0 fails instead of
    // passing by chance.
    int underDialog = -1;
    // The timer has to be set before exec(), which does not return until the dialog is closed. The
    // function runs inside the dialog's own event loop, where the dialog is the active modal
    // widget, and closes it at the end; without that the test would hang. The locals it refers to
    // are still alive, as exec() is left only after it.
    QTimer::singleShot(50, [&] {
        window->UpdateActions();
        underDialog = enabledCount();
        QApplication::activeModalWidget()->close();
    });
    QDialog dlg(window);
    dlg.setModal(true);
    dlg.exec();
    EXPECT_EQ(underDialog, 0);
    window->UpdateActions();
    EXPECT_EQ(enabledCount(), ruled);
    // The idle timer does the same by itself.
    TfrmPosMainTestPeer::SetInRegBill(*window, true);
    // UpdateActions() is not called in this part: up to two seconds are given for the window to
    // notice the flag by itself, first when it is set and then when it is taken back.
    EXPECT_TRUE(waitFor([&] { return enabledCount() == 0; }, 2000));
    TfrmPosMainTestPeer::SetInRegBill(*window, false);
    EXPECT_TRUE(waitFor([&] { return enabledCount() == ruled; }, 2000));
}

TEST_F(SaleWindowLayoutTest, WarningLine_ReplacesTheGoodsHintWhileShown)
{
    addLine(kCitramon, 1);
    // Brings the controls in line with the new line, so that the goods hint is there to be
    // replaced.
    window->UpdateCtrls();
    QLabel* warn = window->findChild<QLabel*>(QStringLiteral("lbWarn"));
    ASSERT_NE(warn, nullptr);
    EXPECT_FALSE(warn->isVisible());
    EXPECT_TRUE(window->lbPosInfo->isVisible());
    EXPECT_EQ(window->lbPosInfo->text(), QStringLiteral("Принимать после еды"));
    window->SetBillWarn(QStringLiteral("Чек оплачен, но не пробит"));
    EXPECT_EQ(window->BillWarn(), QStringLiteral("Чек оплачен, но не пробит"));
    EXPECT_TRUE(warn->isVisible());
    // A warning can be long: the one for a bill paid but not registered runs over several
    // sentences, and without wrapping it would not fit the line.
    EXPECT_TRUE(warn->wordWrap());
    EXPECT_FALSE(window->lbPosInfo->isVisible());
    // An empty text is the way to take the warning off; the hint of the current goods comes back
    // with it.
    window->SetBillWarn(QString());
    EXPECT_FALSE(warn->isVisible());
    EXPECT_TRUE(window->lbPosInfo->isVisible());
}

TEST_F(SaleWindowLayoutTest, Arrangement_MinimumSizeGridColumnsAndHiddenHosts)
{
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    // These panels are made with the window but stay hidden by default; the score test below shows
    // plUserScore coming up once the scores are switched on.
    for (const char* host : {"plUpSell", "plCrossSell", "plDayMeds", "plUserScore"}) {
        SCOPED_TRACE(host);
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(host));
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_EQ(window->lcPaymentName->placeholderText(), QStringLiteral("Не указано"));
    EXPECT_EQ(window->lcAgent->placeholderText(), QStringLiteral("Не указано"));
    // Three totals in large letters.
    for (const char* caption : {"ИТОГО", "ОПЛАЧЕНО", "СДАЧА", "Скидка"}) {
        // The captions are looked up by their text among all labels of the window, wherever they
        // stand; a changed wording is reported as a missing label.
        bool found = false;
        for (QLabel* l : window->findChildren<QLabel*>())
            found = found || l->text() == QString::fromUtf8(caption);
        EXPECT_TRUE(found) << caption;
    }
    addLine(kCitramon, 5);
    // Five at 5,00 each make 25,00; the total is shown with two decimals and a comma.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lbASum"))->text(), QStringLiteral("25,00"));
}

// The employee score panel with the organisation's switch on: this month outside the current
// shift (not on the local database), this shift without the current bill, and the bill's own.
TEST_F(SaleWindowLayoutTest, ScorePanel_MonthShiftAndBill)
{
    // Writes a sale already registered (status 2) straight to the server, past the window. Points
    // come from two places, the bill's own row in BILL_SCORE and the SCORE of its line, and the
    // shift number decides whether the bill falls into the current shift or only into the month.
    const auto closedBill = [this](qint64 doc, int smen, int billScore, int lineScore) {
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS) "
                                  "values (?, 40, 40, current_date, current_timestamp, 21, 11, 2)"),
                   {(long long)doc});
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE) values (?, ?, 1, 1, 1)"),
                   {(long long)doc, smen});
        execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, SCORE) "
                                  "values (?, 1, 200000003202, 1, 1, 10, 10, 10, ?)"),
                   {(long long)doc, lineScore});
        execServer(QStringLiteral("insert into BILL_SCORE (DOC_ID, NUM, SCORE) values (?, 1, ?)"), {(long long)doc, billScore});
    };
    closedBill(8300000001LL, 501, 7, 2);            // another shift: 7 and the line's 2 (stored -2 as sold)
    closedBill(8300000002LL, pos->SmenID(), 4, 0);  // this shift
    // The result is not kept here: the next line relies on the constructor having set glParams.
    // The object belongs to owner.
    new TglParams(owner.get());
    ASSERT_TRUE(glParams && glParams->ScoreOn());
    // The window is made anew only now, with both closed bills stored and the parameters in place;
    // the fixture's first window was made before the scores were switched on.
    makeWindow();
    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("plUserScore"));
    EXPECT_TRUE(panel->isVisible());
    const auto value = [this](const char* name) { return window->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    // 7 for the bill and 2 for its line make 9. The 4 points of the current shift are not added to
    // the month, they stand in the shift's own label.
    EXPECT_EQ(value("lbScoreMonth"), QStringLiteral("9"));
    EXPECT_EQ(value("lbScoreSmen"), QStringLiteral("4"));
    // Two packs at 2 points make the 4 expected for the current bill.
    addLine(kAscorbic, 2);   // 2 points a pack
    window->UpdateScore(ulBill);
    EXPECT_EQ(value("lbScoreBill"), QStringLiteral("4"));
    // Working on the local database the month is not read; the shift still is.
    TPosShiftsTestPeer::SetLocalMode(*pos, true);
    // Everything is read again, so the month has to lose the 9 it showed before. The shift stays
    // at 4: with the open bill's own 4 points counted in, it would be 8.
    window->UpdateScore(ulAll);
    EXPECT_EQ(value("lbScoreMonth"), QString());
    EXPECT_EQ(value("lbScoreSmen"), QStringLiteral("4"));
    TPosShiftsTestPeer::SetLocalMode(*pos, false);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    // The parameters are owned by owner, so the global must not go on pointing to them after this
    // test.
    glParams = nullptr;
}

} // namespace
} // namespace test
} // namespace kel::pos
