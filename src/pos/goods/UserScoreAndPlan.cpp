/*
 * Shows an employee's score points for the month up to a chosen date, together with the node's
 * revenue plan and takings for that day. The constructor only prepares two queries, the grid and
 * the date panel; opening either query runs SetQueryParams, which turns the date into the
 * statement's parameters. Once the main query has opened, AfterOpenMain opens the plan query for
 * the same date, fills the two read-only boxes and colours the fact. The window runs in a modal
 * loop, and closeEvent tells that loop about the closing.
 */
#include "UserScoreAndPlan.h"

#include "ListColumns.h"

#include "clock/Clock.h"
#include "foundation/db/DataFormat.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace kel::pos {

namespace {

// The planned departments' closed sales of the node from :FROM_DATE up to, not including,
// :TO_DATE (statement text, two dates).
QString NodeRevenue(const QString& from, const QString& to)
{
    // The arguments are pieces of SQL, not values, so the dates stay query parameters. The upper
    // bound is exclusive: for 17 March the caller's two ranges cover 1 to 16 March and 17 March
    // with any time of day, and no sale falls into both. The coalesce turns a range without sales
    // into 0, so the cross joins get a number to work with.
    return QStringLiteral("select coalesce(-sum(di.ASUM), 0) as rsum\n"
                          "  from DOCS d\n"
                          "    inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID\n"
                          "    inner join DOCITEM di on di.DOC_ID=d.DOC_ID\n"
                          "  where d.STATUS=2 and d.DOCTYPE=40\n"
                          "    and dp.NODE_ID=:NODE_ID and dp.NO_PLANS=0\n"
                          "    and d.CLOSEDATE >= %1 and d.CLOSEDATE < %2")
        .arg(from, to);
}

} // namespace

