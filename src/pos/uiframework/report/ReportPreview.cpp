/*
 * Shows the prepared pages of a report in a dialog, one page at a time. Page and zoom changes end
 * in UpdateView, which corrects the page number, brings the tool bar in line and hands page and
 * zoom to the page widget to paint. Window and widget hold a reference to the report, not a copy,
 * so the report must outlive both, and page set-up alters that very report. Questions to the user
 * go through one program-wide prompter, created on first use.
 */
#include "ReportPreview.h"

#include "KelReport.h"
#include "ReportPrepared.h"

#include "foundation/db/DataSource.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace kel::pos {

// ---------------------------------------------------------------- prompter

bool TReportPrompter::PrintSetup(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dlg(&printer, parent);
    return dlg.exec() == QDialog::Accepted;
}

// layout is both input and result: the temporary printer carries it into the dialog, and it is
// written back after an accepted dialog, so a cancel leaves the caller's value as it was.
bool TReportPrompter::PageSetup(QPageLayout& layout, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(layout);
    QPageSetupDialog dlg(&printer, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    layout = printer.pageLayout();
    return true;
}

// Qt returns an empty string when the dialog is cancelled, which ExportPdf takes as "do not
// write".
QString TReportPrompter::PdfFileName(const QString& suggested, QWidget* parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Экспорт в PDF"), suggested,
                                        QStringLiteral("Файлы PDF (*.pdf)"));
}

namespace {

// A function-local static is built at the first call, so the slot does not depend on the order in
// which global objects are initialised.
std::unique_ptr<TReportPrompter>& PrompterSlot()
{
    static std::unique_ptr<TReportPrompter> p;
    return p;
}

} // namespace

TReportPrompter& TReportPrompter::Current()
{
    auto& p = PrompterSlot();
    // An empty slot is filled with the default here, which is how Set(nullptr) brings the Qt
    // dialogs back.
    if (!p)
        p = std::make_unique<TReportPrompter>();
    return *p;
}

// The previous prompter is destroyed at once, so a reference got earlier from Current() must not
// be used after this.
void TReportPrompter::Set(std::unique_ptr<TReportPrompter> prompter)
{
    PrompterSlot() = std::move(prompter);
}

// ---------------------------------------------------------------- the page on the screen

class TReportPageView : public QWidget {
public:
    TReportPageView(TKelReport& report, QWidget* parent) : QWidget(parent), FReport(report) {}

    // Sizes the widget to the zoomed paper, rounded to whole pixels: A4 is 793.7 x 1122.5, so zoom
    // 1 gives 794 x 1123. A page outside the range gives a blank square of 100.
    void Show(int page, double zoom)
    {
        FPage = page;
        FZoom = zoom;
        QSize s(100, 100);
        if (FPage >= 0 && FPage < FReport.PreparedPageCount()) {
            const QSizeF px = FReport.Prepared().Pages[std::size_t(FPage)].SizePx * FZoom;
            s = QSize(int(px.width() + 0.5), int(px.height() + 0.5));
        }
        setFixedSize(s);
        update();
    }

    void Paint(QPainter& p) const
    {
        p.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        // The range is tested again because the report may have been prepared anew, with fewer
        // pages, since Show. Template pixels are 96 per inch, so zoom is passed on as resolution:
        // 1.5 paints at 144.
        if (FPage >= 0 && FPage < FReport.PreparedPageCount())
            PaintPreparedPage(p, FReport.Prepared().Pages[std::size_t(FPage)], 96 * FZoom, 96 * FZoom);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        Paint(p);
    }

private:
    TKelReport& FReport;
    int FPage = -1;
    double FZoom = 1;
};

// ---------------------------------------------------------------- the window

