/*
 * Builds a window for one stored bill and fills it from three datasets: the header and the lines
 * from its own bill module, the cards from a query of its own. The constructor only creates and
 * binds the controls; OpenBill loads the data, and Exec calls it before showing the window. Column
 * widths are fitted after loading, again when the window is shown, and the goods name column is
 * stretched whenever the row area changes its size. A grid timer keeps the status bar in step with
 * the current line.
 */
#include "BillDetail.h"

#include "ListColumns.h"

#include "foundation/db/Connect.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/BillDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/props/PropsDM.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace kel::pos {

TfrmBillDetail::TfrmBillDetail(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmBillDetail"));
    setWindowTitle(QStringLiteral("Чек"));
    // Closing the window destroys it, so Exec needs no delete after a normal run and must not
    // touch the form once ShowModal has returned.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 600);

    dmBill = new TdmBill(this);
    dsBill = new TDataSource(this);
    dsBill->SetDataSet(dmBill->qrBill);

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    setCentralWidget(central);

    // ---- header
    plHeader = new QWidget(central);
    plHeader->setObjectName(QStringLiteral("plHeader"));
    auto* grid = new QGridLayout(plHeader);
    const std::pair<const char*, const char*> header[] = {
        {"DOC_ID", "Чек ИД"}, {"CLOSEDATE", "Дата закрытия"}, {"BillTypeName", "Тип чека"},
        {"DepName", "Отдел"}, {"PaymentName", "Средство платежа"}, {"ASUM", "Сумма с уч скидки"},
        {"RSUM", "Сумма до скидки"}, {"DISCSUM", "Сумма скидки"}, {"SaleTypeName", "Тип отпуска"},
        {"CACHE_PAY", "Оплата наличными"}, {"E_PAY", "Оплата электронными"}, {"AVANS_PAY", "Оплата авансом"},
        {"BONUS_ADD", "Начислено бонусов"}, {"BONUS_PAY", "Списано бонусов"}};
    // Counts the fields to lay them out two to a row, each as a label and an edit. Field 5 (RSUM)
    // goes to row 2, with its label in column 2 and its edit in column 3.
    int i = 0;
    for (const auto& [field, caption] : header) {
        auto* ed = new TDBEditEh(plHeader);
        ed->setObjectName(QStringLiteral("ed") + QString::fromLatin1(field));
        ed->SetDataSource(dsBill);
        ed->SetDataField(QString::fromLatin1(field));
        ed->SetReadOnly(true);
        ed->setPlaceholderText(QStringLiteral("Не указано"));
        ed->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        ed->ControlLabel()->SetVisible(true);
        grid->addWidget(ed->ControlLabel()->Label(), i / 2, (i % 2) * 2);
        grid->addWidget(ed, i / 2, (i % 2) * 2 + 1);
        HeaderEdits << ed;
        ++i;
    }
    lay->addWidget(plHeader);

    // ---- cards
    qrCards = new TIBCQueryEx(this);
    qrCards->setObjectName(QStringLiteral("qrCards"));
    // Without the connection module the query stays unconnected; the window can still be built,
    // but OpenBill needs the connection.
    if (dmConnect) {
        qrCards->SetConnection(dmConnect->Connect);
        qrCards->SetTransaction(dmConnect->trRead);
    }
    qrCards->SetSQL(QStringList{QStringLiteral("select c.*"), QStringLiteral("from BILL_CARDS c"),
                                QStringLiteral("where c.DOC_ID=:doc_id"), QStringLiteral("order by c.NUM")});
    qrCards->SetReadOnly(true);
    // The card type's name comes from a dictionary of the sale module. The field and its grid
    // column below hang on the same condition, so there is no column without its field.
    if (dmSale)
        qrCards->AddLookupField(QStringLiteral("CardTypeName"), ftString, 60, dmSale->qrDisCardTypes,
                                QStringLiteral("CARDTYPE"), QStringLiteral("CARDTYPE_NAME"), QStringLiteral("CARDTYPE"));
    dsCards = new TDataSource(this);
    dsCards->SetDataSet(qrCards);
    gdCards = new TDBGridEh(central);
    gdCards->setObjectName(QStringLiteral("gdCards"));
    gdCards->setMaximumHeight(100);
    // The columns are listed by hand, so the "select c.*" of the query does not decide what the
    // grid shows.
    gdCards->Columns().SetFromFields(false);
    gdCards->Columns().Add(QStringLiteral("CARD_NUM"))->SetTitle(QStringLiteral("Дисконтная карта"));
    if (dmSale)
        gdCards->Columns().Add(QStringLiteral("CardTypeName"))->SetTitle(QStringLiteral("Тип карты"));
    gdCards->SetDataSet(qrCards);
    lay->addWidget(gdCards);

    // ---- lines
    frGrid = new TfrGridEx(this, QStringLiteral("frGrid"));
    frGrid->setParent(central);
    lay->addWidget(frGrid, 1);
    // The titles the sale window gives the same columns.
    AddDesignedColumns(frGrid->Grid->Columns(), dmBill->qrItems,
                       {{"NUM", "№", false},
                        {"IID", "Партия", false},
                        {"MED_ID", "Код товара", false},
                        {"MED_NAME", "Товар", true},
                        {"VendorName", "Производитель", false},
                        {"QTTY", "Кол-во", true},
                        {"EPRICE", "Цена", true},
                        {"NDS", "НДС %", false},
                        {"VALID_DATE", "Срок годности", false},
                        {"RSUM", "Сумма без скидки", false},
                        {"DISCSUM", "Скидка", true},
                        {"BONSUM", "Бонусы", false},
                        {"ASUM", "Сумма", true},
                        {"DISCOUNT", "Скидка %", true}});
    frGrid->Grid->SetFooterRowCount(0);
    // The pop-up menu offers the column set and the automatic width only.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ItemsMenu"));
    menu->addActions({frGrid->actColumnSet, frGrid->actColumnAutoWidth});
    QTableView* view = frGrid->Grid->View();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the connection's context object, so the connection ends with it. The position
    // arrives in the viewport's coordinates and is mapped from there to the screen.
    connect(view, &QWidget::customContextMenuRequested, menu,
            [menu, view](const QPoint& pos) { menu->popup(view->viewport()->mapToGlobal(pos)); });
    frGrid->Grid->SetDataSet(dmBill->qrItems);
    // Assigning the handler takes the place of the frame's own timer work, which is why that is
    // called first by hand.
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        ItemsGridTimer();
    };
    // The room the window gives the rows goes to the goods name.
    view->viewport()->installEventFilter(this);

    auto* actClose = new QAction(QStringLiteral("Закрыть"), this);
    actClose->setObjectName(QStringLiteral("actClose"));
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    addAction(actClose);
    // The action is added to the window itself, so Escape works wherever the focus is inside it.
    connect(actClose, &QAction::triggered, this, &QWidget::close);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
}

