// The marketing programmes in the grids, on an embedded database made from testdb/ (33c: events
// current, past and starting tomorrow, plans of this node and another): the ProApteka answers
// and its four rules, the ASNA event and plan rules, the switches that offer them, their caches
// read once for a whole run, and the program's module list.
#include "../foundation/db/EmbeddedConnect.h"

#include "goods/AsnaPaintDM.h"
#include "goods/ProAptDM.h"

#include "TestDatabase.h"
#include "clock/Clock.h"
#include "TestEnv.h"
#include "app/PosModules.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintGridDM.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

// A window class PAINT_FORMS lists (set 4301 of testdb/33c), and one it does not.
class TfrmMarketingHost : public QWidget {
    Q_OBJECT
};
// Both window classes stand outside any namespace because staticMetaObject.className() becomes the
// form key in Host, and a namespace would become part of that name.
class TfrmMarketingUnlisted : public QWidget {
    Q_OBJECT
};

namespace kel::pos::test {
namespace {

// A window with the usual grid frame "frGrid" holding the grid component over goods rows.
template <class Form> struct Host {
    // Declared first because the initializer of frame below uses form.get(). The form owns the
    // frame and the table, and through the frame the grid, so the raw pointers are only borrowed.
    std::unique_ptr<Form> form = std::make_unique<Form>();
    QWidget* frame = new QWidget(form.get());
    TPaintGrid* grid;
    TMemTable* ds;
    // Held by value, with the grid given its address, so the storage has to stay in place for as
    // long as the grid uses it.
    TFrmStorage storage;

    explicit Host(const QList<QVariant>& medIds)
    {
        // The object name is what makes this the usual frame, so it is set before the grid is
        // created inside it.
        frame->setObjectName(QStringLiteral("frGrid"));
        grid = new TPaintGrid(frame);
        ds = new TMemTable(form.get());
        ds->AddField(QStringLiteral("MED_ID"), ftInteger)->SetDisplayLabel(QStringLiteral("Код товара"));
        ds->AddField(QStringLiteral("NAME"), ftString, 60)->SetDisplayLabel(QStringLiteral("Товар"));
        ds->Open();
        // One row per id, in the order given. An invalid QVariant makes a row whose MED_ID is
        // empty, which tests a different path from goods id 0.
        for (const QVariant& id : medIds)
            ds->AppendRecord({id, QStringLiteral("товар")});
        ds->First();
        // The key depends on the window class alone, so two hosts of the same class share their
        // stored rules. The test of stored rules relies on this: it writes in one host and reads
        // the result in the next.
        storage.SetFormKey(QString::fromLatin1(Form::staticMetaObject.className()));
        grid->SetStorage(&storage);
    }
    // Moves to the row of the goods.
    void Go(const QVariant& medId)
    {
        // A linear search from the first row, so with duplicate ids the first one wins. An invalid
        // QVariant finds the row without goods. When nothing matches, the failure is recorded but
        // the test goes on, with the cursor past the last row.
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FBN(u"MED_ID")->Value() == medId)
                return;
        ADD_FAILURE() << "no row for " << medId.toString().toStdString();
    }
};

// Collects the ids in list order and skips items of other types, so comparing the result with a
// constant list checks the order of the rules as well as their presence.
QStringList Ids(const TPaintItemList& items, int type = itEvent)
{
    QStringList ids;
    for (int i = 0; i < items.Count(); ++i)
        if (items[i]->ItemType() == type)
            ids << items[i]->ItemID();
    return ids;
}

// The position is the rule's kind: index 1 is the goods of the day, the rule whose clone must
// report pakDailyMed. Tests index the rule list by these positions.
const QStringList kProAptIds = {QStringLiteral("InProApteka"), QStringLiteral("ProAptekaDailyMed"),
                                QStringLiteral("ProAptekaMyHealth"), QStringLiteral("ProAptekaAssort")};
// The position is also the cache index of the rule: ASNA_EVENT13 stands at 1 and ASNA_AP4 at 5,
// the numbers the tests expect from CacheIndex() and pass to MedInCache(). Reordering the list
// breaks those tests.
const QStringList kAsnaIds = {QStringLiteral("ASNA_EVENT16"), QStringLiteral("ASNA_EVENT13"),
                              QStringLiteral("ASNA_EVENT15"), QStringLiteral("ASNA_EVENT10"),
                              QStringLiteral("ASNA_EVENT9"),  QStringLiteral("ASNA_AP4"),
                              QStringLiteral("ASNA_AP3"),     QStringLiteral("ASNA_AP2"),
                              QStringLiteral("ASNA_AP1")};

// Gives every test its own database, connection, parameters and pair of marketing modules. Grid
// rules reach the modules through suppliers registered globally, so the fixture clears those
// globals on both sides of a test.
class MarketingTest : public ::testing::Test {
protected:
    // The order matters: old suppliers are cleared before the new modules register theirs, and the
    // connection and parameters exist before the modules, which open their reference lists while
    // being constructed.
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        // The test's name goes into the file name, so rules one test saves do not turn up in the
        // grids of another.
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/marketing-") + name + QStringLiteral(".reg"));
        delete dmPaintGrid;
        TPaintGrid::ClearPopulateAllAgents();
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                              QStringLiteral("12-pos-logon"), QStringLiteral("15-pos-paint"),
                                              QStringLiteral("33c-pos-goods-marketing")});
        // Parent of the connection, the parameters and both modules, so a single reset in TearDown
        // releases them together.
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        params = new TglParams(owner.get());
        proApt = new TdmProApt(owner.get());
        asna = new TdmAsnaPaint(owner.get());
    }
    void TearDown() override
    {
        // The grid module goes first, while the connection is still there. The owner follows with
        // the connection, and the database comes last because nothing may have it open when it is
        // removed.
        delete dmPaintGrid;
        TPaintGrid::ClearPopulateAllAgents();
        owner.reset();
        db.reset();
        // A process-wide global: left set, it would carry this test's node into the next one.
        glNodeID = 0;
    }

    // The switches as the integration row sets them, read again as a new logon would.
    void Switch(bool proApteka, bool asnaMarketing)
    {
        // A null install point means ProApteka is off, any code such as PT-17 means on; ASNA is a
        // plain 1 or 0. There is no where clause, so every integration row changes.
        db->execute(QStringLiteral("update INTEGRATION set PRO_INSTALL_POINT = ?, ASNA_MARKETING = ?"),
                    {proApteka ? fb::Value(QStringLiteral("PT-17")) : fb::Value(nullptr), asnaMarketing ? 1 : 0});
        // The parameters are held in memory, so without this call the update would not be seen.
        params->RefreshParams();
        // ASSERT in a helper only leaves the helper. The calling test carries on, with the failure
        // recorded.
        ASSERT_EQ(params->ProAptekaOn(), proApteka);
        ASSERT_EQ(params->AsnaMarketing(), asnaMarketing);
    }

    // Declared before owner so that implicit destruction, which runs in reverse, would also drop
    // the connection before the database.
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    // This and the three pointers below are borrowed from owner. They are not cleared in TearDown
    // and must not be used after it.
    TdmConnect* con = nullptr;
    TglParams* params = nullptr;
    TdmProApt* proApt = nullptr;
    TdmAsnaPaint* asna = nullptr;
};

