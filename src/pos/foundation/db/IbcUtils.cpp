/*
 * Finds a query's fields by select-list position or by table alias and column, and reads a table's
 * computed columns from the database catalog. FieldByOrigin compares against the text FieldOrigin
 * builds, so both share one format. The field lookups return nullptr for a null query or when
 * nothing matches, while TableCalcFields raises when it has no transaction or connection to read
 * through.
 */
#include "IbcUtils.h"

namespace kel::pos {

TField* FieldByIndex(TIBCQuery* query, int index)
{
    if (!query)
        return nullptr;
    if (!query->Active())
        query->Prepare();
    // FieldNo is matched among data fields only, so calculated and lookup fields in the list
    // cannot shift the numbering.
    for (TField* f : query->FieldList())
        if (f->FieldKind() == fkData && f->FieldNo() == index)
            return f;
    return nullptr;
}

QString FieldOrigin(const TField* field)
{
    if (!field || field->FieldKind() != fkData || field->BaseColumn().isEmpty()
        || !dynamic_cast<const TIBCQuery*>(field->DataSet()))
        return {};
    QString alias = field->BaseTableAlias().trimmed().section(u' ', 0, 0);
    // A table named without an alias is referred to by its own name.
    if (alias.isEmpty())
        alias = field->BaseTable().trimmed();
    if (alias.isEmpty())
        return {};
    return alias + u'.' + field->BaseColumn();
}

TField* FieldByOrigin(TIBCQuery* query, const QString& origin)
{
    if (!query)
        return nullptr;
    for (TField* f : query->FieldList()) {
        const QString o = FieldOrigin(f);
        // Fields without an origin are skipped, so an empty origin matches nothing instead of the
        // first expression.
        if (!o.isEmpty() && o.compare(origin.trimmed(), Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

QString TableCalcFields(const QString& tableName, TIBCTransaction* transaction)
{
    if (!transaction || !transaction->DefaultConnection())
        throw EDatabaseError(QStringLiteral("TableCalcFields: не задана транзакция"));
    TIBCQuery q;
    q.SetConnection(transaction->DefaultConnection());
    q.SetTransaction(transaction);
    q.SetSQL(QStringLiteral("select r.RDB$FIELD_NAME as FNAME from RDB$RELATION_FIELDS r, RDB$FIELDS f "
                            "where r.RDB$RELATION_NAME=:TNAME and f.RDB$FIELD_NAME=r.RDB$FIELD_SOURCE "
                            "and f.RDB$COMPUTED_BLR is not null"));
    q.ParamByName(u"TNAME")->SetAsString(tableName.toUpper());
    q.Open();
    QStringList names;
    // Catalog names can come padded with blanks, hence the trim before joining.
    for (q.First(); !q.Eof(); q.Next())
        names << q.FieldByName(u"FNAME")->AsString().trimmed();
    q.Close();
    return names.join(u';');
}

} // namespace kel::pos
