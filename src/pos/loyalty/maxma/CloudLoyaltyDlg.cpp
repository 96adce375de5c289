/*
 * Builds the client window and turns its buttons and Enter keys into calls on the loyalty module.
 * Two records feed the controls: the module's tbDlg through dsClient, and the bill row through
 * dsBill. An action first flushes typed text into the record, then calls the module, then has
 * UpdateDlg reload the record. UpdateCtrls works out afresh what is open for input from the module
 * and the bill, so it has to run after a change to either.
 */
#include "CloudLoyaltyDlg.h"

#include "CloudLoyalty.h"
#include "loyalty/rest/PhoneEdit.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/dbctrls/FieldDataLink.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::pos {

TfrmCloudLoyalty::TfrmCloudLoyalty(TdmCloudLoyalty* Module, TDataSet* Bill, QWidget* owner)
    : TfrmLoyaltyClientDlg(Module, Bill, "frmCloudLoyalty", Module ? Module->DisplayName() : MaxmaName, owner),
      FModule(Module)
{
    // The client source has to exist before the AddField calls below, which bind their edits to
    // it.
    dsClient = AddSource("dsClient");

    plMain = new QWidget(this);
    plMain->setObjectName(QStringLiteral("plMain"));
    auto* v = new QVBoxLayout(plMain);

    lbOffline = AddAlertLine(QStringLiteral("Нет связи с сервером MAXMA"), "lbOffline", plMain);
    v->addWidget(lbOffline);

    auto* grid = new QGridLayout;
    v->addLayout(grid);
    int row = 0;
    edCARD_NUM = AddField(grid, row, new TDBEditEh(plMain), "edCARD_NUM", QStringLiteral("Номер карты"), dsClient,
                          "CARD_NUM");
    edPHONE = AddField(grid, row, new TDBPhoneEditEh(plMain), "edPHONE", QStringLiteral("Телефон моб"), dsClient, "PHONE");
    edFULL_NAME = AddField(grid, row, new TDBEditEh(plMain), "edFULL_NAME", QStringLiteral("ФИО"), dsClient, "FULL_NAME");
    edPROMO_CODE = AddField(grid, row, new TDBEditEh(plMain), "edPROMO_CODE", QStringLiteral("Промо-код"), dsClient,
                            "PROMO_CODE");

    QGridLayout* bonus = nullptr;
    gbBonus = AddBonusBox(plMain, bonus);
    int brow = 0;
    // These fields bind to dsBill, unlike the client fields above. The lambda shares brow by
    // reference, so the order of the calls is the order of the rows in the box.
    const auto number = [&](const char* name, const QString& caption, const char* field) {
        return AddField(bonus, brow, new TDBNumberEditEh(gbBonus), name, caption, dsBill, field);
    };
    edBONUS_BEFORE = number("edBONUS_BEFORE", QStringLiteral("Всего бонусов"), "BONUS_BEFORE");
    edBONUS_ENABLE = number("edBONUS_ENABLE", QStringLiteral("Доступно бонусов"), "BONUS_ENABLE");
    edBONUS_ADD = number("edBONUS_ADD", QStringLiteral("Начислить"), "BONUS_ADD");
    edBONUS_PAY = number("edBONUS_PAY", QStringLiteral("Списать"), "BONUS_PAY");
    // The check box spans both columns and takes its row by hand; without the brow++ the limit
    // field would land on the same row.
    bonus->addWidget(AddBonusActBox(gbBonus), brow++, 0, 1, 2);
    edBONUS_LIMIT = number("edBONUS_LIMIT", QStringLiteral("Списывать не более"), "BONUS_LIMIT");
    v->addWidget(gbBonus);

    // The actions and their buttons.
    actFindClient = AddAction("actFindClient", QStringLiteral("Поиск"), QStringLiteral("Поиск по телефону или номеру карты"));
    actNewClient = AddAction("actNewClient", QStringLiteral("Новый клиент"), QStringLiteral("Регистрация нового клиента"));
    actEditClient = AddAction("actEditClient", QStringLiteral("Редактировать"), QStringLiteral("Редактировать данные клиента"));
    actOnline = AddAction("actOnline", QStringLiteral("Онлайн"), QStringLiteral("Попробовать включить Клауд Лоялти"));
    actCheckPhone = AddAction("actCheckPhone", QStringLiteral("Проверка"), QStringLiteral("Проверка номера телефона"));

    auto* buttons = new QHBoxLayout;
    btnFindClient = AddButton(actFindClient, "btnFindClient", plMain);
    btnNewClient = AddButton(actNewClient, "btnNewClient", plMain);
    btnEditClient = AddButton(actEditClient, "btnEditClient", plMain);
    btnOnline = AddButton(actOnline, "btnOnline", plMain);
    for (QToolButton* b : {btnFindClient, btnNewClient, btnEditClient, btnOnline})
        buttons->addWidget(b);
    buttons->addStretch(1);
    v->addLayout(buttons);
    setCentralWidget(plMain);
    resize(400, 420);

    ConnectGuarded(actFindClient, [this] { FindClientClick(); });
    ConnectGuarded(actNewClient, [this] { NewClientClick(); });
    ConnectGuarded(actEditClient, [this] { EditClientClick(); });
    ConnectGuarded(actOnline, [this] { OnlineClick(); });
    // These are the four edits eventFilter compares with; an edit left out here would never reach
    // its Enter handling.
    for (QWidget* w : {static_cast<QWidget*>(edCARD_NUM), static_cast<QWidget*>(edPHONE),
                       static_cast<QWidget*>(edPROMO_CODE), static_cast<QWidget*>(edBONUS_LIMIT)})
        w->installEventFilter(this);

    // Opening: the client record filled anew and bound, the scanner subscribed.
    if (FModule) {
        // The opening passes true, while the reloads after an action pass false. The record is
        // filled before dsClient gets it, so the edits start with finished data.
        FModule->UpdateDlg(true);
        dsClient->SetDataSet(FModule->tbDlg);
    }
    AddScannerAction();
}

