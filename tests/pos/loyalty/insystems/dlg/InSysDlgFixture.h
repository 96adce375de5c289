/*
 * Builds a complete per-test world for the InSystems module and records what the module does to
 * it. SetUp writes the ini, fills the database, creates the data modules under one owner object
 * and plants persons and cards in the fake service; a test then stores a bill, calls Make and runs
 * an operation. Modal windows are driven by timers: a test registers its steps with When before
 * the blocking call, and they run while that call processes events. Results are read afterwards
 * from sale.Log, shown, extErrors, extButtons and the service's recorded calls. TearDown undoes
 * the process-wide settings, stopping the timers first and dropping the database after its users.
 */
#pragma once
// The InSystems module's dialog operations over an embedded database (sale, card, MAXMA and
// InSystems areas) and the fake InSystems service on 127.0.0.1: the module made as the manager
// makes it (its address in a KelDB.ini of the test's own), the card module for card types, a
// sale window that records the cards put on the bill and holds the bill row the dialog binds,
// every error shown recorded, the outside-service error dialogs answered from a list.
#include "../../../foundation/db/EmbeddedConnect.h"
#include "FakeInSysServer.h"
#include "FakeSaleModule.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/AppGlobals.h"
#include "foundation/CommandLine.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "loyalty/insystems/InSystems.h"
#include "sale/DisCardDM.h"
#include "receipt/SaleWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kel::pos::test {

// Area names handed to TestDatabase::create, kept in ascending order of their prefixes.
inline QStringList InSysDlgAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
            QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"),
            QStringLiteral("28-pos-loyalty-display"), QStringLiteral("30a-pos-goods-stock"),
            QStringLiteral("32a-pos-salewin-bill"), QStringLiteral("35b-pos-discards"), QStringLiteral("36b-pos-maxma"),
            QStringLiteral("36d-pos-insystems")};
}

// Card types of system 5 (36d): 373 the default; 374 for scan codes from "B" (set here).
inline constexpr int kInSysType = 373;
inline constexpr int kInSysType2 = 374;

// The sale window as the module sees it: what it did to the bill, in order, and the bill row.
class InSysSaleRecorder : public ISaleWindow {
public:
    // One entry per recorded call, in call order. FindClient itself adds an entry, so tests clear
    // the log before the step they want to check.
    QStringList Log;
    // Owned here; BillDataSet hands out only a raw pointer, so the recorder has to outlive a
    // window that uses the row.
    std::unique_ptr<TMemTable> Bill;
    // Optional hook run after "refresh" is logged; left empty, RefreshBill only logs.
    std::function<void()> OnRefresh;

    InSysSaleRecorder()
    {
        Bill = std::make_unique<TMemTable>();
        // The order of the fields matters: AppendRecord below fills them by position, these six
        // integers first and then NO_DISCOUNT.
        for (const char* f : {"BONUS_BEFORE", "BONUS_ENABLE", "BONUS_ADD", "BONUS_PAY", "BONUS_ACT", "BONUS_LIMIT"})
            Bill->AddField(QString::fromLatin1(f), ftInteger);
        Bill->AddField(QStringLiteral("NO_DISCOUNT"), ftBoolean);
        Bill->Open();
        // By position: BONUS_BEFORE 40, BONUS_ENABLE null, BONUS_ADD 6, BONUS_PAY 0, BONUS_ACT 0,
        // BONUS_LIMIT null, NO_DISCOUNT false. A null BONUS_LIMIT stands for no limit, the same
        // state the window restores when 0 is typed.
        Bill->AppendRecord({40, QVariant(), 6, 0, 0, QVariant(), false});
    }
    void AddCard(TCardInfo& c, bool ShowDlg) override
    {
        // The tests compare this text whole, for example "add A00000000000001 type 373 kind 4 eds
        // 5 ext 1 all 12 enable 12". The " dlg" ending appears only when ShowDlg is true, so an
        // expected text without it also checks that false was passed.
        Log << QStringLiteral("add %1 type %2 kind %3 eds %4 ext %5 all %6 enable %7%8")
                   .arg(c.CardNum)
                   .arg(c.CardType)
                   .arg(c.CardKind)
                   .arg(c.EDS_ID)
                   .arg(int(c.ExtDiscount))
                   .arg(c.BonusSumAll)
                   .arg(c.BonusSumEnable)
                   .arg(ShowDlg ? QStringLiteral(" dlg") : QString());
    }
    void DeleteCard(const QString& CardNum) override { Log << QStringLiteral("delete %1").arg(CardNum); }
    void RefreshBill(int) override
    {
        Log << QStringLiteral("refresh");
        if (OnRefresh)
            OnRefresh();
    }
    // A different text from "refresh", so counting exact "refresh" entries does not include these
    // calls.
    void InternalRefreshBill() override { Log << QStringLiteral("internal refresh"); }
    // This method and CancelBill do nothing and leave no entry in Log, so a test cannot tell that
    // they were called.
    void AltChoice(qint64) override {}
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    int BillDepID() override { return 0; }
    void CancelBill(int, qint64) override {}
    TDataSet* BillDataSet() override { return Bill.get(); }
};

