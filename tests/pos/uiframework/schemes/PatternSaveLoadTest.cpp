// The scheme save/load dialog on an embedded database: names refused and replaced, loading,
// soft delete, showing and hiding, export and import of files.
#include "SchemesFixture.h"
#include "ModalDriver.h"

#include "uiframework/grid/DBGridEh.h"
#include "uiframework/printforms/FolderTree.h"

#include "foundation/db/MemTable.h"
#include "uiframework/schemes/PatternXml.h"

#include "foundation/KelExcept.h"
#include "foundation/db/IBCQueryEx.h"

#include "TestEnv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace kel::pos::test {
namespace {

// Adds four live rows under Display to the common fixture: a reference scheme with creator 0, one
// without a creator, an editable one and one in a sub-folder. All carry the model "Старый", while
// source has "ВКП-80К", so a test can tell from the model whether a row was overwritten or which
// document was loaded.
class PatternSaveLoadTest : public SchemesFixture {
protected:
    void SetUp() override
    {
        // Comes first, since the database and the manager used below are set up there.
        SchemesFixture::SetUp();
        QDomDocument old;
        ASSERT_TRUE(old.setContent(QStringLiteral("<Display Model=\"Старый\"/>")));
        StoreRow(QStringLiteral("POS\\Display\\Эталон"), old.toByteArray(), 0);
        StoreRow(QStringLiteral("POS\\Display\\Без создателя"), old.toByteArray());
        // The row is stored with the default creator and set to null afterwards, which gives the
        // third kind of row next to 0 and 2.
        db->execute(QStringLiteral("update PRINT_FORMS set CREATOR = null where REP_NAME = ?"),
                    {QStringLiteral("POS\\Display\\Без создателя")});
        StoreRow(QStringLiteral("POS\\Display\\Своя"), old.toByteArray());
        StoreRow(QStringLiteral("POS\\Display\\Архив\\Вложенная"), old.toByteArray());
        // The rows were written directly, so the manager learns of them only by reading the list
        // again.
        pm->BuildPatternList();
    }
    // Loads the scheme into a document of its own and then points the manager back at doc, so doc
    // keeps its content. It does change LastLoadPattern, so a test has to check that value before
    // calling this.
    QString ModelOf(const QString& name)
    {
        QDomDocument d;
        pm->SetPattern(&d);
        pm->LoadPatternN(name);
        pm->SetPattern(&doc);
        return d.documentElement().attribute(QStringLiteral("Model"));
    }
};

TEST_F(PatternSaveLoadTest, SaveRefusesEmptyAndReferenceNamesAndReplacesAnEditableOne)
{
    doc = source.cloneNode(true).toDocument();
    struct Case {
        const char* given;
        const char* shown;   // edName as the dialog opens
    };
    // The dialog offers the given name only when it belongs to an existing scheme that may be
    // replaced. Reference names open with an empty field, and so does a name not stored yet.
    const Case cases[] = {{"Эталон", ""}, {"Без создателя", ""}, {"Своя", "Своя"}, {"Новая", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Differs from every expected value, so a dialog that never opened shows up as a failure.
        QString shown = QStringLiteral("?");
        WhenShown<TfrmPatternSaveLoad>([&](TfrmPatternSaveLoad* d) {
            shown = d->edName->text();
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Сохранить схему настройки "));
            EXPECT_TRUE(d->pnlBottom->isVisible());
            d->btnCancel->click();
        });
        // Cancelling makes SavePattern return false.
        EXPECT_FALSE(pm->SavePattern(QString::fromUtf8(c.given)));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
    }

    WhenShown<TfrmPatternSaveLoad>([](TfrmPatternSaveLoad* d) {
        // A refused name leaves the dialog open, so one handler can try all four in turn. Blanks
        // count as no name, the leading "\" does not hide the reference name behind it, and
        // "/Своя" loses its slash, is accepted and closes the dialog.
        for (const char* name : {"  ", "Эталон", "\\Без создателя", "/Своя"}) {
            d->edName->setText(QString::fromUtf8(name));
            d->btnOk->click();
        }
    });
    ASSERT_TRUE(pm->SavePattern(QString()));
    // Three messages for four clicks: replacing an editable scheme asks no question.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Не указано имя схемы"), QStringLiteral("Имя занято эталонной схемой"),
                                     QStringLiteral("Имя занято эталонной схемой")}));
    // Checked ahead of the ModelOf calls, which load schemes themselves and so change this value.
    EXPECT_EQ(pm->LastLoadPattern, QStringLiteral("Своя"));
    EXPECT_EQ(ModelOf(QStringLiteral("Своя")), QStringLiteral("ВКП-80К"));
    EXPECT_EQ(ModelOf(QStringLiteral("Эталон")), QStringLiteral("Старый"));
    // Still the four rows of the fixture. Deleted rows are counted too, so the replaced scheme was
    // written into its own row and not added as a second one.
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from print_forms where rep_name starting with 'POS\\Display\\'")),
              QStringList{QStringLiteral("4")});
}

