/*
 * Ties a read-only grid to a query and keeps the dock, undock and close actions in step with where
 * the panel sits. The constructor makes the query, the grid and the menu, in that order; a derived
 * panel then supplies the statement and its fields. Each opening of qrItems passes through
 * BeforeOpen, which refills the parameters. Showing the panel, each row timer tick and each
 * opening of the pop-up menu evaluate the actions again, since the panel can be docked or floated
 * in between.
 */
#include "DockGridBase.h"

#include "foundation/MoneyFunc.h"
#include "foundation/db/IBCQueryEx.h"
#include "receipt/SaleWindow.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QDockWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace kel::pos {

TfrmDockGridBase::TfrmDockGridBase(QWidget* owner) : TdfBase(owner)
{
    setObjectName(QStringLiteral("frmDockGridBase"));
    resize(400, 250);

    qrItems = new TIBCQueryEx(this);
    qrItems->setObjectName(QStringLiteral("qrItems"));
    UseMainConnection(qrItems);
    qrItems->SetReadOnly(true);
    // The handler calls the virtual method when the query opens, not during construction, so an
    // override in a derived panel is reached. The count goes up first, so an opening that fails
    // while its parameters are filled is counted too.
    qrItems->BeforeOpen = [this](TDataSet&) {
        ++FOpenCount;
        ItemsBeforeOpen();
    };

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    setCentralWidget(central);
    frGrid = new TfrGridEx(this, QStringLiteral("frGrid"));
    frGrid->setParent(central);
    lay->addWidget(frGrid, 1);
    // The grid is bound when the panel is first shown and opened by RefreshItems right after.
    frGrid->SetAutoOpenDS(false);
    frGrid->SetLoadingStatus(false);
    frGrid->dsGrid->SetDataSet(qrItems);
    frGrid->Grid->SetReadOnly(true);
    frGrid->Grid->SetFooterRowCount(0);
    frGrid->Grid->SetSearchPanelVisible(false);
    frGrid->OnGridTimer = [this] { GridTimer(); };
    // Tool tips of the goods name column: the whole name, however narrow the column.
    frGrid->Grid->View()->viewport()->installEventFilter(this);

    actCloseFix = new QAction(QStringLiteral("Закрыть"), this);
    actCloseFix->setObjectName(QStringLiteral("actCloseFix"));
    connect(actCloseFix, &QAction::triggered, this, [this] {
        if (Master())
            Master()->CloseFixForm(this);
    });
    // The menu is put together from actCloseFix and the frame's own actions, so both must exist by
    // now.
    BuildPopup();
}

TfrmDockGridBase::~TfrmDockGridBase() = default;

void TfrmDockGridBase::BuildPopup()
{
    PopupMenu->addAction(actCloseFix);
    PopupMenu->addSeparator();
    PopupMenu->addActions({frGrid->actGridCopy, frGrid->actSelectAll, frGrid->actClearSelect});
    PopupMenu->addSeparator();
    PopupMenu->addActions({frGrid->actColumnSet, frGrid->actColumnAutoWidth, frGrid->actPaintGrid});
    miSearch = new QMenu(QStringLiteral("Поиск"), PopupMenu);
    miSearch->setObjectName(QStringLiteral("miSearch"));
    miSearch->addActions({frGrid->actSearchStart, frGrid->actSearchSetValue, frGrid->actSearchOff});
    PopupMenu->addMenu(miSearch);
    miSort = frGrid->actSort;
    PopupMenu->addAction(miSort);
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] {
        frGrid->UpdateActions();
        UpdateActions();
        UpdateMenuEntries();
    });
    QTableView* view = frGrid->Grid->View();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so it is mapped through the
    // viewport; mapping through the view would shift the menu by the height of the column titles.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { PopupMenu->popup(view->viewport()->mapToGlobal(pos)); });
}

void TfrmDockGridBase::UpdateMenuEntries()
{
    // "Поиск" only with an active search panel, sorting only while column titles act as buttons.
    miSearch->menuAction()->setVisible(frGrid->Grid->SearchPanelVisible());
    // One column with a button title is enough to keep the sort entry; a grid without columns
    // hides it.
    bool titleButtons = false;
    TGridColumns& cols = frGrid->Grid->Columns();
    for (int i = 0; i < cols.Count(); ++i)
        titleButtons = titleButtons || cols.Items(i)->TitleButton();
    miSort->setVisible(titleButtons);
}

bool TfrmDockGridBase::Dockable() const { return Master() && Master()->DockClientOf(this); }

// False without a master window, and also while a modal master is hidden.
bool TfrmDockGridBase::MasterModal() const
{
    const QWidget* master = MasterForm();
    return master && master->isVisible() && master->windowModality() != Qt::NonModal;
}

void TfrmDockGridBase::UpdateActions()
{
    TdfBase::UpdateActions();
    // A dockable panel offers docking, and undocking as long as its master is not shown modally. A
    // fixed panel offers only closing, which stays visible but disabled when the panel has no
    // parent to leave.
    const bool dockable = Dockable();
    actDock->setVisible(dockable);
    actUnDock->setVisible(dockable && MasterForm() && !MasterModal());
    actCloseFix->setVisible(!dockable);
    actCloseFix->setEnabled(!dockable && parentWidget() != nullptr);
}

void TfrmDockGridBase::HookDockClient()
{
    // Runs at every show. The flag keeps the signal connected once, and it stays false while no
    // dock client is attached, so a later show tries again.
    if (FDockHooked || !Master())
        return;
    if (QDockWidget* dock = Master()->DockClientOf(this)) {
        FDockHooked = true;
        // Undocked: the row timer runs again (its ticks re-evaluate "Закрепить").
        connect(dock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
            if (floating)
                frGrid->RestartTimer();
        });
    }
}

