// The docked grid panel base and its three lists on an embedded database, offscreen: the
// parameters taken from the master before every open (the window's event, then the row's field,
// then the master query's parameter), the dock actions of a fixed, docked, floating panel and
// under a modal master; card prices; the goods of a plan; the goods of the day read once per bill.
#include "PanelsFixture.h"

#include "goods/DisPrices.h"
#include "goods/DockGridBase.h"
#include "goods/ProAptDayMeds.h"
#include "goods/UserPlansMed.h"

#include "foundation/db/IBCQueryEx.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QTimer>
#include <QToolButton>

namespace kel::pos::test {

// A panel whose statement shows the values its parameters got.
class TdfProbe : public TfrmDockGridBase {
    Q_OBJECT
public:
    // The title is set before the statement; no test reads it, but the SQL below is what the
    // parameter test depends on.
    explicit TdfProbe(QWidget* owner = nullptr) : TfrmDockGridBase(owner)
    {
        setWindowTitle(QStringLiteral("Проба"));
        // MED_ID occurs twice, once in lower case, to show that names match without regard to case
        // and that each place is filled. The casts give every parameter a type, which the server
        // cannot infer in a bare select list. RDB$DATABASE holds one row, so an open yields
        // exactly one record to read back.
        qrItems->SetSQL(QStringLiteral(
            "select cast(:DEP_ID as integer) as DEP, cast(:MED_ID as integer) as MED, cast(:ROWS as integer) as R,\n"
            "  cast(:NOTHING as integer) as N, cast(:med_id as integer) + 0 as MED2, cast(:MED_NAME as varchar(10)) as MED_NAME\n"
            "from RDB$DATABASE"));
    }
};

namespace {

class DockPanelsTest : public PanelsFixture {
protected:
    // Runs once before the first test of the suite. Host() is given panels by name, so each class
    // must be registered under that same string before a test builds its host.
    static void SetUpTestSuite()
    {
        RegisterDockForm<TdfProbe>(QStringLiteral("TdfProbe"));
        RegisterDockForm<TdfDisPrices>(QStringLiteral("TdfDisPrices"));
        RegisterDockForm<TdfUserPlansMed>(QStringLiteral("TdfUserPlansMed"));
        RegisterDockForm<TdfProAptDayMeds>(QStringLiteral("TdfProAptDayMeds"));
    }
    // Reads from the current record of the panel's own query, so the query has to be open and
    // positioned first.
    static QVariant Value(TfrmDockGridBase* p, const char* field) { return p->qrItems->FBN(QString::fromLatin1(field))->Value(); }
    // Collects the titles of either the shown or the hidden columns, in the order InPlaceOrder()
    // gives. Comparing the result with a list therefore checks the column order as well as the
    // visibility.
    static QStringList Titles(TfrmDockGridBase* p, bool shown)
    {
        QStringList out;
        TGridColumns& cols = p->frGrid->Grid->Columns();
        for (TGridColumn* c : cols.InPlaceOrder())
            if (c->Visible() == shown)
                out << c->Title();
        return out;
    }
};

TEST_F(DockPanelsTest, ParametersComeFromTheWindowThenTheRowThenTheMasterQueryBeforeEveryOpen)
{
    TfrmPanelHost* host = Host({"TdfProbe"});
    // The master query carries a DEP_ID of its own, so reading 77 back proves which source wins.
    host->Given[QStringLiteral("DEP_ID")] = 77;   // the window's own value beats its query's parameter
    auto* p = Show<TdfProbe>(host, {kParacetamol, 43301, 4331});
    ASSERT_TRUE(p->qrItems->Active());
    EXPECT_GE(p->ItemsOpenCount(), 1);
    EXPECT_EQ(Value(p, "DEP").toInt(), 77);
    EXPECT_EQ(Value(p, "MED").toInt(), 43301);     // a field of the current row
    EXPECT_EQ(Value(p, "MED2").toInt(), 43301);    // every occurrence of a name gets the value
    EXPECT_EQ(Value(p, "R").toInt(), 1);           // no such field: the master query's parameter
    EXPECT_TRUE(Value(p, "N").isNull());           // known nowhere: Null
    EXPECT_TRUE(Value(p, "MED_NAME").isNull());

    // One combination of sources: whether the window's event answers DEP_ID and whether the master
    // has a current row. The last two members are the expected values; an invalid QVariant in med
    // stands for an expected Null.
    struct Case {
        const char* what;
        bool given;
        bool row;
        QVariant dep, med;
    };
    const Case cases[] = {
        {"event, field", true, true, 77, 43302},
        {"no event: the query's parameter", false, true, kDep, 43302},
        {"no current row: fields are Null, parameters stay", false, false, kDep, QVariant()},
        {"no current row, event", true, false, 77, QVariant()},
    };
    // The count so far is the baseline; from here each RowChanged() must add exactly one open,
    // neither skipping nor repeating it.
    int opens = p->ItemsOpenCount();
    for (const Case& c : cases) {
        // Emptied for every case, otherwise the 77 of an earlier case would still answer in the
        // cases that expect the query's parameter.
        host->Given.clear();
        if (c.given)
            host->Given[QStringLiteral("DEP_ID")] = 77;
        // The row values are passed even when c.row is false. In those cases MED must still come
        // out Null although 43302 was supplied, which shows that the fields of a master without a
        // current row are not used.
        host->SetRow({kIbuklin, 43302, 4331}, kDep, c.row);
        host->RowChanged();
        EXPECT_EQ(p->ItemsOpenCount(), ++opens) << c.what;
        EXPECT_EQ(Value(p, "DEP"), c.dep) << c.what;
        EXPECT_EQ(Value(p, "MED").isNull(), c.med.isNull()) << c.what;
        // Null is compared separately above because toInt() turns it into 0, which would hide the
        // difference between Null and a real zero.
        if (!c.med.isNull()) {
            EXPECT_EQ(Value(p, "MED").toInt(), c.med.toInt()) << c.what;
        }
    }
}

TEST_F(DockPanelsTest, GridIsReadOnlyWithoutFooterSearchOrLoadingIndicator)
{
    TfrmPanelHost* host = Host({"TdfProbe"});
    auto* p = Show<TdfProbe>(host, {kParacetamol, 43301, 4331});
    EXPECT_TRUE(p->frGrid->Grid->ReadOnly());
    EXPECT_EQ(p->frGrid->Grid->FooterRowCount(), 0);
    EXPECT_FALSE(p->frGrid->Grid->SearchPanelVisible());
    EXPECT_FALSE(p->frGrid->LoadingStatus());
    // The key joins the panel's name and the host's, so the same panel under another kind of host
    // gets a key of its own.
    EXPECT_EQ(p->FormKey(), QStringLiteral("TdfProbe_TfrmPanelHost"));
    const QList<QAction*> menu = p->PopupMenu->actions();
    emit p->PopupMenu->aboutToShow();   // what the menu does before it opens
    EXPECT_FALSE(p->miSearch->menuAction()->isVisible()) << "no search panel, no search menu";
    EXPECT_TRUE(p->miSort->isVisible()) << "column titles act as buttons";
    // Every column has to lose its button: the test pins only the two ends, the sort entry shown
    // with title buttons and hidden when no column has one.
    for (int i = 0; i < p->frGrid->Grid->Columns().Count(); ++i)
        p->frGrid->Grid->Columns().Items(i)->SetTitleButton(false);
    // Called directly here, where the first check went through the menu's aboutToShow signal.
    p->UpdateMenuEntries();
    EXPECT_FALSE(p->miSort->isVisible()) << "titles that are no buttons: no sort entry";
    // Only membership in the menu is checked, not visibility, since the dock entries come and go
    // with the panel's place.
    for (QAction* a : {p->actDock, p->actUnDock, p->actCloseFix, p->frGrid->actGridCopy, p->frGrid->actSelectAll,
                       p->frGrid->actClearSelect, p->frGrid->actColumnSet, p->frGrid->actColumnAutoWidth,
                       p->frGrid->actPaintGrid})
        EXPECT_TRUE(menu.contains(a)) << a->text().toStdString();
}

TEST_F(DockPanelsTest, DockActionsFollowWhereThePanelSits)
{
    // Expected visibility and enabling of the three dock actions. An enabled flag counts only when
    // its visible flag is true; next to a hidden action it is just a filler. For example {true,
    // false, true, true, false, false} means dock shown but disabled, undock shown and enabled,
    // close hidden.
    struct State {
        bool dockVisible, dockEnabled, undockVisible, undockEnabled, closeVisible, closeEnabled;
    };
    const auto check = [](TfrmDockGridBase* p, const State& s, const char* what) {
        // Brings the actions up to date with the panel's present place before they are read;
        // without it the check could see the state of the previous step.
        p->UpdateActions();
        EXPECT_EQ(p->actDock->isVisible(), s.dockVisible) << what;
        EXPECT_EQ(p->actUnDock->isVisible(), s.undockVisible) << what;
        EXPECT_EQ(p->actCloseFix->isVisible(), s.closeVisible) << what;
        if (s.dockVisible) {
            EXPECT_EQ(p->actDock->isEnabled(), s.dockEnabled) << what;
        }
        if (s.undockVisible) {
            EXPECT_EQ(p->actUnDock->isEnabled(), s.undockEnabled) << what;
        }
        if (s.closeVisible) {
            EXPECT_EQ(p->actCloseFix->isEnabled(), s.closeEnabled) << what;
        }
    };

    // Fixed into the window's host: only "Закрыть", no pin button; it closes the panel and the host.
    TfrmPanelHost* fixedHost = Host({"TdfProbe"}, true);
    auto* fixed = Show<TdfProbe>(fixedHost, {kParacetamol, 43301, 4331});
    EXPECT_EQ(fixed->parentWidget(), fixedHost->pnlFix);
    check(fixed, {false, false, false, false, true, true}, "fixed");
    // Either outcome is accepted: the button was not created at all, or it exists but is hidden.
    EXPECT_TRUE(!fixed->btnPinCaption || fixed->btnPinCaption->isHidden());
    fixed->actCloseFix->trigger();
    // Objects released with deleteLater() are not destroyed by processEvents() outside a running
    // event loop, so the deferred deletions are delivered by hand before the holder is asked for
    // its form.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fixedHost->Holder->Forms[0]->Form(), nullptr);
    EXPECT_TRUE(fixedHost->pnlFix->isHidden());

    // Docked by the menu: "Открепить" offered; floating: "Закрепить".
    TfrmPanelHost* host = Host({"TdfProbe"});
    auto* p = Show<TdfProbe>(host, {kParacetamol, 43301, 4331});
    ASSERT_TRUE(host->Holder->IsDockedForm(p));
    check(p, {true, false, true, true, false, false}, "docked");
    // Stopped on purpose, so that an active timer after undocking can only have been started by
    // the undocking itself.
    p->frGrid->GridTimer->stop();
    p->actUnDock->trigger();
    // Lets the queued events of the move from docked to floating be handled before the new place
    // is checked.
    QApplication::processEvents();
    ASSERT_FALSE(host->Holder->IsDockedForm(p));
    EXPECT_TRUE(p->frGrid->GridTimer->isActive()) << "undocked: the row timer runs again";
    check(p, {true, true, true, false, false, false}, "floating");
    p->actDock->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(host->Holder->IsDockedForm(p));

    // Under a modal master there is no "Открепить".
    host->hide();
    // Qt applies a change of modality only when the window is next shown, hence the hide before it
    // and the show after it.
    host->setWindowModality(Qt::ApplicationModal);
    host->show();
    QApplication::processEvents();
    // The panel is still docked, so the dock action stays visible but disabled, as in the plain
    // docked state; only the undock action disappears.
    check(p, {true, false, false, false, false, false}, "modal master");
    host->hide();
    host->setWindowModality(Qt::NonModal);
}

TEST_F(DockPanelsTest, CardPricesListCheaperCardTypesAndTheNoCardPrice)
{
    // One expected line of the price list. Prices are kept as display text, so the comparison
    // covers the decimal comma and the two decimals too.
    struct Row {
        int cardType;
        const char* name;
        const char* price;
        const char* discSum;
        const char* percent;   // null: Null
    };
    struct Case {
        const char* what;
        qint64 iid;
        std::vector<Row> rows;
    };
    // The percentage is the discount over the price before it. For kPanadol that price is 90,00 +
    // 5,00 = 95,00, so 5 / 95 gives 5,26 and 10 / 95 gives 10,53. For kIbuklin 10 / 90 gives
    // 11,11. For kZeroPrice -1,00 + 1,00 is 0, no quotient exists and the field must be Null.
    const Case cases[] = {
        {"no discount at all", kParacetamol, {}},
        {"a discount without a card: the no-card row and the cheaper card only", kPanadol,
         {{0, "Без карты", "90,00", "5,00", "5,26"}, {4331, "Золотая", "85,00", "10,00", "10,53"}}},
        {"a card discount only", kIbuklin, {{4331, "Золотая", "80,00", "10,00", "11,11"}}},
        {"retail price 0: no percentage, no division error", kZeroPrice, {{0, "Без карты", "-1,00", "1,00", nullptr}}},
    };
    TfrmPanelHost* host = Host({"TdfDisPrices"});
    auto* p = Show<TdfDisPrices>(host, {kParacetamol, 43301, 4331});
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Скидки по дисконтным картам [1]"));
    EXPECT_EQ(Titles(p, true), (QStringList{QStringLiteral("Тип карты"), QStringLiteral("Цена со скидкой"),
                                            QStringLiteral("Скидка руб"), QStringLiteral("Скидка %")}));
    for (const Case& c : cases) {
        // Of the values that matter only the goods differ from case to case; the card type 4331
        // stays, so differences in the list come from the goods.
        host->SetRow({c.iid, 0, 4331});
        host->RowChanged();
        TDataSet* ds = p->qrItems;
        ASSERT_TRUE(ds->Active()) << c.what;
        // Stops the test on a wrong count, so the loop below does not walk past the last record.
        // An empty rows list expects an open but empty query.
        ASSERT_EQ(ds->RecordCount(), int(c.rows.size())) << c.what;
        ds->First();
        // Records are compared in step with the expected rows, so their order is part of the
        // check: the no-card row comes first.
        for (const Row& r : c.rows) {
            EXPECT_EQ(ds->FBN(u"CARDTYPE")->AsInteger(), r.cardType) << c.what;
            EXPECT_EQ(ds->FBN(u"CARDTYPE_NAME")->AsString(), QString::fromUtf8(r.name)) << c.what;
            EXPECT_EQ(ds->FBN(u"DPRICE")->DisplayText(), QString::fromUtf8(r.price)) << c.what;
            EXPECT_EQ(ds->FBN(u"DISCSUM")->DisplayText(), QString::fromUtf8(r.discSum)) << c.what;
            if (r.percent)
                EXPECT_EQ(ds->FBN(u"DISCOUNT")->DisplayText(), QString::fromUtf8(r.percent)) << c.what;
            else
                EXPECT_TRUE(ds->FBN(u"DISCOUNT")->IsNull()) << c.what;
            ds->Next();
        }
    }
}

TEST_F(DockPanelsTest, PlanGoodsListThePlanOfTheRowByName)
{
    TfrmPanelHost* host = Host({"TdfUserPlansMed"});
    // The plan number is the seventh value of the row; the six before it are left empty because
    // this panel is expected to find its list by the plan alone.
    auto* p = Show<TdfUserPlansMed>(host, {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 4331});
    EXPECT_EQ(Column(p->qrItems, "MED_NAME"),
              (QVariantList{QStringLiteral("Ибуклин таб. №10"), QStringLiteral("Панадол таб. №12")}));
    EXPECT_EQ(p->qrItems->FBN(u"BONUS_ONE")->DisplayText(), QStringLiteral("3,50"));
    EXPECT_EQ(Titles(p, true), (QStringList{QStringLiteral("Товар"), QStringLiteral("Производитель"),
                                            QStringLiteral("Бонус за штуку")}));
    EXPECT_EQ(Titles(p, false), (QStringList{QStringLiteral("Страна"), QStringLiteral("Код товара")}));
    // The goods name shows whole in its tool tip.
    QTableView* view = p->frGrid->Grid->View();
    // The model is addressed by the column's ID, found through its field name, so the lookup does
    // not depend on where the column is displayed.
    const QModelIndex cell = view->model()->index(0, p->frGrid->Grid->Columns().ColumnByField(QStringLiteral("MED_NAME"))->ID());
    const QPoint at = view->visualRect(cell).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    // Item views handle tool tips in their viewport, so the event goes there, with its position in
    // viewport coordinates as visualRect() returns them.
    QCoreApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Ибуклин таб. №10"));
    // The tool tip text is shared by the whole process; hiding it keeps it from lingering into
    // later checks.
    QToolTip::hideText();
    host->SetRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 4332});
    host->RowChanged();
    EXPECT_EQ(Column(p->qrItems, "MED_ID"), (QVariantList{43304}));
}

