#pragma once
// Text wrapped to a receipt's width, at spaces and hyphens where it can, optionally in a frame
// of characters.
//   QStringList lines = WrapTextToFrame(text, FRLen, QChar(0), u'*');   // stars above and below
#include <QChar>
#include <QString>
#include <QStringList>

namespace kel::pos {

QString WrapTextStrong(const QString& s, int maxLen);
// A character 0 for vertChar or horChar means no side or no top and bottom line.
QStringList WrapTextToFrame(const QString& source, int frameWidth, QChar vertChar = QChar(0),
                            QChar horChar = QChar(0));

} // namespace kel::pos
