#pragma once
// Drug marking codes: GS1 element strings as a DataMatrix scanner sends them, the 27-character
// identifier printed under the symbol when typed by hand, and transport-package codes (SSCC).
//   TTagBarCode tag;
//   if (ParseTagBarCode(scanned, tag, false) && tag.SSCC.isEmpty()) line.sgtin = tag.SGTIN();
#include <QChar>
#include <QDate>
#include <QString>

namespace kel::pos {

// Separates variable-length GS1 elements (FNC1 as the scanner transmits it).
inline constexpr QChar TagGroupSeparator = QChar(0x1D);

struct TTagBarCode {
    QString GTIN;    // 01: goods identifier, 14 digits
    QString USN;     // 21: serial number, 13 characters
    QString SSCC;    // 00: transport-package code, 18 characters
    QString Sign;    // 92: verification code
    QString Key;     // 91: verification key, 4 characters
    QString Batch;   // 10: batch, 1 to 20 digits and Latin letters
    QDate ExpDate;   // 17: expiry; null when the code carries none

    // The identifier of one pack, stored in the bill line: GTIN followed by the serial.
    QString GetSGTIN() const { return GTIN + USN; }
    QString SGTIN() const { return GetSGTIN(); }
};

// True for a marking code (with at least GTIN and serial) or a transport-package code. Manual
// says the text was typed, which lets the 27-character printed identifier through. Tag is emptied
// first and keeps whatever was read, also when the result is false. Never throws.
bool ParseTagBarCode(const QString& BarCode, TTagBarCode& Tag, bool Manual);

// The text up to the first group separator, or all of it when there is none.
QString GroupGS(const QString& text);

} // namespace kel::pos
