/*
 * Sends codes from an input field to a window that is open on the scan bus and reports the outcome
 * in the status line. Typed and pasted codes pass through e_kiz and sb_sendClick, while the
 * entries of a deleted receipt come from ReadDeletedReceipt; both ways end in SendCodeToWindow,
 * which takes the first open window in the order of EmulatorTargets. Timer1 refreshes the status
 * line with the windows found, and holdStatus restarts it so that a message is not overwritten too
 * soon. Receipts are read over the main window's connection, so restoring one needs that window.
 */
#include "marking/forms/FormScannerEmulator.h"

#include "marking/forms/CodeEntry.h"
#include "marking/core/DeletedReceipt.h"
#include "marking/core/MainConnection.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingSettings.h"
#include "marking/core/ScannerCode.h"
#include "marking/core/StockList.h"

#include "clock/Clock.h"
#include "fb/Error.h"
#include "placement/WindowPlacement.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace kel::marking {

TFormScannerEmulator* FormScannerEmulator = nullptr;

namespace {

const QString kEmulatorCaption = QStringLiteral("Эмулятор сканера штрих-кода");
const QString kDefaultStatus = QStringLiteral("Введите SGTIN или КИЗ, затем нажмите Enter.");
// The system's text, then what to do about it: here only the register's sale window takes codes
// (the back office's marking-code windows do not serve the scan bus).
const QString kNoWindowStatus = QStringLiteral("Не найдено открытое окно КИЗов: откройте окно продажи кассы Zorvel");
const QString kNoCodesStatus =
    QStringLiteral("В буфере обмена нет кодов: скопируйте SGTIN или КИЗ, по одному в строке");

QToolButton* speedButton(QWidget* parent, int left, int width, const QString& hint, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setGeometry(left, 0, width, 41);
    // A click must not take the focus from e_kiz, or the next scan would miss the input field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(icon));
    return button;
}

} // namespace

const QList<EmulatorTarget>& EmulatorTargets()
{
    // Built once, on the first call, and constant afterwards, so SendCodeToWindow may keep a
    // pointer to an element. The order is the priority: the register comes last and gets a code
    // only when no back-office window is open.
    static const QList<EmulatorTarget> targets = [] {
        QList<EmulatorTarget> list;
        for (const BackOfficeWindow& w : BackOfficeWindows())
            list.append({w.window_class, w.status_suffix});
        list.append({kRegisterWindowClass, QStringLiteral(" - Касса")});
        return list;
    }();
    return targets;
}

