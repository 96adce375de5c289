// The scanned-code buffer window: the DataMatrix text of a line, the round trip from the main
// window's buffer into the editor and back, the find of a code's party, and the enlarged view
// opened on the preview's symbol.
#include "MarkingWindowFixture.h"
#include "ModalAnswers.h"
#include "ZXingDecode.h"

#include "marking/core/DataMatrixSymbol.h"
#include "marking/forms/FormBuffer.h"
#include "marking/forms/LabelPrinting.h"
#include "marking/forms/PictureBox.h"
#include "marking/forms/SymbolView.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QTimer>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

// The two serials differ in the last digit, so A comes before B in the buffer's sorted set.
const QString kSgtinA = QStringLiteral("04650001000017IBUPROFEN0001");
const QString kSgtinB = QStringLiteral("04650001000017IBUPROFEN0002");
// The apostrophe has to survive the database lookups and the way through the editor. "A" sorts
// before "I", so this code comes first in a set.
const QString kApostrophe = QStringLiteral("04650001000017Ap'strophe001");
const QString kTail = QStringLiteral("91EE0792yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoZ");

// The full code without separators: 31 characters of code and serial, then the tail of 52, which
// makes 83.
QString plainCode(const QString& sgtin, const QString& tail = kTail)
{
    return QStringLiteral("01") + sgtin.left(14) + QStringLiteral("21") + sgtin.mid(14) + tail;
}
// The 85-character text: the code, GS, the key element, GS, the verification element.
QString dataMatrixText(const QString& sgtin, const QString& tail)
{
    // The tail is split after its first 6 characters, so 31 + 1 + 6 + 1 + 46 gives the 85.
    return QStringLiteral("01") + sgtin.left(14) + QStringLiteral("21") + sgtin.mid(14) + GS + tail.left(6) + GS
           + tail.mid(6);
}
// What a Russian keyboard layout types for the Latin keys.
QString russianLayout(const QString& text)
{
    // The two strings are paired by position and must stay equally long: Q stands at 0 in one and
    // Й at 0 in the other.
    const QString latin = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm");
    const QString russian = QStringLiteral(u"ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬйцукенгшщзфывапролдячсмить");
    QString out = text;
    for (QChar& c : out) {
        const qsizetype at = latin.indexOf(c);
        // Digits, the apostrophe and other signs are not in the Latin string and stay as they are.
        if (at >= 0)
            c = russian.at(at);
    }
    return out;
}

