/*
 * Holds scanned codes in an editor, one per line, previews the caret's line as a DataMatrix
 * symbol, prints labels for the lines and finds the party of a code. The free functions turn a raw
 * line into the text to encode or into a bare SGTIN, and the dialog feeds them from MemoBuffer. A
 * 500 ms timer, started at the first showing, keeps the preview current, with symbol and
 * last_previewed_text as its cache. ShowModal returns only after done has cut the lines to their
 * codes, so the opener reads the text after that.
 */
#include "marking/forms/FormBuffer.h"

#include "marking/core/DataMatrixSymbol.h"
#include "marking/forms/LabelPrinting.h"
#include "marking/core/MainConnection.h"
#include "marking/forms/MainWindow.h"
#include "marking/forms/PictureBox.h"
#include "marking/core/StockList.h"
#include "marking/forms/SymbolView.h"

#include "text/CodePage.h"

#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::marking {

TFormBuffer* FormBuffer = nullptr;
QString TFormBuffer::last_previewed_text;

namespace {

// A line up to its first blank, then up to its first tab: the code without what follows it.
QString cutAtBlanks(QString text)
{
    // Either kind of blank may come first: "A\tB C" is cut to "A\tB" and then to "A". A line that
    // begins with a blank would become empty; the callers apply TrimControl beforehand.
    if (const qsizetype p = text.indexOf(QLatin1Char(' ')); p >= 0)
        text.truncate(p);
    if (const qsizetype p = text.indexOf(QLatin1Char('\t')); p >= 0)
        text.truncate(p);
    return text;
}

// The line the caret stands on; the caret after a final line break stands on the last line.
int caretLine(const QStringList& lines, int caret_line)
{
    return caret_line == lines.size() ? int(lines.size()) - 1 : caret_line;
}

} // namespace

QStringList MemoLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Only the one empty piece after a final line break is dropped: "a\n\n" gives "a" and "".
    // Blank lines in between stay, so that an index here equals the editor's block number.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

QString LineDataMatrixText(const QStringList& lines, int index, int caret_line, const FullTagMap& tags)
{
    // An index of -1 stands for the caret's line; any other index outside the list gives an empty
    // text.
    const int i = index == -1 ? caretLine(lines, caret_line) : index;
    if (i < 0 || i >= lines.size())
        return {};
    // The layout applies to the whole line, words after the code included.
    QString text = cutAtBlanks(LatinFromRussianLayout(TrimControl(lines[i])));
    NormalizeKiz(text);
    // The patterns are tried from the most complete code to the least. A full code gets its two
    // separators here: 31 + 1 + 6 + 1 + 46 = 85 characters, the length RefreshDataMatrix requires.
    if (FullCodePattern().match(text).hasMatch())
        return text.left(31) + GS + text.mid(31, 6) + GS + text.mid(37, 46);
    if (SgtinPattern().match(text).hasMatch())
        return BuildDataMatrixText(text, tags);
    // Only the first 31 characters are kept; the remaining 6 and 46 come from PlaceholderTail, so
    // an incomplete code still yields a text of full length.
    if (CodePrefixPattern().match(text).hasMatch())
        return text.left(31) + GS + PlaceholderTail.left(6) + GS + PlaceholderTail.right(46);
    // Text that fits no pattern is returned as it stands. The preview then judges it by its length
    // alone, while sb_printClick hands it on to printing.
    return text;
}

QString SgtinOfBufferLine(const QString& line)
{
    QString text = TrimControl(line);
    text.remove(GS);
    // The separators must be gone before the length is compared: a full code then has 31 + 6 + 46
    // = 83 characters, so 84 with "01" at the second place means one extra character in front,
    // which is removed.
    if (text.size() == 84 && text.mid(1, 2) == QLatin1String("01"))
        text.remove(0, 1);
    text = LatinFromRussianLayout(text);
    if (CodePrefixPattern().match(text).hasMatch())
        text = ExtractSgtin(text);
    // Whatever was cut out above, only a text that matches the SGTIN pattern leaves this function;
    // an empty result makes sb_findClick stop without a message.
    return SgtinPattern().match(text).hasMatch() ? text : QString();
}

// FindPartyBySgtin binds the three parameters by position: department, node, SGTIN. At most one
// row comes back, and only for a party with stock left. The conditions on t drop rows without a
// matching tag, although the table is joined with a left join.
QString FindPartyBySgtinSql()
{
    // The SGTIN is a parameter: its serial may hold an apostrophe.
    return QStringLiteral(
        "select first 1 s.iid iid from stock s left join items i on i.iid=s.iid "
        "left join tag_stock t on t.sid=i.sid where s.dep_id=? and t.node_id=? and s.qtty>0 and t.sgtin=?");
}

