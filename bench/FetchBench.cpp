// How much kel_fb costs over a bare fbclient loop when a cursor reads every row of a big table.
//   bench_fetch [--rows N]      (default 1000000; a fresh embedded database in a temporary folder)
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "money/Money.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Both loops run this very text and take the columns by position, so a change to the list must be
// matched in layerRun's indexes and in the types and scale that BareConnection::run expects.
constexpr const char* kSelect = "select ID, NAME, PRICE, TS from T";
constexpr int kRuns = 3;
// Compared with the ratio of the best times for the printed verdict; missing it leaves the exit
// status at 0.
constexpr double kTarget = 1.30;

// ---- Private Firebird root

// The embedded engine finds plugins, messages and character sets under $FIREBIRD; the
// system's folder is not ours to write locks into.
void makeFirebirdRoot(const QString& dir)
{
    const QString lib = QStringLiteral(KEL_FIREBIRD_LIB_ROOT);
    if (!QDir().mkpath(dir + "/lock"))
        throw std::runtime_error("cannot create " + dir.toStdString());
    for (const char* name : {"plugins", "firebird.msg", "plugins.conf", "lib"}) {
        const QString target = lib + "/" + name;
        if (QFileInfo::exists(target))
            QFile::link(target, dir + "/" + name);
    }
    // Copied, not linked: loaded through a link the intl module takes its real folder for
    // the root and then offers no character set at all.
    if (!QDir().mkpath(dir + "/intl"))
        throw std::runtime_error("cannot create the intl folder");
    const QDir intl(lib + "/intl");
    for (const QString& f : intl.entryList(QDir::Files))
        QFile::copy(QFileInfo(intl.filePath(f)).canonicalFilePath(), dir + "/intl/" + f);
    if (!QFile::copy(lib + "/firebird.conf", dir + "/firebird.conf"))
        throw std::runtime_error("cannot copy firebird.conf from " + lib.toStdString());
}

void setEnv(const char* name, const QString& value)
{
    qputenv(name, QFile::encodeName(value));
}

// ---- Test data

// One statement on the server: a million client round trips would measure the wire, not the data.
QString fillSql(qint64 rows)
{
    // Every value is computed from i, so the same row count gives the same data each time. For i =
    // 1 the row is ID 2, NAME 'Aspirin Cardio т' (the left 3 + 13 = 16 characters of s), PRICE
    // 104736 * 0.0001 = 10.4736 and TS 2016-01-02 00:00:07.919. The length asked for runs from 3
    // to 60, the width of NAME.
    return QStringLiteral(R"(execute block as
  declare i bigint = 0;
  declare w1 varchar(30);
  declare w2 varchar(30);
  declare s varchar(120);
begin
  while (i < %1) do
  begin
    w1 = decode(mod(i, 12), 0, 'Анальгин', 1, 'Aspirin Cardio', 2, 'Парацетамол', 3, 'Но-шпа форте',
                4, 'Ibuprofen', 5, 'Цитрамон П', 6, 'Валидол', 7, 'Vitamin C Ratiopharm',
                8, 'Арбидол максимум', 9, 'Smecta', 10, 'Корвалол', 'Називин');
    w2 = decode(mod(i / 12, 7), 0, 'таблетки', 1, 'tabl.', 2, 'капли назальные', 3, 'caps',
                4, 'раствор для инъекций', 5, 'порошок', 'сироп детский');
    s = w1 || ' ' || w2 || ' ' || mod(i * 37, 1000) || ' мг №' || (mod(i, 50) + 1) || ' ' || w1;
    insert into T (ID, NAME, PRICE, TS) values (
      :i + 1,
      left(:s, 3 + mod(:i * 13, 58)),
      mod(:i * 104729 + 7, 99999989) * 0.0001,
      dateadd(millisecond, mod(:i * 7919, 86400000), dateadd(day, mod(:i, 3650), timestamp '2016-01-01 00:00:00')));
    i = i + 1;
  end
end)")
        .arg(rows);
}

void createDatabase(const QString& path, qint64 rows)
{
    auto att = kel::fb::Attachment::create({.database = path, .user = QStringLiteral("SYSDBA")});
    {
        kel::fb::Transaction tr(att);
        // Committed by itself first: Firebird lets statements use a new table only once the
        // transaction that created it has committed, and the fill below names T.
        tr.execute(QStringLiteral(
            "create table T (ID integer not null primary key, NAME varchar(60), PRICE numeric(15,4), TS timestamp)"));
        tr.commit();
    }
    kel::fb::Transaction tr(att);
    tr.execute(fillSql(rows));
    tr.commit();
}

