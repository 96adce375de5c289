#include "ProgramDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace kel::test {

namespace {

DrivenWindow g_window;
QString g_action;

void act(QWidget& w)
{
    if (g_window.report)
        g_window.report(w);
    {
        // The texts the program's Qt gives a question's standard buttons.
        QMessageBox question(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        std::printf("driver: question buttons %s/%s\n",
                    question.button(QMessageBox::Yes)->text().remove(u'&').toUtf8().constData(),
                    question.button(QMessageBox::No)->text().remove(u'&').toUtf8().constData());
    }
    std::printf("driver: %s\n", qPrintable(g_action));
    std::fflush(stdout);
    if (const auto own = g_window.actions.find(g_action); own != g_window.actions.end())
        own->second(w);
    else if (g_action == QLatin1String("close"))
        w.close();
    else if (g_action == QLatin1String("SIGTERM"))
        ::kill(::getpid(), SIGTERM);
    else if (g_action == QLatin1String("SIGINT"))
        ::kill(::getpid(), SIGINT);
    else if (g_action == QLatin1String("SIGHUP"))
        ::kill(::getpid(), SIGHUP);
    else
        std::_Exit(91);   // an action this driver does not know
}

// Runs from the application object's constructor: watches for the main window from the event loop.
void arm()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QElapsedTimer since;
    since.start();
    QObject::connect(timer, &QTimer::timeout, [timer, since] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != g_window.objectName || !w->isVisible())
                continue;
            if (g_window.ready && !g_window.ready(*w))
                break;
            timer->stop();
            act(*w);
            return;
        }
        if (since.elapsed() > 60000) {
            std::fprintf(stderr, "driver: the main window %s never became ready\n", qPrintable(g_window.objectName));
            std::_Exit(90);
        }
    });
    timer->start(20);
}

} // namespace

int driveProgram(int argc, char** argv, DrivenWindow window, int (*run)(int, char**))
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s close|SIGTERM|SIGINT|SIGHUP|<own action> [program arguments]\n", argv[0]);
        return 2;
    }
    g_window = std::move(window);
    g_action = QString::fromLatin1(argv[1]);
    // The program sees its own command line: the driver's action taken out.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i <= argc; ++i)
        args.push_back(argv[i]);   // argv[argc] is the terminating null
    qAddPreRoutine(&arm);
    return run(argc - 1, args.data());
}

} // namespace kel::test
