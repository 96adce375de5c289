/*
 * Window helpers: message boxes that stand over the asking window, questions that end an action by
 * throwing EAbort, read-only states for controls, and placement of windows. Questions go through
 * MessageBox, which calls the hook when one is set and otherwise shows a TMessageBoxEx over the
 * window AskingWindow finds. Read-only state lives on the controls themselves, either in Qt's
 * readOnly property or in a dynamic property that one shared event filter reads at each event. The
 * hook and the filter serve the whole process, and the code works on widgets, so it belongs to the
 * GUI thread.
 */
#include "MixFuncWin.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpacerItem>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace kel::pos {

namespace {
// The function-local static is built at the first call, so the hook can be set from another file's
// static initialisation whatever the order.
TMessageBoxFn& Hook()
{
    static TMessageBoxFn fn;
    return fn;
}
} // namespace

QColor EditColor(bool readOnly)
{
    return QApplication::palette().color(readOnly ? QPalette::Button : QPalette::Base);
}

void SetMessageBoxHook(TMessageBoxFn fn) { Hook() = std::move(fn); }

QWidget* AskingWindow()
{
    // A modal window blocks the others, so it is tried before the active window and before the
    // window of the focused control.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    if (QWidget* w = QApplication::focusWidget())
        return w->window();
    // No window active (between two windows, or before the window manager activated one): the
    // modal window in front, else the program's first visible window.
    QWidget* first = nullptr;
    // A modal window returns at once, while a plain visible one is only remembered, so a modal
    // window later in the list still wins. Popups and tooltips are passed over because they vanish
    // by themselves, and the new box would have one as its parent.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->isMinimized() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip
            || qobject_cast<QMessageBox*>(w))
            continue;
        if (w->isModal())
            return w;
        if (!first)
            first = w;
    }
    return first;
}

int TitleNeedWidth(const QWidget* window)
{
    // The window system adds the program's name to a caption that lacks it ("Ошибка — Zorvel
    // Касса"); a title bar too narrow for it keeps the first and last letters only.
    QString title = window->windowTitle();
    // Measures the caption as it will be shown: a title already ending with the program's name
    // stays as it is, and an empty one becomes the name alone.
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.endsWith(program))
        title = title.isEmpty() ? program : title + QStringLiteral(" \u2014 ") + program;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // The frame's icon and its three buttons, each about a title bar's height square, and margins.
    const int bar = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
                             QFontMetrics(font).height() + 8);
    // Four squares stand for the icon and three buttons. A 200-pixel caption with a bar of 30
    // needs 200 + 120 + 32 = 352; on a screen only 320 wide the result is cut to 320.
    int need = QFontMetrics(font).horizontalAdvance(title) + 4 * bar + 32;
    if (const QScreen* s = window->screen())
        need = std::min(need, s->availableGeometry().width());
    return need;
}

void PlaceOver(QWidget* window, const QWidget* owner)
{
    const QScreen* scr = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // Equal frame and client sizes mean that no frame is known yet. An owner of 800x600 inside a
    // frame of 810x635 then adds 10x35, so that centring counts the title bar too.
    QSize size = window->frameGeometry().size();
    // A window not framed yet gets a frame like the owner's.
    if (owner && size == window->size())
        size += owner->frameGeometry().size() - owner->geometry().size();
    QRect r(QPoint(), size);
    r.moveCenter(owner ? owner->frameGeometry().center() : scr ? scr->availableGeometry().center() : QPoint());
    if (scr) {
        const QRect avail = scr->availableGeometry();
        // On a screen spanning 0 to 1919 a window 400 wide may start at 1520 at most. For one 2000
        // wide that limit would be -80; the inner max raises it to 0, which keeps the left edge on
        // screen and the bounds in the order std::clamp requires.
        r.moveLeft(std::clamp(r.left(), avail.left(), std::max(avail.left(), avail.right() - r.width() + 1)));
        r.moveTop(std::clamp(r.top(), avail.top(), std::max(avail.top(), avail.bottom() - r.height() + 1)));
    }
    window->move(r.topLeft());
}

