#include "marking/core/MainConnection.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"
#include "marking/forms/PictureBox.h"
#include "marking/forms/MainWindow.h"
#include "marking/forms/SymbolView.h"

#include "HttpTestServer.h"
#include "MarkingTestDb.h"
#include "TextFits.h"
#include "TestEnv.h"
#include "ZXingDecode.h"

#include "registry/RegStore.h"
#include "update/Updater.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kel::marking;
using kel::test::TestDatabase;

namespace {

// First party in the grid of the first department, so it is current right after a start. Its IID
// also serves as filter text that leaves this one row.
const QString kNurofen = QStringLiteral("2000000011");
// 27 characters: the first 14 (04602193010714) follow the 01 in kStoredFull, and the last 13
// (2PA4dRT8cWx1k) follow the 21. The window lists and buffers codes in this short form.
const QString kStoredCode = QStringLiteral("046021930107142PA4dRT8cWx1k");   // its full code is stored
const QString kStoredFull =
    QStringLiteral("0104602193010714212PA4dRT8cWx1k91EE0692yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB");

// One call of the environment's show_message. Recording it instead of opening a box keeps a test
// from blocking and lets it check icon, text and number of messages.
struct Message {
    QMessageBox::Icon icon;
    QString text;
};

// Owns what a window needs to run in a test. The environment's lambdas capture this object, so the
// window must be gone before the fixture's members are, which TearDown sees to.
class MainWindowTest : public ::testing::Test {
protected:
    // full_tags and the other program-wide values outlive a fixture, so they are reset first;
    // otherwise codes loaded by an earlier test would still be found here.
    void SetUp() override
    {
        full_tags.clear();
        ResetProgramWideValues();
        db = TestDatabase::create(test::markingAreas());
        // Set before a window connects, since the window reads the version at its start and keeps
        // it in sysverno.
        test::executeOn(db->path(), QStringLiteral("update ORGANIZATION set SYSVERNO = 1772"));
        // Static, so the number runs on across the tests of one process (program1, program2 and so
        // on). A keldb.ini or kelpos.bat written by one test is then not found by the next.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/program%1").arg(++n);
        QDir().mkpath(dir);
        registry = std::make_unique<kel::RegStore>(kel::RegFile{dir + QStringLiteral("/settings.reg")});
    }
    // The main window goes before the view, and both go before full_tags is cleared. A test that
    // has already reset w itself is fine, as resetting an empty pointer does nothing.
    void TearDown() override
    {
        w.reset();
        view.reset();
        full_tags.clear();
    }

    // Replaces a file of the same name, because WriteOnly truncates. The QFile closes at the end
    // of the function, so the bytes are on disk before the window reads them. A failed ASSERT
    // leaves this helper but not the calling test.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An empty path still writes the Path key, with nothing after the equals sign.
    void writeIni(const QString& path) { write(QStringLiteral("keldb.ini"), "[Db]\r\nPath=" + path.toUtf8() + "\r\n"); }

    // Shows the window and lets its start run to the end.
    void start()
    {
        // The window takes the environment in its constructor, so the fields are filled before it
        // is made. Tests that need other files or registry values prepare them before calling
        // start().
        MarkingEnvironment env;
        env.program_dir = dir;
        env.registry = registry.get();
        env.show_message = [this](QWidget*, QMessageBox::Icon icon, const QString& text) { messages.push_back({icon, text}); };
        env.terminate_application = [this] { terminated = true; };
        // Reads the member at each call, so a test can change tags_window after the start and the
        // next opening of the menu sees the new value.
        env.find_tags_window = [this] { return tags_window; };
        view = std::make_unique<TFormDataMatrix>();
        // The two forms are also reached through global pointers. The view is created and
        // published before the main window is shown, so it is there when a click on the symbol
        // asks for it.
        FormDataMatrix = view.get();
        w = std::make_unique<TFormKelShowDataMatrix>(env);
        FormKelShowDataMatrix = w.get();
        w->show();
        // Loading hangs on TimerAfterShow, which fires only while events are processed; qWaitFor
        // processes them between its checks. The extra processEvents() then delivers what the
        // start itself has queued.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->TimerAfterShow->isActive(); }, 5000));
        QCoreApplication::processEvents();
    }
    // The ini file comes first: a start without it leaves the window with no connection.
    void startOnTestDatabase()
    {
        writeIni(db->path());
        start();
    }

