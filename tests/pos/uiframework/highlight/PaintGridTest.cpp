/*
 * Checks how a paint grid picks colours and images for the current record from rules over fields,
 * events, properties and formulas. A window template puts a grid over a two-row goods table, and
 * the fixture clears the settings store, agents, dialog factory and rules module between tests.
 * Most tests hook up handlers, attach the dataset, which loads the rules, then ask for colours,
 * images or the catalogue. Edits pass through a scripted dialog into the store, which is flushed
 * before it is inspected. The last group adds a temporary database that supplies global rules by
 * window class.
 */
#include "../../foundation/db/EmbeddedConnect.h"
#include "uiframework/highlight/ExprItem.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintGridDM.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmStorage.h"

#include "TestDatabase.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <map>

// Windows whose class names PAINT_FORMS may list (testdb/15-pos-paint.sql).
class TfrmPaintHost : public QWidget {
    Q_OBJECT
};
// Looked up by its class name, so renaming it would cut its link to the rows in the test database.
class TfrmPaintAll : public QWidget {
    Q_OBJECT
};
// Stands for a class that the database lists in different letter case; the lookup has to find it
// all the same.
class TfrmPaintCase : public QWidget {
    Q_OBJECT
};
// Has an entry for another program, so under pidPOS it must count as a window without global
// rules.
class TfrmPaintOffice : public QWidget {
    Q_OBJECT
};

using namespace kel::pos;

namespace {

// Every registry path in these tests lies below this key; SetUp deletes the whole branch, so
// nothing outside it is touched.
const QString kRoot = QStringLiteral("Software\\KEL\\POS");

// A rule of type 1 as the goods properties module makes them: answers a fixed value.
class TestPropItem : public TPaintItem {
public:
    // The numeric id is kept as text because the catalogue and the store find rules by a string
    // ItemID: id 7 is looked up as "7".
    TestPropItem(TPaintGrid* owner, const QString& caption, int id, QVariant value)
        : TPaintItem(owner, caption, QString::number(id), itProp), FAnswer(std::move(value)) {}
    // Plain new is needed here: the copy constructor is private, so std::make_unique could not
    // reach it. The copy keeps the concrete class, which a later dynamic_cast checks.
    std::unique_ptr<TPaintItem> CreateClone() const override { return std::unique_ptr<TPaintItem>(new TestPropItem(*this)); }
    // The fixed answer is the left operand and the value set on the rule is the right one.
    bool IsTrue() override { return BoolOpTrue(GetCurrentValue(), GetValue()); }
    QVariant GetCurrentValue() override { return FAnswer; }

private:
    // Private, so outside code has to copy through CreateClone and cannot copy a rule by accident.
    TestPropItem(const TestPropItem&) = default;
    // Does not depend on the current record, so the rule gives the same answer on both rows.
    QVariant FAnswer;
};

// A window with the usual grid frame "frGrid" holding the grid component, over a goods table.
template <class Form> struct Host {
    // Declared first because frame is initialised from form.get(), and members are initialised in
    // declaration order.
    std::unique_ptr<Form> form = std::make_unique<Form>();
    // Frame, grid and dataset are raw pointers because Qt parentage owns them: the form owns the
    // frame and the table, the frame owns the grid. Deleting one of them here as well as through
    // the form would be a double delete.
    QWidget* frame = new QWidget(form.get());
    TPaintGrid* grid;
    TMemTable* ds;
    TFrmStorage storage;

    // Columns, labels and the two records are chosen so that most rule kinds have one row where
    // they hold and one where they do not. The cases below depend on these exact values.
    Host()
    {
        // The object name becomes part of the grid's registry path, "frGrid\PaintGrid"; key()
        // repeats it literally, so both must change together.
        frame->setObjectName(QStringLiteral("frGrid"));
        grid = new TPaintGrid(frame);
        ds = new TMemTable(form.get());
        ds->AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayLabel(QStringLiteral("Цена"));
        ds->AddField(QStringLiteral("QTTY"), ftInteger)->SetDisplayLabel(QStringLiteral("Кол-во"));
        ds->AddField(QStringLiteral("NAME"), ftString, 60)->SetDisplayLabel(QStringLiteral("Название"));
        ds->AddField(QStringLiteral("FLAG"), ftBoolean)->SetDisplayLabel(QStringLiteral("Флаг"));
        ds->AddField(QStringLiteral("DOC_DATE"), ftDate)->SetDisplayLabel(QStringLiteral("Дата"));
        TField* code = ds->AddField(QStringLiteral("CODE"), ftString, 10);
        code->SetDisplayLabel(QStringLiteral("Код"));
        // Hidden but with a label of its own, so the catalogue still offers it, after the visible
        // fields.
        code->SetVisible(false);
        ds->AddField(QStringLiteral("MED_ID"), ftInteger)->SetVisible(false);   // label = name: not offered
        ds->AddField(QStringLiteral("PRICE2"), ftBCD)->SetDisplayLabel(QStringLiteral("цена"));   // label taken
        ds->Open();
        // Values follow the order of the AddField calls. Row one has price 150, quantity 0, a name
        // and a true flag.
        ds->AppendRecord({VarFromMoney(kel::Money::fromUnits(150)), 0, QStringLiteral("Аспирин"), true,
                          QDate(2024, 3, 5), QStringLiteral("A"), 1, QVariant()});
        // Row two has price 50, quantity 5 and Null for both name and date, which is what the
        // emptiness rules need.
        ds->AppendRecord({VarFromMoney(kel::Money::fromUnits(50)), 5, QVariant(), false, QVariant(),
                          QStringLiteral("B"), 2, QVariant()});
        // Appending moves the cursor, and rules are judged on the current record, so the tests
        // need to start from row one.
        ds->First();
        // The class name read from the meta-object is the form key, which is why the window
        // classes need Q_OBJECT. It gives each window class its own registry branch.
        storage.SetFormKey(QString::fromLatin1(Form::staticMetaObject.className()));
        grid->SetStorage(&storage);
        // Three blank icons make 0 to 2 the valid image indexes. The tests rely on the count, not
        // on the pictures; 7 and 9 are used as indexes past the end.
        grid->SetImages(std::make_shared<QList<QIcon>>(QList<QIcon>{QIcon(), QIcon(), QIcon()}));
    }
    // For form key F the result is Software\KEL\POS\F\frGrid\PaintGrid, with one numbered subkey
    // per stored rule.
    QString key() const { return kRoot + u'\\' + storage.FormKey() + QStringLiteral("\\frGrid\\PaintGrid"); }
};

// Agents, the dialog factory and the rules module are shared by the whole process, so the fixture
// resets them around each test to keep the order of tests from mattering.
class PaintGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        // Rules stored by an earlier test would otherwise be read as the user's own and hide the
        // defaults.
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(kRoot);
        delete dmPaintGrid;   // made again, on first use, over this test's connection
        // Registered agents are static and would add their rules to the grids of later tests.
        TPaintGrid::ClearPopulateAllAgents();
        TPaintGrid::SetPaintDlgFactory({});
    }
    void TearDown() override
    {
        // Factories and agents registered by tests capture local variables by reference. Dropping
        // them here keeps a later grid from calling into a stack frame that is gone.
        TPaintGrid::SetPaintDlgFactory({});
        TPaintGrid::ClearPopulateAllAgents();
    }
};

