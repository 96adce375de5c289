#include "CloudLoyaltyDlg.h"

#include "CloudLoyalty.h"
#include "PhoneEdit.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "receipt/SaleWindow.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/dbctrls/FieldDataLink.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace kel::pos {

namespace {
const QString kNotGiven = QStringLiteral("Не указано");

bool IsEnter(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}
} // namespace

TfrmCloudLoyalty::TfrmCloudLoyalty(TdmCloudLoyalty* Module, TDataSet* Bill, QWidget* owner)
    : TfrmBase(owner), FModule(Module), FBill(Bill)
{
    setObjectName(QStringLiteral("frmCloudLoyalty"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);

    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsClient = new TDataSource(this);
    dsClient->setObjectName(QStringLiteral("dsClient"));

    plMain = new QWidget(this);
    plMain->setObjectName(QStringLiteral("plMain"));
    auto* v = new QVBoxLayout(plMain);

    lbOffline = new QLabel(QStringLiteral("Нет связи с сервером MAXMA"), plMain);
    lbOffline->setObjectName(QStringLiteral("lbOffline"));
    lbOffline->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lbOffline->setVisible(false);
    v->addWidget(lbOffline);

    auto* grid = new QGridLayout;
    v->addLayout(grid);
    int row = 0;
    const auto place = [&](TDBEditEh* ed, const char* name, const QString& caption, TDataSource* source,
                           const char* field, QGridLayout* into, int& at) {
        ed->setObjectName(QString::fromLatin1(name));
        ed->SetDataSource(source);
        ed->SetDataField(QString::fromLatin1(field));
        ed->setPlaceholderText(kNotGiven);
        auto* label = new QLabel(caption, ed->parentWidget());
        label->setBuddy(ed);
        into->addWidget(label, at, 0);
        into->addWidget(ed, at, 1);
        ++at;
    };
    edCARD_NUM = new TDBEditEh(plMain);
    place(edCARD_NUM, "edCARD_NUM", QStringLiteral("Номер карты"), dsClient, "CARD_NUM", grid, row);
    edPHONE = new TDBPhoneEditEh(plMain);
    place(edPHONE, "edPHONE", QStringLiteral("Телефон моб"), dsClient, "PHONE", grid, row);
    edFULL_NAME = new TDBEditEh(plMain);
    place(edFULL_NAME, "edFULL_NAME", QStringLiteral("ФИО"), dsClient, "FULL_NAME", grid, row);
    edPROMO_CODE = new TDBEditEh(plMain);
    place(edPROMO_CODE, "edPROMO_CODE", QStringLiteral("Промо-код"), dsClient, "PROMO_CODE", grid, row);

    gbBonus = new QGroupBox(QStringLiteral("Бонусы"), plMain);
    gbBonus->setObjectName(QStringLiteral("gbBonus"));
    auto* bonus = new QGridLayout(gbBonus);
    int brow = 0;
    const auto number = [&](const char* name, const QString& caption, const char* field) {
        auto* ed = new TDBNumberEditEh(gbBonus);
        place(ed, name, caption, dsBill, field, bonus, brow);
        return ed;
    };
    edBONUS_BEFORE = number("edBONUS_BEFORE", QStringLiteral("Всего бонусов"), "BONUS_BEFORE");
    edBONUS_ENABLE = number("edBONUS_ENABLE", QStringLiteral("Доступно бонусов"), "BONUS_ENABLE");
    edBONUS_ADD = number("edBONUS_ADD", QStringLiteral("Начислить"), "BONUS_ADD");
    edBONUS_PAY = number("edBONUS_PAY", QStringLiteral("Списать"), "BONUS_PAY");
    chBONUS_ACT = new QCheckBox(QStringLiteral("Списывать?"), gbBonus);
    chBONUS_ACT->setObjectName(QStringLiteral("chBONUS_ACT"));
    bonus->addWidget(chBONUS_ACT, brow++, 0, 1, 2);
    edBONUS_LIMIT = number("edBONUS_LIMIT", QStringLiteral("Списывать не более"), "BONUS_LIMIT");
    v->addWidget(gbBonus);

    // The actions and their buttons.
    const auto action = [this](const char* name, const QString& caption, const QString& hint) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setStatusTip(hint);
        addAction(a);
        return a;
    };
    actFindClient = action("actFindClient", QStringLiteral("Поиск"), QStringLiteral("Поиск по телефону или номеру карты"));
    actNewClient = action("actNewClient", QStringLiteral("Новый клиент"), QStringLiteral("Регистрация нового клиента"));
    actEditClient = action("actEditClient", QStringLiteral("Редактировать"), QStringLiteral("Редактировать данные клиента"));
    actOnline = action("actOnline", QStringLiteral("Онлайн"), QStringLiteral("Попробовать включить Клауд Лоялти"));
    actCheckPhone = action("actCheckPhone", QStringLiteral("Проверка"), QStringLiteral("Проверка номера телефона"));
    actScanner = CreateScannerAction(this);
    actClose = action("actClose", QString(), QString());
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](QAction* a, const char* name) {
        auto* b = new QToolButton(plMain);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(b);
        return b;
    };
    btnFindClient = button(actFindClient, "btnFindClient");
    btnNewClient = button(actNewClient, "btnNewClient");
    btnEditClient = button(actEditClient, "btnEditClient");
    btnOnline = button(actOnline, "btnOnline");
    buttons->addStretch(1);
    v->addLayout(buttons);
    setCentralWidget(plMain);
    resize(400, 420);

    const auto guarded = [this](void (TfrmCloudLoyalty::*slot)()) {
        return [this, slot] { GuardDataSlot([this, slot] { (this->*slot)(); }); };
    };
    connect(actFindClient, &QAction::triggered, this, guarded(&TfrmCloudLoyalty::FindClientClick));
    connect(actNewClient, &QAction::triggered, this, guarded(&TfrmCloudLoyalty::NewClientClick));
    connect(actEditClient, &QAction::triggered, this, guarded(&TfrmCloudLoyalty::EditClientClick));
    connect(actOnline, &QAction::triggered, this, guarded(&TfrmCloudLoyalty::OnlineClick));
    connect(actScanner, &QAction::triggered, this, guarded(&TfrmCloudLoyalty::ScannerClick));
    connect(actClose, &QAction::triggered, this, guarded(&TfrmCloudLoyalty::CloseClick));
    connect(chBONUS_ACT, &QCheckBox::clicked, this, guarded(&TfrmCloudLoyalty::BonusActClick));
    for (QWidget* w : {static_cast<QWidget*>(edCARD_NUM), static_cast<QWidget*>(edPHONE),
                       static_cast<QWidget*>(edPROMO_CODE), static_cast<QWidget*>(edBONUS_LIMIT)})
        w->installEventFilter(this);

    // Opening: the client record filled anew and bound, the scanner subscribed.
    if (FModule) {
        FModule->UpdateDlg(true);
        dsClient->SetDataSet(FModule->tbDlg);
        setWindowTitle(FModule->DisplayName());
    } else {
        setWindowTitle(MaxmaName);
    }
    dsBill->SetDataSet(FBill);
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
}

