/*
 * Tests label offsets at three levels: reading them from template text, the window that searches a
 * database for templates, and the main window's menu item that stores the chosen pair. The search
 * runs on its own thread and its rows reach the grid as posted events, so a test waits for the
 * thread and then lets events run before it looks at the grid. The static hook before_template
 * lets a test hold or break the search at a chosen template. The menu tests check the outcome in
 * the zebra_offset globals, the menu caption and the bytes of keldb.ini.
 */
#include "marking/forms/FormPrinterSettings.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingSettings.h"

#include "EventWait.h"
#include "MarkingWindowFixture.h"
#include "ModalAnswers.h"
#include "TextFits.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

// Opens without the Text flag, so CR LF pairs and Windows-1251 bytes come back as stored and files
// can be compared byte for byte. A file that cannot be opened gives the same empty array as an
// empty file; a test that must tell them apart asks QFileInfo::exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves by a plain return. That return ends this helper only,
// and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Each case gives a whole template text and the pair expected from it. An R line counts only
// between the [init] header and the next section header, and the digits come back as text, so
// "0080" keeps its zeros.
TEST(ReadInitOffsets, TheFirstRLineOfTheInitSection)
{
    struct Case {
        const char* name;
        QString text;
        // Empty means that no usable R line was found, which differs from a pair of zeros.
        std::optional<LabelOffsets> expected;
    };
    const auto r = [](const char* x, const char* y) {
        return std::optional<LabelOffsets>(LabelOffsets{QString::fromLatin1(x), QString::fromLatin1(y)});
    };
    const Case cases[] = {
        {"[Init] in mixed case", QStringLiteral("[Init]\r\nR250,16\r\n"), r("250", "16")},
        {"upper case header with blanks", QStringLiteral("  [INIT] \nq464\n"), std::nullopt},
        {"blanks before, between and after", QStringLiteral("[init]\r\n   R  250 ,  16  \r\n"), r("250", "16")},
        {"a tab before", QStringLiteral("[init]\n\tR 7,8\n"), r("7", "8")},
        {"lower-case r", QStringLiteral("[init]\nr 250,16\n"), std::nullopt},
        {"the first matching line", QStringLiteral("[init]\nq1\n\nR 1,2\nR 3,4\n"), r("1", "2")},
        {"a section header ends it", QStringLiteral("[init]\nq1\n  [Print]\nR 1,2\n"), std::nullopt},
        {"after another section", QStringLiteral("[Header]\nR 9,9\n[init]\nR 120,8\n"), r("120", "8")},
        {"no [init] at all", QStringLiteral("[Header]\nR 9,9\n"), std::nullopt},
        {"a third number is ignored", QStringLiteral("[init]\nR 10,20,30\n"), r("10", "20")},
        {"digits as they stand", QStringLiteral("[init]\nR 0080,024\n"), r("0080", "024")},
        {"a sign is no digit", QStringLiteral("[init]\nR -5,6\n"), std::nullopt},
        {"text after the numbers", QStringLiteral("[init]\nR 5,6 label\n"), r("5", "6")},
        {"[init] alone on the last line", QStringLiteral("R 1,1\n[init]"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = ReadInitOffsets(c.text);
        // Checked before the values are read, since dereferencing an empty optional is undefined.
        // ASSERT ends the whole test here, so later cases are not run after a mismatch.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->rx, c.expected->rx);
            EXPECT_EQ(found->ry, c.expected->ry);
        }
    }
}

// The same decoder meets both encodings: without a byte order mark the five bytes after the
// semicolon are one Cyrillic letter each, while after EF BB BF the two bytes D0 9C make a single
// letter. The mark itself does not appear in the text.
TEST(ReadInitOffsets, StoredBytesAreWindows1251UnlessMarkedUtf8)
{
    EXPECT_EQ(LabelTemplateText(QByteArray("[init]\r\n; \xCC\xE5\xF2\xEA\xE0\r\n")),
              QStringLiteral("[init]\r\n; Метка\r\n"));
    EXPECT_EQ(LabelTemplateText(QByteArray("\xEF\xBB\xBF; \xD0\x9C\r\n")), QStringLiteral("; М\r\n"));
}

// The second argument is what comes back for text that is no number. Both hexadecimal spellings
// work: $6E is 6 * 16 + 14 = 110. A blank inside, trailing letters, a value too large for int and
// a non-ASCII digit all give the default.
TEST(StrToIntDef, AsTheOffsetFieldsReadThem)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {{"110", 110}, {"0110", 110}, {"-9", -9}, {"+5", 5},     {"$6E", 110}, {"0x6e", 110},
                          {"", -1},     {"1 0", -1},   {"12a", -1}, {"99999999999", -1}, {"٣", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(StrToIntDef(QString::fromUtf8(c.text), -1), c.expected) << c.text;
}

// ---- The window on an embedded database ------------------------------------------------------

class PrinterSettingsWindow : public MarkingWindowFixture {
protected:
    // The base set-up runs first and db is assigned after it, so the tests work on the database
    // created here with the two extra areas.
    void SetUp() override
    {
        MarkingWindowFixture::SetUp();
        db = kel::test::TestDatabase::create(rebindAreas() << QStringLiteral("22-print-forms")
                                                           << QStringLiteral("54-marking-labels"));
    }
    // The hook is static and would carry over into the next test, so it is cleared here even when
    // an ASSERT ended the body early. Searches must have ended before the base class tears its
    // part down. Deferred deletions are sent by hand because no event loop runs at this point to
    // carry them out.
    void TearDown() override
    {
        TThread_search_labels::before_template = nullptr;
        EXPECT_TRUE(TThread_search_labels::WaitForSearches(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MarkingWindowFixture::TearDown();
    }
    kel::fb::ConnectParams params() const
    {
        kel::fb::ConnectParams p;
        p.database = db->path();
        p.user = QStringLiteral("SYSDBA");
        return p;
    }
    // A window searching the test database, shown until its search has ended.
    std::unique_ptr<TFormPrinterSettings> openAndSearch()
    {
        auto settings = std::make_unique<TFormPrinterSettings>();
        // Set before show(), which starts the search; the thread needs to know by then where to
        // connect.
        settings->database = params();
        settings->show_error = [this](QWidget*, const QString& text) { messages.push_back({QMessageBox::Critical, text}); };
        settings->show();
        // The end of the thread does not mean that the grid is filled: the rows are still queued
        // for the window, and processEvents below delivers them.
        EXPECT_TRUE(TThread_search_labels::WaitForSearches(20000));
        QCoreApplication::processEvents();
        return settings;
    }
    // Row 0 of sgCell is the header, so the data starts at 1 and row n of the QTableWidget is row
    // n + 1 here. A grid without data still has one blank row, which reads "||".
    static QStringList rows(const TFormPrinterSettings& settings)
    {
        QStringList out;
        for (int r = 1; r < settings.sgRowCount(); ++r)
            out << settings.sgCell(0, r) + QLatin1Char('|') + settings.sgCell(1, r) + QLatin1Char('|')
                       + settings.sgCell(2, r);
        return out;
    }
};

// The offsets' hint shows whole at the window's first size and at its smallest.
TEST_F(PrinterSettingsWindow, TheOffsetHintFitsItsLabel)
{
    auto settings = openAndSearch();
    // The label has to be measured again at each size, and processEvents lets the layout act on
    // the resize before that.
    for (const QSize size : {QSize(688, 712), settings->minimumSize()}) {
        settings->resize(size);
        QCoreApplication::processEvents();
        EXPECT_TRUE(kel::test::labelFits(settings->Label3)) << size.width() << ": "
                                                           << kel::test::fitReport(settings->Label3).toStdString();
    }
}

// The expected list fixes both the order and what is taken from each template: the form named for
// three numbers contributes 10 and 20 only.
TEST_F(PrinterSettingsWindow, TheSearchListsTheLiveTemplatesWithAnRLineInOrder)
{
    const auto settings = openAndSearch();
    // The name with an apostrophe is found, and the templates after it are read as well.
    EXPECT_EQ(rows(*settings), QStringList({QStringLiteral("A 58x40|250|16"), QStringLiteral("C O'Neil 30x20|80|24"),
                                            QStringLiteral("D Pharmacy\\after section|120|8"),
                                            QStringLiteral("E three numbers|10|20")}));
    for (int r = 0; r < settings->sg->rowCount(); ++r)
        EXPECT_EQ(settings->sg->rowHeight(r), 18) << r;
    EXPECT_TRUE(settings->l_wait->isHidden());
    EXPECT_EQ(settings->sg->horizontalHeaderItem(0)->text(), QStringLiteral("Тип этикетки"));
}

// An empty listing is a normal end of the search, so the wait label is hidden although no row
// came. The grid does not shrink to zero rows.
TEST_F(PrinterSettingsWindow, WithoutTemplatesTheGridKeepsItsEmptyRowAndTheWaitLabelGoes)
{
    db->execute(QStringLiteral("delete from PRINT_FORMS"));
    const auto settings = openAndSearch();
    EXPECT_EQ(rows(*settings), QStringList({QStringLiteral("||")}));
    EXPECT_TRUE(settings->l_wait->isHidden());
}

// The two failures end differently. When the database cannot be opened, the wait label stays
// visible; when one template fails after the listing succeeded, the rows found so far stay and the
// label goes.
TEST_F(PrinterSettingsWindow, AFailedListingLeavesTheWaitLabelAndAFailedTemplateEndsTheSearch)
{
    TFormPrinterSettings unreachable;
    unreachable.database.database = dir + QStringLiteral("/no-such.fdb");
    unreachable.database.user = QStringLiteral("SYSDBA");
    unreachable.show();
    ASSERT_TRUE(TThread_search_labels::WaitForSearches(20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(unreachable), QStringList({QStringLiteral("||")}));
    // isHidden tells whether the label itself was hidden, whatever the state of its parent.
    EXPECT_FALSE(unreachable.l_wait->isHidden());

    // Templates are read in the order of the list, so throwing at the name that starts with D
    // leaves A and C in the grid, and E is never reached.
    TThread_search_labels::before_template = [](const QString& name) {
        if (name.startsWith(QLatin1Char('D')))
            throw std::runtime_error("template unreadable");
    };
    const auto settings = openAndSearch();
    EXPECT_EQ(rows(*settings), QStringList({QStringLiteral("A 58x40|250|16"), QStringLiteral("C O'Neil 30x20|80|24")}));
    EXPECT_TRUE(settings->l_wait->isHidden());
}

// The search is held at its second listed template while the window goes away, once by closing and
// once by destruction. A closed window must keep the single row it had; for a destroyed one the
// test is that the late events do no harm.
TEST_F(PrinterSettingsWindow, ClosingDuringASlowSearchTakesNoLateRow)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "window destroyed" : "window closed");
        // Two semaphores make the order certain: reached tells the test that the thread stands at
        // template C, and release lets the thread go on once the window is gone.
        QSemaphore reached, release;
        TThread_search_labels::before_template = [&](const QString& name) {
            if (name.startsWith(QLatin1Char('C'))) {
                reached.release();
                release.acquire();
            }
        };
        // openAndSearch() cannot be used here, because it waits for the end of a search that the
        // hook is holding up.
        auto settings = std::make_unique<TFormPrinterSettings>();
        settings->database = params();
        settings->show();
        // This blocks the GUI thread, yet the search still gets to C: posting row A does not wait
        // for the window to take it. The row is delivered by the qWaitFor that follows.
        ASSERT_TRUE(reached.tryAcquire(1, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !settings->sgCell(0, 1).isEmpty(); }, 5000));
        // reject() leaves the object alive, so its grid can be examined afterwards; reset() leaves
        // only the thread and its posted events.
        if (destroy)
            settings.reset();
        else
            settings->reject();
        release.release();
        ASSERT_TRUE(TThread_search_labels::WaitForSearches(20000));
        // The search has ended: whatever it sent the window is queued ahead of the marker.
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
        if (settings) {
            EXPECT_EQ(rows(*settings), QStringList({QStringLiteral("A 58x40|250|16")}));
            // The label would be hidden by the search's closing event, so its still being visible
            // shows that the window took nothing after it was closed.
            EXPECT_FALSE(settings->l_wait->isHidden());
        }
        // The hook holds references to this pass's semaphores, so it must be gone before they are.
        // The search has already ended and cannot be inside it.
        TThread_search_labels::before_template = nullptr;
    }
}

// The window is never shown, so no search runs and the grid has its initial content.
TEST_F(PrinterSettingsWindow, TheWindowAsItOpens)
{
    TFormPrinterSettings settings;
    struct Text {
        const char* name;
        QString shown;
        QString expected;
    };
    const Text texts[] = {
        {"caption", settings.windowTitle(), QStringLiteral("Настройка смещения для термопринтеров с разрешением 203 dpi")},
        {"Label1", settings.Label1->text(), QStringLiteral("Смещение по горизонтали")},
        {"Label2", settings.Label2->text(), QStringLiteral("Смещение по вертикали")},
        {"Label3", settings.Label3->text(), QStringLiteral("Смещение указывается в единицах из секции [Init] (параметр R )")},
        {"Label4", settings.Label4->text(), QStringLiteral("Найденные этикетки:")},
        {"l_wait", settings.l_wait->text(), QStringLiteral("Идет сканирование...")},
        {"e_offset_x", settings.e_offset_x->text(), QStringLiteral("110")},
        {"e_offset_y", settings.e_offset_y->text(), QStringLiteral("0")},
        {"column 0", settings.sg->horizontalHeaderItem(0)->text(), QStringLiteral("Тип этикетки")},
        {"column 1", settings.sg->horizontalHeaderItem(1)->text(), QStringLiteral("Rx")},
        {"column 2", settings.sg->horizontalHeaderItem(2)->text(), QStringLiteral("Ry")},
        {"b_cancel", settings.b_cancel->text(), QStringLiteral("Отмена")},
        {"b_ok", settings.b_ok->text(), QStringLiteral("OK")},
    };
    for (const Text& t : texts)
        EXPECT_EQ(t.shown, t.expected) << t.name;
    EXPECT_FALSE(settings.Label3->isEnabled());
    EXPECT_TRUE(settings.b_ok->isEnabled());
    // Two rows in this count are the header and the one blank data row.
    EXPECT_EQ(settings.sgRowCount(), 2);
    EXPECT_EQ(rows(settings), QStringList({QStringLiteral("||")}));
    EXPECT_EQ(settings.sg->columnCount(), 3);
    EXPECT_EQ(settings.sg->columnWidth(0), 362);
    EXPECT_EQ(settings.sg->columnWidth(1), 50);
    EXPECT_EQ(settings.sg->columnWidth(2), 50);
    EXPECT_EQ(settings.sg->verticalHeader()->defaultSectionSize(), 18);
    EXPECT_EQ(settings.sg->rowHeight(0), 18);
    EXPECT_EQ(settings.sg->height(), 175);
    EXPECT_EQ(settings.Panel1->height(), 89);
    EXPECT_EQ(settings.Panel2->height(), 41);
    EXPECT_EQ(settings.minimumSize(), QSize(334, 390));
    EXPECT_EQ(settings.size(), QSize(688, 712));
    EXPECT_EQ(settings.font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(FormPrinterSettings, nullptr);   // only the program's start makes that one
}

// The numbers come from the grid's cells and not from the template's text, so the double click
// still fills both fields when reading that text fails.
TEST_F(PrinterSettingsWindow, AMouseDoubleClickOnARowTakesItsNumbersAndAFailedReadIsShown)
{
    // No main connection: the template text cannot be read when a row is selected.
    const auto settings = openAndSearch();
    ASSERT_EQ(settings->sgRowCount(), 5);
    // The model counts data rows from 0 without the header, so index 1 is the second template
    // found, the one with 80 and 24.
    const QRect cell = settings->sg->visualRect(settings->sg->model()->index(1, 0));
    QTest::mouseClick(settings->sg->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(settings->sg->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(settings->e_offset_x->text(), QStringLiteral("80"));
    EXPECT_EQ(settings->e_offset_y->text(), QStringLiteral("24"));
    // At least one message is required and the number is left open, since the click and the double
    // click both act on the row.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(messages[0].text.isEmpty());
    EXPECT_EQ(settings->MemoFile->toPlainText(), QString());
}

// Both limits belong to the range, so 0 and 10000 pass while -1 and 10001 do not. Blanks around a
// number and leading zeros are accepted; an empty field is no number and switches OK off.
TEST_F(PrinterSettingsWindow, OkNeedsTwoOffsetsFrom0To10000)
{
    TFormPrinterSettings settings;
    struct Case {
        const char* x;
        const char* y;
        bool ok;
    };
    const Case cases[] = {{"110", "0", true},    {"0", "10000", true}, {" 0110 ", "24", true}, {"-1", "0", false},
                          {"10001", "0", false}, {"abc", "0", false},  {"110", "", false}};
    for (const Case& c : cases) {
        settings.e_offset_x->setText(QString::fromUtf8(c.x));
        settings.e_offset_y->setText(QString::fromUtf8(c.y));
        EXPECT_EQ(settings.b_ok->isEnabled(), c.ok) << c.x << " " << c.y;
    }
}

TEST_F(PrinterSettingsWindow, ADoubleClickTakesTheRowsNumbersAndTheEmptyRowKeepsTheFields)
{
    // Makes the main connection through which a selected row's template text is read into
    // MemoFile.
    start();
    const auto settings = openAndSearch();
    settings->sg->setCurrentCell(1, 0);
    EXPECT_TRUE(settings->MemoFile->toPlainText().contains(QStringLiteral("R80,24")));
    settings->sgDblClick();
    EXPECT_EQ(settings->e_offset_x->text(), QStringLiteral("80"));
    EXPECT_EQ(settings->e_offset_y->text(), QStringLiteral("24"));

    db->execute(QStringLiteral("delete from PRINT_FORMS"));
    const auto empty = openAndSearch();
    // With blank cells there is nothing to take, and the fields are rewritten as the numbers they
    // hold: "0120" becomes 120, and "abc", which is no number, becomes -1.
    empty->e_offset_x->setText(QStringLiteral("0120"));
    empty->e_offset_y->setText(QStringLiteral("abc"));
    empty->sg->setCurrentCell(0, 0);
    EXPECT_EQ(empty->MemoFile->toPlainText(), QString());
    empty->sgDblClick();
    EXPECT_EQ(empty->e_offset_x->text(), QStringLiteral("120"));
    EXPECT_EQ(empty->e_offset_y->text(), QStringLiteral("-1"));
}

// ---- The main window's menu item ---------------------------------------------------------------

class PrinterSettingsMenu : public PrinterSettingsWindow {
protected:
    // Opens the window from the menu; answer does what the user does in it.
    QStringList open(const std::function<void(TFormPrinterSettings*)>& answer)
    {
        // Returns the names of the dialogs met, so a caller can check that exactly this window
        // came up. Every answer passed in this file closes the window itself.
        return answerModals({[answer](QWidget* dialog) {
                                auto* settings = qobject_cast<TFormPrinterSettings*>(dialog);
                                ASSERT_TRUE(settings);
                                answer(settings);
                            }},
                            [&] { w->pu_print_settings->trigger(); });
    }
    // Copies both strings into the lambda, because it runs after this function has returned. They
    // must be numbers from 0 to 10000; otherwise OK is disabled and the click does nothing.
    static std::function<void(TFormPrinterSettings*)> type(const QString& x, const QString& y)
    {
        return [x, y](TFormPrinterSettings* settings) {
            settings->e_offset_x->setText(x);
            settings->e_offset_y->setText(y);
            QTest::mouseClick(settings->b_ok, Qt::LeftButton);
        };
    }
    QString ini() const { return dir + QStringLiteral("/keldb.ini"); }
};

// Three visits to the window are checked against the same file: OK with the same numbers, Esc
// after an edit, and OK with one number changed.
TEST_F(PrinterSettingsMenu, OkWritesChangedOffsetsInPlaceAndUnchangedOnesNot)
{
    start();
    const QByteArray path = db->path().toUtf8();
    // The text is awkward on purpose: a Windows-1251 comment, indentation, blanks around one
    // equals sign and none around the other, a comment between the keys and no line end at the
    // close. A rewrite that tidied or re-encoded anything would show in the byte comparison.
    const QByteArray before = "; \xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8\r\n[Db]\r\nPath=" + path
                              + "\r\n\r\n[KelShowDataMatrix]\r\n  zebra_offset_x = 80\r\n; other\r\nzebra_offset_y=24\r\n"
                                "[Update]\r\nUrl=x";
    writeFile(ini(), before);
    // The file was replaced after start(), so the globals and the caption are brought into line
    // with it by hand.
    zebra_offset_x = 80;
    zebra_offset_y = 24;
    w->pu_print_settings->setText(PrintSettingsCaption());

    // The fields start from the offsets in force; OK with them unchanged writes nothing.
    QString shown_x, shown_y;
    EXPECT_EQ(open([&](TFormPrinterSettings* s) {
                  shown_x = s->e_offset_x->text();
                  shown_y = s->e_offset_y->text();
                  QTest::mouseClick(s->b_ok, Qt::LeftButton);
              }),
              QStringList({QStringLiteral("FormPrinterSettings")}));
    EXPECT_EQ(shown_x, QStringLiteral("80"));
    EXPECT_EQ(shown_y, QStringLiteral("24"));
    EXPECT_EQ(readFile(ini()), before);

    // Esc changes nothing either.
    open([](TFormPrinterSettings* s) {
        s->e_offset_x->setText(QStringLiteral("5"));
        QTest::keyClick(s, Qt::Key_Escape);
    });
    EXPECT_EQ(zebra_offset_x, 80);
    EXPECT_EQ(readFile(ini()), before);

    // Offsets are compared and stored as numbers: "0110" is written as 110, and 24 equals the
    // value in force, so its line stays as it was.
    open(type(QStringLiteral("0110"), QStringLiteral("24")));
    EXPECT_EQ(zebra_offset_x, 110);
    EXPECT_EQ(zebra_offset_y, 24);
    EXPECT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R110,24)"));
    QByteArray after = before;
    // Only the digits may differ; the indentation and the blanks around the equals sign remain.
    after.replace("  zebra_offset_x = 80", "  zebra_offset_x = 110");
    EXPECT_EQ(readFile(ini()), after);
    EXPECT_TRUE(messages.empty());
}

// Both typed numbers would be accepted by OK, so it is the way of leaving that keeps the old ones.
// Esc is also sent to MemoFile, since a text box that has the focus must not swallow the key.
TEST_F(PrinterSettingsMenu, CancelEscAndClosingChangeNothing)
{
    start();
    const QByteArray before = readFile(ini());
    struct Case {
        const char* name;
        std::function<void(TFormPrinterSettings*)> leave;
    };
    const Case cases[] = {
        {"Отмена", [](TFormPrinterSettings* s) { QTest::mouseClick(s->b_cancel, Qt::LeftButton); }},
        {"Esc", [](TFormPrinterSettings* s) { QTest::keyClick(s, Qt::Key_Escape); }},
        {"Esc in the text", [](TFormPrinterSettings* s) { QTest::keyClick(s->MemoFile, Qt::Key_Escape); }},
        {"the window closed", [](TFormPrinterSettings* s) { s->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seen = open([&c](TFormPrinterSettings* s) {
            s->e_offset_x->setText(QStringLiteral("5"));
            s->e_offset_y->setText(QStringLiteral("6"));
            c.leave(s);
        });
        EXPECT_EQ(seen, QStringList({QStringLiteral("FormPrinterSettings")}));
        EXPECT_EQ(zebra_offset_x, 110);
        EXPECT_EQ(zebra_offset_y, 0);
        EXPECT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R110,0)"));
        EXPECT_EQ(readFile(ini()), before);
    }
    EXPECT_TRUE(messages.empty());
}

// The new offsets take effect and show in the caption, but a file that is not there is neither
// created nor reported as an error.
TEST_F(PrinterSettingsMenu, WithoutKeldbIniTheOffsetsLastForTheRunOnly)
{
    start();
    ASSERT_TRUE(QFile::remove(ini()));
    open(type(QStringLiteral("96"), QStringLiteral("16")));
    EXPECT_EQ(zebra_offset_x, 96);
    EXPECT_EQ(zebra_offset_y, 16);
    EXPECT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R96,16)"));
    EXPECT_FALSE(QFileInfo::exists(ini()));
    EXPECT_TRUE(messages.empty());
}

TEST_F(PrinterSettingsMenu, TheWindowFindsTheTemplatesOfTheOpenDatabase)
{
    start();
    QStringList found;
    open([&](TFormPrinterSettings* s) {
        // The answer runs on the GUI thread, so it polls with qWaitFor, which keeps delivering the
        // rows that the search posts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s->l_wait->isHidden(); }, 20000));
        for (int r = 1; r < s->sgRowCount(); ++r)
            found << s->sgCell(0, r);
        // Table row 3 is the fourth template, whose first two numbers are 10 and 20; the double
        // click puts them in the fields and OK stores them.
        s->sg->setCurrentCell(3, 0);
        s->sgDblClick();
        QTest::mouseClick(s->b_ok, Qt::LeftButton);
    });
    EXPECT_EQ(found.size(), 4);
    EXPECT_EQ(zebra_offset_x, 10);
    EXPECT_EQ(zebra_offset_y, 20);
    QByteArray ini_text = readFile(ini());
    EXPECT_TRUE(ini_text.contains("[KelShowDataMatrix]\r\nzebra_offset_x=10\r\nzebra_offset_y=20")) << ini_text.constData();
}

// The globals and the caption change before the file is written and are not rolled back when the
// writing fails, so the run goes on with 96 and 16 after a single error message.
TEST_F(PrinterSettingsMenu, AFileThatCannotBeWrittenIsReportedAfterTheOffsetsChanged)
{
    start();
    // A file on a read-only file system: there, readable, and never writable, even for root.
    const QString read_only = QStringLiteral("/proc/version");
    ASSERT_TRUE(QFileInfo(read_only).isFile());
    const QByteArray before = readFile(read_only);
    // Redirected only after start(), so the start itself still uses the ordinary file.
    w->ini_file_name = read_only;
    open(type(QStringLiteral("96"), QStringLiteral("16")));
    EXPECT_EQ(zebra_offset_x, 96);
    EXPECT_EQ(zebra_offset_y, 16);
    EXPECT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R96,16)"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(messages[0].text.isEmpty());
    EXPECT_EQ(readFile(read_only), before);
}
