/*
 * Shows one employee's motivation plans in force on a chosen date, with the sales fact, the
 * percentage done and the bonuses, and the current plan's goods in a form docked below. LoadParams
 * sets the date to today and the user may change it. Before the main query opens, BeforeOpenMain
 * posts that date, asks StartDate for the earliest start among the plans in force, and passes both
 * on with the user's id. The grid timer then lets the docked form follow the current plan.
 * ShowUserPlans runs the window modally, and closeEvent reports the closing to the modal helper.
 */
#include "UserPlans.h"

#include "ListColumns.h"

#include "clock/Clock.h"
#include "foundation/db/IBCQueryEx.h"
#include "sale/PosDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>

namespace kel::pos {

namespace {

// Serves both as the key of the docked form in the holder and as the class name looked up in
// FormShow, so the two must stay the same.
const QString kPlanGoods = QStringLiteral("TdfUserPlansMed");

// Builds an open in-memory table of codes and names for a lookup field. Ids follow the position in
// the list from 0, so reordering or inserting a name changes the meaning of the codes already
// stored in the database.
TMemTable* CodeList(QObject* owner, const char* name, std::initializer_list<const char*> names)
{
    auto* t = new TMemTable(owner);
    t->setObjectName(QString::fromLatin1(name));
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("NAME"), ftString, 40);
    t->Open();
    int id = 0;
    for (const char* n : names)
        t->AppendRecord({id++, QString::fromUtf8(n)});
    return t;
}

} // namespace

