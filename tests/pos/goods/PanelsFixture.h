#pragma once
// The docked goods panels over an embedded database made from testdb/33a, offscreen, with the
// injected clock: register 4331 selling from department 4331, the dictionaries, the sale module
// logged on, and master windows whose current row is a query over literal values (so that a test
// puts any goods, party, category or bill on it). One master is the sale window (it implements
// ISaleWindow and is made the one sale window), one a plain list that takes parties
// (IAltChoiceMaster), and "TfrmDeficit" stands for the all-goods window.
#include "../foundation/db/EmbeddedConnect.h"

#include "TestDatabase.h"
#include "TestEnv.h"
#include "clock/Clock.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "goods/GoodsProcs.h"
#include "sale/PosDM.h"
#include "receipt/SaleWindow.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGridDM.h"
#include "uiframework/props/PropsDM.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QTableView>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kel::pos {

// The sale module's node and logon as its start-up leaves them.
class TPosShiftsTestPeer {
public:
    static void Logon(TdmPos& p, int posId, int defDep, int userId)
    {
        p.FPosID = posId;
        p.FDefDep = defDep;
        p.FUserID = userId;
        p.FChiefID = userId;
    }
};

} // namespace kel::pos

namespace kel::pos::test {

constexpr int kDep = 4331;
constexpr int kPos = 4331;
// Parties of department 4331 (testdb/33a).
constexpr qint64 kParacetamol = 200000043301;   // the master: fever, 80.00 (segment 1), score 1
constexpr qint64 kIbuklin = 200000043302;       // score 2, expires later
constexpr qint64 kIbuklin2 = 200000043312;      // score 2, expires sooner: the one listed
constexpr qint64 kNurofen = 200000043303;       // 350.00: segment 3, score 5
constexpr qint64 kTheraflu = 200000043304;      // 150.00: segment 2, no score
constexpr qint64 kColdrex = 200000043305;       // expired
constexpr qint64 kFervex = 200000043306;        // 5 parts of a pack of 10
constexpr qint64 kPanadol = 200000043307;       // 95.00, score 1.2, same international name
constexpr qint64 kCitramon = 200000043308;      // exactly one pack of 10
constexpr qint64 kPlaster = 200000043311;       // plasters: no substitutes
constexpr qint64 kAscorbic = 200000043321;      // vitamins 30.00, score 3
constexpr qint64 kRevit = 200000043322;         // vitamins 40.00, score 1
constexpr qint64 kComplivit = 200000043323;     // vitamins 100.00, score 1, rank 2
constexpr qint64 kSupradin = 200000043324;      // vitamins 250.00, score 4, rank 1
constexpr qint64 kVitaminSet = 200000043325;    // a goods of kind 3
constexpr qint64 kAmbrobene = 200000043351;     // syrups (no bounds), score 0.5
constexpr qint64 kDoctorMom = 200000043352;     // syrups, score 2.5
constexpr qint64 kZeroPrice = 200000043399;     // retail 0, -1 without a card

// The values the master's current row shows; a Null member stays Null.
struct MasterRow {
    QVariant IID, MED_ID, TK_ID, INTER_ID, RPRICE, DOC_ID, PLAN_ID;
};

// A list window with a grid over its query, a fixed host on its right and a docking holder.
class TfrmPanelHost : public TfrmBase, public IAltChoiceMaster {
    Q_OBJECT
public:
    using Setup = std::function<void(TfrmPanelHost*, TDockingHolder*)>;
    TfrmPanelHost(QStringList* log, const Setup& setup) : TfrmBase(nullptr), Log(log)
    {
        setObjectName(QStringLiteral("frmPanelHost"));
        resize(900, 700);
        qrMaster = new TIBCQuery(this);
        qrMaster->SetConnection(dmConnect->Connect);
        qrMaster->SetTransaction(dmConnect->trRead);
        qrMaster->SetSQL(QStringLiteral(
            "select cast(:IID as bigint) as IID, cast(:MED_ID as integer) as MED_ID, cast(:TK_ID as integer) as TK_ID,\n"
            "  cast(:INTER_ID as integer) as INTER_ID, cast(:RPRICE as numeric(15,2)) as RPRICE,\n"
            "  cast(:DOC_ID as bigint) as DOC_ID, cast(:PLAN_ID as integer) as PLAN_ID\n"
            "from RDB$DATABASE where cast(:ROWS as integer) > 0 and cast(:DEP_ID as integer) is not distinct from cast(:DEP_ID as integer)"));
        auto* central = new QWidget(this);
        auto* h = new QHBoxLayout(central);
        h->setContentsMargins(0, 0, 0, 0);
        grid = new TDBGridEh(central);
        grid->setObjectName(QStringLiteral("grid"));
        grid->SetDataSet(qrMaster);
        pnlFix = new QWidget(central);
        pnlFix->setObjectName(QStringLiteral("pnlFix"));
        SetHostAlign(pnlFix, alRight);
        pnlFix->setFixedWidth(0);
        pnlFix->hide();
        h->addWidget(grid, 1);
        h->addWidget(pnlFix);
        setCentralWidget(central);
        miPanels = new QMenu(QStringLiteral("Панели"), this);
        Holder = new TDockingHolder(this);
        Holder->SetMasterSource(grid->DataSource());
        Holder->SetMenuParent(miPanels);
        Holder->OnGetParam = [this](TdfBase*, const QString& name, QVariant& value) {
            const auto it = Given.find(name.toUpper());
            value = it != Given.end() ? it->second : Holder->GetParamValueDef(name);
        };
        if (setup)
            setup(this, Holder);
        Holder->Loaded();
    }
    void AltChoice(qint64 IID) override { *Log << QStringLiteral("master AltChoice %1").arg(IID); }

