/*
 * Shows one stocked party per goods of the day in a grid and hands the chosen one to the sale
 * window. The constructor ties a read-only query to the grid, an action and a pop-up menu. The
 * query takes its department at the moment it opens and keeps it in FDepID, so that Refresh can
 * tell whether the open list still fits the bill. The grid's timer and the menu both run
 * UpdateActions, and the action's handler runs it once more before the party's IID leaves the
 * panel.
 */
#include "DayMedsPanel.h"

#include "ListColumns.h"

#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DepsDM.h"
#include "sale/PosDM.h"
#include "receipt/SaleWindow.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/props/PropsDM.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

const QColor kMoneyGreen(192, 220, 192);

// The programme's picture: a green badge with a white cross, drawn once.
QIcon ProgrammeIcon()
{
    QPixmap pm(32, 32);
    // A new pixmap holds undefined pixels, so without this fill the corners outside the circle
    // could show rubbish.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 150, 70));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 30, 30);
    p.setBrush(Qt::white);
    // Both bars are centred on 16, the middle of the picture: 13 + 6/2 across and 6 + 20/2 down,
    // then the same with the axes swapped.
    p.drawRect(13, 6, 6, 20);
    p.drawRect(6, 13, 20, 6);
    return QIcon(pm);
}

} // namespace

