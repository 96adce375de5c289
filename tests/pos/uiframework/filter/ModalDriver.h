#pragma once
// Drives modal windows in tests: once a visible top-level window of class D shows up, the body
// runs on it (from the window's own event loop).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kel::pos::test {

template <class D> void WhenShown(std::function<void(D*)> body)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, body] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<D*>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                body(d);
                return;
            }
    });
    timer->start();
}

} // namespace kel::pos::test
