/*
 * Checks how windows keep settings in a registry-like file and how a chosen part of them travels
 * between users as an XML profile in the database. The fixture tests start from an emptied
 * settings branch, write through one TFrmStorage and read back either through a store, which sees
 * pending writes, or through peek, which sees only what reached the file. The database fixture
 * adds a fresh embedded database and stands in for the profile dialog with a callback. Plain tests
 * cover the pure helpers: screen keys, window placement, component keys and the profile tree.
 * Several settings are process-wide (glAppKey, glFontHeight, the dialog callback, the save right),
 * so a test that changes one has to put it back.
 */
#include "../db/EmbeddedConnect.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MemTable.h"

#include "TestDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

using namespace kel::pos;

namespace {

// The last part is the same text that SetUp puts into glAppKey. Change them together, or peek and
// the wipe in SetUp work on a branch the stores don't use.
const QString kRoot = QStringLiteral("Software\\KEL\\POS");

// Gives each test known globals and an empty settings branch, so that a value found in the file
// can only come from the test itself.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals enter the key paths: glAppKey names the application's branch, and the font
        // height ends the screen text (14 gives "F14"). A value left by another test would move
        // the keys that peek looks for.
        glAppKey = QStringLiteral("POS");
        glFontHeight = 14;
        glScaleDPI = false;
        // The settings file outlives a test, so whatever the previous one stored is removed here,
        // before the first store is used.
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(kRoot);
    }
    // What another process would read.
    static QString peek(const QString& path, const QString& name, const QString& def = QStringLiteral("<none>"))
    {
        kel::RegStore reg(kel::RegFile{StorageRegFile()});
        return reg.valueExists(path, name) ? reg.readString(path, name) : def;
    }
    static QString screen() { return CurrentScreenRes(); }
};

// Only a "Size" at the very start gets the screen text behind it, so per-screen settings live in
// their own branch while a key such as "Grid\Size" stays shared by all screens. The spelling of a
// matched prefix is normalised as well: "SIZE\a\b" comes back starting with "Size".
TEST(ScreenKeys, OnlyALeadingSizeIsSubstituted)
{
    const QString s = QStringLiteral("1920x1080 96 F14");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Size", "Size\\1920x1080 96 F14"},
        {"Size\\Grid1", "Size\\1920x1080 96 F14\\Grid1"},
        {"size\\Grid", "Size\\1920x1080 96 F14\\Grid"},   // the prefix with "\" ignores case
        {"SIZE\\a\\b", "Size\\1920x1080 96 F14\\a\\b"},
        {"size", "size"},                                 // alone it must match exactly
        {"Grid\\Size", "Grid\\Size"},
        {"Sizes", "Sizes"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenSubKey(QString::fromUtf8(c.in), s), QString::fromUtf8(c.out)) << c.in;
}

TEST(ScreenKeys, ScreenTextNamesSizeDpiAndFont)
{
    // The font height is part of the text, so on a 1920 by 1080 screen this gives "1920x1080 96
    // F16". With glScaleDPI off the expected DPI is a fixed 96.
    glFontHeight = 16;
    glScaleDPI = false;
    const QSize sz = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(CurrentScreenRes(), QStringLiteral("%1x%2 96 F16").arg(sz.width()).arg(sz.height()));
    // A plain TEST has no SetUp to reset the global, so it is put back by hand.
    glFontHeight = 14;
}

