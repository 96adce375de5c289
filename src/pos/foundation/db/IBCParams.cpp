/*
 * Prepares SQL text and values for the Firebird layer. One scanner, which skips literals, quoted
 * names and comments, serves the parameter parser, the macro functions and the helpers that read
 * ORDER BY or add a WHERE condition, so a colon or keyword inside a string is not mistaken for
 * code. Named parameters become question marks plus a list of names in the same order. The
 * parameter and macro lists find entries by name without regard to case and can take over values
 * from another list. The last two functions convert between QVariant and the Firebird value type.
 */
#include "IBCParams.h"

#include "fb/Result.h"
#include "foundation/KelExcept.h"

#include <cmath>

namespace kel::pos {

namespace {

// A null tells nothing about its type, so it gives ftUnknown and leaves the choice to a later
// value. Money is tested before the switch, which knows only built-in Qt types; what the switch
// does not list counts as a string.
TFieldType typeOfValue(const QVariant& v)
{
    if (VarIsNull(v))
        return ftUnknown;
    if (VarIsMoney(v))
        return ftBCD;
    switch (v.metaType().id()) {
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::Short:
    case QMetaType::UShort: return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt: return ftInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float: return ftFloat;
    case QMetaType::QDate: return ftDate;
    case QMetaType::QTime: return ftTime;
    case QMetaType::QDateTime: return ftDateTime;
    case QMetaType::QByteArray: return ftBlob;
    default: return ftString;
    }
}

// Unlike IsPlainIdent, a word may start with an underscore here. The dollar sign is accepted only
// after the first character, so RDB$PROCEDURES is read as one word.
bool identStart(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool identChar(QChar c) { return identStart(c) || (c >= u'0' && c <= u'9') || c == u'$'; }

// Walks the SQL text and calls onCode for each character outside literals, quoted names and
// comments (with its position); returns through `stop` to end early.
template <class F> void scanCode(const QString& sql, F&& onCode)
{
    // onCode returns the position to go on from, which must lie beyond the one it was given or the
    // loop would not advance. A negative result ends the scan.
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'') {
            ++i;
            while (i < n) {
                if (sql[i] == u'\'') {
                    // A doubled quote is an escaped one and does not close the literal. In 'it''s'
                    // the pair at positions 3 and 4 is stepped over, the quote at 6 closes it, and
                    // scanning resumes at 7. An unclosed literal runs to the end of the text.
                    if (i + 1 < n && sql[i + 1] == u'\'') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
            continue;
        }
        if (c == u'"') {
            // Doubled quotes need no special case: "a""b" is skipped as two quoted names standing
            // side by side.
            const qsizetype end = sql.indexOf(u'"', i + 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        const qsizetype next = onCode(i);
        if (next < 0)
            return;
        i = next;
    }
}

// The words of the statement's start, without comments.
QStringList leadingWords(const QString& sql, int count)
{
    // Stops at the first character that is neither blank nor part of a word, or once count words
    // are found. For "select a, b" and a count of 4 it gives SELECT and A, then ends at the comma.
    QStringList words;
    scanCode(sql, [&](qsizetype i) -> qsizetype {
        const QChar c = sql[i];
        if (c.unicode() <= 32)
            return i + 1;
        if (!identStart(c))
            return -1;
        qsizetype e = i;
        while (e < sql.size() && identChar(sql[e]))
            ++e;
        words << sql.mid(i, e - i).toUpper();
        return int(words.size()) >= count ? -1 : e;
    });
    return words;
}

// start and end are offsets into the original text, end being one past the last character, so
// callers can cut the SQL without losing its case or spacing.
struct Word {
    QString upper;
    qsizetype start, end;
};

// Words outside brackets, literals, quoted names and comments, with their places.
std::vector<Word> topLevelWords(const QString& sql)
{
    std::vector<Word> words;
    // Only words at depth 0 are kept, which hides the WHERE or ORDER BY of a bracketed subquery
    // from the callers.
    int depth = 0;
    scanCode(sql, [&](qsizetype i) -> qsizetype {
        const QChar c = sql[i];
        if (c == u'(') {
            ++depth;
            return i + 1;
        }
        if (c == u')') {
            --depth;
            return i + 1;
        }
        if (!identStart(c))
            return i + 1;
        qsizetype e = i;
        while (e < sql.size() && identChar(sql[e]))
            ++e;
        if (depth == 0)
            words.push_back({sql.mid(i, e - i).toUpper(), i, e});
        return e;
    });
    return words;
}

// Words that can follow a WHERE condition at the top level, and so mark where it ends or where a
// missing one has to go.
bool endsWhere(const QString& w)
{
    static const QStringList ends = {QStringLiteral("GROUP"), QStringLiteral("HAVING"), QStringLiteral("PLAN"),
                                     QStringLiteral("ORDER"), QStringLiteral("ROWS"), QStringLiteral("UNION"),
                                     QStringLiteral("FOR"), QStringLiteral("WINDOW"), QStringLiteral("OFFSET"),
                                     QStringLiteral("FETCH"), QStringLiteral("WITH")};
    return ends.contains(w);
}

} // namespace

QString SqlOrderBy(const QString& sql)
{
    const std::vector<Word> words = topLevelWords(sql);
    // Looks for the pair from the end, so the last top-level ORDER BY is used. The index stops at
    // 1 because each step also reads the word before it; fewer than two words skip the loop.
    for (std::size_t i = words.size(); i-- > 1;) {
        if (words[i - 1].upper != u"ORDER" || words[i].upper != u"BY")
            continue;
        qsizetype end = sql.size();
        // Cuts off the clauses that may follow the sort list: "order by a desc rows 10" gives "a
        // desc".
        for (std::size_t k = i + 1; k < words.size(); ++k) {
            const QString& w = words[k].upper;
            if (w == u"ROWS" || w == u"FOR" || w == u"OFFSET" || w == u"FETCH" || w == u"WITH" || w == u"PLAN") {
                end = words[k].start;
                break;
            }
        }
        return sql.mid(words[i].end, end - words[i].end).trimmed();
    }
    return {};
}

QString SqlAddWhere(const QString& sql, const QString& condition)
{
    const std::vector<Word> words = topLevelWords(sql);
    std::size_t from = 0;
    // Starts at the first top-level FROM, so that a WITH opening the statement is not taken for
    // the end of the condition. Without a FROM the search covers all words.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i].upper == u"FROM") {
            from = i;
            break;
        }
    for (std::size_t i = from; i < words.size(); ++i) {
        if (words[i].upper == u"WHERE") {
            qsizetype end = sql.size();
            for (std::size_t k = i + 1; k < words.size(); ++k)
                if (endsWhere(words[k].upper)) {
                    end = words[k].start;
                    break;
                }
            // Both conditions are bracketed because AND binds tighter than OR. Adding c=3 to
            // "select * from t where a=1 or b=2 order by a" gives "select * from t where (a=1 or
            // b=2) and (c=3) order by a".
            const QString old = sql.mid(words[i].end, end - words[i].end).trimmed();
            return sql.left(words[i].start) + QStringLiteral("where (") + old + QStringLiteral(") and (") + condition
                + QStringLiteral(") ") + sql.mid(end);
        }
        // No WHERE came before this clause, so a new one goes in front of it: "from t order by a"
        // becomes "from t where c=3 order by a". The check against from keeps the starting word
        // itself from matching.
        if (i > from && endsWhere(words[i].upper))
            return sql.left(words[i].start) + QStringLiteral("where ") + condition + u' ' + sql.mid(words[i].start);
    }
    return sql + QStringLiteral(" where ") + condition;
}

// ---- TParam, TParams

void TParam::SetValue(const QVariant& v)
{
    // A null also counts as bound. The type is derived only while it is unknown, so a type set
    // earlier, or taken from the first non-null value, stays when the value changes.
    FValue = v;
    FBound = true;
    if (FDataType == ftUnknown)
        FDataType = typeOfValue(v);
}

TParam* TParams::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EDatabaseError(QStringLiteral("Индекс параметра %1 вне допустимого диапазона (параметров: %2)").arg(index).arg(Count()));
    return FItems[std::size_t(index)].get();
}

// Returns the first match, so with repeated names only the first entry is reached this way.
TParam* TParams::FindParam(QStringView name) const
{
    for (const auto& p : FItems)
        if (QStringView(p->Name()).compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

TParam* TParams::ParamByName(QStringView name) const
{
    TParam* p = FindParam(name);
    if (!p)
        throw EDatabaseError(QStringLiteral("Параметр '%1' не найден").arg(name));
    return p;
}

// Each entry is allocated separately, so pointers handed out earlier stay valid when the vector
// grows. The list remains the owner.
TParam* TParams::Add(const QString& name, TParamType paramType)
{
    FItems.push_back(std::make_unique<TParam>(name, paramType));
    return FItems.back().get();
}

void TParams::AssignValues(const TParams& source)
{
    for (const auto& p : FItems) {
        if (const TParam* s = source.FindParam(p->Name())) {
            // The type goes first so that SetValue finds it set and does not derive its own. An
            // unbound source parameter passes on its type alone, and parameters missing from the
            // source stay as they were.
            p->SetDataType(s->DataType());
            if (s->Bound())
                p->SetValue(s->Value());
        }
    }
}

// A name the statement does not have is ignored, unlike in ParamByName. The given type is used
// only for a null, from which SetValue cannot derive one.
void TParams::TrySet(const QString& name, const QVariant& value, TFieldType dataType)
{
    TParam* p = FindParam(name);
    if (!p)
        return;
    p->SetValue(value);
    if (VarIsNull(value) && dataType != ftUnknown)
        p->SetDataType(dataType);
}

// ---- TMacros

TMacro* TMacros::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EDatabaseError(QStringLiteral("Индекс макроса %1 вне допустимого диапазона").arg(index));
    return FItems[std::size_t(index)].get();
}

TMacro* TMacros::FindMacro(QStringView name) const
{
    for (const auto& m : FItems)
        if (QStringView(m->Name()).compare(name, Qt::CaseInsensitive) == 0)
            return m.get();
    return nullptr;
}

TMacro* TMacros::MacroByName(QStringView name) const
{
    TMacro* m = FindMacro(name);
    if (!m)
        throw EDatabaseError(QStringLiteral("Макрос '%1' не найден").arg(name));
    return m;
}

TMacro* TMacros::Add(const QString& name)
{
    FItems.push_back(std::make_unique<TMacro>(name));
    return FItems.back().get();
}

// The active flag travels with the value, so a macro switched off in the source is off here too.
// Macros the source lacks are left unchanged.
void TMacros::AssignValues(const TMacros& source)
{
    for (const auto& m : FItems) {
        if (const TMacro* s = source.FindMacro(m->Name())) {
            m->SetValue(s->Value());
            m->SetActive(s->Active());
        }
    }
}

// ---- parsing

TParsedSql ParseSqlParams(const QString& sql)
{
    // out.names gets one entry per question mark, in text order and with repeats: "a = :id and b =
    // :id or c = ?" yields ID, ID and an empty name.
    TParsedSql out;
    // Four words are enough to reach the object kind in CREATE OR ALTER PROCEDURE.
    const QStringList lead = leadingWords(sql, 4);
    const QString first = lead.value(0);
    // Bodies of procedures, triggers and functions name their own variables with ":".
    if ((first == u"CREATE" || first == u"ALTER" || first == u"RECREATE")
        && (lead.contains(QStringLiteral("PROCEDURE")) || lead.contains(QStringLiteral("TRIGGER"))
            || lead.contains(QStringLiteral("FUNCTION")) || lead.contains(QStringLiteral("PACKAGE")))) {
        out.sql = sql;
        return out;
    }
    const bool block = first == u"EXECUTE" && lead.value(1) == u"BLOCK";
    qsizetype copied = 0;
    int depth = 0;
    scanCode(sql, [&](qsizetype i) -> qsizetype {
        const QChar c = sql[i];
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        // Only an AS outside brackets ends the header, so one within the parameter list does not
        // stop the scan. Markers in the header are still replaced.
        if (block && depth == 0 && identStart(c)) {
            qsizetype e = i;
            while (e < sql.size() && identChar(sql[e]))
                ++e;
            // The block's body begins after AS: its ":" are the block's own variables.
            if (sql.mid(i, e - i).compare(u"AS", Qt::CaseInsensitive) == 0) {
                // Takes the rest of the text, body included, unchanged. Moving copied to the end
                // keeps the final append from adding it twice.
                out.sql += sql.mid(copied);
                copied = sql.size();
                return -1;
            }
            return e;
        }
        if (c == u'?') {
            out.sql += sql.mid(copied, i - copied) + u'?';
            // The empty name holds the place of a bare question mark, keeping later names in line
            // with their markers.
            out.names << QString();
            copied = i + 1;
            return i + 1;
        }
        if (c != u':' || i + 1 >= sql.size())
            return i + 1;
        const QChar d = sql[i + 1];
        QString name;
        qsizetype e = i + 1;
        if (d == u'"') {
            const qsizetype end = sql.indexOf(u'"', i + 2);
            if (end < 0)
                return i + 1;
            // A quoted name keeps its case, while an unquoted one is put in upper case: :"Sum"
            // gives Sum and :sum gives SUM.
            name = sql.mid(i + 2, end - i - 2);
            e = end + 1;
        } else if (identStart(d)) {
            while (e < sql.size() && identChar(sql[e]))
                ++e;
            name = sql.mid(i + 1, e - i - 1).toUpper();
        } else {
            return i + 1;
        }
        // copied marks how far the source has been carried over; the text up to the colon is
        // taken, then the name is skipped.
        out.sql += sql.mid(copied, i - copied) + u'?';
        out.names << name;
        copied = e;
        return e;
    });
    if (copied < sql.size())
        out.sql += sql.mid(copied);
    return out;
}

// Lists each macro once, in upper case and in order of first appearance, so &flt and &FLT give a
// single FLT.
QStringList ParseSqlMacros(const QString& sql)
{
    QStringList names;
    scanCode(sql, [&](qsizetype i) -> qsizetype {
        if (sql[i] != u'&' || i + 1 >= sql.size() || !identStart(sql[i + 1]))
            return i + 1;
        qsizetype e = i + 1;
        while (e < sql.size() && identChar(sql[e]))
            ++e;
        const QString name = sql.mid(i + 1, e - i - 1).toUpper();
        if (!names.contains(name))
            names << name;
        return e;
    });
    return names;
}

QString ExpandMacros(const QString& sql, const TMacros& macros)
{
    if (macros.Count() == 0)
        return sql;
    QString out;
    qsizetype copied = 0;
    scanCode(sql, [&](qsizetype i) -> qsizetype {
        if (sql[i] != u'&' || i + 1 >= sql.size() || !identStart(sql[i + 1]))
            return i + 1;
        qsizetype e = i + 1;
        while (e < sql.size() && identChar(sql[e]))
            ++e;
        // A macro that is not in the list stays in the text as written, while an inactive one is
        // removed. With FLT set to "where a=1", "from t &flt" becomes "from t where a=1", or just
        // "from t " when inactive. The inserted value is not scanned again, so macro names inside
        // it are not expanded.
        const TMacro* m = macros.FindMacro(QStringView(sql).mid(i + 1, e - i - 1));
        if (!m)
            return e;
        out += sql.mid(copied, i - copied);
        if (m->Active())
            out += m->Value();
        copied = e;
        return e;
    });
    out += sql.mid(copied);
    return out;
}

fb::Value ToFbValue(const QVariant& v, const fb::Column* target)
{
    if (VarIsNull(v))
        return fb::Null{};
    if (VarIsMoney(v))
        return v.value<Money>();
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        // A column that is neither boolean nor text gets 1 or 0. Without a target, or with one of
        // kind Null, the value stays boolean.
        if (target && target->kind != fb::Column::Kind::Boolean && target->kind != fb::Column::Kind::Null
            && !target->isText())
            return int(v.toBool() ? 1 : 0);
        return v.toBool();
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int: return int(v.toInt());
    // Unsigned int goes through 64 bits because its upper half does not fit int: 3000000000
    // exceeds 2147483647.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: return static_cast<long long>(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QDate: return v.toDate();
    case QMetaType::QTime: return v.toTime();
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QByteArray: return v.toByteArray();
    default: return VarToStr(v);
    }
}

QVariant FromFbValue(const fb::Value& v)
{
    // Null becomes an invalid QVariant. The scale is a power of ten: down to -4 the number becomes
    // Money, and with finer scales a double, so value 12345 with scale -5 gives 0.12345.
    return std::visit(
        [](const auto& x) -> QVariant {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, fb::Null>)
                return {};
            else if constexpr (std::is_same_v<X, std::int16_t> || std::is_same_v<X, std::int32_t>)
                return int(x);
            else if constexpr (std::is_same_v<X, std::int64_t>)
                return QVariant::fromValue<qlonglong>(x);
            else if constexpr (std::is_same_v<X, fb::Scaled>)
                return x.scale >= -4 ? VarFromMoney(Money::fromScaled(x.value, x.scale)) : QVariant(double(x.value) / std::pow(10.0, -x.scale));
            else if constexpr (std::is_same_v<X, Money>)
                return VarFromMoney(x);
            else
                return QVariant(x);
        },
        v.get());
}

} // namespace kel::pos
