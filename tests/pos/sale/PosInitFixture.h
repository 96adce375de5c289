#pragma once
// A register's start as the program makes it: the pharmacy's database and the register's own
// file (embedded databases from testdb), every module the sale module's initialisation reaches,
// the scriptable register named by the node, the recording loyalty systems, a settings store and
// a program log of the test's own, the injected clock (also the clock setter). Message boxes, the
// beep and the start-up window's captions are recorded; questions are answered from `answers`
// (then Yes where offered, else OK); `onBox` sees each box as it opens.
//   modules(server->path());  answers = {QMessageBox::No};  EXPECT_EQ(initError(), "...");
#include "../foundation/db/EmbeddedConnect.h"
#include "BankFixture.h"
#include "Printers.h"
#include "RecordingModules.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "clock/Clock.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/StartProgress.h"
#include "foundation/logon/UserDM.h"
#include "foundation/update/UpdatePosDM.h"
#include "sale/PosDM.h"
#include "text/CodePage.h"
#include "text/RuFormat.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace kel::pos::test {

class PosInitFixture : public ::testing::Test, public IStartProgress {
protected:
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tmp = kel::test::TestEnv::tempDir() + QStringLiteral("/posinit-") + name;
        QDir(tmp).removeRecursively();
        QDir().mkpath(tmp);
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(tmp + QStringLiteral("/settings.reg"));
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, tmp + QStringLiteral("/logs"));
        TLogger::Init(3, false);

        manual = std::make_unique<kel::ScopedManualClock>(QDateTime::currentDateTime());
        clock = &manual->clock();
        KkmScript().Reset();
        RecordingPlan() = TRecordingPlan();
        RecordingPlan().log = tmp + QStringLiteral("/loyalty.log");
        RegisterRecordingExtDiscount(7);
        RegisterRecordingBonus();

        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
            messages << text;
            icons << icon;
            buttonsShown << buttons;
            defaults << defaultButton;
            if (onBox)
                onBox(text);
            if (!answers.isEmpty())
                return answers.takeFirst();
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        SetBeepHandler([this](int frequency, int) { beeps << frequency; });
        TfrmBankCall::SetErrorDisplay([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                shownErrors << ExceptionMessage(x);
            }
        });
        SetStartProgress(this);
        freshDatabases();
    }
    void TearDown() override
    {
        SetStartProgress(nullptr);
        TfrmBankCall::SetErrorDisplay({});
        SetMessageBoxHook({});
        SetBeepHandler({});
        FlushStorages();
        dropModules();
        server.reset();
        local.reset();
        glLocalDB.clear();
        manual.reset();
        TLogger::Reset();
    }

    // The sale module's own captions (the upload and the synchronisation report theirs too).
    void ProgressStart(int MaxCount, const QString& WaitCaption) override
    {
        if (WaitCaption.startsWith(QStringLiteral("Инициализация")) || WaitCaption.startsWith(QStringLiteral("Завершение")))
            progress << WaitCaption + u'|' + QString::number(MaxCount);
    }
    void ProgressStep() override {}

    // Both databases made anew: the node names the scriptable register, which the pharmacy knows
    // as its register 4; the bonus client is the recording one; the register's own file is
    // register 101's.
    void freshDatabases()
    {
        dropModules();
        // Made once per program, copied for every call.
        static const auto templates = [] {
            std::pair<std::unique_ptr<kel::test::TestDatabase>, std::unique_ptr<kel::test::TestDatabase>> made{
                kel::test::TestDatabase::create(), kel::test::TestDatabase::create()};
            prepareDatabases(*made.first, *made.second);
            return made;
        }();
        server = kel::test::TestDatabase::copyOf(*templates.first);
        local = kel::test::TestDatabase::copyOf(*templates.second);
    }
    static void prepareDatabases(const kel::test::TestDatabase& server, const kel::test::TestDatabase& local)
    {
        for (const auto* db : {&server, &local}) {
            db->execute(QStringLiteral("update POSES set KKM_DRIVER = ? where POS_ID = 101"), {ScriptKkmDriver});
            db->execute(QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                                       "values (2001, 'Касса сценария', 'Сценарий', 4, 'SCRIPT00001', 1) matching (KKM_ID)"));
            db->execute(QStringLiteral("update or insert into INTEGRATION (ID, BONUS_SYSTEM, BONUS_URL) values (1, 'KEL', 'https://kel') "
                                       "matching (ID)"));
            // The register starts without shifts: the fixture's own go to another register.
            db->execute(QStringLiteral("update KM_SMEN set POS_ID = 201 where POS_ID = 101"));
        }
        local.execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101"));
    }

    // The program's modules as the start leaves them, logged on to path as employee 21.
    void modules(const QString& path)
    {
        dropModules();
        progress.clear();
        messages.clear();
        icons.clear();
        buttonsShown.clear();
        defaults.clear();
        beeps.clear();
        glLocalDB = local->path();
        owner = std::make_unique<QObject>();
        OpenEmbeddedConnect(owner.get(), path);
        new TglParams(owner.get());
        glUserID = 21;
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmSale(owner.get());
        new TdmPartners(owner.get());
        new TdmMed(owner.get());
        new TdmMixPos(owner.get());
        new TdmPos(owner.get());
        auto* bank = new TdmBank(owner.get());
        // The application store stays bound to the first test's file; each test has its own.
        store = new TFrmStorage(owner.get());
        store->SetForceWrite(true);
        store->SetFormKey(QStringLiteral("AppParams"));
        bank->Journal().SetStorage(store);
        new TDisplay(owner.get());
        new TdmLocal(owner.get());
        new TdmSync(owner.get());
        dmSync->ToldBills().SetStorage(store);
        new TdmServer(owner.get());
        new TdmUpdatePos(owner.get());
        new TdmExtDiscount(owner.get());
    }
    // The same databases, a new run of the program.
    void restartModules(const QString& path) { modules(path); }
    void dropModules()
    {
        delete dmBonus;
        owner.reset();
    }

    // Init's message, empty when it passed; the mark and class of what it raised.
    QString initError()
    {
        lastFatal = lastEFatal = lastAbort = false;
        try {
            dmPos->Init();
            return {};
        } catch (const EAbort& e) {
            lastAbort = true;
            lastFatal = IsFatalException(e);
            return GetDisplayMessage(e);
        } catch (const Exception& e) {
            lastFatal = IsFatalException(e);
            lastEFatal = dynamic_cast<const EFatal*>(&e) != nullptr;
            return GetDisplayMessage(e);
        }
    }

    QString programLog() const
    {
        QFile f(TLogger::GetLogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Each row's columns joined by "|", read on an attachment of its own.
    static QStringList rows(const kel::test::TestDatabase& db, const char* sql)
    {
        QStringList out;
        auto att = db.attach();
        {
            kel::fb::Transaction tr(att);
            const kel::fb::Result rs = tr.query(QString::fromUtf8(sql));
            for (int i = 0; i < rs.size(); ++i) {
                QStringList cols;
                for (int c = 0; c < rs[i].size(); ++c)
                    cols << rs[i][c].asString().trimmed();
                out << cols.join(u'|');
            }
            tr.commit();
        }
        att.detach();
        return out;
    }

    // A register shift row (of register 2001 unless said), started two hours ago unless not
    // started, closed an hour ago when closed.
    static void smenRow(const kel::test::TestDatabase& db, int smenId, int posId, int smenNo, bool closed, int kkmId = 2001,
                        bool started = true)
    {
        db.execute(QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, CLOSEDATE) "
                                  "values (?, ?, ?, ?, %1, %2) matching (SMEN_ID)")
                       .arg(started ? QStringLiteral("dateadd(-2 hour to current_timestamp)") : QStringLiteral("null"),
                            closed ? QStringLiteral("dateadd(-1 hour to current_timestamp)") : QStringLiteral("null")),
                   {smenId, posId, kkmId, smenNo});
    }
    // A sale receipt of register 101 closed at that time.
    static void closedBill(const kel::test::TestDatabase& db, qint64 docId, const QDateTime& closed, int smenId = 88900)
    {
        smenRow(db, smenId, 101, 1, true);
        db.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS, CLOSEDATE) values (?, 40, 40, 2, ?)"),
                   {docId, closed});
        db.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAID, PAY_SUM) values (?, ?, 1, 10)"), {docId, smenId});
    }
    // An unfinished bill of the shift, with what was paid on it.
    static void openBill(const kel::test::TestDatabase& db, qint64 docId, int smenId, int type, bool paid,
                         const char* sum = "0", const char* cache = "0", const char* epay = "0", const char* avans = "0",
                         const char* bankTran = nullptr)
    {
        db.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (?, 40, ?, 0)"), {docId, type});
        db.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN) "
                                  "values (?, ?, ?, cast(? as numeric(15,2)), cast(? as numeric(15,2)), cast(? as numeric(15,2)), "
                                  "cast(? as numeric(15,2)), ?, ?)"),
                   {docId, smenId, paid ? 1 : 0, sum, cache, epay, avans,
                    QString::fromLatin1(epay) != u"0" ? kel::fb::Value(2) : kel::fb::Value(kel::fb::Null{}),
                    bankTran ? kel::fb::Value(bankTran) : kel::fb::Value(kel::fb::Null{})});
    }
    // An unfinished return of the sale in the shift, its lines all the sale's returnable goods.
    static void returnBill(const kel::test::TestDatabase& db, qint64 docId, qint64 sale, int smenId = 88001)
    {
        db.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                                  "values (?, 40, 42, current_date, 21, 11, ?, 0)"),
                   {docId, sale});
        db.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, SALETYPE) values (?, ?, 1, 1)"), {docId, smenId});
        db.execute(QStringLiteral("execute procedure PR_KM_RETURN_ITEMS(?, ?, 0)"), {docId, sale});
    }
    // The open-bill removal counting its calls (KM_DELETE_OPEN_CALLS).
    static void countDeleteCalls(const kel::test::TestDatabase& db)
    {
        db.execute(QStringLiteral("create table KM_DELETE_OPEN_CALLS (CALL_ID integer generated by default as identity "
                                  "primary key, POS_ID integer)"));
        db.execute(QStringLiteral(
            "create or alter procedure PR_KM_DELETE_OPEN_BILLS (POS_ID integer)\n"
            "as\n"
            "  declare variable DOC_ID bigint;\n"
            "begin\n"
            "  insert into KM_DELETE_OPEN_CALLS (POS_ID) values (:POS_ID);\n"
            "  for select d.DOC_ID from KM_SMEN s join BILLS b on b.SMEN_ID = s.SMEN_ID join DOCS d on d.DOC_ID = b.DOC_ID\n"
            "      where s.POS_ID = :POS_ID and d.DOCTYPE = 40 and d.STATUS is distinct from 2 into :DOC_ID\n"
            "  do\n"
            "  begin\n"
            "    delete from DOCITEM where DOC_ID = :DOC_ID;\n"
            "    delete from BILLS where DOC_ID = :DOC_ID;\n"
            "    delete from DOCS where DOC_ID = :DOC_ID;\n"
            "  end\n"
            "end"));
    }
    // PR_KM_CLOSE_LAST counting its calls (KM_CLOSE_LAST_CALLS) and doing what testdb's does.
    static void countCloseLastCalls(const kel::test::TestDatabase& db)
    {
        db.execute(QStringLiteral("create table KM_CLOSE_LAST_CALLS (CALL_ID integer generated by default as identity "
                                  "primary key, LAST_ID bigint, LAST_SUM numeric(15,2), FISC_NUM varchar(20), FISC_DATE timestamp)"));
        db.execute(QStringLiteral(
            "create or alter procedure PR_KM_CLOSE_LAST (LAST_ID bigint, LAST_SUM numeric(15,2), POS_ID integer,\n"
            "  FISC_NUM varchar(20), FISC_SIGN varchar(20), FISC_DATE timestamp)\n"
            "as\n"
            "begin\n"
            "  insert into KM_CLOSE_LAST_CALLS (LAST_ID, LAST_SUM, FISC_NUM, FISC_DATE) values (:LAST_ID, :LAST_SUM, :FISC_NUM, :FISC_DATE);\n"
            "  if (exists(select 1 from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID join KM_SMEN s on s.SMEN_ID = b.SMEN_ID\n"
            "             where d.DOC_ID = :LAST_ID and s.POS_ID = :POS_ID and d.STATUS is distinct from 2)) then\n"
            "  begin\n"
            "    update BILLS set FISC_NUM = :FISC_NUM, FISC_SIGN = :FISC_SIGN, FISC_DATE = :FISC_DATE where DOC_ID = :LAST_ID;\n"
            "    update DOCS set STATUS = 2, CLOSEDATE = coalesce(CLOSEDATE, current_timestamp) where DOC_ID = :LAST_ID;\n"
            "  end\n"
            "end"));
    }
    // An approved card payment of the bill in the bank journal, as an earlier run left it (on
    // the database the connection works on unless another is named).
    void plantApprovedPayment(qint64 docId, const char* sum, const QString& reference, int operation = otPay,
                              int billType = 40, const QString& database = {})
    {
        TCardEntry e;
        e.DocID = docId;
        e.BillType = billType;
        e.Operation = operation;
        e.Sum = *RuFormat::parseMoney(QString::fromLatin1(sum).replace(u'.', u','));
        e.Database = database.isEmpty() ? TdmBank::DatabaseName() : database;
        e.Local = glLocalDB;
        e.Time = QDateTime(QDate(2026, 12, 14), QTime(10, 15, 0));
        const QString key = dmBank->Journal().Begin(e);
        dmBank->Journal().Answer(key, reference);
    }
    QString terminalFolder() const { return tmp + QStringLiteral("/terminal"); }
    // Register 101 pays through the simulated terminal t (scripted so) instead of offline, in
    // the database given (the server's unless said).
    void useTerminalForNode(TTerminal t, const QJsonObject& script = {}, const kel::test::TestDatabase* db = nullptr)
    {
        MakeTerminalFolder(terminalFolder(), t, script);
        (db ? db : server.get())
            ->execute(QStringLiteral("update POSES set BANK_TYPE=?, BANK_LIBPATH=?, BANK_OFFLINE=0 where POS_ID=101"),
                      {TerminalBankType(t), terminalFolder()});
    }
    // The terminal's approved operations of that kind.
    int terminalApproved(const char* op) const
    {
        int n = 0;
        for (const QJsonObject& j : ReadJsonLines(QDir(terminalFolder()).filePath(QStringLiteral("journal.jsonl"))))
            n += j["op"].toString() == QLatin1String(op) ? 1 : 0;
        return n;
    }

    QString tmp;
    std::unique_ptr<kel::ScopedManualClock> manual;
    kel::ManualClock* clock = nullptr;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    std::unique_ptr<QObject> owner;
    TFrmStorage* store = nullptr;
    QStringList progress;
    QStringList messages;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttonsShown;
    QList<QMessageBox::StandardButton> defaults;
    QList<QMessageBox::StandardButton> answers;
    // Runs as each box opens, after it is recorded: a cashier reading it, the program ended in it.
    std::function<void(const QString& text)> onBox;
    QList<int> beeps;
    QStringList shownErrors;
    bool lastFatal = false;
    bool lastEFatal = false;
    bool lastAbort = false;
};

} // namespace kel::pos::test
