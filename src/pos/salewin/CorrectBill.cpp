/*
 * Collects the data of a correction receipt in a one-record memory table and passes it to the
 * current register. The constructor builds the choice lists, the record with its lookup fields,
 * and the controls bound to them through dsBill. FormShow sets the current VAT rate in its list
 * and starts a new record, so it has to run before any input. While the user types, the fields'
 * OnChange handlers keep the VAT sum in step through Recalc, steered by FNDSTyped and
 * FCalculating. OkClick then checks, posts, asks for confirmation and calls the register; the
 * dialog closes with mrOk only if all of that went through.
 */
#include "CorrectBill.h"

#include "DialogError.h"
#include "clock/Clock.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/KkmBase.h"
#include "receipt/SaleDialogs.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

#include <type_traits>

#include <memory>

namespace kel::pos {

namespace {

const QString kNotSet = QStringLiteral("Не указано");
// Must equal the size given to REASON in the constructor's field table, since the memo is cut to
// this length before its text reaches the field.
constexpr int kReasonLength = 255;
// Every field must be set before the register is called, checked in the record's order.
const QString kRequired = QStringLiteral("CORRECT_SIGN;INITIATOR;TAX_SYSTEM;NDS;NDS_SUM;CORRECT_SUM;PAYMENT;"
                                         "REF_DOC;REF_DATE;REASON");

// Builds an open in-memory list of ID and NAME rows. The table is a child of owner and is freed
// with it. The row order matters for qrNDS, whose first row FormShow rewrites.
TMemTable* ChoiceTable(QObject* owner, const QString& name, std::initializer_list<std::pair<int, const char*>> rows)
{
    auto* t = new TMemTable(owner);
    t->SetName(name);
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("NAME"), ftString, 40);
    t->Open();
    for (const auto& [id, text] : rows)
        t->AppendRecord({id, QString::fromUtf8(text)});
    t->First();
    return t;
}

} // namespace

// The sum already contains the VAT, hence the divisor 100 + NDS. For example, 1200.00 at 20 gives
// 1200 * 20 / 120 = 200.00, and 100.00 at 20 gives 16.666..., rounded to 16.67. Multiplying and
// dividing in one call avoids rounding an intermediate result.
Money CorrectNDSSum(Money Sum, int NDS)
{
    if (NDS < 1)
        return Money();
    return MulDivRoundHUP(Sum, Money::fromUnits(NDS), Money::fromUnits(100 + NDS), 2);
}

int CorrectBaseNDS(const QDate& Today) { return Today >= QDate(2019, 1, 1) ? 20 : 18; }