TEST(Placement, OffScreenPositionsAreCentred)
{
    // A stored position is kept when it isn't negative and position plus size fits the screen: 780
    // + 300 = 1080 still fits, 900 + 300 = 1200 doesn't. Otherwise the result is (screen - size) /
    // 2, here (1080 - 300) / 2 = 390, but not below 0: (1080 - 2000) / 2 = -460 becomes 0.
    struct Case {
        qint64 stored;
        int size, screen, expected;
    } cases[] = {
        {100, 300, 1080, 100},
        {-1, 300, 1080, 390},      // none stored
        {900, 300, 1080, 390},     // reaches past the bottom after a smaller screen
        {780, 300, 1080, 780},     // ends exactly at the edge
        {0, 300, 1080, 0},
        {-5, 2000, 1080, 0},       // bigger than the screen: never above 0
        {50, 2000, 1080, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RestoredPosition(c.stored, c.size, c.screen), c.expected) << c.stored << " " << c.size;
}

TEST_F(StorageTest, ValueEqualToDefaultIsDeleted)
{
    TFrmStorage st;
    // Forced writing sends each change straight to the file, which the peek calls below depend on.
    st.SetForceWrite(true);
    st.SetFormKey(QStringLiteral("TfrmTest"));
    st.WriteIntKey(QStringLiteral("Opts"), QStringLiteral("Mode"), 5, 0);
    EXPECT_EQ(peek(kRoot + QStringLiteral("\\TfrmTest\\Opts"), QStringLiteral("Mode")), QStringLiteral("5"));
    // The last argument is the default. Writing 0 with default 0 removes the stored 5 instead of
    // storing "0", so a later read gets whatever default its caller passes, here 42.
    st.WriteIntKey(QStringLiteral("Opts"), QStringLiteral("Mode"), 0, 0);
    EXPECT_EQ(peek(kRoot + QStringLiteral("\\TfrmTest\\Opts"), QStringLiteral("Mode")), QStringLiteral("<none>"));
    EXPECT_EQ(st.ReadIntKey(QStringLiteral("Opts"), QStringLiteral("Mode"), 42), 42);

    st.WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Name"), QStringLiteral("x"));
    // An empty string written without a default counts as no value: the read gives back "d", not
    // an empty text.
    st.WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Name"), QString());
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("Opts"), QStringLiteral("Name"), QStringLiteral("d")), QStringLiteral("d"));
    // Without a default any value is written, 64-bit as decimal text.
    st.WriteIntKey(QStringLiteral("Opts"), QStringLiteral("Big"), -9000000000LL);
    // The number lies outside the 32-bit range, whose lowest value is -2147483648, so a narrowing
    // anywhere on the way out or back would show here.
    EXPECT_EQ(peek(kRoot + QStringLiteral("\\TfrmTest\\Opts"), QStringLiteral("Big")), QStringLiteral("-9000000000"));
    EXPECT_EQ(st.ReadIntKey(QStringLiteral("Opts"), QStringLiteral("Big"), 0), -9000000000LL);
}

TEST_F(StorageTest, IntegerReadsFallBackToTheDefault)
{
    TFrmStorage st;
    st.SetFormKey(QStringLiteral("TfrmTest"));
    st.SetSubKey(QStringLiteral("Opts"));
    // WriteStr, ReadInt and ReadStr take no sub key of their own and use the one from SetSubKey.
    // "12a" isn't read as 12: a text that is not wholly a number yields the caller's default,
    // while ReadStr still returns it unchanged.
    st.WriteStr(QStringLiteral("Bad"), QStringLiteral("12a"));
    EXPECT_EQ(st.ReadInt(QStringLiteral("Bad"), 7), 7);
    EXPECT_EQ(st.ReadInt(QStringLiteral("Missing"), -3), -3);
    EXPECT_EQ(st.ReadStr(QStringLiteral("Bad")), QStringLiteral("12a"));
    // CurRegKey starts with a backslash and kRoot doesn't, so the two can't be compared or joined
    // as they stand.
    EXPECT_EQ(st.CurRegKey(), QStringLiteral("\\Software\\KEL\\POS\\TfrmTest\\Opts"));
}

TEST_F(StorageTest, LazyWritesAreSeenByEveryStoreAtOnceAndReachTheFileLater)
{
    const QString key = kRoot + QStringLiteral("\\TfrmLazy");
    {
        TFrmStorage st;
        st.SetFormKey(QStringLiteral("TfrmLazy"));
        TFrmStorage other;   // another window's store, made before the write
        other.SetFormKey(QStringLiteral("TfrmLazy"));
        // An empty sub key addresses the form key itself, so "A" is stored directly in TfrmLazy.
        st.WriteStrKey(QString(), QStringLiteral("A"), QStringLiteral("1"));
        EXPECT_EQ(other.ReadStrKey(QString(), QStringLiteral("A")), QStringLiteral("1"));
        TFrmStorage later;   // and one made after it
        later.SetFormKey(QStringLiteral("TfrmLazy"));
        EXPECT_EQ(later.ReadStrKey(QString(), QStringLiteral("A")), QStringLiteral("1"));
        other.WriteStrKey(QString(), QStringLiteral("A"), QStringLiteral("2"));
        EXPECT_EQ(st.ReadStrKey(QString(), QStringLiteral("A")), QStringLiteral("2"));
        // Lazy: only the saving waits.
        EXPECT_EQ(peek(key, QStringLiteral("A")), QStringLiteral("<none>"));
        // Forced writing is switched on for B alone, to show that one store can go from lazy to
        // immediate and back. C is lazy again and reaches the file through FlushStorages.
        st.SetForceWrite(true);
        st.WriteStrKey(QString(), QStringLiteral("B"), QStringLiteral("2"));
        EXPECT_EQ(peek(key, QStringLiteral("B")), QStringLiteral("2"));
        st.SetForceWrite(false);
        st.WriteStrKey(QString(), QStringLiteral("C"), QStringLiteral("3"));
        FlushStorages();
        EXPECT_EQ(peek(key, QStringLiteral("C")), QStringLiteral("3"));
        // No flush is called after this write. The end of the block destroys the stores, and by
        // then D has to be in the file.
        st.WriteStrKey(QString(), QStringLiteral("D"), QStringLiteral("4"));
    }
    EXPECT_EQ(peek(key, QStringLiteral("D")), QStringLiteral("4"));
}

