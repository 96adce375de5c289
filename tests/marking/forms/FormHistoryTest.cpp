// The party movement history: the pack quantities, the status names, the running balance, and
// the window filled from an embedded database as "История" opens it.
#include "MarkingWindowFixture.h"
#include "ModalAnswers.h"

#include "marking/forms/FormHistory.h"

#include "fb/Error.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

// Covers the text form of a quantity counted in parts: whole packs, then a comma and the leftover
// parts over the divisor. 25 parts at 10 to a pack give 2 packs and 5 parts, "2,5/10".
TEST(FormatPackQttyTest, PacksAndParts)
{
    struct Case {
        qint64 qtty;
        qint64 divisor;
        const char* text;
    };
    // Either half drops out when it is zero: 30 by 10 is plain "3", and 3 by 10 is "3/10" with no
    // leading "0,". A negative quantity carries one minus in front of the whole text, so -25 by 10
    // is "-2,5/10" and not "-2,-5/10".
    const Case cases[] = {
        {3, 1, "3"},          {-2, 1, "-2"},        {30, 10, "3"},       {-30, 10, "-3"},
        {25, 10, "2,5/10"},   {-25, 10, "-2,5/10"}, {3, 10, "3/10"},     {-3, 10, "-3/10"},
        {0, 10, "0"},         {0, 1, "0"},
        // No packs can be made of parts without a divisor: the parts show as they are.
        {7, 0, "7"},          {-25, 0, "-25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPackQtty(c.qtty, c.divisor), QString::fromUtf8(c.text)) << c.qtty << "/" << c.divisor;
}

TEST(DocStatusTextTest, Names)
{
    // Codes 0 to 3 have names; a code outside that range, negative ones included, comes back as
    // its number, so an unknown status stays visible in the grid.
    const std::pair<int, const char*> cases[] = {
        {0, "Новый"}, {1, "Коррекция"}, {2, "Закрыт"}, {3, "Удален"}, {4, "4"}, {-1, "-1"}, {17, "17"}};
    for (const auto& [status, text] : cases)
        EXPECT_EQ(DocStatusText(status), QString::fromUtf8(text)) << status;
}

// A document of a party counted in whole packs (divisor 1).
HistoryDoc doc(qint64 id, int type, qint64 qtty, bool closed, qint64 ref = 0)
{
    HistoryDoc d;
    d.doc_id = id;
    d.ref_id = ref;
    d.doctype = type;
    // Status and closing date are set together here: 2 with a date for a closed document, 0
    // without one for an open document. A test that needs another mix overwrites the fields
    // afterwards.
    d.status = closed ? 2 : 0;
    d.type_name = QStringLiteral("Тип %1").arg(type);
    // The id becomes the seconds, so documents close at different times; the modulo keeps the
    // value inside the 0 to 59 that QTime accepts. An open document keeps the null date, which the
    // rows show as empty text.
    if (closed)
        d.closedate = QDateTime(QDate(2024, 5, 1), QTime(10, 0, int(id % 60)));
    d.qtty = qtty;
    d.divisor = 1;
    return d;
}

// Takes one cell from each row so that a test can compare a single column. The index c is not
// checked and must lie in 0 to 6: party, document, closing date, type, quantity, codes, status.
QStringList column(const std::vector<HistoryRow>& rows, int c)
{
    QStringList out;
    for (const HistoryRow& row : rows)
        out << row[c];
    return out;
}

// Types 19 and 21 behave as counts: the cell shows the counted quantity and, in brackets, its
// difference from the balance run up by the closed documents before it. Other types add their
// signed quantity.
TEST(PartyHistoryRowsTest, ACountShowsHowFarTheBalanceWasOff)
{
    struct Case {
        const char* name;
        std::vector<HistoryDoc> docs;
        QStringList quantities;
    };
    // In the first case 2 + 1 = 3 stands before a count of 5, hence "+2". A closed count then
    // replaces the balance: in the last case 4 is counted from 0, -1 leaves 3, and the next count
    // of 3 differs by 0. Had the first count not been taken over, that cell would read "(+4)".
    const std::vector<Case> cases = {
        {"more counted", {doc(1, 1, 2, true), doc(2, 1, 1, true), doc(3, 19, 5, true)}, {"2", "1", "5 (+2)"}},
        {"less counted", {doc(1, 1, 7, true), doc(2, 21, 5, true)}, {"7", "5 (-2)"}},
        {"as many", {doc(1, 1, 5, true), doc(2, 19, 5, true)}, {"5", "5 (0)"}},
        // An open count shows its difference and leaves the balance: 3 + 1 before the next count.
        {"open count", {doc(1, 1, 3, true), doc(2, 19, 5, false), doc(3, 1, 1, true), doc(4, 19, 4, true)},
         {"3", "5 (+2)", "1", "4 (0)"}},
        // An open document does not move the balance either.
        {"open incoming", {doc(1, 1, 3, true), doc(2, 1, 9, false), doc(3, 19, 3, true)}, {"3", "9", "3 (0)"}},
        // The balance starts from nothing.
        {"count first", {doc(1, 19, 4, true), doc(2, 3, -1, true), doc(3, 19, 3, true)}, {"4 (+4)", "-1", "3 (0)"}},
    };
    for (const Case& c : cases) {
        const auto rows = PartyHistoryRows(QStringLiteral("550000000017"), c.docs);
        EXPECT_EQ(column(rows, 4), c.quantities) << c.name;
    }
}

// Type 20 is treated specially when it is closed, comes directly after a count and has that
// count's doc_id as its ref_id. The count has already set the balance, so adding the correction as
// well would count the difference twice.
TEST(PartyHistoryRowsTest, TheCorrectionRightAfterItsCountIsRelabelledAndLeavesTheBalance)
{
    // Count 5 after 3, its correction of 2: the balance stays 5, as the next count shows.
    const auto after = PartyHistoryRows(QStringLiteral("1"), {doc(1, 1, 3, true), doc(10, 19, 5, true),
                                                              doc(11, 20, 2, true, 10), doc(12, 19, 5, true)});
    EXPECT_EQ(column(after, 3), (QStringList{"Тип 1", "Тип 19", "Коррекция остатков (инвент)", "Тип 19"}));
    // The last cell proves the balance: with the correction added it would be 7, and the count of
    // 5 would read "5 (-2)".
    EXPECT_EQ(column(after, 4), (QStringList{"3", "5 (+2)", "2", "5 (0)"}));

    // Another row between them: the correction keeps its name and moves the balance, 5 + 1 + 2.
    const auto between = PartyHistoryRows(QStringLiteral("1"), {doc(1, 1, 3, true), doc(10, 19, 5, true),
                                                                doc(11, 1, 1, true), doc(12, 20, 2, true, 10),
                                                                doc(13, 19, 8, true)});
    EXPECT_EQ(column(between, 3), (QStringList{"Тип 1", "Тип 19", "Тип 1", "Тип 20", "Тип 19"}));
    // 5 + 1 + 2 makes 8, so the count of 8 differs by 0; a correction left out of the balance
    // would give "8 (+2)" here.
    EXPECT_EQ(column(between, 4).last(), QStringLiteral("8 (0)"));

    // Open, another count's, or without a reference: no correction of the count.
    for (const HistoryDoc& other : {doc(11, 20, 2, false, 10), doc(11, 20, 2, true, 9), doc(11, 20, 2, true, 0)}) {
        // The three variants each break one condition: the first is open, the second refers to
        // document 9 instead of 10, the third has reference 0. The count directly before them is
        // the same, so the type name must stay as it was.
        const auto rows = PartyHistoryRows(QStringLiteral("1"), {doc(10, 19, 5, true), other});
        EXPECT_EQ(rows[1][3], QStringLiteral("Тип 20")) << other.ref_id;
    }
}

TEST(PartyHistoryRowsTest, EveryColumnOfARow)
{
    HistoryDoc d = doc(5501, 1, 25, true);
    d.divisor = 10;
    // Overrides the 2 that doc() set while the closing date stays, so the row shows a date
    // together with the correction status.
    d.status = 1;
    d.tags = QStringLiteral("2");
    // One-digit hour, minute and second check that the time is padded with zeros.
    d.closedate = QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7));
    // The open document checks the empty cells: no closing date and no tags give empty text, and a
    // quantity below one pack keeps its sign, "-3/10".
    HistoryDoc open = doc(5502, 3, -3, false);
    open.divisor = 10;
    const auto rows = PartyHistoryRows(QStringLiteral("550000000017"), {d, open});
    EXPECT_EQ(rows[0], (HistoryRow{"550000000017", "5501", "01.05.2024 09:05:07", "Тип 1", "2,5/10", "2", "Коррекция"}));
    EXPECT_EQ(rows[1], (HistoryRow{"550000000017", "5502", "", "Тип 3", "-3/10", "", "Новый"}));
}

