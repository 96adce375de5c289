#pragma once
// The card module and the sale window's dialogs that later modules of the register provide.
// The sale window opens each dialog by its class name; while a class is not registered the
// action that would open it stays hidden. The card module registers itself as dmDisCard.
//   RegisterSaleDialog("TfrmGiftCardPay", [](QWidget* owner, TSaleDialogArgs& a) { ...; return true; });
//   TSaleDialogArgs args; args.Code = code; args.DocID = DocID();
//   ExecSaleDialog("TfrmGiftCardPay", this, args);
#include "Bill.h"

#include "money/Money.h"

#include <QString>

#include <functional>

class QWidget;

namespace kel::pos {

class TDataSet;

// What a sale dialog gets: the card or gift-card code (empty: none preset), the bill's
// document id, the bill's header dataset (dialogs that write into the bill row) and a sum.
// The sale module's own dialogs also take the cash in the drawer (Cash), the direction of a
// cash movement (Get: taking out) and a user's name; the amount a dialog returns comes back in
// Sum, the senior cashier's login and password in User and Password.
struct TSaleDialogArgs {
    QString Code;
    qint64 DocID = 0;
    TDataSet* Bill = nullptr;
    Money Sum;
    Money Cash;
    bool Get = false;
    QString User;
    QString Password;
};
// True when the dialog was confirmed (a choice made, a payment cancelled).
using TSaleDialogProc = std::function<bool(QWidget* Owner, TSaleDialogArgs& Args)>;

// Class names the sale window opens.
inline constexpr const char* kGiftCardSaleDlg = "TfrmGiftCardSale";     // "Активация подарочных карт"
inline constexpr const char* kGiftCardPayDlg = "TfrmGiftCardPay";       // "Оплата подарочной картой"
inline constexpr const char* kEAddressDlg = "TfrmEAddress";             // "Электронный чек"
inline constexpr const char* kSaleTypeChoiceDlg = "TfrmSaleTypeChoice"; // "Скидка из списка"
inline constexpr const char* kCorrectBillDlg = "TfrmCorrectBill";       // "Чек коррекции"
inline constexpr const char* kAvansRepDlg = "TfrmAvansRep";             // "Авансы"
inline constexpr const char* kPayCancelDlg = "TfrmPayCancelDlg";        // "Отмена оплаты"
// The dialogs the sale module itself opens.
inline constexpr const char* kPayComboDlg = "TfrmPayComboDlg";          // "Оплата"
inline constexpr const char* kPutGetCacheDlg = "TfrmPutGetCache";       // cash in or out: Cash, Get -> Sum
inline constexpr const char* kAvansBackDlg = "TfrmAvansBackDlg";        // an advance paid back: Bill
inline constexpr const char* kChiefLogonDlg = "TfrmChiefLogon";         // "Старший кассир": -> User, Password
inline constexpr const char* kOpenUserSmenDlg = "TfrmOpenUserSmen";     // a cashier's shift: User, Cash -> Sum

// Registering a name again replaces its procedure; an empty procedure removes it.
void RegisterSaleDialog(const QString& ClassName, TSaleDialogProc Proc);
bool SaleDialogRegistered(const QString& ClassName);
// Opens the dialog; the error "Окно %s не подключено" when the class is not registered.
bool ExecSaleDialog(const QString& ClassName, QWidget* Owner, TSaleDialogArgs& Args);

// The longest card number a query takes (the CARD_NUM parameter's size).
inline constexpr int kCardNumSize = 40;

// The discount-card module as the sale window calls it.
class IDisCardModule {
public:
    virtual ~IDisCardModule() = default;
    // A gift-card barcode: true with the card's face value.
    virtual bool IsGiftCard(const QString& BarCode, Money& GiftSum) = 0;
    // Classifies a number as a card (own, external system, promo code).
    virtual bool FindCardType(const QString& CardNum, TCardInfo& Card) = 0;
    // Reads the stored card CardNum names (owner, phone, type); false when none is stored.
    // A module without stored cards answers false.
    virtual bool FillCardInfo(TCardInfo& Card);
    // Checks a card before it joins a bill; may ask, create the card or refuse (raises).
    virtual void ValidateCard(const QString& CardNum, TCardInfo& Card) = 0;
    // The card dialog on that card, with the threshold figures for the bill sum.
    virtual void ShowDisCard(const QString& CardNum, Money BillSum) = 0;
    // The card dialog on a new card (number preset when given); true when confirmed.
    virtual bool NewDisCard(const QString& CardNum) = 0;
};

// The card module; null while none is created.
IDisCardModule* DisCardModule();
void SetDisCardModule(IDisCardModule* module);

} // namespace kel::pos
