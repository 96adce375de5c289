// The field link as every kind of data-aware editor has it, over a one-record table as the
// register's dialogs keep one: an empty field shows as nothing chosen, each editor follows every
// change of its field, a change is written at once (WriteAtOnce) or at the post, typed text
// the field refuses stays pending and the post raises it, a read-only field makes the editor
// read-only, editable and read-only edits show the edit and the display text, and a missing
// value brings the focus to its editor.
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/dbctrls/DBRadioGroupEh.h"

#include "EditorKeys.h"

#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"
#include "foundation/db/Variants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace kel::pos {
namespace {

using test::LeaveControl;
using test::TypeText;

const QString kEmpty = QStringLiteral("Не указано");

class FieldDataLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.AddField(QStringLiteral("NAME"), ftString, 20)->SetDisplayLabel(QStringLiteral("Имя"));
        TField* qty = t.AddField(QStringLiteral("QTTY"), ftInteger);
        qty->SetDisplayLabel(QStringLiteral("Количество"));
        qty->SetMinValue(1);
        qty->SetMaxValue(9);
        t.AddField(QStringLiteral("FLAG"), ftBoolean);
        t.AddField(QStringLiteral("KIND"), ftInteger);
        t.AddField(QStringLiteral("PORT"), ftString, 20);
        TField* sum = t.AddField(QStringLiteral("SUM"), ftBCD);
        sum->SetDisplayFormat(QStringLiteral("#,##0.00"));
        sum->SetEditFormat(QStringLiteral("0.00"));
        TField* twice = t.AddCalcField(QStringLiteral("TWICE"), ftBCD);
        twice->SetDisplayFormat(QStringLiteral("#,##0.00"));
        t.OnCalcFields = [](TDataSet& ds) {
            TField* s = ds.FBN(u"SUM");
            if (s->IsNull())
                ds.FBN(u"TWICE")->Clear();
            else
                ds.FBN(u"TWICE")->SetAsMoney(s->AsMoney() + s->AsMoney());
        };
        t.Open();
        t.Append();
        ds.SetDataSet(&t);

        window = std::make_unique<QWidget>();
        auto* v = new QVBoxLayout(window.get());
        edName = Bind(new TDBEditEh(window.get()), "NAME");
        edQty = Bind(new TDBEditEh(window.get()), "QTTY");
        spQty = new TDBSpinEditEh(window.get());
        spQty->setRange(0, 9);
        spQty->setSpecialValueText(kEmpty);
        Bind(spQty, "QTTY");
        cbFlag = Bind(new TDBCheckBoxEh(window.get()), "FLAG");
        cbPort = new TDBComboBoxEh(window.get());
        cbPort->SetListOnly(true);
        cbPort->SetItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
        Bind(cbPort, "PORT");
        rgKind = new TDBRadioGroupEh(window.get());
        rgKind->SetItems({QStringLiteral("Клавиатура"), QStringLiteral("COM порт")});
        Bind(rgKind, "KIND");
        edSum = Bind(new TDBEditEh(window.get()), "SUM");
        edTwice = Bind(new TDBEditEh(window.get()), "TWICE");
        for (QWidget* w : std::initializer_list<QWidget*>{edName, edQty, spQty, cbFlag, cbPort, rgKind, edSum, edTwice})
            v->addWidget(w);
    }
    void TearDown() override { window.reset(); }
    template <class T> T* Bind(T* editor, const char* field)
    {
        editor->SetDataSource(&ds);
        editor->SetDataField(QString::fromLatin1(field));
        return editor;
    }
    TField* f(const char16_t* name) { return t.FBN(name); }
    std::vector<TDBControlEh*> Editors()
    {
        return {edName, edQty, spQty, cbFlag, cbPort, rgKind, edSum, edTwice};
    }

public:
    TMemTable t;
    TDataSource ds;
    std::unique_ptr<QWidget> window;
    TDBEditEh* edName;
    TDBEditEh* edQty;
    TDBSpinEditEh* spQty;
    TDBCheckBoxEh* cbFlag;
    TDBComboBoxEh* cbPort;
    TDBRadioGroupEh* rgKind;
    TDBEditEh* edSum;
    TDBEditEh* edTwice;
    QStringList errors;
    test::DataErrorCapture capture{errors};
};

