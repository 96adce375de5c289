/*
 * Registers one bill in a process of its own that can be made to die at a chosen point.
 * RunCLBonusKillChild decodes the command line and passes it to Run, which sets up the scripted
 * register, builds and starts the modules, plants the kill, and only then stores the bill and
 * registers it. The lines in shown.log tell how far the run got. The exit code is 0 for a finished
 * run, 2 for wrong arguments and 3 for a standard exception.
 */
#include "CLBonusKillChild.h"

#include "KillChildKit.h"
#include "RegBillFixture.h"
#include "ScriptKkm.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelExcept.h"
#include "loyalty/cloudloyalty/CLBonusDM.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

namespace {

// The bill as the sale window stored it: a prepaid bill of the open shift with the bonus card;
// a sale pays 20 points on its line and accrues.
void MakeBill(const QString& server, qint64 docId, int billType, qint64 refId)
{
    // The rows are committed on an attachment of their own before Run opens the window, so a later
    // kill cannot take the bill itself away. A refId of 0 is stored as null.
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    const bool sale = billType == btSale;
    tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                              "values (?, 40, ?, current_date, 21, 11, ?, 0)"),
               {(long long)docId, billType, refId == 0 ? kel::fb::Value() : kel::fb::Value((long long)refId)});
    tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, "
                              "CACHE_PAY, E_PAY, AVANS_PAY, DCARD, BONUS_ADD, BONUS_PAY) "
                              "values (?, 88960, 1, 1, 1, 0, 1, 0, 0, 0, 0, ?, ?, ?)"),
               {(long long)docId, (long long)kCLKillCard, sale ? 1 : 0, sale ? 20 : 0});
    tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, BONSUM) "
                              "values (?, 1, 3000000002, 1, 1, 123.45, 123.45, 10, ?)"),
               {(long long)docId, sale ? 20 : 0});
    tr.commit();
    att.detach();
}

int Run(const QString& mode, const QString& server, const QString& local, const QString& killPoint, qint64 docId,
        qint64 refId)
{
    StartChildLog();
    ScriptRegisterFromJournal(server, kCLKillPos, CLKillKkmNum,
                              {QStringLiteral("601"), QStringLiteral("1414213562"), QDateTime(QDate(2026, 12, 14), QTime(13, 30, 0))});
    ClearExtDiscountRegistry();
    ClearBonusRegistry();
    RegistryBonusClass<TdmBonusCL>(BonusClassCloudLoyalty);
    InstallShownPresenters();

    QObject owner;
    MakeRegisterModules(&owner, server, local);
    dmPos->Init();
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("started"));
    if (mode == u"start")
        return 0;

    // Planted after Init, so neither kind of kill can strike during start-up. Text with another
    // prefix plants nothing.
    if (killPoint.startsWith(QStringLiteral("kkm:"))) {
        TKkmScript& s = KkmScript();
        s.FailAt = killPoint.mid(4);
        s.Fault = TKkmFault::Kill;
        // Calls already counted are passed over: with 2 so far, the third one kills.
        s.FailOnCall = s.CountOf(s.FailAt) + 1;
    } else if (killPoint.startsWith(QStringLiteral("step:"))) {
        const int at = killPoint.mid(5).toInt();
        // The step number is captured by value because the hook is called from RegBill, after this
        // block has ended.
        SaleHooks().StepHook = [at](int step) {
            if (step == at)
                DieNow();
        };
    }
    // A mode other than sell or annul is taken as a return. A sale then ignores refId, while the
    // other two store it as REF_ID.
    const int billType = mode == u"sell" ? btSale : mode == u"annul" ? btCancel : btReturn;
    MakeBill(server, docId, billType, billType == btSale ? 0 : refId);
    TWindowBill window(&owner);
    window.Open(docId);
    dmPos->RegBill(window.Bill(), window.Items());
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("registered"));
    return 0;
}

} // namespace

int RunCLBonusKillChild(int argc, char** argv)
{
    if (argc != 9 || std::strcmp(argv[1], CLBonusKillChildSwitch) != 0)
        return 2;
    // Set before the try, since both Run and the catch block write child log lines.
    ChildFolder() = QFile::decodeName(argv[5]);
    try {
        return Run(QString::fromUtf8(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]),
                   QString::fromUtf8(argv[6]), QByteArray(argv[7]).toLongLong(), QByteArray(argv[8]).toLongLong());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("raised: ") + GetDisplayMessage(e));
        return 3;
    }
}

} // namespace kel::pos::test