// Builds an event rule whose caption and ID are the same text. Passing clWindowText or clWindow
// means that the rule has no colour for that channel, so it cannot decide it.
std::unique_ptr<TEventItem> Event(TPaintGrid* g, const char* id, TColor font, TColor back, int image = -1)
{
    auto e = TEventItem::CreateDef(g, QString::fromLatin1(id), QString::fromLatin1(id));
    if (font != clWindowText)
        e->SetFontColor(font);
    if (back != clWindow)
        e->SetBackColor(back);
    // The default of -1 means no image. An index past the grid's image list also ends up as -1.
    e->SetImageIndex(image);
    return e;
}

// Answers event rules from a table and counts how often each was asked.
struct Answers {
    // Uses operator[] on lookup, so an id that is not listed is added with false: a rule a test
    // does not mention counts as not true.
    std::map<QString, bool> truth;
    // Counts calls, not rules. A colour rule may be asked once for the font and once for the
    // background.
    std::map<QString, int> asked;
    void Install(TPaintGrid* g)
    {
        // The handler keeps a pointer to this object, so it must stay in place for as long as the
        // grid may ask for answers.
        g->OnEventItem = [this](TPaintGrid&, const QString& id, bool& isTrue) {
            ++asked[id];
            isTrue = truth[id];
        };
    }
};

// The highlighting dialog as a test drives it.
class FakeDlg : public IPaintDlg {
public:
    // Gets the working rule list to edit in place and the reset flag. True means the user
    // confirmed, false that the dialog was cancelled.
    std::function<bool(TPaintItemList&, bool&)> run;
    // Optional. When set, it receives the number of rules offered to the user, so a test can check
    // the catalogue as the dialog sees it.
    int* catalogueCount = nullptr;
    // The two unnamed lists are ignored; the scripted function sees just what it may change.
    bool ExecDlg(TPaintItemList& items, const TPaintItemList&, bool& resetToDef, const TPaintItemList& all,
                 const TPaintItemList&) override
    {
        if (catalogueCount)
            *catalogueCount = all.Count();
        return run(items, resetToDef);
    }
};

// The script is copied into the factory and from there into each new dialog, so it outlives this
// call. Anything it captures by reference must still exist when Customize runs.
void UseDialog(std::function<bool(TPaintItemList&, bool&)> run)
{
    TPaintGrid::SetPaintDlgFactory([run](TPaintGrid&) {
        auto d = std::make_unique<FakeDlg>();
        d->run = run;
        return d;
    });
}

} // namespace

// A Null operand makes every comparison listed here false, even "=" between two Nulls and "<>"
// against 5. The emptiness operators look at the left operand alone. Text against a number is
// false for "<>" as well, and an unknown or empty operator gives false, so a rule that makes no
// sense does not paint.
TEST(BoolOpTrue, TruthTable)
{
    const QVariant null, five = 5, ten = 10, text = QStringLiteral("abc");
    // Aggregate with the operator as UTF-8 text. Left is the record's side and right is the rule's
    // value; swapping them would turn ">" into "<" in the ordered cases.
    struct Case {
        const char* op;
        QVariant left, right;
        bool expected;
    } cases[] = {
        {"ПУСТО", null, null, true},        {"ПУСТО", null, five, true},       {"ПУСТО", five, null, false},
        {"пусто", null, null, true},        {"НЕ ПУСТО", null, five, false},   {"НЕ ПУСТО", five, null, true},
        {"не пусто", five, ten, true},      {"=", null, null, false},          {"=", null, five, false},
        {"<>", null, five, false},          {"=", five, null, false},          {">", five, null, false},
        {"=", five, five, true},            {"=", five, ten, false},           {"<>", five, ten, true},
        {"<>", five, five, false},          {">", ten, five, true},            {">", five, ten, false},
        {"<", five, ten, true},             {"<", ten, five, false},           {">=", five, five, true},
        {">=", five, ten, false},           {"<=", five, five, true},          {"<=", ten, five, false},
        {"=", text, five, false},           {"<>", text, five, false},         {">", text, five, false},
        {"LIKE", five, five, false},        {"", five, five, false},
    };
    // Operator and operands are added to the message because all cases share one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(BoolOpTrue(QString::fromUtf8(c.op), c.left, c.right), c.expected)
            << c.op << " " << VarToStr(c.left).toStdString() << " " << VarToStr(c.right).toStdString();
}

// The text of a rule is converted by the type of its field: a comma or a point both give 100.5 for
// the price, "да" gives true, and "05.03.2024 10:00" loses its time and equals 5 March 2024. Text
// that does not convert gives Null, and the rule is then false.
TEST_F(PaintGridTest, FieldRuleValuesFollowTheFieldType)
{
    Host<TfrmPaintHost> h;
    h.grid->SetDataSet(h.ds);
    // Each case is judged on row one: 150 > 100.5 holds, and "Аспирин" >= "Бинт" does not, since А
    // sorts before Б.
    struct Case {
        const char* field;
        const char* op;
        const char* value;
        QVariant expected;   // Null: did not convert
        bool trueOnFirstRow;
    } cases[] = {
        {"PRICE", ">", "100,5", VarFromMoney(kel::Money::fromDouble(100.5)), true},
        {"PRICE", ">", "100.5", VarFromMoney(kel::Money::fromDouble(100.5)), true},
        {"QTTY", "=", "0", 0, true},
        {"QTTY", "=", "abc", QVariant(), false},           // does not parse: Null, false
        {"FLAG", "=", "да", true, true},
        {"FLAG", "=", "Нет", false, false},
        {"FLAG", "=", "может быть", QVariant(), false},
        {"DOC_DATE", "=", "05.03.2024 10:00", QDate(2024, 3, 5), true},
        {"NAME", "не пусто", "", QVariant(), true},         // lower-case operator
        {"NAME", "ПУСТО", "", QVariant(), false},
        {"NAME", "=", "Аспирин", QStringLiteral("Аспирин"), true},
        {"NAME", ">=", "Бинт", QStringLiteral("Бинт"), false},
    };
    for (const auto& c : cases) {
        // CreateDef takes operator, value and field name in that order, unlike the constructor,
        // which takes caption and field name.
        auto r = TFieldItem::CreateDef(h.grid, QString::fromUtf8(c.op), QString::fromUtf8(c.value), QString::fromLatin1(c.field));
        // Null gets its own check so that a failed conversion cannot be mistaken for a value such
        // as 0 or false.
        if (VarIsNull(c.expected))
            EXPECT_TRUE(VarIsNull(r->GetValue())) << c.field << " " << c.value;
        else
            EXPECT_EQ(VarCompare(r->GetValue(), c.expected), 0) << c.field << " " << c.value;
        EXPECT_EQ(r->IsTrue(), c.trueOnFirstRow) << c.field << " " << c.op << " " << c.value;
    }
    auto flag = TFieldItem::CreateDef(h.grid, QStringLiteral("="), QString(), QStringLiteral("FLAG"));
    // For a Boolean field the default value is "Да", so a newly added flag rule works without
    // further input.
    flag->SetDefValues();
    EXPECT_EQ(flag->GetAsString(), QStringLiteral("Да"));
    EXPECT_EQ(flag->GetCaption(), QStringLiteral("Флаг"));
    QStringList pick;
    // A Boolean field offers its two words, with "Да" first, in the same spelling that GetAsString
    // returns.
    flag->FillPickList(pick);
    EXPECT_EQ(pick, QStringList({QStringLiteral("Да"), QStringLiteral("Нет")}));
    // The second row: Null name.
    h.ds->Next();
    auto empty = TFieldItem::CreateDef(h.grid, QStringLiteral("ПУСТО"), QString(), QStringLiteral("NAME"));
    EXPECT_TRUE(empty->IsTrue());
    // A Null name does not equal "x"; on this row just the emptiness test holds.
    EXPECT_FALSE(TFieldItem::CreateDef(h.grid, QStringLiteral("="), QStringLiteral("x"), QStringLiteral("NAME"))->IsTrue());
    // Colours must come from the palette, and 0x123456 is not in it, so the setter throws instead
    // of rounding to a near colour.
    EXPECT_THROW(empty->SetFontColor(0x123456), Exception);
    // A rule can be built for a field the dataset lacks; the error comes when the field is asked
    // for.
    EXPECT_THROW(TFieldItem(h.grid, QString(), QStringLiteral("NOPE")).GetDataSetField(), Exception);
}

