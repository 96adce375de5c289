#pragma once
// The side panels of a list window: TDockingHolder lists them in a menu, creates them on demand,
// docks them at the bottom of the window (tabbed or side by side), lets them float or puts a
// panel into a fixed host of the window, hands them parameters from the current row and keeps
// which panels were open and how they lay in the window's settings store.
//   RegisterDockForm<TdfSubst>(QStringLiteral("TdfSubst"));          // once, at program start
//   auto* h = new TDockingHolder(this);  h->Forms.Add(QStringLiteral("TdfSubst"), QStringLiteral("Замены"));
//   h->SetMasterSource(dsGoods);  h->SetMenuParent(miPanels);  h->Loaded();
#include "foundation/db/DataSource.h"

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDockWidget;

namespace kel::pos {

class TDockingHolder;
class TFrmStorage;
class TdfBase;

// Side of its parent a host panel keeps to (the host's dynamic property "Align").
enum TAlign { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };
TAlign HostAlign(const QWidget* host);
void SetHostAlign(QWidget* host, TAlign align);

// ---- panel classes by name

using TDockFormFactory = std::function<TdfBase*(TDockingHolder* master)>;
struct TDockFormClass {
    QString ClassName;
    TDockFormFactory Create;
};
// Registration is explicit (from the program's start), not by static initialisers.
void RegisterDockFormClass(const QString& className, TDockFormFactory create);
const TDockFormClass* FindDockFormClass(const QString& className);   // case-insensitive; null when unknown
template <class T> void RegisterDockForm(const QString& className);   // defined in DfBase.h

// ---- the panel list

class TDockFormCollection;

class TDockFormItem {
public:
    explicit TDockFormItem(TDockFormCollection* collection) : FCollection(collection) {}
    TDockFormItem(const TDockFormItem&) = delete;
    TDockFormItem& operator=(const TDockFormItem&) = delete;
    // Copies class name and caption only.
    void Assign(const TDockFormItem& source);

    QString FormClassName;   // registered class name of the panel; required
    QString FormCaption;     // caption of its menu item
    // When set the panel always sits in this host panel of the window instead of docking.
    QPointer<QWidget> FixHost;

    TdfBase* Form() const { return FForm.data(); }   // null once the panel is destroyed
    const TDockFormClass* FormClass() const { return FindDockFormClass(FormClassName); }
    bool Visible() const;   // the panel exists and shows
    int Index() const;
    TDockFormCollection* Collection() const { return FCollection; }

private:
    friend class TDockingHolder;
    TDockFormCollection* FCollection;
    QPointer<TdfBase> FForm;
};

class TDockFormCollection {
public:
    TDockFormItem* Add(const QString& className = {}, const QString& caption = {}, QWidget* fixHost = nullptr);
    int Count() const { return int(FItems.size()); }
    TDockFormItem* Items(int i) const { return FItems[size_t(i)].get(); }
    TDockFormItem* operator[](int i) const { return Items(i); }
    int IndexOf(const TDockFormItem* item) const;
    void Clear() { FItems.clear(); }
    // Every item copied (class name and caption).
    void Assign(const TDockFormCollection& source);

private:
    std::vector<std::unique_ptr<TDockFormItem>> FItems;
};

// ---- the window's dock site

// The window's dock server: an inner main window that holds the window's own central widget
// and takes docked panels at its bottom (and right edge when allowed). One per window, found by
// every holder of that window.
class TDockServer : public QMainWindow {
    Q_OBJECT
public:
    explicit TDockServer(QWidget* parent);
    bool RightDock() const { return FRightDock; }
    void SetRightDock(bool v);
    Qt::DockWidgetAreas AllowedAreas() const;
    // The docked, shown dock clients at the bottom, in creation order.
    QList<QDockWidget*> BottomDocks(const QDockWidget* except = nullptr) const;

private:
    bool FRightDock = false;
};

// The one dock style all holders share: the grabber (the dock client's caption bar with the pin
// and close buttons) always shown, and the least height of a docked panel. Made on first use,
// gone at program end.
struct TDockStyle {
    QString Name;
    bool AlwaysShowGrabber = true;
    int MinDockedHeight = 200;
};
TDockStyle* glDockStyle();

// A thin bar beside a fixed host that resizes it by dragging (no snapping to zero).
class THostSplitter : public QWidget {
    Q_OBJECT
public:
    THostSplitter(QWidget* host, QWidget* parent);
    QWidget* Host() const { return FHost; }
    void SetAlign(TAlign align);
    TAlign Align() const { return FAlign; }
    static constexpr int MinSize = 30;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QPointer<QWidget> FHost;
    TAlign FAlign = alLeft;
    QPoint FPressPos;
    int FPressSize = -1;
};

// The host's current size on its axis (fixed size when set, else its width or height).
int HostSize(const QWidget* host);
// Sets a host's size on its axis (fixed width for left/right, fixed height for top/bottom).
void SetHostSize(QWidget* host, int size);

// ---- the holder

class TDockingHolder : public QObject {
    Q_OBJECT
public:
    // Value lookup that replaces the default one when set.
    using TGetParamEvent = std::function<void(TdfBase* dockForm, const QString& paramName, QVariant& value)>;

