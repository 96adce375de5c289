// How ruzirizir words a failure in its messages: a database failure reads what failed, then
// Firebird's own text as a second paragraph; its own report errors and others as they are.
#include "shortage/app/report/ReportError.h"

#include "TestEnv.h"
#include "fb/Attachment.h"
#include "fb/Error.h"

#include <gtest/gtest.h>

namespace kel::shortage {
namespace {

TEST(ReportErrorText, ADatabaseFailureReadsWhatFailedThenTheServersText)
{
    const QString missing = kel::test::TestEnv::tempDir() + QStringLiteral("/no-such-pharmacy.fdb");
    try {
        fb::Attachment::attach({.database = missing, .user = QStringLiteral("SYSDBA")});
        FAIL() << "attached";
    } catch (const fb::Error& e) {
        EXPECT_EQ(error_text(e), QStringLiteral("Не найден файл базы данных: %1.\n\n").arg(missing) + e.text());
    }
    EXPECT_EQ(error_text(ReportError(QStringLiteral("Нет плана"))), QStringLiteral("Нет плана"));
    EXPECT_EQ(error_text(std::runtime_error("disk full")), QStringLiteral("disk full"));
}

} // namespace
} // namespace kel::shortage
