/*
 * Keeps the fixed table of colour names and values and turns a value into something Qt can paint.
 * Two lookups go from a table position to the value or the name, a linear search goes back from
 * value to position, and the conversion to QColor sorts values by size and top byte into system
 * colours, special values and plain colours. System colours are resolved against the palette
 * passed in, so their look follows that palette. No state is kept between calls.
 */
#include "PaintColors.h"

#include "foundation/KelExcept.h"

namespace kel::pos {

namespace {

struct PaletteEntry {
    const char* name;
    std::uint32_t value;
};

// The position is the stored key: an entry moved or inserted in the middle would change the
// colours of rules already saved by index. Red is the lowest byte, so clRed at index 9 is
// 0x0000FF.
constexpr PaletteEntry kPalette[ColorCount] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clError", 0xDFDFFF}, {"clSkyBlueLight", 0xFFF8E0}, {"clLightGreen", 0xEEFEDB},
    {"clLightOrange", 0xAED7FF}, {"clLightPurple", 0xFFDFFF}, {"clLightYellow", 0xBFFFFF},
    {"clActiveBorder", 0xFF00000A}, {"clActiveCaption", 0xFF000002}, {"clAppWorkSpace", 0xFF00000C},
    {"clBackground", 0xFF000001}, {"clBtnFace", 0xFF00000F}, {"clBtnHighlight", 0xFF000014},
    {"clBtnShadow", 0xFF000010}, {"clBtnText", 0xFF000012}, {"clCaptionText", 0xFF000009},
    {"clDefault", 0x20000000}, {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C}, {"clGrayText", 0xFF000011}, {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E}, {"clHotLight", 0xFF00001A}, {"clInactiveBorder", 0xFF00000B},
    {"clInactiveCaption", 0xFF000003}, {"clInactiveCaptionText", 0xFF000013}, {"clInfoBk", 0xFF000018},
    {"clInfoText", 0xFF000017}, {"clMenu", 0xFF000004}, {"clMenuBar", 0xFF00001E},
    {"clMenuHighlight", 0xFF00001D}, {"clMenuText", 0xFF000007}, {"clNone", 0x1FFFFFFF},
    {"clScrollBar", 0xFF000000}, {"cl3DDkShadow", 0xFF000015}, {"cl3DLight", 0xFF000016},
    {"clWindow", 0xFF000005}, {"clWindowFrame", 0xFF000006}, {"clWindowText", 0xFF000008},
};

// Both table accessors call this first, so a bad index ends in an exception and not in a read past
// the array: 57 passes, 58 and -1 raise.
void CheckIndex(int index)
{
    if (index < 0 || index >= ColorCount)
        throw Exception(QStringLiteral("Индекс цвета (%1) выходит за границы [%2,%3]").arg(index).arg(0).arg(ColorCount - 1));
}

// Windows system colour number to the Qt palette's group and role that plays its part.
struct SysRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Number 25 and numbers above 30 have no case of their own and take the default, the window
// background, so a role comes back for any number.
SysRole SystemRole(int n)
{
    using P = QPalette;
    switch (n) {
    case 0: return {P::Active, P::Button};            // scroll bar
    case 1: return {P::Active, P::Dark};              // desktop
    case 2: return {P::Active, P::Highlight};         // active caption
    case 3: return {P::Inactive, P::Highlight};       // inactive caption
    case 4: return {P::Active, P::Window};            // menu
    case 5: return {P::Active, P::Base};              // window
    case 6: return {P::Active, P::Shadow};            // window frame
    case 7: return {P::Active, P::WindowText};        // menu text
    case 8: return {P::Active, P::Text};              // window text
    case 9: return {P::Active, P::HighlightedText};   // caption text
    case 10: case 11: return {P::Active, P::Button};  // borders
    case 12: return {P::Active, P::Dark};             // application work space
    case 13: return {P::Active, P::Highlight};
    case 14: return {P::Active, P::HighlightedText};
    case 15: return {P::Active, P::Button};           // button face
    case 16: return {P::Active, P::Dark};             // button shadow
    case 17: return {P::Disabled, P::Text};           // grey text
    case 18: return {P::Active, P::ButtonText};
    case 19: return {P::Inactive, P::HighlightedText};
    case 20: return {P::Active, P::Light};            // button highlight
    case 21: return {P::Active, P::Shadow};           // 3D dark shadow
    case 22: return {P::Active, P::Midlight};         // 3D light
    case 23: return {P::Active, P::ToolTipText};      // info text
    case 24: return {P::Active, P::ToolTipBase};      // info background
    case 26: return {P::Active, P::Link};             // hot light
    case 27: return {P::Active, P::Highlight};        // gradient active caption
    case 28: return {P::Inactive, P::Highlight};      // gradient inactive caption
    case 29: return {P::Active, P::Highlight};        // menu highlight
    case 30: return {P::Active, P::Window};           // menu bar
    default: return {P::Active, P::Window};
    }
}

} // namespace

TColor Colors(int index)
{
    CheckIndex(index);
    return TColor(kPalette[index].value);
}

QString ColorNames(int index)
{
    CheckIndex(index);
    return QString::fromLatin1(kPalette[index].name);
}

// Compares raw values, not appearance: a system colour that the palette happens to show as white
// is still not clWhite.
int ColorIndex(TColor color)
{
    for (int i = 0; i < ColorCount; ++i)
        if (TColor(kPalette[i].value) == color)
            return i;
    return -1;
}

QColor PaintColorToQColor(TColor color, const QPalette& palette)
{
    // TColor is signed, so a system value such as 0xFF000005 is negative; the unsigned copy keeps
    // the comparisons below right.
    const auto v = std::uint32_t(color);
    // This test has to come before the range check, because system values are above 0xFFFFFF too
    // and would end as invalid colours. 0xFF000005 gives number 5, the active Base colour.
    if ((v & 0xFF000000u) == 0xFF000000u) {
        const SysRole r = SystemRole(int(v & 0xFFu));
        return palette.color(r.group, r.role);
    }
    if (v > 0xFFFFFFu)   // clNone, clDefault
        return QColor();
    // The bytes run blue, green, red from the top, the reverse of QColor's arguments: 0xF0CAA6
    // becomes QColor(166, 202, 240).
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

} // namespace kel::pos
