/*
 * Builds a read-only grid of reservations and lets the cashier pick one for sale or release it.
 * The constructor sets up the query, lookups, colour rules and actions. Opening the query binds
 * the register's id, and the calculated IsOwn flag then drives both the row colour and the release
 * action. Choosing passes a delivery check before the base form's choice runs. Releasing checks
 * ownership, user right and delivery state, asks for confirmation, runs the stored procedure and
 * refreshes the list.
 */
#include "ReserveChoice.h"

#include "ListColumns.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/MoneyFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "sale/PosDM.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace kel::pos {

namespace {

// Compared exactly with RESERVE.CREATOR in CalcFields. A different spelling here would make no row
// the register's own and keep the release action disabled.
const QString kCreatorPos = QStringLiteral("Касса");

// RESERVE_DS is left-joined, so a reservation without a delivery record still appears, with no
// company. The company name alone decides whether the delivery checks apply.
bool HasDelivery(const TDataSet& ds) { return !ds.FBN(u"DS_COMPANY")->AsString().isEmpty(); }

} // namespace

TfrmReserveChoice::TfrmReserveChoice(QWidget* owner) : TfrmChoiceBase(owner)
{
    setObjectName(QStringLiteral("frmReserveChoice"));
    setWindowTitle(QStringLiteral("Забронированные товары"));

    // The inner join to DOCITEM_V repeats the header fields on each line and leaves out a
    // reservation without lines. ORGANIZATION is joined on 1=1 to supply the node and the period:
    // with KM_RESERVE_PERIOD 3 on the 10th, STOCKDATE must be later than the 7th. STATUS+0 is the
    // Firebird idiom that keeps an index on STATUS out of the plan.
    qrMain->SetSQL(QStringList{
        QStringLiteral("select d.DOC_ID, d.DOCNO, d.DEP_ID, r.START_TIME, r.END_TIME, r.FIO, r.PHONE, r.ADDR,"),
        QStringLiteral("  r.COMMENT, r.POS_ID, r.CREATOR, r.ORDER_ID, r.ORD_ID, r.ORDER_NUM, r.PAYSUM, r.PAYMENT,"),
        QStringLiteral("  r.PAY_TRAN, r.AVANS_ID, av.PAY_SUM as AVANS_SUM, r.CLIENT_COMMENT, r.CLIENT_PASS,"),
        QStringLiteral("  di.IID, i.ALT_IID, i.MED_ID, i.VBARCODE, i.IVBARCODE, md.MED_NAME, md.VENDOR_ID, di.NUM,"),
        QStringLiteral("  di.QTTY, di.RPRICE, di.LPRICE, di.DIVISOR, st.PLACE_ID, i.SERIA,"),
        QStringLiteral("  ds.DS_COMPANY, ds.DS_ORDER_ID, ds.DS_STATE, ds.DS_TIME"),
        QStringLiteral("from DOCS d"),
        QStringLiteral("  inner join RESERVE r on r.DOC_ID=d.DOC_ID"),
        QStringLiteral("  inner join DOCITEM_V di on di.DOC_ID=d.DOC_ID"),
        QStringLiteral("  inner join ITEMS i on i.IID=di.IID"),
        QStringLiteral("  inner join MEDICINE md on md.MED_ID=i.MED_ID"),
        QStringLiteral("  inner join ORGANIZATION o on 1=1"),
        QStringLiteral("  inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID and dp.NODE_ID=o.NODE_ID"),
        QStringLiteral("  left join RESERVE_DS ds on ds.DOC_ID=d.DOC_ID"),
        QStringLiteral("  left join BILLS av on av.DOC_ID=r.AVANS_ID"),
        QStringLiteral("  left join STOCK st on st.DEP_ID=d.DEP_ID and st.IID=di.IID"),
        QStringLiteral("where d.DOCTYPE=17 "),
        QStringLiteral("  and d.STOCKDATE>current_date-o.KM_RESERVE_PERIOD"),
        QStringLiteral("  and d.STATUS+0=2"),
        QStringLiteral("  and d.DEP_ID in (select pd.DEP_ID from KM_DEPS pd where pd.POS_ID=:pos_id)"),
        QStringLiteral("order by r.START_TIME desc, d.DOC_ID, di.NUM")});
    qrMain->SetReadOnly(true);
    AddLookupIfLoaded(qrMain, "DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
    AddLookupIfLoaded(qrMain, "PosName", 60, dmDeps ? dmDeps->qrPoses : nullptr, "NODE_ID", "NODE_NAME", "POS_ID");
    AddLookupIfLoaded(qrMain, "PaymentName", 60, dmSale ? dmSale->qrPayments : nullptr,
                      "PAYMENT_ID", "PAYMENT_NAME", "PAYMENT");
    AddLookupIfLoaded(qrMain, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr,
                      "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    AddLookupIfLoaded(qrMain, "PlaceName", 60, dmDeps ? dmDeps->qrPlaces : nullptr,
                      "PLACE_ID", "PLACE_NAME", "PLACE_ID");
    AddLookupIfLoaded(qrMain, "DsStateName", 40, dmMix ? dmMix->qrDeliveryState : nullptr, "ID", "NAME", "DS_STATE");
    // Not a column of the query: CalcFields fills it for each row, and the green highlight, the
    // grid column and IsOwn() all read it.
    qrMain->AddCalcField(QStringLiteral("IsOwn"), ftBoolean)->SetDisplayLabel(QStringLiteral("Бронь кассы"));
    qrMain->OnCalcFields = [this](TDataSet& ds) { CalcFields(ds); };
    // The register id is bound on every open, so a reopened list follows the current register.
    // Without dmPos the id is 0.
    qrMain->BeforeOpen = [this](TDataSet&) {
        qrMain->Prepare();
        qrMain->ParamByName(u"pos_id")->SetValue(dmPos ? dmPos->PosID() : 0);
    };
    qrMain->AfterOpen = [this](TDataSet& ds) {
        for (const char* money : {"PAYSUM", "AVANS_SUM", "RPRICE", "LPRICE"})
            ds.FBN(QString::fromLatin1(money))->SetDisplayFormat(QStringLiteral("#,##0.00"));
        // Only the displayed text is built from QTTY together with DIVISOR; the field keeps its
        // stored value.
        ds.FBN(u"QTTY")->OnGetText = [](TField& f, QString& text, bool) {
            text = FieldQttyGetText(f.Value(), f.DataSet()->FBN(u"DIVISOR")->Value());
        };
        // Every title and text of the list shown whole.
        WidenColumnsToContents(Grid());
    };

    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"DOC_ID", "Док ИД", false}, {"DOCNO", "Док №", false}, {"DepName", "Отдел", false},
        {"START_TIME", "Начало брони", false}, {"END_TIME", "Окончание брони", false}, {"FIO", "ФИО клиента", true},
        {"PHONE", "Телефон", true}, {"ADDR", "Адрес", false}, {"COMMENT", "Примечание", false},
        {"PosName", "Касса, где создана бронь ", false}, {"CREATOR", "Где создан", false},
        {"ORDER_ID", "ИД веб заказа", false}, {"ORD_ID", "Предзаказ ИД", false}, {"ORDER_NUM", "№ заказа", false},
        {"PAYSUM", "Предоплата", false}, {"PaymentName", "Средство платежа", false},
        {"PAY_TRAN", "Платежная транзакция", false}, {"AVANS_ID", "Аванс ИД", false},
        {"AVANS_SUM", "Сумма аванса", false}, {"CLIENT_COMMENT", "Комментарий клиента", false},
        {"CLIENT_PASS", "Пароль клиента", true}, {"IsOwn", "Бронь кассы", false}, {"IID", "Штрих-код", false},
        {"ALT_IID", "ALT_IID", false}, {"MED_ID", "MED_ID", false}, {"VBARCODE", "ШКП", false},
        {"IVBARCODE", "ШКПП", false}, {"MED_NAME", "Товар", true}, {"VendorName", "Производитель", false},
        {"NUM", "№", false}, {"QTTY", "Кол-во", true}, {"RPRICE", "Цена розничная", true}, {"LPRICE", "LPRICE", false},
        {"DIVISOR", "DIVISOR", false}, {"PlaceName", "МХ", false}, {"SERIA", "Серия", false},
        {"DS_COMPANY", "Служба доставки|Компания", false}, {"DS_ORDER_ID", "Служба доставки|ИД заказа", false},
        {"DsStateName", "Служба доставки|Статус доставки", false},
        {"DS_TIME", "Служба доставки|Время изменения", false}});
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        auto own = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("True"), QStringLiteral("IsOwn"));
        own->SetBackColor(0xEEFEDB);   // the palette's light green
        items.Add(std::move(own));
        auto prepaid = TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("0"), QStringLiteral("PAYSUM"));
        prepaid->SetFontColor(clBlue);
        items.Add(std::move(prepaid));
        // Without the dictionaries the two rules above still stand; only the delivery images are
        // left out.
        if (!dmMix)
            return;
        // Each delivery state with the image the dictionaries give it.
        TDataSet* states = dmMix->qrDeliveryState;
        for (states->First(); !states->Eof(); states->Next()) {
            const int state = states->FBN(u"ID")->AsInteger();
            const int image = TdmMix::GetDeliveryStateImage(state);
            // A negative index means the state has no image, so it gets no rule.
            if (image < 0)
                continue;
            auto item = TFieldItem::CreateDef(&g, QStringLiteral("="), QString::number(state), QStringLiteral("DS_STATE"));
            item->SetImageIndex(image);
            items.Add(std::move(item));
        }
    };

    spFreeReserve = new TIBCStoredProc(this);
    spFreeReserve->setObjectName(QStringLiteral("spFreeReserve"));
    if (dmConnect) {
        spFreeReserve->SetConnection(dmConnect->Connect);
        spFreeReserve->SetTransaction(dmConnect->trWrite);
    }
    spFreeReserve->SetStoredProcName(QStringLiteral("PR_RESERVE_FREE"));

    actFreeReserve = new QAction(QStringLiteral("Снять бронь"), this);
    actFreeReserve->setObjectName(QStringLiteral("actFreeReserve"));
    actFreeReserve->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    actFreeReserve->setShortcutContext(Qt::WindowShortcut);
    addAction(actFreeReserve);
    // The handler leaves by EWarning or EAbort in some cases, and Qt does not support exceptions
    // escaping a slot, hence the guard around it.
    connect(actFreeReserve, &QAction::triggered, this, [this] { GuardDataSlot([this] { actFreeReserveExecute(); }); });
    miReserve = new QMenu(QStringLiteral("Бронь"), this);
    miReserve->setObjectName(QStringLiteral("miReserve"));
    miReserve->addAction(actFreeReserve);
    menuBar()->insertMenu(miTable->menuAction(), miReserve);
    MainToolBar->addAction(actFreeReserve);
    connect(miReserve, &QMenu::aboutToShow, this, [this] { UpdateFreeAction(); });

    // Choosing first checks the delivery: the base's choice runs only for a row that may be sold.
    disconnect(actChoice, &QAction::triggered, this, nullptr);
    // The disconnect above has to come first: it drops every connection from this signal to the
    // form, so run later it would remove this one too. Without it the base's handler would also
    // run, with no delivery check.
    connect(actChoice, &QAction::triggered, this, [this] { GuardDataSlot([this] { actChooseExecute(); }); });
    // The grid's own timer step is called first, then the release action is brought in line with
    // the row that is now current.
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        UpdateFreeAction();
    };
    UpdateFreeAction();
}

