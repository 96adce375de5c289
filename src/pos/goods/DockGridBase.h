#pragma once
// The base of the docked companion lists that are one grid over one query: the grid frame
// frGrid shows qrItems, whose parameters are taken from the holder (the master window's current
// row) before every open; RefreshItems reopens the list. A panel fixed into a host of its
// window offers "Закрыть" instead of "Закрепить"/"Открепить".
//   class TdfPrices : public TfrmDockGridBase { ... qrItems->SetSQL("... where i.IID=:IID"); };
//   RegisterDockForm<TdfPrices>(QStringLiteral("TdfPrices"));
#include "uiframework/docking/DfBase.h"

class QMenu;

namespace kel::pos {

class TfrGridEx;
class TIBCQueryEx;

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

    // The open count of qrItems since the panel was made (what the panel read).
    int ItemsOpenCount() const { return FOpenCount; }

protected:
    // Before qrItems opens: every parameter takes GetParam of its own name. Panels that set
    // more (macros, values of their own) override it and call it first.
    virtual void ItemsBeforeOpen();
    // Each tick of the grid's row timer: the frame's own work, then the dock actions again.
    virtual void GridTimer();
    // Column set-up helpers for the panels.
    void SetFieldsFormat(const QStringList& fields, const QString& format);

    void FormCreate() override;
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void BuildPopup();
    void HookDockClient();

    int FOpenCount = 0;
    bool FDockHooked = false;
};

} // namespace kel::pos
