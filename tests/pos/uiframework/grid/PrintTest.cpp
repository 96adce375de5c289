// The grid frame's output tools: copy, print (read back from a PDF), export dispatch, auto
// width and the highlighting dialog.
#include "GridFrameHost.h"

#include "uiframework/grid/ExcelExport.h"
#include "uiframework/grid/OpenOfficeExport.h"
#include "uiframework/grid/PrintDBGridEh.h"

#include "clock/Clock.h"
#include "foundation/AppGlobals.h"
#include "uiframework/highlight/PaintGrid.h"

#include <QDir>
#include <QImage>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kel::pos::test {
namespace {

// The blank between the digit groups of the numbers the grid shows. It looks like an ordinary one
// but does not compare equal to it.
const QChar kNbsp(0x00A0);

// Puts a counter in place of the preview window, so the print action can run without a user, and
// keeps the title it would print. Tests that need real pages or the real window set another runner
// or clear this one.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TPrintDBGridEh::SetPreviewRunner([this](TPrintDBGridEh& p) {
            ++previews;
            title = p.BeforeGridText;
        });
    }
    // The runner holds a pointer to the fixture and must not outlive it. Clearing it also removes
    // a runner that a test has set for itself.
    void TearDown() override { TPrintDBGridEh::SetPreviewRunner({}); }

    // The numbering starts at 1 on each call, so a second call adds numbers that are already
    // there. The prices lie above a thousand, 1002.5 for row 2, so that their texts have digit
    // groups.
    void Fill(int rows)
    {
        for (int i = 1; i <= rows; ++i)
            h.Add(i, QStringLiteral("Товар %1").arg(i), {}, 1000.5 + i);
    }
    GridFrameHost h;
    int previews = 0;
    QString title;
};

TEST_F(PrintTest, CopyOfSelectedRowsDropsDigitGroupsAndKeepsTheColumnsOwnHandler)
{
    Fill(3);
    h.fr->SetMultiSelect(true);
    h.Bind();
    TGridColumn* name = h.Column("NAME");
    name->OnGetCellText = [](TGridColumn&, int, QString& text) { text += QStringLiteral(" (своё)"); };
    // Checked first, since the missing no-break space in the copy proves nothing unless the grid
    // shows one.
    ASSERT_TRUE(h.Column("PRICE")->CellText(0).contains(kNbsp));
    h.Select({2, 3});
    h.fr->actGridCopyExecute();
    const QStringList lines = h.clipboard.text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);   // titles and two rows
    EXPECT_TRUE(lines[1].contains(QStringLiteral("1002,50"))) << lines[1].toStdString();
    // The copy holds the texts the grid shows, the column's own handler included.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Товар 2 (своё)"))) << lines[1].toStdString();
    EXPECT_FALSE(h.clipboard.text.contains(kNbsp));
    // The column's own handler is back and works.
    ASSERT_TRUE(bool(name->OnGetCellText));
    EXPECT_EQ(name->CellText(0), QStringLiteral("Товар 1 (своё)"));
    // The grid has its digit groups again after the copy, so dropping them was for the time of the
    // copy alone.
    EXPECT_TRUE(h.Column("PRICE")->CellText(0).contains(kNbsp));
}

TEST_F(PrintTest, CopyOfTheCurrentCellWithoutSelection)
{
    Fill(2);
    h.Add(3, QStringLiteral("Пустая цена"));
    h.ds->Last();
    h.ds->Edit();
    // Cleared through an edit, so that the cell is null and not a number.
    h.ds->FBN(u"PRICE")->Clear();
    h.ds->Post();
    h.Bind();
    h.fr->Grid->SetCurrentColumn(h.Column("PRICE")->ID());
    h.ds->First();
    h.fr->actGridCopyExecute();
    // The clipboard holds the bare text of the cell, with no title and no line end, and 1001.5
    // comes without its digit group.
    EXPECT_EQ(h.clipboard.text, QStringLiteral("1001,50"));
    // A null cell copies nothing: the clipboard keeps what it had.
    h.ds->Last();
    h.fr->actGridCopyExecute();
    EXPECT_EQ(h.clipboard.text, QStringLiteral("1001,50"));
}

