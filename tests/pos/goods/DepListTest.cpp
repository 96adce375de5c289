// Department lists on an embedded database, offscreen: the frame's stored choice (kept, deleted
// at its defaults, a stale id giving the default), the kinds offered, the right, the nodes of a
// list, the drop-down, and the groups of the settings dialog (only with right 236, fewer than
// two departments refused, a duplicate asked about, one write transaction, members removed with
// their group), read back by isql.
#include "../foundation/db/EmbeddedConnect.h"

#include "goods/DepList.h"
#include "goods/DepListCustom.h"

#include "DialogDriver.h"
#include "Isql.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {
namespace {

// A report window holding the frame, as the network stock window will.
class TfrmDepListHost : public TfrmBase {
public:
    // The frame gets this window as its owner, so it goes when the window goes. Tests reach it
    // through frDeps and don't delete it.
    explicit TfrmDepListHost(QWidget* owner = nullptr) : TfrmBase(owner)
    {
        setObjectName(QStringLiteral("frmDepListHost"));
        frDeps = new TfrDepList(this);
        setCentralWidget(frDeps);
    }
    TfrDepList* frDeps;
};

// Makes OkClick callable from a test, so the OK path can run without a modal loop. ModalResult()
// then tells whether the dialog would have closed: mrOk after a successful save, mrNone after a
// refused one.
class TDepListCustomProbe : public TfrmDepListCustom {
public:
    using TfrmDepListCustom::OkClick;
};

// Shared ground for the tests: a fresh database, an open connection and two hooks that turn
// message boxes and data errors into lists a test can compare. Login() and UserID() are virtual
// because SetUp needs both while it connects, so a derived fixture changes the user by overriding
// them, not by switching afterwards.
class DepListTest : public ::testing::Test {
protected:
    // The login decides the department rights, the employee the task rights.
    virtual QString Login() const { return QStringLiteral("CASHIER1"); }
    virtual int UserID() const { return 21; }

    void SetUp() override
    {
        // The running test's name goes into the registry file name, so a choice stored by one test
        // can't turn up in another one's Load.
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/deplist-") + name + QStringLiteral(".reg"));
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                              QStringLiteral("12-pos-logon"), QStringLiteral("33d-pos-goods-deplist")});
        // Parent of the data modules made below. The tests hold them by raw pointer or not at all,
        // and resetting this one object in TearDown releases them together.
        owner = std::make_unique<QObject>();
        con = new TdmConnect(owner.get());
        con->Connect->SetServer(QString());
        con->Connect->SetDatabase(db->path());
        con->Connect->SetUsername(Login());
        // The departments module reads only the list getters here (made before the connection
        // opens, it opens none of its lookup lists, which an employee login may not read).
        new TdmDeps(owner.get());
        con->Connect->Open();
        // A process-wide global, set here for the test's employee and put back to 0 in TearDown so
        // that it doesn't carry over to the next test.
        glUserID = UserID();
        new TdmUsers(owner.get());
        // Stands in for the user at message boxes. Text and default button are recorded for plain
        // messages as well as questions; a box without a Yes button gets Ok, a question gets the
        // answer held in answerYes at that moment, so a test can change its mind between two
        // calls.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
            questions << text;
            defaults << defaultButton;
            if (!(buttons & QMessageBox::Yes))
                return QMessageBox::Ok;
            return answerYes ? QMessageBox::Yes : QMessageBox::No;
        });
        // The exception is rethrown to sort it by type. Handlers are tried in order, so a quiet
        // EAbort is counted in aborts and doesn't reach errors. That is why declining a question
        // leaves errors empty, while a refused save adds its displayed text.
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
                aborts++;
            } catch (const std::exception& ex) {
                errors << GetDisplayMessage(ex);
            }
        });
    }
    // The order matters. Both hooks capture this fixture, so they go first. The window goes before
    // the data modules its frame reads from, and the database goes last, after the connection that
    // uses it.
    void TearDown() override
    {
        SetDataErrorHandler({});
        SetMessageBoxHook({});
        host.reset();
        // Objects released with deleteLater wait for an event loop, and none runs here. Delivering
        // the pending deletions now destroys them while the data modules still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        owner.reset();
        db.reset();
        glUserID = 0;
    }

    // Creates the window on first use and returns the same one until TearDown, so repeated calls
    // within a test share one frame and one storage. Tests that work on the settings dialog alone
    // don't create it.
    TfrmDepListHost* Host()
    {
        if (!host) {
            host = std::make_unique<TfrmDepListHost>();
            host->EnsureCreated();
        }
        return host.get();
    }
    TFrmStorage* Store() { return Host()->Storage(); }
    // Collects the ids in row order by row index, without moving to another record, so the result
    // shows the order of the list as well as its content.
    QStringList LIDs(TDataSet* ds)
    {
        QStringList out;
        const TField* f = ds->FBN(u"LID");
        for (int r = 0; r < ds->RecordCount(); ++r)
            out << VarToStr(ds->ValueAt(r, f));
        return out;
    }
    // Read by isql once the program's connection is closed (an embedded database has one user).
    QStringList Stored(const QString& select)
    {
        // Ends the program's access to the data for the rest of the test. Each test that uses
        // Stored calls it as its last step; a dataset call placed after it would find the
        // connection closed.
        con->Connect->Close();
        return kel::test::isqlRowsUtf8(db->path(), select);
    }

    // Members are destroyed in reverse order of declaration, which gives the same sequence as
    // TearDown: window, data modules, database. Keep that in mind when moving these lines.
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    std::unique_ptr<TfrmDepListHost> host;
    TdmConnect* con = nullptr;
    // Runs in step with defaults: the text at index i was shown with the default button at index
    // i.
    QStringList questions;
    QList<QMessageBox::StandardButton> defaults;
    QStringList errors;
    // Counts operations ended by EAbort, such as a save given up because the user answered No.
    int aborts = 0;
    bool answerYes = true;
};

