#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProfileDlg.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kel::pos;

namespace {

// F
//   Opts (key)        Mode, Filter
//     Grid (group)    col
//   Other (key)       x
struct Tree {
    TCfgTreeNode root{nullptr, QStringLiteral("TfrmGoods")};
    TCfgTreeNode* opts = new TCfgTreeNode(&root, QStringLiteral("Opts"));
    TCfgTreeNode* mode = new TCfgTreeNode(opts, QStringLiteral("Mode"), false);
    TCfgTreeNode* filter = new TCfgTreeNode(opts, QStringLiteral("Filter"), false);
    TCfgTreeNode* grid = new TCfgTreeNode(opts, QStringLiteral("Grid"));
    TCfgTreeNode* col = new TCfgTreeNode(grid, QStringLiteral("col"), false);
    TCfgTreeNode* other = new TCfgTreeNode(&root, QStringLiteral("Other"));
    TCfgTreeNode* x = new TCfgTreeNode(other, QStringLiteral("x"), false);
    Tree()
    {
        glAppKey = QStringLiteral("POS");
        grid->IsGroup = true;
        mode->Value = QStringLiteral("2");
    }
};

TEST(ProfileDialog, CheckingCascadesDownUncheckingUpAndDown)
{
    Tree t;
    TfrmProfileDlg dlg(&t.root);
    EXPECT_EQ(dlg.VST->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.VST->headerItem()->text(0), QStringLiteral("Параметр"));
    EXPECT_EQ(dlg.VST->headerItem()->text(1), QStringLiteral("Значение"));
    QTreeWidgetItem* opts = dlg.ItemOf(t.opts);
    EXPECT_TRUE(opts->isExpanded());
    EXPECT_FALSE(dlg.ItemOf(t.grid)->isExpanded());   // a group keeps its content closed
    EXPECT_FALSE(dlg.ItemOf(t.col)->flags() & Qt::ItemIsUserCheckable);   // inside a group: no box
    EXPECT_TRUE(dlg.ItemOf(t.grid)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(dlg.ItemOf(t.opts)->font(0).bold());
    EXPECT_EQ(dlg.ItemOf(t.mode)->text(1), QStringLiteral("2"));

    opts->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(t.opts->Checked && t.mode->Checked && t.filter->Checked && t.grid->Checked);
    EXPECT_FALSE(t.col->Checked);
    EXPECT_FALSE(t.other->Checked);

    // One value unchecked: its key goes, its siblings stay.
    dlg.ItemOf(t.mode)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(t.mode->Checked);
    EXPECT_FALSE(t.opts->Checked);
    EXPECT_EQ(opts->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(t.filter->Checked && t.grid->Checked);

    // Unchecking a key itself clears everything below.
    opts->setCheckState(0, Qt::Checked);
    opts->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(t.mode->Checked || t.filter->Checked || t.grid->Checked);

    // A mixed state changes nothing.
    opts->setCheckState(0, Qt::PartiallyChecked);
    EXPECT_FALSE(t.opts->Checked);
}

TEST(ProfileDialog, IncrementalSearchFindsByNamePrefixAnyCase)
{
    Tree t;
    TfrmProfileDlg dlg(&t.root);
    dlg.VST->keyboardSearch(QStringLiteral("fI"));
    EXPECT_EQ(dlg.VST->currentItem(), dlg.ItemOf(t.filter));
}

TEST(ProfileDialog, OkWithNothingCheckedAsksAndNoKeepsItOpen)
{
    Tree t;
    QString asked;
    int answers = 0;
    SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                          QMessageBox::StandardButton def) {
        asked = text;
        EXPECT_EQ(def, QMessageBox::No);
        return ++answers == 1 ? QMessageBox::No : QMessageBox::Yes;
    });
    auto* dlg = CreateForm<TfrmProfileDlg>(&t.root);
    QTimer::singleShot(0, dlg, [&] {
        dlg->btnOk->click();
        EXPECT_TRUE(dlg->isVisible());   // No: stays open
        dlg->btnOk->click();             // Yes: closes with OK, which resets the profile
    });
    QTimer::singleShot(5000, dlg, [&] { dlg->SetModalResult(mrCancel); });
    EXPECT_EQ(dlg->ShowModal(), mrOk);
    EXPECT_EQ(asked, QStringLiteral("Не выделно ни одного параметра. Сбросить настройки формы в БД?"));
    EXPECT_EQ(answers, 2);
    SetMessageBoxHook({});
    delete dlg;
}

TEST(GridList, OrderChecksAndWalking)
{
    TfrGridList list;
    int calls = 0;
    list.ForEachItem([&](QObject*, int, bool) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(list.actUp->isEnabled());
    EXPECT_FALSE(list.actDown->isEnabled());
    EXPECT_EQ(list.CurItem(), nullptr);

    QObject a, b, c;
    list.AddItem(QStringLiteral("A"), &a, true);
    list.AddItem(QStringLiteral("B"), &b, false);
    list.AddItem(QStringLiteral("C"), &c, true);
    EXPECT_EQ(list.CurItem(), &c);
    EXPECT_TRUE(list.actUp->isEnabled());
    EXPECT_FALSE(list.actDown->isEnabled());
    list.actUp->trigger();   // the last row one up: Down comes back
    EXPECT_EQ(list.CurItem(), &c);
    EXPECT_TRUE(list.actDown->isEnabled());

    std::vector<std::tuple<QObject*, int, bool>> seen;
    list.ForEachItem([&](QObject* o, int i, bool ch) { seen.emplace_back(o, i, ch); });
    EXPECT_EQ(seen, (std::vector<std::tuple<QObject*, int, bool>>{{&a, 0, true}, {&c, 1, true}, {&b, 2, false}}));
    EXPECT_EQ(list.CurItem(), &c);   // back where it was

    list.CheckAll(false);
    bool any = false;
    list.ForEachItem([&](QObject*, int, bool ch) { any = any || ch; });
    EXPECT_FALSE(any);
    list.actCheckAll->trigger();
    int checked = 0;
    list.ForEachItem([&](QObject*, int, bool ch) { checked += ch; });
    EXPECT_EQ(checked, 3);
}

} // namespace
