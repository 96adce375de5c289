// The envelopes written and read by hand: the request's encoded form, replies inline and by
// href, faults by class, and what is no readable reply.
#include "loyalty/kelbonus/BonusSoap.h"
#include "FakeBonusServer.h"
#include "FuzzSeed.h"
#include "SoapReplyShapes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringEncoder>

#include <QXmlStreamReader>

using namespace kel::pos;

namespace {

// Elements and attributes are looked up by these URIs and not by prefix, so the writer may rename
// its prefixes without breaking the test, but not change a namespace.
const QString Xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString Env = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString Enc = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

}  // namespace

TEST(BonusSoap, RequestIsRpcEncodedWithTypedUnqualifiedParameters)
{
    // No type is named here: the writer derives it from the C++ type of each value. An int becomes
    // xsd:int, a qint64 xsd:long, a bool xsd:boolean, and a TInt64Arr an encoded array. The first
    // card and the TID, 2 to the power of 40, do not fit 32 bits, so a narrowing on the way would
    // show.
    const QByteArray body = TBonusSoap::WriteRequest(
        QStringLiteral("AddBonusesN"), {{QStringLiteral("PredID"), 3},
                                        {QStringLiteral("NodeID"), 9},
                                        {QStringLiteral("Cards"), TInt64Arr{5'000'000'001, 7}},
                                        {QStringLiteral("ASum"), -12},
                                        {QStringLiteral("ADate"), QStringLiteral("a<&>\"б")},
                                        {QStringLiteral("AddOnly"), true},
                                        {QStringLiteral("TID"), qint64(1) << 40}});
    QXmlStreamReader xml(body);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"Envelope");
    EXPECT_EQ(xml.namespaceUri(), Env);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"Body");
    EXPECT_EQ(xml.attributes().value(Env, QStringLiteral("encodingStyle")), Enc);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"AddBonusesN");
    EXPECT_EQ(xml.namespaceUri(), u"urn:BonusServerIntf-IBonusServer");
    // The rows stand in the order of the parameters above, since the reader below walks the
    // elements one after another. The text of Cards is that of its two items run together:
    // 5000000001 and 7 give 50000000017.
    struct Expect {
        const char* name;
        const char* type;
        QString text;
    } expected[] = {
        {"PredID", "xsd:int", QStringLiteral("3")},
        {"NodeID", "xsd:int", QStringLiteral("9")},
        {"Cards", "SOAP-ENC:Array", QStringLiteral("50000000017")},
        {"ASum", "xsd:int", QStringLiteral("-12")},
        {"ADate", "xsd:string", QStringLiteral("a<&>\"б")},
        {"AddOnly", "xsd:boolean", QStringLiteral("true")},
        {"TID", "xsd:long", QStringLiteral("1099511627776")},
    };
    // A missing element ends the test here, because the reader would be out of step for the rows
    // that follow.
    for (const Expect& e : expected) {
        ASSERT_TRUE(xml.readNextStartElement()) << e.name;
        EXPECT_EQ(xml.name(), QString::fromLatin1(e.name));
        // In the RPC form the operation's element has a namespace and its parameters have none. A
        // default xmlns on the operation would pull them into it and fail here.
        EXPECT_TRUE(xml.namespaceUri().isEmpty()) << e.name;
        EXPECT_EQ(xml.attributes().value(Xsi, QStringLiteral("type")), QString::fromLatin1(e.type)) << e.name;
        if (QString::fromLatin1(e.name) == u"Cards") {
            EXPECT_EQ(xml.attributes().value(Enc, QStringLiteral("arrayType")), u"xsd:long[2]");
        }
        // This has to come after the attribute checks: it moves the reader to the element's end
        // tag, where the attributes are gone. From there the next readNextStartElement finds the
        // next parameter. Child elements are included because without that flag the items of Cards
        // would be an error.
        EXPECT_EQ(xml.readElementText(QXmlStreamReader::IncludeChildElements), e.text) << e.name;
    }
    // The next tag is the operation's end tag, so nothing was written beyond the seven parameters.
    EXPECT_FALSE(xml.readNextStartElement());
    EXPECT_TRUE(body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST(BonusSoap, ReplyReadsInlineAndHrefMovements)
{
    // CardID, TID and LastID are above the 32-bit range, so each has to be read as a 64-bit
    // number. CreateTime and DeleteTime are empty in two spellings, a pair of tags and a single
    // empty tag.
    const QByteArray inline_ = kel::test::BonusReplyEnvelope(
        QStringLiteral("GetBonusMovesN"),
        {{QStringLiteral("return"),
          QStringLiteral("<item><Id>1</Id><CardID>6000000000</CardID><ExpireDate>01.01.2025 00:00:00</ExpireDate>"
                         "<ASum>-5</ASum><ADate>02.03.2024 11:12:13</ADate><PredID>1</PredID><NodeID>2</NodeID>"
                         "<DocID>77</DocID><TID>5000000000</TID><CreateTime></CreateTime><DeleteTime/></item>")},
         {QStringLiteral("LastID"), QStringLiteral("5000000000")}});
    // The form of the server's own toolkit: the array holds hrefs, the structs follow as multiRefs.
    const QByteArray href = R"(<?xml version="1.0"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">
<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<NS1:GetBonusMovesNResponse xmlns:NS1="urn:BonusServerIntf-IBonusServer" xmlns:NS2="urn:BonusServerIntf">
<return xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="NS2:TBonusMove[1]"><item href="#1"/></return>
<LastID xsi:type="xsd:long">5000000000</LastID>
</NS1:GetBonusMovesNResponse>
<NS2:TBonusMove id="1" xsi:type="NS2:TBonusMove" xmlns:NS2="urn:BonusServerIntf">
<Id xsi:type="xsd:long">1</Id><CardID xsi:type="xsd:long">6000000000</CardID>
<ExpireDate xsi:type="xsd:string">01.01.2025 00:00:00</ExpireDate><ASum xsi:type="xsd:int">-5</ASum>
<ADate xsi:type="xsd:string">02.03.2024 11:12:13</ADate><PredID xsi:type="xsd:int">1</PredID>
<NodeID xsi:type="xsd:int">2</NodeID><DocID xsi:type="xsd:long">77</DocID><TID xsi:type="xsd:long">5000000000</TID>
<CreateTime xsi:type="xsd:string"></CreateTime><DeleteTime xsi:nil="true"/>
</NS2:TBonusMove>
</SOAP-ENV:Body></SOAP-ENV:Envelope>)";
    // CreateTime and DeleteTime are not set: the replies carry them empty, and the second marks
    // DeleteTime with xsi:nil, so the default values are what is expected from either form.
    TBonusMove expected;
    expected.Id = 1;
    expected.CardID = 6'000'000'000;
    expected.ExpireDate = QStringLiteral("01.01.2025 00:00:00");
    expected.ASum = -5;
    expected.ADate = QStringLiteral("02.03.2024 11:12:13");
    expected.PredID = 1;
    expected.NodeID = 2;
    expected.DocID = 77;
    expected.TID = 5'000'000'000;
    // Both forms must end in the same move. ReadMoves is given just the node that ReadReply
    // returns, and the struct of the second form lies outside the response element, so ReadReply
    // has to bring the referenced content in.
    for (const QByteArray& reply : {inline_, href}) {
        const TSoapNode r = TBonusSoap::ReadReply(QStringLiteral("GetBonusMovesN"), reply);
        const TBonusMoveArr moves = TBonusSoap::ReadMoves(r, QStringLiteral("return"));
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0], expected);
        EXPECT_EQ(TBonusSoap::ReadInt64(r, QStringLiteral("LastID")), 5'000'000'000);
    }
}

