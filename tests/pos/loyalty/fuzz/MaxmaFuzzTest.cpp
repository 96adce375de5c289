// The MAXMA and CloudLoyalty replies under seeded mutations: the error check and every reply
// class, without a crash or an error but the service's own (ECloudLoyaltyError) or EJsonError.
#include "ReplyFuzz.h"

#include "loyalty/cloudloyalty/CLTypes.h"
#include "loyalty/maxma/CloudLoyalty.h"
#include "loyalty/maxma/CloudLoyaltyTypes.h"

namespace kel::pos::test {
namespace {

// Checks each reply from RunReplyFuzz for a service error first, then parses the same bytes into
// ten reply classes, whatever the check decided. The helper builds an object, fills it and drops
// it, swallowing only EJsonError. T appears in no parameter, so callers have to name the class
// explicitly.
template <class T> void Read(const QByteArray& reply)
{
    try {
        T obj;
        FromJson(reply, obj);
    } catch (const EJsonError&) {
    }
}

TEST(MaxmaFuzz, RepliesReadOrRefusedNeverACrash)
{
    // Errors come in two places: at the top level, as with errorCode 6, and inside the promocode
    // of an otherwise normal calculation. "confirmation" also has two shapes, with plain numbers
    // directly in it or with a nested "bonuses" object.
    const QList<QByteArray> corpus{
        R"({"client": {"cardString": "3300000000011", "bonuses": 300, "pendingBonuses": 20, "fullName": "Петрова Анна",
            "phoneNumber": "+79161234567", "gender": 2, "isEmailSubscribed": true, "birthdate": "1980-05-17"},
            "bonuses": [{"amount": 50, "expireAt": "2027-01-01T00:00:00+03:00"}, {"amount": 10}]})",
        R"({"calculationResult": {"rows": [{"id": "1", "totalDiscount": 12.35, "discounts": {"auto": 2.35, "bonuses": 10},
            "bonuses": {"applied": 10, "collected": 3}}], "bonuses": {"applied": 10, "collected": 3, "maxToApply": 120},
            "promocode": {"applied": false, "error": {"errorCode": 0, "code": 5, "description": "Промокод не найден"}}}})",
        R"({"ticket": "T-1", "calculationResult": {"rows": []}, "clientBonuses": {"available": 120, "total": 150}})",
        R"({"confirmation": {"recoveredBonuses": 40, "cancelledBonuses": 7}})",
        R"({"errorCode": 6, "description": "Недостаточно бонусов", "hint": "Уменьшите списание"})",
        R"({"code": "1234"})",
        R"({"confirmation": {"bonuses": {"applied": 5, "collected": 2}}})",
    };
    kel::test::RunReplyFuzz(corpus, 62003, 300, [](const QByteArray& reply) {
        // This try ends before the class reads, so a reply that the check rejects as an error is
        // still parsed by all of them.
        try {
            // The check takes text while Read takes the raw bytes, so a mutation that breaks the
            // UTF-8 reaches the two differently: fromUtf8 replaces or drops invalid sequences.
            TdmCloudLoyalty::CheckReplyError(QString::fromUtf8(reply));
        } catch (const ECloudLoyaltyError&) {
        } catch (const EJsonError&) {
        }
        Read<TClientReply>(reply);
        Read<TCalcResultWrap>(reply);
        Read<TSaleResult>(reply);
        Read<TReturnReplyWrap>(reply);
        Read<TSendCodeReply>(reply);
        Read<TError>(reply);
        // The qualifier matters: TError exists both here and in the group above, and the two are
        // read separately.
        Read<cltypes::TClientBalanceEx>(reply);
        Read<cltypes::TSaleConfirmationEx>(reply);
        Read<cltypes::TReturnConfirmationEx>(reply);
        Read<cltypes::TError>(reply);
    });
}

} // namespace
} // namespace kel::pos::test
