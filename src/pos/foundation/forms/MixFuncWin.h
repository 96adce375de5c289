#pragma once
// The window side of the shared helpers: message boxes that abort silently, component lookup,
// read-only control states, placement fixes and timer restart. The beeps and the file and
// process helpers are the system side's (MixFuncSys.h), included here.
//   ConfirmAbort("Удалить запись?");              // anything but Yes ends the action silently
//   SetReadOnly(panel, true, true);               // every edit inside the panel
#include "foundation/db/MixFuncSys.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QTableView;
class QTimer;

namespace kel::pos {

class TField;

// An edit's validator that turns what is typed into upper case (login names).
class TUpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// Edit colours: editable (the window colour) and read-only (the button-face colour).
QColor EditColor(bool readOnly);

// Modal questions go through this hook so that tests answer them; the default shows a box.
using TMessageBoxFn = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)>;
void SetMessageBoxHook(TMessageBoxFn fn);   // an empty function restores the default
// The window a message is asked over: the modal window in front, the active window, else the
// program's first visible window; null when none is shown.
QWidget* AskingWindow();
// The width a window needs for its whole caption in the frame's title bar: the caption as the
// window system shows it (the program's name after it), at the title bar's font, beside the
// frame's icon and buttons; never more than the screen's width.
int TitleNeedWidth(const QWidget* window);
// Puts a window (its frame) centred over owner, inside owner's screen; without owner, centred
// on the primary screen.
void PlaceOver(QWidget* window, const QWidget* owner);

// A message box that stands over the window that asked (Owner) and is wide enough for its whole
// caption, both settled when it shows (its size is known only then).
class TMessageBoxEx : public QMessageBox {
public:
    TMessageBoxEx(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* owner,
                  QWidget* parent = nullptr);
    QWidget* Owner() const { return FOwner; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QPointer<QWidget> FOwner;
    class QSpacerItem* FTitleRoom = nullptr;
};

QMessageBox::StandardButton MessageBox(QMessageBox::Icon icon, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

void ConfirmAbort(const QString& message, QMessageBox::StandardButton defaultButton = QMessageBox::Yes);
void WarningAbort(const QString& message, QMessageBox::StandardButton defaultButton = QMessageBox::No,
                  QMessageBox::StandardButton okResult = QMessageBox::Yes);
QMessageBox::StandardButton WarningBeep(const QString& message, QMessageBox::StandardButtons buttons);

// The first object owned by owner of class T that passes test; null when none.
template <class T> T* FindByClass(QObject* owner, const std::function<bool(T*)>& test = {})
{
    if (!owner)
        return nullptr;
    for (QObject* c : owner->children())
        if (auto* t = dynamic_cast<T*>(c); t && (!test || test(t)))
            return t;
    return nullptr;
}
// One per owner: the existing object of class T or a new one.
template <class T> T* CreateSingle(QObject* owner)
{
    if (T* t = FindByClass<T>(owner))
        return t;
    return new T(owner);
}
// The object itself or the first of its owners that is a window; null when none.
QWidget* FormOwner(QObject* component);

bool TrySetOrdProp(QObject* object, const char* name, qint64 value);
QString TryGetStrProp(QObject* object, const char* name);

// A control with a read-only state (edits, spin boxes, and here also combo boxes, check boxes,
// radio buttons and sliders, whose clicks, wheel and keys are then refused) gets it, with
// setTabStop also leaves or rejoins the Tab order, and edits take the colour of EditColor;
// any other control passes the call to its child controls.
void SetReadOnly(QWidget* control, bool readOnly, bool setTabStop);
// Whether SetReadOnly made the control read-only (or it has a read-only property set).
bool IsReadOnly(const QWidget* control);
void SetReadOnly(std::initializer_list<QWidget*> controls, bool readOnly, bool setTabStop);
inline void SetEditable(QWidget* control, bool canEdit, bool setTabStop) { SetReadOnly(control, !canEdit, setTabStop); }
inline void SetEditable(std::initializer_list<QWidget*> controls, bool canEdit, bool setTabStop)
{
    SetReadOnly(controls, !canEdit, setTabStop);
}

// Moves a window reaching off the desktop back onto it (not beyond its top-left corner).
void FixPlacement(QWidget* form);
// Minimised: restored; otherwise shown, and a window visible already is put in place and
// brought forward.
void ShowRestore(QWidget* form);

// Whether the grid has a visible column for the field.
bool FieldVisible(const QTableView* grid, const TField* field);
// The interval starts again.
void Restart(QTimer* timer);

} // namespace kel::pos
