/*
 * Checks how scanned or typed text is turned into a full marking code and how the emulator window
 * delivers it to another program's window. The normalising function is tested on its own with a
 * table of inputs; the window tests then run against a scan bus in a test folder, where served
 * window classes stand for open windows. A send normalises the text, picks the first open target,
 * waits for its confirmation and only then pauses. Tests read the delivered frames from bus, the
 * pauses from clock and the outcome from the status line, whose messages Timer1 replaces later.
 */
#include "marking/forms/CodeEntry.h"
#include "marking/forms/FormScannerEmulator.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"
#include "marking/core/ScannerCode.h"

#include "TestScanBus.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::marking;
using kel::marking::test::ExpectedScan;
using kel::marking::test::PauseRecorder;
using kel::marking::test::TestScanBus;
using kel::marking::test::TypedText;
using kel::marking::test::UnconfirmingEndpoint;

namespace {

const QChar GSC(29);
const QString kGtin = QStringLiteral("04602193010714");
const QString kSerial = QStringLiteral("2PA4dRT8cWx1k");
// 14 digits of GTIN and 13 characters of serial make the 27 characters of an SGTIN.
const QString kSgtin = kGtin + kSerial;
const QString kVerification = QStringLiteral("yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB");
// Without separators the full code has 2 + 14 + 2 + 13 + 6 + 2 + 44 = 83 characters.
const QString kPlainFull = QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial + QStringLiteral("91EE06")
                           + QStringLiteral("92") + kVerification;
// The same code with its two group separators, 85 characters. This is the form in which a full
// code must come out, however its separators were written.
const QString kFullText = QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial + GSC
                          + QStringLiteral("91EE06") + GSC + QStringLiteral("92") + kVerification;

// An SGTIN carries no verification part, so the result is completed from PlaceholderTail: its
// first 6 characters and its last 46, each after a separator.
QString PlaceholderText(const QString& gtin, const QString& serial)
{
    return QStringLiteral("01") + gtin + QStringLiteral("21") + serial + GSC + PlaceholderTail.left(6) + GSC
           + PlaceholderTail.right(46);
}

} // namespace

TEST(NormalizeScannerCode, TheAcceptedFormsAndWhatTheyBecome)
{
    // 01, GTIN, 21 and serial: 2 + 14 + 2 + 13 = 31 characters, the head shared by the shorter and
    // longer forms below.
    const QString head31 = QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial;
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    // An empty expected string means that the input is refused. Length alone does not decide: 37
    // characters pass only with 93 after the head, and 83 only with 92 in its place. At 35
    // characters the four after the head are dropped and the placeholder tail is put on instead.
    const Case cases[] = {
        {"SGTIN", kSgtin, PlaceholderText(kGtin, kSerial)},
        {"SGTIN typed in the Russian layout", kGtin + QStringLiteral("2ЗФ4вКЕ8сЦч1л"), PlaceholderText(kGtin, kSerial)},
        {"plain full code", kPlainFull, kFullText},
        {"full code with /", QStringLiteral("01") + kGtin + QStringLiteral("/21") + kSerial
                                 + QStringLiteral("/91EE06/92") + kVerification, kFullText},
        {"full code with .", QStringLiteral("01") + kGtin + QStringLiteral(".21") + kSerial
                                 + QStringLiteral(".91EE06.92") + kVerification, kFullText},
        {"full code with [GS]", QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial
                                    + QStringLiteral("[GS]91EE06[GS]92") + kVerification, kFullText},
        {"full code with real GS", kFullText, kFullText},
        {"13 digits beginning with 2", QStringLiteral("2000000010072"), QStringLiteral("2000000010072")},
        {"12 digits beginning with 2", QStringLiteral("200000000117"), QStringLiteral("200000000117")},
        {"11 digits beginning with 2", QStringLiteral("20000000011"), QString()},
        {"13 digits beginning with 4", QStringLiteral("4601234567890"), QString()},
        {"SSCC", QStringLiteral("00123456789012345678"), QStringLiteral("00123456789012345678")},
        {"31 characters", head31, PlaceholderText(kGtin, kSerial)},
        {"35 characters", head31 + QStringLiteral("XYZW"), PlaceholderText(kGtin, kSerial)},
        {"37 characters with 93", head31 + QStringLiteral("93AbCd"), head31 + GSC + QStringLiteral("93AbCd")},
        {"37 characters without 93", head31 + QStringLiteral("94AbCd"), QString()},
        {"83 characters without 92", head31 + QStringLiteral("91EE06XX") + kVerification, QString()},
        {"no 21 mark", QStringLiteral("01") + kGtin + QStringLiteral("22") + kSerial, QString()},
        {"a bare GTIN", kGtin, QString()},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormalizeScannerCode(c.input), c.expected);
    }
    // 31 + 1 + 6 + 1 + 46 = 85 for the completed SGTIN; the short form below gets a single
    // separator, 31 + 1 + 6 = 38.
    EXPECT_EQ(NormalizeScannerCode(kSgtin).size(), 85);
    EXPECT_EQ(NormalizeScannerCode(head31 + QStringLiteral("93AbCd")).size(), 38);
}

