/*
 * Checks a secondary log, one per prefix, by writing entries and comparing the files on disk byte
 * for byte. The fixture resets the static program log, empties its folder and gives each log made
 * through it a clock that reads the fixture's own time. Tests then plant files, links or folder
 * modes, log a few entries and look at the name, text and neighbours of the resulting file. The
 * masking tests feed JSON, URLs and prose through the same path, or ask for the masked text
 * directly. State in the program log matters throughout: relative folders hang below its folder,
 * and a refused folder is also reported there.
 */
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

// The program log's private default: the user's own data folder.
QString privateLogDir() { return TLogger::GetAppDir() + QStringLiteral("Log/"); }

// Gives every test an empty log folder and a fixed morning, 10.05.2024 09:30:00, which is where
// the dates in expected file names and time stamps come from.
class LoggerExtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program log is static and outlives a test, so leftovers of the previous one go
        // first. The name and the empty configuration must be set before the folder is asked for
        // below, or another folder would be emptied.
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, {});
        now = QDateTime(QDate(2024, 5, 10), QTime(9, 30, 0));
        QDir(TLogger::GetLogDir()).removeRecursively();
    }
    void TearDown() override { TLogger::Reset(); }

    // Hands the log to the owner member; no test deletes it. The clock captures the fixture and
    // reads its time at each call, so moving that time in a test also moves it for logs already
    // made.
    TLoggerExt* make(const QString& prefix, const QString& dir = {})
    {
        auto* log = new TLoggerExt(&owner, prefix, dir);
        log->SetClock([this] { return now; });
        return log;
    }
    // A file that cannot be opened and an empty one both come back as empty text, so an emptiness
    // check alone does not prove that the file exists.
    static QString read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Makes the missing folders and then an empty file; an existing file would be truncated. The
    // assertion inside ends only this helper, not the test that called it.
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
    // Making the log must not touch the disk. The folder is looked for before the first entry and
    // is expected to be missing, and only the entry creates it.
    TLoggerExt* log = make(QStringLiteral("Sber"), QStringLiteral("Bank"));
    const QString dir = TLogger::GetLogDir() + QStringLiteral("Bank/");
    EXPECT_EQ(log->LogDir(), dir);
    EXPECT_FALSE(QFileInfo::exists(dir));
    log->LogStrTime(QStringLiteral("запрос"));
    EXPECT_EQ(log->LogFile(), dir + QStringLiteral("Sber_2024_05_10.log"));
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("10.05.2024 09:30:00 запрос\r\n"));
    // Qt keeps one hexadecimal digit per class of user, so 0x0077 covers group and others. The
    // octal 077 would test different bits here.
    EXPECT_EQ(QFileInfo(log->LogFile()).permissions() & 0x0077, 0);
}

TEST_F(LoggerExtTest, EmptyAndAbsoluteFolders)
{
    EXPECT_EQ(make(QStringLiteral("A"))->LogDir(), TLogger::GetLogDir());
    // The doubled slashes are there on purpose: the folder has to come back with single ones and
    // with a slash at its end, since file names are appended to it directly.
    const QString abs = kel::test::TestEnv::tempDir() + QStringLiteral("//ext//logs");
    EXPECT_EQ(make(QStringLiteral("A"), abs)->LogDir(), kel::test::TestEnv::tempDir() + QStringLiteral("/ext/logs/"));
}

TEST_F(LoggerExtTest, ThirtyOneDailyFiles_NewDayLeavesThirtyOlderAndTheNewOne)
{
    const QString dir = TLogger::GetLogDir() + QStringLiteral("Loyalty/");
    const QDate first(2024, 4, 9);
    // Thirty-one days from 9 April run to 9 May, so the clock's day, 10 May, has no file yet. The
    // first entry must prune these to 30, dropping 9 April, and then add its own, which makes 31
    // again.
    for (int i = 0; i < 31; ++i)
        touch(dir + QStringLiteral("Maxma_%1.log").arg(first.addDays(i).toString(QStringLiteral("yyyy_MM_dd"))));
    // No file count is set here, so the numbers checked below pin the default of 30 older files.
    TLoggerExt* log = make(QStringLiteral("Maxma"), QStringLiteral("Loyalty"));
    log->LogStr(QStringLiteral("x"));
    const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 31);
    EXPECT_FALSE(files.contains(QStringLiteral("Maxma_2024_04_09.log")));
    EXPECT_TRUE(files.contains(QStringLiteral("Maxma_2024_04_10.log")));
    EXPECT_TRUE(files.contains(QStringLiteral("Maxma_2024_05_10.log")));
}

