/*
 * Turns a typed condition such as [Цена] > 5 И [Имя] = 'А*' into a tree, and the tree into SQL
 * text, dataset filter text or a row-by-row test. Parser resolves names against the entry list and
 * narrows the possible filter kinds as it reads; Compile then picks the kind and prints the tree,
 * and ApplyFilter hands the result to the host through OnApply. Tree nodes point at entries
 * without owning them, so the tree must go before the entries do. The rest keeps named filters in
 * the storage and offers them as a menu.
 */
#include "CustomFilter.h"

#include "FilterLiteral.h"
#include "foundation/MixFunc.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/IbcUtils.h"
#include "foundation/db/Variants.h"
#include "foundation/forms/FrmStorage.h"
#include "uiframework/highlight/UiGuard.h"
#include "text/RuFormat.h"

#include <QAction>
#include <QLocale>
#include <QMenu>

#include <algorithm>

namespace kel::pos {

namespace {

// Both tables are indexed by TFilterBoolOp and must follow its order, with the empty text for
// boNone. The first goes into filter texts, the second into a message for the user.
const char16_t* const kOpText[] = {u"", u">", u"<", u"=", u">=", u"<=", u"<>", u"NOT", u"AND", u"OR"};
const char16_t* const kOpRus[] = {u"", u">", u"<", u"=", u">=", u"<=", u"<>", u"НЕ", u"И", u"ИЛИ"};

// A range test, so the comparison operators must stay together in the enumeration with no logical
// operator among them.
bool IsComparison(TFilterBoolOp op) { return op >= boGreat && op <= boNotEqual; }

// Maps a three-way result to the operator's answer: c = -1 passes <, <= and <>, while c = 0 passes
// =, >= and <=.
bool Ordered(int c, TFilterBoolOp op)
{
    switch (op) {
    case boGreat: return c > 0;
    case boLess: return c < 0;
    case boEqual: return c == 0;
    case boGreatEq: return c >= 0;
    case boLessEq: return c <= 0;
    case boNotEqual: return c != 0;
    default: return false;
    }
}

bool IsConst(const TBaseNode* n)
{
    return n->NodeType == ntNumConst || n->NodeType == ntStrConst || n->NodeType == ntNullConst;
}

int DepthOf(const TBaseNode* n);

} // namespace

QString BoolOpText(TFilterBoolOp op) { return QString::fromUtf16(kOpText[op]); }
QString BoolOpRusText(TFilterBoolOp op) { return QString::fromUtf16(kOpRus[op]); }

// Reads a date with an optional time, parted at the first blank: 01.03.2024 gives midnight,
// 01.03.2024 10:30 gives that minute. A bad time spoils the whole value instead of falling back to
// midnight. TCalcNode::IsDate takes the invalid result as "not a date".
QDateTime ParseFilterDate(QStringView text)
{
    const QStringView s = text.trimmed();
    const qsizetype blank = s.indexOf(u' ');
    const QDate d = RuFormat::parseDate(blank < 0 ? s : s.left(blank));
    if (!d.isValid())
        return {};
    if (blank < 0)
        return QDateTime(d, QTime(0, 0));
    const QTime t = RuFormat::parseTime(s.mid(blank + 1).trimmed());
    return t.isValid() ? QDateTime(d, t) : QDateTime();
}

// ---------------------------------------------------------------- entries

TFilterEntry::TFilterEntry(const QString& category) : FCategory(category) {}
TFilterEntry::~TFilterEntry() = default;

// Turns a shown text into its key, read from the record Locate stops at. Without a lookup the
// value comes back as it is; a dataset that is gone or a text not found gives an invalid variant.
QVariant TFilterEntry::GetKeyValue(const QVariant& displayValue) const
{
    if (!Lookup)
        return displayValue;
    TDataSet* ds = LookupDS.data();
    if (!ds)
        return {};
    if (!ds->Active())
        ds->Open();
    if (!ds->Locate(LookupResultField, displayValue))
        return {};
    return ds->FieldByName(LookupKeyField)->Value();
}

// The base entry has no test of its own: proceed = false tells TBoolNode::IsAccept to compare the
// operands by value.
void TFilterEntry::IsAccept(TFilterBoolOp, const TCalcNode*, bool& proceed, bool& accept) const
{
    proceed = false;
    accept = false;
}

QString TFilterEntry::GetKeyVals(const QString& constant) const
{
    const QStringList keys = GetKeyList(constant);
    return keys.isEmpty() ? QStringLiteral("null") : keys.join(QStringLiteral(", "));
}

// Collects, as ready literals, the keys of the lookup rows whose shown text equals the constant
// without regard to case. Several rows may show the same text, hence a list. The lookup dataset is
// filtered during the walk and then gets its former filter back.
QStringList TFilterEntry::GetKeyList(const QString& constant) const
{
    TDataSet* ds = LookupDS.data();
    if (!ds)
        return {};
    if (!ds->Active())
        ds->Open();
    // Restores on every way out, an exception included. The members read the old filter when the
    // object is built, so it must be declared before the filter is touched. The destructor swaps
    // the text while filtering is off and only then brings the old state back.
    struct Restore {
        TDataSet* ds;
        QString filter = ds->Filter();
        bool filtered = ds->Filtered();
        ~Restore()
        {
            ds->SetFiltered(false);
            ds->SetFilter(filter);
            ds->SetFiltered(filtered);
            ds->EnableControls();
        }
    } restore{ds};
    ds->DisableControls();
    ds->SetFiltered(false);
    ds->SetFilter(QStringLiteral("Upper(") + LookupResultField + QStringLiteral(") = ") + QuoteFilterText(constant.toUpper()));
    ds->SetFiltered(true);
    TField* key = ds->FieldByName(LookupKeyField);
    QStringList keys;
    for (ds->First(); !ds->Eof(); ds->Next())
        keys << (IsStringType(key->DataType()) && !key->IsNull() ? QuoteFilterText(key->AsString())
                                                                 : FilterKeyLiteral(key->Value()));
    return keys;
}

// Takes a constant as Statement prints it, which is why the words are expected with their quotes:
// 1 or 'ДА' is true, 0 or 'НЕТ' is false. Other text, a field name included, raises EParseError.
bool TFilterEntry::Str2Bool(const QString& text)
{
    const QString t = text.toUpper();
    if (t == u"1" || t == u"'ДА'")
        return true;
    if (t == u"0" || t == u"'НЕТ'")
        return false;
    throw EParseError(QStringLiteral("%1 не является логическим значением").arg(text));
}

// Every field can be filtered locally, and one with a column origin on the server too. DataType
// decides which constants Parser::Check lets through. A lookup field of a numeric type ends up as
// etUnknown, so CheckMath keeps it out of arithmetic.
TFieldFilterEntry::TFieldFilterEntry(TField* field) : TFilterEntry(QStringLiteral("Поля"))
{
    DisplayName = field->DisplayName();
    FDS = field->DataSet();
    FFieldName = field->FieldName();
    FOrigin = SqlOrigin(field);
    FilterKinds = fksLocal | (FOrigin.isEmpty() ? fksNone : fksSQL);
    if (field->Lookup()) {
        Lookup = true;
        LookupDS = field->LookupDataSet();
        LookupKeyField = field->LookupKeyFields();
        LookupResultField = field->LookupResultField();
    }
    const TFieldType t = field->DataType();
    if (t == ftBoolean)
        DataType = etBoolean;
    else if (IsNumericType(t) && !field->Lookup())
        DataType = etNumber;
    else if (IsStringType(t))
        DataType = etString;
    else if (IsDateType(t))
        DataType = etDate;
    else
        DataType = etUnknown;
}

// Gives the column a server condition is written on; an empty text leaves the field local only. A
// lookup field without a usable Origin takes that of its key field, so a customer's name is
// filtered through the column with the customer's key. A key that is itself a lookup, or the same
// field, is refused, which keeps the recursion to one step.
QString TFieldFilterEntry::SqlOrigin(const TField* field)
{
    if (!field || (field->FieldKind() != fkData && field->FieldKind() != fkLookup))
        return {};
    const QString own = field->Origin();
    if (!own.isEmpty() && !own[0].isDigit())
        return own;
    if (field->Lookup()) {
        const TField* key = field->DataSet() ? field->DataSet()->FindField(field->KeyFields()) : nullptr;
        return key && key != field && !key->Lookup() ? SqlOrigin(key) : QString();
    }
    return FieldOrigin(field);
}

// Finds the field by name once and keeps its pointer and index, since row-by-row evaluation asks
// for it with each record. The kept pointer is compared with the dataset's field before it is
// followed, because a field removed meanwhile may no longer exist.
TField* TFieldFilterEntry::Field() const
{
    TDataSet* ds = FDS.data();
    if (!ds)
        throw Exception(QStringLiteral("Поле %1: нет набора данных").arg(FFieldName));
    // The field found once is taken again while it still stands at its place (its name the
    // very text this entry keeps, or an equal one).
    if (FField && FFieldIndex < ds->FieldCount() && ds->Fields(FFieldIndex) == FField) {
        const QString& name = FField->FieldName();
        if ((name.constData() == FFieldName.constData() && name.size() == FFieldName.size()) || name == FFieldName)
            return FField;
    }
    FField = ds->FieldByName(FFieldName);
    FFieldIndex = FField->Index();
    return FField;
}

QString TFieldFilterEntry::CalcStatment(TFilterKind kind) const
{
    return kind == fkSQL ? FOrigin : FFieldName;
}

// Writes one condition on this field. The special cases must come first: boolean, ПУСТО and a text
// no row can hold, then dates, lookups and patterns. right may be null only for a boolean field
// standing alone; a field with origin PAID then gives PAID=1 for the server, and one named Paid
// gives Paid=True for the dataset.
QString TFieldFilterEntry::BoolStatemant(TFilterKind kind, TFilterBoolOp op, const TCalcNode* right) const
{
    const QString l = CalcStatment(kind);
    if (DataType == etBoolean) {
        const bool b = right ? Str2Bool(right->Statement(kind)) : true;
        const QString opText = op == boNone ? QStringLiteral("=") : BoolOpText(op);
        return l + opText + (kind == fkSQL ? (b ? QStringLiteral("1") : QStringLiteral("0")) : (b ? QStringLiteral("True") : QStringLiteral("False")));
    }
    // The operator is not looked at, because Parser::Check lets ПУСТО through with = only.
    if (right->NodeType == ntNullConst)
        return l + QStringLiteral(" IS ") + right->Statement(kind);
    if (ConstantUnmatched(right))
        return UnmatchedConstantCondition(op == boNotEqual);
    // The date as parsed, not as typed: the check took blanks and separators the server refuses.
    const QString r = kind == fkSQL && DataType == etDate && right->NodeType == ntStrConst
                          ? SqlDateLiteral(ParseFilterDate(right->StrConst))
                          : right->Statement(kind);
    if (right->NodeType == ntStrConst && DataType == etString) {
        // The server column holds keys, so the shown text is turned into keys first. 'КГ' with
        // keys 3 and 8 asks for a column value among 3 and 8, and <> wraps the same condition in
        // NOT.
        if (kind == fkSQL && Lookup) {
            const QString t = SqlInCondition(l, GetKeyList(right->StrConst));
            return op == boNotEqual ? QStringLiteral("(NOT ") + t + u')' : t;
        }
        if (kind == fkSQL) {
            // The parser has put the constant in capitals, so the column is raised too; the
            // collation lets UPPER treat Cyrillic letters.
            const QString ul = QStringLiteral("UPPER(") + l + QStringLiteral(" COLLATE PXW_CYRL)");
            if (right->StrConst.contains(u'*') && (op == boEqual || op == boNotEqual)) {
                const QString t = SqlLikeCondition(ul, right->StrConst);
                return op == boNotEqual ? QStringLiteral("(NOT ") + t + u')' : t;
            }
            return ul + BoolOpText(op) + r;
        }
        return QStringLiteral("UPPER(") + l + u')' + BoolOpText(op) + r;
    }
    return l + BoolOpText(op) + r;
}

// The row-by-row counterpart of BoolStatemant. proceed stays true when the answer is found here; a
// number, field or expression on the right sets it to false, and TBoolNode::IsAccept then compares
// the values itself.
void TFieldFilterEntry::IsAccept(TFilterBoolOp op, const TCalcNode* right, bool& proceed, bool& accept) const
{
    proceed = true;
    TField* f = Field();
    if (DataType == etBoolean) {
        const bool b = right ? Str2Bool(right->Statement(fkLocal)) : true;
        accept = f->AsBoolean() == b;
        if (op == boNotEqual)
            accept = !accept;
        return;
    }
    if (right->NodeType == ntNullConst) {
        accept = f->IsNull();
        if (op == boNotEqual)
            accept = !accept;
        return;
    }
    // A text the column cannot hold equals no row, so only <> accepts.
    if (ConstantUnmatched(right)) {
        accept = op == boNotEqual;
        return;
    }
    if (right->NodeType == ntStrConst) {
        // A date constant is a date, never a pattern: '1.3.2024' is the day the field's text
        // shows as 01.03.2024, as for the server and the dataset's own filter.
        if ((op == boEqual || op == boNotEqual) && DataType != etDate) {
            accept = StrLike(f->AsString().toUpper(), right->StrConst);
            if (op == boNotEqual)
                accept = !accept;
            return;
        }
        // Ordered comparisons compare values of the field's type, as the server does.
        QVariant constant = right->StrConst;
        // A Null goes to VarCompare as Null, not as the text AsString would make of it.
        QVariant value = f->Value();
        if (DataType == etDate) {
            constant = ParseFilterDate(right->StrConst);
        } else if (!VarIsNull(value)) {
            value = f->AsString().toUpper();
        }
        accept = Ordered(VarCompare(value, constant), op);
        return;
    }
    proceed = false;
}

bool TFieldFilterEntry::ConstantUnmatched(const TCalcNode* right) const
{
    // A database column (it has an origin) holds Windows-1251 text only; a lookup compares the
    // shown texts of its list, read as they are.
    return right && right->NodeType == ntStrConst && DataType == etString && !Lookup && !FOrigin.isEmpty()
           && !FitsWin1251(right->StrConst);
}

QVariant TFieldFilterEntry::GetValue() const
{
    return Field()->Value();
}

// Fills value and returns true, or returns false for Null and leaves value alone. The casts read
// the variant's storage in place, which is valid only because the type was tested first; a new
// case needs the same pairing.
bool TFieldFilterEntry::GetNumber(double& value) const
{
    // The same numbers VarToDouble gives, for the types a numeric field holds.
    const QVariant& v = Field()->ValueRef();
    switch (v.metaType().id()) {
    case QMetaType::Int: value = double(*static_cast<const int*>(v.constData())); return true;
    case QMetaType::LongLong: value = double(*static_cast<const qlonglong*>(v.constData())); return true;
    case QMetaType::Double: value = *static_cast<const double*>(v.constData()); return true;
    default: break;
    }
    if (VarIsMoney(v)) {
        value = static_cast<const Money*>(v.constData())->toDouble();
        return true;
    }
    if (VarIsNull(v))
        return false;
    value = VarToDouble(v);
    return true;
}

bool TFilterEntry::GetNumber(double& value) const
{
    const QVariant v = GetValue();
    if (VarIsNull(v))
        return false;
    value = VarToDouble(v);
    return true;
}

// The list owns the entry; the returned pointer survives later additions, because the vector holds
// unique_ptrs. Names must not repeat, since EntryByRefName stops at the first match and a second
// entry of that name could not be reached from a filter text.
TFilterEntry* TFilterEntryList::AddEntry(std::unique_ptr<TFilterEntry> entry)
{
    // The counter goes onto the name as it stands: Цена, Цена1, Цена12, Цена123.
    for (int n = 1; EntryByRefName(entry->RefName()); ++n)
        entry->DisplayName += QString::number(n);
    entry->FOwner = FOwner;
    FItems.push_back(std::move(entry));
    return FItems.back().get();
}

TFilterEntry* TFilterEntryList::EntryByRefName(const QString& refName) const
{
    for (const auto& e : FItems)
        if (e->RefName() == refName)
            return e.get();
    return nullptr;
}

// ---------------------------------------------------------------- nodes

TBaseNode::~TBaseNode() = default;

// Prints the node with its children. И and ИЛИ need no brackets by default, since AND binds
// tighter than OR in the output as well and the parser flags the groups that need them. A
// comparison that starts with an entry is left to the entry, which knows its column, type and
// lookup.
QString TBoolNode::Statement(TFilterKind kind) const
{
    QString t;
    if (FBoolOp == boAnd || FBoolOp == boOR) {
        t = Left->Statement(kind) + u' ' + BoolOpText(FBoolOp) + u' ' + Right->Statement(kind);
    } else {
        const TCalcNode* l = LeftOperand();
        if (l->NodeType == ntEntry)
            t = l->Entry->BoolStatemant(kind, FBoolOp, RightOperand());
        else
            t = l->Statement(kind) + u' ' + BoolOpText(FBoolOp) + u' ' + RightOperand()->Statement(kind);
    }
    // Brackets go on before NOT, so that the negation covers the whole group: NOT (A OR B).
    if (FBrackets)
        t = u'(' + t + u')';
    if (FNot)
        t = QStringLiteral(" NOT ") + t;
    return t;
}

// Valid for comparison nodes only: under И and ИЛИ the children are TBoolNode. A boolean field
// standing alone has no right operand, and the null pointer passes through the cast.
const TCalcNode* TBoolNode::LeftOperand() const { return static_cast<const TCalcNode*>(Left.get()); }
const TCalcNode* TBoolNode::RightOperand() const { return static_cast<const TCalcNode*>(Right.get()); }

// Evaluates the tree for the current record, skipping the right side of И or ИЛИ once the left
// decides. A comparison that starts with an entry is offered to that entry first; what it passes
// on is compared here, as doubles when both sides are numeric and as variants otherwise.
bool TBoolNode::IsAccept() const
{
    bool accept = false;
    if (FBoolOp == boAnd) {
        accept = static_cast<const TBoolNode*>(Left.get())->IsAccept()
                 && static_cast<const TBoolNode*>(Right.get())->IsAccept();
    } else if (FBoolOp == boOR) {
        accept = static_cast<const TBoolNode*>(Left.get())->IsAccept()
                 || static_cast<const TBoolNode*>(Right.get())->IsAccept();
    } else {
        const TCalcNode* l = LeftOperand();
        bool proceed = false;
        if (l->NodeType == ntEntry)
            l->Entry->IsAccept(FBoolOp, RightOperand(), proceed, accept);
        if (!proceed) {
            const TCalcNode* r = RightOperand();
            if (!r) {
                accept = false;
            } else if (l->IsNumeric() && r->IsNumeric()) {
                // Numbers without variants on the way; Null below every value, equal to Null.
                double a = 0, b = 0;
                const bool an = !l->GetNumber(a), bn = !r->GetNumber(b);
                // With Null on the left and 5 on the right c is -1, so <, <= and <> accept and =
                // refuses. Null on both sides gives 0, and = accepts.
                const int c = an || bn ? (an == bn ? 0 : (an ? -1 : 1)) : (a < b ? -1 : (a > b ? 1 : 0));
                accept = Ordered(c, FBoolOp);
            } else {
                accept = Ordered(VarCompare(l->GetValue(), r->GetValue()), FBoolOp);
            }
        }
    }
    return FNot ? !accept : accept;
}

// Prints an operand for the server or the dataset's filter. Numbers are printed from the typed
// text, so 0,1 does not pass through a double unless it is too long for the server.
QString TCalcNode::Statement(TFilterKind kind) const
{
    QString t;
    switch (NodeType) {
    case ntEntry: t = Entry->CalcStatment(kind); break;
    case ntNumConst:
        t = StrConst;
        // ",5" and "5," as the dataset's filter engine reads numbers: "0,5" and "5".
        if (t.endsWith(RuFormat::decimalSeparator()))
            t.chop(1);
        if (t.startsWith(RuFormat::decimalSeparator()) || t.startsWith(QStringLiteral("-") + RuFormat::decimalSeparator()))
            t.insert(t.indexOf(RuFormat::decimalSeparator()), u'0');
        // For SQL 0,5 becomes 0.5, and a number of 19 nines goes out as 1e+19.
        if (kind == fkSQL) {
            t.replace(RuFormat::decimalSeparator(), u'.');
            // The server takes at most 18 digits in an exact number and refuses the whole
            // query otherwise: a longer one goes as a floating number.
            if (std::count_if(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); }) > 18)
                t = QString::number(NumConst, 'e', QLocale::FloatingPointShortest);
        }
        break;
    case ntStrConst: t = QuoteFilterText(StrConst); break;
    case ntNullConst: t = QStringLiteral("NULL"); break;
    case ntCalcNode: {
        // Indexed by FCalcOp, so the order must follow TFilterMathOp.
        static const char16_t kSign[] = {u' ', u'+', u'-', u'*', u'/'};
        const QString l = LeftCalc()->Statement(kind);
        QString r = RightCalc()->Statement(kind);
        // For integer columns holding 1 and 2 this gives 0.5, where a division of integers would
        // give 0. The left text may be a whole product such as A*B, and the CAST takes in all of
        // it.
        if (kind == fkSQL && FCalcOp == coDivide) {
            // As the row-by-row evaluation: real division, Null for a zero divisor.
            t = QStringLiteral("CAST(") + l + QStringLiteral(" AS DOUBLE PRECISION)/NULLIF(") + r + QStringLiteral(",0)");
        } else {
            // "a--1" would start an SQL comment that swallows the rest of the host's query.
            if (kind == fkSQL && FCalcOp == coSub && r.startsWith(u'-'))
                r = u'(' + r + u')';
            t = l + QChar(kSign[FCalcOp]) + r;
        }
        break;
    }
    default:
        throw Exception(QStringLiteral("Неправильный тип узла TCalcNode.NodeType = %1").arg(int(NodeType)));
    }
    if (FBrackets)
        t = u'(' + t + u')';
    return t;
}

