#pragma once
// "Товары дня": the borderless panel the sale window holds in its goods-of-the-day host. It lists
// the goods of the day of the marketing programme stocked in the bill's department (one party
// per goods: the earliest expiry, then the earliest delivery; at least one whole pack) and hands
// the chosen party to the sale window (Enter, "Добавить в чек").
//   IDayMedsPanel* p = DayMedsPanelProc(plDayMeds);   p->RefreshItems();   p->FocusGrid();
#include "GoodsProcs.h"

#include "foundation/forms/FrmBase.h"

#include <QIcon>
#include <QList>

class QAction;
class QMenu;

namespace kel::pos {

class TIBCQueryEx;
class TfrGridEx;

class TfrmDayMedsPanel : public TfrmBase, public IDayMedsPanel {
    Q_OBJECT
public:
    explicit TfrmDayMedsPanel(QWidget* owner = nullptr);
    ~TfrmDayMedsPanel() override;

    // Made inside host, filling it.
    static TfrmDayMedsPanel* CreateIn(QWidget* host);

    // Embedded: the host keeps the placement.
    bool IsDocked() const override { return parentWidget() != nullptr; }

    // IDayMedsPanel
    QWidget* Widget() override { return this; }
    void RefreshItems() override { Refresh(); }
    void FocusGrid() override;

    // Reopens the list unless it is open already for the department GetDepID gives now.
    void Refresh();
    // The sale window's bill department when it has a bill, else the sale module's default one.
    int GetDepID() const;
    // The department the open list was read for.
    int DepID() const { return FDepID; }
    void UpdateActions();

    TIBCQueryEx* qrMain;
    TfrGridEx* frGrid;
    QAction* actAddToBill;   // "Добавить в чек", the grid's default action
    QMenu* GridMenu;
    // The panel's own pictures: 0 the programme's picture.
    QList<QIcon> ImageList;

protected:
    void FormShow() override;
    void actAddToBillExecute();

private:
    int FDepID = 0;
};

} // namespace kel::pos