TEST_F(FieldDataLinkTest, EmptyFieldsShowNothingChosenAndEveryEditorFollowsItsField)
{
    // Empty fields: no text, nothing chosen, the spin box at its empty value.
    EXPECT_TRUE(edName->text().isEmpty());
    EXPECT_EQ(spQty->text(), kEmpty);
    EXPECT_TRUE(spQty->IsEmpty());
    EXPECT_FALSE(cbFlag->isChecked());
    EXPECT_EQ(cbPort->currentIndex(), -1);
    EXPECT_EQ(rgKind->ItemIndex(), -1);
    EXPECT_EQ(rgKind->ButtonGroup()->checkedId(), -1);

    f(u"NAME")->SetAsString(QStringLiteral("Анна"));
    f(u"QTTY")->SetAsInteger(4);
    f(u"FLAG")->SetAsBoolean(true);
    f(u"PORT")->SetAsString(QStringLiteral("com2"));   // the list's item, whatever the case
    f(u"KIND")->SetAsInteger(1);                       // the button's id is the value
    f(u"SUM")->SetAsMoney(Money::fromRaw(125 * Money::kOne / 10));
    EXPECT_EQ(edName->text(), QStringLiteral("Анна"));
    EXPECT_EQ(edQty->text(), QStringLiteral("4"));
    EXPECT_EQ(spQty->value(), 4);
    EXPECT_TRUE(cbFlag->isChecked());
    EXPECT_EQ(cbPort->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(rgKind->ItemIndex(), 1);
    EXPECT_TRUE(rgKind->ButtonGroup()->button(1)->isChecked());
    EXPECT_EQ(edSum->text(), QStringLiteral("12,50"));
    EXPECT_EQ(edTwice->text(), QStringLiteral("25,00"));   // a computed field follows too

    // Emptied, or a value no choice has: nothing is chosen again.
    f(u"QTTY")->Clear();
    f(u"KIND")->SetAsInteger(7);
    f(u"PORT")->SetAsString(QStringLiteral("COM9"));
    EXPECT_EQ(spQty->text(), kEmpty);
    EXPECT_EQ(rgKind->ItemIndex(), -1);
    EXPECT_EQ(cbPort->currentIndex(), -1);
    f(u"KIND")->SetAsInteger(0);
    EXPECT_EQ(rgKind->ItemIndex(), 0);
    f(u"KIND")->Clear();
    EXPECT_EQ(rgKind->ItemIndex(), -1);
}

// What the user does in each kind of editor: with WriteAtOnce it is in the field at once,
// without it the field takes it at the post; either way the dataset went into edit first.
TEST_F(FieldDataLinkTest, AChangeIsWrittenAtOnceOrAtThePost)
{
    struct Case {
        const char* what;
        std::function<void(FieldDataLinkTest&)> act;
        const char16_t* field;
        QVariant expected;   // null: the field becomes empty
    };
    const Case cases[] = {
        {"typed name", [](FieldDataLinkTest& t) { t.edName->selectAll(); TypeText(t.edName, QStringLiteral("Ольга")); },
         u"NAME", QStringLiteral("Ольга")},
        {"spin box stepped up", [](FieldDataLinkTest& t) { QTest::keyClick(t.spQty, Qt::Key_Up); }, u"QTTY", 5},
        {"spin box paged down to its empty value", [](FieldDataLinkTest& t) { QTest::keyClick(t.spQty, Qt::Key_PageDown); },
         u"QTTY", QVariant()},
        {"check box clicked", [](FieldDataLinkTest& t) { t.cbFlag->click(); }, u"FLAG", false},
        {"choice picked with the arrow key", [](FieldDataLinkTest& t) { QTest::keyClick(t.cbPort, Qt::Key_Up); },
         u"PORT", QStringLiteral("COM1")},
        {"radio button clicked", [](FieldDataLinkTest& t) { t.rgKind->ButtonGroup()->button(0)->click(); }, u"KIND", 0},
    };
    const auto same = [](const QVariant& a, const QVariant& b) { return VarIsNull(a) ? VarIsNull(b) : a == b; };
    for (const bool atOnce : {true, false}) {
        for (TDBControlEh* e : Editors())
            e->SetWriteAtOnce(atOnce);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (atOnce ? " at once" : " at the post"));
            if (t.State() == dsBrowse)
                t.Edit();
            f(u"NAME")->SetAsString(QStringLiteral("Анна"));
            f(u"QTTY")->SetAsInteger(4);
            f(u"FLAG")->SetAsBoolean(true);
            f(u"PORT")->SetAsString(QStringLiteral("COM2"));
            f(u"KIND")->SetAsInteger(1);
            t.Post();
            const QVariant before = f(c.field)->Value();

            c.act(*this);
            EXPECT_EQ(t.State(), dsEdit);
            EXPECT_TRUE(same(f(c.field)->Value(), atOnce ? c.expected : before)) << f(c.field)->AsString().toStdString();
            t.Post();
            EXPECT_TRUE(same(f(c.field)->Value(), c.expected)) << f(c.field)->AsString().toStdString();
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// Typed text is tried at once: values computed from it follow the typing; what the field
// refuses stays as typed, other fields may be written meanwhile, and the post raises it.
TEST_F(FieldDataLinkTest, TypedTextIsTriedAtOnceAndARefusedValueRaisesAtThePost)
{
    for (TDBEditEh* e : {edName, edQty, edSum})
        e->SetWriteAtOnce(true);
    TypeText(edSum, QStringLiteral("12,5"));
    EXPECT_EQ(f(u"SUM")->AsMoney(), Money::fromRaw(125 * Money::kOne / 10));
    EXPECT_EQ(edTwice->text(), QStringLiteral("25,00"));
    EXPECT_EQ(edSum->text(), QStringLiteral("12,5"));   // what the user typed, not reformatted under him

    TypeText(edQty, QStringLiteral("5"));
    EXPECT_EQ(f(u"QTTY")->AsInteger(), 5);
    TypeText(edQty, QStringLiteral("0"));   // 50: outside 1..9, kept as typed for now
    EXPECT_EQ(edQty->text(), QStringLiteral("50"));
    EXPECT_EQ(f(u"QTTY")->AsInteger(), 5);
    EXPECT_TRUE(edQty->DataLink().IsModified());
    // Another field written meanwhile leaves the pending text alone.
    TypeText(edName, QStringLiteral("Anna"));
    EXPECT_EQ(f(u"NAME")->AsString(), QStringLiteral("Anna"));
    EXPECT_EQ(edQty->text(), QStringLiteral("50"));
    EXPECT_THROW(t.Post(), EDatabaseError);
    EXPECT_EQ(t.State(), dsInsert);
    EXPECT_EQ(edQty->text(), QStringLiteral("50"));
    edQty->selectAll();
    TypeText(edQty, QStringLiteral("8"));
    EXPECT_NO_THROW(t.Post());
    EXPECT_EQ(f(u"QTTY")->AsInteger(), 8);
    EXPECT_EQ(f(u"SUM")->AsMoney(), Money::fromRaw(125 * Money::kOne / 10));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// An editor the user can type in shows the field's edit text, a read-only one the display
// text; leaving an edit after typing shows the field's own edit text of what was written.
TEST_F(FieldDataLinkTest, EditTextWhileEditableDisplayTextWhenReadOnly)
{
    f(u"SUM")->SetAsMoney(Money::fromRaw(1500 * Money::kOne));
    const QString editText = f(u"SUM")->Text();
    const QString displayText = f(u"SUM")->DisplayText();
    ASSERT_EQ(editText, QStringLiteral("1500,00"));
    ASSERT_NE(displayText, editText);   // the display format groups the thousands
    EXPECT_EQ(edSum->text(), editText);
    EXPECT_EQ(edTwice->text(), f(u"TWICE")->DisplayText());   // computed: read-only
    edSum->SetReadOnly(true);
    EXPECT_EQ(edSum->text(), displayText);
    edSum->SetReadOnly(false);
    EXPECT_EQ(edSum->text(), editText);

    struct Case {
        bool atOnce;
        const char* typed;
        const char* shownAfterLeaving;
    };
    const Case cases[] = {{true, "1000", "1000,00"}, {false, "2000,5", "2000,50"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edSum->SetWriteAtOnce(c.atOnce);
        edSum->selectAll();
        TypeText(edSum, QString::fromLatin1(c.typed));
        EXPECT_EQ(edSum->text(), QString::fromLatin1(c.typed));
        LeaveControl(edSum);
        EXPECT_EQ(edSum->text(), QString::fromLatin1(c.shownAfterLeaving));
        EXPECT_EQ(f(u"SUM")->Text(), QString::fromLatin1(c.shownAfterLeaving));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// A field the user cannot change (read-only, or computed) makes its editor read-only, whatever
// its kind: the user's attempts leave the record as it was.
TEST_F(FieldDataLinkTest, AReadOnlyFieldMakesEveryKindOfEditorReadOnly)
{
    t.Cancel();
    t.AppendRecord({QStringLiteral("Анна"), 4, true, 1, QStringLiteral("COM2")});
    t.First();
    for (const char16_t* name : {u"NAME", u"QTTY", u"FLAG", u"KIND", u"PORT"})
        f(name)->SetReadOnly(true);
    t.Refresh();   // the editors learn it when the record shows again
    ASSERT_TRUE(test::ShowActive(window.get()));
    struct Case {
        const char* what;
        std::function<bool(FieldDataLinkTest&)> readOnly;
        std::function<void(FieldDataLinkTest&)> attempt;
        std::function<bool(FieldDataLinkTest&)> unchanged;
    };
    const Case cases[] = {
        {"line edit", [](FieldDataLinkTest& t) { return t.edName->isReadOnly(); },
         [](FieldDataLinkTest& t) { t.edName->selectAll(); TypeText(t.edName, QStringLiteral("Х")); },
         [](FieldDataLinkTest& t) { return t.edName->text() == QStringLiteral("Анна"); }},
        {"computed field's edit", [](FieldDataLinkTest& t) { return t.edTwice->isReadOnly(); },
         [](FieldDataLinkTest& t) { TypeText(t.edTwice, QStringLiteral("1")); },
         [](FieldDataLinkTest& t) { return t.edTwice->text().isEmpty(); }},
        {"spin box", [](FieldDataLinkTest& t) { return t.spQty->isReadOnly(); },
         [](FieldDataLinkTest& t) { QTest::keyClick(t.spQty, Qt::Key_Up); },
         [](FieldDataLinkTest& t) { return t.spQty->value() == 4; }},
        {"check box", [](FieldDataLinkTest& t) { return !t.cbFlag->DataLink().CanModify(); },
         [](FieldDataLinkTest& t) { t.cbFlag->click(); }, [](FieldDataLinkTest& t) { return t.cbFlag->isChecked(); }},
        {"combo box", [](FieldDataLinkTest& t) { return !t.cbPort->CanChange(); },
         [](FieldDataLinkTest& t) { QTest::keyClick(t.cbPort, Qt::Key_Up); },
         [](FieldDataLinkTest& t) { return t.cbPort->currentText() == QStringLiteral("COM2"); }},
        {"radio group", [](FieldDataLinkTest& t) { return !t.rgKind->CanChange(); },
         [](FieldDataLinkTest& t) { t.rgKind->ButtonGroup()->button(0)->click(); },
         [](FieldDataLinkTest& t) { return t.rgKind->ItemIndex() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.readOnly(*this));
        c.attempt(*this);
        EXPECT_TRUE(c.unchanged(*this));
        EXPECT_EQ(t.State(), dsBrowse);
    }
    EXPECT_EQ(f(u"KIND")->AsInteger(), 1);
    EXPECT_TRUE(f(u"FLAG")->AsBoolean());

    // Changeable again: the same attempts change the values.
    for (const char16_t* name : {u"NAME", u"QTTY", u"FLAG", u"KIND", u"PORT"})
        f(name)->SetReadOnly(false);
    t.Refresh();
    for (const Case& c : cases) {
        if (c.what == std::string("computed field's edit"))
            continue;
        SCOPED_TRACE(std::string(c.what) + " made editable");
        EXPECT_FALSE(c.readOnly(*this));
        c.attempt(*this);
        EXPECT_FALSE(c.unchanged(*this));
    }
    EXPECT_EQ(t.State(), dsEdit);
}

// A required field left empty: the post names it and its editor takes the focus.
TEST_F(FieldDataLinkTest, AMissingValueFailsThePostAndFocusesItsEditor)
{
    f(u"QTTY")->SetRequired(true);
    f(u"NAME")->SetAsString(QStringLiteral("Анна"));
    ASSERT_TRUE(test::ShowActive(window.get()));
    struct Case {
        const char* what;
        QWidget* editor;
    };
    const Case cases[] = {{"line edit", edQty}, {"spin box", spQty}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edQty->setVisible(c.editor == edQty);
        spQty->setVisible(c.editor == spQty);
        edName->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), edName);
        try {
            t.Post();
            ADD_FAILURE() << "posted an empty required quantity";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Поле 'Количество' должно иметь значение"));
        }
        EXPECT_EQ(QApplication::focusWidget(), c.editor);
    }
}

} // namespace
} // namespace kel::pos
