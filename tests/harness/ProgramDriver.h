#pragma once
// A test driver: a small executable that runs a program's own start function in a process of
// its own and plays the user once the main window is ready. It closes the window as a window
// manager would (QWidget::close: the close event, then the program's own way to its end), or
// sends its own process a signal, and prints "driver: <action>" just before.
//   int main(int argc, char** argv) {
//       return kel::test::driveProgram(argc, argv, {QStringLiteral("FormX"), ready}, &RunX);
//   }
// Once ready it prints the texts of a question box's buttons ("driver: question buttons Да/Нет").
// Command line: <driver> close|SIGTERM|SIGINT|SIGHUP|<own action> [the program's own arguments...]
#include <QString>

#include <functional>
#include <map>

class QWidget;

namespace kel::test {

struct DrivenWindow {
    QString objectName;                            // the program's main window
    std::function<bool(QWidget&)> ready = {};      // besides being shown; none: shown is ready
    std::function<void(QWidget&)> report = {};     // runs once ready, before the action
    // Actions of this program besides close and the signals, by name.
    std::map<QString, std::function<void(QWidget&)>> actions = {};
};

int driveProgram(int argc, char** argv, DrivenWindow window, int (*run)(int, char**));

} // namespace kel::test
