// Rows copied from one database's cursor into another database's statement message to message,
// and read back through isql on both sides; a value read twice from one row.
#include "Isql.h"
#include "TestDatabase.h"

#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::fb;
using kel::test::TestDatabase;

namespace {

// One column of each type the copies meet; the text columns in both character sets.
const char* const kTable =
    "create table MC (ID integer not null primary key, SI smallint, BI bigint, "
    "N92 numeric(9,2), N154 numeric(15,4), D184 decimal(18,4), DBL double precision, "
    "VU varchar(20) character set UTF8, VW varchar(20) character set WIN1251, "
    "CU char(6) character set UTF8, CW char(6) character set WIN1251, "
    "D date, T time, TS timestamp, FLAG boolean, "
    "BT blob sub_type text character set UTF8, BTW blob sub_type text character set WIN1251, BB blob sub_type binary)";

// Eighteen names in the order of kTable. Both 18-column inserts, the select of the copy and its
// field list count on this number, so a new column here also changes the 17 repeated placeholders
// and the loop up to 18.
const char* const kColumns = "ID, SI, BI, N92, N154, D184, DBL, VU, VW, CU, CW, D, T, TS, FLAG, BT, BTW, BB";

// Every column as text in one line, the blobs by their length and a digest of their bytes.
const char* const kReadBack =
    "select ID || '|' || coalesce(SI, '-') || '|' || coalesce(BI, '-') || '|' || coalesce(N92, '-') || '|' "
    "|| coalesce(N154, '-') || '|' || coalesce(D184, '-') || '|' || coalesce(DBL, '-') || '|' "
    "|| coalesce(VU, '-') || '|' || coalesce(VW, '-') || '|' || coalesce('[' || CU || ']', '-') || '|' "
    "|| coalesce('[' || CW || ']', '-') || '|' || coalesce(D, '-') || '|' || coalesce(T, '-') || '|' "
    "|| coalesce(TS, '-') || '|' || case FLAG when true then 'T' when false then 'F' else '-' end || '|' "
    "|| coalesce(char_length(BT) || ':' || hash(BT), '-') || '|' || coalesce(char_length(BTW) || ':' || hash(BTW), '-') "
    "|| '|' || coalesce(octet_length(BB) || ':' || hash(BB), '-') from MC order by ID";

// Commits the table and drops its own attachment on return, so a caller gets a database file with
// an empty MC and opens attachments of its own.
std::unique_ptr<TestDatabase> makeDatabase()
{
    auto db = TestDatabase::createEmpty();
    Attachment att = db->attach();
    Transaction ddl(att);
    ddl.execute(QString::fromLatin1(kTable));
    ddl.commit();
    return db;
}

// Rows go in as bound parameters, are committed, then move from cursor to insert without passing
// through Value. isql then reads both files with the same query, so the comparison does not rest
// on the layer's own reading.
TEST(MessageCopy, EveryColumnTypeArrivesAsTheSourceHoldsIt)
{
    auto source = makeDatabase();
    auto dest = makeDatabase();
    {
        Attachment att = source->attach();
        Transaction tr(att);
        const QString insert = QStringLiteral("insert into MC (%1) values (%2)")
                                   .arg(QLatin1String(kColumns), QStringLiteral("?, ").repeated(17) + u'?');
        QByteArray binary;
        // 13 is odd, so every run of 256 bytes holds each byte value once, zero included. 70000
        // bytes are also more than one blob segment can hold (65535).
        for (int i = 0; i < 70000; ++i)
            binary.append(char(i * 13));
        // In UTF8 this is 40005 letters of two bytes, 80010 bytes, again more than one segment; in
        // WIN1251 it is 40005 bytes. The different ending makes a lost tail show in the length and
        // the hash.
        const QString longText = QString(40000, QChar(u'ж')) + QStringLiteral("конец");
        struct Case {
            Params values;
        };
        // Values stand in the order of kColumns, and the exponent of each Scaled is the scale of
        // its column: -2 for N92, -4 for N154 and D184. The last case gives only the ID; the
        // parameters left out are expected to arrive as nulls.
        const Case cases[] = {
            // Ordinary values, Cyrillic in both character sets.
            {{1, std::int16_t(-7), 9000000000LL, Scaled{12345, -2}, Money::fromRaw(125000), Scaled{-999999, -4}, 2.5,
              QStringLiteral("Анальгин №10 «Ё»"), QStringLiteral("Но-шпа форте"), QStringLiteral("ёж"), QStringLiteral("Щи"),
              QDate(2024, 2, 29), QTime(23, 59, 58, 123), QDateTime(QDate(1999, 12, 31), QTime(8, 0, 1, 500)), true,
              QStringLiteral("Примечание в UTF8"), QStringLiteral("Примечание в 1251"), QByteArray("\x00\x01\xff", 3)}},
            // Ends of the ranges, full-width texts, long blobs.
            {{2, std::int16_t(32767), std::numeric_limits<std::int64_t>::min() + 1, Scaled{9999999, -2},
              Scaled{-99999999999999LL, -4}, Scaled{999999999999999999LL, -4}, -1e300,
              QString(20, QChar(u'я')), QString(20, QChar(u'Ы')), QStringLiteral("ЁЁЁЁЁЁ"), QStringLiteral("абвгде"),
              QDate(1, 1, 1), QTime(0, 0), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)), false, longText,
              longText, binary}},
            // Empty texts and zeros.
            {{3, std::int16_t(0), 0LL, Scaled{0, -2}, Money(), Scaled{0, -4}, 0.0, QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
              QStringLiteral(""), QDate(1858, 11, 17), QTime(12, 0), QDateTime(QDate(1970, 1, 1), QTime(0, 0)), false, QStringLiteral(""),
              QStringLiteral(""), QByteArray("")}},
            // Nulls in every nullable column.
            {{4}},
        };
        for (const Case& c : cases)
            tr.execute(insert, c.values);
        tr.commit();
    }

    Attachment from = source->attach();
    Attachment to = dest->attach();
    // Has to stay open until the last row is copied: the rows carry blob ids, which are of no use
    // once the transaction that read them has ended.
    Transaction rd(from, TxOptions::readCommittedReadOnly());
    Transaction wr(to);
    Statement sel(rd, QStringLiteral("select %1 from MC").arg(QLatin1String(kColumns)));
    Statement ins(wr, QStringLiteral("insert into MC (%1) values (%2)")
                          .arg(QLatin1String(kColumns), QStringLiteral("?, ").repeated(17) + u'?'));
    // Entry p is the index of the source column that feeds parameter p. Select and insert share
    // kColumns, so here each parameter takes the column of its own number.
    std::vector<int> fields;
    for (int i = 0; i < 18; ++i)
        fields.push_back(i);
    // Stops the test if the layouts differ, since executeFrom below hands over the row's message
    // as it is.
    ASSERT_TRUE(ins.takesMessageOf(sel.columns(), fields));
    Cursor cur = sel.open(rd);
    int copied = 0;
    while (cur.next()) {
        ins.executeFrom(wr, cur.row(), fields);
        EXPECT_EQ(ins.affectedRows(), 1u);
        ++copied;
    }
    // Without this count a cursor that returned nothing would pass, as the checks in the loop
    // would never run.
    EXPECT_EQ(copied, 4);
    // isql connects on its own and sees only committed rows, so the copy is committed before the
    // destination is read back.
    wr.commit();
    rd.commit();
    from.detach();
    to.detach();

    const QStringList expected = test::isqlRowsUtf8(source->path(), QString::fromLatin1(kReadBack));
    // Stops before the rows are indexed. The query orders by ID, so expected[0] is the row with ID
    // 1 and expected[3] the one with nulls.
    ASSERT_EQ(expected.size(), 4);
    // Checks the source against known text, because two equally wrong databases would still
    // compare equal. CHAR(6) pads the two letters with four blanks, which the brackets make
    // visible.
    EXPECT_TRUE(expected[0].contains(QStringLiteral("Анальгин №10 «Ё»|Но-шпа форте|[ёж    ]|[Щи    ]")))
        << expected[0].toStdString();
    EXPECT_TRUE(expected[3].startsWith(QStringLiteral("4|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-"))) << expected[3].toStdString();
    EXPECT_EQ(test::isqlRowsUtf8(dest->path(), QString::fromLatin1(kReadBack)), expected);
}

