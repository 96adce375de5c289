#pragma once
// EMIAS e-prescription service, eRecipeService version 1: its invokable interface ERecipeSrv
// and the message classes it exchanges, registered with the SOAP registry (SoapDocLiteral.h)
// by RegisterERecipeService. KelPos only declares and registers them; nothing here calls the
// service or makes a client for it.
//
// Properties: only the elements this program knows by name are carried (the service's common
// base baseResponseType, the fault's fields with its servicingPharmacy, qty's unit); the other
// classes are registered under their XML names without fields. Optional elements are
// TOptional: written only once set.
//   RegisterERecipeService();
//   const TInvokableInterface& srv = InvRegistry().Get(QStringLiteral("ERecipeSrv"));
//   QByteArray body = WriteLiteralRequest(srv, QStringLiteral("getRecipe"), emias::getRecipeRequest());
#include "SoapDocLiteral.h"

#include <memory>
#include <vector>

namespace kel::pos::emias {

// The service's namespace and that of its types (the host is the service's own).
inline const QString ServiceNamespace = QStringLiteral("http://emias.mos.ru/business/eRecipeService/v1");
inline const QString TypesNamespace = QStringLiteral("http://emias.mos.ru/business/eRecipeService/v1/types");
inline const QString InterfaceGuid = QStringLiteral("{C4A4570C-474A-4906-2742-C3362D1D7F60}");

#define KEL_REMOTABLE_CLASS(name) \
    QString ClassName() const override { return QStringLiteral(#name); }

// ---- parts
class servicingPharmacy : public TRemotable {
public:
    KEL_REMOTABLE_CLASS(servicingPharmacy)
    QString pharmacyIdent;
    TOptional<QString> pharmacyName;
    TOptional<QString> pharmacyAddress;
    TOptional<QString> pharmacyPhone;
    void Describe(TRemotableProps& p) override
    {
        p.Prop("pharmacyIdent", pharmacyIdent);
        p.Prop("pharmacyName", pharmacyName);
        p.Prop("pharmacyAddress", pharmacyAddress);
        p.Prop("pharmacyPhone", pharmacyPhone);
    }
};

class qty : public TRemotable {
public:
    KEL_REMOTABLE_CLASS(qty)
    // The element "unit" (a reserved word in the platform this service was first declared for).
    TOptional<QString> unit_;
    void Describe(TRemotableProps& p) override { p.Prop("unit_", unit_); }
};

class registrationData : public TRemotable { public: KEL_REMOTABLE_CLASS(registrationData) };
class saleItem : public TRemotable { public: KEL_REMOTABLE_CLASS(saleItem) };
class saleRegistrationItem : public TRemotable { public: KEL_REMOTABLE_CLASS(saleRegistrationItem) };
class medicineInfo : public TRemotable { public: KEL_REMOTABLE_CLASS(medicineInfo) };
class medicine : public TRemotable { public: KEL_REMOTABLE_CLASS(medicine) };
class directoryItem : public TRemotable { public: KEL_REMOTABLE_CLASS(directoryItem) };
class benefit : public TRemotable { public: KEL_REMOTABLE_CLASS(benefit) };
class patientInfo : public TRemotable { public: KEL_REMOTABLE_CLASS(patientInfo) };
class prescriptionItem : public TRemotable { public: KEL_REMOTABLE_CLASS(prescriptionItem) };

// Lists: each owns its items.
using Array_Of_saleRegistrationItem = std::vector<std::unique_ptr<saleRegistrationItem>>;
using Array_Of_saleItem = std::vector<std::unique_ptr<saleItem>>;
using Array_Of_directoryItem = std::vector<std::unique_ptr<directoryItem>>;
using Array_Of_prescriptionItem = std::vector<std::unique_ptr<prescriptionItem>>;
using Array_Of_string = std::vector<QString>;

// ---- the common base of three responses
class baseResponseType : public TRemotable {
public:
    KEL_REMOTABLE_CLASS(baseResponseType)
    QString requestGUID;
    QString responseGUID;
    TOptional<QDateTime> timestamp;
    void Describe(TRemotableProps& p) override
    {
        p.Prop("requestGUID", requestGUID);
        p.Prop("responseGUID", responseGUID);
        p.Prop("timestamp", timestamp);
    }
};

// ---- request and response types, and their elements (each the type with nothing added)
class getPrescriptionsRequestType : public TRemotable { public: KEL_REMOTABLE_CLASS(getPrescriptionsRequestType) };
class getPrescriptionsResponseType : public TRemotable { public: KEL_REMOTABLE_CLASS(getPrescriptionsResponseType) };
class saleRegistrationRequestType : public TRemotable { public: KEL_REMOTABLE_CLASS(saleRegistrationRequestType) };
class saleRegistrationResponseType : public baseResponseType { public: KEL_REMOTABLE_CLASS(saleRegistrationResponseType) };
class getRecipeRequestType : public TRemotable { public: KEL_REMOTABLE_CLASS(getRecipeRequestType) };
class getRecipeResponseType : public TRemotable { public: KEL_REMOTABLE_CLASS(getRecipeResponseType) };
class cancelRecipeRequestType : public TRemotable { public: KEL_REMOTABLE_CLASS(cancelRecipeRequestType) };
class cancelRecipeResponseType : public baseResponseType { public: KEL_REMOTABLE_CLASS(cancelRecipeResponseType) };
class saleCancelRequestType : public TRemotable { public: KEL_REMOTABLE_CLASS(saleCancelRequestType) };
class saleCancelResponseType : public baseResponseType { public: KEL_REMOTABLE_CLASS(saleCancelResponseType) };

class getPrescriptionsRequest : public getPrescriptionsRequestType { public: KEL_REMOTABLE_CLASS(getPrescriptionsRequest) };
class getPrescriptionsResponse : public getPrescriptionsResponseType { public: KEL_REMOTABLE_CLASS(getPrescriptionsResponse) };
class saleRegistrationRequest : public saleRegistrationRequestType { public: KEL_REMOTABLE_CLASS(saleRegistrationRequest) };
class saleRegistrationResponse : public saleRegistrationResponseType { public: KEL_REMOTABLE_CLASS(saleRegistrationResponse) };
class getRecipeRequest : public getRecipeRequestType { public: KEL_REMOTABLE_CLASS(getRecipeRequest) };
class getRecipeResponse : public getRecipeResponseType { public: KEL_REMOTABLE_CLASS(getRecipeResponse) };
class cancelRecipeRequest : public cancelRecipeRequestType { public: KEL_REMOTABLE_CLASS(cancelRecipeRequest) };
class cancelRecipeResponse : public cancelRecipeResponseType { public: KEL_REMOTABLE_CLASS(cancelRecipeResponse) };
class saleCancelRequest : public saleCancelRequestType { public: KEL_REMOTABLE_CLASS(saleCancelRequest) };
class saleCancelResponse : public saleCancelResponseType { public: KEL_REMOTABLE_CLASS(saleCancelResponse) };

// ---- the fault
class ERecipeServiceException : public ERemotableException, public TRemotable, public IRemotableFault {
public:
    KEL_REMOTABLE_CLASS(ERecipeServiceException)
    ERecipeServiceException() : ERemotableException(QString()) {}
    ERecipeServiceException(const ERecipeServiceException& other);
    ERecipeServiceException& operator=(const ERecipeServiceException&) = delete;

    QString resultcode;
    TOptional<QString> faultlog;
    TOptional<QString> faultmessage;
    std::unique_ptr<emias::servicingPharmacy> servicingPharmacy;

    void Describe(TRemotableProps& p) override
    {
        p.Prop("resultcode", resultcode);
        p.Prop("faultlog", faultlog);
        p.Prop("faultmessage", faultmessage);
        p.Prop("servicingPharmacy", servicingPharmacy);
    }
    [[noreturn]] void Raise(const QString& faultString, const QString& faultCode, const QString& faultActor) override;

private:
    ERecipeServiceException(const ERecipeServiceException& fields, const QString& faultString, const QString& faultCode,
                            const QString& faultActor);
};

#undef KEL_REMOTABLE_CLASS

// ---- the invokable interface: five operations, each one request element in, one response out
class ERecipeSrv {
public:
    virtual ~ERecipeSrv() = default;
    virtual std::unique_ptr<getPrescriptionsResponse> getPrescriptions(const getPrescriptionsRequest& request) = 0;
    virtual std::unique_ptr<saleRegistrationResponse> saleRegistration(const saleRegistrationRequest& request) = 0;
    virtual std::unique_ptr<getRecipeResponse> getRecipe(const getRecipeRequest& request) = 0;
    virtual std::unique_ptr<cancelRecipeResponse> cancelRecipe(const cancelRecipeRequest& request) = 0;
    virtual std::unique_ptr<saleCancelResponse> saleCancel(const saleCancelRequest& request) = 0;
};

// Registers the interface, then the arrays and classes; running it again changes nothing.
void RegisterERecipeService();

} // namespace kel::pos::emias
