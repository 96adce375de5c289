/*
 * Builds the parts that list windows have in common: the client area with its grid, the tool bar
 * and menus, the query's connection and the parameter record. Menus and tool bar are given the
 * frame's own action objects, so a change to an action's state shows wherever it was added. The
 * functions keep no state of their own; the widgets and tables they create belong to their Qt
 * parents, and the returned structs merely carry pointers to them.
 */
#include "GridWindowParts.h"

#include "foundation/db/Connect.h"

#include <QMainWindow>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::pos {

TListClient MakeListClient(TfrmBase* form, TDataSet* dataSet, int paramsHeight)
{
    TListClient c{};
    c.plClient = new QWidget(form);
    c.plClient->setObjectName(QStringLiteral("plClient"));
    auto* lay = new QVBoxLayout(c.plClient);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    c.plParams = new QWidget(c.plClient);
    c.plParams->setObjectName(QStringLiteral("plParams"));
    c.plParams->setFixedHeight(paramsHeight);
    lay->addWidget(c.plParams);
    // Made with the window as its owner, so that it finds the window's settings store.
    c.frGrid = new TfrGridEx(form, QStringLiteral("frGrid"));
    c.frGrid->setParent(c.plClient);
    // The stretch of 1 gives the grid the height left over by the fixed parameter strip.
    lay->addWidget(c.frGrid, 1);
    form->setCentralWidget(c.plClient);
    c.frGrid->Grid->SetDataSet(dataSet);
    return c;
}

void UseMainConnection(TIBCQuery* query)
{
    // Without the connection module the query is left as it was given.
    if (!dmConnect)
        return;
    query->SetConnection(dmConnect->Connect);
    query->SetTransaction(dmConnect->trRead);
    query->SetUpdateTransaction(dmConnect->trRead);
}

TParamTable MakeParamTable(QObject* owner)
{
    TParamTable t{};
    t.Params = new TMemTable(owner);
    t.Params->setObjectName(QStringLiteral("Params"));
    t.dsParams = new TDataSource(owner);
    t.dsParams->setObjectName(QStringLiteral("dsParams"));
    t.dsParams->SetDataSet(t.Params);
    return t;
}

QToolBar* AddListToolBar(TfrmBase* form, const QString& name)
{
    QToolBar* bar = form->addToolBar(name);
    bar->setObjectName(name);
    bar->setIconSize(QSize(32, 32));
    bar->setMovable(false);
    return bar;
}

QToolButton* AddGridTools(QToolBar* bar, TfrGridEx* frame)
{
    bar->addAction(frame->actRefresh);
    bar->addAction(frame->actColumnSet);
    bar->addAction(frame->actColumnAutoWidth);
    bar->addAction(frame->actSort);
    auto* filter = new QToolButton(bar);
    filter->setObjectName(QStringLiteral("tbFilter"));
    filter->setDefaultAction(frame->actFilter);
    filter->setMenu(frame->FilterList);
    // A click on the button runs the filter action itself; its arrow opens the saved filters.
    filter->setPopupMode(QToolButton::MenuButtonPopup);
    bar->addWidget(filter);
    return filter;
}

void FillTableMenu(QMenu* menu, TfrGridEx* frame)
{
    menu->addActions({frame->actRefresh, frame->actColumnSet, frame->actColumnAutoWidth, frame->actSort,
                      frame->actFilter, frame->actPaintGrid});
    menu->addSeparator();
    menu->addActions({frame->actSearchStart, frame->actSearchSetValue, frame->actSearchOff});
    UpdateOnShow(menu, frame);
}

void FillGridMenu(QMenu* menu, TfrGridEx* frame)
{
    menu->addActions({frame->actGridCopy, frame->actSelectAll, frame->actClearSelect});
    menu->addSeparator();
    menu->addActions({frame->actMedFilterSave, frame->actMedFilterSelect, frame->actMedFilterSelectA});
    UpdateOnShow(menu, frame);
    QTableView* view = frame->Grid->View();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so mapping from the view
    // instead would shift the menu by the size of the headers. With the menu as context object,
    // the connection ends when the menu is destroyed.
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [menu, view](const QPoint& pos) { menu->popup(view->viewport()->mapToGlobal(pos)); });
}

void UpdateOnShow(QMenu* menu, TfrGridEx* frame)
{
    // The frame is the context object, so the captured pointer is not used once the frame is gone.
    QObject::connect(menu, &QMenu::aboutToShow, frame, [frame] { frame->UpdateActions(); });
}

void LoadParamRecord(TfrmBase* form, TDataSet* params)
{
    // MakeParamTable adds no fields, so a window that defines no parameters skips its settings
    // store here and on saving.
    if (params->FieldCount() > 0)
        form->Storage()->LoadRecord(params);
}

void SaveParamRecord(TfrmBase* form, TDataSet* params)
{
    if (params->FieldCount() == 0)
        return;
    // A value still being typed belongs to the record that is stored.
    if (params->Active())
        params->CheckBrowseMode();
    form->Storage()->SaveRecord(params);
}

} // namespace kel::pos
