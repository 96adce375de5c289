// The sale window's arrangement, status bar, control states and action catalogue.
#include "PosMainForm.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/LocalDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "foundation/scanner/DmScanner.h"
#include "goods/ListColumns.h"
#include "receipt/KkmBase.h"
#include "receipt/MainWindowHooks.h"
#include "sale/PosDM.h"
#include "uiframework/about/RemoteAssist.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/grid/ColumnFit.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/grid/GridViewParts.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::pos {

namespace {

// Runs the action's work, then its closing step also when the work failed; a failing closing
// step after a failed work is logged, so that the work's error is the one shown.
template <class Work, class Closing> void RunThen(Work work, Closing closing)
{
    try {
        work();
    } catch (...) {
        try {
            closing();
        } catch (const std::exception& e) {
            TLogger::LogExcept(e);
        }
        // The inner handler has ended by now, so the bare throw passes on the work's own exception
        // with its type unchanged.
        throw;
    }
    // Stands outside the try on purpose: a closing step that fails after successful work reports
    // its own error and is not run a second time by the handler above.
    closing();
}

// The parent owns the label. The object name is given here so that the widget can be found by
// name, and the text may stay empty for labels filled later.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Works for a control type that can be built from a parent widget and has SetDataSource and
// SetDataField. The source is set before the field name, and both names must be Latin-1 text.
template <class T> T* NewEdit(QWidget* parent, const char* name, TDataSource* source, const char* field)
{
    auto* e = new T(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->SetDataSource(source);
    e->SetDataField(QString::fromLatin1(field));
    return e;
}

// Hands the shortcut-override question of every key to the window's test.
class TKeyOverrideFilter : public QObject {
public:
    // The parent owns the filter, so the filter goes away with the window that its test captures.
    // CreateActions installs it on the application, where it sees the events of every widget; the
    // test itself must therefore make sure that the key belongs to its window.
    TKeyOverrideFilter(QObject* parent, std::function<bool(QObject*, QKeyEvent*)> test)
        : QObject(parent), FTest(std::move(test))
    {
    }
    // The type is checked first, because only then is the cast to a key event valid. Returning
    // true keeps the event from the watched control; whether Qt then tries the shortcuts depends
    // on the event's accepted flag, which the test has to set.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::ShortcutOverride && FTest(watched, static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(QObject*, QKeyEvent*)> FTest;
};

// Used twice: as the first minimum width in CreateLayout and as the lower bound of the width that
// UpdateStatusBar works out.
constexpr int kMinWindowWidth = 800;

// The order is the panels' numbering: StatusPanel, UpdateStatusBar and StatusPanelTexts count from
// 1, so "spUser" is panel 1 and "spFree" is panel 7. A name moved or inserted here changes what
// those three mean by a number.
const char* const kStatusPanelNames[] = {"spUser", "spUSmen", "spSmen", "spServer", "spBillType", "spBillState",
                                         "spFree"};

} // namespace

// ---------------------------------------------------------------- arrangement

void TfrmPosMain::CreateLayout()
{
    // Only a starting value for the width: UpdateStatusBar raises it through KeepWidthWithinScreen
    // when the status texts need more.
    setMinimumSize(kMinWindowWidth, 600);
    // qrBill and qrCards are handed over here, so they must be set up before this method runs.
    // CreateActions in turn has to come after it, since it uses the tool bar, the grid frame, the
    // host panels and dsItems made below.
    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsBill->SetDataSet(qrBill);
    dsCards = new TDataSource(this);
    dsCards->setObjectName(QStringLiteral("dsCards"));
    dsCards->SetDataSet(qrCards);

    tbTools = new QToolBar(QStringLiteral("Панель кнопок"), this);
    tbTools->setObjectName(QStringLiteral("tbTools"));
    tbTools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbTools->setMovable(false);
    // Hidden at the start; CreateActions fills it with buttons all the same.
    tbTools->setVisible(false);
    addToolBar(Qt::TopToolBarArea, tbTools);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("plMain"));
    auto* mainBox = new QVBoxLayout(central);
    mainBox->setContentsMargins(4, 4, 4, 4);

    // Upper panel: totals on the left, prescription, cards, department and agent in the
    // centre, the employee score on the right.
    auto* plUp = new QWidget(central);
    plUp->setObjectName(QStringLiteral("plUp"));
    auto* upBox = new QHBoxLayout(plUp);
    upBox->setContentsMargins(0, 0, 0, 0);

    auto* plTotals = new QWidget(plUp);
    plTotals->setObjectName(QStringLiteral("plTotals"));
    auto* totals = new QGridLayout(plTotals);
    QFont big = font();
    big.setPixelSize(26);
    big.setBold(true);
    // Builds a caption and value pair in one grid row and returns the value label, the only one of
    // the two whose text changes later. It captures locals by reference, so it must not outlive
    // this method.
    const auto totalRow = [&](int row, const char* captionName, const QString& caption, const char* valueName) {
        QLabel* c = NewLabel(plTotals, captionName, caption);
        QLabel* v = NewLabel(plTotals, valueName);
        c->setFont(big);
        v->setFont(big);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        totals->addWidget(c, row, 0);
        totals->addWidget(v, row, 1);
        return v;
    };
    lbASum = totalRow(0, "lbASumCaption", QStringLiteral("ИТОГО"), "lbASum");
    lbAllInput = totalRow(1, "lbAllInputCaption", QStringLiteral("ОПЛАЧЕНО"), "lbAllInput");
    lbChange = totalRow(2, "lbChangeCaption", QStringLiteral("СДАЧА"), "lbChange");
    totals->addWidget(NewLabel(plTotals, "lbDiscountCaption", QStringLiteral("Скидка")), 3, 0);
    lbDiscount = NewLabel(plTotals, "lbDiscount");
    totals->addWidget(lbDiscount, 3, 1);
    lcPaymentName = NewEdit<TDBLookupComboboxEh>(plTotals, "lcPaymentName", dsBill, "PaymentName");
    lcPaymentName->setPlaceholderText(QStringLiteral("Не указано"));
    totals->addWidget(lcPaymentName, 4, 0, 1, 2);
    // The stretch factors of the three parts are 2, 2 and 1: with the score panel shown, 1000
    // pixels are shared out at about 400, 400 and 200, as far as the contents allow. A hidden
    // score panel leaves its share to the other two.
    upBox->addWidget(plTotals, 2);

    auto* plCenter = new QWidget(plUp);
    plCenter->setObjectName(QStringLiteral("plCenter"));
    auto* center = new QVBoxLayout(plCenter);
    center->setContentsMargins(0, 0, 0, 0);
    lbRecipeType = NewLabel(plCenter, "lbRecipeType");
    center->addWidget(lbRecipeType);
    grCards = new TDBGridEh(plCenter);
    grCards->setObjectName(QStringLiteral("grCards"));
    grCards->SetDataSet(qrCards);
    grCards->SetReadOnly(true);
    grCards->setMaximumHeight(90);
    center->addWidget(grCards);
    lcDep = NewEdit<TDBLookupComboboxEh>(plCenter, "lcDep", dsBill, "DepName");
    center->addWidget(lcDep);
    lcAgent = NewEdit<TDBLookupComboboxEh>(plCenter, "lcAgent", dsBill, "AgentName");
    lcAgent->setPlaceholderText(QStringLiteral("Не указано"));
    center->addWidget(lcAgent);
    upBox->addWidget(plCenter, 2);