// The owner decides only where the box stands, while the parent is the Qt parent; the two may
// differ. FOwner turns null if that window is destroyed first, and the box is then centred on the
// primary screen.
TMessageBoxEx::TMessageBoxEx(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                             QWidget* owner, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent), FOwner(owner)
{
}

void TMessageBoxEx::showEvent(QShowEvent* e)
{
    // The box takes its width from its layout when it shows (and again when its details open):
    // room for the whole caption is kept there.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // QMessageBox can replace its layout, and the spacer goes with the old one. indexOf
        // compares pointers only, so asking about a deleted spacer does not touch it.
        if (!FTitleRoom || grid->indexOf(FTitleRoom) < 0) {
            FTitleRoom = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
            // The item spans every column in a row of its own, so its width holds for the box as a
            // whole and not for one column.
            grid->addItem(FTitleRoom, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        }
        // The width is measured at each show because caption and screen may have changed.
        // changeSize does not tell the layout, hence the invalidate after it.
        FTitleRoom->changeSize(TitleNeedWidth(this), 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        grid->invalidate();
    }
    // The base class works out the box's size here, so the spacer must be ready before and the
    // placing must come after. Spontaneous shows come from the window system, such as a restore
    // after minimising, and leave the box where the user put it.
    QMessageBox::showEvent(e);
    // Over the window that asks, also where the window manager would not place it so.
    if (!e->spontaneous())
        PlaceOver(this, FOwner);
}

QMessageBox::StandardButton MessageBox(QMessageBox::Icon icon, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    // With a hook set no widget is created, and the hook's answer is returned as it is.
    if (Hook())
        return Hook()(icon, text, buttons, defaultButton);
    QWidget* owner = AskingWindow();
    TMessageBoxEx box(icon, QApplication::applicationDisplayName(), text, buttons, owner, owner);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec runs a nested event loop: timers and other events are still handled while the caller
    // waits for the answer.
    return QMessageBox::StandardButton(box.exec());
}

// Returns only on Yes, so the caller can put the action right after the call. Esc and the close
// button count as No and therefore throw.
void ConfirmAbort(const QString& message, QMessageBox::StandardButton defaultButton)
{
    if (MessageBox(QMessageBox::Question, message, QMessageBox::Yes | QMessageBox::No, defaultButton) != QMessageBox::Yes)
        throw EAbort();
}

// okResult names the answer that lets the action go on: with No given, Yes is the answer that
// aborts. It has to be Yes or No, the only buttons offered.
void WarningAbort(const QString& message, QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton okResult)
{
    if (MessageBox(QMessageBox::Warning, message, QMessageBox::Yes | QMessageBox::No, defaultButton) != okResult)
        throw EAbort();
}

QMessageBox::StandardButton WarningBeep(const QString& message, QMessageBox::StandardButtons buttons)
{
    // The beep comes first because MessageBox does not return until the user has answered.
    Beep(false);
    return MessageBox(QMessageBox::Warning, message, buttons);
}

QWidget* FormOwner(QObject* component)
{
    // Follows QObject parents, so it also works from a timer or another object that is no widget.
    // It stops at the innermost window: for a control in a dialog that belongs to the main window
    // the result is the dialog.
    for (QObject* o = component; o; o = o->parent())
        if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            return static_cast<QWidget*>(o);
    return nullptr;
}

bool TrySetOrdProp(QObject* object, const char* name, qint64 value)
{
    if (!object)
        return false;
    // Looks up declared properties only. setProperty with an unknown name would add a dynamic
    // property instead, and the caller could not tell that nothing took the value.
    const int i = object->metaObject()->indexOfProperty(name);
    if (i < 0)
        return false;
    const QMetaProperty p = object->metaObject()->property(i);
    if (!(p.isEnumType() || p.typeId() == QMetaType::Int || p.typeId() == QMetaType::Bool
          || p.typeId() == QMetaType::LongLong || p.typeId() == QMetaType::UInt))
        return false;
    // write converts the number to the property's type, so 1 becomes true for a bool; it returns
    // false when the property cannot be written.
    return p.write(object, QVariant::fromValue<qlonglong>(value));
}

QString TryGetStrProp(QObject* object, const char* name)
{
    // An empty result has several meanings: no object, no such property, a property of another
    // type, or a string that is really empty.
    if (!object)
        return {};
    const int i = object->metaObject()->indexOfProperty(name);
    if (i < 0 || object->metaObject()->property(i).typeId() != QMetaType::QString)
        return {};
    return object->metaObject()->property(i).read(object).toString();
}

namespace {

// Controls Qt gives no read-only state: choices whose value a click, the wheel or a key changes.
bool IsChoiceControl(const QWidget* w)
{
    if (qobject_cast<const QComboBox*>(w))
        return true;
    // Plain push buttons are not choices, so they can still be clicked inside a read-only panel.
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->isCheckable();
    // Scroll bars are sliders as well, but must keep working so that read-only content can be
    // scrolled.
    return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

const char* const kReadOnlyProp = "kelReadOnly";
const char* const kFocusProp = "kelFocusPolicy";

// Keeps the user from changing a read-only choice control; focus, Tab, Enter and Esc still work.
class TReadOnlyGuard : public QObject {
public:
    static TReadOnlyGuard* Instance()
    {
        // The QPointer turns null when the application object deletes its children, so a later
        // application object in the same process gets a new guard.
        static QPointer<TReadOnlyGuard> guard;   // goes with the application object
        if (!guard)
            guard = new TReadOnlyGuard(QCoreApplication::instance());
        return guard;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The filter stays installed when a control becomes editable again, so the property
        // decides at each event. Returning true swallows the event before the control sees it.
        if (!o->property(kReadOnlyProp).toBool())
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        // The Alt+letter of a check box or radio button arrives as this event, not as a key press
        // on the control.
        case QEvent::Shortcut:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return Changes(static_cast<QKeyEvent*>(e));
        default:
            return false;
        }
    }

private:
    using QObject::QObject;

    // Keys that choose, toggle or step; any other key goes on to the window as usual.
    static bool Changes(const QKeyEvent* k)
    {
        switch (k->key()) {
        case Qt::Key_Space:
        case Qt::Key_Select:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        // F4 opens a combo box's list.
        case Qt::Key_F4:
            return true;
        default:
            break;
        }
        // Typed text picks a combo box item by its first letters.
        const QString text = k->text();
        // "a" is refused, while Ctrl+A goes on to the window. The texts of Tab, Enter and Esc are
        // control characters, not printable, so these keys pass as well.
        return !text.isEmpty() && text.at(0).isPrint()
               && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
};

void SetEditColor(QWidget* control, bool readOnly)
{
    QPalette pal = control->palette();
    pal.setColor(QPalette::Base, EditColor(readOnly));
    control->setPalette(pal);
}

void SetTabStop(QWidget* control, bool readOnly)
{
    if (readOnly) {
        // The policy is saved only once: a second read-only call would otherwise save the NoFocus
        // set by the first and lose the real one.
        if (!control->property(kFocusProp).isValid())
            control->setProperty(kFocusProp, int(control->focusPolicy()));
        control->setFocusPolicy(Qt::NoFocus);
    } else {
        // Without a saved policy, or with a saved NoFocus, the control gets StrongFocus. Making a
        // control editable with setTabStop therefore puts it into the Tab order even if it was
        // never read-only.
        const QVariant was = control->property(kFocusProp);
        control->setFocusPolicy(was.isValid() && was.toInt() != Qt::NoFocus ? Qt::FocusPolicy(was.toInt())
                                                                             : Qt::StrongFocus);
        // An invalid QVariant removes the dynamic property, so the next read-only call saves the
        // policy afresh.
        control->setProperty(kFocusProp, QVariant());
    }
}

} // namespace

// Tries three cases in order: a choice control, a control with a readOnly property, and a
// container whose children are visited. The descent ends at the first control that has a state, so
// the inner line edit of a spin box is not handled separately.
void SetReadOnly(QWidget* control, bool readOnly, bool setTabStop)
{
    if (!control)
        return;
    if (IsChoiceControl(control)) {
        // Installing the same filter again does not double it, so repeated calls are harmless.
        control->installEventFilter(TReadOnlyGuard::Instance());
        control->setProperty(kReadOnlyProp, readOnly);
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // The filter watches the combo box only; its line edit receives its own events and
            // needs its own read-only flag.
            if (combo->isEditable() && combo->lineEdit())
                combo->lineEdit()->setReadOnly(readOnly);
            SetEditColor(combo, readOnly);
        }
        if (setTabStop)
            SetTabStop(control, readOnly);
        return;
    }
    const int i = control->metaObject()->indexOfProperty("readOnly");
    if (i >= 0) {
        control->setProperty("readOnly", readOnly);
        if (setTabStop)
            SetTabStop(control, readOnly);
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QTextEdit*>(control)
            || qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control))
            SetEditColor(control, readOnly);
        return;
    }
    for (QWidget* c : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        SetReadOnly(c, readOnly, setTabStop);
}