TEST(LineDataMatrixTextTest, WhatEachLineEncodes)
{
    // The map knows the tail of A but not of B. That is how the rows tell a tail taken from the
    // map from the placeholder.
    const FullTagMap tags{{kSgtinA, plainCode(kSgtinA)}};
    const QString withComma = QStringLiteral("04650001000017IBU,ROFEN0003");
    struct Case {
        const char* name;
        QString line;
        QString text;
    };
    // A tail written in the line wins over the map, and a bare code takes the map's tail or else
    // the placeholder. Position 31 of the [GS] row is where the serial ends (2 + 14 + 2 + 13). The
    // short code has just 6 characters after that and gets the placeholder although the map knows
    // A. Text that already holds the separators also ends up with the placeholder, not with its
    // own tail. A line without a code gives its first word.
    const std::vector<Case> cases = {
        {"own tail kept", plainCode(kSgtinB), dataMatrixText(kSgtinB, kTail)},
        {"own tail with [GS]", plainCode(kSgtinB).insert(31, QStringLiteral("[GS]")), dataMatrixText(kSgtinB, kTail)},
        {"blanks around", QStringLiteral("  \t") + plainCode(kSgtinB) + QStringLiteral("  "), dataMatrixText(kSgtinB, kTail)},
        {"SGTIN with the map's tail", kSgtinA, dataMatrixText(kSgtinA, kTail)},
        {"SGTIN with the placeholder", kSgtinB, dataMatrixText(kSgtinB, PlaceholderTail)},
        {"short code", plainCode(kSgtinA, QStringLiteral("93ab+/")).left(37), dataMatrixText(kSgtinA, PlaceholderTail)},
        {"the scanned text itself", dataMatrixText(kSgtinB, kTail), dataMatrixText(kSgtinB, PlaceholderTail)},
        {"words cut", kSgtinB + QStringLiteral(" accepted today"), dataMatrixText(kSgtinB, PlaceholderTail)},
        {"tab cut", kSgtinB + QStringLiteral("\tremark"), dataMatrixText(kSgtinB, PlaceholderTail)},
        {"Russian layout", russianLayout(kSgtinB), dataMatrixText(kSgtinB, PlaceholderTail)},
        {"Russian layout of a full code", russianLayout(plainCode(kSgtinB)), dataMatrixText(kSgtinB, kTail)},
        // Russian words after the code turn the whole line, the serial's comma included.
        {"Russian words", withComma + QStringLiteral(u" принят"), QStringLiteral("04650001000017IBU?ROFEN0003")},
        {"Latin words", withComma + QStringLiteral(" ok"), dataMatrixText(withComma, PlaceholderTail)},
        {"no code", QStringLiteral("  hello world"), QStringLiteral("hello")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineDataMatrixText({c.line}, 0, 0, tags), c.text) << c.name;
}

TEST(LineDataMatrixTextTest, WhichLine)
{
    const QStringList lines = MemoLines(kSgtinA + QStringLiteral("\n") + kSgtinB + QStringLiteral("\n"));
    ASSERT_EQ(lines, (QStringList{kSgtinA, kSgtinB}));
    const FullTagMap none;
    const QString a = dataMatrixText(kSgtinA, PlaceholderTail);
    const QString b = dataMatrixText(kSgtinB, PlaceholderTail);
    // An index of -1 asks for the line of the caret; another value names the line itself and the
    // caret is ignored.
    struct Case {
        int index;
        int caret;
        QString text;
    };
    // With two lines, caret 2 is still taken as the last line, but caret 3 gives nothing. A direct
    // index gets no such allowance: 2 is already outside and gives an empty text.
    const Case cases[] = {
        {-1, 0, a}, {-1, 1, b},
        {-1, 2, b},                      // the caret after the final line break: the last line
        {0, 2, a},  {1, 0, b},  {2, 0, QString()}, {-2, 0, QString()}, {-1, 3, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineDataMatrixText(lines, c.index, c.caret, none), c.text) << c.index << " " << c.caret;
    EXPECT_EQ(LineDataMatrixText(MemoLines(QString()), -1, 0, none), QString());
    // An empty line in the middle is kept, so the later lines keep their numbers.
    EXPECT_EQ(MemoLines(QStringLiteral("a\n\nb")), (QStringList{"a", "", "b"}));
}

// The find is stricter than the label text: it accepts a scanned, plain or wrongly typed code with
// blanks around it, but a remark after the code makes the result empty.
TEST(SgtinOfBufferLineTest, WhatTheFindLooksFor)
{
    const std::pair<QString, QString> cases[] = {
        {kApostrophe, kApostrophe},
        {dataMatrixText(kSgtinB, kTail), kSgtinB},
        {QStringLiteral("]") + plainCode(kSgtinB), kSgtinB},   // one stray character before a full code
        {plainCode(kSgtinB), kSgtinB},
        {QStringLiteral(" ") + russianLayout(kSgtinB) + QStringLiteral("\t"), kSgtinB},
        {kSgtinB + QStringLiteral(" remark"), QString()},      // no cutting at blanks here
        {QStringLiteral("4650001000017"), QString()},
        {QString(), QString()},
    };
    for (const auto& [line, sgtin] : cases)
        EXPECT_EQ(SgtinOfBufferLine(line), sgtin) << line.toStdString();
}

// ---- The window on an embedded database ---------------------------------------------------

class FormBufferTest : public MarkingWindowFixture {
protected:
    // The base class prepares its part first; then the database is set to one that also has the
    // history areas. Both must happen before start() opens the window on it.
    void SetUp() override
    {
        MarkingWindowFixture::SetUp();
        db = kel::test::TestDatabase::create(markingAreas() << QStringLiteral("55-marking-history")
                                                              << QStringLiteral("55a-marking-history-data"));
        // This text is static and outlives the windows, so the value of an earlier test has to be
        // cleared.
        TFormBuffer::last_previewed_text.clear();
        view = std::make_unique<TFormDataMatrix>();
        FormDataMatrix = view.get();
    }
    void TearDown() override
    {
        // The main window goes before the view, because the view is reached through a global while
        // windows are open.
        MarkingWindowFixture::TearDown();
        view.reset();
    }
    void startOnHistoryParty()
    {
        start();
        // The department comes first, since the party is then picked from the list of that
        // department.
        chooseDepartment(551);
        selectParty(QStringLiteral("550000000017"));
    }
    // Clicks the counter; the answer gets the buffer window while it shows.
    QStringList openBuffer(const std::function<void(TFormBuffer*)>& answer)
    {
        // The window is modal, so the click returns only after it closes. The answer runs while it
        // is open and must close it. The returned list names the dialogs that appeared.
        return answerModals({[&](QWidget* dialog) {
                                auto* form = qobject_cast<TFormBuffer*>(dialog);
                                // A fatal check inside a lambda leaves only the lambda; the test
                                // itself goes on.
                                ASSERT_NE(form, nullptr);
                                answer(form);
                            }},
                            [&] {
                                QTest::mouseClick(w->l_sgtin_count, Qt::LeftButton);
                            });
    }
    // Lines count from 0 here, as blocks do in the editor's document.
    static void setCaret(TFormBuffer* form, int line)
    {
        QTextCursor cursor(form->MemoBuffer->document()->findBlockByNumber(line));
        form->MemoBuffer->setTextCursor(cursor);
    }
    // Reads the ticks back from the list itself and not from the buffer, so the tests can compare
    // the two.
    std::set<QString> checkedCodes() const
    {
        std::set<QString> checked;
        for (int i = 0; i < w->CheckListBoxSGTIN->count(); ++i) {
            if (w->CheckListBoxSGTIN->item(i)->checkState() == Qt::Checked)
                checked.insert(w->get_sgtin(i));
        }
        return checked;
    }

    std::unique_ptr<TFormDataMatrix> view;
};

TEST_F(FormBufferTest, OpeningAndClosingRebuildTheBufferAndItsTicks)
{
    startOnHistoryParty();
    full_tags[kSgtinA] = plainCode(kSgtinA);
    // B is scanned before A, so the order in the editor below can only come from the sorted set.
    w->FindScannedCode(kSgtinB, false);
    w->FindScannedCode(kSgtinA, false);
    ASSERT_EQ(w->l_sgtin_count->text(), QStringLiteral("2"));

    // A's full code is known; the lines come in the set's order. Closing unchanged keeps both.
    QString shown;
    QStringList seen = openBuffer([&](TFormBuffer* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Буфер отсканированных SGTIN"));
        shown = form->MemoBuffer->toPlainText();
        // The key goes to the editor and not to the window, so this also shows that Esc works
        // while typing.
        QTest::keyClick(form->MemoBuffer, Qt::Key_Escape);
    });
    EXPECT_EQ(seen, QStringList{"FormBuffer"});
    EXPECT_EQ(shown, plainCode(kSgtinA) + QStringLiteral("\n") + kSgtinB + QStringLiteral("\n"));
    EXPECT_EQ(w->sgtin_buffer, (std::set<QString>{kSgtinA, kSgtinB}));
    EXPECT_EQ(checkedCodes(), (std::set<QString>{kSgtinA, kSgtinB}));
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("2"));

    // B goes, the apostrophe code comes with a remark, a line of no code drops out; the exit
    // button leaves the bare codes in the editor.
    QString after;
    openBuffer([&](TFormBuffer* form) {
        form->MemoBuffer->setPlainText(plainCode(kSgtinA) + QStringLiteral("\n  ") + kApostrophe
                                       + QStringLiteral(" проверен\nне код\n"));
        form->sb_exit->click();
        after = form->MemoBuffer->toPlainText();
    });
    // A keeps its full form because its tail is known. The line without a code is cut to its first
    // word in the editor but does not enter the buffer.
    EXPECT_EQ(after, plainCode(kSgtinA) + QStringLiteral("\n") + kApostrophe + QStringLiteral("\nне\n"));
    EXPECT_EQ(w->sgtin_buffer, (std::set<QString>{kApostrophe, kSgtinA}));
    EXPECT_EQ(checkedCodes(), (std::set<QString>{kApostrophe, kSgtinA}));
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("2"));
}

