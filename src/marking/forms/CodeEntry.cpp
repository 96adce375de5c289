/*
 * Sends marking codes from the code list into another program's window over the scan bus, one at a
 * time or as a run. ScanBusTargets opens a new client for each question or scan, so it keeps no
 * connection between calls. InsertInBill chooses the target by cb_mode, sends the code and leaves
 * the outcome in insert_failed, which the run in pu_insert_in_bill_severalClick reads after each
 * code. That run also stops on Esc, which it knows from the HeldKeyWatch made in connectCodeEntry.
 */
#include "marking/forms/CodeEntry.h"

#include "marking/forms/FormGetCount.h"
#include "marking/forms/FormScanner.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"

#include "clock/Clock.h"
#include "registry/RegStore.h"
#include "scanbus/ScanBusClient.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace kel::marking {

const QString kRegisterWindowClass = QStringLiteral("TfrmPosMain");
const QString kBarCodeDlgClass = QStringLiteral("TfrmBarCodeDlg");
const QString kBarCodeDlgCaption = QStringLiteral("Ручной ввод штрих-кода");
const QString kWarningCaption = QStringLiteral("Предупреждение");
const QString kRegisterBusyText =
    QStringLiteral("Кассовый модуль запущен, но не ответил: шина сканера занята. Повторите попытку позже.");

// Built on the first call and kept from then on, so the returned reference stays valid. The order
// matters: FindTagsWindow takes the first open class, so with both a supply and a return window
// open the supply window gets the code.
const QList<BackOfficeWindow>& BackOfficeWindows()
{
    static const QList<BackOfficeWindow> windows = {
        {QStringLiteral("TfrmSupplyTags"), QStringLiteral("КИЗы поставки"), QStringLiteral(" - Поставка")},
        {QStringLiteral("TfrmReturnTags"), QStringLiteral("КИЗы возврата"), QStringLiteral(" - Возврат")},
        {QStringLiteral("TfrmMoveTags"), QStringLiteral("КИЗы переброски"), QStringLiteral(" - Переброска")},
        {QStringLiteral("TfrmOptTags"), QStringLiteral("КИЗы опта"), QStringLiteral(" - Опт")},
        {QStringLiteral("TfrmReserveTags"), QStringLiteral("КИЗы брони"), QStringLiteral(" - Бронь")},
        {QStringLiteral("TfrmCorrectTags"), QStringLiteral("КИЗы коррекции"), QStringLiteral(" - Коррекция")},
        {QStringLiteral("TfrmTagStockRep"), QStringLiteral("Реестр КИЗов"), QStringLiteral(" - Реестр КИЗов")},
        {QStringLiteral("TfrmUnpackDoc"), QStringLiteral("КИЗы распаковки"), QStringLiteral(" - Распаковка")},
        {QStringLiteral("TfrmInventDoc"), QStringLiteral("Инвентаризацию"),
         QStringLiteral(" - Плановая инвентаризация")},
        {QStringLiteral("TfrmTagDoc"), QStringLiteral("Документ МДЛП"), QStringLiteral(" - Документ МДЛП")},
    };
    return windows;
}

// A delay of 50 becomes 200 and 15000 becomes 10000; values between the bounds stay as they are.
int ScanDelayInRange(int delay) { return std::clamp(delay, 200, 10000); }

// ---- The bus ----------------------------------------------------------------------------

namespace {

// Opens the first endpoint of the class that answers the "windows" frame; busy tells whether
// one that did not answer is served all the same.
bool openAnswering(ScanBusClient& client, const QString& window_class, bool* busy = nullptr)
{
    // On success the client is left open on the endpoint that answered, ready for postKeys. The
    // busy flag is only ever set here, not cleared, so the caller starts it at false.
    const QStringList paths = client.endpoints(window_class);
    for (const QString& path : paths) {
        if (client.openEndpoint(path) && client.windows())
            return true;
        if (busy && client.busy())
            *busy = true;
        client.close();
    }
    return false;
}

} // namespace

ScanBusTargets::ScanBusTargets(const QString& folder, int timeout_ms) : folder_(folder), timeout_ms_(timeout_ms) {}

ScanBusTargets::Reach ScanBusTargets::reach(const QString& window_class) const
{
    ScanBusClient client(folder_, timeout_ms_);
    bool busy = false;
    // An answering endpoint outweighs a silent one: if the first is busy and the second answers,
    // the result is Open, whatever the flag says.
    if (openAnswering(client, window_class, &busy))
        return Reach::Open;
    return busy ? Reach::Busy : Reach::Absent;
}

TagsWindow ScanBusTargets::FindTagsWindow() const
{
    // isOpen is true for Open only, so a class whose program is busy is passed over just like an
    // absent one.
    for (const BackOfficeWindow& w : BackOfficeWindows()) {
        if (isOpen(w.window_class))
            return {true, w.target_text, w.window_class};
    }
    return {};
}

bool ScanBusTargets::hasWindow(const QString& window_class, const QString& caption) const
{
    ScanBusClient client(folder_, timeout_ms_);
    return client.findWindow(window_class, caption).has_value();
}

