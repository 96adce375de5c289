/*
 * Sets up a whole environment for one test of the module and takes it down again. SetUp creates
 * the folder, log, database and service data and installs the process-wide hooks (sale window,
 * error presenter, ini path); no module exists until the test calls Make(). A test then writes a
 * bill straight into the tables, drives the module, and compares three records: the database rows,
 * the requests and operations the service kept, and the log files. Error dialogs are answered from
 * a timer, so a module call that waits in a dialog's event loop can still go on. TearDown removes
 * the module before the connection and the database.
 */
#pragma once
// The InSystems module over an embedded database built from every fixture file, the fake
// InSystems service on 127.0.0.1 (its address in a KelDB.ini of the test's folder), register 7
// as the sale module, a recording sale window, and the outside service's error dialogs answered
// from a list (what each showed is kept).
//   InSysFixture: Make();  Bill(kDoc, {.bonusPay = 30});  m()->ValidateCard(card);  m()->BeforeBill(kDoc);
#include "../../discount/DiscountDbFixture.h"
#include "FakeInSysServer.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/MemTable.h"
#include "loyalty/insystems/InSystems.h"
#include "loyalty/rest/RestClient.h"
#include "receipt/SaleWindow.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace kel::pos {

// Reaches two fields of the module directly. Session returns a reference into the module, so it
// must not be kept past the next Make().
struct TdmInSystemsTestPeer {
    static const QString& Session(const TdmInSystems& m) { return m.FSession; }
    static void SetClientByPhone(TdmInSystems& m, bool v) { m.FClientByPhone = v; }
};

namespace test {

constexpr int kInSysPos = 7;
inline const QString kScan = QStringLiteral("A00000000000001");     // a card of the service
inline const QString kCardId = QStringLiteral("card-1");
inline const QString kScan2 = QStringLiteral("B00000000000002");
inline const QString kCardId2 = QStringLiteral("card-2");
// SetUp gives the session and the company to both sides, the service and the INTEGRATION table, so
// they agree by default. A test that needs a mismatch passes other values to Settings().
inline const QString kSession = QStringLiteral("insys-session-secret-42");
inline const QString kCompany = QStringLiteral("company-1");
inline const QString kApt = QStringLiteral("apt-17");

// The sale window's calls, recorded.
class InSysSaleWindow : public ISaleWindow {
public:
    QStringList calls;
    QList<TCardInfo> cards;
    // The text is "AddCard " and the number, with " dlg" added when the dialog was asked for; the
    // card is stored as a copy, so later changes to c do not show in cards.
    void AddCard(TCardInfo& c, bool dialog) override
    {
        calls << QStringLiteral("AddCard %1%2").arg(c.CardNum, dialog ? QStringLiteral(" dlg") : QString());
        cards << c;
    }
    void DeleteCard(const QString& num) override { calls << QStringLiteral("DeleteCard ") + num; }
    void RefreshBill(int) override { calls << QStringLiteral("RefreshBill"); }
    void InternalRefreshBill() override { calls << QStringLiteral("InternalRefreshBill"); }
    void AltChoice(qint64) override {}
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    // The same department that Bill() writes as DEP_ID.
    int BillDepID() override { return 11; }
    void CancelBill(int, qint64) override {}
};

// Answers each outside-service error dialog with the next of answers ("Retry", "Cancel", "OK";
// none left: Cancel, else OK) and keeps what it showed; before runs just before a dialog is
// answered (a test opens the service again there).
class InSysDialogs {
public:
    struct Seen {
        QString title, text;
        QStringList buttons;
    };
    QList<Seen> seen;
    QStringList answers;
    std::function<void(const Seen&)> before;

    InSysDialogs()
    {
        // The timer fires only while an event loop runs, which a modal dialog provides; the dialog
        // is found within about 5 ms of being shown.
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
    // Looks through the top-level windows for a visible error dialog not yet answered, records it
    // and queues the click.
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<TfrmExtErrorDlg*>(w);
            if (!d || !d->isVisible() || d->property("answered").toBool())
                continue;
            // Marked before anything else happens: the click comes later, and before may run an
            // event loop, so another tick could otherwise find the same dialog and use up a second
            // answer.
            d->setProperty("answered", true);
            Seen s;
            s.title = d->windowTitle();
            s.text = d->ErrText->toPlainText();
            for (QPushButton* b : {d->btnOK, d->btnRetry, d->btnCancel, d->btnOffline})
                if (b->isVisible())
                    s.buttons << b->objectName();
            seen << s;
            if (before)
                before(s);
            // Taken after before has run, so that callback can still add or change the answers.
            const QString a = answers.isEmpty() ? QString() : answers.takeFirst();
            // An empty or unknown answer means Cancel. If the chosen button is hidden, the next
            // line but one falls back: with no answers left and a dialog showing only OK, Cancel
            // is picked first, found hidden, and OK is clicked.
            QPushButton* b = a == u"Retry" ? d->btnRetry : a == u"OK" ? d->btnOK : d->btnCancel;
            if (!b->isVisible())
                b = d->btnCancel->isVisible() ? d->btnCancel : d->btnOK;
            // Queued, so Poll() returns before the dialog closes. With the button as context the
            // click is dropped if the button is destroyed first.
            QTimer::singleShot(0, b, &QPushButton::click);
        }
    }
    QTimer timer;
};

