// The sale module's start: the register node and its checks, the local schema, the recovery
// record and the unfinished bills, the upload of offline work, the computer clock, the fiscal
// register reconciled with the shift rows, then the bank, the customer display and the loyalty
// systems. Every failure ends the program.
#include "PosDM.h"

#include "receipt/BillDM.h"
#include "receipt/KkmBase.h"
#include "bank/BankDM.h"
#include "bank/PayCards.h"
#include "clock/Clock.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/StartProgress.h"
#include "foundation/logon/UserDM.h"
#include "foundation/update/UpdatePosDM.h"
#include "SaleBillRules.h"
#include "text/RuFormat.h"

#include <QCoreApplication>

#include <algorithm>

namespace kel::pos {

namespace {

// A module the start needs; its absence ends the program.
template <class T> T& need(T* module, const char* name)
{
    if (!module)
        throw EFatal(QStringLiteral("Не создан модуль %1").arg(QString::fromLatin1(name)));
    return *module;
}

// Date-time text as the program prints it everywhere ("05.03.2024 9:07:05").
QString dateTimeText(const QDateTime& value) { return RuFormat::formatDateTime(value); }
// The fixed form of the clock question.
QString clockText(const QDateTime& value) { return value.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

QString sumText(Money sum) { return sum.toString(2, u','); }

// A return's card refund the terminal approved and nothing takes back: the start registers the
// return by it. An advance return's is the bank's to judge (its stored bill holds it).
std::optional<TdmBank::TCardPayment> StandingReturnRefund(qint64 DocID, int BillType)
{
    if (BillType != btReturn || !dmBank)
        return std::nullopt;
    return dmBank->StandingRefund(DocID);
}

} // namespace

void TdmPos::CreateInitQueries()
{
    auto query = [this](const char* name, const QStringList& sql) {
        auto* q = new TIBCQueryEx(this);
        q->setObjectName(QString::fromLatin1(name));
        q->SetSQL(sql);
        if (dmConnect) {
            q->SetConnection(dmConnect->Connect);
            q->SetTransaction(dmConnect->trRead);
        }
        return q;
    };
    auto proc = [this](const char* name, const char* procName) {
        auto* p = new TIBCStoredProc(this);
        p->setObjectName(QString::fromLatin1(name));
        p->SetStoredProcName(QString::fromLatin1(procName));
        if (dmConnect) {
            p->SetConnection(dmConnect->Connect);
            p->SetTransaction(dmConnect->trWrite);
        }
        return p;
    };
    qrPred = query("qrPred", {QStringLiteral("select o.KM_SNODE_ID, o.CLI_BILL_TEXT, p.BRANCH_ID"),
                              QStringLiteral("from ORGANIZATION o"),
                              QStringLiteral("  left outer join PARTNERS p on p.PARTNER_ID=coalesce(o.KM_SNODE_ID, o.NODE_ID)")});
    qrParams = query("qrParams", {QStringLiteral("select p.*, n.ROOT_ID"),
                                  QStringLiteral("from POSES p, nodes n"),
                                  QStringLiteral("where p.POS_ID=:pos_id and n.NODE_ID=p.POS_ID")});
    qrUser = query("qrUser", {QStringLiteral("select u.USER_ID, u.USER_NAME, u.INN"),
                              QStringLiteral("from users u"),
                              QStringLiteral("where u.USER_ID=:USER_ID")});
    qrLastDate = query("qrLastDate", {QStringLiteral("select max(d.CLOSEDATE)"),
                                      QStringLiteral("from KM_SMEN s, BILLS B,  docs d"),
                                      QStringLiteral("where b.SMEN_ID=s.SMEN_ID and s.POS_ID=:pos_id"),
                                      QStringLiteral("  and d.DOC_ID=b.DOC_ID and d.DOCTYPE=40"),
                                      QStringLiteral("  and d.STATUS=2")});
    qrServerTime = query("qrServerTime", {QStringLiteral("select current_timestamp(0)"), QStringLiteral("from dual")});
    qrFindKKM = query("qrFindKKM", {QStringLiteral("select first 1 k.KKM_ID, k.KKMNO"),
                                    QStringLiteral("from kkms k"),
                                    QStringLiteral("where k.KKM_NUM=:kkm_num"),
                                    QStringLiteral("  and k.KKM_NODE=:node_id"),
                                    QStringLiteral("order by 1 desc")});
    spDeleteOpenBills = proc("spDeleteOpenBills", "PR_KM_DELETE_OPEN_BILLS");
    spTryCloseLast = proc("spTryCloseLast", "PR_KM_CLOSE_LAST");
    qrPosDeps = query("qrPosDeps", {QStringLiteral("select d.DEP_ID, d.DEP_NAME"),
                                    QStringLiteral("from ("),
                                    QStringLiteral("  select d.DEP_ID"),
                                    QStringLiteral("  from KM_DEPS d"),
                                    QStringLiteral("  where d.POS_ID=:pos_id"),
                                    QStringLiteral("  union"),
                                    QStringLiteral("  select p.DEP_ID"),
                                    QStringLiteral("  from poses p"),
                                    QStringLiteral("  where p.POS_ID=:pos_id) p, DEPARTMENT d, ORGANIZATION o"),
                                    QStringLiteral("where d.DEP_ID=p.dep_id and d.NODE_ID in (o.NODE_ID, o.KM_SNODE_ID)"),
                                    QStringLiteral("order by 1")});
    // The register's unfinished bills as step 7 removes them, with what was paid on them.
    qrOpenBills = query("qrOpenBills", {QStringLiteral("select d.DOC_ID, d.SUBTYPE, b.PAID, b.PAY_SUM, b.CACHE_PAY, b.E_PAY,"),
                                        QStringLiteral("  b.AVANS_PAY, b.EPAYMENT, b.BANK_TRAN"),
                                        QStringLiteral("from KM_SMEN s"),
                                        QStringLiteral("  join BILLS b on b.SMEN_ID=s.SMEN_ID"),
                                        QStringLiteral("  join DOCS d on d.DOC_ID=b.DOC_ID"),
                                        QStringLiteral("where s.POS_ID=:pos_id and d.DOCTYPE=40"),
                                        QStringLiteral("  and d.STATUS is distinct from 2"),
                                        QStringLiteral("order by d.DOC_ID")});
}

bool TdmPos::StopRegBill() const
{
    return qrParams && qrParams->Active() && !qrParams->IsEmpty() && qrParams->FBN(u"STOP_REG_BILL")->AsBoolean();
}

void TdmPos::Init()
{
    try {
        InitSteps();
    } catch (...) {
        RethrowAsFatal(std::current_exception());
    }
}

void TdmPos::InitSteps()
{
    TdmConnect& connect = need(dmConnect, "dmConnect");

    // 1. Where the connection works, and the organisation row.
    FLocalMode = connect.IsLocal();
    qrPred->Close();
    qrPred->Open();

    // 2. The register node: offline the local file's own node and its pharmacy; on the server the
    // node the local file names (the file opened, and set up when new, first).
    if (FLocalMode) {
        FPosID = glNodeID;
        FSNodeID = qrPred->FBN(u"KM_SNODE_ID")->AsInteger();
    } else {
        TdmSync& sync = need(dmSync, "dmSync");
        sync.OpenLocalDb();
        FPosID = sync.PosID();
        FSNodeID = glNodeID;
    }

    // 3.
    FBranchID = qrPred->FBN(u"BRANCH_ID")->AsString();

    // 4. The node must be a register of this pharmacy.
    qrParams->Close();
    qrParams->ParamByName(u"pos_id")->SetAsInteger(FPosID);
    qrParams->Open();
    if (qrParams->IsEmpty())
        throw EFatal(QStringLiteral("Узел %1 не найден в справочнике кассовых узлов").arg(FPosID));
    const int rootID = qrParams->FBN(u"ROOT_ID")->AsInteger();
    if (rootID != FSNodeID) {
        // Both pharmacies named: the register's, and the one this database stands for (offline
        // the register's own file, whose KM_SNODE_ID its set-up wrote).
        QString whose;
        if (!FLocalMode)
            whose = QStringLiteral("БД сервера относится к аптеке %1").arg(FSNodeID);
        else if (FSNodeID != 0)
            whose = QStringLiteral("кассовая БД относится к аптеке %1").arg(FSNodeID);
        else
            whose = QStringLiteral("в кассовой БД не указана аптека (ORGANIZATION.KM_SNODE_ID)");
        throw Exception(QStringLiteral("Кассовый узел %1 принадлежит другой аптеке %2: %3.").arg(FPosID).arg(rootID).arg(whose));
    }

    // 5. The external-function file and the local schema (on the server only).
    need(dmUpdatePos, "dmUpdatePos").TryUpdate();

    // 6 and 7. A receipt whose save failed is posted; the unfinished bills go (7 waits while the
    // record waits for the register, or while a bill holds a card payment not yet cancelled).
    FShownBills.clear();
    FOpenBillsHeld = false;
    FRefundedReturnsDue = false;
    FLastBillPending = !TryCloseLast();
    FOpenBillsDue = true;
    DeleteOpenBills();

    // 8. Offline work up to the server; when a receipt went up, 6 and 7 once more.
    if (need(dmServer, "dmServer").BillsToServer()) {
        FLastBillPending = !TryCloseLast();
        FOpenBillsDue = true;
        DeleteOpenBills();
    }

    // 9. The local file brought up to date from the server.
    need(dmSync, "dmSync").SyncAll();

    // 10.
    const QString driver = qrParams->FBN(u"KKM_DRIVER")->AsString();
    if (driver.trimmed().isEmpty())
        throw EFatal(QStringLiteral("Не указан драйвер ККМ в настройках кассового узла"));

    // 11. The node's department and the logged-on user.
    FDefDep = qrParams->FBN(u"DEP_ID")->AsInteger();
    FUserID = glUserID;
    FChiefID = FUserID;
    FIsAdmin = need(dmUsers, "dmUsers").GetTaskRight(400) == urFull;
    qrUser->Close();
    qrUser->ParamByName(u"USER_ID")->SetAsInteger(FUserID);
    qrUser->Open();
    FUserINN = qrUser->FBN(u"INN")->AsString();
    FUserName = qrUser->FBN(u"USER_NAME")->AsString();
    qrUser->Close();

    // 12.
    TLogger::LogStr(QStringLiteral("Код кассового узла POS_ID ") + QString::number(FPosID));

    // 13.
    CheckSysDateTime();

    // 14. The fiscal register.
    ProgressStart(1, QStringLiteral("Инициализация ККМ ..."));
    TLogger::LogStr(QStringLiteral("Драйвер кассы: ") + driver);
    TKkmBase& kkm = CreateKKM(driver);
    TLogger::LogStr(QStringLiteral("Модель ККМ: ") + kkm.ModelName());
    TLogger::LogStr(QStringLiteral("Заводской номер ККМ: ") + kkm.KkmNum());

    // 15.
    kkm.SetReklamaText(qrParams->FBN(u"BILL_TEXT")->AsString());
    kkm.SetCliBillText(qrPred->FBN(u"CLI_BILL_TEXT")->AsString());
    kkm.SetTaxSystemPos(qrParams->FBN(u"TAX_SYSTEM")->AsInteger());

    // 16. The shift rows against the register; then the receipt that waited for its number.
    SyncToKKM();
    if (FLastBillPending) {
        JudgePendingBill();
        FLastBillPending = false;
        DeleteOpenBills();
    }

    // 17. The bank terminal; then the bills that held a card payment.
    ProgressStart(1, QStringLiteral("Инициализация банка ..."));
    TdmBank& bank = need(dmBank, "dmBank");
    bank.Init();
    if (bank.Offline())
        TLogger::LogStr(QStringLiteral("Банк оффлайн"));
    if (FOpenBillsHeld)
        DeleteHeldOpenBills();

    // 18.
    ProgressStart(1, QStringLiteral("Инициализация дисплея покупателя ..."));
    need(Display, "Display").Init();

    // 19.
    ProgressStart(1, QStringLiteral("Инициализация бонусной системы ..."));
    TdmBonusBase::Init(QCoreApplication::instance());
    need(dmBonus, "dmBonus").CheckQueue(false);

    // 20. Then the loyalty confirmations a receipt of an earlier run still owes.
    ProgressStart(1, QStringLiteral("Инициализация внешней дисконтной системы ..."));
    need(dmExtDiscount, "dmExtDiscount").ConfirmDelay(false);
    SettleLastBill();
    // The returns whose card refund stands, registered as any return is; then step 7.
    if (FRefundedReturnsDue) {
        RegisterRefundedReturns();
        DeleteOpenBills();
    }

    // 21.
    ProgressStart(1, QStringLiteral("Завершение инициализации ..."));
    qrPosDeps->Close();
    qrPosDeps->ParamByName(u"pos_id")->SetAsInteger(FPosID);   // both places of the text
    qrPosDeps->Open();
}

std::vector<TdmPos::TOpenBill> TdmPos::ReadOpenBills()
{
    std::vector<TOpenBill> bills;
    qrOpenBills->Close();
    qrOpenBills->OpenWP({FPosID});
    for (qrOpenBills->First(); !qrOpenBills->Eof(); qrOpenBills->Next()) {
        TOpenBill b;
        b.DocID = qrOpenBills->FBN(u"DOC_ID")->AsLargeInt();
        b.BillType = qrOpenBills->FBN(u"SUBTYPE")->AsInteger();
        b.Paid = qrOpenBills->FBN(u"PAID")->AsBoolean();
        b.Sum = qrOpenBills->FBN(u"PAY_SUM")->AsMoney();
        b.Cache = qrOpenBills->FBN(u"CACHE_PAY")->AsMoney();
        b.EPay = qrOpenBills->FBN(u"E_PAY")->AsMoney();
        b.Avans = qrOpenBills->FBN(u"AVANS_PAY")->AsMoney();
        b.EPayment = qrOpenBills->FBN(u"EPAYMENT")->AsInteger();
        b.BankTran = qrOpenBills->FBN(u"BANK_TRAN")->AsString();
        bills.push_back(b);
    }
    qrOpenBills->Close();
    return bills;
}

namespace {

// A sale or an advance took the customer's money; the other bills give money out.
bool MoneyFromCustomer(int billType) { return billType == btSale || billType == btAvansPay; }

// A bill that gives money out, in the start's words: what was not registered, and what the
// cashier makes again.
struct TRefundWords {
    QString NotRegistered;
    QString MakeAgain;
};

TRefundWords RefundWords(int billType)
{
    switch (billType) {
    case btReturn: return {QStringLiteral("Возврат не зарегистрирован"), QStringLiteral("возврат")};
    case btCancel: return {QStringLiteral("Аннулирование не зарегистрировано"), QStringLiteral("аннулирование")};
    case btAvansBack: return {QStringLiteral("Возврат аванса не зарегистрирован"), QStringLiteral("возврат аванса")};
    default:
        return {QStringLiteral("Операция \"%1\" не зарегистрирована").arg(BillTypeName(billType)), QStringLiteral("операцию")};
    }
}

QString Capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

QString TdmPos::OpenBillLine(const TOpenBill& b)
{
    // Only what the bill holds: a part that is zero or a reference that is empty says nothing.
    QString text = QStringLiteral("Чек ИД %1 (%2) оплачен, но не зарегистрирован: сумма %3")
                       .arg(b.DocID)
                       .arg(BillTypeName(b.BillType), sumText(b.Sum));
    if (!b.Cache.isZero())
        text += QStringLiteral(", наличными ") + sumText(b.Cache);
    if (!b.EPay.isZero())
        text += QStringLiteral(", по карте ") + sumText(b.EPay);
    if (!b.Avans.isZero())
        text += QStringLiteral(", авансом ") + sumText(b.Avans);
    if (!b.BankTran.trimmed().isEmpty())
        text += QStringLiteral(", ссылка банка \"%1\"").arg(b.BankTran);
    return text + u'.';
}

QString TdmPos::OpenBillAdvice(const TOpenBill& b)
{
    const auto settled = dmBank ? dmBank->SettledOperation(b.DocID) : std::nullopt;
    if (MoneyFromCustomer(b.BillType)) {
        // The terminal gives back what the card journal holds; the cashier the rest, by hand.
        const bool held = dmBank && dmBank->ApprovedPayment(b.DocID);
        const bool given = settled && settled->Operation == otPay;
        const Money hand = b.Cache + (held || given ? Money() : b.EPay);
        QStringList parts;
        if (held)
            parts << QStringLiteral("оплата по карте будет отменена при подключении банка");
        if (given)
            parts << QStringLiteral("оплата по карте уже отменена терминалом");
        if (hand > Money())
            parts << (parts.isEmpty() ? QStringLiteral("верните покупателю оплату") : QStringLiteral("остальную оплату верните покупателю"));
        if (!b.Avans.isZero())
            parts << QStringLiteral("оплата авансом остаётся на авансе покупателя");
        if (!held)
            parts.prepend(QStringLiteral("чеки будут удалены"));
        return Capitalized(parts.join(QStringLiteral(", "))) + u'.';
    }
    // The money went to the customer, or was to: never paid again by hand. What was not
    // registered is made again, and the terminal's own undoing is said.
    const TRefundWords words = RefundWords(b.BillType);
    if (dmBank && dmBank->ApprovedCancel(b.DocID))
        return words.NotRegistered
               + QStringLiteral(", чеки будут удалены; оплата по карте уже отменена терминалом, деньги на карту "
                                "покупателя возвращены: повторно их не возвращайте, сообщите администратору.");
    if (StandingReturnRefund(b.DocID, b.BillType))
        return words.NotRegistered
               + QStringLiteral(", возврат по карте выполнен терминалом и не может быть отменён: %1 будет зарегистрирован "
                                "при запуске, повторно его не проводите.")
                     .arg(words.MakeAgain);
    if (dmBank && dmBank->StandingRefund(b.DocID))
        return words.NotRegistered
               + QStringLiteral(", чеки будут удалены; возврат по карте выполнен терминалом и не может быть отменён: повторно "
                                "его не проводите, сообщите администратору.");
    const bool held = dmBank && dmBank->ApprovedRefund(b.DocID);
    const bool given = settled && settled->Operation == otRemove;
    QString text = words.NotRegistered + QStringLiteral(", чеки будут удалены");
    if (held)
        text += QStringLiteral(", возврат по карте будет отменён при подключении банка");
    else if (given)
        text += QStringLiteral(", возврат по карте уже отменён терминалом");
    text += QStringLiteral(": проведите %1 заново").arg(words.MakeAgain);
    if (b.Cache + (held || given ? Money() : b.EPay) > Money())
        text += QStringLiteral(", даже если деньги уже выданы покупателю (тогда повторно их не выдавайте)");
    return text + u'.';
}

void TdmPos::DeleteOpenBills()
{
    if (!FOpenBillsDue || FLastBillPending)
        return;
    const std::vector<TOpenBill> bills = ReadOpenBills();
    TToldBills* told = dmSync ? &dmSync->ToldBills() : nullptr;
    const QList<qint64> pending = FLocalMode && dmSync ? dmSync->PendingBills() : QList<qint64>();

    // Money taken or given for a bill that never became a receipt is never removed unseen; a
    // bill shown by an earlier start (on either database) is shown as such, with when. Bills
    // with the same advice go together, the advice after them.
    struct TGroup {
        QString Advice;
        QStringList Lines;
    };
    std::vector<TGroup> groups;
    QList<qint64> shownNow;
    for (const TOpenBill& open : bills) {
        // A refund the terminal approved before the bill was marked paid is what the bill holds.
        TOpenBill b = open;
        if (const auto r = StandingReturnRefund(b.DocID, b.BillType); r && b.EPay != r->Sum) {
            b.EPay = r->Sum;
            if (!b.Paid)
                b.Sum = r->Sum;
            b.Paid = true;
        }
        if ((!b.Paid && b.BankTran.isEmpty()) || FShownBills.contains(b.DocID))
            continue;
        if (pending.contains(b.DocID)) {
            // Registered on the server; only its copy here is behind.
            TLogger::LogStrTime(QStringLiteral("Чек ИД %1 зарегистрирован на сервере, его копия в кассовой БД не обновлена").arg(b.DocID));
            continue;
        }
        FShownBills << b.DocID;
        QString line = OpenBillLine(b);
        QString advice;
        if (const auto before = told ? told->Find(b.DocID) : std::nullopt) {
            line += QStringLiteral(" Показан при запуске %1 %2.")
                        .arg(before->Offline ? QStringLiteral("без сервера") : QStringLiteral("на сервере"), clockText(before->When));
            advice = QStringLiteral("Эти чеки уже были показаны: деньги по ним повторно не возвращайте и не выдавайте.");
        } else {
            advice = OpenBillAdvice(b);
            shownNow << b.DocID;
        }
        TLogger::LogStrTime(QStringLiteral("Незакрытый оплаченный чек: ") + line + u' ' + advice);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const TGroup& x) { return x.Advice == advice; });
        if (g == groups.end())
            g = groups.insert(groups.end(), TGroup{advice, {}});
        g->Lines << line;
    }

