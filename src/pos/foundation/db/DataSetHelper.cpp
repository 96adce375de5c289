/*
 * Copies, checks and lists field values through the dataset's own calls, and reports a bad value
 * by moving the focus and then throwing EDatabaseError. Nothing about a dataset is remembered
 * between calls, so what matters is the state each routine leaves it in: SetValuePost ends with a
 * post or a cancel, CopyFieldValues leaves the edit open for the caller to post, FillStrings
 * closes the dataset. The required-field checks and DBErrorFocus share one focus helper, and the
 * checks take the label they show from what FindLookupField returns.
 */
#include "DataSetHelper.h"

#include "foundation/KelExcept.h"

#include <QRegularExpression>
#include <QWidget>

namespace kel::pos {

namespace {

// A given control has the last word: when it is disabled, hidden or takes no focus, nothing
// happens and the field's own control is not tried.
void focus(TField* field, QWidget* control)
{
    if (control) {
        if (control->isEnabled() && control->isVisible() && control->focusPolicy() != Qt::NoFocus)
            control->setFocus();
    } else if (field) {
        field->FocusControl();
    }
}

// "%s" / "%d" placeholders filled in order.
QString formatArgs(const QString& message, const QVariantList& args)
{
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message[i];
        // "%%" gives one "%", an unlisted letter as in "%x" stays as written, and so does a "%" at
        // the very end. Inserted texts are not scanned again, so a "%s" inside an argument
        // survives.
        if (c == u'%' && i + 1 < message.size()) {
            const QChar k = message[i + 1];
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (k == u's' || k == u'd' || k == u'f' || k == u'g' || k == u'n' || k == u'm') {
                // Placeholders beyond the last argument become empty: "%s of %s" with the one
                // argument "3" gives "3 of ".
                out += next < args.size() ? VarToStr(args[next]) : QString();
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

void SetValuePost(TField* field, const QVariant& value)
{
    TDataSet* ds = field->DataSet();
    // Stands before the try, so that a refused Edit goes straight to the caller without a Cancel.
    ds->Edit();
    try {
        field->SetValue(value);
        ds->Post();
    } catch (...) {
        ds->Cancel();
        throw;
    }
}

void CopyFieldValues(TDataSet* source, TDataSet* dest, const QString& destFields, bool skipNulls)
{
    if (dest->State() == dsBrowse)
        dest->Edit();
    // Names are resolved before the first value is written. "PRICE=EPRICE;QTTY" gives two pairs:
    // PRICE from EPRICE and QTTY from QTTY.
    std::vector<std::pair<TField*, const TField*>> pairs;
    if (destFields.trimmed().isEmpty()) {
        for (TField* d : dest->FieldList())
            if (d->FieldKind() == fkData)
                if (const TField* s = source->FindField(d->FieldName()))
                    pairs.emplace_back(d, s);
    } else {
        static const QRegularExpression split(QStringLiteral("[=\\s]+"));
        for (const QString& item : destFields.split(u';', Qt::SkipEmptyParts)) {
            const QStringList parts = item.trimmed().split(split, Qt::SkipEmptyParts);
            if (parts.isEmpty())
                continue;
            TField* d = dest->FindField(parts[0]);
            const TField* s = source->FindField(parts.size() > 1 ? parts[1] : parts[0]);
            if (d && s)
                pairs.emplace_back(d, s);
        }
    }
    for (const auto& [d, s] : pairs) {
        const QVariant v = s->Value();
        // The destination field then keeps the value it had.
        if (skipNulls && VarIsNull(v))
            continue;
        d->SetValue(v);
    }
}

QVariant CheckLookupKey(const QVariant& key, TDataSet* lookupDS, const QString& keyField)
{
    if (VarIsNull(key) || !lookupDS || !lookupDS->Active())
        return {};
    // The key field is looked up by its own value, so a Null result is taken to mean that no
    // record holds the key.
    return VarIsNull(lookupDS->Lookup(keyField, key, keyField)) ? QVariant() : key;
}

void FillStrings(QStringList& list, TDataSet* ds, int fieldIndex, bool clearFirst)
{
    if (!ds->Active())
        ds->Open();
    if (clearFirst)
        list.clear();
    const TField* f = ds->Fields(fieldIndex);
    // A negative current row, as when there is none, starts the list at row 0.
    for (int row = std::max(ds->CurrentRow(), 0); row < ds->RecordCount(); ++row)
        list << VarToStr(ds->ValueAt(row, f));
    // Closes the dataset even when it was already open on entry.
    ds->Close();
}

QString CalcKeyList(TDataSet* ds, int fieldIndex, const QString& emptyValue)
{
    if (!ds->Active() || ds->IsEmpty())
        return emptyValue;
    const TField* f = ds->Fields(fieldIndex);
    QStringList keys;
    for (int row = 0; row < ds->RecordCount(); ++row)
        keys << VarToStr(ds->ValueAt(row, f));
    // Three records with 5, 7 and 9 give "5,7,9".
    return keys.join(u',');
}

TField* FindLookupField(TField* field)
{
    // The whole key list is compared, so a lookup over two keys, "A;B", is found neither for A nor
    // for B.
    for (TField* f : field->DataSet()->FieldList())
        if (f->FieldKind() == fkLookup && f->KeyFields().compare(field->FieldName(), Qt::CaseInsensitive) == 0)
            return f;
    return field;
}

void CheckRequiredField(TField* field, QWidget* control)
{
    if (!field->IsNull())
        return;
    // Has to come before the throw, which ends the method.
    focus(field, control);
    throw EDatabaseError(QStringLiteral("Поле '%1' должно иметь значение").arg(FindLookupField(field)->DisplayLabel()));
}

void CheckRequiredFields(TDataSet* ds, const QString& names)
{
    const QString list = names.trimmed();
    QStringList words;
    if (!list.isEmpty() && list != u"*")
        for (const QString& w : list.split(u';', Qt::SkipEmptyParts))
            words << w.trimmed().toUpper();
    // Goes by the dataset's field order, not by the order in names, and stops at the first Null
    // field because CheckRequiredField throws. A listed name that no field bears is passed over.
    for (TField* f : ds->FieldList()) {
        bool check;
        if (list.isEmpty())
            check = f->Required();
        else if (list == u"*")
            check = true;
        else
            check = words.contains(f->FieldName().toUpper());
        if (check)
            CheckRequiredField(f);
    }
}

void DBErrorFocus(const QString& message, const QVariantList& args, QWidget* control, TField* field)
{
    focus(field, control);
    throw EDatabaseError(formatArgs(message, args));
}

void FixDefaultExpr(TMemTable* table)
{
    for (TField* f : table->FieldList()) {
        // A field without a default expression stays without one instead of getting "Нет".
        if (f->DataType() != ftBoolean || f->DefaultExpression().isEmpty())
            continue;
        bool value = false;
        try {
            value = VarToBool(f->DefaultExpression());
        } catch (const Exception&) {
            value = false;
        }
        f->SetDefaultExpression(value ? QStringLiteral("Да") : QStringLiteral("Нет"));
    }
}

} // namespace kel::pos
