#pragma once
// The SOAP type registry for services that speak document/literal: which invokable interfaces
// exist (namespace, encoding, SOAP action, invoke options, operations with their request and
// response elements) and which remotable classes travel under which XML name and namespace.
// A remotable class lists its properties once in Describe; the same list writes the class as a
// literal element and reads it back. An optional property is a TOptional: setting it turns its
// presence flag on, and only present optional elements are written. Sub-objects are owned by
// their holder (std::unique_ptr) and freed with it.
//   InvRegistry().RegisterInterface(intf);  RemClassRegistry().RegisterXSClass<T>("T", typesNs);
//   QByteArray envelope = WriteLiteralRequest(InvRegistry().Find("ERecipeSrv"), "getRecipe", req);
//   ReadLiteralResponse(replyBytes, response);   // a fault raises the exception its detail names
// The bonus server's RPC/encoded envelopes are another layer (kelbonus/BonusSoap.h); the two
// share the fault and conversion exceptions of its contract.
#include "loyalty/kelbonus/BonusServerIntf.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kel::pos {

// ---- options
using TInvokeOptions = unsigned;
constexpr TInvokeOptions ioDocument = 1;   // the body holds the request element, not an RPC call
constexpr TInvokeOptions ioLiteral = 2;    // no SOAP encoding: elements as the schema defines them
using TSerializationOptions = unsigned;
constexpr TSerializationOptions xoLiteralParam = 1;   // the class is the whole literal parameter

// The text put in for the operation's own name in a default SOAP action.
inline const QString OperationNameMacro = QStringLiteral("%operationName%");
inline const QString XmlSchemaNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema");

// An optional element's value with its presence flag; setting the value turns the flag on.
template <class T> class TOptional {
public:
    TOptional() = default;
    TOptional& operator=(const T& v)
    {
        FValue = v;
        FSpecified = true;
        return *this;
    }
    void Set(const T& v) { *this = v; }
    void Reset()
    {
        FValue = T();
        FSpecified = false;
    }
    bool Specified() const { return FSpecified; }
    const T& Value() const { return FValue; }

private:
    T FValue{};
    bool FSpecified = false;
};

class TRemotable;

class TRemotableProps {
public:
    virtual ~TRemotableProps() = default;
    virtual void Prop(const char* name, QString& v) = 0;                 // required element
    virtual void Prop(const char* name, TOptional<QString>& v) = 0;      // optional element
    virtual void Prop(const char* name, TOptional<QDateTime>& v) = 0;    // optional xsd:dateTime
    // An owned object: written when held, read into a new one of the class T.
    template <class T>
        requires std::is_base_of_v<TRemotable, T>
    void Prop(const char* name, std::unique_ptr<T>& p)
    {
        ObjectProp(name, p.get(), [&p]() -> TRemotable* {
            p = std::make_unique<T>();
            return p.get();
        });
    }
    virtual bool Reading() const = 0;

protected:
    virtual void ObjectProp(const char* name, TRemotable* current, const std::function<TRemotable*()>& make) = 0;
};

// A class that travels as XML. ClassName is its name in the class registry.
class TRemotable {
public:
    virtual ~TRemotable() = default;
    virtual QString ClassName() const = 0;
    virtual void Describe(TRemotableProps&) {}
};

// A remotable exception: a fault whose detail names its class is raised as one.
class IRemotableFault {
public:
    virtual ~IRemotableFault() = default;
    [[noreturn]] virtual void Raise(const QString& faultString, const QString& faultCode, const QString& faultActor) = 0;
};

// ---- the invokable interfaces
struct TInvokableMethod {
    QString Name;          // the operation
    QString Argument;      // class of its request element
    QString Result;        // class of its response element
};

struct TInvokableInterface {
    QString Name;
    QString Guid;
    QString Namespace;
    QString Encoding;
    QString SoapAction;    // the default; OperationNameMacro stands for the operation's name
    TInvokeOptions Options = 0;
    std::vector<TInvokableMethod> Methods;

    const TInvokableMethod* Method(const QString& name) const;
    // The SOAPAction of an operation: the default with the macro replaced.
    QString SoapActionOf(const QString& operation) const;
};

class TInvokableRegistry {
public:
    void RegisterInterface(const QString& name, const QString& guid, const QString& nameSpace, const QString& encoding,
                           std::vector<TInvokableMethod> methods);
    void RegisterDefaultSOAPAction(const QString& name, const QString& action);
    void RegisterInvokeOptions(const QString& name, TInvokeOptions options);
    const TInvokableInterface* Find(const QString& name) const;   // null when not registered
    const TInvokableInterface& Get(const QString& name) const;    // raises when not registered

private:
    std::map<QString, TInvokableInterface> FItems;
};

// ---- the remotable classes and arrays
struct TRemClassInfo {
    QString ClassName;
    QString Namespace;
    QString XmlName;
    TSerializationOptions Options = 0;
    std::function<std::unique_ptr<TRemotable>()> Create;   // null for an array
    QString ItemClass;                                      // an array's item class or XML type
    QHash<QString, QString> ExternalNames;                  // property -> element name
    bool IsArray() const { return !ItemClass.isEmpty(); }
    QString ElementName(const QString& property) const { return ExternalNames.value(property, property); }
};

class TRemClassRegistry {
public:
    template <class T> void RegisterXSClass(const QString& className, const QString& nameSpace, const QString& xmlName = {})
    {
        Register(className, nameSpace, xmlName.isEmpty() ? className : xmlName,
                 [] { return std::unique_ptr<TRemotable>(std::make_unique<T>()); });
    }
    // An array type: its name, namespace and the class (or XML Schema type) of its items.
    void RegisterXSInfo(const QString& arrayName, const QString& nameSpace, const QString& itemClass);
    void RegisterSerializeOptions(const QString& className, TSerializationOptions options);
    void RegisterExternalPropName(const QString& className, const QString& property, const QString& externalName);

    const TRemClassInfo* Find(const QString& className) const;
    const TRemClassInfo* FindByXml(const QString& nameSpace, const QString& xmlName) const;
    std::vector<const TRemClassInfo*> All() const;   // in registration order

private:
    void Register(const QString& className, const QString& nameSpace, const QString& xmlName,
                  std::function<std::unique_ptr<TRemotable>()> create);
    std::vector<TRemClassInfo> FItems;
};

TInvokableRegistry& InvRegistry();
TRemClassRegistry& RemClassRegistry();

// ---- document/literal envelopes
// The SOAP 1.1 envelope of a call: the request written as the operation's request element in
// its class's namespace; its properties as elements of that namespace, in Describe order.
QByteArray WriteLiteralRequest(const TInvokableInterface& intf, const QString& operation, const TRemotable& request);
// The object alone as a literal element named by its class (no envelope).
QByteArray WriteLiteralElement(const TRemotable& obj);
// Reads the body's element into response. A Fault raises the exception its detail names
// (an IRemotableFault class of the registry), else ERemotableException; a reply that is no
// envelope, holds another element or exceeds a budget of its reading (nesting, elements,
// characters of text, a document type declaration: loyalty/kelbonus/SoapReplyTokens.h) raises
// ESOAPDomConvertError naming why. Each name and namespace of a reply is kept once.
void ReadLiteralResponse(const QByteArray& reply, TRemotable& response);

} // namespace kel::pos
