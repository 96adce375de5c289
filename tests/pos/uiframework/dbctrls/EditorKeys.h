#pragma once
// What the tests of data-aware controls do to them: show their window active, type text as keys
// (or over the whole text of a combo box), leave a control as Tab does, and collect what
// data-bound slots raise instead of showing it.
//   QStringList errors;  test::DataErrorCapture capture{errors};
//   test::TypeText(edName, "Цитрамон");  test::LeaveControl(edName);
#include "foundation/db/DataSource.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <exception>

namespace kel::pos::test {

// Types text as key presses (any letters, not only ASCII).
inline void TypeText(QWidget* w, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_X, QString(ch), Qt::NoModifier);
}

// Replaces the whole text of an editable combo box as the user would: select all, erase, type.
inline void Retype(QComboBox* cb, const QString& text)
{
    cb->lineEdit()->selectAll();
    QTest::keyClick(cb, Qt::Key_Backspace);
    TypeText(cb, text);
}

// Shows the window and waits until it is active (focus and key tests need it); false when it
// never became active.
[[nodiscard]] inline bool ShowActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The focus leaves the control as Tab takes it away (its field link writes on it).
inline void LeaveControl(QWidget* w)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

// While it lives, the messages of what data-bound slots raise go into the given list instead of
// the application's display.
class DataErrorCapture {
public:
    explicit DataErrorCapture(QStringList& into)
    {
        SetDataErrorHandler([&into](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                into << QString::fromUtf8(ex.what());
            }
        });
    }
    ~DataErrorCapture() { SetDataErrorHandler({}); }
    DataErrorCapture(const DataErrorCapture&) = delete;
    DataErrorCapture& operator=(const DataErrorCapture&) = delete;
};

} // namespace kel::pos::test
