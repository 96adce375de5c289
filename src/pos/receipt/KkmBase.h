#pragma once
// The fiscal register as the sale module drives it: the operations every driver implements, the
// state every register keeps, the routines drivers share, and the registry of drivers by name.
// The base class is itself a complete driver, the emulator: it prints nothing, keeps nothing and
// answers from the sale module's totals, so a node set to "Эмулятор" sells without hardware.
//   RegisterEmulatorKkm();                 // at program start, with every driver's registration
//   CreateKKM(node.KKM_DRIVER);            // once, in the sale module's initialisation
//   Kkm().BeforeRegBill(btSale);  Kkm().RegBill(bill, items, fisc);
#include "Bill.h"
#include "foundation/KelExcept.h"
#include "money/Money.h"

#include <QChar>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace kel::pos {

// What a register offers; bit numbers as stored in the drivers' sets.
enum TKkmReport {
    repX = 0,
    repUsers = 1,
    repDeps = 2,
    repPayment = 3,
    repDiscount = 4,
    repNalog = 5,
    repCliOrder = 6,
    repItemInfo = 7,
    repCorrectBill = 8,
    repAvans = 9,
    repShowKKTParams = 10,
};

// Styles of a line a driver prints itself.
enum TPrintStyle {
    psBold = 0,     // double width: the line holds FRBLen characters
    psRight = 1,
    psCenter = 2,
    psWrap = 3,     // may wrap to a second line
    psUpper = 4,
    psInBill = 5,   // a text line inside an open fiscal document
};

// A set of up to 16 members of E, stored as the bits 1 << member.
template <class E> class TKkmSet {
public:
    constexpr TKkmSet() = default;
    constexpr TKkmSet(std::initializer_list<E> members)
    {
        for (E e : members)
            FBits = std::uint16_t(FBits | Bit(e));
    }
    static constexpr TKkmSet FromValue(std::uint16_t bits)
    {
        TKkmSet s;
        s.FBits = bits;
        return s;
    }
    constexpr std::uint16_t Value() const { return FBits; }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(E e) { FBits = std::uint16_t(FBits | Bit(e)); }
    constexpr void Exclude(E e) { FBits = std::uint16_t(FBits & ~Bit(e)); }
    friend constexpr bool operator==(TKkmSet, TKkmSet) = default;

private:
    static constexpr std::uint16_t Bit(E e) { return std::uint16_t(1u << unsigned(e)); }
    std::uint16_t FBits = 0;
};

using TKkmReports = TKkmSet<TKkmReport>;
using TPrintStyles = TKkmSet<TPrintStyle>;

// The report sets the drivers offer; each driver class names its own as ClassReports.
// {repX, repCliOrder, repItemInfo}
inline constexpr TKkmReports KkmReports193 = TKkmReports::FromValue(193);
// {repX, repCliOrder, repItemInfo, repCorrectBill, repAvans}
inline constexpr TKkmReports KkmReports961 = TKkmReports::FromValue(961);
// {repX, repCliOrder, repItemInfo, repCorrectBill, repAvans, repShowKKTParams}
inline constexpr TKkmReports KkmReports1985 = TKkmReports::FromValue(1985);
// The emulator's {repX, repCliOrder, repAvans}
inline constexpr TKkmReports KkmReportsEmulator = TKkmReports::FromValue(577);

// VAT per rate, in the order the rates first appeared.
struct TTaxLine {
    Money Rate;   // percent
    Money Sum;
};

class TTaxSumm {
public:
    // Adds to the line of that rate, or appends the line (rate, sum).
    void AddSum(Money ARate, Money ASum);
    int Count() const { return int(FItems.size()); }
    const TTaxLine& Items(int index) const { return FItems.at(std::size_t(index)); }
    const TTaxLine& operator[](int index) const { return Items(index); }
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TTaxLine> FItems;
};