QVariant TCalcNode::GetValue() const
{
    switch (NodeType) {
    case ntEntry: return Entry->GetValue();
    case ntNumConst: return NumConst;
    case ntStrConst: return StrConst;
    case ntNullConst: return {};
    case ntCalcNode: {
        double v = 0;
        return GetNumber(v) ? QVariant(v) : QVariant();
    }
    default: return {};
    }
}

bool TCalcNode::IsNumeric() const
{
    return NodeType == ntCalcNode || NodeType == ntNumConst || (NodeType == ntEntry && Entry->DataType == etNumber);
}

// Computes the operand as a double. False means Null and spreads upwards, so one Null field or one
// zero divisor makes the whole expression Null. CheckMath has already kept entries that are not
// numeric out of expressions.
bool TCalcNode::GetNumber(double& value) const
{
    switch (NodeType) {
    case ntNumConst: value = NumConst; return true;
    case ntEntry: return Entry->GetNumber(value);
    case ntCalcNode: {
        double x = 0, y = 0;
        if (!LeftCalc()->GetNumber(x) || !RightCalc()->GetNumber(y))
            return false;
        switch (FCalcOp) {
        case coAdd: value = x + y; return true;
        case coSub: value = x - y; return true;
        case coMult: value = x * y; return true;
        case coDivide:
            if (y == 0)
                return false;
            value = x / y;
            return true;
        default: return false;
        }
    }
    default: return false;
    }
}

