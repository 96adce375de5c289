#pragma once
// The text forms of a drug pack's marking code and the operations every window uses on them:
//   plain full code  01 GTIN(14) 21 serial(13) 91 key(4) 92 verification(44)     83 characters
//   plain short code 01 GTIN(14) 21 serial(13) 93 check(4)                         37 characters
//   DataMatrix text  01 GTIN 21 serial <GS> 91 key <GS> 92 verification             85 characters
//   SGTIN            GTIN + serial                                                  27 characters
//   QString text = kel::marking::PrepareScannedCode(scanned);
//   if (FullCodePattern().match(text).hasMatch()) full_tags[ExtractSgtin(text)] = text;
#include <QChar>
#include <QRegularExpression>
#include <QString>

#include <map>

namespace kel::marking {

// The group separator that scanners send between GS1 elements.
inline constexpr QChar GS = QChar(0x1D);

// Stands in for the 91 and 92 elements of a code whose real ones are not stored.
extern const QString PlaceholderTail;

// SGTIN -> plain full code, for the whole run. Keys compare code unit by code unit.
using FullTagMap = std::map<QString, QString>;
extern FullTagMap full_tags;

// The recognising expressions; each is matched against a whole text.
const QRegularExpression& BarcodePattern();
const QRegularExpression& SgtinPattern();
const QRegularExpression& FullCodePattern();    // groups: GTIN, serial, key id, verification code
const QRegularExpression& CodePrefixPattern();  // groups: GTIN, serial; no end anchor

QString BuildDataMatrixText(QString sgtin);
QString BuildDataMatrixText(const QString& sgtin, const FullTagMap& tags);
// Positions 3-16 and 19-31 of a plain code; not checked.
QString ExtractSgtin(const QString& code);
// Separators "/", "." or "[GS]" removed from a full or short code; any other text unchanged.
void NormalizeKiz(QString& text);
// Undoes typing with the Russian keyboard layout, when the text holds a Russian letter.
QString LatinFromRussianLayout(QString text);
// GS characters removed, one stray leading character dropped, layout undone, normalised.
QString PrepareScannedCode(const QString& text);

} // namespace kel::marking
