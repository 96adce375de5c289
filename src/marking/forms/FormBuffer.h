#pragma once
// The scanned-code buffer window: the buffer's codes one per line in a plain editor, the symbol
// of the caret line beside the print button, the stock party of a code found in the main window,
// one label printed per line. The main window rebuilds its buffer from the lines when it closes.
//   TFormBuffer form(main);  form.MemoBuffer->setPlainText(lines);  form.exec();
#include "marking/core/MarkingCode.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QPlainTextEdit;
class QTimer;
class QToolButton;
class QPushButton;
struct zint_symbol;

namespace kel::marking {

class PictureBox;
class TFormKelShowDataMatrix;

// The lines of an editor's text as a list of lines counts them: a final line break ends the last
// line and opens none.
QStringList MemoLines(const QString& text);

// The DataMatrix text of line index (-1: the caret line; the caret after a final line break takes
// the last line): the line's own full code, an SGTIN with its known or placeholder tail, the
// beginning of a short code with the placeholder tail, or the cleaned text of a line that is no
// code. Empty for no such line.
QString LineDataMatrixText(const QStringList& lines, int index, int caret_line, const FullTagMap& tags = full_tags);

// What the find button looks for on a line: the SGTIN of a DataMatrix text, plain code or SGTIN
// typed in either keyboard layout; empty when the line holds none.
QString SgtinOfBufferLine(const QString& line);

// The stock party holding the code in the chosen department of this node, as long as it has
// stock there. Parameters: the department, the node, the SGTIN.
QString FindPartyBySgtinSql();

class TFormBuffer : public QDialog {
    Q_OBJECT
public:
    explicit TFormBuffer(TFormKelShowDataMatrix* main, QWidget* parent = nullptr);
    ~TFormBuffer() override;

    QWidget* Panel1 = nullptr;
    QPushButton* sb_print = nullptr;
    PictureBox* ImageDataMatrix = nullptr;
    QToolButton* sb_find = nullptr;
    QToolButton* sb_exit = nullptr;
    QPlainTextEdit* MemoBuffer = nullptr;
    QTimer* TimerRefreshDataMatrix = nullptr;

    // The symbol of the preview; the enlarged view holds its own share while it shows it, so
    // neither a new preview nor this window's end frees it under the view.
    std::shared_ptr<zint_symbol> symbol;
    // The DataMatrix text of the last successful preview, one for the whole run.
    static QString last_previewed_text;

    QString LineDataMatrixText(int index) const;
    void RefreshDataMatrix();
    QString FindPartyBySgtin(const QString& sgtin);

    void sb_exitClick();
    void sb_findClick();
    void sb_printClick();
    void ImageDataMatrixClick();

    // Shown modally in a loop of its own: hiding the window for the enlarged view must not end
    // the showing, as it ends a dialog's exec().
    int ShowModal();
    void done(int result) override;   // FormClose: every way of closing comes here

protected:
    void showEvent(QShowEvent* event) override;

private:
    void clearPreview();
    QColor panelColor() const;

    TFormKelShowDataMatrix* main_;
};

extern TFormBuffer* FormBuffer;

} // namespace kel::marking