TFormScannerEmulator::TFormScannerEmulator(QWidget* parent, const QString& bus_folder)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      bus_folder_(bus_folder)
{
    setObjectName(QStringLiteral("FormScannerEmulator"));
    setWindowTitle(QStringLiteral("Эмулятор сканера для программы \"Zorvel\""));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(633, 91);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 0, 633, 41);
    Panel1->setCursor(Qt::PointingHandCursor);
    // The panel's own mouse events drag the window, see eventFilter; the buttons on it handle
    // their clicks themselves.
    Panel1->installEventFilter(this);
    sb_paste = speedButton(Panel1, 0, 41, QStringLiteral("Вставить"), QStyle::SP_DialogOpenButton);
    sb_restore_bill = speedButton(Panel1, 40, 41, QStringLiteral("Добавить позиции из чека по DOC_ID"),
                                  QStyle::SP_BrowserReload);
    sb_copy = speedButton(Panel1, 80, 41, QStringLiteral("Копировать"), QStyle::SP_FileDialogDetailedView);
    sb_clear = speedButton(Panel1, 120, 41, QStringLiteral("Очистить"), QStyle::SP_DialogResetButton);
    sb_send = speedButton(Panel1, 194, 160, QString(), QStyle::SP_ArrowForward);
    sb_send->setText(QStringLiteral("Отправить в Zorvel"));
    sb_send->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sb_send->setEnabled(false);
    sb_paste_and_send = speedButton(Panel1, 360, 160, QString(), QStyle::SP_ArrowForward);
    sb_paste_and_send->setText(QStringLiteral("Из буфера в Zorvel"));
    sb_paste_and_send->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sb_exit = speedButton(Panel1, 588, 41, QStringLiteral("Выход"), QStyle::SP_DialogCloseButton);

    e_kiz = new QLineEdit(this);
    e_kiz->setObjectName(QStringLiteral("e_kiz"));
    e_kiz->setGeometry(0, 45, 633, 24);
    QFont input(QStringLiteral("Tahoma"));
    input.setPixelSize(13);
    e_kiz->setFont(input);
    e_kiz->installEventFilter(this);
    setFocusProxy(e_kiz);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 69, 633, 22);
    StatusBar1->showMessage(kDefaultStatus);

    Timer1 = new QTimer(this);
    Timer1->setInterval(5000);

    prefix_key = kPrefixKeyIns;
    // A replaceable default: whoever creates the window can put another handler here before the
    // first error.
    show_error = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Critical, kEmulatorCaption, text, QMessageBox::Ok, owner);
        box.exec();
    };

    QObject::connect(e_kiz, &QLineEdit::textChanged, this, &TFormScannerEmulator::e_kizChange);
    QObject::connect(Timer1, &QTimer::timeout, this, &TFormScannerEmulator::Timer1Timer);
    QObject::connect(sb_paste, &QToolButton::clicked, this, &TFormScannerEmulator::sb_pasteClick);
    // clicked carries a checked flag. Connected directly, it would arrive as clipboard_mode, so
    // the lambda drops it and passes false.
    QObject::connect(sb_restore_bill, &QToolButton::clicked, this, [this] { sb_restore_billClick(false); });
    QObject::connect(sb_copy, &QToolButton::clicked, this, &TFormScannerEmulator::sb_copyClick);
    QObject::connect(sb_clear, &QToolButton::clicked, this, &TFormScannerEmulator::sb_clearClick);
    QObject::connect(sb_send, &QToolButton::clicked, this, &TFormScannerEmulator::sb_sendClick);
    QObject::connect(sb_paste_and_send, &QToolButton::clicked, this, &TFormScannerEmulator::sb_paste_and_sendClick);
    QObject::connect(sb_exit, &QToolButton::clicked, this, &TFormScannerEmulator::sb_exitClick);

    PlaceCentred(this);
    Timer1->start();
    // Comes last because it uses the field, both buttons and the status bar. It sets the state
    // that the signals would bring only later: the buttons before any text change, the window list
    // before the first tick after 5 seconds.
    FormCreate();
}

TFormScannerEmulator::~TFormScannerEmulator()
{
    // After RunScannerEmulator the global is already null here; the test matters for an emulator
    // created in another way.
    if (FormScannerEmulator == this)
        FormScannerEmulator = nullptr;
}

void TFormScannerEmulator::setStatus(const QString& text) { StatusBar1->showMessage(text); }

QString TFormScannerEmulator::statusText() const { return StatusBar1->currentMessage(); }

void TFormScannerEmulator::FormCreate()
{
    e_kizChange();
    Timer1Timer();
}

// Runs on each text change, also when the code itself calls setText. The enabled state of
// sb_restore_bill is more than display: sb_copyClick reads it to decide what to copy.
void TFormScannerEmulator::e_kizChange()
{
    const QString text = TrimControl(e_kiz->text());
    sb_send->setEnabled(!NormalizeScannerCode(text).isEmpty());
    sb_restore_bill->setEnabled(IsReceiptRequest(text));
}

// Names every open window, although a code goes only to the first of them. With just the register
// open the line reads "Найдено окно КИЗов - Касса"; with none it returns to the default hint.
void TFormScannerEmulator::Timer1Timer()
{
    const ScanBusTargets bus(bus_folder_);
    QString suffixes;
    for (const EmulatorTarget& target : EmulatorTargets()) {
        if (bus.isOpen(target.window_class))
            suffixes += target.status_suffix;
    }
    setStatus(suffixes.isEmpty() ? kDefaultStatus : QStringLiteral("Найдено окно КИЗов") + suffixes);
}