// Each refused case changes just one column of the first, accepted select, so the answer can be
// put down to that column. A wider or otherwise convertible type is refused too: nothing is
// converted on this path.
TEST(MessageCopy, OnlyEqualTypesGoMessageToMessage)
{
    auto db = makeDatabase();
    Attachment att = db->attach();
    Transaction tr(att);
    Statement ins(tr, QStringLiteral("insert into MC (ID, VU, VW, N92) values (?, ?, ?, ?)"));
    struct Case {
        const char* name;
        const char* select;
        bool takes;
    };
    const Case cases[] = {
        {"the same columns", "select ID, VU, VW, N92 from MC", true},
        {"a wider integer", "select BI, VU, VW, N92 from MC", false},
        {"another scale", "select ID, VU, VW, N154 from MC", false},
        {"a longer text", "select ID, cast(VU as varchar(21) character set UTF8), VW, N92 from MC", false},
        {"a fixed text for a varying one", "select ID, CU, VW, N92 from MC", false},
        {"a boolean for an integer", "select FLAG, VU, VW, N92 from MC", false},
    };
    std::vector<int> fields{0, 1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepared but not opened. The answer comes from the column descriptions alone, so the
        // table can stay empty.
        Statement sel(tr, QString::fromLatin1(c.select));
        EXPECT_EQ(ins.takesMessageOf(sel.columns(), fields), c.takes);
    }
    // The types all match here, so only the field list can cause the two refusals: three fields
    // for four parameters, then index 4 where the last column is 3.
    Statement sel(tr, QStringLiteral("select ID, VU, VW, N92 from MC"));
    EXPECT_FALSE(ins.takesMessageOf(sel.columns(), {0, 1, 2}));      // a parameter without a field
    EXPECT_FALSE(ins.takesMessageOf(sel.columns(), {0, 1, 2, 4}));   // a field the row lacks
}

