/*
 * Drives real windows through creation, show, close, modal runs and key presses, and checks what
 * they store, restore and report. Tests on the FormsTest fixture start with an empty storage
 * branch and may leave windows behind, which TearDown deletes; plain tests have to clean up after
 * themselves. ShowModal blocks, so input for a dialog is queued on a timer beforehand and runs
 * inside the modal loop. The font height, the message box and beep hooks, the menu items and the
 * application style are shared by the whole process, so a test that leaves one of them changed
 * affects those that follow.
 */
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"
// Both halves of the helpers together: one Beep, one set of beep tones.
#include "foundation/db/MixFuncSys.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"

#include <QApplication>
#include <QPointer>
#include <cstring>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kel::pos;

namespace {

// What the program starts with, taken before any test changes it.
const int kStartFontHeight = glFontHeight;

// 400 by 300 is the designed size that the tests expect whenever no usable placement is stored.
class TfrmSample : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmSample(QWidget* owner = nullptr) : TfrmBase(owner) { resize(400, 300); }
};

// Its fixed border means that only the position is restored; 300 by 200 has to survive whatever
// size is in the storage.
class TfrmFixedDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmFixedDlg(QWidget* owner = nullptr) : TfrmAnketa(owner) { resize(300, 200); }
};

// Sets its modal result as it is shown (a check in the show handler that ends the dialog).
class TfrmClosingOnShow : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmClosingOnShow(QWidget* owner = nullptr) : TfrmAnketa(owner) {}
    // Set by the test between creation and ShowModal.
    int ResultOnShow = mrOk;

protected:
    void FormShow() override
    {
        // The base handler runs first, so its work is done when the result is set; the dialog is
        // still inside its show at that moment.
        TfrmAnketa::FormShow();
        SetModalResult(ResultOnShow);
    }
};

// Frees itself on closing, as the error and bill windows do; its memory is spoilt as it is freed,
// so whatever touches the window or its modal run afterwards reads rubbish, not stale values.
class TfrmFreedOnClose : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmFreedOnClose(QWidget* owner = nullptr) : TfrmAnketa(owner)
    {
        // With this attribute Qt frees a closed window through deleteLater, so the window lives
        // until a DeferredDelete event is delivered.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(300, 200);
    }
    ~TfrmFreedOnClose() override { ++freed; }
    // Chosen through the virtual destructor, so it also runs when the window is deleted through a
    // base pointer, and size then covers the whole object.
    static void operator delete(void* p, std::size_t size)
    {
        std::memset(p, 0xA5, size);
        ::operator delete(p);
    }
    // Set to 0 before each case, so that a 1 afterwards means exactly one deletion.
    static inline int freed = 0;
};

class TfrmFailing : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmFailing(QWidget* owner = nullptr) : TfrmBase(owner)
    {
        // The object is lost when the constructor throws, so the task number seen during creation
        // is kept in a static member.
        seenTask = ATaskID;
        throw Exception(QStringLiteral("creation failed"));
    }
    static inline int seenTask = 0;
};

// A lookup edit whose drop-down list keeps its size.
class TLookupEdit : public QLineEdit, public IDropDownSized {
public:
    using QLineEdit::QLineEdit;
    // Returns a reference, so a size restored by the form lands directly in params.
    TDropDownParams& DropDownParams() override { return params; }
    // The two -1 values are what a restore has to replace: the persistence test finds 220 and 330
    // in their place.
    TDropDownParams params{QStringLiteral("TPopupList"), true, -1, -1};
};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The branch deleted below ends in the same name as this key. Deleting it keeps a
        // placement stored by one test from reaching the next.
        glAppKey = QStringLiteral("POS");
        // 13 is the designed height, at which windows keep their designed size.
        glFontHeight = 13;
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(QStringLiteral("Software\\KEL\\POS"));
    }
    void TearDown() override
    {
        // topLevelWidgets returns a copy of the list, so windows can be deleted while looping over
        // it. The cast leaves top-level widgets of other kinds alone.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TfrmBase*>(w))
                delete w;
        glFontHeight = 14;
    }
    static QSize screen() { return QGuiApplication::primaryScreen()->size(); }
};

