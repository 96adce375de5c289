// The re-binding window on an embedded database, its writes read back with isql.
#include "MarkingWindowFixture.h"
#include "ModalAnswers.h"
#include "TextFits.h"

#include "marking/forms/FormRebind.h"
#include "marking/core/SecondDatabase.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

const QString kPartyB = QStringLiteral("200530000048");   // the party codes are bound to
const QString kGoods = QStringLiteral("5301");
// A code here has 27 characters, 14 digits and a serial of 13, which is why the tests cut it with
// left(14) and mid(14).
const QString kCodeA1 = QStringLiteral("04650053000017RB000000001aa");
const QString kCodeA2 = QStringLiteral("04650053000017RB000000002bb");
// The apostrophe would end a string literal in SQL put together from text, so this code can be
// found and bound only if it reaches the statement as a value.
const QString kCodeQuote = QStringLiteral("04650053000017RB00000000'3c");
const QString kCodeB = QStringLiteral("04650053000048RB000000001gg");
const QString kCodeOtherGoods = QStringLiteral("04650053000055OM000000001hh");
// One line for each code with its SID, in a fixed order, so lists taken before and after a binding
// can be compared whole.
const QString kTagStock = QStringLiteral("select sgtin || ' ' || sid from tag_stock order by sgtin");

// Opens the window on the test database and collects what it reports: message boxes go to
// messages, and the codes handed to after_bind go to bound.
class FormRebindTest : public MarkingWindowFixture {
protected:
    // The window for party B as the main window hands it over, connected.
    std::unique_ptr<TFormRebind> open(const QString& party = kPartyB, const QString& goods = kGoods)
    {
        auto f = std::make_unique<TFormRebind>(MakeSecondDatabase(*registry),
                                               [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
                                                   messages.push_back({icon, text});
                                               });
        f->db_path = db->path();
        f->goods_code = goods;
        f->party_iid = party;
        f->goods_name = QStringLiteral("Парацетамол табл. 500мг №20");
        f->after_bind = [this](const QString& sgtin) { bound << sgtin; };
        f->show();
        // The window connects from a timer that runs after it is shown, so the connection and
        // node_id can be checked only when the timer has stopped. qWaitFor keeps the events going
        // meanwhile.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f->TimerAfterShow->isActive(); }, 5000));
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(f->db->connected());
        EXPECT_EQ(f->node_id, QStringLiteral("1"));
        return f;
    }
    // Row 0 is the header. The columns are goods, SID, quantity and department; a grid without
    // parties still has one blank row, which reads "|||".
    static QStringList grid(const TFormRebind& f)
    {
        QStringList rows;
        for (int r = 1; r < f.sgRowCount(); ++r)
            rows << f.sgCell(0, r) + u'|' + f.sgCell(1, r) + u'|' + f.sgCell(2, r) + u'|' + f.sgCell(3, r);
        return rows;
    }
    // The colour is known only from the style sheet's text, so this holds for as long as the
    // window marks a mismatch with the word red.
    static bool red(const QLabel* l) { return l->styleSheet().contains(QStringLiteral("red")); }

    QStringList bound;
};

// The code is found and its stock is listed, but its goods are 5302 while the party's are 5301. No
// warning about surplus comes, since one active code stands against 4 packs.
TEST_F(FormRebindTest, CodeOfOtherGoodsShowsItsSidInRedAndCannotBeBound)
{
    auto f = open();
    EXPECT_EQ(f->l_title->text(), QStringLiteral("200530000048 Парацетамол табл. 500мг №20"));
    // setText is enough to start the lookup, and its results can be checked on the next line
    // without waiting.
    f->e_sgtin->setText(kCodeOtherGoods);
    EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000055"));
    EXPECT_EQ(f->l_med_name->text(), QStringLiteral("Омепразол капс. 20мг №30"));
    EXPECT_TRUE(red(f->l_med_name));
    EXPECT_FALSE(f->sb_bind->isEnabled());
    EXPECT_EQ(f->sb_bind->text(), QStringLiteral("Привязать КИЗ к 200530000048"));
    EXPECT_EQ(f->l_sgtin_count->text(), QStringLiteral("Активных SGTIN: 1"));
    EXPECT_EQ(grid(*f), QStringList{QStringLiteral("5302|200530000055|4|Зал маркированных товаров")});
    EXPECT_TRUE(f->l_warning->isHidden());
    EXPECT_TRUE(f->l_message->isHidden());
    EXPECT_FALSE(f->l_reason->isHidden());
    EXPECT_EQ(f->l_reason->text(), QStringLiteral("Товар не совпадает"));
    // A click on a disabled button does nothing, so bound stays empty.
    QTest::mouseClick(f->sb_bind, Qt::LeftButton);
    EXPECT_TRUE(bound.isEmpty());
}

