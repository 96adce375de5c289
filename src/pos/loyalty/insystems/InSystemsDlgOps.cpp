// What the InSystems dialog and the client questionnaire use: finding the card and putting it
// into the bill, the questionnaire with the owner's registration and the card's activation.
#include "InSystems.h"

#include "InSysTypes.h"
#include "foundation/KelExcept.h"

namespace kel::pos {

namespace {
[[noreturn]] void NotBuilt(const char* name)
{
    throw Exception(QStringLiteral("TdmInSystems.%1: не реализовано").arg(QString::fromLatin1(name)));
}
} // namespace

void TdmInSystems::FindClient(const QString&, const QString&) { NotBuilt("FindClient"); }
bool TdmInSystems::ShowClientDlg() { NotBuilt("ShowClientDlg"); }
void TdmInSystems::RunDlg() { NotBuilt("RunDlg"); }
void TdmInSystems::AddCardToBill(const TCard&) { NotBuilt("AddCardToBill"); }
void TdmInSystems::ClientBeforePost(TDataSet&) { NotBuilt("ClientBeforePost"); }
void TdmInSystems::AddPersonReq() { NotBuilt("AddPersonReq"); }
QByteArray TdmInSystems::BuildPerson() { NotBuilt("BuildPerson"); }
void TdmInSystems::ActivateCardReq() { NotBuilt("ActivateCardReq"); }

} // namespace kel::pos
