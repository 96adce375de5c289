// TIMESTAMP values read through the layer are the local times QDateTime(date, time) builds, also
// around DST changes (skipped and repeated hours), and the system zone is read once.
// Each zone runs in a child process of this program started with TZ set; the child builds its
// reference values before anything touches fbclient.
#include "TestDatabase.h"
#include "TestEnv.h"

#include "fb/LocalTime.h"
#include "fb/Result.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace kel;
using kel::test::TestDatabase;

namespace {

constexpr const char* kChildZone = "KEL_LOCALTIME_CHILD_ZONE";   // the zone the parent set, "-" for none
const QString kPinned = QStringLiteral(":/etc/localtime");

struct ZoneCase {
    const char* zone;               // TZ of the child; nullptr: TZ unset
    std::vector<const char*> times; // wall-clock times as stored, "yyyy-MM-dd HH:mm:ss.zzz"
    // A winter and a summer time with their UTC offsets: proof that the zone is in force.
    const char* winter;
    int winterOffset;
    const char* summer;
    int summerOffset;
};

const std::vector<ZoneCase>& zoneCases()
{
    static const std::vector<ZoneCase> cases = {
        {"Europe/Berlin",
         {// spring 2024: 02:00 became 03:00, the hour 02:xx does not exist
          "2024-03-31 01:59:59.999", "2024-03-31 02:00:00.000", "2024-03-31 02:30:00.000",
          "2024-03-31 02:59:59.999", "2024-03-31 03:00:00.000", "2024-03-31 03:00:00.001",
          // autumn 2024: 03:00 became 02:00, the hour 02:xx happens twice
          "2024-10-27 01:59:59.999", "2024-10-27 02:00:00.000", "2024-10-27 02:30:00.000",
          "2024-10-27 02:59:59.999", "2024-10-27 03:00:00.000",
          "2024-01-15 12:00:00.000", "2024-07-15 12:00:00.000", "1899-12-30 00:00:00.000",
          "2000-02-29 23:59:59.999"},
         "2024-01-15 12:00:00.000", 3600, "2024-07-15 12:00:00.000", 7200},
        {"Europe/Moscow",
         {// 2010: a summer-time change each way
          "2010-03-28 01:59:59.999", "2010-03-28 02:00:00.000", "2010-03-28 02:30:00.000",
          "2010-03-28 03:00:00.000", "2010-10-31 01:59:59.999", "2010-10-31 02:00:00.000",
          "2010-10-31 02:30:00.000", "2010-10-31 03:00:00.000",
          // 2011: the last spring change, to permanent +4
          "2011-03-27 02:00:00.000", "2011-03-27 02:30:00.000", "2011-03-27 03:00:00.000",
          // 2014: back to +3 at 02:00, the hour 01:xx happens twice
          "2014-10-26 00:59:59.999", "2014-10-26 01:00:00.000", "2014-10-26 01:30:00.000",
          "2014-10-26 01:59:59.999", "2014-10-26 02:00:00.000"},
         "2010-01-15 12:00:00.000", 10800, "2010-07-15 12:00:00.000", 14400},
        {nullptr,
         {"2024-03-31 02:30:00.000", "2024-10-27 02:30:00.000", "2014-10-26 01:30:00.000",
          "2024-07-15 12:00:00.000"},
         nullptr, 0, nullptr, 0},
    };
    return cases;
}

QString zoneName(const char* zone) { return zone ? QString::fromLatin1(zone) : QStringLiteral("-"); }

// The value as the layer always built it: the date and the time, local time.
QDateTime reference(const char* text)
{
    const QString s = QString::fromLatin1(text);
    const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    const QTime t = QTime::fromString(s.mid(11), QStringLiteral("HH:mm:ss.zzz"));
    return QDateTime(d, t);
}

void expectSame(const QDateTime& got, const QDateTime& want, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    EXPECT_EQ(got.isValid(), want.isValid());
    EXPECT_EQ(got.timeSpec(), want.timeSpec());
    EXPECT_EQ(got.date(), want.date());
    EXPECT_EQ(got.time(), want.time());
    if (want.isValid() && got.isValid()) {
        EXPECT_EQ(got.toMSecsSinceEpoch(), want.toMSecsSinceEpoch());
        EXPECT_EQ(got.offsetFromUtc(), want.offsetFromUtc());
        EXPECT_EQ(got.isDaylightTime(), want.isDaylightTime());
        EXPECT_EQ(got.timeZoneAbbreviation(), want.timeZoneAbbreviation());
        EXPECT_EQ(got.toString(Qt::ISODateWithMs), want.toString(Qt::ISODateWithMs));
    }
    EXPECT_TRUE(got == want);
}

// ---- run inside a child with the zone set

TEST(LocalTimeChild, TimestampsEqualQtLocalTime)
{
    const char* childZone = std::getenv(kChildZone);
    if (!childZone)
        GTEST_SKIP() << "runs in a child process with TZ set by LocalTime.* tests";
    const ZoneCase* zc = nullptr;
    for (const ZoneCase& c : zoneCases())
        if (zoneName(c.zone) == QString::fromLatin1(childZone))
            zc = &c;
    ASSERT_NE(zc, nullptr) << childZone;

    // Everything below up to the first attachment runs before fbclient has been touched.
    const QByteArray tzBefore = qgetenv("TZ");
    ASSERT_EQ(qEnvironmentVariableIsSet("TZ"), zc->zone != nullptr);
    std::vector<QDateTime> want;
    for (const char* t : zc->times)
        want.push_back(reference(t));
    if (zc->winter) {
        EXPECT_EQ(reference(zc->winter).offsetFromUtc(), zc->winterOffset);
        EXPECT_EQ(reference(zc->summer).offsetFromUtc(), zc->summerOffset);
    }

    auto db = TestDatabase::createEmpty();
    fb::Attachment att = db->attach();
    {
        fb::Transaction ddl(att);
        ddl.execute(QStringLiteral("create table TS_CASES (N integer not null primary key, TS timestamp, D date)"));
        ddl.commit();
    }
    {
        fb::Transaction tr(att);
        fb::Statement ins(tr, QStringLiteral("insert into TS_CASES (N, TS, D) values (?, cast(? as timestamp), cast(? as date))"));
        for (std::size_t i = 0; i < zc->times.size(); ++i) {
            const QString text = QString::fromLatin1(zc->times[i]);
            ins.execute(tr, {int(i), text, text.left(10)});
        }
        tr.commit();
    }

    // The zone is read once: an unset TZ now names the file glibc read anyway; a set one stays.
    if (zc->zone)
        EXPECT_EQ(qgetenv("TZ"), tzBefore);
    else
        EXPECT_EQ(QString::fromLatin1(qgetenv("TZ")), kPinned);

    fb::Transaction tr(att, fb::TxOptions::readCommittedReadOnly());
    const QString select = QStringLiteral("select N, TS, D from TS_CASES order by N");
    std::size_t rows = 0;
    for (auto cur = tr.open(select); cur.next(); ++rows) {
        const auto i = std::size_t(cur[0].asInt());
        ASSERT_LT(i, want.size());
        const QString what = zoneName(zc->zone) + QLatin1Char(' ') + QString::fromLatin1(zc->times[i]);
        expectSame(cur[1].asDateTime(), want[i], what + QStringLiteral(" (cursor)"));
        expectSame(cur[1].as<QDateTime>(), want[i], what + QStringLiteral(" (as)"));
        const fb::Value v = cur[1].value();
        ASSERT_TRUE(std::holds_alternative<QDateTime>(v.get())) << what.toStdString();
        expectSame(std::get<QDateTime>(v.get()), want[i], what + QStringLiteral(" (value)"));
        expectSame(cur[2].asDateTime(), QDateTime(want[i].date(), QTime(0, 0)), what + QStringLiteral(" (date)"));
        const QTime t = want[i].time();
        EXPECT_EQ(cur[1].asString(), want[i].date().toString(Qt::ISODate) + QLatin1Char(' ')
                                         + t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")))
            << what.toStdString();
    }
    EXPECT_EQ(rows, zc->times.size());

    const fb::Result all = tr.query(select);
    ASSERT_EQ(std::size_t(all.size()), want.size());
    for (const fb::Row& r : all)
        expectSame(r[1].asDateTime(), want[std::size_t(r[0].asInt())],
                   zoneName(zc->zone) + QStringLiteral(" (result) ") + QString::fromLatin1(zc->times[std::size_t(r[0].asInt())]));
    const fb::Row one = tr.execute(QStringLiteral("select TS from TS_CASES where N = ?"), {1});
    expectSame(one[0].asDateTime(), want[1], zoneName(zc->zone) + QStringLiteral(" (single row)"));
}

// ---- values built without a database, compared with Qt's own, in every zone the parents set

// Julian day and milliseconds of the day; msecs of a day that is not a day's are left to Qt.
struct Local {
    qint64 day;
    int msecs;
};

qint64 julian(int y, int m, int d) { return QDate(y, m, d).toJulianDay(); }

// Every `step` minutes (plus an odd millisecond part) from one day to another, both included.
void sweep(std::vector<Local>& out, qint64 fromDay, qint64 toDay, int stepMinutes)
{
    const int oddMs[] = {0, 1, 999, 59999, 30000, 123};
    int k = 0;
    for (qint64 d = fromDay; d <= toDay; ++d)
        for (int m = 0; m < 24 * 60; m += stepMinutes)
            out.push_back({d, m * 60000 + oddMs[k++ % 6]});
}

// The days on which the zone's offset changes, by Qt's own values, between two days.
std::vector<qint64> changeDays(qint64 fromDay, qint64 toDay)
{
    std::vector<qint64> days;
    int before = QDateTime(QDate::fromJulianDay(fromDay), QTime(0, 0)).offsetFromUtc();
    for (qint64 d = fromDay; d <= toDay; ++d) {
        const int after = QDateTime(QDate::fromJulianDay(d), QTime(23, 59, 59, 999)).offsetFromUtc();
        if (after != before)
            days.push_back(d);
        before = after;
    }
    return days;
}

std::vector<Local> caseValues()
{
    std::vector<Local> v;
    // The years of the zones' changes: Moscow's last summer time (2010), its permanent +4 (2011)
    // and back to +3 (2014), Samoa's skipped day (2011), Sao Paulo's midnight changes (2018),
    // Berlin's and Lord Howe's half-hour ones (2024): every 37 minutes all year...
    for (int year : {2010, 2011, 2014, 2018, 2024}) {
        const qint64 first = julian(year, 1, 1), last = julian(year, 12, 31);
        sweep(v, first, last, 37);
        // ...and every minute for two days either way of each change.
        for (qint64 d : changeDays(first, last))
            sweep(v, d - 2, d + 2, 1);
    }
    // 1970 and the end of 2037, where Qt changes how it converts.
    sweep(v, julian(1969, 12, 20), julian(1970, 1, 12), 13);
    sweep(v, julian(2037, 12, 15), julian(2038, 2, 1), 13);
    // Anything from 1900 to 2100, in no order.
    std::uint64_t x = 88172645463325252ull;
    const qint64 from = julian(1900, 1, 1), span = julian(2100, 12, 31) - from + 1;
    for (int i = 0; i < 40000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v.push_back({from + qint64(x % std::uint64_t(span)), int((x >> 32) % 86400000u)});
    }
    return v;
}

int g_mismatches = 0;

void compareWithQt(const std::vector<Local>& values, bool full)
{
    for (std::size_t i = 0; i < values.size() && g_mismatches < 20; ++i) {
        const Local& l = values[i];
        const QDateTime want(QDate::fromJulianDay(l.day), QTime::fromMSecsSinceStartOfDay(l.msecs));
        const QDateTime got = fb::localDateTime(l.day, l.msecs);
        bool same = got == want && got.isValid() == want.isValid() && got.timeSpec() == want.timeSpec()
                    && got.date() == want.date() && got.time() == want.time();
        if (same && want.isValid())
            same = got.toMSecsSinceEpoch() == want.toMSecsSinceEpoch() && got.isDaylightTime() == want.isDaylightTime();
        if (same && (full || i % 16 == 0))
            same = got.toString(Qt::ISODateWithMs) == want.toString(Qt::ISODateWithMs)
                   && got.offsetFromUtc() == want.offsetFromUtc()
                   && got.timeZoneAbbreviation() == want.timeZoneAbbreviation()
                   && got.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t")) == want.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t"))
                   && got.toUTC() == want.toUTC() && got.addSecs(3600) == want.addSecs(3600)
                   && qHash(got) == qHash(want);
        if (!same) {
            ++g_mismatches;
            ADD_FAILURE() << "day " << l.day << " ms " << l.msecs << ": built "
                          << got.toString(Qt::ISODateWithMs).toStdString() << " valid " << got.isValid() << " dst "
                          << got.isDaylightTime() << ", Qt " << want.toString(Qt::ISODateWithMs).toStdString() << " valid "
                          << want.isValid() << " dst " << want.isDaylightTime();
        }
    }
}