bool TCalcNode::IsString() const
{
    return NodeType == ntStrConst || (NodeType == ntEntry && (Entry->DataType == etString || Entry->DataType == etDate));
}

bool TCalcNode::IsDate() const
{
    return (NodeType == ntStrConst && ParseFilterDate(StrConst).isValid())
           || (NodeType == ntEntry && Entry->DataType == etDate);
}

// ---------------------------------------------------------------- parser

namespace {

// A recursive descent with one method per level of binding, from ParseList down to ParsePrimary.
// Errors leave as exceptions, and the half-built tree is freed by its unique_ptrs. S is only a
// reference, so the text must outlive the parser. An object serves one Parse, since Pos and
// EnableKinds are not reset.
class Parser {
public:
    Parser(const TCustomFilter& filter, const QString& text) : F(filter), S(text), Len(text.size())
    {
        EnableKinds = fksLocal | (filter.CanSQL() ? fksSQL : fksNone);
    }

    std::unique_ptr<TBoolNode> Parse()
    {
        auto root = ParseList();
        SkipBlanks();
        if (Pos < Len)   // a ")" left after a complete condition list
            WrongChar(Pos);
        return root;
    }

    // The filter kinds still open to the whole text. It starts with what the host allows, and each
    // entry takes away the kinds it lacks, so a local-only field next to a server-only one raises
    // an error at the second. Compile reads it after Parse, when it is final.
    TFilterKinds EnableKinds;

private:
    const TCustomFilter& F;
    const QString& S;
    const qsizetype Len;
    qsizetype Pos = 0;
    // Brackets open at this moment, of conditions and arithmetic together. It limits the recursion
    // before Track has a node to measure: a long row of opening brackets builds nothing yet but
    // already uses the stack.
    int Nest = 0;

