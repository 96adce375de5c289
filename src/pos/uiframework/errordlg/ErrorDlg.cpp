#include "ErrorDlg.h"

#include "ErrorReport.h"

#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

TErrorDlgView ErrorDlgView(const std::exception& e, bool debug, bool xp)
{
    TErrorDlgView v;
    v.Text = GetDisplayMessage(e);
    // A database error that reached here as the server said it: the user reads what failed, the
    // server's text stays behind "Подробно".
    const bool bare = GetOriginalMessage(e) == ExceptionMessage(e);
    const QString dbText = bare ? DbErrorText(e) : QString();
    if (!dbText.isEmpty())
        v.Text = dbText;
    if (v.Text.isEmpty() || dynamic_cast<const ECloseAppSilent*>(&e))
        return v;
    v.Show = true;
    const bool fatal = IsFatalException(e);
    if (fatal)
        v.Text += ErrorDlgFatalNotice;
    v.Warning = dynamic_cast<const EWarning*>(&e) || IsDbWarning(e);
    v.Caption = v.Warning ? QStringLiteral("Предупреждение") : QStringLiteral("Ошибка");
    const QString original = GetOriginalMessage(e);
    v.DetailsButton = original != ExceptionMessage(e) || !dbText.isEmpty();
    if (v.DetailsButton)
        v.Details = original;
    v.SendButton = fatal || (debug && !IsUserError(e));
    v.OwnForm = !IsVistaOrGreater() || xp;
    return v;
}

// ---------------------------------------------------------------- TfrmErrorDlg

namespace {
constexpr int kWidth = 480;
constexpr int kTopHeight = 118;
constexpr int kButtonsHeight = 42;
constexpr int kDetailsHeight = 160;

// The message box stands where the desktop's task dialog was, over the window that asked: its
// details button keeps the caption "Подробно", which the box would set anew when shown and at
// each toggle.
class TTaskDlg : public TMessageBoxEx {
public:
    using TMessageBoxEx::TMessageBoxEx;
    QAbstractButton* DetailsButton = nullptr;
    void Relabel()
    {
        if (DetailsButton)
            DetailsButton->setText(QStringLiteral("Подробно"));
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        TMessageBoxEx::showEvent(e);
        Relabel();
        // After the box's showing, which adds the button (and its own click handler) anew: the
        // caption is put back after the box's renaming at each click.
        if (DetailsButton && !FRelabelOnClick) {
            FRelabelOnClick = true;
            connect(DetailsButton, &QAbstractButton::clicked, this, [this] { Relabel(); });
        }
    }

private:
    bool FRelabelOnClick = false;
};

// Line breaks as the text controls keep them.
QString plainLines(QString s) { return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'); }

QPixmap iconPixmap(bool warning)
{
    return QApplication::style()
        ->standardIcon(warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical)
        .pixmap(32, 32);
}
} // namespace

TfrmErrorDlg::TfrmErrorDlg(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmErrorDlg"));
    setWindowTitle(QStringLiteral("Ошибка"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);
    FNotRestore = true;

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plTop = new QWidget(central);
    plTop->setObjectName(QStringLiteral("plTop"));
    plTop->setMinimumHeight(kTopHeight);
    auto* top = new QHBoxLayout(plTop);
    top->setContentsMargins(10, 10, 10, 4);
    plIcon = new QWidget(plTop);
    plIcon->setObjectName(QStringLiteral("plIcon"));
    plIcon->setFixedWidth(44);
    auto* iconLayout = new QVBoxLayout(plIcon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    Icon = new QLabel(plIcon);
    Icon->setObjectName(QStringLiteral("Icon"));
    Icon->setPixmap(iconPixmap(false));
    iconLayout->addWidget(Icon);
    iconLayout->addStretch();
    TextMemo = new QPlainTextEdit(plTop);
    TextMemo->setObjectName(QStringLiteral("TextMemo"));
    TextMemo->setReadOnly(true);
    TextMemo->setFrameShape(QFrame::NoFrame);
    TextMemo->viewport()->setAutoFillBackground(false);
    top->addWidget(plIcon);
    top->addWidget(TextMemo, 1);
    layout->addWidget(plTop, 1);

    plButtons = new QWidget(central);
    plButtons->setObjectName(QStringLiteral("plButtons"));
    plButtons->setFixedHeight(kButtonsHeight);
    auto* buttons = new QHBoxLayout(plButtons);
    buttons->setContentsMargins(10, 6, 10, 8);
    btnDetails = new QPushButton(QStringLiteral("Подробно"), plButtons);
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    btnSend = new QPushButton(QStringLiteral("Отправить"), plButtons);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnOk = new QPushButton(QStringLiteral("Ok"), plButtons);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    buttons->addWidget(btnDetails);
    buttons->addStretch();
    buttons->addWidget(btnSend);
    buttons->addWidget(btnOk);
    layout->addWidget(plButtons);

    DetailsMemo = new QPlainTextEdit(central);
    DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DetailsMemo->setFixedHeight(kDetailsHeight);
    layout->addWidget(DetailsMemo);

    setCentralWidget(central);
    resize(kWidth, kTopHeight + kButtonsHeight + kDetailsHeight);

    connect(btnDetails, &QPushButton::clicked, this, &TfrmErrorDlg::btnDetailsClick);
    connect(btnSend, &QPushButton::clicked, this, &TfrmErrorDlg::btnSendClick);
    connect(btnOk, &QPushButton::clicked, this, &QWidget::close);

    // A code scanned while the dialog is open is read and dropped, so it types nothing here.
    actScanner = CreateScannerAction(this);
    connect(actScanner, &QAction::triggered, this, [] {
        QString code;
        if (dmScanner)
            dmScanner->ReadBarCode(code);
    });
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
}

TfrmErrorDlg::~TfrmErrorDlg() = default;

void TfrmErrorDlg::FormCreate()
{
    TfrmBase::FormCreate();
    FFullHeight = height();
    FDetailsVisible = true;
    SetDetailsVisible(false);
}

void TfrmErrorDlg::SetDetailsVisible(bool value)
{
    QString caption = btnDetails->text();
    caption.replace(u'<', u' ').replace(u'>', u' ');
    caption = caption.trimmed();
    if (value) {
        btnDetails->setText(QStringLiteral("<< ") + caption);
        DetailsMemo->setVisible(true);
        setFixedSize(width(), FFullHeight);
    } else {
        // Remembered only from the full form: hiding twice must not shrink it twice.
        if (FDetailsVisible)
            FFullHeight = height();
        btnDetails->setText(caption + QStringLiteral(" >>"));
        DetailsMemo->setVisible(false);
        setFixedSize(width(), FFullHeight - DetailsMemo->height());
    }
    DetailsMemo->setEnabled(value);
    FDetailsVisible = value;
}

void TfrmErrorDlg::Fill(const TErrorDlgView& view, const std::exception* e)
{
    EnsureCreated();
    FExcept = e;
    setWindowTitle(view.Caption);
    Icon->setPixmap(iconPixmap(view.Warning));
    TextMemo->setPlainText(plainLines(view.Text));
    setProperty("messageText", view.Text);   // what the scan bus names the open dialog by
    DetailsMemo->setPlainText(plainLines(view.Details));
    btnDetails->setVisible(view.DetailsButton);
    btnSend->setVisible(view.SendButton);
}

void TfrmErrorDlg::ShowModal()
{
    EnsureCreated();
    // Over the window that asked (at the size the form's layout settles on); centred on the
    // screen when no window of the program is shown.
    if (layout())
        layout()->activate();
    if (QWidget* owner = AskingWindow()) {
        PlaceOver(this, owner);
    } else if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + std::max(0, (area.width() - width()) / 2), area.y() + std::max(0, (area.height() - height()) / 2));
    }
    btnOk->setFocus();
    FModal.Run(this);
}

void TfrmErrorDlg::closeEvent(QCloseEvent* e)
{
    // The modal loop ends even when saving the placement fails.
    struct EndLoop {
        TModalLoop& modal;
        QCloseEvent* e;
        ~EndLoop() { modal.Closed(e); }
    } end{FModal, e};
    TfrmBase::closeEvent(e);
}

void TfrmErrorDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isVisible())
                b->click();
            else
                btnOk->click();
            return;
        case Qt::Key_Escape:
            close();
            return;
        default:
            break;
        }
    }
    TfrmBase::keyPressEvent(e);
}

