/*
 * Prepares, for each test, a database, global hooks and a simulated client, then leaves the test
 * to store bills, create the module and read back what happened. Control runs from StoreBill
 * through Make and Validate or other module calls; the module's effects are then read from the
 * tables, the sale window's log, the client's call list and the lists of recorded messages. Make
 * has to come before the helpers that use the module, and Sim works only once the module has asked
 * for its client. Dialog answers must be armed before the step that opens the dialog. Hooks and
 * user globals are process-wide, so TearDown puts them back before the next test.
 */
#pragma once
// The AptekaLoyalty module over an embedded database built from every fixture file and the
// simulated workstation client (its state in a file of the test's folder): the module made as
// the manager makes it, the card module for card types, the scriptable register for the slip,
// a sale window that records what the module did to the bill and calculates it again on a
// refresh, questions and errors answered and recorded, the module's log in the test's folder.
#include "../../foundation/db/EmbeddedConnect.h"
#include "clock/Clock.h"
#include "text/CodePage.h"
#include "DialogDriver.h"
#include "FakeSaleModule.h"
#include "Printers.h"
#include "ScriptKkm.h"
#include "SimPOSProcessAX.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtErrorDlg.h"
#include "fb/Transaction.h"
#include "foundation/CommandLine.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "loyalty/aptekaloyalty/AptekaLoyalty.h"
#include "loyalty/aptekaloyalty/POSProcessAX.h"
#include "loyalty/smscode/SmsCodeDlg.h"
#include "sale/DisCardDM.h"
#include "receipt/KkmBase.h"
#include "receipt/SaleWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kel::pos::test {

inline constexpr int kAptType = 366;
inline const QString kAptCard = QStringLiteral("27700001");
inline const QString kAptPhone = QStringLiteral("79161234567");

// The sale window: cards go into BILL_CARDS, a refresh lets the module calculate the bill and
// reads the bill row again; the bill row holds what the AptekaLoyalty window binds.
class AptSaleWindow : public ISaleWindow {
public:
    QStringList Log;
    std::unique_ptr<TMemTable> Bill;
    std::function<void()> OnRefresh;
    std::function<void(const TCardInfo&)> OnAdd;

    // The values follow the order in which the fields were added: BONUS_BEFORE starts as null, the
    // other three as 0. A new field needs its value in the same position.
    AptSaleWindow()
    {
        Bill = std::make_unique<TMemTable>();
        for (const char* f : {"BONUS_BEFORE", "BONUS_ADD", "BONUS_PAY", "BONUS_ACT"})
            Bill->AddField(QString::fromLatin1(f), ftInteger);
        Bill->Open();
        Bill->AppendRecord({QVariant(), 0, 0, 0});
    }
    void AddCard(TCardInfo& c, bool ShowDlg) override
    {
        // Logged before OnAdd runs, so the line shows the card as the module passed it, even if
        // the callback then acts on the bill. The text ends in " dlg" only when ShowDlg is true.
        Log << QStringLiteral("add %1 type %2 kind %3 eds %4 ext %5 all %6 enable %7%8")
                   .arg(c.CardNum)
                   .arg(c.CardType)
                   .arg(c.CardKind)
                   .arg(c.EDS_ID)
                   .arg(int(c.ExtDiscount))
                   .arg(c.BonusSumAll)
                   .arg(c.BonusSumEnable)
                   .arg(ShowDlg ? QStringLiteral(" dlg") : QString());
        if (OnAdd)
            OnAdd(c);
    }
    void DeleteCard(const QString& CardNum) override { Log << QStringLiteral("delete %1").arg(CardNum); }
    void RefreshBill(int) override
    {
        // The argument is ignored and the bill is recalculated only by what the test puts in
        // OnRefresh; with it unset, a refresh leaves just this log entry.
        Log << QStringLiteral("refresh");
        if (OnRefresh)
            OnRefresh();
    }
    // Recorded under its own text and does not run OnRefresh, so a test can tell the two kinds of
    // refresh apart.
    void InternalRefreshBill() override { Log << QStringLiteral("internal refresh"); }
    void AltChoice(qint64) override {}
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    // The same department number that StoreBill writes to DEP_ID; change both together.
    int BillDepID() override { return 11; }
    void CancelBill(int, qint64) override {}
    TDataSet* BillDataSet() override { return Bill.get(); }
};

