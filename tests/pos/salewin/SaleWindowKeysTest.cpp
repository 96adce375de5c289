// The sale window from the cashier's keyboard: the numeric keypad's quantity keys wherever the
// focus is in the window, Up and Down on the bill, the window's own keys against its grids' keys
// (no key of the window is ambiguous) and against its edits' and boxes' keys, and the room the
// bill grid and the status bar give their texts; all through key events sent as a keyboard
// sends them.
#include "SaleWindowScanFixture.h"

#include "TextFits.h"
#include "goods/RecipeChoice.h"
#include "goods/StockPos.h"
#include "salewin/ChiefLogon.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PutGetCache.h"
#include "foundation/AppGlobals.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/grid/GridViewParts.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include <map>

namespace kel::pos::test {
namespace {

const QString kCode10Parts = QStringLiteral("2000000032214");   // 10 parts a pack, 25 parts in stock
const QString kCode3Parts = QStringLiteral("2000000032221");    // 10 parts a pack, 3 parts in stock
const QString kCodePlaster = QStringLiteral("2000000032054");   // single packs, 40 in stock

class SaleWindowKeysTest : public SaleWindowScanFixture {
protected:
    void activate()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    }
    QWidget* focus() const { return QApplication::focusWidget(); }
    // The senior cashier confirms the next shift closing.
    static void confirmChief()
    {
        OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
            d->edUser->setText(QStringLiteral("CHIEF1"));
            d->edPass->setText(QStringLiteral("Zvezda-7"));
            d->btnOk->click();
        });
    }
    // The key as a keyboard sends it to the control that has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        ASSERT_NE(focus(), nullptr);
        QTest::keyClick(focus(), key, mods);
        ASSERT_TRUE(kel::test::DeliverPostedEvents());   // what the key queued is done before the checks
    }
};

