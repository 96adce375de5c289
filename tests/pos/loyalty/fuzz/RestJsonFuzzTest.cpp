// The JSON layer of the REST services under seeded mutations of replies: every field kind, owned
// objects, arrays and the key look-ups read without a crash or an error but EJsonError.
#include "ReplyFuzz.h"

#include "loyalty/rest/JsonFields.h"

#include <QJsonDocument>

namespace kel::pos::test {
namespace {

// One member for each kind of plain field, so a value swapped for another type meets a reader of
// every kind listed here.
struct TLeafF : TJsonObject {
    QString text;
    int number = 0;
    qint64 big = 0;
    bool flag = false;
    Money sum;
    double qty = 0;
    // Undefined differs from the Null a default QJsonValue holds, so a member that was not written
    // stays distinct from a JSON null.
    QJsonValue raw{QJsonValue::Undefined};
    void Describe(TJsonFields& f) override
    {
        f.Field("Ftext", text);
        f.Field("Fnumber", number);
        f.Field("Fbig", big);
        f.Field("Fflag", flag);
        f.Field("Fsum", sum);
        f.Field("Fqty", qty);
        f.Field("FerrorCode", raw);
    }
};

// Describes itself recursively through child, so nested replies lead the reader into nested
// objects.
struct TTreeF : TJsonObject {
    QString status;
    // The leaf exists before reading while child starts null; making a child here as well would
    // construct trees without end.
    std::unique_ptr<TLeafF> leaf = std::make_unique<TLeafF>();
    std::unique_ptr<TTreeF> child;
    std::vector<TLeafF> rows;
    void Describe(TJsonFields& f) override
    {
        f.Field("Fstatus", status);
        f.Field("Fleaf", leaf);
        f.Field("Fchild", child);
        f.Field("Frows", rows);
    }
};

TEST(RestJsonFuzz, RepliesReadOrRefusedNeverACrash)
{
    // The seeds hold edge values: 5000000000 does not fit 32 bits, 3000000000 does not fit a
    // signed int, 1.5 is not whole, and some keys change case.
    const QList<QByteArray> corpus{
        R"({"status": "ok", "leaf": {"text": "Кар\"та", "number": 12, "big": 5000000000, "flag": true, "sum": 12.35,
            "qty": 1.25, "errorCode": 0}, "rows": [{"text": "1", "sum": "10.10"}, {"number": -4}]})",
        R"({"status": "error", "child": {"status": "ok", "child": {"leaf": null}, "rows": []}, "leaf": {}})",
        R"({"STATUS": "ok", "Rows": [{"Text": "a", "Flag": false, "Qty": "2.5"}], "unknown": [1, {"x": [null]}]})",
        R"({"errorCode": 3000000000, "description": "Сбой", "leaf": {"errorCode": 1.5}})",
    };
    kel::test::RunReplyFuzz(corpus, 62001, 300, [](const QByteArray& reply) {
        try {
            TTreeF tree;
            FromJson(reply, tree);
            // Bytes that Qt cannot parse give an empty object, so the look-ups below then search
            // an object without keys.
            const QJsonObject json = QJsonDocument::fromJson(reply).object();
            JsonErrorCode(JsonValueCI(json, QStringLiteral("errorCode")));
            JsonValueCI(json, QStringLiteral("rows"));
        } catch (const EJsonError&) {
        }
    });
}

} // namespace
} // namespace kel::pos::test
