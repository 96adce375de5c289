/*
 * Shows the movements of a stock party, and of the other parties with the same SID, in a grid with
 * a running balance. ShowPartyHistory builds the window and calls Fill, which looks up the SID,
 * then its parties, then the documents of each party. PartyHistoryRows turns one party's documents
 * into rows and starts its balance at zero on each call. The statements follow one another through
 * OpenQuery, so a result is copied out before the next one opens. The transaction ends before the
 * grid is filled and the window is shown.
 */
#include "marking/forms/FormHistory.h"

#include "marking/core/MainConnection.h"
#include "marking/forms/MainWindow.h"
#include "marking/forms/MarkingStringGrid.h"

#include "fb/Value.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace kel::marking {

TFormHistory* FormHistory = nullptr;

namespace {

// The column order is shared with kWidths, HistoryRow and the closing row in Fill, which addresses
// columns 3, 4 and 5 by number; a change in one place has to be made in all of them.
const QString kHeaders[7] = {QStringLiteral("Штрих-код"),     QStringLiteral("Документ"),
                             QStringLiteral("Дата закрытия"), QStringLiteral("Тип документа"),
                             QStringLiteral("Количество"),    QStringLiteral("SGTIN, шт"),
                             QStringLiteral("Статус")};
const int kWidths[7] = {106, 75, 140, 229, 95, 97, 89};

// An IID, SID or department from the grid goes in as a number; any other text goes in as it is
// and the database refuses it.
fb::Value numberParam(const QString& text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? fb::Value(n) : fb::Value(text);
}

// A NULL becomes 0, which the code below reads as "no reference" for ref_id and "no packs" for
// divisor.
qint64 int64OrZero(const fb::Field& field) { return field.isNull() ? 0 : field.asInt64(); }

} // namespace

QString FormatPackQtty(qint64 qtty, qint64 divisor)
{
    if (divisor == 0)
        return QString::number(qtty);
    const qint64 q = qtty / divisor;   // truncates towards zero; the remainder keeps qtty's sign
    const qint64 r = qtty - q * divisor;
    if (r == 0)
        return QString::number(q);
    // With whole packs the sign shows on q and the remainder drops its own: -25 by 10 gives q =
    // -2, r = -5 and "-2,5/10". Without whole packs qtty carries the sign itself, so -3 by 10
    // gives "-3/10".
    if (q != 0)
        return QString::number(q) + QLatin1Char(',') + QString::number(r < 0 ? -r : r) + QLatin1Char('/')
               + QString::number(divisor);
    return QString::number(qtty) + QLatin1Char('/') + QString::number(divisor);
}

QString DocStatusText(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Новый");
    case 1:
        return QStringLiteral("Коррекция");
    case 2:
        return QStringLiteral("Закрыт");
    case 3:
        return QStringLiteral("Удален");
    default:
        return QString::number(status);
    }
}

// Only a document with a valid close date moves the balance; an open one still gets its row.
// Example: a closed receipt of 100 gives 100. A closed count of 90 shows "90 (-10)" when the
// divisor is 0 and sets the balance to 90. Its closed correction of -10, read next, first raises
// the balance to 100 and then lowers it to 90 again, so the shortage is not taken off twice.
std::vector<HistoryRow> PartyHistoryRows(const QString& iid, const std::vector<HistoryDoc>& docs)
{
    std::vector<HistoryRow> rows;
    rows.reserve(docs.size());
    qint64 balance = 0;
    qint64 last_count = 0;   // the stock count read last, 0 when the row before was no count
    for (const HistoryDoc& doc : docs) {
        HistoryRow& row = rows.emplace_back();
        const bool closed = doc.closedate.isValid();
        if (closed)
            row[2] = doc.closedate.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        row[0] = iid;
        row[1] = QString::number(doc.doc_id);
        row[3] = doc.type_name;
        row[4] = FormatPackQtty(doc.qtty, doc.divisor);
        row[5] = doc.tags;
        row[6] = DocStatusText(doc.status);
        if (doc.doctype == 19 || doc.doctype == 21) {
            // A count's quantity is the stock counted: show how far the balance was off.
            const qint64 difference = doc.qtty - balance;
            row[4] += QStringLiteral(" (") + (difference > 0 ? QStringLiteral("+") : QString())
                      + FormatPackQtty(difference, doc.divisor) + QLatin1Char(')');
            // Zeroed so that the addition at the end of the loop leaves exactly the counted
            // quantity.
            if (closed)
                balance = 0;
            last_count = doc.doc_id;
        } else {
            // The correction a count makes is already in the counted quantity.
            if (doc.doctype == 20 && doc.ref_id != 0 && doc.ref_id == last_count && closed) {
                // Subtracted here because the common addition below puts the same quantity back;
                // the net effect is nil.
                row[3] = QStringLiteral("Коррекция остатков (инвент)");
                balance -= doc.qtty;
            }
            // Any row that is no count ends the pairing, the correction itself included: a second
            // correction naming the same count moves the balance like any other document.
            last_count = 0;
        }
        if (closed)
            balance += doc.qtty;
    }
    return rows;
}

