#include "LogoForm.h"

#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "placement/WindowPlacement.h"
#include "text/CodePage.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kel::pos {

TfrmLogo* frmLogo = nullptr;

namespace {

const QString kDefaultWait = QStringLiteral("Подождите, идет загрузка ...");

// Shows a refusal through the program's exception handler (not logged: a user error).
void ShowUserError(const QString& text)
{
    if (auto* app = KelApplication::instance())
        app->handleException(std::make_exception_ptr(EUserError(text)));
}

} // namespace

TfrmLogo::TfrmLogo(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmLogo"));
    // Its placement is not taken from the settings store: it always opens centred.
    FNotRestore = true;
    setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    setCentralWidget(central);

    plLogin = new QWidget(central);
    plLogin->setObjectName(QStringLiteral("plLogin"));
    auto* grid = new QGridLayout(plLogin);
    Database = new QLabel(plLogin);
    Database->setObjectName(QStringLiteral("Database"));
    // A long path does not widen the window: it is shortened to the room there is.
    Database->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbUser = new QLabel(QStringLiteral("Сотрудник"), plLogin);
    lbPass = new QLabel(QStringLiteral("Пароль"), plLogin);
    edUser = new QLineEdit(plLogin);
    edUser->setObjectName(QStringLiteral("edUser"));
    edUser->setValidator(new TUpperCaseValidator(edUser));
    edPass = new QLineEdit(plLogin);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    edPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
    lbUser->setBuddy(edUser);
    lbPass->setBuddy(edPass);
    CapsLock = new QLabel(QStringLiteral("Caps Lock"), plLogin);
    CapsLock->setObjectName(QStringLiteral("CapsLock"));
    CapsLock->setVisible(false);
    Lang = new QLabel(plLogin);
    Lang->setObjectName(QStringLiteral("Lang"));
    // Enter presses the focused button, as in every dialog (outside a dialog a button takes
    // Enter only when told so).
    btnOk = new QPushButton(QStringLiteral("Ok"), plLogin);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setAutoDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), plLogin);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(true);
    btnCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    grid->addWidget(Database, 0, 0, 1, 3);
    grid->addWidget(lbUser, 1, 0);
    grid->addWidget(edUser, 1, 1, 1, 2);
    grid->addWidget(lbPass, 2, 0);
    grid->addWidget(edPass, 2, 1, 1, 2);
    grid->addWidget(CapsLock, 3, 1);
    grid->addWidget(Lang, 3, 2, Qt::AlignRight);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 4, 0, 1, 3);
    plLogin->setVisible(false);
    outer->addWidget(plLogin);

    plWait = new QWidget(central);
    plWait->setObjectName(QStringLiteral("plWait"));
    auto* waitLayout = new QVBoxLayout(plWait);
    lbWait = new QLabel(kDefaultWait, plWait);
    lbWait->setObjectName(QStringLiteral("lbWait"));
    PBar = new QProgressBar(plWait);
    PBar->setObjectName(QStringLiteral("PBar"));
    PBar->setTextVisible(false);
    PBar->setRange(0, 1);
    PBar->setValue(0);
    waitLayout->addWidget(lbWait);
    waitLayout->addWidget(PBar);
    plWait->setVisible(false);
    outer->addWidget(plWait);

    edUser->installEventFilter(this);
    edPass->installEventFilter(this);
    connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    actScanner = CreateScannerAction(this);
    actScanner->setEnabled(false);
    connect(actScanner, &QAction::triggered, this, [this] { actScannerExecute(); });
    if (dmScanner)
        dmScanner->Subscribe(actScanner);

    trLang = new QTimer(this);
    trLang->setObjectName(QStringLiteral("trLang"));
    trLang->setInterval(300);
    connect(trLang, &QTimer::timeout, this, [this] { UpdateIndicators(); });
    FIndicators = &ReadSystemKeyboardIndicators;

    if (!frmLogo)
        frmLogo = this;
    if (!StartProgress())
        SetStartProgress(this);
}

TfrmLogo::~TfrmLogo()
{
    CancelWait();
    if (StartProgress() == this)
        SetStartProgress(nullptr);
    if (frmLogo == this)
        frmLogo = nullptr;
}

void TfrmLogo::UpdateIndicators()
{
    TKeyboardIndicators ind;
    // Where the system cannot tell, what the typed keys have shown so far.
    if (!FIndicators || !FIndicators(ind)) {
        ind.capsLock = IsCapsLockOn();
        ind.layout = ActiveKbLayout();
    }
    CapsLock->setVisible(ind.capsLock);
    Lang->setText(GetKbLayoutName(ind.layout));
}

bool TfrmLogo::Exec(const QString& DbPath, QString& UserName, QString& APass)
{
    if (FEndRequested)
        return false;
    edUser->setText(UserName);
    edPass->clear();
    plWait->setVisible(false);
    plLogin->setVisible(true);
    actScanner->setEnabled(true);
    if (!isVisible())
        show();
    centralWidget()->layout()->activate();   // the logon panel laid out: its room for the path known
    ShowDatabase(DbPath);
    raise();
    activateWindow();
    UpdateIndicators();
    trLang->start();
    FModalResult = 0;
    (UserName.isEmpty() ? edUser : edPass)->setFocus(Qt::OtherFocusReason);

    QEventLoop loop;
    FLoop = &loop;
    if (!QCoreApplication::closingDown())
        loop.exec();
    FLoop = nullptr;
    if (FModalResult == 0)
        FModalResult = mrCancel;

    trLang->stop();
    actScanner->setEnabled(false);
    if (FModalResult != mrOk)
        return false;
    UserName = edUser->text();
    APass = edPass->text();
    return true;
}