bool ScanBusTargets::send(const QString& window_class, const QString& text, int prefix_key, QString* error,
                          QString* refusal) const
{
    ScanBusClient client(folder_, timeout_ms_);
    // error receives the reason of any failure, refusal only that of a receiver that declined the
    // scan. Neither is written on success, so callers pass in empty strings.
    const auto fail = [&] {
        if (error)
            *error = client.errorString();
        if (refusal && client.refused())
            *refusal = client.errorString();
        return false;
    };
    if (!openAnswering(client, window_class))
        return fail();
    // The keys go to the one endpoint that answered. A frame that fails here is not tried on the
    // next endpoint, so one call does not type the code into two windows.
    if (!client.postKeys(ScanKeysForCode(text, prefix_key)))
        return fail();
    return true;
}

// ---- Held key ---------------------------------------------------------------------------

HeldKeyWatch::HeldKeyWatch(int qt_key, QObject* parent) : QObject(parent), key_(qt_key)
{
    // Installed on the application, the filter sees key events for whichever widget has the focus.
    // One press may pass here several times on its way up through parent widgets, which only sets
    // the flag again.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

HeldKeyWatch::~HeldKeyWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool HeldKeyWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == key_)
            held_ = true;
        break;
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat may deliver release and press pairs while the key stays down; counting those
        // releases would make the key look let go between repeats.
        if (key->key() == key_ && !key->isAutoRepeat())
            held_ = false;
        break;
    }
    case QEvent::ApplicationDeactivate:
        // A release while another program has the keyboard never reaches us.
        held_ = false;
        break;
    default:
        break;
    }
    // The watch only observes: the event goes on to its receiver, so Esc keeps its usual effect.
    return QObject::eventFilter(watched, event);
}

// ---- Manual entry -----------------------------------------------------------------------

void RunManualEntry(QAction* insert_in_bill, const std::function<void(const QString&)>& lookup)
{
    if (!FormScanner)
        return;
    // Enables the action again on every way out of the function. The pointer is guarded because
    // the action may be deleted while the dialog runs its own event loop.
    struct EnableAgain {
        QPointer<QAction> action;
        ~EnableAgain()
        {
            if (action)
                action->setEnabled(true);
        }
    } enable_again{insert_in_bill};
    if (insert_in_bill)
        insert_in_bill->setEnabled(false);
    // The lookup runs before enable_again is destroyed, so the action is still disabled while it
    // works.
    if (FormScanner->exec() == QDialog::Accepted && lookup)
        lookup(FormScanner->e_scanner->text());
}

// ---- The main window's code entry -------------------------------------------------------

void TFormKelShowDataMatrix::connectCodeEntry()
{
    esc_watch_ = new HeldKeyWatch(Qt::Key_Escape, this);
    QObject::connect(pu_insert_in_bill, &QAction::triggered, this, &TFormKelShowDataMatrix::pu_insert_in_billClick);
    QObject::connect(pu_insert_in_bill_several, &QAction::triggered, this,
                     &TFormKelShowDataMatrix::pu_insert_in_bill_severalClick);
}

bool TFormKelShowDataMatrix::askYesNo(const QString& text)
{
    // Without a handler the answer is no, so a run that meets a warning window ends instead of
    // going on unasked.
    if (env_.ask_yes_no)
        return env_.ask_yes_no(this, text);
    return false;
}

TagsWindow TFormKelShowDataMatrix::FindTagsWindow()
{
    if (env_.find_tags_window)
        return env_.find_tags_window();
    return ScanBusTargets(env_.scan_bus_folder).FindTagsWindow();
}

void TFormKelShowDataMatrix::InsertInBill()
{
    // Counts as failed until the last line is reached, so every early return below also stops a
    // run without having to say so itself.
    insert_failed = true;
    const QString sgtin = get_sgtin(-1);
    if (sgtin.isEmpty())
        return;
    const QString text = BuildDataMatrixText(sgtin);

    const ScanBusTargets bus(env_.scan_bus_folder);
    QString target;
    QString failure;
    // Index 0 of cb_mode means the register; any other index means a marking-code window of the
    // back-office program.
    if (cb_mode->currentIndex() != 0) {
        const TagsWindow tags = FindTagsWindow();
        // The class is tested as well as the flag, because env_.find_tags_window may supply the
        // result and send needs a class to address.
        if (!tags.found || tags.window_class.isEmpty()) {
            message(QMessageBox::Critical, QStringLiteral("Не найдено открытое окно КИЗов (Склад)"));
            return;
        }
        target = tags.window_class;
        failure = QStringLiteral("Не удалось отправить КИЗ в окно \"") + tags.target_text + QStringLiteral("\".");
    } else {
        // Checked before the register is tried: while its manual barcode dialog is open, nothing
        // is sent.
        if (bus.hasWindow(kBarCodeDlgClass, kBarCodeDlgCaption)) {
            message(QMessageBox::Information, QStringLiteral("Сначала закройте окно ввода штрих-кода."));
            return;
        }
        // send would fail for a busy or absent register too, but with one common message; asking
        // first lets each case be told apart.
        switch (bus.reach(kRegisterWindowClass)) {
        case ScanBusTargets::Reach::Open:
            break;
        case ScanBusTargets::Reach::Busy:
            // The register runs: saying it does not would send the operator to start another.
            message(QMessageBox::Critical, kRegisterBusyText);
            return;
        case ScanBusTargets::Reach::Absent:
            message(QMessageBox::Critical, QStringLiteral("Не найден запущенный кассовый модуль."));
            return;
        }
        target = kRegisterWindowClass;
        failure = QStringLiteral("Не удалось отправить КИЗ в кассовый модуль.");
    }

    // The receiver raises its window when the frame arrives; the foreground comes back here.
    QString refusal;
    // The window is brought back before the result is looked at, so that a failure message appears
    // over this program and not behind the receiver.
    const bool sent = bus.send(target, text, prefix_key, nullptr, &refusal);
    raise();
    activateWindow();
    if (!sent) {
        // A frame nobody confirmed is a code that may not have arrived: the run stops here.
        // A window that said why it does not take the code now has its reason shown too.
        message(QMessageBox::Critical, refusal.isEmpty() ? failure : failure + QStringLiteral("\n\n") + refusal);
        return;
    }
    insert_failed = false;
}

