#pragma once
// The sale module on register node 2901 of pharmacy 1 over an embedded server database and the
// register's local file (both made from testdb/), with the dictionaries, the local and
// synchronisation modules, the bank module (inactive until a test gives the node a simulated
// terminal), a settings store and logs of the test's own, the scriptable register and a manual
// wall clock set to the real time (the server's clock). Message boxes are recorded and answered by
// `answer`, never shown.
//   useTerminal(TTerminal::Sber);  bank->Init();  pos->RegAvans(M("100"), 2, 11, id);
#include "../bank/BankFixture.h"
#include "Isql.h"
#include "Printers.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "clock/Clock.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "salewin/SaleModuleDialogs.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace kel::pos {

// The module's node and logon as its start-up leaves them.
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
    static int ChiefID(const TdmPos& p) { return p.FChiefID; }
    static void SetLocalMode(TdmPos& p, bool local) { p.FLocalMode = local; }
};

} // namespace kel::pos

namespace kel::pos::test {

inline Money M(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

inline QStringList ShiftAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
            QStringLiteral("16-pos-startup"), QStringLiteral("17-pos-local"), QStringLiteral("18-pos-sync"),
            QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"), QStringLiteral("27-pos-bank"),
            QStringLiteral("29-pos-sale-shifts")};
}

constexpr int kPos = 2901;
constexpr int kCashier = 21;   // Иванова Анна: opens cashier shifts, closes them only in part

