/*
 * Provides the fallback bonus module and the factory that sets dmBonus. Client classes must be
 * registered by name before Init, which reads the integration settings, picks a name and calls the
 * creator stored under it. With no service address, or after an error that was shown, the base
 * object becomes the module.
 */
#include "BonusBaseDM.h"

#include "DiscountErrors.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/dict/DicList.h"

#include <map>

namespace kel::pos {

TdmBonusBase* dmBonus = nullptr;

namespace {
// The map is built on first use, so registration also works from static initialisers, whatever
// their order.
std::map<QString, TBonusClass>& Registry()
{
    static std::map<QString, TBonusClass> registry;
    return registry;
}
} // namespace

void RegistryBonusClass(const QString& ClassName, TBonusClass BonusClass)
{
    // A second registration under the same name replaces the first.
    Registry()[ClassName] = std::move(BonusClass);
}

void ClearBonusRegistry() { Registry().clear(); }

TdmBonusBase::TdmBonusBase(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmBonus"));
    qrInit = NewDicQuery(this, QStringLiteral("qrInit"),
                         {QStringLiteral("select i.BONUS_SYSTEM, i.BONUS_URL"), QStringLiteral("from INTEGRATION i")});
}

TdmBonusBase::~TdmBonusBase()
{
    // Init deletes its fallback when dmBonus already points to a client; without this test that
    // would clear the client's pointer.
    if (dmBonus == this)
        dmBonus = nullptr;
}

void TdmBonusBase::GetCardBalance(TCardInfo&) { CheckInit(); }
void TdmBonusBase::BeforeBill(const TBill&, const TBillItem&) {}
void TdmBonusBase::ConfirmBill(const TBill&, const TBillItem&) {}
qint64 TdmBonusBase::CardReplace(qint64, qint64) { return 0; }
void TdmBonusBase::ConfirmReplace(qint64) {}
void TdmBonusBase::CheckQueue(bool) {}

bool TdmBonusBase::IsBonusBill(const TBill& Bill)
{
    // Writing off 5 points and accruing 0 qualifies; 0 and 0 does not.
    return Bill.BillType() == btSale && Bill.DisCardKind() == 3 && (Bill.BonusAdd() >= 1 || Bill.BonusPay() >= 1);
}

void TdmBonusBase::CheckInit() { throw Exception(BonusNotConfiguredText); }

void TdmBonusBase::Init(QObject* AOwner)
{
    if (dmBonus)
        return;
    // Made first because its qrInit reads the settings.
    auto* fallback = new TdmBonusBase(AOwner);
    try {
        fallback->qrInit->Open();
        const QString url = fallback->qrInit->FBN(u"BONUS_URL")->AsString();
        if (!url.isEmpty()) {
            const QString system = fallback->qrInit->FBN(u"BONUS_SYSTEM")->AsString();
            // Every system name other than CloudLoyalty, even an empty one, selects BonusClassKel.
            const QString name = system.compare(QStringLiteral("CloudLoyalty"), Qt::CaseInsensitive) == 0
                                     ? BonusClassCloudLoyalty : BonusClassKel;
            const auto found = Registry().find(name);
            if (found == Registry().end())
                throw Exception(QStringLiteral("Бонусная система %1: модуль %2 не подключен к программе")
                                    .arg(system, name));
            dmBonus = found->second(AOwner);
        }
    } catch (const std::exception& e) {
        ShowDiscountError(e);
    }
    // The query is closed on both outcomes, before the fallback is either kept as the module or
    // deleted.
    fallback->qrInit->Close();
    if (!dmBonus)
        dmBonus = fallback;
    else if (dmBonus != fallback)
        delete fallback;
}

} // namespace kel::pos