    // The three score rows do not overlap: UpdateScore leaves the current shift out of the month
    // and the current bill out of the shift, and the bill's own score comes from UpdateBillLabels.
    plUserScore = new QWidget(plUp);
    plUserScore->setObjectName(QStringLiteral("plUserScore"));
    auto* score = new QGridLayout(plUserScore);
    score->addWidget(NewLabel(plUserScore, "lbScoreCaption", QStringLiteral("Баллы сотрудника")), 0, 0, 1, 2);
    const auto scoreRow = [&](int row, const char* captionName, const QString& caption, const char* valueName) {
        score->addWidget(NewLabel(plUserScore, captionName, caption), row, 0);
        QLabel* v = NewLabel(plUserScore, valueName);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        score->addWidget(v, row, 1);
        return v;
    };
    lbScoreMonth = scoreRow(1, "lbScoreMonthCaption", QStringLiteral("Месяц"), "lbScoreMonth");
    lbScoreSmen = scoreRow(2, "lbScoreSmenCaption", QStringLiteral("Смена"), "lbScoreSmen");
    lbScoreBill = scoreRow(3, "lbScoreBillCaption", QStringLiteral("Чек"), "lbScoreBill");
    plUserScore->setVisible(false);
    upBox->addWidget(plUserScore, 1);
    mainBox->addWidget(plUp);

    // The lines area, with the substitutes host under it and the cross-sell host at the right.
    auto* plBody = new QWidget(central);
    plBody->setObjectName(QStringLiteral("plBody"));
    auto* body = new QHBoxLayout(plBody);
    body->setContentsMargins(0, 0, 0, 0);
    plLines = new QWidget(plBody);
    plLines->setObjectName(QStringLiteral("plLines"));
    auto* lines = new QVBoxLayout(plLines);
    lines->setContentsMargins(0, 0, 0, 0);
    frGrid = new TfrGridEx(this, QStringLiteral("frGrid"));
    frGrid->setParent(plLines);
    frGrid->SetLoadingStatus(false);
    // The grid's own data source, not a second one: the quantity boxes below and the docked panels
    // follow the same row as the grid. It has to be taken before the boxes are created, as they
    // are bound to it.
    dsItems = frGrid->dsGrid;
    lines->addWidget(frGrid, 1);
    plUpSell = new QWidget(plLines);
    plUpSell->setObjectName(QStringLiteral("plUpSell"));
    plUpSell->setVisible(false);
    lines->addWidget(plUpSell);

    auto* plQtty = new QWidget(plLines);
    plQtty->setObjectName(QStringLiteral("plQtty"));
    auto* qtty = new QHBoxLayout(plQtty);
    qtty->setContentsMargins(0, 0, 0, 0);
    edSQTTY = NewEdit<TDBEditEh>(plQtty, "edSQTTY", dsItems, "SQTTY");
    edIQTTY = NewEdit<TDBNumberEditEh>(plQtty, "edIQTTY", dsItems, "IQTTY");
    edRQTTY = NewEdit<TDBNumberEditEh>(plQtty, "edRQTTY", dsItems, "RQTTY");
    edDIVISOR = NewEdit<TDBEditEh>(plQtty, "edDIVISOR", dsItems, "DIVISOR");
    for (TDBEditEh* e : {edSQTTY, edIQTTY, edRQTTY, edDIVISOR})
        e->setPlaceholderText(QStringLiteral("Не указано"));
    qtty->addWidget(edSQTTY);
    qtty->addWidget(NewLabel(plQtty, "lbSlash", QStringLiteral("/")));
    qtty->addWidget(edIQTTY);
    qtty->addWidget(edRQTTY);
    qtty->addWidget(edDIVISOR);
    qtty->addStretch(1);
    lines->addWidget(plQtty);

    auto* plInfo = new QWidget(plLines);
    plInfo->setObjectName(QStringLiteral("plInfo"));
    auto* info = new QVBoxLayout(plInfo);
    info->setContentsMargins(0, 0, 0, 0);
    lbWarn = NewLabel(plInfo, "lbWarn");
    lbWarn->setWordWrap(true);
    // The warning and the line's information share this place. SetBillWarn shows one and hides the
    // other, so the warning starts hidden with its text empty.
    lbWarn->setVisible(false);
    lbWarn->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    info->addWidget(lbWarn);
    lbPosInfo = NewLabel(plInfo, "lbPosInfo");
    lbPosInfo->setWordWrap(true);
    info->addWidget(lbPosInfo);
    lines->addWidget(plInfo);
    body->addWidget(plLines, 1);

    // The three hosts plUpSell, plDayMeds and plCrossSell start hidden, which leaves the whole
    // lines area to the grid until one of them is shown.
    plDayMeds = new QWidget(plBody);
    plDayMeds->setObjectName(QStringLiteral("plDayMeds"));
    plDayMeds->setVisible(false);
    body->addWidget(plDayMeds, 1);
    plCrossSell = new QWidget(plBody);
    plCrossSell->setObjectName(QStringLiteral("plCrossSell"));
    plCrossSell->setVisible(false);
    body->addWidget(plCrossSell);
    mainBox->addWidget(plBody, 1);
    setCentralWidget(central);

    // Seven panels; the last is not filled.
    for (const char* name : kStatusPanelNames) {
        QLabel* p = NewLabel(statusBar(), name);
        p->setFrameShape(QFrame::StyledPanel);
        // This compares pointers, not text: name is a copy of an element of the same array, so it
        // matches for the seventh panel. Its stretch of 1 takes the spare width, and the six
        // others stay at the left at the width they need.
        statusBar()->addWidget(p, name == kStatusPanelNames[6] ? 1 : 0);
        // The list is filled in creation order, which is what StatusPanel relies on when it turns
        // a number into a label.
        FStatusPanels << p;
    }

    // The bill's own figures and the status bar follow its row and its state.
    connect(dsBill, &TDataSource::modelReset, this, [this] {
        // The totals are plain labels with no data binding of their own, so they are rewritten by
        // hand at each reset or change of the bill's data.
        UpdateBillLabels();
        UpdateStatusBar();
    });
    connect(dsBill, &TDataSource::dataChanged, this, [this] {
        UpdateBillLabels();
        UpdateStatusBar();
    });
    // A change of state alone alters no figures, so the labels are left as they are and only the
    // status bar is redone.
    connect(dsBill, &TDataSource::stateChanged, this, [this] { UpdateStatusBar(); });
}

// The line grid takes its dataset and columns once the connection is open (the first show).
void TfrmPosMain::BindLineGrid()
{
    // The dataset goes in first, and the columns are then added against the fields of the same
    // qrItems.
    frGrid->SetDS(qrItems);
    AddDesignedColumns(frGrid->Grid->Columns(), qrItems,
                       {{"NUM", "№", true},
                        {"MED_NAME", "Товар", true},
                        {"QTTY", "Кол-во", true},
                        {"EPRICE", "Цена", true},
                        {"ASUM", "Сумма", true, true},
                        {"DISCSUM", "Скидка", true, true},
                        {"DISCOUNT", "Скидка %", true},
                        {"IID", "Партия", false},
                        {"MED_ID", "Код товара", false},
                        {"VendorName", "Производитель", false},
                        {"DIVPRICE", "Цена части", false},
                        {"RSUM", "Сумма без скидки", false, true},
                        {"RATESUM", "Наценка", false},
                        {"VALID_DATE", "Срок годности", false},
                        {"PlaceName", "Место хранения", false},
                        {"SGTIN", "КИЗ", false},
                        {"SupplierName", "Поставщик", false},
                        {"SCORE", "Баллы", false, true}});
    frGrid->Grid->SetFooterRowCount(1);
    // FitLineColumns names "CARD_NUM" here and "MED_NAME" in the line grid as the columns that
    // stretch. If either field is renamed or dropped, the name there has to follow, or that grid
    // is left with no stretching column.
    AddDesignedColumns(grCards->Columns(), qrCards, {{"CARD_NUM", "Карта", true}, {"CardTypeName", "Тип карты", true}});
    // The columns follow the rows and the room the window gives.
    if (!tmrFitColumns) {
        // The timer also marks that the connections below are made, so another call of this method
        // does not connect them twice.
        tmrFitColumns = new QTimer(this);
        tmrFitColumns->setSingleShot(true);
        // A single shot with interval 0 fires once control is back in the event loop. A burst of
        // signals, such as a reset followed by many changed cells, thus ends in one fitting pass
        // over the finished rows.
        tmrFitColumns->setInterval(0);
        connect(tmrFitColumns, &QTimer::timeout, this, [this] { FitLineColumns(); });
        for (TDataSource* source : {dsItems, grCards->DataSource()}) {
            connect(source, &QAbstractItemModel::modelReset, this, [this] { FitColumnsLater(); });
            connect(source, &QAbstractItemModel::dataChanged, this, [this] { FitColumnsLater(); });
            connect(source, &QAbstractItemModel::rowsInserted, this, [this] { FitColumnsLater(); });
        }
        // The viewports' events go to the window's own eventFilter. The viewport is watched and
        // not the grid, because its width is what FitColumns shares out.
        frGrid->Grid->View()->viewport()->installEventFilter(this);
        grCards->View()->viewport()->installEventFilter(this);
    }
    // Asked for explicitly, since rows loaded before the connections above were made have sent
    // their signals already.
    FitColumnsLater();
    // The boxes' lists: the bill payment kinds, the register's departments.
    if (dmMixPos)
        lcPaymentName->SetListSource(dmMixPos->qrBillPayments);
    // The data modules may be absent; the box then simply gets no list from here.
    if (dmPos)
        lcDep->SetListSource(dmPos->qrPosDeps);
}

