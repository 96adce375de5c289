// The sale window's dialogs and figures follow the window and the shift as they are now: the
// senior cashier's logon, the payment, the refund and the cash dialogs stand over the moved
// window; the footer's sums stay under their columns when the window widens; the status bar tells
// the register shift the first receipt opened; cash documents carry their number in the shift.
// All through the keys a cashier presses.
#include "SaleWindowFixture.h"

#include "EventWait.h"
#include "OffscreenScreens.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/logon/UserDM.h"
#include "salewin/ChiefLogon.h"
#include "salewin/OpenUserSmen.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PayReturnDlg.h"
#include "salewin/PutGetCache.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridViewParts.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

namespace kel::pos::test {
namespace {

// The cashier's 1280x1024 screen, room enough to move the window away from its centre; set
// before the shared main makes the application object, so that the program has it however it
// is started.
const bool kFollowsScreen = (kel::test::UseOffscreenScreens({QRect(0, 0, 1280, 1024)}), true);

constexpr qint64 kPlainSale = 8200000101;   // a closed sale of 32c-pos-salewin-reg

class SaleWindowFollows : public SaleWindowFixture {
protected:
    void SetUp() override
    {
        SaleWindowFixture::SetUp();
        // The register shift opened a moment ago by the server's clock.
        clock.setNow(QDateTime::currentDateTime().addSecs(5));
    }
    // The cashier's right on a task: held, so its action asks no senior cashier, or not.
    void grant(int task, bool held = true)
    {
        execServer(held ? QStringLiteral("update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, ?, 0) "
                                         "matching (USER_ID, TASK_ID)")
                        : QStringLiteral("delete from USERTASKS where USER_ID = 21 and TASK_ID = ?"),
                   {task});
        if (dmUsers)
            dmUsers->ClearRightCache();
    }
    // The window moved to the screen's top left corner, its frame's centre away from the screen's.
    QPoint moveAwayFromCentre()
    {
        window->resize(window->minimumWidth(), 600);
        window->move(20, 30);
        activate();
        const QPoint centre = window->frameGeometry().center();
        EXPECT_GT((centre - window->screen()->availableGeometry().center()).manhattanLength(), 100)
            << "the window must stand away from the screen's centre";
        return centre;
    }
    // Each dialog that comes up active, its title and frame, answered with the key `answer`
    // gives for it (Esc where none is given).
    struct Seen {
        QString title;
        QRect place;
    };
    struct DialogWatch {
        QList<Seen> seen;
        QTimer timer;
        explicit DialogWatch(std::function<Qt::Key(TfrmAnketa*)> answer = {})
        {
            timer.setInterval(10);
            QObject::connect(&timer, &QTimer::timeout, [this, answer] {
                auto* d = qobject_cast<TfrmAnketa*>(QApplication::activeModalWidget());
                if (!d || !d->isVisible() || !d->isActiveWindow() || (!seen.isEmpty() && seen.last().title == d->windowTitle()))
                    return;
                seen << Seen{d->windowTitle(), d->frameGeometry()};
                QWidget* focus = QApplication::focusWidget() && QApplication::focusWidget()->window() == d
                                     ? QApplication::focusWidget()
                                     : d;
                QTest::keyClick(focus, answer ? answer(d) : Qt::Key_Escape);
            });
            timer.start();
        }
    };
    static void expectCentredOver(const QList<Seen>& seen, const QPoint& centre)
    {
        for (const Seen& s : seen) {
            SCOPED_TRACE(s.title.toStdString());
            EXPECT_LE((s.place.center() - centre).manhattanLength(), 2)
                << s.place.x() << "," << s.place.y() << " " << s.place.width() << "x" << s.place.height();
        }
    }
};

// No register shift open in the database when the window starts: the first receipt opens it.
class SaleWindowFirstReceipt : public SaleWindowFollows {
protected:
    bool openShifts() const override { return false; }
};

} // namespace

// With the window moved off the screen's centre, "Старший кассир" (Ctrl+Delete), "Оплата" (F9 on
// a sale) and "Возврат оплаты" (F9 on a return) each open centred over it; Esc leaves each.
TEST_F(SaleWindowFollows, TheSaleDialogsStandOverTheMovedWindow)
{
    grant(426);          // clearing the return asks no one
    grant(427, false);   // removing a line asks the senior cashier
    useRefundDialogs();
    const QPoint centre = moveAwayFromCentre();
    DialogWatch watch;
    const QList<Seen>& seen = watch.seen;

    // The return: its refund asked by F9, left with Esc.
    window->CancelBill(42, kPlainSale);
    ASSERT_TRUE(kel::test::WaitFor([this] { return window->qrItems->RecordCount() > 0; })) << shown.join(u'|').toStdString();
    activate();
    key(Qt::Key_F9);
    activate();
    key(Qt::Key_F7);
    ASSERT_EQ(window->DocID(), 0) << shown.join(u'|').toStdString();
    // A sale: one of its two lines removed with the senior cashier's word, then the payment asked by F9.
    addLine(kAscorbic, 1);
    addLine(kCitramon, 5);
    activate();
    window->frGrid->Grid->setFocus();
    key(Qt::Key_Delete, Qt::ControlModifier);
    activate();
    key(Qt::Key_F9);
    watch.timer.stop();

    ASSERT_EQ(seen.size(), 3) << shown.join(u'|').toStdString();
    EXPECT_EQ(seen[0].title, QStringLiteral("Возврат оплаты"));
    EXPECT_EQ(seen[1].title, QStringLiteral("Старший кассир"));
    EXPECT_EQ(seen[2].title, QStringLiteral("Оплата"));
    expectCentredOver(seen, centre);
    EXPECT_EQ(window->qrItems->RecordCount(), 2);
    EXPECT_EQ(window->DocStatus(), 0);
}

// The window widening after its first show (as a longer user name in the status bar makes it):
// the columns take the new room and the footer's sums are drawn again under their own columns.
TEST_F(SaleWindowFollows, TheFooterSumsStayUnderTheirColumnsWhenTheWindowWidens)
{
    addLine(kAscorbic, 2);
    activate();
    TDBGridEh* grid = window->frGrid->Grid;
    QTableView* view = grid->View();
    QHeaderView* header = view->horizontalHeader();
    ASSERT_TRUE(kel::test::DeliverPostedEvents());

    // Where the footer draws each column's cell, read as it paints.
    std::map<int, int> drawnAt;
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    const auto place = [view, header](int id) {
        const int x0 = view->verticalHeader()->isVisible() ? view->verticalHeader()->width() + view->frameWidth()
                                                            : view->frameWidth();
        return x0 + header->sectionViewportPosition(id);
    };
    watch.onPaint = [&] {
        for (int id = 0; id < grid->Columns().Count(); ++id)
            drawnAt[id] = place(id);
    };
    grid->Footer()->installEventFilter(&watch);

    int nameId = -1;
    for (int id = 0; id < grid->Columns().Count(); ++id)
        if (grid->Columns().Items(id)->FieldName() == QStringLiteral("MED_NAME"))
            nameId = id;
    ASSERT_GE(nameId, 0);
    const int nameWidth = header->sectionSize(nameId);
    window->resize(window->width() + 160, window->height());
    ASSERT_TRUE(kel::test::WaitFor([&] { return header->sectionSize(nameId) > nameWidth; }));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    grid->Footer()->removeEventFilter(&watch);

    int sums = 0;
    for (int id = 0; id < grid->Columns().Count(); ++id) {
        const TGridColumn* c = grid->Columns().Items(id);
        if (!c->Visible() || header->isSectionHidden(id) || c->FooterValue().isEmpty())
            continue;
        ++sums;
        SCOPED_TRACE(c->FieldName().toStdString());
        ASSERT_TRUE(drawnAt.count(id));
        EXPECT_EQ(drawnAt[id], place(id));
    }
    EXPECT_GE(sums, 2);
}

// The cashier's shift opened (Ctrl+Home) on a register whose shift the database holds closed; the
// first receipt (F9) opens it there, and the status bar says so at once, not after the pause.
TEST_F(SaleWindowFirstReceipt, TheStatusBarTellsTheShiftTheFirstReceiptOpened)
{
    activate();
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
    key(Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(pos->USmenOpen()) << shown.join(u'|').toStdString();
    ASSERT_FALSE(pos->SmenOpen());
    EXPECT_EQ(window->StatusPanel(3)->text(), QStringLiteral("Кассовая смена закрыта"));

    addLine(kAscorbic, 1);
    activate();
    typeInto<TfrmPayComboDlg>(QStringLiteral("100"));
    key(Qt::Key_F9);
    ASSERT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
    ASSERT_TRUE(pos->SmenOpen());
    EXPECT_TRUE(window->NextBillPauseRunning());
    EXPECT_EQ(window->StatusPanel(3)->text(),
              QStringLiteral("Кассовая смена c ") + pos->SmenStart().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
}

// With the window moved off the screen's centre, "Открыть смену кассира" (Ctrl+Home, confirmed
// with Enter), "Внесение наличных" (Ctrl+F1) and "Изъятие наличных" (Ctrl+F2, both left with Esc)
// each open centred over it.
TEST_F(SaleWindowFirstReceipt, TheCashDialogsStandOverTheMovedWindow)
{
    grant(405);
    grant(429);
    const QPoint centre = moveAwayFromCentre();
    DialogWatch watch([](TfrmAnketa* d) { return qobject_cast<TfrmOpenUserSmen*>(d) ? Qt::Key_Return : Qt::Key_Escape; });
    key(Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(pos->USmenOpen()) << shown.join(u'|').toStdString();
    activate();
    key(Qt::Key_F1, Qt::ControlModifier);
    activate();
    key(Qt::Key_F2, Qt::ControlModifier);
    watch.timer.stop();

    ASSERT_EQ(watch.seen.size(), 3) << shown.join(u'|').toStdString();
    EXPECT_EQ(watch.seen[0].title, QStringLiteral("Открыть смену кассира"));
    EXPECT_EQ(watch.seen[1].title, QStringLiteral("Внесение наличных"));
    EXPECT_EQ(watch.seen[2].title, QStringLiteral("Изъятие наличных"));
    expectCentredOver(watch.seen, centre);
}

// Cash in (Ctrl+F1) twice and out (Ctrl+F2) once on the emulator, which keeps no document number
// of its own: each document is numbered in its shift, as its number there.
TEST_F(SaleWindowFollows, CashDocumentsAreNumberedInTheirShift)
{
    RegisterEmulatorKkm();
    CreateKKM(TestKkmDriver);
    grant(405);
    grant(429);
    activate();
    const struct {
        Qt::Key key;
        const char* amount;
    } steps[] = {{Qt::Key_F1, "100"}, {Qt::Key_F1, "50"}, {Qt::Key_F2, "30"}};
    for (const auto& s : steps) {
        typeInto<TfrmPutGetCache>(QString::fromLatin1(s.amount));
        key(s.key, Qt::ControlModifier);
        activate();
    }
    EXPECT_EQ(serverTexts(QStringLiteral("select d.SUBTYPE || '|' || d.DOCNO || '|' || b.BILLSMENNO || '|' || b.CACHE_PAY "
                                         "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                         "where d.SUBTYPE in (43, 44) and b.SMEN_ID = ? order by d.DOC_ID"),
                          {pos->SmenID()}),
              (QStringList{"43|1|1|100.00", "43|2|2|50.00", "44|1|1|30.00"}))
        << shown.join(u'|').toStdString();
}

} // namespace kel::pos::test
