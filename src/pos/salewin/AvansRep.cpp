/*
 * Builds a modal report of the advance documents closed since a chosen date and lets the user pay
 * the current one back. The two parameters live in the Params dataset; just before the query opens
 * they are posted, saved and turned into its macro and its date parameter. The current row then
 * decides whether the return action is enabled, and the same test runs once more when the action
 * fires. After a return only that row is read again, and the action is set anew from its new rest.
 */
#include "AvansRep.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataFormat.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "goods/ListColumns.h"
#include "sale/PosDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include "clock/Clock.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace kel::pos {

TfrmAvansRep::TfrmAvansRep(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmAvansRep"));
    setWindowTitle(QStringLiteral("Авансы"));
    PrintMan->SetFolder(QStringLiteral("Отчеты\\Авансы"));

    Params->AddField(QStringLiteral("SDATE"), ftDate)->SetDisplayLabel(QStringLiteral("С"));
    Params->AddField(QStringLiteral("ONLY_REST"), ftBoolean)->SetDisplayLabel(QStringLiteral("Остаток больше нуля"));

    // Both procedures are joined left outer on 1=1, so an advance for which they return no row is
    // still listed, with nulls in their columns. STATUS+0 is an expression, which keeps an index
    // on STATUS from serving that condition. &REST_ONLY is a piece of the text itself, not a
    // parameter, and BeforeOpenMain fills it before each opening.
    qrMain->SetSQL(QStringList{
        QStringLiteral("select d.DOC_ID, d.CLOSEDATE, d.DEP_ID, dp.NODE_ID, b.PAY_SUM as AVANS_SUM,"),
        QStringLiteral("r.AVANS_REST,"),
        QStringLiteral("i.ORD_ID, i.RESERVE_ID, i.FIO, i.PHONE, i.WAITING"),
        QStringLiteral("from docs d"),
        QStringLiteral("inner join bills b on  b.DOC_ID=d.DOC_ID"),
        QStringLiteral("inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID"),
        QStringLiteral("left outer join PR_AVANS_REST(d.doc_id) r on 1=1"),
        QStringLiteral("left outer join PR_AVANS_INFO(d.doc_id) i on 1=1"),
        QStringLiteral("where d.SUBTYPE=47 and d.STATUS+0=2"),
        QStringLiteral("and d.CLOSEDATE>=:sdate"),
        QStringLiteral("&REST_ONLY"),
        QStringLiteral("order by d.CLOSEDATE desc")});
    qrMain->SetReadOnly(true);
    // The key by which RefreshRecord finds the single row after a return.
    qrMain->SetSQLRefresh(QStringLiteral("where d.DOC_ID=:DOC_ID"));
    AddLookupIfLoaded(qrMain, "DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
    qrMain->BeforeOpen = [this](TDataSet&) { BeforeOpenMain(); };
    // The money formats are set again after each opening; 1234.5 then shows both decimals. A
    // column missing from the result is passed over.
    qrMain->AfterOpen = [](TDataSet& ds) {
        for (const char* name : {"AVANS_SUM", "AVANS_REST"})
            if (TField* f = ds.FindField(QString::fromLatin1(name)))
                f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    };
    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"DOC_ID", "Аванс ИД", true, false},
        {"CLOSEDATE", "Дата закрытия", true, false},
        {"AVANS_SUM", "Сумма аванса", true, false},
        {"AVANS_REST", "Остаток аванса", true, false},
        {"ORD_ID", "Предзаказ ИД", true, false},
        {"RESERVE_ID", "Бронь ИД", true, false},
        {"FIO", "ФИО клиента", true, false},
        {"PHONE", "Телефон", true, false},
        {"WAITING", "В работе?", true, false},
        {"DepName", "Отдел", true, false},
    });
    // An advance with a rest in blue text; one whose pre-order is not in work on the
    // information background.
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        auto rest = TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("0"), QStringLiteral("AVANS_REST"));
        rest->SetFontColor(clBlue);
        items.Add(std::move(rest));
        // A row may match both items: this one sets only the background and the one above only the
        // font colour, so neither hides the other. A null WAITING is not 0.
        auto idle = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("0"), QStringLiteral("WAITING"));
        idle->SetBackColor(SysColor(24));   // the tooltip background
        items.Add(std::move(idle));
    };

    // ---- parameters
    auto* lay = new QHBoxLayout(plParams);
    edSDATE = new TDBDateTimeEditEh(plParams);
    edSDATE->setObjectName(QStringLiteral("edSDATE"));
    edSDATE->SetDataSource(dsParams);
    edSDATE->SetDataField(QStringLiteral("SDATE"));
    edSDATE->SetWriteAtOnce(true);
    edSDATE->ControlLabel()->SetCaption(QStringLiteral("С"));
    edSDATE->ControlLabel()->SetVisible(true);
    cbONLY_REST = new TDBCheckBoxEh(plParams);
    cbONLY_REST->setObjectName(QStringLiteral("cbONLY_REST"));
    cbONLY_REST->setText(QStringLiteral("Остаток больше нуля"));
    cbONLY_REST->SetDataSource(dsParams);
    cbONLY_REST->SetDataField(QStringLiteral("ONLY_REST"));
    lay->addWidget(edSDATE->ControlLabel()->Label());
    lay->addWidget(edSDATE);
    lay->addSpacing(16);
    lay->addWidget(cbONLY_REST);
    lay->addStretch(1);

    // ---- actions
    actAvansBack = new QAction(QStringLiteral("Возврат аванса"), this);
    actAvansBack->setObjectName(QStringLiteral("actAvansBack"));
    actAvansBack->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actAvansBack->setShortcutContext(Qt::WindowShortcut);
    addAction(actAvansBack);
    connect(actAvansBack, &QAction::triggered, this, [this] { GuardDataSlot([this] { actAvansBackExecute(); }); });
    actQuit = new QAction(QStringLiteral("Выход"), this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::Key_Escape));
    actQuit->setShortcutContext(Qt::WindowShortcut);
    addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, [this] { SetModalResult(mrCancel); close(); });

    miOperations = new QMenu(QStringLiteral("Операции"), this);
    miOperations->setObjectName(QStringLiteral("miOperations"));
    miOperations->addAction(actAvansBack);
    miOperations->addSeparator();
    miOperations->addAction(actQuit);
    menuBar()->insertMenu(miTable->menuAction(), miOperations);
    // The row may have changed since the last grid timer, so the state is worked out again as the
    // menu opens.
    connect(miOperations, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    OperToolBar = AddListToolBar(this, QStringLiteral("OperToolBar"));
    OperToolBar->addAction(actAvansBack);

    // The action follows the current row; the frame's timer tells when it has settled.
    frGrid->OnGridTimer = [this] {
        // The handler runs the frame's own timer work itself, before the action is set from the
        // settled row.
        frGrid->GridTimerTimer();
        UpdateActions();
    };
    // No query is open yet, so the action starts disabled.
    UpdateActions();
}

