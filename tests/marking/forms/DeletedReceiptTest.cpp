/*
 * Checks how a deleted sales receipt is read back from the database and typed again into a cash
 * register window. The parsing tests turn an input line into a document number and a pause. The
 * reader tests feed such a request to ReadDeletedReceipt and collect what it hands to its
 * callback. The window tests run the same receipts through the main window, the scanner emulator
 * and a test bus that records the frames. The emulator reaches the database through the global
 * FormKelShowDataMatrix, so the main window must exist and be connected before its buttons are
 * used.
 */
#include "marking/core/DeletedReceipt.h"
#include "marking/forms/FormScannerEmulator.h"
#include "marking/core/MainConnection.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"
#include "marking/forms/SymbolView.h"

#include "MarkingTestDb.h"
#include "TestEnv.h"
#include "TestScanBus.h"

#include "registry/RegStore.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::marking;
using kel::marking::test::PauseRecorder;
using kel::marking::test::TestScanBus;
using kel::marking::test::TypedText;
using kel::test::TestDatabase;

namespace {

// A code here is 27 characters: 14 digits, then a serial of 13. The tests expect this one before
// kCode2 although "S" sorts after "O", so the order of a receipt's codes is not the alphabetical
// one.
const QString kCode1 = QStringLiteral("04602193010714SERIAL0000001");
const QString kCode2 = QStringLiteral("04602193010714O'BRIEN000002");   // an apostrophe in the serial

// Both fixtures build their database from this one list, so the reader tests and the window tests
// work on the same receipts.
QStringList ReceiptAreas()
{
    return kel::marking::test::markingAreas() << QStringLiteral("52-marking-entry") << QStringLiteral("52a-marking-entry-data");
}

// One call of the reader's callback: the text to type and the pause in milliseconds. The defaulted
// comparison lets whole vectors be compared, so order, repeats and pauses are checked together.
struct Entry {
    QString text;
    int pause;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// GoogleTest finds this through the namespace of Entry and prints a failed comparison as, for
// example, 200000000117/3000.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << e.text.toStdString() << "/" << e.pause;
}

// Builds the scanned form of a 27-character code: 2 + 14 + 2 + 13 characters, then GS (character
// 29), 6 of the tail, GS and 46 more, 85 in total. GS closes an element of variable length, so a
// reader can tell where the serial ends.
QString DataMatrixOf(const QString& sgtin)
{
    const QChar gs(29);
    // The two cuts carry a tail of exactly 52 characters whole. A longer tail would lose its
    // middle and a shorter one would repeat some characters.
    return QStringLiteral("01") + sgtin.left(14) + QStringLiteral("21") + sgtin.mid(14) + gs + PlaceholderTail.left(6)
           + gs + PlaceholderTail.right(46);
}

} // namespace

