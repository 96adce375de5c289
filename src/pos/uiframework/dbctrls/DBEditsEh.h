#pragma once
// Data-aware editors: a line edit, a number edit, a spin box, a memo, a date/time edit and a
// check box, each bound to one field of a data source through a TFieldDataLink. Each shows the
// field's value, puts a browsing dataset into edit when the user changes the value, writes the
// value on the dataset's UpdateRecord (Post calls it) and when the user leaves the control (or
// at once, with WriteAtOnce), answers focus requests for its field, and is read-only while its
// own ReadOnly, the field or the dataset is. DataSource, DataField and readOnly are Qt
// properties (the shared SetReadOnly and the tab-order dialog read them by name); each has an
// attached label.
//   auto* ed = new TDBEditEh(panel);  ed->SetDataSource(&dsData);  ed->SetDataField("NAME");
//   ed->ControlLabel()->SetCaption("Наименование");  ed->ControlLabel()->SetVisible(true);
#include "FieldDataLink.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace kel::pos {

// The label attached to a data-aware edit: its caption and whether it shows. The QLabel
// itself is made on first request, beside the control (same parent), with the control as buddy.
class TControlLabelEh : public QObject {
    Q_OBJECT
public:
    explicit TControlLabelEh(QWidget* control);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    QLabel* Label();

private:
    QWidget* FControl;
    QString FCaption;
    bool FVisible = false;
    QPointer<QLabel> FLabel;
};

// What the editors share; the tab-order dialog and the record-edit dialog reach every editor
// through it.
class TDBControlEh {
public:
    explicit TDBControlEh(QWidget* control) : FDataLink(control), FControlLabel(control) {}
    virtual ~TDBControlEh() = default;
    TFieldDataLink& DataLink() { return FDataLink; }
    TControlLabelEh* ControlLabel() { return &FControlLabel; }
    TDataSource* GetDataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    QString DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    // The control's own read-only setting (the Qt property "readOnly" of every editor).
    bool ReadOnly() const { return FDataLink.ReadOnly(); }
    void SetReadOnly(bool readOnly) { FDataLink.SetReadOnly(readOnly); }
    // Each change written into the field as the user makes it (TFieldDataLink::WriteAtOnce).
    bool WriteAtOnce() const { return FDataLink.WriteAtOnce(); }
    void SetWriteAtOnce(bool atOnce) { FDataLink.SetWriteAtOnce(atOnce); }
    // The data source as a QObject, for the Qt property "DataSource".
    QObject* DataSourceObject() const { return GetDataSource(); }
    void SetDataSourceObject(QObject* source) { SetDataSource(qobject_cast<TDataSource*>(source)); }

protected:
    TFieldDataLink FDataLink;
    TControlLabelEh FControlLabel;
};

// The editor behind a widget, or null when it is no data-aware editor.
TDBControlEh* AsDBControl(QWidget* control);

// Esc in a control with a pending change drops it, as the grid does (true, key taken);
// otherwise the key goes on (to the dialog's Cancel).
bool EscapeResets(QKeyEvent* e, TFieldDataLink& link);

// A line edit. While the user can change the value it shows the field's edit text; a
// read-only one shows the display text, as a grid does.
class TDBEditEh : public QLineEdit, public TDBControlEh {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TDBEditEh(QWidget* parent = nullptr);

protected:
    virtual void ShowValue();
    virtual void WriteValue();
    void UpdateEditing();
    void keyPressEvent(QKeyEvent* e) override;
};

// A line edit for numbers: right-aligned, typing limited to what a number can hold. Its text is
// selected whenever it takes the focus from the keyboard or the program, and when its window
// comes to the front again (after a message box too), so the amount typed next replaces the
// one shown; a click places the caret.
class TDBNumberEditEh : public TDBEditEh {
    Q_OBJECT
public:
    explicit TDBNumberEditEh(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* e) override;
};

// A spin box over an integer field. With a special value text, the lowest value is the empty
// field (it shows the text, and choosing it empties the field); without one an empty field
// shows the lowest value. The range is set before the box is bound.
class TDBSpinEditEh : public QSpinBox, public TDBControlEh {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TDBSpinEditEh(QWidget* parent = nullptr);
    // The box stands at the empty value.
    bool IsEmpty() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void UpdateEditing();
    bool FShowing = false;
};

class TDBMemoEh : public QPlainTextEdit, public TDBControlEh {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TDBMemoEh(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void UpdateEditing();
    bool FShowing = false;
};

// A date (date fields) or date and time edit; an empty field shows blank and clearing the
// edit (Delete on a selected value) makes the field empty. Typing works as on a masked edit:
// digits overwrite the date in place, a selection typed over is blanked first ("_" marks a
// blank digit), BackSpace and Delete blank digits, a separator ends a part typed short ("3."
// reads as "03"). A complete valid date is taken at once; a date left incomplete or invalid
// falls back to the one the edit had. A digit that finds no place left is no digit lost: the
// keys typed since the cursor last moved are a whole date typed anew, and go over a blank date
// in turn (End, BackSpace, "13.12.2026" gives 13.12.2026); more digits than a date holds, a
// digit typed right after a date typed whole included, are refused with a beep and the whole
// date selected.
class TDBDateTimeEditEh : public QDateTimeEdit, public TDBControlEh {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TDBDateTimeEditEh(QWidget* parent = nullptr);
    bool IsEmpty() const;
    // Clears the value as the user would (the field becomes empty at the next write).
    void ClearValue();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void UpdateEditing();
    void UserChanged();
    // The edit shows a text typed so far that is not its value.
    bool TypingPending() const;
    // Shows the value again, dropping what was typed so far.
    void DropTyping();
    // The typing of the masked-edit kind; true when the key was one of its keys.
    bool TypeKey(QKeyEvent* e);
    // The text being typed over: the edit's own, or today's date when the edit is empty.
    QString TypingText() const;
    // Shows a typed text with the cursor at pos (or `selected` characters from pos selected); a
    // complete valid date becomes the value.
    void ShowTyped(const QString& text, int pos, int selected = 0);
    // The cursor moved, the focus or the value changed: the keys typed so far are no run.
    void EndRun();
    bool FShowing = false;
    // The digits and separators typed since the cursor last moved, and the value before them.
    QString FRun;
    QDateTime FRunStart;
    // The date shown was made whole by typed keys, and the cursor has not moved since: a digit
    // that finds no place after it is one too many, whatever ended the run meanwhile.
    bool FTypedWhole = false;
};

// A check box over a Boolean field (or one whose value is ValueChecked / ValueUnchecked).
class TDBCheckBoxEh : public QCheckBox, public TDBControlEh {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(QString Caption READ text WRITE setText)
public:
    explicit TDBCheckBoxEh(QWidget* parent = nullptr);
    // For non-Boolean fields: the values written for checked and unchecked.
    QVariant ValueChecked = 1;
    QVariant ValueUnchecked = 0;

protected:
    void nextCheckState() override;

private:
    void ShowValue();
};

} // namespace kel::pos
