/*
 * Plays a fiscal register from one script shared by the whole process. Overridden operations pass
 * through KkmScriptCall, which logs the call and may throw or kill, before they hand back the
 * script's answer or record what was printed. Because of that order a failed call shows in the log
 * but leaves no receipt, slip or fiscal data behind. Tests fill the script before the call and
 * read Calls and the recorded lists after it.
 */
#include "ScriptKkm.h"

#include <csignal>
#include <unistd.h>

namespace kel::pos::test {

// The script is a static of its own, not part of a register, so it can be filled before the
// register is created and read after it is deleted.
TKkmScript& KkmScript()
{
    static TKkmScript script;
    return script;
}

int TKkmScript::CountOf(const QString& op) const
{
    int n = 0;
    // The blank after the name keeps longer names apart: "GetNextBillNo" counts "GetNextBillNo 43"
    // but would not count a call whose name merely begins the same way.
    for (const QString& call : Calls)
        if (call == op || call.startsWith(op + u' '))
            ++n;
    return n;
}

void KkmScriptCall(const QString& op, const QString& args)
{
    TKkmScript& s = KkmScript();
    const QString line = args.isEmpty() ? op : op + u' ' + args;
    s.Calls << line;
    // Written straight to the descriptor with no buffer in the process, so the line is already
    // with the kernel when SIGKILL ends the process below.
    if (s.LogFd >= 0) {
        const QByteArray bytes = line.toUtf8() + '\n';
        (void)!::write(s.LogFd, bytes.constData(), std::size_t(bytes.size()));
    }
    // The current call is already in Calls, so the first one counts as 1. The count must equal
    // FailOnCall: with 2, the first call passes, the second fails and the third passes again.
    // FailAt is compared with the bare name, without arguments.
    if (s.Fault == TKkmFault::None || s.FailAt != op || s.CountOf(op) != s.FailOnCall)
        return;
    const auto text = [&](const QString& usual) { return s.FaultText.isEmpty() ? usual : s.FaultText; };
    switch (s.Fault) {
    case TKkmFault::None:
        return;
    case TKkmFault::NoLenta:
        throw EKkmNoLenta(text(errNoLenta));
    case TKkmFault::ConnectLost:
        throw EKkmConnectLost(text(QStringLiteral("Потеряна связь с ККМ")));
    case TKkmFault::KkmError:
        throw EKkmError(text(QStringLiteral("Ошибка ККМ")));
    case TKkmFault::Fatal:
        throw EFatal(text(QStringLiteral("Неисправимая ошибка ККМ")));
    // SIGKILL can't be caught, so no destructor or rollback code runs in this process. The pause
    // holds the thread here, so that it doesn't carry on with the operation.
    case TKkmFault::Kill:
        ::kill(::getpid(), SIGKILL);
        ::pause();
        return;
    }
}

namespace {
QString id(const TBill& bill) { return QString::number(bill.BillType()) + u' ' + QString::number(bill.DocID()); }
} // namespace

// Reports, names, numbers and line width are copied here, so changing them in the script later
// does not reach a register that already exists. The other answers are read from the script at the
// time of the call. A "Create" fault throws before any of these are copied.
TScriptKkm::TScriptKkm(QObject* AOwner) : TKkmBase(AOwner)
{
    KkmScriptCall(QStringLiteral("Create"));
    const TKkmScript& s = KkmScript();
    FReportSet = s.Reports;
    FModelName = s.ModelName;
    FKKMNum = s.KkmNum;
    FFNSerial = s.FNSerial;
    FRLen = s.LineWidth;
    FRBLen = s.LineWidth / 2;
}

Money TScriptKkm::GetIncomeSum()
{
    KkmScriptCall(QStringLiteral("GetIncomeSum"));
    return KkmScript().IncomeSum;
}

Money TScriptKkm::GetCacheSum()
{
    KkmScriptCall(QStringLiteral("GetCacheSum"));
    return KkmScript().CacheSum;
}

int TScriptKkm::TotalSmenCount()
{
    KkmScriptCall(QStringLiteral("TotalSmenCount"));
    return KkmScript().TotalSmenCount;
}

bool TScriptKkm::IsSmenOpen()
{
    KkmScriptCall(QStringLiteral("IsSmenOpen"));
    return KkmScript().SmenOpen;
}

void TScriptKkm::SetKkmParams() { KkmScriptCall(QStringLiteral("SetKkmParams")); }
void TScriptKkm::ReadKkmState() { KkmScriptCall(QStringLiteral("ReadKkmState")); }

void TScriptKkm::CompareSmenBills()
{
    KkmScriptCall(QStringLiteral("CompareSmenBills"));
    // The comparison itself is the base class's, not a scripted answer.
    CompareSmenSums(false);
}

int TScriptKkm::GetNextBillNo(int BillType)
{
    KkmScriptCall(QStringLiteral("GetNextBillNo"), QString::number(BillType));
    return KkmScript().NextBillNo;
}

int TScriptKkm::GetNextSmenBillNo(int BillType)
{
    KkmScriptCall(QStringLiteral("GetNextSmenBillNo"), QString::number(BillType));
    return KkmScript().NextSmenBillNo.value(BillType, 1);
}

bool TScriptKkm::ComIsBusy(const QString& APort)
{
    KkmScriptCall(QStringLiteral("ComIsBusy"), APort);
    return KkmScript().ComBusy;
}

void TScriptKkm::BeforeRegBill(int BillType) { KkmScriptCall(QStringLiteral("BeforeRegBill"), QString::number(BillType)); }

// The positions are collected before the call is logged because the log line ends with their
// count. A fault throws before Receipts and FiscInfo are touched, so the caller's FiscInfo keeps
// what it held. Items is left at its end.
void TScriptKkm::RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo)
{
    QStringList positions;
    for (Items.First(); !Items.Eof(); Items.Next())
        positions << QStringLiteral("%1 %2 %3 %4")
                         .arg(Items.Qtty().toString(3), Items.Price().toString(2), Items.DiscSum().toString(2),
                              Items.ASum().toString(2));
    KkmScriptCall(QStringLiteral("RegBill"), id(Bill) + u' ' + Bill.ASum().toString(2) + u' ' + QString::number(positions.size()));
    // Only a receipt the register took.
    KkmScript().Receipts << positions;
    FiscInfo = KkmScript().Fisc;
}

