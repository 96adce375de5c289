/*
 * Holds the goods property definitions in qrProps, opened at construction or on first need, and
 * answers from them and from per-goods queries. EnumProps and DescAt turn the rows into
 * descriptions for filter entries, highlighting rules and the printing codes, while GetPropValue
 * reads single values and feeds ShortValidDays and GetValueForPrint. Values, value lists and codes
 * are kept in caches made on first use, which ResetCache drops together.
 */
#include "PropsDM.h"

#include "PropFilterEntry.h"
#include "PropPaintItem.h"

#include "uiframework/filter/CustomFilter.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DicList.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/highlight/PaintGrid.h"
#include "text/RuFormat.h"

#include <cmath>

namespace kel::pos {

TdmProps* dmProps = nullptr;

namespace {

bool Connected() { return dmConnect && dmConnect->Connected(); }

} // namespace

TdmProps::TdmProps(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmProps"));
    // The first instance becomes the global one; a later one leaves it alone, and the destructor
    // clears the pointer only for the instance it points to.
    if (!dmProps)
        dmProps = this;
    qrProps = NewDicQuery(this, QStringLiteral("qrProps"), {
        QStringLiteral("select p.PROP_ID, p.PROP_NAME, p.PROPTYPE, p.CATEGORY, p.INVISIBLE, p.PROPCODE"),
        QStringLiteral("from props p"), QStringLiteral("order by p.CATEGORY, p.PROP_NAME")});
    qrPropValue = NewDicQuery(this, QStringLiteral("qrPropValue"), {
        QStringLiteral("select p.PROPTYPE, mp.VAL_STR, mp.VAL_NUM, mp.VAL_DATE"),
        QStringLiteral("from MEDPROPS mp, props p"),
        QStringLiteral("where mp.PROP_ID=:prop_id and mp.MED_ID=:med_id"),
        QStringLiteral("and p.PROP_ID=mp.PROP_ID")});
    // Only visible properties with a code reach the status bar. Property 1 gets a Null sort key
    // and so comes last; &PROG stays open until StatusBarProps fills it.
    qrSBarProps = NewDicQuery(this, QStringLiteral("qrSBarProps"), {
        QStringLiteral("select p.PROPCODE, p.PROPTYPE, mp.VAL_NUM, mp.VAL_STR, mp.VAL_DATE"),
        QStringLiteral("from MEDPROPS mp, PROPS p"),
        QStringLiteral("where mp.MED_ID=:med_id and p.PROP_ID=mp.PROP_ID"),
        QStringLiteral("and not p.PROPCODE is null and p.INVISIBLE=0"),
        QStringLiteral("&PROG"),
        QStringLiteral("order by iif(p.prop_id=1, null, p.PROPCODE) nulls last")});
    qrValList = NewDicQuery(this, QStringLiteral("qrValList"), {
        QStringLiteral("select v.VAL_STR"), QStringLiteral("from PROPVALS v"),
        QStringLiteral("where v.PROP_ID=:prop_id"), QStringLiteral("order by 1")});
    // The joins are inner: an item whose party, partner or category is missing gives no row, and
    // StatusBarItemText then returns an empty text.
    qrItemText = NewDicQuery(this, QStringLiteral("qrItemText"), {
        QStringLiteral("select i.PART_ID, s.PARTNER_NAME, i.PART_CLOSEDATE, i.NDS, c.CATCODE, i.MED_ID"),
        QStringLiteral("from items i, parties p, partners s, CATEGORIES c"),
        QStringLiteral("where i.IID=:IID and p.PART_ID=i.PART_ID"),
        QStringLiteral("and s.PARTNER_ID=p.PARTNER_ID"), QStringLiteral("and c.CAT_ID=p.CAT_ID")});
    // The allowed texts may have changed with the definitions.
    qrProps->BeforeOpen = TDataSetNotifyEvent([this](TDataSet&) { FValueList.reset(); });

    if (Connected())
        qrProps->Open();
    DicList()->AddRef(dcProp, qrProps);
}

TdmProps::~TdmProps()
{
    ResetCache();
    if (dmProps == this)
        dmProps = nullptr;
}

bool TdmProps::EnsurePropsOpen()
{
    if (!qrProps->Active())
        qrProps->Open();
    return qrProps->Active();
}

// Reads by row number, leaving the current row alone; qrProps must be open and row below
// RecordCount.
TPropDesc TdmProps::DescAt(int row) const
{
    TPropDesc d;
    d.PropID = qrProps->ValueAt(row, qrProps->FBN(u"PROP_ID")).toInt();
    d.PropType = qrProps->ValueAt(row, qrProps->FBN(u"PROPTYPE")).toInt();
    d.PropName = VarToStr(qrProps->ValueAt(row, qrProps->FBN(u"PROP_NAME")));
    d.Category = VarToStr(qrProps->ValueAt(row, qrProps->FBN(u"CATEGORY")));
    d.PropCode = VarToStr(qrProps->ValueAt(row, qrProps->FBN(u"PROPCODE")));
    return d;
}

// With visible false the hidden properties are passed to proc as well.
void TdmProps::EnumProps(bool visible, const std::function<void(const TPropDesc&)>& proc)
{
    EnsurePropsOpen();
    const TField* invisible = qrProps->FBN(u"INVISIBLE");
    // Rows are read by position: a window showing qrProps keeps its current row.
    for (int row = 0; row < qrProps->RecordCount(); ++row) {
        if (visible && VarToBool(qrProps->ValueAt(row, invisible)))
            continue;
        proc(DescAt(row));
    }
}

void TdmProps::AddPropFilters(TCustomFilter& filter, const QString& medAlias)
{
    QString alias = medAlias;
    if (alias.isEmpty()) {
        const TDataSet* ds = filter.DataSet();
        alias = TFieldFilterEntry::SqlOrigin(ds ? ds->FindField(u"MED_ID") : nullptr);
        if (alias.isEmpty())
            alias = QStringLiteral("medicine.med_id");
    }
    EnumProps(true, [&](const TPropDesc& d) {
        filter.EntryList().AddEntry(std::make_unique<TPropFilterEntry>(d.PropID, alias, d.PropName, d.Category, d.PropType));
    });
}

void TdmProps::AddPropPaintItems(TPaintGrid* owner, TPaintItemList& items)
{
    EnumProps(true, [&](const TPropDesc& d) { items.Add(std::make_unique<TPropPaintItem>(owner, d, this)); });
}

// False, for a closed query or an unknown id, leaves desc untouched.
bool TdmProps::GetPropDesc(int propID, TPropDesc& desc)
{
    if (!EnsurePropsOpen())
        return false;
    const TField* id = qrProps->FBN(u"PROP_ID");
    int row = qrProps->CurrentRow();
    // The current row is tried first. Locate moves qrProps to the found row, so the next call for
    // the same property needs no search while that row stays current.
    if (row < 0 || row >= qrProps->RecordCount() || qrProps->ValueAt(row, id).toInt() != propID) {
        if (!qrProps->Locate(QStringLiteral("PROP_ID"), propID))
            return false;
        row = qrProps->CurrentRow();
    }
    desc = DescAt(row);
    return true;
}

// Runs qrPropValue on a cache miss. Null means that the goods lack the property, that its value
// column is Null, or that an id is 0. With useCache false the cache is neither read nor updated,
// so an older cached value stays there.
QVariant TdmProps::GetPropValue(int medID, int propID, bool useCache)
{
    if (medID == 0 || propID == 0)
        return {};
    // The separator keeps pairs apart: goods 12 with property 59 and goods 1 with property 259
    // would otherwise share the key 1259.
    const QString key = QStringLiteral("%1_%2").arg(medID).arg(propID);
    if (useCache && FCache) {
        const auto it = FCache->constFind(key);
        if (it != FCache->constEnd())
            return it.value();
    }
    QVariant value;
    qrPropValue->ParamByName(u"prop_id")->SetValue(propID);
    qrPropValue->ParamByName(u"med_id")->SetValue(medID);
    qrPropValue->Open();
    const TCloseAfter closer(qrPropValue);
    if (!qrPropValue->IsEmpty()) {
        switch (qrPropValue->FBN(u"PROPTYPE")->AsInteger()) {
        // The row alone means true; an absent flag stays Null, not false.
        case ptBoolean: value = true; break;
        case ptNumber: {
            const TField* f = qrPropValue->FBN(u"VAL_NUM");
            if (!f->IsNull())
                value = VarFromMoney(f->AsMoney());
            break;
        }
        case ptString: {
            const TField* f = qrPropValue->FBN(u"VAL_STR");
            if (!f->IsNull())
                value = f->AsString();
            break;
        }
        case ptDate: {
            const TField* f = qrPropValue->FBN(u"VAL_DATE");
            if (!f->IsNull())
                value = f->AsDate();
            break;
        }
        default: break;
        }
    }
    // Null goes in too, so goods without the property are not queried again on the next cached
    // call.
    if (useCache) {
        if (!FCache)
            FCache = std::make_unique<TPropValCache>();
        FCache->insert(key, value);
    }
    return value;
}

int TdmProps::ShortValidDays(int medID)
{
    int days = glParams ? glParams->ShortValidDate() : 0;
    if (medID != 0) {
        // Property 59 of the goods overrides the general setting when above zero, cut to whole
        // days: 45.5 gives 45. Null, zero or a negative number keeps the setting, which is 0
        // without glParams.
        const QVariant own = GetPropValue(medID, 59, true);
        if (!VarIsNull(own) && VarToDouble(own) > 0)
            days = int(VarToDouble(own));
    }
    return days;
}

// Joins codes by blanks, with "=value" after those that have one: a flag A and a number B read as
// "2,5" give "A B=2.5".
QString TdmProps::StatusBarProps(int medID)
{
    if (medID == 0)
        return {};
    // The macro is set once, as glProgID is taken to be fixed for the run; a later change would
    // not alter the query.
    if (!FProgSet) {
        qrSBarProps->SetMacro(QStringLiteral("PROG"), glProgID == pidPOS ? QStringLiteral("and p.sbar_kassa=1")
                                                                         : QStringLiteral("and p.sbar_sklad=1"));
        FProgSet = true;
    }
    qrSBarProps->ParamByName(u"med_id")->SetValue(medID);
    qrSBarProps->Open();
    const TCloseAfter closer(qrSBarProps);
    QString text;
    const TField* code = qrSBarProps->FBN(u"PROPCODE");
    const TField* type = qrSBarProps->FBN(u"PROPTYPE");
    const TField* num = qrSBarProps->FBN(u"VAL_NUM");
    const TField* str = qrSBarProps->FBN(u"VAL_STR");
    const TField* date = qrSBarProps->FBN(u"VAL_DATE");
    for (qrSBarProps->First(); !qrSBarProps->Eof(); qrSBarProps->Next()) {
        if (!text.isEmpty())
            text += u' ';
        text += code->AsString();
        QString value;
        switch (type->AsInteger()) {
        case ptNumber: value = num->AsString().replace(u',', u'.'); break;
        case ptString: value = str->AsString(); break;
        case ptDate: value = date->DisplayText(); break;
        default: break;
        }
        if (!value.isEmpty())
            text += u'=' + value;
    }
    return text;
}

QString TdmProps::StatusBarItemText(qint64 iid)
{
    if (iid == 0)
        return {};
    qrItemText->ParamByName(u"IID")->SetValue(QVariant::fromValue<qlonglong>(iid));
    qrItemText->Open();
    const TCloseAfter closer(qrItemText);
    if (qrItemText->IsEmpty())
        return {};
    QString text = QStringLiteral("№ ") + qrItemText->FBN(u"PART_ID")->AsString() + u' '
                   + qrItemText->FBN(u"PARTNER_NAME")->AsString() + u' '
                   + qrItemText->FBN(u"PART_CLOSEDATE")->DisplayText();
    const QString catCode = qrItemText->FBN(u"CATCODE")->AsString();
    if (!catCode.isEmpty())
        text += u' ' + catCode;
    const int medID = qrItemText->FBN(u"MED_ID")->AsInteger();
    const QString nds = qrItemText->FBN(u"NDS")->AsString();
    text += u' ' + StatusBarProps(medID);
    // The item's own VAT ends the text: a property coded НДС and whatever follows it go.
    const QString vat = QStringLiteral(" НДС=");
    // The leading blank and the "=" limit the match: with an item VAT of 20, a tail "A НДС=10 B=1"
    // becomes "A НДС=20", while a code such as АНДС stays.
    const qsizetype at = text.indexOf(vat, 1);
    if (at > 0)
        text.truncate(at);
    text += vat + nds;
    return text.trimmed();
}

// Reopening qrProps drops only the value lists; cached values and codes last until this call, so
// cached reads show changed data only after it.
void TdmProps::ResetCache()
{
    FCache.reset();
    FValueList.reset();
    FPropByCodes.reset();
}

void TdmProps::FillValueList(int propID, QStringList& strings)
{
    if (!FValueList)
        FValueList = std::make_unique<QHash<int, QString>>();
    auto it = FValueList->constFind(propID);
    if (it == FValueList->constEnd()) {
        QStringList values;
        qrValList->ParamByName(u"prop_id")->SetValue(propID);
        qrValList->Open();
        const TCloseAfter closer(qrValList);
        for (qrValList->First(); !qrValList->Eof(); qrValList->Next())
            values << qrValList->Fields(0)->AsString();
        // One string per property, its values joined by line feeds. A property without values is
        // kept as an empty string, so it is not queried again.
        it = FValueList->insert(propID, values.join(u'\n'));
    }
    // split on an empty string would give one empty item instead of an empty list.
    strings = it.value().isEmpty() ? QStringList() : it.value().split(u'\n');
}

QString TdmProps::FmtSrvValue(int propID, const QString& sValue)
{
    const QString s = sValue.trimmed();
    TPropDesc d;
    // An empty text or an unknown property passes through trimmed, without a check.
    if (s.isEmpty() || !GetPropDesc(propID, d))
        return s;
    switch (d.PropType) {
    case ptBoolean:
        return StrToBoolean(s) ? QStringLiteral("1") : QStringLiteral("0");
    case ptNumber: {
        bool ok = false;
        double v = s.toDouble(&ok);
        // The dot form is tried first, then the one RuFormat reads. Either way the result has a
        // dot and two decimals: 2.346 becomes 2.35.
        if (!ok) {
            const auto sys = RuFormat::parseDouble(s);
            ok = sys.has_value();
            v = sys.value_or(0);
        }
        if (!ok || !std::isfinite(v))
            throw EUserError(QStringLiteral("Неверное значение свойства типа Число"));
        return QString::number(v, 'f', 2);
    }
    case ptDate: {
        QDate date = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            date = RuFormat::parseDate(s);
        if (!date.isValid())
            throw EUserError(QStringLiteral("Неверное значение свойства типа Дата"));
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    default:
        return s;
    }
}

QVariant TdmProps::GetValueForPrint(const QString& propCode, int medID)
{
    if (medID == 0)
        return {};
    if (!FPropByCodes) {
        FPropByCodes = std::make_unique<QHash<QString, TPropDesc>>();
        // Codes should be unique; of two visible properties with one code the first in
        // qrProps order answers.
        EnumProps(true, [this](const TPropDesc& d) {
            if (!d.PropCode.isEmpty() && !FPropByCodes->contains(d.PropCode))
                FPropByCodes->insert(d.PropCode, d);
        });
    }
    const auto it = FPropByCodes->constFind(propCode);
    if (it == FPropByCodes->constEnd())
        return {};
    const QVariant v = GetPropValue(medID, it->PropID, true);
    // A flag prints as its own code: for code X the result is "X" when the goods have it, Null
    // otherwise.
    if (it->PropType == ptBoolean)
        return VarIsNull(v) ? QVariant() : QVariant(propCode);
    return v;
}

} // namespace kel::pos
