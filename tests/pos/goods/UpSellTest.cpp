// The substitute, cross-sell and category-chain panels on an embedded database, offscreen: which
// goods are suggested and in which order, the price segments, "Только с баллами", the synonym
// and "no better" highlighting, where "Добавить в чек" and "Выбор" hand the party, the cross-sell
// groups with the key-phrase level, and the chains browser's lists and arrow keys.
#include "PanelsFixture.h"

#include "goods/CrossSell.h"
#include "goods/DisPrices.h"
#include "goods/StockPos.h"
#include "goods/TKChains.h"
#include "goods/UpSell.h"

#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "uiframework/highlight/PaintGrid.h"

#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace kel::pos::test {
namespace {

// The department stock list with a test body run once it shows (from its own modal loop).
class TStockProbe : public TfrmStockPos {
public:
    // Run by FormShow from a timer once the form is up. Set it before ChoiceOne is called, since
    // that call does not return until the window closes. Left empty, the form shows as usual.
    std::function<void(TStockProbe*)> onShow;

protected:
    void FormShow() override
    {
        // The base class shows the form first. The zero timer then puts the body off until the
        // event loop turns, so it meets a window whose FormShow has already returned. With this as
        // the timer's context the call is dropped if the form is destroyed before that.
        TfrmStockPos::FormShow();
        if (onShow)
            QTimer::singleShot(0, this, [this] {
                // The body is moved into a local and the member cleared before the call, so
                // another show does not repeat it. A moved-from std::function is left in an
                // unspecified state, hence the explicit nullptr.
                auto body = std::move(onShow);
                onShow = nullptr;
                body(this);
            });
    }
};

constexpr TColor kSynonymBack = 0xFFDFFF;
constexpr TColor kGrayText = TColor(0xFF000011);
constexpr TColor kInfoBack = TColor(0xFF000018);
constexpr TColor kLightGreen = 0xEEFEDB;

// The master row most tests start from. Its fourth value is what the panel returns as MInterID();
// rows that leave it off give 0 there, which the synonym test relies on.
const MasterRow kMasterFever{kParacetamol, 43301, 4331, 4331, QVariant(), 700};

class UpSellTest : public PanelsFixture {
protected:
    static void SetUpTestSuite()
    {
        // Hosts ask for their panels by these names, so the classes are registered once, before
        // the first test of the suite.
        RegisterDockForm<TdfUpSell>(QStringLiteral("TdfUpSell"));
        RegisterDockForm<TdfCrossSell>(QStringLiteral("TdfCrossSell"));
        RegisterDockForm<TdfTKChains>(QStringLiteral("TdfTKChains"));
        RegisterDockForm<TdfDisPrices>(QStringLiteral("TdfDisPrices"));
    }
    // The rows for which the substitutes' event item holds.
    static QList<qint64> Marked(TdfUpSell* p, const QString& item)
    {
        // EventItemTrue answers for the dataset's current row, so the loop has to move the cursor.
        // The cursor is left at the end: a caller that needs a certain row must locate it
        // afterwards.
        QList<qint64> out;
        TDataSet* ds = p->qrItems;
        for (ds->First(); !ds->Eof(); ds->Next())
            if (p->EventItemTrue(item))
                out << ds->FBN(u"IID")->AsLargeInt();
        return out;
    }
    static void Key(QWidget* w, int key)
    {
        // sendEvent delivers before it returns, so the caller can check the focus on the next
        // line. Only the press is sent, straight to the given widget, with no release.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }
    // tbItems as "kind:text" lines (heading rows show their group's text).
    static QStringList Layout(TdfCrossSell* p)
    {
        // An item row gives its bare IID, a heading such as the vitamins gives "1:Витамины", so
        // one list checks both the order and the nesting. The walk moves the cursor of tbItems to
        // the end.
        QStringList out;
        TDataSet* t = p->tbItems;
        for (t->First(); !t->Eof(); t->Next()) {
            const int kind = t->FBN(u"ROW_KIND")->AsInteger();
            out << (kind == TdfCrossSell::rkItem ? QString::number(t->FBN(u"IID")->AsLargeInt())
                                                  : QStringLiteral("%1:%2").arg(kind).arg(t->FBN(u"MED_NAME")->DisplayText()));
        }
        return out;
    }
};

TEST_F(UpSellTest, SubstitutesTakeOnePartyPerGoodsTheMastersSegmentFirst)
{
    // The second argument of Host makes the panels fixed. With it the panel shows plHeader, and
    // without it, as in the next test, the header stays hidden.
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfUpSell"}, true);
    SetSaleWindow(host);
    auto* p = Show<TdfUpSell>(host, kMasterFever);
    // Not the master goods, not the expired party, not less than a pack; exactly one pack is
    // enough; Ибуклин by its sooner expiry; segment 1 (score, then markup), then the others.
    EXPECT_EQ(IIDs(p->qrItems), (QList<qint64>{kIbuklin2, kPanadol, kCitramon, kNurofen, kTheraflu}));
    EXPECT_EQ(p->qrItems->ParamByName(u"price_segment")->AsInteger(), 1);
    EXPECT_EQ(p->MainScore().toString(2), QStringLiteral("1.00"));
    EXPECT_EQ(p->MInterID(), 4331);
    // Only the first two phrases are compared, those of kIbuklin2 and kPanadol at the head of the
    // list above.
    EXPECT_EQ(Column(p->qrItems, "KEY_PHRASE").mid(0, 2),
              (QVariantList{QStringLiteral("Два в одном"), QStringLiteral("Тот же парацетамол")}));
    // Neither of these two may be left open behind the filled list.
    EXPECT_FALSE(p->qrMainItem->Active());
    EXPECT_FALSE(p->qrMainMed->Active());
    // Fixed: no border, the caption in the header.
    EXPECT_TRUE(p->plHeader->isVisible());
    EXPECT_EQ(p->lbHeader->text(), p->windowTitle());

    struct Case {
        const char* what;
        MasterRow row;
        int segment;   // -1: Null
        QList<qint64> iids;
    };
    const Case cases[] = {
        {"a category without substitutes", {kPlaster, 43311, 4333}, 2, {}},
        {"a category without price bounds: segment 2", {kAmbrobene, 43351, 4335}, 2, {kDoctorMom}},
        // Segment 3 holds only the master itself: the others by score, then markup.
        {"a dear master", {kNurofen, 43303, 4331, 4333}, 3, {kIbuklin2, kPanadol, kParacetamol, kTheraflu, kCitramon}},
        {"no goods on the row", {}, -1, {}},
    };
    // One panel lives through all the cases, so each of them also shows that nothing of the
    // previous row remains. The last one must turn the segment from 3 to Null and empty the list.
    for (const Case& c : cases) {
        host->SetRow(c.row);
        host->RowChanged();
        SCOPED_TRACE(c.what);
        TParam* segment = p->qrItems->ParamByName(u"price_segment");
        // Null is tested by itself, so that a missing segment cannot pass for some number.
        if (c.segment < 0)
            EXPECT_TRUE(segment->IsNull());
        else
            EXPECT_EQ(segment->AsInteger(), c.segment);
        EXPECT_EQ(IIDs(p->qrItems), c.iids);
    }
}

TEST_F(UpSellTest, ScoreOnlyKeepsPositiveScoresAndIsStoredUnderThePanelsKey)
{
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfUpSell"});
    SetSaleWindow(host);
    auto* p = Show<TdfUpSell>(host, kMasterFever);
    EXPECT_FALSE(p->ScoreOnly()) << "nothing stored: unchecked";
    EXPECT_FALSE(p->plHeader->isVisible()) << "a docking panel has no header";
    // The action is a toggle and re-reads the list by itself, with no RowChanged from the host. Of
    // the five substitutes kCitramon and kTheraflu drop out, and the order of the other three does
    // not change.
    p->actScoreOnly->trigger();
    EXPECT_TRUE(p->ScoreOnly());
    EXPECT_EQ(IIDs(p->qrItems), (QList<qint64>{kIbuklin2, kPanadol, kNurofen}));
    EXPECT_EQ(p->actScoreOnly->property("ImageIndex").toInt(), 10);
    // The key joins the panel's class with the class of its master window, so the option is kept
    // apart for each kind of window the panel is docked in.
    EXPECT_EQ(p->FormKey(), QStringLiteral("TdfUpSell_TfrmSaleStub"));
    EXPECT_EQ(p->Storage()->ReadStr(QStringLiteral("ScoreOnly"), QStringLiteral("<none>")), QStringLiteral("1"));
    p->actScoreOnly->trigger();
    EXPECT_EQ(IIDs(p->qrItems).size(), 5);
    EXPECT_EQ(p->Storage()->ReadStr(QStringLiteral("ScoreOnly"), QStringLiteral("<none>")), QStringLiteral("<none>"))
        << "the default is not stored";
}

TEST_F(UpSellTest, SynonymsAreTintedAndGoodsNoBetterThanTheMasterGreyed)
{
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfUpSell"});
    SetSaleWindow(host);
    auto* p = Show<TdfUpSell>(host, kMasterFever);
    EXPECT_EQ(Marked(p, QStringLiteral("SYNONIM")), (QList<qint64>{kPanadol}));
    // Master score 1: 1.2 rounds to 1, no score counts as 0.
    EXPECT_EQ(Marked(p, QStringLiteral("BAD")), (QList<qint64>{kPanadol, kCitramon, kTheraflu}));
    // Marked has run the cursor to the end, and CalcColors works on the current row, so the row is
    // located again first.
    ASSERT_TRUE(p->qrItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol)));
    // CalcColors takes both colours by reference and changes those a rule applies to, so they
    // start at the window defaults. On kPanadol two rules meet: the synonym rule sets the
    // background and the "no better" rule the font.
    TColor font = clWindowText, back = clWindow;
    p->frGrid->PaintGrid->CalcColors(font, back);
    EXPECT_EQ(back, kSynonymBack);
    EXPECT_EQ(font, kGrayText);
    ASSERT_TRUE(p->qrItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kNurofen)));
    // The previous call has overwritten both variables. Without this reset the plain row would
    // seem to carry kPanadol's colours.
    font = clWindowText;
    back = clWindow;
    p->frGrid->PaintGrid->CalcColors(font, back);
    EXPECT_EQ(back, clWindow);
    EXPECT_EQ(font, clWindowText);

    // A master without an international name has no synonyms, not even goods without one.
    host->SetRow({kParacetamol, 43301, 4331});
    // SetRow only changes the stub's data; the panel learns of it through RowChanged, so the two
    // calls go together.
    host->RowChanged();
    EXPECT_EQ(p->MInterID(), 0);
    EXPECT_TRUE(Marked(p, QStringLiteral("SYNONIM")).isEmpty());
}

