// The EMIAS e-prescription service's registration: the interface and class table as
// registered, request envelopes of the five operations read by zeep against a test WSDL,
// optional elements written only once set, responses and faults written by zeep (or by hand)
// read back; replies past the reader's budgets, or with a namespace of any length, read or
// refused in bounded work and memory (in a child under an address-space bound).
#include "loyalty/emias/ERecipeService.h"

#include "../fuzz/ReplyFuzz.h"
#include "../rest/ChildCase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

using namespace kel::pos;
using namespace kel::pos::emias;

namespace {

// Names come back from the Python script as "{namespace}local", so this prefix plus a local name
// gives the whole expected string. It is spelled out rather than built from TypesNamespace, so the
// zeep comparisons do not follow a change of that constant.
const QString Types = QStringLiteral("{http://emias.mos.ru/business/eRecipeService/v1/types}");

// Passes the input to the script as a JSON file and parses its standard output as JSON: an array
// in mode "check", an object keyed by item name in mode "reply". The checks inside are EXPECTs, so
// after a failure it still returns, perhaps with a null document; callers assert the size before
// they index the array.
QJsonDocument RunPython(const QString& mode, const QJsonDocument& input)
{
    // Lives until the function returns, which is after the script has finished; its destructor
    // removes the file.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(input.toJson());
    // Closing flushes the buffered JSON, so the script finds the whole input; the file and its
    // name remain until the object is destroyed.
    file.close();
    QProcess p;
    // Debian's own python, the one python3-zeep installs into.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(EMIAS_TEST_DIR "/emias_soap_check.py"), mode, file.fileName()});
    // False both when the two minutes run out and when the interpreter could not be started.
    EXPECT_TRUE(p.waitForFinished(120000));
    // Kept to be attached to the two checks below, so a Python traceback appears in the test's own
    // failure text.
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    QJsonParseError perr;
    const QJsonDocument out = QJsonDocument::fromJson(p.readAllStandardOutput(), &perr);
    // Standard output has to be one JSON document and nothing else: a stray print in the script
    // would fail here.
    EXPECT_EQ(perr.error, QJsonParseError::NoError) << err.toStdString();
    return out;
}

// A value that is missing or is not an array gives an empty list, since toArray() then returns an
// empty array.
QStringList Strings(const QJsonValue& v)
{
    QStringList out;
    for (const auto& s : v.toArray())
        out << s.toString();
    return out;
}

// Shared by the tests that need the service registered. Registration happens once, before the
// first test of the suite, and its results live in process-wide registries, so the tests run in
// any order but all see the same interface and class table.
class EmiasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterERecipeService(); }
    // Looks the interface up on each call instead of keeping a reference, so a test that registers
    // again reads the current entry.
    const TInvokableInterface& Srv() { return InvRegistry().Get(QStringLiteral("ERecipeSrv")); }
};

} // namespace

// Pins the interface's registration field by field. The zeep test further down relies on the order
// of operations fixed here.
TEST_F(EmiasTest, InterfaceRegisteredDocumentLiteralWithFiveOperations)
{
    const TInvokableInterface& srv = Srv();
    EXPECT_EQ(srv.Guid, u"{C4A4570C-474A-4906-2742-C3362D1D7F60}");
    // Checks the tail against a literal; the next line alone would compare only with the constant
    // the code itself exports.
    EXPECT_TRUE(srv.Namespace.endsWith(u"/business/eRecipeService/v1"));
    EXPECT_EQ(srv.Namespace, ServiceNamespace);
    EXPECT_EQ(srv.Encoding, u"UTF-8");
    // The registered action is a template. SoapActionOf puts the operation's name in its place, so
    // "getRecipe" gives the action "getRecipe", which the loop below checks for each operation.
    EXPECT_EQ(srv.SoapAction, u"%operationName%");
    // Compared for equality, not by mask, so an additional option would fail as well.
    EXPECT_EQ(srv.Options, ioDocument | ioLiteral);
    const char* ops[] = {"getPrescriptions", "saleRegistration", "getRecipe", "cancelRecipe", "saleCancel"};
    // An ASSERT, as the loop indexes Methods up to 4 and would read past the end of a shorter
    // list.
    ASSERT_EQ(srv.Methods.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const QString op = QString::fromLatin1(ops[i]);
        EXPECT_EQ(srv.Methods[i].Name, op);
        EXPECT_EQ(srv.Methods[i].Argument, op + QStringLiteral("Request"));
        EXPECT_EQ(srv.Methods[i].Result, op + QStringLiteral("Response"));
        EXPECT_EQ(srv.SoapActionOf(op), op);
    }
}

