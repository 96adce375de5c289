// The copy engine on a realistic goods dictionary: N goods rows (Cyrillic names, prices, dates,
// flags) with their change-log rows and 1-2 property rows each, on the loopback Firebird server,
// copied into an empty local file (embedded engine) by SyncDelta of dictionary 3; against a bare
// loop on fbclient's interface that selects the same rows from the server and inserts them into
// another empty local file in one transaction, each fetched message passed on as it is. Then a
// re-copy of the goods table by SyncMulti with DeleteAfter over the full local table (1 % of the
// goods gone on the server) against the bare loop of the goods table alone. A second bare line
// copies the same rows in the engine's statement shape (the delta joined to the change log,
// "update or insert"), so the part the statements themselves cost is seen apart from the engine's.
//   ./bench_pos_sync --rows 200000
#include "BenchMain.h"

#include "FbServer.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Attachment.h"
#include "fb/Transaction.h"
#include "foundation/db/IBCConnection.h"
#include "foundation/sync/SyncDic.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

using namespace kel;
using kel::pos::TIBCConnection;
using kel::pos::TIBCTransaction;

const QStringList kAreas = {QStringLiteral("00-organization"), QStringLiteral("18-pos-sync")};

void print(const QString& s) { std::printf("%s\n", s.toUtf8().constData()); std::fflush(stdout); }

void exec(const fb::Attachment& att, const QString& sql)
{
    fb::Transaction tr(att);
    tr.execute(sql);
    tr.commit();
}

// The goods table a pharmacy's register gets, wider than the test schema's.
void widenGoods(const fb::Attachment& att)
{
    for (const char* col : {"VENDOR_ID integer", "BARCODE varchar(13)", "POS_INFO varchar(250)", "NDS numeric(5,2)",
                            "CREATED timestamp", "IS_RECIPE POS_BOOLEAN", "PACK_QTTY integer"})
        exec(att, QStringLiteral("alter table MEDICINE add %1").arg(QLatin1String(col)));
}

void fillGoods(const fb::Attachment& att, qint64 rows)
{
    fb::Transaction tr(att);
    tr.execute(QStringLiteral(R"(execute block as
  declare i integer = 1;
begin
  while (i <= %1) do
  begin
    insert into MEDICINE (MED_ID, MED_NAME, TK_ID, PRICE, REG_DATE, IS_VITAL, VENDOR_ID, BARCODE, POS_INFO, NDS,
                          CREATED, IS_RECIPE, PACK_QTTY)
    values (:i,
      decode(mod(:i, 6), 0, 'Анальгин таблетки 500 мг №10', 1, 'Нурофен Экспресс капсулы 200 мг №16',
             2, 'Називин капли назальные 0,05% 10 мл', 3, 'Но-шпа форте таблетки 80 мг №24',
             4, 'Цитрамон П таблетки №10', 'Аква Марис спрей назальный 30 мл') || ' ' || :i,
      mod(:i, 40) + 1,
      mod(:i * 7919, 500000) * 0.01 + 10,
      dateadd(day, -mod(:i, 3000), date '2024-06-01'),
      iif(mod(:i, 7) = 0, 1, 0),
      mod(:i, 900) + 1,
      lpad(4600000000000 + :i, 13, '0'),
      iif(mod(:i, 4) = 0, 'Отпуск по рецепту врача. Хранить при температуре не выше 25 °C', null),
      decode(mod(:i, 3), 0, 10, 1, 20, 0),
      dateadd(minute, :i, timestamp '2020-01-01 08:00:00'),
      iif(mod(:i, 5) = 0, 1, 0),
      mod(:i, 30) + 1);
    insert into DICLOG (DIC_ID, GID, NODE_ID, OWNER_NODE, FROM_NODE, CREATEDATE, VERNO, LVERNO, FINISHED)
    values (3, :i, 1, 1, 1, dateadd(minute, :i, timestamp '2020-01-01 08:00:00'), 1, :i, 1);
    insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (:i, 34, lpad(4600000000000 + :i, 13, '0'));
    if (mod(:i, 2) = 0) then
      insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (:i, 7, 'Действующее вещество ' || mod(:i, 500));
    i = i + 1;
  end
end)")
                   .arg(rows));
    tr.commit();
}

