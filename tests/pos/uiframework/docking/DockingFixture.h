/*
 * Builds a real main window around a docking holder and takes it through its life for the tests.
 * The window's constructor makes the holder, lets the test add its items, then calls Loaded; Open
 * shows the window and pumps events. CloseAndFree closes and frees it and flushes the storages. A
 * second Open in the same test sees what the first window stored, since both work on the registry
 * file picked in SetUp.
 */
#pragma once
// Panels and a list window for the docking tests: three panel classes that count their
// refreshes, a window with a grid stand-in and a fixed host on its right, and a fixture that
// gives every test its own settings file.
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "foundation/AppGlobals.h"
#include "foundation/forms/FrmStorage.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QMenu>
#include <QUuid>

#include <functional>

namespace kel::pos::test {

class TdfTestPanel : public TdfBase {
    Q_OBJECT
public:
    explicit TdfTestPanel(QWidget* owner = nullptr) : TdfBase(owner)
    {
        setWindowTitle(QStringLiteral("Панель"));
        // Fixed-host tests depend on this size: a collapsed left or right host takes the 230, a
        // top or bottom one the 150.
        resize(230, 150);
    }
    // Counts calls, so a test can compare the number before and after a queued refresh is
    // delivered.
    void RefreshItems() override { ++Refreshes; }
    int Refreshes = 0;
};

// These classes add no behaviour. Items, the stored form set and the layout identify panels by
// class name, so each panel needs its own type.
class TdfSubst : public TdfTestPanel {
    Q_OBJECT
public:
    using TdfTestPanel::TdfTestPanel;
};
class TdfCross : public TdfTestPanel {
    Q_OBJECT
public:
    using TdfTestPanel::TdfTestPanel;
};
class TdfPrices : public TdfTestPanel {
    Q_OBJECT
public:
    using TdfTestPanel::TdfTestPanel;
};
class TdfPlan : public TdfTestPanel {
    Q_OBJECT
public:
    using TdfTestPanel::TdfTestPanel;
};

// A list window: the grid stand-in fills it, a fixed host "pnlFix" sits on its right, collapsed
// and hidden until a panel is put there.
class TfrmTestList : public TfrmBase {
    Q_OBJECT
public:
    using Setup = std::function<void(TfrmTestList*, TDockingHolder*)>;
    using MakeHolder = std::function<TDockingHolder*(TfrmTestList*)>;
    explicit TfrmTestList(const Setup& setup, const MakeHolder& make = {}) : TfrmBase(nullptr)
    {
        setObjectName(QStringLiteral("frmTestList"));
        resize(900, 700);
        auto* central = new QWidget(this);
        auto* h = new QHBoxLayout(central);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        grid = new QWidget(central);
        grid->setObjectName(QStringLiteral("grid"));
        pnlFix = new QWidget(central);
        pnlFix->setObjectName(QStringLiteral("pnlFix"));
        // The alignment decides whether the host's size means width or height and on which side of
        // it the splitter is placed.
        SetHostAlign(pnlFix, alRight);
        pnlFix->setFixedWidth(0);
        pnlFix->hide();
        h->addWidget(grid, 1);
        h->addWidget(pnlFix);
        setCentralWidget(central);
        miPanels = new QMenu(QStringLiteral("Панели"), this);
        // A make function lets a test supply a derived holder, or put another holder on the window
        // first.
        Holder = make ? make(this) : new TDockingHolder(this);
        Holder->SetMenuParent(miPanels);
        // Items, flags and host alignment are set between construction and Loaded, so the holder
        // finishes loading with them in place.
        if (setup)
            setup(this, Holder);
        Holder->Loaded();
    }
    QWidget* grid;
    QWidget* pnlFix;
    QMenu* miPanels;
    TDockingHolder* Holder;
};

class DockingFixture : public ::testing::Test {
protected:
    // Items name their panel class by string, so the classes are registered before a window opens;
    // choosing an item with an unregistered name throws.
    static void SetUpTestSuite()
    {
        RegisterDockForm<TdfSubst>(QStringLiteral("TdfSubst"));
        RegisterDockForm<TdfCross>(QStringLiteral("TdfCross"));
        RegisterDockForm<TdfPrices>(QStringLiteral("TdfPrices"));
        RegisterDockForm<TdfPlan>(QStringLiteral("TdfPlan"));
    }

    void SetUp() override
    {
        glAppKey = QStringLiteral("KelPosTest");
        // A unique file name keeps one test's stored panels out of the next test.
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/docking-")
                          + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".reg"));
    }

    // The four panel classes, docking.
    static void FourPanels(TfrmTestList*, TDockingHolder* h)
    {
        h->Forms.Add(QStringLiteral("TdfSubst"), QStringLiteral("Замены"));
        h->Forms.Add(QStringLiteral("TdfCross"), QStringLiteral("Кросс-продажи"));
        h->Forms.Add(QStringLiteral("TdfPrices"), QStringLiteral("Цены сети"));
        h->Forms.Add(QStringLiteral("TdfPlan"), QStringLiteral("План"));
    }

    static std::unique_ptr<TfrmTestList> Open(const TfrmTestList::Setup& setup, const TfrmTestList::MakeHolder& make = {})
    {
        auto w = std::make_unique<TfrmTestList>(setup, make);
        w->EnsureCreated();
        w->show();
        QApplication::processEvents();
        return w;
    }

    // Posted deletions are sent explicitly because processEvents does not deliver them outside an
    // event loop. The second round takes those posted while the window itself is being freed.
    static void CloseAndFree(std::unique_ptr<TfrmTestList>& w)
    {
        w->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FlushStorages();
    }

    // The item must have a panel already. The result is null for a panel in a fixed host, which
    // has no dock client.
    static QDockWidget* Dock(TDockingHolder* h, int i) { return h->DockClientOf(h->Forms[i]->Form()); }
};

} // namespace kel::pos::test