TfrmDayMedsPanel::TfrmDayMedsPanel(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmDayMedsPanel"));
    setWindowTitle(QStringLiteral("Товары дня"));
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    // The position in ImageList is the number the query returns as image_ind. The SQL gives the
    // constant 0, so this picture has to stay first.
    ImageList << ProgrammeIcon();

    qrMain = new TIBCQueryEx(this);
    qrMain->setObjectName(QStringLiteral("qrMain"));
    UseMainConnection(qrMain);
    // One party per goods of the day: the earliest expiry, then the earliest delivery, of those
    // holding at least one whole pack of their own size in the department.
    qrMain->SetSQL(QStringList{
        QStringLiteral("select *"),
        QStringLiteral("from ("),
        QStringLiteral("  select st.IID, md.MED_ID, md.MED_NAME, cast(st.QTTY/i.DIVISOR as integer) as QTTY, i.RPRICE,"),
        QStringLiteral("    st.PLACE_ID, em.BONUS_PROVISOR, em.PLAN_QTTY_PROVISOR, em.KEY_PHRASE, 0 as image_ind, em.PRIORITY,"),
        QStringLiteral("    ROW_NUMBER() OVER (partition by md.MED_ID order by i.VALID_DATE, i.PART_CLOSEDATE) as inum"),
        QStringLiteral("  from PRO_EVENTS e"),
        QStringLiteral("    inner join PRO_EVENT_MEDS em on em.EVENT_ID=e.EVENT_ID"),
        QStringLiteral("    inner join EXT_MEDICINE ex on ex.CODETYPE=5044 and ex.EXT_CODE=em.EXT_CODE"),
        QStringLiteral("    inner join MEDICINE md on md.MED_ID=ex.MED_ID"),
        QStringLiteral("    inner join STOCK st on st.MED_ID=md.MED_ID and st.DEP_ID=:DEP_ID"),
        QStringLiteral("    inner join ITEMS i on i.IID=st.IID"),
        QStringLiteral("  where e.IS_DELETED=0 and current_date between e.START_DATE and e.END_DATE"),
        QStringLiteral("    and e.EVENT_TYPE=60"),
        QStringLiteral("    and st.QTTY>=i.DIVISOR"),
        QStringLiteral("    and exists(select 1"),
        QStringLiteral("      from PRO_EVENT_DEPS_MEDS dm, PRO_DEPARTMENT ed, ORGANIZATION o"),
        QStringLiteral("      where dm.EVENT_ID=e.EVENT_ID+0 and dm.EXT_CODE=ex.EXT_CODE||''"),
        QStringLiteral("        and ed.EXT_ID=dm.EXT_DEP_ID and ed.NODE_ID=o.NODE_ID)"),
        QStringLiteral(") d"),
        QStringLiteral("where inum=1"),
        QStringLiteral("order by PRIORITY, MED_NAME, RPRICE")});
    qrMain->SetReadOnly(true);
    // The department is read at each opening, not at construction, so closing and reopening the
    // same query is enough to follow another bill. Prepare comes before the parameter is set.
    qrMain->BeforeOpen = [this](TDataSet&) {
        FDepID = GetDepID();
        qrMain->Prepare();
        qrMain->ParamByName(u"DEP_ID")->SetValue(FDepID);
    };
    AddLookupIfLoaded(qrMain, "PlaceName", 60, dmDeps ? dmDeps->qrPlaces : nullptr, "PLACE_ID", "PLACE_NAME",
                      "PLACE_ID");

    // ---- the grid: money green with blue text, rows four lines high
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("plClient"));
    auto* lay = new QVBoxLayout(client);
    lay->setContentsMargins(0, 0, 0, 0);
    frGrid = new TfrGridEx(this, QStringLiteral("frGrid"));
    frGrid->setParent(client);
    lay->addWidget(frGrid);
    setCentralWidget(client);
    frGrid->Grid->SetDataSet(qrMain);
    frGrid->Grid->SetSearchPanelVisible(false);
    frGrid->actSearch->setVisible(false);
    frGrid->SetLoadingStatus(false);
    QTableView* view = frGrid->Grid->View();
    view->setStyleSheet(QStringLiteral("QTableView { background-color: rgb(192,220,192); color: blue; }"
                                       "QHeaderView::section { background-color: rgb(192,220,192); }"));
    view->setWordWrap(true);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The height is worked out once from the font in force here: with a line spacing of 15 pixels
    // a row gets 4 * 15 + 4 = 64. Word wrap lets a long key phrase use those lines.
    view->verticalHeader()->setDefaultSectionSize(4 * view->fontMetrics().lineSpacing() + 4);

    AddDesignedColumns(frGrid->Grid->Columns(), qrMain, {
        {"IMAGE_IND", "Картинка", true},
        {"MED_NAME", "Товар дня", true},
        {"KEY_PHRASE", "Ключевая фраза", true},
        {"RPRICE", "Цена", true},
        {"BONUS_PROVISOR", "Бонус за шт", true},
        {"PLAN_QTTY_PROVISOR", "План шт", true},
        {"PLACE_ID", "МХ", false},
        {"PlaceName", "МХ", true},
        {"IID", "Партия", false},
        {"MED_ID", "Код товара", false},
        {"QTTY", "Кол-во", false},
    });
    for (TGridColumn* c : frGrid->Grid->Columns().InPlaceOrder())
        if (c->FieldName().compare(QStringLiteral("IMAGE_IND"), Qt::CaseInsensitive) == 0) {
            c->SetWidth(40);
            // The column shows its picture, not the number.
            c->OnGetCellText = [](TGridColumn&, int, QString& text) { text.clear(); };
        }
    // The handler the frame installed is kept and called first. Replacing it outright would lose
    // the frame's own cell drawing; the picture then goes on top of it.
    auto frameDraw = frGrid->Grid->OnDrawColumnCell;
    frGrid->Grid->OnDrawColumnCell = [this, frameDraw](QPainter* p, const QRect& rect, int row, TGridColumn& column) {
        if (frameDraw)
            frameDraw(p, rect, row, column);
        if (column.FieldName().compare(QStringLiteral("IMAGE_IND"), Qt::CaseInsensitive) != 0)
            return;
        const TField* f = qrMain->FindField(u"IMAGE_IND");
        if (!f)
            return;
        // The value is taken from the row being painted, not from the current record, so painting
        // does not depend on the cursor. A null or a number outside ImageList leaves the cell
        // without a picture.
        const QVariant v = qrMain->ValueAt(row, f);
        if (v.isNull() || v.toInt() < 0 || v.toInt() >= ImageList.size())
            return;
        // The picture is a square no larger than 28 pixels, centred in the cell. A cell of 40 by
        // 64 gives min(40, 64, 32) - 4 = 28, drawn 6 pixels from the left and 18 from the top.
        const int side = std::min({rect.width(), rect.height(), 32}) - 4;
        ImageList[v.toInt()].paint(p, QRect(rect.left() + (rect.width() - side) / 2,
                                            rect.top() + (rect.height() - side) / 2, side, side));
    };

    // ---- highlighting: the goods properties
    frGrid->PaintGrid->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        if (dmProps)
            dmProps->AddPropPaintItems(&g, items);
    };

    // ---- the action and the pop-up menu
    actAddToBill = new QAction(QStringLiteral("Добавить в чек"), this);
    actAddToBill->setObjectName(QStringLiteral("actAddToBill"));
    addAction(actAddToBill);
    connect(actAddToBill, &QAction::triggered, this, [this] { RunUiAction([this] { actAddToBillExecute(); }); });
    frGrid->SetDefAction(actAddToBill);
    GridMenu = new QMenu(this);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    GridMenu->addAction(actAddToBill);
    GridMenu->addSeparator();
    GridMenu->addActions({frGrid->actColumnSet, frGrid->actPaintGrid});
    // The states are renewed just before the menu appears; otherwise it would show what the last
    // timer tick left.
    connect(GridMenu, &QMenu::aboutToShow, this, [this] {
        frGrid->UpdateActions();
        UpdateActions();
    });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, GridMenu,
            [this, view](const QPoint& pos) { GridMenu->popup(view->viewport()->mapToGlobal(pos)); });
    // The handler calls the frame's own timer work itself and then adds the panel's, so both have
    // to stay in it.
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        UpdateActions();
    };
    // The query is not open yet, so the action starts disabled.
    UpdateActions();
}

