#pragma once
// The client-side dataset every window and data module of KelPos works with: all rows held in
// memory, a current record, fields by name, the states browse, edit and insert, post and
// cancel, calculated and lookup fields, a record filter, a client sort, bookmarks and the
// before/after events. Queries (IBCQuery.h) and in-memory tables (MemTable.h) derive from it;
// views bind through TDataSource (DataSource.h).
//   qr->Open();  for (qr->First(); !qr->Eof(); qr->Next()) sum += qr->FBN("ASUM")->AsMoney();
//   qr->Edit();  qr->FBN("QTTY")->SetAsInteger(2);  qr->Post();
#include "Variants.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <vector>

namespace kel::pos {

class TDataSet;
class TField;
class TDataLink;
class TLookupList;
class TFilterExpr;

// An event handler with an identity. A host that chains a dataset's handler (the grid frame)
// tags its own handler with a code, so it can tell its procedure from anybody else's.
template <class... Args> class TEvent {
public:
    using Fn = std::function<void(Args...)>;
    TEvent() = default;
    TEvent(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, Args...>>>
    TEvent(F f, const void* code = nullptr) : FFn(std::move(f)), FCode(code) {}
    explicit operator bool() const { return bool(FFn); }
    void operator()(Args... args) const { if (FFn) FFn(args...); }
    const void* Code() const { return FCode; }
    // Same handler procedure: both carry the same non-null code.
    bool SameCode(const void* code) const { return FCode && FCode == code; }

private:
    Fn FFn;
    const void* FCode = nullptr;
};

using TDataSetNotifyEvent = TEvent<TDataSet&>;
using TFilterRecordEvent = TEvent<TDataSet&, bool&>;
using TFieldNotifyEvent = TEvent<TField&>;
using TFieldGetTextEvent = TEvent<TField&, QString&, bool>;   // field, text, display text wanted
using TFieldSetTextEvent = TEvent<TField&, const QString&>;

enum TFieldType {
    ftUnknown, ftString, ftFixedChar, ftWideString, ftSmallint, ftInteger, ftLargeint, ftBoolean,
    ftFloat,
    ftBCD,       // exact decimal with up to four places: kel::Money
    ftDate, ftTime, ftDateTime, ftMemo, ftBlob
};
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields, dsFilter };

using TLocateOptions = unsigned;
constexpr TLocateOptions loCaseInsensitive = 1;
constexpr TLocateOptions loPartialKey = 2;
using TFilterOptions = unsigned;
constexpr TFilterOptions foCaseInsensitive = 1;
constexpr TFilterOptions foNoPartialCompare = 2;

// A record's identity within one opening of its dataset; 0 is none.
using TBookmark = std::uint64_t;

bool IsStringType(TFieldType t);
bool IsNumericType(TFieldType t);
bool IsDateType(TFieldType t);

class TField {
public:
    TField(TDataSet* dataSet, const QString& name, TFieldType type, TFieldKind kind, int size);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    const QString& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    int Size() const { return FSize; }
    int FieldNo() const { return FFieldNo; }   // position in the select list from 1; 0 for calculated fields
    int Index() const { return FIndex; }
    bool IsBlob() const { return FDataType == ftMemo || FDataType == ftBlob; }
    bool Calculated() const { return FFieldKind != fkData; }
    bool Lookup() const { return FFieldKind == fkLookup; }

    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString& s) { FDisplayLabel = s; }
    QString DisplayName() const { return DisplayLabel(); }
    const QString& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& s) { FDisplayFormat = s; }
    const QString& EditFormat() const { return FEditFormat; }
    void SetEditFormat(const QString& s) { FEditFormat = s; }
    const QString& EditMask() const { return FEditMask; }
    void SetEditMask(const QString& s) { FEditMask = s; }
    // "true text;false text" of a Boolean field; empty means "True;False".
    const QString& DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const QString& s) { FDisplayValues = s; }
    // Characters a grid column of the field is wide: the width set, else the field's default.
    int DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth(); }
    void SetDisplayWidth(int w) { FDisplayWidth = w; }
    // A text its size (at most MaxDefaultTextWidth), a number, date or flag the length of its
    // display form of a wide value (the display format applies).
    int DefaultDisplayWidth() const;
    static constexpr int MaxDefaultTextWidth = 40;
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    bool Required() const { return FRequired; }
    void SetRequired(bool v) { FRequired = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    // Text of the value a new record starts with ("1", "0", "Да").
    const QString& DefaultExpression() const { return FDefaultExpression; }
    void SetDefaultExpression(const QString& s) { FDefaultExpression = s; }
    // Numeric limits; Null means none.
    const QVariant& MinValue() const { return FMinValue; }
    const QVariant& MaxValue() const { return FMaxValue; }
    void SetMinValue(const QVariant& v) { FMinValue = v; }
    void SetMaxValue(const QVariant& v) { FMaxValue = v; }
    // The text a host gives as the field's SQL origin; empty unless set.
    const QString& Origin() const { return FOrigin; }
    void SetOrigin(const QString& s) { FOrigin = s; }

    // Where a data field of a query comes from (empty for expressions).
    const QString& BaseTable() const { return FBaseTable; }
    const QString& BaseTableAlias() const { return FBaseTableAlias; }
    const QString& BaseColumn() const { return FBaseColumn; }
    const QString& Domain() const { return FDomain; }
    int Scale() const { return FScale; }

    // Lookup fields: the key fields of this dataset, and the lookup dataset's key and result.
    TDataSet* LookupDataSet() const { return FLookupDataSet.data(); }
    const QString& KeyFields() const { return FKeyFields; }
    const QString& LookupKeyFields() const { return FLookupKeyFields; }
    const QString& LookupResultField() const { return FLookupResultField; }
    void SetLookup(TDataSet* lookupDataSet, const QString& lookupKeyFields, const QString& lookupResultField,
                   const QString& keyFields);
    TLookupList* LookupList() const { return FLookupList.get(); }

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;     // may raise to refuse the value
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    QVariant Value() const;
    // The stored value itself, not copied: valid until the record read changes or moves.
    const QVariant& ValueRef() const;
    void SetValue(const QVariant& v);
    QVariant AsVariant() const { return Value(); }
    void SetAsVariant(const QVariant& v) { SetValue(v); }
    bool IsNull() const;
    void Clear() { SetValue(QVariant()); }
    QString AsString() const;
    void SetAsString(const QString& s);
    int AsInteger() const;
    void SetAsInteger(int v) { SetValue(v); }
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 v) { SetValue(QVariant::fromValue<qlonglong>(v)); }
    double AsFloat() const;
    void SetAsFloat(double v) { SetValue(v); }
    Money AsMoney() const;
    void SetAsMoney(Money v) { SetValue(VarFromMoney(v)); }
    Money AsCurrency() const { return AsMoney(); }
    void SetAsCurrency(Money v) { SetAsMoney(v); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v) { SetValue(v); }
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime& v) { SetValue(v.isValid() ? QVariant(v) : QVariant()); }
    QDate AsDate() const { return AsDateTime().date(); }
    QByteArray AsBytes() const;
    // The value when the current edit began (or as stored, for a record changed in the cache).
    QVariant OldValue() const;

    QString DisplayText() const;   // as a grid shows it
    QString Text() const;          // as an editor shows it
    void SetText(const QString& s);
    // Asks the controls bound to the field to take the focus.
    void FocusControl();
    bool CanModify() const;

    // The value converted to this field's type (throws a conversion error).
    QVariant Convert(const QVariant& v) const;
    QString FormatValue(const QVariant& v, bool displayText) const;