// A rule may be filled in before its dataset has fields. Without a field type the text cannot be
// converted, so it waits, and the first GetValue after the field appears converts it.
TEST_F(PaintGridTest, ValueKeptAsTextUntilTheFieldsExist)
{
    Host<TfrmPaintHost> h;
    TMemTable later;
    h.grid->SetDataSet(&later);
    TFieldItem r(h.grid, QStringLiteral("Цена"), QStringLiteral("PRICE"));
    r.SetValues(QStringLiteral(">"), QStringLiteral("100"));
    // Value() reads what has been converted so far, and with no PRICE field yet that is Null.
    EXPECT_TRUE(VarIsNull(r.Value()));
    later.AddField(QStringLiteral("PRICE"), ftInteger);
    later.Open();
    later.AppendRecord({150});
    // The waiting text "100" becomes the integer 100 now that PRICE is an integer field, and the
    // record's 150 is above it.
    EXPECT_EQ(r.GetValue(), QVariant(100));
    EXPECT_TRUE(r.IsTrue());
}

// Font and background are decided separately, each by a scan through top, global and user rules
// that stops at the first true rule with a colour for that channel. One record can therefore take
// its font from one rule and its background from another.
TEST_F(PaintGridTest, CalcColorsTakesPerChannelTheFirstTrueRuleInRuleOrder)
{
    Host<TfrmPaintHost> h;
    h.grid->SetDataSet(h.ds);
    Answers ans;
    ans.Install(h.grid);
    // References to the grid's own lists, so rules added below take effect at the next CalcColors
    // without reloading.
    auto& top = h.grid->TopItems();
    auto& glob = h.grid->GlobalItems();
    auto& user = h.grid->Items();

    // A true user rule with only a background and a later one with only a font: both apply.
    user.Add(Event(h.grid, "U1", clWindowText, clYellow));
    user.Add(Event(h.grid, "U2", clRed, clWindow));
    ans.truth = {{"U1", true}, {"U2", true}};
    TColor font, back;
    // U1 is true but has no font colour, so the font scan goes on to U2 and finds red; the
    // background scan stops at U1 with yellow.
    h.grid->CalcColors(font, back);
    EXPECT_EQ(font, clRed);
    EXPECT_EQ(back, clYellow);

    // Rule order top, global, user; the first true rule per channel wins; false rules are skipped.
    glob.Add(Event(h.grid, "G1", clBlue, clWindow));
    // G1 would give a blue font but is false, so G2 supplies both colours and the true user rules
    // after it no longer count.
    glob.Add(Event(h.grid, "G2", clGreen, clLime));
    ans.truth = {{"U1", true}, {"U2", true}, {"G1", false}, {"G2", true}};
    h.grid->CalcColors(font, back);
    EXPECT_EQ(font, clGreen);
    EXPECT_EQ(back, clLime);

    // A top rule setting both colours hides every later rule: none of them is even asked.
    top.Add(Event(h.grid, "T1", clMaroon, clNavy));
    ans.truth["T1"] = true;
    // Drops the counts of the earlier calls so that the next comparison shows this one scan alone.
    ans.asked.clear();
    h.grid->CalcColors(font, back);
    EXPECT_EQ(font, clMaroon);
    EXPECT_EQ(back, clNavy);
    EXPECT_EQ(ans.asked, (std::map<QString, int>{{QStringLiteral("T1"), 2}}));   // once per channel

    // A rule without colours never decides; nothing true leaves the defaults.
    ans.truth = {};
    // Assigning an empty map makes each rule answer false, so both outputs must be overwritten
    // with the defaults and not keep maroon and navy from the last call.
    h.grid->CalcColors(font, back);
    EXPECT_EQ(font, clWindowText);
    EXPECT_EQ(back, clWindow);

    // No current record, a closed dataset or none at all: defaults without asking.
    ans.truth["T1"] = true;
    // T1 is true again, so default colours after the close can only mean that the rules were not
    // consulted.
    ans.asked.clear();
    h.ds->Close();
    h.grid->CalcColors(font, back);
    EXPECT_EQ(font, clWindowText);
    EXPECT_TRUE(ans.asked.empty());
}

