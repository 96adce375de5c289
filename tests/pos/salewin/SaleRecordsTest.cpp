// A sale made in the sale window as the records read it afterwards: the bill, the stored lines
// (a sale's leave the stock: negative), the shift's bill list, the return search and the return
// made from it; the bill's sum, number and creation time the shift totals and the return list
// show; the senior cashier who confirmed a line's removal, on that bill.
#include "SaleWindowFixture.h"

#include "EventWait.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/logon/UserDM.h"
#include "goods/ChoiceReturn.h"
#include "goods/SmenBills.h"
#include "salewin/ChiefLogon.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PayReturnDlg.h"
#include "sale/DisCardDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"

#include <QLineEdit>
#include <QTest>

namespace kel::pos::test {
namespace {

const char* const kAscorbicEan = "4607000003220";   // single packs, 89.90
const char* const kCitramonEan = "4607000003213";   // 10 parts a pack, 50.00
const char* const kPlasterCode = "2000000032054";   // the sticking plaster's in-store code
const char* const kCard5 = "2770000000011";         // a discount card of 5 %

class SaleRecordsTest : public SaleWindowFixture {
protected:
    void SetUp() override
    {
        SaleWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetBeepHandler([](int, int) {});
        // The cashier sells by maker's barcodes, clears bills and makes returns herself; removing
        // a line (427) needs a senior cashier.
        grantTasks({423, 426, 404});
        makeWindow();
        // The register shift opened a moment ago by the server's clock.
        clock.setNow(QDateTime::currentDateTime().addSecs(5));
    }
    void TearDown() override
    {
        SetBeepHandler({});
        SaleWindowFixture::TearDown();
    }
    void press(QAction* a)
    {
        window->UpdateActions();
        ASSERT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }
    // A pack scanned by its EAN-13, then `packs` typed as the line's whole packs.
    void sell(const char* ean, int packs = 1)
    {
        window->AddBarCode(QString::fromLatin1(ean), false);
        TDataSet* q = window->qrItems;
        ASSERT_FALSE(q->IsEmpty()) << ean;
        if (packs != 1) {
            q->Edit();
            q->FBN(u"IQTTY")->SetAsInteger(packs);
            q->Post();
            window->RefreshBill(0);
        }
    }
    static void payCash(const QString& cash)
    {
        OnDialog<TfrmPayComboDlg>([cash](TfrmPayComboDlg* d) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            d->edCACHE_IN->setFocus(Qt::TabFocusReason);
            d->edCACHE_IN->selectAll();
            QTest::keyClick(d->edCACHE_IN, Qt::Key_Delete);
            QTest::keyClicks(d->edCACHE_IN, cash);
            d->btnOk->click();
        });
    }
    // Two packs of ascorbic acid and one of citramon (229.80), paid in cash and registered.
    qint64 registeredSale()
    {
        sell(kAscorbicEan, 2);
        sell(kCitramonEan);
        const qint64 doc = window->DocID();
        EXPECT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M("229.80"));
        payCash(QStringLiteral("250"));
        press(window->actRegBill);
        EXPECT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
        return doc;
    }
    // The next bill after the pause that follows a registered one.
    void nextBill()
    {
        ASSERT_TRUE(waitFor([this] { return !window->NextBillPauseRunning(); }, 10000));
        EXPECT_EQ(window->DocID(), 0);
    }
    // The number and day of a closed bill, as the messages name it.
    QStringList numberAndDay(qint64 doc) const
    {
        return serverTexts(QStringLiteral("select DOCNO || '|' || lpad(extract(day from CLOSEDATE), 2, '0') || '.' "
                                          "|| lpad(extract(month from CLOSEDATE), 2, '0') || '.' "
                                          "|| extract(year from CLOSEDATE) from DOCS where DOC_ID = ?"),
                           {(long long)doc})
            .value(0)
            .split(u'|');
    }
    // Ctrl+F6, the sale's number typed into "Чек №", Enter searches, Enter chooses; true when the
    // search listed exactly that sale.
    bool returnByKeys(const QString& number, qint64 sale)
    {
        bool listed = false;
        OnDialog<TfrmChoiceReturn>([&](TfrmChoiceReturn* d) {
            EXPECT_TRUE(waitFor([d] { return d->isActiveWindow(); }));
            d->edBILLNO->setFocus();
            QTest::keyClicks(d->edBILLNO, number);
            QTest::keyClick(d->edBILLNO, Qt::Key_Return);
            listed = d->qrMain->Active() && d->qrMain->RecordCount() == 1
                     && d->qrMain->FBN(u"DOC_ID")->AsLargeInt() == sale;
            if (!listed) {
                d->close();
                return;
            }
            QTest::keyClick(d->Grid()->View(), Qt::Key_Return);
            // A refused choice leaves the window open for another one: Esc closes it.
            if (d->isVisible())
                QTest::keyClick(d->Grid()->View(), Qt::Key_Escape);
        });
        key(Qt::Key_F6, Qt::ControlModifier);
        return listed;
    }
    // F9 on the return: "Возврат оплаты" confirmed with Enter.
    void registerReturnByKeys()
    {
        OnDialog<TfrmPayReturnDlg>([](TfrmPayReturnDlg* d) {
            EXPECT_TRUE(waitFor([d] { return d->isActiveWindow(); }));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Return);
        });
        key(Qt::Key_F9);
    }
    // Kopecks of a money column of one row on the server.
    qint64 kopecks(const QString& select, qint64 doc) const
    {
        return serverInt(QStringLiteral("select cast((%1) * 100 as bigint) from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                        "where d.DOC_ID = ?")
                             .arg(select),
                         {(long long)doc});
    }
};

} // namespace