void TfrmLogo::CancelWait() { SetModalResult(mrCancel); }

void TfrmLogo::EndRequested()
{
    FEndRequested = true;
    CancelWait();
}

void TfrmLogo::SetModalResult(int result)
{
    // The first result stands: a Cancel arriving after OK does not undo it.
    if (!FLoop || FModalResult != 0)
        return;
    FModalResult = result;
    FLoop->quit();
}

void TfrmLogo::OkClick()
{
    if (edUser->text().trimmed().isEmpty()) {
        edUser->setFocus(Qt::OtherFocusReason);
        ShowUserError(QStringLiteral("Не указан сотрудник!"));
        return;
    }
    if (edPass->text().trimmed().isEmpty()) {
        edPass->setFocus(Qt::OtherFocusReason);
        ShowUserError(QStringLiteral("Не указан пароль!"));
        return;
    }
    SetModalResult(mrOk);
}

bool TfrmLogo::eventFilter(QObject* o, QEvent* e)
{
    if ((o == edUser || o == edPass) && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (o == edUser && !edUser->text().trimmed().isEmpty()) {
                edPass->setFocus(Qt::TabFocusReason);
                edPass->selectAll();
            } else {
                // The password edit, or a blank name: OK says what is missing when something is.
                btnOk->click();
            }
            return true;
        }
    }
    return TfrmBase::eventFilter(o, e);
}

void TfrmLogo::setVisible(bool visible)
{
    if (visible && !FPlaced && !isVisible()) {
        FPlaced = true;
        EnsureCreated();   // its font scaling sizes the controls first
        SettleSize();
        // Placed before the window system has the window: it is made where it stands, and no
        // place taken later (a size change, a panel shown) ever moves it. The frame the platform
        // gives once the window exists corrects the first guess, still before it is shown.
        PlaceCentred(this, parentWidget());
        create();
        PlaceCentred(this, parentWidget());
    }
    TfrmBase::setVisible(visible);
}

void TfrmLogo::SettleSize()
{
    // Each panel as large as the larger of the two, one of them laid out to take the window's size.
    QSize panel;
    for (QWidget* p : {plLogin, plWait})
        panel = panel.expandedTo(p->sizeHint()).expandedTo(p->minimumSizeHint());
    for (QWidget* p : {plLogin, plWait})
        p->setMinimumSize(panel);
    const bool loginShown = plLogin->isVisibleTo(this);
    plLogin->setVisible(true);
    centralWidget()->layout()->activate();
    adjustSize();
    plLogin->setVisible(loginShown);
    setFixedSize(size());
}

void TfrmLogo::ShowDatabase(const QString& DbPath)
{
    Database->setToolTip(DbPath);
    const int room = Database->contentsRect().width();
    Database->setText(room > 0 ? Database->fontMetrics().elidedText(DbPath, Qt::ElideMiddle, room) : DbPath);
}

void TfrmLogo::closeEvent(QCloseEvent* e)
{
    // Closing the window while it waits is the cashier's Cancel; otherwise only the main
    // window hides it.
    if (FLoop) {
        CancelWait();
        e->ignore();
        return;
    }
    TfrmBase::closeEvent(e);
}

bool TfrmLogo::DecodeBadge(const QString& code, QString& user, QString& pass)
{
    const auto at = code.indexOf(u'@');
    if (at < 1)
        return false;
    QByteArray bytes;
    if (!HexPairsToBytes(QStringView(code).mid(at + 1), bytes))
        return false;
    user = code.left(at).toUpper();
    pass = kel::fromCp1251(bytes);
    return true;
}

void TfrmLogo::TakeBadge(const QString& code)
{
    if (!plLogin->isVisible() || !Waiting())
        return;
    QString user, pass;
    if (!DecodeBadge(code, user, pass))
        return;
    edUser->setText(user);
    edPass->setText(pass);
    edUser->setFocus(Qt::OtherFocusReason);
    btnOk->click();
}

void TfrmLogo::actScannerExecute()
{
    if (!dmScanner || !plLogin->isVisible())
        return;
    QString code;
    if (dmScanner->ReadBarCode(code, false))
        TakeBadge(code);
}

void TfrmLogo::ShowWaitPanel()
{
    if (plWait->isVisible())
        return;
    plLogin->setVisible(false);
    actScanner->setEnabled(false);
    plWait->setVisible(true);
    QCoreApplication::processEvents();
}

void TfrmLogo::ProgressStart(int MaxCount, const QString& WaitCaption)
{
    if (!isVisible())
        return;
    ShowWaitPanel();
    if (MaxCount < 2)
        MaxCount = 1;
    FStepSize = MaxCount >= 100 ? MaxCount / 100 : 1;
    FStepCount = 0;
    PBar->setRange(0, MaxCount / FStepSize);
    PBar->setValue(0);
    lbWait->setText(WaitCaption.isEmpty() ? kDefaultWait : WaitCaption);
    QCoreApplication::processEvents();
}

void TfrmLogo::ProgressStep()
{
    if (!isVisible())
        return;
    ShowWaitPanel();
    if (++FStepCount < FStepSize)
        return;
    FStepCount = 0;
    if (PBar->value() < PBar->maximum())
        PBar->setValue(PBar->value() + 1);
    QCoreApplication::processEvents();
}

} // namespace kel::pos
