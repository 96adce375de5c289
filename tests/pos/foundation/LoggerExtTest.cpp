#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"

#include "TestEnv.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kel::pos;

namespace {

class LoggerExtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, {});
        now = QDateTime(QDate(2024, 5, 10), QTime(9, 30, 0));
        QDir(TLogger::GetLogDir()).removeRecursively();
    }
    void TearDown() override { TLogger::Reset(); }

    TLoggerExt* make(const QString& prefix, const QString& dir = {})
    {
        auto* log = new TLoggerExt(&owner, prefix, dir);
        log->SetClock([this] { return now; });
        return log;
    }
    static QString read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QObject owner;
    QDateTime now;
};

TEST_F(LoggerExtTest, RelativeFolder_IsBelowTheProgramLogAndMadeOnFirstEntry)
{
    TLoggerExt* log = make(QStringLiteral("Sber"), QStringLiteral("Bank"));
    const QString dir = TLogger::GetLogDir() + QStringLiteral("Bank/");
    EXPECT_EQ(log->LogDir(), dir);
    EXPECT_FALSE(QFileInfo::exists(dir));
    log->LogStrTime(QStringLiteral("запрос"));
    EXPECT_EQ(log->LogFile(), dir + QStringLiteral("Sber_2024_05_10.log"));
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("10.05.2024 09:30:00 запрос\r\n"));
    EXPECT_EQ(QFileInfo(log->LogFile()).permissions() & 0x0077, 0);
}

TEST_F(LoggerExtTest, EmptyAndAbsoluteFolders)
{
    EXPECT_EQ(make(QStringLiteral("A"))->LogDir(), TLogger::GetLogDir());
    const QString abs = kel::test::TestEnv::tempDir() + QStringLiteral("//ext//logs");
    EXPECT_EQ(make(QStringLiteral("A"), abs)->LogDir(), kel::test::TestEnv::tempDir() + QStringLiteral("/ext/logs/"));
}

TEST_F(LoggerExtTest, ThirtyOneDailyFiles_NewDayLeavesThirtyOlderAndTheNewOne)
{
    const QString dir = TLogger::GetLogDir() + QStringLiteral("Loyalty/");
    const QDate first(2024, 4, 9);
    for (int i = 0; i < 31; ++i)
        touch(dir + QStringLiteral("Maxma_%1.log").arg(first.addDays(i).toString(QStringLiteral("yyyy_MM_dd"))));
    TLoggerExt* log = make(QStringLiteral("Maxma"), QStringLiteral("Loyalty"));
    log->LogStr(QStringLiteral("x"));
    const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 31);
    EXPECT_FALSE(files.contains(QStringLiteral("Maxma_2024_04_09.log")));
    EXPECT_TRUE(files.contains(QStringLiteral("Maxma_2024_04_10.log")));
    EXPECT_TRUE(files.contains(QStringLiteral("Maxma_2024_05_10.log")));
}

TEST_F(LoggerExtTest, EachPrefixHasItsOwnFilesAndPrunesOnlyThem)
{
    const QString dir = TLogger::GetLogDir();
    for (int d = 1; d <= 5; ++d) {
        touch(dir + QStringLiteral("Sber_Test_2024_05_0%1.log").arg(d));
        touch(dir + QStringLiteral("SBER_2024_05_0%1.log").arg(d));
    }
    touch(dir + QStringLiteral("Sber_notes.log"));
    TLoggerExt* sber = make(QStringLiteral("Sber"));
    TLoggerExt* other = make(QStringLiteral("Sber_Test"));
    sber->SetFileCount(2);
    sber->LogStr(QStringLiteral("one"));
    other->LogStr(QStringLiteral("two"));
    EXPECT_NE(sber->LogFile(), other->LogFile());
    EXPECT_EQ(read(sber->LogFile()), QStringLiteral("one\r\n"));
    EXPECT_EQ(read(other->LogFile()), QStringLiteral("two\r\n"));
    const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    const QRegularExpression sberDaily(QStringLiteral(R"(^sber_\d{4}_\d{2}_\d{2}\.log$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    EXPECT_EQ(files.filter(sberDaily).size(), 3);  // pruned to two, then today's
    EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^Sber_Test_"))).size(), 6);
    EXPECT_TRUE(files.contains(QStringLiteral("Sber_notes.log")));
}

TEST_F(LoggerExtTest, EntryLineBreaksIndentAndSingleLineMode)
{
    TLoggerExt* log = make(QStringLiteral("Olx"));
    log->LogStr(QStringLiteral("ends\r\n"));
    log->LogStr(QStringLiteral("indented"), 2);
    log->SetSingleLine(true);
    log->LogStr(QStringLiteral("  {\r\n \"a\": 1\r\n}\r\n"));
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("ends\r\n  indented\r\n{  \"a\": 1 }\r\n"));
}

TEST_F(LoggerExtTest, NewDay_NewFile)
{
    TLoggerExt* log = make(QStringLiteral("Bank"));
    log->LogStr(QStringLiteral("вечер"));
    const QString first = log->LogFile();
    now = now.addDays(1);
    log->LogStr(QStringLiteral("утро"));
    EXPECT_NE(log->LogFile(), first);
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("утро\r\n"));
}