TEST_F(SaleRecordsTest, OneSaleReadsThePositiveSumEverywhereAndIsStoredAsGoodsLeavingTheStock)
{
    const qint64 doc = registeredSale();
    ASSERT_NE(doc, 0);
    // Stored as the goods' movement: out of the stock.
    EXPECT_EQ(serverInt(QStringLiteral("select cast(sum(ASUM) * 100 as bigint) from DOCITEM where DOC_ID = ?"),
                        {(long long)doc}),
              -22980);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCITEM where DOC_ID = ? and QTTY < 0 and ASUM < 0"),
                        {(long long)doc}),
              2);
    nextBill();

    // "Чеки смены": the sale with its positive sums and its lines counted.
    Money listed;
    Money listedRetail;
    int positions = 0;
    OnDialog<TfrmSmenBills>([&](TfrmSmenBills* d) {
        if (!d->qrMain->Active())
            d->RefreshRep();
        if (d->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(doc))) {
            listed = d->qrMain->FBN(u"ASUM")->AsMoney();
            listedRetail = d->qrMain->FBN(u"RSUM")->AsMoney();
            positions = d->qrMain->FBN(u"PCOUNT")->AsInteger();
        }
        d->actQuit->trigger();
    });
    press(window->actSmenBills);
    EXPECT_EQ(listed, M("229.80"));
    EXPECT_EQ(listedRetail, M("229.80"));
    EXPECT_EQ(positions, 2);

    // "Возврат по чеку": found by its day and its sum, with that sum; chosen, it becomes the return.
    Money found;
    bool located = false;
    OnDialog<TfrmChoiceReturn>([&](TfrmChoiceReturn* d) {
        TDataSet* p = d->Params;
        p->Edit();
        p->FBN(u"CLOSEDATE")->SetValue(QVariant(QDate::currentDate()));
        p->FBN(u"BILLSUM")->SetAsMoney(M("229.80"));
        p->Post();
        d->RefreshList();
        located = d->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(doc));
        if (located) {
            found = d->qrMain->FBN(u"ASUM")->AsMoney();
            d->actChoice->trigger();
        } else {
            d->close();
        }
    });
    press(window->actRetBill);
    ASSERT_TRUE(located) << shown.join(u'|').toStdString();
    EXPECT_EQ(found, M("229.80"));

    // The return bill reads the sale's goods and sum positive, and stores them coming back.
    EXPECT_EQ(window->qrBill->FBN(u"BILLTYPE")->AsInteger(), 42) << shown.join(u'|').toStdString();
    EXPECT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M("229.80"));
    QStringList lines;
    TDataSet* items = window->qrItems;
    for (items->First(); !items->Eof(); items->Next())
        lines << QStringLiteral("%1 %2 %3")
                     .arg(items->FBN(u"IQTTY")->AsInteger())
                     .arg(items->FBN(u"RQTTY")->AsInteger())
                     .arg(items->FBN(u"ASUM")->AsMoney().toString(2, u'.'));
    EXPECT_EQ(lines, (QStringList{"2 0 179.80", "1 0 50.00"}));
    const qint64 ret = window->DocID();
    EXPECT_EQ(serverInt(QStringLiteral("select cast(sum(ASUM) * 100 as bigint) from DOCITEM where DOC_ID = ?"),
                        {(long long)ret}),
              22980);
}

