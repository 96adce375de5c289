#pragma once
// The menu items a manager of stored forms or schemes makes under a parent menu: rebuilt as a
// whole, a separator below the parent's own items, sub-menus per "\" level of a name (by the
// whole folder path, so equal names in different folders stay apart), each item carrying its
// index.
//   FMenu.Build(mnuPrint, {{0, "Чек"}, {1, "Авансы\Реестр"}}, this, [this](int i) { PrintReport(i, false); });
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QObject;

namespace kel::pos {

class TFolderMenu {
public:
    // Removes the items made before, then adds one per entry (index, name); a click runs
    // onClick(index) through the application's error display.
    void Build(QMenu* parent, const QList<QPair<int, QString>>& entries, QObject* context,
               const std::function<void(int index)>& onClick);

private:
    QList<QPointer<QObject>> FItems;   // actions and sub-menus made here
};

} // namespace kel::pos