TfrmUserPlans::TfrmUserPlans(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmUserPlans"));
    setWindowTitle(QStringLiteral("Мотивационные планы сотрудника"));
    PrintMan->SetFolder(QStringLiteral("Мотивациооные планы сотрудника"));

    Params->AddField(QStringLiteral("CDATE"), ftDate)->SetDisplayLabel(QStringLiteral("Текущая дата"));
    // PLAN_UNIT is matched with these positions: 0 shows "штуки" and 4 shows "розница". The bonus
    // kinds below work the same way with BONUS_KIND, from 0 to 3.
    qrPlanUnits = CodeList(this, "qrPlanUnits", {"штуки", "учетная", "закупка б/НДС", "закупка с НДС", "розница"});
    qrBonusKinds = CodeList(this, "qrBonusKinds", {"за штуку", "% учетной", "% закупки б/НДС", "% закупки с НДС"});

    qrStart = new TIBCQueryEx(this);
    qrStart->setObjectName(QStringLiteral("qrStart"));
    UseMainConnection(qrStart);
    // Looks at the plans of all employees, so the date may lie earlier than this employee's own
    // plans need. That is harmless, as the main query checks sales against each plan's own period
    // again.
    qrStart->SetSQL(QStringList{QStringLiteral("select min(p.START_DATE) as start_date"), QStringLiteral("from MPLANS p"),
                                QStringLiteral("where cast(:cdate as date) between p.START_DATE and p.END_DATE"),
                                QStringLiteral("and p.STATUS in (1, 2) and p.PLAN_TYPE=2")});
    qrStart->SetReadOnly(true);

    // The employee's closed sales by day and goods, the plans in force with their goods, the
    // sums of the sales inside each plan's period (a zero row keeps a plan without sales), then
    // the fact and the bonuses as the database counts them.
    qrMain->SetSQL(QStringList{
        QStringLiteral("with fact as ("),
        QStringLiteral("  select cast(d.CLOSEDATE as date) as fdate, i.MED_ID, dp.NODE_ID, d.USER_ID,"),
        QStringLiteral("    -sum(di.FLOATQTTY) as qtty, -sum(di.ASUM) as rsum, -sum(di.SALLSUM) as sallsum, -sum(di.SSUM) as ssum"),
        QStringLiteral("  from DOCS d"),
        QStringLiteral("    inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID"),
        QStringLiteral("    inner join ORGANIZATION o on o.NODE_ID=dp.NODE_ID"),
        QStringLiteral("    inner join DOCITEM di on di.DOC_ID=d.DOC_ID"),
        QStringLiteral("    inner join ITEMS i on i.IID=di.IID"),
        QStringLiteral("  where d.STATUS=2 and d.DOCTYPE=40"),
        QStringLiteral("    and d.USER_ID=:USER_ID"),
        QStringLiteral("    and d.CLOSEDATE between cast(:START_DATE as date) and cast(:CDATE as date)+1"),
        QStringLiteral("  group by 1, 2, 3, 4"),
        QStringLiteral("),"),
        QStringLiteral("mplan as ("),
        QStringLiteral("  select p.PLAN_ID, p.START_DATE, p.END_DATE, m.MED_ID, m.AUPRICE,"),
        QStringLiteral("    coalesce(m.BONUS_ONE, p.BONUS_RATE) as bonus_one, u.NODE_ID, u.USER_ID"),
        QStringLiteral("  from MPLANS p"),
        QStringLiteral("    inner join MPLAN_MEDS m on m.PLAN_ID=p.PLAN_ID"),
        QStringLiteral("    inner join MPLAN_USERS u on u.PLAN_ID=p.PLAN_ID"),
        QStringLiteral("    inner join ORGANIZATION o on o.NODE_ID=u.NODE_ID"),
        QStringLiteral("  where cast(:CDATE as date) between p.START_DATE and p.END_DATE"),
        QStringLiteral("    and p.PLAN_TYPE=2 and p.STATUS in (1, 2)"),
        QStringLiteral("    and u.USER_ID=:USER_ID"),
        QStringLiteral("),"),
        QStringLiteral("plan_fact as ("),
        QStringLiteral("  select x.PLAN_ID, x.NODE_ID, x.USER_ID, sum(x.qtty) as qtty, sum(x.ausum) as ausum,"),
        QStringLiteral("    sum(x.ssum) as ssum, sum(x.sallsum) as sallsum, sum(x.rsum) as rsum, sum(x.bonesum) as bonesum"),
        QStringLiteral("  from ("),
        QStringLiteral("    select p.PLAN_ID, p.NODE_ID, p.USER_ID, f.qtty, f.qtty*p.auprice as ausum, f.ssum, f.sallsum,"),
        QStringLiteral("      f.rsum, f.qtty*p.bonus_one as bonesum"),
        QStringLiteral("    from mplan p"),
        QStringLiteral("      inner join fact f on f.MED_ID=p.MED_ID and f.NODE_ID=p.NODE_ID and f.USER_ID=p.USER_ID"),
        QStringLiteral("        and f.fdate between p.START_DATE and p.END_DATE"),
        QStringLiteral("    union all"),
        QStringLiteral("    select distinct p.PLAN_ID, p.NODE_ID, p.USER_ID, 0, 0, 0, 0, 0, 0"),
        QStringLiteral("    from mplan p"),
        QStringLiteral("  ) x"),
        QStringLiteral("  group by 1, 2, 3"),
        QStringLiteral("),"),
        QStringLiteral("fact_bonus as ("),
        QStringLiteral("  select pf.PLAN_ID, pf.NODE_ID, pf.USER_ID, gf.FACT_VAL, cb.BONUS_ALL, cb.BONUS_SUM"),
        QStringLiteral("  from plan_fact pf"),
        QStringLiteral("    left join PR_MPLAN_GET_FACTS(pf.PLAN_ID, pf.qtty, pf.ausum, pf.ssum, pf.sallsum, pf.rsum,"),
        QStringLiteral("      null, null, null, null, null) gf on 1=1"),
        QStringLiteral("    left join PR_MPLAN_CALC_USER_BONUS(pf.PLAN_ID, pf.USER_ID, pf.NODE_ID, pf.qtty, pf.ausum,"),
        QStringLiteral("      pf.ssum, pf.sallsum, pf.rsum, pf.bonesum) cb on 1=1"),
        QStringLiteral(")"),
        QStringLiteral("select p.PLAN_ID, p.PLAN_NAME, p.START_DATE, p.END_DATE, p.PLAN_UNIT, pu.PLAN_VAL, f.FACT_VAL,"),
        QStringLiteral("  cast(f.fact_val * 100 / nullif(pu.plan_val, 0) as numeric(15, 2)) as fact_p,"),
        QStringLiteral("  p.BONUS_KIND, p.BONUS_RATE, f.BONUS_ALL, f.BONUS_SUM"),
        QStringLiteral("from fact_bonus f"),
        QStringLiteral("  inner join MPLANS p on p.PLAN_ID=f.PLAN_ID"),
        QStringLiteral("  inner join MPLAN_USERS pu on pu.PLAN_ID=f.PLAN_ID and pu.USER_ID=f.USER_ID and pu.NODE_ID=f.NODE_ID"),
        QStringLiteral("order by p.END_DATE, p.PLAN_NAME")});
    // In the query above, the sums change sign so that lines stored as negative amounts count as
    // positive sales. The upper bound is CDATE+1 because a bare date means midnight: with CDATE on
    // the 10th, a sale at 18:30 that day still falls inside. A goods' own BONUS_ONE wins over the
    // plan's rate, so 3 pieces at 20 give a bonesum of 60. Sales match a plan by goods, node and
    // user, so an employee planned at two nodes gets a row for each. The zero row is distinct, one
    // per plan, node and user, however many goods the plan has.
    qrMain->SetReadOnly(true);
    // The lookups turn the numeric codes into names and read the tables made by CodeList, which
    // must therefore exist before this point.
    qrMain->AddLookupField(QStringLiteral("PlanUnitName"), ftString, 40, qrPlanUnits, QStringLiteral("ID"),
                           QStringLiteral("NAME"), QStringLiteral("PLAN_UNIT"));
    qrMain->AddLookupField(QStringLiteral("BonusKindName"), ftString, 40, qrBonusKinds, QStringLiteral("ID"),
                           QStringLiteral("NAME"), QStringLiteral("BONUS_KIND"));
    qrMain->BeforeOpen = [this](TDataSet&) { BeforeOpenMain(); };
    // The formats are set again after every opening, and a field that is absent from the result is
    // skipped.
    qrMain->AfterOpen = [](TDataSet& ds) {
        for (const char* name : {"PLAN_VAL", "FACT_VAL", "FACT_P", "BONUS_RATE", "BONUS_ALL", "BONUS_SUM"})
            if (TField* f = ds.FindField(QString::fromLatin1(name)))
                f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    };

    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"PLAN_ID", "ИД плана", false},
        {"PLAN_NAME", "Название плана", true},
        {"START_DATE", "Дата начала", true},
        {"END_DATE", "Дата окончания", true},
        {"PlanUnitName", "Измерение плана", true},
        {"PLAN_VAL", "План", true},
        {"FACT_VAL", "Факт", true},
        {"FACT_P", "Факт %", true},
        {"BonusKindName", "Бонус база", true},
        {"BONUS_RATE", "Бонус ставка", true},
        {"BONUS_ALL", "Бонусы возможные", true},
        {"BONUS_SUM", "Бонусы начисленные", true, true},
    });
    Grid()->SetFooterRowCount(1);
    // The caption of the totals row goes under the plan's name, found by field name so that the
    // column's position does not matter.
    for (TGridColumn* c : Grid()->Columns().InPlaceOrder())
        if (c->FieldName().compare(QStringLiteral("PLAN_NAME"), Qt::CaseInsensitive) == 0) {
            c->SetFooterType(fvtStaticText);
            c->SetFooterText(QStringLiteral("ИТОГО"));
        }
    // A plan done (100 % or more) in blue.
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        // FACT_P is already a percentage: a fact of 50 against a plan of 40 gives 125.00 and turns
        // blue, while 39 gives 97.50 and does not. A plan value of zero gives a null percentage
        // instead of a division error.
        auto done = TFieldItem::CreateDef(&g, QStringLiteral(">="), QStringLiteral("100"), QStringLiteral("FACT_P"));
        done->SetFontColor(clBlue);
        items.Add(std::move(done));
    };

    // ---- the date
    auto* lay = new QHBoxLayout(plParams);
    edCDATE = new TDBDateTimeEditEh(plParams);
    edCDATE->setObjectName(QStringLiteral("edCDATE"));
    edCDATE->SetDataSource(dsParams);
    edCDATE->SetDataField(QStringLiteral("CDATE"));
    edCDATE->SetWriteAtOnce(true);
    edCDATE->ControlLabel()->SetCaption(QStringLiteral("Текущая дата"));
    edCDATE->ControlLabel()->SetVisible(true);
    lay->addWidget(edCDATE->ControlLabel()->Label());
    lay->addWidget(edCDATE);
    lay->addStretch(1);

    actQuit = new QAction(QStringLiteral("Выход"), this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::Key_Escape));
    actQuit->setShortcutContext(Qt::WindowShortcut);
    // Escape works only once the action belongs to a widget, and this one is put in no menu or
    // toolbar here.
    addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, [this] { close(); });

    // ---- the plan's goods below, fed by the current row
    DockingHolder = new TDockingHolder(this);
    DockingHolder->setObjectName(QStringLiteral("DockingHolder"));
    DockingHolder->Forms.Add(kPlanGoods, QStringLiteral("Товары плана"));
    DockingHolder->SetManual(true);
    // The docked form takes the current plan from the grid's data source. The form list and this
    // source are set before Loaded is called.
    DockingHolder->SetMasterSource(frGrid->dsGrid);
    DockingHolder->Loaded();
    // The handler calls the frame's own timer step itself and updates the docked forms after it,
    // so both happen on the same tick.
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        DockingHolder->UpdateAllForms();
    };
}