// Whenever the button is off for a code found, a note beside it says why: the goods differ, or the
// code is bound to the party already. Each note shown is whole, inside the window, clear of the
// button and of the other notes; a code not found leaves the window as it was reset.
TEST_F(FormRebindTest, TheNoteBesideTheButtonSaysWhyItIsOff)
{
    // Three more active codes of the other goods: its 4 packs are covered, so the warning comes too.
    for (const char* serial : {"OM000000002hh", "OM000000003hh", "OM000000004hh"})
        executeOn(db->path(), QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, ?, 200530000055, 'A', 1)"),
                  {QStringLiteral("04650053000055") + QLatin1String(serial)});
    const QString reason = QStringLiteral("Товар не совпадает");
    const QString bound_already = QStringLiteral("КИЗ уже привязан к выбранному SID");
    const QString no_surplus = QStringLiteral("Похоже, что лишних КИЗов нет");
    struct Case {
        const char* what;
        QString code;
        bool enabled;
        QStringList notes;   // top to bottom
    };
    // The cases run in one window and in this order, so notes left over from the case before would
    // show. The last one follows a case with a note and must end with none.
    const Case cases[] = {
        {"other goods, their stock covered", kCodeOtherGoods, false, {reason, no_surplus}},
        {"bound to the party already", kCodeB, false, {bound_already}},
        {"may be bound", kCodeA1, true, {no_surplus}},
        {"not found", QStringLiteral("04650053000017RB000000004dd"), false, {}},
    };
    auto f = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f->e_sgtin->setFocus();
        // Selecting everything first makes the typed code replace the old one. Typing sends the
        // window through each unfinished text, as a person at the keyboard would.
        QTest::keyClick(f->e_sgtin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f->e_sgtin, c.code);
        // The window may rewrite the field while it is being typed in, so the test makes sure that
        // the intended code is there before judging the notes.
        ASSERT_EQ(f->e_sgtin->text(), c.code);
        EXPECT_EQ(f->sb_bind->isEnabled(), c.enabled);
        std::vector<QLabel*> shown;
        for (QLabel* note : {f->l_reason, f->l_message, f->l_warning})
            if (!note->isHidden())
                shown.push_back(note);
        // The cases list the notes from top to bottom, so the labels are put in the order of their
        // positions and not in the order of the loop above.
        std::sort(shown.begin(), shown.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
        QStringList texts;
        for (QLabel* note : shown)
            texts << note->text();
        EXPECT_EQ(texts, c.notes);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect r = shown[i]->geometry();
            EXPECT_TRUE(kel::test::labelFits(shown[i])) << kel::test::fitReport(shown[i]).toStdString();
            EXPECT_TRUE(f->rect().contains(r)) << shown[i]->text().toStdString();
            EXPECT_FALSE(r.intersects(f->sb_bind->geometry())) << shown[i]->text().toStdString();
            EXPECT_FALSE(r.intersects(f->sg->geometry())) << shown[i]->text().toStdString();
            // The labels are sorted by height, so each is compared with the one directly above it;
            // the first has none.
            if (i > 0) {
                EXPECT_FALSE(r.intersects(shown[i - 1]->geometry())) << shown[i]->text().toStdString();
            }
        }
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormRebindTest, CodeAlreadyBoundToThePartysSidSaysSo)
{
    auto f = open();
    f->e_sgtin->setText(kCodeB);
    EXPECT_FALSE(red(f->l_med_name));
    EXPECT_FALSE(f->l_message->isHidden());
    EXPECT_EQ(f->l_message->text(), QStringLiteral("КИЗ уже привязан к выбранному SID"));
    EXPECT_FALSE(f->sb_bind->isEnabled());
    EXPECT_TRUE(f->l_warning->isHidden());
    // A quantity of 5 with a divisor of 10 is shown as 5/10, part of a pack; whole packs are shown
    // as a plain number.
    EXPECT_EQ(grid(*f), QStringList{QStringLiteral("5301|200530000048|5/10|Зал маркированных товаров")});
    EXPECT_EQ(f->l_sgtin_count->text(), QStringLiteral("Активных SGTIN: 2"));   // every node counts
}

