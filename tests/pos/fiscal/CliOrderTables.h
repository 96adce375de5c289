#pragma once
// A client's pre-order as the drivers' PrintCliOrder takes it: order 512 of 04.03.2024 17:30 for
// Петров Пётр Петрович with a comment, 100.00 paid ahead against advance receipt 7000000001, and
// one item, 2 × 1250.50. Any fiscal family's tests may print it.
//   TCliOrderTables o;  kkm().PrintCliOrder(&o.order, &o.items);
#include "BillTables.h"
#include "foundation/db/MemTable.h"

namespace kel::pos::test {

struct TCliOrderTables {
    TCliOrderTables()
    {
        order.AddField(QStringLiteral("ORD_ID"), ftInteger);
        order.AddField(QStringLiteral("CREATE_TIME"), ftDateTime);
        order.AddField(QStringLiteral("FIO"), ftString, 80);
        order.AddField(QStringLiteral("PHONE"), ftString, 20);
        order.AddField(QStringLiteral("AVANS_ID"), ftLargeint);
        order.AddField(QStringLiteral("COMMENT"), ftString, 200);
        order.AddField(QStringLiteral("PRESUM"), ftBCD);
        order.Open();
        order.Append();
        order.FBN(u"ORD_ID")->SetAsInteger(512);
        order.FBN(u"CREATE_TIME")->SetAsDateTime(QDateTime(QDate(2024, 3, 4), QTime(17, 30)));
        order.FBN(u"FIO")->SetAsString(QStringLiteral("Петров Пётр Петрович"));
        order.FBN(u"PHONE")->SetAsString(QStringLiteral("+79007654321"));
        order.FBN(u"AVANS_ID")->SetAsLargeInt(7000000001LL);
        order.FBN(u"COMMENT")->SetAsString(QStringLiteral("Позвонить после поступления"));
        order.FBN(u"PRESUM")->SetAsMoney(M("100"));
        order.Post();
        items.AddField(QStringLiteral("MED_NAME"), ftString, 80);
        items.AddField(QStringLiteral("RPRICE"), ftBCD);
        items.AddField(QStringLiteral("QTTY"), ftInteger);
        items.Open();
        items.Append();
        items.FBN(u"MED_NAME")->SetAsString(QStringLiteral("Линзы контактные однодневные -2,5 №30"));
        items.FBN(u"RPRICE")->SetAsMoney(M("1250.50"));
        items.FBN(u"QTTY")->SetAsInteger(2);
        items.Post();
    }

    TMemTable order;
    TMemTable items;
};

} // namespace kel::pos::test
