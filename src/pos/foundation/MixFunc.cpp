/*
 * Small conversions and tests on text, numbers, money, product codes, dates and receipt lines,
 * plus keyboard, locale, command-line and file-version queries. Most functions depend on their
 * arguments alone, and larger ones build on smaller: IsInternalCode goes through IsEanCode to
 * Ean13, TryDecodeLoginBarcode through HexPairsToBytes, WrapTextToFrame through WrapTextStrong.
 * Two function-local statics hold shared state, both without a lock: the key state and the
 * replacement argument list. NoteKeyEvent has to be fed the key events first, as IsKeyDown,
 * IsCapsLockOn and ActiveKbLayout answer from what it recorded. SetCmdLineArgs likewise affects
 * only the lookups made after it.
 */
#include "MixFunc.h"

#include "KelExcept.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>
#include <QSet>

#include <charconv>
#include <clocale>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace kel::pos {

// ---- strings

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

// An empty s passes, since no character of it is outside the set; callers that need a value must
// test for that themselves.
bool ValidChars(const QString& s, const QString& chars)
{
    for (QChar c : s)
        if (!chars.contains(c))
            return false;
    return true;
}

// Case is ignored but blanks are not trimmed, so " 1" throws like any other unknown word, and so
// does an empty string.
bool StrToBoolean(const QString& s)
{
    const QString v = s.toLower();
    if (v == u"1" || v == u"да" || v == u"true")
        return true;
    if (v == u"0" || v == u"нет" || v == u"false")
        return false;
    throw Exception(QStringLiteral("Ошибка преобразования строки %1 к типу boolean").arg(s));
}

QString BooleanToStr(bool b) { return b ? QStringLiteral("Да") : QStringLiteral("Нет"); }

// "*" stands for any run of characters, including none; there is no escape for a literal star. The
// comparison is case-sensitive.
bool StrLike(const QString& s, const QString& pattern)
{
    if (!pattern.contains(u'*'))
        return s == pattern;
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
            // The size test keeps the last piece from reusing characters already matched: "ab*ba"
            // against "aba" has pos 2 but the tail would start at 1, so it fails although both
            // ends fit.
            return s.size() - piece.size() >= pos && s.endsWith(piece);
        } else {
            // Taking the leftmost match leaves the most text for the pieces that follow, so no
            // backtracking is needed.
            const auto found = s.indexOf(piece, pos);
            if (found < 0)
                return false;
            pos = found + piece.size();
        }
    }
    return true;
}

// Text that is not an int, or does not fit one, counts as the largest int: it sorts after the
// numbers and compares equal to other such text.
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

// When left and right together exceed len nothing is cut: they are joined without a gap and the
// result is longer than len.
QString MiddlePad(const QString& left, const QString& right, int len)
{
    return left.leftJustified(len - right.size(), u' ') + right;
}

QString CenterStrChar(const QString& s, QChar ch, int len)
{
    if (s.size() >= len)
        return s;
    // An odd remainder goes to the right: "abc" in 6 gets one filler before and two after.
    const auto before = (len - s.size()) / 2;
    return (QString(before, ch) + s).leftJustified(len, ch);
}

// The finish mark is searched for only behind the start mark, so the two may be the same text. A
// missing mark gives an empty result, and so does a found text of fewer than two characters.
QString ExtractSubsting(const QString& s, const QString& start, const QString& finish)
{
    const auto b = s.indexOf(start);
    if (b < 0)
        return {};
    const auto from = b + start.size();
    const auto e = s.indexOf(finish, from);
    if (e < 0)
        return {};
    const QString text = s.mid(from, e - from);
    return text.size() < 2 ? QString() : text;
}

QString AddComma(const QString& s, const QString& comma) { return s.isEmpty() ? QString() : s + comma; }

QString CoalesceStr(std::initializer_list<QString> values)
{
    for (const QString& v : values)
        if (!v.isEmpty())
            return v;
    return {};
}

