/*
 * Runs a SQL text as an editable dataset over Firebird, and runs stored procedures by name.
 * Setting the text finds its macros and parameters; opening takes over the master's values,
 * prepares the statement, binds its columns to fields and fetches the rows, which mostly stay
 * packed until read. A posted or deleted record is written at once through ApplyRecord or, with
 * cached updates, marked in its status and kept with its original values until ApplyUpdates sends
 * it. CommitUpdates or RestoreUpdates then settles what was applied. Statement, decoders and
 * records depend on each other, so a change of text or connection first closes the data and drops
 * the statement.
 */
#include "IBCQuery.h"

#include "fb/Result.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace kel::pos {

namespace {

// Blank parts are dropped both before and after trimming: "A; ;B" gives {A, B}, and an empty text
// gives an empty list, which callers take as "not set".
QStringList splitNames(const QString& names)
{
    QStringList out;
    for (const QString& p : names.split(u';', Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty())
            out << p.trimmed();
    return out;
}

// The quoted form keeps a name that is no plain identifier in one piece when ParseSqlParams reads
// the generated text back.
QString paramRef(const QString& name)
{
    return IsPlainIdent(name) ? u':' + name : QStringLiteral(":\"%1\"").arg(name);
}

// These two types are read through a cursor; the others are executed and give at most one output
// row.
bool isSelect(const fb::Statement& st)
{
    return st.type() == fb::Statement::Type::Select || st.type() == fb::Statement::Type::SelectForUpdate;
}

} // namespace

// How one column becomes a field value.
struct TIBCQuery::Decoder {
    // BindFields picks the kind from the column's type and the query's options, so the type is
    // decided once per statement and not once per row.
    enum Kind { Str, StrTrim, Int, Int64, IntBool, Bool, Money_, Double, Date, Time, DateTime, Bytes, Any } kind;
    int column;
    TField* field;
    // Place of the value in a record. It stays -1 until FinishFieldBinding has run, because the
    // fields have no final order before that.
    int index = -1;
};

// The rows of one fetch kept packed, and the decoders they are read with.
struct TIBCQuery::TPackedRows {
    // The decoders are copied because UnPrepare and BindFields replace the query's own list, while
    // these rows must still be read the way they were packed.
    explicit TPackedRows(const fb::Row& shapeOf, std::vector<Decoder> decoders)
        : packer(shapeOf), decoders(std::move(decoders))
    {
    }
    mutable fb::RowPacker packer;
    std::vector<Decoder> decoders;
    // NUMERIC columns of 64 bits with fewer than four decimals: money takes them times a power
    // of ten, and a value beyond money's range has to fail while the rows are fetched.
    struct MoneyCheck { int column; std::int64_t limit; };
    // The limit is the largest raw value that can still be multiplied up to money's four decimals
    // without overflowing 64 bits; FetchInto fills the list from the first row.
    std::vector<MoneyCheck> moneyChecks;
};

// Follows the master's current record (SetMasterSource).
class TIBCQuery::TMasterLink : public TDataLink {
public:
    // Both lists are matched by position: the first master field feeds the first detail name, and
    // so on.
    TMasterLink(TIBCQuery* query, const QString& masterFields, const QString& detailFields)
        : FQuery(query), FMasterFields(splitNames(masterFields)), FDetailFields(splitNames(detailFields))
    {
        // Without detail names the master's field names serve as the query's parameter names too.
        if (FDetailFields.isEmpty())
            FDetailFields = FMasterFields;
    }

    // Gives one value per master field in every case, Null when the master is gone or closed, so
    // the list's length does not depend on the master's state.
    QVariantList MasterValues() const
    {
        QVariantList values;
        TDataSet* m = DataSet();
        for (const QString& name : FMasterFields)
            values << (m && m->Active() ? m->FieldByName(name)->Value() : QVariant());
        return values;
    }

    // Reopens the query when the master's linked values have really changed. The values themselves
    // reach the parameters later, when Open gets to InternalOpen and SyncFromMaster.
    void Sync()
    {
        TDataSet* m = DataSet();
        if (!m)
            return;
        // While the master's controls are disabled the wish is just noted. A loop over 1000 master
        // rows then costs one reopening, done when ControlsEnabled arrives, instead of 1000.
        if (m->ControlsDisabled()) {
            FPending = true;
            return;
        }
        FPending = false;
        // Forgetting the last values makes a reopened master load the details again even when it
        // stands on the same key as before.
        if (!m->Active()) {
            FHaveLast = false;
            FQuery->Close();
            return;
        }
        const QVariantList values = MasterValues();
        // A scroll between master rows with equal linked values costs no query. The Active test
        // matters: a query closed by someone else in the meantime is opened again although the
        // values are the same.
        if (FHaveLast && FQuery->Active() && values.size() == FLast.size()) {
            bool same = true;
            for (int i = 0; i < values.size() && same; ++i)
                same = VarSameValue(values[i], FLast[i]);
            if (same)
                return;
        }
        FLast = values;
        FHaveLast = true;
        FQuery->Close();
        FQuery->Open();
    }