// Walks two tables, of classes and of arrays, and looks each name up in the class registry. A name
// missing from the registry stops the test at once, because the pointer is dereferenced right
// after.
TEST_F(EmiasTest, EveryClassAndArrayUnderItsXmlName)
{
    const QString types = ServiceNamespace + QStringLiteral("/types");
    // Ties the exported constant to the service namespace; the value checked here is then the one
    // expected of the entries below.
    EXPECT_EQ(TypesNamespace, types);
    const struct {
        const char* name;
        // Whether xoLiteralParam is expected: true for the ten "...RequestType" and
        // "...ResponseType" entries, false for the elements of the same stem and for the data
        // classes.
        bool literalParam;
    } classes[] = {
        {"getPrescriptionsRequestType", true}, {"getPrescriptionsResponseType", true},
        {"saleRegistrationRequestType", true}, {"saleRegistrationResponseType", true},
        {"getRecipeRequestType", true}, {"getRecipeResponseType", true},
        {"cancelRecipeRequestType", true}, {"cancelRecipeResponseType", true},
        {"saleCancelRequestType", true}, {"saleCancelResponseType", true},
        {"getPrescriptionsRequest", false}, {"getPrescriptionsResponse", false},
        {"saleRegistrationRequest", false}, {"saleRegistrationResponse", false},
        {"getRecipeRequest", false}, {"getRecipeResponse", false},
        {"cancelRecipeRequest", false}, {"cancelRecipeResponse", false},
        {"saleCancelRequest", false}, {"saleCancelResponse", false},
        {"baseResponseType", false}, {"ERecipeServiceException", false},
        {"registrationData", false}, {"saleItem", false}, {"saleRegistrationItem", false},
        {"medicineInfo", false}, {"medicine", false}, {"directoryItem", false}, {"benefit", false},
        {"patientInfo", false}, {"prescriptionItem", false}, {"qty", false}, {"servicingPharmacy", false},
    };
    for (const auto& c : classes) {
        const QString name = QString::fromLatin1(c.name);
        const TRemClassInfo* info = RemClassRegistry().Find(name);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->XmlName, name);
        EXPECT_EQ(info->Namespace, types) << c.name;
        // The mask yields a flag value, so it is turned into bool before it is compared with the
        // table's bool.
        EXPECT_EQ(bool(info->Options & xoLiteralParam), c.literalParam) << c.name;
        // The factory must be set before the next line calls it.
        ASSERT_TRUE(info->Create) << c.name;
        EXPECT_EQ(info->Create()->ClassName(), name);   // the class made is the one named
    }
    const struct {
        const char* name;
        const char* item;
        // True where the item type belongs to XML Schema itself: Array_Of_string is then expected
        // in the XMLSchema namespace, the other arrays in the service's types namespace.
        bool xsd;
    } arrays[] = {{"Array_Of_saleRegistrationItem", "saleRegistrationItem", false},
                  {"Array_Of_saleItem", "saleItem", false},
                  {"Array_Of_directoryItem", "directoryItem", false},
                  {"Array_Of_prescriptionItem", "prescriptionItem", false},
                  {"Array_Of_string", "string", true}};
    for (const auto& a : arrays) {
        const TRemClassInfo* info = RemClassRegistry().Find(QString::fromLatin1(a.name));
        ASSERT_NE(info, nullptr) << a.name;
        EXPECT_TRUE(info->IsArray());
        EXPECT_EQ(info->ItemClass, QString::fromLatin1(a.item));
        EXPECT_EQ(info->Namespace, a.xsd ? QStringLiteral("http://www.w3.org/2001/XMLSchema") : types) << a.name;
    }
    // The C++ member carries a trailing underscore that must not reach the XML: unit_ is written
    // as "unit".
    EXPECT_EQ(RemClassRegistry().Find(QStringLiteral("qty"))->ElementName(QStringLiteral("unit_")), u"unit");
    // The three responses that carry the common base, and only they.
    EXPECT_NE(dynamic_cast<baseResponseType*>(std::make_unique<saleRegistrationResponse>().get()), nullptr);
    EXPECT_NE(dynamic_cast<baseResponseType*>(std::make_unique<cancelRecipeResponse>().get()), nullptr);
    EXPECT_NE(dynamic_cast<baseResponseType*>(std::make_unique<saleCancelResponse>().get()), nullptr);
    // The counter-example: a response outside that group must give a null cast. The temporary
    // lives to the end of the full expression, and the cast pointer is compared only with null.
    EXPECT_EQ(dynamic_cast<baseResponseType*>(std::make_unique<getRecipeResponse>().get()), nullptr);

    // Registering again changes nothing.
    const std::size_t count = RemClassRegistry().All().size();
    // The count is taken before this second call, so a duplicate class would show as a larger
    // count and a duplicate operation as more than five methods.
    RegisterERecipeService();
    EXPECT_EQ(RemClassRegistry().All().size(), count);
    EXPECT_EQ(Srv().Methods.size(), 5u);
}