// ---- The window on an embedded database ---------------------------------------------------

class FormHistoryTest : public MarkingWindowFixture {
protected:
    void SetUp() override
    {
        // Overriding SetUp replaces the fixture's own, so the base has to be called by hand. The
        // database is set here, before the tests call start().
        MarkingWindowFixture::SetUp();
        db = kel::test::TestDatabase::create(markingAreas() << QStringLiteral("55-marking-history")
                                                              << QStringLiteral("55a-marking-history-data"));
    }
    // Opens the history of the chosen party through the menu item and reads the window.
    struct Shown {
        // What answerModals returned: the names of the windows that opened. If none did, this list
        // and the fields below stay empty, which the filter test relies on.
        QStringList seen;
        QString caption;
        QString name;
        std::vector<QStringList> rows;
    };
    Shown history(const std::function<void()>& open)
    {
        Shown shown;
        // The opening call blocks while the modal window is up, so the reading happens in the
        // handler, which copies the texts out before closing. A failed ASSERT_NE leaves the
        // handler alone, not the test.
        shown.seen = answerModals({[&](QWidget* dialog) {
                                      auto* form = qobject_cast<TFormHistory*>(dialog);
                                      ASSERT_NE(form, nullptr);
                                      shown.caption = form->windowTitle();
                                      shown.name = form->l_med_name->text();
                                      EXPECT_EQ(form->sg->horizontalHeaderItem(5)->text(), QStringLiteral("SGTIN, шт"));
                                      // Row 0 is the first data row, as QTableWidget keeps its
                                      // header apart. A cell without an item reads as empty text,
                                      // so the expected rows do not tell a missing item from a
                                      // blank one.
                                      for (int r = 0; r < form->sg->rowCount(); ++r) {
                                          QStringList row;
                                          for (int c = 0; c < 7; ++c)
                                              row << (form->sg->item(r, c) ? form->sg->item(r, c)->text() : QString());
                                          shown.rows.push_back(row);
                                      }
                                      // Ends the modal loop; without it the call that opened the
                                      // window would not return.
                                      QTest::keyClick(dialog, Qt::Key_Escape);
                                  }},
                                  open);
        return shown;
    }
    Shown historyOf(const QString& iid)
    {
        // The menu item works on the selected party, so the selection has to come before the
        // trigger. The tests choose the department before that.
        selectParty(iid);
        return history([&] { w->pu_stock_history->trigger(); });
    }
};