// The settings a window writes lazily outlive the program, however it ends: the writer program
// writes through a menu window and ends normally or on SIGTERM; this process reads the file.
TEST_F(StorageTest, LazyWritesOfAMenuWindowSurviveTheProgramsEnd)
{
    const QString form = kRoot + QStringLiteral("\\TfrmWriter");
    const QString size = form + QStringLiteral("\\Size\\") + screen();
    for (const QString& mode : {QStringLiteral("quit"), QStringLiteral("term")}) {
        SCOPED_TRACE(qPrintable(mode));
        // Both runs write the same keys, so without this wipe the results of "quit" could satisfy
        // the checks of "term".
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(kRoot);
        QProcess p;
        p.start(QStringLiteral(STORAGE_WRITER_EXE), {mode});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Output may arrive in pieces, so it is collected until "ready" appears. The loop also
        // ends when the child exits early or after about 30 seconds, and the assertion below then
        // reports what was received.
        while (!out.contains("ready") && t.elapsed() < 30000 && p.state() == QProcess::Running)
            if (p.waitForReadyRead(1000))
                out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();
        if (mode == QLatin1String("term")) {
            EXPECT_EQ(peek(size, QStringLiteral("State")), QStringLiteral("<none>"));   // lazy so far
            p.terminate();
        }
        ASSERT_TRUE(p.waitForFinished(30000));
        // An unhandled SIGTERM would be reported as CrashExit. NormalExit with code 0 means that
        // the program caught the signal and shut down in order, which is what gets its pending
        // settings saved.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        // "destroyed" is printed during shutdown, after the loop above stopped reading, so the
        // rest of the output has to be fetched before the check.
        out += p.readAllStandardOutput();
        EXPECT_TRUE(out.contains("destroyed")) << "the application owns the menu window";

        EXPECT_EQ(peek(size, QStringLiteral("State")), QStringLiteral("0"));
        EXPECT_GT(peek(size, QStringLiteral("Width"), QStringLiteral("0")).toInt(), 0);
        // The empty value name reads the key's own nameless value, where "IsGroup" marks a grid's
        // key. Columns are values named by their header and are stored twice: below the form key
        // for all screens, and below Size and the screen text for this one.
        EXPECT_EQ(peek(form + QStringLiteral("\\Grid"), QString()), QStringLiteral("IsGroup"));
        EXPECT_TRUE(peek(form + QStringLiteral("\\Grid"), QStringLiteral("PRICE")).startsWith(QStringLiteral("1;1;")));
        EXPECT_EQ(peek(size + QStringLiteral("\\Grid"), QStringLiteral("NAME")), QStringLiteral("0;1;210"));
    }
}

// An empty sub key would stand for the form key itself, so a grid saved there would mix its
// columns with the window's own settings. Saving and restoring both refuse it, with or without
// sizeOnly, and the settings written beforehand must still be there afterwards.
TEST_F(StorageTest, GridsRefuseAnEmptySubKeyAndKeepTheFormKey)
{
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("NAME"), QStringLiteral("PRICE")});
    QTableView grid;
    grid.setModel(&model);
    TFrmStorage st;
    st.SetFormKey(QStringLiteral("TfrmGrid"));
    st.WriteIntKey(QStringLiteral("Size"), QStringLiteral("Width"), 640);
    st.WriteStrKey(QString(), QStringLiteral("Filter"), QStringLiteral("PRICE > 0"));
    for (bool sizeOnly : {false, true}) {
        for (int save : {1, 0}) {
            try {
                save ? st.SaveGrid(&grid, QString(), sizeOnly) : st.RestoreGrid(&grid, QString(), sizeOnly);
                ADD_FAILURE() << "no refusal, save " << save << " sizeOnly " << sizeOnly;
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Параметр ASubKey пуст"));
            }
        }
    }
    EXPECT_EQ(st.ReadIntKey(QStringLiteral("Size"), QStringLiteral("Width"), 0), 640);
    EXPECT_EQ(st.ReadStrKey(QString(), QStringLiteral("Filter")), QStringLiteral("PRICE > 0"));
    EXPECT_FALSE(st.SubKeyExists(QStringLiteral("NAME")));
}

