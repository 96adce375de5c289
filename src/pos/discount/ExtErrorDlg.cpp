/*
 * Shows a failure of an outside service in a fixed-size modal window and returns the button chosen
 * as a modal result. Show creates the dialog, Fill sets texts, icon, buttons and height for this
 * one failure, and ShowModal runs the loop until a button, Esc or closing ends it. FormShow does
 * what needs a visible window: centring, the sound, the scroll bars and the focus. Fill has to
 * come first, since FormShow uses the warning flag and the active button it sets.
 */
#include "ExtErrorDlg.h"

#include "foundation/KelExcept.h"
#include "foundation/db/MixFuncSys.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

// The designed window: 550 by 317 at 120 dpi, laid out at 96.
constexpr int kWidth = 440;
// The support box fills 112 to 208, so the buttons start at 216 and end at 244, inside the full
// height of 254.
constexpr int kSupportTop = 112;
constexpr int kSupportHeight = 96;
constexpr int kButtonsTop = kSupportTop + kSupportHeight + 8;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;

// Counts the lines as wrapped on screen, not the paragraphs: one paragraph wrapped into three rows
// counts three. A block not laid out yet counts as one.
int MemoLineCount(QPlainTextEdit* memo)
{
    int lines = 0;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    return lines;
}

} // namespace

