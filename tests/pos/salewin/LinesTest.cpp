// The sale window's bill lines: packs and parts from scans, the checks before a line is
// posted, the line actions, the keys between lines and the lines' highlighting events, over the
// sale module's fixture with the embedded database.
#include "SaleWindowScanFixture.h"

#include "salewin/ChiefLogon.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

namespace kel::pos::test {
namespace {

const QString kCode10Parts = QStringLiteral("2000000032214");    // 10 parts a pack, 25 parts in stock
const QString kCode3Parts = QStringLiteral("2000000032221");    // 10 parts a pack, 3 parts in stock
const QString kCodeMarked = QStringLiteral("2000000032238");     // marked, 5 packs
const QString kCodeExpired = QStringLiteral("2000000032245");    // expired 31.01.2020
const QString kCodeKind14 = QStringLiteral("2000000032269");      // kind 14, 10 parts a pack

class LinesTest : public SaleWindowScanFixture {
protected:
    // The highlighting event of the current line as the grid asks it.
    bool event(const char* id)
    {
        bool isTrue = false;
        TPaintGrid* paint = window->frGrid->PaintGrid;
        paint->OnEventItem(*paint, QString::fromLatin1(id), isTrue);
        return isTrue;
    }
    // Whole packs and parts typed into the line as the cashier does, then posted.
    QString post(int iqtty, int rqtty)
    {
        return attempt([&] {
            TDataSet* q = window->qrItems;
            if (q->State() == dsBrowse)
                q->Edit();
            q->FBN(u"IQTTY")->SetAsInteger(iqtty);
            q->FBN(u"RQTTY")->SetAsInteger(rqtty);
            q->Post();
        });
    }
    bool enabled(QAction* a)
    {
        window->UpdateActions();
        return a->isEnabled();
    }
};

TEST_F(LinesTest, TenPartGoodsWith25PartsInStock_ScannedFourTimes)
{
    const char* expected[] = {"200000003221 1/0", "200000003221 2/0", "200000003221 2/5"};
    for (const char* line : expected) {
        ASSERT_EQ(scan(kCode10Parts), QString());
        EXPECT_EQ(lines(), QStringList{QString::fromLatin1(line)});
    }
    EXPECT_EQ(scanKind(kCode10Parts), QStringLiteral("EUserError: Попытка продать больше, чем имеется в запасах отдела."));
    EXPECT_EQ(lines(), QStringList{"200000003221 2/5"});
    EXPECT_EQ(window->qrItems->State(), dsBrowse);   // the failed increase was cancelled
    const qint64 doc = docID();
    disconnect();
    // Stored as the goods left the stock; the bill reads the parts sold.
    EXPECT_EQ(isqlServer(QStringLiteral("select QTTY from DOCITEM where DOC_ID = %1").arg(doc)), QStringList{"-25"});
    EXPECT_EQ(isqlServer(QStringLiteral("select QTTY from DOCITEM_V where DOC_ID = %1").arg(doc)), QStringList{"25"});
}

TEST_F(LinesTest, ThreePartsInStockStartAsALineOfThreeParts)
{
    ASSERT_EQ(scan(kCode3Parts), QString());
    EXPECT_EQ(lines(), QStringList{"200000003222 0/3"});
    // Nothing more to add.
    EXPECT_EQ(scan(kCode3Parts), QStringLiteral("Попытка продать больше, чем имеется в запасах отдела."));
}

TEST_F(LinesTest, AMarkedMedicineScannedTwiceGivesTwoLinesWaitingForTheirCodes)
{
    ASSERT_EQ(scan(kCodeMarked), QString());
    ASSERT_EQ(scan(kCodeMarked), QString());
    EXPECT_EQ(lines(), (QStringList{"200000003223 1/0", "200000003223 1/0"}));
    for (int row : {1, 2}) {
        window->qrItems->SetRecNo(row);
        EXPECT_TRUE(event("NEED_TAG")) << row;
    }
    // Two packs typed on a marked line.
    EXPECT_EQ(post(2, 0), QStringLiteral("Количество маркированного товара в одной позиции чека не может превышать 1"));
    window->qrItems->Cancel();
    // A code bound to the current line: it no longer waits.
    window->qrItems->SetRecNo(1);
    const QChar gs = TagGroupSeparator;
    ASSERT_EQ(scan(QStringLiteral("010460320300003521SER0000000001") + gs + QStringLiteral("91EE06")), QString());
    ASSERT_TRUE(window->qrItems->Locate(QStringLiteral("SGTIN"), QStringLiteral("04603203000035SER0000000001")));
    EXPECT_FALSE(event("NEED_TAG"));
    EXPECT_FALSE(event("SHORT"));
}

// Expired goods are refused only while the organisation's switch says so.
TEST_F(LinesTest, ExpiredGoods)
{
    EXPECT_EQ(scanKind(kCodeExpired), QStringLiteral("EWarning: У товара истек срок годности!"));
    EXPECT_EQ(lines(), QStringList{});
}

TEST_F(LinesTest, ExpiredGoodsWithoutTheSwitch)
{
    execServer(QStringLiteral("update ORGANIZATION set KM_STOP_EXPIRED = 0"));
    restart();
    EXPECT_EQ(scan(kCodeExpired), QString());
    EXPECT_EQ(lines(), QStringList{"200000003224 1/0"});
    EXPECT_TRUE(event("SHORT"));
}

TEST_F(LinesTest, ChecksBeforeALineIsPosted)
{
    ASSERT_EQ(scan(kCode10Parts), QString());
    struct Case { int iqtty, rqtty; const char* error; const char* line; };
    const Case cases[] = {
        {0, 0, "Количество должно быть больше 0", "200000003221 1/0"},
        {2, 6, "Попытка продать больше, чем имеется в запасах отдела.", "200000003221 1/0"},
        {2, 5, "", "200000003221 2/5"},
        // Parts beyond a pack become packs.
        {0, 12, "", "200000003221 1/2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(post(c.iqtty, c.rqtty), QString::fromUtf8(c.error)) << c.iqtty << "/" << c.rqtty;
        // A refused line is back at what it held, the packs edit focused for correction.
        EXPECT_EQ(window->qrItems->State(), dsBrowse) << c.iqtty << "/" << c.rqtty;
        if (*c.error) {
            EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(window->edIQTTY)) << c.iqtty << "/" << c.rqtty;
        }
        EXPECT_EQ(lines(), QStringList{QString::fromLatin1(c.line)});
    }
}

TEST_F(LinesTest, QuantityActions)
{
    ASSERT_EQ(scan(kCode10Parts), QString());
    EXPECT_TRUE(enabled(window->actQttyInc));
    EXPECT_FALSE(enabled(window->actQttyDec));   // one pack
    EXPECT_TRUE(enabled(window->actRQtty));
    window->actQttyInc->trigger();
    EXPECT_EQ(lines(), QStringList{"200000003221 2/0"});
    EXPECT_TRUE(enabled(window->actQttyDec));
    window->actQttyInc->trigger();   // 30 parts of 25: refused, the line keeps its quantity
    EXPECT_EQ(lines(), QStringList{"200000003221 2/0"});
    EXPECT_EQ(shown.value(0), QStringLiteral("Попытка продать больше, чем имеется в запасах отдела."));
    EXPECT_EQ(window->qrItems->State(), dsBrowse);
    window->actQttyDec->trigger();
    EXPECT_EQ(lines(), QStringList{"200000003221 1/0"});

    // Parts of a single pack: the pack goes, the parts typed replace it.
    ASSERT_TRUE(enabled(window->actRQtty));
    window->actRQtty->trigger();
    EXPECT_EQ(window->qrItems->State(), dsEdit);
    EXPECT_EQ(window->qrItems->FBN(u"IQTTY")->AsInteger(), 0);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(window->edRQTTY));
    window->edRQTTY->selectAll();
    QTest::keyClicks(window->edRQTTY, QStringLiteral("4"));
    QTest::keyClick(window->edRQTTY, Qt::Key_Return);
    EXPECT_EQ(window->qrItems->State(), dsBrowse);
    EXPECT_EQ(lines(), QStringList{"200000003221 0/4"});
}

TEST_F(LinesTest, PartsOfASinglePackOfKind14KeepThePack)
{
    ASSERT_EQ(scan(kCodeKind14), QString());
    ASSERT_TRUE(enabled(window->actRQtty));
    window->actRQtty->trigger();
    EXPECT_EQ(window->qrItems->FBN(u"IQTTY")->AsInteger(), 1);
}

// A marked line's packs edit: 2 typed and Enter is refused with the at-most-one message.
TEST_F(LinesTest, TwoTypedIntoAMarkedLine)
{
    ASSERT_EQ(scan(kCodeMarked), QString());
    ASSERT_TRUE(enabled(window->actQtty));
    window->actQtty->trigger();
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(window->edIQTTY));
    QTest::keyClicks(window->edIQTTY, QStringLiteral("2"));
    QTest::keyClick(window->edIQTTY, Qt::Key_Return);
    EXPECT_EQ(shown, QStringList{"Количество маркированного товара в одной позиции чека не может превышать 1"});
}

