/*
 * Drives the dialog that opens a cashier's shift and the one that deposits or withdraws cash by
 * key presses and button clicks, and checks the amounts they give back, the refusals they report
 * and what they show of the till. A modal dialog blocks its caller, so a test first queues its
 * steps with OnDialog or a zero timer and then calls Exec or ShowModal, which returns once those
 * steps have closed the dialog. Refusal messages are gathered by a MessageRecorder, except in one
 * test that answers a real box. The rights tests add a database and choose the user through
 * glUserID.
 */
#include "../foundation/db/EmbeddedConnect.h"
#include "salewin/OpenUserSmen.h"
#include "salewin/PutGetCache.h"

#include "DialogDriver.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MemTable.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"

#include "TestDatabase.h"
#include "text/RuFormat.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

// The expected amounts are written with a point, while the text typed into the dialogs has a
// decimal comma. The parse result is dereferenced unchecked, so the text must parse.
Money M(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// What a user types: the old text replaced key by key.
void Type(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    // Deleting is a step of its own because an empty text sends no keys: without it, the case that
    // types nothing would leave the old amount in place.
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

TEST(OpenUserSmen, StartSumGivesTheDifferenceToTheTill)
{
    MessageRecorder boxes;
    // A value no outcome here gives, so a delta that Exec failed to write would show.
    Money delta = M("7");
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Открыть смену кассира"));
        EXPECT_EQ(d->edUserName->text(), QStringLiteral("Иванова Анна"));
        EXPECT_TRUE(d->edUserName->isReadOnly());
        EXPECT_TRUE(d->edCache->isReadOnly());
        EXPECT_TRUE(d->edDelta->isReadOnly());
        EXPECT_EQ(d->edStartSum->text(), QStringLiteral("1500,00"));   // the till, so OK alone gives 0
        EXPECT_EQ(d->edDelta->text(), QStringLiteral("0,00"));
        EXPECT_EQ(d->CPanel->font().pixelSize(), 16);
        EXPECT_EQ(d->focusWidget(), d->edStartSum);
        // The difference is the typed sum less the till: 1000 less 1500 is -500, and it has to
        // appear before OK is pressed.
        Type(d->edStartSum, QStringLiteral("1000"));
        EXPECT_EQ(d->edDelta->text(), QStringLiteral("-500,00"));       // follows the typing
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmOpenUserSmen::Exec(QStringLiteral("Иванова Анна"), M("1500"), delta));
    EXPECT_EQ(delta, M("-500"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(OpenUserSmen, ConfirmingAtOnceGivesNoDifferenceAndCancelGivesFalse)
{
    Money delta = M("7");
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
    EXPECT_TRUE(TfrmOpenUserSmen::Exec(QStringLiteral("A"), M("250.5"), delta));
    EXPECT_EQ(delta, Money());
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) {
        Type(d->edStartSum, QStringLiteral("300"));
        d->btnCancel->click();
    });
    // Set again because the confirmed run above wrote 0 to it. After Cancel it must still be 7,
    // although 300 was typed.
    delta = M("7");
    EXPECT_FALSE(TfrmOpenUserSmen::Exec(QStringLiteral("A"), M("250.5"), delta));
    EXPECT_EQ(delta, M("7"));
}

// Each refused start sum keeps the dialog open with the error shown; a good one then closes it.
TEST(OpenUserSmen, NegativeMissingOrTooLargeStartSumIsRefused)
{
    struct Case { const char* typed; const char* message; };
    // A sum below the range, a missing one and one a kopeck above the range. The last message is
    // given in part, which is enough as the check below looks for contained text.
    const Case cases[] = {
        {"-1", "-1 не является допустимым значением для поля 'Сумма на начало смены'. Допустимый диапазон от 0 до 1000000000"},
        {"", "Поле 'Сумма на начало смены' должно иметь значение"},
        {"1000000000,01", "не является допустимым значением для поля 'Сумма на начало смены'"},
    };
    for (const Case& c : cases) {
        MessageRecorder boxes;
        bool stayed = false;
        OnDialog<TfrmOpenUserSmen>([&](TfrmOpenUserSmen* d) {
            Type(d->edStartSum, QString::fromUtf8(c.typed));
            d->btnOk->click();
            // Noted between the two clicks, as the second one closes the dialog and visibility
            // could not be told afterwards.
            stayed = d->isVisible();
            // Zero is the lower bound and is accepted, so each case ends with 0 less 1500, a
            // difference of -1500.
            Type(d->edStartSum, QStringLiteral("0"));
            d->btnOk->click();
        });
        Money delta;
        EXPECT_TRUE(TfrmOpenUserSmen::Exec(QStringLiteral("A"), M("1500"), delta)) << c.typed;
        EXPECT_TRUE(stayed) << c.typed;
        EXPECT_EQ(delta, M("-1500")) << c.typed;
        // Exactly one message: the refusal gives one and the good sum none. The check is fatal
        // because the first text is read next.
        ASSERT_EQ(boxes.texts.size(), 1) << c.typed;
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromUtf8(c.message))) << boxes.texts[0].toStdString();
    }
}

