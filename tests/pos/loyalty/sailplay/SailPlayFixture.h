/*
 * Runs the SailPlay module in the test process against a new database, log folder and service for
 * each test. Setup points process-wide hooks (clock, sale window, message boxes, error presenter)
 * at members of the fixture, and teardown has to take them back. The module does not exist until a
 * test makes it, so whatever reaches into it comes after that. Tests write bills, transaction and
 * queue rows by SQL, call the module, then read the tables back as joined text and compare it with
 * the recorded dialogs, window calls and logs.
 */
#pragma once
// The SailPlay module over an embedded database built from every fixture file, the fake SailPlay
// service on 127.0.0.1, register 7 as the sale module, a recording sale window, the outside
// service's error dialogs and the message boxes answered from lists (what each showed is kept).
//   SailPlayFixture: Make();  Bill(kDoc, {...});  m()->CalcDiscount(kDoc);
#include "../../discount/DiscountDbFixture.h"
#include "FakeSailPlayServer.h"
#include "clock/Clock.h"
#include "text/CodePage.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/rest/RestClient.h"
#include "loyalty/sailplay/SailPlay.h"
#include "receipt/SaleWindow.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace kel::pos {

// What a test sets inside the module as the client operations would.
struct TdmSailPlayTestPeer {
    static void SetLastCard(TdmSailPlay& m, const QString& card) { m.FLastCard = card; }
    static void SetClient(TdmSailPlay& m, std::unique_ptr<sailplay::TClientInfo> c) { m.FClient = std::move(c); }
    static void SetOffline(TdmSailPlay& m, bool v) { m.FOffline = v; }
    // Leaves the module without a token and tells the service nothing, so the two sides differ
    // from here on.
    static void DropToken(TdmSailPlay& m) { m.FToken.reset(); }
};

namespace test {

constexpr int kSailPos = 7;
constexpr int kCashier = 21;
constexpr int kDepNum = 42;
inline const QString kCard = QStringLiteral("2000000000017");
// Ten digits without the leading 7; SetUp registers the client under 79161234567.
inline const QString kPhone = QStringLiteral("9161234567");
// Characters the query string must encode, so the log mask is tried on its encoded form too.
inline const QString kKey = QStringLiteral("sp+key&=secret/77");
inline const QString kPin = QStringLiteral("98#76");
inline const QString kStore = QStringLiteral("5150");

// The wall clock moved by a test; time-outs run on the real one.
class OffsetClock : public kel::Clock {
public:
    OffsetClock() { timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime().addSecs(offsetSecs); }
    qint64 monotonicMs() const override { return timer.elapsed(); }
    // In seconds, so 3600 puts now() an hour ahead. The database's current_timestamp, used by
    // Close and QueueRow, does not follow it.
    qint64 offsetSecs = 0;
    QElapsedTimer timer;
};

// The sale window's calls, recorded.
class SailSaleWindow : public ISaleWindow {
public:
    QStringList calls;
    void AddCard(TCardInfo& c, bool) override { calls << QStringLiteral("AddCard ") + c.CardNum; }
    void DeleteCard(const QString& num) override { calls << QStringLiteral("DeleteCard ") + num; }
    void RefreshBill(int) override { calls << QStringLiteral("RefreshBill"); }
    void InternalRefreshBill() override { calls << QStringLiteral("InternalRefreshBill"); }
    // AltChoice and CancelBill leave nothing in calls, so a test cannot tell from the list whether
    // they ran.
    void AltChoice(qint64) override {}
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    // The same department that Bill writes to DOCS and whose DEPNUM SetUp sets to 42.
    int BillDepID() override { return 11; }
    void CancelBill(int, qint64) override {}
};

// Answers each outside-service error dialog with OK and keeps its text.
class SailExtDialogs {
public:
    QStringList texts;
    SailExtDialogs()
    {
        // A modal dialog blocks its caller but runs an event loop, and this timer fires inside it;
        // that is how a dialog gets answered while the module is still waiting for it.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        timer.start();
    }

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<TfrmExtErrorDlg*>(w);
            // The click comes later than the poll, so a dialog can still be visible on the next
            // one; without the mark its text would be recorded twice. The mark stays on the
            // object, so each dialog object is answered once.
            if (!d || !d->isVisible() || d->property("answered").toBool())
                continue;
            d->setProperty("answered", true);
            // The edit shows line breaks as "\n"; the texts are compared as the program wrote them.
            texts << d->ErrText->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
            QPushButton* b = d->btnOK->isVisible() ? d->btnOK : d->btnCancel;
            // Deferred so that the dialog does not close in the middle of this loop. The button is
            // the context object, so if it is destroyed first the click is dropped.
            QTimer::singleShot(0, b, &QPushButton::click);
        }
    }
    QTimer timer;
};

