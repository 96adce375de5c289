/*
 * Checks the program's About box: the lines it shows, the addresses its links open, and the copy
 * it makes of the database server's log. The fixture builds a fresh database, settings file and
 * connection for each test, and the boxes take their values from these while they are created.
 * Hooks stand in for opening addresses and for message boxes, so a test clicks a link and then
 * reads the recorded lists. Settings must be written before a box is created. Parsing of memory
 * figures and building of the support mail address are tested apart, without fixture or window.
 */
#include "../../foundation/db/EmbeddedConnect.h"
#include "uiframework/about/About.h"
#include "uiframework/about/AboutPos.h"
#include "uiframework/about/VertGrid.h"

#include "FbServer.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Services.h"
#include "foundation/AppGlobals.h"
#include "foundation/FileVersion.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <ostream>

// "Версия ПО" is the program file's version stamp.
KEL_FILE_VERSION_STAMP("7.1700.2.3")

namespace kel::pos::test {
namespace {

using kel::test::TestEnv;

// Tests create boxes on the heap and mostly leave them there; TearDown finds and deletes them. The
// hooks write to opened and messages, so a test can assert both what was opened and that no error
// was shown.
class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvel Касса"));
        glAppKey = QStringLiteral("POS");   // the window's settings store
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
             QStringLiteral("26-pos-about")});
        // An enterprise code other than 0, so the client number shows both codes.
        db->execute(QStringLiteral("update ORGANIZATION set PRED_ID = 12 where NODE_ID = 1"));
        // A new folder for each run, about-1, about-2 and so on, keeps settings written by one
        // test out of the next.
        dir = QDir(TestEnv::tempDir()).filePath(QStringLiteral("about-%1").arg(++s_run));
        QDir().mkpath(dir);
        ini = dir + QStringLiteral("/KelDB.ini");
        WriteIni(QStringLiteral("[Support]\nPhone=+7 846 200-00-00\nEmail=help@pharm.test\nSite=https://pharm.test/help\n"));
        // The connection is made with this object as its owner, so a test can swap connections by
        // resetting owner; con itself is not deleted anywhere in the fixture.
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        // Both hooks capture this fixture and outlive SetUp, which is why TearDown has to clear
        // them.
        SetOpenUrlHook([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // Answers Ok at once and keeps icon and text, so an error shows up as an entry in
        // messages.
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages.append({icon, text});
            return QMessageBox::Ok;
        });
    }
    // Undoes SetUp in dependency order: hooks first, because they point into this object, then the
    // remaining boxes, then the connection, and the database last.
    void TearDown() override
    {
        SetOpenUrlHook({});
        SetMessageBoxHook({});
        // topLevelWidgets() returns its own list, so deleting a widget does not disturb the list
        // being walked.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TfrmAbout*>(w))
                delete w;
        owner.reset();
        db.reset();
    }

    // Replaces the whole file: writing a [Db] section also drops the [Support] section from SetUp.
    // The data is flushed when f goes out of scope, so the file is complete once the call returns.
    // A failed ASSERT leaves just this helper; the calling test goes on.
    void WriteIni(const QString& text)
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // Sets the settings path before EnsureCreated, since the lines are filled during creation. It
    // returns the concrete type, so callers reach members such as qrPosInfo without a cast.
    template <class T> T* Create(T* form)
    {
        form->SetIniFile(ini);
        form->EnsureCreated();
        return form;
    }

    struct Message {
        QMessageBox::Icon icon;
        QString text;
    };
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    QString dir, ini;
    QList<QUrl> opened;
    QList<Message> messages;
    // Static because GoogleTest constructs a new fixture object for each test; an ordinary member
    // would start at 0 each time and the folder names would repeat.
    static inline int s_run = 0;
};

// One expected line of the box. Category and label are read as UTF-8 because they hold Cyrillic
// text, field as Latin-1; link says whether the value can be clicked.
struct Row {
    const char* category;
    const char* field;
    const char* label;
    bool link;
};

