/*
 * Builds the common part of the gift-card windows: the tool bar, the card grid over qrCards, and
 * the delete, scanner and close actions. The query gets its connection here but no SQL; the
 * derived window supplies the statement and the fields and opens it. A scanned code goes from
 * ScannerExecute to the window's AddGiftCard, and a deletion goes to the virtual DeleteCard, both
 * inside RunUiAction. Closing first asks CanClose, and only then is the modal loop told.
 */
#include "GiftCardForm.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "receipt/SaleDialogs.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/UiGuard.h"

#include <QCloseEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace kel::pos {

TGiftCardForm::TGiftCardForm(QWidget* owner) : TfrmBase(owner)
{
    resize(640, 480);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(ToolBar);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("plClient"));
    ClientLayout = new QVBoxLayout(central);
    ClientLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    qrCards = new TIBCQueryEx(this);
    qrCards->setObjectName(QStringLiteral("qrCards"));
    Connect(qrCards);
    frCards = new TfrGridEx(this, QStringLiteral("frCards"));
    frCards->SetLoadingStatus(false);
    // The grid must not open the query by itself: the derived window has to set the bill's number
    // as a parameter first.
    frCards->SetAutoOpenDS(false);
    frCards->Grid->SetReadOnly(true);
    frCards->Grid->SetSearchPanelVisible(false);
    frCards->dsGrid->SetDataSet(qrCards);

    actDeleteCard = new QAction(QStringLiteral("Удалить карту"), this);
    actDeleteCard->setObjectName(QStringLiteral("actDeleteCard"));
    actDeleteCard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    actDeleteCard->setShortcutContext(Qt::WindowShortcut);
    addAction(actDeleteCard);
    ToolBar->addAction(actDeleteCard);
    // The list is checked again when the action fires. The button state is refreshed after
    // RunUiAction, because deleting the last card leaves the list empty.
    connect(actDeleteCard, &QAction::triggered, this, [this] {
        RunUiAction([this] {
            if (qrCards->Active() && !qrCards->IsEmpty())
                DeleteCard();
        });
        UpdateActions();
    });

    actScanner = CreateScannerAction(this);
    connect(actScanner, &QAction::triggered, this, [this] { ScannerExecute(); });
    if (dmScanner)
        dmScanner->Subscribe(actScanner);

    actClose = new QAction(QStringLiteral("Закрыть"), this);
    actClose->setObjectName(QStringLiteral("actClose"));
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    addAction(actClose);
    ToolBar->addAction(actClose);
    // While the modal loop runs, storing mrCancel is enough; close() is called here only when no
    // loop is running.
    connect(actClose, &QAction::triggered, this, [this] {
        SetModalResult(mrCancel);
        if (!FModal.Running())
            close();
    });
    qrCards->AfterOpen = [this](TDataSet&) { UpdateActions(); };
    qrCards->AfterScroll = [this](TDataSet&) { UpdateActions(); };
}

TGiftCardForm::~TGiftCardForm() = default;

void TGiftCardForm::Connect(TIBCQueryEx* query)
{
    if (!dmConnect)
        return;
    query->SetConnection(dmConnect->Connect);
    query->SetTransaction(dmConnect->trRead);
    query->SetUpdateTransaction(dmConnect->trWrite);
}

Money TGiftCardForm::GiftValue(const QString& Code)
{
    IDisCardModule* cards = DisCardModule();
    if (!cards)
        throw Exception(SGlobalNotInit.arg(QStringLiteral("dmDisCard")));
    Money sum;
    if (!cards->IsGiftCard(Code, sum))
        throw EWarning(
            QStringLiteral("Отсканированный штрих-код %1 не распознан в качестве номера подарочной карты").arg(Code));
    return sum;
}

int TGiftCardForm::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

bool TGiftCardForm::LocateCard(const QString& GiftNum)
{
    if (GiftNum.isEmpty() || !qrCards->Active())
        return false;
    return qrCards->Locate(QStringLiteral("GIFT_NUM"), GiftNum);
}

// Adds up GIFT_SUM over the rows of the open list, so cards of 500 and 1000 give 1500. A closed or
// empty list gives the default Money value. The row scope lives for one pass, so it ends before
// the next row is read.
Money TGiftCardForm::CardsSum() const
{
    Money sum;
    if (!qrCards->Active())
        return sum;
    for (int row = 0; row < qrCards->RecordCount(); ++row) {
        const TDataSet::TViewRowScope scope(*qrCards, row);
        sum += qrCards->FBN(u"GIFT_SUM")->AsMoney();
    }
    return sum;
}

void TGiftCardForm::UpdateActions() { actDeleteCard->setEnabled(qrCards->Active() && !qrCards->IsEmpty()); }

void TGiftCardForm::DeleteCard()
{
    // The answer is not returned, so only an exception can keep Delete from running; No is the
    // preselected button.
    ConfirmAbort(QStringLiteral("Удалить подарочную карту?"), QMessageBox::No);
    qrCards->Delete();
}

void TGiftCardForm::ScannerExecute()
{
    RunUiAction([this] {
        QString code;
        if (dmScanner && dmScanner->ReadBarCode(code))
            AddGiftCard(code.trimmed());
    });
    UpdateActions();
}

void TGiftCardForm::closeEvent(QCloseEvent* e)
{
    // A question answered No (or an error) keeps the window open.
    bool allowed = false;
    RunUiAction([&] { allowed = CanClose(); });
    if (!allowed) {
        e->ignore();
        // The close may have come from actClose, which has already stored mrCancel; the result
        // goes back to mrNone because the window stays open.
        FModal.SetResult(this, mrNone);
        return;
    }
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