TfrmUserPlans::~TfrmUserPlans() = default;

// Today's date replaces whatever the base class put into CDATE, so the window starts from the
// current day. The dataset must be in an edit state before the value is set; the record stays
// unposted until BeforeOpenMain.
void TfrmUserPlans::LoadParams()
{
    TfrmReport::LoadParams();
    if (!Params->Active())
        return;
    if (Params->State() != dsEdit && Params->State() != dsInsert)
        Params->Edit();
    Params->FBN(u"CDATE")->SetValue(kel::CurrentClock().now().date());
}

// Falls back to today when the parameters are closed or the date has been cleared, so the queries
// always get a real date.
QDate TfrmUserPlans::CurrentDate() const
{
    const TField* f = Params->Active() ? Params->FindField(QStringLiteral("CDATE")) : nullptr;
    if (f && !f->IsNull())
        return f->AsDateTime().date();
    return kel::CurrentClock().now().date();
}

// Returns the earliest start among the plans in force on the date, or an invalid variant when
// there are none. For plans that began on the 1st and on the 15th it gives the 1st.
QVariant TfrmUserPlans::StartDate(const QDate& date)
{
    qrStart->Close();
    qrStart->Prepare();
    qrStart->ParamByName(u"cdate")->SetValue(date);
    qrStart->Open();
    // An aggregate without grouping returns one row even when nothing matches, so a null test is
    // enough and no check for an empty result is needed. The value is taken before the query
    // closes.
    const QVariant v = qrStart->FBN(u"START_DATE")->IsNull() ? QVariant() : qrStart->FBN(u"START_DATE")->Value();
    qrStart->Close();
    return v;
}

