/*
 * Checks the JSON layer in which a class lists its fields once, in Describe, and that one list
 * serves both ToJson and FromJson. The small structs below give it each kind of field: plain
 * values, money, owned objects, lists, a derived class and a pointer to a base class. Written text
 * is compared byte for byte or read back by Python, a parser independent of the code under test.
 * Replies are then read with missing, null, mistyped and doubled keys, and the last tests cover
 * error codes and the hand-driven TJsonWriter.
 */
#include "loyalty/rest/JsonFields.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdlib>

namespace kel::pos::test {
namespace {

struct TShopT : TJsonObject {
    QString code, name;
    void Describe(TJsonFields& f) override
    {
        f.Field("Fcode", code);
        f.Field("Fname", name);
    }
};

struct TRowT : TJsonObject {
    QString id;
    double qty = 0;
    Money price;
    void Describe(TJsonFields& f) override
    {
        f.Field("Fid", id);
        f.Field("Fqty", qty);
        f.Field("FPrice", price);
    }
};

// shop exists from the start while extra is null, so one object shows both states of an owned
// pointer when written and when read.
struct TBaseT : TJsonObject {
    int count = 0;
    qint64 big = 0;
    bool flag = false;
    QString text;
    std::unique_ptr<TShopT> shop = std::make_unique<TShopT>();
    std::unique_ptr<TShopT> extra;
    std::vector<TRowT> rows;
    void Describe(TJsonFields& f) override
    {
        f.Field("Fcount", count);
        f.Field("FBig", big);
        f.Field("Fflag", flag);
        f.Field("FText", text);
        f.Field("Fshop", shop);
        f.Field("Fextra", extra);
        f.Field("Frows", rows);
    }
};

// Calls the base's Describe first, which puts the inherited keys before its own; without that call
// they would be neither written nor read.
struct TDerivedT : TBaseT {
    QString applyBonuses = QStringLiteral("auto");
    void Describe(TJsonFields& f) override
    {
        TBaseT::Describe(f);
        f.Field("FapplyBonuses", applyBonuses);
    }
};

// The pointer has the base type, so what gets written depends on Describe being virtual.
struct TWrapT : TJsonObject {
    std::unique_ptr<TBaseT> query;
    void Describe(TJsonFields& f) override { f.Field("FcalculationQuery", query); }
};

// What python3's json makes of the text: its re-dump with sorted keys, or the error.
QString PythonReads(const QByteArray& json)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import json,sys; d=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
                                                   "print(json.dumps(d, sort_keys=True, ensure_ascii=False))")});
    py.write(json);
    // Python reads its input to the end, so without closing the channel it would wait until the
    // timeout.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    // Invalid JSON makes Python exit with an error; its text is returned, so the failed comparison
    // shows the reason.
    if (py.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(py.readAllStandardError());
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

// Only one leading F is dropped and only the first letter after it is lowered: "FTID" gives "tID".
// A name without F keeps all its letters ("Code" gives "code"), and a lone "F" is not cut to
// nothing.
TEST(JsonFieldsTest, KeyIsTheFieldNameWithoutFInLowerCaseFirst)
{
    const struct {
        const char* field;
        const char* key;
    } cases[] = {{"FcardString", "cardString"}, {"FPendingBonuses", "pendingBonuses"}, {"Fto", "to"},
                 {"Fid", "id"}, {"FTID", "tID"}, {"Code", "code"}, {"F", "f"}};
    for (const auto& c : cases)
        EXPECT_EQ(JsonKey(c.field), QString::fromLatin1(c.key)) << c.field;
}

TEST(JsonFieldsTest, WritesEveryKindAndPythonReadsTheSameValues)
{
    TBaseT b;
    b.count = -7;
    // This is 2^53 + 1; passed through a double it would come out ending in 992.
    b.big = 9007199254740993LL;   // beyond a double's exact integers
    b.flag = true;
    // Holds what a JSON string must escape, quotes, a backslash and control characters, beside
    // Cyrillic and an emoji that stay as UTF-8.
    b.text = QStringLiteral("Аптека \"Здоровье\" \\ 5\r\n\t\x01 😀");
    b.shop->code = QStringLiteral("A1");
    b.rows.resize(2);
    b.rows[0].id = QStringLiteral("1");
    b.rows[0].qty = 0.5;
    b.rows[0].price = *Money::parse(u"123.45");
    b.rows[1].id = QStringLiteral("2");
    b.rows[1].qty = 3;
    // Money counts ten-thousandths, so -500 is -0.05.
    b.rows[1].price = Money::fromRaw(-500);

    const QByteArray json = ToJson(b);
    // Keys come out in the order of Describe, so the start of the text can be compared directly.
    EXPECT_TRUE(json.startsWith("{\"count\":-7,\"big\":9007199254740993,\"flag\":true,")) << json.constData();
    EXPECT_TRUE(json.contains("\"extra\":null")) << json.constData();
    EXPECT_TRUE(json.contains("\"qty\":0.5,\"price\":123.45")) << json.constData();
    EXPECT_TRUE(json.contains("\"price\":-0.05}")) << json.constData();
    // Python sorts the keys, so this comparison checks values and nesting and not the order of
    // writing.
    EXPECT_EQ(PythonReads(json),
              QStringLiteral("{\"big\": 9007199254740993, \"count\": -7, \"extra\": null, \"flag\": true, "
                             "\"rows\": [{\"id\": \"1\", \"price\": 123.45, \"qty\": 0.5}, {\"id\": \"2\", \"price\": -0.05, \"qty\": 3}], "
                             "\"shop\": {\"code\": \"A1\", \"name\": \"\"}, "
                             "\"text\": \"Аптека \\\"Здоровье\\\" \\\\ 5\\r\\n\\t\\u0001 😀\"}"));
}

// The raw integer is split at four decimals and trailing zeros are dropped: 125000 gives 12.5,
// 1000000 gives 100 with no point, 1 gives 0.0001.
TEST(JsonFieldsTest, MoneyIsWrittenExactlyFromTheScaledInteger)
{
    const struct {
        std::int64_t raw;
        const char* text;
    } cases[] = {{125000, "12.5"},      {1000000, "100"},         {-500, "-0.05"}, {1, "0.0001"},
                 {0, "0"},              {-10000, "-1"},           {999999999999999LL, "99999999999.9999"},           {12345678901234567LL, "1234567890123.4567"},
                 {5000, "0.5"},         {9999, "0.9999"}};
    for (const auto& c : cases) {
        EXPECT_EQ(JsonMoney(Money::fromRaw(c.raw)), QByteArray(c.text)) << c.raw;
        // A reply's number passes through a double: exact to 15 significant digits.
        if (std::llabs(c.raw) >= 1000000000000000LL)
            continue;
        // Reads the amount back through a whole object, so writing and reading must agree to the
        // last ten-thousandth.
        TRowT row;
        row.price = Money::fromRaw(c.raw);
        TRowT back;
        FromJson(ToJson(row), back);
        EXPECT_EQ(back.price.raw(), c.raw) << c.text;
    }
}

TEST(JsonFieldsTest, EmptyStringsAndNullObjectsLeftOutOnRequest)
{
    TBaseT b;
    const QByteArray all = ToJson(b);
    EXPECT_TRUE(all.contains("\"text\":\"\"")) << all.constData();
    EXPECT_TRUE(all.contains("\"shop\":{\"code\":\"\",\"name\":\"\"}")) << all.constData();

    const QByteArray lean = ToJson(b, {.SkipEmptyStrings = true, .SkipNullObjects = true});
    // extra is null and goes, as does the empty text. shop is not null, so it stays as {} though
    // both its strings were left out, and the empty list stays as [].
    EXPECT_EQ(lean, QByteArray("{\"count\":0,\"big\":0,\"flag\":false,\"shop\":{},\"rows\":[]}"));
    // Numbers and booleans always stay.
    EXPECT_EQ(PythonReads(lean), QStringLiteral("{\"big\": 0, \"count\": 0, \"flag\": false, \"rows\": [], \"shop\": {}}"));
}

TEST(JsonFieldsTest, PolymorphicFieldWritesTheClassItHolds)
{
    TWrapT w;
    w.query = std::make_unique<TDerivedT>();
    const QByteArray json = ToJson(w, {.SkipEmptyStrings = true});
    EXPECT_TRUE(json.contains("\"applyBonuses\":\"auto\"")) << json.constData();

    TWrapT base;
    base.query = std::make_unique<TBaseT>();
    EXPECT_FALSE(ToJson(base).contains("applyBonuses"));
}

// A plain field whose key is missing keeps its value, which lets defaults stand. Owned objects
// differ: a missing or null key resets the pointer, as the second read shows.
TEST(JsonFieldsTest, RepliesAreMatchedIgnoringCaseAndMissingKeysKeepValues)
{
    TBaseT b;
    b.count = 5;
    b.text = QStringLiteral("kept");
    FromJson(QByteArray(R"({"COUNT": 12, "Flag": true, "shop": {"CODE": "X"}, "Extra": {"name": "N"},
                           "rows": [{"ID": "7", "qty": 1.25, "price": 10.1}], "unknown": [1, 2]})"),
             b);
    EXPECT_EQ(b.count, 12);
    EXPECT_TRUE(b.flag);
    EXPECT_EQ(b.text, QStringLiteral("kept"));
    EXPECT_EQ(b.shop->code, QStringLiteral("X"));
    // An assertion that ends the test, since the next line dereferences the pointer; the read had
    // to create the object.
    ASSERT_TRUE(b.extra);
    EXPECT_EQ(b.extra->name, QStringLiteral("N"));
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(b.rows[0].id, QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(b.rows[0].qty, 1.25);
    EXPECT_EQ(b.rows[0].price, *Money::parse(u"10.1"));

    // An object missing from the reply, or null, reads as missing.
    FromJson(QByteArray(R"({"shop": null})"), b);
    EXPECT_FALSE(b.shop);
    EXPECT_FALSE(b.extra);
}

TEST(JsonFieldsTest, UnreadableRepliesRaiseAndTryReadsLeaveTheObject)
{
    const char* notObjects[] = {"", "[]", "\"text\"", "<html>Bad gateway</html>", "{\"count\": 1", "42"};
    for (const char* text : notObjects) {
        TBaseT b;
        b.count = 3;
        // Runs before the throwing call so that the count of 3 proves the failed attempt left the
        // object as it was.
        EXPECT_FALSE(TryFromJson(QByteArray(text), b)) << text;
        EXPECT_EQ(b.count, 3);
        EXPECT_THROW(FromJson(QByteArray(text), b), EJsonError) << text;
    }
    // Conversions are strict: no rounding of 1.5 to an int, no 1 for true, no single object for a
    // list, and 1e20 does not fit an int. Unlike the texts above, these are valid JSON objects, so
    // the error has to name a field.
    const char* wrongTypes[] = {R"({"count": "many"})", R"({"count": 1.5})", R"({"flag": 1})", R"({"shop": 5})",
                                R"({"rows": {}})", R"({"rows": [1]})", R"({"count": 1e20})"};
    for (const char* text : wrongTypes) {
        TBaseT b;
        try {
            FromJson(QByteArray(text), b);
            // Records the failure without leaving the loop, so the remaining inputs are still
            // tried.
            ADD_FAILURE() << "read " << text;
        } catch (const EJsonError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка чтения ответа JSON: поле"))) << e.message().toStdString();
        }
    }
}

TEST(JsonFieldsTest, AKeyWrittenInTwoCasesIsRefusedNeverMixed)
{
    // "shop"/"SHOP" must not give the fields of one object from one of them and the look-ups of
    // another reader from the other.
    const char* twice[] = {
        R"({"count": 1, "COUNT": 2})",
        R"({"shop": {"code": "A"}, "SHOP": {"code": "B"}})",
        R"({"rows": [{"id": "1"}], "Rows": [{"id": "2"}]})",
        R"({"shop": {"code": "A", "Code": "B"}})",
        R"({"rows": [{"id": "1", "ID": "2"}]})",
    };
    // The doubled key is found at the top level, inside a nested object and inside a list's row
    // alike.
    for (const char* text : twice) {
        SCOPED_TRACE(text);
        TBaseT b;
        try {
            FromJson(QByteArray(text), b);
            ADD_FAILURE() << "read";
        } catch (const EJsonError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("дважды"))) << e.message().toStdString();
        }
    }
    // The same rule for a look-up by key.
    const QJsonObject both = QJsonDocument::fromJson(R"({"card": {"n": 1}, "CARD": {"n": 2}, "only": 3})").object();
    // A look-up raises only when the key asked for is doubled: "ONLY" finds "only" in the same
    // object, and an absent key gives an undefined value.
    EXPECT_THROW(JsonValueCI(both, QStringLiteral("card")), EJsonError);
    EXPECT_EQ(JsonValueCI(both, QStringLiteral("ONLY")).toInt(), 3);
    EXPECT_TRUE(JsonValueCI(both, QStringLiteral("none")).isUndefined());
    // Keys the class does not read may come in any number of forms.
    TBaseT b;
    FromJson(QByteArray(R"({"count": 4, "other": 1, "OTHER": 2})"), b);
    EXPECT_EQ(b.count, 4);
}