QVariant Coalesce(std::initializer_list<QVariant> values)
{
    for (const QVariant& v : values)
        if (!v.isNull())
            return v;
    return {};
}

// The overloads keep the value's own type inside the QVariant; Money needs fromValue because
// QVariant has no constructor for it.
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
QVariant NullIf(bool condition, const QVariant& elseValue) { return condition ? QVariant() : elseValue; }

// The default covers null, invalid and empty text only; text that is not a number gives 0 through
// toLongLong.
qint64 VarToInt(const QVariant& v, qint64 def)
{
    if (v.isNull() || !v.isValid())
        return def;
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return def;
    return v.toLongLong();
}

// Exactly ten characters after trimming are taken as a number without its country prefix; any
// other length is returned trimmed but otherwise unchanged.
QString TPhoneNumber::AddPrefix(const QString& phone)
{
    const QString p = phone.trimmed();
    return p.size() == 10 ? QStringLiteral("+7") + p : p;
}

QString TPhoneNumber::TrimPrefix(const QString& phone) { return phone.right(10); }

// ---- numbers and money

const std::int64_t i10[19] = {
    1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL, 100000000LL,
    1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL, 10000000000000LL,
    100000000000000LL, 1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
    1000000000000000000LL};

// The range check guards the index into i10, whose last entry, 10^18, is the largest power of ten
// a signed 64-bit integer holds.
double Degree10(int n)
{
    if (n < -18 || n > 18)
        throw std::out_of_range("Degree10: power outside -18..18");
    return n >= 0 ? double(i10[n]) : 1.0 / double(i10[-n]);
}

// True for 10 up to 1000000; 1 is not included. Comparing with == is exact here because a double
// holds these integers without error.
bool IsDegree10(double d)
{
    for (int n = 1; n <= 6; ++n)
        if (d == double(i10[n]))
            return true;
    return false;
}

// Zero or positive decimals are left to Money::round; negative ones round to tens, hundreds and so
// on, with halves going away from zero.
Money RoundHUP(Money value, int decimals)
{
    if (decimals >= Money::kDecimals)
        return value;
    if (decimals >= 0)
        return value.round(decimals);
    // Below this the step would be past the end of the i10 table, so the result is zero.
    if (decimals < Money::kDecimals - 18)
        return Money();
    const std::int64_t step = i10[Money::kDecimals - decimals];
    std::int64_t q = value.raw() / step;
    const std::int64_t r = value.raw() % step;
    // Division truncates towards zero, so r has the sign of the value and each sign needs its own
    // test. With step 100, raw 150 gives q 1 and r 50, which becomes 2; raw -150 gives -1 and -50,
    // which becomes -2.
    if (r >= step - r)
        ++q;
    else if (-r >= step + r)
        --q;
    return Money::fromScaled(q, -decimals);
}

// Rounds the decimal digits a reader would see rather than the binary value. 1.005 is stored
// slightly below itself, so scaling and rounding could give 1.00; here its digits "1005" with 2
// decimals keep "100", the next digit 5 raises that to "101", and "101e-2" reads back as 1.01.
double RoundHUP(double value, int decimals)
{
    if (!std::isfinite(value) || value == 0.0)
        return value;
    // The shortest decimal that reads back as the value: d.ddde±x.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    const bool negative = text[0] == '-';
    const auto ePos = text.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (text[i] != '.')
            digits += text[i];
    const int exponent = std::stoi(text.substr(ePos + 1));

    // Digit i weighs 10^(exponent - i); keep those weighing at least 10^-decimals.
    const long keep = long(exponent) + decimals + 1;
    // keep is the number of leading digits that survive. If it covers them all, the value already
    // has no more decimals than asked and is returned untouched.
    if (keep >= long(digits.size()))
        return value;
    // The first digit is at least two places below the last one kept, so it cannot round up: 0.004
    // to one decimal is zero. The sign of the zero is preserved.
    if (keep < 0)
        return negative ? -0.0 : 0.0;
    std::string kept = digits.substr(0, std::size_t(keep));
    // keep may be 0 here, leaving kept empty: 0.05 to one decimal has the single digit 5, which
    // carries into a new "1" and gives 0.1.
    if (digits[std::size_t(keep)] >= '5') {
        int i = int(kept.size()) - 1;
        for (; i >= 0 && kept[std::size_t(i)] == '9'; --i)
            kept[std::size_t(i)] = '0';
        // The carry ran through every kept digit: 9.99 to one decimal turns "99" into "00" and
        // then "100", read with e-1 as 10.
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[std::size_t(i)];
    }
    if (kept.empty())
        return negative ? -0.0 : 0.0;
    const std::string rounded = (negative ? "-" : "") + kept + "e" + std::to_string(-decimals);
    double result = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), result);
    return result;
}