TEST_F(FormsTest, PlacementIsSavedAtCloseAndRestoredAtShow)
{
    {
        // This first window is deleted at the end of the block, so the second one can know the
        // placement only from the storage.
        auto* w = CreateForm<TfrmSample>();
        w->show();
        w->move(30, 40);
        w->resize(500, 350);
        w->close();
        EXPECT_EQ(w->Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("Width"), 0), 500);
        // State is 0 for a normal window and, further down, 2 for a maximised one.
        EXPECT_EQ(w->Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("State"), -1), 0);
        delete w;
    }
    auto* w = CreateForm<TfrmSample>();
    w->show();
    EXPECT_EQ(w->size(), QSize(500, 350));
    EXPECT_EQ(w->pos(), QPoint(30, 40));

    // Maximised: only the state; the last normal size stays stored.
    w->showMaximized();
    w->close();
    EXPECT_EQ(w->Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("State"), -1), 2);
    EXPECT_EQ(w->Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("Width"), 0), 500);

    // Minimised: nothing at all.
    w->showNormal();
    // The maximised close left a 2 here. Starting again from 0 lets the test see whether the
    // minimised close writes a state of its own.
    w->Storage()->WriteIntKey(QStringLiteral("Size"), QStringLiteral("State"), 0);
    w->showMinimized();
    // If the close stored this geometry, Left would become 1; it must still be 30.
    w->setGeometry(1, 1, 200, 200);
    w->close();
    EXPECT_EQ(w->Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("State"), -1), 0);
    EXPECT_EQ(w->Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("Left"), 0), 30);
}

TEST_F(FormsTest, OffScreenPositionOpensCentredAndFixedDialogKeepsItsSize)
{
    auto* d = CreateForm<TfrmFixedDlg>();
    TFrmStorage* st = d->Storage();
    // Top lies below the screen while Left is valid, which shows that each axis is judged by
    // itself: y is centred and x stays 10.
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("Top"), screen().height() + 100);
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("Left"), 10);
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("Width"), 999);
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("Height"), 777);
    d->show();
    EXPECT_EQ(d->size(), QSize(300, 200));   // a dialog border: position only
    // On a screen 1080 high, for example, the stored Top is 1180 and the dialog opens at (1080 -
    // 200) / 2 = 440.
    EXPECT_EQ(d->y(), (screen().height() - 200) / 2);
    EXPECT_EQ(d->x(), 10);
}

TEST_F(FormsTest, DamagedPlacementGivesTheDesignedSizeCentred)
{
    auto* w = CreateForm<TfrmSample>();
    // Text in a number key must count as a missing value and not as 0: the width falls back to 400
    // and the top to the centred position.
    w->Storage()->WriteStrKey(QStringLiteral("Size"), QStringLiteral("Width"), QStringLiteral("abc"));
    w->Storage()->WriteStrKey(QStringLiteral("Size"), QStringLiteral("Top"), QStringLiteral("x"));
    w->show();
    EXPECT_EQ(w->width(), 400);
    EXPECT_EQ(w->y(), (screen().height() - 300) / 2);
}

TEST_F(FormsTest, FontHeightScalesUnlessItIsTheDesignedOne)
{
    glFontHeight = 13;
    auto* same = CreateForm<TfrmSample>();
    EXPECT_FALSE(same->FontScaled());
    EXPECT_EQ(same->size(), QSize(400, 300));
    // The factor is 26 / 13 = 2, so 400 by 300 becomes 800 by 600. The height has to be set before
    // the form is created, as scaling is part of its creation.
    glFontHeight = 26;
    auto* big = CreateForm<TfrmSample>();
    EXPECT_TRUE(big->FontScaled());
    EXPECT_EQ(big->size(), QSize(800, 600));
    EXPECT_EQ(big->font().pixelSize(), 26);
}

TEST_F(FormsTest, ListenersHearShowAndCloseInOrder)
{
    auto* w = CreateForm<TfrmSample>();
    std::vector<std::pair<int, TFormEventKind>> heard;
    // Each listener adds its own number, so the result shows both the order of the events and the
    // order of the listeners within one event.
    w->AddFormEventListener([&](TfrmBase*, TFormEventKind k) { heard.emplace_back(1, k); });
    w->AddFormEventListener([&](TfrmBase*, TFormEventKind k) { heard.emplace_back(2, k); });
    w->show();
    w->close();
    EXPECT_EQ(heard, (std::vector<std::pair<int, TFormEventKind>>{{1, feOnShow}, {2, feOnShow}, {1, feOnClose}, {2, feOnClose}}));
}

