/*
 * Drives a docking holder the way a user and a window would: it picks menu items, docks, floats
 * and closes panels, then closes the window and often opens another on the same settings file.
 * What one window stores at close is the input of the next, so the order of closing, freeing and
 * reopening is part of what is tested. Docked, floating, hidden and fixed-host panels each fare
 * differently at close, and separate tests follow them. Further tests cover a layout save that
 * throws, error messages, item copying and panel parameters.
 */
#include "DockingFixture.h"

#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "text/CodePage.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

namespace kel::pos::test {
namespace {

// Reads the stored class names, joined by semicolons in item order, such as "TdfSubst;TdfCross".
// The text is empty when nothing is stored. It goes through the window's storage, so the window
// may be closed but must not be freed.
QString FormSet(TfrmTestList* w) { return w->Storage()->ReadStrKey(TDockingHolder::DockingKey, QStringLiteral("FormSet")); }

// Qt lists the other members of a's tab group, without a itself, so asking from one side is
// enough.
bool Tabbed(QMainWindow* server, QDockWidget* a, QDockWidget* b) { return server->tabifiedDockWidgets(a).contains(b); }

class DockingHolderTest : public DockingFixture {};

// Four panels end up in three kinds of place: 0 and 2 as pages of one tab group, 1 beside them, 3
// floating. The first window stores that arrangement at close and the second has to rebuild it
// without any menu action.
TEST_F(DockingHolderTest, FormSetRoundTrip_PanelsComeBackDockedTabbedAndFloatingAsLeft)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    TDockServer* server = h->DockServer();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(w->centralWidget(), server);
    // The dock server takes over as the window's central widget and the old content moves inside
    // it, so the grid must still be the same object.
    EXPECT_EQ(server->centralWidget()->findChild<QWidget*>(QStringLiteral("grid")), w->grid);

    h->MenuAction(0);   // alone at the bottom
    h->MenuAction(1);   // beside the first, on its right
    h->MenuAction(2);   // two there and no tab host: a page with the first
    h->MenuAction(3);   // a tab host there: another page of it
    h->FloatForm(h->Forms[3]->Form());
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server->dockWidgetArea(Dock(h, i)), Qt::BottomDockWidgetArea) << i;
        EXPECT_FALSE(Dock(h, i)->isFloating()) << i;
    }
    EXPECT_TRUE(Tabbed(server, Dock(h, 0), Dock(h, 2)));
    EXPECT_FALSE(Tabbed(server, Dock(h, 0), Dock(h, 1)));
    EXPECT_GT(Dock(h, 1)->x(), Dock(h, 0)->x());
    EXPECT_TRUE(Dock(h, 3)->isFloating());
    // The next window's panel will not carry this name. The layout must find its panel all the
    // same, because it is stored under class names rather than object names.
    h->Forms[0]->Form()->setObjectName(QStringLiteral("dfSubst_7"));
    CloseAndFree(w);

    w = Open(FourPanels);
    h = w->Holder;
    server = h->DockServer();
    QApplication::processEvents();
    // The floating fourth panel belongs to the set just like the docked ones.
    EXPECT_EQ(FormSet(w.get()), QStringLiteral("TdfSubst;TdfCross;TdfPrices;TdfPlan"));
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(h->Forms[i]->Form(), nullptr) << i;
        EXPECT_TRUE(h->Forms[i]->Visible()) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server->dockWidgetArea(Dock(h, i)), Qt::BottomDockWidgetArea) << i;
        EXPECT_FALSE(Dock(h, i)->isFloating()) << i;
    }
    EXPECT_TRUE(Tabbed(server, Dock(h, 0), Dock(h, 2)));
    EXPECT_FALSE(Tabbed(server, Dock(h, 0), Dock(h, 1)));
    EXPECT_TRUE(Dock(h, 3)->isFloating());
    // The names the layout was stored under were put back.
    EXPECT_EQ(w->objectName(), QStringLiteral("frmTestList"));
    // Every dock client goes by this one name outside a save or restore, which is why the layout
    // needs the class names to tell them apart.
    EXPECT_EQ(Dock(h, 0)->objectName(), QStringLiteral("DockClient"));
    EXPECT_EQ(h->Forms[0]->Form()->objectName(), QString());
    CloseAndFree(w);
}