    // A card payment or refund the bank journal holds approved and not undone: the bill waits
    // for its cancel (the bank's start cancels a refund, then the bill goes).
    QStringList held, registering;
    if (dmBank)
        for (const TOpenBill& b : bills) {
            if (const auto r = StandingReturnRefund(b.DocID, b.BillType))
                registering << QStringLiteral("Чек ИД %1: возврат по карте %2.").arg(b.DocID).arg(sumText(r->Sum));
            if (const auto p = dmBank->ApprovedPayment(b.DocID))
                held << QStringLiteral("Чек ИД %1: оплата по карте %2%3.")
                            .arg(b.DocID)
                            .arg(sumText(p->Sum), TdmBank::ReferenceText(p->BankTran));
            if (const auto r = dmBank->ApprovedRefund(b.DocID))
                held << QStringLiteral("Чек ИД %1: возврат по карте %2%3.")
                            .arg(b.DocID)
                            .arg(sumText(r->Sum), TdmBank::ReferenceText(r->BankTran));
        }
    if (!groups.empty()) {
        QString text = QStringLiteral("Найдены незакрытые оплаченные чеки:");
        for (const TGroup& g : groups)
            text += QStringLiteral("\r\n") + g.Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + g.Advice;
        // Told as the box opens, before anything goes: an end of the program while the box
        // stands, or before the removal, leaves them told, and the start on the other database
        // shows them as told, with when. A record that cannot be stored stops the start.
        if (told && !shownNow.isEmpty())
            told->Remember(shownNow, FLocalMode, Now());
        MessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
    }
    if (!held.isEmpty())
        TLogger::LogStrTime(QStringLiteral("Удаление незакрытых чеков отложено до отмены оплаты по карте: ")
                            + held.join(u' '));
    if (!registering.isEmpty())
        TLogger::LogStrTime(QStringLiteral("Удаление незакрытых чеков отложено до регистрации возврата, выполненного "
                                           "терминалом: ")
                            + registering.join(u' '));
    if (!held.isEmpty() || !registering.isEmpty()) {
        FOpenBillsHeld = true;
        return;
    }

