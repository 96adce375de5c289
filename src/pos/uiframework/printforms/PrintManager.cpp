/*
 * Connects a window's datasets, grid selection, sort and variables with its stored print forms.
 * The folder determines the report list, the list determines the menu, and a menu click leads to
 * PrintReport, which loads the form and then lays the window's data over it. The designer takes a
 * similar path, but starts from an empty report and reaches storage through two hooks set for the
 * length of one run. Both paths disable the main dataset's controls and rely on a scope guard to
 * enable them again, and both clear the variables before OnBeforePrint fills them.
 */
#include "PrintManager.h"

#include "PrintFormSet.h"
#include "PrintMenuDM.h"
#include "PrintSaveLoad.h"

#include "foundation/KelExcept.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/filter/SortGrid.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/report/KelReport.h"
#include "uiframework/report/ReportDesigner.h"

#include <QMenu>
#include <QRegularExpression>
#include <QSet>

namespace kel::pos {

// Weak, so that it reads null once the designer is destroyed; the save and load hooks test it
// before refreshing the data tree.
QPointer<TKelReportDesigner> glDesigner;

TKelReportDesigner* GetDesigner()
{
    if (!glDesigner) {
        glDesigner = new TKelReportDesigner(nullptr);
        glDesigner->setObjectName(QStringLiteral("glDesigner"));
        OwnByApplication(glDesigner);
    }
    return glDesigner;
}

namespace {

const QString kAliasesMemo = QStringLiteral("Memo_DataSetsAliases");
const QString kStoreKey = QStringLiteral("PrintForms");
const QString kStoreValue = QStringLiteral("Invisible");

[[noreturn]] void NotInitialized(const char* property)
{
    throw Exception(QStringLiteral("Не инициализировано свойство %1").arg(QString::fromLatin1(property)));
}

QStringList MemoLines(const QString& text) { return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))); }

} // namespace

TPrintManager::TPrintManager(QObject* owner, bool loading) : QObject(owner), FLoading(loading)
{
    setObjectName(QStringLiteral("PrintManager"));
    // The listener is added only if the manager is not loading at construction; a later
    // SetLoading(false) does not add it. It holds a weak pointer because the form may still raise
    // events after the manager is gone.
    if (auto* form = dynamic_cast<TfrmBase*>(owner); form && !loading) {
        QPointer<TPrintManager> self(this);
        form->AddFormEventListener([self](TfrmBase*, TFormEventKind kind) {
            if (self && kind == feOnShow)
                self->OwnerShown();
        });
    }
}

TPrintManager::~TPrintManager() = default;

void TPrintManager::OwnerShown()
{
    // A list already filled by SetFolder is not loaded again on show, while an empty one is tried
    // again at each show.
    if (!FFolder.isEmpty() && FReportList.Count() == 0)
        RunUiAction([this] { BuildReportList(); });
}

void TPrintManager::SetFolder(const QString& folder)
{
    if (folder == FFolder)
        return;
    FFolder = folder;
    // While loading, the folder is only remembered; the list stays as it is until the owner shows
    // or someone calls BuildReportList.
    if (!FLoading)
        BuildReportList();
}

TdmPrintMenu* TPrintManager::PrintMenuDM()
{
    if (!FPrintMenuDM)
        FPrintMenuDM = new TdmPrintMenu(this);
    return FPrintMenuDM;
}

TKelReport& TPrintManager::FindReport() const
{
    if (FReport)
        return *FReport;
    // The owner's components are its direct children (the classes carry no meta-object of their
    // own, so the search goes by dynamic_cast).
    if (auto* r = FindByClass<TKelReport>(parent()))
        return *r;
    NotInitialized("TPrintMenu.Report");
}

void TPrintManager::BuildReportList()
{
    PrintMenuDM()->LoadRepList(GetFullFolder(FFolder), FReportList);
    // The hidden forms are marked after the load, since the marks apply to the list's entries, and
    // before the menu is built from them.
    if (auto* form = dynamic_cast<TfrmBase*>(parent()))
        FReportList.SetInvisibles(form->Storage()->ReadStrKey(kStoreKey, kStoreValue));
    UpdateMenu();
}

void TPrintManager::UpdateMenu()
{
    if (FMenu)
        BuildMenu(FMenu);
    // Runs even when no menu is set, so a window can present the list in its own way.
    if (OnAfterReportList)
        OnAfterReportList(*this);
}

