/*
 * Creates side panels by class name, places each in a fixed host widget or in a QDockWidget on the
 * window's dock server, and carries the arrangement from one opening of the window to the next.
 * Loaded has to run first: it finds or makes the dock server and subscribes to the window's show
 * and close events. The first show reads the stored set of class names, creates those panels and
 * then applies the saved layout; closing drops hidden panels, then writes layout, host sizes and
 * the set. An item's form pointer empties when its panel is deleted, and much of the code relies
 * on this to tell whether a panel exists.
 */
#include "DockingHolder.h"

#include "DfBase.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

#include <map>

namespace kel::pos {

const QString TDockingHolder::DockingKey = QStringLiteral("Size\\Docking");
const QString TDockingHolder::LayoutKey = QStringLiteral("Size\\Docking\\DockingLayout");

namespace {

// Version written with the dock server's state; a state of another version is not applied.
constexpr int kLayoutVersion = 1;
const QString kLayoutValue = QStringLiteral("State");
const QString kFormSet = QStringLiteral("FormSet");
const char* const kAlignProperty = "Align";
const char* const kSplitterProperty = "kelHostSplitter";

std::map<QString, TDockFormClass>& FormClasses()
{
    // Being local to the function, the map is built on first use, so a registration that runs
    // during static initialisation of another source file finds it ready.
    static std::map<QString, TDockFormClass> classes;   // keyed by the upper-case name
    return classes;
}

bool Horizontal(TAlign a) { return a == alLeft || a == alRight; }
bool Vertical(TAlign a) { return a == alTop || a == alBottom; }

// The store's value name for a host's size: "<host>.Width" or "<host>.Height" by its axis.
QString HostSizeValue(const QWidget* host, TAlign align)
{
    return host->objectName() + (Horizontal(align) ? QStringLiteral(".Width") : QStringLiteral(".Height"));
}

// The caption bar of a dock client: the caption, the panel's pin button and a close button.
class TDockCaptionBar : public QWidget {
public:
    TDockCaptionBar(QDockWidget* dock, TdfBase* form) : QWidget(dock)
    {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(4, 1, 1, 1);
        h->setSpacing(1);
        auto* caption = new QLabel(dock->windowTitle(), this);
        caption->setObjectName(QStringLiteral("lbCaption"));
        h->addWidget(caption, 1);
        auto* pin = new QToolButton(this);
        pin->setObjectName(QStringLiteral("btnPinCaption"));
        // The button triggers actDock and follows its enabled state, so UpdateActions governs the
        // pin as well as the menu.
        pin->setDefaultAction(form->actDock);
        pin->setToolButtonStyle(Qt::ToolButtonIconOnly);
        pin->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
        pin->setAutoRaise(true);
        form->btnPinCaption = pin;
        h->addWidget(pin);
        auto* closeBtn = new QToolButton(this);
        closeBtn->setObjectName(QStringLiteral("btnClose"));
        closeBtn->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        closeBtn->setAutoRaise(true);
        h->addWidget(closeBtn);
        // A floating panel is a window of its own: closing it closes (and frees) the panel, so
        // the menu docks it anew. A docked panel's grabber only hides it.
        QPointer<TdfBase> panel(form);
        connect(closeBtn, &QToolButton::clicked, dock, [dock, panel] {
            if (dock->isFloating() && panel)
                panel->close();
            else
                dock->close();
        });
        connect(dock, &QDockWidget::windowTitleChanged, caption, &QLabel::setText);
    }
};

} // namespace

TAlign HostAlign(const QWidget* host)
{
    return host ? TAlign(host->property(kAlignProperty).toInt()) : alNone;
}

void SetHostAlign(QWidget* host, TAlign align) { host->setProperty(kAlignProperty, int(align)); }

int HostSize(const QWidget* host)
{
    // SetHostSize fixes the size, so a maximum below QWIDGETSIZE_MAX is the size that was asked
    // for and is preferred to the current one, which a layout may not have applied yet. After
    // SetHostSize(host, 200) the result is 200 at once; a host that was never limited reports its
    // actual width or height. Hosts aligned to no side give 0.
    const TAlign a = HostAlign(host);
    if (Horizontal(a))
        return host->maximumWidth() < QWIDGETSIZE_MAX ? host->maximumWidth() : host->width();
    if (Vertical(a))
        return host->maximumHeight() < QWIDGETSIZE_MAX ? host->maximumHeight() : host->height();
    return 0;
}

void SetHostSize(QWidget* host, int size)
{
    // Minimum and maximum are set together along the host's axis, so the parent's layout cannot
    // stretch or squeeze it; the other axis stays free. A negative size such as -5 becomes 0, and
    // a host without a side alignment is left untouched.
    size = std::max(0, size);
    const TAlign a = HostAlign(host);
    if (Horizontal(a)) {
        host->setFixedWidth(size);
        host->resize(size, host->height());
    } else if (Vertical(a)) {
        host->setFixedHeight(size);
        host->resize(host->width(), size);
    }
}

// ---------------------------------------------------------------- class registry

void RegisterDockFormClass(const QString& className, TDockFormFactory create)
{
    // Registering a name again, even in other letter case, replaces the earlier factory. The
    // spelling given here is kept in the entry, while the key is upper case.
    FormClasses()[className.toUpper()] = TDockFormClass{className, std::move(create)};
}

const TDockFormClass* FindDockFormClass(const QString& className)
{
    // The pointer leads into the map itself and stays valid when more classes are registered,
    // since std::map does not move its nodes. Null means the name is unknown.
    const auto it = FormClasses().find(className.toUpper());
    return it == FormClasses().end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- items

void TDockFormItem::Assign(const TDockFormItem& source)
{
    // Only the description is copied. The target's panel and its FixHost are left as they were.
    FormClassName = source.FormClassName;
    FormCaption = source.FormCaption;
}

int TDockFormItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

bool TDockFormItem::Visible() const
{
    // Closing a dock client hides the client and not the panel inside it, so the client has to be
    // asked too. A panel in a fixed host has no client and is judged by its own flag alone.
    const TdfBase* f = FForm.data();
    if (!f || f->isHidden())
        return false;
    if (f->Master())
        if (const QDockWidget* dock = f->Master()->DockClientOf(f))
            return !dock->isHidden();
    return true;
}

TDockFormItem* TDockFormCollection::Add(const QString& className, const QString& caption, QWidget* fixHost)
{
    // The collection owns the item. Each item has its own allocation, so the returned pointer
    // survives growth of the vector and ends only when the items are cleared.
    FItems.push_back(std::make_unique<TDockFormItem>(this));
    TDockFormItem* item = FItems.back().get();
    item->FormClassName = className;
    item->FormCaption = caption;
    item->FixHost = fixHost;
    return item;
}

int TDockFormCollection::IndexOf(const TDockFormItem* item) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return int(i);
    return -1;
}

void TDockFormCollection::Assign(const TDockFormCollection& source)
{
    FItems.clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.Items(i));
}

