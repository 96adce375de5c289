/*
 * Builds the loyalty window and turns the cashier's actions into calls of the module. The earned
 * points come from the bill row, the client and the points to pay from the module's card record.
 * The find, check and edit handlers end in UpdateCtrls, even when the module raises an error. A
 * typed points limit takes a longer path: the editor's hook stores the text, and ApplyPendingLimit
 * later parses it, writes BONUS_LIMIT and refreshes the bill.
 */
#include "AptekaLoyaltyDlg.h"

#include "AptekaLoyalty.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/rest/PhoneEdit.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/dbctrls/FieldDataLink.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>


namespace kel::pos {

TfrmAptekaLoyalty::TfrmAptekaLoyalty(TdmAptekaLoyalty* Module, TDataSet* Bill, QWidget* owner)
    : TfrmLoyaltyClientDlg(Module, Bill, "frmAptekaLoyalty", QStringLiteral("Аптека Лоялти"), owner), FModule(Module)
{
    dsCard = AddSource("dsCard");

    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("plMain"));
    auto* v = new QVBoxLayout(main);

    // The points.
    QGridLayout* bonus = nullptr;
    gbBonus = AddBonusBox(main, bonus);
    edBONUS_BEFORE = BindField(new TDBNumberEditEh(gbBonus), "edBONUS_BEFORE", dsBill, "BONUS_BEFORE");
    AddLabelled(bonus, 0, 0, QStringLiteral("Начислено ранее"), edBONUS_BEFORE);
    edBONUS_ADD = BindField(new TDBNumberEditEh(gbBonus), "edBONUS_ADD", dsBill, "BONUS_ADD");
    AddLabelled(bonus, 1, 0, QStringLiteral("Начислить"), edBONUS_ADD);
    bonus->addWidget(AddBonusActBox(gbBonus), 2, 0, 1, 2);
    // Shows BONUS_PAY of the card record, while text typed here ends up in BONUS_LIMIT through the
    // hook set below.
    edBONUS_PAY = BindField(new TDBNumberEditEh(gbBonus), "edBONUS_PAY", dsCard, "BONUS_PAY");
    AddLabelled(bonus, 3, 0, QStringLiteral("Списать"), edBONUS_PAY);
    v->addWidget(gbBonus);

    // The client.
    plClient = new QWidget(main);
    plClient->setObjectName(QStringLiteral("plClient"));
    auto* client = new QGridLayout(plClient);
    client->setContentsMargins(0, 0, 0, 0);
    edMobile = BindField(new TDBPhoneEditEh(plClient), "edMobile", dsCard, "Mobile");
    edMobile->setMaxLength(TDBPhoneEditEh::MaxLength);
    AddLabelled(client, 0, 0, QStringLiteral("Телефон моб"), edMobile);
    actFindClient = AddAction("actFindClient", QStringLiteral("Поиск"), QStringLiteral("Поиск по телефону"));
    actCheckPhone = AddAction("actCheckPhone", QStringLiteral("Проверка"), QStringLiteral("Проверка телефона"));
    actEditClient = AddAction("actEditClient", QStringLiteral("Клиент"), QStringLiteral("Ввод информации о клиенте"));
    btnFindClient = AddButton(actFindClient, "btnFindClient", plClient);
    btnCheckPhone = AddButton(actCheckPhone, "btnCheckPhone", plClient);
    auto* phoneButtons = new QHBoxLayout;
    phoneButtons->addWidget(btnFindClient);
    phoneButtons->addWidget(btnCheckPhone);
    client->addLayout(phoneButtons, 0, 2);
    edCardNumber = BindField(new TDBEditEh(plClient), "edCardNumber", dsCard, "CardNumber");
    AddLabelled(client, 1, 0, QStringLiteral("Номер карты"), edCardNumber);
    edFIO = BindField(new TDBEditEh(plClient), "edFIO", dsCard, "FIO");
    AddLabelled(client, 2, 0, QStringLiteral("ФИО"), edFIO);
    btnEditClient = AddButton(actEditClient, "btnEditClient", plClient);
    client->addWidget(btnEditClient, 2, 2);
    mmPersonalMessage = BindField(new TDBMemoEh(plClient), "mmPersonalMessage", dsCard, "PersonalMessage");
    AddLabelled(client, 3, 0, QStringLiteral("Сообщение клиенту"), mmPersonalMessage);
    mmCashierMessage = BindField(new TDBMemoEh(plClient), "mmCashierMessage", dsCard, "CashierMessage");
    AddLabelled(client, 4, 0, QStringLiteral("Сообщение кассиру"), mmCashierMessage);
    v->addWidget(plClient);

