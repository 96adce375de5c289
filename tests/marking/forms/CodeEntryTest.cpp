/*
 * Drives the path from a line of the code list to a scan frame at the receiving program. The
 * fixture joins the main window to a TestScanBus that plays the receivers, a PauseRecorder that
 * collects the waits, and callbacks that store messages and questions in place of boxes. A test
 * fills the list, serves some window classes, triggers a single send or a run, and then reads
 * frames, pauses, messages and the current row. The count dialog blocks its caller, so its answer
 * must be set up before the triggering call. Two groups of tests look at the count dialog alone.
 */
#include "marking/forms/CodeEntry.h"
#include "marking/forms/FormGetCount.h"
#include "marking/forms/FormScanner.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"

#include "BareLocalSocket.h"
#include "EventWait.h"
#include "TestEnv.h"
#include "TestScanBus.h"

#include "registry/RegStore.h"
#include "scanbus/ScanBus.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace kel;
using namespace kel::marking;
using kel::marking::test::ExpectedScan;
using kel::marking::test::PauseRecorder;
using kel::marking::test::TestScanBus;
using kel::marking::test::TypedText;
using kel::marking::test::UnconfirmingEndpoint;

namespace {

// Fourteen digits; sentLines counts on that length when it cuts a typed code apart.
const QString kGtin = QStringLiteral("04602193010714");

QString SerialOf(int line) { return QStringLiteral("SER%1").arg(line, 10, 10, QChar(u'0')); }
QString SgtinOf(int line) { return kGtin + SerialOf(line); }

struct Message {
    QMessageBox::Icon icon;
    QString text;
};

struct Question {
    QString text;
    // What had been sent and waited by the time of the question, from which a test can tell the
    // order of send, pause and question.
    size_t frames_before;
    std::vector<int> pauses_before;
};

// Runs body on the count dialog once it shows, at most once while it lives.
class OnCountDialog {
public:
    explicit OnCountDialog(std::function<void(TFormGetCount*)> body) : body_(std::move(body))
    {
        // The call that opens the dialog does not return until it closes, so a timer looks for the
        // dialog from inside its event loop. The helper must therefore be built before that call
        // and live through it.
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (!FormGetCount || !FormGetCount->isVisible())
                return;
            // Stopped before the body runs, because the body may let the event loop turn, and the
            // timer would then start it a second time on the same dialog.
            poll_.stop();
            body_(FormGetCount);
        });
        poll_.start();
    }

private:
    std::function<void(TFormGetCount*)> body_;
    QTimer poll_;
};

void TypeInto(QSpinBox* box, const QString& text)
{
    box->setFocus();
    // The old content is selected so that the typed text replaces it; otherwise 2 typed into a
    // field showing 3 would be added to the 3.
    box->selectAll();
    QTest::keyClicks(box, text);
}

class CodeEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        full_tags.clear();
        ResetProgramWideValues();
        // Counts on through the whole process, so each test gets its own folder and a settings
        // file that no earlier test wrote to.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/entry%1").arg(++n);
        QDir().mkpath(dir);
        registry = std::make_unique<RegStore>(RegFile{dir + QStringLiteral("/settings.reg")});

        MarkingEnvironment env;
        env.program_dir = dir;   // no keldb.ini: no database, which sending does not need
        env.registry = registry.get();
        env.scan_bus_folder = bus.folder;
        // Storing the message lets the run go on without a box that someone would have to close.
        env.show_message = [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
            messages.push_back({icon, text});
        };
        env.ask_yes_no = [this](QWidget*, const QString& text) {
            // Frames and pauses are copied at the moment of asking, since both may grow after the
            // answer.
            questions.push_back({text, bus.frames.size(), clock.pauses});
            return answer_yes;
        };
        w = std::make_unique<TFormKelShowDataMatrix>(env);
        w->show();
        w->prefix_key = kPrefixKeyIns;
    }
    void TearDown() override
    {
        // The window was given a raw pointer to the registry and callbacks into this fixture, so
        // it goes while all of them still exist.
        w.reset();
        full_tags.clear();
    }

    // Code lines as the code list shows them: the SGTIN, blanks, the state.
    void fillLines(int count, int current = 0)
    {
        for (int i = 0; i < count; ++i) {
            auto* item = new QListWidgetItem(SgtinOf(i) + QStringLiteral("    принят"), w->CheckListBoxSGTIN);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        w->CheckListBoxSGTIN->setCurrentRow(current);
    }
    void check(std::initializer_list<int> lines)
    {
        for (int i : lines)
            w->CheckListBoxSGTIN->item(i)->setCheckState(Qt::Checked);
    }
    // The lines whose codes reached the window class, in order.
    std::vector<int> sentLines(const QString& window_class = kRegisterWindowClass) const
    {
        std::vector<int> lines;
        for (const auto& f : bus.framesOf(window_class)) {
            // A typed code reads 01, the 14 digit GTIN, 21, the 13 character serial. The GTIN
            // therefore starts at 2 and the serial at 2 + 14 + 2 = 18, and the two joined give the
            // SGTIN.
            const QString text = TypedText(f.msgs);
            // A frame that fits no line adds nothing, so a garbled code shows up as a missing
            // entry; a line sent twice is listed twice.
            for (int i = 0; i < w->CheckListBoxSGTIN->count(); ++i)
                if (text.mid(2, 14) + text.mid(18, 13) == SgtinOf(i))
                    lines.push_back(i);
        }
        return lines;
    }

    PauseRecorder clock;
    TestScanBus bus;
    QString dir;
    std::unique_ptr<RegStore> registry;
    std::vector<Message> messages;
    std::vector<Question> questions;
    // Read when the question comes, so a test can change it between two runs.
    bool answer_yes = true;
    std::unique_ptr<TFormKelShowDataMatrix> w;
};

} // namespace