// The amount refused by a real box closed with Enter: back in the dialog the amount field has
// its text selected, so the amount typed next replaces the refused one (the money fields of the
// sale's dialogs share this).
TEST(OpenUserSmen, AmountTypedAfterARefusalReplacesTheRefusedOne)
{
    // Removes the hook, so the refusal opens a real QMessageBox that takes the focus away from the
    // dialog and has to give it back.
    SetMessageBoxHook({});
    QStringList boxes;
    OnDialog<TfrmOpenUserSmen>([&boxes](TfrmOpenUserSmen* d) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edStartSum));
        // Typed into whatever has the focus, with nothing selected by the test, so the keys
        // replace the shown sum only if the field has selected its own text.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-1"));
        // Queued before Enter is pressed: the box runs its own event loop inside that key press,
        // which returns only when the box has been closed.
        OnDialog<QMessageBox>([&boxes](QMessageBox* box) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            boxes << box->text();
            // The box's own focus takes the key; the window behind it never does.
            QWidget* key = QApplication::focusWidget() && QApplication::focusWidget()->window() == box
                               ? QApplication::focusWidget()
                               : box;
            QTest::keyClick(key, Qt::Key_Return);
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(boxes.size(), 1);
        // The window manager gives the activation back (offscreen there is none: the test does it).
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edStartSum));
        // The whole refused text must be selected again; otherwise the digits typed next would be
        // added to -1 instead of replacing it.
        EXPECT_EQ(d->edStartSum->selectedText(), d->edStartSum->text());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("300"));
        EXPECT_EQ(d->edStartSum->text(), QStringLiteral("300"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // If Enter did not close the dialog, Cancel does, so that Exec returns and the test fails
        // on its result instead of hanging.
        if (d->isVisible())
            d->btnCancel->click();
    });
    Money delta;
    EXPECT_TRUE(TfrmOpenUserSmen::Exec(QStringLiteral("A"), M("1500"), delta));
    // 300 less the till of 1500; any trace of the refused -1 would change it.
    EXPECT_EQ(delta, M("-1200"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("-1 не является допустимым значением для поля 'Сумма на начало смены'. "
                                       "Допустимый диапазон от 0 до 1000000000"));
}

TEST(PutGetCache, AmountLimitsForDepositAndWithdrawal)
{
    // sum is the amount expected in the record where it differs from the typed one; null means the
    // typed amount itself is expected.
    struct Case { bool doGet; const char* typed; bool accepted; const char* sum = nullptr; };
    // The till holds 1500. A deposit may be from 0,01 to 1000000000, a withdrawal from 0,01 up to
    // the till. Rounding is done once on the full number: 12,3449 gives 12.34, while rounding it
    // first to 12,345 would give 12.35.
    const Case cases[] = {
        {false, "0", false},                // a deposit of nothing
        {false, "0,01", true},
        {false, "1000000000", true},
        {false, "1000000000,01", false},
        {false, "", false},
        {true, "1500,01", false},           // more than the till holds
        {true, "1500", true},
        {true, "0", false},
        {true, "-5", false},
        // Kopecks: more decimals typed are rounded off on OK, half away from zero.
        {false, "100,999", true, "101"},
        {false, "12,345", true, "12.35"},
        {false, "12,3449", true, "12.34"},
        {true, "1499,995", true, "1500"},   // rounded up to the till itself
        {true, "0,0149", true, "0.01"},
    };
    for (const Case& c : cases) {
        MessageRecorder boxes;
        bool accepted = false;
        Money sum = M("7");
        // Built here and not through Exec, because the record is read after the dialog has closed;
        // the test therefore deletes the form itself.
        auto* d = CreateForm<TfrmPutGetCache>(c.doGet, M("1500"), false);
        // The zero timer fires once ShowModal runs its event loop, so the steps find the dialog
        // already open.
        QTimer::singleShot(0, d, [&] {
            Type(d->edSum, QString::fromUtf8(c.typed));
            d->btnOk->click();
            // A refused amount leaves the dialog open; Cancel then ends ShowModal with a result
            // other than mrOk.
            if (d->isVisible())
                d->btnCancel->click();
        });
        accepted = d->ShowModal() == mrOk;
        if (accepted)
            sum = d->tb->FBN(u"MSUM")->AsMoney();
        EXPECT_EQ(accepted, c.accepted) << c.doGet << " " << c.typed;
        // A message appears exactly when the amount is refused, so neither a silent refusal nor a
        // warning on a good amount passes.
        EXPECT_EQ(boxes.texts.isEmpty(), c.accepted) << c.typed;
        if (accepted) {
            EXPECT_EQ(sum, c.sum ? M(c.sum) : *kel::RuFormat::parseMoney(QString::fromUtf8(c.typed))) << c.typed;
        }
        // The one case whose bounds are checked: the upper one is the till itself, so 1500,01 is a
        // kopeck too much.
        if (c.doGet && !accepted && QByteArray(c.typed) == "1500,01") {
            EXPECT_TRUE(boxes.texts.value(0).contains(QStringLiteral("Допустимый диапазон от 0,01 до 1500")))
                << boxes.texts.value(0).toStdString();
        }
        delete d;
    }
}