// The defaults seen here are kinds "D" and, for the id, "A" when the all-departments line is on or
// an empty id when it is off. Each value is left out when it equals its default, so "LD" with "A"
// stores KINDS alone and "D" with "D11" stores ListID alone. With both at default the key itself
// goes.
TEST_F(DepListTest, Save_KeyDeletedAtDefaultsValuesEqualToDefaultsNotStored)
{
    struct Case {
        QString kinds;
        QString lid;
        bool allDeps;
        bool keyKept;
        QStringList names;   // the values stored under the key
        QString storedKinds;
        QString storedLid;
    };
    const Case cases[] = {
        {"D", "A", true, false, {}, "", ""},
        {"D", "D11", true, true, {"ListID"}, "", "D11"},
        {"LD", "A", true, true, {"KINDS"}, "LD", ""},
        {"N", "N1", true, true, {"KINDS", "ListID"}, "N", "N1"},
        {"D", "", false, false, {}, "", ""},
        {"D", "D11", false, true, {"ListID"}, "", "D11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.kinds + u'/' + c.lid).toStdString());
        TfrDepList* fr = Host()->frDeps;
        TFrmStorage* st = Store();
        // A foreign value is planted under the key first. In the default cases the key must vanish
        // even though it isn't empty, which proves that Save deletes the whole key and doesn't
        // merely skip its own values.
        st->WriteStrKey(QStringLiteral("DepList"), QStringLiteral("Other"), QStringLiteral("x"));
        // The line and the kinds are set before the id, because SetListID checks the id against
        // the entries offered. "N1" set while the kinds were still "D" would be emptied.
        fr->SetAllDepsLine(c.allDeps);
        fr->SetKinds(c.kinds);
        fr->SetListID(c.lid);
        EXPECT_EQ(fr->ListID(), c.lid);
        fr->Save(st);
        EXPECT_EQ(st->SubKeyExists(QStringLiteral("DepList")), c.keyKept);
        if (c.keyKept) {
            QStringList values;
            st->ReadValueList(QStringLiteral("DepList"), values);
            // Takes out the planted value, leaving the names the frame wrote. The comparison
            // therefore holds whether or not Save keeps foreign values.
            values.removeAll(QStringLiteral("Other"));
            values.sort(Qt::CaseInsensitive);
            EXPECT_EQ(values, c.names);
            EXPECT_EQ(st->ReadStrKey(QStringLiteral("DepList"), QStringLiteral("KINDS")), c.storedKinds);
            EXPECT_EQ(st->ReadStrKey(QStringLiteral("DepList"), QStringLiteral("ListID")), c.storedLid);
        }
        // The window and its storage are shared by all cases, so the key is removed before the
        // next one.
        st->DeleteSubKey(QStringLiteral("DepList"));
    }
}

// The fallback depends on the all-departments line: the same lost id "L99" becomes "A" with its
// text when the line is on, and an empty id with empty text when it is off. The kinds are kept as
// stored in both cases.
TEST_F(DepListTest, Load_ReadsKindsAndIdStaleOrLostIdGivesTheDefault)
{
    struct Case {
        QString storedKinds;
        QString storedLid;
        bool allDeps;
        QString lid;
        QString text;
    };
    const Case cases[] = {
        {"LD", "L1", true, "L1", "Залы сети"},
        {"N", "N2", true, "N2", "Аптека на Ленина"},
        {"LD", "L99", true, "A", "Все отделы"},   // a deleted group
        {"F", "F2", true, "A", "Все отделы"},     // no department of that firm held by the user
        {"LD", "L99", false, "", ""},
        {"D", "D12", true, "A", "Все отделы"},    // a department without right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.storedKinds + u'/' + c.storedLid).toStdString());
        TFrmStorage* st = Store();
        st->WriteStrKey(QStringLiteral("DepList"), QStringLiteral("KINDS"), c.storedKinds);
        st->WriteStrKey(QStringLiteral("DepList"), QStringLiteral("ListID"), c.storedLid);
        // A new frame for each case, so what it shows comes from the storage and not from an
        // earlier choice. It lives on the stack with the window as parent and is destroyed at the
        // end of the pass, well before the window.
        TfrDepList fr(Host(), QStringLiteral("frLoaded"));
        // Set before Load, because it decides which default a lost id falls back to.
        fr.SetAllDepsLine(c.allDeps);
        fr.Load(st);
        EXPECT_EQ(fr.Kinds(), c.storedKinds);
        EXPECT_EQ(fr.ListID(), c.lid);
        EXPECT_EQ(fr.edDepList->text(), c.text);
        EXPECT_TRUE(fr.qrDepLists->Active());
        EXPECT_EQ(fr.edDepList->DropDownParams().FormClass, QStringLiteral("TfrmDropDownDepList"));
        st->DeleteSubKey(QStringLiteral("DepList"));
    }
}

// The size is kept under "Size\" plus the frame's object name, apart from the DepList key that
// holds the choice. Before anything is stored the width is -1.
TEST_F(DepListTest, DropDownSize_StoredUnderTheFrameNameDeletedWhenNotPositive)
{
    TfrDepList* fr = Host()->frDeps;
    TFrmStorage* st = Store();
    fr->Load(st);
    EXPECT_EQ(fr->edDepList->DropDownParams().Width, -1);
    fr->edDepList->DropDownParams().Width = 400;
    fr->edDepList->DropDownParams().Height = 250;
    fr->Save(st);
    EXPECT_EQ(st->ReadIntKey(QStringLiteral("Size\\frDepList"), QStringLiteral("DropDownWidth"), -1), 400);
    EXPECT_EQ(st->ReadIntKey(QStringLiteral("Size\\frDepList"), QStringLiteral("DropDownHeight"), -1), 250);
    // Has the same object name as the first frame, so it reads the same size key. Another name
    // would lead to another key and the size would not be found.
    TfrDepList again(Host(), QStringLiteral("frDepList"));
    again.Load(st);
    EXPECT_EQ(again.edDepList->DropDownParams().Width, 400);
    EXPECT_EQ(again.edDepList->StoredDropDownSize(), QSize(400, 250));
    // Only the height is spoiled; the width is still 400. One dimension that isn't positive is
    // enough to drop the key with both values.
    fr->edDepList->DropDownParams().Height = 0;
    fr->Save(st);
    EXPECT_FALSE(st->SubKeyExists(QStringLiteral("Size\\frDepList")));
}

// Save isn't called anywhere in this test. Load hands the frame the storage, and closing the
// window is what writes the choice into it.
TEST_F(DepListTest, WindowClose_SavesIntoTheStoreGivenToLoad)
{
    TfrmDepListHost* w = Host();
    w->frDeps->Load(w->Storage());
    w->show();
    w->frDeps->SetKinds(QStringLiteral("ND"));
    w->frDeps->SetListID(QStringLiteral("N1"));
    w->close();
    EXPECT_EQ(w->Storage()->ReadStrKey(QStringLiteral("DepList"), QStringLiteral("ListID")), QStringLiteral("N1"));
    EXPECT_EQ(w->Storage()->ReadStrKey(QStringLiteral("DepList"), QStringLiteral("KINDS")), QStringLiteral("ND"));
    // Closing doesn't destroy the window, which the fixture still owns, so Host() returns the same
    // one. The second frame proves that the values written on closing can be loaded again.
    TfrDepList fr(Host(), QStringLiteral("frDepList"));
    fr.Load(w->Storage());
    EXPECT_EQ(fr.ListID(), QStringLiteral("N1"));
    EXPECT_EQ(fr.edDepList->text(), QStringLiteral("Аптека на Садовой"));
}

// The order is checked along with the content. The all-departments line comes first, then groups,
// firms, pharmacies and departments; within a kind entries go by name, which is why N2 ("Аптека на
// Ленина") stands before N1 ("Аптека на Садовой") and D13 before D11.
TEST_F(DepListTest, Kinds_OfferOnlyTheirEntriesAndTheAllDepartmentsLine)
{
    struct Case {
        QString kinds;
        QStringList lids;
    };
    // CASHIER1 holds department 11 in full and 13 partially.
    const Case cases[] = {
        {"L", {"A", "L1", "L2"}},
        {"F", {"A", "F1"}},
        {"N", {"A", "N2", "N1"}},
        {"D", {"A", "D13", "D11"}},
        {"LFND", {"A", "L1", "L2", "F1", "N2", "N1", "D13", "D11"}},
    };
    TfrDepList* fr = Host()->frDeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds.toStdString());
        fr->SetKinds(c.kinds);
        fr->OpenLists();
        EXPECT_EQ(LIDs(fr->qrDepLists), c.lids);
    }
    // Turning the line off removes "A" and nothing else: the other seven entries keep their order.
    fr->SetAllDepsLine(false);
    fr->OpenLists();
    EXPECT_EQ(LIDs(fr->qrDepLists), (QStringList{"L1", "L2", "F1", "N2", "N1", "D13", "D11"}));
}