TEST_F(CodeEntryTest, OneCodeIsOneScanFrameWithItsOwnTailOrThePlaceholder)
{
    bus.serve(kRegisterWindowClass, QStringLiteral("KelPos"));
    fillLines(2);
    const QString verification = QStringLiteral("yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB");
    full_tags[SgtinOf(0)] = QStringLiteral("01") + kGtin + QStringLiteral("21") + SerialOf(0)
                            + QStringLiteral("91EE06") + QStringLiteral("92") + verification;

    w->InsertInBill();
    EXPECT_FALSE(w->insert_failed);
    w->CheckListBoxSGTIN->setCurrentRow(1);
    w->pu_insert_in_bill->trigger();   // the menu item "Вставить в чек"
    EXPECT_FALSE(w->insert_failed);

    // The group separator, which has to appear before the 91 and the 92 part although the stored
    // code contains none.
    const QChar gs(29);
    const QString known = QStringLiteral("01") + kGtin + QStringLiteral("21") + SerialOf(0) + gs
                          + QStringLiteral("91EE06") + gs + QStringLiteral("92") + verification;
    const QString placeholder = QStringLiteral("01") + kGtin + QStringLiteral("21") + SerialOf(1) + gs
                                + PlaceholderTail.left(6) + gs + PlaceholderTail.mid(6);
    // Up to the serial there are 2 + 14 + 2 + 13 = 31 characters, then a separator, 6 for the 91
    // part, a separator and 2 + 44 for the 92 part, which makes 85.
    ASSERT_EQ(known.size(), 85);
    ASSERT_EQ(placeholder.size(), 85);
    ASSERT_EQ(bus.frames.size(), 2u);
    EXPECT_EQ(bus.frames[0].msgs, ExpectedScan(known));
    EXPECT_EQ(bus.frames[1].msgs, ExpectedScan(placeholder));
    // The frame has four messages more than the code has characters, and both separators travel as
    // Char messages.
    EXPECT_EQ(bus.frames[1].msgs.size(), 89);
    EXPECT_EQ(bus.frames[1].msgs.count({ScanKeyMessage::Char, 29}), 2);
    EXPECT_EQ(TypedText(bus.frames[1].msgs).left(31), QStringLiteral("01") + kGtin + QStringLiteral("21") + SerialOf(1));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(clock.pauses.empty());   // a single code waits for nothing
}

TEST_F(CodeEntryTest, TheTargetOfEachModeAndWhatStopsASend)
{
    struct Case {
        const char* name;
        int mode;
        QStringList served;                  // window classes with an endpoint
        QList<ScanBusWindow> register_extra; // more windows of the register program
        QString receiver;                    // empty: nothing sent
        QMessageBox::Icon icon;
        QString message;
    };
    const ScanBusWindow dialog{kBarCodeDlgClass, kBarCodeDlgCaption};
    // In the supply before move case the move window is served first, so serving order cannot
    // explain the choice. The last case shows that mode 1 does not fall back to the register when
    // no back office window is open.
    const Case cases[] = {
        {"register", 0, {kRegisterWindowClass}, {}, kRegisterWindowClass, QMessageBox::NoIcon, {}},
        {"register's manual barcode dialog open", 0, {kRegisterWindowClass}, {dialog}, {},
         QMessageBox::Information, QStringLiteral("Сначала закройте окно ввода штрих-кода.")},
        {"a dialog of that class with another caption", 0, {kRegisterWindowClass},
         {{kBarCodeDlgClass, QStringLiteral("Штрих-код")}}, kRegisterWindowClass, QMessageBox::NoIcon, {}},
        {"no register", 0, {QStringLiteral("TfrmSupplyTags")}, {}, {}, QMessageBox::Critical,
         QStringLiteral("Не найден запущенный кассовый модуль.")},
        {"back office: supply before move", 1, {QStringLiteral("TfrmMoveTags"), QStringLiteral("TfrmSupplyTags")}, {},
         QStringLiteral("TfrmSupplyTags"), QMessageBox::NoIcon, {}},
        {"back office: the last of the ten", 1, {QStringLiteral("TfrmTagDoc"), kRegisterWindowClass}, {},
         QStringLiteral("TfrmTagDoc"), QMessageBox::NoIcon, {}},
        {"back office with only the register", 1, {kRegisterWindowClass}, {}, {}, QMessageBox::Critical,
         QStringLiteral("Не найдено открытое окно КИЗов (Склад)")},
    };
    fillLines(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One window serves all the cases, so what the previous case left on the bus and in the
        // message list has to go first.
        bus.servers.clear();
        bus.frames.clear();
        messages.clear();
        for (const QString& cls : c.served)
            bus.serve(cls, QStringLiteral("окно"), cls == kRegisterWindowClass ? c.register_extra : QList<ScanBusWindow>{});
        w->cb_mode->setCurrentIndex(c.mode);

        w->InsertInBill();

        EXPECT_EQ(w->insert_failed, c.receiver.isEmpty());
        if (c.receiver.isEmpty()) {
            EXPECT_TRUE(bus.frames.empty());
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, c.icon);
            EXPECT_EQ(messages[0].text, c.message);
        } else {
            ASSERT_EQ(bus.frames.size(), 1u);
            EXPECT_EQ(bus.frames[0].window_class, c.receiver);
            EXPECT_TRUE(messages.empty());
        }
    }
}

