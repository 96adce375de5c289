// The data-aware radio group over an in-memory table: the button's index is the field's value,
// an empty field or a value without a button checks none, a pick puts the dataset into edit and
// is written at the post (or at once), and nothing picks while anything is read-only.
#include "uiframework/dbctrls/DBRadioGroupEh.h"

#include "EditorKeys.h"

#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace kel::pos {
namespace {

const QStringList kModes = {QStringLiteral("Клавиатура"), QStringLiteral("COM порт")};

class DBRadioGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.AddField(QStringLiteral("MODE"), ftInteger)->SetDisplayLabel(QStringLiteral("Подключение сканера"));
        table.Open();
        table.AppendRecord({1});
        table.AppendRecord({QVariant()});
        table.AppendRecord({5});   // no button has it
        table.AppendRecord({0});
        table.First();
        ds.SetDataSet(&table);

        window = std::make_unique<QWidget>();
        auto* v = new QVBoxLayout(window.get());
        rgMode = new TDBRadioGroupEh(window.get());
        rgMode->setObjectName(QStringLiteral("rgMode"));
        rgMode->setTitle(QStringLiteral("Подключение сканера"));
        rgMode->SetItems(kModes);
        rgMode->SetDataSource(&ds);
        rgMode->SetDataField(QStringLiteral("MODE"));
        v->addWidget(rgMode);
    }
    void TearDown() override { window.reset(); }
    QAbstractButton* button(int id) const { return rgMode->ButtonGroup()->button(id); }

public:
    TMemTable table;
    TDataSource ds;
    std::unique_ptr<QWidget> window;
    TDBRadioGroupEh* rgMode;
    QStringList errors;
    test::DataErrorCapture capture{errors};
};

TEST_F(DBRadioGroupTest, TheCheckedButtonIsTheFieldsValue)
{
    ASSERT_EQ(rgMode->ButtonGroup()->buttons().size(), 2);
    EXPECT_EQ(button(0)->text(), kModes[0]);
    EXPECT_EQ(button(1)->text(), kModes[1]);
    EXPECT_NE(qobject_cast<QRadioButton*>(button(0)), nullptr);
    const int shown[] = {1, -1, -1, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rgMode->ItemIndex(), shown[i]);
        EXPECT_EQ(rgMode->ButtonGroup()->checkedId(), shown[i]);
        for (int id : {0, 1})
            EXPECT_EQ(button(id)->isChecked(), id == shown[i]);
        table.Next();
    }

    // A value set by the program shows at once; cancelling shows the stored one again; closing
    // the dataset checks none.
    table.First();
    table.Edit();
    table.FBN(u"MODE")->SetAsInteger(0);
    EXPECT_EQ(rgMode->ItemIndex(), 0);
    table.Cancel();
    EXPECT_EQ(rgMode->ItemIndex(), 1);
    table.Close();
    EXPECT_EQ(rgMode->ItemIndex(), -1);
    EXPECT_FALSE(rgMode->CanChange());
}

TEST_F(DBRadioGroupTest, APickIsWrittenAtThePostOrAtOnce)
{
    struct Case {
        bool atOnce;
        int row;      // the record, from the first
        int picked;   // the button's id
    };
    const Case cases[] = {{false, 0, 0}, {false, 1, 1}, {true, 2, 0}, {true, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        rgMode->SetWriteAtOnce(c.atOnce);
        table.First();
        for (int i = 0; i < c.row; ++i)
            table.Next();
        const QVariant before = table.FBN(u"MODE")->Value();
        button(c.picked)->click();
        EXPECT_EQ(table.State(), dsEdit);
        EXPECT_EQ(rgMode->ItemIndex(), c.picked);
        if (c.atOnce) {
            EXPECT_EQ(table.FBN(u"MODE")->AsInteger(), c.picked);
        } else {
            EXPECT_EQ(table.FBN(u"MODE")->Value(), before);
        }
        table.Post();
        EXPECT_EQ(table.FBN(u"MODE")->AsInteger(), c.picked);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(DBRadioGroupTest, ReadOnlyRefusesClicksAndArrowKeys)
{
    ASSERT_TRUE(test::ShowActive(window.get()));
    struct Case {
        const char* what;
        std::function<void(DBRadioGroupTest&, bool)> set;
    };
    const Case cases[] = {
        {"the control", [](DBRadioGroupTest& t, bool on) { t.rgMode->SetReadOnly(on); }},
        {"the control by its property", [](DBRadioGroupTest& t, bool on) { t.rgMode->setProperty("readOnly", on); }},
        {"the shared SetReadOnly", [](DBRadioGroupTest& t, bool on) { SetReadOnly(t.rgMode, on, false); }},
        {"the field", [](DBRadioGroupTest& t, bool on) {
             t.table.FBN(u"MODE")->SetReadOnly(on);
             t.table.Refresh();
         }},
        {"the dataset", [](DBRadioGroupTest& t, bool on) { t.table.SetReadOnly(on); t.table.Next(); t.table.First(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(*this, true);
        EXPECT_FALSE(rgMode->CanChange());
        button(0)->click();
        button(1)->setFocus();
        QTest::keyClick(button(1), Qt::Key_Up);   // the arrow moves on to the other button
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_EQ(rgMode->ItemIndex(), 1);
        EXPECT_EQ(table.FBN(u"MODE")->AsInteger(), 1);
        c.set(*this, false);
        // Changeable again: the same click picks.
        EXPECT_TRUE(rgMode->CanChange());
        button(0)->click();
        EXPECT_EQ(table.State(), dsEdit);
        EXPECT_EQ(rgMode->ItemIndex(), 0);
        table.Cancel();
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_EQ(rgMode->ItemIndex(), 1);
    }
    // The arrow key picks like a click once the group may change.
    button(1)->setFocus();
    QTest::keyClick(button(1), Qt::Key_Up);
    EXPECT_EQ(rgMode->ItemIndex(), 0);
    table.Post();
    EXPECT_EQ(table.FBN(u"MODE")->AsInteger(), 0);
}

TEST_F(DBRadioGroupTest, ItemsPropertiesAndLabel)
{
    EXPECT_EQ(rgMode->property("DataField").toString(), QStringLiteral("MODE"));
    EXPECT_EQ(qobject_cast<TDataSource*>(rgMode->property("DataSource").value<QObject*>()), &ds);
    EXPECT_EQ(rgMode->property("Items").toStringList(), kModes);
    EXPECT_EQ(rgMode->property("Caption").toString(), QStringLiteral("Подключение сканера"));
    EXPECT_EQ(AsDBControl(rgMode), static_cast<TDBControlEh*>(rgMode));

    // New items make the buttons anew and keep the value shown.
    const QStringList three = {QStringLiteral("Нет"), QStringLiteral("Клавиатура"), QStringLiteral("COM порт")};
    rgMode->SetItems(three);
    EXPECT_EQ(rgMode->Items(), three);
    ASSERT_EQ(rgMode->ButtonGroup()->buttons().size(), 3);
    EXPECT_EQ(rgMode->findChildren<QRadioButton*>().size(), 3);
    EXPECT_EQ(rgMode->ItemIndex(), 1);
    EXPECT_EQ(button(1)->text(), QStringLiteral("Клавиатура"));
    button(2)->click();
    table.Post();
    EXPECT_EQ(table.FBN(u"MODE")->AsInteger(), 2);
}

} // namespace
} // namespace kel::pos
