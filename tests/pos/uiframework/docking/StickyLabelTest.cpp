/*
 * Checks where a label that attaches itself to another widget ends up, on real Qt widgets in a
 * shown form. The fixture gives each test a fresh form, an edit and a label without a parent;
 * SetControl puts the label into the edit's parent and ties the two together. Tests change a
 * property on either side and read the label's geometry right after, without running the event
 * loop, so the label must have moved by the time the setter returns. Expected rectangles are in
 * the parent's coordinates.
 */
#include "uiframework/docking/StickyLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <memory>

namespace kel::pos::test {
namespace {

// The control at (100, 80) sized 120 x 30; labels fixed at 40 x 16 unless a case says otherwise.
constexpr QRect kControl(100, 80, 120, 30);

class StickyLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<QWidget>();
        form->resize(500, 400);
        edit = new QLineEdit(form.get());
        edit->setGeometry(kControl);
        label = new TStickyLabel();
        label->SetCaption(QStringLiteral("Цена"));
        // A child of a hidden form is not visible, so the visibility checks need the form shown.
        form->show();
    }
    void TearDown() override
    {
        // The label goes before the form: once bound it is a child of the form or of a panel in
        // it, and deleting it after them would free it twice. A test that deletes the label itself
        // sets the pointer to null, which delete accepts.
        delete label;
        form.reset();
    }

    std::unique_ptr<QWidget> form;
    QLineEdit* edit = nullptr;
    TStickyLabel* label = nullptr;
};

TEST_F(StickyLabelTest, Geometry_BySideAlignmentLayoutSpacingOffsetAndReadingDirection)
{
    struct Case {
        TStickyLabelPosition pos;
        TLabelAlignment align;
        TTextLayout layout;
        int spacing;
        int offset;
        bool rtl;
        QRect expected;
    };
    // The control's edges are x 100 and 220, y 80 and 110. Above with spacing 2: top 80 - 16 - 2 =
    // 62. Below, right-justified, spacing 5, offset 7: top 110 + 5 = 115, left 220 - 40 - 7 = 173.
    // Centred: left 100 + (120 - 40) / 2 = 140, whatever the offset. On the left side: left 100 -
    // 40 - 2 = 58, and tlCenter gives top 80 + (30 - 16) / 2 = 87.
    const Case cases[] = {
        // above and below: top from the side, left from the alignment
        {slpAbove, taLeftJustify, tlCenter, 2, 2, false, {102, 62, 40, 16}},
        {slpAbove, taRightJustify, tlCenter, 2, 2, false, {178, 62, 40, 16}},
        {slpAbove, taCenter, tlCenter, 2, 2, false, {140, 62, 40, 16}},
        {slpBelow, taLeftJustify, tlCenter, 2, 2, false, {102, 112, 40, 16}},
        {slpBelow, taRightJustify, tlCenter, 5, 7, false, {173, 115, 40, 16}},
        {slpBelow, taCenter, tlCenter, 0, 9, false, {140, 110, 40, 16}},
        {slpAbove, taLeftJustify, tlCenter, 10, 0, false, {100, 54, 40, 16}},
        // left and right: left from the side, top from the layout
        {slpLeft, taLeftJustify, tlTop, 2, 2, false, {58, 80, 40, 16}},
        {slpLeft, taLeftJustify, tlCenter, 2, 2, false, {58, 87, 40, 16}},
        {slpLeft, taLeftJustify, tlBottom, 2, 2, false, {58, 94, 40, 16}},
        {slpRight, taLeftJustify, tlTop, 2, 2, false, {222, 80, 40, 16}},
        {slpRight, taRightJustify, tlCenter, 6, 2, false, {226, 87, 40, 16}},
        {slpRight, taLeftJustify, tlBottom, 2, 2, false, {222, 94, 40, 16}},
        // right to left: sides and alignments swap, centre stays
        {slpLeft, taLeftJustify, tlCenter, 2, 2, true, {222, 87, 40, 16}},
        {slpRight, taLeftJustify, tlTop, 2, 2, true, {58, 80, 40, 16}},
        {slpAbove, taLeftJustify, tlCenter, 2, 2, true, {178, 62, 40, 16}},
        {slpBelow, taRightJustify, tlCenter, 2, 2, true, {102, 112, 40, 16}},
        {slpAbove, taCenter, tlCenter, 2, 2, true, {140, 62, 40, 16}},
    };
    // A fixed size keeps the expected rectangles independent of the font and the caption.
    label->SetLabelWidth(40);
    label->SetLabelHeight(16);
    label->SetControl(edit);
    for (const Case& c : cases) {
        // One label runs through all the cases, so every property is set again for each of them.
        label->setLayoutDirection(c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        label->SetLabelSpacing(c.spacing);
        label->SetLabelOffset(c.offset);
        label->SetAlignment(c.align);
        label->SetLayout(c.layout);
        label->SetLabelPosition(c.pos);
        EXPECT_EQ(label->geometry(), c.expected)
            << "side " << c.pos << " align " << c.align << " layout " << c.layout << " spacing " << c.spacing
            << " offset " << c.offset << " rtl " << c.rtl;
    }
}

TEST_F(StickyLabelTest, Centring_RoundsTowardZeroWhenTheLabelIsWider)
{
    struct Case {
        TStickyLabelPosition pos;
        QSize label;
        QRect expected;
    };
    // A 41-wide label over a 30-wide control: (30 - 41) / 2 = -5 (not -6).
    const QRect control(100, 80, 30, 11);
    // Spacing stays at its default of 2: above, 80 - 16 - 2 = 62; below, 80 + 11 + 2 = 93.
    // LabelRect works from the rectangle passed in, with no control bound.
    const Case cases[] = {
        {slpAbove, {41, 16}, {95, 62, 41, 16}},
        {slpBelow, {40, 16}, {95, 93, 40, 16}},
        {slpLeft, {20, 16}, {78, 78, 20, 16}},   // (11 - 16) / 2 = -2
        {slpRight, {20, 14}, {132, 79, 20, 14}},   // (11 - 14) / 2 = -1
    };
    for (const Case& c : cases) {
        label->SetAlignment(taCenter);
        label->SetLayout(tlCenter);
        label->SetLabelPosition(c.pos);
        EXPECT_EQ(label->LabelRect(control, c.label), c.expected) << c.pos;
    }
}

TEST_F(StickyLabelTest, AutomaticSize_FollowsTheCaption)
{
    label->SetControl(edit);
    EXPECT_EQ(label->parentWidget(), form.get());
    EXPECT_TRUE(label->isVisible());
    const QSize hint = label->sizeHint();
    // The defaults are above, left-justified, spacing 2 and offset 2, hence left 100 + 2.
    EXPECT_EQ(label->geometry(), QRect(102, 80 - hint.height() - 2, hint.width(), hint.height()));
    label->SetCaption(QStringLiteral("Цена реализации"));
    EXPECT_EQ(label->width(), label->sizeHint().width());
    EXPECT_GT(label->width(), hint.width());
}

TEST_F(StickyLabelTest, FixedWidth_WrapsTheCaptionAndKeepsTheWidth)
{
    label->SetCaption(QStringLiteral("Цена реализации с учётом наценки аптеки"));
    label->SetControl(edit);
    const int oneLine = label->height();
    label->SetLabelWidth(60);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->width(), 60);
    EXPECT_GT(label->height(), oneLine);
    // The label sits on the control with its full wrapped height.
    EXPECT_EQ(label->y() + label->height() + 2, kControl.y());
    // Width 0 means automatic again: wrapping goes off and the height returns to one line.
    label->SetLabelWidth(0);
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(label->height(), oneLine);
}