TEST_F(LinesTest, DeletingALineAsksAndASeniorCashierConfirms)
{
    ASSERT_EQ(scan(kCode10Parts), QString());
    ASSERT_EQ(scan(kCode3Parts), QString());
    answer = QMessageBox::No;
    ASSERT_TRUE(enabled(window->actDelItem));
    window->actDelItem->trigger();
    EXPECT_EQ(messages.value(messages.size() - 1), QStringLiteral("Удалить текущую позицию из чека?"));
    EXPECT_EQ(lines().size(), 2);
    answer = QMessageBox::Yes;
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        d->edUser->setText(QStringLiteral("CHIEF1"));
        d->edPass->setText(QStringLiteral("Zvezda-7"));
        d->btnOk->click();
    });
    window->actDelItem->trigger();
    EXPECT_EQ(lines(), QStringList{"200000003221 1/0"}) << shown.join(u'|').toStdString();
}

TEST_F(LinesTest, UpAndDownMoveBetweenLinesFromTheEdits)
{
    ASSERT_EQ(scan(kCode10Parts), QString());
    ASSERT_EQ(scan(kCode3Parts), QString());
    EXPECT_EQ(window->qrItems->RecNo(), 2);
    window->edIQTTY->setFocus();
    QTest::keyClick(window->edIQTTY, Qt::Key_Up);
    EXPECT_EQ(window->qrItems->RecNo(), 1);
    window->edIQTTY->setFocus();
    QTest::keyClick(window->edIQTTY, Qt::Key_Down);
    EXPECT_EQ(window->qrItems->RecNo(), 2);
}

