// The InSystems replies under seeded mutations: every result class and its dates, without a
// crash or an error but EJsonError.
#include "ReplyFuzz.h"

#include "loyalty/insystems/InSysTypes.h"

namespace kel::pos::test {
namespace {

// Parses each reply from RunReplyFuzz into seven result classes in turn, through a helper that
// turns a JSON refusal into a null pointer. The two card results are followed further, into their
// dates, while the others are only parsed.
template <class T> T* Read(const QByteArray& reply, T& obj)
{
    try {
        FromJson(reply, obj);
        // Points at the caller's own object, so success and a filled Value can be tested in one
        // condition; the pointer is good only as long as that object.
        return &obj;
    } catch (const EJsonError&) {
        return nullptr;
    }
}

TEST(InSystemsFuzz, RepliesReadOrRefusedNeverACrash)
{
    // Value appears as an object with Items, as a plain object and as null, so each class also
    // meets shapes meant for another.
    const QList<QByteArray> corpus{
        R"({"Code": 1, "Message": "", "Value": {"Items": [{"Id": "c-1", "Number": "2000000000017", "ScanCode": "2000000000017",
            "Amount": 150.5, "IsActive": true, "IsBlocked": false, "Created": "2026-01-02T03:04:05", "ValidTo": "0001-01-01T00:00:00",
            "Owner": {"Id": "p-1", "Name": "Иван", "Surname": "Иванов", "Phone": "79161234567", "Gender": 1,
            "Birthday": "1980-05-17T00:00:00", "BirthdayEntered": true, "IsAllowToGetSMS": true}}]}})",
        R"({"Code": 1, "Message": "", "Value": {"Id": "c-1", "Number": "2000000000017", "Amount": 0, "Owner": null}})",
        R"({"Code": 1, "Message": "", "Value": {"Items": [{"Id": "p-1", "FullName": "Иванов Иван", "Phone": "79161234567"}]}})",
        R"({"Code": 1, "Message": "", "Value": {"Id": "op-5", "IdCard": "c-1", "Sum": -10, "Type": 2, "Date": "2026-12-15T10:00:00Z"}})",
        R"({"Code": 4, "Message": "Карта не найдена", "Value": null})",
    };
    kel::test::RunReplyFuzz(corpus, 62005, 250, [](const QByteArray& reply) {
        // Volatile makes the compiler keep the writes, so the date results count as used and the
        // checks are not dropped as dead code.
        volatile int use = 0;
        TCardResult cards;
        // Both tests guard a dereference: one sample has a null Value and another a null Owner.
        // The date calls run outside Read's try, so an exception from them would leave the lambda.
        if (Read(reply, cards) && cards.Value)
            for (const TCard& c : cards.Value->Items)
                use = use + IsoDate(c.Created).isValid() + (c.Owner ? IsoDate(c.Owner->Birthday).isValid() : 0);
        TGetCardResult card;
        if (Read(reply, card) && card.Value)
            use = use + IsoDate(card.Value->ValidTo).isValid();
        TPersonResult person;
        Read(reply, person);
        TPersonListResult persons;
        Read(reply, persons);
        TCacheResult cache;
        Read(reply, cache);
        TCacheListResult caches;
        Read(reply, caches);
        TBaseResult base;
        Read(reply, base);
    });
}

} // namespace
} // namespace kel::pos::test
