// The loader of the vendor's ATOL driver 10 library on the simulated register's library face: where
// it looks, a library or a function missing, the vendor's error codes and texts reaching the
// cashier, the settings text and the settings dialog, Cyrillic texts and byte values crossing the
// wchar_t boundary into the register's journal, and a day of documents through both roads leaving
// identical journals.
#include "Atol10Bills.h"
#include "Atol10Fixture.h"
#include "Atol10Route.h"
#include "TestEnv.h"
#include "fiscal/atol10/FptrLib.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <functional>
#include <utility>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol10sim;
using namespace kel::pos::test;

namespace {

QString WriteIni(const QString& name, const QByteArray& text)
{
    const QString path = QDir(kel::test::TestEnv::tempDir()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return path;
}

class Atol10Lib : public ::testing::Test, public Atol10Fixture {
protected:
    Atol10Lib() { UseFptrLibrary(Atol10SimLibrary()); }
    ~Atol10Lib() override { UseAtol10Route(); }

    // The message of the start error the alias meets, or the empty text when the driver was made.
    QString StartError(const QString& alias)
    {
        try {
            create(alias);
        } catch (const EKkmVendorMissing& e) {
            EXPECT_TRUE(IsFatalException(e));
            EXPECT_EQ(e.Control(), FptrLibControl());
            EXPECT_FALSE(KkmCreated());
            return e.message();
        }
        return {};
    }

    // A day of documents; the register's journal as JSON, its file names left out.
    QJsonArray Day(const QString& alias)
    {
        sim().Edit([](TSimState& s) {
            s = TSimState();
            s.Shift = 41;
        });
        clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        TAtol10Bills bills;
        create(alias);
        TFiscInfo fisc;
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bills.Bill(btSale), bills.Items(), fisc);
        kkm().RegBill(bills.Bill(btCancel), bills.Items(btCancel), fisc);
        kkm().RegBill(bills.Bill(btReturn), bills.Items(btReturn), fisc);
        kkm().RegAvans(bills.Bill(btAvansPay));
        kkm().RegCache(bills.Bill(btPutSum));
        kkm().PrintGoodBill(bills.Bill(), bills.Items());
        kkm().PrintReport(repX);
        delete &Kkm();
        return sim().Read().toJson().value(QStringLiteral("journal")).toArray();
    }
};

TEST_F(Atol10Lib, TheSettingThenTheProgramsFolderThenTheSystemsSearchPath)
{
    const QString program = QCoreApplication::applicationDirPath();
    SetFptrIniFile(WriteIni(QStringLiteral("no-setting.ini"), "[Db]\r\nPath=x\r\n"));
    EXPECT_EQ(FptrLibCandidates(), (QStringList{program + QStringLiteral("/libfptr10.so"), QStringLiteral("libfptr10.so")}));
    // A file named alone; a folder gets the library's name; a relative path counts from the program.
    SetFptrIniFile(WriteIni(QStringLiteral("file.ini"), "[Atol10]\r\nLibrary=/opt/atol/lib/libfptr10.so\r\n"));
    EXPECT_EQ(FptrLibCandidates(), QStringList{QStringLiteral("/opt/atol/lib/libfptr10.so")});
    const QString folder = QFileInfo(Atol10SimLibrary()).absolutePath();
    SetFptrIniFile(WriteIni(QStringLiteral("folder.ini"), "[Atol10]\r\nLibrary=" + QFile::encodeName(folder) + "\r\n"));
    EXPECT_EQ(FptrLibCandidates(), QStringList{folder + QStringLiteral("/libfptr10.so")});
    SetFptrIniFile(WriteIni(QStringLiteral("relative.ini"), "[Atol10]\r\nLibrary=atol/libfptr10.so\r\n"));
    EXPECT_EQ(FptrLibCandidates(), QStringList{program + QStringLiteral("/atol/libfptr10.so")});
    // Through the folder setting the driver is made on the library found there.
    SetFptrIniFile(WriteIni(QStringLiteral("folder.ini"), "[Atol10]\r\nLibrary=" + QFile::encodeName(folder) + "\r\n"));
    EXPECT_EQ(StartError(KkmAliasAtolD10_7), QString());
    EXPECT_TRUE(KkmCreated());
}

TEST_F(Atol10Lib, AMissingLibraryIsTheFatalStartErrorNamingTheAliasAndEveryPathTried)
{
    for (const TAtol10Edition& edition : kAtol10Editions) {
        SCOPED_TRACE(edition.Name);
        UseFptrLibrary(QStringLiteral("/nowhere/libfptr10.so"));
        const QString text = StartError(*edition.Alias);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Драйвер ККМ «%1»: библиотека драйвера АТОЛ v10 не найдена "
                                                   "(/nowhere/libfptr10.so — ")
                                        .arg(*edition.Alias)))
            << text.toStdString();
    }
    // Nothing configured: the program's folder and the system's search path, both named.
    SetFptrIniFile(WriteIni(QStringLiteral("empty.ini"), ""));
    const QString text = StartError(KkmAliasAtolD10);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Драйвер ККМ «АТОЛ 10»: библиотека драйвера АТОЛ v10 не найдена (")
                                + QCoreApplication::applicationDirPath() + QStringLiteral("/libfptr10.so — ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("; libfptr10.so (системные папки библиотек) — нет ни в одной из папок: ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u')'));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(Atol10Lib, ALibraryLackingAFunctionTheDriversCallIsRefusedNamingIt)
{
    UseFptrLibrary(Atol10LackingLibrary());
    EXPECT_EQ(StartError(KkmAliasAtolD10_6_3),
              QStringLiteral("Драйвер ККМ «АТОЛ 10.6.3»: библиотека драйвера АТОЛ v10 не подходит (%1 — нет функции "
                             "libfptr_util_form_tlv)")
                  .arg(Atol10LackingLibrary()));
    // The settings dialog alone may be missing.
    UseFptrLibrary(Atol10NoDialogLibrary());
    EXPECT_EQ(StartError(KkmAliasAtolD10_7), QString());
}