namespace {

// The status bar's message drawn whole: from 6 pixels in to 12 before the bar's end.
bool StatusFits(const QStatusBar* bar)
{
    return QFontMetrics(bar->font()).horizontalAdvance(bar->currentMessage()) <= bar->width() - 18;
}

class ScannerEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some tests change scan_delay, which is program-wide, so it must not reach the next test.
        ResetProgramWideValues();
        // The emulator looks for its targets in the folder of the test's own bus, so it finds just
        // the windows that a test serves.
        emulator = std::make_unique<TFormScannerEmulator>(nullptr, bus.folder);
        emulator->show();
    }
    void TearDown() override { emulator.reset(); }

    // Holds the pauses in the order they were asked for; tests compare the whole list, so one too
    // many shows as well as one missing.
    PauseRecorder clock;
    TestScanBus bus;
    std::unique_ptr<TFormScannerEmulator> emulator;
};

} // namespace

TEST_F(ScannerEmulatorTest, BuiltAsDesigned)
{
    EXPECT_EQ(emulator->windowTitle(), QStringLiteral("Эмулятор сканера для программы \"Zorvel\""));
    EXPECT_EQ(emulator->size(), QSize(633, 91));
    EXPECT_TRUE(emulator->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(emulator->prefix_key, 45);
    EXPECT_EQ(emulator->sb_send->text(), QStringLiteral("Отправить в Zorvel"));
    EXPECT_EQ(emulator->sb_paste_and_send->text(), QStringLiteral("Из буфера в Zorvel"));
    EXPECT_FALSE(emulator->sb_send->isEnabled());
    EXPECT_FALSE(emulator->sb_restore_bill->isEnabled());
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Введите SGTIN или КИЗ, затем нажмите Enter."));
    EXPECT_TRUE(emulator->Timer1->isActive());
    EXPECT_EQ(emulator->Timer1->interval(), 5000);
}

TEST_F(ScannerEmulatorTest, TheStatusLineListsEveryOpenTargetInOrder)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    bus.serve(QStringLiteral("TfrmSupplyTags"));
    // The timer's handler is called directly, so the search for open windows runs at once and not
    // after the 5 s interval.
    emulator->Timer1Timer();
    // The register was opened first yet stands last: the line follows the order of
    // EmulatorTargets, not the order of opening.
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Найдено окно КИЗов - Поставка - Касса"));

    QString all;
    for (const EmulatorTarget& t : EmulatorTargets()) {
        // Two targets are being served already from above; only the others are added.
        if (!bus.servers.count(t.window_class))
            bus.serve(t.window_class);
        all += t.status_suffix;
    }
    emulator->Timer1Timer();
    // The literal pins both the wording and the order of the suffixes, since the status check
    // below is built from the same list that the emulator uses.
    EXPECT_EQ(all, QStringLiteral(" - Поставка - Возврат - Переброска - Опт - Бронь - Коррекция - Реестр КИЗов"
                                  " - Распаковка - Плановая инвентаризация - Документ МДЛП - Касса"));
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Найдено окно КИЗов") + all);

    bus.servers.clear();
    emulator->Timer1Timer();
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Введите SGTIN или КИЗ, затем нажмите Enter."));
}