TfrmUserScoreAndPlan::TfrmUserScoreAndPlan(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmUserScoreAndPlan"));
    setWindowTitle(QStringLiteral("Баллы сотрудника"));
    PrintMan->SetFolder(QStringLiteral("Касса\\Баллы сотрудника"));

    Params->AddField(QStringLiteral("TODAY"), ftDate)->SetDisplayLabel(QStringLiteral("Сегодня"));

    // The plan factor: the highest of the matrix reached by the month's fulfilment, 1 without a
    // plan. A plan sum of 0 counts as no plan (nullif), not as a division by zero.
    qrMain->SetSQL(QStringList{
        QStringLiteral("with month_fact as ("),
        QStringLiteral("  select coalesce(maxvalue(-sum(di.ASUM), 0), 0) as fact_sum"),
        QStringLiteral("  from DOCS d"),
        QStringLiteral("    inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID"),
        QStringLiteral("    inner join DOCITEM di on di.DOC_ID=d.DOC_ID"),
        QStringLiteral("  where d.STATUS=2 and d.DOCTYPE=40"),
        QStringLiteral("    and dp.NODE_ID=:NODE_ID and dp.NO_PLANS=0"),
        QStringLiteral("    and d.CLOSEDATE >= cast(:MSTART as date) and d.CLOSEDATE < cast(:TODAY as date)+1"),
        QStringLiteral("),"),
        QStringLiteral("fulfil as ("),
        QStringLiteral("  select (select x.RESULT from PR_X_NUMBER(m.fact_sum * 100 / nullif(p.PLAN_SUM, 0)) x) as procent"),
        QStringLiteral("  from month_fact m"),
        QStringLiteral("    left join PLAN_MONTH_FACT p on p.NODE_ID=:NODE_ID and p.MDATE=cast(:MSTART as date)"),
        QStringLiteral("),"),
        QStringLiteral("f as ("),
        QStringLiteral("  select coalesce((select max(sm.FACTOR) from SCORE_PLAN_MATRIX sm where sm.PROCENT<=fl.procent), 1)"),
        QStringLiteral("    as factor"),
        QStringLiteral("  from fulfil fl"),
        QStringLiteral("),"),
        QStringLiteral("s as ("),
        QStringLiteral("  select bs.PROP_ID, bs.PROP_VAL, sum(bs.SCORE_SALE) as score_sale,"),
        QStringLiteral("    sum(bs.SCORE_UNSOLD) as score_unsold, sum(bs.SCORE_MED) as score_med"),
        QStringLiteral("  from DOCS d"),
        QStringLiteral("    inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID"),
        QStringLiteral("    inner join BILL_SCORE bs on bs.DOC_ID=d.DOC_ID"),
        QStringLiteral("  where d.STATUS=2 and d.DOCTYPE=40 and d.USER_ID=:USER_ID"),
        QStringLiteral("    and dp.NODE_ID=:NODE_ID"),
        QStringLiteral("    and d.CLOSEDATE >= cast(:MSTART as date) and d.CLOSEDATE < cast(:TODAY as date)+1"),
        QStringLiteral("  group by 1, 2"),
        QStringLiteral(")"),
        QStringLiteral("select s.PROP_ID, pr.PROP_NAME, s.PROP_VAL, s.SCORE_SALE,"),
        QStringLiteral("  cast(s.score_sale * f.factor as numeric(15, 2)) as SCORE_SALE_PLAN,"),
        QStringLiteral("  s.SCORE_UNSOLD, s.SCORE_MED,"),
        QStringLiteral("  cast(s.score_sale * f.factor as numeric(15, 2)) + coalesce(s.score_unsold, 0)"),
        QStringLiteral("    + coalesce(s.score_med, 0) as SCORE_ALL"),
        QStringLiteral("from s"),
        QStringLiteral("  cross join f"),
        QStringLiteral("  left join PROPS pr on pr.PROP_ID=s.PROP_ID"),
        QStringLiteral("order by pr.PROP_NAME, s.PROP_VAL")});
    qrMain->SetReadOnly(true);
    // Parameters are set at each open, so reopening after a change of date reads the new day and
    // month without the caller passing anything.
    qrMain->BeforeOpen = [this](TDataSet&) { SetQueryParams(qrMain); };
    // The number format is applied after the open, when the result's fields exist. AfterOpenMain
    // follows here so that the daily plan is refreshed together with the scores.
    qrMain->AfterOpen = [this](TDataSet& ds) {
        for (TField* f : ds.FieldList())
            if (f->DataType() == ftBCD)
                f->SetDisplayFormat(QStringLiteral("#,##0.00"));
        AfterOpenMain();
    };

    // The rest of the month plan after the revenue before today, over the days left including
    // today, but at least the fixed daily plan; and today's revenue.
    qrPlanFact = new TIBCQueryEx(this);
    // Example for the 21st of a 30-day month: with a plan of 300000 and 200000 taken before today,
    // 100000 is left over 10 days, which gives 10000; a PLAN_DAY of 8000 is lower, so 10000 is the
    // plan. Takings above the month plan make the rest 0, and PLAN_DAY applies. RDB$DATABASE
    // supplies one row, so a month without a plan still returns today's revenue, with a null plan.
    qrPlanFact->setObjectName(QStringLiteral("qrPlanFact"));
    UseMainConnection(qrPlanFact);
    qrPlanFact->SetSQL(QStringList{
        QStringLiteral("select maxvalue(maxvalue(p.PLAN_SUM-m.rsum, 0)/datediff(day, cast(:TODAY as date),"),
        QStringLiteral("    dateadd(month, 1, cast(:MSTART as date))), p.PLAN_DAY) as plan_day,"),
        QStringLiteral("  t.rsum as fact_day"),
        QStringLiteral("from RDB$DATABASE"),
        QStringLiteral("  left join PLAN_MONTH_FACT p on p.NODE_ID=:NODE_ID and p.MDATE=cast(:MSTART as date)"),
        QStringLiteral("  cross join (") + NodeRevenue(QStringLiteral("cast(:MSTART as date)"),
                                                     QStringLiteral("cast(:TODAY as date)")) + QStringLiteral(") m"),
        QStringLiteral("  cross join (") + NodeRevenue(QStringLiteral("cast(:TODAY as date)"),
                                                     QStringLiteral("cast(:TODAY as date)+1")) + QStringLiteral(") t")});
    qrPlanFact->SetReadOnly(true);
    qrPlanFact->BeforeOpen = [this](TDataSet&) { SetQueryParams(qrPlanFact); };

    // SCORE_ALL adds the weighed sale points to the other two kinds: 100 sale points with a factor
    // of 1.2 give 120.00 in SCORE_SALE_PLAN, and with 5 unsold points and no extra ones the total
    // is 125.00. The unweighed SCORE_SALE is shown for comparison and is not part of the total.
    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"PROP_ID", "Код свойства", false},
        {"PROP_NAME", "Свойство товара", true},
        {"PROP_VAL", "Значение свойства", true},
        {"SCORE_SALE", "Баллы за продажи|возможные", true, true},
        {"SCORE_SALE_PLAN", "Баллы за продажи|с учетом плана", true, true},
        {"SCORE_UNSOLD", "Баллы за неликвиды", true, true},
        {"SCORE_MED", "Доп баллы", true, true},
        {"SCORE_ALL", "Всего баллов", true, true},
    });
    Grid()->SetFooterRowCount(1);
    // The caption's column is found by field name, so it stays under the property name if the
    // column list above is reordered.
    for (TGridColumn* c : Grid()->Columns().InPlaceOrder())
        if (c->FieldName().compare(QStringLiteral("PROP_NAME"), Qt::CaseInsensitive) == 0) {
            c->SetFooterType(fvtStaticText);
            c->SetFooterText(QStringLiteral("ИТОГО"));
        }

    // ---- the date and the daily plan
    plParams->setFixedHeight(56);
    auto* lay = new QHBoxLayout(plParams);
    edTODAY = new TDBDateTimeEditEh(plParams);
    edTODAY->setObjectName(QStringLiteral("edTODAY"));
    // The editor is bound to the TODAY field of Params, the same field that Today() reads; the
    // date has no second copy in the window.
    edTODAY->SetDataSource(dsParams);
    edTODAY->SetDataField(QStringLiteral("TODAY"));
    edTODAY->SetWriteAtOnce(true);
    edTODAY->ControlLabel()->SetCaption(QStringLiteral("Сегодня"));
    edTODAY->ControlLabel()->SetVisible(true);
    lay->addWidget(edTODAY->ControlLabel()->Label());
    lay->addWidget(edTODAY);
    lay->addSpacing(24);
    auto* plan = new QWidget(plParams);
    auto* grid = new QGridLayout(plan);
    grid->setContentsMargins(0, 0, 0, 0);
    lbDayPlan = new QLabel(QStringLiteral("Выполнение ежедневного плана руб"), plan);
    lbDayPlan->setObjectName(QStringLiteral("lbDayPlan"));
    grid->addWidget(lbDayPlan, 0, 0, 1, 4);
    edPlanDay = new QLineEdit(plan);
    edPlanDay->setObjectName(QStringLiteral("edPlanDay"));
    edFactDay = new QLineEdit(plan);
    edFactDay->setObjectName(QStringLiteral("edFactDay"));
    for (QLineEdit* e : {edPlanDay, edFactDay}) {
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        e->setMaximumWidth(120);
    }
    grid->addWidget(new QLabel(QStringLiteral("План"), plan), 1, 0);
    grid->addWidget(edPlanDay, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Факт"), plan), 1, 2);
    grid->addWidget(edFactDay, 1, 3);
    lay->addWidget(plan);
    lay->addStretch(1);

    actQuit = new QAction(QStringLiteral("Выход"), this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::Key_Escape));
    actQuit->setShortcutContext(Qt::WindowShortcut);
    addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, [this] { close(); });
}

