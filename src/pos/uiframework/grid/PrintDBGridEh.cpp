/*
 * Prints a grid on paper or shows it in a preview, with an optional HTML text before it and a time
 * stamp and page number at the foot of each page. Preview either calls a replacement runner set
 * for the whole process or opens Qt's dialog, which calls Print whenever it needs the pages. Print
 * works in two passes: it first measures all rows and divides them into pages, then paints,
 * because the page total must be known for the first page's "1/N". Both passes calculate in 96 dpi
 * screen pixels, and a single painter scale carries them to the printer's resolution.
 */
#include "PrintDBGridEh.h"

#include "DBGridEh.h"

#include "clock/Clock.h"
#include "text/RuFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableView>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace kel::pos {

namespace {

// One runner for all instances, created at first use. An empty one means the normal preview
// dialog.
TPrintDBGridEh::TPreviewRunner& PreviewRunner()
{
    static TPrintDBGridEh::TPreviewRunner runner;
    return runner;
}

// Layout happens in screen pixels (96 per inch); the painter scales them onto the page.
constexpr double kScreenDpi = 96.0;
// Space between a cell's frame and its text. Measuring and drawing both subtract it, so the two
// must stay in step.
constexpr double kPad = 3.0;

// Gives the font a fixed pixel size so that the painter's scale alone decides its size on paper; a
// point size would also follow the printer's resolution. 8 points become 8 * 96 / 72 = 10.67,
// rounded to 11 pixels. A pixel size already set is kept.
QFont PixelFont(QFont f, double defaultPoints)
{
    double px = f.pixelSize() > 0 ? f.pixelSize() : (f.pointSizeF() > 0 ? f.pointSizeF() : defaultPoints) * kScreenDpi / 72.0;
    f.setPixelSize(std::max(1, int(px + 0.5)));
    return f;
}

// An invalid colour means the handler set none: black text and no fill.
struct TCell {
    QString Text;
    QColor Font, Back;
};

// A run of consecutive rows on one page. First indexes the list of printed rows, not the dataset.
struct TPageRows {
    int First = 0;
    int Count = 0;
    bool Title = false;    // the text before the grid stands on this page
    bool Footer = false;   // the grid's footer row ends this page
};

} // namespace

TPrintDBGridEh::TPrintDBGridEh(TDBGridEh* grid, QObject* owner) : QObject(owner), FGrid(grid)
{
    setObjectName(QStringLiteral("PrintGrid"));
}

void TPrintDBGridEh::SetPreviewRunner(TPreviewRunner runner)
{
    PreviewRunner() = std::move(runner);
}