// What Bill() writes; a test names just the fields that differ, as in {.bonusPay = 30}.
struct InSysBill {
    int subtype = 40;
    int status = 0;
    QString card = kScan;     // the InSystems card on the bill (BILL_CARDS, type 373); empty: none
    int bonusPay = 0;
    int bonusAdd = 0;
    // Null is written as a database null, which is not the same as 0.
    QVariant bonusAct;
    bool noDiscount = false;
};

class InSysFixture : public DiscountDbFixture {
protected:
    void SetUp() override
    {
        // Counts the tests within the process, so each has a folder of its own (insys-1, insys-2)
        // and LogOf() does not read another test's logs.
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/insys-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        db = kel::test::TestDatabase::create();
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = kInSysPos;
        SetSaleWindow(&window);
        ClearExtDiscountRegistry();
        // The presenter captures this fixture, so TearDown has to replace it before the fixture is
        // gone.
        SetDiscountErrorPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
        insys.SetSession(kSession);
        insys.SetCustomer(kCompany);
        insys.AddPerson({.Id = QStringLiteral("person-1"), .Name = QStringLiteral("Анна"), .Surname = QStringLiteral("Петрова"),
                         .FullName = QStringLiteral("Анна Петрова"), .Gender = 2, .Birthday = QStringLiteral("1985-03-08T00:00:00"),
                         .Phone = QStringLiteral("79161234567"), .EMail = QStringLiteral("anna@example.ru")});
        // A balance with a fraction, while the service books operations in whole points. The
        // second card has no owner.
        insys.AddCard({.Id = kCardId, .ScanCode = kScan, .Number = QStringLiteral("0001"),
                       .Amount = *Money::parse(QStringLiteral("500.75")), .OwnerId = QStringLiteral("person-1")});
        insys.AddCard({.Id = kCardId2, .ScanCode = kScan2, .Number = QStringLiteral("0002"), .Amount = Money::fromUnits(200)});
        Settings();
        // Written for each test, as the address belongs to this test's own server.
        WriteIni(insys.Url());
    }
    void TearDown() override
    {
        // An unexpected dialog would be answered by Cancel and pass unnoticed; this check makes it
        // fail the test and prints its text.
        if (!dialogsExpected) {
            EXPECT_TRUE(dialogs.seen.isEmpty()) << Shown();
        }
        // The module goes first, while its connection and the hooks still exist; owner, the parent
        // given to the connection, goes before the database.
        module.reset();
        TdmInSystems::SetIniFile({});
        SetDiscountErrorPresenter({});
        ClearExtDiscountRegistry();
        SetSaleWindow(nullptr);
        owner.reset();
        db.reset();
        TLogger::Reset();
    }

