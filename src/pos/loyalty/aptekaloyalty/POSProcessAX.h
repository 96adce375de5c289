#pragma once
// The AptekaLoyalty service's workstation client (COM class TPOSProcessAX of the vendor's type
// library wscardax, {88D61244-3096-42F9-B8BC-2F12EB9F8D70}, default interface IPOSProcessAX34)
// as the module drives it: exactly the members the module uses. Every operation leaves its
// outcome in ReturnCode (0 = success) and ReturnMsg; the client office (ClientPrivOffice) in
// ErrorCode and ErrorText. The client talks to the service itself; KelPos never does.
//
// No implementation of the vendor's client exists on this platform: the program's factory fails
// with a message naming the missing client, and the module then stays out ("Инициализация").
// Tests plug a simulated client in through SetPOSProcessAXFactory.
//   SetPOSProcessAXFactory([] { return std::make_unique<TSimPOSProcessAX>(stateFile); });
//   std::unique_ptr<TPOSProcessAX> pax = CreatePOSProcessAX();
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace kel::pos {

// IExtAttribute {32C57D4F-377A-427F-B9D5-A8A9A72450FD}
class IExtAttribute {
public:
    virtual ~IExtAttribute() = default;
    virtual void Init(const QString& Name, const QString& Value) = 0;
};

// IExtAttributes {2FA50A09-0638-40E1-A3F7-95CCD9E37B48}
class IExtAttributes {
public:
    virtual ~IExtAttributes() = default;
    // The new attribute, owned by the list.
    virtual IExtAttribute* AddAttr() = 0;
};

// IChequeItem {C245BB2B-300B-4D01-B2EB-6373FDCE5C38}: written before a cheque, read after it.
class IChequeItem {
public:
    virtual ~IChequeItem() = default;
    virtual void SetArticle(const QString& Value) = 0;
    virtual void SetArticleName(const QString& Value) = 0;
    virtual void SetPrice(double Value) = 0;
    virtual void SetQuantity(double Value) = 0;
    virtual void SetDiscount(double Value) = 0;   // per cent
    virtual double AvailablePayment() const = 0;
    virtual double DiscountCurr() const = 0;
    virtual double DiscountedBonus() const = 0;
    virtual IExtAttributes* ExtAttrs() = 0;
};

// IChequeItems {2FD60FEC-FE3A-4313-B127-E4C3ECE3863C}
class IChequeItems {
public:
    virtual ~IChequeItems() = default;
    virtual void Clear() = 0;
    // The new line, owned by the list.
    virtual IChequeItem* AddItem() = 0;
    // Index from 0; null past the end.
    virtual IChequeItem* Item(int Index) = 0;
};

// IClientData {DBB598E0-29DE-4745-9602-315B37CE2B3D}: the client a search or change is about.
class IClientData {
public:
    virtual ~IClientData() = default;
    virtual void Clear() = 0;
    virtual QString CardNumber() const = 0;
    virtual void SetCardNumber(const QString& Value) = 0;
    virtual void SetLastName(const QString& Value) = 0;
    virtual void SetFirstName(const QString& Value) = 0;
    virtual void SetMiddleName(const QString& Value) = 0;
    virtual void SetBirthday(double Value) = 0;   // a date as days since 30.12.1899
    virtual void SetGender(int Value) = 0;
    virtual void SetMobile(const QString& Value) = 0;
    virtual void SetEmail(const QString& Value) = 0;
    virtual void SetSubscribeBySms(int Value) = 0;   // 0 or 1
};

// IContactData2 {C571468F-C20F-4CF5-8064-589D429C7025}: the client of the last balance query.
class IContactData2 {
public:
    virtual ~IContactData2() = default;
    virtual QString PhoneNumber() const = 0;
    virtual QString LastName() const = 0;
    virtual QString FirstName() const = 0;
    virtual QString MiddleName() const = 0;
    virtual double ContactBirthday() const = 0;   // days since 30.12.1899; 0 when unknown
    virtual QString Email() const = 0;
};

// IContacts {64AD0B37-FE41-4229-911D-9627DD2935F3}
class IContacts {
public:
    virtual ~IContacts() = default;
    virtual int Count() const = 0;
    // Index from 0, read through IClientData; null past the end.
    virtual IClientData* Item(int Index) = 0;
};

// IClientPrivOffice {C163F1F4-846C-4E37-87AE-13CE9FCEC066}
class IClientPrivOffice {
public:
    virtual ~IClientPrivOffice() = default;
    virtual IClientData* ClientData() = 0;
    virtual IContactData2* ContactData() = 0;
    // The clients whose phone is ClientData's Mobile; owned by the office, null when none.
    virtual IContacts* FindContacts() = 0;
    // Sends ClientData to the service on behalf of the user, with the employee's card.
    virtual void ChangeData(const QString& UserName, const QString& UserCard, int Reserved1, int Reserved2) = 0;
    virtual void VerifySMSCode(const QString& Phone, const QString& Code) = 0;
    virtual int ErrorCode() const = 0;
    virtual QString ErrorText() const = 0;
};

// TPOSProcessAX, interface IPOSProcessAX34 {3B91766D-AAD7-4D66-97C1-86C7A8A9C4D5}.
class TPOSProcessAX {
public:
    virtual ~TPOSProcessAX() = default;

    virtual void SetIniFile(const QString& FileName, bool NeedDecode) = 0;
    virtual void GetBalance(const QString& CardNumber, int& ErrCode, QString& ErrText, QString& Balance) = 0;
    virtual void MakeChequeWithBonusCount(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                          const QString& sChequeNum, const QString& sSumm,
                                          const QString& sSummDiscounted) = 0;
    virtual void MakeChequeWithBonusDiscount(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                             const QString& sChequeNum, const QString& sSumm,
                                             const QString& sSummDiscounted, const QString& sPaidByBonus) = 0;
    virtual void MakeReturnRRNCheque(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                     const QString& sChequeNum, const QString& sChequeNumRRN,
                                     const QDateTime& ProcessedDT, double Summ, double SummDiscounted,
                                     double PaidByBonus) = 0;
    virtual void MakeChequeCancel(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                  const QString& sChequeNum, const QString& sTransactionID) = 0;
    virtual void RequestSMSValidationCode(const QString& MobilePhone) = 0;
    virtual void SetSMSValidationCode(const QString& MobilePhone, const QString& ValidationCode) = 0;

    virtual IChequeItems* Items() = 0;
    virtual bool ChequeIsSoft() const = 0;
    virtual void SetChequeIsSoft(bool Value) = 0;
    virtual QString ChargedBonus() const = 0;
    virtual QString DiscountedBonus() const = 0;
    virtual double AvailablePayment() const = 0;
    virtual double OutDiscountCurr() const = 0;
    virtual QString TransactionID() const = 0;
    virtual QDateTime ProcessedDT() const = 0;
    virtual bool IsConnected() const = 0;
    virtual QString CashierMessage() const = 0;
    virtual QString PersonalMessage() const = 0;
    virtual QString ChequeMessage() const = 0;
    virtual IClientPrivOffice* ClientPrivOffice() = 0;
    virtual int ReturnCode() const = 0;
    virtual QString ReturnMsg() const = 0;
};

using TPOSProcessAXFactory = std::function<std::unique_ptr<TPOSProcessAX>()>;
// The factory the module creates its client with; empty restores the program's own, which has
// no client to offer and raises "COM-клиент ... не установлен".
void SetPOSProcessAXFactory(TPOSProcessAXFactory Factory);
std::unique_ptr<TPOSProcessAX> CreatePOSProcessAX();

// A date of the client's interfaces (days since 30.12.1899) and back.
double DateToOle(const QDate& Date);
QDate OleToDate(double Value);

} // namespace kel::pos
