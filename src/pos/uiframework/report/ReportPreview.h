#pragma once
// The preview of a prepared report: one page at a time, page navigation, zoom, print (through
// the print dialog), page set-up (paper, orientation and margins of the form; the report is
// prepared again) and export to PDF. The dialogs it asks go through TReportPrompter, which tests
// replace.
//   TKelReportPreview pv(report);  pv.exec();
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QPageLayout;
class QPrinter;
class QLabel;
class QScrollArea;
class QSpinBox;
class QComboBox;

namespace kel::pos {

class TKelReport;

// The questions the preview asks the user. The default shows Qt's print, page set-up and file
// dialogs; tests set their own.
class TReportPrompter {
public:
    virtual ~TReportPrompter() = default;
    virtual bool PrintSetup(QPrinter& printer, QWidget* parent);
    virtual bool PageSetup(QPageLayout& layout, QWidget* parent);
    // The PDF file to write; empty on cancel.
    virtual QString PdfFileName(const QString& suggested, QWidget* parent);

    static TReportPrompter& Current();
    // Takes the prompter in place of the current one; null restores the default.
    static void Set(std::unique_ptr<TReportPrompter> prompter);
};

class TReportPageView;

class TKelReportPreview : public QDialog {
public:
    explicit TKelReportPreview(TKelReport& report, QWidget* parent = nullptr);
    ~TKelReportPreview() override;

    int PageIndex() const { return FPage; }   // 0-based
    int PageCount() const;
    void SetPageIndex(int index);
    void FirstPage() { SetPageIndex(0); }
    void PriorPage() { SetPageIndex(FPage - 1); }
    void NextPage() { SetPageIndex(FPage + 1); }
    void LastPage() { SetPageIndex(PageCount() - 1); }
    // 1.0 is the paper's own size on the screen.
    double Zoom() const { return FZoom; }
    void SetZoom(double zoom);
    void ZoomPageWidth();
    void ZoomWholePage();

    bool PrintReport();     // false when the user cancelled
    bool PageSetup();       // prepares the report again on OK
    bool ExportPdf();       // false when cancelled
    // The page as shown, for tests and for the designer's preview.
    QImage RenderedPage() const;

private:
    void UpdateView();

    TKelReport& FReport;
    int FPage = 0;
    double FZoom = 1.0;
    TReportPageView* FView = nullptr;
    QScrollArea* FScroll = nullptr;
    QSpinBox* FPageEdit = nullptr;
    QLabel* FPageCountLabel = nullptr;
    QComboBox* FZoomBox = nullptr;
};

} // namespace kel::pos