// Placement depends on how many panels the bottom holds: the first stands alone, a second becomes
// a page or a neighbour as asked, and once a tab group is there a further panel joins it whatever
// was asked.
TEST_F(DockingHolderTest, ManualDockForm_PlacesByWhatTheBottomHolds)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    TDockServer* s = h->DockServer();
    auto show = [h](int i) {
        // With false the panel is shown without being docked, so each ManualDockForm below starts
        // from a floating panel.
        h->ShowForm(h->Forms[i], false);
        return h->Forms[i]->Form();
    };
    // A shown panel not in the dock floats until docked.
    TdfBase* a = show(0);
    EXPECT_TRUE(Dock(h, 0)->isFloating());
    // The second argument asks for a place beside the existing panel. The bottom is still empty
    // here, so it makes no difference.
    h->ManualDockForm(a, true);
    EXPECT_EQ(s->BottomDocks().size(), 1);
    h->ManualDockForm(show(1), false);   // one there, not beside: a tab host of the two
    EXPECT_TRUE(Tabbed(s, Dock(h, 0), Dock(h, 1)));
    h->ManualDockForm(show(2), true);    // a tab host there: a page, even when asked beside
    EXPECT_TRUE(Tabbed(s, Dock(h, 0), Dock(h, 2)));
    // Docking a docked panel changes nothing.
    h->ManualDockForm(a, true);
    EXPECT_TRUE(Tabbed(s, Dock(h, 0), Dock(h, 1)));
    // The pop-up actions: pin only while floating, unpin only while docked.
    EXPECT_FALSE(a->actDock->isEnabled());
    EXPECT_TRUE(a->actUnDock->isEnabled());
    a->actUnDock->trigger();
    EXPECT_TRUE(Dock(h, 0)->isFloating());
    EXPECT_TRUE(a->actDock->isEnabled());
    EXPECT_FALSE(a->actUnDock->isEnabled());
    ASSERT_TRUE(a->btnPinCaption);
    // The caption button has the dock action as its default action, so it is enabled and disabled
    // together with the menu entry.
    EXPECT_EQ(a->btnPinCaption->defaultAction(), a->actDock);
    EXPECT_EQ(a->PopupMenu->actions(), (QList<QAction*>{a->miDock, a->miUnDock}));
    a->actDock->trigger();
    EXPECT_FALSE(Dock(h, 0)->isFloating());
    EXPECT_EQ(s->dockWidgetArea(Dock(h, 0)), Qt::BottomDockWidgetArea);
    CloseAndFree(w);
}

// Closing the dock client and closing the panel are different things: the first hides the panel
// and the item keeps it, the second frees it and clears the item's pointer.
TEST_F(DockingHolderTest, HiddenPanelChosenAgainIsCreatedAnew)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    QPointer<TdfBase> first = h->Forms[0]->Form();
    ASSERT_TRUE(first);
    EXPECT_TRUE(h->Forms[0]->Visible());
    Dock(h, 0)->close();   // the dock client's close button hides it
    EXPECT_FALSE(h->Forms[0]->Visible());
    EXPECT_EQ(h->Forms[0]->Form(), first.data());
    h->MenuAction(0);
    // No posted deletions are sent in this test before this point, so the old panel has to be gone
    // by the time MenuAction returns.
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(h->Forms[0]->Form(), nullptr);
    EXPECT_TRUE(h->Forms[0]->Visible());
    // A panel closed by itself is freed and the item lets go of it.
    QPointer<TdfBase> second = h->Forms[0]->Form();
    // This goes to the panel itself and not to its dock client. The deletion is deferred, so it
    // must be delivered before the pointer is looked at.
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(h->Forms[0]->Form(), nullptr);
    CloseAndFree(w);
}

TEST_F(DockingHolderTest, CaptionClose_HidesADockedPanelAndFreesAFloatingOne)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    h->MenuAction(1);
    // Looks the button up at each call, since the dock client is a different object once a panel
    // has been made anew.
    auto closeButton = [h](int i) { return Dock(h, i)->findChild<QToolButton*>(QStringLiteral("btnClose")); };
    // Docked: the grabber's close hides the panel, which stays until it is chosen again.
    QPointer<TdfBase> docked = h->Forms[0]->Form();
    ASSERT_NE(closeButton(0), nullptr);
    closeButton(0)->click();
    // Delivers any pending deletion first; otherwise a panel wrongly marked for deletion would
    // still look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(docked.isNull());
    EXPECT_FALSE(h->Forms[0]->Visible());
    // Floating: the panel's own window closes, which frees it and lets the item go...
    QPointer<TdfBase> floating = h->Forms[1]->Form();
    int closes = 0;
    // The comparison adds 1 for a close event and 0 for any other kind, so the total is the number
    // of closes.
    floating->AddFormEventListener([&closes](TfrmBase*, TFormEventKind kind) { closes += kind == feOnClose; });
    h->FloatForm(floating);
    ASSERT_TRUE(Dock(h, 1)->isFloating());
    closeButton(1)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(floating.isNull());
    EXPECT_EQ(h->Forms[1]->Form(), nullptr);
    // ...so the menu makes it anew and docks it at the bottom.
    h->MenuAction(1);
    ASSERT_NE(h->Forms[1]->Form(), nullptr);
    EXPECT_TRUE(h->IsDockedForm(h->Forms[1]->Form()));
    EXPECT_EQ(h->DockServer()->dockWidgetArea(Dock(h, 1)), Qt::BottomDockWidgetArea);
    CloseAndFree(w);
    w = Open(FourPanels);
    // The first panel was hidden when the window closed and is left out of the set; the second,
    // made anew and docked, is in it.
    EXPECT_EQ(FormSet(w.get()), QStringLiteral("TdfCross"));
    CloseAndFree(w);
}

