/*
 * Builds the client card in code and binds its editors to fields of the record the form runs on.
 * The constructor creates the controls, the hook that keeps the card number read-only and the
 * scanner action; FormShow then sets the starting state. A scan goes from the action through
 * actScannerExecute to TakeScannedCode, which edits the record but does not post it. Nothing here
 * checks what was typed: the "Обязательно" placeholders are hints.
 */
#include "AptekaLoyaltyClient.h"

#include "foundation/db/DataSource.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "loyalty/rest/PhoneEdit.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace kel::pos {

namespace {
const QString kNotGiven = QStringLiteral("Не указано");
const QString kRequired = QStringLiteral("Обязательно");
} // namespace

TfrmAptekaLoyaltyClient::TfrmAptekaLoyaltyClient(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmAptekaLoyaltyClient"));
    setWindowTitle(QStringLiteral("Аптека Лоялти: Карточка клиента"));

    auto* form = new QFormLayout(CPanel);
    // Names, binds and places one editor. A widget that AsDBControl does not recognise is only
    // placed, with no data binding. An empty caption gives a row without a label, used for the
    // check box because it carries its own text.
    const auto add = [&](QWidget* ed, const char* name, const char* field, const QString& caption) {
        ed->setObjectName(QString::fromLatin1(name));
        if (TDBControlEh* c = AsDBControl(ed)) {
            c->SetDataSource(dsData);
            c->SetDataField(QString::fromLatin1(field));
        }
        if (caption.isEmpty()) {
            form->addRow(QString(), ed);
            return;
        }
        auto* label = new QLabel(caption, CPanel);
        label->setBuddy(ed);
        form->addRow(label, ed);
    };
    const auto edit = [&](const char* name, const char* field, const QString& caption, const QString& empty) {
        auto* ed = new TDBEditEh(CPanel);
        add(ed, name, field, caption);
        ed->setPlaceholderText(empty);
        return ed;
    };
    edCardNumber = edit("edCardNumber", "CardNumber", QStringLiteral("Номер карты"), kNotGiven);
    edLastName = edit("edLastName", "LastName", QStringLiteral("Фамилия"), kNotGiven);
    edFirstName = edit("edFirstName", "FirstName", QStringLiteral("Имя"), kRequired);
    edMiddleName = edit("edMiddleName", "MiddleName", QStringLiteral("Отчество"), kNotGiven);
    dtBirthday = new TDBDateTimeEditEh(CPanel);
    add(dtBirthday, "dtBirthday", "Birthday", QStringLiteral("День рождения"));
    // The placeholder belongs to the line edit inside the date editor, so it is looked up as a
    // child; without such a child the hint is skipped.
    if (QLineEdit* le = dtBirthday->findChild<QLineEdit*>())
        le->setPlaceholderText(kRequired);
    dtBirthday->installEventFilter(this);
    cbGender = new TDBComboBoxEh(CPanel);
    cbGender->SetItems({QStringLiteral("М"), QStringLiteral("Ж")});
    cbGender->SetListOnly(true);
    cbGender->SetEmptyText(kRequired);
    add(cbGender, "cbGender", "Gender", QStringLiteral("Пол"));
    edMobile = new TDBPhoneEditEh(CPanel);
    add(edMobile, "edMobile", "Mobile", QStringLiteral("Телефон моб"));
    edMobile->setMaxLength(TDBPhoneEditEh::MaxLength);
    edMobile->setPlaceholderText(kRequired);
    edEmail = edit("edEmail", "Email", QStringLiteral("Эл почта"), kNotGiven);
    chSubscribeBySms = new TDBCheckBoxEh(CPanel);
    chSubscribeBySms->setText(QStringLiteral("СМС рассылка новостей"));
    add(chSubscribeBySms, "chSubscribeBySms", "SubscribeBySms", {});
    edUserCard = edit("edUserCard", "UserCard", QStringLiteral("Карта сотрудника"), kNotGiven);
    resize(440, 380);

    // The card number is the service's: never typed.
    Props->OnUpdate = [this](TfrmAnketaDb*) { SetReadOnly(edCardNumber, true, false); };

    actScanner = CreateScannerAction(this);
    // An exception must not leave a Qt slot, so the handler runs inside GuardDataSlot.
    connect(actScanner, &QAction::triggered, this, [this] { GuardDataSlot([this] { actScannerExecute(); }); });
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
    FInsertControl = edLastName;
}

TfrmAptekaLoyaltyClient::~TfrmAptekaLoyaltyClient() = default;

void TfrmAptekaLoyaltyClient::FormShow()
{
    TfrmAnketaDb::FormShow();
    SetReadOnly(edCardNumber, true, false);
    edLastName->setFocus(Qt::OtherFocusReason);
}

// The selection is queued with a zero timer because the filter runs before the editor handles the
// focus event, which could move the cursor and drop the selection. The timer is tied to
// dtBirthday, so a pending call dies with the control.
bool TfrmAptekaLoyaltyClient::eventFilter(QObject* o, QEvent* e)
{
    // Entering the birthday selects its whole text.
    if (o == dtBirthday && e->type() == QEvent::FocusIn)
        QTimer::singleShot(0, dtBirthday, [d = dtBirthday] { d->selectAll(); });
    return TfrmAnketaDb::eventFilter(o, e);
}

void TfrmAptekaLoyaltyClient::actScannerExecute()
{
    if (!dmScanner)
        return;
    QString code;
    if (dmScanner->ReadBarCode(code, false))
        TakeScannedCode(code);
}

void TfrmAptekaLoyaltyClient::TakeScannedCode(const QString& Code)
{
    TDataSet* ds = DS();
    if (!ds || !ds->Active() || Code.isEmpty())
        return;
    // A field can be written only in an edit or insert state. A record already being edited is
    // left as it is, so values typed before the scan stay.
    if (ds->State() == dsBrowse)
        ds->Edit();
    ds->FBN(u"UserCard")->SetAsString(Code);
}

} // namespace kel::pos