TEST_F(StorageTest, MissingKeysAndSettingsRaiseTheirTexts)
{
    TFrmStorage st;
    // Runs f and returns the text of the Exception it raised, or an empty string when nothing was
    // raised, so a missing refusal fails the comparison instead of passing unnoticed.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message([&] { st.ReadStr(QStringLiteral("x")); }),
              QStringLiteral("Не инициализировано свойство TFrmStorage.FormKey"));
    st.SetFormKey(QStringLiteral("TfrmTest"));
    // The form key is set by now, so the empty glAppKey is the only thing left to complain about.
    // It is put back before the loop below for the same reason: there the empty sub key must be
    // the sole cause.
    glAppKey.clear();
    EXPECT_EQ(message([&] { st.ReadStr(QStringLiteral("x")); }),
              QStringLiteral("Не инициализирована глобальная переменная glAppKey"));
    glAppKey = QStringLiteral("POS");
    for (auto f : std::vector<std::function<void()>>{
             [&] { st.DeleteSubKey(QString()); }, [&] { st.SubKeyExists(QString()); },
             [&] { QStringList l; st.ReadKeyList(QString(), l); },
             [&] { QStringList l; st.ReadValueList(QString(), l); }})
        EXPECT_EQ(message(f), QStringLiteral("Параметр ASubKey пуст"));
}

TEST_F(StorageTest, KeysListAndDeleteBelowTheFormKey)
{
    TFrmStorage st;
    st.SetFormKey(QStringLiteral("TfrmTest"));
    st.WriteStrKey(QStringLiteral("A\\X"), QStringLiteral("v1"), QStringLiteral("1"));
    st.WriteStrKey(QStringLiteral("A\\Y"), QStringLiteral("v2"), QStringLiteral("2"));
    st.WriteStrKey(QStringLiteral("A"), QStringLiteral("v3"), QStringLiteral("3"));
    QStringList keys, values;
    // The lists hold direct children only: "A" has the keys X and Y and the one value v3, while v1
    // and v2 belong to the keys below it.
    st.ReadKeyList(QStringLiteral("A"), keys);
    st.ReadValueList(QStringLiteral("A"), values);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));
    EXPECT_EQ(values, QStringList{QStringLiteral("v3")});
    // keys still holds X and Y from the call above, so an empty result shows that a missing key
    // clears the list instead of leaving old entries in it.
    st.ReadKeyList(QStringLiteral("Nope"), keys);
    EXPECT_TRUE(keys.isEmpty());
    st.DeleteValue(QStringLiteral("Nope"), QStringLiteral("v"));   // nothing to open: nothing done
    // The key still has X and Y below it; deleting takes the whole branch, not just an empty key.
    st.DeleteSubKey(QStringLiteral("A"));
    EXPECT_FALSE(st.SubKeyExists(QStringLiteral("A")));
}

TEST(CompKeys, OwnersUpToTheFormJoinedOutermostFirst)
{
    // A widget that implements IGetRegKey names its own part of the path. This one has no object
    // name, so "FrameKey" can only come from RegKey.
    struct Frame : QWidget, IGetRegKey {
        using QWidget::QWidget;
        QString RegKey() const override { return QStringLiteral("FrameKey"); }
    };
    TfrmBase form;
    auto* frame = new QWidget(&form);
    frame->setObjectName(QStringLiteral("frList"));
    auto* grid = new QWidget(frame);
    grid->setObjectName(QStringLiteral("Grid"));
    // The second argument decides whether the component's own name ends the path or only its
    // owners count. The form adds no part, since the store already works below the form key.
    EXPECT_EQ(CompSubKey(grid, true), QStringLiteral("frList\\Grid"));
    EXPECT_EQ(CompSubKey(grid, false), QStringLiteral("frList"));
    auto* own = new Frame(&form);
    // An owner without a name is passed over and leaves no empty part: the result is "FrameKey\G",
    // with a single backslash.
    auto* unnamed = new QWidget(own);
    auto* g2 = new QWidget(unnamed);
    g2->setObjectName(QStringLiteral("G"));
    EXPECT_EQ(CompSubKey(g2, true), QStringLiteral("FrameKey\\G"));
}

