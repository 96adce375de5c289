// The client side of the MAXMA module: card validation, client search, registration and change,
// promo codes, the window's data and the online probe.
// (Being written: these entries only refuse until the client operations land.)
#include "CloudLoyalty.h"

namespace kel::pos {

namespace {
[[noreturn]] void NotYet() { throw EUserError(QStringLiteral("MAXMA: работа с клиентом ещё не подключена")); }
} // namespace

void TdmCloudLoyalty::ValidateCard(TCardInfo&) { NotYet(); }
void TdmCloudLoyalty::ShowDlg(qint64) { NotYet(); }
void TdmCloudLoyalty::UpdateDlg(bool) { NotYet(); }
bool TdmCloudLoyalty::ClientExist() const { return FClient != nullptr; }
bool TdmCloudLoyalty::CanBonusPay() { NotYet(); }
bool TdmCloudLoyalty::FindClient(const QString&, const QString&) { NotYet(); }
bool TdmCloudLoyalty::NewClient(const QString&, const QString&) { NotYet(); }
bool TdmCloudLoyalty::EditClient() { NotYet(); }
void TdmCloudLoyalty::TryOnline() { NotYet(); }
void TdmCloudLoyalty::SavePromoCode(const QString&) { NotYet(); }
std::unique_ptr<TClientReply> TdmCloudLoyalty::FindClientReq(const QString&, const QString&) { NotYet(); }
void TdmCloudLoyalty::AddCardToBill() { NotYet(); }
void TdmCloudLoyalty::AddPromoCodeToBill(const QString&) { NotYet(); }
void TdmCloudLoyalty::PrepareDS() { NotYet(); }
void TdmCloudLoyalty::Client2DS() { NotYet(); }
void TdmCloudLoyalty::DS2Client(TClientInfoQuery&) { NotYet(); }
void TdmCloudLoyalty::CheckClientFields() { NotYet(); }
void TdmCloudLoyalty::NewClientPost() { NotYet(); }
void TdmCloudLoyalty::EditClientPost() { NotYet(); }
void TdmCloudLoyalty::CheckPhoneNumber(const QString&) { NotYet(); }

} // namespace kel::pos
