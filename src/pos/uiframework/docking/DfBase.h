#pragma once
// The base of the side panels a TDockingHolder owns: a sizeable tool window that docks into its
// window or floats, reloads its data in RefreshItems (when shown and when the holder says the
// current row moved) and asks the holder for parameters taken from that row.
//   class TdfSubst : public TdfBase { void RefreshItems() override { qr->OpenWP({GetParam("MED_ID")}); } };
#include "DockingHolder.h"
#include "foundation/forms/FrmBase.h"

#include <QEvent>
#include <QPointer>

class QMenu;
class QToolButton;

namespace kel::pos {

class TdfBase : public TfrmBase {
    Q_OBJECT
public:
    // The queued "refresh" the holder posts (a window message in the desktop original).
    static const QEvent::Type RefreshEvent;

    explicit TdfBase(QWidget* owner = nullptr);
    ~TdfBase() override;

    // Class name, "_" and the master window's class name: one set of settings per window.
    QString FormKey() const override;
    // Sitting in a dock or a fixed host: the dock site keeps the placement.
    bool IsDocked() const override { return parentWidget() != nullptr; }

    // Panels reload their data here.
    virtual void RefreshItems() {}

    QVariant GetParam(const QString& paramName);
    QVariant GetParamDef(const QString& paramName, const QVariant& def);
    TDockingHolder* Master() const { return FMaster; }
    void SetMaster(TDockingHolder* master) { FMaster = master; }
    QWidget* MasterForm() const;

    // The close handler alone (settings saved, listeners told), the panel staying.
    void DoCloseHandler() { FormClose(); }
    // actDock enabled only while not docked, actUnDock only while docked; panels that offer
    // more placement actions extend it.
    virtual void UpdateActions();

    QAction* actDock;
    QAction* actUnDock;
    QMenu* PopupMenu;
    QAction* miDock;     // the pop-up menu's entries (the actions themselves)
    QAction* miUnDock;
    // The caption's pin button, bound to actDock; made with the dock client's caption bar.
    QPointer<QToolButton> btnPinCaption;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    QPointer<TDockingHolder> FMaster;
};

template <class T> void RegisterDockForm(const QString& className)
{
    RegisterDockFormClass(className, [](TDockingHolder* master) -> TdfBase* {
        auto* f = new T(nullptr);
        f->SetMaster(master);
        f->EnsureCreated();
        return f;
    });
}

} // namespace kel::pos
