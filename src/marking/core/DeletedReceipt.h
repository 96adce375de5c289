#pragma once
// A deleted sale receipt of this node read again for the scanner emulator: its goods lines, one
// entry per pack, then its marking codes, each with the pause that follows it.
//   if (const auto request = ParseReceiptRequest(input)) ReadDeletedReceipt(open, *request, node_id, send);
#include "fb/Value.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace kel::marking {

class DataSet;

// "1234" (pause 300 ms) or "1234 0500" (pause 500 ms): 4 to 10 digits, white space, a pause of
// three or four significant digits after any leading zeros.
struct ReceiptRequest {
    QString doc_id;   // as typed
    int pause = 300;
};
bool IsReceiptRequest(const QString& trimmed);
std::optional<ReceiptRequest> ParseReceiptRequest(const QString& trimmed);

// A receipt that cannot be sent again: "Документ 1234 не найден!" and the like.
class ReceiptError : public std::runtime_error {
public:
    explicit ReceiptError(const QString& text);
    QString text() const { return text_; }

private:
    QString text_;
};

using OpenQueryFn = std::function<DataSet&(const QString& sql, const fb::Params& params)>;
using ReceiptEntryFn = std::function<void(const QString& entry, int pause)>;

// Checks the receipt (throws ReceiptError) and hands each entry over in order: every goods line
// as many times as it holds packs (at least once; a line of negative quantity not at all), then
// every code. Database errors go on to the caller as fb::Error.
void ReadDeletedReceipt(const OpenQueryFn& open, const ReceiptRequest& request, int node_id,
                        const ReceiptEntryFn& entry);

} // namespace kel::marking