TEST(MessageCopy, AffectedRowsTellTheLastExecuteWhenAsked)
{
    auto db = makeDatabase();
    Attachment att = db->attach();
    Transaction tr(att);
    // IDs 1 to 5 get SI 1, 0, 1, 0, 1: three rows with 1 and two with 0, the counts expected
    // below.
    for (int id = 1; id <= 5; ++id)
        tr.execute(QStringLiteral("insert into MC (ID, SI) values (?, ?)"), {id, std::int16_t(id % 2)});
    Statement upd(tr, QStringLiteral("update MC set BI = 1 where SI = ?"));
    upd.execute(tr, {std::int16_t(1)});
    EXPECT_EQ(upd.affectedRows(), 3u);
    // Asked a second time, the count must be the same: reading it does not use it up.
    EXPECT_EQ(upd.affectedRows(), 3u);
    upd.execute(tr, {std::int16_t(0)});
    // The execute before this one changed two rows and nobody asked. The count must be 0, for this
    // execute alone, and neither the 2 left over nor a sum.
    upd.execute(tr, {std::int16_t(7)});
    EXPECT_EQ(upd.affectedRows(), 0u);
    upd.execute(tr, {std::int16_t(0)});
    // A cursor opened afterwards on another statement leaves the count alone.
    Statement sel(tr, QStringLiteral("select ID from MC"));
    Cursor cur = sel.open(tr);
    while (cur.next()) {
    }
    EXPECT_EQ(upd.affectedRows(), 2u);
}

