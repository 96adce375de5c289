/*
 * Turns a typed request into a document number and a pause, then checks that document and replays
 * its goods lines and codes through a callback. The queries run one after another through the
 * caller's open function, and rows are copied into lists before the callback sees them. The checks
 * come before the first entry, so a ReceiptError means that nothing was sent.
 */
#include "marking/core/DeletedReceipt.h"

#include "marking/core/MainConnection.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace kel::marking {

namespace {

const QRegularExpression& plainForm()
{
    static const QRegularExpression re(QStringLiteral(R"(^\d{4,10}$)"));
    return re;
}

// The possessive 0*+ keeps a pause from starting with 0: "050" does not match.
const QRegularExpression& pausedForm()
{
    static const QRegularExpression re(QStringLiteral(R"(^(\d{4,10})\s+0*+(\d{3,4})$)"));
    return re;
}

} // namespace

ReceiptError::ReceiptError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}

bool IsReceiptRequest(const QString& trimmed)
{
    return plainForm().match(trimmed).hasMatch() || pausedForm().match(trimmed).hasMatch();
}

std::optional<ReceiptRequest> ParseReceiptRequest(const QString& trimmed)
{
    // "1234 0500" gives document "1234" and pause 500, as the leading zero stays outside the
    // second group.
    if (const auto m = pausedForm().match(trimmed); m.hasMatch())
        return ReceiptRequest{m.captured(1), m.captured(2).toInt()};
    if (plainForm().match(trimmed).hasMatch())
        return ReceiptRequest{trimmed, 300};
    return std::nullopt;
}

void ReadDeletedReceipt(const OpenQueryFn& open, const ReceiptRequest& request, int node_id,
                        const ReceiptEntryFn& entry)
{
    // Up to 10 digits: always a number the DOC_ID column holds.
    const qint64 doc_id = request.doc_id.toLongLong();
    const QString document = QStringLiteral("Документ ") + request.doc_id;

    // A pointer, because ds is set again to the result of each later query.
    DataSet* ds = &open(QStringLiteral("select dc.doc_id,dc.subtype,dc.status,dp.node_id from docs dc "
                                       "left join department dp using(dep_id) where dc.doc_id=?"),
                        {doc_id});
    if (ds->eof())
        throw ReceiptError(document + QStringLiteral(" не найден!"));
    if (IntOrZero(ds->field("SUBTYPE")) != 40)
        throw ReceiptError(document + QStringLiteral(" не является чеком!"));
    // The left join keeps a document without a department; its NULL node reads as 0.
    const int receipt_node = IntOrZero(ds->field("NODE_ID"));
    if (receipt_node != node_id)
        throw ReceiptError(document + QStringLiteral(" принадлежит другому узлу (") + QString::number(receipt_node)
                           + QStringLiteral(")!"));
    if (IntOrZero(ds->field("STATUS")) != 3)
        throw ReceiptError(document + QStringLiteral(" должен иметь статус \"Удален\"!"));

    // Each query is read to its end before anything is sent: sending runs the event loop.
    struct Line {
        QString iid;
        int packs;
    };
    QList<Line> lines;
    // The minus sign turns a stored negative quantity into a pack count: -20 with divisor 10 gives
    // 2.
    ds = &open(QStringLiteral("select iid,-qtty/divisor qtty from docitem where doc_id=? order by num"), {doc_id});
    for (; !ds->eof(); ds->next())
        lines.append({ds->field("IID").asString(), IntOrZero(ds->field("QTTY"))});
    for (const Line& line : lines) {
        // Zero or NULL counts as one pack; a negative count stays as it is and skips the loop
        // below.
        const int packs = line.packs == 0 ? 1 : line.packs;
        // The first pack of a line is followed by at least 3000 ms: three packs with pause 300
        // give 3000, 300, 300.
        for (int k = 1; k <= packs; ++k)
            entry(line.iid, k == 1 ? std::max(3000, request.pause) : request.pause);
    }

    QStringList codes;
    ds = &open(QStringLiteral("select sgtin from docitem_tags where doc_id=? order by num"), {doc_id});
    for (; !ds->eof(); ds->next())
        codes.append(ds->field("SGTIN").asString());
    // Codes get 1500 ms on top of the requested pause: 300 becomes 1800.
    const int code_pause = request.pause + 1500;
    for (const QString& code : codes)
        entry(code, code_pause);
}

} // namespace kel::marking
