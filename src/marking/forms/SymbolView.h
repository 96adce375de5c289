#pragma once
// The enlarged symbol view: a stay-on-top tool window that shows a symbol shared by the window
// that opened it, hides its openers meanwhile, moves with the mouse and zooms with the wheel.
//   FormDataMatrix->hidden_forms.append(this);  FormDataMatrix->setWindowTitle(name);
//   FormDataMatrix->symbol = symbol;             FormDataMatrix->show();
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
struct zint_symbol;

namespace kel::marking {

class PictureBox;

class TFormDataMatrix : public QWidget {
    Q_OBJECT
public:
    explicit TFormDataMatrix(QWidget* parent = nullptr);
    ~TFormDataMatrix() override;

    PictureBox* ImageDataMatrix = nullptr;
    QMenu* pu_datamatrix = nullptr;
    QAction* pu_copy = nullptr;

    bool dragging = false;
    int drag_x = 0;
    int drag_y = 0;
    // Shared with the opener: the opener's timers still run while it is hidden, and a reload there
    // replaces its own symbol without freeing the one painted here.
    std::shared_ptr<const zint_symbol> symbol;
    QList<QPointer<QWidget>> hidden_forms;        // the openers hidden while the view shows

    void redraw();
    void pu_copyClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormMouseDown(QMouseEvent* event);
    void FormMouseMove(QMouseEvent* event);
    void FormMouseUp(QMouseEvent* event);
    bool centred_ = false;
};

extern TFormDataMatrix* FormDataMatrix;

} // namespace kel::marking
