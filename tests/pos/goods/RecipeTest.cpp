// Prescriptions over the embedded database: the module and dictionary 77, the prescription and
// organisation dialogs (guarantee sum, the type fixed after creation, a new organisation at
// once in the list, 64-bit ids), and the list of valid prescriptions with its new and edit
// actions.
#include "goods/RecipeChoice.h"
#include "goods/RecipeDM.h"
#include "goods/RecipeEdit.h"
#include "goods/RecipeOrgEdit.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "DialogDriver.h"
#include "TestDatabase.h"
#include "app/PosModules.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace kel::pos::test {
namespace {

// Every test runs on a database created in SetUp and dropped in TearDown. Everything built on it
// (the connection, the modules and the queries) hangs on one owner object, so resetting that owner
// ends the program side while the database still exists.
class RecipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The numbered parts build the schema and the starting rows. The tests count on
        // organisations 3001 (type 1) and 3002 (type 2) being there, and on no prescription of
        // their own, which is why they add those with Stored.
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                              QStringLiteral("12-pos-logon"), QStringLiteral("30b-pos-goods-info")});
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        new TdmUsers(owner.get());
        // The dictionaries are registered before TdmRecipe is constructed; the first test then
        // expects the module's qrRecipeOrgs to be among the data sets of dictionary 77.
        RegisterRecipeDics();
        recipe = new TdmRecipe(owner.get());
        // Errors that the data layer would report to the user land in the errors list instead. An
        // exception_ptr can only be inspected by rethrowing it, hence the throw inside the
        // handler. Errors thrown straight to the caller, as by a field assignment, do not come
        // this way and the tests catch those themselves.
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                errors << QString::fromUtf8(ex.what());
            }
        });
        today = Query(QStringLiteral("select current_date as D from rdb$database"))->FBN(u"D")->AsDateTime().date();
    }
    void TearDown() override
    {
        // The handler holds this fixture's pointer, so it is taken off first. The owner goes next
        // because its connection is open on the file that db manages; dropping db earlier would
        // pull the file from under it.
        SetDataErrorHandler({});
        owner.reset();
        db.reset();
    }

    // A query of its own over the program's connection, opened.
    TIBCQueryEx* Query(const QString& sql, const kel::fb::Params& params = {})
    {
        // The query belongs to the owner, so callers use the returned pointer without deleting it,
        // and it stays valid until TearDown. Chained calls such as Query(...)->FBN(...) rely on
        // that.
        auto* q = new TIBCQueryEx(owner.get());
        q->SetConnection(con->Connect);
        q->SetTransaction(con->trRead);
        q->SetSQL(sql);
        q->OpenWP(params);
        return q;
    }
    // A prescription written straight into the table; its end date days from today.
    qint64 Stored(qint64 id, const QString& fio, int type, int issuedDaysAgo, int endInDays)
    {
        // The casts give the two day counts an integer type inside the date arithmetic. The
        // arguments are bound in the order of the placeholders, so the days since issue come
        // before the type. DURATION is a constant 30 and is not matched to the dates: Stored(id,
        // fio, type, 300, 65) is issued 300 days ago and ends in 65 days. Both sums are left null.
        db->execute(QStringLiteral("insert into RECIPE (RECIPE_ID, FIO, POLIS, RECIPE_DATE, RECIPE_TYPE, ORG_ID, "
                                   "DURATION, GSUM, GSUM_REST, END_DATE) values (?, ?, 'П-1', current_date - cast(? as integer), ?, "
                                   "3001, 30, null, null, current_date + cast(? as integer))"),
                    {id, fio, issuedDaysAgo, type, endInDays});
        return id;
    }
    // Fills the open prescription dialog's record as the user would.
    static void Fill(TfrmRecipeEdit* d, int type, const QVariant& gsum, int orgId = 3001)
    {
        TDataSet* q = d->qrRecipe;
        q->FBN(u"FIO")->SetAsString(QStringLiteral("Иванов Иван Иванович"));
        q->FBN(u"POLIS")->SetAsString(QStringLiteral("7700 1234 5678 9012"));
        q->FBN(u"RECIPE_DATE")->SetAsDateTime(QDateTime(QDate::currentDate(), QTime()));
        // On a stored prescription this field is read-only and an assignment throws, so the type
        // is set only while the field still accepts one.
        if (!q->FBN(u"RECIPE_TYPE")->ReadOnly())
            q->FBN(u"RECIPE_TYPE")->SetAsInteger(type);
        q->FBN(u"ORG_ID")->SetAsInteger(orgId);
        q->FBN(u"DURATION")->SetAsInteger(30);
        // An empty QVariant leaves the sum null. A sum is written for a privileged prescription as
        // well, so that a test can see it dropped when the record is stored.
        q->FBN(u"GSUM")->SetValue(gsum);
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    // Both pointers are owned by owner and must not be used after it is reset.
    TdmConnect* con = nullptr;
    TdmRecipe* recipe = nullptr;
    // Messages collected by the handler, in the order they came. A test that expects an exact
    // number clears the list before the step it checks.
    QStringList errors;
    QDate today;
};

