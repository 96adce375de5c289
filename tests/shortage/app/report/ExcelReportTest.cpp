// The spreadsheet texts, the converter wrapper and the two sheet writers, byte for byte
// against golden files written under a fixed clock.
#include "FakeConverter.h"
#include "TestEnv.h"

#include "clock/Clock.h"
#include "shortage/app/report/ExcelApplication.h"
#include "shortage/app/report/ExcelReportRuzirizir.h"
#include "shortage/app/report/ExcelReportStock.h"
#include "shortage/app/report/MoveFile.h"
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/SpreadsheetText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kel;
using namespace kel::shortage;
using namespace kel::shortage::test;

namespace {

// The creation time in the golden files comes from this moment. It is given in UTC so that the
// files come out the same in any time zone.
const QDateTime kCreated(QDate(2024, 3, 31), QTime(14, 5, 9), Qt::UTC);

QByteArray read_all(const QString& path)
{
    // A file that cannot be opened reads as empty, the same as one without content. Callers that
    // must tell the two apart have to check for existence themselves.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's lines without the byte-order mark; every line must end in CR LF.
QStringList crlf_lines(const QByteArray& bytes)
{
    // These checks use EXPECT because the ASSERT macros return without a value and so do not
    // compile in a function that returns one. A failure is recorded and the splitting goes on.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QString text = QString::fromUtf8(bytes.mid(3));
    // Each CR LF contains one LF, so the two counts differ as soon as a bare LF stands anywhere in
    // the file.
    EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(QStringLiteral("\r\n")));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // The text ends in CR LF, so the split leaves an empty piece after the last line. Without this
    // removal the line counts in the tests would be one too high.
    lines.removeLast();
    return lines;
}

// Gives each test a folder of its own and the comparison with golden files. Tests build their
// paths by appending a file name straight to the folder, which ends in a slash.
class ExcelReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest makes a new fixture object for each test, so the counter has to be static to
        // go on from one test to the next: excel-1, excel-2 and so on.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/excel-%1/").arg(++n);
        ASSERT_TRUE(QDir().mkpath(dir));
    }
    // Compares with the golden file; KEL_UPDATE_GOLDEN=1 writes it instead.
    void expect_golden(const QString& path, const char* golden)
    {
        const QString golden_path = QStringLiteral(GOLDEN_DIR "/") + QLatin1String(golden);
        const QByteArray actual = read_all(path);
        // In this mode nothing is compared and the test passes with whatever was written, so new
        // golden files need reading before they are kept. The folder is fixed when the test is
        // compiled.
        if (qEnvironmentVariableIsSet("KEL_UPDATE_GOLDEN")) {
            QFile g(golden_path);
            ASSERT_TRUE(g.open(QIODevice::WriteOnly));
            g.write(actual);
            return;
        }
        const QByteArray expected = read_all(golden_path);
        // A missing golden file reads as empty and would otherwise show up as a puzzling
        // difference. The ASSERT macros leave this method only; the calling test goes on after a
        // mismatch.
        ASSERT_FALSE(expected.isEmpty()) << golden_path.toStdString();
        // The bytes decide. The lines are split only after a difference, to name the first line
        // that differs instead of printing two whole files.
        if (actual != expected) {
            const QStringList a = crlf_lines(actual), e = crlf_lines(expected);
            for (qsizetype i = 0; i < std::min(a.size(), e.size()); ++i)
                ASSERT_EQ(a[i].toStdString(), e[i].toStdString()) << "line " << i + 1 << " of " << golden;
            // Reached when the common lines are all equal, so one file has more lines than the
            // other or the difference lies outside the line texts, for instance in the line ends.
            FAIL() << golden << ": " << a.size() << " lines instead of " << e.size();
        }
    }
    QString dir;
};

// ---- Texts

TEST(SpreadsheetText, EscapeXmlReplacesMarkupOnceAndDropsWhatXmlForbids)
{
    struct Case {
        QString in;
        QString out;
    };
    // Each input character is replaced once: "&amp;" becomes "&amp;amp;", and the ampersands that
    // the escaping itself adds are left alone. Surrogates without their partner are dropped like
    // the forbidden controls, while the pair that makes up the emoji is kept. The literals with \x
    // are split because a hex escape takes in all hex digits that follow, so "\x01b" would be one
    // character.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("Склад №1"), QStringLiteral("Склад №1")},
        {QStringLiteral("<a href=\"x\">Tom's & Jerry</a>"),
         QStringLiteral("&lt;a href=&quot;x&quot;&gt;Tom&apos;s &amp; Jerry&lt;/a&gt;")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {QString(2000, QLatin1Char('"')), QStringLiteral("&quot;").repeated(2000)},
        // Controls other than tab, LF and CR make a file no reader opens: dropped.
        {QStringLiteral("a\x01" "b\x08" "c\x1F" "d") + QChar(0) + QStringLiteral("e"), QStringLiteral("abcde")},
        {QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\tb\nc\rd")},
        {QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("y"), QStringLiteral("xy")},
        {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00), QStringLiteral("xy")},
        // Nothing becomes a replacement character: no code page in between.
        {QStringLiteral("Ёжик ĀŁ 漢字 😀 €"), QStringLiteral("Ёжик ĀŁ 漢字 😀 €")},
    };
    // The message is cut to 40 characters so that a failure of the case with 2000 quotes stays
    // readable.
    for (const Case& c : cases)
        EXPECT_EQ(EscapeXml(c.in), c.out) << c.in.left(40).toStdString();
}