// The three active codes of this SID meet a stock of 2 + 1 = 3 packs, which brings the warning. It
// is only advice: the button stays enabled and the binding goes through.
TEST_F(FormRebindTest, CodesCoveringTheirSidsStockBringTheWarningAndBindingStaysOpen)
{
    const QStringList before = isqlRows(db->path(), kTagStock);
    auto f = open();
    f->e_sgtin->setText(kCodeA1);
    EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000017"));
    // The node's departments only: the party on node 2 is not listed.
    EXPECT_EQ(grid(*f), QStringList({QStringLiteral("5301|200530000017|2|Зал маркированных товаров"),
                                     QStringLiteral("5301|200530000024|1|Резерв маркированных товаров")}));
    EXPECT_EQ(f->l_sgtin_count->text(), QStringLiteral("Активных SGTIN: 3"));
    EXPECT_FALSE(f->l_warning->isHidden());
    EXPECT_EQ(f->l_warning->text(), QStringLiteral("Похоже, что лишних КИЗов нет"));
    ASSERT_TRUE(f->sb_bind->isEnabled());

    // The binding: the main window hears of it, and the lookup now finds the code bound here.
    QTest::mouseClick(f->sb_bind, Qt::LeftButton);
    EXPECT_EQ(bound, QStringList{kCodeA1});
    EXPECT_FALSE(f->l_message->isHidden());
    EXPECT_FALSE(f->sb_bind->isEnabled());
    EXPECT_TRUE(messages.empty());
    // Destroys the window before the table is read with isql, so the result does not depend on its
    // open connection.
    f.reset();

    QStringList expected = before;
    // Only this code's SID is exchanged in the old list, so comparing the whole list also shows
    // that no other row was touched.
    expected.replaceInStrings(kCodeA1 + QStringLiteral(" 200530000017"), kCodeA1 + QStringLiteral(" 200530000048"));
    // Guards the replacement: had it matched nothing, the comparison below would be satisfied by a
    // table that never changed.
    EXPECT_NE(expected, before);
    EXPECT_EQ(isqlRows(db->path(), kTagStock), expected);
}

TEST_F(FormRebindTest, ScannedFullCodeBecomesItsSgtinAndAnApostropheIsBoundByItsValue)
{
    const QStringList before = isqlRows(db->path(), kTagStock);
    auto f = open();
    // The 83-character code of the label, with separators and typed in the Russian layout.
    const QString full = QStringLiteral("01") + kCodeQuote.left(14) + QStringLiteral("21") + kCodeQuote.mid(14)
                         + PlaceholderTail;
    // The separator stands as the four typed characters [GS] right after the serial, at position
    // 31, and must not end up in the SGTIN.
    f->e_sgtin->setText(full.left(31) + QStringLiteral("[GS]") + full.mid(31));
    EXPECT_EQ(f->e_sgtin->text(), kCodeQuote);
    EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000017"));
    ASSERT_TRUE(f->sb_bind->isEnabled());
    f->sb_bindClick();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(bound, QStringList{kCodeQuote});
    f.reset();

    const QStringList after = isqlRows(db->path(), kTagStock);
    QStringList expected = before;
    expected.replaceInStrings(kCodeQuote + QStringLiteral(" 200530000017"), kCodeQuote + QStringLiteral(" 200530000048"));
    EXPECT_NE(expected, before);
    EXPECT_EQ(after, expected);
}

