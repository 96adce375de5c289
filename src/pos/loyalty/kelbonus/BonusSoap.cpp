/*
 * Writes request envelopes with a stream writer and turns reply bytes into TSoapNode trees in two
 * passes. ReadReply first has ReadBody copy the Body element into a TRawTree, where hrefs are
 * still plain strings; then it indexes the ids, looks for a Fault, and has Resolve copy the
 * response element with its references followed. Raw nodes live in the tree's chunks, so the tree
 * must outlive Resolve, while the result owns its strings and children. The typed readers then
 * pick values out of that result and share ToInt64 for numbers.
 */
#include "BonusSoap.h"

#include "SoapReplyTokens.h"

#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <memory>
#include <vector>

namespace kel::pos {

namespace {

const QString EnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString EncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString XsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// "xsd:int" has its colon at 3, so the part from 4 on, "int", is returned; a name without a prefix
// comes back whole. The result views the caller's characters and must not outlive them.
QStringView LocalPart(QStringView qname)
{
    const qsizetype colon = qname.indexOf(u':');
    return colon < 0 ? qname : qname.mid(colon + 1);
}

// The budgets of the reply's tokens are SoapReplyTokens.h's; what its href references may
// expand into (references resolved, elements and characters of the resolved tree) is bound here
// by the same numbers.
constexpr int MaxDepth = SoapMaxDepth;
constexpr qsizetype MaxElements = SoapMaxElements;
constexpr qsizetype MaxChars = SoapMaxChars;
// Counts hrefs followed, not distinct targets: two references to one id spend two.
constexpr int MaxReferences = 10000;
const QString Unreadable = QStringLiteral("Ответ бонус-сервера не прочитан");

// Both arguments are substituted in one arg call, so a "%1" inside why, which may quote the reply,
// is not taken for a placeholder.
[[noreturn]] void RaiseUnreadable(const QString& why)
{
    throw ESOAPDomConvertError(QStringLiteral("%1: %2").arg(Unreadable, why));
}

// An element as read, before hrefs are resolved: small, since a reply may hold many. Its
// children are linked, so a wide element never copies them as it grows.
struct TRawNode {
    QString Text;
    const TRawNode* FirstChild = nullptr;
    const TRawNode* Next = nullptr;   // the next sibling
    int Name = 0;                     // in TRawTree's names
    int Type = -1;                    // xsi:type's local part, in TRawTree's names
    int Refs = -1;                    // its id and href in TRawTree's refs, when it has any
    // Lets Resolve reserve the exact number of children before it copies them.
    int ChildCount = 0;
    bool Nil = false;
};

// Kept apart from the node, so an element with neither id nor href carries just the index -1. Node
// points back to the owner, which lets ReadReply build its id index from these records alone.
struct TRawRefs {
    const TRawNode* Node;
    QString Id;
    QString Href;
};

// The elements of one reply, which never move once read, with their names and types (each kept
// once) and their references.
class TRawTree {
public:
    // References handed out stay valid while the tree lives: when FChunks grows, it moves the
    // pointers to the chunks, not the nodes. ReadElement relies on this, holding its node while
    // its descendants are added.
    TRawNode& Add()
    {
        // Both counters start at 0, so the first call allocates as well. Chunk sizes run 64, 256,
        // 1024, then stay at 4096.
        if (FUsed == FChunkSize) {
            // Small for the usual few elements, growing for a large reply.
            FChunkSize = FChunks.empty() ? 64 : std::min(FChunkSize * 4, 4096);
            FChunks.push_back(std::make_unique<TRawNode[]>(std::size_t(FChunkSize)));
            FUsed = 0;
        }
        return FChunks.back()[FUsed++];
    }

    // Looks up by hash to avoid building a QString for a known name, then compares the text
    // because hashes can collide. After a collision one name may be held under two indexes, so
    // compare names as strings, not by index. FNames only grows, which keeps indexes already
    // stored in nodes valid.
    int NameIndex(QStringView name)
    {
        const size_t key = qHash(name, QHashSeed::globalSeed());
        if (const auto found = FNameIndex.constFind(key); found != FNameIndex.cend() && FNames[*found] == name)
            return *found;
        FNames.append(name.toString());
        FNameIndex.insert(key, int(FNames.size() - 1));
        return int(FNames.size() - 1);
    }
    // The reference may dangle once NameIndex adds another name and the list reallocates; use it
    // after reading is done.
    const QString& Name(const TRawNode& node) const { return FNames[node.Name]; }
    QString Type(const TRawNode& node) const { return node.Type < 0 ? QString() : FNames[node.Type]; }

