// "Все товары" on an embedded database, offscreen: the server search (more than two characters,
// every word bound, in any order), the department's stock and last delivery price, the shortage
// entry (one PR_KM_DEFICIT call for the register's own department, the row never keeping the
// entered values, also when the dialog is cancelled or the call fails; read back by isql), the
// entry dialog's validation, and F5 from the department stock list handing a substitute to the
// bill, or nothing on Escape.
#include "NetStockFixture.h"

#include "goods/Deficit.h"
#include "goods/GoodsProcs.h"
#include "goods/StockPos.h"
#include "goods/UpSell.h"

#include "DialogDriver.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"

#include <QPushButton>
#include <QTimer>

namespace kel::pos::test {
namespace {

// The sale window as the stock list's caller: a party chosen there becomes a bill line.
class BillRecorder : public ISaleWindow {
public:
    void AddCard(TCardInfo&, bool) override {}
    void DeleteCard(const QString&) override {}
    void RefreshBill(int) override {}
    void InternalRefreshBill() override {}
    void AltChoice(qint64 IID) override { Lines << IID; }
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    int BillDepID() override { return kListDep; }
    void CancelBill(int, qint64) override {}
    QList<qint64> Lines;
};

// The department stock list with a test body run once it shows (from its own modal loop).
class TStockProbe : public TfrmStockPos {
public:
    std::function<void(TStockProbe*)> onShow;

protected:
    void FormShow() override
    {
        TfrmStockPos::FormShow();
        if (onShow)
            QTimer::singleShot(0, this, [this] {
                auto body = std::move(onShow);
                onShow = nullptr;
                body(this);
            });
    }
};

class DeficitTest : public NetStockFixture {
protected:
    static void SetUpTestSuite() { RegisterDockForm<TdfUpSell>(QStringLiteral("TdfUpSell")); }
    void BeforeConnect() override
    {
        // Painkillers offer substitutes.
        db->execute(QStringLiteral("update TRADEKIND set UP_SELL = 1 where TK_ID = 72"));
    }
    void TearDown() override
    {
        for (const QPointer<TfrmDeficit>& w : windows)
            delete w.data();
        DeficitProc = nullptr;
        NetStockFixture::TearDown();
    }
    TfrmDeficit* Shown(int dep, const QString& search)
    {
        auto* w = CreateForm<TfrmDeficit>();
        windows.push_back(w);
        w->SetDepID(dep);
        w->SetSearch(search);
        w->show();
        QApplication::processEvents();
        return w;
    }
    // The search text as the cashier types it into the grid's search panel.
    static void Search(TfrmDeficit* w, const QString& text)
    {
        w->frGrid->SetSearchFilter(text);
        w->frGrid->OnSearchTimer();
    }
    static QList<int> Goods(TfrmDeficit* w)
    {
        QList<int> out;
        for (const QVariant& v : Column(w->qrMain, "MED_ID"))
            out << v.toInt();
        return out;
    }
    // The calls PR_KM_DEFICIT recorded, through the register's own connection.
    QStringList Calls()
    {
        TIBCQuery q;
        q.SetConnection(dmConnect->Connect);
        q.SetTransaction(dmConnect->trRead);
        q.SetSQL(QStringLiteral("select UKIND, OLD_DEFICIT_ID, POS_ID, DEP_ID, MED_ID, QTTY, COMMENT "
                                "from KM_DEFICIT_CALLS order by CALL_NO"));
        q.Open();
        return Rows(&q, {"UKIND", "OLD_DEFICIT_ID", "POS_ID", "DEP_ID", "MED_ID", "QTTY", "COMMENT"});
    }
    static void ExpectRowKeepsNothing(TfrmDeficit* w)
    {
        EXPECT_EQ(w->qrMain->State(), dsBrowse);
        EXPECT_FALSE(w->qrMain->UpdatesPending());
        EXPECT_TRUE(w->qrMain->FBN(u"QTTY")->IsNull());
        EXPECT_TRUE(w->qrMain->FBN(u"COMMENT")->IsNull());
    }