    // Grid rows are counted with the header as row 0, so data begins at 1 and six parties give an
    // sgRowCount() of 7. sgCell takes the column before the row. The QTableWidget inside has no
    // header row, so its own row is one less.
    QStringList gridColumn(int column) const
    {
        QStringList texts;
        for (int r = 1; r < w->sgRowCount(); ++r)
            texts << w->sgCell(column, r);
        return texts;
    }
    // Turns a list index into a grid row: 2000000081 has index 3 in the first department and so
    // row 4. A missing party gives -1 + 1 = 0, the header's number, which is how selectParty
    // notices it.
    int rowOf(const QString& iid) const { return int(gridColumn(1).indexOf(iid)) + 1; }
    // Goes through the table's current cell, as a user's click would, so the window's own handler
    // loads the codes. Row 4 of the grid is row 3 of the table.
    void selectParty(const QString& iid)
    {
        const int row = rowOf(iid);
        ASSERT_GT(row, 0) << iid.toStdString();
        w->sg->setCurrentCell(row - 1, 0);
    }
    QStringList lines() const
    {
        QStringList texts;
        for (int i = 0; i < w->CheckListBoxSGTIN->count(); ++i)
            texts << w->CheckListBoxSGTIN->item(i)->text();
        return texts;
    }
    // Compares the code behind the line, not the line's text, which also carries the state. Check
    // the result for -1 before passing it on: get_sgtin(-1) means the current line.
    int lineOf(const QString& sgtin) const
    {
        for (int i = 0; i < w->CheckListBoxSGTIN->count(); ++i) {
            if (w->get_sgtin(i) == sgtin)
                return i;
        }
        return -1;
    }
    // The filter is applied by a timer, not by the edit itself. The timer is checked before any
    // event is processed, which proves the edit started it; the wait then lets it run out and
    // refill the grid.
    void setFilter(const QString& text)
    {
        w->e_filter->setText(text);
        EXPECT_TRUE(w->TimerFilter->isActive());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->TimerFilter->isActive(); }, 2000));
    }
    // Stops at the first pixel that is not opaque white. An image without pixels counts as white,
    // since neither loop runs.
    static bool isWhite(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return false;
            }
        }
        return true;
    }

    std::unique_ptr<TestDatabase> db;
    QString dir;
    std::unique_ptr<kel::RegStore> registry;
    std::vector<Message> messages;
    // Set in place of ending the process, so a test can go on to inspect the window after a failed
    // connection.
    bool terminated = false;
    // Left at its default unless a test fills it in; the code menu then finds no window to insert
    // into.
    TagsWindow tags_window;
    // Declared before w, so that even without TearDown the reverse order of destruction would take
    // the main window first.
    std::unique_ptr<TFormDataMatrix> view;
    std::unique_ptr<TFormKelShowDataMatrix> w;
};

} // namespace

TEST_F(MainWindowTest, StartsOnTheNodesDepartmentsAndListsTheFirstOne)
{
    startOnTestDatabase();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->windowTitle(), QStringLiteral(
        "KelShowDataMatrix v2.4 - Утилита для поиска КИЗов, отданных покупателю, но не пробитых по кассе"));
    // The whole text in the tooltip; on the bar, as much of the path as the bar's width leaves
    // (the default offscreen screen is 800 pixels wide) and the keys whole.
    const QString keys = QStringLiteral(",  префикс=INS  (F1 для ручного набора ШК, затем Enter)");
    EXPECT_EQ(w->StatusBar1->toolTip(), db->path() + keys);
    const QString shown = w->StatusBar1->currentMessage();
    ASSERT_TRUE(shown.endsWith(keys)) << shown.toStdString();
    // The path whole, or its start and end around an ellipsis (how much is left depends on the
    // checkout's folder and the font).
    const QString path = shown.chopped(keys.size());
    // Splits the shortened path at the ellipsis character: what stands before it must start the
    // real path and what follows must end it. Without an ellipsis the path has to match exactly.
    const qsizetype cut = path.indexOf(QChar(0x2026));
    if (cut < 0) {
        EXPECT_EQ(path, db->path());
    } else {
        EXPECT_TRUE(db->path().startsWith(path.left(cut)) && db->path().endsWith(path.mid(cut + 1))
                    && path.size() < db->path().size())
            << shown.toStdString();
    }
    EXPECT_EQ(w->prefix_key, 45);
    EXPECT_EQ(w->node_id, 1);
    EXPECT_EQ(w->sysverno, 1772);
    ASSERT_EQ(w->ComboBoxDepartment->count(), 2);   // node 2's department is not listed
    EXPECT_EQ(w->ComboBoxDepartment->itemText(0), QStringLiteral("Торговый зал"));
    EXPECT_EQ(w->ComboBoxDepartment->itemText(1), QStringLiteral("Склад маркированных товаров"));
    EXPECT_EQ(w->ComboBoxDepartment->currentIndex(), 0);
    EXPECT_TRUE(w->sb_refresh->isEnabled());

    EXPECT_EQ(gridColumn(1), QStringList({"2000000011", "2000000051", "2000000061", "2000000081", "2000000091",
                                          "2000000101"}));
    // The name column's header also carries the number of parties listed, and the filter tests
    // read it again.
    EXPECT_EQ(w->sg->horizontalHeaderItem(2)->text(), QStringLiteral("Наименование товара: 6"));
    EXPECT_EQ(gridColumn(3).first(), QStringLiteral("2, 5/10"));
    EXPECT_EQ(w->sgCell(2, rowOf(QStringLiteral("2000000081"))), QStringLiteral("Цитрамон П табл. №10 (БРАК)"));
    EXPECT_EQ(w->sgCell(8, 1), QStringLiteral("ООО \"Пульс\""));

    // The first party is current, its codes are listed and the first code is drawn.
    EXPECT_EQ(w->sgRow(), 1);
    // Five of the party's eight codes: the three that have gone out are hidden at first, yet the
    // status bar counts both groups.
    EXPECT_EQ(w->CheckListBoxSGTIN->count(), 5);
    EXPECT_EQ(w->sb_sgtin_count->currentMessage(), QStringLiteral("Остаток: 5, Выбыл: 3"));
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 0);
    ASSERT_TRUE(w->symbol);
    EXPECT_FALSE(isWhite(w->ImageDataMatrix->picture()));
}

