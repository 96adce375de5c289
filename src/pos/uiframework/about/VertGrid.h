#pragma once
// A read-only vertical property grid over the current record of a dataset: one line per field
// (label, value) under category lines that stay expanded; a line may show its value as a link,
// whose click is reported by field name.
//   grid->SetDataSet(Params);  grid->AddRow("Поддержка", "SUPEMAIL", "EMAIL", true);
//   grid->Refresh();  connect(grid, &TVertGrid::linkClicked, ...);
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

namespace kel::pos {

class TDataSet;

class TVertGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit TVertGrid(QWidget* parent = nullptr);

    static constexpr int kLabelColWidth = 235;

    void SetDataSet(TDataSet* dataSet) { FDataSet = dataSet; }
    TDataSet* DataSet() const { return FDataSet; }
    // Adds a line at the end of its category (a new category goes last).
    void AddRow(const QString& category, const QString& field, const QString& label, bool link = false);
    void ClearRows();
    // Reads the values of the dataset's current record into the lines.
    void Refresh();

    QStringList Categories() const;
    QStringList Fields() const;                     // in the order shown
    QStringList CategoryFields(const QString& category) const;
    QString RowLabel(const QString& field) const;
    QString RowValue(const QString& field) const;
    QString RowCategory(const QString& field) const;
    bool IsLink(const QString& field) const;
    // What a click on a link line's value does; nothing for other lines.
    void ClickLink(const QString& field);

signals:
    void linkClicked(const QString& field);

private:
    QTreeWidgetItem* FindRow(const QString& field) const;
    QTreeWidgetItem* FindCategory(const QString& category) const;

    QPointer<TDataSet> FDataSet;
};

} // namespace kel::pos