struct SailBill {
    int subtype = 40;
    // With 2, Bill writes a fixed CLOSEDATE of 15 December 2026, 11:30; with any other value
    // CLOSEDATE is null.
    int status = 0;
    QString card;             // the SailPlay card on the bill (BILL_CARDS, type 371)
    int bonusAct = 0;         // BONUS_ACT
    int bonusEnable = 0;      // BONUS_ENABLE
    bool noDiscount = false;
    // 0 stands for no referenced document and is stored as null.
    qint64 refId = 0;
    // Amounts are decimal text such as "200.00" and must parse as Money, because Bill uses the
    // parsed value directly.
    struct Row { int num; qint64 iid; int qtty; const char* price; const char* sallsum; };
    QList<Row> rows{{1, 3700000001, 1, "200.00", "100.00"}, {2, 3700000002, 2, "50.00", "40.00"}};
};

class SailPlayFixture : public DiscountDbFixture {
protected:
    // Does not call the base SetUp: the inherited db, owner, con and pos are filled here, and
    // TearDown likewise does its own release.
    void SetUp() override
    {
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/sailplay-%1").arg(++run);
        // The counter starts again at 1 in each process, so sailplay-1 may still hold files of an
        // earlier run, and old log lines would show up in FilesText.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // The logger is shared by the whole process. It is reset and given this test's folder
        // before Init, since the log readers look only under dir.
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        db = kel::test::TestDatabase::create();
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = kSailPos;
        SetSaleWindow(&window);
        ClearExtDiscountRegistry();
        SetDiscountErrorPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            boxes << text;
            // Listed answers are used in order whatever buttons the box offers; after that it is
            // Yes where offered, otherwise Ok. With boxAnswers holding one No, the first box gets
            // No and a second Yes/No box gets Yes.
            if (!boxAnswers.isEmpty())
                return boxAnswers.takeFirst();
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        kel::SetClock(&clock);
        sail.SetLogin(kStore, kKey, kPin);
        exec(QStringLiteral("update DEPARTMENT set DEPNUM = ? where DEP_ID = 11"), {kDepNum});
        Settings();
        sail.AddClient({.OriginUserId = kCard, .Phone = QStringLiteral("7") + kPhone, .FirstName = QStringLiteral("Анна"),
                        .LastName = QStringLiteral("Петрова"), .Confirmed = 300, .Unconfirmed = 25});
    }
    void TearDown() override
    {
        // The module goes first, while the clock, window, hooks and database it may use are still
        // there. The hooks are cleared next because they point into this fixture, and owner goes
        // before db so that the connection does not outlive its database.
        module.reset();
        kel::SetClock(nullptr);
        SetMessageBoxHook({});
        SetDiscountErrorPresenter({});
        ClearExtDiscountRegistry();
        SetSaleWindow(nullptr);
        owner.reset();
        db.reset();
        TLogger::Reset();
    }

