/*
 * Runs the real module against a private database and service, so that a test can compare what was
 * sent, stored, logged and shown. SetUp installs the process-wide parts (logger, sale window,
 * error presenter) and TearDown removes them, since they point into the fixture. A test writes its
 * bill with Bill, creates the module with Make and calls it; Rows and its wrappers then read the
 * database, while Body and Raw read the requests. Error dialogs are answered from a timer while
 * the module waits in them, and an unexpected one fails the test in TearDown.
 */
#pragma once
// The MAXMA module over an embedded database built from every fixture file, the fake processing
// service on 127.0.0.1, register 7 as the sale module, a recording sale window, and the outside
// service's error dialogs answered from a list (what each showed is kept).
//   MaxmaFixture: Make();  Bill(kDoc, {...});  m->CalcDiscount(kDoc);
#include "../../discount/DiscountDbFixture.h"
#include "FakeCloudServer.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/StringFunc.h"
#include "loyalty/maxma/CloudLoyalty.h"
#include "loyalty/maxma/CloudLoyaltyTypes.h"
#include "loyalty/rest/RestClient.h"
#include "receipt/SaleWindow.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace kel::pos {

// Puts a client's card on the bill as the client operations do after a card or phone was found.
struct TdmCloudLoyaltyTestPeer {
    // Writes the module's field directly, so none of the work of a real search is done: no request
    // goes out and no client data is loaded.
    static void SetLastCard(TdmCloudLoyalty& m, const QString& card) { m.FLastCard = card; }
    // The object stays owned by the module; the pointer is null if there is none and must not be
    // kept across calls that may replace it.
    static const TClientBonuses* BonusAfter(const TdmCloudLoyalty& m) { return m.FBonusAfter.get(); }
    // Forces the flag, so a test can put the module into this state without going through the code
    // that normally sets it.
    static void SetInSavePromoCode(TdmCloudLoyalty& m, bool v) { m.FInSavePromoCode = v; }
};

namespace test {

constexpr int kMaxmaPos = 7;
constexpr int kCashier = 21;
inline const QString kCard = QStringLiteral("3300000000011");
// Ten digits without the country code; SetUp puts +7 in front when it registers the client.
inline const QString kPhone = QStringLiteral("9161234567");
inline const QString kKey = QStringLiteral("maxma-secret-key-77");

// The sale window's calls, recorded.
class MaxmaSaleWindow : public ISaleWindow {
public:
    // Calls in the order they came. DeleteCard is the one entry that carries a card number.
    QStringList calls;
    // Records the call and nothing else: the card does not reach BILL_CARDS, so a test that needs
    // it there has to store it through Bill.
    void AddCard(TCardInfo&, bool) override { calls << QStringLiteral("AddCard"); }
    void DeleteCard(const QString& num) override { calls << QStringLiteral("DeleteCard ") + num; }
    void RefreshBill(int) override { calls << QStringLiteral("RefreshBill"); }
    void InternalRefreshBill() override { calls << QStringLiteral("InternalRefreshBill"); }
    void AltChoice(qint64) override {}
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    // The same department that Bill writes to DOCS.DEP_ID; the two have to stay equal.
    int BillDepID() override { return 11; }
    void CancelBill(int, qint64) override {}
};

// Answers each outside-service error dialog with the next of answers ("Retry", "Ignore",
// "Cancel", "OK"; none left: Cancel, else OK) and keeps what it showed. before runs just
// before a dialog is answered (a test opens the service again there).
class ExtDialogs {
public:
    // A copy of what the dialog showed, since the dialog itself may be gone when the test looks.
    struct Seen {
        QString title, text;
        // Object names of the visible buttons, in the fixed order OK, Retry, Cancel, Offline.
        QStringList buttons;
    };
    QList<Seen> seen;
    QStringList answers;
    std::function<void(const Seen&)> before;

