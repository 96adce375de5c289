/*
 * Runs a list window in which the user picks rows, modally through Choice or ChoiceOne. The
 * constructor builds the query, the actions, the grid frame, the menus and the tool bars;
 * FormCreate loads the parameters and FormShow opens the query. Confirming goes through
 * actChoiceExecute, which hands rows to FOnChoice when one is set and then sets mrOk, ending the
 * modal loop in FModal. Choice delivers rows while the window is still open, whereas ChoiceOne
 * copies the current row after it has closed. FSelCount and FOkCount keep the figures of the last
 * confirmation for the caller.
 */
#include "ChoiceBaseForm.h"

#include "uiframework/reportwin/GridWindowParts.h"

#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/props/PropsDM.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace kel::pos {

// Keeps actChoice in step with the rows of qrMain.
class TfrmChoiceBase::TStateLink : public TDataLink {
public:
    explicit TStateLink(TfrmChoiceBase* form) : FForm(form) {}

protected:
    void DataEvent(TDataEvent event, qintptr) override
    {
        // These events can change whether the query has a row to choose. ControlsEnabled is among
        // them so that the action is brought up to date once a stretch with disabled controls
        // ends.
        switch (event) {
        case TDataEvent::EndReset:
        case TDataEvent::EndInsertRow:
        case TDataEvent::EndRemoveRow:
        case TDataEvent::Scroll:
        case TDataEvent::ControlsEnabled:
            FForm->UpdateChoiceAction();
            break;
        default:
            break;
        }
    }

private:
    TfrmChoiceBase* FForm;
};

namespace {

QAction* NewAction(QObject* owner, const char* name, const QString& caption, const QString& hint, int image)
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->setProperty("ImageIndex", image);
    return a;
}

QToolButton* NewToolButton(QToolBar* bar, QAction* action, const char* name)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    // The button takes its caption, hint and enabled state from the action, so disabling actChoice
    // greys tbChoice too.
    b->setDefaultAction(action);
    bar->addWidget(b);
    return b;
}

} // namespace

TfrmChoiceBase::TfrmChoiceBase(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmChoiceBase"));
    setWindowTitle(QStringLiteral("Базовая форма выбора"));
    setMinimumSize(800, 600);

    qrMain = new TIBCQueryEx(this);
    qrMain->setObjectName(QStringLiteral("qrMain"));
    UseMainConnection(qrMain);
    // Opening the list answers a pending refresh request (the grid frame chains this handler).
    qrMain->AfterOpen = [this](TDataSet&) { FNeedRefresh = false; };
    const TParamTable params = MakeParamTable(this);
    Params = params.Params;
    dsParams = params.dsParams;

    actChoice = NewAction(this, "actChoice", QStringLiteral("Выбор"), QStringLiteral("Выбор"), 10);
    actChoice->setEnabled(false);
    actClose = NewAction(this, "actClose", QStringLiteral("Закрыть"), QStringLiteral("Закрыть без выбора"), 11);
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    addAction(actClose);
    connect(actChoice, &QAction::triggered, this, [this] { RunUiAction([this] { actChoiceExecute(); }); });
    connect(actClose, &QAction::triggered, this, [this] { actCloseExecute(); });

    const TListClient client = MakeListClient(this, qrMain, 0);
    plClient = client.plClient;
    plParams = client.plParams;
    frGrid = client.frGrid;
    // The goods-property rules join the highlighting catalogue of a list of goods.
    frGrid->PaintGrid->OnPopulateAllItems = [this](TPaintGrid& grid, TPaintItemList& items) {
        // Tested when the catalogue is filled, not here, because qrMain is given no statement in
        // this constructor and its fields are not known yet.
        if (dmProps && qrMain->FindField(QStringLiteral("MED_ID")))
            dmProps->AddPropPaintItems(&grid, items);
    };
    // Must come after actChoice and qrMain are created: the link's events lead to
    // UpdateChoiceAction, which uses both.
    FStateLink = std::make_unique<TStateLink>(this);
    FStateLink->SetDataSet(qrMain);

    // ---- menus
    mnuChoice = menuBar()->addMenu(QStringLiteral("Выбор"));
    mnuChoice->setObjectName(QStringLiteral("mnuChoice"));
    miChoice = actChoice;
    miClose = actClose;
    mnuChoice->addActions({miChoice, miClose});
    miTable = menuBar()->addMenu(QStringLiteral("Таблица"));
    miTable->setObjectName(QStringLiteral("miTable"));
    FillTableMenu(miTable, frGrid);
    miSettings = menuBar()->addMenu(QStringLiteral("Настройки"));
    miSettings->setObjectName(QStringLiteral("miSettings"));
    miSettings->addAction(actSaveFormProfile);
    miPrint = menuBar()->addMenu(QStringLiteral("Печать"));
    miPrint->setObjectName(QStringLiteral("miPrint"));
    miPrint->addActions({frGrid->actPrintGrid, frGrid->actExportExcel});
    UpdateOnShow(miPrint, frGrid);
    GridMenu = new QMenu(this);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    FillGridMenu(GridMenu, frGrid);

    // ---- tool bars
    ToolBarChoice = AddListToolBar(this, QStringLiteral("ToolBarChoice"));
    tbChoice = NewToolButton(ToolBarChoice, actChoice, "tbChoice");
    tbClose = NewToolButton(ToolBarChoice, actClose, "tbClose");
    MainToolBar = AddListToolBar(this, QStringLiteral("MainToolBar"));
    AddGridTools(MainToolBar, frGrid);
    MainToolBar->addActions({frGrid->actPrintGrid, frGrid->actExportExcel});

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
}

