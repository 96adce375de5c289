// The register shift and the cashier shifts: the state read from the database, the running
// totals, the 24-hour rule, the senior cashier's confirmation, new bill rows, and the shift
// operations.
#include "PosDM.h"

#include "receipt/KkmBase.h"
#include "receipt/SaleDialogs.h"
#include "bank/BankDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataFormat.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/UserDM.h"
#include "clock/Clock.h"

namespace kel::pos {

namespace {

// The zero date-time: a start date of 0 written to the shift row.
const QDateTime kZeroDateTime(QDate(1899, 12, 30), QTime(0, 0));

// False for an invalid date as well as for the zero date, so callers can treat both as an unknown
// start.
bool AboveZero(const QDateTime& dt) { return dt.isValid() && dt > kZeroDateTime; }

// Reads go through trRead and updates through trWrite. When dmConnect does not exist yet, the
// query is still made but stays without a connection.
TIBCQueryEx* NewQuery(QObject* owner, const char* name, const QStringList& sql)
{
    auto* q = new TIBCQueryEx(owner);
    q->setObjectName(QString::fromLatin1(name));
    if (dmConnect) {
        q->SetConnection(dmConnect->Connect);
        q->SetTransaction(dmConnect->trRead);
        q->SetUpdateTransaction(dmConnect->trWrite);
    }
    q->SetSQL(sql);
    return q;
}

// Turns a missing user module into a readable exception instead of a null dereference.
TdmUsers& Users()
{
    if (!dmUsers)
        throw Exception(SGlobalNotInit.arg(QStringLiteral("dmUsers")));
    return *dmUsers;
}

// Closes the query when the scope ends, also on failure.
struct CloseAtEnd {
    // Not owned: the dataset has to outlive the guard, which closes it but does not delete it.
    TDataSet* ds;
    ~CloseAtEnd() { ds->Close(); }
};

} // namespace

// The dictionaries behind the lookup fields have to exist before this runs: a lookup whose source
// is missing is left out here and is not added later.
void TdmPos::CreateShiftQueries()
{
    // The highest SMEN_ID is the register's latest shift, open or closed; ReadSmen decides which.
    // The row is also the one edited when a shift opens or closes, stored through PR_KM_SMEN.
    qrSmen = NewQuery(this, "qrSmen", {
        QStringLiteral("select first 1 s.*"),
        QStringLiteral("from KM_SMEN s"),
        QStringLiteral("where s.POS_ID=:POS_ID"),
        QStringLiteral("order by s.SMEN_ID desc")});
    qrSmen->SetUpdateProcName(QStringLiteral("PR_KM_SMEN"));
    // The latest of the cashier-shift opening and closing bills tells the state: an opening on top
    // means the cashier shift is still running. The +0 keeps Firebird from using an index on
    // b.DOC_ID, so the search starts from the shift's bills.
    qrUSmen = NewQuery(this, "qrUSmen", {
        QStringLiteral("select first 1 d.SUBTYPE as billtype, d.USER_ID, b.USMEN"),
        QStringLiteral("from docs d, bills b"),
        QStringLiteral("where b.SMEN_ID=:smen_id"),
        QStringLiteral("  and d.DOC_ID=b.DOC_ID+0 and d.DOCTYPE=40 and d.SUBTYPE in (45, 46)"),
        QStringLiteral("order by d.CLOSEDATE desc")});
    // Gives one row per bill type, from documents in status 2. Types without bills have no row,
    // which is why ReadSmen zeroes each total before looking for it.
    qrTotals = NewQuery(this, "qrTotals", {
        QStringLiteral("select d.subtype as billtype,"),
        QStringLiteral("  count(distinct b.DOC_ID) as billcount,"),
        QStringLiteral("  sum(b.PAY_SUM) as bill_sum,"),
        QStringLiteral("  sum(b.CACHE_PAY) as cache_sum,"),
        QStringLiteral("  sum(b.AVANS_PAY) as avans_sum"),
        QStringLiteral("  from bills b"),
        QStringLiteral("    inner join docs d on d.DOC_ID=b.DOC_ID and d.STATUS+0=2"),
        QStringLiteral("where b.SMEN_ID=:Smen_id"),
        QStringLiteral("group by d.SUBTYPE")});
    qrFirstUSmen = NewQuery(this, "qrFirstUSmen", {
        QStringLiteral("select first 1 b.CACHE_PAY"),
        QStringLiteral("from bills b, docs d"),
        QStringLiteral("where b.SMEN_ID=:smen_id and d.DOC_ID=b.DOC_ID"),
        QStringLiteral("  and d.SUBTYPE=45 and d.STATUS=2"),
        QStringLiteral("order by b.USMEN")});
    // Sales, returns and the related types are folded into type 40, their sums signed by PAY_ZNAK:
    // cash of 500 with sign 1 and 200 with sign -1 gives 300. The rows of ubills are split by
    // EPAYMENT, so cbills adds the cash up again; otherwise cash revenue would be printed once per
    // electronic payment kind. The last ordering puts revenue first, then money put in, money
    // taken out and the opening sum.
    qrUSmenClose = NewQuery(this, "qrUSmenClose", {
        QStringLiteral("with ubills as"),
        QStringLiteral("("),
        QStringLiteral("  select iif(d.subtype in (40, 41, 42, 47, 48), 40, d.subtype) as billtype,"),
        QStringLiteral("    b.EPAYMENT,"),
        QStringLiteral("    sum(b.CACHE_PAY * dt.PAY_ZNAK) as cache_pay,"),
        QStringLiteral("    sum(b.E_PAY * dt.PAY_ZNAK) as e_pay,"),
        QStringLiteral("    sum(b.CACHE_PAY) as cache_input"),
        QStringLiteral("  from BILLS b, docs d, DOCTYPES dt"),
        QStringLiteral("  where b.SMEN_ID=:smen_id and b.USMEN=:usmen"),
        QStringLiteral("    and d.DOC_ID=b.DOC_ID and d.STATUS+0=2"),
        QStringLiteral("    and d.SUBTYPE<>46"),
        QStringLiteral("    and dt.DOCTYPE=d.SUBTYPE"),
        QStringLiteral("  group by 1, 2"),
        QStringLiteral("),"),
        QStringLiteral("cbills as"),
        QStringLiteral("("),
        QStringLiteral("  select billtype, sum(CACHE_PAY) as cache_pay"),
        QStringLiteral("  from ubills"),
        QStringLiteral("  where billtype=40"),
        QStringLiteral("  group by 1"),
        QStringLiteral(")"),
        QStringLiteral("select 'Выручка '||p.SHORT_NAME as aname, b.cache_pay as asum, b.billtype, p.PAYMENT_ID"),
        QStringLiteral("from cbills b, PAYMENTS p"),
        QStringLiteral("where p.PAYMENT_ID=1 and b.cache_pay<>0"),
        QStringLiteral("union all"),
        QStringLiteral("select 'Выручка '||p.SHORT_NAME, b.e_pay as asum, b.billtype, p.PAYMENT_ID"),
        QStringLiteral("from ubills b, PAYMENTS p"),
        QStringLiteral("where b.billtype=40 and p.PAYMENT_ID=b.epayment and b.e_pay<>0"),
        QStringLiteral("union all"),
        QStringLiteral("select"),
        QStringLiteral("  case b.billtype"),
        QStringLiteral("    when 43 then 'Внесения'"),
        QStringLiteral("    when 44 then 'Изъятия'"),
        QStringLiteral("    when 45 then 'Сумма на начало'"),
        QStringLiteral("  end,"),
        QStringLiteral("  b.CACHE_INPUT, b.billtype, 1"),
        QStringLiteral("from ubills b"),
        QStringLiteral("where b.billtype in (43, 44, 45)"),
        QStringLiteral("order by 3, 4")});
    // The closing row is appended to the printed rows only.
    qrUSmenClose->Options().LocalUpdate = true;
    // Supplies the columns for a new service bill rather than past bills: NewMBill opens it and
    // appends a row, which is then stored through PR_KM_BILL_M.
    qrMBill = NewQuery(this, "qrMBill", {
        QStringLiteral("select d.DOC_ID, d.SUBTYPE as BILLTYPE, d.DOCNO as BILLNO, b.BILLSMENNO,"),
        QStringLiteral("  b.SMEN_ID, b.USMEN, d.USER_ID, b.CHIEF_ID,"),
        QStringLiteral("  d.DOCDATE as smendate, d.CLOSEDATE, d.DEP_ID,"),
        QStringLiteral("  b.CACHE_PAY, b.E_PAY, b.AVANS_PAY, b.EPAYMENT, b.AVANS_ID, b.CACHE_INPUT,"),
        QStringLiteral("  b.BANK_TRAN, b.EADDR"),
        QStringLiteral("from docs d, bills b"),
        QStringLiteral("where d.DOC_ID=0 and b.DOC_ID=d.DOC_ID")});
    qrMBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL_M"));
    // A new row's DOC_ID is the id taken in advance (an advance, so the terminal's journal knows
    // the bill before it is stored), or none: the procedure reads it as the row's key and
    // returns the id the bill got.
    qrMBill->BeforeUpdateExecute = [](TDataSet& ds, TStatementTypes types, TParams& params) {
        // The types argument is a bit set of statement kinds; only an insert needs its key
        // replaced.
        if (!(types & (1u << stInsert)))
            return;
        if (TParam* key = params.FindParam(QStringLiteral("OLD_DOC_ID")))
            key->SetValue(ds.FBN(u"DOC_ID")->Value());
    };
    const auto lookup = [this](const char* name, int size, TDataSet* source, const char* sourceKey,
                               const char* sourceResult, const char* key) {
        if (source)
            qrMBill->AddLookupField(QString::fromLatin1(name), ftString, size, source, QString::fromLatin1(sourceKey),
                                    QString::fromLatin1(sourceResult), QString::fromLatin1(key));
    };
    lookup("UserName", 40, dmUsers ? dmUsers->qrUsers : nullptr, "USER_ID", "USER_NAME", "USER_ID");
    lookup("ChiefName", 40, dmUsers ? dmUsers->qrUsers : nullptr, "USER_ID", "USER_NAME", "CHIEF_ID");
    lookup("EPaymentName", 10, dmSale ? dmSale->qrPayments : nullptr, "PAYMENT_ID", "SHORT_NAME", "EPAYMENT");
    lookup("BillTypeName", 100, dmMixPos ? dmMixPos->qrBillTypes : nullptr, "DOCTYPE", "TYPE_NAME", "BILLTYPE");
    lookup("DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
    // The format is set again at each opening, on whichever decimal fields the result has.
    qrMBill->AfterOpen = [](TDataSet& ds) {
        for (TField* f : ds.FieldList())
            if (f->DataType() == ftBCD)
                f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    };
    // The bill object works on qrMBill, so printing and synchronisation receive the row that
    // NewMBill and its callers have just filled.
    FMBill = TBill::Create(qrMBill);
    // Locked users and other user types are filtered out here, so for CheckRight they look the
    // same as an unknown name.
    qrFindUser = NewQuery(this, "qrFindUser", {
        QStringLiteral("select u.USER_ID, u.PASSWRD"),
        QStringLiteral("from users u"),
        QStringLiteral("where u.userdb=:userdb and u.LOCKED=0 and u.USERTYPE=1")});
}

// A failed post would otherwise leave the dataset in its edit or insert state with the rejected
// values. The row is dropped and the error still reaches the caller.
void TdmPos::PostOrCancel(TDataSet* ds)
{
    try {
        ds->Post();
    } catch (...) {
        ds->Cancel();
        throw;
    }
}

// Rebuilds the whole shift state from the database. The register shift comes first, because its
// FSmenID is the parameter of the three queries after it. qrSmen stays open on purpose: the shift
// operations edit its row. The other three are closed on every way out.
void TdmPos::ReadSmen()
{
    FSmenOpen = false;
    FSmenID = 0;
    FSmenNo = 0;
    FSmenStart = QDateTime();
    FLastKKM = 0;
    qrSmen->Close();
    qrSmen->OpenWP({FPosID});
    if (!qrSmen->IsEmpty()) {
        const bool closed = !qrSmen->FBN(u"CLOSEDATE")->IsNull();
        // A row without STARTDATE is a coming shift: it has an id that bills can refer to, yet it
        // does not count as open. A zero start date is not null and does count as open.
        FSmenOpen = !qrSmen->FBN(u"STARTDATE")->IsNull() && !closed;
        FSmenNo = qrSmen->FBN(u"SMENNO")->AsInteger();
        if (FSmenOpen)
            FSmenStart = qrSmen->FBN(u"STARTDATE")->AsDateTime();
        FLastKKM = qrSmen->FBN(u"KKM_ID")->AsInteger();
        // After a closed shift FSmenID stays 0, so the cashier-shift and totals queries below are
        // opened for shift 0, not for the old one. Only the shift number and the register id are
        // kept from the closed row.
        if (!closed) {
            FSmenID = qrSmen->FBN(u"SMEN_ID")->AsInteger();
        } else {
            // The closed row leaves the buffer only, so that the next cashier-shift opening
            // makes the coming shift's row.
            qrSmen->Options().LocalUpdate = true;
            try {
                qrSmen->Delete();
            } catch (...) {
                qrSmen->Options().LocalUpdate = false;
                throw;
            }
            qrSmen->Options().LocalUpdate = false;
        }
    }

    FUSmenNo = 0;
    FUSmenOpen = false;
    FUSmenUserID = 0;
    FUSmenUserName.clear();
    CloseAtEnd closeUSmen{qrUSmen};
    CloseAtEnd closeTotals{qrTotals};
    CloseAtEnd closeFirst{qrFirstUSmen};
    qrUSmen->Close();
    qrUSmen->OpenWP({FSmenID});
    if (!qrUSmen->IsEmpty()) {
        // The number of the last cashier shift is kept even when it is closed, since the next
        // opening adds 1 to it; the cashier's id and name are filled only while it is open.
        FUSmenOpen = qrUSmen->FBN(u"BILLTYPE")->AsInteger() == btUSmenOpen;
        FUSmenNo = qrUSmen->FBN(u"USMEN")->AsInteger();
        if (FUSmenOpen) {
            FUSmenUserID = qrUSmen->FBN(u"USER_ID")->AsInteger();
            FUSmenUserName = Users().GetUserName(FUSmenUserID);
        }
    }

    FIncomeSum = Money();
    FCacheSum = Money();
    qrTotals->Close();
    qrTotals->OpenWP({FSmenID});
    for (TBillTotal& t : FBills) {
        t.Count = 0;
        t.Sum = t.Cache = t.Avans = Money();
        if (qrTotals->Locate(QStringLiteral("BILLTYPE"), t.BillType)) {
            t.Count = qrTotals->FBN(u"BILLCOUNT")->AsInteger();
            t.Sum = qrTotals->FBN(u"BILL_SUM")->AsMoney();
            t.Cache = qrTotals->FBN(u"CACHE_SUM")->AsMoney();
            t.Avans = qrTotals->FBN(u"AVANS_SUM")->AsMoney();
        }
        // An advance used as payment is taken out of the income: a bill of 1000 paid with 300 of
        // advance adds 700 when its sign is 1.
        if (t.InItog())
            FIncomeSum += t.Znak() * (t.Sum - t.Avans);
        FCacheSum += t.Znak() * t.Cache;
    }

    qrFirstUSmen->Close();
    qrFirstUSmen->OpenWP({FSmenID});
    // Only the first cashier shift's opening cash is added. Later openings store the running cash
    // sum, which already contains it: after an opening of 1000 and 500 of cash sales, adding the
    // next opening's 1500 would count the same money twice.
    if (!qrFirstUSmen->IsEmpty())
        FCacheSum += qrFirstUSmen->FBN(u"CACHE_PAY")->AsMoney();
}

// Applies one bill to the running totals in memory, by the same formulas as ReadSmen, without
// reading the database. The two must change together, or the totals would jump at the next
// ReadSmen. With sign 1 in the income group, a bill of 500 with 300 in cash and 100 of advance
// raises the cash by 300 and the income by 400.
void TdmPos::AddBill(int BillType, Money Sum, Money Cache, Money Avans)
{
    TBillTotal& t = Bills(BillType);
    t.Count += 1;
    t.Sum += Sum;
    t.Avans += Avans;
    t.Cache += Cache;
    FCacheSum += t.Znak() * Cache;
    if (t.InItog())
        FIncomeSum += t.Znak() * (Sum - Avans);
}

// Does nothing when the shift is already open, so a repeated call leaves the stored start date and
// number alone.
void TdmPos::OpenSmenInDB(const QDateTime& StartDate)
{
    if (FSmenOpen)
        return;
    TKkmBase& kkm = Kkm();
    if (!qrSmen->Active())
        qrSmen->OpenWP({FPosID});
    // On an empty dataset this starts an insert instead of an edit, which the state test below
    // detects.
    qrSmen->Edit();
    // No row at all (a register whose shift opened before any row was made): the row is this
    // register's.
    if (qrSmen->State() == dsInsert)
        qrSmen->FBN(u"POS_ID")->SetAsInteger(FPosID);
    qrSmen->FBN(u"KKM_ID")->SetAsInteger(FKkmID);
    // The register's shift count plus 1: a count of 41 gives shift 42. InitBill uses the same sum
    // for SMENNO, so bills and the shift row agree.
    qrSmen->FBN(u"SMENNO")->SetAsInteger(kkm.TotalSmenCount() + 1);
    // An unknown start is stored as the zero date rather than null, because a null STARTDATE would
    // make ReadSmen take the shift as not yet opened.
    qrSmen->FBN(u"STARTDATE")->SetAsDateTime(AboveZero(StartDate) ? StartDate : kZeroDateTime);
    qrSmen->FBN(u"FN_SERIAL")->SetAsString(kkm.FNSerial());
    PostOrCancel(qrSmen);
    ReadSmen();
}

void TdmPos::CloseSmenInDB(Money SmenSum)
{
    // ReadSmen removes a closed shift's row from the buffer, so a second closing in a row ends
    // here.
    if (!qrSmen->Active() || qrSmen->IsEmpty())
        throw Exception(QStringLiteral("Кассовая смена узла %1 не найдена в БД: закрыть нечего.").arg(FPosID));
    const QDateTime closeDate = ServerTime();
    qrSmen->Edit();
    qrSmen->FBN(u"CLOSEDATE")->SetAsDateTime(closeDate);
    // A zero sum is stored as null, not as 0.
    if (SmenSum == Money())
        qrSmen->FBN(u"SMENSUM")->Clear();
    else
        qrSmen->FBN(u"SMENSUM")->SetAsMoney(SmenSum);
    PostOrCancel(qrSmen);
    // The id has to be taken before ReadSmen, which drops the closed row and resets FSmenID to 0.
    const int smenId = qrSmen->FBN(u"SMEN_ID")->AsInteger();
    if (dmSync)
        dmSync->SyncSmen(smenId);
    ReadSmen();
}

// Skipped when no shift is open or when its start is unknown, as there is nothing to measure from.
void TdmPos::CheckSmen24()
{
    if (!FSmenOpen || !AboveZero(FSmenStart))
        return;
    const QDateTime now = Now();
    // One minute short of 24 hours.
    constexpr qint64 kLimitMs = 1439LL * 60 * 1000;
    // The limit itself still passes: a shift opened at 08:00:00 works until 07:59:00 the next day
    // and is refused a millisecond later.
    if (FSmenStart.msecsTo(now) > kLimitMs)
        throw EWarning(errSmenOpen24);
    // A clock set back gives a negative length, which the limit above lets through, so it needs
    // its own check.
    if (now < FSmenStart)
        throw Exception(QStringLiteral("Текущее время компьютера %1 меньше времени открытия кассовой смены %2.")
                            .arg(FormatDateTime(u"c", now), FormatDateTime(u"c", FSmenStart)));
}

// Passes at once when the current user has the full right. Otherwise a senior cashier has to log
// on, and it is that person's right to the same task that counts. Every refusal throws, so a
// normal return means permission. SaveChief decides whether the confirming person is remembered
// for the next bill.
void TdmPos::CheckRight(int TaskID, bool SaveChief)
{
    // Reset first, so that a refused or abandoned logon does not leave an earlier confirmation in
    // force.
    FChiefID = FUserID;
    TdmUsers& users = Users();
    if (users.GetTaskRight(TaskID, FUserID) == urFull)
        return;
    TSaleDialogArgs logon;
    if (!ExecSaleDialog(QString::fromLatin1(kChiefLogonDlg), nullptr, logon))
        throw EAbort();
    const QString login = logon.User;
    const QString password = logon.Password;
    CloseAtEnd close{qrFindUser};
    qrFindUser->Close();
    qrFindUser->OpenWP({login});
    if (qrFindUser->IsEmpty())
        throw EUserError(QStringLiteral("Кассир с указанным именем не найден."));
    if (qrFindUser->FBN(u"PASSWRD")->AsString() != password)
        throw Exception(QStringLiteral("Неправильный пароль."));
    const int chiefID = qrFindUser->FBN(u"USER_ID")->AsInteger();
    if (users.GetTaskRight(TaskID, chiefID) != urFull)
        throw EUserError(QStringLiteral("Указанный старший кассир не обладает необходимыми полномочиями."));
    if (SaveChief)
        FChiefID = chiefID;
}

// Writes CHIEF_ID only when somebody other than the current user confirmed, then forgets that
// person: one confirmation marks one bill.
void TdmPos::SetChiefID(TDataSet* Bill)
{
    if (FChiefID != FUserID)
        Bill->FBN(u"CHIEF_ID")->SetAsInteger(FChiefID);
    FChiefID = FUserID;
}

// Fills a new sale bill, which has to be in an insert or edit state already. The bill numbers come
// from the register, so the register must be available.
void TdmPos::InitBill(int BillType, TDataSet* Bill)
{
    TKkmBase& kkm = Kkm();
    Bill->FBN(u"BILLTYPE")->SetAsInteger(BillType);
    Bill->FBN(u"POS_ID")->SetAsInteger(FPosID);
    Bill->FBN(u"KKM_ID")->SetAsInteger(FKkmID);
    Bill->FBN(u"DEP_ID")->SetAsInteger(FDefDep);
    Bill->FBN(u"SMEN_ID")->SetAsInteger(FSmenID);
    Bill->FBN(u"SMENNO")->SetAsInteger(kkm.TotalSmenCount() + 1);
    // Before the register shift has started, the bill is dated today at midnight.
    Bill->FBN(u"SMENDATE")->SetAsDateTime(FSmenOpen ? FSmenStart : QDateTime(Now().date(), QTime(0, 0)));
    Bill->FBN(u"USMEN")->SetAsInteger(FUSmenNo);
    Bill->FBN(u"USER_ID")->SetAsInteger(FUserID);
    Bill->FBN(u"SALETYPE")->SetAsInteger(1);
    Bill->FBN(u"DISCOUNT")->SetAsInteger(0);
    Bill->FBN(u"PAYMENT")->SetAsInteger(1);
    Bill->FBN(u"BILLNO")->SetAsString(QString::number(kkm.GetNextBillNo(BillType)));
    Bill->FBN(u"BILLSMENNO")->SetAsInteger(kkm.GetNextSmenBillNo(BillType));
    SetChiefID(Bill);
}

// Leaves qrMBill in the insert state: the caller adds its own values and then has to post or
// cancel the row.
void TdmPos::NewMBill(int BillType)
{
    qrMBill->Close();
    qrMBill->Open();
    qrMBill->Append();
    qrMBill->FBN(u"BILLTYPE")->SetAsInteger(BillType);
    qrMBill->FBN(u"SMEN_ID")->SetAsInteger(FSmenID);
    qrMBill->FBN(u"USMEN")->SetAsInteger(FUSmenNo);
    // With an unknown shift start the date stays null instead of receiving the zero date.
    if (AboveZero(FSmenStart))
        qrMBill->FBN(u"SMENDATE")->SetAsDateTime(QDateTime(FSmenStart.date(), QTime(0, 0)));
    qrMBill->FBN(u"CLOSEDATE")->SetAsDateTime(Now());
    qrMBill->FBN(u"USER_ID")->SetAsInteger(FUserID);
    for (const char16_t* money : {u"CACHE_PAY", u"E_PAY", u"AVANS_PAY", u"CACHE_INPUT"})
        qrMBill->FBN(money)->SetAsMoney(Money());
    // The opening and closing of a cashier shift are numbered by the cashier shift, and their
    // callers fill the numbers in; the register's counters are left out.
    if (BillType != btUSmenOpen && BillType != btUSmenClose) {
        TKkmBase& kkm = Kkm();
        const int inShift = kkm.GetNextSmenBillNo(BillType);
        // A register that keeps no number for the document (the emulator's 0): its number in the
        // shift, as the cashier's shift bills have theirs and the Pirit numbers its cash documents.
        const int number = kkm.GetNextBillNo(BillType);
        // With no register number and 7 as the number in the shift, the bill is numbered 7.
        qrMBill->FBN(u"BILLNO")->SetAsString(QString::number(number > 0 ? number : inShift));
        qrMBill->FBN(u"BILLSMENNO")->SetAsInteger(inShift);
    }
    SetChiefID(qrMBill);
}

// Has to follow a successful post, since the bill is passed on by its stored id. ReadSmen in
// between does no harm, as it leaves qrMBill alone.
void TdmPos::SyncMBill()
{
    if (dmSync)
        dmSync->SyncBill(FMBill.DocID(), false);
}

// The order matters: permission, dialog, clock check, the shift row, printing, storing, and the
// cash correction last. Leaving the dialog returns quietly, before anything is written.
void TdmPos::OpenUserSmen()
{
    CheckRight(401, true);
    Money cash = FCacheSum;
    // Before the first cashier shift of a register shift that has not started, the database has no
    // cash movements to add up, so the amount is asked from the register.
    if (!FSmenOpen && Bills(btUSmenOpen).Count == 0)
        cash = Kkm().CacheSum();
    TSaleDialogArgs shift;
    shift.User = FUserName;
    shift.Cash = cash;
    if (!ExecSaleDialog(QString::fromLatin1(kOpenUserSmenDlg), nullptr, shift))
        return;
    const Money delta = shift.Sum;
    CheckSysDateTime();
    if (!qrSmen->Active())
        qrSmen->OpenWP({FPosID});
    if (qrSmen->IsEmpty()) {
        // The coming register shift; it starts with its first fiscal document.
        qrSmen->Append();
        qrSmen->FBN(u"POS_ID")->SetAsInteger(FPosID);
        qrSmen->FBN(u"KKM_ID")->SetAsInteger(FKkmID);
        qrSmen->FBN(u"SMENNO")->SetAsInteger(Kkm().TotalSmenCount() + 1);
        PostOrCancel(qrSmen);
        // Reading the stored row back gives FSmenID, which NewMBill copies into the opening bill.
        ReadSmen();
    }
    NewMBill(btUSmenOpen);
    const int usmen = FUSmenNo + 1;
    qrMBill->FBN(u"USMEN")->SetAsInteger(usmen);
    qrMBill->FBN(u"BILLNO")->SetAsString(QString::number(usmen));
    qrMBill->FBN(u"BILLSMENNO")->SetAsInteger(usmen);
    // The opening sum is the cash before the correction; a difference entered in the dialog
    // becomes a separate cash document below.
    qrMBill->FBN(u"CACHE_PAY")->SetAsMoney(cash);
    try {
        // Printed before it is stored: when printing fails, the row is cancelled and no opening
        // bill is left in the database.
        Kkm().PrintUSmenOpen(FMBill);
    } catch (...) {
        qrMBill->Cancel();
        throw;
    }
    PostOrCancel(qrMBill);
    ReadSmen();
    SyncMBill();
    // The sign picks the direction and the amount is passed without it: -200 becomes a call with
    // true and 200. It runs after ReadSmen, when the new cashier shift is already the current one.
    if (delta != Money())
        PutGetCache(delta < Money(), delta < Money() ? -delta : delta);
}

// Prints the cashier shift's summary and only then stores the closing bill, so a failed print
// leaves the cashier shift open.
void TdmPos::CloseUserSmen()
{
    CheckRight(402, true);
    NewMBill(btUSmenClose);
    qrMBill->FBN(u"USMEN")->SetAsInteger(FUSmenNo);
    qrMBill->FBN(u"BILLNO")->SetAsString(QString::number(FUSmenNo));
    qrMBill->FBN(u"BILLSMENNO")->SetAsInteger(FUSmenNo);
    qrMBill->FBN(u"CACHE_PAY")->SetAsMoney(FCacheSum);
    try {
        CloseAtEnd close{qrUSmenClose};
        qrUSmenClose->Close();
        // The values follow the order of the parameters in the SQL: the register shift, then the
        // cashier shift.
        qrUSmenClose->OpenWP({FSmenID, FUSmenNo});
        qrUSmenClose->Append();
        qrUSmenClose->FBN(u"ANAME")->SetAsString(QStringLiteral("Сумма на конец"));
        qrUSmenClose->FBN(u"ASUM")->SetAsMoney(FCacheSum);
        qrUSmenClose->Post();
        // The append left the cursor on the closing row; printing has to begin from the first one.
        qrUSmenClose->First();
        Kkm().PrintUSmenClose(FMBill, qrUSmenClose);
    } catch (...) {
        qrMBill->Cancel();
        throw;
    }
    PostOrCancel(qrMBill);
    ReadSmen();
    SyncMBill();
}

// Settles the outside services first, then closes the shift on the register and finally in the
// database. The fresh ReadSmen matters because CloseSmenInDB works on the row it leaves in qrSmen.
void TdmPos::CloseSmen()
{
    CheckSysDateTime();
    CheckRight(403, false);
    ReadSmen();
    if (dmExtDiscount)
        dmExtDiscount->ConfirmDelay(true);
    if (dmBank && dmBank->Active()) {
        try {
            dmBank->CloseDay();
        } catch (const EFatal&) {
            throw;
        } catch (const std::exception& e) {
            TLogger::LogExcept(e);
            Beep(true);
            WarningAbort(QStringLiteral("Операция \"Банк сверка итогов\" закончилась ошибкой: \r\n") + ExceptionMessage(e)
                             + QStringLiteral("\r\nПродолжить операцию \"Закрытие касовой смены\"?"),
                         QMessageBox::No);
        }
    }
    Money smenSum;
    // The register supplies the shift sum. If it throws, the database row is not touched and the
    // shift stays open there.
    Kkm().CloseSmen(smenSum);
    CloseSmenInDB(smenSum);
}

} // namespace kel::pos
