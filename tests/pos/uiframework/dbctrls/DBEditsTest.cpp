// The data-aware editors over an in-memory table: they show the current record, follow the
// cursor, put the dataset into edit when the user types, write on UpdateRecord and on leaving,
// refuse changes while anything is read-only, and answer focus requests (one lookup level).
#include "uiframework/dbctrls/DBEditsEh.h"

#include "EditorKeys.h"

#include "foundation/db/MemTable.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/forms/MixFuncWin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace kel::pos {
namespace {

using test::LeaveControl;
using test::TypeText;

class DBEditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        producers.AddField(QStringLiteral("PRODUCER_ID"), ftInteger);
        producers.AddField(QStringLiteral("PNAME"), ftString, 40);
        producers.Open();
        producers.AppendRecord({1, QStringLiteral("Фармстандарт")});
        producers.AppendRecord({2, QStringLiteral("Озон")});

        goods.AddField(QStringLiteral("NAME"), ftString, 20);
        goods.AddField(QStringLiteral("QTY"), ftInteger);
        goods.AddField(QStringLiteral("MADE"), ftDate);
        goods.AddField(QStringLiteral("ACTIVE"), ftBoolean);
        goods.AddField(QStringLiteral("NOTE"), ftMemo);
        goods.AddField(QStringLiteral("PRODUCER_ID"), ftInteger);
        goods.AddLookupField(QStringLiteral("PRODUCER"), ftString, 40, &producers, QStringLiteral("PRODUCER_ID"),
                             QStringLiteral("PNAME"), QStringLiteral("PRODUCER_ID"));
        goods.Open();
        goods.AppendRecord({QStringLiteral("Анальгин"), 10, QDate(2026, 3, 1), true, QStringLiteral("витрина"), 1});
        goods.AppendRecord({QStringLiteral("Бинт"), 5, QVariant(), false, QVariant(), 2});
        goods.First();
        ds.SetDataSet(&goods);

        window = std::make_unique<QWidget>();
        auto* v = new QVBoxLayout(window.get());
        edName = Bind(new TDBEditEh(window.get()), "NAME");
        edQty = Bind(new TDBNumberEditEh(window.get()), "QTY");
        edMade = Bind(new TDBDateTimeEditEh(window.get()), "MADE");
        cbActive = Bind(new TDBCheckBoxEh(window.get()), "ACTIVE");
        mmNote = Bind(new TDBMemoEh(window.get()), "NOTE");
        edProducerId = Bind(new TDBEditEh(window.get()), "PRODUCER_ID");
        for (QWidget* w : std::initializer_list<QWidget*>{edName, edQty, edMade, cbActive, mmNote, edProducerId})
            v->addWidget(w);
    }
    void TearDown() override { window.reset(); }
    template <class T> T* Bind(T* editor, const char* field)
    {
        editor->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        editor->SetDataSource(&ds);
        editor->SetDataField(QString::fromLatin1(field));
        return editor;
    }

public:
    TMemTable producers, goods;
    TDataSource ds;
    std::unique_ptr<QWidget> window;
    TDBEditEh* edName;
    TDBNumberEditEh* edQty;
    TDBDateTimeEditEh* edMade;
    TDBCheckBoxEh* cbActive;
    TDBMemoEh* mmNote;
    TDBEditEh* edProducerId;
    QStringList errors;
    test::DataErrorCapture capture{errors};
};