TfrmDayMedsPanel::~TfrmDayMedsPanel() = default;

// The panel becomes a child of host, which therefore owns it; the caller must not delete the
// returned pointer after the host is gone. An existing layout of the host is reused, and one
// without margins is made only when there is none. EnsureCreated comes last, when the panel is
// already in its place.
TfrmDayMedsPanel* TfrmDayMedsPanel::CreateIn(QWidget* host)
{
    auto* f = new TfrmDayMedsPanel(host);
    f->setParent(host, Qt::Widget);
    QLayout* lay = host->layout();
    if (!lay) {
        lay = new QVBoxLayout(host);
        lay->setContentsMargins(0, 0, 0, 0);
    }
    lay->addWidget(f);
    f->EnsureCreated();
    return f;
}

// A bill department of 0 counts as no bill: with a window answering 7 the result is 7, with 0 or
// no window it is the default department, and without the sale module it is 0.
int TfrmDayMedsPanel::GetDepID() const
{
    if (ISaleWindow* w = SaleWindow())
        if (const int dep = w->BillDepID(); dep != 0)
            return dep;
    return dmPos ? dmPos->DefDep() : 0;
}

// FDepID is renewed by the query's BeforeOpen, not here. If the list was read for department 3 and
// the bill is still in 3, nothing happens; a bill in 5 closes the query and reads it again.
void TfrmDayMedsPanel::Refresh()
{
    const int dep = GetDepID();
    if (qrMain->Active() && dep == FDepID)
        return;
    qrMain->Close();
    qrMain->Open();
    UpdateActions();
}

void TfrmDayMedsPanel::FocusGrid() { frGrid->Grid->View()->setFocus(); }

void TfrmDayMedsPanel::FormShow()
{
    TfrmBase::FormShow();
    FocusGrid();
}

void TfrmDayMedsPanel::UpdateActions()
{
    ISaleWindow* w = SaleWindow();
    const bool row = qrMain->Active() && !qrMain->IsEmpty();
    // The window pointer is tested before its methods are called, so the order of these conditions
    // matters. No sale window simply means a disabled action.
    actAddToBill->setEnabled(row && w && w->CanAddItem() && w->StockChoiceRight());
}

void TfrmDayMedsPanel::actAddToBillExecute()
{
    // The bill or the list may have changed since the last timer tick, so the state is worked out
    // afresh. Passing this check also guarantees a current row and a sale window for the call
    // below.
    UpdateActions();
    if (!actAddToBill->isEnabled())
        return;
    NeedSaleWindow().AltChoice(qrMain->FBN(u"IID")->AsLargeInt());
}

} // namespace kel::pos