TEST_F(UpSellTest, UnderAllGoodsTheSegmentComesFromThePriceAndTheMasterScoresNothing)
{
    // The recorder stands in for the sale window while another window is the master. Both write to
    // the same log, and the word "sale" or "master" at the start of an entry tells which of them
    // got the party.
    SaleRecorder sale(&log);
    SetSaleWindow(&sale);
    TfrmDeficit* host = Host<TfrmDeficit>({"TdfUpSell"}, true);
    // The first value is Null, as a row of this window has no party. The price in the fifth place
    // decides the segment instead: 80 falls into segment 1 and 350, further down, into segment 3.
    auto* p = Show<TdfUpSell>(host, {QVariant(), 43301, 4331, 4331, 80});
    EXPECT_EQ(p->qrItems->ParamByName(u"price_segment")->AsInteger(), 1);
    // With a master score of 0 the limit for greying drops as well. The 1.2 of kPanadol rounds to
    // 1, which is above 0, so it is not greyed here, while against a master score of 1 it was.
    EXPECT_EQ(p->MainScore(), Money());
    EXPECT_EQ(IIDs(p->qrItems), (QList<qint64>{kIbuklin2, kPanadol, kCitramon, kNurofen, kTheraflu}));
    // Only what rounds to 0 or less is greyed.
    EXPECT_EQ(Marked(p, QStringLiteral("BAD")), (QList<qint64>{kCitramon, kTheraflu}));
    host->SetRow({QVariant(), 43301, 4331, 4331, 350});
    host->RowChanged();
    EXPECT_EQ(p->qrItems->ParamByName(u"price_segment")->AsInteger(), 3);
    EXPECT_EQ(IIDs(p->qrItems).first(), kNurofen);
    // The party goes back to the all-goods window.
    p->UpdateActions();
    p->actAddItem->trigger();
    // The recorder is the registered sale window, yet the entry must begin with "master": under
    // this window the choice belongs to the panel's own host.
    EXPECT_EQ(log, QStringList{QStringLiteral("master AltChoice %1").arg(kNurofen)});
}