TfrmReserveChoice::~TfrmReserveChoice() = default;

// For register 5, a row with POS_ID 5 and CREATOR "Касса" is own. POS_ID 7, or POS_ID 5 with
// another creator, is not, and without dmPos no row is.
void TfrmReserveChoice::CalcFields(TDataSet& ds)
{
    const bool own = dmPos && ds.FBN(u"POS_ID")->AsInteger() == dmPos->PosID()
        && ds.FBN(u"CREATOR")->AsString() == kCreatorPos;
    ds.FBN(u"IsOwn")->SetAsBoolean(own);
}

// The order of the tests matters: the field is read only once the list is known to be open and to
// have a row.
bool TfrmReserveChoice::IsOwn() const
{
    return qrMain->Active() && !qrMain->IsEmpty() && qrMain->FBN(u"IsOwn")->AsBoolean();
}

// Any right below urFull counts as none, and so does a missing user module.
bool TfrmReserveChoice::ReserveRight() const
{
    return dmUsers && dmUsers->GetTaskRight(tskBillReserve) == urFull;
}

void TfrmReserveChoice::UpdateFreeAction() { actFreeReserve->setEnabled(IsOwn() && ReserveRight()); }

void TfrmReserveChoice::FormShow()
{
    TfrmChoiceBase::FormShow();
    UpdateFreeAction();
}

