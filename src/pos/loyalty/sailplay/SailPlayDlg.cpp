#include "SailPlayDlg.h"

#include "SailPlay.h"
#include "loyalty/maxma/PhoneEdit.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/SaleWindow.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QTableView>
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

// An actions grid: read-only, the client's text, the service's text and the action's name, two
// text lines per row.
void SetUpActsGrid(TDBGridEh* grid, TDataSet* acts)
{
    grid->SetDataSet(acts);
    grid->SetReadOnly(true);
    grid->SetSearchPanelVisible(false);
    TGridColumns& cols = grid->Columns();
    cols.SetFromFields(false);
    cols.Clear();
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {{"CLIENT_MSG", "Клиенту", 220}, {"SERVICE_MSG", "Служебное", 160}, {"NAME", "Название акции", 140}};
    for (const auto& c : columns) {
        TGridColumn* col = cols.Add(QString::fromLatin1(c.field));
        col->SetTitle(QString::fromUtf8(c.title));
        col->SetWidth(c.width);
    }
    QTableView* view = grid->View();
    view->setWordWrap(true);
    view->setTextElideMode(Qt::ElideRight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(2 * view->fontMetrics().lineSpacing() + 6);
}

} // namespace

QPixmap TfrmSailPlayDlg::Logo()
{
    // Drawn, so the program carries no picture files: a green heart with a white cross and the
    // programme's name.
    QPixmap pm(220, 56);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath heart;
    heart.moveTo(26, 50);
    heart.cubicTo(-6, 28, 4, 2, 26, 14);
    heart.cubicTo(48, 2, 58, 28, 26, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xa0, 0x43));
    p.drawPath(heart);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(23, 18, 6, 20));
    p.drawRect(QRectF(16, 25, 20, 6));
    QFont f = p.font();
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x1b, 0x6e, 0x2c));
    p.drawText(QRectF(60, 0, 160, 56), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Мое здоровье"));
    return pm;
}

