#pragma once
// Binds one edit control to one field of a dataset, as the data-aware controls of the dialogs
// do: the control shows the field's edit text and follows every change of it; what the user
// enters is written into the field when he leaves the control, picks a choice, or when the
// record is posted (a refused value is then raised to the one posting). A read-only field
// makes the control read-only.
//   new TFieldLink(edStartSum, tb, "START_SUM");     // owned by the control
//   new TFieldLink(rgMode, tb, "ScannerMode");       // a QButtonGroup: button ids are the values
// Controls: QLineEdit, QSpinBox (its special value text, at its minimum, is the empty field),
// QCheckBox, QComboBox (the chosen text; no choice for an empty field) and QButtonGroup.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace kel::pos {

class TDataSet;
class TField;

class TFieldLink : public QObject {
public:
    // The control (or button group) owns the link.
    TFieldLink(QObject* control, TDataSet* dataSet, const QString& fieldName);
    ~TFieldLink() override;

    TField* Field() const;
    QObject* Control() const { return FControl; }
    // Shows the field's value in the control again.
    void Refresh();
    // Writes the control's value into the field (the record put in edit first). Raises what
    // the field refuses.
    void WriteField();

private:
    class Link;
    void ControlEdited();

    QPointer<QObject> FControl;
    QString FFieldName;
    std::unique_ptr<Link> FLink;
    bool FRefreshing = false;
    bool FDirty = false;
    bool FWriting = false;
};

} // namespace kel::pos