    TIBCQuery* FQuery;
    QStringList FMasterFields, FDetailFields;
    // The values the query was last opened with; they mean something only while FHaveLast is set.
    QVariantList FLast;
    bool FHaveLast = false;
    bool FPending = false;

protected:
    void DataEvent(TDataEvent event, qintptr) override
    {
        switch (event) {
        // RowChanged counts as well as Scroll, since editing the linked field in place changes
        // which details belong to the row.
        case TDataEvent::EndReset:
        case TDataEvent::Scroll:
        case TDataEvent::RowChanged:
            Sync();
            break;
        case TDataEvent::ControlsEnabled:
            if (FPending)
                Sync();
            break;
        // Lets go of the dying dataset, so that MasterValues and Sync find a null master
        // afterwards instead of a dangling pointer.
        case TDataEvent::Destroying:
            SetDataSet(nullptr);
            break;
        default:
            break;
        }
    }
};

// ---- TIBCQuery

TIBCQuery::TIBCQuery(QObject* owner) : TDataSet(owner) {}

// The link goes first, so that no event of the master can ask a half-destroyed query to reopen.
// Leaving the connection's client list keeps it from calling ConnectionClosing on a dead object.
TIBCQuery::~TIBCQuery()
{
    FMasterLink.reset();
    if (FConnection)
        FConnection->RemoveClient(this);
}

// The prepared statement belongs to the old connection, so the data is closed and the statement
// dropped before the pointer changes. Setting the same connection again leaves an open query open.
void TIBCQuery::SetConnection(TIBCConnection* connection)
{
    if (FConnection == connection)
        return;
    Close();
    UnPrepare();
    if (FConnection)
        FConnection->RemoveClient(this);
    FConnection = connection;
    if (FConnection)
        FConnection->AddClient(this);
}

// The query's own transaction wins over the connection's default one. The result is null when
// neither is there, which callers have to check.
TIBCTransaction* TIBCQuery::Transaction() const
{
    if (FTransaction)
        return FTransaction.data();
    return FConnection ? FConnection->DefaultTransaction() : nullptr;
}

// Writing may go through a transaction of its own; without one, reads and writes share the same
// transaction.
TIBCTransaction* TIBCQuery::UpdateTransaction() const
{
    return FUpdateTransaction ? FUpdateTransaction.data() : Transaction();
}

// Setting the same text again changes nothing: the data stays open and the statement prepared. A
// new text closes the query, and parameters or macros whose names occur in both texts keep their
// values.
void TIBCQuery::SetSQL(const QString& sql)
{
    if (sql == FSQL)
        return;
    Close();
    UnPrepare();
    FSQL = sql;
    ParseText();
    FFieldsBound = false;
    DropUndeclaredDataFields();
}

// Macros come first because a macro's value may itself contain parameters: with UFILTER set to
// "and a = :a", the parameter A shows up only after expansion. The old values are put back by name
// at each of the two stages.
void TIBCQuery::ParseText()
{
    TMacros oldMacros = std::move(FMacros);
    FMacros = TMacros();
    for (const QString& m : ParseSqlMacros(FSQL))
        FMacros.Add(m);
    FMacros.AssignValues(oldMacros);
    TParams old = std::move(FParams);
    FParams = TParams();
    FParsed = ParseSqlParams(ExpandMacros(FSQL, FMacros));
    // A repeated name makes one parameter, while each unnamed "?" makes its own: "a = :a or b =
    // :a" gives one A, "a = ? or b = ?" gives two parameters with empty names. ParamValues relies
    // on this.
    for (const QString& name : FParsed.names)
        if (name.isEmpty() || !FParams.FindParam(name))
            FParams.Add(name);
    FParams.AssignValues(old);
}

void TIBCQuery::SyncParams()
{
    // A macro changed since the text was parsed: its value may bring or drop parameters.
    if (ParseSqlParams(FinalSQL()).sql != FParsed.sql)
        ParseText();
}

// Stores the value without parsing or closing anything; the change is noticed when the final text
// is next compared in SyncParams or Prepare. An unknown macro name raises.
void TIBCQuery::SetMacro(const QString& name, const QString& value)
{
    MacroByName(name)->SetValue(value);
}

void TIBCQuery::CheckConnection() const
{
    if (!FConnection)
        DatabaseError(QStringLiteral("Не задано подключение к базе данных"));
    if (!FConnection->Connected())
        DatabaseError(QStringLiteral("Нет подключения к базе данных"));
}

// Keeps the present statement while the final text, macros included, is the same, so running a
// query repeatedly with other parameter values prepares it once.
void TIBCQuery::Prepare()
{
    CheckConnection();
    const QString text = FinalSQL();
    if (FStmt && text == FPreparedText)
        return;
    // Has to come before the statement is built, because the statement is made from FParsed and
    // its "?" must match FParsed.names one for one.
    SyncParams();
    // If preparing the new text fails, the statement stays null, so the next call tries again
    // whatever FPreparedText still says.
    FStmt.reset();
    FConnection->Run([&] { FStmt = std::make_unique<fb::Statement>(FConnection->MetaTransaction(), FParsed.sql); });
    FPreparedText = text;
    FFieldsBound = false;
    // An open dataset has records laid out by the present fields, so binding waits for
    // InternalOpen. Binding here gives a closed query its fields before it is opened.
    if (State() == dsInactive)
        BindFields();
}

// Leaves FFieldsBound alone: the next Prepare finds no statement, builds one and resets the flag,
// which makes BindFields fill the decoders again.
void TIBCQuery::UnPrepare()
{
    FStmt.reset();
    FPreparedText.clear();
    FDecoders.clear();
}

// Closes the data and releases the statement while the connection is still usable. The connection
// pointer is kept, so the query can be opened again after a reconnect.
void TIBCQuery::ConnectionClosing()
{
    Close();
    UnPrepare();
}

// Turns the statement's columns into fields and decoders. Runs once per prepared statement:
// further calls return at once until Prepare clears FFieldsBound.
void TIBCQuery::BindFields()
{
    if (FFieldsBound || !FStmt)
        return;
    const fb::Columns& cols = FStmt->columns();
    // Fields of an earlier text that this one no longer has go away (declared ones stay).
    QSet<QString> names;
    for (const fb::Column& c : cols)
        names.insert((c.alias.isEmpty() ? c.name : c.alias).toUpper());
    // Walks over a copy, since RemoveField changes the list being walked.
    for (TField* f : std::vector<TField*>(FieldList()))
        if (f->FieldKind() == fkData && !FieldDeclared(f) && !names.contains(f->FieldName().toUpper()))
            RemoveField(f);

    std::vector<TField*> dataFields;
    std::vector<Decoder> decoders;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const fb::Column& c = cols[i];
        const QString name = c.alias.isEmpty() ? c.name : c.alias;
        TFieldType type = ftString;
        int size = 0;
        Decoder::Kind kind = Decoder::Any;
        QString domain;
        // Firebird keeps NUMERIC and DECIMAL of these sizes as scaled integers, so the integer
        // kinds need the scale to tell a whole number from a decimal one.
        const bool integer = c.kind == fb::Column::Kind::Int16 || c.kind == fb::Column::Kind::Int32
            || c.kind == fb::Column::Kind::Int64;
        switch (c.kind) {
        case fb::Column::Kind::Text:
            type = ftFixedChar;
            size = c.charLength();
            kind = FOptions.TrimFixedChar ? Decoder::StrTrim : Decoder::Str;
            break;
        case fb::Column::Kind::Varying:
            type = ftString;
            size = c.charLength();
            kind = Decoder::Str;
            break;
        case fb::Column::Kind::Float:
        case fb::Column::Kind::Double:
            type = ftFloat;
            kind = Decoder::Double;
            break;
        case fb::Column::Kind::Date: type = ftDate; kind = Decoder::Date; break;
        case fb::Column::Kind::Time: type = ftTime; kind = Decoder::Time; break;
        case fb::Column::Kind::Timestamp: type = ftDateTime; kind = Decoder::DateTime; break;
        case fb::Column::Kind::Blob:
            // Subtype 1 is Firebird's text blob; the other subtypes are handed over as raw bytes.
            if (c.subType == 1) {
                type = ftMemo;
                kind = Decoder::Str;
            } else {
                type = ftBlob;
                kind = Decoder::Bytes;
            }
            break;
        case fb::Column::Kind::Boolean: type = ftBoolean; kind = Decoder::Bool; break;
        default: break;
        }
        if (integer) {
            // Scale is negative for decimals. With money's four decimals, NUMERIC(15,2) has scale
            // -2 and becomes money exactly; a scale of -6 would lose digits there and is read as a
            // double.
            if (c.scale < 0) {
                type = c.scale >= -Money::kDecimals ? ftBCD : ftFloat;
                kind = c.scale >= -Money::kDecimals ? Decoder::Money_ : Decoder::Double;
            } else {
                // A whole-number column counts as Boolean when its domain's name contains BOOLEAN,
                // in either case. Computed columns have no relation, hence no domain to ask for,
                // and stay numbers.
                if (FOptions.BooleanDomainFields && !c.relation.isEmpty()) {
                    domain = FConnection->FieldDomain(c.relation, c.name);
                    if (domain.contains(QStringLiteral("BOOLEAN"), Qt::CaseInsensitive)) {
                        type = ftBoolean;
                        kind = Decoder::IntBool;
                    }
                }
                if (type != ftBoolean) {
                    type = c.kind == fb::Column::Kind::Int16 ? ftSmallint
                         : c.kind == fb::Column::Kind::Int32 ? ftInteger : ftLargeint;
                    kind = c.kind == fb::Column::Kind::Int64 ? Decoder::Int64 : Decoder::Int;
                }
            }
        }
        // Must be asked before BindDataField, which may create the field. Options are applied to
        // new fields only, so settings made on an existing field survive a rebinding.
        const bool existed = FindField(name) != nullptr;
        // A column that gets no field gets no decoder either, so its values are passed over in the
        // fetch. The position handed over counts from 1.
        TField* f = BindDataField(name, type, size, int(i) + 1);
        if (!f)
            continue;
        // GenerateAndExecute later uses this origin to decide which fields can be written. An
        // expression has no relation and gets empty names, which keeps it out of generated
        // statements.
        SetFieldSource(f, c.relation, c.relation.isEmpty() ? QString() : c.relationAlias,
                       c.relation.isEmpty() ? QString() : c.name, domain, c.scale < 0 ? -c.scale : 0);
        if (!existed) {
            if (FOptions.RequiredFields && !c.nullable && !c.relation.isEmpty())
                f->SetRequired(true);
            // In a join, fields from tables other than the updating one become read-only, because
            // generated statements write to that one table.
            if (FOptions.SetFieldsReadOnly && !FUpdatingTable.isEmpty()
                && c.relation.compare(FUpdatingTable.trimmed(), Qt::CaseInsensitive) != 0)
                f->SetReadOnly(true);
        }
        dataFields.push_back(f);
        decoders.push_back({kind, int(i), f});
    }
    FinishFieldBinding(dataFields);
    // Indexes are read only now, after the fields have been put in their final order.
    for (Decoder& d : decoders)
        d.index = d.field->Index();
    FDecoders = std::move(decoders);
    FFieldsBound = true;
}

