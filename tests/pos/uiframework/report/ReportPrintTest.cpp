// Print forms rendered to PDF and read back by pdftotext: data rows in the dataset's order,
// aliases, variables, totals, page numbers, the date, formats and Null.
#include "ReportFixture.h"

#include "clock/Clock.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Renders small templates to PDF and checks what a reader of the paper would see, through the text
// and word boxes from pdftotext, the page size from pdfinfo and the pixels of a painted page. The
// fixture joins three goods rows to a dataset and registers that dataset with the report; a test
// then builds bands as XML and passes them to Render, which loads, prepares and exports them.
// Tests set variables, the Null switch or the dataset before they call Render, because it reads
// them at that moment. After Render the report still holds the prepared pages, so the same pages
// can be counted, painted or saved. The external tools pdftotext and pdfinfo have to be on the
// path.
class ReportPrint : public ::testing::Test {
protected:
    // The tests rely on these exact rows: their order is not alphabetical, the second has no
    // quantity and the third has no old price, and the three prices add up to 31.75.
    void SetUp() override
    {
        goods = GoodsTable({{QStringLiteral("Бета"), 2, QStringLiteral("10.50"), QStringLiteral("11.00")},
                            {QStringLiteral("Альфа"), QVariant(), QStringLiteral("20.25"), QStringLiteral("19.00")},
                            {QStringLiteral("Гамма"), 7, QStringLiteral("1.00"), QVariant()}});
        // Templates address the data by this name, both in DataSetName and in references such as
        // [Отчет."Товар"], so it has to match them letter for letter.
        ds.SetUserName(QStringLiteral("Отчет"));
        ds.SetDataSet(goods.get());
        // As the window builds them: the second field with the same label goes by its name.
        ds.FieldAliases() = QStringList{QStringLiteral("NAME=Товар"), QStringLiteral("QTTY=Кол-во"),
                                        QStringLiteral("PRICE=Цена"), QStringLiteral("PRICE_OLD=PRICE_OLD")};
        report.AddDataSet(&ds);
        report.SetFileName(QStringLiteral("Накладная"));
    }

    // Loads the template, applies the test's settings over it, then prepares and exports; returns
    // the path of the PDF. A test that renders several times gives each result a file name of its
    // own.
    QString Render(const QByteArray& xml, const QString& file = QStringLiteral("out.pdf"))
    {
        report.LoadFromBytes(xml);
        // This has to follow the load, because loading sets the switch from the template and would
        // undo an earlier value.
        if (convertNulls)
            report.SetConvertNulls(*convertNulls);
        // The window hands its variables over after the form is loaded.
        for (const auto& it : vars.ItemList())
            report.Variables().SetVariable(it.Name, it.Value);
        // An ASSERT_ macro returns without a value and so does not compile in a function returning
        // QString; a failure is recorded here and the export still runs.
        EXPECT_TRUE(report.PrepareReport());
        const QString pdf = TempFile(file);
        report.ExportToPdf(pdf);
        return pdf;
    }

    // Declared before ds and report, so it is destroyed after them: ds is given a bare pointer to
    // this table, and report a pointer to ds.
    std::unique_ptr<TMemTable> goods;
    // Off, as the program's designer stores its forms; unset: as the template says.
    std::optional<bool> convertNulls = false;
    // Kept apart from the report's own variables; Render copies them over after each load, so they
    // survive from one Render to the next until cleared.
    TKelReportVariables vars;
    TKelReportDataSet ds;
    TKelReport report;
};

