// Card numbers scanned into the sale window with the card module itself: a stored card joins the
// bill, an unknown one is offered for creation and joins once stored, an invalid one is refused;
// the card's advice at F9 reads the bill as it stands.
#include "SaleWindowScanFixture.h"
#include "WedgeScan.h"

#include "foundation/db/MixFuncSys.h"
#include "sale/DisCardDM.h"
#include "salewin/PayComboDlg.h"

#include <QTest>

namespace kel::pos::test {
namespace {

class DisCardScanTest : public SaleWindowScanFixture {
protected:
    QStringList Areas() const override { return SaleWindowAreas() << QStringLiteral("35b-pos-discards"); }
    void SetUp() override
    {
        SaleWindowScanFixture::SetUp();
        if (HasFatalFailure())
            return;
        cards = new TdmDisCard(owner.get());
    }
    void TearDown() override
    {
        SetDisCardDialog({});
        delete cards;
        SaleWindowScanFixture::TearDown();
    }
    QStringList billCards() const
    {
        QStringList out;
        if (!window->qrCards->Active())
            return out;
        for (window->qrCards->First(); !window->qrCards->Eof(); window->qrCards->Next())
            out << window->qrCards->FBN(u"CARD_NUM")->AsString();
        return out;
    }
    TdmDisCard* cards = nullptr;
};

TEST_F(DisCardScanTest, ScannedCardsAreCheckedCreatedAndJoinTheBill)
{
    ASSERT_EQ(scan(QStringLiteral("2000000032214")), QString());
    EXPECT_EQ(scan(QStringLiteral("2770000000011")), QString());
    EXPECT_EQ(billCards(), QStringList{QStringLiteral("2770000000011")});

    EXPECT_EQ(scanKind(QStringLiteral("2770000000028")), QStringLiteral("EWarning: Карта 2770000000028 не действительна!"));

    int dialogs = 0;
    SetDisCardDialog([&](TdmDisCard& m) {
        ++dialogs;
        m.qrCard->FBN(u"FIO")->SetAsString(QStringLiteral("Новый Покупатель"));
        m.qrCard->Post();
        m.ApplyUpdate();
        return true;
    });
    EXPECT_EQ(scan(QStringLiteral("2770000000077")), QString());
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(messages.contains(QStringLiteral("Карта 2770000000077 не найдена. Добавить новую карту в справочник?")));
    EXPECT_EQ(billCards(), (QStringList{QStringLiteral("2770000000011"), QStringLiteral("2770000000077")}));
}

// The threshold advice at F9 reads the bill as it stands, whichever came first, the card or the
// goods: a card scanned into the empty bill before the goods gives the advice the goods first and
// the card after them give, near the card's next threshold and past it; a large bill without a
// card is offered one.
TEST_F(DisCardScanTest, F9_TheCardAdviceReadsTheBillAsItStands_WhicheverCameFirst)
{
    SetBeepHandler([](int, int) {});
    // The register shift opened a moment ago by the server's clock.
    clock.setNow(QDateTime::currentDateTime().addSecs(5));
    // Three packs of plaster at this price make a large bill: 2207,70, with the card's 5 % 2097,31.
    execServer(QStringLiteral("update ITEMS set RPRICE = 735.90 where IID = 200000003205"));
    const QString plaster = QStringLiteral("2000000032054");
    const QString ascorbic = QStringLiteral("2000000032023");   // 89,90, with the card's 5 % 85,40
    const QString card = QStringLiteral("2770000000011");       // 5 %, 900,00 bought, 7 % from 1000,00
    // "Увеличить сумму?" No: the sale goes on; "Выдать дисконтную карту?" No: not now.
    answer = QMessageBox::No;
    struct Row {
        const char* what;
        QString goods;
        int packs;
        bool withCard;
        QStringList advice;
    };
    const Row rows[] = {
        {"near the next threshold", ascorbic, 1, true,
         {QStringLiteral("Покупатель близок к следующему порогу скидки 7,00%.\r\nДля этого надо увеличить сумма чека до "
                         "100,00 (+14,60).\r\nУвеличить сумму?")}},
        {"past the next threshold", plaster, 3, true, {QStringLiteral("Покупатель достиг следующего порога скидки 7%.")}},
        {"a large bill without a card", plaster, 3, false,
         {QStringLiteral("Покупатель заслуживает дисконтной карты. Выдать дисконтную карту?")}},
    };
    const auto scanKeys = [this](const QString& code) {
        activate();
        window->UpdateActions();
        ASSERT_TRUE(window->actScanner->isEnabled());
        ASSERT_TRUE(WedgeScan(code));
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
    };
    for (const Row& row : rows) {
        for (const bool cardFirst : {true, false}) {
            if (!row.withCard && !cardFirst)
                continue;
            SCOPED_TRACE(std::string(row.what) + (row.withCard ? (cardFirst ? ", card first" : ", goods first") : ""));
            messages.clear();
            shown.clear();
            if (row.withCard && cardFirst)
                scanKeys(card);
            for (int i = 0; i < row.packs; ++i)
                scanKeys(row.goods);
            if (row.withCard && !cardFirst)
                scanKeys(card);
            ASSERT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
            ASSERT_EQ(billCards(), row.withCard ? QStringList{card} : QStringList{});
            const qint64 doc = docID();
            OnDialog<TfrmPayComboDlg>([](TfrmPayComboDlg* d) {
                EXPECT_TRUE(QTest::qWaitForWindowActive(d));
                d->edCACHE_IN->setFocus(Qt::TabFocusReason);
                d->edCACHE_IN->selectAll();
                QTest::keyClick(d->edCACHE_IN, Qt::Key_Delete);
                QTest::keyClicks(d->edCACHE_IN, QStringLiteral("3000"));
                d->btnOk->click();
            });
            key(Qt::Key_F9);
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
            EXPECT_EQ(messages, row.advice);
            ASSERT_EQ(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {(long long)doc}), 2);
            window->FinishNextBillPause();
        }
    }
    SetBeepHandler({});
}

} // namespace
} // namespace kel::pos::test
