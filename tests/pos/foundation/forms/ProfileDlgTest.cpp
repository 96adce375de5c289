#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProfileDlg.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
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

using Walk = std::vector<std::pair<QString, bool>>;

// The list as ForEachItem reports it: names (the objects' names) and checks.
Walk walk(TfrGridList& list)
{
    Walk w;
    list.ForEachItem([&](QObject* o, int i, bool ch) {
        EXPECT_EQ(i, int(w.size()));
        w.emplace_back(o->objectName(), ch);
    });
    return w;
}

struct Named : QObject {
    explicit Named(const char* name) { setObjectName(QString::fromUtf8(name)); }
};

TEST(GridList, AClickOnAColumnTitleSortsTheListASecondReverses)
{
    TfrGridList list;
    Named pr("Цена"), nm("Наименование"), am("аптека"), qt("Кол-во");
    list.AddItem(pr.objectName(), &pr, true);
    list.AddItem(nm.objectName(), &nm, false);
    list.AddItem(am.objectName(), &am, true);
    list.AddItem(qt.objectName(), &qt, false);
    list.Grid->selectRow(1);   // Наименование current
    ASSERT_EQ(list.CurItem(), &nm);

    QHeaderView* h = list.Grid->horizontalHeader();
    emit h->sectionClicked(1);   // by name, case aside
    EXPECT_EQ(walk(list), (Walk{{QStringLiteral("аптека"), true}, {QStringLiteral("Кол-во"), false},
                                {QStringLiteral("Наименование"), false}, {QStringLiteral("Цена"), true}}));
    EXPECT_EQ(list.CurItem(), &nm);   // the same item stays current
    EXPECT_TRUE(h->isSortIndicatorShown());
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    emit h->sectionClicked(1);
    EXPECT_EQ(walk(list).front().first, QStringLiteral("Цена"));
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);

    emit h->sectionClicked(0);   // unchecked first, equal rows keep their order
    EXPECT_EQ(walk(list), (Walk{{QStringLiteral("Наименование"), false}, {QStringLiteral("Кол-во"), false},
                                {QStringLiteral("Цена"), true}, {QStringLiteral("аптека"), true}}));
    EXPECT_EQ(list.CurItem(), &nm);
    EXPECT_FALSE(list.actUp->isEnabled());
    // A move by hand: the list follows no column any more, and moves go on from the sorted order.
    list.actDown->trigger();
    EXPECT_FALSE(h->isSortIndicatorShown());
    EXPECT_EQ(walk(list).at(1).first, QStringLiteral("Наименование"));
}

TEST(GridList, WithASearchTypedAMoveExchangesNeighboursOfTheWholeList)
{
    TfrGridList list;
    Named a("Цена"), b("Кол-во"), c("Цена закупки"), d("Сумма");
    for (Named* n : {&a, &b, &c, &d})
        list.AddItem(n->objectName(), n, true);
    list.edSearch->setText(QStringLiteral("цена"));   // shows Цена and Цена закупки
    ASSERT_EQ(list.Items->RecordCount(), 2);
    list.Grid->selectRow(1);
    ASSERT_EQ(list.CurItem(), &c);
    EXPECT_TRUE(list.actUp->isEnabled());
    EXPECT_TRUE(list.actDown->isEnabled());   // Сумма follows, though the search hides it

    list.actUp->trigger();   // with Кол-во, its neighbour, not with Цена
    EXPECT_EQ(list.CurItem(), &c);
    auto names = [&] {
        QStringList n;
        for (const auto& [name, checked] : walk(list))
            n << name;
        return n;
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Цена"), QStringLiteral("Цена закупки"), QStringLiteral("Кол-во"),
                                    QStringLiteral("Сумма")}));
    list.actUp->trigger();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Цена закупки"), QStringLiteral("Цена"), QStringLiteral("Кол-во"),
                                    QStringLiteral("Сумма")}));
    EXPECT_FALSE(list.actUp->isEnabled());   // first of the whole list
    EXPECT_EQ(list.CurItem(), &c);
    EXPECT_EQ(list.Items->RecordCount(), 2);   // the search still shows its two rows

    // An item added while the search hides it still joins the end of the list.
    Named e("Остаток");
    list.AddItem(e.objectName(), &e, false);
    EXPECT_EQ(names().back(), QStringLiteral("Остаток"));
    list.edSearch->clear();
    EXPECT_EQ(list.Items->RecordCount(), 5);
}

} // namespace
