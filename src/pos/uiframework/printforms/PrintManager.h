#pragma once
// The print manager a list window places beside its grid frame: it lists the window's print
// forms (PRINT_FORMS under "POS\<folder>\"), builds the print menu, prints a chosen form over
// the window's report datasets (the main one walking only the grid's selected rows) with the
// form's stored sort, readable field names and the window's variables, and runs the designer
// with its save and load hooks into the database.
//   auto* pm = new TPrintManager(window);  pm->SetFolder("Отчеты");  pm->SetMenu(mnuPrint);
//   pm->SetGrid(frGrid->Grid);  pm->SetSort(frGrid->Sort);  pm->SetMainDataSet(psMain);
//   pm->OnBeforePrint = [&](TPrintManager& m, int, bool) { m.Variables().SetVariable("Период", p); };
#include "CatVars.h"
#include "FolderMenu.h"
#include "FullFolder.h"
#include "ReportDesc.h"

#include "uiframework/filter/SortGrid.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/report/KelReport.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace kel::pos {

class TdmPrintMenu;
class TKelReportDesigner;

// The one designer of the program, made on first use and owned by the application.
extern QPointer<TKelReportDesigner> glDesigner;
TKelReportDesigner* GetDesigner();

class TPrintManager : public QObject {
public:
    // With a TfrmBase owner the list is built when the owner shows (folder set, list empty).
    explicit TPrintManager(QObject* owner, bool loading = false);
    ~TPrintManager() override;

    const QString& Folder() const { return FFolder; }
    // A different folder rebuilds the list unless the component is still loading.
    void SetFolder(const QString& folder);
    bool Loading() const { return FLoading; }
    void SetLoading(bool loading) { FLoading = loading; }
    TKelReport* Report() const { return FReport.data(); }
    void SetReport(TKelReport* report) { FReport = report; }
    QMenu* Menu() const { return FMenu.data(); }
    void SetMenu(QMenu* menu) { FMenu = menu; }
    TDBGridEh* Grid() const { return FGrid.data(); }
    void SetGrid(TDBGridEh* grid) { FGrid = grid; }
    TSortGrid* Sort() const { return FSort.data(); }
    void SetSort(TSortGrid* sort) { FSort = sort; }
    TKelReportDataSet* MainDataSet() const { return FMainDataSet.data(); }
    void SetMainDataSet(TKelReportDataSet* ds) { FMainDataSet = ds; }
    TReportList& ReportList() { return FReportList; }
    TCatVars& Variables() { return FVariables; }
    // The form last loaded or saved in the designer, relative to the folder.
    const QString& LastLoadRep() const { return FLastLoadRep; }

    // Before each print (index in the list) and each designer run (-1, true): the owner fills
    // Variables and prepares its datasets here.
    std::function<void(TPrintManager& sender, int reportIndex, bool inDesigner)> OnBeforePrint;
    // After every menu update.
    std::function<void(TPrintManager& sender)> OnAfterReportList;

    static QString GetFullFolder(const QString& shortFolder) { return kel::pos::GetFullFolder(shortFolder); }
    static QString RootFolder() { return kel::pos::RootFolder(); }

    void BuildReportList();
    // Replaces the items this manager made under parent: a separator below foreign items, one
    // item per visible form, sub-menus per "\" level of a name.
    void BuildMenu(QMenu* parent);
    void PrintReport(int reportIndex, bool justPrepare);
    void RunDesigner();
    void RunFormSetDlg();

    // The report used: Report, else the owner's first report component; raises
    // "Не инициализировано свойство TPrintMenu.Report" when there is none.
    TKelReport& FindReport() const;
    TdmPrintMenu* PrintMenuDM();

    // The steps of a print, open for the save/load dialog and for tests.
    void PrepareDataSets(TKelReport& report);
    void PrepareMainDataSet();
    void ReleaseMainDataSet();
    void LoadAliases(TKelReport& report) const;
    void SaveAliases(TKelReport& report) const;
    void UpdateVarList(TKelReport& report) const;
    // "FIELD=alias" lines of a dataset: visible fields first, labels with "|" as blanks, a
    // label already used gives way to the field name.
    static QStringList FieldAliasesOf(const TDataSet& ds);

    // The designer's hooks.
    bool DesignerSaveReport(TKelReport& report, bool saveAs);
    bool DesignerLoadReport(TKelReport& report);

private:
    void OwnerShown();
    void UpdateMenu();
    QString ShortFullName(int reportIndex) const;

    QString FFolder;
    bool FLoading = false;
    QPointer<TKelReport> FReport;
    QPointer<QMenu> FMenu;
    QPointer<TDBGridEh> FGrid;
    QPointer<TSortGrid> FSort;
    QPointer<TKelReportDataSet> FMainDataSet;
    TReportList FReportList;
    TCatVars FVariables;
    QString FLastLoadRep;
    bool FDesignStored = false;   // a form loaded or saved since the designer opened
    bool FControlsDisabled = false;
    TdmPrintMenu* FPrintMenuDM = nullptr;
    TFolderMenu FMenuItems;
};

} // namespace kel::pos