// Every department's name shows whole in the box at the window's own font.
TEST_F(MainWindowTest, EveryDepartmentNameFitsTheDepartmentBox)
{
    startOnTestDatabase();
    ASSERT_EQ(w->ComboBoxDepartment->count(), 2);
    for (int i = 0; i < w->ComboBoxDepartment->count(); ++i) {
        EXPECT_TRUE(kel::test::comboItemFits(w->ComboBoxDepartment, i))
            << w->ComboBoxDepartment->itemText(i).toStdString() << " needs "
            << QFontMetrics(w->ComboBoxDepartment->font()).horizontalAdvance(w->ComboBoxDepartment->itemText(i))
            << ", has " << kel::test::comboTextRoom(w->ComboBoxDepartment);
    }
    // What stands right of the box moved with it.
    EXPECT_GE(w->cb_hide_sold->x(), w->ComboBoxDepartment->geometry().right());
    EXPECT_GE(w->sb_new_version->x(), w->ComboBoxDepartment->geometry().right());
}

TEST_F(MainWindowTest, UnflaggedGoodsAreRed)
{
    startOnTestDatabase();
    for (int r = 1; r < w->sgRowCount(); ++r) {
        const QString iid = w->sgCell(1, r);
        const bool red = iid == QStringLiteral("2000000061") || iid == QStringLiteral("2000000091");
        // The colour is set cell by cell, so each of the nine columns is checked, on flagged
        // parties as well.
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(w->sg->item(r - 1, c)->foreground().color() == Qt::red, red) << iid.toStdString() << " " << c;
    }
    // The drawn rows: red text on the unflagged party, none on a flagged one, selected or not.
    const QImage grid = w->sg->viewport()->grab().toImage();
    // Counts strongly red pixels in the name cell. The limits leave room for smoothed letter
    // edges, and cutting the cell to the grabbed image keeps pixelColor() within its bounds.
    // QRect's bottom() and right() belong to the rectangle, hence the <= in both loops.
    const auto redPixels = [&](int row) {
        const QRect rect = w->sg->visualItemRect(w->sg->item(row - 1, 2)).intersected(grid.rect());
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor p = grid.pixelColor(x, y);
                n += p.red() > 180 && p.green() < 90 && p.blue() < 90;
            }
        }
        return n;
    };
    EXPECT_GT(redPixels(rowOf(QStringLiteral("2000000061"))), 0);
    EXPECT_EQ(redPixels(rowOf(QStringLiteral("2000000051"))), 0);
}

TEST_F(MainWindowTest, StoredDepartmentOrRegisterNumberChoosesTheDepartment)
{
    // Written before the start, which looks the stored ID up among the departments. 52 is the
    // second entry, so index 1 is chosen instead of the default 0.
    registry->writeInt(kRegistryKey, QStringLiteral("DEP_ID"), 52);
    startOnTestDatabase();
    EXPECT_EQ(w->ComboBoxDepartment->currentIndex(), 1);
    EXPECT_EQ(gridColumn(1), QStringList({"100", "2000000021", "99"}));
    // Row 3 is party 99, whose stock is below zero: the minus sign stands on both the whole part
    // and the fraction.
    EXPECT_EQ(w->sgCell(3, 3), QStringLiteral("-1, -3/10"));
    // Close saves the ID of the entry then chosen in the box, here 51 in place of the stored 52.
    w->ComboBoxDepartment->setCurrentIndex(0);
    w->close();   // the user's choice is kept
    EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("DEP_ID")), 51);
}

TEST_F(MainWindowTest, RegisterNumberFromTheLauncherWinsAndNothingIsSaved)
{
    registry->writeInt(kRegistryKey, QStringLiteral("DEP_ID"), 51);
    // The launcher's -pos_id 7 leads to department 52 although the registry names 51, so the
    // register number takes precedence over the stored choice.
    write(QStringLiteral("kelpos.bat"), "@echo off\r\nstart kelpos.exe -pos_id 7\r\n");
    startOnTestDatabase();
    EXPECT_EQ(w->pos_id, 7);
    EXPECT_EQ(w->ComboBoxDepartment->currentData().toInt(), 52);
    w->ComboBoxDepartment->setCurrentIndex(0);
    w->close();
    EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("DEP_ID")), 51);
}

TEST_F(MainWindowTest, DepartmentChangeReloadsTheParties)
{
    startOnTestDatabase();
    w->ComboBoxDepartment->setCurrentIndex(1);
    // setCurrentIndex() does not send activated, which QComboBox keeps for a user's choice, so the
    // test sends it to make the window reload.
    emit w->ComboBoxDepartment->activated(1);
    EXPECT_EQ(gridColumn(1), QStringList({"100", "2000000021", "99"}));
    // The derived party shares the SID of the first one, and so its codes.
    selectParty(QStringLiteral("2000000021"));
    EXPECT_EQ(w->sb_sgtin_count->currentMessage(), QStringLiteral("Остаток: 5, Выбыл: 3"));
}

