/*
 * Builds the base window for reports: a query shown in an editable grid, print forms fed from the
 * same rows, and a stored parameter record. The constructor creates and links the parts,
 * FormCreate ends the print manager's loading state and then reads the parameters, and FormClose
 * stores them. The manager calls back to offer variables in the designer and to fill the print
 * menu, while the report asks ReportGetValue for values by name. The designer's names and that
 * lookup both rest on PostPrefix.
 */
#include "ReportForm.h"

#include "GridWindowParts.h"

#include "foundation/dict/DepsDM.h"
#include "uiframework/printforms/PrintManAction.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/report/KelReport.h"
#include "uiframework/report/ReportDataSet.h"

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace kel::pos {

// The leading blank makes this entry a category in the variable list. The trailing blank of
// PostPrefix counts as part of the prefix that ReportGetValue cuts off.
const QString TfrmReport::PostCategory = QStringLiteral(" Должности");
const QString TfrmReport::PostPrefix = QStringLiteral("ДЛЖ ");

TfrmReport::TfrmReport(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("Базовая форма отчетов"));
    setMinimumSize(800, 600);
    // Closing destroys the window, so it has to be created with new, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    // The data first: the frame, the report and the manager refer to it.
    qrMain = new TIBCQuery(this);
    qrMain->setObjectName(QStringLiteral("qrMain"));
    UseMainConnection(qrMain);
    const TParamTable params = MakeParamTable(this);
    Params = params.Params;
    dsParams = params.dsParams;

    const TListClient client = MakeListClient(this, qrMain, 49);
    plClient = client.plClient;
    plParams = client.plParams;
    frGrid = client.frGrid;
    // Existing rows may be edited in place; the grid offers no inserts.
    frGrid->Grid->SetReadOnly(false);

    psMain = new TKelReportDataSet(this);
    psMain->setObjectName(QStringLiteral("psMain"));
    psMain->SetUserName(QStringLiteral("Отчет"));
    psMain->SetCloseDataSource(false);
    psMain->SetDataSet(qrMain);
    // When the frame is bound to another data set the report source follows, so that grid and
    // print forms keep showing the same rows.
    connect(frGrid, &TfrGridEx::dataSetBound, this, [this](TDataSet* ds) { psMain->SetDataSet(ds); });

    Report = new TKelReport(this);
    Report->setObjectName(QStringLiteral("Report"));
    Report->AddDataSet(psMain);
    Report->SetConvertNulls(false);
    Report->OnGetValue = [this](const QString& name, QVariant& value) { return ReportGetValue(name, value); };

    // ---- menus
    miTable = menuBar()->addMenu(QStringLiteral("Таблица"));
    miTable->setObjectName(QStringLiteral("miTable"));
    FillTableMenu(miTable, frGrid);
    miSettings = menuBar()->addMenu(QStringLiteral("Настройки"));
    miSettings->setObjectName(QStringLiteral("miSettings"));
    // Both actions are needed now for the menu, before the print manager exists; they are given it
    // at the end of the constructor.
    actDesigner = new TPrintManDesigner(this);
    actFormSet = new TPrintManFormSet(this);
    miSettings->addAction(actDesigner);
    miSettings->addAction(actFormSet);
    miSettings->addSeparator();
    miSettings->addAction(actSaveFormProfile);
    miPrint = menuBar()->addMenu(QStringLiteral("Печать"));
    miPrint->setObjectName(QStringLiteral("miPrint"));
    miPrint->addAction(frGrid->actPrintGrid);
    miPrint->addAction(frGrid->actExportExcel);
    // The other two menus get this from their Fill functions; this one is filled by hand and has
    // to ask for it.
    UpdateOnShow(miPrint, frGrid);
    GridMenu = new QMenu(this);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    FillGridMenu(GridMenu, frGrid);

    // ---- tool bar
    MainToolBar = AddListToolBar(this, QStringLiteral("MainToolBar"));
    AddGridTools(MainToolBar, frGrid);
    MainToolBar->addAction(frGrid->actExportExcel);
    PrintMenu = new QMenu(this);
    PrintMenu->setObjectName(QStringLiteral("PrintMenu"));
    tbPrint = new QToolButton(MainToolBar);
    tbPrint->setObjectName(QStringLiteral("tbPrint"));
    // A click prints the grid; the arrow opens PrintMenu, which stays empty until
    // PrintManAfterReportList fills it.
    tbPrint->setDefaultAction(frGrid->actPrintGrid);
    tbPrint->setMenu(PrintMenu);
    tbPrint->setPopupMode(QToolButton::MenuButtonPopup);
    MainToolBar->addWidget(tbPrint);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);

    // The manager lists the forms when the window shows; descendants may still change the
    // folder in their constructors, so nothing is read before creation ends.
    PrintMan = new TPrintManager(this);
    PrintMan->SetLoading(true);
    PrintMan->SetFolder(QStringLiteral("Отчеты"));
    PrintMan->SetReport(Report);
    PrintMan->SetMenu(miPrint);
    PrintMan->SetGrid(frGrid->Grid);
    PrintMan->SetSort(frGrid->Sort);
    PrintMan->SetMainDataSet(psMain);
    PrintMan->OnBeforePrint = [this](TPrintManager& m, int index, bool inDesigner) {
        PrintManBeforePrint(m, index, inDesigner);
    };
    PrintMan->OnAfterReportList = [this](TPrintManager& m) { PrintManAfterReportList(m); };
    actDesigner->SetPrintMan(PrintMan);
    actFormSet->SetPrintMan(PrintMan);
}