TEST_F(UpSellTest, AddToBillGoesToTheSaleWindowOrTheMastersChoice)
{
    struct Case {
        const char* what;
        bool saleMaster;
        bool canAdd, right;
        // A null text stands for two expectations at once: the action is disabled, and triggering
        // it leaves the log empty.
        const char* expected;   // null: nothing
    };
    const Case cases[] = {
        {"sale window master", true, true, true, "sale AltChoice %1"},
        {"stock list master", false, true, true, "master AltChoice %1"},
        {"the bill takes no line now", true, false, true, nullptr},
        {"no stock-choice right", false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder and the hosts of all the cases share the fixture's log, so it is emptied
        // before each case.
        log.clear();
        SaleRecorder other(&log);
        TfrmPanelHost* host = nullptr;
        // In the first branch one window is both the master and the sale window. In the second the
        // master is a plain host, and the recorder is registered only as the sale window.
        if (c.saleMaster) {
            auto* sale = Host<TfrmSaleStub>({"TdfUpSell"}, true);
            sale->CanAdd = c.canAdd;
            sale->Right = c.right;
            SetSaleWindow(sale);
            host = sale;
        } else {
            // CanAdd and Right are set on the sale window although another window is the master.
            // The "no stock-choice right" case thus shows that the permission is asked of the sale
            // window, while the party itself goes to the master.
            other.CanAdd = c.canAdd;
            other.Right = c.right;
            SetSaleWindow(&other);
            host = Host({"TdfUpSell"}, true);
        }
        auto* p = Show<TdfUpSell>(host, kMasterFever);
        // The add action is also the grid's default action.
        EXPECT_EQ(p->frGrid->DefAction(), p->actAddItem);
        p->qrItems->First();
        // The enabled state is brought up to date by hand, after the row and the rights are in
        // place.
        p->UpdateActions();
        EXPECT_EQ(p->actAddItem->isEnabled(), c.expected != nullptr);
        // Triggered in the disabled cases too: a disabled action ignores trigger(), and the empty
        // log proves that nothing was handed over.
        p->actAddItem->trigger();
        EXPECT_EQ(log, c.expected ? QStringList{QString::fromLatin1(c.expected).arg(kIbuklin2)} : QStringList());
        host->close();
        // The recorder lives only until the end of this iteration, so its registration is
        // withdrawn while it still exists. Otherwise the next case would begin with a pointer to a
        // destroyed object.
        SetSaleWindow(nullptr);
    }
}

TEST_F(UpSellTest, StatusBarsShowTheRowsKeyPhraseAndPlace)
{
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfUpSell", "TdfCrossSell"}, true);
    SetSaleWindow(host);
    // The last argument is the panel's position in the list given to Host: 0 for the substitutes,
    // 1 for the cross-sell below.
    auto* up = Show<TdfUpSell>(host, kMasterFever, 0);
    // The key phrase goes to the status bar while its column is hidden.
    EXPECT_FALSE(up->StatusBar->isHidden());
    ASSERT_TRUE(up->qrItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol)));
    // The status bar follows the row on the grid's timer. Calling the handler directly saves the
    // test from waiting for it.
    up->frGrid->OnGridTimer();
    EXPECT_EQ(up->sbKeyPhrase->text(), QStringLiteral("Тот же парацетамол"));
    // Once the phrase has its own visible column the bar would only repeat it, so it has to
    // disappear.
    up->frGrid->Grid->Columns().ColumnByField(QStringLiteral("KEY_PHRASE"))->SetVisible(true);
    up->UpdateStatusBarVisible();
    EXPECT_TRUE(up->StatusBar->isHidden());

    auto* cross = Show<TdfCrossSell>(host, kMasterFever, 1);
    ASSERT_TRUE(cross->tbItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kAscorbic)));
    cross->frGrid->OnGridTimer();
    EXPECT_EQ(cross->sbPlace->text(), QStringLiteral("Холодильник"));
    EXPECT_EQ(cross->lbKeyPhrase->text(), QStringLiteral("Витамины для иммунитета"));
    // The second row has no place. It is checked after one that has, to see that the old text is
    // cleared and does not linger.
    ASSERT_TRUE(cross->tbItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kDoctorMom)));
    cross->frGrid->OnGridTimer();
    EXPECT_EQ(cross->sbPlace->text(), QString());
    EXPECT_EQ(cross->lbKeyPhrase->text(), QStringLiteral("Сироп от кашля"));
}