// Builds one value per "?" in the order of the text, so a name used twice is sent twice. A
// statement must be prepared, as its parameter descriptions guide the conversion.
fb::Params TIBCQuery::ParamValues() const
{
    fb::Params values;
    values.reserve(std::size_t(FParsed.names.size()));
    const fb::Columns& described = FStmt->params();
    int positional = 0;
    for (qsizetype i = 0; i < FParsed.names.size(); ++i) {
        const QString& name = FParsed.names[i];
        const TParam* p = nullptr;
        if (name.isEmpty()) {
            // A "?" of the text: the n-th unnamed parameter.
            int seen = 0;
            // For "a = ? and b = :B and c = ?" the names are {"", B, ""}. The third mark arrives
            // with positional = 1, so the loop passes the first unnamed parameter and stops at the
            // second.
            for (int k = 0; k < FParams.Count(); ++k)
                if (FParams[k]->Name().isEmpty() && seen++ == positional) {
                    p = FParams[k];
                    break;
                }
            ++positional;
        } else {
            p = FParams.FindParam(name);
        }
        // The description lets ToFbValue send a Boolean as 1 or 0 to a numeric parameter; without
        // one the value goes by its own type.
        const fb::Column* d = std::size_t(i) < described.size() ? &described[std::size_t(i)] : nullptr;
        values.push_back(ToFbValue(p ? p->Value() : QVariant(), d));
    }
    return values;
}

// Writes the row's values into the record at the decoders' indexes, using fixed conversions chosen
// beforehand.
void TIBCQuery::DecodeRow(const fb::Row& row, const std::vector<Decoder>& decoders, TRecordData& rec) const
{
    for (const Decoder& d : decoders) {
        const fb::Field f = row[d.column];
        // A Null column leaves its slot as it came, so the record has to arrive with that slot
        // still Null.
        if (f.isNull())
            continue;
        QVariant& v = rec.Values[std::size_t(d.index)];
        switch (d.kind) {
        case Decoder::Str: v = f.asString(); break;
        // CHAR values come padded with spaces to their declared length. Only trailing spaces go: "
        // AB  " becomes " AB", and a value of nothing but spaces becomes an empty string, not
        // Null.
        case Decoder::StrTrim: {
            QString s = f.asString();
            qsizetype n = s.size();
            while (n > 0 && s[n - 1] == u' ')
                --n;
            s.truncate(n);
            v = std::move(s);
            break;
        }
        case Decoder::Int: v = int(f.asInt()); break;
        case Decoder::Int64: v = QVariant::fromValue<qlonglong>(f.asInt64()); break;
        case Decoder::IntBool: v = f.asInt64() != 0; break;
        case Decoder::Bool: v = f.asBool(); break;
        case Decoder::Money_: v = VarFromMoney(f.asMoney()); break;
        case Decoder::Double: v = f.asDouble(); break;
        case Decoder::Date: v = f.asDate(); break;
        case Decoder::Time: v = f.asTime(); break;
        case Decoder::DateTime: v = f.asDateTime(); break;
        case Decoder::Bytes: v = f.asBytes(); break;
        case Decoder::Any: v = FromFbValue(f.value()); break;
        }
    }
}

