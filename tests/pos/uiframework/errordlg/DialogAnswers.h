#pragma once
// Plays the user of modal error dialogs: each answer waits (on the event loop) for the next
// dialog to come up, the program's own form or the message box, and handles it.
#include "uiframework/errordlg/ErrorDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

namespace kel::pos::test {

class DialogAnswers : public QObject {
public:
    using FormAnswer = std::function<void(TfrmErrorDlg*)>;
    using BoxAnswer = std::function<void(QMessageBox*)>;

    DialogAnswers()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start();
    }
    // The next dialog is the program's form (a visible one not handled before).
    void Form(FormAnswer a) { m_queue.push_back({std::move(a), {}}); }
    // The next dialog is the message box.
    void Box(BoxAnswer a) { m_queue.push_back({{}, std::move(a)}); }
    bool AllAnswered() const { return m_queue.empty(); }

private:
    struct Answer {
        FormAnswer form;
        BoxAnswer box;
    };
    void Poll()
    {
        if (m_queue.empty())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || m_seen.contains(modal))
            return;
        // Answered from a queued call, not from the timer: a timer does not fire again while
        // its own handler runs, and an answer may wait for a dialog it brings up.
        Answer a = m_queue.front();
        if (auto* f = qobject_cast<TfrmErrorDlg*>(modal); f && a.form) {
            m_queue.pop_front();
            m_seen.append(f);
            QMetaObject::invokeMethod(this, [a, f = QPointer<TfrmErrorDlg>(f)] { if (f) a.form(f); }, Qt::QueuedConnection);
        } else if (auto* b = qobject_cast<QMessageBox*>(modal); b && a.box) {
            m_queue.pop_front();
            m_seen.append(b);
            QMetaObject::invokeMethod(this, [a, b = QPointer<QMessageBox>(b)] { if (b) a.box(b); }, Qt::QueuedConnection);
        }
    }
    QTimer m_timer;
    std::deque<Answer> m_queue;
    QList<QPointer<QWidget>> m_seen;
};

// The button of the message box with the caption, or null.
inline QAbstractButton* BoxButton(QMessageBox* box, const QString& caption)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == caption)
            return b;
    return nullptr;
}

} // namespace kel::pos::test
