// The switch of a party's marked-goods flag and the re-binding window opened from the main
// window, both behind the authority question, on an embedded database read back with isql.
#include "MarkingWindowFixture.h"
#include "ModalAnswers.h"

#include "marking/forms/FormRebind.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

// This party starts with has_tags 0 on the fixture database. kFlagOf repeats its number as a
// literal, so the two must be changed together.
const QString kUnflagged = QStringLiteral("200530000055");
const QString kFlagOf = QStringLiteral("select has_tags from items where iid = 200530000055");

class MarkingFlagTest : public MarkingWindowFixture {
protected:
    // Rows are counted from 1 here, as sgRow() gives them, while the table widget counts from 0:
    // row 1 reads item(0, 2). Red is judged by a foreground being set at all, not by its colour,
    // and a missing item counts as not red.
    bool red(int row) const
    {
        const QTableWidgetItem* item = w->sg->item(row - 1, 2);
        return item && item->data(Qt::ForegroundRole).isValid();
    }
    // Ctrl+Delete on the grid, the question answered with answer (when it comes).
    QStringList switchFlag(const ModalAnswer& answer)
    {
        w->sg->setFocus();
        // The result lists the dialogs that came up, so an empty list proves that no question was
        // asked and that answer stayed unused.
        return answerModals({answer}, [&] { QTest::keyClick(w->sg, Qt::Key_Delete, Qt::ControlModifier); });
    }
    void startOnUnflagged()
    {
        start();
        chooseDepartment(531);
        selectParty(kUnflagged);
        ASSERT_TRUE(red(w->sgRow()));
    }
};

TEST_F(MarkingFlagTest, SwitchStoresTheFlagAndTheGridFollows)
{
    ASSERT_EQ(isqlRows(db->path(), kFlagOf), QStringList{QStringLiteral("0")});
    startOnUnflagged();
    // The row is kept from before the switch, so the check below looks at the same line even if
    // the selection moves.
    const int row = w->sgRow();
    EXPECT_EQ(switchFlag(typeAndEnter(QStringLiteral("vexa@5"))), QStringList{QStringLiteral("FormGetPassword")});
    EXPECT_FALSE(red(row));
    EXPECT_TRUE(w->sg->item(row - 1, 0)->data(kHasTagsRole).toBool());
    EXPECT_TRUE(messages.empty());
    // A refill of the grid keeps what was switched.
    w->TimerFilterTimer();
    EXPECT_FALSE(red(rowOf(kUnflagged)));
    // The window is gone before isql reads, so the value compared is what was stored and not what
    // the grid shows.
    w.reset();
    EXPECT_EQ(isqlRows(db->path(), kFlagOf), QStringList{QStringLiteral("1")});
}

TEST_F(MarkingFlagTest, SecondSwitchWithinTheMinuteAsksNothingAndSwitchesBack)
{
    startOnUnflagged();
    switchFlag(typeAndEnter(QStringLiteral("vexa@5")));
    // The first switch has just been authorised, so this one must open no dialog. The flag goes 0
    // to 1 and back to 0, which is why the party is red again.
    EXPECT_TRUE(switchFlag(typeAndEnter(QStringLiteral("vexa@5"))).isEmpty());
    EXPECT_TRUE(red(w->sgRow()));
    w.reset();
    EXPECT_EQ(isqlRows(db->path(), kFlagOf), QStringList{QStringLiteral("0")});
}

TEST_F(MarkingFlagTest, RefusedPasswordChangesNothing)
{
    startOnUnflagged();
    EXPECT_EQ(switchFlag(pressEscape()), QStringList{QStringLiteral("FormGetPassword")});
    // The same letters in upper case are refused, so case counts. That the question comes up again
    // also shows that Esc before it granted nothing.
    EXPECT_EQ(switchFlag(typeAndEnter(QStringLiteral("VEXA@5"))), QStringList{QStringLiteral("FormGetPassword")});
    EXPECT_TRUE(red(w->sgRow()));
    EXPECT_TRUE(messages.empty());
    w.reset();
    EXPECT_EQ(isqlRows(db->path(), kFlagOf), QStringList{QStringLiteral("0")});
}

TEST_F(MarkingFlagTest, FailingSwitchShowsTheDatabasesMessageAndLeavesItemsAsTheyWere)
{
    // The trigger makes any update that touches a row of ITEMS fail, and it is in place before the
    // window starts, so the switch runs into it.
    executeOn(db->path(), QStringLiteral("create exception E_ITEMS_LOCKED 'Справочник партий закрыт'"));
    executeOn(db->path(), QStringLiteral("create trigger ITEMS_LOCKED for ITEMS after update as begin "
                                         "exception E_ITEMS_LOCKED; end"));
    // One line per party, ordered by iid, so the two readings can be compared as lists and a
    // change to a different party would show too.
    const QString all = QStringLiteral("select iid || ' ' || has_tags from items order by iid");
    const QStringList before = isqlRows(db->path(), all);
    startOnUnflagged();
    switchFlag(typeAndEnter(QStringLiteral("vexa@5")));
    // An assertion that stops the test, because messages[0] is read right after it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Справочник партий закрыт"))) << messages[0].text.toStdString();
    EXPECT_TRUE(red(w->sgRow()));
    // The window's own reading goes on as before.
    w->sb_refreshClick();
    EXPECT_EQ(messages.size(), 1u);
    w.reset();
    EXPECT_EQ(isqlRows(db->path(), all), before);
}

