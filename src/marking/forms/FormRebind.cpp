/*
 * Looks up a scanned marking code in the stock database and moves it to the SID of the party the
 * window was opened for. Showing the window resets it and starts a short timer, which connects and
 * reads node_id; lookups before that only clear the old results. Each change of the code field
 * runs e_sgtinChange, which fills the labels, the grid and bind_sid, and decides whether the
 * button is enabled. sb_bindClick relies on that bind_sid, writes the new SID and runs the lookup
 * again. Closing the window disconnects, and the next showing connects anew.
 */
#include "marking/forms/FormRebind.h"

#include "marking/forms/FormScanner.h"
#include "marking/core/KeyCommands.h"
#include "marking/forms/KeyPreview.h"
#include "marking/forms/MarkingStringGrid.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/StockList.h"

#include "placement/WindowPlacement.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kel::marking {

// Points to the window created last; the constructor sets it, and the destructor clears it only
// while it still points to that same window.
TFormRebind* FormRebind = nullptr;

namespace {

const QString kBindCaption = QStringLiteral("Привязать КИЗ к выбранной партии");
// The design texts of the code's labels, shown until a lookup finds the code.
const QString kSidCaption = QStringLiteral("SID");
const QString kCountCaption = QStringLiteral("Активных SGTIN:");
const QString kGoodsCaption = QStringLiteral("Название товара");

// An identifier taken from a text goes in as a number; a text that is none matches nothing.
fb::Value idParam(const QString& text)
{
    // In SQL a comparison with null is never true, so "abc" or an empty text selects no rows
    // instead of failing on conversion, while " 42 " goes in as 42.
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? fb::Value(id) : fb::Value(nullptr);
}

QLabel* label(const QString& text, QWidget* parent, int x, int y)
{
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// The code field's width: an SGTIN of the widest characters it may hold (fourteen digits and a
// serial of thirteen) in the field's own font, with the field's margins and frame; never
// narrower than the designed 277.
int sgtinFieldWidth(const QLineEdit* edit)
{
    const QFontMetrics metrics(edit->font());
    auto widest = [&](QStringView chars) {
        int w = 0;
        for (const QChar c : chars)
            w = std::max(w, metrics.horizontalAdvance(c));
        return w;
    };
    const QString digits = QStringLiteral("0123456789");
    const QString serial = digits + QStringLiteral("!\"%&'()*+,-./_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // With digits 9 pixels wide and a widest serial character of 15, the text needs 14 * 9 + 13 *
    // 15 = 321 pixels before the margins.
    const int text = 14 * widest(digits) + 13 * widest(serial);
    // What the field adds around its text, as its own size hint counts it.
    const int margins = edit->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    return std::max(277, text + margins + 1);
}

} // namespace

// Builds the window by hand at its design size of 684 by 469, without layouts; resizeEvent keeps
// the same distances from the edges afterwards. The database object is owned here but not
// connected yet.
TFormRebind::TFormRebind(std::unique_ptr<deskdb::FirebirdDatabase> database, ShowMessage show_message,
                         QWidget* parent)
    : QDialog(parent), db(std::move(database)), show_message_(std::move(show_message))
{
    setObjectName(QStringLiteral("FormRebind"));
    setWindowTitle(QStringLiteral("Перепривязка КИЗ"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(16);
    setFont(font);
    resize(684, 469);
    setMinimumSize(512, 336);

    l_title0 = label(QStringLiteral("Отсканируйте КИЗ для"), this, 8, 8);
    l_title = label(QStringLiteral("000000000000 Название товара"), this, 8, 29);
    e_sgtin = new QLineEdit(this);
    e_sgtin->setGeometry(8, 53, sgtinFieldWidth(e_sgtin), std::max(27, e_sgtin->sizeHint().height()));
    l_sid = label(kSidCaption, this, 8, 88);
    l_sid->setContextMenuPolicy(Qt::CustomContextMenu);
    l_sgtin_count = label(kCountCaption, this, 168, 88);
    l_sgtin_count->setToolTip(
        QStringLiteral("Количество активных SGTIN (статус Принят и Частично) на данном SID (первичный штрих-код)"));
    l_med_name = label(kGoodsCaption, this, 8, 114);

    sg = new QTableWidget(1, 4, this);
    sg->setGeometry(8, 138, 668, 259);
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setDefaultSectionSize(22);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg->setContextMenuPolicy(Qt::CustomContextMenu);
    const int widths[4] = {130, 130, 130, 238};
    for (int c = 0; c < 4; ++c)
        sg->setColumnWidth(c, widths[c]);
    sg->setHorizontalHeaderLabels({QStringLiteral("Код товара"), QStringLiteral("Штрих-код"), QStringLiteral("Остаток"),
                                   QStringLiteral("Отдел")});

    QFont bold(font);
    bold.setBold(true);
    // The three notes start in the same place and hidden; placeNotes stacks whichever are shown.
    // Each is sized again after the bold font is set, since the first size was taken for the
    // normal one.
    l_warning = label(QStringLiteral("Похоже, что лишних КИЗов нет"), this, 8, 416);
    l_warning->setFont(bold);
    l_warning->adjustSize();
    l_warning->setStyleSheet(QStringLiteral("color: red;"));
    l_warning->hide();
    l_message = label(QStringLiteral("КИЗ уже привязан к выбранному SID"), this, 8, 416);
    l_message->setFont(bold);
    l_message->adjustSize();
    l_message->hide();
    l_reason = label(QStringLiteral("Товар не совпадает"), this, 8, 416);
    l_reason->setFont(bold);
    l_reason->adjustSize();
    l_reason->setStyleSheet(QStringLiteral("color: red;"));
    l_reason->setToolTip(QStringLiteral("КИЗ другого товара: его можно привязать только к партии того же товара"));
    l_reason->hide();
    sb_bind = new QPushButton(kBindCaption, this);
    // Enter in a QDialog presses an auto-default button, so Enter in the code field could bind the
    // code without a click.
    sb_bind->setAutoDefault(false);
    sb_bind->setGeometry(364, 404, 312, 57);

    TimerAfterShow = new QTimer(this);
    TimerAfterShow->setInterval(10);
    TimerAfterShow->setSingleShot(true);

    pu_sid = new QMenu(this);
    pu_sid_copy = pu_sid->addAction(QStringLiteral("Копировать"));
    pu_munu = new QMenu(this);
    pu_copy = pu_munu->addAction(QStringLiteral("Копировать"));

    connect(e_sgtin, &QLineEdit::textChanged, this, &TFormRebind::e_sgtinChange);
    connect(sb_bind, &QPushButton::clicked, this, &TFormRebind::sb_bindClick);
    connect(TimerAfterShow, &QTimer::timeout, this, &TFormRebind::TimerAfterShowTimer);
    connect(l_sid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        pu_sidPopup();
        pu_sid->popup(l_sid->mapToGlobal(pos));
    });
    connect(pu_sid_copy, &QAction::triggered, this, &TFormRebind::pu_sid_copyClick);
    connect(sg, &QWidget::customContextMenuRequested, this, &TFormRebind::sgMouseDown);
    connect(pu_copy, &QAction::triggered, this, &TFormRebind::pu_copyClick);
    // Both handlers get the same event, key down first, so a flag raised by FormKeyDown is already
    // seen by FormKeyPress for that key.
    key_preview_ = new KeyPreview(this, [this](QKeyEvent* event) {
        FormKeyDown(event);
        FormKeyPress(event);
    });
    FormRebind = this;
}

TFormRebind::~TFormRebind()
{
    if (FormRebind == this)
        FormRebind = nullptr;
    if (db)
        db->disconnect();
}

// Anchored right and bottom, the grid on all sides.
void TFormRebind::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!sg)
        return;
    // The numbers repeat the design: at 684 by 469 the grid is 668 by 259 and the button lands at
    // 364, 404.
    sg->setGeometry(8, 138, width() - 16, height() - 138 - 72);
    sb_bind->move(width() - 8 - sb_bind->width(), height() - 8 - sb_bind->height());
    placeNotes();
}

// The notes beside the button, one under the other from the first one's place.
void TFormRebind::placeNotes()
{
    // At the design height of 469 this is 416. A hidden note takes no height, so the next shown
    // one moves up into its place. isHidden is asked instead of isVisible because it also answers
    // correctly while the window itself is not on screen.
    int y = height() - 53;
    for (QLabel* note : {l_reason, l_message, l_warning}) {
        note->move(8, y);
        if (!note->isHidden())
            y += note->height();
    }
}

// Returns the SGTIN held in a text: a plain SGTIN as prepared, or the first two groups of a full
// code joined, or an empty string. A result must come back unchanged when passed in again, because
// e_sgtinChange writes it to the field and is called once more.
QString TFormRebind::extract_sgtin(const QString& text)
{
    const QString prepared = PrepareScannedCode(text);
    if (SgtinPattern().match(prepared).hasMatch())
        return prepared;
    const auto m = FullCodePattern().match(prepared);
    if (m.hasMatch())
        return m.captured(1) + m.captured(2);
    return {};
}

// Counts the header as row 0, so the count is one more than the table's own, and sgCell and
// setSgCell subtract one again.
int TFormRebind::sgRowCount() const { return sg->rowCount() + 1; }

void TFormRebind::setSgRowCount(int count) { sg->setRowCount(std::max(count - 1, 0)); }

QString TFormRebind::sgCell(int column, int row) const
{
    if (row < 1 || row >= sgRowCount())
        return {};
    const QTableWidgetItem* item = sg->item(row - 1, column);
    return item ? item->text() : QString();
}

// The row must lie between 1 and sgRowCount() - 1. The table takes ownership of the new item and
// deletes the one it replaces.
void TFormRebind::setSgCell(int column, int row, const QString& text)
{
    sg->setItem(row - 1, column, new QTableWidgetItem(text));
}

// Brings the window back to its state before a lookup: one blank grid row, no notes, no bind_sid
// and a disabled button. party_iid and goods_name must be set before the window is shown, as the
// title is built from them here.
void TFormRebind::reset(bool clear_code)
{
    if (clear_code) {
        // Without the blocker, clearing the field would run e_sgtinChange, which calls reset
        // again.
        const QSignalBlocker block(e_sgtin);
        e_sgtin->clear();
    }
    sb_bind->setEnabled(false);
    setSgRowCount(2);
    for (int c = 0; c < 4; ++c)
        setSgCell(c, 1, QString());
    sb_bind->setText(kBindCaption);
    l_title->setText(party_iid + QLatin1Char(' ') + goods_name);
    l_title->adjustSize();
    l_warning->hide();
    l_message->hide();
    l_reason->hide();
    bind_sid.clear();
    // The previous code's SID, count and goods go too: after a lookup that finds nothing they
    // would read as the new code's.
    l_sid->setText(kSidCaption);
    l_sid->adjustSize();
    l_sgtin_count->setText(kCountCaption);
    l_sgtin_count->adjustSize();
    l_med_name->setText(kGoodsCaption);
    l_med_name->setStyleSheet(QStringLiteral("color: black;"));
    l_med_name->adjustSize();
}

void TFormRebind::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PlaceCentred(this);
    FormShow();
}

