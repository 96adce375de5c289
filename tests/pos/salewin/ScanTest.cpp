// Codes reaching the sale window (AddBarCode): goods codes, in-store codes, agents, marking and
// transport-package codes, gift cards and discount cards, over the sale module's fixture with
// the embedded database; what was stored read back with isql.
#include "SaleWindowScanFixture.h"

#include "receipt/SaleDialogs.h"

#include <QAction>

namespace kel::pos::test {
namespace {

// A GS1 DataMatrix text of Кагоцел with serial SER0000000001: 85 characters.
QString MarkingCode(const QString& serial = QStringLiteral("SER0000000001"))
{
    const QChar gs = TagGroupSeparator;
    return QStringLiteral("0104603203000035") + QStringLiteral("21") + serial + gs + QStringLiteral("91EE06") + gs
           + QStringLiteral("92") + QStringLiteral("dGhpcyBpcyBhIHRlc3Qgc2lnbmF0dXJlIG9mIDQ0IGNo");
}

// The card module as the window calls it: "777..." are gift cards of 1000, "99..." bonus cards,
// "98..." cards of external-discount system 7 (offline).
class FakeCards : public IDisCardModule {
public:
    bool IsGiftCard(const QString& code, Money& sum) override
    {
        if (!code.startsWith(QLatin1String("777")))
            return false;
        sum = M("1000");
        return true;
    }
    bool FindCardType(const QString& code, TCardInfo& card) override
    {
        if (!code.startsWith(QLatin1String("99")) && !code.startsWith(QLatin1String("98")))
            return false;
        card.CardNum = code;
        card.CardType = 1;
        card.CardKind = code.startsWith(QLatin1String("99")) ? 3 : 4;
        card.BonusSumAll = 150;
        card.BonusSumEnable = 100;
        return true;
    }
    void ValidateCard(const QString& code, TCardInfo&) override { validated << code; }
    void ShowDisCard(const QString&, Money) override {}
    bool NewDisCard(const QString&) override { return false; }
    QStringList validated;
};

class ScanTest : public SaleWindowScanFixture {
protected:
    void TearDown() override
    {
        SetDisCardModule(nullptr);
        RegisterSaleDialog(QString::fromLatin1(kGiftCardSaleDlg), {});
        RegisterSaleDialog(QString::fromLatin1(kGiftCardPayDlg), {});
        SaleWindowScanFixture::TearDown();
    }
    QVariant billField(const char* name) const { return window->qrBill->FBN(QString::fromLatin1(name))->Value(); }
};

// One sale bill, codes in order: what each answers and the lines after it.
TEST_F(ScanTest, GoodsAndAgentCodes)
{
    struct Case { QString code; const char* error; QStringList lines; };
    const Case cases[] = {
        // A maker's barcode without task 423; the bill is not stored for it.
        {QStringLiteral("4603203000011"), "EUserError: Выбор по штрих-коду производителя 4603203000011 запрещен!", {}},
        // An in-store code with a trailing carriage return, then with blanks inside.
        {QStringLiteral("2000000032214\r"), "", {"200000003221 1/0"}},
        {QStringLiteral("20000 00032214 "), "", {"200000003221 2/0"}},
        // The same 12 digits: completed with the check digit.
        {QStringLiteral("200000003221"), "", {"200000003221 2/5"}},
        {QStringLiteral("12345"), "Exception: Неправильный штрих-код 12345", {"200000003221 2/5"}},
        // The printed identifier of a pack scanned (not typed) is no marking code: the goods road.
        {QStringLiteral("04603203000035SER0000000002"), "Exception: Неправильный штрих-код 04603203000035SER0000000002",
         {"200000003221 2/5"}},
        // Agents: prefix "29" and the partner's number; one that is no agent changes nothing.
        {QStringLiteral("29702"), "", {"200000003221 2/5"}},
        {QStringLiteral("293229"), "", {"200000003221 2/5"}},
        {QStringLiteral("29abc"), "", {"200000003221 2/5"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanKind(c.code), QString::fromUtf8(c.error)) << c.code.toStdString();
        EXPECT_EQ(lines(), c.lines) << c.code.toStdString();
        if (c.code == QLatin1String("4603203000011")) {
            EXPECT_EQ(docID(), 0);
        }
    }
    EXPECT_EQ(billField("AGENT_ID").toInt(), 702);
    window->qrBill->CheckBrowseMode();
    const qint64 doc = docID();
    ASSERT_GT(doc, 0);
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select d.PARTNER_ID || ' ' || i.IID || ' ' || i.QTTY from DOCS d "
                                        "join DOCITEM_V i on i.DOC_ID = d.DOC_ID where d.DOC_ID = %1").arg(doc)),
              QStringList{"702 200000003221 25"});
}

