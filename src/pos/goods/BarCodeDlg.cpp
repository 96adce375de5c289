/*
 * Asks for a code in a modal dialog and hands it back without blanks or control characters. The
 * constructor decides once whether pasting is allowed and keeps the answer in FPasteAllowed; the
 * event filter and Exec both act on that stored answer. Exec creates the form, empties the
 * clipboards if needed, shows it and cleans the text after OK.
 */
#include "BarCodeDlg.h"

#include "foundation/CommandLine.h"
#include "foundation/logon/ParamDM.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

bool ManualCodePasteAllowed()
{
    if (FindCmdLineSwitchN(QStringLiteral("develop")) > 0)
        return true;
    return glParams && glParams->TAG_MANUAL_INPUT();
}

// "46 07" followed by a tab and "1" becomes "46071". Text made only of such characters becomes
// empty, which Exec treats as no code.
QString CleanBarCode(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() > u' ')
            out += c;
    return out;
}

TfrmBarCodeDlg::TfrmBarCodeDlg(QWidget* owner) : TfrmAnketa(owner), FPasteAllowed(ManualCodePasteAllowed())
{
    setObjectName(QStringLiteral("frmBarCodeDlg"));
    // The marking utility looks for this class by name.
    setProperty("windowClass", QStringLiteral("TfrmBarCodeDlg"));
    setWindowTitle(QStringLiteral("Ручной ввод штрих-кода"));
    SetBorderStyle(bsDialog);

    auto* v = new QVBoxLayout(CPanel);
    lbBarCode = new QLabel(QStringLiteral("Штрих-код"), CPanel);
    lbBarCode->setObjectName(QStringLiteral("lbBarCode"));
    v->addWidget(lbBarCode);
    edBarCode = new QLineEdit(CPanel);
    edBarCode->setObjectName(QStringLiteral("edBarCode"));
    QFont f = edBarCode->font();
    // Qt reports a point size of -1 for a font set in pixels, so that case is enlarged by its
    // pixel size: 13 becomes 19 in whole numbers.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 1.5);
    else
        f.setPixelSize(f.pixelSize() * 3 / 2);
    edBarCode->setFont(f);
    edBarCode->setMinimumWidth(360);
    lbBarCode->setBuddy(edBarCode);
    v->addWidget(edBarCode);
    lbLength = new QLabel(QStringLiteral("0"), CPanel);
    lbLength->setObjectName(QStringLiteral("lbLength"));
    v->addWidget(lbLength);
    // Counts the text as typed, blanks included, so the figure can exceed the length of the
    // cleaned code.
    connect(edBarCode, &QLineEdit::textChanged, this,
            [this](const QString& text) { lbLength->setText(QString::number(text.size())); });

    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    if (!FPasteAllowed) {
        edBarCode->setAcceptDrops(false);
        edBarCode->installEventFilter(this);
    }
    edBarCode->setFocus();
}

TfrmBarCodeDlg::~TfrmBarCodeDlg() = default;

bool TfrmBarCodeDlg::eventFilter(QObject* o, QEvent* e)
{
    // Returning true ends the handling here, so the line edit never sees the drag. Other events go
    // on to the base class.
    if (o == edBarCode && !FPasteAllowed) {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            e->ignore();
            return true;   // a dragged code is not typed
        default:
            break;
        }
    }
    return TfrmAnketa::eventFilter(o, e);
}

bool TfrmBarCodeDlg::Exec(QString& code)
{
    std::unique_ptr<TfrmBarCodeDlg> f(CreateForm<TfrmBarCodeDlg>());
    if (!f->FPasteAllowed) {
        // X11 pastes from the selection too (middle button): both are emptied.
        if (QClipboard* cb = QGuiApplication::clipboard()) {
            cb->setText(QString(), QClipboard::Clipboard);
            // Not every platform has a selection clipboard; Qt tells whether this one does.
            if (cb->supportsSelection())
                cb->setText(QString(), QClipboard::Selection);
        }
    }
    f->edBarCode->setFocus();
    if (f->ShowModal() != mrOk)
        return false;
    const QString cleaned = CleanBarCode(f->edBarCode->text());
    if (cleaned.isEmpty())
        return false;
    // The caller's variable is written only on success; after a cancel or an empty entry it keeps
    // its old value.
    code = cleaned;
    return true;
}

} // namespace kel::pos