// Unlike colours, images add up: each true rule contributes its index in rule order, and an index
// already in the list is not repeated.
TEST_F(PaintGridTest, CalcImagesListsDistinctImagesOfTrueRules)
{
    Host<TfrmPaintHost> h;
    h.grid->SetDataSet(h.ds);
    Answers ans;
    ans.Install(h.grid);
    EXPECT_FALSE(h.grid->NeedImageColumn());
    h.grid->TopItems().Add(Event(h.grid, "T", clWindowText, clWindow, 2));
    h.grid->GlobalItems().Add(Event(h.grid, "G", clWindowText, clWindow, 0));
    h.grid->Items().Add(Event(h.grid, "U1", clWindowText, clWindow, 2));
    h.grid->Items().Add(Event(h.grid, "U2", clWindowText, clWindow, 1));
    // Add takes over the rule and returns a plain pointer to the stored object, so the change
    // below reaches the grid's own copy.
    auto* outOfRange = h.grid->Items().Add(Event(h.grid, "U3", clWindowText, clWindow, 1));
    EXPECT_EQ(h.grid->Items()[2]->ImageIndex(), 1);
    outOfRange->SetImageIndex(7);   // past the image count
    EXPECT_EQ(outOfRange->ImageIndex(), -1);
    // U3 is left out, which makes it false, and its image has become -1 in any case.
    ans.truth = {{"T", true}, {"G", false}, {"U1", true}, {"U2", true}};
    // T gives 2, G is false, U1 repeats 2 and is skipped, U2 gives 1, so the list is 2, 1.
    EXPECT_EQ(h.grid->CalcImages(), QList<int>({2, 1}));
    // The column depends on whether some rule has an image, not on the current record, so it would
    // not come and go while scrolling.
    EXPECT_TRUE(h.grid->NeedImageColumn());
    // Without an image list the indexes point at nothing, so both the column and the list of
    // images disappear though the rules still hold their numbers.
    h.grid->SetImages(nullptr);
    EXPECT_FALSE(h.grid->NeedImageColumn());
    EXPECT_TRUE(h.grid->CalcImages().isEmpty());
}

// The catalogue is the list of rules a user can choose from. Fields come first, visible before
// hidden, then the rules supplied by the handlers. Duplicates are dropped and the entry added
// earlier wins.
TEST_F(PaintGridTest, CatalogueOffersVisibleThenInvisibleFieldsThenSuppliedRules)
{
    Host<TfrmPaintHost> h;
    // The handler can veto single fields; DOC_DATE is refused and so is missing from the expected
    // list.
    h.grid->OnAddFieldItem = [](TPaintGrid&, const QString& name, bool& doAdd) { doAdd = name != u"DOC_DATE"; };
    h.grid->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Дефектура"), QStringLiteral("SHORT")));
    };
    // Top rules join the catalogue too. SHORT has the same type and ID as the entry above, so its
    // other caption "Другое" is lost and "Дефектура" stays.
    h.grid->OnPopulateTopItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Другое"), QStringLiteral("SHORT")));   // already there
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Резерв"), QStringLiteral("RESERVE")));
    };
    int agentCalls = 0;
    // Agents serve all grids of the process, but a grid calls them just for a window class listed
    // for global rules.
    TPaintGrid::RegistryPopulateAllAgent([&](TPaintGrid& g, TPaintItemList& items) {
        ++agentCalls;
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Акция"), QStringLiteral("MARKET")));
    });
    h.grid->SetDataSet(h.ds);
    const auto all = h.grid->CreateAllItemList();
    QStringList got;
    for (int i = 0; i < all->Count(); ++i)
        got << PaintItemPrefix(all->Items(i)->ItemType()) + u':' + all->Items(i)->ItemID() + u'=' + all->Items(i)->GetCaption();
    // CODE comes after FLAG although it is hidden, because hidden fields follow the visible ones.
    // MED_ID has no label of its own, and the label of PRICE2 differs from that of PRICE in letter
    // case alone, so neither appears.
    EXPECT_EQ(got, QStringList({QStringLiteral("П:PRICE=Цена"), QStringLiteral("П:QTTY=Кол-во"), QStringLiteral("П:NAME=Название"),
                                QStringLiteral("П:FLAG=Флаг"), QStringLiteral("П:CODE=Код"), QStringLiteral("Др:SHORT=Дефектура"),
                                QStringLiteral("Др:RESERVE=Резерв")}));
    // The window class is not in PAINT_FORMS (no database here): suppliers add nothing.
    EXPECT_EQ(agentCalls, 0);
    // The reference name is the type prefix, a dot and the caption; index 5 is the first entry
    // after the five fields.
    EXPECT_EQ(all->Items(5)->RefName(), QStringLiteral("Др.Дефектура"));
    // A grid without a dataset has no fields to offer, so it raises an error instead of returning
    // an empty catalogue.
    TPaintGrid bare;
    EXPECT_THROW(bare.CreateAllItemList(), Exception);
    EXPECT_THROW(bare.CheckDS(), Exception);
}