TEST_F(FormsTest, DropDownSizesPersistPerControl)
{
    {
        auto* w = CreateForm<TfrmSample>();
        auto* ed = new TLookupEdit(w);
        // The object name forms the storage key, so the control must carry the same name in the
        // second window to get its sizes back.
        ed->setObjectName(QStringLiteral("edGoods"));
        ed->params.Height = 220;
        ed->params.Width = 330;
        w->show();
        w->close();
        EXPECT_EQ(w->Storage()->ReadIntKey(QStringLiteral("Size\\edGoods"), QStringLiteral("DropDownWidth"), -1), 330);
        delete w;
    }
    auto* w = CreateForm<TfrmSample>();
    auto* ed = new TLookupEdit(w);
    ed->setObjectName(QStringLiteral("edGoods"));
    w->show();
    EXPECT_EQ(ed->params.Height, 220);
    EXPECT_EQ(ed->params.Width, 330);
    ed->params.SaveFormSize = false;   // no longer asks: its key goes
    w->close();
    EXPECT_FALSE(w->Storage()->SubKeyExists(QStringLiteral("Size\\edGoods")));
}

TEST_F(FormsTest, CtrlEnterClicksOkOnlyWhileOkIsEnabled)
{
    auto* d = CreateForm<TfrmFixedDlg>();
    int result = -1;
    // Runs inside the loop of ShowModal, which does not return before the dialog ends.
    QTimer::singleShot(0, d, [&] {
        // Qt matches a window's shortcuts only while that window is active, and the platform may
        // not have activated it yet.
        QApplication::setActiveWindow(d);
        d->btnOk->setEnabled(false);
        QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(d->actOkShortCut->isEnabled());
        EXPECT_TRUE(d->isVisible());
        d->btnOk->setEnabled(true);
        // The shortcut action follows the button without a new show: enabling OK is enough.
        EXPECT_TRUE(d->actOkShortCut->isEnabled());
        QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    });
    QTimer::singleShot(5000, d, [&] { d->SetModalResult(mrCancel); });   // never hangs
    result = d->ShowModal();
    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(d->isVisible());
}

TEST_F(FormsTest, EscapeCancelsTheDialog)
{
    auto* d = CreateForm<TfrmFixedDlg>();
    QTimer::singleShot(0, d, [&] { QTest::keyClick(d, Qt::Key_Escape); });
    // The guard answers mrOk, so a missed Escape makes Exec return true and the test fails instead
    // of passing by chance.
    QTimer::singleShot(5000, d, [&] { d->SetModalResult(mrOk); });
    EXPECT_FALSE(d->Exec());
}

// A dialog closed while it is being shown ends its modal run at once with that result.
TEST_F(FormsTest, ClosedWhileBeingShownEndsTheModalRun)
{
    for (int r : {int(mrOk), int(mrCancel)}) {
        auto* d = CreateForm<TfrmClosingOnShow>();
        d->ResultOnShow = r;
        bool late = false;
        // mrNo is neither of the two expected results, so a run ended by this timer cannot look
        // like a success.
        QTimer::singleShot(5000, d, [&] {   // never hangs: a loop still running ends here
            late = true;
            d->SetModalResult(mrNo);
        });
        EXPECT_EQ(d->ShowModal(), r);
        EXPECT_FALSE(late);
        EXPECT_FALSE(d->isVisible());
    }
}