// An empty local file with the register's schema.
QString emptyLocal(std::vector<std::unique_ptr<test::TestDatabase>>& keep)
{
    keep.push_back(test::TestDatabase::create(kAreas));
    auto att = keep.back()->attach();
    widenGoods(att);
    att.detach();
    return keep.back()->path();
}

// The bare loop: each fetched message of the server's select goes unchanged into the local
// insert, all in one local transaction.
qint64 bareCopy(const fb::Attachment& server, const fb::Attachment& local, const QStringList& selects,
                const QStringList& tables)
{
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper st(master->getStatus());
    fb::Transaction rd(server, fb::TxOptions::readCommittedReadOnly());
    fb::Transaction wr(local, fb::TxOptions::snapshot());
    qint64 copied = 0;
    for (int t = 0; t < selects.size(); ++t) {
        const QByteArray selText = selects[t].toUtf8();
        Firebird::IStatement* sel = server.raw()->prepare(&st, rd.raw(), 0, selText.constData(), 3,
                                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* meta = sel->getOutputMetadata(&st);
        QStringList cols, marks;
        for (unsigned i = 0; i < meta->getCount(&st); ++i) {
            cols << QString::fromUtf8(meta->getAlias(&st, i));
            marks << QStringLiteral("?");
        }
        const QByteArray insText = QStringLiteral("insert into %1 (%2) values (%3)")
                                       .arg(tables[t], cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                                       .toUtf8();
        Firebird::IStatement* ins = local.raw()->prepare(&st, wr.raw(), 0, insText.constData(), 3, 0);
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        Firebird::IResultSet* rs = sel->openCursor(&st, rd.raw(), nullptr, nullptr, meta, 0);
        while (rs->fetchNext(&st, buf.data()) == Firebird::IStatus::RESULT_OK) {
            ins->execute(&st, wr.raw(), meta, buf.data(), nullptr, nullptr);
            ++copied;
        }
        rs->close(&st);
        ins->free(&st);
        meta->release();
        sel->free(&st);
    }
    wr.commit();
    return copied;
}

// The same rows in the engine's statement shape, bare: the delta select joined to the change log,
// each fetched row's fields copied by offset into the messages of "update or insert" of the goods
// and of the log row, and each detail table selected once joined to the change log.
struct ShapedTarget {
    QString table;
    QStringList columns;     // each the select's field of the same alias
};

qint64 bareShapedCopy(const fb::Attachment& server, const fb::Attachment& local, const QString& select,
                      const std::vector<ShapedTarget>& targets)
{
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper st(master->getStatus());
    fb::Transaction rd(server, fb::TxOptions::readCommittedReadOnly());
    fb::Transaction wr(local, fb::TxOptions::snapshot());
    const QByteArray selText = select.toUtf8();
    Firebird::IStatement* sel = server.raw()->prepare(&st, rd.raw(), 0, selText.constData(), 3,
                                                      Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* meta = sel->getOutputMetadata(&st);
    struct Copy {
        unsigned from, fromNull, to, toNull, length;
        bool varying;
    };
    struct Target {
        Firebird::IStatement* ins;
        Firebird::IMessageMetadata* in;
        std::vector<unsigned char> buf;
        std::vector<Copy> copies;
    };
    std::vector<Target> out;
    for (const ShapedTarget& t : targets) {
        QStringList marks;
        for (qsizetype i = 0; i < t.columns.size(); ++i)
            marks << QStringLiteral("?");
        const QByteArray text = QStringLiteral("update or insert into %1 (%2) values (%3)")
                                    .arg(t.table, t.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                                    .toUtf8();
        Target o;
        o.ins = local.raw()->prepare(&st, wr.raw(), 0, text.constData(), 3, 0);
        o.in = o.ins->getInputMetadata(&st);
        o.buf.assign(o.in->getMessageLength(&st), 0);
        for (unsigned p = 0; p < unsigned(t.columns.size()); ++p) {
            unsigned f = 0;
            // The field of the name read from the target's table: the delta holds two tables.
            for (unsigned i = 0; i < meta->getCount(&st); ++i)
                if (QString::fromUtf8(meta->getAlias(&st, i)) == t.columns[p]
                    && QString::fromUtf8(meta->getRelation(&st, i)) == t.table)
                    f = i;
            o.copies.push_back({meta->getOffset(&st, f), meta->getNullOffset(&st, f), o.in->getOffset(&st, p),
                                o.in->getNullOffset(&st, p), o.in->getLength(&st, p), o.in->getType(&st, p) == SQL_VARYING});
        }
        out.push_back(std::move(o));
    }
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    qint64 copied = 0;
    Firebird::IResultSet* rs = sel->openCursor(&st, rd.raw(), nullptr, nullptr, meta, 0);
    while (rs->fetchNext(&st, buf.data()) == Firebird::IStatus::RESULT_OK) {
        for (Target& o : out) {
            for (const Copy& c : o.copies) {
                std::memcpy(o.buf.data() + c.toNull, buf.data() + c.fromNull, 2);
                std::uint16_t n = 0;
                if (c.varying)
                    std::memcpy(&n, buf.data() + c.from, 2);
                std::memcpy(o.buf.data() + c.to, buf.data() + c.from, c.varying ? n + 2u : c.length);
            }
            o.ins->execute(&st, wr.raw(), o.in, o.buf.data(), nullptr, nullptr);
            ++copied;
        }
    }
    rs->close(&st);
    for (Target& o : out) {
        o.in->release();
        o.ins->free(&st);
    }
    meta->release();
    sel->free(&st);
    wr.commit();
    return copied;
}

QStringList columnsOf(const fb::Attachment& att, const QString& table)
{
    fb::Transaction tr(att, fb::TxOptions::readCommittedReadOnly());
    QStringList out;
    for (const fb::Row& r : tr.query(QStringLiteral("select RDB$FIELD_NAME from RDB$RELATION_FIELDS where RDB$RELATION_NAME = ? "
                                                    "order by RDB$FIELD_POSITION"),
                                     {table}))
        out << r[0].asString().trimmed();
    return out;
}

struct Engine {
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    TIBCConnection* src;
    TIBCConnection* dst;
    pos::TTranSet trans;

    Engine(const fb::ConnectParams& server, const QString& localPath)
    {
        src = new TIBCConnection(owner.get());
        src->SetServer(QStringLiteral("127.0.0.1"));
        src->SetPort(QString::number(test::FbServer::instance().port()));
        src->SetDatabase(server.database.section(u':', 1));
        src->SetUsername(server.user);
        src->SetPassword(server.password);
        dst = new TIBCConnection(owner.get());
        dst->SetDatabase(localPath);
        dst->SetUsername(QStringLiteral("SYSDBA"));
        auto tr = [&](TIBCConnection* c, pos::TIBCIsolationLevel l) {
            auto* t = new TIBCTransaction(owner.get());
            t->SetDefaultConnection(c);
            t->SetIsolationLevel(l);
            return t;
        };
        trans = {tr(src, pos::iblReadOnlyReadCommitted), tr(dst, pos::iblReadOnlyReadCommitted), tr(dst, pos::iblSnapshot)};
        src->SetDefaultTransaction(trans.SourceRead);
        dst->SetDefaultTransaction(trans.DestRead);
        src->Open();
        dst->Open();
    }
};

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// This process's CPU time (the client side and the local file's embedded engine, not the
// server), in milliseconds: steadier than the wall clock on a busy machine.
double cpuMs() { return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

int run(qint64 rows)
{
    auto& srv = test::FbServer::instance();
    std::vector<std::unique_ptr<test::TestDatabase>> keep;
    keep.push_back(test::TestDatabase::create(kAreas));
    const QString serverPath = keep.back()->path();
    const fb::ConnectParams serverParams = srv.params(serverPath);
    auto server = fb::Attachment::attach(serverParams);
    widenGoods(server);
    QElapsedTimer fill;
    fill.start();
    fillGoods(server, rows);
    print(QStringLiteral("goods rows: %1 (with their log rows and %2 property rows), filled on the server in %3 ms")
              .arg(rows)
              .arg(rows + rows / 2)
              .arg(fill.elapsed()));
    {
        // Warm the server's cache the same way for both runs.
        fb::Transaction tr(server, fb::TxOptions::readCommittedReadOnly());
        tr.query(QStringLiteral("select count(*), sum(char_length(MED_NAME)) from MEDICINE"));
        tr.query(QStringLiteral("select count(*) from DICLOG"));
        tr.query(QStringLiteral("select count(*) from MEDPROPS"));
    }

    // The bare loop: goods, their log rows and their properties.
    const QString bareLocal = emptyLocal(keep);
    auto bareAtt = fb::Attachment::attach({.database = bareLocal, .user = QStringLiteral("SYSDBA")});
    QElapsedTimer t;
    t.start();
    double cpu = cpuMs();
    const qint64 bareRows = bareCopy(server, bareAtt,
                                     {QStringLiteral("select * from MEDICINE"),
                                      QStringLiteral("select DIC_ID, GID, NODE_ID, OWNER_NODE, FROM_NODE, CREATEDATE, VERNO, LVERNO, "
                                                     "DELETEDATE, NEW_GID, FINISHED from DICLOG where DIC_ID = 3"),
                                      QStringLiteral("select * from MEDPROPS")},
                                     {QStringLiteral("MEDICINE"), QStringLiteral("DICLOG"), QStringLiteral("MEDPROPS")});
    const double bareMs = ms(t);
    const double bareCpu = cpuMs() - cpu;
    bareAtt.detach();

    // The same rows bare in the engine's statement shape: what the join and "update or insert" cost.
    const QString shapedLocal = emptyLocal(keep);
    auto shapedAtt = fb::Attachment::attach({.database = shapedLocal, .user = QStringLiteral("SYSDBA")});
    const QStringList goodsColumns = columnsOf(shapedAtt, QStringLiteral("MEDICINE"));
    t.restart();
    cpu = cpuMs();
    qint64 shapedRows = bareShapedCopy(
        server, shapedAtt,
        QStringLiteral("select MEDICINE.*, DICLOG.DIC_ID, DICLOG.GID, DICLOG.NODE_ID, DICLOG.OWNER_NODE, DICLOG.FROM_NODE, "
                       "DICLOG.CREATEDATE, DICLOG.VERNO, DICLOG.LVERNO, DICLOG.DELETEDATE, DICLOG.NEW_GID, DICLOG.FINISHED "
                       "from MEDICINE, DICLOG where DICLOG.LVERNO >= 0 and DICLOG.DIC_ID = 3 and DICLOG.GID = MEDICINE.MED_ID"),
        {{QStringLiteral("MEDICINE"), goodsColumns},
         {QStringLiteral("DICLOG"),
          {QStringLiteral("DIC_ID"), QStringLiteral("GID"), QStringLiteral("NODE_ID"), QStringLiteral("OWNER_NODE"),
           QStringLiteral("FROM_NODE"), QStringLiteral("CREATEDATE"), QStringLiteral("VERNO"), QStringLiteral("LVERNO"),
           QStringLiteral("DELETEDATE"), QStringLiteral("NEW_GID"), QStringLiteral("FINISHED")}}});
    shapedRows += bareShapedCopy(server, shapedAtt,
                                 QStringLiteral("select d.* from MEDPROPS d join DICLOG l on l.GID = d.MED_ID "
                                                "where l.LVERNO >= 0 and l.DIC_ID = 3"),
                                 {{QStringLiteral("MEDPROPS"), columnsOf(shapedAtt, QStringLiteral("MEDPROPS"))}});
    const double shapedMs = ms(t);
    const double shapedCpu = cpuMs() - cpu;
    shapedAtt.detach();
    if (shapedRows != bareRows)
        throw std::runtime_error("the shaped bare loop copied another number of rows than the bare loop");

    // The engine: SyncDelta of dictionary 3 from the first change on.
    const QString engineLocal = emptyLocal(keep);
    double engineMs = 0, engineCpu = 0;
    {
        Engine e(serverParams, engineLocal);
        pos::TSyncDic dic(nullptr, e.trans, 3, QStringLiteral("MEDICINE"), QStringLiteral("MED_ID"), true);
        dic.SetCaption(QStringLiteral("Товары"));
        dic.AddDetail(QStringLiteral("MEDPROPS"), QStringLiteral("MED_ID;PROP_ID"));
        dic.SetBatchDetail(true);
        t.restart();
        cpu = cpuMs();
        dic.SyncDelta(0);
        e.trans.DestWrite->Commit();
        engineMs = ms(t);
        engineCpu = cpuMs() - cpu;
    }
    {
        fb::Transaction tr(fb::Attachment::attach({.database = engineLocal, .user = QStringLiteral("SYSDBA")}),
                           fb::TxOptions::readCommittedReadOnly());
        const fb::Row n = tr.execute(QStringLiteral("select (select count(*) from MEDICINE) + (select count(*) from DICLOG) "
                                                    "+ (select count(*) from MEDPROPS) from RDB$DATABASE"));
        if (n[0].asInt64() != bareRows)
            throw std::runtime_error("the engine copied another number of rows than the bare loop");
    }
    print(QStringLiteral("rows copied: %1 (goods, log rows, properties)").arg(bareRows));
    print(QStringLiteral("bare fbclient loop:      %1 ms (this process's CPU %2 ms)").arg(bareMs, 0, 'f', 0).arg(bareCpu, 0, 'f', 0));
    print(QStringLiteral("bare loop, engine shape: %1 ms (CPU %2 ms; %3x the bare loop: the join and update or insert)")
              .arg(shapedMs, 0, 'f', 0)
              .arg(shapedCpu, 0, 'f', 0)
              .arg(shapedMs / bareMs, 0, 'f', 2));
    print(QStringLiteral("SyncDelta dictionary 3:  %1 ms (CPU %2 ms)").arg(engineMs, 0, 'f', 0).arg(engineCpu, 0, 'f', 0));
    const double ratio = engineMs / bareMs;
    print(QStringLiteral("ratio: %1 (target within 1.20x: %2); %3x the engine-shaped bare loop")
              .arg(ratio, 0, 'f', 2)
              .arg(ratio <= 1.2 ? QStringLiteral("met") : QStringLiteral("NOT met"))
              .arg(engineMs / shapedMs, 0, 'f', 2));

    // The re-copy of the goods table over the full local one, 1 % of the goods gone on the server.
    exec(server, QStringLiteral("delete from MEDPROPS where mod(MED_ID, 100) = 17"));
    exec(server, QStringLiteral("delete from MEDICINE where mod(MED_ID, 100) = 17"));
    const QString bareGoods = emptyLocal(keep);
    auto goodsAtt = fb::Attachment::attach({.database = bareGoods, .user = QStringLiteral("SYSDBA")});
    t.restart();
    const qint64 goodsRows = bareCopy(server, goodsAtt, {QStringLiteral("select * from MEDICINE")}, {QStringLiteral("MEDICINE")});
    const double bareGoodsMs = ms(t);
    goodsAtt.detach();
    double recopyMs = 0;
    {
        Engine e(serverParams, engineLocal);
        pos::TSyncTable goods(nullptr, e.trans, QStringLiteral("MEDICINE"), QStringLiteral("MED_ID"));
        // Properties of the deleted goods go first, as the synchronisation's order would have it.
        e.dst->Run([&] { e.trans.DestWrite->Handle().execute(QStringLiteral("delete from MEDPROPS where mod(MED_ID, 100) = 17")); });
        t.restart();
        goods.SyncMulti(static_cast<pos::TDataSet*>(nullptr), true);
        e.trans.DestWrite->Commit();
        recopyMs = ms(t);
        const qint64 left = e.dst->Run([&] {
            return e.trans.DestRead->Handle().query(QStringLiteral("select count(*) from MEDICINE"))[0][0].asInt64();
        });
        if (left != goodsRows)
            throw std::runtime_error("the re-copy left another number of goods than the server holds");
    }
    print(QStringLiteral("goods rows after 1 % deleted: %1").arg(goodsRows));
    print(QStringLiteral("bare loop, goods only:              %1 ms").arg(bareGoodsMs, 0, 'f', 0));
    print(QStringLiteral("SyncMulti DeleteAfter over full:    %1 ms").arg(recopyMs, 0, 'f', 0));
    print(QStringLiteral("ratio: %1 (no target)").arg(recopyMs / bareGoodsMs, 0, 'f', 2));
    server.detach();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    kel::test::TestEnv::init(argv[0]);
    const int rc = kel::bench::runWithRows(argc, argv, "The copy engine against a bare select-and-insert loop.", 200000,
                                           5000000, run);
    kel::test::TestEnv::cleanup();
    return rc;
}