TEST_F(ScanTest, AMakersBarcodeWithTask423)
{
    execServer(QStringLiteral("update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 423, 0) matching (USER_ID, TASK_ID)"));
    restart();
    EXPECT_EQ(scan(QStringLiteral("4603203000028")), QString());
    EXPECT_EQ(lines(), QStringList{"200000003222 0/3"});
}

TEST_F(ScanTest, MarkingCodes)
{
    EXPECT_EQ(scanKind(QStringLiteral("00046032030000000018")),
              QStringLiteral("EUserError: Транспортную упаковку (КИЗ 046032030000000018) нельзя добавить в чек"));
    ASSERT_EQ(MarkingCode().size(), 85);
    EXPECT_EQ(scan(MarkingCode()), QString());
    EXPECT_EQ(lines(), QStringList{"200000003223 1/0 04603203000035SER0000000001"});
    EXPECT_EQ(scanKind(MarkingCode()), QStringLiteral("EWarning: КИЗ уже в чеке!"));
    // Typed by hand: the 27 characters printed under the symbol.
    EXPECT_EQ(scan(QStringLiteral("04603203000035SER0000000002"), true), QString());
    EXPECT_EQ(lines(), (QStringList{"200000003223 1/0 04603203000035SER0000000001",
                                    "200000003223 1/0 04603203000035SER0000000002"}));
    // A code the database refuses passes its text on.
    EXPECT_EQ(scan(MarkingCode(QStringLiteral("SER0000000077"))),
              QStringLiteral("КИЗ 04603203000035SER0000000077 не найден в остатках аптеки"));
    const qint64 doc = docID();
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select NUM || ' ' || SGTIN || ' ' || MANUAL_INPUT from DOCITEM_TAGS "
                                        "where DOC_ID = %1 order by NUM").arg(doc)),
              (QStringList{"1 04603203000035SER0000000001 0", "2 04603203000035SER0000000002 1"}));
}

// A goods scan waiting for its code: the code goes to that line, not to a new one.
TEST_F(ScanTest, ACodeFillsTheLineThatWaitsForIt)
{
    EXPECT_EQ(scan(QStringLiteral("2000000032238")), QString());
    EXPECT_EQ(lines(), QStringList{"200000003223 1/0"});
    EXPECT_EQ(scan(MarkingCode()), QString());
    EXPECT_EQ(lines(), QStringList{"200000003223 1/0 04603203000035SER0000000001"});
}

TEST_F(ScanTest, TypedMarkingCodesNeedTheRightAndTheOrganisationsSwitch)
{
    execServer(QStringLiteral("update ORGANIZATION set TAG_MANUAL_INPUT = 0"));
    restart();
    EXPECT_EQ(scanKind(QStringLiteral("04603203000035SER0000000002"), true),
              QStringLiteral("EUserError: Ввод КИЗа вручную запрещен"));
    EXPECT_EQ(lines(), QStringList{});
}

// A paid bill takes no code; a return bill ignores goods codes silently but binds marking codes.
TEST_F(ScanTest, BillStatesThatRefuseOrIgnore)
{
    ASSERT_EQ(scan(QStringLiteral("2000000032214")), QString());
    window->qrBill->Edit();
    window->qrBill->FBN(u"PAID")->SetAsInteger(1);
    window->qrBill->Post();
    EXPECT_EQ(scanKind(MarkingCode()), QStringLiteral("EUserError: Сканирование КИЗа в данном режиме запрещено"));
    EXPECT_EQ(scanKind(QStringLiteral("2000000032214")), QStringLiteral("EUserError: Добавление товара в данном режиме запрещено"));
    EXPECT_EQ(lines(), QStringList{"200000003221 1/0"});
}