// The check and the parser are run on the same inputs because they must agree: an input that
// passes the check has to give a request, and one that fails it must not.
TEST(ReceiptRequest, TheTwoInputFormsAndThePause)
{
    // The number and the pause are compared only for accepted inputs, so the rejected rows leave
    // them empty and zero.
    struct Case {
        QString input;
        bool accepted;
        QString doc_id;
        int pause;
    };
    // The number has 4 to 10 digits, and without a pause 300 is used. A pause may follow after
    // spaces or tabs, and leading zeros do not count: 0500 and 00500 both give 500. The value
    // decides at the lower end, so 100 passes while 050 and 99 do not. A trailing blank with no
    // pause after it is refused too.
    const Case cases[] = {
        {QStringLiteral("123"), false, {}, 0},
        {QStringLiteral("12345678901"), false, {}, 0},
        {QStringLiteral("1234"), true, QStringLiteral("1234"), 300},
        {QStringLiteral("1234567890"), true, QStringLiteral("1234567890"), 300},
        {QStringLiteral("52001 0500"), true, QStringLiteral("52001"), 500},
        {QStringLiteral("52001\t\t0500"), true, QStringLiteral("52001"), 500},
        {QStringLiteral("52001 00500"), true, QStringLiteral("52001"), 500},
        {QStringLiteral("52001 1000"), true, QStringLiteral("52001"), 1000},
        {QStringLiteral("52001 100"), true, QStringLiteral("52001"), 100},
        {QStringLiteral("52001 050"), false, {}, 0},
        {QStringLiteral("52001 99"), false, {}, 0},
        {QStringLiteral("52001 10000"), false, {}, 0},
        {QStringLiteral("52001 "), false, {}, 0},
        {QStringLiteral("52'01"), false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(IsReceiptRequest(c.input), c.accepted);
        const auto request = ParseReceiptRequest(c.input);
        // A fatal check, so a disagreement ends the test here, with the traced input in the
        // message.
        ASSERT_EQ(request.has_value(), c.accepted);
        if (request) {
            EXPECT_EQ(request->doc_id, c.doc_id);
            EXPECT_EQ(request->pause, c.pause);
        }
    }
}

namespace {

// The tests of this fixture only read, so they share one database, while each test gets its own
// connection.
class DeletedReceiptTest : public ::testing::Test {
protected:
    // The static pointer takes over ownership from the smart pointer; TearDownTestSuite gives it
    // back by deleting.
    static void SetUpTestSuite() { db = TestDatabase::create(ReceiptAreas()).release(); }
    static void TearDownTestSuite()
    {
        // Runs after the last fixture object has gone, so no connection of a test is still open on
        // the database when it is deleted. Clearing the pointer keeps a repeated run of the suite
        // from seeing the old address.
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        connection = std::make_unique<MainConnection>(db->path(), MainCredentials{});
        connection->connect();
    }

    // Runs the reader as node 1 and gathers what it passes on. The default pause equals the one
    // the parser gives to an input without a pause. An exception from the reader goes through to
    // the caller, and the entries gathered so far are lost.
    std::vector<Entry> read(const QString& doc_id, int pause = 300)
    {
        std::vector<Entry> entries;
        // The return type is spelled out because a lambda without it would return the dataset by
        // value and not as a reference.
        ReadDeletedReceipt([this](const QString& sql, const fb::Params& p) -> DataSet& {
            return connection->OpenQuery(sql, p);
        }, ReceiptRequest{doc_id, pause}, 1, [&](const QString& e, int ms) { entries.push_back({e, ms}); });
        return entries;
    }

    static TestDatabase* db;
    std::unique_ptr<MainConnection> connection;
};
TestDatabase* DeletedReceiptTest::db = nullptr;

} // namespace

// Each refusal has its own text, so the message shows which check stopped the receipt: existence,
// document type, owning node or status.
TEST_F(DeletedReceiptTest, ReceiptsThatCannotBeSentAgain)
{
    struct Case {
        QString doc_id;
        QString error;
    };
    // Node 0 counts as another node just as 2 does. 0052006 reaches the status check, so the
    // document is found in spite of the leading zeros, but the message repeats the number as it
    // was given.
    const Case cases[] = {
        {QStringLiteral("999999"), QStringLiteral("Документ 999999 не найден!")},
        {QStringLiteral("52003"), QStringLiteral("Документ 52003 не является чеком!")},
        {QStringLiteral("52004"), QStringLiteral("Документ 52004 принадлежит другому узлу (2)!")},
        {QStringLiteral("52005"), QStringLiteral("Документ 52005 принадлежит другому узлу (0)!")},
        {QStringLiteral("52006"), QStringLiteral("Документ 52006 должен иметь статус \"Удален\"!")},
        {QStringLiteral("0052006"), QStringLiteral("Документ 0052006 должен иметь статус \"Удален\"!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc_id.toStdString());
        try {
            read(c.doc_id);
            // Reached only when the reader did not throw. The failure is recorded and the loop
            // goes on with the next document.
            ADD_FAILURE() << "no error";
        } catch (const ReceiptError& e) {
            EXPECT_EQ(e.text(), c.error);
        }
    }
}

// The first pack of a line waits 3000 and its repeats wait the requested pause, so three packs of
// the first item give 3000, 300, 300. A code waits the requested pause plus 1500: 300 + 1500 =
// 1800.
TEST_F(DeletedReceiptTest, EveryPackThenEveryCodeWithItsPause)
{
    const QString a = QStringLiteral("200000000117");
    const QString b = QStringLiteral("200000000124");
    // 3 packs, a line of quantity 0 once, a returned line not at all; then the codes.
    EXPECT_EQ(read(QStringLiteral("52001")),
              (std::vector<Entry>{{a, 3000}, {a, 300}, {a, 300}, {b, 3000}, {kCode1, 1800}, {kCode2, 1800}}));
    // A requested pause above 3000 also replaces the long wait of a line's first pack: 4000
    // throughout the goods. The codes follow the same sum as before, 4000 + 1500 = 5500.
    EXPECT_EQ(read(QStringLiteral("52001"), 4000),
              (std::vector<Entry>{{a, 4000}, {a, 4000}, {a, 4000}, {b, 4000}, {kCode1, 5500}, {kCode2, 5500}}));
    // A receipt with two packs and no codes: the run simply ends after the goods.
    EXPECT_EQ(read(QStringLiteral("52002")), (std::vector<Entry>{{b, 3000}, {b, 300}}));
}

namespace {

// The main window on the receipts' database and the emulator it opens, with a register on the bus.
class ResendWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The map of full codes is global, so entries left by an earlier test could otherwise
        // change what this one sees.
        full_tags.clear();
        ResetProgramWideValues();
        // A database for each test, unlike the reader fixture, because a test here inserts
        // documents and drops a table.
        db = TestDatabase::create(ReceiptAreas());
        static int n = 0;
        // The counter gives each test its own folder, so settings written by one are not read by
        // the next.
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/resend%1").arg(++n);
        QDir().mkpath(dir);
        QFile ini(dir + QStringLiteral("/keldb.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Db]\r\nPath=" + db->path().toUtf8() + "\r\n");
        // Closing writes the buffered text out. It must be on disk before the main window looks
        // for its database path.
        ini.close();
        registry = std::make_unique<RegStore>(RegFile{dir + QStringLiteral("/settings.reg")});

        MarkingEnvironment env;
        env.program_dir = dir;
        env.registry = registry.get();
        // The main window and the emulator are given the same folder, so both work with the bus of
        // this test.
        env.scan_bus_folder = bus.folder;
        // A message box of the main window counts as a failure here; the hook also keeps it from
        // waiting for an answer nobody would give.
        env.show_message = [](QWidget*, QMessageBox::Icon, const QString& text) {
            ADD_FAILURE() << text.toStdString();
        };
        view = std::make_unique<TFormDataMatrix>();
        FormDataMatrix = view.get();
        w = std::make_unique<TFormKelShowDataMatrix>(env);
        // The emulator finds the connection through this global and not through a parameter, which
        // is why one test can swap it for an unconnected window.
        FormKelShowDataMatrix = w.get();
        w->show();
        // The window connects after it is shown, driven by a timer. The wait runs the event loop
        // until the connection exists and that timer has stopped, for at most 5 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->connection && !w->TimerAfterShow->isActive(); }, 5000));
        // The receipts used below belong to node 1. Under another node they would be refused as
        // foreign.
        ASSERT_EQ(w->node_id, 1);

        emulator = std::make_unique<TFormScannerEmulator>(nullptr, bus.folder);
        // Errors are gathered instead of shown, and the owner is compared so that the message
        // belongs to the emulator and not to the main window.
        emulator->show_error = [this](QWidget* owner, const QString& text) {
            EXPECT_EQ(owner, emulator.get());
            errors << text;
        };
    }
    void TearDown() override
    {
        // The emulator goes first because it works on the main window's connection, then the main
        // window, then the symbol view that was created before it.
        emulator.reset();
        w.reset();
        view.reset();
        full_tags.clear();
    }

    TestScanBus bus;
    std::unique_ptr<TestDatabase> db;
    QString dir;
    std::unique_ptr<RegStore> registry;
    std::unique_ptr<TFormDataMatrix> view;
    std::unique_ptr<TFormKelShowDataMatrix> w;
    std::unique_ptr<TFormScannerEmulator> emulator;
    QStringList errors;
};

} // namespace

TEST_F(ResendWindowTest, TheReceiptIsTypedIntoTheRegisterWithItsPauses)
{
    // Puts a register window of this class on the bus. A test that leaves this call out has no
    // target to send to.
    bus.serve(QStringLiteral("TfrmPosMain"));
    PauseRecorder clock;
    emulator->e_kiz->setText(QStringLiteral("52001"));
    ASSERT_TRUE(emulator->sb_restore_bill->isEnabled());
    emulator->sb_restore_bill->click();

    QStringList typed;
    for (const auto& f : bus.frames)
        typed << TypedText(f.msgs);
    // Goods go out as bare numbers, but the codes are typed in the scanned form with the
    // placeholder tail, although the reader delivers just the 27 characters.
    EXPECT_EQ(typed, (QStringList{QStringLiteral("200000000117"), QStringLiteral("200000000117"),
                                  QStringLiteral("200000000117"), QStringLiteral("200000000124"),
                                  DataMatrixOf(kCode1), DataMatrixOf(kCode2)}));
    EXPECT_EQ(clock.pauses, (std::vector<int>{3000, 300, 300, 3000, 1800, 1800}));
    // The closing text replaces the number in the input. It is no longer a valid request, so both
    // buttons go off and a second click cannot type the receipt again.
    EXPECT_EQ(emulator->e_kiz->text(),
              QStringLiteral("52001  - Позиции добавлены, проставьте количество! Сверьте сумму чека!"));
    EXPECT_FALSE(emulator->sb_restore_bill->isEnabled());
    EXPECT_FALSE(emulator->sb_send->isEnabled());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(w->connection->ib_dataset.eof());   // the dataset is left closed
}

// With no register the button sends nothing, waits for nothing and says no word of success:
// the status line tells that the window was not found, the input stays as it was.
TEST_F(ResendWindowTest, WithNoTargetNothingWaitsAndNothingIsToldAsSent)
{
    // No register is served in this test. An empty list of pauses shows that the run gives up
    // before its first wait.
    PauseRecorder clock;
    emulator->show();
    emulator->e_kiz->setText(QStringLiteral("52001 0500"));
    ASSERT_TRUE(emulator->sb_restore_bill->isEnabled());
    QTest::mouseClick(emulator->sb_restore_bill, Qt::LeftButton);
    EXPECT_TRUE(clock.pauses.empty());
    EXPECT_TRUE(emulator->statusText().startsWith(QStringLiteral("Не найдено открытое окно КИЗов:"))) << emulator->statusText().toStdString();
    // The number and its pause are kept, so the same request can be repeated once a register is
    // open.
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52001 0500"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_TRUE(w->connection->ib_dataset.eof());
}

// The register stops taking codes part way (a window opened over it): the run stops at the code
// it refused, the box says how much of the receipt went and why the rest did not, and the input
// gets no word of success.
TEST_F(ResendWindowTest, ARefusedEntryStopsTheRunAndThePartSentIsTold)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    // An empty answer accepts the code and any other text is the reason of the refusal. The frame
    // is already counted when this is asked: sizes 1 and 2 pass, and 3 is refused.
    bus.refusal = [this](const QString&) {
        return bus.frames.size() > 2 ? QStringLiteral("Открыто окно \"Оплата\"") : QString();
    };
    PauseRecorder clock;
    emulator->show();
    emulator->e_kiz->setText(QStringLiteral("52001"));
    QTest::mouseClick(emulator->sb_restore_bill, Qt::LeftButton);

    EXPECT_EQ(bus.frames.size(), 3u);   // two taken, the third refused, nothing after it
    // A pause follows an accepted entry. The third was refused, so its wait is absent.
    EXPECT_EQ(clock.pauses, (std::vector<int>{3000, 300}));
    const QString status = QStringLiteral("Не удалось отправить код в окно КИЗов - Касса: Открыто окно \"Оплата\"");
    EXPECT_EQ(emulator->statusText(), status);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Чек отправлен не полностью (отправлено позиций: 2). ") + status});
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52001"));
    EXPECT_TRUE(w->connection->ib_dataset.eof());

    // Refused at the first entry: nothing went, the status line alone says so.
    errors.clear();
    // The frames and pauses of the first run must go, or the counts below would include them.
    bus.frames.clear();
    clock.pauses.clear();
    bus.refusal = [](const QString&) { return QStringLiteral("Смена кассира не открыта"); };
    QTest::mouseClick(emulator->sb_restore_bill, Qt::LeftButton);
    EXPECT_EQ(bus.frames.size(), 1u);
    EXPECT_TRUE(clock.pauses.empty());
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Не удалось отправить код в окно КИЗов - Касса: Смена кассира не открыта"));
    // The error box is for a receipt that went in part. With nothing sent there is no part to
    // report, so the list stays empty.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52001"));
}

TEST_F(ResendWindowTest, TheCopyButtonPutsTheEntriesOnTheClipboard)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    // A marker text, so that the comparison below proves the button wrote to the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    emulator->show();
    emulator->e_kiz->setText(QStringLiteral("52002"));
    QTest::mouseClick(emulator->sb_copy, Qt::LeftButton);
    // Two packs give two lines, each closed by CR LF, the last one too. The pauses are left out.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("200000000124\r\n200000000124\r\n"));
    // The clipboard shows nothing of itself: the status line tells what went there.
    EXPECT_EQ(emulator->statusText(), QStringLiteral("Позиции чека 52002 скопированы в буфер обмена (строк: 2)"));
    // The time left is read a moment after the click, so a lower bound is tested and not an exact
    // value.
    EXPECT_GT(emulator->Timer1->remainingTime(), 4000);

    emulator->e_kiz->setText(QStringLiteral("52001"));
    emulator->sb_copyClick();
    // The clipboard gets the codes in their bare form, unlike the register, which gets them with
    // separators and tail.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("200000000117\r\n200000000117\r\n200000000117\r\n200000000124\r\n") + kCode1
                  + QStringLiteral("\r\n") + kCode2 + QStringLiteral("\r\n"));
    // A register is being served, so the empty list shows that copying does not type.
    EXPECT_TRUE(bus.frames.empty());
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52001"));
}