// Writes an empty request for each operation, has zeep parse all five envelopes in one Python run,
// and compares the element, action and style it found with the registration.
TEST_F(EmiasTest, ZeepReadsTheRequestsOfTheFiveOperations)
{
    // The order has to follow Srv().Methods, since the loop below takes the operation's name by
    // index; a request out of place would be paired with another operation and refused by
    // WriteLiteralRequest.
    std::vector<std::unique_ptr<TRemotable>> requests;
    requests.push_back(std::make_unique<getPrescriptionsRequest>());
    requests.push_back(std::make_unique<saleRegistrationRequest>());
    requests.push_back(std::make_unique<getRecipeRequest>());
    requests.push_back(std::make_unique<cancelRecipeRequest>());
    requests.push_back(std::make_unique<saleCancelRequest>());
    QJsonArray items;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const QString op = Srv().Methods[i].Name;
        items.append(QJsonObject{{QStringLiteral("operation"), op},
                                 {QStringLiteral("envelope"), QString::fromUtf8(WriteLiteralRequest(Srv(), op, *requests[i]))}});
    }
    const QJsonArray out = RunPython(QStringLiteral("check"), QJsonDocument(items)).array();
    // The script returns one entry for each item, in the same order, so index i below means the
    // same operation as in the loop above.
    ASSERT_EQ(out.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QString op = Srv().Methods[std::size_t(i)].Name;
        const QJsonObject e = out[i].toObject();
        // The script reports a parse failure under this key instead of failing as a whole, so each
        // operation is judged separately and zeep's message is shown.
        EXPECT_FALSE(e.contains(u"zeep_error")) << e.value(u"zeep_error").toString().toStdString();
        // For getRecipe the expected root is the types namespace in braces followed by
        // "getRecipeRequest".
        EXPECT_EQ(e.value(u"element").toString(), Types + op + QStringLiteral("Request"));
        EXPECT_EQ(e.value(u"soapAction").toString(), Srv().SoapActionOf(op));
        EXPECT_EQ(e.value(u"style").toString(), u"document");
    }
    // A request of another operation's class is refused before anything is written.
    EXPECT_THROW(WriteLiteralRequest(Srv(), QStringLiteral("getRecipe"), saleCancelRequest()), kel::pos::Exception);
    // The operation's name is checked too: a name the interface does not have is refused, whatever
    // the request's class.
    EXPECT_THROW(WriteLiteralRequest(Srv(), QStringLiteral("noSuchOperation"), getRecipeRequest()), kel::pos::Exception);
}

// Writes five elements, three with optional members partly set and two of qty with and without its
// unit, and checks which children zeep finds. An unset member must leave no element at all, not an
// empty one.
TEST_F(EmiasTest, AnOptionalElementIsWrittenOnlyOnceSet)
{
    // Its timestamp is left unset, so only the two GUID elements are expected of it.
    saleRegistrationResponse bare;
    bare.requestGUID = QStringLiteral("r-1");
    bare.responseGUID = QStringLiteral("s-1");
    saleRegistrationResponse full;
    full.requestGUID = QStringLiteral("r-2");
    full.responseGUID = QStringLiteral("s-2");
    // Half a second is included so that the fraction is checked too: the value read by zeep must
    // begin with "10:20:30.5" after the date.
    full.timestamp = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 500), Qt::UTC);

    ERecipeServiceException fault;
    fault.resultcode = QStringLiteral("12");
    // Cyrillic, angle brackets, an ampersand and quotes: the text has to be escaped on writing and
    // come back from zeep character for character.
    fault.faultmessage = QStringLiteral("Рецепт <не> найден & \"закрыт\"");
    // The nested object is held by pointer and has to be created before its members can be set.
    fault.servicingPharmacy = std::make_unique<servicingPharmacy>();
    fault.servicingPharmacy->pharmacyIdent = QStringLiteral("A-7");
    fault.servicingPharmacy->pharmacyPhone = QStringLiteral("+7 (495) 000-00-00");

    qty withUnit;
    withUnit.unit_ = QStringLiteral("уп");
    qty noUnit;

    // Wraps an object as an item for the script. The type name tells zeep which schema type to
    // parse the element against, so it must match the object's class.
    const auto element = [](const char* type, const TRemotable& obj) {
        return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                           {QStringLiteral("element"), QString::fromUtf8(WriteLiteralElement(obj))}};
    };
    const QJsonArray out =
        RunPython(QStringLiteral("check"),
                  QJsonDocument(QJsonArray{element("saleRegistrationResponseType", bare),
                                           element("saleRegistrationResponseType", full),
                                           element("ERecipeServiceException", fault), element("qty", withUnit),
                                           element("qty", noUnit)}))
            .array();
    // Five entries in the order of the array above; the checks below address them by index.
    ASSERT_EQ(out.size(), 5);
    for (const auto& e : out)
        EXPECT_FALSE(e.toObject().contains(u"zeep_error")) << e.toObject().value(u"zeep_error").toString().toStdString();

    // The whole list is compared, so an unset timestamp written anyway would show up as a third
    // child.
    EXPECT_EQ(Strings(out[0].toObject().value(u"children")), (QStringList{Types + QStringLiteral("requestGUID"), Types + QStringLiteral("responseGUID")}));
    EXPECT_EQ(Strings(out[1].toObject().value(u"children")),
              (QStringList{Types + QStringLiteral("requestGUID"), Types + QStringLiteral("responseGUID"), Types + QStringLiteral("timestamp")}));
    const QJsonObject v1 = out[1].toObject().value(u"values").toObject();
    EXPECT_EQ(v1.value(u"requestGUID").toString(), u"r-2");
    // Only the beginning is compared, which leaves the remaining fraction digits and any zone
    // suffix open.
    EXPECT_TRUE(v1.value(u"timestamp").toString().startsWith(u"2026-03-04 10:20:30.5")) << v1.value(u"timestamp").toString().toStdString();

    EXPECT_EQ(out[2].toObject().value(u"element").toString(), Types + QStringLiteral("ERecipeServiceException"));
    // The order counts as well as the names, and faultlog, never set above, must not be among
    // them.
    EXPECT_EQ(Strings(out[2].toObject().value(u"children")),
              (QStringList{Types + QStringLiteral("resultcode"), Types + QStringLiteral("faultmessage"), Types + QStringLiteral("servicingPharmacy")}));
    const QJsonObject v2 = out[2].toObject().value(u"values").toObject();
    EXPECT_EQ(v2.value(u"faultmessage").toString(), u"Рецепт <не> найден & \"закрыт\"");
    // zeep gives null for an optional element that is absent from the XML, which tells it from one
    // that is present with text.
    EXPECT_TRUE(v2.value(u"faultlog").isNull());
    const QJsonObject ph = v2.value(u"servicingPharmacy").toObject();
    EXPECT_EQ(ph.value(u"pharmacyIdent").toString(), u"A-7");
    EXPECT_EQ(ph.value(u"pharmacyPhone").toString(), u"+7 (495) 000-00-00");
    EXPECT_TRUE(ph.value(u"pharmacyName").isNull());

    EXPECT_EQ(Strings(out[3].toObject().value(u"children")), QStringList{Types + QStringLiteral("unit")});
    EXPECT_EQ(out[3].toObject().value(u"values").toObject().value(u"unit").toString(), u"уп");
    EXPECT_TRUE(Strings(out[4].toObject().value(u"children")).isEmpty());
}

