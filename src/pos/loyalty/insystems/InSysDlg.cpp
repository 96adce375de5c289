/*
 * Runs the loyalty window of one bill: a card search, a switch for paying with points, and a limit
 * on the points paid. Card and owner fields are bound to the module's tables, point fields to the
 * bill row. A search or questionnaire call goes to the module, and UpdateCtrls then works out
 * again which controls may be edited. Points typed into the write-off box do not go to the field
 * it shows: they pass through OnWrite to PayWrite, which stores them as BONUS_LIMIT and posts the
 * bill. FModule may be null, so the methods check it before use.
 */
#include "InSysDlg.h"

#include "InSystems.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/rest/PhoneEdit.h"
#include "money/Money.h"
#include "receipt/SaleWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::pos {

void TInSysPayEdit::WriteValue()
{
    // Without a handler the edit behaves as its base does and writes its own field.
    if (OnWrite)
        OnWrite(text());
    else
        TDBNumberEditEh::WriteValue();
}

TfrmInSysDlg::TfrmInSysDlg(TdmInSystems* Module, TDataSet* Bill, QWidget* owner)
    : TfrmLoyaltyClientDlg(Module, Bill, "frmInSysDlg", QStringLiteral("Инсистемс"), owner), FModule(Module)
{
    dsCard = AddSource("dsCard");
    dsClient = AddSource("dsClient");

    plMain = new QWidget(this);
    plMain->setObjectName(QStringLiteral("plMain"));
    auto* v = new QVBoxLayout(plMain);
    auto* grid = new QGridLayout;
    v->addLayout(grid);
    int row = 0;
    edFIO = AddField(grid, row, new TDBEditEh(plMain), "edFIO", QStringLiteral("ФИО"), dsClient, "FullName");
    edPhone = AddField(grid, row, new TDBPhoneEditEh(plMain), "edPhone", QStringLiteral("Телефон"), dsClient, "Phone");
    edBirthday = AddField(grid, row, new TDBEditEh(plMain), "edBirthday", QStringLiteral("День рождения"), dsClient,
                          "Birthday");
    chIsActivated = new TDBCheckBoxEh(plMain);
    chIsActivated->setObjectName(QStringLiteral("chIsActivated"));
    chIsActivated->setText(QStringLiteral("Активирована?"));
    chIsActivated->SetDataSource(dsCard);
    chIsActivated->SetDataField(QStringLiteral("IsActivated"));
    grid->addWidget(chIsActivated, row++, 1);
    edScanCode = AddField(grid, row, new TDBEditEh(plMain), "edScanCode", QStringLiteral("Штрих-код карты"), dsCard,
                          "ScanCode");

    QGridLayout* bonus = nullptr;
    gbBonus = AddBonusBox(plMain, bonus);
    int brow = 0;
    edBONUS_BEFORE = AddField(bonus, brow, new TDBNumberEditEh(gbBonus), "edBONUS_BEFORE",
                              QStringLiteral("Начислено ранее"), dsBill, "BONUS_BEFORE");
    edBONUS_ADD = AddField(bonus, brow, new TDBNumberEditEh(gbBonus), "edBONUS_ADD", QStringLiteral("Начислить"), dsBill,
                           "BONUS_ADD");
    bonus->addWidget(AddBonusActBox(gbBonus), brow++, 0, 1, 2);
    edBONUS_PAY = AddField(bonus, brow, new TInSysPayEdit(gbBonus), "edBONUS_PAY", QStringLiteral("Списать"), dsBill,
                           "BONUS_PAY");
    edBONUS_PAY->OnWrite = [this](const QString& text) { PayWrite(text); };
    v->addWidget(gbBonus);

    actFind = AddAction("actFind", QStringLiteral("Поиск"), QString());
    actClient = AddAction("actClient", QStringLiteral("Анкета"), QStringLiteral("Анкета клиента"));
    AddScannerAction();

    auto* buttons = new QHBoxLayout;
    btnFind = AddButton(actFind, "btnFind", plMain);
    btnClient = AddButton(actClient, "btnClient", plMain);
    buttons->addWidget(btnFind);
    buttons->addWidget(btnClient);
    buttons->addStretch(1);
    v->addLayout(buttons);
    setCentralWidget(plMain);
    resize(380, 400);

    ConnectGuarded(actFind, [this] { FindClick(); });
    ConnectGuarded(actClient, [this] { ClientClick(); });
    for (QWidget* w : {static_cast<QWidget*>(edScanCode), static_cast<QWidget*>(edPhone),
                       static_cast<QWidget*>(edBONUS_PAY)})
        w->installEventFilter(this);

    // At creation the card and owner are bound to the module's tables; any change of the card
    // shows the bill's write-off mark and the card's activation colour again.
    if (FModule) {
        dsCard->SetDataSet(FModule->tbCard);
        dsClient->SetDataSet(FModule->tbClient);
    }
    // Connected after the tables are assigned, so the assignments above do not call CardChanged;
    // FormShow makes the first call.
    connect(dsCard, &TDataSource::fieldChanged, this, [this] { CardChanged(); });
    connect(dsCard, &TDataSource::currentRowChanged, this, [this] { CardChanged(); });
    connect(dsCard, &QAbstractItemModel::modelReset, this, [this] { CardChanged(); });
}