// Zero, null, false, a blank string and a missing value all mean no error. A whole number within
// int, or a string holding one, is its own code; whatever else is present gives -1, so 3000000000
// or "x" still counts as an error. The text keeps the value as received, spaces included, even
// where the code is read from the trimmed form.
TEST(JsonFieldsTest, ErrorCodeOfAnyValue)
{
    const struct {
        const char* json;
        int code;
        const char* text;
    } cases[] = {
        {"0", 0, "0"}, {"null", 0, ""}, {"false", 0, "false"}, {"\"0\"", 0, "0"}, {"\" \"", 0, " "},
        {"7", 7, "7"}, {"\" 12 \"", 12, " 12 "}, {"-2147483648", -2147483647 - 1, "-2147483648"},
        {"3000000000", -1, "3000000000"}, {"1.5", -1, "1.5"}, {"\"x\"", -1, "x"}, {"true", -1, "true"},
        {"[1]", -1, "[1]"}, {"{\"a\":1}", -1, "{\"a\":1}"},
    };
    for (const auto& c : cases) {
        // The value is wrapped in an object because QJsonDocument takes only an object or an array
        // at the top level.
        const QJsonObject o = QJsonDocument::fromJson(QByteArray("{\"v\":") + c.json + "}").object();
        QString text;
        EXPECT_EQ(JsonErrorCode(o.value(QStringLiteral("v")), &text), c.code) << c.json;
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.json;
    }
    EXPECT_EQ(JsonErrorCode(QJsonValue(QJsonValue::Undefined)), 0);
}