// Connections that fill the register's bus and say nothing, one of them holding part of a frame
// (a hung sender, a stuck program of the same user), do not keep a code out: Enter on the code
// list sends it within the sender's time-out.
TEST_F(CodeEntryTest, IdleConnectionsFillingTheRegistersBusDoNotKeepACodeOut)
{
    ScanBusServer& reg = bus.serve(kRegisterWindowClass, QStringLiteral("KelPos"));
    fillLines(2);
    std::vector<std::unique_ptr<kel::test::BareLocalPeer>> idle;
    for (int i = 0; i < ScanBusMaxConnections; ++i) {
        // The peers stay in the vector because a destroyed one would close its connection and free
        // a place on the bus.
        idle.push_back(std::make_unique<kel::test::BareLocalPeer>(reg.endpoint()));
        ASSERT_TRUE(idle.back()->connected());
    }
    // The array and the object are left unclosed, so the server holds a frame that it cannot
    // finish reading.
    ASSERT_TRUE(idle.front()->send(R"({"op":"keys","msgs":[["down",45])"));
    // A client can count as connected before the server has accepted it, so the wait is for the
    // server's own count.
    ASSERT_TRUE(kel::test::WaitFor([&] { return reg.connectionCount() == ScanBusMaxConnections; }));
    QApplication::setActiveWindow(w.get());
    w->CheckListBoxSGTIN->setFocus();
    ASSERT_TRUE(kel::test::WaitFor([&] { return w->focusWidget() == w->CheckListBoxSGTIN; }));

    const qint64 before = clock.monotonicMs();
    QTest::keyClick(w->CheckListBoxSGTIN, Qt::Key_Return);
    // Exactly one frame for the current line, even though every place had been taken when Enter
    // was pressed.
    EXPECT_EQ(sentLines(), (std::vector<int>{0}));
    for (const Message& m : messages)
        ADD_FAILURE() << m.text.toStdString();
    EXPECT_FALSE(w->insert_failed);
    EXPECT_LT(clock.monotonicMs() - before, 2000) << "the sender's time-out";
}