TEST_F(PatternSaveLoadTest, LoadTakesTheChosenRowOfTheFolderOnly)
{
    // Nothing is stored in this folder, so the dialog opens without a row to choose.
    pm->SetFolder(QStringLiteral("Пусто"));
    WhenShown<TfrmPatternSaveLoad>([](TfrmPatternSaveLoad* d) {
        EXPECT_FALSE(d->pnlBottom->isVisible());
        // With no row to take, OK gives a message and leaves the dialog open, so Cancel is needed
        // to let LoadPattern return.
        d->btnOk->click();
        d->btnCancel->click();
    });
    EXPECT_FALSE(pm->LoadPattern());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Не выбрано ни одной схемы настройки ")});

    pm->SetFolder(QStringLiteral("Display"));
    StoreRow(QStringLiteral("POS\\Display\\Старая"), LegacyBytes(source));
    QStringList listed;
    WhenShown<TfrmPatternSaveLoad>([&](TfrmPatternSaveLoad* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Загрузить схему настройки "));
        for (d->qrPatterns->First(); !d->qrPatterns->Eof(); d->qrPatterns->Next())
            listed << d->qrPatterns->FBN(u"RNAME")->AsString();
        // The loop above has run to the end of the rows, so the wanted one has to be made current
        // again before the double click takes it.
        ASSERT_TRUE(d->qrPatterns->Locate(QStringLiteral("RNAME"), QStringLiteral("Старая")));
        // In load mode a double click also confirms, so no click on OK follows.
        d->GridDblClick();
    });
    ASSERT_TRUE(pm->LoadPattern());
    // By creator (Firebird puts none first), then by name; the sub-folder's row is not here.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Без создателя"), QStringLiteral("Эталон"), QStringLiteral("Своя"),
                                   QStringLiteral("Старая")}));
    EXPECT_EQ(pm->LastLoadPattern, QStringLiteral("Старая"));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("Model")), QStringLiteral("ВКП-80К"));
}

