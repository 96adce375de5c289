/*
 * Shows and edits one discount card held in the card module's dataset. Exec attaches the module
 * and runs the inherited database form over qrCard; the controls are bound to that row through
 * dsData. Whether a new card is being entered, as NewCard tells, decides what a scan may fill,
 * when the copy action is enabled and where the focus starts. OkClick posts the row and then has
 * the module save it, closing the form only when both succeed. The last function makes this dialog
 * and the sale-type picker known to the program.
 */
#include "DisCardEdit.h"

#include "SaleTypeChoice.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "sale/DisCardDM.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

TfrmDisCardEdit::TfrmDisCardEdit(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmDisCardEdit"));
    setWindowTitle(QStringLiteral("Дисконтная карта"));
    // A shown card is edited in place (holder's data); what may not change is read-only below.
    Props->BrowseReadOnly = false;

    auto* layout = new QVBoxLayout(CPanel);
    gbCustomer = new QGroupBox(QStringLiteral("Покупатель"), CPanel);
    gbCustomer->setObjectName(QStringLiteral("gbCustomer"));
    gbStat = new QGroupBox(QStringLiteral("Статистика"), CPanel);
    gbStat->setObjectName(QStringLiteral("gbStat"));
    layout->addWidget(gbCustomer);
    layout->addWidget(gbStat);
    auto* customer = new QFormLayout(gbCustomer);
    auto* stat = new QFormLayout(gbStat);

    // Names a control, ties it to a field of dsData and shows its label. It does not place the
    // control: row, or an explicit addRow, does that, so a control added here also needs a line in
    // the layout part below.
    auto bind = [this](auto* e, const char* name, const char* field, const QString& caption) {
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataSource(dsData);
        e->SetDataField(QString::fromLatin1(field));
        e->ControlLabel()->SetCaption(caption);
        e->ControlLabel()->SetVisible(true);
        return e;
    };
    auto row = [](QFormLayout* form, auto* e) { form->addRow(e->ControlLabel()->Label(), e); };

    edCARD_ID = bind(new TDBEditEh(gbCustomer), "edCARD_ID", "CARD_ID", QStringLiteral("Код карты"));
    edCARD_NUM = bind(new TDBEditEh(gbCustomer), "edCARD_NUM", "CARD_NUM", QStringLiteral("Номер карты"));
    edLAST_NUM = bind(new TDBEditEh(gbCustomer), "edLAST_NUM", "LAST_NUM", QStringLiteral("Номер старой карты"));
    cbCardType = bind(new TDBLookupComboboxEh(gbCustomer), "cbCardType", "CARDTYPE_NAME", QStringLiteral("Тип карты"));
    cbCardKind = bind(new TDBLookupComboboxEh(gbCustomer), "cbCardKind", "KIND_NAME", QStringLiteral("Вид карты"));
    edDISCOUNT = bind(new TDBNumberEditEh(gbCustomer), "edDISCOUNT", "DISCOUNT", QStringLiteral("Скидка %"));
    edENDDATE = bind(new TDBDateTimeEditEh(gbCustomer), "edENDDATE", "ENDDATE", QStringLiteral("Срок действия, до"));
    edCREATEDATE = bind(new TDBDateTimeEditEh(gbCustomer), "edCREATEDATE", "CREATEDATE", QStringLiteral("Дата создания"));
    edFIO = bind(new TDBEditEh(gbCustomer), "edFIO", "FIO", QStringLiteral("ФИО клиента"));
    edPHONE = bind(new TDBEditEh(gbCustomer), "edPHONE", "PHONE", QStringLiteral("Телефон"));
    edEMAIL = bind(new TDBEditEh(gbCustomer), "edEMAIL", "EMAIL", QStringLiteral("e-mail"));
    edADDR = bind(new TDBEditEh(gbCustomer), "edADDR", "ADDR", QStringLiteral("Адрес"));
    edBIRTHDAY = bind(new TDBDateTimeEditEh(gbCustomer), "edBIRTHDAY", "BIRTHDAY", QStringLiteral("День рожденья"));
    edBIRTHDAY->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    cbSEX = bind(new TDBComboBoxEh(gbCustomer), "cbSEX", "SEX", QStringLiteral("Пол"));
    cbSEX->SetItems({QStringLiteral("Ж"), QStringLiteral("М")});
    cbSEX->SetListOnly(true);
    edCUSTOMER_ID = bind(new TDBEditEh(gbCustomer), "edCUSTOMER_ID", "CUSTOMER_ID", QStringLiteral("ИД покупателя"));
    chSPAM_ON = bind(new TDBCheckBoxEh(gbCustomer), "chSPAM_ON", "SPAM_ON", QStringLiteral("Участвует в рассылке"));
    chSPAM_ON->setText(QStringLiteral("Участвует в рассылке"));
    edOLDSUM = bind(new TDBNumberEditEh(gbStat), "edOLDSUM", "OLDSUM", QStringLiteral("Старая сумма"));
    edCARD_SUM = bind(new TDBNumberEditEh(gbStat), "edCARD_SUM", "CARD_SUM", QStringLiteral("Сумма покупок"));
    edNEXT_BOUND_SUM = bind(new TDBNumberEditEh(gbStat), "edNEXT_BOUND_SUM", "NEXT_BOUND_SUM", QStringLiteral("Следующий порог"));
    edNEXT_DISCOUNT = bind(new TDBNumberEditEh(gbStat), "edNEXT_DISCOUNT", "NEXT_DISCOUNT", QStringLiteral("Следующая скидка %"));

    actCopy = new QAction(QStringLiteral("Копировать"), this);
    actCopy->setObjectName(QStringLiteral("actCopy"));
    actCopy->setToolTip(QStringLiteral("Копировать поля из старой карты"));
    actCopy->setStatusTip(actCopy->toolTip());
    btnCopy = new QToolButton(gbCustomer);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setDefaultAction(actCopy);
    // The old card's number shares its row with the copy button, so both sit in a helper widget
    // and the row is added by hand.
    auto* lastRow = new QWidget(gbCustomer);
    auto* lastLayout = new QHBoxLayout(lastRow);
    lastLayout->setContentsMargins(0, 0, 0, 0);
    lastLayout->addWidget(edLAST_NUM, 1);
    lastLayout->addWidget(btnCopy);

    row(customer, edCARD_ID);
    row(customer, edCARD_NUM);
    customer->addRow(edLAST_NUM->ControlLabel()->Label(), lastRow);
    row(customer, cbCardType);
    row(customer, cbCardKind);
    row(customer, edDISCOUNT);
    row(customer, edENDDATE);
    row(customer, edCREATEDATE);
    row(customer, edFIO);
    row(customer, edPHONE);
    row(customer, edEMAIL);
    row(customer, edADDR);
    row(customer, edBIRTHDAY);
    row(customer, cbSEX);
    row(customer, edCUSTOMER_ID);
    customer->addRow(QString(), chSPAM_ON);
    row(stat, edOLDSUM);
    row(stat, edCARD_SUM);
    row(stat, edNEXT_BOUND_SUM);
    row(stat, edNEXT_DISCOUNT);

    actScanner = CreateScannerAction(this);
    // GuardDataSlot runs the action and reports its errors, so none escapes through Qt's signal
    // delivery. OkClick relies on the same call and also uses its result.
    connect(actScanner, &QAction::triggered, this, [this] { GuardDataSlot([this] { actScannerExecute(); }); });
    connect(actCopy, &QAction::triggered, this, [this] { GuardDataSlot([this] { actCopyExecute(); }); });
    connect(dsData, &TDataSource::fieldChanged, this, [this](const QString&) { UpdateActions(); });
    connect(dsData, &TDataSource::stateChanged, this, [this] { UpdateActions(); });
    // Typed text may not be in the field yet, so the edit is watched directly as well; the copy
    // action then follows each keystroke.
    connect(edLAST_NUM, &QLineEdit::textEdited, this, [this] { UpdateActions(); });

    // The card's code, dates of creation and expiry, type, kind and running totals are read-only
    // in every mode. The two numbers open up only in dsInsert, so an existing card cannot be
    // renumbered here. UpdateActions comes last because the copy action also depends on the mode.
    Props->OnUpdate = [this](TfrmAnketaDb*) {
        SetReadOnly({edCARD_ID, edCREATEDATE, cbCardType, cbCardKind, edENDDATE}, true, true);
        SetReadOnly({edCARD_SUM, edNEXT_BOUND_SUM, edNEXT_DISCOUNT}, true, true);
        SetReadOnly({edCARD_NUM, edLAST_NUM}, Mode() != dsInsert, true);
        UpdateActions();
    };
}

