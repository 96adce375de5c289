/*
 * Asks for a senior cashier's name and password in a modal dialog and hands both back to the
 * caller. Exec builds the form, presets the name and reads the edits only after mrOk. Typed input
 * and a scanned badge meet in one place: the scanner action fills both edits and clicks btnOk, so
 * OkClick checks them either way. The form checks just that both are filled; whether they are
 * right is left to the caller.
 */
#include "ChiefLogon.h"

#include "DialogError.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace kel::pos {

namespace {
const QString kLastChief = QStringLiteral("LastChief");
} // namespace

TfrmChiefLogon::TfrmChiefLogon(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmChiefLogon"));
    setWindowTitle(QStringLiteral("Старший кассир"));
    FNotRestore = true;
    auto* form = new QFormLayout(CPanel);
    edUser = new QLineEdit(CPanel);
    edUser->setObjectName(QStringLiteral("edUser"));
    edUser->setValidator(new TUpperCaseValidator(edUser));
    edPass = new QLineEdit(CPanel);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    edPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
    lbUser = new QLabel(QStringLiteral("Имя"), CPanel);
    lbUser->setBuddy(edUser);
    lbPass = new QLabel(QStringLiteral("Пароль"), CPanel);
    lbPass->setBuddy(edPass);
    form->addRow(lbUser, edUser);
    form->addRow(lbPass, edPass);
    edUser->installEventFilter(this);
    edPass->installEventFilter(this);

    actScanner = CreateScannerAction(this);
    connect(actScanner, &QAction::triggered, this, [this] {
        // Errors are caught inside the slot, because an exception must not travel out through Qt's
        // signal delivery.
        try {
            actScannerExecute();
        } catch (...) {
            ShowDialogError(std::current_exception());
        }
    });
}

void TfrmChiefLogon::FormShow()
{
    TfrmAnketa::FormShow();
    FOpenedOver.Place(this);
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
    // With a remembered name the typing starts in the password, otherwise in the name.
    QLineEdit* first = edUser->text().isEmpty() ? edUser : edPass;
    first->setFocus(Qt::OtherFocusReason);
}

bool TfrmChiefLogon::eventFilter(QObject* o, QEvent* e)
{
    if ((o == edUser || o == edPass) && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // The numeric keypad's Enter is Enter too.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        // Returning true consumes the key, so the dialog's default button does not react to the
        // same Enter while the user is still in the name. With Shift, Ctrl or Alt held, the key
        // goes on to the base class.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (o == edUser)
                edPass->setFocus(Qt::TabFocusReason);
            else
                btnOk->click();
            return true;
        }
    }
    return TfrmAnketa::eventFilter(o, e);
}

void TfrmChiefLogon::OkClick()
{
    try {
        if (edUser->text().trimmed().isEmpty()) {
            edUser->setFocus(Qt::OtherFocusReason);
            throw EUserError(QStringLiteral("Укажите имя старшего кассира"));
        }
        if (edPass->text().trimmed().isEmpty()) {
            edPass->setFocus(Qt::OtherFocusReason);
            throw EUserError(QStringLiteral("Укажите пароль"));
        }
    } catch (...) {
        // Returning before SetModalResult keeps the dialog open, with the focus on the edit found
        // empty. A text of spaces alone counts as empty.
        ShowDialogError(std::current_exception());
        return;
    }
    SetModalResult(mrOk);
}

void TfrmChiefLogon::actScannerExecute()
{
    if (!dmScanner)
        return;
    QString code;
    if (!dmScanner->ReadBarCode(code, false))
        return;
    QString user, pass;
    if (!TryDecodeLoginBarcode(code, user, pass))
        return;
    edUser->setText(user);
    edPass->setText(pass);
    btnOk->click();
}

bool TfrmChiefLogon::Exec(QString& User, QString& Pass)
{
    std::unique_ptr<TfrmChiefLogon> dlg(CreateForm<TfrmChiefLogon>());
    dlg->edUser->setText(dlg->Storage()->ReadStr(kLastChief));
    dlg->edPass->clear();
    if (dlg->ShowModal() != mrOk)
        return false;
    // Reached only after OK: a cancelled dialog leaves the caller's strings and the stored name as
    // they were.
    User = dlg->edUser->text().trimmed();
    Pass = dlg->edPass->text().trimmed();
    dlg->Storage()->WriteStr(kLastChief, User);
    return true;
}

} // namespace kel::pos
