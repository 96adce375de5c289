/*
 * Ties the dialog watches to one shared timer context that ends with the test case, and gathers a
 * window's texts for checking. DialogWatchOwner creates the context on demand and, on its first
 * call, adds a test listener. After each test the listener calls EndDialogWatches, which deletes
 * the context, and the next watch gets a new one.
 */
#include "DialogDriver.h"

#include "foundation/AppGlobals.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QPointer>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace kel::pos::test {

void ProgramKeyEnvironment::SetUp()
{
    glAppKey = QStringLiteral("POS");
    glAppPrintRoot = QStringLiteral("POS");
}

namespace {
// Registered during static initialisation, so the keys are set before the first test runs.
[[maybe_unused]] ::testing::Environment* const programKey =
    ::testing::AddGlobalTestEnvironment(new ProgramKeyEnvironment);

QPointer<QObject>& watchOwner()
{
    // QPointer turns null when the object is deleted, so ending the watches twice is harmless.
    static QPointer<QObject> owner;
    return owner;
}

class EndWatchesWithTheCase : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { EndDialogWatches(); }
};
} // namespace

QObject* DialogWatchOwner()
{
    // The static initialiser runs once per process, so one listener is added however many contexts
    // follow.
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new EndWatchesWithTheCase);
        return true;
    }();
    (void)listening;
    if (!watchOwner())
        watchOwner() = new QObject;
    return watchOwner();
}

void EndDialogWatches()
{
    // Pending single-shot timers whose context object is deleted never fire.
    delete watchOwner().data();
}

QStringList VisibleTexts(QWidget* window)
{
    // findChildren leaves out the window itself, so its own texts go in first.
    QStringList out{window->windowTitle(), window->toolTip(), window->statusTip()};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        out << w->toolTip() << w->statusTip() << w->accessibleName() << w->accessibleDescription()
            << w->windowTitle();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            out << e->text() << e->displayText() << e->placeholderText();
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            out << g->title();
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
            out << s->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
    }
    out.removeAll(QString());
    return out;
}

} // namespace kel::pos::test
