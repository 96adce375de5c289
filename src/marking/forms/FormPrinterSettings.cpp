/*
 * Lets the user set two label offsets while a background search lists the offsets found in the
 * stored label templates. Each showing starts a search thread with its own database attachment;
 * its finds reach the window's thread through queued signals and become grid rows. Selecting a row
 * loads that template's text through the main connection, and a double click copies its offsets
 * into the fields. Closing, showing again or destroying the window stops the search, and results
 * still queued are then dropped. SaveLabelOffsets stands apart and writes the global offsets to an
 * existing ini file.
 */
#include "marking/forms/FormPrinterSettings.h"

#include "marking/core/MainConnection.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingSettings.h"
#include "marking/core/StockList.h"

#include "fb/Result.h"
#include "fb/Transaction.h"
#include "ini/IniFile.h"
#include "placement/WindowPlacement.h"
#include "text/CodePage.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace kel::marking {

const QString kLabelTemplateFolder = QStringLiteral("Office\\BarCodes\\");
TFormPrinterSettings* FormPrinterSettings = nullptr;

namespace {

constexpr int kFieldsPanelHeight = 89;
const QString kLabelXmlSql = QStringLiteral("select rep_xml from print_forms where rep_name=? and deleted=0");
// The folder is cut off the names here and put back by get_label_xml, so both literals have to
// agree with kLabelTemplateFolder.
const QString kTemplateNamesSql =
    QStringLiteral("select trim(leading 'Office\\BarCodes\\' from REP_NAME) as rep_name from PRINT_FORMS "
                   "where REP_NAME starting 'Office\\BarCodes\\'   and DELETED=0 order by 1");

// Searches still running, so that the program's end (and a test) can wait for them.
std::mutex searches_mutex;
std::condition_variable searches_ended;
int searches_running = 0;

} // namespace

// Returns the two numbers of the first R line inside the [Init] section as text: "[Init]" followed
// by "R110,0" gives "110" and "0". The heading matches in any case, the R only as a capital. The
// next line starting with a bracket ends the section, so an R line in a later section does not
// count.
std::optional<LabelOffsets> ReadInitOffsets(const QString& template_text)
{
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression r_line(QStringLiteral(R"re(^\s*R\s*(\d+)\s*,\s*(\d+))re"));
    const QStringList lines = template_text.split(line_break);
    qsizetype i = 0;
    while (i < lines.size() && TrimControl(lines[i]).toLower() != QStringLiteral("[init]"))
        ++i;
    // Steps past the heading. When there is none, i already equals the line count and this loop
    // does not run.
    for (++i; i < lines.size(); ++i) {
        const QString line = TrimControl(lines[i]);
        if (line.startsWith(QLatin1Char('[')))
            return std::nullopt;
        const auto m = r_line.match(line);
        if (m.hasMatch())
            return LabelOffsets{m.captured(1), m.captured(2)};
    }
    return std::nullopt;
}

QString LabelTemplateText(const QByteArray& rep_xml)
{
    // The back office stores its templates as ANSI text; a byte-order mark says otherwise.
    if (rep_xml.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(rep_xml.mid(3));
    return fromCp1251(rep_xml);
}

// The search uses this overload with its own transaction, off the window's thread; the overload
// below goes through OpenQuery for the window. Both return an empty text when no undeleted
// template has the name.
QString get_label_xml(fb::Transaction& transaction, const QString& name)
{
    fb::Cursor cursor = transaction.open(kLabelXmlSql, {kLabelTemplateFolder + name});
    if (!cursor.next())
        return {};
    return LabelTemplateText(cursor["rep_xml"].asBytes());
}

QString get_label_xml(const QString& name)
{
    DataSet& ds = OpenQuery(kLabelXmlSql, {kLabelTemplateFolder + name});
    // The text is taken out before the dataset is closed, as the field belongs to the open row.
    const QString text = ds.eof() ? QString() : LabelTemplateText(ds.field("rep_xml").asBytes());
    ds.close();
    return text;
}

// Reads an optional sign, then decimal digits, or hexadecimal ones after "$" or "0x": "-$1F" gives
// -31. Empty text, inner or outer spaces and numbers beyond int, such as 3000000000, give the
// fallback.
int StrToIntDef(const QString& text, int fallback)
{
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1Char('$'))) {
        base = 16;
        digits.remove(0, 1);
    } else if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    if (digits.isEmpty())
        return fallback;
    for (const QChar c : digits) {
        // toLongLong alone would be too lenient: it takes surrounding spaces and a second sign, so
        // "--5" would pass as 5. The limit to ASCII also keeps out digits of other scripts, which
        // isDigit accepts.
        if (!(c.isDigit() && c.unicode() < 0x80) && !(base == 16 && QStringLiteral("abcdefABCDEF").contains(c)))
            return fallback;
    }
    bool ok = false;
    // The sign is applied in 64 bits, so -2147483648 still passes the range check although its
    // positive counterpart does not fit an int.
    const qlonglong value = digits.toLongLong(&ok, base) * (negative ? -1 : 1);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return fallback;
    return int(value);
}

