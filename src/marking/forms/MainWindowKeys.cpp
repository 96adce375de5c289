// The main window's keyboard commands, the lookup of a scanned or typed code, the switch of a
// party's marked-goods flag and the opening of the re-binding window.
#include "marking/forms/MainWindow.h"

#include "marking/forms/Authority.h"
#include "marking/forms/FormRebind.h"
#include "marking/forms/FormScanner.h"
#include "marking/forms/FormScannerEmulator.h"
#include "marking/core/KeyCommands.h"
#include "marking/forms/KeyPreview.h"
#include "marking/core/MainConnection.h"
#include "marking/core/ScannedCodeLookup.h"
#include "marking/core/SecondDatabase.h"

#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include <functional>

namespace kel::marking {

namespace {

// An IID from the grid goes in as a number; any other text goes in as it is and the database
// refuses it.
fb::Value iidParam(const QString& text)
{
    bool ok = false;
    const qint64 iid = text.toLongLong(&ok);
    return ok ? fb::Value(iid) : fb::Value(text);
}

// A double click anywhere on a control, as the list's own double-click event has it; the
// control still handles the click.
class DoubleClickHook : public QObject {
public:
    DoubleClickHook(QWidget* control, std::function<void()> handler)
        : QObject(control), handler_(std::move(handler))
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick)
            handler_();
        return false;
    }

private:
    std::function<void()> handler_;
};

} // namespace

void TFormKelShowDataMatrix::connectKeyCommands()
{
    if (env_.registry)
        authority_passwords = AuthorityPasswords::read(*env_.registry);
    new KeyPreview(this, [this](QKeyEvent* event) {
        FormKeyDown(event);
        FormKeyPress(event);
    });
    new DoubleClickHook(CheckListBoxSGTIN->viewport(), [this] { CheckListBoxSGTINDblClick(); });
    QObject::connect(pu_sgtin_rebind, &QAction::triggered, this, &TFormKelShowDataMatrix::pu_sgtin_rebindClick);
}

void TFormKelShowDataMatrix::FormKeyDown(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The code list's menu shortcuts, Enter and F12, act while the list has the focus and the
    // item is enabled; the window's own commands then do not see the key.
    if (focusWidget() == CheckListBoxSGTIN && modifiers == Qt::NoModifier) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pu_insert_in_bill->trigger();
            return;
        }
        if (key == Qt::Key_F12) {
            pu_insert_in_bill_several->trigger();
            return;
        }
    }
    switch (MainWindowKeyCommand(key, modifiers, prefix_key)) {
    case KeyCommand::FocusFilter:
        e_filter->setFocus();
        break;
    case KeyCommand::ClearFilter:
        if (!e_filter->text().isEmpty())
            e_filter->setText(QString());
        e_filter->setFocus();
        break;
    case KeyCommand::Refresh:
        sb_refreshClick();
        break;
    case KeyCommand::ScannerEmulator:
        RunScannerEmulator(this);
        break;
    case KeyCommand::ManualEntry:
        skip_key_press = true;
        RunManualEntry(pu_insert_in_bill, [this](const QString& code) { FindScannedCode(code, false); });
        break;
    case KeyCommand::SwitchMarkingFlag:
        SwitchMarkingFlag();
        break;
    case KeyCommand::None:
        break;
    }
}

void TFormKelShowDataMatrix::FormKeyPress(QKeyEvent* event)
{
    // The entry keeps the key that closes it, so the next character the window sees is the
    // operator's own: dropping it would lose a keystroke. It gets through and only lowers the flag.
    if (!event->text().isEmpty())
        skip_key_press = false;
}

void TFormKelShowDataMatrix::FindScannedCode(const QString& code, bool keep_filter)
{
    const ScannedCode found = RecognizeScannedCode(code);
    if (found.kind == ScannedCode::Kind::Barcode) {
        if (!keep_filter)
            e_filter->setText(found.text);
        return;
    }
    if (found.kind == ScannedCode::Kind::None)
        return;
    sgtin_buffer.insert(found.text);
    l_sgtin_count->setText(QString::number(sgtin_buffer.size()));
    for (int i = 0; i < CheckListBoxSGTIN->count(); ++i) {
        if (get_sgtin(i) != found.text)
            continue;
        QListWidgetItem* item = CheckListBoxSGTIN->item(i);
        // The buffer holds the code already: the tick does not go through the list's handler.
        const bool loading = list_loading_;
        list_loading_ = true;
        CheckListBoxSGTIN->setCurrentRow(i);
        item->setCheckState(Qt::Checked);
        list_loading_ = loading;
        CheckListBoxSGTINClick();
        if (found.known) {
            QString line = item->text();
            if (MarkFullCodeKnown(line)) {
                list_loading_ = true;
                item->setText(line);
                list_loading_ = loading;
            }
        }
    }
}

void TFormKelShowDataMatrix::SwitchMarkingFlag()
{
    const int row = sgRow();
    if (focusWidget() != sg || row < 1 || row >= sgRowCount())
        return;
    const QString iid = sgCell(1, row);
    if (iid.isEmpty() || !CheckAuthority())
        return;
    int has_tags = 0;
    try {
        if (!connection)
            throw fb::Error(QStringLiteral("Нет подключения к базе данных"));
        connection->EndTransaction();
        // The switch and its reading back are one transaction: a failure anywhere rolls the
        // switch back, and the grid keeps what it showed.
        fb::Transaction tr(connection->ib_database);
        tr.execute(QStringLiteral("update items set has_tags=1-has_tags where iid=?"), {iidParam(iid)});
        const fb::Result result = tr.query(QStringLiteral("select has_tags from items where iid=?"), {iidParam(iid)});
        if (!result.empty() && !result[0][0].isNull())
            has_tags = result[0][0].asInt();
        tr.commit();
    } catch (const fb::Error& e) {
        message(QMessageBox::Critical, e.text());
        return;
    } catch (const std::exception& e) {
        message(QMessageBox::Critical, QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        message(QMessageBox::Critical, QStringLiteral("Ошибка"));
        return;
    }
    // The grid draws a party of unflagged goods in red; the held row keeps the flag for refills.
    for (int c = 0; c < sg->columnCount(); ++c) {
        if (QTableWidgetItem* item = sg->item(row - 1, c)) {
            if (has_tags)
                item->setData(Qt::ForegroundRole, QVariant());
            else
                item->setForeground(Qt::red);
        }
    }
    if (QTableWidgetItem* item = sg->item(row - 1, 0))
        item->setData(kHasTagsRole, has_tags != 0);
    if (const auto it = stock_rows.find(iid); it != stock_rows.end())
        it->second.has_tags = has_tags != 0;
    sg->viewport()->update();
}

void TFormKelShowDataMatrix::pu_sgtin_rebindClick()
{
    if (!CheckAuthority() || !env_.registry)
        return;
    const int row = sgRow();
    TFormRebind form(MakeSecondDatabase(*env_.registry), env_.show_message);
    form.db_path = db_path;
    form.goods_code = sgCell(0, row);
    form.party_iid = sgCell(1, row);
    form.goods_name = sgCell(2, row);
    form.prefix_key = prefix_key;
    form.after_bind = [this](const QString& sgtin) { RefreshAndFindCode(sgtin); };
    form.exec();
    ShowStockRow(sgRow());
}

void TFormKelShowDataMatrix::RefreshAndFindCode(const QString& sgtin)
{
    ShowStockRow(sgRow());
    FindScannedCode(sgtin, false);
}

} // namespace kel::marking
