// The EMIAS e-prescription service's document/literal replies under seeded mutations: read, or
// refused with the client's own errors (an unreadable reply, a fault, the service's exception),
// in bounded time and memory.
#include "ReplyFuzz.h"

#include "loyalty/emias/ERecipeService.h"

namespace kel::pos::test {
namespace {

using namespace kel::pos::emias;

// Puts four sample replies through RunReplyFuzz and tries each resulting reply as four different
// response classes, whichever one its body names. A small inner lambda does the reading and
// absorbs the expected refusals, so the four attempts are independent of each other. The test
// asserts nothing about the fields that were read.
TEST(EmiasFuzz, RepliesReadOrRefusedNeverACrash)
{
    // Called once, ahead of the corpus and the fuzz run, so no reply is read before the
    // registration is done.
    RegisterERecipeService();
    // Spliced into the two success samples, which keeps their namespace equal to the constant if
    // that changes; the fault sample spells its namespace out instead.
    const QByteArray types = TypesNamespace.toUtf8();
    const QList<QByteArray> corpus{
        "<?xml version='1.0' encoding='utf-8'?>\n<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap-env:Body><ns0:saleRegistrationResponse xmlns:ns0=\"" + types + "\"><ns0:requestGUID>r-9</ns0:requestGUID>"
        "<ns0:responseGUID>s-9</ns0:responseGUID><ns0:timestamp>2026-05-06T07:08:09+03:00</ns0:timestamp>"
        "</ns0:saleRegistrationResponse></soap-env:Body></soap-env:Envelope>",
        "<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap-env:Body>"
        "<ns0:saleCancelResponse xmlns:ns0=\"" + types + "\"><ns0:requestGUID>r-10</ns0:requestGUID>"
        "<ns0:responseGUID>s-10</ns0:responseGUID></ns0:saleCancelResponse></soap-env:Body></soap-env:Envelope>",
        R"(<?xml version="1.0" encoding="UTF-8"?>
<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">
 <soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>Рецепт не найден</faultstring>
  <detail><t:ERecipeServiceException xmlns:t="http://emias.mos.ru/business/eRecipeService/v1/types">
   <t:resultcode>404</t:resultcode><t:faultlog>trace</t:faultlog>
   <t:servicingPharmacy><t:pharmacyIdent>A-1</t:pharmacyIdent><t:pharmacyName>Аптека №1</t:pharmacyName>
    <t:pharmacyAddress>ул. Ленина, 1</t:pharmacyAddress></t:servicingPharmacy>
  </t:ERecipeServiceException></detail></soap:Fault></soap:Body></soap:Envelope>)",
        R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">
 <soap:Body><soap:Fault><faultcode>soap:Client</faultcode><faultstring>Bad request</faultstring></soap:Fault></soap:Body>
</soap:Envelope>)",
    };
    kel::test::RunReplyFuzz(corpus, 62007, 250, [](const QByteArray& reply) {
        // Taking the base class by reference lets one lambda serve all the response types. The try
        // sits in here and not around the four calls, because otherwise the first refusal would
        // keep the same reply from the remaining classes.
        const auto read = [&](TRemotable& response) {
            try {
                ReadLiteralResponse(reply, response);
            } catch (const ESOAPDomConvertError&) {
            } catch (const ERemotableException&) {   // ERecipeServiceException among them
            }
        };
        // Each class gets a fresh object, so nothing read for one carries over to the next. Even
        // an unmutated reply is mostly a mismatch: the saleCancelResponse sample is also read as a
        // registration, a recipe and a prescription list.
        saleRegistrationResponse registration;
        read(registration);
        saleCancelResponse cancel;
        read(cancel);
        getRecipeResponse recipe;
        read(recipe);
        getPrescriptionsResponse prescriptions;
        read(prescriptions);
    });
}

} // namespace
} // namespace kel::pos::test
