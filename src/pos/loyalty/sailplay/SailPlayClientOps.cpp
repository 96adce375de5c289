// The client operations of the SailPlay module behind the "Мое здоровье" dialog and the client
// form: not in the program yet, each entry says so.
#include "SailPlay.h"

#include "foundation/db/MemTable.h"

namespace kel::pos {

using namespace sailplay;

namespace {
[[noreturn]] void NotBuilt(const char* what)
{
    throw Exception(QStringLiteral("TdmSailPlay.%1: не реализовано").arg(QString::fromLatin1(what)));
}
} // namespace

void TdmSailPlay::ShowDlg(qint64) { NotBuilt("ShowDlg"); }
void TdmSailPlay::FindClient() { NotBuilt("FindClient"); }
void TdmSailPlay::EditCard() { NotBuilt("EditCard"); }
void TdmSailPlay::NewCard(const QString&, const QString&) { NotBuilt("NewCard"); }
bool TdmSailPlay::PhoneExists(const QString&, std::unique_ptr<TClientInfo>&) { NotBuilt("PhoneExists"); }
void TdmSailPlay::AddPhone(const QString&, const QString&) { NotBuilt("AddPhone"); }
void TdmSailPlay::NewPhone(const QString&, const QString&, const QString&) { NotBuilt("NewPhone"); }
void TdmSailPlay::MergeClient(const QString&, const QString&, const QString&) { NotBuilt("MergeClient"); }
void TdmSailPlay::AddCardToBill() { NotBuilt("AddCardToBill"); }
void TdmSailPlay::OpenClientDS() { NotBuilt("OpenClientDS"); }
void TdmSailPlay::CreateCardTable() { NotBuilt("CreateCardTable"); }
void TdmSailPlay::CreateClientTable() { NotBuilt("CreateClientTable"); }
void TdmSailPlay::CreateActTables() { NotBuilt("CreateActTables"); }
void TdmSailPlay::tbCardNewRecord(TDataSet&) { NotBuilt("tbCardNewRecord"); }
void TdmSailPlay::tbCardPHONEChange() { NotBuilt("tbCardPHONEChange"); }
void TdmSailPlay::tbCardBeforePost(TDataSet&) { NotBuilt("tbCardBeforePost"); }
void TdmSailPlay::tbClientCalcFields(TDataSet&) { NotBuilt("tbClientCalcFields"); }

} // namespace kel::pos