void SaveLabelOffsets(const QString& ini_file_name)
{
    // A missing file is not created; the call then returns without an error.
    if (ini_file_name.isEmpty() || !QFileInfo(ini_file_name).isFile())
        return;
    QString error;
    auto ini = IniFile::load(ini_file_name, &error);
    // The chain stops at the first failure, so save runs only after both values were written, and
    // error holds the message of the step that failed.
    if (!ini || !ini->writeInt(kProgramName, QStringLiteral("zebra_offset_x"), zebra_offset_x, &error)
        || !ini->writeInt(kProgramName, QStringLiteral("zebra_offset_y"), zebra_offset_y, &error)
        || !ini->save(&error))
        throw std::runtime_error(error.toStdString());
}

// ---- The search --------------------------------------------------------------------------

std::function<void(const QString& name)> TThread_search_labels::before_template;

TThread_search_labels::TThread_search_labels(const fb::ConnectParams& database, TFormPrinterSettings* window)
    : database_(database), window_(window)
{
    {
        const std::lock_guard lock(searches_mutex);
        // Counted at construction and not in run(), so WaitForSearches also sees a search whose
        // thread has not begun. The count falls only at the end of run(), so an object that is
        // created must also be started.
        ++searches_running;
    }
    // This object lives on the window's thread: the rows are delivered there, and only while the
    // window is open.
    QObject::connect(this, &TThread_search_labels::labelFound, this,
                     [this](const QString& name, const QString& rx, const QString& ry) {
                         // Checked again on delivery: a row queued before the stop would otherwise
                         // still arrive in a window that has closed.
                         if (!stopped_ && window_)
                             window_->AddLabelRow(name, rx, ry);
                     }, Qt::QueuedConnection);
    QObject::connect(this, &TThread_search_labels::searchEnded, this, [this] {
        if (!stopped_ && window_)
            window_->SearchEnded();
    }, Qt::QueuedConnection);
    // The thread object deletes itself once it has finished; the window's search_ does not own it.
    QObject::connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TThread_search_labels::~TThread_search_labels() = default;

// True once no search is running, false when the time runs out first. A finished search may still
// await its deleteLater at that moment.
bool TThread_search_labels::WaitForSearches(int timeout_ms)
{
    std::unique_lock lock(searches_mutex);
    return searches_ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return searches_running == 0; });
}

void TThread_search_labels::run()
{
    // Declared before the attachment, so it is destroyed after it: whoever waits is woken only
    // when the connection is gone, whichever way run() ends.
    struct Running {
        ~Running()
        {
            const std::lock_guard lock(searches_mutex);
            --searches_running;
            searches_ended.notify_all();
        }
    } running;

    fb::Attachment attachment;
    try {
        // An attachment of its own, since this code runs beside the window's thread, which uses
        // the main connection.
        attachment = fb::Attachment::attach(database_);
        fb::Transaction transaction(attachment, fb::TxOptions::readCommittedReadOnly());
        QStringList names;
        {
            // The inner scope closes this cursor before the templates are read one by one in the
            // same transaction.
            fb::Cursor cursor = transaction.open(kTemplateNamesSql);
            while (cursor.next())
                names << cursor["rep_name"].asString();
        }
        for (const QString& name : std::as_const(names)) {
            // Looked at between templates, so a stop takes effect after the one in hand.
            if (stopped_)
                break;
            try {
                // The hook runs on the search thread, and an exception from it ends the loop just
                // as a failed read does.
                if (before_template)
                    before_template(name);
                add_label(transaction, name);
            } catch (...) {
                break;   // the remaining templates are skipped; what was found stays
            }
        }
        // Also sent after a template failed, so the scanning label goes away then too.
        if (!stopped_)
            emit searchEnded();
    } catch (...) {
        // The names could not be listed: the search ends with nothing, its label stays.
    }
    // A failing detach is swallowed, because an exception leaving run() would end the program.
    try {
        attachment.detach();
    } catch (...) {
    }
}

