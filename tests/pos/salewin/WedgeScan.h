#pragma once
// A scan as the cashier's keyboard-wedge scanner types it into the focused control: the code's
// keys (F8 for a group separator, as the scanners of marking codes send it) and Enter wait in the
// queue behind the prefix key Insert, which runs the window's scanner action.
//   kel::pos::test::WedgeScan(QStringLiteral("2000000032054"));
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace kel::pos::test {

inline bool WedgeScan(const QString& code)
{
    QWidget* to = QApplication::focusWidget();
    if (!to)
        return false;
    const auto post = [to](int key, const QString& text) {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    };
    for (const QChar c : code) {
        if (c == QChar(0x1D))
            post(Qt::Key_F8, QString());
        else
            post(c.toUpper().unicode(), QString(c));
    }
    post(Qt::Key_Return, QStringLiteral("\r"));
    QTest::keyClick(to, Qt::Key_Insert);
    return true;
}

} // namespace kel::pos::test