// ---- The work per row, identical for both loops

struct Sum {
    std::uint64_t hash = 14695981039346656037ull;
    std::uint64_t rows = 0;
    friend bool operator==(const Sum&, const Sum&) = default;
};

// Each step feeds on the previous one, so the result depends on the order of values and rows as
// well as on their content.
inline void mix(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 1099511628211ull; }

// Takes finished Qt and Money values, so each loop has to pay for decoding all four columns before
// it can call this. The name adds just its length and two end characters, which keeps the shared
// work per row small.
inline void fold(Sum& s, std::int32_t id, const QString& name, kel::Money price, const QDateTime& ts)
{
    mix(s.hash, std::uint32_t(id));
    mix(s.hash, std::uint64_t(name.size()));
    // front() and back() need a character to be there. For 'Ана' the mixed value is 0x0410 << 16 |
    // 0x0430 = 0x04100430; an empty name adds its zero length alone.
    if (!name.isEmpty())
        mix(s.hash, std::uint64_t(name.front().unicode()) << 16 | name.back().unicode());
    mix(s.hash, std::uint64_t(price.raw()));
    mix(s.hash, std::uint64_t(ts.date().toJulianDay()));
    mix(s.hash, std::uint64_t(ts.time().msecsSinceStartOfDay()));
    ++s.rows;
}

// ---- Through the layer

Sum layerRun(const kel::fb::Attachment& att)
{
    // The transaction, the opening of the cursor and the commit all fall inside the time measured,
    // as they do in BareConnection::run.
    kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
    auto cur = tr.open(QString::fromLatin1(kSelect));
    Sum s;
    while (cur.next())
        fold(s, cur[0].asInt(), cur[1].asString(), cur[2].asMoney(), cur[3].asDateTime());
    tr.commit();
    return s;
}

// ---- Bare fbclient

class BareConnection {
public:
    explicit BareConnection(const QString& database)
        : m_master(Firebird::fb_get_master_interface()), m_status(m_master->getStatus()), m_st(m_status)
    {
        m_provider = m_master->getDispatcher();
        const QByteArray name = QFile::encodeName(database);
        // The parameter block is a version byte followed by items of tag, length and bytes. UTF8
        // as the connection character set is what lets run() decode names with fromUtf8.
        std::vector<unsigned char> dpb{isc_dpb_version1};
        addString(dpb, isc_dpb_user_name, "SYSDBA");
        addString(dpb, isc_dpb_lc_ctype, "UTF8");
        m_att = m_provider->attachDatabase(&m_st, name.constData(), unsigned(dpb.size()), dpb.data());
    }

    // A CheckStatusWrapper records an error instead of throwing, which a destructor must not do. A
    // successful detach gives up the attachment's reference itself, so release() is left for the
    // failed case. The status goes last because detach still writes to it.
    ~BareConnection()
    {
        if (m_att) {
            Firebird::CheckStatusWrapper st(m_status);
            m_att->detach(&st);
            if (st.getState() & Firebird::IStatus::STATE_ERRORS)
                m_att->release();
        }
        m_provider->release();
        m_status->dispose();
    }

    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    Sum run()
    {
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_wait};
        Firebird::ITransaction* tra = m_att->startTransaction(&m_st, sizeof tpb, tpb);
        // Length 0 tells the engine that the text ends at its null character, and 3 is the SQL
        // dialect.
        Firebird::IStatement* stmt =
            m_att->prepare(&m_st, tra, 0, kSelect, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&m_st);

        struct Slot { unsigned offset, nullOffset; };
        Slot slot[4];
        const unsigned expected[4] = {SQL_LONG, SQL_VARYING, SQL_INT64, SQL_TIMESTAMP};
        for (unsigned i = 0; i < 4; ++i) {
            // The lowest bit of a type code only marks the column as nullable: SQL_LONG is 496,
            // and 497 is the same type with NULL allowed.
            if ((meta->getType(&m_st, i) & ~1u) != expected[i])
                throw std::runtime_error("unexpected column type in the bare loop");
            slot[i] = {meta->getOffset(&m_st, i), meta->getNullOffset(&m_st, i)};
        }
        // The engine sends PRICE as an integer and a power of ten: 10.4736 arrives as 104736 with
        // scale -4. That integer goes to Money::fromRaw unchanged, so another scale would shift
        // every price.
        if (meta->getScale(&m_st, 2) != -4)
            throw std::runtime_error("PRICE is not scaled by 4 decimals");
        std::vector<unsigned char> buffer(meta->getMessageLength(&m_st));
        Firebird::IResultSet* rs = stmt->openCursor(&m_st, tra, nullptr, nullptr, meta, 0);

