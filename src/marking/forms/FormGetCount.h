#pragma once
// The count dialog of a run of codes: how many codes from the current line on, and the pause
// between them. Values typed outside a field's range count as its nearest bound, also when the
// dialog is confirmed with Enter while the field has the focus.
//   TFormGetCount d;  d.e_count->setMaximum(n);  d.e_count->setValue(n);
//   if (d.exec() == QDialog::Accepted) count = d.e_count->value();
#include <QDialog>
#include <QSpinBox>

class QLabel;
class QPushButton;

namespace kel::marking {

// A spin edit that takes any typed number and reads as the nearest bound of its range.
class BoundedSpinEdit : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;
};

class TFormGetCount : public QDialog {
public:
    explicit TFormGetCount(QWidget* parent = nullptr);
    ~TFormGetCount() override;

    QLabel* Label1 = nullptr;
    BoundedSpinEdit* e_count = nullptr;
    QPushButton* b_OK = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    BoundedSpinEdit* se_scan_delay = nullptr;
    QLabel* Label5 = nullptr;

    void done(int result) override;   // the typed texts are read into the values first

protected:
    void showEvent(QShowEvent* event) override;
};

extern TFormGetCount* FormGetCount;

} // namespace kel::marking