// Amounts are kopecks: more decimals typed are rounded off when the dialog is confirmed.
TEST(OpenUserSmen, StartSumKeepsTwoDecimals)
{
    Money delta;
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) {
        Type(d->edStartSum, QStringLiteral("1000,125"));
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmOpenUserSmen::Exec(QStringLiteral("A"), M("1500"), delta));
    // 1000,125 is rounded to 1000.13 first, and 1000.13 less 1500 is -499.87.
    EXPECT_EQ(delta, M("-499.87"));
}

TEST(PutGetCache, CaptionsFollowTheOperation)
{
    // The captions are set while the form is made, so they can be read without showing it.
    std::unique_ptr<TfrmPutGetCache> put(CreateForm<TfrmPutGetCache>(false, M("10"), false));
    EXPECT_EQ(put->windowTitle(), QStringLiteral("Внесение наличных"));
    EXPECT_EQ(put->lbSum->text(), QStringLiteral("Внести сумму"));
    EXPECT_EQ(put->lbCache->text(), QStringLiteral("Сумма в кассе"));
    EXPECT_EQ(put->edCache->text(), QStringLiteral("10,00"));
    EXPECT_EQ(put->CPanel->font().pixelSize(), 16);
    std::unique_ptr<TfrmPutGetCache> get(CreateForm<TfrmPutGetCache>(true, M("10"), false));
    EXPECT_EQ(get->windowTitle(), QStringLiteral("Изъятие наличных"));
    EXPECT_EQ(get->lbSum->text(), QStringLiteral("Изъять сумму"));
    // The field's label has to follow the operation too, since refusal messages name the field by
    // it.
    EXPECT_EQ(get->tb->FBN(u"MSUM")->DisplayLabel(), QStringLiteral("Изъять сумму"));
}