// The opposite direction: the script has zeep write the replies, and the reader has to restore the
// fields, including whether the optional timestamp was there.
TEST_F(EmiasTest, ResponsesWrittenByZeepAreReadBack)
{
    // Each item carries a name of its own because the reply mode returns an object, from which the
    // envelopes are fetched by that name.
    const QJsonArray items{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("full")},
                    {QStringLiteral("operation"), QStringLiteral("saleRegistration")},
                    {QStringLiteral("values"), QJsonObject{{QStringLiteral("requestGUID"), QStringLiteral("r-9")},
                                                           {QStringLiteral("responseGUID"), QStringLiteral("s-9")},
                                                           {QStringLiteral("timestamp"), QStringLiteral("2026-05-06T07:08:09+03:00")}}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("bare")},
                    {QStringLiteral("operation"), QStringLiteral("saleCancel")},
                    {QStringLiteral("values"), QJsonObject{{QStringLiteral("requestGUID"), QStringLiteral("r-10")},
                                                           {QStringLiteral("responseGUID"), QStringLiteral("s-10")}}}}};
    const QJsonObject out = RunPython(QStringLiteral("reply"), QJsonDocument(items)).object();

    saleRegistrationResponse full;
    ReadLiteralResponse(out.value(u"full").toString().toUtf8(), full);
    EXPECT_EQ(full.requestGUID, u"r-9");
    EXPECT_EQ(full.responseGUID, u"s-9");
    // Asserted before Value() is taken in the next line.
    ASSERT_TRUE(full.timestamp.Specified());
    // The reply's 07:08:09+03:00 is 04:08:09 in UTC. Both sides are compared in UTC, so the result
    // does not depend on the machine's time zone or on how the reader keeps the offset.
    EXPECT_EQ(full.timestamp.Value().toUTC(), QDateTime(QDate(2026, 5, 6), QTime(4, 8, 9), Qt::UTC));

    saleCancelResponse bare;
    ReadLiteralResponse(out.value(u"bare").toString().toUtf8(), bare);
    EXPECT_EQ(bare.requestGUID, u"r-10");
    EXPECT_FALSE(bare.timestamp.Specified());

    // An answer to another operation is not taken for this one.
    cancelRecipeResponse other;
    EXPECT_THROW(ReadLiteralResponse(out.value(u"bare").toString().toUtf8(), other), ESOAPDomConvertError);
    // Well-formed XML whose root is no SOAP envelope, such as a gateway's error page; the line
    // after it is not XML at all. Both must end in the same exception type as a wrong response
    // element.
    EXPECT_THROW(ReadLiteralResponse("<html>502 Bad Gateway</html>", other), ESOAPDomConvertError);
    EXPECT_THROW(ReadLiteralResponse("not xml at all", other), ESOAPDomConvertError);
}

// A fault whose detail holds a registered exception class is raised as that class with its members
// filled in; a fault without detail is raised as the general remote exception.
TEST_F(EmiasTest, AFaultNamingTheServiceExceptionRaisesItWithItsFields)
{
    const QByteArray withDetail = R"(<?xml version="1.0" encoding="UTF-8"?>
<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">
 <soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>Рецепт не найден</faultstring>
  <detail><t:ERecipeServiceException xmlns:t="http://emias.mos.ru/business/eRecipeService/v1/types">
   <t:resultcode>404</t:resultcode><t:faultlog>trace</t:faultlog>
   <t:servicingPharmacy><t:pharmacyIdent>A-1</t:pharmacyIdent><t:pharmacyName>Аптека №1</t:pharmacyName>
    <t:pharmacyAddress>ул. Ленина, 1</t:pharmacyAddress></t:servicingPharmacy>
  </t:ERecipeServiceException></detail></soap:Fault></soap:Body></soap:Envelope>)";
    getRecipeResponse resp;
    try {
        ReadLiteralResponse(withDetail, resp);
        // Reached only if the call returned normally. FAIL records the failure and returns from
        // the test; it does not throw, so the handlers below do not see it.
        FAIL() << "no exception";
    } catch (const ERecipeServiceException& e) {
        // The message and code come from faultstring and faultcode, the remaining fields from the
        // detail element.
        EXPECT_EQ(e.message(), u"Рецепт не найден");
        EXPECT_EQ(e.FaultCode(), u"soap:Server");
        EXPECT_EQ(e.FaultClass(), u"ERecipeServiceException");
        EXPECT_EQ(e.resultcode, u"404");
        EXPECT_EQ(e.faultlog.Value(), u"trace");
        // The detail has no faultmessage element, so the member stays unset; the fault's own
        // faultstring is not copied into it.
        EXPECT_FALSE(e.faultmessage.Specified());
        // Asserted, since the lines below dereference the pointer.
        ASSERT_TRUE(e.servicingPharmacy);
        EXPECT_EQ(e.servicingPharmacy->pharmacyIdent, u"A-1");
        EXPECT_EQ(e.servicingPharmacy->pharmacyName.Value(), u"Аптека №1");
        EXPECT_EQ(e.servicingPharmacy->pharmacyAddress.Value(), u"ул. Ленина, 1");
        EXPECT_FALSE(e.servicingPharmacy->pharmacyPhone.Specified());
    }

    // The same envelope without a detail element, hence with nothing that names an exception
    // class.
    const QByteArray plainFault = R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">
 <soap:Body><soap:Fault><faultcode>soap:Client</faultcode><faultstring>Bad request</faultstring></soap:Fault></soap:Body>