    void SetRefs(TRawNode& node, TRawRefs refs)
    {
        node.Refs = int(FRefs.size());
        FRefs.push_back(std::move(refs));
    }
    // A node without references gets the shared empty record, so callers can test Href or Id
    // without checking the index first.
    const TRawRefs& Refs(const TRawNode& node) const { return node.Refs < 0 ? NoRefs : FRefs[node.Refs]; }
    const std::vector<TRawRefs>& AllRefs() const { return FRefs; }

private:
    static inline const TRawRefs NoRefs{nullptr, {}, {}};
    std::vector<std::unique_ptr<TRawNode[]>> FChunks;
    int FChunkSize = 0;
    int FUsed = 0;
    QList<QString> FNames;
    QHash<size_t, int> FNameIndex;   // the first name of each hash; another of the same hash is kept again
    std::vector<TRawRefs> FRefs;
};

// The children of a raw element, for range-for.
struct TRawChildren {
    const TRawNode* First;
    struct Iterator {
        const TRawNode* At;
        const TRawNode& operator*() const { return *At; }
        Iterator& operator++()
        {
            At = At->Next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return At != other.At; }
    };
    Iterator begin() const { return {First}; }
    // The last sibling's Next is null, and so is the FirstChild of a childless element, so null
    // serves as the end for both.
    Iterator end() const { return {nullptr}; }
};
TRawChildren Children(const TRawNode& node) { return {node.FirstChild}; }

// The element whose start tag was just read, up to its end tag, added to tree.
TRawNode& ReadElement(TSoapReplyTokens& tokens, TRawTree& tree, int depth)
{
    tokens.Enter(depth);
    QXmlStreamReader& xml = tokens.Xml();
    TRawNode& node = tree.Add();
    // Name and attributes belong to the reader's current token, so they are taken before Content
    // advances it.
    node.Name = tree.NameIndex(xml.name());
    if (const QXmlStreamAttributes attrs = xml.attributes(); !attrs.isEmpty()) {
        TRawRefs refs{&node, attrs.value(QStringLiteral("id")).toString(), attrs.value(QStringLiteral("href")).toString()};
        if (!refs.Id.isEmpty() || !refs.Href.isEmpty())
            tree.SetRefs(node, std::move(refs));
        if (const QStringView type = LocalPart(attrs.value(XsiNs, QStringLiteral("type"))); !type.isEmpty())
            node.Type = tree.NameIndex(type);
        const QStringView nil = attrs.value(XsiNs, QStringLiteral("nil"));
        // The two spellings of true in XML Schema booleans; other values, or no attribute, leave
        // the element not nil.
        node.Nil = nil == u"true" || nil == u"1";
    }
    // Remembering the tail appends each child in constant time and keeps document order.
    TRawNode* last = nullptr;
    tokens.Content(node.Text, [&] {
        TRawNode& child = ReadElement(tokens, tree, depth + 1);
        (last ? last->Next : node.FirstChild) = &child;
        last = &child;
        ++node.ChildCount;
    });
    return node;
}

// What the resolution of one reply has spent of the budgets.
struct TResolveBudget {
    // One instance is passed by reference through the whole recursion, so the limits apply to the
    // resolved tree as a total, not to each branch.
    int References = 0;
    qsizetype Nodes = 0;
    qsizetype Chars = 0;
};

// The name comes from the referring element and the text, nil flag and children from the target. A
// "return" element with href "#1" thus becomes a node named "return" holding the content of the
// element with id "1", and callers find it by parameter name.
TSoapNode Resolve(const TRawTree& tree, const TRawNode& raw, const QHash<QString, const TRawNode*>& ids, int depth,
                  TResolveBudget& budget)
{
    // This limit is also what ends a cycle: no visited set is kept, and an element whose child
    // refers back to it goes one level deeper on each round until it is refused.
    if (depth > MaxDepth)
        RaiseUnreadable(QStringLiteral("ссылки href образуют цикл или вложены глубже %1 уровней").arg(MaxDepth));
    TSoapNode node;
    node.Name = tree.Name(raw);
    const TRawNode* source = &raw;
    if (const QString& href = tree.Refs(raw).Href; !href.isEmpty()) {
        const QString id = href.startsWith(u'#') ? href.mid(1) : href;
        // An unknown id yields a null pointer, which the next check turns into an error.
        source = ids.value(id);
        if (!source)
            RaiseUnreadable(QStringLiteral("нет элемента с id \"%1\"").arg(id));
        if (++budget.References > MaxReferences)
            RaiseUnreadable(QStringLiteral("ссылок href больше %1").arg(MaxReferences));
    }
    // Counted per copy: a target of 100 elements referenced 50 times spends 5000, though the reply
    // held it once. Checking before the copy stops the expansion early.
    if (++budget.Nodes > MaxElements)
        RaiseUnreadable(QStringLiteral("ссылки href раскрываются больше чем в %1 элементов").arg(MaxElements));
    budget.Chars += source->Text.size();
    if (budget.Chars > MaxChars)
        RaiseUnreadable(QStringLiteral("ссылки href раскрываются больше чем в %1 символов текста").arg(MaxChars));
    node.Text = source->Text;
    node.Nil = source->Nil;
    node.Children.reserve(source->ChildCount);
    for (const TRawNode& child : Children(*source))
        node.Children.push_back(Resolve(tree, child, ids, depth + 1, budget));
    return node;
}

// The Body element of an envelope, read into tree; the rest of the reply after it is not read.
const TRawNode& ReadBody(const QByteArray& reply, TRawTree& tree)
{
    TSoapReplyTokens tokens(reply, Unreadable);
    QXmlStreamReader& xml = tokens.Xml();
    tokens.Root();
    if (xml.name() != u"Envelope" || xml.namespaceUri() != EnvNs)
        RaiseUnreadable(QStringLiteral("нет конверта SOAP (корневой элемент \"%1\")").arg(xml.name().toString()));
    // Walks the direct children of Envelope. Skip passes over a whole element such as Header, so
    // an end tag met here is Envelope's own and means there was no Body.
    for (;;) {
        const QXmlStreamReader::TokenType token = tokens.Next();
        if (token == QXmlStreamReader::EndElement)
            RaiseUnreadable(QStringLiteral("нет элемента Body"));
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Body is level 2, below Envelope; Resolve later starts its own count at 0. The returned
        // node belongs to tree and outlives the token reader.
        if (xml.name() == u"Body" && xml.namespaceUri() == EnvNs)
            return ReadElement(tokens, tree, 2);
        tokens.Skip();
    }
}

const TRawNode* RawChild(const TRawTree& tree, const TRawNode& node, const QString& name)
{
    for (const TRawNode& child : Children(node))
        if (tree.Name(child).compare(name, Qt::CaseInsensitive) == 0)
            return &child;
    return nullptr;
}

// Works on the raw tree, before any resolution, so hrefs inside a Fault are not followed.
[[noreturn]] void RaiseFaultOf(const TRawTree& tree, const TRawNode& fault)
{
    // A missing child reads as empty text, so an absent and a blank faultstring take the same
    // fallback message.
    auto text = [&](const char* name) {
        const TRawNode* child = RawChild(tree, fault, QString::fromLatin1(name));
        return child ? child->Text.trimmed() : QString();
    };
    QString faultClass;
    if (const TRawNode* detail = RawChild(tree, fault, QStringLiteral("detail")); detail && detail->FirstChild) {
        const TRawNode& first = *detail->FirstChild;
        // The type wins over the element name: xsi:type "NS2:EOfflineException" gives
        // "EOfflineException", as does an untyped element of that name.
        faultClass = first.Type < 0 ? tree.Name(first) : tree.Type(first);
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
    // The variant's held type decides the type on the wire, so a caller must pass qint64 where
    // xsd:long is wanted; an int goes out as xsd:int.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int>) {
                // Attributes must precede the characters, since writing text closes the start tag.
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
                // Three items give "xsd:long[3]", and an empty array gives "xsd:long[0]" with no
                // item elements.
                xml.writeAttribute(EncNs, QStringLiteral("arrayType"), QStringLiteral("xsd:long[%1]").arg(v.size()));
                for (qint64 item : v)
                    xml.writeTextElement(QStringLiteral("item"), QString::number(item));
            }
        },
        arg.Value);
    xml.writeEndElement();
}