// Reads the current row without testing for one, so the caller must make sure the list is open and
// not empty. With a delivery company, state 100 passes while 0 or 101 throws; without one the
// state is ignored.
void TfrmReserveChoice::CheckCanSell()
{
    if (HasDelivery(*qrMain) && qrMain->FBN(u"DS_STATE")->AsInteger() != 100)
        throw EWarning(QStringLiteral("Нельзя пробить - не оплачен Службой доставки"));
}

// An exception from the check leaves before the base's choice, so nothing is chosen.
void TfrmReserveChoice::actChooseExecute()
{
    if (!qrMain->Active() || qrMain->IsEmpty())
        return;
    CheckCanSell();
    actChoiceExecute();
}

void TfrmReserveChoice::actFreeReserveExecute()
{
    // The row or the right may have changed since the last refresh, so the state is worked out
    // again before it is relied on.
    UpdateFreeAction();
    if (!actFreeReserve->isEnabled())
        return;
    if (HasDelivery(*qrMain)) {
        const TField* state = qrMain->FBN(u"DS_STATE");
        const int s = state->AsInteger();
        // Null is refused explicitly so that it cannot pass as the permitted 0. States 0, 101 and
        // 999 go on; 100, the one state that allows a delivery order to be sold, throws here.
        if (state->IsNull() || (s != 0 && s != 999 && s != 101))
            throw EWarning(QStringLiteral("Статус заказа в Службе доставке запрещает снять бронь"));
    }
    // No is the default button, and any answer but Yes leaves before the procedure is touched.
    if (MessageBox(QMessageBox::Question, QStringLiteral("Снять бронь?"), QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) != QMessageBox::Yes)
        throw EAbort();
    // The procedure gets the document's id, not the line's, so it does not matter which line of
    // the reservation is selected.
    const qint64 docID = qrMain->FBN(u"DOC_ID")->AsLargeInt();
    spFreeReserve->Prepare();
    spFreeReserve->ParamByName(u"DOC_ID")->SetValue(docID);
    spFreeReserve->ExecProc();
    RefreshDS();
    // If the list is closed after the refresh it is opened again, which also binds the register id
    // anew.
    if (!qrMain->Active())
        qrMain->Open();
}

} // namespace kel::pos