TfrmDisCardEdit::~TfrmDisCardEdit() = default;

bool TfrmDisCardEdit::Exec(TdmDisCard& Module)
{
    std::unique_ptr<TfrmDisCardEdit> f(CreateForm<TfrmDisCardEdit>());
    // The module must be set before the form runs: FormShow asks NewCard, which answers false
    // without one. The qualified call is needed because this class's static Exec hides the
    // inherited one.
    f->FModule = &Module;
    return f->TfrmAnketaDb::Exec(Module.qrCard);
}

// True only when a module is attached, the module says the card is new and the form itself is
// inserting. With any of these missing, scans are ignored and copying is disabled.
bool TfrmDisCardEdit::NewCard() const { return FModule && FModule->NewCard() && Mode() == dsInsert; }

void TfrmDisCardEdit::UpdateActions()
{
    TDataSet* ds = DS();
    // The old number counts as present if it is either still just text in the edit or already
    // stored in the field.
    const bool hasLast = !edLAST_NUM->text().trimmed().isEmpty()
                         || (ds && ds->Active() && !ds->FBN(u"LAST_NUM")->IsNull());
    actCopy->setEnabled(NewCard() && hasLast);
}

void TfrmDisCardEdit::FormShow()
{
    TfrmAnketaDb::FormShow();
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
    // A new card without a number starts in the number edit. If the number is already there, the
    // focus goes straight to the holder's name.
    if (NewCard()) {
        if (DS()->FBN(u"CARD_NUM")->IsNull())
            edCARD_NUM->setFocus();
        else
            edFIO->setFocus();
    }
    UpdateActions();
}

