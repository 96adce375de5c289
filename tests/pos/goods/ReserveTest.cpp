/*
 * Runs the list of reserved goods and the dialog that turns a sale bill into a reservation against
 * a real database, and checks both the screen and the stored rows. The usual path is to prepare
 * rows with SQL, call Start, then open the list or run a dialog whose handler was set beforehand,
 * and finally read the tables. Messages, questions and their prepared answers pass through lists
 * shared with the base fixture, so a test that loops over cases clears them between passes. The
 * reservations 8000000001 to 8000000010 are common data, and the tests rely on what distinguishes
 * them.
 */
#include "GoodsBillsFixture.h"

#include "DialogDriver.h"
#include "EventWait.h"
#include "TextFits.h"
#include "foundation/db/MemTable.h"
#include "goods/ReserveBill.h"
#include "goods/ReserveChoice.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QPointer>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <set>

namespace kel::pos::test {
namespace {

// Adds one tracked list window to the base fixture, which provides the database helpers, the start
// of the program and the recorded messages.
class ReserveTest : public GoodsBillsFixture {
protected:
    TfrmReserveChoice* Open()
    {
        // Deleting is harmless when there is no window, as the pointer is then null.
        delete window.data();   // one window at a time: none is left over for the next test's driver
        auto* w = CreateForm<TfrmReserveChoice>();
        window = w;
        w->show();
        return w;
    }
    void TearDown() override
    {
        // The window goes before the base fixture takes down the rest.
        delete window.data();
        GoodsBillsFixture::TearDown();
    }
    bool Go(TfrmReserveChoice* w, qint64 doc)
    {
        const bool found = w->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(doc));
        // Moves the action's state to the new row at once, so a test can read isEnabled right
        // after Go without running the event loop. The result tells only whether the document was
        // found; on a miss the window stays usable.
        w->UpdateFreeAction();
        return found;
    }
    // An open sale bill of the current shift; with lines when withLines.
    void MakeBill(qint64 doc, bool withLines)
    {
        // Status 0 is what the tests later compare with to prove that a refused bill was left as
        // it was.
        exec(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, USER_ID, DEP_ID, STATUS) "
                            "values (?, 40, 40, '900', current_date, current_timestamp, 31, 11, 0)"),
             {doc});
        exec(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT) "
                            "values (?, 3102, 1, 90, 1, 1, 0)"),
             {doc});
        if (withLines)
            exec(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                "values (?, 1, 3400000002, -2, 1, 50.50, 50.50, 10)"),
                 {doc});
    }
    // Becomes null by itself when a test deletes the window, so Open and TearDown can delete it
    // again without harm.
    QPointer<TfrmReserveChoice> window;
};

TEST_F(ReserveTest, ListsOneRowPerLineOfTheReservationsOfTheRegistersDepartmentsWithinThePeriod)
{
    Start();
    TfrmReserveChoice* w = Open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Забронированные товары"));
    // A multiset and not a set, because a reservation has to appear once for each of its lines;
    // 8000000001 is therefore expected twice.
    std::multiset<qint64> docs;
    TDataSet* ds = w->qrMain;
    for (ds->First(); !ds->Eof(); ds->Next())
        docs.insert(ds->FBN(u"DOC_ID")->AsLargeInt());
    // 7 is older than the three days' period by its stock date, 9 released, 10 of another
    // register's department; 1 has two lines.
    EXPECT_EQ(docs, (std::multiset<qint64>{8000000001, 8000000001, 8000000002, 8000000003, 8000000004, 8000000005,
                                           8000000006, 8000000008}));
    ASSERT_TRUE(Go(w, 8000000001));
    EXPECT_EQ(w->qrMain->FBN(u"QTTY")->DisplayText(), QStringLiteral("1"));
    EXPECT_EQ(w->qrMain->FBN(u"PlaceName")->AsString(), QStringLiteral("Витрина"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    // A day less in the period drops the reservation two days old.
    owner.reset();
    exec(QStringLiteral("update ORGANIZATION set KM_RESERVE_PERIOD = 2"));
    Start();
    w = Open();
    EXPECT_FALSE(w->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(8000000008)));
    EXPECT_TRUE(w->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(8000000001)));
}