// ---- ProApteka

TEST_F(MarketingTest, ProAptekaAnswersPerGoods)
{
    struct Case {
        int med;
        bool event, daily, myHealth, assort;
        const char* why;
    };
    // Each negative row breaks one condition of the selection: date, deletion, pharmacy,
    // department binding, code, rating, replacement or plan period. A failure therefore points at
    // the condition that was lost.
    const Case cases[] = {
        {43101, true, true, false, false, "goods of the day here, also in another current event"},
        {43102, true, false, false, false, "only in a current event of another type"},
        {43103, false, false, false, false, "the event ended yesterday"},
        {43104, false, false, false, false, "the event starts tomorrow"},
        {43105, false, false, false, false, "the event is deleted"},
        {43106, false, false, false, false, "the event is another pharmacy's"},
        {43107, false, false, false, false, "the event's department is bound to no node"},
        {43108, false, false, false, false, "its code is not a ProApteka code"},
        {43109, false, false, true, false, "in the \"Мое здоровье\" list"},
        {43110, false, false, false, true, "best rated in a category of the current plan"},
        {43111, false, false, false, false, "second rated in that category"},
        {43112, false, false, false, false, "best rated but replaced by another code"},
        {43113, false, false, false, false, "only in a plan that ended"},
        {0, false, false, false, false, "no goods"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The second argument narrows the question to the goods of the day. For 43102 the answer
        // is true with false and false with true, because its event is current but of another
        // type.
        EXPECT_EQ(proApt->MedInEvents(c.med, false), c.event) << c.med;
        EXPECT_EQ(proApt->MedInEvents(c.med, true), c.daily) << c.med;
        EXPECT_EQ(proApt->MedInMyHealth(c.med), c.myHealth) << c.med;
        EXPECT_EQ(proApt->MedInAssort(c.med), c.assort) << c.med;
    }
}

// Asks the same questions through the paint rules, which take the goods from the dataset's current
// row instead of an argument. Moving the cursor is thus enough to change the answer.
TEST_F(MarketingTest, ProAptekaRulesByKindOnTheRowsGoods)
{
    Host<TfrmMarketingHost> h({43101, 43102, 43109, 43110, QVariant(), 43103});
    h.grid->SetDataSet(h.ds);
    TPaintItemList rules;
    proApt->AddPaintItems(h.grid, rules);
    ASSERT_EQ(Ids(rules), kProAptIds);
    const QStringList captions = {QStringLiteral("ПроАптека"), QStringLiteral("ПроАптека Товар дня"),
                                  QStringLiteral("ПроАптека Мое здоровье"), QStringLiteral("ПроАптека АП")};
    for (int i = 0; i < rules.Count(); ++i) {
        EXPECT_EQ(rules[i]->Caption(), captions[i]);
        EXPECT_EQ(rules[i]->BoolOp(), QStringLiteral("="));
        EXPECT_EQ(rules[i]->GetAsString(), QStringLiteral("Да"));
        // The reference name is the prefix plus the caption, and formulas look a rule up by it, so
        // changing a caption also changes the name that formulas must use.
        EXPECT_EQ(rules[i]->RefName(), QStringLiteral("Др.") + captions[i]);
    }
    // Rows: expected truth of kinds 0..3. A goods of a current type 60 event is true for kinds 0
    // and 1, another current event's goods for kind 0 only; a row without goods never.
    const std::map<int, std::array<bool, 4>> truth = {
        {43101, {true, true, false, false}}, {43102, {true, false, false, false}},
        {43109, {false, false, true, false}}, {43110, {false, false, false, true}},
        {43103, {false, false, false, false}}};
    for (const auto& [med, expected] : truth) {
        h.Go(med);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(rules[k]->IsTrue(), expected[size_t(k)]) << med << " kind " << k;
            // The current value has to be a real boolean equal to the rule's truth, not a text
            // such as the one GetAsString() returns.
            EXPECT_EQ(rules[k]->GetCurrentValue(), QVariant(expected[size_t(k)])) << med << " kind " << k;
        }
    }
    // The empty goods id must give false for all four kinds rather than be looked up as some
    // number.
    h.Go(QVariant());
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(rules[k]->IsTrue()) << "row without goods, kind " << k;
    // A clone keeps its kind; a stored operator or value never changes the rule.
    auto clone = rules[1]->CreateClone();
    // Tries to turn the rule into its opposite. The checks below show that the operator stays "="
    // and the value stays true.
    clone->SetValues(QStringLiteral("<>"), QStringLiteral("Нет"));
    EXPECT_EQ(clone->BoolOp(), QStringLiteral("="));
    EXPECT_EQ(clone->Value(), QVariant(true));
    // The static cast is valid because the ProApteka module creates its rules as this class and
    // the clone keeps the class.
    EXPECT_EQ(static_cast<TInProAptekaItem*>(clone.get())->Kind(), pakDailyMed);
    // 43102 is in a current event but is not goods of the day. A clone that had fallen back to
    // kind 0 would be true here, so false proves the kind was kept.
    h.Go(43102);
    EXPECT_FALSE(clone->IsTrue());
    // A closed dataset colours nothing.
    h.ds->Close();
    // The cursor last stood on 43102, where kind 0 is true, so this false can only come from the
    // dataset being closed.
    EXPECT_FALSE(rules[0]->IsTrue());
}

