/*
 * Drives the bonus dialog with simulated keys over an in-memory bill row and checks the editors,
 * the row and the number of refresh calls. Most tests open it through Dialog, without a modal
 * loop, and let the event queue run after a change of focus, before the next key or check. The
 * last test goes through Execute, which blocks, so its keys come from timers set beforehand.
 */
#include "discount/BonusDlg.h"

#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace kel::pos;

namespace {

// The bill row as the sale window holds it; BonusAfter follows the row as its calculated field.
std::unique_ptr<TMemTable> BonusBill(bool noDiscount, int act, QVariant limit)
{
    auto t = std::make_unique<TMemTable>();
    for (const char* f : {"BONUS_BEFORE", "BONUS_ENABLE", "BONUS_PAY", "BONUS_ADD", "BONUS_ACT", "BONUS_LIMIT"})
        t->AddField(QString::fromLatin1(f), ftInteger);
    t->AddField(QStringLiteral("NO_DISCOUNT"), ftBoolean);
    t->AddField(QStringLiteral("BonusAfter"), ftInteger);
    t->Open();
    // The values follow the order in which the fields were added. With act 1 the balance after is
    // 300 - 150 + 12 = 162; with act 0 nothing is paid and it is 300 + 12 = 312.
    t->AppendRecord({300, 150, act ? 150 : 0, 12, act, limit, noDiscount, act ? 162 : 312});
    return t;
}

// The dialog is declared after the bill and the counter, so it is destroyed first and never
// outlives what it uses. The refresh callback holds this, so a Dialog must stay where it was
// built.
struct Dialog {
    std::unique_ptr<TMemTable> bill;
    int refreshed = 0;
    std::unique_ptr<TfrmBonusDlg> dlg;
    Dialog(bool noDiscount, int act, QVariant limit) : bill(BonusBill(noDiscount, act, limit))
    {
        dlg.reset(CreateForm<TfrmBonusDlg>(bill.get(), [this] { ++refreshed; }));
        dlg->show();
        // Lets the window appear and take its focus before the test acts on it.
        QApplication::processEvents();
    }
};

TEST(BonusDlg, NoDiscount_NoticeShown_NothingEditable)
{
    Dialog d(true, 0, QVariant());
    EXPECT_TRUE(d.dlg->lbNoDiscount->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{d.dlg->cbBonusAct, d.dlg->edBonusLimit, d.dlg->edBonusPay,
                                                      d.dlg->edBonusBefore, d.dlg->edBonusAfter})
        EXPECT_TRUE(IsReadOnly(w)) << w->objectName().toStdString();
    // The key is pressed as well, since the read-only state alone does not show that input is
    // ignored; the row must not even enter editing.
    QTest::keyClick(d.dlg->cbBonusAct, Qt::Key_Space);
    EXPECT_FALSE(d.dlg->cbBonusAct->isChecked());
    EXPECT_EQ(d.bill->State(), dsBrowse);
    EXPECT_EQ(d.refreshed, 0);
}

TEST(BonusDlg, Open_ShowsRow_BoxAndLimitEditable_FocusOnBox)
{
    Dialog d(false, 1, 100);
    EXPECT_FALSE(d.dlg->lbNoDiscount->isVisible());
    EXPECT_FALSE(IsReadOnly(d.dlg->cbBonusAct));
    EXPECT_FALSE(IsReadOnly(d.dlg->edBonusLimit));
    // The sum to pay stays closed even when the bonus is on; only the box and the limit take
    // input.
    EXPECT_TRUE(IsReadOnly(d.dlg->edBonusPay));
    EXPECT_TRUE(d.dlg->cbBonusAct->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), d.dlg->cbBonusAct);
    EXPECT_EQ(d.dlg->edBonusAfter->text(), QStringLiteral("162"));
    EXPECT_EQ(d.dlg->windowTitle(), QStringLiteral("Бонусы"));
}

TEST(BonusDlg, BoxClick_Posted_Refreshed_RowChangeComesBack)
{
    Dialog d(false, 0, QVariant());
    QTest::keyClick(d.dlg->cbBonusAct, Qt::Key_Space);
    // The row is already posted when the key call returns, so no edit is left hanging.
    EXPECT_EQ(d.bill->State(), dsBrowse);
    EXPECT_EQ(d.bill->FBN(u"BONUS_ACT")->AsInteger(), 1);
    EXPECT_EQ(d.refreshed, 1);
    // The database's answer to the refresh: the box follows the row.
    d.bill->Edit();
    d.bill->FBN(u"BONUS_ACT")->SetAsInteger(0);
    d.bill->Post();
    EXPECT_FALSE(d.dlg->cbBonusAct->isChecked());
}

TEST(BonusDlg, LimitLeft_ChangedPostedAndRefreshed_UnchangedLeftAlone_UpMovesToBox)
{
    Dialog d(false, 1, 100);
    d.dlg->edBonusLimit->setFocus();
    QApplication::processEvents();
    // Up arrow without a change: to the box, nothing stored.
    QTest::keyClick(d.dlg->edBonusLimit, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), d.dlg->cbBonusAct);
    EXPECT_EQ(d.refreshed, 0);
    EXPECT_EQ(d.bill->State(), dsBrowse);

    d.dlg->edBonusLimit->setFocus();
    QApplication::processEvents();
    // With the old text selected, typing 50 replaces 100 and is not inserted into it.
    d.dlg->edBonusLimit->selectAll();
    QTest::keyClicks(d.dlg->edBonusLimit, QStringLiteral("50"));
    QTest::keyClick(d.dlg->edBonusLimit, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(d.bill->State(), dsBrowse);
    EXPECT_EQ(d.bill->FBN(u"BONUS_LIMIT")->AsInteger(), 50);
    // The first departure from the field added nothing, so this one refresh belongs to the changed
    // limit.
    EXPECT_EQ(d.refreshed, 1);
}

TEST(BonusDlg, EnterInLimit_StoresLimitThenClosesWithOk)
{
    auto bill = BonusBill(false, 1, 100);
    int refreshed = 0;
    // The timer is set before Execute and fires inside its modal loop; set afterwards it would
    // never run, as Execute returns only once the dialog closes.
    QTimer::singleShot(50, [] {
        // Execute makes the dialog itself, so it has to be found among the visible top-level
        // windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TfrmBonusDlg*>(w); d && d->isVisible()) {
                d->edBonusLimit->setFocus();
                d->edBonusLimit->selectAll();
                QTest::keyClicks(d->edBonusLimit, QStringLiteral("70"));
                QTest::keyClick(d->edBonusLimit, Qt::Key_Return);
            }
    });
    EXPECT_TRUE(TfrmBonusDlg::Execute(bill.get(), [&] { ++refreshed; }));
    EXPECT_EQ(bill->FBN(u"BONUS_LIMIT")->AsInteger(), 70);
    // One refresh shows that Enter stored the limit once, and that closing did not store it again.
    EXPECT_EQ(refreshed, 1);
    // Esc closes with OK too.
    QTimer::singleShot(50, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            QTest::keyClick(w, Qt::Key_Escape);
    });
    // The limit is not touched this time, so there is nothing to refresh and an empty callback is
    // enough.
    EXPECT_TRUE(TfrmBonusDlg::Execute(bill.get(), {}));
}

} // namespace
