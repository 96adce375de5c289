/*
 * Runs filter texts written with bracketed field names and Russian operators through TCustomFilter
 * and checks both results: a condition for the database server and one for the dataset in memory.
 * A text goes through Compile, which picks the server or the local kind and returns the generated
 * text. SetSource compiles and also applies the result through the OnApply handler, which here
 * filters the goods dataset only for the local kind. Most expectations are sets of goods ids, so a
 * wrong quote, bracket or Null rule shows up as a wrong row. The rest covers field names, the
 * choice of kind, switching on and off, saved names and the helpers that write literals.
 */
#include "FilterFixture.h"

#include "uiframework/filter/CustomFilter.h"
#include "uiframework/filter/FilterLiteral.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/IbcUtils.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/db/MemTable.h"

#include <QSet>

#include <limits>
#include <optional>

using namespace kel::pos;
using kel::pos::test::FilterFixture;

namespace {

// Gives a braced list a pair of round brackets. The commas inside a bare list would otherwise
// split the arguments of EXPECT_EQ.
QSet<int> Set(std::initializer_list<int> ids) { return QSet<int>(ids); }
// The ids expected from goods when no filter holds rows back, as after SetActive(false) or an
// empty source.
const QSet<int> kAll = Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});

// Gives each test a filter bound to goods, with server filtering allowed and an OnApply that does
// the host's part. Two counters record how OnApply was called.
class CustomFilterTest : public FilterFixture {
protected:
    void SetUp() override
    {
        // Has to come first: owner and goods, used in the next lines, are inherited from the base
        // fixture.
        FilterFixture::SetUp();
        filter = new TCustomFilter(owner.get());
        // The object name becomes a part of the storage key: the saved filter test expects
        // "frmGoods\Filter\FilterList".
        filter->setObjectName(QStringLiteral("Filter"));
        // Allows the server kind. Without it an entry that only the server can filter is refused,
        // as the test of kinds shows.
        filter->SetCanSQL(true);
        filter->SetDataSet(goods);
        // Stands in for the host form. The filter decides when to call it and passes the new
        // state, so applyCalls counts real switches and not calls of SetSource.
        filter->OnApply = [this](TCustomFilter& f, bool state) {
            ++applyCalls;
            lastState = state;
            // A server filter being switched on leaves the dataset alone. Switching off goes
            // through whatever the kind, with false as the last argument, so no earlier local
            // filter stays on goods.
            if (f.FilterKind() == fkLocal || !state)
                ApplyLocalFilter(f, *goods, state && f.FilterKind() == fkLocal);
        };
    }

    // The text the filter generates for a kind; nullopt when that kind is not possible.
    std::optional<QString> Generated(const QString& text, TFilterKind kind)
    {
        // This is a wish, not an order: Compile may still return the other kind, hence the
        // comparison below. The preference stays as set here, so code that needs a certain kind
        // later has to set it again.
        filter->SetPreferSQL(kind == fkSQL);
        const TCustomFilter::TCompiled c = filter->Compile(text);
        if (c.Kind != kind)
            return std::nullopt;
        // Taken from the compiled result and not from filter->Filter(), which belongs to the
        // source that is set.
        return c.Filter;
    }

    // Applies the text for real, through SetSource and OnApply, and returns the goods rows that
    // remain. The source is emptied at the end so that the next call starts with no filter, even
    // for the same text.
    QSet<int> LocalIds(const QString& text)
    {
        filter->SetPreferSQL(false);
        filter->SetSource(text);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_EQ(filter->FilterKind(), fkLocal);
        // The ids must be collected before the source is emptied, since emptying it brings the
        // hidden rows back.
        const QSet<int> ids = Ids(*goods);
        filter->SetSource(QString());
        return ids;
    }

    // A plain pointer that the test class never deletes; the filter was created with owner as its
    // parent.
    TCustomFilter* filter = nullptr;
    // Grows on every OnApply call made through the SetUp handler. A test that installs its own
    // handler leaves it standing still.
    int applyCalls = 0;
    bool lastState = false;
};

// One table row, read by which texts are empty. With error filled, only the refusal is checked.
// With sql empty and local filled, the text must compile locally and must not compile for the
// server.
struct Case {
    const char16_t* text;
    const char16_t* sql;     // empty: no server text (local only, or an error)
    const char16_t* local;   // empty: an error is expected
    const char16_t* error;   // the parse message inside the wrapper
    // The rows expected on the server and, unless localIds is given, in the dataset too. For a
    // text with no server form these are the local rows.
    QSet<int> sqlIds;
    std::optional<QSet<int>> localIds = std::nullopt;   // when the local filter selects otherwise
};