TEST(BonusSoap, FaultsByClass)
{
    try {
        // The last argument selects the fault: true gives one that names EOfflineException as its
        // class, false, further down, a plain one without a class.
        TBonusSoap::ReadReply(QStringLiteral("Confirm"), kel::test::BonusFaultEnvelope(QStringLiteral("Нет связи с базой"), true));
        ADD_FAILURE();
    } catch (const EOfflineException& e) {
        EXPECT_EQ(e.message(), u"Нет связи с базой");
        EXPECT_EQ(e.FaultClass(), u"EOfflineException");
        EXPECT_EQ(e.FaultCode(), u"SOAP-ENV:Server");
    }
    try {
        TBonusSoap::ReadReply(QStringLiteral("Confirm"), kel::test::BonusFaultEnvelope(QStringLiteral("Транзакция 5 не найдена"), false));
        // Reached if ReadReply returns instead of throwing. The handler for EOfflineException
        // stands before the one for ERemotableException, so that a fault of the wrong class is
        // reported even if both handlers could take it.
        ADD_FAILURE();
    } catch (const EOfflineException&) {
        ADD_FAILURE() << "a plain fault is no EOfflineException";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.message(), u"Транзакция 5 не найдена");
        // With no class in the fault, the exception must carry an empty one and not a made-up
        // default.
        EXPECT_TRUE(e.FaultClass().isEmpty());
    }
}

TEST(BonusSoap, UnreadableRepliesAreNoFault)
{
    // The last case edits the helper's output: the replacement relies on an empty value being
    // written as exactly a bare pair of return tags. If the helper wrote it otherwise, nothing
    // would be replaced and the case would no longer test a dangling reference.
    struct Case {
        const char* name;
        QByteArray reply;
    } cases[] = {
        {"empty", QByteArray()},
        {"html", "<html><body>502 Bad Gateway</body></html>"},
        {"broken xml", "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"},
        {"other operation", kel::test::BonusReplyEnvelope(QStringLiteral("Logon"), {})},
        {"no return", kel::test::BonusReplyEnvelope(QStringLiteral("CardReplace"), {})},
        {"not a number", kel::test::BonusReplyEnvelope(QStringLiteral("CardReplace"), {{QStringLiteral("return"), QStringLiteral("12a")}})},
        {"href to nothing", kel::test::BonusReplyEnvelope(QStringLiteral("CardReplace"), {{QStringLiteral("return"), QString()}})
                                .replace("<return></return>", "<return href=\"#9\"/>")},
    };
    for (const Case& c : cases) {
        // The try covers both calls, because some replies can only fail once the value is read:
        // "12a" is sound XML in the right response element, and just ReadInt64 can object to it. A
        // fault exception is not caught here, so taking such a reply for a server fault fails the
        // test.
        try {
            const TSoapNode r = TBonusSoap::ReadReply(QStringLiteral("CardReplace"), c.reply);
            TBonusSoap::ReadInt64(r, QStringLiteral("return"));
            ADD_FAILURE() << c.name;
        } catch (const ESOAPDomConvertError& e) {
            EXPECT_TRUE(e.message().startsWith(u"Ответ бонус-сервера не прочитан")) << c.name;
        }
    }
}