// Both buttons read the receipt first, so the same refusal appears twice, and neither the
// clipboard, the register nor the input is touched.
TEST_F(ResendWindowTest, AnErrorIsShownByTheEmulatorAndChangesNothing)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    emulator->e_kiz->setText(QStringLiteral("52004"));
    emulator->sb_copyClick();
    emulator->sb_restore_billClick();
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Документ 52004 принадлежит другому узлу (2)!"),
                                   QStringLiteral("Документ 52004 принадлежит другому узлу (2)!")}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52004"));
    EXPECT_TRUE(bus.frames.empty());
}

TEST_F(ResendWindowTest, ADatabaseErrorIsShownAndWhatWasSentStaysSent)
{
    bus.serve(QStringLiteral("TfrmPosMain"));
    PauseRecorder clock;
    // A deleted sale whose second line has no pack division: reading its lines fails.
    kel::marking::test::executeOn(db->path(),
        QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DEP_ID, STATUS) values (52007, 40, 40, 51, 3)"));
    kel::marking::test::executeOn(db->path(), QStringLiteral(
        "insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52007, 1, 200000000117, -1, 1)"));
    kel::marking::test::executeOn(db->path(), QStringLiteral(
        "insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52007, 2, 200000000124, -1, 0)"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    emulator->e_kiz->setText(QStringLiteral("52007"));
    emulator->sb_copyClick();
    emulator->sb_restore_billClick();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("divide by zero"), Qt::CaseInsensitive)) << errors[0].toStdString();
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(bus.frames.empty());
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52007"));
    EXPECT_TRUE(w->connection->ib_dataset.eof());

    // The codes cannot be read once the goods lines went out: those stay sent, no closing text.
    errors.clear();
    // Receipt 52002 has no codes, but the query for them still names this table and so fails. This
    // separates the two steps: goods first, codes after.
    kel::marking::test::executeOn(db->path(), QStringLiteral("drop table DOCITEM_TAGS"));
    emulator->e_kiz->setText(QStringLiteral("52002"));
    emulator->sb_restore_billClick();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors[0].isEmpty());
    QStringList typed;
    for (const auto& f : bus.frames)
        typed << TypedText(f.msgs);
    EXPECT_EQ(typed, (QStringList{QStringLiteral("200000000124"), QStringLiteral("200000000124")}));
    // Both goods lines went out with their waits before the codes were asked for.
    EXPECT_EQ(clock.pauses, (std::vector<int>{3000, 300}));
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52002"));
    EXPECT_TRUE(w->connection->ib_dataset.eof());
}