void TIBCQuery::FetchInto(fb::Cursor& cursor)
{
    // Each row is kept packed as it came and decoded when one of its values is first read: a
    // list opens at the pace of the fetch, and only the rows shown are ever decoded. Rows with
    // blobs (read in the fetching transaction) or values of no fixed decoding are decoded here.
    FPacked.reset();
    bool packable = std::none_of(FDecoders.begin(), FDecoders.end(),
                                 [](const Decoder& d) { return d.kind == Decoder::Any || d.kind == Decoder::Bytes; });
    while (cursor.next()) {
        const fb::Row& row = cursor.row();
        // The packer takes its shape from a real row, so it is created at the first one; an empty
        // result leaves FPacked null.
        if (packable && !FPacked) {
            FPacked = std::make_unique<TPackedRows>(row, FDecoders);
            packable = FPacked->packer.canPack();
            for (const Decoder& d : FDecoders) {
                const fb::Column& c = row.columns()[std::size_t(d.column)];
                // For NUMERIC(18,2) the scale is -2, so shift is 2, p is 100 and the limit is
                // 9223372036854775807 / 100 = 92233720368547758. With four decimals shift is 0,
                // nothing is multiplied and no check is needed.
                const int shift = c.scale + Money::kDecimals;
                if (d.kind == Decoder::Money_ && c.kind == fb::Column::Kind::Int64 && shift > 0) {
                    std::int64_t p = 1;
                    for (int i = 0; i < shift; ++i)
                        p *= 10;
                    FPacked->moneyChecks.push_back({d.column, std::numeric_limits<std::int64_t>::max() / p});
                }
            }
            if (!packable)
                FPacked.reset();
        }
        TRecordData* rec = NewRecord();
        bool pack = packable;
        if (pack)
            for (const TPackedRows::MoneyCheck& m : FPacked->moneyChecks) {
                const fb::Field f = row[m.column];
                if (!f.isNull() && (f.asScaled().value > m.limit || f.asScaled().value < -m.limit))
                    pack = false;   // decoded now, and refused as before
            }
        if (pack) {
            // The record just points at these bytes, and they can be read only with the packer in
            // FPacked, which therefore has to live as long as the packed records do.
            unsigned char* bytes = RecordBytes(FPacked->packer.size(row));
            FPacked->packer.pack(row, bytes);
            rec->Packed = bytes;
        } else {
            DecodeRow(row, FDecoders, *rec);
        }
    }
}

// Uses the decoders stored with the rows, not the query's current ones. Without packed rows there
// is nothing to decode and the record is left as it is.
void TIBCQuery::UnpackRecord(TRecordData& rec, const unsigned char* packed) const
{
    if (!FPacked)
        return;
    DecodeRow(FPacked->packer.read(packed), FPacked->decoders, rec);
}

// Pairs values and names by position and ignores a surplus on either side. ParamByName raises when
// the query's text has no parameter of the detail name.
void TIBCQuery::SyncFromMaster()
{
    if (!FMasterLink)
        return;
    const QVariantList values = FMasterLink->MasterValues();
    for (int i = 0; i < values.size() && i < FMasterLink->FDetailFields.size(); ++i)
        ParamByName(FMasterLink->FDetailFields[i])->SetValue(values[i]);
}

// The order matters: the master's values go in first, Prepare may parse the text again but keeps
// values by name, and the fields must be bound before the first row is decoded.
void TIBCQuery::InternalOpen()
{
    CheckConnection();
    SyncFromMaster();
    Prepare();
    BindFields();
    TIBCTransaction* tr = Transaction();
    if (!tr)
        DatabaseError(QStringLiteral("Не задана транзакция"));
    fb::Transaction& handle = tr->Handle();
    FConnection->Run([&] {
        if (isSelect(*FStmt)) {
            fb::Cursor c = FStmt->open(handle, ParamValues());
            FetchInto(c);
            return;
        }
        // EXECUTE PROCEDURE opened as a dataset: its output row is the one record.
        const fb::Row out = FStmt->execute(handle, ParamValues());
        // A procedure without output parameters opens as an empty dataset.
        if (!out.empty()) {
            TRecordData* rec = NewRecord();
            for (const Decoder& d : FDecoders)
                rec->Values[std::size_t(d.index)] = d.field->Convert(FromFbValue(out[d.column].value()));
        }
    });
}

// Drops the packer together with its copy of the decoders; from here on packed bytes can no longer
// be decoded.
void TIBCQuery::InternalClose() { FPacked.reset(); }

// Runs the whole opening again, so changed parameter values, macros and master values are taken up
// as well.
void TIBCQuery::InternalRefresh()
{
    ResetRecords();
    InternalOpen();
}

// A select is simply reopened, without touching FRowsAffected or committing. Any other statement
// is run once, its output row goes into the parameters, and auto-commit follows.
void TIBCQuery::Execute()
{
    CheckConnection();
    Prepare();
    if (isSelect(*FStmt)) {
        Close();
        Open();
        return;
    }
    TIBCTransaction* tr = Transaction();
    if (!tr)
        DatabaseError(QStringLiteral("Не задана транзакция"));
    fb::Transaction& handle = tr->Handle();
    fb::Row out;
    FConnection->Run([&] {
        out = FStmt->execute(handle, ParamValues());
        FRowsAffected = qint64(FStmt->affectedRows());
    });
    // Output values, for instance from RETURNING, are matched by name. A parameter of that name is
    // overwritten, even an input one; otherwise an output parameter is added. Added ones are not
    // sent next time, since ParamValues follows the names in the text.
    for (int i = 0; i < out.size(); ++i) {
        const fb::Column& c = out.columns()[std::size_t(i)];
        const QString name = c.alias.isEmpty() ? c.name : c.alias;
        TParam* p = FParams.FindParam(name);
        if (!p)
            p = FParams.Add(name, ptOutput);
        p->SetValue(FromFbValue(out[i].value()));
    }
    AutoCommitIfNeeded(tr);
}

// Values go to the parameters by position, not to the "?" marks: "a = :a or b = :a" takes one
// value. Too many raise before any is set; with too few, the remaining parameters keep their
// earlier values.
void TIBCQuery::OpenWP(const fb::Params& values)
{
    Close();
    SyncParams();
    if (int(values.size()) > FParams.Count())
        DatabaseError(QStringLiteral("Передано значений параметров: %1, а у запроса их %2").arg(values.size()).arg(FParams.Count()));
    for (std::size_t i = 0; i < values.size(); ++i)
        FParams[int(i)]->SetValue(FromFbValue(values[i]));
    Open();
}

// Takes values by the same rule as OpenWP. It need not close the query itself, because Execute
// does so for a select.
void TIBCQuery::ExecWP(const fb::Params& values)
{
    SyncParams();
    if (int(values.size()) > FParams.Count())
        DatabaseError(QStringLiteral("Передано значений параметров: %1, а у запроса их %2").arg(values.size()).arg(FParams.Count()));
    for (std::size_t i = 0; i < values.size(); ++i)
        FParams[int(i)]->SetValue(FromFbValue(values[i]));
    Execute();
}

