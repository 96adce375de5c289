// The Olekstra replies under seeded mutations: "check.json" and "confirm.json" read with their
// lists of texts, without a crash or an error but EJsonError.
#include "ReplyFuzz.h"

#include "loyalty/olekstra/OlekstraTypes.h"

namespace kel::pos::test {
namespace {

using namespace kel::pos::olekstra;

// Each input goes through both readers whichever reply it grew from, so a confirmation is also
// read as a check and the other way round.
TEST(OlekstraFuzz, RepliesReadOrRefusedNeverACrash)
{
    // The three seeds differ in shape: a full check with nested lists, a blocked card with no
    // rows, and a confirmation with no card. They also supply the second half when the mutator
    // splices two replies.
    const QList<QByteArray> corpus{
        R"({"drugstoreId": "D-1", "voucherId": "V-77", "card": {"number": "777000111", "owner": "Иванов", "active": true,
            "planName": "План", "comment": "", "checks": ["Рецепт есть?", "Паспорт?"]},
            "rows": [{"clientPackId": "1", "clientPackName": "Аспирин", "name": "Аспирин", "quantity": 2, "price": 100.5,
            "sumWithoutDiscount": 201, "discountPercent": 10, "discountSum": 20.1, "sumToPay": 180.9, "refundSum": 20.1,
            "replacePacks": [{"packId": "9", "barcode": "460", "tradeName": "Аналог"}], "warnings": ["Проверьте"],
            "exactSumToPay": 180.9, "exactRefundSum": 20.1, "exactNonRefundSum": 0}],
            "sumWithoutDiscount": 201, "discountSum": 20.1, "sumToPay": 180.9, "exactSumToPay": 180.9,
            "exactRefundSum": 20.1, "exactNonRefundSum": 0, "warnings": [], "confirmationToken": "tok",
            "complete": true, "authorizationCode": "A1"})",
        R"({"card": {"number": "1", "active": false}, "warnings": ["Карта заблокирована"], "rows": []})",
        R"({"voucherId": "V-77", "authorizationCode": "OK-5"})",
    };
    // The three seeds are fed unchanged first, then 300 mutations unless the environment sets
    // another count.
    kel::test::RunReplyFuzz(corpus, 62004, 300, [](const QByteArray& reply) {
        const QString text = QString::fromUtf8(reply);
        try {
            // A fresh object for each input keeps one reply's values out of the next.
            TResponse r;
            ReadOlekstraReply(text, r);
            // The volatile sum makes the compiler keep the walk over the lists. The card is tested
            // first because a reply may lack it.
            volatile qsizetype use = r.warnings.size() + (r.card ? r.card->checks.size() : 0);
            for (const TItem& item : r.rows)
                use = use + item.warnings.size() + qsizetype(item.replacePacks.size());
        } catch (const EJsonError&) {
        }
        // A separate try, so a refusal by the first reader does not skip this one.
        try {
            TConfirmResponse c;
            ReadOlekstraReply(text, c);
        } catch (const EJsonError&) {
        }
    });
}

} // namespace
} // namespace kel::pos::test