    ExtDialogs()
    {
        // A modal dialog blocks the test's own code, but its event loop still runs timers, so
        // polling is how the dialog gets its answer.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        timer.start();
    }
    QStringList Texts() const
    {
        QStringList t;
        for (const Seen& s : seen)
            t << s.text;
        return t;
    }

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<TfrmExtErrorDlg*>(w);
            // An answered dialog stays visible until its queued click runs. Without the mark a
            // further tick could record it twice and use up the answer meant for the next one.
            if (!d || !d->isVisible() || d->property("answered").toBool())
                continue;
            // Marked before the callback below, which may itself run the event loop and so let the
            // timer fire again.
            d->setProperty("answered", true);
            Seen s;
            s.title = d->windowTitle();
            s.text = d->ErrText->toPlainText();
            for (QPushButton* b : {d->btnOK, d->btnRetry, d->btnCancel, d->btnOffline})
                if (b->isVisible())
                    s.buttons << b->objectName();
            seen << s;
            // The dialog is still open here, so a test can bring the service back first and let
            // the queued "Retry" succeed.
            if (before)
                before(s);
            const QString a = answers.isEmpty() ? QString() : answers.takeFirst();
            // "Ignore" stands for the Offline button. An empty or unknown answer falls through to
            // Cancel.
            QPushButton* b = a == u"Retry" ? d->btnRetry : a == u"Ignore" ? d->btnOffline : a == u"OK" ? d->btnOK : d->btnCancel;
            // A hidden button cannot be the answer. With no answers left and a dialog that has
            // just OK, the choice goes from Cancel to OK; "Retry" on a dialog without that button
            // becomes Cancel.
            if (!b->isVisible())
                b = d->btnCancel->isVisible() ? d->btnCancel : d->btnOK;
            // The click is queued, so the loop ends before the dialog closes. With the button as
            // context, the click is dropped if the button is destroyed first.
            QTimer::singleShot(0, b, &QPushButton::click);
        }
    }
    QTimer timer;
};

// Describes a bill for Bill(); the defaults give an open, unpaid bill with two rows and no cards,
// so a test names just what differs.
struct BillSpec {
    int subtype = 40;
    int status = 0;
    int payment = 1;
    bool paid = false;
    QString card;            // the MAXMA card on the bill (BILL_CARDS, type 361)
    QString promo;           // a promo-code card (type 354, kind 5)
    // A null value is stored as null, which keeps "not set" apart from 0; the same holds for the
    // limit.
    QVariant bonusAct;       // BONUS_ACT
    QVariant bonusLimit;     // BONUS_LIMIT
    int bonusPay = 0;
    bool noDiscount = false;
    // 0 means no reference and is stored as null.
    qint64 refId = 0;
    // The price is a text that Money parses, which avoids the rounding of a floating-point
    // literal.
    struct Row { int num; qint64 iid; int qtty; const char* price; };
    QList<Row> rows{{1, 3600000001, 2, "150.00"}, {2, 3600000002, 2, "71.00"}};
};

class MaxmaFixture : public DiscountDbFixture {
protected:
    void SetUp() override
    {
        // Counts the tests of this process, giving each its own directory; leftovers from an
        // earlier process with the same number are deleted below.
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/maxma-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        // The log directory is set before Init and lies inside dir, where ModuleLog looks for the
        // files.
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        db = kel::test::TestDatabase::create();
        // Parent of the database connection: resetting it in TearDown closes the connection.
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = kMaxmaPos;
        SetSaleWindow(&window);
        ClearExtDiscountRegistry();
        // Collects the messages in shown instead of presenting them. The lambda holds this, so
        // TearDown has to replace it before the fixture goes.
        SetDiscountErrorPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
        Settings(true);
        cloud.AddClient({.Card = kCard, .Phone = QStringLiteral("+7") + kPhone, .FullName = QStringLiteral("Петрова Анна"),
                         .Bonuses = 500, .PendingBonuses = 20});
    }
    void TearDown() override
    {
        // Unless the test has said that it expects dialogs, one that appeared is a failure, and
        // its text is printed.
        if (!dialogsExpected) {
            EXPECT_TRUE(dialogs.seen.isEmpty()) << Shown();
        }
        // The module goes first, while the connection and the sale window it may use still exist.
        // The connection then goes before its database.
        module.reset();
        SetDiscountErrorPresenter({});
        ClearExtDiscountRegistry();
        SetSaleWindow(nullptr);
        owner.reset();
        db.reset();
        TLogger::Reset();
    }