TEST_F(MarkingFlagTest, RebindingFromTheCodeListMovesTheCodeAndTicksIt)
{
    const QString code = QStringLiteral("04650053000017RB000000002bb");
    start();
    chooseDepartment(531);
    selectParty(QStringLiteral("200530000048"));
    ASSERT_TRUE(w->pu_sgtin_rebind->isEnabled());
    // The code must not be in the party's list yet, otherwise finding it later would prove nothing
    // about the re-binding.
    ASSERT_EQ(lineOf(code), -1);
    QString title;
    // The first answer presses the same keys as the password of the other tests, but as the
    // Russian keyboard layout sends them, and the question accepts it. The second answer works the
    // re-binding window itself.
    const QStringList seen = answerModals(
        {typeAndEnter(QStringLiteral("мучф\"5")),
         [&](QWidget* d) {
             auto* f = dynamic_cast<TFormRebind*>(d);
             // A failed ASSERT leaves only this lambda, not the test. The dialog then stays open
             // until answerModals closes it after about 2 s.
             ASSERT_NE(f, nullptr);
             ASSERT_TRUE(QTest::qWaitFor([&] { return f->db->connected(); }, 5000));
             // The title is copied out now because the form no longer exists when trigger()
             // returns.
             title = f->l_title->text();
             f->e_sgtin->setText(code);
             ASSERT_TRUE(f->sb_bind->isEnabled());
             QTest::mouseClick(f->sb_bind, Qt::LeftButton);
             // Binding leaves the window open for the next code, so it has to be closed here for
             // trigger() to return.
             f->reject();
         }},
        [&] { w->pu_sgtin_rebind->trigger(); });
    EXPECT_EQ(seen, QStringList({QStringLiteral("FormGetPassword"), QStringLiteral("FormRebind")}));
    EXPECT_EQ(title, QStringLiteral("200530000048 Парацетамол табл. 500мг №20"));
    EXPECT_TRUE(messages.empty());
    // The party's list now holds the code, buffered, selected and ticked.
    const int line = lineOf(code);
    // lineOf gives -1 for a missing code, and item(-1) below would be a null pointer.
    ASSERT_GE(line, 0);
    EXPECT_EQ(w->CheckListBoxSGTIN->currentRow(), line);
    EXPECT_EQ(w->CheckListBoxSGTIN->item(line)->checkState(), Qt::Checked);
    EXPECT_EQ(w->sgtin_buffer.count(code), 1u);
    EXPECT_EQ(FormRebind, nullptr);
    w.reset();
    EXPECT_EQ(isqlRows(db->path(), QStringLiteral("select sid from tag_stock where sgtin = '") + code + u'\''),
              QStringList{QStringLiteral("200530000048")});
}

TEST_F(MarkingFlagTest, PasswordGivenForTheRebindingLetsTheSwitchPassWithinTheMinute)
{
    startOnUnflagged();
    const QStringList seen = answerModals({typeAndEnter(QStringLiteral("vexa@5")),
                                           [](QWidget* d) {
                                               auto* f = dynamic_cast<TFormRebind*>(d);
                                               ASSERT_NE(f, nullptr);
                                               ASSERT_TRUE(QTest::qWaitFor([&] { return f->db->connected(); }, 5000));
                                               f->reject();
                                           }},
                                          [&] { w->pu_sgtin_rebind->trigger(); });
    EXPECT_EQ(seen, QStringList({QStringLiteral("FormGetPassword"), QStringLiteral("FormRebind")}));
    selectParty(kUnflagged);
    // Esc is handed over on purpose: if the question did come up, it would be refused and the
    // party would stay red, so the checks below would fail as well.
    EXPECT_TRUE(switchFlag(pressEscape()).isEmpty());
    EXPECT_FALSE(red(w->sgRow()));
    w.reset();
    EXPECT_EQ(isqlRows(db->path(), kFlagOf), QStringList{QStringLiteral("1")});
}

TEST_F(MarkingFlagTest, NoRebindingWithoutThePassword)
{
    start();
    chooseDepartment(531);
    selectParty(QStringLiteral("200530000048"));
    // With the question cancelled, FormGetPassword is the sole dialog seen, so the re-binding
    // window was never opened.
    EXPECT_EQ(answerModals({pressEscape()}, [&] { w->pu_sgtin_rebind->trigger(); }),
              QStringList{QStringLiteral("FormGetPassword")});
}

} // namespace
