// The grid's lookup-column editor with the drop-down lookup list: what the list reads from the
// column (with and without a drop-down box), choosing writes the record's key field, a
// read-only grid chooses nothing.
#include "LookupFixture.h"

#include "uiframework/grid/LookupCellEditor.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// The grid is a child of host, and the fixture declares host after the two tables, so the grid is
// deleted while docs and deps still exist.
struct GridCell : LookupFixture {
    TDBGridEh* grid = nullptr;

    void SetUp() override
    {
        // The base step goes first: it makes the host, its layout and the documents used below,
        // and leaves docs on its first record, whose DEP_ID is 3.
        LookupFixture::SetUp();
        grid = new TDBGridEh(host.get());
        host->layout()->addWidget(grid);
        grid->SetDataSet(&docs);
        grid->Columns().ColumnByField(QStringLiteral("DEP_NAME"))->SetDropDownFormClass(QStringLiteral("TfrmDropDownLookup"));
        host->show();
    }

    void FocusColumn(const char* field)
    {
        grid->SetCurrentColumn(grid->Columns().IdOf(grid->Columns().ColumnByField(QString::fromLatin1(field))));
    }

    // Sends F4 to the grid's view as a user would, then looks for the editor among the viewport's
    // children. The result is null when no editor appeared or its form is of another class, so
    // callers assert it before use.
    TfrmDropDownLookup* OpenCell()
    {
        FocusColumn("DEP_NAME");
        QTest::keyClick(grid->View(), Qt::Key_F4);
        auto* editor = grid->View()->viewport()->findChild<TLookupCellEditor*>();
        return editor ? qobject_cast<TfrmDropDownLookup*>(editor->DropDownForm()) : nullptr;
    }
};

TEST_F(GridCell, TheDropDownReadsTheColumnByTheRules)
{
    // A second table filled from deps, so that the DataSet() check can tell the drop-down box's
    // source from the lookup field's own.
    TMemTable list;
    list.LoadFromDataSet(deps, true);
    struct Case {
        const char* name;
        const char* field;
        bool box;
        bool lookupOwner;
        TDataSet* dataSet;
        const char* keyField;
        const char* columnFields;
        QVariant keyValue;
    };
    const Case cases[] = {
        {"lookup column", "DEP_NAME", false, true, &deps, "ID", "NAME", 3},
        {"lookup column with a drop-down box", "DEP_NAME", true, true, &list, "ID", "CATEGORY;NAME", 3},
        {"plain column", "DEP_ID", false, false, nullptr, "", "", QVariant()},
    };
    // The box is set on DEP_NAME in each pass, also when DEP_ID is the focused column. The last
    // case has no box, so ListSource is null again before list, a local, is destroyed ahead of the
    // grid.
    TGridColumn* col = grid->Columns().ColumnByField(QStringLiteral("DEP_NAME"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        col->DropDownBox().ListSource = c.box ? &list : nullptr;
        col->DropDownBox().ListFieldNames = c.box ? QStringLiteral("CATEGORY;NAME") : QString();
        FocusColumn(c.field);
        TLookupCellEditor editor(grid, grid->CurrentColumn(), grid->View()->viewport());
        EXPECT_EQ(editor.IsLookupOwner(), c.lookupOwner);
        // Declared after the editor whose address it gets, so it is destroyed first at the end of
        // each pass.
        TfrmDropDownLookup f(&editor);
        if (!c.lookupOwner) {
            // Nothing is read from a column of no lookup field: no dataset, no list.
            EXPECT_THROW(f.Execute(&editor), Exception);
            EXPECT_EQ(f.DataSet(), nullptr);
            continue;
        }
        f.Execute(&editor);
        EXPECT_EQ(f.DataSet(), c.dataSet);
        EXPECT_EQ(f.KeyField(), QString::fromLatin1(c.keyField));
        EXPECT_EQ(f.ColumnFields(), QString::fromLatin1(c.columnFields));
        // The key comes from the current document: its DEP_ID is 3, whichever of the two tables
        // supplies the list.
        EXPECT_EQ(f.KeyValue(), c.keyValue);
        f.CloseUp(false);
    }
}

TEST_F(GridCell, EnterWritesTheKeyFieldOfTheRecord)
{
    grid->SetReadOnly(false);
    TfrmDropDownLookup* f = OpenCell();
    ASSERT_NE(f, nullptr);
    // The list opens on the record's present key. From ID 3 one Up reaches ID 2, and Return
    // chooses it.
    EXPECT_EQ(f->tbLookup->FieldValues(u"ID").toInt(), 3);
    QTest::keyClick(f->Grid->View(), Qt::Key_Up);
    QTest::keyClick(f->Grid->View(), Qt::Key_Return);
    EXPECT_FALSE(f->IsOpen());
    // Choosing puts the record into edit without posting it. DEP_NAME already follows the new
    // DEP_ID here, before Post.
    EXPECT_EQ(docs.State(), dsEdit);
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 2);
    EXPECT_EQ(docs.FBN(u"DEP_NAME")->AsString(), QStringLiteral("Ручная продажа"));
    // Leaving the cell does not write the editor's text over the chosen key.
    auto* editor = grid->View()->viewport()->findChild<TLookupCellEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Ручная продажа"));
    EXPECT_FALSE(editor->isModified());
    docs.Post();
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 2);
    // Messages that reach the data error handler are only gathered in errors and fail nothing by
    // themselves, so this check is what makes them visible.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(GridCell, AReadOnlyGridShowsTheListButChoosesNothing)
{
    // Nothing in SetUp makes the grid editable: read-only is its starting state, which is why the
    // editing tests call SetReadOnly(false).
    ASSERT_TRUE(grid->ReadOnly());
    TfrmDropDownLookup* f = OpenCell();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsReadOnly());
    // Down moves the list from ID 3 to ID 4, so a DEP_ID still at 3 proves that Return passed
    // nothing on.
    QTest::keyClick(f->Grid->View(), Qt::Key_Down);
    QTest::keyClick(f->Grid->View(), Qt::Key_Return);
    EXPECT_FALSE(f->Accepted());
    EXPECT_EQ(docs.State(), dsBrowse);
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 3);
    // The editor over the cell goes with the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No event loop runs here to carry out deferred deletions, so they are sent by hand; this
    // second round takes what is still posted after the first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(grid->View()->viewport()->findChild<TLookupCellEditor*>(), nullptr);
}