void TPrintDBGridEh::Preview()
{
    if (PreviewRunner()) {
        PreviewRunner()(*this);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dlg(&printer, FGrid ? FGrid->window() : nullptr);
    // The dialog may ask for the pages repeatedly, so Print must work from the start each time and
    // on the printer it is given.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this](QPrinter* p) { Print(*p); });
    dlg.exec();
}

// Returns the number of pages, or 0 without a grid.
int TPrintDBGridEh::Print(QPrinter& printer)
{
    TDBGridEh* grid = FGrid.data();
    if (!grid)
        return 0;
    // Set before the paint rectangle is read below, since the margins determine it.
    printer.setPageMargins(QMarginsF(MarginMM, MarginMM, MarginMM, MarginMM), QPageLayout::Millimeter);
    TDataSet* ds = grid->DataSet();
    const std::vector<TGridColumn*> cols = grid->Columns().VisibleInOrder();
    // With rows selected only they are printed, in the order shown; else every row shown.
    std::vector<int> printed;
    if (ds && ds->Active()) {
        TSelectedRows& sel = grid->SelectedRows();
        sel.Refresh();
        if (sel.Count() > 0) {
            // A bookmark that no longer leads to a row is skipped.
            for (int i = 0; i < sel.Count(); ++i)
                if (const int row = ds->RowOfBookmark(sel.Items(i)); row >= 0)
                    printed.push_back(row);
            // Row numbers are sorted, so the order of selecting does not matter.
            std::sort(printed.begin(), printed.end());
        } else {
            for (int row = 0; row < ds->RecordCount(); ++row)
                printed.push_back(row);
        }
    }
    const int rowCount = int(printed.size());

    const QFont cellFont = PixelFont(grid->View()->font(), 8);
    QFont titleFont = cellFont;
    titleFont.setBold(true);
    QFont pageFont(QStringLiteral("Tahoma"));
    pageFont = PixelFont(pageFont, 8);
    const QFontMetricsF cellFm(cellFont), titleFm(titleFont), pageFm(pageFont);

    double gridWidth = 0;
    std::vector<double> widths;
    for (TGridColumn* c : cols) {
        widths.push_back(std::max(8, c->Width()));
        gridWidth += widths.back();
    }
    const QRectF pageRect = printer.pageLayout().paintRectPixels(printer.resolution());
    // At 1200 dpi the scale is 12.5. A grid 1000 pixels wide would need 12500 device pixels; on a
    // paint area of 9000 the scale drops to 9, and texts shrink with the columns. A narrow grid is
    // never enlarged.
    double scale = printer.resolution() / kScreenDpi;
    if (gridWidth > 0 && gridWidth * scale > pageRect.width())
        scale = pageRect.width() / gridWidth;   // fit to the page width
    // The page size in layout units, after any shrinking: a smaller scale means more rows fit on a
    // page.
    const double pageW = pageRect.width() / scale;
    const double pageH = pageRect.height() / scale;

    // The text before the grid, laid out at screen resolution in page units.
    QTextDocument before;
    double beforeH = 0;
    if (!BeforeGridText.isEmpty()) {
        before.setHtml(BeforeGridText);
        before.setTextWidth(std::min(pageW, std::max(gridWidth, 1.0)));
        beforeH = before.size().height();
    }

    // Cells: texts and colours once, row heights stretched to the wrapped text.
    auto isNumeric = [](TGridColumn* c) { return c->Field() && IsNumericType(c->Field()->DataType()); };
    // Texts and colours are fetched once here and only painted later, so the cell handler runs
    // once per cell and the heights match what is drawn.
    std::vector<std::vector<TCell>> cells(static_cast<std::size_t>(rowCount));
    std::vector<double> heights(static_cast<std::size_t>(rowCount));
    const double lineH = cellFm.height() + 2 * kPad;
    for (int r = 0; r < rowCount; ++r) {
        auto& row = cells[std::size_t(r)];
        row.resize(cols.size());
        double h = lineH;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            TCell& cell = row[i];
            const int viewRow = printed[std::size_t(r)];
            cell.Text = cols[i]->Field() ? cols[i]->CellText(viewRow) : QString();
            if (grid->OnGetCellParams)
                grid->OnGetCellParams(cols[i], viewRow, cell.Font, cell.Back);
            if (!cell.Text.isEmpty()) {
                // The text wraps at the column's width less the padding, 94 for a column of 100;
                // the huge height leaves it free to grow. The tallest cell sets the height of the
                // row.
                const QRectF br = cellFm.boundingRect(QRectF(0, 0, std::max(1.0, widths[i] - 2 * kPad), 1e6),
                                                      Qt::TextWordWrap, cell.Text);
                h = std::max(h, br.height() + 2 * kPad);
            }
        }
        heights[std::size_t(r)] = h;
    }
    int titleLines = 1;
    // All titles share the height of the one with the most lines; one line break makes two lines.
    for (TGridColumn* c : cols)
        titleLines = std::max<int>(titleLines, int(c->TitleLines().count(u'\n')) + 1);
    const double titleH = titleLines * titleFm.height() + 2 * kPad;
    const bool hasFooter = grid->FooterRowCount() > 0 && grid->Columns().HasFooters();
    // Brings the totals up to date before FooterValue is read while painting.
    if (hasFooter)
        grid->Columns().RecalcFooters();
    const double footerRowH = hasFooter ? lineH : 0;
    // Two text lines are kept free at the bottom of each page for the stamp and page number.
    const double pageFooterH = pageFm.height() * 2;
    const double bodyH = pageH - pageFooterH;

    // Pages: rows go on while they fit under the column titles.
    std::vector<TPageRows> pages;
    int next = 0;
    bool footerDone = !hasFooter;
    // Runs at least once, so a grid without rows still gives a page with its titles.
    do {
        TPageRows page;
        page.First = next;
        double y = 0;
        if (pages.empty() && beforeH > 0) {
            page.Title = true;
            y += beforeH;
        }
        if (!cols.empty())
            y += titleH;
        // The first row of a page is accepted even when it is too tall; otherwise the loop would
        // add empty pages for ever. With a body of 900, titles of 20 and rows of 300, two rows end
        // at 620 and the third, at 920, goes to the next page.
        while (next < rowCount && (page.Count == 0 || y + heights[std::size_t(next)] <= bodyH)) {
            y += heights[std::size_t(next)];
            ++next;
            ++page.Count;
        }
        // When the footer does not fit below the last row, the loop makes one more page holding
        // just the titles and the footer.
        if (next >= rowCount && !footerDone && (page.Count == 0 || y + footerRowH <= bodyH)) {
            page.Footer = true;
            footerDone = true;
        }
        pages.push_back(page);
    } while (next < rowCount || !footerDone);

    // Taken once, so all pages carry the same time.
    const QDateTime now = kel::Now();
    const QString stamp = kel::RuFormat::formatDate(now.date()) + u' ' + kel::RuFormat::formatTime(now.time());
    QPainter p(&printer);
    p.scale(scale, scale);
    // Width 0 makes a cosmetic pen, one device pixel wide at any scale.
    const QPen gridPen(QColor(160, 160, 160), 0);
    const int pageCount = int(pages.size());
    for (int pi = 0; pi < pageCount; ++pi) {
        // The painter has already opened the first page; a call before it would leave a blank
        // sheet.
        if (pi > 0)
            printer.newPage();
        const TPageRows& page = pages[std::size_t(pi)];
        double y = 0;
        if (page.Title) {
            p.save();
            before.drawContents(&p, QRectF(0, 0, pageW, beforeH));
            p.restore();
            y += beforeH;
        }
        // Draws one row of cells from the left edge. The callback comes first, so the frame lies
        // over its fill, and the pen is set anew each time because the callback changes it.
        auto drawRow = [&](double top, double h, const std::function<void(std::size_t, const QRectF&)>& cell) {
            double x = 0;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                const QRectF r(x, top, widths[i], h);
                cell(i, r);
                p.setPen(gridPen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
                x += widths[i];
            }
        };
        if (!cols.empty()) {
            p.setFont(titleFont);
            drawRow(y, titleH, [&](std::size_t i, const QRectF& r) {
                p.fillRect(r, QColor(236, 236, 236));
                p.setPen(Qt::black);
                p.drawText(r.adjusted(kPad, kPad, -kPad, -kPad), Qt::AlignCenter | Qt::TextWordWrap, cols[i]->TitleLines());
            });
            y += titleH;
        }
        p.setFont(cellFont);
        for (int r = page.First; r < page.First + page.Count; ++r) {
            const auto& row = cells[std::size_t(r)];
            drawRow(y, heights[std::size_t(r)], [&](std::size_t i, const QRectF& rect) {
                const TCell& cell = row[i];
                if (cell.Back.isValid())
                    p.fillRect(rect, cell.Back);
                p.setPen(cell.Font.isValid() ? cell.Font : QColor(Qt::black));
                // Numbers go right and the rest left, at the top of the cell, since a neighbour's
                // wrapped text may make the row taller.
                const Qt::Alignment align = (isNumeric(cols[i]) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
                p.drawText(rect.adjusted(kPad, kPad, -kPad, -kPad), int(align) | Qt::TextWordWrap, cell.Text);
            });
            y += heights[std::size_t(r)];
        }
        if (page.Footer) {
            p.setFont(titleFont);
            drawRow(y, footerRowH, [&](std::size_t i, const QRectF& rect) {
                p.setPen(QColor(0, 0, 128));
                const Qt::Alignment align = (isNumeric(cols[i]) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
                p.drawText(rect.adjusted(kPad, 0, -kPad, 0), int(align), cols[i]->FooterValue());
            });
        }
        p.setFont(pageFont);
        p.setPen(Qt::black);
        // The strip is 1.2 lines high at the page's lower edge, which leaves 0.8 of the two
        // reserved lines as a gap below the grid.
        const QRectF foot(0, pageH - pageFm.height() * 1.2, pageW, pageFm.height() * 1.2);
        p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, stamp);
        p.drawText(foot, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("%1/%2").arg(pi + 1).arg(pageCount));
    }
    // Finishes the print job before the page count is returned.
    p.end();
    return pageCount;
}

} // namespace kel::pos