    [[noreturn]] void Fail(const QString& msg) const { throw EParseError(msg); }
    [[noreturn]] void EndOfText() const { Fail(QStringLiteral("Неожиданный конец текста фильтра")); }
    [[noreturn]] void WrongChar(qsizetype at) const
    {
        if (at >= Len)
            EndOfText();
        Fail(QStringLiteral("Неправильный символ %1 в позиции %2").arg(S[at]).arg(at + 1));
    }
    void TooDeep() const
    {
        Fail(QStringLiteral("Слишком глубокая вложенность выражения в позиции %1").arg(Pos + 1));
    }

    void SkipBlanks()
    {
        while (Pos < Len && S[Pos].unicode() <= 32)
            ++Pos;
    }

    // The operator at the current position (no word boundary), and its length.
    TFilterBoolOp PeekOp(int& len) const
    {
        // The first match wins, so the longer operators stand first: with И ahead of ИЛИ, the word
        // ИЛИ would be read as И followed by a stray ЛИ, and <= would be read as <.
        static const struct { const char16_t* text; TFilterBoolOp op; } ops[] = {
            {u"НЕ", boNot}, {u"ИЛИ", boOR}, {u"<>", boNotEqual}, {u">=", boGreatEq}, {u"<=", boLessEq},
            {u"=", boEqual}, {u">", boGreat}, {u"<", boLess}, {u"И", boAnd}};
        // Three characters hold the longest operator, ИЛИ; the capitals let it be typed in either
        // case.
        const QString next = S.mid(Pos, 3).toUpper();
        for (const auto& o : ops) {
            const QStringView t(o.text);
            if (next.startsWith(t)) {
                len = int(t.size());
                return o.op;
            }
        }
        len = 0;
        return boNone;
    }

    // Sets the node's depth to one more than that of its deeper child, so the children must be
    // attached and measured first. The limit also bounds Statement and IsAccept, which recurse
    // through the finished tree.
    template <class N> N* Track(N* node)
    {
        int d = 0;
        if (node->Left)
            d = DepthOf(node->Left.get());
        if (node->Right)
            d = std::max(d, DepthOf(node->Right.get()));
        node->FDepth = d + 1;
        if (node->FDepth > TCustomFilter::MaxDepth)
            TooDeep();
        return node;
    }

    // Builds a balanced tree by halving the range, so 1000 conditions in a row add 10 levels
    // instead of 999 and stay clear of MaxDepth for longer. The order of the conditions is kept.
    // The range must hold at least one item; a single one is handed back unwrapped.
    std::unique_ptr<TBoolNode> Join(TFilterBoolOp op, std::vector<std::unique_ptr<TBoolNode>>& items, size_t from, size_t to)
    {
        if (to - from == 1)
            return std::move(items[from]);
        const size_t mid = from + (to - from) / 2;
        auto n = std::make_unique<TBoolNode>(const_cast<TCustomFilter*>(&F));
        n->FBoolOp = op;
        n->Left = Join(op, items, from, mid);
        n->Right = Join(op, items, mid, to);
        Track(n.get());
        return n;
    }