TEST(LocalTimeChild, BuiltValuesEqualQtsOwnAcrossTheZonesChanges)
{
    if (!std::getenv(kChildZone))
        GTEST_SKIP() << "runs in a child process with TZ set by LocalTime.* tests";
    const std::vector<Local> values = caseValues();
    // In order (each stretch learnt once, then used), then again from what was learnt.
    compareWithQt(values, false);
    EXPECT_GT(fb::learntLocalTimeStretches(), 0u) << "no value was built from a learnt stretch";
    compareWithQt(values, true);
    // Learnt afresh in another thread, in no order: every third value, backwards.
    std::vector<Local> shuffled;
    for (std::size_t i = values.size(); i-- > 0;)
        if (i % 3 == 0)
            shuffled.push_back(values[i]);
    std::size_t learntThere = 0;
    std::thread t([&] {
        compareWithQt(shuffled, false);
        learntThere = fb::learntLocalTimeStretches();
    });
    t.join();
    EXPECT_GT(learntThere, 0u);
    // A day or time that is none is Qt's too.
    for (const Local& l : {Local{julian(2024, 7, 1), -1}, Local{julian(2024, 7, 1), 86400000}, Local{0, 0},
                           Local{qint64(4000000000), 0}})
        compareWithQt({l}, true);
    EXPECT_EQ(fb::localDateTime(QDate(), QTime(12, 0)), QDateTime(QDate(), QTime(12, 0)));
    EXPECT_EQ(fb::localDateTime(QDate(2024, 7, 1), QTime()), QDateTime(QDate(2024, 7, 1), QTime()));
    EXPECT_EQ(g_mismatches, 0);
}