TEST_F(UpSellTest, OnTheStockListTheDepartmentIsTheListsAndTheChoiceClosesIt)
{
    SaleRecorder sale(&log);
    SetSaleWindow(&sale);
    // Held by the test, because the form's dataset is read after the window has closed.
    auto frm = std::make_unique<TStockProbe>();
    // Creates the form without showing it, so that the department can be set and the two docked
    // panels counted before the modal loop starts.
    frm->EnsureCreated();
    frm->SetDepID(kDep);
    ASSERT_EQ(frm->DockingHolder->Forms.Count(), 2);
    QList<qint64> substitutes, cardTypes;
    int depParam = 0;
    // Runs inside ChoiceOne's modal loop. The locals captured by reference outlive it, because
    // ChoiceOne returns only after the window has closed.
    frm->onShow = [&](TStockProbe* w) {
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kPanadol)));
        w->DockingHolder->MenuAction(1);   // "Скидки по картам"
        // A panel refreshes itself through a posted event. Delivering just that event type, with
        // no receiver named, fills the panel at once and leaves other posted events in the queue.
        QCoreApplication::sendPostedEvents(nullptr, TdfBase::RefreshEvent);
        auto* prices = qobject_cast<TdfDisPrices*>(w->DockingHolder->Forms[1]->Form());
        ASSERT_NE(prices, nullptr);
        for (const QVariant& v : Column(prices->qrItems, "CARDTYPE"))
            cardTypes << v.toLongLong();
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kParacetamol)));
        w->DockingHolder->MenuAction(0);   // "Замены"
        QCoreApplication::sendPostedEvents(nullptr, TdfBase::RefreshEvent);
        auto* up = qobject_cast<TdfUpSell*>(w->DockingHolder->Forms[0]->Form());
        ASSERT_NE(up, nullptr);
        depParam = up->qrItems->ParamByName(u"DEP_ID")->AsInteger();
        substitutes = IIDs(up->qrItems);
        // Reading the IIDs walked the dataset, so the cursor is put on the first substitute,
        // kIbuklin2, the party expected from the choice below.
        up->qrItems->First();
        up->UpdateActions();
        up->actAddItem->trigger();   // the stock list takes the party and closes with OK
        // If the choice did not close the window it is closed here, since otherwise ChoiceOne
        // would never return and the test would hang.
        if (w->isVisible())
            w->actClose->trigger();
    };
    const bool chosen = frm->ChoiceOne(nullptr);
    EXPECT_EQ(depParam, kDep);
    EXPECT_EQ(cardTypes, (QList<qint64>{0, 4331}));
    EXPECT_EQ(substitutes, (QList<qint64>{kIbuklin2, kPanadol, kCitramon, kNurofen, kTheraflu}));
    EXPECT_TRUE(chosen);
    // The list stood on kParacetamol when the panel was used, so finding kIbuklin2 here shows that
    // it moved to the party it was handed.
    EXPECT_EQ(frm->SourceDS()->FBN(u"IID")->AsLargeInt(), kIbuklin2);
    EXPECT_TRUE(log.isEmpty()) << "the stock list's own choice, not the sale window's";
    frm.reset();
    // Objects released with deleteLater wait for an event loop that no longer runs here.
    // Delivering the event now removes them before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(UpSellTest, HomeInTheSubstitutesMovesToTheMastersGrid)
{
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfUpSell"}, true);
    SetSaleWindow(host);
    auto* p = Show<TdfUpSell>(host, kMasterFever);
    // Qt reports a focus widget only within the active window, so the host is activated before any
    // focus is set or read.
    QApplication::setActiveWindow(host);
    p->frGrid->Grid->View()->setFocus();
    Key(p->frGrid->Grid->View(), Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), host->grid->View());
}

