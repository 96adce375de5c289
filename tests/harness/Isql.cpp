/*
 * Feeds a select to an isql process over standard input and turns its output into trimmed rows.
 * Closing the input lets isql finish, and a timeout or any error output is recorded as a failure
 * of the running test, after which the rows read are still returned.
 */
#include "Isql.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace kel::test {

namespace {

QStringList run(const QString& database, const QString& select, const QStringList& extra)
{
    QProcess p;
    p.start(QStringLiteral(KEL_FIREBIRD_ISQL),
            QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-q")} + extra + QStringList{database});
    p.write(("set heading off;\n" + select + ";\n").toUtf8());
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    QStringList rows;
    // Blank lines are dropped, so a row whose text is empty or only spaces does not appear in the
    // result.
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            rows << t;
    }
    return rows;
}

} // namespace

QStringList isqlRows(const QString& database, const QString& select) { return run(database, select, {}); }

QStringList isqlRowsUtf8(const QString& database, const QString& select)
{
    return run(database, select, {QStringLiteral("-ch"), QStringLiteral("UTF8")});
}

} // namespace kel::test