TEST(BonusSoap, XmlTheParserCannotReadIsRefusedInRussianWithItsTextAsTheDetails)
{
    // The envelope is left open, so that each case can append its own broken continuation.
    const QByteArray start = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>";
    // The expected texts stop before the column number, so the test pins the reason and the line
    // but not the exact position. In the first case the end tag does not match either; the length
    // of the name has to be reported, since it comes first.
    const struct {
        const char* name;
        QByteArray reply;
        const char* why;   // after "Ответ бонус-сервера не прочитан: "
    } cases[] = {
        {"an element name of 64 KB", start + "<NS1:CardReplaceResponse xmlns:NS1=\"urn:x\"><" + QByteArray(64 * 1024, 'r') + ">1</return>",
         "имя элемента или атрибута длиннее 4096 символов (строка 1, позиция "},
        {"end tags that do not match", start + "<NS1:CardReplaceResponse xmlns:NS1=\"urn:x\"><return>1</retur></SOAP-ENV:Body>",
         "нарушена разметка XML (строка 1, позиция "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TBonusSoap::ReadReply(QStringLiteral("CardReplace"), c.reply);
            ADD_FAILURE() << "read";
        } catch (const ESOAPDomConvertError& e) {
            // The exception carries two texts. The display message is the client's own, in
            // Russian; the original message keeps what the parser said.
            const QString shown = GetDisplayMessage(e);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Ответ бонус-сервера не прочитан: ") + QString::fromUtf8(c.why)))
                << shown.toStdString();
            const QString details = GetOriginalMessage(e);
            EXPECT_FALSE(details.isEmpty());
            // The parser's text must stay out of the display message. An empty details text would
            // fail here as well, since every string contains the empty one.
            EXPECT_FALSE(shown.contains(details)) << shown.toStdString();
        }
    }
}

