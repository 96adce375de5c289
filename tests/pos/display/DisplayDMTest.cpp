/*
 * Runs the customer display against a pseudo-terminal instead of a serial port and compares the
 * bytes that come out of it. The fixture stores the node's settings and an XML command scheme in a
 * test database, maps COM2 to the terminal's slave device, and lets the display's Init read all of
 * that. Error questions go to a hook that records the text and gives a preset answer, so it must
 * be in place before the display starts. The later tests cover the bill file, which a Python
 * script reads back as an independent parser. For the kill test this same program is started again
 * in child mode, where RunDisplayBillChild writes bills until it is killed.
 */
#include "display/DisplayDM.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "DisplayBillChild.h"
#include "FakeSaleModule.h"
#include "PlantedLibrary.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "foundation/AppGlobals.h"
#include "foundation/CommandLine.h"
#include "foundation/db/Variants.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/KkmBase.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace kel::pos;
using kel::test::TestDatabase;
using kel::test::TestEnv;
using kel::Money;

namespace {

// Sets the program's keys once before the first test. The child mode sets the same two by itself.
class ProgramKey : public ::testing::Environment {
public:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        glAppPrintRoot = QStringLiteral("POS");
    }
};
// Registered while static objects are being built, so it is there before the tests run; googletest
// takes ownership and deletes it.
[[maybe_unused]] ::testing::Environment* const programKey = ::testing::AddGlobalTestEnvironment(new ProgramKey);

// The display's side of a pseudo-terminal pair is the slave device; the test holds the master,
// reads what the display sends and answers when what arrived ends with a trigger.
class PtyPeer {
public:
    PtyPeer()
    {
        // The slave can be opened only after the master has been granted and unlocked, so the
        // order of these calls is fixed.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        m_slave = QString::fromLocal8Bit(::ptsname(m_master));
        // Held open, so the master never sees a hang-up while the display reopens its port.
        m_hold = ::open(m_slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        // Raw mode turns off echo and the translation of line ends. Without it bytes such as
        // #0A#0D could reach the test changed, and answers could be echoed back as if the display
        // had sent them.
        termios t{};
        ::tcgetattr(m_hold, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_hold, TCSANOW, &t);
        // Started last, as Loop uses the master descriptor from its first round.
        m_thread = std::thread([this] { Loop(); });
    }
    ~PtyPeer()
    {
        // The thread is stopped and joined before the descriptors are closed, so Loop never polls
        // a number that has been closed here. It sees the flag within about 10 ms, the length of
        // its poll.
        m_run = false;
        m_thread.join();
        CloseMaster();
        if (m_hold >= 0)
            ::close(m_hold);
    }
    const QString& Slave() const { return m_slave; }
    // Rules must be set before the display sends the trigger, since matching is done only when new
    // bytes arrive.
    void Answer(const QByteArray& trigger, const QByteArray& reply)
    {
        std::lock_guard lock(m_mutex);
        m_rules.push_back({trigger, reply});
    }
    // Everything received since the last call: once as many bytes as expected have come;
    // without it, once all the display sent before the call is in. A mark written on the line
    // after it comes through behind it, as the line keeps the order.
    QByteArray Take(const QByteArray& expected = {})
    {
        std::unique_lock lock(m_mutex);
        if (!expected.isEmpty()) {
            // Waits for a number of bytes, not for their content: the caller compares that. After
            // 20 seconds, or once the master is closed, whatever has come is returned.
            m_arrived.wait_for(lock, std::chrono::seconds(20),
                               [&] { return m_received.size() >= expected.size() || m_master < 0; });
        } else if (m_master >= 0) {
            // Cleared under the lock, so Loop cannot report this mark before the wait begins. The
            // wait then gives the lock up, which lets Loop take the mark in.
            m_markSeen = false;
            EXPECT_EQ(::write(m_hold, kMark.constData(), size_t(kMark.size())), kMark.size());
            EXPECT_TRUE(m_arrived.wait_for(lock, std::chrono::seconds(20), [this] { return m_markSeen || m_master < 0; }));
        }
        QByteArray all = m_received;
        m_received.clear();
        // The trigger buffer is emptied too, so a question begun before this call cannot be
        // completed by bytes that come after it.
        m_sinceReply.clear();
        return all;
    }
    // May be called twice: -1 marks the master as closed for Loop, Take and WaitClosed alike.
    void CloseMaster()
    {
        std::lock_guard lock(m_mutex);
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    // The count is taken over m_received, which Take empties, so call Take first to count from
    // zero. A value of 0 turns the closing off.
    void CloseAfter(int bytes) { m_closeAfter = bytes; }
    // Waits (at most two seconds) until the master has been closed.
    bool WaitClosed()
    {
        // 400 rounds of 5 ms make the two seconds.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_master < 0)
                    return true;
            }
            QThread::msleep(5);
        }
        return false;
    }

private:
    // One scripted exchange: when the bytes since the last answer end with trigger, reply is
    // written back.
    struct Rule {
        QByteArray trigger, reply;
    };
    void Loop()
    {
        while (m_run) {
            int fd;
            {
                // The descriptor is copied under the lock and polled without it, so Take, Answer
                // and CloseMaster need not wait for the poll to end.
                std::lock_guard lock(m_mutex);
                fd = m_master;
            }
            if (fd < 0) {
                QThread::msleep(5);
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_received.append(buf, n);
            m_sinceReply.append(buf, n);
            // The mark is searched for in all that has been gathered, not in the last read,
            // because one read may bring just a part of it. It is cut out of both buffers, so it
            // shows up neither in Take's result nor in the matching of triggers.
            if (const qsizetype at = m_received.indexOf(kMark); at >= 0) {
                m_received.remove(at, kMark.size());
                if (const qsizetype since = m_sinceReply.indexOf(kMark); since >= 0)
                    m_sinceReply.remove(since, kMark.size());
                m_markSeen = true;
            }
            m_arrived.notify_all();
            // Each answer is given once, in the order the test set them.
            for (auto r = m_rules.begin(); r != m_rules.end(); ++r)
                if (m_sinceReply.endsWith(r->trigger)) {
                    ::write(m_master, r->reply.constData(), size_t(r->reply.size()));
                    // Without this the bytes already answered would match the next rule with the
                    // same trigger. The loop is left right after the erase, which makes r invalid.
                    m_sinceReply.clear();
                    m_rules.erase(r);
                    break;
                }
            // Plays a device that is unplugged during output. Waiters are notified again, as a
            // closed master also ends the wait in Take.
            if (m_closeAfter > 0 && m_received.size() >= m_closeAfter) {
                ::close(m_master);
                m_master = -1;
                m_arrived.notify_all();
            }
        }
    }
    int m_master = -1;
    int m_hold = -1;
    QString m_slave;
    std::thread m_thread;
    std::atomic<bool> m_run{true};
    // Written by Take on the display's line, never part of what the display sends.
    inline static const QByteArray kMark = QByteArray("\xFF\x00peer mark\x00\xFF", 13);
    // Guards the master descriptor, the mark flag, both buffers and the rules, which the test and
    // Loop share. m_run and m_closeAfter are atomic because they are set without it.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    bool m_markSeen = false;
    // The first holds what Take will return, the second what has come since the last answer or
    // Take and is used for triggers alone.
    QByteArray m_received, m_sinceReply;
    std::vector<Rule> m_rules;
    std::atomic<int> m_closeAfter{0};
};

// Answers the display's questions and keeps their texts.
struct Questions {
    // One entry for each box the display would have shown, so its size also tells how often the
    // user was asked.
    QStringList texts;
    // Read when a box comes up, so a test may change it after construction. Yes means going on
    // without the display, which switches it off; No keeps it for another try.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    Questions()
    {
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            texts << text;
            return answer;
        });
    }
    // The hook captures this and must not outlive the object.
    ~Questions() { SetMessageBoxHook({}); }
};