        Sum s;
        const unsigned char* p = buffer.data();
        while (rs->fetchNext(&m_st, buffer.data()) == Firebird::IStatus::RESULT_OK) {
            const auto isNull = [p](const Slot& f) { return load<std::int16_t>(p + f.nullOffset) != 0; };
            const std::int32_t id = isNull(slot[0]) ? 0 : load<std::int32_t>(p + slot[0].offset);
            QString name;
            if (!isNull(slot[1])) {
                // A varying field starts with a two-byte length counted in bytes, not characters:
                // 'Ана' has n = 6, its text begins 2 bytes in, and the QString ends up with size
                // 3.
                const auto n = load<std::uint16_t>(p + slot[1].offset);
                name = QString::fromUtf8(reinterpret_cast<const char*>(p + slot[1].offset + 2), n);
            }
            const kel::Money price =
                isNull(slot[2]) ? kel::Money() : kel::Money::fromRaw(load<std::int64_t>(p + slot[2].offset));
            QDateTime ts;
            if (!isNull(slot[3])) {
                // The date counts days from 17 November 1858, which is Julian day 2400001, and the
                // time counts units of 0.1 ms. 2 January 2016 at 00:00:07.919 comes as 57389 and
                // 79190, giving Julian day 2457390 and 7919 ms.
                const auto t = load<ISC_TIMESTAMP>(p + slot[3].offset);
                ts = QDateTime(QDate::fromJulianDay(qint64(t.timestamp_date) + 2400001),
                               QTime::fromMSecsSinceStartOfDay(int(t.timestamp_time / 10)));
            }
            fold(s, id, name, price, ts);
        }

        // Inside out: the cursor, its statement, then the transaction. close, free and commit give
        // up their interface when they succeed, so only the metadata needs a release().
        rs->close(&m_st);
        stmt->free(&m_st);
        meta->release();
        tra->commit(&m_st);
        return s;
    }

private:
    // Copies the bytes because a field at an offset in a byte buffer can't be read through a cast
    // pointer without breaking the aliasing rules. T must be trivially copyable.
    template <class T> static T load(const unsigned char* p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // The length takes one byte, so value can be at most 255 bytes long. "SYSDBA" becomes the tag,
    // 6 and six characters, with no terminating null.
    static void addString(std::vector<unsigned char>& dpb, unsigned char tag, const char* value)
    {
        const auto n = std::strlen(value);
        dpb.push_back(tag);
        dpb.push_back(static_cast<unsigned char>(n));
        dpb.insert(dpb.end(), value, value + n);
    }

    // Members are initialised in this order, and the constructor relies on it: the status comes
    // from the master, and m_st wraps the status.
    Firebird::IMaster* m_master;
    Firebird::IStatus* m_status;
    Firebird::ThrowStatusWrapper m_st;
    Firebird::IProvider* m_provider = nullptr;
    Firebird::IAttachment* m_att = nullptr;
};

// ---- Timing

template <class F> double timeMs(F&& f, Sum& out)
{
    QElapsedTimer t;
    t.start();
    out = f();
    return double(t.nsecsElapsed()) / 1e6;
}

QString hex(std::uint64_t v) { return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0')); }

void print(const QString& line) { std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout); }

