/*
 * Builds a fresh register environment for each test and takes it down again in a fixed order.
 * SetUp lays out the folder, settings, logs, database and hooks, and creates the bank module
 * without starting it. A test then calls useTerminal, which fills the terminal folder and the
 * node's POSES row, and only after that bank->Init(). Test and simulated terminal talk through
 * JSON files in that folder: terminal.json carries the script in, requests.jsonl and journal.jsonl
 * bring back what the terminal was asked and what it did.
 */
#pragma once
// A register node with the bank module over an embedded database, the scriptable register, a
// settings store and logs of the test's own, and a simulated terminal copied into a private
// folder (0700) that the node's BANK_LIBPATH names. Message boxes and the wait window's error
// display are recorded, never shown.
//   useTerminal(Sber, {{"default", QJsonObject{{"code", "00"}}}});  bank->Init();  pay(40, "12.34");
#include "../foundation/db/EmbeddedConnect.h"
#include "BillTables.h"
#include "FakeSaleModule.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "foundation/AppGlobals.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/Connect.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

enum class TTerminal { Sber, Arcus, InPas, SberNoCloseDay };

inline QString TerminalBankType(TTerminal t)
{
    switch (t) {
    case TTerminal::Arcus: return ArcusPayCards;
    case TTerminal::InPas: return InPasPayCards;
    // Covers Sber and SberNoCloseDay: the node sees the same bank type for both, and only the
    // library copied by MakeTerminalFolder differs.
    default: return SBRFPayCards;
    }
}

// The built simulated library of a terminal.
inline QString SimLibrary(TTerminal t)
{
    const QString root = QStringLiteral(KEL_BANKSIM_DIR);
    switch (t) {
    case TTerminal::Sber: return root + QStringLiteral("/sberbank/Pilot_nt.so");
    case TTerminal::SberNoCloseDay: return root + QStringLiteral("/sberbank-noclose/Pilot_nt.so");
    case TTerminal::Arcus: return root + QStringLiteral("/arcus/ArcCom.so");
    case TTerminal::InPas: return root + QStringLiteral("/inpas/DualConnector.so");
    }
    return {};
}

inline QStringList BankAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"), QStringLiteral("20-pos-sale"),
            QStringLiteral("27-pos-bank")};
}

