#pragma once
// The link of a data-aware control to one field of a data source. Any widget holds one (by
// composition) and hands it three callbacks: show the field's value, write the control's value
// into the field, and (optionally) take the focus. The link follows the data source: a moved
// cursor, a reset, a changed field value or a cancelled edit shows the value again.
//   TFieldDataLink link(this);                 // this: the control (also the link's parent)
//   link.OnDataChange = [&] { setText(link.Field() ? link.Field()->Text() : QString()); };
//   link.OnUpdateData = [&] { link.Field()->SetText(text()); };
//   link.SetDataSource(ds);  link.SetFieldName("NAME");
//   // the user typed:  link.UserChanged();   (refused: the field's value shows again)
//   // leaving the control writes the pending value (the link watches FocusOut itself)
//   link.SetWriteAtOnce(true);                 // each change written as it is made
#include "foundation/db/DataSource.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kel::pos {

class TFieldDataLink : public QObject {
    Q_OBJECT
public:
    // control: the widget the link serves; it becomes the link's parent.
    explicit TFieldDataLink(QWidget* control);
    ~TFieldDataLink() override;

    QWidget* Control() const { return FControl; }
    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* source);
    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& name);

    TDataSet* DataSet() const;
    // The bound field of the data source's dataset (looked up by name each time); null when
    // the source, its dataset or the field is missing.
    TField* Field() const;
    // The dataset is open.
    bool Active() const;
    // The dataset is in edit or insert state.
    bool Editing() const;

    // The control's own read-only setting (its published ReadOnly).
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly);
    // Whether the user may change the value: open dataset, field present, neither the control,
    // the field nor the dataset read-only, and the dataset modifiable.
    bool CanModify() const;

    // Before a user change: puts a browsing dataset into edit. False (nothing changed) when the
    // value cannot be modified or the dataset refused; the error goes to the data error handler.
    bool Edit();
    // The user changed the control's value: it is written at the next UpdateRecord.
    void Modified();
    // A change the user made in the control: marked modified and the dataset put into edit;
    // when that is refused the change is dropped and the field's value shown again. Whether
    // the change stands. Called once the control holds the changed value.
    bool UserChanged();
    // Before a change the user is about to make (a button about to toggle): the dataset put
    // into edit; when that is refused the field's value shows again and false says so.
    bool BeginUserChange();
    // Every change the user makes is written into the field at once, so that what is computed
    // from the field follows the typing; a value the field refuses stays pending, and the next
    // write (leaving the control, the dataset's UpdateRecord on Post) raises it. Off: a change
    // waits for those writes.
    bool WriteAtOnce() const { return FWriteAtOnce; }
    void SetWriteAtOnce(bool atOnce) { FWriteAtOnce = atOnce; }
    bool IsModified() const { return FModified; }
    // Drops a pending change and shows the field's value again.
    void Reset();
    // Writes a pending change through OnUpdateData (the dataset's UpdateRecord and leaving the
    // control call it). What OnUpdateData raises goes on to the caller; the change stays pending.
    void UpdateRecord();
    // Runs write, a change of the field the control does not show: a change pending in the
    // control stays as the user typed it.
    void WriteBehind(const std::function<void()>& write);
    // Asks the control to take the focus (OnFocus, else the control's own); true when it did.
    bool FocusControl();

    std::function<void()> OnDataChange;     // show the field's value (also with no field)
    std::function<void()> OnUpdateData;     // write the control's value into Field()
    std::function<void()> OnEditingChange;  // the state or CanModify may have changed
    std::function<bool()> OnFocus;          // optional: focus the control, return whether it did

    // The field links bound to a data source, in binding order.
    static std::vector<TFieldDataLink*> LinksOf(const TDataSource* source);

signals:
    // After every data change shown (OnDataChange has run).
    void dataChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DatasetLink;
    void Rebind();
    void DataEvent(TDataEvent event, qintptr info);
    bool IsMyField(const TField* field) const;

    QPointer<QWidget> FControl;
    QPointer<TDataSource> FDataSource;
    QString FFieldName;
    bool FReadOnly = false;
    bool FModified = false;
    bool FWriting = false;
    bool FStartingEdit = false;
    bool FWriteAtOnce = false;
    // A value of the control went into the field since the field's value last showed: leaving
    // the control shows it again, as the field formats it.
    bool FWritten = false;
    std::unique_ptr<DatasetLink> FLink;
    std::vector<QMetaObject::Connection> FConnections;
};

// Asks every field link of source to focus the control bound to field; when none took the
// focus and field is a lookup field, asks again for the dataset's field named by the lookup's
// key fields (one level only). True when a control took the focus.
bool FocusControlEx(TField* field, TDataSource* source);

} // namespace kel::pos
