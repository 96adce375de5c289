/*
 * Runs the pre-order dialog, either to take a new order from a basket or to show a recorded one.
 * NewOrder opens an empty order row, copies the basket into cached lines and starts the dialog;
 * ShowOrder loads both by ORD_ID. OK leads to SaveOrder, which checks the input, registers the
 * advance, then writes the order and its lines in one transaction. FAvansID remembers a registered
 * advance across failed attempts, and FShowOnly turns saving off. After a failure OkClick rolls
 * back and rebuilds the unwritten order so that the cashier can try again.
 */
#include "CliOrderPosDlg.h"

#include "CliOrderDM.h"
#include "CliPriceList.h"
#include "ListColumns.h"

#include "clock/Clock.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

const QString kMoneyFormat = QStringLiteral("#,##0.00");

// The telephone as the mask shows it: the stored digits in "(999)000-0000".
QString PhoneText(const QString& digits)
{
    // Text shorter than ten digits is padded on the left, so the last seven always fill the number
    // part: "9161234567" gives "(916)123-4567" and "1234567" gives "()123-4567". Digits beyond the
    // tenth stay at the end.
    if (digits.isEmpty())
        return {};
    QString d = digits;
    if (d.size() < 10)
        d = d.rightJustified(10, u' ');
    return QStringLiteral("(%1)%2-%3").arg(d.left(3).trimmed(), d.mid(3, 3), d.mid(6));
}

// Only the digits of what was typed are kept.
QString PhoneDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

// The sales module's user comes first; the global one serves when that module has not been
// created.
int CurrentUser() { return dmPos ? dmPos->UserID() : glUserID; }

} // namespace