TfrmCloudLoyalty::~TfrmCloudLoyalty() = default;

void TfrmCloudLoyalty::Execute(TdmCloudLoyalty* Module, TDataSet* Bill)
{
    std::unique_ptr<TfrmCloudLoyalty> dlg(CreateForm<TfrmCloudLoyalty>(Module, Bill, nullptr));
    dlg->ShowModal();
}

int TfrmCloudLoyalty::ShowModal() { return FModal.Run(this); }

bool TfrmCloudLoyalty::BillActive() const { return FBill && FBill->Active() && !FBill->IsEmpty(); }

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

void TfrmCloudLoyalty::UpdateCtrls()
{
    const bool client = FModule && FModule->ClientExist();
    const bool offline = FModule && FModule->Offline();
    kel::pos::SetReadOnly(plMain, true, true);
    kel::pos::SetReadOnly(edPROMO_CODE, false, true);
    kel::pos::SetReadOnly({edCARD_NUM, static_cast<QWidget*>(edPHONE)}, client, true);
    kel::pos::SetReadOnly(chBONUS_ACT, !(FModule && FModule->CanBonusPay()), true);
    kel::pos::SetReadOnly(edBONUS_LIMIT, !(BillActive() && FBill->FBN(u"BONUS_ACT")->AsInteger() != 0), true);
    actFindClient->setEnabled(!client);
    actNewClient->setEnabled(!client);
    actScanner->setEnabled(!client);
    actEditClient->setEnabled(client);
    actOnline->setEnabled(offline);
    lbOffline->setVisible(offline);
}