TEST_F(DockPanelsTest, GoodsOfTheDayAreReadOncePerBillFromTheRegistersDepartments)
{
    // The host is registered as the sale window as well, so master and sale window are one object
    // here. That is the condition under which adding to the bill works; the last test covers the
    // other case.
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfProAptDayMeds"});
    SetSaleWindow(host);
    // The sixth value of the row is the bill number, and 0 means the bill has none yet.
    auto* p = Show<TdfProAptDayMeds>(host, {kParacetamol, 43301, 4331, QVariant(), QVariant(), 0});
    EXPECT_EQ(p->ItemsOpenCount(), 0) << "no bill number yet: nothing is read";
    EXPECT_FALSE(p->qrItems->Active());

    host->SetRow({kParacetamol, 43301, 4331, QVariant(), QVariant(), 901});
    host->RowChanged();
    ASSERT_EQ(p->ItemsOpenCount(), 1);
    EXPECT_EQ(p->qrItems->ParamByName(u"pos_id")->AsInteger(), kPos);
    // Current events of type 60 only, this node's programme departments, the register's
    // departments, more than one whole pack; by priority.
    const QList<qint64> iids = IIDs(p->qrItems);
    // Guards the indexing of the three entries below.
    ASSERT_EQ(iids.size(), 3);
    // The first two are compared as a set, leaving their mutual order open; only kParacetamol has
    // a fixed place, the last.
    EXPECT_EQ((QSet<qint64>{iids[0], iids[1]}), (QSet<qint64>{kIbuklin, kIbuklin2}));
    EXPECT_EQ(iids[2], kParacetamol);
    EXPECT_EQ(Column(p->qrItems, "PLAN_QTTY_PROVISOR").value(2).toInt(), 3);
    EXPECT_TRUE(p->frGrid->Grid->View()->horizontalHeader()->styleSheet().contains(QStringLiteral("rgb(192, 220, 192)")));
    EXPECT_TRUE(p->frGrid->Grid->View()->verticalHeader()->styleSheet().contains(QStringLiteral("rgb(192, 220, 192)")));
    EXPECT_EQ(p->frGrid->Grid->View()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(Titles(p, true), (QStringList{QStringLiteral("Товар дня"), QStringLiteral("Кол-во"),
                                            QStringLiteral("Цена розничная"), QStringLiteral("План сотрудника шт")}));

    // Lines added to the same bill: the row moves, the list is not read again.
    host->SetRow({kPanadol, 43307, 4331, QVariant(), QVariant(), 901});
    host->RowChanged();
    // A repeated notification for the same row must not cause a read either.
    host->RowChanged();
    EXPECT_EQ(p->ItemsOpenCount(), 1);
    // The next bill gets its number: read once more.
    host->SetRow({kPanadol, 43307, 4331, QVariant(), QVariant(), 902});
    host->RowChanged();
    host->RowChanged();
    EXPECT_EQ(p->ItemsOpenCount(), 2);
    EXPECT_EQ(p->LastDocID(), 902);

    // "Добавить в чек" (the grid's default action) hands the row's party to the sale window.
    EXPECT_EQ(p->frGrid->DefAction(), p->actAddItem);
    // The last record is kParacetamol while the master stands on kPanadol, so the logged call
    // shows that the goods come from the panel's row and not from the master's.
    p->qrItems->Last();
    p->UpdateActions();
    EXPECT_TRUE(p->actAddItem->isEnabled());
    p->actAddItem->trigger();
    EXPECT_EQ(log, QStringList{QStringLiteral("sale AltChoice %1").arg(kParacetamol)});
    host->Right = false;
    p->UpdateActions();
    EXPECT_FALSE(p->actAddItem->isEnabled()) << "without the stock-choice right";
    // The log must stay at the one entry made before the right was withdrawn.
    p->actAddItem->trigger();
    EXPECT_EQ(log.size(), 1);
}

TEST_F(DockPanelsTest, GoodsOfTheDayAddNothingWhenTheMasterIsNotTheSaleWindow)
{
    // A separate recorder takes the role of the sale window, so the panel's master is a different
    // object from it.
    SaleRecorder sale(&log);
    SetSaleWindow(&sale);
    TfrmPanelHost* host = Host({"TdfProAptDayMeds"});
    // Bill number 5 is not 0, so the list is read as soon as the panel is shown.
    auto* p = Show<TdfProAptDayMeds>(host, {kParacetamol, 43301, 4331, QVariant(), QVariant(), 5});
    ASSERT_EQ(IIDs(p->qrItems).size(), 3);
    p->UpdateActions();
    // The action remains enabled, so its state alone does not keep the goods out of the bill;
    // triggering it has to end without a call to the sale window.
    EXPECT_TRUE(p->actAddItem->isEnabled());
    p->actAddItem->trigger();
    EXPECT_TRUE(log.isEmpty()) << log.join(u',').toStdString();
}

} // namespace
} // namespace kel::pos::test

#include "DockPanelsTest.moc"
