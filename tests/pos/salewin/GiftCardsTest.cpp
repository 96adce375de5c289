// The gift-card windows of a sale bill over the sale window: activation against the bill's
// gift-card lines (a line added when none is free, the bill read again on it, complete lines
// blue), payment by cards within the bill's sum, the questions on deleting and on a lost rest,
// codes that are no gift cards, the scanner's keyboard path, and the window's own scans opening
// them. What the procedures stored is read back with isql.
#include "SaleWindowScanFixture.h"

#include "foundation/db/IBCQueryEx.h"
#include "foundation/scanner/DmScanner.h"
#include "sale/DisCardDM.h"
#include "receipt/SaleDialogs.h"
#include "salewin/GiftCardPay.h"
#include "salewin/GiftCardSale.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/UiGuard.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace kel::pos::test {
namespace {

constexpr qint64 kTonometer = 200000003527LL;   // 500.00, single packs
constexpr qint64 kGift500 = 200000003526LL;     // the gift card of 500 (kind 333)

// The card module's gift barcodes: the longest matching prefix gives the value.
class FakeGiftCards : public IDisCardModule {
public:
    bool IsGiftCard(const QString& code, Money& sum) override
    {
        asked << code;
        const std::pair<const char*, const char*> prefixes[] = {{"7775", "500"}, {"7773", "300"}, {"777", "1000"}};
        for (const auto& [prefix, value] : prefixes)
            if (code.startsWith(QLatin1String(prefix)) && code.size() <= 20) {
                sum = M(value);
                return true;
            }
        return false;
    }
    bool FindCardType(const QString&, TCardInfo&) override { return false; }
    void ValidateCard(const QString&, TCardInfo&) override {}
    void ShowDisCard(const QString&, Money) override {}
    bool NewDisCard(const QString&) override { return false; }
    QStringList asked;
};

class GiftCardsTest : public SaleWindowScanFixture {
protected:
    QStringList Areas() const override
    {
        return SaleWindowScanFixture::Areas() << QStringLiteral("35c-pos-giftcards");
    }
    void SetUp() override
    {
        RegisterGiftCardDialogs();
        SaleWindowScanFixture::SetUp();
        SetDisCardModule(&cards);
    }
    void TearDown() override
    {
        SetDisCardModule(nullptr);
        SaleWindowScanFixture::TearDown();
        RegisterSaleDialog(QString::fromLatin1(kGiftCardSaleDlg), {});
        RegisterSaleDialog(QString::fromLatin1(kGiftCardPayDlg), {});
    }
    // A scan in a gift window as its scanner action handles it: errors shown as warnings.
    static void scanIn(TGiftCardForm* d, const QString& code)
    {
        RunUiAction([&] { d->AddGiftCard(code); });
        d->UpdateActions();
    }
    // The goods lines of the activation window: "IID QTTY/GCOUNT name".
    static QStringList goodsLines(TfrmGiftCardSale* d)
    {
        QStringList out;
        for (int row = 0; row < d->qrItems->RecordCount(); ++row) {
            const TDataSet::TViewRowScope scope(*d->qrItems, row);
            out << QStringLiteral("%1 %2/%3 %4")
                       .arg(d->qrItems->FBN(u"IID")->AsLargeInt())
                       .arg(d->qrItems->FBN(u"QTTY")->AsLargeInt())
                       .arg(d->qrItems->FBN(u"GCOUNT")->AsLargeInt())
                       .arg(d->qrItems->FBN(u"GIFT_SUM")->AsMoney().toString(2));
        }
        return out;
    }
    static QStringList cardList(TGiftCardForm* d)
    {
        QStringList out;
        for (int row = 0; row < d->qrCards->RecordCount(); ++row) {
            const TDataSet::TViewRowScope scope(*d->qrCards, row);
            out << d->qrCards->FBN(u"GIFT_NUM")->AsString() + u' ' + d->qrCards->FBN(u"GIFT_SUM")->AsMoney().toString(2);
        }
        return out;
    }
    static bool lineBlue(TfrmGiftCardSale* d, qint64 iid)
    {
        EXPECT_TRUE(d->qrItems->Locate(QStringLiteral("IID"), iid));
        TColor font = clNone, back = clNone;
        d->frItems->PaintGrid->CalcColors(font, back);
        return font == clBlue;
    }
    static QString current(TDataSet* ds, const char16_t* field) { return ds->FBN(field)->AsString(); }
    // Runs the window's action as the key would: enabled by the window's state first.
    void run(QAction* action)
    {
        window->UpdateActions();
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
        action->trigger();
    }