TfrmCloudLoyalty::~TfrmCloudLoyalty() = default;

void TfrmCloudLoyalty::Execute(TdmCloudLoyalty* Module, TDataSet* Bill) { RunModal<TfrmCloudLoyalty>(Module, Bill); }

// The controls are settled before the focus is placed. With a known client the cashier starts at
// the bonus check box, otherwise at the phone, since that is the input a search needs.
void TfrmCloudLoyalty::FormShow()
{
    TfrmBase::FormShow();
    UpdateCtrls();
    ShowBonusAct();
    if (FModule && FModule->ClientExist())
        chBONUS_ACT->setFocus(Qt::OtherFocusReason);
    else
        edPHONE->setFocus(Qt::OtherFocusReason);
}

// Closes the whole panel, then reopens single controls, so the order matters: the panel call
// placed last would lock everything again. The full name and the four point totals are not
// reopened and stay display only. Without a module both client and offline are false, which leaves
// card and phone open.
void TfrmCloudLoyalty::UpdateCtrls()
{
    const bool client = FModule && FModule->ClientExist();
    const bool offline = FModule && FModule->Offline();
    kel::pos::SetReadOnly(plMain, true, true);
    kel::pos::SetReadOnly(edPROMO_CODE, false, true);
    kel::pos::SetReadOnly({edCARD_NUM, static_cast<QWidget*>(edPHONE)}, client, true);
    // The check box asks the module whether points may be spent, while the limit asks the bill
    // whether spending is switched on. Ticking the box is therefore what opens the limit.
    kel::pos::SetReadOnly(chBONUS_ACT, !(FModule && FModule->CanBonusPay()), true);
    kel::pos::SetReadOnly(edBONUS_LIMIT, !BillBonusAct(), true);
    actFindClient->setEnabled(!client);
    actNewClient->setEnabled(!client);
    actScanner->setEnabled(!client);
    actEditClient->setEnabled(client);
    actOnline->setEnabled(offline);
    lbOffline->setVisible(offline);
}

// Whatever the action's end, the controls follow the client, the bill and the link.
auto TfrmCloudLoyalty::RenewOnExit()
{
    // Fires on early returns and exceptions too. The caller must hold the result in a named
    // variable, because a discarded guard would run at once, before the action. The deduced return
    // type also requires this definition to stay above its callers.
    return qScopeGuard([this] {
        UpdateCtrls();
        ShowBonusAct();
    });
}

// Moves text still sitting in an edit into tbDlg, so that the handlers read what the cashier sees.
// Without a module dsClient has no data set and nothing happens.
void TfrmCloudLoyalty::ApplyClientInput()
{
    if (TDataSet* t = dsClient->DataSet(); t && t->Active())
        t->TryUpdateRecord();
}