TEST(BonusSoap, HostileRepliesAreUnreadableRepliesInBoundedTime)
{
    // 40,000 nested elements must not overflow the stack, nor hrefs pointing at each other expand
    // into gigabytes: both end as the client's own unreadable-reply error, at once.
    QElapsedTimer t;
    // One timer covers both replies, so together they have to be refused within the 5 seconds
    // checked below.
    t.start();
    try {
        TBonusSoap::ReadReply(QStringLiteral("Logon"), kel::test::BonusDeepEnvelope(QStringLiteral("Logon")));
        ADD_FAILURE() << "read";
    } catch (const ESOAPDomConvertError& e) {
        EXPECT_TRUE(e.message().contains(u"вложенность элементов больше 64")) << e.message().toStdString();
    }
    try {
        // Here the count of resolved references stops the reading, not the size of the reply: the
        // limit of 10,000 has to act while the references are being followed, before their content
        // is copied over and over.
        TBonusSoap::ReadReply(QStringLiteral("Logon"), kel::test::BonusHrefBombEnvelope(QStringLiteral("Logon")));
        ADD_FAILURE() << "read";
    } catch (const ESOAPDomConvertError& e) {
        EXPECT_TRUE(e.message().contains(u"ссылок href больше 10000")) << e.message().toStdString();
    }
    EXPECT_LT(t.elapsed(), 5000);
    // Nesting up to the limit is read.
    const TSoapNode ok = TBonusSoap::ReadReply(QStringLiteral("Logon"), kel::test::BonusDeepEnvelope(QStringLiteral("Logon"), 50));
    EXPECT_TRUE(ok.Child(QStringLiteral("return")));
    // A wide but honest use of references (an array of 500 moves by href) is read.
    QString wide = QStringLiteral(R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">)"
                                  "<SOAP-ENV:Body><NS1:GetBonusMovesResponse xmlns:NS1=\"urn:x\"><return>");
    // The items refer to m0 to m499, and the second loop writes the elements with those ids after
    // the response. 500 references are far below the limit of 10,000.
    for (int k = 0; k < 500; ++k)
        wide += QStringLiteral(R"(<item href="#m%1"/>)").arg(k);
    wide += QStringLiteral("</return></NS1:GetBonusMovesResponse>");
    // Both places marked %1 get the same number, as arg replaces each occurrence. The moves carry
    // an Id and a sum alone, so this also counts on ReadMoves accepting a move whose other fields
    // are absent.
    for (int k = 0; k < 500; ++k)
        wide += QStringLiteral(R"(<m id="m%1"><Id>%1</Id><ASum>5</ASum></m>)").arg(k);
    wide += QStringLiteral("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    const TSoapNode moves = TBonusSoap::ReadReply(QStringLiteral("GetBonusMoves"), wide.toUtf8());
    EXPECT_EQ(TBonusSoap::ReadMoves(moves, QStringLiteral("return")).size(), 500u);
}


namespace {

// A GetBonusSum2 answer with inner in its response element, and what comes before it in the
// envelope (a Header) and in the Body after the response (multiRefs).
QByteArray SumEnvelope(const QByteArray& inner, const QByteArray& header = {}, const QByteArray& after = {})
{
    // The pieces are inserted as raw bytes, so callers pass whole, already escaped elements, the
    // Header with its own tags. Several tests cut the XML declaration off by its exact length to
    // put another in its place, so a change to it here has to be made there too.
    return R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">)" + header
           + "<SOAP-ENV:Body><NS1:GetBonusSum2Response xmlns:NS1=\"urn:x\">" + inner + "</NS1:GetBonusSum2Response>" + after
           + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The transport's body limit, so each hostile reply is one the transport lets through.
constexpr qsizetype ReplyLimit = 16 * 1024 * 1024 - 1024;

}  // namespace

TEST(BonusSoap, RepliesBeyondABudgetAreRefusedNamingWhatWasExceeded)
{
    // The reply itself has only some 2,200 elements, far below 200,000. Just the expansion passes
    // the budget, so counting the elements as they are parsed would not be enough.
    QByteArray manyRefs;   // 100 references to one element of 2,100 children: 210,000 when resolved
    for (int k = 0; k < 100; ++k)
        manyRefs += "<item href=\"#w\"/>";
    // Likewise the text is sent once and stays far below 4,194,304 characters until the references
    // multiply it.
    QByteArray longRefs;   // 50 references to one text of 100,000 characters: 5,000,000
    for (int k = 0; k < 50; ++k)
        longRefs += "<item href=\"#t\"/>";
    // The cases put the excess in different places, since a budget must count them all: elements
    // in a Header that the caller does not read, blanks between elements, many short texts (5,000
    // of 1,000 characters), and an attribute value of 5,242,880 characters. The document type is
    // refused as such, however small, so its entity is not expanded.
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // in the message
    } cases[] = {
        {"16 MB of small elements", SumEnvelope("<return>1</return>" + QByteArray("<a/>").repeated(ReplyLimit / 4)),
         "в ответе больше 200000 элементов"},
        {"small elements in a Header", SumEnvelope("<return>1</return>", "<SOAP-ENV:Header>" + QByteArray("<h/>").repeated(250000)
                                                                               + "</SOAP-ENV:Header>"),
         "в ответе больше 200000 элементов"},
        {"one text node of 16 MB", SumEnvelope("<return>" + QByteArray(ReplyLimit, '7') + "</return>"),
         "в ответе больше 4194304 символов текста"},
        {"16 MB of blanks", SumEnvelope("<return>1</return>" + QByteArray(ReplyLimit, ' ') + "<UseSum>1</UseSum>"),
         "в ответе больше 4194304 символов текста"},
        {"texts of many elements", SumEnvelope("<return>1</return>" + QByteArray("<a>" + QByteArray(1000, 'x') + "</a>").repeated(5000)),
         "в ответе больше 4194304 символов текста"},
        {"an attribute of 5 MB", SumEnvelope("<return a=\"" + QByteArray(5 << 20, 'x') + "\">1</return>"),
         "в ответе больше 4194304 символов текста"},
        {"a document type", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + SumEnvelope("<return>&a;</return>"),
         "(DTD)"},
        {"hrefs expanding past the elements", SumEnvelope("<return>" + manyRefs + "</return>", {},
                                                          "<w id=\"w\">" + QByteArray("<Id>1</Id>").repeated(2100) + "</w>"),
         "ссылки href раскрываются больше чем в 200000 элементов"},
        {"hrefs expanding past the characters", SumEnvelope("<return>" + longRefs + "</return>", {},
                                                            "<t id=\"t\">" + QByteArray(100000, 'x') + "</t>"),
         "ссылки href раскрываются больше чем в 4194304 символов текста"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case above the transport's 16 MB would prove nothing about replies that can arrive, so
        // it ends the test.
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        try {
            TBonusSoap::ReadReply(QStringLiteral("GetBonusSum2"), c.reply);
            ADD_FAILURE() << "read";
        } catch (const ESOAPDomConvertError& e) {
            const QString message = e.message();
            EXPECT_TRUE(message.startsWith(u"Ответ бонус-сервера не прочитан")) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.refusal))) << message.toStdString();
            // Only a reply that has references is told about them.
            EXPECT_EQ(message.contains(u"href"), c.reply.contains("href=")) << message.toStdString();
        }
    }
}

TEST(BonusSoap, RepliesWithinTheBudgetsAreRead)
{
    // 199,000 small elements, the two values and the three elements around them make 199,005, just
    // under the 200,000 allowed.
    const QByteArray elements = SumEnvelope("<return>5</return><UseSum>2</UseSum>" + QByteArray("<a/>").repeated(199000));
    const TSoapNode wide = TBonusSoap::ReadReply(QStringLiteral("GetBonusSum2"), elements);
    EXPECT_EQ(TBonusSoap::ReadInt(wide, QStringLiteral("return")), 5);
    EXPECT_EQ(TBonusSoap::ReadInt(wide, QStringLiteral("UseSum")), 2);
    // The children of the response element alone: 199,000 and the two values.
    EXPECT_EQ(wide.Children.size(), 199002u);
    // The letter takes two bytes in UTF-8, so this text is 8,000,000 bytes but 4,000,000
    // characters. It is read because the budget of 4,194,304 counts characters; a count of bytes
    // would refuse it.
    const QString text(4000000, u'ж');
    const TSoapNode longText = TBonusSoap::ReadReply(QStringLiteral("GetBonusSum2"), SumEnvelope("<return>" + text.toUtf8() + "</return>"));
    // Checked with ASSERT because the next line dereferences the child.
    ASSERT_TRUE(longText.Child(QStringLiteral("return")));
    EXPECT_EQ(longText.Child(QStringLiteral("return"))->Text, text);
}

