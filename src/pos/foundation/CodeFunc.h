#pragma once
// Codes read from scanners and files: EAN check digits and completion, the in-store codes, the
// logon badge's "user@hexpassword", a version text as one number.
//   QString code13; if (IsEanCode(scan, code13)) ...
//   QString user, pass; if (TryDecodeLoginBarcode(scan, user, pass)) ...
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace kel::pos {

QString Ean13(const QString& s12);
bool IsEanCode(const QString& code, QString& code13);
bool IsInternalCode(const QString& code, qint64& iid);
bool TryDecodeLoginBarcode(const QString& code, QString& user, QString& pass);
// Two hexadecimal digits per byte, an odd last digit ignored; false for a pair that is 0 or not
// hexadecimal (the logon badges' password form).
bool HexPairsToBytes(QStringView hex, QByteArray& bytes);
// "a.b.c.d" as a << 48 + b << 32 + c << 16 + d; 0 for any other text.
qint64 FileVersion2Int(const QString& s);

} // namespace kel::pos