TEST_F(DepListTest, SetListID_FoundShowsItsNameUnknownEmptiesChangeHeardOnlyOnChange)
{
    TfrDepList* fr = Host()->frDeps;
    fr->SetKinds(QStringLiteral("LD"));
    int changes = 0;
    // Attached after SetKinds, so the counter hears nothing but the SetListID calls below.
    fr->OnChange = [&](TfrDepList*) { ++changes; };
    fr->SetListID(QStringLiteral("L2"));
    EXPECT_EQ(fr->edDepList->text(), QStringLiteral("Садовая"));
    EXPECT_EQ(changes, 1);
    // Setting the id that is already chosen raises no event, so a window that reloads in OnChange
    // isn't made to do it twice.
    fr->SetListID(QStringLiteral("L2"));
    EXPECT_EQ(changes, 1);
    fr->SetListID(QStringLiteral("N1"));   // a pharmacy while only groups and departments are offered
    EXPECT_EQ(fr->ListID(), QString());
    EXPECT_EQ(fr->edDepList->text(), QString());
    EXPECT_EQ(fr->edDepList->placeholderText(), QStringLiteral("Не указано"));
    EXPECT_EQ(changes, 2);
    // The unknown id is turned into an empty one, and the choice was already empty. The comparison
    // is made on the resulting id, not on the one passed in.
    fr->SetListID(QStringLiteral("F1"));   // still nothing chosen: no change
    EXPECT_EQ(changes, 2);
}