TEST_F(ScannerEmulatorTest, ACodeGoesToTheFirstOpenTargetTheRegisterLast)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    emulator->SendCodeToWindow(kSgtin, 300);
    // Now three targets are open. TfrmOptTags is fourth in the target list, TfrmUnpackDoc eighth
    // and TfrmPosMain eleventh, so the second code must go to TfrmOptTags although it was opened
    // last.
    bus.serve(QStringLiteral("TfrmUnpackDoc"));
    bus.serve(QStringLiteral("TfrmOptTags"));
    emulator->SendCodeToWindow(QStringLiteral("200000000117"), 700);

    ASSERT_EQ(bus.frames.size(), 2u);
    EXPECT_EQ(bus.frames[0].window_class, QStringLiteral("TfrmPosMain"));
    EXPECT_EQ(bus.frames[0].msgs, ExpectedScan(PlaceholderText(kGtin, kSerial)));
    EXPECT_EQ(bus.frames[1].window_class, QStringLiteral("TfrmOptTags"));
    EXPECT_EQ(bus.frames[1].msgs, ExpectedScan(QStringLiteral("200000000117")));
    // The second argument of SendCodeToWindow is the pause made after a successful send, and it is
    // passed through unchanged.
    EXPECT_EQ(clock.pauses, (std::vector<int>{300, 700}));
}

TEST_F(ScannerEmulatorTest, TheElevenTargetsTakeTheCodeInTheirOrder)
{
    const QList<EmulatorTarget>& targets = EmulatorTargets();
    ASSERT_EQ(targets.size(), 11);
    // The targets are opened from last to first, so a choice by order of opening would give the
    // reverse list. The index is signed because the loop ends below 0.
    for (qsizetype i = targets.size() - 1; i >= 0; --i)
        bus.serve(targets[i].window_class);
    QStringList receivers;
    for (const EmulatorTarget& t : targets) {
        emulator->SendCodeToWindow(QStringLiteral("200000000117"), 300);
        receivers << (bus.frames.empty() ? QString() : bus.frames.back().window_class);
        // Closing the window that is first in the list makes the following one the first open
        // target for the next round.
        bus.stop(t.window_class);
    }
    EXPECT_EQ(receivers, (QStringList{"TfrmSupplyTags", "TfrmReturnTags", "TfrmMoveTags", "TfrmOptTags",
                                      "TfrmReserveTags", "TfrmCorrectTags", "TfrmTagStockRep", "TfrmUnpackDoc",
                                      "TfrmInventDoc", "TfrmTagDoc", "TfrmPosMain"}));
    // Eleven sends, one pause each.
    EXPECT_EQ(clock.pauses, std::vector<int>(11, 300));
}