// * / + - of the numeric keypad change the current line from the bill grid and from the
// quantity edits alike (where an edit would take them as text).
TEST_F(SaleWindowKeysTest, KeypadKeysChangeTheCurrentLineWhereverTheFocusIs)
{
    activate();
    ASSERT_EQ(scan(kCode10Parts), QString());
    ASSERT_EQ(lines(), QStringList{"200000003221 1/0"});

    // From the bill grid.
    window->frGrid->Grid->setFocus();
    press(Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(lines(), QStringList{"200000003221 2/0"}) << shown.join(u'|').toStdString();
    press(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(lines(), QStringList{"200000003221 1/0"});

    // From the whole-packs edit: the key is the action's, not a character of the quantity.
    window->edIQTTY->setFocus();
    ASSERT_EQ(focus(), static_cast<QWidget*>(window->edIQTTY));
    press(Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(lines(), QStringList{"200000003221 2/0"}) << shown.join(u'|').toStdString();
    EXPECT_FALSE(window->edIQTTY->text().contains(u'+'));
    press(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(lines(), QStringList{"200000003221 1/0"});

    // * goes to the whole packs with the quantity selected, / to the parts.
    window->frGrid->Grid->setFocus();
    press(Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(focus(), static_cast<QWidget*>(window->edIQTTY));
    EXPECT_EQ(window->edIQTTY->selectedText(), window->edIQTTY->text());
    press(Qt::Key_Slash, Qt::KeypadModifier);
    EXPECT_EQ(focus(), static_cast<QWidget*>(window->edRQTTY));
    QTest::keyClicks(focus(), QStringLiteral("4"));
    press(Qt::Key_Return);
    EXPECT_EQ(lines(), QStringList{"200000003221 0/4"}) << shown.join(u'|').toStdString();

    // The same characters of the main keyboard type into the edit and run nothing.
    window->edIQTTY->setFocus();
    window->edIQTTY->selectAll();
    press(Qt::Key_Plus);
    EXPECT_EQ(lines(), QStringList{"200000003221 0/4"});
}

// Up and Down move the current line while the bill grid has the focus (and from the edits, as
// before).
TEST_F(SaleWindowKeysTest, UpAndDownMoveTheCurrentLineWhileTheBillHasTheFocus)
{
    activate();
    ASSERT_EQ(scan(kCode10Parts), QString());
    ASSERT_EQ(scan(kCode3Parts), QString());
    ASSERT_EQ(window->qrItems->RecNo(), 2);
    window->frGrid->Grid->setFocus();
    ASSERT_TRUE(window->frGrid->Grid->isAncestorOf(focus()));
    press(Qt::Key_Up);
    EXPECT_EQ(window->qrItems->RecNo(), 1);
    press(Qt::Key_Down);
    EXPECT_EQ(window->qrItems->RecNo(), 2);
    // From the whole-packs edit the key goes to the bill.
    window->edIQTTY->setFocus();
    press(Qt::Key_Up);
    EXPECT_EQ(window->qrItems->RecNo(), 1);
    EXPECT_TRUE(window->frGrid->Grid->isAncestorOf(focus()));
}

// Every key of the sale window and of its grids: no key is held by two actions, and pressed
// with the focus in the bill grid each runs its window action (F7 "Очистить чек", F8 "Расчет
// скидки ", Ctrl+R "Брони" over the grid's search and refresh keys).
TEST_F(SaleWindowKeysTest, NoKeyOfTheWindowIsAmbiguousAndTheWindowsKeysWin)
{
    activate();
    std::map<QString, QStringList> holders;   // key text -> the actions holding it
    QList<QAction*> seen;
    const auto walk = [&](QWidget* w) {
        for (QAction* a : w->actions()) {
            if (seen.contains(a))
                continue;
            seen << a;
            for (const QKeySequence& k : a->shortcuts())
                holders[k.toString(QKeySequence::PortableText)]
                    << (a->objectName().isEmpty() ? a->text() : a->objectName()) + u'@' + w->objectName();
        }
    };
    walk(window.data());
    for (QWidget* w : window->findChildren<QWidget*>())
        walk(w);
    for (const QShortcut* s : window->findChildren<QShortcut*>())
        holders[s->key().toString(QKeySequence::PortableText)] << QStringLiteral("QShortcut ") + s->objectName();
    ASSERT_GT(holders.size(), 40u);
    for (const auto& [key, names] : holders)
        EXPECT_EQ(names.size(), 1) << key.toStdString() << ": " << names.join(u", ").toStdString();

    // Pressed in the grid, the window's own action runs (its work taken off: only the routing counts).
    struct Case {
        QAction* action;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } cases[] = {{window->actClearBill, Qt::Key_F7, Qt::NoModifier},
                 {window->actExtDiscountCalc, Qt::Key_F8, Qt::NoModifier},
                 {window->actReserveChoice, Qt::Key_R, Qt::ControlModifier},
                 {window->actRegBill, Qt::Key_F9, Qt::NoModifier}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        QObject::disconnect(c.action, &QAction::triggered, nullptr, nullptr);
        QSignalSpy spy(c.action, &QAction::triggered);
        window->frGrid->Grid->setFocus();
        c.action->setEnabled(true);
        QTest::keyClick(focus(), c.key, c.mods);
        EXPECT_EQ(spy.count(), 1);
    }
}

// Every key of the window's actions runs its action with the focus in any control of the window
// that takes the focus: the bill grid, the card list, the quantity edits, the payment, department
// and agent boxes; on an empty bill and on one with a line (the controls open for input differ).
// The edits and boxes would take Ctrl+End, Ctrl+Home, Ctrl+Delete or a keypad sign as their own.
TEST_F(SaleWindowKeysTest, TheWindowsKeysRunWhereverTheFocusIs)
{
    activate();
    // The routing is what counts here: each action's work is taken off and every action may run
    // (the shift actions' rules, shared with the X report, included).
    QList<QAction*> catalogue;
    for (QAction* a : window->actions()) {
        window->SetActionUpdate(a, [](QAction* action) { action->setEnabled(true); });
        if (!a->shortcuts().isEmpty()) {
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            a->setVisible(true);
            catalogue << a;
        }
    }
    ASSERT_GE(catalogue.size(), 40);
    window->UpdateActions();
    const auto walk = [&](std::initializer_list<QWidget*> expected) {
        window->UpdateCtrls();
        QList<QWidget*> controls;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus && w->window() == window.data())
                controls << w;
        for (QWidget* w : expected)
            ASSERT_TRUE(controls.contains(w)) << w->objectName().toStdString();
        for (QWidget* control : controls) {
            for (QAction* a : catalogue) {
                for (const QKeySequence& key : a->shortcuts()) {
                    SCOPED_TRACE(QStringLiteral("%1 (%2) %3 %4")
                                     .arg(control->objectName(), QString::fromLatin1(control->metaObject()->className()),
                                          a->objectName(), key.toString())
                                     .toStdString());
                    control->setFocus();
                    ASSERT_EQ(focus(), control);
                    QSignalSpy spy(a, &QAction::triggered);
                    // As a keyboard sends it: to the window, which hands it to the focused control.
                    QTest::keyClick(window->windowHandle(), key[0].key(), key[0].keyboardModifiers());
                    EXPECT_EQ(spy.count(), 1);
                }
            }
        }
    };
    walk({window->frGrid->Grid->View(), window->lcDep, window->lcAgent});
    ASSERT_EQ(scan(kCode10Parts), QString());
    walk({window->frGrid->Grid->View(), window->edIQTTY, window->edRQTTY, window->lcAgent, window->lcPaymentName});
}

// The cashier's road: F4 opens the department list, Esc leaves it with the focus in the box;
// Ctrl+End closes the cashier shift from there and Ctrl+Alt+End the register shift, each after
// its question.
TEST_F(SaleWindowKeysTest, TheShiftKeysWorkAfterTheDepartmentListIsLeftWithEsc)
{
    activate();
    window->frGrid->Grid->setFocus();
    QWindow* keyboard = window->windowHandle();
    // The actions' states as the idle window brings them up to date.
    ASSERT_TRUE(waitFor([&] { return window->actDep->isEnabled(); }));
    QTest::keyClick(keyboard, Qt::Key_F4);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(keyboard, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_EQ(focus(), static_cast<QWidget*>(window->lcDep));

    confirmChief();
    clock.advance(1000);   // the shift's records follow one another in time
    QTest::keyClick(keyboard, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !pos->USmenOpen(); })) << shown.join(u'|').toStdString();
    EXPECT_EQ(window->StatusPanel(2)->text(), QStringLiteral("Смена кассира закрыта"));
    EXPECT_TRUE(messages.contains(QStringLiteral("Закрыть смену кассира?"))) << messages.join(u'|').toStdString();

    // The senior cashier's dialog has closed: the window manager gives the window back the focus.
    activate();
    confirmChief();
    clock.advance(1000);   // the shift's records follow one another in time
    QTest::keyClick(keyboard, Qt::Key_End, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return !pos->SmenOpen(); })) << shown.join(u'|').toStdString();
    EXPECT_EQ(window->StatusPanel(3)->text(), QStringLiteral("Кассовая смена закрыта"));
    EXPECT_TRUE(messages.contains(QStringLiteral("Закрыть кассовую смену?"))) << messages.join(u'|').toStdString();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
}

// The edits keep the keys no action of the window holds: Home, Shift+End, digits and Enter set
// the quantity (while Ctrl+Home and Ctrl+End are the window's).
TEST_F(SaleWindowKeysTest, TheQuantityEditKeepsItsOwnKeys)
{
    activate();
    ASSERT_EQ(scan(kCode3Parts), QString());
    ASSERT_EQ(scan(kCode10Parts), QString());
    window->UpdateCtrls();
    window->edIQTTY->setFocus();
    QWindow* keyboard = window->windowHandle();
    QTest::keyClick(keyboard, Qt::Key_Home);
    QTest::keyClick(keyboard, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(keyboard, Qt::Key_2);
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_EQ(lines(), (QStringList{"200000003222 0/3", "200000003221 2/0"})) << shown.join(u'|').toStdString();
}

// The bill grid gives the goods name the room the other columns leave, the numbers and titles
// their whole text; the card list's titles and the status bar's fields are not cut.
TEST_F(SaleWindowKeysTest, TextsFitTheirColumnsAndFields)
{
    window->resize(830, 640);
    activate();
    ASSERT_EQ(scan(kCode10Parts), QString());
    ASSERT_EQ(scan(kCode3Parts), QString());
    QCoreApplication::processEvents();
    TDBGridEh* grid = window->frGrid->Grid;
    QTableView* view = grid->View();
    QHeaderView* header = view->horizontalHeader();
    const QFontMetrics fm(view->font());
    int used = 0;
    TGridColumn* name = nullptr;
    for (int id = 0; id < grid->Columns().Count(); ++id) {
        TGridColumn* c = grid->Columns().Items(id);
        if (!c->Visible() || header->isSectionHidden(id))
            continue;
        used += header->sectionSize(id);
        const QString field = c->FieldName();
        SCOPED_TRACE(field.toStdString());
        const int width = header->sectionSize(id);
        for (const QString& line : c->TitleLines().split(u'\n'))
            EXPECT_LE(kel::test::headerTitleNeed(header, line), width) << line.toStdString();
        if (field == QStringLiteral("MED_NAME")) {
            name = c;
            continue;
        }
        for (int row = 0; row < window->qrItems->RecordCount(); ++row)
            EXPECT_LE(fm.horizontalAdvance(c->CellText(row)) + 2 * TGridFooter::TextMargin, width)
                << c->CellText(row).toStdString();
        if (!c->FooterValue().isEmpty()) {
            EXPECT_LE(grid->Footer()->fontMetrics().horizontalAdvance(c->FooterValue()) + 2 * TGridFooter::TextMargin, width)
                << c->FooterValue().toStdString();
        }
    }
    ASSERT_NE(name, nullptr);
    // The whole width of the rows is used, and the names fit it.
    EXPECT_GE(used, view->viewport()->width() - 2) << used << " of " << view->viewport()->width();
    for (int row = 0; row < window->qrItems->RecordCount(); ++row)
        EXPECT_LE(fm.horizontalAdvance(name->CellText(row)) + 2 * TGridFooter::TextMargin, header->sectionSize(name->ID()))
            << name->CellText(row).toStdString();

    // The card list's titles.
    QHeaderView* cards = window->grCards->View()->horizontalHeader();
    for (int id = 0; id < window->grCards->Columns().Count(); ++id) {
        TGridColumn* c = window->grCards->Columns().Items(id);
        if (c->Visible()) {
            EXPECT_LE(kel::test::headerTitleNeed(cards, c->TitleLines()), cards->sectionSize(id)) << c->TitleLines().toStdString();
        }
    }

    // The status bar's fields.
    for (QLabel* panel : window->statusBar()->findChildren<QLabel*>()) {
        if (panel->text().isEmpty() || !panel->isVisible())
            continue;
        EXPECT_TRUE(kel::test::labelFits(panel)) << kel::test::fitReport(panel).toStdString();
    }
}

// At the program's own font height (14 pixels, the windows scaled from their design's 13), on a
// 1280x1024 screen (the test program's platform setting): the
// status bar's fields keep their whole texts at the window's default size while a bill state
// shows, and the dialogs of two fields ("Старший кассир", "Внесение наличных", opened by Ctrl+F1)
// are as large as their content, with their labels whole.
TEST_F(SaleWindowKeysTest, TextsFitAtTheProgramsFontHeight)
{
    struct FontHeight {
        int was = glFontHeight;
        FontHeight() { glFontHeight = 14; }
        ~FontHeight() { glFontHeight = was; }
    } programsFont;
    userName = QStringLiteral("Администратор");
    restart();
    activate();

    // The dialogs, on an empty bill.
    struct Seen {
        bool shown = false;
        QSize size;
        QSize content;
        QStringList cut;
    };
    const auto look = [](QWidget* d, Seen& seen) {
        seen.shown = true;
        seen.size = d->size();
        seen.content = d->sizeHint().expandedTo(d->minimumSizeHint());
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty() && !kel::test::labelFits(l))
                seen.cut << kel::test::fitReport(l);
    };
    Seen chief, cash;
    OnDialog<TfrmPutGetCache>([&](TfrmPutGetCache* d) {
        look(d, cash);
        d->btnCancel->click();
    });
    QTest::keyClick(window->windowHandle(), Qt::Key_F1, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return cash.shown; })) << shown.join(u'|').toStdString();
    // Closing the cashier shift asks the senior cashier; cancelled, the shift stays open.
    activate();
    OnDialog<TfrmChiefLogon>([&](TfrmChiefLogon* d) {
        look(d, chief);
        d->btnCancel->click();
    });
    // The silent abort of the cancelled question reaches here through the action (in the
    // program the application object's handler takes it).
    EXPECT_THROW(QTest::keyClick(window->windowHandle(), Qt::Key_End, Qt::ControlModifier), EAbort);
    ASSERT_TRUE(chief.shown) << shown.join(u'|').toStdString();
    ASSERT_TRUE(pos->USmenOpen());
    for (const auto& [name, seen] : {std::pair{"Старший кассир", &chief}, std::pair{"Внесение наличных", &cash}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(seen->shown);
        EXPECT_LE(seen->size.width(), seen->content.width() + 16) << seen->size.width() << "x" << seen->size.height();
        EXPECT_LE(seen->size.height(), seen->content.height() + 16) << seen->size.width() << "x" << seen->size.height();
        EXPECT_TRUE(seen->cut.isEmpty()) << seen->cut.join(u'|').toStdString();
    }

    // The status bar with a bill's state, in the window as the dialogs left it.
    activate();
    ASSERT_EQ(scan(kCode10Parts), QString());
    ASSERT_EQ(window->BillStateText(), QStringLiteral("Новый"));
    QCoreApplication::processEvents();
    for (QLabel* panel : window->statusBar()->findChildren<QLabel*>()) {
        if (panel->text().isEmpty() || !panel->isVisible())
            continue;
        EXPECT_TRUE(kel::test::labelFits(panel)) << kel::test::fitReport(panel).toStdString();
    }
}