TEST_F(RecipeTest, ModuleListsAndDictionary)
{
    const auto modules = PosModules();
    // The prescription module is expected at index 24, the last of 25. A module added to the list
    // changes the size, and one inserted earlier moves this index too, so both numbers need
    // updating together.
    ASSERT_EQ(modules.size(), 25u);
    EXPECT_STREQ(modules[24].instance, "dmRecipe");
    ASSERT_NE(modules[24].create, nullptr);
    // Constructing TdmRecipe in SetUp is enough to set the global pointer; nothing in the fixture
    // assigns it.
    EXPECT_EQ(dmRecipe, recipe);

    TDicDesc* dic = DicList()->FindDic(dcRecipeOrg);
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(dic->DicID, 77);
    EXPECT_EQ(dic->TaskID, 164);
    EXPECT_EQ(dic->DicName, QStringLiteral("Рецептурные организации"));
    bool attached = false;
    // Looks through all attached data sets, since the position of this one is not part of what is
    // checked.
    for (int i = 0; i < dic->DataSetCount(); ++i)
        attached = attached || dic->DataSets(i) == recipe->qrRecipeOrgs;
    EXPECT_TRUE(attached);

    ASSERT_TRUE(recipe->qrRecipeOrgs->Active());
    QStringList orgs;
    // Name and type name are joined into one string, so a single comparison checks the rows, their
    // order and the lookup of the type. The type 2 organisation comes first here although its id
    // is the higher one: the order is by name, not by id.
    for (recipe->qrRecipeOrgs->First(); !recipe->qrRecipeOrgs->Eof(); recipe->qrRecipeOrgs->Next())
        orgs << recipe->qrRecipeOrgs->FBN(u"ORG_NAME")->AsString() + u'|' + recipe->qrRecipeOrgs->FBN(u"OrgTypeName")->AsString();
    EXPECT_EQ(orgs, (QStringList{QStringLiteral("АО \"СОГАЗ-Мед\"|Страховая компания"),
                                 QStringLiteral("ГБУЗ Городская поликлиника №2|ЛПУ")}));
    EXPECT_EQ(recipe->qrRecipeOrgs->FBN(u"ORG_NAME")->DisplayLabel(), QStringLiteral("Название организации"));

    struct Row {
        TMemTable* table;
        int key;
        const char16_t* name;
    };
    const Row rows[] = {{recipe->qrRecipeOrgType, 1, u"ЛПУ"}, {recipe->qrRecipeOrgType, 2, u"Страховая компания"},
                        {recipe->qrRecipeType, rtRecept, u"Рецепт льготный"},
                        {recipe->qrRecipeType, rtGLetter, u"Гарантийное письмо"}};
    for (const Row& r : rows) {
        // The small tables are read by position: field 0 is the key and field 1 the name.
        // Reordering their fields would break this loop. The record counts below make sure there
        // is nothing besides the rows listed.
        ASSERT_TRUE(r.table->Locate(r.table->Fields(0)->FieldName(), r.key));
        EXPECT_EQ(r.table->Fields(1)->AsString(), QString::fromUtf16(r.name));
    }
    EXPECT_EQ(recipe->qrRecipeType->RecordCount(), 2);
    EXPECT_EQ(recipe->qrRecipeOrgType->RecordCount(), 2);
}

