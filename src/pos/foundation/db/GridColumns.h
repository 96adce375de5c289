#pragma once
// The columns a grid shows over a dataset: each with or without a field (a column without one
// is drawn by its host, such as the image column), a title ("|" starts a new title line), a
// width, visibility, a place, a footer and a cell-text hook. TDataSource maps its model columns
// through them once they are set; a table view's header then follows the columns (Attach), so
// the window layout writer's header reads and moves go straight to them.
//   TGridColumns cols;  cols.RebuildFromFields(qr);  src.SetColumns(&cols);
//   cols.ColumnByField("PRICE")->SetTitle("Цена|с НДС");  cols.Attach(view->horizontalHeader());
#include "DataSet.h"

#include <QColor>
#include <QHeaderView>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QHeaderView;

namespace kel::pos {

class TGridColumns;
class TGridColumn;

enum TSortMarkerEh { smNoneEh = 0, smDownEh = 1, smUpEh = 2 };
enum TFooterValueType { fvtNon = 0, fvtSum = 1, fvtCount = 2, fvtStaticText = 3 };

// The drop-down list of a lookup editor (a lookup combo or a grid's lookup column): the list
// dataset and its fields, the list's own columns, its size. A drop-down form class named by
// the editor shows it instead of the plain list.
struct TDropDownBoxColumnEh {
    QString FieldName;
    QString Title;
    int Width = 64;
};
struct TDropDownBoxEh {
    QPointer<TDataSet> ListSource;    // null: the editor's own list or the lookup field's dataset
    QString ListFieldNames;           // ";"- or ","-separated; empty: the editor's
    std::vector<TDropDownBoxColumnEh> Columns;
    int Width = 0;                    // 0: the editor's width
    int Rows = 7;
};

// Text of one cell as the grid shows or copies it; the host may change it.
using TGetCellTextEvent = std::function<void(TGridColumn& column, int row, QString& text)>;
// Colours of one cell; invalid colours keep the grid's own.
using TGetCellParamsEvent = std::function<void(TGridColumn* column, int row, QColor& font, QColor& back)>;

class TGridColumn {
public:
    TGridColumn(TGridColumns* owner, const QString& fieldName);

    TGridColumns* Owner() const { return FOwner; }
    const QString& FieldName() const { return FFieldName; }
    TField* Field() const;
    // The model column (stays while columns move; the place is Index).
    int ID() const;

    // Designed title; the field's label when empty. "|" separates title lines.
    QString Title() const;
    void SetTitle(const QString& s) { FTitle = s; }
    // The title as the header paints it: one line per "|" part.
    QString TitleLines() const { return QString(Title()).replace(u'|', u'\n'); }
    bool TitleButton() const { return FTitleButton; }
    void SetTitleButton(bool v) { FTitleButton = v; }

    int Width() const;
    void SetWidth(int w);
    bool Visible() const;
    void SetVisible(bool v);
    // Place among all columns, from 0.
    int Index() const;
    void SetIndex(int place);

    TSortMarkerEh SortMarker() const { return FSortMarker; }
    void SetSortMarker(TSortMarkerEh m) { FSortMarker = m; }

    TFooterValueType FooterType() const { return FFooterType; }
    void SetFooterType(TFooterValueType t) { FFooterType = t; }
    const QString& FooterText() const { return FFooterText; }
    void SetFooterText(const QString& s) { FFooterText = s; }
    // The footer value as last computed (TGridColumns::RecalcFooters).
    const QString& FooterValue() const { return FFooterValue; }

    // The drop-down list of a lookup column and the drop-down form class that shows it (empty:
    // the plain list).
    TDropDownBoxEh& DropDownBox() { return FDropDownBox; }
    const TDropDownBoxEh& DropDownBox() const { return FDropDownBox; }
    const QString& DropDownFormClass() const { return FDropDownFormClass; }
    void SetDropDownFormClass(const QString& name) { FDropDownFormClass = name; }

    // The cell's text: the field's display text, then the column's hook.
    QString CellText(int row);
    TGetCellTextEvent OnGetCellText;

private:
    friend class TGridColumns;
    TGridColumns* FOwner;
    QString FFieldName;
    mutable TField* FField = nullptr;
    mutable const TDataSet* FFieldDS = nullptr;
    QString FTitle;
    bool FTitleButton = true;
    int FWidth = 64;
    bool FVisible = true;
    TSortMarkerEh FSortMarker = smNoneEh;
    TFooterValueType FFooterType = fvtNon;
    QString FFooterText;
    QString FFooterValue;
    TDropDownBoxEh FDropDownBox;
    QString FDropDownFormClass;
};

class TGridColumns {
public:
    TGridColumns() = default;
    TGridColumns(const TGridColumns&) = delete;
    TGridColumns& operator=(const TGridColumns&) = delete;
    ~TGridColumns();

    TDataSet* DataSet() const { return FDataSet.data(); }
    void SetDataSet(TDataSet* ds) { FDataSet = ds; InvalidateFields(); }

    // Model columns in creation order.
    int Count() const { return int(FItems.size()); }
    TGridColumn* Items(int id) const { return FItems[std::size_t(id)].get(); }
    TGridColumn* operator[](int id) const { return Items(id); }
    TGridColumn* Add(const QString& fieldName = {});
    // A new column at a place (0: first).
    TGridColumn* Insert(int place, const QString& fieldName = {});
    void Clear();
    TGridColumn* ColumnByField(const QString& fieldName) const;   // case-insensitive; null when none
    int IdOf(const TGridColumn* c) const;
    // Columns in place order (visible or not).
    std::vector<TGridColumn*> InPlaceOrder() const;
    std::vector<TGridColumn*> VisibleInOrder() const;

    // "Columns built from the fields": one column per field of the dataset, visible as the
    // field is, titled by its label, width from its display width. Rebuilt by
    // RebuildFromFields; a designed column set turns it off.
    bool FromFields() const { return FFromFields; }
    void SetFromFields(bool v) { FFromFields = v; }
    void RebuildFromFields(TDataSet* ds);

    // Moves of the header follow the columns and the columns' places are the header's (kept
    // over a model reset, which makes a header forget them).
    void Attach(QHeaderView* header);
    QHeaderView* Header() const { return FHeader.data(); }
    // Takes visibility, widths and places from the attached header (before a model reset,
    // which forgets them) / gives them back to it (after).
    void CaptureFromHeader();
    void ApplyToHeader();

    // Sums/counts of the footer over every row the dataset shows.
    void RecalcFooters();
    bool HasFooters() const;

    // Changes of the column set (count, fields): the model re-reads its columns.
    std::function<void()> OnChanged;

    void InvalidateFields();

private:
    friend class TGridColumn;
    void Changed();
    int PlaceOf(int id) const;
    std::vector<std::unique_ptr<TGridColumn>> FItems;
    std::vector<int> FPlaces;   // place -> id, kept while no header is attached
    QPointer<TDataSet> FDataSet;
    QPointer<QHeaderView> FHeader;
    std::vector<QMetaObject::Connection> FHeaderLinks;
    bool FApplying = false;
    bool FFromFields = true;
};

} // namespace kel::pos