// One table drives three checks: the exact generated text, the rows the server returns for it and
// the rows the local filter keeps. Comparing texts alone would miss a condition that is well
// formed but selects other rows, and comparing rows alone would miss a change that this data does
// not reveal.
TEST_F(CustomFilterTest, TextsCompileExactlyAndSelectTheSameRowsOnTheServerAndLocally)
{
    // Brackets must survive: "price > 10 and quantity = 1 or flag" gives 1, 3, 4, 5, 8, while
    // "price > 10 and (quantity = 1 or flag)" loses row 8, which has the flag but a price not
    // above 10. Where two sets are given, the rows that differ hold a Null, which the server
    // treats as unknown and the dataset as a value below the others. Row 10, with no price, is
    // such a row.
    const Case cases[] = {
        {u"[Название] = 'аспир*'", u"UPPER(G.MED_NAME COLLATE PXW_CYRL) LIKE 'АСПИР%'", u"UPPER(MED_NAME)='АСПИР*'", u"", Set({1, 2})},
        {u"[Название] = 'аспир*' И [Цена] > 100", u"UPPER(G.MED_NAME COLLATE PXW_CYRL) LIKE 'АСПИР%' AND G.PRICE>100",
         u"UPPER(MED_NAME)='АСПИР*' AND PRICE>100", u"", Set({2})},
        // A Null name is no match for the server; the dataset's pattern test calls it different.
        {u"[Название] <> 'анальгин*'", u"(NOT UPPER(G.MED_NAME COLLATE PXW_CYRL) LIKE 'АНАЛЬГИН%')",
         u"UPPER(MED_NAME)<>'АНАЛЬГИН*'", u"", Set({1, 2, 4, 5, 6, 7, 8, 9, 11}), Set({1, 2, 4, 5, 6, 7, 8, 9, 10, 11})},
        {u"[Название] <> 'анальгин'", u"UPPER(G.MED_NAME COLLATE PXW_CYRL)<>'АНАЛЬГИН'", u"UPPER(MED_NAME)<>'АНАЛЬГИН'", u"",
         Set({1, 2, 4, 5, 6, 7, 8, 9, 11}), Set({1, 2, 4, 5, 6, 7, 8, 9, 10, 11})},
        {u"НЕ [Название] = ПУСТО", u" NOT G.MED_NAME IS NULL", u" NOT MED_NAME IS NULL", u"", Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 11})},
        {u"[Кол-во] = пусто", u"G.QTTY IS NULL", u"QTTY IS NULL", u"", Set({10})},
        {u"[Цена] > 10 И [Кол-во] = 1 ИЛИ [Флаг]", u"G.PRICE>10 AND G.QTTY=1 OR G.FLAG=1", u"PRICE>10 AND QTTY=1 OR FLAG=True", u"",
         Set({1, 3, 4, 5, 8})},
        {u"[Цена] > 10 И ([Кол-во] = 1 ИЛИ [Флаг])", u"G.PRICE>10 AND (G.QTTY=1 OR G.FLAG=1)",
         u"PRICE>10 AND (QTTY=1 OR FLAG=True)", u"", Set({1, 3, 4, 5})},
        {u"[Цена]>1,5", u"G.PRICE>1.5", u"PRICE>1,5", u"", Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 11})},
        {u"[Флаг] = 'нет'", u"G.FLAG=0", u"FLAG=False", u"", Set({2, 4, 6, 7, 9, 10, 11})},
        {u"НЕ [Флаг]", u" NOT G.FLAG=1", u" NOT FLAG=True", u"", Set({2, 4, 6, 7, 9, 10, 11})},
        // Two negations cancel.
        {u"НЕ (НЕ [Флаг])", u"G.FLAG=1", u"FLAG=True", u"", Set({1, 3, 5, 8})},
        {u"не(не(не [Флаг]=1))", u" NOT G.FLAG=1", u" NOT FLAG=True", u"", Set({2, 4, 6, 7, 9, 10, 11})},
        {u"[Дата] >= '01.03.2024'", u"G.DOC_DATE>='2024-03-01'", u"DOC_DATE>='01.03.2024'", u"", Set({2, 3, 5, 6, 9, 11})},
        {u"[Дата] = '1.3.2024'", u"G.DOC_DATE='2024-03-01'", u"DOC_DATE='1.3.2024'", u"", Set({2, 5, 11})},
        // The server gets the date as parsed: blanks the check passes (a no-break space) stay behind.
        {u"[Дата] = '1.3.2024\u00a0'", u"G.DOC_DATE='2024-03-01'", u"DOC_DATE='1.3.2024\u00a0'", u"", Set({2, 5, 11})},
        // With a time: a timestamp, which a date column compares with (a text with a time it refuses).
        {u"[Дата] < '1.3.2024 10:00'", u"G.DOC_DATE<TIMESTAMP '2024-03-01 10:00:00'", u"DOC_DATE<'1.3.2024 10:00'", u"",
         Set({1, 2, 4, 5, 8, 11}), Set({1, 2, 4, 5, 7, 8, 10, 11})},
        {u"[Дата] > '\u00a028.2.2024'", u"G.DOC_DATE>'2024-02-28'", u"DOC_DATE>'\u00a028.2.2024'", u"", Set({2, 3, 5, 6, 9, 11})},
        // Null is below every value for the dataset, unknown for the server.
        {u"[Дата] < '01.03.2024'", u"G.DOC_DATE<'2024-03-01'", u"DOC_DATE<'01.03.2024'", u"", Set({1, 4, 8}), Set({1, 4, 7, 8, 10})},
        {u"[Название] > 'Б'", u"UPPER(G.MED_NAME COLLATE PXW_CYRL)>'Б'", u"UPPER(MED_NAME)>'Б'", u"", Set({5, 6, 9})},
        // A text Windows-1251 lacks is in no database column: it matches nothing on either side
        // (the server would refuse to compare with it), and "<>" holds for every row.
        {u"[Название] = 'аспир\u0101*'", u"1=0", u"1=0", u"", {}},
        {u"[Название] = '\u4e2d'", u"1=0", u"1=0", u"", {}},
        {u"[Название] > 'a\U0001F600'", u"1=0", u"1=0", u"", {}},
        {u"[Название] <> 'аспирин\u0101'", u"1=1", u"1=1", u"", kAll},
        {u"НЕ [Название] = '\u0101' И [Цена] > 100", u" NOT 1=0 AND G.PRICE>100", u" NOT 1=0 AND PRICE>100", u"", Set({2, 4, 9})},
        // A lookup compares the shown texts of its list, which hold no such text either.
        {u"[Производитель] = '\u0101'", u"G.PRODUCER_ID IN (null)", u"UPPER(PRODUCER)='\u0100'", u"", {}},
        // A lookup against another entry: the server knows the lookup by its key, so only the
        // dataset compares the shown texts.
        {u"[Производитель] = [Название]", u"", u"PRODUCER=MED_NAME", u"", Set({10})},   // Null equals Null
        {u"[Название] <> [Код]", u"", u"MED_NAME<>CODE_NAME", u"", Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 11})},
        // Lookups: the server gets the keys, the dataset compares the shown text.
        {u"[Производитель] = \"O'Reilly Pharma\"", u"G.PRODUCER_ID IN (2)", u"UPPER(PRODUCER)='O''REILLY PHARMA'", u"", Set({2, 9})},
        {u"[Производитель] <> 'байер'", u"(NOT G.PRODUCER_ID IN (1))", u"UPPER(PRODUCER)<>'БАЙЕР'", u"", Set({2, 4, 5, 6, 9, 11}),
         Set({2, 4, 5, 6, 7, 9, 10, 11})},
        {u"[Производитель] = 'нет такого'", u"G.PRODUCER_ID IN (null)", u"UPPER(PRODUCER)='НЕТ ТАКОГО'", u"", {}},
        {u"[Производитель] = '100%_pharm'", u"G.PRODUCER_ID IN (3)", u"UPPER(PRODUCER)='100%_PHARM'", u"", Set({4, 5})},
        {u"[Код] = \"кей'с\"", u"G.CODE IN ('K''1')", u"UPPER(CODE_NAME)='КЕЙ''С'", u"", Set({3})},
        // Texts that hold the quote characters, "%", "_" and "\" select exactly their row.
        {u"[Название] = \"o'brien*\"", u"UPPER(G.MED_NAME COLLATE PXW_CYRL) LIKE 'O''BRIEN%'", u"UPPER(MED_NAME)='O''BRIEN*'", u"", Set({4})},
        {u"[Название] = 'скидка 50%*'", u"UPPER(G.MED_NAME COLLATE PXW_CYRL) LIKE 'СКИДКА 50\\%%' ESCAPE '\\'",
         u"UPPER(MED_NAME)='СКИДКА 50%*'", u"", Set({5})},
        {u"[Название] = 'a_b*'", u"UPPER(G.MED_NAME COLLATE PXW_CYRL) LIKE 'A\\_B%' ESCAPE '\\'", u"UPPER(MED_NAME)='A_B*'", u"", Set({7})},
        {u"[Название] = 'back\\slash'", u"UPPER(G.MED_NAME COLLATE PXW_CYRL)='BACK\\SLASH'", u"UPPER(MED_NAME)='BACK\\SLASH'", u"", Set({11})},
        {u"[Название] = 'витамин \"c\"'", u"UPPER(G.MED_NAME COLLATE PXW_CYRL)='ВИТАМИН \"C\"'", u"UPPER(MED_NAME)='ВИТАМИН \"C\"'", u"", Set({9})},
        // Arithmetic: row by row locally; on the server real division and Null for a zero divisor.
        {u"[Цена] * [Кол-во] - 100 > 1000", u"G.PRICE*G.QTTY-100 > 1000", u"PRICE*QTTY-100 > 1000", u"", Set({3, 9})},
        // Null arithmetic is below every value row by row, unknown on the server.
        {u"[Цена] - 40 - [Скидка] < 6", u"G.PRICE-40-G.DISC < 6", u"PRICE-40-DISC < 6", u"", Set({1, 3, 7, 8, 11}),
         Set({1, 3, 6, 7, 8, 10, 11})},
        {u"[Цена] / ([Кол-во] - 1) > 20", u"CAST(G.PRICE AS DOUBLE PRECISION)/NULLIF((G.QTTY-1),0) > 20", u"PRICE/(QTTY-1) > 20", u"",
         Set({2, 6, 9})},
        {u"[Кол-во] / 4 > 2", u"CAST(G.QTTY AS DOUBLE PRECISION)/NULLIF(4,0) > 2", u"QTTY/4 > 2", u"", Set({1, 3})},
        {u"[Цена] - -1 > 100", u"G.PRICE-(-1) > 100", u"PRICE--1 > 100", u"", Set({2, 4, 9})},
        // Saved filters rely on operators and ПУСТО read with no word boundary.
        {u"[Флаг]и[Цена]>100", u"G.FLAG=1 AND G.PRICE>100", u"FLAG=True AND PRICE>100", u"", Set({})},
        {u"[Флаг]ИЛИне[Цена]>10", u"G.FLAG=1 OR  NOT G.PRICE>10", u"FLAG=True OR  NOT PRICE>10", u"", Set({1, 3, 5, 7, 8, 11}),
         Set({1, 3, 5, 7, 8, 10, 11})},
        {u"[Кол-во]=пустота", u"", u"", u"Неправильный символ т в позиции 15", {}},
        // More digits than the server's exact numbers hold: a floating number for the server.
        {u"[Цена] < 99999999999999999999", u"G.PRICE<1e+20", u"PRICE<99999999999999999999", u"",
         Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 11}), Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {u"[Цена] > 0,0000000000000000001", u"G.PRICE>1e-19", u"PRICE>0,0000000000000000001", u"",
         Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 11})},
        // Numbers the dataset's engine would not read as written.
        {u"[Цена] > ,5", u"G.PRICE>0.5", u"PRICE>0,5", u"", Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 11})},
        {u"[Цена] < 1000,", u"G.PRICE<1000", u"PRICE<1000", u"", Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 11}),
         Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {u"[Цена] - 6 > -,5", u"G.PRICE-6 > -0.5", u"PRICE-6 > -0,5", u"", Set({1, 2, 3, 4, 5, 6, 8, 9, 11})},
        // A calculated field has no origin: local only.
        {u"[Сумма] > 100", u"", u"SUMMA>100", u"", Set({1, 2, 3, 4, 5, 6, 9})},
        // Refusals.
        {u"[Название] <> ПУСТО", u"", u"", u"Значение ПУСТО может использоваться только с оператором = ", {}},
        {u"10 = [Цена]", u"", u"", u"Константа (строка или число или ПУСТО) должна стоять справа", {}},
        {u"[Цена] = 'abc'", u"", u"", u"Поле Цена не может сравниваться со строкой", {}},
        {u"[Дата] = 'вчера'", u"", u"", u"Поле Дата должно сравниваться только со датой", {}},
        {u"[Название] = [Цена]", u"", u"", u"Поле Название должно сравниваться только со строкой", {}},
        {u"[Цена] + 1 = 'a'", u"", u"", u"Строковая константа (или ПУСТО) должна стоять справа от поля", {}},
        {u"[Флаг])", u"", u"", u"Неправильный символ ) в позиции 7", {}},
        {u"[Цена] > 1 [Флаг]", u"", u"", u"Неправильный символ [ в позиции 12", {}},
        {u"[Цена] И [Флаг]", u"", u"", u"Неправильный символ И в позиции 8", {}},
        {u"[Нет поля] = 1", u"", u"", u"Поле Нет поля не найдено", {}},
        {u"[Название", u"", u"", u"Неожиданный конец текста фильтра", {}},
        {u"[Цена] > 1 ИЛИ", u"", u"", u"Неожиданный конец текста фильтра", {}},
        {u"[Название] = 'abc", u"", u"", u"Неожиданный конец текста фильтра", {}},
        {u"И [Цена] > 1", u"", u"", u"Оператор И должен стоять после операнда", {}},
        {u"([Цена] > 1", u"", u"", u"Ожидается закрывающая скобка )", {}},
        {u"[Цена] * (2 + 1 > 1", u"", u"", u"Ожидается закрывающая скобка )", {}},
        {u"[Название] + 1 > 2", u"", u"", u"Поле Название не может участвовать в математическом выражении", {}},
        {u"[Цена] + ПУСТО > 2", u"", u"", u"Строковая константа (или ПУСТО) не могут участвовать в математическом выражении", {}},
        {u"[Цена] > 1,2,3", u"", u"", u"Неправильная числовая константа 1,2,3", {}},
        {u"[Цена] > -", u"", u"", u"Неправильная числовая константа -", {}},
        {u"[Флаг] = 2", u"", u"", u"2 не является логическим значением", {}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Adds the filter text to any failure in this pass; without it one loop over the table
        // would not tell which case failed.
        SCOPED_TRACE(text.toStdString());
        // The first character of an empty text is its terminating zero, so this is true only for
        // rows that expect an error.
        if (c.error[0]) {
            const QString before = filter->Filter();
            try {
                filter->SetSource(text);
                // Reached only when SetSource returns normally, which for these rows is itself the
                // failure.
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                // The whole message is compared: the fixed opening, the parser's own words, a line
                // break and the source exactly as typed. Positions in the parser's words count
                // from 1: in "[Флаг])" the stray bracket is character 7.
                EXPECT_EQ(e.message(), QStringLiteral("Ошибка разбора фильтра: ") + QString::fromUtf16(c.error)
                                           + QStringLiteral("\r\nФильтр: ") + text);
            }
            // A refused text must leave the generated filter as it was before the call.
            EXPECT_EQ(filter->Filter(), before);
            continue;
        }
        const std::optional<QString> sql = Generated(text, fkSQL);
        if (c.sql[0]) {
            // Stops the test before an empty optional is dereferenced below.
            ASSERT_TRUE(sql.has_value());
            EXPECT_EQ(*sql, QString::fromUtf16(c.sql));
            EXPECT_EQ(ServerIds(*sql), c.sqlIds) << sql->toStdString();
        } else {
            // The server kind was asked for, so no value here means that Compile fell back to the
            // local kind by itself.
            EXPECT_FALSE(sql.has_value());
        }
        const std::optional<QString> local = Generated(text, fkLocal);
        // Every text that compiles in this table has a local form, so a missing one is an error
        // and not a case to skip.
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(*local, QString::fromUtf16(c.local));
        // Uses the server's rows unless the case names its own. For "[Цена] < 1000," the server
        // leaves out row 10, whose price is Null, and the dataset keeps it, so that case gives a
        // second set.
        EXPECT_EQ(LocalIds(text), c.localIds.value_or(c.sqlIds));
    }
}