// May be called at any time: before BindLineGrid has made the timer it does nothing, and while a
// pass is pending it restarts the timer and does not queue a second one.
void TfrmPosMain::FitColumnsLater()
{
    if (tmrFitColumns)
        tmrFitColumns->start();
}

namespace {

// Every visible column but the stretching one as wide as its title, its cells and its footer
// need; the stretching one takes what is left of the rows' width, never less than its title.
void FitColumns(TDBGridEh* grid, const QString& stretchField)
{
    // The column's index in Columns() is also the header's section number; the loop uses one id
    // for both.
    QTableView* view = grid->View();
    QHeaderView* header = view->horizontalHeader();
    TGridColumn* stretch = nullptr;
    int stretchNeed = 0;
    int used = 0;
    for (int id = 0; id < grid->Columns().Count(); ++id) {
        TGridColumn* c = grid->Columns().Items(id);
        // A column can be hidden by its own flag or by the header. Either way it takes no room and
        // must not be counted.
        if (!c->Visible() || header->isSectionHidden(id))
            continue;
        const TColumnNeeds need = ColumnNeeds(grid, id);
        // The stretching column is set aside until the others are summed. Only its title is taken
        // as its need, so a long name in a cell is cut short and does not push the other columns
        // out of view.
        if (c->FieldName().compare(stretchField, Qt::CaseInsensitive) == 0) {
            stretch = c;
            stretchNeed = need.Title;
            continue;
        }
        if (c->FieldName().isEmpty()) {   // the image column keeps its width
            used += header->sectionSize(id);
            continue;
        }
        // The width is written only when it differs, so a pass over columns that already fit
        // changes nothing.
        if (c->Width() != need.Content)
            c->SetWidth(need.Content);
        used += need.Content;
    }
    // When the stretching column is hidden or missing, the others keep the widths just set and the
    // remaining room stays empty.
    if (!stretch)
        return;
    // The room may come out small or negative, hence the maximum below. With a viewport of 900 and
    // 640 used, the column gets 260. With 880 used only 20 is left, so a title needing 60 wins,
    // and the row is 40 wider than the view.
    const int room = view->viewport()->width() - used;
    const int width = std::max(stretchNeed, room);
    if (stretch->Width() != width)
        stretch->SetWidth(width);
}

} // namespace

// A grid without a dataset is passed over, so a call that comes before BindLineGrid does no harm.
void TfrmPosMain::FitLineColumns()
{
    if (frGrid && frGrid->Grid->DataSet())
        FitColumns(frGrid->Grid, QStringLiteral("MED_NAME"));
    if (grCards && grCards->DataSet())
        FitColumns(grCards, QStringLiteral("CARD_NUM"));
}

// Numbers start at 1, and one outside the list gives nullptr. UpdateStatusBar and StatusPanelTexts
// use the result without a test, so they may run only after CreateLayout has made the panels.
QLabel* TfrmPosMain::StatusPanel(int Index) const
{
    return Index >= 1 && Index <= FStatusPanels.size() ? FStatusPanels[Index - 1] : nullptr;
}

void TfrmPosMain::UpdateBillLabels()
{
    // Active is tested before IsEmpty. With no row every label is cleared, so the figures of the
    // previous bill do not stay on screen.
    const bool row = qrBill->Active() && !qrBill->IsEmpty();
    const auto text = [&](const char* field) {
        return row ? qrBill->FBN(QString::fromLatin1(field))->DisplayText() : QString();
    };
    lbASum->setText(text("ASUM"));
    lbAllInput->setText(text("AllInput"));
    lbChange->setText(text("ChangeSum"));
    // The sum, the percentage and the name are joined with two spaces: "15.00", "5" and "Карта "
    // give "15.00  5  Карта". The name is trimmed because its field may carry padding.
    lbDiscount->setText(row ? text("DISCSUM") + QStringLiteral("  ") + text("DISCOUNT") + QStringLiteral("  ")
                                  + text("FullDiscountName").trimmed()
                            : QString());
    // Looked up with FindField and tested for null, so this field may be absent from the query.
    // The fields read through text() have no such test and must be there.
    const TField* recipe = row ? qrBill->FindField(u"RecipeTypeName") : nullptr;
    lbRecipeType->setText(recipe ? recipe->AsString() : QString());
    lbScoreBill->setText(text("SCORE"));
}

// Keyboard focus goes to the grid only when it can take it; otherwise the focus stays where it is.
void TfrmPosMain::FocusGrid()
{
    if (frGrid && frGrid->Grid->isVisible() && frGrid->Grid->isEnabled())
        frGrid->Grid->setFocus();
}

// ---------------------------------------------------------------- status bar

QString TfrmPosMain::BillStateText() const
{
    // DocID of 0 stands for no bill and gives an empty text. It is tested first, so that the row
    // is not read when there is none.
    if (DocID() == 0)
        return {};
    // Closed is tested before paid, since a closed bill may have PAID set as well and must still
    // show as closed.
    if (DocStatusOfRow() == dsClose)
        return QStringLiteral("Пробит");
    if (qrBill->FBN(u"PAID")->AsBoolean())
        return QStringLiteral("Оплачен");
    return QStringLiteral("Новый");
}

// Goes through the same cases in the same order as BillStateText, so that text and colour agree; a
// state added to one needs its place in the other. A new bill and no bill both get the bar's
// normal text colour.
QColor TfrmPosMain::BillStateColor() const
{
    if (DocID() != 0) {
        if (DocStatusOfRow() == dsClose)
            return QColor(Qt::darkMagenta);
        if (qrBill->FBN(u"PAID")->AsBoolean())
            return QColor(Qt::darkGreen);
    }
    return statusBar()->palette().color(QPalette::WindowText);
}