// Shows a quantity counted in parts of a pack, with divisor parts to the pack. 1250 of 1000 gives
// "1,25", 15 of 12 gives "1,3/12" and 5 of 12 gives "5/12". A missing quantity, or a missing or
// zero divisor, gives empty text.
QString FieldQttyGetText(const QVariant& qtty, const QVariant& divisor)
{
    if (!qtty.isValid() || qtty.isNull())
        return {};
    const qint64 d = divisor.isNull() ? 0 : divisor.toLongLong();
    if (d == 0)
        return {};
    const qint64 q = qtty.toLongLong();
    const qint64 whole = q / d;
    const qint64 rest = q % d;
    if (rest == 0)
        return QString::number(whole);
    const qint64 absQ = q < 0 ? -q : q;
    if (IsDegree10(double(d))) {
        // Exact decimal: the parts below a pack as the fraction's digits.
        const int places = int(std::lround(std::log10(double(d))));
        // Padding to the divisor's number of zeros keeps leading zeros of the fraction: 1050 of
        // 1000 has 50 left, which must read "050" before its trailing zero is dropped to give
        // "1,05".
        QString fraction = QStringLiteral("%1").arg(absQ % d, places, 10, QChar(u'0'));
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        return (q < 0 ? QStringLiteral("-") : QString()) + QString::number(absQ / d) + u',' + fraction;
    }
    QString text = QString::number(whole);
    // A whole part of 0 is not printed, and integer zero has no sign, so the minus of -5 of 12 has
    // to be put back by hand to give "-5/12".
    if (text != u"0")
        text += u',';
    else
        text = q < 0 ? QStringLiteral("-") : QString();
    return text + QString::number(absQ % d) + u'/' + QString::number(d);
}

// ---- codes

QString Ean13(const QString& s12)
{
    QString code = s12.size() > 12 ? s12.right(12) : s12.rightJustified(12, u'0');
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (code[i].unicode() - u'0') * (i % 2 ? 3 : 1);
    // The outer % 10 turns a 10 into 0. For "460000000000" the sum is 4 + 6*3 = 22, so the check
    // digit is 8.
    return code + QChar(u'0' + (10 - sum % 10) % 10);
}

namespace {
// Accepts ASCII digits only, because Ean13 subtracts u'0' from each character; QChar::isDigit
// would let digits of other scripts through.
bool allDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
} // namespace

// Completes 7 and 12 digit codes with their check digit; 8 and 13 digit codes are passed on as
// given, without comparing their check digit. Despite its name code13 may hold 8 digits, which is
// why IsInternalCode tests the size again. It is empty whenever the result is false.
bool IsEanCode(const QString& code, QString& code13)
{
    code13.clear();
    // Eighteen digits always fit a qint64, so the size test must come before the conversion; the
    // conversion then rejects codes made of zeros alone.
    if (!allDigits(code) || code.size() > 18 || code.toLongLong() <= 0)
        return false;
    switch (code.size()) {
    case 8:
    case 13:
        code13 = code;
        return true;
    case 12:
        code13 = Ean13(code);
        return true;
    case 7:
        // Five padding zeros add nothing to the sum and put the first digit on weight 3, as the
        // 8-digit code requires; mid(5) then drops them. "1234567" sums to 60 and becomes
        // "12345670".
        code13 = Ean13(code).mid(5);
        return true;
    default:
        return false;
    }
}

