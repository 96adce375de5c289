#include "receipt/TagFunc.h"

#include "foundation/MixFunc.h"

namespace kel::pos {

namespace {

// Explicit sets: QChar::isDigit and isLetter would also let other scripts' digits and letters in.
const QString kDigits = QStringLiteral("0123456789");
const QString kDigitsLatin =
    QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

constexpr int kGtinLength = 14;
constexpr int kSerialLength = 13;
constexpr int kExpiryLength = 6;
constexpr int kKeyLength = 4;
constexpr int kMaxBatchLength = 20;
constexpr int kSsccCodeLength = 20;        // "00" and 18 characters
constexpr int kPrintedIdLength = 27;       // GTIN and serial as printed under the symbol
constexpr int kMinMarkingLength = 31;      // 01 + GTIN + 21 + serial

bool IsBlank(QChar c) { return c.unicode() <= 32; }

QString TrimBlanks(const QString& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && IsBlank(s.at(from)))
        ++from;
    while (to > from && IsBlank(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

// The first two characters (one at the very end) as a decimal number; 0 when they are none,
// which no element of ours uses.
int ReadAI(const QString& text)
{
    const QString ai = text.left(2);
    if (ai.isEmpty() || !ValidChars(ai, kDigits))
        return 0;
    return ai.toInt();
}

// YYMMDD as a date of the 21st century. GS1 writes day "00" when only the month is known: that
// is the month's last day.
QDate ExpiryDate(const QString& yymmdd)
{
    const int year = 2000 + yymmdd.left(2).toInt();
    const int month = yymmdd.mid(2, 2).toInt();
    const int day = yymmdd.mid(4, 2).toInt();
    if (month < 1 || month > 12)
        return {};
    if (day == 0)
        return QDate(year, month, QDate(year, month, 1).daysInMonth());
    return QDate(year, month, day);  // null when the month has no such day
}

// The element's characters; empty when fewer remain, since a fixed-length element needs them all.
QString FixedLength(const QString& text, int length) { return text.size() < length ? QString() : text.left(length); }

bool SerialChars(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 33 || c.unicode() > 127)
            return false;
    return true;
}

// Reads the element strings of a text that begins with element 01; false at the first element
// that breaks its rule.
bool ParseElements(QString text, TTagBarCode& tag)
{
    while (!text.isEmpty()) {
        const int ai = ReadAI(text);
        text.remove(0, 2);
        qsizetype taken = 0;
        switch (ai) {
        case 1: {
            const QString gtin = FixedLength(text, kGtinLength);
            if (gtin.isEmpty() || !ValidChars(gtin, kDigits))
                return false;
            tag.GTIN = gtin;
            taken = kGtinLength;
            break;
        }
        case 10: {
            const QString batch = GroupGS(text);
            if (batch.isEmpty() || batch.size() > kMaxBatchLength || !ValidChars(batch, kDigitsLatin))
                return false;
            tag.Batch = batch;
            taken = batch.size();
            break;
        }
        case 17: {
            const QString yymmdd = FixedLength(text, kExpiryLength);
            if (yymmdd.isEmpty() || !ValidChars(yymmdd, kDigits))
                return false;
            const QDate date = ExpiryDate(yymmdd);
            if (!date.isValid())
                return false;
            tag.ExpDate = date;
            taken = kExpiryLength;
            break;
        }
        case 21: {
            const QString serial = FixedLength(text, kSerialLength);
            if (serial.isEmpty() || !SerialChars(serial))
                return false;
            tag.USN = serial;
            taken = kSerialLength;
            break;
        }
        case 91: {
            // Cut to four, so that a 92 sent without a separator before it is not swallowed.
            const QString key = GroupGS(text).left(kKeyLength);
            if (key.size() != kKeyLength || !ValidChars(key, kDigitsLatin))
                return false;
            tag.Key = key;
            taken = kKeyLength;
            break;
        }
        case 92: {
            const QString sign = GroupGS(text);
            if (sign.isEmpty())
                return false;
            tag.Sign = sign;
            taken = sign.size();
            break;
        }
        default:
            taken = GroupGS(text).size();
            break;
        }
        text.remove(0, taken);
        qsizetype blanks = 0;
        while (blanks < text.size() && IsBlank(text.at(blanks)))
            ++blanks;
        text.remove(0, blanks);
    }
    return true;
}

} // namespace

QString GroupGS(const QString& text)
{
    const qsizetype at = text.indexOf(TagGroupSeparator);
    return at < 0 ? text : text.left(at);
}

bool ParseTagBarCode(const QString& BarCode, TTagBarCode& Tag, bool Manual)
{
    Tag = TTagBarCode{};
    if (BarCode.size() < 20)
        return false;

    QString text = BarCode;
    // A symbology identifier: only GS1 DataMatrix carries a marking code; none named is fine.
    bool dataMatrix = true;
    if (text.startsWith(QLatin1Char(']'))) {
        dataMatrix = text.startsWith(QLatin1String("]d2"));
        text.remove(0, 3);
    }
    text = TrimBlanks(text);

    if (Manual && text.size() == kPrintedIdLength)
        text = QStringLiteral("01") + text.left(kGtinLength) + QStringLiteral("21") + text.mid(kGtinLength);

    if (text.startsWith(QLatin1String("00")) && text.size() == kSsccCodeLength) {
        Tag.SSCC = text.mid(2);
        return true;
    }

    if (text.startsWith(QLatin1String("01")) && text.size() >= kMinMarkingLength) {
        if (!ParseElements(text, Tag))
            return false;
        return !Tag.GTIN.isEmpty() && !Tag.USN.isEmpty() && dataMatrix;
    }
    return false;
}

} // namespace kel::pos