TEST_F(ScannerEmulatorTest, NoTargetSendsNothingWaitsForNothingAndSaysSoForFiveSeconds)
{
    emulator->SendCodeToWindow(kSgtin, 300);
    EXPECT_TRUE(bus.frames.empty());
    // The pause belongs to a delivered code, so a send that finds no window returns at once.
    EXPECT_TRUE(clock.pauses.empty());
    // The system's text first, then what to do: only the register's sale window takes codes
    // here, so nothing else is advised; the whole of it on the status line.
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Не найдено открытое окно КИЗов: откройте окно продажи кассы Zorvel"));
    EXPECT_FALSE(emulator->statusText().contains(QStringLiteral("KelOffice")));
    EXPECT_TRUE(StatusFits(emulator->StatusBar1)) << emulator->StatusBar1->width();
    EXPECT_TRUE(emulator->Timer1->isActive());
    // The message restarts the 5000 ms timer, which would otherwise wipe it early. More than 4000
    // ms left proves the restart and still allows a slow run one second.
    EXPECT_GT(emulator->Timer1->remainingTime(), 4000);

    // An input that is no code: nothing at all, the status line untouched.
    emulator->Timer1Timer();
    // Thirteen digits beginning with 4 normalise to an empty string, so the send ends before it
    // looks for a window, and the message about a missing window does not appear.
    emulator->SendCodeToWindow(QStringLiteral("4601234567890"), 300);
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Введите SGTIN или КИЗ, затем нажмите Enter."));
}

TEST_F(ScannerEmulatorTest, AFrameTheTargetDoesNotConfirmIsAFailedSendWithoutPause)
{
    // A register that answers the lookups and reads the scan's frame but never confirms it.
    UnconfirmingEndpoint fake(bus.folder, QStringLiteral("TfrmPosMain"), 0);
    emulator->SendCodeToWindow(kSgtin, 300);

    // The frame was written once: a missing confirmation does not lead to a second try, which
    // could enter the same code twice.
    EXPECT_EQ(fake.keys_frames, 1);
    EXPECT_TRUE(clock.pauses.empty());
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Не удалось отправить код в окно КИЗов - Касса"));
    EXPECT_TRUE(emulator->Timer1->isActive());
    EXPECT_GT(emulator->Timer1->remainingTime(), 4000);
}

// A register that refuses the code says why; the status line passes its words on.
TEST_F(ScannerEmulatorTest, ARefusedSendShowsTheRegistersReason)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    // The bus answers the frame with this text instead of a confirmation.
    bus.refusal = [](const QString&) { return QStringLiteral("Открыто окно \"Оплата\""); };
    emulator->e_kiz->setText(kSgtin);
    QTest::mouseClick(emulator->sb_send, Qt::LeftButton);
    // The refusal comes after the frame has arrived, so it is counted here although the send fails
    // and no pause follows.
    EXPECT_EQ(bus.frames.size(), 1u);
    EXPECT_TRUE(clock.pauses.empty());
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Не удалось отправить код в окно КИЗов - Касса: Открыто окно \"Оплата\""));
    EXPECT_GT(emulator->Timer1->remainingTime(), 4000);
}