TEST_F(FormHistoryTest, ThreePartiesOfOneSidInIidOrderWithTheClosingRow)
{
    start();
    chooseDepartment(551);
    const Shown shown = historyOf(QStringLiteral("550000000024"));
    EXPECT_EQ(shown.seen, QStringList{"FormHistory"});
    EXPECT_EQ(shown.caption, QStringLiteral("История движений партии 550000000024"));
    EXPECT_EQ(shown.name, QStringLiteral("Ибупрофен табл. 200мг №50"));
    // In party ...17 a pack has 10 parts: 50 - 25 leaves 25, and the count of 3 packs is 30, hence
    // "3 (+5/10)". The correction of 5 parts follows its count directly and gets the special name.
    // The balance starts again at 0 for the next party, so 5508 shows "+10".
    const std::vector<QStringList> expected = {
        // Party ...17: by day of creation, then DOC_ID; the deleted 5503 and 5504 of 552 left out.
        {"550000000017", "5501", "01.05.2024 10:15:30", "Приходная накладная", "5", "2", "Закрыт"},
        {"550000000017", "5502", "02.05.2024 11:00:00", "Расходная накладная", "-2,5/10", "", "Закрыт"},
        {"550000000017", "5505", "03.05.2024 20:00:00", "Инвентаризация", "3 (+5/10)", "", "Закрыт"},
        {"550000000017", "5506", "03.05.2024 20:05:00", "Коррекция остатков (инвент)", "5/10", "", "Коррекция"},
        {"550000000017", "5500", "", "Приходная накладная", "1", "", "Новый"},
        // Party ...24, then ...31 (whole packs) with its open count from a balance of 0.
        {"550000000024", "5507", "01.05.2024 10:20:00", "Приходная накладная", "2", "", "Закрыт"},
        {"550000000031", "5508", "", "Инвентаризация", "10 (+10)", "", "Новый"},
        // The stock the main window shows for the party, beside the codes accepted or partly sold.
        {"", "", "", "ОСТАТОК", "2", "3", ""},
    };
    EXPECT_EQ(shown.rows, expected);
}