bool IsReadOnly(const QWidget* control)
{
    if (!control)
        return false;
    if (IsChoiceControl(control))
        return control->property(kReadOnlyProp).toBool();
    // A container has no such property and reports false, even when every edit inside it is
    // read-only.
    return control->property("readOnly").toBool();
}

void SetReadOnly(std::initializer_list<QWidget*> controls, bool readOnly, bool setTabStop)
{
    for (QWidget* c : controls)
        SetReadOnly(c, readOnly, setTabStop);
}

void FixPlacement(QWidget* form)
{
    const QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The area covers all screens of the virtual desktop, so a window on a second monitor stays
    // there.
    const QRect desk = s->availableVirtualGeometry();
    QRect g = form->frameGeometry();
    // Bottom and right are corrected first, top and left last, so the title bar wins for a window
    // too large to fit. On a desktop from 0 to 1079 a window 1200 high first moves to top -120 and
    // then back to 0.
    if (g.bottom() > desk.bottom())
        g.moveBottom(desk.bottom());
    if (g.right() > desk.right())
        g.moveRight(desk.right());
    if (g.top() < desk.top())
        g.moveTop(desk.top());
    if (g.left() < desk.left())
        g.moveLeft(desk.left());
    form->move(g.topLeft());
}

void ShowRestore(QWidget* form)
{
    if (form->isMinimized()) {
        // Clears the minimised flag alone, so a window that was maximised before comes back
        // maximised.
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        form->show();
    } else {
        // Must be read before show, after which the window always counts as visible. A window
        // shown for the first time is not moved here.
        const bool wasVisible = form->isVisible();
        form->show();
        if (wasVisible)
            FixPlacement(form);
    }
    form->raise();
    form->activateWindow();
}

bool FieldVisible(const QTableView* grid, const TField* field)
{
    // The grid must use the TDataSource directly as its model; with any other model, or none, the
    // answer is false.
    const auto* ds = grid ? qobject_cast<const TDataSource*>(grid->model()) : nullptr;
    if (!ds || !field)
        return false;
    const int col = ds->ColumnOf(field);
    return col >= 0 && !grid->isColumnHidden(col);
}

void Restart(QTimer* timer)
{
    // A stopped timer is started too. Calls that follow each other faster than the interval keep
    // it from firing until they pause.
    timer->stop();
    timer->start();
}

} // namespace kel::pos
