/*
 * Gives bill registration tests a complete sale module over a fresh database and lets them check
 * what happened, and in which order. SetUp connects, creates the data modules under one owner and
 * puts recording or scripted parts in place of the register, the loyalty systems, the message
 * boxes and the clock. A test then stores a bill with MakeBill, which also opens it in the
 * window's datasets, and runs Register. Results are read from the timeline file, the database and
 * the settings file. Much of this is process-wide state, so TearDown has to undo it before the
 * next test.
 */
#pragma once
// Bill registration on an embedded database: register node 2950 with its open shift, the sale
// module, the scriptable register, the recording bonus client and external-discount system 7,
// the sale window's bill and lines datasets over a fixture bill, and one timeline file where the
// register, the loyalty modules and the registration's steps write what they do, in order.
#include "../foundation/db/EmbeddedConnect.h"
#include "RecordingModules.h"
#include "ScriptKkm.h"
#include "salewin/SaleModuleDialogs.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "discount/BonusBaseDM.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtDiscountManager.h"
#include "fb/Transaction.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "foundation/AppGlobals.h"
#include "clock/Clock.h"
#include "registry/RegStore.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"
#include "sale/SaleBillRules.h"
#include "foundation/logon/ParamDM.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace kel::pos {

// Sets what the start would have set, for tests that register bills without the start.
class TPosRegBillTestPeer {
public:
    // Call it before ReadSmen, as SetUp does, so that the shift is looked up for this node. The
    // cashier is set as the senior cashier too.
    static void SetNode(TdmPos& pos, int posId, int userId, int kkmId)
    {
        pos.FPosID = posId;
        pos.FKkmID = kkmId;
        pos.FUserID = userId;
        pos.FChiefID = userId;
    }
    static qint64 LastID(const TdmPos& pos) { return pos.FLastID; }
    static bool TryCloseLast(TdmPos& pos) { return pos.TryCloseLast(); }
    static void JudgePendingBill(TdmPos& pos) { pos.JudgePendingBill(); }
    static void SettleLastBill(TdmPos& pos) { pos.SettleLastBill(); }
};

namespace test {

inline QStringList RegBillAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"), QStringLiteral("16-pos-startup"),
            QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"), QStringLiteral("28-pos-loyalty-display"),
            QStringLiteral("29-pos-sale-shifts"), QStringLiteral("29a-pos-sale-init"), QStringLiteral("29b-pos-sale-regbill")};
}

// MakeBill writes its bills into kRegSmen while the module finds its shift by the node, so the two
// constants have to belong together.
constexpr int kRegPos = 2950;
constexpr int kRegSmen = 2950;

