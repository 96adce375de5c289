#pragma once
// The short manual: what the report's figures mean and how they are computed, in a read-only
// text; Esc closes it.
//   TFormHelp help(parent);  help.exec();
#include <QDialog>

class QPlainTextEdit;

namespace kel::shortage {

class TFormHelp : public QDialog {
    Q_OBJECT
public:
    explicit TFormHelp(QWidget* parent = nullptr);
    static QString text();   // the 60 lines, joined by line breaks

    QPlainTextEdit* Memo1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;   // Memo1KeyDown
};

} // namespace kel::shortage
