/*
 * Keeps a tree of captions in which each node owns its children through FChildren and points back
 * to its parent. Build splits a path at its first backslash and recurses through AddChild, which
 * reuses a child found by Find, so names with shared folders merge; FullName walks the Parent
 * links back up.
 */
#include "TreeNode.h"

#include <QStringList>

namespace kel::pos {

TTreeNode::TTreeNode(TTreeNode* parent, const QString& caption, bool isFolder)
    : Caption(caption), Parent(parent), IsFolder(isFolder)
{
}

void TTreeNode::Build(const QString& path)
{
    if (path.isEmpty())
        return;
    const qsizetype slash = path.indexOf(QLatin1Char('\\'));
    if (slash < 0) {
        AddChild(path, false);
        return;
    }
    // A path that ends in a backslash leaves an empty rest, so the folder is made with nothing
    // below it.
    AddChild(path.left(slash), true)->Build(path.mid(slash + 1));
}

TTreeNode* TTreeNode::AddChild(const QString& caption, bool isFolder)
{
    TTreeNode* node = nullptr;
    if (Find(caption, isFolder, node))
        return node;
    FChildren.push_back(std::make_unique<TTreeNode>(this, caption, isFolder));
    return FChildren.back().get();
}

bool TTreeNode::Find(const QString& caption, bool isFolder, TTreeNode*& node) const
{
    for (const auto& c : FChildren)
        if (c->IsFolder == isFolder && c->Caption == caption) {
            node = c.get();
            return true;
        }
    node = nullptr;
    return false;
}

QString TTreeNode::FullName() const
{
    QStringList parts;
    for (const TTreeNode* n = this; n && n->Parent; n = n->Parent)
        parts.prepend(n->Caption);
    return parts.join(QLatin1Char('\\'));
}

} // namespace kel::pos