// Subkeys are read by number, so "2" comes before "10", and the name "x", which is not a number,
// comes last. A bad colour or image falls back to its default and keeps the rule, while a bad type
// or a missing field drops the whole rule. The next confirmed dialog rewrites the key with what is
// left.
TEST_F(PaintGridTest, RegistryEntriesReadInNumberOrderDroppingBrokenOnes)
{
    Host<TfrmPaintHost> h;
    EXPECT_EQ(h.grid->RegKey(), QStringLiteral("frGrid\\PaintGrid"));
    {
        // The block closes this store before the grid opens the same data through its own storage.
        kel::RegStore reg(kel::RegFile{StorageRegFile()});
        const QString k = h.key();
        // The unnamed value marks the key as a group of rules; saving has to write it back.
        reg.writeString(k, QString(), QStringLiteral("IsGroup"));
        // A null argument leaves that value out of the subkey, which is not the same as storing an
        // empty string.
        auto entry = [&](const char* name, const char* type, const char* id, const char* op, const char* value,
                         const char* font = nullptr, const char* image = nullptr) {
            const QString sk = k + u'\\' + QString::fromLatin1(name);
            reg.writeString(sk, QStringLiteral("Type"), QString::fromLatin1(type));
            if (id) reg.writeString(sk, QStringLiteral("ID"), QString::fromUtf8(id));
            if (op) reg.writeString(sk, QStringLiteral("Operator"), QString::fromUtf8(op));
            if (value) reg.writeString(sk, QStringLiteral("Value"), QString::fromUtf8(value));
            if (font) reg.writeString(sk, QStringLiteral("FontColor"), QString::fromLatin1(font));
            if (image) reg.writeString(sk, QStringLiteral("ImageIndex"), QString::fromLatin1(image));
        };
        entry("10", "0", "QTTY", "=", "0", "255");
        // The field is found whatever its letter case, and the rule then reports the dataset's own
        // spelling, PRICE.
        entry("2", "0", "price", ">", "100", "12345");           // not a palette colour: default kept
        // A formula has no ID or operator; its text sits in Value. The colour -16777208 is the
        // signed form of clWindowText, so it counts as the default.
        entry("x", "3", nullptr, nullptr, "<Цена> > 100", "-16777208", "1");
        entry("1", "0", "NAME", "ПУСТО", nullptr, "abc", "9");   // bad number, image past the count
        entry("3", "0", "GONE", "=", "1");                       // field no longer exists: dropped
        entry("4", "7", "PRICE", "=", "1");                      // unknown type: dropped
        entry("5", "z", "PRICE", "=", "1");                      // type does not read: dropped
    }
    // The stored key exists, so this default rule must not show up among the rules read below.
    h.grid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("1"), QStringLiteral("QTTY")));
    };
    // Attaching the dataset is what reads the rules, so the registry entries and the handler have
    // to be in place before it.
    h.grid->SetDataSet(h.ds);
    auto& items = h.grid->Items();
    // Seven entries less the three dropped ones leave four; ASSERT stops here because the lines
    // below index the list.
    ASSERT_EQ(items.Count(), 4);
    EXPECT_EQ(items[0]->ItemID(), QStringLiteral("NAME"));
    EXPECT_EQ(items[0]->FontColor(), clWindowText);
    EXPECT_EQ(items[0]->ImageIndex(), -1);
    EXPECT_EQ(items[1]->ItemID(), QStringLiteral("PRICE"));
    EXPECT_EQ(items[1]->FontColor(), clWindowText);
    EXPECT_EQ(VarCompare(items[1]->Value(), VarFromMoney(kel::Money::fromUnits(100))), 0);
    // This is entry "10", placed after "1" and "2" by number; sorting as text would have put it
    // before "2".
    EXPECT_EQ(items[2]->ItemID(), QStringLiteral("QTTY"));
    EXPECT_EQ(items[2]->FontColor(), clRed);
    EXPECT_EQ(items[3]->ItemType(), int(itExpr));
    EXPECT_EQ(items[3]->GetAsString(), QStringLiteral("<Цена> > 100"));
    EXPECT_EQ(items[3]->ImageIndex(), 1);
    EXPECT_TRUE(items[3]->IsTrue());   // price 150

    // After the next confirmation the dropped entries are gone from the registry.
    UseDialog([](TPaintItemList&, bool&) { return true; });
    // Confirming without a change is enough to rewrite the key from the rules in memory.
    EXPECT_TRUE(h.grid->Customize());
    FlushStorages();   // the store writes lazily
    kel::RegStore reg(kel::RegFile{StorageRegFile()});
    // The old names 1, 2, 10 and x become 0 to 3, in the order of the list.
    EXPECT_EQ(reg.subKeys(h.key()), QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(reg.readString(h.key(), QString()), QStringLiteral("IsGroup"));
    const QString k0 = h.key() + QStringLiteral("\\0");
    // Values equal to their defaults are left out: this rule has no comparison value, no colour
    // and no image, so three names remain.
    EXPECT_EQ(reg.valueNames(k0), QStringList({QStringLiteral("Type"), QStringLiteral("ID"), QStringLiteral("Operator")}));
    EXPECT_EQ(reg.readString(k0, QStringLiteral("Operator")), QStringLiteral("ПУСТО"));
    const QString k2 = h.key() + QStringLiteral("\\2");
    EXPECT_EQ(reg.readString(k2, QStringLiteral("FontColor")), QStringLiteral("255"));
    EXPECT_EQ(reg.readString(k2, QStringLiteral("Value")), QStringLiteral("0"));
    const QString k3 = h.key() + QStringLiteral("\\3");
    EXPECT_EQ(reg.readString(k3, QStringLiteral("Type")), QStringLiteral("3"));
    // The formula loses both the ID it never had and the font colour that was stored explicitly
    // but equals the default.
    EXPECT_FALSE(reg.valueExists(k3, QStringLiteral("ID")));
    EXPECT_FALSE(reg.valueExists(k3, QStringLiteral("FontColor")));
    EXPECT_EQ(reg.readString(k3, QStringLiteral("ImageIndex")), QStringLiteral("1"));
}

// The store has three states. No key means the defaults apply, a key with subkeys holds the user's
// rules, and a key without subkeys means that the user wants no rules. Saving a set equal to the
// defaults removes the key, so the first state can come back.
TEST_F(PaintGridTest, DefaultsLeaveNoKeyAndAnEmptyKeyMeansNoRules)
{
    Host<TfrmPaintHost> h;
    // The handler builds the default set anew each time it is called, so the rules the user edits
    // are separate objects.
    h.grid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        auto r = TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("100"), QStringLiteral("PRICE"));
        r->SetBackColor(clLime);
        items.Add(std::move(r));
    };
    h.grid->SetDataSet(h.ds);
    ASSERT_EQ(h.grid->Items().Count(), 1);   // no key: the defaults
    kel::RegStore reg(kel::RegFile{StorageRegFile()});

    // The user adds a rule: written. CreateCustomItem works only while the dialog runs.
    EXPECT_THROW(h.grid->CreateCustomItem(nullptr), Exception);
    UseDialog([&](TPaintItemList& items, bool&) {
        // During the dialog TmpItems is the very list handed to it, and CreateCustomItem adds its
        // new rule there.
        EXPECT_EQ(h.grid->TmpItems(), &items);
        // A null source asks for a formula rule. It is already in the working list, so calling
        // items.Add for it as well would give it two owners.
        TPaintItem* f = h.grid->CreateCustomItem(nullptr);
        f->SetValues(QString(), QStringLiteral("<Кол-во> = 0"));
        f->SetFontColor(clRed);
        return true;
    });
    EXPECT_TRUE(h.grid->Customize());
    // Flushing is needed before each look at the registry, since the storage keeps changes in
    // memory until then.
    FlushStorages();
    // The working list lives only while the dialog runs, so pointers to its rules must not be kept
    // afterwards.
    EXPECT_EQ(h.grid->TmpItems(), nullptr);
    EXPECT_EQ(h.grid->Items().Count(), 2);
    EXPECT_EQ(reg.subKeys(h.key()).size(), 2);

    // Cancel: nothing changes.
    UseDialog([](TPaintItemList& items, bool&) {
        // Empties the working copy alone; since the dialog returns false, the grid keeps its two
        // rules and the store its two subkeys.
        items.Clear();
        return false;
    });
    EXPECT_FALSE(h.grid->Customize());
    FlushStorages();
    EXPECT_EQ(h.grid->Items().Count(), 2);
    EXPECT_EQ(reg.subKeys(h.key()).size(), 2);

    // Back to a set equal to the defaults: the key goes, later default changes reach the user.
    UseDialog([](TPaintItemList& items, bool&) {
        // Removes the added formula at index 1, which leaves a set equal to the single default
        // rule.
        items.Delete(1);
        return true;
    });
    EXPECT_TRUE(h.grid->Customize());
    FlushStorages();
    EXPECT_FALSE(reg.keyExists(h.key()));

    // Every rule deleted: an empty key, and reading it gives no rules (not the defaults).
    UseDialog([](TPaintItemList& items, bool&) {
        items.Clear();
        return true;
    });
    EXPECT_TRUE(h.grid->Customize());
    FlushStorages();
    EXPECT_TRUE(reg.keyExists(h.key()));
    EXPECT_TRUE(reg.subKeys(h.key()).isEmpty());
    // Reads again from the store to prove that the empty key is honoured and that the result does
    // not just come from memory.
    h.grid->Read();
    EXPECT_EQ(h.grid->Items().Count(), 0);
    // The defaults are kept in a list of their own, so they are still there for a later reset.
    EXPECT_EQ(h.grid->DefItems().Count(), 1);

    // Reset asked: the defaults, and no key.
    UseDialog([](TPaintItemList&, bool& reset) {
        // The reset flag takes precedence over the working list, which is still empty here; one
        // default rule comes back.
        reset = true;
        return true;
    });
    EXPECT_TRUE(h.grid->Customize());
    FlushStorages();
    EXPECT_FALSE(reg.keyExists(h.key()));
    h.grid->Read();
    EXPECT_EQ(h.grid->Items().Count(), 1);
}

