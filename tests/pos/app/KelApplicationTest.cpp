// KelPos's application object, under the test main that makes it: nothing thrown in a handler
// escapes the event loop, and key events feed the key state.
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace kel::pos;

namespace {

void processEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <class Pred>
bool waitFor(Pred pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

TEST(KelApplicationTest, NothingEscapesTheEventLoop_WithoutAHandlerItIsLogged)
{
    auto* app = KelApplication::instance();
    ASSERT_NE(app, nullptr);
    app->setExceptionHandler({});
    bool later = false;
    QTimer::singleShot(0, app, [] { throw std::logic_error("no handler yet"); });
    QTimer::singleShot(10, app, [&] { later = true; });
    EXPECT_TRUE(waitFor([&] { return later; }));

    std::vector<QString> seen;
    app->setExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            seen.push_back(ExceptionMessage(ex));
        }
        throw std::runtime_error("the handler itself fails");  // must not recurse or escape
    });
    QTimer::singleShot(0, app, [] { throw EUserError(QStringLiteral("первая")); });
    EXPECT_TRUE(waitFor([&] { return !seen.empty(); }));
    processEventsFor(20);
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("первая")});
    EXPECT_FALSE(app->guarded([] { throw EUserError(QStringLiteral("вторая")); }));
    EXPECT_EQ(seen.size(), 2u);
    app->setExceptionHandler({});
}

TEST(KelApplicationTest, KeyEventsFeedTheKeyState)
{
    QWidget w;
    w.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    EXPECT_TRUE(IsKeyDown(Qt::Key_Insert));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Insert, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
    EXPECT_FALSE(IsKeyDown(Qt::Key_Insert));
}

} // namespace