TEST_F(StickyLabelTest, FollowsMovesResizesParentVisibilityAndEnabled)
{
    label->SetLabelWidth(40);
    label->SetLabelHeight(16);
    label->SetLabelPosition(slpLeft);
    label->SetLayout(tlTop);
    label->SetControl(edit);
    edit->move(200, 150);
    // Left of the moved edit: 200 - 40 - 2 = 158.
    EXPECT_EQ(label->geometry(), QRect(158, 150, 40, 16));
    label->SetLayout(tlBottom);
    // With tlBottom the new height moves the label: 150 + 50 - 16 = 184. The edit's width plays no
    // part on the left side.
    edit->resize(100, 50);
    EXPECT_EQ(label->geometry(), QRect(158, 184, 40, 16));

    auto* panel = new QWidget(form.get());
    panel->setGeometry(10, 10, 400, 300);
    panel->show();
    // setParent hides the edit, so it is shown again. The label has to follow into the panel; its
    // numbers stay, as they are relative to the parent.
    edit->setParent(panel);
    edit->show();
    EXPECT_EQ(label->parentWidget(), panel);
    EXPECT_EQ(label->geometry(), QRect(158, 184, 40, 16));

    edit->hide();
    EXPECT_TRUE(label->isHidden());
    edit->show();
    EXPECT_FALSE(label->isHidden());
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    edit->setEnabled(true);
    EXPECT_TRUE(label->isEnabled());
}

TEST_F(StickyLabelTest, Binding_NotToItselfRebindsAndForgetsADestroyedControl)
{
    label->SetControl(label);
    EXPECT_EQ(label->Control(), nullptr);
    label->SetLabelWidth(40);
    label->SetLabelHeight(16);
    label->SetControl(edit);
    auto* other = new QLineEdit(form.get());
    other->setGeometry(300, 200, 50, 20);
    label->SetControl(other);
    EXPECT_EQ(label->Control(), other);
    // Default side and alignment on the new control: 300 + 2 = 302 and 200 - 16 - 2 = 182.
    EXPECT_EQ(label->geometry(), QRect(302, 182, 40, 16));
    // The old control no longer moves the label.
    edit->move(0, 0);
    EXPECT_EQ(label->geometry(), QRect(302, 182, 40, 16));
    delete other;
    EXPECT_EQ(label->Control(), nullptr);
    label->SetLabelPosition(slpBelow);   // nothing to follow: stays
    EXPECT_EQ(label->geometry(), QRect(302, 182, 40, 16));
    // A destroyed label leaves its control working.
    label->SetControl(edit);
    delete label;
    // Null keeps TearDown from deleting the label a second time.
    label = nullptr;
    edit->move(20, 20);
    edit->hide();
    EXPECT_EQ(edit->pos(), QPoint(20, 20));
}

} // namespace
} // namespace kel::pos::test
