/*
 * Follows a label from printer values to paper: the device's values become metrics, the metrics
 * place a Data Matrix symbol, and a job spreads the symbols over pages. The lower-level tests
 * mostly paint into an image and look at its pixels, while the job tests write a PDF, render it
 * and read the symbols back. A 203 dpi printer takes its label area from two program-wide offsets,
 * so these have to be set before the metrics are built or the job is run, and put back afterwards.
 * The last group triggers the window's menu commands, with a hook answering in place of the print
 * dialog.
 */
#include "marking/core/DataMatrixSymbol.h"
#include "marking/forms/LabelPrinting.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"

#include "MarkingWindowFixture.h"
#include "PdfLabels.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

QString tempPath(const QString& name) { return kel::test::TestEnv::tempDir() + QLatin1Char('/') + name; }

// Numbers the codes so that a decoded symbol tells which label it came from. The zero padding
// keeps the serial at 13 characters for k from 0 to 99: k = 1 gives LBL01xyz00abc.
QString sgtinText(int k)
{
    return BuildDataMatrixText(QStringLiteral("04602193010714") + QStringLiteral("LBL%1xyz00abc").arg(k, 2, 10, QLatin1Char('0')));
}

// One printer with its offsets, followed by every metric expected from them. The table fills this
// by position, so the order of the fields must match the order of the numbers in each row.
struct MetricsCase {
    const char* name;
    int offset_x, offset_y;
    PrinterCaps caps;
    int horz_size, vert_size, phys_width, phys_height;
    int area_left, area_right, area_top, area_bottom;
    int symbol_w, symbol_h, margin_x, margin_y;
    int pos_x, pos_y;
};

// Builds printer values without a device. The offsets count as equal margins on both sides, so 708
// dots with an offset of 12 make a paper width of 732. Millimetres are truncated as well: 708 dots
// at 300 dpi are 59.94 mm and become 59. With the page size left out, the millimetre and page
// values are 0.
PrinterCaps caps(int dpi_x, int dpi_y, int offset_x = 0, int offset_y = 0, int page_w = 0, int page_h = 0)
{
    PrinterCaps c;
    c.logical_dpi_x = dpi_x;
    c.logical_dpi_y = dpi_y;
    c.width_mm = int(page_w * 25.4 / dpi_x);
    c.height_mm = int(page_h * 25.4 / dpi_y);
    c.physical_offset_x = offset_x;
    c.physical_offset_y = offset_y;
    c.page_width = page_w;
    c.page_height = page_h;
    c.paper_width = page_w + 2 * offset_x;
    c.paper_height = page_h + 2 * offset_y;
    return c;
}

} // namespace

TEST(PrintLabelMetrics, FromPrinterValuesAndLabelOffsets)
{
    // What the device says of a 203 dpi printer does not count: the offsets place its label.
    const PrinterCaps zebra = caps(203, 203, 50, 60, 800, 1200);
    // At 203 dpi the expected numbers come from whole millimetres, eight dots each, truncated at
    // every step. An offset of 110 is 13 mm, or 103 dots; the 21 mm area adds 167 and ends at 270;
    // the margin of 31 puts the symbol at 134. An offset of -9 truncates toward zero to -1 mm, or
    // -7 dots, so the symbol starts at 24. The last row uses the device's own values instead:
    // offset 12 plus margin 47 gives 59.
    const MetricsCase cases[] = {
        {"default offsets", 110, 0, zebra, 34, 21, 271, 167, 103, 270, 0, 167, 95, 95, 31, 31, 134, 31},
        {"offsets 80 and 24", 80, 24, zebra, 31, 24, 247, 191, 79, 246, 23, 190, 95, 95, 31, 31, 110, 54},
        {"-9 is -1 mm", 110, -9, zebra, 34, 20, 271, 159, 103, 270, -7, 160, 95, 95, 31, 31, 134, 24},
        {"7 dots are no millimetre", 7, 15, zebra, 21, 22, 167, 175, 0, 167, 7, 174, 95, 95, 31, 31, 31, 38},
        {"203 across, 300 down", 110, 0, caps(203, 300), 34, 21, 271, 167, 103, 270, 0, 248, 95, 141, 31, 47, 134, 47},
        {"any other printer", 110, 0, caps(300, 300, 12, 15, 708, 472), 59, 39, 732, 502, 12, 720, 15, 487, 141, 141, 47,
         47, 59, 62},
    };
    for (const MetricsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The offsets are program-wide variables, so they must be in place before the metrics are
        // constructed on the lines below.
        zebra_offset_x = c.offset_x;
        zebra_offset_y = c.offset_y;
        const PrintLabelMetrics m(c.caps);
        EXPECT_EQ(m.dpi_x, c.caps.logical_dpi_x);
        EXPECT_EQ(m.dpi_y, c.caps.logical_dpi_y);
        EXPECT_EQ(m.horz_size, c.horz_size);
        EXPECT_EQ(m.vert_size, c.vert_size);
        EXPECT_EQ(m.phys_width, c.phys_width);
        EXPECT_EQ(m.phys_height, c.phys_height);
        EXPECT_EQ(m.area_left, c.area_left);
        EXPECT_EQ(m.area_right, c.area_right);
        EXPECT_EQ(m.area_top, c.area_top);
        EXPECT_EQ(m.area_bottom, c.area_bottom);
        EXPECT_EQ(m.symbol_w, c.symbol_w);
        EXPECT_EQ(m.symbol_h, c.symbol_h);
        EXPECT_EQ(m.margin_x, c.margin_x);
        EXPECT_EQ(m.margin_y, c.margin_y);
        EXPECT_EQ(m.pos_x, c.pos_x);
        EXPECT_EQ(m.pos_y, c.pos_y);
    }
    // Later tests count on the default offsets, for example the 203 dpi case of the pixel test, so
    // the values changed here must not outlive this test.
    ResetProgramWideValues();
}