// Firebird takes at most 1,500 values in one IN list: the keys of a lookup constant go as lists of
// at most 1,500 joined by OR.
TEST_F(CustomFilterTest, ALookupConstantMatchingMoreKeysThanOneListTakesSelectsOnTheServer)
{
    // Adds 2,100 makers with keys 1001 to 3100, all named "Альфа" and a number, so the pattern
    // "альфа*" matches every one of them. At 1,500 keys a list, that makes one full list and one
    // of 600.
    db->execute(QStringLiteral("execute block as declare i integer = 1; begin "
                               "while (i <= 2100) do begin "
                               "insert into FLT_PRODUCER (PRODUCER_ID, PRODUCER_NAME) values (1000 + :i, 'Альфа ' || :i); "
                               "i = i + 1; end end"));
    // Makers from the first list, the second and the end of the second.
    db->execute(QStringLiteral("insert into FLT_GOODS (MED_ID, MED_NAME, PRODUCER_ID) values (101, 'Альфа-1', 1001)"));
    db->execute(QStringLiteral("insert into FLT_GOODS (MED_ID, MED_NAME, PRODUCER_ID) values (102, 'Альфа-2', 2600)"));
    db->execute(QStringLiteral("insert into FLT_GOODS (MED_ID, MED_NAME, PRODUCER_ID) values (103, 'Альфа-3', 3100)"));
    // The rows were inserted by direct statements, so both datasets are read again: first the list
    // of makers, then the goods that refer to it.
    qrProducer->Close();
    qrProducer->Open();
    goods->Close();
    goods->Open();
    // The 2,100 new makers and 5 that were there before. Were the new ones not loaded, the checks
    // of the key lists below would mean nothing.
    ASSERT_EQ(qrProducer->RecordCount(), 2105);

    const QString sql = *Generated(QStringLiteral("[Производитель] = 'альфа*'"), fkSQL);
    EXPECT_EQ(sql.count(QStringLiteral("G.PRODUCER_ID IN (")), 2);
    // The outer bracket keeps the two lists together when the condition is joined to others or
    // negated.
    EXPECT_TRUE(sql.startsWith(QStringLiteral("(G.PRODUCER_ID IN (1001, 1002, ")));
    // Shows the exact split: keys 1001 to 2500 are the first 1,500, and the second list goes on
    // with 2501, so no key is lost or repeated at the seam.
    EXPECT_TRUE(sql.contains(QStringLiteral(", 2500) OR G.PRODUCER_ID IN (2501, ")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral(", 3100))")));
    EXPECT_EQ(ServerIds(sql), Set({101, 102, 103}));
    EXPECT_EQ(LocalIds(QStringLiteral("[Производитель] = 'альфа*'")), Set({101, 102, 103}));

    const QString other = *Generated(QStringLiteral("[Производитель] <> 'альфа*'"), fkSQL);
    // NOT stands before the bracket around both lists. Without that bracket it would negate only
    // the first list, and goods 102 and 103, whose makers are in the second, would come back.
    EXPECT_TRUE(other.startsWith(QStringLiteral("(NOT (G.PRODUCER_ID IN (1001, ")));
    // Goods 101 to 103 are out because their makers match. Rows 7 and 10 are out because they have
    // no maker key, and NOT of an unknown result is still unknown.
    EXPECT_EQ(ServerIds(other), Set({1, 2, 3, 4, 5, 6, 8, 9, 11}));

    // Exactly one list's worth stays one list.
    EXPECT_EQ(SqlInCondition(QStringLiteral("K"), QStringList(1500, QStringLiteral("1"))).count(QStringLiteral(" IN (")), 1);
    // One value more opens a second list. The values are all the same, so it is the number of
    // items that counts, not the number of different ones.
    EXPECT_EQ(SqlInCondition(QStringLiteral("K"), QStringList(1501, QStringLiteral("1"))).count(QStringLiteral(" IN (")), 2);
    // No keys at all still has to give a valid condition. "IN (null)" is true for no row, whereas
    // Firebird does not accept an empty pair of brackets.
    EXPECT_EQ(SqlInCondition(QStringLiteral("K"), {}), QStringLiteral("K IN (null)"));
}

