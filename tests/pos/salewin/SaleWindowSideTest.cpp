// The sale window's side over the sale module: the exception handler, the external-discount
// actions' rules, "Средство платежа", the electronic receipt address, the hosts making room for a
// docked panel (on a 1280x1024 screen), the docked panels' department, and the end request that
// waits for a registration.
#include "SaleWindowFixture.h"

#include "EventWait.h"
#include "OffscreenScreens.h"
#include "TextFits.h"

#include "discount/ExtDiscountBase.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelConst.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/SaleDialogs.h"
#include "uiframework/grid/DropDownForm.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace kel::pos {

class TfrmPosMainTestPeer {
public:
    static void SetInRegBill(TfrmPosMain& w, bool v) { w.FInRegBill = v; }
    static QWidget* Host(TfrmPosMain& w, bool right) { return right ? w.plCrossSell : w.plUpSell; }
    static QTimer* EndWaitTimer(TfrmPosMain& w) { return w.FEndWaitTimer; }
};

namespace test {
namespace {

// The cashier's 1280x1024 screen (the program's other source sets the same one); set before the
// shared main makes the application object, so that the program has it however it is started.
const bool kSideScreen = (kel::test::UseOffscreenScreens({QRect(0, 0, 1280, 1024)}), true);

class TNoCalcSystem : public TdmExtDiscountBase {
public:
    using TdmExtDiscountBase::TdmExtDiscountBase;
    void ValidateCard(TCardInfo&) override {}
    void CalcDiscount(qint64) override {}
};

const char* const kAscorbicEan = "4607000003220";

class SaleWindowSideTest : public SaleWindowFixture {
protected:
    void SetUp() override
    {
        SaleWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        grantTasks({423});
        makeWindow();
    }
    void TearDown() override
    {
        RegisterSaleDialog(QString::fromLatin1(kEAddressDlg), {});
        SaleWindowFixture::TearDown();
    }
    void sell()
    {
        window->AddBarCode(QString::fromLatin1(kAscorbicEan), false);
        ASSERT_NE(window->DocID(), 0);
    }
    void press(QAction* a)
    {
        window->UpdateActions();
        ASSERT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }
    bool enabled(QAction* a)
    {
        window->UpdateActions();
        return a->isEnabled();
    }
    QStringList seen() const
    {
        QStringList r;
        for (const QString& s : shown)
            if (!s.isEmpty())
                r << s;
        return r;
    }
};

// Handler: a user error is shown and the program goes on; ECloseAppSilent ends without a dialog
// and logs its empty line; two fatal errors show only the first, and later errors are swallowed.
TEST_F(SaleWindowSideTest, ExceptionHandler_Table)
{
    window->AppEventsException(std::make_exception_ptr(EUserError(QStringLiteral("Пустой чек"))));
    EXPECT_EQ(shown, QStringList{"Пустой чек"});
    EXPECT_FALSE(window->AbnormalClosing());

    window->AppEventsException(std::make_exception_ptr(EFatal(QStringLiteral("Первая"))));
    window->AppEventsException(std::make_exception_ptr(EFatal(QStringLiteral("Вторая"))));
    window->AppEventsException(std::make_exception_ptr(EUserError(QStringLiteral("Третья"))));
    EXPECT_EQ(shown, (QStringList{"Пустой чек", "Первая [fatal]"}));
    EXPECT_TRUE(window->AbnormalClosing());
    EXPECT_TRUE(waitFor([this] { return window->Closed(); }));
    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Первая")));
    EXPECT_FALSE(log.contains(QStringLiteral("Вторая")));
    EXPECT_EQ(log.count(QStringLiteral(" finished by error")), 1) << qPrintable(log);

    // A new window: the silent end.
    shown.clear();
    makeWindow();
    window->AppEventsException(std::make_exception_ptr(ECloseAppSilent(QString())));
    EXPECT_TRUE(window->AbnormalClosing());
    EXPECT_TRUE(waitFor([this] { return window->Closed(); }));
    EXPECT_TRUE(programLog().contains(QStringLiteral("Досрочное завершение: \r\n"))) << qPrintable(programLog());
}

// A fatal error of the logon (before the first show) ends the program without the sale module's
// start.
TEST_F(SaleWindowSideTest, ExceptionHandler_AFatalLogonSkipsTheStart)
{
    delete window.data();
    int started = 0;
    window = new TfrmPosMain();
    window->setExceptionPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
    window->setStartWork([&started] { ++started; });
    window->AppEventsException(std::make_exception_ptr(EFatal(QStringLiteral("Нет связи с сервером"))));
    window->show();
    EXPECT_TRUE(waitFor([this] { return window->Closed(); }));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());   // the start, had it been queued, has run by now
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(window->StartDone());
    EXPECT_EQ(shown, QStringList{"Нет связи с сервером"});
}

// With a system already on the bill only that system's action is enabled; a prescription, a
// paid bill, a bill not stored and a system that is not there disable them.
TEST_F(SaleWindowSideTest, ExtDiscountEnable_Table)
{
    ClearExtDiscountRegistry();
    for (int id : {3, 7}) {
        RegistryExtDiscount(QStringLiteral("TNoCalcSystem%1").arg(id),
                            [](QObject* owner) -> TdmExtDiscountBase* { return new TNoCalcSystem(owner); }, id);
        execServer(QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                                  "values (?, ?, 1) matching (SALETYPE_ID)"),
                   {id, QStringLiteral("Система %1").arg(id)});
    }
    new TdmExtDiscount(owner.get());
    makeWindow();
    QAction* cloud = window->actCloudLoyalty;     // system 3
    QAction* sail = window->actSailPlayDlg;       // system 7
    QAction* apteka = window->actAptekaLoyalty;   // system 6: none
    window->ExtDiscountVisible(cloud, 3);
    window->ExtDiscountVisible(sail, 7);
    window->ExtDiscountVisible(apteka, 6);
    EXPECT_TRUE(cloud->isVisible());
    EXPECT_TRUE(sail->isVisible());
    EXPECT_FALSE(apteka->isVisible());

