#pragma once
// isql as an independent reader of what a test wrote: its answer to one select on a database
// that no attachment holds open, one trimmed line per row (headings off).
//   EXPECT_EQ(kel::test::isqlRows(db->path(), "select a || '|' || b from t"), QStringList{"1|2"});
#include <QString>
#include <QStringList>

namespace kel::test {

// isql's error output, when it has any, fails the calling test.
QStringList isqlRows(const QString& database, const QString& select);
// The same with isql speaking UTF8, for Cyrillic texts (isqlRows passes the stored bytes through);
// select may hold several statements separated by ";".
QStringList isqlRowsUtf8(const QString& database, const QString& select);

} // namespace kel::test
