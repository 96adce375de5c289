/*
 * Shows the bonus figures of a bill and lets the cashier decide whether points are written off and
 * set a limit. The controls are bound through dsBill to the caller's data set. A change of the
 * check box or the limit is posted at once, and the caller's refresh callback then runs. Closing
 * therefore only ends the modal loop: Enter, Escape and the window's button all give mrOk.
 */
#include "BonusDlg.h"

#include "foundation/db/DataSet.h"
#include "foundation/db/DataSource.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kel::pos {

namespace {
// The designed window: 432 by 338 at 120 dpi, laid out at 96.
constexpr int kWidth = 346;
// Scaled by 96/120: 432 becomes 345.6, rounded to 346, and 338 becomes 270.4, rounded to 270.
constexpr int kHeight = 270;
} // namespace

TfrmBonusDlg::TfrmBonusDlg(TDataSet* Bill, TRefreshBill RefreshBill, QWidget* owner)
    : TfrmBase(owner), FBill(Bill), FRefreshBill(std::move(RefreshBill))
{
    setObjectName(QStringLiteral("frmBonusDlg"));
    setWindowTitle(QStringLiteral("Бонусы"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);
    FNotRestore = true;

    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsBill->SetDataSet(Bill);

    plMain = new QWidget(this);
    plMain->setObjectName(QStringLiteral("plMain"));
    auto* grid = new QGridLayout(plMain);
    int row = 0;
    // Adds one labelled, bound edit and moves row on, so the order of the calls is the order on
    // the screen. The check box and the red label advance row themselves.
    auto number = [&](const QString& caption, const char* field, const char* name) {
        auto* ed = new TDBNumberEditEh(plMain);
        ed->setObjectName(QString::fromLatin1(name));
        ed->SetDataSource(dsBill);
        ed->SetDataField(QString::fromLatin1(field));
        auto* label = new QLabel(caption, plMain);
        label->setBuddy(ed);
        grid->addWidget(label, row, 0);
        grid->addWidget(ed, row, 1);
        ++row;
        return ed;
    };
    edBonusBefore = number(QStringLiteral("Бонусов до покупки"), "BONUS_BEFORE", "edBonusBefore");
    edBonusEnable = number(QStringLiteral("Доступно для списания"), "BONUS_ENABLE", "edBonusEnable");
    edBonusPay = number(QStringLiteral("Списать"), "BONUS_PAY", "edBonusPay");
    edBonusAdd = number(QStringLiteral("Начислить"), "BONUS_ADD", "edBonusAdd");
    edBonusAfter = number(QStringLiteral("Бонусов после покупки"), "BonusAfter", "edBonusAfter");
    cbBonusAct = new TDBCheckBoxEh(plMain);
    cbBonusAct->setObjectName(QStringLiteral("cbBonusAct"));
    cbBonusAct->setText(QStringLiteral("Списывать бонусы?"));
    cbBonusAct->SetDataSource(dsBill);
    cbBonusAct->SetDataField(QStringLiteral("BONUS_ACT"));
    cbBonusAct->SetWriteAtOnce(true);
    grid->addWidget(cbBonusAct, row++, 0, 1, 2);
    edBonusLimit = number(QStringLiteral("Списывать не более"), "BONUS_LIMIT", "edBonusLimit");
    lbNoDiscount = new QLabel(QStringLiteral("Для данного чека списание запрещено!"), plMain);
    lbNoDiscount->setObjectName(QStringLiteral("lbNoDiscount"));
    lbNoDiscount->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    grid->addWidget(lbNoDiscount, row++, 0, 1, 2);
    setCentralWidget(plMain);
    setFixedSize(kWidth, kHeight);

    // clicked is not emitted by setChecked(), so loading the box in FormShow posts nothing.
    connect(cbBonusAct, &QCheckBox::clicked, this, [this] { GuardDataSlot([this] { cbBonusActClick(); }); });
    edBonusLimit->installEventFilter(this);
}

TfrmBonusDlg::~TfrmBonusDlg() = default;

bool TfrmBonusDlg::Execute(TDataSet* Bill, TRefreshBill RefreshBill)
{
    // The QPointer turns null if the form is destroyed during the modal run, and deleting null
    // does nothing. The unique_ptr owns no memory of its own: it points to the local QPointer, and
    // its deleter deletes the form on return or on an exception.
    QPointer<TfrmBonusDlg> dlg = CreateForm<TfrmBonusDlg>(Bill, std::move(RefreshBill), nullptr);
    const std::unique_ptr<QPointer<TfrmBonusDlg>, void (*)(QPointer<TfrmBonusDlg>*)> freeDialog(
        &dlg, [](QPointer<TfrmBonusDlg>* d) { delete d->data(); });
    return dlg->ShowModal() == mrOk;
}

int TfrmBonusDlg::ShowModal() { return FModal.Run(this); }

void TfrmBonusDlg::FormShow()
{
    TfrmBase::FormShow();
    const bool noDiscount = FBill->FBN(u"NO_DISCOUNT")->AsBoolean();
    lbNoDiscount->setVisible(noDiscount);
    // The whole panel is locked first, then the two inputs are opened again unless the bill
    // forbids write-off. In the reverse order the panel call would lock them too.
    SetReadOnly(plMain, true, true);
    SetReadOnly({cbBonusAct, edBonusLimit}, noDiscount, true);
    cbBonusAct->setChecked(FBill->FBN(u"BONUS_ACT")->AsInteger() != 0);
    cbBonusAct->setFocus();
}

// Outside edit and insert there is nothing to store, so neither the post nor the refresh happens.
// The callback may be empty.
void TfrmBonusDlg::PostAndRefresh()
{
    const TDataSetState state = FBill->State();
    if (state != dsEdit && state != dsInsert)
        return;
    FBill->Post();
    if (FRefreshBill)
        FRefreshBill();
}

void TfrmBonusDlg::cbBonusActClick()
{
    // The box wrote its state into the row as it changed (WriteAtOnce); a click that left the
    // stored state as it was posts nothing.
    cbBonusAct->DataLink().UpdateRecord();
    PostAndRefresh();
}

// Reached from eventFilter when the edit loses focus, which includes CloseOk moving the focus
// away.
void TfrmBonusDlg::edBonusLimitExit()
{
    // Brings the typed text into the field first, so the comparison below sees the new value.
    // Typing 100 over a stored 100 leaves value and old value equal: the edit state is cancelled
    // if nothing else in the row changed, and no refresh runs.
    edBonusLimit->DataLink().UpdateRecord();
    TField* limit = FBill->FBN(u"BONUS_LIMIT");
    if ((FBill->State() == dsEdit || FBill->State() == dsInsert) && limit->Value() == limit->OldValue()) {
        // The text was touched but the value stands: nothing to store.
        if (!FBill->Modified())
            FBill->Cancel();
        return;
    }
    PostAndRefresh();
}

bool TfrmBonusDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == edBonusLimit) {
        if (e->type() == QEvent::FocusOut) {
            if (!GuardDataSlot([this] { edBonusLimitExit(); })) {
                // The value the field refused stays in the edit, and the focus with it.
                QMetaObject::invokeMethod(edBonusLimit, [ed = QPointer<TDBNumberEditEh>(edBonusLimit)] {
                    if (ed)
                        ed->setFocus();
                }, Qt::QueuedConnection);
            }
        } else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Up) {
            // Moving the focus up also triggers the focus-out branch above, which stores the
            // limit. Returning true keeps the key from the edit.
            cbBonusAct->setFocus();
            return true;
        }
    }
    return TfrmBase::eventFilter(o, e);
}

void TfrmBonusDlg::CloseOk()
{
    // The limit is stored by leaving its edit first.
    if (edBonusLimit->hasFocus())
        cbBonusAct->setFocus();
    FModal.SetResult(this, mrOk);
}

void TfrmBonusDlg::keyPressEvent(QKeyEvent* e)
{
    // Escape does not undo anything, since changes are posted as they are made.
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CloseOk();
        return;
    default:
        TfrmBase::keyPressEvent(e);
    }
}

void TfrmBonusDlg::closeEvent(QCloseEvent* e)
{
    // The base class goes first because it may reject the close, in which case no result is set. A
    // result already set by CloseOk is kept, and FModal.Closed comes last, after the result is
    // settled.
    TfrmBase::closeEvent(e);
    // Closed by the window's own button it is still an OK.
    if (e->isAccepted() && FModal.Result() == mrNone)
        FModal.SetResult(this, mrOk);
    FModal.Closed(e);
}

} // namespace kel::pos
