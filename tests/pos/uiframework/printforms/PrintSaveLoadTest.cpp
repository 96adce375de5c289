/*
 * Drives the dialog that saves, loads, deletes, imports and exports print forms, together with its
 * folder tree and the actions that open the designer and the form set. Run queues a body that acts
 * on the dialog once it shows, then starts it and returns whether it was accepted; sort and name
 * travel in and out by reference. The results are checked in the table, in the window's report or
 * in files on disk. Several tests count or list the rows seeded in SetUp, so a row added there
 * changes their expectations.
 */
#include "PrintFormsFixture.h"

#include "uiframework/printforms/FolderTree.h"
#include "uiframework/printforms/PrintManAction.h"
#include "uiframework/printforms/PrintSaveLoad.h"

#include "foundation/db/IBCQuery.h"
#include "text/CodePage.h"

#include "ModalDriver.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

namespace kel::pos::test {
namespace {

// A row as isql reads it: the stored bytes in hex (REP_NAME cast to octets makes the whole row
// octets; the database keeps texts in cp1251).
QString Hex(const QString& text) { return QString::fromLatin1(toCp1251(text).toHex().toUpper()); }

// ASSERT_TRUE needs a void function and leaves just this helper on failure. The file is flushed
// and closed when f goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class PrintSaveLoadTest : public PrintFormsFixture {
protected:
    void SetUp() override
    {
        PrintFormsFixture::SetUp();
        // Creator 0 makes this the reference form: it is drawn in blue, and it can be neither
        // deleted nor overwritten. The other rows leave the creator to the database.
        StoreForm(QStringLiteral("POS\\Товары\\Эталон"), GoodsTemplate(QStringLiteral("Эталон")), {}, 0);
        StoreForm(QStringLiteral("POS\\Товары\\Своя"), GoodsTemplate(QStringLiteral("Своя")), QStringLiteral("NAME"));
        StoreForm(QStringLiteral("POS\\Товары\\Удаленная"), GoodsTemplate(), {}, {}, 1);
        StoreForm(QStringLiteral("POS\\Товары\\Архив\\Старая"), GoodsTemplate(QStringLiteral("Старая")));
        StoreForm(QStringLiteral("POS\\Касса\\Чек"), GoodsTemplate(QStringLiteral("Чек")));
        // Made after the rows are stored, so its form list already contains them.
        w = &NewWindow(QStringLiteral("frmGoodsS"), QStringLiteral("Товары"));
        // A title no stored form has. Finding "Новая" in a row proves that the window's current
        // template was saved; finding another title in the report proves that a load replaced it.
        w->report->LoadFromBytes(GoodsTemplate(QStringLiteral("Новая")));
    }
    void TearDown() override
    {
        // The hook is static and the tests' hooks capture their local variables, so it is removed
        // here even if a test ended early.
        TfrmPrintSaveLoad::SetFileDialogHook({});
        PrintFormsFixture::TearDown();
    }

    // Runs the dialog, the body acting on it once it shows.
    bool Run(bool save, QString& sort, QString& name, std::function<void(TfrmPrintSaveLoad*)> body)
    {
        // Has to be queued first, since Exec does not return until the dialog closes. A body must
        // therefore end by accepting or cancelling it.
        WhenShown<TfrmPrintSaveLoad>(std::move(body));
        // "Цена ∨" is the readable sort for the tooltip; the sort that is stored travels in sort.
        return TfrmPrintSaveLoad::Exec(w->pm, QStringLiteral("Товары"), save, QStringLiteral("Цена ∨"), sort, name);
    }
    static QStringList Names(TfrmPrintSaveLoad* d)
    {
        // Leaves the cursor at the end of the query, so a test must locate its row again before
        // acting on the current one.
        QStringList out;
        for (d->qrReps->First(); !d->qrReps->Eof(); d->qrReps->Next())
            out << d->qrReps->FBN(u"RNAME")->AsString();
        return out;
    }
    // The stored rows of the folder: name bytes, creator, deleted, sort, whether a time is set.
    QStringList Stored()
    {
        // In SQL one NULL operand makes the whole concatenation NULL, hence the replacements: -1
        // for a missing creator and an empty text for a missing sort.
        return IsqlRows(QStringLiteral(
            "select cast(rep_name as varchar(250) character set octets) || '|' || coalesce(creator, -1) || '|' || "
            "deleted || '|' || coalesce(sort_fields, '') || '|' || iif(change_time is null, 'none', 'time') "
            "from print_forms where rep_name starting with 'POS\\' order by rep_name"));
    }
    QByteArray StoredXml(const QString& name)
    {
        // The name must be the full REP_NAME, including the root and the folder.
        TIBCQuery q;
        q.SetConnection(con->Connect);
        q.SetTransaction(con->trRead);
        q.SetSQL(QStringLiteral("select rep_xml from print_forms where rep_name = :n"));
        q.ParamByName(u"n")->SetAsString(name);
        q.Open();
        return q.FBN(u"REP_XML")->AsBytes();
    }