// A rule chosen from the catalogue is copied into the working list with its default operator and
// value. The same entry can be chosen twice and gives two separate rules.
TEST_F(PaintGridTest, CustomItemFromTheCatalogueStartsFromItsDefaults)
{
    Host<TfrmPaintHost> h;
    h.grid->SetDataSet(h.ds);
    int catalogue = 0;
    // Sets its own factory instead of using UseDialog because the dialog also has to report the
    // size of the catalogue.
    TPaintGrid::SetPaintDlgFactory([&](TPaintGrid&) {
        auto d = std::make_unique<FakeDlg>();
        d->catalogueCount = &catalogue;
        d->run = [&](TPaintItemList& items, bool&) {
            // This catalogue is destroyed when the script returns, yet the chosen rule is used
            // after Customize, so the rule must not belong to it.
            auto all = h.grid->CreateAllItemList();
            TPaintItem* flag = h.grid->CreateCustomItem(all->FindItem(itField, QStringLiteral("FLAG")));
            TPaintItem* twice = h.grid->CreateCustomItem(all->FindItem(itField, QStringLiteral("FLAG")));
            EXPECT_NE(flag, twice);
            EXPECT_EQ(flag->BoolOp(), QStringLiteral("="));
            EXPECT_EQ(flag->GetAsString(), QStringLiteral("Да"));
            flag->SetBackColor(Colors(14));
            // Removes the second copy by position; the pointer twice must not be used after this
            // line.
            items.Delete(items.IndexOf(twice));
            return true;
        };
        return d;
    });
    EXPECT_TRUE(h.grid->Customize());
    // Six fields are offered: four visible ones, DOC_DATE and the hidden CODE. MED_ID and PRICE2
    // are left out because of their labels.
    EXPECT_EQ(catalogue, 6);
    ASSERT_EQ(h.grid->Items().Count(), 1);
    EXPECT_TRUE(h.grid->Items()[0]->IsTrue());
    EXPECT_THROW(TPaintGrid().Customize(), Exception);   // no dialog registered
}

// Covers the choices offered for a lookup field, the fixed operator and value of event rules, and
// the parameters a grid asks its host for.
TEST_F(PaintGridTest, PickListsEventRulesAndParameters)
{
    TMemTable producers;
    producers.AddField(QStringLiteral("PRODUCER_ID"), ftInteger);
    producers.AddField(QStringLiteral("PRODUCER_NAME"), ftString, 60);
    producers.Open();
    // Added with ID 2 before ID 1, so the expected list can tell dataset order from order by ID or
    // by name.
    producers.AppendRecord({2, QStringLiteral("Фармстандарт")});
    producers.AppendRecord({1, QStringLiteral("Байер")});
    TMemTable goods;
    goods.AddField(QStringLiteral("PRODUCER_ID"), ftInteger);
    // The goods record stores just PRODUCER_ID; PRODUCER is looked up in the other table, so ID 1
    // reads as "Байер".
    goods.AddLookupField(QStringLiteral("PRODUCER"), ftString, 60, &producers, QStringLiteral("PRODUCER_ID"),
                         QStringLiteral("PRODUCER_NAME"), QStringLiteral("PRODUCER_ID"));
    goods.Open();
    goods.AppendRecord({1});
    TPaintGrid grid;
    grid.SetDataSet(&goods);
    // Starts with a leftover entry to show that FillPickList replaces the list and does not append
    // to it.
    QStringList pick{QStringLiteral("old")};
    TFieldItem(&grid, QString(), QStringLiteral("PRODUCER")).FillPickList(pick);
    EXPECT_EQ(pick, QStringList({QStringLiteral("Фармстандарт"), QStringLiteral("Байер")}));   // dataset order
    // A plain number field has no choices to offer, and the names from the previous call must go
    // as well.
    TFieldItem(&grid, QString(), QStringLiteral("PRODUCER_ID")).FillPickList(pick);
    EXPECT_TRUE(pick.isEmpty());
    // The rule compares the looked-up name, not the stored ID, so the user can type what the grid
    // shows.
    auto producer = TFieldItem::CreateDef(&grid, QStringLiteral("="), QStringLiteral("Байер"), QStringLiteral("PRODUCER"));
    EXPECT_TRUE(producer->IsTrue());

    // An event rule keeps "=" and True whatever it is given, and asks the host only on a record.
    auto ev = TEventItem::CreateDef(&grid, QStringLiteral("Дефектура"), QStringLiteral("SHORT"));
    ev->SetValues(QStringLiteral("<>"), QStringLiteral("Нет"));
    EXPECT_EQ(ev->BoolOp(), QStringLiteral("="));
    EXPECT_EQ(ev->GetAsString(), QStringLiteral("Да"));
    int asked = 0;
    grid.OnEventItem = [&](TPaintGrid&, const QString& id, bool& isTrue) {
        ++asked;
        isTrue = id == u"SHORT";
    };
    EXPECT_EQ(ev->GetCurrentValue(), QVariant(true));
    // With the dataset closed there is no current record, so the rule is false and the count stays
    // at the one call made above.
    goods.Close();
    EXPECT_FALSE(ev->IsTrue());
    EXPECT_EQ(asked, 1);

    // With no handler a parameter is Null, not an error.
    EXPECT_TRUE(VarIsNull(grid.GetParamValue(QStringLiteral("DEP_ID"))));
    grid.OnGetParam = [](const QString& name, QVariant& v) { if (name == u"DEP_ID") v = 12; };
    EXPECT_EQ(grid.GetParamValue(QStringLiteral("DEP_ID")), QVariant(12));
}

// A stored property rule holds its type, ID and values but not its class. Reading it back takes
// the matching catalogue entry as a pattern, so the handler that supplies the entry has to be set
// whenever rules are read.
TEST_F(PaintGridTest, PropertyRulesComeFromTheCatalogueAndGoBackToTheStore)
{
    Host<TfrmPaintHost> h;
    h.grid->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(std::make_unique<TestPropItem>(&g, QStringLiteral("Холод"), 7, true));
    };
    h.grid->SetDataSet(h.ds);
    UseDialog([&](TPaintItemList&, bool&) {
        auto all = h.grid->CreateAllItemList();
        TPaintItem* cold = h.grid->CreateCustomItem(all->FindItem(itProp, QStringLiteral("7")));
        // The text "1" is the value compared with the rule's fixed answer.
        cold->SetValues(QStringLiteral("="), QStringLiteral("1"));
        cold->SetFontColor(clNavy);
        return true;
    });
    EXPECT_TRUE(h.grid->Customize());
    FlushStorages();
    kel::RegStore reg(kel::RegFile{StorageRegFile()});
    EXPECT_EQ(reg.readString(h.key() + QStringLiteral("\\0"), QStringLiteral("Type")), QStringLiteral("1"));
    EXPECT_EQ(reg.readString(h.key() + QStringLiteral("\\0"), QStringLiteral("ID")), QStringLiteral("7"));
    // Replaces the rules in memory with the stored ones, so the checks below cover the way back as
    // well.
    h.grid->Read();
    ASSERT_EQ(h.grid->Items().Count(), 1);
    // Shows that the rule was rebuilt as the supplier's own class and not as a general property
    // rule.
    EXPECT_NE(dynamic_cast<TestPropItem*>(h.grid->Items()[0]), nullptr);
    EXPECT_EQ(h.grid->Items()[0]->FontColor(), clNavy);
    EXPECT_EQ(h.grid->Items()[0]->RefName(), QStringLiteral("Св.Холод"));
}