TEST_F(FormBufferTest, ClearingTheBufferDropsTheTicksAndTheNextOpeningIsEmpty)
{
    startOnHistoryParty();
    w->FindScannedCode(kSgtinA, false);
    w->FindScannedCode(kSgtinB, false);
    w->FindScannedCode(kApostrophe, false);
    // Clearing the buffer must not touch the known full codes, so their number is remembered for
    // the comparison.
    const std::size_t full = full_tags.size();
    ASSERT_EQ(checkedCodes().size(), 3u);

    w->sb_clear_buffer->click();
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("0"));
    EXPECT_TRUE(w->sgtin_buffer.empty());
    EXPECT_TRUE(checkedCodes().empty());
    // The rows themselves stay in the list; just their ticks go.
    EXPECT_GT(w->CheckListBoxSGTIN->count(), 2);
    EXPECT_EQ(full_tags.size(), full);

    // A start value the editor would not show, so an empty result proves that the window really
    // opened.
    QString shown = QStringLiteral("?");
    openBuffer([&](TFormBuffer* form) {
        shown = form->MemoBuffer->toPlainText();
        // An empty editor: no preview, and the find does nothing.
        EXPECT_EQ(form->symbol, nullptr);
        form->sb_findClick();
        EXPECT_TRUE(form->isVisible());
        form->close();
    });
    EXPECT_EQ(shown, QString());
}

