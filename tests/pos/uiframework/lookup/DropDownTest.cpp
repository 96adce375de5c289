// The drop-down lookup list: titles, grouping, the private copy, positioning, choosing and
// not choosing, read-only owners, an empty list and the missing dataset.
#include "LookupFixture.h"

#include "foundation/AppGlobals.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

using DropDown = LookupFixture;

// A title row appears from two visible columns on. Both ";" and "," part the names, and a name the
// dataset lacks yields no visible column, so NOSUCH opens with 0 columns and no titles.
TEST_F(DropDown, TitlesShowOnlyWithTwoOrMoreColumns)
{
    struct Case {
        const char* listFields;
        bool titles;
        int visible;
    };
    const Case cases[] = {
        {"NAME", false, 1},
        {"NAME;CATEGORY", true, 2},
        {"ID,NAME", true, 2},
        {"NOSUCH", false, 0},
    };
    TDBLookupComboboxEh* cb = MakeCombo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listFields);
        // One combo serves all the cases: the box is read again at each opening, so a new list of
        // fields is enough.
        cb->DropDownBox().ListFieldNames = QString::fromLatin1(c.listFields);
        TfrmDropDownLookup* f = Open(cb);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(int(f->Grid->Columns().VisibleInOrder().size()), c.visible);
        EXPECT_EQ(f->ColumnTitle(), c.titles);
        EXPECT_EQ(f->MultiLineTitles(), c.titles);
        EXPECT_EQ(f->Grid->View()->horizontalHeader()->isHidden(), !c.titles);
        Key(f, Qt::Key_Escape);
        QApplication::processEvents();
    }
}

// The list opens in its design size unless the combo is wider: 200 leaves DesignWidth, 500 widens
// the form to 500.
TEST_F(DropDown, DesignSizeAndOwnerWidth)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    cb->setFixedWidth(200);
    TfrmDropDownLookup* f = Open(cb);
    EXPECT_EQ(f->size(), QSize(TfrmDropDownLookup::DesignWidth, TfrmDropDownLookup::DesignHeight));
    EXPECT_TRUE(f->windowFlags() & Qt::Popup);
    Key(f, Qt::Key_Escape);
    cb->setFixedWidth(500);
    f = Open(cb);
    EXPECT_EQ(f->width(), 500);
    Key(f, Qt::Key_Escape);
}

TEST_F(DropDown, ScalesToTheWorkstationFontHeight)
{
    struct Case {
        int fontHeight;
        QSize size;
    };
    // The expected size multiplies before it divides, in integers: 320 * 16 / 13 is 393 and 361 *
    // 16 / 13 is 444. Dividing first would turn 16 / 13 into 1 and lose the scaling.
    const Case cases[] = {{13, QSize(320, 361)}, {16, QSize(320 * 16 / 13, 361 * 16 / 13)}};
    // glFontHeight is global, so it is put back at the end; the checks in between are EXPECTs,
    // which do not leave the test early and skip that.
    const int saved = glFontHeight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontHeight);
        glFontHeight = c.fontHeight;
        TfrmDropDownLookup f;
        EXPECT_EQ(f.size(), c.size);
        EXPECT_EQ(f.font().pixelSize(), c.fontHeight);
        // Titles as high as the rows, still bold Arial.
        const QFont title = f.Grid->View()->horizontalHeader()->font();
        EXPECT_TRUE(title.bold());
        EXPECT_EQ(title.family(), QStringLiteral("Arial"));
        if (c.fontHeight != 13) {
            EXPECT_EQ(title.pixelSize(), c.fontHeight);
        }
    }
    glFontHeight = saved;
}

TEST_F(DropDown, AKeptSizeComesBackAtTheNextOpening)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    // With SaveFormSize the closing form writes its size to the combo's parameters, even when it
    // closes by Esc, and the next opening takes 400 by 250 from there instead of the design size.
    cb->DropDownParams().SaveFormSize = true;
    TfrmDropDownLookup* f = Open(cb);
    f->resize(400, 250);
    Key(f, Qt::Key_Escape);
    EXPECT_EQ(cb->DropDownParams().Width, 400);
    EXPECT_EQ(cb->DropDownParams().Height, 250);
    f = Open(cb);
    EXPECT_EQ(f->size(), QSize(400, 250));
    Key(f, Qt::Key_Escape);
}

