#pragma once
// The folder tree of the stored forms: a captionless root, folders and forms below it, built
// from the stored names relative to the root ("Отчеты\Авансы\Реестр").
//   TTreeNode root;  root.Build("Отчеты\Авансы\Реестр");  root.Build("Касса\");
//   TTreeNode* n;  if (root.Find("Отчеты", true, n)) n->FullName();   // "Отчеты"
#include <QString>

#include <memory>
#include <vector>

namespace kel::pos {

class TTreeNode {
public:
    explicit TTreeNode(TTreeNode* parent = nullptr, const QString& caption = {}, bool isFolder = true);
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    QString Caption;
    TTreeNode* Parent;
    bool IsFolder;

    int Count() const { return int(FChildren.size()); }
    TTreeNode* Items(int i) const { return FChildren[std::size_t(i)].get(); }
    void Clear() { FChildren.clear(); }

    // The part before the first "\" becomes a folder child and the rest is built below it;
    // a path without "\" becomes a form child; an empty path adds nothing.
    void Build(const QString& path);
    // The child with exactly this caption and folder flag, made when missing.
    TTreeNode* AddChild(const QString& caption, bool isFolder);
    bool Find(const QString& caption, bool isFolder, TTreeNode*& node) const;
    // Captions from below the root down to this node, joined by "\".
    QString FullName() const;

private:
    std::vector<std::unique_ptr<TTreeNode>> FChildren;
};

} // namespace kel::pos