TEST_F(FormBufferTest, FindByDataMatrixTextEqualsFindBySgtin)
{
    startOnHistoryParty();
    // The test does not fix which of these parties is found, only that it is one of the three.
    const QStringList parties{"550000000017", "550000000024", "550000000031"};
    const QStringList lines{dataMatrixText(kSgtinB, kTail), kSgtinB, kApostrophe};
    for (int i = 0; i < lines.size(); ++i) {
        // The filter matches nothing and empties the list, so a line shown afterwards must come
        // from the find.
        w->e_filter->setText(QStringLiteral("нет такого"));
        // The timer's slot is called directly, which applies the filter without waiting for the
        // delay.
        w->TimerFilterTimer();
        ASSERT_EQ(w->CheckListBoxSGTIN->count(), 0);
        bool closed = false;
        openBuffer([&](TFormBuffer* form) {
            // The first line holds no code and the caret is set to the second, so the find must
            // use the caret's line.
            form->MemoBuffer->setPlainText(QStringLiteral("другое\n") + lines[i]);
            setCaret(form, 1);
            form->sb_findClick();
            closed = !form->isVisible();
            // A window that stayed open would block the test, so it is closed here after the
            // result was noted.
            if (!closed)
                form->close();
        });
        EXPECT_TRUE(closed) << i;
        // The filter shows the party holding it, and its line is the current one.
        EXPECT_TRUE(parties.contains(w->e_filter->text())) << w->e_filter->text().toStdString();
        // An index of -1 asks for the current line. The first two rows are the same code B, once
        // as scanned text and once bare.
        EXPECT_EQ(w->get_sgtin(-1), i < 2 ? kSgtinB : kApostrophe) << i;
    }
}

