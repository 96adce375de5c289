/*
 * Holds a report template as a tree of named objects with text properties, reads and writes it as
 * XML, and refuses templates with features outside fixed lists. FromXml decodes the bytes, builds
 * the tree, brings old memo texts to one name and then runs ReportCheck, so a tree it returns has
 * passed the check. ToXml goes the other way and leaves out properties that equal their defaults.
 * Each node owns its children and points back to its parent without owning it. The rule tables and
 * the default tables are separate and have to be kept in step by hand.
 */
#include "ReportTemplate.h"

#include "KelReport.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kel::pos {

// Sets the link to the parent but does not enter the node among the parent's children; AddChild
// does both.
TRepNode::TRepNode(const QString& className, TRepNode* parent) : FClassName(className), FParent(parent) {}

// Names are compared exactly, letter case included. The default is given just when the property is
// absent: one stored with an empty text returns that empty text.
QString TRepNode::Prop(QStringView name, const QString& def) const
{
    for (const auto& p : FProps)
        if (p.first == name)
            return p.second;
    return def;
}

// Tells an absent property from one stored empty or equal to the default, which Prop cannot do.
bool TRepNode::HasProp(QStringView name) const
{
    for (const auto& p : FProps)
        if (p.first == name)
            return true;
    return false;
}

// Replaces the value in place, so the property keeps its position when saved; a new name goes to
// the end. This also keeps names unique, as XML demands of attributes.
void TRepNode::SetProp(const QString& name, const QString& value)
{
    for (auto& p : FProps)
        if (p.first == name) {
            p.second = value;
            return;
        }
    FProps.append({name, value});
}

void TRepNode::RemoveProp(QStringView name)
{
    for (int i = 0; i < FProps.size(); ++i)
        if (FProps[i].first == name) {
            // Returning at once matters: removal shifts the later entries down, and going on with
            // the same index would skip one.
            FProps.removeAt(i);
            return;
        }
}

// Puts the child before the one now at index. A negative index or one past the last child appends:
// with three children, 1 inserts before the second and 3 appends. The parent owns the node; the
// returned pointer stays valid when siblings are added, as the list moves pointers and not nodes.
TRepNode* TRepNode::AddChild(const QString& className, int index)
{
    auto child = std::make_unique<TRepNode>(className, this);
    TRepNode* raw = child.get();
    if (index < 0 || index >= int(FChildren.size()))
        FChildren.push_back(std::move(child));
    else
        FChildren.insert(FChildren.begin() + index, std::move(child));
    return raw;
}

// Destroys the child with its whole subtree, so pointers into it must not be used afterwards. A
// node that is not a direct child is left alone.
void TRepNode::RemoveChild(TRepNode* child)
{
    const int i = IndexOf(child);
    if (i >= 0)
        FChildren.erase(FChildren.begin() + i);
}

// Compares addresses among the direct children, not names; -1 when the node is not among them.
int TRepNode::IndexOf(const TRepNode* child) const
{
    for (std::size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i].get() == child)
            return int(i);
    return -1;
}

TRepNode* TRepNode::Find(QStringView name)
{
    // as_const picks the const overload; without it this function would call itself without end.
    // Casting the const away is allowed because this object is not const here.
    return const_cast<TRepNode*>(std::as_const(*this).Find(name));
}

// Searches the node itself first, then each child's subtree in order, so of several objects with
// the same name the first in document order is found.
const TRepNode* TRepNode::Find(QStringView name) const
{
    if (Name() == name)
        return this;
    for (const auto& c : FChildren)
        if (const TRepNode* f = c->Find(name))
            return f;
    return nullptr;
}

// Looks at direct children alone, unlike Find, and returns the first match or null.
TRepNode* TRepNode::ChildOfClass(QStringView className) const
{
    for (const auto& c : FChildren)
        if (c->ClassName() == className)
            return c.get();
    return nullptr;
}