TEST_F(LoggerExtTest, RegisteredSecrets_AreNeverWritten)
{
    TLoggerExt* log = make(QStringLiteral("CloudLoyalty"));
    log->AddSecret(QStringLiteral("tok"));
    log->AddSecret(QStringLiteral("tok-123-secret"));
    log->AddSecret(QString());
    log->LogStr(QStringLiteral("POST /api X-Processing-Key: tok-123-secret; short: tok"));
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("POST /api X-Processing-Key: ***; short: ***\r\n"));
}

TEST_F(LoggerExtTest, ShortSecret_MaskedWhereItStands_TheSameDigitsElsewhereKept)
{
    TLoggerExt* log = make(QStringLiteral("CloudLoyalty"));
    log->SetSingleLine(true);
    log->AddSecret(QStringLiteral("4821"));
    const struct {
        const char* entry;
        const char* written;
    } cases[] = {
        {R"(RES: {"code":"4821"})", R"(RES: {"code":"***"})"},
        {R"(RES: {"code": 4821, "x": 1})", R"(RES: {"code": ***, "x": 1})"},
        {"GET /check?code=4821&phone=7", "GET /check?code=***&phone=7"},
        {R"(REQ: {"totalAmount":14821.00,"id":"84821","sum":"4821.50"})", R"(REQ: {"totalAmount":14821.00,"id":"84821","sum":"4821.50"})"},
        {"Чек 4821 на 4 821,00, DocID 482100", "Чек 4821 на 4 821,00, DocID 482100"},
        {R"(RES: {"codes":["4821"],"more":["1", "4821"]})", R"(RES: {"codes":["***"],"more":["1", "***"]})"},
        {R"(RES: {"sums":[4821,14821]})", R"(RES: {"sums":[***,14821]})"},
    };
    QString expected;
    for (const auto& c : cases) {
        log->LogStr(QString::fromUtf8(c.entry));
        expected += QString::fromUtf8(c.written) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(read(log->LogFile()), expected);
}

TEST_F(LoggerExtTest, SecretFields_MaskedInBodiesAndParameters)
{
    TLoggerExt* log = make(QStringLiteral("olekstra"));
    log->AddSecretField(QStringLiteral("confirmationToken"));
    log->AddSecretField(QStringLiteral("ticket"));
    log->LogStr(QStringLiteral(R"(REQ: {"voucherId":"v-1","ConfirmationToken" : "ab\"c-77","ticket":12345})"));
    log->LogStr(QStringLiteral("GET /confirm?ticket=tk-9&id=3"));
    log->LogStr(QStringLiteral(R"(RES: {"tickets":"kept","myticket":"kept"})"));
    EXPECT_EQ(read(log->LogFile()),
              QStringLiteral(R"(REQ: {"voucherId":"v-1","ConfirmationToken" : "***","ticket":"***"})") + QStringLiteral("\r\n") +
                  QStringLiteral("GET /confirm?ticket=***&id=3\r\n") +
                  QStringLiteral(R"(RES: {"tickets":"kept","myticket":"kept"})") + QStringLiteral("\r\n"));
}

TEST_F(LoggerExtTest, FormattedEntry_AValueHoldingAPlaceholderIsWrittenAsItIs)
{
    TLoggerExt* log = make(QStringLiteral("Bank"));
    log->LogStrTimeFmt(QStringLiteral("Ответ %1, код %2"), QStringLiteral("ошибка %2"), 5);
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("10.05.2024 09:30:00 Ответ ошибка %2, код 5\r\n"));
}

TEST_F(LoggerExtTest, FolderALink_NothingWritten)
{
    const QString elsewhere = kel::test::TestEnv::tempDir() + QStringLiteral("/ext-elsewhere");
    QDir(elsewhere).removeRecursively();
    QDir().mkpath(elsewhere);
    QDir().mkpath(TLogger::GetLogDir());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(TLogger::GetLogDir() + QStringLiteral("Bank")).constData()), 0);
    TLoggerExt* log = make(QStringLiteral("Sber"), QStringLiteral("Bank"));
    log->LogStr(QStringLiteral("запрос"));
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());
    QDir(elsewhere).removeRecursively();
}

} // namespace
