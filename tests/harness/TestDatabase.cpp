#include "TestDatabase.h"

#include "TestEnv.h"
#include "fbscript/ScriptRunner.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <atomic>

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
        tmpl = newPath(QStringLiteral("template"));
        fb::Attachment att = fb::Attachment::create(paramsFor(tmpl));
        fb::ScriptRunner runner(att);
        for (const QString& area : areas)
            runner.runFile(testdbDir() + QLatin1Char('/') + area + QStringLiteral(".sql"));
        att.detach();
        templates.insert(key, tmpl);
    }
    const QString path = newPath(QStringLiteral("test"));
    if (!QFile::copy(tmpl, path))
        throw std::runtime_error("cannot copy the template database");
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
