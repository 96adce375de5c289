#pragma once
// A fresh embedded database built from testdb/ scripts, in the test process's private folder.
//   static std::unique_ptr<TestDatabase> db;  // in SetUpTestSuite:
//   db = TestDatabase::create();  auto att = db->attach();
#include "fb/Attachment.h"
#include "fb/Value.h"

#include <QStringList>

#include <memory>

namespace kel::test {

class TestDatabase {
public:
    // areas: testdb file names without ".sql" ("00-organization"); empty = every file.
    // The first build of a set of areas is kept as a template and copied for later calls; the
    // build's fixture cache (build/testdb-cache, or KEL_TESTDB_CACHE) keeps it for the other
    // test programs, under a digest of the areas' scripts.
    static std::unique_ptr<TestDatabase> create(const QStringList& areas = {});
    // An empty database (no fixture scripts).
    static std::unique_ptr<TestDatabase> createEmpty();
    // A copy of a database no connection holds open: a program's own fixture, made once from
    // create() and the rows its cases share, then copied for each case.
    static std::unique_ptr<TestDatabase> copyOf(const TestDatabase& source);
    ~TestDatabase();

    const QString& path() const { return m_path; }
    fb::ConnectParams params() const;
    fb::Attachment attach() const;
    // Runs one statement on a connection of its own and commits it: what another workstation
    // writes while the code under test keeps its own connection open.
    void execute(const QString& sql, const fb::Params& params = {}) const;

    static QString testdbDir();
    static QStringList allAreas();

private:
    explicit TestDatabase(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

} // namespace kel::test
