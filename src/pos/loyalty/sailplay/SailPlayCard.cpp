/*
 * Lays out one labelled, data-bound editor per client field and feeds scanned codes into the card
 * number. The constructor binds the editors to dsData by field name, so values travel through the
 * dataset and not through this class. FormShow then sets the caption and focus from FMode. The
 * scanner action reads a code and hands it to TakeScannedCode, which obeys the same read-only
 * state of the card editor that limits typing.
 */
#include "SailPlayCard.h"

#include "loyalty/rest/PhoneEdit.h"

#include "foundation/db/DataSource.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/scanner/DmScanner.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>
#include <QLabel>

namespace kel::pos {

TfrmSailPlayCard::TfrmSailPlayCard(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmSailPlayCard"));
    setWindowTitle(CaptionFor(dsInsert));

    auto* form = new QFormLayout(CPanel);
    // Names, binds and labels one editor. An editor that AsDBControl does not recognise still gets
    // its row but stays unbound.
    const auto add = [&](QWidget* ed, const char* name, const QString& caption, const char* field) {
        ed->setObjectName(QString::fromLatin1(name));
        if (TDBControlEh* c = AsDBControl(ed)) {
            c->SetDataSource(dsData);
            c->SetDataField(QString::fromLatin1(field));
        }
        auto* label = new QLabel(caption, CPanel);
        label->setBuddy(ed);
        form->addRow(label, ed);
    };
    edCARD_NUM = new TDBEditEh(CPanel);
    add(edCARD_NUM, "edCARD_NUM", QStringLiteral("Карта №"), "CARD_NUM");
    edPHONE = new TDBPhoneEditEh(CPanel);
    add(edPHONE, "edPHONE", QStringLiteral("Телефон"), "PHONE");
    edLAST_NAME = new TDBEditEh(CPanel);
    add(edLAST_NAME, "edLAST_NAME", QStringLiteral("Фамилия"), "LAST_NAME");
    edFIRST_NAME = new TDBEditEh(CPanel);
    add(edFIRST_NAME, "edFIRST_NAME", QStringLiteral("Имя"), "FIRST_NAME");
    edMIDDLE_NAME = new TDBEditEh(CPanel);
    add(edMIDDLE_NAME, "edMIDDLE_NAME", QStringLiteral("Отчество"), "MIDDLE_NAME");
    edBIRTH_DATE = new TDBDateTimeEditEh(CPanel);
    add(edBIRTH_DATE, "edBIRTH_DATE", QStringLiteral("День рождения"), "BIRTH_DATE");
    cbSEX = new TDBComboBoxEh(CPanel);
    cbSEX->SetItems(SailPlaySexItems);
    cbSEX->SetListOnly(true);
    add(cbSEX, "cbSEX", QStringLiteral("Пол"), "SEX");
    resize(400, 300);
    // The card number belongs to a client once registered: typed only for a new one.
    Props->OnUpdate = [this](TfrmAnketaDb*) { kel::pos::SetReadOnly(edCARD_NUM, FMode != dsInsert, true); };

    actScanner = CreateScannerAction(this);
    connect(actScanner, &QAction::triggered, this, [this] { GuardDataSlot([this] { actScannerExecute(); }); });
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
}

TfrmSailPlayCard::~TfrmSailPlayCard() = default;

QString TfrmSailPlayCard::CaptionFor(TDataSetState state)
{
    return QStringLiteral("Мое здоровье: ")
           + (state == dsInsert ? QStringLiteral("регистрация нового клиента")
                                : QStringLiteral("редактирование данных клиента"));
}

void TfrmSailPlayCard::FormShow()
{
    TfrmAnketaDb::FormShow();
    // The constructor could only assume a new client; FMode decides the caption here.
    setWindowTitle(CaptionFor(FMode));
    // The phone takes the focus, whatever the mode.
    FActiveControl = edPHONE;
    edPHONE->setFocus(Qt::OtherFocusReason);
}

void TfrmSailPlayCard::actScannerExecute()
{
    if (!dmScanner)
        return;
    QString code;
    if (dmScanner->ReadBarCode(code))
        TakeScannedCode(code);
}

void TfrmSailPlayCard::TakeScannedCode(const QString& Code)
{
    TDataSet* ds = DS();
    // The read-only test keeps a known client's number from being overwritten by a scan, since
    // OnUpdate locks the editor outside insert mode.
    if (!ds || !ds->Active() || Code.isEmpty() || kel::pos::IsReadOnly(edCARD_NUM))
        return;
    // A row in browse state has to enter edit state before its field can be written; an inserted
    // or edited row is written as it is.
    if (ds->State() == dsBrowse)
        ds->Edit();
    ds->FBN(u"CARD_NUM")->SetText(Code);
}

} // namespace kel::pos