// The caches live in the module object. The test fills them, changes the data beneath, finds the
// old answers, and then reads the new ones through a second module.
TEST_F(MarketingTest, ProAptekaCacheKeepsTheFirstAnswerUntilRestart)
{
    // These four questions fill the three goods sets, the event set serving both kinds of event
    // question. Without them the updates below would be seen on first reading.
    EXPECT_FALSE(proApt->MedInEvents(43104, false));
    EXPECT_TRUE(proApt->MedInEvents(43101, true));
    EXPECT_FALSE(proApt->MedInMyHealth(43110));
    EXPECT_FALSE(proApt->MedInAssort(43111));
    // The next day: the event of tomorrow has begun, and the lists changed on the server.
    db->execute(QStringLiteral("update PRO_EVENTS set START_DATE = current_date where EVENT_ID = 4304"));
    // Ending the event yesterday should cost 43101 its goods-of-the-day answer. The goods is also
    // in another current event, so only the daily question is asked again.
    db->execute(QStringLiteral("update PRO_EVENTS set END_DATE = current_date - 1 where EVENT_ID = 4301"));
    db->execute(QStringLiteral("update PRO_MEDS set MY_HEALTH = 1 where EXT_CODE = 'PA-10'"));
    // Lifts the second-rated goods 43111 to rating 1, which is what the assortment rule looks for.
    db->execute(QStringLiteral("update PRO_CATEGORY_MEDS set RATING = 1 where ICODE = 'I-11'"));
    EXPECT_FALSE(proApt->MedInEvents(43104, false));
    EXPECT_TRUE(proApt->MedInEvents(43101, true));
    EXPECT_FALSE(proApt->MedInMyHealth(43110));
    EXPECT_FALSE(proApt->MedInAssort(43111));
    // The program restarted.
    TdmProApt restarted;
    // A new object starts with empty caches, so all four answers now follow the updated tables.
    EXPECT_TRUE(restarted.MedInEvents(43104, false));
    EXPECT_FALSE(restarted.MedInEvents(43101, true));
    EXPECT_TRUE(restarted.MedInMyHealth(43110));
    EXPECT_TRUE(restarted.MedInAssort(43111));
}

TEST_F(MarketingTest, ProAptekaReferenceListsOpenAtCreationGoodsListsDoNot)
{
    EXPECT_TRUE(proApt->qrEventTypes->Active());
    EXPECT_EQ(proApt->qrEventTypes->RecordCount(), 2);
    EXPECT_TRUE(proApt->qrEventStates->Active());
    EXPECT_TRUE(proApt->qrBonusUnits->Active());
    EXPECT_EQ(proApt->qrDeps->RecordCount(), 3);
    EXPECT_TRUE(proApt->qrSuppliers->Active());
    // The goods lists are read at the first question about a goods, so creating the module costs
    // no goods query.
    EXPECT_FALSE(proApt->qrMedEvents->Active());
    EXPECT_FALSE(proApt->qrMyHealth->Active());
    EXPECT_FALSE(proApt->qrAssort->Active());
    struct Row {
        TMemTable* list;
        int id;
        const char* name;
    };
    for (const Row& r : {Row{proApt->qrBonusFor, 1, "Участнику"}, Row{proApt->qrBonusFor, 2, "Провизору"},
                         Row{proApt->qrClassifierType, 1, "Объем закупки"},
                         Row{proApt->qrClassifierType, 2, "Площадь торгового зала"}}) {
        // These two lists are fixed in-memory tables, so the ids and their names are checked by
        // lookup.
        EXPECT_EQ(r.list->Lookup(QStringLiteral("ID"), r.id, QStringLiteral("NAME")).toString(),
                  QString::fromUtf8(r.name));
    }
    // Without a connection the module is made all the same and opens nothing.
    con->Connect->Close();
    // With the connection closed, the constructor must neither throw nor try to open a list, so
    // the program can be started without a database.
    TdmProApt offline;
    EXPECT_FALSE(offline.qrEventTypes->Active());
}

