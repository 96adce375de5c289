#include "AptekaLoyaltyDlg.h"

#include "AptekaLoyalty.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/maxma/PhoneEdit.h"
#include "receipt/SaleWindow.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/dbctrls/FieldDataLink.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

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

TfrmAptekaLoyalty::TfrmAptekaLoyalty(TdmAptekaLoyalty* Module, TDataSet* Bill, QWidget* owner)
    : TfrmBase(owner), FModule(Module), FBill(Bill)
{
    setObjectName(QStringLiteral("frmAptekaLoyalty"));
    setWindowTitle(QStringLiteral("Аптека Лоялти"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);

    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsCard = new TDataSource(this);
    dsCard->setObjectName(QStringLiteral("dsCard"));

    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("plMain"));
    auto* v = new QVBoxLayout(main);

    const auto bind = [](TDBControlEh* ed, QWidget* w, const char* name, TDataSource* source, const char* field) {
        w->setObjectName(QString::fromLatin1(name));
        ed->SetDataSource(source);
        ed->SetDataField(QString::fromLatin1(field));
    };
    const auto labelled = [](QGridLayout* grid, int row, const QString& caption, QWidget* w) {
        auto* label = new QLabel(caption, w->parentWidget());
        label->setBuddy(w);
        grid->addWidget(label, row, 0);
        grid->addWidget(w, row, 1);
    };

    // The points.
    gbBonus = new QGroupBox(QStringLiteral("Бонусы"), main);
    gbBonus->setObjectName(QStringLiteral("gbBonus"));
    auto* bonus = new QGridLayout(gbBonus);
    edBONUS_BEFORE = new TDBNumberEditEh(gbBonus);
    bind(edBONUS_BEFORE, edBONUS_BEFORE, "edBONUS_BEFORE", dsBill, "BONUS_BEFORE");
    labelled(bonus, 0, QStringLiteral("Начислено ранее"), edBONUS_BEFORE);
    edBONUS_ADD = new TDBNumberEditEh(gbBonus);
    bind(edBONUS_ADD, edBONUS_ADD, "edBONUS_ADD", dsBill, "BONUS_ADD");
    labelled(bonus, 1, QStringLiteral("Начислить"), edBONUS_ADD);
    chBONUS_ACT = new QCheckBox(QStringLiteral("Списывать?"), gbBonus);
    chBONUS_ACT->setObjectName(QStringLiteral("chBONUS_ACT"));
    bonus->addWidget(chBONUS_ACT, 2, 0, 1, 2);
    edBONUS_PAY = new TDBNumberEditEh(gbBonus);
    bind(edBONUS_PAY, edBONUS_PAY, "edBONUS_PAY", dsCard, "BONUS_PAY");
    labelled(bonus, 3, QStringLiteral("Списать"), edBONUS_PAY);
    for (TDBEditEh* ed : {static_cast<TDBEditEh*>(edBONUS_BEFORE), static_cast<TDBEditEh*>(edBONUS_ADD),
                          static_cast<TDBEditEh*>(edBONUS_PAY)})
        ed->setPlaceholderText(kNotGiven);
    v->addWidget(gbBonus);

    // The client.
    plClient = new QWidget(main);
    plClient->setObjectName(QStringLiteral("plClient"));
    auto* client = new QGridLayout(plClient);
    client->setContentsMargins(0, 0, 0, 0);
    edMobile = new TDBPhoneEditEh(plClient);
    bind(edMobile, edMobile, "edMobile", dsCard, "Mobile");
    edMobile->setMaxLength(TDBPhoneEditEh::MaxLength);
    labelled(client, 0, QStringLiteral("Телефон моб"), edMobile);
    const auto action = [this](const char* name, const QString& caption, const QString& hint) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setStatusTip(hint);
        addAction(a);
        return a;
    };
    actFindClient = action("actFindClient", QStringLiteral("Поиск"), QStringLiteral("Поиск по телефону"));
    actCheckPhone = action("actCheckPhone", QStringLiteral("Проверка"), QStringLiteral("Проверка телефона"));
    actEditClient = action("actEditClient", QStringLiteral("Клиент"), QStringLiteral("Ввод информации о клиенте"));
    actClose = action("actClose", QString(), QString());
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    const auto button = [this](QAction* a, const char* name, QWidget* parent) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    btnFindClient = button(actFindClient, "btnFindClient", plClient);
    btnCheckPhone = button(actCheckPhone, "btnCheckPhone", plClient);
    auto* phoneButtons = new QHBoxLayout;
    phoneButtons->addWidget(btnFindClient);
    phoneButtons->addWidget(btnCheckPhone);
    client->addLayout(phoneButtons, 0, 2);
    edCardNumber = new TDBEditEh(plClient);
    bind(edCardNumber, edCardNumber, "edCardNumber", dsCard, "CardNumber");
    labelled(client, 1, QStringLiteral("Номер карты"), edCardNumber);
    edFIO = new TDBEditEh(plClient);
    bind(edFIO, edFIO, "edFIO", dsCard, "FIO");
    labelled(client, 2, QStringLiteral("ФИО"), edFIO);
    btnEditClient = button(actEditClient, "btnEditClient", plClient);
    client->addWidget(btnEditClient, 2, 2);
    mmPersonalMessage = new TDBMemoEh(plClient);
    bind(mmPersonalMessage, mmPersonalMessage, "mmPersonalMessage", dsCard, "PersonalMessage");
    labelled(client, 3, QStringLiteral("Сообщение клиенту"), mmPersonalMessage);
    mmCashierMessage = new TDBMemoEh(plClient);
    bind(mmCashierMessage, mmCashierMessage, "mmCashierMessage", dsCard, "CashierMessage");
    labelled(client, 4, QStringLiteral("Сообщение кассиру"), mmCashierMessage);
    for (QLineEdit* ed : {static_cast<QLineEdit*>(edMobile), static_cast<QLineEdit*>(edCardNumber),
                          static_cast<QLineEdit*>(edFIO)})
        ed->setPlaceholderText(kNotGiven);
    mmPersonalMessage->setPlaceholderText(kNotGiven);
    mmCashierMessage->setPlaceholderText(kNotGiven);
    v->addWidget(plClient);

    lbIncorrectClient = new QLabel(QStringLiteral("Неполные данные о клиенте!"), main);
    lbIncorrectClient->setObjectName(QStringLiteral("lbIncorrectClient"));
    lbIncorrectClient->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lbIncorrectClient->setVisible(false);
    v->addWidget(lbIncorrectClient);
    setCentralWidget(main);
    resize(460, 480);

    // The tab order of the table above.
    QWidget* order[] = {edBONUS_BEFORE, edBONUS_ADD, chBONUS_ACT, edBONUS_PAY, edMobile, btnFindClient, btnCheckPhone,
                        edCardNumber, edFIO, btnEditClient, mmPersonalMessage, mmCashierMessage};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    const auto guarded = [this](void (TfrmAptekaLoyalty::*slot)()) {
        return [this, slot] { GuardDataSlot([this, slot] { (this->*slot)(); }); };
    };
    connect(actFindClient, &QAction::triggered, this, guarded(&TfrmAptekaLoyalty::FindClientClick));
    connect(actCheckPhone, &QAction::triggered, this, guarded(&TfrmAptekaLoyalty::CheckPhoneClick));
    connect(actEditClient, &QAction::triggered, this, guarded(&TfrmAptekaLoyalty::EditClientClick));
    connect(actClose, &QAction::triggered, this, [this] { close(); });
    connect(chBONUS_ACT, &QCheckBox::clicked, this, guarded(&TfrmAptekaLoyalty::BonusActClick));
    edMobile->installEventFilter(this);
    edBONUS_PAY->installEventFilter(this);
    // A value typed into "Списать" is the limit of points, never the points themselves.
    edBONUS_PAY->DataLink().OnUpdateData = [this] {
        FLimitText = edBONUS_PAY->text();
        FLimitPending = true;
    };

    // Creation: the card source takes the module's card record.
    if (FModule)
        dsCard->SetDataSet(FModule->tbCard);
    dsBill->SetDataSet(FBill);
}