TEST_F(ReserveTest, OnlyReservationsMadeAtThisRegisterAreItsOwn)
{
    Start();
    TfrmReserveChoice* w = Open();
    const std::pair<qint64, bool> cases[] = {
        {8000000001, true},    // made here
        {8000000002, false},   // received from the web site
        {8000000003, false},   // made at register 3002
        {8000000004, true},
    };
    for (const auto& [doc, own] : cases) {
        ASSERT_TRUE(Go(w, doc)) << doc;
        // The answer depends on the current row, which is why each document is located first.
        EXPECT_EQ(w->IsOwn(), own) << doc;
    }
}

TEST_F(ReserveTest, ADeliveryReservationIsSoldOnlyOncePaidByTheService)
{
    Start();
    struct Case {
        qint64 doc;
        bool sold;
    };
    // Being sold and being released follow different rules: 8000000005 can be sold but, in the
    // release test below, not released, and 8000000004 is the reverse.
    const Case cases[] = {
        {8000000001, true},    // no delivery
        {8000000002, true},    // received from outside: sold, never released
        {8000000004, false},   // returned by the courier
        {8000000005, true},    // paid by the service
        {8000000006, false},   // on the way
    };
    for (const Case& c : cases) {
        errors.clear();
        TMemTable bill;
        bill.AddField(QStringLiteral("REF_ID"), ftLargeint);
        bill.Open();
        bill.Append();
        bool tried = false;
        OnDialog<TfrmReserveChoice>([&](TfrmReserveChoice* d) {
            tried = true;
            // The second line of a reservation gives the same document.
            const bool found = d->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(c.doc));
            EXPECT_TRUE(found) << c.doc;
            // Steps on to the second line of this two-line reservation.
            if (c.doc == 8000000001)
                d->qrMain->Next();
            d->actChoice->trigger();
            // A refused choice leaves the list open with no result. It has to be closed here,
            // otherwise ChoiceOne would never return.
            if (d->ModalResult() == mrNone)
                d->close();
        });
        auto* w = CreateForm<TfrmReserveChoice>();
        // The mapping has the bill's field on the left and the list's field on the right, so
        // DOC_ID of the chosen row is written into REF_ID.
        const bool ok = w->ChoiceOne(&bill, QStringLiteral("REF_ID=DOC_ID"));
        delete w;
        EXPECT_TRUE(tried);
        EXPECT_EQ(ok, c.sold) << c.doc;
        if (c.sold) {
            EXPECT_EQ(bill.FBN(u"REF_ID")->AsLargeInt(), c.doc);
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(bill.FBN(u"REF_ID")->IsNull());
            EXPECT_EQ(errors, QStringList{QStringLiteral("Нельзя пробить - не оплачен Службой доставки")});
        }
    }
}

TEST_F(ReserveTest, OwnReservationsAreReleasedWithTheRightUnlessTheDeliveryForbids)
{
    struct Case {
        const char* what;
        qint64 doc;
        int right;   // 0 full, 1 partial
        QMessageBox::StandardButton answer;
        bool enabled;
        const char* warning;
        bool released;
    };
    // The action is enabled by right and ownership alone. The delivery state is looked at only
    // when it is triggered, so the last two rows have an enabled action that ends in a warning.
    const Case cases[] = {
        {"own, confirmed", 8000000001, 0, QMessageBox::Yes, true, nullptr, true},
        {"own, not confirmed", 8000000001, 0, QMessageBox::No, true, nullptr, false},
        {"partial right", 8000000001, 1, QMessageBox::Yes, false, nullptr, false},
        {"from the web site", 8000000002, 0, QMessageBox::Yes, false, nullptr, false},
        {"another register's", 8000000003, 0, QMessageBox::Yes, false, nullptr, false},
        {"returned by the courier", 8000000004, 0, QMessageBox::Yes, true, nullptr, true},
        {"paid by the service", 8000000005, 0, QMessageBox::Yes, true,
         "Статус заказа в Службе доставке запрещает снять бронь", false},
        {"on the way", 8000000006, 0, QMessageBox::Yes, true, "Статус заказа в Службе доставке запрещает снять бронь",
         false},
    };
    for (const Case& c : cases) {
        // Brings the reservations back to status 2, since an earlier row may have released one:
        // the first row sets 8000000001 to 3 and the second needs it reserved again. 8000000009 is
        // left out because it is the one released from the start.
        exec(QStringLiteral("update DOCS set STATUS = 2 where DOCTYPE = 17 and DOC_ID <> 8000000009"));
        // The right is written before Start, so each row begins the program with its own right.
        SetRight(tskBillReserve, c.right);
        Start();
        errors.clear();
        asked.clear();
        answers = {c.answer};
        TfrmReserveChoice* w = Open();
        ASSERT_TRUE(Go(w, c.doc)) << c.what;
        EXPECT_EQ(w->actFreeReserve->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(w->actFreeReserve->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
        // Triggered for the disabled rows too, where it must do nothing: no question, no message
        // and the status still 2.
        w->actFreeReserve->trigger();
        if (c.warning)
            EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.warning)}) << c.what;
        else
            EXPECT_TRUE(errors.isEmpty()) << c.what << errors.join(u'\n').toStdString();
        // The question comes last. A warning about the delivery replaces it, so for the order paid
        // by the service nothing is asked although the action is enabled.
        const bool asksQuestion = c.enabled && !c.warning;
        EXPECT_EQ(asked, asksQuestion ? QStringList{QStringLiteral("Снять бронь?")} : QStringList{}) << c.what;
        EXPECT_EQ(dbInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {c.doc}), c.released ? 3 : 2)
            << c.what;
        // The list is read again: a released reservation is gone from it.
        EXPECT_EQ(w->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(c.doc)), !c.released)
            << c.what;
        // The window and the program objects are dropped so that the next row can start with
        // another right.
        delete w;
        owner.reset();
    }
}

