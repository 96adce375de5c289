// The recovery record of the last registered receipt ("LastBill" of the application store) and
// what the start does with it: post a receipt the register printed but the database never
// got, judge one the process died on while the register was printing, and settle the loyalty
// confirmations a killed run left.
#include "PosDM.h"

#include "receipt/BillDM.h"
#include "receipt/KkmBase.h"
#include "receipt/PosSaleHooks.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/forms/FrmStorage.h"
#include "registry/RegStore.h"
#include "text/RuFormat.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace kel::pos {

namespace {

const QString kKey = QStringLiteral("LastBill");
const QString kDocID = QStringLiteral("DocID");
const QString kASum = QStringLiteral("ASum");
const QString kBillType = QStringLiteral("BillType");
const QString kPending = QStringLiteral("Pending");
const QString kConfirm = QStringLiteral("Confirm");
const QString kFiscNum = QStringLiteral("FiscNum");
const QString kFiscSign = QStringLiteral("FiscSign");
const QString kFiscDate = QStringLiteral("FiscDate");

// A record as a set of values: an absent one is not in the store.
struct TRecordValues {
    std::vector<std::pair<QString, qint64>> ints;
    std::vector<std::pair<QString, QString>> strings;
};

TRecordValues ValuesOf(const TLastBillRecord& r)
{
    TRecordValues v;
    v.ints = {{kDocID, r.DocID}, {kASum, r.ASum}, {kBillType, r.BillType}, {kPending, r.Pending},
              {kConfirm, r.Confirm ? 1 : -1}};
    v.strings = {{kFiscNum, r.FiscNum}, {kFiscSign, r.FiscSign}, {kFiscDate, r.FiscDate}};
    return v;
}

void SyncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The record's key in the application store.
QString RecordKey() { return AppRegKey() + QStringLiteral("\\AppParams\\") + kKey; }

// The record goes through a store object of its own over the settings file: its values are held
// back and saved by one forced write, so the file holds the whole old record or the whole new
// one, never a mix, and a save that did not happen is an error, never a silent loss. The other
// stores of the program see the new file at their next read.
void WriteRecord(const TRecordValues& v)
{
    FlushStorages();
    const QString file = StorageRegFile();
    const QString key = RecordKey();
    RegStore reg(RegFile{file});
    reg.setFlushEachWrite(false);
    for (const auto& [name, value] : v.ints) {
        if (value == -1)
            reg.deleteValue(key, name);
        else
            reg.writeInt64(key, name, value);
    }
    for (const auto& [name, value] : v.strings) {
        if (value.isEmpty())
            reg.deleteValue(key, name);
        else
            reg.writeString(key, name, value);
    }
    if (!reg.flush()) {
        const QString error = reg.lastError();
        Exception e(QStringLiteral("Не удалось сохранить данные последнего чека в файле настроек программы."));
        AddOriginalMessage(e, QStringLiteral("%1: %2").arg(file, error));
        throw e;
    }
    // The file is written and renamed into place; both made durable before the register prints.
    SyncPath(file);
    SyncPath(QFileInfo(file).absolutePath());
}

// "05.03.2024 9:07:05"; an invalid date-time for anything else.
QDateTime ParseFiscDate(const QString& text)
{
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(u' ');
    if (blank < 0)
        return {};
    const QDate d = RuFormat::parseDate(QStringView(t).left(blank));
    const QTime tm = RuFormat::parseTime(QStringView(t).mid(blank + 1).trimmed());
    if (!d.isValid() || !tm.isValid())
        return {};
    return QDateTime(d, tm);
}

} // namespace

qint64 MoneyToKopecks(Money sum)
{
    // The scaled integer holds four decimals; integer division truncates toward zero.
    return sum.raw() / (Money::kOne / 100);
}

TLastBillRecord TLastBillRecord::Read()
{
    RegStore reg(RegFile{StorageRegFile()});
    const QString key = RecordKey();
    const auto number = [&](const QString& name) { return reg.valueExists(key, name) ? reg.readInt64(key, name, -1) : qint64(-1); };
    TLastBillRecord r;
    r.DocID = number(kDocID);
    r.ASum = number(kASum);
    r.BillType = int(number(kBillType));
    r.Pending = number(kPending);
    r.Confirm = number(kConfirm) == 1;
    r.FiscNum = reg.readString(key, kFiscNum);
    r.FiscSign = reg.readString(key, kFiscSign);
    r.FiscDate = reg.readString(key, kFiscDate);
    return r;
}