// A copy of the marking library (its constructor leaves a mark) as folder/libfptr10.so, the
// folder made with folderMode and the file with fileMode; the file's path.
QString PlantMarkerLibrary(const QString& folder, mode_t folderMode, mode_t fileMode = 0755)
{
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/libfptr10.so");
    QFile::remove(file);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ATOL10_MARKER_LIB), file));
    ::chmod(QFile::encodeName(file).constData(), fileMode);
    ::chmod(QFile::encodeName(folder).constData(), folderMode);
    return file;
}

QString Real(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// A library where another user could have put or swapped it is refused before the loader opens
// it: its constructor never runs, and the refusal names the place. A folder and file of root's
// or the user's own that nobody else may write (a sticky folder excepted), links followed, get
// as far as the loader; the marking library then lacks the vendor's functions.
TEST_F(Atol10Lib, ALibraryFromAPlaceOthersMayWriteIsRefusedBeforeAnyOfItsCodeRuns)
{
    const QString root = kel::test::TestEnv::tempDir() + QStringLiteral("/planted");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    const QString marker = root + QStringLiteral("/loaded.mark");
    qputenv("KEL_LOAD_MARKER", QFile::encodeName(marker));
    constexpr uid_t kOtherUser = 65534;

    struct Case {
        const char* name;
        // Plants the library; the path the setting names and the reason expected ("" when the
        // file gets as far as the loader).
        std::function<std::pair<QString, QString>(const QString& at)> plant;
    };
    const Case cases[] = {
        {"a folder anyone may write", [](const QString& at) {
             PlantMarkerLibrary(at, 0777);
             return std::pair{at, QStringLiteral("папка %1 доступна для записи другим пользователям").arg(Real(at))};
         }},
        {"a folder its group may write", [](const QString& at) {
             PlantMarkerLibrary(at, 0775);
             return std::pair{at, QStringLiteral("папка %1 доступна для записи другим пользователям").arg(Real(at))};
         }},
        {"a file others may write", [](const QString& at) {
             const QString file = PlantMarkerLibrary(at, 0755, 0666);
             return std::pair{file, QStringLiteral("файл %1 доступен для записи другим пользователям").arg(Real(file))};
         }},
        {"a file of another user", [](const QString& at) {
             const QString file = PlantMarkerLibrary(at, 0755);
             EXPECT_EQ(::chown(QFile::encodeName(file).constData(), kOtherUser, kOtherUser), 0);
             return std::pair{file, QStringLiteral("файл %1 принадлежит другому пользователю (uid %2)").arg(Real(file)).arg(kOtherUser)};
         }},
        {"a folder above it anyone may write", [](const QString& at) {
             PlantMarkerLibrary(at + QStringLiteral("/lib"), 0755);
             ::chmod(QFile::encodeName(at).constData(), 0777);
             return std::pair{at + QStringLiteral("/lib"),
                              QStringLiteral("папка %1 доступна для записи другим пользователям").arg(Real(at))};
         }},
        {"a link into a folder anyone may write", [](const QString& at) {
             const QString open = PlantMarkerLibrary(at + QStringLiteral("/open"), 0777);
             QDir().mkpath(at + QStringLiteral("/own"));
             QFile::link(open, at + QStringLiteral("/own/libfptr10.so"));
             return std::pair{at + QStringLiteral("/own"), QStringLiteral("папка %1 доступна для записи другим пользователям")
                                                               .arg(Real(at + QStringLiteral("/open")))};
         }},
        {"another user's link in a sticky folder", [](const QString& at) {
             const QString own = PlantMarkerLibrary(at + QStringLiteral("/own"), 0755);
             const QString sticky = at + QStringLiteral("/sticky");
             QDir().mkpath(sticky);
             ::chmod(QFile::encodeName(sticky).constData(), 01777);
             const QString link = sticky + QStringLiteral("/libfptr10.so");
             QFile::link(own, link);
             EXPECT_EQ(::lchown(QFile::encodeName(link).constData(), kOtherUser, kOtherUser), 0);
             return std::pair{sticky, QStringLiteral("ссылка %1 принадлежит другому пользователю (uid %2)")
                                          .arg(Real(sticky) + QStringLiteral("/libfptr10.so"))
                                          .arg(kOtherUser)};
         }},
        {"the user's own folder", [](const QString& at) {
             PlantMarkerLibrary(at, 0755);
             return std::pair{at, QString()};
         }},
        {"the user's own file in a sticky folder", [](const QString& at) {
             PlantMarkerLibrary(at, 01777, 0644);
             return std::pair{at, QString()};
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        const auto [setting, reason] = c.plant(root + QStringLiteral("/case%1").arg(++n));
        UseFptrLibrary(setting);
        const QString tried = QFileInfo(setting).isDir() ? setting + QStringLiteral("/libfptr10.so") : setting;
        const QString text = StartError(KkmAliasAtolD10_7);
        if (reason.isEmpty()) {
            // The loader opened it: the mark shows the test would see a constructor run.
            EXPECT_TRUE(QFile::exists(marker));
            EXPECT_EQ(text, QStringLiteral("Драйвер ККМ «АТОЛ 10.7»: библиотека драйвера АТОЛ v10 не подходит (%1 — нет функции "
                                           "libfptr_create)")
                                .arg(tried));
        } else {
            EXPECT_FALSE(QFile::exists(marker)) << "the planted library's constructor ran";
            EXPECT_EQ(text, QStringLiteral("Драйвер ККМ «АТОЛ 10.7»: библиотека драйвера АТОЛ v10 не подходит (%1 — %2)")
                                .arg(tried, reason));
        }
    }
    qunsetenv("KEL_LOAD_MARKER");
}

// A file that is not a library is there but unfit: "не подходит", with the loader's own reason.
TEST_F(Atol10Lib, AFileThatIsNotALibraryIsUnfitWithTheLoadersReason)
{
    const QString folder = kel::test::TestEnv::tempDir() + QStringLiteral("/not-a-library");
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QString file = folder + QStringLiteral("/libfptr10.so");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("Это не библиотека, а текст.\n");
    f.close();
    // What the system's loader says of this file.
    ::dlerror();
    ASSERT_EQ(::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL), nullptr);
    const QString loaderSays = QString::fromLocal8Bit(::dlerror());
    ASSERT_FALSE(loaderSays.isEmpty());
    UseFptrLibrary(file);
    EXPECT_EQ(StartError(KkmAliasAtolD10_7),
              QStringLiteral("Драйвер ККМ «АТОЛ 10.7»: библиотека драйвера АТОЛ v10 не подходит (%1 — %2)").arg(file, loaderSays));
}

// With nothing set, the bare name is looked for in the system's library folders only: an empty
// element of LD_LIBRARY_PATH (the current folder to the system's loader) finds nothing, and a
// library planted in the current folder never runs.
TEST_F(Atol10Lib, WithNothingSetNeitherLdLibraryPathNorTheCurrentFolderIsSearched)
{
    const QString cwd = kel::test::TestEnv::tempDir() + QStringLiteral("/current-folder");
    PlantMarkerLibrary(cwd, 0755);
    const QString marker = kel::test::TestEnv::tempDir() + QStringLiteral("/current-folder.mark");
    const QString ini = WriteIni(QStringLiteral("nothing-set.ini"), "[Db]\r\nPath=x\r\n");
    for (const char* path : {":", "/nonexistent::/nonexistent2", "."}) {
        SCOPED_TRACE(path);
        QFile::remove(marker);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromLatin1(path));
        env.insert(QStringLiteral("KEL_LOAD_MARKER"), marker);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(cwd);
        child.start(QStringLiteral(ATOL10_LOADER_CHILD), {ini});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 3) << out.toStdString();
        EXPECT_FALSE(QFile::exists(marker)) << "the library in the current folder was loaded";
        EXPECT_TRUE(out.startsWith(QStringLiteral("библиотека драйвера АТОЛ v10 не найдена ("))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("; libfptr10.so (системные папки библиотек) — нет ни в одной из папок: /")))
            << out.toStdString();
        EXPECT_FALSE(out.contains(cwd)) << out.toStdString();
    }
    // The folders searched are the system's own, absolute, each once.
    const QStringList folders = FptrSystemFolders();
    EXPECT_FALSE(folders.isEmpty());
    for (const QString& folder : folders)
        EXPECT_TRUE(folder.startsWith(u'/')) << folder.toStdString();
    EXPECT_EQ(folders.size(), QSet<QString>(folders.begin(), folders.end()).size());
}

