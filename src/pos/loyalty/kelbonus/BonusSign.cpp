#include "BonusSign.h"

namespace kel::pos {

static const QString NotBuilt = QStringLiteral("not built yet");

TBonusKey TBonusSign::LoadKey(const QString&, const QString&) { throw EBonusSignError(NotBuilt); }
QString TBonusSign::Sign(const TBonusKey&, const QByteArray&) { throw EBonusSignError(NotBuilt); }
QByteArray TBonusSign::DecryptKeyBlob(const QByteArray&, const QString&) { throw EBonusSignError(NotBuilt); }
TBonusKey TBonusSign::ParseKeyDer(const QByteArray&) { throw EBonusSignError(NotBuilt); }
QByteArray TBonusSign::SignatureBlock(const QByteArray&) { throw EBonusSignError(NotBuilt); }

}  // namespace kel::pos