TfrmAvansRep::~TfrmAvansRep() = default;

// The base loads first, then both fields are overwritten, so the values kept by SaveParams do not
// carry over to the next window. The right is read here once and held in FReturnRight; anything
// below full, or no dmUsers, leaves the return disabled for as long as the window keeps that
// value.
void TfrmAvansRep::LoadParams()
{
    TfrmReport::LoadParams();
    FReturnRight = dmUsers && dmUsers->GetTaskRight(tskAvansBack) == urFull;
    if (!Params->Active())
        return;
    // Each opening starts from its defaults: ten days back, only advances with a rest.
    if (Params->State() != dsEdit && Params->State() != dsInsert)
        Params->Edit();
    // A window opened on the 15th starts from the 5th of the month.
    Params->FBN(u"SDATE")->SetValue(kel::CurrentClock().now().date().addDays(-10));
    Params->FBN(u"ONLY_REST")->SetAsBoolean(true);
}

// Runs before each opening of the main query. The order matters: the parameter edit is posted
// first so that the value just typed counts, then it is saved, then the macro completes the text,
// and only after that is the query prepared and its date set.
void TfrmAvansRep::BeforeOpenMain()
{
    if (Params->Active())
        Params->CheckBrowseMode();
    SaveParams();
    const TField* onlyRest = Params->Active() ? Params->FindField(QStringLiteral("ONLY_REST")) : nullptr;
    // A missing or null flag counts as off, which lists advances of any rest, those with a null
    // rest included.
    const bool restOnly = onlyRest && !onlyRest->IsNull() && onlyRest->AsBoolean();
    qrMain->SetMacro(QStringLiteral("REST_ONLY"), restOnly ? QStringLiteral("and r.avans_rest>0") : QString());
    const TField* sdate = Params->Active() ? Params->FindField(QStringLiteral("SDATE")) : nullptr;
    // A cleared date falls back to the same ten days as LoadParams, so the query never gets a null
    // date, which would match no row.
    const QDate date = sdate && !sdate->IsNull() ? sdate->AsDateTime().date()
                                                 : kel::CurrentClock().now().date().addDays(-10);
    // Prepare must follow SetMacro, since the macro changes the text being prepared.
    qrMain->Prepare();
    qrMain->ParamByName(u"sdate")->SetValue(date);
}

// Enables the return only for a row with a known rest above zero that belongs to this node, and
// only with the full right. A rest of 150.00 with another NODE_ID stays disabled, as does a rest
// of 0.00 here. The fields are read only when there is a row to read.
void TfrmAvansRep::UpdateActions()
{
    const bool hasRow = qrMain->Active() && !qrMain->IsEmpty();
    bool enabled = false;
    if (hasRow && FReturnRight) {
        const TField* rest = qrMain->FBN(u"AVANS_REST");
        enabled = !rest->IsNull() && rest->AsMoney() > Money() && qrMain->FBN(u"NODE_ID")->AsInteger() == glNodeID;
    }
    actAvansBack->setEnabled(enabled);
}

void TfrmAvansRep::actAvansBackExecute()
{
    // The shortcut can fire before the grid timer has caught up with a row change, so the test is
    // repeated for the row that is current now.
    UpdateActions();
    if (!actAvansBack->isEnabled())
        return;
    // A null WAITING counts as not in work and gets the plain question. No is the default button,
    // so a stray Enter does not return the advance.
    const TField* waiting = qrMain->FBN(u"WAITING");
    const QString question = !waiting->IsNull() && waiting->AsBoolean()
                                 ? QStringLiteral("Вернуть аванс по предзаказу, работа с которым не завершена?")
                                 : QStringLiteral("Вернуть аванс?");
    if (MessageBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    NeedPos().BackAvans(qrMain->FBN(u"DOC_ID")->AsLargeInt());
    // Reached only if BackAvans did not throw. The row now shows the new rest, and UpdateActions
    // disables the return once nothing is left.
    qrMain->RefreshRecord();
    UpdateActions();
}

void TfrmAvansRep::Exec()
{
    // The report window frees itself when closed.
    CreateForm<TfrmAvansRep>()->ShowModal();
}

int TfrmAvansRep::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void TfrmAvansRep::SetModalResult(int r) { FModal.SetResult(this, r); }

void TfrmAvansRep::closeEvent(QCloseEvent* e)
{
    // The base handles the event first, so FModal gets it with the base's decision to accept or
    // ignore the close already made.
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