// Copies values by matching names. Parameters without a field in the source keep their values, and
// output parameters are skipped.
void TIBCQuery::SetParamsFromDS(TDataSet& source)
{
    for (int i = 0; i < FParams.Count(); ++i) {
        TParam* p = FParams[i];
        if (p->ParamType() == ptOutput || p->ParamType() == ptResult)
            continue;
        TField* f = source.FindField(p->Name());
        if (!f)
            continue;
        const QVariant v = f->Value();
        // Concerns parameters given an integer type beforehand; with an unknown type the Boolean
        // stays, and ToFbValue adapts it to the statement later.
        if (f->DataType() == ftBoolean && !VarIsNull(v) && (p->DataType() == ftSmallint || p->DataType() == ftInteger))
            p->SetValue(v.toBool() ? 1 : 0);
        else
            p->SetValue(v);
    }
}

// Replaces an earlier link; a null master just detaches. If the master is already open, the query
// is opened at once, otherwise it waits for the master's events.
void TIBCQuery::SetMasterSource(TDataSet* master, const QString& masterFields, const QString& detailFields)
{
    FMasterLink.reset();
    if (!master)
        return;
    FMasterLink = std::make_unique<TMasterLink>(this, masterFields, detailFields);
    FMasterLink->SetDataSet(master);
    if (master->Active())
        FMasterLink->Sync();
}

TDataSet* TIBCQuery::MasterSource() const { return FMasterLink ? FMasterLink->DataSet() : nullptr; }

// ---- writing records

void TIBCQuery::AutoCommitIfNeeded(TIBCTransaction* tr)
{
    // Commits when both the query and its connection ask for it. A transaction the caller started
    // explicitly is left open, as its end is the caller's decision.
    if (tr && FAutoCommit && FConnection && FConnection->AutoCommit() && tr->Active() && !tr->StartedExplicitly()
        && !tr->ReadOnly())
        tr->Commit();
}

void TIBCQuery::DoBeforeUpdateExecute(TStatementTypes types, TParams& params)
{
    // Handlers get the parameters by reference before the values are sent, so what they change
    // here is what gets written.
    BeforeUpdateExecute(*this, types, params);
}

// False makes ApplyRecord go on to the update texts or the generated statement; true would mean
// the record has been written already.
bool TIBCQuery::ApplyUpdateObject(TRecordData&, TUpdateKind, const TRecordValues&) { return false; }

// Gives each parameter the record's value of the same-named field, or for OLD_ names the value
// before the change. Whatever matches neither becomes Null.
void TIBCQuery::FillFromRecord(TParams& params, const TRecordData& rec, const TRecordValues& old) const
{
    for (int i = 0; i < params.Count(); ++i) {
        TParam* p = params[i];
        if (p->ParamType() == ptOutput || p->ParamType() == ptResult)
            continue;
        // The full name is tried first, so a real field called OLD_PRICE wins over the old value
        // of PRICE.
        if (const TField* f = FindField(p->Name())) {
            p->SetValue(Unpacked(const_cast<TRecordData&>(rec))[std::size_t(f->Index())]);
            continue;
        }
        if (p->Name().startsWith(QStringLiteral("OLD_"), Qt::CaseInsensitive)) {
            if (const TField* f = FindField(QStringView(p->Name()).mid(4))) {
                p->SetValue(old.empty() ? QVariant() : old[std::size_t(f->Index())]);
                continue;
            }
        }
        p->Clear();
    }
}

// Brings values produced by the database, such as a key assigned by a trigger and returned by
// RETURNING, into the record without another select.
void TIBCQuery::ReturnToRecord(const TParams& params, TRecordData& rec)
{
    for (int i = 0; i < params.Count(); ++i) {
        const TParam* p = params[i];
        if (p->ParamType() != ptOutput && p->ParamType() != ptInputOutput)
            continue;
        if (const TField* f = FindField(p->Name()))
            ApplyFieldValue(rec, f, p->Value());
    }
}

// Tries the update object first, then the text set for this kind of change, then a statement
// generated for the updating table. With none of them it raises, so a change is not silently lost.
void TIBCQuery::ApplyRecord(TRecordData& rec, TUpdateKind kind, const TRecordValues& old)
{
    if (ApplyUpdateObject(rec, kind, old))
        return;
    const QString& text = kind == ukInsert ? FSQLInsert : kind == ukModify ? FSQLUpdate : FSQLDelete;
    if (!text.trimmed().isEmpty()) {
        ExecuteUpdateSql(text, rec, old, kind == ukInsert ? stInsert : kind == ukModify ? stUpdate : stDelete);
        return;
    }
    if (!FUpdatingTable.trimmed().isEmpty()) {
        GenerateAndExecute(rec, kind, old);
        return;
    }
    DatabaseError(QStringLiteral("Изменения нельзя сохранить: не заданы процедура или запросы обновления"));
}

// Runs one update text for one record: fills the parameters, lets handlers alter them, executes in
// the update transaction and takes returned values back. It does not commit; callers do that.
void TIBCQuery::ExecuteUpdateSql(const QString& sql, TRecordData& rec, const TRecordValues& old, TStatementType type)
{
    CheckConnection();
    const TParsedSql ps = ParseSqlParams(sql);
    TParams params;
    for (const QString& n : ps.names)
        if (!params.FindParam(n))
            params.Add(n);
    FillFromRecord(params, rec, old);
    if (AssignedBeforeUpdateExecute())
        DoBeforeUpdateExecute(1u << type, params);
    TIBCTransaction* tr = UpdateTransaction();
    if (!tr)
        DatabaseError(QStringLiteral("Не задана транзакция"));
    fb::Row out;
    qint64 affected = 0;
    bool dml = false;
    FConnection->Run([&] {
        // Prepared for this one execution and released with the block, so the row, the count and
        // the statement type are carried out in variables.
        fb::Statement st(FConnection->MetaTransaction(), ps.sql);
        fb::Params values;
        for (qsizetype i = 0; i < ps.names.size(); ++i) {
            const TParam* p = params.FindParam(ps.names[i]);
            const fb::Column* d = std::size_t(i) < st.params().size() ? &st.params()[std::size_t(i)] : nullptr;
            values.push_back(ToFbValue(p ? p->Value() : QVariant(), d));
        }
        out = st.execute(tr->Handle(), values);
        affected = qint64(st.affectedRows());
        dml = st.type() == fb::Statement::Type::Update || st.type() == fb::Statement::Type::Delete;
    });
    // Example: another user has deleted the row, the update hits 0 records and this raises. Only
    // real UPDATE and DELETE statements are judged, since a procedure called to do the change
    // reports no such count.
    if (FOptions.StrictUpdate && dml && (type == stUpdate || type == stDelete) && affected != 1)
        DatabaseError(QStringLiteral("Ошибка обновления: изменено записей %1 вместо одной").arg(affected));
    for (int i = 0; i < out.size(); ++i) {
        const fb::Column& c = out.columns()[std::size_t(i)];
        const QString name = c.alias.isEmpty() ? c.name : c.alias;
        // A returned column that shares its name with an input parameter turns it into
        // input-output, because ReturnToRecord passes over plain inputs.
        TParam* p = params.FindParam(name);
        if (!p)
            p = params.Add(name, ptOutput);
        else
            p->SetParamType(ptInputOutput);
        p->SetValue(FromFbValue(out[i].value()));
    }
    AfterUpdateExecute(*this, 1u << type, params);
    // After a delete there is no record left to take the values.
    if (type != stDelete && FOptions.ReturnParams)
        ReturnToRecord(params, rec);
}