TEST_F(ReportPrint, RowsPrintInDatasetOrderWithAliasesVariablesAndSummary)
{
    // Holds the time still for this test, so that [Date] and [Time] give a text that can be
    // compared in full.
    kel::ScopedManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5)));
    // The leading space makes this entry a category heading; AddVariable below names the same
    // category without the space.
    vars.SetVariable(QStringLiteral(" Аптека"), {});
    vars.AddVariable(QStringLiteral("Аптека"), QStringLiteral("Адрес"),
                                   QStringLiteral("Аптека N1\r\nул. Ленина, 1"));
    // Memo1 is 18 high but receives two lines, so both the memo and its band are set to stretch.
    // Memo2 starts at 40, below the room the second line needs.
    const QString bands =
        Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 60,
             Memo(QStringLiteral("Memo1"), QStringLiteral("[Адрес]"),
                  QStringLiteral("StretchMode=\"smActualHeight\"")) +
                 Memo(QStringLiteral("Memo2"), QStringLiteral("Отпечатано [Date] в [Time]"), {}, 40),
             QStringLiteral("Stretched=\"True\"")) +
        Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20,
             Memo(QStringLiteral("Memo3"),
                  QStringLiteral("[Line#]. [Отчет.\"Товар\"] кол=[<Отчет.\"Кол-во\">]; цена [Отчет.\"Цена\"] было "
                                 "[Отчет.\"PRICE_OLD\"]"),
                  QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\"")),
             QStringLiteral("DataSet=\"psMain\" DataSetName=\"Отчет\"")) +
        Band(QStringLiteral("TfrxReportSummary"), QStringLiteral("ReportSummary1"), 20,
             Memo(QStringLiteral("Memo4"), QStringLiteral("Итого: [SUM(<Отчет.\"Цена\">,MasterData1)]"),
                  QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\"")));
    // The layout mode of pdftotext keeps what stands side by side on one text line, which lets a
    // whole printed row be searched for as one string.
    const QString text = PdfText(Render(Template(bands)));

    // The multi-line variable line by line, then the date and time of the clock.
    const int l1 = text.indexOf(QStringLiteral("Аптека N1"));
    const int l2 = text.indexOf(QStringLiteral("ул. Ленина, 1"));
    ASSERT_GE(l1, 0) << text.toStdString();
    EXPECT_GT(l2, l1);
    // Counts the line breaks between the starts of the two parts; a variable printed on a single
    // line would give 0.
    EXPECT_GT(text.mid(l1, l2 - l1).count(u'\n'), 0) << "the two lines are on separate lines";
    EXPECT_TRUE(text.contains(QStringLiteral("Отпечатано 14.12.2026 в 09:30:05"))) << text.toStdString();
    // Rows in the order the dataset has them (not sorted), Null empty, two fields of one label;
    // the memo's number format applies to every number in it.
    const int b = text.indexOf(QStringLiteral("1. Бета кол=2,00; цена 10,50 было 11,00"));
    // The quantity is Null and conversion is off in this fixture, so nothing stands between the
    // equals sign and the semicolon.
    const int a = text.indexOf(QStringLiteral("2. Альфа кол=; цена 20,25 было 19,00"));
    // The old price of this row is Null, so the expected text stops after the last word.
    const int g = text.indexOf(QStringLiteral("3. Гамма кол=7,00; цена 1,00 было"));
    EXPECT_GE(b, 0) << text.toStdString();
    EXPECT_GT(a, b);
    EXPECT_GT(g, a);
    // 10.50 + 20.25 + 1.00 = 31.75, printed with a decimal comma. The sum names MasterData1 as the
    // band whose rows it adds up.
    EXPECT_TRUE(text.contains(QStringLiteral("Итого: 31,75"))) << text.toStdString();
}