bool IsInternalCode(const QString& code, qint64& iid)
{
    // A 12-digit party number beginning with "2" is the in-store code completed by its check digit.
    QString code13;
    if (!IsEanCode(code, code13) || code13.size() != 13 || code13[0] != u'2')
        return false;
    // The leading 2 stays part of iid and only the check digit is dropped. When the function
    // returns false, iid is left as it was.
    iid = code13.left(12).toLongLong();
    return true;
}

// bytes is assigned only on success. A pair "00" is refused like a non-hex character, a single
// digit left at the end is ignored, and empty input succeeds with no bytes.
bool HexPairsToBytes(QStringView hex, QByteArray& bytes)
{
    auto hexDigit = [](QChar c) {
        if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
        if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
        return -1;
    };
    QByteArray out;
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0 || hi * 16 + lo == 0)
            return false;
        out.append(char(hi * 16 + lo));
    }
    bytes = out;
    return true;
}

// Reads a user name, "@" and hex pairs: "ivan@4142" gives the user "IVAN" and the pass "AB". Both
// outputs are cleared first, so they are empty after any failure.
bool TryDecodeLoginBarcode(const QString& code, QString& user, QString& pass)
{
    user.clear();
    pass.clear();
    const auto at = code.indexOf(u'@');
    if (at < 1 || code.size() - at - 1 < 2)
        return false;
    QByteArray bytes;
    if (!HexPairsToBytes(QStringView(code).mid(at + 1), bytes))
        return false;
    QString decoded;
    // Each byte becomes the character with the same code, 1 to 255; the uchar cast keeps bytes
    // above 127 from turning negative.
    for (const char b : bytes)
        decoded += QChar(uchar(b));
    user = code.left(at).toUpper();
    pass = decoded;
    return true;
}

qint64 FileVersion2Int(const QString& s)
{
    const QStringList parts = s.split(u'.');
    if (parts.size() != 4)
        return 0;
    quint64 v = 0;
    for (const QString& p : parts)
        v = (v << 16) + quint64(quint16(p.toInt()));
    return qint64(v);
}

// ---- dates

QString DateToISO8601Short(const QDateTime& date, bool isUtc, const QTimeZone& zone)
{
    QString text = date.toString(SDateFormat);
    if (isUtc)
        return text;
    // The offset is asked for this very date and time, since a zone may change it during the year.
    // The clock reading itself is not converted, only labelled.
    const int offset = zone.offsetFromUtc(QDateTime(date.date(), date.time(), zone));
    if (offset == 0)
        return text;
    const int a = offset < 0 ? -offset : offset;
    // The last character of the format gives way to the offset: 10800 seconds become "+03:00" and
    // -12600 become "-03:30".
    text.chop(1);
    return text + QStringLiteral("%1%2:%3")
                      .arg(QChar(offset < 0 ? u'-' : u'+'))
                      .arg(a / 3600, 2, 10, QChar(u'0'))
                      .arg(a % 3600 / 60, 2, 10, QChar(u'0'));
}

// ---- receipt text

QString WrapTextStrong(const QString& s, int maxLen)
{
    if (maxLen <= 0 || s.size() <= maxLen)
        return s;
    QStringList lines;
    QString rest = s;
    while (!rest.isEmpty()) {
        if (rest.size() <= maxLen) {
            lines << rest;
            break;
        }
        qsizetype cut = maxLen;
        const QChar after = rest[maxLen];
        // If a blank follows the limit, the full width ends on a whole word. Otherwise the cut
        // moves back behind the last blank or hyphen, which stays on its line: "ab cdef" at 5
        // gives "ab " and "cdef". A word with neither is cut at maxLen, so every pass removes at
        // least one character and the loop ends.
        if (after != u'\t' && after != u' ') {
            qsizetype p = maxLen - 1;
            while (p >= 0 && rest[p] != u'\t' && rest[p] != u' ' && rest[p] != u'-')
                --p;
            if (p >= 0)
                cut = p + 1;
        }
        lines << rest.left(cut);
        rest.remove(0, cut);
        // Only one space is dropped at a break; further spaces and tabs open the next line.
        if (rest.startsWith(u' '))
            rest.remove(0, 1);
    }
    return lines.join(QStringLiteral("\r\n"));
}