TKelReportPreview::TKelReportPreview(TKelReport& report, QWidget* parent) : QDialog(parent), FReport(report)
{
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    resize(900, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);
    // The commands that reach into the report run through GuardDataSlot; navigation and zoom are
    // connected directly.
    auto guarded = [](auto fn) { return [fn] { GuardDataSlot(fn); }; };
    bar->addAction(QStringLiteral("Печать"), this, guarded([this] { PrintReport(); }));
    bar->addAction(QStringLiteral("Параметры страницы"), this, guarded([this] { PageSetup(); }));
    bar->addAction(QStringLiteral("Экспорт в PDF"), this, guarded([this] { ExportPdf(); }));
    bar->addSeparator();
    bar->addAction(QStringLiteral("<<"), this, [this] { FirstPage(); })->setToolTip(QStringLiteral("Первая страница"));
    bar->addAction(QStringLiteral("<"), this, [this] { PriorPage(); })->setToolTip(QStringLiteral("Предыдущая страница"));
    FPageEdit = new QSpinBox(bar);
    FPageEdit->setMinimum(1);
    bar->addWidget(FPageEdit);
    FPageCountLabel = new QLabel(bar);
    bar->addWidget(FPageCountLabel);
    bar->addAction(QStringLiteral(">"), this, [this] { NextPage(); })->setToolTip(QStringLiteral("Следующая страница"));
    bar->addAction(QStringLiteral(">>"), this, [this] { LastPage(); })->setToolTip(QStringLiteral("Последняя страница"));
    bar->addSeparator();
    bar->addAction(QStringLiteral("-"), this, [this] { SetZoom(FZoom / 1.25); })->setToolTip(QStringLiteral("Уменьшить"));
    FZoomBox = new QComboBox(bar);
    // The item data is the zoom factor itself. The two fitting modes use -1 and -2, which cannot
    // clash with a real zoom because SetZoom keeps that at 0.1 or more.
    for (int pct : {25, 50, 75, 100, 150, 200, 400})
        FZoomBox->addItem(QStringLiteral("%1%").arg(pct), pct / 100.0);
    FZoomBox->addItem(QStringLiteral("По ширине"), -1.0);
    FZoomBox->addItem(QStringLiteral("Страница целиком"), -2.0);
    bar->addWidget(FZoomBox);
    bar->addAction(QStringLiteral("+"), this, [this] { SetZoom(FZoom * 1.25); })->setToolTip(QStringLiteral("Увеличить"));
    bar->addSeparator();
    bar->addAction(QStringLiteral("Закрыть"), this, &QDialog::reject);

    FScroll = new QScrollArea(this);
    FScroll->setAlignment(Qt::AlignHCenter);
    FScroll->setBackgroundRole(QPalette::Dark);
    FView = new TReportPageView(report, FScroll);
    FScroll->setWidget(FView);
    layout->addWidget(FScroll, 1);

    // The spin box counts from 1 and FPage from 0. The comparison skips values that already match
    // the page shown.
    connect(FPageEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (v - 1 != FPage)
            SetPageIndex(v - 1);
    });
    // activated comes from a choice by the user and not from setCurrentIndex, so UpdateView can
    // change the box without coming back here.
    connect(FZoomBox, &QComboBox::activated, this, [this](int index) {
        const double z = FZoomBox->itemData(index).toDouble();
        if (z == -1.0)
            ZoomPageWidth();
        else if (z == -2.0)
            ZoomWholePage();
        else
            SetZoom(z);
    });
    // Index 3 is 100%, matching the initial FZoom of 1.0.
    FZoomBox->setCurrentIndex(3);
    UpdateView();
}

TKelReportPreview::~TKelReportPreview() = default;

int TKelReportPreview::PageCount() const
{
    return FReport.PreparedPageCount();
}

void TKelReportPreview::SetPageIndex(int index)
{
    // Stepping past either end stays on the end page. With no pages the upper bound is 0, so
    // LastPage, which passes -1, still gives 0.
    FPage = std::clamp(index, 0, std::max(0, PageCount() - 1));
    UpdateView();
}

void TKelReportPreview::SetZoom(double zoom)
{
    FZoom = std::clamp(zoom, 0.1, 8.0);
    UpdateView();
}

