#pragma once
// A window's look at every key before its controls: the handler sees each key press meant for
// a control of the window once, and the control still receives it (nothing is consumed).
//   preview = new KeyPreview(this, [this](QKeyEvent* e) { FormKeyDown(e); });
#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

namespace kel::marking {

class KeyPreview : public QObject {
public:
    KeyPreview(QWidget* window, std::function<void(QKeyEvent*)> key_down);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<void(QKeyEvent*)> key_down_;
};

} // namespace kel::marking
