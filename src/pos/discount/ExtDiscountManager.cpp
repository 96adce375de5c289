/*
 * Keeps the registry of external discount systems, creates modules for those the database marks
 * for external calculation, and forwards cards and bill events to them by number. Registrations
 * have to be in place before the manager is constructed, because only its constructor reads them.
 * A bill carries its system number, from which BeforeBill, AbortBill and ConfirmBill find the
 * module; IsExtDiscount and ForEveryBill ask the modules in turn. Calls that need a system raise
 * when it is not active, while the dialog and slip queries then do nothing or answer false.
 */
#include "ExtDiscountManager.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "DiscountErrors.h"

#include <QCursor>
#include <QGuiApplication>

#include <exception>

namespace kel::pos {

TdmExtDiscount* dmExtDiscount = nullptr;

namespace {

// Built on first use, so a registration made during static initialisation already finds it.
std::vector<TEDD>& Registry()
{
    static std::vector<TEDD> registry;
    return registry;
}

// The hourglass while a system talks to its service; restored however the call ends.
class THourGlass {
public:
    THourGlass() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~THourGlass() { QGuiApplication::restoreOverrideCursor(); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

} // namespace

void RegistryExtDiscount(const QString& ClassName, TExtDiscountClass EDClass, int ID)
{
    Registry().push_back(TEDD{ID, ClassName, std::move(EDClass), nullptr});
}

const std::vector<TEDD>& ExtDiscountRegistry() { return Registry(); }
void ClearExtDiscountRegistry() { Registry().clear(); }

QString ExtDiscountNotActiveText(int ID)
{
    return QStringLiteral("Внешняя дисконтная система ID=%1 не активна").arg(ID);
}

TdmExtDiscountBase* TEDDList::FindByID(int ID) const
{
    for (const TEDD& e : FItems)
        if (e.ID == ID)
            return e.Obj;
    return nullptr;
}

TdmExtDiscountBase& TEDDList::ByID(int ID) const
{
    if (TdmExtDiscountBase* obj = FindByID(ID))
        return *obj;
    throw Exception(ExtDiscountNotActiveText(ID));
}

TdmExtDiscount::TdmExtDiscount(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmExtDiscount"));
    qrSaleTypeExt = NewDicQuery(this, QStringLiteral("qrSaleTypeExt"), {
        QStringLiteral("select s.SALETYPE_ID, s.SALETYPE_NAME"), QStringLiteral("from SALETYPES s"),
        QStringLiteral("where s.EXT_CALC=1"), QStringLiteral("order by 1")});
    // The first manager takes the global pointer, while the fiscal base gets the newest one; the
    // destructor gives up each of them only if it still points here.
    if (!dmExtDiscount)
        dmExtDiscount = this;
    SetKkmExtDiscount(this);
    // DataModuleCreate runs only from here, so a manager made before the connection opens keeps an
    // empty list.
    if (dmConnect && dmConnect->Connected())
        DataModuleCreate();
}

TdmExtDiscount::~TdmExtDiscount()
{
    if (KkmExtDiscount() == this)
        SetKkmExtDiscount(nullptr);
    if (dmExtDiscount == this)
        dmExtDiscount = nullptr;
}

void TdmExtDiscount::DataModuleCreate()
{
    qrSaleTypeExt->Open();
    QList<int> configured;
    for (qrSaleTypeExt->First(); !qrSaleTypeExt->Eof(); qrSaleTypeExt->Next())
        configured << qrSaleTypeExt->FBN(u"SALETYPE_ID")->AsInteger();
    qrSaleTypeExt->Close();

    // Walks the registry, not the query, so creation follows registration order. A number
    // registered twice gives two instances, and FindByID then returns the first.
    for (const TEDD& reg : Registry()) {
        if (!configured.contains(reg.ID))
            continue;
        try {
            // The manager is passed as owner; the list keeps a plain pointer and never deletes the
            // module itself.
            TdmExtDiscountBase* obj = reg.EDClass(this);
            FEDList.Add(TEDD{reg.ID, reg.ClassName, reg.EDClass, obj});
        } catch (const EAbort&) {
            // The system is not configured on this register.
        } catch (const std::exception& e) {
            ShowDiscountError(e);
        }
    }
}

int TdmExtDiscount::BillSystem(const TBill& Bill) { return Bill.ExtDiscount() ? Bill.EDS_ID() : 0; }

// The first system in list order that claims the number wins and later ones are not asked. Without
// a claim EDS_ID stays as the caller set it.
bool TdmExtDiscount::IsExtDiscount(const QString& CardNum, int& EDS_ID)
{
    for (const TEDD& e : FEDList)
        if (e.Obj->IsExtDiscount(CardNum)) {
            EDS_ID = e.ID;
            return true;
        }
    return false;
}

bool TdmExtDiscount::ForEveryBill(const TBill& Bill, int& EDS_ID)
{
    for (const TEDD& e : FEDList)
        if (e.Obj->ForEveryBill(Bill)) {
            EDS_ID = e.ID;
            return true;
        }
    return false;
}

void TdmExtDiscount::ValidateCard(TCardInfo& Card, int EDS_ID)
{
    THourGlass wait;
    FEDList.ByID(EDS_ID).ValidateCard(Card);
}

void TdmExtDiscount::CalcDiscount(int EDS_ID, qint64 DocID)
{
    THourGlass wait;
    FEDList.ByID(EDS_ID).CalcDiscount(DocID);
}

void TdmExtDiscount::BeforeBill(const TBill& Bill)
{
    if (Bill.ExtDiscount())
        FEDList.ByID(Bill.EDS_ID()).BeforeBill(Bill.DocID());
}

void TdmExtDiscount::AbortBill(const TBill& Bill)
{
    if (Bill.ExtDiscount())
        FEDList.ByID(Bill.EDS_ID()).AbortBill(Bill.DocID());
}

// The bill's own system comes first, and if its confirmation raises, SendEveryBill is not reached.
// That system is also part of the loop, so it gets both calls.
void TdmExtDiscount::ConfirmBill(const TBill& Bill)
{
    const qint64 docId = Bill.DocID();
    if (Bill.ExtDiscount())
        FEDList.ByID(Bill.EDS_ID()).ConfirmBill(docId);
    for (const TEDD& e : FEDList)
        e.Obj->SendEveryBill(docId);
}

void TdmExtDiscount::ConfirmDelay(bool CloseSmen)
{
    // Every module settles what it owes, whatever an earlier one met; the first refusal (a
    // shift close the cashier declined, a failure) is raised after the last module ran.
    std::exception_ptr first;
    for (const TEDD& e : FEDList) {
        try {
            e.Obj->ConfirmDelay(CloseSmen);
        } catch (const std::exception& ex) {
            // A fatal exception leaves at once, and the modules after this one are not run.
            if (IsFatalException(ex))
                throw;
            // The stored exception keeps its own type, so the caller can still tell an EAbort from
            // a failure; later ones are dropped.
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void TdmExtDiscount::ShowDlg(int EDS_ID, qint64 DocID)
{
    if (TdmExtDiscountBase* obj = FEDList.FindByID(EDS_ID))
        obj->ShowDlg(DocID);
}

bool TdmExtDiscount::IsExtraSlip(const TBill& Bill)
{
    const TdmExtDiscountBase* obj = FEDList.FindByID(BillSystem(Bill));
    return obj && obj->IsExtraSlip();
}

bool TdmExtDiscount::OwnBonusPrint(const TBill& Bill, QStringList& Lines)
{
    TdmExtDiscountBase* obj = FEDList.FindByID(BillSystem(Bill));
    return obj && obj->OwnBonusPrint(Bill, Lines);
}

} // namespace kel::pos