TEST_F(FormHistoryTest, TheDepartmentOfTheMainWindowChoosesTheDocuments)
{
    start();
    chooseDepartment(552);
    const Shown shown = historyOf(QStringLiteral("550000000017"));
    // The quantities follow the department, but the code count does not: it is 3 here, as it was
    // under department 551.
    const std::vector<QStringList> expected = {
        {"550000000017", "5504", "02.05.2024 13:00:00", "Приходная накладная", "7", "", "Закрыт"},
        {"", "", "", "ОСТАТОК", "0", "3", ""},
    };
    EXPECT_EQ(shown.rows, expected);

    // No department chosen: department 0 holds no documents, the codes' pack stock remains.
    w->ComboBoxDepartment->setCurrentIndex(-1);
    // The party was already selected above, so the item is triggered directly. Without documents
    // the last row has neither the stock label nor a quantity.
    EXPECT_EQ(history([&] { w->pu_stock_history->trigger(); }).rows,
              (std::vector<QStringList>{{"", "", "", "", "", "3", ""}}));
}

TEST_F(FormHistoryTest, WithoutDocumentsOneRowHoldsThePackStock)
{
    start();
    chooseDepartment(551);
    const Shown shown = historyOf(QStringLiteral("550000000048"));
    EXPECT_EQ(shown.rows, (std::vector<QStringList>{{"", "", "", "", "", "2", ""}}));
}

TEST_F(FormHistoryTest, ADivisorOfZeroOrNullShowsTheParts)
{
    start();
    chooseDepartment(551);
    // With no usable divisor the balance runs in parts: 7 is on hand, 9 is counted, so the
    // difference is "+2" and the stock 9.
    EXPECT_EQ(historyOf(QStringLiteral("550000000055")).rows,
              (std::vector<QStringList>{
                  {"550000000055", "5510", "01.05.2024 10:00:00", "Приходная накладная", "7", "", "Закрыт"},
                  {"550000000055", "5511", "02.05.2024 10:00:00", "Инвентаризация", "9 (+2)", "", "Закрыт"},
                  {"", "", "", "ОСТАТОК", "9", "", ""}}));
    EXPECT_EQ(historyOf(QStringLiteral("550000000062")).rows,
              (std::vector<QStringList>{
                  {"550000000062", "5512", "01.05.2024 10:00:00", "Приходная накладная", "3", "", "Закрыт"},
                  {"", "", "", "ОСТАТОК", "3", "", ""}}));
    // Such a divisor must not end in a message to the user either.
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormHistoryTest, APartyWithoutAnItemsRowShowsTheEmptyHistory)
{
    start();
    // The stock grid does not list it: the history is asked for it directly.
    const Shown shown = history(
        [&] { ShowPartyHistory(QStringLiteral("550000000079"), QStringLiteral("Без партии"), QStringLiteral("1"),
                               QStringLiteral("551"), w.get()); });
    EXPECT_EQ(shown.seen, QStringList{"FormHistory"});
    EXPECT_EQ(shown.caption, QStringLiteral("История движений партии 550000000079"));
    // The window still opens with one row, and here even the code count is blank.
    EXPECT_EQ(shown.rows, (std::vector<QStringList>{{"", "", "", "", "", "", ""}}));
}