// Defined here because the header only forward-declares TStateLink, and unique_ptr needs the
// complete type to delete it. As a member, the link goes before the QObject base deletes the child
// qrMain.
TfrmChoiceBase::~TfrmChoiceBase() = default;

void TfrmChoiceBase::FormCreate()
{
    TfrmBase::FormCreate();
    // Stays false until creation has run, so a form closed without it does not overwrite the
    // stored parameters with unloaded ones.
    FSaveParams = true;
    LoadParams();
    frGrid->SetDefAction(actChoice);
}

void TfrmChoiceBase::FormShow()
{
    // With FRefreshOnShow set, a query still open from an earlier showing is closed and read
    // again; otherwise its rows are reused.
    if (FRefreshOnShow)
        FNeedRefresh = true;
    TfrmBase::FormShow();
    if (!qrMain->Active() || FNeedRefresh) {
        qrMain->Close();
        if (frGrid->DS() == qrMain)
            frGrid->OpenDS();
        else
            qrMain->Open();
    }
    FNeedRefresh = false;   // also when a descendant replaced the query's after-open handler
    // Marks left from an earlier showing would make actChoiceExecute treat them as the user's
    // selection.
    frGrid->Grid->SelectedRows().Clear();
    UpdateChoiceAction();
}

void TfrmChoiceBase::FormClose()
{
    TfrmBase::FormClose();
    if (FSaveParams)
        SaveParams();
}

void TfrmChoiceBase::LoadParams() { LoadParamRecord(this, Params); }

void TfrmChoiceBase::SaveParams() { SaveParamRecord(this, Params); }

TDataSet* TfrmChoiceBase::GetSourceDS() { return qrMain; }

// Looks at qrMain, not at SourceDS; a descendant offering another dataset can override this with a
// condition of its own.
void TfrmChoiceBase::UpdateChoiceAction() { actChoice->setEnabled(qrMain->Active() && !qrMain->IsEmpty()); }

void TfrmChoiceBase::RefreshItem()
{
    if (!qrMain->SQLRefresh().trimmed().isEmpty() && qrMain->Active() && !qrMain->IsEmpty())
        qrMain->RefreshRecord();
}

