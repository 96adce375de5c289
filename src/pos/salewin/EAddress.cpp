/*
 * Lets the user enter a phone number or email for an electronic receipt and puts it into the EADDR
 * field of the current bill. The form works directly on the caller's dataset: Exec checks that it
 * is open, and OkClick writes the text but does not post it.
 */
#include "EAddress.h"

#include "DialogError.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/DataSource.h"
#include "receipt/SaleDialogs.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

namespace {
// Limits both the typing in the edit and the text written by OkClick.
constexpr int kEAddrLength = 60;
}

// The bill is borrowed: the form does not free it, and it must outlive the form.
TfrmEAddress::TfrmEAddress(TDataSet* bill, QWidget* owner) : TfrmAnketa(owner), FBill(bill)
{
    setObjectName(QStringLiteral("frmEAddress"));
    setWindowTitle(QStringLiteral("Электронный чек"));
    resize(355, 135);
    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsBill->SetDataSet(bill);

    auto* lay = new QVBoxLayout(CPanel);
    edEAddress = new TDBEditEh(CPanel);
    edEAddress->setObjectName(QStringLiteral("edEAddress"));
    edEAddress->SetDataSource(dsBill);
    edEAddress->SetDataField(QStringLiteral("EADDR"));
    edEAddress->setMaxLength(kEAddrLength);
    edEAddress->ControlLabel()->SetCaption(QStringLiteral("Электронный адрес: телефон или email"));
    edEAddress->ControlLabel()->SetVisible(true);
    lay->addWidget(edEAddress->ControlLabel()->Label());
    lay->addWidget(edEAddress);
    lay->addStretch();
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
}

TfrmEAddress::~TfrmEAddress() = default;

void TfrmEAddress::FormShow()
{
    TfrmAnketa::FormShow();
    edEAddress->setFocus(Qt::OtherFocusReason);
}

void TfrmEAddress::OkClick()
{
    try {
        // The text goes into the row; the sale window posts it with the bill.
        if (FBill->State() != dsEdit && FBill->State() != dsInsert)
            FBill->Edit();
        // The text is taken from the edit itself, so it is stored even if the bound control has
        // not passed it on yet. An empty edit is accepted and writes an empty string.
        FBill->FBN(u"EADDR")->SetAsString(edEAddress->text().left(kEAddrLength));
        SetModalResult(mrOk);
    } catch (...) {
        ShowDialogError(std::current_exception());
    }
}

bool TfrmEAddress::Exec(TDataSet* bill, QWidget* owner)
{
    // Checked before the form is made, since the constructor and OkClick use the bill without
    // testing it.
    if (!bill || !bill->Active())
        throw Exception(QStringLiteral("Нет текущего чека для электронного адреса"));
    std::unique_ptr<TfrmEAddress> f(CreateForm<TfrmEAddress>(bill, owner));
    return f->ShowModal() == mrOk;
}

void RegisterEAddressDialog()
{
    RegisterSaleDialog(QString::fromLatin1(kEAddressDlg),
                       [](QWidget* owner, TSaleDialogArgs& args) { return TfrmEAddress::Exec(args.Bill, owner); });
}

} // namespace kel::pos