TEST(PrintLabelMetrics, CapsComeFromThePrinterInDevicePixels)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPdfPrinter(printer, tempPath(QStringLiteral("caps.pdf")), 300);
    // ExactMatch keeps Qt from swapping the size for a standard one that is nearly equal. Less the
    // margins, the 101 x 151 mm sheet leaves 91 x 131 mm to print on, which is what the millimetre
    // checks expect.
    printer.setPageSize(QPageSize(QSizeF(101, 151), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(5, 10, 5, 10), QPageLayout::Millimeter);
    const PrinterCaps c = PrinterCaps::fromPrinter(printer);
    EXPECT_EQ(c.logical_dpi_x, 300);
    EXPECT_EQ(c.logical_dpi_y, 300);
    EXPECT_NEAR(c.width_mm, 91, 1);
    EXPECT_NEAR(c.height_mm, 131, 1);
    // Dots are millimetres * 300 / 25.4, so 5 mm is 59.06. The tolerance of 2 absorbs the rounding
    // between points, millimetres and dots.
    EXPECT_NEAR(c.physical_offset_x, 59, 2);    // 5 mm
    EXPECT_NEAR(c.physical_offset_y, 118, 2);   // 10 mm
    EXPECT_NEAR(c.paper_width, 1192, 2);        // 101 mm
    EXPECT_NEAR(c.paper_height, 1783, 2);       // 151 mm
    EXPECT_EQ(c.page_width, printer.width());
    EXPECT_EQ(c.page_height, printer.height());
    EXPECT_NEAR(c.page_width, 1074, 2);
    EXPECT_NEAR(c.page_height, 1547, 2);
}