// A file that does not exist yet gives an empty list, so a test can count requests before the
// terminal was ever called. The empty piece after the last newline is skipped, while a line that
// does not parse still counts, as an empty object.
inline QList<QJsonObject> ReadJsonLines(const QString& file)
{
    QList<QJsonObject> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

inline void WriteJson(const QString& file, const QJsonObject& o)
{
    QFile f(file);
    // A failed ASSERT leaves only this function, which must return void for it; the test is marked
    // failed, but the caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
}

// Makes folder hold a copy of the terminal's library with script (0700 folder).
inline void MakeTerminalFolder(const QString& folder, TTerminal t, const QJsonObject& script)
{
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString lib = SimLibrary(t);
    const QString target = QDir(folder).filePath(QFileInfo(lib).fileName());
    // QFile::copy does not overwrite, so an earlier copy has to go first; this lets one test call
    // useTerminal several times.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(lib, target)) << lib.toStdString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteJson(QDir(folder).filePath(QStringLiteral("terminal.json")), script);
}

class BankFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A parameterized test has a slash in its name, which would make a nested folder:
        // "Pay/AfterPost" becomes "Pay_AfterPost". The suite's name is not included, so suites
        // with a test of the same name share the path, and removing the folder below clears what
        // an earlier run left.
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .replace(u'/', u'_');
        tmp = kel::test::TestEnv::tempDir() + QStringLiteral("/bank-") + name;
        QDir(tmp).removeRecursively();
        QDir().mkpath(tmp);
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(tmp + QStringLiteral("/settings.reg"));
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, tmp + QStringLiteral("/logs"));
        TLogger::Init(3, false);

        db = kel::test::TestDatabase::create(BankAreas());
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 2701;
        KkmScript().Reset();
        CreateKKM(ScriptKkmDriver);
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            messages << text;
            icons << icon;
            buttonsShown << buttons;
            // Answers as a consenting user: Yes where offered, otherwise Ok, otherwise Close. A
            // box with Yes and No gets Yes, one with Ok and Cancel gets Ok.
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : (buttons & QMessageBox::Ok) ? QMessageBox::Ok
                                                                                               : QMessageBox::Close;
        });
        // An exception_ptr can be read only by rethrowing it. Both lists grow together, so the
        // same index in shownErrors and shownClasses means the same error.
        TfrmBankCall::SetErrorDisplay([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                shownErrors << ExceptionMessage(x);
                shownClasses << ExceptionClassName(x);
            }
        });
        bank = new TdmBank(owner.get());
        // The application store stays bound to the first test's file; each test has its own.
        store = new TFrmStorage(owner.get());
        store->SetForceWrite(true);
        store->SetFormKey(QStringLiteral("AppParams"));
        // Must come before Init, which settles the entries it finds in the journal's store.
        bank->Journal().SetStorage(store);
        bills = NewBillTable();
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are cleared before anything else is taken down.
        TfrmBankCall::SetErrorDisplay({});
        TfrmBankCall::SetCallWatcher({});
        SetMessageBoxHook({});
        // Flushed while the store still exists, since owner.reset() comes next; the connection
        // made on owner also has to go before its database.
        FlushStorages();
        owner.reset();
        db.reset();
        TLogger::Reset();
    }

    QString folder() const { return tmp + QStringLiteral("/terminal"); }
    // The node pays through terminal t scripted so.
    void useTerminal(TTerminal t, const QJsonObject& script = {})
    {
        MakeTerminalFolder(folder(), t, script);
        // Also puts the node online, so a test that wants it offline must set BANK_OFFLINE after
        // this call and before Init.
        db->execute(QStringLiteral("update POSES set BANK_TYPE=?, BANK_LIBPATH=?, BANK_OFFLINE=0 where POS_ID=2701"),
                    {TerminalBankType(t), folder()});
    }
    // Replaces the whole script but does not create the folder, so useTerminal has to come first.
    // The kill tests use it to change the terminal's behaviour between two child runs.
    void script(const QJsonObject& o) { WriteJson(QDir(folder()).filePath(QStringLiteral("terminal.json")), o); }
    QList<QJsonObject> requests() const { return ReadJsonLines(QDir(folder()).filePath(QStringLiteral("requests.jsonl"))); }
    QList<QJsonObject> journal() const { return ReadJsonLines(QDir(folder()).filePath(QStringLiteral("journal.jsonl"))); }

    // A bill row of the in-memory table, current.
    TBill bill(int type, Money epay, qint64 docId = 2700000010LL, const QString& bankTran = {})
    {
        // The card sum is also the bill's total, so the bill is paid wholly by card. The returned
        // TBill works over the shared bills table, which must outlive it.
        TBillRow r;
        r.DocID = docId;
        r.BillType = type;
        r.EPay = epay;
        r.ASum = epay;
        r.BankTran = bankTran;
        AppendBill(*bills, r);
        return TBill(bills.get());
    }
    QString payCardLog() const
    {
        QFile f(bank->Logger()->LogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString programLog() const
    {
        QFile f(TLogger::GetLogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The first column of the first row, read on a connection of its own.
    int queryInt(const QString& sql, const kel::fb::Params& params = {}) const
    {
        // A separate attachment sees only committed data, so a value left in the module's open
        // transaction does not pass for a stored one.
        const kel::fb::Attachment att = db->attach();
        kel::fb::Transaction tr(att);
        const kel::fb::Result rs = tr.query(sql, params);
        // -1 stands for no row, which keeps a missing record apart from a stored 0.
        return rs.empty() ? -1 : rs[0][0].as<int>();
    }

    QString tmp;
    std::unique_ptr<kel::test::TestDatabase> db;
    // Declared after db, so even plain member destruction removes the owned objects before the
    // database, as TearDown does.
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    TdmBank* bank = nullptr;
    TFrmStorage* store = nullptr;
    std::unique_ptr<TMemTable> bills;
    // messages, icons and buttonsShown get one item per box. Their indexes match only until a test
    // clears one of them alone.
    QStringList messages;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttonsShown;
    QStringList shownErrors;
    QStringList shownClasses;
};

} // namespace kel::pos::test