TfrmCorrectBill::TfrmCorrectBill(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmCorrectBill"));
    setWindowTitle(QStringLiteral("Чек коррекции"));
    resize(540, 369);

    qrSigns = ChoiceTable(this, QStringLiteral("qrSigns"), {{1, "КОРРЕКЦИЯ ПРИХОДА"}, {-1, "КОРРЕКЦИЯ РАСХОДА"}});
    qrInitiators = ChoiceTable(this, QStringLiteral("qrInitiators"), {{0, "Самостоятельно"}, {1, "По предписанию"}});
    // The base rate must stay the first row: FormShow goes to First and replaces its 18 with the
    // rate of the day. The last row uses -1 to keep "without VAT" distinct from a 0 % rate, though
    // CorrectNDSSum gives zero for both.
    qrNDS = ChoiceTable(this, QStringLiteral("qrNDS"), {{18, "18"}, {10, "10"}, {0, "0"}, {-1, "Без НДС"}});
    qrPayments = ChoiceTable(this, QStringLiteral("qrPayments"), {{1, "Наличными"}, {2, "Электронными"}});
    // A list taken from the departments module is shared and still belongs to that module; only
    // the fallback list is owned by this form.
    if (dmDeps && dmDeps->qrTaxSystems->Active() && !dmDeps->qrTaxSystems->IsEmpty()) {
        qrTaxSystems = dmDeps->qrTaxSystems;
    } else {
        // The departments module fills its list once connected; without it the same list.
        qrTaxSystems = ChoiceTable(this, QStringLiteral("qrTaxSystems"),
                                   {{1, "ОСН"}, {2, "УСН доход"}, {4, "УСН доход-расход"}, {8, "ЕНВД"},
                                    {16, "ЕСН"}, {32, "Патент"}});
    }

    // The record's shape: correct_sign, initiator, tax_system, nds, nds_sum, correct_sum,
    // payment, ref_doc, ref_date, reason. It lives here only and is never posted anywhere else.
    qrBill = new TMemTable(this);
    qrBill->SetName(QStringLiteral("qrBill"));
    const struct {
        const char* name;
        TFieldType type;
        int size;
        const char* label;
    } fields[] = {
        {"CORRECT_SIGN", ftInteger, 0, "Тип чека"},
        {"INITIATOR", ftInteger, 0, "Инициатор"},
        {"TAX_SYSTEM", ftInteger, 0, "Система налогообложения"},
        {"NDS", ftInteger, 0, "НДС %"},
        {"NDS_SUM", ftBCD, 0, "Сумма НДС"},
        {"CORRECT_SUM", ftBCD, 0, "Сумма коррекции"},
        {"PAYMENT", ftInteger, 0, "Средство платежа"},
        {"REF_DOC", ftString, 32, "Номер документа основания"},
        {"REF_DATE", ftDate, 0, "Дата документа основания"},
        {"REASON", ftString, 255, "Причина коррекции"},
    };
    for (const auto& d : fields) {
        TField* f = qrBill->AddField(QString::fromLatin1(d.name), d.type, d.size);
        f->SetDisplayLabel(QString::fromUtf8(d.label));
        f->SetRequired(true);
    }
    TField* ndsSum = qrBill->FBN(u"NDS_SUM");
    ndsSum->SetDisplayFormat(QStringLiteral("#,##0.00"));
    // The VAT may be zero, as it is for the rates 0 and -1, while the corrected sum below starts
    // at one kopeck (kOne / 100). Both have the same upper limit of 1,000,000.
    ndsSum->SetMinValue(VarFromMoney(Money()));
    ndsSum->SetMaxValue(VarFromMoney(Money::fromUnits(1000000)));
    TField* sum = qrBill->FBN(u"CORRECT_SUM");
    sum->SetDisplayFormat(QStringLiteral("#,##0.00"));
    sum->SetMinValue(VarFromMoney(Money::fromRaw(Money::kOne / 100)));
    sum->SetMaxValue(VarFromMoney(Money::fromUnits(1000000)));
    const struct {
        const char* name;
        TDataSet* list;
        const char* key;
        const char* label;
    } lookups[] = {
        {"CorrectSignName", qrSigns, "CORRECT_SIGN", "Тип чека"},
        {"InitiatorName", qrInitiators, "INITIATOR", "Инициатор"},
        {"TaxSystemName", qrTaxSystems, "TAX_SYSTEM", "Система налогообложения"},
        {"NDSName", qrNDS, "NDS", "НДС %"},
        {"PaymentName", qrPayments, "PAYMENT", "Средство платежа"},
    };
    // Each lookup field finds the list row whose ID equals the key field and shows its NAME. The
    // combo boxes bind to these names, while the record keeps the integer keys: choosing
    // "Наличными" stands for PAYMENT = 1.
    for (const auto& l : lookups)
        qrBill->AddLookupField(QString::fromLatin1(l.name), ftString, 40, l.list, QStringLiteral("ID"),
                               QStringLiteral("NAME"), QString::fromLatin1(l.key))
            ->SetDisplayLabel(QString::fromUtf8(l.label));

    // A new sum computes the VAT; a new rate does too unless the VAT was typed.
    sum->OnChange = [this](TField&) {
        // Dropping the flag first means a new sum replaces even a typed VAT. Say 1200.00 at 20
        // gave 200.00 and the user typed 150.00: changing the rate to 10 keeps 150.00, but
        // changing the sum to 1100.00 afterwards computes 100.00.
        FNDSTyped = false;
        Recalc();
    };
    qrBill->FBN(u"NDS")->OnChange = [this](TField&) {
        if (!FNDSTyped)
            Recalc();
    };
    ndsSum->OnChange = [this](TField&) {
        // Recalc writes this same field, so its own writes are told apart by FCalculating;
        // otherwise a computed VAT would count as typed and later rate changes would be ignored.
        // Clearing the field resets the flag, and the next change of rate computes again.
        if (!FCalculating)
            FNDSTyped = !qrBill->FBN(u"NDS_SUM")->IsNull();
    };

    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsBill->SetDataSet(qrBill);

    auto* form = new QFormLayout(CPanel);
    // Binds one control to a field and adds it to the form with its own label. The placeholder is
    // chosen at compile time, as only controls derived from QLineEdit or QPlainTextEdit have that
    // setter here; for other types the text is dropped, which is why edRefDate sets its empty text
    // separately.
    auto add = [&](auto* e, const char* name, const char* field, const char* caption, const QString& empty) {
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataSource(dsBill);
        e->SetDataField(QString::fromLatin1(field));
        e->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        e->ControlLabel()->SetVisible(true);
        if constexpr (std::is_base_of_v<QLineEdit, std::remove_pointer_t<decltype(e)>>)
            e->setPlaceholderText(empty);
        else if constexpr (std::is_base_of_v<QPlainTextEdit, std::remove_pointer_t<decltype(e)>>)
            e->setPlaceholderText(empty);
        form->addRow(e->ControlLabel()->Label(), e);
        return e;
    };
    cbCorrectSign = add(new TDBLookupComboboxEh(CPanel), "cbCorrectSign", "CorrectSignName", "Тип чека", kNotSet);
    cbInitiator = add(new TDBLookupComboboxEh(CPanel), "cbInitiator", "InitiatorName", "Инициатор", kNotSet);
    cbTaxSystem = add(new TDBLookupComboboxEh(CPanel), "cbTaxSystem", "TaxSystemName", "Система налогообложения",
                      kNotSet);
    cbNDS = add(new TDBLookupComboboxEh(CPanel), "cbNDS", "NDSName", "НДС %", kNotSet);
    edNDSSum = add(new TDBNumberEditEh(CPanel), "edNDSSum", "NDS_SUM", "Сумма НДС", QStringLiteral("Вычисляется"));
    edCorrectSum = add(new TDBNumberEditEh(CPanel), "edCorrectSum", "CORRECT_SUM", "Сумма коррекции", kNotSet);
    cbPayment = add(new TDBLookupComboboxEh(CPanel), "cbPayment", "PaymentName", "Средство платежа", kNotSet);
    edReason = add(new TDBMemoEh(CPanel), "edReason", "REASON", "Причина коррекции", kNotSet);
    edRefDoc = add(new TDBEditEh(CPanel), "edRefDoc", "REF_DOC", "Номер документа основания", kNotSet);
    edRefDate = add(new TDBDateTimeEditEh(CPanel), "edRefDate", "REF_DATE", "Дата документа основания", kNotSet);
    edRefDate->setSpecialValueText(kNotSet);   // the empty date is the edit's lowest value
    edRefDoc->setMaxLength(32);
    edReason->setMinimumHeight(60);
    // The reason's field holds 255 characters: the memo takes no more, as a bound edit would.
    connect(edReason, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = edReason->toPlainText();
        if (text.size() <= kReasonLength)
            return;
        const QSignalBlocker block(edReason);
        edReason->setPlainText(text.left(kReasonLength));
        // Replacing the whole text puts the cursor at the start, so it is moved back to the end
        // for further typing.
        edReason->moveCursor(QTextCursor::End);
        edReason->textChanged();
    });
    for (TDBLookupComboboxEh* cb : {cbCorrectSign, cbInitiator, cbTaxSystem, cbNDS, cbPayment})
        cb->DropDownParams().FormClass = QStringLiteral("TfrmDropDownLookup");
    // Made once qrBill has all its fields; this is the object OkClick gives to the register.
    FBill = TCorrectBill(qrBill);
}

