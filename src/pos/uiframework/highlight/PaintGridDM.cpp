/*
 * Reads centrally stored highlighting rules through two parameterised queries. The constructor
 * builds both and, when the connection is up, opens the list of form classes; HasForm searches
 * that list row by row, and GetItemsDS opens the rules for one class. GetItemsDS hands out the
 * module's own query, not a copy, so asking for another class replaces the rows an earlier caller
 * was reading.
 */
#include "PaintGridDM.h"

#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"

#include <QCoreApplication>

namespace kel::pos {

TdmPaintGrid* dmPaintGrid = nullptr;

TdmPaintGrid::TdmPaintGrid(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmPaintGrid"));
    qrForms = NewDicQuery(this, QStringLiteral("qrForms"), {
        QStringLiteral("select distinct f.FORM_CLASS"),
        QStringLiteral("from PAINT_FORMS f"),
        QStringLiteral("where f.MODULE_ID=:module_id"),
        QStringLiteral("order by 1")});
    // A PAINT_FORMS row with NUM 0 attaches the whole PAINT_ITEMS table to its class, any other
    // row just the items with its number; distinct drops repeats when both kinds exist.
    qrPaintItems = NewDicQuery(this, QStringLiteral("qrPaintItems"), {
        QStringLiteral("select distinct i.*"),
        QStringLiteral("from PAINT_ITEMS i, PAINT_FORMS f"),
        QStringLiteral("where f.MODULE_ID=:module_id and f.FORM_CLASS=:form_class"),
        QStringLiteral("and (f.NUM=0 or i.NUM=f.NUM)"),
        QStringLiteral("order by i.NUM")});
    if (dmConnect && dmConnect->Connected()) {
        qrForms->ParamByName(u"module_id")->SetAsInteger(int(glProgID));
        qrForms->Open();
    }
    // Published only once whole: a module whose query failed to open never becomes the global.
    if (!dmPaintGrid)
        dmPaintGrid = this;
}

TdmPaintGrid::~TdmPaintGrid()
{
    if (dmPaintGrid == this)
        dmPaintGrid = nullptr;
}

bool TdmPaintGrid::HasForm(const QString& formClass) const
{
    // A closed list, as after construction without a connection, counts as no match.
    if (!qrForms->Active() || formClass.isEmpty())
        return false;
    const TField* f = qrForms->FBN(u"FORM_CLASS");
    for (int row = 0; row < qrForms->RecordCount(); ++row)
        if (qrForms->ValueAt(row, f).toString().trimmed().compare(formClass, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TIBCQueryEx* TdmPaintGrid::GetItemsDS(const QString& formClass)
{
    TParam* module = qrPaintItems->ParamByName(u"module_id");
    TParam* form = qrPaintItems->ParamByName(u"form_class");
    if (qrPaintItems->Active() && !VarIsNull(module->Value()) && module->AsInteger() == int(glProgID)
        && !VarIsNull(form->Value()) && form->Value().toString() == formClass)
        return qrPaintItems;
    qrPaintItems->Close();
    module->SetAsInteger(int(glProgID));
    form->SetAsString(formClass);
    qrPaintItems->Open();
    return qrPaintItems;
}

TdmPaintGrid* PaintGridDM()
{
    // The constructor stores the new object in dmPaintGrid itself, so the result of new is not
    // needed here.
    if (!dmPaintGrid)
        new TdmPaintGrid(QCoreApplication::instance());
    return dmPaintGrid;
}

} // namespace kel::pos
