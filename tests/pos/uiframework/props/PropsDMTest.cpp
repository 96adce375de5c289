/*
 * Runs the goods property module against a test database and checks what the rest of the program
 * gets from it: filter terms, values, status bar texts, print values and highlighting rules.
 * Filter terms are compiled to SQL, compared as text and then run on the server, so both the
 * wording and the goods selected are checked. Most other tests ask the module directly about goods
 * 2101 to 2104, or put its rules on a grid in memory. Values are cached, so tests that change rows
 * commit the read transaction before they look again.
 */
#include "PropsFixture.h"

#include "uiframework/props/PropFilterEntry.h"
#include "uiframework/props/PropPaintItem.h"

#include "uiframework/filter/CustomFilter.h"
#include "foundation/db/MemTable.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DicList.h"
#include "uiframework/highlight/PaintGrid.h"

#include <QSet>

#include <ostream>

namespace kel::pos::test {
namespace {

// "where 1=1" lets a condition be added as " and (...)" and keeps the statement valid without one.
// The alias m is what the property entries are later expected to find as M.MED_ID.
const QString kGoodsSql = QStringLiteral("select m.MED_ID, m.MED_NAME from MEDICINE m where 1=1 &UFILTER order by m.MED_ID");

// Adds to the fixture a goods query and a filter bound to it; the filter gets its property entries
// from props.
class PropsTest : public PropsFixture {
protected:
    void SetUp() override
    {
        PropsFixture::SetUp();
        goods = Query(kGoodsSql);
        goods->Open();
        filter = new TCustomFilter(owner.get());
        filter->setObjectName(QStringLiteral("Filter"));
        filter->SetCanSQL(true);
        // Property entries reach the filter only through this handler, so it is set before the
        // dataset is attached.
        filter->OnPrepare = [this](TCustomFilter& f) { props->AddPropFilters(f); };
        filter->SetDataSet(goods);
    }

    // Returns a query that is not yet open and belongs to owner, so callers need not delete it.
    TIBCQueryEx* Query(const QString& sql)
    {
        auto* q = new TIBCQueryEx(owner.get());
        q->SetConnection(con->Connect);
        q->SetTransaction(con->trRead);
        q->SetSQL(sql);
        return q;
    }

    // The goods the server selects with the condition.
    QSet<int> ServerIds(const QString& condition)
    {
        // The query is taken from its parent so that the unique_ptr is its only owner and it goes
        // away at the end of each call.
        std::unique_ptr<TIBCQueryEx> q(Query(kGoodsSql));
        q->setParent(nullptr);
        // The brackets keep an OR or AND inside the condition from mixing with the rest of the
        // where clause.
        q->SetMacro(QStringLiteral("UFILTER"), QStringLiteral(" and (") + condition + u')');
        QSet<int> ids;
        q->Open();
        for (q->First(); !q->Eof(); q->Next())
            ids.insert(q->FBN(u"MED_ID")->AsInteger());
        return ids;
    }