// A quantity beyond the stock typed into the packs edit: the plaster scanned three times, * of
// the keypad, 50 of the 40 in stock and Enter are refused with the stock's message; the line and
// the edit show the 3 packs again, selected to be typed over, and neither the next quantity nor
// F9 meets the refused one.
TEST_F(SaleWindowKeysTest, ARefusedQuantityGivesWayToTheLastAcceptedOne)
{
    // The register shift opened a moment ago by the server's clock.
    clock.setNow(QDateTime::currentDateTime().addSecs(5));
    activate();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(scan(kCodePlaster), QString());
    ASSERT_EQ(lines(), QStringList{"200000003205 3/0"});
    TIBCQueryEx* items = window->qrItems;
    const QString sum = items->FBN(u"ASUM")->DisplayText();
    const QString packs = window->edIQTTY->text();
    window->frGrid->Grid->setFocus();
    QWindow* keyboard = window->windowHandle();
    const auto typeFifty = [&] {
        QTest::keyClick(keyboard, Qt::Key_Asterisk, Qt::KeypadModifier);
        ASSERT_EQ(focus(), static_cast<QWidget*>(window->edIQTTY));
        QTest::keyClick(keyboard, Qt::Key_5);
        QTest::keyClick(keyboard, Qt::Key_0);
        QTest::keyClick(keyboard, Qt::Key_Return);
    };
    typeFifty();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Попытка продать больше, чем имеется в запасах отдела.")});
    EXPECT_EQ(items->State(), dsBrowse);
    EXPECT_EQ(lines(), QStringList{"200000003205 3/0"});
    EXPECT_EQ(items->FBN(u"ASUM")->DisplayText(), sum);
    EXPECT_EQ(window->edIQTTY->text(), packs);
    EXPECT_EQ(focus(), static_cast<QWidget*>(window->edIQTTY));
    EXPECT_EQ(window->edIQTTY->selectedText(), window->edIQTTY->text());

    // Typed over, a quantity in stock is taken.
    QTest::keyClick(keyboard, Qt::Key_4);
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_EQ(lines(), QStringList{"200000003205 4/0"}) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();

    // Refused again, then F9 goes on to the payment (left with Esc) without meeting it.
    window->frGrid->Grid->setFocus();
    typeFifty();
    ASSERT_EQ(shown.size(), 2) << shown.join(u'|').toStdString();
    bool payment = false;
    OnDialog<TfrmPayComboDlg>([&](TfrmPayComboDlg* d) {
        payment = true;
        EXPECT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow(); })) << "the payment never became active";
        QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
        if (!kel::test::WaitFor([d] { return !d->isVisible(); })) {
            ADD_FAILURE() << "Esc left the payment open";
            d->btnCancel->click();
        }
    });
    key(Qt::Key_F9);
    EXPECT_TRUE(payment) << shown.join(u'|').toStdString();
    shown.removeAll(QString());   // the payment left with Esc stops the registration silently
    EXPECT_EQ(shown.size(), 2) << shown.join(u'|').toStdString();
    EXPECT_EQ(lines(), QStringList{"200000003205 4/0"});
}

