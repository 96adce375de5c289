#include "PosModules.h"

#include "PosMainForm.h"
#include "foundation/db/Connect.h"

#include <array>

namespace kel::pos {

namespace {

QObject* createMainForm(QObject* /*owner*/)
{
    // The main window has no parent widget; it lives until the program ends.
    return new TfrmPosMain();
}

QObject* createConnect(QObject* owner) { return new TdmConnect(owner); }

// The one place that fixes the creation order. A null factory is a module not built yet.
const std::array<PosModule, 25> kPosModules = {{
    {"dmImages", "TdmImages", nullptr},
    {"frmPosMain", "TfrmPosMain", &createMainForm},
    {"dmConnect", "TdmConnect", createConnect},
    {"dmLogon", "TdmLogon", nullptr},
    {"glParams", "TglParams", nullptr},
    {"dmUsers", "TdmUsers", nullptr},
    {"dmDeps", "TdmDeps", nullptr},
    {"dmSale", "TdmSale", nullptr},
    {"dmPartners", "TdmPartners", nullptr},
    {"dmMed", "TdmMed", nullptr},
    {"dmProps", "TdmProps", nullptr},
    {"dmMixPos", "TdmMixPos", nullptr},
    {"dmMix", "TdmMix", nullptr},
    {"dmPos", "TdmPos", nullptr},
    {"dmBank", "TdmBank", nullptr},
    {"dmDisCard", "TdmDisCard", nullptr},
    {"Display", "TDisplay", nullptr},
    {"dmLocal", "TdmLocal", nullptr},
    {"dmSync", "TdmSync", nullptr},
    {"dmServer", "TdmServer", nullptr},
    {"dmUpdatePos", "TdmUpdatePos", nullptr},
    {"dmExtDiscount", "TdmExtDiscount", nullptr},
    {"dmProApt", "TdmProApt", nullptr},
    {"dmAsnaPaint", "TdmAsnaPaint", nullptr},
    {"dmRecipe", "TdmRecipe", nullptr},
}};

} // namespace

std::span<const PosModule> PosModules() { return kPosModules; }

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
            onError(std::current_exception());
        }
    }
}

} // namespace kel::pos