    TIBCQueryEx* goods = nullptr;
    TCustomFilter* filter = nullptr;
};

// The leading space belongs to the expected text: a negated term reads "NOT", two spaces, then
// "exists".
QString Exists(int prop) { return QStringLiteral(" exists (select * from medprops where medprops.prop_id=%1 and medprops.med_id=M.MED_ID)").arg(prop); }
// As a scalar subquery this gives null for goods without a row for the property, so a comparison
// with it, "<>" included, does not select them. The column text must hold no "%1" or similar, as
// the second arg call would fill that too.
QString Sub(const QString& column, int prop)
{
    return QStringLiteral("(SELECT %1 FROM MEDPROPS WHERE MEDPROPS.MED_ID=M.MED_ID AND MEDPROPS.PROP_ID=%2)").arg(column).arg(prop);
}
// Text is compared in upper case on both sides: the column here, the user's constant during
// compilation, so 'россия' is sent as 'РОССИЯ'.
const QString kText = QStringLiteral("UPPER(MEDPROPS.VAL_STR COLLATE PXW_CYRL)");

TEST_F(PropsTest, VisiblePropertiesBecomeServerEntriesUnderTheirCategory)
{
    QStringList names;
    for (int i = 0; i < filter->EntryList().Count(); ++i) {
        // Entries of other kinds in the list are passed over; only those made from properties are
        // checked.
        auto* e = dynamic_cast<TPropFilterEntry*>(filter->EntryList().Items(i));
        if (!e)
            continue;
        names << e->RefName();
        EXPECT_EQ(e->Category(), QStringLiteral("Свойства товара"));
        EXPECT_EQ(e->FilterKinds, fksSQL);
        EXPECT_EQ(e->MedAlias(), QStringLiteral("M.MED_ID"));
        if (e->PropID() == 11) {
            EXPECT_EQ(e->SubCategory, QStringLiteral("Происхождение"));
        }
    }
    // qrProps order (category, name); the hidden property is not offered.
    EXPECT_EQ(names, QStringList({"Св.Страна", "Св.НДС", "Св.НДС опт", "Св.Склад", "Св.Ставка", "Св.Ящик",
                                  "Св.Короткий срок", "Св.Срок", "Св.Холод"}));
}

TEST_F(PropsTest, FilterTermsCompileToSubQueriesTheServerRuns)
{
    struct Case {
        const char* text;
        QString sql;
        QSet<int> ids;
    };
    // For a yes/no property the row itself is the value, so "нет", 0, "<> 'да'" and ПУСТО all
    // become NOT exists. A star is a wildcard only after "=": "<> 'гер*'" compares with the
    // literal 'ГЕР*', which no country equals, so 2101, 2102 and 2103 all pass, German ones
    // included, while 2104 has no country and drops out as null.
    const Case cases[] = {
        {"[Св.Холод] = 'нет'", QStringLiteral("NOT ") + Exists(10), {2102, 2103, 2104}},
        {"[Св.Холод]", Exists(10), {2101}},
        {"[Св.Холод] = 'да'", Exists(10), {2101}},
        {"[Св.Холод] <> 'да'", QStringLiteral("NOT ") + Exists(10), {2102, 2103, 2104}},
        {"[Св.Холод] = 0", QStringLiteral("NOT ") + Exists(10), {2102, 2103, 2104}},
        {"[Св.Страна] = 'гер*'", Sub(kText, 11) + QStringLiteral(" LIKE 'ГЕР%'"), {2101, 2102}},
        {"[Св.Страна] <> 'гер*'", Sub(kText, 11) + QStringLiteral("<>'ГЕР*'"), {2101, 2102, 2103}},
        {"[Св.Страна] = 'россия'", Sub(kText, 11) + QStringLiteral("='РОССИЯ'"), {2103}},
        {"[Св.Срок] = ПУСТО", QStringLiteral("NOT ") + Exists(12), {2102, 2103, 2104}},
        {"[Св.Страна] = ПУСТО", QStringLiteral("NOT ") + Exists(11), {2104}},
        {"[Св.Холод] = ПУСТО", QStringLiteral("NOT ") + Exists(10), {2102, 2103, 2104}},
        {"[Св.Ставка] > 10", Sub(QStringLiteral("MEDPROPS.VAL_NUM"), 13) + QStringLiteral(">10"), {2101}},
        {"[Св.Срок] > '01.01.2026'", Sub(QStringLiteral("MEDPROPS.VAL_DATE"), 12) + QStringLiteral(">'2026-01-01'"), {2101}},
        // A date goes to the server as parsed: the no-break space the check passes stays behind.
        {"[Св.Срок] > '1.1.2026\u00a0'", Sub(QStringLiteral("MEDPROPS.VAL_DATE"), 12) + QStringLiteral(">'2026-01-01'"), {2101}},
        // A text Windows-1251 cannot hold is no property's value; the server never sees it.
        {"[Св.Страна] = 'ger\u0101*'", QStringLiteral("1=0"), {}},
        {"[Св.Страна] <> '\u4e2d'", QStringLiteral("1=1"), {2101, 2102, 2103, 2104}},
        // The user's own "%" matches itself; an apostrophe stays inside the constant.
        {"[Св.Страна] = '50%*'", Sub(kText, 11) + QStringLiteral(" LIKE '50\\%%' ESCAPE '\\'"), {}},
        {"[Св.Страна] = \"o'brien\"", Sub(kText, 11) + QStringLiteral("='O''BRIEN'"), {}},
        {"[Св.Холод] И [Св.Страна] = 'ГЕР*'", Exists(10) + QStringLiteral(" AND ") + Sub(kText, 11) + QStringLiteral(" LIKE 'ГЕР%'"), {2101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // SetSource compiles the text, and the result is then run in a query of its own, so goods
        // and its open dataset are not touched.
        filter->SetSource(QString::fromUtf8(c.text));
        EXPECT_EQ(filter->FilterKind(), fkSQL);
        EXPECT_EQ(filter->Filter(), c.sql);
        EXPECT_EQ(ServerIds(filter->Filter()), c.ids);
    }
}

TEST_F(PropsTest, TermsTheLanguageRefusesRaiseParseErrors)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Which operators and constants are allowed depends on the property's type. The messages name
    // the property without the "Св." prefix that the filter text uses.
    const Case cases[] = {
        {"[Св.Холод] > 'да'", "Свойство Холод может быть использовано только с операторами =, <>."},
        {"[Св.Холод] <= 1", "Свойство Холод может быть использовано только с операторами =, <>."},
        {"[Св.Ставка] = 'десять'", "Поле Ставка не может сравниваться со строкой"},
        {"[Св.Страна] = 5", "Поле Страна должно сравниваться только со строкой"},
        {"[Св.Срок] > 'вчера'", "Поле Срок должно сравниваться только со датой"},
        {"[Св.Страна] <> ПУСТО", "Значение ПУСТО может использоваться только с оператором = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            filter->Compile(QString::fromUtf8(c.text));
            ADD_FAILURE() << "accepted";
        } catch (const EParseError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // A property is a server term only.
    filter->SetCanSQL(false);
    EXPECT_THROW(filter->Compile(QStringLiteral("[Св.Холод]")), EParseError);
}

TEST_F(PropsTest, GoodsIdWithoutAQueryOriginIsTheMedicineTable)
{
    // Declared before the filters that point to it, so it is destroyed after them.
    TMemTable mem;
    mem.AddField(QStringLiteral("MED_ID"), ftInteger);
    mem.Open();
    TCustomFilter f;
    f.SetCanSQL(true);
    f.OnPrepare = [this](TCustomFilter& s) { props->AddPropFilters(s); };
    f.SetDataSet(&mem);
    auto* e = dynamic_cast<TPropFilterEntry*>(f.EntryList().EntryByRefName(QStringLiteral("Св.Холод")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->MedAlias(), QStringLiteral("medicine.med_id"));
    // An alias passed to AddPropFilters is used as given. Only the text is compared here, since no
    // query with an alias g is run.
    TCustomFilter given;
    given.SetCanSQL(true);
    given.OnPrepare = [this](TCustomFilter& s) { props->AddPropFilters(s, QStringLiteral("g.MED_ID")); };
    given.SetDataSet(&mem);
    given.SetSource(QStringLiteral("[Св.Холод]"));
    EXPECT_EQ(given.Filter(), QStringLiteral(" exists (select * from medprops where medprops.prop_id=10 and medprops.med_id=g.MED_ID)"));
}

TEST_F(PropsTest, ValuesByTypeAndTheRunLongCache)
{
    // The last argument asks for a cached read. These calls also fill the cache, including the
    // null for 2104, which the checks after the update depend on.
    EXPECT_EQ(props->GetPropValue(2101, 10, true), QVariant(true));
    const QVariant rate = props->GetPropValue(2101, 13, true);
    EXPECT_TRUE(VarIsMoney(rate));
    EXPECT_EQ(VarToDouble(rate), 10.5);
    EXPECT_EQ(props->GetPropValue(2101, 11, true), QVariant(QStringLiteral("Германия")));
    EXPECT_EQ(props->GetPropValue(2101, 12, true), QVariant(QDate(2026, 12, 31)));
    EXPECT_TRUE(VarIsNull(props->GetPropValue(2104, 11, true)));
    // A zero goods id or property id gives null and no error.
    EXPECT_TRUE(VarIsNull(props->GetPropValue(0, 11, true)));
    EXPECT_TRUE(VarIsNull(props->GetPropValue(2101, 0, true)));

    exec(QStringLiteral("update MEDPROPS set VAL_STR = 'Франция' where MED_ID = 2101 and PROP_ID = 11"));
    exec(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (2104, 11, 'Россия')"));
    // Ending the read transaction lets the next read start a new one, so a value that is still old
    // can only have come from the cache.
    con->trRead->Commit();
    // The cache keeps what it read, missing values included; an uncached read sees the change.
    EXPECT_EQ(props->GetPropValue(2101, 11, true), QVariant(QStringLiteral("Германия")));
    EXPECT_TRUE(VarIsNull(props->GetPropValue(2104, 11, true)));
    EXPECT_EQ(props->GetPropValue(2101, 11, false), QVariant(QStringLiteral("Франция")));
    props->ResetCache();
    EXPECT_EQ(props->GetPropValue(2104, 11, true), QVariant(QStringLiteral("Россия")));
}

TEST_F(PropsTest, ShortExpiryDaysComeFromProperty59WhenPositive)
{
    // Fixes the general setting first: the rows below that expect 90 prove the fallback only if
    // the setting really is 90.
    ASSERT_EQ(params->ShortValidDate(), 90);
    struct Case {
        int medID;
        int days;
    };
    // 2101: 45; 2102: 0; 2103: a row with no value; 2104: no row; 0: no goods.
    for (const Case c : {Case{2101, 45}, Case{2102, 90}, Case{2103, 90}, Case{2104, 90}, Case{0, 90}}) {
        SCOPED_TRACE(c.medID);
        EXPECT_EQ(props->ShortValidDays(c.medID), c.days);
    }
}

TEST_F(PropsTest, ServerFormOfAValue)
{
    struct Case {
        int prop;
        const char* value;
        const char* result;   // null: refused
        const char* error;
    };
    // Numbers may use a comma or a point and come out with two decimals, dates come out as
    // year-month-day, and yes/no becomes 1 or 0. A blank value gives an empty text whatever the
    // type, and an unknown property such as 999 is only trimmed.
    const Case cases[] = {
        {11, "  Германия ", "Германия", nullptr},
        {13, "10.5", "10.50", nullptr},
        {13, " 10,5 ", "10.50", nullptr},
        {13, "-3", "-3.00", nullptr},
        {13, "10a", nullptr, "Неверное значение свойства типа Число"},
        {13, "1,5.2", nullptr, "Неверное значение свойства типа Число"},
        {13, "inf", nullptr, "Неверное значение свойства типа Число"},
        {13, "nan", nullptr, "Неверное значение свойства типа Число"},
        {12, "2026-12-31", "2026-12-31", nullptr},
        {12, "31.12.2026", "2026-12-31", nullptr},
        {12, "31.13.2026", nullptr, "Неверное значение свойства типа Дата"},
        {12, "скоро", nullptr, "Неверное значение свойства типа Дата"},
        {10, "да", "1", nullptr},
        {10, "Нет", "0", nullptr},
        {10, "1", "1", nullptr},
        {13, "   ", "", nullptr},
        {999, " x ", "x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A null result marks a refusal; an empty string is an accepted result, as for the blank
        // number.
        if (c.result) {
            EXPECT_EQ(props->FmtSrvValue(c.prop, QString::fromUtf8(c.value)), QString::fromUtf8(c.result));
            continue;
        }
        try {
            props->FmtSrvValue(c.prop, QString::fromUtf8(c.value));
            ADD_FAILURE() << "accepted";
        } catch (const EUserError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
        }
    }
}

TEST_F(PropsTest, StatusBarTextEndsWithTheItemsOwnVat)
{
    // Codes in order, the goods' VAT (property 1) last; the hidden one and the back office's
    // one left out.
    EXPECT_EQ(props->StatusBarProps(2101), QStringLiteral("ИЗГ=Германия СРК=31.12.2026 СТВ=10.5 ХЛД ЯЩК=A1 НДС=10"));
    // 2103 has no value for property 1. Its НДС=18 comes from the other property with that code,
    // which is sorted like any other and so stands before ЯЩК. A yes/no property, such as ХЛД
    // above, shows its code alone.
    EXPECT_EQ(props->StatusBarProps(2103), QStringLiteral("ИЗГ=Россия НДС=18 ЯЩК=B2"));
    EXPECT_EQ(props->StatusBarProps(2104), QString());
    EXPECT_EQ(props->StatusBarProps(0), QString());
    // From " НДС=" on the properties go, those sorting after it too: the item's VAT ends the text.
    EXPECT_EQ(props->StatusBarItemText(3100000001),
              QStringLiteral("№ 2701 Протек 31.05.2026 Х ИЗГ=Германия СРК=31.12.2026 СТВ=10.5 ХЛД ЯЩК=A1 НДС=20"));
    // The goods' text "ИЗГ=Россия НДС=18 ЯЩК=B2" is cut before " НДС=", which drops ЯЩК=B2 as
    // well, and the item's own НДС=10 follows.
    EXPECT_EQ(props->StatusBarItemText(3100000003), QStringLiteral("№ 2701 Протек 31.05.2026 Х ИЗГ=Россия НДС=10"));
    // No category code and no properties: the blanks before them stay inside the text.
    EXPECT_EQ(props->StatusBarItemText(3100000002), QStringLiteral("№ 2702 Протек 15.01.2027  НДС=10"));
    EXPECT_EQ(props->StatusBarItemText(3100009999), QString());
    EXPECT_EQ(props->StatusBarItemText(0), QString());
}

TEST_F(PropsTest, BackOfficeStatusBarShowsItsOwnProperties)
{
    // The choice of properties follows this global, so a separate module is made after it is
    // changed; props keeps the one it has.
    glProgID = pidOffice;
    TdmProps office;
    EXPECT_EQ(office.StatusBarProps(2101), QStringLiteral("СКЛ=Б3"));
    // Restores the global for the tests that follow, and at the same time sets up the check that
    // office does not change its choice.
    glProgID = pidPOS;
    // The choice is made once per module.
    EXPECT_EQ(office.StatusBarProps(2101), QStringLiteral("СКЛ=Б3"));
}

TEST_F(PropsTest, DefinitionsAllowedTextsAndPrintValues)
{
    TPropDesc d;
    ASSERT_TRUE(props->GetPropDesc(12, d));
    EXPECT_EQ(d.PropName, QStringLiteral("Срок"));
    EXPECT_EQ(d.PropType, ptDate);
    EXPECT_EQ(d.Category, QStringLiteral("Хранение"));
    EXPECT_EQ(d.PropCode, QStringLiteral("СРК"));
    EXPECT_FALSE(props->GetPropDesc(999, d));

    // Property 16 is the only hidden one, so the two lists differ in length by exactly one.
    QStringList all, visible;
    props->EnumProps(false, [&](const TPropDesc& p) { all << QString::number(p.PropID); });
    props->EnumProps(true, [&](const TPropDesc& p) { visible << QString::number(p.PropID); });
    EXPECT_TRUE(all.contains(QStringLiteral("16")));
    EXPECT_FALSE(visible.contains(QStringLiteral("16")));
    EXPECT_EQ(all.size(), visible.size() + 1);

    QStringList values;
    props->FillValueList(11, values);
    EXPECT_EQ(values, QStringList({"Германия", "Россия", "Франция"}));
    // Served from the cache until qrProps opens again.
    exec(QStringLiteral("insert into PROPVALS (PROP_ID, VAL_STR) values (11, 'Италия')"));
    con->trRead->Commit();
    // The same list is passed again and still holds 3 texts, not 6: FillValueList replaces the
    // content and does not add to it. For property 12, which has no allowed texts, it leaves the
    // list empty.
    props->FillValueList(11, values);
    EXPECT_EQ(values.size(), 3);
    props->qrProps->CloseOpen();
    props->FillValueList(11, values);
    EXPECT_EQ(values, QStringList({"Германия", "Италия", "Россия", "Франция"}));
    props->FillValueList(12, values);
    EXPECT_TRUE(values.isEmpty());

    // A yes/no property prints its code when the goods have it and null when they do not; other
    // types print their value.
    EXPECT_EQ(props->GetValueForPrint(QStringLiteral("ХЛД"), 2101), QVariant(QStringLiteral("ХЛД")));
    EXPECT_TRUE(VarIsNull(props->GetValueForPrint(QStringLiteral("ХЛД"), 2102)));
    EXPECT_EQ(props->GetValueForPrint(QStringLiteral("ИЗГ"), 2101), QVariant(QStringLiteral("Германия")));
    EXPECT_TRUE(VarIsNull(props->GetValueForPrint(QStringLiteral("СКР"), 2101)));   // hidden
    EXPECT_TRUE(VarIsNull(props->GetValueForPrint(QStringLiteral("ИЗГ"), 0)));
    // Two visible properties coded НДС: the first in qrProps order (НДС before НДС опт) answers.
    EXPECT_EQ(VarToDouble(props->GetValueForPrint(QStringLiteral("НДС"), 2101)), 10.0);
    // The first property with the code is final: 2103 has 18 under the second one, but the search
    // does not go on to it.
    EXPECT_TRUE(VarIsNull(props->GetValueForPrint(QStringLiteral("НДС"), 2103)));
}

TEST_F(PropsTest, ModuleJoinsDictionary22)
{
    // The dictionary is registered before the module is made, because the module attaches qrProps
    // to it and opens the query while it is being constructed.
    DicList()->RegDic(dcProp, 0, QStringLiteral("Свойства"), false);
    TdmProps module;
    TDicDesc* dic = DicList()->GetDicByID(dcProp);
    bool attached = false;
    for (int i = 0; i < dic->DataSetCount(); ++i)
        attached = attached || dic->DataSets(i) == module.qrProps;
    EXPECT_TRUE(attached);
    EXPECT_TRUE(module.qrProps->Active());
}

// A goods grid in memory: rows with and without goods.
struct PaintHost {
    // Stands before the grid so that it outlives it, as the grid keeps a pointer to it.
    TMemTable ds;
    TPaintGrid grid;
    PaintHost()
    {
        ds.AddField(QStringLiteral("MED_ID"), ftInteger);
        ds.AddField(QStringLiteral("NAME"), ftString, 40);
        ds.Open();
        ds.AppendRecord({2101, QStringLiteral("Инсулин")});
        ds.AppendRecord({2102, QStringLiteral("Аспирин")});
        ds.AppendRecord({QVariant(), QStringLiteral("Без товара")});
        grid.SetDataSet(&ds);
    }
    // Rows count from 0 here but records from 1. A rule is judged on the dataset's current record,
    // so the record is moved first.
    bool TrueAt(TPaintItem& item, int row)
    {
        ds.SetRecNo(row + 1);
        return item.IsTrue();
    }
};

TEST_F(PropsTest, HighlightingRulesOnProperties)
{
    PaintHost h;
    TPaintItemList items;
    props->AddPropPaintItems(&h.grid, items);
    // One rule for each visible property, the same nine that the filter offers.
    ASSERT_EQ(items.Count(), 9);
    // Property rules are looked up by the property id written as text.
    TPaintItem* cold = items.FindItem(itProp, QStringLiteral("10"));
    ASSERT_NE(cold, nullptr);
    EXPECT_EQ(cold->Caption(), QStringLiteral("Холод"));
    EXPECT_EQ(cold->RefName(), QStringLiteral("Св.Холод"));
    cold->SetDefValues();
    EXPECT_EQ(cold->GetAsString(), QStringLiteral("Да"));
    QStringList pick;
    cold->FillPickList(pick);
    EXPECT_EQ(pick, QStringList({"Да", "Нет"}));
    EXPECT_TRUE(h.TrueAt(*cold, 0));
    EXPECT_FALSE(h.TrueAt(*cold, 1));
    EXPECT_FALSE(h.TrueAt(*cold, 2));   // no goods: never coloured
    // With "Нет" the rule holds for 2102, which has no such row. The third record has no goods at
    // all and must not be taken for a "no".
    cold->SetValues(QStringLiteral("="), QStringLiteral("Нет"));
    EXPECT_EQ(cold->GetAsString(), QStringLiteral("Нет"));
    EXPECT_FALSE(h.TrueAt(*cold, 0));
    EXPECT_TRUE(h.TrueAt(*cold, 1));
    EXPECT_FALSE(h.TrueAt(*cold, 2));

    // 2101 has 10.5, which is above 10.2, so the comma was read as a decimal sign. 2102 has no
    // rate, and a missing value does not satisfy ">".
    auto rate = TPropPaintItem::CreateDef(&h.grid, QStringLiteral(">"), QStringLiteral("10,2"), 13, props);
    EXPECT_TRUE(h.TrueAt(*rate, 0));
    EXPECT_FALSE(h.TrueAt(*rate, 1));
    auto term = TPropPaintItem::CreateDef(&h.grid, QStringLiteral("<"), QStringLiteral("01.01.2027"), 12, props);
    EXPECT_TRUE(h.TrueAt(*term, 0));
    // Text that is not a number leaves the rule with a null value, and such a rule matches nothing
    // instead of raising an error.
    auto bad = TPropPaintItem::CreateDef(&h.grid, QStringLiteral("="), QStringLiteral("много"), 13, props);
    EXPECT_TRUE(VarIsNull(bad->GetValue()));
    EXPECT_FALSE(h.TrueAt(*bad, 0));
    auto country = TPropPaintItem::CreateDef(&h.grid, QStringLiteral("ПУСТО"), QString(), 11, props);
    EXPECT_FALSE(h.TrueAt(*country, 0));
    EXPECT_FALSE(h.TrueAt(*country, 2));   // no goods: not even "= ПУСТО" colours it

    // A clone keeps the property; a change in the database is not seen during the run.
    std::unique_ptr<TPaintItem> copy = rate->CreateClone();
    EXPECT_EQ(static_cast<TPropPaintItem*>(copy.get())->PropDesc().PropID, 13);
    // The new rate of 1 is not above 10.2, so the clone can hold only because it still sees the
    // cached 10.5.
    exec(QStringLiteral("update MEDPROPS set VAL_NUM = 1 where MED_ID = 2101 and PROP_ID = 13"));
    con->trRead->Commit();
    EXPECT_TRUE(h.TrueAt(*copy, 0));

    try {
        TPropPaintItem::CreateNew(&h.grid, 999, props);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не найдено свойство с кодом 999"));
    }
}

TEST_F(PropsTest, FormulasReferToPropertyRules)
{
    PaintHost h;
    // The grid gets its property rules through this handler, and formulas then find them by the
    // same "Св." names that filters use.
    h.grid.OnPopulateAllItems = [this](TPaintGrid& g, TPaintItemList& items) { props->AddPropPaintItems(&g, items); };
    h.ds.SetRecNo(1);
    // A formula gets the property's value for the current record: true or false for a yes/no
    // property, the text itself for a text one.
    EXPECT_EQ(h.grid.ScriptGet(QStringLiteral("Св.Холод")), QVariant(true));
    EXPECT_EQ(h.grid.ScriptGet(QStringLiteral("Св.Страна")), QVariant(QStringLiteral("Германия")));
    h.ds.SetRecNo(2);
    EXPECT_EQ(h.grid.ScriptGet(QStringLiteral("Св.Холод")), QVariant(false));
    // Formulas put names in angle brackets, where filter texts use square ones.
    EXPECT_NO_THROW(h.grid.CheckExpr(QStringLiteral("<Св.Холод> and (<Св.Страна> = 'Германия')")));
}

} // namespace
} // namespace kel::pos::test