// ---------------------------------------------------------------- dock server, style, splitter

TDockServer::TDockServer(QWidget* parent) : QMainWindow(parent)
{
    setWindowFlags(Qt::Widget);   // a main window is a window of its own unless told otherwise
    setObjectName(QStringLiteral("DockServer"));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    setDockNestingEnabled(true);
}

void TDockServer::SetRightDock(bool v)
{
    // Clients already on the server are updated here, later ones read AllowedAreas when they are
    // made. Holders on the same window share one server, so the last value set counts for all of
    // their clients.
    FRightDock = v;
    for (QDockWidget* d : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        d->setAllowedAreas(AllowedAreas());
}

Qt::DockWidgetAreas TDockServer::AllowedAreas() const
{
    return FRightDock ? (Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea) : Qt::BottomDockWidgetArea;
}

QList<QDockWidget*> TDockServer::BottomDocks(const QDockWidget* except) const
{
    QList<QDockWidget*> docks;
    for (QDockWidget* d : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (d != except && !d->isFloating() && !d->isHidden() && dockWidgetArea(d) == Qt::BottomDockWidgetArea)
            docks << d;
    return docks;
}

TDockStyle* glDockStyle()
{
    static TDockStyle style{QStringLiteral("glDockStyle")};   // made on first use, gone at exit
    return &style;
}

THostSplitter::THostSplitter(QWidget* host, QWidget* parent) : QWidget(parent), FHost(host)
{
    setObjectName(host->objectName() + QStringLiteral("Splitter"));
    SetAlign(HostAlign(host));
}

void THostSplitter::SetAlign(TAlign align)
{
    FAlign = align;
    // The limits of the other axis are reset as well, because a splitter can be realigned: one
    // turned from left to top would otherwise keep its fixed width of 4 and not span the host.
    if (Horizontal(align)) {
        setFixedWidth(4);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setCursor(Qt::SplitHCursor);
    } else {
        setFixedHeight(4);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setCursor(Qt::SplitVCursor);
    }
}

void THostSplitter::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !FHost)
        return QWidget::mousePressEvent(e);
    // The drag is measured from this point and this starting size, not from one move to the next,
    // so rounding or clamping on the way does not add up.
    FPressPos = e->globalPosition().toPoint();
    FPressSize = HostSize(FHost);
}