// Wraps an error in the full text of the display's question, so tests compare the whole box and
// not just a part.
QString Asked(const QString& message)
{
    return QStringLiteral("Ошибка дисплея покупателя.\r\n") + message + QStringLiteral("\r\nПродолжить работу без дисплея?");
}

// The variable parts of a display configuration, with defaults that make a working display. The
// fixed commands also hold cases for the error tests: LineSecond reaches its bytes through
// GoSecond, Clear contains an item of unknown kind X, and Broken calls a command that does not
// exist.
struct Scheme {
    QString port = QStringLiteral("COM2");
    QString codePage = QStringLiteral("DOS866");
    QString replyStr;
    int readTimeout = 0;
    bool upperCase = false;
    QString init = QStringLiteral("<Init><C>#1B#40</C></Init>");
    QString symbols;
    QString Xml() const
    {
        // Each arg call fills the lowest placeholders still left, so the order counts: init and
        // port take %1 and %2, the timeout %3, and the last call %4 to %7.
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<Display Name=\"VFD тест\">\n"
                   " <CommandList>\n  %1\n"
                   "  <ShowReklama><C>#0C</C><V>REKLAMA1</V><C>#0A#0D</C><V>reklama2</V></ShowReklama>\n"
                   "  <LineBoth><C>#0C</C></LineBoth>\n"
                   "  <LineFirst><C>#1F#24#01#01</C></LineFirst>\n"
                   "  <LineSecond><S>GoSecond</S></LineSecond>\n"
                   "  <GoSecond><C WaitTimeOut=\"0\">#1F#24#01#02</C></GoSecond>\n"
                   "  <Clear><V>Clr</V><T>Конец</T><X>пропуск</X></Clear>\n"
                   "  <Broken><C>#1B</C><S>Nowhere</S></Broken>\n"
                   " </CommandList>\n"
                   " <Vars><CLR>#0C</CLR></Vars>\n"
                   " <Params><Port>%2</Port><BaudRate>9600</BaudRate><WaitTimeout>0</WaitTimeout>"
                   "<ReadTimeOut>%3</ReadTimeOut><ReplyStr>%4</ReplyStr><CodePage>%5</CodePage>"
                   "<UpperCase>%6</UpperCase></Params>\n"
                   " <Symbols>%7</Symbols>\n"
                   "</Display>\n")
            .arg(init, port)
            .arg(readTimeout)
            .arg(replyStr, codePage, upperCase ? QStringLiteral("1") : QStringLiteral("0"), symbols);
    }
};

QByteArray Dos(const QString& s) { return kel::toCp866(s); }

// The parts of the schema the test database is made from; the child process uses the same list for
// its own.
const QStringList kDisplayAreas = {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
                                   QStringLiteral("16-pos-startup"), QStringLiteral("22-print-forms"),
                                   QStringLiteral("28-pos-loyalty-display")};