TEST_F(StorageTest, GridOrderAndVisibilityAreSharedWidthsPerScreen)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("NAME"), QStringLiteral("PRICE"), QStringLiteral("QTTY")});
    QTableView grid;
    grid.setModel(&model);
    // moveSection takes visual positions, while the other calls use logical columns. Afterwards
    // QTTY (logical 2) stands at 0, NAME at 1 and the hidden PRICE at 2.
    grid.horizontalHeader()->moveSection(2, 0);   // QTTY first
    grid.setColumnHidden(1, true);
    grid.setColumnWidth(0, 150);
    grid.setColumnWidth(2, 70);
    {
        TFrmStorage st;
        st.SetFormKey(QStringLiteral("TfrmGrid"));
        st.SaveGrid(&grid, QStringLiteral("frList\\Grid"), false);
        EXPECT_EQ(st.ReadStrKey(QStringLiteral("frList\\Grid"), QString()), QStringLiteral("IsGroup"));
        // The "Size" prefix is replaced by the current screen's branch, so this finds the widths
        // saved for this screen only.
        EXPECT_TRUE(st.SubKeyExists(QStringLiteral("Size\\frList\\Grid")));
    }
    QTableView fresh;
    fresh.setModel(&model);
    TFrmStorage st;
    st.SetFormKey(QStringLiteral("TfrmGrid"));
    // With sizeOnly set, the widths are applied but QTTY stays at visual position 2. The second
    // call, without it, also brings back the order and the hidden column.
    st.RestoreGrid(&fresh, QStringLiteral("frList\\Grid"), true);   // widths only
    EXPECT_EQ(fresh.horizontalHeader()->visualIndex(2), 2);
    EXPECT_EQ(fresh.columnWidth(0), 150);
    st.RestoreGrid(&fresh, QStringLiteral("frList\\Grid"), false);
    EXPECT_EQ(fresh.horizontalHeader()->visualIndex(2), 0);
    EXPECT_EQ(fresh.horizontalHeader()->visualIndex(0), 1);
    EXPECT_TRUE(fresh.isColumnHidden(1));
    EXPECT_EQ(fresh.columnWidth(2), 70);

    // Another font height is another screen: order stays, widths go back to the design.
    glFontHeight = 20;
    QTableView other;
    other.setModel(&model);
    // The width is taken before the restore, as the value to expect afterwards: the screen text
    // now ends in F20 instead of F14, and nothing was saved under that name.
    const int designed = other.columnWidth(0);
    st.RestoreGrid(&other, QStringLiteral("frList\\Grid"), false);
    EXPECT_EQ(other.horizontalHeader()->visualIndex(2), 0);
    EXPECT_EQ(other.columnWidth(0), designed);
    glFontHeight = 14;
}

// A one-row parameter table is stored under its own name, one value per field. Fields equal to
// their default expression are left out, and a stored key is accepted on loading only while the
// lookup table still has it.
TEST_F(StorageTest, RecordRoundTripSkipsDefaultsAndChecksLookups)
{
    TMemTable kinds;
    kinds.AddField(QStringLiteral("KIND_ID"), ftInteger);
    kinds.Open();
    kinds.AppendRecord({1});
    kinds.AppendRecord({2});

    // Builds the same structure for each table, so that a record saved from one can be loaded into
    // another. kinds is captured by reference and has to outlive the tables that look into it.
    auto makeParams = [&kinds](TMemTable& t) {
        t.SetName(QStringLiteral("mtParams"));
        t.AddField(QStringLiteral("NAME"), ftString, 20);
        t.AddField(QStringLiteral("DAYS"), ftInteger)->SetDefaultExpression(QStringLiteral("7"));
        t.AddField(QStringLiteral("KIND_ID"), ftInteger)->SetDefaultExpression(QStringLiteral("1"));
        t.AddLookupField(QStringLiteral("KIND"), ftInteger, 0, &kinds, QStringLiteral("KIND_ID"),
                         QStringLiteral("KIND_ID"), QStringLiteral("KIND_ID"));
    };
    TFrmStorage st;
    st.SetFormKey(QStringLiteral("TfrmReport"));
    {
        TMemTable t;
        makeParams(t);
        t.Open();
        t.Append();
        t.FBN(u"NAME")->SetAsString(QStringLiteral("Аспирин"));
        t.FBN(u"DAYS")->SetAsInteger(7);
        t.FBN(u"KIND_ID")->SetAsInteger(2);
        t.Post();
        st.SaveRecord(&t);
    }
    QStringList values;
    st.ReadValueList(QStringLiteral("mtParams"), values);
    EXPECT_EQ(values, (QStringList{QStringLiteral("NAME"), QStringLiteral("KIND_ID")}));   // DAYS is its default
    {
        TMemTable t;
        makeParams(t);
        // The table is handed over without being opened, and its fields can be read right after
        // LoadRecord. DAYS was never stored, so its 7 comes from the default expression.
        st.LoadRecord(&t);
        EXPECT_EQ(t.FBN(u"NAME")->AsString(), QStringLiteral("Аспирин"));
        EXPECT_EQ(t.FBN(u"DAYS")->AsInteger(), 7);
        EXPECT_EQ(t.FBN(u"KIND_ID")->AsInteger(), 2);
    }
    // A stored key that left the lookup list comes back as the default.
    st.WriteStrKey(QStringLiteral("mtParams"), QStringLiteral("KIND_ID"), QStringLiteral("9"));
    TMemTable t;
    makeParams(t);
    st.LoadRecord(&t);
    // kinds holds only 1 and 2, so the stored 9 is dropped and the default expression gives 1.
    EXPECT_EQ(t.FBN(u"KIND_ID")->AsInteger(), 1);
}