// A register that runs but whose bus gives no answer is told busy, in words that say so, not
// missing: the operator would start a second register. A socket that nobody serves any more
// is a register that is not running.
TEST_F(CodeEntryTest, ARegisterWhoseBusGivesNoAnswerIsToldBusyNotMissing)
{
    const QString busy = QStringLiteral("Кассовый модуль запущен, но не ответил: шина сканера занята. Повторите попытку позже.");
    const QString missing = QStringLiteral("Не найден запущенный кассовый модуль.");
    ASSERT_TRUE(CheckScanBusFolder(bus.folder));
    const QString endpoint = ScanBusEndpoint(bus.folder, kRegisterWindowClass);
    fillLines(1);
    QApplication::setActiveWindow(w.get());

    // What stands at the register's endpoint while the returned object lives.
    using Standing = std::shared_ptr<void>;
    // Fills every place with a peer whose request has reached the handler but whose reply is kept
    // back. The server is alive and the endpoint exists, yet no place comes free for the window's
    // own connection.
    const auto everyConnectionWaits = [&]() -> Standing {
        ScanBusServer& reg = bus.serve(kRegisterWindowClass);
        struct Held {
            QList<ScanBusReply> replies;
            std::vector<std::unique_ptr<kel::test::BareLocalPeer>> peers;
        };
        auto held = std::make_shared<Held>();
        // The handler holds a plain pointer to the kept replies. The deleter below owns them and
        // clears the servers first, so the handler is gone before its target.
        reg.setKeysHandler([h = held.get()](const QList<ScanKeyMessage>&, ScanBusReply r) { h->replies.append(r); });
        for (int i = 0; i < ScanBusMaxConnections; ++i) {
            held->peers.push_back(std::make_unique<kel::test::BareLocalPeer>(endpoint));
            EXPECT_TRUE(held->peers.back()->send(ScanBusKeysRequest(ScanKeysForCode(QStringLiteral("4601234567890")))));
        }
        // A connection is really waiting for its answer only after its request has reached the
        // handler, so the case starts once all replies are held.
        EXPECT_TRUE(kel::test::WaitFor([&] { return held->replies.size() == ScanBusMaxConnections; }));
        // The register goes first, its held answers and the peers with the deleter after it.
        return Standing(held.get(), [this, held](void*) { bus.servers.clear(); });
    };
    const auto neverAnswers = [&]() -> Standing {
        // Listens without ever reading: the sender's connection goes through, but no reply
        // follows, which has to count as busy.
        auto silent = std::make_shared<QLocalServer>();
        EXPECT_TRUE(silent->listen(endpoint)) << silent->errorString().toStdString();
        return silent;
    };
    const auto leftByAProgramThatEnded = [&]() -> Standing {
        EXPECT_TRUE(kel::test::BindLeftSocket(endpoint));
        // The socket file exists but nobody listens behind it. The shared pointer holds no object
        // and is there for its deleter, which runs even for null and removes the file.
        return Standing(nullptr, [endpoint](void*) { QFile::remove(endpoint); });
    };
    struct Case {
        const char* name;
        std::function<Standing()> make;
        QString message;
    } cases[] = {
        {"every connection waits for its answer", everyConnectionWaits, busy},
        {"a program that takes the connection and never answers", neverAnswers, busy},
        {"a socket left by a program that ended", leftByAProgramThatEnded, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        {
            // The inner block keeps the endpoint standing for the keystroke and takes it down
            // before the next case claims the same endpoint.
            const Standing standing = c.make();
            w->CheckListBoxSGTIN->setFocus();
            ASSERT_TRUE(kel::test::WaitFor([&] { return w->focusWidget() == w->CheckListBoxSGTIN; }));
            QTest::keyClick(w->CheckListBoxSGTIN, Qt::Key_Return);
        }
        EXPECT_TRUE(w->insert_failed);
        EXPECT_TRUE(bus.frames.empty());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(messages[0].text, c.message);
    }
}

TEST_F(CodeEntryTest, TheTenBackOfficeWindowsAreSearchedInTheirOrder)
{
    struct Row {
        const char* window_class;
        const char* target_text;
    };
    // The expected search order, each window class with the name that the menu shows for it.
    const Row rows[] = {
        {"TfrmSupplyTags", "КИЗы поставки"}, {"TfrmReturnTags", "КИЗы возврата"},
        {"TfrmMoveTags", "КИЗы переброски"}, {"TfrmOptTags", "КИЗы опта"},
        {"TfrmReserveTags", "КИЗы брони"},   {"TfrmCorrectTags", "КИЗы коррекции"},
        {"TfrmTagStockRep", "Реестр КИЗов"}, {"TfrmUnpackDoc", "КИЗы распаковки"},
        {"TfrmInventDoc", "Инвентаризацию"}, {"TfrmTagDoc", "Документ МДЛП"},
    };
    // The register is open throughout and must not be picked in mode 1, not even after the last
    // back office window has closed.
    bus.serve(kRegisterWindowClass);
    // Served from last to first, so a search that followed the serving order would find the bottom
    // row first.
    for (auto it = std::rbegin(rows); it != std::rend(rows); ++it)
        bus.serve(QString::fromUtf8(it->window_class));
    fillLines(1);
    w->cb_mode->setCurrentIndex(1);
    // Each window in turn is the first open one; closing it passes the code to the next.
    for (const Row& row : rows) {
        const QString cls = QString::fromUtf8(row.window_class);
        SCOPED_TRACE(row.window_class);
        const TagsWindow found = w->FindTagsWindow();
        EXPECT_TRUE(found.found);
        EXPECT_EQ(found.window_class, cls);
        EXPECT_EQ(found.target_text, QString::fromUtf8(row.target_text));
        bus.frames.clear();
        w->InsertInBill();
        ASSERT_EQ(bus.frames.size(), 1u);
        EXPECT_EQ(bus.frames[0].window_class, cls);
        bus.stop(cls);
    }
    // All ten are stopped by now and the register alone is left, which gives found = false and the
    // text that the menu shows for no target.
    const TagsWindow none = w->FindTagsWindow();
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.target_text, QStringLiteral("???"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(CodeEntryTest, TheBackOfficeMenuNamesTheWindowFoundOnTheBus)
{
    fillLines(1);
    w->cb_mode->setCurrentIndex(1);
    // Stands for the opening of the menu, which is when the captions are worked out; with no
    // window on the bus the item for several codes is disabled.
    w->pu_sgtinPopup();
    EXPECT_EQ(w->pu_insert_in_bill->text(), QStringLiteral("Вставить в ???"));
    EXPECT_FALSE(w->pu_insert_in_bill_several->isEnabled());

    bus.serve(QStringLiteral("TfrmReturnTags"));
    bus.serve(QStringLiteral("TfrmInventDoc"));
    // The call is repeated because the captions follow the bus only when the menu opens. Two
    // windows are open now, and TfrmReturnTags comes before TfrmInventDoc in the search order.
    w->pu_sgtinPopup();
    EXPECT_EQ(w->pu_insert_in_bill->text(), QStringLiteral("Вставить в \"КИЗы возврата\""));
    EXPECT_EQ(w->pu_insert_in_bill_several->text(), QStringLiteral("Вставить в \"КИЗы возврата\" несколько"));
    EXPECT_TRUE(w->pu_insert_in_bill->isEnabled());
}

TEST_F(CodeEntryTest, CheckedModeSendsExactlyTheCheckedLinesEachFollowedByThePause)
{
    bus.serve(kRegisterWindowClass);
    fillLines(10, 0);
    check({2, 5, 8});
    bool dialog_shown = false;
    // With checked lines no dialog is expected; should one appear, it is rejected so that the test
    // fails instead of hanging.
    OnCountDialog answer([&](TFormGetCount* d) {
        dialog_shown = true;
        d->reject();
    });

    w->pu_insert_in_bill_several->trigger();   // the menu item "Вставить в чек несколько"

    EXPECT_FALSE(dialog_shown);
    EXPECT_EQ(sentLines(), (std::vector<int>{2, 5, 8}));
    // The last code is followed by its pause too, so three codes make three waits.
    EXPECT_EQ(clock.pauses, (std::vector<int>{1500, 1500, 1500}));
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 8);
    EXPECT_TRUE(messages.empty());
}

TEST_F(CodeEntryTest, CountModeFromLineSevenOfTen)
{
    struct Case {
        QString typed;
        std::vector<int> sent;
        int current_after;
    };
    const Case cases[] = {
        {QStringLiteral("2"), {7, 8}, 9},
        {QStringLiteral("3"), {7, 8, 9}, 9},
        {QStringLiteral("50"), {7, 8, 9}, 9},   // more than remain: the maximum
        {QStringLiteral("0"), {}, 7},
    };
    bus.serve(kRegisterWindowClass);
    fillLines(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        bus.frames.clear();
        clock.pauses.clear();
        w->CheckListBoxSGTIN->setCurrentRow(7);
        int offered_max = -1, offered_value = -1;
        OnCountDialog answer([&](TFormGetCount* d) {
            offered_max = d->e_count->maximum();
            offered_value = d->e_count->value();
            TypeInto(d->e_count, c.typed);
            // Return is pressed while the field still has the focus, so a typed 50 has to be cut
            // to 3 by the closing of the dialog itself.
            QTest::keyClick(d->e_count, Qt::Key_Return);
        });

        w->pu_insert_in_bill_severalClick();

        EXPECT_EQ(offered_max, 3);
        EXPECT_EQ(offered_value, 3);
        EXPECT_EQ(sentLines(), c.sent);
        // One pause for each code sent, and for a count of 0 an empty list.
        EXPECT_EQ(clock.pauses, std::vector<int>(c.sent.size(), 1500));
        EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), c.current_after);
        // It has to be null again, or the helper of the next case could find the old dialog.
        EXPECT_EQ(FormGetCount, nullptr);
    }
}