</soap:Envelope>)";
    try {
        ReadLiteralResponse(plainFault, resp);
        FAIL() << "no exception";
    } catch (const ERecipeServiceException&) {
        FAIL() << "a fault without detail is no service exception";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.message(), u"Bad request");
        EXPECT_EQ(e.FaultCode(), u"soap:Client");
    }
}

TEST_F(EmiasTest, ADeeplyNestedReplyIsUnreadableNotACrash)
{
    // 40,000 nested elements (280 kB): an unreadable reply, not a stack overflow.
    const QByteArray deep = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                            "<t:saleCancelResponse xmlns:t=\"" + TypesNamespace.toUtf8() + "\">"
                            + QByteArray("<a>").repeated(40000) + QByteArray("</a>").repeated(40000)
                            + "</t:saleCancelResponse></soap:Body></soap:Envelope>";
    saleCancelResponse resp;
    try {
        ReadLiteralResponse(deep, resp);
        FAIL() << "read";
    } catch (const ESOAPDomConvertError& e) {
        // The message must name the depth limit, which shows that the reader refused the reply on
        // purpose and not over some other defect in it.
        EXPECT_TRUE(e.message().contains(u"вложенность элементов больше 64")) << e.message().toStdString();
    }
    // A fault nested as deep: the same.
    const QByteArray deepFault = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
                                 "<faultstring>x</faultstring><detail>" + QByteArray("<b>").repeated(40000)
                                 + QByteArray("</b>").repeated(40000) + "</detail></soap:Fault></soap:Body></soap:Envelope>";
    // The exception is the unreadable-reply one and not the fault's own, although faultstring
    // comes before the deep detail: nothing is reported from a reply that was not read whole.
    EXPECT_THROW(ReadLiteralResponse(deepFault, resp), ESOAPDomConvertError);
}

namespace {

// Contains no line break, so replies built from it stay on one line; the messages expected further
// down say "строка 1" for that reason.
const QByteArray EnvelopeStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                 "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
const QByteArray EnvelopeEnd = "</soap:Body></soap:Envelope>";

// A saleCancelResponse holding inner after its own elements, declared on it (its prefix t).
QByteArray CancelReply(const QByteArray& inner, const QByteArray& declarations = {}, const QByteArray& prolog = {})
{
    // The declarations go into the response's own start tag and so are in scope for everything in
    // inner. The two GUIDs come before inner, which lets a test confirm that the known fields were
    // filled in although unknown elements follow them.
    return prolog + EnvelopeStart + "<t:saleCancelResponse xmlns:t=\"" + TypesNamespace.toUtf8() + "\" " + declarations
           + "><t:requestGUID>r-1</t:requestGUID><t:responseGUID>s-1</t:responseGUID>" + inner + "</t:saleCancelResponse>"
           + EnvelopeEnd;
}

// A namespace name of about size bytes.
QByteArray LongNamespace(qsizetype size) { return "urn:kel:" + QByteArray(size, 'n'); }

} // namespace