// The quantity of each row equals the number in its name, so a page's printed total can be checked
// against the names found on that same page.
TEST_F(ReportPrint, PageNumbersAndPageTotalsAcrossPages)
{
    QList<QVariantList> rows;
    // The number is padded to three digits, 001 to 150, which is the form the row pattern below
    // looks for.
    for (int i = 1; i <= 150; ++i)
        rows << QVariantList{QStringLiteral("Товар %1").arg(i, 3, 10, QChar(u'0')), i, QStringLiteral("1.00"), QVariant()};
    goods = GoodsTable(rows);
    // The assignment above freed the table made in SetUp, so ds must be pointed at the new one
    // before anything reads it.
    ds.SetDataSet(goods.get());
    // About 50 rows of 20 px fit on a page.
    const QString bands =
        Band(QStringLiteral("TfrxPageHeader"), QStringLiteral("PageHeader1"), 20,
             Memo(QStringLiteral("Memo1"), QStringLiteral("Шапка страницы")),
             QStringLiteral("PrintOnFirstPage=\"False\"")) +
        Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20,
             Memo(QStringLiteral("Memo2"), QStringLiteral("[Отчет.\"Товар\"]")),
             QStringLiteral("DataSetName=\"Отчет\"")) +
        Band(QStringLiteral("TfrxPageFooter"), QStringLiteral("PageFooter1"), 20,
             Memo(QStringLiteral("Memo3"), QStringLiteral("Страница [Page#] из [TotalPages#], на странице [SUM(<Отчет.\"Кол-во\">)]")));
    // The page is 297 mm less 20 mm of margins, about 1047 px. Less the footer that leaves room
    // for 51 rows on the first page, and for 50 on a later page that also carries the header.
    const QString pdf = Render(Template(bands));
    const int pages = PdfPages(pdf);
    // Three pages give a first, a middle and a last one, so the header rule and the restart of the
    // page total are both exercised.
    ASSERT_GE(pages, 3);
    // The file and the report must agree on the count, since [TotalPages#] is compared with it
    // below.
    ASSERT_EQ(pages, report.PreparedPageCount());
    int qttyTotal = 0;
    // Pages count from 1 here, as pdftotext and [Page#] do; PdfText takes 0 to mean the whole
    // document.
    for (int p = 1; p <= pages; ++p) {
        const QString text = PdfText(pdf, p);
        EXPECT_TRUE(text.contains(QStringLiteral("Страница %1 из %2").arg(p).arg(pages))) << text.toStdString();
        // PrintOnFirstPage is False in the header band, so its text must be missing on page 1 and
        // present on each later page.
        EXPECT_EQ(text.contains(QStringLiteral("Шапка страницы")), p > 1) << "page " << p;
        // The page's own total: the sum of the row numbers printed on that page.
        static const QRegularExpression rowRe(QStringLiteral("Товар (\\d{3})"));
        int expected = 0;
        for (auto it = rowRe.globalMatch(text); it.hasNext();)
            expected += it.next().captured(1).toInt();
        // The footer's SUM names no band and covers the rows of its own page; a total that ran on
        // would already differ on page 2.
        const auto m = QRegularExpression(QStringLiteral("на странице (\\d+)")).match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), expected) << "page " << p;
        qttyTotal += expected;
    }
    // 150 * 151 / 2 = 11325. A row lost or printed twice at a page break would change this sum,
    // even if each page agreed with its own footer.
    EXPECT_EQ(qttyTotal, 150 * 151 / 2);
}

// The band is 2000 px high against about 1047 px of printable height, so it fits on no page. The
// engine must still place it and move on rather than look for room without end.
TEST_F(ReportPrint, ABandTallerThanThePageTakesAPageOfItsOwn)
{
    const QString bands = Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 2000,
                               Memo(QStringLiteral("Memo1"), QStringLiteral("[Отчет.\"Товар\"]")),
                               QStringLiteral("DataSetName=\"Отчет\""));
    const QString pdf = Render(Template(bands));
    // Three rows give exactly three pages: no blank page comes before the first band or after the
    // last.
    ASSERT_EQ(PdfPages(pdf), 3);
    EXPECT_TRUE(PdfText(pdf, 2).contains(QStringLiteral("Альфа")));
}

TEST_F(ReportPrint, DisplayFormatsTable)
{
    // One memo's attributes, the value given to it, and the text that must be printed, angle
    // brackets included.
    struct Case {
        QString attrs;
        QVariant value;
        QString expected;
    };
    // Numbers print with a decimal comma unless the memo names its own separator, and "#,##0.0"
    // groups thousands and rounds 1234.56 to one decimal. A boolean format lists the text for true
    // first, so false takes the second. Zero disappears with HideZeros, while Null and plain text
    // need no format at all.
    const Case cases[] = {
        {QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\""), 1234.5, QStringLiteral("<1234,50>")},
        {QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.0\""), 1234.56, QStringLiteral("<1 234,6>")},
        {QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\" DisplayFormat.DecimalSeparator=\".\""), 3.5, QStringLiteral("<3.50>")},
        {QStringLiteral("DisplayFormat.Kind=\"fkDateTime\" DisplayFormat.FormatStr=\"dd.mm.yyyy\""), QDate(2026, 1, 5), QStringLiteral("<05.01.2026>")},
        {QStringLiteral("DisplayFormat.Kind=\"fkBoolean\" DisplayFormat.FormatStr=\"Да,Нет\""), false, QStringLiteral("<Нет>")},
        {QStringLiteral("HideZeros=\"True\""), 0, QStringLiteral("<>")},
        {{}, QVariant(), QStringLiteral("<>")},
        {{}, QStringLiteral("как есть"), QStringLiteral("<как есть>")},
    };
    int n = 0;
    for (const Case& c : cases) {
        // vars outlives the loop pass, so the previous case's value is dropped before the next one
        // is set.
        vars.Clear();
        vars.SetVariable(QStringLiteral("V"), c.value);
        // The angle brackets stand outside the square ones and print as they are. They mark both
        // ends of the value, so an empty result shows as "<>" and extra characters around a number
        // are caught.
        const QString bands = Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 20,
                                   Memo(QStringLiteral("Memo1"), QStringLiteral("<[V]>"), c.attrs));
        const QString text = PdfText(Render(Template(bands), QStringLiteral("fmt%1.pdf").arg(++n)));
        EXPECT_TRUE(text.contains(c.expected)) << c.attrs.toStdString() << " -> " << text.toStdString();
    }
}