TfrmInSysDlg::~TfrmInSysDlg() = default;

// A row alone is not a card: TakeScannedCode may have appended one that holds just a scan code.
// Only a non-null Id counts, and an absent module or a closed table gives false.
bool TfrmInSysDlg::CardFound() const
{
    const TDataSet* t = FModule ? FModule->tbCard : nullptr;
    return t && t->Active() && !t->IsEmpty() && !t->FBN(u"Id")->IsNull();
}

void TfrmInSysDlg::FormShow()
{
    TfrmBase::FormShow();
    ShowBonusAct();
    UpdateCtrls();
    CardChanged();
    // Relies on UpdateCtrls having set the read-only states. With no card the phone gets the
    // focus; with a card found it is locked, so the focus moves to the write-off switch or, if
    // that is locked too, to the questionnaire button.
    if (!IsReadOnly(edPhone))
        edPhone->setFocus(Qt::OtherFocusReason);
    else if (!IsReadOnly(chBONUS_ACT))
        chBONUS_ACT->setFocus(Qt::OtherFocusReason);
    else if (actClient->isEnabled())
        btnClient->setFocus(Qt::OtherFocusReason);
}

void TfrmInSysDlg::UpdateCtrls()
{
    const bool found = CardFound();
    // Everything is locked first and then opened selectively, so a new data control in plMain
    // stays read-only until a line is added for it. The order must stay: this call placed last
    // would lock the edits again.
    kel::pos::SetReadOnly(plMain, true, true);
    kel::pos::SetReadOnly({static_cast<QWidget*>(edScanCode), static_cast<QWidget*>(edPhone)}, found, true);
    kel::pos::SetReadOnly(chBONUS_ACT, !(FModule && FModule->CanBonusPay()), true);
    kel::pos::SetReadOnly(edBONUS_PAY, !BillBonusAct(), true);
    actFind->setEnabled(!found);
    actScanner->setEnabled(!found);
    actClient->setEnabled(found);
}

void TfrmInSysDlg::CardChanged()
{
    ShowBonusAct();
    // "Активирована?" in blue while ticked, in the window's text colour otherwise.
    const TDataSet* card = FModule ? FModule->tbCard : nullptr;
    const bool activated = card && card->Active() && !card->IsEmpty() && card->FBN(u"IsActivated")->AsBoolean();
    QPalette p = chIsActivated->palette();
    p.setColor(QPalette::WindowText, activated ? QColor(Qt::blue) : palette().color(QPalette::WindowText));
    p.setColor(QPalette::ButtonText, activated ? QColor(Qt::blue) : palette().color(QPalette::ButtonText));
    chIsActivated->setPalette(p);
}

