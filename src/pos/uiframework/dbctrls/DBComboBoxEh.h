#pragma once
// A data-aware combo box over one field: a list of texts to pick from (Items) and, unless it is
// made list-only, any typed text. It shows the field's value (a value the list lacks shows as
// typed text), puts a browsing dataset into edit when the user types or picks, and writes the
// value on the dataset's UpdateRecord (Post calls it) and when the user leaves the box: as text
// into a text field, as the number into a number field, and an empty (or blank) box as an empty
// value, so that a required field refuses it. While the box is empty it shows EmptyText as a
// hint. Nothing changes the value while its own ReadOnly, the shared SetReadOnly, the field or
// the dataset is read-only: no typing, no list, no wheel, no arrow keys.
//   auto* cb = new TDBComboBoxEh(panel);  cb->SetDataSource(dsData);  cb->SetDataField("SPEED");
//   cb->SetItems({"9600", "57600"});  cb->SetEmptyText("Не указано");
//   cb->ControlLabel()->SetCaption("Скорость");  cb->ControlLabel()->SetVisible(true);
#include "DBEditsEh.h"

#include <QComboBox>
#include <QStringList>

namespace kel::pos {

class TDBComboBoxEh : public QComboBox, public TDBControlEh {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QString EmptyText READ EmptyText WRITE SetEmptyText)
    Q_PROPERTY(bool ListOnly READ ListOnly WRITE SetListOnly)
public:
    explicit TDBComboBoxEh(QWidget* parent = nullptr);

    // The texts offered; setting them keeps the value shown.
    QStringList Items() const;
    void SetItems(const QStringList& items);
    // The hint shown while the box is empty.
    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString& text);
    // Only the list's texts can be picked (no typing); a value the list lacks shows empty, one
    // it holds in another case shows as the list's item.
    bool ListOnly() const { return !isEditable(); }
    void SetListOnly(bool listOnly);
    // The text the box holds: the typed text, or the picked item's.
    QString Text() const { return currentText(); }
    // Whether the user may change the value now.
    bool CanChange() const;

    void showPopup() override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void ShowValue();
    void WriteValue();
    void UpdateEditing();
    void WireLineEdit();
    void UserChanged();

    QString FEmptyText;
    bool FShowing = false;
};

} // namespace kel::pos
