/*
 * Copies rows into one local table by "update or insert" and can then delete the local rows the
 * source did not deliver. The constructor resolves the names in the destination's catalogue and
 * builds the column list; SyncOne maps a row or dataset to those columns and runs the prepared
 * write, with repairs on failure. SyncMulti and SyncOwnedRows read the local keys before they
 * write, strike out those that arrive and delete the rest at the end, so a copy that throws midway
 * does not reach the deletion. The writes go through FTrans.DestWrite, which is not committed
 * here.
 */
#include "SyncTable.h"

#include "SyncKeys.h"
#include "foundation/db/IbcUtils.h"

#include <QSet>

#include <optional>

namespace kel::pos {

namespace {

// One repair is shared by the whole process and serves the tables that have no FRepair of their
// own. As a local static it exists from its first use, whatever the start-up order.
TForeignKeyRepair& RepairHook()
{
    static TForeignKeyRepair repair;
    return repair;
}

// Repairs of one write that may be tried before the first error goes on: each needs an error
// of its own, so this only stops a repair that keeps answering true.
constexpr int kMaxRepairs = 16;

TIBCConnection& ConnectionOf(TIBCTransaction* tr, const char* what)
{
    if (!tr || !tr->DefaultConnection())
        throw EDatabaseError(QStringLiteral("Копирование таблиц: не задана транзакция %1").arg(QString::fromLatin1(what)));
    return *tr->DefaultConnection();
}

QStringList SplitNames(const QString& names)
{
    QStringList out;
    for (const QString& part : names.split(u';', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

// Catalogue names are kept in upper case for unquoted identifiers; a quoted one exactly.
QString CatalogueName(TIBCConnection& con, const QString& sql, const fb::Params& prefix, const QString& name)
{
    return con.Run([&]() -> QString {
        // The prefix values come first, so the marks of sql must stand in the order prefix,
        // upper-case name, name as given.
        fb::Params params = prefix;
        params.push_back(name.toUpper());
        params.push_back(name);
        fb::Result rows = con.MetaTransaction().query(sql, params);
        QString found;
        for (const fb::Row& row : rows) {
            const QString n = row[0].asString().trimmed();
            // When both spellings exist the upper-case one wins, whatever order the rows come in:
            // Goods finds GOODS even beside a table created as "Goods". An empty result means that
            // neither exists.
            if (n == name.toUpper() || found.isEmpty())
                found = n;
        }
        return found;
    });
}

// "update or insert" of the columns, matched by the table's primary key; named parameters
// (":COL", the query's text) or positional ones (what is prepared).
QString UpsertText(const QString& table, const QStringList& columns, bool named)
{
    // For table T with ID and NAME the named form ends in values(:ID, :NAME) and the other in
    // values(?, ?). The marks follow the order of columns, which is the order in which values must
    // be bound.
    QStringList quoted, params;
    for (const QString& c : columns) {
        quoted << QuoteSqlIdent(c);
        params << (named ? u':' + c : QStringLiteral("?"));
    }
    return QStringLiteral("update or insert into %1 (%2)\nvalues(%3)")
        .arg(QuoteSqlIdent(table), quoted.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

} // namespace

void SetForeignKeyRepair(TForeignKeyRepair repair) { RepairHook() = std::move(repair); }
const TForeignKeyRepair& ForeignKeyRepair() { return RepairHook(); }

// Expects the catalogue's spelling, because a quoted name is matched exactly, case included. A
// quote inside the name is doubled: A"B becomes "A""B".
QString QuoteSqlIdent(const QString& catalogueName)
{
    QString q = catalogueName;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString SyncTableIdent(TIBCTransaction* tr, const QString& table)
{
    TIBCConnection& con = ConnectionOf(tr, "чтения");
    const QString name = table.trimmed();
    const QString found = name.isEmpty() ? QString()
        : CatalogueName(con, QStringLiteral("select r.RDB$RELATION_NAME from RDB$RELATIONS r "
                                            "where r.RDB$RELATION_NAME = cast(? as varchar(255)) "
                                            "or r.RDB$RELATION_NAME = cast(? as varchar(255))"),
                        {}, name);
    if (found.isEmpty())
        throw EDatabaseError(QStringLiteral("Таблица %1 не найдена в базе данных %2").arg(name, con.Database()));
    return found;
}

// table must already be in catalogue spelling, since it is compared as given; the column may be
// written in either case. An empty or unknown name throws, so callers do not get an empty
// identifier to put into SQL.
QString SyncColumnIdent(TIBCTransaction* tr, const QString& table, const QString& column)
{
    TIBCConnection& con = ConnectionOf(tr, "чтения");
    const QString name = column.trimmed();
    const QString found = name.isEmpty() ? QString()
        : CatalogueName(con, QStringLiteral("select f.RDB$FIELD_NAME from RDB$RELATION_FIELDS f "
                                            "where f.RDB$RELATION_NAME = cast(? as varchar(255)) "
                                            "and (f.RDB$FIELD_NAME = cast(? as varchar(255)) "
                                            "or f.RDB$FIELD_NAME = cast(? as varchar(255)))"),
                        {table}, name);
    if (found.isEmpty())
        throw EDatabaseError(QStringLiteral("Поле %1 не найдено в таблице %2").arg(name, table));
    return found;
}

// ---- mapping of statement parameters to source fields

struct TSyncTable::TMapping {
    const void* source = nullptr;              // FParamSourceDS: the dataset, or a cursor's column list
    // Keeps the row's column list alive, so that another statement's list cannot take its place
    // in memory and pass for the source mapped here; a dataset freed is seen by its pointer.
    fb::Row pin;
    QPointer<TDataSet> ds;
    std::vector<int> fields;                   // per column: the source field's index
    std::vector<TField*> dsFields;             // datasets: the fields themselves
    std::vector<std::size_t> keyColumns;       // per key, its place among the written columns
    bool message = false;                      // a cursor's row goes to the statement message to message

    // Build and SetColumns both refuse a column list that lacks a key, so indexOf finds a place
    // for each one. With the columns ID, NAME, PROP and the keys ID, PROP the places are 0 and 2,
    // and KeyField(1) is the source index stored for PROP.
    void MapKeys(const QStringList& columns, const QStringList& keyNames)
    {
        for (const QString& k : keyNames)
            keyColumns.push_back(std::size_t(columns.indexOf(k)));
    }
    // FKeySourceFields: the source field's index of key i.
    int KeyField(int i) const { return fields.at(keyColumns[std::size_t(i)]); }
};

// The map is keyed by SyncKeyText for comparison and keeps the original values beside it, because
// the deletion binds those and not the text.
struct TSyncTable::TMirror {
    QHash<QString, fb::Params> rest;   // destination keys the source has not delivered yet
};

// Needs DestWrite with a connection and throws without it. Reading, writing and updating are all
// set to that transaction with automatic commit off, so the caller decides when the copied rows
// become permanent.
TSyncTable::TSyncTable(QObject* owner, const TTranSet& trans, const QString& tableName, const QString& keyFields,
                       const QString& ignoreFields)
    : TIBCQueryEx(owner), FTrans(trans)
{
    TIBCConnection& dest = ConnectionOf(FTrans.DestWrite, "записи");
    SetConnection(&dest);
    SetTransaction(FTrans.DestWrite);
    SetUpdateTransaction(FTrans.DestWrite);
    SetAutoCommit(false);
    SetUpdatingTable(SyncTableIdent(FTrans.DestWrite, tableName));
    Build(keyFields, ignoreFields);
}

TSyncTable::~TSyncTable() = default;

// Settles what is written: the table's columns in catalogue order, less the ignored and the
// computed ones. FKeys identify rows for the mirror deletion; the write itself is matched by the
// table's primary key.
void TSyncTable::Build(const QString& keyFields, const QString& ignoreFields)
{
    TIBCConnection& dest = *Connection();
    const QString table = UpdatingTable();

    for (const QString& k : SplitNames(keyFields))
        FKeys << SyncColumnIdent(FTrans.DestWrite, table, k);
    if (FKeys.isEmpty())
        throw EDatabaseError(QStringLiteral("Таблица %1: не заданы ключевые поля").arg(table));
    FKeyCount = int(FKeys.size());
    SetKeyFields(FKeys.join(u';'));

    for (const QString& f : SplitNames(ignoreFields))
        FIgnore << SyncColumnIdent(FTrans.DestWrite, table, f);
    // Computed columns cannot be written: the destination's, and those the source computes.
    QStringList computed = SplitNames(TableCalcFields(table, FTrans.DestWrite));
    // The source's computed columns are looked up if its connection is open at this moment;
    // otherwise the destination's alone are left out.
    if (FTrans.SourceRead && FTrans.SourceRead->DefaultConnection()
        && FTrans.SourceRead->DefaultConnection()->Connected())
        computed += SplitNames(TableCalcFields(table, FTrans.SourceRead));
    for (const QString& c : computed)
        if (!FIgnore.contains(c))
            FIgnore << c;

    dest.Run([&] {
        fb::Result cols = dest.MetaTransaction().query(
            QStringLiteral("select f.RDB$FIELD_NAME from RDB$RELATION_FIELDS f "
                           "where f.RDB$RELATION_NAME = ? order by f.RDB$FIELD_POSITION"),
            {table});
        for (const fb::Row& row : cols) {
            const QString name = row[0].asString().trimmed();
            if (!FIgnore.contains(name))
                FColumns << name;
        }
    });
    // A key that is ignored or computed would have no place among the written columns, and the
    // mirror deletion could not read it from a source row.
    for (const QString& k : FKeys)
        if (!FColumns.contains(k))
            throw EDatabaseError(QStringLiteral("Таблица %1: ключевое поле %2 не записывается").arg(table, k));

    // The named form is the query's text; the prepared one binds by position.
    SetSQL(UpsertText(table, FColumns, true));
}

// Replaces the column list, and its order becomes the order of the parameters. A column left out
// keeps its value in a local row that already exists. The write statement and the mapping were
// made for the old list, so both are dropped and made again with the next row.
void TSyncTable::SetColumns(const QStringList& columns)
{
    QStringList keep;
    for (const QString& c : columns) {
        const QString name = SyncColumnIdent(FTrans.DestWrite, UpdatingTable(), c);
        if (FIgnore.contains(name))
            throw EDatabaseError(QStringLiteral("Таблица %1: поле %2 не записывается").arg(UpdatingTable(), name));
        keep << name;
    }
    for (const QString& k : FKeys)
        if (!keep.contains(k))
            throw EDatabaseError(QStringLiteral("Таблица %1: ключевое поле %2 не записывается").arg(UpdatingTable(), k));
    FColumns = keep;
    FWrite.reset();
    FParamFields.reset();
    SetSQL(UpsertText(UpdatingTable(), FColumns, true));
}

// The mapping in use was built with the old names, so it is dropped and the next row is looked up
// by the new one.
void TSyncTable::MapColumn(const QString& column, const QString& sourceField)
{
    const QString c = SyncColumnIdent(FTrans.DestWrite, UpdatingTable(), column);
    FSourceNames.insert(c, sourceField.trimmed().toUpper());
    FParamFields.reset();
}

// Matters for joined rows, where two tables can each deliver a column of the same name. A column
// the relation does not have is still taken by name alone.
void TSyncTable::PreferSourceRelation(const QString& relation)
{
    FSourceRelation = relation.trimmed().toUpper();
    FParamFields.reset();
}

// These statements belong to the connection that is closing, so they are released before the base
// class goes on. FSourceDS belongs to the source's connection and is checked against its
// attachment in OpenOwnSource.
void TSyncTable::ConnectionClosing()
{
    FWrite.reset();
    FDestDS.reset();
    FDelete.reset();
    FDestWhere.clear();
    TIBCQueryEx::ConnectionClosing();
}

// Has to run before a write or FinishMirror. FDelete records no attachment of its own, and
// FinishMirror tests it for null alone, so this is where one from an earlier attachment is
// dropped. FColumnTypes is read from the new statement and has the same indexes as FColumns.
void TSyncTable::PrepareWrite()
{
    TIBCConnection& dest = *Connection();
    // A statement of an attachment that was closed and opened again is made anew.
    if (FWrite && FWriteAtt == dest.Attachment().impl())
        return;
    FWrite.reset();
    FDestDS.reset();
    FDelete.reset();
    FDestWhere.clear();
    dest.Run([&] { FWrite = std::make_unique<fb::Statement>(dest.MetaTransaction(), UpsertText(UpdatingTable(), FColumns, false)); });
    FColumnTypes = FWrite->params();
    FWriteAtt = dest.Attachment().impl();
}

void TSyncTable::Execute(const fb::Params& values)
{
    ExecuteWithRepair([&] { FWrite->execute(FTrans.DestWrite->Handle(), values); });
}

// Repeats the write as long as a repair removes the cause. If the first try lacks parent A and the
// second lacks parent B, two repairs lead to a third try. An error text seen before means its
// repair did not help, so the copy gives up. The error raised is the first one, since later ones
// may come from the repairs. Any fb::Error is offered to the repair, which answers false for what
// it cannot mend.
void TSyncTable::ExecuteWithRepair(const std::function<void()>& write)
{
    TIBCConnection& dest = *Connection();
    std::optional<fb::Error> first;
    QSet<QString> repaired;
    for (;;) {
        try {
            write();
            return;
        } catch (const fb::Error& e) {
            if (!first)
                first = e;
            const TForeignKeyRepair& repair = FRepair ? FRepair : RepairHook();
            const QString text = e.text();
            if (!repair || repaired.contains(text) || repaired.size() >= kMaxRepairs)
                dest.RaiseError(*first);
            repaired.insert(text);
            if (!repair(EFbError(e), *this))
                dest.RaiseError(*first);
        }
    }
}

namespace {

// A server BOOLEAN is handed over as the number 1 or 0, and a null stays null.
fb::Value SourceValue(const fb::Field& f)
{
    if (f.column().kind == fb::Column::Kind::Boolean)
        return f.isNull() ? fb::Value() : fb::Value(std::int16_t(f.asBool() ? 1 : 0));
    return f.value();
}

} // namespace

// The mapping is found by name once and reused while rows share the same column list, which is
// recognised by its address. A mapping left by a dataset has dsFields filled and is replaced. A
// written column missing from the source throws instead of storing a null.
void TSyncTable::SyncOne(const fb::Row& row)
{
    PrepareWrite();
    if (!FParamFields || FParamFields->source != &row.columns() || !FParamFields->dsFields.empty()) {
        auto m = std::make_unique<TMapping>();
        m->source = &row.columns();
        m->pin = row;
        for (const QString& c : FColumns) {
            const QString name = FSourceNames.value(c, c);
            int i = row.indexOf(name);
            // A delta row may hold LVERNO twice, from the dictionary's table and from DICLOG. With
            // DICLOG preferred, the column whose relation and alias both match replaces the one
            // found by name.
            if (!FSourceRelation.isEmpty()) {
                const fb::Columns& cols = row.columns();
                for (int j = 0; j < int(cols.size()); ++j)
                    if (cols[std::size_t(j)].relation.trimmed().toUpper() == FSourceRelation
                        && cols[std::size_t(j)].alias.compare(name, Qt::CaseInsensitive) == 0) {
                        i = j;
                        break;
                    }
            }
            if (i < 0)
                throw EDatabaseError(QStringLiteral("Таблица %1: в источнике нет поля %2").arg(UpdatingTable(), name));
            m->fields.push_back(i);
        }
        m->MapKeys(FColumns, FKeys);
        // Equal types on both sides: the row's bytes are the parameters' bytes.
        m->message = FWrite->takesMessageOf(row.columns(), m->fields);
        FParamFields = std::move(m);
    }
    if (FParamFields->message) {
        // A repair may copy rows of another shape through this table: the mapping of this row is kept.
        const std::shared_ptr<TMapping> mapping = FParamFields;
        ExecuteWithRepair([&] { FWrite->executeFrom(FTrans.DestWrite->Handle(), row, mapping->fields); });
        return;
    }
    fb::Params values;
    // The values are copied out before the write, so a repair that replaces FParamFields does not
    // change what the next try binds.
    values.reserve(FParamFields->fields.size());
    for (int i : FParamFields->fields)
        values.push_back(SourceValue(row[i]));
    Execute(values);
}

// The dataset's address alone does not prove that the mapping still fits: closing and reopening
// can make new field objects. So the index and pointer of each mapped field are compared as well,
// and one difference rebuilds the mapping. Calculated fields are refused as a source.
void TSyncTable::SyncOne(TDataSet& source)
{
    PrepareWrite();
    bool same = FParamFields && FParamFields->source == &source && FParamFields->ds == &source
        && FParamFields->dsFields.size() == FParamFields->fields.size();
    if (same) {
        for (std::size_t i = 0; i < FParamFields->fields.size() && same; ++i)
            same = FParamFields->fields[i] < source.FieldCount()
                && source.Fields(FParamFields->fields[i]) == FParamFields->dsFields[i];
    }
    if (!same) {
        auto m = std::make_unique<TMapping>();
        m->source = &source;
        m->ds = &source;
        for (const QString& c : FColumns) {
            const QString name = FSourceNames.value(c, c);
            TField* f = source.FindField(name);
            if (!f || f->Calculated())
                throw EDatabaseError(QStringLiteral("Таблица %1: в источнике нет поля %2").arg(UpdatingTable(), name));
            m->fields.push_back(f->Index());
            m->dsFields.push_back(f);
        }
        m->MapKeys(FColumns, FKeys);
        FParamFields = std::move(m);
    }
    fb::Params values;
    values.reserve(FParamFields->dsFields.size());
    // Converted with the type of the destination parameter at the same index, so dataset values
    // arrive in the form the prepared statement expects.
    for (std::size_t i = 0; i < FParamFields->dsFields.size(); ++i)
        values.push_back(ToFbValue(FParamFields->dsFields[i]->Value(), &FColumnTypes.at(i)));
    Execute(values);
}

// ---- many rows

std::unique_ptr<TSyncTable::TMirror> TSyncTable::OpenMirror(const QString& whereText, const fb::Params& whereValues)
{
    // The keys are read through DestRead when it is given and through the writing transaction
    // otherwise.
    TIBCTransaction* readTr = FTrans.DestRead ? FTrans.DestRead : FTrans.DestWrite;
    TIBCConnection& dest = ConnectionOf(readTr, "чтения");
    const TSyncWhere where = ParseSyncWhere(whereText, whereValues);
    // The prepared select is reused while the where text and the attachment stay the same, so
    // copying details record by record changes the bound values alone. An empty text takes in the
    // whole table.
    if (!FDestDS || FDestWhere != whereText || FDestAtt != dest.Attachment().impl()) {
        QStringList keys;
        for (const QString& k : FKeys)
            keys << QuoteSqlIdent(k);
        FDestDS.reset();
        dest.Run([&] {
            FDestDS = std::make_unique<fb::Statement>(
                dest.MetaTransaction(),
                QStringLiteral("select %1 from %2 %3").arg(keys.join(QStringLiteral(", ")), QuoteSqlIdent(UpdatingTable()), where.sql));
        });
        FDestWhere = whereText;
        FDestAtt = dest.Attachment().impl();
    }
    auto mirror = std::make_unique<TMirror>();
    dest.Run([&] {
        fb::Cursor cur = FDestDS->open(readTr->Handle(), where.values);
        while (cur.next()) {
            fb::Params key;
            key.reserve(std::size_t(FKeyCount));
            for (int i = 0; i < FKeyCount; ++i)
                key.push_back(cur[i].value());
            mirror->rest.insert(SyncKeyText(key), std::move(key));
        }
    });
    return mirror;
}

// Deletes what is left, one row per execution. If the table held 1, 2, 3 and the source delivered
// 2, 3, 4, then 1 remains and is deleted; 4 was not in the map and is simply a new row. Must
// follow the last source row, since before that a remaining key may still arrive.
void TSyncTable::FinishMirror(TMirror& mirror)
{
    if (mirror.rest.isEmpty())
        return;
    TIBCConnection& dest = *Connection();
    if (!FDelete) {
        QStringList cond;
        for (const QString& k : FKeys)
            cond << QuoteSqlIdent(k) + QStringLiteral(" = ?");
        dest.Run([&] {
            FDelete = std::make_unique<fb::Statement>(
                dest.MetaTransaction(),
                QStringLiteral("delete from %1 where %2").arg(QuoteSqlIdent(UpdatingTable()), cond.join(QStringLiteral(" and "))));
        });
    }
    for (auto it = mirror.rest.cbegin(); it != mirror.rest.cend(); ++it)
        dest.Run([&] { FDelete->execute(FTrans.DestWrite->Handle(), it.value()); });
}

// Selects from the server's table of the same name with the condition that OpenMirror applies
// locally. Both sides must cover the same range, or rows outside the source's range would be
// deleted as missing. The cursor runs on the kept FSourceDS, so it has to be closed before the
// next call opens it again.
fb::Cursor TSyncTable::OpenOwnSource(const QString& whereText, const fb::Params& whereValues)
{
    TIBCConnection& src = ConnectionOf(FTrans.SourceRead, "источника");
    const TSyncWhere where = ParseSyncWhere(whereText, whereValues);
    if (!FSourceDS || FSourceWhere != whereText || FSourceAtt != src.Attachment().impl()) {
        const QString table = SyncTableIdent(FTrans.SourceRead, UpdatingTable());
        FSourceDS.reset();
        src.Run([&] {
            FSourceDS = std::make_unique<fb::Statement>(
                src.MetaTransaction(), QStringLiteral("select * from %1 %2").arg(QuoteSqlIdent(table), where.sql));
        });
        FSourceWhere = whereText;
        FSourceAtt = src.Attachment().impl();
    }
    return src.Run([&] { return FSourceDS->open(FTrans.SourceRead->Handle(), where.values); });
}

// whereText must describe the rows that source delivers: with deleteAfter, a local row in that
// range that the source does not bring is deleted, so an empty source clears the range. The keys
// are taken from the source's own fields through the mapping that SyncOne has just used.
void TSyncTable::SyncMulti(fb::Cursor& source, bool deleteAfter, const QString& whereText, const fb::Params& whereValues)
{
    PrepareWrite();
    std::unique_ptr<TMirror> mirror;
    if (deleteAfter)
        mirror = OpenMirror(whereText, whereValues);
    TIBCConnection* srcCon = FTrans.SourceRead ? FTrans.SourceRead->DefaultConnection() : nullptr;
    auto fetch = [&] {
        if (!srcCon)
            return source.next();
        return srcCon->Run([&] { return source.next(); });
    };
    fb::Params key(static_cast<std::size_t>(FKeyCount));
    while (fetch()) {
        SyncOne(source.row());
        // Once no old key is left to strike out, building key texts would be wasted work, so it
        // stops for the remaining rows.
        if (mirror && !mirror->rest.isEmpty()) {
            for (int i = 0; i < FKeyCount; ++i)
                key[std::size_t(i)] = source[FParamFields->KeyField(i)].value();
            mirror->rest.remove(SyncKeyText(key));
        }
    }
    source.close();
    if (mirror)
        FinishMirror(*mirror);
}

// RDB$DATABASE holds one row, so the select returns one row or none, and exists can stop at the
// first row it finds without counting the table.
bool TSyncTable::DestHasRows()
{
    TIBCTransaction* readTr = FTrans.DestRead ? FTrans.DestRead : FTrans.DestWrite;
    TIBCConnection& dest = ConnectionOf(readTr, "чтения");
    return dest.Run([&] {
        return !readTr->Handle()
                    .execute(QStringLiteral("select 1 from RDB$DATABASE where exists (select 1 from %1)")
                                 .arg(QuoteSqlIdent(UpdatingTable())))
                    .empty();
    });
}

// Copies the rows whose owner is in owners and mirrors those owners alone. With owners 5 and 6,
// local rows 5/1, 5/2, 7/1 and source rows 5/2, 6/1, 8/1, it writes 5/2 and 6/1, skips 8/1,
// deletes 5/1 and leaves 7/1 alone. destHadRows false means the table was empty before the copy,
// so there is nothing old to delete and the pass over it is saved.
void TSyncTable::SyncOwnedRows(fb::Cursor& source, const QString& ownerField, const TSyncKeySet& owners, bool deleteAfter,
                               bool destHadRows)
{
    PrepareWrite();
    const QString owner = SyncColumnIdent(FTrans.DestWrite, UpdatingTable(), ownerField);
    TMirror mirror;
    if (deleteAfter && destHadRows && !owners.isEmpty()) {
        // One pass over the destination: the rows of the owners copied here, before any is written.
        TIBCTransaction* readTr = FTrans.DestRead ? FTrans.DestRead : FTrans.DestWrite;
        TIBCConnection& dest = ConnectionOf(readTr, "чтения");
        QStringList cols;
        for (const QString& k : FKeys)
            cols << QuoteSqlIdent(k);
        // The owner goes after the keys, which puts it at index FKeyCount in the rows read below,
        // even if it is one of the keys too.
        cols << QuoteSqlIdent(owner);
        dest.Run([&] {
            fb::Statement st(dest.MetaTransaction(), QStringLiteral("select %1 from %2")
                                                         .arg(cols.join(QStringLiteral(", ")), QuoteSqlIdent(UpdatingTable())));
            fb::Cursor cur = st.open(readTr->Handle());
            while (cur.next()) {
                if (!owners.contains(cur[FKeyCount]))
                    continue;
                fb::Params key;
                key.reserve(std::size_t(FKeyCount));
                for (int i = 0; i < FKeyCount; ++i)
                    key.push_back(cur[i].value());
                mirror.rest.insert(SyncKeyText(key), std::move(key));
            }
        });
    }
    TIBCConnection* srcCon = FTrans.SourceRead ? FTrans.SourceRead->DefaultConnection() : nullptr;
    auto fetch = [&] {
        if (!srcCon)
            return source.next();
        return srcCon->Run([&] { return source.next(); });
    };
    // The source's fields of the owner and of the keys, found by name once.
    auto fieldOf = [&](const QString& column) {
        const int i = source.indexOf(FSourceNames.value(column, column));
        if (i < 0)
            throw EDatabaseError(QStringLiteral("Таблица %1: в источнике нет поля %2").arg(UpdatingTable(), column));
        return i;
    };
    int ownerIndex = -1;
    std::vector<int> keyIndex;
    fb::Params key(static_cast<std::size_t>(FKeyCount));
    while (fetch()) {
        // Looked up at the first row, so an empty source needs no matching fields and simply leads
        // on to the deletion.
        if (ownerIndex < 0) {
            ownerIndex = fieldOf(owner);
            for (const QString& k : FKeys)
                keyIndex.push_back(fieldOf(k));
        }
        // A row of an owner this copy did not write (logged but gone, or logged after the owners were read).
        if (!owners.contains(source[ownerIndex]))
            continue;
        SyncOne(source.row());
        if (!mirror.rest.isEmpty()) {
            for (int i = 0; i < FKeyCount; ++i)
                key[std::size_t(i)] = source[keyIndex[std::size_t(i)]].value();
            mirror.rest.remove(SyncKeyText(key));
        }
    }
    source.close();
    FinishMirror(mirror);
}

// Without a source the server's table of the same name is read. A dataset that is already open is
// walked as it stands, and whereValues then serve the mirror alone, so the caller has to see that
// both cover the same rows. The dataset is closed at the end in either case.
void TSyncTable::SyncMulti(TDataSet* source, bool deleteAfter, const QString& whereText, const fb::Params& whereValues)
{
    if (!source) {
        fb::Cursor cur = OpenOwnSource(whereText, whereValues);
        SyncMulti(cur, deleteAfter, whereText, whereValues);
        return;
    }
    PrepareWrite();
    std::unique_ptr<TMirror> mirror;
    if (deleteAfter)
        mirror = OpenMirror(whereText, whereValues);
    if (!source->Active()) {
        // A query is opened with the same values that the mirror's condition uses; other datasets
        // have no parameters to take them.
        if (auto* q = dynamic_cast<TIBCQuery*>(source))
            q->OpenWP(whereValues);
        else
            source->Open();
    }
    source->DisableControls();
    try {
        fb::Params key(static_cast<std::size_t>(FKeyCount));
        for (source->First(); !source->Eof(); source->Next()) {
            SyncOne(*source);
            if (mirror && !mirror->rest.isEmpty()) {
                for (int i = 0; i < FKeyCount; ++i) {
                    const std::size_t col = FParamFields->keyColumns[std::size_t(i)];
                    // Converted with the destination column's type, as SyncOne does, so that the
                    // key's text can match the one made from the local row.
                    key[std::size_t(i)] = ToFbValue(FParamFields->dsFields[col]->Value(), &FColumnTypes.at(col));
                }
                mirror->rest.remove(SyncKeyText(key));
            }
        }
    } catch (...) {
        // The controls are switched on again and the dataset closed before the error goes on, so
        // the caller gets it back in the state a successful copy leaves.
        source->EnableControls();
        source->Close();
        throw;
    }
    source->EnableControls();
    source->Close();
    if (mirror)
        FinishMirror(*mirror);
}

} // namespace kel::pos