// No OpenLists call is needed here, unlike after a change of the all-departments line in the kinds
// test: the lists are already up to date when SetDepRight returns.
TEST_F(DepListTest, DepRight_ReopensTheListsAndChecksTheIdAgain)
{
    TfrDepList* fr = Host()->frDeps;
    fr->SetKinds(QStringLiteral("D"));
    fr->SetListID(QStringLiteral("D13"));
    EXPECT_EQ(fr->ListID(), QStringLiteral("D13"));
    int changes = 0;
    fr->OnChange = [&](TfrDepList*) { ++changes; };
    fr->SetDepRight(urFull);   // department 13 is held partially only
    // The id becomes empty although "A" is on offer. This differs from Load, where a lost id falls
    // back to "A", so a window has to be ready for an empty choice after a change of right.
    EXPECT_EQ(fr->ListID(), QString());
    EXPECT_EQ(fr->edDepList->text(), QString());
    EXPECT_EQ(changes, 1);   // the window hears that its scope went
    EXPECT_EQ(LIDs(fr->qrDepLists), (QStringList{"A", "D11"}));
    // Without a required right department 12 appears too, which the user doesn't hold.
    fr->SetDepRight(urNone);
    EXPECT_EQ(LIDs(fr->qrDepLists), (QStringList{"A", "D13", "D12", "D11"}));
}

// Turns the choice into a list of pharmacy numbers. Group L1 holds departments 11 and 13; 11 lies
// in pharmacy 1, so with 13 in pharmacy 2 the result is "1,2". "A" is a real choice and gives all
// pharmacies even when allIfEmpty is false; that flag matters for an empty id alone, which
// otherwise gives the text "null".
TEST_F(DepListTest, GetNodesList_ChosenListAllWhenAskedNullOtherwise)
{
    TfrDepList* fr = Host()->frDeps;
    fr->SetKinds(QStringLiteral("LFND"));
    struct Case {
        QString lid;
        bool allIfEmpty;
        QString nodes;
    };
    const Case cases[] = {
        {"N2", false, "2"}, {"D11", false, "1"}, {"L1", false, "1,2"}, {"A", false, "1,2"},
        {"", false, "null"}, {"", true, "1,2"},
    };
    for (const Case& c : cases) {
        fr->SetListID(c.lid);
        EXPECT_EQ(fr->GetNodesList(c.allIfEmpty), c.nodes) << c.lid.toStdString();
    }
    fr->SetListID(QStringLiteral("D13"));
    // The choice is lost through the right, not through SetListID(""), and must give the same
    // "null" as a choice that was not made.
    fr->SetDepRight(urFull);   // D13 is dropped: nothing chosen
    EXPECT_EQ(fr->GetNodesList(false), QStringLiteral("null"));
}

TEST_F(DepListTest, DropDown_FrameListsKeyedByLidBlueGroupsFirmsAllChoosingSetsTheId)
{
    // The drop-down names its form by a class name string, so the class has to be registered
    // before DropDown() can create it.
    RegisterDepListForms();
    TfrmDepListHost* w = Host();
    w->frDeps->Load(w->Storage());
    w->frDeps->SetKinds(QStringLiteral("LFND"));
    w->frDeps->OpenLists();
    w->show();
    w->frDeps->SetListID(QStringLiteral("N2"));
    w->frDeps->edDepList->DropDown();
    auto* dd = dynamic_cast<TfrmDropDownDepList*>(w->frDeps->edDepList->DropDownForm());
    ASSERT_NE(dd, nullptr);
    EXPECT_TRUE(dd->IsOpen());
    EXPECT_FALSE(dd->IsReadOnly());
    // Aligned to the edit's right edge.
    const QPoint editRight = w->frDeps->edDepList->mapToGlobal(QPoint(w->frDeps->edDepList->width(), 0));
    // Alignment is checked only where the form fits to the left of the edit's right edge. With
    // that edge at 180 and a form 300 wide, the left side would fall at -120, off the screen, and
    // the form can't be expected to line up.
    if (editRight.x() - dd->width() >= 0) {
        EXPECT_EQ(dd->x() + dd->width(), editRight.x());
    }
    EXPECT_EQ(dd->KeyField(), QStringLiteral("LID"));
    // The list opens on the entry already chosen, N2, and not on its first row.
    EXPECT_EQ(dd->tbLookup->FBN(u"LID")->AsString(), QStringLiteral("N2"));
    QStringList shown;
    for (TGridColumn* c : dd->Grid->Columns().VisibleInOrder())
        shown << c->FieldName();
    EXPECT_EQ(shown, (QStringList{"LIST_NAME", "LIST_KIND"}));
    for (int r = 0; r < dd->tbLookup->RecordCount(); ++r) {
        const QString lid = VarToStr(dd->tbLookup->ValueAt(r, dd->tbLookup->FBN(u"LID")));
        QColor font, back;
        // The colour handler is called directly with no column, so the colour must depend on the
        // row alone.
        dd->Grid->OnGetCellParams(nullptr, r, font, back);
        // Compares two truth values, so it fails both when an "A", "F" or "L" row isn't blue and
        // when an "N" or "D" row is.
        EXPECT_EQ(font == QColor(Qt::blue), lid[0] == u'A' || lid[0] == u'F' || lid[0] == u'L') << lid.toStdString();
    }
    int changes = 0;
    w->frDeps->OnChange = [&](TfrDepList*) { ++changes; };
    // Moving the list's current row stands for the user's pick; CloseUp(true) then takes the id
    // from that row.
    ASSERT_TRUE(dd->tbLookup->Locate(QStringLiteral("LID"), QStringLiteral("L1")));
    dd->CloseUp(true);
    EXPECT_EQ(w->frDeps->ListID(), QStringLiteral("L1"));
    EXPECT_EQ(w->frDeps->edDepList->text(), QStringLiteral("Залы сети"));
    EXPECT_EQ(changes, 1);
    // No choice made: the list id stays.
    w->frDeps->edDepList->DropDown();
    // The form is fetched again after the second DropDown instead of reusing the old pointer, so
    // the test doesn't depend on one form object serving both openings.
    dd = dynamic_cast<TfrmDropDownDepList*>(w->frDeps->edDepList->DropDownForm());
    ASSERT_NE(dd, nullptr);
    dd->tbLookup->Locate(QStringLiteral("LID"), QStringLiteral("D11"));
    // The current row was moved to D11, but closing without acceptance discards it, so the id
    // remains L1.
    dd->CloseUp(false);
    EXPECT_EQ(w->frDeps->ListID(), QStringLiteral("L1"));
    w->close();
}

