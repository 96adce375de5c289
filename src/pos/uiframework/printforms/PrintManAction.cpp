/*
 * Actions that look up their print manager when needed instead of requiring it at construction. A
 * trigger refreshes the enabled state, then passes the manager to the subclass's Execute through
 * RunUiAction. The manager is held weakly: once it is destroyed the pointer reads null, and the
 * next PrintMan call searches the owner again.
 */
#include "PrintManAction.h"

#include "PrintManager.h"

#include "foundation/forms/MixFuncWin.h"
#include "uiframework/highlight/UiGuard.h"

#include <QTimer>

namespace kel::pos {

TPrintManAction::TPrintManAction(QObject* owner) : QAction(owner)
{
    connect(this, &QAction::triggered, this, [this] {
        Update();
        if (TPrintManager* pm = PrintMan())
            RunUiAction([this, pm] { Execute(*pm); });
    });
    // The owner makes its manager after its actions: look once it is built.
    QTimer::singleShot(0, this, [this] { Update(); });
}

TPrintManager* TPrintManAction::PrintMan()
{
    if (!FPrintMan && parent())
        FPrintMan = FindByClass<TPrintManager>(parent());
    return FPrintMan;
}

void TPrintManAction::SetPrintMan(TPrintManager* pm)
{
    // Null does not switch the action off by itself: Update calls PrintMan, which then searches
    // the owner.
    FPrintMan = pm;
    Update();
}

void TPrintManAction::Update() { setEnabled(PrintMan() != nullptr); }

TPrintManDesigner::TPrintManDesigner(QObject* owner) : TPrintManAction(owner)
{
    setObjectName(QStringLiteral("actPrintManDesigner"));
    setText(QStringLiteral("Дизайнер форм"));
    setToolTip(QStringLiteral("Дизайнер печатных форм"));
    setProperty("ImageIndex", 19);
}

void TPrintManDesigner::Execute(TPrintManager& pm) { pm.RunDesigner(); }

TPrintManFormSet::TPrintManFormSet(QObject* owner) : TPrintManAction(owner)
{
    setObjectName(QStringLiteral("actPrintManFormSet"));
    setText(QStringLiteral("Набор форм"));
    setToolTip(QStringLiteral("Набор печатных форм"));
    setProperty("ImageIndex", 21);
}

void TPrintManFormSet::Execute(TPrintManager& pm) { pm.RunFormSetDlg(); }

} // namespace kel::pos
