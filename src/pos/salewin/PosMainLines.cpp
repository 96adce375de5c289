// The sale window's bill lines: a stock row becomes a line or increases one, quantities in
// whole packs and parts of a pack, the line actions, the arrow keys between lines, the lines'
// highlighting and the stock choice window of the window.
#include "PosMainForm.h"

#include "clock/Clock.h"
#include "display/DisplayDM.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "goods/StockPos.h"
#include "sale/PosDM.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"
#include "uiframework/props/PropsDM.h"

#include <QAbstractItemView>
#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace kel::pos {

namespace {

constexpr int kBillSale = 40;
constexpr int kKindOnePack = 14;     // goods whose single pack the parts action keeps
constexpr int kTaskDelItem = 427;
constexpr int kHasTagsImage = 67;
constexpr int kNoMedTagImage = 79;
constexpr TColor kNeedTagBack = 0xDFDFFF;              // $00BBGGRR: light red
constexpr TColor kInfoBack = TColor(0xFF000018);       // the system's tooltip background

bool IsMarked(const TDataSet& ds)
{
    const TField* tags = ds.FindField(u"HAS_TAGS");
    const TField* noMed = ds.FindField(u"NO_MED_TAG");
    return (tags && tags->AsBoolean()) || (noMed && noMed->AsBoolean());
}

void SelectAllText(QWidget* edit)
{
    if (!edit)
        return;
    edit->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->selectAll();
    else
        QMetaObject::invokeMethod(edit, "selectAll", Qt::DirectConnection);
}

// Posts a line change; a failure cancels it, so the line keeps what it had.
void PostOrCancel(TDataSet* ds)
{
    try {
        ds->Post();
    } catch (...) {
        if (ds->State() == dsEdit || ds->State() == dsInsert)
            ds->Cancel();
        throw;
    }
}

} // namespace

// Enter in the quantity edits posts the line; Up and Down move between the lines from any
// control of the window but the grid and the department and agent boxes.
class TLinesKeyFilter : public QObject {
public:
    explicit TLinesKeyFilter(TfrmPosMain* window) : QObject(window), FWindow(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        return FWindow->LinesKeyPress(watched, static_cast<QKeyEvent*>(event));
    }

private:
    TfrmPosMain* FWindow;
};

// ---------------------------------------------------------------- actions and events

