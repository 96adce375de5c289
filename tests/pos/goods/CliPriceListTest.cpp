// The pre-order price list: its rows and header over CLI_PRICE, the staleness question, the
// basket (adding, quantities, another position of the same goods, deleting, clearing,
// refreshing) and the close question, driven headless on a non-modal window.
#include "CliOrdersFixture.h"
#include "EventWait.h"

#include "goods/CliPriceList.h"
#include "goods/GoodsProcs.h"

#include <QLineEdit>

namespace kel::pos::test {
namespace {

class CliPriceListTest : public CliOrdersFixture {
protected:
    TfrmCliPriceList* Open()
    {
        auto* w = CreateForm<TfrmCliPriceList>();
        w->show();
        QCoreApplication::processEvents();
        w->frGrid->OpenDS();
        return w;
    }
    // The price-list row of that list and position becomes current.
    static void GoTo(TfrmCliPriceList* w, int plid, int num)
    {
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("PLID;NUM"), QVariantList{plid, num}));
    }
    // "MED_ID|QTTY|PLID|PLNUM|NUM" of each basket row.
    static QStringList Basket(TfrmCliPriceList* w)
    {
        QStringList rows;
        TDataSet* q = w->qrItems;
        for (int r = 0; r < q->RecordCount(); ++r) {
            TDataSet::TViewRowScope s(*q, r);
            rows << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(q->FBN(u"MED_ID")->AsString(), q->FBN(u"QTTY")->AsString(), q->FBN(u"PLID")->AsString(),
                             q->FBN(u"PLNUM")->AsString(), q->FBN(u"NUM")->AsString());
        }
        return rows;
    }
};