// Prefixes here are chosen to collide: one begins with the other, and one set of files differs
// from its log's prefix only in case. Pruning has to tell them apart by the date that follows the
// prefix.
TEST_F(LoggerExtTest, EachPrefixHasItsOwnFilesAndPrunesOnlyThem)
{
    const QString dir = TLogger::GetLogDir();
    for (int d = 1; d <= 5; ++d) {
        touch(dir + QStringLiteral("Sber_Test_2024_05_0%1.log").arg(d));
        touch(dir + QStringLiteral("SBER_2024_05_0%1.log").arg(d));
    }
    // Starts with the prefix but has no date after it, so it is not a daily file and has to
    // survive the pruning.
    touch(dir + QStringLiteral("Sber_notes.log"));
    TLoggerExt* sber = make(QStringLiteral("Sber"));
    TLoggerExt* other = make(QStringLiteral("Sber_Test"));
    // The limit belongs to this one log. The other keeps its default, so none of its five older
    // files may go.
    sber->SetFileCount(2);
    sber->LogStr(QStringLiteral("one"));
    other->LogStr(QStringLiteral("two"));
    EXPECT_NE(sber->LogFile(), other->LogFile());
    EXPECT_EQ(read(sber->LogFile()), QStringLiteral("one\r\n"));
    EXPECT_EQ(read(other->LogFile()), QStringLiteral("two\r\n"));
    const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    // Requires four digits right after the prefix, so the Sber_Test files do not match. Ignoring
    // case lets it count the SBER files together with today's Sber one.
    const QRegularExpression sberDaily(QStringLiteral(R"(^sber_\d{4}_\d{2}_\d{2}\.log$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    EXPECT_EQ(files.filter(sberDaily).size(), 3);  // pruned to two, then today's
    // Five files made above plus today's.
    EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^Sber_Test_"))).size(), 6);
    EXPECT_TRUE(files.contains(QStringLiteral("Sber_notes.log")));
}

TEST_F(LoggerExtTest, EntryLineBreaksIndentAndSingleLineMode)
{
    TLoggerExt* log = make(QStringLiteral("Olx"));
    log->LogStr(QStringLiteral("ends\r\n"));
    log->LogStr(QStringLiteral("indented"), 2);
    log->SetSingleLine(true);
    // In single-line mode the outer blanks go and each inner line break becomes one space. The two
    // spaces after the brace are that space and the one that already stood before "a".
    log->LogStr(QStringLiteral("  {\r\n \"a\": 1\r\n}\r\n"));
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("ends\r\n  indented\r\n{  \"a\": 1 }\r\n"));
}

TEST_F(LoggerExtTest, NewDay_NewFile)
{
    TLoggerExt* log = make(QStringLiteral("Bank"));
    log->LogStr(QStringLiteral("вечер"));
    // The name has to be kept before the clock moves, because the log reports its current file and
    // that changes with the next entry.
    const QString first = log->LogFile();
    now = now.addDays(1);
    log->LogStr(QStringLiteral("утро"));
    EXPECT_NE(log->LogFile(), first);
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("утро\r\n"));
}

TEST_F(LoggerExtTest, RegisteredSecrets_AreNeverWritten)
{
    TLoggerExt* log = make(QStringLiteral("CloudLoyalty"));
    // The shorter secret is a beginning of the longer one and is registered first. If it were also
    // replaced first, the header would read ***-123-secret and most of the longer secret would be
    // written.
    log->AddSecret(QStringLiteral("tok"));
    log->AddSecret(QStringLiteral("tok-123-secret"));
    // An empty secret has to be ignored: an empty text is found at every position, so masking it
    // would spoil every entry.
    log->AddSecret(QString());
    log->LogStr(QStringLiteral("POST /api X-Processing-Key: tok-123-secret; short: tok"));
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("POST /api X-Processing-Key: ***; short: ***\r\n"));
}

