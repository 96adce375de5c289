#pragma once
// Drives the modal dialogs the sale's functions create themselves: once a shown window of
// class T exists, the steps run on it; message boxes are answered and recorded.
// A watch belongs to the test case that set it: when the case ends (or its fixture calls
// EndDialogWatches), a watch still looking is dropped, so it can neither answer a later case's
// dialog nor reach the ended case's variables.
#include "foundation/forms/MixFuncWin.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace kel::pos::test {

// The running case's watches stop with this object; made on first use, deleted as the case ends.
QObject* DialogWatchOwner();
// Drops every watch still looking (a fixture's tear-down calls it before it processes events).
void EndDialogWatches();

// The watch calls finished (when given) once it is over: the steps ran, or it gave up looking.
template <class T> void OnDialog(std::function<void(T*)> steps, int attempts, std::function<void()> finished)
{
    QTimer::singleShot(10, DialogWatchOwner(), [steps = std::move(steps), attempts, finished = std::move(finished)]() mutable {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<T*>(w); d && d->isVisible()) {
                steps(d);
                if (finished)
                    finished();
                return;
            }
        if (attempts > 0)
            OnDialog<T>(std::move(steps), attempts - 1, std::move(finished));
        else if (finished)
            finished();
    });
}
template <class T> void OnDialog(std::function<void(T*)> steps, int attempts = 500)
{
    OnDialog<T>(std::move(steps), attempts, {});
}

// Records every message box text and answers OK (or Yes).
struct MessageRecorder {
    QStringList texts;
    MessageRecorder()
    {
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            texts << text;
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    ~MessageRecorder() { SetMessageBoxHook({}); }
};

// The program's settings key, set before any window is made.
class ProgramKeyEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
};

// Every text a user can see on the window: captions, edits, labels, tips, buttons.
QStringList VisibleTexts(QWidget* window);

} // namespace kel::pos::test
