/*
 * Ties the register to its local file: opens that file while the main connection is on the server,
 * reads the register's node from it, and sets up a file whose node is still 0. OpenLocalDb is the
 * entry point and must run before PosID means anything; it calls CheckNewPos for node 0. The setup
 * reads what it needs from the server, then writes the generators, the node and the pharmacy in
 * the local write transaction and commits them together. The first instance also registers itself
 * as the foreign-key repair for table copies.
 */
#include "SyncDM.h"

#include "LocalDM.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"

namespace kel::pos {

TdmSync* dmSync = nullptr;

namespace {

const QString kNewBase = QStringLiteral("Обнаружена новая кассовая база.");

// Ids of documents and shortage entries end in their node's number: three digits below node
// 1000, four from there on; the rest is the generator's value.
const QString kDocGnSql = QStringLiteral(
    "select coalesce(max(d.DOC_ID)/iif(d.DOC_NODE<1000, 1000, 10000), 0)\n"
    "from DOCS d\n"
    "where d.DOC_NODE=:node_id\n"
    "group by d.DOC_NODE");
// Integer division cuts the node digits off: 52999 of node 999 gives 52, and 521200 of node 1200
// gives 52 as well. With "group by", a node that has no rows yields an empty result, not a row
// holding 0.
const QString kDeficitGnSql = QStringLiteral(
    "select coalesce(max(d.DEFICIT_ID)/iif(d.NODE_ID<1000, 1000, 10000), 0)\n"
    "from DEFICIT d\n"
    "where d.NODE_ID=:node_id\n"
    "group by d.NODE_ID");

} // namespace

TdmSync::TdmSync(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmSync"));
    qrLocalOrg = new TIBCQueryEx(this);
    qrLocalOrg->setObjectName(QStringLiteral("qrLocalOrg"));
    // Posting the row must not commit by itself, as CheckNewPos commits it together with the
    // pharmacy.
    qrLocalOrg->SetAutoCommit(false);
    qrLocalOrg->SetSQL(QStringLiteral("select o.PRED_ID, o.NODE_ID, o.ISKKM, o.SETGEN_ID\n"
                                      "from ORGANIZATION o"));
    // NODE_ID is itself among the updated columns, so the row is found by its former value:
    // setting up node 999 changes the row where NODE_ID is still 0.
    qrLocalOrg->SetSQLUpdate(QStringLiteral("update ORGANIZATION set PRED_ID=:PRED_ID, NODE_ID=:NODE_ID, ISKKM=:ISKKM, "
                                            "SETGEN_ID=:SETGEN_ID\n"
                                            "where NODE_ID=:OLD_NODE_ID"));
    if (!dmSync) {
        dmSync = this;
        SetForeignKeyRepair([this](const EFbError& error, TSyncTable& failed) { return FixForeignError(error, failed); });
    }
}

TdmSync::~TdmSync()
{
    // The registered repair holds this object's pointer, so it must be removed before the object
    // goes. An instance that never became the global one leaves the registration alone.
    if (dmSync == this) {
        dmSync = nullptr;
        SetForeignKeyRepair({});
    }
    delete qrLocalOrg;
}

// Closes and rebinds the ORGANIZATION query before opening it, so a repeated call reads the node
// afresh from the current local connection.
void TdmSync::OpenLocalDb()
{
    if (!dmConnect || dmConnect->IsLocal() || !dmLocal)
        return;
    dmLocal->OpenDB();
    qrLocalOrg->Close();
    qrLocalOrg->SetConnection(dmLocal->dbLocal);
    qrLocalOrg->SetTransaction(dmLocal->trReadLocal);
    qrLocalOrg->SetUpdateTransaction(dmLocal->trWriteLocal);
    qrLocalOrg->Open();
    FPosID = qrLocalOrg->FBN(QStringLiteral("NODE_ID"))->AsInteger();
    if (FPosID == 0)
        CheckNewPos();
}

// Returns quietly, with the node still 0, when the file already has documents; throws when the
// node is not given or does not fit this server. Every check comes before the first local write,
// so a refused start leaves the file unchanged and can be repeated with another parameter.
void TdmSync::CheckNewPos()
{
    {
        TIBCQuery docs;
        docs.SetConnection(dmLocal->dbLocal);
        docs.SetTransaction(dmLocal->trReadLocal);
        docs.SetSQL(QStringLiteral("select first 1 * from docs d"));
        docs.Open();
        if (!docs.IsEmpty())
            return;   // node 0 with work in it: left alone, the sale module refuses the node
    }

    bool numeric = false;
    int nodeId = FindCmdLineParam(QStringLiteral("pos_id")).trimmed().toInt(&numeric);
    if (!numeric)
        nodeId = 0;
    // An empty or non-numeric value and an explicit 0 all end here, since 0 is the mark of a file
    // not set up yet.
    if (nodeId == 0)
        throw EWarning(kNewBase + QStringLiteral("\r\nДля инициализации базы необходимо указать код кассового узла в "
                                                 "параметре командной строки. Например: KelPos.exe -pos_id 999"));

    // The pharmacy the register belongs to: the server's own node.
    int pharmacyId = 0;
    {
        TIBCQuery pos;
        pos.SetConnection(dmConnect->Connect);
        pos.SetTransaction(dmConnect->trRead);
        // The last condition ties the node's root to the server's own ORGANIZATION row, so a
        // register of another pharmacy gives an empty result just like an unknown one.
        pos.SetSQL(QStringLiteral("select p.POS_ID, n.ROOT_ID\n"
                                  "from poses p , nodes n, ORGANIZATION o\n"
                                  "where p.POS_ID=:pos_id\n"
                                  "and n.NODE_ID=p.POS_ID\n"
                                  "and n.ROOT_ID=o.NODE_ID"));
        pos.OpenWP({nodeId});
        if (pos.IsEmpty())
            throw Exception(kNewBase + QStringLiteral("\r\nУказанный в параметре командной строки код кассового узла %1 "
                                                      "не найден в БД, или относится к другой аптеке.").arg(nodeId));
        pharmacyId = pos.Fields(1)->AsInteger();
    }

    try {
        SetLocalGenerator(QStringLiteral("DOC_GN"), ServerGeneratorValue(kDocGnSql, nodeId));
        SetLocalGenerator(QStringLiteral("DEFICIT_GN"), ServerGeneratorValue(kDeficitGnSql, nodeId));
        qrLocalOrg->Edit();
        qrLocalOrg->FBN(QStringLiteral("NODE_ID"))->SetAsInteger(nodeId);
        qrLocalOrg->FBN(QStringLiteral("ISKKM"))->SetAsBoolean(true);
        qrLocalOrg->FBN(QStringLiteral("SETGEN_ID"))->SetAsInteger(nodeId);
        // Must precede SetLocalPharmacy, which looks the row up by the new node: until this update
        // has run, the row still has NODE_ID 0 and would not be matched.
        qrLocalOrg->Post();
        // Offline the file itself must tell whose register it is: the start then checks the
        // node against this pharmacy, with no server to ask.
        SetLocalPharmacy(nodeId, pharmacyId);
        dmLocal->CommitLocal();
    } catch (...) {
        // After a successful Post the query is no longer in edit state, and the rollback alone
        // undoes the row.
        if (qrLocalOrg->State() == dsEdit)
            qrLocalOrg->Cancel();
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
    TLogger::LogStr(QStringLiteral("%1 POS_ID := %2").arg(kNewBase).arg(nodeId));
    // Set only after the commit, so a failed setup leaves PosID at 0.
    FPosID = nodeId;
}

// Returns the number as text because SetLocalGenerator puts it straight into a statement. An empty
// result means the node has no rows yet, and its numbering starts from 0.
QString TdmSync::ServerGeneratorValue(const QString& sql, int nodeId)
{
    TIBCQuery q;
    q.SetConnection(dmConnect->Connect);
    q.SetTransaction(dmConnect->trRead);
    q.SetSQL(sql);
    q.OpenWP({nodeId});
    if (q.IsEmpty())
        return QStringLiteral("0");
    return QString::number(q.Fields(0)->AsLargeInt());
}

void TdmSync::SetLocalPharmacy(int nodeId, int pharmacyId)
{
    TIBCQuery q;
    q.SetConnection(dmLocal->dbLocal);
    q.SetTransaction(dmLocal->trWriteLocal);
    // The update stays in the caller's transaction, so the pharmacy is never stored without the
    // node.
    q.SetAutoCommit(false);
    q.SetSQL(QStringLiteral("update ORGANIZATION set KM_SNODE_ID=:snode_id\n"
                            "where NODE_ID=:node_id"));
    q.ExecWP({pharmacyId, nodeId});
}

void TdmSync::SetLocalGenerator(const QString& generator, const QString& value)
{
    // Neither name nor value can be a parameter here: the name is ours, the value a number we
    // formatted.
    TIBCQuery q;
    q.SetConnection(dmLocal->dbLocal);
    q.SetTransaction(dmLocal->trWriteLocal);
    q.SetAutoCommit(false);
    // The macros are replaced in the text before execution, giving for example "set generator
    // DOC_GN to 52"; an increment by one then yields 53, past the highest number the server holds
    // for this node.
    q.SetSQL(QStringLiteral("set generator &GN to &VAL"));
    q.SetMacro(QStringLiteral("GN"), generator);
    q.SetMacro(QStringLiteral("VAL"), value);
    q.Execute();
}

} // namespace kel::pos