void TfrmPosMain::UpdateStatusBar()
{
    // Until the start is done the position module is treated as absent, so panels 2 to 4 show
    // closed shifts and server mode without asking it anything.
    const TdmPos* pos = FStartDone ? dmPos : nullptr;
    // The colour is written at every call, also when none is given. A panel that was blue in local
    // mode would otherwise stay blue after the return to the server.
    const auto set = [this](int i, const QString& text, const QColor& color = {}) {
        QLabel* p = StatusPanel(i);
        p->setText(text);
        QPalette pal = p->palette();
        pal.setColor(QPalette::WindowText,
                     color.isValid() ? color : statusBar()->palette().color(QPalette::WindowText));
        p->setPalette(pal);
    };
    set(1, glUserName);
    set(2, pos && pos->USmenOpen() ? QStringLiteral("Смена кассира: ") + pos->USmenUserName()
                                   : QStringLiteral("Смена кассира закрыта"));
    set(3, pos && pos->SmenOpen()
               ? QStringLiteral("Кассовая смена c ") + pos->SmenStart().toString(QStringLiteral("dd.MM.yyyy hh:mm"))
               : QStringLiteral("Кассовая смена закрыта"));
    const bool local = pos && pos->LocalMode();
    set(4, local ? QStringLiteral("Автономный") : QStringLiteral("Сервер"), local ? QColor(Qt::blue) : QColor());
    QString type;
    // No row and a null BILLTYPE both leave the panel blank; a null must not be read as a number
    // and shown as some type.
    if (qrBill->Active() && !qrBill->IsEmpty() && !qrBill->FBN(u"BILLTYPE")->IsNull())
        type = BillTypeName(qrBill->FBN(u"BILLTYPE")->AsInteger());
    set(5, type);
    set(6, BillStateText(), BillStateColor());
    // Each field keeps room for the longest text it can show in this run, so that no text
    // showing up (the register shift's start, the cashier's shift, a bill's state) widens the
    // bar: the window keeps the width the cashier gave it. It is never narrower than the bar
    // needs, nor wider than the screen.
    int need = 0;
    // Adds up what all the panels need while setting each one's own minimum. Panel 7 has no texts,
    // so its minimum is 0 and it counts only with its size hint and the gap.
    for (int i = 1; i <= FStatusPanels.size(); ++i) {
        QLabel* p = StatusPanel(i);
        const QStringList texts = StatusPanelTexts(i);
        int room = 0;
        // As the label measures its text (the bounding box may pass the advance by a pixel).
        const QFontMetrics fm = p->fontMetrics();
        for (const QString& text : texts)
            room = std::max({room, fm.horizontalAdvance(text),
                             fm.boundingRect(QRect(0, 0, 4000, 200), Qt::AlignLeft | Qt::TextSingleLine, text).width()});
        // Frame and margin count on both sides, plus 8 spare pixels. A text 120 wide with a frame
        // of 1 and no margin gives 120 + 2 + 8 = 130.
        if (room > 0)
            room += 2 * (p->frameWidth() + p->margin()) + 8;
        // Setting a minimum width makes the layout work again, and this method runs at every
        // change of the bill, so an unchanged value is not written.
        if (p->minimumWidth() != room)
            p->setMinimumWidth(room);
        // The size hint covers a current text that is longer than the ones foreseen. The 8 is a
        // gap for each panel: a room of 130 with a smaller hint adds 138.
        need += std::max(room, p->sizeHint().width()) + 8;
    }
    const QMargins bar = statusBar()->contentsMargins();
    // For example, panels needing 700 in all with no bar margins give 724, and the window's own
    // minimum of 800 wins; panels needing 900 give 924.
    need = std::max(kMinWindowWidth, need + bar.left() + bar.right() + 24);
    KeepWidthWithinScreen(need);
}

// Must list every text UpdateStatusBar can put into the panel with that number. A text added there
// and not here has no room kept for it and may widen the bar when it appears.
QStringList TfrmPosMain::StatusPanelTexts(int Index) const
{
    const TdmPos* pos = FStartDone ? dmPos : nullptr;
    switch (Index) {
    case 1:
        return {glUserName};
    case 2: {
        // The cashier whose shift it is may be any employee of the list: the longest name counts.
        QStringList texts{QStringLiteral("Смена кассира закрыта"), QStringLiteral("Смена кассира: ") + glUserName};
        // The user of the open shift is added by name as well, so the text now on show has its
        // room even when the user list is not available.
        if (pos && pos->USmenOpen())
            texts << QStringLiteral("Смена кассира: ") + pos->USmenUserName();
        // The search runs once and its result is kept. An empty FLongestUserName means that it has
        // not been found yet, so while the user list is closed each later call tries again.
        if (FLongestUserName.isEmpty() && dmUsers && dmUsers->qrUsers->Active()) {
            const QFontMetrics fm = StatusPanel(2)->fontMetrics();
            TDataSet& users = *dmUsers->qrUsers;
            for (int row = 0; row < users.RecordCount(); ++row) {
                // The scope makes the field reads below refer to this row and ends with the pass
                // of the loop, before the next row gets its own.
                const TDataSet::TViewRowScope scope(users, row);
                const QString name = users.FBN(u"USER_NAME")->AsString();
                // Names are compared by their width in the panel's font, not by their number of
                // characters, as a shorter name with wide letters can need more room.
                if (fm.horizontalAdvance(name) > fm.horizontalAdvance(FLongestUserName))
                    FLongestUserName = name;
            }
        }
        // While no name has been found this adds just the caption, which is shorter than the texts
        // already in the list and so changes nothing.
        texts << QStringLiteral("Смена кассира: ") + FLongestUserName;
        return texts;
    }
    case 3: {
        // Any start: every digit of the date and time as wide as the widest digit.
        const QFontMetrics fm = StatusPanel(3)->fontMetrics();
        // The search starts from 0 and moves on only to a strictly wider digit, so a font with
        // equal digits keeps 0.
        QChar widest = u'0';
        for (char16_t d = u'0'; d <= u'9'; ++d)
            if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest))
                widest = QChar(d);
        // The letter d stands for any digit, in the layout "dd.MM.yyyy hh:mm" that UpdateStatusBar
        // prints; the two have to be changed together. If 8 is the widest digit, the measured text
        // is "88.88.8888 88:88".
        QString start = QStringLiteral("dd.dd.dddd dd:dd");
        start.replace(u'd', widest);
        return {QStringLiteral("Кассовая смена закрыта"), QStringLiteral("Кассовая смена c ") + start};
    }
    case 4:
        return {QStringLiteral("Автономный"), QStringLiteral("Сервер")};
    case 5:
        // A further bill type that the bar can show has to be added here, so that its name gets
        // its room.
        return {BillTypeName(btSale), BillTypeName(btCancel), BillTypeName(btReturn)};
    case 6:
        return {QStringLiteral("Пробит"), QStringLiteral("Оплачен"), QStringLiteral("Новый")};
    // Panel 7 and numbers out of range have no texts; the caller then leaves the minimum at 0.
    default:
        return {};
    }
}

void TfrmPosMain::KeepWidthWithinScreen(int need)
{
    // A window may have no screen. The width is then taken as it is, and the window is not moved.
    const QScreen* scr = screen();
    if (scr)
        need = std::min(need, scr->availableGeometry().width());
    // The usual way out, as most updates leave the needed width the same. It also keeps the window
    // from being moved again after the user has placed it.
    if (minimumWidth() == need)
        return;
    // Has to be read before the next line: setMinimumWidth widens a narrower window at once, and
    // the comparison would then find no growth.
    const bool grows = need > width();
    setMinimumWidth(need);
    // A window made wider stays on its screen: it grows to the left where the right edge is near.
    if (grows && scr && isVisible() && windowState() == Qt::WindowNoState) {
        const QRect avail = scr->availableGeometry();
        const QRect frame = frameGeometry();
        // The shift is the overshoot on the right, limited by the room on the left. On a screen
        // from 0 to 1919, a frame from 1000 to 1999 moves left by 80. A frame from 50 to 1999
        // moves by 50 only, so that its left edge stays on the screen.
        if (frame.right() > avail.right())
            move(pos() - QPoint(std::min(frame.right() - avail.right(), frame.left() - avail.left()), 0));
    }
}

// The label's text is itself the stored warning, which BillWarn reads back; an empty text means no
// warning. The same text again changes nothing, and an empty one brings the line's information
// back into view.
void TfrmPosMain::SetBillWarn(const QString& Text)
{
    if (lbWarn->text() == Text)
        return;
    lbWarn->setText(Text);
    lbWarn->setVisible(!Text.isEmpty());
    lbPosInfo->setVisible(Text.isEmpty());
}

QString TfrmPosMain::BillWarn() const { return lbWarn->text(); }

// ---------------------------------------------------------------- control states