TEST_F(DropDown, BoxColumnsAreCopiedWhenThereAreSeveral)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    // Two columns in the box replace the field list: the grid gets just these two, with their
    // titles, widths and order.
    cb->DropDownBox().Columns = {{QStringLiteral("NAME"), QStringLiteral("Наименование"), 150},
                                 {QStringLiteral("CATEGORY"), QStringLiteral("Вид"), 90}};
    TfrmDropDownLookup* f = Open(cb);
    TGridColumns& cols = f->Grid->Columns();
    ASSERT_EQ(cols.Count(), 2);
    EXPECT_EQ(cols.Items(0)->Title(), QStringLiteral("Наименование"));
    EXPECT_EQ(cols.Items(1)->FieldName(), QStringLiteral("CATEGORY"));
    EXPECT_EQ(cols.Items(1)->Width(), 90);
    Key(f, Qt::Key_Escape);

    // One column of the box is no column set: the fields are shown as ColumnFields says.
    cb->DropDownBox().Columns.resize(1);
    f = Open(cb);
    // deps has three fields and the grid makes a column for each, but only the one that
    // ColumnFields names stays visible.
    EXPECT_EQ(f->Grid->Columns().Count(), 3);
    EXPECT_EQ(int(f->Grid->Columns().VisibleInOrder().size()), 1);
    Key(f, Qt::Key_Escape);
}

// Grouping shows a tree in place of the grid. The tree's columns are numbered like the dataset's
// fields, which is why the test finds them through Index().
TEST_F(DropDown, GroupsByCategoryWithBoldExpandedGroupRowsAndHiddenCategory)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    cb->DropDownBox().ListFieldNames = QStringLiteral("NAME;CATEGORY");
    // The hook runs while the form opens, before the rows are grouped, and is the place to name
    // the category field. The cast is unchecked, so it holds only while the combo opens a
    // TfrmDropDownLookup.
    cb->OnOpenDropDownForm = [](TCustomDropDownFormEh* form) {
        static_cast<TfrmDropDownLookup*>(form)->SetCategoryField(QStringLiteral("CATEGORY"));
    };
    TfrmDropDownLookup* f = Open(cb);
    ASSERT_TRUE(f->Grouped());
    QTreeView* tv = f->GroupView();
    EXPECT_TRUE(tv->isVisible());
    EXPECT_FALSE(f->Grid->View()->isVisible());
    QAbstractItemModel* m = tv->model();
    ASSERT_EQ(m->rowCount(), 2);
    const int nameCol = f->tbLookup->FBN(u"NAME")->Index();
    const int catCol = f->tbLookup->FBN(u"CATEGORY")->Index();
    const int idCol = f->tbLookup->FBN(u"ID")->Index();
    EXPECT_TRUE(tv->isColumnHidden(catCol));
    EXPECT_TRUE(tv->isColumnHidden(idCol));
    EXPECT_FALSE(tv->isColumnHidden(nameCol));
    struct Group {
        QString text;
        QStringList names;
    };
    // Rows keep their source order inside a group: Оптика has key 4 and comes after Склад in deps,
    // yet joins the other two of Аптека.
    const Group groups[] = {
        {QStringLiteral("Аптека"), {QStringLiteral("Рецептурный"), QStringLiteral("Ручная продажа"), QStringLiteral("Оптика")}},
        {QStringLiteral("Склады"), {QStringLiteral("Склад")}},
    };
    for (int g = 0; g < 2; ++g) {
        const QModelIndex gi = m->index(g, nameCol);
        // A group row carries the category text in the name column, where it can be seen; the
        // hidden category column gives no value for it.
        EXPECT_EQ(gi.data().toString(), groups[g].text);
        EXPECT_TRUE(gi.data(Qt::FontRole).value<QFont>().bold());
        EXPECT_FALSE(m->index(g, catCol).data().isValid());
        // Qt keeps expansion and children under column 0 of a parent, so these are asked there,
        // while the texts are read in the name column.
        EXPECT_TRUE(tv->isExpanded(m->index(g, 0)));
        QStringList names;
        for (int r = 0; r < m->rowCount(m->index(g, 0)); ++r)
            names << m->index(r, nameCol, m->index(g, 0)).data().toString();
        EXPECT_EQ(names, groups[g].names);
    }
    // Positioned on the document's department (3, "Склад") in its group.
    EXPECT_EQ(tv->currentIndex().parent().row(), 1);
    // Enter on a data row chooses it; moving up lands on the group row, which chooses nothing.
    QTest::keyClick(tv, Qt::Key_Up);
    ASSERT_EQ(f->GroupModel()->DataSetRow(tv->currentIndex()), -1);
    QTest::keyClick(tv, Qt::Key_Return);
    EXPECT_TRUE(f->IsOpen());
    QTest::keyClick(tv, Qt::Key_Up);
    QTest::keyClick(tv, Qt::Key_Return);
    EXPECT_FALSE(f->IsOpen());
    EXPECT_TRUE(f->Accepted());
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 4);
}