// The box's lines in order, by category.
const Row kAboutRows[] = {
    {"Программа", "SOFTDESCR", "Описание", false},
    {"Программа", "SOFTVERNO", "Версия ПО", false},
    {"Программа", "SYSVERNO", "Версия БД", false},
    {"Программа", "DBDIR", "Каталог БД", false},
    {"Программа", "PREDNAME", "Предприятие", false},
    {"Программа", "NODENAME", "Аптека", false},
    {"Программа", "PREDID", "Код Предприятия", false},
    {"Программа", "NODEID", "Код Узла", false},
    {"Поддержка", "SUPTEL", "Телефон", false},
    {"Поддержка", "SUPEMAIL", "EMAIL", true},
    {"Поддержка", "SUPSITE", "Сайт", true},
    {"Техническая информация", "TILOG", "Журнал программы", true},
    {"Техническая информация", "TIFBLOG", "Журнал FireBird", true},
    {"Система", "OSVERNO", "Версия ОС", false},
    {"Система", "MEMORYSIZE", "Память, Всего", false},
    {"Система", "MEMORYFREESIZE", "Память, Свободно", false},
};

TEST_F(AboutBoxTest, ShowsEveryLineInOrderWithItsCategoryLabelAndValue)
{
    auto* f = Create(new TfrmAbout);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(f->ParamsGrid->columnWidth(0), 235);
    EXPECT_EQ(f->ParamsGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(f->ParamsGrid->Categories(), (QStringList{QStringLiteral("Программа"), QStringLiteral("Поддержка"),
                                                         QStringLiteral("Техническая информация"), QStringLiteral("Система")}));
    // Collects the field names in table order. Comparing the whole list with Fields() afterwards
    // catches an extra, missing or misplaced line, which the checks inside the loop would not all
    // notice.
    QStringList fields;
    for (const Row& r : kAboutRows) {
        SCOPED_TRACE(r.field);
        const QString field = QString::fromLatin1(r.field);
        fields << field;
        EXPECT_EQ(f->ParamsGrid->RowCategory(field), QString::fromUtf8(r.category));
        EXPECT_EQ(f->ParamsGrid->RowLabel(field), QString::fromUtf8(r.label));
        EXPECT_EQ(f->ParamsGrid->IsLink(field), r.link);
    }
    EXPECT_EQ(f->ParamsGrid->Fields(), fields);
    for (int i = 0; i < f->ParamsGrid->topLevelItemCount(); ++i)
        EXPECT_TRUE(f->ParamsGrid->topLevelItem(i)->isExpanded());

    // Values fixed by the fixture, the database scripts or the version stamp. The operating system
    // and memory lines depend on the machine and have their own test. PREDID is 12 because of the
    // update in SetUp.
    const struct {
        const char* field;
        QString value;
    } values[] = {
        {"SOFTDESCR", QStringLiteral("Zorvel Касса")},
        {"SOFTVERNO", QStringLiteral("7.1700.2.3")},
        {"SYSVERNO", QStringLiteral("1700")},
        {"DBDIR", db->path()},
        {"PREDNAME", QStringLiteral("ООО \"Здоровье\"")},
        {"NODENAME", QStringLiteral("Аптека на Садовой")},
        {"PREDID", QStringLiteral("12")},
        {"NODEID", QStringLiteral("1")},
        {"SUPTEL", QStringLiteral("+7 846 200-00-00")},
        {"SUPEMAIL", QStringLiteral("help@pharm.test")},
        {"SUPSITE", QStringLiteral("https://pharm.test/help")},
        {"TILOG", QStringLiteral("Открыть")},
        {"TIFBLOG", QStringLiteral("Открыть")},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.field);
        EXPECT_EQ(f->ParamsGrid->RowValue(QString::fromLatin1(v.field)), v.value);
    }
    // The query was only read during creation.
    EXPECT_EQ(f->qrAbout->SQL(),
              QStringLiteral(" select PRED_ID, NODE_ID, PRED_NAME, NODE_NAME, SYSVERNO, ISOFFICE from ORGANIZATION"));
    EXPECT_FALSE(f->qrAbout->Active());
    EXPECT_FALSE(f->Params->FBN(u"PREDID")->IsNull());
}