TEST_F(RecipeTest, GuaranteeSumTable)
{
    struct Case {
        const char* what;
        int type;
        QVariant gsum;
        bool refused;          // the first OK is refused, the dialog stays open
        QVariant storedGsum;   // after a successful post
    };
    // The second sum column is read only for rows that are not refused. For a refused row the test
    // enters 900 itself and expects that value.
    const Case cases[] = {
        {"letter of guarantee without a sum", rtGLetter, QVariant(), true, QVariant()},
        {"letter of guarantee with a sum", rtGLetter, 2500, false, 2500},
        {"privileged prescription drops the sum", rtRecept, 2500, false, QVariant()},
        {"privileged prescription without a sum", rtRecept, QVariant(), false, QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        bool stayedOpen = false;
        bool fioFocused = false;
        // The handler is set up before Exec because Exec does not return until the dialog closes.
        // It works on the locals by reference, which is fine as Exec ends within the same pass of
        // the loop.
        OnDialog<TfrmRecipeEdit>([&](TfrmRecipeEdit* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Рецепт"));
            EXPECT_EQ(d->Mode(), dsInsert);
            // Focus arrives through the event loop, some time after the dialog is shown, so it is
            // awaited for up to two seconds instead of being read once.
            fioFocused = QTest::qWaitFor([d] { return QApplication::focusWidget() == d->edFIO; }, 2000);
            EXPECT_FALSE(IsReadOnly(d->cbRecipeType));
            Fill(d, c.type, c.gsum);
            d->btnOk->click();
            stayedOpen = d->isVisible();
            // A refused OK must keep both the dialog and what was typed. Adding only the missing
            // sum and pressing OK again has to succeed, so Exec returns true in all four cases.
            if (stayedOpen) {
                d->qrRecipe->FBN(u"GSUM")->SetAsInteger(900);
                d->btnOk->click();
            }
        });
        qint64 id = 0;
        ASSERT_TRUE(TfrmRecipeEdit::Exec(id));
        EXPECT_TRUE(fioFocused);
        EXPECT_EQ(stayedOpen, c.refused);
        if (c.refused) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0], QStringLiteral("Поле 'Гарантийная сумма' должно иметь значение"));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        }
        // 1 << 31 is 2147483648, one more than a signed 32-bit integer holds, so an id cut to 32
        // bits on its way back from the dialog could not pass.
        EXPECT_GT(id, qint64(1) << 31);   // ids are 64-bit
        TIBCQueryEx* q = Query(QStringLiteral("select GSUM, GSUM_REST, RECIPE_TYPE, END_DATE - RECIPE_DATE as DAYS "
                                              "from RECIPE where RECIPE_ID = ?"), {id});
        ASSERT_FALSE(q->IsEmpty());
        EXPECT_EQ(q->FBN(u"RECIPE_TYPE")->AsInteger(), c.type);
        // The end date is not entered in Fill. It has to come out as the issue date plus the
        // duration, here 30 days.
        EXPECT_EQ(q->FBN(u"DAYS")->AsInteger(), 30);
        // For the letter without a sum this gives 900, for the letter with a sum 2500, and for
        // both privileged prescriptions null, even where 2500 was typed. The remaining sum of a
        // new prescription must equal the sum itself.
        const QVariant want = c.refused ? QVariant(900) : c.storedGsum;
        if (want.isNull()) {
            EXPECT_TRUE(q->FBN(u"GSUM")->IsNull());
            EXPECT_TRUE(q->FBN(u"GSUM_REST")->IsNull());
        } else {
            EXPECT_EQ(q->FBN(u"GSUM")->AsInteger(), want.toInt());
            EXPECT_EQ(q->FBN(u"GSUM_REST")->AsInteger(), want.toInt());
        }
    }
}