// A trigger makes the update fail inside the database. The window must show the database's own
// text, leave the code unbound, not call after_bind, and keep the button enabled for another try.
TEST_F(FormRebindTest, FailingUpdateShowsTheDatabasesMessageAndLeavesTagStockAsItWas)
{
    executeOn(db->path(), QStringLiteral("create exception E_TAG_LOCKED 'Код заблокирован для перепривязки'"));
    // The trigger objects only to a change of SID, so the later update of STATE in this test
    // passes.
    executeOn(db->path(), QStringLiteral(
        "create trigger TAG_STOCK_LOCKED for TAG_STOCK before update as begin "
        "if (new.SID is distinct from old.SID) then exception E_TAG_LOCKED; end"));
    const QStringList before = isqlRows(db->path(), kTagStock);
    auto f = open();
    f->e_sgtin->setText(kCodeA1);
    ASSERT_TRUE(f->sb_bind->isEnabled());
    f->sb_bindClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Код заблокирован для перепривязки")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(bound.isEmpty());
    EXPECT_TRUE(f->l_message->isHidden());
    EXPECT_TRUE(f->sb_bind->isEnabled());

    // The failed binding left no transaction behind: the next lookup reads what others
    // committed since.
    executeOn(db->path(), QStringLiteral("update TAG_STOCK set STATE = 'F' where SGTIN = ?"), {kCodeA2});
    f->e_sgtin->setText(kCodeA2);
    EXPECT_EQ(f->sb_bind->text(), QStringLiteral("Привязать КИЗ к выбранной партии"));   // not found
    EXPECT_FALSE(f->sb_bind->isEnabled());
    f.reset();

    // The list holds only codes and SIDs, so the changed STATE does not appear in it and the table
    // must read exactly as before.
    QStringList expected = before;
    EXPECT_EQ(isqlRows(db->path(), kTagStock), expected);
}

// All three spellings must end as the same 27 characters, and the field itself is rewritten to
// them.
TEST_F(FormRebindTest, CodeTypedInTheRussianLayoutOrWithSeparatorsGivesItsSgtin)
{
    auto f = open();
    const QString full = QStringLiteral("01") + kCodeA2.left(14) + QStringLiteral("21") + kCodeA2.mid(14) + PlaceholderTail;
    // On a Russian keyboard the keys R and B give К and И, and b gives и, so the first text is
    // kCodeA2 typed in the wrong layout. The third has a slash after 2 + 14 = 16 characters and a
    // dot after 31.
    for (const QString& typed : {QStringLiteral("04650053000017КИ000000002ии"), full,
                                 full.left(16) + u'/' + full.mid(16, 15) + u'.' + full.mid(31)}) {
        f->e_sgtin->setText(typed);
        EXPECT_EQ(f->e_sgtin->text(), kCodeA2) << typed.toStdString();
        EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000017"));
    }
}

TEST_F(FormRebindTest, ScannerTypingAFullCodeCharacterByCharacterEndsOnItsSgtin)
{
    auto f = open();
    // The full text has 31 + 52 = 83 characters. Its first 27 are 01, the 14 digits, 21 and nine
    // characters of the serial, which is the right length for a code but not one in stock.
    const QString full = QStringLiteral("01") + kCodeA2.left(14) + QStringLiteral("21") + kCodeA2.mid(14)
                         + QStringLiteral("91EE0792yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoZ");
    f->e_sgtin->setFocus();
    // On the way the first 27 characters have the SGTIN's form and are looked up for nothing.
    QTest::keyClicks(f->e_sgtin, full);
    EXPECT_EQ(f->e_sgtin->text(), kCodeA2);
    EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000017"));
    EXPECT_EQ(f->sb_bind->text(), QStringLiteral("Привязать КИЗ к 200530000048"));
    EXPECT_TRUE(f->sb_bind->isEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormRebindTest, SidAndCellsAreCopied)
{
    auto f = open();
    // Called directly in place of opening the menu: it decides whether the copy action is
    // available, and that depends on a SID having been found.
    f->pu_sidPopup();
    EXPECT_FALSE(f->pu_sid_copy->isEnabled());   // the design text only
    f->e_sgtin->setText(kCodeA1);
    f->pu_sidPopup();
    ASSERT_TRUE(f->pu_sid_copy->isEnabled());
    // Copies the number alone, without the word SID that the label shows before it.
    f->pu_sid_copyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("200530000017"));

    // A right click makes the pressed row current and remembers its column.
    const QRect cell = f->sg->visualRect(f->sg->model()->index(1, 3));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, cell.center(), f->sg->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(f->sg->viewport(), &menu);
    EXPECT_EQ(f->sg->currentRow(), 1);
    EXPECT_EQ(f->copy_col, 3);
    // Closes the menu by hand so that no popup stays open. Copying does not need it, as the
    // current row and copy_col already name the cell.
    f->pu_munu->close();
    f->pu_copyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Резерв маркированных товаров"));
}