TEST_F(AboutBoxTest, SystemLinesComeFromTheSystemAndItsMemoryFile)
{
    auto* f = Create(new TfrmAbout);
    const QString os = f->ParamsGrid->RowValue(QStringLiteral("OSVERNO"));
    // The expected text is exact, including the blank after the opening bracket and the one before
    // the closing bracket.
    EXPECT_EQ(os, QSysInfo::prettyProductName() + QStringLiteral("( ") + QSysInfo::productVersion()
                      + QStringLiteral(" сборка ") + QSysInfo::kernelVersion() + QStringLiteral(" )"));
    // This file exists on Linux; elsewhere the ASSERT ends the test here.
    QFile mem(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(mem.open(QIODevice::ReadOnly));
    qint64 total = 0, avail = 0;
    ASSERT_TRUE(ParseMemInfo(QString::fromLatin1(mem.readAll()), total, avail));
    // ParseMemInfo gives bytes, and shifting right by 30 divides by 2^30 and drops the fraction.
    // The total can be compared exactly because it stays put between the two reads.
    EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("MEMORYSIZE")), QString::number(total >> 30) + QStringLiteral(" Гб"));
    // Available memory changes from moment to moment, so just the form of the text is checked, not
    // its figures.
    EXPECT_TRUE(f->ParamsGrid->RowValue(QStringLiteral("MEMORYFREESIZE")).contains(QStringLiteral(" Гб(")));

    const TWinVersionInfo info = GetWinVersionInfo();
    EXPECT_TRUE(info.organization.isEmpty());
    // The user name comes from USER; LOGNAME is the fallback when USER is not set.
    EXPECT_EQ(info.user, qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME")));
}

TEST(AboutMemory, FiguresAreWholeGigabytesAndTheTruncatedFreeShare)
{
    // In the first row MemFree would give 0 Гб and 6 %, so the expected 7 Гб and 48 % show that
    // MemAvailable is the one used. The third row puts MemAvailable first, so the parser must not
    // rely on line order. A failed parse must leave both texts empty.
    const struct {
        const char* text;
        bool ok;
        const char* total;
        const char* free;
    } cases[] = {
        // 15.6 GiB total, 7.5 GiB available: 48.07 %.
        {"MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    7876000 kB\nBuffers: 1 kB\n",
         true, "15 Гб", "7 Гб(48%)"},
        // Exactly 8 GiB, all of it available.
        {"MemTotal: 8388608 kB\nMemAvailable: 8388608 kB\n", true, "8 Гб", "8 Гб(100%)"},
        // Below one gigabyte available: 0, and 99.99 % is still 99.
        {"MemAvailable: 1048575 kB\nMemTotal: 1048576 kB\n", true, "1 Гб", "0 Гб(99%)"},
        // No MemAvailable line: no figures.
        {"MemTotal: 8388608 kB\nMemFree: 100 kB\n", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        qint64 total = 0, avail = 0;
        EXPECT_EQ(ParseMemInfo(QString::fromLatin1(c.text), total, avail), c.ok);
        const TWinVersionInfo info = GetWinVersionInfo(QString::fromLatin1(c.text));
        EXPECT_EQ(info.MemorySize, QString::fromUtf8(c.total));
        EXPECT_EQ(info.MemoryFreeSize, QString::fromUtf8(c.free));
    }
}

TEST(AboutMail, AddressNamesTheClientAndThePharmacyEncodedWhole)
{
    // The enterprise name holds quotes and an ampersand on purpose: they are the characters that
    // could break the query apart. The number 120001 in the subject reads as enterprise 12
    // followed by node 1 in four digits.
    const QUrl url = SupportMailUrl(QStringLiteral("help@pharm.test"), 12, 1, QStringLiteral("ООО \"Здоровье\" & Ко"),
                                    QStringLiteral("Аптека №5"));
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("help@pharm.test"));
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Вопрос по программе Zorvel (Клиент 120001)"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Здравствуйте. Аптека : 12 ООО \"Здоровье\" & Ко / 1 Аптека №5"));
    // An ampersand left bare in the name would start a third query item and cut the body short;
    // exactly two items means it was encoded.
    EXPECT_EQ(q.queryItems().size(), 2);
    // Looks at the encoded bytes, which the decoded comparisons above cannot judge. Blanks must be
    // %20, because mail programs take a plus sign in a mailto address literally, and the brackets
    // must be encoded too.
    const QByteArray enc = url.toEncoded();
    EXPECT_TRUE(enc.startsWith("mailto:help@pharm.test?subject=%D0%92%D0%BE%D0%BF%D1%80%D0%BE%D1%81%20"
                               "%D0%BF%D0%BE%20")) << enc.constData();
    EXPECT_TRUE(enc.contains("Zorvel%20%28%D0%9A%D0%BB%D0%B8%D0%B5%D0%BD%D1%82%20120001%29&body=")) << enc.constData();
    EXPECT_TRUE(enc.endsWith("%26%20%D0%9A%D0%BE%20%2F%201%20%D0%90%D0%BF%D1%82%D0%B5%D0%BA%D0%B0%20%E2%84%965"))
        << enc.constData();
}

