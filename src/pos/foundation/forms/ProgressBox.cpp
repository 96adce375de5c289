/*
 * Keeps a progress window up during a loop on the user-interface thread. Show disables the active
 * window and opens the box, Step counts the work and lets Qt process events at intervals, and
 * Close ends it. The abort button only sets a flag, which the next Step turns into an exception or
 * false. An accepted close reports back through BoxClosed, which enables the disabled window
 * again.
 */
#include "ProgressBox.h"

#include "foundation/KelExcept.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kel::pos {

TfrmProgressBox::TfrmProgressBox(TProgressBox* box, QWidget* owner) : TfrmBase(owner), FBox(box)
{
    FNotRestore = true;
    SetBorderStyle(bsDialog);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    Bar = new QProgressBar(central);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setRange(0, 0);
    Bar->setValue(0);
    btnAbort = new QPushButton(QStringLiteral("Прервать"), central);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    v->addWidget(Bar);
    v->addWidget(btnAbort, 0, Qt::AlignHCenter);
    setCentralWidget(central);
    resize(360, 90);
    connect(btnAbort, &QPushButton::clicked, this, [this] { FAborted = true; });
}

void TfrmProgressBox::closeEvent(QCloseEvent* e)
{
    TfrmBase::closeEvent(e);
    if (e->isAccepted() && FBox)
        FBox->BoxClosed();
}

TProgressBox::TProgressBox(QObject* owner) : QObject(owner) {}

TProgressBox::~TProgressBox()
{
    // An accepted close clears FBoxForm through BoxClosed, so the delete then gets null; it
    // matters only if the window refused to close.
    Close();
    delete FBoxForm;
}

void TProgressBox::SetCaption(const QString& s)
{
    FCaption = s;
    if (FBoxForm)
        FBoxForm->setWindowTitle(s);
}

void TProgressBox::SetRealCount(int n)
{
    FRealCount = n < 2 ? 1 : n;
    // Steps per bar move, rounded down: 250 items with 100 points give a step of 2 and a maximum
    // of 125; 50 items give 1 and 50.
    FStepSize = (FRealCount < FPointCount || FPointCount <= 0) ? 1 : FRealCount / FPointCount;
    if (FBoxForm)
        FBoxForm->Bar->setMaximum(FRealCount / FStepSize);
}

void TProgressBox::Show(int rCount)
{
    // The old window goes without closing, so the remembered form stays disabled.
    delete FBoxForm;
    auto* w = new TfrmProgressBox(this);
    FBoxForm = w;
    w->setWindowTitle(FCaption);
    SetRealCount(rCount != 0 ? rCount : FRealCount);
    w->Bar->setValue(0);
    FStepCount = 0;
    w->btnAbort->setVisible(FAbortBtn);
    // A repeated Show keeps the window remembered first, as that is the one to enable at the end.
    if (!FLastForm) {
        FLastForm = QApplication::activeWindow();
        if (FLastForm)
            FLastForm->setEnabled(false);
    }
    w->EnsureCreated();
    if (const QScreen* s = QGuiApplication::primaryScreen())
        w->move(s->geometry().center() - QPoint(w->width() / 2, w->height() / 2));
    w->show();
    QCoreApplication::processEvents();
}

bool TProgressBox::Step()
{
    if (!FBoxForm)
        return true;
    if (FBoxForm->FAborted) {
        // Closing comes before the throw so the disabled window is usable when the exception
        // arrives. Without a box a further Step returns true, so the caller must stop at the first
        // false.
        Close();
        if (FEAbort)
            throw EAbort();
        return false;
    }
    if (++FStepCount >= FStepSize) {
        FStepCount = 0;
        QProgressBar* bar = FBoxForm->Bar;
        // Steps beyond the announced count leave the bar full.
        if (bar->value() < bar->maximum())
            bar->setValue(bar->value() + 1);
        QCoreApplication::processEvents();
    }
    return true;
}

void TProgressBox::Close()
{
    if (FBoxForm)
        FBoxForm->close();
}

void TProgressBox::BoxClosed()
{
    FBoxForm = nullptr;   // it deletes itself
    if (FLastForm) {
        FLastForm->setEnabled(true);
        FLastForm->raise();
        FLastForm->activateWindow();
    }
    FLastForm = nullptr;
}

} // namespace kel::pos