// "Рецепты" (Ctrl+T) left with Esc leaves the bill as it found it: F3 opens "Товарные запасы
// отдела" (left with Esc) on the new bill, with goods in it, and after the prescriptions, each
// time without an error.
TEST_F(SaleWindowKeysTest, F3OpensTheStockAfterThePrescriptionsAreLeftWithEsc)
{
    execServer(QStringLiteral("update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (?, 410, 0) "
                              "matching (USER_ID, TASK_ID)"),
               {pos->UserID()});
    dmUsers->ClearRightCache();
    // The window active again once a list it opened has gone (the window manager's part).
    const auto back = [this] {
        window->activateWindow();
        ASSERT_TRUE(kel::test::WaitFor([this] { return window->isActiveWindow(); })) << "the sale window never came back";
    };
    // The list comes up active and goes with Esc (closed by hand when it does not).
    const auto leaveWithEsc = [](QWidget* d) {
        EXPECT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow(); })) << "the list never became active";
        QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
        if (!kel::test::WaitFor([d] { return !d->isVisible(); })) {
            ADD_FAILURE() << "Esc left the list open";
            d->close();
        }
    };
    back();
    QWindow* keyboard = window->windowHandle();
    int stock = 0;
    const auto f3 = [&](const char* when) {
        SCOPED_TRACE(when);
        bool opened = false;
        OnDialog<TfrmStockPos>([&](TfrmStockPos* d) {
            opened = true;
            leaveWithEsc(d);
        });
        window->UpdateActions();
        QTest::keyClick(keyboard, Qt::Key_F3);
        EXPECT_TRUE(opened) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        stock += opened ? 1 : 0;
        EndDialogWatches();
        back();
    };
    f3("the new bill");
    ASSERT_EQ(scan(kCodePlaster), QString());
    f3("a line in the bill");

    const TDataSetState state = window->qrBill->State();
    bool recipes = false;
    OnDialog<TfrmRecipeChoice>([&](TfrmRecipeChoice* d) {
        recipes = true;
        leaveWithEsc(d);
    });
    window->UpdateActions();
    ASSERT_TRUE(window->actRecipeChoice->isEnabled());
    QTest::keyClick(keyboard, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(recipes) << shown.join(u'|').toStdString();
    back();
    EXPECT_EQ(window->qrBill->State(), state);
    EXPECT_TRUE(window->qrBill->FBN(u"RECIPE_ID")->IsNull());
    f3("the prescriptions left with Esc");
    f3("once more");
    EXPECT_EQ(stock, 4);
}

} // namespace
} // namespace kel::pos::test