TEST_F(PatternSaveLoadTest, DeleteOnlyEditableRowsAndHideOrShowThroughTheManager)
{
    // The dialog is used without being shown, so the folder is filled in and the rows are opened
    // by hand.
    TfrmPatternSaveLoad d(pm, false);
    d.edFolder->setText(QStringLiteral("Display"));
    d.OpenPatterns();
    ASSERT_TRUE(d.qrPatterns->Locate(QStringLiteral("RNAME"), QStringLiteral("Эталон")));
    EXPECT_TRUE(d.RowIsReference());
    EXPECT_FALSE(d.actDelete->isEnabled());
    // Called directly, because triggering a disabled action does nothing and would leave the
    // method's own refusal untested.
    d.DeleteClick();
    // No question was asked, so the refusal comes before the confirmation.
    EXPECT_TRUE(messages.isEmpty());

    // Hidden in the manager's list, drawn in silver; reference rows on light green.
    d.actInvisible->trigger();
    EXPECT_EQ(StoredHidden(), QStringLiteral("Эталон"));
    // Remembered because RowHidden and the grid's colours go by row number, and the same row is
    // checked again after it is shown.
    const int row = d.qrPatterns->CurrentRow();
    EXPECT_TRUE(d.RowHidden(row));
    QColor font, back;
    // The handler fills font and back. This row is both hidden and a reference row, so both
    // colours must appear together: hidden sets the font, reference the background.
    d.Grid->OnGetCellParams(nullptr, row, font, back);
    EXPECT_EQ(font, QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(back, QColor(0xDB, 0xFF, 0xEE));
    d.actVisible->trigger();
    // With the last hidden name gone the store reads as at the start, not as some leftover text.
    EXPECT_EQ(StoredHidden(), QStringLiteral("<none>"));
    EXPECT_FALSE(d.RowHidden(row));

    ASSERT_TRUE(d.qrPatterns->Locate(QStringLiteral("RNAME"), QStringLiteral("Своя")));
    EXPECT_TRUE(d.actDelete->isEnabled());
    // The answer given to the next question. "No" must leave the row in place; the second trigger
    // then asks about the same scheme again, which is why the two messages are equal.
    answer = QMessageBox::No;
    d.actDelete->trigger();
    answer = QMessageBox::Yes;
    d.actDelete->trigger();
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Удалить схему настройки  \"Своя\" ?"),
                                     QStringLiteral("Удалить схему настройки  \"Своя\" ?")}));
    // isql talks without a character set, so the name is spelled in bytes: D1 E2 EE FF is "Своя"
    // in windows-1251. The row is still found, with its deleted flag set to 1.
    EXPECT_EQ(IsqlRows(QStringLiteral("select deleted from print_forms where rep_name = 'POS\\Display\\' || "
                                      "cast(x'D1E2EEFF' as varchar(4) character set win1251)")),
              QStringList{QStringLiteral("1")});
}

TEST_F(PatternSaveLoadTest, ToolBarFieldsAndGridColumnAsTheWindowShowsThem)
{
    TfrmPatternSaveLoad d(pm, true);
    struct Item {
        const char* name;   // nullptr: a separator
        const char* caption;
        int image;
    };
    // The order counts: it is compared with the tool bar position by position, separators
    // included.
    const Item items[] = {
        {"actLoadFromFile", "Загрузить из файла", 15},
        {"actSaveToFile", "Сохранить в файл", 20},
        {nullptr, nullptr, 0},
        {"actDelete", "Удалить форму", 13},
        {nullptr, nullptr, 0},
        {"actInvisible", "Не показывать в списке", 83},
        {"actVisible", "Показывать в списке", 84},
    };
    const QList<QAction*> bar = d.ToolBar->actions();
    // Asserted before the loop, which uses the same index for both lists.
    ASSERT_EQ(bar.size(), qsizetype(std::size(items)));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(i);
        const Item& it = items[i];
        QAction* a = bar[qsizetype(i)];
        if (!it.name) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_EQ(a->objectName(), QString::fromLatin1(it.name));
        EXPECT_EQ(a->text(), QString::fromUtf8(it.caption));
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(it.caption));   // hints equal captions
        // A property that was never set reads as 0 here, and no named item expects 0, so a missing
        // image is noticed.
        EXPECT_EQ(a->property("ImageIndex").toInt(), it.image);
    }
    QStringList labels;
    // The search goes down through nested panels too, so the labels are found wherever the layout
    // puts them.
    for (const QLabel* l : d.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Папка")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Имя схемы")));
    EXPECT_TRUE(d.edFolder->isReadOnly());
    ASSERT_EQ(d.Grid->Columns().Count(), 1);
    EXPECT_EQ(d.Grid->Columns().Items(0)->FieldName(), QStringLiteral("RNAME"));
    EXPECT_EQ(d.Grid->Columns().Items(0)->Title(), QStringLiteral("Название формы"));
    // The grid is for choosing; rows are not edited in it.
    EXPECT_TRUE(d.Grid->ReadOnly());
    // Showing and hiding are always at hand.
    d.edFolder->setText(QStringLiteral("Display"));
    d.OpenPatterns();
    EXPECT_TRUE(d.actInvisible->isEnabled());
    EXPECT_TRUE(d.actVisible->isEnabled());
}