TEST_F(DropDown, SearchingAGroupedListKeepsTheGroupsOfTheRowsFoundAndAClickChooses)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    cb->DropDownBox().ListFieldNames = QStringLiteral("NAME;CATEGORY");
    cb->OnOpenDropDownForm = [](TCustomDropDownFormEh* form) {
        auto* f = static_cast<TfrmDropDownLookup*>(form);
        f->SetCategoryField(QStringLiteral("CATEGORY"));
        f->SetSearchOnShow(true);
    };
    TfrmDropDownLookup* f = Open(cb);
    ASSERT_TRUE(f->Grouped());
    Type(f->Grid->SearchPanel()->Editor(), QStringLiteral("р"));   // Рецептурный, Ручная продажа
    QTreeView* tv = f->GroupView();
    QAbstractItemModel* m = tv->model();
    // Склад does not match, and a group left without rows goes too: only Аптека remains, with its
    // two rows.
    ASSERT_EQ(m->rowCount(), 1);
    const int nameCol = f->tbLookup->FBN(u"NAME")->Index();
    EXPECT_EQ(m->index(0, nameCol).data().toString(), QStringLiteral("Аптека"));
    EXPECT_TRUE(tv->isExpanded(m->index(0, 0)));
    ASSERT_EQ(m->rowCount(m->index(0, 0)), 2);
    // A click on a group row chooses nothing; on a data row it chooses that row.
    const QModelIndex group = m->index(0, nameCol);
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualRect(group).center());
    QApplication::processEvents();
    EXPECT_TRUE(f->IsOpen());
    const QModelIndex second = m->index(1, nameCol, m->index(0, 0));
    ASSERT_EQ(second.data().toString(), QStringLiteral("Ручная продажа"));
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualRect(second).center());
    QApplication::processEvents();
    EXPECT_FALSE(f->IsOpen());
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 2);
}