TfrmReport::~TfrmReport() = default;

void TfrmReport::FormCreate()
{
    TfrmBase::FormCreate();
    // Ends the loading state set in the constructor, by which time descendant constructors have
    // run and may have changed the folder.
    PrintMan->SetLoading(false);
    LoadParams();
}

void TfrmReport::FormClose()
{
    TfrmBase::FormClose();
    SaveParams();
}

void TfrmReport::LoadParams() { LoadParamRecord(this, Params); }

void TfrmReport::SaveParams() { SaveParamRecord(this, Params); }

int TfrmReport::ReportDepID()
{
    // Without an open table or a DEP_ID field the department is 0, and ReportGetValue passes that
    // 0 on as it is.
    if (!Params->Active())
        return 0;
    const TField* f = Params->FindField(QStringLiteral("DEP_ID"));
    return f ? f->AsInteger() : 0;
}

// Goes through the frame's own action, so a refresh from code takes the same path as one from the
// menu or tool bar.
void TfrmReport::RefreshRep() { frGrid->actRefresh->trigger(); }

void TfrmReport::PrintManBeforePrint(TPrintManager& sender, int, bool inDesigner)
{
    // The list of posts is built just for the designer; in printing, such names are answered by
    // ReportGetValue without being listed here.
    if (!inDesigner || !dmDeps)
        return;
    TCatVars& vars = sender.Variables();
    // Set before the posts, because new entries are added at the end and belong to the last
    // category before them.
    vars.SetVariable(PostCategory, {});
    TDataSet* posts = dmDeps->qrPostList;
    if (!posts->Active())
        posts->Open();
    // The values stay empty, as only the names matter here: the post "Провизор" is offered as "ДЛЖ
    // Провизор". Setting by name means a repeated call adds no second entry.
    for (posts->First(); !posts->Eof(); posts->Next())
        vars.SetVariable(PostPrefix + posts->FBN(u"POST_NAME")->AsString(), QString());
}

void TfrmReport::PrintManAfterReportList(TPrintManager& sender)
{
    QList<QPair<int, QString>> entries;
    const TReportList& list = sender.ReportList();
    // Each entry keeps its index in the full list, because PrintReport is called with that index.
    // If the second of three forms is hidden, the menu holds 0 and 2, not 0 and 1.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->Visible)
            entries.append({i, list.Items(i)->RepName});
    // The menu handler may outlive the manager; the guarded pointer then reads as null and the
    // click does nothing.
    QPointer<TPrintManager> pm(&sender);
    FPrintMenuItems.Build(PrintMenu, entries, &sender, [pm](int i) {
        if (pm)
            pm->PrintReport(i, false);
    });
}

bool TfrmReport::ReportGetValue(const QString& name, QVariant& value)
{
    // The prefix matches in either letter case. For other names, or without the departments
    // module, false is returned and value is left untouched.
    if (!name.startsWith(PostPrefix, Qt::CaseInsensitive) || !dmDeps)
        return false;
    // Cuts the four characters of the prefix, so "ДЛЖ Провизор" looks up the persons of the post
    // "Провизор" in the department chosen in the parameters.
    value = dmDeps->GetPostPersons(name.mid(PostPrefix.size()), ReportDepID());
    return true;
}

} // namespace kel::pos
