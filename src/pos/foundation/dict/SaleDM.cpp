/*
 * Holds the sales lookup queries and answers questions from them. The constructor creates the
 * queries, ties card types to card kinds by a lookup field, then, if connected, opens the lists,
 * labels their columns and registers two of them with DicList. CheckOwnCardKind and PaymentAPI
 * read these open lists and have a fallback when they are closed. The field rules query is the
 * exception: it takes a table name, so SetFieldsCheck opens and closes it on each call.
 */
#include "SaleDM.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"

namespace kel::pos {

TdmSale* dmSale = nullptr;

TdmSale::TdmSale(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmSale"));
    if (!dmSale)
        dmSale = this;
    qrSaleTypes = NewDicQuery(this, QStringLiteral("qrSaleTypes"), {
        QStringLiteral("select s.SALETYPE_ID, s.SALETYPE_NAME, s.EXT_CALC"),
        QStringLiteral("from SALETYPES s"), QStringLiteral("order by 2")});
    // The sale types with EXT_CALC=1, under the column names EDS_ID and EDS_NAME.
    qrExtDiscSys = NewDicQuery(this, QStringLiteral("qrExtDiscSys"), {
        QStringLiteral("select s.SALETYPE_ID as EDS_ID, s.SALETYPE_NAME as EDS_NAME"),
        QStringLiteral("from SALETYPES s"), QStringLiteral("where s.EXT_CALC=1"), QStringLiteral("order by 1")});
    qrDisCardKind = NewDicQuery(this, QStringLiteral("qrDisCardKind"), {
        QStringLiteral("select k.*"), QStringLiteral("from DIS_CARD_KIND k"), QStringLiteral("order by k.CARD_KIND")});
    // The kinds listed here must stay in step with the range in IsOwnCardKind.
    qrDisCardKindOwn = NewDicQuery(this, QStringLiteral("qrDisCardKindOwn"), {
        QStringLiteral("select k.*"), QStringLiteral("from DIS_CARD_KIND k"),
        QStringLiteral("where k.CARD_KIND in (1,2,3)"), QStringLiteral("order by k.CARD_KIND")});
    qrDisCardTypes = NewDicQuery(this, QStringLiteral("qrDisCardTypes"), {
        QStringLiteral("select t.*"), QStringLiteral("from DIS_CARD_TYPE t"), QStringLiteral("order by t.CARDTYPE_NAME")});
    qrPayments = NewDicQuery(this, QStringLiteral("qrPayments"), {
        QStringLiteral("select p.*"), QStringLiteral("from PAYMENTS p"), QStringLiteral("order by p.PAYMENT_ID")});
    // ORGANIZATION has no join condition and serves only the sort, so it must hold a single row or
    // registers would repeat. Registers of the organization's own node get 1 and come first: with
    // NODE_ID 5, those with KKM_NODE 5 precede the rest, which follow by node name and register
    // number.
    qrKkms = NewDicQuery(this, QStringLiteral("qrKkms"), {
        QStringLiteral("select k.KKM_ID, k.KKM_NAME, k.KKM_MODEL,  k.KKMNO, k.KKM_NUM, k.KKM_NODE,"),
        QStringLiteral("n.NODE_NAME"),
        QStringLiteral("from KKMS k, ORGANIZATION o, nodes n"),
        QStringLiteral("where n.NODE_ID=k.KKM_NODE"),
        QStringLiteral("order by iif(o.NODE_ID=k.KKM_NODE, 1, 0) desc, n.NODE_NAME, k.KKMNO")});
    qrFieldCheck = NewDicQuery(this, QStringLiteral("qrFieldCheck"), {
        QStringLiteral("select * "), QStringLiteral("from field_check"), QStringLiteral("where table_name=:tbl")});
    qrFieldCheck->SetReadOnly(true);

    // The kind's name shown in the card types, from the kinds list.
    qrDisCardTypes->AddLookupField(QStringLiteral("CardKindName"), ftString, 40, qrDisCardKind,
                                   QStringLiteral("CARD_KIND"), QStringLiteral("KIND_NAME"), QStringLiteral("CARD_KIND"));

    if (!dmConnect || !dmConnect->Connected())
        return;
    // Card kinds open before card types, whose CardKindName lookup reads them. qrFieldCheck is
    // left out because its :tbl parameter has no value yet.
    for (TDataSet* ds : {static_cast<TDataSet*>(qrSaleTypes), static_cast<TDataSet*>(qrExtDiscSys),
                         static_cast<TDataSet*>(qrDisCardKind), static_cast<TDataSet*>(qrDisCardKindOwn),
                         static_cast<TDataSet*>(qrDisCardTypes), static_cast<TDataSet*>(qrPayments),
                         static_cast<TDataSet*>(qrKkms)})
        ds->Open();

    SetDisplayLabels(qrDisCardKind, {{"CARD_KIND", "Код"}, {"KIND_NAME", "Название"}});
    SetDisplayLabels(qrDisCardKindOwn, {{"CARD_KIND", "Код"}, {"KIND_NAME", "Название"}});
    SetDisplayLabels(qrDisCardTypes, {{"CARDTYPE", "Код типа карты"}, {"CARDTYPE_NAME", "Название типа карты"},
                                      {"CardKindName", "Вид карты"}, {"DISCOUNT", "Скидка %"},
                                      {"CARD_PERIOD", "Срок карты дней"}, {"SALE_WARN", "Предупреждение о продаже"},
                                      {"REQFIELDS_WARN", "Предупреждение о пустых полях"},
                                      {"CARD_KIND", "Код вида карты"}});
    // The query selects t.*, so the column is looked up and the format skipped if the table lacks
    // it.
    if (TField* f = qrDisCardTypes->FindField(u"DISCOUNT"))
        f->SetDisplayFormat(QStringLiteral("#0.##"));
    SetDisplayLabels(qrKkms, {{"KKM_ID", "Код ККМ"}, {"KKM_NAME", "Название ККМ"}, {"KKM_MODEL", "Модель"},
                              {"KKM_NODE", "Код узла"}, {"NODE_NAME", "Узел"}, {"KKMNO", "Касса №"},
                              {"KKM_NUM", "Заводской номер"}});

    DicList()->AddRef(dcDisCardTypes, qrDisCardTypes);
    DicList()->AddRef(dcSaleTypes, qrSaleTypes);
}

TdmSale::~TdmSale()
{
    // Cleared only by the instance it points to; a second instance can go without affecting it.
    if (dmSale == this)
        dmSale = nullptr;
}

bool TdmSale::IsOwnCardKind(int cardKind) { return cardKind >= 1 && cardKind <= 3; }

void TdmSale::CheckOwnCardKind(int cardKind)
{
    if (IsOwnCardKind(cardKind))
        return;
    QString name;
    // The name only improves the message. With the list closed, or the kind missing or unnamed,
    // the number stands in: an unknown kind 7 is reported as "7".
    if (qrDisCardKind->Active()) {
        const QVariant v = qrDisCardKind->Lookup(QStringLiteral("CARD_KIND"), cardKind, QStringLiteral("KIND_NAME"));
        if (!v.isNull())
            name = v.toString();
    }
    if (name.isEmpty())
        name = QString::number(cardKind);
    throw EWarning(QStringLiteral("Карту вида \"%1\" нельзя добавить в справочник").arg(name));
}

bool TdmSale::PaymentAPI(int paymentID)
{
    // Cash is settled before any lookup, so PAY_API set on row 1 would have no effect.
    if (paymentID == 1 || !qrPayments->Active())
        return false;
    const QVariant v = qrPayments->Lookup(QStringLiteral("PAYMENT_ID"), paymentID, QStringLiteral("PAY_API"));
    // A null covers both an unknown payment kind and an empty PAY_API; either gives false.
    return !v.isNull() && v.toBool();
}

void TdmSale::SetFieldsCheck(TDataSet* destDS, const QString& tableName)
{
    // Closes the shared query on every way out, including an exception from the loop.
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{qrFieldCheck};
    // Closed first so that the query runs again with the new table name.
    qrFieldCheck->Close();
    qrFieldCheck->OpenWP({tableName});
    for (qrFieldCheck->First(); !qrFieldCheck->Eof(); qrFieldCheck->Next()) {
        // Trimmed because padding around a stored name would keep it from matching a field.
        TField* f = destDS->FindField(qrFieldCheck->FBN(u"FIELD_NAME")->AsString().trimmed());
        // Rules for columns destDS does not have are passed over, as are lookup and other fields
        // that hold no data of their own.
        if (!f || f->FieldKind() != fkData)
            continue;
        const QVariant mandatory = qrFieldCheck->FBN(u"MANDATORY")->Value();
        // Written either way: a null or false MANDATORY also removes a required mark set earlier.
        f->SetRequired(!mandatory.isNull() && mandatory.toBool());
        const QString mask = qrFieldCheck->FBN(u"MASK")->AsString();
        // A mask applies to string fields only and never replaces one the field already has.
        if (IsStringType(f->DataType()) && f->EditMask().isEmpty())
            f->SetEditMask(mask);
        const QString def = qrFieldCheck->FBN(u"DEF_VALUE")->AsString();
        // Unlike the mask, a non-empty default overrides an existing one; an empty one leaves it
        // alone.
        if (!def.isEmpty())
            f->SetDefaultExpression(def);
    }
}

} // namespace kel::pos
