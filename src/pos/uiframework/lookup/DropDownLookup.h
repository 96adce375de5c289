#pragma once
// The drop-down list of lookup editors (lookup combos, lookup columns of grids) that name it as
// their drop-down form class: a private copy of the lookup rows taken at each opening, shown
// in a read-only grid with a search panel that filters while typing, optionally grouped by a
// category column; the chosen row's key goes back to the editor.
//   RegisterLookupForms();                                    // once, at program start
//   combo->SetDropDownFormClass(QStringLiteral("TfrmDropDownLookup"));
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/DropDownForm.h"

#include "foundation/db/MemTable.h"
#include "foundation/db/TreeModels.h"

#include <QPointer>
#include <QVariant>

class QTreeView;

namespace kel::pos {

// The rows grouped by the category: group rows show the value alone, bold, in the first
// column shown.
class TLookupGroupModel : public TGroupModel {
public:
    using TGroupModel::TGroupModel;
    int TextColumn = 0;

protected:
    QVariant GroupData(const QModelIndex& index, int role) const override;
};

class TfrmDropDownLookup : public TCustomDropDownFormEh {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 320;
    static constexpr int DesignHeight = 361;

    explicit TfrmDropDownLookup(QWidget* parent = nullptr);
    ~TfrmDropDownLookup() override;

    TDBGridEh* Grid;
    TMemTable* tbLookup;
    TDataSource* DataSource() const { return Grid->DataSource(); }

    // The provider of the lookup rows.
    TDataSet* DataSet() const { return FDataSet.data(); }
    void SetDataSet(TDataSet* ds) { FDataSet = ds; }
    const QString& KeyField() const { return FKeyField; }
    void SetKeyField(const QString& s) { FKeyField = s; }
    const QVariant& KeyValue() const { return FKeyValue; }
    void SetKeyValue(const QVariant& v) { FKeyValue = v; }
    // Fields shown, separated by "," or ";".
    const QString& ColumnFields() const { return FColumnFields; }
    void SetColumnFields(const QString& s) { FColumnFields = s; }
    const QString& CategoryField() const { return FCategoryField; }
    void SetCategoryField(const QString& s) { FCategoryField = s; }
    bool SearchOnShow() const { return FSearchOnShow; }
    void SetSearchOnShow(bool v) { FSearchOnShow = v; }
    // Column titles shown; off also switches multi-line titles off.
    bool ColumnTitle() const { return FColumnTitle; }
    void SetColumnTitle(bool v);
    bool MultiLineTitles() const { return FMultiLineTitles; }

    // The grouped view (shown instead of the grid's rows while a category groups them).
    QTreeView* GroupView() const { return FGroupView; }
    TLookupGroupModel* GroupModel() const { return FGroupModel; }
    bool Grouped() const { return FGrouped; }
    TDropDownBoxEh* DropDownBoxSettings() const { return FDropDownBox; }

    // The owner's read-only state: a lookup combo's, the owning grid's read-only option for its
    // cell editor; false otherwise.
    virtual bool IsReadOnly() const;

protected:
    void Loaded();
    void InitDataForOwner() override;
    void AfterShow() override;
    bool CanAccept() const override;
    QVariantList ReturnParams() const override;
    // Detaches the copy of the lookup rows.
    void AfterClose() override;
    // Its own (scaled) width, or the owner's when that is wider; the box's width is the plain
    // list's.
    int OpeningWidth(const TDropDownBoxEh& box, int ownerWidth) const override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // The grid and the grouped view let go of the copy of the lookup rows.
    void DetachViews();
    void ReadFromOwner();
    void ApplyGrouping();
    void SyncGroupCurrent();
    bool RecordFilter(TDataSet& ds);

    QPointer<TDataSet> FDataSet;
    QString FKeyField;
    QVariant FKeyValue;
    QString FColumnFields;
    QString FCategoryField;
    bool FSearchOnShow = false;
    bool FColumnTitle = true;
    bool FMultiLineTitles = true;
    int FDevelopFontHeight = 13;
    TDropDownBoxEh* FDropDownBox = nullptr;
    QTreeView* FGroupView;
    TLookupGroupModel* FGroupModel;
    bool FGrouped = false;
    QStringList FSearchWords;
};

// Registers "TfrmDropDownLookup" as a drop-down form class.
void RegisterLookupForms();

} // namespace kel::pos
