#include "InSysDlg.h"

#include "InSystems.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "loyalty/maxma/PhoneEdit.h"
#include "money/Money.h"
#include "receipt/SaleWindow.h"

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

bool Editing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }
} // namespace

void TInSysPayEdit::WriteValue()
{
    if (OnWrite)
        OnWrite(text());
    else
        TDBNumberEditEh::WriteValue();
}

TfrmInSysDlg::TfrmInSysDlg(TdmInSystems* Module, TDataSet* Bill, QWidget* owner)
    : TfrmBase(owner), FModule(Module), FBill(Bill)
{
    setObjectName(QStringLiteral("frmInSysDlg"));
    setWindowTitle(QStringLiteral("Инсистемс"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);

    dsCard = new TDataSource(this);
    dsCard->setObjectName(QStringLiteral("dsCard"));
    dsClient = new TDataSource(this);
    dsClient->setObjectName(QStringLiteral("dsClient"));
    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));

    plMain = new QWidget(this);
    plMain->setObjectName(QStringLiteral("plMain"));
    auto* v = new QVBoxLayout(plMain);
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
    edFIO = new TDBEditEh(plMain);
    place(edFIO, "edFIO", QStringLiteral("ФИО"), dsClient, "FullName", grid, row);
    edPhone = new TDBPhoneEditEh(plMain);
    place(edPhone, "edPhone", QStringLiteral("Телефон"), dsClient, "Phone", grid, row);
    edBirthday = new TDBEditEh(plMain);
    place(edBirthday, "edBirthday", QStringLiteral("День рождения"), dsClient, "Birthday", grid, row);
    chIsActivated = new TDBCheckBoxEh(plMain);
    chIsActivated->setObjectName(QStringLiteral("chIsActivated"));
    chIsActivated->setText(QStringLiteral("Активирована?"));
    chIsActivated->SetDataSource(dsCard);
    chIsActivated->SetDataField(QStringLiteral("IsActivated"));
    grid->addWidget(chIsActivated, row++, 1);
    edScanCode = new TDBEditEh(plMain);
    place(edScanCode, "edScanCode", QStringLiteral("Штрих-код карты"), dsCard, "ScanCode", grid, row);

    gbBonus = new QGroupBox(QStringLiteral("Бонусы"), plMain);
    gbBonus->setObjectName(QStringLiteral("gbBonus"));
    auto* bonus = new QGridLayout(gbBonus);
    int brow = 0;
    edBONUS_BEFORE = new TDBNumberEditEh(gbBonus);
    place(edBONUS_BEFORE, "edBONUS_BEFORE", QStringLiteral("Начислено ранее"), dsBill, "BONUS_BEFORE", bonus, brow);
    edBONUS_ADD = new TDBNumberEditEh(gbBonus);
    place(edBONUS_ADD, "edBONUS_ADD", QStringLiteral("Начислить"), dsBill, "BONUS_ADD", bonus, brow);
    chBONUS_ACT = new QCheckBox(QStringLiteral("Списывать?"), gbBonus);
    chBONUS_ACT->setObjectName(QStringLiteral("chBONUS_ACT"));
    bonus->addWidget(chBONUS_ACT, brow++, 0, 1, 2);
    edBONUS_PAY = new TInSysPayEdit(gbBonus);
    place(edBONUS_PAY, "edBONUS_PAY", QStringLiteral("Списать"), dsBill, "BONUS_PAY", bonus, brow);
    edBONUS_PAY->OnWrite = [this](const QString& text) { PayWrite(text); };
    v->addWidget(gbBonus);

    const auto action = [this](const char* name, const QString& caption, const QString& hint) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setStatusTip(hint);
        addAction(a);
        return a;
    };
    actFind = action("actFind", QStringLiteral("Поиск"), QString());
    actClient = action("actClient", QStringLiteral("Анкета"), QStringLiteral("Анкета клиента"));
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
    btnFind = button(actFind, "btnFind");
    btnClient = button(actClient, "btnClient");
    buttons->addStretch(1);
    v->addLayout(buttons);
    setCentralWidget(plMain);
    resize(380, 400);

    const auto guarded = [this](void (TfrmInSysDlg::*slot)()) {
        return [this, slot] { GuardDataSlot([this, slot] { (this->*slot)(); }); };
    };
    connect(actFind, &QAction::triggered, this, guarded(&TfrmInSysDlg::FindClick));
    connect(actScanner, &QAction::triggered, this, guarded(&TfrmInSysDlg::ScannerClick));
    connect(actClient, &QAction::triggered, this, guarded(&TfrmInSysDlg::ClientClick));
    connect(actClose, &QAction::triggered, this, [this] { close(); });
    connect(chBONUS_ACT, &QCheckBox::clicked, this, guarded(&TfrmInSysDlg::BonusActClick));
    for (QWidget* w : {static_cast<QWidget*>(edScanCode), static_cast<QWidget*>(edPhone),
                       static_cast<QWidget*>(edBONUS_PAY)})
        w->installEventFilter(this);

    // At creation the card and owner are bound to the module's tables; any change of the card
    // shows the bill's write-off mark and the card's activation colour again.
    if (FModule) {
        dsCard->SetDataSet(FModule->tbCard);
        dsClient->SetDataSet(FModule->tbClient);
    }
    dsBill->SetDataSet(FBill);
    connect(dsCard, &TDataSource::fieldChanged, this, [this] { CardChanged(); });
    connect(dsCard, &TDataSource::currentRowChanged, this, [this] { CardChanged(); });
    connect(dsCard, &QAbstractItemModel::modelReset, this, [this] { CardChanged(); });
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
}

