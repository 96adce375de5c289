/*
 * Takes a client's name, phone and note for one bill and posts them through PR_KM_BILL_RESERVE.
 * Exec appends a row, ties it to the bill and then runs the base dialog, whose three editors write
 * into that same row.
 */
#include "ReserveBill.h"

#include "foundation/db/Connect.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>

#include <memory>

namespace kel::pos {

TfrmReserveBill::TfrmReserveBill(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmReserveBill"));
    setWindowTitle(QStringLiteral("Бронировать чек"));

    qrReserve = new TIBCQueryEx(this);
    qrReserve->setObjectName(QStringLiteral("qrReserve"));
    // Exec appends to this set and does not edit what it returns. DOC_ID is renamed to BILL_ID,
    // the name under which Exec sets the bill.
    qrReserve->SetSQL(QStringList{QStringLiteral("select r.DOC_ID as BILL_ID, r.FIO, r.PHONE, r.comment"),
                                  QStringLiteral("from RESERVE r"), QStringLiteral("where r.DOC_ID is null")});
    if (dmConnect) {
        qrReserve->SetConnection(dmConnect->Connect);
        qrReserve->SetTransaction(dmConnect->trRead);
        qrReserve->SetUpdateTransaction(dmConnect->trWrite);
        qrReserve->SetUpdateProcName(QStringLiteral("PR_KM_BILL_RESERVE"));
    }

    auto* form = new QFormLayout(CPanel);
    // The size caps typing in the editor: 60 characters for the name, 40 for the phone and 100 for
    // the note.
    const auto edit = [&](const char* name, const char* field, const char* caption, int size) {
        auto* ed = new TDBEditEh(CPanel);
        ed->setObjectName(QString::fromLatin1(name));
        ed->SetDataSource(dsData);
        ed->SetDataField(QString::fromLatin1(field));
        ed->setMaxLength(size);
        ed->setPlaceholderText(QStringLiteral("Не указано"));
        ed->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        ed->ControlLabel()->SetVisible(true);
        form->addRow(ed->ControlLabel()->Label(), ed);
        return ed;
    };
    edFIO = edit("edFIO", "FIO", "ФИО", 60);
    edPHONE = edit("edPHONE", "PHONE", "Телефон", 40);
    edCOMMENT = edit("edCOMMENT", "COMMENT", "Примечание", 100);
    // Focus given to the dialog itself is passed on to the name.
    setFocusProxy(edFIO);
    // The dialog always appends the reservation's row: the cursor waits in the client's name.
    FInsertControl = edFIO;
}

TfrmReserveBill::~TfrmReserveBill() = default;

bool TfrmReserveBill::Exec(qint64 DocID)
{
    // Freed as soon as it has closed: nothing of it outlives the connection it read through.
    std::unique_ptr<TfrmReserveBill> f(CreateForm<TfrmReserveBill>());
    TIBCQueryEx* qr = f->qrReserve;
    qr->Close();
    qr->Open();
    qr->Append();
    // Set before the dialog runs, since no editor shows BILL_ID and the posted row would otherwise
    // name no bill.
    qr->FBN(u"BILL_ID")->SetAsLargeInt(DocID);
    const bool done = f->TfrmAnketaDb::Exec(qr, qr->FBN(u"FIO"));
    // The result is kept first, so that the query closes the same way after OK and after cancel.
    qr->Close();
    return done;
}

} // namespace kel::pos