TEST_F(Atol10Lib, AFailingOperationReachesTheCashierWithTheVendorsCodeAndText)
{
    TAtol10Bills bills;
    create(KkmAliasAtolD10_7);
    sim().Plant(QStringLiteral("registration"), TSimFault::Error, 0, 1, 235,
                QStringLiteral("Ошибка ФН: «исчерпан ресурс» ёЁ"));
    TFiscInfo fisc;
    kkm().BeforeRegBill(btSale);
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка ККМ 235: Ошибка ФН: «исчерпан ресурс» ёЁ")});
    const TSimState s = sim().Read();
    ASSERT_EQ(s.Journal.size(), 1u);
    EXPECT_EQ(s.Journal[0].Kind, u"cancelled");
    // The next receipt goes through.
    shown.clear();
    EXPECT_NO_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
}

TEST_F(Atol10Lib, TheSettingsTextIsPassedAndReadBackWhole)
{
    // The stored JSON goes to the library before it connects; the library hands it back unchanged.
    const QString other = NewRegisterFile(QStringLiteral("json-register"));
    TSimFile(other).Edit([](TSimState& s) { s.SerialNumber = QStringLiteral("00106100000999"); });
    const QString json = QStringLiteral("{\"Model\": 500, \"Port\": 0, \"ComFile\": \"/dev/ttyACM0\", \"BaudRate\": 115200, "
                                        "\"SimulatorFile\": \"%1\", \"Примечание\": \"касса №2\"}")
                             .arg(other);
    AppStorage()->WriteStrKey(TKkmAtolD10_7::SettingsSubKey(TAtolD10Edition::e10_7), QStringLiteral("Settings"), json);
    create(KkmAliasAtolD10_7);
    EXPECT_EQ(kkm().KkmNum(), QStringLiteral("00106100000999"));
    std::unique_ptr<IFptr> fptr(CreateFptr(nullptr));
    EXPECT_EQ(fptr->setSettings(json), 0);
    EXPECT_EQ(fptr->getSettings(), json);
    // A text the library refuses keeps the one it had.
    EXPECT_LT(fptr->setSettings(QStringLiteral("{\"Model\": 500}")), 0);
    EXPECT_EQ(fptr->errorCode(), int(seBadSettings));
    EXPECT_EQ(fptr->getSettings(), json);
}

