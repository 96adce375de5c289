/*
 * Holds the current fiscal register, the registry of drivers and the links to the sale module and
 * the external-discount manager, all as process-wide state without locking. Drivers are registered
 * by name, the sale module is set, CreateKKM builds the chosen driver and Kkm hands it out from
 * then on. TKkmBase answers from the sale module's totals or does nothing, and drivers override
 * what their device can do. The bonus block, the shift comparison and the amount formatting are
 * shared by the drivers.
 */
#include "KkmBase.h"

#include "KkmExtDiscount.h"
#include "KkmSaleModule.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "text/RuFormat.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace kel::pos {

namespace {

// Neither of these two pointers is owned here: the setters just replace them, and whoever sets one
// must reset it before destroying the object.
IKkmSaleModule* g_saleModule = nullptr;
IKkmExtDiscount* g_extDiscount = nullptr;
// QPointer turns null by itself when the register is destroyed elsewhere, for instance by its
// owner, the application object, so Kkm raises an error instead of returning a dead object.
QPointer<TKkmBase> g_kkm;

std::vector<TKkmClass>& Registry()
{
    // Built on first use, so a driver may register during static initialisation of another unit
    // without depending on the order of globals.
    static std::vector<TKkmClass> list;
    return list;
}

TKkmClass* FindRegistered(const QString& alias)
{
    for (auto& entry : Registry())
        if (entry.Alias.compare(alias, Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

// "%15.2f" as the program formats it: decimal comma, no groups, right-aligned in 15 places.
QString Fixed15(Money sum) { return sum.toString(2, RuFormat::decimalSeparator()).rightJustified(15, u' '); }

} // namespace

// ---- interfaces of the sale module and the external-discount manager

IKkmSaleModule* KkmSaleModule() { return g_saleModule; }
void SetKkmSaleModule(IKkmSaleModule* module) { g_saleModule = module; }

IKkmSaleModule& NeedKkmSaleModule()
{
    if (!g_saleModule)
        throw Exception(SGlobalNotInit.arg(QStringLiteral("dmPos")));
    return *g_saleModule;
}

int IKkmSaleModule::UserID() const
{
    return glUserID;
}

const QString& IKkmSaleModule::UserName() const
{
    return glUserName;
}

QString IKkmSaleModule::CheckBranchID() const
{
    const QString id = BranchID();
    if (id.isEmpty())
        throw EUserError(QStringLiteral("В карточке аптечного узла не указан параметр \"Маркировка.ИД места деятельности\""));
    return id;
}

IKkmExtDiscount* KkmExtDiscount() { return g_extDiscount; }
void SetKkmExtDiscount(IKkmExtDiscount* manager) { g_extDiscount = manager; }

// ---- TTaxSumm

void TTaxSumm::AddSum(Money ARate, Money ASum)
{
    // Rates match by exact equality. Adding (10, 5.00), (20, 8.00) and (10, 1.50) leaves two
    // lines, 10 with 6.50 and 20 with 8.00.
    for (TTaxLine& line : FItems)
        if (line.Rate == ARate) {
            line.Sum += ASum;
            return;
        }
    FItems.push_back({ARate, ASum});
}

// ---- TKkmBase

TKkmBase::TKkmBase(QObject* AOwner) : QObject(AOwner)
{
    // ClassReports here is the base's own constant even when a driver is being built, so a
    // driver's constructor must assign its own set afterwards.
    FReportSet = ClassReports;
    FTax = std::make_unique<TTaxSumm>();
    FModelName = QStringLiteral("Эмулятор");
    // Node 42 gives "KEL00042"; an id longer than five digits is kept whole. Every driver runs
    // this constructor, so the sale module must be set before CreateKKM.
    FKKMNum = QStringLiteral("KEL") + QString::number(NeedKkmSaleModule().PosID()).rightJustified(5, u'0');
}

TKkmBase::~TKkmBase() = default;

Money TKkmBase::GetIncomeSum() { return NeedKkmSaleModule().IncomeSum(); }
Money TKkmBase::GetCacheSum() { return NeedKkmSaleModule().CacheSum(); }

int TKkmBase::TotalSmenCount()
{
    // The newest row carries the number of the shift in work: open, or not yet started (it
    // was made with this count + 1 at the first cashier-shift opening).
    const IKkmSaleModule& pos = NeedKkmSaleModule();
    // With shift 12 open, or made but not yet started, 11 shifts are closed; with no current
    // shift, number 12 is itself closed and the result is 12.
    return pos.SmenOpen() || pos.SmenID() != 0 ? pos.SmenNo() - 1 : pos.SmenNo();
}

bool TKkmBase::IsSmenOpen() { return NeedKkmSaleModule().SmenOpen(); }
void TKkmBase::SetKkmParams() {}
void TKkmBase::ReadKkmState() {}
void TKkmBase::CompareSmenBills() {}
int TKkmBase::GetNextBillNo(int) { return 0; }
int TKkmBase::GetNextSmenBillNo(int BillType) { return NeedKkmSaleModule().GetBillTotal(BillType).Count + 1; }
bool TKkmBase::ComIsBusy(const QString&) { return false; }
void TKkmBase::BeforeRegBill(int) {}
void TKkmBase::RegBill(TBill, TBillItem, TFiscInfo&) {}
void TKkmBase::AfterRegBill() {}
void TKkmBase::RegCache(TBill) {}
// Raises instead of silently doing nothing like its neighbours, so a correction cannot pass as
// registered on a driver that does not override this.
void TKkmBase::RegCorrectBill(TCorrectBill) { throw EWarning(QStringLiteral("Чек коррекции не реализован!")); }
void TKkmBase::RegAvans(TBill) {}
void TKkmBase::PrintGoodBill(TBill, TBillItem) {}
void TKkmBase::PrintUSmenOpen(TBill) {}
void TKkmBase::PrintUSmenClose(TBill, TDataSet*) {}
void TKkmBase::PrintReport(TKkmReport) {}
void TKkmBase::PrintCliOrder(TDataSet*, TDataSet*) {}
void TKkmBase::CloseSmen(Money& SmenSum) { SmenSum = Money(); }
void TKkmBase::TerminateSmen() {}
void TKkmBase::PrintSlip(const QStringList&, bool) {}

bool TKkmBase::CheckOFDStatus(QString& Text)
{
    Text.clear();
    return true;
}

void TKkmBase::OpenDrawer() {}
void TKkmBase::ShowKKTParams() {}

void TKkmBase::SetReklamaText(const QString& Value)
{
    if (!FReklama)
        FReklama = std::make_unique<QStringList>();
    // Clearing first means that an empty text or a zero line width leaves no lines. The text is
    // wrapped once, here, so a driver must set FRLen before the text arrives.
    FReklama->clear();
    if (!Value.isEmpty() && FRLen > 0)
        *FReklama = WrapTextToFrame(Value, FRLen, QChar(0), u'*');
}

QString TKkmBase::GetReklamaText() const { return FReklama ? FReklama->join(QStringLiteral("\r\n")) : QString(); }

QString TKkmBase::Sum2Str(Money Sum, const QString& Prefix, int Prec)
{
    if (Prec < 0)
        Prec = 0;
    // Money is asked for no more decimals than it holds, and any further places requested are
    // filled with zeros.
    QString text = Sum.toString(std::min(Prec, Money::kDecimals), u'.');
    if (Prec > Money::kDecimals)
        text += QString(Prec - Money::kDecimals, u'0');
    return Prefix + text;
}

bool TKkmBase::NeedPrintBonus(const TBill& Bill)
{
    FBonusLines.clear();
    IKkmExtDiscount* ext = KkmExtDiscount();
    // The external-discount manager decides first. If it takes over the block, its lines are
    // final, and blank ones mean that nothing is printed; the standard block below is then not
    // tried.
    if (ext && ext->OwnBonusPrint(Bill, FBonusLines))
        return !FBonusLines.join(QStringLiteral("\r\n")).trimmed().isEmpty();

    // The standard block is for sales only, and needs a bonus card or a balance above 0 before or
    // after the bill. A bill the manager prints on an extra slip is left out.
    const bool print = Bill.BillType() == btSale
                       && (Bill.DisCardKind() == dckBonus || Bill.BonusBefore() > 0 || Bill.BonusAfter() > 0)
                       && !(ext && ext->IsExtraSlip(Bill));
    if (!print)
        return false;
    // Bonuses are whole units shown as amounts: 150 becomes "=150.00".
    const auto line = [this](const char* name, int value) {
        FBonusLines << MiddlePad(QString::fromUtf8(name), Sum2Str(Money::fromUnits(value), QStringLiteral("="), 2), FRLen);
    };
    FBonusLines << QStringLiteral("БОНУСЫ");
    line(" БЫЛО", Bill.BonusBefore());
    line(" СПИСАНО", Bill.BonusPay());
    line(" НАЧИСЛЕНО", Bill.BonusAdd());
    line(" ОСТАТОК", Bill.BonusAfter());
    FBonusLines << QString(std::max(FRLen, 0), u'-');
    return true;
}

void TKkmBase::CompareSmenSums(bool DoAbort)
{
    // The comparison is exact, so a difference of one kopeck already asks. Yes lets the check go
    // on from revenue to cash; No throws, and a refusal on revenue leaves the cash unchecked.
    const auto compare = [&](Money kkm, Money db, const QString& message) {
        if (kkm == db)
            return;
        const QString text = QStringLiteral("%1\r\nККМ: %2\r\nБД: %3").arg(message, Fixed15(kkm), Fixed15(db));
        if (WarningLog(text, QStringLiteral("Продолжить?")))
            return;
        if (DoAbort)
            throw EAbort();
        throw Exception(message);
    };
    compare(GetIncomeSum(), NeedKkmSaleModule().IncomeSum(),
            QStringLiteral("Обнаружено расхождение в сумме выручки за кассовую смену."));
    compare(GetCacheSum(), NeedKkmSaleModule().CacheSum(), QStringLiteral("Обнаружено расхождение по сумме наличных в кассе."));
}

bool TKkmBase::WarningLog(const QString& Mess, const QString& QMess)
{
    // Logged before the box opens, so the difference is on record whatever the answer.
    TLogger::LogStrTime(Mess);
    return MessageBox(QMessageBox::Warning, Mess + QStringLiteral("\r\n") + QMess, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

// ---- TBillHelper

namespace {
TdmDeps& Deps()
{
    if (!dmDeps)
        throw Exception(SGlobalNotInit.arg(QStringLiteral("dmDeps")));
    return *dmDeps;
}
} // namespace

// The dictionary is asked on every call with the department of the dataset's current row, so the
// answer follows the dataset if it moves.
bool TBillHelper::GetPayNDS() const { return Deps().GetDepPayNDS(FBill.DepID()); }
int TBillHelper::GetTaxSystem() const { return Deps().GetDepTaxSystem(FBill.DepID()); }

// ---- registry

EKkmVendorMissing::EKkmVendorMissing(const QString& Control)
    : EFatal(QStringLiteral("компонент производителя не установлен (%1)").arg(Control)), FControl(Control)
{
}

void RegisterKkmClass(TKkmClass Class)
{
    // A repeated name replaces the entry in place and so keeps its position in KkmClassAliases.
    if (auto* entry = FindRegistered(Class.Alias)) {
        // The name keeps its first spelling.
        Class.Alias = entry->Alias;
        *entry = std::move(Class);
    } else {
        // Growing the vector may move its entries, so a pointer from FindKkmClass must not be kept
        // across a later registration.
        Registry().push_back(std::move(Class));
    }
}

const TKkmClass* FindKkmClass(const QString& Alias) { return FindRegistered(Alias); }

QStringList KkmClassAliases()
{
    QStringList names;
    for (const auto& entry : Registry())
        names << entry.Alias;
    return names;
}

void RegisterEmulatorKkm() { RegisterKkmClass<TKkmBase>(TestKkmDriver); }

TKkmBase& CreateKKM(const QString& KkmDriverName)
{
    // The name is looked up before the old register is deleted, so an unknown name leaves that
    // register working.
    const auto* entry = FindRegistered(KkmDriverName);
    if (!entry)
        throw EKkmClassNotFound(QStringLiteral("Класс %1 не найден").arg(KkmDriverName));
    // The old register lets go of its device before the new one connects.
    delete g_kkm.data();
    TKkmBase* created = nullptr;
    try {
        created = entry->Factory(QCoreApplication::instance());
    } catch (EKkmVendorMissing& e) {
        // The same exception object is changed and rethrown, so its type and Control survive;
        // other exceptions from the constructor pass through untouched.
        e.setMessage(QStringLiteral("Драйвер ККМ «%1»: %2").arg(entry->Alias, e.message()));
        throw;
    }
    // Set only once the constructor has succeeded. Until then the pointer is null, so a driver
    // cannot reach itself through Kkm while being built, and a failed creation leaves no current
    // register.
    g_kkm = created;
    return *created;
}

TKkmBase& Kkm()
{
    // The returned reference ends with the next successful name lookup in CreateKKM, which deletes
    // the register, so callers should fetch it anew instead of storing it.
    if (!g_kkm)
        throw Exception(QStringLiteral("Драйвер ККМ не инициализирован!"));
    return *g_kkm;
}

bool KkmCreated() { return !g_kkm.isNull(); }

} // namespace kel::pos