// Every edit shows its field of the dialog's record through the field link: the ones the cashier
// cannot change are read-only, show the display text and are out of the Tab order; the amount
// goes into the record as it is typed and, once left, shows as the field writes it.
TEST(CashDialogs, EditsAreBoundToTheRecordAndTheAmountIsWrittenAsTyped)
{
    // One row for each edit: the record field it must be linked to, whether the cashier may change
    // it, and its text on opening.
    struct Edit {
        TDBEditEh* edit;
        const char16_t* field;
        bool readOnly;
        const char* shown;
    };
    // Set at the end of the queued steps, so the test fails if they did not run to their end.
    bool checked = false;
    OnDialog<TfrmOpenUserSmen>([&](TfrmOpenUserSmen* d) {
        const Edit edits[] = {
            {d->edUserName, u"USER_NAME", true, "Иванова Анна"},
            {d->edCache, u"CACHE", true, "1\u00a0500,00"},   // the display format
            {d->edStartSum, u"START_SUM", false, "1500,00"},   // the edit format
            {d->edDelta, u"Delta", true, "0,00"},
        };
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.edit->objectName().toStdString());
            EXPECT_EQ(e.edit->GetDataSource(), d->ds);
            EXPECT_EQ(e.edit->Field(), d->tb->FBN(e.field));
            EXPECT_TRUE(e.edit->WriteAtOnce());
            EXPECT_EQ(e.edit->isReadOnly(), e.readOnly);
            EXPECT_EQ(e.edit->focusPolicy() == Qt::NoFocus, e.readOnly);
            EXPECT_EQ(e.edit->text(), QString::fromUtf8(e.shown));
        }
        // Moving the focus with Tab needs an active window, so the activation is waited for first.
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d, 10000));
        Type(d->edStartSum, QStringLiteral("1000"));
        // Checked before the field is left: the record already holds 1000 while the text is still
        // as typed.
        EXPECT_EQ(d->tb->FBN(u"START_SUM")->AsMoney(), M("1000"));
        QTest::keyClick(d->edStartSum, Qt::Key_Tab);
        EXPECT_NE(d->focusWidget(), d->edStartSum);
        // Only leaving the field rewrites the text, from 1000 to 1000,00.
        EXPECT_EQ(d->edStartSum->text(), QStringLiteral("1000,00"));
        // Tab has to pass over the read-only edits, wherever the focus has landed.
        for (const Edit& e : edits) {
            if (e.readOnly) {
                EXPECT_NE(d->focusWidget(), e.edit);
            }
        }
        checked = true;
        d->btnCancel->click();
    });
    Money delta;
    EXPECT_FALSE(TfrmOpenUserSmen::Exec(QStringLiteral("Иванова Анна"), M("1500"), delta));
    EXPECT_TRUE(checked);

    std::unique_ptr<TfrmPutGetCache> put(CreateForm<TfrmPutGetCache>(false, M("10"), false));
    EXPECT_EQ(put->edCache->Field(), put->tb->FBN(u"CACHE"));
    EXPECT_TRUE(put->edCache->isReadOnly());
    EXPECT_EQ(put->edCache->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(put->edSum->Field(), put->tb->FBN(u"MSUM"));
    EXPECT_FALSE(put->edSum->isReadOnly());
    EXPECT_TRUE(put->edSum->WriteAtOnce());
    // This form is not shown, yet typing writes through to its record in the same way.
    Type(put->edSum, QStringLiteral("12,5"));
    EXPECT_EQ(put->tb->FBN(u"MSUM")->AsMoney(), M("12.5"));
}

// The users module on a database where only the senior cashiers' role may see the till.
class CashRightsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripts bring the users and rights that the tests pick by number, 21 and 22.
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
             QStringLiteral("13-pos-cash")});
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        // Made after the connection, because the rights are looked up in the database.
        users = new TdmUsers(owner.get());
    }
    void TearDown() override
    {
        // glUserID is global and outlives the fixture; left set, it would carry this user into the
        // tests that run next.
        glUserID = 0;
        owner.reset();
        db.reset();
    }
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmUsers* users = nullptr;
};

TEST_F(CashRightsTest, WithoutTheRightNoTextOrControlShowsTheTill)
{
    glUserID = 21;   // a cashier
    // Rights already looked up are remembered, so the cache is emptied after each change of user;
    // otherwise an answer for the previous user could be used.
    users->ClearRightCache();
    ASSERT_FALSE(TfrmPutGetCache::CacheVisible());
    MessageRecorder boxes;
    // Gathers the texts on opening, after a refusal and with a new amount typed, so the till is
    // searched for at each stage and not just in its own field.
    QStringList seen;
    OnDialog<TfrmPutGetCache>([&](TfrmPutGetCache* d) {
        EXPECT_EQ(d->edCache->text(), TfrmPutGetCache::MaskedText());
        EXPECT_EQ(d->focusWidget(), d->edSum);
        seen << VisibleTexts(d);
        Type(d->edSum, QStringLiteral("2000"));   // more than the till: refused without naming it
        d->btnOk->click();
        seen << VisibleTexts(d);
        EXPECT_TRUE(d->isVisible());
        // Zero is refused as well, which makes the second of the two messages expected below.
        Type(d->edSum, QStringLiteral("0"));
        d->btnOk->click();
        Type(d->edSum, QStringLiteral("100"));   // the amount can still be entered
        seen << VisibleTexts(d);
        d->btnOk->click();
    });
    Money sum;
    EXPECT_TRUE(TfrmPutGetCache::Exec(true, M("1537.25"), sum));
    EXPECT_EQ(sum, M("100"));
    ASSERT_EQ(boxes.texts.size(), 2);
    // Compared in full: a user with the right is told the permitted range, but its upper bound is
    // the till, so here the range has to be missing.
    EXPECT_EQ(boxes.texts[0], QStringLiteral("2000 не является допустимым значением для поля 'Изъять сумму'"));
    seen << boxes.texts;
    for (const QString& t : seen)
        for (const char* figure : {"1537", "1 537", "1\u00a0537", "537,25", "537.25"})
            EXPECT_FALSE(t.contains(QString::fromUtf8(figure))) << t.toStdString();
}