    const auto states = [&] {
        return QString::fromLatin1("%1%2%3")
            .arg(window->ExtDiscountEnable(cloud) ? 1 : 0)
            .arg(window->ExtDiscountEnable(sail) ? 1 : 0)
            .arg(window->ExtDiscountEnable(apteka) ? 1 : 0);
    };
    EXPECT_EQ(states(), QStringLiteral("000"));   // a new bill, not stored
    sell();
    EXPECT_EQ(states(), QStringLiteral("110"));
    struct Case { const char* what; const char* sql; const char* expected; };
    const Case cases[] = {
        {"system 7 on the bill", "update BILLS set EDS_ID = 7 where DOC_ID = ?", "010"},
        {"system 3 on the bill", "update BILLS set EDS_ID = 3 where DOC_ID = ?", "100"},
        {"a prescription", "update BILLS set EDS_ID = null, RECIPE_ID = 5000000001 where DOC_ID = ?", "000"},
        {"paid", "update BILLS set RECIPE_ID = null, PAID = 1 where DOC_ID = ?", "000"},
        {"none again", "update BILLS set PAID = 0 where DOC_ID = ?", "110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        execServer(QString::fromLatin1(c.sql), {window->DocID()});
        window->RefreshBill(0);
        EXPECT_EQ(states(), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(enabled(sail), true);
    ClearExtDiscountRegistry();
}

// "Средство платежа": cash becomes card, card cash, any other kind cash; posted at once.
TEST_F(SaleWindowSideTest, PaymentAction_TogglesCashAndCardOnly)
{
    sell();
    const qint64 doc = window->DocID();
    const auto payment = [&] { return serverInt(QStringLiteral("select PAYMENT from BILLS where DOC_ID = ?"), {doc}); };
    ASSERT_EQ(payment(), pmtCache);
    press(window->actPayment);
    EXPECT_EQ(payment(), pmtCard);
    EXPECT_EQ(window->qrBill->FBN(u"PAYMENT")->AsInteger(), pmtCard);
    press(window->actPayment);
    EXPECT_EQ(payment(), pmtCache);
    execServer(QStringLiteral("update BILLS set PAYMENT = 7 where DOC_ID = ?"), {doc});
    window->RefreshBill(0);
    press(window->actPayment);
    EXPECT_EQ(payment(), pmtCache);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    // A prescription stops it.
    execServer(QStringLiteral("update BILLS set RECIPE_ID = 5000000001 where DOC_ID = ?"), {doc});
    window->RefreshBill(0);
    EXPECT_FALSE(enabled(window->actPayment));
}

// The payment box: choosing a kind in its list writes the bill at once and reads it again; the
// list closed without a choice writes a pending change too; a read-only box leaves the edit alone.
TEST_F(SaleWindowSideTest, PaymentBoxClosed_PostsTheBill)
{
    sell();
    const qint64 doc = window->DocID();
    const auto payment = [&] { return serverInt(QStringLiteral("select PAYMENT from BILLS where DOC_ID = ?"), {doc}); };
    window->UpdateCtrls();
    ASSERT_FALSE(window->lcPaymentName->ReadOnly());
    window->lcPaymentName->DropDown();
    auto* list = qobject_cast<TDropDownListEh*>(window->lcPaymentName->DropDownForm());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Grid()->DataSet()->Locate(QStringLiteral("PAYMENT_ID"), pmtCard));
    list->CloseUp(true);
    EXPECT_EQ(window->qrBill->State(), dsBrowse);
    EXPECT_EQ(payment(), pmtCard);
    EXPECT_EQ(window->qrBill->FBN(u"PaymentName")->AsString().isEmpty(), false);

    // Closed without a choice: the change made in the bill before is written all the same.
    window->qrBill->Edit();
    window->qrBill->FBN(u"PAYMENT")->SetAsInteger(pmtCache);
    window->lcPaymentName->DropDown();
    list = qobject_cast<TDropDownListEh*>(window->lcPaymentName->DropDownForm());
    ASSERT_NE(list, nullptr);
    list->CloseUp(false);
    EXPECT_EQ(window->qrBill->State(), dsBrowse);
    EXPECT_EQ(payment(), pmtCache);

    // A prescription makes the box read-only: its closing leaves the bill's edit pending.
    execServer(QStringLiteral("update BILLS set RECIPE_ID = 5000000001 where DOC_ID = ?"), {doc});
    window->RefreshBill(0);
    window->UpdateCtrls();
    ASSERT_TRUE(window->lcPaymentName->ReadOnly());
    window->qrBill->Edit();
    window->qrBill->FBN(u"PAYMENT")->SetAsInteger(pmtCard);
    window->lcPaymentName->DropDownClosed(false);
    EXPECT_EQ(window->qrBill->State(), dsEdit);
    EXPECT_EQ(payment(), pmtCache);
    window->qrBill->Cancel();
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
}

// The electronic receipt address: Cancel takes back an address set before; OK keeps it.
TEST_F(SaleWindowSideTest, EAddress_CancelClearsTheAddress)
{
    bool confirm = false;
    int opened = 0;
    RegisterSaleDialog(QString::fromLatin1(kEAddressDlg), [&](QWidget*, TSaleDialogArgs& a) {
        ++opened;
        EXPECT_EQ(a.Bill, window->qrBill);
        return confirm;
    });
    sell();
    const qint64 doc = window->DocID();
    execServer(QStringLiteral("update BILLS set EADDR = 'client@example.ru' where DOC_ID = ?"), {doc});
    window->RefreshBill(0);
    confirm = true;
    press(window->actEAddress);
    EXPECT_EQ(window->qrBill->FBN(u"EADDR")->AsString(), QStringLiteral("client@example.ru"));
    confirm = false;
    press(window->actEAddress);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(window->qrBill->FBN(u"EADDR")->IsNull());
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from BILLS where DOC_ID = ? and EADDR is null"), {doc}), 1);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
}

// The substitutes host placed the first time in a window of minimum height makes the window taller
// by the host's height, never past the desktop's bottom edge; the cross-sell host the same with
// widths. A caller that is no window changes nothing.
TEST_F(SaleWindowSideTest, HostGrowth_CappedAtTheDesktop)
{
    const QRect desktop = window->screen()->availableGeometry();
    ASSERT_GE(desktop.height(), 1000) << "the test's screen is 1280x1024";
    QWidget* bottom = TfrmPosMainTestPeer::Host(*window, false);
    QWidget* right = TfrmPosMainTestPeer::Host(*window, true);
    ASSERT_TRUE(bottom && right);
    TfrmBase panel;
    QWidget plain;
    // The window as narrow as it goes: 800, or the room its status bar keeps for its texts.
    const int w = std::max(800, window->minimumWidth());
    ASSERT_LT(w, 1000);
    struct Case { const char* what; bool right; int y; QObject* caller; QSize expected; };
    const Case cases[] = {
        {"bottom, room below", false, 0, &panel, QSize(w, 750)},
        {"bottom, desktop edge", false, 300, &panel, QSize(w, 724)},
        {"bottom, no window", false, 0, &plain, QSize(w, 600)},
        {"right, room beside", true, 0, &panel, QSize(1000, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->showNormal();
        window->setGeometry(desktop.x() + (c.right ? 280 : 0), desktop.y() + c.y, w, 600);
        ASSERT_TRUE(kel::test::WaitFor([&] { return window->geometry().size() == QSize(w, 600); }))
            << window->geometry().width() << "x" << window->geometry().height();
        QWidget* host = c.right ? right : bottom;
        host->setVisible(true);
        if (c.right)
            host->setFixedWidth(200);
        else
            host->setFixedHeight(150);
        // The layout the host's showing asks for is done before the marker is reached.
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
        if (c.right)
            window->plCrossSellResize(c.caller);
        else
            window->plUpSellResize(c.caller);
        EXPECT_EQ(window->geometry().size(), c.expected);
        host->setVisible(false);
    }
}

// The docked panels get the bill's department for "DEP_ID" in any letter case.
TEST_F(SaleWindowSideTest, DockedPanelsGetTheBillsDepartment)
{
    QVariant v;
    window->DockHolderGetParam(nullptr, QStringLiteral("dep_id"), v);
    EXPECT_EQ(v.toInt(), 11);
}

// The end request waits while a bill registers, then closes the window without the close
// questions, the stored bill left in the database for the next start.
TEST_F(SaleWindowSideTest, EndRequest_WaitsForTheRegistrationAndLeavesTheBill)
{
    sell();
    const qint64 doc = window->DocID();
    TfrmPosMainTestPeer::SetInRegBill(*window, true);
    window->EndRequest();
    // The window has looked three times at the registration still running, and stays open.
    QTimer* endWait = TfrmPosMainTestPeer::EndWaitTimer(*window);
    ASSERT_NE(endWait, nullptr);
    int looks = 0;
    const QMetaObject::Connection counting =
        QObject::connect(endWait, &QTimer::timeout, window.data(), [&looks] { ++looks; });
    EXPECT_TRUE(waitFor([&] { return looks >= 3 || window->Closed(); }, 10000));
    QObject::disconnect(counting);
    EXPECT_FALSE(window->Closed());
    EXPECT_TRUE(window->EndRequested());
    TfrmPosMainTestPeer::SetInRegBill(*window, false);
    EXPECT_TRUE(waitFor([this] { return window->Closed(); }, 3000));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    EXPECT_EQ(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {doc}), 0);
    EXPECT_TRUE(programLog().contains(QStringLiteral(" finished successful"))) << qPrintable(programLog());
}

// With the window moved to 20,30 on a 1280x1024 screen, the error F9 gives on an empty bill
// ("Пустой чек", the error dialog) and the question of Ctrl+End stand centred over the window,
// each wide enough for its whole caption (the program's name after it).
TEST_F(SaleWindowSideTest, TheBoxesTheKeysBringStandOverTheWindow)
{
    const QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvel Касса"));
    window->setExceptionPresenter(ShowExceptionDialog);
    SetMessageBoxHook({});
    window->move(20, 30);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    window->frGrid->Grid->setFocus();
    ASSERT_TRUE(waitFor([&] { return window->actRegBill->isEnabled() && window->actCloseUserSmen->isEnabled(); }));
    const QPoint centre = window->frameGeometry().center();

    struct Seen {
        QString text;
        QRect place;
        int need = 0;
    };
    QList<Seen> seen;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen << Seen{box->text(), box->frameGeometry(), kel::test::captionNeed(box->windowTitle())};
        QAbstractButton* close = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->button(QMessageBox::Ok);
        QMetaObject::invokeMethod(close, [close] { close->click(); }, Qt::QueuedConnection);
    });
    answer.start();
    QTest::keyClick(window->windowHandle(), Qt::Key_F9);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    // "No" ends the closing silently (in the program the application object's handler takes it).
    EXPECT_THROW(QTest::keyClick(window->windowHandle(), Qt::Key_End, Qt::ControlModifier), EAbort);
    answer.stop();
    QGuiApplication::setApplicationDisplayName(program);

    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].text, QStringLiteral("Пустой чек"));
    EXPECT_EQ(seen[1].text, QStringLiteral("Закрыть смену кассира?"));
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_LE((s.place.center() - centre).manhattanLength(), 2)
            << s.place.x() << "," << s.place.y() << " " << s.place.width() << "x" << s.place.height();
        EXPECT_GE(s.place.width(), s.need);
    }
    EXPECT_TRUE(pos->USmenOpen());
}

} // namespace
} // namespace test
} // namespace kel::pos