int benchmark(qint64 rows)
{
    // Declared first, so the folder is removed last, after both connections below have been
    // destroyed.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw std::runtime_error("cannot create a temporary folder: " + tmp.errorString().toStdString());
    // A root named by the caller is used as it is. Otherwise the variables have to be set before
    // createDatabase, the first call that needs the engine.
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        const QString root = tmp.filePath(QStringLiteral("fbroot"));
        makeFirebirdRoot(root);
        setEnv("FIREBIRD", root);
        setEnv("FIREBIRD_LOCK", root + "/lock");
        setEnv("FIREBIRD_TMP", tmp.path());
    }
    const QString db = tmp.filePath(QStringLiteral("bench.fdb"));

    QElapsedTimer fillTimer;
    fillTimer.start();
    createDatabase(db, rows);
    print(QStringLiteral("rows: %1, filled in %2 ms").arg(rows).arg(fillTimer.elapsed()));

    int rc = 0;
    {
        auto layerAtt = kel::fb::Attachment::attach({.database = db, .user = QStringLiteral("SYSDBA")});
        {
            kel::fb::Transaction tr(layerAtt, kel::fb::TxOptions::readCommittedReadOnly());
            const kel::fb::Row r = tr.execute(QStringLiteral("select first 1 ID, NAME, PRICE, TS from T order by ID desc"));
            if (!r.empty())
                print(QStringLiteral("last row: %1 | %2 | %3 | %4")
                          .arg(r[0].asString(), r[1].asString(), r[2].asMoney().toString(), r[3].asString()));
        }
        BareConnection bare(db);

        // Warm-up: the page cache and the allocator settle before anything is timed.
        const Sum reference = layerRun(layerAtt);
        Sum s = bare.run();
        // Equal sums alone would also pass if both loops stopped early at the same row, hence the
        // test against the number of rows asked for.
        bool same = s == reference && reference.rows == std::uint64_t(rows);

        std::vector<double> layerMs, bareMs;
        // The loops take turns, so a drift in the machine's speed falls on both. The first sum
        // that differs from the reference ends the measuring.
        for (int i = 0; i < kRuns && same; ++i) {
            layerMs.push_back(timeMs([&] { return layerRun(layerAtt); }, s));
            same = same && s == reference;
            bareMs.push_back(timeMs([&] { return bare.run(); }, s));
            same = same && s == reference;
        }
        if (!same) {
            std::fprintf(stderr, "error: checksums differ (layer %s / %llu rows, bare %s / %llu rows, expected %lld rows)\n",
                         qPrintable(hex(reference.hash)), static_cast<unsigned long long>(reference.rows),
                         qPrintable(hex(s.hash)), static_cast<unsigned long long>(s.rows), static_cast<long long>(rows));
            rc = 1;
        } else {
            const auto runs = [](const std::vector<double>& v) {
                QStringList l;
                for (double x : v)
                    l << QString::number(x, 'f', 1);
                return l.join(QStringLiteral(", "));
            };
            // All kRuns rounds ran if same is still true, so neither vector is empty here.
            const double layerBest = *std::min_element(layerMs.begin(), layerMs.end());
            const double bareBest = *std::min_element(bareMs.begin(), bareMs.end());
            const double ratio = layerBest / bareBest;
            print(QStringLiteral("checksum: %1 (%2 rows, equal in both loops)").arg(hex(reference.hash)).arg(reference.rows));
            print(QStringLiteral("layer: %1 ms best of %2 (%3), %4 rows/s")
                      .arg(layerBest, 0, 'f', 1).arg(kRuns).arg(runs(layerMs))
                      .arg(qint64(double(rows) * 1000.0 / layerBest)));
            print(QStringLiteral("bare:  %1 ms best of %2 (%3), %4 rows/s")
                      .arg(bareBest, 0, 'f', 1).arg(kRuns).arg(runs(bareMs))
                      .arg(qint64(double(rows) * 1000.0 / bareBest)));
            print(QStringLiteral("ratio layer/bare: %1").arg(ratio, 0, 'f', 2));
            print(QStringLiteral("target: layer within %1x of the bare loop: %2")
                      .arg(kTarget, 0, 'f', 2)
                      .arg(ratio <= kTarget ? QStringLiteral("met") : QStringLiteral("NOT met")));
        }
    }
    // Engine threads and files are let go before the temporary folder is removed.
    fb_shutdown(0, fb_shutrsn_app_stopped);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fetch speed of kel_fb against a bare fbclient loop"));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows in the table (default 1000000)."),
                                        QStringLiteral("N"), QStringLiteral("1000000"));
    parser.addOption(rowsOption);
    parser.process(app);
    bool ok = false;
    const qint64 rows = parser.value(rowsOption).toLongLong(&ok);
    // The upper bound keeps ID, a 32-bit integer column filled with i + 1, below its maximum of
    // 2147483647.
    if (!ok || rows < 1 || rows > 2000000000) {
        std::fprintf(stderr, "error: --rows wants a number from 1 to 2000000000\n");
        return 1;
    }

    try {
        return benchmark(rows);
    } catch (const kel::fb::Error& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    } catch (const Firebird::FbException& e) {
        char text[2048];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "error: %s\n", text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
