#pragma once
// The manual code entry: a borderless one-line window in the middle of the screen. Enter closes
// it with OK, Esc with Cancel; it is emptied each time it shows. Created once at start.
//   RunManualEntry(pu_insert_in_bill, [this](const QString& code) { FindScannedCode(code, false); });
#include <QDialog>

#include <functional>

class QAction;
class QLineEdit;

namespace kel::marking {

class TFormScanner : public QDialog {
public:
    explicit TFormScanner(QWidget* parent = nullptr);
    ~TFormScanner() override;

    QLineEdit* e_scanner = nullptr;

    void FormShow();
    void e_scannerKeyDown(int key);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TFormScanner* FormScanner;

// Shows FormScanner modally with insert_in_bill disabled; on OK hands the typed text to lookup.
// The menu item is enabled again on every path, also when lookup throws (the error goes on to
// the caller). Does nothing without FormScanner. Defined with the code entry (CodeEntry.cpp).
void RunManualEntry(QAction* insert_in_bill, const std::function<void(const QString&)>& lookup);

} // namespace kel::marking