void TfrmPosMain::ConnectLineActions()
{
    connect(actQtty, &QAction::triggered, this, [this] { RunAction([this] { QttyExecute(); }); });
    SetActionUpdate(actQtty, [this](QAction* a) { a->setEnabled(CanEditItem() && HasCurrentLine()); });

    connect(actRQtty, &QAction::triggered, this, [this] { RunAction([this] { RQttyExecute(); }); });
    SetActionUpdate(actRQtty, [this](QAction* a) {
        a->setEnabled(CanEditItem() && HasCurrentLine() && qrItems->FBN(u"DIVISOR")->AsInteger() > 1);
    });

    connect(actQttyInc, &QAction::triggered, this, [this] { RunAction([this] { QttyStep(1); }); });
    SetActionUpdate(actQttyInc, [this](QAction* a) { a->setEnabled(CanEditItem() && HasCurrentLine()); });

    connect(actQttyDec, &QAction::triggered, this, [this] { RunAction([this] { QttyStep(-1); }); });
    SetActionUpdate(actQttyDec, [this](QAction* a) {
        a->setEnabled(CanEditItem() && HasCurrentLine() && qrItems->FBN(u"IQTTY")->AsInteger() > 1);
    });

    connect(actDelItem, &QAction::triggered, this, [this] { RunAction([this] { DelItemExecute(); }); });
    SetActionUpdate(actDelItem, [this](QAction* a) { a->setEnabled(CanEditItem() && HasCurrentLine()); });

    connect(actDep, &QAction::triggered, this, [this] {
        RunAction([this] {
            if (!lcDep)
                return;
            lcDep->setFocus(Qt::OtherFocusReason);
            lcDep->DropDown();
        });
    });
    SetActionUpdate(actDep, [this](QAction* a) {
        a->setEnabled(CanEditItem() && FBill.BillType() == kBillSale && qrItems && qrItems->Active()
                      && qrItems->IsEmpty());
    });

    connect(actStockChoice, &QAction::triggered, this, [this] { RunAction([this] { StockChoiceExecute(); }); });
    SetActionUpdate(actStockChoice, [this](QAction* a) { a->setEnabled(CanAddItem()); });

    // ---- the lines' events
    qrItems->BeforePost = [this](TDataSet& ds) { ItemsBeforePost(ds); };
    qrItems->AfterPost = [this](TDataSet& ds) {
        RefreshBill(0);
        if (Display && ds.Active() && !ds.IsEmpty())
            Display->OutputSum(2, ds.FBN(u"MED_NAME")->AsString(), ds.FBN(u"ASUM")->AsMoney());
    };
    qrItems->AfterDelete = [this](TDataSet&) {
        RefreshBill(0);
        if (Display)
            Display->OutputLine(2, QString());
    };
    // The parts edit: a whole pack's worth of parts becomes packs. The field exists once the
    // query has been opened (or declared), so the handler is set at every opening.
    const TDataSetNotifyEvent afterOpen = qrItems->AfterOpen;
    qrItems->AfterOpen = [this, afterOpen](TDataSet& ds) {
        afterOpen(ds);
        if (TField* f = ds.FindField(u"RQTTY"))
            f->OnChange = [this](TField& field) { RQttyChange(field); };
    };
    if (TField* f = qrItems->FindField(u"RQTTY"))
        f->OnChange = [this](TField& field) { RQttyChange(field); };

    // ---- keys
    auto* keys = new TLinesKeyFilter(this);
    for (QWidget* edit : {static_cast<QWidget*>(edIQTTY), static_cast<QWidget*>(edRQTTY)})
        if (edit)
            edit->installEventFilter(keys);
    qApp->installEventFilter(keys);

    // ---- highlighting of the lines
    if (frGrid && frGrid->PaintGrid) {
        TPaintGrid* paint = frGrid->PaintGrid;
        paint->OnPopulateTopItems = [](TPaintGrid& g, TPaintItemList& items) {
            items.Add(TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("HAS_TAGS")))
                ->SetImageIndex(kHasTagsImage);
            items.Add(TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("NO_MED_TAG")))
                ->SetImageIndex(kNoMedTagImage);
            items.Add(TEventItem::CreateDef(&g, QStringLiteral("Требуется КИЗ"), QStringLiteral("NEED_TAG")))
                ->SetBackColor(kNeedTagBack);
        };
        paint->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
            items.Add(TEventItem::CreateDef(&g, QStringLiteral("Короткий срок годности"), QStringLiteral("SHORT")))
                ->SetBackColor(kInfoBack);
        };
        paint->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
            items.Add(TEventItem::CreateDef(&g, QStringLiteral("Короткий срок годности"), QStringLiteral("SHORT")));
            if (dmProps)
                dmProps->AddPropPaintItems(&g, items);
        };
        paint->OnEventItem = [this](TPaintGrid&, const QString& id, bool& isTrue) { isTrue = LineEventTrue(id); };
    }
    // A new current line: the docked panels follow it.
    if (frGrid)
        frGrid->OnGridTimer = [this] {
            if (FDockingHolder)
                FDockingHolder->UpdateAllForms();
        };
}

bool TfrmPosMain::HasCurrentLine() const { return qrItems && qrItems->Active() && !qrItems->IsEmpty(); }

bool TfrmPosMain::LineEventTrue(const QString& ItemID) const
{
    if (!HasCurrentLine())
        return false;
    const TDataSet& ds = *qrItems;
    if (ItemID.compare(QStringLiteral("NEED_TAG"), Qt::CaseInsensitive) == 0) {
        const TField* sgtin = ds.FindField(u"SGTIN");
        return IsMarked(ds) && (!sgtin || sgtin->IsNull() || sgtin->AsString().isEmpty());
    }
    if (ItemID.compare(QStringLiteral("SHORT"), Qt::CaseInsensitive) == 0) {
        const TField* valid = ds.FindField(u"VALID_DATE");
        if (!valid || valid->IsNull())
            return false;
        const int days = dmProps ? dmProps->ShortValidDays(ds.FBN(u"MED_ID")->AsInteger())
                                 : (glParams ? glParams->ShortValidDate() : 0);
        return Now().date().addDays(days) > valid->AsDate();
    }
    return false;
}

// ---------------------------------------------------------------- quantities

void TfrmPosMain::RQttyChange(TField& Field)
{
    TDataSet* ds = Field.DataSet();
    const int divisor = ds->FBN(u"DIVISOR")->AsInteger();
    const int parts = Field.AsInteger();
    if (divisor >= 1 && parts >= divisor) {
        ds->FBN(u"IQTTY")->SetAsInteger(ds->FBN(u"IQTTY")->AsInteger() + parts / divisor);
        Field.SetAsInteger(parts % divisor);
    }
}

