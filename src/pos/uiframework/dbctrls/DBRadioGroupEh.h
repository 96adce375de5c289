#pragma once
// A data-aware radio group over an integer field: a titled box with one radio button per item,
// the button's index (its id in ButtonGroup) being the field's value. An empty field, or a
// value no button has, checks none. Picking a button puts a browsing dataset into edit; the
// value is written on the dataset's UpdateRecord (Post calls it), or at once with WriteAtOnce.
// No button can be picked while the group's own ReadOnly, the field or the dataset is
// read-only.
//   auto* rg = new TDBRadioGroupEh(panel);  rg->setTitle("Подключение сканера");
//   rg->SetItems({"Клавиатура", "COM порт"});  rg->SetDataSource(&dsParams);  rg->SetDataField("ScannerMode");
#include "DBEditsEh.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace kel::pos {

class TDBRadioGroupEh : public QGroupBox, public TDBControlEh {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QString Caption READ title WRITE setTitle)
public:
    explicit TDBRadioGroupEh(QWidget* parent = nullptr);

    // The buttons' captions, top to bottom; setting them makes the buttons anew and shows the
    // field's value on them.
    QStringList Items() const;
    void SetItems(const QStringList& items);
    QButtonGroup* ButtonGroup() const { return FGroup; }
    // The checked button's index, -1 when none is.
    int ItemIndex() const { return FGroup->checkedId(); }
    // Whether the user may change the value now.
    bool CanChange() const { return FDataLink.CanModify(); }

private:
    class Button;
    void ShowValue();

    QButtonGroup* FGroup;
    bool FShowing = false;
};

} // namespace kel::pos