TEST(JsonFieldsTest, WriterEscapesWhatAProtocolPastesIn)
{
    // Pasted in unescaped, the quote would end the ticket and add a second "txid" of 999; escaped,
    // all of it stays inside the ticket and txid remains 12.
    const QString ticket = QStringLiteral("t\", \"txid\": \"999");
    const QByteArray body = TJsonWriter().Add(QStringLiteral("txid"), QStringLiteral("12")).Add(QStringLiteral("ticket"), ticket).Text();
    EXPECT_EQ(PythonReads(body), QStringLiteral("{\"ticket\": \"t\\\", \\\"txid\\\": \\\"999\", \"txid\": \"12\"}"));
    const QByteArray mixed = TJsonWriter()
                                 .Add(QStringLiteral("n"), 5)
                                 .Add(QStringLiteral("m"), Money::fromRaw(15000))
                                 .Add(QStringLiteral("b"), false)
                                 .AddNull(QStringLiteral("z"))
                                 .AddRaw(QStringLiteral("o"), QByteArray("{\"a\":1}"))
                                 .Text();
    // AddRaw puts its bytes in without quotes or escapes, so its caller has to pass complete JSON.
    EXPECT_EQ(mixed, QByteArray("{\"n\":5,\"m\":1.5,\"b\":false,\"z\":null,\"o\":{\"a\":1}}"));
}

} // namespace
} // namespace kel::pos::test
