// "Дисконтная карта" and "Выбор скидки из списка" over the card module and an embedded database,
// driven offscreen.
#include "DialogDriver.h"
#include "DisCardFixture.h"
#include "Printers.h"

#include "foundation/db/DataSource.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/db/MemTable.h"
#include "salewin/DisCardEdit.h"
#include "salewin/SaleTypeChoice.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QToolBar>

namespace kel::pos::test {
namespace {

// Routes data errors into a list the tests can inspect: a save that fails inside a dialog adds its
// display message to errors, so an empty list means no failure was reported and one entry means
// one refusal.
class DisCardEditTest : public DisCardFixture {
protected:
    void SetUp() override
    {
        DisCardFixture::SetUp();
        RegisterDisCardDialogs();
        // The handler receives only an exception_ptr, so rethrowing is how it gets at the message.
        // Exceptions not derived from std::exception pass on out of the handler.
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                errors << GetDisplayMessage(x);
            }
        });
    }
    void TearDown() override
    {
        // The handler captures this, so it is removed before the fixture is destroyed; a later
        // data error would otherwise write into a dead errors list.
        SetDataErrorHandler({});
        RegisterSaleDialog(QString::fromLatin1(kSaleTypeChoiceDlg), {});
        DisCardFixture::TearDown();
    }
    QStringList errors;
};