void TfrmChoiceBase::RefreshDS()
{
    // A hidden form just stays closed here: the next FormShow finds the query inactive and opens
    // it.
    if (qrMain->Active())
        qrMain->Close();
    if (isVisible())
        frGrid->actRefresh->trigger();
}

bool TfrmChoiceBase::Choice(const TChoiceProcRef& onChoice, bool multi)
{
    FOkCount = 0;
    frGrid->SetMultiSelect(multi);
    // Clears FOnChoice on return and on an exception alike. The callback may capture the caller's
    // locals by reference, so it must not outlive this call, and a later ChoiceOne relies on
    // finding it empty.
    struct Release {
        TChoiceProcRef& ref;
        ~Release() { ref = nullptr; }
    } release{FOnChoice};
    FOnChoice = onChoice;
    return ShowModal() == mrOk;
}

bool TfrmChoiceBase::ChoiceOne(TDataSet* destDS, const QString& destFields)
{
    frGrid->SetMultiSelect(false);
    if (ShowModal() != mrOk)
        return false;
    // Runs after the window has closed, so the source dataset must still be open and on the chosen
    // row.
    if (destDS)
        CopyFieldValues(SourceDS(), destDS, destFields);
    return true;
}

void TfrmChoiceBase::ChooseCurrent()
{
    try {
        FOnChoice(*qrMain);
        // Counted before the refresh, so a row the callback took still counts when re-reading it
        // fails. With three rows selected, an error from the callback on the second and the answer
        // Yes, FOkCount ends at 2 and FSelCount at 3.
        ++FOkCount;
        RefreshItem();
    } catch (const std::exception& e) {
        // Fatal errors leave before the log entry and the question, and actChoiceExecute catches
        // only EAbort, so they end the walk.
        if (IsFatalException(e))
            throw;
        TLogger::LogExcept(e, QString(), true);
        // The grid shows the row in question while the user decides.
        while (qrMain->ControlsDisabled())
            qrMain->EnableControls();
        if (MessageBox(QMessageBox::Critical, GetDisplayMessage(e) + QStringLiteral("\r\nПродолжить?"),
                       QMessageBox::Yes | QMessageBox::Abort)
            != QMessageBox::Yes)
            throw EAbort(QString());
    }
    // Anything that is no exception object passes on untouched.
}

void TfrmChoiceBase::actChoiceExecute()
{
    FSelCount = frGrid->SelectedCount();
    FOkCount = 0;
    // Marked rows are confirmed first, even a single one, with No as the default answer. With none
    // marked, the current row is taken without a question.
    if (FSelCount > 0) {
        if (MessageBox(QMessageBox::Question,
                       QStringLiteral("Выбрано позиций %1. Подтвердите выбор.").arg(FSelCount),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
        if (FOnChoice) {
            try {
                frGrid->ForEachSelected([this] { ChooseCurrent(); });
            } catch (const EAbort&) {
                return;   // the user stopped the choice; the window stays open
            }
        }
    } else if (FOnChoice) {
        // An exception here skips SetModalResult, so the window does not close with OK.
        FOnChoice(*SourceDS());
    }
    SetModalResult(mrOk);
}

void TfrmChoiceBase::actCloseExecute()
{
    SetModalResult(mrCancel);
    // Outside a modal loop the result alone closes nothing, so the window is closed directly.
    if (!FModal.Running())
        close();
}

void TfrmChoiceBase::PostModalClose(int modalResult)
{
    QMetaObject::invokeMethod(this, [self = QPointer<TfrmChoiceBase>(this), modalResult] {
        // The form may be destroyed before the queued call runs; the QPointer is then null and the
        // result is dropped.
        if (self)
            self->SetModalResult(modalResult);
    }, Qt::QueuedConnection);
}

void TfrmChoiceBase::SetModalResult(int r) { FModal.SetResult(this, r); }

int TfrmChoiceBase::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void TfrmChoiceBase::closeEvent(QCloseEvent* e)
{
    // The base handles the event first, so FModal sees it as the base left it.
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
