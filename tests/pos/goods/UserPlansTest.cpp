// The employee's plans, scores and the competitor price over the embedded database, offscreen,
// with the injected clock: plans in force listed with their fact and bonuses (a plan without
// sales too), the plan goods docked below, the score factor of the month plan (1 without a plan
// and at a plan sum of 0), the daily plan spreading the rest of the month, "Факт" green or red,
// and a competitor price that names its competitor, posted once.
#include "EmployeeFixture.h"

#include "DialogDriver.h"

#include "goods/CompPriceDlg.h"
#include "goods/EmployeeProcs.h"
#include "goods/GoodsProcs.h"
#include "goods/UserPlans.h"
#include "goods/UserPlansMed.h"
#include "goods/UserScoreAndPlan.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/printforms/PrintManager.h"

#include "foundation/db/IBCQueryEx.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace kel::pos::test {
namespace {

// A window that is made but never shown (a shown one frees itself when closed).
template <class T> std::unique_ptr<T> Unshown()
{
    // Such a window must stay hidden. Once shown and closed it would free itself, and the
    // unique_ptr would delete it a second time.
    return std::unique_ptr<T>(CreateForm<T>());
}

// Escape on the active window; closed says whether that closed it (else it is closed here, so
// that the modal loop ends).
void PressEscape(QWidget* w, bool& closed)
{
    // QApplication::focusWidget is null while no window of the program is active, so the window is
    // activated and waited for before the key is sent.
    QApplication::setActiveWindow(w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w, 2000)) << "the window never became active";
    // The key goes to the focused control, as it would from a keyboard, and has to reach the
    // window from there. The window itself is the target only when nothing has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
    closed = !w->isVisible();
    if (!closed)
        w->close();
}

// Each row of the open dataset as "FIELD=text;..." of the named fields.
QStringList Rows(TDataSet* q, const QStringList& fields)
{
    // Each string holds the display texts alone, joined by "|" in the order of the fields asked
    // for. The cursor ends behind the last row.
    QStringList out;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList cells;
        // The display text separates thousands with a no-break space. It is turned into a plain
        // one, so that the expected strings can be typed as "1 000,00".
        for (const QString& f : fields)
            cells << q->FBN(f)->DisplayText().replace(QChar(0xA0), u' ');
        out << cells.join(u'|');
    }
    return out;
}

class UserPlansTest : public EmployeeFixture {
protected:
    void SetUp() override
    {
        EmployeeFixture::SetUp();
        RegisterDockForm<TdfUserPlansMed>(QStringLiteral("TdfUserPlansMed"));
    }
    void TearDown() override
    {
        // These hooks are global. They are cleared before the base class takes down what they work
        // with, and so that no later test finds them still set.
        UserPlansProc = nullptr;
        UserScoreProc = nullptr;
        CompPriceProc = nullptr;
        DayMedsPanelProc = nullptr;
        EmployeeFixture::TearDown();
    }
    // What isql reads of the line's competitor price: "price|competitor", empty without a row.
    QStringList StoredPrice(qint64 doc, int med)
    {
        // isql opens the database file by itself, so the test's own connection is closed first.
        disconnect();
        // In SQL a null in a concatenation makes the whole result null. With coalesce a row
        // lacking a price still gives a readable line such as "null|Ригла", distinct from no row
        // at all.
        return kel::test::isqlRowsUtf8(db->path(),
                                       QStringLiteral("select coalesce(cast(p.COMP_PRICE as varchar(20)), 'null') || '|' || "
                                                      "coalesce(p.COMPETITOR, 'null') from BILL_COMP_PRICE p "
                                                      "where p.DOC_ID = %1 and p.MED_ID = %2")
                                           .arg(doc)
                                           .arg(med));
    }
};

// The order here is the order of the cells in the expected rows below.
const QStringList kPlanFields{QStringLiteral("PLAN_ID"), QStringLiteral("PLAN_NAME"), QStringLiteral("PlanUnitName"),
                              QStringLiteral("PLAN_VAL"), QStringLiteral("FACT_VAL"), QStringLiteral("FACT_P"),
                              QStringLiteral("BonusKindName"), QStringLiteral("BONUS_RATE"), QStringLiteral("BONUS_ALL"),
                              QStringLiteral("BONUS_SUM")};