// Keys set on the dataset win over the table's primary key. The list may be empty: generated
// statements then raise, while RefreshRecord reloads everything.
QStringList TIBCQuery::UpdateKeyFields()
{
    QStringList keys = splitNames(KeyFields());
    if (keys.isEmpty() && FConnection)
        keys = FConnection->PrimaryKeyFields(FUpdatingTable.trimmed());
    return keys;
}

void TIBCQuery::GenerateAndExecute(TRecordData& rec, TUpdateKind kind, const TRecordValues& old)
{
    const QString table = FUpdatingTable.trimmed();
    std::vector<TField*> cols;
    // Picks the fields that come straight from a column of the updating table; joined and computed
    // ones are left out.
    for (TField* f : FieldList())
        if (f->FieldKind() == fkData && !f->BaseColumn().isEmpty()
            && f->BaseTable().compare(IsPlainIdent(table) ? table.toUpper() : table, Qt::CaseInsensitive) == 0)
            cols.push_back(f);
    // Compares with the OLD_ values, so a row is still found when the key itself was edited:
    // changing ID from 5 to 7 looks for ID = 5.
    auto keyCondition = [&]() {
        const QStringList keys = UpdateKeyFields();
        if (keys.isEmpty())
            DatabaseError(QStringLiteral("Не заданы ключевые поля таблицы %1").arg(table));
        QStringList parts;
        for (const QString& k : keys) {
            TField* f = FieldByName(k);
            // The column's real name goes into the SQL and the field's name into the parameter.
            // For "ID as DOC" the condition reads ID = :OLD_DOC, which FillFromRecord resolves
            // through the field DOC.
            const QString column = f->BaseColumn().isEmpty() ? k : f->BaseColumn();
            parts << QuoteIdent(column) + QStringLiteral(" = ") + paramRef(QStringLiteral("OLD_") + f->FieldName());
        }
        return parts.join(QStringLiteral(" and "));
    };
    QString sql;
    if (kind == ukInsert) {
        QStringList names, values;
        // Every column is named, so an empty field is sent as an explicit Null and the column's
        // default does not step in.
        for (TField* f : cols) {
            names << QuoteIdent(f->BaseColumn());
            values << paramRef(f->FieldName());
        }
        sql = QStringLiteral("insert into %1 (%2) values (%3)").arg(QuoteIdent(table), names.join(QStringLiteral(", ")),
                                                                   values.join(QStringLiteral(", ")));
    } else if (kind == ukModify) {
        QStringList sets;
        // Writes changed columns only: if just NAME went from "A" to "B", the text is "update T
        // set NAME = :NAME where ID = :OLD_ID", and other users' changes to the remaining columns
        // survive.
        for (TField* f : cols)
            if (!VarSameValue(Unpacked(rec)[std::size_t(f->Index())], old.empty() ? QVariant() : old[std::size_t(f->Index())]))
                sets << QuoteIdent(f->BaseColumn()) + QStringLiteral(" = ") + paramRef(f->FieldName());
        // Nothing changed, so nothing is executed and no update events fire.
        if (sets.isEmpty())
            return;
        sql = QStringLiteral("update %1 set %2 where %3").arg(QuoteIdent(table), sets.join(QStringLiteral(", ")), keyCondition());
    } else {
        sql = QStringLiteral("delete from %1 where %2").arg(QuoteIdent(table), keyCondition());
    }
    ExecuteUpdateSql(sql, rec, old, kind == ukInsert ? stInsert : kind == ukModify ? stUpdate : stDelete);
}

// Has three ways: local mode accepts the record without writing it, cached mode marks it for
// ApplyUpdates, and otherwise it is written now. When writing raises, status and original values
// remain untouched.
void TIBCQuery::InternalPost(TRecordData& rec, bool inserted)
{
    if (FOptions.LocalUpdate) {
        rec.UpdStatus = TRecordData::Unmodified;
        rec.Orig.reset();
        return;
    }
    if (FCachedUpdates) {
        // A new record edited again before it is applied stays Inserted, so it goes out as one
        // insert with the latest values.
        if (!inserted && rec.UpdStatus != TRecordData::Inserted) {
            // Saved at the first change only. A price edited 10, 12, 15 keeps 10 as its original,
            // which is what the database still holds and what CancelUpdates brings back.
            if (!rec.Orig)
                rec.Orig = std::make_unique<TRecordValues>(OldValuesOf(rec));
            rec.UpdStatus = TRecordData::Modified;
        } else {
            rec.UpdStatus = TRecordData::Inserted;
        }
        return;
    }
    const TRecordValues old = OldValuesOf(rec);
    ApplyRecord(rec, inserted ? ukInsert : ukModify, old);
    rec.UpdStatus = TRecordData::Unmodified;
    rec.Orig.reset();
    AutoCommitIfNeeded(UpdateTransaction());
}

void TIBCQuery::InternalDelete(TRecordData& rec)
{
    if (FOptions.LocalUpdate)
        return;
    if (FCachedUpdates) {
        // A record that was never sent needs no delete: it stays Inserted, and the pending checks
        // leave out inserted records that are removed.
        if (rec.UpdStatus != TRecordData::Inserted) {
            // An Orig left by an earlier edit is kept, since it holds the database's values and
            // the current ones do not.
            if (!rec.Orig)
                rec.Orig = std::make_unique<TRecordValues>(Unpacked(rec));
            rec.UpdStatus = TRecordData::Deleted;
        }
        return;
    }
    const TRecordValues old = OldValuesOf(rec);
    ApplyRecord(rec, ukDelete, old);
    AutoCommitIfNeeded(UpdateTransaction());
}

