#pragma once
// A print-form template as a tree of objects: the report, its pages, bands and views, each with
// its class name ("TfrxMemoView") and its properties as texts in stored order ("Left" = "10",
// "Font.Style" = "1", "Text" = "[Отчет.\"Имя\"]", lines of a text joined by "\r\n"). The stored
// form is the .fr3 XML of that report engine: one element per object, named by its class, one
// attribute per property; the class and property names are data here, nothing more.
//   auto root = TRepNode::FromXml(bytes, u"Накладная");   // refuses what we do not print
//   root->Find(u"Memo_DataSetsAliases")->SetProp("Text", lines.join("\r\n"));
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace kel::pos {

class TRepNode {
public:
    explicit TRepNode(const QString& className, TRepNode* parent = nullptr);
    TRepNode(const TRepNode&) = delete;
    TRepNode& operator=(const TRepNode&) = delete;

    const QString& ClassName() const { return FClassName; }
    TRepNode* Parent() const { return FParent; }
    QString Name() const { return Prop(u"Name"); }

    // Properties: an absent one reads as def.
    QString Prop(QStringView name, const QString& def = {}) const;
    bool HasProp(QStringView name) const;
    void SetProp(const QString& name, const QString& value);
    void RemoveProp(QStringView name);
    const QList<QPair<QString, QString>>& Props() const { return FProps; }

    // Children in stored order (pages of the report, bands of a page, views of a band).
    const std::vector<std::unique_ptr<TRepNode>>& Children() const { return FChildren; }
    TRepNode* AddChild(const QString& className, int index = -1);
    void RemoveChild(TRepNode* child);
    int IndexOf(const TRepNode* child) const;
    // The first object of that name in this subtree (this node included); null when none.
    TRepNode* Find(QStringView name);
    const TRepNode* Find(QStringView name) const;
    // The first child of that class.
    TRepNode* ChildOfClass(QStringView className) const;
    // A name not yet used in the tree of root: prefix followed by the first free number.
    static QString UniqueName(const TRepNode& root, const QString& prefix);

    // Reads the stored XML (UTF-8, UTF-16 with BOM or as its declaration says) and checks it
    // against what we print (ReportCheck); formName names the form in the refusal.
    static std::unique_ptr<TRepNode> FromXml(const QByteArray& xml, const QString& formName);
    // Writes the tree as UTF-8 XML, properties that hold their default value left out.
    QByteArray ToXml() const;
    std::unique_ptr<TRepNode> Clone(TRepNode* parent = nullptr) const;

private:
    QString FClassName;
    TRepNode* FParent;
    QList<QPair<QString, QString>> FProps;
    std::vector<std::unique_ptr<TRepNode>> FChildren;
};

// The default text of a property of a class (what "without default values" leaves out), or a
// null QString when the property has none.
QString RepDefaultProp(QStringView className, QStringView prop);

// Checks a template against the printable subset; throws EReportUnsupported naming the first
// element or property outside it and the object holding it.
void ReportCheck(const TRepNode& root, const QString& formName);

} // namespace kel::pos