// 3000 rows print at once, 3001 ask first, and one selected row does away with the question. The
// answer No ends the action with EAbort and without a preview.
TEST_F(PrintTest, MoreThan3000RowsAskUnlessARowIsSelected)
{
    struct Case {
        int rows;
        bool select;
        QMessageBox::StandardButton answer;
        int questions, shown;
    };
    const Case cases[] = {
        {3000, false, QMessageBox::Yes, 0, 1},
        {3001, false, QMessageBox::Yes, 1, 1},
        {3001, false, QMessageBox::No, 1, 0},
        {3001, true, QMessageBox::No, 0, 1},
    };
    Fill(3000);
    h.fr->SetMultiSelect(true);
    h.Bind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        // The table grows from case to case and does not shrink, so the case with 3000 rows has to
        // come first.
        if (h.ds->RecordCount() < c.rows)
            Fill(1);
        h.fr->Grid->SelectedRows().Clear();
        if (c.select)
            h.Select({7});
        // Made anew for each case, so that the questions of the one before do not count.
        Questions q;
        q.answer = c.answer;
        previews = 0;
        if (c.shown) {
            h.fr->actPrintGridExecute();
        } else {
            EXPECT_THROW(h.fr->actPrintGridExecute(), EAbort);
        }
        ASSERT_EQ(q.asked.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(q.asked[0], QStringLiteral("Вывести на печать 3001 позиций?"));
            // No is the default button, so a stray Enter does not start a long printout.
            EXPECT_EQ(q.defaults[0], QMessageBox::No);
        }
        EXPECT_EQ(previews, c.shown);
    }
    // The title kept from the last preview carries its font with it, name and weight, along with
    // the words.
    EXPECT_TRUE(title.contains(QStringLiteral("Остатки товаров")));
    EXPECT_TRUE(title.contains(QStringLiteral("Arial")));
    EXPECT_TRUE(title.contains(QStringLiteral("bold")));
}

// The printed pages, read back with pdftotext.
TEST_F(PrintTest, PrintedPagesCarryTitleRowsColoursAndFooter)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // The page footer prints the current time, so the clock is stopped to make it a known text.
    kel::ScopedManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    Fill(3000);
    h.Bind();
    h.Column("NAME")->SetWidth(150);
    h.fr->Grid->OnGetCellParams = [](TGridColumn* c, int row, QColor& font, QColor& back) {
        if (row == 0 && c && c->FieldName() == QStringLiteral("NAME")) {
            font = Qt::red;
            back = Qt::yellow;
        }
    };
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("grid.pdf"));
    int pages = 0;
    // Takes the place of the fixture's runner, so that the ordinary print action ends in a PDF
    // file.
    TPrintDBGridEh::SetPreviewRunner([&](TPrintDBGridEh& p) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        pages = p.Print(printer);
    });
    Questions q;
    h.fr->actPrintGridExecute();
    // Exactly 3000 rows, the most that print without a question.
    EXPECT_TRUE(q.asked.isEmpty());
    ASSERT_GT(pages, 10);

    QProcess run;
    run.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString text = QString::fromUtf8(run.readAllStandardOutput());
    // pdftotext ends a page with a form feed, so the pieces can be counted against the number of
    // pages Print returned.
    const QStringList pageTexts = text.split(QChar(u'\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    EXPECT_TRUE(pageTexts[0].contains(QStringLiteral("Остатки товаров")));
    // The title stands on the first page alone, unlike the column titles.
    EXPECT_FALSE(pageTexts[1].contains(QStringLiteral("Остатки товаров")));
    EXPECT_TRUE(pageTexts[0].contains(QStringLiteral("Название")));
    EXPECT_TRUE(pageTexts[1].contains(QStringLiteral("Название")));   // titles on every page
    // The blank after the number keeps "Товар 10" and its like from passing for row 1.
    EXPECT_TRUE(pageTexts[0].contains(QStringLiteral("Товар 1 ")));
    EXPECT_TRUE(pageTexts.last().contains(QStringLiteral("Товар 3000")));
    EXPECT_TRUE(pageTexts[0].contains(QStringLiteral("05.03.2024 14:07:09")));
    EXPECT_TRUE(pageTexts[0].contains(QStringLiteral("1/%1").arg(pages)));
    EXPECT_TRUE(pageTexts.last().contains(QStringLiteral("%1/%1").arg(pages)));
    // Row 3000 costs 1000.5 + 3000 = 4000.50. The PDF may give back the group separator as either
    // kind of blank, so both are accepted.
    EXPECT_TRUE(text.contains(QStringLiteral("4") + kNbsp + QStringLiteral("000,50"))
                || text.contains(QStringLiteral("4 000,50")));

    // The first row's name cell is yellow on the first page.
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    ASSERT_FALSE(pdftoppm.isEmpty());
    QProcess render;
    // Draws page 1 alone at a low resolution, enough to find a patch of colour. The number in the
    // image's name depends on the page count, hence the search by pattern.
    render.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"),
                            QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QStringList images = QDir(dir.path()).entryList({QStringLiteral("page*.png")});
    ASSERT_EQ(images.size(), 1);
    const QImage page(dir.filePath(images[0]));
    int yellow = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The limits are loose because pixels on the edges and around the red text are blends
            // and not pure yellow.
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 80;
        }
    EXPECT_GT(yellow, 20);
}