TEST_F(DepListTest, DropDown_UnderALookupComboReturnsTheKeyAsAnyLookupList)
{
    RegisterDepListForms();
    ASSERT_TRUE(DropDownFormClassRegistered(QStringLiteral("TfrmDropDownDepList")));
    TfrDepList* fr = Host()->frDeps;
    fr->SetKinds(QStringLiteral("N"));
    fr->OpenLists();
    // On the stack with the window as parent: it is destroyed when the test body ends, before
    // TearDown releases the window.
    TDBLookupComboboxEh cb(Host());
    cb.SetListSource(fr->qrDepLists);
    cb.SetKeyFieldName(QStringLiteral("LID"));
    cb.SetListFieldName(QStringLiteral("LIST_NAME"));
    cb.DropDownParams().FormClass = QStringLiteral("TfrmDropDownDepList");
    Host()->show();
    cb.DropDown();
    auto* dd = dynamic_cast<TfrmDropDownDepList*>(cb.DropDownForm());
    ASSERT_NE(dd, nullptr);
    ASSERT_TRUE(dd->tbLookup->Locate(QStringLiteral("LID"), QStringLiteral("N2")));
    dd->CloseUp(true);
    EXPECT_EQ(cb.KeyValue().toString(), QStringLiteral("N2"));
    EXPECT_EQ(cb.text(), QStringLiteral("Аптека на Ленина"));
    EXPECT_EQ(fr->ListID(), QString());   // the frame's choice is its own
    Host()->close();
}

// Letters are accepted in either case and any order and come back as capitals in the order L, F,
// N, D: "dn" gives "ND". With no box checked Kinds() still answers "D", so the list can't end up
// without a kind.
TEST_F(DepListTest, Customize_KindsFromTheBoxesPharmaciesOnlyNothingGivesDepartments)
{
    struct Case {
        QString in;
        bool l, f, n, d;
        QString out;
    };
    const Case cases[] = {
        {"dn", false, false, true, true, "ND"},
        {"LFND", true, true, true, true, "LFND"},
        {"", false, false, false, false, "D"},
        {"fl", true, true, false, false, "LF"},
    };
    for (const Case& c : cases) {
        TfrmDepListCustom f;
        f.SetKinds(c.in);
        EXPECT_EQ(f.cbGroups->isChecked(), c.l);
        EXPECT_EQ(f.cbFirms->isChecked(), c.f);
        EXPECT_EQ(f.cbNodes->isChecked(), c.n);
        EXPECT_EQ(f.cbDeps->isChecked(), c.d);
        EXPECT_EQ(f.Kinds(), c.out);
    }

    // Through the frame's action: "Аптеки" alone, then nothing checked.
    TfrDepList* fr = Host()->frDeps;
    // Chosen under the initial kinds, which offer departments, so that narrowing the kinds to
    // pharmacies below has a choice to drop.
    fr->SetListID(QStringLiteral("D11"));
    // The handler is put in place before the action is triggered: the checks right after trigger()
    // already need the dialog to have been answered.
    OnDialog<TfrmDepListCustom>([](TfrmDepListCustom* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Настройка списка отделов"));
        d->cbDeps->setChecked(false);
        d->cbNodes->setChecked(true);
        d->btnOk->click();
    });
    fr->actCustomize->trigger();
    EXPECT_EQ(fr->Kinds(), QStringLiteral("N"));
    EXPECT_EQ(LIDs(fr->qrDepLists), (QStringList{"A", "N2", "N1"}));
    EXPECT_EQ(fr->ListID(), QString());   // a department is no longer offered
    // The dialog opens with the current kinds "N", so its one ticked box is the pharmacies.
    // Clearing it leaves none, and the frame falls back to departments.
    OnDialog<TfrmDepListCustom>([](TfrmDepListCustom* d) {
        d->cbNodes->setChecked(false);
        d->btnOk->click();
    });
    fr->actCustomize->trigger();
    EXPECT_EQ(fr->Kinds(), QStringLiteral("D"));
    EXPECT_EQ(LIDs(fr->qrDepLists), (QStringList{"A", "D13", "D11"}));
    // Cancel keeps the kinds.
    OnDialog<TfrmDepListCustom>([](TfrmDepListCustom* d) {
        d->cbGroups->setChecked(true);
        d->btnCancel->click();
    });
    fr->actCustomize->trigger();
    EXPECT_EQ(fr->Kinds(), QStringLiteral("D"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(DepListTest, GroupsPage_HiddenWithoutFullRightOnTask236)
{
    TfrmDepListCustom f;   // CASHIER1 holds task 236 partially
    EXPECT_FALSE(f.GroupsPageAllowed());
    EXPECT_FALSE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.tsGroups)));
    EXPECT_TRUE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.tsShow)));
}

