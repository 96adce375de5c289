/*
 * Turns loosely typed field values into money, numbers, dates and text, and puts two such values
 * in order. Each converter deals with Null and then picks a branch by the stored type id; a value
 * that fits no branch, or text that does not parse, ends in notConvertible, which throws. VarToStr
 * differs: it falls back to QVariant's own text, so notConvertible can use it to build its
 * message. VarCompare looks for a kind both sides share and relies on the converters, and
 * VarSameValue relies on VarCompare. No state is kept between calls.
 */
#include "Variants.h"

#include "foundation/KelExcept.h"
#include "text/RuFormat.h"

#include <algorithm>
#include <cmath>

namespace kel::pos {

namespace {

// Bool is not counted as an integer here, so callers that accept it test for it separately.
bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int id) { return id == QMetaType::Double || id == QMetaType::Float; }

bool isTextType(int id) { return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar; }

bool isDateType(int id) { return id == QMetaType::QDate || id == QMetaType::QDateTime || id == QMetaType::QTime; }

[[noreturn]] void notConvertible(const QVariant& v, const char* to)
{
    // The two-argument arg() fills both places in one pass, so a value whose own text contains
    // "%2" does not disturb the message.
    throw Exception(QStringLiteral("Значение '%1' нельзя преобразовать в %2").arg(VarToStr(v), QString::fromUtf8(to)));
}

QString trimmedText(const QVariant& v) { return v.toString().trimmed(); }

// Needs only operator<, which lets one template serve money, numbers, dates, times and byte
// arrays.
template <class T> int cmp(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

bool VarIsMoney(const QVariant& v) { return v.metaType() == QMetaType::fromType<Money>(); }

bool VarIsNumeric(const QVariant& v)
{
    const int id = v.metaType().id();
    return isIntegerType(id) || isFloatType(id) || VarIsMoney(v) || id == QMetaType::Bool;
}

bool VarIsExactNumeric(const QVariant& v)
{
    const int id = v.metaType().id();
    return isIntegerType(id) || VarIsMoney(v) || id == QMetaType::Bool;
}

Money VarToMoney(const QVariant& v)
{
    if (VarIsNull(v))
        return {};
    if (VarIsMoney(v))
        return v.value<Money>();
    const int id = v.metaType().id();
    if (isIntegerType(id) || id == QMetaType::Bool)
        return Money::fromUnits(v.toLongLong());
    if (isFloatType(id))
        return Money::fromDouble(v.toDouble());
    // Blank text counts as no amount, like Null. Text that does not parse leaves this block and
    // reaches the throw below, as a date does.
    if (isTextType(id)) {
        const QString s = trimmedText(v);
        if (s.isEmpty())
            return {};
        if (auto m = RuFormat::parseMoney(s))
            return *m;
    }
    notConvertible(v, "денежную сумму");
}

double VarToDouble(const QVariant& v)
{
    if (VarIsNull(v))
        return 0;
    if (VarIsMoney(v))
        return v.value<Money>().toDouble();
    const int id = v.metaType().id();
    if (isIntegerType(id) || isFloatType(id) || id == QMetaType::Bool)
        return v.toDouble();
    if (isTextType(id)) {
        const QString s = trimmedText(v);
        if (s.isEmpty())
            return 0;
        if (auto d = RuFormat::parseDouble(s))
            return *d;
    }
    if (id == QMetaType::QDateTime || id == QMetaType::QDate) {
        // Delphi's TDateTime: days since 30.12.1899 with the time as the fraction.
        const QDateTime dt = VarToDateTime(v);
        // 01.01.1900 18:00 is 2 days after the base date and 64800000 ms into the day, so it gives
        // 2.75. A lone QTime is not accepted by this branch and throws.
        const qint64 days = QDate(1899, 12, 30).daysTo(dt.date());
        return double(days) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
    }
    notConvertible(v, "число");
}

qint64 VarToInt64(const QVariant& v)
{
    // Integer columns read straight from the variant: a grid converts every cell of them.
    const int id = v.metaType().id();
    // The pointer cast is valid only because the id matches the stored type exactly. An invalid
    // variant has neither id, so testing for Null can wait until after these two reads.
    if (id == QMetaType::Int)
        return *static_cast<const int*>(v.constData());
    if (id == QMetaType::LongLong)
        return *static_cast<const qlonglong*>(v.constData());
    if (VarIsNull(v))
        return 0;
    if (isIntegerType(id) || id == QMetaType::Bool)
        return v.toLongLong();
    if (VarIsMoney(v)) {
        // Rounding comes first because the integer division drops the fraction: 2,70 becomes 3,
        // where dividing at once would give 2.
        const Money m = v.value<Money>().round(0);
        return m.raw() / Money::kOne;
    }
    if (isFloatType(id)) {
        // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        const double d = std::round(v.toDouble());
        // The bound is 2^63: its negative still fits qint64, the positive does not, hence >= on
        // one side and < on the other. Writing the test as a negated range also rejects NaN, for
        // which both comparisons are false.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            notConvertible(v, "целое");
        return qint64(d);
    }
    if (isTextType(id)) {
        bool ok = false;
        // Only a whole number passes: "12,5" throws, and so does blank text, which VarToDouble
        // would turn into 0.
        const qint64 r = trimmedText(v).toLongLong(&ok);
        if (ok)
            return r;
    }
    notConvertible(v, "целое");
}

bool VarToBool(const QVariant& v)
{
    if (VarIsNull(v))
        return false;
    const int id = v.metaType().id();
    if (id == QMetaType::Bool)
        return v.toBool();
    if (isIntegerType(id) || isFloatType(id))
        return v.toDouble() != 0;
    if (VarIsMoney(v))
        return !v.value<Money>().isZero();
    if (isTextType(id)) {
        // Lower-casing first lets "True" and "ДА" match. Only the listed words count, so the text
        // "2" throws although the integer 2 is true.
        const QString s = trimmedText(v).toLower();
        if (s == u"1" || s == u"true" || s == u"да" || s == u"t" || s == u"y" || s == u"yes")
            return true;
        if (s == u"0" || s == u"false" || s == u"нет" || s == u"f" || s == u"n" || s == u"no" || s.isEmpty())
            return false;
    }
    notConvertible(v, "логическое значение");
}

QDateTime VarToDateTime(const QVariant& v)
{
    if (VarIsNull(v))
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    // A bare time is put on day zero of the day count used in VarToDouble, which lets it be
    // ordered against full date-times.
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    default: break;
    }
    if (isTextType(v.metaType().id())) {
        const QString s = trimmedText(v);
        // Text is split at its first blank: "05.03.2024 14:30" gives a date part and a time part,
        // and without a blank the time is midnight. If either part fails to parse, the whole text
        // gets a second chance as ISO, for example "2024-03-05T14:30:00".
        const qsizetype blank = s.indexOf(u' ');
        const QDate d = RuFormat::parseDate(blank < 0 ? QStringView(s) : QStringView(s).left(blank));
        if (d.isValid()) {
            if (blank < 0)
                return QDateTime(d, QTime(0, 0));
            const QTime t = RuFormat::parseTime(QStringView(s).mid(blank + 1).trimmed());
            if (t.isValid())
                return QDateTime(d, t);
        }
        const QDateTime iso = QDateTime::fromString(s, Qt::ISODate);
        if (iso.isValid())
            return iso;
    }
    notConvertible(v, "дату");
}

QString VarToStr(const QVariant& v)
{
    if (VarIsNull(v))
        return {};
    if (VarIsMoney(v)) {
        QString s = v.value<Money>().toString(Money::kDecimals, RuFormat::decimalSeparator());
        // The separator stops this loop, so zeros of the whole part survive: 100,00 becomes "100,"
        // and then "100", while 12,50 becomes "12,5".
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(RuFormat::decimalSeparator()))
            s.chop(1);
        return s;
    }
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form that reads back as the same double, so 0.1 prints as "0,1" without
        // trailing noise digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest).replace(u'.', RuFormat::decimalSeparator());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate: return RuFormat::formatDate(v.toDate());
    case QMetaType::QTime: return RuFormat::formatTime(v.toTime());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time at midnight prints like a plain date, so both kinds give the same text for
        // the same day.
        if (dt.time() == QTime(0, 0))
            return RuFormat::formatDate(dt.date());
        return RuFormat::formatDateTime(dt);
    }
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