// With rows selected the printout holds only them (which is why a long list then prints
// without the question).
TEST_F(PrintTest, SelectedRowsAloneArePrinted)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // Six rows keep the numbers to one digit; with ten, "Товар 1" would also be found in "Товар
    // 10".
    Fill(6);
    h.fr->SetMultiSelect(true);
    h.Bind();
    QTemporaryDir dir;
    // The goods names the printout holds.
    auto printed = [&] {
        const QString pdf = dir.filePath(QStringLiteral("rows.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Prints directly, past the preview and the question, so the choice of rows is seen to lie
        // in Print itself.
        TPrintDBGridEh(h.fr->Grid).Print(printer);
        QProcess run;
        run.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(run.waitForFinished(60000));
        const QString text = QString::fromUtf8(run.readAllStandardOutput());
        QStringList ids;
        for (int i = 1; i <= 6; ++i)
            if (text.contains(QStringLiteral("Товар %1").arg(i)))
                ids << QString::number(i);
        return ids.join(u',');
    };
    EXPECT_EQ(printed(), QStringLiteral("1,2,3,4,5,6"));
    // Selected as 5 and 2. The list is built by counting from 1 to 6, so "2,5" tells which rows
    // were printed and not in what order.
    h.Select({5, 2});
    EXPECT_EQ(printed(), QStringLiteral("2,5"));
}

TEST_F(PrintTest, PreviewWindowShowsThePages)
{
    // Without a runner Preview opens the real window.
    TPrintDBGridEh::SetPreviewRunner({});
    Fill(60);
    h.Bind();
    bool seen = false;
    // Set up before the call, because Preview does not return while the window is open. The timer
    // fires inside the window's own event loop, notes that it is visible and closes it, which lets
    // the test go on.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible()) {
                seen = true;
                d->reject();
            }
        }
    });
    TPrintDBGridEh printer(h.fr->Grid);
    printer.Preview();
    EXPECT_TRUE(seen);
}

TEST_F(PrintTest, WideGridShrinksToThePageWidth)
{
    Fill(5);
    h.Bind();
    // Four columns of 900 make 3600, far more than a page is wide.
    for (const char* f : {"MED_ID", "NAME", "NOTE", "PRICE"})
        h.Column(f)->SetWidth(900);
    TPrintDBGridEh printer(h.fr->Grid);
    QTemporaryDir dir;
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(dir.filePath(QStringLiteral("wide.pdf")));
    EXPECT_EQ(printer.Print(pdf), 1);   // the columns go across one page, not onto more
}