// The display settings of node 301.
void SetNode(const TestDatabase& db, const QVariant& cfg, bool active = true, const QString& port = {},
             bool billToFile = false, const QString& reklama = QStringLiteral("Аптека\r\nЗдоровье"))
{
    // Matching on POS_ID makes a second call replace the row of node 301, so a test can change the
    // settings between two displays. An empty port is stored as NULL.
    db.execute(QStringLiteral("update or insert into POSES (POS_ID, DISP_ACTIVE, DISP_CFG, DISP_PORT, DISP_RATE, "
                              "DISP_REKLAMA, DISP_BILL_TO_FILE) values (301, ?, ?, ?, 0, ?, ?) matching (POS_ID)"),
               {active ? 1 : 0,
                cfg.isNull() ? kel::fb::Value(kel::fb::Null{}) : kel::fb::Value(cfg.toString()),
                port.isEmpty() ? kel::fb::Value(kel::fb::Null{}) : kel::fb::Value(port), reklama,
                billToFile ? 1 : 0});
}

// Gives each test its own database, connection and terminal. The display itself is created by the
// test, after it has stored the settings it wants.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = TestDatabase::create(kDisplayAreas);
        owner = std::make_unique<QObject>();
        test::OpenEmbeddedConnect(owner.get(), db->path());
        // Has to be the number SetNode writes, as the display looks for the settings of this
        // register.
        pos.posId = 301;
        // A file left by an earlier test would otherwise be taken for the work of this one.
        QFile::remove(TDisplay::BillFileName());
        // Maps the port name used in the schemes to the terminal's slave device, so opening COM2
        // opens the test's own line.
        AppStorage()->WriteStrKey(DisplayPortsKey, QStringLiteral("COM2"), peer.Slave());
    }
    void TearDown() override
    {
        // Taken down in the reverse of the order of creation: the display, then the owner of the
        // connection, then the database it is connected to.
        display.reset();
        owner.reset();
        db.reset();
    }
    void Node(const QVariant& cfg, bool active = true, const QString& port = {}, bool billToFile = false,
              const QString& reklama = QStringLiteral("Аптека\r\nЗдоровье"))
    {
        SetNode(*db, cfg, active, port, billToFile, reklama);
    }
    void Cfg(const QString& name, const Scheme& s)
    {
        // The name gets the prefix "DisplayCfg\", under which the display looks up the
        // configuration named in the node's row.
        db->execute(QStringLiteral("update or insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED) values (?, ?, 0) "
                                   "matching (REP_NAME)"),
                    {QStringLiteral("DisplayCfg\\") + name, s.Xml().toUtf8()});
    }
    // Settings and scheme are stored first because Init reads them and sends its first bytes at
    // once. Create Questions and any Answer rules before calling this.
    TDisplay& Start(const Scheme& s = {})
    {
        Node(QStringLiteral("VFD"));
        Cfg(QStringLiteral("VFD"), s);
        display = std::make_unique<TDisplay>(owner.get());
        display->Init();
        return *display;
    }

    // Declared first and so destroyed last: the display has closed its port by the time the
    // terminal goes away.
    PtyPeer peer;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<QObject> owner;
    test::TFakeSaleModule pos;
    std::unique_ptr<TDisplay> display;
};

const QByteArray kInit = QByteArray("\x1B\x40", 2);
// The bytes of the ShowReklama command: the two variables in it stand for the two lines of the
// node's DISP_REKLAMA text, and #0A#0D goes between them.
QByteArray Reklama()
{
    return QByteArray("\x0C") + Dos(QStringLiteral("Аптека")) + QByteArray("\x0A\x0D") + Dos(QStringLiteral("Здоровье"));
}
const QByteArray kFirst = QByteArray("\x1F\x24\x01\x01", 4);
const QByteArray kSecond = QByteArray("\x1F\x24\x01\x02", 4);

// The happy path from the stored scheme to the line: the Init command first, the advertising right
// behind it, and no question asked.
TEST_F(DisplayTest, Init_SendsInitThenAdvertising)
{
    Questions q;
    TDisplay& d = Start();
    EXPECT_TRUE(q.texts.isEmpty()) << q.texts.join(u'|').toStdString();
    EXPECT_TRUE(d.Active());
    EXPECT_EQ(d.PortKind(), pkCOM);
    EXPECT_EQ(d.DisplayName(), QStringLiteral("VFD тест"));
    EXPECT_EQ(peer.Take(kInit + Reklama()), kInit + Reklama());
}

// Follows what the display remembers: text already standing on a line is not sent again, and
// showing the advertising makes it forget the lines.
TEST_F(DisplayTest, Lines_SentOnce_AgainAfterBand_SecondLineThroughSubList)
{
    Questions q;
    TDisplay& d = Start();
    peer.Take(kInit + Reklama());
    d.OutputSum(1, QStringLiteral("ИТОГ"), Money::fromDouble(123.4));
    const QByteArray first = kFirst + Dos(TDisplay::SumLine(QStringLiteral("ИТОГ"), Money::fromDouble(123.4)));
    EXPECT_EQ(peer.Take(first), first);
    d.OutputSum(1, QStringLiteral("ИТОГ"), Money::fromDouble(123.4));
    // Called without expected bytes, Take waits for its own mark, so an empty result proves that
    // nothing was sent, not merely that nothing has come yet.
    EXPECT_EQ(peer.Take(), QByteArray());
    d.OutputLine(2, QStringLiteral("Аспирин"));
    EXPECT_EQ(peer.Take(kSecond + Dos(QStringLiteral("Аспирин"))), kSecond + Dos(QStringLiteral("Аспирин")));
    d.ShowBand();
    EXPECT_EQ(peer.Take(Reklama()), Reklama());
    d.ShowBand();   // already showing
    EXPECT_EQ(peer.Take(), QByteArray());
    // The same sum as before, yet it must go out again, since the advertising has replaced it on
    // the display.
    d.OutputSum(1, QStringLiteral("ИТОГ"), Money::fromDouble(123.4));
    EXPECT_EQ(peer.Take(first), first);
    // An empty name sends the empty line: the command list alone.
    d.OutputSum(2, QString(), Money::fromDouble(5));
    EXPECT_EQ(peer.Take(kSecond), kSecond);
    d.OutputLine(0, QStringLiteral("Добрый день"));
    const QByteArray both = QByteArray("\x0C") + Dos(QStringLiteral("Добрый день"));
    EXPECT_EQ(peer.Take(both), both);
    EXPECT_TRUE(q.texts.isEmpty()) << q.texts.join(u'|').toStdString();
}