TfrmAptekaLoyalty::~TfrmAptekaLoyalty() = default;

void TfrmAptekaLoyalty::Execute(TdmAptekaLoyalty* Module, TDataSet* Bill)
{
    std::unique_ptr<TfrmAptekaLoyalty> dlg(CreateForm<TfrmAptekaLoyalty>(Module, Bill, nullptr));
    dlg->ShowModal();
}

int TfrmAptekaLoyalty::ShowModal() { return FModal.Run(this); }

bool TfrmAptekaLoyalty::BillActive() const { return FBill && FBill->Active() && !FBill->IsEmpty(); }

bool TfrmAptekaLoyalty::BillBonusAct() const { return BillActive() && FBill->FBN(u"BONUS_ACT")->AsInteger() != 0; }

void TfrmAptekaLoyalty::FormShow()
{
    TfrmBase::FormShow();
    // The client panel shows; only the phone of a bill without a card is typed (below).
    kel::pos::SetReadOnly({static_cast<QWidget*>(edMobile), edCardNumber, edFIO, mmPersonalMessage, mmCashierMessage},
                          true, true);
    kel::pos::SetReadOnly({static_cast<QWidget*>(edBONUS_BEFORE), edBONUS_ADD}, true, true);
    chBONUS_ACT->setChecked(BillBonusAct());
    if (FModule)
        GuardDataSlot([this] { FModule->AutoEditClient(); });
    UpdateControls();
    const bool noCard = !FModule || !FModule->tbCard->Active() || FModule->tbCard->FBN(u"CardNumber")->AsString().isEmpty();
    if (noCard)
        edMobile->setFocus(Qt::OtherFocusReason);
    else
        chBONUS_ACT->setFocus(Qt::OtherFocusReason);
}

