/*
 * Checks the rules that turn report figures into what the user reads: numbers into cell text, a
 * date into a report period, and rows of goods into the defect table. Each test builds its own
 * plans or period in memory, so the tests need no database and no fixed order. The table tests
 * expect finished text, with the same rounding and blank cells as the format tests, so a change to
 * those rules shows up in both places. The expected texts use a decimal comma, which is why a
 * changed separator must not outlast its scope.
 */
#include "shortage/app/report/DefectTable.h"
#include "shortage/app/report/ReportData.h"
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/ReportPeriod.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kel::shortage;

namespace {

// The texts are produced while the table is being filled, so every case uses the separator in
// force at that point.
TEST(ValueFormatsTest, PercentMoneyAndAmounts)
{
    struct Case {
        QString text;
        QString expected;
    };
    // A percentage is the first argument over the second: 30 of 70 gives 42,86%. Money is rounded
    // to whole units and is blank when that leaves zero. format_amount keeps one decimal but drops
    // a zero one, so 2.96 rounds to 3,0 and reads 3, while format_amount1 keeps it and turns 2
    // into 2,0. Values too small to show, and NaN, read as blank.
    const Case cases[] = {
        {format_percent(5, 0.005), QString()},                 // potential below 0.01
        {format_percent(0.00001, 100), QString()},             // rounds to 0.00
        {format_percent(1, 3), QStringLiteral("33,33%")},
        {format_percent(30, 70), QStringLiteral("42,86%")},
        {format_percent(12.5, 100), QStringLiteral("12,50%")},
        {format_percent(0.125, 1), QStringLiteral("12,50%")},
        {format_percent(70, 70), QStringLiteral("100,00%")},
        {format_percent(0, 70), QString()},                    // no loss: no zero percentage
        {format_money(0.4), QString()},
        {format_money(-0.4), QString()},
        {format_money(2.5), QStringLiteral("2")},              // ties to even
        {format_money(3.5), QStringLiteral("4")},
        {format_money(-1500), QStringLiteral("-1 500")},
        {format_money(1234567), QStringLiteral("1 234 567")},
        {format_money(5e12), QStringLiteral("5 000 000 000 000")},   // no 32-bit wrap
        {format_amount(2), QStringLiteral("2")},
        {format_amount(2.26), QStringLiteral("2,3")},
        {format_amount(2.96), QStringLiteral("3")},
        {format_amount(1234.5), QStringLiteral("1 234,5")},
        {format_amount(-0.5), QStringLiteral("-0,5")},
        {format_amount1(2), QStringLiteral("2,0")},
        {format_amount1(-1234.56), QStringLiteral("-1 234,6")},
        {format_amount1(0.0000005), QString()},
        {format_amount(0.0000005), QString()},
        {format_amount(std::nan("")), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(ValueFormatsTest, PointSeparatorHoldsOnlyInItsScope)
{
    {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before the checks run.
        ScopedDecimalSeparator point(QLatin1Char('.'));
        EXPECT_EQ(format_amount(2.26), QStringLiteral("2.3"));
        EXPECT_EQ(format_percent(1, 3), QStringLiteral("33.33%"));
    }
    // The block has ended and with it the guard, so the comma must be back.
    EXPECT_EQ(format_amount(2.26), QStringLiteral("2,3"));
}

TEST(GoodRowTest, LookupOfAnAbsentGoodReadsEmpty)
{
    Plans plans;
    // Fills a neighbouring row in the same plan, so the checks show that nothing of it reaches
    // good 11.
    plans[1][10].status = 'A';
    const GoodRow& g = plans[1][11];
    // The one default here that is not zero; a row that was merely zero-filled would fail.
    EXPECT_EQ(g.rebuilt_from, 30);
    EXPECT_EQ(g.defect_days, 0);
    EXPECT_EQ(g.rate_sum, 0);
    EXPECT_EQ(g.status, 0);
    for (double s : g.stock)
        EXPECT_EQ(s, 0);
    // Looking up goods in plan 1 must not bring another plan into being.
    EXPECT_EQ(plans.count(2), 0u);
}

// ---- Report period

QDateTime at(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

TEST(ReportPeriodTest, DefaultIsTheLastFullWeekEndingOnSunday)
{
    struct Case {
        QDateTime now;
        QDate from;
        QDate to;
        QString text;
    };
    // A Sunday closes its own week, so on the 7th the period ends that same day, with offset 0. On
    // Monday the 8th the offset is 1, on Saturday the 13th it is 6, and on 1 January, a Thursday,
    // it is 4, back to 28 December.
    const Case cases[] = {
        {at(2025, 12, 7, 23), {2025, 12, 1}, {2025, 12, 7}, QStringLiteral("01.12.2025 (пн) - 07.12.2025 (вс)")},  // Sunday
        {at(2025, 12, 8, 9), {2025, 12, 1}, {2025, 12, 7}, QStringLiteral("01.12.2025 (пн) - 07.12.2025 (вс)")},   // Monday
        {at(2025, 12, 13), {2025, 12, 1}, {2025, 12, 7}, QStringLiteral("01.12.2025 (пн) - 07.12.2025 (вс)")},     // Saturday
        {at(2026, 1, 1), {2025, 12, 22}, {2025, 12, 28}, QStringLiteral("22.12.2025 (пн) - 28.12.2025 (вс)")},    // across the year
    };
    for (const Case& c : cases) {
        ReportPeriod p;
        p.reset_report_dates(c.now);
        EXPECT_EQ(p.report_date, c.now.date());
        EXPECT_EQ(p.period_from.date(), c.from);
        EXPECT_EQ(p.period_to.date(), c.to);
        EXPECT_EQ(p.period_days, 7);
        // The offset counts the days from the end of the period to the report date.
        EXPECT_EQ(p.period_end_offset, int(c.to.daysTo(c.now.date())));
        EXPECT_EQ(p.title_text(), QStringLiteral("Период  7 дн"));
        EXPECT_EQ(p.period_text(), c.text);
    }
}

TEST(ReportPeriodTest, SetPeriodAcceptsOnlyDaysInsideTheLast31)
{
    const QDate R(2025, 12, 7);
    struct Case {
        QDateTime from;
        QDateTime to;
        bool valid;
        int days;
        int offset;
    };
    // Both ends count, so R-3 to R is 4 days, and the longest period, R-30 to R, is 31. The
    // rejected cases start one day too early, end one day after the report date, and end before
    // they start.
    const Case cases[] = {
        {QDateTime(R.addDays(-30), {}), QDateTime(R.addDays(-30), {}), true, 1, 30},
        {QDateTime(R.addDays(-30), {}), QDateTime(R, {}), true, 31, 0},
        {QDateTime(R.addDays(-3), QTime(18, 30)), QDateTime(R, QTime(23, 59)), true, 4, 0},   // time of day ignored
        {QDateTime(R.addDays(-31), {}), QDateTime(R.addDays(-30), {}), false, 0, 0},
        {QDateTime(R.addDays(-2), {}), QDateTime(R.addDays(1), {}), false, 0, 0},
        {QDateTime(R.addDays(-2), {}), QDateTime(R.addDays(-3), {}), false, 0, 0},
    };
    for (const Case& c : cases) {
        ReportPeriod p;
        p.reset_report_dates(QDateTime(R, QTime(10, 0)));
        // The copy lets the rejected cases prove that a refused call leaves the earlier period as
        // it was.
        const ReportPeriod before = p;
        if (c.valid) {
            p.set_period(c.from, c.to);
            EXPECT_EQ(p.period_days, c.days);
            EXPECT_EQ(p.period_end_offset, c.offset);
            EXPECT_EQ(p.period_from, c.from);   // stored unchanged
        } else {
            try {
                p.set_period(c.from, c.to);
                // ADD_FAILURE does not return, so the state checks below and the remaining cases
                // still run.
                ADD_FAILURE() << "accepted";
            } catch (const ReportError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Ошибка указания периода в процедуре set_period! Обратитесь к разработчику."));
            }
            EXPECT_EQ(p.period_from, before.period_from);
            EXPECT_EQ(p.period_days, before.period_days);
            EXPECT_EQ(p.period_end_offset, before.period_end_offset);
        }
    }
}

TEST(ReportPeriodTest, InPeriodMarksTheDayIndexes)
{
    ReportPeriod p;
    // Index 30 is the report date and index 0 the day 30 days before it. The period ends 3 days
    // before the 10th, so its last index is 30 - 3 = 27, and seven days back from there the first
    // is 21.
    p.reset_report_dates(at(2025, 12, 10));   // Wednesday: period 1..7 December = indexes 21..27
    std::vector<int> inside;
    for (int i = 0; i < 31; ++i)
        if (p.in_period(i))
            inside.push_back(i);
    EXPECT_EQ(inside, (std::vector<int>{21, 22, 23, 24, 25, 26, 27}));
}

TEST(ReportPeriodTest, WeekdaysAreMondayFirst)
{
    // 1 December 2025 is a Monday, so the loop meets the names in list order.
    const QDate monday(2025, 12, 1);
    const QStringList names{u"пн"_qs, u"вт"_qs, u"ср"_qs, u"чт"_qs, u"пт"_qs, u"сб"_qs, u"вс"_qs};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(FormatWeekday(monday.addDays(i)), names[i]);
}

// ---- Defect table

TEST(DefectTableTest, BucketsByShownStatusWithTotalsFromSums)
{
    Plans plans;
    // Gives a row the same status and shown_status, the state before any contract is chosen.
    auto add = [&](int plan, int key, char status, double potential, double losses, const QString& contract = {}) {
        GoodRow& g = plans[plan][key];
        g.status = g.shown_status = status;
        g.potential = potential;
        g.losses = losses;
        g.contract = contract;
    };
    add(1, 1, 'A', 70, 30);
    add(1, 2, 'X', 100, 10, QStringLiteral("Озон"));
    add(1, 3, 'N', 0.005, 0.005);
    add(1, 4, ' ', 1000, 1000);          // a blank status counts nowhere
    add(2, 1, 'A', 30, 0);
    add(2, 2, 'N', 1000, 500);
    // The first item, with id 0, is the row for all plans; no goods are added under that number.
    const std::vector<PlanItem> items{{0, QStringLiteral("Все АП")}, {1, QStringLiteral("Первый")}, {2, QStringLiteral("Второй")}};

    auto rows = build_defect_rows(plans, items, {});
    ASSERT_EQ(rows.size(), 3u);
    // A is 30/70 and X is 10/100. N is blank because its potential of 0.005 is below 0.01. The
    // overall share is about 40/170; counting the blank-status row would make it 1040/1170.
    EXPECT_EQ(rows[1], (DefectRow{u"Первый"_qs, u"42,86%"_qs, u"10,00%"_qs, QString(), QString(), u"23,53%"_qs, u"40"_qs, u"170"_qs}));
    // A has a potential of 30 but no losses, so its cell is blank, yet the 30 still counts in the
    // whole: 500/1030 is 48,54%.
    EXPECT_EQ(rows[2], (DefectRow{u"Второй"_qs, QString(), QString(), u"50,00%"_qs, QString(), u"48,54%"_qs, u"500"_qs, u"1 030"_qs}));
    // Totals from summed losses and potentials: A 30/100, X 10/100, N 500/1000, all 540/1200.
    EXPECT_EQ(rows[0], (DefectRow{u"Все АП"_qs, u"30,00%"_qs, u"10,00%"_qs, u"50,00%"_qs, QString(), u"45,00%"_qs, u"540"_qs, u"1 200"_qs}));
    // With no contract chosen, the goods of a contract stay under their own status.
    EXPECT_EQ(plans[1][2].shown_status, 'X');

    // A chosen contract moves its goods to C, and back when no longer chosen.
    rows = build_defect_rows(plans, items, {QStringLiteral("Озон")});
    // The only X row of this plan has moved, so the X cell turns blank and its 10/100 appears
    // under C.
    EXPECT_EQ(rows[1][DefectX], QString());
    EXPECT_EQ(rows[1][DefectC], u"10,00%"_qs);
    EXPECT_EQ(plans[1][2].shown_status, 'C');
    // The last call left shown_status at C, so this one has to set it back; leaving it alone would
    // keep the goods under a contract no longer chosen.
    rows = build_defect_rows(plans, items, {});
    EXPECT_EQ(plans[1][2].shown_status, 'X');
}

TEST(DefectTableTest, SinglePlanHasNoTotalsAndAbsentPlansReadEmpty)
{
    Plans plans;
    // Plan 5 is in the list but has no goods. It still gets its row, with the name and seven blank
    // cells, and no total row is put before it.
    auto rows = build_defect_rows(plans, {{5, QStringLiteral("Один")}}, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (DefectRow{u"Один"_qs, {}, {}, {}, {}, {}, {}, {}}));
    EXPECT_TRUE(build_defect_rows(plans, {}, {}).empty());
}

} // namespace
