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

// Both queries take the sale's DOC_ID as their only parameter and are built once, then reopened
// for each check. qrReturned starts from the DOCS row and joins the goods with a left outer join,
// so the bill's number and date come back even when it has no lines.
void TdmPos::CreateReturnQueries()
{
    // Goods kind 333 is the gift card.
    qrHasTags = NewDicQuery(this, QStringLiteral("qrHasTags"), {
        QStringLiteral("select count(*) as all_count, sum(i.HAS_TAGS) as tag_count,"),
        QStringLiteral(" sum(iif(md.KIND_ID=333, 1, 0)) as gift_count"),
        QStringLiteral("from DOCITEM di, items i, medicine md"),
        QStringLiteral("where di.DOC_ID=:doc_id and i.IID=di.IID"),
        QStringLiteral("  and md.MED_ID=i.MED_ID")});
    // Quantities compared without their sign: a sale stores its goods leaving, a return coming back.
    qrReturned = NewDicQuery(this, QStringLiteral("qrReturned"), {
        QStringLiteral("select d.DOCNO, d.CLOSEDATE, s.IID, s.QTTY,"),
        QStringLiteral("  coalesce((select sum(abs(r.QTTY)) from DOCS rd"),
        QStringLiteral("      inner join DOCITEM r on r.DOC_ID=rd.DOC_ID"),
        QStringLiteral("    where rd.REF_ID=d.DOC_ID and rd.SUBTYPE in (41, 42) and rd.STATUS=2"),
        QStringLiteral("      and r.IID=s.IID), 0) as RETURNED"),
        QStringLiteral("from DOCS d"),
        QStringLiteral("  left outer join ("),
        QStringLiteral("    select di.IID, sum(abs(di.QTTY)) as QTTY"),
        QStringLiteral("    from DOCITEM di"),
        QStringLiteral("    where di.DOC_ID=:doc_id"),
        QStringLiteral("    group by di.IID) s on 1=1"),
        QStringLiteral("where d.DOC_ID=:doc_id")});
}

// Compares, item by item, what was sold with what closed returns already brought back. With 3 of A
// and 1 of B sold and 3 of A returned, anyBack and anyLeft are both true: an annulment is refused,
// a further return is let through. Once B is back too, anyLeft stays false and a return is refused
// as well.
void TdmPos::CheckNotReturned(qint64 RefID, int BillType)
{
    bool anyBack = false;
    bool anyLeft = false;
    QString number;
    QString date;
    qrReturned->Close();
    try {
        qrReturned->OpenWP({RefID});
        if (!qrReturned->IsEmpty()) {
            number = qrReturned->FBN(u"DOCNO")->AsString().trimmed();
            date = qrReturned->FBN(u"CLOSEDATE")->AsDateTime().toString(QStringLiteral("dd.MM.yyyy"));
        }
        for (qrReturned->First(); !qrReturned->Eof(); qrReturned->Next()) {
            // A sale without lines still gives one row through the outer join, with a null IID. It
            // must count neither as returned nor as left.
            if (qrReturned->FBN(u"IID")->IsNull())
                continue;
            const Money sold = qrReturned->FBN(u"QTTY")->AsMoney();
            const Money back = qrReturned->FBN(u"RETURNED")->AsMoney();
            anyBack = anyBack || back > Money();
            anyLeft = anyLeft || sold > back;
        }
    } catch (...) {
        qrReturned->Close();
        throw;
    }
    // Number, date and both flags are already copied out, so the query can be closed before the
    // refusals below throw.
    qrReturned->Close();
    // The bill as the cashier knows it: its number and day (its id where it has no number).
    const QString bill = (number.isEmpty() || number == u'0' ? QStringLiteral("ИД %1").arg(RefID)
                                                               : QStringLiteral("№ ") + number)
                         + (date.isEmpty() ? QString() : QStringLiteral(" от ") + date);
    if (BillType == btCancel && anyBack)
        throw EWarning(QStringLiteral("Чек нельзя аннулировать - по чеку %1 уже был возврат").arg(bill));
    if (BillType == btReturn && anyBack && !anyLeft)
        throw EWarning(QStringLiteral("Нельзя сделать возврат - по чеку %1 все товары уже возвращены").arg(bill));
}

// Throws EWarning when the operation is refused and EAbort when the cashier backs out; a normal
// return means the caller may go on. ReturnTags becomes true only for a return whose marked goods
// the cashier agreed to take back.
void TdmPos::ReturnCheck(qint64 RefID, int BillType, bool& ReturnTags)
{
    ReturnTags = false;
    CheckNotReturned(RefID, BillType);
    qrHasTags->Close();
    int allCount = 0;
    int tagCount = 0;
    int giftCount = 0;
    try {
        // An aggregate select without grouping gives one row even for a bill without lines, so the
        // counts are read with no test for an empty result.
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

    // An annulment takes back the whole bill, so a single marked item or gift card is enough to
    // refuse it.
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
        // Cancel, or closing the box, drops the whole operation; No goes on with the unmarked
        // goods alone.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            throw EAbort(QString());
        ReturnTags = answer == QMessageBox::Yes;
        // With 2 marked lines out of 3, the answer No leaves one line to return. With 3 out of 3
        // nothing would be left, hence the refusal. The comparison relies on HAS_TAGS adding 1 for
        // each marked line.
        if (tagCount == allCount && !ReturnTags)
            throw EWarning(QStringLiteral("Нельзя сделать возврат - в чеке только маркированные товары"));
    }
}

// Returns normally only when the dialog was accepted. A refusal ends in EAbort, so the caller's
// next steps do not run.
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