    // A null argument stores a database null. The update has no condition, so it sets each row of
    // INTEGRATION; arguments left out return to the defaults.
    void Settings(const QVariant& company = kCompany, const QVariant& apt = kApt, const QVariant& session = kSession)
    {
        const auto v = [](const QVariant& x) { return x.isNull() ? kel::fb::Value() : kel::fb::Value(x.toString()); };
        exec(QStringLiteral("update INTEGRATION set INSYS_PRED_ID = ?, INSYS_APT_ID = ?, INSYS_SESSION = ?"),
             {v(company), v(apt), v(session)});
    }
    // KelDB.ini of the test's folder with [InSystems] URL (none: the key left out).
    void WriteIni(const QString& url, bool withKey = true)
    {
        const QString file = dir + QStringLiteral("/KelDB.ini");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Db]\r\nPath=localhost:pos\r\n[InSystems]\r\n");
        if (withKey)
            f.write("URL=" + url.toUtf8() + "\r\n");
        // Closed first, so the whole text is on disk before the module is pointed at the file.
        f.close();
        TdmInSystems::SetIniFile(file);
    }
    // The old module is destroyed before the new one is built, so two never exist together;
    // references to the earlier one end here. The 2000 ms timeout keeps a planted Hang from
    // holding up the test for long.
    TdmInSystems& Make()
    {
        module.reset();
        module = std::make_unique<TdmInSystems>(nullptr);
        module->restClient->SetTimeoutMs(2000);
        return *module;
    }
    TdmInSystems* m() { return module.get(); }
    // The card as the cashier presents it: checked with the service, the tables filled.
    TCardInfo Present(const QString& scan = kScan)
    {
        // Only the number is filled in beforehand; the rest of the returned card is what
        // ValidateCard left in it. Make() must have run, as m() is null until then.
        TCardInfo card;
        card.CardNum = scan;
        m()->ValidateCard(card);
        return card;
    }

    // Calling it again for the same document overwrites its DOCS and BILLS rows. Cards are matched
    // by number and document, so a different card adds a second row, and an empty one leaves
    // earlier rows in place.
    void Bill(qint64 docId, const InSysBill& s)
    {
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS) "
                            "values (?, 40, ?, '1', current_date, 21, 11, ?) matching (DOC_ID)"),
             {(long long)docId, s.subtype, s.status});
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, PAYMENT, PAID, BONUS_ACT, BONUS_PAY, BONUS_ADD, NO_DISCOUNT, "
                            "DISCOUNT) values (?, 1, 0, ?, ?, ?, ?, 0) matching (DOC_ID)"),
             {(long long)docId, s.bonusAct.isNull() ? kel::fb::Value() : kel::fb::Value(s.bonusAct.toInt()), s.bonusPay,
              s.bonusAdd, s.noDiscount ? 1 : 0});
        if (!s.card.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, 373, 4) "
                                "matching (CARD_NUM, DOC_ID)"),
                 {s.card, (long long)docId});
    }
    // The print: the bill closed, as the registration commits it.
    void Close(qint64 docId) { exec(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {(long long)docId}); }
    // The start removes a bill the register did not print.
    void Remove(qint64 docId)
    {
        // The reverse of the order in which Bill() writes: the rows that refer to the document go
        // first, DOCS last.
        for (const char* t : {"BILL_CARDS", "BILL_TRANSACT", "BILLS", "DOCS"})
            exec(QStringLiteral("delete from %1 where DOC_ID = ?").arg(QString::fromLatin1(t)), {(long long)docId});
    }

    // Rows of a statement on an attachment of its own, one text per row ("a|b|c", null as "-").
    QStringList Rows(const QString& sql, const kel::fb::Params& params = {})
    {
        // A separate attachment and transaction see only what was committed, so work the module
        // still holds open does not appear. A null and a stored "-" look alike in the result.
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
    // The bill's journal: "OP|CARD_NUM|BONSUM|TGUID" by TID.
    QStringList Journal(qint64 docId)
    {
        // Ordered by TID, so a test can compare the sequence of steps; an empty list means nothing
        // is waiting for this bill.
        return Rows(QStringLiteral("select OP, CARD_NUM, BONSUM, TGUID from BONUS_DELAY_OPS where DOC_ID = ? and BS_ID = 'InSystems' "
                                   "order by TID"),
                    {(long long)docId});
    }
    // BILL_TRANSACT: "BILL_GUID|CONF_TOKEN|OK_CODE", "none" without a row.
    QString Transact(qint64 docId)
    {
        const QStringList r = Rows(QStringLiteral("select BILL_GUID, CONF_TOKEN, OK_CODE from BILL_TRANSACT where DOC_ID = ?"),
                                   {(long long)docId});
        return r.isEmpty() ? QStringLiteral("none") : r.first();
    }
    QStringList CalcCalls(qint64 docId)
    {
        return Rows(QStringLiteral("select CARD_NUM from KM_EXT_DISCOUNT_INSYS_CALLS where DOC_ID = ? order by ID"), {(long long)docId});
    }
    // The cash operations the service booked: "Type CardId Amount".
    QStringList Ops() const
    {
        // In booking order, for example "Outcome card-1 30". A repeated key adds no entry, as the
        // service books it once.
        QStringList out;
        for (const auto& o : insys.Operations())
            out << QStringLiteral("%1 %2 %3").arg(o.Type, o.CardId).arg(o.Amount);
        return out;
    }
    // A negative k counts from the end: with three calls, -1 is index 2, the latest, and k may run
    // from -3 to 2. A path never called gives an empty object.
    QJsonObject Body(const QString& path, int k = -1) const
    {
        const auto calls = insys.Calls(path);
        if (calls.isEmpty())
            return {};
        return calls[k < 0 ? calls.size() + k : k].Body;
    }
    // Every line of the log files named by the pattern (the logs are written in UTF-8).
    QString LogOf(const QString& pattern) const
    {
        // Joins the files in the order the iterator finds them, so the result suits a search for a
        // text, not a check of order between files.
        QString all;
        QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
    // The pattern applies to file names only, so the folder's own name, which also starts with
    // insys, does not bring in other logs.
    QString ModuleLog() const { return LogOf(QStringLiteral("insys*")); }

    // Forgets the dialogs so far and marks further ones as expected for the rest of the test,
    // which also turns off the check in TearDown. Answers are to be set after this call, as it
    // clears them.
    void ResetDialogs()
    {
        dialogs.seen.clear();
        dialogs.answers.clear();
        dialogs.before = {};
        dialogsExpected = true;
    }
    std::string Shown() const { return dialogs.Texts().join(QStringLiteral(" / ")).toStdString(); }

    QString dir;
    InSysDialogs dialogs;
    bool dialogsExpected = false;
    kel::test::FakeInSysServer insys;
    InSysSaleWindow window;
    // Empty until Make().
    std::unique_ptr<TdmInSystems> module;
};

} // namespace test
} // namespace kel::pos