QString HistorySidSql() { return QStringLiteral("select sid from items where iid=?"); }

QString HistoryPartiesSql() { return QStringLiteral("select iid from items where sid=?"); }

// The party is bound four times, then the department. The order by creation day and document
// number matters, because PartyHistoryRows computes the balance in the order read and expects a
// correction directly after its count. "first 1" keeps the inner select to one row when a code has
// several stock rows; more than one row there would be a database error. Documents of status 3 are
// left out, so they do not enter the balance.
QString HistoryDocsSql()
{
    return QStringLiteral(
        "select d.doc_id doc_id,d.ref_id ref_id,d.docdate docdate,d.closedate closedate,d.doctype doctype,"
        "d.status status,t.type_name type_name,"
        "(select sum(qtty) from docitem i where i.doc_id=d.doc_id and iid=?) qtty, "
        "(select divisor from items where iid=?) divisor, "
        "(select sum((select first 1 packqtty from tag_stock ts where ts.sgtin=it.sgtin)) from docitem_tags it "
        "where it.doc_id=d.doc_id and num in (select num from docitem ii where ii.doc_id=d.doc_id and iid=?)) tags "
        "from (select distinct doc_id from docitem where iid=?) doc_id_list "
        "left join docs d using (doc_id) left join doctypes t using(doctype) "
        "where d.dep_id=? and d.status<>3 order by cast(d.createdate as date), d.doc_id");
}

// Summed over the SID, so the figure in the closing row covers all its parties and not just the
// one the window was opened for.
QString HistoryTagStockSql()
{
    return QStringLiteral("select sum(pack_stock) tags from tag_stock where sid=? and state in ('A','P')");
}