void TPrintManager::BuildMenu(QMenu* parentMenu)
{
    // Each entry keeps its index in FReportList, which PrintReport expects, not its place in the
    // menu: with forms 0, 1, 2 and form 1 hidden, the entries carry 0 and 2.
    QList<QPair<int, QString>> entries;
    for (int i = 0; i < FReportList.Count(); ++i)
        if (FReportList.Items(i)->Visible)
            entries.append({i, FReportList.Items(i)->RepName});
    FMenuItems.Build(parentMenu, entries, this, [this](int i) { PrintReport(i, false); });
}

QString TPrintManager::ShortFullName(int reportIndex) const { return FReportList.Items(reportIndex)->RepName; }

QStringList TPrintManager::FieldAliasesOf(const TDataSet& ds)
{
    QStringList lines;
    QSet<QString> used;
    // Visible fields go first so that they get the label when it is shared: visible NAME and
    // hidden FULL_NAME, both labelled "Имя", give "NAME=Имя" and "FULL_NAME=FULL_NAME".
    for (bool visible : {true, false})
        for (const TField* f : ds.FieldList()) {
            if (f->Visible() != visible)
                continue;
            QString alias = f->DisplayLabel().replace(QLatin1Char('|'), QLatin1Char(' '));
            if (used.contains(alias))
                alias = f->FieldName();
            used.insert(alias);
            lines << f->FieldName() + QLatin1Char('=') + alias;
        }
    return lines;
}

// Rebuilds the report's dataset list from the owner's direct children and resets the aliases to
// those derived from the field labels. LoadAliases must therefore run after it, or the form's own
// aliases would be overwritten.
void TPrintManager::PrepareDataSets(TKelReport& report)
{
    report.ClearDataSets();
    QObject* owner = parent();
    if (!owner)
        return;
    for (QObject* child : owner->children()) {
        auto* rds = dynamic_cast<TKelReportDataSet*>(child);
        if (!rds)
            continue;
        rds->SetEnabled(true);
        report.AddDataSet(rds);
        if (const TDataSet* ds = rds->DataSet())
            rds->FieldAliases() = FieldAliasesOf(*ds);
    }
}

void TPrintManager::PrepareMainDataSet()
{
    TKelReportDataSet* main = FMainDataSet;
    TDataSet* ds = main ? main->DataSet() : nullptr;
    if (!ds)
        return;
    ds->CheckBrowseMode();
    // The flag keeps the disabling to one level however often this is called, to match the single
    // EnableControls in ReleaseMainDataSet.
    if (!FControlsDisabled) {
        ds->DisableControls();
        FControlsDisabled = true;
    }
    if (!FGrid)
        return;
    FGrid->SelectedRows().Refresh();
    // A handler already there is either the window's own, which is respected, or ours from an
    // earlier print. Ours need no renewal because they look at the grid's selection on each call.
    if (main->OnCheckEOF)
        return;
    // While the grid has selected rows the report walks them, in the grid's list order.
    QPointer<TDBGridEh> grid = FGrid;
    auto selected = [grid]() -> TSelectedRows* {
        return grid && grid->SelectedRows().Count() > 0 ? &grid->SelectedRows() : nullptr;
    };
    auto moveTo = [main, selected](void (TDataSet::*own)()) {
        TDataSet* d = main->DataSet();
        if (!d)
            return;
        if (TSelectedRows* rows = selected()) {
            // RecNo serves as the index into the selection. With 3 rows selected, 0 to 2 go to
            // their bookmarks; 3 is held at the last row, while OnCheckEOF reports the end because
            // 3 >= 3.
            const int i = std::min(main->RecNo(), rows->Count() - 1);
            d->GotoBookmark(rows->Items(i));
        } else {
            (d->*own)();
        }
    };
    main->OnFirst = [moveTo] { moveTo(&TDataSet::First); };
    main->OnNext = [moveTo] { moveTo(&TDataSet::Next); };
    main->OnPrior = [moveTo] { moveTo(&TDataSet::Prior); };
    main->OnCheckEOF = [main, selected](bool& eof) {
        // Without a selection eof is left as passed in, so the dataset's own end counts.
        if (TSelectedRows* rows = selected())
            eof = main->RecNo() >= rows->Count();
    };
}

