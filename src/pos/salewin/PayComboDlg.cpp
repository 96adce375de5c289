/*
 * Takes the payment of a bill in cash, electronic money and advance, working directly on the
 * bill's dataset row. Exec binds the row, puts it into edit state, presets the advance and shows
 * the window. Typed amounts go into the row, whose events return through TBillWatch to BillChanged
 * and refresh the figures and the OK action. Entering an amount edit can fill the unpaid rest into
 * the electronic part or take it out again. OK runs the checks, then the terminal, then the post.
 * FInPay blocks OK and closing during a terminal call, and FCardPaid marks money taken but not yet
 * posted.
 */
#include "PayComboDlg.h"

#include "DialogError.h"
#include "bank/BankDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/DataSource.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QCloseEvent>
#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace kel::pos {

namespace {

// The colours of the captions, as the register's windows have them.
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kPurple(0x80, 0x00, 0x80);

QLabel* Caption(QWidget* parent, const QString& name, const QString& text, const QColor& color)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel* Figure(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Accepts Enter from the main keys and from the keypad, whose modifier bit is masked out. With
// Ctrl held the answer is false, which leaves that combination to the shortcuts of actOk.
bool IsEnterKey(const QKeyEvent* k)
{
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
           && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Marks a terminal operation running for its span: OK and Cancel disabled, hourglass cursor.
struct TInPayScope {
    bool& flag;
    std::function<void()> changed;
    TInPayScope(bool& f, std::function<void()> c) : flag(f), changed(std::move(c))
    {
        // The flag changes before changed() is called, here and in the destructor, because
        // UpdateActions reads it to set the buttons.
        flag = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        changed();
    }
    // Runs on an exception as well, so a refused terminal operation also gives the cursor and the
    // buttons back.
    ~TInPayScope()
    {
        flag = false;
        QApplication::restoreOverrideCursor();
        changed();
    }
};

} // namespace

// Hears every change of the bill row, so the OK action and the figures follow the typing.
class TfrmPayComboDlg::TBillWatch : public TDataLink {
public:
    explicit TBillWatch(TfrmPayComboDlg* dlg) : FDlg(dlg) {}

protected:
    void DataEvent(TDataEvent event, qintptr) override
    {
        switch (event) {
        case TDataEvent::FieldChange:
        case TDataEvent::RowChanged:
        case TDataEvent::AllRowsChanged:
        case TDataEvent::StateChange:
        case TDataEvent::Scroll:
        case TDataEvent::EndReset:
            FDlg->BillChanged();
            break;
        default:
            break;
        }
    }

private:
    // Not owned: the dialog owns this link and detaches it from the dataset in its own destructor.
    TfrmPayComboDlg* FDlg;
};

// Builds the window without a bill: the controls are tied to dsBill, which gets its dataset only
// in Bind.
TfrmPayComboDlg::TfrmPayComboDlg(QWidget* owner) : TfrmAnketa(owner), FWatch(std::make_unique<TBillWatch>(this))
{
    setObjectName(QStringLiteral("frmPayComboDlg"));
    setWindowTitle(QStringLiteral("Оплата"));
    FNotRestore = true;
    // No title-bar icons: the dialog closes through its buttons only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(660, 282);

    QFont f = CPanel->font();
    f.setFamily(QStringLiteral("Tahoma"));
    f.setPixelSize(20);
    CPanel->setFont(f);

    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsEPayments = new TDataSource(this);
    dsEPayments->setObjectName(QStringLiteral("dsEPayments"));
    if (dmMixPos)
        dsEPayments->SetDataSet(dmMixPos->qrEPayments);

    auto* grid = new QGridLayout(CPanel);
    lbASUM = Caption(CPanel, QStringLiteral("lbASUM"), QStringLiteral("ИТОГО"), kBlue);
    txtASUM = Figure(CPanel, QStringLiteral("txtASUM"));
    lbCACHE_IN = Caption(CPanel, QStringLiteral("lbCACHE_IN"), QStringLiteral("НАЛИЧНЫЕ"), kGreen);
    edCACHE_IN = new TDBNumberEditEh(CPanel);
    edCACHE_IN->setObjectName(QStringLiteral("edCACHE_IN"));
    lbE_PAY = Caption(CPanel, QStringLiteral("lbE_PAY"), QStringLiteral("ЭЛЕКТРОННЫЕ"), kNavy);
    edE_PAY = new TDBNumberEditEh(CPanel);
    edE_PAY->setObjectName(QStringLiteral("edE_PAY"));
    lcEPayment = new TDBLookupComboboxEh(CPanel);
    lcEPayment->setObjectName(QStringLiteral("lcEPayment"));
    lbBankMode = new QLabel(CPanel);
    lbBankMode->setObjectName(QStringLiteral("lbBankMode"));
    lbAVANS_PAY = Caption(CPanel, QStringLiteral("lbAVANS_PAY"), QStringLiteral("АВАНС"), kMaroon);
    txtAVANS_PAY = Figure(CPanel, QStringLiteral("txtAVANS_PAY"));
    lbGiftCards = Caption(CPanel, QStringLiteral("lbGiftCards"), QStringLiteral("(подарочные карты)"), kMaroon);
    lbGiftCards->setVisible(false);
    lbChange = Caption(CPanel, QStringLiteral("lbChange"), QStringLiteral("СДАЧА"), kPurple);
    txtChangeSum = Figure(CPanel, QStringLiteral("txtChangeSum"));
    lbRest = Caption(CPanel, QStringLiteral("lbRest"), QStringLiteral("ОСТАТОК"), kBlue);
    txtRestPay = Figure(CPanel, QStringLiteral("txtRestPay"));

    for (auto [edit, field] : {std::pair{edCACHE_IN, "CACHE_INPUT"}, std::pair{edE_PAY, "E_PAY"}}) {
        // Each keystroke goes into the row, so the totals and the change follow the typing.
        edit->SetWriteAtOnce(true);
        edit->SetDataSource(dsBill);
        edit->SetDataField(QString::fromLatin1(field));
        edit->installEventFilter(this);
        // After the edit's own handler has written the keystroke into the row.
        connect(edit, &QLineEdit::textEdited, this, [this, e = edit] { TypedChanged(e); });
    }
    lcEPayment->SetDataSource(dsBill);
    lcEPayment->SetDataField(QStringLiteral("EPaymentName"));
    if (dmMixPos)
        lcEPayment->SetListSource(dmMixPos->qrEPayments);
    lcEPayment->installEventFilter(this);
    lbCACHE_IN->setBuddy(edCACHE_IN);
    lbE_PAY->setBuddy(edE_PAY);

    grid->addWidget(lbASUM, 0, 0);
    grid->addWidget(txtASUM, 0, 1);
    grid->addWidget(lbCACHE_IN, 1, 0);
    grid->addWidget(edCACHE_IN, 1, 1);
    grid->addWidget(lbE_PAY, 2, 0);
    grid->addWidget(edE_PAY, 2, 1);
    grid->addWidget(lcEPayment, 2, 2);
    grid->addWidget(lbBankMode, 2, 3);
    grid->addWidget(lbAVANS_PAY, 3, 0);
    grid->addWidget(txtAVANS_PAY, 3, 1);
    grid->addWidget(lbGiftCards, 3, 2, 1, 2);
    grid->addWidget(lbChange, 4, 0);
    grid->addWidget(txtChangeSum, 4, 1);
    grid->addWidget(lbRest, 5, 0);
    grid->addWidget(txtRestPay, 5, 1);
    grid->setColumnStretch(1, 1);

    actOk = new QAction(QStringLiteral("Ok"), this);
    actOk->setObjectName(QStringLiteral("actOk"));
    actOk->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actOk->setShortcutContext(Qt::WindowShortcut);
    addAction(actOk);
    connect(actOk, &QAction::triggered, this, [this] { OkExecute(); });
    // The base dialog's own OK shortcut stays off: actOk holds the keys.
    actOkShortCut->setEnabled(false);
    // Cancel first undoes a card payment the terminal took.
    disconnect(btnCancel, &QPushButton::clicked, this, nullptr);
    connect(btnCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

TfrmPayComboDlg::~TfrmPayComboDlg()
{
    // Detached while the dialog is still whole, since an event arriving during the teardown of its
    // members would call BillChanged through FDlg.
    FWatch->SetDataSet(nullptr);
}

// The dataset is attached before the amounts are noted, because NoteAccepted takes a value only
// through an active link. The closing BillChanged fills the figures for the first time.
void TfrmPayComboDlg::Bind(TBill Bill)
{
    FBill = Bill;
    dsBill->SetDataSet(Bill.DS());
    FWatch->SetDataSet(Bill.DS());
    NoteAccepted(edCACHE_IN);
    NoteAccepted(edE_PAY);
    BillChanged();
}

// Any edit other than edE_PAY is answered with the cash amount, so pass only the two amount edits.
QVariant& TfrmPayComboDlg::Accepted(TDBEditEh* edit) { return edit == edE_PAY ? FAcceptedEPay : FAcceptedCash; }

// Remembers the row's present amount as the one to return to when typed text is refused. Without a
// field or an active link the remembered value is an empty QVariant.
void TfrmPayComboDlg::NoteAccepted(TDBEditEh* edit)
{
    const TField* f = edit->Field();
    Accepted(edit) = f && edit->DataLink().Active() ? f->Value() : QVariant();
}

// A link still marked as modified holds text the row has not taken. UpdateActions keeps OK
// disabled meanwhile, even if the amounts in the row add up.
bool TfrmPayComboDlg::TypedRefused() const
{
    return edCACHE_IN->DataLink().IsModified() || edE_PAY->DataLink().IsModified();
}

// After a refused keystroke the row would still hold the amount of the keystroke before, so the
// accepted amount is put back. With 100 accepted on entry and 25 the last text taken, a refused
// next character returns the field to 100, not 25.
void TfrmPayComboDlg::TypedChanged(TDBEditEh* edit)
{
    TField* f = edit->Field();
    if (f && Editing() && edit->DataLink().IsModified())
        GuardDataSlot([&] { edit->DataLink().WriteBehind([&] { f->SetValue(Accepted(edit)); }); });
    UpdateActions();
}

// Gives up the typed text as well, where TypedChanged corrects only the row. The text is selected
// afterwards, so the next digit starts a new amount.
void TfrmPayComboDlg::ShowAccepted(TDBEditEh* edit)
{
    if (TField* f = edit->Field(); f && Editing())
        GuardDataSlot([&] { f->SetValue(Accepted(edit)); });
    edit->DataLink().Reset();
    edit->selectAll();
    UpdateActions();
}

// On failure both amount edits are checked, as write may have flushed the whole record. The error
// is thrown on because the callers' GuardDataSlot must report failure to stop the payment.
void TfrmPayComboDlg::WriteTyped(const std::function<void()>& write)
{
    try {
        write();
    } catch (...) {
        for (TDBEditEh* edit : {edCACHE_IN, edE_PAY})
            if (edit->DataLink().IsModified())
                ShowAccepted(edit);
        throw;
    }
}

bool TfrmPayComboDlg::Editing() const
{
    const TDataSet* ds = FBill.DS();
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

// A data-bound control must also have a link that can modify its field; for other widgets being
// enabled and not read-only is enough.
bool TfrmPayComboDlg::Editable(QWidget* control) const
{
    if (!control->isEnabled() || IsReadOnly(control))
        return false;
    if (TDBControlEh* c = AsDBControl(control))
        return c->DataLink().CanModify();
    return true;
}

// Takes the advance rest and the gift cards together, capped at the bill's sum. With a rest of 300
// and cards of 200, a bill of 1000 gets 500 and a bill of 400 gets 400. A total of zero or less
// gives 0.
void TfrmPayComboDlg::PresetAvans()
{
    const Money gift = FBill.GiftPaySum();
    const Money avans = NeedPos().GetAvansRest(FBill.AvansID()) + gift;
    TField* avansPay = FBill.DS()->FBN(u"AVANS_PAY");
    avansPay->SetAsMoney(avans > Money() ? std::min(FBill.ASum(), avans) : Money());
    lbGiftCards->setVisible(gift > Money());
}

// True means that DoOk has posted the row. On any other result, or an exception, a row still being
// edited is cancelled, which also drops the preset advance. A row that arrives already in edit or
// insert state is used as it stands.
bool TfrmPayComboDlg::Exec(TBill Bill)
{
    std::unique_ptr<TfrmPayComboDlg> dlg(CreateForm<TfrmPayComboDlg>());
    TDataSet* ds = Bill.DS();
    dlg->Bind(Bill);
    int result = mrNone;
    try {
        if (ds->State() == dsBrowse)
            ds->Edit();
        dlg->PresetAvans();
        result = dlg->ShowModal();
    } catch (...) {
        if (ds->State() == dsEdit || ds->State() == dsInsert)
            Bill.Cancel();
        throw;
    }
    if (result == mrOk)
        return true;
    if (ds->State() == dsEdit || ds->State() == dsInsert)
        Bill.Cancel();
    return false;
}

void TfrmPayComboDlg::FormShow()
{
    TfrmAnketa::FormShow();
    FOpenedOver.Place(this);
    if (FBill.DS() && FBill.DS()->Active()) {
        // There are three ways to start. A bill with nothing left to pay is locked and waits on
        // OK, a card bill has its cash edit locked and starts in the electronic part, and the rest
        // start in cash.
        if (FBill.Prepaid() || FBill.RestPaySum() <= Money()) {
            SetReadOnly(CPanel, true, true);
            btnOk->setFocus(Qt::OtherFocusReason);
        } else if (FBill.Payment() == pmtCard) {
            SetReadOnly(edCACHE_IN, true, true);
            edE_PAY->setFocus(Qt::OtherFocusReason);
            // The window takes the focus later, as an activation: entering runs now.
            FEntered = edE_PAY;
            GuardDataSlot([this] { EnterEPay(); });
        } else {
            edCACHE_IN->setFocus(Qt::OtherFocusReason);
            // Noted by hand so that the FocusIn arriving with the window's activation finds the
            // edit already entered and does not run EnterCache a second time.
            FEntered = edCACHE_IN;
            GuardDataSlot([this] { EnterCache(); });
        }
    }
    UpdateBankMode();
}

// Judges the row alone, not text still in the edits. An empty amount refuses, as it is not the
// same as 0, and so does a rest above 0. With a rest of -50.00 the bill passes only if cash and
// electronic are both 0; an electronic part of 20.00 refuses it.
bool TfrmPayComboDlg::CanClose() const
{
    const TDataSet* ds = FBill.DS();
    if (!ds || !ds->Active())
        return false;
    if (ds->FBN(u"CACHE_INPUT")->IsNull() || ds->FBN(u"E_PAY")->IsNull())
        return false;
    const Money cache = FBill.CachePaySum();
    const Money epay = FBill.EPaySum();
    if (cache < Money() || epay < Money())
        return false;
    const Money rest = FBill.RestPaySum();
    if (rest > Money())
        return false;
    if (rest == Money())
        return true;
    // Overpaid: only by the advance or gift part alone.
    return cache + epay == Money();
}

// Tests in the same order as CanClose, so the reason told is the first one that stopped it.
// Without an active bill the text is empty although CanClose is false. Keep the two methods in
// step.
QString TfrmPayComboDlg::RefusalText() const
{
    if (CanClose())
        return {};
    const TDataSet* ds = FBill.DS();
    if (!ds || !ds->Active())
        return {};
    if (ds->FBN(u"CACHE_INPUT")->IsNull() || ds->FBN(u"E_PAY")->IsNull())
        return QStringLiteral("Не указана сумма оплаты");
    if (FBill.CachePaySum() < Money() || FBill.EPaySum() < Money())
        return QStringLiteral("Сумма оплаты не может быть меньше 0");
    const QString rest = ds->FBN(u"RestPay")->DisplayText();
    if (FBill.RestPaySum() > Money())
        return QStringLiteral("Сумма оплаты меньше суммы чека: не хватает %1").arg(rest);
    // Only an overpaid bill gets this far, so the rest is negative. The words already say "more",
    // hence the minus is cut: "-50,00" is told as "50,00".
    return QStringLiteral("Сумма оплаты больше суммы чека на %1").arg(rest.startsWith(u'-') ? rest.mid(1) : rest);
}

void TfrmPayComboDlg::UpdateActions()
{
    // Stays false if reading the row throws. The error must not escape, since this method also
    // runs from the destructor of TInPayScope, where it would end the program.
    bool can = false;
    try {
        can = CanClose();
    } catch (...) {
    }
    actOk->setEnabled(can && !FInPay && !TypedRefused());
    btnOk->setEnabled(actOk->isEnabled());
    btnCancel->setEnabled(!FInPay);
    actOkShortCut->setEnabled(false);
}

void TfrmPayComboDlg::UpdateBankMode()
{
    const TDataSet* ds = FBill.DS();
    const TField* kind = ds && ds->Active() ? ds->FindField(u"EPAYMENT") : nullptr;
    if (!kind || kind->IsNull()) {
        lbBankMode->clear();
        return;
    }
    // DoOk puts the same question before it calls the bank, so the label tells beforehand whether
    // OK will go to the terminal.
    const bool online = dmPos && dmPos->UsePaymentAPI(kind->AsInteger());
    lbBankMode->setText(online ? QStringLiteral("онлайн") : QStringLiteral("оффлайн"));
}

// Must only read the row: a write here would raise another dataset event and lead back into this
// method. When the dataset is inactive the old figures stay, but UpdateActions still disables OK.
void TfrmPayComboDlg::BillChanged()
{
    const TDataSet* ds = FBill.DS();
    if (ds && ds->Active()) {
        txtASUM->setText(ds->FBN(u"ASUM")->DisplayText());
        txtAVANS_PAY->setText(ds->FBN(u"AVANS_PAY")->DisplayText());
        txtChangeSum->setText(ds->FBN(u"ChangeSum")->DisplayText());
        txtRestPay->setText(ds->FBN(u"RestPay")->DisplayText());
    }
    UpdateActions();
    UpdateBankMode();
}

// The base filter sees each event first, and its answer is returned unless a key is handled here.
// Down leads from cash to the electronic part and on to its kind, Up leads from the electronic
// part to cash, and Left leads back from the kind.
bool TfrmPayComboDlg::eventFilter(QObject* o, QEvent* e)
{
    const bool result = TfrmAnketa::eventFilter(o, e);
    if (o == btnOk) {
        // The base ties its shortcut to the OK button; here actOk holds the keys.
        if (e->type() == QEvent::EnabledChange)
            actOkShortCut->setEnabled(false);
        return result;
    }
    if (e->type() == QEvent::FocusOut) {
        // Leaving for a list or another window keeps the control entered.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && o == FEntered)
            FEntered = nullptr;
        return result;
    }
    if (e->type() == QEvent::FocusIn) {
        // The focus coming back from a list or another window is no entering; a control given
        // the focus before the window was active is entered with the activation.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Were a return counted as entering, EnterEPay would fill in the rest again after the
        // cashier had set the electronic part to 0 and merely looked at another window.
        if (reason == Qt::PopupFocusReason || o == FEntered)
            return result;
        FEntered = o;
        GuardDataSlot([&] {
            if (o == edE_PAY)
                EnterEPay();
            else if (o == edCACHE_IN)
                EnterCache();
            else if (o == lcEPayment)
                EnterEPayment();
        });
        return result;
    }
    if (e->type() != QEvent::KeyPress)
        return result;
    const auto* k = static_cast<QKeyEvent*>(e);
    if (o == edCACHE_IN || o == edE_PAY) {
        auto* edit = static_cast<TDBEditEh*>(o);
        if (IsEnterKey(k)) {
            // The text must be in the row before it is judged. If the write fails, WriteTyped has
            // already restored the accepted amount, and the key ends here with nothing paid.
            if (!GuardDataSlot([this, edit] { WriteTyped([edit] { edit->DataLink().UpdateRecord(); }); }))
                return true;
            NoteAccepted(edit);
            // An amount that cannot close the dialog is told, not passed over in silence.
            QString refusal;
            // If building the text itself fails, refusal stays empty and control goes on to
            // OkExecute, which checks the row again before paying.
            GuardDataSlot([&] { refusal = RefusalText(); });
            if (!refusal.isEmpty() && !FInPay)
                ShowDialogError(std::make_exception_ptr(EUserError(refusal)));
            else
                OkExecute();
            return true;
        }
        // The keypad modifier is let through because arrows pressed on the keypad carry it.
        if (k->modifiers() != Qt::NoModifier && k->modifiers() != Qt::KeypadModifier)
            return result;
        if (o == edCACHE_IN && k->key() == Qt::Key_Down)
            return MoveTo(edE_PAY) || result;
        if (o == edE_PAY && k->key() == Qt::Key_Up)
            return MoveTo(edCACHE_IN) || result;
        if (o == edE_PAY && k->key() == Qt::Key_Down)
            return MoveTo(lcEPayment) || result;
        return result;
    }
    if (o == lcEPayment && k->key() == Qt::Key_Left && k->modifiers() == Qt::NoModifier) {
        // While the list is open, Left is not taken for moving between the controls.
        const TCustomDropDownFormEh* list = lcEPayment->DropDownForm();
        if (!list || !list->IsOpen())
            return MoveTo(edE_PAY) || result;
    }
    return result;
}

// Returns false for a locked target, such as the cash edit of a card bill, and the caller then
// falls back to the base filter's answer.
bool TfrmPayComboDlg::MoveTo(QWidget* target)
{
    if (!Editable(target))
        return false;
    // This reason is not among those the event filter passes over, so the move counts as leaving
    // one control and entering the next.
    target->setFocus(Qt::TabFocusReason);
    return true;
}

void TfrmPayComboDlg::EnterEPay()
{
    EnterAmount(edE_PAY);
    if (!Editing() || !Editable(edE_PAY))
        return;
    TDataSet* ds = FBill.DS();
    // Only an untouched electronic part is filled. With 1000 to pay and 300 given in cash, E_PAY
    // gets 700; an amount already there, or a bill with no rest, is left alone.
    if (FBill.EPaySum() != Money() || FBill.RestPaySum() <= Money())
        return;
    const Money rest = FBill.RestPaySum();
    ds->FBN(u"E_PAY")->SetAsMoney(rest);
    // Kept so that EnterCache can tell this amount from one the cashier typed.
    FEPayAuto = rest;
    // The rest filled in stands in the edit: it is the amount accepted there.
    NoteAccepted(edE_PAY);
    TField* kind = ds->FBN(u"EPAYMENT");
    TDataSet* kinds = dsEPayments->DataSet();
    // A kind already chosen is respected. Otherwise the first of the list is offered if its id is
    // above 1; if not, the field stays null and the required check in DoOk deals with it.
    if (kind->IsNull() && kinds && kinds->Active() && !kinds->IsEmpty()) {
        kinds->First();
        const int first = kinds->FBN(u"PAYMENT_ID")->AsInteger();
        if (first > 1)
            kind->SetAsInteger(first);
    }
}

// Undoes what EnterEPay filled in, so that cash can cover the whole rest. If 700 was filled in and
// still stands, it returns to 0; if the cashier changed it to 500, it differs from FEPayAuto and
// stays.
void TfrmPayComboDlg::EnterCache()
{
    EnterAmount(edCACHE_IN);
    // Selected on the next pass of the event loop, because a mouse press that brought the focus is
    // handled after FocusIn and would clear the selection. The edit is the timer's context, so
    // nothing runs once it is destroyed.
    QTimer::singleShot(0, edCACHE_IN, [e = edCACHE_IN] {
        if (e->hasFocus())
            e->selectAll();
    });
    // After a card payment DoOk has locked edE_PAY, so this exit also keeps the amount the
    // terminal took from being reset.
    if (!Editing() || !Editable(edE_PAY))
        return;
    // The electronic part filled in by the dialog goes back to 0; one typed stays.
    if (FBill.EPaySum() != Money() && FBill.EPaySum() == FEPayAuto)
        FBill.DS()->FBN(u"E_PAY")->SetAsMoney(Money());
}

void TfrmPayComboDlg::EnterAmount(TDBEditEh* edit)
{
    // Back after leaving it was refused: the figure gives way to the accepted amount.
    if (edit->DataLink().IsModified())
        ShowAccepted(edit);
    NoteAccepted(edit);
}

void TfrmPayComboDlg::EnterEPayment()
{
    const TDataSet* kinds = dsEPayments->DataSet();
    // The list opens by itself only when there is a choice to make, that is, with at least two
    // kinds and a control that can be edited.
    if (!kinds || !kinds->Active() || kinds->RecordCount() <= 1 || !Editable(lcEPayment))
        return;
    // Waits until the focus change is complete, then checks the focus again, since the cashier may
    // have moved on.
    QTimer::singleShot(0, lcEPayment, [c = lcEPayment] {
        if (c->hasFocus())
            c->DropDown();
    });
}

void TfrmPayComboDlg::OkClick() { OkExecute(); }

// The common end of the OK button, the shortcuts of actOk and Enter in an amount edit. An error
// from DoOk is shown here and the dialog stays open for another try.
void TfrmPayComboDlg::OkExecute()
{
    // FCardPaid is set only after the terminal answers, so a second OK during the call has to be
    // stopped by this flag or it could ask for the money twice.
    if (FInPay)
        return;
    // The editors' values first, so the state of the action is the row's.
    TDataSet* ds = FBill.DS();
    if (ds && ds->Active() && ds->State() != dsBrowse
        && !GuardDataSlot([this, ds] { WriteTyped([ds] { ds->UpdateRecord(); }); }))
        return;
    // Recomputed after the editors are flushed, as the earlier state of the action may belong to
    // older values.
    UpdateActions();
    if (!actOk->isEnabled())
        return;
    try {
        DoOk();
    } catch (...) {
        ShowDialogError(std::current_exception());
    }
}

// Every check that can refuse the payment stands before the terminal call, because money taken
// there has to be given back if the bill is not posted. Add new checks above that call.
void TfrmPayComboDlg::DoOk()
{
    TDataSet* ds = FBill.DS();
    if (ds->State() != dsBrowse)
        ds->UpdateRecord();
    if (!CanClose())
        return;
    if (FBill.AvansPaySum() > Money() && !Kkm().ReportSet().Contains(repAvans))
        throw EUserError(QStringLiteral("ККМ не поддерживает оплату авансом!"));
    if (FBill.CalcPayment() == pmtCombo && !(glParams && glParams->ComboPayOn()))
        throw EUserError(QStringLiteral("Комбинированная оплата запрещена!"));
    // Gift cards worth more than the bill: the difference is lost.
    const Money gift = FBill.GiftPaySum();
    // For a bill of 800.00 and cards of 1000.00 the question names 200,00 as the sum lost.
    if (FBill.ASum() < gift)
        WarningAbort(QStringLiteral("Сумма чека меньше суммы подарочных карт. Сумма %1 будет потеряна. Продолжить?")
                         .arg((gift - FBill.ASum()).toString(2, u',')),
                     QMessageBox::No);
    if (FBill.EPaySum() > Money()) {
        TField* kindField = ds->FBN(u"EPAYMENT");
        CheckRequiredField(kindField, lcEPayment);
        const int kind = kindField->AsInteger();
        // An electronic amount needs a kind above pmtCache, so a kind up to that value is refused
        // before anything is charged.
        if (kind <= pmtCache)
            throw Exception(QStringLiteral("Неправильное значение %1 поля \"%2\"").arg(kind).arg(kindField->DisplayName()));
        // A payment the terminal took in this dialog is never asked for again (a post refused
        // after it is retried by the next OK).
        if (!FCardPaid && NeedPos().UsePaymentAPI(kind)) {
            // A local copy goes to the bank, and the bill gets the reference only after Pay
            // returns. If Pay throws, neither the bill's reference nor FCardPaid has been changed
            // here.
            QString tran = FBill.BankTran();
            {
                // The inner block ends the running state as soon as Pay returns or throws, before
                // the row is posted or an error is shown.
                const TInPayScope running(FInPay, [this] { UpdateActions(); });
                dmBank->Pay(FBill, tran);
            }
            // Set before any further step can throw. From here on Cancel, Escape and closing the
            // window must first get the payment cancelled.
            FCardPaid = true;
            FBill.SetBankTran(tran);
            // The amount and its kind are locked, so a retry after a refused post records exactly
            // what the terminal charged.
            SetEditable({edE_PAY, lcEPayment}, false, true);
        }
    }
    // Paid: the row is posted at once, a card payment the terminal took with it.
    if (ds->State() == dsBrowse)
        ds->Edit();
    ds->FBN(u"PAID")->SetAsBoolean(true);
    FBill.SetPayment();
    FBill.Post();
    // Cleared only after Post has succeeded, as the payment now belongs to the posted bill. If
    // Post throws, the flag stays and the next OK skips the terminal.
    FCardPaid = false;
    SetModalResult(mrOk);
}

void TfrmPayComboDlg::CancelClick()
{
    if (FInPay)
        return;
    // If the payment cannot be cancelled, no result is set: closing now would leave money taken
    // for an unpaid bill.
    if (FCardPaid && !CancelCardPayment())
        return;
    SetModalResult(mrCancel);
}

// True means the dialog may close. The running scope sits inside the try, so the cursor and the
// buttons are restored before the handler shows the error.
bool TfrmPayComboDlg::CancelCardPayment()
{
    try {
        const TInPayScope running(FInPay, [this] { UpdateActions(); });
        // False: the journal holds no payment of the bill left to cancel.
        if (dmBank)
            dmBank->CancelPayment(FBill.DocID());
    } catch (...) {
        // Refused or failed (shown): the money stays taken and the dialog open.
        ShowDialogError(std::current_exception());
        return false;
    }
    // Cleared so that the closeEvent that may follow does not ask for the same payment to be
    // cancelled again.
    FCardPaid = false;
    return true;
}

void TfrmPayComboDlg::keyPressEvent(QKeyEvent* e)
{
    // Escape takes the path of the Cancel button and is not passed to the base, so it cannot skip
    // the return of a card payment.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CancelClick();
        return;
    }
    TfrmAnketa::keyPressEvent(e);
}

void TfrmPayComboDlg::closeEvent(QCloseEvent* e)
{
    // Covers closing by other means than the buttons, such as a window-system shortcut. The tests
    // run left to right: a running operation refuses at once, a result of mrOk never cancels the
    // payment, and otherwise a payment taken is cancelled, with the window held only if that
    // fails.
    if (FInPay || (ModalResult() != mrOk && FCardPaid && !CancelCardPayment())) {
        e->ignore();
        // The refused close must not leave a result behind as if the dialog had ended.
        SetModalResult(mrNone);
        return;
    }
    TfrmAnketa::closeEvent(e);
}

} // namespace kel::pos
