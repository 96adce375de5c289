/*
 * Maps class names to dialog procedures and keeps the current card module. Entries can come and go
 * at run time, so ExecSaleDialog looks the name up at each call.
 */
#include "SaleDialogs.h"

#include "foundation/KelExcept.h"

#include <QHash>

namespace kel::pos {

namespace {
QHash<QString, TSaleDialogProc>& dialogs()
{
    static QHash<QString, TSaleDialogProc> map;
    return map;
}
IDisCardModule* g_disCard = nullptr;
} // namespace

void RegisterSaleDialog(const QString& ClassName, TSaleDialogProc Proc)
{
    // An empty procedure is never stored, so a name found in the map can be called.
    if (Proc)
        dialogs().insert(ClassName, std::move(Proc));
    else
        dialogs().remove(ClassName);
}

bool SaleDialogRegistered(const QString& ClassName) { return dialogs().contains(ClassName); }

bool ExecSaleDialog(const QString& ClassName, QWidget* Owner, TSaleDialogArgs& Args)
{
    const auto it = dialogs().constFind(ClassName);
    if (it == dialogs().constEnd())
        throw Exception(QStringLiteral("Окно %1 не подключено").arg(ClassName));
    const TSaleDialogProc proc = it.value();   // the dialog may register or remove others
    return proc(Owner, Args);
}

bool IDisCardModule::FillCardInfo(TCardInfo&) { return false; }

IDisCardModule* DisCardModule() { return g_disCard; }
// Only the pointer is kept: the module must outlive its use or be replaced by null first.
void SetDisCardModule(IDisCardModule* module) { g_disCard = module; }

} // namespace kel::pos