void TfrmPosMain::UpdateCtrls()
{
    // Called from the idle timer four times a second while the window is visible, so it should
    // stay cheap. The line flag guards the reads of qrItems below, which need a current row.
    const bool line = qrItems->Active() && !qrItems->IsEmpty();
    const bool editItem = CanEditItem();
    const auto setEditable = [](QWidget* control, bool editable) { SetReadOnly(control, !editable, true); };
    setEditable(edIQTTY, editItem && line);
    // The part quantity makes sense only for a line that can be divided: a DIVISOR of 10 opens the
    // box, while 1 keeps it read-only. The line test stands before the field read and protects it
    // when there are no lines.
    setEditable(edRQTTY, editItem && line && qrItems->FBN(u"DIVISOR")->AsInteger() > 1);
    // The department can be chosen only while the bill has no lines; the first line fixes it. An
    // items dataset that is not open counts as having none.
    setEditable(lcDep, CanAddItem() && (!qrItems->Active() || qrItems->IsEmpty()));
    setEditable(lcAgent, CanEditHeader());
    // DocID is tested before RECIPE_ID is read, so the field is looked at only when there is a
    // bill. A bill with a prescription keeps its payment kind locked.
    setEditable(lcPaymentName, CanEditHeader() && DocID() > 0 && qrBill->FBN(u"RECIPE_ID")->IsNull());
    // These two boxes only display values, so they are locked whatever the state of the bill.
    for (TDBEditEh* e : {edSQTTY, edDIVISOR}) {
        SetReadOnly(e, true, true);
    }
    // Written also while a warning hides the label, so the text is up to date when SetBillWarn
    // shows it again.
    lbPosInfo->setText(line ? qrItems->FBN(u"POS_INFO")->AsString() : QString());
}

// ---------------------------------------------------------------- score

void TfrmPosMain::UpdateScore(TScoreUpdateLevel Level)
{
    // Nothing is queried while scores are switched off or the start is not finished. Past this
    // point ulAll refreshes month, shift and bill, ulSmen the shift and the bill, and any other
    // level the bill's labels alone.
    if (!plUserScore || !glParams || !glParams->ScoreOn() || !dmPos || !FStartDone)
        return;
    // The two queries are made at the first need and kept; qrScoreMonth stands for both, so they
    // must be created together.
    if (!qrScoreMonth) {
        // Both sources are summed per document before they are joined. Joined row by row, 3 lines
        // and 2 score rows of one bill would give 6 rows and count each score several times. The
        // sum over DOCITEM is negated: lines totalling -12 and a bill score of 3 make 15.
        const QStringList head = {
            QStringLiteral("from docs d"),
            QStringLiteral("  inner join bills b on b.DOC_ID=d.DOC_ID"),
            QStringLiteral("  left outer join ("),
            QStringLiteral("    select doc_id, sum(score) as score"),
            QStringLiteral("    from BILL_SCORE"),
            QStringLiteral("    group by doc_id) bs on bs.doc_id=d.doc_id"),
            QStringLiteral("  left outer join ("),
            QStringLiteral("    select doc_id, -sum(score) as score"),
            QStringLiteral("    from DOCITEM"),
            QStringLiteral("    group by doc_id) di on di.doc_id=d.doc_id")};
        // The month starts at the current date minus its day number plus 1: on the 17th, 17 days
        // back and 1 forward is the 1st. The current shift is excluded here because the shift's
        // row shows it.
        qrScoreMonth = NewDicQuery(
            this, QStringLiteral("qrScoreMonth"),
            QStringList{QStringLiteral(
                "select coalesce(sum(coalesce(di.SCORE, 0)+coalesce(bs.score, 0)), 0) as SCORE_MONTH")}
                + head
                + QStringList{QStringLiteral("where d.CLOSEDATE>=current_date-extract(day from current_date)+1"),
                              QStringLiteral("  and d.DOCTYPE=40 and d.STATUS=2"),
                              QStringLiteral("  and d.USER_ID=:USER_ID"), QStringLiteral("  and b.SMEN_ID<>:SMEN_ID")});
        // Counts the user's other bills of this shift. The current bill is excluded by doc_id, as
        // its score has a row of its own. The outer coalesce gives 0 and not null when no bill
        // matches.
        qrScoreSmen = NewDicQuery(
            this, QStringLiteral("qrScoreSmen"),
            QStringList{QStringLiteral(
                "select coalesce(sum(coalesce(di.SCORE, 0)+coalesce(bs.score, 0)), 0) as SCORE_SMEN")}
                + head
                + QStringList{QStringLiteral("where d.USER_ID=:USER_ID"), QStringLiteral("  and b.SMEN_ID=:smen_id"),
                              QStringLiteral("  and b.DOC_ID<>:doc_id"),
                              QStringLiteral("  and d.DOCTYPE=40 and d.STATUS=2")});
    }
    if (Level == ulAll) {
        qrScoreMonth->Close();
        // Cleared before the mode is tested, so that in local mode, where the month is not
        // queried, the row is blank and does not show an old figure.
        lbScoreMonth->clear();
        if (!dmPos->LocalMode()) {
            // The values carry no names, so they follow the order of the parameters in the SQL
            // text: USER_ID, then SMEN_ID. The shift query below adds doc_id as the third.
            qrScoreMonth->OpenWP({dmPos->UserID(), dmPos->SmenID()});
            lbScoreMonth->setText(qrScoreMonth->FBN(u"SCORE_MONTH")->AsString());
        }
    }
    if (Level == ulSmen || Level == ulAll) {
        // Closed before it is opened, so that the figures are read again with the present user,
        // shift and bill.
        qrScoreSmen->Close();
        qrScoreSmen->OpenWP({dmPos->UserID(), dmPos->SmenID(), DocID()});
        lbScoreSmen->setText(qrScoreSmen->FBN(u"SCORE_SMEN")->AsString());
    }
    // The bill's own score is a field of its row and needs no query; the label is refreshed
    // together with the other bill figures.
    UpdateBillLabels();
}

// ---------------------------------------------------------------- actions