TFormBuffer::TFormBuffer(TFormKelShowDataMatrix* main, QWidget* parent) : QDialog(parent), main_(main)
{
    FormBuffer = this;
    setObjectName(QStringLiteral("FormBuffer"));
    setWindowTitle(QStringLiteral("Буфер отсканированных SGTIN"));
    setFont(QFont(QStringLiteral("Tahoma")));
    setSizeGripEnabled(true);
    resize(984, 551);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Button);
    sb_print = new QPushButton(QStringLiteral("Печать DataMatrix"), Panel1);
    sb_print->setFixedWidth(145);
    ImageDataMatrix = new PictureBox(Panel1);
    ImageDataMatrix->setObjectName(QStringLiteral("ImageDataMatrix"));
    ImageDataMatrix->setFixedSize(37, 37);
    ImageDataMatrix->setCursor(Qt::PointingHandCursor);
    sb_find = new QToolButton(Panel1);
    sb_find->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    sb_find->setToolTip(QStringLiteral("Найти партию по КИЗу в текущей строке"));
    sb_find->setFixedSize(41, 41);
    sb_exit = new QToolButton(Panel1);
    sb_exit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    sb_exit->setFixedSize(41, 41);
    // Tool-bar buttons take no focus: after a click the caret stays in the editor, and Enter
    // there never repeats a print.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{sb_print, sb_find, sb_exit})
        button->setFocusPolicy(Qt::NoFocus);
    // A push button in a dialog is an auto-default button unless told otherwise, and Enter could
    // then press it even without focus.
    sb_print->setAutoDefault(false);
    auto* tools = new QHBoxLayout(Panel1);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    tools->addWidget(sb_print);
    tools->addStretch(1);
    tools->addWidget(ImageDataMatrix);
    tools->addSpacing(8);
    tools->addWidget(sb_find);
    tools->addWidget(sb_exit);

    MemoBuffer = new QPlainTextEdit(this);
    MemoBuffer->setObjectName(QStringLiteral("MemoBuffer"));
    QFont memoFont(QStringLiteral("Tahoma"));
    memoFont.setPixelSize(16);
    MemoBuffer->setFont(memoFont);
    MemoBuffer->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoBuffer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(MemoBuffer, 1);

    TimerRefreshDataMatrix = new QTimer(this);
    TimerRefreshDataMatrix->setInterval(500);

    QObject::connect(sb_print, &QPushButton::clicked, this, &TFormBuffer::sb_printClick);
    QObject::connect(sb_find, &QToolButton::clicked, this, &TFormBuffer::sb_findClick);
    QObject::connect(sb_exit, &QToolButton::clicked, this, &TFormBuffer::sb_exitClick);
    QObject::connect(ImageDataMatrix, &PictureBox::clicked, this, &TFormBuffer::ImageDataMatrixClick);
    QObject::connect(TimerRefreshDataMatrix, &QTimer::timeout, this, &TFormBuffer::RefreshDataMatrix);

    ImageDataMatrix->drawSymbol(nullptr, panelColor());
}

TFormBuffer::~TFormBuffer()
{
    symbol.reset();   // FormDestroy: the view keeps its own share when it still shows it
    if (FormBuffer == this)
        FormBuffer = nullptr;
}

// Read from the palette at each drawing, so the symbol's background follows a change of the
// panel's colour.
QColor TFormBuffer::panelColor() const { return Panel1->palette().color(QPalette::Button); }

QString TFormBuffer::LineDataMatrixText(int index) const
{
    return kel::marking::LineDataMatrixText(MemoLines(MemoBuffer->toPlainText()), index,
                                            MemoBuffer->textCursor().blockNumber());
}

// Runs at the first showing and then on each timer tick, so it has to be cheap when nothing
// changed. Any text that is not 85 characters long clears the picture.
void TFormBuffer::RefreshDataMatrix()
{
    // The text as the encoder gets it: a character the code page lacks is one "?".
    const QString text = fromCp1251(toCp1251(LineDataMatrixText(-1)));
    if (text.size() != 85) {
        clearPreview();
        return;
    }
    // last_previewed_text is shared by all instances and outlives the window, so equal text alone
    // does not prove that this window has a symbol to show.
    if (text == last_previewed_text && symbol)
        return;
    last_previewed_text = text;
    // A new symbol is made instead of encoding into the old one, because FormDataMatrix may still
    // hold a share of the old one.
    symbol.reset();
    symbol = CreateDataMatrixSymbol();
    // Any result other than 0 is a failure. clearPreview also forgets the text, so the next tick
    // tries to encode it again.
    if (EncodeSymbol(symbol.get(), text) != 0) {
        clearPreview();
        return;
    }
    DrawDataMatrix(symbol.get(), ImageDataMatrix, panelColor());
}

