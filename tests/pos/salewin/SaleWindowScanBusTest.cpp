// Scans reaching the sale window as the cashier's keyboard-wedge scanner types them (Insert, the
// code, Enter, through the window's keys) and as KelShowDataMatrix sends them (its own sender over
// the scan bus the window serves): during the next-bill pause, with the payment window open and
// without a cashier shift.
#include "SaleWindowScanFixture.h"

#include "EventWait.h"
#include "foundation/db/MixFuncSys.h"
#include "marking/forms/CodeEntry.h"
#include "scanbus/ScanBusClient.h"
#include "salewin/PayComboDlg.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace kel::pos::test {
namespace {

const QString kPlasterCode = QStringLiteral("2000000032054");   // in-store code of the plaster, 40 packs
const QStringList kPlasterLine{QStringLiteral("200000003205 1/0")};

// A wedge scan: the code's keys and Enter wait in the queue behind the prefix key, which is
// pressed on the focused control as the scanner presses it.
void WedgeScan(const QString& code)
{
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    for (QChar c : code) {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c)));
    }
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    QTest::keyClick(to, Qt::Key_Insert);
}

// Sends the code as KelShowDataMatrix does; the register's refusal, if it refused, in `refusal`.
bool SendAsKelShowDataMatrix(const QString& code, QString* refusal = nullptr)
{
    QString error, why;
    const bool sent = kel::marking::ScanBusTargets().send(kel::marking::kRegisterWindowClass, code, 45, &error, &why);
    if (refusal)
        *refusal = sent ? QString() : (why.isEmpty() ? QStringLiteral("[no answer] ") + error : why);
    return sent;
}

class SaleWindowScanBusTest : public SaleWindowScanFixture {
protected:
    void SetUp() override
    {
        SaleWindowScanFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetBeepHandler([this](int, int) { ++beeps; });
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
        ASSERT_TRUE(kel::marking::ScanBusTargets().isOpen(kel::marking::kRegisterWindowClass));
    }
    void TearDown() override
    {
        SetBeepHandler({});
        SaleWindowScanFixture::TearDown();
    }
    // A bill with the plaster, left as the register leaves it: closed, the next-bill pause running.
    qint64 registeredBill()
    {
        EXPECT_EQ(scan(kPlasterCode), QString());
        window->qrBill->CheckBrowseMode();
        const qint64 doc = docID();
        execServer(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {(long long)doc});
        window->InternalRefreshBill();
        window->UpdateActions();
        window->StartNextBillPause();
        EXPECT_EQ(window->BillStateText(), QStringLiteral("Пробит"));
        return doc;
    }
    int beeps = 0;
};

// The first key of a scan ends the pause at once and the code lands on the new bill, whether the
// wedge types it or KelShowDataMatrix sends it, at the start of the pause, after the window's
// idle updates have seen the registered bill, and as the pause's own timer ends it.
TEST_F(SaleWindowScanBusTest, AScanDuringTheNextBillPauseEndsItAndLandsOnTheNewBill)
{
    enum Path { Wedge, Bus };
    enum Moment { AtOnce, AfterTheIdleUpdates, AsTheTimerEndsIt };
    QTimer* idle = window->findChild<QTimer*>(QStringLiteral("tmActionsUpdate"));
    ASSERT_NE(idle, nullptr);
    for (Path path : {Wedge, Bus})
        for (Moment moment : {AtOnce, AfterTheIdleUpdates, AsTheTimerEndsIt}) {
            SCOPED_TRACE(testing::Message() << (path == Wedge ? "wedge" : "bus") << " moment " << int(moment));
            const qint64 doc = registeredBill();
            ASSERT_TRUE(window->NextBillPauseRunning());
            if (moment == AfterTheIdleUpdates) {
                QSignalSpy updates(idle, &QTimer::timeout);
                ASSERT_TRUE(kel::test::WaitFor([&] { return updates.count() >= 2; }));
                EXPECT_TRUE(window->NextBillPauseRunning());
                EXPECT_FALSE(window->actScanner->isEnabled());
            } else if (moment == AsTheTimerEndsIt) {
                window->tmrBill->setInterval(1);
                ASSERT_TRUE(kel::test::WaitFor([&] { return !window->NextBillPauseRunning(); }));
                window->tmrBill->setInterval(5000);
            }
            if (path == Wedge) {
                WedgeScan(kPlasterCode);
            } else {
                QString refusal;
                EXPECT_TRUE(SendAsKelShowDataMatrix(kPlasterCode, &refusal)) << refusal.toStdString();
            }
            ASSERT_TRUE(kel::test::DeliverPostedEvents());
            EXPECT_FALSE(window->NextBillPauseRunning());
            EXPECT_NE(docID(), doc);
            EXPECT_EQ(lines(), kPlasterLine);
            EXPECT_NE(window->BillStateText(), QStringLiteral("Пробит"));
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
            EXPECT_EQ(beeps, 0);
            window->ClearBill();
            window->UpdateBillState();
        }
}