// Restored panels get their refresh as a posted event after the window shows, so showing the
// window does not wait for the panels to load.
TEST_F(DockingHolderTest, WindowShow_RestoredPanelsAreToldToRefreshQueued)
{
    auto w = Open(FourPanels);
    w->Holder->MenuAction(0);
    w->Holder->MenuAction(2);
    CloseAndFree(w);

    // Done step by step instead of through Open, whose processEvents would deliver the refresh
    // events before they could be counted.
    w = std::make_unique<TfrmTestList>(FourPanels);
    w->EnsureCreated();
    w->show();
    TDockingHolder* h = w->Holder;
    EXPECT_TRUE(h->Shown());
    for (int i : {0, 2}) {
        auto* p = static_cast<TdfTestPanel*>(h->Forms[i]->Form());
        ASSERT_NE(p, nullptr) << i;
        const int before = p->Refreshes;
        // Delivers just this panel's refresh events and nothing else. The count rising by exactly
        // one shows that a single refresh was waiting.
        QCoreApplication::sendPostedEvents(p, TdfBase::RefreshEvent);
        EXPECT_EQ(p->Refreshes, before + 1) << i;
    }
    EXPECT_EQ(h->Forms[1]->Form(), nullptr);
    CloseAndFree(w);
}

// A holder whose only item has a fixed host has nothing for the dock server to arrange, so it
// keeps the form set and the host's size but writes no layout key.
TEST_F(DockingHolderTest, AllFixedHolder_StoresFormSetAndHostSizeButNoLayout)
{
    auto fixed = [](TfrmTestList* w, TDockingHolder* h) {
        h->Forms.Add(QStringLiteral("TdfPlan"), QStringLiteral("План"), w->pnlFix);
    };
    auto w = Open(fixed);
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    TdfBase* plan = h->Forms[0]->Form();
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->parentWidget(), w->pnlFix);
    EXPECT_TRUE(w->pnlFix->isVisibleTo(w.get()));
    // The host was collapsed: it takes the panel's own width.
    EXPECT_EQ(HostSize(w->pnlFix), 230);
    // The splitter is made when the panel is shown and is named after its host, with "Splitter"
    // added.
    auto* splitter = w->findChild<THostSplitter*>(QStringLiteral("pnlFixSplitter"));
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->Align(), alRight);
    EXPECT_TRUE(h->DockClientOf(plan) == nullptr);
    // Dragging the splitter left widens a right-hand host; it never snaps below the least size.
    auto mouse = [splitter](QEvent::Type type, int x) {
        const QPointF at(x, 5);
        QMouseEvent e(type, at, splitter->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(splitter, &e);
    };
    // The press at 0 starts the drag. A move to -50 adds 50 to the width of 230, giving 280; a
    // move to 500 would shrink the host past zero, so it stops at MinSize.
    mouse(QEvent::MouseButtonPress, 0);
    mouse(QEvent::MouseMove, -50);
    EXPECT_EQ(HostSize(w->pnlFix), 280);
    mouse(QEvent::MouseMove, 500);
    EXPECT_EQ(HostSize(w->pnlFix), THostSplitter::MinSize);
    mouse(QEvent::MouseButtonRelease, 500);
    // After the release a move no longer belongs to a drag and must leave the size alone.
    mouse(QEvent::MouseMove, 0);
    EXPECT_EQ(HostSize(w->pnlFix), THostSplitter::MinSize);
    // A size unlike both the panel's 230 and the splitter's minimum, so that finding 260 later can
    // come from the stored value alone.
    SetHostSize(w->pnlFix, 260);
    CloseAndFree(w);

    w = Open(fixed);
    TFrmStorage* st = w->Storage();
    EXPECT_EQ(FormSet(w.get()), QStringLiteral("TdfPlan"));
    EXPECT_EQ(st->ReadIntKey(TDockingHolder::DockingKey, QStringLiteral("pnlFix.Width"), -1), 260);
    EXPECT_FALSE(st->SubKeyExists(TDockingHolder::LayoutKey));
    ASSERT_NE(w->Holder->Forms[0]->Form(), nullptr);
    EXPECT_EQ(HostSize(w->pnlFix), 260);
    CloseAndFree(w);
}