TEST_F(UpSellTest, CrossSellShowsTheBestPartyPerSegmentOfEachChainedCategory)
{
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfCrossSell"}, true);
    SetSaleWindow(host);
    auto* p = Show<TdfCrossSell>(host, kMasterFever);
    ASSERT_TRUE(p->qrItems->Active());
    // Vitamins (rating 1) in three segments; syrups (rating 2, no bounds) one; teas have no stock.
    const QStringList layout = Layout(p);
    // Two headings, three vitamins and one syrup make six rows. This is an ASSERT because the
    // lines below index into the list.
    ASSERT_EQ(layout.size(), 6) << layout.join(u',').toStdString();
    EXPECT_EQ(layout[0], QStringLiteral("1:Витамины"));
    // Compared as a set: the test settles which three parties belong to the group, not their order
    // inside it.
    EXPECT_EQ((QSet<QString>{layout[1], layout[2], layout[3]}),
              (QSet<QString>{QString::number(kAscorbic), QString::number(kComplivit), QString::number(kSupradin)}));
    EXPECT_EQ(layout[4], QStringLiteral("1:Сиропы"));
    EXPECT_EQ(layout[5], QString::number(kDoctorMom));
    EXPECT_EQ(p->GroupLevels(), QStringList{QStringLiteral("GROUP_KEY")});
    EXPECT_TRUE(p->plHeader->isVisible());
    EXPECT_EQ(p->lbHeader->text(), QStringLiteral("Допродажи"));

    // Highlighting defaults: the cheap segment light green, the dear one in the tooltip colour.
    const auto colorsOf = [&](qint64 iid) {
        // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void
        // and this lambda returns a colour.
        EXPECT_TRUE(p->tbItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(iid)));
        TColor font = clWindowText, back = clWindow;
        p->frGrid->PaintGrid->CalcColors(font, back);
        return back;
    };
    EXPECT_EQ(colorsOf(kAscorbic), kLightGreen);
    EXPECT_EQ(colorsOf(kSupradin), kInfoBack);
    EXPECT_EQ(colorsOf(kComplivit), clWindow);

    // Adding: a party row goes to the sale window; a heading row adds nothing.
    log.clear();
    // The first row is the heading of the vitamins, which has no party to hand over.
    p->tbItems->First();
    p->UpdateActions();
    EXPECT_FALSE(p->actAddItem->isEnabled());
    p->tbItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kDoctorMom));
    p->UpdateActions();
    ASSERT_TRUE(p->actAddItem->isEnabled());
    p->actAddItem->trigger();
    EXPECT_EQ(log, QStringList{QStringLiteral("sale AltChoice %1").arg(kDoctorMom)});
}

