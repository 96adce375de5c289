#pragma once
// Client pre-orders over the sale module's fixture (register node 2901, cashier 21, the
// scriptable register, the simulated terminals) with the pre-order tables of testdb/34b: the
// organisation's parameters, full rights on the pre-order tasks, a started shift with 500 in
// cash, and questions recorded and answered from a queue (Yes or OK when it is empty).
#include "../sale/PosShiftsFixture.h"
#include "foundation/AppGlobals.h"

#include "foundation/KelConst.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/db/DataSource.h"
#include "goods/CliOrderDM.h"
#include "goods/CliPriceList.h"

#include <QCoreApplication>
#include <QEvent>

#include <deque>

namespace kel::pos::test {

class CliOrdersFixture : public PosShiftsFixture {
protected:
    QStringList Areas() const override
    {
        QStringList a = ShiftAreas();
        a << QStringLiteral("15-pos-paint") << QStringLiteral("22-print-forms") << QStringLiteral("34b-pos-goods-cliorders");
        return a;
    }
    void SetUp() override
    {
        PosShiftsFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (int task : {tskCliPriceList, tskCliRPrice, tskCliOrders})
            SetRight(task, 0);
        execServer(QStringLiteral("update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (21, 11, 0) matching (USER_ID, DEP_ID)"));
        execServer(QStringLiteral("update ORGANIZATION set AVANS_ON = 1"));
        // The price list was assembled an hour ago.
        SetPriceTime(clock.now().addSecs(-3600));
        // The database login is the cashier: her departments are the order's departments.
        execServer(QStringLiteral("update USERS set USERDB = null where upper(USERDB) = 'SYSDBA'"));
        execServer(QStringLiteral("update USERS set USERDB = 'SYSDBA' where USER_ID = 21"));
        dmDeps->qrUDepsFull->CloseOpen();
        params = new TglParams(owner.get());
        // The parameters' start reads the database login's employee; the test's is the cashier.
        glUserID = kCashier;
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            messages << text;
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
            } catch (const std::exception& x) {
                errors << ExceptionMessage(x);
            }
        });
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetDataErrorHandler({});
        NewCliOrderProc = {};
        delete dmCliOrder;
        PosShiftsFixture::TearDown();
    }

    // The right of cashier 21 on a task: 0 full, 1 partial, -1 none.
    void SetRight(int task, int showOnly)
    {
        execServer(QStringLiteral("delete from USERTASKS where USER_ID = 21 and TASK_ID = ?"), {task});
        if (showOnly >= 0)
            execServer(QStringLiteral("insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, ?, ?)"), {task, showOnly});
    }
    void SetPriceTime(const QDateTime& t)
    {
        if (t.isValid())
            execServer(QStringLiteral("update ORGANIZATION set CLI_PRICE_TIME = ?"), {t});
        else
            execServer(QStringLiteral("update ORGANIZATION set CLI_PRICE_TIME = null"));
    }
    // A started register shift with a cashier shift opened on 500 in cash.
    void StartShift()
    {
        execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE) values (3001, 2901, 2, 7, ?)"),
                   {clock.now().addSecs(-3600)});
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, CLOSEDATE, USER_ID, STATUS) "
                                  "values (3200000000001, 40, 45, '1', ?, 21, 2)"),
                   {clock.now().addSecs(-3500)});
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAY_SUM, CACHE_PAY) "
                                  "values (3200000000001, 3001, 1, 1, 500, 500)"));
        pos->ReadSmen();
    }
    static int kkmCount(const char* op) { return KkmScript().CountOf(QString::fromLatin1(op)); }

    // The price list, shown, with the basket filled from these (PLID, NUM) positions.
    TfrmCliPriceList* PriceListWith(std::initializer_list<std::pair<int, int>> positions)
    {
        auto* w = CreateForm<TfrmCliPriceList>();
        w->show();
        QCoreApplication::processEvents();
        w->frGrid->OpenDS();
        for (const auto& [plid, num] : positions) {
            EXPECT_TRUE(w->qrMain->Locate(QStringLiteral("PLID;NUM"), QVariantList{plid, num}));
            w->actItemAdd->trigger();
        }
        w->UpdateActions();
        return w;
    }
    // Rows of a statement on the server through isql-fb, after every attachment was closed.
    QStringList IsqlRows(const QString& select)
    {
        disconnect();
        return isqlServer(select);
    }

    TglParams* params = nullptr;
    QStringList errors;
    std::deque<QMessageBox::StandardButton> answers;
};

} // namespace kel::pos::test
