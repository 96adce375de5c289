#include "scanner/DmScanner.h"
#include "scanner/KeyboardScanReader.h"

#include "AppGlobals.h"
#include "MixFunc.h"
#include "EventWait.h"
#include "ScanTestWindow.h"
#include "ScannerTestMain.h"
#include "clock/Clock.h"
#include "forms/FrmStorage.h"
#include "registry/RegStore.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

using namespace kel::pos;

namespace {

const QString kScannerKey = QStringLiteral("Software\\KEL\\POS\\AppParams\\Scanner");
const QChar GS(29);

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(kScannerKey);
        HandledErrors().clear();
    }
    static QString Stored(const QString& name)
    {
        kel::RegStore reg(kel::RegFile{StorageRegFile()});
        return reg.valueExists(kScannerKey, name) ? reg.readString(kScannerKey, name) : QStringLiteral("<none>");
    }
    static void Store(const QString& name, const QString& value)
    {
        kel::RegStore(kel::RegFile{StorageRegFile()}).writeString(kScannerKey, name, value);
    }
};

// ---- keyboard

// The X key code of a character on a US keyboard, and whether Shift is needed.
std::pair<quint32, bool> UsPosition(QChar c)
{
    for (quint32 code = 8; code < 256; ++code) {
        if (UsKeyChar(code, false) == c)
            return {code, false};
        if (UsKeyChar(code, true) == c)
            return {code, true};
    }
    ADD_FAILURE() << "no US key for " << int(c.unicode());
    return {0, false};
}