    // Conditions joined by "И" and "ИЛИ", "И" binding tighter; ends at the end or before ")".
    std::unique_ptr<TBoolNode> ParseList()
    {
        // ands gathers the conditions since the last ИЛИ, ors the finished groups. In A И B ИЛИ C
        // the ИЛИ closes A and B into one item of ors, C starts a new group, and the two are
        // joined at the end. ands is not empty at a Join, because ParseElement returns a condition
        // or throws.
        std::vector<std::unique_ptr<TBoolNode>> ors;
        std::vector<std::unique_ptr<TBoolNode>> ands;
        ands.push_back(ParseElement());
        for (;;) {
            SkipBlanks();
            if (Pos >= Len || S[Pos] == u')')
                break;
            int len = 0;
            const TFilterBoolOp op = PeekOp(len);
            if (op != boAnd && op != boOR)
                WrongChar(Pos);
            Pos += len;
            if (op == boOR) {
                ors.push_back(Join(boAnd, ands, 0, ands.size()));
                ands.clear();
            }
            ands.push_back(ParseElement());
        }
        ors.push_back(Join(boAnd, ands, 0, ands.size()));
        return Join(boOR, ors, 0, ors.size());
    }

    // Reads one condition with an optional НЕ before it. An opening bracket here starts a nested
    // condition list; arithmetic brackets are read by ParsePrimary, as in 2 * ([A] + 1) > 3.
    std::unique_ptr<TBoolNode> ParseElement()
    {
        SkipBlanks();
        if (Pos >= Len)
            EndOfText();
        int len = 0;
        const TFilterBoolOp op = PeekOp(len);
        bool negate = false;
        if (op == boNot) {
            Pos += len;
            negate = true;
            SkipBlanks();
        } else if (op == boAnd || op == boOR) {
            Fail(QStringLiteral("Оператор ") + BoolOpRusText(op) + QStringLiteral(" должен стоять после операнда"));
        }
        std::unique_ptr<TBoolNode> element;
        if (Pos < Len && S[Pos] == u'(') {
            if (++Nest > TCustomFilter::MaxDepth)
                TooDeep();
            ++Pos;
            element = ParseList();
            SkipBlanks();
            if (Pos >= Len || S[Pos] != u')')
                Fail(QStringLiteral("Ожидается закрывающая скобка )"));
            ++Pos;
            --Nest;
            // Brackets are kept round И and ИЛИ only, where dropping them would regroup the
            // printed text: (A ИЛИ B) И C would become A OR B AND C.
            if (element->FBoolOp == boAnd || element->FBoolOp == boOR)
                element->FBrackets = true;
        } else {
            element = ParseCompare();
        }
        // Two negations cancel.
        if (negate)
            element->FNot = !element->FNot;
        return element;
    }

    // Reads operand, operator and operand, or a boolean field on its own, which BoolStatemant and
    // IsAccept take as the field being true.
    std::unique_ptr<TBoolNode> ParseCompare()
    {
        auto left = ParseOperand();
        if (IsConst(left.get()))
            Fail(QStringLiteral("Константа (строка или число или ПУСТО) должна стоять справа"));
        SkipBlanks();
        int len = 0;
        const TFilterBoolOp op = Pos < Len ? PeekOp(len) : boNone;
        auto node = std::make_unique<TBoolNode>(const_cast<TCustomFilter*>(&F));
        if (IsComparison(op)) {
            Pos += len;
            auto right = ParseOperand();
            // Both directions are checked, as each call judges one side as the entry: for a number
            // field > a text field the first call finds nothing wrong and the second refuses. This
            // has to happen before the operands are moved into the node, which empties left and
            // right.
            Check(left.get(), right.get(), op);
            Check(right.get(), left.get(), op);
            LookupAgainstEntry(left.get(), right.get());
            LookupAgainstEntry(right.get(), left.get());
            node->FBoolOp = op;
            node->Left = std::move(left);
            node->Right = std::move(right);
            Track(node.get());
            return node;
        }
        const bool boolEntry = left->NodeType == ntEntry && left->Entry->DataType == etBoolean;
        // Without an operator only a boolean field passes, and only where a condition can end: at
        // the end of the text, before a closing bracket, or before И or ИЛИ.
        if (!boolEntry || !(Pos >= Len || S[Pos] == u')' || op == boAnd || op == boOR))
            WrongChar(Pos);
        node->FBoolOp = boNone;
        node->Left = std::move(left);
        Track(node.get());
        return node;
    }

    // Judges l as the field and r as what it is compared with. A string or ПУСТО needs an entry
    // opposite, so [Цена] * 2 = 'А' is refused. A date field takes a string only if it reads as a
    // date. A boolean field lets any string through here, and Str2Bool judges it when the text is
    // printed.
    void Check(const TCalcNode* l, const TCalcNode* r, TFilterBoolOp op) const
    {
        const bool rNull = r->NodeType == ntNullConst;
        const bool rStr = r->NodeType == ntStrConst;
        if (rNull && op != boEqual)
            Fail(QStringLiteral("Значение ПУСТО может использоваться только с оператором = "));
        if ((rStr || rNull) && l->NodeType != ntEntry)
            Fail(QStringLiteral("Строковая константа (или ПУСТО) должна стоять справа от поля"));
        if (l->NodeType != ntEntry)
            return;
        const TFilterEntry* e = l->Entry;
        if (e->DataType == etString && !(r->IsString() || rNull))
            Fail(QStringLiteral("Поле %1 должно сравниваться только со строкой").arg(e->DisplayName));
        if (e->DataType == etDate && !(r->IsDate() || rNull))
            Fail(QStringLiteral("Поле %1 должно сравниваться только со датой").arg(e->DisplayName));
        if (rStr && e->DataType != etBoolean && e->DataType != etString && e->DataType != etDate)
            Fail(QStringLiteral("Поле %1 не может сравниваться со строкой").arg(e->DisplayName));
    }

    // The server knows a lookup entry by its key only: compared with another entry (or an
    // expression of entries) it compares the shown texts, which only the dataset can.
    void LookupAgainstEntry(const TCalcNode* l, const TCalcNode* r)
    {
        if (l->NodeType != ntEntry || !l->Entry->Lookup || !HoldsEntry(r))
            return;
        EnableKinds &= fksLocal;
        if (EnableKinds == fksNone)
            Fail(QStringLiteral("Поле %1 не может быть использовано в %2 фильтре").arg(l->Entry->DisplayName, QStringLiteral("серверном")));
    }

    static bool HoldsEntry(const TBaseNode* n)
    {
        return n && (n->NodeType == ntEntry || HoldsEntry(n->Left.get()) || HoldsEntry(n->Right.get()));
    }