TEST_F(FormBufferTest, APartyWithoutStockOrADepartmentFindsNothing)
{
    start();
    chooseDepartment(51);
    const QString soldOut = QStringLiteral("04602404000237KG000000001dd");   // stock 0 in 51
    const QString inStock = QStringLiteral("04605077000211CP000000001ff");   // stock 3 in 51
    // The window is never shown here; the lookup is called directly.
    TFormBuffer form(w.get());
    // The code exists, but its stock in this department is 0, so it counts as not found and the
    // result is empty.
    EXPECT_EQ(form.FindPartyBySgtin(soldOut), QString());
    EXPECT_EQ(form.FindPartyBySgtin(inStock), QStringLiteral("2000000081"));
    // The same window follows the department now chosen in the main window instead of keeping the
    // one it was created under.
    chooseDepartment(551);
    EXPECT_EQ(form.FindPartyBySgtin(kApostrophe), QStringLiteral("550000000017"));

    // The window stays open and the main window keeps its filter.
    chooseDepartment(51);
    w->e_filter->setText(QStringLiteral("Кагоцел"));
    bool open = false;
    // The sold-out code is looked for through the button this time. Nothing is found, so the
    // window must stay open and the filter must keep its text.
    openBuffer([&](TFormBuffer* buffer) {
        buffer->MemoBuffer->setPlainText(soldOut);
        buffer->sb_findClick();
        open = buffer->isVisible();
        buffer->close();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(w->e_filter->text(), QStringLiteral("Кагоцел"));

    // No department chosen: nothing to look in.
    w->ComboBoxDepartment->setCurrentIndex(-1);
    EXPECT_EQ(form.FindPartyBySgtin(inStock), QString());
}

TEST_F(FormBufferTest, ThePreviewFollowsTheCaretLine)
{
    startOnHistoryParty();
    TFormBuffer form(w.get());
    form.MemoBuffer->setPlainText(plainCode(kSgtinA) + QStringLiteral("\nnot a code\n"));
    setCaret(&form, 0);
    // Called by hand because the window is not shown and its timer does not run.
    form.RefreshDataMatrix();
    ASSERT_NE(form.symbol, nullptr);
    EXPECT_EQ(TFormBuffer::last_previewed_text, dataMatrixText(kSgtinA, kTail));
    // The symbol is drawn larger here than in the preview, so that a decoder can read it and prove
    // its content.
    QImage symbol(320, 320, QImage::Format_RGB32);
    DrawDataMatrix(form.symbol.get(), symbol, Qt::white);
    EXPECT_EQ(decodeWithZXing(symbol, QStringLiteral("buffer-preview")), dataMatrixText(kSgtinA, kTail).toLatin1());
    const QImage preview = form.ImageDataMatrix->picture();
    ASSERT_EQ(preview.size(), QSize(37, 37));
    // The solid left and bottom edges of a DataMatrix meet in the lower left corner. A black pixel
    // at (0, 36) of 37 x 37 shows that the symbol fills the picture without a margin.
    EXPECT_EQ(preview.pixel(0, 36), qRgb(0, 0, 0));   // the finder pattern's corner

    // The same line again keeps the symbol; a new window on the same text still draws its own.
    const zint_symbol* first = form.symbol.get();
    form.RefreshDataMatrix();
    EXPECT_EQ(form.symbol.get(), first);
    {
        // The last text is shared by the windows and already equals this one. Comparing texts
        // alone would leave the second window without a symbol, so its own empty symbol has to
        // count as well.
        TFormBuffer second(w.get());
        second.MemoBuffer->setPlainText(plainCode(kSgtinA));
        second.RefreshDataMatrix();
        EXPECT_NE(second.symbol, nullptr);
        EXPECT_EQ(second.ImageDataMatrix->picture().pixel(0, 36), qRgb(0, 0, 0));
    }
    // A line of no code clears it.
    setCaret(&form, 1);
    form.RefreshDataMatrix();
    // A line of plain words has a label text, yet the preview stays empty for it: only codes are
    // drawn here.
    EXPECT_EQ(form.symbol, nullptr);
    EXPECT_EQ(TFormBuffer::last_previewed_text, QString());
    // A click on the blank preview opens nothing.
    form.ImageDataMatrixClick();
    EXPECT_FALSE(view->isVisible());
}

TEST_F(FormBufferTest, TheViewOpenedFromTheBufferSurvivesItsTimerAndAResize)
{
    startOnHistoryParty();
    QByteArray decoded;
    // The states are noted while the windows are open and checked after the modal loop has ended.
    bool bufferHidden = false;
    bool mainHidden = false;
    bool shownAgain = false;
    openBuffer([&](TFormBuffer* form) {
        form->MemoBuffer->setPlainText(plainCode(kSgtinA));
        setCaret(form, 0);
        form->RefreshDataMatrix();
        ASSERT_NE(form->symbol, nullptr);
        // Opens the view on the symbol and hides both windows behind it.
        QTest::mouseClick(form->ImageDataMatrix, Qt::LeftButton);
        ASSERT_TRUE(view->isVisible());
        EXPECT_EQ(view->windowTitle(), dataMatrixText(kSgtinA, kTail));
        bufferHidden = !form->isVisible();
        mainHidden = !w->isVisible();
        // The buffer's own symbol goes while the view shows it: a new caret line and the timer.
        form->MemoBuffer->setPlainText(QStringLiteral("nothing"));
        // The timer ticks every 500 ms; 10 seconds leave room for a slow machine.
        EXPECT_TRUE(QTest::qWaitFor([form] { return form->symbol == nullptr; }, 10000)) << "the timer never refreshed";
        // The buffer window is hidden at this point, yet its timer must go on.
        EXPECT_TRUE(form->TimerRefreshDataMatrix->isActive());
        // A new size makes the view draw again. That works only if it holds its own copy, since
        // the symbol it was opened on is gone by now.
        view->resize(300, 300);
        QCoreApplication::processEvents();
        decoded = decodeWithZXing(view->ImageDataMatrix->picture(), QStringLiteral("buffer-view"));
        // Closing the view has to bring back both windows, which is noted before the buffer window
        // closes.
        view->close();
        shownAgain = form->isVisible() && w->isVisible();
        form->close();
    });
    EXPECT_TRUE(bufferHidden);
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(shownAgain);
    EXPECT_EQ(decoded, dataMatrixText(kSgtinA, kTail).toLatin1());
}

TEST_F(FormBufferTest, ThePreviewTimerRunsFromTheShowingToTheClosingAndEscClosesFromAnyControl)
{
    startOnHistoryParty();
    w->FindScannedCode(kSgtinA, false);
    {
        // Built but never shown, so there must be neither a running timer nor a symbol.
        TFormBuffer idle(w.get());
        EXPECT_EQ(idle.TimerRefreshDataMatrix->interval(), 500);
        EXPECT_FALSE(idle.TimerRefreshDataMatrix->isActive());
        EXPECT_EQ(idle.symbol, nullptr);
    }
    struct Case {
        const char* name;
        std::function<QWidget*(TFormBuffer*)> control;
    };
    // The key is sent straight to each of these controls, because one that kept Esc for itself
    // would leave the window open.
    const Case cases[] = {
        {"editor", [](TFormBuffer* form) -> QWidget* { return form->MemoBuffer; }},
        {"find button", [](TFormBuffer* form) -> QWidget* { return form->sb_find; }},
        {"print button", [](TFormBuffer* form) -> QWidget* { return form->sb_print; }},
        {"preview", [](TFormBuffer* form) -> QWidget* { return form->ImageDataMatrix; }},
    };
    for (const Case& c : cases) {
        bool running = false;
        bool previewed = false;
        bool closed = false;
        bool stopped = false;
        openBuffer([&](TFormBuffer* form) {
            running = form->TimerRefreshDataMatrix->isActive();
            previewed = form->symbol != nullptr;   // drawn when shown, before the first tick
            QTest::keyClick(c.control(form), Qt::Key_Escape);
            closed = !form->isVisible();
            stopped = !form->TimerRefreshDataMatrix->isActive();
            if (!closed)
                form->close();
        });
        EXPECT_TRUE(running) << c.name;
        EXPECT_TRUE(previewed) << c.name;
        EXPECT_TRUE(closed) << c.name;
        EXPECT_TRUE(stopped) << c.name;
        // Closing by Esc also rebuilds the buffer from the editor, so the one scanned code must
        // still be there.
        EXPECT_EQ(w->sgtin_buffer, std::set<QString>{kSgtinA}) << c.name;
    }
}

TEST_F(FormBufferTest, ThePrintButtonLeavesTheCaretInTheEditor)
{
    startOnHistoryParty();
    int dialogs = 0;
    // The answer is no, so nothing is printed; the counter shows how often the button started a
    // job.
    SetPrintDialogHook([&](QWidget*, QPrinter&) {
        ++dialogs;
        return false;
    });
    QString focus;
    QString text;
    openBuffer([&](TFormBuffer* form) {
        form->MemoBuffer->setPlainText(kSgtinA);
        form->MemoBuffer->setFocus();
        // A mouse click would normally move the focus to the button. The print button must not
        // take it.
        QTest::mouseClick(form->sb_print, Qt::LeftButton);
        focus = form->focusWidget() ? form->focusWidget()->objectName() : QString();
        // Typing goes on in the editor; Enter there breaks the line and prints nothing.
        QTest::keyClick(form->focusWidget(), Qt::Key_End);
        // The keys go to whatever has the focus. If that were the button, the text would get no
        // new line.
        QTest::keyClick(form->focusWidget(), Qt::Key_Return);
        text = form->MemoBuffer->toPlainText();
        form->close();
    });
    SetPrintDialogHook({});
    // One dialog, from the click; Enter did not start a second job.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(text, kSgtinA + QStringLiteral("\n"));
    EXPECT_EQ(focus, QStringLiteral("MemoBuffer"));
}

// A character Windows-1251 lacks would reach the encoder as "?" and the label would carry
// another code: the job is refused before the print dialog, naming the lines.
TEST_F(FormBufferTest, ATextOutsideCp1251IsRefusedNamingItsLines)
{
    startOnHistoryParty();
    int dialogs = 0;
    SetPrintDialogHook([&](QWidget*, QPrinter&) {
        ++dialogs;
        return false;
    });
    {
        TFormBuffer form(w.get());
        QString foreign = kSgtinB;
        // Position 20 lies inside the serial (14 digits, then the seventh character) and replaces
        // its "F".
        foreign[20] = QChar(0x03A9);   // Greek capital omega
        // Four lines: a good code, the foreign one, an empty one, and the foreign one with a euro
        // sign. Lines count from 1 and the empty one keeps its number, which gives 2 and 4 in the
        // message.
        form.MemoBuffer->setPlainText(kSgtinA + QStringLiteral("\n") + foreign + QStringLiteral("\n\n") + foreign
                                      + QStringLiteral("\u20ac"));
        form.sb_printClick();
    }
    SetPrintDialogHook({});
    // The check comes before the dialog, so the user is not asked for a printer first.
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].text, QStringLiteral("Этикетки не напечатаны: в строках 2, 4 есть символ, которого нет в "
                                               "кодировке Windows-1251, и этикетка несла бы другой код. Исправьте код "
                                               "и напечатайте снова."));
    EXPECT_EQ(LinesOutsideCp1251({{1, QStringLiteral("абв€")}, {2, QStringLiteral("a\u03a9")}, {3, QString()}}), QList<int>{2});
}