TEST(SpreadsheetText, MakeSheetNameTrimsCutsReplacesAndNumbers)
{
    // The test counts with its own counters, so the expected numbers do not depend on which sheets
    // were named earlier in the process.
    SheetNameCounters counters;
    const QString forty = QStringLiteral("Аптека центральная на Садовой улице д.12");
    // Checks the sample itself: it must be longer than the 31 characters a sheet name may have, or
    // the cutting would go untested.
    ASSERT_EQ(forty.size(), 40);
    const QString thirty_one = QString(31, QLatin1Char('x'));
    struct Case {
        QString in;
        QString out;
    };
    // The order of the cases matters, since they share the counters. Names left empty after
    // trimming take 1, 2 and 3 in turn, and "History" in any case has a count of its own, giving
    // HISTORY1 and then History2. Only the outer apostrophes go, so "'a'b'" keeps its middle one.
    // Each forbidden character becomes one underscore: in "[x]*?\y" the four after the x give
    // four.
    const Case cases[] = {
        {QStringLiteral("'Склад'"), QStringLiteral("Склад")},
        {QStringLiteral("''"), QStringLiteral("Лист1")},
        {QString(), QStringLiteral("Лист2")},
        {QStringLiteral("'''"), QStringLiteral("Лист3")},
        {QStringLiteral("HISTORY"), QStringLiteral("HISTORY1")},
        {QStringLiteral("'History'"), QStringLiteral("History2")},
        {QStringLiteral("histories"), QStringLiteral("histories")},
        {forty, forty.left(31)},
        {thirty_one, thirty_one},
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c")},
        {QStringLiteral("[x]*?\\y"), QStringLiteral("_x____y")},
        {QStringLiteral("Все АП"), QStringLiteral("Все АП")},
        {QStringLiteral("A & B"), QStringLiteral("A & B")},   // escaped where it is written
        {QStringLiteral("'a'b'"), QStringLiteral("a'b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSheetName(c.in, counters), c.out) << c.in.toStdString();

    // The process-wide counters run on from wherever they are.
    const int before = ProcessSheetNameCounters().default_names;
    EXPECT_EQ(MakeSheetName(QStringLiteral("''")), QStringLiteral("Лист%1").arg(before + 1));
    EXPECT_EQ(MakeSheetName(QString()), QStringLiteral("Лист%1").arg(before + 2));
}

TEST(SpreadsheetText, ConvertersTurnGridTextsIntoSheetNumbers)
{
    // The converter is named by a word so that one table can serve three functions. The mark is
    // used by the percent and number cases and ignored for a status.
    struct Case {
        const char* converter;
        QString in;
        QChar mark;
        QString out;
    };
    const QChar comma(QLatin1Char(',')), point(QLatin1Char('.'));
    // A percentage loses its sign and is divided by 100, so "12,50%" gives 0.125 and "100,00%"
    // gives 1 without trailing zeros. Numbers lose their blanks, the no-break space included, and
    // take a point for the mark. Texts a converter does not recognise come back unchanged, and
    // empty stays empty.
    const Case cases[] = {
        {"percent", QStringLiteral("12,50%"), comma, QStringLiteral("0.125")},
        {"percent", QStringLiteral("100,00%"), comma, QStringLiteral("1")},
        {"percent", QStringLiteral("0,00%"), comma, QStringLiteral("0")},
        {"percent", QStringLiteral("33,33%"), comma, QStringLiteral("0.3333")},
        {"percent", QString(), comma, QString()},
        {"percent", QStringLiteral("12,5"), comma, QStringLiteral("12,5")},      // no "%": unchanged
        {"percent", QStringLiteral("-7,5%"), comma, QStringLiteral("-0.075")},
        {"percent", QStringLiteral("12.50%"), point, QStringLiteral("0.125")},   // the mark is the caller's
        {"number", QStringLiteral("1 234 567"), comma, QStringLiteral("1234567")},
        {"number", QStringLiteral("-12,5"), comma, QStringLiteral("-12.5")},
        {"number", QStringLiteral("1 234,5,6"), comma, QStringLiteral("1234.5,6")},   // the first mark only
        {"number", QStringLiteral("1") + QChar(0x00A0) + QStringLiteral("234"), comma, QStringLiteral("1234")},
        {"number", QStringLiteral("1 234.5"), point, QStringLiteral("1234.5")},
        {"number", QString(), comma, QString()},
        {"status", QStringLiteral("A"), comma, QStringLiteral("Ассортимент")},
        {"status", QStringLiteral("N"), comma, QStringLiteral("Новый")},
        {"status", QStringLiteral("X"), comma, QStringLiteral("Стоп")},
        {"status", QStringLiteral("C"), comma, QStringLiteral("Контракт")},
        {"status", QStringLiteral("С"), comma, QStringLiteral("С")},   // Cyrillic: not a status letter
        {"status", QStringLiteral("a"), comma, QStringLiteral("a")},
        {"status", QString(), comma, QString()},
    };
    for (const Case& c : cases) {
        const std::string converter = c.converter;
        // Any converter name other than the first two ends in the status function, so a misspelt
        // name in the table would test the wrong one.
        const QString out = converter == "percent"  ? PercentToFractionText(c.in, c.mark)
                            : converter == "number" ? NumberToSheetText(c.in, c.mark)
                                                    : StatusLetterToWord(c.in);
        EXPECT_EQ(out, c.out) << converter << " " << c.in.toStdString();
    }
}

TEST(SpreadsheetText, MalformedPercentageRaisesWithItsText)
{
    // All three end in a percent sign, which is what makes them count as percentages; the text
    // before it is nothing, letters, or a number with two marks. Without the sign they would pass
    // through unchanged.
    for (const QString& bad : {QStringLiteral("%"), QStringLiteral("abc%"), QStringLiteral("1,2,3%")}) {
        try {
            PercentToFractionText(bad, QLatin1Char(','));
            // Reached only when no error was raised. It records the failure without leaving the
            // test, so the remaining texts are tried too.
            ADD_FAILURE() << bad.toStdString() << " was read";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(bad)) << e.message().toStdString();
        }
    }
}

TEST(SpreadsheetText, CreatedTimeIsTheInjectedClockInUtc)
{
    // The clock stands at 17:05:09 in a zone three hours ahead of UTC, so the text must read
    // 14:05:09 and end in Z. A local time written without conversion would fail here.
    ScopedManualClock clock(QDateTime(QDate(2024, 3, 31), QTime(17, 5, 9), QTimeZone(3 * 3600)));
    EXPECT_EQ(SpreadsheetCreatedTime(), QStringLiteral("2024-03-31T14:05:09Z"));
}

// ---- ExcelApplication

TEST_F(ExcelReportTest, WithoutConverterNothingChanges)
{
    const QString path = dir + QStringLiteral("r.xls");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("xml");
    f.close();
    // A case owns its converter and can therefore be moved but not copied. That is why the cases
    // are added one by one: a braced list would have to copy them.
    struct Case {
        const char* name;
        std::unique_ptr<SpreadsheetConverter> converter;
        QString start_error;
    };
    // One log serves all the cases, so the check after the loop covers every fake that failed to
    // start.
    FakeConverterLog log;
    std::vector<Case> cases;
    cases.push_back({"no soffice", std::make_unique<SofficeConverter>(dir + QStringLiteral("missing/soffice")),
                     QStringLiteral("Программа LibreOffice (soffice) не найдена.")});
    cases.push_back({"start fails with a text", std::make_unique<FakeConverter>(log, QStringLiteral("16.0"), FakeConverter::Fail::StartWithText),
                     QStringLiteral("Программа не запускается.")});
    cases.push_back({"start fails without one", std::make_unique<FakeConverter>(log, QStringLiteral("16.0"), FakeConverter::Fail::StartWithoutText),
                     QStringLiteral("Ошибка, не удалось запустить Excel.")});
    // The case is taken by a plain reference because its converter is moved into the application,
    // which leaves the case without one.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExcelApplication excel(std::move(c.converter));
        EXPECT_FALSE(excel.running);
        EXPECT_EQ(excel.last_error, c.start_error);
        EXPECT_EQ(excel.version(), 0.0);
        // Saving may change the path it is given, so each case works on a copy and compares it
        // with the original afterwards.
        QString p = path;
        EXPECT_FALSE(excel.save_as_workbook(p));
        // The attempt to save replaces the reason for the failed start, so a caller who wants to
        // show that reason has to read it before saving.
        EXPECT_EQ(excel.last_error, QStringLiteral("Excel не запущен."));
        EXPECT_EQ(p, path);
        EXPECT_EQ(read_all(path), QByteArray("xml"));
    }
    EXPECT_FALSE(log.calls.contains(QStringLiteral("quit")));   // nothing ran, nothing to end
}

TEST_F(ExcelReportTest, ConverterThatCannotBeMadeIsNotRunning)
{
    struct Case {
        const char* name;
        SpreadsheetConverterFactory factory;
        QString error;
    };
    // Three ways for a factory to fail: an error with a text, a thrown value that is no error
    // object at all, and an empty pointer. The first passes its own text on; the other two end in
    // the general message.
    const Case cases[] = {
        {"fails with a text", []() -> std::unique_ptr<SpreadsheetConverter> { throw ReportError(QStringLiteral("Нет программы.")); },
         QStringLiteral("Нет программы.")},
        {"fails without one", []() -> std::unique_ptr<SpreadsheetConverter> { throw 42; },
         QStringLiteral("Ошибка, не удалось запустить Excel.")},
        {"gives nothing", [] { return std::unique_ptr<SpreadsheetConverter>(); }, QStringLiteral("Ошибка, не удалось запустить Excel.")},
    };
    const QString input = dir + QStringLiteral("r.xls");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Installs the factory for as long as this object lives. The application below is made
        // without arguments and gets its converter from it.
        ScopedConverter converter(c.factory);
        std::unique_ptr<ExcelApplication> excel;
        // The pointer is declared outside so that construction can be checked for exceptions and
        // the object still used afterwards. A failing factory must show in the state of the
        // application, not as an exception.
        ASSERT_NO_THROW(excel = std::make_unique<ExcelApplication>());
        EXPECT_FALSE(excel->running);
        EXPECT_EQ(excel->last_error, c.error);
        QString path = input;
        EXPECT_FALSE(excel->save_as_workbook(path));
        EXPECT_EQ(excel->last_error, QStringLiteral("Excel не запущен."));
        EXPECT_EQ(path, input);
    }
}