TEST_F(UpSellTest, KeyPhraseLevelIsAddedOnceAndStored)
{
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfCrossSell"}, true);
    SetSaleWindow(host);
    auto* p = Show<TdfCrossSell>(host, kMasterFever);
    EXPECT_FALSE(p->KeyPhraseInGrid());
    EXPECT_FALSE(p->plKeyPhrase->isHidden());
    // While the phrase is shown below the grid the status bar sits inside plKeyPhrase. When the
    // option hides that panel the bar needs another parent, or it would vanish with it.
    EXPECT_EQ(p->StatusBar->parentWidget(), p->plKeyPhrase);

    p->actKeyPhraseInGrid->trigger();
    EXPECT_EQ(p->GroupLevels(), (QStringList{QStringLiteral("GROUP_KEY"), QStringLiteral("KEY_PHRASE")}));
    EXPECT_TRUE(p->plKeyPhrase->isHidden());
    EXPECT_NE(p->StatusBar->parentWidget(), p->plKeyPhrase);
    EXPECT_EQ(p->Storage()->ReadStr(QStringLiteral("KeyPhraseInGrid"), QStringLiteral("<none>")), QStringLiteral("1"));
    const QStringList layout = Layout(p);
    // The six rows of the plain layout plus one phrase heading in each of the two groups. The
    // three vitamins share one phrase, so rows 2 to 4 are goods and the second group starts at row
    // 5.
    ASSERT_EQ(layout.size(), 8) << layout.join(u',').toStdString();
    EXPECT_EQ(layout[1], QStringLiteral("2:Витамины для иммунитета"));
    EXPECT_EQ(layout[6], QStringLiteral("2:Сироп от кашля"));
    // Applied again: still two levels.
    p->ApplyKeyPhraseOption(true);
    EXPECT_EQ(p->GroupLevels().size(), 2);
    EXPECT_EQ(Layout(p).size(), 8);

    // A new panel of this window reads the option at its creation.
    TfrmSaleStub* second = Host<TfrmSaleStub>({"TdfCrossSell"}, true);
    SetSaleWindow(second);
    // The second host is of the same class, so its panel has the same storage key and finds the
    // value stored by the first one.
    auto* q = Show<TdfCrossSell>(second, kMasterFever);
    EXPECT_TRUE(q->KeyPhraseInGrid());
    EXPECT_EQ(q->GroupLevels().size(), 2);

    // Switching off undoes everything: the second level goes, the status bar returns to its panel,
    // and the stored value is removed, as off is the default.
    p->actKeyPhraseInGrid->trigger();
    EXPECT_EQ(p->GroupLevels(), QStringList{QStringLiteral("GROUP_KEY")});
    EXPECT_EQ(Layout(p).size(), 6);
    EXPECT_EQ(p->StatusBar->parentWidget(), p->plKeyPhrase);
    EXPECT_EQ(p->Storage()->ReadStr(QStringLiteral("KeyPhraseInGrid"), QStringLiteral("<none>")), QStringLiteral("<none>"));
}

