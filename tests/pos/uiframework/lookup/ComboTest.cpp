// The data-aware lookup combo: what the drop-down reads from it (lookup field, own list,
// drop-down box), what it shows and what it writes.
#include "LookupFixture.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

using Combo = LookupFixture;

// Each case opens the form on a differently bound combo and checks what it took over. The box's
// list replaces the dataset and the columns, but the key field still comes from the combo's own
// settings or, for a lookup field, from that field: the last case reads list with key ID, not
// CODE.
TEST_F(Combo, TheDropDownReadsItsOwnerByTheRules)
{
    TMemTable list;   // the combo's own list or the box's
    list.AddField(QStringLiteral("CODE"), ftInteger);
    list.AddField(QStringLiteral("ID"), ftInteger);
    list.AddField(QStringLiteral("TITLE"), ftString, 20);
    list.AddField(QStringLiteral("KIND"), ftString, 20);
    list.Open();
    // CODE and ID are equal in both records, so key 3 finds its record by either; the cases tell
    // the two key fields apart by name.
    list.AppendRecord({1, 1, QStringLiteral("Рецептурный"), QStringLiteral("А")});
    list.AppendRecord({3, 3, QStringLiteral("Склад"), QStringLiteral("Б")});

    struct Case {
        const char* name;
        const char* dataField;
        bool ownList;      // ListSource = list, KeyFieldName CODE, ListFieldName TITLE
        bool boxList;      // DropDownBox.ListSource = list, ListFieldNames TITLE;KIND
        TDataSet* dataSet;
        const char* keyField;
        const char* columnFields;
        int keyValue;
    };
    const Case cases[] = {
        {"lookup field", "DEP_NAME", false, false, &deps, "ID", "NAME", 3},
        {"key field with its own list", "DEP_ID", true, false, &list, "CODE", "TITLE", 3},
        {"own list and drop-down box", "DEP_ID", true, true, &list, "CODE", "TITLE;KIND", 3},
        {"lookup field and drop-down box", "DEP_NAME", false, true, &list, "ID", "TITLE;KIND", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* cb = new TDBLookupComboboxEh(host.get());
        cb->SetDataSource(dsDocs);
        cb->SetDataField(QString::fromLatin1(c.dataField));
        if (c.ownList) {
            cb->SetListSource(&list);
            cb->SetKeyFieldName(QStringLiteral("CODE"));
            cb->SetListFieldName(QStringLiteral("TITLE"));
        }
        if (c.boxList) {
            cb->DropDownBox().ListSource = &list;
            cb->DropDownBox().ListFieldNames = QStringLiteral("TITLE;KIND");
        }
        host->show();
        {
            // The form is built on the combo and lives in an inner block, so it is gone before the
            // combo is deleted.
            TfrmDropDownLookup f(cb);
            f.Execute(cb);
            EXPECT_EQ(f.DataSet(), c.dataSet);
            EXPECT_EQ(f.KeyField(), QString::fromLatin1(c.keyField));
            EXPECT_EQ(f.ColumnFields(), QString::fromLatin1(c.columnFields));
            EXPECT_EQ(f.KeyValue().toInt(), c.keyValue);
            f.CloseUp(false);
        }
        delete cb;
    }
}

// Two combos on the same record, with different lists behind them. In record 1 DEP_ID is 3: the
// lookup combo shows Склад, while the keyed one looks 3 up under CODE and shows три.
TEST_F(Combo, ShowsTheListValueAndFollowsTheRecord)
{
    TMemTable list;
    list.AddField(QStringLiteral("CODE"), ftInteger);
    list.AddField(QStringLiteral("TITLE"), ftString, 20);
    list.Open();
    list.AppendRecord({1, QStringLiteral("один")});
    list.AppendRecord({3, QStringLiteral("три")});
    TDBLookupComboboxEh* lookup = MakeCombo();
    auto* keyed = new TDBLookupComboboxEh(host.get());
    keyed->SetDataSource(dsDocs);
    keyed->SetDataField(QStringLiteral("DEP_ID"));
    keyed->SetListSource(&list);
    keyed->SetKeyFieldName(QStringLiteral("CODE"));
    keyed->SetListFieldName(QStringLiteral("TITLE"));
    struct Row {
        int recNo;
        QString lookupText;
        QString keyedText;
        int key;
    };
    const Row rows[] = {{1, QStringLiteral("Склад"), QStringLiteral("три"), 3},
                        {2, QStringLiteral("Рецептурный"), QStringLiteral("один"), 1}};
    for (const Row& r : rows) {
        // Only the record moves; nothing is set on the combos, so a changed text shows that they
        // follow the dataset.
        docs.SetRecNo(r.recNo);
        EXPECT_EQ(lookup->text(), r.lookupText);
        EXPECT_EQ(lookup->KeyValue().toInt(), r.key);
        EXPECT_EQ(keyed->text(), r.keyedText);
        EXPECT_EQ(keyed->KeyValue().toInt(), r.key);
    }
    // The text cannot be typed over: it changes only through the list.
    EXPECT_TRUE(lookup->QLineEdit::isReadOnly());
}

TEST_F(Combo, SettingTheKeyWritesTheKeyFieldUnlessReadOnly)
{
    TDBLookupComboboxEh* cb = MakeCombo();
    // Setting the key puts the dataset into edit and writes the field, but does not post.
    cb->SetKeyValue(2);
    EXPECT_EQ(docs.State(), dsEdit);
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 2);
    EXPECT_EQ(cb->text(), QStringLiteral("Ручная продажа"));
    docs.Post();

    // The Post before this brings the dataset back to browse, so dsBrowse below shows that key 4
    // started no edit.
    cb->SetReadOnly(true);
    cb->SetKeyValue(4);
    EXPECT_EQ(docs.State(), dsBrowse);
    EXPECT_EQ(docs.FBN(u"DEP_ID")->AsInteger(), 2);
    EXPECT_EQ(cb->KeyValue().toInt(), 2);   // shows the field's value again
    EXPECT_EQ(cb->text(), QStringLiteral("Ручная продажа"));
}

TEST_F(Combo, F4AndAltDownOpenTheList)
{
    const QKeyCombination keys[] = {QKeyCombination(Qt::Key_F4), QKeyCombination(Qt::AltModifier, Qt::Key_Down)};
    for (const QKeyCombination k : keys) {
        TDBLookupComboboxEh* cb = MakeCombo();
        QTest::keyClick(cb, k.key(), k.keyboardModifiers());
        // A form of another class gives null here, as does a key that opened nothing.
        auto* f = qobject_cast<TfrmDropDownLookup*>(cb->DropDownForm());
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->isVisible());
        // Placed under the combo (the window system may add its frame).
        const QPoint under = cb->mapToGlobal(QPoint(0, cb->height()));
        // Four pixels are allowed sideways and downwards; the list must not start above the
        // combo's lower edge and cover it.
        EXPECT_LE(std::abs(f->geometry().left() - under.x()), 4);
        EXPECT_GE(f->geometry().top(), under.y());
        EXPECT_LE(f->geometry().top(), under.y() + 4);
        Key(f, Qt::Key_Escape);
        delete cb;
        QApplication::processEvents();
    }
}

} // namespace