TEST(MessageCopy, TextsLongerThanTheirColumnsRoomAreSizedAndRefused)
{
    auto db = makeDatabase();
    Attachment att = db->attach();
    Transaction tr(att);
    Statement ins(tr, QStringLiteral("insert into MC (ID, VU, VW) values (?, ?, ?)"));
    // Fits by characters though not by three bytes a character; then too long by characters.
    ins.execute(tr, {1, QString(20, QChar(u'я')), QString(20, QChar(u'я'))});
    // Each emoji is two UTF-16 units, so the QString has length 20 but holds 10 characters, 40
    // bytes in UTF8. A size taken from the QString length would be the wrong measure.
    ins.execute(tr, {2, QStringLiteral("😀").repeated(10), QStringLiteral("ab")});
    // 21 letters are only 42 bytes, and a UTF8 VARCHAR(20) has room for 80, so the refusal has to
    // come from counting characters.
    EXPECT_THROW(ins.execute(tr, {3, QString(21, QChar(u'я')), QStringLiteral("x")}), Error);
    // The text for VU is short and valid here, so the error can only be about VW.
    EXPECT_THROW(ins.execute(tr, {4, QStringLiteral("x"), QString(300, QChar(u'я'))}), Error);
    const Result rows = tr.query(QStringLiteral("select ID, VU, VW from MC order by ID"));
    // The refused rows left nothing behind, and the transaction can still be used after both
    // errors.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].asString(), QString(20, QChar(u'я')));
    EXPECT_EQ(rows[0][2].asString(), QString(20, QChar(u'я')));
    EXPECT_EQ(rows[1][1].asString(), QStringLiteral("😀").repeated(10));
}

TEST(MessageCopy, AValueReadTwiceFromOneRowIsTheSame)
{
    auto db = makeDatabase();
    Attachment att = db->attach();
    Transaction tr(att);
    tr.execute(QStringLiteral("insert into MC (ID, N154, VU, CW, TS, BT, BB) values (1, 12.3456, 'Ёлка', 'Щи', "
                              "timestamp '2024-03-31 02:30:00', 'Текст', x'00FF')"));
    // SI comes last and was not given in the insert, so column 7 covers a null read twice.
    Statement sel(tr, QStringLiteral("select ID, N154, VU, CW, TS, BT, BB, SI from MC"));
    Cursor cur = sel.open(tr);
    ASSERT_TRUE(cur.next());
    for (int i = 0; i < int(cur.columns().size()); ++i) {
        SCOPED_TRACE(i);
        const Value first = cur[i].value();
        const QString firstText = cur[i].asString();
        EXPECT_EQ(cur[i].value(), first);
        EXPECT_EQ(cur[i].asString(), firstText);
        EXPECT_EQ(cur.row()[i].asBytes(), cur.row()[i].asBytes());
    }
    // The loop only shows that two reads agree; these lines check that they are also right, for a
    // VARCHAR and a text blob.
    EXPECT_EQ(cur[2].asString(), QStringLiteral("Ёлка"));
    EXPECT_EQ(cur[5].asString(), QStringLiteral("Текст"));
    EXPECT_TRUE(cur[7].isNull());
}