// The senior cashier (full right on task 236 through his role).
class DepGroupsTest : public DepListTest {
protected:
    QString Login() const override { return QStringLiteral("CASHIER2"); }
    int UserID() const override { return 22; }

    // The base goes first, since the dialog needs the connection and the user in place to decide
    // about the groups page. The groups aren't read until that page is shown, hence the check for
    // an inactive query just before the switch.
    void SetUp() override
    {
        DepListTest::SetUp();
        dlg = std::make_unique<TDepListCustomProbe>();
        dlg->EnsureCreated();
        EXPECT_TRUE(dlg->GroupsPageAllowed());
        EXPECT_TRUE(dlg->PageControl->isTabVisible(dlg->PageControl->indexOf(dlg->tsGroups)));
        EXPECT_FALSE(dlg->qrGroups->Active());
        dlg->PageControl->setCurrentWidget(dlg->tsGroups);   // opens the groups
    }
    // The dialog is destroyed before the base closes down the data modules and the connection its
    // queries use.
    void TearDown() override
    {
        dlg.reset();
        DepListTest::TearDown();
    }
    // Ticks or clears a department through the dataset. The group has to be in edit or insert
    // mode. The ASSERT leaves this helper alone, so after a missing department the calling test
    // still goes on, marked as failed.
    void Check(int depID, bool in)
    {
        ASSERT_TRUE(dlg->qrDeps->Locate(QStringLiteral("DEP_ID"), depID));
        dlg->qrDeps->Edit();
        dlg->qrDeps->FBN(u"IN_LIST")->SetAsBoolean(in);
        dlg->qrDeps->Post();
    }
    QList<int> Shown()
    {
        QList<int> out;
        for (int r = 0; r < dlg->qrDeps->RecordCount(); ++r)
            out << dlg->qrDeps->ValueAt(r, dlg->qrDeps->FBN(u"DEP_ID")).toInt();
        return out;
    }
    // Gives one line per group, such as "1:Залы сети:11,13". The inner select sorts the members so
    // that lines can be compared as text, and coalesce keeps a group without members visible,
    // since joining a null would make its whole line null.
    static constexpr const char* kGroups =
        "select l.LID || ':' || l.LIST_NAME || ':' || coalesce((select cast(list(d.DEP_ID) as varchar(100)) from "
        "(select DEP_ID from DEPLIST_DEPS where LID = l.LID order by DEP_ID) d), '') from DEPLIST l order by l.LID";

    std::unique_ptr<TDepListCustomProbe> dlg;
};