void TfrmDisCardEdit::actScannerExecute()
{
    if (!dmScanner)
        return;
    QString code;
    if (dmScanner->ReadBarCode(code))
        TakeScannedCode(code);
}

void TfrmDisCardEdit::TakeScannedCode(const QString& Code)
{
    // A scan while an existing card is shown, or an empty code, changes nothing.
    if (!NewCard() || Code.isEmpty())
        return;
    TDataSet* ds = DS();
    // A dataset in browse state does not accept field values, so it is switched to edit first.
    if (ds->State() == dsBrowse)
        ds->Edit();
    // The focus picks the field: with the cursor in the old card's number the code goes there, and
    // from anywhere else it becomes the new card's number.
    TField* target = edLAST_NUM->hasFocus() ? ds->FBN(u"LAST_NUM") : ds->FBN(u"CARD_NUM");
    target->SetAsString(Code);
    // A code scanned into LAST_NUM may have just made copying possible.
    UpdateActions();
}

void TfrmDisCardEdit::actCopyExecute()
{
    if (!FModule || !actCopy->isEnabled())
        return;
    // The pending input goes into the record first, so that the module works from the old card
    // number now on screen.
    DS()->UpdateRecord();
    FModule->CopyLastFields();
}

void TfrmDisCardEdit::OkClick()
{
    TDataSet* ds = DS();
    // A refused post or save keeps the dialog open with the input; the error is shown.
    const bool saved = GuardDataSlot([this, ds] {
        // Posting and saving are separate steps. If Post succeeds and ApplyUpdate fails, the row
        // is no longer in edit; the next OK skips Post and tries the save again. ApplyUpdate
        // therefore runs even when there was nothing to post.
        if (ds && (ds->State() == dsEdit || ds->State() == dsInsert))
            ds->Post();
        if (FModule)
            FModule->ApplyUpdate();
    });
    if (!saved) {
        SetModalResult(mrNone);
        return;
    }
    // Calls TfrmAnketa's handler by name, passing over TfrmAnketaDb, because the row has already
    // been posted and saved above.
    TfrmAnketa::OkClick();
}

void RegisterDisCardDialogs()
{
    // Has to run before a card is opened or the picker is requested. The card module receives a
    // callback and so needs no knowledge of this form; the picker is registered under its name and
    // works on the bill in the arguments.
    SetDisCardDialog([](TdmDisCard& m) { return TfrmDisCardEdit::Exec(m); });
    RegisterSaleDialog(QString::fromLatin1(kSaleTypeChoiceDlg),
                       [](QWidget*, TSaleDialogArgs& a) { return TfrmSaleTypeChoice::Choose(a.Bill); });
}

} // namespace kel::pos
