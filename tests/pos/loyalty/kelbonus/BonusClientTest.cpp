// The signed client against a bonus server on 127.0.0.1: what it sends (read by zeep and
// checked with pow() in python), what it reads (replies written by zeep, by hand with hrefs
// and faults), failover between the two addresses, time-outs and the key's setting, and replies
// beyond the transport's bounds in a child held to 64 MB.
#include "loyalty/kelbonus/BonusClient.h"
#include "FakeBonusServer.h"
#include "../fuzz/ReplyFuzz.h"
#include "../rest/ChildCase.h"
#include "../rest/OwnCaServer.h"
#include "../rest/RawReplyServer.h"

#include "clock/Clock.h"
#include "loyalty/rest/HttpExchange.h"
#include "foundation/Logger.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslError>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace kel::pos;
using namespace kel::test;
using Failure = FakeBonusServer::Failure;

namespace {

// The pair is built on the first call and then shared by the whole run, so the fake servers, the
// clients and the python check hold the same modulus, exponent, Base64 key and pass phrase.
const TTestBonusKey& ClientKey()
{
    static const TTestBonusKey key = MakeTestBonusKey(QStringLiteral("Фраза ключа 7"));
    return key;
}

// Single-digit day, month, hour, minute and second, so the expected text 05.03.2024 07:08:09 also
// proves the zero padding.
const QDateTime SaleTime(QDate(2024, 3, 5), QTime(7, 8, 9));
constexpr qint64 Card = (qint64(1) << 40) + 5;         // above 2^31: Int64 on the wire
constexpr qint64 NewCard = (qint64(1) << 40) + 6;
// Above 2,147,483,647 but below 2^32: a document number cut to a signed 32-bit integer would come
// back negative.
constexpr qint64 Doc = 3'000'000'123;

// An address where nothing listens.
QString RefusedUrl()
{
    // Port 0 lets the system pick a free port. Closing the listener leaves that port unused, so a
    // connection is refused at once, as long as no other process takes the port in the meantime.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/soap/IBonusServer").arg(port);
}

// Hands the input to the script in a temporary file and reads its standard output as JSON. The
// checks here do not stop the test: after a failure the caller gets whatever was parsed, possibly
// an empty document, and has to check its size before indexing.
QJsonDocument RunPython(const QString& mode, const QJsonDocument& input)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("in.json")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(input.toJson());
    // Closed before the script starts, so the buffered JSON is on the disk when python opens it.
    file.close();
    QProcess p;
    // Debian's own python, the one python3-zeep installs into.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(BONUS_TEST_DIR "/bonus_soap_check.py"), mode, file.fileName()});
    EXPECT_TRUE(p.waitForFinished(120000));
    // Read before the exit code is checked, because python's own error text is the message of both
    // checks below.
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    QJsonParseError perr;
    const QJsonDocument out = QJsonDocument::fromJson(p.readAllStandardOutput(), &perr);
    EXPECT_EQ(perr.error, QJsonParseError::NoError) << err.toStdString();
    return out;
}

// zeep reads every request the server got; the signatures are checked with the public key.
QJsonArray CheckWithZeep(const QList<FakeBonusServer::Call>& calls)
{
    // The body travels as Base64 because the signature covers exact bytes, and a JSON string could
    // not carry arbitrary bytes unchanged.
    QJsonArray requests;
    for (const auto& c : calls)
        requests.append(QJsonObject{{QStringLiteral("body"), QString::fromLatin1(c.Body.toBase64())},
                                    {QStringLiteral("signature"), c.Signature}});
    // Just the public half of the key goes to the script, so a good verdict shows that the
    // signature can be checked without the private key.
    return RunPython(QStringLiteral("check"),
                     QJsonDocument(QJsonObject{{QStringLiteral("modulus"), QString::fromLatin1(ClientKey().Modulus.toHex())},
                                               {QStringLiteral("exponent"), QString::fromLatin1(ClientKey().PublicExponent.toHex())},
                                               {QStringLiteral("requests"), requests}}))
        .array();
}

// Advances like a ManualClock but lets the loopback's packets through between slices.
class TickingClock : public kel::ManualClock {
public:
    // Moves the virtual time by the whole slice but really sleeps 2 ms. With no real pause a 30 s
    // time-out could run out before the server in this process had its packets.
    void sleep(int ms) override
    {
        advance(ms);
        QThread::usleep(2000);   // 30 s of this clock last 3 s: room for a busy machine
    }
};

// Installs one object as both the clock and the sleeper, so that waiting is what moves the time.
// Declare it after the clock it refers to: locals are destroyed in reverse order, so the global
// pointers are cleared before the clock is gone.
class ScopedClock {
public:
    explicit ScopedClock(kel::ManualClock& clock)
    {
        kel::SetClock(&clock);
        kel::SetSleeper(&clock);
    }
    ~ScopedClock()
    {
        kel::SetClock(nullptr);
        kel::SetSleeper(nullptr);
    }
};

// Each test gets a new server and a new client. The server is declared first and so outlives the
// client that calls it.
class BonusClientTest : public ::testing::Test {
protected:
    // The phrase has to be set before Init, which reads the encrypted key with it; without it Init
    // would turn to the setting in KelDB.ini.
    BonusClientTest() : server(ClientKey()) { client.SetKeyPassPhrase(ClientKey().PassPhrase); }
    void InitOn(const QString& first, const QString& second = {})
    {
        // PredID 1, NodeID 7 and Delay 3 are the values the zeep check later looks for in the
        // requests.
        client.Init(1, 7, first, second, ClientKey().Base64, 3);
    }

    FakeBonusServer server;
    TBonusClient client;
};

}  // namespace

