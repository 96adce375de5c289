#pragma once
// How the stored properties of an object look on paper: fonts, colours, frames, alignment and
// paper, read from the template's texts; and the painting of a prepared page.
#include "ReportPrepared.h"

#include <QPageLayout>
#include <QString>

class QVariant;

namespace kel::pos {

class TRepNode;
class TField;

// A stored colour: the number of a BGR colour, or a system colour; invalid for "none".
QColor RepColor(const QString& text);
QString RepColorText(const QColor& c);   // back to the stored number (invalid: none)
QFont RepFont(const TRepNode& n);
// Frame sides from "15" or "[ftLeft, ftTop]".
int RepFrameSides(const QString& text);
void RepApplyFrame(const TRepNode& n, TPreparedItem& it);
void RepApplyTextStyle(const TRepNode& n, TPreparedItem& it);
// The height the item's text needs at its width, gaps included.
double RepTextHeight(const TPreparedItem& it);
QPageLayout RepPageLayout(const TRepNode& page);

// Texts of values as a memo shows them (ReportRun.cpp).
QString RepPlainText(const QVariant& v);
QString RepFormatValue(const TRepNode& memo, const QVariant& v, const TField* field);
QString RepFormatProblem(const TRepNode& memo);

} // namespace kel::pos