TEST_F(ReserveTest, AConfirmedDialogTurnsTheBillIntoAReservationInOneTransaction)
{
    MakeBill(7300000001, true);
    Start();
    bool shown = false;
    OnDialog<TfrmReserveBill>([&](TfrmReserveBill* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Бронировать чек"));
        EXPECT_EQ(d->edFIO->placeholderText(), QStringLiteral("Не указано"));
        EXPECT_EQ(d->qrReserve->FBN(u"BILL_ID")->AsLargeInt(), 7300000001);
        Type(d->edFIO, QStringLiteral("Сидорова Мария"));
        Type(d->edPHONE, QStringLiteral("+79270001122"));
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmReserveBill::Exec(7300000001));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // The reservation gets a new document number, unknown to the test, so it is found by the
    // client's name typed above.
    const qint64 reserve = dbInt(QStringLiteral("select DOC_ID from RESERVE where FIO = 'Сидорова Мария'"));
    ASSERT_GT(reserve, 0);
    // The single line has moved to the new document and the bill itself is gone.
    EXPECT_EQ(dbInt(QStringLiteral("select count(*) from DOCITEM where DOC_ID = ?"), {reserve}), 1);
    EXPECT_EQ(dbInt(QStringLiteral("select count(*) from DOCS where DOC_ID = 7300000001")), 0);
    // The new reservation is this register's own and is listed.
    TfrmReserveChoice* w = Open();
    ASSERT_TRUE(Go(w, reserve));
    EXPECT_TRUE(w->IsOwn());
    EXPECT_EQ(w->qrMain->FBN(u"PHONE")->AsString(), QStringLiteral("+79270001122"));
}

TEST_F(ReserveTest, ARefusedReservationLeavesNothingWrittenAndTheDialogOpen)
{
    MakeBill(7300000002, false);   // the procedure refuses a bill without lines halfway
    Start();
    bool stayed = false;
    OnDialog<TfrmReserveBill>([&](TfrmReserveBill* d) {
        Type(d->edFIO, QStringLiteral("Пустой Чек"));
        d->btnOk->click();
        // Visible and without a modal result means that OK was refused. It is recorded before
        // Cancel, which would hide the difference.
        stayed = d->isVisible() && d->ModalResult() == mrNone;
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmReserveBill::Exec(7300000002));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QStringLiteral("Нельзя бронировать пустой чек"))) << errors.front().toStdString();
    EXPECT_EQ(dbInt(QStringLiteral("select count(*) from RESERVE where FIO = 'Пустой Чек'")), 0);
    // Looks for a reservation document left over from the half-done work; the common ones are
    // excluded by their numbers.
    EXPECT_EQ(dbInt(QStringLiteral("select count(*) from DOCS where DOCTYPE = 17 and DOCDATE = current_date "
                                   "and DOC_ID not between 8000000001 and 8000000010")),
              0);
    EXPECT_EQ(dbInt(QStringLiteral("select STATUS from DOCS where DOC_ID = 7300000002")), 0);
}