TEST_F(DropDown, TakesAFreshCopyAtEachOpeningAndSearchingLeavesTheSourceAlone)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    cb->DropDownBox().ListFieldNames = QStringLiteral("NAME;CATEGORY");
    cb->OnOpenDropDownForm = [](TCustomDropDownFormEh* form) {
        static_cast<TfrmDropDownLookup*>(form)->SetSearchOnShow(true);
    };
    // Record 2 is neither the first one nor the one with the current key 3, so both a copy that
    // moves the source and a positioning on the key would show as a change.
    deps.SetRecNo(2);
    TfrmDropDownLookup* f = Open(cb);
    EXPECT_EQ(Names(f).size(), 4);
    EXPECT_TRUE(f->Grid->SearchPanel()->Editor()->hasFocus());
    Type(f->Grid->SearchPanel()->Editor(), QStringLiteral("скл"));
    EXPECT_EQ(Names(f), QStringList{QStringLiteral("Склад")});
    // The source neither moved nor filtered.
    EXPECT_EQ(deps.RecordCount(), 4);
    EXPECT_FALSE(deps.Filtered());
    EXPECT_EQ(deps.RecNo(), 2);
    QTest::keyClick(f->Grid->View(), Qt::Key_Escape);
    EXPECT_FALSE(f->IsOpen());
    EXPECT_FALSE(f->tbLookup->Active());   // the copy is let go at closing
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 3);
    QApplication::processEvents();

    // Added to the source after the first closing, so it can only be seen if the second opening
    // copies again.
    deps.AppendRecord({5, QStringLiteral("Косметика"), QStringLiteral("Аптека")});
    f = Open(cb);
    EXPECT_EQ(Names(f).size(), 5);
    EXPECT_TRUE(Names(f).contains(QStringLiteral("Косметика")));
    // Enter in the search box chooses the row found.
    Type(f->Grid->SearchPanel()->Editor(), QStringLiteral("косм"));
    QTest::keyClick(f->Grid->SearchPanel()->Editor(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 5);
    EXPECT_EQ(cb->text(), QStringLiteral("Косметика"));
}

TEST_F(DropDown, EnterAndClickChooseEscapeDoesNot)
{
    enum How { Enter, Click, Escape };
    struct Case {
        How how;
        int expectedDep;
        TDataSetState expectedState;
    };
    const Case cases[] = {{Enter, 4, dsEdit}, {Click, 2, dsEdit}, {Escape, 3, dsBrowse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.how));
        // Drops the edit that the case before left unposted, so that each case starts from key 3.
        docs.Cancel();
        TDBLookupComboboxEh* cb = MakeCombo();
        ASSERT_EQ(cb->text(), QStringLiteral("Склад"));
        TfrmDropDownLookup* f = Open(cb);
        ASSERT_EQ(f->tbLookup->FieldValues(u"ID").toInt(), 3);   // positioned on the key
        QTableView* view = f->Grid->View();
        switch (c.how) {
        case Enter:
            QTest::keyClick(view, Qt::Key_Down);
            QTest::keyClick(view, Qt::Key_Return);
            break;
        // The braces scope cell, since C++ forbids jumping to a later case label past its
        // initialisation. Row 1 counts from 0 and is the record with key 2.
        case Click: {
            const QRect cell = view->visualRect(view->model()->index(1, f->tbLookup->FBN(u"NAME")->Index()));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            QApplication::processEvents();
            break;
        }
        case Escape:
            QTest::keyClick(view, Qt::Key_Escape);
            break;
        }
        EXPECT_FALSE(f->IsOpen());
        EXPECT_EQ(docs.State(), c.expectedState);
        EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), c.expectedDep);
        EXPECT_EQ(cb->KeyValue().toInt(), c.expectedDep);
        // The combo's text and the record's lookup field come from the same key and must agree in
        // every case, Escape included.
        EXPECT_EQ(cb->text(), docs.FBN(u"DEP_NAME")->DisplayText());
        delete cb;
        QApplication::processEvents();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// Enter closes such a list but accepts nothing, and the bound record is not put into edit.
TEST_F(DropDown, AReadOnlyComboOrAnEmptyListReturnsNothing)
{
    struct Case {
        const char* name;
        bool readOnly;
        bool empty;
    };
    const Case cases[] = {{"read-only combo", true, false}, {"empty list", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDBLookupComboboxEh* cb = MakeCombo();
        cb->SetReadOnly(c.readOnly);
        TMemTable none;
        // Loading and then emptying gives a dataset that has the fields of deps but no rows, so
        // the form opens and only the choice is missing.
        none.LoadFromDataSet(deps, true);
        none.EmptyTable();
        if (c.empty)
            cb->DropDownBox().ListSource = &none;
        TfrmDropDownLookup* f = Open(cb);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->IsReadOnly(), c.readOnly);
        EXPECT_EQ(f->tbLookup->IsEmpty(), c.empty);
        QTest::keyClick(f->Grid->View(), Qt::Key_Down);
        QTest::keyClick(f->Grid->View(), Qt::Key_Return);
        EXPECT_FALSE(f->IsOpen());
        EXPECT_FALSE(f->Accepted());
        EXPECT_EQ(docs.State(), dsBrowse);
        EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 3);
        // The combo's box may point at none, which lives only to the end of this pass, so the
        // combo goes first.
        delete cb;
        QApplication::processEvents();
    }
}