// Fiscal-register errors. The base raises none; drivers raise them and handle the paper-out
// case themselves.
class EKkmError : public Exception { using Exception::Exception; };
class EKkmNoLenta : public EKkmError { using EKkmError::EKkmError; };        // no paper
class EKkmConnectLost : public EKkmError { using EKkmError::EKkmError; };    // device connection lost
// A driver name nobody registered.
class EKkmClassNotFound : public Exception { using Exception::Exception; };
// The vendor's control a driver talks through is not installed on this machine: the register
// cannot work, and the program must not go on as if it did. Control names the missing control;
// CreateKKM puts the driver's name in front of the message.
class EKkmVendorMissing : public EFatal {
public:
    explicit EKkmVendorMissing(const QString& Control);
    const QString& Control() const { return FControl; }

private:
    QString FControl;
};

inline const QString errSmenOpen24 = QStringLiteral(
    "Кассовая смена открыта более чем 24 часа. Для продолжения работы необходимо закрыть кассовую смену.");
inline const QString errNoLenta = QStringLiteral("Отсутствует чековая лента.");
inline const QString warnNoLenta = QStringLiteral("Отсутствует чековая лента.\r\nВставьте ленту и после этого нажмите OK.");
// Fractions of a day, as the drivers compare date-times.
inline constexpr double ONE_MINUTE = 1.0 / 1440;
inline constexpr double TEN_MINUTE = 10.0 / 1440;
// Start of the 20 % VAT rate (day 43466 counted from 30.12.1899).
inline const QDate StartNDS20 = QDate(2019, 1, 1);
// A slip line holding only this character marks a cut between slip copies.
inline constexpr QChar PayCardBillSeparator = QChar(8);
// The emulator's driver name.
inline const QString TestKkmDriver = QStringLiteral("Эмулятор");

class TKkmBase : public QObject {
public:
    // The reports this class offers; a driver class names its own, and its registration and
    // its constructor both take it from there.
    static constexpr TKkmReports ClassReports = KkmReportsEmulator;

    // The emulator: reports {repX, repCliOrder, repAvans}, model "Эмулятор", serial number
    // "KEL" and the node's id padded with zeros to five digits. Needs the sale module.
    explicit TKkmBase(QObject* AOwner);
    ~TKkmBase() override;

    // ---- operations, in the order drivers override them
    virtual Money GetIncomeSum();
    virtual Money GetCacheSum();
    virtual int TotalSmenCount();          // closed register shifts; the next shift is this + 1
    virtual bool IsSmenOpen();
    virtual void SetKkmParams();
    virtual void ReadKkmState();
    virtual void CompareSmenBills();
    virtual int GetNextBillNo(int BillType);
    virtual int GetNextSmenBillNo(int BillType);
    virtual bool ComIsBusy(const QString& APort);
    virtual void BeforeRegBill(int BillType);
    // Prints the receipt; on return FiscInfo holds its fiscal data. The emulator leaves
    // FiscInfo as the caller set it.
    virtual void RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo);
    virtual void AfterRegBill();
    virtual void RegCache(TBill Bill);
    virtual void RegCorrectBill(TCorrectBill Bill);   // EWarning "Чек коррекции не реализован!"
    virtual void RegAvans(TBill Bill);
    virtual void PrintGoodBill(TBill Bill, TBillItem Items);
    virtual void PrintUSmenOpen(TBill Bill);
    // Items: the cashier shift's summary rows (name, sum, bill type, payment kind).
    virtual void PrintUSmenClose(TBill Bill, TDataSet* Items);
    virtual void PrintReport(TKkmReport RepKind);
    virtual void PrintCliOrder(TDataSet* Order, TDataSet* Items);
    // Z report; SmenSum becomes the shift's sum (the emulator's is 0).
    virtual void CloseSmen(Money& SmenSum);
    virtual void TerminateSmen();
    virtual void PrintSlip(const QStringList& Lines, bool Wrap);
    // False: receipts wait for the fiscal data operator and Text says why.
    virtual bool CheckOFDStatus(QString& Text);
    virtual void OpenDrawer();
    virtual void ShowKKTParams();

    // ---- properties
    const QString& KkmNum() const { return FKKMNum; }
    const QString& ModelName() const { return FModelName; }
    TKkmReports ReportSet() const { return FReportSet; }
    // The advertising lines as one text (joined by CR LF), empty when there are none.
    QString ReklamaText() const { return GetReklamaText(); }
    void SetReklamaText(const QString& Value);
    QString GetReklamaText() const;
    const QString& CliBillText() const { return FCliBillText; }
    void SetCliBillText(const QString& Value) { FCliBillText = Value; }
    Money IncomeSum() { return GetIncomeSum(); }
    Money CacheSum() { return GetCacheSum(); }
    int TaxSystemPos() const { return FTaxSystemPos; }
    void SetTaxSystemPos(int Value) { FTaxSystemPos = Value; }
    int LineWidth() const { return FRLen; }
    const QString& FNSerial() const { return FFNSerial; }
    const QStringList& BonusLines() const { return FBonusLines; }
    const TTaxSumm& Tax() const { return *FTax; }

    // ---- routines for drivers
    // Prefix and the amount with Prec decimals, "." as the separator whatever the locale,
    // halves away from zero: (150, "=", 2) gives "=150.00".
    static QString Sum2Str(Money Sum, const QString& Prefix, int Prec);
    // Builds the receipt's bonus block in the bonus lines and says whether to print it.
    bool NeedPrintBonus(const TBill& Bill);
    // The register's shift revenue and cash against the sale module's; a difference is logged
    // and asked about. No raises the silent abort when DoAbort, else an error with the message.
    void CompareSmenSums(bool DoAbort);
    // Mess into the program log, then Mess and QMess in a warning box: true for Yes.
    bool WarningLog(const QString& Mess, const QString& QMess);