TEST_F(GridCell, ANonLookupColumnOpensNothing)
{
    FocusColumn("DEP_ID");
    EXPECT_FALSE(grid->DropDownLookupCell());
    EXPECT_EQ(grid->View()->viewport()->findChild<TLookupCellEditor*>(), nullptr);
}

TEST_F(GridCell, TheHostSetsUpTheFormBeforeItOpens)
{
    grid->SetReadOnly(false);
    QString seenColumn;
    // The hook runs inside OpenCell, while the form is being set up. The static cast holds because
    // SetUp named TfrmDropDownLookup as the column's form class.
    grid->OnOpenLookupDropDown = [&](TGridColumn& column, TCustomDropDownFormEh* form) {
        seenColumn = column.FieldName();
        static_cast<TfrmDropDownLookup*>(form)->SetColumnFields(QStringLiteral("NAME,CATEGORY"));
    };
    TfrmDropDownLookup* f = OpenCell();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(seenColumn, QStringLiteral("DEP_NAME"));
    EXPECT_TRUE(f->ColumnTitle());
    Key(f, Qt::Key_Escape);
    EXPECT_EQ(docs.State(), dsBrowse);
}

TEST_F(GridCell, AnEditableGridOverACellThatCannotChangeChoosesNothing)
{
    struct Case {
        const char* name;
        TDocsLock lock;
    };
    const Case cases[] = {
        {"read-only lookup field", LookupFieldLocked},
        {"read-only key field", KeyFieldLocked},
        {"read-only dataset", DocsLocked},
    };
    grid->SetReadOnly(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LockDocs sets all three read-only flags on each call, so a pass also lifts the lock of
        // the pass before it.
        LockDocs(c.lock);
        TfrmDropDownLookup* f = OpenCell();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsReadOnly());
        QTest::keyClick(f->Grid->View(), Qt::Key_Down);
        QTest::keyClick(f->Grid->View(), Qt::Key_Return);
        EXPECT_FALSE(f->IsOpen());
        EXPECT_FALSE(f->Accepted());
        EXPECT_EQ(docs.State(), dsBrowse);
        EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 3);
        // The editor of this pass has to be gone before the next OpenCell, whose search could
        // otherwise find the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    LockDocs(NothingLocked);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
