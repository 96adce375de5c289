/*
 * Offers a read-only list of discounts and writes the chosen one into a bill. The constructor sets
 * the query text and hooks its opening, Choose supplies the register's id and runs the selection,
 * and SetupFields dresses the columns each time the query opens.
 */
#include "SaleTypeChoice.h"

#include "foundation/KelExcept.h"
#include "foundation/dict/DicList.h"
#include "receipt/KkmSaleModule.h"

#include <QToolBar>

#include <memory>

namespace kel::pos {

TfrmSaleTypeChoice::TfrmSaleTypeChoice(QWidget* owner) : TfrmChoiceBase(owner)
{
    setObjectName(QStringLiteral("frmSaleTypeChoice"));
    setWindowTitle(QStringLiteral("Выбор скидки из списка"));
    setMinimumSize(400, 200);
    MainToolBar->setVisible(false);
    qrMain->SetSQL(QStringList{
        QStringLiteral("select t.SALETYPE_ID, t.SALETYPE_NAME, coalesce(t.DISCOUNT, 0) as discount"),
        QStringLiteral("from SALETYPES t"),
        QStringLiteral("where (t.SALETYPE_ID=1) or"),
        QStringLiteral("(t.ISCALC=0 and t.IS_MANUAL=0 and t.DISCOUNT>0 and t.SALETYPE_ID>10"),
        QStringLiteral("and (t.IS_ALL=1 or exists(select * from KM_SALETYPE pst where pst.SALETYPE_ID=t.SALETYPE_ID and pst.POS_ID=:pos_id))"),
        QStringLiteral(")"),
        QStringLiteral("order by 1")});
    qrMain->SetReadOnly(true);
    // The handler already on the query is copied before being replaced and runs first, so its work
    // is kept.
    qrMain->AfterOpen = [this, prev = qrMain->AfterOpen](TDataSet& ds) {
        prev(ds);
        SetupFields();
    };
}

TfrmSaleTypeChoice::~TfrmSaleTypeChoice() = default;

void TfrmSaleTypeChoice::SetupFields()
{
    SetDisplayLabels(qrMain, {{"SALETYPE_ID", "Код"}, {"SALETYPE_NAME", "Скидка"}, {"DISCOUNT", "Скидка %"}});
    // The id is only hidden, not dropped from the query: ChoiceOne's field mapping in Choose still
    // names it.
    if (TField* f = qrMain->FindField(u"SALETYPE_ID"))
        f->SetVisible(false);
}

bool TfrmSaleTypeChoice::Choose(TDataSet* Bill)
{
    if (!Bill)
        throw Exception(QStringLiteral("Нет чека для выбора скидки"));
    std::unique_ptr<TfrmSaleTypeChoice> f(CreateForm<TfrmSaleTypeChoice>());
    // The query text has a :pos_id parameter, so the value must be set before the list is opened.
    f->qrMain->ParamByName(u"pos_id")->SetAsInteger(NeedKkmSaleModule().PosID());
    return f->ChoiceOne(Bill, QStringLiteral("SALETYPE=SALETYPE_ID"));
}

} // namespace kel::pos