    spDeleteOpenBills->Prepare();
    spDeleteOpenBills->ParamByName(u"POS_ID")->SetAsInteger(FPosID);
    spDeleteOpenBills->ExecProc();
    if (dmConnect && dmConnect->trWrite->Active())
        dmConnect->trWrite->Commit();
    // The register's own file keeps copies of the server's bills: those the server no longer
    // holds go there too, or an offline start would show them paid again (on the local file the
    // procedure above has removed them already).
    if (dmSync)
        dmSync->DropRemovedBills();
    // The pharmacy's database holds no unfinished bill of the register now: nothing is left to
    // be told again. Offline the server may still hold them.
    if (told && !FLocalMode)
        told->Clear();
    FOpenBillsDue = false;
}

void TdmPos::DeleteHeldOpenBills()
{
    FOpenBillsHeld = false;
    QStringList refused;
    for (const TOpenBill& b : ReadOpenBills()) {
        // A refund nothing takes back: its return is registered after the loyalty systems' start.
        if (StandingReturnRefund(b.DocID, b.BillType)) {
            FRefundedReturnsDue = true;
            continue;
        }
        // A refund the bank's start could not cancel (it tries at every start) keeps its bill.
        const auto refund = dmBank->ApprovedRefund(b.DocID);
        const auto payment = refund ? refund : dmBank->ApprovedPayment(b.DocID);
        if (!payment)
            continue;   // the bank's own start has cancelled it already
        QString why;
        if (!refund) {
            try {
                dmBank->CancelPayment(b.DocID);
            } catch (const EAbort&) {
                // The wait window has shown the terminal's refusal.
            } catch (const std::exception& e) {
                why = GetDisplayMessage(e);
            }
            if (!dmBank->ApprovedPayment(b.DocID))
                continue;
        }
        if (why.isEmpty() && dmBank->Offline())
            why = QStringLiteral("банк оффлайн");
        else if (why.isEmpty() && !dmBank->Active())
            why = QStringLiteral("модуль банка не инициализирован");
        refused << QStringLiteral("Чек ИД %1 (%2): %3 по карте %4%5%6.")
                       .arg(b.DocID)
                       .arg(BillTypeName(b.BillType), refund ? QStringLiteral("возврат") : QStringLiteral("оплата"),
                            sumText(payment->Sum), TdmBank::ReferenceText(payment->BankTran),
                            why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')');
    }
    if (refused.isEmpty()) {
        if (!FRefundedReturnsDue)
            DeleteOpenBills();
        return;
    }
    // The bills stay with their payments until a later start cancels them.
    FOpenBillsDue = false;
    const QString text = QStringLiteral("Оплата по карте не отменена:\r\n") + refused.join(QStringLiteral("\r\n"))
                         + QStringLiteral("\r\nНезакрытые чеки не удалены, отмена будет повторена при следующем запуске.");
    TLogger::LogStrTime(text);
    MessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
}

void TdmPos::RegisterRefundedReturns()
{
    FRefundedReturnsDue = false;
    for (const TOpenBill& b : ReadOpenBills()) {
        const auto refund = StandingReturnRefund(b.DocID, b.BillType);
        if (!refund)
            continue;
        const QString bill = QStringLiteral("чек ИД %1 (%2), по карте %3").arg(b.DocID).arg(BillTypeName(b.BillType), sumText(refund->Sum));
        QString text;
        try {
            Money cash;
            RegisterRefundedReturn(b.DocID, refund->Sum, cash);
            text = QStringLiteral("Зарегистрирован возврат, выполненный терминалом по карте: %1").arg(bill);
            if (cash > Money())
                text += QStringLiteral(", наличными %1: наличные выдайте покупателю, если они ещё не выданы").arg(sumText(cash));
            text += QStringLiteral(". Повторно возврат не проводите.");
        } catch (const std::exception& e) {
            // A receipt printed and not saved ends the program (the recovery record has it).
            if (IsFatalException(e))
                throw;
            TLogger::LogExcept(e, QStringLiteral("Регистрация возврата"));
            text = QStringLiteral("Возврат по карте выполнен терминалом и не может быть отменён, но чек возврата не зарегистрирован: "
                                  "%1 (%2).\r\nЧек не удалён, регистрация будет повторена при следующем запуске; повторно "
                                  "возврат не проводите.")
                       .arg(bill, GetDisplayMessage(e));
        }
        TLogger::LogStrTime(text);
        MessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
    }
}

void TdmPos::RegisterRefundedReturn(qint64 DocID, Money Refund, Money& Cash)
{
    // The bill and its lines as the sale window reads and saves them.
    QObject owner;
    TIBCQueryEx* bill = NewDicQuery(&owner, QStringLiteral("qrRefundedReturn"), {SaleBillSQL()});
    SetupSaleBillFields(bill, {dmSale ? dmSale->qrPayments : nullptr, dmMixPos ? dmMixPos->qrEPayments : nullptr});
    bill->SetUpdateProcName(QStringLiteral("PR_KM_BILL"));
    bill->OpenWP({DocID});
    TdmBill lines(&owner);
    lines.OpenBill(DocID);
    TBill b(bill);
    if (!b.IsPaid() || b.EPaySum() != Refund) {
        // Cut off before the bill was marked paid: the card part is what the terminal refunded,
        // the rest of the return is cash; the payment kind the sale's.
        TIBCQueryEx* sale = NewDicQuery(&owner, QStringLiteral("qrRefundedSale"), {
            QStringLiteral("select s.EPAYMENT from DOCS d join BILLS s on s.DOC_ID=d.REF_ID where d.DOC_ID=:doc_id")});
        sale->OpenWP({DocID});
        const int kind = sale->IsEmpty() || sale->Fields(0)->IsNull() ? 0 : sale->Fields(0)->AsInteger();
        sale->Close();
        bill->Edit();
        bill->FBN(u"E_PAY")->SetAsMoney(Refund);
        bill->FBN(u"CACHE_PAY")->SetAsMoney(std::max(Money(), b.ASum() - Refund));
        if (bill->FBN(u"EPAYMENT")->IsNull() && kind != 0)
            bill->FBN(u"EPAYMENT")->SetAsInteger(kind);
        bill->FBN(u"PAID")->SetAsBoolean(true);
        b.SetPayment();
        bill->Post();
    }
    Cash = b.CachePaySum();
    RegBill(b, lines.Items);
}

QDateTime TdmPos::ServerTime()
{
    qrServerTime->Close();
    qrServerTime->Open();
    const QDateTime value = qrServerTime->Fields(0)->AsDateTime();
    qrServerTime->Close();
    return value;
}

bool TdmPos::SetDateTime(const QDateTime& value, QString& Err)
{
    return CurrentClockSetter().setTime(value, Err);
}

void TdmPos::CheckSysDateTime()
{
    if (!FLocalMode) {
        const QDateTime serverDT = ServerTime();
        if (qAbs(Now().msecsTo(serverDT)) <= kMinuteMs)
            return;
        TLogger::LogStrTime(QStringLiteral("Коррекция системного времени по серверу ") + dateTimeText(serverDT));
        QString err;
        SetDateTime(serverDT, err);
        const QDateTime now = Now();
        const qint64 diff = qAbs(now.msecsTo(serverDT));
        if (diff > kHourMs)
            throw Exception(QStringLiteral("Системное время кассового компьютера %1 отличается от сервера %2 более чем на 1 час. "
                                           "Автоматическая коррекция невозможна: %3")
                                .arg(dateTimeText(now), dateTimeText(serverDT), err));
        if (diff > kMinuteMs)
            TLogger::LogStr(QStringLiteral("Ошибка SetLocalTime: ") + err);
        return;
    }

    qrLastDate->Close();
    qrLastDate->OpenWP({FPosID});
    const QDateTime lastBillDate = qrLastDate->Fields(0)->IsNull() ? QDateTime() : qrLastDate->Fields(0)->AsDateTime();
    qrLastDate->Close();
    const QDateTime now = Now();
    QString message;
    if (!lastBillDate.isValid())
        message = QStringLiteral("В БД не найдено ни одного чека продажи.");
    else if (lastBillDate.msecsTo(now) > kDayMs)
        message = QStringLiteral("Дата/время последнего чека ") + clockText(lastBillDate)
                  + QStringLiteral(" отличается от текущего времени компьютера более чем на сутки.");
    else if (now.addMSecs(kMinuteMs) < lastBillDate)
        message = QStringLiteral("Дата/время последнего чека ") + clockText(lastBillDate)
                  + QStringLiteral(" больше текущего времени компьютера ") + clockText(now);
    if (message.isEmpty())
        return;
    TLogger::LogStrTime(QStringLiteral("Запрос подтвержедния текущего времени компьютера: \r\n") + message);
    Beep(true);
    if (MessageBox(QMessageBox::Warning,
                   message + QStringLiteral("\r\nПодтвердите текущее время компьютера ") + clockText(now),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        != QMessageBox::Yes)
        throw Exception(QStringLiteral("Текущее время компьютера не подтверждено!"));
    TLogger::LogStr(QStringLiteral("Текущее время компьютера подтверждено"));
}

QString TdmPos::GetPosDeps() const
{
    return CalcKeyList(qrPosDeps, 0, QString());
}

void TdmPos::SyncToKKM()
{
    try {
        // 1.
        ReadSmen();
        TKkmBase& kkm = Kkm();

        // 2 and 3. The register must be known to the pharmacy.
        qrFindKKM->Close();
        qrFindKKM->OpenWP({kkm.KkmNum(), FSNodeID});
        if (qrFindKKM->IsEmpty() || qrFindKKM->Fields(0)->IsNull()) {
            qrFindKKM->Close();
            throw Exception(QStringLiteral("Обнаружена новая ККМ заводской номер %1 модель %2. "
                                           "Необходимо добавить новую ККМ в справочник в ЦО.")
                                .arg(kkm.KkmNum(), kkm.ModelName()));
        }
        FKkmID = qrFindKKM->Fields(0)->AsInteger();
        FKkmNo = qrFindKKM->Fields(1)->AsInteger();
        qrFindKKM->Close();
        kkm.SetKkmParams();

        // 4. Another register than the one of the newest shift row.
        if (FKkmID != FLastKKM) {
            TLogger::LogStr(QStringLiteral("Другая ККМ"));
            CheckSmenClose(QStringLiteral("Обнаружена другая ККМ. Для дальнейшей работы необходимо  произвести аварийное "
                                          "закрытие кассовой смены."));
            kkm.SetKkmParams();
        }

        // 5.
        kkm.ReadKkmState();
        // 6. The register closed the shift on its own.
        if (FSmenOpen && !kkm.IsSmenOpen() && kkm.TotalSmenCount() == FSmenNo)
            CloseSmenInDB(Money());
        // 7. The register opened it with a document the database never saw.
        if (!FSmenOpen && kkm.IsSmenOpen() && kkm.TotalSmenCount() + 1 == FSmenNo)
            OpenSmenInDB(QDateTime());
        // 8.
        if (FSmenOpen != kkm.IsSmenOpen())
            CheckSmenClose(QStringLiteral("Обнаружено расхождение состояния кассовой смены ККМ и в БД."));
        // 9.
        if (kkm.IsSmenOpen() && kkm.TotalSmenCount() + 1 != FSmenNo)
            CheckSmenClose(QStringLiteral("Обнаружено расхождение нумерации кассовых смен. В БД: %1, в ККМ: %2.")
                               .arg(FSmenNo)
                               .arg(kkm.TotalSmenCount() + 1));
        // 10.
        if (kkm.IsSmenOpen())
            kkm.CompareSmenBills();
    } catch (...) {
        RethrowAsFatal(std::current_exception());
    }
}

void TdmPos::CheckSmenClose(const QString& Warn)
{
    TKkmBase& kkm = Kkm();
    const bool kkmOpen = kkm.IsSmenOpen();
    if (!FSmenOpen && !kkmOpen)
        return;
    auto state = [](bool open) { return open ? QStringLiteral("открыта") : QStringLiteral("закрыта"); };
    // The first letter of "Cостояние" is the Latin C, as the message has always been.
    WarningAbort(Warn + QStringLiteral("\r\n")
                     + QStringLiteral("Cостояние кассовой смены: в ККМ - %1, в БД - %2.").arg(state(kkmOpen), state(FSmenOpen))
                     + QStringLiteral("\r\nПроизвести аварийное закрытие кассовой смены?"),
                 QMessageBox::No);
    if (kkmOpen)
        kkm.TerminateSmen();
    if (FSmenOpen) {
        TLogger::LogStrTime(QStringLiteral("Аврийное закрытие кассовой смены в БД"));
        CloseSmenInDB(Money());
    }
}

} // namespace kel::pos
