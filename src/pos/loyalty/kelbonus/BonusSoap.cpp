#include "BonusSoap.h"

#include <QBuffer>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kel::pos {

namespace {

const QString EnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString EncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString XsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// An element as read, before hrefs are resolved.
struct TRawNode {
    QString Name;
    QString Text;
    QString Id;
    QString Href;
    QString Type;   // xsi:type, local part
    bool Nil = false;
    std::vector<TRawNode> Children;
};

QString LocalPart(const QString& qname)
{
    const qsizetype colon = qname.indexOf(u':');
    return colon < 0 ? qname : qname.mid(colon + 1);
}

[[noreturn]] void RaiseUnreadable(const QString& why)
{
    throw ESOAPDomConvertError(QStringLiteral("Ответ бонус-сервера не прочитан: %1").arg(why));
}

// Limits of a reply: the nesting of its elements as written, and what its href references may
// expand into (references resolved, elements and characters of the resolved tree). Real replies
// stay far below them (a move array: six levels, a few hundred elements); beyond them the reply
// is unreadable like any other broken one.
constexpr int MaxDepth = 64;
constexpr int MaxReferences = 10000;
constexpr qsizetype MaxResolvedNodes = 200000;
constexpr qsizetype MaxResolvedChars = 8 * 1024 * 1024;

TRawNode ReadElement(QXmlStreamReader& xml, int depth)
{
    if (depth > MaxDepth)
        RaiseUnreadable(QStringLiteral("вложенность элементов больше %1").arg(MaxDepth));
    TRawNode node;
    node.Name = xml.name().toString();
    const QXmlStreamAttributes attrs = xml.attributes();
    node.Id = attrs.value(QStringLiteral("id")).toString();
    node.Href = attrs.value(QStringLiteral("href")).toString();
    node.Type = LocalPart(attrs.value(XsiNs, QStringLiteral("type")).toString());
    const QString nil = attrs.value(XsiNs, QStringLiteral("nil")).toString();
    node.Nil = nil == u"true" || nil == u"1";
    while (xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isEndElement())
            return node;
        if (xml.isStartElement())
            node.Children.push_back(ReadElement(xml, depth + 1));
        else if (xml.isCharacters())
            node.Text += xml.text();
    }
    return node;
}

// What the resolution of one reply has spent of the limits.
struct TResolveBudget {
    int References = 0;
    qsizetype Nodes = 0;
    qsizetype Chars = 0;
};

TSoapNode Resolve(const TRawNode& raw, const QHash<QString, const TRawNode*>& ids, int depth, TResolveBudget& budget)
{
    if (depth > MaxDepth)
        RaiseUnreadable(QStringLiteral("ссылки href образуют цикл или вложены глубже %1 уровней").arg(MaxDepth));
    TSoapNode node;
    node.Name = raw.Name;
    const TRawNode* source = &raw;
    if (!raw.Href.isEmpty()) {
        const QString id = raw.Href.startsWith(u'#') ? raw.Href.mid(1) : raw.Href;
        source = ids.value(id);
        if (!source)
            RaiseUnreadable(QStringLiteral("нет элемента с id \"%1\"").arg(id));
        if (++budget.References > MaxReferences)
            RaiseUnreadable(QStringLiteral("ссылок href больше %1").arg(MaxReferences));
    }
    budget.Nodes += 1;
    budget.Chars += source->Text.size() + raw.Name.size();
    if (budget.Nodes > MaxResolvedNodes || budget.Chars > MaxResolvedChars)
        RaiseUnreadable(QStringLiteral("ссылки href раскрываются больше чем в %1 элементов или %2 символов")
                            .arg(MaxResolvedNodes)
                            .arg(MaxResolvedChars));
    node.Text = source->Text;
    node.Nil = source->Nil;
    node.Children.reserve(source->Children.size());
    for (const TRawNode& child : source->Children)
        node.Children.push_back(Resolve(child, ids, depth + 1, budget));
    return node;
}

void CollectIds(const TRawNode& node, QHash<QString, const TRawNode*>& ids)
{
    if (!node.Id.isEmpty())
        ids.insert(node.Id, &node);
    for (const TRawNode& child : node.Children)
        CollectIds(child, ids);
}

