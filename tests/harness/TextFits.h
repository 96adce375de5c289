#pragma once
// Whether a control shows its whole text at the size it has: a label (wrapped or not), a combo
// box item in its edit field, a grid's column title, a window's caption. Measured with the font
// the text is drawn in, so offscreen at 96 dpi the answer is what a user's screen shows.
//   EXPECT_TRUE(kel::test::labelFits(dialog->Label6)) << kel::test::fitReport(dialog->Label6);
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <climits>

namespace kel::test {

// The rectangle a label draws its text in.
inline QRect labelTextRect(const QLabel* label)
{
    QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const int indent = label->indent() < 0 ? 0 : label->indent();
    return r.adjusted(indent, 0, 0, 0);
}

inline QSize labelTextSize(const QLabel* label)
{
    const QFontMetrics fm(label->font());
    if (!label->wordWrap())
        return QSize(fm.horizontalAdvance(label->text()), fm.height());
    return fm.boundingRect(QRect(0, 0, labelTextRect(label).width(), INT_MAX / 2), Qt::TextWordWrap, label->text()).size();
}

inline bool labelFits(const QLabel* label)
{
    const QRect r = labelTextRect(label);
    const QSize need = labelTextSize(label);
    return need.width() <= r.width() && need.height() <= r.height();
}

inline QString fitReport(const QLabel* label)
{
    const QRect r = labelTextRect(label);
    const QSize need = labelTextSize(label);
    return QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
        .arg(label->text())
        .arg(need.width())
        .arg(need.height())
        .arg(r.width())
        .arg(r.height());
}

// The width the combo box's edit field gives the text of an item.
inline int comboTextRoom(const QComboBox* box)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    return box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
}

inline bool comboItemFits(const QComboBox* box, int index)
{
    return QFontMetrics(box->font()).horizontalAdvance(box->itemText(index)) <= comboTextRoom(box);
}

// A header section's title with the style's margins on both sides.
inline int headerTitleNeed(const QHeaderView* header, const QString& title)
{
    return QFontMetrics(header->font()).horizontalAdvance(title) + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
}

// The width a window needs for its whole caption as the window system shows it: the program's
// name after a caption that lacks it, in the title bar's font, bold, and room for the frame's
// icon and buttons.
inline int captionNeed(const QString& caption)
{
    const QString program = QGuiApplication::applicationDisplayName();
    const QString shown = program.isEmpty() || caption.endsWith(program)
                              ? caption
                              : caption + QStringLiteral(" \u2014 ") + program;
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(shown) + 100;
}

} // namespace kel::test
