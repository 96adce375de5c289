/*
 * Adds one register's fiscal driver, bank and customer-display lines to the about box. The
 * constructor adds three fields to Params and prepares a query whose column aliases repeat their
 * names; WriteExtParams runs it for FPosID and copies the row across, and SetupGrid puts the
 * fields in a category of their own.
 */
#include "AboutPos.h"

#include "foundation/db/Connect.h"
#include "foundation/db/MemTable.h"

namespace kel::pos {

TfrmAboutPos::TfrmAboutPos(QWidget* owner, int posId) : TfrmAbout(owner), FPosID(posId)
{
    setObjectName(QStringLiteral("frmAboutPos"));
    setWindowTitle(QStringLiteral("О Программе"));
    AddParam(QStringLiteral("DRIVER"), ftString, 40, QStringLiteral("Драйвер ККМ"));
    AddParam(QStringLiteral("BANK"), ftString, 50, QStringLiteral("Банковское ПО"));
    AddParam(QStringLiteral("DISPCFG"), ftString, 50, QStringLiteral("Дисплей покупателя"));

    qrPosInfo = new TIBCQueryEx(this);
    qrPosInfo->setObjectName(QStringLiteral("qrPosInfo"));
    // An empty part of a setting (no bank path, no port) makes the whole line NULL: the
    // database's concatenation with NULL yields NULL, and the box then shows the line empty.
    qrPosInfo->SetSQL(QStringList{
        QStringLiteral("select p.kkm_driver as Driver,"),
        QStringLiteral("       p.bank_type||Trim(IIF(p.bank_offline=1,' OFFLine',''))||' Путь к ПО : '||p.bank_libpath||' Валюта : '||p.bank_curr_id as BANK,"),
        QStringLiteral("       p.disp_cfg||Trim(IIF(p.disp_active=0,' Выкл',''))||' Порт : '||p.disp_port as DISPCFG"),
        QStringLiteral("from poses p where p.pos_id=:Pos_id")});
}

void TfrmAboutPos::WriteExtParams()
{
    // Without a connection the three fields stay unfilled.
    if (!dmConnect || !dmConnect->Connected())
        return;
    qrPosInfo->SetConnection(dmConnect->Connect);
    qrPosInfo->SetTransaction(dmConnect->trRead);
    qrPosInfo->ParamByName(u"Pos_id")->SetAsInteger(FPosID);
    qrPosInfo->Open();
    const TCloseAfter closer(qrPosInfo);
    // An id that has no row in poses leaves the three fields as they were.
    if (qrPosInfo->Eof())
        return;
    // Matched by name: a column without a field in Params is skipped, so a new line needs its
    // AddParam, its alias in the query and its grid row.
    for (TField* f : qrPosInfo->FieldList())
        if (TField* target = Params->FindField(f->FieldName()))
            target->SetValue(f->Value());
}

void TfrmAboutPos::SetupGrid()
{
    AddProgramRows();
    AddGridRows(QStringLiteral("Поддержка"), {"SUPTEL", "SUPEMAIL"});
    AddGridRows(QStringLiteral("Касса"), {"DRIVER", "BANK", "DISPCFG"});
    AddSystemRows();
}

} // namespace kel::pos