// The Body element of an envelope.
TRawNode ReadBody(const QByteArray& reply)
{
    QXmlStreamReader xml(reply);
    if (!xml.readNextStartElement())
        RaiseUnreadable(xml.hasError() ? xml.errorString() : QStringLiteral("пустой ответ"));
    if (xml.name() != u"Envelope" || xml.namespaceUri() != EnvNs)
        RaiseUnreadable(QStringLiteral("нет конверта SOAP (корневой элемент \"%1\")").arg(xml.name().toString()));
    while (xml.readNextStartElement()) {
        if (xml.name() == u"Body" && xml.namespaceUri() == EnvNs) {
            TRawNode body = ReadElement(xml, 2);
            if (xml.hasError())
                RaiseUnreadable(xml.errorString());
            return body;
        }
        xml.skipCurrentElement();
    }
    RaiseUnreadable(xml.hasError() ? xml.errorString() : QStringLiteral("нет элемента Body"));
}

const TRawNode* RawChild(const TRawNode& node, const QString& name)
{
    for (const TRawNode& child : node.Children)
        if (child.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &child;
    return nullptr;
}

[[noreturn]] void RaiseFaultOf(const TRawNode& fault)
{
    auto text = [&](const char* name) {
        const TRawNode* child = RawChild(fault, QString::fromLatin1(name));
        return child ? child->Text.trimmed() : QString();
    };
    QString faultClass;
    if (const TRawNode* detail = RawChild(fault, QStringLiteral("detail")); detail && !detail->Children.empty()) {
        const TRawNode& first = detail->Children.front();
        faultClass = first.Type.isEmpty() ? first.Name : first.Type;
    }
    QString message = text("faultstring");
    if (message.isEmpty())
        message = QStringLiteral("Бонус-сервер вернул ошибку без текста (%1)").arg(text("faultcode"));
    if (faultClass == u"EOfflineException")
        throw EOfflineException(message, text("faultcode"), text("faultactor"), faultClass);
    throw ERemotableException(message, text("faultcode"), text("faultactor"), faultClass);
}

void WriteValue(QXmlStreamWriter& xml, const TSoapArg& arg)
{
    xml.writeStartElement(arg.Name);
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int>) {
                xml.writeAttribute(XsiNs, QStringLiteral("type"), QStringLiteral("xsd:int"));
                xml.writeCharacters(QString::number(v));
            } else if constexpr (std::is_same_v<T, qint64>) {
                xml.writeAttribute(XsiNs, QStringLiteral("type"), QStringLiteral("xsd:long"));
                xml.writeCharacters(QString::number(v));
            } else if constexpr (std::is_same_v<T, bool>) {
                xml.writeAttribute(XsiNs, QStringLiteral("type"), QStringLiteral("xsd:boolean"));
                xml.writeCharacters(v ? QStringLiteral("true") : QStringLiteral("false"));
            } else if constexpr (std::is_same_v<T, QString>) {
                xml.writeAttribute(XsiNs, QStringLiteral("type"), QStringLiteral("xsd:string"));
                xml.writeCharacters(v);
            } else {
                xml.writeAttribute(XsiNs, QStringLiteral("type"), QStringLiteral("SOAP-ENC:Array"));
                xml.writeAttribute(EncNs, QStringLiteral("arrayType"), QStringLiteral("xsd:long[%1]").arg(v.size()));
                for (qint64 item : v)
                    xml.writeTextElement(QStringLiteral("item"), QString::number(item));
            }
        },
        arg.Value);
    xml.writeEndElement();
}

const TSoapNode& Required(const TSoapNode& response, const QString& name)
{
    const TSoapNode* child = response.Child(name);
    if (!child)
        RaiseUnreadable(QStringLiteral("нет элемента \"%1\" в \"%2\"").arg(name, response.Name));
    return *child;
}

qint64 ToInt64(const TSoapNode& node, bool narrow)
{
    if (node.Nil)
        return 0;
    bool ok = false;
    const QString text = node.Text.trimmed();
    const qint64 value = text.toLongLong(&ok);
    if (!ok || (narrow && (value < INT_MIN || value > INT_MAX)))
        RaiseUnreadable(QStringLiteral("\"%1\" в элементе \"%2\" не %3")
                            .arg(text, node.Name, narrow ? QStringLiteral("Integer") : QStringLiteral("Int64")));
    return value;
}

}  // namespace