private:
    friend class TDataSet;
    TDataSet* FDataSet;
    QString FFieldName;
    TFieldType FDataType;
    TFieldKind FFieldKind;
    int FSize;
    int FFieldNo = 0;
    int FIndex = -1;
    bool FDeclared = false;        // created by the program, kept when the SQL text changes
    QString FDisplayLabel, FDisplayFormat, FEditFormat, FEditMask, FDisplayValues, FDefaultExpression, FOrigin;
    int FDisplayWidth = 0;
    bool FVisible = true, FRequired = false, FReadOnly = false;
    QVariant FMinValue, FMaxValue;
    QString FBaseTable, FBaseTableAlias, FBaseColumn, FDomain;
    int FScale = 0;
    QPointer<TDataSet> FLookupDataSet;
    QString FKeyFields, FLookupKeyFields, FLookupResultField;
    std::unique_ptr<TLookupList> FLookupList;
    bool FLookupFilled = false;
    std::unique_ptr<TDataLink> FLookupLink;
};

// What a dataset tells the objects bound to it.
enum class TDataEvent {
    BeginReset,        // the whole set of rows is about to change (open, close, refresh, filter)
    EndReset,
    BeginInsertRow,    // info: row
    EndInsertRow,
    BeginRemoveRow,    // info: row
    EndRemoveRow,
    BeginMoveRow,      // info: from | to << 32 (the row's place after the move)
    EndMoveRow,
    RowChanged,        // info: row; values of the row changed
    AllRowsChanged,    // calculated values of every row may have changed
    Scroll,            // the current row changed; info: row (-1 none)
    StateChange,       // browse / edit / insert
    FieldChange,       // info: TField*
    FocusControl,      // info: TField*
    UpdateRecord,      // controls should write pending edits into the fields
    LayoutChange,      // the field list changed
    ControlsDisabled,
    ControlsEnabled,
    Destroying,
};

