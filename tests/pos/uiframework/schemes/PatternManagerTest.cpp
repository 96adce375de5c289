// The scheme manager on an embedded database: both ways of saving and a row of an older
// program load into one document; names that are hidden, missing or deleted; the per-user
// hidden list; the menu.
#include "SchemesFixture.h"
#include "ModalDriver.h"

#include "uiframework/schemes/PatternXml.h"

#include "foundation/KelExcept.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace kel::pos::test {
namespace {

using PatternManagerTest = SchemesFixture;

// Each way of storing leaves different bytes behind, so the test first loads all three schemes
// back through LoadPatternN and compares content, then reads the raw rows to pin down how the two
// save paths differ.
TEST_F(PatternManagerTest, BothSavePathsAndALegacyRowLoadIntoOneDocument)
{
    EXPECT_EQ(pm->Folder(), QStringLiteral("Display"));
    // A deep copy, so that clearing or reloading doc further down cannot touch source, which is
    // still needed for the legacy row.
    doc = source.cloneNode(true).toDocument();
    ASSERT_TRUE(pm->SavePatternN(QStringLiteral("Через менеджер"), true));
    EXPECT_EQ(pm->LastLoadPattern, QStringLiteral("Через менеджер"));
    // The dialog's save, under a name typed with a leading "\".
    WhenShown<TfrmPatternSaveLoad>([](TfrmPatternSaveLoad* d) {
        d->edName->setText(QStringLiteral("\\Через диалог"));
        d->btnOk->click();
    });
    // SavePattern blocks while its dialog is open, so the handler that fills and confirms it has
    // to be registered beforehand. The name comes back without the typed backslash, as the next
    // check shows.
    ASSERT_TRUE(pm->SavePattern(QStringLiteral("Новая")));
    EXPECT_EQ(pm->LastLoadPattern, QStringLiteral("Через диалог"));
    // The last argument is the creator level. Level 1 keeps this row out of the creator = 2 query
    // below, which is meant to see just the two rows written by the manager and the dialog.
    StoreRow(QStringLiteral("POS\\Display\\Старая"), LegacyBytes(source), 1);

    // StoreRow writes to the table behind the manager's back, so the list has to be read again
    // before LoadPatternN can find the legacy name.
    pm->BuildPatternList();
    for (const char* name : {"Через менеджер", "Через диалог", "Старая"}) {
        SCOPED_TRACE(name);
        // Emptied on every pass; otherwise the content of the scheme loaded before would satisfy
        // the checks even if this load did nothing.
        doc.clear();
        ASSERT_TRUE(pm->LoadPatternN(QString::fromUtf8(name)));
        EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("Model")), QStringLiteral("ВКП-80К"));
        // Cyrillic letters together with the ruble sign make a wrongly decoded text visible here,
        // where a plain ASCII value would pass.
        EXPECT_EQ(doc.documentElement().toElement().elementsByTagName(QStringLiteral("Text")).at(0).toElement().text(),
                  QStringLiteral("Сумма: 1 234,50 ₽"));
        EXPECT_EQ(doc.documentElement().toElement().elementsByTagName(QStringLiteral("Command")).count(), 2);
        EXPECT_EQ(pm->LastLoadPattern, QString::fromUtf8(name));
    }

    // Our rows as isql reads them: the creator level filled by the database, live, the text
    // beginning with the utf-8 declaration and holding "ВКП" as UTF-8 bytes (D0 92 D0 9A D0 9F),
    // the manager's lines joined by CR LF. isql talks without a character set: text columns are
    // cast to UTF-8 so they arrive as such.
    const QStringList rows = IsqlRows(QStringLiteral(
        "select cast(f.rep_name as varchar(250) character set utf8) || '|' || f.creator || '|' || f.deleted || '|' || "
        "cast(substring(f.rep_xml from 1 for 60) as varchar(60) character set utf8) || '|' || "
        "sign(position(x'D092D09AD09F' in f.rep_xml)) || '|' || sign(position(x'0D0A' in f.rep_xml)) "
        "from print_forms f where f.rep_name starting with 'POS\\Display\\' and f.creator = 2 order by 1"));
    // Sorted by name, the dialog's row comes first: "Через д" precedes "Через м".
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("POS\\Display\\Через диалог|2|0|<?xml version='1.0' encoding='utf-8'?>")))
        << rows[0].toStdString();
    // sign() turns a found position into 1 and a missing one into 0. The dialog's row therefore
    // holds the UTF-8 bytes of "ВКП" but no CR LF.
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|1|0"))) << rows[0].toStdString();
    // This declaration is 54 characters long, so it fits whole into the 60 that the query cuts
    // off. It differs from the dialog's by its double quotes and the standalone part.
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral(
        "POS\\Display\\Через менеджер|2|0|<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>")))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral("|1|1"))) << rows[1].toStdString();
}