TfrmInSysDlg::~TfrmInSysDlg() = default;

int TfrmInSysDlg::ShowModal() { return FModal.Run(this); }

bool TfrmInSysDlg::BillActive() const { return FBill && FBill->Active() && !FBill->IsEmpty(); }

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
    kel::pos::SetReadOnly(plMain, true, true);
    kel::pos::SetReadOnly({static_cast<QWidget*>(edScanCode), static_cast<QWidget*>(edPhone)}, found, true);
    kel::pos::SetReadOnly(chBONUS_ACT, !(FModule && FModule->CanBonusPay()), true);
    kel::pos::SetReadOnly(edBONUS_PAY, !(BillActive() && FBill->FBN(u"BONUS_ACT")->AsInteger() != 0), true);
    actFind->setEnabled(!found);
    actScanner->setEnabled(!found);
    actClient->setEnabled(found);
}

void TfrmInSysDlg::ShowBonusAct()
{
    chBONUS_ACT->setChecked(BillActive() && FBill->FBN(u"BONUS_ACT")->AsInteger() != 0);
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

void TfrmInSysDlg::RefreshBill() { NeedSaleWindow().RefreshBill(0); }

void TfrmInSysDlg::FindClick()
{
    if (!FModule)
        return;
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->tbCard->TryPost();
    FModule->tbClient->TryPost();
    const QString scan = FModule->tbCard->FBN(u"ScanCode")->AsString().trimmed();
    const QString phone = FModule->tbClient->FBN(u"Phone")->AsString().trimmed();
    if (scan.isEmpty() && phone.isEmpty())
        throw EWarning(QStringLiteral("Надо указать телефон или штрих-код карты"));
    FModule->FindClient(scan, phone);
}

void TfrmInSysDlg::ScannerClick()
{
    if (!dmScanner)
        return;
    QString code;
    if (dmScanner->ReadBarCode(code))
        TakeScannedCode(code);
}

void TfrmInSysDlg::TakeScannedCode(const QString& Code)
{
    if (!FModule || Code.isEmpty() || CardFound())
        return;
    TDataSet* t = FModule->tbCard;
    if (!t->Active())
        return;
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

void TfrmInSysDlg::BonusActClick()
{
    const auto renew = qScopeGuard([this] {
        ShowBonusAct();
        UpdateCtrls();
    });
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
        FBill->TryPost();
    } catch (...) {
        FBill->Cancel();
        throw;
    }
    RefreshBill();
}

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
    try {
        FBill->Post();
    } catch (...) {
        FBill->Cancel();
        throw;
    }
    RefreshBill();
}

void TfrmInSysDlg::ApplyPay()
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
            return true;
        }
        if (o == edBONUS_PAY) {
            GuardDataSlot([this] {
                const auto renew = qScopeGuard([this] { UpdateCtrls(); });
                ApplyPay();
            });
            return true;
        }
    }
    return TfrmBase::eventFilter(o, e);
}

void TfrmInSysDlg::closeEvent(QCloseEvent* e)
{
    // The pending "Списать" is written first; when that fails the window stays open.
    if (!GuardDataSlot([this] { ApplyPay(); })) {
        e->ignore();
        return;
    }
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