TEST_F(DepGroupsTest, Browse_GroupsByNameMembersOnlyMovingLoadsTheGroup)
{
    EXPECT_TRUE(dlg->qrGroups->Active());
    EXPECT_EQ(dlg->grGroups->Columns().Items(0)->Title(), QStringLiteral("Код"));
    EXPECT_EQ(dlg->grGroups->Columns().Items(1)->Title(), QStringLiteral("Название"));
    EXPECT_EQ(dlg->qrGroups->FBN(u"LIST_NAME")->AsString(), QStringLiteral("Залы сети"));
    EXPECT_EQ(dlg->tbGroup->FBN(u"LIST_NAME")->AsString(), QStringLiteral("Залы сети"));
    EXPECT_EQ(dlg->tbGroup->FBN(u"LID")->AsInteger(), 1);
    EXPECT_EQ(Shown(), (QList<int>{13, 11}));   // by name: "Зал на Ленина", "Торговый зал"
    EXPECT_TRUE(dlg->grDeps->ReadOnly());
    // Column 0 is the tick. In browse mode the model itself refuses it, both through the missing
    // checkable flag and through setData, so the grid's ReadOnly isn't the sole barrier.
    const QModelIndex tick = dlg->grDeps->DataSource()->index(0, 0);
    EXPECT_FALSE(dlg->grDeps->DataSource()->flags(tick) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(dlg->grDeps->DataSource()->setData(tick, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(dlg->CheckedDeps().size(), 2);
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emBrowse);
    EXPECT_TRUE(dlg->actNew->isEnabled());
    EXPECT_TRUE(dlg->actEdit->isEnabled());
    EXPECT_TRUE(dlg->actDelete->isEnabled());
    EXPECT_FALSE(dlg->actSave->isEnabled());
    EXPECT_FALSE(dlg->actCancelEdit->isEnabled());
    // Moving in the list of groups is enough to load the other group's name and members.
    dlg->qrGroups->Next();
    EXPECT_EQ(dlg->tbGroup->FBN(u"LIST_NAME")->AsString(), QStringLiteral("Садовая"));
    EXPECT_EQ(Shown(), (QList<int>{12, 11}));
}

TEST_F(DepGroupsTest, Edit_AllDepartmentsMembersFirstInBlueSavedAndRereadOnTheGroup)
{
    // Group 2 isn't the first row, so finding it again after the save shows that the list was put
    // back on the edited group.
    dlg->qrGroups->Locate(QStringLiteral("LID"), 2);
    dlg->actEdit->trigger();
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emEdit);
    EXPECT_FALSE(dlg->grDeps->ReadOnly());
    EXPECT_EQ(Shown(), (QList<int>{12, 11, 13}));   // members first
    // Blue marks the two members of the group; the third row, department 13, isn't one yet.
    for (int r = 0; r < 3; ++r) {
        QColor font, back;
        dlg->grDeps->OnGetCellParams(nullptr, r, font, back);
        EXPECT_EQ(font == QColor(Qt::blue), r < 2) << r;
    }
    EXPECT_FALSE(dlg->actNew->isEnabled());
    EXPECT_TRUE(dlg->actSave->isEnabled());
    Check(12, false);
    // The third row (department 13) ticked in the grid as a click would.
    const QModelIndex tick = dlg->grDeps->DataSource()->index(2, 0);
    EXPECT_TRUE(dlg->grDeps->DataSource()->flags(tick) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(dlg->grDeps->DataSource()->setData(tick, Qt::Checked, Qt::CheckStateRole));
    // The new name typed and not yet left: the save takes it.
    dlg->edName->selectAll();
    // The key code is the same for every character; the letter travels in the event's text, which
    // is what the edit inserts. With everything selected, the first letter replaces the old name.
    for (const QChar ch : QStringLiteral("Садовая и Ленина"))
        QTest::sendKeyEvent(QTest::Click, dlg->edName, Qt::Key_X, QString(ch), Qt::NoModifier);
    dlg->actSave->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emBrowse);
    EXPECT_EQ(dlg->qrGroups->FBN(u"LID")->AsInteger(), 2);
    EXPECT_EQ(dlg->tbGroup->FBN(u"LIST_NAME")->AsString(), QStringLiteral("Садовая и Ленина"));
    // Department 12 was cleared and 13 ticked, so back in browse mode the members are 13 and 11,
    // ordered by name again.
    EXPECT_EQ(Shown(), (QList<int>{13, 11}));
    EXPECT_EQ(Stored(QString::fromLatin1(kGroups)),
              (QStringList{"1:Залы сети:11,13", "2:Садовая и Ленина:11,13"}));
}

// A tick and a new name are both pending when the edit is cancelled. The old values must return on
// screen, and the database must show that neither was written.
TEST_F(DepGroupsTest, Cancel_DropsUnsavedChanges)
{
    dlg->actEdit->trigger();
    Check(12, true);
    dlg->tbGroup->FBN(u"LIST_NAME")->SetAsString(QStringLiteral("Другое"));
    dlg->actCancelEdit->trigger();
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emBrowse);
    EXPECT_EQ(dlg->tbGroup->FBN(u"LIST_NAME")->AsString(), QStringLiteral("Залы сети"));
    EXPECT_EQ(Shown(), (QList<int>{13, 11}));
    EXPECT_EQ(Stored(QString::fromLatin1(kGroups)), (QStringList{"1:Залы сети:11,13", "2:Садовая:11,12"}));
}

TEST_F(DepGroupsTest, New_FewerThanTwoDepartmentsRefusedNothingWritten)
{
    dlg->actNew->trigger();
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emInsert);
    EXPECT_EQ(Shown().size(), 3);
    EXPECT_TRUE(dlg->CheckedDeps().isEmpty());
    dlg->tbGroup->FBN(u"LIST_NAME")->SetAsString(QStringLiteral("Один отдел"));
    Check(12, true);
    dlg->actSave->trigger();
    EXPECT_EQ(errors, QStringList{QStringLiteral("Выбрано меньше двух отделов")});
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emInsert);
    // OK runs the save: refused, the dialog stays on the groups page.
    dlg->PageControl->setCurrentWidget(dlg->tsShow);
    // OK starts the save from the other page. It is refused for the same single department, so
    // ModalResult stays mrNone and the dialog turns back to the groups page, where the reason
    // lies.
    dlg->OkClick();
    EXPECT_EQ(dlg->ModalResult(), mrNone);
    EXPECT_EQ(dlg->PageControl->currentWidget(), dlg->tsGroups);
    EXPECT_EQ(Stored(QString::fromLatin1(kGroups)), (QStringList{"1:Залы сети:11,13", "2:Садовая:11,12"}));
}