TfrmCliOrderPosDlg::TfrmCliOrderPosDlg(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmCliOrderPosDlg"));
    setWindowTitle(QStringLiteral("Предзаказ"));
    TdmCliOrder::TryCreate();
    const bool connected = dmConnect && dmConnect->Connected();

    // ---- the order: read through the read transaction, written through the write one, no
    // automatic commit (the order and its lines are committed together)
    qrOrder = new TIBCQueryEx(this);
    qrOrder->setObjectName(QStringLiteral("qrOrder"));
    qrOrder->SetSQL(QStringList{
        QStringLiteral("select o.ORD_ID, o.CREATE_TIME, o.USER_ID, o.DEP_ID,"),
        QStringLiteral("  o.FIO, o.PHONE, o.comment, o.PRESUM, o.NO_CLIENT,"),
        QStringLiteral("  o.AVANS_ID, b.PAYMENT"),
        QStringLiteral("from CLI_ORDERS o"),
        QStringLiteral("  left outer join bills b on b.DOC_ID=o.AVANS_ID"),
        QStringLiteral("where o.ORD_ID=:ORD_ID")});
    qrOrder->SetAutoCommit(false);
    {
        // FIO and PHONE are not marked required here, because an order without a client leaves
        // them empty. SaveOrder checks them itself when NO_CLIENT is off.
        TField* f = qrOrder->AddField(QStringLiteral("FIO"), ftString, 60);
        f->SetDisplayLabel(QStringLiteral("ФИО клиента"));
        f = qrOrder->AddField(QStringLiteral("PHONE"), ftString, 40);
        f->SetDisplayLabel(QStringLiteral("Телефон"));
        f->SetEditMask(QStringLiteral("!\\(999\\)000-0000;0;_"));
        f->OnGetText = [](TField& field, QString& text, bool) { text = PhoneText(field.AsString()); };
        // The field stores bare digits, so "(916)123-4567" is kept as "9161234567". Text without a
        // digit becomes null rather than an empty string, which lets the required check in
        // SaveOrder see a telephone that was not entered.
        f->OnSetText = [](TField& field, const QString& text) {
            const QString digits = PhoneDigits(text);
            field.SetValue(digits.isEmpty() ? QVariant() : QVariant(digits));
        };
        f = qrOrder->AddField(QStringLiteral("COMMENT"), ftString, 100);
        f->SetDisplayLabel(QStringLiteral("Примечание"));
        f = qrOrder->AddField(QStringLiteral("PRESUM"), ftBCD);
        f->SetDisplayLabel(QStringLiteral("Аванс"));
        f->SetDisplayFormat(kMoneyFormat);
        // This is the upper limit of the advance; the lower one, zero, is checked in SaveOrder.
        f->SetMaxValue(1000000);
        f = qrOrder->AddField(QStringLiteral("DEP_ID"), ftInteger);
        f->SetDisplayLabel(QStringLiteral("Отдел"));
        f->SetRequired(true);
        f = qrOrder->AddField(QStringLiteral("NO_CLIENT"), ftBoolean);
        f->SetDisplayLabel(QStringLiteral("Без клиента"));
        f->SetDefaultExpression(QStringLiteral("0"));
        f = qrOrder->AddField(QStringLiteral("PAYMENT"), ftInteger);
        f->SetDisplayLabel(QStringLiteral("Средство платежа"));
        f->SetRequired(true);
        f->SetDefaultExpression(QStringLiteral("1"));
        qrOrder->AddField(QStringLiteral("ORD_ID"), ftLargeint)->SetDisplayLabel(QStringLiteral("ИД предзаказа"));
        qrOrder->AddField(QStringLiteral("AVANS_ID"), ftLargeint)->SetDisplayLabel(QStringLiteral("Аванс ИД"));
        qrOrder->AddField(QStringLiteral("USER_ID"), ftInteger)->SetDisplayLabel(QStringLiteral("Сотрудник"));
        f = qrOrder->AddField(QStringLiteral("CREATE_TIME"), ftDateTime);
        f->SetDisplayLabel(QStringLiteral("Дата создания"));
        f->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
    }

    // ---- the lines: cached until the order's transaction writes them
    qrItems = new TIBCQueryEx(this);
    qrItems->setObjectName(QStringLiteral("qrItems"));
    // The three null columns have no source in the order tables. They give the lines fields of the
    // same names as a basket may have, so that FillItems can copy those values by name. Lines with
    // status 'D' are left out.
    qrItems->SetSQL(QStringList{
        QStringLiteral("select i.ORD_ID, i.NUM, i.MED_ID, i.QTTY, i.SPRICE, i.RPRICE, i.VALID_DATE, i.SHORT_VALID,"),
        QStringLiteral("  i.PLID, i.PLNUM, cast(null as integer) as PLQTTY, cast(null as integer) as PACKQTTY,"),
        QStringLiteral("  cast(null as integer) as MINQTTY, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID"),
        QStringLiteral("from CLI_ITEMS i, MEDICINE md"),
        QStringLiteral("where i.ORD_ID=:ORD_ID"),
        QStringLiteral("and md.MED_ID=i.MED_ID"),
        QStringLiteral("and i.STATUS<>'D'"),
        QStringLiteral("order by i.NUM")});
    qrItems->SetAutoCommit(false);
    qrItems->SetCachedUpdates(true);
    qrItems->Options().CacheCalcFields = false;
    {
        TField* f = qrItems->AddField(QStringLiteral("RPRICE"), ftBCD);
        f->SetDisplayLabel(QStringLiteral("Цена розничная"));
        f->SetDisplayFormat(kMoneyFormat);
        qrItems->AddField(QStringLiteral("QTTY"), ftInteger)->SetDisplayLabel(QStringLiteral("Кол-во заказа"));
        f = qrItems->AddCalcField(QStringLiteral("Rate"), ftFloat);
        f->SetDisplayLabel(QStringLiteral("Наценка %"));
        f->SetDisplayFormat(QStringLiteral("0.00"));
        f = qrItems->AddCalcField(QStringLiteral("RSum"), ftBCD);
        f->SetDisplayLabel(QStringLiteral("Сумма розничная"));
        f->SetDisplayFormat(kMoneyFormat);
    }
    AddLookupIfLoaded(qrItems, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    AddLookupIfLoaded(qrItems, "CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID", "COUNTRY_NAME",
                      "COUNTRY_ID");
    AddLookupIfLoaded(qrItems, "PLName", 100, dmCliOrder ? dmCliOrder->qrPListSupplier : nullptr, "PLID", "PL_NAME",
                      "PLID");
    // Both values are derived from the current line and are not copied from the basket. With
    // RPRICE 125.50 and QTTY 3, RSum is 376.50.
    qrItems->OnCalcFields = [](TDataSet& ds) {
        ds.FBN(u"Rate")->SetValue(CliRate(ds.FBN(u"SPRICE")->Value(), ds.FBN(u"RPRICE")->Value()));
        ds.FBN(u"RSum")->SetAsMoney(ds.FBN(u"RPRICE")->AsMoney() * ds.FBN(u"QTTY")->AsInteger());
    };
    // Each line names the order just written.
    qrItems->BeforeUpdateExecute = [this](TDataSet&, TStatementTypes, TParams& params) {
        if (TParam* p = params.FindParam(QStringLiteral("ORD_ID")))
            p->SetValue(qrOrder->FBN(u"ORD_ID")->Value());
    };

    // Payment kind 1 is offered even when it is not marked for the point of sale, since it is also
    // the default of the PAYMENT field.
    qrPayments = new TIBCQueryEx(this);
    qrPayments->setObjectName(QStringLiteral("qrPayments"));
    qrPayments->SetSQL(QStringList{QStringLiteral("select p.PAYMENT_ID, p.PAYMENT_NAME"), QStringLiteral("from PAYMENTS p"),
                                   QStringLiteral("where p.PAYMENT_ID=1 or p.ON_POS=1"), QStringLiteral("order by 1")});
    qrPayments->SetReadOnly(true);

    // Reading and writing use separate transactions, so a rollback of trWrite after a failed save
    // does not touch the transaction these queries read through.
    if (dmConnect) {
        for (TIBCQueryEx* q : {qrOrder, qrItems, qrPayments}) {
            q->SetConnection(dmConnect->Connect);
            q->SetTransaction(dmConnect->trRead);
        }
        qrOrder->SetUpdateTransaction(dmConnect->trWrite);
        qrItems->SetUpdateTransaction(dmConnect->trWrite);
    }
    // Posting goes through stored procedures instead of plain inserts. PR_CLI_NEW_ORD has to
    // return the ORD_ID that the lines and the printed form depend on.
    if (connected) {
        qrOrder->Prepare();
        qrOrder->SetUpdateProcName(QStringLiteral("PR_CLI_NEW_ORD"));
        qrItems->Prepare();
        qrItems->SetUpdateProcName(QStringLiteral("PR_CLI_NEW_ITEM"));
        qrPayments->Open();
    }

    dsItems = new TDataSource(this);
    dsItems->setObjectName(QStringLiteral("dsItems"));
    dsItems->SetDataSet(qrItems);

    // ---- controls
    auto* top = new QVBoxLayout(CPanel);
    auto* form = new QFormLayout();
    top->addLayout(form);
    // Ties an edit to a field of the order through dsData and adds it to the form with its own
    // caption label. It returns the control with its exact type, so the result can be stored in
    // the matching member.
    auto bind = [&](auto* e, const char* name, const char* field, const char* caption) {
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataSource(dsData);
        e->SetDataField(QString::fromLatin1(field));
        e->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        e->ControlLabel()->SetVisible(true);
        form->addRow(e->ControlLabel()->Label(), e);
        return e;
    };
    edFIO = bind(new TDBEditEh(CPanel), "edFIO", "FIO", "ФИО клиента");
    edFIO->setMaxLength(60);
    edFIO->setMinimumWidth(320);
    // In a Qt input mask 0 is an optional digit and 9 a required one: the code in brackets may
    // stay blank, but the seven digits after it are needed. PhoneText can show such a short
    // number.
    edPHONE = bind(new TDBEditEh(CPanel), "edPHONE", "PHONE", "Телефон");
    // Three digits of the code and seven of the number; the field keeps the digits only.
    edPHONE->setInputMask(QStringLiteral("(000)999-9999;_"));
    cbCOMMENT = bind(new TDBComboBoxEh(CPanel), "cbCOMMENT", "COMMENT", "Примечание");
    cbCOMMENT->lineEdit()->setMaxLength(100);
    lcDEP = bind(new TDBLookupComboboxEh(CPanel), "lcDEP", "DEP_ID", "Отдел");
    // The departments come from the shared dictionary when it is loaded, otherwise from the
    // pre-order module. Either may be absent, so the source can be null and NewOrder tests it
    // before a lookup.
    TDataSet* deps = dmDeps ? static_cast<TDataSet*>(dmDeps->qrUDepsFull)
                            : static_cast<TDataSet*>(dmCliOrder ? dmCliOrder->qrOrderDeps : nullptr);
    lcDEP->SetListSource(deps);
    lcDEP->SetKeyFieldName(QStringLiteral("DEP_ID"));
    lcDEP->SetListFieldName(QStringLiteral("DEP_NAME"));
    cbNO_CLIENT = new TDBCheckBoxEh(CPanel);
    cbNO_CLIENT->setObjectName(QStringLiteral("cbNO_CLIENT"));
    cbNO_CLIENT->setText(QStringLiteral("Без клиента"));
    cbNO_CLIENT->SetDataSource(dsData);
    cbNO_CLIENT->SetDataField(QStringLiteral("NO_CLIENT"));
    form->addRow(QString(), cbNO_CLIENT);
    edPRESUM = bind(new TDBNumberEditEh(CPanel), "edPRESUM", "PRESUM", "Аванс");
    lcPAYMENT = bind(new TDBLookupComboboxEh(CPanel), "lcPAYMENT", "PAYMENT", "Средство платежа");
    lcPAYMENT->SetListSource(qrPayments);
    lcPAYMENT->SetKeyFieldName(QStringLiteral("PAYMENT_ID"));
    lcPAYMENT->SetListFieldName(QStringLiteral("PAYMENT_NAME"));

    grItems = new TDBGridEh(CPanel);
    grItems->setObjectName(QStringLiteral("grItems"));
    grItems->SetDataSet(qrItems);
    AddDesignedColumns(grItems->Columns(), qrItems, {
        {"MED_NAME", "Товар", true},
        {"QTTY", "Кол-во заказа", true},
        {"RPRICE", "Цена розничная", true},
        {"RSum", "Сумма розничная", true, true},
        {"PLName", "Прайс-лист", true},
    });
    if (TGridColumn* c = grItems->Columns().ColumnByField(QStringLiteral("MED_NAME"))) {
        c->SetFooterType(fvtStaticText);
        c->SetFooterText(QStringLiteral("ИТОГО"));
    }
    grItems->SetFooterRowCount(1);
    grItems->SetSumListActive(true);
    grItems->SetReadOnly(true);
    grItems->setMinimumHeight(160);
    top->addWidget(grItems, 1);

    actPrint = new QAction(QStringLiteral("Печать"), this);
    actPrint->setObjectName(QStringLiteral("actPrint"));
    actPrint->setShortcut(QKeySequence(Qt::Key_F9));
    actPrint->setShortcutContext(Qt::WindowShortcut);
    addAction(actPrint);
    connect(actPrint, &QAction::triggered, this, [this] { RunUiAction([this] { actPrintExecute(); }); });
    auto* btnPrint = new QPushButton(QStringLiteral("Печать"), BPanel);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    connect(btnPrint, &QPushButton::clicked, actPrint, &QAction::trigger);
    // The button follows the action's enabled state, so UpdatePrintAction has to change the action
    // alone.
    connect(actPrint, &QAction::changed, btnPrint, [this, btnPrint] { btnPrint->setEnabled(actPrint->isEnabled()); });
    if (auto* bl = qobject_cast<QBoxLayout*>(BPanel->layout()))
        bl->insertWidget(0, btnPrint);

    Props->OnUpdate = [this](TfrmAnketaDb*) { UpdateControls(); };
}

TfrmCliOrderPosDlg::~TfrmCliOrderPosDlg() = default;

void TfrmCliOrderPosDlg::FormCreate()
{
    TfrmAnketaDb::FormCreate();
    FActiveControl = edFIO;
}

// An advance needs the parameter switched on and a cash register whose report set includes
// repAvans. KkmCreated is tested before Kkm() is used; keep that order.
bool TfrmCliOrderPosDlg::AvansAllowed() const
{
    return glParams && glParams->AvansOn() && KkmCreated() && Kkm().ReportSet().Contains(repAvans);
}

void TfrmCliOrderPosDlg::UpdateControls()
{
    // Editing needs both conditions: a recorded order is opened with FShowOnly set, and a dataset
    // in browse mode has nothing being entered.
    const bool editing = !FShowOnly && Mode() != dsBrowse;
    // The advance and its payment kind: only where advances are taken, and fixed once one was
    // registered for this order; so is "Без клиента".
    const bool avans = editing && AvansAllowed() && FAvansID == 0;
    SetReadOnly({edPRESUM, lcPAYMENT}, !avans, true);
    SetReadOnly(cbNO_CLIENT, !editing || FAvansID != 0, true);
    // A shown order closes with OK.
    if (FShowOnly)
        btnOk->setEnabled(true);
    UpdatePrintAction();
}

void TfrmCliOrderPosDlg::UpdatePrintAction()
{
    // A new order has no ORD_ID until its Post succeeds, so printing stays off during entry and
    // comes on after saving. Orders without a client are not printed, and the register must
    // support repCliOrder.
    const bool ok = qrOrder->Active() && !qrOrder->IsEmpty() && !qrOrder->FBN(u"ORD_ID")->IsNull()
        && !qrOrder->FBN(u"NO_CLIENT")->AsBoolean() && KkmCreated() && Kkm().ReportSet().Contains(repCliOrder);
    actPrint->setEnabled(ok);
}

// With a null ordId the condition on ORD_ID matches no row, which gives an open, empty set of
// lines with all its fields, ready for FillItems.
void TfrmCliOrderPosDlg::OpenItems(const QVariant& ordId)
{
    qrItems->Close();
    qrItems->Prepare();
    qrItems->ParamByName(u"ORD_ID")->SetValue(ordId);
    qrItems->Open();
}

void TfrmCliOrderPosDlg::FillItems(TDataSet* Basket)
{
    qrItems->DisableControls();
    // The loop moves the basket's cursor, so its position is saved first and restored afterwards.
    // Zero stands for no bookmark, as with a closed or empty basket.
    const TBookmark bm = Basket->Active() && !Basket->IsEmpty() ? Basket->GetBookmark() : 0;
    for (Basket->First(); !Basket->Eof(); Basket->Next()) {
        qrItems->Append();
        // Fields are matched by name and both sides must be stored data fields. Calculated and
        // lookup fields are skipped because qrItems works them out itself, and a field the basket
        // lacks keeps its initial value.
        for (TField* f : qrItems->FieldList())
            if (f->FieldKind() == fkData)
                if (const TField* src = Basket->FindField(f->FieldName()); src && src->FieldKind() == fkData)
                    f->SetValue(src->Value());
        // With cached updates this Post stays in memory; nothing reaches the database before
        // ApplyUpdates in SaveOrder.
        qrItems->Post();
    }
    if (bm && Basket->BookmarkValid(bm))
        Basket->GotoBookmark(bm);
    qrItems->First();
    qrItems->EnableControls();
}

bool TfrmCliOrderPosDlg::NewOrder(TDataSet* Basket)
{
    EnsureCreated();
    // State from an earlier opening is reset before the order is opened. A leftover FAvansID would
    // tie the new order to another order's advance and lock the advance fields.
    FShowOnly = false;
    FAvansID = 0;
    FBasket = Basket;
    qrOrder->Close();
    qrOrder->Prepare();
    qrOrder->ParamByName(u"ORD_ID")->SetValue(QVariant());
    qrOrder->Open();
    qrOrder->Append();
    qrOrder->FBN(u"USER_ID")->SetAsInteger(CurrentUser());
    const int defDep = int(Storage()->ReadInt(QStringLiteral("DefDep"), 0));
    // The department of the last order when it is still one of the user's.
    TDataSet* deps = lcDEP->ListSource();
    // The lookup yields null when the remembered department is not in the list, for instance with
    // the default 0 on first use. DEP_ID then stays empty and, being required, must be chosen by
    // the cashier.
    if (deps && deps->Active() && !VarIsNull(deps->Lookup(QStringLiteral("DEP_ID"), defDep, QStringLiteral("DEP_ID"))))
        qrOrder->FBN(u"DEP_ID")->SetAsInteger(defDep);
    qrOrder->FBN(u"CREATE_TIME")->SetAsDateTime(kel::CurrentClock().now());
    OpenItems(QVariant());
    FillItems(Basket);
    return Exec(qrOrder);
}

void TfrmCliOrderPosDlg::ShowOrder(qint64 OrdID)
{
    EnsureCreated();
    FShowOnly = true;
    // There is no basket behind a recorded order; its lines are read from the database by
    // OpenItems.
    FBasket = nullptr;
    qrOrder->Close();
    qrOrder->Prepare();
    qrOrder->ParamByName(u"ORD_ID")->SetValue(OrdID);
    qrOrder->Open();
    if (qrOrder->IsEmpty())
        throw EWarning(QStringLiteral("Предзаказ %1 не найден").arg(OrdID));
    FAvansID = qrOrder->FBN(u"AVANS_ID")->IsNull() ? 0 : qrOrder->FBN(u"AVANS_ID")->AsLargeInt();
    OpenItems(OrdID);
    Exec(qrOrder);
}

// The list has one entry for each field, in FieldList order, with an empty value in place of a
// calculated or lookup field. RestoreAfterFailure relies on this to match values to fields by
// index.
QVariantList TfrmCliOrderPosDlg::OrderValues() const
{
    QVariantList values;
    for (const TField* f : qrOrder->FieldList())
        values << (f->FieldKind() == fkData ? f->Value() : QVariant());
    return values;
}

void TfrmCliOrderPosDlg::RestoreAfterFailure(const QVariantList& orderValues)
{
    // The order goes back to a new, unwritten row with what the cashier entered (and the
    // advance registered for it); the lines to their unwritten state.
    if (qrOrder->State() == dsEdit || qrOrder->State() == dsInsert)
        qrOrder->Cancel();
    // Reopening with a null ORD_ID drops whatever the failed attempt left in the row. The caller
    // has already taken the values through OrderValues, since they could not be read after this
    // Close.
    qrOrder->Close();
    qrOrder->ParamByName(u"ORD_ID")->SetValue(QVariant());
    qrOrder->Open();
    qrOrder->Append();
    const auto& fields = qrOrder->FieldList();
    // ORD_ID is deliberately not restored: a number handed out in the rolled back transaction
    // belongs to no recorded order, and with it the order would look written and printable.
    for (std::size_t i = 0; i < fields.size() && i < std::size_t(orderValues.size()); ++i)
        if (fields[i]->FieldKind() == fkData && fields[i]->FieldName().compare(QStringLiteral("ORD_ID"), Qt::CaseInsensitive) != 0)
            fields[i]->SetValue(orderValues[int(i)]);
    if (FAvansID != 0)
        qrOrder->FBN(u"AVANS_ID")->SetAsLargeInt(FAvansID);
    // If cancelling also removes the appended lines, the counts differ, say 0 against 3 in the
    // basket, and the lines are copied from the basket again. Equal, non-zero counts leave them as
    // they are.
    qrItems->CancelUpdates();
    if (FBasket && (qrItems->IsEmpty() || qrItems->RecordCount() != FBasket->RecordCount())) {
        OpenItems(QVariant());
        FillItems(FBasket);
    }
}

void TfrmCliOrderPosDlg::OkClick()
{
    // Nothing is to be saved in these cases, so the dialog closes through the base form.
    if (FShowOnly || Mode() == dsBrowse) {
        TfrmAnketa::OkClick();
        return;
    }
    try {
        SaveOrder();
    } catch (const EAbort&) {
        SetModalResult(mrNone);
        return;
    } catch (...) {
        // The error is kept first, because the rollback and the restoring below have their own
        // error handling and it must still be reported after them.
        const std::exception_ptr error = std::current_exception();
        if (dmConnect && dmConnect->trWrite->Active())
            dmConnect->trWrite->RollbackQuietly();
        // A failure while restoring is only logged, so that it does not hide the error that
        // stopped the save.
        try {
            if (qrOrder->Active() && !qrOrder->IsEmpty())
                RestoreAfterFailure(OrderValues());
        } catch (const std::exception& e) {
            TLogger::LogExcept(e, QStringLiteral("Восстановление предзаказа"));
        }
        UpdateControls();
        SetModalResult(mrNone);
        // A lost link ends the program; anything else is shown and the dialog stays.
        try {
            std::rethrow_exception(error);
        } catch (const EFatal&) {
            throw;
        } catch (...) {
            GuardDataSlot([error] { std::rethrow_exception(error); });
        }
        return;
    }
    // The department is remembered after a successful save and becomes the default of the next new
    // order.
    Storage()->WriteInt(QStringLiteral("DefDep"), qrOrder->FBN(u"DEP_ID")->AsInteger());
    UpdatePrintAction();
    // Printing starts after the commit, when ORD_ID is known, so the printed form always refers to
    // a recorded order.
    if (actPrint->isEnabled())
        RunUiAction([this] { actPrintExecute(); });
    // SaveOrder has already written the data, so this calls TfrmAnketa directly and bypasses the
    // database form between the two classes.
    TfrmAnketa::OkClick();
}

void TfrmCliOrderPosDlg::SaveOrder()
{
    TDataSet* q = qrOrder;
    if (q->State() != dsEdit && q->State() != dsInsert)
        q->Edit();
    // Takes over the text of the control still being edited, before any field is checked.
    q->UpdateRecord();
    CheckRequiredFields(q);
    if (q->FBN(u"NO_CLIENT")->AsBoolean()) {
        // The question is asked just while no advance is registered. With one, the order has to be
        // completed and is not put in doubt again.
        if (FAvansID == 0
            && MessageBox(QMessageBox::Question, QStringLiteral("Создать предзаказ без клиента ?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
            throw EAbort();
        // An order without a client keeps no name, telephone or advance sum, even if they were
        // typed before the box was ticked.
        for (const char* name : {"FIO", "PHONE", "PRESUM"})
            q->FieldByName(QString::fromLatin1(name))->Clear();
    } else {
        CheckRequiredField(q->FBN(u"FIO"), edFIO);
        CheckRequiredField(q->FBN(u"PHONE"), edPHONE);
    }
    const Money presum = q->FBN(u"PRESUM")->AsMoney();
    if (presum < Money())
        throw EUserError(QStringLiteral("Аванс не может быть меньше 0"));
    if (presum > Money() && FAvansID == 0) {
        CheckRequiredField(q->FBN(u"PAYMENT"), lcPAYMENT);
        if (!dmPos)
            throw Exception(QStringLiteral("Модуль продаж не создан: аванс не может быть принят"));
        qint64 avansId = 0;
        // The advance is registered before the order's transaction starts, and the rollback in
        // OkClick does not clear FAvansID. If 500.00 is registered as 77 and the order then fails
        // to write, the next OK takes the branch below, puts 77 into AVANS_ID and registers no
        // second advance.
        dmPos->RegAvans(presum, q->FBN(u"PAYMENT")->AsInteger(), q->FBN(u"DEP_ID")->AsInteger(), avansId);
        // From here the advance belongs to this order: a retry records the order with it.
        FAvansID = avansId;
        // A field can be assigned only in an edit or insert state, so the state is checked again
        // after the registration.
        if (q->State() != dsEdit && q->State() != dsInsert)
            q->Edit();
        q->FBN(u"AVANS_ID")->SetAsLargeInt(avansId);
        UpdateControls();
    } else if (FAvansID != 0) {
        q->FBN(u"AVANS_ID")->SetAsLargeInt(FAvansID);
    }
    // The order and its lines in one transaction.
    TIBCTransaction* tr = dmConnect->trWrite;
    if (!tr->Active())
        tr->StartTransaction();
    // Automatic commit is off, so this Post writes the order but leaves the transaction open for
    // the lines.
    q->Post();
    // Without a number the lines would have no order to refer to. The exception leaves the
    // transaction uncommitted, and OkClick rolls it back.
    if (q->FBN(u"ORD_ID")->IsNull())
        throw Exception(QStringLiteral("Процедура PR_CLI_NEW_ORD не вернула идентификатор предзаказа"));
    qrItems->ApplyUpdates();
    tr->Commit();
    // The cached changes are marked as done after the database commit has succeeded. Until then
    // they stay pending, which lets RestoreAfterFailure cancel them.
    qrItems->CommitUpdates();
}

void TfrmCliOrderPosDlg::actPrintExecute()
{
    // The state is worked out afresh, since the order may have changed since the action was last
    // updated.
    UpdatePrintAction();
    if (!actPrint->isEnabled())
        return;
    // Two copies: the client's and the pharmacy's.
    for (int copy = 0; copy < 2; ++copy)
        Kkm().PrintCliOrder(qrOrder, qrItems);
}

// Has the signature of NewCliOrderProc, so the price list can open this dialog without knowing its
// class. The form has no owner and is destroyed on return, whether by a result or an exception.
bool TfrmCliOrderPosDlg::NewOrderProc(TDataSet* Basket)
{
    std::unique_ptr<TfrmCliOrderPosDlg> f(new TfrmCliOrderPosDlg(nullptr));
    return f->NewOrder(Basket);
}

void TfrmCliOrderPosDlg::ShowOrderProc(qint64 OrdID)
{
    std::unique_ptr<TfrmCliOrderPosDlg> f(new TfrmCliOrderPosDlg(nullptr));
    f->ShowOrder(OrdID);
}

} // namespace kel::pos