// Searches by the typed card and phone, and offers registration when nothing is found. If both are
// filled, the message names the card only.
void TfrmCloudLoyalty::FindClientClick()
{
    if (!FModule)
        return;
    const auto renew = RenewOnExit();
    ApplyClientInput();
    TDataSet* t = FModule->tbDlg;
    const QString card = t->FBN(u"CARD_NUM")->AsString().trimmed();
    const QString phone = t->FBN(u"PHONE")->AsString().trimmed();
    if (FModule->FindClient(card, phone)) {
        FModule->UpdateDlg(false);
        return;
    }
    QString text = card.isEmpty() ? QStringLiteral("Клиент с телефоном %1 не найден.").arg(phone)
                                  : QStringLiteral("Клиент с номером карты %1 не найден.").arg(card);
    text += QStringLiteral(" Зарегистрировать нового клиента?");
    // No is the default button, so a further Enter at the question does not register anybody by
    // accident.
    if (MessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    NewClientClick();
}

// Reached from its own button and from a failed search, so it flushes the input itself. If
// NewClient returns false the record is not reloaded, and the typed card and phone stay for
// another try.
void TfrmCloudLoyalty::NewClientClick()
{
    if (!FModule)
        return;
    const auto renew = RenewOnExit();
    ApplyClientInput();
    TDataSet* t = FModule->tbDlg;
    if (FModule->NewClient(t->FBN(u"CARD_NUM")->AsString(), t->FBN(u"PHONE")->AsString()))
        FModule->UpdateDlg(false);
}

// Needs no flush of card and phone: UpdateCtrls enables this action only with a client, when both
// are read-only.
void TfrmCloudLoyalty::EditClientClick()
{
    if (!FModule)
        return;
    const auto renew = RenewOnExit();
    if (FModule->EditClient())
        FModule->UpdateDlg(false);
}

// The result of TryOnline is not read here; the guard asks Offline() again, and that decides the
// label and the button.
void TfrmCloudLoyalty::OnlineClick()
{
    if (!FModule)
        return;
    const auto renew = RenewOnExit();
    // A failure goes to the application's display; the label stays.
    FModule->TryOnline();
}

// Ignored once a client is known, so a stray scan cannot overwrite the card. A record in browse
// state is put into edit first; one already being edited keeps its other input. The search is not
// called from here.
void TfrmCloudLoyalty::TakeScannedCode(const QString& Code)
{
    if (!FModule || Code.isEmpty() || FModule->ClientExist())
        return;
    TDataSet* t = FModule->tbDlg;
    if (!t || !t->Active())
        return;
    if (t->State() == dsBrowse)
        t->Edit();
    t->FBN(u"CARD_NUM")->SetText(Code);
}

// Posts the limit only if it really changed, since a post makes the bill be calculated again. With
// an old limit of 500, typing 500 ends in Cancel, typing 300 is posted, and typing -5 is cleared
// to null and posted as no limit.
void TfrmCloudLoyalty::ApplyLimit()
{
    if (!BillActive())
        return;
    // Must come before the Editing check, which would otherwise miss text not yet moved into the
    // field.
    edBONUS_LIMIT->DataLink().UpdateRecord();
    if (!Editing(FBill))
        return;
    TField* limit = FBill->FBN(u"BONUS_LIMIT");
    // No limit: an empty input, or 0 and less.
    if (!limit->IsNull() && limit->AsInteger() <= 0)
        limit->Clear();
    if (limit->Value() == limit->OldValue()) {
        FBill->Cancel();
        return;
    }
    PostBill();
}

// Renews the controls itself instead of using RenewOnExit, because after a refusal the record must
// be reloaded before they are worked out. The exception is passed on to the guard around the call
// in eventFilter.
void TfrmCloudLoyalty::ApplyPromoCode()
{
    if (!FModule)
        return;
    try {
        edPROMO_CODE->DataLink().UpdateRecord();
    } catch (...) {
        // Refused: the field keeps its value, and the window shows what the bill now holds.
        edPROMO_CODE->DataLink().Reset();
        FModule->UpdateDlg(false);
        UpdateCtrls();
        throw;
    }
    UpdateCtrls();
    ShowBonusAct();
}

// Enter in one of the four edits runs that edit's action and is consumed, so it goes no further.
// Other events go to the base class.
bool TfrmCloudLoyalty::eventFilter(QObject* o, QEvent* e)
{
    if (IsEnter(e)) {
        if (o == edCARD_NUM || o == edPHONE) {
            // With a client set both edits are read-only: Enter is still swallowed, but no search
            // starts.
            if (!IsReadOnly(static_cast<QWidget*>(o)))
                GuardDataSlot([this] { FindClientClick(); });
            return true;
        }
        if (o == edPROMO_CODE) {
            GuardDataSlot([this] { ApplyPromoCode(); });
            return true;
        }
        if (o == edBONUS_LIMIT) {
            GuardDataSlot([this] {
                ApplyLimit();
                UpdateCtrls();
            });
            return true;
        }
    }
    return TfrmBase::eventFilter(o, e);
}

// Either step does nothing when its data set is missing or inactive, so a window without a module
// or bill passes through. The second may post the bill.
void TfrmCloudLoyalty::ApplyPending()
{
    // Pending input of the client fields and of the bill.
    ApplyClientInput();
    ApplyLimit();
}

} // namespace kel::pos