TEST_F(DepGroupsTest, New_SameDepartmentsAsAGroupAsksNoCancelsYesCreates)
{
    dlg->actNew->trigger();
    dlg->tbGroup->FBN(u"LIST_NAME")->SetAsString(QStringLiteral("Ещё раз залы"));
    Check(13, true);
    Check(11, true);
    // The first part of the result is the id of the group found, 0 when there is none. Sets must
    // match in full: {11} is a part of group 1 and {11, 12, 13} contains it, and neither counts as
    // the same.
    EXPECT_EQ(dlg->FindSameGroup({11, 13}).first, 1);
    EXPECT_EQ(dlg->FindSameGroup({11}).first, 0);
    EXPECT_EQ(dlg->FindSameGroup({11, 12, 13}).first, 0);
    answerYes = false;
    dlg->actSave->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Группа с выбранными отделами уже существует: Залы сети. Создать новую?"));
    EXPECT_EQ(defaults[0], QMessageBox::No);
    // Answering No ends the save with EAbort, so no error is shown, and the dialog is still in
    // insert mode with the entered data. The second save below can start from there.
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emInsert);
    answerYes = true;
    dlg->actSave->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emBrowse);
    EXPECT_EQ(dlg->tbGroup->FBN(u"LID")->AsInteger(), 3);   // from DEPLIST_GN
    EXPECT_EQ(dlg->qrGroups->FBN(u"LIST_NAME")->AsString(), QStringLiteral("Ещё раз залы"));
    EXPECT_EQ(Stored(QString::fromLatin1(kGroups)),
              (QStringList{"1:Залы сети:11,13", "2:Садовая:11,12", "3:Ещё раз залы:11,13"}));
}

TEST_F(DepGroupsTest, New_WithoutANameRefusedByTheRequiredField)
{
    dlg->actNew->trigger();
    // Two departments are ticked so that the check on their number passes and the empty name is
    // the one thing left to refuse.
    Check(12, true);
    Check(13, true);
    dlg->actSave->trigger();
    EXPECT_EQ(errors, QStringList{QStringLiteral("Поле 'Название группы' должно иметь значение")});
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emInsert);
    EXPECT_EQ(Stored(QStringLiteral("select count(*) from DEPLIST")), QStringList{"2"});
}

TEST_F(DepGroupsTest, FailingSave_RolledBackDialogStaysIsqlSeesNothing)
{
    // A member the server refuses, after the group row went in.
    db->execute(QStringLiteral("create exception E_DEPLIST_TEST 'Отдел закрыт для групп'"));
    db->execute(QStringLiteral("create trigger DEPLIST_DEPS_TEST for DEPLIST_DEPS before insert as "
                               "begin if (new.DEP_ID = 13) then exception E_DEPLIST_TEST; end"));
    // Departments 12 and 13 pass the dialog's own checks; it is the trigger on 13 that fails the
    // save, inside the write transaction.
    dlg->actNew->trigger();
    dlg->tbGroup->FBN(u"LIST_NAME")->SetAsString(QStringLiteral("Оптика и Ленина"));
    Check(12, true);
    Check(13, true);
    dlg->PageControl->setCurrentWidget(dlg->tsShow);
    dlg->OkClick();
    ASSERT_EQ(errors.size(), 1);
    // The user sees one message naming the group, not the text of the server's exception.
    EXPECT_EQ(errors[0], QStringLiteral("Не удалось сохранить группу отделов \"Оптика и Ленина\""));
    EXPECT_EQ(dlg->ModalResult(), mrNone);
    EXPECT_EQ(dlg->PageControl->currentWidget(), dlg->tsGroups);
    EXPECT_EQ(dlg->Mode(), TfrmDepListCustom::emInsert);
    // The failed save leaves the entered name and ticks in place for another try, while the write
    // transaction is already over.
    EXPECT_EQ(dlg->tbGroup->State(), dsEdit);
    EXPECT_EQ(dlg->CheckedDeps(), (QList<int>{13, 12}));   // as shown: by name
    EXPECT_FALSE(dmConnect->trWrite->Active());
    EXPECT_EQ(Stored(QString::fromLatin1(kGroups)), (QStringList{"1:Залы сети:11,13", "2:Садовая:11,12"}));
}

// The other side of the refused OK: here the save succeeds, so OkClick goes on to set mrOk, and
// department 12 is in group 1.
TEST_F(DepGroupsTest, OkWhileEditing_SavesThenCloses)
{
    dlg->actEdit->trigger();
    Check(12, true);
    dlg->OkClick();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(dlg->ModalResult(), mrOk);
    EXPECT_EQ(Stored(QString::fromLatin1(kGroups)), (QStringList{"1:Залы сети:11,12,13", "2:Садовая:11,12"}));
}

TEST_F(DepGroupsTest, Delete_AsksNoByDefaultGroupGoesWithItsMembers)
{
    // Answered No first: both groups must still be there before the same action is repeated with
    // Yes.
    answerYes = false;
    dlg->actDelete->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Удалить группу отделов \"Залы сети\"?"));
    EXPECT_EQ(defaults[0], QMessageBox::No);
    EXPECT_EQ(dlg->qrGroups->RecordCount(), 2);
    answerYes = true;
    dlg->actDelete->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(dlg->qrGroups->RecordCount(), 1);
    // After the deletion the remaining group becomes current and its details are loaded, so the
    // page doesn't go on showing the deleted one.
    EXPECT_EQ(dlg->tbGroup->FBN(u"LIST_NAME")->AsString(), QStringLiteral("Садовая"));
    EXPECT_EQ(Stored(QStringLiteral("select LID || ':' || DEP_ID from DEPLIST_DEPS order by LID, DEP_ID")),
              (QStringList{"2:11", "2:12"}));
}

} // namespace
} // namespace kel::pos::test
