/*
 * Gathers stateless helpers that filter and match text, pad columns, and convert between values
 * and nulls. The character helpers treat their chars argument as a set in which order and repeats
 * don't matter. NullIf turns a marker value into a null variant, and Coalesce and VarToInt go the
 * other way, putting a fallback in place of a null.
 */
#include "StringFunc.h"

#include "KelExcept.h"

#include <QStringList>

namespace kel::pos {

QString ReplaceChars(const QString& s, const QString& chars, QChar toChar)
{
    QString out = s;
    for (QChar& c : out)
        if (chars.contains(c))
            c = toChar;
    return out;
}

QString RemoveXmlChars(const QString& s, QChar toChar) { return ReplaceChars(s, XmlChars, toChar); }

QString DeleteChars(const QString& s, const QString& chars)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (!chars.contains(c))
            out += c;
    return out;
}

// Empty text passes with any set, so a caller that needs content must check for it separately.
bool ValidChars(const QString& s, const QString& chars)
{
    for (QChar c : s)
        if (!chars.contains(c))
            return false;
    return true;
}

bool StrToBoolean(const QString& s)
{
    // Spaces are not trimmed, so " 1" raises.
    const QString v = s.toLower();
    if (v == u"1" || v == u"да" || v == u"true")
        return true;
    if (v == u"0" || v == u"нет" || v == u"false")
        return false;
    throw Exception(QStringLiteral("Ошибка преобразования строки %1 к типу boolean").arg(s));
}

QString BooleanToStr(bool b) { return b ? QStringLiteral("Да") : QStringLiteral("Нет"); }

bool StrLike(const QString& s, const QString& pattern)
{
    if (!pattern.contains(u'*'))
        return s == pattern;
    // An empty piece marks a "*" at either end or two in a row, and puts no demand on the text.
    // Middle pieces take their earliest match, which leaves the most room for the later ones.
    const QStringList pieces = pattern.split(u'*');
    qsizetype pos = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        if (piece.isEmpty())
            continue;
        if (i == 0) {  // the pattern does not begin with "*"
            if (!s.startsWith(piece))
                return false;
            pos = piece.size();
        } else if (i == pieces.size() - 1) {  // nor end with it
            // The length test stops the last piece from overlapping what is already matched: "aba"
            // fails "ab*ba", since 3 - 2 is below pos 2.
            return s.size() - piece.size() >= pos && s.endsWith(piece);
        } else {
            const auto found = s.indexOf(piece, pos);
            if (found < 0)
                return false;
            pos = found + piece.size();
        }
    }
    return true;
}

// Texts that are no number, and numbers too large for int, tie with each other and sort last. The
// values are compared, not subtracted, because a difference could overflow.
int SortStringsLikeInt(const QString& a, const QString& b)
{
    auto value = [](const QString& s) {
        bool ok = false;
        const int v = s.toInt(&ok);
        return ok ? v : 2147483647;
    };
    const int x = value(a), y = value(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

QString MiddlePad(const QString& left, const QString& right, int len)
{
    // With len 8, "Sum" and "12" give "Sum", three spaces and "12". If both together are longer
    // than len, the result is longer too.
    return left.leftJustified(len - right.size(), u' ') + right;
}

QString CenterStrChar(const QString& s, QChar ch, int len)
{
    if (s.size() >= len)
        return s;
    // An odd leftover goes to the right: "ab" centered in 5 with "*" is "*ab**".
    const auto before = (len - s.size()) / 2;
    return (QString(before, ch) + s).leftJustified(len, ch);
}

QString ExtractSubsting(const QString& s, const QString& start, const QString& finish)
{
    const auto b = s.indexOf(start);
    if (b < 0)
        return {};
    const auto from = b + start.size();
    // The search starts after the opening mark, so start and finish may be the same text.
    const auto e = s.indexOf(finish, from);
    if (e < 0)
        return {};
    const QString text = s.mid(from, e - from);
    // A single character between the marks comes back empty, just like a missing mark.
    return text.size() < 2 ? QString() : text;
}

// Empty text gets no separator, so optional parts can be joined without stray commas.
QString AddComma(const QString& s, const QString& comma) { return s.isEmpty() ? QString() : s + comma; }

QString CoalesceStr(std::initializer_list<QString> values)
{
    for (const QString& v : values)
        if (!v.isEmpty())
            return v;
    return {};
}

// Tests for null, not for emptiness, so 0 or false counts as a value. All arguments are evaluated
// before the call.
QVariant Coalesce(std::initializer_list<QVariant> values)
{
    for (const QVariant& v : values)
        if (!v.isNull())
            return v;
    return {};
}

QVariant NullIf(qint64 value, qint64 nullValue) { return value == nullValue ? QVariant() : QVariant(value); }
QVariant NullIf(Money value, Money nullValue)
{
    return value == nullValue ? QVariant() : QVariant::fromValue(value);
}
QVariant NullIf(const QString& value, const QString& nullValue)
{
    return value == nullValue ? QVariant() : QVariant(value);
}
QVariant NullIf(const QDateTime& value, const QDateTime& nullValue)
{
    return value == nullValue ? QVariant() : QVariant(value);
}
// The else value is evaluated even when the condition holds, so it must be valid to compute in
// both cases.
QVariant NullIf(bool condition, const QVariant& elseValue) { return condition ? QVariant() : elseValue; }

qint64 VarToInt(const QVariant& v, qint64 def)
{
    if (v.isNull() || !v.isValid())
        return def;
    // Only empty text takes the default; text that is no integer goes on to toLongLong and gives
    // 0.
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return def;
    return v.toLongLong();
}

QString TPhoneNumber::AddPrefix(const QString& phone)
{
    const QString p = phone.trimmed();
    // Counts characters without checking for digits; a number of any other length is only trimmed.
    return p.size() == 10 ? QStringLiteral("+7") + p : p;
}

// Undoes AddPrefix, whose "+7" makes 12 characters; a text shorter than 10 comes back whole.
QString TPhoneNumber::TrimPrefix(const QString& phone) { return phone.right(10); }

} // namespace kel::pos
