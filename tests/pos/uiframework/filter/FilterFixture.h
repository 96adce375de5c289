#pragma once
// The data layer's fixture on the filter tables (testdb/14-pos-filter.sql, with the window
// settings tables the stores read) and the goods query of a list window: aliased columns with
// Russian labels, a lookup by an integer key, one by a text key, a calculated field and the
// "&UFILTER" macro.
#include "DbFixture.h"

#include "foundation/db/IBCQueryEx.h"

#include <gtest/gtest.h>

#include <QSet>

#include <memory>

namespace kel::pos::test {

class FilterFixture : public DbFixture {
protected:
    static inline const QString kGoodsSql = QStringLiteral(
        "select g.MED_ID, g.MED_NAME, g.PRICE, g.QTTY, g.DISC, g.FLAG, g.DOC_DATE, g.PRODUCER_ID, g.CODE\n"
        "from FLT_GOODS g\n"
        "where 1=1 &UFILTER\n"
        "order by g.MED_ID");

    QStringList Areas() const override
    {
        return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("14-pos-filter")};
    }

    void SetUp() override
    {
        DbFixture::SetUp();
        owner->setObjectName(QStringLiteral("frmGoods"));
        qrProducer = query(QStringLiteral("qrProducer"), QStringLiteral("select PRODUCER_ID, PRODUCER_NAME from FLT_PRODUCER"));
        qrCode = query(QStringLiteral("qrCode"), QStringLiteral("select CODE, CODE_NAME from FLT_CODE"));
        qrProducer->Open();
        qrCode->Open();
        goods = query(QStringLiteral("qrGoods"), kGoodsSql);
        goods->AddLookupField(QStringLiteral("PRODUCER"), ftString, 60, qrProducer, QStringLiteral("PRODUCER_ID"),
                              QStringLiteral("PRODUCER_NAME"), QStringLiteral("PRODUCER_ID"))
            ->SetDisplayLabel(QStringLiteral("Производитель"));
        goods->AddLookupField(QStringLiteral("CODE_NAME"), ftString, 60, qrCode, QStringLiteral("CODE"),
                              QStringLiteral("CODE_NAME"), QStringLiteral("CODE"))
            ->SetDisplayLabel(QStringLiteral("Код"));
        goods->AddCalcField(QStringLiteral("SUMMA"), ftFloat)->SetDisplayLabel(QStringLiteral("Сумма"));
        goods->OnCalcFields = TDataSetNotifyEvent([](TDataSet& ds) {
            const TField* p = ds.FBN(u"PRICE");
            const TField* q = ds.FBN(u"QTTY");
            ds.FBN(u"SUMMA")->SetValue(p->IsNull() || q->IsNull() ? QVariant() : QVariant(p->AsFloat() * q->AsFloat()));
        });
        goods->Open();
        const std::pair<const char16_t*, const char16_t*> labels[] = {
            {u"MED_ID", u"Ид"}, {u"MED_NAME", u"Название"}, {u"PRICE", u"Цена"}, {u"QTTY", u"Кол-во"},
            {u"DISC", u"Скидка"}, {u"FLAG", u"Флаг"}, {u"DOC_DATE", u"Дата"}};
        for (const auto& [name, label] : labels)
            goods->FBN(QString::fromUtf16(name))->SetDisplayLabel(QString::fromUtf16(label));
        goods->FBN(u"PRODUCER_ID")->SetVisible(false);
        goods->FBN(u"CODE")->SetVisible(false);
    }

    // The MED_ID of every row the dataset shows.
    static QSet<int> Ids(TDataSet& ds)
    {
        QSet<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids.insert(ds.FBN(u"MED_ID")->AsInteger());
        return ids;
    }

    // The rows the server selects with the condition in the goods query's filter macro.
    QSet<int> ServerIds(const QString& condition)
    {
        TIBCQueryEx* q = query(QStringLiteral("qrCheck"), kGoodsSql);
        q->SetMacro(QStringLiteral("UFILTER"), QStringLiteral(" and (") + condition + u')');
        try {
            q->Open();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << q->FinalSQL().toStdString();
            delete q;
            return {};
        }
        const QSet<int> ids = Ids(*q);
        delete q;
        return ids;
    }

    TIBCQueryEx* qrProducer = nullptr;
    TIBCQueryEx* qrCode = nullptr;
    TIBCQueryEx* goods = nullptr;
};

} // namespace kel::pos::test