TFormHistory::TFormHistory(QWidget* parent) : QDialog(parent)
{
    FormHistory = this;
    setObjectName(QStringLiteral("FormHistory"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(877, 490);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(33);
    QFont panelFont(QStringLiteral("Tahoma"));
    panelFont.setPixelSize(16);
    panel->setFont(panelFont);
    l_med_name = new QLabel(QStringLiteral("Наименование товара"), panel);
    l_med_name->move(5, 6);

    sg = new QTableWidget(0, 7, this);
    SetUpStringGrid(sg, QStringLiteral("Tahoma"), 13, kHeaders, kWidths);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel);
    layout->addWidget(sg, 1);

    pu_history = new QMenu(this);
    pu_history_copy = pu_history->addAction(QStringLiteral("Копировать"));
    QObject::connect(pu_history_copy, &QAction::triggered, this, &TFormHistory::pu_history_copyClick);
    QObject::connect(sg, &QWidget::customContextMenuRequested, this, &TFormHistory::sgMouseDown);
}

TFormHistory::~TFormHistory()
{
    if (FormHistory == this)
        FormHistory = nullptr;
}

void TFormHistory::Fill(const QString& iid, const QString& goods_name, const QString& stock_text,
                        const QString& dep_id)
{
    setWindowTitle(QStringLiteral("История движений партии ") + iid);
    l_med_name->setText(goods_name);
    l_med_name->adjustSize();

    QString sid;
    DataSet* ds = &OpenQuery(HistorySidSql(), {numberParam(iid)});
    if (!ds->eof())
        sid = DisplayText(ds->field("SID"));

    std::vector<HistoryRow> rows;
    QString tags;
    if (!sid.isEmpty()) {
        // IIDs of equal length: the text order is the numeric one.
        std::set<QString> parties;
        // The party list is read to its end first, since the loop below opens further statements
        // through the same dataset.
        for (ds = &OpenQuery(HistoryPartiesSql(), {numberParam(sid)}); !ds->eof(); ds->next())
            parties.insert(DisplayText(ds->field("IID")));
        for (const QString& party : parties) {
            const fb::Value p = numberParam(party);
            std::vector<HistoryDoc> docs;
            for (ds = &OpenQuery(HistoryDocsSql(), {p, p, p, p, numberParam(dep_id)}); !ds->eof(); ds->next()) {
                HistoryDoc doc;
                doc.doc_id = int64OrZero(ds->field("DOC_ID"));
                doc.ref_id = int64OrZero(ds->field("REF_ID"));
                doc.doctype = IntOrZero(ds->field("DOCTYPE"));
                doc.status = IntOrZero(ds->field("STATUS"));
                doc.type_name = DisplayText(ds->field("TYPE_NAME"));
                // A NULL close date leaves the field invalid, which is how PartyHistoryRows
                // recognises an open document.
                if (const fb::Field closedate = ds->field("CLOSEDATE"); !closedate.isNull())
                    doc.closedate = closedate.asDateTime();
                doc.qtty = int64OrZero(ds->field("QTTY"));
                doc.divisor = int64OrZero(ds->field("DIVISOR"));
                doc.tags = DisplayText(ds->field("TAGS"));
                docs.push_back(std::move(doc));
            }
            // One call per party keeps the balances apart; the rows are then strung together in
            // party order.
            for (HistoryRow& row : PartyHistoryRows(party, docs))
                rows.push_back(std::move(row));
        }
        ds = &OpenQuery(HistoryTagStockSql(), {numberParam(sid)});
        if (!ds->eof())
            tags = DisplayText(ds->field("TAGS"));
    }
    // The reading is over, so the transaction is closed here and not held open for as long as the
    // user looks at the modal window.
    ds->close();
    if (FormKelShowDataMatrix && FormKelShowDataMatrix->connection)
        FormKelShowDataMatrix->connection->EndTransaction();

    // Header, the rows, the closing row.
    sg->clearContents();
    // One row more than there are documents, for the closing row.
    sg->setRowCount(int(rows.size()) + 1);
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < 7; ++c)
            sg->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    const int last = int(rows.size());
    // These cells need items of their own, because the setText calls below dereference what item()
    // returns.
    for (int c = 0; c < 7; ++c)
        sg->setItem(last, c, new QTableWidgetItem);
    // Without documents the label and the stock stay blank; the pack sum is still written if the
    // SID was found.
    if (!rows.empty()) {
        sg->item(last, 3)->setText(QStringLiteral("ОСТАТОК"));
        sg->item(last, 4)->setText(stock_text);
    }
    sg->item(last, 5)->setText(tags);
    // A close date's time needs more than the designed 140 pixels in some fonts.
    FitColumnsToTexts(sg);
}

void TFormHistory::sgMouseDown(const QPoint& pos)
{
    // The popup opens over data cells only, and acts on the cell under the pointer.
    const QModelIndex index = sg->indexAt(pos);
    if (!index.isValid())
        return;
    // The copy action reads currentRow(), so the cell under the pointer must become current before
    // the menu opens.
    sg->setCurrentCell(index.row(), index.column());
    copy_col = index.column();
    pu_history->popup(sg->viewport()->mapToGlobal(pos));
}

void TFormHistory::pu_history_copyClick()
{
    // A cell without an item puts an empty text on the clipboard.
    const QTableWidgetItem* item = sg->item(sg->currentRow(), copy_col);
    QGuiApplication::clipboard()->setText(item ? item->text() : QString());
}

void ShowPartyHistory(const QString& iid, const QString& goods_name, const QString& stock_text,
                      const QString& dep_id, QWidget* owner)
{
    TFormHistory form(owner);
    form.Fill(iid, goods_name, stock_text, dep_id);
    form.exec();
}

} // namespace kel::marking