// The same template is printed with conversion off and on; only the row whose quantity is Null may
// change.
TEST_F(ReportPrint, NullNumbersPrintAsZeroOnlyWithNullConversion)
{
    const QString bands = Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20,
                               Memo(QStringLiteral("Memo1"), QStringLiteral("[Отчет.\"Товар\"]=<[Отчет.\"Кол-во\"]>"),
                                    QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"0.0\"")),
                               QStringLiteral("DataSetName=\"Отчет\""));
    for (const bool convert : {false, true}) {
        // Render applies this after loading, so it wins over whatever the template says.
        convertNulls = convert;
        const QString text = PdfText(Render(Template(bands), QStringLiteral("nulls%1.pdf").arg(convert)));
        // A converted Null goes through the memo's format like a real zero, hence "0,0" and not a
        // bare "0".
        EXPECT_TRUE(text.contains(convert ? QStringLiteral("Альфа=<0,0>") : QStringLiteral("Альфа=<>")))
            << text.toStdString();
        // The quantity 2 is a real value and must read the same under both settings.
        EXPECT_TRUE(text.contains(QStringLiteral("Бета=<2,0>"))) << text.toStdString();
    }
}

TEST_F(ReportPrint, NullConversionIsTheTemplatesOwnAndTravelsWithIt)
{
    const QString bands = Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20,
                               Memo(QStringLiteral("Memo1"), QStringLiteral("[Отчет.\"Товар\"]=<[Отчет.\"Кол-во\"]>")),
                               QStringLiteral("DataSetName=\"Отчет\""));
    // With no override set, Render leaves the switch as the load put it, which is what this test
    // looks at.
    convertNulls.reset();
    // What the report held before loading never decides: a loaded form prints as it was stored.
    struct Case {
        QString rootAttrs;
        // In each case this is the opposite of what the loaded form should give, so a load that
        // left the old setting in place would fail.
        bool before;
        // A template without the attribute counts as switched on, so the first case expects "0"
        // just like the one that says True.
        QString expected;
    } cases[] = {
        {{}, false, QStringLiteral("Альфа=<0>")},
        {QStringLiteral("EngineOptions.ConvertNulls=\"True\""), false, QStringLiteral("Альфа=<0>")},
        {QStringLiteral("EngineOptions.ConvertNulls=\"False\""), true, QStringLiteral("Альфа=<>")},
    };
    int n = 0;
    for (const Case& c : cases) {
        report.SetConvertNulls(c.before);
        const QString text = PdfText(Render(Template(bands, c.rootAttrs), QStringLiteral("stored%1.pdf").arg(++n)));
        EXPECT_TRUE(text.contains(c.expected)) << c.rootAttrs.toStdString() << " -> " << text.toStdString();
    }
    // Switched off, the template is saved with it and loads with it; a new template has it on.
    report.LoadFromBytes(Template(bands));
    report.SetConvertNulls(false);
    // Saving after the switch was changed must write the changed value, although the loaded
    // template had no such attribute.
    const QByteArray saved = report.SaveToBytes();
    EXPECT_TRUE(saved.contains("EngineOptions.ConvertNulls=\"False\"")) << saved.toStdString();
    // Clear puts the switch back on, so the final rendering can print an empty value only if the
    // saved bytes themselves turn conversion off.
    report.Clear();
    EXPECT_TRUE(report.ConvertNulls());
    const QString text = PdfText(Render(saved, QStringLiteral("stored-saved.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("Альфа=<>"))) << text.toStdString();
}

// The name in the memo is neither a field nor a variable, so the report has to ask OnGetValue for
// it.
TEST_F(ReportPrint, ValueHandlerSuppliesNamesThatAreNoVariables)
{
    // The name arrives without the angle brackets it has in the memo; with them the prefix test
    // would not match.
    report.OnGetValue = [](const QString& name, QVariant& value) {
        // False means that the handler does not know the name and has left the value alone.
        if (!name.startsWith(QStringLiteral("ДЛЖ ")))
            return false;
        // The lines are parted by a bare line feed here, unlike the CR LF pair in the variable
        // test; both forms have to break the line.
        value = QStringLiteral("Иванова И.И.\nПетрова П.П.");
        return true;
    };
    const QString bands = Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 20,
                               Memo(QStringLiteral("Memo1"), QStringLiteral("[<ДЛЖ Провизор>]"),
                                    QStringLiteral("StretchMode=\"smMaxHeight\"")),
                               QStringLiteral("Stretched=\"True\""));
    const QString text = PdfText(Render(Template(bands)));
    const int i = text.indexOf(QStringLiteral("Иванова И.И."));
    ASSERT_GE(i, 0) << text.toStdString();
    EXPECT_GT(text.indexOf(QStringLiteral("Петрова П.П.")), i);
}

TEST_F(ReportPrint, SelectedRowsWalkThroughTheReplacedWalk)
{
    // The window's walk: only rows 3 and 1, in that order.
    const std::vector<int> picked{3, 1};
    // SetRecNo counts rows from 1, so picked[0] = 3 starts the walk at the third row, Гамма.
    ds.OnFirst = [&] { goods->SetRecNo(picked[0]); };
    // By the time this runs ds.RecNo() has already moved on, counting from 0. The first call sees
    // 1 and goes to picked[1], row 1; the second sees 2, which is past the list, and leaves the
    // table where it is.
    ds.OnNext = [&] {
        if (ds.RecNo() < int(picked.size()))
            goods->SetRecNo(picked[std::size_t(ds.RecNo())]);
    };
    // With two picked rows the walk goes on at 0 and 1 and ends at 2. The table's own end is not
    // consulted, since the last picked row is the table's first.
    ds.OnCheckEOF = [&](bool& eof) { eof = ds.RecNo() >= int(picked.size()); };
    const QString bands = Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20,
                               Memo(QStringLiteral("Memo1"), QStringLiteral("строка [Отчет.\"Товар\"]")),
                               QStringLiteral("DataSetName=\"Отчет\""));
    const QString text = PdfText(Render(Template(bands)));
    const int g = text.indexOf(QStringLiteral("строка Гамма"));
    const int b = text.indexOf(QStringLiteral("строка Бета"));
    EXPECT_GE(g, 0) << text.toStdString();
    EXPECT_GT(b, g);
    // Row 2 was not picked, so its name must not appear anywhere.
    EXPECT_FALSE(text.contains(QStringLiteral("Альфа")));
}