    std::vector<QPointer<TfrmDeficit>> windows;
};

TEST_F(DeficitTest, MoreThanTwoCharactersSearchTheCatalogueWordsInAnyOrder)
{
    TfrmDeficit* w = Shown(kListDep, QString());
    ASSERT_TRUE(w->qrMain->Active());
    EXPECT_TRUE(w->frGrid->ServerSearch());
    EXPECT_EQ(w->frGrid->DefAction(), w->actDeficit);
    EXPECT_EQ(Goods(w), QList<int>());
    EXPECT_FALSE(w->actDeficit->isEnabled()) << "no row, no entry";
    struct Case {
        const char* typed;
        QList<int> goods;   // by name
    };
    const Case cases[] = {
        {"ас", {}},
        {"   ка  ", {}},
        {"кард асп", {kAspirinCardio, kCardioAspirin}},
        {"АСП КАРД", {kAspirinCardio, kCardioAspirin}},
        {"кард", {kAspirinCardio, kStrips, kCardioAspirin}},   // not the group row
        {"o'к", {kPlasterQuote}},
        {"50%_", {kBandagePercent}},
        {"бинт 50", {kBandagePercent, kBandage500}},
        {"'; --", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Search(w, QString::fromUtf8(c.typed));
        EXPECT_EQ(Goods(w), c.goods);
        EXPECT_EQ(w->actDeficit->isEnabled(), !c.goods.isEmpty());
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }
    // Each word is its own parameter; the statement holds none of the typed text.
    Search(w, QStringLiteral("o'к кард"));
    EXPECT_EQ(w->qrMain->MacroByName(u"CFILTER")->Value(),
              QStringLiteral("upper(md.med_name) containing :CWORD1 and upper(md.med_name) containing :CWORD2"));
    EXPECT_EQ(w->qrMain->ParamByName(u"CWORD1")->AsString(), QStringLiteral("O'К"));
}

TEST_F(DeficitTest, StockAndPriceComeFromTheDepartmentAndTheLastDelivery)
{
    struct Case {
        int dep;
        QStringList rows;   // MED_ID|LAST_SUPPLY_DATE|RPRICE|STQTTY
    };
    const Case cases[] = {
        // The newer party was delivered last; the price is the stocked items' lowest. The
        // strips never came to 11: no date, the stocked item's price.
        {kListDep, {"3441|01.06.2026|150,00|6,000", "3447||720,00|3,000", "3442|01.02.2026|90,00|1,500"}},
        // Department 12 had the strips once and holds nothing: the delivery's price.
        {kDefDep, {"3441|||0,000", "3447|10.01.2026|700,00|0,000", "3442|||0,000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dep);
        TfrmDeficit* w = Shown(c.dep, QStringLiteral("кард"));
        EXPECT_EQ(w->qrMain->ParamByName(u"dep_id")->AsInteger(), c.dep);
        QStringList rows;
        for (w->qrMain->First(); !w->qrMain->Eof(); w->qrMain->Next()) {
            QStringList cells;
            for (const char* f : {"MED_ID", "LAST_SUPPLY_DATE", "RPRICE", "STQTTY"})
                cells << w->qrMain->FBN(QString::fromLatin1(f))->DisplayText();
            rows << cells.join(u'|');
        }
        EXPECT_EQ(rows, c.rows);
    }
    // Goods in stock are blue.
    TfrmDeficit* w = windows.front();
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("MED_ID"), kStrips));
    TColor font = clWindowText, back = clWindow;
    w->frGrid->PaintGrid->CalcColors(font, back);
    EXPECT_EQ(font, clBlue);
}

TEST_F(DeficitTest, AShortageIsRecordedOnceForTheRegistersDepartmentAndTheRowKeepsNothing)
{
    TfrmDeficit* w = Shown(kListDep, QStringLiteral("кардиоасп"));
    ASSERT_EQ(Goods(w), QList<int>{kCardioAspirin});
    struct Case {
        const char* what;
        bool confirm;
        bool fail;
        QStringList calls;     // all calls so far
        const char* message;   // shown, or null
    };
    const Case cases[] = {
        {"cancelled", false, false, {}, nullptr},
        {"recorded", true, false, {"1|null|4101|12|3442|5|Дефектура"}, nullptr},
        {"the procedure fails", true, true,
         {"1|null|4101|12|3442|5|Дефектура", "1|null|4101|12|3442|5|Дефектура"}, "Дефектура недоступна"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        db->execute(c.fail ? QStringLiteral("update or insert into KM_DEFICIT_FAIL (ID) values (1) matching (ID)")
                           : QStringLiteral("delete from KM_DEFICIT_FAIL"));
        int qttyOffered = 0;
        w->OnRunEditDialog = [&](TDataSet* row) {
            qttyOffered = row->FBN(u"QTTY")->AsInteger();
            EXPECT_EQ(row->State(), dsEdit);
            row->FBN(u"QTTY")->SetAsInteger(5);
            row->FBN(u"COMMENT")->SetAsString(QStringLiteral("Дефектура"));
            // As the dialog does: OK posts the row, Cancel leaves the edit.
            if (c.confirm)
                row->Post();
            return c.confirm;
        };
        w->actDeficit->trigger();
        EXPECT_EQ(qttyOffered, 1);
        EXPECT_EQ(Calls(), c.calls);
        ASSERT_EQ(messages.size(), c.message ? 1 : 0) << messages.join(u'\n').toStdString();
        if (c.message) {
            EXPECT_TRUE(messages.front().contains(QString::fromUtf8(c.message))) << messages.front().toStdString();
        }
        ExpectRowKeepsNothing(w);
    }
    // isql reads what the register recorded: one shortage, for department 12.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    owner.reset();
    EXPECT_EQ(kel::test::isqlRowsUtf8(db->path(), QStringLiteral("select POS_ID || '|' || DEP_ID || '|' || MED_ID || '|' "
                                                                   "|| QTTY || '|' || COMMENT from KM_DEFICIT")),
              QStringList{"4101|12|3442|5|Дефектура"});
}

TEST_F(DeficitTest, TheEntryDialogRefusesAMissingOrOutOfRangeQuantity)
{
    TfrmDeficit* w = Shown(kListDep, QStringLiteral("кард асп"));
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("MED_ID"), kAspirinCardio));
    QStringList seen;
    QString rangeError;
    OnDialog<TfrmDeficitEdit>([&](TfrmDeficitEdit* d) {
        seen << d->windowTitle() << d->edMED_NAME->text() << d->edVendorName->text() << d->edQTTY->text()
             << d->cbCOMMENT->Items().join(u',');
        EXPECT_TRUE(d->edMED_NAME->ReadOnly());
        EXPECT_TRUE(d->edCountryName->ReadOnly());
        EXPECT_FALSE(d->edQTTY->ReadOnly());
        // Offscreen the dialog is not always made active on its own: activate it as the window
        // system would, then the focus rule of its activation holds.
        QApplication::setActiveWindow(d);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), d->edQTTY);
        // No quantity: refused, the dialog stays.
        d->DS()->FBN(u"QTTY")->Clear();
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        try {
            d->DS()->FBN(u"QTTY")->SetAsInteger(1000001);
        } catch (const std::exception& e) {
            rangeError = GetDisplayMessage(e);
        }
        d->DS()->FBN(u"QTTY")->SetAsInteger(3);
        d->cbCOMMENT->setEditText(QStringLiteral("Нет у поставщика"));
        d->DS()->FBN(u"COMMENT")->SetAsString(QStringLiteral("Нет у поставщика"));
        d->btnOk->click();
    });
    w->actDeficit->trigger();
    EXPECT_EQ(seen, (QStringList{"Добавить в дефицит", "Аспирин Кардио таб. 100мг №28", "Байер", "1",
                                 "Дорого,Дефектура,Бой/брак"}));
    EXPECT_EQ(messages, QStringList{"Поле 'Кол-во' должно иметь значение"});
    EXPECT_TRUE(rangeError.contains(QStringLiteral("Допустимый диапазон от 1 до 1000000"))) << rangeError.toStdString();
    EXPECT_EQ(Calls(), QStringList{"1|null|4101|12|3441|3|Нет у поставщика"});
    ExpectRowKeepsNothing(w);
}