// Switching the mode off discards changes not yet applied, because nothing would send them later.
void TIBCQuery::SetCachedUpdates(bool v)
{
    if (v == FCachedUpdates)
        return;
    if (!v && UpdatesPending())
        CancelUpdates();
    FCachedUpdates = v;
}

// Removed records are looked at too, as cached deletions live there. Applied records do not count
// until RestoreUpdates makes them pending again.
bool TIBCQuery::UpdatesPending() const
{
    for (TRecordData* r : AllRecordsWithRemoved()) {
        if (r->Applied)
            continue;
        if (r->UpdStatus == TRecordData::Modified || r->UpdStatus == TRecordData::Deleted
            || (r->UpdStatus == TRecordData::Inserted && !r->Removed))
            return true;
    }
    return false;
}

// Sends the cached changes in one go. Status and original values are kept afterwards, so that a
// rollback can still be followed by RestoreUpdates or CancelUpdates.
void TIBCQuery::ApplyUpdates()
{
    if (!Active())
        return;
    CheckBrowseMode();
    std::vector<TRecordData*> pending;
    for (TRecordData* r : AllRecordsWithRemoved()) {
        if (r->Applied)
            continue;
        if (r->UpdStatus == TRecordData::Modified || r->UpdStatus == TRecordData::Deleted
            || (r->UpdStatus == TRecordData::Inserted && !r->Removed))
            pending.push_back(r);
    }
    if (pending.empty())
        return;
    CheckConnection();
    TIBCTransaction* tr = UpdateTransaction();
    if (!tr)
        DatabaseError(QStringLiteral("Не задана транзакция"));
    // All or nothing: a failure part way takes back what this call wrote, so applying again
    // never writes a record twice.
    fb::Transaction& handle = tr->Handle();
    FConnection->Run([&] { handle.execute(QStringLiteral("SAVEPOINT KEL_APPLY_UPDATES")); });
    try {
        for (TRecordData* r : pending) {
            switch (r->UpdStatus) {
            case TRecordData::Modified: ApplyRecord(*r, ukModify, r->Orig ? *r->Orig : Unpacked(*r)); break;
            // A new record has no earlier values, so it gets a list of Nulls as long as the
            // record, which keeps indexing by field valid.
            case TRecordData::Inserted: ApplyRecord(*r, ukInsert, TRecordValues(r->Values.size())); break;
            case TRecordData::Deleted: ApplyRecord(*r, ukDelete, r->Orig ? *r->Orig : Unpacked(*r)); break;
            default: break;
            }
            if (!r->Removed)
                RecordChanged(*r);
        }
    } catch (...) {
        if (tr->Active()) {
            // If even the return to the savepoint fails, the whole transaction is rolled back.
            // Either way the first error is the one the caller gets.
            try {
                handle.execute(QStringLiteral("ROLLBACK TO SAVEPOINT KEL_APPLY_UPDATES"));
            } catch (const fb::Error&) {
                tr->RollbackQuietly();
            }
        }
        throw;
    }
    // Marked after the loop, not inside it: after a failure none may count as applied, since all
    // writes of this call were taken back.
    for (TRecordData* r : pending)
        r->Applied = true;
    AutoCommitIfNeeded(tr);
}

// Makes the present values the new base. If applying raises, the loop is not reached and the
// changes stay pending.
void TIBCQuery::CommitUpdates()
{
    if (UpdatesPending())
        ApplyUpdates();
    for (TRecordData* r : AllRecordsWithRemoved()) {
        r->UpdStatus = TRecordData::Unmodified;
        r->Applied = false;
        r->Orig.reset();
    }
}

// For use after a rollback of the transaction: status and original values were kept, so clearing
// the mark is enough to send the changes again.
void TIBCQuery::RestoreUpdates()
{
    for (TRecordData* r : AllRecordsWithRemoved())
        r->Applied = false;
}

// Puts the records back to their state before the first cached change: edited values return, new
// records go and deleted ones reappear. An edit in progress is cancelled first.
void TIBCQuery::CancelUpdates()
{
    if (!Active())
        return;
    if (State() == dsEdit || State() == dsInsert)
        Cancel();
    for (TRecordData* r : AllRecordsWithRemoved()) {
        switch (r->UpdStatus) {
        case TRecordData::Modified:
            if (r->Orig)
                Unpacked(*r) = *r->Orig;
            break;
        case TRecordData::Inserted:
            RemoveRecord(*r);
            break;
        case TRecordData::Deleted:
            // A record edited and then deleted still has the values from before the edit, so both
            // steps are undone together.
            if (r->Orig)
                Unpacked(*r) = *r->Orig;
            RestoreRecord(*r);
            break;
        default:
            break;
        }
        r->UpdStatus = TRecordData::Unmodified;
        r->Applied = false;
        r->Orig.reset();
    }
    // Computed values and the view depend on the restored records, so both are renewed before
    // EndReset, the event on which linked detail queries check whether to reload.
    InvalidateCalcFields();
    Notify(TDataEvent::BeginReset);
    RebuildView(true);
    Notify(TDataEvent::EndReset);
}

