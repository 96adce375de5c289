#pragma once
// The tab order of a window's containers as lists the user can reorder and store.
// A tab container is a panel (a plain QWidget or QFrame holding controls, or any widget whose
// "kelTabContainer" property is true), a tab page (a page of a QTabWidget) or a group box
// (QGroupBox and its descendants). Other QFrame descendants (labels, grids, memos, splitters,
// stacks) are controls, not panels, and so are the plain widgets inside a control (a scroll
// area's viewport, Qt's "qt_..." parts).
// The controls of a container are its direct child widgets that take the focus themselves or
// hold one that does (labels and decoration take no part, as in Tab order they never do). The
// position of a control is its place among its siblings in the window's focus chain
// (QWidget::setTabOrder changes it); its tab stop is whether its focus policy includes Tab
// focus. Leaving the stop keeps click focus and remembers the control's own policy, which
// comes back with the stop.
// Stored orders name containers and controls by object name: the order of an unnamed container
// holds for the dialog's lifetime only, and an unnamed control is not stored (it comes back at
// its default place).
//   TTabContainer c(panel);  c.AddItem(edName, 0, true);  c.UpdateControls();
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTabWidget;

namespace kel::pos {

struct TTabState {
    QPointer<QWidget> Control;
    int TabOrder = 0;
    bool TabStop = true;
};

bool IsTabContainer(const QWidget* w);
// The tab widget of which w is a page, or null.
QTabWidget* TabPageOwner(const QWidget* w);
// The controls of a container in their current tab order.
std::vector<QWidget*> TabChildren(QWidget* container);
bool GetTabStop(const QWidget* control);
void SetTabStop(QWidget* control, bool tabStop);

class TTabContainer {
public:
    explicit TTabContainer(QWidget* container = nullptr) : Container(container) {}
    static std::unique_ptr<TTabContainer> CreateCopy(const TTabContainer& source);
    void Assign(const TTabContainer& source);
    void AddItem(QWidget* control, int tabOrder, bool tabStop);
    void InsertItem(int index, QWidget* control, int tabOrder, bool tabStop);
    // Case-insensitive by the control's object name; the first match.
    bool FindByName(const QString& name, int& index) const;
    bool FindControl(const QWidget* control, int& index) const;
    // Ascending; equal numbers in no defined order.
    void SortByTabOrder();
    // Each state's TabOrder becomes its position, from 0.
    void SyncTabOrders();
    // The controls take the states' order (tab stops are not touched).
    void UpdateControls() const;
    // Same length and, place by place, the same control with the same tab stop.
    bool Equal(const TTabContainer& other) const;
    void Clear() { Items.clear(); }
    int Count() const { return int(Items.size()); }

    QPointer<QWidget> Container;
    std::vector<TTabState> Items;
};

class TTabContainerList {
public:
    void Add(std::unique_ptr<TTabContainer> c) { FItems.push_back(std::move(c)); }
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TTabContainer* Items(int i) const { return FItems[size_t(i)].get(); }
    TTabContainer* FindContainer(const QWidget* container) const;
    TTabContainer* FindByName(const QString& name) const;   // case-insensitive

private:
    std::vector<std::unique_ptr<TTabContainer>> FItems;
};

} // namespace kel::pos