TEST_F(DeficitTest, F5FromTheStockListHandsAChosenSubstituteToTheBillAndEscapeNothing)
{
    SetDeficitProcs();
    ASSERT_TRUE(bool(DeficitProc));
    struct Case {
        const char* what;
        bool choose;
    };
    for (const Case c : {Case{"a substitute", true}, Case{"Escape", false}}) {
        SCOPED_TRACE(c.what);
        BillRecorder sale;
        SetSaleWindow(&sale);
        auto stock = std::make_unique<TStockProbe>();
        stock->EnsureCreated();
        stock->SetDepID(kListDep);
        int depShown = 0;
        int panelDep = 0;
        QList<qint64> offered;
        QString searched;
        OnDialog<TfrmDeficit>([&](TfrmDeficit* d) {
            depShown = d->DepID();
            searched = d->frGrid->SearchStr();
            if (!c.choose) {
                d->actQuit->trigger();
                return;
            }
            ASSERT_TRUE(d->qrMain->Locate(QStringLiteral("MED_ID"), kAspirinCardio));
            d->DockingHolder->UpdateAllForms();
            QCoreApplication::sendPostedEvents(nullptr, TdfBase::RefreshEvent);
            auto* up = qobject_cast<TdfUpSell*>(d->DockingHolder->Forms[0]->Form());
            ASSERT_NE(up, nullptr);
            panelDep = up->qrItems->ParamByName(u"DEP_ID")->AsInteger();
            for (const QVariant& v : Column(up->qrItems, "IID"))
                offered << v.toLongLong();
            ASSERT_TRUE(up->qrItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(kCardioAspirinParty)));
            up->UpdateActions();
            up->actAddItem->trigger();
        });
        stock->onShow = [&](TStockProbe* s) {
            s->frGrid->SetSearchFilter(QStringLiteral("асп кард"));
            s->actDeficit->trigger();
            // Back from "Все товары" without a substitute the cashier leaves the list too.
            if (s->isVisible())
                s->actClose->trigger();
        };
        // The sale window's F3: the party the list hands back becomes a bill line.
        if (stock->ChoiceOne(nullptr))
            sale.AltChoice(stock->SourceDS()->FBN(u"IID")->AsLargeInt());
        EXPECT_EQ(depShown, kListDep);
        EXPECT_EQ(searched, QStringLiteral("асп кард"));
        if (c.choose) {
            EXPECT_EQ(panelDep, kListDep);
            EXPECT_TRUE(offered.contains(kCardioAspirinParty));
            EXPECT_EQ(sale.Lines, QList<qint64>{kCardioAspirinParty});
        } else {
            EXPECT_TRUE(sale.Lines.isEmpty());
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        SetSaleWindow(nullptr);
        stock.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace kel::pos::test