// ---- ASNA

TEST_F(MarketingTest, AsnaEventRulesWithAnalogues)
{
    // Both 0 and an empty id are present, because a missing goods can arrive either way and
    // neither may match.
    Host<TfrmMarketingHost> h({43201, 43202, 43203, 43204, 43205, 43206, 43207, 0, QVariant()});
    h.grid->SetDataSet(h.ds);
    TPaintItemList rules;
    asna->AddPaintItems(h.grid, rules);
    ASSERT_EQ(Ids(rules), kAsnaIds);
    const QStringList captions = {
        QStringLiteral("АСНА УСТМ"), QStringLiteral("АСНА Маркетинг"), QStringLiteral("АСНА Товар дня"),
        QStringLiteral("АСНА Выкладка"), QStringLiteral("АСНА Бездефектурное наличие"),
        QStringLiteral("АСНА Приоритетная рекомендация"), QStringLiteral("АСНА Чистка кластера"),
        QStringLiteral("АСНА Поддержание текущих продаж"),
        QStringLiteral("АСНА Переключение покупателя на приоритетную позицию")};
    for (int i = 0; i < rules.Count(); ++i) {
        EXPECT_EQ(rules[i]->Caption(), captions[i]);
        EXPECT_EQ(rules[i]->GetAsString(), QStringLiteral("Да"));
    }
    TPaintItem* ustm = rules[0];
    TPaintItem* marketing = rules[1];
    TPaintItem* dayGoods = rules[2];
    struct Case {
        // A QVariant rather than an int, so that the empty id can be told apart from 0.
        QVariant med;
        bool ustm, marketing, dayGoods;
        const char* why;
    };
    // The analogue link works one way. The event goods 43201 names 43202, so 43202 is marked;
    // 43203 only points at the event goods itself and stays unmarked.
    const Case cases[] = {
        {43201, false, true, false, "in the current marketing event"},
        {43202, false, true, false, "the analogue the event goods names"},
        {43203, false, false, false, "names the event goods as its analogue: not the other way"},
        {43204, false, false, false, "listed for last month"},
        {43205, true, false, false, "in the current private-label event"},
        {43206, false, false, false, "the event ended"},
        {43207, false, false, true, "today's goods of the day"},
        {0, false, false, false, "goods id 0"},
        {QVariant(), false, false, false, "no goods"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        h.Go(c.med);
        EXPECT_EQ(ustm->IsTrue(), c.ustm);
        EXPECT_EQ(marketing->IsTrue(), c.marketing);
        EXPECT_EQ(dayGoods->IsTrue(), c.dayGoods);
        EXPECT_EQ(marketing->GetCurrentValue(), QVariant(c.marketing));
    }
    auto clone = marketing->CreateClone();
    auto* ev = dynamic_cast<TInAsnaEventItem*>(clone.get());
    // Fatal, because the pointer is dereferenced right after it.
    ASSERT_NE(ev, nullptr);
    // The clone must carry both numbers. The cache index selects the goods set and the event type
    // is the query's parameter, so losing either would make it answer for another programme.
    EXPECT_EQ(ev->CacheIndex(), 1);
    EXPECT_EQ(ev->EventType(), 13);
}

// Plan rules depend on the node as well as the goods. The host window may name a node through
// OnGetParam; if it leaves the value null, glNodeID applies.
TEST_F(MarketingTest, AsnaPlanRulesAtTheGridsNode)
{
    Host<TfrmMarketingHost> h({43210, 43211, 43212, 43213, 43214, 0});
    h.grid->SetDataSet(h.ds);
    TPaintItemList rules;
    asna->AddPaintItems(h.grid, rules);
    TPaintItem* priority = rules.FindItem(itEvent, QStringLiteral("ASNA_AP4"));
    TPaintItem* cluster = rules.FindItem(itEvent, QStringLiteral("ASNA_AP3"));
    TPaintItem* keep = rules.FindItem(itEvent, QStringLiteral("ASNA_AP2"));
    ASSERT_TRUE(priority && cluster && keep);
    QVariant nodeParam;   // the host's NODE_ID; Null: this installation's node
    // Captures the variable by reference, so the loop changes the window's node by assignment.
    // Requests for other parameters leave the value untouched.
    h.grid->OnGetParam = [&nodeParam](const QString& name, QVariant& value) {
        if (name == QStringLiteral("NODE_ID"))
            value = nodeParam;
    };
    // SetUp does not assign the node directly, so this confirms that the installation's node was
    // loaded before cases rely on it.
    ASSERT_EQ(glNodeID, 1);
    struct Case {
        QVariant node;
        int installationNode;
        int med;
        bool priority, cluster, keep;
        const char* why;
    };
    // The node the window gives wins over the installation's: with 2 against 1, 43211 becomes true
    // and 43210 false. Zero and negative nodes are not replaced by the installation's node; they
    // simply match nothing.
    const Case cases[] = {
        {QVariant(), 1, 43210, true, false, false, "confirmed at this node for method 4"},
        {QVariant(), 1, 43211, false, false, false, "confirmed for another node"},
        {QVariant(), 1, 43212, false, false, false, "not confirmed"},
        {QVariant(), 1, 43213, false, false, false, "the plan is not approved"},
        {QVariant(), 1, 43214, false, true, false, "method 3 only"},
        {QVariant(), 1, 0, false, false, false, "goods id 0"},
        {2, 1, 43211, true, false, false, "the window shows node 2: its plan"},
        {2, 1, 43210, false, false, false, "the window shows node 2: not this node's plan"},
        {QStringLiteral("2"), 1, 43211, true, false, false, "the node as a text"},
        {0, 1, 43210, false, false, false, "node 0 never matches, even with a plan of node 0"},
        {-1, 1, 43210, false, false, false, "a negative node never matches"},
        {QVariant(), 0, 43210, false, false, false, "an installation without a node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        nodeParam = c.node;
        // Rules are asked at different nodes without clearing the caches in between, which works
        // because goods and node together form the key.
        glNodeID = c.installationNode;
        h.Go(c.med);
        EXPECT_EQ(priority->IsTrue(), c.priority);
        EXPECT_EQ(cluster->IsTrue(), c.cluster);
        EXPECT_EQ(keep->IsTrue(), c.keep);
    }
    glNodeID = 1;
}

// The key is the node shifted left by 32 bits, joined with the low half of the goods id. Goods 1
// at node 2 gives 2 * 4294967296 + 1 = 8589934593. With node 0, as the event caches use, the key
// equals the goods id.
TEST_F(MarketingTest, AsnaKeyHoldsGoodsLowAndNodeHigh)
{
    struct Case {
        qint64 med, node;
        quint64 key;
    };
    const Case cases[] = {
        {43210, 0, 43210},
        {43210, 1, (quint64(1) << 32) | 43210},
        {1, 2, (quint64(2) << 32) | 1},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF7FFFFFFFull},
        {0x1'0000'0005, 3, (quint64(3) << 32) | 5},   // only the goods id's low 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdmAsnaPaint::TMedCache::Key(c.med, c.node), c.key) << c.med << " " << c.node;
}

TEST_F(MarketingTest, AsnaCacheKeepsTheFirstAnswerUntilRestart)
{
    Host<TfrmMarketingHost> h({43206, 43212});
    h.grid->SetDataSet(h.ds);
    TPaintItemList rules;
    asna->AddPaintItems(h.grid, rules);
    TPaintItem* marketing = rules.FindItem(itEvent, QStringLiteral("ASNA_EVENT13"));
    TPaintItem* priority = rules.FindItem(itEvent, QStringLiteral("ASNA_AP4"));
    h.Go(43206);
    EXPECT_FALSE(marketing->IsTrue());
    h.Go(43212);
    EXPECT_FALSE(priority->IsTrue());
    // An end date of today counts as still running, as the restarted module confirms below.
    db->execute(QStringLiteral("update ASNA_EVENTS set END_DATE = current_date where EVENT_ID = 4313"));
    db->execute(QStringLiteral("update ASNA_AP_ITEMS set CONFIRM = 2 where ASNA_ID = 9212"));
    // The cursor is still on 43212, so this repeats the earlier question after its plan item was
    // confirmed.
    EXPECT_FALSE(priority->IsTrue());
    h.Go(43206);
    EXPECT_FALSE(marketing->IsTrue());
    // After a restart the new answers show.
    TdmAsnaPaint restarted;
    // The lambda sets the event type before handing over the query. Arguments are evaluated before
    // the call, so the parameter is in place when the cache opens the query. Event sets do not
    // depend on a node, hence the 0.
    EXPECT_TRUE(restarted.MedInCache(1, 43206, [&] {
        restarted.qrEventMeds->ParamByName(u"ETYPE")->SetValue(13);
        return restarted.qrEventMeds;
    }(), 0));
    // Cache 5 belongs to ASNA_AP4, so the method must be 4. The caller has to keep index and
    // parameter in step.
    restarted.qrAssort->ParamByName(u"MID")->SetValue(4);
    EXPECT_TRUE(restarted.MedInCache(5, 43212, restarted.qrAssort, 1));
}

// ---- the switches and the rule catalogues

TEST_F(MarketingTest, RulesOfferedOnlyWithTheirSwitch)
{
    struct Case {
        bool proApteka, asnaOn;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "ProApteka " << c.proApteka << ", ASNA " << c.asnaOn);
        // The modules are not created again, so the switches have to take effect when the rules
        // are offered, not when a module is constructed.
        Switch(c.proApteka, c.asnaOn);
        Host<TfrmMarketingHost> h({43101});
        h.grid->SetDataSet(h.ds);
        const std::unique_ptr<TPaintItemList> all = h.grid->CreateAllItemList();
        // Built with ProApteka first, matching the order in which SetUp creates the modules.
        QStringList expected;
        if (c.proApteka)
            expected << kProAptIds;
        if (c.asnaOn)
            expected << kAsnaIds;
        EXPECT_EQ(Ids(*all), expected);
    }
}

TEST_F(MarketingTest, UnlistedWindowClassGetsNoMarketingRules)
{
    Host<TfrmMarketingUnlisted> h({43101});
    h.grid->SetDataSet(h.ds);
    // Without a listed class the window gets neither database rules nor the offer of marketing
    // rules, although both switches are on.
    EXPECT_FALSE(h.grid->HasGlobals());
    EXPECT_TRUE(Ids(*h.grid->CreateAllItemList()).isEmpty());
    // A window that asks the module itself (the stock list does) offers them all the same.
    h.grid->OnPopulateAllItems = [this](TPaintGrid& g, TPaintItemList& items) { proApt->AddPaintItems(&g, items); };
    // Calling AddPaintItems directly goes past the check of the window class, which belongs to the
    // automatic offer only.
    EXPECT_EQ(Ids(*h.grid->CreateAllItemList()), kProAptIds);
}

// Each block destroys its host before the next one loads, so the rules travel through the storage
// file and the database, not through a living grid.
TEST_F(MarketingTest, StoredAndDatabaseRulesDroppedWhenSwitchedOff)
{
    {
        Host<TfrmMarketingHost> h({43101, 43201});
        h.grid->SetDataSet(h.ds);
        // Database rules of set 4301: the goods of the day (light purple) and ASNA marketing (green text).
        TPaintItem* daily = h.grid->GlobalItems().FindItem(itEvent, QStringLiteral("ProAptekaDailyMed"));
        TPaintItem* marketing = h.grid->GlobalItems().FindItem(itEvent, QStringLiteral("ASNA_EVENT13"));
        ASSERT_EQ(h.grid->GlobalItems().Count(), 2);
        ASSERT_TRUE(daily && marketing);
        EXPECT_EQ(daily->BackColor(), Colors(24));
        EXPECT_EQ(marketing->FontColor(), clGreen);
        // Font and background are worked out separately. The daily rule sets only the background
        // and the marketing rule only the font, so the other colour has to remain the window's
        // default.
        TColor font, back;
        h.Go(43101);
        h.grid->CalcColors(font, back);
        EXPECT_EQ(back, Colors(24));
        EXPECT_EQ(font, clWindowText);
        h.Go(43201);
        h.grid->CalcColors(font, back);
        EXPECT_EQ(back, clWindow);
        EXPECT_EQ(font, clGreen);
        // The user's own rules on both programmes.
        const std::unique_ptr<TPaintItemList> all = h.grid->CreateAllItemList();
        h.grid->Items().Clear();
        // The catalogue owns its items, so the user's list gets clones, and Add() returns the
        // stored item so that a colour can be set on it.
        h.grid->Items().Add(all->FindItem(itEvent, QStringLiteral("ProAptekaAssort"))->CreateClone())->SetBackColor(Colors(14));
        h.grid->Items().Add(all->FindItem(itEvent, QStringLiteral("ASNA_AP4"))->CreateClone())->SetBackColor(clYellow);
        h.grid->Write(false);
    }
    {
        Host<TfrmMarketingHost> h({43110});
        h.grid->SetDataSet(h.ds);
        // A new host of the same class has loaded what the first one wrote, in the same order.
        ASSERT_EQ(Ids(h.grid->Items()), QStringList({QStringLiteral("ProAptekaAssort"), QStringLiteral("ASNA_AP4")}));
        TColor font, back;
        h.grid->CalcColors(font, back);
        EXPECT_EQ(back, Colors(14));
    }
    // From here the stored rules and the database rules are unchanged, and only the switches
    // differ.
    Switch(false, false);
    {
        Host<TfrmMarketingHost> h({43110});
        h.grid->SetDataSet(h.ds);
        EXPECT_EQ(h.grid->Items().Count(), 0);
        EXPECT_EQ(h.grid->GlobalItems().Count(), 0);
        TColor font, back;
        h.grid->CalcColors(font, back);
        // The same row was Colors(14) a moment ago, so the dropped rule no longer takes part in
        // painting.
        EXPECT_EQ(back, clWindow);
    }
    Switch(false, true);
    {
        Host<TfrmMarketingHost> h({43110});
        h.grid->SetDataSet(h.ds);
        // The ASNA rule is back although the previous host loaded without it, so dropping a rule
        // on loading does not erase it from storage.
        EXPECT_EQ(Ids(h.grid->Items()), QStringList({QStringLiteral("ASNA_AP4")}));
        EXPECT_EQ(Ids(h.grid->GlobalItems()), QStringList({QStringLiteral("ASNA_EVENT13")}));
    }
}

TEST_F(MarketingTest, FormulasNameTheRulesByCaption)
{
    Host<TfrmMarketingHost> h({43101, 43202});
    h.grid->SetDataSet(h.ds);
    h.Go(43101);
    // The name is resolved to the rule's reference name and answered for the current row, so the
    // same two names swap their answers once the cursor moves to 43202.
    EXPECT_EQ(h.grid->ScriptGet(QStringLiteral("Др.ПроАптека Товар дня")), QVariant(true));
    EXPECT_EQ(h.grid->ScriptGet(QStringLiteral("Др.АСНА Маркетинг")), QVariant(false));
    h.Go(43202);
    EXPECT_EQ(h.grid->ScriptGet(QStringLiteral("Др.ПроАптека Товар дня")), QVariant(false));
    EXPECT_EQ(h.grid->ScriptGet(QStringLiteral("Др.АСНА Маркетинг")), QVariant(true));
    // Checks the expression without needing a result: both names, in angle brackets, must be known
    // to the grid.
    EXPECT_NO_THROW(h.grid->CheckExpr(QStringLiteral("<Др.ПроАптека> or <Др.АСНА Маркетинг>")));
}

// ---- one statement per cache for a whole run of painting

TEST_F(MarketingTest, EachCacheStatementRunsOnceForAThousandPaintedRows)
{
    const QList<int> goods = {43101, 43102, 43103, 43109, 43110, 43111, 43201, 43202, 43203,
                              43205, 43207, 43210, 43211, 43214, 0};
    QList<QVariant> ids;
    // Every fiftieth row has no goods, 20 of the 1000. The others cycle through the 15 ids, so
    // each set is asked about the same goods many times.
    for (int i = 0; i < 1000; ++i)
        ids << (i % 50 == 49 ? QVariant() : QVariant(goods[i % goods.size()]));
    Host<TfrmMarketingHost> h(ids);
    h.grid->SetDataSet(h.ds);
    // Every rule of both programmes, each with its own background, so painting tests them all.
    const std::unique_ptr<TPaintItemList> all = h.grid->CreateAllItemList();
    h.grid->Items().Clear();
    // The rules share one colour, so a row counts as coloured whichever of them matches.
    for (const QString& id : kProAptIds + kAsnaIds)
        h.grid->Items().Add(all->FindItem(itEvent, id)->CreateClone())->SetBackColor(Colors(22));

    // Statements counted as the data layer opens them, with the parameter each ran with.
    std::map<QString, int> opens;
    // Attaches a counter to a query. The key joins the module, the query and the parameter value,
    // for example dmAsnaPaint.qrEventMeds=16, because one query serves several caches. The query
    // and parameter name are captured by value, as the handler outlives this call.
    auto count = [&opens](TIBCQueryEx* q, const char* param) {
        q->BeforeOpen = TDataSetNotifyEvent([&opens, q, param](TDataSet&) {
            QString key = q->parent()->objectName() + u'.' + q->objectName();
            if (param)
                key += u'=' + q->ParamByName(QString::fromLatin1(param))->Value().toString();
            ++opens[key];
        });
    };
    // Attached after the rules were created, so the counts also show that creating rules reads no
    // goods set.
    count(proApt->qrMedEvents, nullptr);
    count(proApt->qrMyHealth, nullptr);
    count(proApt->qrAssort, nullptr);
    count(asna->qrEventMeds, "ETYPE");
    count(asna->qrAssort, "MID");

    int coloured = 0;
    for (int pass = 0; pass < 2; ++pass) {   // painted twice: a scroll back up
        // Reset on each pass, so the final number describes one pass over the rows.
        coloured = 0;
        for (h.ds->First(); !h.ds->Eof(); h.ds->Next()) {
            // Asks every rule directly, so each cache is used even on rows where an earlier rule
            // already decides the colour.
            for (int i = 0; i < h.grid->Items().Count(); ++i)
                h.grid->Items()[i]->IsTrue();
            TColor font, back;
            h.grid->CalcColors(font, back);
            coloured += back != clWindow;
        }
    }
    // Three ProApteka sets, five event types and four plan methods make twelve entries. Comparing
    // whole maps also catches a statement that should not have run.
    const std::map<QString, int> expected = {
        {QStringLiteral("dmProApt.qrMedEvents"), 1},   {QStringLiteral("dmProApt.qrMyHealth"), 1},
        {QStringLiteral("dmProApt.qrAssort"), 1},      {QStringLiteral("dmAsnaPaint.qrEventMeds=16"), 1},
        {QStringLiteral("dmAsnaPaint.qrEventMeds=13"), 1}, {QStringLiteral("dmAsnaPaint.qrEventMeds=15"), 1},
        {QStringLiteral("dmAsnaPaint.qrEventMeds=10"), 1}, {QStringLiteral("dmAsnaPaint.qrEventMeds=9"), 1},
        {QStringLiteral("dmAsnaPaint.qrAssort=4"), 1}, {QStringLiteral("dmAsnaPaint.qrAssort=3"), 1},
        {QStringLiteral("dmAsnaPaint.qrAssort=2"), 1}, {QStringLiteral("dmAsnaPaint.qrAssort=1"), 1}};
    EXPECT_EQ(opens, expected);
    // Goods coloured: 43101, 43102, 43109, 43110, 43201, 43202, 43205, 43207, 43210, 43214.
    int expectedColoured = 0;
    // Derives the number from the ids: 667 rows hold one of the ten goods by the cycle, and 14 of
    // those are blanked by the every-fiftieth rule, which leaves 653.
    for (const QVariant& id : ids)
        expectedColoured += !id.isNull() && QList<int>({43101, 43102, 43109, 43110, 43201, 43202, 43205, 43207,
                                                        43210, 43214}).contains(id.toInt());
    EXPECT_EQ(coloured, expectedColoured);
}

// A statement that fails is not run again for every painted row: its goods set stays empty.
TEST_F(MarketingTest, AFailingReadIsNotRepeatedPerRow)
{
    proApt->qrMyHealth->SetSQL(QStringLiteral("select MED_ID from NO_SUCH_TABLE"));
    // Keeps the :MID parameter because the rule still sets it before opening. The statement must
    // fail on the table, not on a missing parameter.
    asna->qrAssort->SetSQL(QStringLiteral("select MED_ID, NODE_ID from NO_SUCH_TABLE where :MID = 1"));
    int opens = 0;
    // BeforeOpen fires before the statement is run, so failed attempts are counted too.
    proApt->qrMyHealth->BeforeOpen = TDataSetNotifyEvent([&opens](TDataSet&) { ++opens; });
    asna->qrAssort->BeforeOpen = TDataSetNotifyEvent([&opens](TDataSet&) { ++opens; });
    Host<TfrmMarketingHost> h({43109, 43210, 43101});
    h.grid->SetDataSet(h.ds);
    TPaintItemList rules;
    proApt->AddPaintItems(h.grid, rules);
    asna->AddPaintItems(h.grid, rules);
    TPaintItem* myHealth = rules.FindItem(itEvent, QStringLiteral("ProAptekaMyHealth"));
    TPaintItem* priority = rules.FindItem(itEvent, QStringLiteral("ASNA_AP4"));
    TPaintItem* daily = rules.FindItem(itEvent, QStringLiteral("ProAptekaDailyMed"));
    for (int pass = 0; pass < 100; ++pass)
        for (h.ds->First(); !h.ds->Eof(); h.ds->Next()) {
            // The failure must stay inside the rule and read as false, since an exception here
            // would break painting.
            EXPECT_NO_THROW(EXPECT_FALSE(myHealth->IsTrue()));
            EXPECT_NO_THROW(EXPECT_FALSE(priority->IsTrue()));
        }
    // 100 passes over 3 rows with 2 rules make 600 questions, but only one attempt per query.
    EXPECT_EQ(opens, 2);
    // The other goods sets are read as ever.
    h.Go(43101);
    // A failure is confined to its own set: the event set is read normally afterwards.
    EXPECT_TRUE(daily->IsTrue());
}

// A read that failed once is read again at the next refresh, a minute on, and colours again.
TEST_F(MarketingTest, AFailingReadIsReadAgainAtTheNextRefresh)
{
    // A hand-driven clock lets the test cross the retry interval without waiting.
    kel::ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    kel::SetClock(&clock);
    struct ClockBack {
        // Restores the clock even when an ASSERT leaves the test early. It is declared after the
        // clock, so it runs first and the global does not point at a destroyed object.
        ~ClockBack() { kel::SetClock(nullptr); }
    } back;
    const QString myHealthSql = proApt->qrMyHealth->SQL();
    const QString assortSql = asna->qrAssort->SQL();
    proApt->qrMyHealth->SetSQL(QStringLiteral("select MED_ID from NO_SUCH_TABLE"));
    asna->qrAssort->SetSQL(QStringLiteral("select MED_ID, NODE_ID from NO_SUCH_TABLE where :MID = 1"));
    Host<TfrmMarketingHost> h({43109, 43210});
    h.grid->SetDataSet(h.ds);
    TPaintItemList rules;
    proApt->AddPaintItems(h.grid, rules);
    asna->AddPaintItems(h.grid, rules);
    TPaintItem* myHealth = rules.FindItem(itEvent, QStringLiteral("ProAptekaMyHealth"));
    TPaintItem* priority = rules.FindItem(itEvent, QStringLiteral("ASNA_AP4"));
    ASSERT_TRUE(myHealth && priority);
    h.Go(43109);
    // This question makes the failed read that starts the wait, at 10:00:00 on the manual clock.
    EXPECT_FALSE(myHealth->IsTrue());
    h.Go(43210);
    EXPECT_FALSE(priority->IsTrue());
    // The fault is gone (the database answers again); within the minute nothing is read again.
    proApt->qrMyHealth->SetSQL(myHealthSql);
    asna->qrAssort->SetSQL(assortSql);
    // Time is in milliseconds. At 30 seconds the corrected statement is already in place, but the
    // empty set is still used.
    clock.advance(30'000);
    h.Go(43109);
    EXPECT_FALSE(myHealth->IsTrue());
    // 30 and 31 seconds make 61, just past the minute, so the next question reads again.
    clock.advance(31'000);
    EXPECT_TRUE(myHealth->IsTrue());
    h.Go(43210);
    // The plan set recovers separately, on its own first question after the interval.
    EXPECT_TRUE(priority->IsTrue());
}

// ---- the program's modules

TEST_F(MarketingTest, ModulesTwentyThreeAndTwentyFourAreMadeAtStart)
{
    const auto modules = PosModules();
    // Fatal, because the lines below index up to position 23. Positions count from zero, so
    // modules 23 and 24 are entries 22 and 23.
    ASSERT_GE(modules.size(), 24u);
    EXPECT_STREQ(modules[22].instance, "dmProApt");
    EXPECT_STREQ(modules[23].instance, "dmAsnaPaint");
    ASSERT_TRUE(modules[22].create && modules[23].create);
    // Made by the start's factories over the open connection, each registers its supplier.
    TPaintGrid::ClearPopulateAllAgents();
    // A QObject leaves its parent's child list when deleted, so resetting owner in TearDown does
    // not delete the modules a second time. The fixture's pointers must not be used from here on.
    delete proApt;
    delete asna;
    // Parent of the factory-made modules and declared before the host, so the grid is destroyed
    // first and the modules go before TearDown closes the database.
    QObject start;
    QObject* madeProApt = modules[22].create(&start);
    QObject* madeAsna = modules[23].create(&start);
    // The factories must also set the global pointers, through which the rest of the program
    // reaches the modules.
    EXPECT_EQ(madeProApt, dmProApt);
    EXPECT_EQ(madeAsna, dmAsnaPaint);
    Host<TfrmMarketingHost> h({43101});
    h.grid->SetDataSet(h.ds);
    // The old suppliers were cleared, so this exact list shows that each new module registered
    // once and in start order.
    EXPECT_EQ(Ids(*h.grid->CreateAllItemList()), kProAptIds + kAsnaIds);
    EXPECT_EQ(h.grid->GlobalItems().Count(), 2);
}

} // namespace
} // namespace kel::pos::test

#include "MarketingTest.moc"
