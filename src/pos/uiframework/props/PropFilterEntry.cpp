/*
 * Compiles one goods property into SQL text for the user filter. The constructor fixes the
 * property id, the type and the SQL text of the goods id; BoolStatemant then picks between the
 * presence test from Exists and a comparison of the sub-query that CalcStatment builds.
 */
#include "PropFilterEntry.h"

#include "PropsDM.h"

#include "uiframework/filter/FilterLiteral.h"

namespace kel::pos {

TPropFilterEntry::TPropFilterEntry(int propID, const QString& medAlias, const QString& propName,
                                   const QString& category, int propType)
    : TFilterEntry(QStringLiteral("Свойства товара")), FPropID(propID), FPropType(propType), FMedAlias(medAlias)
{
    FilterKinds = fksSQL;
    DisplayName = propName;
    SubCategory = category;
    Prefix = QStringLiteral("Св");
    switch (propType) {
    case ptBoolean: DataType = etBoolean; break;
    case ptNumber: DataType = etNumber; break;
    case ptString: DataType = etString; break;
    case ptDate: DataType = etDate; break;
    default: DataType = etUnknown; break;
    }
}

// A flag stores no value: the MEDPROPS row itself means that the goods have the property.
QString TPropFilterEntry::Exists() const
{
    return QStringLiteral(" exists (select * from medprops where medprops.prop_id=%1 and medprops.med_id=%2)")
        .arg(FPropID)
        .arg(FMedAlias);
}

QString TPropFilterEntry::CalcStatment(TFilterKind) const
{
    QString column;
    switch (FPropType) {
    case ptNumber: column = QStringLiteral("MEDPROPS.VAL_NUM"); break;
    // The collation is applied inside UPPER so that Cyrillic letters are raised too.
    case ptString: column = QStringLiteral("UPPER(MEDPROPS.VAL_STR COLLATE PXW_CYRL)"); break;
    case ptDate: column = QStringLiteral("MEDPROPS.VAL_DATE"); break;
    default: return Exists();
    }
    return QStringLiteral("(SELECT %1 FROM MEDPROPS WHERE MEDPROPS.MED_ID=%2 AND MEDPROPS.PROP_ID=%3)")
        .arg(column, FMedAlias)
        .arg(FPropID);
}

QString TPropFilterEntry::BoolStatemant(TFilterKind kind, TFilterBoolOp op, const TCalcNode* right) const
{
    // Goods without a MEDPROPS row count as Null, for flags and valued types alike, so this test
    // precedes the split by type.
    if (right && right->NodeType == ntNullConst)
        return QStringLiteral("NOT ") + Exists();
    if (FPropType == ptBoolean) {
        if (!right || op == boNone)
            return Exists();
        if (op != boEqual && op != boNotEqual)
            throw EParseError(QStringLiteral("Свойство %1 может быть использовано только с операторами =, <>.").arg(DisplayName));
        const bool value = Str2Bool(right->Statement(kind));
        // "= Нет" gives value false and lacks true, hence NOT exists; "<> Нет" gives lacks false,
        // hence exists.
        const bool lacks = op == boEqual ? !value : value;
        return lacks ? QStringLiteral("NOT ") + Exists() : Exists();
    }
    // Goods without the property make the sub-query Null, so a plain "<> 5" does not select them
    // either. From here on right must be set: only a flag may stand without an operand.
    const QString sub = CalcStatment(kind);
    // Property texts are Windows-1251 as the columns are: the server refuses any other constant.
    if (FPropType == ptString && right->NodeType == ntStrConst && !FitsWin1251(right->StrConst))
        return UnmatchedConstantCondition(op == boNotEqual);
    // The same pattern writer as the field entries: a "%" or "_" typed by the user matches itself.
    if (FPropType == ptString && op == boEqual && right->NodeType == ntStrConst && right->StrConst.contains(u'*'))
        return SqlLikeCondition(sub, right->StrConst);
    if (FPropType == ptDate && right->NodeType == ntStrConst)
        return sub + BoolOpText(op) + SqlDateLiteral(ParseFilterDate(right->StrConst));
    return sub + BoolOpText(op) + right->Statement(kind);
}

} // namespace kel::pos