TEST_F(SaleRecordsTest, ARegisteredSaleCarriesItsSumNumberAndCreationTime)
{
    const qint64 first = registeredSale();
    nextBill();
    const qint64 second = registeredSale();
    ASSERT_NE(first, second);
    for (qint64 doc : {first, second}) {
        EXPECT_EQ(kopecks(QStringLiteral("b.PAY_SUM"), doc), 22980) << doc;
        EXPECT_EQ(serverInt(QStringLiteral("select iif(d.CREATEDATE is not null and d.CREATEDATE <= d.CLOSEDATE, 1, 0) "
                                           "from DOCS d where d.DOC_ID = ?"),
                            {(long long)doc}),
                  1)
            << doc;
        EXPECT_EQ(serverInt(QStringLiteral("select iif(coalesce(d.DOCNO, '0') in ('', '0'), 0, 1) from DOCS d where d.DOC_ID = ?"),
                            {(long long)doc}),
                  1)
            << doc;
    }
    EXPECT_EQ(serverInt(QStringLiteral("select count(distinct DOCNO) from DOCS where DOC_ID in (?, ?)"),
                        {(long long)first, (long long)second}),
              2);
    // The shift's totals as the database counts them.
    pos->ReadSmen();
    EXPECT_EQ(pos->GetBillTotal(40).Count, 2);
    EXPECT_EQ(pos->GetBillTotal(40).Sum, M("459.60"));
}

// A bill paid and not registered (the register failed): its sum is there for the start's warning.
TEST_F(SaleRecordsTest, APaidBillTheRegisterRefusedCarriesItsSum)
{
    sell(kAscorbicEan, 2);
    sell(kCitramonEan);
    const qint64 doc = window->DocID();
    KkmScript().FailAt = QStringLiteral("RegBill");
    KkmScript().Fault = TKkmFault::NoLenta;
    payCash(QStringLiteral("250"));
    press(window->actRegBill);
    EXPECT_EQ(window->DocStatus(), 0);
    EXPECT_EQ(serverInt(QStringLiteral("select coalesce(PAID, 0) from BILLS where DOC_ID = ?"), {(long long)doc}), 1);
    EXPECT_EQ(kopecks(QStringLiteral("b.PAY_SUM"), doc), 22980);
}