// Runs one card through a sale, a cancellation and a replacement, then examines the same requests
// twice: as the server's HTTP log holds them and as zeep reads them.
TEST_F(BonusClientTest, EveryOperationSignedAndReadableByZeep)
{
    server.SetBalance(Card, 500);
    InitOn(server.Url());
    // Starts at -1 so that a call which left the out parameter alone would be noticed; the first
    // request must still carry 0.
    int useSum = -1;
    EXPECT_EQ(client.GetBonusSum(Card, SaleTime, useSum), 500);
    EXPECT_EQ(useSum, 500);
    // Accrues 10 and pays 20. Until Confirm the balance stays 500 while the usable sum falls to
    // 500 - 20 = 480; after it the balance is 500 + 10 - 20 = 490.
    const qint64 tid = client.BillTransact(Card, Doc, 10, 20, SaleTime);
    // A transaction number above 2^32 would lose its upper bits in any 32-bit variable on the way
    // back.
    EXPECT_GT(tid, qint64(1) << 32);
    EXPECT_EQ(client.GetBonusSum(Card, SaleTime, useSum), 500);
    EXPECT_EQ(useSum, 480);   // the open transaction's payment is held
    client.Confirm(tid);
    EXPECT_EQ(client.GetBonusSum(Card, SaleTime, useSum), 490);
    // With the last argument true just the accrual is taken back: 490 - 10 = 480. The payment of
    // 20 stays in force.
    client.CancelTransact(Doc, 0, true);
    EXPECT_EQ(server.Balance(Card), 480);
    // The replacement is a transaction too, and the balance of 480 is looked for on the new card
    // after its own Confirm.
    const qint64 replaceTid = client.CardReplace(Card, NewCard, SaleTime);
    client.Confirm(replaceTid);
    EXPECT_EQ(server.Balance(NewCard), 480);
    const TBonusMoveArr all = client.GetBonusMoves(QDateTime());
    EXPECT_EQ(all.size(), 2u);
    qint64 lastId = 0;
    // Of the two movements this asks for one. lastId comes back through the reference and would be
    // the starting point of the next portion.
    TBonusMoveArr first = client.GetBonusMovesN(0, 1, lastId);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].TID, tid);
    EXPECT_EQ(lastId, tid);
    // FreeArray empties the caller's array through the reference.
    TBonusClient::FreeArray(first);
    EXPECT_TRUE(first.empty());
    EXPECT_GT(client.AddBonusesN({Card, NewCard}, 5, SaleTime, QDateTime(), 0), 0);
    EXPECT_GT(client.ResetBonuses({Card}, SaleTime, SaleTime.addDays(-1), 0), 0);
    EXPECT_EQ(server.Ledger(), (QStringList{QStringLiteral("Confirm %1").arg(tid), QStringLiteral("Reverse %1").arg(tid),
                                            QStringLiteral("Confirm %1").arg(replaceTid)}));

    // Logon comes first because Init sends it. The positions in this list serve as indexes further
    // down, for example values(2) for BillTransact2 and values(11) for AddBonusesN, so a call
    // inserted above shifts them.
    const QStringList ops{"Logon", "GetBonusSum2", "BillTransact2", "GetBonusSum2", "Confirm", "GetBonusSum2",
                          "CancelTransact", "CardReplace", "Confirm", "GetBonusMoves", "GetBonusMovesN",
                          "AddBonusesN", "ResetBonuses"};
    ASSERT_EQ(server.Operations(), ops);
    const QList<HttpTestServer::Request> log = server.Http().log();
    // One HTTP request for each operation, so nothing was sent twice. It is an assertion because
    // the loop indexes the log, ops and Calls() together.
    ASSERT_EQ(log.size(), ops.size());
    for (int i = 0; i < log.size(); ++i) {
        const auto& r = log[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
        // The quotation marks belong to the header's value, and the operation name follows the #
        // sign.
        EXPECT_EQ(r.header("SOAPAction"), "\"urn:BonusServerIntf-IBonusServer#" + ops[i].toLatin1() + "\"");
        EXPECT_EQ(r.header("NeedConfirm"), "1");
        EXPECT_EQ(r.header("Signature").size(), 64);
        EXPECT_TRUE(server.Calls()[i].SignatureOk) << i;
    }
    // The client keeps the text of its last request, which has to match the bytes received;
    // LastSign keeps the signature as a whole header line.
    EXPECT_EQ(client.LastRequest(), QString::fromUtf8(log.back().body));
    EXPECT_EQ(client.LastSign(), QStringLiteral("Signature: ") + QString::fromLatin1(log.back().header("Signature")));
    EXPECT_TRUE(client.LastResponse().contains(u"ResetBonusesResponse"));
    EXPECT_TRUE(client.LastError().isEmpty());

    // A second reading by an independent SOAP library: the fake server alone could share a
    // misunderstanding with the client.
    const QJsonArray checked = CheckWithZeep(server.Calls());
    ASSERT_EQ(checked.size(), ops.size());
    for (int i = 0; i < checked.size(); ++i) {
        const QJsonObject c = checked[i].toObject();
        SCOPED_TRACE(ops[i].toStdString());
        EXPECT_FALSE(c.contains(u"zeep_error")) << c.value(u"zeep_error").toString().toStdString();
        EXPECT_TRUE(c.value(u"signature_ok").toBool());
        EXPECT_EQ(c.value(u"operation").toString(), ops[i]);
        EXPECT_EQ(c.value(u"namespace").toString(), u"urn:BonusServerIntf-IBonusServer");
        EXPECT_EQ(c.value(u"encodingStyle").toString(), u"http://schemas.xmlsoap.org/soap/encoding/");
        EXPECT_TRUE(c.value(u"qualified").toArray().isEmpty());
        const QJsonArray params = c.value(u"params").toArray();
        // Stops here if parameters are missing, since the next lines index them. The pair PredID,
        // NodeID opens each request, Logon included.
        ASSERT_GE(params.size(), 2);
        EXPECT_EQ(params[0].toString(), u"PredID");
        EXPECT_EQ(params[1].toString(), u"NodeID");
        // Each parameter must name its type in the message, not leave the reader to infer it.
        for (const auto& t : c.value(u"types").toObject())
            EXPECT_FALSE(t.toString().isEmpty());
        const QJsonObject v = c.value(u"values").toObject();
        EXPECT_EQ(v.value(u"PredID").toInt(), 1);
        EXPECT_EQ(v.value(u"NodeID").toInt(), 7);
    }
    // Values of the request at the given position of ops.
    auto values = [&](int i) { return checked[i].toObject().value(u"values").toObject(); };
    // GetBonusSum2: Int64 card, the date's text, the delay, UseSum sent as 0.
    EXPECT_EQ(values(1).value(u"CardID").toInteger(), Card);
    EXPECT_EQ(values(1).value(u"ClientDate").toString(), u"05.03.2024 07:08:09");
    EXPECT_EQ(values(1).value(u"Delay").toInt(), 3);
    EXPECT_EQ(values(1).value(u"UseSum").toInt(), 0);
    // BillTransact2: ExpireDate empty, DocID above 2^31.
    const QJsonObject bill = values(2);
    // An empty element may be read as no value or as an empty string, so both are accepted here;
    // the type checked below shows that the element was sent as a string.
    EXPECT_TRUE(bill.value(u"ExpireDate").isNull() || bill.value(u"ExpireDate").toString().isEmpty());
    EXPECT_EQ(bill.value(u"DocID").toInteger(), Doc);
    EXPECT_EQ(bill.value(u"AddSum").toInt(), 10);
    EXPECT_EQ(bill.value(u"PaySum").toInt(), 20);
    EXPECT_EQ(bill.value(u"Delay").toInt(), 3);
    EXPECT_EQ(checked[2].toObject().value(u"types").toObject().value(u"ExpireDate").toString(), u"xsd:string");
    EXPECT_EQ(values(4).value(u"TID").toInteger(), tid);
    EXPECT_EQ(values(6).value(u"AddOnly").toBool(), true);
    EXPECT_EQ(values(7).value(u"NewCardId").toInteger(), NewCard);
    // The null date travels as an empty string.
    EXPECT_TRUE(values(9).value(u"StartTime").isNull() || values(9).value(u"StartTime").toString().isEmpty());
    EXPECT_EQ(checked[9].toObject().value(u"types").toObject().value(u"StartTime").toString(), u"xsd:string");
    // The card array: SOAP-ENC:Array of xsd:long.
    const QJsonArray cards = values(11).value(u"Cards").toArray();
    ASSERT_EQ(cards.size(), 2);
    // Going through QVariant accepts the number both as a JSON number and as a string of digits.
    EXPECT_EQ(cards[0].toVariant().toLongLong(), Card);
    EXPECT_EQ(cards[1].toVariant().toLongLong(), NewCard);
    // The length in brackets has to follow the number of cards, here two.
    EXPECT_EQ(checked[11].toObject().value(u"arrayTypes").toObject().value(u"Cards").toString(), u"xsd:long[2]");
    EXPECT_EQ(checked[11].toObject().value(u"types").toObject().value(u"Cards").toString(), u"SOAP-ENC:Array");
}