TEST_F(UpSellTest, ChainsBrowserListsTheCategoryAndItsChainsWithTheirStock)
{
    SaleRecorder sale(&log);
    SetSaleWindow(&sale);
    TfrmPanelHost* host = Host({"TdfTKChains"});
    auto* p = Show<TdfTKChains>(host, kMasterFever);
    EXPECT_EQ(p->IID(), kParacetamol);
    EXPECT_EQ(p->MNN(), 4331);
    // The master's own category comes first, then its chains. The teas are listed although they
    // have no stock, unlike in the cross-sell, where a group without goods has no heading.
    EXPECT_EQ(Column(p->qrGroups, "TK_NAME"),
              (QVariantList{QStringLiteral("Жаропонижающие"), QStringLiteral("Витамины"), QStringLiteral("Сиропы"),
                            QStringLiteral("Чаи травяные")}));
    // The master's own category first: its stock by score, then markup.
    ASSERT_TRUE(p->qrItems->Active());
    // Unlike the substitutes, this list shows both parties of Ибуклин and the master's own party
    // as well. Only the first five rows are compared.
    EXPECT_EQ(IIDs(p->qrItems).mid(0, 5), (QList<qint64>{kNurofen, kIbuklin2, kIbuklin, kPanadol, kParacetamol}));
    QList<qint64> synonyms;
    for (p->qrItems->First(); !p->qrItems->Eof(); p->qrItems->Next())
        if (p->EventItemTrue(QStringLiteral("SYNONIM")))
            synonyms << p->qrItems->FBN(u"IID")->AsLargeInt();
    EXPECT_EQ((QSet<qint64>(synonyms.begin(), synonyms.end())), (QSet<qint64>{kPanadol, kParacetamol}));

    // Another group: its stock by goods rank first; goods of kind 3 never.
    p->qrGroups->Next();
    EXPECT_EQ(p->qrItems->ParamByName(u"TK_ID")->AsInteger(), 4332);
    EXPECT_EQ(IIDs(p->qrItems), (QList<qint64>{kSupradin, kComplivit, kAscorbic, kRevit}));

    // The same party again: the lists stay; another category's party: only its chains.
    const int groupsAt = p->qrGroups->RecNo();
    // The groups stand on the second row at this point. A reload would put them back on the first,
    // so an unchanged RecNo shows that the repeated party was ignored.
    host->RowChanged();
    EXPECT_EQ(p->qrGroups->RecNo(), groupsAt);
    host->SetRow({kPlaster, 43311, 4333});
    host->RowChanged();
    EXPECT_EQ(Column(p->qrGroups, "TK_NAME"), (QVariantList{QStringLiteral("Витамины")}));

    // "Выбор" hands the party to the master's choice.
    p->qrItems->First();
    p->UpdateActions();
    ASSERT_TRUE(p->actChoice->isEnabled());
    p->actChoice->trigger();
    EXPECT_EQ(log, QStringList{QStringLiteral("master AltChoice %1").arg(kSupradin)});
    // The right is again the sale window's, although the choice goes to the master. Taking it away
    // disables the action at the next update.
    sale.Right = false;
    p->UpdateActions();
    EXPECT_FALSE(p->actChoice->isEnabled());
}