    FakeGiftCards cards;
};

TEST_F(GiftCardsTest, ActivationBindsCardsToLinesAndAddsOneWhenNoneIsFree)
{
    addLine(kTonometer, 1);
    addLine(kGift500, 2);
    const qint64 doc = window->DocID();
    ASSERT_GT(doc, 0);
    window->UpdateActions();
    ASSERT_TRUE(window->actGiftCardSale->isEnabled());
    EXPECT_EQ(window->actGiftCardSale->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));

    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Активация подарочных карт"));
        EXPECT_EQ(d->DocID(), doc);
        EXPECT_EQ(d->actDeleteCard->text(), QStringLiteral("Удалить карту"));
        EXPECT_EQ(d->actDeleteCard->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        EXPECT_EQ(d->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
        EXPECT_TRUE(dmScanner->Subscribers().contains(d->actScanner));
        EXPECT_EQ(d->focusWidget(), d->frCards->Grid->View());
        EXPECT_FALSE(d->actDeleteCard->isEnabled());
        EXPECT_EQ(goodsLines(d), QStringList{"200000003526 2/0 500.00"});
        EXPECT_FALSE(lineBlue(d, kGift500));

        // Goods codes are no gift cards.
        scanIn(d, QStringLiteral("4603203000011"));
        EXPECT_EQ(messages.value(0), QStringLiteral("Отсканированный штрих-код 4603203000011 не распознан в качестве "
                                                    "номера подарочной карты"));
        // Two cards on the line of two, the same card twice counted once.
        scanIn(d, QStringLiteral("7775000000014"));
        scanIn(d, QStringLiteral("7775000000014"));
        EXPECT_EQ(goodsLines(d), QStringList{"200000003526 2/1 500.00"});
        EXPECT_FALSE(lineBlue(d, kGift500));
        scanIn(d, QStringLiteral("7775000000021"));
        EXPECT_EQ(goodsLines(d), QStringList{"200000003526 2/2 500.00"});
        EXPECT_TRUE(lineBlue(d, kGift500));
        EXPECT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
        EXPECT_EQ(lines(), (QStringList{"200000003527 1/0", "200000003526 2/0"}));   // nothing added yet
        // No line free: the database adds one and the bill is read again on it.
        scanIn(d, QStringLiteral("7775000000038"));
        EXPECT_EQ(goodsLines(d), QStringList{"200000003526 3/3 500.00"});
        EXPECT_EQ(current(d->qrCards, u"GIFT_NUM"), QStringLiteral("7775000000038"));
        EXPECT_EQ(current(d->qrItems, u"IID"), QString::number(kGift500));
        EXPECT_EQ(lines(), (QStringList{"200000003527 1/0", "200000003526 2/0", "200000003526 1/0"}));
        EXPECT_EQ(window->qrItems->FBN(u"NUM")->AsInteger(), 3);
        EXPECT_EQ(cardList(d), (QStringList{"7775000000014 500.00", "7775000000021 500.00", "7775000000038 500.00"}));
        EXPECT_TRUE(d->actDeleteCard->isEnabled());

        // Deleting asks first; No keeps the card.
        d->qrCards->Locate(QStringLiteral("GIFT_NUM"), QStringLiteral("7775000000021"));
        answer = QMessageBox::No;
        d->actDeleteCard->trigger();
        EXPECT_EQ(messages.last(), QStringLiteral("Удалить подарочную карту?"));
        EXPECT_EQ(cardList(d).size(), 3);
        answer = QMessageBox::Yes;
        d->actDeleteCard->trigger();
        EXPECT_EQ(cardList(d), (QStringList{"7775000000014 500.00", "7775000000038 500.00"}));
        EXPECT_EQ(goodsLines(d), QStringList{"200000003526 3/2 500.00"});
        EXPECT_FALSE(lineBlue(d, kGift500));
        d->actClose->trigger();
    });
    run(window->actGiftCardSale);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select GIFT_NUM || ' ' || IID || ' ' || GIFT_SUM || ' ' || FOR_PAY from BILL_GIFTS "
                                        "where DOC_ID = %1 order by GIFT_NUM").arg(doc)),
              (QStringList{"7775000000014 200000003526 500.00 0", "7775000000038 200000003526 500.00 0"}));
    EXPECT_EQ(isqlServer(QStringLiteral("select NUM || ' ' || IID || ' ' || QTTY from DOCITEM_V where DOC_ID = %1 order by NUM").arg(doc)),
              (QStringList{"1 200000003527 1", "2 200000003526 2", "3 200000003526 1"}));
}