// ---- profiles

TEST(ProfileXml, RoundTripKeepsNamesFlagsAndValues)
{
    TCfgTreeNode root(nullptr, QStringLiteral("TfrmGoods"));
    // A node made with a parent adds itself to that parent's children. The third constructor
    // argument set to false makes it a value instead of a key.
    auto* grid = new TCfgTreeNode(&root, QStringLiteral("frList\\Grid"));
    grid->IsGroup = true;
    grid->Checked = true;
    auto* col = new TCfgTreeNode(grid, QStringLiteral("1st col"), false);
    col->Value = QStringLiteral("0;1;80");
    auto* opts = new TCfgTreeNode(&root, QStringLiteral("Опции"));
    opts->Checked = true;
    auto* v = new TCfgTreeNode(opts, QStringLiteral("Mode"), false);
    v->Value = QStringLiteral("<2> & \"x\"");
    v->Checked = true;
    auto* skipped = new TCfgTreeNode(&root, QStringLiteral("Other"));
    new TCfgTreeNode(skipped, QStringLiteral("x"), false);

    // An XML element name can't start with a digit or contain a space or backslash, so "1st col"
    // becomes _1st_col and "frList\Grid" becomes frList_Grid, with the real name kept in the Name
    // attribute. "Опции" is a valid element name and needs no such attribute.
    const QByteArray xml = root.SaveToXml();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(xml.contains("<_1st_col Name=\"1st col\">0;1;80</_1st_col>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<frList_Grid Name=\"frList\\Grid\" IsKey=\"1\" IsGroup=\"1\" Checked=\"1\">")) << xml.constData();
    EXPECT_TRUE(xml.contains("<Опции IsKey=\"1\" Checked=\"1\">")) << xml.constData();
    EXPECT_FALSE(xml.contains("Other"));   // nothing in it needs saving

    TCfgTreeNode back(nullptr, QStringLiteral("TfrmGoods"));
    // Loading replaces the tree's children, so this node must be gone: the count below is 2, not
    // 3.
    new TCfgTreeNode(&back, QStringLiteral("stale"));
    back.LoadFromXml(xml);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Name, QStringLiteral("TfrmGoods"));
    const TCfgTreeNode* g = back.Items(0);
    EXPECT_EQ(g->Name, QStringLiteral("frList\\Grid"));
    EXPECT_TRUE(g->IsKey && g->IsGroup && g->Checked);
    ASSERT_EQ(g->Count(), 1);
    EXPECT_EQ(g->Items(0)->Name, QStringLiteral("1st col"));
    EXPECT_FALSE(g->Items(0)->IsKey);
    EXPECT_FALSE(g->Items(0)->Checked);   // inside a group
    const TCfgTreeNode* o = back.Items(1);
    EXPECT_TRUE(o->Checked && !o->IsGroup);
    EXPECT_EQ(o->Items(0)->Value, QStringLiteral("<2> & \"x\""));
    EXPECT_TRUE(o->Items(0)->Checked);
    // Saving the loaded tree has to give the same bytes, which also covers flags and escaped
    // characters that are not checked one by one above.
    EXPECT_EQ(back.SaveToXml(), xml);

    // The tags don't match, so the parse error must surface as an Exception.
    EXPECT_THROW(back.LoadFromXml("<a><b></a>"), Exception);
}

TEST(ProfileXml, NeedSaveRules)
{
    TCfgTreeNode root(nullptr, QStringLiteral("F"));
    auto* key = new TCfgTreeNode(&root, QStringLiteral("K"));
    auto* group = new TCfgTreeNode(key, QStringLiteral("G"));
    group->IsGroup = true;
    // The tree is F, K, G, v with nothing checked. v answers true by itself because it sits in a
    // group, yet this doesn't pass upwards: G, K and F stay out until G is checked. After that K
    // and F are needed as the path to it, though neither is checked.
    auto* inGroup = new TCfgTreeNode(group, QStringLiteral("v"), false);
    EXPECT_FALSE(root.NeedSave());
    EXPECT_TRUE(inGroup->NeedSave());   // content of a group always goes with it
    EXPECT_FALSE(group->NeedSave());    // an unchecked group outside a group is left out whole
    group->Checked = true;
    EXPECT_TRUE(key->NeedSave());
    EXPECT_TRUE(root.NeedSave());
}