TEST_F(RecipeTest, RangesAndRequiredFields)
{
    struct Case {
        const char* field;
        QVariant value;
        const char* errorPart;
    };
    // Each value lies just outside its range and must be refused by the assignment itself, before
    // OK is pressed. The message has to contain the field's title, not its column name.
    const Case cases[] = {
        {"DURATION", 0, "Срок действия дн"},
        {"DURATION", 1001, "Срок действия дн"},
        {"GSUM", 0, "Гарантийная сумма"},
        {"GSUM", 10000001, "Гарантийная сумма"},
    };
    OnDialog<TfrmRecipeEdit>([&](TfrmRecipeEdit* d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.field) + "=" + c.value.toString().toStdString());
            try {
                d->qrRecipe->FBN(QString::fromLatin1(c.field))->SetValue(c.value);
                // Reached only when the assignment did not throw.
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.errorPart))) << e.what();
            }
        }
        // Nothing given: the first required field in the dialog's order is named.
        errors.clear();
        d->btnOk->click();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], QStringLiteral("Поле 'ФИО больного' должно иметь значение"));
        // Everything but the organisation is filled in now. The type is rtRecept on purpose: a
        // letter of guarantee would also need a sum, and the error could then be about that.
        d->qrRecipe->FBN(u"FIO")->SetAsString(QStringLiteral("Петров"));
        d->qrRecipe->FBN(u"POLIS")->SetAsString(QStringLiteral("1"));
        d->qrRecipe->FBN(u"RECIPE_DATE")->SetAsDateTime(QDateTime(QDate::currentDate(), QTime()));
        d->qrRecipe->FBN(u"RECIPE_TYPE")->SetAsInteger(rtRecept);
        d->qrRecipe->FBN(u"DURATION")->SetAsInteger(10);
        errors.clear();
        d->btnOk->click();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], QStringLiteral("Поле 'Организация' должно иметь значение")) << "named by its lookup";
        // Cancelling makes Exec return false and leave the id at 0, and the half-filled record
        // must not reach the table.
        d->btnCancel->click();
    });
    qint64 id = 0;
    EXPECT_FALSE(TfrmRecipeEdit::Exec(id));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Query(QStringLiteral("select count(*) as N from RECIPE where FIO = 'Петров'"))->FBN(u"N")->AsInteger(), 0);
}

TEST_F(RecipeTest, TheTypeIsFixedAfterCreationAndTheOrganisationTypeFollows)
{
    const qint64 id = Stored(5000000101, QStringLiteral("Сидорова"), rtGLetter, 1, 20);
    // Stored leaves the sums null. A remainder of 400 out of 1000 stands for a partly used letter,
    // so the last check of the test can tell whether saving the edit resets the remainder to the
    // full sum.
    db->execute(QStringLiteral("update RECIPE set GSUM = 1000, GSUM_REST = 400 where RECIPE_ID = ?"), {id});
    OnDialog<TfrmRecipeEdit>([&](TfrmRecipeEdit* d) {
        EXPECT_EQ(d->Mode(), dsEdit);
        EXPECT_TRUE(IsReadOnly(d->cbRecipeType));
        TField* type = d->qrRecipe->FBN(u"RECIPE_TYPE");
        EXPECT_TRUE(type->ReadOnly());
        EXPECT_EQ(d->qrRecipe->FBN(u"RecipeTypeName")->AsString(), QStringLiteral("Гарантийное письмо"));
        // Locking the combo box is not enough: the field must refuse the change from code as well
        // and keep its old value.
        EXPECT_ANY_THROW(type->SetAsInteger(rtRecept));
        EXPECT_EQ(type->AsInteger(), rtGLetter);
        EXPECT_TRUE(IsReadOnly(d->edOrgType));
        EXPECT_TRUE(IsReadOnly(d->edGSUM_REST));
        EXPECT_TRUE(IsReadOnly(d->deEND_DATE));
        EXPECT_EQ(d->qrRecipe->FBN(u"OrgTypeName")->AsString(), QStringLiteral("ЛПУ"));
        // Only the organisation is assigned. Its type and type name must follow from 3001 (type 1)
        // to 3002 (type 2) at once, without saving.
        d->qrRecipe->FBN(u"ORG_ID")->SetAsInteger(3002);
        EXPECT_EQ(d->qrRecipe->FBN(u"ORG_TYPE")->AsInteger(), 2);
        EXPECT_EQ(d->qrRecipe->FBN(u"OrgTypeName")->AsString(), QStringLiteral("Страховая компания"));
        d->btnOk->click();
    });
    // Exec takes the id by reference and may write to it, so it gets a copy that can be compared
    // with the original afterwards.
    qint64 edited = id;
    ASSERT_TRUE(TfrmRecipeEdit::Exec(edited));
    EXPECT_EQ(edited, id);
    TIBCQueryEx* q = Query(QStringLiteral("select RECIPE_TYPE, ORG_ID, GSUM, GSUM_REST from RECIPE where RECIPE_ID = ?"), {id});
    EXPECT_EQ(q->FBN(u"RECIPE_TYPE")->AsInteger(), rtGLetter);
    EXPECT_EQ(q->FBN(u"ORG_ID")->AsInteger(), 3002);
    EXPECT_EQ(q->FBN(u"GSUM")->AsInteger(), 1000);
    EXPECT_EQ(q->FBN(u"GSUM_REST")->AsInteger(), 400);
}

