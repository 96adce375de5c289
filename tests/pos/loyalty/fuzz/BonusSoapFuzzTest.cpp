// The bonus server's SOAP replies under seeded mutations (deep nesting and hrefs pointed at each
// other among them): read, or refused with the client's own errors (an unreadable reply, a
// fault), in bounded time and memory.
#include "ReplyFuzz.h"

#include "loyalty/kelbonus/BonusSoap.h"

namespace kel::pos::test {
namespace {

// Takes four sample replies through RunReplyFuzz and gives the lambda each reply that comes out of
// it. ReadReply turns the bytes into one node, and that same node is then read twice, for the list
// of moves under "return" and for the number under "LastID". No value is compared with an expected
// one: the reads matter for how they end, and an exception other than the two caught types leaves
// the lambda.
TEST(BonusSoapFuzz, RepliesReadOrRefusedNeverACrash)
{
    // The first sample keeps its moves beside the response and reaches them by href, the second
    // holds its move inline, and the third is a fault with a typed detail. In the fourth, "return"
    // and "LastID" are themselves hrefs and both items point at "c", so one element is reached
    // twice. A one-letter change there is enough to close a loop: "#c" turned into "#a" makes x an
    // item of itself.
    const QList<QByteArray> corpus{
        R"(<?xml version="1.0"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">
<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<NS1:GetBonusMovesNResponse xmlns:NS1="urn:BonusServerIntf-IBonusServer" xmlns:NS2="urn:BonusServerIntf">
<return xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="NS2:TBonusMove[2]"><item href="#1"/><item href="#2"/></return>
<LastID xsi:type="xsd:long">5000000000</LastID>
</NS1:GetBonusMovesNResponse>
<NS2:TBonusMove id="1" xsi:type="NS2:TBonusMove" xmlns:NS2="urn:BonusServerIntf">
<Id xsi:type="xsd:long">1</Id><CardID xsi:type="xsd:long">6000000000</CardID>
<ExpireDate xsi:type="xsd:string">01.01.2025 00:00:00</ExpireDate><ASum xsi:type="xsd:int">-5</ASum>
<ADate xsi:type="xsd:string">02.03.2024 11:12:13</ADate><PredID xsi:type="xsd:int">1</PredID>
<NodeID xsi:type="xsd:int">2</NodeID><DocID xsi:type="xsd:long">77</DocID><TID xsi:type="xsd:long">5000000000</TID>
<CreateTime xsi:type="xsd:string"></CreateTime><DeleteTime xsi:nil="true"/>
</NS2:TBonusMove>
<NS2:TBonusMove id="2" xsi:type="NS2:TBonusMove" xmlns:NS2="urn:BonusServerIntf"><Id>2</Id><ASum>7</ASum></NS2:TBonusMove>
</SOAP-ENV:Body></SOAP-ENV:Envelope>)",
        R"(<?xml version='1.0' encoding='utf-8'?>
<soap-env:Envelope xmlns:soap-env="http://schemas.xmlsoap.org/soap/envelope/"><soap-env:Body><ns0:GetBonusMovesNResponse xmlns:ns0="urn:BonusServerIntf-IBonusServer"><return><item><Id>1</Id><CardID>6000000000</CardID><ExpireDate>01.01.2025 00:00:00</ExpireDate><ASum>-5</ASum><ADate>02.03.2024 11:12:13</ADate><PredID>1</PredID><NodeID>2</NodeID><DocID>77</DocID><TID>5000000000</TID><CreateTime></CreateTime><DeleteTime/></item></return><LastID>5000000000</LastID></ns0:GetBonusMovesNResponse></soap-env:Body></soap-env:Envelope>)",
        R"(<?xml version="1.0" encoding="utf-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Сервер не может</faultstring><faultactor/><detail><NS1:EOfflineException xmlns:NS1="urn:BonusServerIntf" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="NS1:EOfflineException"><Message>Сервер не может</Message></NS1:EOfflineException></detail></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
        R"(<?xml version='1.0' encoding='utf-8'?>
<soap-env:Envelope xmlns:soap-env="http://schemas.xmlsoap.org/soap/envelope/"><soap-env:Body><ns0:GetBonusMovesNResponse xmlns:ns0="urn:BonusServerIntf-IBonusServer"><return href="#a"/><LastID href="#b"/></ns0:GetBonusMovesNResponse><x id="a"><item href="#c"/><item href="#c"/></x><y id="b">12</y><z id="c"><Id>3</Id></z></soap-env:Body></soap-env:Envelope>)",
    };
    kel::test::RunReplyFuzz(corpus, 62006, 300, [](const QByteArray& reply) {
        try {
            // The reads below need this node, so all three calls share one try: a reply refused
            // here skips them both, and a refusal in ReadMoves skips LastID.
            const TSoapNode r = TBonusSoap::ReadReply(QStringLiteral("GetBonusMovesN"), reply);
            TBonusSoap::ReadMoves(r, QStringLiteral("return"));
            // The first two samples carry 5000000000 here, above the 32-bit maximum of 2147483647,
            // so a narrower read would lose the value.
            TBonusSoap::ReadInt64(r, QStringLiteral("LastID"));
        } catch (const ESOAPDomConvertError&) {
        } catch (const ERemotableException&) {
        }
    });
}

} // namespace
} // namespace kel::pos::test