TEST_F(CliPriceListTest, OpensOverThePriceListWithItsHeader)
{
    auto* w = Open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Прайс-лист предзаказа"));
    ASSERT_TRUE(w->qrMain->Active());
    EXPECT_EQ(w->qrMain->RecordCount(), 4);
    // By goods name, then the purchase price.
    w->qrMain->First();
    EXPECT_EQ(w->qrMain->FBN(u"MED_NAME")->AsString(), QStringLiteral("Аспаркам табл. №50"));
    EXPECT_EQ(w->qrMain->FBN(u"PLID")->AsInteger(), 342);
    EXPECT_EQ(w->qrMain->FBN(u"PLName")->AsString(), QStringLiteral("Катрен"));
    EXPECT_EQ(w->qrMain->FBN(u"VendorName")->AsString(), QStringLiteral("Фармстандарт"));
    EXPECT_EQ(w->edPriceTime->text(), clock.now().addSecs(-3600).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    EXPECT_FALSE(w->OldPriceWarn());
    EXPECT_TRUE(w->OrderRight());
    EXPECT_TRUE(w->qrItems->Active());
    EXPECT_TRUE(w->qrItems->IsEmpty());
    // The register never offers a new price list of its own.
    for (QAction* a : w->findChildren<QAction*>())
        EXPECT_NE(a->text(), QStringLiteral("Новый прайс-лист"));
    w->close();
}

TEST_F(CliPriceListTest, HeaderStalenessAndEmptyTime)
{
    struct Case {
        QDateTime time;
        bool stale;
        const char* shown;
    };
    const QDateTime now = clock.now();
    const Case cases[] = {
        {now.addSecs(-23 * 3600), false, nullptr},
        {now.addSecs(-25 * 3600), true, nullptr},
        {QDateTime(), true, "Не указано"},
    };
    for (const Case& c : cases) {
        SetPriceTime(c.time);
        auto* w = Open();
        EXPECT_EQ(w->OldPriceWarn(), c.stale) << c.time.toString().toStdString();
        if (c.shown) {
            EXPECT_EQ(w->edPriceTime->text(), QString::fromUtf8(c.shown));
        }
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CliPriceListTest, BasketTable)
{
    auto* w = Open();
    // One position three times: one row of 3.
    GoTo(w, 341, 1);
    for (int i = 0; i < 3; ++i)
        w->actItemAdd->trigger();
    EXPECT_EQ(Basket(w), QStringList{QStringLiteral("3440001|3|341|1|1")});
    // Another goods: a second row numbered 2 with every same-named field of the price list.
    GoTo(w, 341, 2);
    w->actItemAdd->trigger();
    EXPECT_EQ(Basket(w), (QStringList{QStringLiteral("3440001|3|341|1|1"), QStringLiteral("3440002|1|341|2|2")}));
    EXPECT_EQ(w->qrItems->FBN(u"RPRICE")->AsMoney(), M("310"));
    EXPECT_EQ(w->qrItems->FBN(u"MED_NAME")->AsString(), QStringLiteral("Беродуал р-р 20мл"));
    EXPECT_TRUE(w->qrItems->FBN(u"SHORT_VALID")->AsBoolean());
    // No purchase price: no markup; 100 -> 125.50 is 25.5 %.
    EXPECT_TRUE(w->qrItems->FBN(u"Rate")->IsNull());
    w->qrItems->First();
    EXPECT_DOUBLE_EQ(w->qrItems->FBN(u"Rate")->AsFloat(), 25.5);
    // The same goods from another price list: the warning, nothing added.
    messages.clear();
    GoTo(w, 342, 7);
    w->actItemAdd->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Данный товар уже есть в предзаказе")});
    EXPECT_EQ(Basket(w).size(), 2);
    // Keypad + on the current row.
    w->qrItems->First();
    w->actItemPlus->trigger();
    EXPECT_EQ(w->qrItems->FBN(u"QTTY")->AsInteger(), 4);
    // Delete: No keeps the row, Yes deletes it.
    answers = {QMessageBox::No};
    w->actItemDel->trigger();
    EXPECT_EQ(Basket(w).size(), 2);
    answers = {QMessageBox::Yes};
    w->actItemDel->trigger();
    EXPECT_EQ(Basket(w), QStringList{QStringLiteral("3440002|1|341|2|2")});
    EXPECT_EQ(messages.mid(1), (QStringList{QStringLiteral("Удалить товар из предзаказа?"),
                                            QStringLiteral("Удалить товар из предзаказа?")}));
    // A new row after a deletion takes the highest number + 1.
    GoTo(w, 342, 8);
    w->actItemAdd->trigger();
    EXPECT_EQ(Basket(w).last(), QStringLiteral("3440003|1|342|8|3"));
    // Clearing: No keeps, Yes empties.
    answers = {QMessageBox::No};
    w->actItemsClear->trigger();
    EXPECT_EQ(Basket(w).size(), 2);
    answers = {QMessageBox::Yes};
    w->actItemsClear->trigger();
    EXPECT_TRUE(Basket(w).isEmpty());
    // Refreshing empties a filled basket without a question.
    GoTo(w, 341, 1);
    w->actItemAdd->trigger();
    messages.clear();
    w->frGrid->actRefresh->trigger();
    EXPECT_TRUE(w->qrItems->Active());
    EXPECT_TRUE(Basket(w).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(w->qrMain->RecordCount(), 4);
    w->close();
}

TEST_F(CliPriceListTest, StaleQuestionAgainAfterNoNotAfterYes)
{
    SetPriceTime(clock.now().addDays(-3));
    auto* w = Open();
    ASSERT_TRUE(w->OldPriceWarn());
    const QString q = QStringLiteral("Прайс-лист предзаказа устарел более чем на 24 часа. Сделать заказ по старому прайс-листу?");
    GoTo(w, 341, 1);
    answers = {QMessageBox::No};
    w->actItemAdd->trigger();
    EXPECT_TRUE(Basket(w).isEmpty());
    answers = {QMessageBox::No};
    w->actItemAdd->trigger();
    EXPECT_TRUE(Basket(w).isEmpty());
    EXPECT_EQ(messages, (QStringList{q, q}));
    answers = {QMessageBox::Yes};
    w->actItemAdd->trigger();
    w->actItemAdd->trigger();
    EXPECT_EQ(messages, (QStringList{q, q, q}));
    EXPECT_EQ(Basket(w), QStringList{QStringLiteral("3440001|2|341|1|1")});
    w->close();
}

TEST_F(CliPriceListTest, CloseQuestionThreeAnswers)
{
    const QString q = QStringLiteral("Оформить предзаказ?");
    // An empty basket closes at once.
    {
        auto* w = Open();
        QPointer<TfrmCliPriceList> guard(w);
        EXPECT_TRUE(w->close());
        EXPECT_TRUE(messages.isEmpty());
    }
    // Cancel stays, No closes and drops the basket.
    {
        auto* w = Open();
        GoTo(w, 341, 1);
        w->actItemAdd->trigger();
        answers = {QMessageBox::Cancel};
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(Basket(w).size(), 1);
        answers = {QMessageBox::No};
        EXPECT_TRUE(w->close());
        EXPECT_EQ(messages, (QStringList{q, q}));
    }
    // Yes stays open and runs the order command.
    {
        messages.clear();
        int orders = 0;
        NewCliOrderProc = [&](TDataSet* basket) {
            orders++;
            EXPECT_EQ(basket->RecordCount(), 1);
            return false;
        };
        auto* w = Open();
        GoTo(w, 341, 1);
        w->actItemAdd->trigger();
        answers = {QMessageBox::Yes};
        EXPECT_FALSE(w->close());
        ASSERT_TRUE(kel::test::DeliverPostedEvents());   // a close queued behind it would come before the marker
        EXPECT_EQ(orders, 1);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(Basket(w).size(), 1);
        // A recorded order empties the basket.
        NewCliOrderProc = [&](TDataSet*) { return true; };
        w->actNewOrder->trigger();
        EXPECT_TRUE(Basket(w).isEmpty());
        EXPECT_TRUE(w->close());
        NewCliOrderProc = {};
    }
}

TEST_F(CliPriceListTest, RightsDecideTheBasketActionsAndThePrice)
{
    SetRight(tskCliRPrice, 1);
    auto* w = Open();
    EXPECT_TRUE(w->qrItems->FBN(u"RPRICE")->ReadOnly());
    EXPECT_FALSE(w->qrItems->FBN(u"QTTY")->ReadOnly());
    EXPECT_TRUE(w->qrItems->FBN(u"MED_NAME")->ReadOnly());
    GoTo(w, 341, 1);
    w->UpdateActions();
    EXPECT_TRUE(w->actItemAdd->isEnabled());
    EXPECT_FALSE(w->actItemDel->isEnabled());
    w->actItemAdd->trigger();
    w->UpdateActions();
    EXPECT_TRUE(w->actItemDel->isEnabled());
    EXPECT_TRUE(w->actItemsClear->isEnabled());
    w->actItemsClear->trigger();
    w->close();
}

TEST_F(CliPriceListTest, WithoutTheOrderRightNothingIsAdded)
{
    SetRight(tskCliOrders, 1);
    auto* w = Open();
    EXPECT_FALSE(w->OrderRight());
    GoTo(w, 341, 1);
    w->UpdateActions();
    EXPECT_FALSE(w->actItemAdd->isEnabled());
    w->actItemAddExecute();
    EXPECT_TRUE(w->qrItems->IsEmpty());
    w->close();
}

} // namespace
} // namespace kel::pos::test

#include "DialogDriver.h"
#include "goods/CliOrderProcs.h"

#include <QTest>
#include "uiframework/grid/DBGridEh.h"

namespace kel::pos::test {
namespace {

// The stock list's F4 as the program sets it at start: modal, typing searches the goods at once,
// Escape ends the search first and then closes; the basket's height is kept in the settings.
TEST_F(CliPriceListTest, ModalFromTheProgramsProcedureWithEscapeAndBasketHeight)
{
    CliPriceListProc = {};
    SetCliOrderProcs();
    ASSERT_TRUE(bool(CliPriceListProc));
    ASSERT_TRUE(bool(CliOrdersProc));
    ASSERT_TRUE(bool(NewCliOrderProc));
    struct Case {
        qint64 stored;   // 0: nothing stored
        int shown;
    };
    const Case cases[] = {{0, 160}, {120, 160}, {300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            auto* probe = CreateForm<TfrmCliPriceList>();
            if (c.stored)
                probe->Storage()->WriteIntKey(QStringLiteral("Size"), QStringLiteral("ItemsHeight"), c.stored);
            probe->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Price lists earlier tests left open would be taken for the modal one.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* old = qobject_cast<TfrmCliPriceList*>(top)) {
                old->hide();
                old->deleteLater();
            }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bool ran = false;
        OnDialog<TfrmCliPriceList>([&](TfrmCliPriceList* w) {
            ran = true;
            EXPECT_TRUE(w->IsModal());
            EXPECT_EQ(w->plItems->height(), c.shown);
            EXPECT_TRUE(w->Grid()->SearchPanel()->EditorMode());
            EXPECT_EQ(w->Grid()->CurrentGridColumn()->FieldName(), QStringLiteral("MED_NAME"));
            w->actEscape->trigger();
            EXPECT_FALSE(w->Grid()->SearchPanel()->EditorMode());
            EXPECT_TRUE(w->isVisible());
            w->actEscape->trigger();
            if (w->isVisible())
                w->SetModalResult(mrCancel);
        });
        CliPriceListProc(nullptr);
        EXPECT_TRUE(ran);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* probe = CreateForm<TfrmCliPriceList>();
        EXPECT_EQ(probe->Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("ItemsHeight"), 0), c.shown);
        probe->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    CliPriceListProc = {};
    CliOrdersProc = {};
}

// Keypad * goes to the basket's quantity; Enter there posts the edit.
TEST_F(CliPriceListTest, QuantityColumnAndEnterPostsTheEdit)
{
    auto* w = Open();
    w->actItemQtty->trigger();   // an empty basket: nothing
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("PLID;NUM"), QVariantList{341, 1}));
    w->actItemAdd->trigger();
    w->actItemQtty->trigger();
    ASSERT_NE(w->grItems->CurrentGridColumn(), nullptr);
    EXPECT_EQ(w->grItems->CurrentGridColumn()->FieldName(), QStringLiteral("QTTY"));
    w->qrItems->Edit();
    w->qrItems->FBN(u"QTTY")->SetAsInteger(5);
    QTest::keyClick(w->grItems->View(), Qt::Key_Return);
    EXPECT_EQ(w->qrItems->State(), dsBrowse);
    EXPECT_EQ(w->qrItems->FBN(u"QTTY")->AsInteger(), 5);
    // Out of the limits: refused with the field's message, the row keeps its quantity.
    messages.clear();
    w->qrItems->Edit();
    EXPECT_ANY_THROW(w->qrItems->FBN(u"QTTY")->SetAsInteger(0));
    w->qrItems->Cancel();
    EXPECT_EQ(w->qrItems->FBN(u"QTTY")->AsInteger(), 5);
    answers = {QMessageBox::No};
    w->close();
}

} // namespace
} // namespace kel::pos::test
