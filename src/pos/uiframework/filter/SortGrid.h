#pragma once
// The sort order of a grid's query: the default order from its ORDER BY (or a designed text),
// the current order applied as the query's client sort (IndexFieldNames), the user's order kept
// per window as "Sort", and the "Сортировка" dialog that builds an order from the fields.
//   TSortGrid sort(frame);  sort.SetStorage(form->Storage());  sort.SetDataSet(qr);
//   sort.SetSort("PRICE", true);   // qr->IndexFieldNames() == "PRICE DESC"
#include "foundation/forms/FrmStorage.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kel::pos {

class TDataSet;
class TField;
class TIBCQuery;
class TFrmStorage;
class TfrmSortDlg;

struct TSortItem {
    QString FieldName;
    bool Desc = false;
};

class TSortList : public std::vector<TSortItem> {
public:
    void Add(const QString& fieldName, bool desc) { push_back({fieldName, desc}); }
    // "NAME;PRICE DESC"; empty for an empty list.
    QString AsString() const;
};

// The default order of a query from its ORDER BY: positions, "alias.COLUMN" and field names;
// what resolves to no field is dropped.
void ParseSqlSort(TSortList& list, TIBCQuery* query);
// The field of that alias.column (or table.column), else the first whose Origin equals it.
TField* FieldByOriginEx(TIBCQuery* query, const QString& origin);

class TSortGrid : public QObject {
public:
    explicit TSortGrid(QObject* owner = nullptr);
    ~TSortGrid() override;

    TDataSet* DataSet() const { return FDS; }
    void SetDataSet(TDataSet* ds);
    TFrmStorage* Storage() const { return FStorage; }
    void SetStorage(TFrmStorage* storage) { FStorage = storage; }
    bool KeepSort() const { return FKeepSort; }
    void SetKeepSort(bool v) { FKeepSort = v; }
    const QString& DesignSort() const { return FDesignSort; }
    void SetDesignSort(const QString& v) { FDesignSort = v; }
    const TSortList& CurrSort() const { return FCurrSort; }
    const TSortList* DefSort() const { return FDefSort.get(); }

    void SetSort(const QString& fieldName, bool desc);
    void SetSortFromStr(const QString& str);
    void SyncCurrSort();
    // The dialog; true when the user confirmed it.
    bool ExecDlg();
    bool IsDefSort() const;
    QString SortHint() const;
    TIBCQuery* CheckDS() const;
    bool CheckField(const QString& fieldName) const;
    void SortListFromStr(TSortList& list, const QString& str) const;
    QString ReadSort() const;
    void WriteSort(const QString& sort);

    // The dialog's two halves, so a caller can show it its own way.
    void FillDlg(TfrmSortDlg& dlg);
    void ApplyDlg(TfrmSortDlg& dlg);

    std::function<void(TSortGrid& sender)> OnChange;

private:
    QString SubKey() const;

    TSortList FCurrSort;
    TSortList FTmpSort;
    std::unique_ptr<TSortList> FDefSort;
    QPointer<TDataSet> FDS;
    QPointer<TFrmStorage> FStorage;
    bool FKeepSort = false;
    QString FDesignSort;
};

} // namespace kel::pos