QAction* TfrmPosMain::NewAction(const char* Name, const QString& Caption, const QKeySequence& Shortcut, QMenu* Menu,
                                bool BillAct)
{
    // Each action ends up in one of two lists. UpdateActions walks both, while ReadActionsRight
    // reads rights for FormActs alone, so BillAct also decides whether the action gets a right
    // there. The window owns the action.
    auto* a = new QAction(Caption, this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setShortcut(Shortcut);
    a->setShortcutContext(Qt::WindowShortcut);
    // Starts disabled and is enabled later by the rule given to SetActionUpdate. An action that
    // gets no rule stays disabled unless other code enables it.
    a->setEnabled(false);
    // The window itself must hold the action, not just the menu: this keeps the shortcut of an
    // action without a menu working, and WindowKeyOverride looks for keys among the window's
    // actions.
    addAction(a);
    if (Menu)
        Menu->addAction(a);
    (BillAct ? BillActs : FormActs).append(a);
    return a;
}

// Runs once, after CreateLayout. Within it the order matters too: menus before the actions that go
// into them, actions before the tool bar and the Connect calls, and the idle timer last, when the
// rules it runs are in place.
void TfrmPosMain::CreateActions()
{
    QMenuBar* bar = menuBar();
    const auto menu = [bar](const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    mnBill = menu("mnBill", QStringLiteral("Чек"));
    mnDiscount = menu("mnDiscount", QStringLiteral("Дисконт"));
    mnService = menu("mnService", QStringLiteral("Сервис"));
    mnSmen = menu("mnSmen", QStringLiteral("Смены"));
    mnReports = menu("mnReports", QStringLiteral("Отчеты"));
    mnInfo = menu("mnInfo", QStringLiteral("Информация"));
    mnSettings = menu("mnSettings", QStringLiteral("Настройки"));
    mnHelp = menu("mnHelp", QStringLiteral("Помощь"));

    using K = QKeySequence;
    // The keypad modifier ties these shortcuts to the keypad's own signs, so the same signs on the
    // main keyboard remain ordinary typing.
    const auto keypad = [](Qt::Key key) { return K(Qt::KeypadModifier | key); };
    // Bill actions.
    actRegBill = NewAction("actRegBill", QStringLiteral("Пробить чек"), K(Qt::Key_F9), mnBill, true);
    actClearBill = NewAction("actClearBill", QStringLiteral("Очистить чек"), K(Qt::Key_F7), mnBill, true);
    actStockChoice = NewAction("actStockChoice", QStringLiteral("Добавить товар"), K(Qt::Key_F3), mnBill, true);
    actDelItem = NewAction("actDelItem", QStringLiteral("Удалить товар"), K(Qt::CTRL | Qt::Key_Delete), mnBill, true);
    actQtty = NewAction("actQtty", QStringLiteral("Количество"), keypad(Qt::Key_Asterisk), mnBill, true);
    actRQtty = NewAction("actRQtty", QStringLiteral("Разделенное кол-во"), keypad(Qt::Key_Slash), mnBill, true);
    actQttyInc = NewAction("actQttyInc", QStringLiteral("Количество+1"), keypad(Qt::Key_Plus), mnBill, true);
    actQttyDec = NewAction("actQttyDec", QStringLiteral("Количество-1"), keypad(Qt::Key_Minus), mnBill, true);
    actDep = NewAction("actDep", QStringLiteral("Выбрать отдел"), K(Qt::Key_F4), mnBill, true);
    // This action is made elsewhere, so the steps of NewAction are done by hand: name, caption,
    // shortcut, adding it to the window and entering it in BillActs. It is put into no menu here.
    actScanner = CreateScannerAction(this);
    actScanner->setObjectName(QStringLiteral("actScanner"));
    actScanner->setText(QStringLiteral("Сканер штрих-кодов"));
    actScanner->setShortcut(K(Qt::Key_Insert));
    // The creating function may have added it to the window already, hence the test.
    if (!actions().contains(actScanner))
        addAction(actScanner);
    BillActs.append(actScanner);
    actBarCodeDlg = NewAction("actBarCodeDlg", QStringLiteral("Штрих-код руками"), K(Qt::Key_F1), mnBill, true);
    actDeleteCard = NewAction("actDeleteCard", QStringLiteral("Удалить карту из чека"), K(Qt::CTRL | Qt::Key_D),
                              mnBill, true);
    actEAddress = NewAction("actEAddress", QStringLiteral("Электронный чек"), K(Qt::CTRL | Qt::Key_E), mnBill, true);
    actCompPrice = NewAction("actCompPrice", QStringLiteral("Цена конкурента"), K(Qt::CTRL | Qt::Key_K), mnDiscount,
                             true);
    actPayment = NewAction("actPayment", QStringLiteral("Средство платежа"), K(Qt::Key_F6), mnBill, true);
    // Window actions.
    actSaleType = NewAction("actSaleType", QStringLiteral("Скидка из списка"), K(Qt::Key_F5), mnDiscount);
    actDisCardShow = NewAction("actDisCardShow", QStringLiteral("Показать дисконтную карту"), {}, mnDiscount);
    actDisCardNew = NewAction("actDisCardNew", QStringLiteral("Новая дисконтная карта"), {}, mnDiscount);
    actRecipeChoice = NewAction("actRecipeChoice", QStringLiteral("Рецепт"), K(Qt::CTRL | Qt::Key_T), mnDiscount);
    actAptekaLoyalty = NewAction("actAptekaLoyalty", QStringLiteral("Аптека Лоялти"), K(Qt::CTRL | Qt::Key_L),
                                 mnDiscount);
    actBonusDlg = NewAction("actBonusDlg", QStringLiteral("Бонусы"), K(Qt::CTRL | Qt::Key_B), mnDiscount);
    actInSystems = NewAction("actInSystems", QStringLiteral("Инсистемс"), K(Qt::CTRL | Qt::Key_I), mnDiscount);
    actCloudLoyalty = NewAction("actCloudLoyalty", QStringLiteral("MAXMA"), K(Qt::CTRL | Qt::Key_Y), mnDiscount);
    actSailPlayDlg = NewAction("actSailPlayDlg", QStringLiteral("Мое здоровье"), K(Qt::CTRL | Qt::Key_M), mnDiscount);
    actExtDiscountCalc = NewAction("actExtDiscountCalc", QStringLiteral("Расчет скидки "), K(Qt::Key_F8), mnDiscount);
    actAvansRep = NewAction("actAvansRep", QStringLiteral("Авансы"), {}, mnService);
    actReserveBill = NewAction("actReserveBill", QStringLiteral("Бронировать чек"), K(Qt::CTRL | Qt::Key_F9),
                               mnService);
    actRetBill = NewAction("actRetBill", QStringLiteral("Возврат по чеку"), K(Qt::CTRL | Qt::Key_F6), mnService);
    actReserveChoice = NewAction("actReserveChoice", QStringLiteral("Брони"), K(Qt::CTRL | Qt::Key_R), mnService);
    actOpenDrawer = NewAction("actOpenDrawer", QStringLiteral("Открыть денежный ящик"), K(Qt::CTRL | Qt::Key_F3),
                              mnService);
    actCliOrders = NewAction("actCliOrders", QStringLiteral("Предзаказы"), {}, mnService);
    actGiftCardSale = NewAction("actGiftCardSale", QStringLiteral("Активация подарочных карт"),
                                K(Qt::CTRL | Qt::Key_G), mnService);
    actGiftCardPay = NewAction("actGiftCardPay", QStringLiteral("Оплата подарочной картой"), K(Qt::CTRL | Qt::Key_H),
                               mnService);
    actBankCloseDay = NewAction("actBankCloseDay", QStringLiteral("Банк сверка итогов"), {}, mnService);
    actShowOFDStatus = NewAction("actShowOFDStatus", QStringLiteral("Статус обмена с ОФД"), {}, mnService);
    actCorrectBill = NewAction("actCorrectBill", QStringLiteral("Чек коррекции"), {}, mnService);
    // Needs mnSmen to exist and must come before the reports menu is filled, because it creates
    // actReportX, which is added there two lines further on.
    CreateShiftActions();
    actSmenBills = NewAction("actSmenBills", QStringLiteral("Чеки смены"), K(Qt::Key_F2), mnReports);
    mnReports->addAction(actReportX);
    actUserPlans = NewAction("actUserPlans", QStringLiteral("Мотивационные планы"), K(Qt::CTRL | Qt::Key_P), mnInfo);
    actDayMeds = NewAction("actDayMeds", QStringLiteral("Товары дня"), K(Qt::Key_F10), mnInfo);
    actUserScoreAndPlan = NewAction("actUserScoreAndPlan", QStringLiteral("Баллы сотрудника"),
                                    K(Qt::CTRL | Qt::Key_F11), mnInfo);
    actToolBarOn = NewAction("actToolBarOn", QStringLiteral("Панель кнопок"), {}, mnSettings);
    actToolBarOn->setCheckable(true);
    actLocalParams = NewAction("actLocalParams", QStringLiteral("Локальные настройки"), {}, mnSettings);
    actBonusDlgAuto = NewAction("actBonusDlgAuto", QStringLiteral("Авто показ бонусов"), {}, mnSettings);
    actBonusDlgAuto->setCheckable(true);
    actBankDlg = NewAction("actBankDlg", QStringLiteral("Банк настройки"), {}, mnSettings);
    actShowKKTParams = NewAction("actShowKKTParams", QStringLiteral("Настройки ККТ"), {}, mnSettings);
    mnSettings->addSeparator();
    // These four belong to the grid frame and the form. They are only shown in this menu and are
    // not entered in FormActs, so the rights and the periodic update here do not touch them.
    mnSettings->addAction(frGrid->actColumnSet);
    mnSettings->addAction(frGrid->actColumnAutoWidth);
    mnSettings->addAction(frGrid->actPaintGrid);
    mnSettings->addAction(actSaveFormProfile);
    actAbout = NewAction("actAbout", QStringLiteral("О программе"), {}, mnHelp);
    actAmmyAdmin = CreateRemoteAssistAction(raAmmyAdmin, this);
    actTeamViewerQS = CreateRemoteAssistAction(raTeamViewerQS, this);
    // Made by their own function like the scanner action, so they are added to the window, the
    // menu and the list by hand. Being in FormActs, they get a right and are disabled together
    // with the rest.
    for (QAction* a : {actAmmyAdmin, actTeamViewerQS}) {
        addAction(a);
        mnHelp->addAction(a);
        FormActs.append(a);
    }
    // Hidden until other code shows them. WindowKeyOverride passes over a hidden action, so it
    // claims no key either.
    actCliOrders->setVisible(false);
    actCorrectBill->setVisible(false);
    actShowKKTParams->setVisible(false);
    actDayMeds->setVisible(false);

    // The docked panels of the lines: substitutes under the grid, cross-sell at the right edge.
    SetHostAlign(plUpSell, alBottom);
    SetHostAlign(plCrossSell, alRight);
    FDockingHolder = new TDockingHolder(this);
    FDockingHolder->setObjectName(QStringLiteral("DockingHolder"));
    FDockingHolder->Forms.Add(QStringLiteral("TdfUpSell"), QStringLiteral("Замены"), plUpSell);
    FDockingHolder->Forms.Add(QStringLiteral("TdfCrossSell"), QStringLiteral("Допродажи"), plCrossSell);
    // The docked panels follow the current line of the bill, as this is the grid's own source.
    FDockingHolder->SetMasterSource(dsItems);
    FDockingHolder->SetMenuParent(mnInfo);
    FDockingHolder->SetRightDock(false);
    // Comes after the forms, the master source and the menu have been given to the holder.
    FDockingHolder->Loaded();

    // The tool panel: its buttons in the cashier's order.
    for (QAction* a : {actStockChoice, actDelItem, actBarCodeDlg, actReserveChoice})
        tbTools->addAction(a);
    tbTools->addSeparator();
    for (QAction* a : {actRegBill, actClearBill, actReserveBill, actSmenBills})
        tbTools->addAction(a);

    // Each area gives its actions their work and their update rules.
    ConnectScanActions();
    ConnectLineActions();
    ConnectBillActions();
    ConnectSideActions();

    // The window's keys reach its actions wherever the focus is in it.
    qApp->installEventFilter(
        new TKeyOverrideFilter(this, [this](QObject* watched, QKeyEvent* event) { return WindowKeyOverride(watched, event); }));

    // The update handlers run while the window idles.
    auto* idle = new QTimer(this);
    idle->setObjectName(QStringLiteral("tmActionsUpdate"));
    // The enabled states can thus be up to a quarter of a second old. Work that depends on a right
    // or a shift has to check it again when it runs.
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, [this] {
        // Runs for a hidden window too, since that is how BillActsUpdate disables its actions; the
        // controls need refreshing only while they can be seen.
        UpdateActions();
        if (isVisible())
            UpdateCtrls();
    });
    idle->start();
}

// An edit or a lookup box claims, before the window's shortcuts are looked at, every key it has
// a meaning for (Ctrl+End and Ctrl+Home move its caret, Ctrl+Delete deletes a word, a keypad
// sign is a character): such a key of an action of the window, enabled now, goes to the action
// instead. The control keeps the keys no action of the window holds (typing, arrows, Enter, Esc)
// and those of an action that may not run now.
bool TfrmPosMain::WindowKeyOverride(QObject* Watched, QKeyEvent* Event)
{
    // The filter sees the whole application. Only a key offered to the focused control of this
    // window is considered, and a popup or a modal dialog keeps its keys.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || Watched != focus || focus->window() != this || !isVisible() || QApplication::activePopupWidget()
        || QApplication::activeModalWidget())
        return false;
    // A key of the keypad that no action holds as such counts as the same key of the main
    // keyboard (End of the keypad for Ctrl+End), as the shortcuts themselves take it.
    const QKeySequence key(Event->keyCombination());
    // The same key without the keypad mark: Ctrl with End of the keypad becomes Ctrl+End, which
    // closes the cashier's shift. For a key of the main keyboard both sequences are equal.
    const QKeySequence mainKey(QKeyCombination(Event->modifiers() & ~Qt::KeypadModifier, Qt::Key(Event->key())));
    const auto holds = [&](const QAction* a, const QKeySequence& k) { return a->isVisible() && a->shortcuts().contains(k); };
    const QList<QAction*> acts = actions();
    // An action that holds the keypad form takes precedence: the keypad's asterisk is looked up as
    // itself and finds actQtty. Only when no visible action holds that form is the plain one
    // tried.
    const bool keypadHeld = std::any_of(acts.begin(), acts.end(), [&](const QAction* a) { return holds(a, key); });
    // The first visible action holding the key decides. If it is disabled, the search ends there
    // and the control keeps the key.
    for (QAction* a : acts) {
        if (!holds(a, keypadHeld ? key : mainKey))
            continue;
        // As the shortcut itself will: an action that may not run leaves the key to the control.
        if (!a->isEnabled())
            return false;
        // An accepted override event tells Qt that the control wants the key and no shortcut is
        // tried. The event is therefore ignored here, and the returned true keeps the control from
        // seeing it and accepting it after all.
        Event->ignore();
        return true;
    }
    return false;
}