TEST_F(DBEditsTest, ShowsTheCurrentRecordAndFollowsTheCursor)
{
    EXPECT_EQ(edName->text(), QStringLiteral("Анальгин"));
    EXPECT_EQ(edQty->text(), QStringLiteral("10"));
    EXPECT_EQ(edMade->date(), QDate(2026, 3, 1));
    EXPECT_TRUE(cbActive->isChecked());
    EXPECT_EQ(mmNote->toPlainText(), QStringLiteral("витрина"));
    EXPECT_EQ(edName->maxLength(), 20);

    goods.Next();
    EXPECT_EQ(edName->text(), QStringLiteral("Бинт"));
    EXPECT_EQ(edQty->text(), QStringLiteral("5"));
    EXPECT_TRUE(edMade->IsEmpty());
    EXPECT_FALSE(cbActive->isChecked());
    EXPECT_TRUE(mmNote->toPlainText().isEmpty());

    // A value set by the program shows at once; closing the dataset empties the editors.
    goods.Edit();
    goods.FBN(u"NAME")->SetAsString(QStringLiteral("Бинт стерильный"));
    EXPECT_EQ(edName->text(), QStringLiteral("Бинт стерильный"));
    goods.Cancel();
    EXPECT_EQ(edName->text(), QStringLiteral("Бинт"));
    goods.Close();
    EXPECT_TRUE(edName->text().isEmpty());
    EXPECT_TRUE(edName->isReadOnly());
}