TEST_F(MainWindowTest, WordFilterChoosesRowsAndKeepsTheSelectedParty)
{
    startOnTestDatabase();
    selectParty(QStringLiteral("2000000081"));
    // Lower case finds the upper-case БРАК in the name, so the match ignores case.
    setFilter(QStringLiteral("брак"));
    EXPECT_EQ(gridColumn(1), QStringList({"2000000081"}));
    EXPECT_EQ(w->sg->horizontalHeaderItem(2)->text(), QStringLiteral("Наименование товара: 1"));
    // A filter of spaces alone counts as no filter: six parties plus the header make 7 rows. The
    // selection is carried by party, not by row number, so 2000000081 moves from row 1 back to row
    // 4 and stays current.
    setFilter(QStringLiteral("  "));
    EXPECT_EQ(w->sgRowCount(), 7);
    EXPECT_EQ(w->sgCell(1, w->sgRow()), QStringLiteral("2000000081"));   // still current

    // Both words must occur, but not side by side: Нурофен табл. п/о 200мг №10 matches with other
    // text between them.
    setFilter(QStringLiteral("табл №10"));
    EXPECT_EQ(gridColumn(1), QStringList({"2000000011", "2000000051", "2000000081"}));
    setFilter(QStringLiteral("нурофен"));   // the current party is filtered out: row 1 becomes current
    EXPECT_EQ(w->sgRow(), 1);
    EXPECT_EQ(w->sgCell(1, 1), kNurofen);

    // A refresh keeps the filter text and applies it to the reloaded rows.
    w->sb_refreshClick();
    EXPECT_EQ(w->e_filter->text(), QStringLiteral("нурофен"));
    EXPECT_EQ(gridColumn(1), QStringList({kNurofen}));
}

TEST_F(MainWindowTest, NoMatchingPartyLeavesOneEmptyRowAndNoCodes)
{
    startOnTestDatabase();
    ASSERT_TRUE(w->symbol);
    setFilter(QStringLiteral("аспирин"));
    // The header and one blank row. The grid keeps a data row even when nothing matches, so code
    // that reads the current row must cope with an empty IID.
    EXPECT_EQ(w->sgRowCount(), 2);
    EXPECT_EQ(w->sgCell(1, 1), QString());
    EXPECT_EQ(w->sg->horizontalHeaderItem(2)->text(), QStringLiteral("Наименование товара: 0"));
    EXPECT_EQ(w->CheckListBoxSGTIN->count(), 0);
    EXPECT_EQ(w->sb_sgtin_count->currentMessage(), QString());
    EXPECT_FALSE(w->symbol);   // the old symbol is released and the picture cleared
    EXPECT_TRUE(isWhite(w->ImageDataMatrix->picture()));
    EXPECT_FALSE(w->pu_sgtin_rebind->isEnabled());
}

TEST_F(MainWindowTest, ArrowKeysInTheFilterLineMoveTheCurrentParty)
{
    startOnTestDatabase();
    EXPECT_EQ(w->sgRow(), 1);
    // The keys are sent to the line edit, which keeps the focus; the window passes the arrows on
    // to the grid and the text stays empty.
    QTest::keyClick(w->e_filter, Qt::Key_Up);   // row 1 stays
    EXPECT_EQ(w->sgRow(), 1);
    QTest::keyClick(w->e_filter, Qt::Key_Down);
    EXPECT_EQ(w->sgRow(), 2);
    EXPECT_EQ(w->sb_sgtin_count->currentMessage(), QStringLiteral("Остаток: 1, Выбыл: 0"));   // its codes loaded
    // Ten steps from row 2 would lead to row 12; the move stops at row 6, the last of the six
    // parties.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(w->e_filter, Qt::Key_Down);
    EXPECT_EQ(w->sgRow(), 6);   // the last row stays
    EXPECT_TRUE(w->e_filter->text().isEmpty());
}

TEST_F(MainWindowTest, RightClickOnACellOffersCopyOfThatCell)
{
    startOnTestDatabase();
    const int row = rowOf(QStringLiteral("2000000081"));
    const QRect cell = w->sg->visualItemRect(w->sg->item(row - 1, 5));
    // Both visualItemRect() and the position in this signal are in viewport coordinates, so the
    // centre of the cell can be passed on unchanged.
    emit w->sg->customContextMenuRequested(cell.center());
    EXPECT_EQ(w->sgRow(), row);
    EXPECT_EQ(w->clicked_col, 5);
    EXPECT_TRUE(w->pu_stock->isVisible());
    EXPECT_TRUE(w->pu_stock_copy->isEnabled());
    EXPECT_TRUE(w->pu_stock_history->isEnabled());
    // The popup is closed first and the action triggered directly. The copy takes its column from
    // clicked_col, which the right click has set to 5.
    w->pu_stock->hide();
    w->pu_stock_copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("CP0606"));
}