bool TFormScannerEmulator::SendCodeToWindow(const QString& text, int pause)
{
    const QString code = NormalizeScannerCode(text);
    // Text without a code counts as success and takes no pause, so an empty entry does not end a
    // receipt run.
    if (code.isEmpty())
        return true;
    // The bus is looked at anew for each code, since windows may open or close between two codes
    // of a list.
    const ScanBusTargets bus(bus_folder_);
    const EmulatorTarget* target = nullptr;
    for (const EmulatorTarget& t : EmulatorTargets()) {
        if (bus.isOpen(t.window_class)) {
            target = &t;
            break;
        }
    }
    if (!target) {
        holdStatus(kNoWindowStatus);
        return false;
    }
    QString error, refusal;
    if (!bus.send(target->window_class, code, prefix_key, &error, &refusal)) {
        // Not confirmed: the code may not have arrived, and there is nothing to wait for. The
        // window's own reason when it gave one ("Открыто окно ...").
        QString status = QStringLiteral("Не удалось отправить код в окно КИЗов") + target->status_suffix;
        if (!refusal.isEmpty())
            status += QStringLiteral(": ") + refusal;
        holdStatus(status);
        return false;
    }
    // Waits only after a confirmed send, to give the receiving window time before the next code.
    SleepMs(pause);
    return true;
}

void TFormScannerEmulator::holdStatus(const QString& status)
{
    // The text stays for a whole timer interval before the next refresh replaces it.
    Timer1->stop();
    setStatus(status);
    Timer1->start();
}

// The result can be dropped here: on failure SendCodeToWindow has already put the reason in the
// status line.
void TFormScannerEmulator::sb_sendClick() { SendCodeToWindow(TrimControl(e_kiz->text()), 300); }

void TFormScannerEmulator::sb_pasteClick() { e_kiz->setText(TrimControl(QGuiApplication::clipboard()->text())); }

void TFormScannerEmulator::sb_paste_and_sendClick()
{
    const QString text = TrimControl(QGuiApplication::clipboard()->text());
    // The pair stands first in the pattern so that a Windows line end is one break: "A\r\nB" gives
    // two lines, not three with an empty one between.
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    // Splitting an empty string would give one empty line; an empty clipboard has to give none.
    const QStringList lines = text.isEmpty() ? QStringList() : text.split(line_break);
    bool any_code = false;
    for (const QString& line : lines) {
        // sb_sendClick reads the field, so the line has to be placed there first; the user also
        // sees which code is being sent.
        e_kiz->setText(line);
        // Records that the clipboard held a code, not that it was sent. When a send fails, the
        // status keeps that reason instead of the "no codes" text.
        any_code = any_code || !NormalizeScannerCode(TrimControl(line)).isEmpty();
        sb_sendClick();
        // Comes on top of the 300 ms that a successful send has already waited. A line that was
        // not taken does not end the loop, unlike in sb_restore_billClick.
        SleepMs(ScanDelayInRange(scan_delay));
    }
    // Nothing to send is said, not passed over in silence.
    if (!any_code)
        holdStatus(kNoCodesStatus);
}

void TFormScannerEmulator::sb_clearClick() { e_kiz->clear(); }

void TFormScannerEmulator::sb_copyClick()
{
    // With a receipt request in the field, copying means the entries of that receipt and not the
    // request text.
    if (sb_restore_bill->isEnabled()) {
        sb_restore_billClick(true);
        return;
    }
    const QString text = TrimControl(e_kiz->text());
    QGuiApplication::clipboard()->setText(text);
    // The clipboard shows nothing of itself: the status line says what the button did.
    holdStatus(text.isEmpty() ? QStringLiteral("Поле ввода пусто: буфер обмена очищен")
                              : QStringLiteral("Скопировано в буфер обмена"));
}

void TFormScannerEmulator::sb_exitClick() { reject(); }

