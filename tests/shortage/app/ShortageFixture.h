#pragma once
// A hand-built pharmacy for the report tests: every figure the tests expect is worked out by
// hand in ShortageFixture::build() (day index i is report_date - 30 + i).
#include "TestDatabase.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QDate>
#include <QDateTime>

#include <memory>

namespace kel::shortage::test {

// Sunday 7 December 2025.
inline const QDate kReportDate(2025, 12, 7);

class FixtureWriter {
public:
    explicit FixtureWriter(const fb::Attachment& att) : tr_(att) {}
    void commit() { tr_.commit(); }
    void sql(const char* text, const fb::Params& p = {}) { tr_.execute(QString::fromUtf8(text), p); }

    void department(int id, bool finished = false)
    {
        sql("insert into DEPARTMENT (DEP_ID, DEP_NAME, FINISHED) values (?, ?, ?)",
            {id, QStringLiteral("Аптека %1").arg(id), finished ? 1 : 0});
    }
    void plan(int id, const QString& name, int dep, std::initializer_list<int> deps)
    {
        sql("insert into DEPGROUP (DGROUP_ID, DGROUP_NAME, DEP_ID) values (?, ?, ?)", {id, name, dep});
        for (int d : deps)
            sql("insert into GROUPDEPS (DGROUP_ID, DEP_ID) values (?, ?)", {id, d});
    }
    // A sellable good with its party (IID = MED_ID).
    void good(int id, const QString& name, int analog = 0, int divisor = 1, int kind = 1)
    {
        sql("insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID, KIND_ID, TK_ID, TKR_ID) values (?, ?, ?, ?, ?, ?)",
            {id, name, analog ? fb::Value(analog) : fb::Value(), kind, 11, 1});
        sql("insert into ITEMS (IID, MED_ID, DIVISOR) values (?, ?, ?)", {id, id, divisor});
    }
    void group(int id, const QString& name)
    {
        sql("insert into MEDICINE (MED_ID, MED_NAME, KIND_ID, TK_ID, TKR_ID) values (?, ?, 1, 11, 1)", {id, name});
    }
    void line(int plan, int key, const char* status, int qmin = 1, int qmax = 5)
    {
        sql("insert into ASSORT (DGROUP_ID, MED_ID, STATUS, QMIN, QMAX) values (?, ?, ?, ?, ?)",
            {plan, key, QString::fromLatin1(status), qmin, qmax});
    }
    void stock(int dep, int good, int units)
    {
        sql("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (?, ?, ?, ?)", {dep, good, good, units});
    }
    // One document line on day R + offset; quantities in 1/divisor packs, markup in roubles.
    void move(int dep, int good, int offset, int units, int divisor = 1, double ratesum = 0, int doctype = 1,
              int status = 0)
    {
        const QDateTime when(kReportDate.addDays(offset), QTime(15, 30));
        sql("insert into DOCS (DOC_ID, DOCTYPE, STATUS, DEP_ID, STOCKDATE, CLOSEDATE) values (?, ?, ?, ?, ?, ?)",
            {next_doc_, doctype, status, dep, when, when});
        sql("insert into DOCITEM (DOCITEM_ID, DOC_ID, IID, QTTY, DIVISOR, RATESUM) values (?, ?, ?, ?, ?, ?)",
            {next_doc_, next_doc_, good, units, divisor, ratesum});
        ++next_doc_;
    }
    void sale(int dep, int good, int offset, int units, double markup, int doctype = 40, int divisor = 1)
    {
        move(dep, good, offset, -units, divisor, -markup, doctype);
    }

private:
    fb::Transaction tr_;
    int next_doc_ = 1;
};

// The plans and goods of the hand-built pharmacy.
//   plan 1 "Аптека центральная" (dep 1): goods 101..113, key 104 an analogue group
//   plan 2 "Аптека с филиалом" (deps 1 and 2): key 101
//   plan 3 "Без отделов" (own dep 1, no GROUPDEPS): key 101
//   plan 4 "Пустой план" (dep 1): only a line of status D
//   plan 5 on a closed department, plan 6 on a department without stock, plan 7 "Карантин ..."
inline void build_fixture(const fb::Attachment& att)
{
    FixtureWriter w(att);
    w.sql("insert into NODES (NODE_ID, NODE_NAME) values (1, 'Аптека на Садовой')");
    w.sql("insert into MEDKIND (KIND_ID, KIND_NAME, LOCKED) values (1, 'Лекарства', 0)");
    w.sql("insert into MEDKIND (KIND_ID, KIND_NAME, LOCKED) values (2, 'БАД', 0)");
    w.sql("insert into MEDKIND (KIND_ID, KIND_NAME, LOCKED) values (3, 'Архив', 1)");
    w.sql("insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME) values (1, null, 1, 'Простуда')");
    w.sql("insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME) values (11, 1, 0, 'Кальция р-ры/р-р')");
    w.sql("insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME) values (12, 1, 0, 'Ср-ва д/горла')");
    w.sql("insert into PROPS (PROP_ID, PROP_NAME) values (1020, 'Контракт')");
    w.sql("insert into PROPVALS (PROP_ID, VAL_STR) values (1020, 'Озон-2025')");
    w.sql("insert into PROPVALS (PROP_ID, VAL_STR) values (1020, 'Вертекс-7')");
    w.sql("insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (1, 'Приход')");
    w.sql("insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (6, 'Расход')");
    w.sql("insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (16, 'Рецепт')");
    w.sql("insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (40, 'Чек')");

    for (int d = 1; d <= 4; ++d)
        w.department(d, d == 3);
    w.plan(1, QStringLiteral("Аптека центральная"), 1, {1});
    w.plan(2, QStringLiteral("Аптека с филиалом"), 1, {1, 2});
    w.plan(3, QStringLiteral("Без отделов"), 1, {});
    w.plan(4, QStringLiteral("Пустой план"), 1, {1});
    w.plan(5, QStringLiteral("Закрытая аптека"), 3, {3});
    w.plan(6, QStringLiteral("Аптека без остатков"), 4, {4});
    w.plan(7, QStringLiteral("Карантин возвраты"), 1, {1});

    // 101: stock 5, no movement.
    w.good(101, QStringLiteral("Анальгин таб. 500мг №10"));
    w.stock(1, 101, 5);
    w.stock(2, 101, 7);
    // 102: 10 arrived today.
    w.good(102, QStringLiteral("Бинт стерильный"));
    w.stock(1, 102, 10);
    w.move(1, 102, 0, 10);
    // 103: zero on days 0-2 and 10-14: +3 on day 3, -3 on day 10, +4 on day 15.
    w.good(103, QStringLiteral("Валидол таб. №10"));
    w.stock(1, 103, 4);
    w.move(1, 103, -27, 3);
    w.sale(1, 103, -20, 3, 0);
    w.move(1, 103, -15, 4);
    // 104: analogue group of 1041 (2 in stock) and 1042 (3); yesterday 1 and 2 sold.
    w.group(104, QStringLiteral("Ибупрофен таб. 200мг"));
    w.good(1041, QStringLiteral("Ибупрофен-Акрихин таб. 200мг №20"), 104);
    w.good(1042, QStringLiteral("Ибупрофен-Озон таб. 200мг №20"), 104);
    w.stock(1, 1041, 2);
    w.stock(1, 1042, 3);
    w.sale(1, 1041, -1, 1, 10);
    w.sale(1, 1042, -1, 2, 20);
    // 105: nothing at all.
    w.good(105, QStringLiteral("Глицин таб. №50"));
    // 106: no stock, +3 today: the day before goes to -3.
    w.good(106, QStringLiteral("Дротаверин таб. №20"));
    w.move(1, 106, 0, 3);
    // 107: 1 until day 19, 0 on days 20-26, 2 from day 27; markup 900.
    w.good(107, QStringLiteral("Йод р-р 5%"));
    w.stock(1, 107, 2);
    w.sale(1, 107, -10, 1, 900, 16);
    w.move(1, 107, -3, 2);
    // 108: movements 31 and 33 days back change nothing.
    w.good(108, QStringLiteral("Корвалол капли 25мл"));
    w.stock(1, 108, 5);
    w.sale(1, 108, -31, 2, 0);
    w.move(1, 108, -33, 7);
    // 109: a deleted document changes nothing.
    w.good(109, QStringLiteral("Лоратадин таб. 10мг №10"));
    w.stock(1, 109, 5);
    w.move(1, 109, -2, -5, 1, 0, 40, 3);
    // 110: a line of status D is not loaded.
    w.good(110, QStringLiteral("Мезим форте таб. №20"));
    w.stock(1, 110, 1);
    // 111: sold in tenths: 25/10 = 2.5 packs today, 5/10 sold 4 days ago.
    w.good(111, QStringLiteral("Но-шпа таб. 40мг №100"), 0, 10);
    w.stock(1, 111, 25);
    w.sale(1, 111, -4, 5, 0, 40, 10);
    // 112: 0.00005 packs every day.
    w.good(112, QStringLiteral("Пластырь 1х500см"), 0, 100000);
    w.stock(1, 112, 5);
    // 113: markup window and document types.
    w.good(113, QStringLiteral("Ромашки цветки 50г"));
    w.stock(1, 113, 10);
    w.sale(1, 113, -90, 1, 90);          // first day of the markup window
    w.sale(1, 113, -91, 1, 1000);        // before it
    w.sale(1, 113, 0, 2, 500, 16);       // today: sales, not markup
    w.sale(1, 113, -10, 1, 180, 6);
    w.move(1, 113, -12, 4, 1, -700, 1);  // a delivery is no sale
    w.stock(1, 200, 9);                  // not a line of any plan
    w.good(200, QStringLiteral("Вне плана"));
    w.move(1, 200, -5, 9);

    for (int key : {101, 102, 104, 106, 107, 108, 109, 111, 112, 113})
        w.line(1, key, "A");
    w.line(1, 103, "X");
    w.line(1, 105, "N");
    w.line(1, 110, "D");
    w.line(2, 101, "A");
    w.line(3, 101, "A");
    w.line(4, 101, "D");
    w.line(5, 101, "A");
    w.line(6, 101, "A");
    w.line(7, 101, "A");
    w.stock(3, 101, 4);
    w.stock(4, 101, 0);
    // Contracts of plan lines.
    w.sql("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (104, 1020, 'Озон-2025')");
    w.sql("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (107, 1020, 'Вертекс-7')");
    w.sql("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (101, 1021, 'Другое свойство')");
    // Price lists: 1041 in two active supplier lists, one inactive, one of another kind.
    w.sql("insert into PLIST (PLID, PL_KIND, ISACTIVE) values (1, 1, 1)");
    w.sql("insert into PLIST (PLID, PL_KIND, ISACTIVE) values (2, 1, 1)");
    w.sql("insert into PLIST (PLID, PL_KIND, ISACTIVE) values (3, 1, 0)");
    w.sql("insert into PLIST (PLID, PL_KIND, ISACTIVE) values (4, 2, 1)");
    w.sql("insert into PLITEM (PLITEM_ID, PLID, MED_ID) values (1, 1, 1041)");
    w.sql("insert into PLITEM (PLITEM_ID, PLID, MED_ID) values (2, 2, 1041)");
    w.sql("insert into PLITEM (PLITEM_ID, PLID, MED_ID) values (3, 2, 1042)");
    w.sql("insert into PLITEM (PLITEM_ID, PLID, MED_ID) values (4, 3, 1041)");
    w.sql("insert into PLITEM (PLITEM_ID, PLID, MED_ID) values (5, 4, 1041)");
    w.sql("insert into PLITEM (PLITEM_ID, PLID, MED_ID) values (6, 1, 101)");
    w.commit();
}

inline std::unique_ptr<kel::test::TestDatabase> fixture_database()
{
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")});
    build_fixture(db->attach());
    return db;
}

} // namespace kel::shortage::test
