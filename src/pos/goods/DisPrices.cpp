/*
 * Sets up one panel in its constructor: the title, the statement and the displayed fields. Opening
 * the query, filling :IID and :DEP_ID, and refreshing all come from the base class.
 */
#include "DisPrices.h"

#include "foundation/db/IBCQueryEx.h"

namespace kel::pos {

TdfDisPrices::TdfDisPrices(QWidget* owner) : TfrmDockGridBase(owner)
{
    setObjectName(QStringLiteral("dfDisPrices"));
    setWindowTitle(QStringLiteral("Скидки по дисконтным картам"));
    // With a retail price of 200 and a card price of 180, DISCSUM is 20 and the percent 10.00; a
    // zero retail price gives a null percent instead of a division by zero. Card type 0 skips the
    // comparison with n, because its own price is n's price and could never be lower.
    qrItems->SetSQL(QStringList{
        QStringLiteral("select ct.CARDTYPE, ct.CARDTYPE_NAME, p.DPRICE, i.RPRICE-p.DPRICE as DISCSUM,"),
        QStringLiteral("  cast((i.RPRICE-p.DPRICE)*100/NullIf(i.RPRICE, 0) as numeric(15,2)) as discount"),
        QStringLiteral("from (select t.CARDTYPE, t.CARDTYPE_NAME from DIS_CARD_TYPE t"),
        QStringLiteral("      union all"),
        QStringLiteral("      select 0, 'Без карты' from dual) ct"),
        QStringLiteral("  cross join items i"),
        QStringLiteral("  cross join PR_DIS_CALC_DPRICE(i.IID, ct.CARDTYPE, :DEP_ID) p"),
        QStringLiteral("  cross join PR_DIS_CALC_DPRICE(i.IID, 0, :DEP_ID) n"),
        QStringLiteral("where i.IID=:IID"),
        QStringLiteral("  and p.DPRICE<i.RPRICE"),
        QStringLiteral("  and (ct.cardtype=0 or p.DPRICE<n.DPRICE)"),
        QStringLiteral("order by ct.CARDTYPE")});
    DeclareItemsFields({
        {"CARDTYPE", ftInteger, 0, "Тип карты код", false},
        {"CARDTYPE_NAME", ftString, 40, "Тип карты", true},
        {"DPRICE", ftBCD, 0, "Цена со скидкой", true, "#,##0.00"},
        {"DISCSUM", ftBCD, 0, "Скидка руб", true, "#,##0.00"},
        {"DISCOUNT", ftBCD, 0, "Скидка %", true, "#0.00"},
    });
}

} // namespace kel::pos