TEST_F(DisCardEditTest, NewCardTakesScannedNumbersCopiesTheOldHolderAndSaves)
{
    // The checks sit in a callback that runs while NewDisCard shows the dialog, so it is
    // registered before that call. Without this flag a dialog that never opened would skip the
    // checks unnoticed.
    bool ran = false;
    OnDialog<TfrmDisCardEdit>([&](TfrmDisCardEdit* w) {
        ran = true;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Дисконтная карта"));
        EXPECT_EQ(w->gbCustomer->title(), QStringLiteral("Покупатель"));
        EXPECT_EQ(w->gbStat->title(), QStringLiteral("Статистика"));
        EXPECT_EQ(w->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
        EXPECT_EQ(w->actCopy->text(), QStringLiteral("Копировать"));
        EXPECT_EQ(w->actCopy->toolTip(), QStringLiteral("Копировать поля из старой карты"));
        // Never editable, and the numbers only for a new card.
        for (QWidget* c : std::initializer_list<QWidget*>{w->edCARD_ID, w->edCREATEDATE, w->cbCardType, w->cbCardKind,
                                                          w->edENDDATE, w->edCARD_SUM, w->edNEXT_BOUND_SUM,
                                                          w->edNEXT_DISCOUNT})
            EXPECT_TRUE(IsReadOnly(c)) << c->objectName().toStdString();
        for (QWidget* c : std::initializer_list<QWidget*>{w->edCARD_NUM, w->edLAST_NUM, w->edFIO, w->edPHONE})
            EXPECT_FALSE(IsReadOnly(c)) << c->objectName().toStdString();
        // Copying needs an old card's number. LAST_NUM is still empty here; the action becomes
        // enabled once the second scan fills it.
        EXPECT_FALSE(w->actCopy->isEnabled());
        // An empty number takes the focus.
        EXPECT_EQ(w->focusWidget(), w->edCARD_NUM);

        // A scan goes into the number, which is classified at once.
        w->TakeScannedCode(QStringLiteral("2990000000021"));
        TDataSet* ds = w->DS();
        EXPECT_EQ(ds->FBN(u"CARD_NUM")->AsString(), QStringLiteral("2990000000021"));
        EXPECT_EQ(ds->FBN(u"CARD_KIND")->AsInteger(), 3);
        EXPECT_EQ(ds->FBN(u"CARDTYPE")->AsInteger(), 352);
        EXPECT_EQ(w->cbCardType->text(), QStringLiteral("Бонусная"));
        // With the old number's edit focused, the next scan goes there.
        QApplication::setActiveWindow(w);
        // The focused edit decides where a scan goes, and a widget has real focus only in the
        // active window, hence the activation first. Without that focus the second code would land
        // in CARD_NUM, as the first one did.
        w->edLAST_NUM->setFocus();
        EXPECT_TRUE(w->edLAST_NUM->hasFocus());
        w->TakeScannedCode(QStringLiteral("2990000000014"));
        EXPECT_EQ(ds->FBN(u"LAST_NUM")->AsString(), QStringLiteral("2990000000014"));
        EXPECT_EQ(ds->FBN(u"CARD_NUM")->AsString(), QStringLiteral("2990000000021"));
        EXPECT_TRUE(w->actCopy->isEnabled());
        w->actCopy->trigger();
        // The name comes from the stored card 2990000000014. Field and edit are both checked,
        // since the copy must reach the dataset and also show on screen.
        EXPECT_EQ(ds->FBN(u"FIO")->AsString(), QStringLiteral("Сидоров Сидор"));
        EXPECT_EQ(w->edFIO->text(), QStringLiteral("Сидоров Сидор"));
        w->btnOk->click();
    });
    EXPECT_TRUE(module->NewDisCard(QString()));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(rows(QStringLiteral("select CARD_KIND, LAST_NUM, FIO from DIS_CARD where CARD_NUM='2990000000021'")),
              QStringList{QStringLiteral("3|2990000000014|Сидоров Сидор")});
    // One OK on a new card with an old number leaves exactly two recorded Replace calls; a
    // repeated or skipped save would change the count.
    EXPECT_EQ(Calls({QStringLiteral("Replace")}).size(), 2);
}

TEST_F(DisCardEditTest, RefusedSaveKeepsTheDialogOpenWithTheInput)
{
    // The planned fault makes CardReplace fail at the first OK. It is cleared inside the callback,
    // so the second OK on the same dialog can succeed.
    RecordingPlan().faults[{0, QStringLiteral("CardReplace")}] = rfError;
    bool stayedOpen = false;
    OnDialog<TfrmDisCardEdit>([&](TfrmDisCardEdit* w) {
        // A number preset: the holder's name takes the focus.
        EXPECT_EQ(w->focusWidget(), w->edFIO);
        w->DS()->FBN(u"LAST_NUM")->SetAsString(QStringLiteral("2990000000014"));
        w->DS()->FBN(u"FIO")->SetAsString(QStringLiteral("Набрано кассиром"));
        w->btnOk->click();
        // Taken right after the refused OK, because the second OK closes the dialog and the state
        // could no longer be read afterwards.
        stayedOpen = w->isVisible();
        EXPECT_EQ(errors.size(), 1);
        EXPECT_EQ(w->edFIO->text(), QStringLiteral("Набрано кассиром"));
        // The refused save must leave no row behind, though the typed name is still in the edit.
        EXPECT_EQ(rows(QStringLiteral("select count(*) from DIS_CARD where CARD_NUM='2990000000021'")), QStringList{QStringLiteral("0")});
        RecordingPlan().faults.clear();
        w->btnOk->click();
        // If the second save fails too, Cancel closes the dialog, so NewDisCard returns and the
        // test fails instead of waiting.
        if (w->isVisible()) {
            ADD_FAILURE() << "the second OK did not close: " << errors.join(u'\n').toStdString();
            w->btnCancel->click();
        }
    });
    EXPECT_TRUE(module->NewDisCard(QStringLiteral("2990000000021")));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(rows(QStringLiteral("select FIO from DIS_CARD where CARD_NUM='2990000000021'")), QStringList{QStringLiteral("Набрано кассиром")});
    // Two clicks on OK, but one confirmation: the refused attempt must not add its own.
    EXPECT_EQ(Calls({QStringLiteral("ConfirmReplace")}).size(), 1);
}

TEST_F(DisCardEditTest, ShownCardKeepsItsNumbersAndSavesTheHoldersData)
{
    OnDialog<TfrmDisCardEdit>([&](TfrmDisCardEdit* w) {
        for (QWidget* c : std::initializer_list<QWidget*>{w->edCARD_NUM, w->edLAST_NUM, w->edCARD_ID, w->edNEXT_DISCOUNT})
            EXPECT_TRUE(IsReadOnly(c)) << c->objectName().toStdString();
        EXPECT_FALSE(IsReadOnly(w->edPHONE));
        EXPECT_FALSE(w->actCopy->isEnabled());
        EXPECT_EQ(w->cbCardType->text(), QStringLiteral("Дисконтная 5%"));
        EXPECT_EQ(w->cbCardKind->text(), QStringLiteral("Дисконтная"));
        EXPECT_EQ(w->DS()->FBN(u"NEXT_BOUND_SUM")->AsMoney(), Money::fromUnits(1000));
        // A scan changes nothing on a stored card.
        w->TakeScannedCode(QStringLiteral("2770000000099"));
        EXPECT_EQ(w->DS()->FBN(u"CARD_NUM")->AsString(), QStringLiteral("2770000000011"));
        // Here the dataset is switched to editing before the field is set; the new-card tests set
        // fields without this call.
        w->DS()->Edit();
        w->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("+79005554433"));
        w->btnOk->click();
    });
    module->ShowDisCard(QStringLiteral("2770000000011"), Money::fromUnits(150));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // The row is sought by CARD_ID, so a changed card number would show in the result instead of
    // hiding the row. The new phone also proves that the callback ran and saved.
    EXPECT_EQ(rows(QStringLiteral("select PHONE, CARD_NUM from DIS_CARD where CARD_ID=4000000351")),
              QStringList{QStringLiteral("+79005554433|2770000000011")});
}