// What a Russian (JCUKEN) layout types at a US position.
QString RussianText(QChar us)
{
    static const QString en = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,./`");
    static const QString ru = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбю.ё");
    const qsizetype i = en.indexOf(us.toLower());
    if (i < 0)
        return us;
    const QChar r = ru.at(i);
    return us.isUpper() ? QString(r.toUpper()) : QString(r);
}

struct Gap {
    int ms;
};
struct Key {
    int qtKey;
    quint32 scanCode;
    Qt::KeyboardModifiers mods;
    QString text;
};
using Step = std::variant<Key, Gap>;

enum class Layout { Us, Russian, NoNativeCode };

std::vector<Step> Type(const QString& s, Layout layout = Layout::Us)
{
    std::vector<Step> steps;
    for (QChar c : s) {
        const auto [code, shift] = UsPosition(c);
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        switch (layout) {
        case Layout::Us: steps.push_back(Key{c.toUpper().unicode(), code, mods, QString(c)}); break;
        case Layout::Russian: {
            const QString t = RussianText(c);
            steps.push_back(Key{t.at(0).toUpper().unicode(), code, mods, t});
            break;
        }
        case Layout::NoNativeCode: steps.push_back(Key{c.toUpper().unicode(), 0, mods, QString(c)}); break;
        }
    }
    return steps;
}
std::vector<Step> F8() { return {Key{Qt::Key_F8, 74, Qt::NoModifier, {}}}; }
std::vector<Step> F12() { return {Key{Qt::Key_F12, 96, Qt::NoModifier, {}}}; }
std::vector<Step> Enter() { return {Key{Qt::Key_Return, 36, Qt::NoModifier, QStringLiteral("\r")}}; }
std::vector<Step> Pause(int ms) { return {Gap{ms}}; }
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Moves the manual clock when its turn in the event queue comes, as time passing between keys.
class ClockMover : public QObject {
public:
    explicit ClockMover(kel::ManualClock& c) : clock(c) {}
    static constexpr QEvent::Type GapType = QEvent::Type(QEvent::User + 15);
    bool event(QEvent* e) override
    {
        if (e->type() != GapType)
            return QObject::event(e);
        clock.advance(static_cast<GapEvent*>(e)->ms);
        return true;
    }
    struct GapEvent : QEvent {
        explicit GapEvent(int m) : QEvent(GapType), ms(m) {}
        int ms;
    };
    kel::ManualClock& clock;
};

// Posts every step at once (press and release per key) to the focused control.
void PostSteps(QWidget* to, ClockMover& mover, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        if (const Gap* g = std::get_if<Gap>(&s)) {
            QCoreApplication::postEvent(&mover, new ClockMover::GapEvent(g->ms));
            continue;
        }
        const Key& k = std::get<Key>(s);
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, k.qtKey, k.mods, k.scanCode, 0, 0, k.text));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, k.qtKey, k.mods, k.scanCode, 0, 0, k.text));
    }
}

const QString kGtin = QStringLiteral("0104601234567890");         // 01 + 14 digits
const QString kSerial15 = QStringLiteral("21Ab3&cD5(eF7-z");     // 21 + 13 characters

TEST_F(ScannerTest, KeyboardScansReadFromTheKeysPostedInOneGo)
{
    kel::ScopedManualClock clock;
    ClockMover mover(clock.clock());
    TdmScanner scanner;
    ASSERT_EQ(scanner.Mode(), smKeyboard);
    ScanWindow w(&scanner);
    Activate(&w);
    w.edit->setFocus();

    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<QString> code;
    };
    const std::vector<Case> cases = {
        {"GTIN, F8, serial, Enter", Type(kGtin) + F8() + Type(kSerial15) + Enter(), kGtin + GS + kSerial15},
        {"F12 is a group separator too", Type(QStringLiteral("1234")) + F12() + Type(QStringLiteral("567")) + Enter(),
         QStringLiteral("1234") + GS + QStringLiteral("567")},
        {"six characters", Type(QStringLiteral("123456")) + Enter(), std::nullopt},
        {"seven characters", Type(QStringLiteral("1234567")) + Enter(), QStringLiteral("1234567")},
        {"blanks and tabs go", Type(QStringLiteral("12 34\t567")) + Enter(), QStringLiteral("1234567")},
        {"six after the blanks went", Type(QStringLiteral("123 456")) + Enter(), std::nullopt},
        {"Russian layout reads the US positions",
         Type(kGtin) + F8() + Type(QStringLiteral("21qWeRtY,./;'[]"), Layout::Russian) + Enter(),
         kGtin + GS + QStringLiteral("21qWeRtY,./;'[]")},
        {"Russian layout with shifted punctuation", Type(QStringLiteral("AB<>:\"{}?~"), Layout::Russian) + Enter(),
         QStringLiteral("AB<>:\"{}?~")},
        {"without a native code the text is taken", Type(QStringLiteral("ABCdef12"), Layout::NoNativeCode) + Enter(),
         QStringLiteral("ABCdef12")},
        {"a 199 ms pause is no gap", Type(QStringLiteral("1234")) + Pause(199) + Type(QStringLiteral("567")) + Enter(),
         QStringLiteral("1234567")},
        {"a 250 ms gap", Type(QStringLiteral("1234567")) + Pause(250) + Type(QStringLiteral("8")) + Enter(), std::nullopt},
        {"no Enter", Type(QStringLiteral("1234567")), std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.codes.clear();
        w.edit->clear();
        const qint64 slept = clock->sleptMs();
        PostSteps(w.edit, mover, c.steps);
        w.actScanner->trigger();   // the Insert key-down was just taken
        if (c.code) {
            ASSERT_EQ(w.codes.size(), 1);
            EXPECT_EQ(w.codes.first(), *c.code);
        } else {
            EXPECT_TRUE(w.codes.isEmpty()) << w.codes.value(0).toStdString();
        }
        QCoreApplication::processEvents();   // what the reader left goes its usual way
        if (std::string(c.name) != "a 250 ms gap") {
            EXPECT_EQ(w.edit->text(), QString()) << "a key of the scan reached the control";
        }
        // Waits for keys are made on the injected clock, never for real.
        int paused = 0;
        for (const Step& st : c.steps)
            if (const Gap* g = std::get_if<Gap>(&st))
                paused += g->ms;
        EXPECT_LE(clock->sleptMs() - slept, TdmScanner::KeyGapMs + paused);
    }
}

TEST_F(ScannerTest, AGapDropsWhatWasReadAndTheNextScanStartsAfresh)
{
    kel::ScopedManualClock clock;
    ClockMover mover(clock.clock());
    TdmScanner scanner;
    ScanWindow w(&scanner);
    Activate(&w);
    w.edit->setFocus();
    PostSteps(w.edit, mover, Type(QStringLiteral("9999999")) + Pause(250));
    w.actScanner->trigger();
    EXPECT_TRUE(w.codes.isEmpty());
    PostSteps(w.edit, mover, Type(QStringLiteral("7654321")) + Enter());
    w.actScanner->trigger();
    EXPECT_EQ(w.codes, QStringList{QStringLiteral("7654321")});
}

TEST_F(ScannerTest, TheInsertShortcutStartsTheReadAndNoControlSeesTheScan)
{
    kel::ScopedManualClock clock;
    ClockMover mover(clock.clock());
    TdmScanner scanner;
    ScanWindow w(&scanner);
    Activate(&w);
    w.edit->setFocus();
    PostSteps(w.edit, mover, Type(QStringLiteral("4601234567890")) + Enter());
    QTest::keyClick(&w, Qt::Key_Insert);
    EXPECT_EQ(w.runs, 1);
    EXPECT_EQ(w.codes, QStringList{QStringLiteral("4601234567890")});
    QCoreApplication::processEvents();
    EXPECT_EQ(w.edit->text(), QString());

    // Outside a scan the keys reach the control as usual.
    QTest::keyClicks(w.edit, QStringLiteral("12"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("12"));
}

// A scan typed into a window without a scanner action (a dialog, a question box) or with its
// action off is read to its Enter and refused: no character reaches a control and the Enter
// presses no button.
TEST_F(ScannerTest, AScanInAWindowWithoutScannerActionIsReadWholeAndPressesNothing)
{
    kel::ScopedManualClock clock;
    ClockMover mover(clock.clock());
    TdmScanner scanner;
    ScanWindow main(&scanner);
    Activate(&main);

    struct Case {
        const char* name;
        std::function<QWidget*(QWidget* parent, int& presses)> make;
    };
    const Case cases[] = {
        {"a dialog with Ok focused",
         [](QWidget* parent, int& presses) -> QWidget* {
             auto* d = new QDialog(parent);
             auto* layout = new QVBoxLayout(d);
             auto* edit = new QLineEdit(d);
             auto* ok = new QPushButton(QStringLiteral("Ok"), d);
             ok->setDefault(true);
             layout->addWidget(edit);
             layout->addWidget(ok);
             QObject::connect(ok, &QPushButton::clicked, d, [&presses] { ++presses; });
             d->setModal(true);
             d->show();
             ok->setFocus();
             return d;
         }},
        {"a question box",
         [](QWidget* parent, int& presses) -> QWidget* {
             auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Вопрос"),
                                         QStringLiteral("Очистить текущий чек?"), QMessageBox::Yes | QMessageBox::No, parent);
             box->setDefaultButton(QMessageBox::Yes);
             QObject::connect(box, &QMessageBox::buttonClicked, box, [&presses] { ++presses; });
             box->setModal(true);
             box->show();
             return box;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int presses = 0;
        std::unique_ptr<QWidget> front(c.make(&main, presses));
        Activate(front.get());
        ASSERT_EQ(QApplication::activeModalWidget(), front.get());
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        PostSteps(focus, mover, Type(QStringLiteral("4601234567890")) + Enter());
        QTest::keyClick(focus, Qt::Key_Insert);
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
        EXPECT_EQ(presses, 0) << "the scan's Enter pressed a button";
        for (QLineEdit* e : front->findChildren<QLineEdit*>())
            EXPECT_EQ(e->text(), QString());
        EXPECT_EQ(main.runs, 0);
        // A window the scan closed has no button left for the cashier's Enter: a failure, not a
        // key sent to nowhere.
        ASSERT_TRUE(front->isVisible()) << "the scan closed the window";
        QWidget* stillFocused = QApplication::focusWidget();
        ASSERT_NE(stillFocused, nullptr) << "no control has the focus after the scan";
        ASSERT_EQ(stillFocused->window(), front.get());
        // The cashier's own Enter still presses the button.
        QTest::keyClick(stillFocused, Qt::Key_Return);
        EXPECT_EQ(presses, 1);
    }

    // The window's own action off (no cashier shift): the scan is refused the same way.
    Activate(&main);
    main.actScanner->setEnabled(false);
    main.edit->setFocus();
    PostSteps(main.edit, mover, Type(QStringLiteral("4601234567890")) + Enter());
    QTest::keyClick(main.edit, Qt::Key_Insert);
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(main.edit->text(), QString());
    EXPECT_EQ(main.runs, 0);
    // Outside a scan the keys reach the control as usual.
    QTest::keyClicks(main.edit, QStringLiteral("12"));
    EXPECT_EQ(main.edit->text(), QStringLiteral("12"));
}

TEST_F(ScannerTest, NoClickReachesAControlWhileAScanIsRead)
{
    kel::ScopedManualClock clock;
    ClockMover mover(clock.clock());
    TdmScanner scanner;
    ScanWindow w(&scanner);
    auto* button = new QPushButton(QStringLiteral("Ok"), &w);
    w.layout()->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    Activate(&w);
    const QPoint at = button->rect().center();
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    PostSteps(w.edit, mover, Type(QStringLiteral("4601234567890")) + Enter());
    w.actScanner->trigger();
    EXPECT_EQ(w.codes, QStringList{QStringLiteral("4601234567890")});
    EXPECT_EQ(clicks, 0);
}

TEST_F(ScannerTest, OnTheSystemClockTheReadWaitsForKeysStillToCome)
{
    TdmScanner scanner;
    ScanWindow w(&scanner);
    Activate(&w);
    kel::ManualClock unused;   // the steps' clock mover needs one; no gap is posted here
    ClockMover mover(unused);
    QTimer::singleShot(50, &w, [&] { PostSteps(w.edit, mover, Type(QStringLiteral("4601234567890")) + Enter()); });
    QElapsedTimer t;
    t.start();
    w.actScanner->trigger();
    EXPECT_EQ(w.codes, QStringList{QStringLiteral("4601234567890")});
    EXPECT_GE(t.elapsed(), 40);

    // Nothing typed: the read ends after the gap without a code.
    w.codes.clear();
    t.restart();
    w.actScanner->trigger();
    EXPECT_TRUE(w.codes.isEmpty());
    EXPECT_GE(t.elapsed(), TdmScanner::KeyGapMs - 10);
    EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(ScannerTest, OnlyEanAcceptsEanCodesInTheirFullForm)
{
    kel::ScopedManualClock clock;
    ClockMover mover(clock.clock());
    TdmScanner scanner;
    ScanWindow w(&scanner, true);
    Activate(&w);
    PostSteps(w.edit, mover, Type(QStringLiteral("460123456789")) + Enter());
    w.actScanner->trigger();
    EXPECT_EQ(w.codes, QStringList{Ean13(QStringLiteral("460123456789"))});
    w.codes.clear();
    PostSteps(w.edit, mover, Type(QStringLiteral("46012345678A")) + Enter());
    w.actScanner->trigger();   // the window's handler checks the code stays unchanged
    EXPECT_TRUE(w.codes.isEmpty());
}

TEST(UsKeyTable, PositionsGiveTheUsCharacters)
{
    struct Case {
        quint32 code;
        bool shift;
        char expected;
    } cases[] = {{10, false, '1'}, {10, true, '!'}, {19, false, '0'}, {24, false, 'q'}, {24, true, 'Q'},
                 {38, false, 'a'}, {52, true, 'Z'}, {47, true, ':'}, {48, true, '"'}, {61, false, '/'},
                 {20, true, '_'}, {90, false, '0'}, {87, true, '1'}, {106, false, '/'}, {65, false, ' '}};
    for (const Case& c : cases)
        EXPECT_EQ(UsKeyChar(c.code, c.shift), QChar(QLatin1Char(c.expected))) << c.code;
    EXPECT_TRUE(UsKeyChar(36, false).isNull());   // Enter has no character of its own here
    EXPECT_TRUE(UsKeyChar(74, false).isNull());   // F8
    EXPECT_TRUE(UsKeyChar(500, false).isNull());
}

// ---- settings and ports

TEST(ScannerPorts, ComNamesAreTheSerialDevices)
{
    struct Case {
        const char* name;
        const char* device;
        const char* back;
    } cases[] = {
        {"COM1", "/dev/ttyS0", "COM1"},       {"com3", "/dev/ttyS2", "COM3"},
        {"COM16", "/dev/ttyS15", "COM16"},    {"ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/ttyACM1", "/dev/ttyACM1", "/dev/ttyACM1"}, {"ttyS4", "/dev/ttyS4", "COM5"},
        {"COM0", "/dev/COM0", "/dev/COM0"},  {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScannerPortDevice(QString::fromLatin1(c.name)), QString::fromLatin1(c.device)) << c.name;
        EXPECT_EQ(ScannerPortName(QString::fromLatin1(c.device)), QString::fromLatin1(c.back)) << c.name;
        EXPECT_EQ(ScannerPortName(QString::fromLatin1(c.name)), QString::fromLatin1(c.back)) << c.name;
    }
    EXPECT_EQ(ScannerDesignPort(), QStringLiteral("COM1"));
}

TEST(ScannerPorts, TheListHoldsThePortsPresentAndTheStoredOne)
{
    const QStringList present = ScannerPortList({});
    EXPECT_EQ(QStringList(present).removeDuplicates(), 0);
    const QStringList withStored = ScannerPortList(QStringLiteral("/dev/ttyKEL9"));
    EXPECT_EQ(withStored, present + QStringList{QStringLiteral("/dev/ttyKEL9")});
    // A stored name already offered is not offered twice, whichever way it is written.
    for (const QString& p : present) {
        EXPECT_EQ(ScannerPortList(p), present);
        EXPECT_EQ(ScannerPortList(ScannerPortDevice(p)), present);
    }
    EXPECT_EQ(ScannerPortList(QStringLiteral("COM1")).count(QStringLiteral("COM1")), 1);

    // However the stored name is written, the list names its device once, as the choice shows it.
    struct Case {
        const char* stored;
        const char* offered;
    } cases[] = {{"COM3", "COM3"}, {"com3", "COM3"}, {"ttyS2", "COM3"}, {"/dev/ttyS2", "COM3"},
                 {"ttyKEL9", "/dev/ttyKEL9"}};
    for (const Case& c : cases) {
        const QStringList list = ScannerPortList(QString::fromLatin1(c.stored));
        EXPECT_EQ(list.count(QString::fromLatin1(c.offered)), 1) << c.stored;
        EXPECT_FALSE(list.contains(QStringLiteral("/dev/ttyS2"))) << c.stored;
        EXPECT_EQ(list.mid(0, present.size()), present) << c.stored;
    }
}

TEST_F(ScannerTest, SettingsAreReadAtCreationAndStoredBySaveParams)
{
    {
        TdmScanner s;
        EXPECT_EQ(dmScanner, &s);
        EXPECT_EQ(s.Mode(), smKeyboard);
        EXPECT_EQ(s.ComPort(), QStringLiteral("COM1"));   // the design port on reading
        EXPECT_FALSE(s.PortOpen());
        s.SetComPort(QString());
        s.SaveParams();
        // Keyboard mode and an empty port are their defaults: nothing is stored.
        EXPECT_EQ(Stored(QStringLiteral("Mode")), QStringLiteral("<none>"));
        EXPECT_EQ(Stored(QStringLiteral("ComPort")), QStringLiteral("<none>"));
        s.SetComPort(QStringLiteral("COM4"));
        s.SaveParams();
        EXPECT_EQ(Stored(QStringLiteral("ComPort")), QStringLiteral("COM4"));
    }
    EXPECT_EQ(dmScanner, nullptr);
    TdmScanner again;
    EXPECT_EQ(again.ComPort(), QStringLiteral("COM4"));
    EXPECT_TRUE(HandledErrors().isEmpty());
}

TEST_F(ScannerTest, SubscribingTwiceKeepsOneEntryAndADestroyedActionLeaves)
{
    TdmScanner s;
    auto* a = new QAction(nullptr);
    QAction b;
    s.Subscribe(a);
    s.Subscribe(&b);
    s.Subscribe(a);
    EXPECT_EQ(s.Subscribers(), (QList<QAction*>{a, &b}));
    delete a;
    EXPECT_EQ(s.Subscribers(), QList<QAction*>{&b});
}

// ---- serial port through a pseudo terminal

class SerialTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        port = QString::fromLocal8Bit(name);
    }
    void TearDown() override
    {
        ::close(master);
        ::close(slave);
    }
    void Send(const QByteArray& bytes) { ASSERT_EQ(::write(master, bytes.constData(), size_t(bytes.size())), bytes.size()); }
    // Opens the scanner on the pseudo terminal as the settings dialog does.
    void OpenOnPort(TdmScanner& s)
    {
        s.SetMode(smCOM);
        s.SetComPort(port);
        s.SaveParams();
        ASSERT_TRUE(s.PortOpen());
    }
    // The module's port and its pause timer (its only direct children of those kinds).
    static QIODevice* PortOf(TdmScanner& s) { return s.findChild<QIODevice*>(QString(), Qt::FindDirectChildrenOnly); }
    static QTimer* PauseOf(TdmScanner& s) { return s.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly); }
    // The scanner has read the port since `reads` began (a spy on its readyRead) and holds no
    // unfinished code: no byte waits in the port and no pause runs, so no further code can come
    // from what was sent.
    static bool Settled(TdmScanner& s, const QSignalSpy& reads)
    {
        return !reads.isEmpty() && PortOf(s)->bytesAvailable() == 0 && !PauseOf(s)->isActive();
    }
    int master = -1, slave = -1;
    QString port;
};

TEST_F(SerialTest, ACodeEndedByCrLfReachesTheActiveWindowsAction)
{
    TdmScanner s;
    OpenOnPort(s);
    EXPECT_EQ(Stored(QStringLiteral("Mode")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("ComPort")), port);
    ScanWindow w(&s);
    s.Subscribe(w.actScanner);
    Activate(&w);
    Send("4601234567890\r\n");
    ASSERT_TRUE(SpinUntil([&] { return !w.codes.isEmpty(); }));
    EXPECT_EQ(w.codes, QStringList{QStringLiteral("4601234567890")});
    EXPECT_EQ(w.runs, 1);   // the LF after the CR is no second code

    // Codes with a group separator and blanks inside, one after another in one write.
    w.codes.clear();
    Send(QByteArray("0104601234567890 21ABC") + char(29) + "91XY\r" + "2000000000015\n");
    ASSERT_TRUE(SpinUntil([&] { return w.codes.size() == 2; }));
    EXPECT_EQ(w.codes.at(0), QStringLiteral("010460123456789021ABC") + GS + QStringLiteral("91XY"));
    EXPECT_EQ(w.codes.at(1), QStringLiteral("2000000000015"));

    // Reading in serial mode never waits for keys: with no code taken there is none.
    QString code = QStringLiteral("x");
    EXPECT_FALSE(s.ReadBarCode(code));
    EXPECT_EQ(code, QStringLiteral("x"));
}

TEST_F(SerialTest, ACodeWrittenInTwoPartsIsOneCode)
{
    TdmScanner s;
    OpenOnPort(s);
    ScanWindow w(&s);
    s.Subscribe(w.actScanner);
    Activate(&w);
    ASSERT_NE(PortOf(s), nullptr);
    ASSERT_NE(PauseOf(s), nullptr);
    QSignalSpy reads(PortOf(s), &QIODevice::readyRead);
    Send("46012");
    ASSERT_TRUE(reads.wait(10000));   // the first part is read: the pause after it runs
    Send("34567890");   // no line end: the pause after the last byte ends the code
    ASSERT_TRUE(SpinUntil([&] { return !w.codes.isEmpty(); }));
    ASSERT_TRUE(SpinUntil([&] { return Settled(s, reads); }));
    EXPECT_EQ(w.codes, QStringList{QStringLiteral("4601234567890")});
}

TEST_F(SerialTest, CodesKeepTheirOrderWhenAHandlerWaitsOrFails)
{
    TdmScanner s;
    OpenOnPort(s);
    ScanWindow w(&s);
    // A handler that waits in a nested loop (as a message box does) for the first code and
    // fails after reading the second.
    QObject::connect(w.actScanner, &QAction::triggered, &w, [&] {
        if (w.runs == 1) {
            QTimer::singleShot(5, &w, [&] { Send("3333333\r"); });
            // The nested loop lasts until the third code has come into the port (and, as the
            // port is read outside the handler, has been taken).
            EXPECT_TRUE(SpinUntil([&] {
                return PortOf(s)->peek(64).endsWith("3333333\r") || w.codes.contains(QStringLiteral("3333333"));
            }));
        } else if (w.runs == 2) {
            throw Exception(QStringLiteral("Неправильный штрих-код"));
        }
    });
    s.Subscribe(w.actScanner);
    Activate(&w);
    Send("1111111\r2222222\r");
    SpinUntil([&] { return w.codes.size() == 3; });
    EXPECT_EQ(w.codes, (QStringList{QStringLiteral("1111111"), QStringLiteral("2222222"), QStringLiteral("3333333")}));
    EXPECT_EQ(HandledErrors(), QStringList{QStringLiteral("Неправильный штрих-код")});
}

// The action runs from the event loop after the port's signal has returned: a refused code's
// box (its own event loop) never runs inside the port's reading, and the next code is taken.
TEST_F(SerialTest, ARefusedCodesBoxRunsOutsideThePortsSignalAndTheNextCodeIsTaken)
{
    TdmScanner s;
    OpenOnPort(s);
    ScanWindow w(&s);
    int readsDone = 0;   // readyRead emissions that have returned to the port
    QObject::connect(PortOf(s), &QIODevice::readyRead, &w, [&] { ++readsDone; });
    QList<int> readsDoneAtAction;
    bool boxAnswered = false;
    QObject::connect(w.actScanner, &QAction::triggered, &w, [&] {
        readsDoneAtAction << readsDone;
        if (w.codes.value(0) == QStringLiteral("1111111") && w.codes.size() == 1) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Предупреждение"), QStringLiteral("КИЗ уже продан"),
                            QMessageBox::Ok, &w);
            QTimer answer;   // the cashier answers the box once it shows
            answer.setInterval(5);
            QObject::connect(&answer, &QTimer::timeout, &box, [&box] {
                if (box.isVisible())
                    QTest::keyClick(&box, Qt::Key_Return);
            });
            answer.start();
            box.exec();
            boxAnswered = true;
        }
    });
    s.Subscribe(w.actScanner);
    Activate(&w);
    Send("1111111\r\n");
    ASSERT_TRUE(SpinUntil([&] { return readsDoneAtAction.size() == 1; }));
    EXPECT_GE(readsDoneAtAction.first(), 1) << "the action ran inside the port's readyRead";
    ASSERT_TRUE(SpinUntil([&] { return boxAnswered; }));
    Activate(&w);
    Send("2222222\r\n");
    ASSERT_TRUE(SpinUntil([&] { return w.codes.size() == 2; }));
    EXPECT_EQ(w.codes, (QStringList{QStringLiteral("1111111"), QStringLiteral("2222222")}));
}

TEST_F(SerialTest, OnlyTheActiveOfTwoSubscribedWindowsGetsTheCode)
{
    TdmScanner s;
    OpenOnPort(s);
    ScanWindow first(&s), second(&s);
    s.Subscribe(first.actScanner);
    s.Subscribe(second.actScanner);
    first.show();
    Activate(&second);
    Send("4601234567890\r");
    ASSERT_TRUE(SpinUntil([&] { return !second.codes.isEmpty(); }));
    EXPECT_EQ(first.runs, 0);
    EXPECT_EQ(second.codes, QStringList{QStringLiteral("4601234567890")});

    // A disabled window is passed over.
    second.setEnabled(false);
    Activate(&second);
    QSignalSpy reads(PortOf(s), &QIODevice::readyRead);
    Send("1111111\r");
    ASSERT_TRUE(SpinUntil([&] { return Settled(s, reads); }));
    EXPECT_EQ(first.runs, 0);
    EXPECT_EQ(second.runs, 1);
}

TEST_F(SerialTest, UnderAModalDialogWithoutScannerActionTheCodeIsDropped)
{
    TdmScanner s;
    OpenOnPort(s);
    ScanWindow w(&s);
    s.Subscribe(w.actScanner);
    Activate(&w);
    QDialog dlg(&w);
    dlg.setModal(true);
    Activate(&dlg);
    QSignalSpy reads(PortOf(s), &QIODevice::readyRead);
    Send("4601234567890\r");
    ASSERT_TRUE(SpinUntil([&] { return Settled(s, reads); }));
    EXPECT_EQ(w.runs, 0);
    dlg.close();
    Activate(&w);
    QString code;
    EXPECT_FALSE(s.ReadBarCode(code));   // nobody took it: it is gone
}

TEST_F(SerialTest, OnlyEanInSerialMode)
{
    TdmScanner s;
    OpenOnPort(s);
    ScanWindow w(&s, true);
    s.Subscribe(w.actScanner);
    Activate(&w);
    Send("460123456789\r");
    ASSERT_TRUE(SpinUntil([&] { return w.runs == 1; }));
    EXPECT_EQ(w.codes, QStringList{Ean13(QStringLiteral("460123456789"))});
    Send("ABC1234567\r");
    ASSERT_TRUE(SpinUntil([&] { return w.runs == 2; }));
    EXPECT_EQ(w.codes.size(), 1);
}

TEST_F(SerialTest, APortThatFailsAtCreationIsShownAndAtSaveParamsRaised)
{
    const QString missing = QStringLiteral("/dev/ttyKEL-missing");
    Store(QStringLiteral("Mode"), QStringLiteral("1"));
    Store(QStringLiteral("ComPort"), missing);
    TdmScanner s;
    ASSERT_EQ(HandledErrors().size(), 1);
    EXPECT_TRUE(HandledErrors().first().startsWith(QStringLiteral("Ошибка открытия COM порта сканера ") + missing +
                                                   QStringLiteral(": ")))
        << HandledErrors().first().toStdString();
    EXPECT_GT(HandledErrors().first().size(), QStringLiteral("Ошибка открытия COM порта сканера ").size() + missing.size() + 2);
    EXPECT_EQ(s.Mode(), smCOM);
    EXPECT_FALSE(s.PortOpen());

    // The settings dialog's road: the error reaches it and nothing is stored.
    OpenOnPort(s);
    s.SetComPort(QStringLiteral("COM200"));
    try {
        s.SaveParams();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка открытия COM порта сканера COM200: ")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(s.PortOpen());
    EXPECT_EQ(Stored(QStringLiteral("ComPort")), port);

    // Changing mode or port closes the port first.
    s.SetComPort(port);
    s.SaveParams();
    ASSERT_TRUE(s.PortOpen());
    s.SetMode(smKeyboard);
    EXPECT_FALSE(s.PortOpen());
    s.SetMode(smCOM);
    s.SaveParams();
    ASSERT_TRUE(s.PortOpen());
    s.SetComPort(port);
    EXPECT_FALSE(s.PortOpen());
}

} // namespace
