#include "BonusSoap.h"

namespace kel::pos {

static const QString NotBuilt = QStringLiteral("not built yet");

const TSoapNode* TSoapNode::Child(const QString&) const { return nullptr; }
QByteArray TBonusSoap::WriteRequest(const QString&, const std::vector<TSoapArg>&) { throw Exception(NotBuilt); }
TSoapNode TBonusSoap::ReadReply(const QString&, const QByteArray&) { throw Exception(NotBuilt); }
bool TBonusSoap::RaiseFault(const QByteArray&) { throw Exception(NotBuilt); }
int TBonusSoap::ReadInt(const TSoapNode&, const QString&) { throw Exception(NotBuilt); }
qint64 TBonusSoap::ReadInt64(const TSoapNode&, const QString&) { throw Exception(NotBuilt); }
TBonusMoveArr TBonusSoap::ReadMoves(const TSoapNode&, const QString&) { throw Exception(NotBuilt); }
TBonusMove TBonusSoap::ReadMove(const TSoapNode&) { throw Exception(NotBuilt); }

}  // namespace kel::pos