TEST_F(ExcelReportTest, VersionChoosesTheExtensionAndTheOldFileGoesOnlyWhenRenamed)
{
    struct Case {
        const char* version;
        const char* input;
        const char* output;
        bool ok;
        QString error;
    };
    // Versions 12.0 and 16.0 save as xlsx, 11.0 keeps xls. In "a.b/r" the last dot belongs to the
    // folder, so the extension is appended and not exchanged. A version with a comma is not a
    // number, and the save then fails before anything is converted.
    const Case cases[] = {
        {"16.0", "r.xls", "r.xlsx", true, QString()},
        {"12.0", "a.b/r", "a.b/r.xlsx", true, QString()},   // the dot of a folder is no extension
        {"11.0", "r.xls", "r.xls", true, QString()},        // saved over the input
        {"16,0", "r.xls", "r.xls", false, QStringLiteral("\"16,0\" не является правильным числом.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The cases share file names, so the folder is emptied each time; a workbook left by one
        // case could otherwise satisfy the next.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("a.b"));
        const QString input = dir + QLatin1String(c.input);
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("xml");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner);   // made writable before it is opened
        const QString output = dir + QLatin1String(c.output);
        // Only where the names differ is there an old workbook to replace. Writing it when they
        // are equal would overwrite the input itself.
        if (output != input) {
            QFile old(output);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an old workbook");
        }
        FakeConverterLog log;
        QString path = input;
        {
            // The inner block ends the application before the log is read, since the program is
            // told to quit when the application is destroyed.
            ExcelApplication excel(std::make_unique<FakeConverter>(log, QString::fromLatin1(c.version)));
            ASSERT_TRUE(excel.running);
            EXPECT_EQ(excel.save_as_workbook(path), c.ok);
            EXPECT_EQ(excel.last_error, c.error);
        }
        // The input is still there when it was saved over or when saving failed. In both cases it
        // must have become writable, even though the test took that right away.
        if (QFileInfo::exists(input)) {
            EXPECT_TRUE(QFileInfo(input).permissions() & QFileDevice::WriteOwner);
        }
        EXPECT_EQ(log.calls.last(), QStringLiteral("quit"));
        // After a failure neither the path nor the file may have changed, and the checks for a
        // successful save below do not apply.
        if (!c.ok) {
            EXPECT_EQ(path, input);
            EXPECT_EQ(read_all(input), QByteArray("xml"));
            continue;
        }
        EXPECT_EQ(path, output);
        // The fake writes a marker followed by the content of its input, so this proves both that
        // the workbook came from this sheet and that the old one is gone.
        EXPECT_EQ(read_all(output), QByteArray("WORKBOOK:xml"));   // an old one replaced silently
        EXPECT_EQ(QFileInfo::exists(input), input == output);
    }
}

TEST_F(ExcelReportTest, FailedConversionKeepsFileAndPath)
{
    const QString input = dir + QStringLiteral("r.xls");
    // A converter's own text is passed on as the error; without one the general message for saving
    // is used. The input is written again for each round so that both start alike.
    for (auto fail : {FakeConverter::Fail::SaveWithText, FakeConverter::Fail::SaveWithoutText}) {
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("xml");
        f.close();
        FakeConverterLog log;
        ExcelApplication excel(std::make_unique<FakeConverter>(log, QStringLiteral("16.0"), fail));
        QString path = input;
        EXPECT_FALSE(excel.save_as_workbook(path));
        EXPECT_EQ(excel.last_error, fail == FakeConverter::Fail::SaveWithText ? QStringLiteral("Файл занят другой программой.")
                                                                             : QStringLiteral("Ошибка сохранения файла."));
        EXPECT_EQ(path, input);
        EXPECT_EQ(read_all(input), QByteArray("xml"));
        // The application still names the sheet as its open workbook after the failed save, so the
        // state can be told apart from one in which nothing was opened.
        EXPECT_EQ(excel.workbook, input);   // stays open until the program ends
    }
}

// ---- The shortage-percent sheet

TEST_F(ExcelReportTest, ShortageSheetMatchesGoldenWithNoAndThreeRows)
{
    ScopedManualClock clock(kCreated);
    // Without a converter the report stays the XML sheet it was written as. The path keeps its
    // name and the bytes can be compared with the golden file.
    ScopedConverter converter(ScopedConverter::none());
    {
        ExcelReportRuzirizir report;
        // The index counts from 0 and points at the line that states the number of rows. That
        // number is known only at the end, and the same index is used on the saved lines below.
        EXPECT_EQ(report.table_line, 94);
        EXPECT_EQ(report.lines.size(), 109);
        QString path = dir + QStringLiteral("Процент дефектуры РН 01.03.2024-31.03.2024.xls");
        const QString asked = path;
        report.save(path);
        EXPECT_EQ(path, asked);
        const QStringList lines = crlf_lines(read_all(path));
        // 109 lines come before the data and 20 close the file. With no data the row count is 1,
        // for the heading alone.
        ASSERT_EQ(lines.size(), 109 + 20);
        EXPECT_EQ(lines[94], QStringLiteral("  <Table ss:ExpandedColumnCount=\"8\" ss:ExpandedRowCount=\"1\" x:FullColumns=\"1\""));
        expect_golden(path, "shortage_0_rows.xls");
    }
    {
        ExcelReportRuzirizir report;
        // The second row mixes filled and empty shares with markup characters, and the third has
        // nothing but a name, so the golden file covers empty cells in every column after the
        // first.
        const struct {
            const char* plan;
            const char* shares[5];
            const char* losses;
            const char* potential;
        } rows[] = {
            {"Все АП", {"0.125", "1", "0", "0.3333", "0.0712"}, "1234567", "98765.5"},
            {"<Аптека> & \"Ко\" 'Юг'", {"0.5", "", "0.25", "", "0.1"}, "-12.5", "0"},
            {"Лекарства/БАД", {"", "", "", "", ""}, "", ""},
        };
        for (const auto& r : rows) {
            report.plan_name = QString::fromUtf8(r.plan);
            // The order of these pointers must match the order of the shares in the table above:
            // assortment, stop, new, contract, total.
            QString* shares[] = {&report.percent_assortment, &report.percent_stop, &report.percent_new, &report.percent_contract,
                                 &report.percent_total};
            for (int i = 0; i < 5; ++i)
                *shares[i] = QString::fromUtf8(r.shares[i]);
            report.losses = QString::fromUtf8(r.losses);
            report.potential = QString::fromUtf8(r.potential);
            // Adding a row writes the current fields and does not clear them, so each round sets
            // all of them; one left out would repeat the row before.
            report.add_row();
        }
        EXPECT_EQ(report.row_count, 3);
        EXPECT_EQ(report.potential, QString());   // the fields keep the last row's texts
        EXPECT_EQ(report.plan_name, QStringLiteral("Лекарства/БАД"));
        QString path = dir + QStringLiteral("three.xls");
        report.save(path);
        const QStringList lines = crlf_lines(read_all(path));
        // A data row takes 10 lines: its opening, eight cells and its closing. Three rows add 30
        // lines to the empty report.
        ASSERT_EQ(lines.size(), 109 + 30 + 20);
        EXPECT_EQ(lines[94], QStringLiteral("  <Table ss:ExpandedColumnCount=\"8\" ss:ExpandedRowCount=\"4\" x:FullColumns=\"1\""));
        EXPECT_EQ(lines[110], QStringLiteral("    <Cell ss:StyleID=\"s67\"><Data ss:Type=\"String\">Все АП</Data></Cell>"));
        EXPECT_EQ(lines[120], QStringLiteral("    <Cell ss:StyleID=\"s67\"><Data ss:Type=\"String\">&lt;Аптека&gt; &amp; &quot;Ко&quot; &apos;Юг&apos;</Data></Cell>"));
        EXPECT_EQ(lines[122], QStringLiteral("    <Cell ss:StyleID=\"s69\"/>"));
        expect_golden(path, "shortage_3_rows.xls");
    }
}

// No code page in between: what no Russian code page holds arrives whole, a control character
// that XML forbids does not arrive at all, in both sheets.
TEST_F(ExcelReportTest, BothSheetsKeepEveryCharacterAndDropWhatXmlForbids)
{
    ScopedConverter converter(ScopedConverter::none());
    // The name holds a control character and an ampersand next to letters from several scripts.
    // The expected bytes lack the first and have the second escaped, with the rest unchanged in
    // UTF-8.
    const QString name = QStringLiteral("Ёлка 漢字 😀 Ā\x01&");
    const QByteArray written = QStringLiteral("Ёлка 漢字 😀 Ā&amp;").toUtf8();
    QString shortage = dir + QStringLiteral("shortage.xls");
    {
        ExcelReportRuzirizir report;
        report.plan_name = name;
        report.add_row();
        report.save(shortage);
    }
    QString stock = dir + QStringLiteral("stock.xls");
    {
        // The name also serves as the title, which becomes the sheet's name. It is short and has
        // none of the characters that sheet names forbid, so the same expected bytes apply to the
        // cell and to the worksheet tag.
        ExcelReportStock report(QDate(2024, 3, 1), 0, 30, name, 2);
        report.group_name = name;
        report.add_row();
        report.save(stock);
    }
    const QByteArray a = read_all(shortage), b = read_all(stock);
    EXPECT_TRUE(a.contains("<Data ss:Type=\"String\">" + written + "</Data>"));
    EXPECT_TRUE(b.contains("<Data ss:Type=\"String\">" + written + "</Data>"));
    EXPECT_TRUE(b.contains("<Worksheet ss:Name=\"" + written + "\">"));
    for (const QByteArray& file : {a, b}) {
        EXPECT_FALSE(file.contains('\x01'));
        // A character lost in a conversion typically turns into U+FFFD, so its absence shows that
        // none was replaced on the way.
        EXPECT_FALSE(file.contains("\xEF\xBF\xBD"));   // U+FFFD, the replacement character
    }
}

TEST_F(ExcelReportTest, ShortageSheetThatCannotBeWrittenRaisesNamingTheFile)
{
    ScopedConverter converter(ScopedConverter::none());
    ExcelReportRuzirizir report;
    // The folder does not exist, so opening the file fails. The message must name the full path
    // and end with the system's reason.
    const QString asked = dir + QStringLiteral("нет такой папки/r.xls");
    QString path = asked;
    try {
        report.save(path);
        FAIL() << "saved";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(asked)) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("нет такого файла или папки"))) << e.message().toStdString();
    }
    // The caller's path is left alone when saving raises, so it can still be shown or tried again.
    EXPECT_EQ(path, asked);
}