// A null horChar leaves out the top and bottom rules, and a null vertChar leaves out the sides,
// giving the text the full width. With sides each piece is padded so that the right edge lines up.
QStringList WrapTextToFrame(const QString& source, int frameWidth, QChar vertChar, QChar horChar)
{
    QStringList lines;
    if (!horChar.isNull())
        lines << QString(frameWidth, horChar);
    const int width = vertChar.isNull() ? frameWidth : frameWidth - 2;

    QString text = source;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList sourceLines = text.split(u'\n');
    if (text.endsWith(u'\n') || text.isEmpty())
        sourceLines.removeLast();  // a final line break starts no line

    for (const QString& line : std::as_const(sourceLines)) {
        // An empty source line comes back as one empty piece, so blank lines inside the text are
        // kept.
        for (const QString& piece : WrapTextStrong(line, width).split(QStringLiteral("\r\n"))) {
            if (vertChar.isNull())
                lines << piece;
            else
                lines << vertChar + piece.leftJustified(width, u' ') + vertChar;
        }
    }
    if (!horChar.isNull())
        lines << QString(frameWidth, horChar);
    return lines;
}

// ---- keyboard

namespace {
struct KeyState {
    QSet<int> down;
    bool capsLock = false;
    int layout = 0;  // 0 until a letter was typed
};
KeyState& keyState()
{
    static KeyState s;
    return s;
}

// Unlisted languages fall back to 1033, the layout that GetKbLayoutName calls "EN".
int layoutOfLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Russian: return 1049;
    case QLocale::Ukrainian: return 1058;
    case QLocale::Belarusian: return 1059;
    case QLocale::Kazakh: return 1087;
    case QLocale::German: return 1031;
    case QLocale::French: return 1036;
    default: return 1033;
    }
}
} // namespace

// A release only clears the key, while a press may also update the Caps Lock and layout guesses.
void NoteKeyEvent(int type, int qtKey, const QString& text, Qt::KeyboardModifiers modifiers)
{
    KeyState& s = keyState();
    if (type == QEvent::KeyRelease) {
        s.down.remove(qtKey);
        return;
    }
    if (type != QEvent::KeyPress)
        return;
    s.down.insert(qtKey);
    // The toggle is counted from an assumed "off", so it can be wrong until a letter is typed; the
    // test below then sets it right. "A" without Shift, or "a" with it, means Caps Lock is on.
    if (qtKey == Qt::Key_CapsLock)
        s.capsLock = !s.capsLock;
    if (text.size() == 1 && text[0].isLetter()) {
        const QChar c = text[0];
        // A letter's case against the Shift key tells the Caps Lock toggle.
        s.capsLock = c.isUpper() != bool(modifiers & Qt::ShiftModifier);
        if (c.script() == QChar::Script_Cyrillic)
            s.layout = 1049;
        else if (c.script() == QChar::Script_Latin)
            s.layout = 1033;
    }
}

// The four modifiers are also asked from the window system, so they are seen even when their press
// was never noted here. Other keys, and programs without a QGuiApplication, rely on noted presses
// alone.
bool IsKeyDown(int qtKey)
{
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const Qt::KeyboardModifiers m = gui->queryKeyboardModifiers();
        switch (qtKey) {
        case Qt::Key_Shift: return bool(m & Qt::ShiftModifier) || keyState().down.contains(qtKey);
        case Qt::Key_Control: return bool(m & Qt::ControlModifier) || keyState().down.contains(qtKey);
        case Qt::Key_Alt: return bool(m & Qt::AltModifier) || keyState().down.contains(qtKey);
        case Qt::Key_Meta: return bool(m & Qt::MetaModifier) || keyState().down.contains(qtKey);
        default: break;
        }
    }
    return keyState().down.contains(qtKey);
}

