#pragma once
// Window tests that open a modal dialog: the body runs on the dialog once it is up, from the
// dialog's own event loop; the caller then runs the code that opens it.
//   when_modal([](QWidget* d) { d->close(); });  window->sb_helpClick();
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kel::shortage::test {

inline void when_modal(std::function<void(QWidget*)> body)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, body] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            body(modal);
        }
    });
    timer->start();
}

} // namespace kel::shortage::test