// Upper case comes before the symbol table: "ёж я" becomes "ЁЖ Я", then Ё gives the byte A5 and Ж
// gives J, while the space stays. Я has an entry without To and falls back to its code page 1251
// byte.
TEST_F(DisplayTest, SymbolsCodePage_UpperCase)
{
    Questions q;
    Scheme s;
    s.codePage = QStringLiteral("symbols");
    s.upperCase = true;
    s.symbols = QStringLiteral("<S From=\"Ё\" To=\"#A5\"/><S From=\"Ж\" To=\"J\"/><S From=\"Я\"/>");
    TDisplay& d = Start(s);
    peer.Take();
    d.OutputLine(1, QStringLiteral("ёж я"));
    QByteArray expected = kFirst + QByteArray("\xA5J ") + kel::toCp1251(QStringLiteral("Я"));
    EXPECT_EQ(peer.Take(expected), expected);
}

TEST_F(DisplayTest, Replies_RightPasses_ShortWrongMissingAsked)
{
    // reply is what the scheme demands, answer is what the terminal sends back. With "#06#06" two
    // bytes are due, so a single 06 is reported as one character received; a null answer sends
    // nothing and is reported as 0.
    struct Case { const char* reply; const char* answer; QString message; };
    const QString prefix = QStringLiteral("Команда Init = \"#1B#40\"\r\n");
    const Case cases[] = {
        {"#06", "\x06", {}},
        {"#06", "\x15", prefix + QStringLiteral("Код возврата отличен от ожидаемого")},
        {"#06#06", "\x06", prefix + QStringLiteral("Ошибкa чтения порта, получено символов 1")},
        {"#06", nullptr, prefix + QStringLiteral("Ошибкa чтения порта, получено символов 0")},
    };
    for (const Case& c : cases) {
        Questions q;
        Scheme s;
        s.replyStr = QString::fromLatin1(c.reply);
        // Only the item that asks for it waits for an answer.
        s.init = QStringLiteral("<Init><C ReadTimeOut=\"1000\">#1B#40</C></Init>");
        // Set before Start, as Init is sent inside it and the display reads the answer straight
        // away.
        if (c.answer)
            peer.Answer(kInit, QByteArray(c.answer));
        Start(s);
        if (c.message.isEmpty())
            EXPECT_TRUE(q.texts.isEmpty()) << q.texts.join(u'|').toStdString();
        else
            EXPECT_EQ(q.texts.join(u'|').toStdString(), Asked(c.message).toStdString());
        display.reset();
        // Drops the bytes of this case. Left in the buffers, they would come first in the next
        // one.
        peer.Take();
    }
}

// A fiscal register that claims COM2 for itself, which is the port the default scheme names.
class BusyKkm : public TKkmBase {
public:
    using TKkmBase::TKkmBase;
    bool ComIsBusy(const QString& APort) override { return APort == QStringLiteral("COM2"); }
};

TEST_F(DisplayTest, PortOfFiscalRegister_Refused_YesSwitchesOff)
{
    RegisterKkmClass<BusyKkm>(QStringLiteral("Занятый порт"));
    CreateKKM(QStringLiteral("Занятый порт"));
    Questions q;
    TDisplay& d = Start();
    // The check for a busy port was made inside Start, so the register can go now. Left in place
    // it would refuse COM2 to later tests as well.
    delete &Kkm();
    EXPECT_EQ(q.texts, QStringList{Asked(QStringLiteral("Порт COM2 занят принтером!"))});
    EXPECT_TRUE(d.SwitchedOff());
    // After Yes the output calls return without sending and without asking again, which the empty
    // Take and the single question confirm.
    d.OutputLine(1, QStringLiteral("Тест"));
    d.ShowBand();
    EXPECT_EQ(peer.Take(), QByteArray());
    EXPECT_EQ(q.texts.size(), 1);
}

// Answering No closes the port but does not switch the display off. The next output opens it again
// and has to repeat Init before its own line, since the device was never set up.
TEST_F(DisplayTest, ErrorAnsweredNo_NextOutputReopensAndRunsInitFirst)
{
    Questions q;
    q.answer = QMessageBox::No;
    Scheme s;
    s.replyStr = QStringLiteral("#06");
    s.init = QStringLiteral("<Init><C ReadTimeOut=\"1000\">#1B#40</C></Init>");
    peer.Answer(kInit, QByteArray("\x15"));   // a wrong answer to the first Init only
    TDisplay& d = Start(s);
    ASSERT_EQ(q.texts.size(), 1);
    EXPECT_FALSE(d.PortOpen());
    EXPECT_FALSE(d.SwitchedOff());
    // Removes the Init bytes of the failed try, so the comparison below sees only what the second
    // one sends.
    peer.Take();
    peer.Answer(kInit, QByteArray("\x06"));
    d.OutputLine(1, QStringLiteral("Строка"));
    EXPECT_EQ(q.texts.size(), 1) << q.texts.join(u'|').toStdString();
    const QByteArray expected = kInit + kFirst + Dos(QStringLiteral("Строка"));
    EXPECT_EQ(peer.Take(expected), expected);
    EXPECT_TRUE(d.PortOpen());
}