TEST_F(ExcelReportTest, ShortageSheetBecomesWorkbookThroughConverter)
{
    FakeConverterLog log;
    ScopedConverter converter(ScopedConverter::fake(log));
    ExcelReportRuzirizir report;
    const QString xls = dir + QStringLiteral("r.xls");
    QString path = xls;
    report.save(path);
    EXPECT_EQ(path, dir + QStringLiteral("r.xlsx"));
    EXPECT_FALSE(QFileInfo::exists(xls));
    // After the fake's marker comes the sheet from its byte-order mark on, so the file was
    // complete and closed before it was converted.
    EXPECT_TRUE(read_all(path).startsWith("WORKBOOK:\xEF\xBB\xBF<?xml"));
    // The whole conversation with the converter in order. The version is asked before saving
    // because the target's extension depends on it; by now the path already holds the new name, so
    // it stands for the target here.
    EXPECT_EQ(log.calls, (QStringList{QStringLiteral("start"), QStringLiteral("version"),
                                      QStringLiteral("save_as ") + xls + QLatin1Char(' ') + path, QStringLiteral("quit")}));
}

// ---- The day-by-day stock sheet

void fill_row(ExcelReportStock& r, int n)
{
    // The number picks a variant: 0 fills every field, while 1 leaves out most of the optional
    // ones. The status word of row 0 is a known one, and "Q" stands for a letter without a word.
    // The caller still has to add the row.
    r.selected = n == 0 ? QStringLiteral("ДА") : QString();
    r.plan = n == 1 ? QString() : QStringLiteral("Все АП");
    r.status = n == 0 ? QStringLiteral("Ассортимент") : QStringLiteral("Q");
    r.markup = QStringLiteral("12.5");
    r.potential = QStringLiteral("1234567");
    r.defect_percent = n == 0 ? QStringLiteral("0.125") : QString();
    r.defect_sum = QStringLiteral("-3");
    r.defect_days = QStringLiteral("4");
    r.sales = n == 0 ? QStringLiteral("2.5") : QString();
    r.group_code = QStringLiteral("1045");
    r.group_name = n == 1 ? QString() : QStringLiteral("Парацетамол <500> & \"табл.\" 'N10'");
    r.goods_kind = QStringLiteral("Лекарства");
    r.category = n == 1 ? QString() : QStringLiteral("Простуда");
    r.contract = n == 1 ? QString() : QStringLiteral("Озон-2025");
    r.price_lists = n == 1 ? QString() : QStringLiteral("2");
    r.qmin = n == 1 ? QString() : QStringLiteral("1");
    r.qmax = n == 1 ? QString() : QStringLiteral("5");
    // Row 0 repeats 0, 1, 2, 3 over the 31 days. Row 1 leaves every third day empty, starting with
    // the first, so empty days and zeros occur in the same row.
    for (int d = 0; d < 31; ++d)
        r.days[d] = n == 1 && d % 3 == 0 ? QString() : QString::number(d % 4);   // "0" is a value
}