TEST_F(LinesTest, APanelHandsAPartyOver)
{
    EXPECT_TRUE(enabled(window->actDep));   // a sale bill without lines: the department may change
    window->AltChoice(200000003221);
    EXPECT_EQ(lines(), QStringList{"200000003221 1/0"});
    EXPECT_FALSE(enabled(window->actDep));
}

// The lines' highlighting rules: marks of marked goods, the light red of a line waiting for its
// code, the short expiry in the tooltip colour by default.
TEST_F(LinesTest, HighlightingRules)
{
    TPaintGrid* paint = window->frGrid->PaintGrid;
    TPaintItemList top, def;
    paint->OnPopulateTopItems(*paint, top);
    paint->OnPopulateDefItems(*paint, def);
    ASSERT_EQ(top.Count(), 3);
    EXPECT_EQ(top[0]->ImageIndex(), 67);
    EXPECT_EQ(top[1]->ImageIndex(), 79);
    EXPECT_EQ(top[2]->ItemID(), QStringLiteral("NEED_TAG"));
    EXPECT_EQ(top[2]->Caption(), QStringLiteral("Требуется КИЗ"));
    EXPECT_EQ(PaintColorToQColor(top[2]->BackColor(), QPalette()), QColor(0xFF, 0xDF, 0xDF));
    ASSERT_EQ(def.Count(), 1);
    EXPECT_EQ(def[0]->ItemID(), QStringLiteral("SHORT"));
    EXPECT_EQ(def[0]->Caption(), QStringLiteral("Короткий срок годности"));
    EXPECT_EQ(PaintColorToQColor(def[0]->BackColor(), QPalette()), QPalette().color(QPalette::ToolTipBase));
}

} // namespace
} // namespace kel::pos::test