void TfrmErrorDlg::btnSendClick()
{
    if (!FExcept)
        return;
    try {
        SendErrorReport(*FExcept);
    } catch (const std::exception& failure) {
        // Shown on top of this dialog: the program's handler may be the one waiting for it.
        TLogger::LogExcept(failure);
        ShowException(failure);
    }
}

void TfrmErrorDlg::TaskDlgButtonClicked(int modalResult)
{
    if (modalResult == mrRetry)
        btnSendClick();
}

void TfrmErrorDlg::ExecTaskDlg(const TErrorDlgView& view)
{
    // The texts as the form got them: the box's label takes CR LF as a line break.
    TTaskDlg box(view.Warning ? QMessageBox::Warning : QMessageBox::Critical, windowTitle(), view.Text,
                 QMessageBox::Ok, AskingWindow());
    box.setObjectName(QString::fromLatin1(TaskDlgName));
    // The message's text as written: one that looks like markup ("<b>", "&lt;", an HTML error
    // page) is not rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    // Esc and the window's close button answer OK, as they do without "Отправить" (the box finds
    // no escape button of its own among OK and a second button).
    box.setEscapeButton(QMessageBox::Ok);
    // The form's scanner action serves the message box too.
    box.addAction(actScanner);
    if (view.DetailsButton) {
        box.setDetailedText(view.Details);
        for (QAbstractButton* b : box.buttons())
            if (box.buttonRole(b) == QMessageBox::ActionRole)
                box.DetailsButton = b;
        if (box.DetailsButton)
            box.DetailsButton->setObjectName(QStringLiteral("btnDetails"));
    }
    if (view.SendButton) {
        // Connected before the box's own handler: the report is sent, then the box closes.
        auto* send = new QPushButton(btnSend->text(), &box);
        send->setObjectName(QStringLiteral("btnSend"));
        connect(send, &QPushButton::clicked, this, [this] { TaskDlgButtonClicked(mrRetry); });
        box.addButton(send, QMessageBox::ActionRole);
    }
    box.exec();
}

void TfrmErrorDlg::ShowException(const std::exception& e)
{
    const TErrorDlgView view = ErrorDlgView(e, FindCmdLineSwitchN(QStringLiteral("debug")) > 0,
                                            FindCmdLineSwitchN(QStringLiteral("xp")) > 0);
    if (!view.Show)
        return;
    QPointer<TfrmErrorDlg> dlg = CreateForm<TfrmErrorDlg>(nullptr);
    // Freed however the showing ends (closing may have freed it already).
    const std::unique_ptr<QPointer<TfrmErrorDlg>, void (*)(QPointer<TfrmErrorDlg>*)> freeDialog(
        &dlg, [](QPointer<TfrmErrorDlg>* d) { delete d->data(); });
    dlg->Fill(view, &e);
    Beep(!view.Warning);
    if (view.OwnForm)
        dlg->ShowModal();
    else
        dlg->ExecTaskDlg(view);
}

} // namespace kel::pos
