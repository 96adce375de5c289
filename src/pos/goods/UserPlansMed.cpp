/*
 * Builds the dock panel that lists the goods of one sales plan. The constructor gives the query
 * its text, declares the fields, adds the maker and country names as lookups and lays out the grid
 * columns, in that order, since later steps name fields set up by earlier ones.
 */
#include "UserPlansMed.h"

#include "ListColumns.h"

#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/MedDM.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"

namespace kel::pos {

TdfUserPlansMed::TdfUserPlansMed(QWidget* owner) : TfrmDockGridBase(owner)
{
    setObjectName(QStringLiteral("dfUserPlansMed"));
    setWindowTitle(QStringLiteral("Товары плана"));
    // The join is an inner one, so a plan row whose MED_ID is absent from medicine does not show.
    qrItems->SetSQL(QStringList{QStringLiteral("select md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, pm.BONUS_ONE"),
                                QStringLiteral("from MPLAN_MEDS pm, medicine md"),
                                QStringLiteral("where pm.PLAN_ID=:plan_id and md.MED_ID=pm.MED_ID"),
                                QStringLiteral("order by md.MED_NAME")});
    // VENDOR_ID and COUNTRY_ID are declared though no column shows them: the name lookups below
    // take them as their keys.
    DeclareItemsFields({
        {"MED_ID", ftInteger, 0, "Код товара", false},
        {"MED_NAME", ftString, 250, "Товар", true},
        {"VENDOR_ID", ftInteger, 0, "Код производителя", false},
        {"COUNTRY_ID", ftInteger, 0, "Код страны", false},
        {"BONUS_ONE", ftBCD, 0, "Бонус за штуку", true, "#,##0.00"},
    });
    // Maker and country by name from the goods dictionaries, when the program has them.
    AddLookupIfLoaded(qrItems, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME",
                      "VENDOR_ID");
    AddLookupIfLoaded(qrItems, "CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID", "COUNTRY_NAME",
                      "COUNTRY_ID");
    AddDesignedColumns(frGrid->Grid->Columns(), qrItems,
                       {{"MED_NAME", "Товар", true}, {"VendorName", "Производитель", true},
                        {"CountryName", "Страна", false}, {"MED_ID", "Код товара", false},
                        {"BONUS_ONE", "Бонус за штуку", true}});
}

} // namespace kel::pos