TEST_F(AboutBoxTest, LinksOpenTheMailTheSiteAndTheProgramLog)
{
    auto* f = Create(new TfrmAbout);
    f->ParamsGrid->ClickLink(QStringLiteral("SUPEMAIL"));
    f->ParamsGrid->ClickLink(QStringLiteral("SUPSITE"));
    f->ParamsGrid->ClickLink(QStringLiteral("TILOG"));
    f->ParamsGrid->ClickLink(QStringLiteral("SUPTEL"));   // no link: nothing opens
    // An ASSERT, since the indexing below needs three entries. They come in click order: mail,
    // site, log.
    ASSERT_EQ(opened.size(), 3);
    // This compares with the same function that the AboutMail test covers, fed with the database's
    // values. The later comparison with an address assembled by hand does not depend on that
    // function.
    EXPECT_EQ(opened[0], SupportMailUrl(QStringLiteral("help@pharm.test"), 12, 1, QStringLiteral("ООО \"Здоровье\""),
                                        QStringLiteral("Аптека на Садовой")));
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Вопрос по программе Zorvel (Клиент 120001)"));
    // The whole address, each part percent-encoded as UTF-8.
    EXPECT_EQ(opened[0].toEncoded(),
              QByteArrayLiteral("mailto:help@pharm.test?subject=")
                  + QUrl::toPercentEncoding(QStringLiteral("Вопрос по программе Zorvel (Клиент 120001)"))
                  + QByteArrayLiteral("&body=")
                  + QUrl::toPercentEncoding(
                      QStringLiteral("Здравствуйте. Аптека : 12 ООО \"Здоровье\" / 1 Аптека на Садовой")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://pharm.test/help")));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(TLogger::GetLogFile()));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AboutBoxTest, SupportContactsFallBackToTheirDefaults)
{
    // Drops the fixture's contacts: Phone is present but empty, Email and Site are absent, and all
    // three must give defaults. The missing file below must behave the same way.
    WriteIni(QStringLiteral("[Support]\nPhone=\n"));
    const TSupportInfo s = ReadSupportInfo(ini);
    EXPECT_EQ(s.Phone, kDefSupportPhone);
    EXPECT_EQ(s.Email, kDefSupportEmail);
    EXPECT_EQ(s.Site, kDefSupportSite);
    const TSupportInfo none = ReadSupportInfo(dir + QStringLiteral("/missing.ini"));
    EXPECT_EQ(none.Email, kDefSupportEmail);
}

TEST_F(AboutBoxTest, EscapeClosesAndFreesTheBox)
{
    // QPointer turns null when the object is destroyed, so the test can see that the box is gone
    // without touching freed memory.
    QPointer<TfrmAbout> f = Create(new TfrmAbout);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    QTest::keyClick(f->ParamsGrid, Qt::Key_Escape);
    // No event loop runs after the key click, so a deferred deletion would stay queued; this
    // delivers it by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());

    // Shown modally, the box returns once it is closed (and gone).
    QPointer<TfrmAbout> modal = Create(new TfrmAbout);
    // Must be armed before ShowModal, which does not return until the box is closed. The timer
    // fires once the modal loop is running.
    QTimer::singleShot(0, modal.data(), [modal] { modal->close(); });
    modal->ShowModal();
    EXPECT_TRUE(modal.isNull());
}

// The main-menu task opens the box (one at a time).
TEST_F(AboutBoxTest, MainMenuTaskUnderHelpOpensTheBox)
{
    TMMItemForm* item = RegistryAboutForm();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption, QStringLiteral("О Программе"));
    EXPECT_EQ(item->Category, QStringLiteral("Помощь"));
    EXPECT_EQ(item->TaskID, 0);
    EXPECT_EQ(item->ImageIndex, 0);
    // No box exists until the first click. The second click at the end must give back the same
    // object rather than create another.
    EXPECT_EQ(item->ExistingForm(), nullptr);
    item->OnClick(nullptr);
    auto* f = dynamic_cast<TfrmAbout*>(item->ExistingForm());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("О программе"));
    // This box is created by the menu item and not through Create, so the fixture's settings path
    // is not handed to it; the value checked here comes from the database.
    EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("NODENAME")), QStringLiteral("Аптека на Садовой"));
    item->OnClick(nullptr);
    EXPECT_EQ(item->ExistingForm(), f);
}