void TPrintManager::ReleaseMainDataSet()
{
    // Makes the call harmless when nothing was disabled, as when a print fails before
    // PrepareMainDataSet.
    if (!FControlsDisabled)
        return;
    FControlsDisabled = false;
    if (TDataSet* ds = FMainDataSet ? FMainDataSet->DataSet() : nullptr)
        ds->EnableControls();
}

// Reads the memo written by SaveAliases: a line with a leading blank and the dataset's UserName,
// then its "FIELD=alias" lines up to an empty line or the next heading. A dataset without a
// heading keeps its present aliases.
void TPrintManager::LoadAliases(TKelReport& report) const
{
    const TRepNode* memo = report.FindObject(kAliasesMemo);
    if (!memo)
        return;
    const QStringList lines = MemoLines(memo->Prop(u"Text"));
    for (TKelReportDataSet* rds : report.DataSets()) {
        const TDataSet* ds = rds->DataSet();
        if (!ds)
            continue;
        const qsizetype head = lines.indexOf(QLatin1Char(' ') + rds->UserName());
        if (head < 0)
            continue;
        QStringList aliases;
        for (qsizetype i = head + 1; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.isEmpty() || line.startsWith(QLatin1Char(' ')))
                break;
            // Aliases of fields the dataset no longer has are dropped; the field name is the part
            // before the first "=".
            if (ds->FindField(line.section(QLatin1Char('='), 0, 0)))
                aliases << line;
        }
        rds->FieldAliases() = aliases;
    }
}

void TPrintManager::SaveAliases(TKelReport& report) const
{
    TRepNode* memo = report.FindObject(kAliasesMemo);
    if (!memo) {
        // The aliases travel inside the form itself, in a memo on its "Data" page; a report
        // without that page is saved without them.
        TRepNode* page = report.FindPage(u"Data");
        if (!page)
            return;
        memo = page->AddChild(QStringLiteral("TfrxMemoView"));
        memo->SetProp(QStringLiteral("Name"), kAliasesMemo);
        memo->SetProp(QStringLiteral("Left"), QStringLiteral("10"));
        memo->SetProp(QStringLiteral("Top"), QStringLiteral("10"));
        memo->SetProp(QStringLiteral("Width"), QStringLiteral("160"));
        memo->SetProp(QStringLiteral("Height"), QStringLiteral("16"));
    }
    QStringList lines;
    for (const TKelReportDataSet* rds : report.DataSets()) {
        if (!rds->DataSet())
            continue;
        lines << QLatin1Char(' ') + rds->UserName();
        lines << rds->FieldAliases();
    }
    memo->SetProp(QStringLiteral("Text"), lines.join(QStringLiteral("\r\n")));
}

// Starts from the window's variables and adds only those stored categories the window lacks. With
// stored "Период" and "Итоги" and our "Период", the result has "Период" wholly from the window,
// followed by the stored "Итоги".
void TPrintManager::UpdateVarList(TKelReport& report) const
{
    const TKelReportVariables stored = report.Variables();
    TKelReportVariables vars = FVariables;
    const QStringList ours = FVariables.Categories();
    for (const QString& cat : stored.Categories()) {
        if (ours.contains(cat))
            continue;
        vars.SetVariable(QLatin1Char(' ') + cat, {});
        for (const QString& name : stored.VariablesOf(cat))
            vars.AddVariable(cat, name, stored.Variable(name));
    }
    report.Variables() = vars;
}

void TPrintManager::PrintReport(int reportIndex, bool justPrepare)
{
    TKelReport& report = FindReport();
    if (reportIndex < 0 || reportIndex >= FReportList.Count())
        throw Exception(QStringLiteral("Печатная форма %1 не найдена").arg(reportIndex));
    if (FFolder.isEmpty())
        NotInitialized("TPrintMenu.Folder");
    QString sortFields;
    PrintMenuDM()->LoadRep(GetFullFolder(FFolder) + ShortFullName(reportIndex), report, sortFields);
    // Enables the controls again on every way out, including an exception from OnBeforePrint, the
    // sort or the report.
    struct Release {
        TPrintManager* m;
        ~Release() { m->ReleaseMainDataSet(); }
    } release{this};
    PrepareDataSets(report);
    FVariables.Clear();
    if (OnBeforePrint)
        OnBeforePrint(*this, reportIndex, false);
    // Comes after OnBeforePrint, where the owner may still reopen or change its datasets.
    PrepareMainDataSet();
    if (!sortFields.isEmpty() && FSort) {
        FSort->SetSortFromStr(sortFields);
        // The selection was read in the old order; the selected rows print in the form's.
        if (FGrid)
            FGrid->SelectedRows().Refresh();
    }
    // Needs both earlier steps: the loaded form for the memo and PrepareDataSets for the datasets
    // to which the aliases go.
    LoadAliases(report);
    // Unlike UpdateVarList, this adds the window's values to the variables the loaded form already
    // has instead of building a new set.
    for (int i = 0; i < FVariables.Count(); ++i) {
        const auto& item = FVariables.Items(i);
        if (item.IsCategory())
            report.Variables().SetVariable(item.Name, item.Value);
        else
            report.Variables().AddVariable(FVariables.CategoryOf(i), item.Name, item.Value);
    }
    if (justPrepare)
        report.PrepareReport(true);
    else
        report.ShowReport(true);
}

