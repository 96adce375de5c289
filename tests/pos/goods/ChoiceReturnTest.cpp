/*
 * Tests the window that finds a closed sale to take goods back from. Criteria are posted into the
 * form's Params dataset, or typed into its boxes, and RefreshList or Enter fills qrMain with the
 * matching bills. Choosing a bill hands the dataset to the caller's procedure. The fixture
 * supplies the bills and collects messages in errors and asked, which the tests check along with
 * the list. The last test needs no database: it compares the SQL fragments and the name pattern
 * built from the criteria.
 */
#include "GoodsBillsFixture.h"

#include "DialogDriver.h"
#include "goods/ChoiceReturn.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "clock/Clock.h"

#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include <map>

namespace kel::pos::test {
namespace {

class ChoiceReturnTest : public GoodsBillsFixture {
protected:
    TfrmChoiceReturn* Open()
    {
        // The QPointer is null if the form has already been destroyed, and deleting null does
        // nothing.
        delete window.data();   // one window at a time: none is left over for the next test's driver
        auto* w = CreateForm<TfrmChoiceReturn>();
        window = w;
        w->show();
        return w;
    }
    void TearDown() override
    {
        // The form goes before the fixture's own teardown, so it does not outlive what the fixture
        // provides.
        delete window.data();
        GoodsBillsFixture::TearDown();
    }
    // Sets the parameter record (a null optional: the box left empty) and searches.
    void Search(TfrmChoiceReturn* w, std::optional<QDate> date, std::optional<qint64> number,
                std::optional<QString> sum, const QString& name)
    {
        TDataSet* p = w->Params;
        // All four criteria are written each time, null for an empty one, so nothing remains from
        // the previous search. They are posted before RefreshList so that it works on the finished
        // record.
        p->Edit();
        p->FBN(u"CLOSEDATE")->SetValue(date ? QVariant(*date) : QVariant());
        // Passed as a 64-bit value: 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits.
        p->FBN(u"BILLNO")->SetValue(number ? QVariant::fromValue<qlonglong>(*number) : QVariant());
        if (sum)
            p->FBN(u"BILLSUM")->SetAsMoney(*Money::parse(*sum));
        else
            p->FBN(u"BILLSUM")->SetValue(QVariant());
        p->FBN(u"MED_NAME")->SetValue(name.isEmpty() ? QVariant() : QVariant(name));
        p->Post();
        w->RefreshList();
    }
    // Walks the dataset with its own cursor, which is left at the end. The ids are sorted so that
    // comparisons do not depend on the order of the list.
    static QList<qint64> Docs(TDataSet* ds)
    {
        QList<qint64> ids;
        for (ds->First(); !ds->Eof(); ds->Next())
            ids << ds->FBN(u"DOC_ID")->AsLargeInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    QPointer<TfrmChoiceReturn> window;
};

TEST_F(ChoiceReturnTest, FindsTheClosedSalesOfTheDayByNumberSumOrGoodsName)
{
    Start();
    const QDate day(2026, 12, 11);
    struct Case {
        const char* what;
        std::optional<QDate> date;
        std::optional<qint64> number;
        std::optional<QString> sum;
        const char* name;
        QList<qint64> docs;
    };
    const Case cases[] = {
        // Other pharmacies' departments, departments only seen, unfinished sales and returns never.
        {"the day", day, {}, {}, "", {7100000001, 7100000002}},
        {"a sale closed at midnight belongs to both days", QDate(2026, 12, 12), {}, {}, "", {7100000002, 7100000003}},
        {"the document number", day, 501, {}, "", {7100000001, 7100000002}},   // 502 is 501st in its shift
        {"the number within the shift", day, 7, {}, "", {7100000001}},
        {"another number", day, 502, {}, "", {7100000002}},
        {"a number beyond 32 bits", day, 4294967297LL, {}, "", {}},
        {"the sum with a comma", day, {}, QStringLiteral("131,00"), "", {7100000001}},
        {"the sum with kopecks", day, {}, QStringLiteral("42,34"), "", {7100000002}},
        {"a name with quotes, any case", day, {}, {}, "'байер'", {7100000001}},
        {"a percent sign is a percent sign", day, {}, {}, "100%", {7100000001}},
        {"an underscore is an underscore", day, {}, {}, "т_с", {7100000002}},
        {"a lone percent sign", day, {}, {}, "%", {7100000001}},
        {"a backslash", day, {}, {}, "\\", {}},
        {"the sum of the matching lines only", day, {}, QStringLiteral("19,50"), "витамин", {7100000001}},
        {"the whole bill's sum no longer matches", day, {}, QStringLiteral("131,00"), "витамин", {}},
        {"a name on no bill of the day", day, {}, {}, "Аспирин' or 1=1 --", {}},
    };
    TfrmChoiceReturn* w = Open();
    for (const Case& c : cases) {
        // Cleared for each case, so that a message is reported against the search that caused it.
        errors.clear();
        asked.clear();
        Search(w, c.date, c.number, c.sum, QString::fromUtf8(c.name));
        EXPECT_TRUE(errors.isEmpty()) << c.what << ": " << errors.join(u'\n').toStdString();
        EXPECT_TRUE(asked.isEmpty()) << c.what;
        EXPECT_EQ(Docs(w->qrMain), c.docs) << c.what;
    }
    // Only the lines whose goods match count: sums and positions cover those.
    Search(w, day, {}, {}, QStringLiteral("'Байер'"));
    // Fatal, because the checks below read the current record and need exactly this bill.
    ASSERT_EQ(w->qrMain->RecordCount(), 1);
    EXPECT_EQ(w->qrMain->FBN(u"ASUM")->AsMoney().toString(2, u'.'), QStringLiteral("100.00"));
    EXPECT_EQ(w->qrMain->FBN(u"PCOUNT")->AsInteger(), 1);
    EXPECT_TRUE(w->qrMain->FBN(u"HAS_TAGS")->AsBoolean());
    // Without a name both lines of the other bill count, and the tag mark is off, so neither
    // column is a constant.
    Search(w, day, 502, {}, QString());
    EXPECT_EQ(w->qrMain->FBN(u"PCOUNT")->AsInteger(), 2);
    EXPECT_FALSE(w->qrMain->FBN(u"HAS_TAGS")->AsBoolean());
}

// "Средство платежа" names each sale's payment as the payment kinds list names it: a sale paid
// partly in cash and partly by card is a combined payment, not a cashless one.
TEST_F(ChoiceReturnTest, TheListNamesACashAndCardSaleACombinedPayment)
{
    // The two parts add up to 131.00, the bill's sum, so only the way of paying changes.
    exec(QStringLiteral("update BILLS set PAYMENT = 8, CACHE_PAY = 100.00, E_PAY = 31.00, EPAYMENT = 2 "
                        "where DOC_ID = 7100000001"));
    Start();
    TfrmChoiceReturn* w = Open();
    Search(w, QDate(2026, 12, 11), {}, {}, QString());
    TDBGridEh* grid = w->Grid();
    // Found by field name, so the test does not depend on the order of the columns; -1 means that
    // no column shows the field.
    int column = -1;
    for (int id = 0; id < grid->Columns().Count(); ++id)
        if (grid->Columns().Items(id)->FieldName() == u"PaymentName")
            column = id;
    ASSERT_GE(column, 0);
    EXPECT_EQ(grid->View()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Средство платежа"));
    // Keyed by DOC_ID to be independent of row order. CellText is taken because the name shown is
    // what matters, not the stored code.
    std::map<qint64, QString> names;
    for (int row = 0; row < w->qrMain->RecordCount(); ++row)
        names[w->qrMain->ValueAt(row, w->qrMain->FBN(u"DOC_ID")).toLongLong()] =
            grid->Columns().Items(column)->CellText(row);
    EXPECT_EQ(names, (std::map<qint64, QString>{{7100000001, QStringLiteral("Комбинированная")},
                                                {7100000002, QStringLiteral("Банковская карта")}}));
}

TEST_F(ChoiceReturnTest, WithoutADateTheListIsEmptyAndTheErrorIsShown)
{
    Start();
    TfrmChoiceReturn* w = Open();
    // Opened on today's date (no bill of the fixture's days), no message.
    EXPECT_TRUE(w->qrMain->Active());
    // Compared with the program's clock, kel::Now(), rather than the system's.
    EXPECT_EQ(w->Params->FBN(u"CLOSEDATE")->AsDateTime().date(), kel::Now().date());
    EXPECT_TRUE(w->qrMain->IsEmpty());
    EXPECT_TRUE(asked.isEmpty());
    // 501 matches two bills on 11.12.2026, so the empty list comes from the missing date alone.
    // Comparing the whole list of messages also proves the message appears just once.
    Search(w, {}, 501, {}, QString());
    EXPECT_TRUE(w->qrMain->IsEmpty());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Не указана дата чека")});
}

TEST_F(ChoiceReturnTest, EnterInABoxSearchesWithWhatWasTyped)
{
    Start();
    TfrmChoiceReturn* w = Open();
    w->activateWindow();
    w->Params->Edit();
    // The form opens on today's date, where the fixture has no bills, so a day with sales has to
    // be set first.
    w->Params->FBN(u"CLOSEDATE")->SetValue(QDate(2026, 12, 11));
    w->Params->Post();
    w->edBILLSUM->setFocus();
    // Nothing is posted here after the typing: Enter itself must bring the box's text into the
    // criteria before it searches.
    Type(w->edBILLSUM, QStringLiteral("42,34"));
    QTest::keyClick(w->edBILLSUM, Qt::Key_Return);
    EXPECT_EQ(Docs(w->qrMain), (QList<qint64>{7100000002}));
    // The sum 42,34 typed before stays in force, so both criteria apply.
    Type(w->edMED_NAME, QStringLiteral("зеленка"));
    QTest::keyClick(w->edMED_NAME, Qt::Key_Return);
    EXPECT_EQ(Docs(w->qrMain), QList<qint64>{});   // the green's line alone is 30,00
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(ChoiceReturnTest, TheChosenSaleGoesToTheProcedureAndTheParametersAreNotKept)
{
    Start();
    QList<qint64> chosen;
    // Registered before Choice, which opens the form and waits for it; the steps fill in the
    // criteria, search and choose as a user would.
    OnDialog<TfrmChoiceReturn>([&](TfrmChoiceReturn* d) {
        d->Params->Edit();
        d->Params->FBN(u"CLOSEDATE")->SetValue(QDate(2026, 12, 11));
        // The number leaves a single sale on that day, so there is no doubt which one actChoice
        // takes.
        d->Params->FBN(u"BILLNO")->SetValue(QVariant::fromValue<qlonglong>(502));
        d->Params->Post();
        d->RefreshList();
        d->actChoice->trigger();
    });
    TfrmChoiceReturn* w = CreateForm<TfrmChoiceReturn>();
    EXPECT_TRUE(w->Choice([&](TDataSet& ds) { chosen << ds.FBN(u"DOC_ID")->AsLargeInt(); }, false));
    EXPECT_EQ(chosen, QList<qint64>{7100000002});
    // Carries out pending deleteLater calls now, as no event loop runs here to do it, so that a
    // form waiting for deletion is gone before the next one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TfrmChoiceReturn* again = Open();
    EXPECT_EQ(again->Params->FBN(u"CLOSEDATE")->AsDateTime().date(), kel::Now().date());
    EXPECT_TRUE(again->Params->FBN(u"BILLNO")->IsNull());
}

// The date typed into the box is the one searched; the bills found show their texts whole.
TEST_F(ChoiceReturnTest, ATypedDateIsSearchedAndTheFoundBillsShowWhole)
{
    Start();
    TfrmChoiceReturn* w = Open();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->Params->Edit();
    // Emptied so that the typed date does not mix with today's date already in the box.
    w->Params->FBN(u"CLOSEDATE")->Clear();
    w->Params->Post();
    w->edCLOSEDATE->setFocus();
    QTest::keyClicks(w->edCLOSEDATE, QStringLiteral("11.12.2026"));
    QTest::keyClick(w->edCLOSEDATE, Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    EXPECT_EQ(Docs(w->qrMain), (QList<qint64>{7100000001, 7100000002}));
    TDBGridEh* grid = w->Grid();
    const QFontMetrics fm(grid->View()->font());
    for (int id = 0; id < grid->Columns().Count(); ++id) {
        TGridColumn* c = grid->Columns().Items(id);
        // Hidden columns and those without a field have no text that must fit.
        if (!c->Visible() || c->FieldName().isEmpty())
            continue;
        // The text's width plus 6 pixels must fit the column: a text 60 pixels wide needs a
        // section of at least 66.
        for (int row = 0; row < w->qrMain->RecordCount(); ++row)
            EXPECT_LE(fm.horizontalAdvance(c->CellText(row)) + 6, grid->View()->horizontalHeader()->sectionSize(id))
                << c->FieldName().toStdString() << " " << c->CellText(row).toStdString();
    }
}

TEST(ChoiceReturnMacros, NumbersAreOursAndNamesAreBoundAsLiteralPatterns)
{
    // Without a value the macro is empty, so the condition drops out of the query.
    EXPECT_EQ(TfrmChoiceReturn::BillNoMacro(std::nullopt), QString());
    // The number is an integer, so its digits can stand in the SQL text directly: quoted against
    // docno, bare against billsmenno.
    EXPECT_EQ(TfrmChoiceReturn::BillNoMacro(9000000000123LL),
              QStringLiteral("and (d.docno='9000000000123' or b.billsmenno=9000000000123)"));
    EXPECT_EQ(TfrmChoiceReturn::SumMacro(std::nullopt), QString());
    // The condition is on a total, hence "having". The total is negated before the comparison, and
    // the amount is written with a point and four decimals.
    EXPECT_EQ(TfrmChoiceReturn::SumMacro(*Money::parse(QStringLiteral("1234.5"))),
              QStringLiteral("having -sum(di.ASUM) = 1234.5000"));
    EXPECT_EQ(TfrmChoiceReturn::NameMask(QStringLiteral("ab%c_d\\'e")), QStringLiteral("%AB\\%C\\_D\\\\'E%"));
    EXPECT_EQ(TfrmChoiceReturn::NameMask(QStringLiteral("витамин")), QStringLiteral("%ВИТАМИН%"));
}

} // namespace
} // namespace kel::pos::test
