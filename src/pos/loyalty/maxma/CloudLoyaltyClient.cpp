/*
 * Lays out the editors of the client form and binds them through dsData to the fields of the data
 * set the form is run on. The record, not the widgets, holds the values: a scanned barcode is
 * written to the CARD_NUM field and reaches the editor through that binding. The caption is set in
 * the constructor and again in FormShow, because the record's state can be read only once a data
 * set is attached. Field checks and requests to the service are not made here; they hang on the
 * record's post.
 */
#include "CloudLoyaltyClient.h"

#include "CloudLoyalty.h"
#include "loyalty/rest/PhoneEdit.h"

#include "foundation/db/DataSource.h"
#include "foundation/scanner/DmScanner.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>
#include <QLabel>

namespace kel::pos {

TfrmCloudLoyaltyClient::TfrmCloudLoyaltyClient(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmCloudLoyaltyClient"));
    setWindowTitle(CaptionFor(dsInsert));

    auto* form = new QFormLayout(CPanel);
    // Gives an editor its object name, data source and label row. A widget that AsDBControl does
    // not recognise still gets its row but stays unbound. The caller sets the data field
    // afterwards, since field names differ from editor to editor.
    const auto add = [&](QWidget* ed, const char* name, const QString& caption) {
        ed->setObjectName(QString::fromLatin1(name));
        if (TDBControlEh* c = AsDBControl(ed))
            c->SetDataSource(dsData);
        auto* label = new QLabel(caption, CPanel);
        label->setBuddy(ed);
        form->addRow(label, ed);
    };
    edCARD_NUM = new TDBEditEh(CPanel);
    add(edCARD_NUM, "edCARD_NUM", QStringLiteral("Номер карты"));
    edCARD_NUM->SetDataField(QStringLiteral("CARD_NUM"));
    edPHONE = new TDBPhoneEditEh(CPanel);
    add(edPHONE, "edPHONE", QStringLiteral("Телефон моб"));
    edPHONE->SetDataField(QStringLiteral("PHONE"));
    edLAST_NAME = new TDBEditEh(CPanel);
    add(edLAST_NAME, "edLAST_NAME", QStringLiteral("Фамилия"));
    edLAST_NAME->SetDataField(QStringLiteral("LAST_NAME"));
    edFIRST_NAME = new TDBEditEh(CPanel);
    add(edFIRST_NAME, "edFIRST_NAME", QStringLiteral("Имя"));
    edFIRST_NAME->SetDataField(QStringLiteral("FIRST_NAME"));
    edMIDDLE_NAME = new TDBEditEh(CPanel);
    add(edMIDDLE_NAME, "edMIDDLE_NAME", QStringLiteral("Отчество"));
    edMIDDLE_NAME->SetDataField(QStringLiteral("MIDDLE_NAME"));
    dtBIRTH_DATE = new TDBDateTimeEditEh(CPanel);
    add(dtBIRTH_DATE, "dtBIRTH_DATE", QStringLiteral("День рождения"));
    dtBIRTH_DATE->SetDataField(QStringLiteral("BIRTH_DATE"));
    cbGENDER = new TDBComboBoxEh(CPanel);
    // The order of GenderItems matters: the GENDER field stores position plus one. The box is
    // limited to the list because a text outside it would be stored as null.
    cbGENDER->SetItems(GenderItems);
    cbGENDER->SetListOnly(true);
    add(cbGENDER, "cbGENDER", QStringLiteral("Пол"));
    cbGENDER->SetDataField(QStringLiteral("GENDER"));
    edEMAIL = new TDBEditEh(CPanel);
    add(edEMAIL, "edEMAIL", QStringLiteral("Электронная почта"));
    edEMAIL->SetDataField(QStringLiteral("EMAIL"));
    chEMAIL_SUBSCRIBE = new TDBCheckBoxEh(CPanel);
    chEMAIL_SUBSCRIBE->setObjectName(QStringLiteral("chEMAIL_SUBSCRIBE"));
    chEMAIL_SUBSCRIBE->setText(QStringLiteral("Рассылка по почте"));
    chEMAIL_SUBSCRIBE->SetDataSource(dsData);
    chEMAIL_SUBSCRIBE->SetDataField(QStringLiteral("EMAIL_SUBSCRIBE"));
    form->addRow(QString(), chEMAIL_SUBSCRIBE);
    chPHONE_SUBSCRIBE = new TDBCheckBoxEh(CPanel);
    chPHONE_SUBSCRIBE->setObjectName(QStringLiteral("chPHONE_SUBSCRIBE"));
    chPHONE_SUBSCRIBE->setText(QStringLiteral("SMS рассылка"));
    chPHONE_SUBSCRIBE->SetDataSource(dsData);
    chPHONE_SUBSCRIBE->SetDataField(QStringLiteral("PHONE_SUBSCRIBE"));
    form->addRow(QString(), chPHONE_SUBSCRIBE);
    resize(420, 360);

    actScanner = CreateScannerAction(this);
    connect(actScanner, &QAction::triggered, this, [this] { GuardDataSlot([this] { actScannerExecute(); }); });
    // Without a scanner module the form still works, and the card number is typed by hand.
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
    FInsertControl = edCARD_NUM;
}

TfrmCloudLoyaltyClient::~TfrmCloudLoyaltyClient() = default;

// A state other than dsInsert gets the editing caption, dsBrowse included.
QString TfrmCloudLoyaltyClient::CaptionFor(TDataSetState state)
{
    return MaxmaName + QStringLiteral(": ")
           + (state == dsInsert ? QStringLiteral("Регистрация нового клиента") : QStringLiteral("Редактирование клиента"));
}

void TfrmCloudLoyaltyClient::FormShow()
{
    TfrmAnketaDb::FormShow();
    // Read after the base class has run; with no data set the state counts as dsBrowse.
    setWindowTitle(CaptionFor(DS() ? DS()->State() : dsBrowse));
}

void TfrmCloudLoyaltyClient::actScannerExecute()
{
    if (!dmScanner)
        return;
    QString code;
    if (dmScanner->ReadBarCode(code))
        TakeScannedCode(code);
}

// An empty code is ignored, so a failed scan cannot wipe a number already entered.
void TfrmCloudLoyaltyClient::TakeScannedCode(const QString& Code)
{
    TDataSet* ds = DS();
    if (!ds || !ds->Active() || Code.isEmpty())
        return;
    // A record being inserted or edited keeps its state; a browsed one must enter editing before
    // its field is written.
    if (ds->State() == dsBrowse)
        ds->Edit();
    ds->FBN(u"CARD_NUM")->SetText(Code);
}

} // namespace kel::pos