protected:
    std::unique_ptr<TTaxSumm> FTax;
    std::unique_ptr<QStringList> FReklama;   // made on first use
    QStringList FBonusLines;
    QString FCliBillText;
    int FTaxSystemPos = 0;
    TKkmReports FReportSet;
    QString FModelName;
    QString FKKMNum;
    int FRLen = 0;    // characters per line in normal print
    int FRBLen = 0;   // characters per line in double width
    QString FFNSerial;
};

// Whether the bill's department pays VAT, and its tax system (false and 0 for an unknown
// department), from the department dictionary.
class TBillHelper {
public:
    explicit TBillHelper(const TBill& bill) : FBill(bill) {}
    bool GetPayNDS() const;
    int GetTaxSystem() const;

private:
    TBill FBill;
};

// ---- registry of drivers by name
using TKkmFactory = std::function<TKkmBase*(QObject* AOwner)>;
// A driver as registered: its name, the reports it offers, its class and how it is made.
struct TKkmClass {
    QString Alias;
    TKkmReports ReportSet;
    std::type_index Type = typeid(TKkmBase);
    TKkmFactory Factory;
};
// A name registered again gets the new class. Names match in any letter case.
void RegisterKkmClass(TKkmClass Class);
template <class T> void RegisterKkmClass(const QString& Alias)
{
    RegisterKkmClass(TKkmClass{Alias, T::ClassReports, typeid(T), [](QObject* owner) -> TKkmBase* { return new T(owner); }});
}
// The class registered under the name (any letter case); null for none.
const TKkmClass* FindKkmClass(const QString& Alias);
QStringList KkmClassAliases();
// Registers the emulator as "Эмулятор".
void RegisterEmulatorKkm();

// Creates the register registered under the name, owned by the application object, and makes it
// the current register (one made before is freed first). An unknown name raises
// EKkmClassNotFound naming it and changes nothing; after a failing constructor there is none.
// A driver whose vendor control is missing raises EKkmVendorMissing naming the driver and the
// control ("Драйвер ККМ «АТОЛ 10»: компонент производителя не установлен (…)").
TKkmBase& CreateKKM(const QString& KkmDriverName);
// The current register; "Драйвер ККМ не инициализирован!" before CreateKKM.
TKkmBase& Kkm();
bool KkmCreated();

} // namespace kel::pos