// ---- formulas

TEST_F(PaintGridTest, RuleOperationsRefuseWithTheirMessages)
{
    // Returns the text of the Exception, or a marker that matches none of the expected messages
    // when the call does not throw. Other exception types pass through and fail the test.
    auto messageOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const Exception& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };
    TPaintGrid bare;
    EXPECT_EQ(messageOf([&] { bare.CheckDS(); }), QStringLiteral("Не указано свойство TPaintGrid.DataSet"));
    EXPECT_EQ(messageOf([&] { bare.CreateAllItemList(); }), QStringLiteral("Не указано свойство TPaintGrid.DataSet"));
    Host<TfrmPaintHost> h;
    h.grid->SetDataSet(h.ds);
    // Reused for both refused colours and then inspected, to show that a refused setter leaves the
    // rule's colours as they were.
    TFieldItem price(h.grid, QString(), QStringLiteral("PRICE"));
    EXPECT_EQ(messageOf([&] { price.SetFontColor(0x123456); }), QStringLiteral("Значение цвета отсутствует в списке."));
    EXPECT_EQ(messageOf([&] { price.SetBackColor(SysColor(25)); }), QStringLiteral("Значение цвета отсутствует в списке."));
    EXPECT_EQ(price.FontColor(), clWindowText);
    EXPECT_EQ(price.BackColor(), clWindow);
    EXPECT_EQ(messageOf([&] { h.grid->CreateCustomItem(nullptr); }),
              QStringLiteral("Операция TPaintGrid.CreateCustomItem доступна только в режиме настройки."));
    EXPECT_EQ(messageOf([&] { TFieldItem(h.grid, QString(), QStringLiteral("NOPE")).GetDataSetField(); }),
              QStringLiteral("Не найдено поле NOPE"));
    // The palette has 58 entries, 0 to 57, so 58 and -1 are the nearest indexes outside it.
    EXPECT_EQ(messageOf([&] { Colors(58); }), QStringLiteral("Индекс цвета (58) выходит за границы [0,57]"));
    EXPECT_EQ(messageOf([&] { ColorNames(-1); }), QStringLiteral("Индекс цвета (-1) выходит за границы [0,57]"));
}

// A formula is tried on the current record before it may be stored. The result must be Boolean or
// Null; any other result, an unknown name, a syntax error or a run-time error is refused with a
// message for the user.
TEST_F(PaintGridTest, CheckExprRefusesWhatCannotBeStored)
{
    Host<TfrmPaintHost> h;
    h.grid->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(std::make_unique<TestPropItem>(&g, QStringLiteral("Холод"), 7, true));
    };
    h.grid->SetDataSet(h.ds);
    // Field rules are named by caption alone, so <П.Цена> is unknown, while a property needs its
    // prefix, as in <св.холод>, in any letter case. The formula "<Цена> >" has 8 characters, so
    // the missing value is reported at position 9.
    struct Case {
        const char* formula;
        const char* error;   // nullptr: accepted
    } cases[] = {
        {"<Цена> > 100", nullptr},
        {"(<Цена> > 100) and (<Название> = null)", nullptr},
        {"<св.холод> = true", nullptr},
        {"<Цена> > null", nullptr},   // Null result: accepted
        {"   ", "Пустая формула!"},
        {"<ЦенаX> > 1", "Ошибка в формуле:\r\nПоле <ЦенаX> не найдено"},
        {"<П.Цена> > 1", "Ошибка в формуле:\r\nПоле <П.Цена> не найдено"},
        {"1 + 1", "Ошибка в формуле:\r\nНе правильный результат 2. Ожидается True или False."},
        {"<Название>", "Ошибка в формуле:\r\nНе правильный результат Аспирин. Ожидается True или False."},
        {"<Цена> >", "Ошибка в формуле:\r\nСинтаксическая ошибка в позиции 9: ожидается значение"},
        {"<Цена> / 0 > 1", "Ошибка в формуле:\r\nДеление на ноль"},
    };
    for (const auto& c : cases) {
        try {
            h.grid->CheckExpr(QString::fromUtf8(c.formula));
            EXPECT_EQ(c.error, nullptr) << c.formula;
        } catch (const Exception& e) {
            // If a formula meant to be accepted is refused, the real message is compared with
            // "(accepted)", so the failure shows why.
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error ? c.error : "(accepted)")) << c.formula;
        }
        // Checked after success and after failure alike: the checking state has to end even when
        // CheckExpr throws.
        EXPECT_FALSE(h.grid->ExprChecking());
    }
}

// Stored formulas are treated more gently than in CheckExpr: an unknown name reads as Null, and a
// compile or run-time error makes the rule false, because an exception while a cell is being
// painted would disturb the whole grid.
TEST_F(PaintGridTest, FormulaFailuresNeverReachThePainting)
{
    Host<TfrmPaintHost> h;
    int catalogueBuilds = 0;
    h.grid->OnPopulateAllItems = [&](TPaintGrid& g, TPaintItemList& items) {
        ++catalogueBuilds;
        items.Add(std::make_unique<TestPropItem>(&g, QStringLiteral("Холод"), 7, true));
    };
    h.grid->SetDataSet(h.ds);
    // Attaching the dataset may build the catalogue too; from here on just the builds caused by
    // formulas are counted.
    catalogueBuilds = 0;
    struct Case {
        const char* formula;
        bool expected;
    } cases[] = {
        {"<Цена> > 100", true},
        {"<Кол-во> = 0", true},
        {"<св.ХОЛОД>", true},
        {"<Цена> > 1000", false},
        {"<ЦенаX> = null", true},   // a name without a rule reads Null once stored
        {"<ЦенаX> > 1", false},
        {"<Цена> > null", false},   // Null result
        {"<Цена> >", false},        // syntax error
        {"<Цена> / 0 > 1", false},  // run-time error
        {"<Цена> + 1", true},       // a number: true when not 0, as a script's Boolean
        {"", false},
    };
    for (const auto& c : cases) {
        TExprItem f(h.grid);
        f.SetValues(QString(), QString::fromUtf8(c.formula));
        // Starts as the opposite of what is expected, so a call that throws cannot pass the
        // comparison below by chance.
        bool got = !c.expected;
        EXPECT_NO_THROW(got = f.IsTrue()) << c.formula;
        EXPECT_EQ(got, c.expected) << c.formula;
    }
    // Names are resolved once per grid: Цена, Кол-во, св.ХОЛОД, ЦенаX built the catalogue.
    EXPECT_EQ(catalogueBuilds, 4);
    TExprItem again(h.grid);
    // Another rule object with other letter case still finds the remembered name, so the cache
    // belongs to the grid and ignores case.
    again.SetValues(QString(), QStringLiteral("<цена> > 100"));
    EXPECT_TRUE(again.IsTrue());
    EXPECT_EQ(catalogueBuilds, 4);

    // A formula that does not compile stays false for good, and says nothing.
    TExprItem broken(h.grid);
    broken.SetValues(QString(), QStringLiteral("<Цена> > 1 end."));
    EXPECT_FALSE(broken.IsTrue());
    // The failure is recorded in the rule itself, so it need not be compiled again for each cell.
    EXPECT_TRUE(broken.CompileFailed());
    // A copy compiles afresh.
    auto copy = again.CreateClone();
    EXPECT_TRUE(copy->IsTrue());

    // In CalcColors a failing formula is just a false rule.
    broken.SetBackColor(clRed);
    // The failing rule is placed first and has a background of its own; if it counted as true, red
    // would win over lime.
    h.grid->Items().Add(broken.CreateClone());
    auto* ok = h.grid->Items().Add(again.CreateClone());
    ok->SetBackColor(clLime);
    TColor font, back;
    h.grid->CalcColors(font, back);
    EXPECT_EQ(back, clLime);
}

