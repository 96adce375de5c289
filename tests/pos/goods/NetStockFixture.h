/*
 * Gives each test a fresh embedded database, a fixed clock, the dictionary and property modules
 * and a sale module that is already logged on. SetUp works in a fixed order: program globals and
 * clock, then the database, the BeforeConnect hook, the connection, and last the modules, created
 * under one owner object. Message boxes and data errors are caught by hooks that write into one
 * list of messages, so tests run without anyone answering and can check what was reported.
 * TearDown removes the hooks first and then takes the parts down, the owner before the database.
 * Two static helpers turn datasets into plain lists for comparison.
 */
#pragma once
// The chain's stock and the whole catalogue over an embedded database made from testdb/34a and
// what it builds on, offscreen, with the injected clock: register 4101 whose own department is
// 12, the dictionaries and the goods properties, the sale module logged on as Петров (22).
#include "../foundation/db/EmbeddedConnect.h"

#include "Isql.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "clock/Clock.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "sale/PosDM.h"
#include "receipt/SaleWindow.h"
#include "uiframework/highlight/PaintGridDM.h"
#include "uiframework/props/PropsDM.h"

#include <QApplication>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos {

// The sale module's node and logon as its start-up leaves them.
class TPosShiftsTestPeer {
public:
    // Writes the module's fields directly, so no logon window is needed. The one user id fills
    // both the user and the chief, so the tests run with the same person in both places.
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

constexpr int kPos = 4101;
constexpr int kDefDep = 12;
constexpr int kListDep = 11;
// Goods of testdb/34a.
constexpr int kAspirinCardio = 3441;   // "асп" before "кард"
constexpr int kCardioAspirin = 3442;   // "кард" before "асп"
constexpr int kBandagePercent = 3443;  // "50%_"
constexpr int kBandage500 = 3444;
constexpr int kPlasterQuote = 3445;    // "O'Кей"
constexpr int kWaterFree = 3446;       // bought for 0
constexpr int kStrips = 3447;          // never delivered to department 11
// Needs 64 bits: the value is far beyond what an int holds.
constexpr qint64 kCardioAspirinParty = 200000344201;

class NetStockFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        glAppPrintRoot = QStringLiteral("POS");
        glIsOffice = false;
        // The test's name and a new UUID make the file name unique, so stored form settings do not
        // pass between tests or between runs that share the folder.
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/netstock-") + name + QStringLiteral("-")
                          + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".reg"));
        // The clock stands at 10 November 2026, 10:00, so results that depend on the date do not
        // change with the day the tests run.
        clock = std::make_unique<kel::ScopedManualClock>(QDateTime(QDate(2026, 11, 10), QTime(10, 0)));
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
             QStringLiteral("15-pos-paint"), QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"),
             QStringLiteral("20-pos-sale"), QStringLiteral("21-pos-props"), QStringLiteral("22-print-forms"),
             QStringLiteral("27-pos-bank"), QStringLiteral("29-pos-sale-shifts"), QStringLiteral("29a-pos-sale-init"),
             QStringLiteral("29b-pos-sale-regbill"), QStringLiteral("29c-pos-sale-pay"),
             QStringLiteral("30a-pos-goods-stock"), QStringLiteral("33a-pos-goods-panels"),
             QStringLiteral("33d-pos-goods-deplist"), QStringLiteral("34a-pos-goods-netstock")});
        // Comes after the database is made and before the connection exists: an override can
        // change data through db, but con and pos are still null.
        BeforeConnect();
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        glUserID = 22;
        // The modules are not kept in variables here; they get the owner as parent and are
        // destroyed with it.
        new TglParams(owner.get());
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmMed(owner.get());
        new TdmPartners(owner.get());
        new TdmMix(owner.get());
        new TdmProps(owner.get());
        pos = new TdmPos(owner.get());
        TPosShiftsTestPeer::Logon(*pos, kPos, kDefDep, 22);
        // Questions that offer Yes are answered Yes, other boxes Ok, so the tested code carries on
        // without waiting. A test that needs another answer has to set its own hook after this
        // SetUp.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            messages << text;
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        // EAbort is a silent stop and leaves no message. Other standard exceptions add their
        // display text to the same list as the message boxes, so a test sees both in the order
        // they came.
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
            } catch (const std::exception& ex) {
                messages << GetDisplayMessage(ex);
            }
        });
    }
    void TearDown() override
    {
        // Both hooks hold a pointer to this fixture, so they are removed before anything else is
        // taken down.
        SetDataErrorHandler({});
        SetMessageBoxHook({});
        SetSaleWindow(nullptr);
        // No event loop runs at this point, so objects marked with deleteLater would outlive the
        // test. Delivering the events here destroys them while the modules and the connection
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete dmPaintGrid;
        // Destroys the modules and the connection while the database is still there; con and pos
        // must not be used after this.
        owner.reset();
        db.reset();
        glIsOffice = false;
        glUserID = 0;
    }
    // Database changes a test needs before the modules read their lists.
    virtual void BeforeConnect() {}

    // The values of one field of a dataset, in its order.
    static QVariantList Column(TDataSet* ds, const char* field)
    {
        QVariantList out;
        // A closed dataset gives an empty list, the same as an open one without rows, so a test
        // that expects no rows should check Active itself.
        if (!ds->Active())
            return out;
        const TField* f = ds->FBN(QString::fromLatin1(field));
        for (int row = 0; row < ds->RecordCount(); ++row)
            out << ds->ValueAt(row, f);
        return out;
    }
    // "a|b" per row from the fields given.
    static QStringList Rows(TDataSet* ds, std::initializer_list<const char*> fields)
    {
        QStringList out;
        if (!ds->Active())
            return out;
        for (int row = 0; row < ds->RecordCount(); ++row) {
            QStringList cells;
            for (const char* f : fields) {
                const QVariant v = ds->ValueAt(row, ds->FBN(QString::fromLatin1(f)));
                // A null is written as the word null, which keeps it apart from an empty string: a
                // null and an empty value give "null|".
                cells << (v.isNull() ? QStringLiteral("null") : v.toString());
            }
            out << cells.join(u'|');
        }
        return out;
    }

    // Members are destroyed in reverse order, so the owner still goes before the database, and the
    // clock last, if TearDown has not already released them.
    std::unique_ptr<kel::ScopedManualClock> clock;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmPos* pos = nullptr;
    QStringList messages;
};

} // namespace kel::pos::test