void TKelReportPreview::ZoomPageWidth()
{
    if (PageCount() == 0)
        return;
    const QSizeF px = FReport.Prepared().Pages[std::size_t(FPage)].SizePx;
    // Leaves 20 pixels free: a viewport 900 wide and A4 give 880 / 793.7, about 1.11. A viewport
    // narrower than 20 gives a negative value, which SetZoom raises to 0.1.
    SetZoom((FScroll->viewport()->width() - 20) / px.width());
}

void TKelReportPreview::ZoomWholePage()
{
    if (PageCount() == 0)
        return;
    const QSizeF px = FReport.Prepared().Pages[std::size_t(FPage)].SizePx;
    // The smaller of the two ratios is the one at which both width and height fit.
    SetZoom(std::min((FScroll->viewport()->width() - 20) / px.width(),
                     (FScroll->viewport()->height() - 20) / px.height()));
}

void TKelReportPreview::UpdateView()
{
    const int n = PageCount();
    // A new preparation can leave fewer pages: page index 4 of a report that now has 3 pages
    // becomes 2.
    if (FPage >= n)
        FPage = std::max(0, n - 1);
    {
        // Lowering the maximum below the current value makes the spin box emit valueChanged, which
        // would call SetPageIndex from inside this update.
        const QSignalBlocker block(FPageEdit);
        FPageEdit->setMaximum(std::max(1, n));
        FPageEdit->setValue(FPage + 1);
    }
    FPageCountLabel->setText(QStringLiteral(" из %1 ").arg(n));
    const QSignalBlocker block(FZoomBox);
    // A zoom that is no preset, such as 1.25, gives -1: nothing is selected and the placeholder
    // shows 125%. Fitted zooms are shown this way too.
    const int preset = FZoomBox->findData(FZoom);
    FZoomBox->setCurrentIndex(preset);
    if (preset < 0)
        FZoomBox->setPlaceholderText(QStringLiteral("%1%").arg(qRound(FZoom * 100)));
    FView->Show(n ? FPage : -1, FZoom);
}

bool TKelReportPreview::PrintReport()
{
    if (PageCount() == 0)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // The printer gets the layout of the page on view and the full page range before the dialog
    // opens, so these are what the user starts from.
    printer.setPageLayout(FReport.PageLayout(FPage));
    printer.setFromTo(1, PageCount());
    if (!TReportPrompter::Current().PrintSetup(printer, this))
        return false;
    FReport.Print(printer);
    return true;
}

bool TKelReportPreview::PageSetup()
{
    if (PageCount() == 0)
        return false;
    QPageLayout layout = FReport.PageLayout(FPage);
    if (!TReportPrompter::Current().PageSetup(layout, this))
        return false;
    // The layout must be in the form before the report is prepared, and the view is refreshed last
    // since the number of pages may have changed.
    FReport.SetPageLayout(layout);
    FReport.PrepareReport();
    UpdateView();
    return true;
}

bool TKelReportPreview::ExportPdf()
{
    if (PageCount() == 0)
        return false;
    // Drops the folder and the last extension: act.v2.fr3 suggests act.v2.pdf. A report without a
    // file name suggests report.pdf.
    QString suggested = QFileInfo(FReport.FileName()).completeBaseName();
    if (suggested.isEmpty())
        suggested = QStringLiteral("report");
    const QString file = TReportPrompter::Current().PdfFileName(suggested + QStringLiteral(".pdf"), this);
    if (file.isEmpty())
        return false;
    FReport.ExportToPdf(file);
    return true;
}

QImage TKelReportPreview::RenderedPage() const
{
    // Paints through the same Paint as the screen, at the size set by the last UpdateView, so the
    // window need not be visible. The image is given 3779 dots per metre, which is 96 per inch.
    QImage img(FView->size(), QImage::Format_RGB32);
    img.setDotsPerMeterX(int(96 / 0.0254));
    img.setDotsPerMeterY(int(96 / 0.0254));
    QPainter p(&img);
    FView->Paint(p);
    return img;
}

} // namespace kel::pos