// A short secret of digits may turn up by chance inside sums and numbers, so it is masked only
// where it stands as a value of its own.
TEST_F(LoggerExtTest, ShortSecret_MaskedWhereItStands_TheSameDigitsElsewhereKept)
{
    TLoggerExt* log = make(QStringLiteral("CloudLoyalty"));
    log->SetSingleLine(true);
    log->AddSecret(QStringLiteral("4821"));
    // What touches the digits decides. A letter or digit beside them keeps them, as in 14821 or
    // 4821x, and so does a point followed by a digit, as in 4821.50. A point that ends a sentence
    // does not, and a comma between array items separates values, so in [4821,14821] the first is
    // masked.
    const struct {
        const char* entry;
        const char* written;
    } cases[] = {
        {R"(RES: {"code":"4821"})", R"(RES: {"code":"***"})"},
        {R"(RES: {"code": 4821, "x": 1})", R"(RES: {"code": ***, "x": 1})"},
        {"GET /check?code=4821&phone=7", "GET /check?code=***&phone=7"},
        {R"(REQ: {"totalAmount":14821.00,"id":"84821","sum":"4821.50"})", R"(REQ: {"totalAmount":14821.00,"id":"84821","sum":"4821.50"})"},
        {"Чек 4821 на 4 821,00, DocID 482100, сумма 4821.50", "Чек *** на 4 821,00, DocID 482100, сумма 4821.50"},
        {R"(RES: {"codes":["4821"],"more":["1", "4821"]})", R"(RES: {"codes":["***"],"more":["1", "***"]})"},
        {R"(RES: {"sums":[4821,14821]})", R"(RES: {"sums":[***,14821]})"},
        // Edged by a bracket, an XML element, apostrophes, blanks; escaped inside a string.
        {"Введите код (4821) из SMS", "Введите код (***) из SMS"},
        {"<Code>4821</Code><Id>48210</Id>", "<Code>***</Code><Id>48210</Id>"},
        {"code '4821', DocID-4821x", "code '***', DocID-4821x"},
        {"SMS 4821", "SMS ***"},
        {R"(RES: {"echo":"{\"code\":\"4821\",\"n\":48211}"})", R"(RES: {"echo":"{\"code\":\"***\",\"n\":48211}"})"},
        // A step of a URL's path (also escaped in JSON), before an end of sentence, a fragment, a hyphen.
        {"GET /api/codes/4821/confirm?x=4821.5", "GET /api/codes/***/confirm?x=4821.5"},
        {"POST /confirm/4821?card=7 /confirm/4821", "POST /confirm/***?card=7 /confirm/***"},
        {R"(RES: {"url":"https:\/\/x.ru\/c\/4821\/ok"})", R"(RES: {"url":"https:\/\/x.ru\/c\/***\/ok"})"},
        {"Код 4821. Код 4821#1, код 4821-действителен", "Код ***. Код ***#1, код ***-действителен"},
    };
    // All rows go through one log into one file, so the expected text is gathered in the same
    // order and compared once at the end.
    QString expected;
    for (const auto& c : cases) {
        log->LogStr(QString::fromUtf8(c.entry));
        expected += QString::fromUtf8(c.written) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(read(log->LogFile()), expected);
}

// A field is recognised by its whole name in any case, so ConfirmationToken matches while tickets
// and myticket do not. The name and the blanks round the colon stay as written, and a number is
// replaced by a quoted mask, which keeps the body valid JSON.
TEST_F(LoggerExtTest, SecretFields_MaskedInBodiesAndParameters)
{
    TLoggerExt* log = make(QStringLiteral("olekstra"));
    log->AddSecretField(QStringLiteral("confirmationToken"));
    log->AddSecretField(QStringLiteral("ticket"));
    log->LogStr(QStringLiteral(R"(REQ: {"voucherId":"v-1","ConfirmationToken" : "ab\"c-77","ticket":12345})"));
    // In a query the value ends at the next ampersand, so the id after it is kept.
    log->LogStr(QStringLiteral("GET /confirm?ticket=tk-9&id=3"));
    log->LogStr(QStringLiteral(R"(RES: {"tickets":"kept","myticket":"kept"})"));
    EXPECT_EQ(read(log->LogFile()),
              QStringLiteral(R"(REQ: {"voucherId":"v-1","ConfirmationToken" : "***","ticket":"***"})") + QStringLiteral("\r\n") +
                  QStringLiteral("GET /confirm?ticket=***&id=3\r\n") +
                  QStringLiteral(R"(RES: {"tickets":"kept","myticket":"kept"})") + QStringLiteral("\r\n"));
}

TEST_F(LoggerExtTest, SecretFields_WholeValueOfAnyType_EscapedOrCut)
{
    TLoggerExt* log = make(QStringLiteral("Maxma"));
    log->AddSecretField(QStringLiteral("phone"));
    log->AddSecretField(QStringLiteral("card"));
    // Holds a slash and a quote, the characters that JSON may write escaped, so the same secret
    // can appear in several spellings that all have to be found.
    log->AddSecret(QStringLiteral("tok/en\"long-secret"));
    log->AddSecret(QStringLiteral("Ключ<1>😀секрет"));
    // A reply cut for the log at its size limit, with the note of its whole size.
    const QString cutNote = QStringLiteral(" ... [в журнал записаны первые 28 из 9000 символов]");
    // Each row is checked through Masked without a file. In rows with a cut reply, the value has
    // no end, so everything after it goes, the note of the size included, and a closing quote is
    // supplied. In the cut echo the outer string's own quote ends the value, and the rest is kept.
    const struct {
        const char* name;
        QString entry;
        QString written;
    } cases[] = {
        {"an array", QStringLiteral(R"({"phone":["79161234567", "79161234568"],"id":1})"),
         QStringLiteral(R"({"phone":"***","id":1})")},
        {"an object, brackets in its strings", QStringLiteral(R"({"Card" : {"number":"4276 00]}01","exp":"12/27"}, "sum":5})"),
         QStringLiteral(R"({"Card" : "***", "sum":5})")},
        {"null and a number", QStringLiteral(R"({"phone":null,"card":4276000000000001})"),
         QStringLiteral(R"({"phone":"***","card":"***"})")},
        {"a body echoed in a string", QStringLiteral(R"(ERR {"echo":"{\"phone\":\"79161234567\",\"x\":1}"})"),
         QStringLiteral(R"(ERR {"echo":"{\"phone\":\"***\",\"x\":1}"})")},
        {"an array echoed in a string", QStringLiteral(R"({"echo":"{\"card\":[\"4276\",{\"n\":\"0001\"}],\"x\":2}"})"),
         QStringLiteral(R"({"echo":"{\"card\":\"***\",\"x\":2}"})")},
        {"a value holding escaped quotes, echoed", QStringLiteral(R"({"echo":"{\"phone\":\"7\\\"916\\\\\",\"x\":3}"})"),
         QStringLiteral(R"({"echo":"{\"phone\":\"***\",\"x\":3}"})")},
        {"echoed twice", QStringLiteral(R"({"a":"{\"b\":\"{\\\"phone\\\":\\\"79161234567\\\"}\"}"})"),
         QStringLiteral(R"({"a":"{\"b\":\"{\\\"phone\\\":\\\"***\\\"}\"}"})")},
        {"an echo cut inside the value", QStringLiteral(R"({"echo":"{\"phone\":\"7916"})"),
         QStringLiteral(R"({"echo":"{\"phone\":\"***\""})")},
        {"a reply cut inside a string value", QStringLiteral(R"(RESP: {"x":1,"phone":"791612)") + cutNote,
         QStringLiteral(R"(RESP: {"x":1,"phone":"***")")},
        {"a reply cut inside an array", QStringLiteral(R"(RESP: {"card":["4276 0000", "4276 00)") + cutNote,
         QStringLiteral(R"(RESP: {"card":"***")")},
        {"the names as values, longer names", QStringLiteral(R"({"field":"phone","phones":"kept","card_id":7})"),
         QStringLiteral(R"({"field":"phone","phones":"kept","card_id":7})")},
        {"a registered secret escaped in an echo", QStringLiteral(R"({"echo":"key=tok/en\"long-secret; raw tok/en"long-secret"})"),
         QStringLiteral(R"({"echo":"key=***; raw ***"})")},
        {"its slash escaped, once and twice", QStringLiteral(R"({"k":"tok\/en\"long-secret","a":"{\"k\":\"tok\\\/en\\\"long-secret\"}"})"),
         QStringLiteral(R"({"k":"***","a":"{\"k\":\"***\"}"})")},
        {"as \\u escapes, either case", QStringLiteral(R"({"k":"tok\u002fen\u0022long-secret","m":"tok\u002Fen\"long\u002Dsecret"})"),
         QStringLiteral(R"({"k":"***","m":"***"})")},
        {"a secret of letters beyond ASCII as \\u escapes",
         QStringLiteral(R"({"k":"\u041a\u043b\u044e\u0447\u003c1\u003e\ud83d\ude00\u0441\u0435\u043a\u0440\u0435\u0442","r":"Ключ<1>😀секрет"})"),
         QStringLiteral(R"({"k":"***","r":"***"})")},
        {"another text of the same letters kept", QStringLiteral(R"({"k":"tok/en-long-secret","u":"\u041a\u043b\u044e\u0447"})"),
         QStringLiteral(R"({"k":"tok/en-long-secret","u":"\u041a\u043b\u044e\u0447"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as standard strings so that a failure prints readable text.
        EXPECT_EQ(log->Masked(c.entry).toStdString(), c.written.toStdString());
    }
}

TEST_F(LoggerExtTest, SecretField_MaskedBeforeTheBodyIsCut)
{
    // A 64 K cut that falls inside the phone's value: none of its digits is written.
    TLoggerExt* log = make(QStringLiteral("Maxma"));
    log->AddSecretField(QStringLiteral("phone"));
    // The head comes to 8 + 65516 + 11 = 65535 characters, so the phone's digits begin right at
    // the 64 K mark.
    const QString head = QStringLiteral(R"({"pad":")") + QString(64 * 1024 - 20, u'x') + QStringLiteral(R"(","phone":")");
    const QString body = head + QStringLiteral(R"(79161234567"})");
    // Four characters past the head leave 7916 of the phone in the entry. The test does the
    // cutting itself, so the log receives a string value that is never closed.
    const qsizetype limit = head.size() + 4;
    log->LogStr(QStringLiteral("RESP: ") + body.left(limit) +
                QStringLiteral(" ... [в журнал записаны первые %1 из %2 символов]").arg(limit).arg(body.size()));
    const QString text = read(log->LogFile());
    // The entry must end right after the mask: the note of the size followed an unfinished value
    // and goes with it.
    EXPECT_TRUE(text.endsWith(QStringLiteral(R"("phone":"***")") + QStringLiteral("\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("7916")));
}

TEST_F(LoggerExtTest, PlantedDailyFile_SecondHardLink_NeverWrittenInto)
{
    const QString dir = TLogger::GetLogDir() + QStringLiteral("Loyalty/");
    const QString file = dir + QStringLiteral("Maxma_2024_05_10.log");
    const QString peek = kel::test::TestEnv::tempDir() + QStringLiteral("/ext-peek.log");
    touch(file);
    // A link cannot be made over an existing name, so one left by an earlier run goes first. Both
    // names must also lie on one file system.
    QFile::remove(peek);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(peek).constData()), 0);
    TLoggerExt* log = make(QStringLiteral("Maxma"), QStringLiteral("Loyalty"));
    log->LogStr(QStringLiteral("REQ: телефон 79161234567"));
    log->LogStr(QStringLiteral("RES: ok"));
    EXPECT_TRUE(read(peek).isEmpty());
    EXPECT_EQ(log->LogFile(), file);
    // The notice carries a time stamp though the entries are logged without one, and comes before
    // them in the new file. The two links it counts are the day's file and the peek name.
    EXPECT_EQ(read(file), QStringLiteral("10.05.2024 09:30:00 Файл журнала отклонён: у файла %1 есть другие имена "
                                         "(жёстких ссылок: 2). Он переименован в Maxma_2024_05_10.log.refused-1, "
                                         "записи идут в новый файл\r\nREQ: телефон 79161234567\r\nRES: ok\r\n")
                              .arg(file));
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".refused-1")));
}

TEST_F(LoggerExtTest, AbsoluteFolderOpenToOthers_PrivateDefaultTakesOver_SaidOnce)
{
    const QString open = kel::test::TestEnv::tempDir() + QStringLiteral("/ext-open");
    QDir(open).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(open + QStringLiteral("/logs")));
    // The open folder is the parent, not the log folder itself: whoever can write there could swap
    // the folder below it. The mode is set separately because the one given at creation is
    // narrowed by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    TLoggerExt* log = make(QStringLiteral("Sber"), open + QStringLiteral("/logs"));
    log->LogStr(QStringLiteral("запрос"));
    log->LogStr(QStringLiteral("ответ"));
    EXPECT_TRUE(QDir(open + QStringLiteral("/logs")).entryList(QDir::Files).isEmpty());
    // The replacement is the private folder itself, with no subfolder, and the file keeps its
    // prefix and date.
    EXPECT_EQ(log->LogFile(), privateLogDir() + QStringLiteral("Sber_2024_05_10.log"));
    EXPECT_EQ(read(log->LogFile()),
              QStringLiteral("10.05.2024 09:30:00 Папка журнала %1/logs/ отклонена: папка %1 доступна для записи другим "
                             "пользователям. Журнал Sber ведётся в %2\r\nзапрос\r\nответ\r\n")
                  .arg(open, privateLogDir()));
    // The program log says it too, once.
    TLogger::Init(3, false);
    // The refusal happened before the program log was started, so the notice has to be kept until
    // its first line and then not be repeated with the second.
    TLogger::LogStr(QStringLiteral("строка"));
    TLogger::LogStr(QStringLiteral("ещё"));
    const QString program = read(TLogger::GetLogFile());
    EXPECT_EQ(program.count(QStringLiteral("Папка журнала %1/logs/ отклонена").arg(open)), 1);
}

TEST_F(LoggerExtTest, FormattedEntry_AValueHoldingAPlaceholderIsWrittenAsItIs)
{
    TLoggerExt* log = make(QStringLiteral("Bank"));
    // Filling the places one after another would go wrong: the first value brings in its own %2,
    // and the 5 would then replace both, giving "ошибка 5, код 5".
    log->LogStrTimeFmt(QStringLiteral("Ответ %1, код %2"), QStringLiteral("ошибка %2"), 5);
    EXPECT_EQ(read(log->LogFile()), QStringLiteral("10.05.2024 09:30:00 Ответ ошибка %2, код 5\r\n"));
}

TEST_F(LoggerExtTest, FolderALink_NothingWritten)
{
    const QString elsewhere = kel::test::TestEnv::tempDir() + QStringLiteral("/ext-elsewhere");
    QDir(elsewhere).removeRecursively();
    QDir().mkpath(elsewhere);
    // The fixture removed this folder, and the link needs it to exist.
    QDir().mkpath(TLogger::GetLogDir());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(TLogger::GetLogDir() + QStringLiteral("Bank")).constData()), 0);
    TLoggerExt* log = make(QStringLiteral("Sber"), QStringLiteral("Bank"));
    log->LogStr(QStringLiteral("запрос"));
    // Checks only that nothing went through the link; where the entry ended up instead is left
    // open.
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());
    QDir(elsewhere).removeRecursively();
}

} // namespace
