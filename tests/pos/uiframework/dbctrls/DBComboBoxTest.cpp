// The data-aware combo box over an in-memory table: it shows the current record (in the list or
// not) with the empty hint, writes picked and typed values as text or number, empties the field
// for a blank box, refuses every kind of change while anything is read-only, and keeps a refused
// value pending.
#include "uiframework/dbctrls/DBComboBoxEh.h"

#include "EditorKeys.h"

#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <exception>
#include <functional>
#include <memory>

namespace kel::pos {
namespace {

// SetUp's first record holds the middle item of both lists, so a step up or down has an item to
// land on. The tests count on these positions: /dev/ttyUSB0 and 9600 are both at index 1.
const QStringList kPorts = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("COM10")};
const QStringList kSpeeds = {QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")};
const QString kHint = QStringLiteral("Не указано");

using test::LeaveControl;
using test::Retype;
using test::TypeText;

// Sends a wheel turn straight to the widget, and sendEvent handles it before returning. A positive
// step gives a negative angle, which moves down the list: Wheel(cbSpeed, 1) sends -120, one notch,
// and takes 9600 to 19200, while -1 turns the other way.
void Wheel(QWidget* w, int steps)
{
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Builds a three-record table with both boxes bound to it through one data source, and leaves the
// cursor on the first record. The boxes belong to the window, so cbPort and cbSpeed are valid only
// until TearDown resets it.
class DBComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.AddField(QStringLiteral("PORT"), ftWideString, 255)->SetDisplayLabel(QStringLiteral("Порт"));
        table.AddField(QStringLiteral("SPEED"), ftInteger)->SetDisplayLabel(QStringLiteral("Скорость"));
        table.Open();
        table.AppendRecord({QStringLiteral("/dev/ttyUSB0"), 9600});
        table.AppendRecord({QStringLiteral("/dev/ttyACM7"), QVariant()});   // a port the list lacks
        // The mirror of the record above: the port is null, and the speed is a number that kSpeeds
        // lacks.
        table.AppendRecord({QVariant(), 115200});
        table.First();
        ds.SetDataSet(&table);

        window = std::make_unique<QWidget>();
        auto* v = new QVBoxLayout(window.get());
        cbPort = Bind("PORT", kPorts);
        cbSpeed = Bind("SPEED", kSpeeds);
        v->addWidget(cbPort);
        v->addWidget(cbSpeed);
    }
    // Destroys the boxes while capture and errors still exist. Left to member destruction, which
    // runs in reverse order of declaration, those two would go before the window.
    void TearDown() override { window.reset(); }
    TDBComboBoxEh* Bind(const char* field, const QStringList& items)
    {
        auto* cb = new TDBComboBoxEh(window.get());
        cb->setObjectName(QStringLiteral("cb") + QLatin1String(field));
        cb->SetItems(items);
        cb->SetEmptyText(kHint);
        cb->SetDataSource(&ds);
        cb->SetDataField(QString::fromLatin1(field));
        return cb;
    }

public:
    // Public because the tests' lambdas reach these members through a DBComboBoxTest&. TEST_F
    // makes each test a derived class, and C++ does not let a derived class use protected members
    // through a reference to its base.
    TMemTable table;
    TDataSource ds;
    std::unique_ptr<QWidget> window;
    TDBComboBoxEh* cbPort;
    TDBComboBoxEh* cbSpeed;
    QStringList errors;
    // Holds on to errors, so it has to be declared after that list.
    test::DataErrorCapture capture{errors};
};

TEST_F(DBComboBoxTest, ShowsTheRecordInTheListOrNotAndTheHintWhileEmpty)
{
    struct Row {
        QString port;
        int portIndex;
        QString speed;
        int speedIndex;
    };
    // The rows stand in the order SetUp appended the records, since the loop steps the table once
    // per row. Index -1 covers both an empty box and a value the list lacks, so the text has to be
    // checked beside it.
    const Row rows[] = {
        {QStringLiteral("/dev/ttyUSB0"), 1, QStringLiteral("9600"), 1},
        {QStringLiteral("/dev/ttyACM7"), -1, QString(), -1},
        {QString(), -1, QStringLiteral("115200"), -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.port.toStdString());
        EXPECT_EQ(cbPort->Text(), r.port);
        EXPECT_EQ(cbPort->currentIndex(), r.portIndex);
        EXPECT_EQ(cbSpeed->Text(), r.speed);
        EXPECT_EQ(cbSpeed->currentIndex(), r.speedIndex);
        // The hint is the line's placeholder: it shows exactly while the line is empty.
        EXPECT_EQ(cbPort->lineEdit()->placeholderText(), kHint);
        EXPECT_EQ(cbSpeed->lineEdit()->placeholderText(), kHint);
        EXPECT_EQ(cbPort->lineEdit()->text().isEmpty(), r.port.isEmpty());
        EXPECT_EQ(cbSpeed->lineEdit()->text().isEmpty(), r.speed.isEmpty());
        table.Next();
    }
    // The limit comes from the size given to AddField for PORT.
    EXPECT_EQ(cbPort->lineEdit()->maxLength(), 255);
    EXPECT_EQ(cbPort->Items(), kPorts);
    EXPECT_EQ(cbSpeed->Items(), kSpeeds);

    // A value set by the program shows at once; closing the dataset empties the boxes.
    table.First();
    table.Edit();
    table.FBN(u"SPEED")->SetAsInteger(4800);
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("4800"));
    EXPECT_EQ(cbSpeed->currentIndex(), 0);
    // Cancel has to bring the box back as well as the record: 4800 was set in the field, not
    // typed, and the box showed it at once.
    table.Cancel();
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("9600"));
    table.Close();
    EXPECT_TRUE(cbPort->Text().isEmpty());
    EXPECT_FALSE(cbPort->CanChange());
    EXPECT_TRUE(cbPort->lineEdit()->isReadOnly());
}