// A card sold already, or spent, cannot be activated: the database's refusal is shown.
TEST_F(GiftCardsTest, ActivationRefusalsComeFromTheDatabase)
{
    addLine(kGift500, 1);
    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) {
        scanIn(d, QStringLiteral("7773000000016"));
        scanIn(d, QStringLiteral("7770000000035"));
        EXPECT_TRUE(cardList(d).isEmpty());
        EXPECT_EQ(goodsLines(d), QStringList{"200000003526 1/0 500.00"});
        d->actClose->trigger();
    });
    run(window->actGiftCardSale);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Подарочная карта 7773000000016 уже активирована"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("Подарочная карта 7770000000035 уже использована"))) << messages[1].toStdString();
}

TEST_F(GiftCardsTest, PaymentStaysWithinTheBillAndAsksAboutALostRest)
{
    addLine(kTonometer, 1);
    const qint64 doc = window->DocID();
    window->qrBill->CheckBrowseMode();
    ASSERT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M("500"));
    window->UpdateActions();
    ASSERT_TRUE(window->actGiftCardPay->isEnabled());
    EXPECT_EQ(window->actGiftCardPay->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));

    bool openAfterNo = false;
    OnDialog<TfrmGiftCardPay>([&](TfrmGiftCardPay* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Оплата подарочными картами"));
        EXPECT_EQ(d->lbBillSum->text(), QStringLiteral("СУММА ЧЕКА"));
        EXPECT_EQ(d->BillSum(), M("500"));
        EXPECT_TRUE(d->edBillSum->text().startsWith(QStringLiteral("500"))) << d->edBillSum->text().toStdString();
        EXPECT_EQ(d->frCards->Grid->FooterRowCount(), 1);
        scanIn(d, QStringLiteral("2000000032214"));
        EXPECT_EQ(messages.value(0), QStringLiteral("Отсканированный штрих-код 2000000032214 не распознан в качестве "
                                                    "номера подарочной карты"));
        // 500 > 0, then 500 > 300: both taken; with 600 listed a third is refused.
        scanIn(d, QStringLiteral("7773000000016"));
        scanIn(d, QStringLiteral("7773000000023"));
        EXPECT_EQ(cardList(d), (QStringList{"7773000000016 300.00", "7773000000023 300.00"}));
        EXPECT_EQ(d->CardsSum(), M("600"));
        scanIn(d, QStringLiteral("7773000000030"));
        EXPECT_EQ(messages.value(1), QStringLiteral("Сумма чека меньше суммы подарочных карт"));
        // A listed card scanned again is only found.
        scanIn(d, QStringLiteral("7773000000016"));
        EXPECT_EQ(current(d->qrCards, u"GIFT_NUM"), QStringLiteral("7773000000016"));
        EXPECT_EQ(messages.size(), 2);
        EXPECT_EQ(cardList(d).size(), 2);

        // Closing with 600 for a bill of 500: No keeps the window open.
        answer = QMessageBox::No;
        d->actClose->trigger();
        openAfterNo = d->isVisible();
        EXPECT_EQ(messages.value(2),
                  QStringLiteral("Сумма чека меньше суммы подарочных карт. Сумма 100,00 будет потеряна. Продолжить?"));
        answer = QMessageBox::Yes;
        d->actClose->trigger();
    });
    run(window->actGiftCardPay);
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(messages.size(), 4);
    EXPECT_EQ(window->qrBill->FBN(u"GIFT_PAY_SUM")->AsMoney(), M("600"));

    // Deleting one card: the bill's gift part follows.
    OnDialog<TfrmGiftCardPay>([&](TfrmGiftCardPay* d) {
        EXPECT_EQ(cardList(d).size(), 2);
        d->qrCards->Locate(QStringLiteral("GIFT_NUM"), QStringLiteral("7773000000023"));
        d->actDeleteCard->trigger();
        EXPECT_EQ(cardList(d), QStringList{"7773000000016 300.00"});
        // A card not sold yet cannot pay: refused, no row left behind.
        scanIn(d, QStringLiteral("7775000000014"));
        EXPECT_EQ(cardList(d), QStringList{"7773000000016 300.00"});
        EXPECT_EQ(d->qrCards->State(), dsBrowse);
        d->actClose->trigger();   // 300 of 500: no question
    });
    messages.clear();
    run(window->actGiftCardPay);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("Удалить подарочную карту?"));
    EXPECT_TRUE(messages[1].contains(QStringLiteral("Подарочная карта 7775000000014 не активирована"))) << messages[1].toStdString();
    EXPECT_EQ(window->qrBill->FBN(u"GIFT_PAY_SUM")->AsMoney(), M("300"));
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select GIFT_NUM || ' ' || coalesce(IID, 0) || ' ' || GIFT_SUM || ' ' || FOR_PAY "
                                        "from BILL_GIFTS where DOC_ID = %1").arg(doc)),
              QStringList{"7773000000016 0 300.00 1"});
    EXPECT_EQ(isqlServer(QStringLiteral("select GIFT_PAY_SUM from BILLS where DOC_ID = %1").arg(doc)), QStringList{"300.00"});
}