// Adds an embedded database with the profile tables to the clean settings branch, for the tests in
// which a profile is really saved or loaded.
class ProfileDbTest : public StorageTest {
protected:
    void SetUp() override
    {
        // The base SetUp is hidden by this override and has to be called, or the globals and the
        // settings branch keep the state of the previous test.
        StorageTest::SetUp();
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms")});
        con = kel::pos::test::OpenEmbeddedConnect(&owner, db->path());
    }
    void TearDown() override
    {
        // The callback is static and may capture locals of the test that set it, so it must not
        // stay behind. After that the connection is deleted before the database it is open on.
        TFrmStorage::SetProfileDialog({});
        delete con;
        db.reset();
    }
    // Returns the first column of the first row as text, or an invalid QVariant for no row or a
    // null. It reads through its own attachment and transaction, so it sees only what the store
    // has committed.
    QVariant scalar(const QString& sql)
    {
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        auto r = tr.query(sql);
        if (r.empty() || r[0][0].isNull())
            return {};
        return QVariant(r[0][0].asString());
    }
    std::unique_ptr<kel::test::TestDatabase> db;
    QObject owner;
    TdmConnect* con = nullptr;
};

TEST_F(ProfileDbTest, NothingCheckedWritesNoRowAndResetsAnExistingOne)
{
    TFrmStorage st;
    st.SetFormKey(QStringLiteral("TfrmGoods"));
    st.WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Mode"), QStringLiteral("2"));
    // Returning true stands for OK in the dialog, and the callback checks nodes in the tree as a
    // user would. OK with nothing checked adds no row when the form has none yet.
    TFrmStorage::SetProfileDialog([](TCfgTreeNode&) { return true; });   // confirmed, nothing checked
    st.SaveProfileDlg();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FORM_PROFILE")).toInt(), 0);

    TFrmStorage::SetProfileDialog([](TCfgTreeNode& root) {
        root.Find(QStringLiteral("Opts"))->Checked = true;
        return true;
    });
    st.SaveProfileDlg();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FORM_PROFILE where PROFILE = 'default' and APP_KEY = 'POS' "
                                    "and FORM_KEY = 'TfrmGoods' and FORM_XML is not null")).toInt(), 1);
    const QString copy = ProfileCopyDir() + QStringLiteral("/TfrmGoods_save.xml");
    ASSERT_TRUE(QFileInfo::exists(copy));
    // All group and other bits together; the directory and the copied XML must have none of them,
    // which leaves access to the owner alone.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFileInfo(ProfileCopyDir()).permissions() & others);
    EXPECT_FALSE(QFileInfo(copy).permissions() & others);

    TFrmStorage::SetProfileDialog([](TCfgTreeNode&) { return true; });
    st.SaveProfileDlg();   // reset: the row stays, its XML is cleared
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FORM_PROFILE")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FORM_PROFILE where FORM_XML is null and CHANGE_TIME is not null")).toInt(), 1);

    // The real dialog, cancelled: nothing written.
    TFrmStorage::SetProfileDialog({});
    // The real dialog keeps SaveProfileDlg from returning until it is closed, so the click is
    // queued beforehand and runs in the dialog's own event loop. Only a visible TfrmAnketa is
    // cancelled.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TfrmAnketa*>(w); d && d->isVisible())
                d->btnCancel->click();
    });
    st.SaveProfileDlg();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FORM_PROFILE")).toInt(), 1);
}

TEST_F(ProfileDbTest, ProfileIsAppliedOnceWhileConnected)
{
    {
        TFrmStorage author;
        author.SetFormKey(QStringLiteral("TfrmGoods"));
        author.WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Mode"), QStringLiteral("2"));
        author.WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Filter"), QStringLiteral("PRICE>0"));
        author.WriteStrKey(QStringLiteral("Size"), QStringLiteral("Width"), QStringLiteral("900"));
        auto tree = author.ReadRegTree();
        ASSERT_EQ(tree->Count(), 1);   // the per-screen "Size" never travels
        TCfgTreeNode* opts = tree->Find(QStringLiteral("Opts"));
        opts->Checked = true;   // as the dialog checks a key: with its values
        for (int i = 0; i < opts->Count(); ++i)
            opts->Items(i)->Checked = true;
        author.SaveProfile(*tree);
    }
    kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(kRoot);

    // Without a connection the form key is still accepted: the profile simply counts as not
    // loaded, and local settings can be read and written.
    con->Connect->Close();
    TFrmStorage st;
    st.SetForceWrite(true);
    st.SetFormKey(QStringLiteral("TfrmGoods"));
    EXPECT_FALSE(st.ProfileLoaded());
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("Opts"), QStringLiteral("Mode")), QString());
    st.WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Local"), QStringLiteral("mine"));

    con->Connect->Open();
    // Setting the same key again is what retries the load. The profile has "Opts" checked, so that
    // key is replaced as a whole and the local value "Local" disappears with it.
    st.SetFormKey(QStringLiteral("TfrmGoods"));   // a later use, now connected
    EXPECT_TRUE(st.ProfileLoaded());
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("Opts"), QStringLiteral("Mode")), QStringLiteral("2"));
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("Opts"), QStringLiteral("Local")), QString());   // checked key replaced
    EXPECT_TRUE(QFileInfo::exists(ProfileCopyDir() + QStringLiteral("/TfrmGoods_load.xml")));

    st.WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Mode"), QStringLiteral("5"));
    // Were the profile applied a second time, Mode would go back from 5 to the profile's 2 and the
    // user's own change would be lost.
    st.SetFormKey(QStringLiteral("TfrmGoods"));   // once per key and store
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("Opts"), QStringLiteral("Mode")), QStringLiteral("5"));
}

