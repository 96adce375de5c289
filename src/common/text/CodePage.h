#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kel {

// Windows-1251 and DOS 866 Cyrillic code pages from our own tables, so they work without iconv
// or any codec installed on the till. Unmapped byte 0x98 of cp1251 decodes to U+FFFD; a character
// with no byte (a surrogate pair counts as one) is written as `replacement`.
QString fromCp1251(QByteArrayView bytes);
QByteArray toCp1251(QStringView text, char replacement = '?');
bool isCp1251Encodable(QStringView text);

QString fromCp866(QByteArrayView bytes);
QByteArray toCp866(QStringView text, char replacement = '?');
bool isCp866Encodable(QStringView text);

} // namespace kel
