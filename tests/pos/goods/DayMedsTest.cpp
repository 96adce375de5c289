// The goods-of-the-day panel over the embedded database, offscreen: one party per goods of the
// day (earliest expiry, then earliest delivery, each party measured against its own pack size),
// the department of the bill or else the register's default one, a list read again only for
// another department, and the add action handing the party to the sale window.
#include "EmployeeFixture.h"

#include "goods/DayMedsPanel.h"
#include "goods/EmployeeProcs.h"
#include "goods/GoodsProcs.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include "foundation/db/IBCQueryEx.h"

#include <QApplication>
#include <QLayout>
#include <QTableView>
#include <QTest>

namespace kel::pos::test {
namespace {

constexpr qint64 kNoShpa1 = 200000043511;     // dep 11, 5 of 1, expires 2027
constexpr qint64 kNoShpa2 = 200000043512;     // dep 11, 2 of 2, expires 2026-06
constexpr qint64 kNoShpa12 = 200000043513;    // dep 12
constexpr qint64 kTheraHalf = 200000043521;   // dep 11, 5 of 10: no whole pack
constexpr qint64 kTheraLate = 200000043522;   // delivered 20.02
constexpr qint64 kTheraEarly = 200000043523;  // same expiry, delivered 01.02

class DayMedsTest : public EmployeeFixture {
protected:
    void TearDown() override
    {
        panel.reset();
        host.reset();
        DayMedsPanelProc = nullptr;
        EmployeeFixture::TearDown();
    }
    TfrmDayMedsPanel* Make()
    {
        host = std::make_unique<QWidget>();
        panel.reset(TfrmDayMedsPanel::CreateIn(host.get()));
        panel->qrMain->AfterOpen = [this](TDataSet&) { ++opens; };
        return panel.get();
    }
    QList<qint64> IIDs() const
    {
        QList<qint64> out;
        TDataSet* q = panel->qrMain;
        for (int row = 0; row < q->RecordCount(); ++row)
            out << q->ValueAt(row, q->FBN(u"IID")).toLongLong();
        return out;
    }

