/*
 * Builds two parameterised queries on PRINT_FORMS once, in the constructor, and reruns them with
 * new parameter values on each call. Results go straight into objects the caller passes in, so
 * nothing read is kept here. Rows flagged as deleted are filtered out in the SQL itself.
 */
#include "PrintMenuDM.h"

#include "ReportDesc.h"

#include "foundation/KelExcept.h"
#include "foundation/dict/DicList.h"
#include "uiframework/report/KelReport.h"

namespace kel::pos {

TdmPrintMenu::TdmPrintMenu(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmPrintMenu"));
    qrRepList = NewDicQuery(this, QStringLiteral("qrRepList"),
                            {QStringLiteral("select f.creator, f.rep_name"), QStringLiteral("from print_forms f"),
                             QStringLiteral("where f.rep_name starting with :folder"),
                             QStringLiteral("  and f.deleted=0"), QStringLiteral("order by  2")});
    qrRep = NewDicQuery(this, QStringLiteral("qrRep"),
                        {QStringLiteral("select f.rep_xml, f.sort_fields"), QStringLiteral("from print_forms f"),
                         QStringLiteral("where f.rep_name=:rep_name"), QStringLiteral("and f.deleted=0")});
}

void TdmPrintMenu::LoadRepList(const QString& fullFolder, TReportList& list)
{
    // Clearing destroys the descriptors, so pointers taken from this list earlier become invalid.
    list.Clear();
    qrRepList->ParamByName(u"folder")->SetAsString(fullFolder);
    qrRepList->Open();
    TCloseAfter close(qrRepList);
    for (qrRepList->First(); !qrRepList->Eof(); qrRepList->Next()) {
        TReportDesc* d = list.Add();
        d->FullName = qrRepList->FBN(u"REP_NAME")->AsString();
        // The folder must end in "\": with "POS\Отчеты\" (11 characters) the stored
        // "POS\Отчеты\Архив\Чек" becomes "Архив\Чек".
        d->RepName = d->FullName.mid(fullFolder.size());
        d->Creator = qrRepList->FBN(u"CREATOR")->AsInteger();
        d->Visible = true;
    }
}

void TdmPrintMenu::LoadRep(const QString& fullRepName, TKelReport& report, QString& sortFields)
{
    qrRep->ParamByName(u"rep_name")->SetAsString(fullRepName);
    qrRep->Open();
    TCloseAfter close(qrRep);
    // Checked before the report is touched, so a missing form leaves both the report and the sort
    // text as they were.
    if (qrRep->IsEmpty())
        throw Exception(QStringLiteral("Печатная форма %1 не найдена").arg(fullRepName));
    report.LoadFromBytes(qrRep->FBN(u"REP_XML")->AsBytes(), fullRepName);
    sortFields = qrRep->FBN(u"SORT_FIELDS")->AsString();
}

} // namespace kel::pos
