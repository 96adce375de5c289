/*
 * Exercises the two-way binding between a dataset field and a Qt control, over an in-memory table
 * with one appended record. Each test puts bare controls on a QWidget and ties each of them to a
 * named field with a TFieldLink. Values set on a field must show in its control at once, and
 * clicks and typing must reach the field. Field limits are seen through Post, which raises
 * EDatabaseError while the record cannot be accepted.
 */
#include "foundation/workstation/FieldLink.h"

#include "DialogDriver.h"
#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

struct Record {
    // Each test declares its Record before its QWidget, so the controls are destroyed first and
    // the table outlives them.
    TMemTable t;
    Record()
    {
        t.AddField(QStringLiteral("NAME"), ftString, 20);
        TField* qty = t.AddField(QStringLiteral("QTTY"), ftInteger);
        // With 1..9 as the range, 0 is free to stand for "nothing entered" in the spin box, and a
        // typed 50 is refused.
        qty->SetMinValue(1);
        qty->SetMaxValue(9);
        t.AddField(QStringLiteral("FLAG"), ftBoolean);
        t.AddField(QStringLiteral("KIND"), ftInteger);
        t.AddField(QStringLiteral("PORT"), ftString, 20);
        t.Open();
        // The new record starts with null fields and is open for writing, so the tests set fields
        // without calling Edit.
        t.Append();
    }
    TField* f(const char16_t* name) { return t.FBN(name); }
};

TEST(FieldLink, ControlsFollowTheFieldAndWriteItBack)
{
    Record r;
    QWidget w;
    auto* check = new QCheckBox(&w);
    auto* spin = new QSpinBox(&w);
    // QSpinBox shows its special text at the minimum. That minimum, 0, lies below the field's own,
    // so it can mean null.
    spin->setRange(0, 9);
    spin->setSpecialValueText(QStringLiteral("Не указано"));
    auto* combo = new QComboBox(&w);
    combo->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    auto* group = new QButtonGroup(&w);
    group->addButton(new QRadioButton(&w), 0);
    group->addButton(new QRadioButton(&w), 1);
    new TFieldLink(check, &r.t, QStringLiteral("FLAG"));
    new TFieldLink(spin, &r.t, QStringLiteral("QTTY"));
    new TFieldLink(combo, &r.t, QStringLiteral("PORT"));
    new TFieldLink(group, &r.t, QStringLiteral("KIND"));

    // Empty fields: nothing chosen, the spin box at its empty value.
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(spin->text(), QStringLiteral("Не указано"));
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(group->checkedId(), -1);

    r.f(u"FLAG")->SetAsBoolean(true);
    r.f(u"QTTY")->SetAsInteger(4);
    // Lower case on purpose: the match with the combo's items ignores case.
    r.f(u"PORT")->SetAsString(QStringLiteral("com2"));
    r.f(u"KIND")->SetAsInteger(1);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(spin->value(), 4);
    EXPECT_EQ(combo->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(group->checkedId(), 1);

    check->click();
    spin->setValue(7);
    combo->setCurrentIndex(0);
    group->button(0)->click();
    EXPECT_FALSE(r.f(u"FLAG")->AsBoolean());
    EXPECT_EQ(r.f(u"QTTY")->AsInteger(), 7);
    EXPECT_EQ(r.f(u"PORT")->AsString(), QStringLiteral("COM1"));
    EXPECT_EQ(r.f(u"KIND")->AsInteger(), 0);
    // Back at the empty value: the field becomes null, not 0.
    spin->setValue(0);
    EXPECT_TRUE(r.f(u"QTTY")->IsNull());

    // Null must uncheck both buttons; treated as 0 it would leave button 0 checked.
    r.f(u"KIND")->Clear();
    r.f(u"PORT")->SetAsString(QStringLiteral("COM9"));   // not among the choices
    EXPECT_EQ(group->checkedId(), -1);
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST(FieldLink, TypedTextIsTriedAtOnceAndARefusedValueRaisesAtThePost)
{
    Record r;
    QWidget w;
    auto* name = new QLineEdit(&w);
    auto* qty = new QLineEdit(&w);
    new TFieldLink(name, &r.t, QStringLiteral("NAME"));
    new TFieldLink(qty, &r.t, QStringLiteral("QTTY"));
    QTest::keyClicks(qty, QStringLiteral("5"));
    EXPECT_EQ(r.f(u"QTTY")->AsInteger(), 5);
    QTest::keyClicks(qty, QStringLiteral("0"));   // 50: outside 1..9, kept as typed for now
    EXPECT_EQ(qty->text(), QStringLiteral("50"));
    EXPECT_EQ(r.f(u"QTTY")->AsInteger(), 5);
    // Another field written meanwhile leaves the pending text alone.
    QTest::keyClicks(name, QStringLiteral("Anna"));
    EXPECT_EQ(r.f(u"NAME")->AsString(), QStringLiteral("Anna"));
    EXPECT_EQ(qty->text(), QStringLiteral("50"));
    EXPECT_THROW(r.t.Post(), EDatabaseError);
    // Selected first so that the 8 replaces 50; otherwise the text would become 508. The refused
    // Post has left the record open for editing.
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("8"));
    EXPECT_NO_THROW(r.t.Post());
    EXPECT_EQ(r.f(u"QTTY")->AsInteger(), 8);
}

TEST(FieldLink, ReadOnlyFieldMakesTheControlReadOnlyAndAMissingValueFocusesIt)
{
    Record r;
    r.f(u"NAME")->SetReadOnly(true);
    r.f(u"QTTY")->SetRequired(true);
    QWidget w;
    auto* name = new QLineEdit(&w);
    auto* qty = new QLineEdit(&w);
    new TFieldLink(name, &r.t, QStringLiteral("NAME"));
    new TFieldLink(qty, &r.t, QStringLiteral("QTTY"));
    w.show();
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_FALSE(qty->isReadOnly());
    name->setFocus();
    ASSERT_EQ(w.focusWidget(), name);
    // NAME is null too but not required, so only QTTY can stop the post, and the focus moves to
    // its control.
    EXPECT_THROW(r.t.Post(), EDatabaseError);
    EXPECT_EQ(w.focusWidget(), qty);
}

} // namespace
} // namespace kel::pos::test