void THostSplitter::mouseMoveEvent(QMouseEvent* e)
{
    // A negative FPressSize means that no drag is under way.
    if (FPressSize < 0 || !FHost)
        return QWidget::mouseMoveEvent(e);
    // Global coordinates are needed because the splitter itself moves as the host is resized.
    // Right and bottom hosts grow against the axis: with a right host of 200 dragged 30 pixels to
    // the left, d.x() is -30 and the new size is 200 - (-30) = 230.
    const QPoint d = e->globalPosition().toPoint() - FPressPos;
    int size = FPressSize;
    switch (FAlign) {
    case alLeft: size += d.x(); break;
    case alRight: size -= d.x(); break;
    case alTop: size += d.y(); break;
    case alBottom: size -= d.y(); break;
    default: return;
    }
    // No snapping: the host never goes below the least size by dragging.
    SetHostSize(FHost, std::max(MinSize, size));
}

void THostSplitter::mouseReleaseEvent(QMouseEvent* e)
{
    // Ends the drag. The new size is not stored here; StoreHostSize writes it when the panel or
    // the window closes.
    FPressSize = -1;
    QWidget::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------- holder

TDockingHolder::TDockingHolder(QWidget* owner) : QObject(owner), FMasterForm(owner)
{
    setObjectName(QStringLiteral("DockingHolder"));
}

TDockingHolder::~TDockingHolder() = default;

TFrmStorage* TDockingHolder::Storage() const
{
    // A storage set on the holder wins over the window's own. A holder on a window that is not a
    // TfrmBase must be given one, or reading and writing the placement throws.
    if (FStorage)
        return FStorage;
    if (auto* f = qobject_cast<TfrmBase*>(FMasterForm.data()))
        return f->Storage();
    throw Exception(SPropertyNotInit.arg(QStringLiteral("TDockingHolder.Storage")));
}

void TDockingHolder::SetRightDock(bool v)
{
    // May be called before Loaded: the value is kept and handed to the server there.
    FRightDock = v;
    if (FDockServer)
        FDockServer->SetRightDock(v);
}

void TDockingHolder::Loaded()
{
    // A second run would subscribe to the window's events twice, and each show and close would
    // then be handled twice.
    if (FLoaded)
        return;
    FLoaded = true;
    if (QWidget* owner = FMasterForm.data()) {
        // Its own server only: a window it owns may have one of its own.
        FDockServer = owner->findChild<TDockServer*>(QString(), Qt::FindDirectChildrenOnly);
        if (!FDockServer) {
            auto* server = new TDockServer(owner);
            // takeCentralWidget releases the content before the server takes its place;
            // setCentralWidget would delete a central widget that was still there. A plain window
            // with a layout gets the server added to it, and without a layout the server is just a
            // child whose geometry is left to others.
            if (auto* mw = qobject_cast<QMainWindow*>(owner)) {
                // The window's own content becomes the server's centre; panels dock around it.
                if (QWidget* central = mw->takeCentralWidget())
                    server->setCentralWidget(central);
                mw->setCentralWidget(server);
            } else if (owner->layout()) {
                owner->layout()->addWidget(server);
            }
            server->show();   // shows with the window
            FDockServer = server;
        }
        FDockServer->SetRightDock(FRightDock);
    }
    if (auto* f = qobject_cast<TfrmBase*>(FMasterForm.data())) {
        // The window keeps the listener and may outlive the holder, hence the guarded pointer.
        // Every kind other than feOnShow is handled as a close, so a new event kind would need a
        // branch of its own.
        QPointer<TDockingHolder> self(this);
        f->AddFormEventListener([self](TfrmBase*, TFormEventKind kind) {
            if (!self)
                return;
            if (kind == feOnShow)
                self->OnShow();
            else
                self->OnClose();
        });
    }
    if (FMenuParent)
        BuildMenu(FMenuParent);
}

bool TDockingHolder::AllFixed() const
{
    // An empty collection counts as all fixed, so a holder without items neither saves nor
    // restores a layout.
    for (int i = 0; i < Forms.Count(); ++i)
        if (!Forms[i]->FixHost)
            return false;
    return true;
}

TDockFormItem* TDockingHolder::ItemOf(const TdfBase* form) const
{
    for (int i = 0; i < Forms.Count(); ++i)
        if (form && Forms[i]->Form() == form)
            return Forms[i];
    return nullptr;
}

QDockWidget* TDockingHolder::DockClientOf(const TdfBase* form) const
{
    // A panel inside a QDockWidget is its direct child, while one in a fixed host has the host as
    // parent. Null therefore also serves as the sign of a panel that is not dockable.
    return form ? qobject_cast<QDockWidget*>(form->parentWidget()) : nullptr;
}

bool TDockingHolder::IsDockedForm(const TdfBase* form) const
{
    // The client must belong to this holder's server and occupy one of its areas. Visibility is
    // not asked, so a docked client that was closed by its button still counts as docked. The cast
    // is there only because dockWidgetArea takes a non-const pointer.
    const QDockWidget* dock = DockClientOf(form);
    return dock && FDockServer && !dock->isFloating() && dock->parentWidget() == FDockServer
        && FDockServer->dockWidgetArea(const_cast<QDockWidget*>(dock)) != Qt::NoDockWidgetArea;
}

QDockWidget* TDockingHolder::MakeDockClient(TdfBase* form)
{
    // Without a server there is nothing to dock into, so a panel with no fixed host can be created
    // only after Loaded has run for a window.
    if (!FDockServer)
        throw Exception(SPropertyNotInit.arg(QStringLiteral("TDockingHolder.DockServer")));
    TDockStyle* style = glDockStyle();
    auto* dock = new QDockWidget(form->windowTitle(), FDockServer);
    // The clients share this name in normal use. QMainWindow tells docks apart by object name when
    // it saves and restores, so WithClassNames swaps in the panel's class name for that time.
    dock->setObjectName(QStringLiteral("DockClient"));
    dock->setAllowedAreas(FDockServer->AllowedAreas());
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    if (style->AlwaysShowGrabber)
        dock->setTitleBarWidget(new TDockCaptionBar(dock, form));
    dock->setWidget(form);   // the panel becomes a plain child of its dock client
    connect(form, &QWidget::windowTitleChanged, dock, &QDockWidget::setWindowTitle);
    // The dock client goes with its panel; a user's close of the client only hides it.
    connect(form, &QObject::destroyed, dock, &QObject::deleteLater);
    // The user can drag a client in or out without passing through ManualDockForm or FloatForm, so
    // the actions follow the signals. With form as the context, the connection ends when the panel
    // does.
    connect(dock, &QDockWidget::topLevelChanged, form, [form] { form->UpdateActions(); });
    connect(dock, &QDockWidget::dockLocationChanged, form, [form] { form->UpdateActions(); });
    // A new panel is a window of its own until something docks it; the layout or ShowForm
    // decide whether it shows.
    FDockServer->addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->setFloating(true);
    dock->hide();
    return dock;
}

QWidget* TDockingHolder::HostSplitter(QWidget* host) const
{
    return qobject_cast<QWidget*>(host->property(kSplitterProperty).value<QObject*>());
}

void TDockingHolder::PlaceInHost(TDockFormItem* item, TdfBase* form)
{
    QWidget* host = item->FixHost;
    host->setVisible(true);
    const TAlign align = HostAlign(host);
    if (Horizontal(align) || Vertical(align)) {
        // The stored size comes first, then the host's present one, then the panel's own. A host
        // emptied by CloseFixForm at 240 now has size 0, but the stored 240 brings it back. If the
        // result is still 0, the panel's width or height is used so that the host does not open
        // collapsed.
        int size = int(Storage()->ReadIntKey(DockingKey, HostSizeValue(host, align), HostSize(host)));
        if (size == 0)
            size = Horizontal(align) ? form->width() : form->height();
        SetHostSize(host, size);
        // One splitter per host, beside it in its parent, with the host's alignment.
        auto* splitter = qobject_cast<THostSplitter*>(HostSplitter(host));
        if (!splitter && host->parentWidget()) {
            splitter = new THostSplitter(host, host->parentWidget());
            host->setProperty(kSplitterProperty, QVariant::fromValue<QObject*>(splitter));
            if (auto* box = qobject_cast<QBoxLayout*>(host->parentWidget()->layout())) {
                // The splitter goes on the inner side of the host. A left host at index 0 gets it
                // at 1; a right host at index 2 gets it at 2 and moves to 3 itself. If the parent
                // has no box layout, the splitter is only made its child.
                const int at = box->indexOf(host);
                if (at >= 0)
                    box->insertWidget(align == alLeft || align == alTop ? at + 1 : at, splitter);
            }
        }
        if (splitter) {
            splitter->SetAlign(align);
            splitter->show();
        }
    }
    QLayout* layout = host->layout();
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // setParent turns the panel from a window into a child and hides it, so show has to come
    // afterwards.
    form->setParent(host, Qt::Widget);
    layout->addWidget(form);   // fills the host
    form->show();
}

TdfBase* TDockingHolder::CreateDockForm(TDockFormItem* item)
{
    if (item->FormClassName.isEmpty())
        throw Exception(SPropertyNotInit.arg(QStringLiteral("TDockFormItem.FormClassName")));
    const TDockFormClass* cls = item->FormClass();
    if (!cls)
        throw Exception(QStringLiteral("Class %1 not found").arg(item->FormClassName));
    TdfBase* form = cls->Create(this);
    // The factory made by RegisterDockForm sets the master already, before EnsureCreated. Setting
    // it here covers factories passed straight to RegisterDockFormClass.
    form->SetMaster(this);
    item->FForm = form;
    const int index = item->Index();
    // The number matches the menu shortcut: the item at index 2 gets "[3]" in its title and Ctrl+3
    // in BuildMenu. From the tenth item on there is neither.
    if (FShortCutAuto && index >= 0 && index < 9)
        form->setWindowTitle(QStringLiteral("%1 [%2]").arg(form->windowTitle()).arg(index + 1));
    if (item->FixHost)
        PlaceInHost(item, form);
    else
        MakeDockClient(form);
    form->UpdateActions();
    return form;
}

void TDockingHolder::FreeHiddenForms()
{
    // Deleting the panel empties the item's pointer at once, but its dock client goes through
    // deleteLater and stays on the server until the event loop runs. The items themselves remain,
    // so a panel can be created again.
    for (int i = 0; i < Forms.Count(); ++i) {
        TDockFormItem* item = Forms[i];
        if (item->Form() && !item->Visible())
            delete item->Form();
    }
}

void TDockingHolder::FreeEmptyDockHosts()
{
    if (!FDockServer)
        return;
    // Removes clients whose panel is gone without waiting for their deferred deletion, so that
    // OnClose does not save them into the layout. The list is a copy, which makes deleting inside
    // the loop possible.
    for (QDockWidget* d : FDockServer->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!d->widget())
            delete d;
}

void TDockingHolder::ShowForm(TDockFormItem* item, bool inDock, bool secondRight)
{
    // This may delete the requested item's own panel if it was hidden; it is then built afresh
    // below. An existing panel found after this call is therefore one that is still visible.
    FreeHiddenForms();
    const bool existed = item->Form() != nullptr;
    const bool wasVisible = item->Visible();
    TdfBase* form = existed ? item->Form() : CreateDockForm(item);
    if (!item->FixHost) {
        QDockWidget* dock = DockClientOf(form);
        // A docked client may be behind others in a tab group, and raise brings its tab to the
        // front.
        if (IsDockedForm(form)) {
            dock->show();
            dock->raise();
            form->show();
        } else {
            dock->show();
            form->show();
            if (inDock)
                ManualDockForm(form, secondRight);
            else if (wasVisible)
                FixPlacement(dock);
        }
    } else if (existed) {
        // A new panel was already shown by PlaceInHost, so only one that was there before needs
        // anything, and that is the focus.
        form->setFocus();
    }
}

void TDockingHolder::ManualDockForm(TdfBase* form, bool secondRight)
{
    QDockWidget* dock = DockClientOf(form);
    if (!dock || !FDockServer || IsDockedForm(form))
        return;
    // Taken before the client joins the server, so the choice below sees only its neighbours. With
    // none it stands alone. If some are tabbed, it joins that group. With a single neighbour A it
    // goes to the right of A when secondRight is set, otherwise into a tab with A. With several
    // side by side and no tabs it is tabbed with the first in the list.
    const QList<QDockWidget*> bottom = FDockServer->BottomDocks(dock);
    QDockWidget* tabHost = nullptr;
    for (QDockWidget* d : bottom)
        for (QDockWidget* t : FDockServer->tabifiedDockWidgets(d))
            if (!tabHost && !t->isHidden() && !t->isFloating())
                tabHost = d;
    // Taking the client out and adding it again gives it a fresh place at the bottom instead of an
    // earlier one. removeDockWidget hides it, which is why show follows.
    FDockServer->removeDockWidget(dock);
    FDockServer->addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->setFloating(false);
    dock->show();
    if (bottom.isEmpty()) {
        // alone at the bottom
    } else if (tabHost) {
        FDockServer->tabifyDockWidget(tabHost, dock);
    } else if (bottom.size() == 1) {
        if (secondRight)
            FDockServer->splitDockWidget(bottom.front(), dock, Qt::Horizontal);
        else
            FDockServer->tabifyDockWidget(bottom.front(), dock);
    } else {
        FDockServer->tabifyDockWidget(bottom.front(), dock);
    }
    dock->raise();
    // Only raises a client that came out too low; one at or above the least height keeps its size.
    if (dock->height() < glDockStyle()->MinDockedHeight)
        FDockServer->resizeDocks({dock}, {glDockStyle()->MinDockedHeight}, Qt::Vertical);
    form->UpdateActions();
}

void TDockingHolder::FloatForm(TdfBase* form)
{
    QDockWidget* dock = DockClientOf(form);
    // Panels in a fixed host have no client and cannot float, so the call does nothing for them.
    if (!dock)
        return;
    dock->setFloating(true);
    dock->show();
    FixPlacement(dock);
    form->UpdateActions();
}

void TDockingHolder::StoreHostSize(QWidget* host)
{
    const TAlign align = HostAlign(host);
    if (Horizontal(align) || Vertical(align))
        Storage()->WriteIntKey(DockingKey, HostSizeValue(host, align), HostSize(host), 0);
}

void TDockingHolder::CloseFixForm(TdfBase* form)
{
    TDockFormItem* item = ItemOf(form);
    if (!item || !item->FixHost)
        return;
    QWidget* host = item->FixHost;
    // The order matters: the size is stored while the host still has it. After SetHostSize(host,
    // 0) a 0 would be written, and the next opening would fall back to the panel's own size. The
    // close handler likewise needs the panel alive, so it runs before the delete.
    StoreHostSize(host);
    form->DoCloseHandler();
    form->hide();
    delete form;
    SetHostSize(host, 0);
    host->hide();
    if (QWidget* splitter = HostSplitter(host)) {
        // The property holds a plain pointer that does not notice the deletion. Left in place, it
        // would make the next PlaceInHost work on a splitter that no longer exists.
        host->setProperty(kSplitterProperty, QVariant());
        delete splitter;
    }
}

void TDockingHolder::UpdateForm(TDockFormItem* item)
{
    // The event is queued, so the panel reloads after the caller has finished its own work. Qt
    // owns the event and discards it if the panel is deleted first. Hidden panels are skipped.
    if (item && item->Form() && item->Visible())
        QCoreApplication::postEvent(item->Form(), new QEvent(TdfBase::RefreshEvent));
}

void TDockingHolder::UpdateAllForms()
{
    for (int i = 0; i < Forms.Count(); ++i)
        UpdateForm(Forms[i]);
}

QVariant TDockingHolder::GetParamValue(TdfBase* dockForm, const QString& paramName)
{
    QVariant value;
    // A handler replaces the default lookup entirely: a name it does not fill in yields a null
    // value, not the one from the master source.
    if (OnGetParam)
        OnGetParam(dockForm, paramName, value);
    else
        value = GetParamValueDef(paramName);
    return value;
}

QVariant TDockingHolder::GetParamValueDef(const QString& paramName)
{
    TDataSet* ds = FMasterSource ? FMasterSource->DataSet() : nullptr;
    if (!ds)
        return {};
    // A field wins over a query parameter of the same name, even when there is no row to read. If
    // MED_ID is a field of an empty or closed data set, the result is null and a parameter MED_ID
    // is not looked at.
    if (TField* f = ds->FindField(paramName))
        return ds->Active() && !ds->IsEmpty() ? f->Value() : QVariant();
    if (auto* q = dynamic_cast<TIBCQuery*>(ds))
        if (TParam* p = q->Params().FindParam(paramName))
            return p->Value();
    return {};
}

void TDockingHolder::BuildMenu(QMenu* parent)
{
    if (!parent)
        return;
    // A rebuild takes the old entries out of the menu they were put in, which need not be the new
    // parent, and out of the window, where they were added for their shortcuts. FBuiltMenu may
    // change only after this loop.
    for (QAction* a : std::as_const(FMenuItems)) {
        if (FBuiltMenu)
            FBuiltMenu->removeAction(a);
        if (FMasterForm)
            FMasterForm->removeAction(a);
        delete a;
    }
    FMenuItems.clear();
    FBuiltMenu = parent;
    for (int i = 0; i < Forms.Count(); ++i) {
        auto* a = new QAction(Forms[i]->FormCaption, parent);
        a->setObjectName(QStringLiteral("miDockForm%1").arg(i));
        a->setData(i);   // the item's index
        if (FShortCutAuto && i < 9) {
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
            a->setShortcutContext(Qt::WindowShortcut);
            if (FMasterForm)
                FMasterForm->addAction(a);   // the shortcut works with the menu closed
        }
        // The index is captured and not the item, so the entry holds no pointer to an item that
        // may be gone; MenuAction checks the range in case the collection has shrunk since.
        connect(a, &QAction::triggered, this, [this, i] { MenuAction(i); });
        parent->addAction(a);
        FMenuItems << a;
    }
}

void TDockingHolder::MenuAction(int index)
{
    if (index < 0 || index >= Forms.Count())
        return;
    TDockFormItem* item = Forms[index];
    const bool existed = item->Form() != nullptr;
    ShowForm(item, false, false);
    // Applies only if there was no panel before the click. Passing true for secondRight puts it to
    // the right of a single client at the bottom instead of in a tab with it.
    if (!existed && !item->FixHost)
        ManualDockForm(item->Form(), true);
}

void TDockingHolder::OnShow()
{
    // The stored set is applied on the first show only, and not at all when FManual is set. Panels
    // are created before RestoreLayout because restoreState can place only docks that already
    // exist. Items that already have a panel are left alone.
    if (!FShown && !FManual) {
        const QStringList set = Storage()->ReadStrKey(DockingKey, kFormSet).split(u';', Qt::SkipEmptyParts);
        for (int i = 0; i < Forms.Count(); ++i) {
            TDockFormItem* item = Forms[i];
            if (!item->Form() && set.contains(item->FormClassName, Qt::CaseInsensitive))
                CreateDockForm(item);
        }
        if (!AllFixed())
            RestoreLayout();
    }
    FShown = true;
    // Runs on later shows too, so visible panels reload each time the window reports a show.
    UpdateAllForms();
}

void TDockingHolder::OnClose()
{
    // Hidden panels go first, then their empty clients, so that neither the saved state nor the
    // stored set brings them back.
    FreeHiddenForms();
    FreeEmptyDockHosts();
    TFrmStorage* st = Storage();
    bool saved = true;
    if (!AllFixed()) {
        try {
            SaveLayout();
        } catch (const std::exception& e) {
            TLogger::LogExcept(e, QStringLiteral("TDockingHolder.OnClose"), true);
            st->DeleteSubKey(DockingKey);
            saved = false;
        }
    }
    QStringList set;
    for (int i = 0; i < Forms.Count(); ++i) {
        TDockFormItem* item = Forms[i];
        TdfBase* form = item->Form();
        if (!form)
            continue;
        // Noted before the panel is closed, since closing a floating one schedules its deletion.
        set << item->FormClassName;
        if (item->FixHost) {
            // After a failed layout save the docking key has been deleted, and writing a host size
            // would start filling it again.
            if (saved && form->parentWidget())
                StoreHostSize(item->FixHost);
            // Fixed and docked panels run only their close handler and stay in the window. A
            // floating one is a window of its own and is really closed, after which its closeEvent
            // frees it.
            form->DoCloseHandler();
        } else if (IsDockedForm(form)) {
            form->DoCloseHandler();
        } else {
            form->close();
        }
    }
    // A failed layout save drops the whole docking state: the next opening shows no panels.
    if (saved)
        st->WriteStrKey(DockingKey, kFormSet, set.join(u';'));
}

void TDockingHolder::WithClassNames(const std::function<void()>& f)
{
    struct Renamed {
        QPointer<QObject> object;
        QString name;
    };
    // Names are recorded as they are changed, so an exception halfway still puts back those
    // already swapped. The guarded pointers let restore skip an object destroyed while f ran.
    std::vector<Renamed> panels;
    Renamed window{FMasterForm.data(), FMasterForm ? FMasterForm->objectName() : QString()};
    // Names go back in every case, panels first, then the window.
    auto restore = [&] {
        for (Renamed& r : panels)
            if (r.object)
                r.object->setObjectName(r.name);
        if (window.object)
            window.object->setObjectName(window.name);
    };
    try {
        if (FMasterForm)
            FMasterForm->setObjectName(ShortClassName(FMasterForm));
        for (int i = 0; i < Forms.Count(); ++i) {
            TDockFormItem* item = Forms[i];
            TdfBase* form = item->Form();
            // Panels in fixed hosts have no dock client, so the saved state does not mention them.
            if (!form || item->FixHost)
                continue;
            panels.push_back({form, form->objectName()});
            form->setObjectName(ShortClassName(form));
            // The dock server's state names dock clients: they carry the class name too.
            if (QDockWidget* dock = DockClientOf(form)) {
                panels.push_back({dock, dock->objectName()});
                dock->setObjectName(ShortClassName(form));
            }
        }
        f();
    } catch (...) {
        restore();
        // Passed on so that OnClose learns of a failed save and drops the stored state.
        throw;
    }
    restore();
}

// The layout is kept under "Size\Docking\DockingLayout" (per screen set-up, as every "Size" key),
// value "State": the dock server's QMainWindow::saveState (version 1) in base64. The state names
// each dock client by its panel's class name, so a panel of the same class finds its place at
// the next opening whatever its own object name.
void TDockingHolder::SaveLayout()
{
    if (!FDockServer)
        return;
    TFrmStorage* st = Storage();
    WithClassNames([&] {
        const QByteArray state = FDockServer->saveState(kLayoutVersion);
        // Base64 turns the binary state into plain ASCII, so it passes through the string store
        // and Latin-1 in both directions without loss.
        st->WriteStrKey(LayoutKey, kLayoutValue, QString::fromLatin1(state.toBase64()));
    });
}

void TDockingHolder::RestoreLayout()
{
    if (!FDockServer)
        return;
    const QByteArray state = QByteArray::fromBase64(Storage()->ReadStrKey(LayoutKey, kLayoutValue).toLatin1());
    // With nothing stored, the clients stay as MakeDockClient left them, floating and hidden.
    if (state.isEmpty())
        return;
    // Panels of other holders on this window stay docked: none is left floating by a state that
    // does not know it (Qt leaves such docks in place; this holds should it ever not).
    std::vector<QPointer<QDockWidget>> others;
    for (QDockWidget* d : FDockServer->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* form = qobject_cast<TdfBase*>(d->widget());
        if (form && form->Master() != this && !d->isFloating())
            others.emplace_back(d);
    }
    WithClassNames([&] { FDockServer->restoreState(state, kLayoutVersion); });
    for (const QPointer<QDockWidget>& d : others)
        if (d && d->isFloating())
            d->setFloating(false);
    // The restore may have docked or floated panels, so their actions are brought into line with
    // the final placement.
    for (int i = 0; i < Forms.Count(); ++i)
        if (TdfBase* form = Forms[i]->Form())
            form->UpdateActions();
}

} // namespace kel::pos
