#pragma once
// The user filter of the grids: a small Russian language over named entries (the dataset's
// fields, goods properties), parsed into a tree and compiled into an SQL condition for the
// host's query or into the dataset's local filter; with arithmetic a local filter is
// evaluated record by record.
//   TCustomFilter f;  f.SetCanSQL(true);  f.SetDataSet(qr);  f.OnApply = host;
//   f.SetSource("[Название] = 'аспир*' И [Цена] > 100");   // f.Filter(): UPPER(M.NAME COLLATE ...
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace kel::pos {

class TDataSet;
class TField;
class TFrmStorage;
class TCustomFilter;
class TCalcNode;

enum TFilterKind { fkLocal = 0, fkSQL = 1 };
using TFilterKinds = unsigned;   // bits 1 << TFilterKind
constexpr TFilterKinds fksNone = 0;
constexpr TFilterKinds fksLocal = 1u << fkLocal;
constexpr TFilterKinds fksSQL = 1u << fkSQL;
constexpr TFilterKinds fksAll = fksLocal | fksSQL;

enum TEntryDataType { etUnknown = 0, etBoolean = 1, etNumber = 2, etString = 3, etDate = 4 };
enum TFilterBoolOp {
    boNone = 0, boGreat = 1, boLess = 2, boEqual = 3, boGreatEq = 4, boLessEq = 5, boNotEqual = 6,
    boNot = 7, boAnd = 8, boOR = 9
};
enum TFilterMathOp { coNone = 0, coAdd = 1, coSub = 2, coMult = 3, coDivide = 4 };
enum TNodeType { ntBoolNode = 0, ntCalcNode = 1, ntEntry = 2, ntNumConst = 3, ntStrConst = 4, ntNullConst = 5 };

// A mistyped filter: a user error.
class EParseError : public EUserError { using EUserError::EUserError; };

// Operator texts: generated ("AND") and the user's ("И").
QString BoolOpText(TFilterBoolOp op);
QString BoolOpRusText(TFilterBoolOp op);
// A date (with an optional time) in the system's format, as the filter reads date constants.
QDateTime ParseFilterDate(QStringView text);

class TFilterEntry {
public:
    explicit TFilterEntry(const QString& category = {});
    virtual ~TFilterEntry();
    TFilterEntry(const TFilterEntry&) = delete;
    TFilterEntry& operator=(const TFilterEntry&) = delete;

    QString DisplayName;
    QString Prefix;
    QString SubCategory;
    TFilterKinds FilterKinds = fksLocal;
    TEntryDataType DataType = etUnknown;
    bool Lookup = false;
    QPointer<TDataSet> LookupDS;
    QString LookupKeyField;
    QString LookupResultField;

    QString RefName() const { return Prefix.isEmpty() ? DisplayName : Prefix + u'.' + DisplayName; }
    TCustomFilter* Owner() const { return FOwner; }
    const QString& Category() const { return FCategory; }

    // The entry's own text in a condition of that kind.
    virtual QString CalcStatment(TFilterKind kind) const = 0;
    // A whole comparison with this entry on the left; right is null for a bare boolean entry.
    virtual QString BoolStatemant(TFilterKind kind, TFilterBoolOp op, const TCalcNode* right) const = 0;
    // For a lookup entry the key of the lookup row showing that value (exact), else the value.
    virtual QVariant GetKeyValue(const QVariant& displayValue) const;
    // The entry's own test of the current record; proceed false leaves it to the general one.
    virtual void IsAccept(TFilterBoolOp op, const TCalcNode* right, bool& proceed, bool& accept) const;
    virtual QVariant GetValue() const { return {}; }
    // The value as a number (GetValue converted); false for Null.
    virtual bool GetNumber(double& value) const;

    // The keys (literals joined by ", ") of the lookup rows whose result field, upper-cased,
    // equals the constant; "null" when none.
    QString GetKeyVals(const QString& constant) const;
    // The same keys one by one; empty when none.
    QStringList GetKeyList(const QString& constant) const;
    // "1", "'ДА'" true; "0", "'НЕТ'" false (any case); else a parse error.
    static bool Str2Bool(const QString& text);
    static QString BoolOpZnak(TFilterBoolOp op) { return BoolOpText(op); }

protected:
    friend class TFilterEntryList;
    QString FCategory;
    TCustomFilter* FOwner = nullptr;
};

// An entry on a field of the filtered dataset.
class TFieldFilterEntry : public TFilterEntry {
public:
    explicit TFieldFilterEntry(TField* field);

    const QString& FieldName() const { return FFieldName; }
    TDataSet* DataSetOf() const { return FDS; }
    const QString& Origin() const { return FOrigin; }

    QString CalcStatment(TFilterKind kind) const override;
    QString BoolStatemant(TFilterKind kind, TFilterBoolOp op, const TCalcNode* right) const override;
    void IsAccept(TFilterBoolOp op, const TCalcNode* right, bool& proceed, bool& accept) const override;
    QVariant GetValue() const override;
    // Read where the value is stored, with no variant made for it.
    bool GetNumber(double& value) const override;

    // The SQL text of a field: its Origin, a lookup field's key origin, else alias.column.
    static QString SqlOrigin(const TField* field);

protected:
    QString FFieldName;
    QPointer<TDataSet> FDS;
    QString FOrigin;
    mutable TField* FField = nullptr;
    mutable int FFieldIndex = -1;
    TField* Field() const;
    // A text constant this entry's column cannot hold: it matches no row, here and on the server.
    bool ConstantUnmatched(const TCalcNode* right) const;
};

class TFilterEntryList {
public:
    explicit TFilterEntryList(TCustomFilter* owner) : FOwner(owner) {}
    // Makes the name unique (Цена, Цена1, Цена12, ...), sets the owner, appends; returns it.
    TFilterEntry* AddEntry(std::unique_ptr<TFilterEntry> entry);
    TFilterEntry* EntryByRefName(const QString& refName) const;   // exact, case matters
    int Count() const { return int(FItems.size()); }
    TFilterEntry* Items(int i) const { return FItems[size_t(i)].get(); }
    void Clear() { FItems.clear(); }

private:
    TCustomFilter* FOwner;
    std::vector<std::unique_ptr<TFilterEntry>> FItems;
};

class TBaseNode {
public:
    TBaseNode(TNodeType type, TCustomFilter* owner) : NodeType(type), Owner(owner) {}
    virtual ~TBaseNode();
    TBaseNode(const TBaseNode&) = delete;
    TBaseNode& operator=(const TBaseNode&) = delete;

    TNodeType NodeType;
    TCustomFilter* Owner;
    bool FBrackets = false;
    std::unique_ptr<TBaseNode> Left, Right;
    int FDepth = 1;   // levels of the tree below and with this node

    virtual QString Statement(TFilterKind kind) const = 0;
};

// A condition: "И"/"ИЛИ" of two conditions, a comparison of two operands, or a bare boolean
// entry (boNone, Left only).
class TBoolNode : public TBaseNode {
public:
    explicit TBoolNode(TCustomFilter* owner) : TBaseNode(ntBoolNode, owner) {}
    TFilterBoolOp FBoolOp = boNone;
    bool FNot = false;
    QString Statement(TFilterKind kind) const override;
    // The current record of the filter's dataset passes.
    bool IsAccept() const;
    const TCalcNode* LeftOperand() const;
    const TCalcNode* RightOperand() const;
};

// An operand: arithmetic of two operands, an entry, or a constant.
class TCalcNode : public TBaseNode {
public:
    TCalcNode(TNodeType type, TCustomFilter* owner) : TBaseNode(type, owner) {}
    TFilterMathOp FCalcOp = coNone;
    QString StrConst;        // the number as written, or the string constant upper-cased
    double NumConst = 0;
    TFilterEntry* Entry = nullptr;
    QString Statement(TFilterKind kind) const override;
    QVariant GetValue() const;
    // The value as a number: false for Null. Only for numeric operands (IsNumeric).
    bool GetNumber(double& value) const;
    // Arithmetic, a number constant or a number entry.
    bool IsNumeric() const;
    bool IsString() const;
    bool IsDate() const;
    const TCalcNode* LeftCalc() const { return static_cast<const TCalcNode*>(Left.get()); }
    const TCalcNode* RightCalc() const { return static_cast<const TCalcNode*>(Right.get()); }
};

class TCustomFilter : public QObject {
public:
    explicit TCustomFilter(QObject* owner = nullptr);
    ~TCustomFilter() override;

    // Deepest nesting of brackets and operands a filter may have.
    static constexpr int MaxDepth = 200;

    TDataSet* DataSet() const { return FDataSet; }
    // A new dataset: Prepare, then ReadFilter.
    void SetDataSet(TDataSet* ds);
    TFrmStorage* Storage() const { return FStorage; }
    void SetStorage(TFrmStorage* storage) { FStorage = storage; }
    TFilterEntryList& EntryList() { return FEntryList; }
    const TFilterEntryList& EntryList() const { return FEntryList; }

    bool HasCalc() const { return FHasCalc; }
    bool Active() const { return FActive; }
    void SetActive(bool active);
    const QString& Source() const { return FSource; }
    // Compiles the text and applies it; a bad text raises (wrapped) and the filter stays.
    void SetSource(const QString& text);
    const QString& Filter() const { return FFilter; }
    TFilterKind FilterKind() const { return FFilterKind; }
    bool CanSQL() const { return FCanSQL; }
    void SetCanSQL(bool v) { FCanSQL = v; }
    bool PreferSQL() const { return FPreferSQL; }
    void SetPreferSQL(bool v) { FPreferSQL = v; }
    const TBoolNode* Root() const { return FRoot.get(); }
    // Saved filters: the names (sorted) and the one in force.
    QStringList FilterList;
    QString CurFilterName;

    // ---- settings in the window's store under the filter's key (frGrid\Filter): "DefFilter",
    // "PreferSQL" and the named filters under "FilterList". Each raises "Не инициализировано
    // свойство TCustomFilter.Storage" without a store.
    QString FilterKey() const;
    // The name list again, the last confirmed text into Source (neither compiled nor applied)
    // and the server-filter preference. SetDataSet runs it when a store is set.
    void ReadFilter();
    void SaveDefFilter();
    // The names from the store; a current name that is gone is cleared; OnChangeFilterList.
    void UpdateFilterList();
    // An empty text deletes the name; the name becomes current when Source is that text.
    void SaveFilterAs(const QString& name, const QString& filter);
    // The stored text (empty when missing); a non-empty one makes the name current, and with
    // apply becomes Source (compiled and applied).
    QString LoadFilterByName(const QString& name, bool apply);
    // Deletes every named filter not in the list.
    void RemoveOutOfList(const QStringList& list);
    // The menu of named filters: "Выключить" (tag -1), a separator (tag -1), then one item per
    // name (tag = its index in FilterList), tags kept as the actions' data. The menu form
    // empties the menu and refreshes the check marks as it opens; the list form first removes
    // the filter's own items and gives the new ones to owner (the filter when null). Each item
    // but the separator runs ListMenuClick; a host takes one over by disconnecting its
    // triggered signal from the filter.
    void BuildListMenu(QMenu* popupMenu);
    void BuildListMenu(QMenu* items, QObject* owner);
    // From the third item on: checked when the filter is active and the item names CurFilterName.
    void UpdateListMenu(QMenu* items);
    // Tag -1 switches the filter off; a name's tag loads and applies that filter.
    void ListMenuClick(QAction* item);

    // The filter dialog as Customize runs it (the program's start registers the window): true
    // for OK. An empty function removes it.
    using TFilterDlgRunner = std::function<bool(TCustomFilter& filter)>;
    static void SetFilterDlgRunner(TFilterDlgRunner runner);
    // Opens the filter dialog; true when the user confirmed it.
    bool Customize();

    void Prepare();
    void Reset();
    void AddFields();
    // The record filter of the host: the tree's verdict when it is evaluated row by row.
    void OnFilterRecord(bool& accept) const;
    // Parses and generates without touching the filter's state.
    struct TCompiled {
        std::unique_ptr<TBoolNode> Root;
        TFilterKind Kind = fkLocal;
        QString Filter;
        bool HasCalc = false;
    };
    TCompiled Compile(const QString& text) const;

    std::function<void(TCustomFilter& sender, bool state)> OnApply;
    std::function<void(TCustomFilter& sender)> OnPrepare;
    std::function<void(TCustomFilter& sender)> OnChange;
    std::function<void(TCustomFilter& sender, const QString& fieldName, bool& doAdd)> OnAddFieldEntry;
    // A host's own reading when a dataset is bound, after ReadFilter.
    std::function<void(TCustomFilter& sender)> OnReadFilter;
    // The list of saved filters changed (UpdateFilterList fires it; the grid frame rebuilds
    // its menu).
    std::function<void(TCustomFilter& sender)> OnChangeFilterList;

protected:
    void ApplyFilter(bool state);
    TFrmStorage* CheckStorage() const;

private:
    QPointer<TDataSet> FDataSet;
    QPointer<TFrmStorage> FStorage;
    TFilterEntryList FEntryList{this};
    std::unique_ptr<TBoolNode> FRoot;
    bool FHasCalc = false;
    bool FActive = false;
    QString FSource;
    QString FFilter;
    TFilterKind FFilterKind = fkLocal;
    bool FCanSQL = false;
    bool FPreferSQL = false;
    bool FNeedRefresh = false;
};

// The reference names of the filter's entries (as written in brackets), in list order: the
// editors colour them.
QStringList FilterEntryNames(const TCustomFilter& filter);

// The host contract for a local filter on the dataset: the text as the dataset's filter, or
// the tree row by row; state false drops it. Hosts with a server filter do their own.
void ApplyLocalFilter(TCustomFilter& filter, TDataSet& ds, bool state);

} // namespace kel::pos