// Shows that the body holds nothing that changes from call to call, such as a time or a counter,
// and that the signature depends on the body alone.
TEST_F(BonusClientTest, SameBodySameSignatureOneByteChangedAnother)
{
    InitOn(server.Url());
    client.CancelTransact(Doc, 42, false);
    client.CancelTransact(Doc, 42, false);
    client.CancelTransact(Doc, 43, false);
    const auto log = server.Http().log();
    // Entry 0 is the Logon sent by InitOn, so the three cancellations are entries 1 to 3.
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[1].body, log[2].body);
    EXPECT_EQ(log[1].header("Signature"), log[2].header("Signature"));
    EXPECT_NE(log[2].header("Signature"), log[3].header("Signature"));
    // 42 and 43 have the same number of digits, so the bodies are equally long and can be compared
    // byte by byte; just the 2 and the 3 differ.
    int differing = 0;
    for (qsizetype i = 0; i < log[2].body.size(); ++i)
        differing += log[2].body[i] != log[3].body[i];
    EXPECT_EQ(differing, 1);
}

TEST_F(BonusClientTest, RepliesWrittenByZeepAreRead)
{
    // Two movements with one TID but different Id and sum, the first negative. The large numbers
    // are written as doubles, which hold integers up to 2^53 exactly, and these are far below
    // that.
    QJsonArray moves;
    for (int i = 0; i < 2; ++i)
        moves.append(QJsonObject{{"Id", 10 + i}, {"CardID", double(Card)}, {"ExpireDate", "01.01.2026 00:00:00"},
                                 {"ASum", i ? 15 : -7}, {"ADate", "05.03.2024 07:08:09"}, {"PredID", 1}, {"NodeID", 7},
                                 {"DocID", double(Doc)}, {"TID", 6000000000.0}, {"CreateTime", "05.03.2024 07:08:10"},
                                 {"DeleteTime", ""}});
    // All the replies are described in one list, so python is started once for the five of them.
    const QJsonArray wanted{
        QJsonObject{{"name", "logon"}, {"operation", "Logon"}, {"values", QJsonObject{}}},
        QJsonObject{{"name", "sum"}, {"operation", "GetBonusSum2"}, {"values", QJsonObject{{"return", 321}, {"UseSum", 300}}}},
        QJsonObject{{"name", "bill"}, {"operation", "BillTransact2"}, {"values", QJsonObject{{"return", moves}}}},
        QJsonObject{{"name", "moves"}, {"operation", "GetBonusMovesN"},
                    {"values", QJsonObject{{"return", moves}, {"LastID", 6000000001.0}}}},
        QJsonObject{{"name", "replace"}, {"operation", "CardReplace"}, {"values", QJsonObject{{"return", 7000000000.0}}}},
    };
    const QJsonObject replies = RunPython(QStringLiteral("reply"), QJsonDocument(wanted)).object();
    const QString path = QStringLiteral("/soap/IBonusServer");
    // Scripted replies are handed out in the order they were added, so the names follow the calls
    // below: Logon in InitOn, then the sum, the bill, the movements and the replacement. Changing
    // one order means changing the other.
    for (const char* name : {"logon", "sum", "bill", "moves", "replace"}) {
        HttpTestServer::Route route;
        route.body = replies.value(QString::fromLatin1(name)).toString().toUtf8();
        route.contentType = "text/xml; charset=utf-8";
        // A name absent from python's output would give an empty body; stopping here points at the
        // script and not at the client's parser.
        ASSERT_FALSE(route.body.isEmpty()) << name;
        server.Http().script(path, {route});
    }
    InitOn(server.Url());
    int useSum = 0;
    EXPECT_EQ(client.GetBonusSum(Card, SaleTime, useSum), 321);
    EXPECT_EQ(useSum, 300);
    // BillTransact returns the TID found in the movements, 6,000,000,000, and not their Id of 10
    // or 11.
    EXPECT_EQ(client.BillTransact(Card, Doc, 15, 7, SaleTime), 6'000'000'000);
    qint64 last = 0;
    const TBonusMoveArr got = client.GetBonusMovesN(1, 10, last);
    // LastID is read from its own element: it is one more than the TID of the movements, so a
    // mix-up of the two would show.
    EXPECT_EQ(last, 6'000'000'001);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Id, 10);
    EXPECT_EQ(got[0].ASum, -7);
    EXPECT_EQ(got[1].ASum, 15);
    EXPECT_EQ(got[1].CardID, Card);
    EXPECT_EQ(got[1].DocID, Doc);
    EXPECT_EQ(got[1].ExpireDate, u"01.01.2026 00:00:00");
    EXPECT_EQ(got[1].CreateTime, u"05.03.2024 07:08:10");
    EXPECT_EQ(client.CardReplace(Card, NewCard, SaleTime), 7'000'000'000);
}

// Without a movement there is no TID to confirm later, so the client has to throw and not return a
// number.
TEST_F(BonusClientTest, BillReplyWithoutMovementsIsAnError)
{
    InitOn(server.Url());
    // Scripted after InitOn, so the Logon has already had its ordinary answer and this reply goes
    // to BillTransact2.
    server.Http().script(QStringLiteral("/soap/IBonusServer"),
                         {{.body = BonusReplyEnvelope(QStringLiteral("BillTransact2"), {{QStringLiteral("return"), QString()}})}});
    try {
        client.BillTransact(Card, Doc, 1, 0, SaleTime);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(u"не вернул операцию")) << e.message().toStdString();
        EXPECT_EQ(server.Http().log().size(), 2);   // Logon, BillTransact2: no second attempt
    }
}

namespace {

// One row of the failover table: how the first address fails, whether there is a second, and what
// the caller then sees.
struct FailoverCase {
    const char* name;
    Failure first;          // on the first address; None: the first address refuses the connection
    // When set, the client is given an address where nothing listens; the first fake server exists
    // but is never called, hence its count of 0.
    bool refused;
    bool second;            // a second address is configured (it answers)
    bool ok;                // the call succeeds
    // Looked at just when the call fails. A fault is the failing row where it is false: the server
    // did answer, so its own message is shown.
    bool offlineDisplay;    // the exception's display text is "Бонус-сервер недоступен!"
    // Logons that reached each fake server.
    int firstCalls;
    int secondCalls;
    const char* errorPart;  // in LastError
};

}  // namespace

// Takes each row through Init with servers, clock and client of its own. For example, in the row
// "time-out, second answers" the first server hangs, 30 s of virtual time pass, the second
// answers, and each server has counted one Logon.
TEST(BonusClientFailover, Table)
{
    const FailoverCase cases[] = {
        {"refused, second answers", Failure::None, true, true, true, false, 0, 1, "Нет связи с бонус-сервером"},
        {"offline, second answers", Failure::Offline, false, true, true, false, 1, 1, "Сервер не может"},
        {"HTTP 500, second answers", Failure::Http500, false, true, true, false, 1, 1, "HTTP 500"},
        {"unreadable, second answers", Failure::Garbage, false, true, true, false, 1, 1, "не прочитан"},
        // Hostile replies are unreadable replies like any other (not a stack overflow, nor an
        // expansion into gigabytes and std::bad_alloc, which no failover would see).
        {"nested too deep, second answers", Failure::Deep, false, true, true, false, 1, 1, "вложенность"},
        {"references expanding, second answers", Failure::HrefBomb, false, true, true, false, 1, 1, "ссылок href"},
        {"nested too deep, no second", Failure::Deep, false, false, false, true, 1, 0, "вложенность"},
        {"references expanding, no second", Failure::HrefBomb, false, false, false, true, 1, 0, "ссылок href"},
        {"time-out, second answers", Failure::Hang, false, true, true, false, 1, 1, "не ответил за 30 с"},
        {"fault: no failover", Failure::Fault, false, true, false, false, 1, 0, "Сервер не может"},
        {"refused, no second", Failure::None, true, false, false, true, 0, 0, "Нет связи с бонус-сервером"},
        {"offline, no second", Failure::Offline, false, false, false, true, 1, 0, "Сервер не может"},
        {"HTTP 500, no second", Failure::Http500, false, false, false, true, 1, 0, "HTTP 500"},
        {"time-out, no second", Failure::Hang, false, false, false, true, 1, 0, "не ответил за 30 с"},
    };
    for (const FailoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row, so the counts start from zero and a swap of addresses in one row
        // cannot affect the next.
        FakeBonusServer first(ClientKey());
        FakeBonusServer second(ClientKey());
        // Needed for the rows with a hanging server, which would otherwise wait 30 real seconds
        // each.
        TickingClock clock;
        ScopedClock scoped(clock);
        TBonusClient client;
        client.SetKeyPassPhrase(ClientKey().PassPhrase);
        const QString firstUrl = c.refused ? RefusedUrl() : first.Url();
        const QString secondUrl = c.second ? second.Url() : QString();
        // The call under test is the Logon of Init (the same call procedure as every operation).
        first.Fail(QStringLiteral("Logon"), c.first);
        // Both outcomes are handled in one place: returning is checked against ok after Init,
        // throwing is checked against it in the handler.
        try {
            client.Init(1, 7, firstUrl, secondUrl, ClientKey().Base64, 0);
            EXPECT_TRUE(c.ok);
            // The address that answered is used first from now on.
            EXPECT_EQ(client.FirstURL(), secondUrl);
            // The addresses are swapped, not dropped, so the one that failed stays as the reserve.
            EXPECT_EQ(client.SecondURL(), firstUrl);
            // Goes straight to the second server: its list holds Logon and this call, and the
            // first server's Logon count stays as it was.
            client.CancelTransact(Doc, 9, false);
            EXPECT_EQ(second.Operations(), (QStringList{QStringLiteral("Logon"), QStringLiteral("CancelTransact")}));
        } catch (const Exception& e) {
            EXPECT_FALSE(c.ok) << e.message().toStdString();
            if (c.offlineDisplay) {
                // The cashier's text is the fixed one; the technical cause stays in the original
                // message.
                EXPECT_EQ(GetDisplayMessage(e), BonusOfflineText);
                EXPECT_TRUE(GetOriginalMessage(e).contains(QString::fromUtf8(c.errorPart))) << e.message().toStdString();
            } else {
                // A fault passes through unwrapped: display text and message are the same, and the
                // offline text is not added.
                EXPECT_EQ(GetDisplayMessage(e), e.message());
                EXPECT_FALSE(e.message().contains(BonusOfflineText));
            }
            // The offline and the fault rows carry the same words, "Сервер не может", so the
            // exception's type is what tells them apart.
            EXPECT_EQ(dynamic_cast<const EOfflineException*>(&e) != nullptr, c.first == Failure::Offline);
            // After a failed call the order of the addresses is unchanged.
            EXPECT_EQ(client.FirstURL(), firstUrl);
            EXPECT_EQ(second.Operations().count(QStringLiteral("Logon")), c.secondCalls);
        }
        EXPECT_EQ(first.Operations().count(QStringLiteral("Logon")), c.firstCalls);
        // Asserted for failing rows alone: after a success the CancelTransact above has begun a
        // new call, which clears the errors of the previous one.
        EXPECT_TRUE(client.LastError().contains(QString::fromUtf8(c.errorPart)) || c.ok) << client.LastError().toStdString();
    }
}

TEST(BonusClientFailover, ARedirectIsNotFollowedTheSecondAddressIs)
{
    // The signed request goes only to the two configured addresses: a redirect elsewhere is an
    // HTTP error of the first one.
    FakeBonusServer first(ClientKey());
    FakeBonusServer second(ClientKey());
    FakeBonusServer elsewhere(ClientKey());
    // The servers are shared by the four statuses, but each pass scripts one redirect for one
    // Logon and uses a new client, whose order of addresses has not been swapped yet.
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        first.Http().script(QStringLiteral("/soap/IBonusServer"),
                            {{.status = status, .headers = {{"Location", elsewhere.Url().toUtf8()}}}});
        TBonusClient client;
        client.SetKeyPassPhrase(ClientKey().PassPhrase);
        client.Init(1, 7, first.Url(), second.Url(), ClientKey().Base64, 0);
        EXPECT_EQ(client.FirstURL(), second.Url());
        // Init was the client's last call, so the error of the first address is still there
        // although the second answered. It names the status and the address of the redirect.
        EXPECT_TRUE(client.LastError().contains(QStringLiteral("HTTP %1").arg(status))) << client.LastError().toStdString();
        EXPECT_TRUE(client.LastError().contains(elsewhere.Url())) << client.LastError().toStdString();
    }
    EXPECT_TRUE(elsewhere.Calls().isEmpty());
    // One Logon for each of the four statuses.
    EXPECT_EQ(second.Operations().count(QStringLiteral("Logon")), 4);
}

TEST(BonusClientFailover, BothAddressesFailAndBothErrorsAreKept)
{
    FakeBonusServer first(ClientKey());
    FakeBonusServer second(ClientKey());
    TBonusClient client;
    client.SetKeyPassPhrase(ClientKey().PassPhrase);
    // Both servers are still healthy, so the Logon is answered by the first and the order stays
    // first, second.
    client.Init(1, 7, first.Url(), second.Url(), ClientKey().Base64, 0);
    // Each failure is set for one call, so that the second GetBonusSum below succeeds. The two
    // texts differ to show which server each line of LastError came from.
    first.Fail(QStringLiteral("GetBonusSum2"), Failure::Offline, 1, QStringLiteral("Первый не может"));
    second.Fail(QStringLiteral("GetBonusSum2"), Failure::Http500, 1, QStringLiteral("Второй упал"));
    // A value other than 0, to show that a failed call resets it.
    int useSum = 5;
    try {
        client.GetBonusSum(Card, SaleTime, useSum);
        ADD_FAILURE();
    } catch (const ESOAPHTTPException& e) {
        // The exception of the last attempt reaches the caller: status 500 comes from the second
        // server, though the first failed in another way.
        EXPECT_EQ(e.StatusCode(), 500);
        EXPECT_EQ(GetDisplayMessage(e), BonusOfflineText);
    }
    EXPECT_EQ(useSum, 0);
    // The errors stand in the order of the attempts, separated by CRLF.
    const QStringList lines = client.LastError().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], u"Первый не может");
    EXPECT_TRUE(client.LastError().contains(u"Второй упал"));
    // The offline text is meant for the cashier and is part of the exception, not of the collected
    // errors.
    EXPECT_FALSE(client.LastError().contains(BonusOfflineText));
    // Neither address answered, so they are not swapped.
    EXPECT_EQ(client.FirstURL(), first.Url());
    // The next call starts on the first address again and clears the errors.
    client.GetBonusSum(Card, SaleTime, useSum);
    EXPECT_TRUE(client.LastError().isEmpty());
    // The attempt that failed and the one that succeeded.
    EXPECT_EQ(first.Operations().count(QStringLiteral("GetBonusSum2")), 2);
}