namespace {

// count attributes " a0=\"\" a1=\"\" ...", each name after prefix.
QByteArray Attributes(int count, const QByteArray& prefix = {})
{
    // A prefix is passed with its colon: a count of 2 and "p:" give p:a0 and p:a1. The numbers
    // keep the names distinct, as a repeated attribute would make the tag malformed and get the
    // reply refused for another reason.
    QByteArray out;
    for (int k = 0; k < count; ++k)
        out += ' ' + prefix + 'a' + QByteArray::number(k) + "=\"\"";
    return out;
}

// count namespace declarations " xmlns:<prefix>0=\"urn:kel\" ...".
QByteArray Declarations(int count, const QByteArray& prefix)
{
    // All prefixes are bound to one URI. What counts in these tests is how many declarations are
    // in scope, not what they point to.
    QByteArray out;
    for (int k = 0; k < count; ++k)
        out += " xmlns:" + prefix + QByteArray::number(k) + "=\"urn:kel\"";
    return out;
}

// inner in levels elements, each declaring count prefixes ("p<level>_<k>").
QByteArray NestedDeclarations(int levels, int count, const QByteArray& inner)
{
    // The level is part of each prefix, so an inner element adds to the outer declarations instead
    // of redeclaring them: 42 levels of 3 put 126 in scope at the innermost point.
    QByteArray open;
    for (int level = 0; level < levels; ++level)
        open += "<n" + Declarations(count, 'p' + QByteArray::number(level) + '_') + '>';
    return open + inner + QByteArray("</n>").repeated(levels);
}

QByteArray Encoded(const char* encoding, const QByteArray& utf8, QStringConverter::Flags flags = QStringConverter::Flag::Default)
{
    // The encoder looks the encoding up by name, and some names exist only where Qt has a codec
    // for them. The check below then names the missing encoding, so the failure is not mistaken
    // for one of the reader. Text passed with an XML declaration keeps it as it is: the declared
    // name is not adapted to the encoding used.
    QStringEncoder encoder(encoding, flags);
    EXPECT_TRUE(encoder.isValid()) << encoding;
    return encoder(QString::fromUtf8(utf8));
}

// A GetBonusSum2 answer read, its return 5; or refused, the message naming refusal alone.
void ExpectReadOrRefused(const QByteArray& reply, const char* refusal)
{
    try {
        const TSoapNode r = TBonusSoap::ReadReply(QStringLiteral("GetBonusSum2"), reply);
        // A null refusal means the reply has to be read, so reaching this line with a text is the
        // failure.
        EXPECT_FALSE(refusal) << "read";
        EXPECT_EQ(TBonusSoap::ReadInt(r, QStringLiteral("return")), 5);
    } catch (const ESOAPDomConvertError& e) {
        // ASSERT leaves this helper only, not the calling test, and keeps a null refusal from
        // reaching the comparison below.
        ASSERT_TRUE(refusal) << e.message().toStdString();
        // The whole message is compared. A reply that breaks several bounds must therefore be
        // refused for the one named, and a change of wording has to be made in the tests as well.
        EXPECT_EQ(e.message(), QStringLiteral("Ответ бонус-сервера не прочитан: ") + QString::fromUtf8(refusal));
    }
}

}  // namespace