TEST_F(MainWindowTest, HideSoldCheckBoxListsOrHidesCodesGoneOut)
{
    startOnTestDatabase();
    EXPECT_FALSE(lines().join(QLatin1Char('\n')).contains(QStringLiteral("продан полностью")));
    w->cb_hide_sold->setChecked(false);
    // The five codes still in stock and the three gone out. The counts in the status bar stay as
    // they were, because they do not depend on the check box.
    EXPECT_EQ(w->CheckListBoxSGTIN->count(), 8);
    EXPECT_EQ(w->sb_sgtin_count->currentMessage(), QStringLiteral("Остаток: 5, Выбыл: 3"));
    const QStringList all = lines();
    EXPECT_TRUE(all.contains(kStoredCode + QStringLiteral(" кх принят ")));
    // A partly sold code still counts as remaining, so it is listed with the box ticked too; the
    // fully sold one below is not.
    EXPECT_TRUE(all.contains(QStringLiteral("046021930107147UF9iWY3hBc6q    частично продан БРАК Вскрыта упаковка")));
    EXPECT_TRUE(all.contains(QStringLiteral("046021930107145SD7gUW1fZa4o    продан полностью ")));
    // Loading the list also fills full_tags, from the short code to the full one. at() throws when
    // the entry is missing, which fails the test.
    EXPECT_EQ(full_tags.at(kStoredCode), kStoredFull);
}

TEST_F(MainWindowTest, TicksFollowTheScannedCodeBufferAcrossParties)
{
    startOnTestDatabase();
    const int line = lineOf(kStoredCode);
    ASSERT_GE(line, 0);
    // The tick goes into sgtin_buffer through the list's change handler. The buffer belongs to the
    // window and not to the list, which is why it survives the rebuilding of the lines below.
    w->CheckListBoxSGTIN->item(line)->setCheckState(Qt::Checked);
    EXPECT_EQ(w->sgtin_buffer, std::set<QString>({kStoredCode}));
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("1"));

    // The other party's lines are built anew and must not inherit a tick by position. On the way
    // back the tick is restored by looking the code up in the buffer.
    selectParty(QStringLiteral("2000000081"));
    EXPECT_EQ(w->CheckListBoxSGTIN->item(0)->checkState(), Qt::Unchecked);
    selectParty(kNurofen);
    EXPECT_EQ(w->CheckListBoxSGTIN->item(lineOf(kStoredCode))->checkState(), Qt::Checked);
    w->sb_refreshClick();
    EXPECT_EQ(w->CheckListBoxSGTIN->item(lineOf(kStoredCode))->checkState(), Qt::Checked);

    w->CheckListBoxSGTIN->item(lineOf(kStoredCode))->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(w->sgtin_buffer.empty());
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("0"));

    // Adds the codes listed at the moment: five, since the three that have gone out are hidden.
    w->pu_sgtin_select_all->trigger();
    EXPECT_EQ(w->sgtin_buffer.size(), 5u);
    EXPECT_EQ(w->l_sgtin_count->text(), QStringLiteral("5"));
}

TEST_F(MainWindowTest, ReloadKeepsTheSelectedCodeAndAnotherPartyStartsAtItsFirst)
{
    startOnTestDatabase();
    w->CheckListBoxSGTIN->setCurrentRow(2);
    // With -1, get_sgtin returns the code of the current line. The code is remembered rather than
    // the row number, because showing the sold codes may shift the lines.
    const QString chosen = w->get_sgtin(-1);
    w->sb_refreshClick();
    EXPECT_EQ(w->get_sgtin(-1), chosen);
    w->cb_hide_sold->setChecked(false);
    EXPECT_EQ(w->get_sgtin(-1), chosen);
    selectParty(QStringLiteral("2000000081"));
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 0);
}

TEST_F(MainWindowTest, HideCommandsThinTheListOnly)
{
    startOnTestDatabase();
    w->CheckListBoxSGTIN->item(0)->setCheckState(Qt::Checked);
    w->CheckListBoxSGTIN->item(1)->setCheckState(Qt::Checked);
    w->CheckListBoxSGTIN->setCurrentRow(1);
    // Takes the two ticked lines out of the list, 5 - 2 = 3, but leaves their codes in the buffer
    // and the counts in the status bar alone.
    w->pu_sgtin_hide_checked->trigger();
    EXPECT_EQ(w->CheckListBoxSGTIN->count(), 3);
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 0);   // the selected line went: the first is selected
    EXPECT_EQ(w->sgtin_buffer.size(), 2u);
    EXPECT_EQ(w->sb_sgtin_count->currentMessage(), QStringLiteral("Остаток: 5, Выбыл: 3"));

    // The partly sold code is the one line affected, 3 - 1 = 2. A symbol must still be drawn
    // afterwards for the line that is current then.
    w->pu_sgtin_hide_selled->trigger();   // the partly sold code
    EXPECT_FALSE(lines().join(QLatin1Char('\n')).contains(QStringLiteral("продан")));
    EXPECT_EQ(w->CheckListBoxSGTIN->count(), 2);
    ASSERT_TRUE(w->symbol);
    w->sb_refreshClick();   // the next load shows every line again
    EXPECT_EQ(w->CheckListBoxSGTIN->count(), 5);
}