TEST(BonusClientFailover, ATagOfManyAttributesIsAnUnreadableReplyRefusedInBoundedWork)
{
    // One start tag of 100,000 attributes (1 MB), which the parser alone resolves in seconds.
    QString tag = QStringLiteral("<x");
    // The names a0 to a99999 are all different, because a repeated attribute would make the reply
    // malformed and refused for another reason. The finished tag has 988,894 characters.
    for (int k = 0; k < 100000; ++k)
        tag += QStringLiteral(" a%1=\"\"").arg(k);
    tag += QStringLiteral("/>");
    const QString refusal = QStringLiteral("в открывающем теге элемента больше 128 атрибутов");
    FakeBonusServer first(ClientKey());
    FakeBonusServer second(ClientKey());
    // Adds the tag after parts that are otherwise readable, so the tag is the one reason for the
    // refusal. Returns the size of the reply in bytes, from which the allowed work is reckoned.
    const auto answerOnce = [&](const QString& operation, const QList<QPair<QString, QString>>& parts) {
        const QByteArray reply = BonusReplyEnvelope(operation, parts + QList<QPair<QString, QString>>{{QStringLiteral("x"), tag}});
        first.Http().script(QStringLiteral("/soap/IBonusServer"), {{.body = reply}});
        return reply.size();
    };
    {
        SCOPED_TRACE("a second address");
        TBonusClient client;
        client.SetKeyPassPhrase(ClientKey().PassPhrase);
        client.Init(1, 7, first.Url(), second.Url(), ClientKey().Base64, 0);
        // Scripted after Init; before it, the Logon would have used up the reply.
        const qsizetype size = answerOnce(QStringLiteral("GetBonusSum2"), {{QStringLiteral("return"), QStringLiteral("5")}});
        // Created after the reply is built and just before the call, so that making a megabyte of
        // text is not charged to the client.
        const kel::test::FuzzWork work;
        int useSum = 0;
        client.GetBonusSum(Card, SaleTime, useSum);
        // An empty string means that the work stayed within the bound for a reply of this size.
        EXPECT_EQ(work.Overrun(size), std::string());
        EXPECT_TRUE(client.LastError().contains(refusal)) << client.LastError().toStdString();
        EXPECT_EQ(client.FirstURL(), second.Url());
        EXPECT_EQ(second.Operations().count(QStringLiteral("GetBonusSum2")), 1);
    }
    {
        SCOPED_TRACE("no second address");
        TBonusClient client;
        client.SetKeyPassPhrase(ClientKey().PassPhrase);
        // Here the reply is meant for the Logon itself, so it is scripted before Init, which has
        // no second address to turn to and must fail.
        const qsizetype size = answerOnce(QStringLiteral("Logon"), {});
        const kel::test::FuzzWork work;
        try {
            client.Init(1, 7, first.Url(), {}, ClientKey().Base64, 0);
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            EXPECT_EQ(GetDisplayMessage(e), BonusOfflineText);
            EXPECT_TRUE(GetOriginalMessage(e).contains(refusal)) << e.message().toStdString();
        }
        EXPECT_EQ(work.Overrun(size), std::string());
    }
}

