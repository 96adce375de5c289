#pragma once
// Pharmacy node 1 over an embedded database with the goods of the day, the employee plans, the
// score points and the competitor prices of testdb/33b, logged on as employee 31 of register
// 3001 (default department 12), the clock at 25.03.2024 10:00, a sale window that records
// what the panels hand it, and message boxes and data errors recorded by the test.
#include "../foundation/db/EmbeddedConnect.h"
#include "Isql.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "clock/Clock.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSource.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "sale/PosDM.h"
#include "receipt/SaleWindow.h"
#include "uiframework/highlight/PaintGridDM.h"
#include "uiframework/props/PropsDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace kel::pos {

// The sale module's node and logon as its start-up leaves them.
class TPosShiftsTestPeer {
public:
    static void Logon(TdmPos& p, int posId, int defDep, int userId, const QString& userName)
    {
        p.FPosID = posId;
        p.FDefDep = defDep;
        p.FUserID = userId;
        p.FChiefID = userId;
        p.FUserName = userName;
    }
};

} // namespace kel::pos

namespace kel::pos::test {

constexpr int kUser = 31;
constexpr int kDefDep = 12;

// The sale window as the panels see it: what it answers is set by the test, what it is handed
// is recorded.
class SaleWindowStandIn : public ISaleWindow {
public:
    QList<qint64> chosen;
    bool canAdd = true;
    bool stockRight = true;
    int billDep = 11;
    void AddCard(TCardInfo&, bool) override {}
    void DeleteCard(const QString&) override {}
    void RefreshBill(int) override {}
    void InternalRefreshBill() override {}
    void AltChoice(qint64 iid) override { chosen << iid; }
    bool CanAddItem() override { return canAdd; }
    bool StockChoiceRight() override { return stockRight; }
    int BillDepID() override { return billDep; }
    void CancelBill(int, qint64) override {}
};

class EmployeeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        tmp = kel::test::TestEnv::tempDir() + QStringLiteral("/employee-%1").arg(++counter);
        QDir(tmp).removeRecursively();
        QDir().mkpath(tmp);
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        glAppPrintRoot = QStringLiteral("POS");
        SetStorageRegFile(tmp + QStringLiteral("/settings.reg"));
        clock = std::make_unique<kel::ScopedManualClock>(QDateTime(QDate(2024, 3, 25), QTime(10, 0)));
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                              QStringLiteral("12-pos-logon"), QStringLiteral("15-pos-paint"),
                                              QStringLiteral("20-pos-sale"), QStringLiteral("21-pos-props"),
                                              QStringLiteral("22-print-forms"), QStringLiteral("29-pos-sale-shifts"),
                                              QStringLiteral("33b-pos-goods-plans")});
        db->execute(QStringLiteral("update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE) "
                                   "values (31, 'Тестова Дарья', 'SYSDBA', null, 1) matching (USER_ID)"));
        // The other areas' bills go to department 12, out of the revenue plan: the node's revenue
        // is then the sales of testdb/33b alone.
        db->execute(QStringLiteral("update DOCS set DEP_ID = 12 where DOC_ID not between 4350000000 and 4350000099"));
        savedUser = glUserID;
        savedNode = glNodeID;
        glUserID = kUser;
        glNodeID = 1;
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            asked << text;
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
            } catch (const std::exception& x) {
                errors << GetDisplayMessage(x);
            }
        });
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetDataErrorHandler({});
        SetMessageBoxHook({});
        SetSaleWindow(nullptr);
        delete dmPaintGrid;
        FlushStorages();
        owner.reset();
        db.reset();
        glUserID = savedUser;
        glNodeID = savedNode;
    }

    // The modules as the program has them after its start; the sale window set when withSaleWindow.
    void Start(bool withSaleWindow = true)
    {
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        new TglParams(owner.get());
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmMed(owner.get());
        new TdmMix(owner.get());
        new TdmProps(owner.get());
        pos = new TdmPos(owner.get());
        TPosShiftsTestPeer::Logon(*pos, 3001, kDefDep, kUser, QStringLiteral("Тестова Дарья"));
        if (withSaleWindow)
            SetSaleWindow(&saleWindow);
    }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }
    // Every attachment of the program closed, so that isql-fb may open the database.
    void disconnect() { owner.reset(); }

    QString tmp;
    std::unique_ptr<kel::ScopedManualClock> clock;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmPos* pos = nullptr;
    SaleWindowStandIn saleWindow;
    QStringList asked;
    QStringList errors;
    int savedUser = 0;
    int savedNode = 0;
};

} // namespace kel::pos::test