TEST_F(PrintTest, ExportGoesByTheOfficeSettingWithControlsEnabledAfterwards)
{
    Fill(3);
    h.Bind();
    {
        // Excel: the workbook is written and handed to the desktop (here to the test).
        QTemporaryDir work;
        // The workbook goes to a folder that vanishes at the end of this block; the setting is
        // taken back before that.
        SetExcelWorkDir(work.path());
        QStringList opened;
        SetOpenDocumentHook([&](const QString& f) { opened << f; return true; });
        glOpenOffice = false;
        h.fr->actExportExcelExecute();
        SetOpenDocumentHook({});
        SetExcelWorkDir({});
        ASSERT_EQ(opened.size(), 1);
        EXPECT_TRUE(opened[0].endsWith(QStringLiteral(".xlsx")));
        // The dataset's controls must be enabled again after the export, or the grid would no
        // longer follow its data.
        EXPECT_FALSE(h.ds->ControlsDisabled());
    }
    {
        // OpenOffice: our .ods goes to the desktop (here to the test); with the default
        // parameters a failure is shown by the export, once, and not raised.
        glOpenOffice = true;
        QStringList opened;
        // Captured by reference, so the second export below can be made to fail by changing it.
        bool opens = true;
        SetOpenDocumentHook([&](const QString& f) {
            opened << f;
            return opens;
        });
        QStringList shown;
        SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                              QMessageBox::StandardButton) {
            shown << text;
            return QMessageBox::Ok;
        });
        h.fr->actExportExcelExecute();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_TRUE(opened[0].endsWith(QStringLiteral(".ods")));
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_FALSE(h.ds->ControlsDisabled());
        opens = false;
        CaughtErrors caught;
        // Goes through the action itself, as a click does, so an error that got out would land in
        // caught. None may: the export has already shown it.
        h.fr->actExportExcel->trigger();
        EXPECT_TRUE(caught.messages.isEmpty());
        EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка выгрузки данных : Пакет OpenOffice/LibreOffice не установлен.")});
        EXPECT_FALSE(h.ds->ControlsDisabled());
        SetMessageBoxHook({});
        SetOpenDocumentHook({});
        // A global that other tests read as well, so it goes back to the value for Excel.
        glOpenOffice = false;
    }
}

TEST_F(PrintTest, AutoWidthFitsTheTexts)
{
    h.Add(1, QStringLiteral("Очень длинное название товара, которое не помещается в узкую колонку"));
    h.Bind();
    h.Column("NAME")->SetWidth(20);
    // A column without a field stands for the image column: its width stays.
    TGridColumn* image = h.fr->Grid->Columns().Insert(0);
    image->SetWidth(72);
    // Makes sure that the frame takes the new column for its image column; otherwise the unchanged
    // width would prove nothing.
    ASSERT_EQ(h.fr->FindImageCol(), image);
    h.fr->actColumnAutoWidthExecute();
    EXPECT_GT(h.Column("NAME")->Width(), 200);
    EXPECT_EQ(image->Width(), 72);
}

// The highlighting dialog as a test answers it.
class NoChangeDlg : public IPaintDlg {
public:
    // The counter belongs to the test, since the dialog itself is handed over to the code that
    // runs it and may be gone when the test looks.
    explicit NoChangeDlg(int* runs) : FRuns(runs) {}
    bool ExecDlg(TPaintItemList&, const TPaintItemList&, bool&, const TPaintItemList&, const TPaintItemList&) override
    {
        ++*FRuns;
        return false;
    }

private:
    int* FRuns;
};

TEST_F(PrintTest, HighlightingActionOpensTheDialog)
{
    Fill(1);
    h.Bind();
    int runs = 0;
    // A new dialog for each request, with ownership passing to the caller.
    TPaintGrid::SetPaintDlgFactory([&](TPaintGrid&) { return std::make_unique<NoChangeDlg>(&runs); });
    h.fr->actPaintGridExecute();
    // The factory refers to a local variable of this test and must not stay behind.
    TPaintGrid::SetPaintDlgFactory({});
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace kel::pos::test
