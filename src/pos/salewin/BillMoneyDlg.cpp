/*
 * Lays out the bill's money parts as read-only edits bound to the bill row and runs the OK of the
 * derived dialogs. The OK action leads through OkClick to the derived actOkExecute, whose
 * exceptions are shown here while the dialog stays open. RefundThroughTerminal raises FMoneyMoved,
 * and while it is up the Cancel button, Escape and closing are all refused. A derived dialog must
 * therefore post the bill first, then lower the flag, and only then set mrOk.
 */
#include "BillMoneyDlg.h"

#include "DialogError.h"
#include "bank/BankDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/DataSource.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/Bill.h"
#include "sale/PosDM.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace kel::pos {

namespace {

// The payment dialog's colours.
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kMaroon(0x80, 0x00, 0x00);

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

// SetReadOnly gives the edit its read-only look, so the font and colour are applied after it. An
// edit draws its text with the Text role, where the label above uses WindowText.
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

TfrmBillMoneyDlg::TfrmBillMoneyDlg(TDataSet* bill, bool withTotals, QWidget* owner) : TfrmAnketa(owner), FBill(bill)
{
    FNotRestore = true;
    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsBill->SetDataSet(bill);

    auto* grid = new QGridLayout(CPanel);
    // Counts the grid rows as they are added. With totals the amounts take rows 0 to 3 and the
    // bank mode row 4; without them cash is row 0, electronic row 1 and the bank mode row 2.
    int row = 0;
    if (withTotals) {
        lbASUM = Caption(CPanel, QStringLiteral("lbASUM"), QStringLiteral("ИТОГО"), kBlue);
        edASUM = AmountEdit(CPanel, QStringLiteral("edASUM"), dsBill, QStringLiteral("ASUM"), kBlue);
        grid->addWidget(lbASUM, row, 0);
        grid->addWidget(edASUM, row++, 1);
    }
    lbCache = Caption(CPanel, QStringLiteral("lbCache"), QStringLiteral("НАЛИЧНЫЕ"), kGreen);
    edCache = AmountEdit(CPanel, QStringLiteral("edCache"), dsBill, QStringLiteral("CACHE_PAY"), kGreen);
    grid->addWidget(lbCache, row, 0);
    grid->addWidget(edCache, row++, 1);
    lbEPay = Caption(CPanel, QStringLiteral("lbEPay"), QStringLiteral("ЭЛЕКТРОННЫЕ"), kNavy);
    edEPay = AmountEdit(CPanel, QStringLiteral("edEPay"), dsBill, QStringLiteral("E_PAY"), kNavy);
    edEPaymentName = new TDBEditEh(CPanel);
    edEPaymentName->setObjectName(QStringLiteral("edEPaymentName"));
    edEPaymentName->SetDataSource(dsBill);
    // A bill dataset without this field leaves the edit unbound.
    if (bill->FindField(u"EPaymentName"))
        edEPaymentName->SetDataField(QStringLiteral("EPaymentName"));
    SetReadOnly(edEPaymentName, true, true);
    grid->addWidget(lbEPay, row, 0);
    grid->addWidget(edEPay, row, 1);
    grid->addWidget(edEPaymentName, row++, 2);
    if (withTotals) {
        lbAvans = Caption(CPanel, QStringLiteral("lbAvans"), QStringLiteral("АВАНС"), kMaroon);
        edAvans = AmountEdit(CPanel, QStringLiteral("edAvans"), dsBill, QStringLiteral("AVANS_PAY"), kMaroon);
        grid->addWidget(lbAvans, row, 0);
        grid->addWidget(edAvans, row++, 1);
    }
    lbBankMode = new QLabel(CPanel);
    lbBankMode->setObjectName(QStringLiteral("lbBankMode"));
    grid->addWidget(lbBankMode, row, 2);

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

// Kinds 0 and 1 never go through the bank; a higher one does only if dmPos exists and accepts it.
bool TfrmBillMoneyDlg::BankPayment() const
{
    TBill bill(FBill);
    return bill.EPayment() > 1 && dmPos && dmPos->UsePaymentAPI(bill.EPayment());
}

void TfrmBillMoneyDlg::FormShow()
{
    TfrmAnketa::FormShow();
    FOpenedOver.Place(this);
    TBill bill(FBill);
    // Kind 0 leaves the label empty, kind 1 shows "оффлайн", and kind 2 shows "онлайн" only when
    // BankPayment agrees.
    lbBankMode->setText(bill.EPayment() <= 0 ? QString()
                        : BankPayment()     ? QStringLiteral("онлайн")
                                            : QStringLiteral("оффлайн"));
    btnOk->setFocus(Qt::OtherFocusReason);
}

// Everything is caught here because Qt does not support exceptions thrown out of a slot into its
// event loop.
void TfrmBillMoneyDlg::OkClick()
{
    try {
        actOkExecute();
    } catch (...) {
        ShowDialogError(std::current_exception());
    }
}

void TfrmBillMoneyDlg::RefundThroughTerminal(TBill& bill)
{
    // Checked before any money moves, so this failure leaves the bill and the flag as they were.
    if (!dmBank)
        throw Exception(SGlobalNotInit.arg(QStringLiteral("dmBank")));
    QString tran = bill.BankTran();
    // The bill row must already be in edit state, as the reference is written to it right after
    // the payment. If Pay throws, the flag stays down and the next OK calls the terminal again.
    dmBank->Pay(bill, tran);
    bill.SetBankTran(tran);
    SetMoneyMoved(true);
}

void TfrmBillMoneyDlg::SetMoneyMoved(bool moved)
{
    FMoneyMoved = moved;
    btnCancel->setEnabled(!moved);
}

// A result of mrOk passes even with the flag up. Any other result is reset to mrNone along with
// the refused close, so no earlier Cancel remains set in a dialog that stays open.
void TfrmBillMoneyDlg::closeEvent(QCloseEvent* e)
{
    if (FMoneyMoved && ModalResult() != mrOk) {
        e->ignore();
        SetModalResult(mrNone);
        return;
    }
    TfrmAnketa::closeEvent(e);
}

void TfrmBillMoneyDlg::keyPressEvent(QKeyEvent* e)
{
    if (FMoneyMoved && e->key() == Qt::Key_Escape) {
        // Accepted rather than just dropped, so the key does not travel on to the parent widget,
        // and the base never sees it.
        e->accept();
        return;
    }
    TfrmAnketa::keyPressEvent(e);
}

} // namespace kel::pos
