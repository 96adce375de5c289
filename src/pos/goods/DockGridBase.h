#pragma once
// The base of the docked companion lists that are one grid over one query: the grid frame
// frGrid shows qrItems, whose parameters are taken from the holder (the master window's current
// row) before every open; RefreshItems reopens the list. A panel fixed into a host of its
// window offers "Закрыть" instead of "Закрепить"/"Открепить".
//   class TdfPrices : public TfrmDockGridBase { ... qrItems->SetSQL("... where i.IID=:IID"); };
//   RegisterDockForm<TdfPrices>(QStringLiteral("TdfPrices"));
#include "foundation/db/DataSet.h"
#include "uiframework/docking/DfBase.h"

#include <initializer_list>

class QMenu;

namespace kel::pos {

class ISaleWindow;
class TfrGridEx;
class TIBCQueryEx;

// One column of a panel's list as the cashier sees it.
struct TPanelField {
    const char* Name;
    TFieldType Type;
    int Size;
    const char* Label;   // UTF-8
    bool Visible;
    const char* Format = nullptr;
};

class TfrmDockGridBase : public TdfBase {
    Q_OBJECT
public:
    explicit TfrmDockGridBase(QWidget* owner = nullptr);
    ~TfrmDockGridBase() override;

    TfrGridEx* frGrid;
    TIBCQueryEx* qrItems;   // read transaction of the main connection
    QAction* actCloseFix;   // "Закрыть": a fixed panel leaves its host
    // The grid's pop-up menu entries that are kept only while they make sense.
    QMenu* miSearch;        // "Поиск"
    QAction* miSort;

    // Reopens the list (the grid frame's refresh).
    void RefreshItems() override;
    // The docking library attached a dock client: the panel docks and floats (not fixed).
    bool Dockable() const;
    // The master window is shown modally at the moment.
    bool MasterModal() const;
    // Dock, undock and close: visible and enabled by where the panel sits now.
    void UpdateActions() override;
    // The pop-up menu's search and sort entries shown as the grid allows.
    void UpdateMenuEntries();

    // The open count of qrItems since the panel was made (what the panel read).
    int ItemsOpenCount() const { return FOpenCount; }

protected:
    // Before qrItems opens: every parameter takes GetParam of its own name. Panels that set
    // more (macros, values of their own) override it and call it first.
    virtual void ItemsBeforeOpen();
    // Each tick of the grid's row timer: the frame's own work, then the dock actions again.
    virtual void GridTimer();
    // The list's fields in the statement's order, with labels, visibility and formats; a field
    // named "QTTY" (or another given) can show its quantity in packs and parts of the DIVISOR.
    void DeclareItemsFields(std::initializer_list<TPanelField> fields);
    void ShowQttyWithDivisor(const QString& qttyField);
    // The sale window when it is this panel's master window; null otherwise.
    ISaleWindow* MasterSaleWindow() const;
    // The master window's main grid (the one over the holder's master source) takes the focus.
    void FocusMasterGrid();
    // A panel with a header over its grid: the header takes the selection colours while the grid
    // has the focus, and Home in the grid goes to the master's grid. Called from the panel's event
    // filter; true when the event was taken.
    void ColorHeader(QWidget* header, QWidget* label, bool focused);
    bool HeaderGridEvent(QObject* o, QEvent* e, QWidget* header, QWidget* label);

    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void BuildPopup();
    void HookDockClient();

    int FOpenCount = 0;
    bool FDockHooked = false;
};

} // namespace kel::pos