TEST_F(MainWindowTest, CodeMenuCopiesAndNamesItsTarget)
{
    startOnTestDatabase();
    w->CheckListBoxSGTIN->setCurrentRow(lineOf(kStoredCode));
    w->pu_sgtin_copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kStoredCode);
    w->pu_sgtin_as_kiz_copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), BuildDataMatrixText(kStoredCode));
    // 01 + 14 digits + 21 + 13 characters fill indexes 0 to 30. One more character stands at index
    // 31, so the 91 group starts at 32; in kStoredFull it follows directly at 31.
    EXPECT_EQ(QGuiApplication::clipboard()->text().mid(32, 6), QStringLiteral("91EE06"));

    // Captions and enabled states are worked out when the menu opens, so the handler is called by
    // hand after each change of mode or target window.
    w->pu_sgtinPopup();
    EXPECT_EQ(w->pu_insert_in_bill->text(), QStringLiteral("Вставить в чек"));
    EXPECT_TRUE(w->pu_insert_in_bill->isEnabled());
    EXPECT_TRUE(w->pu_insert_in_bill_several->isEnabled());

    w->cb_mode->setCurrentIndex(1);
    w->pu_sgtinPopup();
    EXPECT_EQ(w->pu_insert_in_bill->text(), QStringLiteral("Вставить в ???"));
    EXPECT_EQ(w->pu_insert_in_bill_several->text(), QStringLiteral("Вставить в ??? несколько"));
    EXPECT_FALSE(w->pu_insert_in_bill->isEnabled());
    EXPECT_FALSE(w->pu_insert_in_bill_several->isEnabled());

    // No restart is needed: the environment's lambda returns the new value the next time the menu
    // handler asks.
    tags_window = {true, QStringLiteral("Приёмка КИЗ")};
    w->pu_sgtinPopup();
    EXPECT_EQ(w->pu_insert_in_bill->text(), QStringLiteral("Вставить в \"Приёмка КИЗ\""));
    EXPECT_EQ(w->pu_insert_in_bill_several->text(), QStringLiteral("Вставить в \"Приёмка КИЗ\" несколько"));
    EXPECT_TRUE(w->pu_insert_in_bill->isEnabled());
    EXPECT_TRUE(w->pu_insert_in_bill_several->isEnabled());
}

TEST_F(MainWindowTest, RightClickOnACodeSelectsItBeforeTheMenuActs)
{
    startOnTestDatabase();
    const QRect rect = w->CheckListBoxSGTIN->visualItemRect(w->CheckListBoxSGTIN->item(3));
    emit w->CheckListBoxSGTIN->customContextMenuRequested(rect.center());
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), 3);
    EXPECT_TRUE(w->pu_sgtin->isVisible());
    w->pu_sgtin->hide();
    w->pu_sgtin_copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w->get_sgtin(3));
}

TEST_F(MainWindowTest, DrawnSymbolCarriesTheCodesDataMatrixText)
{
    startOnTestDatabase();
    w->CheckListBoxSGTIN->setCurrentRow(lineOf(kStoredCode));
    ASSERT_TRUE(w->symbol);
    // Reads the finished picture back with an independent decoder, so a mistake in encoding or in
    // drawing shows up as a different text.
    const QByteArray decoded = test::decodeWithZXing(w->ImageDataMatrix->picture(), QStringLiteral("main-window"));
    EXPECT_EQ(decoded, BuildDataMatrixText(kStoredCode).toLatin1());

    w->pu_datamatrixPopup();
    EXPECT_TRUE(w->pu_copy->isEnabled());
    EXPECT_TRUE(w->pu_print_one->isEnabled());
    // Nothing is ticked, so there is no checked code to print, while the unchecked ones can be
    // printed.
    EXPECT_FALSE(w->pu_print_checked->isEnabled());
    EXPECT_TRUE(w->pu_print_unchecked->isEnabled());
    // R110,0 is the offset used when keldb.ini has no zebra_offset keys, as in the file written by
    // writeIni.
    EXPECT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R110,0)"));
    w->pu_copy->trigger();
    // Both sides are brought to one pixel format, because the clipboard may hand the image back in
    // another one.
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              w->ImageDataMatrix->picture().convertToFormat(QImage::Format_RGB32));
}

