// KelPos's application object, under the test main that makes it: nothing thrown in a handler
// escapes the event loop, and key events feed the key state.
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"

#include "EventWait.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace kel::pos;

namespace {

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
    // Whatever the failing handler left queued is delivered before the marker.
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("первая")});
    EXPECT_FALSE(app->guarded([] { throw EUserError(QStringLiteral("вторая")); }));
    EXPECT_EQ(seen.size(), 2u);
    app->setExceptionHandler({});
}

// What ends the run by an error sets exit status 1: a fatal exception, or a close with a message
// (a refused logon); a silent close (the cashier's Cancel, a program update) and an ordinary
// error leave 0. A status once set stays. Before any window handles exceptions, one thrown in an
// event sets it too.
TEST(KelApplicationTest, AnErrorThatEndsTheRunSetsExitStatus1)
{
    auto* app = KelApplication::instance();
    ASSERT_NE(app, nullptr);
    Exception marked(QStringLiteral("Ошибка подключения к БД"));
    SetFatal(marked);
    struct Case {
        const char* name;
        std::exception_ptr e;
        int status;
    };
    const Case cases[] = {
        {"EFatal", std::make_exception_ptr(EFatal(QStringLiteral("Не указан драйвер ККМ"))), 1},
        {"marked fatal", std::make_exception_ptr(marked), 1},
        {"ECloseApp", std::make_exception_ptr(ECloseApp(QStringLiteral("Превышено количество попыток входа!"))), 1},
        {"ECloseAppSilent", std::make_exception_ptr(ECloseAppSilent(QStringLiteral("Отказ сотрудника от входа"))), 0},
        {"EUserError", std::make_exception_ptr(EUserError(QStringLiteral("Нет товара"))), 0},
        {"std::runtime_error", std::make_exception_ptr(std::runtime_error("disk")), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->setExitStatus(0);
        try {
            std::rethrow_exception(c.e);
        } catch (const std::exception& ex) {
            app->noteEndingException(ex);
        }
        EXPECT_EQ(app->exitStatus(), c.status);
    }
    app->setExitStatus(3);
    app->noteEndingException(EFatal(QStringLiteral("later")));
    EXPECT_EQ(app->exitStatus(), 3);

    app->setExitStatus(0);
    app->setExceptionHandler({});
    QTimer::singleShot(0, app, [] { throw EFatal(QStringLiteral("no window yet")); });
    EXPECT_TRUE(waitFor([&] { return app->exitStatus() == 1; }));
    app->setExitStatus(0);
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
