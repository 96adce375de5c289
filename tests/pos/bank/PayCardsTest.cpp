// The shared part of the back-ends: the failure report, the choice of back-end by the bank type,
// kopecks, the library folder check and the sum format of the log.
#include "BankFixture.h"
#include "bank/PayCards.h"
#include "foundation/KelExcept.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace kel::pos;
using namespace kel::pos::test;

TEST(PayCards, RaiseError_LogsWithPrefixAndRaisesWithModuleLine)
{
    TLogger::Reset();
    TLogger::SetConfig({}, kel::test::TestEnv::tempDir() + QStringLiteral("/paycards-raise"));
    QObject owner;
    auto* log = new TLoggerExt(&owner, QStringLiteral("PayCard"), QStringLiteral("PayCard"));
    struct Case {
        QString mess;
        QString logged;
    };
    for (const Case& c : {Case{QStringLiteral("ПинПад не найден"), QStringLiteral("Ошибка : ПинПад не найден")},
                          Case{QStringLiteral("Ошибка инициализации 5"), QStringLiteral("Ошибка инициализации 5")}}) {
        try {
            RaiseError(c.mess, log);
            FAIL() << "no exception";
        } catch (const EPayCardError& e) {
            EXPECT_EQ(e.message(), c.mess + QStringLiteral("\r\nМОДУЛЬ ПЛАТЕЖНЫХ КАРТ"));
        }
        QFile f(log->LogFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(c.logged + QStringLiteral("\r\n"))) << c.logged.toStdString();
        EXPECT_FALSE(c.logged.startsWith(QStringLiteral("Ошибка : Ошибка")));
    }
    // A library's own text goes behind the separator: logged, never shown to the cashier.
    try {
        RaiseError(QStringLiteral("Ошибка загрузки библиотеки Pilot_nt.so (/opt/bank/Pilot_nt.so)"), log,
                   QStringLiteral("Unknown error"));
        FAIL() << "no exception";
    } catch (const EPayCardError& e) {
        EXPECT_EQ(GetDisplayMessage(e),
                  QStringLiteral("Ошибка загрузки библиотеки Pilot_nt.so (/opt/bank/Pilot_nt.so)\r\nМОДУЛЬ ПЛАТЕЖНЫХ КАРТ"));
        EXPECT_EQ(GetOriginalMessage(e), QStringLiteral("Unknown error"));
    }
    QFile f(log->LogFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kel::fromCp1251(f.readAll()).contains(QStringLiteral("Unknown error")));
    TLogger::Reset();
}

TEST(PayCards, CreatePayCards_ExactCaseSensitiveNames)
{
    struct Case {
        QString name;
        bool made;
    };
    for (const Case& c : {Case{QStringLiteral("СБРФ"), true}, Case{QStringLiteral("InPas"), true},
                          Case{QStringLiteral("Arcus"), true}, Case{QStringLiteral("inpas"), false},
                          Case{QStringLiteral("сбрф"), false}, Case{QStringLiteral("ARCUS"), false},
                          Case{QStringLiteral(" InPas"), false}, Case{QString(), false}})
        EXPECT_EQ(CreatePayCards(c.name) != nullptr, c.made) << c.name.toStdString();
}

TEST(PayCards, PayKopecks_TruncatesTheScaledInteger)
{
    struct Case {
        const char* sum;
        std::int64_t kopecks;
    };
    for (const Case& c : {Case{"123.456", 12345}, Case{"10.005", 1000}, Case{"10.9999", 1099}, Case{"0", 0},
                          Case{"300", 30000}, Case{"0.01", 1}})
        EXPECT_EQ(PayKopecks(M(c.sum)), c.kopecks) << c.sum;
}

TEST(PayCards, FormatSum15_DecimalCommaRightAligned)
{
    EXPECT_EQ(FormatSum15(M("1234.5")), QStringLiteral("        1234,50"));
    EXPECT_EQ(FormatSum15(M("0")).size(), 15);
}

