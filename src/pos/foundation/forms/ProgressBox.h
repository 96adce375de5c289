#pragma once
// A progress window for a long operation on the user-interface thread: the active window is
// disabled meanwhile, events are processed every step size, and "Прервать" makes the next
// Step raise the silent abort (or return false).
//   TProgressBox pb(this);  pb.Show(rows);
//   for (...) { pb.Step(); work(); }  pb.Close();
#include "FrmBase.h"

#include <QPointer>

class QProgressBar;
class QPushButton;

namespace kel::pos {

class TProgressBox;

class TfrmProgressBox : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmProgressBox(TProgressBox* box, QWidget* owner = nullptr);
    QProgressBar* Bar;
    QPushButton* btnAbort;
    bool FAborted = false;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QPointer<TProgressBox> FBox;
};

class TProgressBox : public QObject {
    Q_OBJECT
public:
    explicit TProgressBox(QObject* owner = nullptr);
    ~TProgressBox() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& s);
    bool AbortBtn() const { return FAbortBtn; }
    void SetAbortBtn(bool v) { FAbortBtn = v; }
    int PointCount() const { return FPointCount; }
    void SetPointCount(int v) { FPointCount = v; }
    bool ExceptOnAbort() const { return FEAbort; }
    void SetExceptOnAbort(bool v) { FEAbort = v; }
    int RealCount() const { return FRealCount; }
    void SetRealCount(int n);
    int StepSize() const { return FStepSize; }

    void Show(int rCount = 0);
    bool Step();
    void Close();
    TfrmProgressBox* BoxForm() const { return FBoxForm; }
    QWidget* LastForm() const { return FLastForm; }

private:
    friend class TfrmProgressBox;
    void BoxClosed();

    QString FCaption = QStringLiteral("В процессе ...");
    bool FAbortBtn = true;
    int FPointCount = 100;
    bool FEAbort = true;
    int FRealCount = 0;
    int FStepSize = 1;
    int FStepCount = 0;
    QPointer<QWidget> FLastForm;
    QPointer<TfrmProgressBox> FBoxForm;
};

} // namespace kel::pos
