// The SailPlay replies under seeded mutations: each reply class read, and what the module takes
// from it (the client's points, the cart's positions, the purchase) used as the module uses it,
// without a crash or an error but EJsonError.
#include "ReplyFuzz.h"

#include "loyalty/sailplay/SailPlayTypes.h"

namespace kel::pos::test {
namespace {

using namespace kel::pos::sailplay;

// What the module reads of a client: the points put into the bill, the birth date shown.
int UseClient(const TClientInfo& c)
{
    // A client reply may come without points, as the one with id 78 does; it then counts as 0,
    // while 300 confirmed and 50 unconfirmed give 350.
    const TClientPoints* points = c.points.get();
    return (points ? points->confirmed + points->unconfirmed : 0) + c.BirthDate().day() + int(c.origin_user_id.size());
}

// Touches the cart the way a caller would, guarding each link that may be null: the cart, the
// position and its product. A reply without a cart gives 0.
int UseCalc(const TPurchCalc& calc)
{
    int sum = 0;
    if (calc.cart)
        for (int num = 0; num < 4; ++num)
            if (const TPosition* p = calc.cart->PositionByNum(num)) {
                // For the seed's position this adds 10 discount points, 1 if NewPrice returns
                // true, and 3 for the length of the sku "100", so 14.
                Money price;
                sum += p->discount_points + (p->NewPrice(price) ? 1 : 0) + (p->product ? int(p->product->sku.size()) : 0);
            }
    return sum;
}

// Every input is offered to all five reply classes, so each class also meets replies meant for the
// others.
TEST(SailPlayFuzz, RepliesReadOrRefusedNeverACrash)
{
    // The seeds cover a token, a full and a sparse client, an error, a cart, a purchase with a
    // cart reply nested inside it, and an SMS code.
    const QList<QByteArray> corpus{
        R"({"status": "ok", "token": "tok-1", "pin_codes": ["4321"], "points_enabled": 1})",
        R"({"status": "ok", "id": 77, "phone": "79161234567", "origin_user_id": "37020001", "first_name": "Пётр",
            "last_name": "Петров", "middle_name": "Петрович", "birth_date": "1980-05-17", "sex": 1, "email": "p@x.ru",
            "points": {"confirmed": 300, "unconfirmed": 50, "spent": 0, "total": 350}})",
        R"({"status": "ok", "id": 78, "phone": "79035550011"})",
        R"({"status": "error", "message": "User not found"})",
        R"({"status": "ok", "cart": {"id": 501, "positions": [{"num": 1, "product": {"id": 1, "sku": "100", "name": "Аспирин"},
            "category": {"id": 0}, "discount_points": 10, "discount_points_max": 70, "new_price": "90.00", "min_price": "1.00",
            "points": 5, "price": "100.00", "quantity": "1", "marketing_actions": [{"alias": "a"}]}],
            "positions_count": 1, "total_discount_points_max": 70, "total_points": 5, "total_price": "100.00"},
            "marketing_actions_applied": [{"alias": "x", "name": "Акция", "client_msg": "c", "service_msg": "s"}],
            "possible_marketing_actions": []})",
        R"({"status": "ok", "purchase": {"id": 9001, "order_num": "1001", "points_delta": 5, "price": 100.5,
            "is_completed": true, "purchase_date": "2026-12-15T10:00:00Z", "store_department_id": 123, "user_id": 77},
            "cart": {"status": "ok", "cart": {"id": 501, "positions": []}}})",
        R"({"status": "ok", "sms_code": "1234"})",
    };
    kel::test::RunReplyFuzz(corpus, 62002, 250, [](const QByteArray& reply) {
        const QString text = QString::fromUtf8(reply);
        // Volatile, so the compiler cannot drop the work done on the values read.
        volatile int use = 0;
        try {
            TClientInfo client;
            SailPlayFromJson(text, client);
            use = use + UseClient(client) + int(client.StatusOk());
        } catch (const EJsonError&) {
        }
        // Each block has its own try, so a refused client reply still reaches the cart and
        // purchase readers.
        try {
            TPurchCalc calc;
            SailPlayFromJson(text, calc);
            use = use + UseCalc(calc);
        } catch (const EJsonError&) {
        }
        try {
            TPurchNew purchase;
            SailPlayFromJson(text, purchase);
            // The remainder by 7 makes the id small before it is narrowed to int. The purchase's
            // cart is a whole calculation reply, hence UseCalc on it.
            use = use + (purchase.purchase ? int(purchase.purchase->id % 7) : 0) + (purchase.cart ? UseCalc(*purchase.cart) : 0);
        } catch (const EJsonError&) {
        }
        // Token and SMS share one try, so the SMS reader runs when the token reader has accepted
        // the text.
        try {
            TToken token;
            SailPlayFromJson(text, token);
            TSMS sms;
            SailPlayFromJson(text, sms);
            use = use + int(token.token.size() + sms.sms_code.size());
        } catch (const EJsonError&) {
        }
    });
}

} // namespace
} // namespace kel::pos::test
