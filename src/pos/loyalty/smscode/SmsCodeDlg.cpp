/*
 * Asks the cashier for an SMS code in a modal dialog and works in two modes that differ only in
 * FCode. CheckSMSCode fills FCode, so the dialog itself compares the entry and counts the wrong
 * ones; GetSMSCode leaves it empty and hands the typed text back to the caller. In both modes
 * Enter or the button leads to OkClick, which runs CheckCode and lets the base form close only if
 * nothing was thrown.
 */
#include "SmsCodeDlg.h"

#include "foundation/CommandLine.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace kel::pos {

namespace {
// Wrong entries allowed before the dialog closes as cancelled.
constexpr int kMaxWrongEntries = 3;

bool DevelopMode() { return FindCmdLineSwitchN(QStringLiteral("develop")) > 0; }
} // namespace

TfrmSmsCode::TfrmSmsCode(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmSmsCode"));
    setWindowTitle(QStringLiteral("Введите СМС код, отправленный клиенту"));

    auto* h = new QHBoxLayout(CPanel);
    Label1 = new QLabel(QStringLiteral("СМС код"), CPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    edSMS = new QLineEdit(CPanel);
    edSMS->setObjectName(QStringLiteral("edSMS"));
    edSMS->setMinimumWidth(160);
    Label1->setBuddy(edSMS);
    h->addWidget(Label1);
    h->addWidget(edSMS, 1);
    edSMS->installEventFilter(this);

    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);

    actTestSetCode = new QAction(this);
    actTestSetCode->setObjectName(QStringLiteral("actTestSetCode"));
    actTestSetCode->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X));
    actTestSetCode->setShortcutContext(Qt::WindowShortcut);
    actTestSetCode->setEnabled(DevelopMode());
    addAction(actTestSetCode);
    connect(actTestSetCode, &QAction::triggered, this, [this] { TestSetCode(); });

    edSMS->setFocus();
}

TfrmSmsCode::~TfrmSmsCode() = default;

// Focus is set again after the base handler, so whatever that handler focuses, typing starts in
// the code field.
void TfrmSmsCode::FormShow()
{
    TfrmAnketa::FormShow();
    edSMS->setFocus(Qt::OtherFocusReason);
}

bool TfrmSmsCode::eventFilter(QObject* o, QEvent* e)
{
    if (o == edSMS && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // Enter on the numeric keypad carries KeypadModifier, so it is masked out; otherwise that
        // key would fail the test for no modifiers.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            btnOk->click();
            // The key press is consumed, so the dialog's default button cannot react to it too and
            // count one wrong code twice.
            return true;
        }
    }
    return TfrmAnketa::eventFilter(o, e);
}

void TfrmSmsCode::TestSetCode()
{
    // The action is disabled without the switch; the check stays for a trigger from code.
    if (!DevelopMode())
        return;
    edSMS->setText(FCode);
}

void TfrmSmsCode::OkClick()
{
    // The refusal goes to the application's error display; the modal result set before it
    // decides whether the dialog stays open.
    if (GuardDataSlot([this] { CheckCode(); }))
        TfrmAnketa::OkClick();
}

void TfrmSmsCode::CheckCode()
{
    // An empty FCode is the GetSMSCode mode: there is nothing to compare with, and OK accepts the
    // entry as typed.
    if (FCode.isEmpty())
        return;
    if (edSMS->text().trimmed() == FCode)
        return;
    ++FAttempt;
    // Must come before the throw, which leaves the method. Attempts 1 to 3 set mrNone and the
    // dialog stays open; attempt 4 sets mrCancel, which CheckSMSCode turns into EAbort.
    SetModalResult(FAttempt <= kMaxWrongEntries ? mrNone : mrCancel);
    throw EUserError(QStringLiteral("Не правильный код!"));
}

void TfrmSmsCode::CheckSMSCode(const QString& Code)
{
    // A new form for each call starts the attempt count at 0, and the smart pointer frees the form
    // on the EAbort path as well.
    std::unique_ptr<TfrmSmsCode> dlg(CreateForm<TfrmSmsCode>());
    dlg->FCode = Code;
    if (dlg->ShowModal() != mrOk)
        throw EAbort();
}

QString TfrmSmsCode::GetSMSCode()
{
    std::unique_ptr<TfrmSmsCode> dlg(CreateForm<TfrmSmsCode>());
    if (dlg->ShowModal() != mrOk)
        return {};
    return dlg->edSMS->text().trimmed();
}

} // namespace kel::pos