TEST_F(Atol10Lib, WithoutTheSettingsDialogTheRetryQuestionSaysWhereTheSettingsLive)
{
    UseFptrLibrary(Atol10NoDialogLibrary());
    sim().Edit([](TSimState& s) { s.PowerOn = false; });
    answers << QMessageBox::Retry;
    try {
        create(KkmAliasAtolD10_7);
        ADD_FAILURE() << "created";
    } catch (const EKkmError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка ККМ 2: Нет связи\n\rНастройки связи с ККМ хранятся")))
            << e.message().toStdString();
        EXPECT_TRUE(IsFatalException(e));
    }
    ASSERT_EQ(asked.size(), 1);
    const QString& question = asked[0].Text;
    EXPECT_TRUE(question.startsWith(QStringLiteral("Ошибка ККМ 2: Нет связи\n\rНастройки связи с ККМ хранятся в хранилище "
                                                   "настроек программы, раздел «")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("KkmSettings\\ATOL10.7»"))) << question.toStdString();
    for (const char* key : {"«Model»", "«Port»", "«ComFile»", "«BaudRate»", "«IPAddress»", "«IPPort»"})
        EXPECT_TRUE(question.contains(QString::fromUtf8(key))) << key;
    EXPECT_TRUE(question.endsWith(QStringLiteral("Для выхода из программы нажмите \"Отмена\".")));
    EXPECT_EQ(propertiesShown, 0);
}

