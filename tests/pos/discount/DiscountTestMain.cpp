// The test main of the loyalty frameworks: the shared test environment, an application object
// (offscreen), and the child run by the kill tests: a register that holds a bill with the
// recording modules' pending rows committed, then dies by SIGKILL.
//   <test program> --discount-child <database> <log file> <doc id>
#include "../foundation/db/EmbeddedConnect.h"
#include "FakeSaleModule.h"
#include "RecordingModules.h"
#include "GuiTestMain.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/DicList.h"

#include <QFile>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

int RunDiscountChild(int argc, char** argv)
{
    using namespace kel::pos;
    using namespace kel::pos::test;
    if (argc != 5)
        return 2;
    QObject owner;
    OpenEmbeddedConnect(&owner, QFile::decodeName(argv[2]));
    TFakeSaleModule pos;
    pos.posId = 7;
    RecordingPlan().log = QFile::decodeName(argv[3]);
    const qint64 docId = QByteArray(argv[4]).toLongLong();
    RegisterRecordingExtDiscount(edsSailPlay);
    RegisterRecordingBonus();
    new TdmExtDiscount(&owner);
    TdmBonusBase::Init(&owner);

    // The bill as the sale window posted it: stored, status 0, with its system and a bonus card.
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrBill"), {
        QStringLiteral("execute block (doc_id bigint = :doc_id) as begin"),
        QStringLiteral("  insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (:doc_id, 40, 40, 0);"),
        QStringLiteral("  insert into BILLS (DOC_ID, EDS_ID, BONUS_ADD) values (:doc_id, 7, 5);"),
        QStringLiteral("end")}));
    q->SetTransaction(dmConnect->trWrite);
    q->ParamByName(u"doc_id")->SetValue(docId);
    q->ExecSQL();
    dmConnect->Commit();

    auto bill = std::make_unique<TMemTable>();
    for (const char* f : {"DOC_ID", "BILLTYPE", "EDS_ID", "CARD_KIND", "BONUS_ADD", "BONUS_PAY"})
        bill->AddField(QString::fromLatin1(f), std::strcmp(f, "DOC_ID") == 0 ? ftLargeint : ftInteger);
    bill->Open();
    bill->AppendRecord({docId, 40, 7, 3, 5, 0});
    const TBill b(bill.get());
    dmBonus->BeforeBill(b, TBillItem());
    dmExtDiscount->BeforeBill(b);
    // Killed while the register prints: nothing after this point runs.
    std::raise(SIGKILL);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(
        argc, argv,
        [] {
            // Windows keep their settings under the program's key.
            kel::pos::glAppKey = QStringLiteral("POS");
            kel::pos::glAppPrintRoot = QStringLiteral("POS");
        },
        {{"--discount-child", RunDiscountChild}});
}