void TFormScannerEmulator::sb_restore_billClick(bool clipboard_mode)
{
    TFormKelShowDataMatrix* main = FormKelShowDataMatrix;
    // Without a main window or a connection nothing is read, and the field and clipboard stay as
    // they were.
    if (!main || !main->connect())
        return;
    const QString input = TrimControl(e_kiz->text());
    // Input that does not parse as a request goes on whole, paired with 300.
    const ReceiptRequest request = ParseReceiptRequest(input).value_or(ReceiptRequest{input, 300});
    QStringList lines;
    // The first entry that does not go ends the run: the rest would not go either, or would
    // make a receipt with a gap in it.
    struct NotSent {};
    // Tells the NotSent handler whether the register may hold part of the receipt. At zero the
    // status line is enough; above zero a message box appears as well.
    int sent = 0;
    try {
        // Calls the last argument for each entry, with the pause to keep after it. The callback
        // either collects the entry or sends it, and leaves the reading early by throwing NotSent.
        ReadDeletedReceipt(
            [main](const QString& sql, const fb::Params& params) -> DataSet& { return main->OpenQuery(sql, params); },
            request, main->node_id, [&](const QString& entry, int pause) {
                if (clipboard_mode) {
                    lines.append(entry);
                    return;
                }
                if (!SendCodeToWindow(entry, pause))
                    throw NotSent{};
                ++sent;
            });
        if (clipboard_mode) {
            // Each entry ends with a line break, the last one too: A and B become "A\r\nB\r\n".
            // sb_paste_and_sendClick splits on the same break, so a copied receipt can be sent
            // from the clipboard later.
            QString text;
            for (const QString& line : lines)
                text += line + QStringLiteral("\r\n");
            // Reached only after the whole receipt was read, so an error halfway leaves the
            // clipboard untouched.
            QGuiApplication::clipboard()->setText(text);
            holdStatus(QStringLiteral("Позиции чека %1 скопированы в буфер обмена (строк: %2)")
                           .arg(request.doc_id)
                           .arg(lines.size()));
        } else {
            e_kiz->setText(e_kiz->text()
                           + QStringLiteral("  - Позиции добавлены, проставьте количество! Сверьте сумму чека!"));
        }
    } catch (const NotSent&) {
        // The status line says why; a receipt already partly in the register needs looking at.
        if (sent > 0)
            show_error(this, QStringLiteral("Чек отправлен не полностью (отправлено позиций: %1). %2")
                                 .arg(sent)
                                 .arg(statusText()));
    } catch (const ReceiptError& e) {
        // Handlers are tried in order, so the two error types with their own text() stand before
        // the general one, which has to decode what() as UTF-8.
        show_error(this, e.text());
    } catch (const fb::Error& e) {
        show_error(this, e.text());
    } catch (const std::exception& e) {
        show_error(this, QString::fromUtf8(e.what()));
    }
    // Stands after the handlers so that the shared dataset is closed on success and on a caught
    // error alike. The connection is tested again because it may be gone after an error.
    if (main->connection)
        main->connection->ib_dataset.close();
}

bool TFormScannerEmulator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == e_kiz && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The window sees the key first.
        if (key->key() == Qt::Key_Escape) {
            // The key is consumed, otherwise the dialog would act on the same Esc again.
            reject();
            return true;
        }
        // With Ins as prefix key, a plain Insert announces a new scan and empties the field before
        // its characters arrive. Shift+Insert and Ctrl+Insert are the usual paste and copy keys
        // and must leave the text alone.
        const bool shift_or_ctrl = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (!shift_or_ctrl && prefix_key == kPrefixKeyIns && key->key() == Qt::Key_Insert)
            e_kiz->clear();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            sb_sendClick();
    } else if (watched == Panel1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                dragging = true;
                // The grabbed point, in the panel's own coordinates.
                drag_x = int(mouse->position().x());
                drag_y = int(mouse->position().y());
            }
            break;
        }
        case QEvent::MouseMove:
            if (dragging) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Shifts the window by the distance of the cursor from the grabbed point: with x()
                // at 100, drag_x 10 and the cursor at 15, the window goes to 105. The cursor is
                // then over point 10 again, so the steps do not add up.
                move(x() + int(mouse->position().x()) - drag_x, y() + int(mouse->position().y()) - drag_y);
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                dragging = false;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RunScannerEmulator(TFormKelShowDataMatrix* main)
{
    // Has no parent, so hiding the main window does not hide the emulator too. Without a main
    // window the bus folder stays empty.
    auto emulator = std::make_unique<TFormScannerEmulator>(nullptr, main ? main->environment().scan_bus_folder : QString());
    FormScannerEmulator = emulator.get();
    // The main window comes back however the emulator ends, an error included.
    struct Restore {
        TFormKelShowDataMatrix* main;
        ~Restore()
        {
            // restore is declared after emulator and is therefore destroyed first: the global is
            // cleared and the main window is back before the emulator is deleted.
            FormScannerEmulator = nullptr;
            if (main)
                main->show();
        }
    } restore{main};
    if (main)
        main->hide();
    emulator->exec();
}

} // namespace kel::marking