// Covers how entries arise from dataset fields: which fields get one, under what name, with which
// type and kinds, and how clashing names are settled.
TEST_F(CustomFilterTest, FieldEntriesFollowTheFieldsVisibleFirstWithUniqueNames)
{
    // PRODUCER_ID and CODE are invisible under their own names: left out.
    EXPECT_EQ(FilterEntryNames(*filter),
              QStringList({QStringLiteral("Ид"), QStringLiteral("Название"), QStringLiteral("Цена"), QStringLiteral("Кол-во"),
                           QStringLiteral("Скидка"), QStringLiteral("Флаг"), QStringLiteral("Дата"),
                           QStringLiteral("Производитель"), QStringLiteral("Код"), QStringLiteral("Сумма")}));
    const TFilterEntry* price = filter->EntryList().EntryByRefName(QStringLiteral("Цена"));
    // The checks below go through this pointer, so a missing entry has to end the test here.
    ASSERT_TRUE(price);
    EXPECT_EQ(price->DataType, etNumber);
    EXPECT_EQ(price->FilterKinds, fksAll);
    EXPECT_EQ(price->Category(), QStringLiteral("Поля"));
    // A calculated field has no column on the server, so its entry offers only the local kind.
    EXPECT_EQ(filter->EntryList().EntryByRefName(QStringLiteral("Сумма"))->FilterKinds, fksLocal);
    EXPECT_EQ(filter->EntryList().EntryByRefName(QStringLiteral("Дата"))->DataType, etDate);
    EXPECT_EQ(filter->EntryList().EntryByRefName(QStringLiteral("Флаг"))->DataType, etBoolean);
    const TFilterEntry* producer = filter->EntryList().EntryByRefName(QStringLiteral("Производитель"));
    EXPECT_TRUE(producer->Lookup);
    // The entry carries the name of the shown field but the origin of the key column. That is why
    // a lookup condition on the server reads "G.PRODUCER_ID IN (...)".
    EXPECT_EQ(static_cast<const TFieldFilterEntry*>(producer)->Origin(), QStringLiteral("G.PRODUCER_ID"));
    // Goes from the shown text to the key: "Байер" gives 1, the same key that appears in "IN (1)"
    // in the table above.
    EXPECT_EQ(producer->GetKeyValue(QStringLiteral("Байер")), QVariant(1));
    EXPECT_EQ(filter->EntryList().EntryByRefName(QStringLiteral("цена")), nullptr);   // case matters

    // Saved filters name the second, third and fourth Цена as Цена1, Цена12, Цена123.
    TMemTable t;
    // Four fields with one label, so only the list of entries can tell them apart.
    for (const char* n : {"P1", "P2", "P3", "P4"})
        t.AddField(QLatin1String(n), ftFloat)->SetDisplayLabel(QStringLiteral("Цена"));
    // Has no dataset, so the list holds just the entries added by hand below.
    TCustomFilter f;
    TFilterEntryList& list = f.EntryList();
    // The entry is handed over as a unique_ptr, so the list owns it from here on; the field still
    // belongs to the table.
    for (TField* field : t.FieldList())
        list.AddEntry(std::make_unique<TFieldFilterEntry>(field));
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Items(i)->RefName();
    // Each further clash adds the next digit to the name before it: Цена1, then Цена12, then
    // Цена123, and not Цена2 or Цена3. Changing this would make saved texts point to other fields
    // or to none.
    EXPECT_EQ(names, QStringList({QStringLiteral("Цена"), QStringLiteral("Цена1"), QStringLiteral("Цена12"), QStringLiteral("Цена123")}));

    // The host may refuse a field; a label taken already is skipped.
    TCustomFilter g;
    // Set before SetDataSet, because the entries are made from the fields there. The handler
    // answers through doAdd and gets the field name, PRICE, not the label.
    g.OnAddFieldEntry = [](TCustomFilter&, const QString& name, bool& doAdd) { doAdd = name != u"PRICE"; };
    // Differs from the label "Название" only in case. It still counts as taken, although
    // EntryByRefName tells "Цена" and "цена" apart.
    goods->FBN(u"DISC")->SetDisplayLabel(QStringLiteral("НАЗВАНИЕ"));
    g.SetDataSet(goods);
    EXPECT_FALSE(g.EntryList().EntryByRefName(QStringLiteral("Цена")));
    EXPECT_FALSE(g.EntryList().EntryByRefName(QStringLiteral("НАЗВАНИЕ")));
}