TEST_F(ReportPrint, LandscapePaperReachesThePdf)
{
    QByteArray xml = Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 20,
                                   Memo(QStringLiteral("Memo1"), QStringLiteral("поперек"))));
    // The search text must match what Template writes, character for character. If it does not,
    // nothing is replaced, the page stays portrait and the width check below fails.
    xml.replace("PaperWidth=\"210\" PaperHeight=\"297\"", "PaperWidth=\"297\" PaperHeight=\"210\" Orientation=\"poLandscape\"");
    const QString pdf = Render(xml);
    // pdfinfo reports the page size in points, which shows what was written into the file rather
    // than what the report believes.
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(60000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble()) << info.toStdString();
    // The long side of A4: 297 / 25.4 * 72 = 841.89 points.
    EXPECT_NEAR(m.captured(1).toDouble(), 841.89, 2.0);
}

TEST_F(ReportPrint, PositionsColoursFramesAndLinesReachThePage)
{
    // Template pixels are 1/96 inch from the paper's corner plus the 10 mm margin; the text
    // starts after the gap of 2 by 1 pixels.
    const QString bands = Band(
        QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 200,
        QStringLiteral("<TfrxMemoView Name=\"Memo1\" Left=\"100\" Top=\"50\" Width=\"200\" Height=\"40\" "
                       "Text=\"рамка\" Color=\"255\" Frame.Typ=\"15\" Frame.Color=\"16711680\" Frame.Width=\"3\" "
                       "Font.Style=\"1\" HAlign=\"haRight\"/>\n"
                       "<TfrxLineView Name=\"Line1\" Left=\"100\" Top=\"150\" Width=\"300\" Height=\"0\" "
                       "Frame.Color=\"32768\" Frame.Width=\"4\"/>\n"));
    const QString pdf = Render(Template(bands));
    QProcess p;
    // With -bbox pdftotext writes each word with its box in points, measured from the top left
    // corner of the page.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const auto m = QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\"[^>]*>рамка<"))
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    ASSERT_TRUE(m.hasMatch());
    // 10 mm is 28.35 points, and one template pixel is 72 / 96 = 0.75 points. The word should
    // therefore end at 28.35 + 298 * 0.75 = 251.85.
    const double margin = 10 / 25.4 * 72;
    // Right-aligned: the word ends at the memo's right edge less the gap.
    EXPECT_NEAR(m.captured(3).toDouble(), margin + (100 + 200 - 2) * 0.75, 1.0);
    // The top of the word is the memo's top plus the gap of 1: 28.35 + 51 * 0.75 = 66.6 points.
    EXPECT_NEAR(m.captured(2).toDouble(), margin + (50 + 1) * 0.75, 1.0);

    // The same page painted at 96 per inch: fill, frame and line in their colours.
    const QImage img = PaintedPage(report);
    // The same margin in image pixels: 37.8 rounds to 38, and it applies both across and down.
    const int ox = qRound(10 / 25.4 * 96), oy = ox;
    // Colours are stored with red in the lowest byte, so 255 is red, 16711680 blue and 32768 a
    // half-bright green. This point lies low and to the left in the memo, away from the
    // right-aligned word.
    EXPECT_EQ(img.pixelColor(ox + 110, oy + 80), QColor(Qt::red)) << "fill inside the memo";
    EXPECT_EQ(img.pixelColor(ox + 100, oy + 70), QColor(Qt::blue)) << "left frame line";
    // The memo runs from 50 down to 90, so its lower frame line is centred on 90.
    EXPECT_EQ(img.pixelColor(ox + 200, oy + 90), QColor(Qt::blue)) << "bottom frame line";
    EXPECT_EQ(img.pixelColor(ox + 250, oy + 150), QColor(0, 128, 0)) << "the line";
    // Ten pixels below the line the paper is bare, so neither the line's width nor the memo's fill
    // has spread.
    EXPECT_EQ(img.pixelColor(ox + 250, oy + 160), QColor(Qt::white));
}