TEST_F(DBEditsTest, TypingEditsTheDatasetAndPostWritesEveryEditor)
{
    ASSERT_EQ(goods.State(), dsBrowse);
    edName->selectAll();
    TypeText(edName, QStringLiteral("Цитрамон"));
    EXPECT_EQ(goods.State(), dsEdit);
    EXPECT_EQ(edName->text(), QStringLiteral("Цитрамон"));
    // Not written until the record is updated.
    EXPECT_EQ(goods.FBN(u"NAME")->AsString(), QStringLiteral("Анальгин"));

    edQty->selectAll();
    TypeText(edQty, QStringLiteral("12"));
    edMade->setDate(QDate(2026, 4, 2));
    QTest::keyClick(cbActive, Qt::Key_Space);
    mmNote->selectAll();
    TypeText(mmNote, QStringLiteral("склад"));

    goods.Post();
    EXPECT_EQ(goods.State(), dsBrowse);
    EXPECT_EQ(goods.FBN(u"NAME")->AsString(), QStringLiteral("Цитрамон"));
    EXPECT_EQ(goods.FBN(u"QTY")->AsInteger(), 12);
    EXPECT_EQ(goods.FBN(u"MADE")->AsDate(), QDate(2026, 4, 2));
    EXPECT_FALSE(goods.FBN(u"ACTIVE")->AsBoolean());
    EXPECT_EQ(goods.FBN(u"NOTE")->AsString(), QStringLiteral("склад"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(DBEditsTest, LeavingTheControlWritesAndEscDropsThePendingChange)
{
    edName->selectAll();
    TypeText(edName, QStringLiteral("Йод"));
    LeaveControl(edName);
    EXPECT_EQ(goods.FBN(u"NAME")->AsString(), QStringLiteral("Йод"));

    edQty->selectAll();
    TypeText(edQty, QStringLiteral("99"));
    QTest::keyClick(edQty, Qt::Key_Escape);
    EXPECT_EQ(edQty->text(), QStringLiteral("10"));
    goods.Post();
    EXPECT_EQ(goods.FBN(u"QTY")->AsInteger(), 10);

    // Clearing the date edit empties the field.
    goods.Edit();
    edMade->ClearValue();
    goods.Post();
    EXPECT_TRUE(goods.FBN(u"MADE")->IsNull());
}

TEST_F(DBEditsTest, ReadOnlyRefusesChanges)
{
    struct Case {
        const char* what;
        std::function<void(DBEditsTest&, bool)> set;
    };
    const Case cases[] = {
        {"the control", [](DBEditsTest& t, bool on) { t.edName->SetReadOnly(on); t.cbActive->SetReadOnly(on); }},
        {"the shared SetReadOnly", [](DBEditsTest& t, bool on) { SetReadOnly({t.edName, t.cbActive}, on, false); }},
        {"the fields", [](DBEditsTest& t, bool on) {
             t.goods.FBN(u"NAME")->SetReadOnly(on);
             t.goods.FBN(u"ACTIVE")->SetReadOnly(on);
             t.goods.Refresh();   // the editors learn it when the record shows again
         }},
        {"the dataset", [](DBEditsTest& t, bool on) { t.goods.SetReadOnly(on); t.goods.Next(); t.goods.First(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(*this, true);
        edName->selectAll();
        TypeText(edName, QStringLiteral("Х"));
        QTest::keyClick(cbActive, Qt::Key_Space);
        EXPECT_EQ(goods.State(), dsBrowse);
        EXPECT_EQ(goods.FBN(u"NAME")->AsString(), QStringLiteral("Анальгин"));
        EXPECT_EQ(edName->text(), QStringLiteral("Анальгин"));
        EXPECT_TRUE(cbActive->isChecked());
        c.set(*this, false);
        // Editable again: the same keys change the value.
        edName->selectAll();
        TypeText(edName, QStringLiteral("Х"));
        EXPECT_EQ(goods.State(), dsEdit);
        QTest::keyClick(cbActive, Qt::Key_Space);
        EXPECT_FALSE(cbActive->isChecked());
        goods.Cancel();
        EXPECT_TRUE(cbActive->isChecked());
    }
}

TEST_F(DBEditsTest, ARefusedValueFailsThePostAndStaysPending)
{
    goods.FBN(u"QTY")->OnValidate = [](TField& f) {
        if (f.AsInteger() < 0)
            throw std::runtime_error("Количество не может быть отрицательным");
    };
    edQty->selectAll();
    TypeText(edQty, QStringLiteral("-3"));
    EXPECT_ANY_THROW(goods.Post());
    EXPECT_EQ(goods.State(), dsEdit);
    EXPECT_EQ(edQty->text(), QStringLiteral("-3"));
    EXPECT_TRUE(edQty->DataLink().IsModified());
    // Leaving with the refused value reports it and keeps the value for correction.
    LeaveControl(edQty);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("Количество не может быть отрицательным"));
    goods.Cancel();
    EXPECT_EQ(edQty->text(), QStringLiteral("10"));
}

// The spin box over the quantity: the lowest value, with its special text, is the empty field.
TEST_F(DBEditsTest, SpinBoxShowsAndWritesTheEmptyFieldAtItsLowestValue)
{
    auto* spQty = new TDBSpinEditEh(window.get());
    spQty->setRange(0, 99);
    spQty->setSpecialValueText(QStringLiteral("Не указано"));
    Bind(spQty, "QTY");
    EXPECT_EQ(spQty->value(), 10);
    goods.Next();
    EXPECT_EQ(spQty->value(), 5);
    goods.First();

    // Typed digits wait for the write; Esc drops them.
    spQty->selectAll();
    TypeText(spQty, QStringLiteral("12"));
    EXPECT_EQ(goods.State(), dsEdit);
    EXPECT_EQ(spQty->value(), 12);
    EXPECT_EQ(goods.FBN(u"QTY")->AsInteger(), 10);
    QTest::keyClick(spQty, Qt::Key_Escape);
    EXPECT_EQ(spQty->value(), 10);
    QTest::keyClick(spQty, Qt::Key_Up);
    LeaveControl(spQty);
    EXPECT_EQ(goods.FBN(u"QTY")->AsInteger(), 11);

    // Down to the lowest value: the special text shows and the field becomes empty.
    QTest::keyClick(spQty, Qt::Key_PageDown);
    QTest::keyClick(spQty, Qt::Key_PageDown);
    EXPECT_TRUE(spQty->IsEmpty());
    EXPECT_EQ(spQty->text(), QStringLiteral("Не указано"));
    goods.Post();
    EXPECT_TRUE(goods.FBN(u"QTY")->IsNull());
    goods.Next();
    goods.First();
    EXPECT_EQ(spQty->text(), QStringLiteral("Не указано"));

    // Without a special text the lowest value is a number like any other.
    spQty->setSpecialValueText(QString());
    EXPECT_FALSE(spQty->IsEmpty());
    QTest::keyClick(spQty, Qt::Key_Up);
    QTest::keyClick(spQty, Qt::Key_Down);
    goods.Post();
    EXPECT_FALSE(goods.FBN(u"QTY")->IsNull());
    EXPECT_EQ(goods.FBN(u"QTY")->AsInteger(), 0);

    // Read-only: the keys change nothing.
    for (const bool byProperty : {false, true}) {
        SCOPED_TRACE(byProperty);
        if (byProperty)
            SetReadOnly(spQty, true, false);
        else
            spQty->SetReadOnly(true);
        EXPECT_TRUE(spQty->isReadOnly());
        QTest::keyClick(spQty, Qt::Key_Up);
        EXPECT_EQ(spQty->value(), 0);
        EXPECT_EQ(goods.State(), dsBrowse);
        spQty->SetReadOnly(false);
        EXPECT_FALSE(spQty->isReadOnly());
    }
    EXPECT_EQ(spQty->property("DataField").toString(), QStringLiteral("QTY"));
    EXPECT_EQ(AsDBControl(spQty), static_cast<TDBControlEh*>(spQty));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(DBEditsTest, PropertiesReadByName)
{
    EXPECT_EQ(edName->property("DataField").toString(), QStringLiteral("NAME"));
    EXPECT_EQ(qobject_cast<TDataSource*>(edName->property("DataSource").value<QObject*>()), &ds);
    edName->setProperty("readOnly", true);
    EXPECT_TRUE(edName->ReadOnly());
    EXPECT_TRUE(IsReadOnly(edName));
    edName->setProperty("readOnly", false);
    EXPECT_FALSE(edName->isReadOnly());
    edName->ControlLabel()->SetCaption(QStringLiteral("Наименование"));
    edName->ControlLabel()->SetVisible(true);
    QLabel* l = edName->ControlLabel()->Label();
    EXPECT_EQ(l->text(), QStringLiteral("Наименование"));
    EXPECT_EQ(l->buddy(), edName);
    EXPECT_EQ(AsDBControl(edName), static_cast<TDBControlEh*>(edName));
    EXPECT_EQ(AsDBControl(l), nullptr);
}

TEST_F(DBEditsTest, FocusControlExFindsTheFieldOrTheLookupKey)
{
    ASSERT_TRUE(test::ShowActive(window.get()));
    struct Case {
        const char* field;
        QWidget* expected;   // null: nothing takes the focus
        bool hideKeyEditor;
    };
    const Case cases[] = {
        {"NAME", edName, false},
        {"MADE", edMade, false},
        {"PRODUCER", edProducerId, false},   // the lookup through its key field
        {"PRODUCER", nullptr, true},         // the key field's editor cannot take the focus
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        edProducerId->setVisible(!c.hideKeyEditor);
        cbActive->setFocus();
        const bool took = FocusControlEx(goods.FBN(QString::fromLatin1(c.field)), &ds);
        EXPECT_EQ(took, c.expected != nullptr);
        EXPECT_EQ(QApplication::focusWidget(), c.expected ? c.expected : static_cast<QWidget*>(cbActive));
    }
    // The field's own request reaches its editor too.
    goods.FBN(u"QTY")->FocusControl();
    EXPECT_EQ(QApplication::focusWidget(), edQty);
    EXPECT_FALSE(FocusControlEx(goods.FBN(u"QTY"), nullptr));

    // Tab leaves the memo for the next field instead of typing a tab.
    edProducerId->setVisible(true);
    mmNote->setFocus();
    QTest::keyClick(mmNote, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edProducerId);
    EXPECT_EQ(mmNote->toPlainText(), QStringLiteral("витрина"));
}

// A date typed into an empty date edit is taken as typed; the calendar of an empty edit opens
// at today's month (not at the blank's January of year 100).
TEST_F(DBEditsTest, ATypedDateIsTakenAndAnEmptyEditsCalendarOpensAtToday)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    goods.Next();   // "Бинт": no date
    ASSERT_TRUE(edMade->IsEmpty());
    edMade->setFocus();
    QTest::keyClicks(edMade, QStringLiteral("15.12.2026"));
    goods.Post();
    EXPECT_EQ(goods.FBN(u"MADE")->AsDateTime().date(), QDate(2026, 12, 15)) << edMade->text().toStdString();

    goods.Edit();
    goods.FBN(u"MADE")->Clear();
    goods.Post();
    ASSERT_TRUE(edMade->IsEmpty());
    // The arrow of the drop-down at the right edge opens the calendar.
    QTest::mouseClick(edMade, Qt::LeftButton, Qt::NoModifier, QPoint(edMade->width() - 6, edMade->height() / 2));
    QCalendarWidget* calendar = edMade->calendarWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isVisible(); }, 5000));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(calendar->monthShown(), today.month());
    calendar->window()->hide();
    EXPECT_TRUE(edMade->IsEmpty());
}

// Typing over a filled date edit, as a cashier does with the return search's date: a selection
// typed over is replaced, digits typed elsewhere overwrite the date in place, BackSpace blanks
// the digits it passes and a separator ends a part typed short. The date is taken as typed.
TEST_F(DBEditsTest, DigitsTypedOverAFilledDateReplaceItInPlace)
{
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        int times = 1;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;   // pressed first
        QString typed;           // then typed as text
        QDate expected;
        Qt::KeyboardModifiers typedWith = Qt::NoModifier;   // the keypad's digits carry its modifier
    };
    const std::vector<Case> cases = {
        {"Ctrl+A, then the whole date", {{Qt::Key_A, Qt::ControlModifier}}, QStringLiteral("15122026"), QDate(2026, 12, 15)},
        {"Ctrl+A, then the whole date with its points", {{Qt::Key_A, Qt::ControlModifier}}, QStringLiteral("03.01.2027"),
         QDate(2027, 1, 3)},
        {"Home, Shift+End, then the whole date", {{Qt::Key_Home}, {Qt::Key_End, Qt::ShiftModifier}},
         QStringLiteral("15122026"), QDate(2026, 12, 15)},
        {"Home, then the day", {{Qt::Key_Home}}, QStringLiteral("15"), QDate(2026, 12, 15)},
        {"End, BackSpace x4, then the year", {{Qt::Key_End}, {Qt::Key_Backspace, Qt::NoModifier, 4}},
         QStringLiteral("2025"), QDate(2025, 12, 16)},
        {"Home, the day selected with Shift+Right, then a new day", {{Qt::Key_Home}, {Qt::Key_Right, Qt::ShiftModifier, 2}},
         QStringLiteral("05"), QDate(2026, 12, 5)},
        {"Home, Right x3, then the month and year", {{Qt::Key_Home}, {Qt::Key_Right, Qt::NoModifier, 3}},
         QStringLiteral("012027"), QDate(2027, 1, 16)},
        {"Home, then parts typed short and ended with points", {{Qt::Key_Home}}, QStringLiteral("3.1.2027"),
         QDate(2027, 1, 3)},
        {"Tab into the edit, then the whole date", {{Qt::Key_Tab}}, QStringLiteral("01022025"), QDate(2025, 2, 1)},
        {"Ctrl+A, then the whole date on the keypad", {{Qt::Key_A, Qt::ControlModifier}}, QStringLiteral("28022027"),
         QDate(2027, 2, 28), Qt::KeypadModifier},
        // The digits left without a place after the cursor: what was typed is a whole date anew.
        {"End, BackSpace, then the whole date with its points", {{Qt::Key_End}, {Qt::Key_Backspace}},
         QStringLiteral("13.12.2026"), QDate(2026, 12, 13)},
        {"End, BackSpace, then the whole date", {{Qt::Key_End}, {Qt::Key_Backspace}}, QStringLiteral("13122026"),
         QDate(2026, 12, 13)},
        {"End, then the whole date with its points", {{Qt::Key_End}}, QStringLiteral("13.12.2026"), QDate(2026, 12, 13)},
        {"End, BackSpace x2, then the whole date with its points", {{Qt::Key_End}, {Qt::Key_Backspace, Qt::NoModifier, 2}},
         QStringLiteral("13.12.2026"), QDate(2026, 12, 13)},
        {"End, BackSpace x4, then the whole date", {{Qt::Key_End}, {Qt::Key_Backspace, Qt::NoModifier, 4}},
         QStringLiteral("13122026"), QDate(2026, 12, 13)},
        {"End, BackSpace x8 (every digit), then the whole date with its points",
         {{Qt::Key_End}, {Qt::Key_Backspace, Qt::NoModifier, 8}}, QStringLiteral("13.12.2026"), QDate(2026, 12, 13)},
        {"Home, then the whole date with its points", {{Qt::Key_Home}}, QStringLiteral("13.12.2026"), QDate(2026, 12, 13)},
        {"End, BackSpace, then the whole date on the keypad", {{Qt::Key_End}, {Qt::Key_Backspace}},
         QStringLiteral("13122026"), QDate(2026, 12, 13), Qt::KeypadModifier},
    };
    ASSERT_TRUE(test::ShowActive(window.get()));
    for (const Case& c : cases) {
        goods.First();
        goods.Edit();
        goods.FBN(u"MADE")->SetValue(QDate(2026, 12, 16));
        goods.Post();
        ASSERT_EQ(edMade->text(), QStringLiteral("16.12.2026")) << c.what;
        QWidget* target = edMade;
        if (c.keys.front().key == Qt::Key_Tab) {
            edQty->setFocus();
            target = edQty;
        } else {
            edMade->setFocus();
        }
        for (const Key& k : c.keys)
            for (int i = 0; i < k.times; ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, k.key, k.modifiers);
        ASSERT_EQ(QApplication::focusWidget(), edMade) << c.what;
        for (const QChar ch : c.typed)
            QTest::keyClick(edMade, ch.toLatin1(), c.typedWith);
        EXPECT_EQ(edMade->date(), c.expected) << c.what << ": " << edMade->text().toStdString();
        goods.Post();
        EXPECT_EQ(goods.FBN(u"MADE")->AsDate(), c.expected) << c.what;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// More digits than a date holds, even typed anew: the last one is refused with a beep, the date
// typed stays and stands selected, so the digits typed next replace it.
TEST_F(DBEditsTest, ADigitNoDateHasRoomForIsRefusedAloud)
{
    int beeps = 0;
    SetBeepHandler([&beeps](int, int) { ++beeps; });
    ASSERT_TRUE(test::ShowActive(window.get()));
    edMade->setFocus();
    QTest::keyClick(edMade, Qt::Key_End);
    QTest::keyClick(edMade, Qt::Key_Backspace);
    QTest::keyClicks(edMade, QStringLiteral("13.12.2026"));
    ASSERT_EQ(edMade->date(), QDate(2026, 12, 13));
    EXPECT_EQ(beeps, 0);
    QTest::keyClicks(edMade, QStringLiteral("1"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edMade->date(), QDate(2026, 12, 13));
    EXPECT_EQ(edMade->text(), QStringLiteral("13.12.2026"));
    EXPECT_EQ(edMade->findChild<QLineEdit*>()->selectedText(), edMade->text());
    QTest::keyClicks(edMade, QStringLiteral("01022027"));
    EXPECT_EQ(edMade->date(), QDate(2027, 2, 1));
    EXPECT_EQ(beeps, 1);
    goods.Post();
    EXPECT_EQ(goods.FBN(u"MADE")->AsDate(), QDate(2027, 2, 1));
    SetBeepHandler({});
}

// A digit typed right after a date typed whole is one too many, whatever came between that
// moves no cursor (the date written at once, a modifier or lock key pressed alone): refused with
// a beep, the date typed kept and selected; leaving the edit keeps it.
TEST_F(DBEditsTest, ADigitAfterADateTypedWholeIsRefusedAloud)
{
    int beeps = 0;
    SetBeepHandler([&beeps](int, int) { ++beeps; });
    struct Case {
        const char* what;
        bool writeAtOnce;
        std::function<void()> between;
    };
    const std::vector<Case> cases = {
        {"nothing between", false, [] {}},
        {"written at once", true, [] {}},
        {"Shift pressed alone", false, [this] { QTest::keyClick(edMade, Qt::Key_Shift); }},
        {"Ctrl pressed alone, the date written at once", true, [this] { QTest::keyClick(edMade, Qt::Key_Control); }},
        {"Num Lock pressed", false, [this] { QTest::keyClick(edMade, Qt::Key_NumLock); }},
    };
    ASSERT_TRUE(test::ShowActive(window.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edMade->SetWriteAtOnce(c.writeAtOnce);
        goods.First();
        goods.Edit();
        goods.FBN(u"MADE")->SetValue(QDate(2026, 12, 16));
        goods.Post();
        edMade->setFocus();
        QTest::keyClick(edMade, Qt::Key_End);
        QTest::keyClick(edMade, Qt::Key_Backspace);
        QTest::keyClicks(edMade, QStringLiteral("13.12.2026"));
        ASSERT_EQ(edMade->date(), QDate(2026, 12, 13));
        c.between();
        ASSERT_EQ(QApplication::focusWidget(), edMade);
        QLineEdit* line = edMade->findChild<QLineEdit*>();
        ASSERT_EQ(line->cursorPosition(), 10);
        ASSERT_FALSE(line->hasSelectedText());
        const int before = beeps;
        QTest::keyClick(edMade, Qt::Key_9);
        EXPECT_EQ(beeps, before + 1);
        EXPECT_EQ(edMade->text(), QStringLiteral("13.12.2026"));
        EXPECT_EQ(line->selectedText(), edMade->text());
        QTest::mouseClick(edName, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), edName);
        EXPECT_EQ(edMade->text(), QStringLiteral("13.12.2026"));
        goods.Post();
        EXPECT_EQ(goods.FBN(u"MADE")->AsDate(), QDate(2026, 12, 13));
    }
    edMade->SetWriteAtOnce(false);
    SetBeepHandler({});
}

// A date typed only in part is not taken: leaving the edit keeps the date it had.
TEST_F(DBEditsTest, ADateTypedInPartKeepsTheDateItHad)
{
    ASSERT_TRUE(test::ShowActive(window.get()));
    edMade->setFocus();
    QTest::keyClick(edMade, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edMade, QStringLiteral("1512"));
    EXPECT_EQ(edMade->text(), QStringLiteral("15.12.____"));
    QTest::mouseClick(edName, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), edName);
    EXPECT_EQ(edMade->text(), QStringLiteral("01.03.2026"));
    goods.Post();
    EXPECT_EQ(goods.FBN(u"MADE")->AsDate(), QDate(2026, 3, 1));
}

// The calendar of an empty edit marks today; closing it with Esc leaves the edit empty, Enter
// takes today's date.
TEST_F(DBEditsTest, AnEmptyEditsCalendarMarksToday)
{
    ASSERT_TRUE(test::ShowActive(window.get()));
    goods.Next();   // "Бинт": no date
    ASSERT_TRUE(edMade->IsEmpty());
    QCalendarWidget* calendar = edMade->calendarWidget();
    // The edit reads today as its calendar opens: the date read just before or just after.
    QDate today;
    const auto open = [&] {
        const QDate before = QDate::currentDate();
        QTest::mouseClick(edMade, Qt::LeftButton, Qt::NoModifier, QPoint(edMade->width() - 6, edMade->height() / 2));
        if (!QTest::qWaitFor([&] { return calendar->isVisible(); }, 5000))
            return false;
        today = calendar->selectedDate();
        return today == before || today == QDate::currentDate();
    };
    ASSERT_TRUE(open()) << calendar->selectedDate().toString(Qt::ISODate).toStdString();
    EXPECT_EQ(calendar->monthShown(), today.month());
    // Keys go where the open calendar has its focus.
    const auto calendarFocus = [&] {
        QWidget* w = calendar->window()->focusWidget();
        return w ? w : calendar;
    };
    QTest::keyClick(calendarFocus(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }, 5000));
    EXPECT_TRUE(edMade->IsEmpty());

    ASSERT_TRUE(open()) << calendar->selectedDate().toString(Qt::ISODate).toStdString();
    QTest::keyClick(calendarFocus(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }, 5000));
    EXPECT_EQ(edMade->date(), today);
    goods.Post();
    EXPECT_EQ(goods.FBN(u"MADE")->AsDate(), today);
}

} // namespace
} // namespace kel::pos