// Checks presence only; a nil child passes. The reference points into response and lives no longer
// than it.
const TSoapNode& Required(const TSoapNode& response, const QString& name)
{
    const TSoapNode* child = response.Child(name);
    if (!child)
        RaiseUnreadable(QStringLiteral("нет элемента \"%1\" в \"%2\"").arg(name, response.Name));
    return *child;
}

// Nil reads as 0, but empty or non-numeric text raises. With narrow set, the value must also fit
// an int: "3000000000" is accepted as Int64 and refused as Integer.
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

// The first match wins among duplicates. The pointer leads into this node's Children and is lost
// when they change.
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
    // Declared before any element is open, these four land on Envelope. WriteValue needs them
    // there: it writes "xsd:int" or "SOAP-ENC:Array" as plain attribute text, for which the writer
    // would declare no prefix itself.
    xml.writeNamespace(EnvNs, QStringLiteral("SOAP-ENV"));
    xml.writeNamespace(XsdNs, QStringLiteral("xsd"));
    xml.writeNamespace(XsiNs, QStringLiteral("xsi"));
    xml.writeNamespace(EncNs, QStringLiteral("SOAP-ENC"));
    xml.writeStartElement(EnvNs, QStringLiteral("Envelope"));
    xml.writeStartElement(EnvNs, QStringLiteral("Body"));
    xml.writeAttribute(EnvNs, QStringLiteral("encodingStyle"), EncNs);
    // The operation element declares its own prefix, as the server's other clients write it.
    xml.writeStartElement(QStringLiteral("NS1:") + operation);
    // Written after the start tag, so the declaration belongs to the operation element, whose
    // "NS1:" was put into the name by hand.
    xml.writeNamespace(BonusServerIntf::Namespace, QStringLiteral("NS1"));
    for (const TSoapArg& arg : args)
        WriteValue(xml, arg);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