// The child of the test below: each reply read under an address-space bound of 64 MB above what
// the process holds, its work bounded as a fuzz input's is (the thread's CPU time by its size).
TEST(EmiasBigReply, DISABLED_ChildUnderAMemoryBound)
{
    // Without the variable the case skips itself, so running disabled tests by hand does not put
    // the memory bound on an ordinary test process.
    if (!qEnvironmentVariableIsSet("KEL_EMIAS_MEMORY_CHILD"))
        GTEST_SKIP() << "run by EmiasTest.LongNamespacesAndManyElementsAreReadOrRefusedInBoundedWork";
    // This is a plain TEST without the fixture, and it runs in its own process, so it has to
    // register the service itself.
    RegisterERecipeService();
    const QByteArray ns400 = LongNamespace(400 * 1024);
    const QByteArray item = "<p:item>" + QByteArray(40, 'v') + "</p:item>";
    // Chosen around the budget of 4,194,304 characters: this name has 3,145,736 bytes and is read,
    // the next one 8,388,616 and is refused.
    const QByteArray ns3m = LongNamespace(3 * 1024 * 1024);
    const QByteArray ns8m = LongNamespace(8 * 1024 * 1024);
    // 4,000 of these carry 4,000 × 2,056 = 8,224,000 bytes of namespace names in all, more than
    // 4,194,304, yet the reply is expected to be read: no single declaration comes near the
    // budget.
    const QByteArray redeclared = "<p:i xmlns:p=\"" + LongNamespace(2048) + "\">1</p:i>";
    QByteArray attributes;   // 100,000 of them, 1 MB
    for (int k = 0; k < 100000; ++k)
        attributes += " a" + QByteArray::number(k) + "=\"\"";
    // Envelope, Body and the response are three levels, so 60 more and the innermost element make
    // 64, just within the nesting limit. The refusal must therefore come from the declarations:
    // the first level alone brings those in scope to 2 + 128 = 130, past 128.
    QByteArray nested;   // 60 levels declaring 128 prefixes each
    for (int level = 0; level < 60; ++level) {
        nested += "<n";
        for (int k = 0; k < 128; ++k)
            nested += " xmlns:p" + QByteArray::number(level) + '_' + QByteArray::number(k) + "=\"urn:kel\"";
        nested += '>';
    }
    // Uses a prefix declared on the outermost of the nested levels, so its declaration lies under
    // those of all the levels inside it.
    const QByteArray prefixed = "<p0_0:i p0_0:a=\"1\" p0_0:b=\"2\"/>";
    // Tags just under their bounds over the whole reply: 128 attributes each; 127 attributes with
    // the outermost prefix each, under 127 declarations (the envelope's two and 125 on the response).
    QByteArray tag128 = "<t:x";
    QByteArray tagPrefixed = "<t:x";
    QByteArray declarations;
    for (int k = 0; k < 128; ++k) {
        tag128 += " a" + QByteArray::number(k) + "=\"\"";
        if (k < 127)
            tagPrefixed += " soap:a" + QByteArray::number(k) + "=\"\"";
        if (k < 125)
            declarations += " xmlns:q" + QByteArray::number(k) + "=\"urn:kel\"";
    }
    tag128 += "/>";
    tagPrefixed += "/>";
    // 16,777,216 − 8,192 = 16,769,024 bytes for repeated tags. The 8 KB left over hold the
    // envelope, the GUIDs and the 125 declarations, which take at most 21 bytes each.
    const qsizetype room = 16 * 1024 * 1024 - 8 * 1024;
    // 190,000 elements of two prefixed attributes each under eight declarations.
    const QByteArray honest = QByteArray("<p:i xsi:type=\"p:int\" p:pos=\"1\">1</p:i>").repeated(190000);
    // Six declarations, which with soap and t from the envelope and the response make the eight.
    const QByteArray honestScope = "xmlns:p=\"urn:kel\" xmlns:xsi=\"urn:xsi\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:c=\"urn:c\" xmlns:d=\"urn:d\"";
    const char* attributeWork = "в ответе слишком много атрибутов: их разбор требует больше 16777216 сравнений";
    // Each row aims at one limit while keeping within the others, so that the expected text
    // identifies the limit that acted. For the small elements under a 400 KB namespace,
    // (16,777,216 − 409,608) / 6 − 1,024 gives 2,726,910 elements against a limit of 200,000. For
    // the nesting row, three outer levels and 62 inner ones make 65, one more than allowed.
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // in the message; null: read
    } cases[] = {
        {"634 KB: a namespace of 400 KB on 4,000 elements", CancelReply(item.repeated(4000), "xmlns:p=\"" + ns400 + "\""), nullptr},
        {"the response itself in a namespace of 400 KB under 4,000 elements",
         EnvelopeStart + "<p:saleCancelResponse xmlns:p=\"" + ns400 + "\">" + QByteArray("<p:i>1</p:i>").repeated(4000)
             + "</p:saleCancelResponse>" + EnvelopeEnd,
         "ожидался элемент"},
        {"a namespace of 3 MB on 190,000 elements", CancelReply(QByteArray("<p:i/>").repeated(190000), "xmlns:p=\"" + ns3m + "\""),
         nullptr},
        // A declaration is read as a token: past the budget of characters while it is read.
        {"a namespace of 8 MB", CancelReply("<p:i/>", "xmlns:p=\"" + ns8m + "\""), "в ответе больше 4194304 символов текста"},
        {"a namespace of 2 KB declared anew on each of 4,000 elements", CancelReply(redeclared.repeated(4000)), nullptr},
        {"16 MB of small elements in a namespace of 400 KB",
         CancelReply(QByteArray("<p:i/>").repeated((16 * 1024 * 1024 - ns400.size()) / 6 - 1024), "xmlns:p=\"" + ns400 + "\""),
         "в ответе больше 200000 элементов"},
        {"one text of 16 MB", CancelReply("<t:x>" + QByteArray(16 * 1024 * 1024 - 1024, '7') + "</t:x>"),
         "в ответе больше 4194304 символов текста"},
        {"an attribute of 5 MB", CancelReply("<t:x a=\"" + QByteArray(5 << 20, 'x') + "\"/>"), "в ответе больше 4194304 символов текста"},
        {"a document type", CancelReply("<t:x>&a;</t:x>", {}, "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>"), "(DTD)"},
        // The parser's work on a start tag grows with the square of its attributes and of the
        // declarations in scope: counted in the reply's bytes before it is fed them.
        {"one tag of 100,000 attributes", CancelReply("<t:x" + attributes + "/>"), "в открывающем теге элемента больше 128 атрибутов"},
        {"declarations 60 levels deep, 128 on each, over 4 MB of tags using the outermost",
         CancelReply(nested + prefixed.repeated(4 * 1024 * 1024 / prefixed.size()) + QByteArray("</n>").repeated(60)),
         "одновременно действующих объявлений пространств имён (xmlns) больше 128"},
        {"nesting of 65 levels", CancelReply(QByteArray("<a>").repeated(62) + QByteArray("</a>").repeated(62)),
         "вложенность элементов больше 64"},
        {"16 MB of tags of 128 attributes", CancelReply(tag128.repeated(room / tag128.size())), attributeWork},
        {"16 MB of tags of 127 prefixed attributes under 127 declarations in scope",
         CancelReply(tagPrefixed.repeated(room / tagPrefixed.size()), declarations), attributeWork},
        {"190,000 elements of two prefixed attributes under eight declarations", CancelReply(honest, honestScope), nullptr},
    };
    // Set after the table is built, because the bound counts from what the process already holds:
    // the replies, many megabytes in all, are not charged against the 64 MB left for reading.
    kel::test::FuzzMemoryBound bound(qint64(64) << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a row edited to exceed 16 MB stops the run instead of testing
        // something else.
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        // Started anew for each reply, so the CPU time of one case does not count towards the
        // next.
        const kel::test::FuzzWork work;
        saleCancelResponse resp;
        try {
            ReadLiteralResponse(c.reply, resp);
            // Coming here means the reply was read, which is right only for rows with a null
            // refusal.
            EXPECT_FALSE(c.refusal) << "read";
            EXPECT_EQ(resp.requestGUID, u"r-1");
            EXPECT_EQ(resp.responseGUID, u"s-1");
        } catch (const ESOAPDomConvertError& e) {
            // Has to be an ASSERT: a null refusal would become an empty string below, and
            // contains() finds an empty string in any message.
            ASSERT_TRUE(c.refusal) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(u"Ответ SOAP-сервиса не прочитан: ")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.refusal))) << e.message().toStdString();
        }
        // Checked after a refusal as well as after a successful read: refusing must be cheap too.
        // An empty string means the work stayed within what the reply's size allows.
        EXPECT_EQ(work.Overrun(c.reply.size()), std::string());
        std::printf("%s: %lld bytes, %.0f ms of CPU time\n", c.name, qlonglong(c.reply.size()), work.SpentMs());
    }
    // Printed only when the loop has run to its end. A failed ASSERT, a skip or a crash leaves it
    // out, and the parent test looks for this text.
    std::printf("bounded cases done\n");
    std::fflush(stdout);
}