TEST_F(DBComboBoxTest, PickedAndTypedValuesAreWrittenAsTextOrNumber)
{
    struct Case {
        const char* what;
        std::function<void(DBComboBoxTest&)> act;
        const char* field;
        QVariant expected;   // null: the field becomes empty
    };
    // Each action starts from /dev/ttyUSB0 and 9600, both at index 1. So Down on the port gives
    // COM10 at index 2, Up on the speed gives 4800 at index 0, and one wheel step gives 19200 at
    // index 2.
    const Case cases[] = {
        {"typed port", [](DBComboBoxTest& t) { Retype(t.cbPort, QStringLiteral("/dev/ttyACM0")); }, "PORT",
         QStringLiteral("/dev/ttyACM0")},
        {"typed prefix of an item is not completed",
         [](DBComboBoxTest& t) { Retype(t.cbPort, QStringLiteral("COM1")); }, "PORT", QStringLiteral("COM1")},
        {"port picked from the open list with the mouse",
         [](DBComboBoxTest& t) {
             t.cbPort->showPopup();
             QAbstractItemView* list = t.cbPort->view();
             // A failed ASSERT here leaves only this lambda; the loop still runs its own checks
             // for the case.
             ASSERT_TRUE(list->isVisible());
             const QRect item = list->visualRect(list->model()->index(0, 0));
             // visualRect answers in viewport coordinates, so the click goes to the viewport
             // rather than to the view.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
             EXPECT_FALSE(list->isVisible());
         },
         "PORT", QStringLiteral("/dev/ttyS0")},
        {"port picked with the arrow key", [](DBComboBoxTest& t) { QTest::keyClick(t.cbPort, Qt::Key_Down); }, "PORT",
         QStringLiteral("COM10")},
        {"speed picked with the arrow key", [](DBComboBoxTest& t) { QTest::keyClick(t.cbSpeed, Qt::Key_Up); }, "SPEED",
         4800},
        {"speed picked with the wheel", [](DBComboBoxTest& t) { Wheel(t.cbSpeed, 1); }, "SPEED", 19200},
        {"speed typed, not in the list", [](DBComboBoxTest& t) { Retype(t.cbSpeed, QStringLiteral("14400")); },
         "SPEED", 14400},
        {"speed cleared", [](DBComboBoxTest& t) { Retype(t.cbSpeed, QString()); }, "SPEED", QVariant()},
        {"blank port", [](DBComboBoxTest& t) { Retype(t.cbPort, QStringLiteral("   ")); }, "PORT", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table.First();
        ASSERT_EQ(table.State(), dsBrowse);
        c.act(*this);
        // The action alone must have put the dataset into edit, as nothing else in the loop calls
        // Edit before this point.
        EXPECT_EQ(table.State(), dsEdit);
        // Post makes the box write what is still pending; typed text is not in the field before
        // that.
        table.Post();
        const TField* f = table.FBN(QString::fromLatin1(c.field));
        if (c.expected.isNull()) {
            EXPECT_TRUE(f->IsNull()) << f->AsString().toStdString();
        } else {
            EXPECT_EQ(f->Value(), c.expected);
            // QVariant equality converts between numeric types, so equal values do not prove the
            // stored type. This line does.
            EXPECT_EQ(f->Value().metaType(), c.expected.metaType());
        }
        // Back to the start for the next case.
        table.Edit();
        // Both fields are restored whichever one the case changed, because later cases count their
        // steps from these values.
        table.FBN(u"PORT")->SetAsString(QStringLiteral("/dev/ttyUSB0"));
        table.FBN(u"SPEED")->SetAsInteger(9600);
        table.Post();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(DBComboBoxTest, LeavingWritesAndEscDropsThePendingChange)
{
    Retype(cbPort, QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(table.FBN(u"PORT")->AsString(), QStringLiteral("/dev/ttyUSB0"));   // not before the write
    // Leaving writes to the field without posting: the record stays in edit until the Post below.
    LeaveControl(cbPort);
    EXPECT_EQ(table.FBN(u"PORT")->AsString(), QStringLiteral("/dev/ttyS1"));

    QTest::keyClick(cbSpeed, Qt::Key_Down);
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("19200"));
    QTest::keyClick(cbSpeed, Qt::Key_Escape);
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("9600"));
    // Esc dropped the speed box's change only. The port written earlier is still in the edited
    // record and is posted here.
    table.Post();
    EXPECT_EQ(table.FBN(u"SPEED")->AsInteger(), 9600);
    EXPECT_EQ(table.FBN(u"PORT")->AsString(), QStringLiteral("/dev/ttyS1"));
}

TEST_F(DBComboBoxTest, ReadOnlyRefusesTypingPickingTheListAndTheWheel)
{
    ASSERT_TRUE(test::ShowActive(window.get()));
    // One way of making the speed box read-only. The same function is called with false to undo
    // it, so a case must leave nothing behind for the next.
    struct Case {
        const char* what;
        std::function<void(DBComboBoxTest&, bool)> set;
    };
    const Case cases[] = {
        {"the control", [](DBComboBoxTest& t, bool on) { t.cbSpeed->SetReadOnly(on); }},
        {"the control by its property", [](DBComboBoxTest& t, bool on) { t.cbSpeed->setProperty("readOnly", on); }},
        {"the shared SetReadOnly", [](DBComboBoxTest& t, bool on) { SetReadOnly(t.cbSpeed, on, false); }},
        {"the field", [](DBComboBoxTest& t, bool on) {
             t.table.FBN(u"SPEED")->SetReadOnly(on);
             t.table.Refresh();   // the box learns it when the record shows again
         }},
        {"the dataset", [](DBComboBoxTest& t, bool on) { t.table.SetReadOnly(on); t.table.Next(); t.table.First(); }},
    };
    // The steps go both ways from 9600 in the middle of the list, so a change let through would
    // show as another value and not be hidden by the end of the list.
    const std::function<void(DBComboBoxTest&)> attempts[] = {
        [](DBComboBoxTest& t) { Retype(t.cbSpeed, QStringLiteral("1")); },
        [](DBComboBoxTest& t) { QTest::keyClick(t.cbSpeed, Qt::Key_Down); },
        [](DBComboBoxTest& t) { QTest::keyClick(t.cbSpeed, Qt::Key_PageUp); },
        [](DBComboBoxTest& t) { Wheel(t.cbSpeed, -1); },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(*this, true);
        EXPECT_FALSE(cbSpeed->CanChange());
        EXPECT_TRUE(cbSpeed->lineEdit()->isReadOnly());
        for (const auto& attempt : attempts) {
            attempt(*this);
            // Even starting an edit counts as a failure, not just a changed value.
            EXPECT_EQ(table.State(), dsBrowse);
            EXPECT_EQ(cbSpeed->Text(), QStringLiteral("9600"));
        }
        // Calling showPopup directly skips mouse and keys, so the refusal has to come from the
        // box's own showPopup.
        cbSpeed->showPopup();
        EXPECT_FALSE(cbSpeed->view()->isVisible());
        c.set(*this, false);
        // Changeable again: the same key picks, the list opens.
        EXPECT_TRUE(cbSpeed->CanChange());
        QTest::keyClick(cbSpeed, Qt::Key_Down);
        EXPECT_EQ(table.State(), dsEdit);
        EXPECT_EQ(cbSpeed->Text(), QStringLiteral("19200"));
        cbSpeed->showPopup();
        EXPECT_TRUE(cbSpeed->view()->isVisible());
        // An open list would break the next case, which expects the view to be hidden after a
        // refused showPopup.
        cbSpeed->hidePopup();
        table.Cancel();
        EXPECT_EQ(cbSpeed->Text(), QStringLiteral("9600"));
    }
}

TEST_F(DBComboBoxTest, ARefusedValueFailsThePostAndStaysPending)
{
    // The text cannot be read as a number, and SPEED is an integer field.
    Retype(cbSpeed, QStringLiteral("быстро"));
    EXPECT_ANY_THROW(table.Post());
    EXPECT_EQ(table.State(), dsEdit);
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("быстро"));
    EXPECT_TRUE(cbSpeed->DataLink().IsModified());
    // Leaving with the refused value reports it and keeps the text for correction.
    LeaveControl(cbSpeed);
    // The failed Post threw to its caller and added nothing here, so the one entry comes from
    // leaving. ASSERT guards the errors[0] below.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("быстро"))) << errors[0].toStdString();
    table.Cancel();
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("9600"));
}