TEST_F(ReportPrint, WordWrapVerticalAlignmentAndFontColourReachThePage)
{
    // Writes a memo 80 px high. The text and the attributes go into one arg call, so a percent
    // sign in the text cannot be taken for the next placeholder.
    auto memo = [](const char* name, int left, int top, int width, const QString& text, const QString& attrs) {
        return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"80\" "
                              "Text=\"%5\" %6/>\n")
            .arg(QString::fromLatin1(name))
            .arg(left)
            .arg(top)
            .arg(width)
            .arg(text, attrs);
    };
    // Memo1 and Memo2 have the same width of 50, too narrow for their two words, and differ in
    // WordWrap. The memos do not overlap, so the pixel count below sees the red text alone.
    const QString bands = Band(
        QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 300,
        memo("Memo1", 0, 0, 50, QStringLiteral("альфа бета"), {})
            + memo("Memo2", 150, 0, 50, QStringLiteral("гамма дельта"), QStringLiteral("WordWrap=\"False\" Clipped=\"True\""))
            + memo("Memo3", 400, 0, 200, QStringLiteral("низ"), QStringLiteral("VAlign=\"vaBottom\""))
            + memo("Memo4", 400, 100, 200, QStringLiteral("середина"), QStringLiteral("VAlign=\"vaCenter\""))
            + memo("Memo5", 0, 200, 300, QStringLiteral("красный"), QStringLiteral("Font.Color=\"255\" Font.Height=\"-24\"")));
    const QString pdf = Render(Template(bands));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString boxes = QString::fromUtf8(p.readAllStandardOutput());
    // The word's box in points: yMin, yMax.
    auto box = [&](const QString& word) {
        // Reads the top and bottom of the word's box; the pattern wants the word to fill its
        // element, so part of a longer word does not match.
        const auto m = QRegularExpression(QStringLiteral("yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">%1<")
                                              .arg(word))
                           .match(boxes);
        // A word that is not found gives -1 twice, far from the 87.6 and 133.35 points expected of
        // the bottom and middle memos.
        return m.hasMatch() ? std::make_pair(m.captured(1).toDouble(), m.captured(2).toDouble())
                            : std::make_pair(-1.0, -1.0);
    };
    const double margin = 10 / 25.4 * 72;
    // Wrapped: the second word goes below the first; not wrapped: one line.
    EXPECT_GT(box(QStringLiteral("бета")).first, box(QStringLiteral("альфа")).second - 1) << boxes.toStdString();
    // Two words on one line share the same top, within half a point.
    EXPECT_NEAR(box(QStringLiteral("дельта")).first, box(QStringLiteral("гамма")).first, 0.5) << boxes.toStdString();
    // At the bottom of its memo (80 high, gap 1), and in the middle of its own.
    EXPECT_NEAR(box(QStringLiteral("низ")).second, margin + (80 - 1) * 0.75, 3.0) << boxes.toStdString();
    // The middle of the word is compared with the middle of the memo: 100 + 40 = 140 px down,
    // which is 28.35 + 105 = 133.35 points.
    const auto mid = box(QStringLiteral("середина"));
    EXPECT_NEAR((mid.first + mid.second) / 2, margin + (100 + 40) * 0.75, 3.0) << boxes.toStdString();

    // The red text is painted red (black is the default colour).
    const QImage img = PaintedPage(report);
    const int o = qRound(10 / 25.4 * 96);
    int red = 0, dark = 0;
    // The scan covers exactly the box of Memo5, 300 by 80 px from 200 down.
    for (int y = o + 200; y < o + 280; ++y)
        for (int x = o; x < o + 300; ++x) {
            const QColor c = img.pixelColor(x, y);
            // Each comparison counts as 0 or 1. The limits leave out the pale pixels at the edges
            // of the letters, which blend into the paper.
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            dark += c.red() < 60 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_GT(red, 20);
    // A single near-black pixel would mean that part of the text was drawn in the default colour.
    EXPECT_EQ(dark, 0);
}

// Older and newer saves keep a memo's text and fill under other attribute names; all of them must
// load, print and be saved in one form.
TEST_F(ReportPrint, OlderSavesOfMemoTextsPrint)
{
    // "Memo.UTF8" holds the UTF-8 bytes of the text as characters.
    const QString utf8AsLatin1 = QString::fromLatin1(QStringLiteral("байты").toUtf8());
    // Memo1 has its text as plain characters under Memo.UTF8W, with a variable in it to show that
    // references still work. Memo2 has the byte form under Memo.UTF8, and its fill under
    // Fill.BackColor.
    const QString bands = Band(
        QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 80,
        QStringLiteral("<TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" "
                       "AllowVectorExport=\"True\" Memo.UTF8W=\"широкий [V]\"/>\n"
                       "<TfrxMemoView Name=\"Memo2\" Left=\"0\" Top=\"30\" Width=\"300\" Height=\"18\" "
                       "FillType=\"ftBrush\" Fill.BackColor=\"255\" Memo.UTF8=\"%1\"/>\n")
            .arg(Escaped(utf8AsLatin1)));
    vars.SetVariable(QStringLiteral("V"), QStringLiteral("текст"));
    const QString text = PdfText(Render(Template(bands)));
    EXPECT_TRUE(text.contains(QStringLiteral("широкий текст"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("байты"))) << text.toStdString();
    // Saved again under the one name.
    const QString saved = QString::fromUtf8(report.SaveToBytes());
    // The shorter name is also the start of Memo.UTF8W, so this one check covers both old
    // attributes.
    EXPECT_FALSE(saved.contains(QStringLiteral("Memo.UTF8")));
    EXPECT_TRUE(saved.contains(QStringLiteral("Text=\"байты\"")));
    const QImage img = PaintedPage(report);
    const int o = qRound(10 / 25.4 * 96);
    // The memo spans 0 to 300 across and 30 to 48 down; this point is near its lower right corner,
    // clear of the short word at the left.
    EXPECT_EQ(img.pixelColor(o + 290, o + 45), QColor(Qt::red)) << "the fill of newer saves";
}

} // namespace