TEST_F(DisCardEditTest, SaleTypePickerListsTheRegistersDiscountsAndSetsTheBillsSaleType)
{
    struct Case {
        int posId;
        QStringList listed;   // SALETYPE_ID in order
        int pick;             // 0: closed without a choice
        QVariant saleType;    // the bill's SALETYPE afterwards
    };
    // Registers 101 and 102 share sale types 1 and 351 and differ in the third, 352 against 353,
    // so a list that ignored the register would fail. The last case repeats 101 without a choice
    // and expects SALETYPE to stay null.
    const Case cases[] = {
        {101, {QStringLiteral("1"), QStringLiteral("351"), QStringLiteral("352")}, 352, 352},
        {102, {QStringLiteral("1"), QStringLiteral("351"), QStringLiteral("353")}, 353, 353},
        {101, {QStringLiteral("1"), QStringLiteral("351"), QStringLiteral("352")}, 0, QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posId);
        pos.posId = c.posId;
        // A fresh bill for each case, with SALETYPE null, so a value left by the previous pick
        // cannot pass for this one's result.
        TMemTable bill;
        bill.AddField(QStringLiteral("DOC_ID"), ftLargeint);
        bill.AddField(QStringLiteral("SALETYPE"), ftInteger);
        bill.Open();
        bill.AppendRecord({4500000001LL, QVariant()});
        QStringList listed;
        OnDialog<TfrmSaleTypeChoice>([&](TfrmSaleTypeChoice* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Выбор скидки из списка"));
            EXPECT_GE(w->minimumWidth(), 400);
            EXPECT_GE(w->minimumHeight(), 200);
            EXPECT_FALSE(w->MainToolBar->isVisible());
            EXPECT_TRUE(w->ToolBarChoice->isVisible());
            // The key column is hidden from the user, yet its field can still be read and located
            // by.
            EXPECT_FALSE(w->qrMain->FBN(u"SALETYPE_ID")->Visible());
            // The walk leaves the cursor past the last row, so the pick is located again before
            // actChoice is triggered.
            for (w->qrMain->First(); !w->qrMain->Eof(); w->qrMain->Next())
                listed << w->qrMain->FBN(u"SALETYPE_ID")->AsString();
            if (c.pick) {
                w->qrMain->Locate(QStringLiteral("SALETYPE_ID"), c.pick);
                w->actChoice->trigger();
            } else {
                w->actClose->trigger();
            }
        });
        TSaleDialogArgs args;
        args.Bill = &bill;
        // The result tells a choice from a plain close: true for picks 352 and 353, false for 0.
        // The chosen type itself comes back through args.Bill.
        EXPECT_EQ(ExecSaleDialog(QString::fromLatin1(kSaleTypeChoiceDlg), nullptr, args), c.pick != 0);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(bill.FBN(u"SALETYPE")->Value(), c.saleType);
    }
}

} // namespace
} // namespace kel::pos::test