    void Settings(bool allBills = false, bool medId = false)
    {
        // The store id is stored with a blank on each side while the service was given it bare, so
        // a login succeeds only if the blanks are removed on the way. There is no where clause:
        // every INTEGRATION row is changed.
        exec(QStringLiteral("update INTEGRATION set SAILPLAY_URL = ?, SAILPLAY_STORE_ID = ?, SAILPLAY_STORE_KEY = ?, "
                            "SAILPLAY_PINCODE = ?, SAILPLAY_ALL_BILLS = ?, SAILPLAY_MED_ID = ?, SAILPLAY_NEWCARD_SMS = 0"),
             {sail.Url(), QStringLiteral(" ") + kStore + QStringLiteral(" "), kKey, kPin, allBills ? 1 : 0, medId ? 1 : 0});
    }
    TdmSailPlay& Make()
    {
        // Assigning alone would build the new module before destroying the old one; this keeps two
        // from living at once. References from an earlier Make are dead after this.
        module.reset();
        module = std::make_unique<TdmSailPlay>(nullptr);
        // Real milliseconds, not moved by OffsetClock, so a request left unanswered costs a test
        // about two seconds.
        module->restClient->SetTimeoutMs(2000);
        return *module;
    }
    // Null until Make has run; Card and Validate use the module without checking.
    TdmSailPlay* m() { return module.get(); }
    void Card(const QString& card) { TdmSailPlayTestPeer::SetLastCard(*module, card); }
    // The client the card check would hold.
    void Validate(const QString& card = kCard)
    {
        // Goes through the module's own check, unlike Card, which only sets the field. The card
        // info is local, so anything written into it is lost.
        TCardInfo c;
        c.CardNum = card;
        module->ValidateCard(c);
    }

