#pragma once
// The synchronisation module: here its local-database part, which opens the register's local
// file while working on the server and finds the register node in it, setting up a new local
// file from the "-pos_id" switch at its first start.
//   dmSync->OpenLocalDb();   int pos = dmSync->PosID();
#include "foundation/db/IBCQueryEx.h"

#include <QObject>

namespace kel::pos {

class TdmSync : public QObject {
public:
    explicit TdmSync(QObject* owner = nullptr);
    ~TdmSync() override;

    // The local ORGANIZATION row (PRED_ID, NODE_ID, ISKKM, SETGEN_ID), kept open for the copies.
    TIBCQueryEx* qrLocalOrg;

    // On the server: opens the local file and reads its node into PosID; a node 0 sets up a new
    // file (CheckNewPos). Does nothing on the local file.
    void OpenLocalDb();
    // A new local file (node 0): with no documents in it, the node from "-pos_id" is checked on
    // the server, the local DOC_GN and DEFICIT_GN continue its numbering, and the node is stored.
    void CheckNewPos();
    // The register node of the local file; 0 before OpenLocalDb and for a node-0 file with documents.
    int PosID() const { return FPosID; }

private:
    // Largest id of the node's rows on the server, without its node digits; "0" when none.
    QString ServerGeneratorValue(const QString& sql, int nodeId);
    void SetLocalGenerator(const QString& generator, const QString& value);

    int FPosID = 0;
};

extern TdmSync* dmSync;

} // namespace kel::pos
