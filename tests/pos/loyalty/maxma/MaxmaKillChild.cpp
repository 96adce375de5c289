#include "MaxmaKillChild.h"

#include "../../foundation/db/EmbeddedConnect.h"
#include "FakeSaleModule.h"
#include "MaxmaFixture.h"
#include "foundation/Logger.h"
#include "foundation/dict/DicList.h"

#include <QFile>

#include <csignal>
#include <unistd.h>

namespace kel::pos::test {

namespace {

QString gFolder;

void Note(const QString& line)
{
    QFile f(gFolder + QStringLiteral("/run.log"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + u'\n').toUtf8());
}

[[noreturn]] void Die()
{
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}

// The print as the registration leaves it: the bill paid and closed in one commit.
void Print(qint64 docId)
{
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrPrint"), {
        QStringLiteral("execute block (doc_id bigint = :doc_id) as begin"),
        QStringLiteral("  update BILLS set PAID = 1 where DOC_ID = :doc_id;"),
        QStringLiteral("  update DOCS set STATUS = 2, CLOSEDATE = current_timestamp where DOC_ID = :doc_id;"),
        QStringLiteral("end")}));
    q->SetTransaction(dmConnect->trWrite);
    q->ParamByName(u"doc_id")->SetValue(docId);
    q->ExecSQL();
    Commit();
}

} // namespace

int RunMaxmaKillChild(int argc, char** argv)
{
    if (argc < 8)
        return 2;
    const QString database = QString::fromUtf8(argv[2]);
    gFolder = QString::fromUtf8(argv[3]);
    const QString mode = QString::fromUtf8(argv[4]);
    const QString killAt = QString::fromUtf8(argv[5]);
    const qint64 docId = QByteArray(argv[6]).toLongLong();
    const QString card = QString::fromUtf8(argv[7]);

    TLogger::SetProgramName(QStringLiteral("KelPos"));
    TLogger::SetConfig({}, gFolder + QStringLiteral("/logs"));
    TLogger::Init(3, false);
    TFakeSaleModule pos;
    pos.posId = kMaxmaPos;
    MaxmaSaleWindow window;
    SetSaleWindow(&window);
    Note(QStringLiteral("start"));
    try {
        QObject owner;
        OpenEmbeddedConnect(&owner, database);
        TdmCloudLoyalty m(nullptr);
        m.restClient->SetTimeoutMs(5000);
        m.ConfirmDelay(false);
        Note(QStringLiteral("replayed"));
        TdmCloudLoyaltyTestPeer::SetLastCard(m, card);
        if (mode == u"sell" || mode == u"abandon") {
            m.BeforeBill(docId);
            if (killAt == u"before-print")
                Die();
            if (mode == u"sell") {
                Print(docId);
                if (killAt == u"after-print")
                    Die();
                m.ConfirmBill(docId);
            } else {
                m.AbortBill(docId);
            }
        } else if (mode == u"return") {
            m.ConfirmBill(docId);
        }
        Note(QStringLiteral("done"));
    } catch (const std::exception& e) {
        Note(QStringLiteral("error ") + GetDisplayMessage(e));
        SetSaleWindow(nullptr);
        return 3;
    }
    SetSaleWindow(nullptr);
    return 0;
}

} // namespace kel::pos::test
