/*
 * Fills the SOAP registries with the e-prescription service's interface, arrays and classes, and
 * gives its fault class the copying and throwing a typed fault needs. RegisterERecipeService has
 * to run before a request is written or a reply read, since both look classes up by name. When a
 * reply carries the registered fault, the reader fills an ERecipeServiceException through Describe
 * and calls Raise, which throws a copy with the envelope's texts.
 */
#include "ERecipeService.h"

namespace kel::pos::emias {

namespace {

// The fault owns its pharmacy through a unique_ptr, so a copy of the fault needs a pharmacy of its
// own; null stays null.
std::unique_ptr<servicingPharmacy> CopyPharmacy(const std::unique_ptr<servicingPharmacy>& p)
{
    return p ? std::make_unique<servicingPharmacy>(*p) : nullptr;
}

template <class T> void Cls(const char* name)
{
    RemClassRegistry().RegisterXSClass<T>(QString::fromLatin1(name), TypesNamespace, QString::fromLatin1(name));
}

// A request or response type: the whole literal parameter of its operation.
template <class T> void ParamCls(const char* name)
{
    // The class goes in first: RegisterSerializeOptions changes an existing entry and silently
    // ignores an unknown name.
    Cls<T>(name);
    RemClassRegistry().RegisterSerializeOptions(QString::fromLatin1(name), xoLiteralParam);
}

} // namespace

// Written by hand because the unique_ptr member rules out the implicit copy, and a thrown object
// has to be copyable. A field added to the class must be added here and in the constructor below,
// or the copy loses it.
ERecipeServiceException::ERecipeServiceException(const ERecipeServiceException& other)
    : ERemotableException(other), TRemotable(other), IRemotableFault(other), resultcode(other.resultcode),
      faultlog(other.faultlog), faultmessage(other.faultmessage), servicingPharmacy(CopyPharmacy(other.servicingPharmacy))
{
}

ERecipeServiceException::ERecipeServiceException(const ERecipeServiceException& fields, const QString& faultString,
                                                 const QString& faultCode, const QString& faultActor)
    : ERemotableException(faultString, faultCode, faultActor, QStringLiteral("ERecipeServiceException")),
      resultcode(fields.resultcode), faultlog(fields.faultlog), faultmessage(fields.faultmessage),
      servicingPharmacy(CopyPharmacy(fields.servicingPharmacy))
{
}

// Throws a new object, not this one: the reader holds this one in a unique_ptr that is destroyed
// as the exception leaves.
void ERecipeServiceException::Raise(const QString& faultString, const QString& faultCode, const QString& faultActor)
{
    throw ERecipeServiceException(*this, faultString, faultCode, faultActor);
}

void RegisterERecipeService()
{
    const QString intf = QStringLiteral("ERecipeSrv");
    // Derives both message names from the operation: getRecipe takes getRecipeRequest and returns
    // getRecipeResponse. WriteLiteralRequest compares ClassName() with the first, so the class
    // names must keep this pattern.
    const auto op = [](const char* name) {
        const QString n = QString::fromLatin1(name);
        return TInvokableMethod{n, n + QStringLiteral("Request"), n + QStringLiteral("Response")};
    };
    InvRegistry().RegisterInterface(intf, InterfaceGuid, ServiceNamespace, QStringLiteral("UTF-8"),
                                    {op("getPrescriptions"), op("saleRegistration"), op("getRecipe"),
                                     op("cancelRecipe"), op("saleCancel")});
    // The action is the macro alone, so SoapActionOf for getRecipe gives getRecipe. This call and
    // the next throw if the interface is not registered yet.
    InvRegistry().RegisterDefaultSOAPAction(intf, OperationNameMacro);
    InvRegistry().RegisterInvokeOptions(intf, ioDocument | ioLiteral);

    TRemClassRegistry& reg = RemClassRegistry();
    reg.RegisterXSInfo(QStringLiteral("Array_Of_saleRegistrationItem"), TypesNamespace, QStringLiteral("saleRegistrationItem"));
    reg.RegisterXSInfo(QStringLiteral("Array_Of_saleItem"), TypesNamespace, QStringLiteral("saleItem"));
    reg.RegisterXSInfo(QStringLiteral("Array_Of_directoryItem"), TypesNamespace, QStringLiteral("directoryItem"));
    reg.RegisterXSInfo(QStringLiteral("Array_Of_prescriptionItem"), TypesNamespace, QStringLiteral("prescriptionItem"));

    Cls<ERecipeServiceException>("ERecipeServiceException");
    Cls<servicingPharmacy>("servicingPharmacy");
    Cls<baseResponseType>("baseResponseType");
    ParamCls<getPrescriptionsRequestType>("getPrescriptionsRequestType");
    ParamCls<getPrescriptionsResponseType>("getPrescriptionsResponseType");
    ParamCls<saleRegistrationRequestType>("saleRegistrationRequestType");
    ParamCls<saleRegistrationResponseType>("saleRegistrationResponseType");
    ParamCls<getRecipeRequestType>("getRecipeRequestType");
    ParamCls<getRecipeResponseType>("getRecipeResponseType");
    ParamCls<cancelRecipeRequestType>("cancelRecipeRequestType");
    ParamCls<cancelRecipeResponseType>("cancelRecipeResponseType");
    ParamCls<saleCancelRequestType>("saleCancelRequestType");
    ParamCls<saleCancelResponseType>("saleCancelResponseType");
    // The elements that travel in the Body: a reply's first Body element is matched against its
    // response entry by name and namespace.
    Cls<getPrescriptionsRequest>("getPrescriptionsRequest");
    Cls<getPrescriptionsResponse>("getPrescriptionsResponse");
    Cls<saleRegistrationRequest>("saleRegistrationRequest");
    Cls<saleRegistrationResponse>("saleRegistrationResponse");
    Cls<getRecipeRequest>("getRecipeRequest");
    Cls<getRecipeResponse>("getRecipeResponse");
    Cls<cancelRecipeRequest>("cancelRecipeRequest");
    Cls<cancelRecipeResponse>("cancelRecipeResponse");
    Cls<saleCancelRequest>("saleCancelRequest");
    Cls<saleCancelResponse>("saleCancelResponse");
    Cls<registrationData>("registrationData");
    Cls<saleItem>("saleItem");
    Cls<saleRegistrationItem>("saleRegistrationItem");
    Cls<medicineInfo>("medicineInfo");
    Cls<medicine>("medicine");
    Cls<directoryItem>("directoryItem");
    Cls<benefit>("benefit");
    Cls<patientInfo>("patientInfo");
    Cls<prescriptionItem>("prescriptionItem");
    Cls<qty>("qty");
    reg.RegisterXSInfo(QStringLiteral("Array_Of_string"), XmlSchemaNamespace, QStringLiteral("string"));
    // Has to follow the registration of qty, as it changes an existing entry; the property unit_
    // then travels as the element unit.
    reg.RegisterExternalPropName(QStringLiteral("qty"), QStringLiteral("unit_"), QStringLiteral("unit"));
}

} // namespace kel::pos::emias
