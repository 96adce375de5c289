#pragma once
// What the scanner's tests share: a window that takes scans as the program's windows do, and
// waits on the real event loop.
#include "scanner/DmScanner.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

inline bool SpinUntil(const std::function<bool()>& pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return pred();
}

inline void Activate(QWidget* w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// A window that takes scans as the program's windows do.
class ScanWindow : public QWidget {
public:
    explicit ScanWindow(kel::pos::TdmScanner* scanner, bool onlyEan = false)
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        actScanner = new QAction(QStringLiteral("Сканер штрих-кодов"), this);
        actScanner->setObjectName(QStringLiteral("actScanner"));
        actScanner->setShortcut(QKeySequence(Qt::Key_Insert));
        addAction(actScanner);
        QObject::connect(actScanner, &QAction::triggered, this, [this, scanner, onlyEan] {
            ++runs;
            QString code = QStringLiteral("<unchanged>");
            if (scanner->ReadBarCode(code, onlyEan))
                codes.append(code);
            else
                EXPECT_EQ(code, QStringLiteral("<unchanged>"));
        });
        resize(300, 100);
    }
    QLineEdit* edit;
    QAction* actScanner;
    QStringList codes;
    int runs = 0;
};