TEST_F(ScanTest, AReturnBillBindsASoldCodeAndIgnoresGoodsCodes)
{
    openWaitingReturn();
    ASSERT_EQ(window->Bill().BillType(), 42);
    ASSERT_EQ(docID(), 8700000002);
    EXPECT_EQ(scan(QStringLiteral("2000000032214")), QString());
    EXPECT_EQ(lines(), QStringList{"200000003223 1/0"});
    EXPECT_EQ(scan(MarkingCode()), QString());
    EXPECT_EQ(lines(), QStringList{"200000003223 1/0 04603203000035SER0000000001"});
    // Cards join sale bills only (the loyalty modules call AddCard themselves).
    TCardInfo card;
    card.CardNum = QStringLiteral("990000000017");
    EXPECT_EQ(attempt([&] { window->AddCard(card, false); }), QStringLiteral("Карту можно добавить только в чек продажи"));
}

TEST_F(ScanTest, DiscountCardsJoinTheBillOnce)
{
    FakeCards cards;
    SetDisCardModule(&cards);
    ASSERT_EQ(scan(QStringLiteral("2000000032214")), QString());
    EXPECT_EQ(scan(QStringLiteral("990000000017")), QString());
    EXPECT_EQ(scan(QStringLiteral("990000000017\r")), QString());   // already in the bill: ignored
    EXPECT_EQ(cards.validated, QStringList{"990000000017"});
    ASSERT_TRUE(window->qrCards->Active());
    EXPECT_EQ(window->qrCards->RecordCount(), 1);
    EXPECT_EQ(window->qrCards->FBN(u"CARD_NUM")->AsString(), QStringLiteral("990000000017"));
    EXPECT_EQ(billField("BONUS_BEFORE").toInt(), 150);
    EXPECT_EQ(billField("BONUS_ENABLE").toInt(), 100);

    // The card action asks first; No keeps the card.
    answer = QMessageBox::No;
    window->UpdateActions();
    ASSERT_TRUE(window->actDeleteCard->isEnabled());
    window->actDeleteCard->trigger();
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("Удалить карту типа \""))) << messages.last().toStdString();
    EXPECT_EQ(window->qrCards->RecordCount(), 1);
    window->DeleteCard(QStringLiteral("990000000017"));
    EXPECT_EQ(window->qrCards->RecordCount(), 0);
    window->DeleteCard(QStringLiteral("990000000017"));   // not there: nothing
    const qint64 doc = docID();
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from BILL_CARDS where DOC_ID = %1").arg(doc)), QStringList{"0"});
}

TEST_F(ScanTest, GiftCards)
{
    FakeCards cards;
    SetDisCardModule(&cards);
    QStringList opened;
    RegisterSaleDialog(QString::fromLatin1(kGiftCardSaleDlg), [&](QWidget*, TSaleDialogArgs& a) {
        opened << QStringLiteral("sale %1 %2").arg(a.Code).arg(a.DocID > 0);
        return true;
    });
    RegisterSaleDialog(QString::fromLatin1(kGiftCardPayDlg), [&](QWidget*, TSaleDialogArgs& a) {
        opened << QStringLiteral("pay %1 %2").arg(a.Code).arg(a.DocID > 0);
        return true;
    });
    EXPECT_EQ(scan(QStringLiteral("7770000000011")), QString());
    EXPECT_EQ(lines(), QStringList{"200000003225 1/0"});
    EXPECT_EQ(scan(QStringLiteral("7770000000028")), QString());
    EXPECT_EQ(lines(), QStringList{"200000003225 1/0"});
    EXPECT_EQ(opened, (QStringList{"sale 7770000000011 1", "pay 7770000000028 1"}));
    EXPECT_EQ(scan(QStringLiteral("7770000000035")), QStringLiteral("Подарочная карта 7770000000035 уже использована"));
}

TEST_F(ScanTest, GiftCardsNeedTheRight)
{
    FakeCards cards;
    SetDisCardModule(&cards);
    execServer(QStringLiteral("delete from USERTASKS where USER_ID = 21 and TASK_ID = 416"));
    restart();
    EXPECT_EQ(scanKind(QStringLiteral("7770000000011")), QStringLiteral("EWarning: Нет полномочий на Подарочные карты"));
    EXPECT_EQ(lines(), QStringList{});
}

} // namespace
} // namespace kel::pos::test