TEST_F(UpSellTest, ChainsBrowserArrowKeysMoveBetweenTheLists)
{
    TfrmSaleStub* host = Host<TfrmSaleStub>({"TdfTKChains"});
    SetSaleWindow(host);
    auto* p = Show<TdfTKChains>(host, kMasterFever);
    QApplication::setActiveWindow(p->window());
    QWidget* groups = p->frGroups->Grid->View();
    QWidget* items = p->frItems->Grid->View();
    groups->setFocus();
    Key(groups, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), items);
    // Left goes back only from the first visible column.
    const std::vector<TGridColumn*> visible = p->frItems->Grid->Columns().VisibleInOrder();
    ASSERT_GE(visible.size(), 2u);
    // The current column decides what Left does. From the second visible column the key belongs to
    // the grid and the focus must stay in the lower list.
    p->frItems->Grid->SetCurrentColumn(visible[1]->ID());
    Key(items, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), items);
    p->frItems->Grid->SetCurrentColumn(visible[0]->ID());
    Key(items, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), groups);
    // With the sale window as master the choice goes there.
    p->qrItems->First();
    p->UpdateActions();
    p->actChoice->trigger();
    EXPECT_EQ(log, QStringList{QStringLiteral("sale AltChoice %1").arg(kNurofen)});
}

} // namespace
} // namespace kel::pos::test
