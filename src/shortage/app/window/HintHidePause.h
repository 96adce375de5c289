#pragma once
// The application's hint hide pause: how long a tool tip stays up. Qt keeps no such value for
// the whole program, so an event filter on the application shows every tool tip with it.
//   HintHidePause::install();  HintHidePause::set(7000);   // while a dialog with long hints is open
#include <QObject>

namespace kel::shortage {

class HintHidePause : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 3000;
    static void install();        // once per application; later calls do nothing
    static void set(int ms);
    static int ms();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace kel::shortage
