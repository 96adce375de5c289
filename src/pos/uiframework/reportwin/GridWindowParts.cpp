#include "GridWindowParts.h"

#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace kel::pos {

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
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [menu, view](const QPoint& pos) { menu->popup(view->viewport()->mapToGlobal(pos)); });
}

void UpdateOnShow(QMenu* menu, TfrGridEx* frame)
{
    QObject::connect(menu, &QMenu::aboutToShow, frame, [frame] { frame->UpdateActions(); });
}

void LoadParamRecord(TfrmBase* form, TDataSet* params)
{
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
