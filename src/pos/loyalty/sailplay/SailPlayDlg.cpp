/*
 * Shows the client, the bill's points and the marketing actions in one modal window and passes the
 * user's commands to the module. The module owns the client and action tables; the dialog only
 * binds to them, so whatever an operation writes there appears without copying. The constructor
 * builds and binds the controls, FormShow locks the upper panel, and UpdateCtrls then opens what
 * the module's state permits. Each command runs a module operation and calls UpdateCtrls
 * afterwards, even when the operation fails.
 */
#include "SailPlayDlg.h"

#include "SailPlay.h"
#include "loyalty/rest/PhoneEdit.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>


namespace kel::pos {

namespace {

// An actions grid: read-only, the client's text, the service's text and the action's name, two
// text lines per row.
void SetUpActsGrid(TDBGridEh* grid, TDataSet* acts)
{
    grid->SetDataSet(acts);
    grid->SetReadOnly(true);
    grid->SetSearchPanelVisible(false);
    TGridColumns& cols = grid->Columns();
    cols.SetFromFields(false);
    // Whatever columns the grid has are dropped, so only the three listed below remain, in this
    // order. ALIAS is in the table but is not shown.
    cols.Clear();
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {{"CLIENT_MSG", "Клиенту", 220}, {"SERVICE_MSG", "Служебное", 160}, {"NAME", "Название акции", 140}};
    for (const auto& c : columns) {
        TGridColumn* col = cols.Add(QString::fromLatin1(c.field));
        // Titles are Cyrillic and need UTF-8 decoding, while field names are plain Latin.
        col->SetTitle(QString::fromUtf8(c.title));
        col->SetWidth(c.width);
    }
    QTableView* view = grid->View();
    view->setWordWrap(true);
    view->setTextElideMode(Qt::ElideRight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The fixed height holds two lines of text and 6 spare pixels: a line spacing of 16 gives rows
    // of 38. Longer messages are cut with an ellipsis instead of stretching the row.
    view->verticalHeader()->setDefaultSectionSize(2 * view->fontMetrics().lineSpacing() + 6);
}

} // namespace

QPixmap TfrmSailPlayDlg::Logo()
{
    // Drawn, so the program carries no picture files: a green heart with a white cross and the
    // programme's name.
    QPixmap pm(220, 56);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath heart;
    // The two curves mirror each other about x = 26: control points -6 and 4 on the left answer to
    // 58 and 48 on the right. A change to one side needs the same change to the other.
    heart.moveTo(26, 50);
    heart.cubicTo(-6, 28, 4, 2, 26, 14);
    heart.cubicTo(48, 2, 58, 28, 26, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xa0, 0x43));
    p.drawPath(heart);
    p.setBrush(Qt::white);
    // Both bars are centred on (26, 28): the upright one spans x 23 to 29 and y 18 to 38, the
    // level one x 16 to 36 and y 25 to 31.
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
    : TfrmLoyaltyClientDlg(Module, Bill, "frmSailPlayDlg", QStringLiteral("Мое здоровье"), owner), FModule(Module)
{
    dsClient = AddSource("dsClient");
    dsPossibleActs = AddSource("dsPossibleActs");
    dsAppliedActs = AddSource("dsAppliedActs");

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

    // Two columns of captioned fields: the client's at the left, the bill's points at the right.
    struct Field {
        TDBEditEh* edit;
        const char* name;
        const char* caption;
        TDataSource* source;
        const char* field;
    };
    // The editors are created in reading order, left and right in turn, so that the default tab
    // order, which follows creation, goes along the rows.
    edFIO = new TDBEditEh(plTop);
    edBONUS_BEFORE = new TDBNumberEditEh(plTop);
    edCARD_NUM = new TDBEditEh(plTop);
    edBONUS_ENABLE = new TDBNumberEditEh(plTop);
    edPHONE = new TDBPhoneEditEh(plTop);
    edPHONE->setMaxLength(TDBPhoneEditEh::MaxLength);
    edBONUS_ADD = new TDBNumberEditEh(plTop);
    edMAX_BONUS_PAY = new TDBNumberEditEh(plTop);
    edBONUS_PAY = new TDBNumberEditEh(plTop);
    // Each row pairs a client field with a bill field. The editors must already exist here,
    // because the table copies their pointers.
    const Field fields[][2] = {
        {{edFIO, "edFIO", "ФИО", dsClient, "FIO"}, {edBONUS_BEFORE, "edBONUS_BEFORE", "Начислено ранее", dsBill, "BONUS_BEFORE"}},
        {{edCARD_NUM, "edCARD_NUM", "Карта №", dsClient, "CARD_NUM"}, {edBONUS_ENABLE, "edBONUS_ENABLE", "Подтвержденно", dsBill, "BONUS_ENABLE"}},
        {{edPHONE, "edPHONE", "Телефон", dsClient, "PHONE"}, {edBONUS_ADD, "edBONUS_ADD", "Начислить", dsBill, "BONUS_ADD"}},
        {{edMAX_BONUS_PAY, "edMAX_BONUS_PAY", "Можно списать", dsClient, "MAX_BONUS_PAY"}, {edBONUS_PAY, "edBONUS_PAY", "Списать", dsBill, "BONUS_PAY"}},
    };
    for (int row = 0; row < int(std::size(fields)); ++row)
        for (int side = 0; side < 2; ++side) {
            const Field& f = fields[row][side];
            // Each side takes two grid columns, one for the label and one for the editor, so the
            // left side starts at column 0 and the right side at column 2.
            AddLabelled(grid, row, side * 2, QString::fromUtf8(f.caption), BindField(f.edit, f.name, f.source, f.field));
        }
    // Has to come before the layout line below, which places chBONUS_ACT.
    AddBonusActBox(client);
    lbOffline = AddAlertLine(QStringLiteral("Нет связи с сервером SailPlay"), "lbOffline", client);
    auto* line = new QHBoxLayout;
    line->addWidget(chBONUS_ACT);
    line->addStretch(1);
    line->addWidget(lbOffline);
    v->addLayout(line);

    // The actions and their buttons.
    actFindClient = AddAction("actFindClient", QStringLiteral("Поиск"), QStringLiteral("Поиск по номеру телефона"));
    actEditCard = AddAction("actEditCard", QStringLiteral("Клиент"), QStringLiteral("Редактировать информацию о клиенте"));
    actTryOnline = AddAction("actTryOnline", QStringLiteral("Проверить связь"), QString());
    auto* buttons = new QHBoxLayout;
    btnFindClient = AddButton(actFindClient, "btnFindClient", client);
    btnEditCard = AddButton(actEditCard, "btnEditCard", client);
    btnTryOnline = AddButton(actTryOnline, "btnTryOnline", client);
    for (QToolButton* b : {btnFindClient, btnEditCard, btnTryOnline})
        buttons->addWidget(b);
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

    ConnectGuarded(actFindClient, [this] { FindClientClick(); });
    ConnectGuarded(actEditCard, [this] { EditCardClick(); });
    ConnectGuarded(actTryOnline, [this] { TryOnlineClick(); });
    // Lets eventFilter see the keys typed into the phone field before the editor does.
    edPHONE->installEventFilter(this);

    // The client and action tables of the module, the bill of the main window.
    if (FModule) {
        // The binding is to the table objects, not to their rows, so the module can close and
        // refill a table during a search without binding it again.
        dsClient->SetDataSet(FModule->tbClient);
        SetUpActsGrid(PossibleActsGrid, FModule->tbPossibleActs);
        SetUpActsGrid(AppliedActGrid, FModule->tbAppliedActs);
        dsPossibleActs->SetDataSet(FModule->tbPossibleActs);
        dsAppliedActs->SetDataSet(FModule->tbAppliedActs);
    }
}

TfrmSailPlayDlg::~TfrmSailPlayDlg() = default;

void TfrmSailPlayDlg::Execute(TdmSailPlay* Module, TDataSet* Bill) { RunModal<TfrmSailPlayDlg>(Module, Bill); }

void TfrmSailPlayDlg::FormShow()
{
    TfrmBase::FormShow();
    // Every data control of the upper panel only shows; the phone opens for a search below.
    kel::pos::SetReadOnly(plTop, true, true);
    // Must follow the locking of the whole panel, otherwise the phone opened here for a search
    // would be locked again.
    UpdateCtrls();
    ShowBonusAct();
    // The focus goes to the likely next step: checking the connection when offline, the bonus
    // choice for a known client, otherwise typing a phone.
    if (FModule && FModule->Offline())
        btnTryOnline->setFocus(Qt::OtherFocusReason);
    else if (FModule && FModule->ClientExists())
        chBONUS_ACT->setFocus(Qt::OtherFocusReason);
    else
        edPHONE->setFocus(Qt::OtherFocusReason);
}

void TfrmSailPlayDlg::UpdateCtrls()
{
    // Without a module both flags are false, so the phone and the search are open, but the click
    // handlers return at once.
    const bool client = FModule && FModule->ClientExists();
    const bool offline = FModule && FModule->Offline();
    kel::pos::SetReadOnly(chBONUS_ACT, !(FModule && FModule->CanBonusPay()), false);
    // The phone can be typed only while the bill has no client and the server is reachable, the
    // same condition that enables the search. Once a client is found, only editing remains.
    kel::pos::SetReadOnly(edPHONE, client || offline, true);
    lbOffline->setVisible(offline);
    actFindClient->setEnabled(!client && !offline);
    actEditCard->setEnabled(client && !offline);
    actTryOnline->setEnabled(offline);
}

void TfrmSailPlayDlg::FindClientClick()
{
    if (!FModule)
        return;
    // The guard refreshes the controls even if the search ends in an exception, for example when
    // the user declines a registration.
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->FindClient();
}

void TfrmSailPlayDlg::EditCardClick()
{
    if (!FModule)
        return;
    // Editing can replace the client or fail halfway, so the controls are refreshed from the
    // module's state whatever the outcome.
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->EditCard();
}

void TfrmSailPlayDlg::TryOnlineClick()
{
    if (!FModule)
        return;
    // A successful check unlocks the search or the editing, and a failed one leaves the offline
    // line visible; both follow from the module's state read here.
    const auto renew = qScopeGuard([this] { UpdateCtrls(); });
    FModule->TryOnline();
}

void TfrmSailPlayDlg::BeforeBonusPay()
{
    if (FModule)
        FModule->TryCheckPhone();
}

bool TfrmSailPlayDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == edPHONE && IsEnter(e)) {
        // Enter in the phone field acts as the search button, but only while searching is allowed.
        if (actFindClient->isEnabled())
            actFindClient->trigger();
        // Enter is consumed even when the search is disabled, so it goes no further than the phone
        // field and cannot set off another default action.
        return true;
    }
    return TfrmBase::eventFilter(o, e);
}

} // namespace kel::pos