TEST_F(DropDown, WithoutADataSetTheOpeningIsRefusedWithTheMessage)
{
    // An unbound combo with no list of its own: nothing gives the list a dataset.
    auto* cb = new TDBLookupComboboxEh(host.get());
    cb->DropDownParams().FormClass = QStringLiteral("TfrmDropDownLookup");
    host->show();
    // The error does not reach the caller: the combo ends with no form and the message lands in
    // errors. Execute called directly, as below, throws.
    cb->DropDown();
    EXPECT_EQ(cb->DropDownForm(), nullptr);
    EXPECT_EQ(errors, QStringList{QStringLiteral("У компонента TfrmDropDownLookup не инициализировано свойство DataSet")});

    // The form itself, with no owner to read from.
    TfrmDropDownLookup f;
    EXPECT_THROW(f.Execute(cb), Exception);
    EXPECT_FALSE(f.IsOpen());
}

// What was set before Execute wins over the owner. Key 1 differs from the record's 3, so a key
// read from the combo would be noticed; only KeyField is left for the form to find.
TEST_F(DropDown, PresetPropertiesAreKeptAndOnlyUnsetOnesAreRead)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    TMemTable other;
    other.LoadFromDataSet(deps, true);
    TfrmDropDownLookup f(cb);
    f.SetDataSet(&other);
    f.SetColumnFields(QStringLiteral("CATEGORY"));
    f.SetKeyValue(1);
    f.Execute(cb);
    EXPECT_EQ(f.DataSet(), &other);
    EXPECT_EQ(f.ColumnFields(), QStringLiteral("CATEGORY"));
    EXPECT_EQ(f.KeyValue().toInt(), 1);
    EXPECT_EQ(f.KeyField(), QStringLiteral("ID"));   // unset: read from the lookup field
    EXPECT_EQ(f.tbLookup->FieldValues(u"ID").toInt(), 1);
    f.CloseUp(false);
}

// A form class that was not registered gives the plain list. That one works on deps itself, not on
// a copy, so opening moves deps to key 3 and Up moves it to 2.
TEST_F(DropDown, AnUnknownFormClassFallsBackToThePlainList)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    cb->DropDownParams().FormClass = QStringLiteral("TfrmNoSuchList");
    cb->DropDown();
    auto* list = qobject_cast<TDropDownListEh*>(cb->DropDownForm());
    ASSERT_NE(list, nullptr);
    // The plain list shows the lookup dataset itself, on the current key.
    EXPECT_EQ(list->Grid()->DataSet(), &deps);
    EXPECT_EQ(deps.FieldValues(u"ID").toInt(), 3);
    QTest::keyClick(list->Grid()->View(), Qt::Key_Up);
    QTest::keyClick(list->Grid()->View(), Qt::Key_Return);
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 2);
    EXPECT_EQ(docs.State(), dsEdit);
    EXPECT_TRUE(DropDownFormClassRegistered(QStringLiteral("TfrmDropDownLookup")));
    EXPECT_FALSE(DropDownFormClassRegistered(QStringLiteral("TfrmNoSuchList")));
}