void TfrmUserPlans::BeforeOpenMain()
{
    // Posts a date still being edited, so that CurrentDate reads what the user entered. It has to
    // come before the date is read.
    if (Params->Active())
        Params->CheckBrowseMode();
    const QDate date = CurrentDate();
    // The same date goes to both queries; otherwise the start could belong to a different set of
    // plans than the one listed.
    const QVariant start = StartDate(date);
    qrMain->Prepare();
    qrMain->ParamByName(u"CDATE")->SetValue(date);
    // Without the data module the user id is 0.
    qrMain->ParamByName(u"USER_ID")->SetValue(dmPos ? dmPos->UserID() : 0);
    // The type is passed along because a null start carries none of its own. A null start matches
    // no sales, but then no plan is in force either and the list is empty.
    qrMain->Params().TrySet(QStringLiteral("START_DATE"), start, ftDate);
}

void TfrmUserPlans::FormShow()
{
    TfrmReport::FormShow();
    // The plan's goods come docked below at every show.
    if (FindDockFormClass(kPlanGoods) && DockingHolder->Forms.Count() > 0)
        RunUiAction([this] { DockingHolder->ShowForm(DockingHolder->Forms[0], true); });
    // Comes last, so that the focus ends on the plans' grid and not in the form just docked.
    Grid()->View()->setFocus();
}

int TfrmUserPlans::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

// The base class handles the event first, so the modal helper gets it with the base's decision
// already made.
void TfrmUserPlans::closeEvent(QCloseEvent* e)
{
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
}

// The parent argument is not used, and the modal result is dropped, since the window only displays
// data.
void ShowUserPlans(QWidget*)
{
    auto* w = CreateForm<TfrmUserPlans>();
    w->ShowModal();
}

} // namespace kel::pos
