/*
 * Runs one bill registration from command line arguments and turns the outcome into an exit code.
 * RunRegistrationChild fills the shared script before registerBill creates the register, because
 * creation is itself a scripted call that may fail or kill. registerBill then reads the bill and
 * its positions, takes them through the register, and commits status and fiscal data between
 * RegBill and AfterRegBill. That order decides what a kill leaves in the database.
 */
#include "RegistrationChild.h"

#include "FakeSaleModule.h"
#include "ScriptKkm.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kel::pos::test {

namespace {

// A name outside the list, "None" included, gives no fault, so a misspelt fault lets the
// registration run to its end.
TKkmFault faultNamed(const QString& name)
{
    if (name == u"NoLenta")
        return TKkmFault::NoLenta;
    if (name == u"ConnectLost")
        return TKkmFault::ConnectLost;
    if (name == u"KkmError")
        return TKkmFault::KkmError;
    if (name == u"Fatal")
        return TKkmFault::Fatal;
    if (name == u"Kill")
        return TKkmFault::Kill;
    return TKkmFault::None;
}

int registerBill(const QString& database, qint64 docId)
{
    TdmConnect connect;
    connect.Connect->SetServer(QString());
    connect.Connect->SetDatabase(database);
    connect.Connect->SetUsername(QStringLiteral("SYSDBA"));
    connect.Connect->Open();

    TFakeSaleModule pos;
    pos.posId = 101;
    pos.OpenShift(17);
    CreateKKM(ScriptKkmDriver);

    TIBCQueryEx qrBill;
    qrBill.SetConnection(connect.Connect);
    qrBill.SetSQL(QStringLiteral("select d.DOC_ID, d.SUBTYPE as BILLTYPE, d.STATUS,"
                                 "  (select sum(v.ASUM) from DOCITEM_V v where v.DOC_ID=d.DOC_ID) as ASUM "
                                 "from DOCS d where d.DOC_ID=:doc_id"));
    qrBill.OpenWP({docId});
    TIBCQueryEx qrItems;
    qrItems.SetConnection(connect.Connect);
    qrItems.SetSQL(QStringLiteral("select * from DOCITEM_V v where v.DOC_ID=:doc_id order by v.NUM"));
    qrItems.OpenWP({docId});
    const TBill bill(&qrBill);
    const TBillItem items(&qrItems);

    Kkm().BeforeRegBill(bill.BillType());
    TFiscInfo fisc;
    Kkm().RegBill(bill, items, fisc);

    // Status and fiscal data of the closed bill go in together or not at all.
    connect.trWrite->StartTransaction();
    TIBCQuery upd;
    upd.SetConnection(connect.Connect);
    upd.SetTransaction(connect.trWrite);
    upd.SetSQL(QStringLiteral("update DOCS set STATUS=2 where DOC_ID=:doc_id"));
    upd.ExecWP({docId});
    upd.SetSQL(QStringLiteral("update BILLS set FISC_NUM=:num, FISC_SIGN=:sign, FISC_DATE=:dt where DOC_ID=:doc_id"));
    upd.ExecWP({fisc.FiscNum, fisc.FiscSign, fisc.FiscDate, docId});
    connect.Commit();

    // Called after the commit, so a fault here finds the bill already closed with its fiscal data.
    Kkm().AfterRegBill();
    delete &Kkm();
    return 0;
}

} // namespace

int RunRegistrationChild(int argc, char** argv)
{
    // Seven counts the program name, the switch and the five arguments after it.
    if (argc != 7 || std::strcmp(argv[1], RegistrationChildSwitch) != 0)
        return 2;
    const QString database = QFile::decodeName(argv[2]);
    const qint64 docId = QByteArray(argv[3]).toLongLong();
    TKkmScript& script = KkmScript();
    script.Reset();
    script.FailAt = QString::fromUtf8(argv[4]);
    script.Fault = faultNamed(QString::fromUtf8(argv[5]));
    script.Fisc = {QStringLiteral("00042"), QStringLiteral("3141592653"),
                   QDateTime(QDate(2024, 3, 5), QTime(12, 0, 7))};
    // Append mode adds to a log that already exists, so a caller that wants one run's calls needs
    // a fresh path.
    script.LogFd = ::open(argv[6], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (script.LogFd < 0)
        return 2;
    try {
        return registerBill(database, docId);
    } catch (const std::exception& e) {
        // The class name comes first, so the parent can tell errors apart by text, while exit code
        // 3 is the same for them.
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}

} // namespace kel::pos::test