class TDataLink {
public:
    TDataLink() = default;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;
    virtual ~TDataLink();
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* dataSet);

protected:
    friend class TDataSet;
    virtual void DataEvent(TDataEvent event, qintptr info) = 0;

private:
    TDataSet* FDataSet = nullptr;
};

// The list behind a lookup field: key to result value. The base list searches linearly.
class TLookupList {
public:
    virtual ~TLookupList() = default;
    virtual void Add(const QVariant& key, const QVariant& value);
    virtual void Clear();
    virtual QVariant ValueOfKey(const QVariant& key) const;

private:
    std::vector<std::pair<QVariant, QVariant>> FItems;
};

class TDataSet : public QObject {
public:
    explicit TDataSet(QObject* owner = nullptr);
    ~TDataSet() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    // ---- fields
    int FieldCount() const { return int(FFields.size()); }
    TField* Fields(int index) const;
    const std::vector<TField*>& FieldList() const { return FFieldPtrs; }
    TField* FindField(QStringView name) const;
    TField* FieldByName(QStringView name) const;   // raises "<name>: Поле '<field>' не найдено"
    TField* FBN(QStringView name) const { return FieldByName(name); }
    QVariant FieldValues(QStringView name) const { return FieldByName(name)->Value(); }
    // A field the program declares: a data field is bound to the column of that name when the
    // dataset opens (its properties kept); calculated and lookup fields are computed.
    TField* AddField(const QString& name, TFieldType type, int size = 0, TFieldKind kind = fkData);
    TField* AddCalcField(const QString& name, TFieldType type, int size = 0);
    TField* AddLookupField(const QString& name, TFieldType type, int size, TDataSet* lookupDataSet,
                           const QString& lookupKeyFields, const QString& lookupResultField,
                           const QString& keyFields);
    void RemoveField(TField* field);

    // ---- state
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    void Open();
    void Close();
    // dsCalcFields while calculated fields are computed, dsFilter while a record is tested.
    TDataSetState State() const { return FOverride ? FOverrideState : FState; }
    bool Modified() const { return FModified; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    virtual bool CanModify() const;
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool v) { FAutoCalcFields = v; }

    // ---- navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool IsEmpty() const { return FView.empty(); }
    int RecordCount() const { return int(FView.size()); }
    int RecNo() const { return FCur + 1; }     // from 1; 0 when there is no record
    void SetRecNo(int recNo);

    // ---- bookmarks
    TBookmark GetBookmark() const;
    TBookmark Bookmark() const { return GetBookmark(); }
    void GotoBookmark(TBookmark bookmark);     // raises "Запись не найдена" when gone
    void SetBookmark(TBookmark bookmark) { GotoBookmark(bookmark); }
    bool BookmarkValid(TBookmark bookmark) const;
    void FreeBookmark(TBookmark) {}

