/*
 * Holds the cashier in a modal window while dmBank's InternalRun works on a second thread.
 * StartBankPay runs the dialog; showing it starts a timer, whose tick launches the worker, and the
 * worker queues Finished back to the UI thread. Finished joins the worker, lets dmBank update its
 * journal and ends the dialog with the outcome. FRunning is used on the UI thread alone and blocks
 * closing meanwhile; FError passes from worker to UI through the join.
 */
#include "BankCall.h"

#include "BankDM.h"
#include "clock/Clock.h"
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/MixFuncWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

// The static is built on first use, so it is ready however early the setter is called.
TfrmBankCall::TErrorDisplay& ErrorDisplay()
{
    static TfrmBankCall::TErrorDisplay display;
    return display;
}

std::function<void(TfrmBankCall*)>& CallWatcher()
{
    static std::function<void(TfrmBankCall*)> watcher;
    return watcher;
}

// Tries the installed display, then the application's handler, then a plain box, so a failure is
// shown even without a KelApplication.
void ShowError(std::exception_ptr e)
{
    if (const auto& display = ErrorDisplay()) {
        display(e);
        return;
    }
    if (KelApplication* app = KelApplication::instance()) {
        app->handleException(e);
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        MessageBox(QMessageBox::Critical, GetDisplayMessage(x), QMessageBox::Ok);
    } catch (...) {
        MessageBox(QMessageBox::Critical, QStringLiteral("Неизвестная ошибка"), QMessageBox::Ok);
    }
}

// A color value as the form designer stores it: blue in the high byte, red in the low one.
QColor DesignColor(unsigned value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

} // namespace

void TfrmBankCall::SetErrorDisplay(TErrorDisplay display) { ErrorDisplay() = std::move(display); }
void TfrmBankCall::SetCallWatcher(std::function<void(TfrmBankCall*)> watcher) { CallWatcher() = std::move(watcher); }

TfrmBankCall::TfrmBankCall(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("frmBankCall"));
    setModal(true);
    setFixedSize(1058, 521);
    QPalette pal = palette();
    // 15662811 is 0xEEFEDB, which DesignColor splits into red 219, green 254 and blue 238: a pale
    // green.
    pal.setColor(QPalette::Window, DesignColor(15662811));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Box | QFrame::Raised);
    bevel->setLineWidth(2);
    outer->addWidget(bevel);
    auto* lay = new QVBoxLayout(bevel);

    lbMess = new QLabel(QStringLiteral("Обращение Програмного обеспечения Банка к терминалу ..."), bevel);
    lbMess->setObjectName(QStringLiteral("lbMess"));
    lbMess->setAlignment(Qt::AlignCenter);
    lbMess->setWordWrap(true);
    QFont mf(QStringLiteral("Tahoma"));
    mf.setPixelSize(21);
    mf.setBold(true);
    lbMess->setFont(mf);
    QPalette red = lbMess->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbMess->setPalette(red);

    lbTime = new QLabel(bevel);
    lbTime->setObjectName(QStringLiteral("lbTime"));
    lbTime->setAlignment(Qt::AlignCenter);
    QFont tf(QStringLiteral("Tahoma"));
    tf.setPixelSize(16);
    tf.setBold(true);
    lbTime->setFont(tf);

    pb = new QProgressBar(bevel);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setRange(0, 0);   // marquee
    pb->setTextVisible(false);

    lay->addStretch(1);
    lay->addWidget(lbMess);
    lay->addWidget(lbTime);
    lay->addWidget(pb);
    lay->addStretch(1);

    tm = new QTimer(this);
    tm->setObjectName(QStringLiteral("tm"));
    // Half a second between showing and the first tick lets the event loop paint the window before
    // the terminal is called.
    tm->setInterval(500);
    connect(tm, &QTimer::timeout, this, &TfrmBankCall::tmTimer);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TfrmBankCall::~TfrmBankCall()
{
    // The window never goes while the call runs; a thread left here would end the process.
    if (FThread.joinable())
        FThread.join();
}

void TfrmBankCall::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Hours, minutes and seconds.
    lbTime->setText(QStringLiteral("Старт : ") + kel::Now().toString(QStringLiteral("hh:mm:ss")));
    tm->start();
}

void TfrmBankCall::closeEvent(QCloseEvent* e)
{
    if (FRunning)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void TfrmBankCall::keyPressEvent(QKeyEvent* e)
{
    // Nothing the cashier types ends the wait: the terminal decides.
    e->accept();
}

void TfrmBankCall::reject()
{
    // Finished ends the dialog through done(), which does not pass here.
    if (!FRunning)
        QDialog::reject();
}

void TfrmBankCall::tmTimer()
{
    // The timer repeats by default; stopping it gives one call per showing.
    tm->stop();
    if (FRunning)
        return;
    FRunning = true;
    // Reset before the thread exists; from then until the join only the worker touches it, so it
    // needs no lock.
    FError = nullptr;
    FThread = std::thread([this] {
        try {
            dmBank->InternalRun();
        } catch (...) {
            // An exception leaving the thread function would terminate the process.
            FError = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this] { Finished(); }, Qt::QueuedConnection);
    });
    if (CallWatcher())
        QTimer::singleShot(0, this, [this] {
            // Checked again, since the call may have ended or the watcher been removed before this
            // queued turn.
            if (FRunning && CallWatcher())
                CallWatcher()(this);
        });
}

void TfrmBankCall::Finished()
{
    // The worker queued this as its last step, so the join is short. Joining while the call still
    // ran could deadlock: AnswerInHand blocks the worker until the UI loop serves it.
    if (FThread.joinable())
        FThread.join();
    FRunning = false;
    // Comes before done(), so RunJournalled finds any journal error already recorded when exec
    // returns.
    dmBank->InternalRunDone(!FError);
    if (FError)
        done(QDialog::Rejected);
    else
        done(QDialog::Accepted);
}

bool TfrmBankCall::StartBankPay()
{
    std::exception_ptr error;
    bool ok = false;
    {
        TfrmBankCall f(QApplication::activeWindow());
        ok = f.exec() == QDialog::Accepted;
        // Copied out because FError goes with the window at the end of this block, before the
        // error is shown.
        error = f.FError;
    }
    if (!ok && error)
        ShowError(error);
    return ok;
}

} // namespace kel::pos
