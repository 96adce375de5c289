/*
 * Runs the scheme statements on PRINT_FORMS and converts between rows and the callers' list or XML
 * document. Names come in with their full folder; only the list loader cuts it off. A save is
 * committed straight after its statement, so it does not wait for the caller.
 */
#include "PatternMenuDM.h"

#include "PatternList.h"
#include "PatternXml.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"

#include <QDomDocument>

namespace kel::pos {

TdmPatternMenu::TdmPatternMenu(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmPatternMenu"));
    // Column 2 is the full name, so the rows of a sub-folder come out next to each other.
    qrPatternList = NewDicQuery(this, QStringLiteral("qrPatternList"),
                                {QStringLiteral("select f.creator, f.rep_name"), QStringLiteral("from print_forms f"),
                                 QStringLiteral("where f.rep_name starting with :folder"),
                                 QStringLiteral("  and f.deleted=0"), QStringLiteral("order by  2")});
    qrPattern = NewDicQuery(this, QStringLiteral("qrPattern"),
                            {QStringLiteral("select f.rep_xml"), QStringLiteral("from print_forms f"),
                             QStringLiteral("where f.rep_name=:rep_name"), QStringLiteral("and f.deleted=0")});
    // Without a MATCHING clause Firebird looks for an existing row by the table's primary key.
    // DELETED is written as 0, which brings a row marked deleted back into the lists.
    qrInsertPattern = NewDicQuery(this, QStringLiteral("qrInsertPattern"),
                                  {QStringLiteral("UPDATE OR INSERT INTO PRINT_FORMS"),
                                   QStringLiteral("  (REP_NAME, REP_XML, CHANGE_TIME, DELETED)"), QStringLiteral("VALUES"),
                                   QStringLiteral("  (:REP_NAME, :REP_XML, current_timestamp(0), 0)")});
    if (dmConnect)
        qrInsertPattern->SetTransaction(dmConnect->trWrite);
}

void TdmPatternMenu::LoadPatternList(const QString& fullFolder, TPatternList& list)
{
    // Cleared before the query runs: if opening it throws, the caller is left with an empty list.
    // Pointers to earlier rows are invalid from here on.
    list.Clear();
    qrPatternList->ParamByName(u"folder")->SetAsString(fullFolder);
    qrPatternList->Open();
    TCloseAfter close(qrPatternList);
    for (qrPatternList->First(); !qrPatternList->Eof(); qrPatternList->Next()) {
        TPatternDesc* d = list.Add();
        // The query guarantees the prefix, so cutting by length is enough: with the 12 characters
        // of "POS\Display\", "POS\Display\Old\Main" becomes "Old\Main".
        d->PatternName = qrPatternList->FBN(u"REP_NAME")->AsString().mid(fullFolder.size());
        d->Creator = qrPatternList->FBN(u"CREATOR")->AsInteger();
        d->Visible = true;
    }
}

void TdmPatternMenu::LoadPattern(const QString& fullName, QDomDocument& doc)
{
    qrPattern->ParamByName(u"rep_name")->SetAsString(fullName);
    qrPattern->Open();
    // Declared before the empty check so that the query is also closed when the exception below
    // leaves the method.
    TCloseAfter close(qrPattern);
    if (qrPattern->IsEmpty())
        throw Exception(QStringLiteral("Схема настройки %1 не найдена").arg(fullName));
    LoadXmlDocument(doc, qrPattern->FBN(u"REP_XML")->AsBytes());
}

void TdmPatternMenu::SavePattern(const QString& fullName, const QDomDocument& doc)
{
    // Older programs stored UTF-16 here under a declaration saying utf-8; the text is UTF-8 now.
    qrInsertPattern->ParamByName(u"REP_NAME")->SetAsString(fullName);
    qrInsertPattern->ParamByName(u"REP_XML")->SetValue(PatternStoreBytes(doc));
    qrInsertPattern->ExecSQL();
    // Not reached when the statement throws, so a failed store is not committed here.
    Commit();
}

} // namespace kel::pos