// Starts the child in a process of its own, so the address-space bound does not affect the other
// tests.
TEST_F(EmiasTest, LongNamespacesAndManyElementsAreReadOrRefusedInBoundedWork)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable lifts the child's own skip; the rest of the environment is passed on unchanged.
    env.insert(QStringLiteral("KEL_EMIAS_MEMORY_CHILD"), QStringLiteral("1"));
    const QString out = kel::test::RunChildCase(QStringLiteral("EmiasBigReply.DISABLED_ChildUnderAMemoryBound"), env, 300000);
    // A skipped gtest case counts as passed, so the marker is what proves that the cases were
    // really run.
    EXPECT_TRUE(out.contains(u"bounded cases done")) << out.toStdString();
}

// For each reply the message shown to the user must be the Russian one with the position, while
// the parser's own wording is kept apart as the original message.
TEST_F(EmiasTest, XmlTheParserCannotReadIsRefusedInRussianWithItsTextAsTheDetails)
{
    // Names of 65,536 characters stand well above the limit of 4,096. The Cyrillic one takes
    // 131,072 bytes in UTF-8. The expected texts stop before the column number, so they need not
    // change with the envelope's length.
    const struct {
        const char* name;
        QByteArray reply;
        const char* why;   // after "Ответ SOAP-сервиса не прочитан: "
    } cases[] = {
        {"an element name of 64 KB", CancelReply("<t:" + QByteArray(64 * 1024, 'n') + "/>"),
         "имя элемента или атрибута длиннее 4096 символов (строка 1, позиция "},
        {"an attribute name of 64 KB", CancelReply("<t:x " + QByteArray(64 * 1024, 'n') + "=\"1\"/>"),
         "имя элемента или атрибута длиннее 4096 символов (строка 1, позиция "},
        {"a name of 64 KB in Cyrillic", CancelReply("<t:" + QString(64 * 1024, u'ж').toUtf8() + "/>"),
         "имя элемента или атрибута длиннее 4096 символов (строка 1, позиция "},
        {"a text of 64 KB then an end tag that does not match", CancelReply("<t:x>" + QByteArray(64 * 1024, 'n') + "</t:y>"),
         "нарушена разметка XML (строка 1, позиция "},
        {"not XML", "not xml at all", "нарушена разметка XML (строка 1, позиция "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saleCancelResponse resp;
        try {
            ReadLiteralResponse(c.reply, resp);
            // Unlike FAIL, this does not return, so the remaining rows are still tried.
            ADD_FAILURE() << "read";
        } catch (const ESOAPDomConvertError& e) {
            const QString shown = GetDisplayMessage(e);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Ответ SOAP-сервиса не прочитан: ") + QString::fromUtf8(c.why)))
                << shown.toStdString();
            // The parser's own text, in English, is the technical part only.
            const QString details = GetOriginalMessage(e);
            // Details equal to the shown text would mean that the parser's wording had been lost
            // or had reached the user.
            EXPECT_NE(details, shown);
            EXPECT_FALSE(details.isEmpty());
            EXPECT_FALSE(shown.contains(details)) << shown.toStdString();
        }
    }
}

namespace {

// A comment, processing instruction or CDATA section of chars characters between open and close.
QByteArray Markup(const QByteArray& open, qsizetype chars, const QByteArray& close) { return open + QByteArray(chars, 'm') + close; }

// count declarations of prefixes of four characters ("p100", "p101", ...), to go on the response.
QByteArray ShortPrefixes(int count)
{
    QByteArray out;
    // Numbering from 100 keeps every prefix at four characters for counts up to 900; 125 gives
    // p100 to p224.
    for (int k = 0; k < count; ++k)
        out += " xmlns:p" + QByteArray::number(100 + k) + "=\"urn:kel\"";
    return out;
}

} // namespace

// The same bounds as the bonus server's replies: comments, processing instructions and CDATA
// sections bounded one by one and counted as text, a prefixed element name's resolution counted
// as a prefixed attribute's is. Each such reply is refused naming why; an honest one is read.
TEST_F(EmiasTest, LongMarkupAndPrefixedNamesAreRefusedNamingWhy)
{
    const char* comment = "в ответе комментарий длиннее 65536 символов";
    const char* elements = "в ответе слишком много имён элементов с префиксами: их разбор требует больше 16777216 сравнений";
    // Far above the 65,536 allowed for one comment but below the total of 4,194,304 characters, so
    // the first comment is refused for its own length and not for the total.
    const QByteArray longComment = Markup("<!--", 4190000, "-->");
    // The envelope declares soap and t; 125 more on the response make 127 in scope.
    const QByteArray declared = ShortPrefixes(125);
    // The element itself has no prefix, so the work counted comes from its attributes and the
    // refusal must speak of attributes, not of element names.
    QByteArray fourPrefixed = "<x";
    for (int k = 0; k < 4; ++k)
        fourPrefixed += " p100:a" + QByteArray::number(k) + "=\"\"";
    fourPrefixed += "/>";
    // If each declaration in scope costs one comparison, 150,000 such names under 127 declarations
    // need 19,050,000, over 16,777,216, and 100,000 need 12,700,000, under it. That agrees with
    // the verdicts in the table, and both counts stay below the limit of 200,000 elements.
    const QByteArray element = "<p100:a/>";
    const qsizetype room = 16 * 1024 * 1024 - 8 * 1024;
    // Refused rows first, then rows at or below the limits. The repeated comment of 65,536
    // characters takes 65,543 bytes with its markers, so 255 of them fit: each is just allowed,
    // but together they hold 16,711,680 characters, past the total.
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // null: read
    } cases[] = {
        {"four comments of 4,190,000 characters (16 MB)", CancelReply(longComment.repeated(4)), comment},
        {"four processing instructions of 4,190,000", CancelReply(Markup("<?kel ", 4190000, "?>").repeated(4)),
         "в ответе инструкция обработки длиннее 65536 символов"},
        {"three comments of 4,190,000 in the Header",
         QByteArray(CancelReply({})).replace("<soap:Body>", "<soap:Header>" + longComment.repeated(3) + "</soap:Header><soap:Body>"), comment},
        {"one CDATA section of 4,190,000", CancelReply("<t:x>" + Markup("<![CDATA[", 4190000, "]]>") + "</t:x>"),
         "в ответе раздел CDATA длиннее 65536 символов"},
        {"16 MB of comments of 65,536 characters", CancelReply(Markup("<!--", 65536, "-->").repeated(room / 65543)),
         "в ответе больше 4194304 символов текста"},
        {"16 MB of prefixed elements under 127 declarations", CancelReply(element.repeated(room / element.size()), declared), elements},
        {"150,000 prefixed elements under 127 declarations", CancelReply(element.repeated(150000), declared), elements},
        {"190,000 tags of four prefixed attributes under 127 declarations", CancelReply(fourPrefixed.repeated(190000), declared),
         "в ответе слишком много атрибутов: их разбор требует больше 16777216 сравнений"},
        // Within the bounds.
        {"a comment, an instruction and CDATA of a normal size",
         CancelReply("<!-- ответ сервиса --><t:x><![CDATA[a < b]]></t:x><?kel-trace id=\"7\"?>"), nullptr},
        {"a comment of 65,536 characters", CancelReply(Markup("<!--", 65536, "-->")), nullptr},
        {"100,000 prefixed elements under 127 declarations", CancelReply(element.repeated(100000), declared), nullptr},
    };
    // Read in the test process itself, without the child's memory and CPU bounds; only the verdict
    // and its wording are checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        saleCancelResponse resp;
        try {
            ReadLiteralResponse(c.reply, resp);
            EXPECT_FALSE(c.refusal) << "read";
            EXPECT_EQ(resp.requestGUID, u"r-1");
        } catch (const ESOAPDomConvertError& e) {
            // Stops on an honest reply that was refused, and shows the reason the reader gave.
            ASSERT_TRUE(c.refusal) << e.message().toStdString();
            // The whole message is compared here, so a refusal in this table must be the complete
            // text after the prefix; these messages carry no line or column.
            EXPECT_EQ(e.message(), QStringLiteral("Ответ SOAP-сервиса не прочитан: ") + QString::fromUtf8(c.refusal));
        }
    }
}