    void Bill(qint64 docId, const SailBill& s)
    {
        // Calling Bill again for the same document overwrites the header and sets PAID back to 0,
        // but deletes nothing: going from rows 1 and 2 to row 1 alone leaves row 2, and an earlier
        // card stays too.
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, "
                            "REF_ID, STATUS) values (?, 40, ?, '1', current_date, ?, ?, 11, ?, ?) matching (DOC_ID)"),
             {(long long)docId, s.subtype,
              s.status == 2 ? kel::fb::Value(QDateTime(QDate(2026, 12, 15), QTime(11, 30))) : kel::fb::Value(), kCashier,
              s.refId ? kel::fb::Value((long long)s.refId) : kel::fb::Value(), s.status});
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, PAYMENT, PAID, BONUS_ACT, BONUS_ENABLE, NO_DISCOUNT, DISCOUNT, "
                            "SALETYPE, EDS_ID) values (?, 1, 0, ?, ?, ?, 0, 7, 7) matching (DOC_ID)"),
             {(long long)docId, s.bonusAct, s.bonusEnable, s.noDiscount ? 1 : 0});
        // The divisor is looked up in ITEMS, so the item has to exist there; otherwise DIVISOR
        // becomes null.
        for (const auto& r : s.rows)
            exec(QStringLiteral("update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS, SALLSUM) "
                                "values (?, ?, ?, ?, (select DIVISOR from ITEMS where IID = ?), ?, 10, ?) matching (DOC_ID, NUM)"),
                 {(long long)docId, r.num, (long long)r.iid, r.qtty, (long long)r.iid,
                  *Money::parse(QString::fromLatin1(r.price)), *Money::parse(QString::fromLatin1(r.sallsum))});
        if (!s.card.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, 371, 4) "
                                "matching (CARD_NUM, DOC_ID)"),
                 {s.card, (long long)docId});
    }
    // The print: the bill paid and closed, as the registration commits it.
    void Close(qint64 docId)
    {
        exec(QStringLiteral("update BILLS set PAID = 1 where DOC_ID = ?"), {(long long)docId});
        // CLOSEDATE is the database's current time here, not the fixed date Bill writes for status
        // 2.
        exec(QStringLiteral("update DOCS set STATUS = 2, CLOSEDATE = current_timestamp where DOC_ID = ?"), {(long long)docId});
    }
    void SetTransact(qint64 docId, const QVariant& token, const QVariant& ok)
    {
        // An invalid QVariant is stored as null, an empty string as an empty string. A null token
        // with code 5 reads back through Transact as "-|5".
        exec(QStringLiteral("update or insert into BILL_TRANSACT (DOC_ID, CONF_TOKEN, OK_CODE) values (?, ?, ?) matching (DOC_ID)"),
             {(long long)docId, token.isNull() ? kel::fb::Value() : kel::fb::Value(token.toString()),
              ok.isNull() ? kel::fb::Value() : kel::fb::Value(ok.toString())});
    }
    void QueueRow(qint64 docId, int op, const QString& card = {}, int daysAgo = 0)
    {
        // The sign is turned here: daysAgo 2 adds -2 days. As Queue sorts by CREATE_TIME, an older
        // row comes first there even when inserted later.
        exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CARD_NUM, CREATE_TIME) "
                            "values (?, 0, ?, ?, 'SailPlay', ?, dateadd(? day to current_timestamp))"),
             {(long long)docId, op, kSailPos, card.isEmpty() ? kel::fb::Value() : kel::fb::Value(card), -daysAgo});
    }

    // Rows of a statement on an attachment of its own, one text per row ("a|b|c", null as "-").
    QStringList Rows(const QString& sql, const kel::fb::Params& params = {})
    {
        QStringList rows;
        // A new transaction on another attachment sees committed work only, so a change the module
        // has not committed is missing from the result.
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        for (const auto& r : tr.query(sql, params)) {
            QStringList cols;
            for (int i = 0; i < r.size(); ++i)
                cols << (r[i].isNull() ? QStringLiteral("-") : r[i].asString());
            rows << cols.join(u'|');
        }
        return rows;
    }
    QString Transact(qint64 docId)
    {
        const QStringList r = Rows(QStringLiteral("select CONF_TOKEN, OK_CODE from BILL_TRANSACT where DOC_ID = ?"),
                                   {(long long)docId});
        // "none" means there is no row, while "-|-" is a row with both columns null.
        return r.isEmpty() ? QStringLiteral("none") : r.first();
    }
    QStringList Queue()
    {
        return Rows(QStringLiteral("select DOC_ID, TID, OP, POS_ID, BS_ID, CARD_NUM from BONUS_DELAY_OPS order by CREATE_TIME, DOC_ID"));
    }
    QStringList ExtCalls(qint64 docId)
    {
        return Rows(QStringLiteral("select UKIND, CARD_NUM from KM_EXT_DISCOUNT_CALLS where DOC_ID = ? order by ID"), {(long long)docId});
    }
    QStringList Lines(qint64 docId)
    {
        return Rows(QStringLiteral("select NUM, DISCSUM, BONSUM, ASUM from DOCITEM_V where DOC_ID = ? order by NUM"), {(long long)docId});
    }
    QString Bonus(qint64 docId)
    {
        // A document without a BILLS row gives an empty string.
        return Rows(QStringLiteral("select BONUS_ADD, BONUS_PAY from BILLS where DOC_ID = ?"), {(long long)docId}).value(0);
    }
    // Every line the module's own log files hold.
    QString ModuleLog() const { return FilesText(QStringLiteral("sail_play*")); }
    // Every line of every log file (the program's and the module's).
    QString AllLogs() const { return FilesText(QStringLiteral("*.log")); }
    QString FilesText(const QString& pattern) const
    {
        QString all;
        // The order in which files are found is not fixed, so the text can be searched but does
        // not show order between files. No matching file gives an empty string.
        QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

    QString dir;
    OffsetClock clock;
    SailExtDialogs dialogs;
    QStringList boxes;
    QList<QMessageBox::StandardButton> boxAnswers;
    kel::test::FakeSailPlayServer sail;
    SailSaleWindow window;
    // Declared last and so destroyed before the window, service and clock if it is still held when
    // the fixture goes.
    std::unique_ptr<TdmSailPlay> module;
};

} // namespace test
} // namespace kel::pos