    // ---- search; values: one QVariant, or a QVariantList for several ";"-separated fields
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = 0);
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);

    // ---- editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();                    // posts a pending edit
    void UpdateRecord();                       // lets the controls write pending text first
    void ClearFields();
    void Refresh();

    // ---- helpers every module uses
    void CloseOpen() { Close(); Open(); }
    // Runs proc once per record from the first to the last with the controls disabled, then
    // returns to the record that was current when it still exists.
    void ForEachRecord(const std::function<void()>& proc);
    void TryPost() { if (FState == dsEdit || FState == dsInsert) Post(); }
    void TryUpdateRecord() { if (FState == dsEdit || FState == dsInsert) UpdateRecord(); }

    // ---- filter and client sort
    const QString& Filter() const { return FFilterText; }
    void SetFilter(const QString& text);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool v);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(TFilterOptions v);
    // "NAME;PRICE DESC": fields separated by ";" or ",", each with ASC or DESC and CIS (case-
    // insensitive, the default for texts) or CS; empty for the order the rows came in.
    const QString& IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const QString& names);
    // Key fields of the rows (";"-separated): kept current across Refresh.
    const QString& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const QString& fields) { FKeyFields = fields; }

    // ---- bound controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // ---- calculated fields
    void RecalcFields();                 // computes them again for every record

    // ---- reading a row by its position without moving the cursor (for views)
    QVariant ValueAt(int row, const TField* field) const;
    QString DisplayTextAt(int row, const TField* field) const;
    TBookmark BookmarkAt(int row) const;
    int RowOfBookmark(TBookmark bookmark) const;   // -1 when not shown
    int CurrentRow() const { return FCur; }
    // While it lives, the fields read the record at a view row (a grid painting a row's colours,
    // a row's key); the cursor does not move and no event fires.
    class TViewRowScope {
    public:
        TViewRowScope(const TDataSet& ds, int row);
        ~TViewRowScope();
        TViewRowScope(const TViewRowScope&) = delete;
        TViewRowScope& operator=(const TViewRowScope&) = delete;
        bool Valid() const { return FValid; }

    private:
        const TDataSet& FDs;
        void* FOld;   // the record read before (a TRecordData, declared below)
        TDataSetState FOldState;
        bool FValid;
    };

    // ---- events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;

    // Errors of the data-access layer: EDatabaseError with the dataset's name in front.
    [[noreturn]] void DatabaseError(const QString& message) const;

protected:
    // A record's value slots: those of stored records come from the dataset's block store
    // (FRecordMemory), so a row costs no allocation of its own; copies use the heap.
    using TRecordValues = std::pmr::vector<QVariant>;
    // One record: a value slot per field.
    struct TRecordData {
        TBookmark Id = 0;
        TRecordValues Values;
        std::unique_ptr<TRecordValues> Orig;   // as stored, while a change is pending
        enum Status { Unmodified, Modified, Inserted, Deleted } UpdStatus = Unmodified;
        bool Applied = false;   // a cached change already written (kept until CommitUpdates)
        int ViewPos = -1;
        std::uint32_t CalcGen = 0;
        bool Removed = false;
        // A fetched row not decoded yet (the dataset's own memory): its values are made when
        // one is first read (Unpacked).
        const unsigned char* Packed = nullptr;
    };

    // Hooks of the derived datasets.
    virtual void InternalOpen() {}        // create the fields and the records
    virtual void InternalClose() {}
    virtual void InternalRefresh();       // read the records again (default: nothing new)
    virtual void InternalPost(TRecordData& rec, bool inserted);   // store an edited record
    virtual void InternalDelete(TRecordData& rec);                // remove a stored record
    virtual std::unique_ptr<TLookupList> CreateLookupList() const;
    virtual void DoBeforeOpen() { BeforeOpen(*this); }
    virtual void DoAfterOpen() { AfterOpen(*this); }
    virtual void DoBeforeClose() { BeforeClose(*this); }
    virtual void DoAfterClose() { AfterClose(*this); }
    virtual void DoBeforeEdit() { BeforeEdit(*this); }
    virtual void DoBeforePost() { BeforePost(*this); }
    virtual void DoAfterPost() { AfterPost(*this); }
    virtual void DoBeforeDelete() { BeforeDelete(*this); }
    virtual void CheckRequiredFields();
    virtual bool EmptyStrAsNull() const { return false; }

    // For derived datasets filling records.
    void ResetRecords();
    TRecordData* NewRecord();
    // Room for a record's packed row, freed with the records.
    unsigned char* RecordBytes(std::size_t size);
    // Decodes a packed record's values into its slots (a dataset that packs rows does it);
    // rec.Packed is already cleared.
    virtual void UnpackRecord(TRecordData& rec, const unsigned char* packed) const;
    // The record's value slots, decoded first when the record is still packed. Every read or
    // write of a record's slots goes through it.
    TRecordValues& Unpacked(TRecordData& rec) const
    {
        if (rec.Packed)
            Unpack(rec);
        return rec.Values;
    }
    TRecordData* CurrentRecord() const;
    TRecordData* RecordById(TBookmark id) const;
    std::vector<TRecordData*> AllRecords() const;   // stored records, deleted ones excluded
    std::vector<TRecordData*> AllRecordsWithRemoved() const;
    // Takes a record out of the dataset (it stays stored for a cache) / puts it back.
    void RemoveRecord(TRecordData& rec);
    void RestoreRecord(TRecordData& rec);
    void RemoveFromView(TRecordData& rec);
    // Shows a record just added to the stored ones at its place (end, or its sort place) when
    // it passes the filter; the views hear one inserted row, nothing is rebuilt.
    void AddToView(TRecordData& rec);
    // The values as they were before the current edit (edit state), as stored (cached
    // change) or the record's own.
    const TRecordValues& OldValuesOf(const TRecordData& rec) const;
    void ApplyFieldValue(TRecordData& rec, const TField* field, const QVariant& v);   // no events
    void RecordChanged(TRecordData& rec);           // recalculates and tells the views
    void Notify(TDataEvent event, qintptr info = 0);
    void RebuildView(bool keepCurrent);
    void SetState(TDataSetState state);
    bool FieldsDeclaredOnly() const;
    // Binds an existing field of that name or creates one; used while opening.
    TField* BindDataField(const QString& name, TFieldType type, int size, int fieldNo);
    void DropUndeclaredDataFields();
    void FinishFieldBinding(const std::vector<TField*>& dataFields);
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify() const;
    void InvalidateCalcFields();
    bool HasCalcFields() const { return FHasCalcFields; }
    static bool FieldDeclared(const TField* f) { return f->FDeclared; }
    static void SetFieldSource(TField* f, const QString& table, const QString& alias, const QString& column,
                               const QString& domain, int scale)
    {
        f->FBaseTable = table;
        f->FBaseTableAlias = alias;
        f->FBaseColumn = column;
        f->FDomain = domain;
        f->FScale = scale;
    }