namespace {
// The letter's place ignoring case; ё and Ё take е's. Surrogate halves compare as they are.
char16_t PrimaryKey(QChar c)
{
    if (c.unicode() < 0x80)
        return c.unicode() >= u'A' && c.unicode() <= u'Z' ? char16_t(c.unicode() + 32) : c.unicode();
    // Lower-case а to я have consecutive codes in alphabetical order, so the code itself serves as
    // the place in the alphabet. Only ё lies outside that run, after я, and has to be mapped.
    const char16_t l = c.toLower().unicode();
    return l == u'ё' ? u'е' : l;
}
} // namespace

int RusCompare(QStringView a, QStringView b, bool caseInsensitive)
{
    if (!caseInsensitive) {
        const int c = a.compare(b, Qt::CaseSensitive);   // the code order
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const qsizetype n = std::min(a.size(), b.size());
    // The first pair with different keys decides. For "Ёлка" and "еж" the first letters share the
    // key е, then л comes after ж, so the result is 1. Texts that differ only in case or in ё
    // against е give 0; otherwise a text that is the beginning of the other comes first.
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const char16_t ka = PrimaryKey(a[i]), kb = PrimaryKey(b[i]);
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

int VarCompare(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    const bool an = VarIsNull(a), bn = VarIsNull(b);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const int ia = a.metaType().id(), ib = b.metaType().id();
    if (ia == QMetaType::QString && ib == QMetaType::QString)
        return RusCompare(a.toString(), b.toString(), caseInsensitive);
    if (VarIsNumeric(a) && VarIsNumeric(b)) {
        // Money against an integer or Bool is compared as money, with no rounding through double:
        // integer 5 equals 5,00. Only a floating-point partner moves the comparison to double.
        if (VarIsMoney(a) || VarIsMoney(b)) {
            if (VarIsExactNumeric(a) && VarIsExactNumeric(b))
                return cmp(VarToMoney(a), VarToMoney(b));
            return cmp(VarToDouble(a), VarToDouble(b));
        }
        if (isFloatType(ia) || isFloatType(ib))
            return cmp(VarToDouble(a), VarToDouble(b));
        return cmp(a.toLongLong(), b.toLongLong());
    }
    if (isDateType(ia) && isDateType(ib)) {
        // Two times compare directly. Any other mix becomes date-times, a bare time falling on
        // 30.12.1899.
        if (ia == QMetaType::QTime && ib == QMetaType::QTime)
            return cmp(a.toTime(), b.toTime());
        return cmp(VarToDateTime(a), VarToDateTime(b));
    }
    // A text against a number or a date: compare as the other kind when the text converts.
    try {
        // Text "12,50" equals the amount 12,5 here, and blank text equals 0 because VarToDouble
        // reads it so. Text that does not convert throws, and the catch below turns that into a
        // comparison of texts.
        if (isTextType(ia) && VarIsNumeric(b))
            return cmp(VarToDouble(a), VarToDouble(b));
        if (VarIsNumeric(a) && isTextType(ib))
            return cmp(VarToDouble(a), VarToDouble(b));
        if (isTextType(ia) && isDateType(ib))
            return cmp(VarToDateTime(a), VarToDateTime(b));
        if (isDateType(ia) && isTextType(ib))
            return cmp(VarToDateTime(a), VarToDateTime(b));
    } catch (const Exception&) {
        // falls through to the text comparison
    }
    // Byte arrays are ordered by their bytes, so caseInsensitive has no effect on them.
    if (ia == QMetaType::QByteArray && ib == QMetaType::QByteArray)
        return cmp(a.toByteArray(), b.toByteArray());
    return RusCompare(VarToStr(a), VarToStr(b), caseInsensitive);
}

bool VarSameValue(const QVariant& a, const QVariant& b)
{
    const bool an = VarIsNull(a), bn = VarIsNull(b);
    if (an || bn)
        return an == bn;
    // Uses the case-sensitive order, so a change of letter case alone counts as a different value,
    // while integer 5 and text "5" count as the same.
    return VarCompare(a, b) == 0;
}

} // namespace kel::pos