TEST_F(RecipeTest, MissingIdsAreNamedWithAll64Bits)
{
    // Cut to 32 bits this id would read 705032713 (5000000009 - 4294967296), and the message would
    // show it.
    qint64 id = 5000000009;
    try {
        TfrmRecipeEdit::Exec(id);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Рецепт ИД 5000000009 не найден!"));
    }
    int org = 9999;
    try {
        TfrmRecipeOrgEdit::Exec(org);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Организация код 9999 не найдена!"));
    }
    // The error is thrown out of Exec, so this checks that the dialog was destroyed on that path
    // too.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TfrmAnketaDb*>(w), nullptr) << "no dialog left";
}

TEST_F(RecipeTest, ANewOrganisationIsListedAtOnce)
{
    int newOrg = 0;
    bool typeFocused = false;
    bool typeEditable = false;
    OnDialog<TfrmRecipeEdit>([&](TfrmRecipeEdit* d) {
        Fill(d, rtRecept, QVariant(), 3001);
        EXPECT_TRUE(d->actAddOrg->isEnabled());
        EXPECT_EQ(d->actAddOrg->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        EXPECT_EQ(d->btnAddOrg->defaultAction(), d->actAddOrg);
        // The inner handler is set while the outer dialog is already running, and before the click
        // that opens the second dialog.
        OnDialog<TfrmRecipeOrgEdit>([&](TfrmRecipeOrgEdit* o) {
            EXPECT_EQ(o->windowTitle(), QStringLiteral("Рецептурная организация"));
            typeFocused = QTest::qWaitFor([o] { return QApplication::focusWidget() == o->cbOrgType; }, 2000);
            typeEditable = !IsReadOnly(o->cbOrgType);
            o->qrOrg->FBN(u"ORG_TYPE")->SetAsInteger(1);
            o->qrOrg->FBN(u"ORG_NAME")->SetAsString(QStringLiteral("Поликлиника \"Новая\" №7"));
            o->btnOk->click();
        });
        // The click returns only after the organisation dialog has closed, so the next line
        // already reads the id put into the prescription.
        d->btnAddOrg->click();
        newOrg = d->qrRecipe->FBN(u"ORG_ID")->AsInteger();
        EXPECT_EQ(d->qrRecipe->FBN(u"OrgName")->AsString(), QStringLiteral("Поликлиника \"Новая\" №7"));
        EXPECT_EQ(d->qrRecipe->FBN(u"OrgTypeName")->AsString(), QStringLiteral("ЛПУ"));
        d->btnOk->click();
    });
    qint64 id = 0;
    ASSERT_TRUE(TfrmRecipeEdit::Exec(id));
    EXPECT_TRUE(typeFocused);
    EXPECT_TRUE(typeEditable);
    // An id above 3100 cannot be either of the organisations 3001 and 3002 used elsewhere in these
    // tests.
    EXPECT_GT(newOrg, 3100);
    ASSERT_TRUE(recipe->qrRecipeOrgs->Active());
    // The shared dictionary table, not only the dialog's own record, must hold the new row without
    // being reopened by the test.
    ASSERT_TRUE(recipe->qrRecipeOrgs->Locate(QStringLiteral("ORG_ID"), newOrg));
    EXPECT_EQ(recipe->qrRecipeOrgs->FBN(u"OrgTypeName")->AsString(), QStringLiteral("ЛПУ"));
    EXPECT_EQ(Query(QStringLiteral("select ORG_ID from RECIPE where RECIPE_ID = ?"), {id})->FBN(u"ORG_ID")->AsInteger(), newOrg);

    // Its type cannot change afterwards.
    OnDialog<TfrmRecipeOrgEdit>([&](TfrmRecipeOrgEdit* o) {
        EXPECT_EQ(o->Mode(), dsEdit);
        EXPECT_TRUE(IsReadOnly(o->cbOrgType));
        EXPECT_TRUE(o->qrOrg->FBN(u"ORG_TYPE")->ReadOnly());
        o->btnCancel->click();
    });
    int again = newOrg;
    EXPECT_FALSE(TfrmRecipeOrgEdit::Exec(again));
}

TEST_F(RecipeTest, ExpiredPrescriptionsAreHiddenNewestFirst)
{
    // The rows tell the rules apart. An end date of yesterday is hidden, while one of today is
    // still valid. By issue date, newest first, the visible ones are 2, 30 and 300 days old;
    // ordered by end date instead, the 300-day-old one would lead because it has 65 days left.
    Stored(5000000201, QStringLiteral("Истёк вчера"), rtRecept, 40, -1);
    Stored(5000000202, QStringLiteral("Последний день"), rtRecept, 30, 0);
    Stored(5000000203, QStringLiteral("Свежий"), rtGLetter, 2, 28);
    Stored(5000000204, QStringLiteral("Давний, действует"), rtRecept, 300, 65);
    TfrmRecipeChoice list;
    QStringList shown;
    OnDialog<TfrmRecipeChoice>([&](TfrmRecipeChoice* w) {
        TDataSet* q = w->qrMain;
        for (q->First(); !q->Eof(); q->Next())
            shown << q->FBN(u"FIO")->AsString();
        // The ids are hidden from the grid but must stay in the data set, as Locate below searches
        // by RECIPE_ID.
        EXPECT_FALSE(q->FBN(u"RECIPE_ID")->Visible());
        EXPECT_FALSE(q->FBN(u"ORG_ID")->Visible());
        EXPECT_FALSE(q->FBN(u"END_DATE")->Visible());
        EXPECT_TRUE(q->FBN(u"FIO")->Visible());
        EXPECT_TRUE(q->FBN(u"GSUM_REST")->Visible());
        EXPECT_EQ(q->FBN(u"FIO")->DisplayLabel(), QStringLiteral("ФИО больного"));
        ASSERT_TRUE(q->Locate(QStringLiteral("RECIPE_ID"), qint64(5000000203)));
        EXPECT_EQ(q->FBN(u"RecipeTypeName")->AsString(), QStringLiteral("Гарантийное письмо"));
        EXPECT_EQ(q->FBN(u"OrgName")->AsString(), QStringLiteral("ГБУЗ Городская поликлиника №2"));
        w->actClose->trigger();
    });
    TMemTable bill;
    bill.AddField(QStringLiteral("RECIPE_ID"), ftLargeint);
    bill.Open();
    // The bill has an appended row that is still being edited. Closing the list without a choice
    // must return false and leave the target field null.
    bill.Append();
    EXPECT_FALSE(list.ChoiceOne(&bill, QStringLiteral("RECIPE_ID")));
    EXPECT_TRUE(bill.FBN(u"RECIPE_ID")->IsNull());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Свежий"), QStringLiteral("Последний день"),
                                  QStringLiteral("Давний, действует")}));
}