// Through the client and its transport: a reply of four comments of 4,190,000 characters (16 MB)
// is an unreadable reply refused at the first comment's bound, the second address answering;
// a reply with a comment, an instruction and its value in a CDATA section is read.
TEST(BonusClientFailover, AReplyOfLongCommentsIsRefusedAtTheFirstOneMarkupOfANormalSizeIsRead)
{
    // One byte a character: a comment with its marks takes 4,190,007 bytes and four take
    // 16,760,028. That leaves 17,188 bytes below 16,777,216 for the envelope.
    const QString comment = QStringLiteral("<!--") + QString(4190000, u'm') + QStringLiteral("-->");
    FakeBonusServer first(ClientKey());
    FakeBonusServer second(ClientKey());
    // Differs from the 5 in the hostile reply, so a result of 40 shows whose answer was used.
    second.SetBalance(Card, 40);
    TBonusClient client;
    client.SetKeyPassPhrase(ClientKey().PassPhrase);
    client.Init(1, 7, first.Url(), second.Url(), ClientKey().Base64, 0);
    const QByteArray hostile = BonusReplyEnvelope(QStringLiteral("GetBonusSum2"), {{QStringLiteral("return"), QStringLiteral("5")},
                                                                                   {QStringLiteral("x"), comment.repeated(4)}});
    // The reply must fit the transport's bound of 16 MB; a larger one would be refused there and
    // the parser's bound on comments would not be reached.
    ASSERT_LE(hostile.size(), 16 * 1024 * 1024);
    first.Http().script(QStringLiteral("/soap/IBonusServer"), {{.body = hostile}});
    int useSum = 0;
    EXPECT_EQ(client.GetBonusSum(Card, SaleTime, useSum), 40);
    // The call succeeded, yet LastError still holds why the first address was passed over. A
    // failure message prints 300 characters of it at most.
    EXPECT_TRUE(client.LastError().contains(u"Ответ бонус-сервера не прочитан: в ответе комментарий длиннее 65536 символов"))
        << client.LastError().left(300).toStdString();
    EXPECT_EQ(client.FirstURL(), second.Url());
    // The address that answered is the first now; its reply carries markup of a normal size.
    const QByteArray honest = BonusReplyEnvelope(QStringLiteral("GetBonusSum2"), {{QStringLiteral("return"), QStringLiteral("<![CDATA[12]]>")},
                                                                                  {QStringLiteral("UseSum"), QStringLiteral("<!-- часть -->3")}})
                                  .replace("<soap-env:Body>", "<?kel-trace id=\"7\"?><soap-env:Body>");
    // Scripted on the second server because the swap has made it the first to be called.
    second.Http().script(QStringLiteral("/soap/IBonusServer"), {{.body = honest}});
    EXPECT_EQ(client.GetBonusSum(Card, SaleTime, useSum), 12);
    EXPECT_EQ(useSum, 3);
    EXPECT_TRUE(client.LastError().isEmpty()) << client.LastError().toStdString();
}