TEST_F(ExcelReportTest, StockSheetMatchesGoldenForItsPeriods)
{
    ScopedManualClock clock(kCreated);
    ScopedConverter converter(ScopedConverter::none());
    const QDate first_day(2024, 3, 1);
    struct Case {
        // The period is given as two day numbers counted from the first day, both included: 24 to
        // 30 is the last week, seven days. The rows are data rows without the heading.
        const char* golden;
        int period_first;
        int period_last;
        const char* title;
        int rows;
    };
    const Case cases[] = {
        {"stock_row_count_1.xls", 24, 30, "Все АП", 0},
        {"stock_one_day_today.xls", 30, 30, "Аптека/центр & 'Юг'", 2},
        {"stock_full_period.xls", 0, 30, "'Склад'", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // The last argument is the row count that goes into the sheet, so the heading is added to
        // the data rows.
        ExcelReportStock report(first_day, c.period_first, c.period_last, QString::fromUtf8(c.title), c.rows + 1);
        for (int n = 0; n < c.rows; ++n) {
            fill_row(report, n);
            report.add_row();
        }
        // Row 1 was filled last and has an empty first day. The check shows that adding the row
        // left that text as it was instead of putting a zero there.
        if (c.rows == 2) {
            EXPECT_TRUE(report.days[0].isEmpty());   // an empty first day stays empty, as the others
        }
        QString path = dir + QLatin1String(c.golden);
        const QString asked = path;
        report.save(path);
        EXPECT_EQ(path, asked);
        // The report object is still alive here, so it was the save that took the temporary file
        // away and not the destructor.
        EXPECT_FALSE(QFileInfo::exists(report.temp_path()));
        const QStringList lines = crlf_lines(read_all(path));
        // The heading row is found by its opening line, and the positions below are counted from
        // it. A missing row gives -1, which the next check stops before it is used as an index.
        const qsizetype head = lines.indexOf(QStringLiteral("   <Row ss:AutoFitHeight=\"0\" ss:Height=\"59.25\" ss:StyleID=\"s16\">"));
        ASSERT_GT(head, 0);
        // Before the heading there are as many lines as its index. It then takes its opening, 48
        // cells and its closing, each data row takes the same 50 lines, and 19 lines close the
        // file.
        EXPECT_EQ(lines.size(), head + 1 + 48 + 1 + c.rows * 50 + 19);
        const QString table = QStringLiteral("  <Table ss:ExpandedColumnCount=\"48\" ss:ExpandedRowCount=\"%1\" x:FullColumns=\"1\"").arg(c.rows + 1);
        EXPECT_TRUE(lines.contains(table));
        int green = 0;
        for (int d = 0; d <= 30; ++d) {
            const bool in = c.period_first <= d && d <= c.period_last;
            green += in;
            // Seventeen fixed columns come before the days, so day 0 is at the heading's index
            // plus 18. With 31 days that makes the 48 cells. Days inside the period have a style
            // of their own.
            EXPECT_EQ(lines[head + 18 + d], QStringLiteral("    <Cell ss:StyleID=\"%1\"><Data ss:Type=\"String\">%2</Data></Cell>")
                                                 .arg(in ? QStringLiteral("s70") : QStringLiteral("s20"),
                                                      first_day.addDays(d).toString(QStringLiteral("dd.MM.yyyy"))));
        }
        // A guard on the table of cases: a period reaching outside days 0 to 30 would leave some
        // of its days unchecked in the loop, and the count would differ.
        EXPECT_EQ(green, c.period_last - c.period_first + 1);
        expect_golden(path, c.golden);
    }
}

TEST_F(ExcelReportTest, StockSheetStreamsThroughItsBufferIntoAPrivateTemporaryFile)
{
    ScopedConverter converter(ScopedConverter::none());
    // Held by a pointer so that the report can be destroyed in the middle of the test, before the
    // last check.
    auto report = std::make_unique<ExcelReportStock>(QDate(2024, 3, 1), 0, 30, QStringLiteral("x"), 1000);
    const QString temp = report->temp_path();
    EXPECT_TRUE(temp.startsWith(QDir::tempPath() + QLatin1Char('/')));
    // The name is a UUID without braces, in lower case, with the extension tmp. The path must lie
    // directly in the temporary folder.
    EXPECT_TRUE(QFileInfo(temp).fileName().contains(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.tmp$"))));
    // No right for the group or for others may be set while the report is still being written; the
    // rights of the owner are not checked here.
    EXPECT_EQ(QFileInfo(temp).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                               QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(temp).size(), 0);   // the header waits in the buffer
    // Once is enough: adding a row leaves the fields as they are, so the same row goes in 200
    // times.
    fill_row(*report, 0);
    qint64 previous = 0;
    for (int i = 0; i < 200; ++i) {
        report->add_row();
        const qint64 size = QFileInfo(temp).size();
        // The buffer is handed to the file only when it is full, so between rows the size is a
        // multiple of the buffer's size or still 0. A single write past the buffer would break the
        // multiple.
        EXPECT_EQ(size % ExcelReportStock::kBufferSize, 0) << "written only in whole buffers";
        EXPECT_GE(size, previous);
        previous = size;
    }
    // Without this check the loop would also pass if nothing had reached the file at all.
    EXPECT_GT(previous, 0);
    // Destroyed unsaved: its temporary file goes too.
    report.reset();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(ExcelReportTest, StockSheetWithoutItsTemporaryFolderRaisesNamingTheFile)
{
    // Puts the variable back when the test ends on any path, a failed assertion or an exception
    // included. Later tests in the process take their temporary folder from it.
    struct RestoreTmpdir {
        QByteArray value = qgetenv("TMPDIR");
        ~RestoreTmpdir() { qputenv("TMPDIR", value); }
    } restore;
    const QString missing = dir + QStringLiteral("нет временной папки");
    // On Unix Qt takes the temporary folder from this variable. The stock report opens its file
    // when it is constructed, so the error is expected from the constructor and not from saving.
    qputenv("TMPDIR", missing.toUtf8());
    try {
        ExcelReportStock report(QDate(2024, 3, 1), 0, 30, QStringLiteral("x"), 1);
        ADD_FAILURE() << "made " << report.temp_path().toStdString();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(missing + QLatin1Char('/'))) << e.message().toStdString();
    }
    // The missing folder must not be created as a side effect.
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Making the path touches no disk, so it works even for a folder that does not exist. The
    // variable still points there, as it is restored at the end of the test.
    EXPECT_TRUE(MakeTempFilePath().startsWith(missing + QLatin1Char('/')));
}

TEST_F(ExcelReportTest, StockSheetReplacesAnOldFileAndBecomesWorkbook)
{
    FakeConverterLog log;
    ScopedConverter converter(ScopedConverter::fake(log));
    const QString xls = dir + QStringLiteral("Остатки товара по дням 01.03.2024-31.03.2024.xls");
    // Old files lie at both names: the sheet's own, which the save replaces first, and the
    // workbook's, which the conversion replaces afterwards.
    for (const QString& old : {xls, dir + QStringLiteral("Остатки товара по дням 01.03.2024-31.03.2024.xlsx")}) {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // No row was added, so the count of 1 stands for the heading alone.
    ExcelReportStock report(QDate(2024, 3, 1), 0, 30, QStringLiteral("x"), 1);
    QString path = xls;
    report.save(path);
    EXPECT_EQ(path, dir + QStringLiteral("Остатки товара по дням 01.03.2024-31.03.2024.xlsx"));
    EXPECT_FALSE(QFileInfo::exists(xls));
    EXPECT_TRUE(read_all(path).startsWith("WORKBOOK:\xEF\xBB\xBF<?xml"));
}

TEST_F(ExcelReportTest, StockSheetThatCannotBeMovedRaisesAndLeavesNothing)
{
    ScopedConverter converter(ScopedConverter::none());
    // A folder in the target's place: the move fails even for root, who may write anywhere.
    const QString blocked = dir + QStringLiteral("blocked.xls");
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    // Declared outside the block because the file is looked for after the report has been
    // destroyed.
    QString temp;
    {
        ExcelReportStock report(QDate(2024, 3, 1), 0, 30, QStringLiteral("x"), 1);
        temp = report.temp_path();
        QString path = blocked;
        try {
            report.save(path);
            FAIL() << "moved";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(blocked)) << e.message().toStdString();
        }
        EXPECT_EQ(path, blocked);
        // A report can be saved once, even if that attempt failed. A caller who wants to try again
        // has to build a new one.
        EXPECT_THROW(report.save(path), ReportError);   // no second save
    }
    EXPECT_FALSE(QFileInfo::exists(temp));
    // The failed move left the folder that stood in the way where it was.
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// ---- How the report files are put in place

// A stand-in soffice that writes its workbook as LibreOffice does, readable by everyone.
const char* kCopyingSoffice = R"SH(umask 022
out=""; prev=""
for a in "$@"; do
  if [ "$prev" = "--outdir" ]; then out="$a"; fi
  prev="$a"
done
for a in "$@"; do
  case "$a" in /*.xls) b="$(basename "$a")"; cp "$a" "$out/${b%.*}.xlsx";; esac
done
exit 0)SH";

// A file's mode and kind as lstat sees them, the name itself (a link is not followed).
struct Seen {
    // The defaults describe a name that does not exist: neither a file nor a link, with no rights.
    // A check for a regular file therefore fails for a missing report as well.
    bool regular = false;
    bool link = false;
    mode_t mode = 0;
};
Seen seen(const QString& path)
{
    struct stat st {};
    Seen out;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        out.regular = S_ISREG(st.st_mode);
        out.link = S_ISLNK(st.st_mode);
        // The mask removes the bits for the kind of file and keeps the rights, so the result can
        // be compared with 0600 directly.
        out.mode = st.st_mode & 07777;
    }
    return out;
}

// The umask of a usual desktop session while it lives: files made with 0666 end 0644.
struct ScopedUmask {
    // Setting the umask returns the one before, which the destructor puts back. It belongs to the
    // whole process, so it must not outlive the test.
    mode_t old = ::umask(022);
    ~ScopedUmask() { ::umask(old); }
};

// Writes one of the two reports to path; path then names the final file.
void write_report(bool stock, QString& path)
{
    if (stock) {
        // The report lives only inside this branch, so when the function returns its destructor
        // has run and any file it left behind would show in the folder.
        ExcelReportStock report(QDate(2024, 3, 1), 0, 30, QStringLiteral("x"), 2);
        fill_row(report, 0);
        report.add_row();
        report.save(path);
    } else {
        ExcelReportRuzirizir report;
        report.plan_name = QStringLiteral("Все АП");
        report.add_row();
        report.save(path);
    }
}

// Both reports, left as written or converted, end as the user's own files (0600), whatever the
// umask; a link another user planted at the report's name is replaced, the file it leads to
// untouched; no temporary file stays beside the report.
TEST_F(ExcelReportTest, BothReportsEndPrivateAndALinkAtTheirNameIsReplacedNotFollowed)
{
    // With the usual umask a file made in the ordinary way would be readable by others. A final
    // mode of 0600 must therefore come from the reports themselves.
    const ScopedUmask umask;
    const QString soffice = dir + QStringLiteral("bin/soffice");
    {
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("bin")));
        QFile f(soffice);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first line lets the system start the script as a program. The script takes the
        // folder named after --outdir and copies each absolute path ending in .xls there as .xlsx.
        f.write(QByteArray("#!/bin/sh\n") + kCopyingSoffice + "\n");
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        f.close();
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    enum class Link { None, AtXls, AtXlsx };
    struct Case {
        const char* name;
        bool stock;
        bool convert;
        Link link;
    };
    const Case cases[] = {
        {"shortage sheet left as written", false, false, Link::None},
        {"shortage sheet converted", false, true, Link::None},
        {"shortage sheet, a link at its name", false, false, Link::AtXls},
        {"shortage sheet converted, a link at the sheet's name", false, true, Link::AtXls},
        {"shortage sheet converted, a link at the workbook's name", false, true, Link::AtXlsx},
        {"stock sheet left as written", true, false, Link::None},
        {"stock sheet converted", true, true, Link::None},
        {"stock sheet, a link at its name", true, false, Link::AtXls},
        {"stock sheet converted, a link at the workbook's name", true, true, Link::AtXlsx},
    };
    const QByteArray victim_text = "someone else's file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the final listing can demand that the report is the only
        // entry. The file the link leads to lies outside it and does not appear there.
        const QString desktop = dir + QStringLiteral("Рабочий стол/");
        QDir(desktop).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(desktop));
        const QString victim = dir + QStringLiteral("victim.txt");
        QFile::remove(victim);
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(victim_text);
            f.close();
            // These rights amount to 0644. They are set explicitly so that the later check notices
            // a change of mode as well as a change of content.
            ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ReadOther));
        }
        const QString xls = desktop + QStringLiteral("Процент дефектуры.xls");
        const QString xlsx = xls + QLatin1Char('x');
        if (c.link != Link::None) {
            // The link leads to an existing file, so a report written through it would succeed and
            // replace that file's text. The checks below would then see the damage.
            ASSERT_TRUE(QFile::link(victim, c.link == Link::AtXls ? xls : xlsx));
        }

        // The lambda is wrapped in the factory type because the two branches of the conditional
        // need a common one. It holds its own copy of the program's path.
        ScopedConverter converter(c.convert ? SpreadsheetConverterFactory([soffice] { return std::make_unique<SofficeConverter>(soffice); })
                                            : ScopedConverter::none());
        QString path = xls;
        ASSERT_NO_THROW(write_report(c.stock, path));
        EXPECT_EQ(path, c.convert ? xlsx : xls);

        // Looks at the name itself. Had the link survived, it would be seen as a link and not as a
        // regular file, even if the content behind it were right.
        const Seen report = seen(path);
        EXPECT_TRUE(report.regular);
        EXPECT_EQ(report.mode, mode_t(0600)) << std::oct << report.mode;
        EXPECT_TRUE(read_all(path).startsWith("\xEF\xBB\xBF<?xml"));
        EXPECT_TRUE(read_all(victim) == victim_text) << "the file the link led to was written";
        EXPECT_EQ(seen(victim).mode, mode_t(0644));
        // Only the report is left, the sheet's name gone once converted (the link with it).
        EXPECT_EQ(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(path).fileName()});
    }
}

// The stock sheet's temporary file on another file system than the desktop: copied into a new
// file beside the report and renamed in, never written through a link at the report's name.
TEST_F(ExcelReportTest, StockSheetFromAnotherFileSystemIsCopiedPrivatelyAndALinkIsNotFollowed)
{
    const QString other = QStringLiteral("/dev/shm");
    struct stat here {}, there {};
    // A rename works only within one file system, so the copying path is exercised only if the two
    // folders are on different devices. Where there is no such second place, or it cannot be
    // written to, the test is skipped.
    if (::stat(QFile::encodeName(dir).constData(), &here) != 0 || ::stat(QFile::encodeName(other).constData(), &there) != 0 ||
        here.st_dev == there.st_dev || ::access(QFile::encodeName(other).constData(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at " << other.toStdString();
    // Declared before the object that restores the variable, so it is destroyed after it: the
    // variable no longer points at the folder when that is removed.
    QTemporaryDir temp(other + QStringLiteral("/kel-excel-XXXXXX"));
    ASSERT_TRUE(temp.isValid());
    struct RestoreTmpdir {
        QByteArray value = qgetenv("TMPDIR");
        ~RestoreTmpdir() { qputenv("TMPDIR", value); }
    } restore;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const ScopedUmask umask;
    ScopedConverter converter(ScopedConverter::none());
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link at the name" : "a plain name");
        const QString victim = dir + QStringLiteral("victim.txt");
        QFile::remove(victim);
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("victim");
        }
        const QString xls = dir + QStringLiteral("stock.xls");
        // Removes the report of the first round. Without this the link could not be made, because
        // its name would be taken.
        QFile::remove(xls);
        if (link) {
            ASSERT_TRUE(QFile::link(victim, xls));
        }
        QString path = xls;
        ExcelReportStock report(QDate(2024, 3, 1), 0, 30, QStringLiteral("x"), 1);
        // Makes sure the report really started on the other file system; otherwise a plain rename
        // would pass every check below.
        ASSERT_TRUE(report.temp_path().startsWith(temp.path()));
        report.save(path);
        EXPECT_EQ(path, xls);
        const Seen s = seen(xls);
        EXPECT_TRUE(s.regular);
        // The copy is a new file, so its rights are not carried over by a rename and have to be
        // private in their own right.
        EXPECT_EQ(s.mode, mode_t(0600)) << std::oct << s.mode;
        EXPECT_TRUE(read_all(xls).startsWith("\xEF\xBB\xBF<?xml"));
        EXPECT_TRUE(read_all(victim) == "victim") << "the file the link led to was written";
        // The report is still alive here, so the save itself removed the original after copying
        // it. The listing that follows shows that nothing else stayed behind in that folder.
        EXPECT_FALSE(QFileInfo::exists(report.temp_path()));
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

} // namespace