// A lock on the lookup field, the key field or the whole dataset makes the list read-only, so Down
// and Enter leave key 3. An unbound combo has no record to write; it keeps the chosen key 4 itself
// and docs stays untouched.
TEST_F(DropDown, AComboThatCannotChangeItsFieldReturnsNothing)
{
    struct Case {
        const char* name;
        TDocsLock lock;
        bool unbound;
        bool readOnly;
    };
    const Case cases[] = {
        {"read-only lookup field", LookupFieldLocked, false, true},
        {"read-only key field", KeyFieldLocked, false, true},
        {"read-only dataset", DocsLocked, false, true},
        {"unbound combo with its own list", NothingLocked, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDBLookupComboboxEh* cb = nullptr;
        if (c.unbound) {
            cb = new TDBLookupComboboxEh(host.get());
            cb->SetListSource(&deps);
            cb->SetKeyFieldName(QStringLiteral("ID"));
            cb->SetListFieldName(QStringLiteral("NAME"));
            cb->DropDownParams().FormClass = QStringLiteral("TfrmDropDownLookup");
            cb->SetKeyValue(3);
            host->show();
        } else {
            cb = MakeCombo();
        }
        // Set for each case, after the combo is made; NothingLocked in the last row also lifts the
        // lock of the row before.
        LockDocs(c.lock);
        TfrmDropDownLookup* f = Open(cb);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->IsReadOnly(), c.readOnly);
        QTest::keyClick(f->Grid->View(), Qt::Key_Down);
        QTest::keyClick(f->Grid->View(), Qt::Key_Return);
        EXPECT_FALSE(f->IsOpen());
        EXPECT_EQ(f->Accepted(), !c.readOnly);
        EXPECT_EQ(cb->KeyValue().toInt(), c.readOnly ? 3 : 4);
        // The bound record is neither changed nor left in edit.
        EXPECT_EQ(docs.State(), dsBrowse);
        EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 3);
        delete cb;
        QApplication::processEvents();
    }
    LockDocs(NothingLocked);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// The lookup form ignores the box width and takes the larger of the design width and the combo's:
// 600 changes nothing for a combo of 200. The rows that do not name this form use the box width,
// 150 against a combo of 500, and with 0 take the combo's 500.
TEST_F(DropDown, TheBoxWidthSizesThePlainListOnly)
{
    struct Case {
        const char* formClass;
        int boxWidth;
        int comboWidth;
        int listWidth;
    };
    const Case cases[] = {
        {"TfrmDropDownLookup", 150, 500, 500},
        {"TfrmDropDownLookup", 150, 200, TfrmDropDownLookup::DesignWidth},
        {"TfrmDropDownLookup", 600, 200, TfrmDropDownLookup::DesignWidth},
        {"", 150, 500, 150},
        {"", 0, 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formClass) + " " + std::to_string(c.boxWidth) + " " + std::to_string(c.comboWidth));
        TDBLookupComboboxEh* cb = MakeCombo();
        cb->DropDownParams().FormClass = QString::fromLatin1(c.formClass);
        cb->DropDownBox().Width = c.boxWidth;
        cb->setFixedWidth(c.comboWidth);
        cb->DropDown();
        ASSERT_NE(cb->DropDownForm(), nullptr);
        EXPECT_EQ(cb->DropDownForm()->width(), c.listWidth);
        cb->DropDownForm()->CloseUp(false);
        delete cb;
        QApplication::processEvents();
    }
}