void TLastBillRecord::Write() const { WriteRecord(ValuesOf(*this)); }

void TLastBillRecord::ClearConfirm()
{
    TRecordValues v;
    v.ints = {{kConfirm, -1}};
    WriteRecord(v);
}

// ---------------------------------------------------------------- the start

bool TdmPos::TryCloseLast()
{
    const TLastBillRecord r = TLastBillRecord::Read();
    if (r.DocID <= 0)
        return true;
    if (r.Pending != -1)
        return false;
    // A record without its sum is a receipt the register never printed (judged at an earlier
    // start): nothing to post.
    if (r.ASum < 0)
        return true;
    spTryCloseLast->Prepare();
    spTryCloseLast->ParamByName(u"LAST_ID")->SetAsLargeInt(r.DocID);
    spTryCloseLast->ParamByName(u"LAST_SUM")->SetAsMoney(Money::fromScaled(r.ASum, -2));
    spTryCloseLast->ParamByName(u"POS_ID")->SetAsInteger(FPosID);
    spTryCloseLast->ParamByName(u"FISC_NUM")->SetValue(r.FiscNum.isEmpty() ? QVariant() : QVariant(r.FiscNum));
    spTryCloseLast->ParamByName(u"FISC_SIGN")->SetValue(r.FiscSign.isEmpty() ? QVariant() : QVariant(r.FiscSign));
    const QDateTime fiscDate = ParseFiscDate(r.FiscDate);
    spTryCloseLast->ParamByName(u"FISC_DATE")->SetAsDateTime(fiscDate.isValid() && fiscDate.date() > QDate(1899, 12, 30) ? fiscDate : QDateTime());
    spTryCloseLast->ExecProc();
    return true;
}

void TdmPos::JudgePendingBill()
{
    TLastBillRecord r = TLastBillRecord::Read();
    if (r.DocID <= 0 || r.Pending == -1)
        return;
    const int next = Kkm().GetNextBillNo(r.BillType);
    if (next != r.Pending) {
        // The register went on numbering: it printed the receipt and the process died before
        // the fiscal data came back. Posted without them; from now on an ordinary record.
        TLogger::LogStrTime(QStringLiteral("Чек DOC_ID=%1 напечатан ККМ (номер %2, ожидался %3), фискальные данные не получены")
                                .arg(r.DocID).arg(next).arg(r.Pending));
        r.Pending = -1;
        r.FiscNum.clear();
        r.FiscSign.clear();
        r.FiscDate.clear();
        r.Write();
        TryCloseLast();
        return;
    }
    // Unchanged: the register never printed it. The bill goes with the other open bills; only
    // what the loyalty systems still hold of it is kept for SettleLastBill.
    TLogger::LogStrTime(QStringLiteral("Чек DOC_ID=%1 не напечатан ККМ (номер %2)").arg(r.DocID).arg(next));
    r.Pending = -1;
    r.ASum = -1;
    r.FiscNum.clear();
    r.FiscSign.clear();
    r.FiscDate.clear();
    if (!r.Confirm) {
        r.DocID = -1;
        r.BillType = -1;
    }
    r.Write();
}

void TdmPos::SettleLastBill()
{
    const TLastBillRecord r = TLastBillRecord::Read();
    if (!r.Confirm)
        return;
    if (r.DocID > 0) {
        TdmBill bill;
        bill.OpenBill(r.DocID);
        const bool closed = !bill.qrBill->IsEmpty() && bill.Bill.Status() == dsClose;
        if (closed) {
            TLogger::LogStrTime(QStringLiteral("Подтверждение бонусов чека DOC_ID=%1").arg(r.DocID));
            // Each confirmation in its own guard: a failing service never keeps the other one
            // from its bill.
            if (dmBonus)
                RunShown([&] { dmBonus->ConfirmBill(bill.Bill, bill.Items); });
            if (dmExtDiscount)
                RunShown([&] { dmExtDiscount->ConfirmBill(bill.Bill); });
        } else {
            TLogger::LogStrTime(QStringLiteral("Отмена внешней скидки незарегистрированного чека DOC_ID=%1").arg(r.DocID));
            if (dmExtDiscount && !bill.qrBill->IsEmpty())
                RunShown([&] { dmExtDiscount->AbortBill(bill.Bill); });
        }
    }
    TLastBillRecord::ClearConfirm();
}

} // namespace kel::pos