private:
    friend class TField;
    friend class TDataLink;
    class TRecordScope;

    TRecordData* ActiveRecord() const;
    void Unpack(TRecordData& rec) const;
    // The stored value itself (a shared Null when there is no record): grids read every cell.
    const QVariant& ReadValue(const TField* field) const;
    void WriteValue(TField* field, const QVariant& v);
    void CalculateFields(TRecordData& rec) const;
    QVariant LookupValue(TField* field, TRecordData& rec) const;
    // An edited lookup field: the key fields take the keys of the lookup row showing value.
    void WriteLookupKeys(TField* field, const QVariant& value);
    bool RecordAccepted(TRecordData& rec) const;
    void SortView();
    bool Less(const TRecordData* a, const TRecordData* b) const;
    void ParseSortFields();
    void Reindex(std::size_t from = 0);
    void ScrollTo(int pos);
    void AfterPostPlacement(TRecordData& rec);
    void InitNewRecord(bool append);
    void RefreshFieldIndex();
    void UpdateHasCalc();
    int FindRow(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) const;

    std::vector<std::unique_ptr<TField>> FFields;
    std::vector<TField*> FFieldPtrs;
    QHash<QString, TField*> FFieldIndex;   // upper-case name
    // Freed when the records are reset, after them (declared before them).
    std::unique_ptr<std::pmr::monotonic_buffer_resource> FRecordMemory;
    std::deque<TRecordData> FRecords;   // addresses stay while records are added
    std::vector<TRecordData*> FNatural;   // the order rows came in (and were inserted)
    std::vector<TRecordData*> FView;      // the rows shown: filtered and sorted
    TBookmark FInsertReturn = 0;
    mutable TRecordValues FNullValues;
    TBookmark FIdBase = 0;
    int FCur = -1;
    bool FBof = true, FEof = true;
    TDataSetState FState = dsInactive;
    bool FModified = false;
    bool FReadOnly = false;
    bool FAutoCalcFields = true;
    bool FHasCalcFields = false;
    TRecordValues FEditOld;     // values when the edit began
    mutable TRecordData* FOverride = nullptr;   // record read by fields during calc, filter, views
    mutable TDataSetState FOverrideState = dsInactive;
    mutable std::uint32_t FCalcGen = 1;
    QString FFilterText;
    bool FFiltered = false;
    TFilterOptions FFilterOptions = 0;
    std::unique_ptr<TFilterExpr> FFilterExpr;
    QString FIndexFieldNames;
    struct SortItem { int field; bool desc; bool caseInsensitive; };
    std::vector<SortItem> FSort;
    QString FKeyFields;
    int FDisableCount = 0;
    std::vector<TDataLink*> FLinks;
};

// A query opened for one read is closed again when the scope ends, whatever happens on the way.
//   qr->Open();  const TCloseAfter closer(qr);
struct TCloseAfter {
    explicit TCloseAfter(TDataSet* dataSet) : ds(dataSet) {}
    TCloseAfter(const TCloseAfter&) = delete;
    TCloseAfter& operator=(const TCloseAfter&) = delete;
    ~TCloseAfter() { ds->Close(); }
    TDataSet* ds;
};

} // namespace kel::pos