const TSoapNode* TSoapNode::Child(const QString& name) const
{
    for (const TSoapNode& child : Children)
        if (child.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &child;
    return nullptr;
}

QByteArray TBonusSoap::WriteRequest(const QString& operation, const std::vector<TSoapArg>& args)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(EnvNs, QStringLiteral("SOAP-ENV"));
    xml.writeNamespace(XsdNs, QStringLiteral("xsd"));
    xml.writeNamespace(XsiNs, QStringLiteral("xsi"));
    xml.writeNamespace(EncNs, QStringLiteral("SOAP-ENC"));
    xml.writeStartElement(EnvNs, QStringLiteral("Envelope"));
    xml.writeStartElement(EnvNs, QStringLiteral("Body"));
    xml.writeAttribute(EnvNs, QStringLiteral("encodingStyle"), EncNs);
    // The operation element declares its own prefix, as the server's other clients write it.
    xml.writeStartElement(QStringLiteral("NS1:") + operation);
    xml.writeNamespace(BonusServerIntf::Namespace, QStringLiteral("NS1"));
    for (const TSoapArg& arg : args)
        WriteValue(xml, arg);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

bool TBonusSoap::RaiseFault(const QByteArray& reply)
{
    QXmlStreamReader probe(reply);
    if (!probe.readNextStartElement() || probe.name() != u"Envelope")
        return false;
    TRawNode body;
    try {
        body = ReadBody(reply);
    } catch (const ESOAPDomConvertError&) {
        return false;
    }
    for (const TRawNode& child : body.Children)
        if (child.Name == u"Fault")
            RaiseFaultOf(child);
    return false;
}

TSoapNode TBonusSoap::ReadReply(const QString& operation, const QByteArray& reply)
{
    const TRawNode body = ReadBody(reply);
    QHash<QString, const TRawNode*> ids;
    CollectIds(body, ids);
    const QString expected = operation + QStringLiteral("Response");
    for (const TRawNode& child : body.Children) {
        if (child.Name == u"Fault")
            RaiseFaultOf(child);
    }
    for (const TRawNode& child : body.Children) {
        if (child.Name == expected && child.Id.isEmpty()) {
            TResolveBudget budget;
            return Resolve(child, ids, 0, budget);
        }
    }
    // Some toolkits answer an operation without results by an empty Body.
    if (body.Children.empty() && body.Text.trimmed().isEmpty()) {
        TSoapNode empty;
        empty.Name = expected;
        return empty;
    }
    RaiseUnreadable(QStringLiteral("нет элемента \"%1\"").arg(expected));
}

int TBonusSoap::ReadInt(const TSoapNode& response, const QString& name)
{
    return static_cast<int>(ToInt64(Required(response, name), true));
}

qint64 TBonusSoap::ReadInt64(const TSoapNode& response, const QString& name)
{
    return ToInt64(Required(response, name), false);
}

TBonusMove TBonusSoap::ReadMove(const TSoapNode& node)
{
    TBonusMove move;
    auto int64 = [&](const char* name) {
        const TSoapNode* child = node.Child(QString::fromLatin1(name));
        return child ? ToInt64(*child, false) : 0;
    };
    auto int32 = [&](const char* name) {
        const TSoapNode* child = node.Child(QString::fromLatin1(name));
        return child ? static_cast<int>(ToInt64(*child, true)) : 0;
    };
    auto text = [&](const char* name) {
        const TSoapNode* child = node.Child(QString::fromLatin1(name));
        return child && !child->Nil ? child->Text : QString();
    };
    move.Id = int64("Id");
    move.CardID = int64("CardID");
    move.ExpireDate = text("ExpireDate");
    move.ASum = int32("ASum");
    move.ADate = text("ADate");
    move.PredID = int32("PredID");
    move.NodeID = int32("NodeID");
    move.DocID = int64("DocID");
    move.TID = int64("TID");
    move.CreateTime = text("CreateTime");
    move.DeleteTime = text("DeleteTime");
    return move;
}

TBonusMoveArr TBonusSoap::ReadMoves(const TSoapNode& response, const QString& name)
{
    const TSoapNode& array = Required(response, name);
    TBonusMoveArr moves;
    if (array.Nil)
        return moves;
    for (const TSoapNode& item : array.Children)
        moves.push_back(ReadMove(item));
    return moves;
}

}  // namespace kel::pos