// The finished job says how many labels it printed and which lines gave none.
TEST_F(FormBufferTest, TheJobCountsItsLabelsAndNamesTheLinesThatGaveNone)
{
    startOnHistoryParty();
    const QString pdf = dir + QStringLiteral("/counted.pdf");
    // Accepts the dialog and sends the job to a PDF, so the whole way to the closing message is
    // run.
    SetPrintDialogHook([&](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    const QString tooLong(4000, QLatin1Char('A'));   // more than a DataMatrix symbol holds
    {
        TFormBuffer form(w.get());
        // Four lines, of which the empty one does not count: 3 labels wanted, 2 printed, and the
        // long line is named by its place in the editor.
        form.MemoBuffer->setPlainText(kSgtinA + QStringLiteral("\n") + tooLong + QStringLiteral("\n\n") + kSgtinB);
        form.sb_printClick();
    }
    {
        TFormBuffer form(w.get());
        form.MemoBuffer->setPlainText(kSgtinA + QStringLiteral("\n") + kSgtinB);
        // The same job without the long line: the count is complete and the message changes from a
        // warning to an information.
        form.sb_printClick();
    }
    SetPrintDialogHook({});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].text, QStringLiteral("Напечатано этикеток: 2 из 3.\nНе напечатаны (код не кодируется в "
                                               "DataMatrix или этикетка не помещается на листе): строка 2."));
    EXPECT_EQ(messages[1].icon, QMessageBox::Information);
    EXPECT_EQ(messages[1].text, QStringLiteral("Напечатано этикеток: 2 из 2."));
}