// With "Оплата" open a scan is no payment key: the wedge's scan is read whole and refused with a
// beep (its Enter does not confirm the payment), and KelShowDataMatrix's send is refused with the
// window's name, which it shows; the bill keeps its one line.
TEST_F(SaleWindowScanBusTest, WhileThePaymentWindowIsOpenAScanIsRefusedNotPaid)
{
    // The register shift opened a moment ago by the server's clock, as F9 expects it.
    clock.setNow(QDateTime::currentDateTime().addSecs(5));
    ASSERT_EQ(scan(kPlasterCode), QString());
    const qint64 doc = docID();
    bool sent = true, stillOpen = false;
    QString refusal, title;
    OnDialog<TfrmPayComboDlg>([&](TfrmPayComboDlg* d) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        title = d->windowTitle();
        sent = SendAsKelShowDataMatrix(kPlasterCode, &refusal);
        WedgeScan(kPlasterCode);
        EXPECT_TRUE(kel::test::DeliverPostedEvents());
        stillOpen = d->isVisible() && !d->InPay();
        if (d->isVisible() && !d->InPay())
            d->btnCancel->click();
    });
    window->UpdateActions();
    ASSERT_TRUE(window->actRegBill->isEnabled());
    window->actRegBill->trigger();
    EXPECT_EQ(title, QStringLiteral("Оплата")) << shown.join(u'|').toStdString();
    EXPECT_FALSE(sent);
    EXPECT_EQ(refusal, QStringLiteral("Открыто окно \"Оплата\""));
    EXPECT_TRUE(stillOpen) << "the scan's Enter confirmed the payment";
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(docID(), doc);
    EXPECT_EQ(lines(), kPlasterLine);
    EXPECT_EQ(serverInt(QStringLiteral("select coalesce(PAID, 0) from BILLS where DOC_ID = ?"), {(long long)doc}), 0);
}