TEST_F(CodeEntryTest, ThePauseTypedIntoTheDialogIsBroughtIntoRangeStoredAndUsed)
{
    struct Case {
        QString typed;
        int stored;
    };
    // Values under 200 rise to 200 and values over 10000 fall to 10000. The long row of nines does
    // not fit into an int, so it tests that such text still ends at the upper bound.
    const Case cases[] = {
        {QStringLiteral("50"), 200},
        {QStringLiteral("-5"), 200},
        {QStringLiteral("250000"), 10000},
        {QStringLiteral("99999999999999"), 10000},
        {QStringLiteral("700"), 700},
    };
    bus.serve(kRegisterWindowClass);
    fillLines(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        clock.pauses.clear();
        // scan_delay is program-wide and still holds the result of the previous case.
        scan_delay = 1500;
        w->CheckListBoxSGTIN->setCurrentRow(1);
        OnCountDialog answer([&](TFormGetCount* d) {
            TypeInto(d->se_scan_delay, c.typed);
            QTest::keyClick(d->se_scan_delay, Qt::Key_Return);   // still in the field
        });

        w->pu_insert_in_bill_severalClick();

        EXPECT_EQ(scan_delay, c.stored);
        EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("SCAN_DELAY")), c.stored);
        // Rows 1 and 2 of three are sent, so the pause appears twice, and it is the corrected
        // value that is waited, not the typed one.
        EXPECT_EQ(clock.pauses, (std::vector<int>{c.stored, c.stored}));
    }
}

TEST_F(CodeEntryTest, ALoadedPauseOutOfRangeIsBroughtIntoRangeByTheDialogsOk)
{
    struct Case {
        int loaded;
        int stored;
    };
    // Here the bad value comes from the loaded setting and nobody types anything.
    const Case cases[] = {{50, 200}, {-3, 200}, {20000, 10000}};
    bus.serve(kRegisterWindowClass);
    fillLines(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        clock.pauses.clear();
        scan_delay = c.loaded;
        w->CheckListBoxSGTIN->setCurrentRow(2);
        int offered = -1;
        OnCountDialog answer([&](TFormGetCount* d) {
            // Read before OK is pressed: a loaded 20000 is already offered as 10000.
            offered = d->se_scan_delay->value();
            d->b_OK->click();
        });
        w->pu_insert_in_bill_severalClick();
        EXPECT_EQ(offered, c.stored);
        EXPECT_EQ(scan_delay, c.stored);
        EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("SCAN_DELAY")), c.stored);
        // Row 2 is the last of three, so one code is sent and one pause follows.
        EXPECT_EQ(clock.pauses, (std::vector<int>{c.stored}));
    }
}