    std::unique_ptr<QWidget> host;
    std::unique_ptr<TfrmDayMedsPanel> panel;
    int opens = 0;
};

TEST_F(DayMedsTest, OnePartyPerGoodsOfTheDayWithAWholePackOfItsOwnSize)
{
    Start();
    Make()->RefreshItems();
    TDataSet* q = panel->qrMain;
    ASSERT_TRUE(q->Active());
    // Терафлю (priority 1): the half pack of ten is no offer although it expires first; of the two
    // single packs of one expiry the earlier delivered. Но-шпа (priority 2): the two-part party
    // holding one whole pack expires before the other. Not offered: Арбидол (three parts of six),
    // Кагоцел (its events past, tomorrow, of another type or deleted), Ингавирин (only another
    // node's department takes part).
    EXPECT_EQ(IIDs(), (QList<qint64>{kTheraEarly, kNoShpa2}));
    EXPECT_FALSE(IIDs().contains(kTheraHalf));
    EXPECT_FALSE(IIDs().contains(kTheraLate));
    EXPECT_FALSE(IIDs().contains(kNoShpa1));
    q->First();
    EXPECT_EQ(q->FBN(u"MED_NAME")->AsString(), QStringLiteral("Терафлю пор. №10"));
    EXPECT_EQ(q->FBN(u"KEY_PHRASE")->AsString(), QStringLiteral("Горячее питьё от простуды"));
    EXPECT_EQ(q->FBN(u"BONUS_PROVISOR")->AsFloat(), 20.0);
    EXPECT_EQ(q->FBN(u"PLAN_QTTY_PROVISOR")->AsInteger(), 5);
    EXPECT_EQ(q->FBN(u"PLACE_ID")->AsInteger(), 2);
    EXPECT_EQ(q->FBN(u"IMAGE_IND")->AsInteger(), 0);
    q->Next();
    EXPECT_EQ(q->FBN(u"QTTY")->AsInteger(), 1);   // two parts of a two-part pack
    EXPECT_EQ(q->FBN(u"RPRICE")->AsFloat(), 205.0);

    // The designed columns: shown and hidden.
    QStringList shown, hidden;
    for (TGridColumn* c : panel->frGrid->Grid->Columns().InPlaceOrder())
        (c->Visible() ? shown : hidden) << c->Title();
    for (const char* t : {"Товар дня", "Ключевая фраза", "Цена", "Бонус за шт", "План шт", "МХ", "Картинка"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(t))) << t;
    for (const char* t : {"Кол-во", "Код товара"})
        EXPECT_TRUE(hidden.contains(QString::fromUtf8(t))) << t;
    EXPECT_FALSE(panel->frGrid->Grid->SearchPanelVisible());
}

TEST_F(DayMedsTest, DepartmentIsTheBillsElseTheRegistersDefault)
{
    struct Case {
        const char* what;
        bool saleWindow;
        int billDep;
        int dep;
        QList<qint64> iids;
    };
    const Case cases[] = {
        {"the bill's department", true, 11, 11, {kTheraEarly, kNoShpa2}},
        {"no bill: the default department", true, 0, kDefDep, {kNoShpa12}},
        {"no sale window: the default department", false, 11, kDefDep, {kNoShpa12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saleWindow.billDep = c.billDep;
        Start(c.saleWindow);
        Make();
        EXPECT_EQ(panel->GetDepID(), c.dep);
        panel->RefreshItems();
        EXPECT_EQ(panel->DepID(), c.dep);
        EXPECT_EQ(IIDs(), c.iids);
        panel.reset();
        host.reset();
        SetSaleWindow(nullptr);
        delete dmPaintGrid;
        owner.reset();
    }
}

TEST_F(DayMedsTest, ReadAgainOnlyForAnotherDepartment)
{
    Start();
    Make()->RefreshItems();
    EXPECT_EQ(opens, 1);
    // Lines added to the bill, the same department: the list stays.
    panel->RefreshItems();
    panel->RefreshItems();
    EXPECT_EQ(opens, 1);
    // The bill now sells from department 12.
    saleWindow.billDep = 12;
    panel->RefreshItems();
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(IIDs(), (QList<qint64>{kNoShpa12}));
    // The bill is gone: the default department, which is 12 as well.
    saleWindow.billDep = 0;
    panel->RefreshItems();
    EXPECT_EQ(opens, 2);
}

TEST_F(DayMedsTest, AddToBillHandsThePartyToTheSaleWindowWhenAllowed)
{
    struct Case {
        const char* what;
        bool canAdd;
        bool stockRight;
        int billDep;   // 13: a department without goods of the day
        bool enabled;
    };
    const Case cases[] = {
        {"allowed", true, true, 11, true},
        {"the bill takes no goods now", false, true, 11, false},
        {"no right on the stock choice", true, false, 11, false},
        {"an empty list", true, true, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saleWindow.canAdd = c.canAdd;
        saleWindow.stockRight = c.stockRight;
        saleWindow.billDep = c.billDep;
        saleWindow.chosen.clear();
        Start();
        Make()->RefreshItems();
        panel->UpdateActions();
        EXPECT_EQ(panel->actAddToBill->isEnabled(), c.enabled);
        EXPECT_EQ(panel->actAddToBill->text(), QStringLiteral("Добавить в чек"));
        EXPECT_EQ(panel->frGrid->DefAction(), panel->actAddToBill);
        if (c.enabled)
            panel->qrMain->Last();
        panel->actAddToBill->trigger();
        EXPECT_EQ(saleWindow.chosen, c.enabled ? QList<qint64>{kNoShpa2} : QList<qint64>{});
        panel.reset();
        host.reset();
        SetSaleWindow(nullptr);
        delete dmPaintGrid;
        owner.reset();
    }
}

TEST_F(DayMedsTest, EnterOnTheGridAddsTheCurrentParty)
{
    Start();
    SetEmployeeProcs();
    host = std::make_unique<QWidget>();
    host->resize(600, 300);
    IDayMedsPanel* p = DayMedsPanelProc(host.get());
    panel.reset(static_cast<TfrmDayMedsPanel*>(p));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Widget()->parentWidget(), host.get());
    EXPECT_TRUE(host->layout() && host->layout()->indexOf(p->Widget()) >= 0);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    p->RefreshItems();
    p->FocusGrid();
    QTableView* view = panel->frGrid->Grid->View();
    EXPECT_TRUE(QTest::qWaitFor([view] { return view->hasFocus(); }, 2000));
    panel->UpdateActions();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(saleWindow.chosen, (QList<qint64>{kTheraEarly}));
}

TEST_F(DayMedsTest, HighlightingOffersTheGoodsProperties)
{
    Start();
    Make();
    TPaintItemList items;
    ASSERT_TRUE(panel->frGrid->PaintGrid->OnPopulateAllItems);
    panel->frGrid->PaintGrid->OnPopulateAllItems(*panel->frGrid->PaintGrid, items);
    QStringList captions;
    for (int i = 0; i < items.Count(); ++i)
        captions << items[i]->Caption();
    EXPECT_TRUE(captions.contains(QStringLiteral("Приоритет продаж")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Сезонный")));
}

} // namespace
} // namespace kel::pos::test