// The sale window's bill and its lines, as the window reads and writes them.
class TWindowBill {
public:
    // dmSale and dmMixPos are used here, so those modules must exist before a window is built. The
    // two datasets are created for the owner and are not deleted by this class, so a window should
    // not be used after its owner is gone.
    explicit TWindowBill(QObject* owner)
    {
        qrBill = NewDicQuery(owner, QStringLiteral("qrBill"), {SaleBillSQL()});
        SetupSaleBillFields(qrBill, {dmSale->qrPayments, dmMixPos->qrEPayments});
        // The inner joins drop a line whose item or medicine is absent; the outer joins keep lines
        // without a tag or a code and leave those columns NULL. Two tag rows for one line would
        // list it twice.
        qrItems = NewDicQuery(owner, QStringLiteral("qrItems"), {
            QStringLiteral("select bi.DOC_ID, bi.NUM, bi.IID,"),
            QStringLiteral("  md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.KIND_ID, md.TK_ID, md.POS_INFO, md.INTER_ID,"),
            QStringLiteral("  bi.QTTY, bi.IQTTY, bi.RQTTY, bi.FLOATQTTY, i.DIVISOR, i.HAS_TAGS, dt.SGTIN,"),
            QStringLiteral("  bi.EPRICE, bi.RPRICE, bi.LPRICE,  bi.NDS, i.VALID_DATE,"),
            QStringLiteral("  bi.RSUM, bi.DISCSUM, bi.BONSUM, bi.ASUM, bi.NDSSUM, bi.RATESUM, bi.DIS_MATRIX_ID,"),
            QStringLiteral("  nkmi.VAL_STR as NKMI_CODE"),
            QStringLiteral("from DOCITEM_V bi"),
            QStringLiteral("  inner join Items i on i.IID=bi.IID"),
            QStringLiteral("  inner join Medicine MD on md.MED_ID=i.MED_ID"),
            QStringLiteral("  left outer join DOCITEM_TAGS dt on dt.DOC_ID=bi.DOC_ID and dt.NUM=bi.NUM"),
            QStringLiteral("  left outer join MEDPROPS nkmi on nkmi.MED_ID=i.MED_ID and nkmi.PROP_ID=34"),
            QStringLiteral("where bi.DOC_ID=:doc_id"),
            QStringLiteral("order by bi.NUM")});
        // Lines are only read through this window, while changes to the bill go through the named
        // procedure.
        qrItems->SetReadOnly(true);
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL"));
    }
    // Both datasets are closed before either is reopened, so the lines of one bill are not left
    // standing beside the head of another.
    void Open(qint64 docId)
    {
        qrBill->Close();
        qrItems->Close();
        qrBill->OpenWP({docId});
        qrItems->OpenWP({docId});
    }
    // Built from the dataset on each call, so Open has to come first.
    TBill Bill() const { return TBill(qrBill); }
    TBillItem Items() const { return TBillItem(qrItems); }

    TIBCQueryEx* qrBill;
    TIBCQueryEx* qrItems;
};

// An unset optional becomes an empty Value instead of a 0, which keeps "not given" apart from a
// zero sum. The branch must be if constexpr: a plain if would have to compile the integer cast for
// types such as Money too.
template <class T> kel::fb::Value Opt(const std::optional<T>& v)
{
    if (!v)
        return kel::fb::Value();
    if constexpr (std::is_same_v<T, qint64>)
        return kel::fb::Value((long long)*v);
    else
        return kel::fb::Value(*v);
}

// A bill of the fixture's shift, made in the database.
struct TFixtureBillRow {
    // BillRow and the window find a bill by this id, so a second bill in the same test needs
    // another one. With the defaults a bill has one line, a single part at 123.45.
    qint64 DocID = 8200000001LL;
    int BillType = 40;
    std::optional<qint64> RefID;
    bool Prepaid = false;
    bool Paid = false;
    std::optional<Money> CacheInput;
    Money CachePay, EPay, AvansPay;
    std::optional<qint64> AvansID;
    std::optional<int> EDS_ID;
    // (IID, parts, price) per line; none: a bill without lines.
    std::vector<std::tuple<qint64, int, Money>> Lines = {{3000000002LL, 1, Money::fromScaled(12345, -2)}};
};

class RegBillFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a directory of its own, regbill-1, regbill-2 and so on. The counter
        // restarts with the process, so leftovers of an earlier run are removed first.
        static int run = 0;
        ++run;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/regbill-%1").arg(run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // The key and the settings file are set before any module is created, so that settings are
        // read and written in this test's directory.
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(dir + QStringLiteral("/settings.reg"));
        RegisterSaleModuleDialogs();
        // Time stands at noon of the day that MakeBill uses as DOCDATE; the scripted fiscal time
        // is five seconds later.
        clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
        SetClock(clock.get());
        SetSleeper(clock.get());

        db = kel::test::TestDatabase::create(RegBillAreas());
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        // The results of new are dropped on purpose: the owner deletes the modules, and other code
        // reaches them through globals such as dmSale.
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmSale(owner.get());
        new TdmPartners(owner.get());
        new TdmMed(owner.get());
        new TdmMixPos(owner.get());
        params = new TglParams(owner.get());
        savedNode = glNodeID;
        glNodeID = 1;

        timeline = dir + QStringLiteral("/timeline.log");
        // A new plan wipes what the previous test scripted, including its log path, so the path is
        // set after it.
        RecordingPlan() = TRecordingPlan();
        RecordingPlan().log = timeline;
        // Both registries outlive a test; clearing them first leaves system 7 as the one external
        // discount registered here.
        ClearExtDiscountRegistry();
        ClearBonusRegistry();
        RegisterRecordingExtDiscount(7);
        // Works whether or not the areas already hold a row 7.
        exec(QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) values (7, 'Система 7', 1) matching (SALETYPE_ID)"));
        SetDiscountErrorPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
        // An exception_ptr can only be looked into by rethrowing it, hence the throw and catch
        // just to get the message.
        SetSaleErrorPresenter([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                shown << GetDisplayMessage(ex);
            }
        });
        // Collects the text and answers Ok, whatever buttons the box offers, so that no test waits
        // for a user.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            boxes << text;
            return QMessageBox::Ok;
        });

        pos = new TdmPos(owner.get());
        TPosRegBillTestPeer::SetNode(*pos, kRegPos, 21, 2950);

        // Reset comes first because it would undo the number, fiscal data and log set after it.
        KkmScript().Reset();
        KkmScript().KkmNum = QStringLiteral("SCRIPT02950");
        KkmScript().Fisc = {QStringLiteral("77"), QStringLiteral("3141592653"), QDateTime(QDate(2026, 12, 14), QTime(12, 0, 5))};
        // With O_APPEND each write lands at the current end of the file, so lines from different
        // writers keep their order, and writing goes on from the start once SetUp empties the
        // file.
        logFd = ::open(QFile::encodeName(timeline).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        KkmScript().LogFd = logFd;
        CreateKKM(ScriptKkmDriver);
        pos->ReadSmen();

        bonus = new TRecordingBonus(owner.get());
        dmBonus = bonus;
        new TdmExtDiscount(owner.get());
        // Hooks left by an earlier test are dropped before the step hook is set; from then on the
        // registration's steps appear among the module calls.
        SaleHooks() = TSaleHooks();
        SaleHooks().StepHook = [this](int step) { Note(QStringLiteral("step %1").arg(step)); };
        window = std::make_unique<TWindowBill>(owner.get());
        // Throws away what the set-up itself wrote, so a test's timeline begins with its own
        // calls.
        QFile::resize(timeline, 0);
    }
    void TearDown() override
    {
        // The hooks and presenters capture this fixture, so they are detached before anything they
        // use is destroyed.
        SaleHooks() = TSaleHooks();
        SetSaleErrorPresenter({});
        SetDiscountErrorPresenter({});
        SetMessageBoxHook({});
        // The window goes before the owner of its datasets, and the owner with its connection
        // before the database further down.
        window.reset();
        owner.reset();
        // The register must forget the descriptor before it is closed, or a later write could hit
        // a closed or reused one.
        KkmScript().LogFd = -1;
        if (logFd >= 0)
            ::close(logFd);
        ClearExtDiscountRegistry();
        ClearBonusRegistry();
        db.reset();
        // The clock is a member of this fixture and dies with it, so the global pointers to it are
        // cleared once the modules are gone.
        SetClock(nullptr);
        SetSleeper(nullptr);
        glNodeID = savedNode;
    }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }

    // The first column of the first row, as text ("" for none or NULL).
    QString Scalar(const QString& sql, const kel::fb::Params& params = {})
    {
        // A separate attachment sees committed data only, so work the module has not committed yet
        // does not show here.
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        for (const auto& r : tr.query(sql, params))
            return r[0].isNull() ? QString() : r[0].asString();
        return {};
    }

    // A line in the timeline, between what the modules write.
    void Note(const QString& line)
    {
        // The line and its end go out in a single write, so nothing from another writer gets
        // between them. The odd (void)! silences the warning about an unused result.
        const QByteArray bytes = line.toUtf8() + '\n';
        (void)!::write(logFd, bytes.constData(), std::size_t(bytes.size()));
    }
    QStringList Timeline() const
    {
        // Read afresh on each call, so a test may look at the timeline several times while it
        // grows.
        QFile f(timeline);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The timeline without the step marks.
    QStringList Calls() const
    {
        QStringList calls;
        for (const QString& l : Timeline())
            if (!l.startsWith(QStringLiteral("step ")))
                calls << l;
        return calls;
    }
    QStringList Steps() const
    {
        QStringList steps;
        // "step 12" gives "12": the mark is five characters long with its space.
        for (const QString& l : Timeline())
            if (l.startsWith(QStringLiteral("step ")))
                steps << l.mid(5);
        return steps;
    }

    // Document, bill and lines are stored in this order with STATUS 0, and the bill is then opened
    // in the window, ready for Register.
    void MakeBill(const TFixtureBillRow& b)
    {
        exec(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                            "values (?, 40, ?, '2026-12-14', 21, 11, ?, 0)"),
             {(long long)b.DocID, b.BillType, Opt(b.RefID)});
        exec(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                            "CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY, AVANS_ID, EDS_ID) "
                            "values (?, ?, 1, 1, 1, 0, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {(long long)b.DocID, kRegSmen, b.Prepaid ? 1 : 0, b.Paid ? 1 : 0, Opt(b.CacheInput), b.CachePay, b.EPay,
              b.AvansPay, Opt(b.AvansID), Opt(b.EDS_ID)});
        int num = 0;
        // Lines are numbered from 1 in the order given, and the one price fills both EPRICE and
        // RPRICE.
        for (const auto& [iid, parts, price] : b.Lines)
            exec(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                "values (?, ?, ?, ?, 1, ?, ?, 10)"),
                 {(long long)b.DocID, ++num, (long long)iid, parts, price, price});
        window->Open(b.DocID);
    }
    // Registers the bill the window has open, which is the last one made unless a test opened
    // another.
    void Register() { pos->RegBill(window->Bill(), window->Items()); }

    // One row of the database as isql-fb lists it.
    QString BillRow(qint64 docId)
    {
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        // NULL fields show as "-" and the close date only as open or closed, so a stored bill with
        // no fiscal data and no close date reads "0 - - - open".
        for (const auto& r : tr.query(QStringLiteral("select d.STATUS, b.FISC_NUM, b.FISC_SIGN, b.FISC_DATE, d.CLOSEDATE "
                                                     "from DOCS d join BILLS b on b.DOC_ID=d.DOC_ID where d.DOC_ID=?"),
                                      {(long long)docId}))
            return QStringLiteral("%1 %2 %3 %4 %5").arg(r[0].asInt()).arg(r[1].isNull() ? QStringLiteral("-") : r[1].asString(),
                                                          r[2].isNull() ? QStringLiteral("-") : r[2].asString(),
                                                          r[3].isNull() ? QStringLiteral("-") : r[3].asString(),
                                                          r[4].isNull() ? QStringLiteral("open") : QStringLiteral("closed"));
        return QStringLiteral("none");
    }

    // The record as the settings file holds it, read by a store object of its own.
    QString RecordInFile()
    {
        // A new store object reads the file itself, so a value held only in the memory of the
        // module's store would not be found.
        RegStore reg(RegFile{StorageRegFile()});
        const QString key = AppRegKey() + QStringLiteral("\\AppParams\\LastBill");
        QStringList parts;
        for (const QString& name : reg.valueNames(key))
            parts << name + u'=' + reg.readString(key, name);
        return parts.join(u' ');
    }

    QString dir;
    QString timeline;
    int logFd = -1;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    // The plain pointers here refer to objects that owner deletes, so they are invalid after
    // owner.reset().
    TdmConnect* con = nullptr;
    TdmPos* pos = nullptr;
    TglParams* params = nullptr;
    int savedNode = 0;
    TRecordingBonus* bonus = nullptr;
    std::unique_ptr<TWindowBill> window;
    // Messages of errors passed to the presenters gather here, while texts of message boxes go to
    // boxes.
    QStringList shown;
    QStringList boxes;
};

} // namespace test
} // namespace kel::pos