// The codes fail for different reasons: their state, their node, their length or no text at all.
// The window must look the same after each, with one blank grid row and the general wording on the
// button.
TEST_F(FormRebindTest, CodesNotActiveOnThisNodeAreNotFound)
{
    auto f = open();
    for (const QString& code : {QStringLiteral("04650053000017RB000000004dd"),    // sold, nothing left
                                QStringLiteral("04650053000017RB000000005ee"),    // registered only
                                QStringLiteral("04650053000048RB000000002ii"),    // node 2
                                QStringLiteral("04650053000017RB0000000"),        // no code
                                QString()}) {
        f->e_sgtin->setText(code);
        EXPECT_EQ(f->sb_bind->text(), QStringLiteral("Привязать КИЗ к выбранной партии")) << code.toStdString();
        EXPECT_FALSE(f->sb_bind->isEnabled());
        EXPECT_EQ(grid(*f), QStringList{QStringLiteral("|||")});
        EXPECT_TRUE(f->l_message->isHidden());
        EXPECT_TRUE(f->l_warning->isHidden());
    }
    EXPECT_TRUE(messages.empty());
}

// A lookup that finds nothing leaves none of the previous code's figures behind.
TEST_F(FormRebindTest, ALookupThatFindsNothingClearsThePreviousCodesSidCountAndGoods)
{
    auto f = open();
    for (const QString& missing : {QStringLiteral("04650053000017RB000000004dd"), QStringLiteral("04650053000017RB0000000"),
                                   QString()}) {
        SCOPED_TRACE(missing.toStdString());
        // A code that is found comes first in every pass, and the ASSERTs confirm that its figures
        // are on show. Without them the later checks could pass on a window that had nothing to
        // clear.
        f->e_sgtin->setText(kCodeOtherGoods);
        ASSERT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000055"));
        ASSERT_EQ(f->l_sgtin_count->text(), QStringLiteral("Активных SGTIN: 1"));
        ASSERT_TRUE(red(f->l_med_name));
        f->e_sgtin->setText(missing);
        EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID"));
        EXPECT_EQ(f->l_sgtin_count->text(), QStringLiteral("Активных SGTIN:"));
        EXPECT_EQ(f->l_med_name->text(), QStringLiteral("Название товара"));
        EXPECT_FALSE(red(f->l_med_name));
        EXPECT_FALSE(f->sb_bind->isEnabled());
        // The copy action follows the cleared label, so the previous code's SID can no longer be
        // copied.
        f->pu_sidPopup();
        EXPECT_FALSE(f->pu_sid_copy->isEnabled());
    }
    EXPECT_TRUE(messages.empty());
}

// The SID already has two parties in the node's departments, so 2 + 148 = 150 are listed;
// sgRowCount adds the header and gives 151.
TEST_F(FormRebindTest, HundredFiftyPartiesGiveHundredFiftyOneRows)
{
    // 148 more parties of SID 200530000017 in the node's first department.
    executeOn(db->path(), QStringLiteral(
        "execute block as declare i integer = 0; begin "
        "while (i < 148) do begin "
        "insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS) "
        "values (200531000000 + :i, 200530000017, 601, 5301, 54, 10, 'PC2501', 0, 1); "
        "insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (531, 200531000000 + :i, 5301, 1); "
        "i = i + 1; end end"));
    auto f = open();
    f->e_sgtin->setText(kCodeA1);
    EXPECT_EQ(f->sgRowCount(), 151);
    EXPECT_EQ(f->sg->rowCount(), 150);
    // Each inserted party has a quantity of 1 and a divisor of 10, shown as 1/10, so the filter
    // picks out exactly the added ones.
    EXPECT_EQ(grid(*f).filter(QStringLiteral("|1/10|")).size(), 148);
    // Counted with the header, row 150 is the last one, so this shows that the grid is filled to
    // its end.
    EXPECT_FALSE(f->sgCell(1, 150).isEmpty());
}

