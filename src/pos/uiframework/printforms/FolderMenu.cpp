/*
 * Builds menu items from backslash-separated names and sends each click to one callback with the
 * entry's index. FItems remembers what a build made, so the next one can remove it and leave the
 * parent's own items alone.
 */
#include "FolderMenu.h"

#include "uiframework/highlight/UiGuard.h"

#include <QAction>
#include <QHash>
#include <QMenu>

namespace kel::pos {

void TFolderMenu::Build(QMenu* parent, const QList<QPair<int, QString>>& entries, QObject* context,
                        const std::function<void(int index)>& onClick)
{
    if (!parent)
        return;
    // Deleting a sub-menu also deletes its children; their QPointers turn null, so nothing is
    // deleted twice.
    for (const QPointer<QObject>& item : std::as_const(FItems)) {
        if (auto* a = qobject_cast<QAction*>(item.data())) {
            parent->removeAction(a);
            delete a;
        } else {
            delete item.data();
        }
    }
    FItems.clear();
    if (!parent->actions().isEmpty())
        FItems << parent->addSeparator();
    QHash<QString, QMenu*> subMenus;
    for (const auto& [index, name] : entries) {
        const QStringList parts = name.split(QLatin1Char('\\'));
        QMenu* menu = parent;
        QString path;
        for (int p = 0; p + 1 < parts.size(); ++p) {
            path += QLatin1Char('\\') + parts[p];
            // A reference into the hash, so the assignment below also stores the new sub-menu.
            // "A\B\x" uses the keys "\A" and "\A\B".
            QMenu*& sub = subMenus[path];
            if (!sub) {
                sub = new QMenu(parts[p], menu);
                FItems << sub;
                FItems << menu->addMenu(sub);
            }
            menu = sub;
        }
        auto* item = new QAction(parts.last(), menu);
        item->setData(index);
        menu->addAction(item);
        FItems << item;
        QObject::connect(item, &QAction::triggered, context, [onClick, i = index] { RunUiAction([&] { onClick(i); }); });
    }
}

} // namespace kel::pos