// A host's size passes through three states here: stored when its panel is closed, read back when
// the panel is shown again, and absent after the host was dragged to zero, when the panel's own
// width is used.
TEST_F(DockingHolderTest, FixedHost_ClosedStoresItsSizeCollapsesAndAZeroHostTakesThePanelWidth)
{
    auto fixed = [](TfrmTestList* w, TDockingHolder* h) {
        h->Forms.Add(QStringLiteral("TdfPlan"), QStringLiteral("План"), w->pnlFix);
        h->Forms.Add(QStringLiteral("TdfSubst"), QStringLiteral("Замены"));
    };
    auto w = Open(fixed);
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    SetHostSize(w->pnlFix, 190);
    QPointer<TdfBase> plan = h->Forms[0]->Form();
    int closes = 0;
    plan->AddFormEventListener([&closes](TfrmBase*, TFormEventKind kind) { closes += kind == feOnClose; });
    // Unlike a deferred close, this frees the panel before it returns: the pointer is checked
    // below without sending posted events. The close handler still runs, once.
    h->CloseFixForm(plan);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(plan.isNull());
    EXPECT_EQ(HostSize(w->pnlFix), 0);
    EXPECT_TRUE(w->pnlFix->isHidden());
    // The splitter goes together with the panel, so an empty host leaves nothing to drag.
    EXPECT_EQ(w->findChild<THostSplitter*>(), nullptr);
    EXPECT_EQ(w->Storage()->ReadIntKey(TDockingHolder::DockingKey, QStringLiteral("pnlFix.Width"), -1), 190);
    // Shown again: the stored width.
    h->MenuAction(0);
    EXPECT_EQ(HostSize(w->pnlFix), 190);
    // Dragged to nothing and the window closed: 0 is not stored...
    SetHostSize(w->pnlFix, 0);
    CloseAndFree(w);
    w = Open(fixed);
    // The -1 is the default passed to the read, so the value is missing altogether: closing at
    // size 0 also removed the 190 stored earlier.
    EXPECT_EQ(w->Storage()->ReadIntKey(TDockingHolder::DockingKey, QStringLiteral("pnlFix.Width"), -1), -1);
    // ...and the host, designed collapsed, takes the panel's width.
    ASSERT_NE(w->Holder->Forms[0]->Form(), nullptr);
    EXPECT_EQ(HostSize(w->pnlFix), 230);
    CloseAndFree(w);
}

// Each alignment goes through the same round: a collapsed host takes the panel's size, 120 is
// stored at close and read back, and closing the panel collapses the host again. Left and right
// work on the width, top and bottom on the height.
TEST_F(DockingHolderTest, FixedHost_SizeKeptByAlignment)
{
    struct Case {
        TAlign align;
        const char* value;   // the value the host's size is kept under
        int panelSize;       // what a collapsed host takes from the panel
        bool splitterAfter;  // the splitter follows the host in its parent's layout
    };
    const Case cases[] = {
        {alLeft, "pnlFix.Width", 230, true},
        {alRight, "pnlFix.Width", 230, false},
        {alTop, "pnlFix.Height", 150, true},
        {alBottom, "pnlFix.Height", 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + std::string(" align ") + std::to_string(int(c.align)));
        auto fixed = [&c](TfrmTestList* w, TDockingHolder* h) {
            // Replaces the right alignment given by the window's constructor. The size is set
            // after it because the alignment decides which dimension is collapsed.
            SetHostAlign(w->pnlFix, c.align);
            SetHostSize(w->pnlFix, 0);
            h->Forms.Add(QStringLiteral("TdfPlan"), QStringLiteral("План"), w->pnlFix);
        };
        // Left and right share one value name, as do top and bottom. Without a new file the second
        // of a pair would find the first one's 120 instead of a collapsed host.
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/docking-")
                          + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".reg"));
        auto w = Open(fixed);
        w->Holder->MenuAction(0);
        EXPECT_EQ(HostSize(w->pnlFix), c.panelSize);
        auto* splitter = w->findChild<THostSplitter*>();
        ASSERT_NE(splitter, nullptr);
        EXPECT_EQ(splitter->Align(), c.align);
        auto* box = qobject_cast<QBoxLayout*>(w->pnlFix->parentWidget()->layout());
        ASSERT_NE(box, nullptr);
        // The splitter lies between the host and the rest of the window. For a left host at index
        // i it is at i + 1, for a right host at i - 1.
        EXPECT_EQ(box->indexOf(splitter), box->indexOf(w->pnlFix) + (c.splitterAfter ? 1 : -1));
        SetHostSize(w->pnlFix, 120);
        CloseAndFree(w);

        w = Open(fixed);
        EXPECT_EQ(w->Storage()->ReadIntKey(TDockingHolder::DockingKey, QString::fromLatin1(c.value), -1), 120);
        EXPECT_EQ(HostSize(w->pnlFix), 120);
        w->Holder->CloseFixForm(w->Holder->Forms[0]->Form());
        EXPECT_EQ(HostSize(w->pnlFix), 0);
        EXPECT_TRUE(w->pnlFix->isHidden());
        CloseAndFree(w);
    }
}