    void CheckMath(const TCalcNode* n) const
    {
        if (n->NodeType == ntStrConst || n->NodeType == ntNullConst)
            Fail(QStringLiteral("Строковая константа (или ПУСТО) не могут участвовать в математическом выражении"));
        if (n->NodeType == ntEntry && n->Entry->DataType != etNumber)
            Fail(QStringLiteral("Поле %1 не может участвовать в математическом выражении").arg(n->Entry->DisplayName));
    }

    // Makes one arithmetic node from two finished operands. Unlike Join it does not balance: the
    // left operand deepens with each step, so a long chain of sums counts against MaxDepth term by
    // term.
    std::unique_ptr<TCalcNode> Arith(TFilterMathOp op, std::unique_ptr<TCalcNode> l, std::unique_ptr<TCalcNode> r)
    {
        CheckMath(l.get());
        CheckMath(r.get());
        auto n = std::make_unique<TCalcNode>(ntCalcNode, const_cast<TCustomFilter*>(&F));
        n->FCalcOp = op;
        n->Left = std::move(l);
        n->Right = std::move(r);
        Track(n.get());
        return n;
    }

    // Operands with "+" "-" over "*" "/", each level grouping from the left.
    std::unique_ptr<TCalcNode> ParseOperand()
    {
        // Each result becomes the left operand of the next, so 10 - 4 - 3 is (10 - 4) - 3 = 3 and
        // not 10 - (4 - 3) = 9.
        auto left = ParseTerm();
        for (;;) {
            SkipBlanks();
            if (Pos >= Len || (S[Pos] != u'+' && S[Pos] != u'-'))
                return left;
            const TFilterMathOp op = S[Pos] == u'+' ? coAdd : coSub;
            ++Pos;
            left = Arith(op, std::move(left), ParseTerm());
        }
    }

    std::unique_ptr<TCalcNode> ParseTerm()
    {
        auto left = ParsePrimary();
        for (;;) {
            SkipBlanks();
            if (Pos >= Len || (S[Pos] != u'*' && S[Pos] != u'/'))
                return left;
            const TFilterMathOp op = S[Pos] == u'*' ? coMult : coDivide;
            ++Pos;
            left = Arith(op, std::move(left), ParsePrimary());
        }
    }

    std::unique_ptr<TCalcNode> ParsePrimary()
    {
        SkipBlanks();
        if (Pos >= Len)
            EndOfText();
        auto* owner = const_cast<TCustomFilter*>(&F);
        const QChar c = S[Pos];
        if (c == u'(') {
            if (++Nest > TCustomFilter::MaxDepth)
                TooDeep();
            ++Pos;
            auto n = ParseOperand();
            SkipBlanks();
            if (Pos >= Len || S[Pos] != u')')
                Fail(QStringLiteral("Ожидается закрывающая скобка )"));
            ++Pos;
            --Nest;
            // Only a real expression needs its brackets printed, as in [A] - ([B] - [C]); a lone
            // field or number does not.
            if (n->NodeType == ntCalcNode)
                n->FBrackets = true;
            return n;
        }
        if (c == u'[') {
            const qsizetype end = S.indexOf(u']', Pos + 1);
            if (end < 0)
                EndOfText();
            const QString name = S.mid(Pos + 1, end - Pos - 1).trimmed();
            // The blanks at both ends of the name are dropped, but the rest must match RefName
            // exactly, case included.
            TFilterEntry* e = F.EntryList().EntryByRefName(name);
            if (!e)
                Fail(QStringLiteral("Поле %1 не найдено").arg(name));
            EnableKinds &= e->FilterKinds;
            if (EnableKinds == fksNone)
                Fail(QStringLiteral("Поле %1 не может быть использовано в %2 фильтре")
                         .arg(e->DisplayName, e->FilterKinds == fksLocal ? QStringLiteral("серверном") : QStringLiteral("локальном")));
            Pos = end + 1;
            auto n = std::make_unique<TCalcNode>(ntEntry, owner);
            n->Entry = e;
            return n;
        }
        if (c == u'\'' || c == u'"') {
            // The string runs to the next quote of the same kind, so the other kind may stand
            // inside it. A doubled quote is not an escape: the first of the two ends the string.
            const qsizetype end = S.indexOf(c, Pos + 1);
            if (end < 0)
                EndOfText();
            auto n = std::make_unique<TCalcNode>(ntStrConst, owner);
            // Capitals are set here once; the SQL text, the lookup search and IsAccept raise the
            // other side to match.
            n->StrConst = S.mid(Pos + 1, end - Pos - 1).toUpper();
            Pos = end + 1;
            return n;
        }
        if (S.mid(Pos, 5).toUpper() == u"ПУСТО") {
            Pos += 5;
            return std::make_unique<TCalcNode>(ntNullConst, owner);
        }
        const QChar sep = RuFormat::decimalSeparator();
        // A minus is met here only where an operand is due, so it is the number's sign: in 5 - -3
        // ParseOperand takes the first minus and this branch the second. A minus before a field is
        // refused, as no digit follows it.
        if (c.isDigit() || c == u'-' || c == sep) {
            const qsizetype start = Pos;
            ++Pos;
            while (Pos < Len && (S[Pos].isDigit() || S[Pos] == sep))
                ++Pos;
            const QString text = S.mid(start, Pos - start);
            const auto value = RuFormat::parseDouble(text);
            // IsPlainNumber is needed besides the parsed value, because isDigit above also lets
            // digits of other scripts through and the loop accepts several separators.
            if (!value || !IsPlainNumber(text))
                throw Exception(QStringLiteral("Неправильная числовая константа ") + text);
            auto n = std::make_unique<TCalcNode>(ntNumConst, owner);
            n->StrConst = text;
            n->NumConst = *value;
            return n;
        }
        WrongChar(Pos);
    }

    // Digits of the Latin set with at most one separator: what both the server and the dataset
    // read as the same number.
    static bool IsPlainNumber(const QString& text)
    {
        int digits = 0, seps = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c >= u'0' && c <= u'9')
                ++digits;
            else if (c == RuFormat::decimalSeparator())
                ++seps;
            else if (!(c == u'-' && i == 0))
                return false;
        }
        return digits > 0 && seps <= 1;
    }
};

int DepthOf(const TBaseNode* n) { return n->FDepth; }

// Looks for arithmetic anywhere under the node; Compile uses it to send a local filter through
// OnFilterRecord.
bool HasArith(const TBaseNode* n)
{
    if (!n)
        return false;
    if (n->NodeType == ntCalcNode)
        return true;
    return HasArith(n->Left.get()) || HasArith(n->Right.get());
}

} // namespace

// ---------------------------------------------------------------- component

TCustomFilter::TCustomFilter(QObject* owner) : QObject(owner) {}
TCustomFilter::~TCustomFilter() = default;

namespace {

TCustomFilter::TFilterDlgRunner& FilterDlgRunner()
{
    static TCustomFilter::TFilterDlgRunner runner;
    return runner;
}

} // namespace

void TCustomFilter::SetFilterDlgRunner(TFilterDlgRunner runner) { FilterDlgRunner() = std::move(runner); }