// Copies a hand-built tree over existing settings. Unchecked A keeps its other values and only
// "over" changes from 1 to 2. Checked B is emptied first and then filled with all it has in the
// tree, including "new" and the group key, although neither of those is checked.
TEST_F(StorageTest, UncheckedKeyOfAProfileOnlyAddsValues)
{
    TFrmStorage st;
    st.SetFormKey(QStringLiteral("TfrmGoods"));
    st.WriteStrKey(QStringLiteral("A"), QStringLiteral("keep"), QStringLiteral("1"));
    st.WriteStrKey(QStringLiteral("A"), QStringLiteral("over"), QStringLiteral("1"));
    st.WriteStrKey(QStringLiteral("B"), QStringLiteral("gone"), QStringLiteral("1"));
    TCfgTreeNode root(nullptr, QStringLiteral("TfrmGoods"));
    auto* a = new TCfgTreeNode(&root, QStringLiteral("A"));
    auto* over = new TCfgTreeNode(a, QStringLiteral("over"), false);
    over->Value = QStringLiteral("2");
    over->Checked = true;
    auto* b = new TCfgTreeNode(&root, QStringLiteral("B"));
    b->Checked = true;
    auto* g = new TCfgTreeNode(b, QStringLiteral("Grid"));
    g->IsGroup = true;
    auto* n = new TCfgTreeNode(b, QStringLiteral("new"), false);
    n->Value = QStringLiteral("3");
    st.CopyTreeToReg(root);
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("A"), QStringLiteral("keep")), QStringLiteral("1"));
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("A"), QStringLiteral("over")), QStringLiteral("2"));
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("B"), QStringLiteral("gone")), QString());
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("B"), QStringLiteral("new")), QStringLiteral("3"));
    // A group without columns still gets its key, marked by "IsGroup" in the nameless value.
    EXPECT_EQ(st.ReadStrKey(QStringLiteral("B\\Grid"), QString()), QStringLiteral("IsGroup"));
}

TEST_F(StorageTest, ApplicationStoreFlushesEveryWrite)
{
    // Repeated calls return the same store. Its values go under AppParams, and since it writes at
    // once, peek sees the name without any flush.
    TFrmStorage* app = AppStorage();
    EXPECT_EQ(app, AppStorage());
    EXPECT_TRUE(app->ForceWrite());
    app->WriteStrKey(QString(), QStringLiteral("LastUser"), QStringLiteral("ivanova"));
    EXPECT_EQ(peek(kRoot + QStringLiteral("\\AppParams"), QStringLiteral("LastUser")), QStringLiteral("ivanova"));
}

} // namespace

namespace {

// Goes the whole way from the form's action through the dialog callback to the database row. The
// form's store uses the class name TfrmBase as its key, and the same name labels the root of the
// tree shown to the dialog.
TEST_F(ProfileDbTest, FormActionRunsTheProfileRoadOnlyWithTheRight)
{
    TfrmBase form;
    form.Storage()->WriteStrKey(QStringLiteral("Opts"), QStringLiteral("Mode"), QStringLiteral("2"));
    QString shownRoot;
    TFrmStorage::SetProfileDialog([&](TCfgTreeNode& root) {
        shownRoot = root.Name;
        root.Find(QStringLiteral("Opts"))->Checked = true;
        root.Find(QStringLiteral("Opts"))->Items(0)->Checked = true;
        return true;
    });
    // Without the right the triggered action must not get as far as the dialog, so shownRoot stays
    // empty.
    SetSaveFormProfileRight(false);
    form.actSaveFormProfile->trigger();
    EXPECT_TRUE(shownRoot.isEmpty());
    SetSaveFormProfileRight(true);
    form.actSaveFormProfile->trigger();
    // The right is set by a free function, not on the form, so it is taken back before the checks
    // and doesn't carry over to another test.
    SetSaveFormProfileRight(false);
    EXPECT_EQ(shownRoot, QStringLiteral("TfrmBase"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FORM_PROFILE where FORM_KEY = 'TfrmBase' and FORM_XML is not null")).toInt(), 1);
}

} // namespace