// The register's box: the node's driver, bank and display lines in place of the technical ones.
TEST_F(AboutBoxTest, RegisterBoxShowsTheNodeSettingsAndAnEmptyBankLineWithoutABankPath)
{
    // Expected texts follow from the query checked below. Trim takes the leading blank off the
    // optional word, so it joins the preceding type directly, as in VFD-2x20Выкл. In SQL one NULL
    // operand makes a whole || chain NULL, which is how a bank line can be wholly empty although
    // the query adds fixed words to it.
    const struct {
        int pos;
        const char* driver;
        const char* bank;
        const char* disp;
    } cases[] = {
        {2601, "АТОЛ 10", "СБРФOFFLine Путь к ПО : /opt/sb Валюта : 643", "VFD-2x20 Порт : /dev/ttyS1"},
        {2602, "Эмулятор", "", "VFD-2x20Выкл Порт : COM3"},
        {9999, "", "", ""},   // no such node: the lines stay empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        auto* f = Create(new TfrmAboutPos(nullptr, c.pos));
        // Written with a capital П, unlike the title of the main box; the comparison is
        // case-sensitive.
        EXPECT_EQ(f->windowTitle(), QStringLiteral("О Программе"));
        EXPECT_EQ(f->ParamsGrid->Categories(), (QStringList{QStringLiteral("Программа"), QStringLiteral("Поддержка"),
                                                             QStringLiteral("Касса"), QStringLiteral("Система")}));
        // Here the support group has no site line, and the mail address is plain text instead of a
        // link.
        EXPECT_EQ(f->ParamsGrid->CategoryFields(QStringLiteral("Поддержка")),
                  (QStringList{QStringLiteral("SUPTEL"), QStringLiteral("SUPEMAIL")}));
        EXPECT_FALSE(f->ParamsGrid->IsLink(QStringLiteral("SUPEMAIL")));
        EXPECT_EQ(f->ParamsGrid->CategoryFields(QStringLiteral("Касса")),
                  (QStringList{QStringLiteral("DRIVER"), QStringLiteral("BANK"), QStringLiteral("DISPCFG")}));
        EXPECT_EQ(f->ParamsGrid->RowLabel(QStringLiteral("DRIVER")), QStringLiteral("Драйвер ККМ"));
        EXPECT_EQ(f->ParamsGrid->RowLabel(QStringLiteral("BANK")), QStringLiteral("Банковское ПО"));
        EXPECT_EQ(f->ParamsGrid->RowLabel(QStringLiteral("DISPCFG")), QStringLiteral("Дисплей покупателя"));
        EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("DRIVER")), QString::fromUtf8(c.driver));
        EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("BANK")), QString::fromUtf8(c.bank));
        EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("DISPCFG")), QString::fromUtf8(c.disp));
        EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("NODENAME")), QStringLiteral("Аптека на Садовой"));
        EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("SYSVERNO")), QStringLiteral("1700"));
        EXPECT_EQ(f->qrPosInfo->SQL(),
                  QStringLiteral("select p.kkm_driver as Driver,\n"
                                 "       p.bank_type||Trim(IIF(p.bank_offline=1,' OFFLine',''))||' Путь к ПО : '"
                                 "||p.bank_libpath||' Валюта : '||p.bank_curr_id as BANK,\n"
                                 "       p.disp_cfg||Trim(IIF(p.disp_active=0,' Выкл',''))||' Порт : '||p.disp_port"
                                 " as DISPCFG\n"
                                 "from poses p where p.pos_id=:Pos_id"));
        EXPECT_FALSE(f->qrPosInfo->Active());
        // Ends the round's box before the next node is tried, so the boxes do not pile up until
        // TearDown.
        delete f;
    }
}

// Without a server the embedded engine's own services hand over its log.
TEST_F(AboutBoxTest, ServerLogOfTheEmbeddedEngineIsCopiedToThePrivateFile)
{
    auto* f = Create(new TfrmAbout);
    f->ParamsGrid->ClickLink(QStringLiteral("TIFBLOG"));
    // The streamed text is evaluated just when the assertion fails, that is when messages has an
    // entry, so first() is not called on an empty list.
    ASSERT_TRUE(messages.isEmpty()) << messages.first().text.toStdString();
    // The name is appended directly, so ServerLogDir() has to end with a separator.
    const QString file = TfrmAbout::ServerLogDir() + QStringLiteral("FireBird.Log");
    ASSERT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(file)});
    // The mask 0x0777 keeps the user, group and other bits and leaves out Qt's separate owner
    // bits. The result must be read and write for the user and nothing for anyone else.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    QFile copy(file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    kel::fb::Services svc({.user = QStringLiteral("SYSDBA")});
    // Compares by prefix because the engine may append to its log between the copy and this second
    // read.
    EXPECT_TRUE(svc.serverLog().startsWith(QString::fromUtf8(copy.readAll())));
}

