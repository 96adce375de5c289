#include "TestDatabase.h"

#include "TestEnv.h"
#include "fbscript/ScriptRunner.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

#ifndef KEL_TESTDB_DIR
#error KEL_TESTDB_DIR must name the testdb folder
#endif

namespace kel::test {
namespace {

QString newPath(const QString& stem)
{
    static std::atomic<int> counter{0};
    return TestEnv::tempDir() + QStringLiteral("/%1-%2.fdb").arg(stem).arg(++counter);
}

fb::ConnectParams paramsFor(const QString& path)
{
    fb::ConnectParams p;
    p.database = path;
    p.user = QStringLiteral("SYSDBA");   // the embedded engine checks no password
    return p;
}

// The folder where fixture databases are kept for every test program of the build: a set of
// areas is run from its scripts once per build (the first test program that needs it), and the
// others copy the file. Empty: each program builds its own. KEL_TESTDB_CACHE overrides it.
QString cacheDir()
{
    if (const char* dir = std::getenv("KEL_TESTDB_CACHE"))
        return QFile::decodeName(dir);
#ifdef KEL_TESTDB_CACHE_DEFAULT
    return QStringLiteral(KEL_TESTDB_CACHE_DEFAULT);
#else
    return {};
#endif
}

// The name of a set of areas in the cache: a digest of the areas' names and scripts, so that a
// changed script makes a new fixture, and of the hour: some scripts store dates relative to the
// day they run, so a fixture is taken at most within the hour it was built, as a program's own
// fixture was.
QString cacheName(const QStringList& areas)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH")).toUtf8());
    for (const QString& area : areas) {
        h.addData(area.toUtf8());
        h.addData(QByteArrayView("\0", 1));
        QFile f(TestDatabase::testdbDir() + QLatin1Char('/') + area + QStringLiteral(".sql"));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the fixture script " + f.fileName().toStdString());
        h.addData(f.readAll());
        h.addData(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(h.result().toHex().left(32)) + QStringLiteral(".fdb");
}

// Builds the set of areas into a new database file at path.
void buildFixture(const QString& path, const QStringList& areas)
{
    fb::Attachment att = fb::Attachment::create(paramsFor(path));
    fb::ScriptRunner runner(att);
    for (const QString& area : areas)
        runner.runFile(TestDatabase::testdbDir() + QLatin1Char('/') + area + QStringLiteral(".sql"));
    att.detach();
}

// The fixture of the set: from the build's cache when it holds it, else built here (and then
// put into the cache under a name of its own first, renamed at the end, so that a program
// running at the same time never copies half a file).
QString makeTemplate(const QStringList& areas)
{
    const QString tmpl = newPath(QStringLiteral("template"));
    const QString cache = cacheDir();
    const QString cached = cache.isEmpty() ? QString() : cache + QLatin1Char('/') + cacheName(areas);
    if (!cached.isEmpty() && QFile::exists(cached) && QFile::copy(cached, tmpl)) {
        QFile::setPermissions(tmpl, QFile::ReadOwner | QFile::WriteOwner);
        return tmpl;
    }
    buildFixture(tmpl, areas);
    if (!cached.isEmpty() && QDir().mkpath(cache)) {
        const QString part = cached + QStringLiteral(".%1.part").arg(::getpid());
        if (QFile::copy(tmpl, part) && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(cached).constData()) == 0)
            return tmpl;
        QFile::remove(part);
    }
    return tmpl;
}

} // namespace

QString TestDatabase::testdbDir() { return QStringLiteral(KEL_TESTDB_DIR); }

QStringList TestDatabase::allAreas()
{
    QStringList names = QDir(testdbDir()).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (QString& n : names)
        n.chop(4);
    return names;
}

std::unique_ptr<TestDatabase> TestDatabase::createEmpty()
{
    const QString path = newPath(QStringLiteral("empty"));
    fb::Attachment::create(paramsFor(path)).detach();
    return std::unique_ptr<TestDatabase>(new TestDatabase(path));
}

std::unique_ptr<TestDatabase> TestDatabase::create(const QStringList& areasIn)
{
    const QStringList areas = areasIn.isEmpty() ? allAreas() : areasIn;
    static QHash<QString, QString> templates;
    const QString key = areas.join(QLatin1Char('|'));
    QString tmpl = templates.value(key);
    if (tmpl.isEmpty()) {
        tmpl = makeTemplate(areas);
        templates.insert(key, tmpl);
    }
    const QString path = newPath(QStringLiteral("test"));
    if (!QFile::copy(tmpl, path))
        throw std::runtime_error("cannot copy the template database");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return std::unique_ptr<TestDatabase>(new TestDatabase(path));
}

std::unique_ptr<TestDatabase> TestDatabase::copyOf(const TestDatabase& source)
{
    const QString path = newPath(QStringLiteral("test"));
    if (!QFile::copy(source.path(), path))
        throw std::runtime_error("cannot copy the database " + source.path().toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return std::unique_ptr<TestDatabase>(new TestDatabase(path));
}

TestDatabase::~TestDatabase() { QFile::remove(m_path); }

fb::ConnectParams TestDatabase::params() const { return paramsFor(m_path); }
fb::Attachment TestDatabase::attach() const { return fb::Attachment::attach(params()); }

void TestDatabase::execute(const QString& sql, const fb::Params& params) const
{
    fb::Attachment att = attach();
    fb::Transaction tr(att);
    tr.execute(sql, params);
    tr.commit();
}

} // namespace kel::test