TEST_F(ResendWindowTest, WithoutAConnectionNothingHappens)
{
    // A main window without database settings: its connection check reports none, quietly.
    const QString bare = dir + QStringLiteral("/bare");
    QDir().mkpath(bare);
    MarkingEnvironment env;
    env.program_dir = bare;
    env.registry = registry.get();
    env.scan_bus_folder = bus.folder;
    QStringList messages;
    // The list is declared before the window whose hook refers to it, so it lives longer than that
    // window.
    env.show_message = [&](QWidget*, QMessageBox::Icon, const QString& text) { messages << text; };
    TFormKelShowDataMatrix unconnected(env);
    // From here the emulator's buttons see a main window that has no connection.
    FormKelShowDataMatrix = &unconnected;

    bus.serve(QStringLiteral("TfrmPosMain"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    emulator->e_kiz->setText(QStringLiteral("52001"));
    emulator->sb_restore_billClick();
    emulator->sb_copyClick();
    // The global must point back to the fixture's window before the local one is destroyed at the
    // end of the test.
    FormKelShowDataMatrix = w.get();

    EXPECT_TRUE(bus.frames.empty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(emulator->e_kiz->text(), QStringLiteral("52001"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// RunScannerEmulator returns only after its window is closed, so the state while it shows has to
// be recorded from inside its event loop and checked afterwards.
TEST_F(ResendWindowTest, CtrlF1sEmulatorHidesTheMainWindowWhileItShows)
{
    bool main_hidden = false;
    bool emulator_up = false;
    bool input_focused = false;
    // A timer of 0 ms fires once the event loop of the emulator runs, when the window is already
    // up.
    QTimer::singleShot(0, [&] {
        main_hidden = !w->isVisible();
        emulator_up = FormScannerEmulator && FormScannerEmulator->isVisible();
        // The focus may come a little later than the window, hence the wait. focusWidget also
        // answers when the window is not the active one of the desktop.
        input_focused = FormScannerEmulator && QTest::qWaitFor([] {
            return FormScannerEmulator->focusWidget() == FormScannerEmulator->e_kiz;
        }, 2000);
        // Closes the window from inside; without this the call below would not return.
        if (FormScannerEmulator)
            FormScannerEmulator->sb_exitClick();
    });
    RunScannerEmulator(w.get());
    EXPECT_TRUE(main_hidden);
    EXPECT_TRUE(emulator_up);
    EXPECT_TRUE(input_focused);   // the input line has the focus when the window opens
    EXPECT_TRUE(w->isVisible());
    // The global is set only while the window lives, so other code can test it for null.
    EXPECT_EQ(FormScannerEmulator, nullptr);
}