TEST_F(DisplayTest, MasterClosedMidList_Asked_SaleGoesOn)
{
    Questions q;
    TDisplay& d = Start();
    peer.Take(kInit + Reklama());
    // Counting starts from zero because Take has just emptied the buffer; the master closes once
    // at least two bytes of the next output are in.
    peer.CloseAfter(2);
    // Neither call raises: the failure is asked about and the display goes off. The master
    // goes away while the first list is being sent; the band at the latest meets it closed.
    d.OutputLine(0, QStringLiteral("Очень длинная строка для дисплея"));
    // Without the wait ShowBand could still find the line open, and the failure might not come up
    // in either call.
    ASSERT_TRUE(peer.WaitClosed());
    d.ShowBand();
    d.OutputLine(0, QStringLiteral("Еще строка"));
    // The error may surface in the first or the second output, so the command named in it is not
    // fixed. The test therefore checks the count, the opening words and the port error, not the
    // full text.
    ASSERT_EQ(q.texts.size(), 1);
    EXPECT_TRUE(q.texts[0].startsWith(QStringLiteral("Ошибка дисплея покупателя.\r\nКоманда ")))
        << q.texts[0].toStdString();
    EXPECT_TRUE(q.texts[0].contains(QStringLiteral("\r\nОшибка вывода в порт:\r\n")))
        << q.texts[0].toStdString();
    EXPECT_TRUE(d.SwitchedOff());
}

TEST_F(DisplayTest, ConfigurationFailures_AskedWithTheirText)
{
    const QString load = QStringLiteral("Ошибка загрузки конфигурации  дисплея покупателя ");
    // store tells whether the scheme is written to the database. Left false, the name in the
    // node's row leads to no configuration; an empty message means the display must start without
    // a question.
    struct Case { QVariant cfg; Scheme scheme; bool store; QString message; };
    Scheme lpt;
    lpt.port = QStringLiteral("LPT1");
    Scheme dev;
    // The message shows this port as /DEV/TTYS0: the name is put in upper case before its kind is
    // decided.
    dev.port = QStringLiteral("/dev/ttyS0");
    Scheme longReply;
    // One character over the limit of 255 bytes for a reply.
    longReply.replyStr = QString(256, u'x');
    Scheme noInit;
    // A scheme without an Init command is accepted, as the empty message of its case shows.
    noInit.init.clear();
    const Case cases[] = {
        {QString(), {}, false, load + QStringLiteral(".\r\nНазвание конфигурации пусто")},
        {QStringLiteral("NONE"), {}, false, load + QStringLiteral("NONE.\r\nКонфигурация не найдена в списке конфигураций")},
        {QStringLiteral("LPT"), lpt, true,
         QStringLiteral("Неизвестный тип порта <Port>LPT1</Port>\r\nПоддерживаемые порты: COMx, USBPD.DLL")},
        {QStringLiteral("DEV"), dev, true,
         QStringLiteral("Неизвестный тип порта <Port>/DEV/TTYS0</Port>\r\nПоддерживаемые порты: COMx, USBPD.DLL")},
        {QStringLiteral("LONG"), longReply, true,
         load + QStringLiteral("LONG.\r\nОтвет дисплея ReplyStr длиннее 255 байт (256)")},
        {QStringLiteral("NOINIT"), noInit, true, {}},
    };
    for (const Case& c : cases) {
        Questions q;
        Node(c.cfg);
        if (c.store)
            Cfg(c.cfg.toString(), c.scheme);
        display = std::make_unique<TDisplay>(owner.get());
        display->Init();
        if (c.message.isEmpty())
            EXPECT_TRUE(q.texts.isEmpty()) << q.texts.join(u'|').toStdString();
        else
            EXPECT_EQ(q.texts, QStringList{Asked(c.message)}) << c.cfg.toString().toStdString();
        display.reset();
        peer.Take();
    }
}

TEST_F(DisplayTest, ListErrors_NamedWithTheirItem_MissingVariableSendsNothing)
{
    Questions q;
    Scheme s;
    // Two nested lists: Clear runs through, Broken sends its #1B and then fails on the missing
    // command. Each level adds its own line to the message, so it reads Init, Broken, Nowhere.
    s.init = QStringLiteral("<Init><S>Clear</S><S>Broken</S></Init>");
    Start(s);
    EXPECT_EQ(q.texts, QStringList{Asked(QStringLiteral("Команда Init = \"Broken\"\r\nКоманда Broken = \"Nowhere\"\r\n"
                                                        "Не найдена команда Nowhere"))});
    // Clr (any case) and the text ran, the unknown item kind was skipped, then #1B of Broken.
    const QByteArray expected = QByteArray("#0C") + Dos(QStringLiteral("Конец")) + QByteArray("\x1B");
    EXPECT_EQ(peer.Take(expected), expected);
}

// With DISP_ACTIVE at 0 Init reads the settings but opens no port, and later output is dropped
// without a question.
TEST_F(DisplayTest, InactiveNode_NothingOpened)
{
    Questions q;
    Node(QStringLiteral("VFD"), false);
    display = std::make_unique<TDisplay>(owner.get());
    display->Init();
    display->OutputLine(1, QStringLiteral("x"));
    EXPECT_FALSE(display->Active());
    EXPECT_FALSE(display->PortOpen());
    EXPECT_TRUE(q.texts.isEmpty());
    EXPECT_EQ(peer.Take(), QByteArray());
}