    // The master's row: one row with the values, or no row at all; DEP_ID a query parameter.
    void SetRow(const MasterRow& r, QVariant depId = kDep, bool rows = true)
    {
        qrMaster->Close();
        const std::pair<const char*, const QVariant*> values[] = {
            {"IID", &r.IID}, {"MED_ID", &r.MED_ID}, {"TK_ID", &r.TK_ID}, {"INTER_ID", &r.INTER_ID},
            {"RPRICE", &r.RPRICE}, {"DOC_ID", &r.DOC_ID}, {"PLAN_ID", &r.PLAN_ID}};
        for (const auto& [name, v] : values)
            qrMaster->ParamByName(QString::fromLatin1(name))->SetValue(*v);
        qrMaster->ParamByName(u"DEP_ID")->SetValue(depId);
        qrMaster->ParamByName(u"ROWS")->SetAsInteger(rows ? 1 : 0);
        qrMaster->Open();
    }
    // The row changed: the holder tells its panels (queued), and they refresh.
    void RowChanged()
    {
        Holder->UpdateAllForms();
        QCoreApplication::sendPostedEvents(nullptr, TdfBase::RefreshEvent);
    }

    QStringList* Log;
    TIBCQuery* qrMaster;
    TDBGridEh* grid;
    QWidget* pnlFix;
    QMenu* miPanels;
    TDockingHolder* Holder;
    // Values the window itself supplies (the OnGetParam event), by upper-case name.
    std::map<QString, QVariant> Given;
};

// The sale window: the sale recorder is the window itself.
class TfrmSaleStub : public TfrmPanelHost, public ISaleWindow {
    Q_OBJECT
public:
    using TfrmPanelHost::TfrmPanelHost;
    void AddCard(TCardInfo&, bool) override {}
    void DeleteCard(const QString&) override {}
    void RefreshBill(int) override {}
    void InternalRefreshBill() override {}
    void AltChoice(qint64 IID) override { *Log << QStringLiteral("sale AltChoice %1").arg(IID); }
    bool CanAddItem() override { return CanAdd; }
    bool StockChoiceRight() override { return Right; }
    int BillDepID() override { return kDep; }
    void CancelBill(int, qint64) override {}
    bool CanAdd = true;
    bool Right = true;
};

// The all-goods window by its class name.
class TfrmDeficit : public TfrmPanelHost {
    Q_OBJECT
public:
    using TfrmPanelHost::TfrmPanelHost;
};

// A sale window that is not the master of the panel under test.
class SaleRecorder : public ISaleWindow {
public:
    explicit SaleRecorder(QStringList* log) : Log(log) {}
    void AddCard(TCardInfo&, bool) override {}
    void DeleteCard(const QString&) override {}
    void RefreshBill(int) override {}
    void InternalRefreshBill() override {}
    void AltChoice(qint64 IID) override { *Log << QStringLiteral("sale AltChoice %1").arg(IID); }
    bool CanAddItem() override { return CanAdd; }
    bool StockChoiceRight() override { return Right; }
    int BillDepID() override { return kDep; }
    void CancelBill(int, qint64) override {}
    QStringList* Log;
    bool CanAdd = true;
    bool Right = true;
};

class PanelsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        glAppPrintRoot = QStringLiteral("POS");
        regFile = kel::test::TestEnv::tempDir() + QStringLiteral("/panels-") + name + QStringLiteral("-")
                  + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".reg");
        SetStorageRegFile(regFile);
        clock = std::make_unique<kel::ScopedManualClock>(QDateTime(QDate::currentDate(), QTime(10, 0)));
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
             QStringLiteral("15-pos-paint"), QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"),
             QStringLiteral("20-pos-sale"), QStringLiteral("21-pos-props"), QStringLiteral("27-pos-bank"),
             QStringLiteral("29-pos-sale-shifts"), QStringLiteral("29a-pos-sale-init"),
             QStringLiteral("29b-pos-sale-regbill"), QStringLiteral("29c-pos-sale-pay"),
             QStringLiteral("30a-pos-goods-stock"), QStringLiteral("33a-pos-goods-panels")});
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        glUserID = 22;
        new TglParams(owner.get());
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmMed(owner.get());
        new TdmPartners(owner.get());
        new TdmMix(owner.get());
        new TdmProps(owner.get());
        pos = new TdmPos(owner.get());
        TPosShiftsTestPeer::Logon(*pos, kPos, kDep, 22);
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages << text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        SetSaleWindow(nullptr);
        hosts.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete dmPaintGrid;
        owner.reset();
        db.reset();
    }

    // A master window of class H with the panels (class names) docking, or fixed into its host.
    template <class H = TfrmPanelHost>
    H* Host(std::initializer_list<const char*> panels, bool fixed = false)
    {
        auto w = std::make_unique<H>(&log, [&](TfrmPanelHost* host, TDockingHolder* h) {
            for (const char* p : panels)
                h->Forms.Add(QString::fromLatin1(p), QString::fromLatin1(p), fixed ? host->pnlFix : nullptr);
        });
        w->EnsureCreated();
        H* raw = w.get();
        hosts.push_back(std::move(w));
        return raw;
    }
    // Shows the window with its row and opens its first panel the way the menu does.
    template <class P> P* Show(TfrmPanelHost* host, const MasterRow& row, int item = 0)
    {
        host->SetRow(row);
        host->show();
        QApplication::processEvents();
        host->Holder->MenuAction(item);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, TdfBase::RefreshEvent);
        auto* p = qobject_cast<P*>(host->Holder->Forms[item]->Form());
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The values of one field of a dataset, in its order.
    static QVariantList Column(TDataSet* ds, const char* field)
    {
        QVariantList out;
        if (!ds->Active())
            return out;
        const TField* f = ds->FBN(QString::fromLatin1(field));
        for (int row = 0; row < ds->RecordCount(); ++row)
            out << ds->ValueAt(row, f);
        return out;
    }
    static QList<qint64> IIDs(TDataSet* ds)
    {
        QList<qint64> out;
        for (const QVariant& v : Column(ds, "IID"))
            out << v.toLongLong();
        return out;
    }
    // The value a setting has in the store of the window key; "" when absent.
    QString Stored(const QString& formKey, const QString& value)
    {
        TFrmStorage st;
        st.SetFormKey(formKey);
        return st.ReadStr(value, QStringLiteral("<none>"));
    }

    QString regFile;
    std::unique_ptr<kel::ScopedManualClock> clock;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmPos* pos = nullptr;
    std::vector<std::unique_ptr<TfrmPanelHost>> hosts;
    QStringList log;
    QStringList messages;
};

} // namespace kel::pos::test
