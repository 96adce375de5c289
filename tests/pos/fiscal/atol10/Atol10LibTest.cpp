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
    EXPECT_TRUE(text.contains(QStringLiteral("; libfptr10.so (системный путь поиска библиотек) — "))) << text.toStdString();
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