TfrmBillDetail::~TfrmBillDetail() = default;

// Loads the bill, its lines and its cards. The order matters: the header is unbound while the bill
// opens and bound again afterwards, and the columns are measured last, when the values and their
// money format are in place.
void TfrmBillDetail::OpenBill(qint64 DocID)
{
    // Bound again once open: the header shows the values as the opened fields format them.
    dsBill->SetDataSet(nullptr);
    dmBill->OpenBill(DocID);
    // Money in the lines as everywhere in the register: "735,90", "0,00".
    for (TField* f : dmBill->qrItems->FieldList())
        if (f->DataType() == ftBCD)
            f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    dsBill->SetDataSet(dmBill->qrBill);
    // Closed first, so that the query runs anew with the given bill when OpenBill is called on a
    // window already filled.
    qrCards->Close();
    qrCards->OpenWP({DocID});
    FitColumns();
}

// The widening comes first and the stretching second, because the room left for the goods name
// depends on the widths of the other columns.
void TfrmBillDetail::FitColumns()
{
    WidenColumnsToContents(gdCards);
    WidenColumnsToContents(frGrid->Grid);
    StretchColumnToRoom(frGrid->Grid, QStringLiteral("MED_NAME"));
}

void TfrmBillDetail::Exec(qint64 DocID)
{
    TfrmBillDetail* f = CreateForm<TfrmBillDetail>();
    try {
        f->OpenBill(DocID);
    } catch (...) {
        // The window was never shown, so no close event will free it. The error goes on to the
        // caller after the form is deleted.
        delete f;
        throw;
    }
    f->ShowModal();
}

// Run waits in FModal's loop until the window is closed; closeEvent reports the closing to the
// same object. Both ends must stay paired, or the loop would not learn that the window has gone.
int TfrmBillDetail::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void TfrmBillDetail::FormShow()
{
    TfrmBase::FormShow();
    // Set again after the base class's FormShow. The qualified name picks the free function of the
    // namespace rather than a member.
    for (TDBEditEh* ed : HeaderEdits)
        kel::pos::SetReadOnly(ed, true, false);
    // OpenBill measured the columns before the window was shown; now the row area has its real
    // size.
    FitColumns();
}

bool TfrmBillDetail::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Resize && o == frGrid->Grid->View()->viewport())
        StretchColumnToRoom(frGrid->Grid, QStringLiteral("MED_NAME"));
    // The resize is only watched, not consumed, so the grid still handles it itself.
    return TfrmBase::eventFilter(o, e);
}

// Runs on each tick of the grid's timer. With no properties module, closed lines or a bill without
// lines there is no batch to describe, and the old text is cleared; otherwise the IID of the
// current line selects the text.
void TfrmBillDetail::ItemsGridTimer()
{
    TDataSet* items = dmBill->qrItems;
    if (!dmProps || !items->Active() || items->IsEmpty()) {
        StatusBar->clearMessage();
        return;
    }
    StatusBar->showMessage(dmProps->StatusBarItemText(items->FBN(u"IID")->AsLargeInt()));
}

void TfrmBillDetail::closeEvent(QCloseEvent* e)
{
    // The base class handles the event first, so FModal receives it with the base's decision
    // already in it.
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