// Index 8 is the last to get a number, Ctrl+9 and "[9]"; indexes 9 and 10 get neither. With
// automatic shortcuts off even index 0 keeps a plain caption.
TEST_F(DockingHolderTest, ShortcutsAndCaptionNumbers_OnlyForTheFirstNine)
{
    struct Case {
        bool shortCutAuto;
        int index;
        QKeySequence shortcut;
        QString caption;
    };
    const Case cases[] = {
        {true, 0, QKeySequence(Qt::CTRL | Qt::Key_1), QStringLiteral("Панель [1]")},
        {true, 8, QKeySequence(Qt::CTRL | Qt::Key_9), QStringLiteral("Панель [9]")},
        {true, 9, QKeySequence(), QStringLiteral("Панель")},
        {true, 10, QKeySequence(), QStringLiteral("Панель")},
        {false, 0, QKeySequence(), QStringLiteral("Панель")},
    };
    for (const Case& c : cases) {
        auto w = Open([&](TfrmTestList*, TDockingHolder* h) {
            h->SetShortCutAuto(c.shortCutAuto);
            // All eleven items use one class, so an item has to be told by its index and not by
            // its class name.
            for (int i = 0; i < 11; ++i)
                h->Forms.Add(QStringLiteral("TdfSubst"), QStringLiteral("Пункт %1").arg(i));
        });
        TDockingHolder* h = w->Holder;
        ASSERT_EQ(h->MenuItems().size(), 11);
        QAction* item = h->MenuItems()[c.index];
        EXPECT_EQ(item->shortcut(), c.shortcut) << c.index;
        EXPECT_EQ(item->text(), QStringLiteral("Пункт %1").arg(c.index));
        // The action carries its item's index, which ties a menu entry to the form it opens.
        EXPECT_EQ(item->data().toInt(), c.index);
        EXPECT_TRUE(w->miPanels->actions().contains(item));
        item->trigger();
        ASSERT_NE(h->Forms[c.index]->Form(), nullptr);
        EXPECT_EQ(h->Forms[c.index]->Form()->windowTitle(), c.caption) << c.index;
        // The dock client shows the same caption as its panel, number included.
        EXPECT_EQ(Dock(h, c.index)->windowTitle(), c.caption);
        CloseAndFree(w);
    }
    // Built again under the same menu: the holder's old items go, others stay.
    auto w = Open(FourPanels);
    // Ctrl+2 on the window opens the second panel, the menu closed.
    w->activateWindow();
    // Qt matches a window shortcut against the active window, so the window has to be active
    // before the key is sent.
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_NE(w->Holder->Forms[1]->Form(), nullptr);
    EXPECT_EQ(w->Holder->Forms[2]->Form(), nullptr);
    QAction* foreign = w->miPanels->addAction(QStringLiteral("Своё"));
    w->Holder->BuildMenu(w->miPanels);
    // Four rebuilt items plus the foreign one make 5. Old items left in place would make it 9.
    EXPECT_EQ(w->miPanels->actions().size(), 5);
    EXPECT_TRUE(w->miPanels->actions().contains(foreign));
    CloseAndFree(w);
}

TEST_F(DockingHolderTest, RefreshItems_QueuedToShownPanelsOnly)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    h->MenuAction(1);
    // Delivers the refreshes queued by showing the panels, so that the counts taken below are a
    // steady baseline.
    QApplication::processEvents();
    auto* a = static_cast<TdfTestPanel*>(h->Forms[0]->Form());
    auto* b = static_cast<TdfTestPanel*>(h->Forms[1]->Form());
    EXPECT_GE(a->Refreshes, 1);   // showing refreshes
    // Hides the dock client but does not close the panel: the item still has it, yet the update
    // must pass it by.
    Dock(h, 1)->hide();
    QApplication::processEvents();
    const int ra = a->Refreshes;
    const int rb = b->Refreshes;
    h->UpdateAllForms();
    EXPECT_EQ(a->Refreshes, ra);   // not at once
    QApplication::processEvents();
    EXPECT_EQ(a->Refreshes, ra + 1);
    EXPECT_EQ(b->Refreshes, rb);
    h->UpdateForm(h->Forms[0]);
    // Qt discards the events posted to an object when it is destroyed, so the queued refresh must
    // not reach the deleted panel.
    delete h->Forms[0]->Form();   // a panel gone before its refresh arrives
    QApplication::processEvents();
    CloseAndFree(w);
}

// One panel is docked, one floating and one hidden when the window closes, and each meets a
// different end. The window is closed but not freed at first, so that the docked panel and the
// storage can still be looked at.
TEST_F(DockingHolderTest, WindowClose_CallsCloseHandlersClosesFloatingPanelsAndFreesHiddenOnes)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    for (int i = 0; i < 3; ++i)
        h->MenuAction(i);
    int closes[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        h->Forms[i]->Form()->AddFormEventListener([&closes, i](TfrmBase*, TFormEventKind kind) {
            if (kind == feOnClose)
                ++closes[i];
        });
    QPointer<TdfBase> docked = h->Forms[0]->Form();
    QPointer<TdfBase> floating = h->Forms[1]->Form();
    QPointer<TdfBase> hidden = h->Forms[2]->Form();
    h->FloatForm(floating);
    Dock(h, 2)->close();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hidden.isNull());        // hidden: freed, not in the set
    EXPECT_TRUE(floating.isNull());      // floating: closed, which frees it
    ASSERT_FALSE(docked.isNull());       // docked: told, kept
    EXPECT_EQ(closes[0], 1);
    EXPECT_EQ(closes[1], 1);
    // The floating panel is already freed here but is still listed, so the set has to be gathered
    // before floating panels are closed.
    EXPECT_EQ(FormSet(w.get()), QStringLiteral("TdfSubst;TdfCross"));
    CloseAndFree(w);
}