// Googletest makes a new fixture object for each test, so the recorders, the planted answers and
// the fake service start fresh; what is static or global has to be restored in TearDown.
class InSysDlgFixture : public ::testing::Test {
protected:
    // Larger than a signed 32-bit integer can hold (2,147,483,647): narrowed to 32 bits it would
    // become -594,867,195, so a lost qint64 on the way shows as a bill not found.
    static constexpr qint64 kDocId = 3'700'000'101;
    // Cards of the fake service.
    inline static const QString kScan = QStringLiteral("A00000000000001");     // activated, owner p-own
    inline static const QString kScanNew = QStringLiteral("A00000000000002");  // not activated, no owner
    inline static const QString kScanB = QStringLiteral("B00000000000003");    // type 374, activated
    // Ten digits without the leading 7. The service's person is planted with the 7 in front, as
    // 79161234567.
    inline static const QString kOwnerPhone = QStringLiteral("9161234567");

    void SetUp() override
    {
        // Static, so it counts across the tests of one process and gives each its own directory:
        // insys-dlg-1, insys-dlg-2 and so on. A directory left by an earlier run under the same
        // name is removed first.
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/insys-dlg-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        SetCmdLineArgs({QStringLiteral("KelPos")});
        // Windows keep their settings under the program's key.
        glAppKey = QStringLiteral("POS");

        // The file has to be written and closed before SetIniFile, and SetIniFile called before
        // Make, so that the module finds the fake service's address.
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[InSystems]\r\nURL=%1\r\n").arg(insys.Url()).toUtf8());
        ini.close();
        TdmInSystems::SetIniFile(ini.fileName());

        db = kel::test::TestDatabase::create(InSysDlgAreas());
        // The tests look for these values in the requests: company-1 as IdContractor and session-1
        // in the X-SESSION_ID header.
        exec(QStringLiteral("update INTEGRATION set INSYS_PRED_ID = 'company-1', INSYS_APT_ID = 'apt-5', "
                            "INSYS_SESSION = 'session-1' where ID = 1"));
        // With this prefix kScanB is put on the bill as type 374, while the codes starting with
        // "A" get 373.
        exec(QStringLiteral("update DIS_CARD_TYPE set NUM_PREFIX = 'B' where CARDTYPE = 374"));
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 7;
        glUserID = 17;
        glUserName = QStringLiteral("Иванова А.А.");
        // The pointer is not kept: the owner object is passed as parent, and TearDown ends the
        // module by resetting the owner.
        new TdmSale(owner.get());
        cards = new TdmDisCard(owner.get());
        // Registers a raw pointer to a fixture member, so TearDown must clear it before the
        // fixture is destroyed.
        SetSaleWindow(&sale);

        insys.AddPerson({.Id = QStringLiteral("p-own"), .IdContractor = QStringLiteral("company-1"),
                         .Name = QStringLiteral("Анна"), .Surname = QStringLiteral("Петрова"),
                         .Patronymic = QStringLiteral("Ивановна"), .FullName = QStringLiteral("Анна Ивановна Петрова"),
                         .Gender = 2, .Birthday = QStringLiteral("1985-04-12T00:00:00"),
                         .Phone = QStringLiteral("7") + kOwnerPhone, .EMail = QStringLiteral("anna@example.org")});
        // The fraction is deliberate data for the checks: 12.75 reaches the sale window as 12, cut
        // and not rounded to 13.
        insys.AddCard({.Id = QStringLiteral("c1"), .ScanCode = kScan, .Number = QStringLiteral("1001"),
                       .Amount = *Money::parse(u"12.75"), .IsActive = true, .OwnerId = QStringLiteral("p-own")});
        // No OwnerId here, so after a search for this card the client table is in insert state and
        // the questionnaire adds a new person.
        insys.AddCard({.Id = QStringLiteral("c2"), .ScanCode = kScanNew, .Number = QStringLiteral("1002"),
                       .Amount = Money::fromUnits(0), .IsActive = false});
        insys.AddCard({.Id = QStringLiteral("c3"), .ScanCode = kScanB, .Number = QStringLiteral("1003"),
                       .Amount = Money::fromUnits(40), .IsActive = true});

        // EAbort is caught first and adds nothing, so an empty list means that no message was due,
        // even if an operation was aborted. Other standard exceptions are recorded with their
        // display text.
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
            } catch (const std::exception& x) {
                shown << GetDisplayMessage(x);
            }
        });
        // Started for every test, so an outside-service error dialog cannot block a test that
        // planned no answer.
        AnswerExtErrors();
    }
    void TearDown() override
    {
        // Must come first: the timers belong to this object, and a pending step could otherwise
        // act on windows that are being closed below.
        pollers.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        // Deferred deletions normally wait for an event loop, which does not run here; sending
        // them now destroys such widgets while the modules and the database still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        module = nullptr;
        SetSaleWindow(nullptr);
        SetDataErrorHandler({});
        TdmInSystems::SetIniFile({});
        // The modules and the connection go before the database they work on.
        owner.reset();
        db.reset();
        TLogger::Reset();
        glUserID = 0;
        glUserName.clear();
    }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }

    // Separate from SetUp so that a test can prepare its bill first. The owner object keeps the
    // module; a second call would only move the pointer, and the earlier module would live until
    // TearDown.
    TdmInSystems& Make()
    {
        module = new TdmInSystems(owner.get());
        return *module;
    }

    // A sale bill of the database, holding the card when one is given.
    void StoreBill(const QString& card = {}, bool noDiscount = false)
    {
        // "Update or insert" lets a test store the same bill again without a duplicate key.
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (?, 40, 40, 0) matching (DOC_ID)"),
             {(long long)kDocId});
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, NO_DISCOUNT) values (?, ?) matching (DOC_ID)"),
             {(long long)kDocId, noDiscount ? 1 : 0});
        // An empty card leaves BILL_CARDS as it is and does not remove a card stored earlier. The
        // card is stored as type 373 whatever its prefix.
        if (!card.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (DOC_ID, CARD_NUM, CARDTYPE, CARDKIND) values (?, ?, ?, 4) "
                                "matching (DOC_ID, CARD_NUM)"),
                 {(long long)kDocId, card, kInSysType});
    }

    // The bodies the service got on a path, as sent (raw bytes) and as parsed.
    QList<QByteArray> RawBodies(const QString& path) const
    {
        QList<QByteArray> out;
        for (const auto& c : insys.Calls(path))
            out << c.Request.body;
        return out;
    }

    // Runs steps on the first shown window of class T; the polling ends with the test.
    template <class T> void When(std::function<void(T*)> steps, int attempts = 500)
    {
        // Tries every 10 ms, up to 500 more times after the first, so about five seconds. If the
        // window does not show by then, the steps are dropped without a failure; a test should
        // therefore check something the steps set. Locals captured by reference must live until
        // the steps have run.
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
    // Types text into a control as the keyboard would.
    static void Type(QWidget* w, const QString& text)
    {
        // The events carry text but key code 0 and go straight to the widget, without needing
        // focus. They are handled before sendEvent returns, and an empty text sends nothing.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
    static void Key(QWidget* w, int key)
    {
        // The reverse of Type: a key code without text, for keys such as Enter that act and do not
        // insert.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }

    // The outside-service error dialog: answered with the next planted result, Cancel when none
    // is planted; its text and buttons recorded.
    void AnswerExtError(int result) { extAnswers.push_back(result); }
    void AnswerExtErrors()
    {
        auto* timer = new QTimer(pollers.get());
        timer->setInterval(15);
        QObject::connect(timer, &QTimer::timeout, [this] {
            // A dialog can still be visible at the next tick after it got its result; the answered
            // list keeps it from being recorded twice and from using up a second planted answer.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TfrmExtErrorDlg*>(w); d && d->isVisible() && !answered.contains(d)) {
                    answered << d;
                    extErrors << d->ErrText->toPlainText();
                    // Letters of the visible buttons in fixed order: Cancel and Retry without OK
                    // give "CR", OK alone gives "O".
                    extButtons << QStringLiteral("%1%2%3")
                                      .arg(d->btnOK->isVisible() ? "O" : "")
                                      .arg(d->btnCancel->isVisible() ? "C" : "")
                                      .arg(d->btnRetry->isVisible() ? "R" : "");
                    int result = mrCancel;
                    if (!extAnswers.empty()) {
                        result = extAnswers.front();
                        extAnswers.pop_front();
                    }
                    // Set last, after the text and buttons have been read from the dialog.
                    d->SetModalResult(result);
                }
        });
        timer->start();
    }

    QString dir;
    // Parent and context of the timers started by When and AnswerExtErrors; destroying it cancels
    // them all.
    std::unique_ptr<QObject> pollers = std::make_unique<QObject>();
    kel::test::FakeInSysServer insys;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    TdmDisCard* cards = nullptr;
    TdmInSystems* module = nullptr;
    InSysSaleRecorder sale;
    QStringList shown;
    QStringList extErrors;
    QStringList extButtons;
    // Answers are taken from the front, in the order they were planted.
    std::deque<int> extAnswers;
    // QPointer turns null when its dialog is destroyed, so a later dialog at the same address
    // still counts as new.
    QList<QPointer<QWidget>> answered;
};

} // namespace kel::pos::test
