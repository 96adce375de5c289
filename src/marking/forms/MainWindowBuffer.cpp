// The main window's scanned-code buffer window, the button that empties the buffer, and the
// movement history of the chosen stock party.
#include "marking/forms/FormBuffer.h"
#include "marking/forms/FormHistory.h"
#include "marking/forms/MainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

namespace kel::marking {

namespace {

// A click on a label: released over it with the left button.
class LabelClickHook : public QObject {
public:
    // The label is the hook's parent, so Qt deletes the hook together with the label and the
    // caller keeps no pointer.
    LabelClickHook(QWidget* label, std::function<void()> handler) : QObject(label), handler_(std::move(handler))
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Qt sends the release to the label that took the press even when the cursor has left
            // it, so the position decides: letting go outside cancels the click.
            if (mouse->button() == Qt::LeftButton
                && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
                handler_();
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> handler_;
};

} // namespace

void TFormKelShowDataMatrix::connectBufferWindow()
{
    new LabelClickHook(l_sgtin_count, [this] { l_sgtin_countClick(); });
    QObject::connect(sb_clear_buffer, &QPushButton::clicked, this, &TFormKelShowDataMatrix::sb_clear_bufferClick);
    QObject::connect(pu_stock_history, &QAction::triggered, this, &TFormKelShowDataMatrix::pu_stock_historyClick);
    // The signal's row and column are dropped; the handler asks sgRow() for the party itself, so
    // the menu item and the double click share one path.
    QObject::connect(sg, &QTableWidget::cellDoubleClicked, this, [this] { pu_stock_historyClick(); });
}

void TFormKelShowDataMatrix::l_sgtin_countClick()
{
    TFormBuffer form(this, this);
    QString text;
    // The set yields codes in sorted order, not in the order of scanning.
    for (const QString& sgtin : sgtin_buffer) {
        const auto known = full_tags.find(sgtin);
        text += (known != full_tags.end() ? known->second : sgtin) + QLatin1Char('\n');
    }
    form.MemoBuffer->setPlainText(text);
    form.ShowModal();

    // The buffer is rebuilt from the window's text: emptied here, then refilled line by line
    // through FindScannedCode, which also ticks and counts. Lines deleted from the text thus drop
    // out, and duplicates collapse: A, B, A ends with a count of 2.
    sgtin_buffer.clear();
    l_sgtin_count->setText(QStringLiteral("0"));
    list_loading_ = true;
    for (int i = 0; i < CheckListBoxSGTIN->count(); ++i)
        CheckListBoxSGTIN->item(i)->setCheckState(Qt::Unchecked);
    list_loading_ = false;
    const int current = CheckListBoxSGTIN->currentRow();
    // Passing true keeps a line recognised as a barcode from overwriting the stock filter.
    for (const QString& line : MemoLines(form.MemoBuffer->toPlainText()))
        FindScannedCode(TrimControl(line), true);
    // Each match moves the current line, so the earlier one is restored; -1 means there was none.
    if (current >= 0 && current < CheckListBoxSGTIN->count()) {
        selectLine(current);
        CheckListBoxSGTINClick();
    }
}

void TFormKelShowDataMatrix::sb_clear_bufferClick()
{
    sgtin_buffer.clear();
    l_sgtin_count->setText(QStringLiteral("0"));
    ShowStockRow(-1);   // the current party's codes load again, without ticks
}

void TFormKelShowDataMatrix::pu_stock_historyClick()
{
    const int row = sgRow();
    // Row 0 is the header, and an empty column 1 means no party IID to look up.
    if (row <= 0 || row >= sgRowCount() || sgCell(1, row).isEmpty())
        return;
    const int chosen = ComboBoxDepartment->currentIndex();
    // With no department chosen the index is -1 and the history gets department 0.
    const int dep_id = chosen >= 0 ? ComboBoxDepartment->itemData(chosen, Qt::UserRole).toInt() : 0;
    ShowPartyHistory(sgCell(1, row), sgCell(2, row), sgCell(3, row), QString::number(dep_id), this);
}

} // namespace kel::marking