TEST_F(FormHistoryTest, AnIidThatIsNoNumberIsRefusedAndNothingShows)
{
    start();
    // The text is a parameter: the database refuses it as a number instead of running it as SQL.
    bool thrown = false;
    const QStringList seen = answerModals({}, [&] {
        // The exception is caught inside the callback, so it does not have to pass through
        // answerModals.
        try {
            ShowPartyHistory(QStringLiteral("550000000017 or 1=1"), QString(), QString(), QStringLiteral("551"),
                             w.get());
        } catch (const kel::fb::Error&) {
            thrown = true;
        }
    });
    EXPECT_TRUE(thrown);
    EXPECT_EQ(seen, QStringList{});
    // The failed call must leave the global pointer null, not pointing at a window that never
    // showed.
    EXPECT_EQ(FormHistory, nullptr);
}

TEST_F(FormHistoryTest, CopyTakesTheCellUnderTheRightButton)
{
    start();
    chooseDepartment(551);
    selectParty(QStringLiteral("550000000017"));
    QString copied;
    // Starts as true so that the test fails if the handler never reaches the check.
    bool popupBelowRows = true;
    answerModals({[&](QWidget* dialog) {
                     auto* form = qobject_cast<TFormHistory*>(dialog);
                     ASSERT_NE(form, nullptr);
                     // visualItemRect gives viewport coordinates, the same ones a scroll area's
                     // context menu signal carries. Cell (1, 2) is the closing date of document
                     // 5502.
                     const QRect cell = form->sg->visualItemRect(form->sg->item(1, 2));
                     emit form->sg->customContextMenuRequested(cell.center());
                     // The popup must open without blocking: a menu run with exec() would hold the
                     // emit above until it closed.
                     EXPECT_TRUE(form->pu_history->isVisible());
                     form->pu_history->close();
                     // The right click stores the column and moves the current row; the copy
                     // action finds its cell from these two, even after the popup has closed.
                     EXPECT_EQ(form->copy_col, 2);
                     EXPECT_EQ(form->sg->currentRow(), 1);
                     form->pu_history_copy->trigger();
                     copied = QGuiApplication::clipboard()->text();
                     // Below the rows there is no cell: no popup.
                     emit form->sg->customContextMenuRequested(QPoint(5, form->sg->viewport()->height() - 2));
                     // The popup was closed above, so visible here would mean it opened again. The
                     // point lies near the viewport's bottom edge, which must reach below the last
                     // row for this check to mean anything.
                     popupBelowRows = form->pu_history->isVisible();
                     form->close();
                 }},
                 [&] { w->pu_stock_history->trigger(); });
    EXPECT_EQ(copied, QStringLiteral("02.05.2024 11:00:00"));
    EXPECT_FALSE(popupBelowRows);
}