TfrmCorrectBill::~TfrmCorrectBill() = default;

// Computes NDS_SUM from the sum and the rate. While either is missing nothing is written, so a VAT
// already shown stays.
void TfrmCorrectBill::Recalc()
{
    TField* sum = qrBill->FBN(u"CORRECT_SUM");
    TField* nds = qrBill->FBN(u"NDS");
    if (sum->IsNull() || nds->IsNull())
        return;
    FCalculating = true;
    // The destructor lowers the flag on every way out, including an exception from SetAsMoney. A
    // flag left raised would stop the form from noticing a VAT typed later.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FCalculating};
    qrBill->FBN(u"NDS_SUM")->SetAsMoney(CorrectNDSSum(sum->AsMoney(), nds->AsInteger()));
}

void TfrmCorrectBill::FormShow()
{
    TfrmAnketa::FormShow();
    // The base rate has been 20 % since 1 January 2019.
    const int base = CorrectBaseNDS(CurrentClock().now().date());
    // Rewrites the first row for the date on the clock: 31 December 2018 gives 18, 1 January 2019
    // gives 20. ID and NAME change together because the combo shows NAME while the record stores
    // ID.
    qrNDS->First();
    qrNDS->Edit();
    qrNDS->FBN(u"ID")->SetAsInteger(base);
    qrNDS->FBN(u"NAME")->SetAsString(QString::number(base));
    qrNDS->Post();
    qrBill->Close();
    qrBill->Open();
    // The new record stays in insert state while the user fills it in, which is the state OkClick
    // posts from.
    qrBill->Append();
    FNDSTyped = false;
    cbCorrectSign->setFocus(Qt::OtherFocusReason);
}