TEST(BonusClientFailover, ACertificateTlsRefusesIsARefusalAndTheSecondAddressIsTried)
{
    // Without a TLS library there is no handshake and so no certificate to refuse.
    ASSERT_TRUE(QSslSocket::supportsSsl());
    QTemporaryDir dir;
    OwnCaServer tls(dir.path());
    ASSERT_TRUE(tls.ok());
    ASSERT_TRUE(tls.present(OwnCaServer::Cert::Expired));
    // The authority is trusted through CAFile: only the date is wrong.
    const QString ini = dir.filePath(QStringLiteral("KelDB.ini"));
    {
        // The inner scope closes the file, so the setting is on the disk before THttpExchange is
        // pointed at it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Net]\r\nCAFile=" + tls.caFile().toUtf8() + "\r\n");
    }
    THttpExchange::SetIniFile(ini);
    // The path of the ini file is static and would carry over into later tests. The destructor
    // puts it back on each way out, also when an ASSERT returns early.
    struct RestoreIni {
        ~RestoreIni() { THttpExchange::SetIniFile(QStringLiteral("KelDB.ini")); }
    } restore;
    const QString firstUrl = tls.url(QStringLiteral("/soap/IBonusServer"));
    const QString refused =
        QStringLiteral("Бонус-сервер %1 не вызван: сертификат сервера 127.0.0.1 отклонён: срок его действия истёк 02.01.2020").arg(firstUrl);
    // Taken from Qt at run time, so the test does not depend on the wording of the installed Qt.
    const QString said = QSslError(QSslError::CertificateExpired).errorString();
    FakeBonusServer second(ClientKey());
    {
        SCOPED_TRACE("a second address");
        TBonusClient client;
        client.SetKeyPassPhrase(ClientKey().PassPhrase);
        client.Init(1, 7, firstUrl, second.Url(), ClientKey().Base64, 0);
        // A transport failure still: the second address answered and is used first from now on.
        EXPECT_EQ(client.FirstURL(), second.Url());
        EXPECT_EQ(second.Operations(), QStringList{QStringLiteral("Logon")});
        // Two layers in one text: the refusal in Russian, then the header that separates the
        // original message, then what TLS said.
        EXPECT_TRUE(client.LastError().startsWith(refused + EXCEPT_ORIGINAL_HEADER + said)) << client.LastError().toStdString();
    }
    {
        SCOPED_TRACE("no second address");
        TBonusClient client;
        client.SetKeyPassPhrase(ClientKey().PassPhrase);
        try {
            client.Init(1, 7, firstUrl, {}, ClientKey().Base64, 0);
            ADD_FAILURE() << "called";
        } catch (const ESOAPHTTPException& e) {
            // The refusal in Russian on the first line, where the cashier reads it; what TLS said
            // behind it.
            EXPECT_EQ(GetDisplayMessage(e), refused + QStringLiteral("\r\n") + BonusOfflineText);
            // The messages are nested. Taking the offline layer off leaves a text that itself has
            // a display part, the refusal, and an original part, the TLS error.
            const QString details = GetOriginalMessage(e);
            EXPECT_EQ(GetDisplayMessage(details), refused);
            EXPECT_TRUE(GetOriginalMessage(details).contains(said)) << details.toStdString();
        }
    }
    // The handshake failed, so no request was served and the signed body never reached this server
    // in either block.
    EXPECT_EQ(tls.served, 0);
}

TEST(BonusClientTimeout, MovementQueriesWait300SecondsTheRest30)
{
    FakeBonusServer server(ClientKey());
    TBonusClient client;
    client.SetKeyPassPhrase(ClientKey().PassPhrase);
    client.Init(1, 7, server.Url(), {}, ClientKey().Base64, 0);
    // Installed after Init, so the Logon above still runs on the real clock and only the waits
    // measured below use the manual one.
    kel::ScopedManualClock clock;
    // op is the operation's name on the wire, where the server is told to hang; call is the
    // client's method that sends it.
    struct Case {
        const char* op;
        std::function<void()> call;
        qint64 timeout;
    } cases[] = {
        {"GetBonusMovesN", [&] { qint64 last = 0; client.GetBonusMovesN(1, 5, last); }, 300000},
        {"GetBonusMoves", [&] { client.GetBonusMoves(SaleTime); }, 300000},
        {"Confirm", [&] { client.Confirm(1); }, 30000},
        {"BillTransact2", [&] { client.BillTransact(Card, Doc, 1, 0, SaleTime); }, 30000},
    };
    for (const Case& c : cases) {
        server.Fail(QString::fromLatin1(c.op), Failure::Hang);
        const qint64 start = kel::MonotonicMs();
        EXPECT_THROW(c.call(), ESOAPHTTPException) << c.op;
        const qint64 waited = kel::MonotonicMs() - start;
        // Both sides are bounded: the client may not give up early, and may overshoot by less than
        // a second. For Confirm that means 30,000 to 30,999 ms.
        EXPECT_GE(waited, c.timeout) << c.op;
        EXPECT_LT(waited, c.timeout + 1000) << c.op;
    }
}

// Each row breaks one setting and checks four things: the message, whether the key is kept, that
// nothing was sent, and that the message gives no secret away.
TEST(BonusClientInit, SettingsAndKeyFailures)
{
    FakeBonusServer server(ClientKey());
    const TTestBonusKey& k = ClientKey();
    struct Case {
        const char* name;
        int predId;
        QString url;
        // In the row "not a key" four Base64 characters make three bytes, and 3 is not a multiple
        // of 8, so the text is refused before any decryption result matters.
        QString key;
        std::optional<QString> phrase;   // nullopt: the setting (no KelDB.ini beside the tests)
        QString startsWith;
        QString contains;
        // True in the row without an address alone: the key has already been read and accepted
        // when the missing address is noticed.
        bool keyKept;
        // Whether the message tells where the pass phrase is set. This holds for failures in
        // reading a key, not for a missing PredID, key or address.
        bool namesSetting = false;
    } cases[] = {
        {"PredID 0", 0, server.Url(), k.Base64, k.PassPhrase, BonusNoPredIdText, {}, false},
        {"no pass phrase setting", 1, server.Url(), k.Base64, std::nullopt, BonusKeyTestText, QStringLiteral("Не задана кодовая фраза"), false, true},
        {"wrong pass phrase", 1, server.Url(), k.Base64, QStringLiteral("другая"), BonusKeyTestText, QStringLiteral("не прочитан"), false, true},
        {"not a key", 1, server.Url(), QStringLiteral("QUJD"), k.PassPhrase, BonusKeyTestText, QStringLiteral("не кратна 8"), false, true},
        {"no key", 1, server.Url(), QString(), k.PassPhrase, BonusNoKeyText, {}, false},
        {"no address", 1, QString(), k.Base64, k.PassPhrase, BonusNoUrlText, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBonusClient client;
        // A row without a phrase leaves the setter uncalled, which sends the client to the ini
        // file.
        if (c.phrase)
            client.SetKeyPassPhrase(*c.phrase);
        const int before = int(server.Calls().size());
        try {
            client.Init(c.predId, 7, c.url, {}, c.key, 0);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().startsWith(c.startsWith)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.contains)) << e.message().toStdString();
            // Counted and not merely searched for, so the hint may not appear twice when messages
            // are wrapped in one another.
            EXPECT_EQ(e.message().count(QStringLiteral("KelDB.ini, раздел [Bonus], ключ KeyPassPhrase")), c.namesSetting ? 1 : 0)
                << e.message().toStdString();
            // The message may be shown or logged, so neither the phrase nor the key may be part of
            // it, not even when they are what is wrong.
            EXPECT_FALSE(e.message().contains(k.PassPhrase));
            EXPECT_FALSE(e.message().contains(k.Base64));
        }
        EXPECT_EQ(client.HasKey(), c.keyKept);
        EXPECT_EQ(int(server.Calls().size()), before);   // nothing was sent
        // The row without an address keeps its key, so a later call there would not stop with
        // BonusNoKeyText. Four rows remain, all with a key that is missing or could not be read.
        if (c.predId >= 1 && !c.url.isEmpty()) {
            // The emptied key stops every later call before anything is sent.
            int useSum = 0;
            try {
                client.GetBonusSum(Card, SaleTime, useSum);
                ADD_FAILURE();
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), BonusNoKeyText);
            }
            EXPECT_EQ(int(server.Calls().size()), before);
        }
    }
}

