/*
 * Recognises and completes scanned codes and packs version texts into one number. IsInternalCode
 * builds on IsEanCode, which uses Ean13 to add a missing check digit; the logon badge goes through
 * HexPairsToBytes. The parsers report success by their bool result and hand the value back through
 * reference parameters.
 */
#include "CodeFunc.h"

#include <QStringList>

namespace kel::pos {

QString Ean13(const QString& s12)
{
    // Longer input keeps its last 12 characters and shorter input is padded with zeros on the
    // left; the sum below expects them all to be digits.
    QString code = s12.size() > 12 ? s12.right(12) : s12.rightJustified(12, u'0');
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (code[i].unicode() - u'0') * (i % 2 ? 3 : 1);
    // For "460123456789" the weighted sum is 24 + 31 * 3 = 117, so the check digit is 3. The outer
    // % 10 turns 10 into 0 when the sum is a multiple of ten.
    return code + QChar(u'0' + (10 - sum % 10) % 10);
}

namespace {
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

bool IsEanCode(const QString& code, QString& code13)
{
    code13.clear();
    // Eighteen digits always fit a qint64, so the conversion cannot overflow; a code of zeros only
    // is refused.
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
        // Seven digits are padded with five zeros to twelve, which gives the first of them weight
        // 3 as EAN-8 needs; dropping those zeros leaves the eight-digit code.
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
    iid = code13.left(12).toLongLong();
    return true;
}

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
    // Assigned only after every pair has passed, so a refused text leaves the caller's bytes
    // untouched.
    bytes = out;
    return true;
}

bool TryDecodeLoginBarcode(const QString& code, QString& user, QString& pass)
{
    user.clear();
    pass.clear();
    const auto at = code.indexOf(u'@');
    // At least one character must stand before the "@" and one whole hexadecimal pair after it.
    if (at < 1 || code.size() - at - 1 < 2)
        return false;
    QByteArray bytes;
    if (!HexPairsToBytes(QStringView(code).mid(at + 1), bytes))
        return false;
    QString decoded;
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
    // Each part is cut to 16 bits so that it cannot spill into its neighbour.
    for (const QString& p : parts)
        v = (v << 16) + quint64(quint16(p.toInt()));
    return qint64(v);
}

} // namespace kel::pos