void TFormRebind::FormShow()
{
    reset(true);
    e_sgtin->setFocus();
    TimerAfterShow->start();
}

// Connects after the window has been shown, so a failure can be reported over it and then closes
// it. node_id is needed by the lookups and by the update.
void TFormRebind::TimerAfterShowTimer()
{
    TimerAfterShow->stop();
    db->set_database(db_path, 2);
    if (!db->connect()) {
        if (show_message_)
            show_message_(this, QMessageBox::NoIcon, QStringLiteral("Ошибка подключения к БД"));
        reject();
        return;
    }
    node_id = db->select_value(QStringLiteral("select node_id from organization"));
}

void TFormRebind::e_sgtinChange()
{
    // Comes before any check, so a half-typed or unknown code never leaves the previous code's
    // results or an enabled button behind. The text stays, as the operator may still be typing it.
    reset(false);
    const QString sgtin = extract_sgtin(e_sgtin->text());
    if (sgtin.isEmpty())
        return;
    if (sgtin != e_sgtin->text()) {
        e_sgtin->setText(sgtin);   // runs the lookup for the SGTIN
        return;
    }
    if (!db->connected())
        return;

    // The code must be accepted or partly sold, hold a quantity and belong to this node.
    if (!db->select(QStringLiteral("select s.sgtin, s.sid, m.med_id, m.med_name from tag_stock s "
                                   "join items i on i.iid=s.sid left join medicine m on m.med_id=i.med_id "
                                   "where s.sgtin=? and s.state in ('A','P') and s.qtty>0 and s.node_id=?"),
                    {sgtin, idParam(node_id)}))
        return;
    // The fields are copied out now because the next select on the same db replaces the current
    // row.
    const QString sid = db->field(1).asString();
    const QString med_id = db->field(2).asString();
    const QString med_name = db->field(3).asString();
    l_sid->setText(QStringLiteral("SID ") + sid);
    l_sid->adjustSize();
    l_med_name->setText(med_name);
    l_med_name->adjustSize();
    const bool agree = med_id == goods_code;
    l_med_name->setStyleSheet(agree ? QStringLiteral("color: black;") : QStringLiteral("color: red;"));
    // Goods that differ from goods_code forbid binding. This is only the first decision: the
    // comparison with bind_sid below may still disable the button.
    sb_bind->setEnabled(agree);
    l_reason->setVisible(!agree);

    // Every party of the code's SID in the node's departments. A node without departments has
    // none: the subquery is empty and the statement still runs.
    double total = 0;
    int n = 0;
    if (db->select(QStringLiteral("select s.med_id, s.iid, s.qtty, i.divisor, d.dep_name from stock s "
                                  "join items i on i.iid=s.iid join department d on d.dep_id=s.dep_id "
                                  "where i.sid=? and s.dep_id in (select dep_id from department where node_id=?)"),
                   {idParam(sid), idParam(node_id)})) {
        for (; !db->eof(); db->next()) {
            ++n;
            const int qtty = db->field(2).isNull() ? 0 : db->field(2).asInt();
            const int divisor = db->field(3).isNull() ? 0 : db->field(3).asInt();
            // A divisor of 0 makes no packs: the parts count as they are, as the stock list shows them.
            total += divisor != 0 ? double(qtty) / divisor : double(qtty);
            // Grows the grid in blocks instead of row by row: the second party raises the count
            // from 2 to 103, and the next growth comes at party 103. The spare rows are cut off
            // after the lookup.
            if (n >= sgRowCount())
                setSgRowCount(n + 101);
            setSgCell(0, n, db->field(0).asString());
            setSgCell(1, n, db->field(1).asString());
            setSgCell(2, n, FormatQuantity(qtty, divisor));
            setSgCell(3, n, db->field(4).asString());
        }
    }
    // A department's name may need more than the designed width.
    FitColumnsToTexts(sg);

    double codes = 0;
    if (db->select(QStringLiteral("select count(*) cnt, sum(qtty) sum_qtty_sgtin from tag_stock t "
                                  "where t.sid=? and t.qtty>0 and t.state in ('A', 'P')"),
                   {idParam(sid)})) {
        l_sgtin_count->setText(QStringLiteral("Активных SGTIN: ") + db->field(0).asString());
        l_sgtin_count->adjustSize();
        // A sum over no rows is null in SQL, which counts as zero here.
        codes = db->field(1).isNull() ? 0.0 : db->field(1).asDouble();
    }

    bind_sid = db->select_value(QStringLiteral("select sid from items where iid=?"), {idParam(party_iid)});
    sb_bind->setText(QStringLiteral("Привязать КИЗ к ") + bind_sid);

    if (sid == bind_sid) {
        l_message->show();
        // The code is already where it would be moved, so the button is disabled even though the
        // goods agree.
        sb_bind->setEnabled(false);
    } else if (std::fabs(total - codes) < 0.001) {
        // The SID's stock is covered by its active codes: none of them is surplus.
        l_warning->show();
    }

    if (n > 0) {
        // One more than the parties found, for the header; with none found, one blank row is kept.
        setSgRowCount(n + 1);
    } else {
        setSgRowCount(2);
        for (int c = 0; c < 4; ++c)
            setSgCell(c, 1, QString());
    }
    placeNotes();
}