TEST_F(DisplayTest, UsbLibrary_OneWritePerSend)
{
    const QString log = TestEnv::tempDir() + QStringLiteral("/usbpd.log");
    QFile::remove(log);
    // Set before Start, since the library named in the scheme is loaded there; it writes its calls
    // to this file.
    qputenv("USBPD_TEST_LOG", QFile::encodeName(log));
    Questions q;
    Scheme s;
    s.port = QStringLiteral("USBPD.DLL");
    TDisplay& d = Start(s);
    EXPECT_EQ(d.PortKind(), pkUSBPD);
    d.OutputLine(1, QStringLiteral("Итог"));
    // Closes the library, so its "close" line is in the log before the file is read.
    display.reset();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Each item of a command list must arrive as a write of its own: the advertising makes four of
    // them, namely #0C, the first line, #0A#0D and the second line.
    auto hex = [](const QByteArray& b) { return QStringLiteral("write ") + QString::fromLatin1(b.toHex().toUpper()); };
    EXPECT_EQ(calls, (QStringList{QStringLiteral("open"), hex(kInit), hex("\x0C"), hex(Dos(QStringLiteral("Аптека"))),
                                  hex("\x0A\x0D"), hex(Dos(QStringLiteral("Здоровье"))), hex(kFirst),
                                  hex(Dos(QStringLiteral("Итог"))), QStringLiteral("close")}));
    EXPECT_TRUE(q.texts.isEmpty()) << q.texts.join(u'|').toStdString();
    qunsetenv("USBPD_TEST_LOG");
}

// The USB library where another user could have put or swapped it (any folder, the program's own
// too) is refused before any of its code runs, naming the place; the user's own file in a sticky
// folder gets to the loader, and the first call it lacks is named.
TEST(UsbPdLib, APlantedLibraryIsRefusedBeforeAnyOfItsCodeRuns)
{
    // Turns the outcome into a text: the message of the exception, or "loaded" when the
    // constructor returns. A result of "loaded" therefore fails both branches of check.
    const auto load = [](const QString& folder) {
        try {
            TUsbPdLib lib(folder);
            return QStringLiteral("loaded");
        } catch (const EDisplay& e) {
            return e.message();
        }
    };
    const auto check = [](const QString&, const QString& refusal, const QString& said) {
        // A refusal text given for a place means the folder or file has to be turned down with
        // exactly that reason. An empty one means the file reaches the loader, where the lack of
        // OpenUSBpd is reported.
        if (!refusal.isEmpty()) {
            EXPECT_EQ(said, QStringLiteral("Ошибка загрузки USBPD.DLL :\r\n") + refusal);
            return;
        }
        const QString missing = QStringLiteral("В USBPD.DLL не найдена функция OpenUSBpd :\r\n");
        EXPECT_TRUE(said.startsWith(missing)) << said.toStdString();
        EXPECT_TRUE(said.mid(missing.size()).contains(QStringLiteral("OpenUSBpd"))) << said.toStdString();   // the loader's text
    };
    if (kel::test::RunPlantedPlaces(TestEnv::tempDir() + QStringLiteral("/planted-usbpd"), UsbPdFileName, load, check))
        GTEST_SKIP() << "files of another user need root to be made";
}

TEST_F(DisplayTest, ScreenMirror_UnderDebug_ShowsLines)
{
    // The mirror window is created only when the switch is there at start. The arguments belong to
    // the whole process, so they are put back right after Start.
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-debug")});
    Questions q;
    TDisplay& d = Start();
    SetCmdLineArgs({QStringLiteral("KelPos")});
    ASSERT_NE(d.Screen(), nullptr);
    // The second line is written before the first to show that the line number, not the order of
    // the calls, decides the place in the window.
    d.OutputLine(2, QStringLiteral("Вторая"));
    d.OutputLine(1, QStringLiteral("Первая"));
    EXPECT_TRUE(d.Screen()->isVisible());
    EXPECT_EQ(d.Screen()->Memo->toPlainText(), QStringLiteral("Первая\nВторая"));
    EXPECT_EQ(d.Screen()->windowTitle(), QStringLiteral("Дисплей покупателя"));
    // A window closed by the user stays closed: ShowBand still changes its text but does not bring
    // it up again.
    d.Screen()->close();
    d.ShowBand();
    EXPECT_FALSE(d.Screen()->isVisible());
    EXPECT_EQ(d.Screen()->Memo->toPlainText(), QStringLiteral("  ....реклама....  "));
}