TEST_F(DockingHolderTest, ManualHolder_CreatesNothingAtShow)
{
    auto w = Open(FourPanels);
    w->Holder->MenuAction(0);
    CloseAndFree(w);
    w = Open([](TfrmTestList* f, TDockingHolder* h) {
        FourPanels(f, h);
        // Set after the items are added but still before Loaded, like the rest of a setup
        // function.
        h->SetManual(true);
    });
    // Opening the window with a manual holder leaves the stored set as it was.
    EXPECT_EQ(FormSet(w.get()), QStringLiteral("TdfSubst"));
    EXPECT_EQ(w->Holder->Forms[2]->Form(), nullptr);
    // The window drives it: shown docked at each show.
    w->Holder->ShowForm(w->Holder->Forms[0], true);
    EXPECT_TRUE(w->Holder->IsDockedForm(w->Holder->Forms[0]->Form()));
    CloseAndFree(w);
}

// The panel is 150 high by its own size, so a dock of at least 200 shows that the docking side
// sets the lower limit.
TEST_F(DockingHolderTest, DockSite_BottomOnlyUnlessRightDockAndAtLeast200High)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    QApplication::processEvents();
    EXPECT_EQ(Dock(h, 0)->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_FALSE(Dock(h, 0)->isAreaAllowed(Qt::RightDockWidgetArea));
    EXPECT_GE(Dock(h, 0)->height(), 200);
    // The change reaches a panel that is already docked, without showing it again. Right is added,
    // while top and left stay closed.
    h->SetRightDock(true);
    EXPECT_TRUE(Dock(h, 0)->isAreaAllowed(Qt::RightDockWidgetArea));
    EXPECT_FALSE(Dock(h, 0)->isAreaAllowed(Qt::TopDockWidgetArea));
    EXPECT_FALSE(Dock(h, 0)->isAreaAllowed(Qt::LeftDockWidgetArea));
    // A second holder of the window finds the same dock server.
    auto* second = new TDockingHolder(w.get());
    second->Loaded();
    EXPECT_EQ(second->DockServer(), h->DockServer());
    CloseAndFree(w);
}

TEST_F(DockingHolderTest, DockSite_AWindowOwningAnotherDockingWindowGetsItsOwnServer)
{
    // A window whose child window got its holder (and dock server) first.
    auto owner = std::make_unique<TfrmBase>(nullptr);
    owner->setCentralWidget(new QWidget(owner.get()));
    auto* child = new TfrmTestList(FourPanels);
    // The child stays a window of its own but joins the owner's object tree. A search through all
    // the owner's descendants would therefore come upon the child's dock server, which the owner's
    // holder must not take.
    child->setParent(owner.get(), Qt::Window);
    auto* holder = new TDockingHolder(owner.get());
    holder->Loaded();
    ASSERT_NE(holder->DockServer(), nullptr);
    EXPECT_NE(holder->DockServer(), child->Holder->DockServer());
    // Each window has its own server as central widget, so neither holder has disturbed the
    // other's content.
    EXPECT_EQ(owner->centralWidget(), holder->DockServer());
    EXPECT_EQ(child->centralWidget(), child->Holder->DockServer());
}

// A restored layout knows only the panels stored with it. A panel of another holder on the same
// dock server must stay docked through the restore although the layout does not mention it.
TEST_F(DockingHolderTest, RestoreLayout_LeavesAnotherHoldersPanelsDocked)
{
    auto two = [](TfrmTestList* f, TDockingHolder* h) {
        h->Forms.Add(QStringLiteral("TdfSubst"), QStringLiteral("Замены"));
        h->Forms.Add(QStringLiteral("TdfCross"), QStringLiteral("Кросс-продажи"));
        Q_UNUSED(f);
    };
    auto w = Open(two);
    w->Holder->MenuAction(0);
    w->Holder->MenuAction(1);
    CloseAndFree(w);

    // The same window with a second holder (its own store) whose panel is docked before the
    // first holder restores a layout that does not know it.
    TFrmStorage otherStore;
    // A separate form key keeps the two holders' form sets apart.
    otherStore.SetFormKey(QStringLiteral("OtherHolder"));
    TDockingHolder* other = nullptr;
    // Runs inside the window's constructor, so the other holder is loaded before the window's own
    // holder exists.
    auto make = [&](TfrmTestList* f) {
        other = new TDockingHolder(f);
        other->SetStorage(&otherStore);
        other->Forms.Add(QStringLiteral("TdfPlan"), QStringLiteral("План"));
        other->Loaded();
        return new TDockingHolder(f);
    };
    // Built by hand because the other panel has to be docked between EnsureCreated and show; Open
    // would do both in one go.
    auto withOther = std::make_unique<TfrmTestList>(two, make);
    withOther->EnsureCreated();
    // The other holder's panel docked before the window shows (its own OnShow runs first).
    other->ShowForm(other->Forms[0], true);
    QDockWidget* plan = other->DockClientOf(other->Forms[0]->Form());
    ASSERT_FALSE(plan->isFloating());
    withOther->show();
    QApplication::processEvents();
    TDockingHolder* h = withOther->Holder;
    EXPECT_TRUE(h->IsDockedForm(h->Forms[0]->Form()));
    EXPECT_TRUE(h->IsDockedForm(h->Forms[1]->Form()));
    EXPECT_FALSE(plan->isFloating());
    EXPECT_EQ(h->DockServer()->dockWidgetArea(plan), Qt::BottomDockWidgetArea);
    withOther->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    withOther.reset();
}