// Works on the buttons present at the call, so it has to be called again after a shortcut or a
// caption changes or a button is added.
void TfrmPosMain::SetBtnCaption()
{
    for (QAction* a : tbTools->actions()) {
        if (a->isSeparator())
            continue;
        // The cast gives null for an action shown by some other widget, which is then left alone.
        if (auto* b = qobject_cast<QToolButton*>(tbTools->widgetForAction(a))) {
            // The button follows its action's icon text at every change of the action (enabled,
            // checked): the caption with its key is kept there, menus keep the plain text.
            const QString key = a->shortcut().toString(QKeySequence::NativeText);
            // Built from the plain text and not from the old icon text, so repeated calls do not
            // add the key twice: "Пробить чек" with F9 gives "Пробить чек F9" each time. Without a
            // shortcut the caption stands alone.
            a->setIconText(key.isEmpty() ? a->text() : a->text() + u' ' + key);
            b->setText(a->iconText());
        }
    }
}

// An action has one rule; a second call for the same action replaces the first. The rule is run by
// BillActsUpdate, and only while the window is not blocked.
void TfrmPosMain::SetActionUpdate(QAction* Action, std::function<void(QAction*)> Update)
{
    FActionUpdates.insert(Action, std::move(Update));
}

// An action with no Tag counts as 0, the value CheckActionRight lets through. Actions for which no
// right has been read are thus allowed.
int TfrmPosMain::ActionRight(const QAction* Action) const
{
    const QVariant tag = Action->property("Tag");
    return tag.isValid() ? tag.toInt() : 0;
}

QString TfrmPosMain::NoRightText(const QAction* Action)
{
    return QStringLiteral("Нет полномочий на операцию \"%1\"").arg(Action->text());
}

// Throws to stop the work, so it belongs before the first step that changes anything. Disabled
// menus do not replace it, as ReadActionsRight leaves the enabled state alone.
void TfrmPosMain::CheckActionRight(const QAction* Action) const
{
    if (ActionRight(Action) != 0)
        throw EWarning(NoRightText(Action));
}

void TfrmPosMain::ReadActionsRight()
{
    for (QAction* a : FormActs) {
        // The right is looked up by the action's caption, so changing a caption also changes which
        // right is found. Without the user module full rights are assumed.
        const TUserRight right = dmUsers ? dmUsers->GetTaskRight(a->text(), pidPOS) : urFull;
        // Shifted by 2 so that 0 means allowed: a right of 2 is stored as 0, while 1 becomes -1
        // and 0 becomes -2, and both of these are refused.
        a->setProperty("Tag", int(right) - 2);
    }
}

