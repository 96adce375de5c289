#include "ListColumns.h"

#include "foundation/db/DataSet.h"
#include "foundation/db/GridColumns.h"
#include "uiframework/grid/ColumnFit.h"
#include "uiframework/grid/DBGridEh.h"

namespace kel::pos {

void AddLookupIfLoaded(TDataSet* DataSet, const char* Name, int Size, TDataSet* Source, const char* SourceKey,
                       const char* SourceResult, const char* Key)
{
    if (!Source)
        return;
    DataSet->AddLookupField(QString::fromLatin1(Name), ftString, Size, Source, QString::fromLatin1(SourceKey),
                            QString::fromLatin1(SourceResult), QString::fromLatin1(Key));
}

void AddDesignedColumns(TGridColumns& Columns, TDataSet* DataSet, std::initializer_list<TDesignedColumn> Cols)
{
    Columns.Clear();
    Columns.SetFromFields(false);
    for (const TDesignedColumn& c : Cols) {
        const QString field = QString::fromLatin1(c.Field);
        if (field != field.toUpper() && !DataSet->FindField(field))
            continue;
        TGridColumn* col = Columns.Add(field);
        col->SetTitle(QString::fromUtf8(c.Title));
        col->SetVisible(c.Shown);
        if (c.FooterSum)
            col->SetFooterType(fvtSum);
    }
}

void WidenColumnsToContents(TDBGridEh* Grid)
{
    for (int id = 0; id < Grid->Columns().Count(); ++id) {
        TGridColumn* c = Grid->Columns().Items(id);
        if (!c->Visible() || c->FieldName().isEmpty())
            continue;
        const int need = ColumnNeeds(Grid, id).Content;
        if (c->Width() < need)
            c->SetWidth(need);
    }
}

} // namespace kel::pos