bool TCustomFilter::Customize()
{
    // Copied: the dialog may register another runner while it runs.
    const TFilterDlgRunner runner = FilterDlgRunner();
    if (!runner)
        throw Exception(QStringLiteral("Окно фильтра не зарегистрировано"));
    return runner(*this);
}

// Attaches the dataset and rebuilds what depends on it. Prepare must come before ReadFilter,
// because Reset clears the source text that ReadFilter loads. Passing the dataset already attached
// does nothing, so changed fields need a call of Prepare.
void TCustomFilter::SetDataSet(TDataSet* ds)
{
    if (ds == FDataSet.data())
        return;
    FDataSet = ds;
    Prepare();
    if (FStorage)
        ReadFilter();
    if (OnReadFilter)
        OnReadFilter(*this);
}

void TCustomFilter::Prepare()
{
    Reset();
    AddFields();
    if (OnPrepare)
        OnPrepare(*this);
}

// The tree goes before the entries, since its nodes hold plain pointers to them. FPreferSQL and
// the list of stored names are left as they are.
void TCustomFilter::Reset()
{
    FRoot.reset();
    FEntryList.Clear();
    FActive = false;
    FHasCalc = false;
    FSource.clear();
    FFilter.clear();
    CurFilterName.clear();
    if (OnChange)
        OnChange(*this);
}

// Adds entries for the fields a user can tell apart by label. Visible fields go first, so that of
// two equal labels the hidden field is left out. A hidden field whose label is just its name is
// skipped, and so is a lookup over several key fields.
void TCustomFilter::AddFields()
{
    TDataSet* ds = FDataSet.data();
    if (!ds)
        return;
    QStringList labels;
    for (const bool visiblePass : {true, false}) {
        for (TField* f : ds->FieldList()) {
            if (f->Visible() != visiblePass)
                continue;
            if (f->Lookup() && f->KeyFields().contains(u';'))
                continue;
            if (labels.contains(f->DisplayLabel(), Qt::CaseInsensitive))
                continue;
            if (!f->Visible() && f->DisplayLabel() == f->FieldName())
                continue;
            bool doAdd = true;
            // The label is recorded only after the host has agreed, so a refused field does not
            // block another with the same label.
            if (OnAddFieldEntry)
                OnAddFieldEntry(*this, f->FieldName(), doAdd);
            if (!doAdd)
                continue;
            labels << f->DisplayLabel();
            FEntryList.AddEntry(std::make_unique<TFieldFilterEntry>(f));
        }
    }
}

// Works without touching the filter's state. SQL is taken when it is the only kind left, or when
// it is preferred and still possible; with both kinds open and no preference the filter is local.
// HasCalc concerns local filters only, as in SQL the server does the arithmetic.
TCustomFilter::TCompiled TCustomFilter::Compile(const QString& text) const
{
    Parser p(*this, text);
    TCompiled c;
    c.Root = p.Parse();
    if (p.EnableKinds == fksSQL || (FPreferSQL && (p.EnableKinds & fksSQL)))
        c.Kind = fkSQL;
    else
        c.Kind = fkLocal;
    c.Filter = c.Root->Statement(c.Kind);
    c.HasCalc = c.Kind == fkLocal && HasArith(c.Root.get());
    return c;
}

// Compiles a new text and puts it in force; a blank text removes the filter. The members are
// assigned only after Compile has succeeded, so a text with an error leaves the old filter
// working, though CurFilterName may already be cleared.
void TCustomFilter::SetSource(const QString& text)
{
    if (!CurFilterName.isEmpty()) {
        // The name stays only while the text is exactly what the storage holds under it.
        // LoadFilterByName relies on this: it sets the name first and then passes the stored text.
        bool keep = !text.trimmed().isEmpty() && FilterList.contains(CurFilterName);
        if (keep) {
            const QString stored = FStorage ? FStorage->ReadStrKey(FilterKey() + QStringLiteral("\\FilterList"), CurFilterName)
                                            : QString();
            keep = stored == text;
        }
        if (!keep)
            CurFilterName.clear();
    }
    QString t = text;
    while (!t.isEmpty() && t.back().unicode() <= 32)
        t.chop(1);
    if (t.isEmpty()) {
        FNeedRefresh = !FFilter.isEmpty();
        FRoot.reset();
        FSource.clear();
        FFilter.clear();
        FHasCalc = false;
    } else {
        TCompiled c;
        try {
            c = Compile(t);
        } catch (Exception& e) {
            // The same exception object is changed and thrown on, so the caller still sees its own
            // class.
            e.setMessage(QStringLiteral("Ошибка разбора фильтра: ") + e.message() + QStringLiteral("\r\nФильтр: ") + text);
            throw;
        }
        // The compiled result is compared, not the typed text: going from [A]>1 to [A] > 1 changes
        // FSource but does not make the host apply an active filter again.
        FNeedRefresh = c.Filter != FFilter || c.Kind != FFilterKind || c.HasCalc != FHasCalc;
        FSource = text;
        FFilter = c.Filter;
        FFilterKind = c.Kind;
        FHasCalc = c.HasCalc;
        FRoot = std::move(c.Root);
    }
    ApplyFilter(true);
}

void TCustomFilter::SetActive(bool active)
{
    if (active != FActive)
        ApplyFilter(active);
}

// Turns the filter on or off and calls OnApply if the state changed or SetSource asked for a
// refresh. state is only a wish: with an empty FFilter the filter stays off. OnChange follows
// whether OnApply ran, failed or was skipped.
void TCustomFilter::ApplyFilter(bool state)
{
    const bool active = state && !FFilter.isEmpty();
    if (active != FActive || FNeedRefresh) {
        // Set before OnApply, because the host may filter the dataset inside it, and
        // OnFilterRecord accepts each record while FActive is false.
        FActive = active;
        if (OnApply) {
            try {
                OnApply(*this, active);
            } catch (Exception& e) {
                // A filter the host could not apply counts as off, and OnChange tells so before
                // the exception goes on.
                FActive = false;
                FNeedRefresh = false;
                if (OnChange)
                    OnChange(*this);
                e.setMessage(QStringLiteral("Ошибка включения фильтра: ") + e.message() + QStringLiteral("\r\nФильтр: ") + FFilter);
                throw;
            }
        }
    }
    FNeedRefresh = false;
    if (OnChange)
        OnChange(*this);
}

// Evaluates the tree only for an active local filter with arithmetic. Otherwise the filter text
// does the work and each record passes here.
void TCustomFilter::OnFilterRecord(bool& accept) const
{
    accept = true;
    if (FRoot && FHasCalc && FActive)
        accept = FRoot->IsAccept();
}

// ---------------------------------------------------------------- stored settings

QString TCustomFilter::FilterKey() const { return CompSubKey(this, true); }

// SetDataSet and SetSource test FStorage themselves and so work without a storage; the methods
// that call this one cannot.
TFrmStorage* TCustomFilter::CheckStorage() const
{
    if (!FStorage)
        throw Exception(QStringLiteral("Не инициализировано свойство %1").arg(QStringLiteral("TCustomFilter.Storage")));
    return FStorage.data();
}