// Ctrl+Delete on a line, confirmed by a senior cashier: this bill records him, the next one not.
TEST_F(SaleRecordsTest, CtrlDelete_TheSeniorWhoConfirmedIsRecordedOnThatBill)
{
    sell(kAscorbicEan);
    sell(kCitramonEan);
    const qint64 doc = window->DocID();
    ASSERT_EQ(window->qrItems->RecordCount(), 2);
    bool asked = false;
    OnDialog<TfrmChiefLogon>([&](TfrmChiefLogon* d) {
        asked = true;
        d->edUser->setText(QStringLiteral("CHIEF1"));
        d->edPass->setText(QStringLiteral("Zvezda-7"));
        d->btnOk->click();
    });
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->UpdateActions();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
    QTest::keyClick(target, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_TRUE(asked) << shown.join(u'|').toStdString();
    EXPECT_EQ(window->qrItems->RecordCount(), 1) << shown.join(u'|').toStdString();
    EXPECT_EQ(serverInt(QStringLiteral("select CHIEF_ID from BILLS where DOC_ID = ?"), {(long long)doc}), 23);

    payCash(QStringLiteral("100"));
    press(window->actRegBill);
    ASSERT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
    EXPECT_EQ(serverInt(QStringLiteral("select CHIEF_ID from BILLS where DOC_ID = ?"), {(long long)doc}), 23);

    nextBill();
    sell(kAscorbicEan);
    const qint64 next = window->DocID();
    ASSERT_NE(next, doc);
    EXPECT_EQ(serverInt(QStringLiteral("select CHIEF_ID from BILLS where DOC_ID = ?"), {(long long)next}), -1);
}

// Ctrl+F6 on a sale returned in part, then in full: the second return holds what the first left;
// a third is refused with a message naming the sale, and no return bill is made of it.
TEST_F(SaleRecordsTest, CtrlF6_ASaleReturnedInFullIsRefusedNamingTheBill)
{
    const qint64 sale = registeredSale();
    ASSERT_NE(sale, 0);
    nextBill();
    useRefundDialogs();
    const QStringList head = numberAndDay(sale);
    ASSERT_EQ(head.size(), 2);
    const QString number = head[0];
    const QString day = head[1];
    const auto returns = [&] {
        return serverInt(QStringLiteral("select count(*) from DOCS where REF_ID = ? and SUBTYPE = 42"), {(long long)sale});
    };

    // The first return takes one of the two packs of ascorbic acid back.
    ASSERT_TRUE(returnByKeys(number, sale)) << shown.join(u'|').toStdString();
    ASSERT_TRUE(waitFor([this] { return window->qrBill->FBN(u"BILLTYPE")->AsInteger() == 42 && window->qrItems->RecordCount() == 2; }))
        << shown.join(u'|').toStdString();
    // The bill is read again once its first post is over: that comes before any typing.
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    // The line of the two packs is the current one.
    TDataSet* items = window->qrItems;
    for (items->First(); !items->Eof() && items->FBN(u"IQTTY")->AsInteger() != 2; items->Next()) {
    }
    ASSERT_FALSE(items->Eof());
    // The quantity edit opens for input when the window is next idle.
    ASSERT_TRUE(waitFor([this] { return !window->edIQTTY->isReadOnly(); }));
    window->edIQTTY->setFocus();
    QTest::keyClick(window->edIQTTY, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(window->edIQTTY, QStringLiteral("1"));
    QTest::keyClick(window->edIQTTY, Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return window->qrBill->FBN(u"ASUM")->AsMoney() == M("139.90"); }))
        << window->qrBill->FBN(u"ASUM")->AsString().toStdString() << " " << shown.join(u'|').toStdString();
    registerReturnByKeys();
    ASSERT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
    nextBill();

    // The second holds what is left: one pack of ascorbic acid.
    ASSERT_TRUE(returnByKeys(number, sale));
    ASSERT_TRUE(waitFor([this] { return window->qrBill->FBN(u"BILLTYPE")->AsInteger() == 42 && window->qrItems->RecordCount() == 1; }))
        << shown.join(u'|').toStdString();
    EXPECT_EQ(window->qrItems->FBN(u"IQTTY")->AsInteger(), 1);
    EXPECT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M("89.90"));
    registerReturnByKeys();
    ASSERT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
    nextBill();
    ASSERT_EQ(returns(), 2);

    // Everything is back: the sale is still found, but choosing it is refused naming it (the
    // choice window shows the refusal).
    shown.clear();
    messages.clear();
    ASSERT_TRUE(returnByKeys(number, sale));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Нельзя сделать возврат - по чеку № %1 от %2 все товары уже возвращены")
                                        .arg(number, day)});
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_EQ(returns(), 2);
    EXPECT_EQ(window->DocID(), 0);
}

namespace {

// The same with the discount cards and the card module the program makes at its start.
class SaleRecordsCardTest : public SaleRecordsTest {
protected:
    QStringList Areas() const override { return SaleRecordsTest::Areas() << QStringLiteral("35b-pos-discards"); }
    void SetUp() override
    {
        SaleRecordsTest::SetUp();
        if (HasFatalFailure())
            return;
        cards = new TdmDisCard(owner.get());
    }
    void TearDown() override
    {
        delete cards;
        SaleRecordsTest::TearDown();
    }
    // One money column of the closed returns of a sale, in kopecks, in the order they were made.
    QList<qint64> returnKopecks(const QString& column, qint64 sale) const
    {
        QList<qint64> out;
        for (const QString& v : serverTexts(QStringLiteral("select cast(sum(di.%1) * 100 as bigint) from DOCS d "
                                                           "join DOCITEM di on di.DOC_ID = d.DOC_ID "
                                                           "where d.REF_ID = ? and d.SUBTYPE = 42 and d.STATUS = 2 "
                                                           "group by d.DOC_ID order by d.DOC_ID")
                                                .arg(column),
                                            {(long long)sale}))
            out << v.toLongLong();
        return out;
    }
    TdmDisCard* cards = nullptr;
};

} // namespace