void FitScrollBar(QPlainTextEdit* memo)
{
    // Laid out at the width the text gets without a scroll bar.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->document()->adjustSize();
    memo->viewport()->update();
    // Lets the pending layout and paint events run so that the line counts are current; user input
    // is held back, so no button can be pressed in the middle of the measuring.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const int lineHeight = memo->fontMetrics().boundingRect(QStringLiteral("Wg")).height();
    const bool over = MemoLineCount(memo) * lineHeight > memo->viewport()->height();
    memo->setVerticalScrollBarPolicy(over ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

TfrmExtErrorDlg::TfrmExtErrorDlg(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmExtErrorDlg"));
    setWindowTitle(QStringLiteral("Ошибка внешней системы"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);
    FNotRestore = true;

    auto* central = new QWidget(this);
    Image = new QLabel(central);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    Image->setGeometry(12, 12, 36, 36);

    ErrText = new QPlainTextEdit(central);
    ErrText->setObjectName(QStringLiteral("ErrText"));
    ErrText->setReadOnly(true);
    ErrText->setFrameShape(QFrame::NoFrame);
    ErrText->viewport()->setAutoFillBackground(false);
    ErrText->setGeometry(60, 10, kWidth - 70, kSupportTop - 16);

    gbSupport = new QGroupBox(QStringLiteral("Служба поддержки "), central);
    gbSupport->setObjectName(QStringLiteral("gbSupport"));
    gbSupport->setGeometry(8, kSupportTop, kWidth - 16, kSupportHeight);
    SupportText = new QPlainTextEdit(gbSupport);
    SupportText->setObjectName(QStringLiteral("SupportText"));
    SupportText->setReadOnly(true);
    SupportText->setGeometry(8, 20, kWidth - 32, kSupportHeight - 28);

    auto button = [central](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, central);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnOffline = button(QStringLiteral("Отключить"), "btnOffline");
    btnOK = button(QStringLiteral("OK"), "btnOK");
    btnRetry = button(QStringLiteral("Повторить"), "btnRetry");
    btnCancel = button(QStringLiteral("Отмена"), "btnCancel");
    // The buttons only set the result; "Отключить" reports mrIgnore, and what switching off means
    // is left to the caller.
    connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnRetry, &QPushButton::clicked, this, [this] { SetModalResult(mrRetry); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(btnOffline, &QPushButton::clicked, this, [this] { SetModalResult(mrIgnore); });

    setCentralWidget(central);
    setFixedSize(kWidth, FullHeight);
}

TfrmExtErrorDlg::~TfrmExtErrorDlg() = default;

// The parts that depend on the failure are set here, before the window is shown. An empty Support
// hides the support box and shortens the window by its height.
void TfrmExtErrorDlg::Fill(const std::exception& E, const QString& ExtName, TExtDlgButtons Buttons,
                           const QString& Support)
{
    EnsureCreated();
    setWindowTitle(ExtName);
    gbSupport->setTitle(QStringLiteral("Служба поддержки ") + ExtName);
    QString text = GetDisplayMessage(E);
    if (Buttons.testFlag(mbRetry))
        text += QStringLiteral("\r\nПопробовать еще раз?");
    ErrText->setPlainText(text);
    SupportText->setPlainText(Support);
    // An EWarning changes the icon here and the sound in FormShow; other exceptions keep the
    // critical icon set by the constructor.
    FWarning = dynamic_cast<const EWarning*>(&E) != nullptr;
    if (FWarning)
        Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));

    // Right-aligned in the order OK, "Повторить", "Отмена"; "Отключить" at the left.
    const bool support = !Support.isEmpty();
    gbSupport->setVisible(support);
    // Without the support box the buttons move up by its 96 pixels, from 216 to 120, and the
    // window shrinks from 254 to 158.
    const int buttonsTop = support ? kButtonsTop : kButtonsTop - kSupportHeight;
    int x = kWidth - 8;
    // Placed from the right edge inwards, so the loop runs in reverse of the reading order. With
    // Cancel and Retry, x goes from 432 to 344 for Cancel, then over the 8-pixel gap to 248 for
    // Retry; a hidden button takes no room.
    for (QPushButton* b : {btnCancel, btnRetry, btnOK}) {
        const bool shown = (b == btnOK && Buttons.testFlag(mbOK)) || (b == btnRetry && Buttons.testFlag(mbRetry))
                           || (b == btnCancel && Buttons.testFlag(mbCancel));
        b->setVisible(shown);
        if (shown) {
            x -= kButtonWidth;
            b->setGeometry(x, buttonsTop, kButtonWidth, kButtonHeight);
            x -= 8;
        }
    }
    btnOffline->setVisible(Buttons.testFlag(mbIgnore));
    btnOffline->setGeometry(8, buttonsTop, kButtonWidth, kButtonHeight);
    setFixedSize(kWidth, support ? FullHeight : FullHeight - kSupportHeight);

    // Enter gets the cautious answer: Cancel goes before OK, and Retry is never the default. With
    // neither of the two there is no default button and FormShow sets no focus.
    FActive = Buttons.testFlag(mbCancel) ? btnCancel : Buttons.testFlag(mbOK) ? btnOK : nullptr;
    if (FActive)
        static_cast<QPushButton*>(FActive)->setDefault(true);
}

void TfrmExtErrorDlg::FormShow()
{
    TfrmBase::FormShow();
    // Centred on the screen the dialog shows on.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    Beep(!FWarning);
    // Fitted only now because the comparison needs the viewport's real height; the support memo is
    // measured only when its box is visible.
    FitScrollBar(ErrText);
    if (gbSupport->isVisible())
        FitScrollBar(SupportText);
    if (FActive)
        FActive->setFocus();
}

int TfrmExtErrorDlg::ShowModal() { return FModal.Run(this); }

void TfrmExtErrorDlg::closeEvent(QCloseEvent* e)
{
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

void TfrmExtErrorDlg::keyPressEvent(QKeyEvent* e)
{
    // Esc is the Cancel button's, when the dialog has one.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Without a Cancel button Esc is swallowed and never reaches the base form, so the user
        // has to pick one of the offered buttons.
        if (btnCancel->isVisible())
            SetModalResult(mrCancel);
        return;
    }
    TfrmBase::keyPressEvent(e);
}

int TfrmExtErrorDlg::Show(const std::exception& E, const QString& ExtName, TExtDlgButtons Buttons,
                          const QString& Support)
{
    QPointer<TfrmExtErrorDlg> dlg = CreateForm<TfrmExtErrorDlg>(nullptr);
    // The guard holds the address of the QPointer, so it deletes the dialog also when Fill or
    // ShowModal raises, and deletes nothing if the dialog was already destroyed during the loop.
    // It must be declared after dlg to run while dlg still exists.
    const std::unique_ptr<QPointer<TfrmExtErrorDlg>, void (*)(QPointer<TfrmExtErrorDlg>*)> freeDialog(
        &dlg, [](QPointer<TfrmExtErrorDlg>* d) { delete d->data(); });
    dlg->Fill(E, ExtName, Buttons, Support);
    return dlg->ShowModal();
}

bool TfrmExtErrorDlg::ShowAskRetry(const std::exception& E, const QString& ExtName, const QString& Support)
{
    // Any result but mrRetry counts as a refusal, so a caller's retry loop goes on only after an
    // explicit choice.
    return Show(E, ExtName, TExtDlgButtons(mbCancel) | mbRetry, Support) == mrRetry;
}

void TfrmExtErrorDlg::ShowError(const std::exception& E, const QString& ExtName, const QString& Support)
{
    Show(E, ExtName, mbOK, Support);
}

} // namespace kel::pos