TEST_F(PatternSaveLoadTest, ClicksDoubleClicksAndEnterOnTheRows)
{
    // A reference row (CREATOR 0, or none) is taken into the name by a double click or Enter
    // only; in load mode every way confirms.
    enum How { Click, DblClick, Enter };
    struct Case {
        bool save;
        const char* row;
        How how;
        const char* name;   // save: edName afterwards; load: the name returned
        bool reference;
    };
    // In save mode a single click copies just an editable name, so a reference name does not slip
    // in by accident. With a double click or Enter the name is taken from any row, and OK still
    // decides whether it may be used.
    const Case cases[] = {
        {true, "Эталон", Click, "", true},
        {true, "Без создателя", Click, "", true},
        {true, "Своя", Click, "Своя", false},
        {true, "Эталон", DblClick, "Эталон", true},
        {true, "Без создателя", Enter, "Без создателя", true},
        {true, "Своя", Enter, "Своя", false},
        {false, "Эталон", Click, "Эталон", true},
        {false, "Без создателя", DblClick, "Без создателя", true},
        {false, "Своя", Enter, "Своя", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.save << " " << c.row << " " << c.how);
        // Emptied for each case, so that the model checked in load mode must come from this case's
        // own row.
        doc.clear();
        // A new dialog each time, so the modal result and the name field start afresh.
        TfrmPatternSaveLoad d(pm, c.save);
        d.edFolder->setText(QStringLiteral("Display"));
        d.OpenPatterns();
        ASSERT_TRUE(d.qrPatterns->Locate(QStringLiteral("RNAME"), QString::fromUtf8(c.row)));
        EXPECT_EQ(d.RowIsReference(), c.reference);
        EXPECT_EQ(d.actDelete->isEnabled(), !c.reference);
        switch (c.how) {
        case Click: d.GridClick(); break;
        case DblClick: d.GridDblClick(); break;
        case Enter: {
            // The key goes straight to the grid's inner view and is handled before sendEvent
            // returns, so the dialog needs neither focus nor an event loop.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(d.Grid->View(), &key);
            break;
        }
        }
        if (c.save) {
            EXPECT_EQ(d.edName->text(), QString::fromUtf8(c.name));
            // Taking a name over must not save by itself; the user still has to press OK.
            EXPECT_EQ(d.ModalResult(), int(mrNone));
        } else {
            // In load mode even the single click confirms. PatternManager's LoadPattern is not
            // involved here, so the document has been filled by the dialog itself.
            EXPECT_EQ(d.ModalResult(), int(mrOk));
            EXPECT_EQ(d.PatternName(), QString::fromUtf8(c.name));
            EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("Model")), QStringLiteral("Старый"));
        }
    }
    // Deleting a row without a creator is refused like a reference row's.
    TfrmPatternSaveLoad d(pm, false);
    d.edFolder->setText(QStringLiteral("Display"));
    d.OpenPatterns();
    ASSERT_TRUE(d.qrPatterns->Locate(QStringLiteral("RNAME"), QStringLiteral("Без создателя")));
    d.DeleteClick();
    EXPECT_TRUE(messages.isEmpty());
    // All four rows of the fixture are still live.
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from print_forms where deleted = 0")), QStringList{QStringLiteral("4")});
}