// Takes the lowest free number from 1: with Memo1 and Memo3 in the tree, the prefix "Memo" gives
// Memo2. Names are looked for below root, so pass the top of the tree to be unique in all of it.
QString TRepNode::UniqueName(const TRepNode& root, const QString& prefix)
{
    for (int i = 1;; ++i) {
        const QString name = prefix + QString::number(i);
        if (!root.Find(name))
            return name;
    }
}

// Copies the subtree with its properties, names included, so a copy put into the same tree has
// names that clash until they are changed. The given parent becomes just the back link: the caller
// owns the copy and has to place it.
std::unique_ptr<TRepNode> TRepNode::Clone(TRepNode* parent) const
{
    auto copy = std::make_unique<TRepNode>(FClassName, parent);
    copy->FProps = FProps;
    for (const auto& c : FChildren)
        copy->FChildren.push_back(c->Clone(copy.get()));
    return copy;
}

namespace {

// The text of the stored bytes: a BOM decides, else the declaration's encoding, else UTF-8.
QString DecodeXml(const QByteArray& xml)
{
    // The mark itself is cut off, here and for UTF-16, so that the parser starts at the first real
    // character.
    if (xml.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(xml.mid(3));
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        auto dec = QStringDecoder(xml.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return dec(xml.mid(2));
    }
    // UTF-16 without a mark shows itself by "<" stored as the two bytes 3C 00.
    if (xml.size() > 1 && xml[0] == '<' && xml[1] == '\0') {
        auto dec = QStringDecoder(QStringDecoder::Utf16LE);
        return dec(xml);
    }
    static const QRegularExpression decl(QStringLiteral(R"(^<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the declaration can be searched before the
    // encoding is known. It is looked for in the first 200 bytes.
    const auto m = decl.match(QString::fromLatin1(xml.left(200)));
    if (m.hasMatch()) {
        const QString enc = m.captured(1).toLower();
        if (enc == u"windows-1251" || enc == u"cp1251") {
            auto dec = QStringDecoder("windows-1251");
            // Qt may have no converter for this encoding; the text is then read as UTF-8 like the
            // rest.
            if (dec.isValid())
                return dec(xml);
        }
    }
    return QString::fromUtf8(xml);
}

// Older saves keep a memo's text under other names ("Memo.UTF8W", "Memo.Text", or "Memo.UTF8"
// holding UTF-8 bytes as characters); they all become "Text".
void NormalizeMemoTexts(TRepNode& n)
{
    if (n.ClassName() == u"TfrxMemoView" || n.ClassName() == u"TfrxSysMemoView") {
        // The order is a ranking: the first name present becomes "Text" and the later ones are
        // dropped. A "Text" that is already there wins over them all.
        for (const char16_t* old : {u"Memo.UTF8W", u"Memo.Text", u"Memo.UTF8"}) {
            if (!n.HasProp(old))
                continue;
            QString text = n.Prop(old);
            // Turns the characters back into bytes and reads those as UTF-8: U+00D0 U+009F become
            // the bytes D0 9F, the letter "П".
            if (QStringView(old) == u"Memo.UTF8")
                text = QString::fromUtf8(text.toLatin1());
            n.RemoveProp(old);
            if (!n.HasProp(u"Text"))
                n.SetProp(QStringLiteral("Text"), text);
        }
    }
    for (const auto& c : n.Children())
        NormalizeMemoTexts(*c);
}

} // namespace

// Builds the tree in one pass, with cur as the innermost open element. Text between elements is
// ignored, since values come from attributes. Throws EUserError for XML that cannot be read, and
// passes on what ReportCheck throws; in both cases the partly built tree is freed and the caller
// gets nothing.
std::unique_ptr<TRepNode> TRepNode::FromXml(const QByteArray& xml, const QString& formName)
{
    QXmlStreamReader rd(DecodeXml(xml));
    std::unique_ptr<TRepNode> root;
    TRepNode* cur = nullptr;
    while (!rd.atEnd()) {
        rd.readNext();
        if (rd.isStartElement()) {
            TRepNode* node;
            if (!cur) {
                if (root)
                    break;
                root = std::make_unique<TRepNode>(rd.name().toString());
                node = root.get();
            } else {
                node = cur->AddChild(rd.name().toString());
            }
            // Appended without SetProp's search for an earlier entry, as well-formed XML cannot
            // repeat an attribute in one element.
            for (const QXmlStreamAttribute& a : rd.attributes())
                node->FProps.append({a.name().toString(), a.value().toString()});
            cur = node;
        } else if (rd.isEndElement()) {
            // Closing an element returns to its parent; closing the root leaves cur null.
            cur = cur ? cur->Parent() : nullptr;
        }
    }
    // The two-argument form of arg fills both places at once, so a "%2" inside the form name is
    // not taken for a placeholder.
    if (rd.hasError() || !root)
        throw EUserError(QStringLiteral("Печатная форма %1: ошибка чтения шаблона (%2)")
                             .arg(formName, rd.hasError() ? rd.errorString() : QStringLiteral("пустой шаблон")));
    // Has to run before the check: the memo rules know "Text" but not the older names, and would
    // refuse them.
    NormalizeMemoTexts(*root);
    ReportCheck(*root, formName);
    return root;
}

namespace {

// Writes a node and then its children. The attributes must come straight after the start tag,
// before a child is opened.
void WriteNode(QXmlStreamWriter& w, const TRepNode& n)
{
    w.writeStartElement(n.ClassName());
    for (const auto& p : n.Props()) {
        const QString def = RepDefaultProp(n.ClassName(), p.first);
        // A null default means that none is known. It needs its own test because Qt treats a null
        // and an empty string as equal, and empty properties would be lost. The comparison is of
        // texts: GapX "2" is left out but "2.0" is written.
        if (!def.isNull() && def == p.second)
            continue;
        w.writeAttribute(p.first, p.second);
    }
    for (const auto& c : n.Children())
        WriteNode(w, *c);
    w.writeEndElement();
}

} // namespace

// Writes this node and its subtree as UTF-8. Called on a node below the root, it gives XML that
// FromXml would refuse, since the check wants TfrxReport at the top.
QByteArray TRepNode::ToXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    WriteNode(w, *this);
    w.writeEndDocument();
    return out;
}

// ---------------------------------------------------------------- what we print

namespace {

// The bands a page may hold. The list serves both the check and the choice of defaults, so a new
// band class added here passes CheckPage and gets kBandDefaults.
bool IsBandClass(QStringView c)
{
    return c == u"TfrxReportTitle" || c == u"TfrxPageHeader" || c == u"TfrxMasterData" || c == u"TfrxPageFooter"
           || c == u"TfrxReportSummary";
}

bool IsMemoClass(QStringView c)
{
    return c == u"TfrxMemoView" || c == u"TfrxSysMemoView";
}

// A property and the text that need not be saved for it. It must agree with the fallback used
// where the property is read, such as "-13" for Font.Height in RepFont; if the two differ, a
// template looks different after saving and loading.
struct DefaultRow {
    const char16_t* prop;
    const char16_t* value;
};

// Defaults of the properties we print, shared by the view classes.
constexpr DefaultRow kViewDefaults[] = {
    {u"Font.Name", u"Arial"},     {u"Font.Height", u"-13"},     {u"Font.Style", u"0"},
    {u"Font.Color", u"0"},        {u"Font.Charset", u"1"},      {u"Color", u"536870911"},
    {u"HAlign", u"haLeft"},       {u"VAlign", u"vaTop"},        {u"WordWrap", u"True"},
    {u"Frame.Typ", u"0"},         {u"Frame.Width", u"1"},       {u"Frame.Color", u"0"},
    {u"Frame.Style", u"fsSolid"}, {u"GapX", u"2"},              {u"GapY", u"1"},
    {u"DisplayFormat.Kind", u"fkText"}, {u"DisplayFormat.FormatStr", u""},
    {u"AllowExpressions", u"True"}, {u"StretchMode", u"smDontStretch"}, {u"Visible", u"True"},
    {u"HideZeros", u"False"},     {u"ParentFont", u"True"},     {u"Diagonal", u"False"},
    {u"ExpressionDelimiters", u"[,]"}, {u"Text", u""},
};
constexpr DefaultRow kBandDefaults[] = {
    {u"Stretched", u"False"}, {u"Visible", u"True"}, {u"Color", u"536870911"},
    {u"PrintOnFirstPage", u"True"}, {u"PrintOnLastPage", u"True"},
};
// Paper size and margins repeat the fallbacks in RepPageLayout: 210 x 297 with margins of 10, in
// millimetres.
constexpr DefaultRow kPageDefaults[] = {
    {u"PaperWidth", u"210"},  {u"PaperHeight", u"297"}, {u"PaperSize", u"9"},
    {u"LeftMargin", u"10"},   {u"RightMargin", u"10"},  {u"TopMargin", u"10"}, {u"BottomMargin", u"10"},
    {u"Orientation", u"poPortrait"},
};

// Returns a null string when there is no row, which WriteNode takes as "write the property".
QString Lookup(const DefaultRow* begin, const DefaultRow* end, QStringView prop)
{
    for (auto* r = begin; r != end; ++r)
        if (prop == r->prop)
            return QString::fromUtf16(r->value);
    return {};
}

} // namespace

// Picks the table by class. Classes without one, such as TfrxReport, and properties without a row,
// such as Left, give null and are therefore written out in full.
QString RepDefaultProp(QStringView className, QStringView prop)
{
    if (IsMemoClass(className) || className == u"TfrxLineView")
        return Lookup(std::begin(kViewDefaults), std::end(kViewDefaults), prop);
    if (IsBandClass(className))
        return Lookup(std::begin(kBandDefaults), std::end(kBandDefaults), prop);
    if (className == u"TfrxReportPage")
        return Lookup(std::begin(kPageDefaults), std::end(kPageDefaults), prop);
    return {};
}

namespace {

// How a property is taken: printed from, harmless for what we print (kept as it is), or only
// accepted at the value(s) that change nothing.
struct PropRule {
    // A property missing from the rules is refused, not ignored, so support for a new one begins
    // with a row here.
    const char16_t* name;
    const char16_t* accepted = nullptr;   // null: any value; else "|"-separated values
};

// Accepted for every class whose properties go through CheckProps. Align shows the narrow kind of
// rule: "baNone" passes, "baClient" is refused.
constexpr PropRule kCommonRules[] = {
    {u"Name"}, {u"Left"}, {u"Top"}, {u"Width"}, {u"Height"}, {u"ShowHint"}, {u"Hint"}, {u"Tag"}, {u"TagStr"},
    {u"Restrictions"}, {u"Description"}, {u"GroupIndex"}, {u"Visible"}, {u"Align", u"baNone"},
    {u"Printable", u"True"}, {u"Cursor", u"crDefault"}, {u"URL", u""}, {u"AllowVectorExport"},
};
constexpr PropRule kViewRules[] = {
    {u"Frame.Typ"}, {u"Frame.Width"}, {u"Frame.Color"}, {u"Frame.Style"}, {u"Frame.DropShadow", u"False"},
    {u"Frame.ShadowWidth"}, {u"Frame.ShadowColor"}, {u"Color"}, {u"ParentFont"}, {u"Font.Name"},
    {u"Font.Height"}, {u"Font.Style"}, {u"Font.Color"}, {u"Font.Charset"}, {u"Font.Pitch"}, {u"Font.Quality"},
    {u"FillType", u"ftBrush"}, {u"Fill.BackColor"}, {u"Fill.ForeColor"}, {u"Fill.Style", u"bsSolid|bsClear"},
};
// DisplayFormat.Kind passes with any value here and is narrowed down in CheckView. The Highlight
// properties may hold anything because Highlight.Condition has to be empty.
constexpr PropRule kMemoRules[] = {
    {u"Text"}, {u"HAlign"}, {u"VAlign"}, {u"WordWrap"}, {u"GapX"}, {u"GapY"}, {u"DisplayFormat.Kind"},
    {u"DisplayFormat.FormatStr"}, {u"DisplayFormat.DecimalSeparator"}, {u"DisplayFormat.ThousandSeparator"},
    {u"DataSet"}, {u"DataSetName"}, {u"DataField"}, {u"AllowExpressions"}, {u"ExpressionDelimiters", u"[,]"},
    {u"StretchMode", u"smDontStretch|smActualHeight|smMaxHeight"}, {u"HideZeros"}, {u"Clipped", u"True"},
    {u"LineSpacing"}, {u"UseDefaultCharset"}, {u"WordBreak", u"False"}, {u"Wysiwyg"}, {u"AutoWidth", u"False"},
    {u"CharSpacing", u"0"}, {u"ParagraphGap", u"0"}, {u"Rotation", u"0"}, {u"RTLReading", u"False"},
    {u"Underlines", u"False"}, {u"SuppressRepeated", u"False"}, {u"Duplicates", u"dmShow"},
    {u"AllowHTMLTags", u"False"}, {u"FlowTo", u""}, {u"Style", u""}, {u"Highlight.Condition", u""},
    {u"Highlight.Font.Charset"}, {u"Highlight.Font.Color"}, {u"Highlight.Font.Height"},
    {u"Highlight.Font.Name"}, {u"Highlight.Font.Style"}, {u"Highlight.Color"}, {u"Highlight.FillType"},
    {u"Highlight.Fill.BackColor"}, {u"Highlight.Frame.Typ"}, {u"Highlight.ApplyFont"}, {u"Highlight.ApplyFill"},
    {u"Highlight.ApplyFrame"}, {u"Highlight.Visible"},
};
constexpr PropRule kLineRules[] = {
    {u"Diagonal"}, {u"ArrowStart", u"False"}, {u"ArrowEnd", u"False"},
};
// For properties such as Child, StartNewPage or RowCount just the neutral value is accepted, so a
// band that relies on them is refused rather than printed differently.
constexpr PropRule kBandRules[] = {
    {u"Stretched"}, {u"Color"}, {u"PrintOnFirstPage"}, {u"PrintOnLastPage"}, {u"Child", u""},
    {u"KeepChild"}, {u"PrintChildIfInvisible"}, {u"AllowSplit"}, {u"StartNewPage", u"False"},
    {u"Columns", u"0|1"}, {u"ColumnWidth"}, {u"ColumnGap"}, {u"Filter", u""}, {u"OutlineText", u""},
    {u"PrintIfDetailEmpty"}, {u"KeepTogether"}, {u"KeepFooter"}, {u"KeepHeader"}, {u"Vertical", u"False"},
    {u"FillType", u"ftBrush"}, {u"Fill.BackColor"}, {u"Frame.Typ", u"0"}, {u"Frame.Width"}, {u"Frame.Color"},
    {u"Font.Charset"}, {u"Font.Color"}, {u"Font.Height"}, {u"Font.Name"}, {u"Font.Style"}, {u"ParentFont"},
    {u"DataSet"}, {u"DataSetName"}, {u"RowCount", u"0"}, {u"Footer"}, {u"Header"},
};
constexpr PropRule kPageRules[] = {
    {u"PaperWidth"}, {u"PaperHeight"}, {u"PaperSize"}, {u"LeftMargin"}, {u"RightMargin"}, {u"TopMargin"},
    {u"BottomMargin"}, {u"Orientation", u"poPortrait|poLandscape"}, {u"Font.Charset"}, {u"Font.Color"},
    {u"Font.Height"}, {u"Font.Name"}, {u"Font.Style"}, {u"Frame.Typ", u"0"}, {u"Frame.Width"}, {u"Frame.Color"},
    {u"HGuides.Text"}, {u"VGuides.Text"}, {u"Columns", u"0|1"}, {u"ColumnWidth"}, {u"ColumnPositions.Text"},
    {u"MirrorMargins", u"False"}, {u"EndlessHeight", u"False"}, {u"EndlessWidth", u"False"},
    {u"TitleBeforeHeader", u"True"}, {u"PrintOnPreviousPage", u"False"}, {u"ResetPageNumbers", u"False"},
    {u"LargeDesignHeight"}, {u"Bin"}, {u"BinOtherPages"}, {u"Duplex"}, {u"PrintIfEmpty"}, {u"DataSet", u""},
    {u"DataSetName", u""}, {u"Color"}, {u"BackPictureVisible"}, {u"BackPicturePrintable"},
};
constexpr PropRule kDataPageRules[] = {{u"Height"}, {u"Width"}};
// ScriptText.Text is let through with any content at this point; CheckRoot then looks at the
// script itself.
constexpr PropRule kReportRules[] = {
    {u"Version"}, {u"DotMatrixReport", u"False"}, {u"IniFile"}, {u"ScriptLanguage"}, {u"ScriptText.Text"},
    {u"StoreInDFM"}, {u"OldStyleProgress"}, {u"PropData"}, {u"ShowProgress"},
};

// The array size is deduced from the argument, so each table can have its own length without an
// end marker. Null means that this table has no rule for the property.
template <std::size_t N> const PropRule* FindRule(const PropRule (&rules)[N], QStringView prop)
{
    for (const PropRule& r : rules)
        if (prop == r.name)
            return &r;
    return nullptr;
}

// Whole groups of settings are skipped by prefix, but on the report object alone:
// "PrintOptions.Copies" on a memo is still refused.
bool PrefixHarmless(QStringView cls, QStringView prop)
{
    if (cls == u"TfrxReport")
        return prop.startsWith(u"PreviewOptions.") || prop.startsWith(u"PrintOptions.")
               || prop.startsWith(u"ReportOptions.") || prop.startsWith(u"EngineOptions.");
    return false;
}

// An event handler: "On" and a capital letter, with a procedure named.
bool IsEventProp(QStringView prop)
{
    // "OnBeforePrint" matches, "Only" does not, as its third letter is small. The size is tested
    // first so that prop[2] exists.
    return prop.size() > 2 && prop.startsWith(u"On") && prop[2].isUpper();
}

// Compares without white space and letter case, so "Begin", blank lines and "End." reduce to
// "beginend." and count as empty. Anything more, even a comment, counts as a script.
bool EmptyScript(const QString& text)
{
    QString s;
    for (QChar c : text)
        if (!c.isSpace())
            s += c.toLower();
    return s.isEmpty() || s == u"beginend." || s == u"{}";
}

// Walks the tree and throws at the first thing it cannot accept; a check that returns has found
// nothing. It keeps just the form name, for the message, and changes nothing in the tree.
class Checker {
public:
    explicit Checker(const QString& form) : FForm(form) {}

    // Reports the object by its name, or by its class when it has none. Being noreturn, it lets
    // callers go on after a failed test as if the test had passed, such as using rule after the
    // null test.
    [[noreturn]] void Refuse(const QString& element, const TRepNode& n) const
    {
        QString object = n.Name();
        if (object.isEmpty())
            object = n.ClassName();
        throw EReportUnsupported(FForm, element, object);
    }

    // Checks each property against the given tables together. Handlers come first: an empty one
    // passes and one naming a procedure is refused, whether or not a table lists it.
    template <std::size_t... Ns> void CheckProps(const TRepNode& n, const PropRule (&... sets)[Ns]) const
    {
        for (const auto& p : n.Props()) {
            if (IsEventProp(p.first)) {
                if (!p.second.trimmed().isEmpty())
                    Refuse(p.first, n);
                continue;
            }
            if (PrefixHarmless(n.ClassName(), p.first))
                continue;
            // The fold below asks the tables in argument order and keeps the first rule found.
            const PropRule* rule = nullptr;
            ((rule = rule ? rule : FindRule(sets, p.first)), ...);
            if (!rule)
                Refuse(p.first, n);
            if (rule->accepted) {
                // Splitting "0|1" gives the two values allowed. An accepted text of "" gives a
                // list with one empty entry, so just a blank value passes. Letter case counts:
                // "true" does not match "True".
                const QStringList ok = QString::fromUtf16(rule->accepted).split(u'|');
                if (!ok.contains(p.second.trimmed()))
                    Refuse(p.first + u'=' + p.second, n);
            }
        }
    }

    void CheckView(const TRepNode& v) const
    {
        if (IsMemoClass(v.ClassName()))
            CheckProps(v, kCommonRules, kViewRules, kMemoRules);
        else if (v.ClassName() == u"TfrxLineView")
            CheckProps(v, kCommonRules, kViewRules, kLineRules);
        else
            Refuse(v.ClassName(), v);
        // Views are leaves here: an object nested in a memo or line is refused under its own
        // class.
        if (!v.Children().empty())
            Refuse(v.Children().front()->ClassName(), *v.Children().front());
        // An absent kind counts as fkText, so it passes.
        const QString fmt = v.Prop(u"DisplayFormat.Kind", QStringLiteral("fkText"));
        if (fmt != u"fkText" && fmt != u"fkNumeric" && fmt != u"fkDateTime" && fmt != u"fkBoolean")
            Refuse(QStringLiteral("DisplayFormat.Kind=") + fmt, v);
    }

    void CheckPage(const TRepNode& page) const
    {
        CheckProps(page, kCommonRules, kPageRules);
        int masters = 0;
        for (const auto& b : page.Children()) {
            if (!IsBandClass(b->ClassName()))
                Refuse(b->ClassName(), *b);
            // The counter goes up for master bands alone: the first makes it 1 and passes, a
            // second on the same page makes it 2 and is refused.
            if (b->ClassName() == u"TfrxMasterData" && ++masters > 1)
                Refuse(b->ClassName(), *b);
            CheckProps(*b, kCommonRules, kBandRules);
            for (const auto& v : b->Children())
                CheckView(*v);
        }
    }

    // Each entry must be an "item" with no attributes besides Name and Value.
    void CheckVariables(const TRepNode& vars) const
    {
        CheckProps(vars, kCommonRules);
        for (const auto& item : vars.Children()) {
            if (item->ClassName() != u"item")
                Refuse(item->ClassName(), vars);
            for (const auto& p : item->Props())
                if (p.first != u"Name" && p.first != u"Value")
                    Refuse(p.first, *item);
        }
    }

    void CheckRoot(const TRepNode& root) const
    {
        if (root.ClassName() != u"TfrxReport")
            Refuse(root.ClassName(), root);
        CheckProps(root, kCommonRules, kReportRules);
        // kReportRules accepts any script text, so this is where a report with real code is
        // stopped.
        if (!EmptyScript(root.Prop(u"ScriptText.Text")))
            Refuse(QStringLiteral("ScriptText"), root);
        for (const auto& c : root.Children()) {
            const QString& cls = c->ClassName();
            if (cls == u"TfrxReportPage") {
                CheckPage(*c);
            } else if (cls == u"TfrxDataPage") {
                // Objects on a data page go through the same view check as those in bands, so a
                // component other than a memo or line is refused there too.
                CheckProps(*c, kCommonRules, kDataPageRules);
                for (const auto& v : c->Children())
                    CheckView(*v);
            } else if (cls == u"Variables") {
                CheckVariables(*c);
            } else if (cls == u"Datasets" || cls == u"Styles" || cls == u"TfrxStyles") {
                // Which datasets the designer had, and an empty style sheet: nothing we print.
                for (const auto& item : c->Children())
                    if (item->ClassName() != u"item")
                        Refuse(item->ClassName(), *c);
                // A style sheet with entries is refused, which fits the memo rule that Style must
                // be empty.
                if ((cls == u"Styles" || cls == u"TfrxStyles") && !c->Children().empty())
                    Refuse(cls, *c);
            } else {
                Refuse(cls, *c);
            }
        }
    }

private:
    QString FForm;
};

} // namespace

// Returns quietly for an acceptable tree and throws EReportUnsupported at the first problem.
// SetProp and AddChild check nothing themselves, so a tree edited after loading has to be passed
// through here again.
void ReportCheck(const TRepNode& root, const QString& formName)
{
    Checker(formName).CheckRoot(root);
}

} // namespace kel::pos
