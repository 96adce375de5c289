/*
 * Keeps the sort order of a grid's dataset and applies it through the query's IndexFieldNames.
 * Orders from the settings, the design or the SQL are parsed into a TSortList; changes go into
 * FCurrSort, and SyncCurrSort then hands them to the query and calls OnChange. FDefSort holds the
 * default, worked out once per dataset, and FTmpSort the order the query has now. Datasets other
 * than TIBCQuery are not sorted from here.
 */
#include "SortGrid.h"

#include "SortDlg.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/db/IbcUtils.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/ProfileDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QRegularExpression>

#include <memory>

namespace kel::pos {

namespace {

QStringList Words(const QString& part) { return part.simplified().split(u' ', Qt::SkipEmptyParts); }

bool HasDesc(const QStringList& words)
{
    return words.contains(QStringLiteral("DESC"), Qt::CaseInsensitive);
}

// The hourglass while the rows are sorted, also when sorting fails.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

QString TSortList::AsString() const
{
    QStringList parts;
    for (const TSortItem& i : *this)
        parts << (i.Desc ? i.FieldName + QStringLiteral(" DESC") : i.FieldName);
    return parts.join(u';');
}

TField* FieldByOriginEx(TIBCQuery* query, const QString& origin)
{
    if (!query)
        return nullptr;
    if (TField* f = FieldByOrigin(query, origin))
        return f;
    // Second try without regard to case, as ParseSqlSort upper-cases the ORDER BY text. The first
    // match wins.
    for (TField* f : query->FieldList())
        if (!f->Origin().isEmpty() && f->Origin().compare(origin, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

void ParseSqlSort(TSortList& list, TIBCQuery* query)
{
    list.clear();
    if (!query)
        return;
    const QString order = query->GetOrderBy().toUpper().trimmed();
    if (order.isEmpty())
        return;
    for (const QString& part : order.split(u',')) {
        const QStringList words = Words(part);
        if (words.isEmpty())
            continue;
        const QString& ref = words[0];
        bool isNumber = false;
        const int n = ref.toInt(&isNumber);
        TField* f = nullptr;
        // In "2 DESC, M.NAME, PRICE" the first term goes by column number, the second by origin
        // and the third by field name. A term that finds no field, such as 0, is dropped.
        if (isNumber && n > 0)
            f = FieldByIndex(query, n);
        else if (ref.contains(u'.'))
            f = FieldByOriginEx(query, ref);
        else if (!isNumber)
            f = query->FindField(ref);
        if (f)
            list.Add(f->FieldName(), HasDesc(words));
    }
}

TSortGrid::TSortGrid(QObject* owner) : QObject(owner) {}
TSortGrid::~TSortGrid() = default;

TIBCQuery* TSortGrid::CheckDS() const { return dynamic_cast<TIBCQuery*>(FDS.data()); }

bool TSortGrid::CheckField(const QString& fieldName) const
{
    return FDS && FDS->FindField(fieldName);
}

void TSortGrid::SortListFromStr(TSortList& list, const QString& str) const
{
    list.clear();
    for (const QString& part : str.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        const QStringList words = Words(part);
        if (words.isEmpty() || !CheckField(words[0]))
            continue;
        // The field's own name is stored, not the spelling in str, because SyncCurrSort and
        // IsDefSort compare orders as case-sensitive strings. Unknown names were skipped above, so
        // a stored order still loads after one of its columns has gone.
        list.Add(FDS->FindField(words[0])->FieldName(), HasDesc(words));
    }
}

void TSortGrid::SetDataSet(TDataSet* ds)
{
    if (ds == FDS.data())
        return;
    FDS = ds;
    FDefSort.reset();
    FCurrSort.clear();
    // With the order still empty, this pass works out the new dataset's default and takes over the
    // order the query has. The second pass applies the stored order.
    SyncCurrSort();
    const QString stored = ReadSort();
    if (!stored.isEmpty())
        SortListFromStr(FCurrSort, stored);
    SyncCurrSort();
    if (FDS && FDS->Active())
        FDS->First();
}

void TSortGrid::SyncCurrSort()
{
    TIBCQuery* q = CheckDS();
    if (!q)
        return;
    if (!FDefSort) {
        FDefSort = std::make_unique<TSortList>();
        if (!FDesignSort.isEmpty())
            SortListFromStr(*FDefSort, FDesignSort);
        else
            ParseSqlSort(*FDefSort, q);
    }
    if (!q->IndexFieldNames().isEmpty())
        SortListFromStr(FTmpSort, q->IndexFieldNames());
    else
        FTmpSort = *FDefSort;
    if (FCurrSort.empty())
        FCurrSort = FTmpSort;
    // Equal strings do not prove that the rows are sorted, as FTmpSort falls back to the default
    // when the query has no index fields. An ORDER BY default is already in the fetched rows and
    // can be left alone; a design order such as "NAME" need not be, so it is set each time.
    if (FCurrSort.AsString() != FTmpSort.AsString() || FKeepSort || !FDesignSort.isEmpty())
        q->SetIndexFieldNames(FCurrSort.AsString());
    if (OnChange)
        OnChange(*this);
}

void TSortGrid::SetSort(const QString& fieldName, bool desc)
{
    if (!CheckField(fieldName))
        return;
    WaitCursor wait;
    FCurrSort.clear();
    FCurrSort.Add(FDS->FindField(fieldName)->FieldName(), desc);
    SyncCurrSort();
}

void TSortGrid::SetSortFromStr(const QString& str)
{
    if (str.isEmpty())
        return;
    SortListFromStr(FCurrSort, str);
    SyncCurrSort();
}

bool TSortGrid::IsDefSort() const
{
    return FCurrSort.AsString() == (FDefSort ? FDefSort->AsString() : QString());
}

QString TSortGrid::SortHint() const
{
    QStringList parts;
    for (const TSortItem& i : FCurrSort) {
        const TField* f = FDS ? FDS->FindField(i.FieldName) : nullptr;
        parts << (f ? f->DisplayLabel() : i.FieldName) + u' ' + (i.Desc ? QChar(0x2228) : QChar(0x2227));
    }
    return parts.join(u' ');
}

QString TSortGrid::SubKey() const { return CompSubKey(this, false); }

QString TSortGrid::ReadSort() const
{
    return FStorage ? FStorage->ReadStrKey(SubKey(), QStringLiteral("Sort"), QString()) : QString();
}

void TSortGrid::WriteSort(const QString& sort)
{
    if (FStorage)
        FStorage->WriteStrKey(SubKey(), QStringLiteral("Sort"), sort, QString());
}

void TSortGrid::FillDlg(TfrmSortDlg& dlg)
{
    QStringList labels;
    const QStringList current = FCurrSort.AsString().split(QRegularExpression(QStringLiteral("[ ;]")), Qt::SkipEmptyParts);
    // Visible fields go first to claim their labels; a hidden field with the same label is then
    // not offered. Labels are noted before the check against the current order, so a field already
    // in use also blocks its namesakes.
    for (const bool visiblePass : {true, false}) {
        for (TField* f : FDS->FieldList()) {
            if (f->Visible() != visiblePass)
                continue;
            if (labels.contains(f->DisplayLabel(), Qt::CaseInsensitive))
                continue;
            if (!f->Visible() && f->DisplayLabel() == f->FieldName())
                continue;
            labels << f->DisplayLabel();
            if (current.contains(f->FieldName()))
                continue;
            QObject* item = dlg.FieldItem(f->FieldName());
            item->setProperty("Label", f->DisplayLabel());
            dlg.AllCols->AddItem(f->DisplayLabel(), item, false);
        }
    }
    dlg.AllCols->SortByColumn(1, true);
    // These rows come straight from FCurrSort, past the filters above, so a hidden field in the
    // order is kept when OK rebuilds it.
    for (const TSortItem& i : FCurrSort) {
        const TField* f = FDS->FindField(i.FieldName);
        if (!f)
            continue;
        QObject* item = dlg.FieldItem(f->FieldName());
        item->setProperty("Label", f->DisplayLabel());
        dlg.SortCols->AddItem(f->DisplayLabel(), item, i.Desc);
    }
}

void TSortGrid::ApplyDlg(TfrmSortDlg& dlg)
{
    FCurrSort.clear();
    if (dlg.cbResetSort->isChecked()) {
        // SetDataSet treats an empty stored string as no stored order.
        WriteSort(QString());
        if (FDefSort)
            FCurrSort = *FDefSort;
    } else {
        dlg.SortCols->ForEachItem([this](QObject* item, int, bool checked) {
            FCurrSort.Add(TfrmSortDlg::FieldOf(item), checked);
        });
        // Without the save box the new order still applies now, and the stored one stays as it
        // was.
        if (dlg.cbSaveSort->isChecked())
            WriteSort(FCurrSort.AsString());
    }
    SyncCurrSort();
}

bool TSortGrid::ExecDlg()
{
    // FillDlg relies on this check: it uses FDS directly.
    if (!CheckDS())
        return false;
    std::unique_ptr<TfrmSortDlg> dlg(CreateForm<TfrmSortDlg>());
    FillDlg(*dlg);
    if (!dlg->Exec())
        return false;
    ApplyDlg(*dlg);
    return true;
}

} // namespace kel::pos
