// The current record of a dataset as JSON: every field type, nulls left out, texts escaped
// and cleaned, numbers with a point under the Russian locale, dates with the zone's offset on
// that day. The test runs with TZ=Asia/Yekaterinburg (+06:00 in summer 2010, +05:00 since 2014);
// python3's json reads every result.
#include "loyalty/rest/Record2Json.h"

#include "foundation/ProcessLocale.h"
#include "foundation/db/MemTable.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>

using namespace kel;
using namespace kel::pos;

namespace {

// What python3's json makes of the text: its re-dump with sorted keys, or the error.
QString PythonReads(const QString& json)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import json,sys; d=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
                                                   "print(json.dumps(d, sort_keys=True, ensure_ascii=False))")});
    py.write(json.toUtf8());
    // The script reads its input to the end, so without this it would sit waiting until the 30
    // second limit.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    // A text that is no JSON raises in python, which then exits non-zero with the traceback on
    // stderr. Callers recognise this by the ERROR prefix.
    if (py.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(py.readAllStandardError());
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

class Record2JsonTest : public ::testing::Test {
protected:
    // Set before each test, so that a number formatted through the locale would show up with a
    // comma, 12,75 where 12.75 is expected.
    void SetUp() override { RussianRegionSettings(); }
};

} // namespace

TEST_F(Record2JsonTest, EachFieldTypeGivesItsValue)
{
    // 9007199254740993 is 2^53 + 1, which a double can't hold, so a detour through floating point
    // would end in 992. The utc flag changes only the suffix: 23:59:58.125 keeps its digits and
    // gets Z instead of +05:00, with no shift by five hours. A time without a date is placed on
    // 1899-12-30. Quotes and backslashes are escaped, while CR, LF, tab and the \x01 character are
    // dropped, which joins the words on either side of them. A null json pointer stands for an
    // empty object.
    const struct {
        TFieldType type;
        QVariant value;
        bool utc;
        const char* json;
    } cases[] = {
        {ftSmallint, -12, false, "-12"},
        {ftInteger, 2147483647, false, "2147483647"},
        {ftLargeint, QVariant::fromValue<qlonglong>(9007199254740993LL), false, "9007199254740993"},
        {ftBoolean, true, false, "true"},
        {ftBoolean, false, false, "false"},
        {ftFloat, 12.75, false, "12.75"},
        {ftFloat, -0.1, false, "-0.1"},
        {ftBCD, QVariant::fromValue(*Money::parse(u"1234.5")), false, "1234.5"},
        {ftBCD, QVariant::fromValue(*Money::parse(u"-0.05")), false, "-0.05"},
        {ftBCD, QVariant::fromValue(*Money::parse(u"100")), false, "100"},
        {ftDate, QDate(2024, 3, 5), false, "\"2024-03-05T00:00:00.000+05:00\""},
        {ftDate, QDate(2010, 7, 1), false, "\"2010-07-01T00:00:00.000+06:00\""},
        {ftDate, QDate(2024, 3, 5), true, "\"2024-03-05T00:00:00.000Z\""},
        {ftDateTime, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 125)), false, "\"2024-12-31T23:59:58.125+05:00\""},
        {ftDateTime, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 125)), true, "\"2024-12-31T23:59:58.125Z\""},
        {ftTime, QTime(10, 20, 30), true, "\"1899-12-30T10:20:30.000Z\""},
        {ftWideString, QStringLiteral("Анна"), false, "\"Анна\""},
        {ftString, QStringLiteral("ООО \"Ромашка\""), false, "\"ООО \\\"Ромашка\\\"\""},
        {ftString, QStringLiteral("C:\\temp\\a"), false, "\"C:\\\\temp\\\\a\""},
        {ftMemo, QStringLiteral("строка 1\r\nстрока 2\tконец\x01"), false, "\"строка 1строка 2конец\""},
        {ftString, QVariant(), false, nullptr},   // null: no pair at all
    };
    // The results are also gathered into one array, so a single python process can check them all
    // together.
    QStringList all;
    for (const auto& c : cases) {
        // A fresh table for each case keeps the record to the single field F, so the expected text
        // is just that pair in braces.
        TMemTable t;
        t.AddField(QStringLiteral("F"), c.type, IsStringType(c.type) ? 100 : 0);
        t.Open();
        t.Append();
        t.FBN(u"F")->SetValue(c.value);
        t.Post();
        const QString expected = c.json ? QStringLiteral("{\"F\": ") + QString::fromUtf8(c.json) + u'}' : QStringLiteral("{}");
        EXPECT_EQ(Record2Json(t, c.utc), expected) << c.type << " " << c.value.toString().toStdString();
        all << Record2Json(t, c.utc);
    }
    // Every one is JSON python reads.
    EXPECT_FALSE(PythonReads(u'[' + all.join(u',') + u']').startsWith(QStringLiteral("ERROR"))) << all.join(u'\n').toStdString();
}

TEST_F(Record2JsonTest, AWholeRecordInFieldOrderWithoutItsNulls)
{
    // Id and Birthday are never given a value, so they are the nulls of this record: one at the
    // start and one in the middle, where a stray comma would be easiest to leave behind.
    TMemTable t;
    t.AddField(QStringLiteral("Id"), ftWideString, 40);
    t.AddField(QStringLiteral("Name"), ftWideString, 40);
    t.AddField(QStringLiteral("Gender"), ftInteger);
    t.AddField(QStringLiteral("Birthday"), ftDate);
    t.AddField(QStringLiteral("IsAllowToGetSMS"), ftBoolean);
    t.AddField(QStringLiteral("Comment"), ftWideString, 100);
    t.AddField(QStringLiteral("Balance"), ftBCD);
    t.Open();
    t.Append();
    t.FBN(u"Name")->SetAsString(QStringLiteral("Ива\"н"));
    t.FBN(u"Gender")->SetAsInteger(1);
    t.FBN(u"IsAllowToGetSMS")->SetAsBoolean(true);
    t.FBN(u"Comment")->SetAsString(QStringLiteral("первая\nвторая"));
    t.FBN(u"Balance")->SetAsMoney(*Money::parse(u"7.5"));
    t.Post();

    const QString json = Record2Json(t, false);
    // The exact spacing is part of the check: a blank after each colon and none after the commas.
    // The pairs follow the order of the AddField calls, not of the assignments.
    EXPECT_EQ(json, QStringLiteral("{\"Name\": \"Ива\\\"н\",\"Gender\": 1,\"IsAllowToGetSMS\": true,"
                                   "\"Comment\": \"перваявторая\",\"Balance\": 7.5}"));
    // The order differs from the text above because the script sorts the keys, and the blanks
    // after the commas are python's own.
    EXPECT_EQ(PythonReads(json), QStringLiteral("{\"Balance\": 7.5, \"Comment\": \"перваявторая\", \"Gender\": 1, "
                                                "\"IsAllowToGetSMS\": true, \"Name\": \"Ива\\\"н\"}"));

    // An empty record is an empty object.
    TMemTable e;
    e.AddField(QStringLiteral("Id"), ftWideString, 40);
    e.Open();
    e.Append();
    // The record is read between Append and Post, so a row still being edited has to work as well.
    EXPECT_EQ(Record2Json(e, true), QStringLiteral("{}"));
}
