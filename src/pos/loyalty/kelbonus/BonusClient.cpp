#include "BonusClient.h"

#include <QNetworkAccessManager>

namespace kel::pos {

static const QString NotBuilt = QStringLiteral("not built yet");


TBonusClient::TBonusClient(QObject* owner) : QObject(owner), FRio(new QNetworkAccessManager(this)) {}
TBonusClient::~TBonusClient() = default;

void TBonusClient::Init(int, int, const QString&, const QString&, const QString&, int) { throw Exception(NotBuilt); }
int TBonusClient::GetBonusSum(qint64, const QDateTime&, int& UseSum) { UseSum = 0; throw Exception(NotBuilt); }
qint64 TBonusClient::BillTransact(qint64, qint64, int, int, const QDateTime&) { throw Exception(NotBuilt); }
void TBonusClient::CancelTransact(qint64, qint64, bool) { throw Exception(NotBuilt); }
void TBonusClient::Confirm(qint64) { throw Exception(NotBuilt); }
qint64 TBonusClient::CardReplace(qint64, qint64, const QDateTime&) { throw Exception(NotBuilt); }
TBonusMoveArr TBonusClient::GetBonusMoves(const QDateTime&) { throw Exception(NotBuilt); }
TBonusMoveArr TBonusClient::GetBonusMovesN(int, int, qint64&) { throw Exception(NotBuilt); }
qint64 TBonusClient::AddBonusesN(const TInt64Arr&, int, const QDateTime&, const QDateTime&, qint64) { throw Exception(NotBuilt); }
qint64 TBonusClient::ResetBonuses(const TInt64Arr&, const QDateTime&, const QDateTime&, qint64) { throw Exception(NotBuilt); }
void TBonusClient::FreeArray(TBonusMoveArr& moves) { moves.clear(); }
QString TBonusClient::ReadKeyPassPhrase(const QString&) { return {}; }
QString TBonusClient::DateText(const QDateTime&) { return {}; }
TSoapNode TBonusClient::Call(const QString&, std::vector<TSoapArg>, int) { throw Exception(NotBuilt); }
QByteArray TBonusClient::Post(const QString&, const QString&, const QByteArray&, int) { throw Exception(NotBuilt); }
void TBonusClient::HandleError(Exception&) {}

}  // namespace kel::pos