// A floating panel chosen again is moved back into view and goes on floating; showing it does not
// dock it.
TEST_F(DockingHolderTest, ShowForm_BringsAFloatingPanelBackOntoTheDesktop)
{
    auto w = Open(FourPanels);
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    h->FloatForm(h->Forms[0]->Form());
    QDockWidget* dock = Dock(h, 0);
    // Far outside the desktop, as a stored position can be after a monitor is unplugged.
    dock->move(-3000, -3000);
    h->ShowForm(h->Forms[0]);
    const QRect desk = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    EXPECT_TRUE(desk.contains(dock->frameGeometry().topLeft())) << dock->x() << "," << dock->y();
    EXPECT_TRUE(dock->isFloating());
    // A docked panel chosen again stays docked.
    h->ManualDockForm(h->Forms[0]->Form());
    TdfBase* same = h->Forms[0]->Form();
    h->MenuAction(0);
    // The same object must come back: a visible panel is reused, while a hidden one would be made
    // anew.
    EXPECT_EQ(h->Forms[0]->Form(), same);
    EXPECT_TRUE(h->IsDockedForm(same));
    CloseAndFree(w);
}

// A holder whose layout store fails.
class TFailingHolder : public TDockingHolder {
public:
    using TDockingHolder::TDockingHolder;

protected:
    // Records the names in force during a save, then throws from inside WithClassNames, so the
    // names have to be put back while the exception is passing through.
    void SaveLayout() override
    {
        WithClassNames([this] {
            // A window may be closed more than once in a test; each save starts the list afresh
            // instead of adding to it.
            NamesWhileSaving.clear();
            NamesWhileSaving << MasterForm()->objectName();
            // Items without a panel are skipped. Each remaining one adds two names, the panel's
            // and then its dock client's.
            for (int i = 0; i < Forms.Count(); ++i)
                if (TdfBase* f = Forms[i]->Form())
                    NamesWhileSaving << f->objectName() << DockClientOf(f)->objectName();
            throw Exception(QStringLiteral("Хранилище схемы недоступно"));
        });
    }

public:
    // Static, so the test can read it although the window holds the holder as a plain
    // TDockingHolder.
    inline static QStringList NamesWhileSaving;
};

// A failed layout save must not leave half a state behind: the whole docking key is dropped, names
// are restored, the error is logged, and the next window opens with no panels.
TEST_F(DockingHolderTest, LayoutSaveFailure_DropsTheDockingStateAndIsLogged)
{
    TLogger::Reset();
    TLogger::SetProgramName(QStringLiteral("KelPos"));
    TLogger::SetConfig({}, {});
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL")).removeRecursively();
    TLogger::Init(3, false);

    // A state stored before: the failure must drop it.
    auto w = Open(FourPanels);
    w->Holder->MenuAction(0);
    CloseAndFree(w);
    w = Open(FourPanels);
    EXPECT_EQ(FormSet(w.get()), QStringLiteral("TdfSubst"));
    CloseAndFree(w);

    w = Open(FourPanels, [](TfrmTestList* f) { return new TFailingHolder(f); });
    // The failing holder still restores normally, since only the save is overridden. The first
    // panel is therefore back before the second is opened.
    ASSERT_NE(w->Holder->Forms[0]->Form(), nullptr);
    w->Holder->MenuAction(1);
    w->Holder->Forms[1]->Form()->setObjectName(QStringLiteral("dfCross"));
    // Closed but not freed, because the names are compared on the living window and panels below.
    w->close();
    // Named after the classes while saving, every name back after the failure.
    EXPECT_EQ(TFailingHolder::NamesWhileSaving,
              (QStringList{QStringLiteral("TfrmTestList"), QStringLiteral("TdfSubst"), QStringLiteral("TdfSubst"),
                           QStringLiteral("TdfCross"), QStringLiteral("TdfCross")}));
    EXPECT_EQ(w->objectName(), QStringLiteral("frmTestList"));
    EXPECT_EQ(w->Holder->Forms[1]->Form()->objectName(), QStringLiteral("dfCross"));
    EXPECT_EQ(Dock(w->Holder, 1)->objectName(), QStringLiteral("DockClient"));
    CloseAndFree(w);

    w = Open(FourPanels);
    // The key itself is gone, so the form set stored by the earlier windows went with it.
    EXPECT_FALSE(w->Storage()->SubKeyExists(TDockingHolder::DockingKey));
    EXPECT_EQ(FormSet(w.get()), QString());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->Holder->Forms[i]->Form(), nullptr) << i;
    CloseAndFree(w);

    QFile f(TLogger::GetLogFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("Exception message: Хранилище схемы недоступно"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Exception stack:")));
    // The logger is shared by the whole process, so it is reset for the tests that follow.
    TLogger::Reset();
}

TEST_F(DockingHolderTest, Failures_NamedAsTheyHappen)
{
    // Needs an exact match of the message. Any exception that is not an Exception passes through
    // and fails the test by itself.
    auto expectMessage = [](const std::function<void()>& f, const QString& text) {
        try {
            f();
            ADD_FAILURE() << "no error: " << text.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), text);
        }
    };
    // No store: the owner is no TfrmBase and none was given.
    QWidget plain;
    TDockingHolder bare(&plain);
    expectMessage([&] { bare.Storage(); }, QStringLiteral("Не инициализировано свойство TDockingHolder.Storage"));
    TFrmStorage own;
    bare.SetStorage(&own);
    EXPECT_EQ(bare.Storage(), &own);

    // Adding an item checks neither its class name nor its registration; both mistakes come to
    // light when the item is chosen.
    auto w = Open([](TfrmTestList*, TDockingHolder* h) {
        h->Forms.Add(QString(), QStringLiteral("Без класса"));
        h->Forms.Add(QStringLiteral("TdfNowhere"), QStringLiteral("Не зарегистрирован"));
    });
    TDockingHolder* h = w->Holder;
    expectMessage([&] { h->MenuAction(0); }, QStringLiteral("Не инициализировано свойство TDockFormItem.FormClassName"));
    // Asking for an unknown class just gives null, while choosing the item throws and names the
    // class.
    EXPECT_EQ(h->Forms[1]->FormClass(), nullptr);
    expectMessage([&] { h->MenuAction(1); }, QStringLiteral("Class TdfNowhere not found"));
    EXPECT_EQ(h->Forms[1]->Form(), nullptr);
    CloseAndFree(w);
}