TfrmSailPlayDlg::TfrmSailPlayDlg(TdmSailPlay* Module, TDataSet* Bill, QWidget* owner)
    : TfrmBase(owner), FModule(Module), FBill(Bill)
{
    setObjectName(QStringLiteral("frmSailPlayDlg"));
    setWindowTitle(QStringLiteral("Мое здоровье"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetBorderStyle(bsDialog);

    dsBill = new TDataSource(this);
    dsBill->setObjectName(QStringLiteral("dsBill"));
    dsClient = new TDataSource(this);
    dsClient->setObjectName(QStringLiteral("dsClient"));
    dsPossibleActs = new TDataSource(this);
    dsPossibleActs->setObjectName(QStringLiteral("dsPossibleActs"));
    dsAppliedActs = new TDataSource(this);
    dsAppliedActs->setObjectName(QStringLiteral("dsAppliedActs"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("plClient"));
    auto* v = new QVBoxLayout(client);

    // The upper panel: logo, client, the bill's points.
    plTop = new QWidget(client);
    plTop->setObjectName(QStringLiteral("plTop"));
    auto* top = new QHBoxLayout(plTop);
    top->setContentsMargins(0, 0, 0, 0);
    imLogo = new QLabel(plTop);
    imLogo->setObjectName(QStringLiteral("imLogo"));
    imLogo->setPixmap(Logo());
    imLogo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    top->addWidget(imLogo);
    auto* grid = new QGridLayout;
    top->addLayout(grid, 1);
    v->addWidget(plTop);

    int row = 0;
    const auto place = [&](TDBEditEh* ed, const char* name, const QString& caption, TDataSource* source,
                           const char* field, int column) {
        ed->setObjectName(QString::fromLatin1(name));
        ed->SetDataSource(source);
        ed->SetDataField(QString::fromLatin1(field));
        ed->setPlaceholderText(kNotGiven);
        auto* label = new QLabel(caption, plTop);
        label->setBuddy(ed);
        grid->addWidget(label, row, column);
        grid->addWidget(ed, row, column + 1);
    };
    edFIO = new TDBEditEh(plTop);
    place(edFIO, "edFIO", QStringLiteral("ФИО"), dsClient, "FIO", 0);
    edBONUS_BEFORE = new TDBNumberEditEh(plTop);
    place(edBONUS_BEFORE, "edBONUS_BEFORE", QStringLiteral("Начислено ранее"), dsBill, "BONUS_BEFORE", 2);
    ++row;
    edCARD_NUM = new TDBEditEh(plTop);
    place(edCARD_NUM, "edCARD_NUM", QStringLiteral("Карта №"), dsClient, "CARD_NUM", 0);
    edBONUS_ENABLE = new TDBNumberEditEh(plTop);
    place(edBONUS_ENABLE, "edBONUS_ENABLE", QStringLiteral("Подтвержденно"), dsBill, "BONUS_ENABLE", 2);
    ++row;
    edPHONE = new TDBPhoneEditEh(plTop);
    edPHONE->setMaxLength(TDBPhoneEditEh::MaxLength);
    place(edPHONE, "edPHONE", QStringLiteral("Телефон"), dsClient, "PHONE", 0);
    edBONUS_ADD = new TDBNumberEditEh(plTop);
    place(edBONUS_ADD, "edBONUS_ADD", QStringLiteral("Начислить"), dsBill, "BONUS_ADD", 2);
    ++row;
    edMAX_BONUS_PAY = new TDBNumberEditEh(plTop);
    place(edMAX_BONUS_PAY, "edMAX_BONUS_PAY", QStringLiteral("Можно списать"), dsClient, "MAX_BONUS_PAY", 0);
    edBONUS_PAY = new TDBNumberEditEh(plTop);
    place(edBONUS_PAY, "edBONUS_PAY", QStringLiteral("Списать"), dsBill, "BONUS_PAY", 2);
    ++row;
    chBONUS_ACT = new QCheckBox(QStringLiteral("Списывать?"), client);
    chBONUS_ACT->setObjectName(QStringLiteral("chBONUS_ACT"));
    lbOffline = new QLabel(QStringLiteral("Нет связи с сервером SailPlay"), client);
    lbOffline->setObjectName(QStringLiteral("lbOffline"));
    lbOffline->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lbOffline->setVisible(false);
    auto* line = new QHBoxLayout;
    line->addWidget(chBONUS_ACT);
    line->addStretch(1);
    line->addWidget(lbOffline);
    v->addLayout(line);

    // The actions and their buttons.
    const auto action = [this](const char* name, const QString& caption, const QString& hint) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setStatusTip(hint);
        addAction(a);
        return a;
    };
    actFindClient = action("actFindClient", QStringLiteral("Поиск"), QStringLiteral("Поиск по номеру телефона"));
    actEditCard = action("actEditCard", QStringLiteral("Клиент"), QStringLiteral("Редактировать информацию о клиенте"));
    actTryOnline = action("actTryOnline", QStringLiteral("Проверить связь"), QString());
    actClose = action("actClose", QString(), QString());
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](QAction* a, const char* name) {
        auto* b = new QToolButton(client);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(b);
        return b;
    };
    btnFindClient = button(actFindClient, "btnFindClient");
    btnEditCard = button(actEditCard, "btnEditCard");
    btnTryOnline = button(actTryOnline, "btnTryOnline");
    buttons->addStretch(1);
    v->addLayout(buttons);

    // The two action grids.
    const auto actsBox = [&](QGroupBox*& box, const char* name, const QString& caption, TDBGridEh*& g,
                             const char* gridName) {
        box = new QGroupBox(caption, client);
        box->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(box);
        g = new TDBGridEh(box);
        g->setObjectName(QString::fromLatin1(gridName));
        l->addWidget(g);
        v->addWidget(box, 1);
    };
    actsBox(gbPossibleActs, "gbPossibleActs", QStringLiteral("Возможные акции"), PossibleActsGrid, "PossibleActsGrid");
    actsBox(gbAppliedActs, "gbAppliedActs", QStringLiteral("Примененные акции"), AppliedActGrid, "AppliedActGrid");

    setCentralWidget(client);
    resize(640, 560);

    const auto guarded = [this](void (TfrmSailPlayDlg::*slot)()) {
        return [this, slot] { GuardDataSlot([this, slot] { (this->*slot)(); }); };
    };
    connect(actFindClient, &QAction::triggered, this, guarded(&TfrmSailPlayDlg::FindClientClick));
    connect(actEditCard, &QAction::triggered, this, guarded(&TfrmSailPlayDlg::EditCardClick));
    connect(actTryOnline, &QAction::triggered, this, guarded(&TfrmSailPlayDlg::TryOnlineClick));
    connect(actClose, &QAction::triggered, this, [this] { close(); });
    connect(chBONUS_ACT, &QCheckBox::clicked, this, guarded(&TfrmSailPlayDlg::BonusActClick));
    edPHONE->installEventFilter(this);

    // The client and action tables of the module, the bill of the main window.
    if (FModule) {
        dsClient->SetDataSet(FModule->tbClient);
        SetUpActsGrid(PossibleActsGrid, FModule->tbPossibleActs);
        SetUpActsGrid(AppliedActGrid, FModule->tbAppliedActs);
        dsPossibleActs->SetDataSet(FModule->tbPossibleActs);
        dsAppliedActs->SetDataSet(FModule->tbAppliedActs);
    }
    dsBill->SetDataSet(FBill);
}

TfrmSailPlayDlg::~TfrmSailPlayDlg() = default;

void TfrmSailPlayDlg::Execute(TdmSailPlay* Module, TDataSet* Bill)
{
    std::unique_ptr<TfrmSailPlayDlg> dlg(CreateForm<TfrmSailPlayDlg>(Module, Bill, nullptr));
    dlg->ShowModal();
}

int TfrmSailPlayDlg::ShowModal() { return FModal.Run(this); }

bool TfrmSailPlayDlg::BillActive() const { return FBill && FBill->Active() && !FBill->IsEmpty(); }

bool TfrmSailPlayDlg::BillBonusAct() const
{
    return BillActive() && FBill->FBN(u"BONUS_ACT")->AsInteger() != 0;
}

void TfrmSailPlayDlg::FormShow()
{
    TfrmBase::FormShow();
    // Every data control of the upper panel only shows; the phone opens for a search below.
    kel::pos::SetReadOnly(plTop, true, true);
    UpdateCtrls();
    ShowBonusAct();
    if (FModule && FModule->Offline())
        btnTryOnline->setFocus(Qt::OtherFocusReason);
    else if (FModule && FModule->ClientExists())
        chBONUS_ACT->setFocus(Qt::OtherFocusReason);
    else
        edPHONE->setFocus(Qt::OtherFocusReason);
}

void TfrmSailPlayDlg::UpdateCtrls()
{
    const bool client = FModule && FModule->ClientExists();
    const bool offline = FModule && FModule->Offline();
    kel::pos::SetReadOnly(chBONUS_ACT, !(FModule && FModule->CanBonusPay()), false);
    kel::pos::SetReadOnly(edPHONE, client || offline, true);
    lbOffline->setVisible(offline);
    actFindClient->setEnabled(!client && !offline);
    actEditCard->setEnabled(client && !offline);
    actTryOnline->setEnabled(offline);
}

void TfrmSailPlayDlg::ShowBonusAct() { chBONUS_ACT->setChecked(BillBonusAct()); }

void TfrmSailPlayDlg::FindClientClick()
{
    if (!FModule)
        return;
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->FindClient();
}

void TfrmSailPlayDlg::EditCardClick()
{
    if (!FModule)
        return;
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->EditCard();
}

void TfrmSailPlayDlg::TryOnlineClick()
{
    if (!FModule)
        return;
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->TryOnline();
}

void TfrmSailPlayDlg::BonusActClick()
{
    // Whatever happens, the box shows the bill's mark again.
    const auto renew = qScopeGuard([this] {
        ShowBonusAct();
        UpdateCtrls();
    });
    if (!FModule || !BillActive() || IsReadOnly(chBONUS_ACT))
        return;
    const bool want = chBONUS_ACT->isChecked();
    if (want == BillBonusAct())
        return;
    // Write-off needs the client's phone confirmed for this bill (a presented card is proof).
    if (want)
        FModule->TryCheckPhone();
    if (FBill->State() == dsBrowse)
        FBill->Edit();
    FBill->FBN(u"BONUS_ACT")->SetAsInteger(want ? 1 : 0);
    try {
        FBill->TryPost();
    } catch (...) {
        FBill->Cancel();
        throw;
    }
    // The main window reads the bill again, which calculates it with or without write-off.
    if (ISaleWindow* w = SaleWindow())
        w->RefreshBill(0);
}

bool TfrmSailPlayDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == edPHONE && IsEnter(e)) {
        if (actFindClient->isEnabled())
            actFindClient->trigger();
        return true;
    }
    return TfrmBase::eventFilter(o, e);
}

void TfrmSailPlayDlg::closeEvent(QCloseEvent* e)
{
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