void TFormRebind::sb_bindClick()
{
    static const QRegularExpression twelveDigits(QStringLiteral("^[0-9]{12}$"));
    const QString sgtin = e_sgtin->text();
    // After a reset or a failed lookup bind_sid is empty, so the click does nothing. Twelve digits
    // also fit the 64-bit number sent to the update.
    if (!twelveDigits.match(bind_sid).hasMatch() || !SgtinPattern().match(sgtin).hasMatch())
        return;
    // One statement in a transaction of its own: committed, or rolled back with nothing changed.
    if (!db->exec(QStringLiteral("update tag_stock set sid=? where sgtin=? and node_id=?"),
                  {bind_sid.toLongLong(), sgtin, idParam(node_id)})) {
        if (show_message_)
            show_message_(this, QMessageBox::Critical, db->last_error);
        return;
    }
    if (after_bind)
        after_bind(sgtin);
    // The repeated lookup now finds the code under bind_sid, so it shows the "already bound" note
    // and disables the button.
    e_sgtinChange();
}

void TFormRebind::FormKeyDown(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // A prefix_key of 0 means that no prefix is set, leaving F1 as the only key that opens the
    // entry.
    const bool prefix = key == QtKeyOfShortcut(prefix_key) && prefix_key != 0
                        && !mods.testFlag(Qt::ShiftModifier) && !mods.testFlag(Qt::ControlModifier);
    if (!prefix && key != Qt::Key_F1)
        return;
    skip_key_press = true;
    if (FormScanner && FormScanner->exec() == QDialog::Accepted)
        e_sgtin->setText(extract_sgtin(FormScanner->e_scanner->text()));
}