TEST_F(UserPlansTest, PlansInForceWithFactAndBonusesAPlanWithoutSalesListed)
{
    struct Case {
        const char* what;
        int user;
        QDate date;          // the chosen date; null: today by the clock (25.03.2024)
        QDate start;         // the earliest start of the plans in force
        QStringList rows;
    };
    // The percentage is fact over plan: 215 of 1 000 gives 21,50 and 4 of 3 gives 133,33. The last
    // column equals the possible bonus once the plan is reached and is 0 before that: two pieces
    // at 10,00 make 20,00 possible, but with a plan of 5 nothing is granted.
    const Case cases[] = {
        {"today: four Терафлю and one Арбидол in March, one Но-шпа for 215", kUser, QDate(), QDate(2024, 2, 15),
         {QStringLiteral("4311|Весна: простуда|штуки|5,00|5,00|100,00|за штуку|10,00|44,00|44,00"),
          QStringLiteral("4312|Квартал: спазмолитики|розница|1 000,00|215,00|21,50|% учетной|5,00|7,50|0,00")}},
        {"20.02: the winter plan with two Терафлю, short of its plan; no Но-шпа sold yet", kUser, QDate(2024, 2, 20), QDate(2024, 1, 1),
         {QStringLiteral("4313|Зима|штуки|5,00|2,00|40,00|за штуку|10,00|20,00|0,00"),
          QStringLiteral("4312|Квартал: спазмолитики|розница|1 000,00|0,00|0,00|% учетной|5,00|0,00|0,00")}},
        {"another employee: his own plans and sales", 4392, QDate(), QDate(2024, 2, 15),
         {QStringLiteral("4311|Весна: простуда|штуки|3,00|4,00|133,33|за штуку|10,00|40,00|40,00"),
          QStringLiteral("4316|Чужой план|штуки|1,00|4,00|400,00|за штуку|10,00|40,00|40,00")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        // The employee is logged on before the window is made, so the list opens for the one named
        // in the case.
        TPosShiftsTestPeer::Logon(*pos, 3001, kDefDep, c.user, QStringLiteral("Сотрудник"));
        auto w = Unshown<TfrmUserPlans>();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Мотивационные планы сотрудника"));
        // Today when the window is made.
        EXPECT_EQ(w->Params->FBN(u"CDATE")->AsDateTime().date(), QDate(2024, 3, 25));
        EXPECT_EQ(w->Params->FBN(u"CDATE")->DisplayLabel(), QStringLiteral("Текущая дата"));
        // The value is set and deliberately not posted; opening the query below has to do that.
        // Clearing the date must give the same list as today's.
        if (c.date.isValid())
            w->Params->FBN(u"CDATE")->SetValue(c.date);
        else
            w->Params->FBN(u"CDATE")->Clear();
        EXPECT_EQ(w->StartDate(c.date.isValid() ? c.date : QDate(2024, 3, 25)).toDate(), c.start);
        // The query is closed and opened again so that it runs with the date just set.
        w->qrMain->Close();
        w->qrMain->Open();
        // The pending parameter edit was posted before the list was read.
        EXPECT_EQ(w->Params->State(), dsBrowse);
        EXPECT_EQ(Rows(w->qrMain, kPlanFields), c.rows);
        // Taken down in this order, the window before the paint module and the session behind it,
        // so that the next case builds all of them anew.
        w.reset();
        delete dmPaintGrid;
        owner.reset();
    }
}

TEST_F(UserPlansTest, ShownModallyWithThePlanGoodsDockedBelowAndDonePlansInBlue)
{
    Start();
    // Installs the global hooks, among them the UserPlansProc called below, so the window is
    // opened through the hook and not by its class.
    SetEmployeeProcs();
    // Filled inside the dialog and checked after it has closed.
    bool docked = false, blue = false, notBlue = false, focused = false, escClosed = false;
    QStringList planGoods, secondGoods, columns;
    QString folder;
    // Only registers the body. It runs when UserPlansProc opens the window and must close it, as
    // that call blocks until then.
    OnDialog<TfrmUserPlans>([&](TfrmUserPlans* w) {
        folder = w->PrintMan->Folder();
        w->RefreshRep();
        focused = QTest::qWaitFor([w] { return QApplication::focusWidget() == w->Grid()->View(); }, 2000);
        TDockFormItem* item = w->DockingHolder->Forms[0];
        EXPECT_EQ(item->FormCaption, QStringLiteral("Товары плана"));
        auto* panel = dynamic_cast<TdfUserPlansMed*>(item->Form());
        docked = panel && w->DockingHolder->IsDockedForm(panel);
        if (panel) {
            // The docked panel opens its goods some time after the window is shown, so the test
            // waits for the query and does not read it straight away.
            EXPECT_TRUE(QTest::qWaitFor([panel] { return panel->qrItems->Active(); }, 3000))
                << "the plan's goods never opened";
            planGoods = Rows(panel->qrItems, {QStringLiteral("MED_NAME")});
        }
        TColor font = 0, back = 0;
        // The colours are worked out for the current row. The first plan stands at 100 percent and
        // must come out blue; the second, at 21,50, must not.
        w->qrMain->First();
        w->frGrid->PaintGrid->CalcColors(font, back);
        blue = font == clBlue;
        w->qrMain->Next();
        w->frGrid->PaintGrid->CalcColors(font, back);
        notBlue = font != clBlue;
        // The panel follows the row on the grid's timer.
        if (panel) {
            // The query is already active from the first row, so Active() would prove nothing. The
            // number of openings is noted before the timer handlers are called, and the wait ends
            // when it grows.
            const int before = panel->ItemsOpenCount();
            w->frGrid->GridTimerTimer();
            w->frGrid->OnGridTimer();
            EXPECT_TRUE(QTest::qWaitFor([panel, before] { return panel->ItemsOpenCount() > before; }, 3000))
                << "the panel did not follow the row";
            secondGoods = Rows(panel->qrItems, {QStringLiteral("MED_NAME")});
        }
        // Taken in display order and without the hidden columns, so the list matches what the user
        // sees from left to right.
        for (TGridColumn* col : w->Grid()->Columns().InPlaceOrder())
            if (col->Visible())
                columns << col->Title();
        // Comes last, as the window and its panel may not be used once it has closed.
        PressEscape(w, escClosed);
    });
    UserPlansProc(nullptr);
    EXPECT_TRUE(escClosed);
    EXPECT_EQ(folder, QStringLiteral("Мотивациооные планы сотрудника"));
    EXPECT_TRUE(focused);
    EXPECT_TRUE(docked);
    EXPECT_EQ(planGoods, (QStringList{QStringLiteral("Арбидол капс. №10"), QStringLiteral("Терафлю пор. №10")}));
    EXPECT_EQ(secondGoods, (QStringList{QStringLiteral("Но-шпа таб. 40мг №24")}));
    EXPECT_TRUE(blue);
    EXPECT_TRUE(notBlue);
    EXPECT_EQ(columns, (QStringList{QStringLiteral("Название плана"), QStringLiteral("Дата начала"),
                                    QStringLiteral("Дата окончания"), QStringLiteral("Измерение плана"),
                                    QStringLiteral("План"), QStringLiteral("Факт"), QStringLiteral("Факт %"),
                                    QStringLiteral("Бонус база"), QStringLiteral("Бонус ставка"),
                                    QStringLiteral("Бонусы возможные"), QStringLiteral("Бонусы начисленные")}));
    // Escape closed it, and it freed itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FindFormOfClass<TfrmUserPlans>(), nullptr);
}

// ---------------------------------------------------------------- scores

const QStringList kScoreFields{QStringLiteral("PROP_NAME"), QStringLiteral("PROP_VAL"), QStringLiteral("SCORE_SALE"),
                               QStringLiteral("SCORE_SALE_PLAN"), QStringLiteral("SCORE_UNSOLD"),
                               QStringLiteral("SCORE_MED"), QStringLiteral("SCORE_ALL")};

TEST_F(UserPlansTest, ScoresWeighedByTheMonthPlanFactorOneWithoutAPlanOrAtPlanSumZero)
{
    struct Case {
        const char* what;
        const char* planSql;   // how March's plan of node 1 stands
        // Only the sales score is weighed by the factor; the other two are added as they are. With
        // 0.8 the first row gives 16 x 0.8 = 12.80, and 12.80 + 3 + 1 = 16.80. With 1.2 it gives
        // 19.20 and 23.20.
        QStringList rows;
    };
    // The March revenue of the planned departments is 4240.
    const Case cases[] = {
        {"42.4 % of 10 000: factor 0.8", nullptr,
         {QStringLiteral("Приоритет продаж|A|16,00|12,80|3,00|1,00|16,80"),
          QStringLiteral("Сезонный|Зима|4,00|3,20|0,00|0,50|3,70")}},
        {"106 % of 4 000: factor 1.2", "update PLAN_MONTH_FACT set PLAN_SUM = 4000",
         {QStringLiteral("Приоритет продаж|A|16,00|19,20|3,00|1,00|23,20"),
          QStringLiteral("Сезонный|Зима|4,00|4,80|0,00|0,50|5,30")}},
        {"no plan of the month: full value", "delete from PLAN_MONTH_FACT",
         {QStringLiteral("Приоритет продаж|A|16,00|16,00|3,00|1,00|20,00"),
          QStringLiteral("Сезонный|Зима|4,00|4,00|0,00|0,50|4,50")}},
        {"a plan sum of 0: full value, no division by zero", "update PLAN_MONTH_FACT set PLAN_SUM = 0",
         {QStringLiteral("Приоритет продаж|A|16,00|16,00|3,00|1,00|20,00"),
          QStringLiteral("Сезонный|Зима|4,00|4,00|0,00|0,50|4,50")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plan is changed before the session starts, so the window reads it in its new state.
        if (c.planSql)
            exec(QString::fromUtf8(c.planSql));
        Start();
        // Emptied so that the check below sees only the errors of this window.
        errors.clear();
        auto w = Unshown<TfrmUserScoreAndPlan>();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Баллы сотрудника"));
        EXPECT_EQ(w->PrintMan->Folder(), QStringLiteral("Касса\\Баллы сотрудника"));
        w->qrMain->Close();
        EXPECT_NO_THROW(w->qrMain->Open());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_EQ(Rows(w->qrMain, kScoreFields), c.rows);
        w.reset();
        delete dmPaintGrid;
        owner.reset();
        // Puts March's plan back for the next case. One of the cases deletes the row, so a plain
        // update would find nothing to change; this statement inserts it when it is missing.
        exec(QStringLiteral("update or insert into PLAN_MONTH_FACT (NODE_ID, MDATE, PLAN_SUM, PLAN_DAY) "
                            "values (1, '2024-03-01', 10000, 300) matching (NODE_ID, MDATE)"));
    }
}

TEST_F(UserPlansTest, DailyPlanSpreadsTheRestOfTheMonthAndFactIsGreenOrRed)
{
    struct Case {
        const char* what;
        QDate today;           // null: the clock's 25.03.2024
        const char* planSql;
        double plan;
        double fact;
        bool met;
    };
    // The expected plan is the larger of the fixed daily plan and the rest spread over the days
    // left. A sum of 3 800 leaves 50 after the 3 750 already sold, about 7 a day, so the fixed 100
    // counts. A sum of 1 000 leaves a negative rest, so 490 counts, and a fact of exactly 490
    // meets it.
    const Case cases[] = {
        // 10 000 - 3 750 before today over the 7 days left including today.
        {"25.03: the rest over seven days, today's 490 short", QDate(), nullptr, 6250.0 / 7, 490, false},
        {"the last day of the month takes all the rest", QDate(2024, 3, 31), nullptr, 10000 - 4240, 0, false},
        {"the fixed daily plan when the rest is smaller", QDate(),
         "update PLAN_MONTH_FACT set PLAN_SUM = 3800, PLAN_DAY = 100", 100, 490, true},
        {"a month plan already done still asks the daily plan", QDate(),
         "update PLAN_MONTH_FACT set PLAN_SUM = 1000, PLAN_DAY = 490", 490, 490, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.planSql)
            exec(QString::fromUtf8(c.planSql));
        Start();
        auto w = Unshown<TfrmUserScoreAndPlan>();
        if (c.today.isValid()) {
            // Puts the parameters into edit state for the change of TODAY. The clock itself stays
            // at 25.03, so only the window's own date moves.
            w->Params->Edit();
            w->Params->FBN(u"TODAY")->SetValue(c.today);
        }
        EXPECT_EQ(w->Today(), c.today.isValid() ? c.today : QDate(2024, 3, 25));
        w->qrMain->Close();
        w->qrMain->Open();
        const double plan = w->edPlanDay->text().remove(QChar(0xA0)).remove(u' ').replace(u',', u'.').toDouble();
        const double fact = w->edFactDay->text().remove(QChar(0xA0)).remove(u' ').replace(u',', u'.').toDouble();
        // 6250 / 7 is 892.857..., which the box can show only rounded, hence the tolerance of a
        // hundredth.
        EXPECT_NEAR(plan, c.plan, 0.01) << w->edPlanDay->text().toStdString();
        EXPECT_NEAR(fact, c.fact, 0.001) << w->edFactDay->text().toStdString();
        EXPECT_EQ(w->DayPlanMet(), c.met);
        EXPECT_TRUE(w->edPlanDay->isReadOnly());
        EXPECT_TRUE(w->edFactDay->isReadOnly());
        // The colour is carried by the style sheet of the fact box, so it is looked up there by
        // name: lime when the day's plan is met, red when not.
        EXPECT_TRUE(w->edFactDay->styleSheet().contains(c.met ? QStringLiteral("lime") : QStringLiteral("red")));
        w.reset();
        delete dmPaintGrid;
        owner.reset();
        // Two of the cases overwrite the month's plan, so it is set back to 10 000 with a daily
        // 300 before the next one.
        exec(QStringLiteral("update or insert into PLAN_MONTH_FACT (NODE_ID, MDATE, PLAN_SUM, PLAN_DAY) "
                            "values (1, '2024-03-01', 10000, 300) matching (NODE_ID, MDATE)"));
    }
}

TEST_F(UserPlansTest, ScoresShownModallyEscapeCloses)
{
    Start();
    SetEmployeeProcs();
    QStringList rows;
    QString label;
    bool escClosed = false;
    OnDialog<TfrmUserScoreAndPlan>([&](TfrmUserScoreAndPlan* w) {
        label = w->lbDayPlan->text();
        w->RefreshRep();
        rows = Rows(w->qrMain, {QStringLiteral("PROP_NAME")});
        PressEscape(w, escClosed);
    });
    // Blocks until the body above has closed the window with Escape; the values collected there
    // are compared afterwards.
    UserScoreProc(nullptr);
    EXPECT_TRUE(escClosed);
    EXPECT_EQ(label, QStringLiteral("Выполнение ежедневного плана руб"));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Приоритет продаж"), QStringLiteral("Сезонный")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FindFormOfClass<TfrmUserScoreAndPlan>(), nullptr);
}

// ---------------------------------------------------------------- competitor price

constexpr qint64 kBill = 4350000010;

TEST_F(UserPlansTest, CompetitorPriceNeedsTheCompetitorAndIsPostedOnce)
{
    // Every write into the price table counted, to see the refused OK write nothing.
    exec(QStringLiteral("create table TEST_CP_WRITES (N integer)"));
    // The trigger adds one row for each row inserted, updated or deleted in BILL_COMP_PRICE, so
    // the count at the end is the number of writes, whatever their kind.
    exec(QStringLiteral("create trigger TEST_CP_WRITES_T for BILL_COMP_PRICE after insert or update or delete "
                        "as begin insert into TEST_CP_WRITES (N) values (1); end"));
    Start();
    SetEmployeeProcs();
    bool priceFocused = false, ourReadOnly = false, refusedStayed = false;
    QString product, ourPrice;
    OnDialog<TfrmCompPriceDlg>([&](TfrmCompPriceDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Ввод цены конкурента"));
        EXPECT_EQ(d->Mode(), dsEdit);
        priceFocused = QTest::qWaitFor([d] { return QApplication::focusWidget() == d->edCOMP_PRICE; }, 2000);
        ourReadOnly = d->edRPRICE->isReadOnly();
        product = d->edMED_NAME->text();
        ourPrice = d->qrCompPrice->FBN(u"RPRICE")->DisplayText();
        // The value goes straight into the dataset's field, not through the edit box.
        d->qrCompPrice->FBN(u"COMP_PRICE")->SetValue(199.5);
        d->btnOk->click();   // no competitor: refused
        // A refused OK must leave the dialog open with the price still entered, so that only the
        // competitor has to be added before the second click.
        refusedStayed = d->isVisible();
        d->qrCompPrice->FBN(u"COMPETITOR")->SetAsString(QStringLiteral("Аптека \"Апрель\""));
        d->btnOk->click();
    });
    EXPECT_TRUE(CompPriceProc(nullptr, 1, kBill));
    EXPECT_TRUE(priceFocused);
    EXPECT_TRUE(ourReadOnly);
    EXPECT_EQ(product, QStringLiteral("Но-шпа таб. 40мг №24"));
    EXPECT_EQ(ourPrice, QStringLiteral("210,00"));
    EXPECT_TRUE(refusedStayed);
    // Exactly one message: the first click raised it and the second added none.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Поле 'Конкурент' должно иметь значение")});
    EXPECT_EQ(StoredPrice(kBill, 4351), QStringList{QStringLiteral("199.50|Аптека \"Апрель\"")});
    // A count of 1 covers both clicks. The refused one wrote nothing, and the accepted one wrote
    // the row once; an insert followed by an update would have given 2.
    EXPECT_EQ(kel::test::isqlRows(db->path(), QStringLiteral("select count(*) from TEST_CP_WRITES")),
              QStringList{QStringLiteral("1")});
}

TEST_F(UserPlansTest, CompetitorPriceCasesTable)
{
    struct Case {
        const char* what;
        int num;
        QVariant price;        // set in the dialog (invalid: left as it is)
        QVariant competitor;   // set in the dialog (invalid: left as it is)
        bool ok;               // OK pressed (else Cancel)
        bool result;
        QStringList stored;    // isql's row for the line's goods
    };
    const Case cases[] = {
        {"an empty price is posted as it is, the name kept", 2, QVariant(QMetaType(QMetaType::Double)), QVariant(),
         true, true, {QStringLiteral("null|Ригла")}},
        {"a new price of the existing row", 2, 455.0, QVariant(), true, true, {QStringLiteral("455.00|Ригла")}},
        {"Cancel stores nothing", 1, 150.0, QStringLiteral("Ригла"), false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        OnDialog<TfrmCompPriceDlg>([&](TfrmCompPriceDlg* d) {
            // Validity is asked first because a default QVariant is null too. Testing isNull alone
            // would clear the price in a case that means to leave it as it is.
            if (c.price.isValid() && c.price.isNull())
                d->qrCompPrice->FBN(u"COMP_PRICE")->Clear();
            else if (c.price.isValid())
                d->qrCompPrice->FBN(u"COMP_PRICE")->SetValue(c.price);
            if (c.competitor.isValid())
                d->qrCompPrice->FBN(u"COMPETITOR")->SetValue(c.competitor);
            (c.ok ? d->btnOk : d->btnCancel)->click();
        });
        EXPECT_EQ(TfrmCompPriceDlg::Exec(c.num, kBill), c.result);
        EXPECT_EQ(StoredPrice(kBill, c.num == 1 ? 4351 : 4352), c.stored);
    }
}

TEST_F(UserPlansTest, CompetitorPriceOutsideItsRangeRefused)
{
    Start();
    QStringList refused;
    OnDialog<TfrmCompPriceDlg>([&](TfrmCompPriceDlg* d) {
        // The accepted range runs from 0.01 to 1 000 000 with both ends included. 0.001 and
        // 1000000.01 lie just outside it; 0 and a negative price are refused as well.
        for (double v : {0.0, 0.001, 1000000.01, -5.0}) {
            try {
                d->qrCompPrice->FBN(u"COMP_PRICE")->SetValue(v);
            } catch (const std::exception& e) {
                // The field throws as soon as the value is set, before any OK. Catching inside the
                // loop lets all four values be tried in one dialog.
                refused << QString::number(v);
            }
        }
        // Both ends of the range are still accepted, after the refusals above.
        EXPECT_NO_THROW(d->qrCompPrice->FBN(u"COMP_PRICE")->SetValue(1000000.0));
        EXPECT_NO_THROW(d->qrCompPrice->FBN(u"COMP_PRICE")->SetValue(0.01));
        // Leaves without posting the last accepted value, which is why Exec returns false below.
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmCompPriceDlg::Exec(1, kBill));
    EXPECT_EQ(refused.size(), 4) << refused.join(u' ').toStdString();
}

TEST_F(UserPlansTest, CompetitorPriceOfAMissingLineSaysSo)
{
    Start();
    try {
        // No dialog body is registered, as the error is expected before any window opens.
        TfrmCompPriceDlg::Exec(9, kBill);
        // Reached only if Exec returns normally. It records the failure without throwing, so the
        // handler below does not swallow it.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Строка 9 чека 4350000010 не найдена"));
    }
}

} // namespace
} // namespace kel::pos::test
