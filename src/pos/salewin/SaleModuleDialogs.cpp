/*
 * Links the class-name keys of the sale dialogs to small adapters, so that code holding just a key
 * and a TSaleDialogArgs can run a dialog. Each adapter ignores the widget it is given, unpacks the
 * arguments its dialog needs and returns the result of that dialog's static Exec.
 */
#include "SaleModuleDialogs.h"

#include "AvansBackDlg.h"
#include "ChiefLogon.h"
#include "OpenUserSmen.h"
#include "PayComboDlg.h"
#include "PutGetCache.h"
#include "receipt/SaleDialogs.h"

namespace kel::pos {

void RegisterSaleModuleDialogs()
{
    RegisterSaleDialog(QString::fromLatin1(kPayComboDlg),
                       [](QWidget*, TSaleDialogArgs& a) { return TfrmPayComboDlg::Exec(TBill(a.Bill)); });
    // Exec takes a.Sum by reference, so the entered amount travels back in the arguments; after a
    // cancel it is unchanged.
    RegisterSaleDialog(QString::fromLatin1(kPutGetCacheDlg),
                       [](QWidget*, TSaleDialogArgs& a) { return TfrmPutGetCache::Exec(a.Get, a.Cash, a.Sum); });
    RegisterSaleDialog(QString::fromLatin1(kAvansBackDlg),
                       [](QWidget*, TSaleDialogArgs& a) { return TfrmAvansBackDlg::Exec(a.Bill); });
    RegisterSaleDialog(QString::fromLatin1(kChiefLogonDlg),
                       [](QWidget*, TSaleDialogArgs& a) { return TfrmChiefLogon::Exec(a.User, a.Password); });
    RegisterSaleDialog(QString::fromLatin1(kOpenUserSmenDlg), [](QWidget*, TSaleDialogArgs& a) {
        return TfrmOpenUserSmen::Exec(a.User, a.Cash, a.Sum);
    });
}

} // namespace kel::pos