TEST_F(CodeEntryTest, ACancelledDialogSendsNothingAndKeepsThePauseAnOkWithNoCodesStoresIt)
{
    bus.serve(kRegisterWindowClass);
    fillLines(3);
    {
        OnCountDialog answer([](TFormGetCount* d) {
            TypeInto(d->se_scan_delay, QStringLiteral("900"));
            // Escape comes while 900 stands in the field, and the edit has to be dropped with the
            // dialog.
            QTest::keyClick(d->se_scan_delay, Qt::Key_Escape);
        });
        w->pu_insert_in_bill_severalClick();
    }
    EXPECT_TRUE(bus.frames.empty());
    EXPECT_EQ(scan_delay, 1500);
    // The value must be absent, not just equal to 1500: cancelling writes nothing to the registry.
    EXPECT_FALSE(registry->valueExists(kRegistryKey, QStringLiteral("SCAN_DELAY")));

    {
        OnCountDialog answer([](TFormGetCount* d) { d->close(); });   // the close box
        w->pu_insert_in_bill_severalClick();
    }
    EXPECT_TRUE(bus.frames.empty());

    // OK with a count of 0 sends no code but still accepts the dialog, so the 900 is both used
    // from now on and stored.
    OnCountDialog answer([](TFormGetCount* d) {
        TypeInto(d->e_count, QStringLiteral("0"));
        TypeInto(d->se_scan_delay, QStringLiteral("900"));
        d->b_OK->click();
    });
    w->pu_insert_in_bill_severalClick();
    EXPECT_TRUE(bus.frames.empty());
    EXPECT_EQ(scan_delay, 900);
    EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("SCAN_DELAY")), 900);
}

TEST_F(CodeEntryTest, ThePauseOfARunByModeAndLoadedValue)
{
    struct Case {
        int mode;
        int loaded;
        int used;
    };
    // In mode 0 the loaded value is used after being brought into 200 to 10000; in mode 1 the
    // pause is 200 whatever was loaded. The checked lines keep the count dialog away, so these
    // limits are applied by the run and do not depend on the dialog's fields.
    const Case cases[] = {
        {0, 1500, 1500}, {0, 50, 200}, {0, 20000, 10000}, {0, -1, 200}, {1, 5000, 200}, {1, 1500, 200},
    };
    bus.serve(kRegisterWindowClass);
    bus.serve(QStringLiteral("TfrmCorrectTags"));
    fillLines(4);
    check({0, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        clock.pauses.clear();
        scan_delay = c.loaded;
        w->cb_mode->setCurrentIndex(c.mode);
        w->pu_insert_in_bill_severalClick();
        // Two checked lines, hence two pauses.
        EXPECT_EQ(clock.pauses, (std::vector<int>{c.used, c.used}));
    }
}

TEST_F(CodeEntryTest, AnEndpointThatStopsAnsweringEndsTheRunAtThatLine)
{
    // A register that answers the lookups but confirms only the first scan.
    UnconfirmingEndpoint fake(bus.folder, kRegisterWindowClass, 1);
    fillLines(10);
    w->CheckListBoxSGTIN->setCurrentRow(4);
    // OK without typing takes the offered count, which is all the lines from row 4 to the end.
    OnCountDialog answer([](TFormGetCount* d) { d->b_OK->click(); });

    w->pu_insert_in_bill_severalClick();

    // Row 4 is confirmed; row 5 is sent but gets no confirmation, and rows 6 to 9 are not tried.
    EXPECT_EQ(fake.keys_frames, 2);
    EXPECT_TRUE(w->insert_failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].text, QStringLiteral("Не удалось отправить КИЗ в кассовый модуль."));
    // The line that failed stays current, so the operator can go on from it.
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 5);
    // The pause belongs to the confirmed code; the failed one ends the run before any wait.
    EXPECT_EQ(clock.pauses, (std::vector<int>{1500}));
}

// A register that answers that it does not take the code now (its cashier shift closed, its
// payment window open): the failure is shown with the register's reason and the run stops there.
TEST_F(CodeEntryTest, ARefusedSendShowsTheRegistersReasonAndEndsTheRun)
{
    bus.serve(kRegisterWindowClass, QStringLiteral("KelPos"));
    const QStringList reasons{QStringLiteral("Смена кассира не открыта"), QStringLiteral("Открыто окно \"Оплата\"")};
    for (const QString& reason : reasons) {
        SCOPED_TRACE(reason.toStdString());
        messages.clear();
        clock.pauses.clear();
        bus.frames.clear();
        bus.refusal = [&](const QString&) { return reason; };
        // fillLines appends, so without clearing the second round would have eight lines, some of
        // them still checked.
        w->CheckListBoxSGTIN->clear();
        fillLines(4, 1);
        check({1, 2, 3});
        w->pu_insert_in_bill_severalClick();
        EXPECT_EQ(sentLines(), std::vector<int>{1});
        EXPECT_TRUE(w->insert_failed);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        // The text is the one for a send without confirmation, with the register's reason added
        // after a blank line.
        EXPECT_EQ(messages[0].text, QStringLiteral("Не удалось отправить КИЗ в кассовый модуль.\n\n") + reason);
        EXPECT_TRUE(clock.pauses.empty());
    }
}