// Both questions default to No: a hasty Enter keeps the card and the window.
TEST_F(GiftCardsTest, TheQuestionsDefaultToNo)
{
    QStringList asked;
    SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                          QMessageBox::StandardButton def) {
        asked << text + (def == QMessageBox::No ? QStringLiteral(" [No]") : QStringLiteral(" [?]"));
        return def == QMessageBox::NoButton ? QMessageBox::Ok : def;
    });
    addLine(kTonometer, 1);
    bool openAfterClose = false;
    OnDialog<TfrmGiftCardPay>([&](TfrmGiftCardPay* d) {
        scanIn(d, QStringLiteral("7773000000016"));
        scanIn(d, QStringLiteral("7773000000023"));
        d->actDeleteCard->trigger();   // the default answer: kept
        EXPECT_EQ(cardList(d).size(), 2);
        d->actClose->trigger();        // the default answer: stays open
        openAfterClose = d->isVisible();
        SetMessageBoxHook([&](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            return QMessageBox::Yes;
        });
        d->actClose->trigger();
    });
    run(window->actGiftCardPay);
    EXPECT_TRUE(openAfterClose);
    EXPECT_EQ(asked, (QStringList{"Удалить подарочную карту? [No]",
                                  "Сумма чека меньше суммы подарочных карт. Сумма 100,00 будет потеряна. Продолжить? [No]"}));
}

// Opened on no stored bill, the windows bind nothing: no card goes to a bill that is not there.
TEST_F(GiftCardsTest, WithoutABillNothingIsBound)
{
    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) {
        scanIn(d, QStringLiteral("7775000000014"));
        EXPECT_TRUE(cardList(d).isEmpty());
        d->actClose->trigger();
    });
    TfrmGiftCardSale::Exec(QString(), 0, window);
    OnDialog<TfrmGiftCardPay>([&](TfrmGiftCardPay* d) {
        scanIn(d, QStringLiteral("7773000000016"));
        EXPECT_TRUE(cardList(d).isEmpty());
        d->actClose->trigger();
    });
    TfrmGiftCardPay::Exec(QString(), 0, window->qrBill, window);
    EXPECT_EQ(messages, (QStringList{"Нет чека для активации подарочной карты", "Нет чека для оплаты подарочной картой"}));
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from BILL_GIFTS")), 0);
}

// Gift barcodes scanned into the sale bill open the window the database's answer names, on
// that card.
TEST_F(GiftCardsTest, TheSaleWindowsScansOpenTheWindowsOnTheCard)
{
    addLine(kTonometer, 1);
    QStringList seen;
    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) {
        seen << current(d->qrCards, u"GIFT_NUM") + u' ' + current(d->qrItems, u"IID");
        d->actClose->trigger();
    });
    EXPECT_EQ(scan(QStringLiteral("7775000000014")), QString());
    EXPECT_EQ(lines(), (QStringList{"200000003527 1/0", "200000003526 1/0"}));
    OnDialog<TfrmGiftCardPay>([&](TfrmGiftCardPay* d) {
        seen << current(d->qrCards, u"GIFT_NUM") + u' ' + current(d->qrCards, u"GIFT_SUM");
        d->actClose->trigger();
    });
    EXPECT_EQ(scan(QStringLiteral("7773000000023")), QString());
    EXPECT_EQ(seen, (QStringList{"7775000000014 200000003526", "7773000000023 300"}));
    EXPECT_EQ(window->qrBill->FBN(u"GIFT_PAY_SUM")->AsMoney(), M("300"));
}