TSoapNode TBonusSoap::ReadReply(const QString& operation, const QByteArray& reply)
{
    TRawTree tree;
    const TRawNode& body = ReadBody(reply, tree);
    // Built after all of Body is read, so an href may point forward to an element that follows the
    // response. If an id occurs twice, the later element replaces the earlier.
    QHash<QString, const TRawNode*> ids;
    for (const TRawRefs& refs : tree.AllRefs())
        if (!refs.Id.isEmpty())
            ids.insert(refs.Id, refs.Node);
    const QString expected = operation + QStringLiteral("Response");
    // A full pass of its own, so a Fault is raised even when it follows a response element.
    for (const TRawNode& child : Children(body)) {
        if (tree.Name(child) == u"Fault")
            RaiseFaultOf(tree, child);
    }
    for (const TRawNode& child : Children(body)) {
        // For "Confirm" this wants "ConfirmResponse", matched with case, unlike parameter names.
        // An element with an id is passed over as the target of some href.
        if (tree.Name(child) == expected && tree.Refs(child).Id.isEmpty()) {
            TResolveBudget budget;
            return Resolve(tree, child, ids, 0, budget);
        }
    }
    // Some toolkits answer an operation without results by an empty Body.
    if (!body.FirstChild && body.Text.trimmed().isEmpty()) {
        // Reached only when Body has neither elements nor text. Asking this node for a result
        // still raises, since it has no children.
        TSoapNode empty;
        empty.Name = expected;
        return empty;
    }
    RaiseUnreadable(QStringLiteral("нет элемента \"%1\"").arg(expected));
}

int TBonusSoap::ReadInt(const TSoapNode& response, const QString& name)
{
    // The narrow check has already refused values outside int, so the cast loses nothing.
    return static_cast<int>(ToInt64(Required(response, name), true));
}

qint64 TBonusSoap::ReadInt64(const TSoapNode& response, const QString& name)
{
    return ToInt64(Required(response, name), false);
}

// More lenient than ReadInt and ReadInt64: an absent field becomes 0 or an empty string, though a
// number that is present but unreadable still raises. Text fields are kept untrimmed.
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

// An absent array raises, while a nil one gives an empty list. Each child counts as a move
// whatever its name, in reply order.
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