TEST_F(FormBufferTest, APrinterThatCannotStartShowsItsFailure)
{
    startOnHistoryParty();
    // The folder does not exist, so the printer cannot open its output file and the job fails at
    // the start.
    const QString pdf = dir + QStringLiteral("/no-such-folder/buffer.pdf");
    SetPrintDialogHook([&](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    {
        TFormBuffer form(w.get());
        form.MemoBuffer->setPlainText(kSgtinA + QStringLiteral("\n") + kSgtinB);
        form.sb_printClick();
    }
    SetPrintDialogHook({});
    // Just the failure is shown; no count of labels follows it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    // Only the beginning is compared, because the rest of the text gives the details of the
    // failure.
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Ошибка печати.\n\n"))) << messages[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(FormBufferTest, TheTextsOfTheWindowAndItsOpeners)
{
    startOnHistoryParty();
    EXPECT_EQ(w->l_sgtin_count->toolTip(), QStringLiteral("Открыть буфер отсканированных SGTIN"));
    EXPECT_EQ(w->sb_clear_buffer->text(), QStringLiteral("Очистить буфер SGTIN"));
    TFormBuffer form(w.get());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Буфер отсканированных SGTIN"));
    EXPECT_EQ(form.sb_print->text(), QStringLiteral("Печать DataMatrix"));
    EXPECT_EQ(form.sb_find->toolTip(), QStringLiteral("Найти партию по КИЗу в текущей строке"));
    // The preview test reads a corner pixel at (0, 36) and relies on this size.
    EXPECT_EQ(form.ImageDataMatrix->size(), QSize(37, 37));
    EXPECT_EQ(form.MemoBuffer->font().pixelSize(), 16);
    // Without wrapping, one row on the screen is one line of the text, which is also the unit for
    // the preview, the find and the labels.
    EXPECT_EQ(form.MemoBuffer->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(form.MemoBuffer->isReadOnly());
}

} // namespace
