#include "TabContainer.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace kel::pos {

namespace {

const char* const kOwnPolicy = "kelTabStopPolicy";

bool ByTabOrder(const TTabState& a, const TTabState& b) { return a.TabOrder < b.TabOrder; }

// Whether Tab or a click can bring the focus here (before a read-only state took it away).
bool TakesFocus(const QWidget* w)
{
    if (w->focusPolicy() != Qt::NoFocus)
        return true;
    // The shared SetReadOnly keeps the policy it took away here.
    const QVariant was = w->property("kelFocusPolicy");
    return was.isValid() && was.toInt() != Qt::NoFocus;
}

bool IsTabControl(const QWidget* w)
{
    if (w->isWindow())
        return false;
    if (TakesFocus(w))
        return true;
    const auto kids = w->findChildren<QWidget*>();
    return std::any_of(kids.begin(), kids.end(), [](const QWidget* c) { return !c->isWindow() && TakesFocus(c); });
}

} // namespace

QTabWidget* TabPageOwner(const QWidget* w)
{
    const QWidget* stack = w ? w->parentWidget() : nullptr;
    if (!qobject_cast<const QStackedWidget*>(stack))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    return tabs && tabs->indexOf(const_cast<QWidget*>(w)) >= 0 ? tabs : nullptr;
}

bool IsTabContainer(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QGroupBox*>(w) || TabPageOwner(w) || w->property("kelTabContainer").toBool())
        return true;
    // The plain widgets inside a control (a scroll area's viewport and scroll-bar holders, Qt's
    // "qt_..." parts) belong to that control: a cell editor on a grid's viewport is in the
    // grid's container.
    if (w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
        return false;
    const QMetaObject* mo = w->metaObject();
    return mo == &QWidget::staticMetaObject || mo == &QFrame::staticMetaObject;
}

std::vector<QWidget*> TabChildren(QWidget* container)
{
    std::vector<QWidget*> kids;
    for (QWidget* c : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (IsTabControl(c))
            kids.push_back(c);
    if (kids.size() < 2)
        return kids;
    // Their order is where each first appears in the window's focus chain.
    std::vector<QWidget*> ordered;
    QWidget* w = container;
    do {
        w = w->nextInFocusChain();
        for (QWidget* k : kids)
            if ((w == k || k->isAncestorOf(w)) && std::find(ordered.begin(), ordered.end(), k) == ordered.end()) {
                ordered.push_back(k);
                break;
            }
    } while (w != container && ordered.size() < kids.size());
    for (QWidget* k : kids)   // outside the chain (should not happen): in child order at the end
        if (std::find(ordered.begin(), ordered.end(), k) == ordered.end())
            ordered.push_back(k);
    return ordered;
}

bool GetTabStop(const QWidget* control) { return control->focusPolicy() & Qt::TabFocus; }

void SetTabStop(QWidget* control, bool tabStop)
{
    if (!control || GetTabStop(control) == tabStop)
        return;
    const Qt::FocusPolicy p = control->focusPolicy();
    if (!tabStop) {
        control->setProperty(kOwnPolicy, int(p));
        control->setFocusPolicy(p & Qt::ClickFocus ? Qt::ClickFocus : Qt::NoFocus);
        return;
    }
    const QVariant own = control->property(kOwnPolicy);
    control->setProperty(kOwnPolicy, QVariant());
    if (own.isValid() && (own.toInt() & Qt::TabFocus))
        control->setFocusPolicy(Qt::FocusPolicy(own.toInt()));
    else
        control->setFocusPolicy(p & Qt::ClickFocus ? Qt::StrongFocus : Qt::TabFocus);
}

std::unique_ptr<TTabContainer> TTabContainer::CreateCopy(const TTabContainer& source)
{
    auto c = std::make_unique<TTabContainer>(source.Container);
    c->Items = source.Items;
    return c;
}

void TTabContainer::Assign(const TTabContainer& source)
{
    if (&source == this)
        return;
    Container = source.Container;
    Items = source.Items;
}

void TTabContainer::AddItem(QWidget* control, int tabOrder, bool tabStop)
{
    Items.push_back(TTabState{control, tabOrder, tabStop});
}

void TTabContainer::InsertItem(int index, QWidget* control, int tabOrder, bool tabStop)
{
    index = std::clamp(index, 0, Count());
    Items.insert(Items.begin() + index, TTabState{control, tabOrder, tabStop});
}

bool TTabContainer::FindByName(const QString& name, int& index) const
{
    index = -1;
    if (name.isEmpty())   // an unnamed control is never the one a stored name means
        return false;
    for (int i = 0; i < Count(); ++i)
        if (Items[size_t(i)].Control && Items[size_t(i)].Control->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            index = i;
            return true;
        }
    index = -1;
    return false;
}

bool TTabContainer::FindControl(const QWidget* control, int& index) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items[size_t(i)].Control == control) {
            index = i;
            return true;
        }
    index = -1;
    return false;
}

void TTabContainer::SortByTabOrder()
{
    std::stable_sort(Items.begin(), Items.end(), ByTabOrder);
}

void TTabContainer::SyncTabOrders()
{
    for (int i = 0; i < Count(); ++i)
        Items[size_t(i)].TabOrder = i;
}

void TTabContainer::UpdateControls() const
{
    std::vector<TTabState> sorted = Items;
    std::stable_sort(sorted.begin(), sorted.end(), ByTabOrder);
    // Each control moves with everything inside it, in the order within it that it has. Qt
    // leaves a widget in place when it or its neighbour in the chain takes no focus, so every
    // such widget of the window takes click focus for the moment.
    QWidget* window = nullptr;
    for (const TTabState& s : sorted)
        if (s.Control)
            window = s.Control->window();
    if (!window)
        return;
    std::vector<QWidget*> chain;
    QWidget* w = window;
    do {
        chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w && w != window);
    std::vector<QWidget*> lent;
    for (QWidget* c : chain)
        if (c->focusPolicy() == Qt::NoFocus) {
            lent.push_back(c);
            c->setFocusPolicy(Qt::ClickFocus);
        }
    std::vector<QWidget*> flat;
    for (const TTabState& s : sorted) {
        if (!s.Control)
            continue;
        flat.push_back(s.Control);
        for (QWidget* c : chain)
            if (s.Control->isAncestorOf(c))
                flat.push_back(c);
    }
    for (size_t i = 1; i < flat.size(); ++i)
        QWidget::setTabOrder(flat[i - 1], flat[i]);
    for (QWidget* c : lent)
        c->setFocusPolicy(Qt::NoFocus);
}

bool TTabContainer::Equal(const TTabContainer& other) const
{
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i)
        if (Items[size_t(i)].Control != other.Items[size_t(i)].Control
            || Items[size_t(i)].TabStop != other.Items[size_t(i)].TabStop)
            return false;
    return true;
}

TTabContainer* TTabContainerList::FindContainer(const QWidget* container) const
{
    for (const auto& c : FItems)
        if (c->Container == container)
            return c.get();
    return nullptr;
}

TTabContainer* TTabContainerList::FindByName(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const auto& c : FItems)
        if (c->Container && c->Container->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

} // namespace kel::pos
