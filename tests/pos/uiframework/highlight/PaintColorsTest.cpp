/*
 * Checks the colour table in both directions, from index to value and name and from value back to
 * index, then the conversion of a colour to a QColor. Values with 0xFF in the top byte are system
 * colours and take their shade from the palette handed in, while plain values are unpacked byte by
 * byte. clNone and clDefault name no paintable colour and give an invalid QColor.
 */
#include "uiframework/highlight/PaintColors.h"

#include "foundation/KelExcept.h"

#include <QPalette>
#include <gtest/gtest.h>

using namespace kel::pos;

TEST(PaintColors, TableByIndexValueAndName)
{
    struct Case {
        int index;
        const char* name;
        // Red sits in the low byte: clRed is 0x0000FF and clBlue 0xFF0000.
        std::uint32_t value;
    } cases[] = {
        {0, "clBlack", 0x000000},           {9, "clRed", 0x0000FF},          {12, "clBlue", 0xFF0000},
        {25, "clLightYellow", 0xBFFFFF},    {26, "clActiveBorder", 0xFF00000A}, {35, "clDefault", 0x20000000},
        {51, "clNone", 0x1FFFFFFF},         {52, "clScrollBar", 0xFF000000}, {55, "clWindow", 0xFF000005},
        {57, "clWindowText", 0xFF000008},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Colors(c.index), TColor(c.value)) << c.name;
        EXPECT_EQ(ColorNames(c.index), QString::fromLatin1(c.name));
        EXPECT_EQ(ColorIndex(TColor(c.value)), c.index) << c.name;
    }
    EXPECT_EQ(ColorCount, 58);
    EXPECT_EQ(Colors(55), clWindow);
    EXPECT_EQ(Colors(57), clWindowText);
    EXPECT_EQ(ColorIndex(0x123456), -1);
    // The nearest index outside each end of the range 0 to 57.
    for (int bad : {-1, 58}) {
        try {
            Colors(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Индекс цвета (%1) выходит за границы [0,57]").arg(bad));
        }
        EXPECT_THROW(ColorNames(bad), Exception);
    }
}

TEST(PaintColors, SystemColoursPaintWithThePalettesRoles)
{
    QPalette pal;
    pal.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
    pal.setColor(QPalette::Active, QPalette::Text, QColor(4, 5, 6));
    pal.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
    pal.setColor(QPalette::Active, QPalette::ToolTipBase, QColor(10, 11, 12));
    // Differs from the active Text above, so the clGrayText check can pass only if the Disabled
    // group is read.
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(13, 14, 15));
    EXPECT_EQ(PaintColorToQColor(clWindow, pal), QColor(1, 2, 3));
    EXPECT_EQ(PaintColorToQColor(clWindowText, pal), QColor(4, 5, 6));
    EXPECT_EQ(PaintColorToQColor(Colors(39), pal), QColor(7, 8, 9));    // clHighlight
    EXPECT_EQ(PaintColorToQColor(Colors(45), pal), QColor(10, 11, 12)); // clInfoBk
    EXPECT_EQ(PaintColorToQColor(Colors(38), pal), QColor(13, 14, 15)); // clGrayText
    // $BBGGRR
    EXPECT_EQ(PaintColorToQColor(Colors(17), pal), QColor(0xA6, 0xCA, 0xF0));   // clSkyBlue
    EXPECT_EQ(PaintColorToQColor(clRed, pal), QColor(255, 0, 0));
    EXPECT_FALSE(PaintColorToQColor(clNone, pal).isValid());
    EXPECT_FALSE(PaintColorToQColor(clDefault, pal).isValid());
}