TEST_F(DBComboBoxTest, ARequiredFieldRefusesAnEmptyBoxAndFocusesIt)
{
    // QApplication::focusWidget reports focus only within an active window, so the window is shown
    // and activated first.
    ASSERT_TRUE(test::ShowActive(window.get()));
    table.FBN(u"PORT")->SetRequired(true);
    // Focus starts on the other box, so finding it on cbPort afterwards means something moved it
    // there.
    cbSpeed->setFocus();
    Retype(cbPort, QString());
    try {
        table.Post();
        ADD_FAILURE() << "posted an empty required port";
    } catch (const std::exception& e) {
        // The message names the field by its display label set in SetUp, not by PORT.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Поле 'Порт' должно иметь значение"));
    }
    // The combo itself is expected, not its inner line: QComboBox is the focus proxy of its line
    // edit.
    EXPECT_EQ(QApplication::focusWidget(), cbPort);
    EXPECT_EQ(cbPort->lineEdit()->placeholderText(), kHint);
    EXPECT_TRUE(cbPort->Text().isEmpty());
}

TEST_F(DBComboBoxTest, ItemsPropertiesLabelAndListOnly)
{
    EXPECT_EQ(cbPort->property("DataField").toString(), QStringLiteral("PORT"));
    EXPECT_EQ(qobject_cast<TDataSource*>(cbPort->property("DataSource").value<QObject*>()), &ds);
    EXPECT_EQ(cbPort->property("Items").toStringList(), kPorts);
    EXPECT_EQ(cbPort->property("EmptyText").toString(), kHint);
    cbPort->ControlLabel()->SetCaption(QStringLiteral("Порт"));
    cbPort->ControlLabel()->SetVisible(true);
    QLabel* l = cbPort->ControlLabel()->Label();
    EXPECT_EQ(l->text(), QStringLiteral("Порт"));
    EXPECT_EQ(l->buddy(), cbPort);
    EXPECT_EQ(AsDBControl(cbPort), static_cast<TDBControlEh*>(cbPort));

    // New items keep the value shown, and a pending change stays as typed.
    cbSpeed->SetItems({QStringLiteral("9600"), QStringLiteral("57600")});
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("9600"));
    // The index follows the value: 9600 was at index 1 in kSpeeds and is at 0 in the new list.
    EXPECT_EQ(cbSpeed->currentIndex(), 0);
    Retype(cbSpeed, QStringLiteral("38400"));
    // 38400 is in neither list, so it survives only if replacing the items leaves the pending text
    // alone.
    cbSpeed->SetItems(kSpeeds);
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("38400"));
    table.Post();
    EXPECT_EQ(table.FBN(u"SPEED")->AsInteger(), 38400);

    // List only: a value the list lacks shows empty with the hint; keys pick, typing picks by
    // the first letters, and nothing picks while read-only.
    cbSpeed->SetListOnly(true);
    EXPECT_TRUE(cbSpeed->ListOnly());
    EXPECT_EQ(cbSpeed->currentIndex(), -1);
    // The hint is read from the combo here, because a combo that is not editable has no line edit
    // to carry it.
    EXPECT_EQ(cbSpeed->placeholderText(), kHint);
    QTest::keyClick(cbSpeed, Qt::Key_Down);
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("4800"));
    table.Post();
    EXPECT_EQ(table.FBN(u"SPEED")->AsInteger(), 4800);
    cbSpeed->SetReadOnly(true);
    // Either key would pick 19200 if let through: it is the one item starting with 1, and also the
    // last, where End goes.
    TypeText(cbSpeed, QStringLiteral("1"));
    QTest::keyClick(cbSpeed, Qt::Key_End);
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("4800"));
    EXPECT_EQ(table.State(), dsBrowse);
    cbSpeed->SetReadOnly(false);
    TypeText(cbSpeed, QStringLiteral("1"));
    EXPECT_EQ(cbSpeed->Text(), QStringLiteral("19200"));
    table.Post();
    EXPECT_EQ(table.FBN(u"SPEED")->AsInteger(), 19200);
}

} // namespace
} // namespace kel::pos