TEST(BonusSoap, StartTagsBeyondTheirBoundsAreRefusedBeforeTheParserResolvesThem)
{
    const char* attributes = "в открывающем теге элемента больше 128 атрибутов";
    const char* declarations = "одновременно действующих объявлений пространств имён (xmlns) больше 128";
    // Far above the bound of 128, but a single element and, with empty values, no text: the other
    // budgets would not stop it.
    const QByteArray manyAttributes = "<x" + Attributes(100000) + "/>";   // 1 MB
    // Within a comment's bound of 65,536 characters.
    const QByteArray someAttributes = "<x" + Attributes(5000) + "/>";   // 43 KB
    // Must equal the declaration that SumEnvelope writes, since its size is used to cut that one
    // off.
    const QByteArray prolog = "<?xml version=\"1.0\"?>";
    const QByteArray sum = SumEnvelope("<return>5</return>" + manyAttributes);
    // The envelope declares two prefixes, so 126 more make the bound.
    const QByteArray prefixed = "<p0_0:x" + Attributes(64, "p0_0:") + "/>";
    // For the bound of 128 declarations, 42 levels of 3 plus the envelope's 2 are exactly 128 and
    // are read; the xmlns:z on the innermost element makes 129 and is refused. Declarations end
    // with their element, so 1,000 siblings with 100 each never have more than 102 in scope. A tag
    // of 129 attributes is 926 bytes long, so dividing 16 MB by 1100 keeps that reply below the
    // transport's limit.
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // in the message; null: read
    } cases[] = {
        {"one tag of 100,000 attributes (1 MB)", sum, attributes},
        {"the same tag in the envelope's Header", SumEnvelope("<return>5</return>", "<SOAP-ENV:Header>" + manyAttributes + "</SOAP-ENV:Header>"),
         attributes},
        {"one tag of 4 MB", SumEnvelope("<return>5</return><x" + Attributes(360000) + "/>"), attributes},
        {"16 MB of tags of 129 attributes",
         SumEnvelope("<return>5</return>" + QByteArray("<x" + Attributes(129) + "/>").repeated(16 * 1024 * 1024 / 1100)), attributes},
        {"declarations 60 levels deep, 128 on each, over 4 MB of tags using the outermost",
         SumEnvelope("<return>5</return>" + NestedDeclarations(60, 128, prefixed.repeated(4 * 1024 * 1024 / prefixed.size()))),
         declarations},
        {"129 declarations in scope", SumEnvelope("<return>5</return>" + NestedDeclarations(42, 3, "<q xmlns:z=\"urn:z\"/>")), declarations},
        {"a tag of 100,000 attributes in UTF-16", Encoded("UTF-16LE", sum), attributes},
        {"a tag of 100,000 attributes in EBCDIC, declared so",
         "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + Encoded("IBM037", sum.mid(prolog.size())),
         "кодировка ответа \"IBM037\" не поддерживается"},
        // Within the bounds, and markup that is no start tag.
        {"a tag of 128 attributes", SumEnvelope("<return>5</return><x" + Attributes(128) + "/>"), nullptr},
        {"128 declarations in scope", SumEnvelope("<return>5</return>" + NestedDeclarations(42, 3, "<q/>")), nullptr},
        {"1,000 elements declaring 100 each, one after another",
         SumEnvelope("<return>5</return>" + QByteArray("<s" + Declarations(100, "p") + "></s>").repeated(1000)), nullptr},
        {"the same, empty elements", SumEnvelope("<return>5</return>" + QByteArray("<s" + Declarations(100, "p") + "/>").repeated(1000)),
         nullptr},
        {"tags of many attributes in a comment, CDATA, an instruction; markup in values",
         SumEnvelope("<!-- " + someAttributes + " --><return>5</return><![CDATA[" + someAttributes + "]]><?kel " + someAttributes
                     + " ?><v a='/>\"' b=\"'>\"" + Attributes(120) + "/>"),
         nullptr},
        {"UTF-16 with its byte order mark, declared so",
         Encoded("UTF-16BE", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + SumEnvelope("<return>5</return>").mid(prolog.size()),
                 QStringConverter::Flag::WriteBom),
         nullptr},
        {"windows-1251, declared so",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
             + Encoded("windows-1251", SumEnvelope("<return>5</return><t a=\"счёт\">бонусы</t>").mid(prolog.size())),
         nullptr},
    };
    // The cases that are read guard against counting what is no attribute: the contents of
    // comments, CDATA sections and instructions, and tag ends inside quoted values. That last tag
    // has 122 attributes, so a count that stopped or restarted at a quoted sign would go wrong
    // there. The UTF-16LE reply has no byte order mark and names no encoding, yet its attributes
    // have to be counted as in UTF-8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        // Created before the reading it is to judge. Overrun is then asked with the size of the
        // reply, and an empty string is the passing answer.
        const kel::test::FuzzWork work;
        ExpectReadOrRefused(c.reply, c.refusal);
        // What the parser would spend on the tag grows with the square of what it holds.
        ASSERT_EQ(work.Overrun(c.reply.size()), std::string());
    }
}

namespace {

// A tag of count attributes " <prefix>a0=\"\" ...".
QByteArray Tag(int count, const QByteArray& prefix = {}) { return "<x" + Attributes(count, prefix) + "/>"; }

// body filled with tag up to the transport's limit.
QByteArray FilledWith(const QByteArray& tag, const QByteArray& before = {}, const QByteArray& after = {})
{
    // What the envelope and the surrounding pieces take is subtracted first, and the division
    // rounds down, so the result never exceeds ReplyLimit. before and after are counted here and
    // written again below; they have to form a balanced pair around the tags.
    const qsizetype room = ReplyLimit - SumEnvelope("<return>5</return>" + before + after).size();
    return SumEnvelope("<return>5</return>" + before + tag.repeated(room / tag.size()) + after);
}

}  // namespace