// The fixed host belongs to one particular window, so it is not carried over when an item is
// assigned; a copied item starts without it.
TEST_F(DockingHolderTest, Items_AssignCopiesClassAndCaptionOnly)
{
    auto w = Open(FourPanels);
    TDockFormCollection copy;
    copy.Assign(w->Holder->Forms);
    ASSERT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy[1]->FormClassName, QStringLiteral("TdfCross"));
    EXPECT_EQ(copy[1]->FormCaption, QStringLiteral("Кросс-продажи"));
    EXPECT_EQ(copy[1]->Index(), 1);
    TDockFormItem* fixed = copy.Add(QStringLiteral("TdfPlan"), QStringLiteral("План"), w->pnlFix);
    TDockFormCollection other;
    other.Add()->Assign(*fixed);
    EXPECT_EQ(other[0]->FormClassName, QStringLiteral("TdfPlan"));
    EXPECT_TRUE(other[0]->FixHost.isNull());
    // The class is found by name in the registry, so a collection can resolve it without belonging
    // to a holder.
    EXPECT_NE(copy[0]->FormClass(), nullptr);
    CloseAndFree(w);
}

TEST_F(DockingHolderTest, Panel_KeyParamsAndMaster)
{
    auto w = Open([](TfrmTestList*, TDockingHolder* h) {
        h->Forms.Add(QStringLiteral("TdfSubst"), QStringLiteral("Замены"));
        // The holder answers a panel's question through this handler, which is given the asking
        // panel and a value to fill in. A name it does not know leaves the value untouched.
        h->OnGetParam = [](TdfBase* form, const QString& name, QVariant& value) {
            if (name == QStringLiteral("MED_ID"))
                value = 42;
            else if (name == QStringLiteral("CLASS"))
                value = ShortClassName(form);
        };
    });
    TDockingHolder* h = w->Holder;
    h->MenuAction(0);
    TdfBase* p = h->Forms[0]->Form();
    // The key joins the panel's class and the window's class, so the same panel class used in two
    // kinds of window keeps separate settings.
    EXPECT_EQ(p->FormKey(), QStringLiteral("TdfSubst_TfrmTestList"));
    EXPECT_EQ(p->Master(), h);
    EXPECT_EQ(p->MasterForm(), w.get());
    EXPECT_EQ(p->GetParam(QStringLiteral("MED_ID")).toInt(), 42);
    EXPECT_EQ(p->GetParam(QStringLiteral("CLASS")).toString(), QStringLiteral("TdfSubst"));
    // An unanswered parameter comes back as a null variant, and that is what makes GetParamDef
    // return its default: 7 for OTHER, but 42 for MED_ID.
    EXPECT_TRUE(p->GetParam(QStringLiteral("OTHER")).isNull());
    EXPECT_EQ(p->GetParamDef(QStringLiteral("OTHER"), 7).toInt(), 7);
    EXPECT_EQ(p->GetParamDef(QStringLiteral("MED_ID"), 7).toInt(), 42);
    EXPECT_TRUE(p->IsDocked());
    CloseAndFree(w);
}

} // namespace
} // namespace kel::pos::test