// ---- global rules from the database

class PaintGlobalsTest : public PaintGridTest {
protected:
    void SetUp() override
    {
        PaintGridTest::SetUp();
        glProgID = pidPOS;
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("15-pos-paint")});
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
    }
    void TearDown() override
    {
        delete dmPaintGrid;
        owner.reset();
        db.reset();
        PaintGridTest::TearDown();
    }
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
};

TEST_F(PaintGlobalsTest, RulesOfTheWindowClassFromPaintItems)
{
    Host<TfrmPaintHost> h;
    EXPECT_TRUE(h.grid->HasGlobals());
    h.grid->SetDataSet(h.ds);
    auto& g = h.grid->GlobalItems();
    ASSERT_EQ(g.Count(), 3);   // the formula and the missing field are left out
    TPaintItem* price = g.FindItem(itField, QStringLiteral("PRICE"));
    TPaintItem* qtty = g.FindItem(itField, QStringLiteral("QTTY"));
    TPaintItem* name = g.FindItem(itField, QStringLiteral("NAME"));
    ASSERT_TRUE(price && qtty && name);
    EXPECT_EQ(price->FontColor(), clRed);
    EXPECT_EQ(price->BackColor(), clWindow);
    EXPECT_EQ(price->BoolOp(), QStringLiteral(">"));
    EXPECT_EQ(qtty->FontColor(), clWindowText);   // index 58: past the palette
    EXPECT_EQ(qtty->BackColor(), Colors(22));
    EXPECT_EQ(qtty->ImageIndex(), 1);
    EXPECT_EQ(name->FontColor(), clWindowText);   // index -1
    EXPECT_EQ(name->BackColor(), clBlue);
    // The first row: price 150 (red font), quantity 0 (light green background); image 1.
    TColor font, back;
    h.grid->CalcColors(font, back);
    EXPECT_EQ(font, clRed);
    EXPECT_EQ(back, Colors(22));
    EXPECT_EQ(h.grid->CalcImages(), QList<int>({1}));
    // The second row: price 50, quantity 5, name empty ("пусто" in small letters).
    h.ds->Next();
    h.grid->CalcColors(font, back);
    EXPECT_EQ(font, clWindowText);
    EXPECT_EQ(back, clBlue);
}

// A database without the rule tables: the module's creation fails and leaves no global behind.
TEST_F(PaintGlobalsTest, AModuleThatCannotOpenLeavesNoGlobal)
{
    delete dmPaintGrid;
    ASSERT_EQ(dmPaintGrid, nullptr);
    con->Connect->Close();
    db->execute(QStringLiteral("drop table PAINT_ITEMS"));
    db->execute(QStringLiteral("drop table PAINT_FORMS"));
    con->Connect->Open();
    EXPECT_ANY_THROW(new TdmPaintGrid(owner.get()));
    EXPECT_EQ(dmPaintGrid, nullptr);
}

TEST_F(PaintGlobalsTest, SetZeroTakesEveryRuleInNumOrder)
{
    Host<TfrmPaintAll> h;
    h.grid->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Дефектура"), QStringLiteral("SHORT")));
    };
    h.grid->SetDataSet(h.ds);
    auto& g = h.grid->GlobalItems();
    ASSERT_EQ(g.Count(), 5);
    EXPECT_EQ(g[3]->ItemID(), QStringLiteral("PRICE"));
    EXPECT_EQ(g[3]->BoolOp(), QStringLiteral("<"));
    EXPECT_EQ(g[3]->BackColor(), clLime);
    EXPECT_EQ(g[4]->ItemID(), QStringLiteral("SHORT"));
    EXPECT_EQ(g[4]->FontColor(), clMaroon);
    EXPECT_EQ(g[4]->ImageIndex(), 0);
}

TEST_F(PaintGlobalsTest, ClassNamesCompareIgnoringCaseForThisProgramOnly)
{
    int agentCalls = 0;
    TPaintGrid::RegistryPopulateAllAgent([&](TPaintGrid& g, TPaintItemList& items) {
        ++agentCalls;
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Акция"), QStringLiteral("MARKET")));
    });
    Host<TfrmPaintCase> lower;
    EXPECT_TRUE(lower.grid->HasGlobals());
    lower.grid->SetDataSet(lower.ds);
    EXPECT_TRUE(lower.grid->CreateAllItemList()->FindItem(itEvent, QStringLiteral("MARKET")));
    EXPECT_GT(agentCalls, 0);

    agentCalls = 0;
    Host<TfrmPaintOffice> office;   // listed for the back-office program only
    EXPECT_FALSE(office.grid->HasGlobals());
    office.grid->SetDataSet(office.ds);
    EXPECT_EQ(office.grid->GlobalItems().Count(), 0);
    EXPECT_FALSE(office.grid->CreateAllItemList()->FindItem(itEvent, QStringLiteral("MARKET")));
    EXPECT_EQ(agentCalls, 0);

    // The query stays open for the same class and follows a change of class.
    TIBCQueryEx* q = PaintGridDM()->GetItemsDS(QStringLiteral("TfrmPaintHost"));
    EXPECT_EQ(q->RecordCount(), 5);
    EXPECT_EQ(PaintGridDM()->GetItemsDS(QStringLiteral("TfrmPaintHost")), q);
    EXPECT_EQ(PaintGridDM()->GetItemsDS(QStringLiteral("TfrmPaintNone"))->RecordCount(), 0);
}

#include "PaintGridTest.moc"