TEST(BonusClientInit, PassPhraseComesFromKelDbIni)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KelDB.ini"));
    EXPECT_EQ(TBonusClient::ReadKeyPassPhrase(ini), QString());   // no file: no default
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The phrase is in Cyrillic and has spaces, so this also checks that the file is read as
    // UTF-8; the section before [Bonus] checks that the right one is found.
    file.write(("[Db]\r\nPath=x.fdb\r\n[Bonus]\r\nKeyPassPhrase=" + ClientKey().PassPhrase.toUtf8() + "\r\n"));
    file.close();
    EXPECT_EQ(TBonusClient::ReadKeyPassPhrase(ini), ClientKey().PassPhrase);

    FakeBonusServer server(ClientKey());
    TBonusClient client;
    // The phrase read from the file is then used to open the real key, and the signature the
    // server accepts proves that no character was lost.
    client.SetKeyPassPhrase(TBonusClient::ReadKeyPassPhrase(ini));
    client.Init(1, 7, server.Url(), {}, ClientKey().Base64, 0);
    EXPECT_TRUE(client.HasKey());
    EXPECT_EQ(server.Operations(), QStringList{QStringLiteral("Logon")});
    EXPECT_TRUE(server.Calls()[0].SignatureOk);
}

TEST(BonusClientInit, LogonRefusedByTheServerIsItsFault)
{
    FakeBonusServer server(ClientKey(), 99);   // a company the server does not know
    TBonusClient client;
    client.SetKeyPassPhrase(ClientKey().PassPhrase);
    try {
        // The second address refuses connections on purpose. Had the client gone on to it, the
        // exception would be a transport error and not the server's fault caught below.
        client.Init(1, 7, server.Url(), RefusedUrl(), ClientKey().Base64, 0);
        ADD_FAILURE();
    } catch (const ERemotableException& e) {
        EXPECT_TRUE(e.message().contains(u"Неизвестная компания 1"));
        EXPECT_EQ(GetDisplayMessage(e), e.message());
    }
    // The key itself was good, so a refusal by the server does not discard it.
    EXPECT_TRUE(client.HasKey());
}

TEST(BonusClient, DateText)
{
    EXPECT_EQ(TBonusClient::DateText(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58))), u"31.12.2024 23:59:58");
    EXPECT_EQ(TBonusClient::DateText(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))), u"02.01.2024 03:04:05");
    EXPECT_EQ(TBonusClient::DateText(QDateTime()), u"");
    // Days are counted from 30.12.1899, and a date before day 10 counts as no date. 08.01.1900
    // 23:00 is 9 + 23/24, still empty; 09.01.1900 is day 10 exactly and is the first to be written
    // out.
    EXPECT_EQ(TBonusClient::DateText(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), u"");   // day 0
    EXPECT_EQ(TBonusClient::DateText(QDateTime(QDate(1900, 1, 8), QTime(23, 0))), u"");    // day 9.96
    EXPECT_EQ(TBonusClient::DateText(QDateTime(QDate(1900, 1, 9), QTime(0, 0))), u"09.01.1900 00:00:00");
}