namespace {
QString ListKey(const TCustomFilter& f) { return f.FilterKey() + QStringLiteral("\\FilterList"); }
} // namespace

void TCustomFilter::ReadFilter()
{
    TFrmStorage* st = CheckStorage();
    UpdateFilterList();
    // Only the dialog's editor shows it: no filter is in force until the user confirms one.
    FSource = st->ReadStrKey(FilterKey(), QStringLiteral("DefFilter"));
    // Only 1 has an effect: 0 or a missing value leaves the preference already set.
    if (st->ReadIntKey(FilterKey(), QStringLiteral("PreferSQL"), 0) == 1)
        FPreferSQL = true;
}

void TCustomFilter::SaveDefFilter()
{
    TFrmStorage* st = CheckStorage();
    st->WriteStrKey(FilterKey(), QStringLiteral("DefFilter"), FSource);
    st->WriteIntKey(FilterKey(), QStringLiteral("PreferSQL"), FPreferSQL ? 1 : 0, 0);
}

// Reloads the names and forgets the current one if it is gone. SaveFilterAs and RemoveOutOfList
// call it after their changes, so that FilterList follows the storage.
void TCustomFilter::UpdateFilterList()
{
    TFrmStorage* st = CheckStorage();
    QStringList names;
    st->ReadValueList(ListKey(*this), names);
    // Russian order without case, ё with е, whatever the system's locale.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return RusCompare(a, b, true) < 0; });
    FilterList = names;
    if (!CurFilterName.isEmpty() && !FilterList.contains(CurFilterName))
        CurFilterName.clear();
    if (OnChangeFilterList)
        OnChangeFilterList(*this);
}

// An empty filter text deletes the name. The saved name becomes the current one only when the text
// equals FSource, so storing some other text does not relabel the filter in use.
void TCustomFilter::SaveFilterAs(const QString& name, const QString& filter)
{
    TFrmStorage* st = CheckStorage();
    if (filter.isEmpty())
        st->DeleteValue(ListKey(*this), name);
    else
        st->WriteStrKey(ListKey(*this), name, filter);
    UpdateFilterList();
    if (!filter.isEmpty() && FSource == filter)
        CurFilterName = name;
}

// An empty stored text changes nothing. Without apply only the current name is set and the text
// returned; FSource and the active filter stay as they are.
QString TCustomFilter::LoadFilterByName(const QString& name, bool apply)
{
    TFrmStorage* st = CheckStorage();
    const QString text = st->ReadStrKey(ListKey(*this), name);
    if (text.isEmpty())
        return text;
    CurFilterName = name;
    if (apply)
        SetSource(text);
    return text;
}

// Deletes the stored filters whose names are not in list, so an empty list deletes them all.
void TCustomFilter::RemoveOutOfList(const QStringList& list)
{
    TFrmStorage* st = CheckStorage();
    QStringList names;
    st->ReadValueList(ListKey(*this), names);
    for (const QString& name : names)
        if (!list.contains(name))
            st->DeleteValue(ListKey(*this), name);
    UpdateFilterList();
}

void TCustomFilter::BuildListMenu(QMenu* popupMenu)
{
    popupMenu->clear();
    // The menu itself owns the new actions, so the clear() of the next rebuild deletes them.
    BuildListMenu(popupMenu, popupMenu);
    // One refresh per menu however often it is rebuilt.
    if (!popupMenu->property("kelFilterListMenu").toBool()) {
        popupMenu->setProperty("kelFilterListMenu", true);
        QPointer<TCustomFilter> self(this);
        connect(popupMenu, &QMenu::aboutToShow, this, [self, popupMenu] {
            if (self)
                self->UpdateListMenu(popupMenu);
        });
    }
}

// Adds the list to a menu that may hold other items. With no owner the actions belong to this
// filter, and by that parent the next call finds and removes them. With another owner the caller
// has to clear them, as the overload above does.
void TCustomFilter::BuildListMenu(QMenu* items, QObject* owner)
{
    for (QAction* a : items->actions())
        if (a->parent() == this) {
            items->removeAction(a);
            delete a;
        }
    QObject* itemOwner = owner ? owner : this;
    auto add = [&](const QString& caption, int tag) {
        auto* a = new QAction(caption, itemOwner);
        // The tag is -1 for switching off and otherwise an index in FilterList, so the menu has to
        // be rebuilt when the list changes.
        a->setData(tag);
        items->addAction(a);
        return a;
    };
    auto connectClick = [this](QAction* a) {
        connect(a, &QAction::triggered, this, [this, a] { RunUiAction([this, a] { ListMenuClick(a); }); });
    };
    connectClick(add(QStringLiteral("Выключить"), -1));
    add(QStringLiteral("-"), -1)->setSeparator(true);
    for (int i = 0; i < FilterList.size(); ++i) {
        QAction* a = add(FilterList[i], i);
        a->setCheckable(true);
        connectClick(a);
    }
}

// Checks the item of the current filter while it is active. The first two places are skipped as
// the off item and the separator; an action without a number, or with one outside FilterList, is
// passed over.
void TCustomFilter::UpdateListMenu(QMenu* items)
{
    const QList<QAction*> actions = items->actions();
    for (qsizetype i = 2; i < actions.size(); ++i) {
        bool ok = false;
        const int tag = actions[i]->data().toInt(&ok);
        if (!ok || tag < 0 || tag >= FilterList.size())
            continue;
        actions[i]->setChecked(FActive && FilterList[tag] == CurFilterName);
    }
}

void TCustomFilter::ListMenuClick(QAction* item)
{
    const int tag = item->data().toInt();
    if (tag == -1) {
        SetActive(false);
        return;
    }
    if (tag >= 0 && tag < FilterList.size())
        LoadFilterByName(FilterList[tag], true);
}

QStringList FilterEntryNames(const TCustomFilter& filter)
{
    QStringList names;
    for (int i = 0; i < filter.EntryList().Count(); ++i)
        names << filter.EntryList().Items(i)->RefName();
    return names;
}

// Puts a local filter on ds, as filter text or, with arithmetic, as a record handler that
// evaluates the tree. Switching off removes the handler set here and leaves a host's own in place.
// The handler holds a plain pointer to filter, so the filter must outlive it or be switched off
// first.
void ApplyLocalFilter(TCustomFilter& filter, TDataSet& ds, bool state)
{
    static const char tag = 0;   // marks our record handler among the host's
    if (ds.OnFilterRecord.SameCode(&tag))
        ds.OnFilterRecord = {};
    // Filtering is off while the text and the handler change, and goes on again as the last step.
    ds.SetFiltered(false);
    if (!state) {
        ds.SetFilter(QString());
        return;
    }
    if (filter.HasCalc()) {
        ds.SetFilter(QString());
        TCustomFilter* f = &filter;
        ds.OnFilterRecord = TFilterRecordEvent([f](TDataSet&, bool& accept) { f->OnFilterRecord(accept); }, &tag);
    } else {
        ds.SetFilter(filter.Filter());
    }
    ds.SetFiltered(true);
}

} // namespace kel::pos