TEST_F(CodeEntryTest, AWarningWindowBringsTheQuestionAfterEachCodeAndItsPause)
{
    // The warning window stays open for the whole test, so the question returns after each code,
    // the last one included: three codes, three questions.
    bus.serve(kRegisterWindowClass, QStringLiteral("KelPos"),
              {{QStringLiteral("TMessageForm"), QStringLiteral("Предупреждение")}});
    fillLines(6);
    check({1, 2, 4});
    const QString question = QStringLiteral(
        "Обнаружено окно с предупреждением, вставка КИЗов приостановлена.\r\n\r\nПродолжить?");

    answer_yes = true;
    w->pu_insert_in_bill_severalClick();
    EXPECT_EQ(sentLines(), (std::vector<int>{1, 2, 4}));
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].text, question);
    // One frame and one 1500 ms pause precede the first question, which fixes the order as send,
    // wait, ask.
    EXPECT_EQ(questions[0].frames_before, 1u);
    EXPECT_EQ(questions[0].pauses_before, (std::vector<int>{1500}));

    bus.frames.clear();
    questions.clear();
    answer_yes = false;
    // Moved off the checked lines, so that row 1 at the end shows how far the run came.
    w->CheckListBoxSGTIN->setCurrentRow(0);
    w->pu_insert_in_bill_severalClick();
    EXPECT_EQ(sentLines(), (std::vector<int>{1}));
    EXPECT_EQ(questions.size(), 1u);
    // After a no the row stays on the code just sent and does not move on to the next checked
    // line.
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 1);
}

TEST_F(CodeEntryTest, EscHeldEndsTheRunBeforeTheNextCodeAndItsReleaseIsSeen)
{
    bus.serve(kRegisterWindowClass);
    fillLines(10);
    // Presses Esc while the second frame is being handled and does not let it go, as a held key
    // would. That code is already out, so the run has to stop before the third.
    bus.on_keys = [this](const QString&) {
        if (bus.frames.size() == 2)
            QTest::keyPress(w.get(), Qt::Key_Escape);
    };
    w->CheckListBoxSGTIN->setCurrentRow(3);
    OnCountDialog answer([](TFormGetCount* d) { d->b_OK->click(); });
    w->pu_insert_in_bill_severalClick();
    EXPECT_EQ(sentLines(), (std::vector<int>{3, 4}));
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 5);   // the first code not sent

    // Letting Esc go is seen from its release.
    QTest::sendKeyEvent(QTest::Release, w.get(), Qt::Key_Escape, QString(), Qt::NoModifier);
    bus.on_keys = nullptr;
    bus.frames.clear();
    check({8});
    w->pu_insert_in_bill_severalClick();
    // A run that still took Esc for held would send nothing here.
    EXPECT_EQ(sentLines(), (std::vector<int>{8}));
}

TEST_F(CodeEntryTest, ARunNeedsACurrentLineAndALineWithoutCodeStopsIt)
{
    bus.serve(kRegisterWindowClass);
    fillLines(3);
    // Minus one leaves the list without a current line. The run then has to return without opening
    // the count dialog, for which no answer is set up here.
    w->CheckListBoxSGTIN->setCurrentRow(-1);
    w->pu_insert_in_bill_severalClick();
    w->InsertInBill();
    // The single send reports the missing line through this flag alone, with no message.
    EXPECT_TRUE(w->insert_failed);
    EXPECT_TRUE(bus.frames.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FormGetCount, nullptr);

    // A line with no SGTIN in the middle of a checked run: nothing shown, the run ends there.
    w->CheckListBoxSGTIN->item(1)->setText(QStringLiteral(" без кода"));
    check({0, 1, 2});
    w->pu_insert_in_bill_severalClick();
    EXPECT_EQ(bus.frames.size(), 1u);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 1);
}