// The kind comes from three things: what the entries in the text allow, whether the host permits
// the server kind, and the preference. The preference decides only when both kinds remain
// possible.
TEST_F(CustomFilterTest, KindFollowsTheEntriesTheHostAndThePreference)
{
    filter->SetPreferSQL(false);
    filter->SetSource(QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(filter->FilterKind(), fkLocal);
    filter->SetPreferSQL(true);
    // A different number from the one above, since a text that is already set is not applied
    // again.
    filter->SetSource(QStringLiteral("[Цена] > 200"));
    EXPECT_EQ(filter->FilterKind(), fkSQL);
    EXPECT_EQ(filter->Filter(), QStringLiteral("G.PRICE>200"));

    // A server-only entry in a grid whose query takes no server filter, and one together with
    // a calculated field.
    auto prop = std::make_unique<TFieldFilterEntry>(goods->FBN(u"QTTY"));
    // Prefix and DisplayName together make the reference "[Св.Остаток]", while the error messages
    // below name only "Остаток".
    prop->DisplayName = QStringLiteral("Остаток");
    prop->Prefix = QStringLiteral("Св");
    prop->FilterKinds = fksSQL;
    // After the move prop is empty; the list owns the entry.
    filter->EntryList().AddEntry(std::move(prop));
    EXPECT_EQ(filter->Compile(QStringLiteral("[Св.Остаток] > 1")).Kind, fkSQL);
    filter->SetPreferSQL(false);
    // The preference is local now, yet the entry allows only the server, so the kind stays fkSQL.
    EXPECT_EQ(filter->Compile(QStringLiteral("[Св.Остаток] > 1")).Kind, fkSQL);
    try {
        // The first field settles the kind and the message names the one that does not fit it.
        // Here Сумма makes the filter local and Остаток is refused; the next block turns the order
        // round and Сумма is refused.
        filter->Compile(QStringLiteral("[Сумма] > 1 И [Св.Остаток] > 1"));
        ADD_FAILURE();
    } catch (const EParseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле Остаток не может быть использовано в локальном фильтре"));
    }
    try {
        filter->Compile(QStringLiteral("[Св.Остаток] > 1 И [Сумма] > 1"));
        ADD_FAILURE();
    } catch (const EParseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле Сумма не может быть использовано в серверном фильтре"));
    }
    // A lookup against another entry is the dataset's comparison only.
    filter->SetPreferSQL(true);
    // The server kind is preferred, but comparing a lookup with another field needs the shown
    // texts, so the result is local without an error.
    EXPECT_EQ(filter->Compile(QStringLiteral("[Производитель] = [Код]")).Kind, fkLocal);
    EXPECT_EQ(filter->Compile(QStringLiteral("[Код] <> [Название] ИЛИ [Цена] > 1")).Kind, fkLocal);
    // Neither part needs the dataset here: a lookup against a constant becomes a list of keys, and
    // a plain field compared with a plain field has a server form.
    EXPECT_EQ(filter->Compile(QStringLiteral("[Производитель] = 'байер' И [Название] = [Название]")).Kind, fkSQL);
    try {
        // Остаток has already tied the filter to the server, so the local fallback seen above is
        // closed and the lookup is refused, though it stands on the right.
        filter->Compile(QStringLiteral("[Св.Остаток] > 1 И [Название] = [Производитель]"));
        ADD_FAILURE();
    } catch (const EParseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле Производитель не может быть использовано в серверном фильтре"));
    }
    filter->SetPreferSQL(false);
    // With the server kind forbidden only the local one is left, and an entry that exists only for
    // the server is refused instead of being sent there anyway.
    filter->SetCanSQL(false);
    try {
        filter->Compile(QStringLiteral("[Св.Остаток] > 1"));
        ADD_FAILURE();
    } catch (const EParseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле Остаток не может быть использовано в локальном фильтре"));
    }
}

// SetSource is all or nothing: a text that fails to compile changes neither the source, the
// generated filter, the state nor the rows, and makes no OnApply call.
TEST_F(CustomFilterTest, BadTextKeepsThePreviousFilterAndEmptyTextSwitchesOff)
{
    filter->SetSource(QStringLiteral("[Цена] > 100"));
    EXPECT_TRUE(filter->Active());
    EXPECT_EQ(applyCalls, 1);
    EXPECT_EQ(Ids(*goods), Set({2, 4, 9}));
    // An unfinished comparison and a malformed number are both tried, since each must be refused
    // before anything of the current filter is replaced.
    EXPECT_THROW(filter->SetSource(QStringLiteral("[Цена] >")), EParseError);
    EXPECT_THROW(filter->SetSource(QStringLiteral("[Цена] > 1,2,3")), Exception);
    EXPECT_EQ(filter->Source(), QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(filter->Filter(), QStringLiteral("PRICE>100"));
    EXPECT_TRUE(filter->Active());
    EXPECT_EQ(applyCalls, 1);
    EXPECT_EQ(Ids(*goods), Set({2, 4, 9}));

    // The same text again: no new application.
    filter->SetSource(QStringLiteral("[Цена]  >  100  "));
    // The texts differ only in blanks, so the condition is the same and the host is spared another
    // application.
    EXPECT_EQ(applyCalls, 1);
    // Switches off but keeps the source, which lets SetActive(true) below bring back the same rows
    // without a new text.
    filter->SetActive(false);
    EXPECT_EQ(applyCalls, 2);
    EXPECT_FALSE(lastState);
    EXPECT_EQ(Ids(*goods), kAll);
    filter->SetActive(true);
    EXPECT_EQ(Ids(*goods), Set({2, 4, 9}));

    filter->SetSource(QString());
    EXPECT_FALSE(filter->Active());
    EXPECT_FALSE(lastState);
    // The four calls are: the first text set, switched off, switched on, and the source emptied.
    EXPECT_EQ(applyCalls, 4);
    EXPECT_EQ(Ids(*goods), kAll);
    filter->SetSource(QStringLiteral("   "));
    EXPECT_EQ(applyCalls, 4);   // nothing was set: nothing to drop
}

// CurFilterName survives SetSource only if it is in FilterList and the text stored under it is the
// text being set. Each block breaks one of these conditions, or empties the text, and expects the
// name to be gone.
TEST_F(CustomFilterTest, SavedFilterNameStaysOnlyWhileTheTextIsTheStoredOne)
{
    glAppKey = QStringLiteral("POS");
    TFrmStorage storage;
    storage.SetFormKey(QStringLiteral("TfrmFilterTest"));
    // Built from the component path, and the next check fixes its exact form, since stored filters
    // are found by this key.
    const QString listKey = CompSubKey(filter, true) + QStringLiteral("\\FilterList");
    EXPECT_EQ(listKey, QStringLiteral("frmGoods\\Filter\\FilterList"));
    storage.WriteStrKey(listKey, QStringLiteral("Дорогие"), QStringLiteral("[Цена] > 100"));
    // The filter compares against the stored text, so the storage has to be attached before a name
    // is given.
    filter->SetStorage(&storage);
    filter->FilterList = QStringList({QStringLiteral("Дорогие")});

    filter->CurFilterName = QStringLiteral("Дорогие");
    filter->SetSource(QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(filter->CurFilterName, QStringLiteral("Дорогие"));
    // 101 instead of 100: the name would now stand for a condition other than the stored one, so
    // it is dropped.
    filter->SetSource(QStringLiteral("[Цена] > 101"));
    EXPECT_TRUE(filter->CurFilterName.isEmpty());

    filter->CurFilterName = QStringLiteral("Дорогие");
    // The text still matches the stored one, but the name is no longer listed, and that alone is
    // enough to drop it.
    filter->FilterList.clear();
    filter->SetSource(QStringLiteral("[Цена] > 100"));
    EXPECT_TRUE(filter->CurFilterName.isEmpty());

    // Puts the list and the name back, so that the empty text is the only reason left for the name
    // to go.
    filter->FilterList = QStringList({QStringLiteral("Дорогие")});
    filter->CurFilterName = QStringLiteral("Дорогие");
    filter->SetSource(QString());
    EXPECT_TRUE(filter->CurFilterName.isEmpty());
    // Removes what the test wrote. The checks above are EXPECTs, so a failed one does not keep the
    // code from getting here.
    storage.DeleteSubKey(listKey);
}

// When the host's handler throws, SetSource passes on an error of the same type with its own
// opening, and the filter ends up off.
TEST_F(CustomFilterTest, ApplyFailureSwitchesOffWithTheWrappedMessage)
{
    int changes = 0;
    filter->OnChange = [&](TCustomFilter&) { ++changes; };
    // Replaces the handler from SetUp, so goods is not touched and applyCalls does not move.
    filter->OnApply = [](TCustomFilter&, bool) { throw EDatabaseError(QStringLiteral("нет связи")); };
    try {
        filter->SetSource(QStringLiteral("[Цена] > 1"));
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        // This wrapper quotes the generated condition, PRICE>1, whereas a parse error quotes the
        // text as typed.
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка включения фильтра: нет связи\r\nФильтр: PRICE>1"));
    }
    EXPECT_FALSE(filter->Active());
    // One notification for the whole failed attempt, not one for going on and another for going
    // off.
    EXPECT_EQ(changes, 1);
}

// With arithmetic in the text the compiled tree is asked about each row, and the dataset gets no
// filter text. The table below then puts single rows to the tree directly.
TEST_F(CustomFilterTest, ArithmeticIsEvaluatedRowByRow)
{
    // For row 1, with price 50 and discount 5, this is 50 * 2 - 5 - 1 = 94, which is above 0.
    filter->SetSource(QStringLiteral("[Цена] * 2 - [Скидка] - 1 > 0"));
    EXPECT_TRUE(filter->HasCalc());
    // Empty although the filter is on: the rows are chosen by the tree and not by an expression of
    // the dataset.
    EXPECT_TRUE(goods->Filter().isEmpty());
    // Row 6 has no discount: Null, not selected; row 10 has nothing.
    EXPECT_EQ(Ids(*goods), Set({1, 2, 3, 4, 5, 7, 8, 9, 11}));

    // A false accept covers two outcomes: the text does not compile, or it compiles and the row
    // fails it. Row 2 has price 120.5, so half of it is 60.25; row 3 has quantity 100, and 100 / 8
    // = 12.5. Row 4 has quantity 1, so its divisor is 0 and the result Null, which is less than
    // even -1000000.
    struct Row {
        int id;
        const char16_t* text;
        bool accept;
    } rows[] = {
        // Subtraction from the left: 50 - 40 - 5 = 5 (grouped from the right it would be 15).
        {1, u"[Цена] - 40 - [Скидка] = 5", true},
        {1, u"[Цена] - 40 - [Скидка] = 15", false},
        {1, u"[Цена] - [Скидка] * 2 = 40", true},
        {1, u"2 * ([Цена] - [Скидка]) = 90", true},
        {1, u"([Цена] - [Скидка]) * 2 = 90", false},   // "(" first opens a condition list: refused
        {2, u"[Цена] / 2 = 60,25", true},
        {4, u"[Цена] / ([Кол-во] - 1) = ПУСТО", false},   // ПУСТО only on the right of a field
        {4, u"[Цена] / ([Кол-во] - 1) > -1000000", false},   // Null is below everything
        {4, u"[Цена] / ([Кол-во] - 1) < -1000000", true},
        {6, u"[Скидка] + 1 < 0", true},
        {3, u"[Кол-во] / 8 = 12,5", true},
    };
    for (const Row& r : rows) {
        const QString text = QString::fromUtf16(r.text);
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(goods->Locate(QStringLiteral("MED_ID"), r.id) || r.id == 0);
        TCustomFilter::TCompiled c;
        try {
            c = filter->Compile(text);
        } catch (const EParseError&) {
            // A refusal is right only for rows marked false; for the others it is a failure.
            EXPECT_FALSE(r.accept);
            continue;
        }
        EXPECT_TRUE(c.HasCalc);
        // The filter set at the start hides row 6, which the table needs. It has to be off before
        // the row is looked up again, because filtering may also move the current record.
        filter->SetActive(false);
        goods->SetFiltered(false);
        ASSERT_TRUE(goods->Locate(QStringLiteral("MED_ID"), r.id));
        // IsAccept reads the fields of the current record, so the cursor must already stand on the
        // wanted row.
        EXPECT_EQ(c.Root->IsAccept(), r.accept);
    }
}

// Multiplying by 1 changes no value, but it makes the filter count as arithmetic. The limit of 5,5
// keeps out rows 7 and 10, which have no date and on which server and dataset disagree, so one set
// of ids can serve for both sides.
TEST_F(CustomFilterTest, OrderedTextAndDateConstantsCompareAsValuesRowByRow)
{
    // With arithmetic in the same filter the tree decides every condition.
    struct Row {
        const char16_t* text;
        QSet<int> ids;
    } rows[] = {
        {u"[Дата] >= '01.03.2024' И [Цена] * 1 > 5,5", Set({2, 3, 5, 6, 9, 11})},
        {u"[Дата] < '01.03.2024' И [Цена] * 1 > 5,5", Set({1, 4, 8})},
        {u"[Дата] <= '01.03.2024' И [Цена] * 1 > 5,5", Set({1, 2, 4, 5, 8, 11})},
        // A date constant equals the day, however it is written; never a pattern of the text.
        {u"[Дата] = '1.3.2024' И [Цена] * 1 > 5,5", Set({2, 5, 11})},
        {u"[Дата] <> '1.3.2024' И [Цена] * 1 > 5,5", Set({1, 3, 4, 6, 8, 9})},
        {u"[Название] > 'Б' И [Цена] * 1 > 5,5", Set({5, 6, 9})},
        {u"[Название] = 'аспир*' И [Цена] * 1 > 5,5", Set({1, 2})},
        {u"[Название] <> 'аспир*' И [Цена] * 1 > 5,5", Set({3, 4, 5, 6, 8, 9, 11})},
        {u"[Кол-во] = ПУСТО ИЛИ [Цена] * 1 > 250", Set({9, 10})},
        {u"[Флаг] = 'да' И [Кол-во] * 1 > 5", Set({1, 3, 5})},
    };
    for (const Row& r : rows) {
        const QString text = QString::fromUtf16(r.text);
        SCOPED_TRACE(text.toStdString());
        filter->SetSource(text);
        // Without arithmetic the dataset's own filter would do the work, and the check below would
        // say nothing about the tree.
        ASSERT_TRUE(filter->HasCalc());
        EXPECT_EQ(Ids(*goods), r.ids);
        // The server reads the same condition alike.
        filter->SetPreferSQL(true);
        EXPECT_EQ(ServerIds(filter->Compile(text).Filter), r.ids);
        // Back to local for the next pass. With the server preferred, SetSource would leave goods
        // unfiltered and Ids would return every row.
        filter->SetPreferSQL(false);
    }
}

// Takes names that contain quotes, "%", "_" and a backslash, and expects a constant built from
// such a name to find its own row and no other, on the server and locally.
TEST_F(CustomFilterTest, HostileConstantsSelectExactlyTheirRowOnBothSides)
{
    struct Row {
        int id;
        const char16_t* name;
    } rows[] = {{4, u"O'Brien tablets"}, {9, u"Витамин \"C\""}, {5, u"Скидка 50% вит"}, {7, u"a_b"}, {11, u"back\\slash"}};
    for (const Row& r : rows) {
        const QString name = QString::fromUtf16(r.name);
        // A constant may stand in either kind of quotes, so the kind that the name does not
        // contain is taken. None of the names holds both.
        const QChar quote = name.contains(u'\'') ? u'"' : u'\'';
        // Three forms: the whole name, the name with a star, and the name without its last
        // character plus a star. From "a_b" the last is "a_*", where the underscore must still
        // mean itself and not any character.
        for (const QString& constant : {name, name + u'*', name.left(name.size() - 1) + u'*'}) {
            const QString text = QStringLiteral("[Название] = ") + quote + constant + quote;
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(ServerIds(*Generated(text, fkSQL)), Set({r.id}));
            EXPECT_EQ(LocalIds(text), Set({r.id}));
        }
    }
    // A constant that closes itself early and tries to add to the host's condition.
    const QString attack = QStringLiteral("[Название] = \"x' or 1=1 or 'a'='a\"");
    // Each apostrophe inside the constant is doubled, so the words after it, OR included, stay
    // part of one long literal. It equals no name, and both sides select nothing.
    EXPECT_EQ(*Generated(attack, fkSQL), QStringLiteral("UPPER(G.MED_NAME COLLATE PXW_CYRL)='X'' OR 1=1 OR ''A''=''A'"));
    EXPECT_TRUE(ServerIds(*Generated(attack, fkSQL)).isEmpty());
    EXPECT_TRUE(LocalIds(attack).isEmpty());

    // Lookup keys: an apostrophe in a text key, "%" and "_" in the shown text.
    const std::pair<const char16_t*, QSet<int>> lookups[] = {
        {u"[Код] = \"Кей'с\"", Set({3})},
        {u"[Производитель] = \"O'Reilly Pharma\"", Set({2, 9})},
        {u"[Производитель] = '100%_Pharm'", Set({4, 5})},
        {u"[Производитель] = '100xxPharm'", Set({6})},
    };
    // The makers "100%_Pharm" and "100xxPharm" are a pair: if "%" and "_" acted as wildcards in
    // the search for keys, the first text would also bring row 6.
    for (const auto& [t, ids] : lookups) {
        const QString text = QString::fromUtf16(t);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ServerIds(*Generated(text, fkSQL)), ids);
        EXPECT_EQ(LocalIds(text), ids);
    }
    // The lookup dataset keeps its own filter.
    qrCode->SetFilter(QStringLiteral("CODE <> 'B'"));
    qrCode->SetFiltered(true);
    // The result is not needed. Compiling has to search the lookup dataset for keys, and the
    // checks below make sure that this search leaves the dataset's filter, its state and its
    // visible rows as they were.
    Generated(QStringLiteral("[Код] = 'бета'"), fkSQL);
    EXPECT_EQ(qrCode->Filter(), QStringLiteral("CODE <> 'B'"));
    EXPECT_TRUE(qrCode->Filtered());
    EXPECT_EQ(qrCode->RecordCount(), 2);
}

// The dialog is supplied from outside as a function registered for the class, not for one filter,
// so the test clears it both before and after.
TEST_F(CustomFilterTest, CustomizeRunsTheRegisteredFilterDialog)
{
    // An empty function means that no dialog is registered, and Customize must then throw instead
    // of calling it.
    TCustomFilter::SetFilterDlgRunner({});
    try {
        filter->Customize();
        ADD_FAILURE() << "no dialog registered";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Окно фильтра не зарегистрировано"));
    }
    TCustomFilter* shown = nullptr;
    // Captures the local variable shown by reference, so this function must not stay registered
    // after the test ends.
    TCustomFilter::SetFilterDlgRunner([&](TCustomFilter& f) {
        shown = &f;
        f.SetSource(QStringLiteral("[Цена] > 100"));
        return true;
    });
    // Customize hands back what the dialog function returned. The dialog itself has set the source
    // by then, so the rows are already filtered.
    EXPECT_TRUE(filter->Customize());
    EXPECT_EQ(shown, filter);
    EXPECT_EQ(Ids(*goods), Set({2, 4, 9}));
    TCustomFilter::SetFilterDlgRunner([](TCustomFilter& f) {
        f.SetActive(false);   // the dialog ended with Cancel: the filter goes off
        return false;
    });
    EXPECT_FALSE(filter->Customize());
    EXPECT_EQ(Ids(*goods), kAll);
    // The registration is shared by all filters and would otherwise last beyond this test.
    TCustomFilter::SetFilterDlgRunner({});
}

// GetNumber must agree with converting the field's Value to a double, for whole, floating and
// money fields alike, including Null and the limits of the types.
TEST(FilterEntryNumbers, AFieldsNumberIsItsValueAsADoubleForEveryNumericType)
{
    TMemTable t;
    t.AddField(QStringLiteral("I"), ftInteger);
    t.AddField(QStringLiteral("L"), ftLargeint);
    t.AddField(QStringLiteral("F"), ftFloat);
    t.AddField(QStringLiteral("M"), ftBCD);
    t.AddField(QStringLiteral("S"), ftSmallint);
    t.Open();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so both ways have to round it
    // alike.
    t.AppendRecord({-7, QVariant::fromValue<qlonglong>(9007199254740993LL), 0.1, VarFromMoney(kel::Money::fromRaw(-12345)), 3});
    t.AppendRecord({std::numeric_limits<int>::max(), QVariant::fromValue<qlonglong>(std::numeric_limits<qlonglong>::min()),
                    -1e300, VarFromMoney(kel::Money::fromRaw(std::numeric_limits<std::int64_t>::max())), -32768});
    // A row of Nulls, for which GetNumber has to return false for every type.
    t.AppendRecord({QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    for (t.First(); !t.Eof(); t.Next()) {
        for (TField* f : t.FieldList()) {
            SCOPED_TRACE(QStringLiteral("row %1 field %2").arg(t.RecNo()).arg(f->FieldName()).toStdString());
            const TFieldFilterEntry entry(f);
            // Starts with a value that no row holds, so a GetNumber that returned true without
            // writing the number would be caught.
            double number = 12345.0;
            const bool has = entry.GetNumber(number);
            const QVariant v = f->Value();
            EXPECT_EQ(has, !VarIsNull(v));
            if (has) {
                // Exact equality is meant: a number that differed in the last bit could turn an
                // "=" or a comparison at the boundary.
                EXPECT_EQ(number, VarToDouble(v));   // the very same double
            }
        }
    }
}

// The node is built by hand with a type that Statement has no text for. It must throw, naming the
// type by its number, and not return an empty condition.
TEST(FilterNodes, StatementOfAnUnknownNodeTypeIsRefused)
{
    TCalcNode node(ntBoolNode, nullptr);
    try {
        node.Statement(fkSQL);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Неправильный тип узла TCalcNode.NodeType = 0"));
    }
}

// Checks the writers of literals directly, without a filter or a database, so that a fault in
// quoting shows up here before it does as wrong rows.
TEST(FilterLiteral, WritesConstantsAndKeys)
{
    // Every apostrophe is doubled on its own: the single one becomes two, and the pair becomes
    // four.
    EXPECT_EQ(QuoteFilterText(u"O'Brien ''x"), QStringLiteral("'O''Brien ''''x'"));
    EXPECT_EQ(QuoteFilterText(u""), QStringLiteral("''"));
    EXPECT_EQ(FilterKeyLiteral(QVariant(12)), QStringLiteral("12"));
    EXPECT_EQ(FilterKeyLiteral(QVariant::fromValue<qlonglong>(-7)), QStringLiteral("-7"));
    EXPECT_EQ(FilterKeyLiteral(QVariant(1.5)), QStringLiteral("1.5"));
    // Money keeps its four decimals and has a point as separator, so the key is compared without
    // loss.
    EXPECT_EQ(FilterKeyLiteral(VarFromMoney(kel::Money::fromDouble(1.2345))), QStringLiteral("1.2345"));
    EXPECT_EQ(FilterKeyLiteral(QVariant(QStringLiteral("K'1"))), QStringLiteral("'K''1'"));
    // A Null key is written as the bare word; in quotes it would be an ordinary text.
    EXPECT_EQ(FilterKeyLiteral(QVariant()), QStringLiteral("null"));
    EXPECT_EQ(SqlLikeCondition(QStringLiteral("X"), u"АБ*"), QStringLiteral("X LIKE 'АБ%'"));
    // A backslash alone needs no ESCAPE clause, because it has no special meaning in LIKE until
    // one is declared.
    EXPECT_EQ(SqlLikeCondition(QStringLiteral("X"), u"a\\b*"), QStringLiteral("X LIKE 'a\\b%'"));
    // Midnight counts as no time and gives a plain date, while any other time gives a TIMESTAMP
    // literal with seconds.
    EXPECT_EQ(SqlDateLiteral(QDateTime(QDate(2024, 3, 1), QTime(0, 0))), QStringLiteral("'2024-03-01'"));
    EXPECT_EQ(SqlDateLiteral(QDateTime(QDate(2024, 3, 1), QTime(9, 5))), QStringLiteral("TIMESTAMP '2024-03-01 09:05:00'"));
    // No-break spaces before the date and between date and time are skipped by the parser, so none
    // of them reaches the literal.
    EXPECT_EQ(SqlDateLiteral(ParseFilterDate(u"\u00a01.3.2024 \u00a010:15:30")), QStringLiteral("TIMESTAMP '2024-03-01 10:15:30'"));
    EXPECT_TRUE(FitsWin1251(u"Ёлка №5 €"));
    // This letter is not in the code page, which is why a comparison with it becomes "1=0" in the
    // table of texts above.
    EXPECT_FALSE(FitsWin1251(u"\u0101"));
    // Once "%" or "_" has to be escaped, the backslash must be doubled too. So "5%\_*'" gives "5",
    // "\%", "\\", "\_", then "%" for the star and a doubled apostrophe.
    EXPECT_EQ(SqlLikeCondition(QStringLiteral("X"), u"5%\\_*'"), QStringLiteral("X LIKE '5\\%\\\\\\_%''' ESCAPE '\\'"));
}

// Where a query gives its table no alias, the table name itself has to qualify the column, and the
// resulting condition must run on the server.
TEST_F(CustomFilterTest, FieldOriginFallsBackToTheTableName)
{
    TIBCQueryEx* plain = query(QStringLiteral("qrPlain"),
                               QStringLiteral("select FLT_GOODS.MED_ID, MED_NAME, PRICE * 2 as P2 from FLT_GOODS order by MED_ID"));
    plain->Open();
    EXPECT_EQ(FieldOrigin(plain->FBN(u"MED_NAME")), QStringLiteral("FLT_GOODS.MED_NAME"));
    EXPECT_EQ(FieldOrigin(plain->FBN(u"MED_ID")), QStringLiteral("FLT_GOODS.MED_ID"));
    // An expression belongs to no column, so its origin is empty, and nothing can be sent to the
    // server for it.
    EXPECT_EQ(FieldOrigin(plain->FBN(u"P2")), QString());
    // The way back from an origin to its field ignores case.
    EXPECT_EQ(FieldByOrigin(plain, QStringLiteral("flt_goods.med_name")), plain->FBN(u"MED_NAME"));
    EXPECT_EQ(FieldOrigin(goods->FBN(u"MED_NAME")), QStringLiteral("G.MED_NAME"));   // aliased: unchanged

    TCustomFilter f;
    f.SetCanSQL(true);
    f.SetPreferSQL(true);
    f.SetDataSet(plain);
    const QString sql = f.Compile(QStringLiteral("[MED_NAME] = 'аспир*'")).Filter;
    EXPECT_EQ(sql, QStringLiteral("UPPER(FLT_GOODS.MED_NAME COLLATE PXW_CYRL) LIKE 'АСПИР%'"));
    // Puts the generated condition into a query of its own, to prove that the server accepts the
    // table name as a qualifier and picks the expected rows.
    TIBCQueryEx* check = query(QStringLiteral("qrPlainCheck"),
                               QStringLiteral("select MED_ID from FLT_GOODS where ") + sql);
    check->Open();
    EXPECT_EQ(Ids(*check), Set({1, 2}));
}

} // namespace