void TfrmCloudLoyalty::ShowBonusAct()
{
    chBONUS_ACT->setChecked(BillActive() && FBill->FBN(u"BONUS_ACT")->AsInteger() != 0);
}

void TfrmCloudLoyalty::RefreshBill()
{
    if (ISaleWindow* w = SaleWindow())
        w->RefreshBill(0);
}

// Whatever the action's end, the controls follow the client, the bill and the link.
auto TfrmCloudLoyalty::RenewOnExit()
{
    return qScopeGuard([this] {
        UpdateCtrls();
        ShowBonusAct();
    });
}

void TfrmCloudLoyalty::ApplyClientInput()
{
    if (TDataSet* t = dsClient->DataSet(); t && t->Active())
        t->TryUpdateRecord();
}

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
    if (MessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    NewClientClick();
}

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

void TfrmCloudLoyalty::EditClientClick()
{
    if (!FModule)
        return;
    const auto renew = RenewOnExit();
    if (FModule->EditClient())
        FModule->UpdateDlg(false);
}

void TfrmCloudLoyalty::OnlineClick()
{
    if (!FModule)
        return;
    const auto renew = RenewOnExit();
    // A failure goes to the application's display; the label stays.
    FModule->TryOnline();
}

void TfrmCloudLoyalty::ScannerClick()
{
    if (!dmScanner)
        return;
    QString code;
    if (dmScanner->ReadBarCode(code))
        TakeScannedCode(code);
}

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

void TfrmCloudLoyalty::BonusActClick()
{
    struct Renew {
        TfrmCloudLoyalty* f;
        ~Renew()
        {
            f->ShowBonusAct();
            f->UpdateCtrls();
        }
    } renew{this};
    // Spending is for a client with points on a bill that allows it (the box is locked else).
    if (!BillActive() || IsReadOnly(chBONUS_ACT))
        return;
    const int want = chBONUS_ACT->isChecked() ? 1 : 0;
    TField* act = FBill->FBN(u"BONUS_ACT");
    if ((act->AsInteger() != 0 ? 1 : 0) == want)
        return;
    if (FBill->State() == dsBrowse)
        FBill->Edit();
    act->SetAsInteger(want);
    try {
        FBill->Post();
    } catch (...) {
        FBill->Cancel();
        throw;
    }
    RefreshBill();
}

void TfrmCloudLoyalty::ApplyLimit()
{
    if (!BillActive())
        return;
    edBONUS_LIMIT->DataLink().UpdateRecord();
    if (FBill->State() != dsEdit && FBill->State() != dsInsert)
        return;
    TField* limit = FBill->FBN(u"BONUS_LIMIT");
    // No limit: an empty input, or 0 and less.
    if (!limit->IsNull() && limit->AsInteger() <= 0)
        limit->Clear();
    if (limit->Value() == limit->OldValue()) {
        FBill->Cancel();
        return;
    }
    try {
        FBill->Post();
    } catch (...) {
        FBill->Cancel();
        throw;
    }
    RefreshBill();
}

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

void TfrmCloudLoyalty::CloseClick() { close(); }

bool TfrmCloudLoyalty::eventFilter(QObject* o, QEvent* e)
{
    if (IsEnter(e)) {
        if (o == edCARD_NUM || o == edPHONE) {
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

void TfrmCloudLoyalty::closeEvent(QCloseEvent* e)
{
    // Pending input of the client fields and of the bill is applied first; when that fails
    // the window stays open with the error shown.
    if (!GuardDataSlot([this] {
            ApplyClientInput();
            ApplyLimit();
        })) {
        e->ignore();
        return;
    }
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