// A # counts as a code only when two hex digits follow, in either case, so "A#" and "#G1" stay
// plain text. Other characters become code page 1251 bytes, as Я does with DF.
TEST(DisplayText, DecodeCmdAndSumLine)
{
    struct Case { const char* text; QByteArray bytes; };
    const Case cases[] = {
        {"#1B#40", QByteArray("\x1B\x40", 2)}, {"#1b#4a", QByteArray("\x1B\x4A", 2)}, {"A#", QByteArray("A#")},
        {"#G1", QByteArray("#G1")}, {"Я#0D", QByteArray("\xDF\x0D", 2)}, {"#00", QByteArray(1, '\0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDisplay::DecodeCmd(QString::fromUtf8(c.text)), c.bytes) << c.text;
    // The sum takes what it needs and the name is cut to the rest: " 1234.50" is 8 characters,
    // which leaves 12 of the 20 for the name, the word and one space.
    const QString line = TDisplay::SumLine(QStringLiteral("Парацетамол таблетки 500мг №10"), Money::fromDouble(1234.5));
    EXPECT_EQ(line, QStringLiteral("Парацетамол         1234.50").left(12) + QStringLiteral(" 1234.50"));
    EXPECT_EQ(line.size(), LINE_SIZE);
}

// ---------------------------------------------------------------- bill file

QVariant M(double v) { return VarFromMoney(Money::fromDouble(v)); }

// Builds a bill in memory from its total. For 290 the sum before discount is 300, the discount 10,
// the cash given 500 and the change 210, the figures expected in the file.
std::unique_ptr<TMemTable> BillRow(int status, double asum)
{
    auto t = std::make_unique<TMemTable>();
    for (const char* f : {"BILLTYPE", "STATUS"})
        t->AddField(QString::fromLatin1(f), ftInteger);
    for (const char* f : {"RSUM", "DISCSUM", "DISCOUNT", "ASUM", "CACHE_INPUT", "CACHE_PAY", "E_PAY", "AVANS_PAY", "ChangeSum"})
        t->AddField(QString::fromLatin1(f), ftBCD);
    t->Open();
    // Values are taken by position, so they must follow the order in which the fields were added.
    t->AppendRecord({40, status, M(asum + 10), M(10), M(5), M(asum), M(500), M(asum), M(0), M(0), M(500 - asum)});
    return t;
}

// The name holds quotes, angle brackets and an ampersand, which have a meaning in XML. In the file
// each of them is expected as a space.
std::unique_ptr<TMemTable> ItemRows(int count)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("MED_NAME"), ftString, 250);
    for (const char* f : {"FLOATQTTY", "EPRICE", "RSUM", "DISCSUM", "ASUM"})
        t->AddField(QString::fromLatin1(f), ftBCD);
    t->Open();
    for (int i = 0; i < count; ++i)
        t->AppendRecord({QStringLiteral("Бинт \"стерильный\" <7x14> & Ко №%1").arg(i + 1), M(1.5), M(100), M(150), M(5),
                         M(145)});
    return t;
}

// Passes the bill file as the script's first argument. The error output is added to the result, so
// a file that fails to parse shows its traceback in the failed comparison.
QString Python(const QString& script)
{
    QProcess p;
    p.start(QStringLiteral(PYTHON3), {QStringLiteral("-c"), script, TDisplay::BillFileName()});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// Prints the root and each item with their attributes, and last a line on the line ends and the
// XML declaration. That last line is reached only if the whole file could be parsed.
const char* kReadBill = R"(
import sys, xml.etree.ElementTree as ET
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('windows-1251')
root = ET.fromstring(raw)
print(root.tag, ' '.join(k + '=' + v for k, v in root.attrib.items()))
for item in root:
    print(item.tag, ' '.join(k + '=' + v for k, v in item.attrib.items()))
print('crlf' if '\r\n' in text else 'lf', raw.startswith(b'<?xml version="1.0" encoding="windows-1251" standalone="yes"?>'))
)";

TEST_F(DisplayTest, BillFile_ReadByPython_UnchangedNotRewritten)
{
    Questions q;
    // The display is inactive while the bill file is on, so the two settings work independently.
    Node(QStringLiteral("VFD"), false, {}, true);
    display = std::make_unique<TDisplay>(owner.get());
    display->Init();
    auto bill = BillRow(2, 290);
    auto items = ItemRows(2);
    // Put on the last row on purpose: BillToFile walks through all the items and must return to
    // where the caller stood.
    items->SetRecNo(2);
    display->BillToFile(TBill(bill.get()), TBillItem(items.get()));
    EXPECT_EQ(items->RecNo(), 2);
    EXPECT_EQ(Python(QString::fromLatin1(kReadBill)),
              QStringLiteral("bill bill_type=40 sum=300.00 discount_sum=10.00 discount_percent=5.00 total_sum=290.00 "
                             "pay_sum=500.00 change_sum=210.00 item_count=2 closed=1\n"
                             "item name=Бинт  стерильный   7x14    Ко №1 qtty=1.500 price=100.00 sum=150.00 discount_sum=5.00 total_sum=145.00\n"
                             "item name=Бинт  стерильный   7x14    Ко №2 qtty=1.500 price=100.00 sum=150.00 discount_sum=5.00 total_sum=145.00\n"
                             "crlf True\n"));
    struct stat before {};
    ::stat(QFile::encodeName(TDisplay::BillFileName()).constData(), &before);
    display->BillToFile(TBill(bill.get()), TBillItem(items.get()));
    struct stat same {};
    ::stat(QFile::encodeName(TDisplay::BillFileName()).constData(), &same);
    // The same inode number shows that the file was not replaced by a new one when the bill had
    // not changed.
    EXPECT_EQ(same.st_ino, before.st_ino);
    // A changed bill must be written even without items: a total of 0 gives the sum 10.00.
    auto next = BillRow(0, 0);
    display->BillToFile(TBill(next.get()), TBillItem());
    EXPECT_TRUE(Python(QString::fromLatin1(kReadBill)).startsWith(QStringLiteral("bill bill_type=40 sum=10.00")));
    // Init removes the file of the last run.
    display->Init();
    EXPECT_FALSE(QFile::exists(TDisplay::BillFileName()));
    EXPECT_TRUE(q.texts.isEmpty());
}

// The folder is first opened to others, so the test shows that the rights are set on an existing
// folder too and not only when it is created.
TEST_F(DisplayTest, BillFile_ReadableByTheUserOnly_InAFolderClosedToOthers)
{
    Node(QStringLiteral("VFD"), false, {}, true);
    display = std::make_unique<TDisplay>(owner.get());
    display->Init();
    // The data folder exists already, open to others, as another program may have left it.
    const QString folder = QFileInfo(TDisplay::BillFileName()).absolutePath();
    QDir().mkpath(folder);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    auto bill = BillRow(0, 1);
    display->BillToFile(TBill(bill.get()), TBillItem());
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(TDisplay::BillFileName()).constData(), &file), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat dir {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

TEST_F(DisplayTest, BillFile_WriteFailure_ReachesCaller)
{
    Node(QStringLiteral("VFD"), false, {}, true);
    display = std::make_unique<TDisplay>(owner.get());
    display->Init();
    // A folder where the file should be: it cannot be replaced.
    QDir().mkpath(TDisplay::BillFileName());
    auto bill = BillRow(0, 1);
    try {
        display->BillToFile(TBill(bill.get()), TBillItem());
        // Reached only if BillToFile returned normally; the error has to come to the caller and
        // not end in a question to the user.
        FAIL() << "no error";
    } catch (const EDisplay& e) {
        EXPECT_TRUE(GetDisplayMessage(e).startsWith(QStringLiteral("Ошибка записи файла "))) << e.message().toStdString();
    }
    // SetUp removes a file, not a folder, so without this the tests after it could not write their
    // bill.
    QDir().rmdir(TDisplay::BillFileName());
}

TEST_F(DisplayTest, BillFile_KilledMidWrite_LeavesWholeFile)
{
    // A program of its own writes bills of two sizes on this node, into this run's data folder,
    // and says so after each; it is killed in the middle of its writing.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString childTmp = TestEnv::tempDir() + QStringLiteral("/bill-writer");
    QDir().mkpath(childTmp);
    env.insert(QStringLiteral("KEL_TEST_TMP"), childTmp);   // what the killed child leaves goes with ours
    child.setProcessEnvironment(env);
    // Starts this same program in child mode. The data folder is handed over so that both
    // processes work out the same bill file name.
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(test::DisplayBillChildSwitch), qEnvironmentVariable("XDG_DATA_HOME"),
                 TDisplay::BillFileName()});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    // Both sizes written and the next write under way.
    QByteArray said;
    // The child writes the short bill at 0, the long one at 1 and the short one at 2, so after
    // three reports the next write is of the 2000 lines. Killing it then is likely to hit it at
    // work.
    const auto written = [&] { return said.count("written ") >= 3; };
    QElapsedTimer waited;
    waited.start();
    // Ends on enough reports, on the child's own exit or after 60 seconds, so a child that fails
    // early does not hold the test up.
    while (!written() && child.state() == QProcess::Running && waited.elapsed() < 60000) {
        child.waitForReadyRead(1000);
        said += child.readAllStandardOutput();
    }
    ASSERT_TRUE(written()) << said.toStdString() << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // Shows that the signal ended the child, not a return with one of its error codes.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString out = Python(QString::fromLatin1(kReadBill));
    EXPECT_TRUE(out.startsWith(QStringLiteral("bill bill_type=40"))) << out.left(300).toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("crlf True\n"))) << out.right(300).toStdString();
    // Which of the two bills is found depends on the moment of the kill; either will do if it is
    // whole. The space after 1 keeps that text from matching a longer number.
    EXPECT_TRUE(out.contains(QStringLiteral("item_count=2000")) || out.contains(QStringLiteral("item_count=1 ")));
}

} // namespace

