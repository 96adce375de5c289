#pragma once
// What views bind to: a table model over a dataset. One column per field (the view hides the
// invisible ones), one row per record as the dataset shows them (filtered and sorted); the
// display text is the field's, a Boolean field is a check box, editing goes through the
// field's text. While the dataset's controls are disabled the model holds still and is reset
// once they are enabled again.
//   TDataSource ds;  ds.SetDataSet(qrItems);  view->setModel(&ds);
//   connect(&ds, &TDataSource::currentRowChanged, ...);   // the dataset's cursor moved
#include "DataSet.h"

#include <QAbstractTableModel>

#include <exception>
#include <functional>
#include <memory>

namespace kel::pos {

class TGridColumns;

// Runs the body of a slot bound to data: whatever it throws goes to the application's
// exception handler (or the one set here), never through Qt's signal code. False when it threw.
bool GuardDataSlot(const std::function<void()>& body);
using TDataErrorHandler = std::function<void(std::exception_ptr)>;
// An empty handler brings the application's back.
void SetDataErrorHandler(TDataErrorHandler handler);

class TDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ValueRole = Qt::UserRole + 1;   // the field's value, as stored

    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* dataSet);
    // With a column set, the model's columns are its columns (not owned); null: one per field.
    TGridColumns* Columns() const { return FGridColumns; }
    void SetColumns(TGridColumns* columns);
    TField* FieldAt(int column) const;
    int ColumnOf(const TField* field) const;
    // The dataset's current record as a model row (-1 none); setting it moves the dataset. A
    // move the dataset refuses (a pending post fails) goes to the exception handler and
    // currentRowChanged tells the views the row the dataset stayed on.
    int CurrentRow() const;
    void SetCurrentRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool submit() override;   // posts a pending edit
    void revert() override;   // cancels it

signals:
    void currentRowChanged(int row);
    void stateChanged();
    void fieldChanged(const QString& fieldName);
    void focusControlRequested(const QString& fieldName);
    void updateRecordRequested();   // bound editors should write their pending text now

private:
    class Link;
    friend class Link;
    void OnDataEvent(TDataEvent event, qintptr info);
    int ColumnTotal() const;
    void ColumnsChanged();
    bool WriteCell(const QModelIndex& index, const QVariant& value, int role);

    std::unique_ptr<Link> FLink;
    TGridColumns* FGridColumns = nullptr;
    int FColumns = 0;
    bool FFrozen = false;
    bool FDirty = false;
    int FFrozenRows = 0;
};

} // namespace kel::pos