TEST_F(CodeEntryTest, TheManualEntryGivesTheMenuItemBackOnEveryPath)
{
    TFormScanner entry;
    // The dialog is handed over through this global. It points at a local object here, so it is
    // set back to null at the end of the test.
    FormScanner = &entry;
    struct Case {
        const char* name;
        bool ok;
        bool throws;
    };
    const Case cases[] = {{"OK", true, false}, {"Cancel", false, false}, {"the lookup fails", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool disabled_meanwhile = false;
        QString looked_up;
        // RunManualEntry does not return until the dialog is closed, so the answer is queued
        // beforehand and runs from the dialog's event loop.
        QTimer::singleShot(0, [&] {
            disabled_meanwhile = !w->pu_insert_in_bill->isEnabled();
            QTest::keyClicks(entry.e_scanner, QStringLiteral("4601234567890"));
            QTest::keyClick(entry.e_scanner, c.ok ? Qt::Key_Return : Qt::Key_Escape);
        });
        const auto lookup = [&](const QString& code) {
            looked_up = code;
            if (c.throws)
                throw std::runtime_error("lookup failed");
        };
        // The exception has to pass through to the caller, and the menu item must still be enabled
        // again on the way out.
        if (c.throws)
            EXPECT_THROW(RunManualEntry(w->pu_insert_in_bill, lookup), std::runtime_error);
        else
            RunManualEntry(w->pu_insert_in_bill, lookup);
        EXPECT_TRUE(disabled_meanwhile);
        EXPECT_TRUE(w->pu_insert_in_bill->isEnabled());
        // After Cancel the lookup is not called, so the string stays empty.
        EXPECT_EQ(looked_up, c.ok ? QStringLiteral("4601234567890") : QString());
    }
    FormScanner = nullptr;
}

TEST(FormGetCount, BuiltAsDesigned)
{
    TFormGetCount d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление КИЗов в чек"));
    EXPECT_EQ(d.font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Сколько КИЗов вставить в чек?"));
    EXPECT_EQ(d.Label2->text(), QStringLiteral("КИЗы берутся начиная с текущей позиции"));
    EXPECT_EQ(d.Label3->text(), QStringLiteral("Чтобы прервать вставку КИЗов, нажмите и удерживайте кнопку Esc"));
    EXPECT_EQ(d.Label4->text(), QStringLiteral("Пауза между вставкой КИЗов, мс (1000 мс = 1 секунда)"));
    EXPECT_EQ(d.Label5->text(), QStringLiteral("Только для кассового модуля"));
    EXPECT_FALSE(d.Label2->isEnabled());
    EXPECT_FALSE(d.Label3->isEnabled());
    EXPECT_FALSE(d.Label5->isEnabled());
    EXPECT_TRUE(d.b_OK->isDefault());
    // Only the lower bound is fixed for the count; its upper bound depends on how many lines
    // remain when a run opens the dialog. The limits of the pause are constant, and loaded as well
    // as typed values are brought into them.
    EXPECT_EQ(d.e_count->minimum(), 0);
    EXPECT_EQ(d.se_scan_delay->minimum(), 200);
    EXPECT_EQ(d.se_scan_delay->maximum(), 10000);
    EXPECT_EQ(d.se_scan_delay->value(), 1500);
}

TEST(FormGetCount, ATypedValueShowsItsNearestBoundOnceTheFieldLosesTheFocus)
{
    struct Case {
        const char* field;
        QString typed;
        QString shown;
    };
    const Case cases[] = {
        {"e_count", QStringLiteral("50"), QStringLiteral("3")},
        {"e_count", QStringLiteral("-4"), QStringLiteral("0")},
        {"se_scan_delay", QStringLiteral("50"), QStringLiteral("200")},
        {"se_scan_delay", QStringLiteral("12000"), QStringLiteral("10000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed.toStdString());
        TFormGetCount d;
        // Three plays the part of the lines that remain, so a typed 50 has to end at 3.
        d.e_count->setMaximum(3);
        d.e_count->setValue(3);
        d.show();
        QApplication::setActiveWindow(&d);
        // Keyboard focus needs an active window, and the correction under test hangs on a change
        // of focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        QSpinBox* field = c.field == std::string("e_count") ? static_cast<QSpinBox*>(d.e_count) : d.se_scan_delay;
        QSpinBox* other = field == d.e_count ? static_cast<QSpinBox*>(d.se_scan_delay) : d.e_count;
        TypeInto(field, c.typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        EXPECT_EQ(field->text(), c.typed);   // while typing the text stays as typed
        // Moving to the other field makes the first one lose the focus, which is what corrects its
        // text.
        other->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_EQ(QString::number(field->value()), c.shown);
    }
}

TEST_F(CodeEntryTest, EnterADoubleClickAndF12OnTheCodeListSend)
{
    bus.serve(kRegisterWindowClass);
    fillLines(4, 1);
    QApplication::setActiveWindow(w.get());
    w->CheckListBoxSGTIN->setFocus();
    // Keys are handled by the focused widget, so the test waits for the list to have the focus
    // before typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->focusWidget() == w->CheckListBoxSGTIN; }, 2000));

    QTest::keyClick(w->CheckListBoxSGTIN, Qt::Key_Return);
    EXPECT_EQ(sentLines(), (std::vector<int>{1}));

    const QRect line2 = w->CheckListBoxSGTIN->visualItemRect(w->CheckListBoxSGTIN->item(2));
    // A double click's first press selects the line; QTest's double click alone sends no press.
    QTest::mouseClick(w->CheckListBoxSGTIN->viewport(), Qt::LeftButton, Qt::NoModifier, line2.center());
    QTest::mouseDClick(w->CheckListBoxSGTIN->viewport(), Qt::LeftButton, Qt::NoModifier, line2.center());
    EXPECT_EQ(sentLines(), (std::vector<int>{1, 2}));

    check({0, 3});
    w->CheckListBoxSGTIN->setFocus();
    QTest::keyClick(w->CheckListBoxSGTIN, Qt::Key_F12);
    EXPECT_EQ(sentLines(), (std::vector<int>{1, 2, 0, 3}));
}