void TfrmDockGridBase::FormShow()
{
    HookDockClient();
    // Fixed into a host: no pin button (and, sitting inside the host, no border icons).
    if (!Dockable() && btnPinCaption)
        btnPinCaption->hide();
    UpdateActions();
    TdfBase::FormShow();
    UpdateMenuEntries();
}

void TfrmDockGridBase::RefreshItems() { frGrid->actRefresh->trigger(); }

void TfrmDockGridBase::ItemsBeforeOpen()
{
    TParams& params = qrItems->Params();
    // The parameter's name is the key: :IID receives GetParam("IID"). Parameters of unknown type
    // are treated as inputs; pure outputs are left alone.
    for (int i = 0; i < params.Count(); ++i) {
        TParam* p = params.Items(i);
        if (p->ParamType() == ptInput || p->ParamType() == ptInputOutput || p->ParamType() == ptUnknown)
            p->SetValue(GetParam(p->Name()));
    }
}

void TfrmDockGridBase::GridTimer()
{
    frGrid->GridTimerTimer();
    UpdateActions();
}

void TfrmDockGridBase::DeclareItemsFields(std::initializer_list<TPanelField> fields)
{
    // Labels hold Cyrillic text and are decoded as UTF-8, while names and formats must stay within
    // Latin-1. A null Format leaves the field's display format untouched.
    for (const TPanelField& d : fields) {
        TField* f = qrItems->AddField(QString::fromLatin1(d.Name), d.Type, d.Size);
        f->SetDisplayLabel(QString::fromUtf8(d.Label));
        f->SetVisible(d.Visible);
        if (d.Format)
            f->SetDisplayFormat(QString::fromLatin1(d.Format));
    }
}

// Call it after the fields are declared, because the handler is attached to an existing field. The
// dataset also needs a DIVISOR field, which is read from the same row each time the text is asked
// for.
void TfrmDockGridBase::ShowQttyWithDivisor(const QString& qttyField)
{
    qrItems->FBN(qttyField)->OnGetText = [](TField& f, QString& text, bool) {
        text = FieldQttyGetText(f.Value(), f.DataSet()->FBN(u"DIVISOR")->Value());
    };
}

ISaleWindow* TfrmDockGridBase::MasterSaleWindow() const
{
    ISaleWindow* sale = SaleWindow();
    QWidget* master = MasterForm();
    // The master is known as a widget and the sale window as an interface, so the widget is cast
    // across to the interface before the two pointers are compared.
    return sale && master && dynamic_cast<ISaleWindow*>(master) == sale ? sale : nullptr;
}

void TfrmDockGridBase::ColorHeader(QWidget* header, QWidget* label, bool focused)
{
    // The colours come from the panel's palette, not from the header's, which this method
    // overwrites. Losing the focus therefore brings back the normal colours however often the
    // focus has changed.
    const QPalette own = palette();
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, own.color(focused ? QPalette::Highlight : QPalette::Window));
    pal.setColor(QPalette::WindowText, own.color(focused ? QPalette::HighlightedText : QPalette::WindowText));
    header->setPalette(pal);
    label->setPalette(pal);
}

bool TfrmDockGridBase::HeaderGridEvent(QObject* o, QEvent* e, QWidget* header, QWidget* label)
{
    // The constructor filters only the grid's viewport, so a panel relying on this method must
    // install its event filter on the view itself, where focus and key events arrive.
    if (o != frGrid->Grid->View())
        return false;
    if (e->type() == QEvent::FocusIn)
        ColorHeader(header, label, true);
    else if (e->type() == QEvent::FocusOut)
        ColorHeader(header, label, false);
    else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Home
             && static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
        // Only a plain Home is taken, so the grid does not also move its current cell; Ctrl+Home
        // still reaches the grid. Focus events recolour the header but return false, because the
        // view needs them as well.
        FocusMasterGrid();
        return true;
    }
    return false;
}

void TfrmDockGridBase::FocusMasterGrid()
{
    QWidget* master = MasterForm();
    TDataSource* source = Master() ? Master()->MasterSource() : nullptr;
    if (!master || !source)
        return;
    // The first matching grid wins. Comparing datasets as well as sources finds a grid that
    // reaches the master's data through a data source of its own.
    for (TDBGridEh* g : master->findChildren<TDBGridEh*>())
        if (g->DataSource() == source || (source->DataSet() && g->DataSet() == source->DataSet())) {
            g->View()->setFocus(Qt::OtherFocusReason);
            return;
        }
}

bool TfrmDockGridBase::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::ToolTip && o == frGrid->Grid->View()->viewport()) {
        auto* he = static_cast<QHelpEvent*>(e);
        const QModelIndex index = frGrid->Grid->View()->indexAt(he->pos());
        TGridColumns& cols = frGrid->Grid->Columns();
        // The position may lie below the last row, where the index is invalid, and the column
        // number is checked against the count before it is used to pick a column.
        if (index.isValid() && index.column() < cols.Count()
            && cols.Items(index.column())->FieldName().compare(QStringLiteral("MED_NAME"), Qt::CaseInsensitive) == 0) {
            QToolTip::showText(he->globalPos(), index.data(Qt::DisplayRole).toString(), frGrid->Grid->View());
            return true;
        }
        // Over other columns an old tip is hidden and the event is still taken, so the view does
        // not show a tip of its own.
        QToolTip::hideText();
        return true;
    }
    return TdfBase::eventFilter(o, e);
}

} // namespace kel::pos
