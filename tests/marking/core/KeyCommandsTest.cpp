/*
 * Checks two decisions about the main window's input: which command a key press stands for, and
 * what a scanned or typed text is. MainWindowKeyCommand takes the configured prefix key as an
 * argument, after the coding that QtKeyOfShortcut translates. RecognizeScannedCode sorts a text
 * into barcode, code or nothing, and adds to the caller's tag map as it goes. MarkFullCodeKnown
 * then works on a finished list line, changing it in place.
 */
#include "marking/core/KeyCommands.h"
#include "marking/core/MarkingSettings.h"
#include "marking/core/ScannedCodeLookup.h"

#include <QKeySequence>

#include <gtest/gtest.h>

using namespace kel::marking;

namespace {

TEST(KeyCommands, EachKeyAndModifierPicksItsCommand)
{
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const auto alt = Qt::AltModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyCommand expected;
    };
    // The rows pair a key with and without its modifier. Ctrl decides for F, F1 and Delete even
    // when Shift is held too, while F5 and F7 also work with modifiers. Insert is stricter: it is
    // accepted plain or with Alt, and refused with Shift or Ctrl.
    const Case cases[] = {
        {Qt::Key_F, ctrl, KeyCommand::FocusFilter},
        {Qt::Key_F, none, KeyCommand::None},
        {Qt::Key_F, ctrl | shift, KeyCommand::FocusFilter},
        {Qt::Key_F, alt, KeyCommand::None},
        {Qt::Key_F7, shift | alt, KeyCommand::FocusFilter},
        {Qt::Key_Escape, none, KeyCommand::ClearFilter},
        {Qt::Key_F8, ctrl, KeyCommand::ClearFilter},
        {Qt::Key_F5, none, KeyCommand::Refresh},
        {Qt::Key_F5, shift, KeyCommand::Refresh},
        {Qt::Key_F1, ctrl, KeyCommand::ScannerEmulator},
        {Qt::Key_F1, ctrl | shift, KeyCommand::ScannerEmulator},
        {Qt::Key_Insert, none, KeyCommand::ManualEntry},
        {Qt::Key_Insert, alt, KeyCommand::ManualEntry},
        {Qt::Key_Insert, shift, KeyCommand::None},
        {Qt::Key_Insert, ctrl, KeyCommand::None},
        {Qt::Key_Delete, ctrl, KeyCommand::SwitchMarkingFlag},
        {Qt::Key_Delete, ctrl | shift, KeyCommand::SwitchMarkingFlag},
        {Qt::Key_Delete, none, KeyCommand::None},
        {Qt::Key_F1, none, KeyCommand::ManualEntry},
        {Qt::Key_F1, shift, KeyCommand::ManualEntry},
        {Qt::Key_F1, alt, KeyCommand::ManualEntry},
        {Qt::Key_F12, none, KeyCommand::None},
        {Qt::Key_Return, none, KeyCommand::None},
        {Qt::Key_A, none, KeyCommand::None},
    };
    // The Insert rows depend on the prefix key passed here; with another one they would give None.
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowKeyCommand(c.key, c.modifiers, kPrefixKeyIns), c.expected)
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
}

TEST(KeyCommands, PrefixKeyIsComparedAsAPlainKey)
{
    // The shortcut numbers are virtual key codes, not Qt keys: 0x70 is F1, so adding 11 gives F12,
    // and a letter is its own capital character.
    EXPECT_EQ(QtKeyOfShortcut(45), int(Qt::Key_Insert));
    EXPECT_EQ(QtKeyOfShortcut(0x70 + 11), int(Qt::Key_F12));
    EXPECT_EQ(QtKeyOfShortcut('Q'), int(Qt::Key_Q));
    // A shortcut with modifier bits (Shift+Insert) names no plain key and never matches.
    EXPECT_EQ(QtKeyOfShortcut(0x2000 | 45), 0);
    // The untranslatable shortcut became 0, which must not equal the pressed key, even though its
    // low bits are those of Insert.
    EXPECT_EQ(MainWindowKeyCommand(Qt::Key_Insert, Qt::NoModifier, 0x2000 | 45), KeyCommand::None);
    // Without a prefix key Insert is no command; F1 still opens the entry.
    EXPECT_EQ(MainWindowKeyCommand(Qt::Key_Insert, Qt::NoModifier, 0), KeyCommand::None);
    // F1 is tied to the entry by itself, so the entry can be reached whatever the prefix key is.
    EXPECT_EQ(MainWindowKeyCommand(Qt::Key_F1, Qt::NoModifier, 0), KeyCommand::ManualEntry);
    // Another prefix key takes the place of Insert.
    EXPECT_EQ(MainWindowKeyCommand(Qt::Key_F9, Qt::AltModifier, 0x78), KeyCommand::ManualEntry);
}

