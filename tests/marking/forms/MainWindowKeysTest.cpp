// The main window's keys as the operator presses them, the manual entry and the lookup of what
// it reads.
#include "MarkingWindowFixture.h"
#include "ModalAnswers.h"
#include "ZXingDecode.h"

#include "marking/forms/FormScannerEmulator.h"
#include "marking/forms/PictureBox.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

const QString kPartyA = QStringLiteral("200530000017");
const QString kCode1 = QStringLiteral("04650053000017RB000000001aa");
const QString kCode2 = QStringLiteral("04650053000017RB000000002bb");
const QString kOtherPartyCode = QStringLiteral("04650053000048RB000000001gg");
const QString kKeysRealTail = QStringLiteral("91EE0792yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoZ");

QString fullCode(const QString& sgtin, const QString& tail)
{
    return QStringLiteral("01") + sgtin.left(14) + QStringLiteral("21") + sgtin.mid(14) + tail;
}

class MainWindowKeysTest : public MarkingWindowFixture {
protected:
    QWidget* focusTarget(const char* name)
    {
        const QString n = QString::fromLatin1(name);
        if (n == QLatin1String("sg"))
            return w->sg;
        if (n == QLatin1String("list"))
            return w->CheckListBoxSGTIN;
        return w->e_filter;
    }
    // Presses a key in a control of the window and answers what comes up with Esc.
    QStringList press(QWidget* focus, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        focus->setFocus();
        EXPECT_EQ(w->focusWidget(), focus);
        return answerModals({pressEscape(), pressEscape()}, [&] { QTest::keyClick(focus, Qt::Key(key), modifiers); });
    }
    // The manual entry: the key opens it, the text is typed into it and Enter ends it.
    QStringList enter(const QString& text)
    {
        w->CheckListBoxSGTIN->setFocus();
        return answerModals({typeAndEnter(text)}, [&] { QTest::keyClick(w->CheckListBoxSGTIN, Qt::Key_Insert); });
    }
};

TEST_F(MainWindowKeysTest, KeyTable)
{
    startOnParty();
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const auto alt = Qt::AltModifier;
    enum Effect { Nothing, FilterFocused, FilterCleared, Refreshed, ManualEntry, Emulator, Password };
    struct Case {
        const char* focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        Effect effect;
    };
    const Case cases[] = {
        {"sg", Qt::Key_F, ctrl, FilterFocused},
        {"list", Qt::Key_F7, Qt::NoModifier, FilterFocused},
        {"sg", Qt::Key_Escape, Qt::NoModifier, FilterCleared},
        {"list", Qt::Key_F8, shift, FilterCleared},
        {"filter", Qt::Key_Escape, Qt::NoModifier, FilterCleared},
        {"sg", Qt::Key_F5, Qt::NoModifier, Refreshed},
        {"list", Qt::Key_F5, shift, Refreshed},
        {"sg", Qt::Key_Insert, Qt::NoModifier, ManualEntry},
        {"list", Qt::Key_Insert, alt, ManualEntry},
        {"sg", Qt::Key_Insert, Qt::KeypadModifier, ManualEntry},   // the keypad's 0 with Num Lock off
        {"filter", Qt::Key_Insert, shift, Nothing},
        {"filter", Qt::Key_Insert, ctrl, Nothing},
        {"sg", Qt::Key_F1, Qt::NoModifier, ManualEntry},
        {"sg", Qt::Key_F1, shift, ManualEntry},
        {"filter", Qt::Key_F1, alt, ManualEntry},
        {"sg", Qt::Key_F1, ctrl, Emulator},
        {"list", Qt::Key_F1, ctrl | shift, Emulator},
        {"sg", Qt::Key_Delete, Qt::NoModifier, Nothing},
        {"filter", Qt::Key_Delete, ctrl, Nothing},
        {"list", Qt::Key_Delete, ctrl, Nothing},
        {"sg", Qt::Key_Delete, ctrl, Password},
        {"sg", Qt::Key_A, Qt::NoModifier, Nothing},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.focus) + " "
                                 + QKeySequence(c.key | c.modifiers).toString().toStdString();
        SCOPED_TRACE(name);
        // A filter that matches the chosen party, so clearing it shows.
        w->e_filter->setText(QStringLiteral("Парацетамол"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerFilter->isActive(); }, 2000));
        selectParty(kPartyA);
        w->stock_rows[QStringLiteral("999")] = StockRow{};   // gone after a refresh
        const bool emulatorHides = c.effect == Emulator;
        const QStringList seen = press(focusTarget(c.focus), c.key, c.modifiers);
        messages.clear();

        QStringList expected;
        if (c.effect == ManualEntry)
            expected << QStringLiteral("FormScanner");
        else if (c.effect == Emulator)
            expected << QStringLiteral("FormScannerEmulator");
        else if (c.effect == Password)
            expected << QStringLiteral("FormGetPassword");
        EXPECT_EQ(seen, expected);
        const bool focused = c.effect == FilterFocused || c.effect == FilterCleared;
        if (focused) {
            EXPECT_EQ(w->focusWidget(), w->e_filter);
        }
        EXPECT_EQ(w->e_filter->text().isEmpty(), c.effect == FilterCleared);
        EXPECT_EQ(w->stock_rows.count(QStringLiteral("999")) == 0, c.effect == Refreshed);
        if (emulatorHides) {
            EXPECT_TRUE(w->isVisible());   // shown again after the emulator
        }
        w->stock_rows.erase(QStringLiteral("999"));
    }
}

