#pragma once
// The busy cursor for the length of one outside call, where there is a screen.
//   { TBusyCursor busy; reply = Call(); }
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace kel::pos {

class TBusyCursor {
public:
    TBusyCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
            FSet = true;
        }
    }
    ~TBusyCursor()
    {
        if (FSet)
            QGuiApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FSet = false;
};

} // namespace kel::pos