// A label that cannot be printed is skipped, not treated as a failure: the call returns true, the
// position stays put and no pixel changes. A caller can therefore go on with the next label.
TEST(PrintDataMatrixLabel, AnAreaTooSmallOrATextThatDoesNotEncodePrintsNothing)
{
    struct Case {
        const char* name;
        PrinterCaps caps;
        QString text;
    };
    // At 300 dpi a symbol of 141 dots between two margins of 47 needs 235 dots, so 234 is one too
    // few in either direction. The last two rows have ample room and fail on the text alone.
    const Case cases[] = {
        {"too narrow", caps(300, 300, 0, 0, 234, 800), sgtinText(1)},
        {"too low", caps(300, 300, 0, 0, 800, 234), sgtinText(1)},
        {"empty text", caps(300, 300, 0, 0, 800, 800), QString()},
        {"Cyrillic text", caps(300, 300, 0, 0, 800, 800), QStringLiteral("0104602193010714Ж")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is larger than any area in the table, so paint that strays outside the area
        // would still show up in the comparison.
        QImage page(900, 900, QImage::Format_RGB32);
        page.fill(Qt::gray);
        QPainter canvas(&page);
        PrintLabelMetrics m(c.caps);
        const int x = m.pos_x;
        const int y = m.pos_y;
        EXPECT_TRUE(PrintDataMatrixLabel(canvas, m, c.text));
        canvas.end();
        EXPECT_EQ(m.pos_x, x);
        EXPECT_EQ(m.pos_y, y);
        QImage untouched(900, 900, QImage::Format_RGB32);
        untouched.fill(Qt::gray);
        EXPECT_EQ(page, untouched);
    }
    // The smallest area that holds one symbol between two margins prints it.
    QImage page(900, 900, QImage::Format_RGB32);
    page.fill(Qt::gray);
    QPainter canvas(&page);
    PrintLabelMetrics m(caps(300, 300, 0, 0, 235, 235));
    EXPECT_TRUE(PrintDataMatrixLabel(canvas, m, sgtinText(1)));
    canvas.end();
    // After printing, the position moves past the symbol and one margin, to 235. That is already
    // the edge of this area, and the call still succeeds: whether another label fits is not its
    // concern.
    EXPECT_EQ(m.pos_x, 47 + 141 + 47);
    // Row 187 is the last of the symbol's 141 rows, so a black pixel here shows that the column
    // runs the full height. The grey pixel checked next lies one dot left of the symbol.
    EXPECT_EQ(page.pixelColor(47, 47 + 140), QColor(Qt::black));   // the solid left column
    EXPECT_EQ(page.pixelColor(46, 47), QColor(Qt::gray));
}

TEST(PrintDataMatrixLabel, PaintsEachModuleOnItsTruncatedEdgesOverAWhiteSquare)
{
    // The module edges are cut from pos + size / n * k; a pixel between two edges has the colour
    // of that module, and nothing outside the symbol's square is painted.
    struct Case {
        const char* name;
        PrinterCaps caps;
        QString text;
    };
    const Case cases[] = {
        {"203 dpi label printer", caps(203, 203), sgtinText(6)},
        {"300 dpi, a short code", caps(300, 300, 0, 0, 600, 600), QStringLiteral("0104602193010714215abc")},
        {"600 x 300 dpi", caps(600, 300, 10, 20, 900, 600), sgtinText(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Encodes the same text separately to learn which modules should be black. The row count
        // serves both axes, as the symbols here are square, and it must be positive because the
        // edge calculation divides by it.
        const SymbolPtr symbol = EncodeDataMatrix(c.text);
        const int n = SymbolRows(symbol.get());
        ASSERT_GT(n, 0);
        PrintLabelMetrics m(c.caps);
        // The call moves the position, so the corner has to be saved first; the whole pixel
        // comparison is measured from it.
        const int x0 = m.pos_x;
        const int y0 = m.pos_y;
        QImage page(x0 + m.symbol_w + 20, y0 + m.symbol_h + 20, QImage::Format_RGB32);
        page.fill(Qt::gray);
        QPainter canvas(&page);
        ASSERT_TRUE(PrintDataMatrixLabel(canvas, m, c.text));
        canvas.end();
        EXPECT_EQ(m.pos_x, x0 + m.symbol_w + m.margin_x);
        EXPECT_EQ(m.pos_y, y0);
        // n modules have n + 1 edges. Truncating each edge makes the modules differ by a dot: 10
        // modules over 95 dots are 9.5 wide, so the edges fall at 0, 9, 19 and 28 from the corner.
        // Rounding, or adding up a fixed width, would shift the edges and fail the comparison.
        std::vector<int> cols(n + 1), rows(n + 1);
        for (int k = 0; k <= n; ++k) {
            cols[k] = int(x0 + double(m.symbol_w) / n * k);
            rows[k] = int(y0 + double(m.symbol_h) / n * k);
        }
        int wrong = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                QColor expected(Qt::gray);
                if (x >= x0 && x < x0 + m.symbol_w && y >= y0 && y < y0 + m.symbol_h) {
                    expected = QColor(Qt::white);
                    // upper_bound finds the first edge beyond x, so the index before it is the
                    // module that holds the pixel. An edge that equals x belongs to the module
                    // starting there.
                    const int col = int(std::upper_bound(cols.begin(), cols.end(), x) - cols.begin()) - 1;
                    const int row = int(std::upper_bound(rows.begin(), rows.end(), y) - rows.begin()) - 1;
                    // Truncation can pull the last edge one dot inside the square. The index is
                    // then n, which is no module, and the pixel is expected to stay white.
                    if (col < n && row < n && ModuleIsSet(symbol.get(), row, col))
                        expected = QColor(Qt::black);
                }
                // The counter rises on every mismatch, but only the first three are reported one
                // by one, so a shifted symbol does not flood the output.
                if (page.pixelColor(x, y) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    ResetProgramWideValues();
}

TEST(PrintLabelJob, A203DpiPrinterGivesOnePagePerLabelInListOrder)
{
    const QString pdf = tempPath(QStringLiteral("zebra.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    setUpPdfPrinter(printer, pdf, 203);
    // The empty text in the middle must cost no page: four entries give three pages, and the order
    // of the others is kept.
    const QStringList texts{sgtinText(1), QString(), sgtinText(2), sgtinText(3)};
    for (const QString& text : texts) {
        if (!text.isEmpty()) {
            // The two separators stand at fixed places: 2 + 14 + 2 + 13 characters come before the
            // first, at 31, and six more before the second, at 38. The remaining 46 bring the
            // length to 85.
            ASSERT_EQ(text.size(), 85);
            EXPECT_EQ(text.at(31), QChar(0x1D));
            EXPECT_EQ(text.at(38), QChar(0x1D));
        }
    }
    QString error;
    ASSERT_TRUE(PrintLabelJob(printer, texts, &error)) << error.toStdString();
    EXPECT_EQ(pdfPageCount(pdf), 3);
    const QStringList pages = renderPages(pdf, 203);
    ASSERT_EQ(pages.size(), 3);
    const QStringList expected{sgtinText(1), sgtinText(2), sgtinText(3)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decodeOnlySymbol(pages[i]), expected[i].toLatin1()) << i;
}

TEST(PrintLabelJob, A203DpiPrinterPlacesEachLabelByTheOffsets)
{
    // What the page says does not count: each label stands where the offsets put the area.
    struct Case {
        const char* name;
        int offset_x, offset_y;
        int x, y;   // the symbol's top-left corner on the page, in dots
    };
    // The last row traces as 47 / 8 = 5 whole millimetres, which are 39 dots, and with the margin
    // of 31 the symbol starts at 70. Without the truncation to millimetres it would start at 78.
    const Case cases[] = {
        {"default offsets", 110, 0, 134, 31},
        {"offsets 80 and 24", 80, 24, 110, 54},
        {"-9 is 7 dots above", 110, -9, 134, 24},
        {"a vertical offset of whole millimetres only", 0, 47, 31, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zebra_offset_x = c.offset_x;
        zebra_offset_y = c.offset_y;
        // The offsets are part of the file name, so each case reads back its own PDF and not one
        // left by the case before.
        const QString pdf = tempPath(QStringLiteral("zebra-%1-%2.pdf").arg(c.offset_x).arg(c.offset_y));
        QPrinter printer(QPrinter::HighResolution);
        setUpPdfPrinter(printer, pdf, 203);
        printer.setPageSize(QPageSize(QSizeF(40, 30), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QString error;
        ASSERT_TRUE(PrintLabelJob(printer, {sgtinText(4), sgtinText(5)}, &error)) << error.toStdString();
        const QStringList pages = renderPages(pdf, 203);
        ASSERT_EQ(pages.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const auto found = decodePage(pages[i]);
            ASSERT_EQ(found.size(), 1u) << i;
            EXPECT_EQ(found[0].text, sgtinText(4 + i).toLatin1());
            EXPECT_NEAR(found[0].x, c.x, 2) << i;
            EXPECT_NEAR(found[0].y, c.y, 2) << i;
        }
    }
    ResetProgramWideValues();
}

// Away from 203 dpi a sheet holds several labels. The step is 141 + 47 = 188 dots: three across
// end at 611 of 708, and a fourth would need 799; two down end at 423 of 472, and a third would
// need 611. The seventh label therefore opens a second page at the first position.
TEST(PrintLabelJob, LabelsRunAcrossThenDownThenOntoANewPage)
{
    const QString pdf = tempPath(QStringLiteral("sheet.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    setUpPdfPrinter(printer, pdf, 300);
    printer.setPageSize(QPageSize(QSizeF(60, 40), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QStringList texts;
    for (int k = 1; k <= 7; ++k)
        texts << sgtinText(k);
    QString error;
    ASSERT_TRUE(PrintLabelJob(printer, texts, &error)) << error.toStdString();
    // 708 x 472 dots: symbols of 141 with margins of 47 fit three across and two down.
    const QStringList pages = renderPages(pdf, 300);
    ASSERT_EQ(pages.size(), 2);
    const auto first = decodePage(pages[0]);
    ASSERT_EQ(first.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].text, texts[i].toLatin1());
        // The index turns into column i % 3 and row i / 3, so i = 4 is expected at 47 + 188 = 235
        // in both directions. This also relies on decodePage returning the symbols row by row.
        EXPECT_NEAR(first[i].x, 47 + 188 * (i % 3), 4);
        EXPECT_NEAR(first[i].y, 47 + 188 * (i / 3), 4);
    }
    const auto second = decodePage(pages[1]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, texts[6].toLatin1());
    EXPECT_NEAR(second[0].x, 47, 4);
    EXPECT_NEAR(second[0].y, 47, 4);
}

// The folder does not exist, so the output file cannot be opened and the job has to stop before
// any label. The error names the output file, and the folder must not be created along the way.
TEST(PrintLabelJob, APrinterThatCannotStartAbortsTheJob)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPdfPrinter(printer, tempPath(QStringLiteral("no-such-folder/labels.pdf")), 203);
    QString error;
    EXPECT_FALSE(PrintLabelJob(printer, {sgtinText(1)}, &error));
    EXPECT_EQ(error, QStringLiteral("Принтер \"%1\" не начал задание.").arg(printer.outputFileName()));
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("no-such-folder/labels.pdf"))));
}

TEST(PrintLabelJob, AJobThatCannotBeWrittenOutFails)
{
    // The device takes the job but refuses every byte, as a full disk or a lost printer does.
    QPrinter printer(QPrinter::HighResolution);
    // On Linux /dev/full opens normally and fails each write for lack of space. Starting the job
    // therefore proves nothing, and the failure has to be noticed when the output is written.
    setUpPdfPrinter(printer, QStringLiteral("/dev/full"), 203);
    QStringList texts;
    for (int k = 1; k <= 40; ++k)
        texts << sgtinText(k);
    QString error;
    EXPECT_FALSE(PrintLabelJob(printer, texts, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"/dev/full\""))) << error.toStdString();
}

TEST(PrintDataMatrixLabel, APrinterThatRefusesANewPageFailsTheJob)
{
    // A printer that is not printing refuses new pages, as one that failed in the middle does.
    QPrinter printer(QPrinter::HighResolution);
    setUpPdfPrinter(printer, tempPath(QStringLiteral("inactive.pdf")), 203);
    QImage page(400, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter canvas(&page);
    // The labels are painted into the image, while the printer handed to the metrics is the one
    // asked for new pages. At 203 dpi each label has its own page, and the page is turned before
    // the second label rather than after the first, so the first call succeeds and the second
    // fails.
    PrintLabelMetrics m(caps(203, 203), &printer);
    EXPECT_TRUE(PrintDataMatrixLabel(canvas, m, sgtinText(1)));
    EXPECT_FALSE(PrintDataMatrixLabel(canvas, m, sgtinText(2)));
    ResetProgramWideValues();
}

// ---- The symbol's popup on the main window ---------------------------------------------------

class LabelMenu : public MarkingWindowFixture {
protected:
    // The hook is program-wide and its lambda may hold this fixture's pointer, so it is cleared
    // before the fixture goes away. Otherwise a later print command would call into a destroyed
    // object.
    void TearDown() override
    {
        SetPrintDialogHook({});
        MarkingWindowFixture::TearDown();
    }
    // The print dialog answers with a PDF printer at 203 dpi, writing to a new file.
    QString answerWithPdf()
    {
        // The counter is static, so it keeps rising over all tests of the process and each answer
        // gets a file of its own.
        static int n = 0;
        const QString pdf = tempPath(QStringLiteral("menu%1.pdf").arg(++n));
        // The path is captured by value because the hook runs later, when the menu item is
        // triggered and this function has returned. Returning true stands for an accepted dialog.
        SetPrintDialogHook([pdf, this](QWidget* owner, QPrinter& printer) {
            dialog_owners.push_back(owner);
            setUpPdfPrinter(printer, pdf, 203);
            // A small sheet renders and decodes faster; the label's place does not depend on it.
            printer.setPageSize(QPageSize(QSizeF(40, 30), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
            printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
            return true;
        });
        return pdf;
    }
    QList<QByteArray> printedTexts(const QString& pdf)
    {
        QList<QByteArray> texts;
        for (const QString& page : renderPages(pdf, 203))
            texts << decodeOnlySymbol(page);
        return texts;
    }
    // Gains one entry for each dialog opened through answerWithPdf and is not emptied between
    // commands, so its length shows how often the user was asked.
    std::vector<QWidget*> dialog_owners;
};

TEST_F(LabelMenu, PrintsTheSelectedTheCheckedAndTheUncheckedCodesInListOrder)
{
    startOnParty();
    const int count = w->CheckListBoxSGTIN->count();
    ASSERT_GE(count, 4);
    w->CheckListBoxSGTIN->item(1)->setCheckState(Qt::Checked);
    w->CheckListBoxSGTIN->item(3)->setCheckState(Qt::Checked);
    // The current line is deliberately one without a tick: printing one code must follow the
    // selection, and the same code must turn up again among the unchecked ones.
    w->CheckListBoxSGTIN->setCurrentRow(2);
    QList<QByteArray> checked, unchecked;
    for (int i = 0; i < count; ++i)
        (i == 1 || i == 3 ? checked : unchecked) << BuildDataMatrixText(w->get_sgtin(i)).toLatin1();

    struct Case {
        QAction* item;
        QList<QByteArray> expected;
    };
    const Case cases[] = {
        {w->pu_print_one, {BuildDataMatrixText(w->get_sgtin(2)).toLatin1()}},
        {w->pu_print_checked, checked},
        {w->pu_print_unchecked, unchecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->text().toStdString());
        messages.clear();
        const QString pdf = answerWithPdf();
        c.item->trigger();
        // At 203 dpi each label takes a page, so the page count equals the number of codes.
        EXPECT_EQ(pdfPageCount(pdf), c.expected.size());
        EXPECT_EQ(printedTexts(pdf), c.expected);
        // The job says how many labels it printed.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, QMessageBox::Information);
        // Both %1 markers are replaced by the single arg call, so two codes read as "2 из 2".
        EXPECT_EQ(messages[0].text,
                  QStringLiteral("Напечатано этикеток: %1 из %1.").arg(c.expected.size()));
    }
    EXPECT_EQ(dialog_owners, std::vector<QWidget*>(3, w.get()));
}

TEST_F(LabelMenu, OneLineWithNoLineSelectedPrintsNothing)
{
    startOnParty();
    w->CheckListBoxSGTIN->setCurrentRow(-1);
    // With no current line the code is an empty string, which a job skips. The loop below accepts
    // pages without a symbol as well as no pages at all.
    ASSERT_EQ(w->get_sgtin(-1), QString());
    const QString pdf = answerWithPdf();
    w->pu_print_one->trigger();
    for (const QString& page : renderPages(pdf, 203))
        EXPECT_TRUE(decodePage(page).empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(LabelMenu, ACancelledDialogPrintsNothingAndAFailingPrinterIsShown)
{
    startOnParty();
    // The printer is fully set up before the refusal, so the missing file shows that a cancelled
    // dialog stops the command before printing starts, and it does so without a message.
    SetPrintDialogHook([](QWidget*, QPrinter& printer) {
        setUpPdfPrinter(printer, tempPath(QStringLiteral("cancelled.pdf")), 203);
        return false;
    });
    w->pu_print_one->trigger();
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("cancelled.pdf"))));
    EXPECT_TRUE(messages.empty());

    SetPrintDialogHook([](QWidget*, QPrinter& printer) {
        setUpPdfPrinter(printer, tempPath(QStringLiteral("missing-folder/labels.pdf")), 203);
        return true;
    });
    w->pu_print_one->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    // Only the heading is compared, because the text after it is the reason for the failure and
    // varies with the printer.
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Ошибка печати.\n\n"))) << messages[0].text.toStdString();
}