void TfrmAptekaLoyalty::UpdateControls()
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
    const auto update = qScopeGuard([this] { UpdateControls(); });
    if (!FModule || !actFindClient->isEnabled())
        return;
    edMobile->DataLink().UpdateRecord();
    FModule->FindClient();
}

void TfrmAptekaLoyalty::CheckPhoneClick()
{
    const auto update = qScopeGuard([this] { UpdateControls(); });
    if (FModule && actCheckPhone->isEnabled())
        FModule->CheckPhone();
}

void TfrmAptekaLoyalty::EditClientClick()
{
    const auto update = qScopeGuard([this] { UpdateControls(); });
    if (FModule && actEditClient->isEnabled())
        FModule->EditClient();
}

void TfrmAptekaLoyalty::BonusActClick()
{
    // Whatever happens the box shows the bill again: an aborted phone check leaves it as it was.
    const auto renew = qScopeGuard([this] {
        chBONUS_ACT->setChecked(BillBonusAct());
        UpdateControls();
    });
    if (!BillActive() || !FModule || IsReadOnly(chBONUS_ACT))
        return;
    const bool want = chBONUS_ACT->isChecked();
    if (want == BillBonusAct())
        return;
    // A client found by phone confirms it by SMS before paying with points.
    if (want)
        FModule->CheckPhone();
    if (FBill->State() == dsBrowse)
        FBill->Edit();
    FBill->FBN(u"BONUS_ACT")->SetAsInteger(want ? 1 : 0);
    if (FBill->State() == dsEdit || FBill->State() == dsInsert) {
        try {
            FBill->Post();
        } catch (...) {
            FBill->Cancel();
            throw;
        }
    }
    if (ISaleWindow* w = SaleWindow())
        w->RefreshBill(0);
}

void TfrmAptekaLoyalty::CommitBonusPay()
{
    edBONUS_PAY->DataLink().UpdateRecord();
    ApplyPendingLimit();
    edBONUS_PAY->DataLink().Reset();
}

void TfrmAptekaLoyalty::ApplyPendingLimit()
{
    if (!FLimitPending || !FModule)
        return;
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
    if (old.isNull() == value.isNull() && (value.isNull() || old.toInt() == value.toInt())) {
        edBONUS_PAY->DataLink().Reset();
        return;
    }
    if (card->State() == dsBrowse)
        card->Edit();
    limit->SetValue(value);
    card->Post();
    if (ISaleWindow* w = SaleWindow())
        w->RefreshBill(0);
}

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
                const auto update = qScopeGuard([this] { UpdateControls(); });
                CommitBonusPay();
            });
            return true;
        }
    }
    if (o == edBONUS_PAY && e->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, [this] { GuardDataSlot([this] { ApplyPendingLimit(); }); });
    return TfrmBase::eventFilter(o, e);
}

void TfrmAptekaLoyalty::closeEvent(QCloseEvent* e)
{
    // The edited card record is committed first; when that fails the window stays open.
    if (!GuardDataSlot([this] {
            if (!FModule)
                return;
            FModule->tbCard->TryUpdateRecord();
            ApplyPendingLimit();
            if (FModule->tbCard->Active() && FModule->tbCard->State() != dsBrowse)
                FModule->tbCard->Post();
        })) {
        e->ignore();
        return;
    }
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