TEST_F(MainWindowTest, ClickOnTheSymbolOpensTheEnlargedViewInItsPlace)
{
    startOnTestDatabase();
    w->PanelDataMatrixClick();
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Нурофен табл. п/о 200мг №10"));
    EXPECT_EQ(view->symbol, w->symbol);   // shared, not copied
    EXPECT_TRUE(view->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(test::decodeWithZXing(view->ImageDataMatrix->picture(), QStringLiteral("view")),
              BuildDataMatrixText(w->get_sgtin(-1)).toLatin1());
    // Escape undoes the swap: the view hides, the main window returns, and the list of forms to
    // bring back is emptied.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(view->hidden_forms.isEmpty());
}

// Typing in the filter line and clicking the symbol within the filter delay: the grid refills
// behind the enlarged view and the main window draws its code again into a new symbol. The view
// must go on painting the symbol it was opened on, never a freed one (the sanitizer build of
// this test, test_marking_window_sanitized, stops at the first read of freed memory).
TEST_F(MainWindowTest, FilterRefillBehindTheEnlargedViewLeavesItsSymbolAlive)
{
    startOnTestDatabase();
    // Taken before the filter changes anything; it is what the view must go on showing in each
    // check below.
    const QByteArray drawn = BuildDataMatrixText(w->get_sgtin(-1)).toLatin1();
    QTest::keyClicks(w->e_filter, kNurofen);
    // The click has to come while the filter is still waiting, otherwise the refill would happen
    // before the view opens and the test would prove nothing.
    ASSERT_TRUE(w->TimerFilter->isActive());
    // A real mouse event on the picture, unlike the direct call in the test above, so the way from
    // the widget to the handler is covered as well.
    QTest::mouseClick(w->ImageDataMatrix, Qt::LeftButton);
    ASSERT_TRUE(view->isVisible());
    ASSERT_FALSE(w->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerFilter->isActive(); }, 2000));
    ASSERT_EQ(gridColumn(1), QStringList{kNurofen});
    ASSERT_TRUE(w->symbol);
    EXPECT_NE(w->symbol, view->symbol);   // the refill drew a new symbol; the view keeps its own

    // Every way the view repaints: the wheel, a resize, showing it again.
    const QPointF at(50, 50);
    // An angle delta of 120 is one notch of an ordinary mouse wheel.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_EQ(test::decodeWithZXing(view->ImageDataMatrix->picture(), QStringLiteral("view-wheel")), drawn);
    view->resize(300, 300);
    view->hide();
    view->show();
    EXPECT_EQ(test::decodeWithZXing(view->ImageDataMatrix->picture(), QStringLiteral("view-shown")), drawn);

    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    w.reset();   // the main window goes first: the view still holds a whole symbol
    view->redraw();
    EXPECT_EQ(test::decodeWithZXing(view->ImageDataMatrix->picture(), QStringLiteral("view-alone")), drawn);
}

TEST_F(MainWindowTest, EmptySelectionOpensNothing)
{
    startOnTestDatabase();
    setFilter(QStringLiteral("аспирин"));
    // With no symbol drawn there is nothing to enlarge, so the main window stays and the view is
    // not opened.
    w->PanelDataMatrixClick();
    EXPECT_FALSE(view->isVisible());
    w->pu_datamatrixPopup();
    EXPECT_FALSE(w->pu_copy->isEnabled());
    EXPECT_FALSE(w->pu_print_one->isEnabled());
    w->pu_copy->trigger();   // the menu item is off, the handler still copies the white picture
    w->pu_copyClick();
    EXPECT_TRUE(isWhite(QGuiApplication::clipboard()->image()));
}

TEST_F(MainWindowTest, PartyWithoutSidRunsNoStatement)
{
    startOnTestDatabase();
    // A row held by the grid but no longer among the read rows (as after a failed refresh).
    w->stock_rows.clear();
    w->sgSelectCell(1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->CheckListBoxSGTIN->count(), 0);
    // Zeros, not the empty text that a filter without matches leaves: the row still names a party,
    // though no codes can be looked up for it.
    EXPECT_EQ(w->sb_sgtin_count->currentMessage(), QStringLiteral("Остаток: 0, Выбыл: 0"));
    EXPECT_TRUE(w->sb_refresh->isEnabled());
}

TEST_F(MainWindowTest, FailedCodeQueryIsShownAndTheListStaysUsable)
{
    // The database says 1772 but its TAG_STOCK has no FULL_TAG: the code query fails.
    test::executeOn(db->path(), QStringLiteral("alter table TAG_STOCK drop FULL_TAG"));
    startOnTestDatabase();
    // An ASSERT, since front() on an empty vector is undefined. The number of messages is left
    // open.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().icon, QMessageBox::Critical);
    EXPECT_TRUE(messages.front().text.startsWith(QStringLiteral("Ошибка обработки запроса.\n\n")));
    EXPECT_TRUE(messages.front().text.contains(QStringLiteral("FULL_TAG"))) << messages.front().text.toStdString();
    EXPECT_TRUE(w->sb_refresh->isEnabled());
    EXPECT_EQ(w->sgRowCount(), 7);   // the parties are listed all the same
    // A failed query is reported and the program goes on; a failed connection, tested further
    // down, asks for its end.
    EXPECT_FALSE(terminated);
}

TEST_F(MainWindowTest, WithoutKeldbIniThereIsNoDatabaseAndNoMessage)
{
    // start() is called without writeIni, so the program folder has no keldb.ini. The window
    // treats this as having no database, not as an error.
    start();
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(w->connection);
    EXPECT_EQ(w->ComboBoxDepartment->count(), 0);
    // Both handlers must check for the missing connection themselves, as they can still be reached
    // in this state.
    w->sb_refreshClick();   // nothing to refresh, nothing touched
    w->sgSelectCell(1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, KeldbIniWithoutPathSaysSo)
{
    // The file exists but has no Path, which is reported, unlike a missing file. The printer
    // offsets from the same file are still read and appear in the menu text.
    write(QStringLiteral("keldb.ini"), "[Db]\r\n[KelShowDataMatrix]\r\nzebra_offset_x=120\r\nzebra_offset_y=-4\r\n");
    start();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().icon, QMessageBox::Critical);
    EXPECT_EQ(messages.front().text, QStringLiteral("Ошибка получения пути к базе."));
    EXPECT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R120,-4)"));
    EXPECT_FALSE(w->connection);
}