// Every case must yield the same word from different bytes, so a failure points at the one rule of
// recognition named in the trace.
TEST_F(PatternManagerTest, StoredTextIsDecodedByMarkPatternOrDeclaration)
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><a>Ёлка</a>");
    // Without the WriteBom flag these encoders emit no byte order mark. The cases add the mark by
    // hand, and the one without it really has none.
    QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
    struct Case {
        const char* name;
        // A QByteArray carries its own length. UTF-16 text has a zero byte in each ASCII
        // character, which would end a plain C string after the first one.
        QByteArray bytes;
    };
    // The fourth case contradicts itself: it declares utf-8 but is UTF-16LE without a mark, so its
    // bytes begin 3C 00 3F 00 and that pattern has to win over the declaration. In the fifth, A8
    // EB EA E0 is "Ёлка" in windows-1251, and the declaration is the one clue.
    const Case cases[] = {
        {"utf-8 mark", QByteArray("\xEF\xBB\xBF") + text.arg(u"utf-8").toUtf8()},
        {"utf-16le mark", QByteArray("\xFF\xFE") + QByteArray(le.encode(text.arg(u"utf-16")))},
        {"utf-16be mark", QByteArray("\xFE\xFF") + QByteArray(be.encode(text.arg(u"utf-16")))},
        {"utf-16le under utf-8", le.encode(text.arg(u"utf-8"))},
        {"declared windows-1251", QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xA8\xEB\xEA\xE0</a>")},
        {"plain utf-8", text.arg(u"utf-8").toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument d;
        LoadXmlDocument(d, c.bytes);
        EXPECT_EQ(d.documentElement().text(), QStringLiteral("Ёлка"));
    }
    QDomDocument d;
    // Tags that do not match must end in an exception rather than in an empty or half-filled
    // document.
    EXPECT_THROW(LoadXmlDocument(d, "<a><b></a>"), Exception);
}

// The messages are compared in full, hence try and catch instead of EXPECT_THROW; ADD_FAILURE
// catches the case where nothing is thrown.
TEST_F(PatternManagerTest, HiddenMissingAndDeletedNamesGiveTheirMessages)
{
    StoreRow(QStringLiteral("POS\\Display\\Основная"), source.toByteArray());
    // The last argument marks the row as deleted, so the list never takes it in and its name gives
    // the same message as one that was never stored.
    StoreRow(QStringLiteral("POS\\Display\\Удалённая"), source.toByteArray(), 1, 1);
    pm->BuildPatternList();
    // Must follow BuildPatternList, because hiding a name that is not in the list has no effect.
    pm->SetPatternVisible(QStringLiteral("Основная"), false);
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"Основная", "Ошибка загрузки шаблона : Шаблон не активен : Основная"},
        {"Нет такой", "Ошибка загрузки шаблона : Не найден шаблон Нет такой"},
        {"Удалённая", "Ошибка загрузки шаблона : Не найден шаблон Удалённая"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            pm->LoadPatternN(QString::fromUtf8(c.name));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // An empty name is not an error: the call returns false and throws nothing.
    EXPECT_FALSE(pm->LoadPatternN(QString()));
    // "Основная" is still hidden at this point, yet the message is about the missing document, so
    // that check comes before the one for visibility.
    pm->SetPattern(nullptr);
    try {
        pm->LoadPatternN(QStringLiteral("Основная"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка загрузки шаблона : Хранилище не определено"));
    }
    // A manager with a document but no folder. The message comes without the usual "Ошибка
    // загрузки шаблона" prefix.
    TPatternManager bare;
    bare.SetPattern(&doc);
    try {
        bare.LoadPatternN(QStringLiteral("Основная"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не инициализировано свойство TFileMenu.Folder"));
    }
    // A row gone since the list was read.
    pm->SetPattern(&doc);
    // Done before the update, since a change of visibility rebuilds the list. In the other order
    // the deleted row would drop out of the list and the lookup by name would fail first, with a
    // different message.
    pm->SetPatternVisible(QStringLiteral("Основная"), true);
    db->execute(QStringLiteral("update PRINT_FORMS set DELETED = 1 where REP_NAME = ?"),
                {QStringLiteral("POS\\Display\\Основная")});
    try {
        pm->LoadPatternN(QStringLiteral("Основная"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The name passed the list, so the failure comes from reading the row itself and gives the
        // full stored name with root and folder.
        EXPECT_EQ(e.message(), QStringLiteral("Схема настройки POS\\Display\\Основная не найдена"));
    }
}

TEST_F(PatternManagerTest, FoldersComeFromTheProgramRootAndTheTrimmedFolder)
{
    struct Case {
        const char* folder;
        const char* kept;
        const char* full;
    };
    const Case cases[] = {
        {"Display", "Display", "POS\\Display\\"},
        {" \\Display\\Табло\\ ", "Display\\Табло", "POS\\Display\\Табло\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        pm->SetFolder(QString::fromUtf8(c.folder));
        EXPECT_EQ(pm->Folder(), QString::fromUtf8(c.kept));
        EXPECT_EQ(pm->FullFolder(), QString::fromUtf8(c.full));
    }
    EXPECT_EQ(TPatternManager::RootFolder(), QStringLiteral("POS\\"));
    EXPECT_EQ(TPatternManager::GetFullFolder(QStringLiteral("Display")), QStringLiteral("POS\\Display\\"));
    // Before the program has set its root nothing is read.
    glAppPrintRoot.clear();
    try {
        pm->BuildPatternList();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не инициализирована глобальная переменная glAppPrintRoot"));
    }
    // The root is a global, so it is put back for whatever runs later in the same process.
    glAppPrintRoot = QStringLiteral("POS");
}

TEST_F(PatternManagerTest, SetPatternVisibleWritesOnlyAChangeAndTheMenuFollows)
{
    StoreRow(QStringLiteral("POS\\Display\\Основная"), source.toByteArray());
    StoreRow(QStringLiteral("POS\\Display\\Запасная"), source.toByteArray());
    int rebuilt = 0;
    // Counts how often the list is built, which shows whether a call to SetPatternVisible had any
    // effect.
    pm->OnAfterPatternList = [&](TPatternManager&) { ++rebuilt; };
    pm->BuildPatternList();
    ASSERT_EQ(rebuilt, 1);

    // Showing a shown scheme and hiding one not listed write nothing and rebuild nothing.
    pm->SetPatternVisible(QStringLiteral("Основная"), true);
    pm->SetPatternVisible(QStringLiteral("Нет такой"), false);
    EXPECT_EQ(StoredHidden(), QStringLiteral("<none>"));
    EXPECT_EQ(rebuilt, 1);

    pm->SetPatternVisible(QStringLiteral("Основная"), false);
    EXPECT_EQ(StoredHidden(), QStringLiteral("Основная"));
    EXPECT_EQ(rebuilt, 2);
    pm->SetPatternVisible(QStringLiteral("Запасная"), false);
    // One string holds all hidden names, separated by commas, with the one hidden later at the
    // end.
    EXPECT_EQ(StoredHidden(), QStringLiteral("Основная,Запасная"));
    // Hiding a hidden one: nothing.
    pm->SetPatternVisible(QStringLiteral("Основная"), false);
    // Three builds in all: the first one and one for each of the two schemes hidden. The repeated
    // call adds none.
    EXPECT_EQ(rebuilt, 3);
    pm->SetPatternVisible(QStringLiteral("Запасная"), true);
    EXPECT_EQ(StoredHidden(), QStringLiteral("Основная"));
    // The list in memory has to agree with the stored string after the change.
    EXPECT_EQ(pm->PatternList().Invisibles(), QStringLiteral("Основная"));

    // Without a store nothing is hidden at all.
    TPatternManager bare;
    bare.SetFolder(QStringLiteral("Display"));
    bare.BuildPatternList();
    bare.SetPatternVisible(QStringLiteral("Запасная"), false);
    // Find is dereferenced at once, so this also relies on the list being readable without a store
    // for hidden names.
    EXPECT_TRUE(bare.PatternList().Find(QStringLiteral("Запасная"))->Visible);
}

TEST_F(PatternManagerTest, MenuOffersVisibleSchemesBySubFolderAndLoadsTheClickedOne)
{
    StoreRow(QStringLiteral("POS\\Display\\Основная"), source.toByteArray());
    StoreRow(QStringLiteral("POS\\Display\\Архив\\Старая"), LegacyBytes(source));
    StoreRow(QStringLiteral("POS\\Display\\Скрытая"), source.toByteArray());
    // Lies under the same root but in another folder, so it must not get into the menu.
    StoreRow(QStringLiteral("POS\\Other\\Чужая"), source.toByteArray());
    QMenu menu;
    menu.addAction(QStringLiteral("Своё"));
    pm->SetMenu(&menu);
    int loaded = -1;
    pm->OnAfterLoadPattern = [&](TPatternManager&, int index) { loaded = index; };
    pm->BuildPatternList();
    // The name has to be in the list before it can be hidden, hence the build just above.
    pm->SetPatternVisible(QStringLiteral("Скрытая"), false);
    for (int round = 0; round < 2; ++round) {   // a rebuild replaces the items, keeps the owner's
        SCOPED_TRACE(round);
        pm->BuildPatternList();
        const QList<QAction*> items = menu.actions();
        // The owner's own item, a separator, the sub-menu for "Архив" and "Основная". The hidden
        // scheme and the one from the other folder are missing.
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0]->text(), QStringLiteral("Своё"));
        EXPECT_TRUE(items[1]->isSeparator());
        ASSERT_TRUE(items[2]->menu());
        EXPECT_EQ(items[2]->menu()->title(), QStringLiteral("Архив"));
        EXPECT_EQ(items[3]->text(), QStringLiteral("Основная"));
    }
    // Taken only after the last rebuild, because a rebuild replaces the manager's items and an
    // earlier pointer would no longer be in the menu.
    QAction* old = menu.actions()[2]->menu()->actions().value(0);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->text(), QStringLiteral("Старая"));
    old->trigger();
    // The item shows just "Старая", but the list knows the scheme by its path below the folder, so
    // the click has to lead back to "Архив\Старая".
    EXPECT_EQ(loaded, pm->PatternList().IndexOf(QStringLiteral("Архив\\Старая")));
    EXPECT_EQ(pm->LastLoadPattern, QStringLiteral("Архив\\Старая"));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("Port")), QStringLiteral("COM2"));
}

TEST_F(PatternManagerTest, ListIsBuiltWhenTheOwnerShows)
{
    StoreRow(QStringLiteral("POS\\Display\\Основная"), source.toByteArray());
    // Storing a row does not fill the list, and neither has the fixture; the show event of the
    // owning form does.
    EXPECT_EQ(pm->PatternList().Count(), 0);
    form->show();
    EXPECT_EQ(pm->PatternList().Count(), 1);
    form->close();
}

} // namespace
} // namespace kel::pos::test