TEST_F(ScannerEmulatorTest, TheButtonsFollowTheInput)
{
    struct Case {
        QString input;
        bool send;
        bool restore;
    };
    // Blanks around the input are ignored for sending. Restoring takes 4 to 10 digits, with 3 and
    // 11 as the refused neighbours, or a form like 52001 0500, where one digit less after the
    // space is refused. No row enables both buttons.
    const Case cases[] = {
        {kSgtin, true, false},
        {QStringLiteral("  ") + kPlainFull + QStringLiteral("\t"), true, false},
        {QStringLiteral("200000000117"), true, false},
        {QStringLiteral("4601234567890"), false, false},
        {QStringLiteral("1234"), false, true},
        {QStringLiteral("1234567890"), false, true},
        {QStringLiteral("123"), false, false},
        {QStringLiteral("12345678901"), false, false},
        {QStringLiteral("52001 0500"), false, true},
        {QStringLiteral("52001 050"), false, false},
        {QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // Setting the text from code also signals a change, so the buttons are already updated
        // when they are checked.
        emulator->e_kiz->setText(c.input);
        EXPECT_EQ(emulator->sb_send->isEnabled(), c.send);
        EXPECT_EQ(emulator->sb_restore_bill->isEnabled(), c.restore);
    }
}

TEST_F(ScannerEmulatorTest, KeysOfTheWindow)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool clears;
    };
    // Insert clears the field alone or with Alt. With Shift or Ctrl it is the usual paste or copy
    // shortcut and must not wipe the input.
    const Case cases[] = {{Qt::NoModifier, true},
                          {Qt::AltModifier, true},
                          {Qt::ShiftModifier, false},
                          {Qt::ControlModifier, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.modifiers));
        emulator->e_kiz->setText(QStringLiteral("abc"));
        QTest::keyClick(emulator->e_kiz, Qt::Key_Insert, c.modifiers);
        EXPECT_EQ(emulator->e_kiz->text().isEmpty(), c.clears);
    }

    // What the register is typed, typed into the emulator: the input becomes the code and goes.
    bus.serve(QStringLiteral("TfrmReserveTags"));
    // Leftover text makes the Insert below matter: without the clearing, the typed code would be
    // mixed with it and not be recognised.
    emulator->e_kiz->setText(QStringLiteral("old text"));
    emulator->e_kiz->setFocus();
    QTest::keyClick(emulator->e_kiz, Qt::Key_Insert);
    QTest::keyClicks(emulator->e_kiz, kSgtin);
    QTest::keyClick(emulator->e_kiz, Qt::Key_Return);
    ASSERT_EQ(bus.frames.size(), 1u);
    EXPECT_EQ(TypedText(bus.frames[0].msgs), PlaceholderText(kGtin, kSerial));
    // Enter sends with the short pause of 300, as a single code and not as a line of a list.
    EXPECT_EQ(clock.pauses, (std::vector<int>{300}));

    QTest::keyClick(emulator->e_kiz, Qt::Key_Escape);
    EXPECT_FALSE(emulator->isVisible());
    EXPECT_EQ(emulator->result(), QDialog::Rejected);
}

TEST_F(ScannerEmulatorTest, PasteAndSendWaitsPerLineAndAnEmptyLineOnlyTheScanDelay)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    // Four lines: blank, SGTIN, blank, short code. The blank line at the start and the line break
    // at the end bring no pause of their own, which shows in the list below.
    QGuiApplication::clipboard()->setText(QStringLiteral("\r\n") + kSgtin + QStringLiteral("\r\n\r\n200000000117\n"));
    emulator->sb_paste_and_sendClick();
    ASSERT_EQ(bus.frames.size(), 2u);
    EXPECT_EQ(TypedText(bus.frames[1].msgs), QStringLiteral("200000000117"));
    // A sent line gives 300 for the send and 1500 for the line, the blank line between gives 1500
    // alone: 300, 1500, then 1500, then 300, 1500.
    EXPECT_EQ(clock.pauses, (std::vector<int>{300, 1500, 1500, 300, 1500}));
    // The field is left with the last code that was sent.
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("200000000117"));

    // The program-wide pause, brought into range.
    clock.pauses.clear();
    // A value of 50 is too small and is raised to 200; the 300 after each send does not depend on
    // it.
    scan_delay = 50;
    emulator->sb_paste_and_sendClick();
    EXPECT_EQ(clock.pauses, (std::vector<int>{300, 200, 200, 300, 200}));

    clock.pauses.clear();
    QGuiApplication::clipboard()->clear();
    emulator->sb_paste_and_sendClick();
    EXPECT_TRUE(clock.pauses.empty());
}

