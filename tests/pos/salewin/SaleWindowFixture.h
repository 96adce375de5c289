#pragma once
// The sale window over the sale module, as the program shows it after its start: the shift
// fixture's server database with the window's bill procedures and demo goods (every
// 3x-pos-salewin file there is), register node 2901 in department 11, the scriptable register,
// cashier 21 with her cashier shift and the register shift open, the window created, shown and
// its first show run. The database login SYSDBA is employee 99 of the cashiers' group, so that
// department 11 is one the user sells from at full right. Errors the window shows are collected
// in `shown`, message boxes in `messages` (answered Yes or OK unless `answer` is set).
//   TEST_F(SaleWindowFixture, X) { addLine(kCitramon, 5); EXPECT_NE(window->DocID(), 0); }
#include "PosShiftsFixture.h"

#include <initializer_list>

#include "DialogDriver.h"
#include "EventWait.h"
#include "TestDatabase.h"
#include "foundation/KelExcept.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DepsDM.h"
#include "receipt/PosSaleHooks.h"
#include "receipt/SaleDialogs.h"
#include "salewin/OpenUserSmen.h"
#include "salewin/PayReturnDlg.h"
#include "salewin/PosMainForm.h"
#include "uiframework/grid/GridExFrame.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kel::pos::test {

// Demo goods of 32a-pos-salewin-bill (party ids).
constexpr qint64 kCitramon = 200000003201LL;    // 10 parts a pack, 25 parts in stock, 50.00
constexpr qint64 kAscorbic = 200000003202LL;    // single packs, 100 in stock, 89.90, 2 points a pack
constexpr qint64 kIbuprofen = 200000003203LL;   // 10 parts a pack, 3 parts in stock, 32.00
constexpr qint64 kAmoxicillin = 200000003204LL; // marked, 5 packs, 312.40
constexpr qint64 kPlaster = 200000003205LL;     // in-store code 2000000032054, 40 packs, 7.50

inline QStringList SaleWindowAreas()
{
    QStringList areas = ShiftAreas();
    for (const char* area : {"14-pos-filter", "15-pos-paint", "21-pos-props", "28-pos-loyalty-display", "29a-pos-sale-init", "29b-pos-sale-regbill", "29c-pos-sale-pay", "30a-pos-goods-stock",
                             "30b-pos-goods-info", "30c-pos-goods-bills", "32a-pos-salewin-bill",
                             "32b-pos-salewin-scan", "32c-pos-salewin-reg"})
        if (QFile::exists(kel::test::TestDatabase::testdbDir() + u'/' + QString::fromLatin1(area) + QStringLiteral(".sql")))
            areas << QString::fromLatin1(area);
    return areas;
}

class SaleWindowFixture : public PosShiftsFixture {
protected:
    QStringList Areas() const override { return SaleWindowAreas(); }

    void SetUp() override
    {
        PosShiftsFixture::SetUp();
        if (HasFatalFailure())
            return;
        execServer(QStringLiteral("update or insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE, ROLE_ID) "
                                  "values (99, 'Администратор', 'SYSDBA', 1, 10) matching (USER_ID)"));
        execServer(QStringLiteral("update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (10, 11, 0) "
                                  "matching (USER_ID, DEP_ID)"));
        dmDeps->qrUDepsFull->CloseOpen();
        if (openShifts()) {
            OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
            pos->OpenUserSmen();
            pos->OpenSmenInDB(QDateTime());
            ASSERT_TRUE(pos->USmenOpen());
            ASSERT_TRUE(pos->SmenOpen());
        }
        makeWindow();
    }
    void TearDown() override
    {
        EndDialogWatches();
        delete window.data();
        if (refundDialogs) {
            SaleHooks().PayReturnExec = nullptr;
            RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg), {});
            RegisterSaleDialog(QString::fromLatin1(kAvansRepDlg), {});
        }
        PosShiftsFixture::TearDown();
    }
    // The refund, payment-cancel and advance windows put in as the program's start does, for
    // this test only.
    void useRefundDialogs()
    {
        RegisterRefundDialogs();
        refundDialogs = true;
    }
    // The cashier (user 21) is given these tasks; the rights cache forgets what it read.
    void grantTasks(std::initializer_list<int> tasks)
    {
        for (int task : tasks)
            execServer(QStringLiteral("update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, ?, 0) "
                                      "matching (USER_ID, TASK_ID)"),
                       {task});
        if (dmUsers)
            dmUsers->ClearRightCache();
    }
    // Whether the cashier and register shifts are opened before the window shows.
    virtual bool openShifts() const { return true; }

    void makeWindow()
    {
        delete window.data();
        window = new TfrmPosMain();
        window->setExceptionPresenter([this](const std::exception& e) {
            shown << GetDisplayMessage(e) + (IsFatalException(e) ? QStringLiteral(" [fatal]") : QString());
        });
        window->setStartWork([] {});
        window->show();
        ASSERT_TRUE(waitFor([this] { return window->StartDone() && window->BillActs.size() > 0; }));
        // The rest of the first show runs right after the start work.
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
    }

    void activate()
    {
        window->activateWindow();
        ASSERT_TRUE(kel::test::WaitFor([this] { return window->isActiveWindow(); }));
    }
    // The key as the keyboard sends it to the window, its actions brought up to date first; the
    // window is made active first unless a modal window stands over it.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        if (!QApplication::activeModalWidget())
            activate();
        window->UpdateActions();
        QTest::keyClick(window->windowHandle(), k, mods);
    }
    // Each character to the control as the keyboard gives it, Cyrillic too.
    static void typeKeys(QWidget* control, const QString& text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(control, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(control, &release);
        }
    }
    // The dialog, once active, gets the text typed over the one in its focused edit, and Enter.
    template <class T> static void typeInto(const QString& text)
    {
        OnDialog<T>([text](T* d) {
            EXPECT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow(); }));
            auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_NE(e, nullptr);
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(e, text);
            QTest::keyClick(e, Qt::Key_Return);
        });
    }

    template <class Pred> static bool waitFor(Pred pred, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return pred();
    }

    // Adds a line of party iid with qtty parts the way the stock choice hands one over: the new
    // bill row is stored first, then the line is appended and posted.
    void addLine(qint64 iid, int qtty)
    {
        TIBCQueryEx* bill = window->qrBill;
        if (bill->State() == dsInsert || bill->State() == dsEdit)
            bill->Post();
        TIBCQueryEx* items = window->qrItems;
        items->Append();
        items->FBN(u"DOC_ID")->SetAsLargeInt(window->DocID());
        items->FBN(u"IID")->SetAsLargeInt(iid);
        // The window counts a line in packs and parts; a line without its divisor counts in units.
        items->FBN(u"IQTTY")->SetAsInteger(qtty);
        items->FBN(u"RQTTY")->SetAsInteger(0);
        items->Post();
        window->RefreshBill(items->FBN(u"NUM")->AsInteger());
    }
    qint64 serverCount(const QString& table, qint64 docId) const
    {
        return serverInt(QStringLiteral("select count(*) from %1 where DOC_ID = ?").arg(table), {(long long)docId});
    }

    QPointer<TfrmPosMain> window;
    QStringList shown;
    bool refundDialogs = false;
};

} // namespace kel::pos::test