void TFormBuffer::clearPreview()
{
    last_previewed_text.clear();
    symbol.reset();
    DrawDataMatrix(nullptr, ImageDataMatrix, panelColor());
}

QString TFormBuffer::FindPartyBySgtin(const QString& sgtin)
{
    // Without a main window or a chosen department there is nothing to search in; the empty result
    // is the same as for a code that was not found.
    if (!main_ || main_->ComboBoxDepartment->currentIndex() < 0)
        return {};
    const int dep_id = main_->ComboBoxDepartment->currentData(Qt::UserRole).toInt();
    DataSet& ds = main_->OpenQuery(FindPartyBySgtinSql(), {dep_id, main_->node_id, sgtin});
    // The value is taken out of the data set before the transaction ends. No row gives an empty
    // string.
    const QString iid = ds.eof() ? QString() : DisplayText(ds.field("IID"));
    main_->connection->EndTransaction();
    return iid;
}

void TFormBuffer::sb_exitClick() { close(); }

void TFormBuffer::sb_findClick()
{
    const QStringList lines = MemoLines(MemoBuffer->toPlainText());
    const int line = caretLine(lines, MemoBuffer->textCursor().blockNumber());
    if (line < 0 || line >= lines.size())
        return;
    const QString sgtin = SgtinOfBufferLine(lines[line]);
    if (sgtin.isEmpty())
        return;
    const QString iid = FindPartyBySgtin(sgtin);
    if (iid.isEmpty() || !main_)
        return;
    main_->e_filter->setText(iid);
    // The handler is called directly instead of waiting for the filter's timer, since the loop
    // below searches the list at once.
    main_->TimerFilterTimer();
    // The window closes only when the code is found in the list. Otherwise it stays open, with the
    // main window's filter already set to the party.
    for (int i = 0; i < main_->CheckListBoxSGTIN->count(); ++i) {
        if (main_->get_sgtin(i) == sgtin) {
            main_->CheckListBoxSGTIN->setCurrentRow(i);
            close();
            return;
        }
    }
}

void TFormBuffer::sb_printClick()
{
    const QStringList lines = MemoLines(MemoBuffer->toPlainText());
    QList<LabelText> labels;
    for (int i = 0; i < lines.size(); ++i)
        labels.append({i + 1, LineDataMatrixText(i)});   // an empty line prints nothing
    // The message callback holds a guarded pointer, so a message that comes after this window is
    // deleted is dropped.
    QPointer<TFormBuffer> self(this);
    PrintDataMatrixLabels(this, labels, [self](QMessageBox::Icon icon, const QString& message) {
        if (self && self->main_ && self->main_->environment().show_message)
            self->main_->environment().show_message(self, icon, message);
    });
}

void TFormBuffer::ImageDataMatrixClick()
{
    if (!symbol || !FormDataMatrix)
        return;
    const QString text = LineDataMatrixText(-1);
    if (text.size() != 85)
        return;
    if (main_)
        FormDataMatrix->hidden_forms.append(main_);
    FormDataMatrix->hidden_forms.append(this);
    FormDataMatrix->setWindowTitle(text);
    FormDataMatrix->symbol = symbol;   // lent: this window keeps its own share
    FormDataMatrix->show();
}

void TFormBuffer::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shown again after the enlarged view: the timer runs on; only the first showing starts it.
    if (event->spontaneous() || TimerRefreshDataMatrix->isActive())
        return;
    // Called once directly, so the first picture does not wait 500 ms for the timer.
    RefreshDataMatrix();
    TimerRefreshDataMatrix->start();
}

// Used in place of exec(), whose loop ends as soon as the dialog is hidden, as it is during the
// enlarged view. This loop ends only with the finished signal.
int TFormBuffer::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec(QEventLoop::DialogExec);
    return result();
}

// Accept, reject and closing the visible window all come through here. Stopping the timer also
// lets showEvent start it again at the next showing.
void TFormBuffer::done(int result)
{
    // FormClose: the opener reads bare codes; what was typed after a code on its line goes.
    TimerRefreshDataMatrix->stop();
    const QString text = MemoBuffer->toPlainText();
    QStringList lines = MemoLines(text);
    for (QString& line : lines)
        line = cutAtBlanks(TrimControl(line));
    // MemoLines dropped the final line break, so it is put back; otherwise a text that only ends
    // in one would count as changed.
    QString rewritten = lines.join(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        rewritten += QLatin1Char('\n');
    // setPlainText discards the caret position and the undo history, so an unchanged text is left
    // alone.
    if (rewritten != text)
        MemoBuffer->setPlainText(rewritten);
    // Comes last because it emits finished, which ends the loop in ShowModal; by then the editor
    // already holds the bare codes.
    QDialog::done(result);
}

} // namespace kel::marking