// A refused code's box (the register's own message, its own event loop) answered after the
// sender has gone: while it is open the bus answers other programs (a look-up, and a send
// refused with the box's name) within a real-time limit, and afterwards the register goes on
// and takes the next send.
TEST_F(SaleWindowScanBusTest, ARefusedSendsBoxAnsweredAfterTheSenderLeftAndTheNextSendTaken)
{
    ASSERT_EQ(scan(kPlasterCode), QString());
    // Programs of their own: here threads, each with its own connection, closed when it ends.
    // Their waits run on the test's manual clock, so a bus that does not answer would hold them
    // for ever: the real-time limit below is what ends that.
    struct Program {
        std::unique_ptr<QThread> thread;
        std::atomic<bool> done{false};
        bool ok = false;
        QString refusal;
        QStringList captions;
    };
    auto sendFrom = [](Program& p, const QString& code) {
        p.thread.reset(QThread::create([&p, code] {
            p.ok = SendAsKelShowDataMatrix(code, &p.refusal);
            p.done = true;
        }));
        p.thread->start();
    };
    auto lookUpFrom = [](Program& p) {
        p.thread.reset(QThread::create([&p] {
            kel::ScanBusClient client;
            if (client.open(kel::marking::kRegisterWindowClass))
                if (const auto list = client.windows()) {
                    p.ok = true;
                    for (const kel::ScanBusWindow& w : *list)
                        p.captions << w.caption;
                }
            p.done = true;
        }));
        p.thread->start();
    };
    Program first, lookup, second;
    bool stuck = false;
    // The window's refusal shown as a real box, which the cashier answers with Enter once the
    // first sender has its answer and has gone and the other two programs have theirs.
    window->setExceptionPresenter([&](const std::exception& e) {
        shown << GetDisplayMessage(e);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Предупреждение"), GetDisplayMessage(e), QMessageBox::Ok, window);
        QElapsedTimer open;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            if (!box.isVisible())
                return;
            if (!lookup.thread) {
                open.start();
                lookUpFrom(lookup);
                sendFrom(second, kPlasterCode);
                return;
            }
            const bool answered = first.done && lookup.done && second.done;
            if (!answered && open.elapsed() > 20000)
                stuck = true;   // given up on: the box goes so that the programs get their answers
            if (answered || stuck)
                QTest::keyClick(&box, Qt::Key_Return);
        });
        poll.start();
        box.exec();
    });
    // A code the database refuses (no such pack in the pharmacy's stock).
    const QChar gs(29);
    const QString unknown = QStringLiteral("0104603203000035") + QStringLiteral("21SER0000000077") + gs
                            + QStringLiteral("91EE06") + gs + QStringLiteral("92dGhpcyBpcyBhIHRlc3Qgc2lnbmF0dXJlIG9mIDQ0IGNo");
    sendFrom(first, unknown);
    ASSERT_TRUE(kel::test::WaitFor([&] { return first.done && !shown.isEmpty() && !QApplication::activeModalWidget(); }, 60000));
    ASSERT_TRUE(kel::test::WaitFor([&] { return lookup.done && second.done; }, 60000));
    for (Program* p : {&first, &lookup, &second})
        p->thread->wait();
    EXPECT_FALSE(stuck) << "the bus kept other programs waiting while the box was open";
    EXPECT_TRUE(first.ok) << first.refusal.toStdString();
    EXPECT_TRUE(lookup.ok);
    EXPECT_TRUE(lookup.captions.contains(QStringLiteral("Предупреждение"))) << lookup.captions.join(u'|').toStdString();
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.refusal, QStringLiteral("Открыто окно \"Предупреждение\": КИЗ 04603203000035SER0000000077 не найден в остатках аптеки"));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(shown, QStringList{QStringLiteral("КИЗ 04603203000035SER0000000077 не найден в остатках аптеки")});
    EXPECT_EQ(lines(), kPlasterLine);
    QString refusal;
    EXPECT_TRUE(SendAsKelShowDataMatrix(kPlasterCode, &refusal)) << refusal.toStdString();
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(lines(), QStringList{QStringLiteral("200000003205 2/0")});
}

// A return takes marking codes only: a sent marking code is bound to its line and answered
// "ok"; a goods code, which the window passes over there, is refused with the reason.
TEST_F(SaleWindowScanBusTest, AReturnTakesASentMarkingCodeAndRefusesAGoodsCodeWithTheReason)
{
    openWaitingReturn();
    window->UpdateActions();
    ASSERT_EQ(window->Bill().BillType(), 42);
    ASSERT_TRUE(window->actScanner->isEnabled());

    QString refusal;
    EXPECT_FALSE(SendAsKelShowDataMatrix(QStringLiteral("2000000032214"), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("В чек возврата добавляются только КИЗы"));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(lines(), QStringList{QStringLiteral("200000003223 1/0")});

    const QChar gs(29);
    const QString code = QStringLiteral("0104603203000035") + QStringLiteral("21SER0000000001") + gs
                         + QStringLiteral("91EE06") + gs + QStringLiteral("92dGhpcyBpcyBhIHRlc3Qgc2lnbmF0dXJlIG9mIDQ0IGNo");
    EXPECT_TRUE(SendAsKelShowDataMatrix(code, &refusal)) << refusal.toStdString();
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(lines(), QStringList{QStringLiteral("200000003223 1/0 04603203000035SER0000000001")});
    EXPECT_EQ(docID(), 8700000002);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_EQ(beeps, 0);
}

// Without a cashier shift the window takes no scan: a wedge scan is refused with a beep and a
// send is refused with the reason.
class SaleWindowNoShiftScanTest : public SaleWindowFixture {
protected:
    bool openShifts() const override { return false; }
};

TEST_F(SaleWindowNoShiftScanTest, WithoutACashierShiftAScanIsRefusedWithTheReason)
{
    int beeps = 0;
    SetBeepHandler([&](int, int) { ++beeps; });
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    window->UpdateActions();
    ASSERT_FALSE(window->actScanner->isEnabled());
    QString refusal;
    EXPECT_FALSE(SendAsKelShowDataMatrix(kPlasterCode, &refusal));
    EXPECT_EQ(refusal, QStringLiteral("Смена кассира не открыта"));
    WedgeScan(kPlasterCode);
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(window->DocID(), 0);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    SetBeepHandler({});
}

} // namespace
} // namespace kel::pos::test
