/*
 * Checks how print form folders become backslash paths and how the folder dialog chooses or
 * creates one. The plain tests cover joining a folder to the global root and building a node tree
 * from stored paths. The dialog tests share a small tree and a line edit: Exec opens on the folder
 * named in the edit and, when accepted, writes the chosen folder back to it. Exec is modal, so the
 * lambda that drives the dialog is handed to WhenShown before Exec is called. Message boxes are
 * answered by a hook that lives from SetUp to TearDown.
 */
#include "uiframework/printforms/FolderTree.h"
#include "uiframework/printforms/FullFolder.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"

#include "ModalDriver.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace kel::pos {
namespace {

using test::WhenShown;

TEST(FullFolder, RootWindowFolderAndNameJoinedByBackslash)
{
    // The root is a global, so the test sets the value it relies on instead of trusting what an
    // earlier test left.
    glAppPrintRoot = QStringLiteral("POS");
    struct Case {
        QString folder, full;
    } cases[] = {
        {QString(), QStringLiteral("POS\\")},
        {QStringLiteral("Отчеты"), QStringLiteral("POS\\Отчеты\\")},
        {QStringLiteral("Касса\\Все товары"), QStringLiteral("POS\\Касса\\Все товары\\")},
    };
    // An empty folder adds no second separator: the result is the root with one backslash, the
    // same as RootFolder() gives.
    for (const Case& c : cases)
        EXPECT_EQ(GetFullFolder(c.folder), c.full) << c.folder.toStdString();
    EXPECT_EQ(RootFolder(), QStringLiteral("POS\\"));
}

TEST(FullFolder, AnEmptyRootIsRefusedByName)
{
    glAppPrintRoot.clear();
    try {
        GetFullFolder(QStringLiteral("Отчеты"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не инициализирована глобальная переменная glAppPrintRoot"));
    }
    // Puts the global root back for tests that run later in the same process.
    glAppPrintRoot = QStringLiteral("POS");
}

// The names of the children, folders marked with a trailing "\".
QStringList Children(const TTreeNode& n)
{
    QStringList out;
    for (int i = 0; i < n.Count(); ++i)
        out << n.Items(i)->Caption + (n.Items(i)->IsFolder ? QStringLiteral("\\") : QString());
    return out;
}

TEST(TreeNode, BuildsFoldersAndFormsFromStoredPaths)
{
    TTreeNode root;
    // The first path makes two folders and a form. A trailing backslash makes the last part a
    // folder too, so the fourth path adds only a folder, while the fifth, without one, adds a form
    // beside the folder of the same caption. Children keep the order in which they were first
    // added.
    for (const char* path : {"Отчеты\\Авансы\\Реестр", "Отчеты\\Чек", "Отчеты\\Авансы\\Опись", "Касса\\", "Отчеты",
                             "Отчеты\\Чек"})
        root.Build(QString::fromUtf8(path));
    // A form and a folder may share a caption; the same path twice adds nothing.
    EXPECT_EQ(Children(root), (QStringList{"Отчеты\\", "Касса\\", "Отчеты"}));
    TTreeNode* reports = nullptr;
    // The flag asks for the folder; without it the form of the same caption would be meant.
    ASSERT_TRUE(root.Find(QStringLiteral("Отчеты"), true, reports));
    EXPECT_EQ(Children(*reports), (QStringList{"Авансы\\", "Чек"}));
    TTreeNode* advances = nullptr;
    ASSERT_TRUE(reports->Find(QStringLiteral("Авансы"), true, advances));
    EXPECT_EQ(Children(*advances), (QStringList{"Реестр", "Опись"}));
    EXPECT_EQ(advances->Items(1)->FullName(), QStringLiteral("Отчеты\\Авансы\\Опись"));
    // A folder's full name has no trailing backslash, unlike the stored path that creates it, and
    // the root adds nothing to the names below it.
    EXPECT_EQ(advances->FullName(), QStringLiteral("Отчеты\\Авансы"));
    EXPECT_EQ(root.FullName(), QString());
    // Starts from a non-null pointer, so the check below shows that a failed Find clears its
    // output.
    TTreeNode* none = reports;
    EXPECT_FALSE(root.Find(QStringLiteral("отчеты"), true, none));   // exact comparison
    EXPECT_EQ(none, nullptr);
    // Adding a folder that exists returns the existing node, so pointers held to it stay the right
    // ones and the count remains 2.
    EXPECT_EQ(reports->AddChild(QStringLiteral("Авансы"), true), advances);
    EXPECT_EQ(reports->Count(), 2);
}

// The tree holds five nodes: the folder Отчеты with the folder Авансы (one form, Реестр) and the
// form Чек, then the empty folder Касса. The edit names Отчеты, which is where the dialog opens
// first.
class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* path : {"Отчеты\\Авансы\\Реестр", "Отчеты\\Чек", "Касса\\"})
            tree.Build(QString::fromUtf8(path));
        edit.setText(QStringLiteral("Отчеты"));
        // Answers Ok at once, since a real message box would wait for a user, and keeps the text
        // for checking. The hook captures this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages << text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override { SetMessageBoxHook({}); }

    // Gives null when there is no such child. The node passed in is dereferenced, so in nested
    // calls the outer folder must exist.
    static TTreeNode* Child(TTreeNode* n, const char* caption, bool folder)
    {
        TTreeNode* c = nullptr;
        return n->Find(QString::fromUtf8(caption), folder, c) ? c : nullptr;
    }
    // Types a caption into the open editor of the row being entered.
    static void Type(TfrmFolderTree* d, const QString& caption)
    {
        // The editor is the widget laid over the table's current row, so a row must be in entry.
        // setText replaces the whole caption. The ASSERT leaves this helper only, not the calling
        // test.
        auto* editor = qobject_cast<QLineEdit*>(d->Grid->indexWidget(d->Model->IndexOfRow(d->tbTree->CurrentRow())));
        ASSERT_TRUE(editor);
        editor->setText(caption);
    }

    TTreeNode tree;
    QLineEdit edit;
    QStringList messages;
};

TEST_F(FolderTreeTest, OpensOnTheEditsFolderAndAFormRowGivesItsFolder)
{
    TfrmFolderTree dlg;
    QString shownAt;
    WhenShown<TfrmFolderTree>([&](TfrmFolderTree* d) {
        shownAt = d->CurrentNode() ? d->CurrentNode()->FullName() : QString();
        EXPECT_EQ(d->width(), edit.width());
        EXPECT_EQ(d->tbTree->RecordCount(), 5);   // Отчеты, Авансы, Реестр, Чек, Касса
        // Forms are grey, folders are not.
        TTreeNode* form = Child(Child(&tree, "Отчеты", true), "Чек", false);
        ASSERT_TRUE(d->GoToNode(form));
        EXPECT_TRUE(d->Model->data(d->Grid->currentIndex(), Qt::ForegroundRole).isValid());
        // A form cannot hold a folder, so the action is off on its row. OK still works there and
        // gives the form's folder: Чек lies in Отчеты, so the edit keeps its text.
        EXPECT_FALSE(d->actNewFolder->isEnabled());
        d->btnOk->click();
    });
    EXPECT_TRUE(dlg.Exec(tree, &edit));
    EXPECT_EQ(shownAt, QStringLiteral("Отчеты"));
    EXPECT_EQ(edit.text(), QStringLiteral("Отчеты"));

    // The same dialog object is run again: cancelling after a move leaves the edit as it was.
    WhenShown<TfrmFolderTree>([&](TfrmFolderTree* d) {
        ASSERT_TRUE(d->GoToNode(Child(Child(&tree, "Отчеты", true), "Авансы", true)));
        EXPECT_TRUE(d->actNewFolder->isEnabled());
        d->btnCancel->click();
    });
    EXPECT_FALSE(dlg.Exec(tree, &edit));
    EXPECT_EQ(edit.text(), QStringLiteral("Отчеты"));

    WhenShown<TfrmFolderTree>([&](TfrmFolderTree* d) {
        ASSERT_TRUE(d->GoToNode(Child(Child(&tree, "Отчеты", true), "Авансы", true)));
        // Return in the grid accepts the folder row just as the OK button does.
        QTest::keyClick(d->Grid, Qt::Key_Return);
    });
    EXPECT_TRUE(dlg.Exec(tree, &edit));
    EXPECT_EQ(edit.text(), QStringLiteral("Отчеты\\Авансы"));
}

TEST_F(FolderTreeTest, ANewFolderIsCheckedAndAddedToTheTreeOnly)
{
    TfrmFolderTree dlg;
    WhenShown<TfrmFolderTree>([&](TfrmFolderTree* d) {
        d->actNewFolder->trigger();
        ASSERT_TRUE(d->Inserting());
        // A name its folder has already: refused, the row stays open.
        Type(d, QStringLiteral(" Авансы "));
        // Blanks around the caption are cut before the comparison, so this one equals the existing
        // Авансы and is refused.
        d->OkClick();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Папка с таким именем уже есть!")});
        EXPECT_TRUE(d->Inserting());
        EXPECT_TRUE(d->isVisible());
        Type(d, QStringLiteral("  Сверки "));
        d->OkClick();
    });
    EXPECT_TRUE(dlg.Exec(tree, &edit));
    EXPECT_EQ(edit.text(), QStringLiteral("Отчеты\\Сверки"));
    // The new node is in the caller's own tree, so the next Exec on that tree can open on it.
    TTreeNode* made = Child(Child(&tree, "Отчеты", true), "Сверки", true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->FullName(), QStringLiteral("Отчеты\\Сверки"));

    // A blank caption drops the row; closing drops a pending one.
    WhenShown<TfrmFolderTree>([&](TfrmFolderTree* d) {
        EXPECT_EQ(d->CurrentNode(), made);
        const int rows = d->tbTree->RecordCount();
        d->actNewFolder->trigger();
        Type(d, QStringLiteral("   "));
        QTest::keyClick(d->Grid->indexWidget(d->Model->IndexOfRow(d->tbTree->CurrentRow())), Qt::Key_Return);
        QCoreApplication::processEvents();   // the editor closes through a queued call
        EXPECT_FALSE(d->Inserting());
        // The dropped row leaves no trace: the row count is as before and the cursor is back on
        // the folder it was added under.
        EXPECT_EQ(d->tbTree->RecordCount(), rows);
        EXPECT_EQ(d->CurrentNode(), made);
        EXPECT_TRUE(d->actNewFolder->isEnabled());
        d->actNewFolder->trigger();
        Type(d, QStringLiteral("Черновик"));
        d->close();
    });
    EXPECT_FALSE(dlg.Exec(tree, &edit));
    EXPECT_EQ(Child(made, "Черновик", true), nullptr);
    EXPECT_EQ(edit.text(), QStringLiteral("Отчеты\\Сверки"));
}

TEST_F(FolderTreeTest, AnEmptyCaptionIsAUserErrorWhenStoredDirectly)
{
    TfrmFolderTree dlg;
    WhenShown<TfrmFolderTree>([&](TfrmFolderTree* d) {
        d->actNewFolder->trigger();
        // Post is called directly, past the caption editor and OkClick. The error is caught inside
        // the lambda because exceptions must not pass through Qt's event loop, and ADD_FAILURE,
        // unlike FAIL, goes on to the Cancel click that ends Exec.
        try {
            d->tbTree->Post();
            ADD_FAILURE() << "stored";
        } catch (const EUserError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Не указано имя папки"));
        }
        d->btnCancel->click();
    });
    EXPECT_FALSE(dlg.Exec(tree, &edit));
}

} // namespace
} // namespace kel::pos
