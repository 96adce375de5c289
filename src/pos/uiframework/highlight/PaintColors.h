#pragma once
// The 58 colours a highlighting rule may use. The database stores a colour as its index in this
// table, the registry as its value: $BBGGRR below $1000000, $FF0000nn for Windows system
// colour nn (shown through the matching Qt palette role).
//   TColor c = Colors(9);                       // clRed
//   QColor q = PaintColorToQColor(c, palette);   // invalid for "none"
#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>

namespace kel::pos {

using TColor = std::int32_t;

constexpr TColor SysColor(int n) { return TColor(std::uint32_t(0xFF000000u) | std::uint32_t(n)); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clWindow = SysColor(5);       // a rule's "no background colour"
constexpr TColor clWindowText = SysColor(8);   // a rule's "no font colour"

constexpr int ColorCount = 58;
// Raise "Индекс цвета (%d) выходит за границы [%d,%d]" outside 0..57.
TColor Colors(int index);
QString ColorNames(int index);
// The first index holding the colour, or -1.
int ColorIndex(TColor color);

// The colour to paint with: system colours through the palette's roles, clNone and clDefault
// as an invalid QColor (paint nothing of one's own).
QColor PaintColorToQColor(TColor color, const QPalette& palette);

} // namespace kel::pos