TfrmUserScoreAndPlan::~TfrmUserScoreAndPlan() = default;

// Falls back to the program's clock when Params is closed or the date has been cleared, so the
// queries get a real date in either case.
QDate TfrmUserScoreAndPlan::Today() const
{
    const TField* f = Params->Active() ? Params->FindField(QStringLiteral("TODAY")) : nullptr;
    if (f && !f->IsNull())
        return f->AsDateTime().date();
    return kel::CurrentClock().now().date();
}

void TfrmUserScoreAndPlan::SetQueryParams(TIBCQuery* q)
{
    // A date still being edited is settled first, otherwise Today() could read the value from
    // before the edit.
    if (Params->Active())
        Params->CheckBrowseMode();
    const QDate today = Today();
    // Prepared before the values are set, because the parameters are looked up by name in the
    // statement. TrySet lets one method serve both queries: the plan query has no USER_ID.
    q->Prepare();
    q->Params().TrySet(QStringLiteral("TODAY"), today);
    // The month starts on day 1 of the chosen date's month, not of the current one: 17.03 gives
    // 01.03.
    q->Params().TrySet(QStringLiteral("MSTART"), QDate(today.year(), today.month(), 1));
    q->Params().TrySet(QStringLiteral("NODE_ID"), glNodeID);
    q->Params().TrySet(QStringLiteral("USER_ID"), glUserID);
}

void TfrmUserScoreAndPlan::AfterOpenMain()
{
    // Closed first so that Open really runs again and its BeforeOpen takes the current date.
    qrPlanFact->Close();
    qrPlanFact->Open();
    const TField* plan = qrPlanFact->FBN(u"PLAN_DAY");
    const TField* fact = qrPlanFact->FBN(u"FACT_DAY");
    edPlanDay->setText(plan->IsNull() ? QString() : FormatFloat(u"#,##0.00", plan->AsFloat()));
    edFactDay->setText(fact->IsNull() ? QString() : FormatFloat(u"#,##0.00", fact->AsFloat()));
    // A missing plan counts as met, whatever the revenue. The tiny allowance keeps a rounding
    // difference between two equal sums from turning the box red: a plan and a fact of 10000.00
    // count as met.
    FDayPlanMet = !fact->IsNull() && (plan->IsNull() || plan->AsFloat() <= fact->AsFloat() + 1e-9);
    edFactDay->setStyleSheet(FDayPlanMet ? QStringLiteral("QLineEdit { background-color: lime; }")
                                         : QStringLiteral("QLineEdit { background-color: red; color: white; }"));
    // The figures now live in the boxes and in FDayPlanMet, so the query need not stay open.
    qrPlanFact->Close();
}

int TfrmUserScoreAndPlan::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void TfrmUserScoreAndPlan::closeEvent(QCloseEvent* e)
{
    // The base class handles the event first; the modal loop is then given the same event with
    // whatever the base decided.
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
}

void ShowUserScoreAndPlan(QWidget*)
{
    // The window frees itself when closed, so the pointer must not be used after ShowModal
    // returns.
    auto* w = CreateForm<TfrmUserScoreAndPlan>();
    w->ShowModal();
}

} // namespace kel::pos
