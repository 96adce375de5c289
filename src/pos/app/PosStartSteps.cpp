#include "PosStartSteps.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/update/UpdatePosDM.h"

namespace kel::pos {

TPosStartSteps::TPosStartSteps(QObject* owner) : QObject(owner)
{
    qrPred = new TIBCQueryEx(this);
    qrPred->setObjectName(QStringLiteral("qrPred"));
    qrPred->SetSQL(QStringList{
        QStringLiteral("select o.KM_SNODE_ID, o.CLI_BILL_TEXT, p.BRANCH_ID"),
        QStringLiteral("from ORGANIZATION o"),
        QStringLiteral("  left outer join PARTNERS p on p.PARTNER_ID=coalesce(o.KM_SNODE_ID, o.NODE_ID)")});
    qrParams = new TIBCQueryEx(this);
    qrParams->setObjectName(QStringLiteral("qrParams"));
    qrParams->SetSQL(QStringList{QStringLiteral("select p.*, n.ROOT_ID"),
                                 QStringLiteral("from POSES p, nodes n"),
                                 QStringLiteral("where p.POS_ID=:pos_id and n.NODE_ID=p.POS_ID")});
    if (dmConnect) {
        for (TIBCQueryEx* q : {qrPred, qrParams}) {
            q->SetConnection(dmConnect->Connect);
            q->SetTransaction(dmConnect->trRead);
        }
    }
}

TPosStartSteps::~TPosStartSteps() = default;

void TPosStartSteps::Run()
{
    try {
        Steps();
    } catch (...) {
        RethrowAsFatal(std::current_exception());
    }
}

void TPosStartSteps::Steps()
{
    // 1. Where the connection works, and the organisation row.
    FLocalMode = dmConnect->IsLocal();
    qrPred->Close();
    qrPred->Open();

    // 2. The register node: the local file's own node offline; otherwise the node found in the
    // local file, opened (and set up when new) first.
    if (FLocalMode) {
        FPosID = glNodeID;
        FPharmacyID = qrPred->FBN(u"KM_SNODE_ID")->AsInteger();
    } else {
        if (!dmSync)
            throw EFatal(QStringLiteral("Нет модуля синхронизации"));
        dmSync->OpenLocalDb();
        FPosID = dmSync->PosID();
        FPharmacyID = glNodeID;
    }

    // 3.
    FBranchID = qrPred->FBN(u"BRANCH_ID")->AsString();

    // 4. The node must be a register of this pharmacy.
    qrParams->Close();
    qrParams->ParamByName(u"pos_id")->SetAsInteger(FPosID);
    qrParams->Open();
    if (qrParams->IsEmpty())
        throw EFatal(QStringLiteral("Узел %1 не найден в справочнике кассовых узлов").arg(FPosID));
    const int rootID = qrParams->FBN(u"ROOT_ID")->AsInteger();
    if (rootID != FPharmacyID)
        throw Exception(QStringLiteral("Кассовый узел %1 принадлежит другой аптеке %2").arg(FPosID).arg(rootID));

    // 5. The external-function file and the local schema (on the server only).
    if (!dmUpdatePos)
        throw EFatal(QStringLiteral("Нет модуля обновления локальной БД"));
    dmUpdatePos->TryUpdate();

    // 6 and 7 (the recovery record, the open bills) belong to the sale module.
    // 8. Offline work up to the server; when a receipt went up, the sale module runs 6 and 7
    // again. 9. The local file brought up to date from the server. Neither runs offline.
    if (!FLocalMode) {
        if (!dmServer)
            throw EFatal(QStringLiteral("Нет модуля выгрузки на сервер"));
        FBillsSent = dmServer->BillsToServer();
        dmSync->SyncAll();
    }
}

} // namespace kel::pos
