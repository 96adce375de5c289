/*
 * Creates the program's long-lived modules in the fixed order of one table and reports when the
 * main window's start work is over. CreatePosModules walks the table and hands a failed factory's
 * exception to onError before going on. The main form is made early, but its start work, the sale
 * module's Init, waits for the first show, so the show has to come after CreatePosModules. The
 * hook set by SetStartDoneHook fires when this work ends, by return or by exception.
 */
#include "PosModules.h"

#include "bank/BankDM.h"
#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/logon/LogonDM.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/local/ServerDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/update/UpdExeDM.h"
#include "foundation/logon/UserDM.h"
#include "foundation/update/UpdatePosDM.h"
#include "goods/AsnaPaintDM.h"
#include "goods/ProAptDM.h"
#include "goods/RecipeDM.h"
#include "sale/DisCardDM.h"
#include "sale/PosDM.h"
#include "salewin/PosMainForm.h"
#include "uiframework/props/PropsDM.h"

#include <array>

namespace kel::pos {

namespace {

// Returning a reference lets the setter and the start work share one hook.
std::function<void()>& startDoneHook()
{
    static std::function<void()> hook;
    return hook;
}

// The owner is ignored, so deleting it leaves the form alive; RunKelPos deletes the form through
// frmPosMain.
QObject* createMainForm(QObject* /*owner*/)
{
    // The main window has no parent widget; it lives until the program ends. Its first show
    // runs the sale module's initialisation.
    auto* form = new TfrmPosMain();
    form->setStartWork([] {
        // A destructor runs on return and on an exception from Init alike. The hook must not
        // throw: a destructor is noexcept by default, and an exception leaving it ends the
        // program.
        struct Done {
            ~Done()
            {
                if (startDoneHook())
                    startDoneHook()();
            }
        } done;
        NeedPos().Init();
    });
    return form;
}

QObject* createConnect(QObject* owner) { return new TdmConnect(owner); }
// The module stays when its logon fails: the failure goes on to end the program.
QObject* createLogon(QObject* owner)
{
    // Set first, so that it is in place by the time Logon() runs.
    TdmLogon::SetAfterLogon([] { TryUpdateExe(); });
    auto* logon = new TdmLogon(owner, false);
    // Called on the finished object: a throw here leaves the module with its owner, while one from
    // the constructor would have destroyed it. CreatePosModules then gets no pointer back and does
    // not name it.
    logon->Logon();
    return logon;
}
// The table holds plain function pointers, so a factory, lambda or not, can capture nothing and
// gets only the owner.
QObject* createParams(QObject* owner) { return new TglParams(owner); }
QObject* createUsers(QObject* owner) { return new TdmUsers(owner); }
QObject* createDeps(QObject* owner) { return new TdmDeps(owner); }
QObject* createSale(QObject* owner) { return new TdmSale(owner); }
QObject* createPartners(QObject* owner) { return new TdmPartners(owner); }
QObject* createMed(QObject* owner) { return new TdmMed(owner); }
QObject* createMixPos(QObject* owner) { return new TdmMixPos(owner); }
QObject* createMix(QObject* owner) { return new TdmMix(owner); }
QObject* createLocal(QObject* owner) { return new TdmLocal(owner); }
QObject* createSync(QObject* owner) { return new TdmSync(owner); }
QObject* createUpdatePos(QObject* owner) { return new TdmUpdatePos(owner); }

// The one place that fixes the creation order. A null factory is a module not built yet.
const std::array<PosModule, 25> kPosModules = {{
    {"dmImages", "TdmImages", nullptr},
    {"frmPosMain", "TfrmPosMain", &createMainForm},
    {"dmConnect", "TdmConnect", createConnect},
    {"dmLogon", "TdmLogon", createLogon},
    {"glParams", "TglParams", createParams},
    {"dmUsers", "TdmUsers", createUsers},
    {"dmDeps", "TdmDeps", createDeps},
    {"dmSale", "TdmSale", createSale},
    {"dmPartners", "TdmPartners", createPartners},
    {"dmMed", "TdmMed", createMed},
    {"dmProps", "TdmProps", [](QObject* owner) -> QObject* { return new TdmProps(owner); }},
    {"dmMixPos", "TdmMixPos", createMixPos},
    {"dmMix", "TdmMix", createMix},
    {"dmPos", "TdmPos", [](QObject* owner) -> QObject* { return new TdmPos(owner); }},
    {"dmBank", "TdmBank", [](QObject* owner) -> QObject* { return new TdmBank(owner); }},
    {"dmDisCard", "TdmDisCard", [](QObject* owner) -> QObject* { return new TdmDisCard(owner); }},
    {"Display", "TDisplay", [](QObject* owner) -> QObject* { return new TDisplay(owner); }},
    {"dmLocal", "TdmLocal", createLocal},
    {"dmSync", "TdmSync", createSync},
    {"dmServer", "TdmServer", [](QObject* owner) -> QObject* { return new TdmServer(owner); }},
    {"dmUpdatePos", "TdmUpdatePos", createUpdatePos},
    {"dmExtDiscount", "TdmExtDiscount", [](QObject* owner) -> QObject* { return new TdmExtDiscount(owner); }},
    {"dmProApt", "TdmProApt", [](QObject* owner) -> QObject* { return new TdmProApt(owner); }},
    {"dmAsnaPaint", "TdmAsnaPaint", [](QObject* owner) -> QObject* { return new TdmAsnaPaint(owner); }},
    {"dmRecipe", "TdmRecipe", [](QObject* owner) -> QObject* { return new TdmRecipe(owner); }},
}};

} // namespace

// The array is static, so the span stays valid for the whole run. Its size of 25 is written out:
// with a row too few the last entry is zeroed, and its null factory is skipped.
std::span<const PosModule> PosModules() { return kPosModules; }

// An empty function turns the call off. RunKelPos does this before its StartEndWatch, which the
// hook refers to, goes away.
void SetStartDoneHook(std::function<void()> hook) { startDoneHook() = std::move(hook); }

void CreatePosModules(std::span<const PosModule> modules, QObject* owner,
                      const std::function<void(std::exception_ptr)>& onError)
{
    for (const PosModule& m : modules) {
        if (!m.create)
            continue;
        try {
            QObject* created = m.create(owner);
            if (created && created->objectName().isEmpty())
                created->setObjectName(QString::fromLatin1(m.instance));
        } catch (...) {
            // An exception from onError itself leaves the loop, and the remaining modules are not
            // made.
            onError(std::current_exception());
        }
    }
}

} // namespace kel::pos
