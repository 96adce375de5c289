/*
 * Lists the cards that pay for one bill and adds scanned ones while the bill is not yet covered.
 * Exec passes in the bill's number and an optional card, and FormShow uses both to open the list
 * and find the card. AddGiftCard checks the code, posts a new row and reads the list again, so
 * CardsSum works on stored values. BillSum reads the caller's bill row, and comparing these two
 * sums decides both whether a card is accepted and whether closing needs a question.
 */
#include "GiftCardPay.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/forms/MixFuncWin.h"
#include "goods/ListColumns.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/GridExFrame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>

#include <memory>

namespace kel::pos {

TfrmGiftCardPay::TfrmGiftCardPay(TDataSet* bill, QWidget* owner) : TGiftCardForm(owner), FBill(bill)
{
    setObjectName(QStringLiteral("frmGiftCardPay"));
    setWindowTitle(QStringLiteral("Оплата подарочными картами"));
    resize(520, 400);

    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    // The edit shows the caller's own dataset, which this window neither opens nor owns, so it has
    // to outlive the window.
    dsBill->SetDataSet(bill);
    auto* top = new QHBoxLayout;
    lbBillSum = new QLabel(QStringLiteral("СУММА ЧЕКА"), this);
    lbBillSum->setObjectName(QStringLiteral("lbBillSum"));
    QFont f = lbBillSum->font();
    f.setPixelSize(20);
    f.setBold(true);
    lbBillSum->setFont(f);
    edBillSum = new TDBEditEh(this);
    edBillSum->setObjectName(QStringLiteral("edBillSum"));
    edBillSum->SetDataSource(dsBill);
    edBillSum->SetDataField(QStringLiteral("ASUM"));
    SetReadOnly(edBillSum, true, false);
    edBillSum->setFont(f);
    edBillSum->setAlignment(Qt::AlignRight);
    top->addWidget(lbBillSum);
    top->addWidget(edBillSum);
    ClientLayout->addLayout(top);
    ClientLayout->addWidget(frCards);

    qrCards->SetSQL(QStringList{QStringLiteral("select g.DOC_ID, g.GIFT_NUM, g.GIFT_SUM"),
                                QStringLiteral("from BILL_GIFTS g"),
                                QStringLiteral("where g.DOC_ID=:doc_id and g.FOR_PAY=1"),
                                QStringLiteral("order by g.GIFT_SUM desc,  g.GIFT_NUM")});
    qrCards->AddField(QStringLiteral("DOC_ID"), ftLargeint)->SetVisible(false);
    qrCards->AddField(QStringLiteral("GIFT_NUM"), ftString, 20)->SetDisplayLabel(QStringLiteral("№ подарочной карты"));
    TField* sum = qrCards->AddField(QStringLiteral("GIFT_SUM"), ftBCD);
    sum->SetDisplayLabel(QStringLiteral("Номинал"));
    sum->SetDisplayFormat(QStringLiteral("#,##0.00"));
    qrCards->SetUpdateProcName(QStringLiteral("PR_KM_BILL_GIFT_PAY"));
    frCards->Grid->SetFooterRowCount(1);
    AddDesignedColumns(frCards->Grid->Columns(), qrCards,
                       {{"GIFT_NUM", "№ подарочной карты", true}, {"GIFT_SUM", "Номинал", true, true}});
    UpdateActions();
}

TfrmGiftCardPay::~TfrmGiftCardPay() = default;

Money TfrmGiftCardPay::BillSum() const
{
    // Without an open bill the sum counts as zero, so no card is accepted, and the value of all
    // listed cards counts as rest on closing.
    return FBill && FBill->Active() ? FBill->FBN(u"ASUM")->AsMoney() : Money();
}

void TfrmGiftCardPay::OpenCards()
{
    qrCards->Close();
    qrCards->ParamByName(u"DOC_ID")->SetAsLargeInt(FDocID);
    qrCards->Open();
}

void TfrmGiftCardPay::FormShow()
{
    TGiftCardForm::FormShow();
    OpenCards();
    frCards->Grid->View()->setFocus(Qt::OtherFocusReason);
    LocateCard(FGiftNum);
    UpdateActions();
}

void TfrmGiftCardPay::AddGiftCard(const QString& Code)
{
    // Called only for its check: it throws when the code is no gift card. The value is not needed,
    // as the stored one is read back by OpenCards.
    GiftValue(Code);
    if (LocateCard(Code))
        return;
    if (FDocID <= 0)
        throw EUserError(QStringLiteral("Нет чека для оплаты подарочной картой"));
    // The last card may exceed the bill, but none is added once it is covered. With a bill of 1000
    // and cards of 600, the second is accepted at 600 listed, and a third is refused at 1200.
    if (BillSum() <= CardsSum())
        throw EWarning(QStringLiteral("Сумма чека меньше суммы подарочных карт"));
    qrCards->Append();
    try {
        qrCards->FBN(u"DOC_ID")->SetAsLargeInt(FDocID);
        qrCards->FBN(u"GIFT_NUM")->SetAsString(Code);
        qrCards->Post();
    } catch (...) {
        // A failed Post can leave the new row in insert state; it is cancelled so that the list
        // does not keep an unsaved card. The state is tested because Append itself may have
        // failed.
        if (qrCards->State() == dsInsert)
            qrCards->Cancel();
        throw;
    }
    OpenCards();
    LocateCard(Code);
}

bool TfrmGiftCardPay::CanClose()
{
    // With a bill of 1000 and cards worth 1200 the rest is 200 and the question appears; an exact
    // or smaller card sum closes without one.
    const Money rest = CardsSum() - BillSum();
    if (rest <= Money())
        return true;
    return MessageBox(QMessageBox::Warning,
                      QStringLiteral("Сумма чека меньше суммы подарочных карт. Сумма %1 будет потеряна. Продолжить?")
                          .arg(rest.toString(2, u',')),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void TfrmGiftCardPay::Exec(const QString& GiftNum, qint64 DocID, TDataSet* bill, QWidget* owner)
{
    std::unique_ptr<TfrmGiftCardPay> f(CreateForm<TfrmGiftCardPay>(bill, owner));
    // Both values must be set before ShowModal, because FormShow reads them.
    f->FGiftNum = GiftNum;
    f->FDocID = DocID;
    f->ShowModal();
}

} // namespace kel::pos
