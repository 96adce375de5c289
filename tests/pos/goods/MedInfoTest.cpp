// The goods description window over the embedded database, and the RTF reader behind it: the
// fixture files read the same through our reader and through unrtf, mutated texts never throw
// and always end.
#include "goods/MedInfo.h"
#include "goods/RtfReader.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "DialogDriver.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "text/CodePage.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTextTable>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

namespace kel::pos::test {
namespace {

// The folder comes from the macro KEL_RTF_FIXTURES, a string literal the compiler joins with the
// slash. A file that cannot be opened gives an empty array instead of a failure, so a caller that
// depends on the contents has to check for that itself.
QByteArray Fixture(const char* name)
{
    QFile f(QStringLiteral(KEL_RTF_FIXTURES "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Every run of blanks (tabs, line and paragraph breaks, no-break spaces) as one blank.
QString Words(const QString& s)
{
    QString out;
    // A blank is only remembered here and written in front of the next visible character. Blanks
    // at the end are therefore never written, and the isEmpty test below drops those at the start:
    // " a \n b " becomes "a b".
    bool blank = false;
    for (QChar c : s) {
        if (c.isSpace() || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar(0x00A0)) {
            blank = true;
            continue;
        }
        // The skip leaves the remembered blank as it was, so a picture standing between two blanks
        // still yields one blank and not two.
        if (c == QChar::ObjectReplacementCharacter)   // a picture unrtf links in: no text
            continue;
        if (blank && !out.isEmpty())
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// The text as read: line breaks and no-break spaces kept as they are.
QString ReadText(const QByteArray& rtf)
{
    QTextDocument doc;
    // This goes through the entry that also accepts plain text, so the cases below test the choice
    // between RTF and Windows-1251 text as well as the parsing.
    ReadRichOrPlain(rtf, &doc);
    // toRawText is used because toPlainText would turn U+2028 into a newline and U+00A0 into an
    // ordinary space, and the \line and \~ cases could no longer be told from \par and a blank.
    // Only the paragraph separator is replaced, to keep the expected strings readable.
    return doc.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// The text of the fragments of the document whose format passes the test, one entry each.
QStringList FormattedRuns(const QTextDocument& doc, bool (*pass)(const QTextCharFormat&))
{
    // Qt ends a fragment where the character format changes, so a stretch of equal format within
    // one paragraph comes out as one entry. The entries are trimmed because a blank beside a
    // format switch may fall on either side of it. The test is a plain function pointer, so the
    // lambdas passed in cannot capture anything.
    QStringList runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && pass(it.fragment().charFormat()))
                runs << it.fragment().text().trimmed();
    return runs;
}

// ---- the reader alone

TEST(RtfReader, FixturesReadAsUnrtfReadsThem)
{
    QTemporaryDir work;   // unrtf writes the pictures it meets into its working folder
    ASSERT_TRUE(work.isValid());
    for (const char* name : {"wordpad.rtf", "word.rtf", "escapes.rtf"}) {
        SCOPED_TRACE(name);
        const QByteArray rtf = Fixture(name);
        // Fixture returns an empty array for an unreadable file; stopping here names the fixture
        // instead of failing later in the comparison.
        ASSERT_FALSE(rtf.isEmpty());
        QProcess unrtf;
        unrtf.setWorkingDirectory(work.path());
        // The arguments go as a list, without a shell, so a fixture path with blanks needs no
        // quoting.
        unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"),
                                              QStringLiteral(KEL_RTF_FIXTURES "/") + QString::fromLatin1(name)});
        // waitForFinished also returns false when the program could not be started, so a machine
        // without unrtf fails this test and does not skip it.
        ASSERT_TRUE(unrtf.waitForFinished(30000)) << "unrtf (Debian package unrtf) did not run";
        ASSERT_EQ(unrtf.exitCode(), 0);
        QTextDocument html;
        // The HTML is read by Qt's own parser and turned back to text, so what gets compared is
        // words and not markup.
        html.setHtml(QString::fromUtf8(unrtf.readAllStandardOutput()));
        const QString theirs = Words(html.toPlainText());
        // Without this check an unrtf that printed no text would agree with a reader that read
        // none.
        ASSERT_FALSE(theirs.isEmpty());
        // Both sides pass through Words because the two readers may break lines and paragraphs
        // differently; the order and the spelling of the words must still be the same.
        EXPECT_EQ(Words(ReadText(rtf)), theirs);
    }
}

TEST(RtfReader, FormatsOfTheWordPadText)
{
    QTextDocument doc;
    ReadRtf(Fixture("wordpad.rtf"), &doc);
    // The lists are compared whole, so bold that ran on past its end would lengthen an entry or
    // add one and fail the test, as would bold that was lost.
    EXPECT_EQ(FormattedRuns(doc, [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }),
              (QStringList{QStringLiteral("Анальгин"), QStringLiteral("Показания:")}));
    EXPECT_EQ(FormattedRuns(doc, [](const QTextCharFormat& f) { return f.fontItalic(); }),
              QStringList{QStringLiteral("Способ применения:")});
    EXPECT_EQ(FormattedRuns(doc, [](const QTextCharFormat& f) { return f.fontUnderline(); }),
              QStringList{QStringLiteral("Условия хранения")});
    EXPECT_EQ(doc.blockCount(), 6);   // five paragraphs and the empty one after the last \par
    // The tab has to arrive as a tab character; Words would have hidden its loss in the comparison
    // with unrtf.
    EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("применения:\tвнутрь")));
}

TEST(RtfReader, NestedGroupsKeepTheirOwnFormat)
{
    QTextDocument doc;
    ReadRtf(Fixture("word.rtf"), &doc);
    EXPECT_EQ(FormattedRuns(doc, [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }),
              (QStringList{QStringLiteral("Аскорбиновая кислота"), QStringLiteral("и полужирный")}));
    // The words "и полужирный" stand in both lists, as they are bold and italic at once. They form
    // an entry of their own because the added bold ends the fragment, while "вложенно" is italic
    // without being bold and so appears in this list alone.
    EXPECT_EQ(FormattedRuns(doc, [](const QTextCharFormat& f) { return f.fontItalic(); }),
              (QStringList{QStringLiteral("Курсив"), QStringLiteral("и полужирный"), QStringLiteral("вложенно")}));
}

TEST(RtfReader, TableOfConstructs)
{
    struct Case {
        const char* rtf;
        // UTF-16 literals let the expected text spell out characters such as U+2028 and U+F020
        // directly.
        const char16_t* text;
    };
    const Case cases[] = {
        {"{\\rtf1 a\\par b}", u"a\nb"},
        {"{\\rtf1 a\\tab b}", u"a\tb"},
        {"{\\rtf1 a\\line b}", u"a\u2028b"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1\\'e2}", u"Абв"},
        {"{\\rtf1 \\'C0\\'e1}", u"Аб"},                        // either case of hex digits
        {"{\\rtf1\\uc1 \\u1046?\\u-4064?}", u"Ж\uF020"},       // negative values count from 65536
        {"{\\rtf1\\uc2 \\u1046??x}", u"Жx"},                   // two stand-ins skipped
        {"{\\rtf1\\uc0 \\u1046 x}", u"Жx"},
        {"{\\rtf1 \\u1046\\'c6 x}", u"Ж x"},                    // a \'hh stand-in
        {"{\\rtf1 a\\\\b\\{c\\}}", u"a\\b{c}"},
        {"{\\rtf1 a\\~b}", u"a\u00A0b"},
        {"{\\rtf1 {\\*\\unknown hidden}shown}", u"shown"},
        {"{\\rtf1 {\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1;}{\\stylesheet{\\s0 Normal;}}text}", u"text"},
        {"{\\rtf1 {\\pict\\pngblip 89504e47}after}", u"after"},
        {"{\\rtf1 {\\info{\\title t}}x}", u"x"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", u"link"},
        {"{\\rtf1 a\\bin3 {{{b}", u"ab"},                       // binary bytes are no text
        {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}", u"\u2014\u2013\u2022\u2018\u2019\u201C\u201D"},
        {"{\\rtf1 a\\b b\\b0 c}", u"abc"},
        {"{\\rtf1 trailing \\'", u"trailing "},                 // cut inside an escape
        {"{\\rtf1 half \\'4", u"half "},
        {"{\\rtf1 cut \\", u"cut "},
        {"{\\rtf1 unclosed {\\b group", u"unclosed group"},
        {"{\\rtf1 stray}}} close}", u"stray close"},
        {"{\\rtf1 \\xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx99999999999999999999 long}", u"long"},
        {"  {\\rtf1 lead}", u"lead"},
        {"\xc0\xe1\xe2 plain", u"Абв plain"},                  // not RTF: Windows-1251 text
        {"{\\rt not rtf", u"{\\rt not rtf"},
        {"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtf);
        // QByteArray built from a C string ends at the first zero byte, so a case in this table
        // cannot contain one; the mutation test below inserts such bytes.
        EXPECT_EQ(ReadText(QByteArray(c.rtf)), QString::fromUtf16(c.text));
    }
}

TEST(RtfReader, DeepNestingIsBoundedAndReadsOn)
{
    // A reader that called itself once for each open brace could run out of stack at this depth.
    const int depth = 100000;
    QByteArray rtf = "{\\rtf1\\b ";
    // Of the two blanks after \b0 the first ends the control word and the second is text, which is
    // why the result reads "deep after" with one blank.
    rtf += QByteArray(depth, '{') + "deep" + QByteArray(depth, '}') + "\\b0  after}";
    QTextDocument doc;
    ReadRtf(rtf, &doc);
    // The groups beyond the bound must still be counted when they close. Otherwise the closing
    // braces would end the outer group early and " after" would be lost.
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("deep after"));
    // The bold of the deepest kept group reaches the text inside it; the \b0 after all the
    // closing braces ends it.
    EXPECT_EQ(FormattedRuns(doc, [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }),
              QStringList{QStringLiteral("deep")});
}

// Seeded mutations of the fixtures: bytes replaced, inserted, deleted, spans doubled, cuts.
// Every reading ends, throws nothing, and never shows more characters than it had bytes.
TEST(RtfReader, MutatedTextsNeverThrowOrHang)
{
    const QByteArray seeds[] = {Fixture("wordpad.rtf"), Fixture("word.rtf"), Fixture("escapes.rtf")};
    // Bytes that mean something to the RTF syntax, plus a zero and 0xFF. Inserting these reaches
    // the parser's branches far more often than random bytes would.
    const char specials[] = {'{', '}', '\\', '\'', '*', ' ', '-', '0', '9', 'u', 'b', '\0', '\xff'};
    // The fixed seed makes each run produce the same mutations, so the round number printed on
    // failure is enough to find the text again.
    QRandomGenerator rnd(20261214);
    for (int round = 0; round < 3000; ++round) {
        // A fresh copy of a fixture each round, taking the three in turn, so damage does not pile
        // up from round to round and each fixture gets 1000 rounds.
        QByteArray rtf = seeds[round % 3];
        const int edits = 1 + int(rnd.bounded(12));
        // The emptiness test is needed inside the loop: a cut at position 0 or a removal can leave
        // nothing, and then there is no position to draw for the next edit.
        for (int e = 0; e < edits && !rtf.isEmpty(); ++e) {
            const int at = int(rnd.bounded(rtf.size()));
            switch (rnd.bounded(6)) {
            case 0: rtf[at] = char(rnd.bounded(256)); break;
            case 1: rtf.insert(at, specials[rnd.bounded(int(sizeof specials))]); break;
            case 2: rtf.remove(at, 1 + int(rnd.bounded(8))); break;
            // Copies up to 39 bytes from this position and puts them in front of themselves, which
            // can double braces, half a control word or part of a picture.
            case 3: rtf.insert(at, rtf.mid(at, int(rnd.bounded(40)))); break;
            case 4: rtf.truncate(at); break;
            default: rtf.insert(at, QByteArray("\\u") + QByteArray::number(int(rnd.bounded(200000)) - 100000)); break;
            }
        }
        QTextDocument doc;
        ASSERT_NO_THROW(ReadRichOrPlain(rtf, &doc)) << "round " << round;
        // characterCount includes the paragraph separator that even an empty document has, hence
        // the -1. The bound would catch a reader that repeats text, for example when a span is
        // read twice.
        ASSERT_LE(doc.characterCount() - 1, rtf.size() + 1) << "round " << round;
    }
}

// Seconds to read the text into the description window's own view and lay it out whole,
// the best of two readings.
double ReadSeconds(TfrmMedInfo& f, const QByteArray& rtf)
{
    // Larger than any time measured here, so the first reading always replaces it.
    double best = 1e9;
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        // The document belongs to the window's own text view, so the time includes what that view
        // does when its document changes, which a free-standing QTextDocument would not show.
        ReadRichOrPlain(rtf, f.MedInfo->document());
        f.MedInfo->document()->documentLayout()->documentSize();   // the whole layout done
        // Taking the smaller of two times drops a pause caused by other processes; nanoseconds are
        // divided by 1e9 to give seconds.
        best = std::min(best, double(t.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Texts built of many format changes, paragraphs and the like read in time that grows with
// their length, not its square: four times the text takes far less than sixteen times as long
// (the bound leaves room for a loaded machine), and the longest stays well within seconds.
TEST(RtfReader, ReadingTimeGrowsLinearly)
{
    struct Case {
        const char* name;
        QByteArray unit;   // repeated to make the text
    };
    // Each unit repeats one construct that could cost more as the document grows: format switches
    // inside a single paragraph, new paragraphs, joining list items, and rows added to a table.
    const Case cases[] = {
        {"bold on and off in one paragraph", "\\b \xe0\xe1\\b0  \xe2"},
        {"sizes and colours in one paragraph", "\\fs28\\cf1 \xe0\xe1\\fs20\\cf2  \xe2"},
        {"italic words with unicode", "{\\i \\u1046?}\\u1078? "},
        {"short paragraphs", "\xe0\xe1\xe2\\par "},
        {"bullet list items", "{\\listtext\\'b7\\tab}\\ls1\\li720 \xe0\xe1\\par "},
        {"table rows", "\\trowd\\cellx1000\\cellx2000\\pard\\intbl \xe0\\cell \xe1\\cell\\row "},
    };
    TfrmMedInfo f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = [&](int repeats) {
            // The colour table starts with an empty entry, so \cf1 in the units is red and \cf2 is
            // blue.
            QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n";
            rtf.reserve(rtf.size() + repeats * c.unit.size() + 8);
            for (int i = 0; i < repeats; ++i)
                rtf += c.unit;
            return rtf + "}";
        };
        // 1250 and 5000 repeats make the second text four times the first, not counting the short
        // header.
        const QByteArray small = text(1250), large = text(5000);
        const double t1 = ReadSeconds(f, small);
        const double t4 = ReadSeconds(f, large);
        RecordProperty(c.name, QStringLiteral("%1 kB: %2 s, %3 kB: %4 s")
                                   .arg(small.size() / 1024).arg(t1).arg(large.size() / 1024).arg(t4).toStdString());
        // Linear reading gives about 4 times t1 and quadratic about 16 times, so 8 lies between
        // them. The added quarter second keeps very short times from failing on noise: with t1 =
        // 0.05 s the limit is 0.65 s, while quadratic growth would need about 0.8 s.
        EXPECT_LT(t4, 8 * t1 + 0.25) << small.size() << " bytes: " << t1 << " s; " << large.size() << " bytes: " << t4 << " s";
        EXPECT_LT(t4, 5.0) << large.size() << " bytes";
    }
    // The reported text: ten thousand bold changes in one paragraph.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251 ";
    // Each repeat switches bold on and off, so 5000 repeats make the ten thousand changes.
    for (int i = 0; i < 5000; ++i)
        rtf += "\\b \xe0\xe1\\b0  \xe2\xe3 ";
    EXPECT_LT(ReadSeconds(f, rtf + "}"), 5.0) << rtf.size() << " bytes";
    // One block shows that the switches did not split the paragraph, and that nothing of the
    // many-paragraph texts read earlier into this same document was left behind.
    EXPECT_EQ(f.MedInfo->document()->blockCount(), 1);
}

// The first fragment holding the text.
QTextFragment FragmentOf(const QTextDocument& doc, const QString& text)
{
    // The text must lie inside a single fragment; if its format changes halfway it is not found.
    // Going from block to block also enters table cells, so the same search serves the table
    // checks.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment();
    // A default fragment is invalid, which is how callers learn that the text was not found.
    return {};
}

QTextBlock BlockOf(const QTextDocument& doc, const QString& text)
{
    const QTextFragment f = FragmentOf(doc, text);
    // An invalid block stands for "not found", so callers test isValid before they rely on the
    // block.
    return f.isValid() ? doc.findBlock(f.position()) : QTextBlock();
}

QString CellText(QTextTable* t, int row, int column)
{
    const QTextTableCell cell = t->cellAt(row, column);
    QTextCursor c = cell.firstCursorPosition();
    // The selection runs from the first to the last position of the cell, and selectedText puts
    // U+2029 between paragraphs. A cell with two paragraphs therefore reads as p1, U+2029, p2,
    // which the table cases expect.
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

// The forms of rich.rtf, a description as a pharmacy's writer stores it.
void CheckRichDocument(const QTextDocument& doc)
{
    {
        SCOPED_TRACE("a centred red heading in 16 points");
        const QTextFragment f = FragmentOf(doc, QStringLiteral("Внимание!"));
        // A failed ASSERT leaves this helper only, not the test that called it. It stops the
        // checks here because those below read the fragment's format and its block.
        ASSERT_TRUE(f.isValid());
        EXPECT_EQ(f.charFormat().fontWeight(), QFont::Bold);
        EXPECT_EQ(f.charFormat().fontPointSize(), 16.0);
        EXPECT_EQ(f.charFormat().foreground().color(), QColor(192, 0, 0));
        EXPECT_EQ(f.charFormat().fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
        const QTextBlockFormat b = doc.findBlock(f.position()).blockFormat();
        // The alignment flags can carry vertical bits as well, so only the horizontal part is
        // compared.
        EXPECT_EQ(b.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(b.background().color(), QColor(255, 255, 0));   // a shaded paragraph
        EXPECT_EQ(b.topMargin(), 8.0);   // 120 twips at 96 pixels an inch
        EXPECT_EQ(b.bottomMargin(), 8.0);
    }
    {
        SCOPED_TRACE("a justified, indented paragraph with a highlighted and a blue word");
        const QTextFragment marked = FragmentOf(doc, QStringLiteral("проконсультируйтесь"));
        ASSERT_TRUE(marked.isValid());
        // The fragment has to be the marked word and nothing more, which shows that the highlight
        // begins and ends with it.
        EXPECT_EQ(marked.text(), QStringLiteral("проконсультируйтесь"));
        EXPECT_EQ(marked.charFormat().background().color(), QColor(255, 255, 0));
        EXPECT_EQ(marked.charFormat().fontPointSize(), 10.0);
        // The word before the highlight must have no background at all; a white brush would fail
        // here.
        EXPECT_FALSE(FragmentOf(doc, QStringLiteral("Перед")).charFormat().background().style() != Qt::NoBrush);
        EXPECT_EQ(FragmentOf(doc, QStringLiteral("врачом")).charFormat().foreground().color(), QColor(0, 0, 255));
        const QTextBlockFormat b = doc.findBlock(marked.position()).blockFormat();
        EXPECT_EQ(b.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
        // At 1440 twips and 96 pixels an inch one pixel is 15 twips, so 48 pixels stand for 720
        // twips. The negative first-line indent below makes a hanging line.
        EXPECT_EQ(b.leftMargin(), 48.0);
        EXPECT_EQ(b.rightMargin(), 24.0);
        EXPECT_EQ(b.textIndent(), -24.0);
    }
    {
        SCOPED_TRACE("a small italic line to the right");
        const QTextFragment f = FragmentOf(doc, QStringLiteral("Форма выпуска"));
        ASSERT_TRUE(f.isValid());
        EXPECT_TRUE(f.charFormat().fontItalic());
        EXPECT_EQ(f.charFormat().fontPointSize(), 8.0);
        EXPECT_EQ(doc.findBlock(f.position()).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
    {
        SCOPED_TRACE("a bulleted list");
        const QTextBlock first = BlockOf(doc, QStringLiteral("головная боль;"));
        const QTextBlock second = BlockOf(doc, QStringLiteral("зубная боль."));
        ASSERT_TRUE(first.isValid() && second.isValid());
        ASSERT_NE(first.textList(), nullptr);
        // The same QTextList object for both items means one list of two; two lists of one item
        // each would look alike on screen.
        EXPECT_EQ(first.textList(), second.textList());
        EXPECT_EQ(first.textList()->format().style(), QTextListFormat::ListDisc);
        EXPECT_EQ(first.textList()->count(), 2);
        EXPECT_EQ(first.text(), QStringLiteral("головная боль;"));   // the stored marker is the list's own
        EXPECT_EQ(second.text(), QStringLiteral("зубная боль."));
    }
    {
        SCOPED_TRACE("a numbered list");
        const QTextBlock third = BlockOf(doc, QStringLiteral("Не превышать дозу."));
        ASSERT_TRUE(third.isValid());
        QTextList* list = third.textList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->format().style(), QTextListFormat::ListDecimal);
        EXPECT_EQ(list->count(), 3);
        // itemText counts the item's place in its list, so "3." shows that the two items before it
        // joined the same list and that the numbering did not start again.
        EXPECT_EQ(list->itemText(third), QStringLiteral("3."));
        EXPECT_EQ(BlockOf(doc, QStringLiteral("Принимать после еды.")).textList(), list);
        EXPECT_EQ(third.text(), QStringLiteral("Не превышать дозу."));
    }
    {
        SCOPED_TRACE("a dosage table");
        QTextTable* t = nullptr;
        // Tables are child frames of the root frame; the cast gives null for a frame of another
        // kind.
        for (QTextFrame* frame : doc.rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(frame))
                t = table;
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->rows(), 3);
        ASSERT_EQ(t->columns(), 3);
        EXPECT_EQ(CellText(t, 0, 0), QStringLiteral("Возраст"));
        EXPECT_EQ(FragmentOf(doc, QStringLiteral("Возраст")).charFormat().fontWeight(), QFont::Bold);
        EXPECT_EQ(CellText(t, 0, 2), QStringLiteral("Кратность"));
        EXPECT_EQ(CellText(t, 1, 0), QStringLiteral("Взрослые"));
        EXPECT_EQ(CellText(t, 1, 2), QStringLiteral("3 раза в день"));
        EXPECT_EQ(CellText(t, 2, 1), QStringLiteral("250 мг"));
        EXPECT_EQ(t->cellAt(0, 1).format().background().color(), QColor(255, 255, 0));   // a shaded head
        // The shading of the head row must not carry over into the row below it.
        EXPECT_EQ(t->cellAt(1, 1).format().background().style(), Qt::NoBrush);
        const QList<QTextLength> widths = t->format().columnWidthConstraints();
        ASSERT_EQ(widths.size(), 3);
        // The widths are the distances between neighbouring cell edges, turned from twips into
        // pixels: 2000 / 15 is about 133.3 and 2500 / 15 about 166.7.
        EXPECT_EQ(widths[0], QTextLength(QTextLength::FixedLength, 2000 / 15.0));
        EXPECT_EQ(widths[1], QTextLength(QTextLength::FixedLength, 2500 / 15.0));
        EXPECT_EQ(widths[2], QTextLength(QTextLength::FixedLength, 2000 / 15.0));
    }
    {
        SCOPED_TRACE("a PNG and a JPEG picture; the metafile stand-in is not shown");
        // A picture is a fragment with an image format, whose name is the key to its data among
        // the document's resources. The formats are gathered in document order, so the PNG comes
        // first and the JPEG second.
        std::vector<QTextImageFormat> images;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    images.push_back(it.fragment().charFormat().toImageFormat());
        ASSERT_EQ(images.size(), 2u);
        const QImage png = doc.resource(QTextDocument::ImageResource, QUrl(images[0].name())).value<QImage>();
        // This has to be an ASSERT: a picture that failed to load is an empty QImage, and reading
        // its pixel below would be out of range.
        ASSERT_EQ(png.size(), QSize(8, 6));
        EXPECT_EQ(QColor(png.pixel(0, 0)), QColor(Qt::red));
        // The shown size follows from the twips and not from the picture's 8 x 6 pixels: 1200 / 15
        // = 80 and 900 / 15 = 60.
        EXPECT_EQ(images[0].width(), 80.0);   // 1200 x 900 twips
        EXPECT_EQ(images[0].height(), 60.0);
        const QImage jpeg = doc.resource(QTextDocument::ImageResource, QUrl(images[1].name())).value<QImage>();
        EXPECT_EQ(jpeg.size(), QSize(10, 4));
        EXPECT_EQ(images[1].width(), 40.0);
        EXPECT_EQ(images[1].height(), 16.0);
        EXPECT_TRUE(BlockOf(doc, QStringLiteral("Упаковка:")).text().contains(QStringLiteral(" и блистер ")));
    }
}

// Rows of cells as the writers leave them, and as they are cut or overfilled.
TEST(RtfReader, TablesOfRowsAndCells)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        int rows, columns;
        QStringList cells;   // row by row
        QString after;       // the paragraph after the table
    };
    QByteArray wide = "\\trowd\\pard\\intbl ";
    QStringList last;
    for (int i = 0; i < 70; ++i) {
        wide += QByteArray::number(i) + "\\cell ";
        // Cells 62 to 69 are gathered apart, because the case expects 63 columns: cells 0 to 61
        // keep their own, and the last column holds these eight as paragraphs.
        if (i >= 62)
            last << QString::number(i);
    }
    QStringList wideCells;
    for (int i = 0; i < 62; ++i)
        wideCells << QString::number(i);
    wideCells << last.join(QChar::ParagraphSeparator);
    const QString ps(QChar::ParagraphSeparator);
    // Column edges come from the rows together. In the spanning case the edge at 2990 counts as
    // the one at 3000, so "bc" covers two columns. An edge at 1500 meets none of 1000, 2000 and
    // 3000, so "odd" takes the first column and the rest of its row is padded with empty cells. A
    // covered position expects the text of the cell that covers it.
    const Case cases[] = {
        {"a row", "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row\\pard after\\par", 1, 2,
         {"a", "b"}, "after"},
        {"a shorter row without cell edges is padded",
         "\\trowd\\pard\\intbl short\\cell\\row\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl x\\cell y\\cell z\\cell\\row",
         2, 3, {"short", "", "", "x", "y", "z"}, ""},
        {"wider cells span the columns their edges meet",
         "\\trowd\\cellx3000\\pard\\intbl head\\cell\\row\\trowd\\cellx1000\\cellx2990\\pard\\intbl a\\cell bc\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl x\\cell y\\cell z\\cell\\row",
         3, 3, {"head", "head", "head", "a", "bc", "bc", "x", "y", "z"}, ""},
        {"cells merged down",
         "\\trowd\\clvmgf\\cellx1000\\cellx2000\\pard\\intbl adults\\cell 1\\cell\\row"
         "\\trowd\\clvmrg\\cellx1000\\cellx2000\\pard\\intbl\\cell 2\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl children\\cell 3\\cell\\row",
         3, 2, {"adults", "1", "adults", "2", "children", "3"}, ""},
        {"edges that meet no column pad the row",
         "\\trowd\\cellx1500\\pard\\intbl odd\\cell\\row\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl x\\cell y\\cell z\\cell\\row",
         2, 3, {"odd", "", "", "x", "y", "z"}, ""},
        {"row properties after the cells", "\\pard\\intbl a\\cell b\\cell{\\trowd\\cellx1000\\cellx2000\\row}", 1, 2, {"a", "b"}, ""},
        {"a row left open before a paragraph", "\\trowd\\cellx1000\\pard\\intbl a\\cell\\pard after\\par", 1, 1, {"a"}, "after"},
        {"cut inside a row", "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b", 1, 2, {"a", "b"}, ""},
        {"paragraphs in a cell", "\\pard\\intbl p1\\par p2\\cell\\row", 1, 1, {"p1" + ps + "p2"}, ""},
        {"a nested table's cells as paragraphs", "\\pard\\intbl\\itap2 a\\nestcell b\\nestcell{\\*\\nesttableprops\\trowd\\cellx10\\nestrow}\\itap1\\cell\\row",
         1, 1, {"a" + ps + "b" + ps}, ""},
        {"cells beyond the last column join it", wide + "\\row", 1, 63, wideCells, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        ReadRtf("{\\rtf1 " + c.rtf + "}", &doc);
        QList<QTextTable*> tables;
        for (QTextFrame* frame : doc.rootFrame()->childFrames())
            if (auto* t = qobject_cast<QTextTable*>(frame))
                tables << t;
        // Exactly one table: rows split over two tables would otherwise go unnoticed, and
        // tables[0] below needs at least one.
        ASSERT_EQ(tables.size(), 1);
        QTextTable* t = tables[0];
        ASSERT_EQ(t->rows(), c.rows);
        ASSERT_EQ(t->columns(), c.columns);
        QStringList cells;
        // cellAt returns the same cell for each position it covers, so a merged cell's text is
        // repeated here just as the expected lists repeat it.
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.columns; ++col)
                cells << CellText(t, r, col);
        EXPECT_EQ(cells, c.cells);
        // Equal texts in the first two cells occur in the spanning case alone. The check tells one
        // cell over three columns from three cells that hold the same text.
        if (c.cells.size() > 1 && c.cells[0] == c.cells[1]) {
            EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 3);
        }
        // In the same way this picks out the case of cells merged down, where "adults" must be one
        // cell two rows high.
        if (c.cells.size() > 2 && c.cells[0] == c.cells[2] && c.columns == 2) {
            EXPECT_EQ(t->cellAt(0, 0).rowSpan(), 2);
        }
        // The position after the table's last one belongs to the block that follows it. Qt keeps
        // such a block even when the table ends the text, so the cases with nothing after the
        // table expect an empty string.
        EXPECT_EQ(doc.findBlock(t->lastPosition() + 1).text(), c.after);
    }
}

TEST(RtfReader, RichFormsOfAStoredDescription)
{
    QTextDocument doc;
    ReadRtf(Fixture("rich.rtf"), &doc);
    // The same checks run again in RichDescriptionKeepsItsForm on the window's own document, so a
    // failure there but not here points to the window and not to the reader.
    CheckRichDocument(doc);
}

// ---- the window

class MedInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new database for each test, so a description stored by SetInfo does not reach the next
        // one.
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("30b-pos-goods-info")});
        owner = std::make_unique<QObject>();
        OpenEmbeddedConnect(owner.get(), db->path());
    }
    void TearDown() override
    {
        // The owner goes first: the connection was opened under it, and the database it works on
        // must still exist while it closes.
        owner.reset();
        db.reset();
    }
    void SetInfo(int medId, const QByteArray& info)
    {
        // With MED_ID as the matching column the statement replaces a stored description or adds
        // the missing row, so a test need not know whether the goods already have one.
        db->execute(QStringLiteral("update or insert into MEDINFO (MED_ID, INFO) values (?, ?) matching (MED_ID)"),
                    {medId, info});
    }
    // What ShowInfo shows: status bar and text, read while the modal window is open.
    struct Shown {
        QString status;
        QString text;
        bool readOnly = false;
        bool bold = false;
    };
    Shown Show(qint64 medId)
    {
        Shown s;
        // QPointer turns null when the window is destroyed, which lets the check after ShowInfo
        // see that the window is gone without touching freed memory.
        QPointer<TfrmMedInfo> seen;
        // The handler has to be set before ShowInfo, which comes back only after the window is
        // closed. It runs while this function is still waiting there, so capturing the locals by
        // reference holds.
        OnDialog<TfrmMedInfo>([&](TfrmMedInfo* f) {
            seen = f;
            s.status = f->StatusText();
            s.text = f->MedInfo->toPlainText();
            s.readOnly = f->MedInfo->isReadOnly();
            s.bold = !FormattedRuns(*f->MedInfo->document(),
                                    [](const QTextCharFormat& c) { return c.fontWeight() == QFont::Bold; }).isEmpty();
            EXPECT_TRUE(f->isModal() || f->windowModality() == Qt::ApplicationModal);
            // Without this the modal window would stay open and ShowInfo would not return.
            f->actClose->trigger();   // Escape
        });
        TfrmMedInfo::ShowInfo(medId);
        EXPECT_TRUE(seen.isNull()) << "the window frees itself when closed";
        return s;
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
};

TEST_F(MedInfoTest, NoDescriptionCases)
{
    struct Case {
        qint64 medId;
        const char16_t* status;
    };
    const Case cases[] = {
        {30201, u"Анальгин таб. 500мг №10"},                 // no MEDINFO row
        {30202, u"Аскорбиновая кислота драже 50мг №200"},   // a row with a null description
        {999999, u""},                                        // no such goods
    };
    // The message in the text area is the same for the three cases; the status bar tells them
    // apart, showing the name for known goods and nothing for an unknown id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.medId);
        const Shown s = Show(c.medId);
        EXPECT_EQ(s.status, QString::fromUtf16(c.status));
        EXPECT_EQ(s.text, QStringLiteral("Нет описания"));
    }
}

TEST_F(MedInfoTest, RichTextIsRenderedReadOnly)
{
    SetInfo(30201, Fixture("wordpad.rtf"));
    const Shown s = Show(30201);
    EXPECT_EQ(s.status, QStringLiteral("Анальгин таб. 500мг №10"));
    EXPECT_TRUE(s.text.startsWith(QStringLiteral("Анальгин таблетки 500 мг\nПоказания:")));
    // No backslash in the shown text means that no control word of the fixture was taken for text.
    EXPECT_FALSE(s.text.contains(u'\\'));
    EXPECT_TRUE(s.bold);
    EXPECT_TRUE(s.readOnly);
}

// A description with sizes, colours, alignment, indents, lists, a table and pictures, as the
// window opened for the goods shows it; Escape closes it.
TEST_F(MedInfoTest, RichDescriptionKeepsItsForm)
{
    SetInfo(30201, Fixture("rich.rtf"));
    // Set by the handler. If the window never opened, the expectations inside would not run at all
    // and the test would pass without having looked at anything.
    bool checked = false;
    OnDialog<TfrmMedInfo>([&](TfrmMedInfo* f) {
        EXPECT_EQ(f->StatusText(), QStringLiteral("Анальгин таб. 500мг №10"));
        CheckRichDocument(*f->MedInfo->document());
        checked = true;
        f->activateWindow();
        (void)QTest::qWaitForWindowActive(f, 5000);
        // The key goes to the widget that has the focus, as when a user presses it, so this also
        // tests that the text view lets Escape through to the window's action. Show triggers the
        // action directly and cannot tell. If no widget has the focus, the window itself gets the
        // key.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_Escape);
    });
    TfrmMedInfo::ShowInfo(30201);
    EXPECT_TRUE(checked);
}

TEST_F(MedInfoTest, PlainTextIsShownAsItIs)
{
    // The braces and \par in the middle do not make the text RTF, as it does not start with an RTF
    // header. They stay as typed, and the \r\n pair becomes a single line break.
    SetInfo(30203, kel::toCp1251(u"Стерильно.\r\nХранить в сухом месте {не RTF} \\par"));
    const Shown s = Show(30203);
    EXPECT_EQ(s.status, QStringLiteral("Бинт стерильный 7м х 14см"));
    EXPECT_EQ(s.text, QStringLiteral("Стерильно.\nХранить в сухом месте {не RTF} \\par"));
    EXPECT_FALSE(s.bold);
}

TEST_F(MedInfoTest, BrokenRichTextShowsWhatWasRead)
{
    // The letters are Windows-1251 bytes. The text breaks off inside a picture after four hex
    // digits with both groups still open, so the reader has to keep what it has read and show none
    // of the digits.
    SetInfo(30203, QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\b \xcd\xe0\xf7\xe0\xeb\xee\\b0  \xee\xef\xe8\xf1\xe0\xed\xe8\xff{\\pict 0102"));
    EXPECT_EQ(Show(30203).text, QStringLiteral("Начало описания"));
}

TEST_F(MedInfoTest, EscapeClosesAndTheWindowIsFreed)
{
    Show(30201);
    // Looks through the application's remaining top-level widgets, hidden ones included, so a
    // window that was closed but not destroyed would be found as well.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TfrmMedInfo*>(w), nullptr);
    // A second window, never shown, serves to read the properties that do not depend on the goods.
    TfrmMedInfo f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Описание товара"));
    EXPECT_EQ(f.actClose->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(f.MedInfo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

} // namespace
} // namespace kel::pos::test
