#pragma once
// The plan choice: the plans of the plan chooser without "Все АП", filtered by typed words;
// on OK choice is the chosen plan's index in the chooser (item 0 being "Все АП").
//   TFormSelectAP d(parent);  d.ListBox1->addItems(texts);  d.choice = cb_assort->currentIndex();
//   if (d.exec() == QDialog::Accepted && d.choice != cb_assort->currentIndex()) choose(d.choice);
#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;

namespace kel::shortage {

class TFormSelectAP : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectAP(QWidget* parent = nullptr);

    void FormShow();
    void e_filterChange();
    void move_highlight(int step);

    int choice = 0;
    int current = 0;
    bool first_show = true;
    QStringList names;

    QListWidget* ListBox1 = nullptr;
    QLineEdit* e_filter = nullptr;

public slots:
    void done(int result) override;   // FormClose

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kel::shortage