// A bill whose marking code another reservation holds, or that was sold meanwhile (a sale a
// register made offline, uploaded), is not reserved: the dialog stays open with the database's
// reason, which names the reservation, and nothing is written.
TEST_F(ReserveTest, ABillWithACodeHeldElsewhereIsNotReservedAndTheDialogSaysWhere)
{
    const QString code = QStringLiteral("04607028393120ZZ0000000001Q");
    struct Row {
        const char* what;
        qint64 holder;   // the document that holds the code besides the bill
        const char* refusal;
    };
    const Row rows[] = {
        {"another reservation", 8000000003, "КИЗ %1 забронирован: бронь № Б-3, клиент Клиент 3"},
        {"a closed sale", 7000000001, "КИЗ %1 уже продан"},
    };
    // Raised before use, so the rows work with bills 7300000011 and 7300000012 and the first bill
    // cannot disturb the second.
    qint64 bill = 7300000010;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ++bill;
        MakeBill(bill, true);
        exec(QStringLiteral("update DOCITEM set IID = 3400000001, QTTY = -1 where DOC_ID = ?"), {bill});
        exec(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (?, 1, ?)"), {bill, code});
        // Takes the code away from every other document, including the holder and the bill of the
        // previous row. After the next insert exactly two documents have it, this bill and the
        // row's holder.
        exec(QStringLiteral("delete from DOCITEM_TAGS where SGTIN = ? and DOC_ID <> ?"), {code, bill});
        exec(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (?, 1, ?)"), {row.holder, code});
        Start();
        errors.clear();
        bool stayed = false;
        OnDialog<TfrmReserveBill>([&](TfrmReserveBill* d) {
            Type(d->edFIO, QStringLiteral("Второй Клиент"));
            d->btnOk->click();
            stayed = d->isVisible() && d->ModalResult() == mrNone;
            d->btnCancel->click();
        });
        EXPECT_FALSE(TfrmReserveBill::Exec(bill));
        EXPECT_TRUE(stayed);
        // The refusal must be the only message, with the code in place of %1.
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(row.refusal).arg(code)});
        EXPECT_EQ(dbInt(QStringLiteral("select count(*) from RESERVE where FIO = 'Второй Клиент'")), 0);
        EXPECT_EQ(dbInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {bill}), 0);
        // Still the two rows inserted above: the refused attempt neither moved nor copied the
        // code.
        EXPECT_EQ(dbInt(QStringLiteral("select count(*) from DOCITEM_TAGS where SGTIN = ?"), {code}), 2);
        owner.reset();
    }
}

TEST_F(ReserveTest, OwnReservationsArePaleGreenPrepaidOnesBlueAndDeliveryStatesShowTheirImages)
{
    Start();
    TfrmReserveChoice* w = Open();
    // The order of the rules is part of the check: own reservations first, prepaid ones second,
    // then only rules for delivery states.
    const TPaintItemList& rules = w->frGrid->PaintGrid->DefItems();
    ASSERT_GE(rules.Count(), 2);
    EXPECT_EQ(rules.Items(0)->ItemID(), QStringLiteral("IsOwn"));
    EXPECT_EQ(rules.Items(0)->Value(), QVariant(true));
    EXPECT_EQ(quint32(rules.Items(0)->BackColor()), 0xEEFEDBu);
    EXPECT_EQ(rules.Items(1)->ItemID(), QStringLiteral("PAYSUM"));
    EXPECT_EQ(rules.Items(1)->BoolOp(), QStringLiteral(">"));
    EXPECT_EQ(quint32(rules.Items(1)->FontColor()), quint32(clBlue));
    for (int i = 2; i < rules.Count(); ++i) {
        TPaintItem* r = rules.Items(i);
        EXPECT_EQ(r->ItemID(), QStringLiteral("DS_STATE"));
        // The expected image is asked from the same function the program offers, so the test
        // follows a change of the images and checks only that rule and state belong together.
        EXPECT_EQ(r->ImageIndex(), TdmMix::GetDeliveryStateImage(r->Value().toInt())) << r->Value().toInt();
    }
    // The rule marks exactly the register's own rows.
    ASSERT_TRUE(Go(w, 8000000001));
    // A rule is evaluated on the current row of the list, so the row has to be located before
    // IsTrue is asked.
    EXPECT_TRUE(rules.Items(0)->IsTrue());
    ASSERT_TRUE(Go(w, 8000000002));
    EXPECT_FALSE(rules.Items(0)->IsTrue());
    EXPECT_TRUE(rules.Items(1)->IsTrue());   // prepaid 100
}