// A dialog that frees itself on closing, freed before its modal run returns (a handler that
// delivers deferred deletes, as a nested loop may): the run ends with the dialog's result and
// never touches the freed window.
TEST_F(FormsTest, ADialogFreedBeforeItsModalRunReturnsGivesItsResult)
{
    struct Case {
        const char* name;
        Qt::Key key;
        int result;
    };
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, int(mrCancel)}, Case{"Ctrl+Enter", Qt::Key_Return, int(mrOk)}}) {
        SCOPED_TRACE(c.name);
        TfrmFreedOnClose::freed = 0;
        auto* d = CreateForm<TfrmFreedOnClose>();
        // Turns null when the window is destroyed, which makes it the only way to ask about the
        // window after the modal run.
        QPointer<QWidget> alive(d);
        QTimer::singleShot(0, d, [d, c] {
            QApplication::setActiveWindow(d);
            QTest::keyClick(d, c.key, c.key == Qt::Key_Return ? Qt::ControlModifier : Qt::NoModifier);
            // Carries out the deletion while ShowModal is still on the stack. From here on d is a
            // dangling pointer and must not be used.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        // Lives outside the dialog and has no tie to it, so its callback must ask alive before it
        // touches the window.
        QTimer guard;   // never hangs: a loop still running ends here
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (alive)
                static_cast<TfrmAnketa*>(alive.data())->SetModalResult(mrNo);
        });
        guard.start(5000);
        // No delete follows, unlike with the other dialogs: the window has already freed itself.
        EXPECT_EQ(d->ShowModal(), c.result);
        EXPECT_FALSE(alive);
        EXPECT_EQ(TfrmFreedOnClose::freed, 1);
    }
}

TEST_F(FormsTest, ProfileActionFollowsTheRight)
{
    glSaveFormProfileRight = false;
    auto* w = CreateForm<TfrmSample>();
    w->show();
    EXPECT_FALSE(w->actSaveFormProfile->isEnabled());
    EXPECT_EQ(w->actSaveFormProfile->text(), QStringLiteral("Сохранить в БД"));
    w->close();
    // The right is read at each show, so the same window gets its action enabled when it is closed
    // and shown again, with no need to create it anew.
    glSaveFormProfileRight = true;
    w->show();
    EXPECT_TRUE(w->actSaveFormProfile->isEnabled());
    glSaveFormProfileRight = false;
}

TEST_F(FormsTest, MenuCommandCreatesOnceAndBringsTheWindowForward)
{
    // The list of menu items is global; clearing it keeps items registered elsewhere out of the
    // searches by task number.
    GetMMItems().Clear();
    TMMItemForm* item = RegistryMMForm<TfrmSample>(QStringLiteral("Запасы аптек сети"), QStringLiteral("Запасы"), 118, 8);
    EXPECT_EQ(GetMMItems().FindByTaskID(118), item);
    EXPECT_EQ(GetMMItems().FindByTaskID(5), nullptr);

    item->OnClick(nullptr);
    auto* first = dynamic_cast<TfrmSample*>(item->ExistingForm());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->TaskID(), 118);
    EXPECT_EQ(first->MMImage(), 8);
    EXPECT_EQ(first->MMItem(), item);
    // ATaskID carries the number into the constructor during creation only. If it stayed at 118,
    // the next window opened directly would take over that task.
    EXPECT_EQ(ATaskID, 0);

    // Another window is in front and the first is minimised, so the second click has to restore
    // and raise it, not merely find it.
    auto* other = CreateForm<TfrmFixedDlg>();
    other->show();
    other->activateWindow();
    first->showMinimized();
    item->OnClick(nullptr);   // the second click: same window, restored
    EXPECT_EQ(item->ExistingForm(), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());
    // ExistingForm alone would not reveal a second window created and then forgotten, so the real
    // top-level windows are counted.
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += dynamic_cast<TfrmSample*>(w) ? 1 : 0;
    EXPECT_EQ(count, 1);

    // Opened directly, a window has no task.
    EXPECT_EQ(CreateForm<TfrmFixedDlg>()->TaskID(), 0);

    // A failed creation still resets the task number.
    TMMItemForm* bad = RegistryMMForm<TfrmFailing>(QStringLiteral("x"), QStringLiteral("y"), 77, -1);
    // The exception must reach the caller; the reset of the task number may not swallow it.
    EXPECT_THROW(bad->OnClick(nullptr), Exception);
    EXPECT_EQ(TfrmFailing::seenTask, 77);
    EXPECT_EQ(ATaskID, 0);
    GetMMItems().Clear();
}