    lbIncorrectClient = AddAlertLine(QStringLiteral("Неполные данные о клиенте!"), "lbIncorrectClient", main);
    v->addWidget(lbIncorrectClient);
    setCentralWidget(main);
    resize(460, 480);

    // The tab order of the table above.
    QWidget* order[] = {edBONUS_BEFORE, edBONUS_ADD, chBONUS_ACT, edBONUS_PAY, edMobile, btnFindClient, btnCheckPhone,
                        edCardNumber, edFIO, btnEditClient, mmPersonalMessage, mmCashierMessage};
    // Qt sets the tab order pair by pair, so the loop starts at 1 and links each control to the
    // one before it: twelve controls give eleven pairs.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    ConnectGuarded(actFindClient, [this] { FindClientClick(); });
    ConnectGuarded(actCheckPhone, [this] { CheckPhoneClick(); });
    ConnectGuarded(actEditClient, [this] { EditClientClick(); });
    edMobile->installEventFilter(this);
    edBONUS_PAY->installEventFilter(this);
    // A value typed into "Списать" is the limit of points, never the points themselves.
    edBONUS_PAY->DataLink().OnUpdateData = [this] {
        // The text is copied because a later Reset of the link puts the field's value back into
        // the editor.
        FLimitText = edBONUS_PAY->text();
        // The flag, not the text, says that something was typed: an empty text with the flag set
        // clears the limit.
        FLimitPending = true;
    };

    // Creation: the card source takes the module's card record.
    if (FModule)
        dsCard->SetDataSet(FModule->tbCard);
}

TfrmAptekaLoyalty::~TfrmAptekaLoyalty() = default;

void TfrmAptekaLoyalty::Execute(TdmAptekaLoyalty* Module, TDataSet* Bill) { RunModal<TfrmAptekaLoyalty>(Module, Bill); }

// The order matters. The fields are first made read-only, then AutoEditClient may change the card
// record, and only then does UpdateCtrls open the phone if there is still no card. The focus is
// chosen last, from the record as it is by then.
void TfrmAptekaLoyalty::FormShow()
{
    TfrmBase::FormShow();
    // The client panel shows; only the phone of a bill without a card is typed (below).
    kel::pos::SetReadOnly({static_cast<QWidget*>(edMobile), edCardNumber, edFIO, mmPersonalMessage, mmCashierMessage},
                          true, true);
    kel::pos::SetReadOnly({static_cast<QWidget*>(edBONUS_BEFORE), edBONUS_ADD}, true, true);
    ShowBonusAct();
    if (FModule)
        GuardDataSlot([this] { FModule->AutoEditClient(); });
    UpdateCtrls();
    const bool noCard = !FModule || !FModule->tbCard->Active() || FModule->tbCard->FBN(u"CardNumber")->AsString().isEmpty();
    if (noCard)
        edMobile->setFocus(Qt::OtherFocusReason);
    else
        chBONUS_ACT->setFocus(Qt::OtherFocusReason);
}

// Without a card only the search is open and the phone can be typed. With a card the phone is
// locked, and NeedCheckPhone decides between the other two actions: while it is true the check is
// enabled and the client card is not.
void TfrmAptekaLoyalty::UpdateCtrls()
{
    if (!FModule)
        return;
    TMemTable* card = FModule->tbCard;
    const bool hasCard = card->Active() && !card->FBN(u"CardNumber")->AsString().isEmpty();
    kel::pos::SetReadOnly(chBONUS_ACT, !FModule->CanBonusPay(), true);
    kel::pos::SetReadOnly(edMobile, hasCard, true);
    lbIncorrectClient->setVisible(FModule->IncorrectClientData());
    kel::pos::SetReadOnly(edBONUS_PAY, !BillBonusAct(), true);
    const bool needCheck = FModule->NeedCheckPhone();
    actFindClient->setEnabled(!hasCard);
    actEditClient->setEnabled(hasCard && !needCheck);
    actCheckPhone->setEnabled(needCheck);
}