// "Бронировать чек" from the keyboard alone: it opens with the cursor in "ФИО"; Tab goes to the
// phone and on; Enter in the last field confirms as Ok does.
TEST_F(ReserveTest, TheDialogOpensWithTheCursorInTheNameAndEnterInTheLastFieldConfirms)
{
    MakeBill(7300000003, true);
    Start();
    QString first;   // the control that had the cursor when the dialog opened
    OnDialog<TfrmReserveBill>([&](TfrmReserveBill* d) {
        // Keys sent before the window is active could miss their field, so the test waits for both
        // the activation and a focused control.
        EXPECT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow() && QApplication::focusWidget(); }));
        if (QApplication::focusWidget())
            first = QApplication::focusWidget()->objectName();
        // Asked anew before each key, as Tab moves the focus. When nothing has the focus the
        // dialog itself receives the key, so the pointer is never null.
        const auto focus = [d]() -> QWidget* { return QApplication::focusWidget() ? QApplication::focusWidget() : d; };
        // The texts go wherever the cursor is and not to named controls. A wrong tab order would
        // therefore put them into the wrong columns, which the query at the end would notice.
        Type(focus(), QStringLiteral("Кузнецов Иван"));
        QTest::keyClick(focus(), Qt::Key_Tab);
        Type(focus(), QStringLiteral("+79001112233"));
        QTest::keyClick(focus(), Qt::Key_Tab);
        Type(focus(), QStringLiteral("после обеда"));
        QTest::keyClick(focus(), Qt::Key_Return);
        // Not confirmed by Enter: closed, so that the test goes on.
        if (d->isVisible())
            d->btnCancel->click();
    });
    EXPECT_TRUE(TfrmReserveBill::Exec(7300000003));
    EXPECT_EQ(first, QStringLiteral("edFIO"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(dbInt(QStringLiteral("select count(*) from RESERVE where FIO = 'Кузнецов Иван' and PHONE = '+79001112233' "
                                   "and COMMENT = 'после обеда'")),
              1);
    EXPECT_EQ(dbInt(QStringLiteral("select count(*) from DOCS where DOC_ID = 7300000003")), 0);
}

// Every shown column of the list gives its title and each of its cells their whole text, measured
// with the fonts the grid draws them in.
TEST_F(ReserveTest, TheListsColumnsAreAsWideAsTheirTexts)
{
    // Makes the name and the password longer than ordinary ones, so that widths fixed for short
    // texts would fail.
    exec(QStringLiteral("update RESERVE set FIO = 'Константинопольская Александра Владимировна', "
                        "CLIENT_PASS = 'ПАРОЛЬ-2026-ДЛИННЫЙ' where DOC_ID = 8000000001"));
    Start();
    TfrmReserveChoice* w = Open();
    ASSERT_TRUE(kel::test::WaitFor([w] { return w->qrMain->Active() && w->qrMain->RecordCount() > 0; }));
    TDBGridEh* grid = w->Grid();
    QTableView* view = grid->View();
    QHeaderView* header = view->horizontalHeader();
    // The cells are measured with the view's own font, and the titles separately through the
    // header.
    const QFontMetrics cells(view->font());
    const int rows = w->qrMain->RecordCount();
    int shown = 0;
    for (int id = 0; id < grid->Columns().Count(); ++id) {
        TGridColumn* c = grid->Columns().Items(id);
        if (!c->Visible() || header->isSectionHidden(id))
            continue;
        ++shown;
        SCOPED_TRACE(c->FieldName().toStdString());
        // The column's index in the grid is also its section number in the header.
        const int width = header->sectionSize(id);
        // A title may be broken into several lines, and each must fit by itself.
        for (const QString& line : c->TitleLines().split(u'\n'))
            EXPECT_LE(kel::test::headerTitleNeed(header, line), width) << line.toStdString();
        // The text needs its own width plus the margin on both sides.
        for (int row = 0; row < rows; ++row)
            EXPECT_LE(cells.horizontalAdvance(c->CellText(row)) + 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view), width)
                << c->CellText(row).toStdString();
    }
    // Without a lower limit the test would pass with all columns hidden, having measured nothing.
    EXPECT_GE(shown, 6);   // name, phone, password, goods, quantity, price at least
}

} // namespace
} // namespace kel::pos::test