TEST_F(PatternSaveLoadTest, FolderChoiceShowsTheStoredFoldersAndReopensTheList)
{
    // This folder is known only through the row stored in it, so the tree has to collect folders
    // from the table.
    StoreRow(QStringLiteral("POS\\Касса\\Чек"), source.toByteArray());
    pm->SetFolder(QStringLiteral("Табло"));   // nothing stored there yet
    doc = source.cloneNode(true).toDocument();
    QStringList names;
    WhenShown<TfrmPatternSaveLoad>([&](TfrmPatternSaveLoad* d) {
        // Registered inside the outer handler and before the action is triggered, because the
        // folder tree opens on top of the first dialog and blocks it.
        WhenShown<TfrmFolderTree>([](TfrmFolderTree* t) {
            QStringList rows;
            for (int r = 0; r < t->tbTree->RecordCount(); ++r)
                rows << t->tbTree->DisplayTextAt(r, t->tbTree->FBN(u"Caption"));
            // The stored folders and the manager's own, though empty.
            EXPECT_TRUE(rows.contains(QStringLiteral("Display")));
            EXPECT_TRUE(rows.contains(QStringLiteral("Касса")));
            EXPECT_TRUE(rows.contains(QStringLiteral("Табло")));
            TTreeNode* node = nullptr;
            // Searched from the parent of the current node, since the current folder need not
            // contain "Display". Find hands the match back in node, which GoToNode then selects.
            ASSERT_TRUE(t->CurrentNode()->Parent->Find(QStringLiteral("Display"), true, node));
            t->GoToNode(node);
            t->btnOk->click();
        });
        d->actFolder->trigger();
        // The trigger above returns once the tree is closed, so the chosen folder is already in
        // the field and its rows are open.
        EXPECT_EQ(d->edFolder->text(), QStringLiteral("Display"));
        for (d->qrPatterns->First(); !d->qrPatterns->Eof(); d->qrPatterns->Next())
            names << d->qrPatterns->FBN(u"RNAME")->AsString();
        d->edName->setText(QStringLiteral("Из другой папки"));
        d->btnOk->click();
    });
    // The manager's folder was "Табло", but the scheme has to go to the folder chosen in the
    // dialog, as the count below confirms.
    ASSERT_TRUE(pm->SavePattern(QString()));
    // "Без создателя", "Эталон" and "Своя"; the scheme in the sub-folder is not listed.
    EXPECT_EQ(names.size(), 3);
    // "Своя" and "Архив\\Вложенная" of the fixture, and the new one.
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from print_forms where rep_name starting with 'POS\\Display\\' "
                                      "and creator = 2 and deleted = 0")),
              QStringList{QStringLiteral("3")});
}

TEST_F(PatternSaveLoadTest, ExportWritesTheDocumentAndImportReadsOneWithoutStoringIt)
{
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/schemes");
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/Касса 2.xml");
    pm->DlgDefExt = QStringLiteral("xml");
    pm->DlgFilter = QStringLiteral("Схемы (*.xml)");
    // The trailing backslash and blank are there on purpose: the file dialog must be given the
    // bare directory, which the comparison with asked shows.
    pm->SetDlgInitDir(dir + QStringLiteral("\\ "));
    QStringList asked;
    // Stands in for the file dialog: it records what would have been asked and answers with the
    // same file for both export and import.
    TfrmPatternSaveLoad::SetFileDialogHook([&](bool save, const QString& title, const QString& initDir,
                                               const QString& filter, const QString& defExt) {
        // The first arg fills %1 with 1 for saving or 0 for loading. The second fills the other
        // four in one pass, so a percent sign inside a path is not taken for a placeholder.
        asked << QStringLiteral("%1|%2|%3|%4|%5").arg(save).arg(title, initDir, filter, defExt);
        return file;
    });
    doc = source.cloneNode(true).toDocument();
    WhenShown<TfrmPatternSaveLoad>([](TfrmPatternSaveLoad* d) {
        d->actSaveToFile->trigger();
        // Export leaves the dialog open and saves no scheme, so it has to be cancelled and
        // SavePattern returns false.
        d->btnCancel->click();
    });
    EXPECT_FALSE(pm->SavePattern(QStringLiteral("Касса 2")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QDomDocument written;
    // Read back with the same loader that stored schemes go through, so the file must be readable
    // to the program itself.
    LoadXmlDocument(written, f.readAll());
    EXPECT_EQ(written.documentElement().attribute(QStringLiteral("Model")), QStringLiteral("ВКП-80К"));

    // Emptied so that the port checked below can only come from the imported file.
    doc.clear();
    // Import closes the dialog with success by itself; no click on OK is needed.
    WhenShown<TfrmPatternSaveLoad>([](TfrmPatternSaveLoad* d) { d->actLoadFromFile->trigger(); });
    ASSERT_TRUE(pm->LoadPattern());
    // The name is taken from the file without its extension: "Касса 2.xml" gives "Касса 2".
    EXPECT_EQ(pm->LastLoadPattern, QStringLiteral("Касса 2"));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("Port")), QStringLiteral("COM2"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("1|Сохранить в файл|%1|Схемы (*.xml)|xml").arg(dir),
                                  QStringLiteral("0|Загрузить из файла|%1|Схемы (*.xml)|xml").arg(dir)}));
    // Just the four rows of the fixture: neither export nor import has added one.
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from print_forms")), QStringList{QStringLiteral("4")});
}

} // namespace
} // namespace kel::pos::test