void TfrmCorrectBill::OkClick()
{
    try {
        // The fields are checked before Post, so a missing one leaves the record in edit. If the
        // user declines below or the register fails, the record is already posted and the dialog
        // stays open; the next OK then takes the else branch, checks again and does not post
        // twice, unless an edit has reopened the record.
        if (qrBill->State() == dsEdit || qrBill->State() == dsInsert) {
            qrBill->UpdateRecord();
            CheckRequiredFields(qrBill, kRequired);
            qrBill->Post();
        } else {
            CheckRequiredFields(qrBill, kRequired);
        }
        // No answer is tested here, so a refusal has to arrive as an exception. It skips both the
        // register and SetModalResult, and the input stays on screen.
        ConfirmAbort(QStringLiteral("Действительно хотите выполнить операцию %1 на сумму %2 ?")
                         .arg(qrBill->FBN(u"CorrectSignName")->AsString(), qrBill->FBN(u"CORRECT_SUM")->DisplayText()),
                     QMessageBox::No);
        // The result is set only after the register call returns, so mrOk means that the call
        // raised no error.
        Kkm().RegCorrectBill(FBill);
        SetModalResult(mrOk);
    } catch (...) {
        ShowDialogError(std::current_exception());
    }
}

bool TfrmCorrectBill::Exec(QWidget* owner)
{
    std::unique_ptr<TfrmCorrectBill> f(CreateForm<TfrmCorrectBill>(owner));
    return f->ShowModal() == mrOk;
}

void RegisterCorrectBillDialog()
{
    // The sale window opens the dialog by this name. The sale's arguments are not used, because
    // the correction has a record of its own.
    RegisterSaleDialog(QString::fromLatin1(kCorrectBillDlg),
                       [](QWidget* owner, TSaleDialogArgs&) { return TfrmCorrectBill::Exec(owner); });
}

} // namespace kel::pos