TEST_F(Atol10Lib, CyrillicNamesAndAMarkingCodeCrossTheBoundaryByteExact)
{
    TAtol10Bills bills;
    const QString name = QStringLiteral("Корвалол «Фармстандарт» капли 25мл ёЁ №1 — тест");
    AppendItem(*bills.lines, {.MedID = 2005, .MedName = name, .FloatQtty = M("1"), .Qtty = 1, .Divisor = 1,
                              .Price = M("95.40"), .NDS = M("10"), .RSum = M("95.40"), .ASum = M("95.40"),
                              .NDSSum = M("8.67"), .SGTIN = QStringLiteral("04607028393838ЁЖ12345abcdef"),
                              .HasTags = true});
    create(KkmAliasAtolD10_7);
    TFiscInfo fisc;
    kkm().BeforeRegBill(btSale);
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    const TSimState s = sim().Read();
    ASSERT_EQ(s.ClosedReceipts(), 1);
    const auto regs = s.Journal.back().ValuesOf(QStringLiteral("registration"));
    ASSERT_FALSE(regs.empty());
    const TSimValue* last = regs.back();
    EXPECT_EQ(last->Params.value(QStringLiteral("LIBFPTR_PARAM_COMMODITY_NAME")), u'"' + name + u'"');
    // 0x44 0x4D, the GTIN in six bytes, the serial's 13 characters in the ANSI code page.
    EXPECT_EQ(last->Params.value(QStringLiteral("1162")),
              QStringLiteral("bytes 44 4D 04 30 A8 4A 77 6E A8 C6 31 32 33 34 35 61 62 63 64 65 66"));
    EXPECT_EQ(s.Journal.back().Value(QStringLiteral("operator"), QStringLiteral("1021")), QStringLiteral("Иванова Анна"));
}

TEST_F(Atol10Lib, ADayThroughBothRoadsLeavesIdenticalJournals)
{
    for (const TAtol10Edition& edition : kAtol10Editions) {
        SCOPED_TRACE(edition.Name);
        atol10sim::UseSimulatedRegister();
        const QJsonArray inProcess = Day(*edition.Alias);
        UseFptrLibrary(Atol10SimLibrary());
        const QJsonArray throughLibrary = Day(*edition.Alias);
        ASSERT_GE(inProcess.size(), 7);
        EXPECT_EQ(QJsonDocument(throughLibrary).toJson().toStdString(), QJsonDocument(inProcess).toJson().toStdString());
    }
}

} // namespace