// The InSystems window needs the sale window: without one the change is reported.
void TfrmInSysDlg::RefreshBill() { NeedSaleWindow().RefreshBill(0); }

void TfrmInSysDlg::FindClick()
{
    if (!FModule)
        return;
    // Runs on each way out, the warning below and an exception from the search included, so the
    // controls match the card's state afterwards.
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    // Posting comes before reading, so that the search uses what was just typed.
    FModule->tbCard->TryPost();
    FModule->tbClient->TryPost();
    const QString scan = FModule->tbCard->FBN(u"ScanCode")->AsString().trimmed();
    const QString phone = FModule->tbClient->FBN(u"Phone")->AsString().trimmed();
    if (scan.isEmpty() && phone.isEmpty())
        throw EWarning(QStringLiteral("Надо указать телефон или штрих-код карты"));
    FModule->FindClient(scan, phone);
}

void TfrmInSysDlg::TakeScannedCode(const QString& Code)
{
    if (!FModule || Code.isEmpty() || CardFound())
        return;
    TDataSet* t = FModule->tbCard;
    if (!t->Active())
        return;
    // An empty table gets a new row and a browsed row is put into edit; a row already being edited
    // or inserted is taken as it is. The code is not posted here, FindClick does that.
    if (t->IsEmpty())
        t->Append();
    else if (t->State() == dsBrowse)
        t->Edit();
    t->FBN(u"ScanCode")->SetAsString(Code);
}

void TfrmInSysDlg::ClientClick()
{
    if (!FModule)
        return;
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->ShowClientDlg();
}

// Turns the typed text into the bill's limit of points. "150.75" is rounded down to 150 and
// stored; "0.5" becomes 0 and so clears the limit; text that is no number raises EWarning before
// the limit is touched.
void TfrmInSysDlg::PayWrite(const QString& Text)
{
    if (!BillActive())
        return;
    // 0 and below (and an empty input) mean no limit.
    QVariant value;
    const QString t = Text.trimmed();
    if (!t.isEmpty()) {
        const std::optional<Money> m = Money::parse(t);
        if (!m)
            throw EWarning(QStringLiteral("\"%1\" не является числом").arg(t));
        const qint64 points = m->roundDown(0).toScaled(0);
        if (points > 0)
            value = points;
    }
    TField* limit = FBill->FBN(u"BONUS_LIMIT");
    // Two nulls are the same, a null and a number are not, and two numbers are compared as whole
    // points. With 150 stored, typing 150.20 changes nothing.
    const bool same = limit->IsNull() ? value.isNull() : (!value.isNull() && limit->AsLargeInt() == value.toLongLong());
    if (same) {
        // Nothing to change: the typed text gives way to what the bill holds.
        if (Editing(FBill) && !FBill->Modified())
            FBill->Cancel();
        edBONUS_PAY->DataLink().Reset();
        return;
    }
    if (FBill->State() == dsBrowse)
        FBill->Edit();
    limit->SetValue(value);
    PostBill();
}

void TfrmInSysDlg::ApplyPending()
{
    if (Editing(FBill))
        edBONUS_PAY->DataLink().UpdateRecord();
}

bool TfrmInSysDlg::eventFilter(QObject* o, QEvent* e)
{
    if (IsEnter(e)) {
        if (o == edScanCode || o == edPhone) {
            if (!IsReadOnly(static_cast<QWidget*>(o)))
                actFind->trigger();
            // Enter is swallowed even when the edit is read-only, so it goes no further in the
            // window.
            return true;
        }
        if (o == edBONUS_PAY) {
            // PayWrite can raise EWarning, and Qt does not support exceptions leaving an event
            // handler, hence the guard. UpdateCtrls runs on failure as well.
            GuardDataSlot([this] {
                const auto renew = qScopeGuard([this] { UpdateCtrls(); });
                ApplyPending();
            });
            return true;
        }
    }
    return TfrmBase::eventFilter(o, e);
}

} // namespace kel::pos