// The button with nothing to send says what to do instead of doing nothing without a word; a
// clipboard of lines that are no codes still waits the pause per line.
TEST_F(ScannerEmulatorTest, PasteAndSendWithoutCodesSaysWhatToDo)
{
    const QString hint = QStringLiteral("В буфере обмена нет кодов: скопируйте SGTIN или КИЗ, по одному в строке");
    bus.serve(QStringLiteral("TfrmPosMain"));
    struct Case {
        const char* name;
        QString clipboard;
        std::vector<int> pauses;
    };
    // Blank text counts as an empty clipboard and brings no pause. Two lines that are no codes
    // bring two line pauses, without the 300 that a send would add.
    const Case cases[] = {
        {"empty clipboard", QString(), {}},
        {"blanks only", QStringLiteral("  \r\n "), {}},
        {"no code", QStringLiteral("Парацетамол\n4601234567890"), {1500, 1500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the usual prompt back first, so the hint left by the previous case cannot satisfy
        // the check.
        emulator->Timer1Timer();
        clock.pauses.clear();
        if (c.clipboard.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(c.clipboard);
        QTest::mouseClick(emulator->sb_paste_and_send, Qt::LeftButton);
        EXPECT_TRUE(bus.frames.empty());
        EXPECT_EQ(clock.pauses, c.pauses);
        EXPECT_EQ(emulator->statusText(), hint);
        EXPECT_TRUE(StatusFits(emulator->StatusBar1));
        EXPECT_GT(emulator->Timer1->remainingTime(), 4000);
    }
    // A code among them is sent, and the hint is not shown.
    emulator->Timer1Timer();
    QGuiApplication::clipboard()->setText(QStringLiteral("Парацетамол\n") + kSgtin);
    QTest::mouseClick(emulator->sb_paste_and_send, Qt::LeftButton);
    // No frame was sent in the loop above, so this one is the SGTIN from the second line; the
    // first line did not stop the run.
    EXPECT_EQ(bus.frames.size(), 1u);
    EXPECT_NE(emulator->statusText(), hint);
}

TEST_F(ScannerEmulatorTest, PasteCopyAndClear)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("  ") + kSgtin + QStringLiteral("\r\n"));
    emulator->sb_pasteClick();
    // The blanks in front and the line break behind are trimmed, which leaves a code that enables
    // the send button.
    EXPECT_EQ(emulator->e_kiz->text(), kSgtin);
    EXPECT_TRUE(emulator->sb_send->isEnabled());

    // The copy button says on the status line what it did, for a whole timer interval.
    emulator->e_kiz->setText(QStringLiteral(" abc "));
    QTest::mouseClick(emulator->sb_copy, Qt::LeftButton);
    // Copying trims too: the field holds abc between blanks, the clipboard gets the three letters.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Скопировано в буфер обмена"));
    EXPECT_GT(emulator->Timer1->remainingTime(), 4000);
    emulator->e_kiz->clear();
    QTest::mouseClick(emulator->sb_copy, Qt::LeftButton);
    // Copying an empty field empties the clipboard instead of leaving the earlier text there, and
    // the status line tells the user so.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Поле ввода пусто: буфер обмена очищен"));
    EXPECT_TRUE(StatusFits(emulator->StatusBar1));
    // Fills the field again, so that the clearing at the end has something to remove.
    emulator->e_kiz->setText(QStringLiteral(" abc "));
    emulator->sb_copyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));

    emulator->sb_clearClick();
    EXPECT_TRUE(emulator->e_kiz->text().isEmpty());
}

TEST_F(ScannerEmulatorTest, TheTopStripDragsTheWindow)
{
    const QPoint start = emulator->pos();
    QTest::mousePress(emulator->Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(170, 10));
    // The move is built by hand: the button of a move event is NoButton, and the held left button
    // stands in the set of pressed buttons. The global position is taken before the window moves.
    QMouseEvent move(QEvent::MouseMove, QPointF(190, 25), emulator->Panel1->mapToGlobal(QPointF(190, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(emulator->Panel1, &move);
    QTest::mouseRelease(emulator->Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(190, 25));
    // Pressed at (170, 10) and moved to (190, 25), the window must shift by (20, 15). The release
    // afterwards must not shift it again, although its local point now lies elsewhere on the
    // screen.
    EXPECT_EQ(emulator->pos(), start + QPoint(20, 15));
    EXPECT_FALSE(emulator->dragging);
}