TEST_F(RecipeTest, NewAndEditedPrescriptionsInTheListGoToTheBill)
{
    Stored(5000000301, QStringLiteral("Кузнецов"), rtRecept, 1, 10);
    TMemTable bill;
    bill.AddField(QStringLiteral("DOC_ID"), ftLargeint);
    bill.AddField(QStringLiteral("RECIPE_ID"), ftLargeint);
    bill.Open();
    // The document id must survive the choice untouched; only RECIPE_ID may be filled.
    bill.AppendRecord({qint64(7000000001), QVariant()});
    qint64 created = 0;
    bool filtersOff = false;
    OnDialog<TfrmRecipeChoice>([&](TfrmRecipeChoice* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Рецепты"));
        EXPECT_EQ(w->actNewRecipe->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        EXPECT_EQ(w->actEditRecipe->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        // A search that matches nothing is set on purpose. A new prescription would be invisible
        // under it, so creating one has to switch the filters off.
        w->frGrid->SetSearchFilter(QStringLiteral("нет такого"));
        OnDialog<TfrmRecipeEdit>([&](TfrmRecipeEdit* d) {
            Fill(d, rtGLetter, 1500, 3002);
            d->qrRecipe->FBN(u"FIO")->SetAsString(QStringLiteral("Новикова"));
            d->btnOk->click();
        });
        w->actNewRecipe->trigger();
        filtersOff = !w->frGrid->AnyFilterActive();
        TDataSet* q = w->qrMain;
        // No Locate is needed here: after creation the list stands on the new row.
        created = q->FBN(u"RECIPE_ID")->AsLargeInt();
        // The row was read again from the database: what the procedure keeps is there.
        EXPECT_EQ(q->FBN(u"FIO")->AsString(), QStringLiteral("Новикова"));
        EXPECT_EQ(q->FBN(u"GSUM_REST")->AsInteger(), 1500);
        EXPECT_EQ(q->FBN(u"ORG_TYPE")->AsInteger(), 2);
        EXPECT_EQ(q->FBN(u"END_DATE")->AsDateTime().date(), QDate::currentDate().addDays(30));
        // The new prescription and the stored one, which shows that the filter really hides
        // nothing any more.
        EXPECT_EQ(q->RecordCount(), 2);

        // Moves away from the new row so that the edit applies to the older prescription. Only the
        // doctor is changed, and the list must show it without being reopened.
        ASSERT_TRUE(q->Locate(QStringLiteral("RECIPE_ID"), qint64(5000000301)));
        OnDialog<TfrmRecipeEdit>([&](TfrmRecipeEdit* d) {
            EXPECT_EQ(d->Mode(), dsEdit);
            d->qrRecipe->FBN(u"DOCTOR")->SetAsString(QStringLiteral("Петрова А.А."));
            d->btnOk->click();
        });
        w->actEditRecipe->trigger();
        EXPECT_EQ(q->FBN(u"DOCTOR")->AsString(), QStringLiteral("Петрова А.А."));

        // The edit left the list on the other row, and the choice takes the current one, so it has
        // to go back first.
        ASSERT_TRUE(q->Locate(QStringLiteral("RECIPE_ID"), created));
        w->actChoice->trigger();
    });
    ASSERT_TRUE(TfrmRecipeChoice::Choose(&bill));
    EXPECT_TRUE(filtersOff);
    EXPECT_GT(created, qint64(1) << 31);
    EXPECT_EQ(bill.FBN(u"RECIPE_ID")->AsLargeInt(), created);
    EXPECT_EQ(bill.FBN(u"DOC_ID")->AsLargeInt(), qint64(7000000001));
    // The list wrote nothing of its own: one new prescription, by the dialog.
    EXPECT_EQ(Query(QStringLiteral("select count(*) as N from RECIPE where RECIPE_ID >= 3000000000 "
                                   "and RECIPE_ID < 4000000000"))->FBN(u"N")->AsInteger(), 1);
    EXPECT_EQ(Query(QStringLiteral("select DOCTOR from RECIPE where RECIPE_ID = 5000000301"))->FBN(u"DOCTOR")->AsString(),
              QStringLiteral("Петрова А.А."));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TfrmRecipeChoice*>(w), nullptr) << "the list is freed";
}

} // namespace
} // namespace kel::pos::test