void TfrmPosMain::ItemsBeforePost(TDataSet& ds)
{
    // A refused line goes back to what it held: the line and its quantity edits show the last
    // accepted quantity again, selected to be typed over, so that no later post, deletion or
    // payment meets the refused one and no sum stands beside a quantity that was not taken.
    const auto refuse = [&](const QString& text, bool atPacks) {
        ds.Cancel();
        QWidget* focus = QApplication::focusWidget();
        if (atPacks && edIQTTY)
            SelectAllText(edIQTTY);
        else if (focus && (focus == edIQTTY || focus == edRQTTY))
            SelectAllText(focus);
        throw EUserError(text);
    };
    ds.FBN(u"DOC_ID")->SetAsLargeInt(DocID());
    const int divisor = std::max(1, ds.FBN(u"DIVISOR")->AsInteger());
    TField* iqtty = ds.FBN(u"IQTTY");
    TField* rqtty = ds.FBN(u"RQTTY");
    const int qtty = iqtty->AsInteger() * divisor + rqtty->AsInteger();
    ds.FBN(u"QTTY")->SetAsInteger(qtty);
    if (qtty <= 0)
        refuse(QStringLiteral("Количество должно быть больше 0"), true);
    // Without the stock on the row (a line handed over by its party alone) the database checks it.
    const TField* sqtty = ds.FBN(u"SQTTY");
    if (!sqtty->IsNull() && qtty > sqtty->AsInteger())
        refuse(FBill.BillType() == kBillSale ? QStringLiteral("Попытка продать больше, чем имеется в запасах отдела.")
                                             : QStringLiteral("Попытка вернуть больше, чем было продано."),
               true);
    const TField* tags = ds.FindField(u"HAS_TAGS");
    if (tags && tags->AsBoolean() && FBill.BillType() != kBillSale)
        refuse(QStringLiteral("Нельзя вернуть маркированный товар"), false);
    if (IsMarked(ds) && qtty > divisor)
        refuse(QStringLiteral("Количество маркированного товара в одной позиции чека не может превышать 1"), false);
}

void TfrmPosMain::QttyExecute() { SelectAllText(edIQTTY); }

void TfrmPosMain::RQttyExecute()
{
    SelectAllText(edRQTTY);
    if (qrItems->FBN(u"IQTTY")->AsInteger() == 1 && qrItems->FBN(u"RQTTY")->AsInteger() == 0
        && qrItems->FBN(u"KIND_ID")->AsInteger() != kKindOnePack) {
        if (qrItems->State() == dsBrowse)
            qrItems->Edit();
        qrItems->FBN(u"IQTTY")->SetAsInteger(0);
    }
}

void TfrmPosMain::QttyStep(int Delta)
{
    if (qrItems->State() == dsBrowse)
        qrItems->Edit();
    qrItems->FBN(u"IQTTY")->SetAsInteger(qrItems->FBN(u"IQTTY")->AsInteger() + Delta);
    PostOrCancel(qrItems);
}

void TfrmPosMain::DelItemExecute()
{
    qrItems->CheckBrowseMode();
    if (qrItems->RecordCount() < 2) {
        actClearBill->trigger();
        return;
    }
    FocusGrid();
    ConfirmAbort(QStringLiteral("Удалить текущую позицию из чека?"), QMessageBox::No);
    TdmPos& pos = NeedPos();
    pos.CheckRight(kTaskDelItem, true);
    qrItems->Delete();
    // The senior cashier who confirmed the deletion is recorded on this bill, not on the next.
    if (pos.ChiefKept()) {
        if (qrBill->State() == dsBrowse)
            qrBill->Edit();
        pos.SetChiefID(qrBill);
        PostOrCancel(qrBill);
    }
}

// ---------------------------------------------------------------- adding goods

void TfrmPosMain::AddItem(TDataSet* StockDS)
{
    ShowDayMedsPanel(false);
    qrBill->CheckBrowseMode();
    const qint64 iid = StockDS->FBN(u"IID")->AsLargeInt();
    const bool marked = IsMarked(*StockDS);
    try {
        if (!marked && qrItems->Locate(QStringLiteral("IID"), QVariant::fromValue<qlonglong>(iid))) {
            qrItems->Edit();
            const int divisor = qrItems->FBN(u"DIVISOR")->AsInteger();
            const int free = qrItems->FBN(u"SQTTY")->AsInteger() - qrItems->FBN(u"QTTY")->AsInteger();
            if (free > 0 && free < divisor)
                qrItems->FBN(u"RQTTY")->SetAsInteger(qrItems->FBN(u"RQTTY")->AsInteger() + free);
            else
                qrItems->FBN(u"IQTTY")->SetAsInteger(qrItems->FBN(u"IQTTY")->AsInteger() + 1);
        } else {
            const TField* valid = StockDS->FindField(u"VALID_DATE");
            if (glParams && glParams->StopExpired() && valid && !valid->IsNull() && valid->AsDate() < Now().date())
                throw EWarning(QStringLiteral("У товара истек срок годности!"));
            qrItems->Append();
            CopyFieldValues(StockDS, qrItems);
            if (qrItems->FBN(u"IQTTY")->IsNull())
                qrItems->FBN(u"IQTTY")->SetAsInteger(0);
            const int divisor = StockDS->FBN(u"DIVISOR")->AsInteger();
            const int stock = StockDS->FBN(u"SQTTY")->AsInteger();
            qrItems->FBN(u"RQTTY")->SetAsInteger(std::min(stock, divisor));
        }
        qrItems->Post();
    } catch (...) {
        if (qrItems->State() == dsEdit || qrItems->State() == dsInsert)
            qrItems->Cancel();
        throw;
    }
    UpdateCtrls();
    if (marked)
        FocusGrid();
    else
        QttyExecute();
}

