#pragma once
// Window tests whose action opens modal dialogs: while the action runs, each dialog that comes
// up is handed to the next answer, in order, from the dialog's own event loop. What came up is
// told afterwards by the dialogs' object names, so a test also sees a dialog that should not be.
//   const QStringList seen = answerModals({[](QWidget* d) { d->close(); }}, [&] { w->FormKeyDown(e); });
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace kel::marking::test {

using ModalAnswer = std::function<void(QWidget* dialog)>;

// A dialog with no answer left is closed, so an unexpected one cannot hang the test.
inline QStringList answerModals(std::vector<ModalAnswer> answers, const std::function<void()>& action)
{
    QStringList seen;
    std::size_t next = 0;
    QPointer<QWidget> answered;
    int stuck = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (answered == modal) {
            // An answer that left its dialog open would hang the test: it is closed after 2 s.
            if (++stuck > 400)
                modal->close();
            return;
        }
        stuck = 0;
        answered = modal;
        seen << modal->objectName();
        if (next < answers.size())
            answers[next++](modal);
        else
            modal->close();
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

inline QWidget* focusIn(QWidget* dialog)
{
    QWidget* focus = dialog->focusWidget();
    return focus ? focus : dialog;
}

// Types text key by key; a character QTest has no key for (a Cyrillic letter, the group
// separator) comes as a key press carrying just that character, as a keyboard layout sends it.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(widget, char(c.unicode()));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// An answer that types text into the dialog's focused line and presses Enter there.
inline ModalAnswer typeAndEnter(const QString& text)
{
    return [text](QWidget* dialog) {
        typeText(focusIn(dialog), text);
        QTest::keyClick(focusIn(dialog), Qt::Key_Return);
    };
}

// An answer that presses Esc in the dialog's focused control.
inline ModalAnswer pressEscape()
{
    return [](QWidget* dialog) { QTest::keyClick(focusIn(dialog), Qt::Key_Escape); };
}

} // namespace kel::marking::test
