/*
 * Ties a dockable panel to its holder. The dock and undock actions, the parameter lookups and the
 * docked state all go through FMaster, and the panel reloads itself in RefreshItems when it is
 * shown or when the holder's posted event arrives. FMaster is a guarded pointer, so a panel with
 * no holder, or one that outlives it, gets null parameters and has both actions disabled.
 */
#include "DfBase.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMenu>
#include <QToolButton>

namespace kel::pos {

const QEvent::Type TdfBase::RefreshEvent = QEvent::Type(QEvent::registerEventType(QEvent::User + 1034));

TdfBase::TdfBase(QWidget* owner) : TfrmBase(owner)
{
    SetBorderStyle(bsSizeToolWin);
    if (!owner)
        setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    actDock = new QAction(QStringLiteral("Закрепить"), this);
    actDock->setObjectName(QStringLiteral("actDock"));
    actUnDock = new QAction(QStringLiteral("Открепить"), this);
    actUnDock->setObjectName(QStringLiteral("actUnDock"));
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(actDock);
    PopupMenu->addAction(actUnDock);
    miDock = actDock;
    miUnDock = actUnDock;
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateActions();
        PopupMenu->popup(mapToGlobal(pos));
    });
    connect(actDock, &QAction::triggered, this, [this] {
        if (FMaster)
            FMaster->ManualDockForm(this, false);
    });
    connect(actUnDock, &QAction::triggered, this, [this] {
        if (FMaster)
            FMaster->FloatForm(this);
    });
    UpdateActions();
}

TdfBase::~TdfBase() = default;

QString TdfBase::FormKey() const
{
    const QWidget* master = MasterForm();
    return ShortClassName(this) + u'_' + (master ? ShortClassName(master) : QString());
}

QWidget* TdfBase::MasterForm() const { return FMaster ? FMaster->MasterForm() : nullptr; }

QVariant TdfBase::GetParam(const QString& paramName)
{
    return FMaster ? FMaster->GetParamValue(this, paramName) : QVariant();
}

QVariant TdfBase::GetParamDef(const QString& paramName, const QVariant& def)
{
    // Null covers a missing holder as well as a missing value, so both give def; a stored 0 is not
    // null and is returned as it is.
    const QVariant v = GetParam(paramName);
    return v.isNull() ? def : v;
}

void TdfBase::UpdateActions()
{
    // A floating panel can be docked, a docked one can be floated. A panel in a fixed host has no
    // dock client, so both actions are off.
    const bool docked = FMaster && FMaster->IsDockedForm(this);
    const bool dockable = FMaster && FMaster->DockClientOf(this);
    actDock->setEnabled(dockable && !docked);
    actUnDock->setEnabled(docked);
}

void TdfBase::FormShow()
{
    TfrmBase::FormShow();
    RefreshItems();
}

void TdfBase::closeEvent(QCloseEvent* e)
{
    // The base decides first whether the close goes through. Deletion is deferred because callers
    // such as the holder's OnClose are still inside close() on this object.
    TfrmBase::closeEvent(e);
    if (e->isAccepted())
        deleteLater();   // the holder's item lets go by itself (a guarded pointer)
}

bool TdfBase::event(QEvent* e)
{
    if (e->type() == RefreshEvent) {
        RefreshItems();
        return true;
    }
    if (e->type() == QEvent::WindowActivate)
        UpdateActions();
    return TfrmBase::event(e);
}

} // namespace kel::pos