TEST_F(MainWindowTest, UnreachableDatabaseIsShownAndTheProgramEnds)
{
    // The path is well formed but no such database exists, so reading the settings succeeds and
    // connecting fails.
    writeIni(dir + QStringLiteral("/missing.fdb"));
    start();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.front().text.startsWith(QStringLiteral("Ошибка при подключении к базе.\n\n")));
    EXPECT_TRUE(terminated);
    EXPECT_EQ(w->ComboBoxDepartment->count(), 0);
}

TEST_F(MainWindowTest, SecondShowReadsNoSettings)
{
    startOnTestDatabase();
    w->hide();
    // Overwrites the good settings, so a second reading would show up as a message. The start
    // belongs to the first show only.
    writeIni(QString());   // would fail now
    w->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->TimerAfterShow->isActive());
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, UpdateCheckShowsItsButtonWhereTheHideSoldBoxMoves)
{
    kel::test::HttpTestServer server;
    // The version offered by the local server, newer than the window's own 2.4, so the button is
    // expected to appear.
    server.set(QStringLiteral("/upd/KelShowDataMatrix/v"), {.body = "2.5"});
    auto settings = kel::update::UpdaterSettings::kelShowDataMatrix();
    settings.base_url = server.url(QStringLiteral("/upd/"));
    kel::update::UpdaterPlatform platform;
    platform.program_path = dir + QStringLiteral("/KelShowDataMatrix");
    // The platform calls are replaced so that the test neither waits, starts a program, ends
    // itself nor opens an error box.
    platform.sleep = [](std::chrono::milliseconds) {};
    platform.start_program = [](const QString&, const QStringList&) {};
    platform.terminate_application = [] {};
    platform.show_error = [](QWidget*, const QString&, const QString&) {};
    // Has to exist before the window starts, because the window hands it the version, button,
    // progress bar and status label during its start.
    kel::update::AppUpdater updater(settings, platform);

    startOnTestDatabase();
    EXPECT_EQ(updater.version, QStringLiteral("2.4"));
    EXPECT_EQ(updater.button, w->sb_new_version);
    EXPECT_EQ(updater.progress_bar, w->ProgressBarDownload);
    EXPECT_EQ(updater.status_text, w->st_download);
    EXPECT_EQ(updater.settings.connect_timeout_ms, 0);   // no connect time-out of its own
    // The answer arrives over HTTP while events are processed, hence the longer limit. Once the
    // button shows, the check box stands 6 pixels to the right of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->sb_new_version->isVisible(); }, 10000));
    EXPECT_EQ(w->sb_new_version->text(), QStringLiteral("Обновить до 2.5"));
    EXPECT_EQ(w->cb_hide_sold->x(), w->sb_new_version->x() + w->sb_new_version->width() + 6);

    // The steps are called by hand, with no download. isHidden() reads the box's own flag, so the
    // result does not depend on whether its parent is shown.
    updater.before_download();
    EXPECT_TRUE(w->cb_hide_sold->isHidden());
    updater.after_download();
    EXPECT_FALSE(w->cb_hide_sold->isHidden());
    updater.after_install_started();
    // The box moves back to 6 pixels from the button's left edge, into the place the button took
    // up.
    EXPECT_EQ(w->cb_hide_sold->x(), w->sb_new_version->x() + 6);
}

// The program's own environment: its terminate request (after a failed connection) ends the event
// loop without the window's close handler, so the chosen department is not saved.
TEST_F(MainWindowTest, TerminateRequestOfTheProgramEndsTheLoopWithoutSavingTheDepartment)
{
    writeIni(db->path());
    // The real environment instead of the fixture's recording one, but on the test's registry
    // file; program_dir is then pointed at the folder with the test's keldb.ini.
    MarkingEnvironment env = MarkingEnvironment::system(*registry);
    env.program_dir = dir;
    view = std::make_unique<TFormDataMatrix>();
    FormDataMatrix = view.get();
    w = std::make_unique<TFormKelShowDataMatrix>(env);
    FormKelShowDataMatrix = w.get();
    w->show();
    // Waits for both departments, so there is a chosen one that a close would save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ComboBoxDepartment->count() == 2; }, 5000));

    // The timers die with the test: a guard left running would end the loop of a later test.
    QObject timers;
    // Delayed by a timer because a request to leave the event loop has no effect before exec() is
    // running; this one fires as soon as the loop turns.
    QTimer::singleShot(0, &timers, [&] { env.terminate_application(); });
    QTimer::singleShot(10000, &timers, [] { QCoreApplication::exit(1); });   // a loop that does not end fails, not hangs
    // 0 comes from the terminate request, 1 from the guard, so the exit code tells which of them
    // ended the loop.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(w->isVisible());
    // The close handler would have written DEP_ID, as the stored-department test shows. The
    // missing value and the still visible window prove that it did not run.
    EXPECT_FALSE(registry->valueExists(kRegistryKey, QStringLiteral("DEP_ID")));
}
