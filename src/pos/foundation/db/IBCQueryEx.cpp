/*
 * Extends the base query so that one stored procedure writes its records, and gives its lookup
 * fields a list hashed on integer keys. A write goes through ApplyUpdateObject, which prepares the
 * procedure if needed, fills its parameters from the record, lets DoBeforeUpdateExecute set the
 * kind and check them, then runs it without committing. With cached updates, DoBeforeEdit takes a
 * snapshot of the values that DoBeforePost compares against to cancel an edit that changed
 * nothing.
 */
#include "IBCQueryEx.h"

#include "foundation/KelConst.h"

#include <cmath>
#include <optional>

namespace kel::pos {

namespace {

bool isIntegerKey(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The key as an integer when it is one exactly: 6, 6.0, the money 6,00 or the text "6";
// 5.7 is no key of an integer list, not the key 6.
std::optional<qint64> integralKey(const QVariant& v)
{
    if (isIntegerKey(v))
        return v.toLongLong();
    // Tested apart from the switch below, where a Money value would fall to the default and give
    // no key.
    if (VarIsMoney(v)) {
        const Money m = v.value<Money>();
        if (m.raw() % Money::kOne != 0)
            return std::nullopt;
        return m.raw() / Money::kOne;
    }
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // The range test below is negated so that NaN, which fails every comparison, is refused
        // too; converting it or an out-of-range value to qint64 would be undefined.
        const double d = v.toDouble();
        // 2^63 itself does not fit; every double below it that is whole does.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
            return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        // Text must be a whole decimal integer: " 6 " gives 6, but "6.0" and an empty text give no
        // key.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QString FullName(const QObject* component)
{
    if (!component)
        return {};
    const QObject* owner = component->parent();
    return owner ? owner->objectName() + u'.' + component->objectName() : component->objectName();
}

// ---- TFastLookupList

void TFastLookupList::Add(const QVariant& key, const QVariant& value)
{
    // The first key that is not Null fixes the type for the whole list until Clear; Null keys
    // leave it undecided.
    if (FKeyType == 0 && !VarIsNull(key))
        FKeyType = isIntegerKey(key) ? 1 : -1;
    if (FKeyType == 1) {
        // The first value added for a key wins; later duplicates and Null keys are dropped.
        if (!VarIsNull(key) && !FList.contains(key.toLongLong()))
            FList.insert(key.toLongLong(), value);
        return;
    }
    TLookupList::Add(key, value);
}

void TFastLookupList::Clear()
{
    FList.clear();
    TLookupList::Clear();
    // Back to undecided, so a refilled list can settle on another key type.
    FKeyType = 0;
}

QVariant TFastLookupList::ValueOfKey(const QVariant& key) const
{
    if (VarIsNull(key))
        return {};
    if (FKeyType == 1) {
        const std::optional<qint64> k = integralKey(key);
        return k ? FList.value(*k) : QVariant();
    }
    return TLookupList::ValueOfKey(key);
}

// ---- TIBCQueryEx

TIBCQueryEx::TIBCQueryEx(QObject* owner) : TIBCQuery(owner)
{
    Options() = TIBCDataSetOptionsEx();
}

std::unique_ptr<TLookupList> TIBCQueryEx::CreateLookupList() const { return std::make_unique<TFastLookupList>(); }

void TIBCQueryEx::SetUpdateProcName(const QString& name)
{
    if (name == FUpdateProcName)
        return;
    FUpdateProcName = name;
    if (FUpdProc)
        FUpdProc->SetStoredProcName(name);
    PrepareUpdProc();
}

void TIBCQueryEx::PrepareUpdProc()
{
    // Returning quietly here is harmless while FUpdObj is false: ApplyUpdateObject tries again at
    // the next write.
    if (FUpdateProcName.trimmed().isEmpty() || !Connection() || !Connection()->Connected())
        return;
    if (!FUpdProc) {
        FUpdProc = new TIBCStoredProc(this);
        FUpdProc->setObjectName(QStringLiteral("UpdProc"));
        FUpdProc->SetConnection(Connection());
        FUpdProc->SetTransaction(UpdateTransaction());
        FUpdProc->SetAutoCommit(AutoCommit());
        FUpdProc->SetStoredProcName(FUpdateProcName);
    }
    // The parameter list is read through the connection's own read-only transaction, so
    // preparing leaves the write transaction alone (nothing of it is committed here).
    FUpdProc->Prepare();
    // Set only after Prepare returns, so if the first Prepare throws, the flag stays false.
    FUpdObj = true;
}

void TIBCQueryEx::DoAfterOpen()
{
    for (TField* f : FieldList()) {
        if (f->DataType() != ftBCD || f->DisplayFormat().isEmpty() || !f->EditFormat().isEmpty())
            continue;
        // Drops the leading grouping and optional-digit marks: "#,##0.00" loses its first four
        // characters and becomes the edit format "0.00".
        QString fmt = f->DisplayFormat();
        qsizetype i = 0;
        while (i < fmt.size() && (fmt[i] == u' ' || fmt[i] == u'#' || fmt[i] == u','))
            ++i;
        f->SetEditFormat(fmt.mid(i));
    }
    TIBCQuery::DoAfterOpen();
}

void TIBCQueryEx::DoBeforeEdit()
{
    TIBCQuery::DoBeforeEdit();
    if (!CachedUpdates())
        return;
    // Indexed by field Index; blobs and fields that are not fkData keep an invalid QVariant.
    FOldValues.assign(std::size_t(FieldCount()), QVariant());
    for (TField* f : FieldList())
        if (f->FieldKind() == fkData && !f->IsBlob())
            FOldValues[std::size_t(f->Index())] = f->Value();
}

void TIBCQueryEx::DoBeforePost()
{
    TIBCQuery::DoBeforePost();
    // Only an edit can turn into a cancel; an inserted record is posted even when nothing was
    // filled in.
    if (State() != dsEdit)
        return;
    bool changed = false;
    for (TField* f : FieldList()) {
        if (f->FieldKind() != fkData)
            continue;
        // Blobs are not compared: a single data blob field makes the record count as changed.
        if (f->IsBlob()) {
            changed = true;
            break;
        }
        const QVariant old = CachedUpdates() && std::size_t(f->Index()) < FOldValues.size()
            ? FOldValues[std::size_t(f->Index())] : f->OldValue();
        if (!VarSameValue(f->Value(), old)) {
            changed = true;
            break;
        }
    }
    if (!changed)
        Cancel();
}

void TIBCQueryEx::DoBeforeUpdateExecute(TStatementTypes types, TParams& params)
{
    // Set before the base call, so code run there already sees the kind. For a delete, types is 1
    // << 3 = 8, which gives mkDelete.
    if (TParam* kind = params.FindParam(QStringLiteral("UKIND"))) {
        if (types & (1u << stInsert))
            kind->SetValue(mkInsert);
        else if (types & (1u << stDelete))
            kind->SetValue(mkDelete);
        else
            kind->SetValue(mkUpdate);
    }
    TIBCQuery::DoBeforeUpdateExecute(types, params);
    // A parameter the record cannot fill is a fault of the program, reported before it runs.
    for (int i = 0; i < params.Count(); ++i) {
        const TParam* p = params[i];
        // Only input parameters still Null are checked; a Null that comes from an existing field,
        // directly or as "OLD_QTTY" for QTTY, is a legitimate value.
        if (p->ParamType() == ptOutput || p->ParamType() == ptResult || !p->IsNull())
            continue;
        if (FindField(p->Name()))
            continue;
        if (p->Name().startsWith(QStringLiteral("OLD_"), Qt::CaseInsensitive) && FindField(QStringView(p->Name()).mid(4)))
            continue;
        throw EFatal(QStringLiteral("В датасете %1 не найдено поле для параметра %2 хранимой процедуры %3.")
                         .arg(FullName(this), p->Name(), FUpdateProcName));
    }
}

bool TIBCQueryEx::ApplyUpdateObject(TRecordData& rec, TUpdateKind kind, const TRecordValues& old)
{
    if (!FUpdObj)
        PrepareUpdProc();
    if (!FUpdObj || !FUpdProc)
        return false;
    // Set again before each run, because the query's transaction may have changed since the
    // procedure was created.
    FUpdProc->SetTransaction(UpdateTransaction());
    TParams& params = FUpdProc->Params();
    // Must come before DoBeforeUpdateExecute, whose check for unfilled parameters relies on the
    // record's values being in place.
    FillFromRecord(params, rec, old);
    const TStatementType type = kind == ukInsert ? stInsert : kind == ukDelete ? stDelete : stUpdate;
    DoBeforeUpdateExecute(1u << type, params);
    FUpdProc->ExecProcNoCommit();
    AfterUpdateExecute(*this, 1u << type, params);
    // Copied after AfterUpdateExecute, so a handler can still adjust the output values; a deleted
    // record takes none back.
    if (kind != ukDelete && Options().ReturnParams)
        ReturnToRecord(params, rec);
    return true;
}

} // namespace kel::pos
