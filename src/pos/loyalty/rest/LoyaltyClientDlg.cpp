/*
 * Gives the loyalty windows their common frame: widget and action builders, the write-off box tied
 * to the bill row, and a guarded close. A derived window calls the builders while it sets itself
 * up and supplies UpdateCtrls and, where needed, the hooks for scans, phone checks and pending
 * input. A click on the box runs the hook, edits and posts the bill, has the sale window refresh,
 * and then redraws the box from the bill. Slots run through GuardDataSlot, so errors thrown inside
 * them are handled there.
 */
#include "LoyaltyClientDlg.h"

#include "foundation/db/DataSet.h"
#include "foundation/db/DataSource.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "receipt/SaleWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>

namespace kel::pos {

// The bill and the module are held through QPointer, so either may be destroyed while the window
// is open; the methods that use them test for null first.
TfrmLoyaltyClientDlg::TfrmLoyaltyClientDlg(QObject* Module, TDataSet* Bill, const char* Name, const QString& Title,
                                           QWidget* owner)
    : TfrmBase(owner), FBill(Bill), FService(Module)
{
    setObjectName(QString::fromLatin1(Name));
    setWindowTitle(Title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);

    dsBill = AddSource("dsBill");
    dsBill->SetDataSet(FBill);

    actClose = AddAction("actClose", QString(), QString());
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    // Esc goes through close() and so through closeEvent, which means typed input is applied on
    // this way out too.
    connect(actClose, &QAction::triggered, this, [this] { close(); });
}

TfrmLoyaltyClientDlg::~TfrmLoyaltyClientDlg() = default;

int TfrmLoyaltyClientDlg::ShowModal() { return FModal.Run(this); }

void TfrmLoyaltyClientDlg::TakeScannedCode(const QString&) {}

QString TfrmLoyaltyClientDlg::NotGivenText() { return QStringLiteral("Не указано"); }

TDataSource* TfrmLoyaltyClientDlg::AddSource(const char* Name)
{
    auto* source = new TDataSource(this);
    source->setObjectName(QString::fromLatin1(Name));
    return source;
}

// A pair takes two columns, so a second pair on the same row starts at Column + 2. Control must
// already have its parent, as the label is created in it.
void TfrmLoyaltyClientDlg::AddLabelled(QGridLayout* Grid, int Row, int Column, const QString& Caption,
                                       QWidget* Control)
{
    auto* label = new QLabel(Caption, Control->parentWidget());
    label->setBuddy(Control);
    Grid->addWidget(label, Row, Column);
    Grid->addWidget(Control, Row, Column + 1);
}

QCheckBox* TfrmLoyaltyClientDlg::AddBonusActBox(QWidget* Parent)
{
    chBONUS_ACT = new QCheckBox(QStringLiteral("Списывать?"), Parent);
    chBONUS_ACT->setObjectName(QStringLiteral("chBONUS_ACT"));
    // Bound to clicked, which Qt emits for the user's action but not for setChecked. ShowBonusAct
    // can therefore redraw the box without starting another post.
    connect(chBONUS_ACT, &QCheckBox::clicked, this, [this] { GuardDataSlot([this] { BonusActClick(); }); });
    return chBONUS_ACT;
}

QGroupBox* TfrmLoyaltyClientDlg::AddBonusBox(QWidget* Parent, QGridLayout*& Grid)
{
    auto* box = new QGroupBox(QStringLiteral("Бонусы"), Parent);
    box->setObjectName(QStringLiteral("gbBonus"));
    Grid = new QGridLayout(box);
    return box;
}

QLabel* TfrmLoyaltyClientDlg::AddAlertLine(const QString& Text, const char* Name, QWidget* Parent)
{
    auto* line = new QLabel(Text, Parent);
    line->setObjectName(QString::fromLatin1(Name));
    line->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    line->setVisible(false);
    return line;
}

QAction* TfrmLoyaltyClientDlg::AddAction(const char* Name, const QString& Caption, const QString& Hint)
{
    auto* a = new QAction(Caption, this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setToolTip(Hint.isEmpty() ? Caption : Hint);
    a->setStatusTip(Hint);
    // Added to the window itself, so a shortcut of the action works even when no button shows it.
    addAction(a);
    return a;
}

QAction* TfrmLoyaltyClientDlg::AddScannerAction()
{
    actScanner = CreateScannerAction(this);
    ConnectGuarded(actScanner, [this] {
        QString code;
        // The scanner is tested again at each scan, and a failed read is dropped without reaching
        // TakeScannedCode.
        if (dmScanner && dmScanner->ReadBarCode(code))
            TakeScannedCode(code);
    });
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
    return actScanner;
}

QToolButton* TfrmLoyaltyClientDlg::AddButton(QAction* Action, const char* Name, QWidget* Parent)
{
    auto* b = new QToolButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setDefaultAction(Action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// The window is the connection's context, so Body is no longer called once the window is destroyed
// and may capture it freely.
void TfrmLoyaltyClientDlg::ConnectGuarded(QAction* Action, std::function<void()> Body)
{
    connect(Action, &QAction::triggered, this, [Body = std::move(Body)] { GuardDataSlot(Body); });
}

bool TfrmLoyaltyClientDlg::IsEnter(const QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const auto* k = static_cast<const QKeyEvent*>(e);
    // Qt sets the keypad modifier on the keypad's Enter, so it is masked out; Shift, Ctrl or Alt
    // still make the answer false.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

bool TfrmLoyaltyClientDlg::Editing(const TDataSet* DataSet)
{
    return DataSet && (DataSet->State() == dsEdit || DataSet->State() == dsInsert);
}

// An open but empty bill counts as inactive, so callers may read and edit the current row after
// this test.
bool TfrmLoyaltyClientDlg::BillActive() const { return FBill && FBill->Active() && !FBill->IsEmpty(); }

bool TfrmLoyaltyClientDlg::BillBonusAct() const
{
    return BillActive() && FBill->FBN(u"BONUS_ACT")->AsInteger() != 0;
}

// Needs the box from AddBonusActBox; without an active bill it shows unchecked.
void TfrmLoyaltyClientDlg::ShowBonusAct() { chBONUS_ACT->setChecked(BillBonusAct()); }

// Call only with a bill present. On failure the edit is cancelled, so the row is not left half
// changed, and the error goes on to the caller; the refresh is then skipped.
void TfrmLoyaltyClientDlg::PostBill()
{
    try {
        FBill->TryPost();
    } catch (...) {
        FBill->Cancel();
        throw;
    }
    RefreshBill();
}

void TfrmLoyaltyClientDlg::RefreshBill()
{
    // Without a sale window there is nothing to refresh, and the post still stands.
    if (ISaleWindow* w = SaleWindow())
        w->RefreshBill(0);
}

void TfrmLoyaltyClientDlg::BonusActClick()
{
    // Whatever happens, the box shows the bill's mark again: a refused phone check, a failed
    // post and a locked box leave it as the bill holds it.
    const auto renew = qScopeGuard([this] {
        ShowBonusAct();
        UpdateCtrls();
    });
    // These returns come after the guard is set, so a click that is refused here is undone on
    // screen as well.
    if (!FService || !BillActive() || IsReadOnly(chBONUS_ACT))
        return;
    const bool want = chBONUS_ACT->isChecked();
    // The box has already flipped when this runs, so it holds the wish and the bill the old mark.
    // If they agree, there is nothing to post.
    if (want == BillBonusAct())
        return;
    // Runs before Edit, so an error thrown here leaves the row untouched. Removing the mark asks
    // for nothing.
    if (want)
        BeforeBonusPay();
    // A row already being edited or inserted is carried on with, and its other pending changes are
    // posted together with the mark.
    if (FBill->State() == dsBrowse)
        FBill->Edit();
    FBill->FBN(u"BONUS_ACT")->SetAsInteger(want ? 1 : 0);
    PostBill();
}

void TfrmLoyaltyClientDlg::closeEvent(QCloseEvent* e)
{
    // What was typed is applied first; when that fails the window stays open with the error.
    if (!GuardDataSlot([this] { ApplyPending(); })) {
        // Returning here also skips FModal.Closed, so the modal run is not told of a close that
        // did not happen.
        e->ignore();
        return;
    }
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
