/*
 * Builds the storage category query and an in-memory list of delivery states, and maps a state to
 * its image index. The constructor needs a live dmConnect: without one it returns early, leaving
 * both lists closed and the states unfilled.
 */
#include "MixDM.h"

#include "foundation/db/Connect.h"

namespace kel::pos {

TdmMix* dmMix = nullptr;

TdmMix::TdmMix(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmMix"));
    // The first instance keeps the global pointer; a later one does not replace it.
    if (!dmMix)
        dmMix = this;
    qrCategories = NewDicQuery(this, QStringLiteral("qrCategories"), {
        QStringLiteral("select c.*"), QStringLiteral("from CATEGORIES c"), QStringLiteral("order by c.CAT_ID")});
    qrDeliveryState = new TMemTable(this);
    qrDeliveryState->setObjectName(QStringLiteral("qrDeliveryState"));
    qrDeliveryState->AddField(QStringLiteral("ID"), ftInteger);
    qrDeliveryState->AddField(QStringLiteral("NAME"), ftString, 40);
    if (!dmConnect || !dmConnect->Connected())
        return;
    qrCategories->Open();
    qrDeliveryState->Open();
    const std::pair<int, const char*> states[] = {
        {0, "Новый"}, {1, "Заказ доставки создан"}, {2, "Курьер доставки назначен"},
        {3, "Аптека выдала заказ курьеру"}, {4, "Курьер забрал заказ в аптеке"},
        {5, "Курьер получил оплату от клиента"}, {6, "Курьер передал заказ клиенту"},
        {7, "Курьер потерял заказ"}, {100, "Деньги поступили на счет"}, {101, "Курьер вернул заказ в аптеку"},
        {200, "Пробит чек оплаты в аптеке"}, {999, "Ошибка создания заказа доставки"}};
    // Rows are appended in ascending ID order, which gives the list its order.
    for (const auto& [id, name] : states)
        qrDeliveryState->AppendRecord({id, QString::fromUtf8(name)});
    qrDeliveryState->First();
}

TdmMix::~TdmMix()
{
    if (dmMix == this)
        dmMix = nullptr;
}

int TdmMix::GetDeliveryStateImage(int state)
{
    // Several states share an image, so 4 and 7 both give 2. States 0, 3 and 200 are listed but
    // have no image and give -1, as does an unknown number.
    switch (state) {
    case 1: case 2: return 1;
    case 4: case 7: return 2;
    case 5: case 6: return 3;
    case 100: return 4;
    case 101: case 999: return 0;
    default: return -1;
    }
}

} // namespace kel::pos
