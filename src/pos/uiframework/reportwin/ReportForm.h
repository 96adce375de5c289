#pragma once
// The base of the register's list and report windows: a parameter panel, the grid frame over
// qrMain, a parameter record kept per user, and the window's print forms through the print
// manager, whose list is shown both under "Печать" and in the print button's drop-down. Print
// forms may name the pharmacy's staff positions ("ДЛЖ Заведующая"): they print the persons
// holding that position in the report's department, one per line.
//   class TfrmStock : public TfrmReport { ... Params->AddField("DEP_ID", ftInteger); ... };
//   TfrmReport::RegistryMMRep<TfrmStock>("Запасы аптек сети", "Запасы", 118, 8);
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/printforms/FolderMenu.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmBase.h"

#include <QVariant>

class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace kel::pos {

class TKelReport;
class TKelReportDataSet;
class TPrintManager;
class TPrintManDesigner;
class TPrintManFormSet;

class TfrmReport : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmReport(QWidget* owner = nullptr);
    ~TfrmReport() override;

    // The position variables' category (its leading blank opens a category) and name prefix.
    static const QString PostCategory;   // " Должности"
    static const QString PostPrefix;     // "ДЛЖ "

    // ---- components
    QToolBar* MainToolBar;
    QToolButton* tbPrint;     // prints the grid; drops down PrintMenu
    QMenu* PrintMenu;         // the print forms again
    QMenu* miTable;           // "Таблица"
    QMenu* miSettings;        // "Настройки"
    QMenu* miPrint;           // "Печать": print grid, export, then the print forms
    TPrintManDesigner* actDesigner;
    TPrintManFormSet* actFormSet;
    QWidget* plClient;
    QWidget* plParams;        // parameter controls of descendants (height 49)
    TfrGridEx* frGrid;
    QMenu* GridMenu;
    TIBCQuery* qrMain;
    TKelReportDataSet* psMain;   // "Отчет"
    TKelReport* Report;
    TPrintManager* PrintMan;
    TMemTable* Params;           // fields defined by descendants
    TDataSource* dsParams;
    QStatusBar* StatusBar;

    TDBGridEh* Grid() const { return frGrid->Grid; }

    // The parameter record in the window's settings store; nothing happens without fields.
    virtual void LoadParams();
    virtual void SaveParams();
    // "DEP_ID" of Params when the table is open and has that field, else 0.
    virtual int ReportDepID();
    // Runs the grid frame's refresh.
    void RefreshRep();

    // Offers the report window class as a main-menu task.
    template <class T>
    static TMMItemForm* RegistryMMRep(const QString& caption, const QString& category, int taskId, int imageIndex)
    {
        return RegistryMMForm<T>(caption, category, taskId, imageIndex);
    }

    // The report's value event: a name beginning with "ДЛЖ " (any case) gives the persons of
    // that position in ReportDepID (every department for 0), one per line; true when supplied.
    bool ReportGetValue(const QString& name, QVariant& value);

protected:
    void FormCreate() override;
    void FormClose() override;
    // A designer run offers the position variables; a print run adds nothing.
    virtual void PrintManBeforePrint(TPrintManager& sender, int reportIndex, bool inDesigner);
    // The print forms once more, into the print button's drop-down.
    virtual void PrintManAfterReportList(TPrintManager& sender);

private:
    TFolderMenu FPrintMenuItems;
};

} // namespace kel::pos