TEST_F(MainWindowKeysTest, CommandKeysStillReachTheFocusedControl)
{
    startOnParty();
    // Ctrl+Delete in the filter is the line's own "delete the next word"; the window does nothing.
    w->e_filter->setText(QStringLiteral("abc def"));
    w->e_filter->setCursorPosition(0);
    EXPECT_TRUE(press(w->e_filter, Qt::Key_Delete, Qt::ControlModifier).isEmpty());
    EXPECT_EQ(w->e_filter->text(), QStringLiteral("def"));
    // Keys that are no command keep their meaning in the grid.
    const int row = w->sgRow();
    press(w->sg, Qt::Key_Down);
    EXPECT_EQ(w->sgRow(), row + 1);
}

TEST_F(MainWindowKeysTest, EscWithAnEmptyFilterOnlyMovesTheFocus)
{
    startOnParty();
    w->e_filter->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerFilter->isActive(); }, 2000));
    const int row = w->sgRow();
    EXPECT_TRUE(press(w->sg, Qt::Key_Escape).isEmpty());
    EXPECT_EQ(w->focusWidget(), w->e_filter);
    EXPECT_FALSE(w->TimerFilter->isActive());   // no refill of the stock list
    EXPECT_EQ(w->sgRow(), row);
}

TEST_F(MainWindowKeysTest, CtrlDeleteWithoutAPartyOnTheRowAsksNothing)
{
    startOnParty();
    // A filter that matches no party leaves the one data row of the grid empty.
    w->e_filter->setText(QStringLiteral("нет такого товара"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerFilter->isActive(); }, 2000));
    ASSERT_EQ(w->sgRowCount(), 2);
    w->sg->setCurrentCell(0, 0);
    ASSERT_TRUE(w->sgCell(1, 1).isEmpty());
    EXPECT_TRUE(press(w->sg, Qt::Key_Delete, Qt::ControlModifier).isEmpty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowKeysTest, EnterF12AndDoubleClickOnTheCodeListReachTheCodeEntry)
{
    startOnParty();
    ASSERT_GE(w->CheckListBoxSGTIN->count(), 2);
    QSignalSpy single(w->pu_insert_in_bill, &QAction::triggered);
    QSignalSpy several(w->pu_insert_in_bill_several, &QAction::triggered);

    // Enter on the list sends the current code: no register runs, so the sender says so.
    EXPECT_TRUE(press(w->CheckListBoxSGTIN, Qt::Key_Return).isEmpty());
    EXPECT_EQ(single.count(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Не найден запущенный кассовый модуль."));
    // The keypad's Enter is the same key.
    press(w->CheckListBoxSGTIN, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(single.count(), 2);

    // F12 with nothing ticked asks how many codes to send.
    EXPECT_EQ(press(w->CheckListBoxSGTIN, Qt::Key_F12), QStringList{QStringLiteral("FormGetCount")});
    EXPECT_EQ(several.count(), 1);

    // A double click on a line sends that line's code.
    messages.clear();
    const QRect second = w->CheckListBoxSGTIN->visualItemRect(w->CheckListBoxSGTIN->item(1));
    QTest::mouseDClick(w->CheckListBoxSGTIN->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Не найден запущенный кассовый модуль."));

    // Elsewhere, and with a modifier, Enter and F12 are no commands; nor with the item disabled.
    messages.clear();
    press(w->e_filter, Qt::Key_Return);
    press(w->sg, Qt::Key_F12);
    press(w->CheckListBoxSGTIN, Qt::Key_Return, Qt::ShiftModifier);
    w->pu_insert_in_bill->setEnabled(false);
    press(w->CheckListBoxSGTIN, Qt::Key_Return);
    EXPECT_EQ(single.count(), 2);
    EXPECT_EQ(several.count(), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowKeysTest, ManualEntryDisablesInsertWhileOpenAndEnablesItAfterOkAndCancel)
{
    startOnParty();
    w->pu_insert_in_bill->setEnabled(false);
    bool enabledMeanwhile = true;
    w->CheckListBoxSGTIN->setFocus();
    answerModals({[&](QWidget* d) {
                     enabledMeanwhile = w->pu_insert_in_bill->isEnabled();
                     pressEscape()(d);
                 }},
                 [&] { QTest::keyClick(w->CheckListBoxSGTIN, Qt::Key_F1); });
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(w->pu_insert_in_bill->isEnabled());
    EXPECT_TRUE(w->sgtin_buffer.empty());

    w->pu_insert_in_bill->setEnabled(false);
    enter(kCode1);
    EXPECT_TRUE(w->pu_insert_in_bill->isEnabled());
    EXPECT_EQ(w->sgtin_buffer.count(kCode1), 1u);
}

TEST_F(MainWindowKeysTest, TheNextCharacterAfterAnEntryReachesTheFilter)
{
    startOnParty();
    enter(kCode1);
    EXPECT_TRUE(w->skip_key_press);
    w->e_filter->clear();
    w->e_filter->setFocus();
    typeText(w->e_filter, QStringLiteral("па"));
    EXPECT_EQ(w->e_filter->text(), QStringLiteral("па"));
    EXPECT_FALSE(w->skip_key_press);
}

TEST_F(MainWindowKeysTest, ScannedCodesAreFoundBufferedAndTicked)
{
    startOnParty();
    const int line1 = lineOf(kCode1);
    const int line2 = lineOf(kCode2);
    ASSERT_GE(line1, 0);
    ASSERT_GE(line2, 0);
    const QString line2Text = w->CheckListBoxSGTIN->item(line2)->text();
    ASSERT_EQ(line2Text.mid(27, 4), QStringLiteral("    "));

    // A barcode filters the stock list by its first 12 digits.
    enter(QStringLiteral("2005300000482"));
    EXPECT_EQ(w->e_filter->text(), QStringLiteral("200530000048"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerFilter->isActive(); }, 2000));
    w->e_filter->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerFilter->isActive(); }, 2000));
    selectParty(kPartyA);

    // The SGTIN: buffered, its line selected and ticked.
    enter(kCode1);
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("1"));
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), line1);
    EXPECT_EQ(w->CheckListBoxSGTIN->item(line1)->checkState(), Qt::Checked);
    // Again: one entry, the line checked again.
    w->CheckListBoxSGTIN->setCurrentRow(line2);
    enter(kCode1);
    EXPECT_EQ(w->sgtin_buffer.size(), 1u);
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), line1);

    // A full code with the placeholder tail counts as its SGTIN and teaches nothing.
    enter(fullCode(kCode2, PlaceholderTail));
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("2"));
    EXPECT_EQ(w->CheckListBoxSGTIN->item(line2)->checkState(), Qt::Checked);
    EXPECT_EQ(w->CheckListBoxSGTIN->item(line2)->text(), line2Text);
    EXPECT_EQ(full_tags.count(kCode2), 0u);

    // Its real full code, as a scanner hands it over in the DataMatrix form: the line gets the
    // mark and the symbol now carries the real tail.
    const QString real = fullCode(kCode2, kKeysRealTail);
    w->FindScannedCode(real.left(31) + GS + real.mid(31, 6) + GS + real.mid(37), false);
    EXPECT_EQ(w->sgtin_buffer.size(), 2u);
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), line2);
    EXPECT_EQ(w->CheckListBoxSGTIN->item(line2)->text().mid(27, 4), QStringLiteral(" кх "));
    EXPECT_EQ(full_tags.at(kCode2), real);
    EXPECT_EQ(BuildDataMatrixText(kCode2), real.left(31) + GS + real.mid(31, 6) + GS + real.mid(37));
    // The symbol shown is the found line's, with the real tail, as an independent reader sees it.
    EXPECT_EQ(decodeWithZXing(w->ImageDataMatrix->picture(), QStringLiteral("lookup-known")),
              BuildDataMatrixText(kCode2).toLatin1());

    // A code of another party only enters the buffer; a short code and noise do nothing.
    const QStringList before = [&] {
        QStringList l;
        for (int i = 0; i < w->CheckListBoxSGTIN->count(); ++i)
            l << w->CheckListBoxSGTIN->item(i)->text() + QString::number(w->CheckListBoxSGTIN->item(i)->checkState());
        return l;
    }();
    enter(kOtherPartyCode);
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("3"));
    enter(fullCode(kCode1, QString()).left(31) + QStringLiteral("93abcd"));
    enter(QStringLiteral("нет такого кода"));
    EXPECT_EQ(w->sgtin_buffer.size(), 3u);
    for (int i = 0; i < w->CheckListBoxSGTIN->count(); ++i)
        EXPECT_EQ(w->CheckListBoxSGTIN->item(i)->text() + QString::number(w->CheckListBoxSGTIN->item(i)->checkState()),
                  before[i]);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowKeysTest, BufferLinesLookedUpAgainLeaveTheFilterAlone)
{
    startOnParty();
    w->e_filter->setText(QStringLiteral("Парацетамол"));
    w->FindScannedCode(QStringLiteral("2005300000482"), true);
    EXPECT_EQ(w->e_filter->text(), QStringLiteral("Парацетамол"));
    w->FindScannedCode(QStringLiteral("200530000048"), false);
    EXPECT_EQ(w->e_filter->text(), QStringLiteral("200530000048"));
}

} // namespace