    // Also writes ROUND_BILL, so a call that leaves out roundBill sets it back to 0.
    void Settings(bool forAll, int roundBill = 0)
    {
        exec(QStringLiteral("update INTEGRATION set CL_URL = ?, CL_KEY = ?, CL_SHOP_CODE = 'A1', CL_SHOP_NAME = 'Аптека №1', "
                            "CL_FOR_ALL = ?"),
             {cloud.Url(), kKey, forAll ? 1 : 0});
        exec(QStringLiteral("update DIS_OPTIONS set ROUND_BILL = ?"), {roundBill});
    }
    TdmCloudLoyalty& Make()
    {
        // Destroys the old module before the new one is built; assigning alone would have both
        // alive for a moment. References from an earlier Make are invalid afterwards.
        module.reset();
        module = std::make_unique<TdmCloudLoyalty>(nullptr);
        // Keeps a test with a silent service from waiting long.
        module->restClient->SetTimeoutMs(3000);
        return *module;
    }
    TdmCloudLoyalty* m() { return module.get(); }
    void Card(const QString& card) { TdmCloudLoyaltyTestPeer::SetLastCard(*module, card); }

    static kel::fb::Value Val(const QVariant& v) { return v.isNull() ? kel::fb::Value() : kel::fb::Value(v.toInt()); }
    // Can be called again for the same document: rows with the same keys are updated. Rows and
    // cards missing from the new spec are not deleted, so a shorter list leaves the old ones in
    // place.
    void Bill(qint64 docId, const BillSpec& s)
    {
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, "
                            "REF_ID, STATUS) values (?, 40, ?, '1', current_date, ?, ?, 11, ?, ?) matching (DOC_ID)"),
             {(long long)docId, s.subtype,
              s.status == 2 ? kel::fb::Value(QDateTime(QDate(2026, 12, 15), QTime(11, 30))) : kel::fb::Value(),
              kCashier, s.refId ? kel::fb::Value((long long)s.refId) : kel::fb::Value(), s.status});
        // DISCOUNT goes back to 0 on each call, so an earlier calculation does not carry over in
        // this field.
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, PAYMENT, PAID, BONUS_ACT, BONUS_LIMIT, BONUS_PAY, NO_DISCOUNT, "
                            "DISCOUNT) values (?, ?, ?, ?, ?, ?, ?, 0) matching (DOC_ID)"),
             {(long long)docId, s.payment, s.paid ? 1 : 0, Val(s.bonusAct), Val(s.bonusLimit), s.bonusPay,
              s.noDiscount ? 1 : 0});
        // The divisor is taken from the item itself, which is why the item's id is passed twice.
        // The price must be a valid amount, as the parse result is used unchecked.
        for (const auto& r : s.rows)
            exec(QStringLiteral("update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) "
                                "values (?, ?, ?, ?, (select DIVISOR from ITEMS where IID = ?), ?, 10) matching (DOC_ID, NUM)"),
                 {(long long)docId, r.num, (long long)r.iid, r.qtty, (long long)r.iid, *Money::parse(QString::fromLatin1(r.price))});
        if (!s.card.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, 361, 4) "
                                "matching (CARD_NUM, DOC_ID)"),
                 {s.card, (long long)docId});
        if (!s.promo.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 2, 354, 5) "
                                "matching (CARD_NUM, DOC_ID)"),
                 {s.promo, (long long)docId});
    }
    // The print: the bill paid and closed, as the registration commits it.
    void Close(qint64 docId)
    {
        exec(QStringLiteral("update BILLS set PAID = 1 where DOC_ID = ?"), {(long long)docId});
        exec(QStringLiteral("update DOCS set STATUS = 2, CLOSEDATE = current_timestamp where DOC_ID = ?"), {(long long)docId});
    }

    // Rows of a statement on an attachment of its own, one text per row ("a|b|c", null as "-").
    QStringList Rows(const QString& sql, const kel::fb::Params& params = {})
    {
        QStringList rows;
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
    // Gives "token|code" with "-" for a null, or "none" if the bill has no row at all, which keeps
    // a missing ticket apart from an empty one.
    QString Ticket(qint64 docId)
    {
        const QStringList r = Rows(QStringLiteral("select CONF_TOKEN, OK_CODE from BILL_TRANSACT where DOC_ID = ?"),
                                   {(long long)docId});
        return r.isEmpty() ? QStringLiteral("none") : r.first();
    }
    QStringList Queue()
    {
        // DOC_ID settles the order of entries created at the same time.
        return Rows(QStringLiteral("select DOC_ID, TID, OP, POS_ID, BS_ID from BONUS_DELAY_OPS order by CREATE_TIME, DOC_ID"));
    }
    QStringList ExtCalls(qint64 docId)
    {
        return Rows(QStringLiteral("select UKIND, CARD_NUM, ROUND_BILL from KM_EXT_DISCOUNT_CALLS where DOC_ID = ? order by ID"),
                    {(long long)docId});
    }
    QStringList Lines(qint64 docId)
    {
        return Rows(QStringLiteral("select NUM, DISCSUM, BONSUM, ASUM from DOCITEM_V where DOC_ID = ? order by NUM"), {(long long)docId});
    }
    QString Bonus(qint64 docId)
    {
        // A document without a bill gives an empty text instead of failing.
        return Rows(QStringLiteral("select BONUS_ADD, BONUS_PAY from BILLS where DOC_ID = ?"), {(long long)docId}).value(0);
    }
    QJsonObject Body(const QString& resource, int k = -1)
    {
        const auto calls = cloud.Calls(resource);
        if (calls.isEmpty())
            return {};
        // A negative k counts from the end: with three calls, -1 gives index 2, the latest, and 0
        // gives the first. A k beyond the calls made is not caught.
        return calls[k < 0 ? calls.size() + k : k].Body;
    }
    QByteArray Raw(const QString& resource, int k = -1)
    {
        const auto calls = cloud.Calls(resource);
        if (calls.isEmpty())
            return {};
        // Indexed like Body, but gives the unparsed bytes, for checks that depend on the exact
        // text.
        return calls[k < 0 ? calls.size() + k : k].Raw;
    }
    // Every line the module's own log files hold.
    QString ModuleLog() const
    {
        QString all;
        // Files come in directory order, not by time, so the joined text suits a search for a line
        // rather than a check of order.
        QDirIterator it(dir, {QStringLiteral("cloud_loyalty*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

    void ResetDialogs()
    {
        dialogs.seen.clear();
        dialogs.answers.clear();
        dialogs.before = {};
        // Turns off the check in TearDown for the rest of the test, which then has to look at
        // dialogs.seen itself.
        dialogsExpected = true;
    }
    // Every dialog a test did not expect is answered too (Cancel or OK) and kept here.
    std::string Shown() const { return dialogs.Texts().join(QStringLiteral(" / ")).toStdString(); }

    QString dir;
    ExtDialogs dialogs;
    bool dialogsExpected = false;   // a test that looks at the dialogs itself
    kel::test::FakeCloudServer cloud;
    MaxmaSaleWindow window;
    std::unique_ptr<TdmCloudLoyalty> module;
};

} // namespace test
} // namespace kel::pos