TEST_F(DropDown, GroupTitlesAreNavyBoldArial)
{
    // With CATEGORY hidden in the tree, NAME and ID remain, two visible columns with a header to
    // inspect.
    TfrmDropDownLookup* f = Open(MakeGroupedCombo(QStringLiteral("NAME;ID;CATEGORY"), false));
    ASSERT_TRUE(f->Grouped());
    QHeaderView* h = f->GroupView()->header();
    EXPECT_FALSE(h->isHidden());
    EXPECT_EQ(h->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
    EXPECT_TRUE(h->font().bold());
    EXPECT_EQ(h->font().family(), QStringLiteral("Arial"));
    Key(f, Qt::Key_Escape);
}

// Esc works in two steps here: from the search box it only ends the search, bringing back all 4
// rows and moving the focus to the tree; from the tree it closes the form without writing.
TEST_F(DropDown, AGroupedListShowsTheRowFoundAndEscLeavesTheSearchThenCloses)
{
    TfrmDropDownLookup* f = Open(MakeGroupedCombo(QStringLiteral("NAME;CATEGORY"), true));
    ASSERT_TRUE(f->Grouped());
    QLineEdit* search = f->Grid->SearchPanel()->Editor();
    Type(search, QStringLiteral("ск"));   // Склад only
    QTreeView* tv = f->GroupView();
    const int nameCol = f->tbLookup->FBN(u"NAME")->Index();
    ASSERT_TRUE(tv->currentIndex().isValid());
    // The current index may be in another column, so the name is read from the same row and
    // parent.
    EXPECT_EQ(tv->model()->index(tv->currentIndex().row(), nameCol, tv->currentIndex().parent()).data().toString(),
              QStringLiteral("Склад"));
    // Esc in the search box drops the search and hands the keyboard to the grouped rows.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(f->IsOpen());
    EXPECT_EQ(f->tbLookup->RecordCount(), 4);
    EXPECT_TRUE(tv->hasFocus());
    ASSERT_TRUE(tv->currentIndex().isValid());
    // Esc in the rows closes without a choice.
    QTest::keyClick(tv, Qt::Key_Escape);
    EXPECT_FALSE(f->IsOpen());
    EXPECT_FALSE(f->Accepted());
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 3);
    EXPECT_EQ(docs.State(), dsBrowse);
}

TEST_F(DropDown, TitlesSwitchedOffByTheHostStayOffInBothViews)
{
    struct Case {
        const char* name;
        bool grouped;
    };
    const Case cases[] = {{"plain rows", false}, {"grouped rows", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDBLookupComboboxEh* cb = MakeCombo();
        cb->DropDownBox().ListFieldNames = QStringLiteral("NAME;ID;CATEGORY");
        // c is captured by reference: the hook runs within Open, and the combo that holds it is
        // deleted in the same pass.
        cb->OnOpenDropDownForm = [&c](TCustomDropDownFormEh* form) {
            auto* f = static_cast<TfrmDropDownLookup*>(form);
            // Three fields are listed, which would turn the titles on by itself; the value set in
            // the hook has to win over that count, in the grid and the tree alike.
            f->SetColumnTitle(false);
            if (c.grouped)
                f->SetCategoryField(QStringLiteral("CATEGORY"));
        };
        TfrmDropDownLookup* f = Open(cb);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Grouped(), c.grouped);
        EXPECT_FALSE(f->ColumnTitle());
        EXPECT_FALSE(f->MultiLineTitles());
        EXPECT_FALSE(f->Grid->View()->horizontalHeader()->isVisible());
        EXPECT_TRUE(f->GroupView()->isHeaderHidden());
        Key(f, Qt::Key_Escape);
        delete cb;
        QApplication::processEvents();
    }
}

// A list of the program's own, made from the lookup list.
class TfrmDepLookup : public TfrmDropDownLookup {
    Q_OBJECT
public:
    using TfrmDropDownLookup::TfrmDropDownLookup;
};

// The message has to name the derived class, not the lookup form it inherits from. TfrmDepLookup
// carries Q_OBJECT in a .cpp file, so the .moc include at the end of the file is needed for its
// meta-object code; without it the test does not link.
TEST_F(DropDown, TheMissingDataSetMessageNamesTheFormsOwnClass)
{
    // The name must be registered before DropDown looks it up; an unknown one would fall back to
    // the plain list's class. The factory passes the parent on to the new form.
    RegisterDropDownFormClass(QStringLiteral("TfrmDepLookup"),
                              [](QWidget* p) -> TCustomDropDownFormEh* { return new TfrmDepLookup(p); });
    auto* cb = new TDBLookupComboboxEh(host.get());
    cb->DropDownParams().FormClass = QStringLiteral("TfrmDepLookup");
    host->show();
    cb->DropDown();
    EXPECT_EQ(cb->DropDownForm(), nullptr);
    EXPECT_EQ(errors, QStringList{QStringLiteral("У компонента TfrmDepLookup не инициализировано свойство DataSet")});
}

} // namespace

#include "DropDownTest.moc"