void TPrintManager::RunDesigner()
{
    TKelReport& report = FindReport();
    TKelReportDesigner* designer = GetDesigner();
    report.Clear();
    report.Variables().Clear();
    FVariables.Clear();
    FDesignStored = false;
    // The designer is shared by the whole program and outlives this manager, while its hooks
    // capture this manager, so they must be removed when the run ends, also after an exception.
    struct After {
        TPrintManager* m;
        TKelReportDesigner* d;
        ~After()
        {
            if (d) {
                d->OnLoadReport = {};
                d->OnSaveReport = {};
                d->OnShow = {};
            }
            m->ReleaseMainDataSet();
        }
    };
    {
        After after{this, designer};
        if (OnBeforePrint)
            OnBeforePrint(*this, -1, true);
        PrepareDataSets(report);
        UpdateVarList(report);
        PrepareMainDataSet();
        designer->OnSaveReport = [this](TKelReport& r, bool saveAs) { return DesignerSaveReport(r, saveAs); };
        designer->OnLoadReport = [this](TKelReport& r) { return DesignerLoadReport(r); };
        report.SetConvertNulls(false);
        designer->Execute(report);
    }
    // The designer may have stored new forms, so the list and menu are read anew, after the inner
    // scope has removed the hooks and enabled the controls.
    BuildReportList();
}

bool TPrintManager::DesignerSaveReport(TKelReport& report, bool saveAs)
{
    // Fewer variables than ours: the designer made a new report, which has lost them.
    const bool fresh = report.Variables().Count() < FVariables.Count();
    if (fresh)
        PrepareDataSets(report);
    SaveAliases(report);
    if (fresh) {
        UpdateVarList(report);
        if (glDesigner)
            glDesigner->RefreshDataTree();
    }
    if (!FDesignStored)
        report.SetConvertNulls(false);
    // An empty name keeps the dialog from starting with the form that was loaded or saved before.
    if (saveAs || fresh)
        FLastLoadRep.clear();
    QString sortFields, sortHint;
    if (FSort) {
        sortFields = FSort->CurrSort().AsString();
        sortHint = FSort->SortHint();
    }
    const bool saved = TfrmPrintSaveLoad::Exec(this, FFolder, true, sortHint, sortFields, FLastLoadRep);
    report.SetFileName(FLastLoadRep);
    if (saved)
        FDesignStored = true;
    return saved;
}

bool TPrintManager::DesignerLoadReport(TKelReport& report)
{
    QString sortFields;
    // On cancel the hook returns before it touches the sort, datasets or variables.
    if (!TfrmPrintSaveLoad::Exec(this, FFolder, false, {}, sortFields, FLastLoadRep))
        return false;
    FDesignStored = true;
    if (FSort && !sortFields.isEmpty())
        FSort->SetSortFromStr(sortFields);
    PrepareDataSets(report);
    UpdateVarList(report);
    if (glDesigner)
        glDesigner->RefreshDataTree();
    report.SetFileName(FLastLoadRep);
    return true;
}

void TPrintManager::RunFormSetDlg()
{
    if (!TfrmPrintFormSet::Exec(FReportList))
        return;
    // Written under the key that BuildReportList reads, so the choice survives a reload. With an
    // owner that is not a TfrmBase it lasts only as long as the list in memory.
    if (auto* form = dynamic_cast<TfrmBase*>(parent()))
        form->Storage()->WriteStrKey(kStoreKey, kStoreValue, FReportList.Invisibles());
    UpdateMenu();
}

} // namespace kel::pos