// Each fetched row is packed into a byte buffer, and its values and texts are noted while the
// cursor stands on it. After the transaction has ended, the same packer turns the buffers back
// into rows, which must equal the notes.
TEST(MessageCopy, RowsKeptPackedReadBackAsFetchedAfterTheirTransaction)
{
    auto db = makeDatabase();
    Attachment att = db->attach();
    {
        Transaction tr(att);
        const QString insert = QStringLiteral("insert into MC (ID, SI, BI, N92, N154, D184, DBL, VU, VW, CU, CW, D, T, TS, FLAG) "
                                              "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const Params rows[] = {
            {1, std::int16_t(-7), 9000000000LL, Scaled{12345, -2}, Money::fromRaw(125000), Scaled{-999999, -4}, 2.5,
             QStringLiteral("Анальгин №10 «Ё»"), QStringLiteral("Но-шпа"), QStringLiteral("ёж"), QStringLiteral("Щи"),
             QDate(2024, 2, 29), QTime(23, 59, 58, 123), QDateTime(QDate(1999, 12, 31), QTime(8, 0, 1, 500)), true},
            {2, std::int16_t(32767), std::numeric_limits<std::int64_t>::min() + 1, Scaled{9999999, -2},
             Scaled{-99999999999999LL, -4}, Scaled{999999999999999999LL, -4}, -1e300, QString(20, QChar(u'я')),
             QString(20, QChar(u'Ы')), QStringLiteral("ЁЁЁЁЁЁ"), QStringLiteral("абвгде"), QDate(1, 1, 1), QTime(0, 0),
             QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)), false},
            {3, std::int16_t(0), 0LL, Scaled{0, -2}, Money(), Scaled{0, -4}, 0.0, QStringLiteral(""), QStringLiteral(""),
             QStringLiteral(""), QStringLiteral(""), QDate(1858, 11, 17), QTime(12, 0), QDateTime(QDate(1970, 1, 1), QTime(0, 0)), false},
            {4},
        };
        for (const Params& r : rows)
            tr.execute(insert, r);
        tr.commit();
    }
    std::vector<std::vector<unsigned char>> kept;
    std::vector<std::vector<Value>> values;
    std::vector<QStringList> texts;
    std::unique_ptr<RowPacker> packer;
    {
        Transaction tr(att, TxOptions::readCommittedReadOnly());
        Statement sel(tr, QStringLiteral("select ID, SI, BI, N92, N154, D184, DBL, VU, VW, CU, CW, D, T, TS, FLAG from MC order by ID"));
        Cursor cur = sel.open(tr);
        while (cur.next()) {
            // The packer is built from a row, so it has to wait for the first fetch. That one
            // packer then serves all rows and outlives the cursor, as the reading below needs it.
            if (!packer)
                packer = std::make_unique<RowPacker>(cur.row());
            ASSERT_TRUE(packer->canPack());
            // The size is asked for each row, because it depends on how long the texts are; pack
            // then writes into a buffer of just that size.
            std::vector<unsigned char> bytes(packer->size(cur.row()));
            packer->pack(cur.row(), bytes.data());
            kept.push_back(std::move(bytes));
            std::vector<Value> v;
            QStringList t;
            for (int i = 0; i < cur.row().size(); ++i) {
                v.push_back(cur[i].value());
                t << cur[i].asString();
            }
            values.push_back(v);
            texts.push_back(t);
        }
        tr.commit();
        // A blob's id is of no use after its transaction: such rows are not kept.
        Transaction tb(att, TxOptions::readCommittedReadOnly());
        // This test never fills BT, so the blob is null in the row fetched here. The refusal
        // therefore follows from the column's type and not from its value.
        Statement blobs(tb, QStringLiteral("select ID, BT from MC"));
        Cursor withBlob = blobs.open(tb);
        ASSERT_TRUE(withBlob.next());
        EXPECT_FALSE(RowPacker(withBlob.row()).canPack());
        withBlob.close();
        tb.commit();
    }
    ASSERT_EQ(kept.size(), 4u);
    // A VARCHAR keeps only its text: empty texts take less room than full ones.
    EXPECT_LT(kept[2].size(), kept[1].size());
    // Read back in another order, twice, after the fetching transaction ended.
    for (int pass = 0; pass < 2; ++pass)
        for (int r : {3, 1, 0, 2}) {
            const Row& row = packer->read(kept[std::size_t(r)].data());
            ASSERT_EQ(row.size(), 15);
            for (int i = 0; i < row.size(); ++i) {
                SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(r).arg(i).toStdString());
                EXPECT_EQ(row[i].value(), values[std::size_t(r)][std::size_t(i)]);
                EXPECT_EQ(row[i].asString(), texts[std::size_t(r)][i]);
                // Index 3 is the row with ID 4, where only the ID was given. For row 2 this also
                // proves that its empty texts come back empty and not null.
                EXPECT_EQ(row[i].isNull(), r == 3 && i > 0);
            }
        }
    // Column 7 is VU and column 9 is CU. These compare with literals, as the loop compares only
    // with what the layer itself had read; six letters fill CHAR(6), so no padding is expected.
    EXPECT_EQ(packer->read(kept[0].data())[7].asString(), QStringLiteral("Анальгин №10 «Ё»"));
    EXPECT_EQ(packer->read(kept[1].data())[9].asString(), QStringLiteral("ЁЁЁЁЁЁ"));
}

} // namespace