bool IsCapsLockOn() { return keyState().capsLock; }

// The script of the last Latin or Cyrillic letter typed wins; until there is one, the input
// method's locale is used, then the system's.
int ActiveKbLayout()
{
    if (keyState().layout)
        return keyState().layout;
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QInputMethod* im = gui->inputMethod())
            return layoutOfLocale(im->locale());
    return layoutOfLocale(QLocale::system());
}

QString GetKbLayoutName(int layout)
{
    switch (layout) {
    case 1033: return QStringLiteral("EN");
    case 1049: return QStringLiteral("RU");
    default: return QString::number(layout);
    }
}

QString ActiveKbLayoutName() { return GetKbLayoutName(ActiveKbLayout()); }

// ---- process

void RussianRegionSettings()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The C library formats numbers for fbclient and printf-style code: keep it fixed too.
    std::setlocale(LC_NUMERIC, "C");
}

// ---- command line and files

namespace {
// The optional tells an override with an empty list from no override at all.
std::optional<QStringList>& argsOverride()
{
    static std::optional<QStringList> args;
    return args;
}
} // namespace

QStringList CmdLineArgs()
{
    if (argsOverride())
        return *argsOverride();
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

void SetCmdLineArgs(const QStringList& args) { argsOverride() = args; }

// Returns the position of "-name" or "/name", case ignored. The search starts at 1 because entry 0
// is the program, which leaves 0 free to mean "not found".
int FindCmdLineSwitchN(const QString& name)
{
    const QStringList args = CmdLineArgs();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a.startsWith(u'-') || a.startsWith(u'/')) && a.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return 0;
}

QString FindCmdLineParam(const QString& name)
{
    const int n = FindCmdLineSwitchN(name);
    const QStringList args = CmdLineArgs();
    if (n == 0 || n + 1 >= args.size())
        return {};
    const QString& next = args[n + 1];
    // An argument starting with either sign is taken for the next switch, so a value such as "-5"
    // comes back empty.
    if (next.startsWith(u'-') || next.startsWith(u'/'))
        return {};
    return next;
}

// Searches the file's raw bytes for the marker and returns the first well-formed version of four
// numbers behind it, or empty text if the file cannot be opened or holds none.
QString GetFileVersion(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const uchar* data = file.map(0, size);
    // Declared outside the block because data points into it when mapping fails; the mapped bytes
    // likewise last only while file is open.
    QByteArray copy;
    if (!data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    const QByteArrayView bytes(data, size);
    // The marker of FileVersion.h; this function's own copy of it is followed by no number.
    const QByteArray marker = QByteArray("\x01") + "KEL-FILE-VERSION:";
    for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        const qsizetype from = at + marker.size();
        qsizetype end = from;
        while (end < bytes.size() && end - from < 64 && bytes[end] != '\0')
            ++end;
        // No terminating zero within 64 bytes or before the end of the file: this is not a
        // version, so the search goes on from the next byte.
        if (end >= bytes.size() || bytes[end] != '\0')
            continue;
        const QString text = QString::fromLatin1(bytes.sliced(from, end - from));
        const QStringList parts = text.split(u'.');
        bool valid = parts.size() == 4;
        for (const QString& p : parts) {
            bool ok = false;
            const int v = p.toInt(&ok);
            // Comparing with the number written back refuses forms that toInt accepts, such as
            // "01" or "+1"; the range is that of the 16-bit parts in FileVersion2Int.
            valid = valid && ok && v >= 0 && v <= 65535 && p == QString::number(v);
        }
        if (valid)
            return text;
    }
    return {};
}

} // namespace kel::pos