const QString kGtin = QStringLiteral("04650053000017");
const QString kSerial = QStringLiteral("RB000000002bb");
const QString kRealTail =
    QStringLiteral("91EE0792yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoZ");

TEST(ScannedCodeLookup, EachFormIsRecognisedAsTheMainWindowNeedsIt)
{
    const QString sgtin = kGtin + kSerial;
    const QString plain = QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial;
    const QString full = plain + kRealTail;
    const QString placeholder = plain + PlaceholderTail;
    // The text as a DataMatrix holds it: GS stands before 91 and before 92, and left(6) is the 91
    // element with its four characters.
    const QString dataMatrix = plain + GS + kRealTail.left(6) + GS + kRealTail.mid(6);
    using K = ScannedCode::Kind;
    struct Case {
        QString input;
        K kind;
        QString text;
        bool known;
    };
    // A 13-digit barcode loses its last digit and a 12-digit one is kept whole, so both give 12
    // digits; 11 digits are no barcode. A code with the placeholder tail is still recognised, but
    // it does not count as known.
    const Case cases[] = {
        {QStringLiteral("2005300000179"), K::Barcode, QStringLiteral("200530000017"), false},
        {QStringLiteral("200530000048"), K::Barcode, QStringLiteral("200530000048"), false},
        {QStringLiteral("20053000001"), K::None, {}, false},
        {sgtin, K::Code, sgtin, false},
        {full, K::Code, sgtin, true},
        {dataMatrix, K::Code, sgtin, true},
        {QStringLiteral("]") + full, K::Code, sgtin, true},   // one stray leading character
        {placeholder, K::Code, sgtin, false},
        {plain + QStringLiteral("93abcd"), K::None, {}, false},   // a short code fits no form
        {QStringLiteral("привет"), K::None, {}, false},
        {QString(), K::None, {}, false},
    };
    for (const Case& c : cases) {
        // A fresh map for each case, so its size afterwards shows what this one call added.
        FullTagMap tags;
        const ScannedCode found = RecognizeScannedCode(c.input, tags);
        EXPECT_EQ(found.kind, c.kind) << c.input.toStdString();
        EXPECT_EQ(found.text, c.text) << c.input.toStdString();
        EXPECT_EQ(found.known, c.known) << c.input.toStdString();
        // Only a full code with its own tail teaches the map.
        EXPECT_EQ(tags.size(), c.known ? 1u : 0u) << c.input.toStdString();
        if (c.known) {
            // The stored text is the plain 83-character code, even if the input had separators or
            // a stray leading character.
            EXPECT_EQ(tags.at(sgtin), full);
        }
    }
}

TEST(ScannedCodeLookup, KnownMarkGoesIntoTheFourBlanksOnly)
{
    // The 27 characters of the code are followed by exactly four blanks, the room the mark needs.
    QString line = QStringLiteral("046500530000172RB00000002bb    принят ");
    EXPECT_TRUE(MarkFullCodeKnown(line));
    // The mark takes two of the four blanks and leaves one on each side, so the columns after it
    // do not move.
    EXPECT_EQ(line, QStringLiteral("046500530000172RB00000002bb кх принят "));
    EXPECT_FALSE(MarkFullCodeKnown(line));   // already marked
    QString bare = QStringLiteral("046500530000172RB00000002bb");
    // With no blanks after the code there is nowhere to put the mark, and the call says so by
    // returning false.
    EXPECT_FALSE(MarkFullCodeKnown(bare));
}

} // namespace
