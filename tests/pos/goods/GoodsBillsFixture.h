#pragma once
// Register node 3001 (the current shift 3102 open) over an embedded database with the shift
// bills, the sales to return and the reservations of testdb/30c, logged on as employee 31 (the
// database login SYSDBA, working in department 11, only seeing 12), the dictionaries, the sale
// module, the scriptable register, a sale window that records its calls, and questions and
// errors recorded and answered by the test. Tests change the data they need, then Start().
#include "../foundation/db/EmbeddedConnect.h"
#include "Isql.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"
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
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "receipt/SaleWindow.h"
#include "salewin/SaleModuleDialogs.h"
#include "uiframework/highlight/PaintGridDM.h"
#include "uiframework/props/PropsDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>

namespace kel::pos {

// The sale module's node and logon as its start-up leaves them.
class TPosShiftsTestPeer {
public:
    static void Logon(TdmPos& p, int posId, int kkmId, int defDep, int userId, const QString& userName)
    {
        p.FPosID = posId;
        p.FKkmID = kkmId;
        p.FKkmNo = 1;
        p.FDefDep = defDep;
        p.FUserID = userId;
        p.FChiefID = userId;
        p.FUserName = userName;
    }
};

} // namespace kel::pos

namespace kel::pos::test {

constexpr int kPos = 3001;
constexpr int kUser = 31;
constexpr int kShift = 3102;

// The sale window's calls, recorded.
class SaleWindowRecorder : public ISaleWindow {
public:
    QStringList calls;
    void AddCard(TCardInfo&, bool) override { calls << QStringLiteral("AddCard"); }
    void DeleteCard(const QString&) override { calls << QStringLiteral("DeleteCard"); }
    void RefreshBill(int) override { calls << QStringLiteral("RefreshBill"); }
    void InternalRefreshBill() override { calls << QStringLiteral("InternalRefreshBill"); }
    void AltChoice(qint64 iid) override { calls << QStringLiteral("AltChoice %1").arg(iid); }
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    int BillDepID() override { return 11; }
    void CancelBill(int type, qint64 doc) override { calls << QStringLiteral("CancelBill %1 %2").arg(type).arg(doc); }
};

class GoodsBillsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        tmp = kel::test::TestEnv::tempDir() + QStringLiteral("/goods-bills-%1").arg(++counter);
        QDir(tmp).removeRecursively();
        QDir().mkpath(tmp);
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        glAppPrintRoot = QStringLiteral("POS");
        SetStorageRegFile(tmp + QStringLiteral("/settings.reg"));
        // The sale module opens the senior cashier's logon by its class name.
        RegisterSaleModuleDialogs();
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                              QStringLiteral("12-pos-logon"), QStringLiteral("15-pos-paint"),
                                              QStringLiteral("20-pos-sale"), QStringLiteral("21-pos-props"),
                                              QStringLiteral("22-print-forms"),
                                              QStringLiteral("29-pos-sale-shifts"),
                                              QStringLiteral("30c-pos-goods-bills")});
        // The test's login is employee 31: full right on annulment, cash figures and reservations.
        exec(QStringLiteral("update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE) "
                            "values (31, 'Тестова Дарья', 'SYSDBA', null, 1) matching (USER_ID)"));
        exec(QStringLiteral("update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (31, 11, 0) matching (USER_ID, DEP_ID)"));
        exec(QStringLiteral("update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (31, 12, 1) matching (USER_ID, DEP_ID)"));
        for (int task : {tskCancelBill, tskCacheVisible, tskBillReserve})
            SetRight(task, 0);
        savedUser = glUserID;
        glUserID = kUser;
        SetSaleWindow(&saleWindow);
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            asked << text;
            if (!answers.empty()) {
                const QMessageBox::StandardButton a = answers.front();
                answers.pop_front();
                return a;
            }
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
                aborted++;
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
    }

    // TASK_ID right of employee 31: 0 full, 1 partial, -1 none.
    void SetRight(int task, int showOnly)
    {
        exec(QStringLiteral("delete from USERTASKS where USER_ID = 31 and TASK_ID = ?"), {task});
        if (showOnly >= 0)
            exec(QStringLiteral("insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (31, ?, ?)"), {task, showOnly});
    }

    // The modules as the program has them after its start and the sale module's Init.
    void Start()
    {
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        new TglParams(owner.get());
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmSale(owner.get());
        new TdmPartners(owner.get());
        new TdmMed(owner.get());
        new TdmMixPos(owner.get());
        new TdmMix(owner.get());
        if (withProps)
            new TdmProps(owner.get());
        pos = new TdmPos(owner.get());
        TPosShiftsTestPeer::Logon(*pos, kPos, 2, 11, kUser, QStringLiteral("Тестова Дарья"));
        KkmScript().Reset();
        CreateKKM(ScriptKkmDriver);
        pos->ReadSmen();
    }

    // Types the text into the control key by key, as the keyboard would (any alphabet).
    static void Type(QWidget* control, const QString& text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(control, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(control, &release);
        }
    }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }
    // The first column of the first row, read on an attachment of its own; -1 when none.
    qint64 dbInt(const QString& sql, const kel::fb::Params& params = {}) const
    {
        const kel::fb::Attachment att = db->attach();
        kel::fb::Transaction tr(att);
        const kel::fb::Result rs = tr.query(sql, params);
        return rs.empty() || rs[0][0].isNull() ? -1 : rs[0][0].asInt64();
    }
    // Every attachment of the program closed, so that isql-fb may open the database.
    void disconnect() { owner.reset(); }

    QString tmp;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmPos* pos = nullptr;
    SaleWindowRecorder saleWindow;
    QStringList asked;
    std::deque<QMessageBox::StandardButton> answers;
    QStringList errors;
    int aborted = 0;
    int savedUser = 0;
    bool withProps = false;   // the goods-properties module as well
};

} // namespace kel::pos::test