namespace kel::pos::test {

// The bill writer: arguments the data folder and the bill file the test reads. It sets up node
// 301 to write its bills to the file on a database of its own, then writes a bill of one line
// and one of 2000 lines in turn, printing "written N" after each, until it is killed.
int RunDisplayBillChild(int argc, char** argv)
{
    // The exit codes tell the failures apart: 2 for a wrong number of arguments, 3 for a different
    // file name, 4 for an exception.
    if (argc != 4)
        return 2;
    // Set before the file name is first asked for, as the name depends on the data folder.
    qputenv("XDG_DATA_HOME", argv[2]);
    glAppKey = QStringLiteral("POS");
    glAppPrintRoot = QStringLiteral("POS");
    // With another name the test would read a file this process never writes, so it stops at once
    // and reports both.
    if (TDisplay::BillFileName() != QFile::decodeName(argv[3])) {
        std::fprintf(stderr, "bill file %s, not %s\n", qPrintable(TDisplay::BillFileName()), argv[3]);
        return 3;
    }
    try {
        auto db = TestDatabase::create(kDisplayAreas);
        SetNode(*db, QStringLiteral("VFD"), false, {}, true);
        QObject owner;
        OpenEmbeddedConnect(&owner, db->path());
        TFakeSaleModule pos;
        pos.posId = 301;
        TDisplay display(&owner);
        display.Init();
        auto bill = BillRow(0, 1);
        auto big = ItemRows(2000);
        auto small = ItemRows(1);
        for (int i = 0;; ++i) {
            // The sizes alternate because an unchanged bill is not written again; repeating one
            // bill would leave nothing to interrupt.
            display.BillToFile(TBill(bill.get()), TBillItem(i % 2 ? big.get() : small.get()));
            std::printf("written %d\n", i);
            // Output to a pipe is buffered in blocks, so without the flush the parent would not
            // see the reports as they are made.
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
}

} // namespace kel::pos::test
