#pragma once
// The list of a grid's named filters, to save the current filter under a name ("Сохранить
// фильтр как") or to pick one to load ("Загрузить фильтр"); names can be deleted on the way,
// which reaches the settings only when the dialog ends with OK.
//   QStringList names = filter.FilterList;  QString name;
//   if (TfrmFilterList::Exec(names, name, true)) { filter.RemoveOutOfList(names); ... }
#include "foundation/forms/FrmBase.h"

class QLineEdit;

namespace kel::pos {

class TfrGridList;

class TfrmFilterList : public TfrmAnketa {
    Q_OBJECT
public:
    TfrmFilterList(const QStringList& names, bool save, QWidget* owner = nullptr);

    // True for OK: filterList becomes the names left, filterName the chosen one.
    static bool Exec(QStringList& filterList, QString& filterName, bool save);

    TfrGridList* frList;
    QWidget* plName;
    QLineEdit* edName;
    QAction* actDelete;

    QStringList Names();
    QString FilterName() const { return FFilterName; }
    bool SaveMode() const { return FSave; }
    // A click on a name: copied into the name box (save), or OK (load).
    void NameClick();
    void DeleteClick();
    void UpdateActions();

protected:
    void OkClick() override;

private:
    bool FSave;
    QString FFilterName;
};

} // namespace kel::pos
