// Annulments and returns of a closed sale, and the cancel of a bill's payment: the sale module's
// checks before the sale window makes such a bill.
#include "PosDM.h"

#include "receipt/SaleDialogs.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"

#include <QApplication>

namespace kel::pos {

void TdmPos::CreateReturnQueries()
{
    // Goods kind 333 is the gift card.
    qrHasTags = NewDicQuery(this, QStringLiteral("qrHasTags"), {
        QStringLiteral("select count(*) as all_count, sum(i.HAS_TAGS) as tag_count,"),
        QStringLiteral(" sum(iif(md.KIND_ID=333, 1, 0)) as gift_count"),
        QStringLiteral("from DOCITEM di, items i, medicine md"),
        QStringLiteral("where di.DOC_ID=:doc_id and i.IID=di.IID"),
        QStringLiteral("  and md.MED_ID=i.MED_ID")});
}

void TdmPos::ReturnCheck(qint64 RefID, int BillType, bool& ReturnTags)
{
    ReturnTags = false;
    qrHasTags->Close();
    int allCount = 0;
    int tagCount = 0;
    int giftCount = 0;
    try {
        qrHasTags->OpenWP({RefID});
        // sum() of no lines is NULL: none.
        allCount = qrHasTags->FBN(u"ALL_COUNT")->AsInteger();
        tagCount = qrHasTags->FBN(u"TAG_COUNT")->AsInteger();
        giftCount = qrHasTags->FBN(u"GIFT_COUNT")->AsInteger();
    } catch (...) {
        qrHasTags->Close();
        throw;
    }
    qrHasTags->Close();

    if (BillType == btCancel) {
        if (tagCount > 0)
            throw EWarning(QStringLiteral("Чек нельзя аннулировать - есть маркированные товары"));
        if (giftCount > 0)
            throw EWarning(QStringLiteral("Чек нельзя аннулировать - есть подарочные карты"));
    } else if (BillType == btReturn && tagCount > 0) {
        Beep(false);
        const auto answer = MessageBox(
            QMessageBox::Warning,
            QStringLiteral("В чеке продажи есть маркированные товары. Возврат возможен только для маркированных "
                           "товаров ненадлежащего качества, которые после возврата можно будет только списать или "
                           "вернуть поставщику.\r\nВернуть маркированные товары?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            throw EAbort(QString());
        ReturnTags = answer == QMessageBox::Yes;
        if (tagCount == allCount && !ReturnTags)
            throw EWarning(QStringLiteral("Нельзя сделать возврат - в чеке только маркированные товары"));
    }
}

void TdmPos::CancelPay(TBill Bill)
{
    TSaleDialogArgs args;
    args.DocID = Bill.DocID();
    args.Bill = Bill.DS();
    args.Sum = Bill.AllPaySum();
    if (!ExecSaleDialog(QString::fromLatin1(kPayCancelDlg), QApplication::activeWindow(), args))
        throw EAbort(QString());
}

} // namespace kel::pos