TEST(WindowHelpers, AbortingBoxesAndReadOnlyPanels)
{
    // The hook answers No in place of a shown box, so the calls below return at once.
    SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::No;
    });
    EXPECT_THROW(ConfirmAbort(QStringLiteral("Удалить?")), EAbort);
    // No is named in this call as an accepted answer, so the caller goes on; with the default
    // arguments below, the same answer aborts.
    EXPECT_NO_THROW(WarningAbort(QStringLiteral("Продолжить?"), QMessageBox::No, QMessageBox::No));
    EXPECT_THROW(WarningAbort(QStringLiteral("Продолжить?")), EAbort);
    SetMessageBoxHook({});

    QWidget panel;
    auto* inner = new QWidget(&panel);
    auto* ed = new QLineEdit(inner);
    auto* btn = new QPushButton(&panel);
    // The edit sits one level deeper, in inner, so this also checks that the call reaches nested
    // widgets. Buttons stay enabled, since only editing is held back.
    SetReadOnly(&panel, true, true);
    EXPECT_TRUE(ed->isReadOnly());
    EXPECT_EQ(ed->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(ed->palette().color(QPalette::Base), EditColor(true));
    EXPECT_TRUE(btn->isEnabled());
    SetEditable(&panel, true, true);
    EXPECT_FALSE(ed->isReadOnly());

    TfrmSample form;
    // Not a widget itself: its window must be found by walking up the parents.
    auto* child = new QObject(inner);
    EXPECT_EQ(FormOwner(child), &panel);   // a parentless widget is a window
    auto* onForm = new QLineEdit(&form);
    EXPECT_EQ(FormOwner(onForm), &form);
    EXPECT_EQ(FindByClass<QLineEdit>(&form), onForm);
    // The second call must return the timer made by the first, not another one.
    EXPECT_EQ(CreateSingle<QTimer>(&form), CreateSingle<QTimer>(&form));
    EXPECT_TRUE(TrySetOrdProp(onForm, "maxLength", 5));
    EXPECT_EQ(onForm->maxLength(), 5);
    // An unknown name gives false, and an empty text when reading, so callers can try a property
    // on widgets of different kinds.
    EXPECT_FALSE(TrySetOrdProp(onForm, "noSuchProperty", 1));
    onForm->setText(QStringLiteral("abc"));
    EXPECT_EQ(TryGetStrProp(onForm, "text"), QStringLiteral("abc"));
    EXPECT_EQ(TryGetStrProp(onForm, "noSuch"), QString());
}

TEST_F(FormsTest, FixPlacementPullsAWindowBackOntoTheDesktop)
{
    auto* w = CreateForm<TfrmSample>();
    // The window gets a geometry and counts as visible but never appears, so no window manager can
    // move it before FixPlacement does.
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    // The window is 400 wide, so 300 pixels hang over the right edge and 50 over the top.
    w->move(screen().width() - 100, -50);
    FixPlacement(w);
    // right() is the last pixel inside the window, hence the limit of width - 1.
    EXPECT_LE(w->frameGeometry().right(), screen().width() - 1);
    EXPECT_GE(w->frameGeometry().top(), 0);
}

TEST(WindowHelpers, OneBeepServesBothHalvesWithTheWarningAndErrorTones)
{
    std::vector<std::pair<int, int>> beeps;
    // Records frequency and duration instead of sounding, so the order of the tones can be
    // compared.
    SetBeepHandler([&beeps](int f, int d) { beeps.emplace_back(f, d); });
    SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::Ok;
    });
    EXPECT_EQ(WarningBeep(QStringLiteral("Внимание"), QMessageBox::Ok), QMessageBox::Ok);
    Beep(true);
    SetMessageBoxHook({});
    SetBeepHandler({});
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{glBeepWarnFreq, glBeepWarnDuration}, {glBeepErrFreq, glBeepErrDuration}}));
    // The recorded tones are compared with the globals above and with fixed numbers here, so
    // changing the globals alone is noticed too.
    EXPECT_EQ(beeps.front(), std::make_pair(270, 300));
    EXPECT_EQ(beeps.back(), std::make_pair(370, 500));
}

