#pragma once
// The application object of ruzirizir: an exception that would leave an event handler is
// shown with the program's error display instead of crossing Qt's event loop.
#include <QApplication>

#include <exception>

namespace kel::shortage {

class RuzirizirApplication : public QApplication {
public:
    RuzirizirApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // The standard error display: a message box with the failure's text (empty for a failure
    // that carries none).
    static void ShowException(const std::exception* e);
};

} // namespace kel::shortage