// The server's log through its services manager on the loopback server: written to a file only
// the user can read, then opened.
TEST_F(AboutBoxTest, ServerLogIsCopiedToAPrivateFileAndOpened)
{
    // The server object is shared and may have been left stopped, hence the resume.
    auto& srv = kel::test::FbServer::instance();
    if (!srv.running())
        srv.resume();
    const QString serverPath = srv.newDatabasePath(QStringLiteral("about"));
    ASSERT_TRUE(QFile::copy(db->path(), serverPath));
    // Drops the embedded connection before the server connection is made under a new owner;
    // TearDown then releases the new one in the usual way. Between these lines con points to
    // nothing valid.
    owner.reset();
    owner = std::make_unique<QObject>();
    con = new TdmConnect(owner.get());
    con->Connect->SetServer(QStringLiteral("127.0.0.1"));
    con->Connect->SetPort(QString::number(srv.port()));
    con->Connect->SetDatabase(serverPath);
    con->Connect->SetUsername(QStringLiteral("SYSDBA"));
    con->Connect->SetPassword(srv.password());
    con->Connect->Open();
    // The log is fetched with this password and not with the one of the open connection: the last
    // part of the test changes just this setting, and the fetch fails.
    WriteIni(QStringLiteral("[Db]\nAdminPassword=") + srv.password() + u'\n');

    auto* f = Create(new TfrmAbout);
    // Shows that the box describes the server connection and not the embedded file it was copied
    // from.
    EXPECT_EQ(f->ParamsGrid->RowValue(QStringLiteral("DBDIR")), serverPath);
    f->ParamsGrid->ClickLink(QStringLiteral("TIFBLOG"));
    ASSERT_TRUE(messages.isEmpty()) << messages.first().text.toStdString();
    const QString file = TfrmAbout::ServerLogDir() + QStringLiteral("FireBird.Log");
    ASSERT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(file)});
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    // The mask 0x0077 covers group and others. The folder is held to the same rule below, and its
    // owner also needs the execute bit, without which files inside cannot be reached.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, QFile::Permissions());
    const QFile::Permissions dirPerms = QFileInfo(TfrmAbout::ServerLogDir()).permissions();
    EXPECT_EQ(dirPerms & 0x0077, QFile::Permissions());
    EXPECT_TRUE(dirPerms.testFlag(QFile::ExeOwner));
    // In the user's own data folder, not a shared temporary one.
    EXPECT_TRUE(file.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/'));
    // The same text the services manager hands over to anybody else.
    QFile copy(file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(copy.readAll());
    // A separate services connection reads the log after the box did, so its text can be longer
    // than the copy but must begin with it.
    kel::fb::Services svc({.database = srv.serviceName(), .user = QStringLiteral("SYSDBA"), .password = srv.password()});
    const QString now = svc.serverLog();
    // Needed beside the prefix check, since every string starts with an empty one and an empty
    // copy would otherwise pass.
    EXPECT_FALSE(written.trimmed().isEmpty());
    EXPECT_TRUE(now.startsWith(written)) << written.size() << " written, " << now.size() << " read";

    // A wrong administrator password: the error is shown, no password in it, nothing opened.
    opened.clear();
    // A second box is created after the settings change, so it cannot hold the earlier password.
    // Clearing opened first makes the final check speak of this click alone; messages was already
    // asserted empty.
    WriteIni(QStringLiteral("[Db]\nAdminPassword=NotThePass\n"));
    auto* g = Create(new TfrmAbout);
    g->ParamsGrid->ClickLink(QStringLiteral("TIFBLOG"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(messages[0].text.isEmpty());
    // Neither the password that was tried nor the server's real one may reach the screen.
    EXPECT_FALSE(messages[0].text.contains(QStringLiteral("NotThePass")));
    EXPECT_FALSE(messages[0].text.contains(srv.password()));
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
} // namespace kel::pos::test