TEST_F(FormHistoryTest, DoubleClickOnAPartyOpensItsHistoryAndAnEmptyRowOpensNothing)
{
    start();
    chooseDepartment(551);
    selectParty(QStringLiteral("550000000048"));
    // rowOf counts the header as row 0, while the table's signal numbers data rows from 0, hence
    // the minus one.
    const int row = rowOf(QStringLiteral("550000000048")) - 1;
    const Shown shown = history([&] { emit w->sg->cellDoubleClicked(row, 2); });
    EXPECT_EQ(shown.caption, QStringLiteral("История движений партии 550000000048"));

    // A filter that matches nothing leaves one empty row: nothing opens.
    w->e_filter->setText(QStringLiteral("нет такого товара"));
    // Applies the filter at once instead of waiting for the timer.
    w->TimerFilterTimer();
    // Makes sure the current row really is the empty one; otherwise the next check would not test
    // what it claims.
    ASSERT_EQ(w->sgCell(1, w->sgRow()), QString());
    EXPECT_EQ(history([&] { w->pu_stock_historyClick(); }).seen, QStringList{});
}

TEST_F(FormHistoryTest, EscClosesTheWindowFromTheGrid)
{
    start();
    chooseDepartment(551);
    selectParty(QStringLiteral("550000000017"));
    bool closed = false;
    // Rejected is 0, so -1 tells a window that was never read from one that was rejected.
    int result = -1;
    const QStringList seen = answerModals({[&](QWidget* dialog) {
                                              auto* form = qobject_cast<TFormHistory*>(dialog);
                                              ASSERT_NE(form, nullptr);
                                              form->sg->setFocus();
                                              form->sg->setCurrentCell(1, 2);
                                              // The key goes to the grid, which has the focus and
                                              // a current cell, so it must travel on from there to
                                              // the dialog. The history() helper sends it to the
                                              // dialog itself and would not notice a grid that
                                              // swallows it.
                                              QTest::keyClick(form->sg, Qt::Key_Escape);
                                              closed = !form->isVisible();
                                              result = form->result();
                                              // Closes the window when Esc did not, so a failure
                                              // is reported instead of hanging in the modal loop.
                                              if (!closed)
                                                  form->close();
                                          }},
                                          [&] { w->pu_stock_history->trigger(); });
    EXPECT_EQ(seen, QStringList{"FormHistory"});
    EXPECT_TRUE(closed);
    EXPECT_EQ(result, int(QDialog::Rejected));
}

TEST_F(FormHistoryTest, TheColumnsAndTextsOfTheWindow)
{
    start();
    chooseDepartment(551);
    EXPECT_EQ(w->pu_stock_history->text(), QStringLiteral("История"));
    selectParty(QStringLiteral("550000000017"));
    EXPECT_EQ(w->sg->rowHeight(0), 18);   // the stock grid shares the set-up
    struct Column {
        const char* header;
        int width;
    };
    const Column columns[] = {{"Штрих-код", 106},  {"Документ", 75},   {"Дата закрытия", 140}, {"Тип документа", 229},
                              {"Количество", 95}, {"SGTIN, шт", 97}, {"Статус", 89}};
    answerModals({[&](QWidget* dialog) {
                     auto* form = qobject_cast<TFormHistory*>(dialog);
                     ASSERT_NE(form, nullptr);
                     // Stops before the loop if the count differs, as the loop reads seven headers
                     // through pointers that would be null for absent columns.
                     ASSERT_EQ(form->sg->columnCount(), 7);
                     for (int c = 0; c < 7; ++c) {
                         EXPECT_EQ(form->sg->horizontalHeaderItem(c)->text(), QString::fromUtf8(columns[c].header)) << c;
                         // The designed width, or more where a title or a cell needs it.
                         EXPECT_GE(form->sg->columnWidth(c), columns[c].width) << c;
                     }
                     EXPECT_EQ(form->sg->rowHeight(0), 18);
                     // pixelSize() returns -1 for a font set in points, so this also requires that
                     // the size is given in pixels.
                     EXPECT_EQ(form->sg->font().pixelSize(), 13);
                     EXPECT_EQ(form->pu_history_copy->text(), QStringLiteral("Копировать"));
                     form->close();
                 }},
                 [&] { w->pu_stock_history->trigger(); });
}

} // namespace