TEST(PayCards, BankLibraryRefusal_OwnerAndWritersChecked)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/lib");
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    const QString file = dir + QStringLiteral("/Pilot_nt.so");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(QFile::encodeName(file).constData(), 0600);
    EXPECT_TRUE(BankLibraryRefusal(dir, QStringLiteral("Pilot_nt.so")).isEmpty());

    EXPECT_TRUE(BankLibraryRefusal(QStringLiteral("lib"), QStringLiteral("Pilot_nt.so")).contains(QStringLiteral("не абсолютный")));
    EXPECT_TRUE(BankLibraryRefusal(dir, QStringLiteral("ArcCom.so")).contains(QStringLiteral("не найден")));

    ::chmod(QFile::encodeName(file).constData(), 0666);
    EXPECT_EQ(BankLibraryRefusal(dir, QStringLiteral("Pilot_nt.so")),
              QStringLiteral("файл %1 доступен для записи другим пользователям").arg(QFileInfo(file).canonicalFilePath()));
    ::chmod(QFile::encodeName(file).constData(), 0600);
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    // The folder's own words agree with it: "папка … доступна".
    EXPECT_EQ(BankLibraryRefusal(dir, QStringLiteral("Pilot_nt.so")),
              QStringLiteral("папка %1 доступна для записи другим пользователям").arg(QFileInfo(dir).canonicalFilePath()));
    ::chmod(QFile::encodeName(dir).constData(), 0700);

    // A link is judged by where it leads: a file in a folder anyone may write is refused.
    const QString open = tmp.path() + QStringLiteral("/open");
    QDir().mkpath(open);
    QFile::copy(file, open + QStringLiteral("/ArcCom.so"));
    ::chmod(QFile::encodeName(open).constData(), 0777);
    QFile::link(open + QStringLiteral("/ArcCom.so"), dir + QStringLiteral("/ArcCom.so"));
    EXPECT_TRUE(BankLibraryRefusal(dir, QStringLiteral("ArcCom.so")).contains(QStringLiteral("для записи")));
    ::chmod(QFile::encodeName(open).constData(), 0700);

    // Root's own system folder passes.
    EXPECT_TRUE(BankLibraryRefusal(QStringLiteral("/usr/lib"), QStringLiteral("os-release")).isEmpty()
                || !QFile::exists(QStringLiteral("/usr/lib/os-release")));
}

// The libraries a bank's library needs are judged where the system's loader finds them: a
// neighbour others may write is refused before any code runs; the file judged is the one to load.
TEST(PayCards, BankLibraryRefusal_TheLibrariesItNeedsToo)
{
    QTemporaryDir tmp;
    const QString dir = QFileInfo(tmp.path()).canonicalFilePath() + QStringLiteral("/bank");
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_TRUSTLIB_DIR "/libkeltrustrunpath.so"), dir + QStringLiteral("/Pilot_nt.so")));
    const QString neighbour = dir + QStringLiteral("/libkelneighbour.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_TRUSTLIB_DIR "/libkelneighbour.so"), neighbour));
    ::chmod(QFile::encodeName(neighbour).constData(), 0666);
    QString judged;
    EXPECT_EQ(BankLibraryRefusal(dir, QStringLiteral("Pilot_nt.so"), &judged),
              QStringLiteral("библиотека libkelneighbour.so (её требует %1/Pilot_nt.so) ищется в папке %1: "
                             "файл %2 доступен для записи другим пользователям")
                  .arg(dir, neighbour));
    ::chmod(QFile::encodeName(neighbour).constData(), 0644);
    EXPECT_EQ(BankLibraryRefusal(dir, QStringLiteral("Pilot_nt.so"), &judged), QString());
    EXPECT_EQ(judged, dir + QStringLiteral("/Pilot_nt.so"));
}

// Every folder on the way to the library is judged, not only its own: a folder above it that
// anyone may write lets its content be swapped. A sticky folder (others may add names there but
// not take ours away) holds a library of the user's own; a link planted there by another user
// is refused.
TEST(PayCards, BankLibraryRefusal_EveryFolderOnTheWayAndStickyFolders)
{
    QTemporaryDir tmp;
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    const auto plant = [](const QString& folder, mode_t mode) {
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/Pilot_nt.so"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ::chmod(QFile::encodeName(f.fileName()).constData(), 0600);
        ::chmod(QFile::encodeName(folder).constData(), mode);
        return f.fileName();
    };

    plant(root + QStringLiteral("/open/lib"), 0700);
    ::chmod(QFile::encodeName(root + QStringLiteral("/open")).constData(), 0777);
    EXPECT_EQ(BankLibraryRefusal(root + QStringLiteral("/open/lib"), QStringLiteral("Pilot_nt.so")),
              QStringLiteral("папка %1/open доступна для записи другим пользователям").arg(root));

    plant(root + QStringLiteral("/sticky"), 01777);
    EXPECT_EQ(BankLibraryRefusal(root + QStringLiteral("/sticky"), QStringLiteral("Pilot_nt.so")), QString());

    const QString own = plant(root + QStringLiteral("/own"), 0700);
    QDir().mkpath(root + QStringLiteral("/sticky2"));
    ::chmod(QFile::encodeName(root + QStringLiteral("/sticky2")).constData(), 01777);
    const QString link = root + QStringLiteral("/sticky2/Pilot_nt.so");
    ASSERT_TRUE(QFile::link(own, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    EXPECT_EQ(BankLibraryRefusal(root + QStringLiteral("/sticky2"), QStringLiteral("Pilot_nt.so")),
              QStringLiteral("ссылка %1 принадлежит другому пользователю (uid 65534)").arg(link));
}