TEST(WindowHelpers, ReadOnlyPanelHoldsCombosAndCheckBoxesTooAndEditableFreesThem)
{
    QWidget panel;
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    auto* inner = new QWidget(&panel);
    auto* combo = new QComboBox(inner);
    combo->addItems({QStringLiteral("Нал"), QStringLiteral("Карта"), QStringLiteral("Кредит")});
    auto* edCombo = new QComboBox(&panel);
    edCombo->setEditable(true);
    edCombo->addItems({QStringLiteral("1"), QStringLiteral("2")});
    auto* check = new QCheckBox(QStringLiteral("&Скидка"), inner);
    auto* radio = new QRadioButton(QStringLiteral("Возврат"), &panel);
    auto* ed = new QLineEdit(&panel);
    panel.resize(400, 300);
    // Sized to their contents: a click in the middle hits the box and its text.
    for (QWidget* w : std::initializer_list<QWidget*>{combo, check, radio})
        w->adjustSize();
    check->move(0, 40);
    radio->move(0, 80);
    panel.show();
    // Taken before the panel is locked, because SetEditable has to bring back this very policy.
    const Qt::FocusPolicy comboFocus = combo->focusPolicy();

    auto wheel = [](QWidget* w) {
        // An angle of -120 is one notch down, which moves a working combo box to its next item.
        QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &ev);
    };
    // The events are sent directly to the widgets, whatever has the focus. Taking the focus away
    // is therefore not enough to pass: the widgets must refuse the input itself.
    auto tryToChange = [&] {
        QTest::mouseClick(check, Qt::LeftButton);
        QTest::keyClick(check, Qt::Key_Space);
        QTest::mouseClick(radio, Qt::LeftButton);
        QTest::keyClick(combo, Qt::Key_Down);
        wheel(combo);
        // Typing picks an item by its first letter.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("К"));
        // Two of the items begin with this letter and the current one does not, so a combo box
        // that is not held would leave index 0.
        QApplication::sendEvent(combo, &press);
    };

    SetReadOnly(&panel, true, true);
    for (QWidget* w : std::initializer_list<QWidget*>{combo, edCombo, check, radio, ed})
        EXPECT_TRUE(IsReadOnly(w)) << w->metaObject()->className();
    // An editable combo box has a line edit inside, which needs a read-only flag of its own.
    EXPECT_TRUE(edCombo->lineEdit()->isReadOnly());
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(check->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(combo->palette().color(QPalette::Base), EditColor(true));
    tryToChange();
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(radio->isChecked());
    EXPECT_EQ(combo->currentIndex(), 0);

    SetEditable(&panel, true, true);
    for (QWidget* w : std::initializer_list<QWidget*>{combo, edCombo, check, radio, ed})
        EXPECT_FALSE(IsReadOnly(w)) << w->metaObject()->className();
    EXPECT_FALSE(edCombo->lineEdit()->isReadOnly());
    EXPECT_EQ(combo->focusPolicy(), comboFocus);
    EXPECT_EQ(check->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(combo->palette().color(QPalette::Base), EditColor(false));
    // The same inputs that were refused must work again, otherwise the refusals above could come
    // from clicks that missed.
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(check->isChecked());
    QTest::mouseClick(radio, Qt::LeftButton);
    EXPECT_TRUE(radio->isChecked());
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST(FormGlobals, FontHeightStartsAtTheDesignedThirteenSoBaseWindowsAreNotScaled)
{
    EXPECT_EQ(kStartFontHeight, 13);
    const int keep = glFontHeight;
    // Other tests change the global, so the start value is put back for this check and the value
    // found here is restored at the end.
    glFontHeight = kStartFontHeight;
    auto* w = CreateForm<TfrmSample>();
    EXPECT_FALSE(w->FontScaled());
    EXPECT_EQ(w->size(), QSize(400, 300));
    // There is no fixture here to delete leftover windows.
    delete w;
    glFontHeight = keep;
}

TEST(FormHelpers, PageControlTabsAreTakenOverOnlyUnderTheSystemStyle)
{
    ASSERT_TRUE(IsSystemStyle());
    // Kept by name, because setStyle deletes the style object that was in use.
    const QString system = QApplication::style()->name();
    {
        QTabWidget pages;
        pages.addTab(new QWidget, QStringLiteral("Общие"));
        FixPageControlWhite(&pages);
        EXPECT_FALSE(pages.tabBar()->styleSheet().isEmpty());
    }
    QString other;
    // Takes some installed style other than the current one. Case is ignored, as a style's name
    // and its factory key may differ in case.
    for (const QString& key : QStyleFactory::keys())
        if (key.compare(system, Qt::CaseInsensitive) != 0)
            other = key;
    ASSERT_FALSE(other.isEmpty());
    QApplication::setStyle(other);
    EXPECT_FALSE(IsSystemStyle());
    {
        QTabWidget pages;
        pages.addTab(new QWidget, QStringLiteral("Общие"));
        FixPageControlWhite(&pages);
        EXPECT_TRUE(pages.tabBar()->styleSheet().isEmpty());   // the style draws its own tabs
    }
    QApplication::setStyle(system);
    EXPECT_TRUE(IsSystemStyle());
    // A style sheet on the application must also stop the takeover, although the system style is
    // active again.
    qApp->setStyleSheet(QStringLiteral("QWidget { color: black; }"));
    {
        QTabWidget pages;
        FixPageControlWhite(&pages);
        EXPECT_TRUE(pages.tabBar()->styleSheet().isEmpty());
    }
    // Left in place, the sheet would colour the widgets of later tests.
    qApp->setStyleSheet(QString());
}

TEST_F(FormsTest, AWindowOpenedFromTheMenuIsOwnedByTheApplication)
{
    GetMMItems().Clear();
    TMMItemForm* item = RegistryMMForm<TfrmSample>(QStringLiteral("Окно"), QStringLiteral("Тест"), 0, -1);
    item->OnClick(nullptr);
    // A QPointer, because the window is going to be deleted by code other than this test.
    QPointer<TfrmBase> form = item->ExistingForm();
    ASSERT_TRUE(form);
    form->close();   // closing only hides it
    EXPECT_TRUE(form);
    // The application ends: the window goes with it, before the application object does.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    // The signal was raised by name and the application goes on running, so later tests are not
    // affected. A null pointer here means the window was deleted and not just hidden again.
    EXPECT_FALSE(form);
    GetMMItems().Clear();
}

// A dialog of fields: a name, an amount and a check box, then OK and Cancel.
class TfrmFieldsDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmFieldsDlg(QWidget* owner = nullptr) : TfrmAnketa(owner)
    {
        auto* v = new QVBoxLayout(CPanel);
        // Created in this order, which Qt also takes as the tab order, so edAmount is the last
        // field.
        edName = new QLineEdit(CPanel);
        edAmount = new QLineEdit(CPanel);
        v->addWidget(edName);
        v->addWidget(edAmount);
        resize(300, 200);
    }
    QLineEdit* edName;
    QLineEdit* edAmount;
};

// Enter in the last (or only) field confirms as OK does; in an earlier field it does not; with
// OK disabled it does nothing.
TEST_F(FormsTest, EnterInTheLastFieldConfirmsTheDialog)
{
    struct Case {
        bool lastField;
        bool okEnabled;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int result;
    };
    // Where Enter must not confirm, mrCancel is expected: the timer callback sets it after it
    // finds the dialog still open. The second row presses the Enter key of the number pad, which
    // Qt reports as a key of its own.
    const Case cases[] = {
        {true, true, Qt::Key_Return, Qt::NoModifier, mrOk},
        {true, true, Qt::Key_Enter, Qt::KeypadModifier, mrOk},
        {false, true, Qt::Key_Return, Qt::NoModifier, mrCancel},
        {true, false, Qt::Key_Return, Qt::NoModifier, mrCancel},
    };
    for (const Case& c : cases) {
        // One number identifies the case: the key code, plus 1 for the last field, plus 2 for OK
        // enabled.
        SCOPED_TRACE(int(c.key) + (c.lastField ? 1 : 0) + (c.okEnabled ? 2 : 0));
        auto* d = CreateForm<TfrmFieldsDlg>();
        QTimer::singleShot(0, d, [&] {
            QApplication::setActiveWindow(d);
            d->btnOk->setEnabled(c.okEnabled);
            QLineEdit* field = c.lastField ? d->edAmount : d->edName;
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("12"));
            QTest::keyClick(field, c.key, c.mods);
            // Still visible means that Enter did not close the dialog; ending it here keeps
            // ShowModal from waiting for ever.
            if (d->isVisible())
                d->SetModalResult(mrCancel);
        });
        EXPECT_EQ(d->ShowModal(), c.result);
        delete d;
    }
    // The only field.
    auto* d = CreateForm<TfrmFieldsDlg>();
    // With edName disabled, edAmount is the only field that can take the focus.
    d->edName->setEnabled(false);
    QTimer::singleShot(0, d, [&] {
        QApplication::setActiveWindow(d);
        d->edAmount->setFocus();
        QTest::keyClick(d->edAmount, Qt::Key_Return);
        if (d->isVisible())
            d->SetModalResult(mrCancel);
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    delete d;
}

// The window's keys win: a part's action with a key the window holds gives it up when the window
// shows; its other keys stay; pressed inside the part, the window's action runs.
TEST_F(FormsTest, TheWindowsKeysWinOverThoseOfItsParts)
{
    auto* w = CreateForm<TfrmSample>();
    auto* own = new QAction(QStringLiteral("Очистить"), w);
    own->setShortcut(QKeySequence(Qt::Key_F7));
    w->addAction(own);
    auto* part = new QLineEdit(w);
    w->setCentralWidget(part);
    auto* search = new QAction(QStringLiteral("Поиск"), part);
    search->setShortcuts({QKeySequence(Qt::Key_F7), QKeySequence(Qt::Key_F6)});
    // Live only while the focus is in the part. With F7 held by both actions Qt would call the key
    // ambiguous and trigger neither.
    search->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    part->addAction(search);
    // The keys are compared at show, so both actions have to be in place before it.
    w->show();
    EXPECT_EQ(search->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_F6)});
    QSignalSpy ownSpy(own, &QAction::triggered);
    QSignalSpy searchSpy(search, &QAction::triggered);
    QApplication::setActiveWindow(w);
    part->setFocus();
    // Both keys go to the part that has the focus: F7 must reach the window's action and F6 the
    // part's own.
    QTest::keyClick(part, Qt::Key_F7);
    QTest::keyClick(part, Qt::Key_F6);
    EXPECT_EQ(ownSpy.count(), 1);
    EXPECT_EQ(searchSpy.count(), 1);
}