    explicit TDockingHolder(QWidget* owner);
    ~TDockingHolder() override;

    TDockFormCollection Forms;
    TGetParamEvent OnGetParam;

    TDataSource* MasterSource() const { return FMasterSource; }
    void SetMasterSource(TDataSource* source) { FMasterSource = source; }
    TDockServer* DockServer() const { return FDockServer; }
    bool Manual() const { return FManual; }
    void SetManual(bool v) { FManual = v; }
    // Where state is kept; when none, the owning TfrmBase window's store.
    TFrmStorage* Storage() const;
    void SetStorage(TFrmStorage* storage) { FStorage = storage; }
    bool ShortCutAuto() const { return FShortCutAuto; }
    void SetShortCutAuto(bool v) { FShortCutAuto = v; }
    QMenu* MenuParent() const { return FMenuParent; }
    void SetMenuParent(QMenu* menu) { FMenuParent = menu; }
    bool RightDock() const { return FRightDock; }
    void SetRightDock(bool v);
    QWidget* MasterForm() const { return FMasterForm; }
    bool Shown() const { return FShown; }

    // Once the properties are set: the dock server found or made, the show/close listeners of a
    // TfrmBase owner registered, the menu built under MenuParent.
    void Loaded();

    void ShowForm(TDockFormItem* item, bool inDock = false, bool secondRight = false);
    void ManualDockForm(TdfBase* form, bool secondRight = false);
    void FloatForm(TdfBase* form);
    void CloseFixForm(TdfBase* form);
    // Every shown panel (or one) is told to refresh, queued.
    void UpdateAllForms();
    void UpdateForm(TDockFormItem* item);
    QVariant GetParamValue(TdfBase* dockForm, const QString& paramName);
    QVariant GetParamValueDef(const QString& paramName);
    void BuildMenu(QMenu* parent);
    // What a menu item of the holder does for the item of that index.
    void MenuAction(int index);
    TdfBase* CreateDockForm(TDockFormItem* item);

    void OnShow();
    void OnClose();

    TDockFormItem* ItemOf(const TdfBase* form) const;
    QDockWidget* DockClientOf(const TdfBase* form) const;
    bool IsDockedForm(const TdfBase* form) const;
    // The menu items this holder made under the last menu it built.
    const QList<QAction*>& MenuItems() const { return FMenuItems; }

    // Where the layout of the dock server goes below the store's key.
    static const QString DockingKey;    // "Size\Docking"
    static const QString LayoutKey;     // "Size\Docking\DockingLayout"

protected:
    // Dock server state, named by class; overridable so that a failure can be shown.
    virtual void SaveLayout();
    virtual void RestoreLayout();
    // Renames the window and the non-fixed panels (and their dock clients) to their classes for
    // f; the names go back afterwards, also when f fails.
    void WithClassNames(const std::function<void()>& f);

private:
    bool AllFixed() const;
    void FreeHiddenForms();
    void FreeEmptyDockHosts();
    void StoreHostSize(QWidget* host);
    void PlaceInHost(TDockFormItem* item, TdfBase* form);
    QDockWidget* MakeDockClient(TdfBase* form);
    QWidget* HostSplitter(QWidget* host) const;

    QPointer<QWidget> FMasterForm;
    QPointer<TDataSource> FMasterSource;
    QPointer<TDockServer> FDockServer;
    QPointer<TFrmStorage> FStorage;
    QPointer<QMenu> FMenuParent;
    QPointer<QMenu> FBuiltMenu;
    QList<QAction*> FMenuItems;
    bool FManual = false;
    bool FShortCutAuto = true;
    bool FRightDock = false;
    bool FShown = false;
    bool FLoaded = false;
};

} // namespace kel::pos
