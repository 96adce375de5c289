#pragma once
// What a fiscal driver asks the cashier and the errors it shows, for tests: while it lives, every
// question through the message-box hook is recorded and answered from a queue (then OK where
// offered, else the default button, else No), and every error shown through the driver frame's
// exception display is recorded with its message.
//   class MyFixture : public TDriverDialogs { ... };
//   answers << QMessageBox::Retry;  ...;  EXPECT_EQ(asked[0].Text, ...);  EXPECT_TRUE(shown.isEmpty());
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace kel::pos::test {

struct TAsked {
    QMessageBox::Icon Icon;
    QString Text;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default;
};

class TDriverDialogs {
public:
    TDriverDialogs();
    virtual ~TDriverDialogs();
    TDriverDialogs(const TDriverDialogs&) = delete;
    TDriverDialogs& operator=(const TDriverDialogs&) = delete;

    QList<QMessageBox::StandardButton> answers;   // taken in order; then the default answer
    std::function<void(const TAsked&)> onAsk;     // runs before the answer is given
    QList<TAsked> asked;
    QStringList shown;                            // errors shown through the exception display
};

} // namespace kel::pos::test