    // Points into the fixture's windows, which own it.
    Window* w = nullptr;
};

TEST_F(PrintSaveLoadTest, SavingRefusesAReferenceNameReplacesAnEditableOneAndRecreatesADeletedOne)
{
    // Both values go in as the window's current ones and come back as what was saved.
    QString sort = QStringLiteral("PRICE DESC");
    QString name = QStringLiteral("Своя");
    const bool saved = Run(true, sort, name, [this](TfrmPrintSaveLoad* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Сохранить печатную форму"));
        // Only the folder's own forms, ordered by creator and name; the remembered name offered.
        EXPECT_EQ(Names(d), (QStringList{"Эталон", "Своя"}));
        EXPECT_EQ(d->edName->text(), QStringLiteral("Своя"));
        EXPECT_TRUE(d->cbSaveSort->isChecked());
        EXPECT_EQ(d->cbSaveSort->toolTip(), QStringLiteral("Цена ∨"));
        ASSERT_TRUE(d->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Эталон")));
        // The delete action follows the current row and is off for a reference form.
        EXPECT_FALSE(d->actDelete->isEnabled());
        QColor font, back;
        // Calls the grid's colour handler directly for the current row; font and back are filled
        // in by it, so nothing has to be painted.
        d->Grid->OnGetCellParams(nullptr, d->qrReps->CurrentRow(), font, back);
        EXPECT_EQ(font, QColor(Qt::blue));
        // A search text hiding the reference row does not let its name through.
        d->Grid->SearchPanel()->SetText(QStringLiteral("Своя"));
        d->Grid->SearchPanel()->ApplySearchFilter();
        EXPECT_EQ(Names(d), QStringList{QStringLiteral("Своя")});
        // The blanks around the name are trimmed before the comparison, so this still counts as
        // "Эталон" and is refused.
        d->edName->setText(QStringLiteral(" Эталон "));
        d->btnOk->click();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Имя занято эталонной формой")});
        EXPECT_TRUE(d->isVisible());
        // An empty name is refused as well, and the dialog stays open for another try.
        d->edName->clear();
        d->btnOk->click();
        EXPECT_EQ(messages.value(1), QStringLiteral("Не указано имя формы"));
        d->edName->setText(QStringLiteral("Своя"));
        d->btnOk->click();
    });
    EXPECT_TRUE(saved);
    // Both messages are the refusals above.
    EXPECT_EQ(messages.size(), 2);   // replaced without a question
    EXPECT_EQ(name, QStringLiteral("Своя"));
    EXPECT_EQ(sort, QStringLiteral("PRICE DESC"));
    // The row now holds the report's template in place of its former one, titled "Своя".
    EXPECT_TRUE(StoredXml(QStringLiteral("POS\\Товары\\Своя")).contains(QStringLiteral("Новая").toUtf8()));

    // Starts with a sort so that the empty result shows the effect of the cleared check box.
    QString noSort = QStringLiteral("NAME");
    QString again;
    EXPECT_TRUE(Run(true, noSort, again, [](TfrmPrintSaveLoad* d) {
        EXPECT_TRUE(d->edName->text().isEmpty());
        d->cbSaveSort->setChecked(false);
        // The name belongs to a row marked deleted, which the dialog doesn't list. Saving under it
        // brings it back without a question.
        d->edName->setText(QStringLiteral("Удаленная"));
        d->btnOk->click();
    }));
    EXPECT_EQ(again, QStringLiteral("Удаленная"));
    EXPECT_EQ(noSort, QString());
    // Still five rows, so the deleted form was not stored twice. "Своя|2|0|PRICE DESC|time" reads
    // as creator 2, not deleted, new sort in place of NAME, time set; two bars together mean no
    // sort.
    EXPECT_EQ(Stored(), (QStringList{Hex(QStringLiteral("POS\\Касса\\Чек|2|0||time")),
                                     Hex(QStringLiteral("POS\\Товары\\Архив\\Старая|2|0||time")),
                                     Hex(QStringLiteral("POS\\Товары\\Своя|2|0|PRICE DESC|time")),
                                     Hex(QStringLiteral("POS\\Товары\\Удаленная|2|0||time")),
                                     Hex(QStringLiteral("POS\\Товары\\Эталон|0|0||time"))}));
}

TEST_F(PrintSaveLoadTest, CaptionsHintsAndImagesOfTheDialogsAndTheWindowActions)
{
    QString sort, name;
    Run(true, sort, name, [](TfrmPrintSaveLoad* d) {
        // Built inside the body because the actions belong to the dialog and exist only while it
        // does.
        struct Case {
            QAction* action;
            QString caption;
            int image;
        } cases[] = {
            {d->actLoadFromFile, QStringLiteral("Загрузить из файла"), 15},
            {d->actSaveToFile, QStringLiteral("Сохранить в файл"), 20},
            {d->actDelete, QStringLiteral("Удалить форму"), 13},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(c.action->text(), c.caption);
            EXPECT_EQ(c.action->toolTip(), c.caption);
            // The picture is compared by its index, kept as a dynamic property of the action, so
            // no icon has to be loaded.
            EXPECT_EQ(c.action->property("ImageIndex").toInt(), c.image) << c.caption.toStdString();
        }
        // Save mode: export on, import off.
        EXPECT_TRUE(d->actSaveToFile->isEnabled());
        EXPECT_FALSE(d->actLoadFromFile->isEnabled());
        QStringList labels;
        // Labels are found by type, so the check does not depend on where they sit in the dialog.
        for (const QLabel* l : d->findChildren<QLabel*>())
            labels << l->text();
        EXPECT_TRUE(labels.contains(QStringLiteral("Папка")));
        EXPECT_TRUE(labels.contains(QStringLiteral("Имя формы")));
        EXPECT_TRUE(d->edFolder->isReadOnly());
        EXPECT_EQ(d->cbSaveSort->text(), QStringLiteral("Сохранить сортировку"));
        ASSERT_EQ(d->Grid->Columns().Count(), 1);
        EXPECT_EQ(d->Grid->Columns()[0]->FieldName(), QStringLiteral("RNAME"));
        EXPECT_EQ(d->Grid->Columns()[0]->Title(), QStringLiteral("Название формы"));
        d->btnCancel->click();
    });
    WhenShown<TfrmFolderTree>([](TfrmFolderTree* t) {
        EXPECT_EQ(t->btnOk->toolTip(), QStringLiteral("Ok"));
        EXPECT_EQ(t->btnCancel->toolTip(), QStringLiteral("Отмена"));
        EXPECT_EQ(t->actNewFolder->text(), QStringLiteral("Создать папку"));
        EXPECT_EQ(t->actNewFolder->property("ImageIndex").toInt(), 18);
        t->btnCancel->click();
    });
    QLineEdit edit;
    TTreeNode tree;
    // One path is enough for the tree: its parts become the nested nodes "Касса" and "Чек".
    tree.Build(QStringLiteral("Касса\\Чек"));
    TfrmFolderTree folders;
    EXPECT_FALSE(folders.Exec(tree, &edit));

    struct ActionCase {
        // Owned here although the window is the parent: the actions are destroyed at the end of
        // the test, before TearDown, and a QObject that dies first takes itself off its parent's
        // list.
        std::unique_ptr<TPrintManAction> action;
        QString caption, hint;
        int image;
    };
    ActionCase actions[] = {
        {std::make_unique<TPrintManDesigner>(w->form.get()), QStringLiteral("Дизайнер форм"),
         QStringLiteral("Дизайнер печатных форм"), 19},
        {std::make_unique<TPrintManFormSet>(w->form.get()), QStringLiteral("Набор форм"),
         QStringLiteral("Набор печатных форм"), 21},
    };
    for (const ActionCase& c : actions) {
        EXPECT_EQ(c.action->text(), c.caption);
        EXPECT_EQ(c.action->toolTip(), c.hint);
        EXPECT_EQ(c.action->property("ImageIndex").toInt(), c.image);
        // Update looks for the print manager and switches the action on when there is one.
        c.action->Update();
        EXPECT_TRUE(c.action->isEnabled()) << c.caption.toStdString();
        EXPECT_EQ(c.action->PrintMan(), w->pm);
    }
}

TEST_F(PrintSaveLoadTest, InSaveModeAClickNamesTheRowAndEnterSavesOnlyOverAnEditableOne)
{
    QString sort, name;
    EXPECT_TRUE(Run(true, sort, name, [](TfrmPrintSaveLoad* d) {
        ASSERT_TRUE(d->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Эталон")));
        // The handlers are called directly in place of mouse and key events. A click copies the
        // row's name into the edit even for a reference form.
        d->GridClick();
        EXPECT_EQ(d->edName->text(), QStringLiteral("Эталон"));
        // Cleared so that the next check can tell whether Enter put a name there.
        d->edName->clear();
        d->GridEnter();   // a reference row: nothing
        EXPECT_TRUE(d->edName->text().isEmpty());
        EXPECT_TRUE(d->isVisible());
        ASSERT_TRUE(d->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Своя")));
        // The edit is empty at this point, so the saved name comes from the row itself; replacing
        // an editable form asks no question.
        d->GridEnter();
    }));
    EXPECT_EQ(name, QStringLiteral("Своя"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PrintSaveLoadTest, LoadingTakesTheRowsTemplateNameAndSort)
{
    QString sort, name;
    EXPECT_TRUE(Run(false, sort, name, [](TfrmPrintSaveLoad* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Загрузить печатную форму"));
        // The bottom panel has no use when loading, as nothing is named or stored.
        EXPECT_FALSE(d->pnlBottom->isVisible());
        ASSERT_TRUE(d->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Своя")));
        d->btnOk->click();
    }));
    EXPECT_EQ(name, QStringLiteral("Своя"));
    EXPECT_EQ(sort, QStringLiteral("NAME"));
    // The template went straight into the window's report, replacing "Новая".
    EXPECT_EQ(w->report->FindObject(u"mTitle")->Prop(u"Text"), QStringLiteral("Своя"));

    // An empty folder: nothing to load, the dialog stays.
    EXPECT_FALSE(Run(false, sort, name, [this](TfrmPrintSaveLoad* d) {
        // Changing the text alone is not relied on here; OpenReps reads the forms of the new
        // folder, which has none.
        d->edFolder->setText(QStringLiteral("Пусто"));
        d->OpenReps();
        d->btnOk->click();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Не выбрано ни одной печатной формы")});
        EXPECT_TRUE(d->isVisible());
        d->btnCancel->click();
    }));
}

TEST_F(PrintSaveLoadTest, DeletingAskFirstAndMarksTheRowDeleted)
{
    QString sort, name;
    // Set before the dialog runs, since the hook looks at it when the question comes up. The first
    // delete is thus declined and the row stays.
    answer = QMessageBox::No;
    Run(false, sort, name, [this](TfrmPrintSaveLoad* d) {
        ASSERT_TRUE(d->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Своя")));
        ASSERT_TRUE(d->actDelete->isEnabled());
        d->actDelete->trigger();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Удалить печатную форму \"Своя\" ?")});
        EXPECT_EQ(Names(d), (QStringList{"Эталон", "Своя"}));
        answer = QMessageBox::Yes;
        // Names has moved the cursor to the end, so the row is located once more.
        ASSERT_TRUE(d->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Своя")));
        d->actDelete->trigger();
        EXPECT_EQ(Names(d), QStringList{QStringLiteral("Эталон")});
        d->btnCancel->click();
    });
    // The row leaves the dialog's list but stays in the table, marked 1. It is found by its sort
    // NAME, which no other seeded row has.
    EXPECT_EQ(IsqlRows(QStringLiteral("select deleted || '|' || iif(change_time is null, 'no time', 'time') from "
                                      "print_forms where rep_name like 'POS\\%' and sort_fields = 'NAME'")),
              QStringList{QStringLiteral("1|time")});
}

TEST_F(PrintSaveLoadTest, ImportTakesTheDescriptorOrTheFileNameAndAnOldSortFile)
{
    const QString dir = TempFile(QStringLiteral("import"));
    QDir().mkpath(dir);
    // The sort file holds field names and then one digit per field, 1 for ascending and 0 for
    // descending: "NAME;PRICE" with "10" gives "NAME;PRICE DESC". With fewer digits than fields
    // the sort is dropped. A descriptor wins over both the file name and the sort file, so the
    // last case yields QTTY DESC, not NAME.
    struct Case {
        const char* file;
        QByteArray srt;        // empty: no sort file
        QByteArray dsc;        // empty: no descriptor
        QString name, sort;
    } cases[] = {
        {"Импорт", toCp1251(QStringLiteral("NAME;PRICE\r\n10\r\n")), {}, QStringLiteral("Импорт"),
         QStringLiteral("NAME;PRICE DESC")},
        {"Короткий", "NAME;PRICE\r\n1\r\n", {}, QStringLiteral("Короткий"), QString()},
        {"Без сортировки", {}, {}, QStringLiteral("Без сортировки"), QString()},
        {"Описанный", "NAME\r\n1\r\n",
         toCp1251(QStringLiteral("RepName=Касса\\Отчет\r\nFullName=POS\\Касса\\Отчет\r\nSortFields=QTTY DESC\r\n")),
         QStringLiteral("Касса\\Отчет"), QStringLiteral("QTTY DESC")},
    };
    for (const Case& c : cases) {
        const QString base = dir + u'/' + QString::fromUtf8(c.file);
        WriteFile(base + QStringLiteral(".fr3"), GoodsTemplate(QString::fromUtf8(c.file)));
        if (!c.srt.isEmpty())
            WriteFile(base + QStringLiteral(".srt"), c.srt);
        if (!c.dsc.isEmpty())
            WriteFile(base + QStringLiteral(".dsc"), c.dsc);
        QStringList asked;
        // Stands in for the file dialog. The first character of the record is the mode, 0 for
        // opening and 1 for saving, followed by the title.
        TfrmPrintSaveLoad::SetFileDialogHook([&](bool save, const QString& title, const QString&) {
            asked << QString::number(save) + title;
            return base + QStringLiteral(".fr3");
        });
        // Starts with "ID" so that a case without a sort shows that import clears the former one.
        QString sort = QStringLiteral("ID"), name;
        // A successful import accepts the dialog by itself; the body clicks nothing else.
        EXPECT_TRUE(Run(false, sort, name, [](TfrmPrintSaveLoad* d) { d->actLoadFromFile->trigger(); })) << c.file;
        EXPECT_EQ(asked, QStringList{QStringLiteral("0Загрузить из файла")});
        EXPECT_EQ(name, c.name) << c.file;
        EXPECT_EQ(sort, c.sort) << c.file;
        // The title comes from the .fr3 file even when a descriptor gives the form another name.
        EXPECT_EQ(w->report->FindObject(u"mTitle")->Prop(u"Text"), QString::fromUtf8(c.file));
    }
    // Nothing was stored.
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from print_forms")), QStringList{QStringLiteral("5")});
}

TEST_F(PrintSaveLoadTest, ExportWritesTheTemplateAndACp1251DescriptorAndStaysOpen)
{
    // Has no extension: the export adds .fr3 for the template and .dsc for the descriptor.
    const QString base = TempFile(QStringLiteral("Экспорт"));
    QStringList proposed;
    TfrmPrintSaveLoad::SetFileDialogHook([&](bool save, const QString&, const QString& name) {
        proposed << QString::number(save) + name;
        return base;
    });
    QString sort = QStringLiteral("PRICE DESC"), name;
    EXPECT_FALSE(Run(true, sort, name, [this](TfrmPrintSaveLoad* d) {
        // Refused for lack of a name before a file is asked for, which is why just one proposal is
        // recorded below.
        d->actSaveToFile->trigger();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Не указано имя формы")});
        d->edName->setText(QStringLiteral("Экспорт"));
        d->actSaveToFile->trigger();
        EXPECT_TRUE(d->isVisible());
        // Export does not accept the dialog, so the test has to close it, and Run returns false.
        d->btnCancel->click();
    }));
    EXPECT_EQ(proposed, QStringList{QStringLiteral("1Экспорт.fr3")});
    // Decoded by an outside tool, so an error in the program's own cp1251 conversion can't hide
    // itself.
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("CP1251"), QStringLiteral("-t"),
                                          QStringLiteral("UTF-8"), base + QStringLiteral(".dsc")});
    ASSERT_TRUE(iconv.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(iconv.readAllStandardOutput()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
              (QStringList{"RepName=Экспорт", "FullName=POS\\Товары\\Экспорт", "SortFields=PRICE DESC", "Creator=2"}));
    // Reading the file into a fresh report shows that it is a complete template with the window's
    // current title.
    TKelReport back;
    back.LoadFromFile(base + QStringLiteral(".fr3"));
    EXPECT_EQ(back.FindObject(u"mTitle")->Prop(u"Text"), QStringLiteral("Новая"));
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from print_forms")), QStringList{QStringLiteral("5")});
}

TEST_F(PrintSaveLoadTest, TheFolderButtonOffersStoredFoldersAndTheHomeFolder)
{
    QString sort, name;
    Run(true, sort, name, [](TfrmPrintSaveLoad* d) {
        // Queued from inside the first dialog's body, because the tree is a second modal window
        // opened by the action below.
        WhenShown<TfrmFolderTree>([](TfrmFolderTree* t) {
            QStringList rows;
            for (int r = 0; r < t->tbTree->RecordCount(); ++r)
                rows << t->tbTree->DisplayTextAt(r, t->tbTree->FBN(u"Caption"));
            // Folders come before forms on each level: "Архив" with its content stands ahead of
            // "Своя" and "Эталон". The deleted form is missing.
            EXPECT_EQ(rows, (QStringList{"Касса", "Чек", "Товары", "Архив", "Старая", "Своя", "Эталон"}));
            EXPECT_EQ(t->CurrentNode()->FullName(), QStringLiteral("Товары"));
            // The tree opens on the dialog's folder, so the search for "Касса" has to start one
            // level up; Find returns the node through its last argument.
            TTreeNode* cash = t->CurrentNode()->Parent;
            TTreeNode* node = nullptr;
            ASSERT_TRUE(cash->Find(QStringLiteral("Касса"), true, node));
            t->GoToNode(node);
            t->btnOk->click();
        });
        d->actFolder->trigger();
        EXPECT_EQ(d->edFolder->text(), QStringLiteral("Касса"));
        EXPECT_EQ(Names(d), QStringList{QStringLiteral("Чек")});
        // A new folder lives in this dialog's tree only.
        WhenShown<TfrmFolderTree>([](TfrmFolderTree* t) {
            t->actNewFolder->trigger();
            // The new row is opened for editing in place, and its editor is the widget at the
            // current row's index. It was created under "Касса", the folder chosen before.
            auto* editor = qobject_cast<QLineEdit*>(t->Grid->indexWidget(t->Model->IndexOfRow(t->tbTree->CurrentRow())));
            ASSERT_TRUE(editor);
            editor->setText(QStringLiteral("Смены"));
            // The typed name was not confirmed with Enter; OK has to take it over all the same.
            t->btnOk->click();
        });
        d->actFolder->trigger();
        EXPECT_EQ(d->edFolder->text(), QStringLiteral("Касса\\Смены"));
        EXPECT_TRUE(Names(d).isEmpty());
        d->btnCancel->click();
    });
    Run(true, sort, name, [](TfrmPrintSaveLoad* d) {
        WhenShown<TfrmFolderTree>([](TfrmFolderTree* t) {
            // The seven nodes of the stored forms: "Смены" was not kept, because no form was saved
            // in it.
            EXPECT_EQ(t->tbTree->RecordCount(), 7);
            t->btnCancel->click();
        });
        d->actFolder->trigger();
        // Cancelling the tree leaves the folder as it was.
        EXPECT_EQ(d->edFolder->text(), QStringLiteral("Товары"));
        d->btnCancel->click();
    });
}

} // namespace
} // namespace kel::pos::test