void TfrmPosMain::AltChoice(qint64 IID)
{
    if (!(CanAddItem() || CanEditHeader()))
        return;
    TfrmStockPos* stock = StockChoice();
    stock->SetDepID(BillDepID());
    if (stock->FindBarCode(QString::number(IID)))
        AddItem(stock->SourceDS());
}

TfrmStockPos* TfrmPosMain::StockChoice()
{
    if (!FStockChoice)
        FStockChoice = new TfrmStockPos(this);
    return FStockChoice;
}

void TfrmPosMain::StockChoiceExecute()
{
    if (FInStock)
        return;
    FInStock = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FInStock};
    if (qrItems->Active())
        qrItems->CheckBrowseMode();
    // Only a bill row being edited has pending control edits; a stored bill rests in browse.
    if (qrBill->Active())
        qrBill->TryUpdateRecord();
    TfrmStockPos* stock = StockChoice();
    stock->SetDepID(BillDepID());
    stock->SetRefreshOnShow(DocID() == 0);
    stock->Choice(
        [this, stock](TDataSet& ds) {
            if (!CanAddItem() || !FStockChoiceRight)
                return;
            AddItem(&ds);
            stock->RefreshItem();
        },
        false);
}

// ---------------------------------------------------------------- keys

bool TfrmPosMain::LinesKeyPress(QObject* Watched, QKeyEvent* Event)
{
    const int key = Event->key();
    auto* widget = qobject_cast<QWidget*>(Watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && widget && (widget == edIQTTY || widget == edRQTTY)) {
        if (widget->property("readOnly").toBool())
            return false;
        RunAction([this] {
            if (qrItems->Active())
                qrItems->Post();
            FocusGrid();
        });
        return true;
    }
    if (Event->modifiers() == Qt::KeypadModifier && KeypadKeyPress(Watched, key))
        return true;
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    // One key event passes the filter once per receiver up the parents: only its first stop counts.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || Watched != focus || !isVisible() || focus->window() != this)
        return false;
    if (!HasCurrentLine())
        return false;
    for (QWidget* box : {static_cast<QWidget*>(lcDep), static_cast<QWidget*>(lcAgent)})
        if (box && (focus == box || box->isAncestorOf(focus)))
        return false;
    if (qobject_cast<TDBGridEh*>(focus) || (frGrid && frGrid->isAncestorOf(focus) && qobject_cast<QAbstractItemView*>(focus)))
        return false;
    RunAction([this, key] {
        qrItems->CheckBrowseMode();
        FocusGrid();
        if (key == Qt::Key_Up)
            qrItems->Prior();
        else
            qrItems->Next();
    });
    return true;
}

// The quantity keys of the numeric keypad reach the focused control as keys where the key map
// of the display gives no keypad shortcut, and a quantity edit takes them as text: they run
// their actions here wherever the focus is in the window.
bool TfrmPosMain::KeypadKeyPress(QObject* Watched, int Key)
{
    QAction* action = nullptr;
    switch (Key) {
    case Qt::Key_Asterisk: action = actQtty; break;
    case Qt::Key_Slash: action = actRQtty; break;
    case Qt::Key_Plus: action = actQttyInc; break;
    case Qt::Key_Minus: action = actQttyDec; break;
    default: return false;
    }
    QWidget* focus = QApplication::focusWidget();
    if (!action || !focus || Watched != focus || !isVisible() || focus->window() != this)
        return false;
    // The action's state as it stands now (the idle update may not have run since the last change).
    BillActsUpdate(action);
    if (action->isEnabled())
        action->trigger();
    return true;
}

// Keys the window's own controls left: the base window's handling.
void TfrmPosMain::keyPressEvent(QKeyEvent* event) { TfrmBase::keyPressEvent(event); }

} // namespace kel::pos