// Tags just under their bounds, one after another over the whole reply, cost the parser seconds:
// the work of all the reply's attributes is counted against one budget (each attribute compared
// with those before it in its tag, a prefixed one with each declaration in scope as well), so such
// a reply is refused when that work passes 16,777,216 comparisons, as early as the other budgets
// refuse theirs. A large honest reply stays far below it.
TEST(BonusSoap, TheAttributesOfTheWholeReplyCountAgainstOneBudget)
{
    // Each tag in the cases below respects the bound of 128 attributes, so it is the sum over the
    // reply that has to trigger this refusal.
    const char* refusal = "в ответе слишком много атрибутов: их разбор требует больше 16777216 сравнений";
    // The envelope declares SOAP-ENV and NS1; 125 more on an element around the tags make 127 in
    // scope, and the tags' prefix is the outermost one, which the parser finds last.
    const QByteArray declared = "<d" + Declarations(125, "q") + '>';
    // About ten declarations and two prefixed attributes on each of 190,000 elements.
    const QByteArray honestScope = "<d xmlns:xsi=\"urn:xsi\" xmlns:xsd=\"urn:xsd\" xmlns:SOAP-ENC=\"urn:enc\"" + Declarations(5, "n") + '>';
    // By the rule above, the two attributes cost about 1 + 10 and 2 + 10 comparisons, 23 an
    // element and some 4.4 million in all, about a quarter of the budget. The count of 190,000
    // also stays below the 200,000 elements, and the texts and values come to about 2 million
    // characters, so no other budget interferes.
    const QByteArray honest = QByteArray("<i xsi:type=\"xsd:int\" SOAP-ENC:position=\"[1]\">1</i>").repeated(190000);
    // A tag of 128 attributes costs 128 * 129 / 2 comparisons; the envelope's two declarations two.
    const int within = (16777216 - 2) / (128 * 129 / 2);
    // The prefixed cases reach the budget much sooner. With 127 attributes under 127 declarations
    // a tag costs 127 * 128 / 2 + 127 * 127 = 24,257 comparisons, so fewer than 700 tags are
    // enough, against 2,033 without prefixes.
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // in the message; null: read
    } cases[] = {
        {"16 MB of tags of 128 attributes", FilledWith(Tag(128)), refusal},
        {"16 MB of tags of 127 prefixed attributes under 127 declarations in scope",
         FilledWith(Tag(127, "SOAP-ENV:"), declared, "</d>"), refusal},
        {"16 MB of tags of 64 prefixed attributes and 64 declarations of their own",
         FilledWith("<x" + Attributes(64, "p0:") + Declarations(64, "p") + "/>"), refusal},
        {"tags of 128 attributes just within the budget", SumEnvelope("<return>5</return>" + Tag(128).repeated(within)), nullptr},
        {"one tag more", SumEnvelope("<return>5</return>" + Tag(128).repeated(within + 1)), refusal},
        {"190,000 elements of two prefixed attributes under ten declarations",
         SumEnvelope("<return>5</return>" + honestScope + honest + "</d>"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        ExpectReadOrRefused(c.reply, c.refusal);
    }
}

// A declared encoding the count does not read is not supported; one it reads that does not match
// the reply's bytes is named as such, with what the bytes are.
TEST(BonusSoap, ADeclaredEncodingUnlikeTheBytesIsToldFromAnUnsupportedOne)
{
    // The declaration is cut off so that each case can put its own in front; two declarations in
    // one reply would not be well-formed.
    const QByteArray body = SumEnvelope("<return>5</return>").mid(QByteArray("<?xml version=\"1.0\"?>").size());
    // Changes the declared name alone: the bytes stay UTF-8 unless the result goes through
    // Encoded. That is how a declaration and its bytes are made to disagree.
    const auto declared = [&](const char* encoding) { return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>" + body; };
    // The message quotes the declared name first and, for a mismatch, what the bytes are in
    // brackets. The KOI8-R reply can be built without encoding it, because its text is plain
    // ASCII, which KOI8-R represents by the same bytes. The UTF-16BE reply is read without a byte
    // order mark, as its declaration agrees with its bytes.
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // in the message; null: read
    } cases[] = {
        {"UTF-16LE with its byte order mark, declared UTF-8", Encoded("UTF-16LE", declared("UTF-8"), QStringConverter::Flag::WriteBom),
         "кодировка ответа \"UTF-8\" не совпадает с его байтами (UTF-16LE)"},
        {"UTF-16BE, declared UTF-16LE", Encoded("UTF-16BE", declared("UTF-16LE")),
         "кодировка ответа \"UTF-16LE\" не совпадает с его байтами (UTF-16BE)"},
        {"UTF-8, declared UTF-16", declared("UTF-16"),
         "кодировка ответа \"UTF-16\" не совпадает с его байтами (UTF-8 или однобайтная кодировка)"},
        {"UTF-8, declared UTF-32BE", declared("UTF-32BE"),
         "кодировка ответа \"UTF-32BE\" не совпадает с его байтами (UTF-8 или однобайтная кодировка)"},
        {"EBCDIC, declared so", "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + Encoded("IBM037", body),
         "кодировка ответа \"IBM037\" не поддерживается"},
        {"UTF-7, declared so", declared("UTF-7"), "кодировка ответа \"UTF-7\" не поддерживается"},
        {"UTF-16BE, declared so", Encoded("UTF-16BE", declared("UTF-16BE")), nullptr},
        {"KOI8-R, declared so", declared("KOI8-R"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReadOrRefused(c.reply, c.refusal);
    }
}

namespace {

// A comment, processing instruction or CDATA section of chars characters between open and close.
QByteArray Markup(const QByteArray& open, qsizetype chars, const QByteArray& close) { return open + QByteArray(chars, 'm') + close; }

// inner in an element declaring count prefixes of length characters.
QByteArray UnderDeclarations(int count, int length, const QByteArray& inner)
{
    // The end tag is the last 4 characters. Callers that need the opening tag alone pass an empty
    // inner and chop those 4 off, then hand the end tag to FilledWith separately, so the element
    // name must stay one letter long or their counts change. The length covers the whole prefix:
    // p100 for 4, and 253 letters followed by 100 for 256.
    return kel::test::DeclaringPrefixes(count, length) + inner + "</d>";
}

}  // namespace

// Comments, processing instructions and CDATA sections are bounded one by one and count as text;
// a prefixed element name is resolved through the declarations in scope as a prefixed attribute
// is: each such reply is refused naming why, an honest one with markup of a normal size is read.
TEST(BonusSoap, LongMarkupAndPrefixedNamesAreRefusedNamingWhy)
{
    // This bound holds for one comment at a time, and exactly 65,536 characters are still read.
    // Comments at the bound count as text together: 64 of them hold 4,194,304 characters, the
    // whole text budget, so a reply filled with them is refused for its text.
    const char* comment = "в ответе комментарий длиннее 65536 символов";
    const char* text = "в ответе больше 4194304 символов текста";
    // An element name costs one comparison for each declaration in scope. Under 127 declarations
    // 100,000 names cost 12,700,000 and are read, while 150,000 cost 19,050,000 and are refused.
    // The budget is passed after about 132,000 elements, so a reply filled with them gets this
    // message before the 200,000 elements are reached.
    const char* elements = "в ответе слишком много имён элементов с префиксами: их разбор требует больше 16777216 сравнений";
    const char* attributes = "в ответе слишком много атрибутов: их разбор требует больше 16777216 сравнений";
    // One such comment is just below the text budget of 4,194,304 characters, so without a bound
    // of its own it would pass. Four of them still fit into 16 MB.
    const QByteArray longComment = Markup("<!--", 4190000, "-->");
    // The envelope declares SOAP-ENV and NS1; 125 more make 127 in scope.
    QByteArray fourPrefixed = "<x";
    // The element x has no prefix itself, so just the attributes add to the work: four names
    // looked up among 127 declarations cost over 500 comparisons a tag, and 190,000 tags pass the
    // budget many times over.
    for (int k = 0; k < 4; ++k)
        fourPrefixed += " p100:a" + QByteArray::number(k) + "=\"\"";
    fourPrefixed += "/>";
    // The instruction and the CDATA section have the same bound as a comment but messages of their
    // own. The read cases show that a CDATA section still gives its text, the 5 of return, and
    // that a comment ahead of the value does not hide it.
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // null: read
    } cases[] = {
        {"four comments of 4,190,000 characters (16 MB)", SumEnvelope("<return>5</return>" + longComment.repeated(4)), comment},
        {"four processing instructions of 4,190,000", SumEnvelope("<return>5</return>" + Markup("<?kel ", 4190000, "?>").repeated(4)),
         "в ответе инструкция обработки длиннее 65536 символов"},
        {"three comments of 4,190,000 in the Header", SumEnvelope("<return>5</return>", "<SOAP-ENV:Header>" + longComment.repeated(3)
                                                                                        + "</SOAP-ENV:Header>"),
         comment},
        {"one CDATA section of 4,190,000", SumEnvelope("<return>" + Markup("<![CDATA[", 4190000, "]]>") + "</return>"),
         "в ответе раздел CDATA длиннее 65536 символов"},
        {"16 MB of comments of 65,536 characters", FilledWith(Markup("<!--", 65536, "-->")), text},
        {"16 MB of prefixed elements under 127 declarations", FilledWith("<p100:a/>", UnderDeclarations(125, 4, {}).chopped(4), "</d>"),
         elements},
        {"150,000 prefixed elements under 127 declarations",
         SumEnvelope("<return>5</return>" + UnderDeclarations(125, 4, QByteArray("<p100:a/>").repeated(150000))), elements},
        {"16 MB of elements of a 256-character prefix under 127 declarations",
         FilledWith('<' + QByteArray(253, 'p') + "100:a/>", UnderDeclarations(125, 256, {}).chopped(4), "</d>"), elements},
        {"190,000 tags of four prefixed attributes under 127 declarations",
         SumEnvelope("<return>5</return>" + UnderDeclarations(125, 4, fourPrefixed.repeated(190000))), attributes},
        // Within the bounds.
        {"a comment, an instruction and CDATA of a normal size",
         SumEnvelope("<!-- ответ сервера --><return><![CDATA[5]]></return><?kel-trace id=\"7\"?>", "<SOAP-ENV:Header><!-- h --></SOAP-ENV:Header>"),
         nullptr},
        {"a comment of 65,536 characters", SumEnvelope("<return>5</return>" + Markup("<!--", 65536, "-->")), nullptr},
        {"100,000 prefixed elements under 127 declarations",
         SumEnvelope("<return>5</return>" + UnderDeclarations(125, 4, QByteArray("<p100:a/>").repeated(100000))), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        // Some replies break more than one bound, such as four long comments that also exceed the
        // text budget. The exact comparison in the helper checks that the narrower reason is the
        // one given.
        ExpectReadOrRefused(c.reply, c.refusal);
    }
}