void TScriptKkm::AfterRegBill() { KkmScriptCall(QStringLiteral("AfterRegBill")); }
void TScriptKkm::RegCache(TBill Bill) { KkmScriptCall(QStringLiteral("RegCache"), id(Bill)); }

void TScriptKkm::RegCorrectBill(TCorrectBill Bill)
{
    KkmScriptCall(QStringLiteral("RegCorrectBill"), QString::number(Bill.Sign()) + u' ' + Bill.Sum().toString(2));
    // Without repCorrectBill in the script's report set the base class handles the call first, and
    // the receipt is recorded below only if that returns normally.
    if (!KkmScript().Reports.Contains(repCorrectBill))
        TKkmBase::RegCorrectBill(Bill);
    KkmScript().CorrectBills << QStringLiteral("%1 %2 %3 %4 %5 %6 %7|%8|%9|%10")
                                    .arg(Bill.Sign())
                                    .arg(Bill.Initiator())
                                    .arg(Bill.TaxSystem())
                                    .arg(Bill.NDSRate())
                                    .arg(Bill.NDSSum().toString(2), Bill.Sum().toString(2))
                                    .arg(Bill.Payment())
                                    .arg(Bill.RefDoc(), Bill.RefDate().toString(QStringLiteral("dd.MM.yyyy")), Bill.Reason());
}

void TScriptKkm::RegAvans(TBill Bill) { KkmScriptCall(QStringLiteral("RegAvans"), id(Bill)); }
void TScriptKkm::PrintGoodBill(TBill Bill, TBillItem) { KkmScriptCall(QStringLiteral("PrintGoodBill"), id(Bill)); }
void TScriptKkm::PrintUSmenOpen(TBill Bill) { KkmScriptCall(QStringLiteral("PrintUSmenOpen"), id(Bill)); }

void TScriptKkm::PrintUSmenClose(TBill Bill, TDataSet* Items)
{
    KkmScriptCall(QStringLiteral("PrintUSmenClose"), id(Bill) + u' ' + QString::number(Items ? Items->RecordCount() : 0));
    // Cleared after the scripted call, so a close that fails keeps the rows of the one before it.
    KkmScript().USmenCloseRows.clear();
    if (Items)
        for (Items->First(); !Items->Eof(); Items->Next())
            KkmScript().USmenCloseRows << Items->Fields(0)->AsString() + u'|' + Items->Fields(1)->AsMoney().toString(2);
}

void TScriptKkm::PrintReport(TKkmReport RepKind) { KkmScriptCall(QStringLiteral("PrintReport"), QString::number(int(RepKind))); }

void TScriptKkm::PrintCliOrder(TDataSet* Order, TDataSet* Items)
{
    KkmScriptCall(QStringLiteral("PrintCliOrder"), QString::number(Order ? Order->RecordCount() : 0) + u' '
                                                       + QString::number(Items ? Items->RecordCount() : 0));
}

void TScriptKkm::CloseSmen(Money& SmenSum)
{
    KkmScriptCall(QStringLiteral("CloseSmen"));
    SmenSum = KkmScript().SmenSum;
}

void TScriptKkm::TerminateSmen() { KkmScriptCall(QStringLiteral("TerminateSmen")); }

void TScriptKkm::PrintSlip(const QStringList& Lines, bool Wrap)
{
    KkmScriptCall(QStringLiteral("PrintSlip"), QString::number(Lines.size()) + (Wrap ? QStringLiteral(" wrap") : QString()));
    KkmScript().Slips << Lines;
}

bool TScriptKkm::CheckOFDStatus(QString& Text)
{
    KkmScriptCall(QStringLiteral("CheckOFDStatus"));
    Text = KkmScript().OFDText;
    return KkmScript().OFDOk;
}

void TScriptKkm::OpenDrawer() { KkmScriptCall(QStringLiteral("OpenDrawer")); }
void TScriptKkm::ShowKKTParams() { KkmScriptCall(QStringLiteral("ShowKKTParams")); }

void RegisterScriptKkm() { RegisterKkmClass<TScriptKkm>(ScriptKkmDriver); }

} // namespace kel::pos::test