// Three packs sold with a 5 % card, returned one pack at a time with Ctrl+F6, keypad − and F9:
// the last return takes what is left of the line, so the returns add up to the sale to the
// kopeck, in the database and on the register's receipts alike.
TEST_F(SaleRecordsCardTest, CtrlF6_ALineReturnedPackByPackComesBackToTheKopeck)
{
    execServer(QStringLiteral("update ITEMS set RPRICE = 735.90 where IID = 200000003205"));
    sell(kPlasterCode, 3);
    window->AddBarCode(QString::fromLatin1(kCard5), false);
    const qint64 sale = window->DocID();
    ASSERT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M("2097.31")) << shown.join(u'|').toStdString();
    ASSERT_EQ(window->qrBill->FBN(u"DISCSUM")->AsMoney(), M("110.39"));
    payCash(QStringLiteral("2100"));
    press(window->actRegBill);
    ASSERT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
    nextBill();
    useRefundDialogs();
    const QString number = numberAndDay(sale).value(0);

    // What each return offers for the packs left of the line, and what its one pack costs.
    struct Step {
        int packsLeft;
        const char* offered;
        const char* onePack;
        const char* discount;
    };
    const Step steps[] = {
        {3, "2097.31", "699.10", "36.80"},
        {2, "1398.21", "699.10", "36.80"},
        {1, "699.11", "699.11", "36.79"},   // the last pack: all that is left
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.packsLeft);
        ASSERT_TRUE(returnByKeys(number, sale)) << shown.join(u'|').toStdString();
        ASSERT_TRUE(waitFor([this] { return window->qrBill->FBN(u"BILLTYPE")->AsInteger() == 42 && window->qrItems->RecordCount() == 1; }))
            << shown.join(u'|').toStdString();
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
        EXPECT_EQ(window->qrItems->FBN(u"IQTTY")->AsInteger(), step.packsLeft);
        EXPECT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M(step.offered));
        // Keypad − down to one pack.
        for (int i = 1; i < step.packsLeft; ++i) {
            key(Qt::Key_Minus, Qt::KeypadModifier);
            ASSERT_TRUE(waitFor([&] { return window->qrItems->FBN(u"IQTTY")->AsInteger() == step.packsLeft - i; }))
                << shown.join(u'|').toStdString();
        }
        EXPECT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M(step.onePack));
        EXPECT_EQ(window->qrBill->FBN(u"DISCSUM")->AsMoney(), M(step.discount));
        registerReturnByKeys();
        ASSERT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
        nextBill();
    }

    // The database: the returns' sums and discounts add up to the sale's, and so does the money
    // paid back.
    EXPECT_EQ(returnKopecks(QStringLiteral("ASUM"), sale), (QList<qint64>{69910, 69910, 69911}));
    EXPECT_EQ(returnKopecks(QStringLiteral("DISCSUM"), sale), (QList<qint64>{3680, 3680, 3679}));
    EXPECT_EQ(serverInt(QStringLiteral("select cast(sum(ASUM) * 100 as bigint) from DOCITEM where DOC_ID = ?"),
                        {(long long)sale}),
              -209731);
    EXPECT_EQ(serverInt(QStringLiteral("select cast(sum(b.CACHE_PAY + b.E_PAY) * 100 as bigint) from DOCS d "
                                       "join BILLS b on b.DOC_ID = d.DOC_ID where d.REF_ID = ? and d.SUBTYPE = 42"),
                        {(long long)sale}),
              209731);

    // The register: the sale's receipt and the three returns' receipts, position by position.
    const QList<QStringList>& receipts = KkmScript().Receipts;
    ASSERT_GE(receipts.size(), 4);
    EXPECT_EQ(receipts.mid(receipts.size() - 4),
              (QList<QStringList>{{"3.000 735.90 110.39 2097.31"},
                                  {"1.000 735.90 36.80 699.10"},
                                  {"1.000 735.90 36.80 699.10"},
                                  {"1.000 735.90 36.79 699.11"}}));
}

} // namespace kel::pos::test