// The window opens where it was closed, however many times the program starts.
TEST_F(FormsTest, TheWindowOpensWhereItWasClosedAtEveryStart)
{
    QRect first;
    // A new window on each pass, with only the storage in between, acts as a new start of the
    // program.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        auto* w = CreateForm<TfrmSample>();
        w->show();
        // A window manager may still place and frame the window after show, so the geometry is
        // settled only once the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        if (start == 0) {
            w->setGeometry(120, 90, 400, 300);
            QCoreApplication::processEvents();
            // Read back instead of assumed to be 120, 90, since the platform may adjust the
            // request.
            first = w->geometry();
        } else {
            // Compared with the first start and not the previous one, so a small shift adds up: an
            // error of 30 pixels per start would be 60 by the third.
            EXPECT_EQ(w->geometry(), first);
        }
        w->close();
        delete w;
    }
}

// A message box stands over the window that asked, also when no window is active.
TEST_F(FormsTest, AMessageBoxStandsOverTheWindowThatAsked)
{
    // Without a hook a real box is shown, which this test needs in order to measure it.
    SetMessageBoxHook({});
    auto* w = CreateForm<TfrmSample>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->setGeometry(10, 30, 380, 280);
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active);
        QApplication::setActiveWindow(active ? w : nullptr);
        QRect box;
        // The box exists only while MessageBox is blocking, so a repeating timer looks for it
        // every 20 ms and answers it from inside that call.
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(t); b && b->isVisible()) {
                    // Taken before done() closes the box.
                    box = b->frameGeometry();
                    b->done(QMessageBox::Ok);
                }
        });
        answer.start();
        MessageBox(QMessageBox::Information, QStringLiteral("Проверка"), QMessageBox::Ok);
        answer.stop();
        // Still null if no box was found, in which case its centre would mean nothing.
        ASSERT_FALSE(box.isNull());
        // The centre is enough: the box need not fit wholly inside the window.
        EXPECT_TRUE(w->frameGeometry().contains(box.center())) << box.center().x() << "," << box.center().y();
    }
}

} // namespace

#include "FrmBaseTest.moc"