void TThread_search_labels::add_label(fb::Transaction& transaction, const QString& name)
{
    // The stop flag is read after the database access, which may have taken a while. A template
    // without offsets makes no row.
    if (const auto offsets = ReadInitOffsets(get_label_xml(transaction, name)); offsets && !stopped_)
        emit labelFound(name, offsets->rx, offsets->ry);
}

// ---- The window --------------------------------------------------------------------------

TFormPrinterSettings::TFormPrinterSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPrinterSettings"));
    setWindowTitle(QStringLiteral("Настройка смещения для термопринтеров с разрешением 203 dpi"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    setFont(font);
    setMinimumSize(334, 390);
    resize(688, 712);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(kFieldsPanelHeight);
    Label1 = new QLabel(QStringLiteral("Смещение по горизонтали"), Panel1);
    e_offset_x = new QLineEdit(QStringLiteral("110"), Panel1);
    e_offset_x->setObjectName(QStringLiteral("e_offset_x"));
    Label2 = new QLabel(QStringLiteral("Смещение по вертикали"), Panel1);
    e_offset_y = new QLineEdit(QStringLiteral("0"), Panel1);
    e_offset_y->setObjectName(QStringLiteral("e_offset_y"));
    Label3 = new QLabel(QStringLiteral("Смещение указывается в единицах из секции [Init] (параметр R )"), Panel1);
    Label3->setEnabled(false);
    Label3->setWordWrap(true);   // a narrow window shows the hint on more lines, never cut
    Label4 = new QLabel(QStringLiteral("Найденные этикетки:"), Panel1);
    l_wait = new QLabel(QStringLiteral("Идет сканирование..."), Panel1);
    l_wait->setStyleSheet(QStringLiteral("color: green"));
    auto* fields = new QGridLayout(Panel1);
    fields->setContentsMargins(8, 6, 8, 4);
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(e_offset_x, 0, 1);
    fields->addWidget(Label3, 0, 2, 2, 2, Qt::AlignLeft | Qt::AlignVCenter);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(e_offset_y, 1, 1);
    fields->addWidget(Label4, 2, 0);
    fields->addWidget(l_wait, 2, 3, Qt::AlignRight);
    fields->setColumnStretch(2, 1);

    // The grid starts with one empty row, which AddLabelRow fills before it adds others.
    sg = new QTableWidget(1, 3, this);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setFixedHeight(175);
    sg->setHorizontalHeaderLabels({QStringLiteral("Тип этикетки"), QStringLiteral("Rx"), QStringLiteral("Ry")});
    sg->setColumnWidth(0, 362);
    sg->setColumnWidth(1, 50);
    sg->setColumnWidth(2, 50);
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setDefaultSectionSize(18);
    sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->setShowGrid(true);

    MemoFile = new QPlainTextEdit(this);
    MemoFile->setObjectName(QStringLiteral("MemoFile"));
    MemoFile->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoFile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(41);
    b_cancel = new QPushButton(QStringLiteral("Отмена"), Panel2);
    b_cancel->setObjectName(QStringLiteral("b_cancel"));
    b_ok = new QPushButton(QStringLiteral("OK"), Panel2);
    b_ok->setObjectName(QStringLiteral("b_ok"));
    b_ok->setDefault(true);
    auto* buttons = new QHBoxLayout(Panel2);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->addWidget(b_cancel);
    buttons->addStretch(1);
    buttons->addWidget(b_ok);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(Panel1);
    main->addWidget(sg);
    main->addWidget(MemoFile, 1);
    main->addWidget(Panel2);

    QObject::connect(e_offset_x, &QLineEdit::textChanged, this, &TFormPrinterSettings::e_offsetChange);
    QObject::connect(e_offset_y, &QLineEdit::textChanged, this, &TFormPrinterSettings::e_offsetChange);
    QObject::connect(sg, &QTableWidget::cellDoubleClicked, this, &TFormPrinterSettings::sgDblClick);
    QObject::connect(sg, &QTableWidget::currentCellChanged, this,
                     [this](int row, int column) {
                         // Qt counts data rows from 0 and reports -1 when no cell is current; the
                         // sg... methods count the header as row 0, hence the + 1.
                         if (row >= 0)
                             sgSelectCell(column, row + 1);
                     });
    QObject::connect(b_ok, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(b_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The preset texts were set before the signals were connected, so the OK button needs this
    // first check.
    e_offsetChange();
}

TFormPrinterSettings::~TFormPrinterSettings()
{
    stopSearch();
    if (FormPrinterSettings == this)
        FormPrinterSettings = nullptr;
}

// Unreadable text gives -1, which lies outside the range e_offsetChange accepts and so disables
// OK.
int TFormPrinterSettings::get_offset_x() const { return StrToIntDef(TrimControl(e_offset_x->text()), -1); }
int TFormPrinterSettings::get_offset_y() const { return StrToIntDef(TrimControl(e_offset_y->text()), -1); }

void TFormPrinterSettings::e_offsetChange()
{
    const int x = get_offset_x();
    const int y = get_offset_y();
    b_ok->setEnabled(x >= 0 && x <= 10000 && y >= 0 && y <= 10000);
}

// The header counts as row 0 here and in sgRow, sgCell and sgSelectCell: a grid with one data row
// reports 2, and the data starts at row 1.
int TFormPrinterSettings::sgRowCount() const { return sg->rowCount() + 1; }
int TFormPrinterSettings::sgRow() const { return std::max(sg->currentRow(), 0) + 1; }

QString TFormPrinterSettings::sgCell(int column, int row) const
{
    if (row < 1 || row >= sgRowCount())
        return {};
    const QTableWidgetItem* item = sg->item(row - 1, column);
    return item ? item->text() : QString();
}

void TFormPrinterSettings::sgDblClick()
{
    const int row = sgRow();
    // A cell that holds no number, as in the empty starting row, keeps the offset already in the
    // field.
    const int x = StrToIntDef(sgCell(1, row), get_offset_x());
    const int y = StrToIntDef(sgCell(2, row), get_offset_y());
    e_offset_x->setText(QString::number(x));
    e_offset_y->setText(QString::number(y));
}

void TFormPrinterSettings::sgSelectCell(int /*column*/, int row)
{
    // The exception is caught here because this runs from a Qt signal, and the event loop must not
    // be unwound by it. A show_error handler, when set, takes the place of the message box.
    try {
        MemoFile->setPlainText(get_label_xml(sgCell(0, row)));
    } catch (const std::exception& e) {
        if (show_error)
            show_error(this, QString::fromUtf8(e.what()));
        else
            QMessageBox::critical(this, kProgramName, QString::fromUtf8(e.what()));
    }
}

void TFormPrinterSettings::AddLabelRow(const QString& name, const QString& rx, const QString& ry)
{
    if (closed_)
        return;
    // True once the starting row is in use. The first find sees a count of 2 and an empty cell and
    // fills that row; the second sees the filled cell and adds one.
    if (sgRowCount() > 2 || !sgCell(0, 1).isEmpty())
        sg->setRowCount(sg->rowCount() + 1);
    const int row = sg->rowCount() - 1;
    sg->setItem(row, 0, new QTableWidgetItem(name));
    sg->setItem(row, 1, new QTableWidgetItem(rx));
    sg->setItem(row, 2, new QTableWidgetItem(ry));
}

void TFormPrinterSettings::SearchEnded()
{
    if (!closed_)
        l_wait->hide();
}

void TFormPrinterSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window,
    // and must not start another search.
    if (event->spontaneous())
        return;
    PlaceCentred(this);
    // FormShow: each showing starts one search.
    stopSearch();
    // done() set this at the last closing; left set, it would make AddLabelRow drop the new
    // search's rows.
    closed_ = false;
    auto* search = new TThread_search_labels(database, this);
    search_ = search;
    search->start();
}

void TFormPrinterSettings::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitFieldsPanel();
}

void TFormPrinterSettings::fitFieldsPanel()
{
    // The field panel keeps its design height until the wrapped hint needs more.
    QLayout* fields = Panel1->layout();
    // The outer layout has no margins, so the dialog's width is also the panel's. A layout whose
    // height does not depend on its width gives 0, and the design height holds.
    const int need = fields && fields->hasHeightForWidth() ? fields->totalHeightForWidth(width()) : 0;
    Panel1->setFixedHeight(std::max(kFieldsPanelHeight, need));
}

void TFormPrinterSettings::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        done(QDialog::Rejected);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Both buttons and Escape end here. The field texts stay, so the offsets can still be read after
// exec() returns.
void TFormPrinterSettings::done(int result)
{
    // Once the window closes, the search hands nothing more over.
    stopSearch();
    closed_ = true;
    QDialog::done(result);
}

// May be called repeatedly: the pointer is cleared after the first stop, and the thread finishes
// and deletes itself without the window.
void TFormPrinterSettings::stopSearch()
{
    if (search_)
        search_->stop();
    search_ = nullptr;
}

} // namespace kel::marking
