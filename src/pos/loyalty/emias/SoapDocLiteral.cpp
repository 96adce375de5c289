/*
 * Writes SOAP document/literal requests and reads their replies, driven by two registries that map
 * class names to XML names and namespaces. A message class lists its fields once in Describe; a
 * writer or a reader passed to it turns that list into elements or fills the fields from them. A
 * reply is first read whole into a tree of nodes, then checked for envelope, Body and Fault, and
 * only then copied into the response object. Classes and interfaces must be registered before
 * either direction is used, nested classes included.
 */
#include "SoapDocLiteral.h"

#include "loyalty/kelbonus/SoapReplyTokens.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <deque>

namespace kel::pos {

namespace {

// The SOAP 1.1 envelope namespace. A SOAP 1.2 envelope has another one and is refused as no
// envelope.
const QString EnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

const QString Unreadable = QStringLiteral("Ответ SOAP-сервиса не прочитан");

[[noreturn]] void RaiseUnreadable(const QString& why)
{
    throw ESOAPDomConvertError(QStringLiteral("%1: %2").arg(Unreadable, why));
}

// For callers that cannot go on without the entry: an unregistered class throws here instead of
// giving null.
const TRemClassInfo& ClassInfo(const QString& className)
{
    const TRemClassInfo* info = RemClassRegistry().Find(className);
    if (!info)
        throw Exception(QStringLiteral("Класс \"%1\" не зарегистрирован для SOAP").arg(className));
    return *info;
}

// xsd:dateTime with milliseconds and the value's offset ("Z" for UTC).
QString XsdDateTime(const QDateTime& v)
{
    // Qt writes an offset only for a value that carries a fixed one, so a local time is converted
    // first: 10:00 in a +03:00 zone ends in 10:00:00.000+03:00.
    return v.toOffsetFromUtc(v.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// ---- writing
class TLiteralWriter : public TRemotableProps {
public:
    TLiteralWriter(QXmlStreamWriter& xml, const QString& nameSpace, const TRemClassInfo& info)
        : FXml(xml), FNs(nameSpace), FInfo(info) {}

    // A plain text is a required element: an empty one is still written, as an empty element,
    // while an unset TOptional below writes nothing.
    void Prop(const char* name, QString& v) override { Text(name, v); }
    void Prop(const char* name, TOptional<QString>& v) override
    {
        if (v.Specified())
            Text(name, v.Value());
    }
    void Prop(const char* name, TOptional<QDateTime>& v) override
    {
        if (v.Specified())
            Text(name, XsdDateTime(v.Value()));
    }
    bool Reading() const override { return false; }

protected:
    void ObjectProp(const char* name, TRemotable* current, const std::function<TRemotable*()>&) override
    {
        // A null object leaves no element at all, neither an empty one nor a nil one.
        if (!current)
            return;
        FXml.writeStartElement(FNs, Element(name));
        // The nested object's own registration supplies its element names, but the namespace stays
        // that of the outermost object.
        TLiteralWriter inner(FXml, FNs, ClassInfo(current->ClassName()));
        current->Describe(inner);
        FXml.writeEndElement();
    }

private:
    // Property names can differ from element names: unit_ of qty is registered to travel as unit.
    QString Element(const char* name) const { return FInfo.ElementName(QString::fromLatin1(name)); }
    void Text(const char* name, const QString& v) { FXml.writeTextElement(FNs, Element(name), v); }

    QXmlStreamWriter& FXml;
    QString FNs;
    const TRemClassInfo& FInfo;
};

void WriteObject(QXmlStreamWriter& xml, const TRemotable& obj)
{
    const TRemClassInfo& info = ClassInfo(obj.ClassName());
    xml.writeStartElement(info.Namespace, info.XmlName);
    TLiteralWriter w(xml, info.Namespace, info);
    // Describe is not const because the same method also fills fields when reading; the writer
    // only takes values from them, so the object stays unchanged.
    const_cast<TRemotable&>(obj).Describe(w);
    xml.writeEndElement();
}

// ---- reading
// The names and namespaces of one reply, each kept once however many elements carry it; they
// stay in place while the reply's elements point at them.
class TReplyStrings {
public:
    const QString* Keep(QStringView text)
    {
        QString key = text.toString();
        if (const auto found = FIndex.constFind(key); found != FIndex.cend())
            return *found;
        // A deque does not move its elements when it grows at the end, so pointers handed out
        // earlier stay valid; a vector would break them.
        const QString* kept = &FStrings.emplace_back(std::move(key));
        FIndex.insert(*kept, kept);
        return kept;
    }

private:
    std::deque<QString> FStrings;
    QHash<QString, const QString*> FIndex;
};

// The namespace declarations in scope while a reply is read. Each declaration's namespace is kept
// once, as it is declared; an element's own is found by its prefix, never taken from the parser
// for each element, so a namespace costs once however long it is and however many use it.
class TNamespaceScope {
public:
    explicit TNamespaceScope(TReplyStrings& strings) : FStrings(strings) {}

    // The element whose start tag was just read: its declarations come into scope; its namespace.
    const QString* Enter(const QXmlStreamReader& xml)
    {
        // The element's own declarations are bound before its prefix is looked up, because a start
        // tag may use a prefix that it declares itself.
        std::vector<QString> declared;
        for (const QXmlStreamNamespaceDeclaration& d : xml.namespaceDeclarations()) {
            QString prefix = d.prefix().toString();
            FBound[prefix].push_back(FStrings.Keep(d.namespaceUri()));
            declared.push_back(std::move(prefix));
        }
        // Pushed even when the element declares nothing, so that Leave can take off exactly one
        // entry per element.
        FDeclared.push_back(std::move(declared));
        const QStringView prefix = xml.prefix();
        // The innermost declaration wins: if a declares default namespace A and its child b
        // declares B, b is in B and a later sibling of b is in A again. A prefix whose
        // declarations have all left the scope keeps an empty list, hence the second test.
        if (const auto found = FBound.constFind(prefix.toString()); found != FBound.cend() && !found->empty())
            return found->back();
        // Declared nowhere: no namespace, or one the parser knows by itself (the prefix xml).
        return FStrings.Keep(prefix.isEmpty() ? QStringView() : xml.namespaceUri());
    }

    // Its end tag: its declarations leave the scope.
    void Leave()
    {
        for (const QString& prefix : FDeclared.back())
            FBound[prefix].pop_back();
        FDeclared.pop_back();
    }

private:
    TReplyStrings& FStrings;
    QHash<QString, std::vector<const QString*>> FBound;   // prefix -> its namespaces, the innermost last
    std::vector<std::vector<QString>> FDeclared;          // the prefixes each open element declared
};

// An element of a reply; its namespace (empty for none) and name are the reply's TReplyStrings.
struct TNode {
    // Both point into the reader's TReplyStrings, so a node must not be used after its
    // TReplyReader is gone.
    const QString* Ns = nullptr;
    const QString* Name = nullptr;
    QString Text;
    bool Nil = false;
    std::vector<TNode> Children;

    // The first child with that name, or null. A null ns accepts any namespace; the nil mark is
    // not looked at here.
    const TNode* Child(const QString& ns, const QString& name) const
    {
        for (const TNode& c : Children)
            if (*c.Name == name && (ns.isNull() || *c.Ns == ns))
                return &c;
        return nullptr;
    }
};

// One reply read into its element tree under the budgets of SoapReplyTokens.h.
class TReplyReader {
public:
    explicit TReplyReader(const QByteArray& reply) : FTokens(reply, Unreadable), FScope(FStrings) {}

    // The root element with all it holds; what follows it is not read.
    TNode ReadRoot()
    {
        FTokens.Root();
        return ReadElement(1);
    }

private:
    // The element whose start tag was just read, up to its end tag.
    TNode ReadElement(int depth)
    {
        FTokens.Enter(depth);
        QXmlStreamReader& xml = FTokens.Xml();
        TNode node;
        // Namespace, name and attributes are taken now, while the parser still stands on the start
        // tag; reading the content moves it on.
        node.Ns = FScope.Enter(xml);
        node.Name = FStrings.Keep(xml.name());
        const QStringView nil = xml.attributes().value(XsiNs, QStringLiteral("nil"));
        node.Nil = nil == u"true" || nil == u"1";
        // The callback reads one child element and recurses with the depth raised by one, so
        // children are stored in document order.
        FTokens.Content(node.Text, [&] { node.Children.push_back(ReadElement(depth + 1)); });
        // Only after the content, since the children still resolve their prefixes through this
        // element's declarations.
        FScope.Leave();
        return node;
    }

    TSoapReplyTokens FTokens;
    TReplyStrings FStrings;
    TNamespaceScope FScope;
};

// Fills an object's fields from the children of one node. A field whose element is absent or nil
// keeps the value it had, so a missing required text raises no error. The node and the class entry
// are held by reference and must outlive the reader.
class TLiteralReader : public TRemotableProps {
public:
    TLiteralReader(const TNode& node, const TRemClassInfo& info) : FNode(node), FInfo(info) {}

    void Prop(const char* name, QString& v) override
    {
        if (const TNode* c = Find(name))
            v = c->Text;
    }
    void Prop(const char* name, TOptional<QString>& v) override
    {
        if (const TNode* c = Find(name))
            v = c->Text;
    }
    void Prop(const char* name, TOptional<QDateTime>& v) override
    {
        if (const TNode* c = Find(name)) {
            // Blanks around the value are tolerated, but text that is still no date and time, an
            // empty element included, fails the whole reply instead of leaving the field unset.
            const QDateTime dt = QDateTime::fromString(c->Text.trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                RaiseUnreadable(QStringLiteral("\"%1\" не дата и время (%2)").arg(*c->Name, c->Text));
            v = dt;
        }
    }
    bool Reading() const override { return true; }

protected:
    void ObjectProp(const char* name, TRemotable*, const std::function<TRemotable*()>& make) override
    {
        if (const TNode* c = Find(name)) {
            // The object is made only once its element is found, so an absent or nil element
            // leaves the owner's pointer as it was.
            TRemotable* obj = make();
            TLiteralReader inner(*c, ClassInfo(obj->ClassName()));
            obj->Describe(inner);
        }
    }

private:
    // Elements of the class's namespace, or unqualified ones; nil counts as absent.
    const TNode* Find(const char* name) const
    {
        const QString element = FInfo.ElementName(QString::fromLatin1(name));
        // The first match decides: if it is nil the result is null, even when a later element of
        // the same name has a value.
        for (const TNode& c : FNode.Children)
            if (*c.Name == element && (*c.Ns == FInfo.Namespace || c.Ns->isEmpty()))
                return c.Nil ? nullptr : &c;
        return nullptr;
    }

    const TNode& FNode;
    const TRemClassInfo& FInfo;
};

} // namespace

// ---- registries
const TInvokableMethod* TInvokableInterface::Method(const QString& name) const
{
    for (const auto& m : Methods)
        if (m.Name == name)
            return &m;
    return nullptr;
}

QString TInvokableInterface::SoapActionOf(const QString& operation) const
{
    // Works on a copy, because replace changes the string in place and the registered action must
    // keep its macro for the next operation.
    QString action = SoapAction;
    return action.replace(OperationNameMacro, operation);
}

void TInvokableRegistry::RegisterInterface(const QString& name, const QString& guid, const QString& nameSpace,
                                           const QString& encoding, std::vector<TInvokableMethod> methods)
{
    // Creates the entry or overwrites the one of that name. The SOAP action and invoke options are
    // not touched here; they are set by the two calls below, which throw on a name not registered.
    TInvokableInterface& intf = FItems[name];
    intf.Name = name;
    intf.Guid = guid;
    intf.Namespace = nameSpace;
    intf.Encoding = encoding;
    intf.Methods = std::move(methods);
}

void TInvokableRegistry::RegisterDefaultSOAPAction(const QString& name, const QString& action)
{
    FItems.at(name).SoapAction = action;
}

void TInvokableRegistry::RegisterInvokeOptions(const QString& name, TInvokeOptions options)
{
    FItems.at(name).Options = options;
}

const TInvokableInterface* TInvokableRegistry::Find(const QString& name) const
{
    const auto it = FItems.find(name);
    return it == FItems.end() ? nullptr : &it->second;
}

const TInvokableInterface& TInvokableRegistry::Get(const QString& name) const
{
    if (const TInvokableInterface* intf = Find(name))
        return *intf;
    throw Exception(QStringLiteral("Интерфейс \"%1\" не зарегистрирован для SOAP").arg(name));
}

void TRemClassRegistry::Register(const QString& className, const QString& nameSpace, const QString& xmlName,
                                 std::function<std::unique_ptr<TRemotable>()> create)
{
    for (auto& item : FItems)
        if (item.ClassName == className) {   // registering again replaces the entry
            // Options, item class and external names set earlier stay with the entry.
            item.Namespace = nameSpace;
            item.XmlName = xmlName;
            item.Create = std::move(create);
            return;
        }
    TRemClassInfo info;
    info.ClassName = className;
    info.Namespace = nameSpace;
    info.XmlName = xmlName;
    info.Create = std::move(create);
    FItems.push_back(std::move(info));
}

void TRemClassRegistry::RegisterXSInfo(const QString& arrayName, const QString& nameSpace, const QString& itemClass)
{
    // An array has no factory, so its entry can be found by name but no object can be made from
    // it; the reader of fault details skips such entries.
    Register(arrayName, nameSpace, arrayName, nullptr);
    for (auto& item : FItems)
        if (item.ClassName == arrayName)
            item.ItemClass = itemClass;
}

void TRemClassRegistry::RegisterSerializeOptions(const QString& className, TSerializationOptions options)
{
    // An unknown class name changes nothing and raises no error, so the class has to be registered
    // before its options; the same holds for external names below.
    for (auto& item : FItems)
        if (item.ClassName == className)
            item.Options = options;
}

void TRemClassRegistry::RegisterExternalPropName(const QString& className, const QString& property,
                                                 const QString& externalName)
{
    for (auto& item : FItems)
        if (item.ClassName == className)
            item.ExternalNames.insert(property, externalName);
}

const TRemClassInfo* TRemClassRegistry::Find(const QString& className) const
{
    for (const auto& item : FItems)
        if (item.ClassName == className)
            return &item;
    return nullptr;
}

const TRemClassInfo* TRemClassRegistry::FindByXml(const QString& nameSpace, const QString& xmlName) const
{
    // Both name and namespace must match; if several entries share them, the one registered first
    // is returned.
    for (const auto& item : FItems)
        if (item.XmlName == xmlName && item.Namespace == nameSpace)
            return &item;
    return nullptr;
}

std::vector<const TRemClassInfo*> TRemClassRegistry::All() const
{
    std::vector<const TRemClassInfo*> out;
    for (const auto& item : FItems)
        out.push_back(&item);
    return out;
}

TInvokableRegistry& InvRegistry()
{
    // Built on the first call and shared by the whole program, so registration may run during
    // start-up without depending on the order of static objects.
    static TInvokableRegistry registry;
    return registry;
}

TRemClassRegistry& RemClassRegistry()
{
    static TRemClassRegistry registry;
    return registry;
}

// ---- envelopes
QByteArray WriteLiteralRequest(const TInvokableInterface& intf, const QString& operation, const TRemotable& request)
{
    // Both checks come before any output: the operation must exist, and the object must be exactly
    // its argument class. For getRecipe that is getRecipeRequest; its base getRecipeRequestType is
    // refused.
    const TInvokableMethod* method = intf.Method(operation);
    if (!method)
        throw Exception(QStringLiteral("У интерфейса \"%1\" нет операции \"%2\"").arg(intf.Name, operation));
    if (request.ClassName() != method->Argument)
        throw Exception(QStringLiteral("Операция \"%1\" принимает \"%2\", а не \"%3\"")
                            .arg(operation, method->Argument, request.ClassName()));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.writeStartDocument();
    // Declared before the first start tag, so the prefix lands on Envelope and serves Body as
    // well.
    xml.writeNamespace(EnvNs, QStringLiteral("SOAP-ENV"));
    xml.writeStartElement(EnvNs, QStringLiteral("Envelope"));
    xml.writeStartElement(EnvNs, QStringLiteral("Body"));
    WriteObject(xml, request);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray WriteLiteralElement(const TRemotable& obj)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    // The bare element, with no XML declaration and no envelope around it.
    WriteObject(xml, obj);
    return out;
}

void ReadLiteralResponse(const QByteArray& reply, TRemotable& response)
{
    // The reader has to stay alive as long as root, whose names and namespaces point into it.
    TReplyReader reader(reply);
    const TNode root = reader.ReadRoot();
    if (*root.Ns != EnvNs || *root.Name != u"Envelope")
        RaiseUnreadable(QStringLiteral("нет конверта SOAP"));
    const TNode* body = root.Child(EnvNs, QStringLiteral("Body"));
    if (!body || body->Children.empty())
        RaiseUnreadable(QStringLiteral("пустое тело"));
    // Only the first element of Body counts, whether it is a fault or the response.
    const TNode& first = body->Children.front();
    if (*first.Ns == EnvNs && *first.Name == u"Fault") {
        // The parts of a fault are sought by local name in any namespace; a missing one gives an
        // empty text.
        const auto text = [&](const char* name) {
            const TNode* c = first.Child(QString(), QString::fromLatin1(name));
            return c ? c->Text : QString();
        };
        const QString faultString = text("faultstring"), faultCode = text("faultcode"), faultActor = text("faultactor");
        if (const TNode* detail = first.Child(QString(), QStringLiteral("detail"))) {
            for (const TNode& d : detail->Children) {
                const TRemClassInfo* info = RemClassRegistry().FindByXml(*d.Ns, *d.Name);
                // Details that are unregistered, cannot be created or are no fault class are
                // passed over, and the next one is tried.
                if (!info || !info->Create)
                    continue;
                std::unique_ptr<TRemotable> obj = info->Create();
                // IRemotableFault is a separate base beside TRemotable, so only a dynamic_cast can
                // get from one to the other.
                if (auto* fault = dynamic_cast<IRemotableFault*>(obj.get())) {
                    TLiteralReader r(d, *info);
                    // The fields are filled before Raise, because the exception it throws takes
                    // them from this object.
                    obj->Describe(r);
                    fault->Raise(faultString, faultCode, faultActor);
                }
            }
        }
        // No detail gave a typed fault: the caller still gets the fault's string, code and actor.
        throw ERemotableException(faultString, faultCode, faultActor);
    }
    const TRemClassInfo& info = ClassInfo(response.ClassName());
    // The element has to be the one registered for the caller's response class, so a reply to
    // another operation is refused before any field is changed.
    if (*first.Name != info.XmlName || *first.Ns != info.Namespace)
        RaiseUnreadable(QStringLiteral("ожидался элемент \"%1\", пришёл \"%2\"").arg(info.XmlName, *first.Name));
    TLiteralReader r(first, info);
    response.Describe(r);
}

} // namespace kel::pos
