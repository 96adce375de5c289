#include "AvansBackDlg.h"

#include "DialogError.h"
#include "bank/BankDM.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/DataSource.h"
#include "foundation/forms/MixFuncWin.h"
#include "sale/Bill.h"
#include "sale/PosDM.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace kel::pos {

namespace {

// A caption in the payment dialog's large coloured letters.
QLabel* Caption(QWidget* parent, const QString& name, const QString& text, const QColor& color)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPixelSize(24);
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

TDBEditEh* AmountEdit(QWidget* parent, const QString& name, TDataSource* source, const QString& field,
                      const QColor& color)
{
    auto* e = new TDBEditEh(parent);
    e->setObjectName(name);
    e->SetDataSource(source);
    e->SetDataField(field);
    SetReadOnly(e, true, true);
    QFont f = e->font();
    f.setPixelSize(24);
    f.setBold(true);
    e->setFont(f);
    QPalette p = e->palette();
    p.setColor(QPalette::Text, color);
    e->setPalette(p);
    e->setAlignment(Qt::AlignRight);
    return e;
}

} // namespace

TfrmAvansBackDlg::TfrmAvansBackDlg(TDataSet* bill, QWidget* owner) : TfrmAnketa(owner), FBill(bill)
{
    setObjectName(QStringLiteral("frmAvansBackDlg"));
    setWindowTitle(QStringLiteral("Возврат аванса"));
    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsBill->SetDataSet(bill);

    auto* grid = new QGridLayout(CPanel);
    lbCache = Caption(CPanel, QStringLiteral("lbCache"), QStringLiteral("НАЛИЧНЫЕ"), QColor(Qt::darkGreen));
    edCache = AmountEdit(CPanel, QStringLiteral("edCache"), dsBill, QStringLiteral("CACHE_PAY"), QColor(Qt::darkGreen));
    lbEPay = Caption(CPanel, QStringLiteral("lbEPay"), QStringLiteral("ЭЛЕКТРОННЫЕ"), QColor(0, 0, 128));
    edEPay = AmountEdit(CPanel, QStringLiteral("edEPay"), dsBill, QStringLiteral("E_PAY"), QColor(0, 0, 128));
    edEPaymentName = new TDBEditEh(CPanel);
    edEPaymentName->setObjectName(QStringLiteral("edEPaymentName"));
    edEPaymentName->SetDataSource(dsBill);
    if (bill->FindField(u"EPaymentName"))
        edEPaymentName->SetDataField(QStringLiteral("EPaymentName"));
    SetReadOnly(edEPaymentName, true, true);
    lbBankMode = new QLabel(CPanel);
    lbBankMode->setObjectName(QStringLiteral("lbBankMode"));
    grid->addWidget(lbCache, 0, 0);
    grid->addWidget(edCache, 0, 1);
    grid->addWidget(lbEPay, 1, 0);
    grid->addWidget(edEPay, 1, 1);
    grid->addWidget(edEPaymentName, 1, 2);
    grid->addWidget(lbBankMode, 2, 2);

    // OK's own action carries Ctrl+Enter; the base dialog's shortcut action gives it up.
    actOkShortCut->setShortcuts({});
    actOk = new QAction(QStringLiteral("Ok"), this);
    actOk->setObjectName(QStringLiteral("actOk"));
    actOk->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actOk->setShortcutContext(Qt::WindowShortcut);
    addAction(actOk);
    btnOk->setText(actOk->text());
    connect(actOk, &QAction::triggered, this, [this] { OkClick(); });
}

bool TfrmAvansBackDlg::BankPayment() const
{
    TBill bill(FBill);
    return bill.EPayment() > 1 && dmPos && dmPos->UsePaymentAPI(bill.EPayment());
}

void TfrmAvansBackDlg::FormShow()
{
    TfrmAnketa::FormShow();
    TBill bill(FBill);
    lbBankMode->setText(bill.EPayment() <= 0 ? QString()
                        : BankPayment()     ? QStringLiteral("онлайн")
                                            : QStringLiteral("оффлайн"));
    btnOk->setFocus(Qt::OtherFocusReason);
}

void TfrmAvansBackDlg::OkClick() { actOkExecute(); }

void TfrmAvansBackDlg::actOkExecute()
{
    TBill bill(FBill);
    bool refundedNow = false;
    try {
        FBill->Edit();
        if (!FRefunded && bill.EPaySum() > Money() && BankPayment()) {
            if (!dmBank)
                throw Exception(SGlobalNotInit.arg(QStringLiteral("dmBank")));
            QString tran = bill.BankTran();
            dmBank->Pay(bill, tran);
            bill.SetBankTran(tran);
            refundedNow = true;
            FRefunded = true;
        }
        FBill->Post();
        FRefunded = false;
        SetModalResult(mrOk);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (refundedNow) {
            // Refunded but not stored: the refund is cancelled at once.
            try {
                dmBank->AlertCancel();
                FRefunded = false;
                bill.SetBankTran(QString());
            } catch (const std::exception& e) {
                TLogger::LogExcept(e, QStringLiteral("Отмена возврата аванса по карте"));
                ShowDialogError(std::current_exception());
            }
        }
        ShowDialogError(error);
    }
}

bool TfrmAvansBackDlg::Exec(TDataSet* bill)
{
    auto* dlg = CreateForm<TfrmAvansBackDlg>(bill);
    std::unique_ptr<TfrmAvansBackDlg> owner(dlg);
    const bool ok = dlg->ShowModal() == mrOk;
    if (!ok) {
        const bool refunded = dlg->FRefunded;
        TBill(bill).Cancel();
        if (refunded && dmBank)
            dmBank->AlertCancel();
    }
    return ok;
}

} // namespace kel::pos
