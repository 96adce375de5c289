#pragma once
// The goods area's list windows describe their grids the same way: lookup fields over the
// dictionary modules that are there, then a designed column list in which a lookup column whose
// dictionary was not made stays out.
//   AddLookupIfLoaded(qrMain, "DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
//   AddDesignedColumns(Grid()->Columns(), qrMain, {{"DOC_ID", "Чек ИД", true}, {"ASUM", "Сумма", true, true}});
//   qrMain->AfterOpen = [this](TDataSet&) { WidenColumnsToContents(Grid()); };
#include <QString>

#include <initializer_list>

namespace kel::pos {

class TDataSet;
class TDBGridEh;
class TGridColumns;

// Adds the text lookup field Name (Size characters) reading SourceResult of the Source row whose
// SourceKey equals the field Key; nothing when the dictionary's dataset is not there.
void AddLookupIfLoaded(TDataSet* DataSet, const char* Name, int Size, TDataSet* Source, const char* SourceKey,
                       const char* SourceResult, const char* Key);

struct TDesignedColumn {
    const char* Field;
    const char* Title;   // UTF-8; "Group|Title" for a two-level title
    bool Shown;
    bool FooterSum = false;
};

// Replaces the grid's columns by the designed ones. Upper-case names are the statement's own
// columns; a mixed-case name is a lookup or calculated field and is left out when the dataset
// has no such field.
void AddDesignedColumns(TGridColumns& Columns, TDataSet* DataSet, std::initializer_list<TDesignedColumn> Cols);

// Widens each shown column narrower than its title, a cell or its footer needs, measured in the
// fonts the grid draws them with; a wider column (the user's) stays as it is.
void WidenColumnsToContents(TDBGridEh* Grid);

// The shown column of Field takes the room the other shown columns leave of the rows' width,
// never less than its title, cells and footer need.
void StretchColumnToRoom(TDBGridEh* Grid, const QString& Field);

} // namespace kel::pos