void TfrmPosMain::BillActsUpdate(QAction* Action)
{
    // These conditions come before any rule: while a bill is being registered, the window is
    // hidden or disabled, or a modal dialog is open, the action is off. The first pass after that
    // runs the rule again, which restores the right state.
    const bool blocked = FInRegBill || !isVisible() || !isEnabled() || QApplication::activeModalWidget() != nullptr;
    if (blocked) {
        Action->setEnabled(false);
        return;
    }
    const auto it = FActionUpdates.constFind(Action);
    // An action without a rule, or with an empty function as its rule, keeps the state it has.
    if (it != FActionUpdates.constEnd() && *it)
        (*it)(Action);
}

void TfrmPosMain::UpdateActions()
{
    for (QAction* a : BillActs)
        BillActsUpdate(a);
    for (QAction* a : FormActs)
        BillActsUpdate(a);
}

// Meant as the outer shell of an action's work: an exception must not escape into Qt's event loop,
// so each one, of whatever type, is handed to the application's handler and the window goes on.
void TfrmPosMain::RunAction(const std::function<void()>& Work)
{
    try {
        Work();
    } catch (...) {
        AppEventsException(std::current_exception());
    }
}

// ---------------------------------------------------------------- shift and cash actions

void TfrmPosMain::CreateShiftActions()
{
    actOpenUserSmen = NewAction("actOpenUserSmen", QStringLiteral("Открыть смену кассира"),
                                QKeySequence(Qt::CTRL | Qt::Key_Home), mnSmen);
    actCloseUserSmen = NewAction("actCloseUserSmen", QStringLiteral("Закрыть смену кассира"),
                                 QKeySequence(Qt::CTRL | Qt::Key_End), mnSmen);
    actCloseSmen = NewAction("actCloseSmen", QStringLiteral("Закрыть кассовую смену"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_End), mnSmen);
    actPutCache = NewAction("actPutCache", QStringLiteral("Внести сумму"), QKeySequence(Qt::CTRL | Qt::Key_F1), mnSmen);
    actGetCache = NewAction("actGetCache", QStringLiteral("Изъять сумму"), QKeySequence(Qt::CTRL | Qt::Key_F2), mnSmen);
    // Created without a menu, because it belongs in the reports menu, where CreateActions puts it
    // afterwards.
    actReportX = NewAction("actReportX", QStringLiteral("Суточный отчет без гашения"), {}, nullptr);
    connect(actOpenUserSmen, &QAction::triggered, this, [this] { actOpenUserSmenExecute(); });
    connect(actCloseUserSmen, &QAction::triggered, this, [this] { actCloseUserSmenExecute(); });
    connect(actCloseSmen, &QAction::triggered, this, [this] { actCloseSmenExecute(); });
    connect(actReportX, &QAction::triggered, this, [this] { actReportXExecute(); });
    connect(actPutCache, &QAction::triggered, this, [this] { actPutGetCacheExecute(false); });
    connect(actGetCache, &QAction::triggered, this, [this] { actPutGetCacheExecute(true); });
    // All six share one rule that sets the state of all of them, whichever action it is called
    // for. Running it six times in a pass gives the same result as once.
    for (QAction* a : {actOpenUserSmen, actCloseUserSmen, actCloseSmen, actReportX, actPutCache, actGetCache})
        SetActionUpdate(a, [this](QAction*) { UpdateShiftActionsEnabled(); });
}

namespace {

// The X report's right: task 415 held fully by the logged-on user.
bool ReportXRight(const TdmPos* pos) { return pos && dmUsers && dmUsers->GetTaskRight(415, pos->UserID()) == urFull; }

// KkmCreated is tested first, so Kkm() is asked only when the register object exists.
bool ReportXOffered() { return KkmCreated() && Kkm().ReportSet().Contains(repX); }

} // namespace

// The full refresh, for use after a shift may have changed. Visibility is set here and not in the
// periodic rule, which keeps the right and the register's report list from being asked for at
// every tick.
void TfrmPosMain::UpdateShiftActions()
{
    UpdateShiftActionsEnabled();
    const TdmPos* pos = FStartDone ? dmPos : nullptr;
    actReportX->setVisible(pos && ReportXOffered() && ReportXRight(pos));
}

void TfrmPosMain::UpdateShiftActionsEnabled()
{
    const TdmPos* pos = FStartDone ? dmPos : nullptr;
    // False as well while the module is absent or the start is not done, so every one of the six
    // actions is then disabled.
    const bool userSmen = pos && pos->USmenOpen();
    actOpenUserSmen->setEnabled(pos && !userSmen);
    actCloseUserSmen->setEnabled(userSmen);
    // The register shift can be closed only after the cashier's: with both open this action is off
    // and actCloseUserSmen is on, and closing the cashier's shift swaps the two.
    actCloseSmen->setEnabled(pos && pos->SmenOpen() && !userSmen);
    actReportX->setEnabled(pos && pos->SmenOpen());
    actPutCache->setEnabled(userSmen);
    actGetCache->setEnabled(userSmen);
}

void TfrmPosMain::actOpenUserSmenExecute()
{
    // The states are refreshed after a failure too, as the opening may have got part of the way
    // before it failed.
    RunThen([] { NeedPos().OpenUserSmen(); }, [this] {
        kel::pos::UpdateBillState();
        UpdateShiftActions();
    });
}

void TfrmPosMain::actCloseUserSmenExecute()
{
    RunThen(
        [] {
            // The steps have no result to test, so each relies on the one before it leaving by an
            // exception: a bill that is not empty stops the work before the question is put, and a
            // refusal stops it before the shift is closed.
            kel::pos::CheckEmptyBill();
            ConfirmAbort(QStringLiteral("Закрыть смену кассира?"), QMessageBox::Yes);
            NeedPos().CloseUserSmen();
        },
        [this] {
            kel::pos::UpdateBillState();
            UpdateShiftActions();
        });
}

void TfrmPosMain::actCloseSmenExecute()
{
    RunThen(
        [] {
            kel::pos::CheckEmptyBill();
            ConfirmAbort(QStringLiteral("Закрыть кассовую смену?"), QMessageBox::Yes);
            NeedPos().CloseSmen();
            // Part of the work and not of the closing step, so the scores are read again only
            // after the shift has really been closed.
            kel::pos::RefreshScorePanel();
        },
        [this] {
            kel::pos::UpdateBillState();
            UpdateShiftActions();
        });
}

void TfrmPosMain::actReportXExecute()
{
    // The right and the rule again when it runs, as every guarded action does: the action's
    // shown and enabled states may be older than the user or the shift.
    const TdmPos* pos = FStartDone ? dmPos : nullptr;
    // Also covers a missing module: ReportXRight is false for a null pos, so pos can be used
    // without a test from here on.
    if (!ReportXRight(pos))
        throw EWarning(NoRightText(actReportX));
    if (!ReportXOffered() || !pos->SmenOpen())
        throw EUserError(QStringLiteral("Операция \"%1\" сейчас недоступна").arg(actReportX->text()));
    // The last check before the register prints. RunThen is not used, because this method changes
    // no shift or bill whose state would have to be refreshed.
    kel::pos::CheckEmptyBill();
    Kkm().PrintReport(repX);
}

void TfrmPosMain::actPutGetCacheExecute(bool DoGet)
{
    // DoGet chooses the direction: true takes money out, false puts it in. Both actions share the
    // checks and the refresh.
    RunThen(
        [DoGet] {
            kel::pos::CheckEmptyBill();
            TdmPos& pos = NeedPos();
            // The two directions have separate rights. The right is checked before the money
            // operation starts, and a failed check must leave by an exception, as no result is
            // looked at.
            pos.CheckRight(DoGet ? 429 : 405, true);
            pos.PutGetCache(DoGet, Money());
        },
        [this] {
            // The qualified name picks the function of the namespace; without it the window's own
            // method of the same name would be called.
            kel::pos::UpdateStatusBar();
            UpdateShiftActions();
        });
}

} // namespace kel::pos