// ---- the parents

struct ChildRun {
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const char* zone, const char* filter = "LocalTimeChild.*")
{
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/zone-") + zoneName(zone).replace(u'/', u'-');
    QDir().mkpath(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (zone)
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    else
        env.remove(QStringLiteral("TZ"));
    env.insert(QString::fromLatin1(kChildZone), zoneName(zone));
    env.insert(QStringLiteral("KEL_TEST_TMP"), dir);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(filter)});
    ChildRun r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("child did not finish: ") + QString::fromLocal8Bit(p.readAll());
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

class LocalTime : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalTime, LayerValuesEqualQtLocalTimeInZone)
{
    const ChildRun r = runChild(GetParam());
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << r.output.toStdString();
    EXPECT_NE(r.exitCode, kel::test::TestEnv::SkippedExitCode) << "the child skipped cases";
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTime, ::testing::Values("Europe/Moscow", "Europe/Berlin", nullptr),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.param ? QString::fromLatin1(info.param).replace(u'/', u'_').toStdString()
                                               : std::string("TzUnset");
                         });

// Zones with changes of their own kind: a whole day skipped (Samoa, 2011), half-hour summer
// time (Lord Howe), changes at midnight (Sao Paulo). Only the values without a database.
class LocalTimeMore : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalTimeMore, BuiltValuesEqualQtsOwnInZone)
{
    const ChildRun r = runChild(GetParam(), "LocalTimeChild.BuiltValues*");
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << r.output.toStdString();
    EXPECT_NE(r.exitCode, kel::test::TestEnv::SkippedExitCode) << "the child skipped cases";
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeMore, ::testing::Values("Pacific/Apia", "Australia/Lord_Howe", "America/Sao_Paulo"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).replace(u'/', u'_').toStdString();
                         });

TEST(LocalTimePin, PinsOnlyAnUnsetZone)
{
    // This process has no attachment; TZ as ctest or the shell gave it, never replaced when set.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const QByteArray before = qgetenv("TZ");
    fb::pinLocalTimeZone();
    EXPECT_TRUE(qEnvironmentVariableIsSet("TZ"));
    if (wasSet)
        EXPECT_EQ(qgetenv("TZ"), before);
    else
        EXPECT_EQ(QString::fromLatin1(qgetenv("TZ")), kPinned);
}

} // namespace