TEST_F(CashRightsTest, WithTheRightTheTillIsShown)
{
    // The same till and the same dialog with another user, so the difference in what is shown
    // comes from the right alone.
    glUserID = 22;   // a senior cashier
    users->ClearRightCache();
    ASSERT_TRUE(TfrmPutGetCache::CacheVisible());
    OnDialog<TfrmPutGetCache>([](TfrmPutGetCache* d) {
        EXPECT_EQ(d->edCache->text(), QStringLiteral("1\u00a0537,25"));
        Type(d->edSum, QStringLiteral("37,25"));
        d->btnOk->click();
    });
    Money sum;
    EXPECT_TRUE(TfrmPutGetCache::Exec(true, M("1537.25"), sum));
    EXPECT_EQ(sum, M("37.25"));
}

} // namespace
} // namespace kel::pos::test

namespace kel::pos::test {
namespace {

// The window that shows the control activated and the control focused (generous time-out).
bool WaitFocus(QWidget* control)
{
    // Gives false if the focus has not arrived after 10 seconds. Callers must wait here before
    // typing, as they send keys to whatever has the focus.
    return QTest::qWaitFor([control] { return QApplication::focusWidget() == control; }, 10000);
}

// The amount field selects its text when it takes the focus, so digits typed at once replace
// the amount shown; Enter in the only field confirms, as Ok does (Ctrl+Enter is not needed).
TEST(CashDialogKeys, TypedAmountReplacesTheShownOneAndEnterConfirms)
{
    {
        MessageRecorder boxes;
        Money delta = M("7");
        OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) {
            EXPECT_TRUE(WaitFocus(d->edStartSum));
            EXPECT_EQ(d->edStartSum->selectedText(), d->edStartSum->text());
            // Sent to the focused widget and not to the edit by name, so the test also fails if
            // the dialog opens with the focus elsewhere.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1000"));
            EXPECT_EQ(d->edStartSum->text(), QStringLiteral("1000"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Reached only if Enter did not confirm; it lets Exec return false instead of waiting
            // forever.
            if (d->isVisible())
                d->btnCancel->click();
        });
        EXPECT_TRUE(TfrmOpenUserSmen::Exec(QStringLiteral("Иванова Анна"), M("1500"), delta));
        EXPECT_EQ(delta, M("-500"));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
    // Deposit and withdrawal share the form, and 250 is within the limits of both with a till of
    // 1500.
    for (const bool doGet : {false, true}) {
        SCOPED_TRACE(doGet);
        MessageRecorder boxes;
        auto* d = CreateForm<TfrmPutGetCache>(doGet, M("1500"), false);
        QTimer::singleShot(0, d, [&] {
            EXPECT_TRUE(WaitFocus(d->edSum));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("250"));
            EXPECT_EQ(d->edSum->text(), QStringLiteral("250"));
            // The Enter key of the number pad is a key of its own in Qt, apart from the Return
            // used above, and has to confirm as well.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
            if (d->isVisible())
                d->btnCancel->click();
        });
        EXPECT_EQ(d->ShowModal(), mrOk);
        // The record belongs to the form, so the amount is read before the form is deleted.
        EXPECT_EQ(d->tb->FBN(u"MSUM")->AsMoney(), M("250"));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        delete d;
    }
}

// Enter on an amount the field refuses keeps the dialog open and says why.
TEST(CashDialogKeys, EnterOnARefusedAmountSaysWhy)
{
    MessageRecorder boxes;
    auto* d = CreateForm<TfrmPutGetCache>(true, M("1500"), false);
    bool stayed = false;
    QTimer::singleShot(0, d, [&] {
        EXPECT_TRUE(WaitFocus(d->edSum));
        // More than the 1500 in the till, so a withdrawal has to refuse it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2000"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Taken before Cancel is clicked; afterwards the dialog is closed in either case.
        stayed = d->isVisible();
        if (d->isVisible())
            d->btnCancel->click();
    });
    // The result comes from the Cancel click, which shows that Enter did not close the dialog with
    // mrOk.
    EXPECT_EQ(d->ShowModal(), mrCancel);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Изъять сумму"))) << boxes.texts[0].toStdString();
    delete d;
}

} // namespace
} // namespace kel::pos::test
