/*
 * Helpers that build a list's lookup fields and columns and then fit the column widths. Lookup
 * fields have to be added before the columns, because a mixed-case column is kept only if its
 * field is already found. The width functions skip hidden columns and measure contents, so they
 * are of use once rows are loaded.
 */
#include "ListColumns.h"

#include "foundation/db/DataSet.h"
#include "foundation/db/GridColumns.h"
#include "uiframework/grid/ColumnFit.h"
#include "uiframework/grid/DBGridEh.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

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
        // "NodeName" differs from its upper-case form and needs an existing field; "MED_NAME" does
        // not differ and is added without a lookup.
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

void StretchColumnToRoom(TDBGridEh* Grid, const QString& Field)
{
    QTableView* view = Grid->View();
    const QHeaderView* header = view->horizontalHeader();
    TGridColumn* stretch = nullptr;
    int stretchId = -1;
    int used = 0;
    for (int id = 0; id < Grid->Columns().Count(); ++id) {
        TGridColumn* c = Grid->Columns().Items(id);
        if (!c->Visible() || header->isSectionHidden(id))
            continue;
        // Only the first shown column of the field stretches; a second one counts as used room.
        if (!stretch && c->FieldName().compare(Field, Qt::CaseInsensitive) == 0) {
            stretch = c;
            stretchId = id;
            continue;
        }
        used += header->sectionSize(id);
    }
    if (!stretch)
        return;
    // With 800 pixels of rows and 500 used by the others, the column gets 300; if its contents
    // need 340, it gets 340 and the columns overrun the view.
    const int width = std::max(ColumnNeeds(Grid, stretchId).Content, view->viewport()->width() - used);
    if (stretch->Width() != width)
        stretch->SetWidth(width);
}

} // namespace kel::pos