void TfrmAptekaLoyalty::FindClientClick()
{
    // Declared before the early return and the module call, so the controls are refreshed on each
    // way out, including an exception.
    const auto update = qScopeGuard([this] { UpdateCtrls(); });
    // Enter in the phone field calls this method directly and bypasses the action, so its enabled
    // state is tested here too.
    if (!FModule || !actFindClient->isEnabled())
        return;
    // Moves the typed phone into tbCard before the module is called.
    edMobile->DataLink().UpdateRecord();
    FModule->FindClient();
}

void TfrmAptekaLoyalty::CheckPhoneClick()
{
    const auto update = qScopeGuard([this] { UpdateCtrls(); });
    if (FModule && actCheckPhone->isEnabled())
        FModule->CheckPhone();
}

void TfrmAptekaLoyalty::EditClientClick()
{
    const auto update = qScopeGuard([this] { UpdateCtrls(); });
    if (FModule && actEditClient->isEnabled())
        FModule->EditClient();
}

void TfrmAptekaLoyalty::BeforeBonusPay()
{
    if (FModule)
        FModule->CheckPhone();
}

// UpdateRecord fires the hook that stores the text, ApplyPendingLimit consumes it, and Reset shows
// the field's own value again. If the text is rejected, the exception skips the Reset and the
// typed text stays visible.
void TfrmAptekaLoyalty::CommitBonusPay()
{
    edBONUS_PAY->DataLink().UpdateRecord();
    ApplyPendingLimit();
    edBONUS_PAY->DataLink().Reset();
}

// Turns the stored text into the limit: "200" gives 200; an empty text, "0" or "-5" gives null;
// "12,5" raises the warning. Does nothing when no text is pending, so several events may call it
// for the same input.
void TfrmAptekaLoyalty::ApplyPendingLimit()
{
    if (!FLimitPending || !FModule)
        return;
    // Cleared before the parsing, so a rejected text warns once and not again on the next focus
    // loss.
    FLimitPending = false;
    TMemTable* card = FModule->tbCard;
    if (!card->Active())
        return;
    // 0 or less: no limit.
    QVariant value;
    const QString text = FLimitText.trimmed();
    if (!text.isEmpty()) {
        bool ok = false;
        const int typed = text.toInt(&ok);
        if (!ok)
            throw EWarning(QStringLiteral("\"%1\" не является целым числом").arg(text));
        if (typed > 0)
            value = typed;
    }
    TField* limit = card->FBN(u"BONUS_LIMIT");
    const QVariant old = limit->Value();
    // Null equals only null: null and null or 200 and 200 are unchanged, null and 200 differ. An
    // unchanged limit is neither posted nor followed by a bill refresh.
    if (old.isNull() == value.isNull() && (value.isNull() || old.toInt() == value.toInt())) {
        edBONUS_PAY->DataLink().Reset();
        return;
    }
    if (card->State() == dsBrowse)
        card->Edit();
    limit->SetValue(value);
    card->Post();
    RefreshBill();
}

// Enter is consumed in both fields, even when the phone is read-only and no search starts.
bool TfrmAptekaLoyalty::eventFilter(QObject* o, QEvent* e)
{
    if (IsEnter(e)) {
        if (o == edMobile) {
            if (!IsReadOnly(edMobile))
                GuardDataSlot([this] { FindClientClick(); });
            return true;
        }
        if (o == edBONUS_PAY) {
            GuardDataSlot([this] {
                const auto update = qScopeGuard([this] { UpdateCtrls(); });
                CommitBonusPay();
            });
            return true;
        }
    }
    // The filter sees the focus loss before the editor does. The zero timer lets the editor store
    // its text first; after an Enter the flag is already down and the call does nothing.
    if (o == edBONUS_PAY && e->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, [this] { GuardDataSlot([this] { ApplyPendingLimit(); }); });
    return TfrmBase::eventFilter(o, e);
}

// The pending editor text goes into the record first, which may also fire the limit's hook. A
// changed limit posts the record itself, so the last step finds it in browse state; otherwise that
// step posts the remaining edits, such as a typed phone.
void TfrmAptekaLoyalty::ApplyPending()
{
    if (!FModule)
        return;
    FModule->tbCard->TryUpdateRecord();
    ApplyPendingLimit();
    if (FModule->tbCard->Active() && FModule->tbCard->State() != dsBrowse)
        FModule->tbCard->Post();
}

} // namespace kel::pos