// The keyboard wedge: the scanner action reads the code typed after it.
TEST_F(GiftCardsTest, TheScannerActionReadsTheCode)
{
    addLine(kGift500, 1);
    QStringList cardsAfter;
    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) {
        // The keys of the scan wait in the queue; the action (Insert) reads them. The sale
        // window under the modal one may keep the activation offscreen, so the action runs
        // directly here; its Insert shortcut is checked above.
        QWidget* target = d->focusWidget() ? d->focusWidget() : d;
        for (QChar c : QStringLiteral("7775000000014")) {
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
        }
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                                          QStringLiteral("\r")));
        d->actScanner->trigger();
        cardsAfter = cardList(d);
        d->actClose->trigger();
    });
    run(window->actGiftCardSale);
    EXPECT_EQ(cardsAfter, QStringList{"7775000000014 500.00"});
    EXPECT_TRUE(cards.asked.contains(QStringLiteral("7775000000014")));
}

// What the database changes in the bill while "Активация подарочных карт" is open (here a
// trigger on the activated cards) is seen in the sale window once the activation closes, on
// both roads to it: the action and a scanned card.
TEST_F(GiftCardsTest, TheSaleWindowReadsTheBillAgainWhenTheActivationCloses)
{
    execServer(QStringLiteral("create trigger TEST_GIFT_MARKS_BILL for BILL_GIFTS after insert as begin "
                              "update BILLS set EADDR = 'gift ' || new.GIFT_NUM where DOC_ID = new.DOC_ID; end"));
    addLine(kGift500, 2);
    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) {
        scanIn(d, QStringLiteral("7775000000014"));
        d->actClose->trigger();
    });
    run(window->actGiftCardSale);
    EXPECT_EQ(window->qrBill->FBN(u"EADDR")->AsString(), QStringLiteral("gift 7775000000014"));

    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) { d->actClose->trigger(); });
    EXPECT_EQ(scan(QStringLiteral("7775000000021")), QString());
    EXPECT_EQ(window->qrBill->FBN(u"EADDR")->AsString(), QStringLiteral("gift 7775000000021"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// The same windows with the program's card module: its gift barcodes (GIFT_BARCODE) decide.
class GiftCardsWithCardModuleTest : public GiftCardsTest {
protected:
    QStringList Areas() const override
    {
        QStringList areas = SaleWindowScanFixture::Areas();
        areas << QStringLiteral("35b-pos-discards") << QStringLiteral("35c-pos-giftcards");
        return areas;
    }
    void SetUp() override
    {
        GiftCardsTest::SetUp();
        if (HasFatalFailure())
            return;
        SetDisCardModule(nullptr);
        module = new TdmDisCard(owner.get());
        ASSERT_EQ(DisCardModule(), module);
    }
    TdmDisCard* module = nullptr;
};

TEST_F(GiftCardsWithCardModuleTest, TheModulesBarcodesActivateAndPay)
{
    addLine(kTonometer, 1);
    const qint64 doc = window->DocID();
    OnDialog<TfrmGiftCardSale>([&](TfrmGiftCardSale* d) {
        scanIn(d, QStringLiteral("4603203000011"));   // goods
        scanIn(d, QStringLiteral("2255000000011"));   // a prefix of value 0
        scanIn(d, QStringLiteral("2233000000017"));   // 1000, not sold yet: a line is added
        EXPECT_EQ(goodsLines(d), QStringList{"200000003225 1/1 1000.00"});
        EXPECT_EQ(cardList(d), QStringList{"2233000000017 1000.00"});
        d->actClose->trigger();
    });
    run(window->actGiftCardSale);
    EXPECT_EQ(messages, (QStringList{"Отсканированный штрих-код 4603203000011 не распознан в качестве номера подарочной карты",
                                     "Отсканированный штрих-код 2255000000011 не распознан в качестве номера подарочной карты"}));
    EXPECT_EQ(lines(), (QStringList{"200000003527 1/0", "200000003225 1/0"}));
    window->qrBill->CheckBrowseMode();
    EXPECT_EQ(window->qrBill->FBN(u"ASUM")->AsMoney(), M("1500"));

    OnDialog<TfrmGiftCardPay>([&](TfrmGiftCardPay* d) {
        scanIn(d, QStringLiteral("2200000000015"));   // 500, sold: pays
        EXPECT_EQ(cardList(d), QStringList{"2200000000015 500.00"});
        d->actClose->trigger();
    });
    run(window->actGiftCardPay);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(window->qrBill->FBN(u"GIFT_PAY_SUM")->AsMoney(), M("500"));
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select GIFT_NUM || ' ' || GIFT_SUM || ' ' || FOR_PAY from BILL_GIFTS "
                                        "where DOC_ID = %1 order by GIFT_NUM").arg(doc)),
              (QStringList{"2200000000015 500.00 1", "2233000000017 1000.00 0"}));
}

} // namespace
} // namespace kel::pos::test