// Rereads the current record, either by the refresh text or, without one, by running the query
// again and looking for the record's key. A record no longer found is removed.
void TIBCQuery::RefreshRecord()
{
    CheckActive();
    CheckBrowseMode();
    TRecordData* rec = CurrentRecord();
    if (!rec)
        return;
    CheckConnection();
    TIBCTransaction* tr = Transaction();
    if (!tr)
        DatabaseError(QStringLiteral("Не задана транзакция"));
    if (!FSQLRefresh.trimmed().isEmpty()) {
        QString text = FSQLRefresh.trimmed();
        // The refresh text may be a bare condition: "where ID = :ID" is added to the query's own
        // select. The test of the sixth character keeps a longer word that begins with "where"
        // from being taken for it.
        if (text.startsWith(QStringLiteral("where"), Qt::CaseInsensitive) && (text.size() == 5 || !text[5].isLetterOrNumber()))
            text = SqlAddWhere(FinalSQL(), text.mid(5).trimmed());
        const TParsedSql ps = ParseSqlParams(text);
        TParams params;
        for (const QString& n : ps.names)
            if (!params.FindParam(n))
                params.Add(n);
        FillFromRecord(params, *rec, OldValuesOf(*rec));
        // Names no field fills take the query's own parameter values.
        for (int i = 0; i < params.Count(); ++i)
            if (params[i]->IsNull() && !FindField(params[i]->Name()))
                if (const TParam* own = FParams.FindParam(params[i]->Name()))
                    params[i]->SetValue(own->Value());
        fb::Result rows = FConnection->Run([&] {
            fb::Statement st(FConnection->MetaTransaction(), ps.sql);
            fb::Params values;
            for (qsizetype i = 0; i < ps.names.size(); ++i)
                values.push_back(ToFbValue(params.FindParam(ps.names[i])->Value(),
                                           std::size_t(i) < st.params().size() ? &st.params()[std::size_t(i)] : nullptr));
            return fb::Result(st.open(tr->Handle(), values));
        });
        if (rows.empty()) {
            // Gone from the database: it leaves the view too.
            RemoveRecord(*rec);
            return;
        }
        const fb::Row& row = rows[0];
        for (int i = 0; i < row.size(); ++i) {
            const fb::Column& c = row.columns()[std::size_t(i)];
            // Columns without a data field are ignored, and fields the refresh text does not
            // return keep their values.
            if (const TField* f = FindField(c.alias.isEmpty() ? c.name : c.alias); f && f->FieldKind() == fkData)
                ApplyFieldValue(*rec, f, FromFbValue(row[i].value()));
        }
        RecordChanged(*rec);
        return;
    }
    const QStringList keys = UpdateKeyFields();
    // Without a key the row cannot be recognised, so the whole dataset is reloaded.
    if (keys.isEmpty()) {
        Refresh();
        return;
    }
    // The statement again, and the row with this record's key.
    Prepare();
    std::vector<const TField*> keyFields;
    for (const QString& k : keys)
        keyFields.push_back(FieldByName(k));
    bool found = false;
    FConnection->Run([&] {
        fb::Cursor c = FStmt->open(tr->Handle(), ParamValues());
        // Stops at the first match, but may read the entire result when the row is far down or
        // gone; a refresh text avoids that cost.
        while (!found && c.next()) {
            bool match = true;
            for (const Decoder& d : FDecoders) {
                // The fetched value is converted to the field's own type first, so that it is
                // compared with the record's value like for like.
                for (const TField* kf : keyFields)
                    if (kf == d.field && !VarSameValue(kf->Convert(FromFbValue(c.row()[d.column].value())), Unpacked(*rec)[std::size_t(d.index)]))
                        match = false;
            }
            if (!match)
                continue;
            found = true;
            for (const Decoder& d : FDecoders)
                Unpacked(*rec)[std::size_t(d.index)] = d.field->Convert(FromFbValue(c.row()[d.column].value()));
        }
    });
    if (!found) {
        RemoveRecord(*rec);
        return;
    }
    RecordChanged(*rec);
}

// ---- TIBCStoredProc

TIBCStoredProc::TIBCStoredProc(QObject* owner) : QObject(owner) {}

TIBCStoredProc::~TIBCStoredProc()
{
    if (FConnection)
        FConnection->RemoveClient(this);
}

// Drops the statement before switching, as it belongs to the old connection; parameter values stay
// for the next Prepare.
void TIBCStoredProc::SetConnection(TIBCConnection* connection)
{
    if (FConnection == connection)
        return;
    UnPrepare();
    if (FConnection)
        FConnection->RemoveClient(this);
    FConnection = connection;
    if (FConnection)
        FConnection->AddClient(this);
}

TIBCTransaction* TIBCStoredProc::Transaction() const
{
    if (FTransaction)
        return FTransaction.data();
    return FConnection ? FConnection->DefaultTransaction() : nullptr;
}

// The parameters of the old procedure remain until Prepare rebuilds them, carrying over the values
// of names both procedures share.
void TIBCStoredProc::SetStoredProcName(const QString& name)
{
    if (name == FName)
        return;
    UnPrepare();
    FName = name;
}

// FInputs holds plain pointers into FParams, so it is cleared with the statement, while the
// parameters and their values stay.
void TIBCStoredProc::UnPrepare()
{
    FStmt.reset();
    FInputs.clear();
}

// Rebuilds the parameters from the procedure's declaration and prepares the call. Values set
// before this by name are kept, provided the procedure has such a parameter.
void TIBCStoredProc::Prepare()
{
    if (FStmt)
        return;
    if (!FConnection || !FConnection->Connected())
        throw EDatabaseError(QStringLiteral("Нет подключения к базе данных"));
    const auto& pp = FConnection->ProcedureParams(FName);
    TParams old = std::move(FParams);
    FParams = TParams();
    FInputs.clear();
    for (const auto& p : pp) {
        // The pointer remains valid as more are added, because the list owns each parameter
        // separately.
        TParam* np = FParams.Add(p.Name, p.Output ? ptOutput : ptInput);
        if (!p.Output)
            FInputs.push_back(np);
    }
    FParams.AssignValues(old);
    QString sql = QStringLiteral("execute procedure ") + QuoteIdent(FName.trimmed());
    // Two inputs give "execute procedure P(?, ?)"; without inputs the brackets are left out
    // altogether.
    if (!FInputs.empty()) {
        QStringList marks;
        for (std::size_t i = 0; i < FInputs.size(); ++i)
            marks << QStringLiteral("?");
        sql += u'(' + marks.join(QStringLiteral(", ")) + u')';
    }
    FConnection->Run([&] { FStmt = std::make_unique<fb::Statement>(FConnection->MetaTransaction(), sql); });
}

// Sends the inputs in declared order, matching the "?" marks, and leaves committing to the caller.
void TIBCStoredProc::ExecProcNoCommit()
{
    Prepare();
    TIBCTransaction* tr = Transaction();
    if (!tr)
        throw EDatabaseError(QStringLiteral("%1: не задана транзакция").arg(objectName()));
    fb::Params values;
    const fb::Columns& described = FStmt->params();
    for (std::size_t i = 0; i < FInputs.size(); ++i)
        values.push_back(ToFbValue(FInputs[i]->Value(), i < described.size() ? &described[i] : nullptr));
    fb::Transaction& handle = tr->Handle();
    const fb::Row out = FConnection->Run([&] { return FStmt->execute(handle, values); });
    for (int i = 0; i < out.size(); ++i) {
        const fb::Column& c = out.columns()[std::size_t(i)];
        // Outputs are matched by name, and an input parameter is not overwritten by an output
        // column of the same name.
        if (TParam* p = FParams.FindParam(c.alias.isEmpty() ? c.name : c.alias); p && p->ParamType() != ptInput)
            p->SetValue(FromFbValue(out[i].value()));
    }
}

// Commits under the same conditions as a query does, after the output values have been stored; if
// the call raises, the commit is not reached.
void TIBCStoredProc::ExecProc()
{
    ExecProcNoCommit();
    TIBCTransaction* tr = Transaction();
    if (FAutoCommit && FConnection->AutoCommit() && tr->Active() && !tr->StartedExplicitly() && !tr->ReadOnly())
        tr->Commit();
}

} // namespace kel::pos