class AptekaFixture : public ::testing::Test {
protected:
    // Both document numbers are above 2,147,483,647, so any step that squeezes an id into a signed
    // 32-bit integer shows up as a wrong document.
    static constexpr qint64 kDoc = 3'660'000'101;
    static constexpr qint64 kBack = 3'660'000'102;

    void SetUp() override
    {
        // The counter gives each test in the process its own folder. It starts again at 1 in a new
        // process, so the folder is emptied first to drop the state and logs of an earlier run.
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/apteka-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        stateFile = dir + QStringLiteral("/pax.json");
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        SetCmdLineArgs({QStringLiteral("KelPos")});

        db = kel::test::TestDatabase::create();
        // Written before the connection is opened and before Make constructs the module, so both
        // start with the integration row already set.
        exec(QStringLiteral("update INTEGRATION set APT_LOYAL_ON = 1, APT_LOYAL_ID = 5, "
                            "APT_LOYAL_SUPPORT = 'Поддержка: 8-800-000-00-00'"));
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 7;
        // StoreBill writes the same 17 to USER_ID, so stored bills belong to the current user.
        glUserID = 17;
        glUserName = QStringLiteral("Иванова А.А.");
        new TdmSale(owner.get());
        cards = new TdmDisCard(owner.get());
        SetSaleWindow(&sale);
        // The driver is registered once per process, while its script is reset and the register
        // created anew for each test.
        static bool kkmRegistered = false;
        if (!kkmRegistered) {
            RegisterScriptKkm();
            kkmRegistered = true;
        }
        KkmScript().Reset();
        CreateKKM(ScriptKkmDriver);

        // Yes is returned whenever it is among the offered buttons, otherwise Ok: a Yes/No
        // question gets Yes, a plain notice gets Ok. A test of the refusing branch has to set its
        // own hook.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            asked << text;
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        // Rethrowing recovers the exception's type. EAbort is caught first and leaves no entry, so
        // an empty shown list does not rule out a silent abort.
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
            } catch (const std::exception& x) {
                shown << GetDisplayMessage(x);
            }
        });
        SetDiscountErrorPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
        AnswerExtErrors();

        // The balance of 1000 agrees with the BONUS_BEFORE that StoreBill writes; keep the two
        // equal when changing either.
        st.AddCard({.Card = kAptCard, .Phone = kAptPhone, .LastName = QStringLiteral("Петрова"),
                    .FirstName = QStringLiteral("Анна"), .MiddleName = QStringLiteral("Сергеевна"),
                    .Email = QStringLiteral("anna@example.ru"), .Birthday = QDate(1980, 5, 17), .Gender = 2,
                    .Balance = QStringLiteral("1000"), .PersonalMessage = QStringLiteral("С днём рождения!"),
                    .CashierMessage = QStringLiteral("Предложите витамины"),
                    .ChequeMessage = QStringLiteral("Спасибо, что выбираете нашу аптеку. Ждём вас снова")});
        // The state is saved when the module asks for a client, not here, so a test may still edit
        // st until then. Another request writes st to the file again and moves pax to the new
        // client. The caller owns the client; pax only observes it.
        SetPOSProcessAXFactory([this] {
            st.Save(stateFile);
            auto sim = std::make_unique<TSimPOSProcessAX>(stateFile);
            pax = sim.get();
            return sim;
        });
    }
    void TearDown() override
    {
        // Pollers go first, so no timer can fire into a dialog or a fixture that is being taken
        // apart.
        pollers.reset();
        // Runs pending deleteLater calls while the owner and the database still exist, since
        // destructors may need them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        module = nullptr;
        pax = nullptr;
        // The factory and the hooks below capture this fixture, or point to its sale window, and
        // would dangle in the next test if left set.
        SetPOSProcessAXFactory({});
        SetSaleWindow(nullptr);
        SetDataErrorHandler({});
        SetDiscountErrorPresenter({});
        SetMessageBoxHook({});
        // The owner goes before the database because the connection made with it is open on the
        // database's file.
        owner.reset();
        db.reset();
        TLogger::Reset();
        glUserID = 0;
        glUserName.clear();
        QLocale::setDefault(QLocale::c());
    }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }

    // Not called by SetUp, so a test can first change settings, bills or st. The module is handed
    // to owner, and the pointer kept here is only for access.
    TdmAptekaLoyalty& Make()
    {
        module = new TdmAptekaLoyalty(owner.get());
        return *module;
    }
    // The simulated client's state as the module left it.
    TSimAptekaState& Sim() { return pax->State(); }

    // The price is kept as text and parsed into Money when stored, which avoids binary rounding of
    // amounts such as "100.00".
    struct Line { int num; qint64 iid; int qtty; const char* price; };
    // A sale bill (or a return of ref) with lines, the card on it when given.
    void StoreBill(qint64 docId, const QString& card, QList<Line> lines = {{1, 3660000001, 2, "100.00"}, {2, 3660000002, 1, "50.00"}},
                   int subtype = 40, qint64 refId = 0, QVariant bonusAct = {}, bool noDiscount = false)
    {
        // Storing a document again updates its row and sets STATUS back to 0. A refId of 0 is
        // stored as null, meaning no source document.
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                            "values (?, 40, ?, '1', current_date, 17, 11, ?, 0) matching (DOC_ID)"),
             {(long long)docId, subtype, refId ? kel::fb::Value((long long)refId) : kel::fb::Value()});
        // An unset bonusAct is stored as null, which stays distinct from an explicit 0.
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, PAYMENT, PAID, BONUS_ACT, BONUS_BEFORE, BONUS_PAY, BONUS_ADD, "
                            "NO_DISCOUNT, DISCOUNT) values (?, 1, 0, ?, 1000, 0, 0, ?, 0) matching (DOC_ID)"),
             {(long long)docId, bonusAct.isNull() ? kel::fb::Value() : kel::fb::Value(bonusAct.toInt()), noDiscount ? 1 : 0});
        for (const Line& l : lines)
            exec(QStringLiteral("update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) "
                                "values (?, ?, ?, ?, (select DIVISOR from ITEMS where IID = ?), ?, 10) matching (DOC_ID, NUM)"),
                 {(long long)docId, l.num, (long long)l.iid, l.qtty, (long long)l.iid,
                  *Money::parse(QString::fromLatin1(l.price))});
        if (!card.isEmpty())
            PutCard(docId, card);
    }
    void PutCard(qint64 docId, const QString& card)
    {
        // Repeating the same card on a document updates its row, while a different card adds
        // another row, also with NUM 1.
        exec(QStringLiteral("update or insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, ?, 4) "
                            "matching (CARD_NUM, DOC_ID)"),
             {card, (long long)docId, kAptType});
    }
    void Close(qint64 docId)
    {
        // Marks the bill paid and the document closed straight in the tables; the module is not
        // called.
        exec(QStringLiteral("update BILLS set PAID = 1 where DOC_ID = ?"), {(long long)docId});
        exec(QStringLiteral("update DOCS set STATUS = 2, CLOSEDATE = current_timestamp where DOC_ID = ?"), {(long long)docId});
    }
    // The card read in as the card check does it.
    TCardInfo Validate(const QString& card = kAptCard)
    {
        TCardInfo c;
        c.CardNum = card;
        // Only the number is filled in beforehand, so whatever else the returned card holds beyond
        // its defaults came from the module. Make must have been called.
        module->ValidateCard(c);
        return c;
    }

    QStringList Rows(const QString& sql, const kel::fb::Params& params = {})
    {
        // Reads in a transaction of its own, so changes the module has not committed stay
        // invisible. Each row becomes one string: values 5, null and 7 give "5|-|7", while an
        // empty string gives an empty column.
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
    QString Transact(qint64 docId)
    {
        // "none" means there is no row at all; a row whose two columns are null reads "-|-".
        const QStringList r = Rows(QStringLiteral("select CONF_TOKEN, OK_CODE from BILL_TRANSACT where DOC_ID = ?"), {(long long)docId});
        return r.isEmpty() ? QStringLiteral("none") : r.first();
    }
    QStringList Queue()
    {
        return Rows(QStringLiteral("select DOC_ID, OP, BS_ID, TGUID, CARD_NUM from BONUS_DELAY_OPS order by TID"));
    }
    QString Bonus(qint64 docId)
    {
        // For an unknown document value(0) gives an empty string instead of reading past the end
        // of the list.
        return Rows(QStringLiteral("select BONUS_ADD, BONUS_PAY from BILLS where DOC_ID = ?"), {(long long)docId}).value(0);
    }
    QStringList Lines(qint64 docId)
    {
        return Rows(QStringLiteral("select NUM, RSUM, DISCSUM, BONSUM, ASUM from DOCITEM_V where DOC_ID = ? order by NUM"),
                    {(long long)docId});
    }
    QStringList ExtCalls(qint64 docId)
    {
        return Rows(QStringLiteral("select UKIND, CARD_NUM from KM_EXT_DISCOUNT_CALLS where DOC_ID = ? order by ID"),
                    {(long long)docId});
    }
    // The client's calls of one name since the mark (the arguments in brackets).
    QStringList CallsOf(const QString& call, int from = 0)
    {
        QStringList out;
        const QStringList& all = Sim().Calls;
        // The name is compared whole with the text before the first bracket, so asking for "Get"
        // does not match "GetCard(1)". The full text with arguments is returned.
        for (int i = from; i < all.size(); ++i)
            if (all[i].section(u'(', 0, 0) == call)
                out << all[i];
        return out;
    }
    // Take it before a step and pass it to CallsOf: with 4 calls recorded it returns 4, and the
    // search starts at index 4, the first new call.
    int Mark() { return int(Sim().Calls.size()); }
    QString ModuleLog() const
    {
        QFile f(module->Logger()->LogFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());   // the module logs in UTF-8 like the program
    }

    // Runs steps on the first shown window of class T; the polling ends with the test.
    template <class T> void When(std::function<void(T*)> steps, int attempts = 500)
    {
        // Each look is a single 10 ms timer that arms the next one, about five seconds in all by
        // default. A modal dialog blocks its caller but still runs timers, which is why this is
        // armed beforehand. If no window appears, the steps are silently skipped, so a test should
        // check their effect.
        QTimer::singleShot(10, pollers.get(), [this, steps = std::move(steps), attempts]() mutable {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<T*>(w); d && d->isVisible()) {
                    steps(d);
                    return;
                }
            if (attempts > 0)
                When<T>(std::move(steps), attempts - 1);
        });
    }
    // The SMS code dialog answered with the code (empty: cancelled).
    void AnswerSms(const QString& code)
    {
        // The code is captured by value because the steps run after this function has returned.
        When<TfrmSmsCode>([code](TfrmSmsCode* s) {
            if (code.isEmpty()) {
                s->btnCancel->click();
                return;
            }
            s->edSMS->setText(code);
            s->btnOk->click();
        });
    }
    // The outside-service error dialog: OK, its text recorded.
    void AnswerExtErrors()
    {
        // Unlike When, this timer repeats for the whole test, so any number of error dialogs are
        // answered in turn.
        auto* timer = new QTimer(pollers.get());
        timer->setInterval(15);
        QObject::connect(timer, &QTimer::timeout, [this] {
            // A dialog can still be visible at the next tick after being answered; the answered
            // list keeps it from being recorded twice.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TfrmExtErrorDlg*>(w); d && d->isVisible() && !answered.contains(d)) {
                    answered << d;
                    extErrors << d->ErrText->toPlainText();
                    extTitles << d->windowTitle() + QStringLiteral(" | ") + d->SupportText->toPlainText();
                    // The texts are read before this, while the dialog is certain to exist.
                    d->SetModalResult(mrOk);
                }
        });
        timer->start();
    }

    QString dir, stateFile;
    // Parent of all polling timers, created with the fixture so that SetUp can already use it;
    // destroying it cancels them all.
    std::unique_ptr<QObject> pollers = std::make_unique<QObject>();
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    TdmDisCard* cards = nullptr;
    TdmAptekaLoyalty* module = nullptr;
    // The starting state for the client. Once the client exists, read its state through Sim, as st
    // does not follow it.
    TSimAptekaState st;
    TSimPOSProcessAX* pax = nullptr;
    AptSaleWindow sale;
    // Entries of extErrors and extTitles with the same index belong to the same dialog.
    QStringList asked, shown, extErrors, extTitles;
    // QPointer turns null when its dialog is deleted, so a later dialog created at the same
    // address is not mistaken for one already answered.
    QList<QPointer<QWidget>> answered;
};

} // namespace kel::pos::test