void TFormKelShowDataMatrix::pu_insert_in_billClick() { InsertInBill(); }

void TFormKelShowDataMatrix::CheckListBoxSGTINDblClick() { InsertInBill(); }

void TFormKelShowDataMatrix::pu_insert_in_bill_severalClick()
{
    // Has two modes. If at least one line is ticked, all ticked lines are sent, from the first one
    // down, without asking for a number. Otherwise the run starts at the current line and
    // AskKizCount gives its length.
    const int count = CheckListBoxSGTIN->count();
    int first_checked = -1;
    for (int i = 0; i < count; ++i) {
        if (CheckListBoxSGTIN->item(i)->checkState() == Qt::Checked) {
            first_checked = i;
            break;
        }
    }
    const bool checked_mode = first_checked >= 0;
    if (checked_mode)
        selectLine(first_checked);
    const int current = CheckListBoxSGTIN->currentRow();
    if (current < 0)
        return;
    const int start = current;
    const int end = checked_mode ? count : current + AskKizCount(count - current);

    int i = start;
    // The count is read again at each step, because processEvents and the message boxes let other
    // handlers run, and these may change the list.
    for (; i < end && i < CheckListBoxSGTIN->count(); ++i) {
        if (checked_mode && CheckListBoxSGTIN->item(i)->checkState() != Qt::Checked)
            continue;
        // Delivers waiting key events to esc_watch_ before it is asked; the loop would otherwise
        // keep them in the queue.
        QCoreApplication::processEvents();
        if (esc_watch_ && esc_watch_->isHeld())
            break;
        selectLine(i);
        InsertInBill();
        // Leaves before i is increased, so i still points to the line that was not sent.
        if (insert_failed)
            break;
        // The operator's pause applies to the register only; back-office windows get a fixed 200
        // ms.
        SleepMs(cb_mode->currentIndex() == 0 ? ScanDelayInRange(scan_delay) : 200);
        // Looked for after the pause, which gives the receiving program time to show its warning.
        // The empty class accepts a window of any class with that caption.
        if (ScanBusTargets(env_.scan_bus_folder).hasWindow(QString(), kWarningCaption)) {
            if (!askYesNo(QStringLiteral("Обнаружено окно с предупреждением, вставка КИЗов приостановлена.")
                          + QStringLiteral("\r\n\r\n") + QStringLiteral("Продолжить?")))
                return;
        }
    }
    if (!checked_mode && i < CheckListBoxSGTIN->count())
        selectLine(i);
    for (int n = 0; n < 2; ++n) {
        raise();
        activateWindow();
    }
}

int TFormKelShowDataMatrix::AskKizCount(int n)
{
    auto dialog = std::make_unique<TFormGetCount>();
    FormGetCount = dialog.get();
    dialog->e_count->setMaximum(n);
    dialog->e_count->setValue(n);
    dialog->se_scan_delay->setValue(scan_delay);
    int result = 0;
    if (dialog->exec() == QDialog::Accepted) {
        result = dialog->e_count->value();
        // Cancel keeps the old pause and returns 0. An accepted new pause is stored as entered;
        // ScanDelayInRange limits it only when the run uses it.
        if (dialog->se_scan_delay->value() != scan_delay) {
            scan_delay = dialog->se_scan_delay->value();
            SaveScanDelay();
        }
    }
    dialog.reset();
    FormGetCount = nullptr;
    return result;
}

void TFormKelShowDataMatrix::SaveScanDelay()
{
    // A store that cannot be written keeps the new pause for this run only.
    if (env_.registry)
        env_.registry->writeInt(kRegistryKey, QStringLiteral("SCAN_DELAY"), scan_delay);
}

} // namespace kel::marking
