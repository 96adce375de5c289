#pragma once
// The older Shtrih-M registers ("ШТРИХ-ФРК") through the oldest edition of the Shtrih-M driver
// control: classic sale and return commands with the row discount as an operation of its own, no
// tags and no OFD state. The register family (from the device metrics) sets the line width, the
// status call, the table-1 settings and whether the paper is fed before a cut. Everything not
// stated here is TKkmStrihOnline's.
//   RegisterStrihOnlineKkm();         // KkmStrihFRK.h: "ШТРИХ-ОНЛАЙН" and "ШТРИХ-ФРК"
//   CreateKKM("ШТРИХ-ФРК");
#include "KkmStrihOnline.h"

#include <QDate>

namespace kel::pos {

// The register families of this driver (FSubModel); 0 is mUnknown.
enum TStrihFRKModel { mFRF3 = 1, mFRF4 = 2, mFRK = 3, mMiniFRK = 4, mLightPTK = 5, mMPTK = 6 };

// The name a node gives this driver.
inline const QString KkmAliasStrihFRK = QStringLiteral("ШТРИХ-ФРК");

class TKkmStrihFRK : public TKkmStrihOnline {
public:
    static constexpr TKkmReports ClassReports = KkmReports193;
    explicit TKkmStrihFRK(QObject* AOwner);
    ~TKkmStrihFRK() override;

    // The printed receipt is waited for inside RegBill, so the step after it does nothing here.
    void AfterRegBill() override;
    // This register reports no OFD exchange state: the register base's answer.
    bool CheckOFDStatus(QString& Text) override;

    int Family() const { return FSubModel; }
    // The family of the device metrics: UModel 0 is mFRF4 with minor protocol version 4, else
    // mFRF3; 4 mFRK, 7 mMiniFRK, 232 mMPTK, 240 mLightPTK, anything else mUnknown.
    static int FamilyOf(int UModel, int UMinorProtocolVersion);
    // Characters per printed line: 36 mFRF3, mFRF4 and mFRK; 50 mMiniFRK; 48 mMPTK; 32 otherwise.
    static int LineWidthOf(int Family);
    // The table SetKkmParams writes on that day: "НДС" 10 %, "НДС" at the standard rate (20 %
    // from 1 January 2019, 18 % before), "НДС" 0 % and an empty row.
    static TFRTaxTable TaxTableFor(const QDate& Today);

protected:
    void ReadDeviceModel() override;
    int GetFRStatus() override;
    void SetFamilyParams() override;
    void SetKkmParamsTail() override;
    bool TrimTaxNames() const override { return false; }
    int GetTaxNumber(const TBill& Bill, const TBillItem& Item) override;
    void CutBill() override;
    void WaitNoPaper() override;
    void PrintGoodBillRow(const TBill& Bill, const TBillItem& Item) override;

    void RegRow(const TBill& Bill, const TBillItem& Item) override;
    void SendBuyerAddress(const TBill& Bill) override;
    void AfterClose(const TBill& Bill) override;
};

// Registers "ШТРИХ-ОНЛАЙН" and "ШТРИХ-ФРК".
void RegisterStrihOnlineKkm();

} // namespace kel::pos