void TFormRebind::FormKeyPress(QKeyEvent* event)
{
    // The entry keeps the key that closes it, so the next character is the operator's own:
    // it is let through (an Esc still closes the window) and only lowers the flag.
    if (event->text().isEmpty())
        return;
    if (skip_key_press) {
        skip_key_press = false;
        return;
    }
    if (event->key() == Qt::Key_Escape)
        reject();
}

void TFormRebind::done(int result)
{
    // A window already closed ignores a second close.
    if (!isVisible())
        return;
    db->disconnect();
    QDialog::done(result);
}

void TFormRebind::pu_sidPopup()
{
    // The bare caption means that no code has been found, so there is nothing to copy.
    pu_sid_copy->setEnabled(!l_sid->text().isEmpty() && l_sid->text() != kSidCaption);
}

// Skips the four characters of "SID " and takes twelve: "SID 123456789012" gives "123456789012".
void TFormRebind::pu_sid_copyClick() { QGuiApplication::clipboard()->setText(l_sid->text().mid(4, 12)); }

void TFormRebind::sgMouseDown(const QPoint& pos)
{
    const QModelIndex index = sg->indexAt(pos);
    // A click outside the cells leaves the current row and copy_col as they were.
    if (index.isValid()) {
        sg->setCurrentCell(index.row(), index.column());
        copy_col = index.column();
    }
    pu_munu->popup(sg->viewport()->mapToGlobal(pos));
}

// The added one turns the table's row into the grid's numbering. With no current row, -1 becomes
// the header row 0, for which sgCell returns an empty text.
void TFormRebind::pu_copyClick() { QGuiApplication::clipboard()->setText(sgCell(copy_col, sg->currentRow() + 1)); }

} // namespace kel::marking