class PosShiftsFixture : public ::testing::Test {
protected:
    // The testdb areas of the server database and of the register's local copy.
    virtual QStringList Areas() const { return ShiftAreas(); }
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        tmp = kel::test::TestEnv::tempDir() + QStringLiteral("/pos-shifts-%1").arg(++counter);
        QDir(tmp).removeRecursively();
        QDir().mkpath(tmp + QStringLiteral("/DB"));
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(tmp + QStringLiteral("/settings.reg"));
        RegisterSaleModuleDialogs();
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, tmp + QStringLiteral("/logs"));
        TLogger::Init(3, false);

        server = kel::test::TestDatabase::create(Areas());
        savedLocalDB = glLocalDB;
        localPath = LocalDbFileName(tmp);
        const QString localTemplate = LocalTemplate(Areas());
        ASSERT_FALSE(localTemplate.isEmpty());
        ASSERT_TRUE(QFile::copy(localTemplate, localPath));
        QFile::setPermissions(localPath, QFile::ReadOwner | QFile::WriteOwner);
        glLocalDB = localPath;
        savedNode = glNodeID;
        savedUser = glUserID;
        glNodeID = 1;
        glUserID = kCashier;

        // The wall clock only: the bank's wait window keeps the system sleeper.
        clock.setNow(QDateTime::currentDateTime());
        SetClock(&clock);
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), server->path());
        new TdmUsers(owner.get());
        new TdmDeps(owner.get());
        new TdmSale(owner.get());
        new TdmPartners(owner.get());
        new TdmMed(owner.get());
        new TdmMixPos(owner.get());
        new TdmLocal(owner.get());
        sync = new TdmSync(owner.get());
        sync->OpenLocalDb();
        ASSERT_EQ(sync->PosID(), kPos);
        bank = new TdmBank(owner.get());
        store = new TFrmStorage(owner.get());
        store->SetForceWrite(true);
        store->SetFormKey(QStringLiteral("AppParams"));
        bank->Journal().SetStorage(store);

        pos = new TdmPos(owner.get());
        TPosShiftsTestPeer::Logon(*pos, kPos, 2, 11, kCashier, QStringLiteral("Иванова Анна"));
        KkmScript().Reset();
        KkmScript().Reports = KkmReports961;
        CreateKKM(ScriptKkmDriver);

        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            messages << text;
            if (answer != QMessageBox::NoButton)
                return answer;
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        TfrmBankCall::SetErrorDisplay([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                shownErrors << ExceptionMessage(x);
            }
        });
        pos->ReadSmen();
    }
    void TearDown() override
    {
        TfrmBankCall::SetErrorDisplay({});
        SetMessageBoxHook({});
        FlushStorages();
        owner.reset();
        SetClock(nullptr);
        server.reset();
        glLocalDB = savedLocalDB;
        glNodeID = savedNode;
        glUserID = savedUser;
        TLogger::Reset();
    }

    // The register's local file of a set of areas (the register's node marked in it), made once per
    // program and copied for each case; empty when it could not be made.
    static QString LocalTemplate(const QStringList& areas)
    {
        static QHash<QString, QString> made;
        const QString key = areas.join(u'|');
        if (const auto it = made.constFind(key); it != made.constEnd())
            return *it;
        const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/pos-local-%1.fdb").arg(made.size() + 1);
        {
            auto db = kel::test::TestDatabase::create(areas);
            if (!QFile::copy(db->path(), path))
                return {};
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        exec(path, QStringLiteral("update ORGANIZATION set NODE_ID = 2901, ISKKM = 1"));
        made.insert(key, path);
        return path;
    }

    static void exec(const QString& path, const QString& sql, const kel::fb::Params& params = {})
    {
        auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{path, QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        tr.execute(sql, params);
        tr.commit();
    }
    void execServer(const QString& sql, const kel::fb::Params& params = {}) { exec(server->path(), sql, params); }
    // The first column of the first row on the server, read on a connection of its own; -1 when none.
    qint64 serverInt(const QString& sql, const kel::fb::Params& params = {}) const
    {
        const kel::fb::Attachment att = server->attach();
        kel::fb::Transaction tr(att);
        const kel::fb::Result rs = tr.query(sql, params);
        return rs.empty() || rs[0][0].isNull() ? -1 : rs[0][0].asInt64();
    }
    // The first column of each row on the server as text, read on a connection of its own.
    QStringList serverTexts(const QString& sql, const kel::fb::Params& params = {}) const
    {
        const kel::fb::Attachment att = server->attach();
        kel::fb::Transaction tr(att);
        QStringList texts;
        for (const auto& row : tr.query(sql, params))
            texts << (row[0].isNull() ? QString() : row[0].asString());
        return texts;
    }
    // Closes every attachment of the program, so that isql-fb may open the databases.
    void disconnect()
    {
        owner.reset();
    }
    QStringList isqlServer(const QString& select) const { return kel::test::isqlRowsUtf8(server->path(), select); }
    QStringList isqlLocal(const QString& select) const { return kel::test::isqlRowsUtf8(localPath, select); }

    QString programLog() const
    {
        QFile f(TLogger::GetLogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The node pays through terminal t, scripted so; Init of the bank module follows.
    QString terminalFolder() const { return tmp + QStringLiteral("/terminal"); }
    void useTerminal(TTerminal t, const QJsonObject& script = {})
    {
        MakeTerminalFolder(terminalFolder(), t, script);
        execServer(QStringLiteral("update POSES set BANK_TYPE=?, BANK_LIBPATH=?, BANK_OFFLINE=0 where POS_ID=2901"),
                   {TerminalBankType(t), terminalFolder()});
        bank->Init();
        ASSERT_TRUE(bank->Active());
    }
    // What the terminal answers from now on.
    void terminalScript(const QJsonObject& script)
    {
        WriteJson(QDir(terminalFolder()).filePath(QStringLiteral("terminal.json")), script);
    }
    QList<QJsonObject> terminalJournal() const
    {
        return ReadJsonLines(QDir(terminalFolder()).filePath(QStringLiteral("journal.jsonl")));
    }

    QString tmp;
    QString localPath;
    QString savedLocalDB;
    int savedNode = 0;
    int savedUser = 0;
    ManualClock clock;
    std::unique_ptr<kel::test::TestDatabase> server;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmSync* sync = nullptr;
    TdmBank* bank = nullptr;
    TFrmStorage* store = nullptr;
    TdmPos* pos = nullptr;
    QStringList messages;
    QStringList shownErrors;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

} // namespace kel::pos::test