// Without departments there is nothing to list, yet the code is still found, counted and open for
// binding.
TEST_F(FormRebindTest, NodeWithoutDepartmentsListsNoPartiesAndNoStatementFails)
{
    executeOn(db->path(), QStringLiteral("delete from DEPARTMENT where NODE_ID = 1"));
    auto f = open();
    f->e_sgtin->setText(kCodeA1);
    EXPECT_EQ(grid(*f), QStringList{QStringLiteral("|||")});
    EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000017"));
    EXPECT_EQ(f->l_sgtin_count->text(), QStringLiteral("Активных SGTIN: 3"));
    EXPECT_TRUE(f->sb_bind->isEnabled());
    EXPECT_TRUE(f->l_warning->isHidden());   // no stock against three codes
    // An empty grid could also come from a failed query; the empty last_error rules that out.
    EXPECT_TRUE(f->db->last_error.isEmpty()) << f->db->last_error.toStdString();
}

// The party is unknown to ITEMS, so bind_sid stays empty and the button's text ends after the
// blank.
TEST_F(FormRebindTest, PartyWithoutItemsRowHasNoSidToBindTo)
{
    auto f = open(QStringLiteral("200599999999"));
    f->e_sgtin->setText(kCodeA1);
    EXPECT_EQ(f->bind_sid, QString());
    EXPECT_EQ(f->sb_bind->text(), QStringLiteral("Привязать КИЗ к "));
    // Calls the handler directly, because it must refuse an empty SID by itself, whatever the
    // state of the button. It does so silently, with no message.
    f->sb_bindClick();
    EXPECT_TRUE(bound.isEmpty());
    EXPECT_TRUE(messages.empty());
}

// The window is built by hand because open() expects a connection. A failure gives one plain
// message without an icon, and the window then closes itself.
TEST_F(FormRebindTest, ConnectionFailureSaysSoAndCloses)
{
    auto f = std::make_unique<TFormRebind>(MakeSecondDatabase(*registry),
                                           [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
                                               messages.push_back({icon, text});
                                           });
    f->db_path = dir + QStringLiteral("/missing.fdb");
    f->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->TimerAfterShow->isActive(); }, 5000));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(messages[0].text, QStringLiteral("Ошибка подключения к БД"));
    EXPECT_FALSE(f->isVisible());
}

TEST_F(FormRebindTest, ManualEntryKeysFillTheCodeAndEscCloses)
{
    auto f = open();
    f->e_sgtin->setFocus();
    // The key opens a modal entry window, so its answer has to be prepared before the key is
    // pressed.
    QStringList seen = answerModals({typeAndEnter(kCodeB)}, [&] { QTest::keyClick(f->e_sgtin, Qt::Key_F1, Qt::ControlModifier); });
    EXPECT_EQ(seen, QStringList{QStringLiteral("FormScanner")});
    EXPECT_EQ(f->e_sgtin->text(), kCodeB);
    EXPECT_FALSE(f->l_message->isHidden());
    // The prefix key opens the entry too, also with Alt; Esc there leaves the code as it was.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        seen = answerModals({pressEscape()}, [&] { QTest::keyClick(f->e_sgtin, Qt::Key_Insert, modifiers); });
        EXPECT_EQ(seen, QStringList{QStringLiteral("FormScanner")});
        EXPECT_EQ(f->e_sgtin->text(), kCodeB);
    }
    // The plain key this time gets a code typed in, which replaces the one in the field and is
    // looked up at once.
    seen = answerModals({typeAndEnter(kCodeA1)}, [&] { QTest::keyClick(f->e_sgtin, Qt::Key_Insert); });
    EXPECT_EQ(f->e_sgtin->text(), kCodeA1);
    EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID 200530000017"));
    // Shift+Insert and Ctrl+Insert are the line's own paste and copy, not the entry.
    for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier}) {
        // The empty list says that no dialog is expected, and seen confirms that none came.
        seen = answerModals({}, [&] { QTest::keyClick(f->e_sgtin, Qt::Key_Insert, modifier); });
        EXPECT_TRUE(seen.isEmpty());
    }
    // Esc in the field closes the whole window, and closing it also drops its database connection.
    QTest::keyClick(f->e_sgtin, Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->db->connected());
}

} // namespace
