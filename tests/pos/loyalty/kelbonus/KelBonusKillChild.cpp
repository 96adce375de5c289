/*
 * Plays one register run in a child process that may be killed partway, leaving its database,
 * ledger file and logs for the test to examine. The entry point checks the arguments and sets the
 * child's folder, then Run registers the bonus module's factory, builds the program modules and
 * starts the sale module. Only after that start is the kill point armed and the operation carried
 * out. Lines added to shown.log mark how far the run came, and an exception ends it with its own
 * exit code.
 */
#include "KelBonusKillChild.h"

#include "../../foundation/db/EmbeddedConnect.h"
#include "FakeBonusClient.h"
#include "RegBillFixture.h"
#include "KillChildKit.h"
#include "ScriptKkm.h"
#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "discount/BonusBaseDM.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/DicList.h"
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
#include "foundation/logon/UserDM.h"
#include "foundation/update/UpdatePosDM.h"
#include "loyalty/kelbonus/KelBonusDM.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace kel::pos::test {

namespace {

// The fake client gets only a raw pointer to this, so it lives at namespace scope and outlasts the
// QObject in Run that owns the modules.
std::unique_ptr<TFakeBonusLedger> gLedger;

// The bill as the sale window stored it: a prepaid bill of the open shift with the bonus card.
void MakeBill(const QString& server, qint64 docId, int billType, qint64 refId)
{
    // A separate attachment, committed and detached before the window opens the bill, so the
    // register finds the rows already stored.
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                              "values (?, 40, ?, current_date, 21, 11, ?, 0)"),
               {(long long)docId, billType, refId == 0 ? kel::fb::Value() : kel::fb::Value((long long)refId)});
    // Only a sale carries points of its own, 5 accrued and 2 paid. An annulment or return stores 0
    // and 0 and points to its sale through REF_ID.
    tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                              "CACHE_PAY, E_PAY, AVANS_PAY, DCARD, BONUS_ADD, BONUS_PAY) "
                              "values (?, 88960, 1, 1, 1, 0, 1, 0, 0, 0, 0, ?, ?, ?)"),
               {(long long)docId, (long long)kBonusKillCard, billType == 40 ? 5 : 0, billType == 40 ? 2 : 0});
    tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                              "values (?, 1, 3000000002, 1, 1, 123.45, 123.45, 10)"), {(long long)docId});
    tr.commit();
    att.detach();
}

// The card module's save of a new bonus card in place of the old one: the card row and the
// replacement in one write transaction, confirmed after the commit.
void ReplaceCard(const QString& killPoint)
{
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrNewCard"), {
        QStringLiteral("insert into DIS_CARD (CARD_ID, CARD_NUM, CARD_KIND) values (:card_id, :card_num, 3)")}));
    // Autocommit is off on the shared write transaction, so the card row and what CardReplace
    // queues there are committed together or not at all.
    q->SetTransaction(dmConnect->trWrite);
    q->SetAutoCommit(false);
    qint64 tid = 0;
    try {
        q->ParamByName(u"card_id")->SetAsLargeInt(kBonusKillNewCard);
        q->ParamByName(u"card_num")->SetValue(QStringLiteral("2000000000022"));
        q->ExecSQL();
        tid = dmBonus->CardReplace(kBonusKillCard, kBonusKillNewCard);
        dmConnect->Commit();
    } catch (...) {
        dmConnect->Rollback();
        throw;
    }
    // Here the replacement is committed to the queue but not yet confirmed to the server, so a
    // later replay has to finish it.
    if (killPoint == u"saved")
        DieNow();
    dmBonus->ConfirmReplace(tid);
}

int Run(const QString& mode, const QString& server, const QString& local, const QString& killPoint, qint64 docId,
        qint64 refId)
{
    StartChildLog();

    ScriptRegisterFromJournal(server, kBonusKillPos, BonusKillKkmNum,
                              {QStringLiteral("601"), QStringLiteral("1414213562"), QDateTime(QDate(2026, 12, 14), QTime(13, 30, 0))});
    ClearExtDiscountRegistry();
    ClearBonusRegistry();
    gLedger = std::make_unique<TFakeBonusLedger>(ChildFolder() + QStringLiteral("/ledger.json"));
    // Over the wire when the test runs the bonus server (its pass phrase given), else over the
    // ledger file.
    RegistryBonusClass(BonusClassKel, [](QObject* owner) -> TdmBonusBase* {
        // Being set is what counts: an empty value still selects the signed client.
        if (qEnvironmentVariableIsSet(KelBonusKillPassPhraseVar)) {
            auto* client = new TBonusClient();
            client->SetKeyPassPhrase(qEnvironmentVariable(KelBonusKillPassPhraseVar));
            return new TdmKelBonus(owner, client);
        }
        return new TdmKelBonus(owner, new TFakeBonusClient(gLedger.get()));
    });

    InstallShownPresenters();

    QObject owner;
    MakeRegisterModules(&owner, server, local);
    dmPos->Init();
    // Written only once Init has returned, so a log without this line means the run ended during
    // the start.
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("started"));
    if (mode == u"start")
        return 0;

    // Armed after the start, so calls made by the start itself do not trigger it. With 2 calls of
    // the operation already counted, FailOnCall becomes 3 and the next one kills.
    if (killPoint.startsWith(QStringLiteral("kkm:"))) {
        TKkmScript& s = KkmScript();
        s.FailAt = killPoint.mid(4);
        s.Fault = TKkmFault::Kill;
        s.FailOnCall = s.CountOf(s.FailAt) + 1;
    } else if (killPoint.startsWith(QStringLiteral("step:"))) {
        const int at = killPoint.mid(5).toInt();
        // The hook outlives this block, so it keeps its own copy of the step number; "step:3" dies
        // as step 3 begins.
        SaleHooks().StepHook = [at](int step) {
            if (step == at)
                DieNow();
        };
    }
    if (mode == u"replace") {
        ReplaceCard(killPoint);
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("replaced"));
        return 0;
    }
    const int billType = mode == u"sell" ? btSale : mode == u"annul" ? btCancel : btReturn;
    MakeBill(server, docId, billType, billType == btSale ? 0 : refId);
    TWindowBill window(&owner);
    window.Open(docId);
    dmPos->RegBill(window.Bill(), window.Items());
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("registered"));
    return 0;
}

} // namespace

int RunKelBonusKillChild(int argc, char** argv)
{
    if (argc != 9 || std::strcmp(argv[1], KelBonusKillChildSwitch) != 0)
        return 2;
    // Set before Run, because the ledger path is built from it and the handler below logs there
    // too.
    ChildFolder() = QFile::decodeName(argv[5]);
    try {
        return Run(QString::fromUtf8(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]),
                   QString::fromUtf8(argv[6]), QByteArray(argv[7]).toLongLong(), QByteArray(argv[8]).toLongLong());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        // The log keeps the display text a cashier would see, while stderr gets the exception's
        // class and full message.
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("raised: ") + GetDisplayMessage(e));
        return 3;
    }
}

} // namespace kel::pos::test
