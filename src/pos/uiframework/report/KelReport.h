#pragma once
// The report component of the print forms: holds one template (ReportTemplate.h), the report
// datasets it reads and the variables it prints, prepares the pages and shows, prints or exports
// them. It prints a declared subset of the stored templates: pages (paper, orientation,
// margins), the bands report title, page header, master data, page footer and report summary,
// text and line objects; inside [ ] a dataset field by alias, a variable, Date, Time, Page#,
// TotalPages#, Line# and SUM(<Dataset."alias">). Anything else, script code or an event handler
// is refused with EReportUnsupported before a page is made; nothing is ever run.
//   TKelReport rep;  rep.LoadFromBytes(xml, "Накладная");  rep.AddDataSet(&psMain);
//   rep.Variables().SetVariable("Период", period);  rep.ShowReport();   // or ExportToPdf(file)
#include "ReportDataSet.h"
#include "ReportTemplate.h"
#include "ReportVariables.h"

#include "foundation/KelExcept.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QIODevice;
class QPainter;
class QPrinter;
class QPageLayout;

namespace kel::pos {

class TKelReportDesigner;
struct TPreparedReport;

// "Печатная форма <form>: не поддерживается <element> (<object>)".
class EReportUnsupported : public EUserError {
public:
    EReportUnsupported(const QString& form, const QString& element, const QString& object);
    const QString& Element() const { return FElement; }
    const QString& Object() const { return FObject; }

private:
    QString FElement, FObject;
};

class TKelReport : public QObject {
public:
    explicit TKelReport(QObject* owner = nullptr);
    ~TKelReport() override;

    // ---- the template
    // Loading replaces the template only when the new one is readable and within the subset;
    // formName names the form in a refusal (empty: the report's FileName).
    void LoadFromBytes(const QByteArray& xml, const QString& formName = {});
    void LoadFromStream(QIODevice& stream, const QString& formName = {});
    void LoadFromFile(const QString& fileName);   // also sets FileName
    // UTF-8 XML with its children, properties at their defaults left out.
    QByteArray SaveToBytes() const;
    void SaveToStream(QIODevice& stream) const;
    void SaveToFile(const QString& fileName) const;
    // A new template: one A4 portrait page with 10 mm margins, no bands; no file name. The
    // datasets and variables stay.
    void Clear();
    // The form's name as the caller knows it (the manager's name, or a file's).
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& name) { FFileName = name; FFormName = name; }
    // The name refusals give: the one the last load was given, or the file name set since.
    const QString& FormName() const { return FFormName; }

    TRepNode& Root() { return *FRoot; }
    const TRepNode& Root() const { return *FRoot; }
    TRepNode* FindObject(QStringView name) { return FRoot->Find(name); }
    // A page of the template by name ("Data" for the data page); null when none.
    TRepNode* FindPage(QStringView name) const;
    // Checks the current template again (after an edit in the designer).
    void Check() const;

    // ---- data
    const QList<TKelReportDataSet*>& DataSets() const { return FDataSets; }
    void AddDataSet(TKelReportDataSet* ds);
    void RemoveDataSet(TKelReportDataSet* ds);
    void ClearDataSets();
    TKelReportDataSet* FindDataSet(const QString& userName) const;
    // Loading a template takes its stored variables (as the designer saved them).
    TKelReportVariables& Variables() { return *FVariables; }
    const TKelReportVariables& Variables() const { return *FVariables; }
    // Whether an empty (Null) number field prints as 0 under the memo's format; off, it prints
    // empty. It belongs to the template ("EngineOptions.ConvertNulls", on unless stored off), so
    // a form prints alike whether or not the designer ran before; the designer's switch-off is
    // saved with the forms it stores.
    bool ConvertNulls() const;
    void SetConvertNulls(bool v);
    // Asked for a name in [ ] that is no variable, or a variable without a value: return true
    // with value set to supply it. An unknown name nobody supplies is refused.
    std::function<bool(const QString& name, QVariant& value)> OnGetValue;

    // ---- running
    // Lays the pages out: every check first (EReportUnsupported), then the data is walked. True
    // when pages were made.
    bool PrepareReport(bool clearLastReport = true);
    const TPreparedReport& Prepared() const { return *FPrepared; }
    int PreparedPageCount() const;
    // Paints one prepared page (0-based) filling the painter's device at its resolution.
    void PaintPage(QPainter& painter, int pageIndex) const;
    // The paper, orientation and margins of a prepared page.
    QPageLayout PageLayout(int pageIndex) const;
    // The preview window over the prepared pages (modal).
    void ShowPreparedReport();
    void ShowReport(bool clearLastReport = true);   // prepares, then shows
    // Prints the prepared pages on a set-up printer (or a PDF printer).
    void Print(QPrinter& printer) const;
    // Asks the printer through the print dialog (TReportPrompter) and prints; false on cancel.
    bool Print();
    void ExportToPdf(const QString& fileName) const;
    // Applies a page layout (paper, orientation, margins) to every report page of the template.
    void SetPageLayout(const QPageLayout& layout);

    // Opens the designer modally on this report; with no designer given a fresh one is used.
    void DesignReport(TKelReportDesigner* designer = nullptr);

    // Tests put their own preview in place of the window; an empty function restores it.
    using TPreviewRunner = std::function<void(TKelReport& report)>;
    static void SetPreviewRunner(TPreviewRunner runner);

private:
    std::unique_ptr<TRepNode> FRoot;
    QString FFileName;
    QString FFormName;
    QList<TKelReportDataSet*> FDataSets;
    std::unique_ptr<TKelReportVariables> FVariables;
    std::unique_ptr<TPreparedReport> FPrepared;
};

} // namespace kel::pos
