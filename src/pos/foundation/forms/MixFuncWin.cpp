#include "MixFuncWin.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

namespace kel::pos {

namespace {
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

QMessageBox::StandardButton MessageBox(QMessageBox::Icon icon, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    if (Hook())
        return Hook()(icon, text, buttons, defaultButton);
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, QApplication::activeWindow());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void Beep(bool isError)
{
    // No tone generator here: the desktop's bell stands for both beeps.
    Q_UNUSED(isError);
    QApplication::beep();
}

void ConfirmAbort(const QString& message, QMessageBox::StandardButton defaultButton)
{
    if (MessageBox(QMessageBox::Question, message, QMessageBox::Yes | QMessageBox::No, defaultButton) != QMessageBox::Yes)
        throw EAbort();
}

void WarningAbort(const QString& message, QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton okResult)
{
    if (MessageBox(QMessageBox::Warning, message, QMessageBox::Yes | QMessageBox::No, defaultButton) != okResult)
        throw EAbort();
}

QMessageBox::StandardButton WarningBeep(const QString& message, QMessageBox::StandardButtons buttons)
{
    Beep(false);
    return MessageBox(QMessageBox::Warning, message, buttons);
}

QWidget* FormOwner(QObject* component)
{
    for (QObject* o = component; o; o = o->parent())
        if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            return static_cast<QWidget*>(o);
    return nullptr;
}

bool TrySetOrdProp(QObject* object, const char* name, qint64 value)
{
    if (!object)
        return false;
    const int i = object->metaObject()->indexOfProperty(name);
    if (i < 0)
        return false;
    const QMetaProperty p = object->metaObject()->property(i);
    if (!(p.isEnumType() || p.typeId() == QMetaType::Int || p.typeId() == QMetaType::Bool
          || p.typeId() == QMetaType::LongLong || p.typeId() == QMetaType::UInt))
        return false;
    return p.write(object, QVariant::fromValue<qlonglong>(value));
}

QString TryGetStrProp(QObject* object, const char* name)
{
    if (!object)
        return {};
    const int i = object->metaObject()->indexOfProperty(name);
    if (i < 0 || object->metaObject()->property(i).typeId() != QMetaType::QString)
        return {};
    return object->metaObject()->property(i).read(object).toString();
}

void SetReadOnly(QWidget* control, bool readOnly, bool setTabStop)
{
    if (!control)
        return;
    const int i = control->metaObject()->indexOfProperty("readOnly");
    if (i >= 0) {
        control->setProperty("readOnly", readOnly);
        if (setTabStop)
            control->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QTextEdit*>(control)
            || qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control)) {
            QPalette pal = control->palette();
            pal.setColor(QPalette::Base, EditColor(readOnly));
            control->setPalette(pal);
        }
        return;
    }
    for (QWidget* c : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        SetReadOnly(c, readOnly, setTabStop);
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
    const QRect desk = s->availableVirtualGeometry();
    QRect g = form->frameGeometry();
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
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        form->show();
    } else {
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
    const auto* ds = grid ? qobject_cast<const TDataSource*>(grid->model()) : nullptr;
    if (!ds || !field)
        return false;
    const int col = ds->ColumnOf(field);
    return col >= 0 && !grid->isColumnHidden(col);
}

void Restart(QTimer* timer)
{
    timer->stop();
    timer->start();
}

} // namespace kel::pos
