#include "Connect.h"

#include "foundation/IniReader.h"

#include <array>

namespace kel::pos {

QString glLocalDB;
TdmConnect* dmConnect = nullptr;

namespace {

// Errors after which the attachment is gone: the link broke, the server or the database shut
// down, or the attachment was ended from outside.
constexpr std::array<std::intptr_t, 9> kConnectionLost = {
    335544324,   // isc_bad_db_handle: no active connection
    335544528,   // isc_shutdown: database shut down
    335544648,   // isc_conn_lost: connection lost to the server
    335544721,   // isc_network_error
    335544726,   // isc_net_read_err
    335544727,   // isc_net_write_err
    335544741,   // isc_lost_db_connection
    335544856,   // isc_att_shutdown: connection shut down
    335544971,   // isc_net_server_shutdown
};

} // namespace

TdmConnect::TdmConnect(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmConnect"));
    Connect = new TIBCConnection(this);
    Connect->setObjectName(QStringLiteral("Connect"));
    Connect->SetServer(QStringLiteral("localhost"));
    Connect->SetPort(QStringLiteral("3050"));

    trRead = new TIBCTransaction(this);
    trRead->setObjectName(QStringLiteral("trRead"));
    trRead->SetIsolationLevel(iblReadOnlyReadCommitted);
    trRead->SetDefaultConnection(Connect);

    trWrite = new TIBCTransaction(this);
    trWrite->setObjectName(QStringLiteral("trWrite"));
    trWrite->SetIsolationLevel(iblSnapshot);
    trWrite->SetDefaultConnection(Connect);

    trReadRep = new TIBCTransaction(this);
    trReadRep->setObjectName(QStringLiteral("trReadRep"));
    trReadRep->SetIsolationLevel(iblSnapshot);
    trReadRep->SetDefaultConnection(Connect);

    Connect->SetDefaultTransaction(trRead);
    Connect->OnError = [this](TIBCConnection& sender, EFbError& e, bool& fail) { ConnectError(sender, e, fail); };

    qrPred = new TIBCQueryEx(this);
    qrPred->setObjectName(QStringLiteral("qrPred"));
    qrPred->SetConnection(Connect);
    qrPred->SetTransaction(trRead);
    qrPred->SetSQL(QStringLiteral("select sysverno from organization"));

    if (!dmConnect)
        dmConnect = this;
}

TdmConnect::~TdmConnect()
{
    if (dmConnect == this)
        dmConnect = nullptr;
    // Children go in reverse order of creation; the queries must let go before the connection.
    delete qrPred;
    Connect->Close();
}

// One reader for the whole program: KelDB.ini in the folder of the program file, wherever the
// program was started from (argument 0 holds only the name when it was found through PATH).
QString TdmConnect::GetDbPath() { return kel::pos::GetDbPath(); }

QString TdmConnect::GetDbPath(const QString& iniFile) { return kel::pos::GetDbPath(iniFile); }

void TdmConnect::Commit()
{
    if (trWrite->Active())
        trWrite->Commit();
}

void TdmConnect::Rollback()
{
    if (trWrite->Active())
        trWrite->Rollback();
}

bool TdmConnect::GetConnected() const { return Connect->Connected(); }

bool TdmConnect::IsLocal() const
{
    return Connect->Server().trimmed().isEmpty() && !glLocalDB.isEmpty() && Connect->Database() == glLocalDB;
}

bool TdmConnect::IsConnectionLost(const EFbError& e)
{
    for (const std::intptr_t code : e.codes())
        if (std::find(kConnectionLost.begin(), kConnectionLost.end(), code) != kConnectionLost.end())
            return true;
    return false;
}

void TdmConnect::ConnectError(TIBCConnection& /*sender*/, EFbError& e, bool& /*fail*/)
{
    DbErrorDisplayText(e);
    if (IsConnectionLost(e))
        SetFatal(e);
    if (trWrite->Active() && FRollbackOnError)
        trWrite->RollbackQuietly();
}

void Commit()
{
    if (dmConnect)
        dmConnect->Commit();
}

void Rollback()
{
    if (dmConnect)
        dmConnect->Rollback();
}

} // namespace kel::pos