TEST(BonusClientLog, FailedAttemptsAreLoggedTheKeyAndItsPhraseNever)
{
    QTemporaryDir logRoot;
    // The logger is global, so it is reset before it gets the temporary folder. ResetLog is
    // declared after that folder and so releases the log before the folder is deleted.
    TLogger::Reset();
    TLogger::SetConfig({}, logRoot.path());
    TLogger::Init(3, false);
    struct ResetLog {
        ~ResetLog() { TLogger::Reset(); }
    } resetLog;

    FakeBonusServer server(ClientKey());
    TBonusClient client;
    client.SetKeyPassPhrase(ClientKey().PassPhrase);
    client.Init(1, 7, server.Url(), RefusedUrl(), ClientKey().Base64, 0);
    // The first attempt fails with a text of its own, which must be found in the log although the
    // caller never sees it in the exception.
    server.Fail(QStringLiteral("Confirm"), Failure::Offline, 1, QStringLiteral("Сервер на обслуживании"));
    // The second address refuses: the last attempt's exception reaches the caller.
    EXPECT_THROW(client.Confirm(5), ESOAPHTTPException);
    TBonusClient wrong;
    wrong.SetKeyPassPhrase(QStringLiteral("не та"));
    EXPECT_THROW(wrong.Init(1, 7, server.Url(), {}, ClientKey().Base64, 0), Exception);

    QFile log(TLogger::GetLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << TLogger::GetLogFile().toStdString();
    const QString text = QString::fromUtf8(log.readAll());   // the program log is in UTF-8
    EXPECT_TRUE(text.contains(u"TBonusClient")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Сервер на обслуживании"));
    // Either wording will do: the system's or the client's own.
    EXPECT_TRUE(text.contains(u"Connection refused") || text.contains(u"Нет связи с бонус-сервером"));
    EXPECT_FALSE(text.contains(ClientKey().PassPhrase));
    EXPECT_FALSE(text.contains(ClientKey().Base64));
    // The beginning of the key is searched for as well, since a shortened copy would slip past the
    // check for the whole of it.
    EXPECT_FALSE(text.contains(ClientKey().Base64.left(24)));
}

TEST(BonusClientCursor, BusyWhileWaitingRestoredAfterwardsAlsoAfterAFailure)
{
    FakeBonusServer server(ClientKey());
    QList<int> shapes;
    // The callback runs while the client is waiting for the answer, the one moment when the busy
    // cursor can be seen. -1 stands for no override cursor.
    server.OnCall([&](const FakeBonusServer::Call&) {
        const QCursor* c = QGuiApplication::overrideCursor();
        shapes.append(c ? int(c->shape()) : -1);
    });
    TBonusClient client;
    client.SetKeyPassPhrase(ClientKey().PassPhrase);
    client.Init(1, 7, server.Url(), {}, ClientKey().Base64, 0);
    server.Fail(QStringLiteral("Confirm"), Failure::Fault);
    EXPECT_THROW(client.Confirm(1), ERemotableException);
    // Two entries, the Logon of Init and the failed Confirm.
    EXPECT_EQ(shapes, (QList<int>{int(Qt::BusyCursor), int(Qt::BusyCursor)}));
    // The cursor must come off when the call ends in an exception too, or the program would look
    // busy for good.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The child of the test below: replies that never end or announce 1 GB, and a proxy (its parent's,
// named by https_proxy) answering CONNECT with header lines without end, under an address-space
// bound of 64 MB above what the process holds once its servers and key are made. Every reply
// beyond a bound must be a transport error: the second address is tried, and without one the
// call fails with the offline text. Disabled in a run of the program (it is no case of its own);
// the test below runs it in a child process, whose end the bound cannot take the tests with.
TEST(BonusClientBigReply, DISABLED_ChildUnderAMemoryBound)
{
    // Guards against a run that includes disabled tests: the memory bound would then fall on the
    // whole test program.
    if (!qEnvironmentVariableIsSet("KEL_BONUS_MEMORY_CHILD"))
        GTEST_SKIP() << "run by BonusClientBigReply.EndlessAndHugeRepliesAreTransportErrorsIn64MB";
    const QString path = QStringLiteral("/soap/IBonusServer");
    FakeBonusServer good(ClientKey());
    HttpTestServer endless;   // without a length, until the close that never comes
    // The stream is set to 2^40 bytes, far more than can be sent, so the client's own bound has to
    // end the reading.
    endless.set(path, {.body = "<SOAP-ENV:Envelope>", .announceLength = false, .mode = HttpTestServer::Mode::Stream,
                       .cut = qsizetype(1) << 40});
    HttpTestServer huge;      // a Content-Length of 1 GB
    huge.set(path, {.body = "<SOAP-ENV:Envelope>", .mode = HttpTestServer::Mode::Stream, .cut = qsizetype(1) << 30});
    {
        // One call before the bound: the libraries' first-use allocations are made.
        TBonusClient warm;
        warm.SetKeyPassPhrase(ClientKey().PassPhrase);
        warm.Init(1, 7, good.Url(), {}, ClientKey().Base64, 0);
    }
    // The name ends in .invalid, which is reserved and does not resolve, so the call can get
    // somewhere only through the proxy's CONNECT.
    const QString proxied = QStringLiteral("https://kel-bonus.invalid/soap/IBonusServer");   // through https_proxy
    const QString tooBig = QStringLiteral("Нет связи с бонус-сервером");
    const QString proxyEndless = QStringLiteral("не вызван: прокси-сервер");
    const struct {
        const char* name;
        QString first;
        QString second;
        bool ok;
        QString failure;   // in the failed attempts' text
        const char* bound;
    } cases[] = {
        {"endless, the second answers", endless.url(path), good.Url(), true, tooBig, "16 МБ"},
        {"1 GB announced, the second answers", huge.url(path), good.Url(), true, tooBig, "16 МБ"},
        {"endless, no second", endless.url(path), {}, false, tooBig, "16 МБ"},
        {"1 GB announced, no second", huge.url(path), {}, false, tooBig, "16 МБ"},
        {"1 GB announced, then endless", huge.url(path), endless.url(path), false, tooBig, "16 МБ"},
        {"endless answer to CONNECT, the second answers", proxied, good.Url(), true, proxyEndless, "65536"},
        {"endless answer to CONNECT, no second", proxied, {}, false, proxyEndless, "65536"},
    };
    // Set after the servers, the key and the table are made. 64 MB leaves room for a reply cut at
    // 16 MB but not for one of 1 GB.
    kel::test::FuzzMemoryBound bound(qint64(64) << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good server serves all the rows, so its calls are counted as a difference.
        const int before = int(good.Operations().size());
        TBonusClient client;
        client.SetKeyPassPhrase(ClientKey().PassPhrase);
        try {
            client.Init(1, 7, c.first, c.second, ClientKey().Base64, 0);
            EXPECT_TRUE(c.ok);
            EXPECT_EQ(client.FirstURL(), good.Url());   // the address that answered goes first now
        } catch (const ESOAPHTTPException& e) {
            EXPECT_FALSE(c.ok) << e.message().toStdString();
            // The proxy's answer refused the call: its reason on the line before the offline text.
            EXPECT_EQ(GetDisplayMessage(e),
                      c.failure == proxyEndless ? client.LastError() + QStringLiteral("\r\n") + BonusOfflineText : BonusOfflineText);
            // With no address answering, the client also reports the server as not online.
            EXPECT_FALSE(client.OnlineSrv());
        }
        EXPECT_TRUE(client.LastError().contains(c.failure)) << client.LastError().toStdString();
        EXPECT_TRUE(client.LastError().contains(QString::fromUtf8(c.bound))) << client.LastError().toStdString();
        // One CRLF joins two errors, so it is expected in the row where both addresses fail, "1 GB
        // announced, then endless", and in no other.
        EXPECT_EQ(client.LastError().count(QStringLiteral("\r\n")), c.second.isEmpty() || c.ok ? 0 : 1);
        EXPECT_EQ(int(good.Operations().size()) - before, c.ok ? 1 : 0);
        if (!c.ok) {
            // The reply kept for the log must be cut as well, otherwise the client would hold on
            // to megabytes after refusing them; the extra 200 leaves room beyond the limit for a
            // note.
            EXPECT_LE(client.LastResponse().size(), RestLogTextLimit + 200);   // cut, never the whole
        }
    }
    // The parent looks for this line: a child that was skipped, or died of the bound halfway,
    // never prints it.
    std::printf("bounded cases done\n");
}

TEST(BonusClientBigReply, EndlessAndHugeRepliesAreTransportErrorsIn64MB)
{
    // The proxy answers from this process's event loop while the child waits.
    RawReplyServer proxy;
    proxy.setHandler([](int, const RawReplyServer::Request&) {
        // A valid status line and then header lines with no empty line to end them. Each is 7 +
        // 120 + 2 = 129 bytes, so 65536 is passed after about 508 of them.
        return RawReplyServer::Reply{.raw = "HTTP/1.1 200 Connection established\r\n", .repeat = "X-Pad: " + QByteArray(120, 'p') + "\r\n"};
    });
    // Inherited proxy settings are removed first, so the child knows this proxy and no other.
    QProcessEnvironment env = EnvironmentWithoutProxies();
    env.insert(QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
    env.insert(QStringLiteral("KEL_BONUS_MEMORY_CHILD"), QStringLiteral("1"));
    // The full name, prefix included, picks the single disabled test; the child has 300 s for all
    // its rows.
    const QString out = RunChildCase(QStringLiteral("BonusClientBigReply.DISABLED_ChildUnderAMemoryBound"), env, 300000);
    EXPECT_TRUE(out.contains(u"bounded cases done")) << out.toStdString();
}
