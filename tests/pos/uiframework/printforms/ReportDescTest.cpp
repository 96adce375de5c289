/*
 * Checks how report descriptor files are read and written, and how old sort files are read. Byte
 * arrays go to real files in the test's temporary directory and come back through TReportDesc or
 * TfrmPrintSaveLoad, so encodings and line ends are part of what is compared. A bad descriptor
 * must raise an Exception with an exact message, whereas an unusable sort file must give an empty
 * string.
 */
#include "uiframework/printforms/PrintSaveLoad.h"
#include "uiframework/printforms/ReportDesc.h"

#include "foundation/KelExcept.h"
#include "TestEnv.h"
#include "text/CodePage.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kel::pos {
namespace {

// The local QFile is closed, and so flushed, on return, so the caller can read the path at once. A
// file of the same name is overwritten, which is why the callers number theirs.
QString WriteTemp(const QString& name, const QByteArray& bytes)
{
    const QString path = kel::test::TestEnv::tempDir() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST(ReportDesc, DescriptorFilesAsTheyAreRead)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    // A missing or non-numeric Creator is expected to read as 1. The refused cases leave the later
    // members out, because the load throws before they are compared.
    struct Case {
        const char* what;
        QByteArray bytes;
        QString error;   // empty: read
        QString repName, fullName, sort;
        int creator;
    } cases[] = {
        {"cp1251, trimmed, any order, names in any case",
         toCp1251(QStringLiteral("fullname= POS\\Касса\\Чек \r\nRepName=Чек\r\nSortFields= NAME;PRICE DESC\r\nCreator= 3\r\n")),
         {}, QStringLiteral("Чек"), QStringLiteral("POS\\Касса\\Чек"), QStringLiteral("NAME;PRICE DESC"), 3},
        {"UTF-8 with its mark, optional values missing",
         bom + QStringLiteral("RepName=Опись\nFullName=POS\\Опись\n").toUtf8(), {}, QStringLiteral("Опись"),
         QStringLiteral("POS\\Опись"), QString(), 1},
        {"Creator not a number", "RepName=A\r\nFullName=POS\\A\r\nCreator=x\r\n", {}, QStringLiteral("A"),
         QStringLiteral("POS\\A"), QString(), 1},
        {"RepName blank", "RepName=  \r\nFullName=POS\\A\r\n", QStringLiteral("Не найден параметр RepName")},
        {"FullName missing", "RepName=A\r\n", QStringLiteral("Не найден параметр FullName")},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = WriteTemp(QStringLiteral("case%1.dsc").arg(++n), c.bytes);
        TReportDesc d;
        // One body serves both outcomes: a load that succeeds against expectation fails on the
        // isEmpty check, and an unexpected exception fails because its message is compared with an
        // empty one.
        try {
            d.LoadFromFile(path);
            EXPECT_TRUE(c.error.isEmpty()) << c.what;
            EXPECT_EQ(d.RepName, c.repName) << c.what;
            EXPECT_EQ(d.FullName, c.fullName) << c.what;
            EXPECT_EQ(d.SortFields, c.sort) << c.what;
            EXPECT_EQ(d.Creator, c.creator) << c.what;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.error) << c.what;
        }
    }
    TReportDesc d;
    const QString missing = kel::test::TestEnv::tempDir() + QStringLiteral("/нет.dsc");
    try {
        d.LoadFromFile(missing);
        FAIL() << "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Файл ") + missing + QStringLiteral(" не найден"));
    }
}

TEST(ReportDesc, WrittenInCp1251AndReadBack)
{
    TReportDesc d;
    d.RepName = QStringLiteral("Авансы\\Реестр");
    d.FullName = QStringLiteral("POS\\Касса\\Авансы\\Реестр");
    d.SortFields = QStringLiteral("NAME DESC");
    d.Creator = 2;
    const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/Реестр") + TReportDesc::FileExt();
    d.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the whole content fixes the key order, the CRLF ends and the lack of a space after
    // "=".
    EXPECT_EQ(f.readAll(), toCp1251(QStringLiteral("RepName=Авансы\\Реестр\r\nFullName=POS\\Касса\\Авансы\\Реестр\r\n"
                                                   "SortFields=NAME DESC\r\nCreator=2\r\n")));
    TReportDesc back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.RepName, d.RepName);
    EXPECT_EQ(back.FullName, d.FullName);
    EXPECT_EQ(back.SortFields, d.SortFields);
    EXPECT_EQ(back.Creator, 2);
}

TEST(ReportDesc, OldSortFiles)
{
    // Each character of the second line sets the direction of the field in the same place: in 1A0
    // only the third is 0, so only QTTY gets DESC. The UTF-16 bytes need their length, 7
    // characters of 2 bytes, since a zero byte would end the text; the literal is split so that
    // "\0" and the digit 0 do not merge into one octal escape.
    struct Case {
        QByteArray bytes;
        QString sort;
    } cases[] = {
        {"NAME;PRICE;QTTY\r\n1A0\r\n", QStringLiteral("NAME;PRICE;QTTY DESC")},
        {"NAME;PRICE\r\n0\r\n", QString()},             // fewer directions than fields
        {"NAME\r\n00\r\n", QString()},                  // more
        {"NAME\r\n", QString()},                        // no direction line
        {"\xFF\xFE" + QByteArray("N\0A\0M\0E\0\r\0\n\0" "0\0", 14), QStringLiteral("NAME DESC")},   // UTF-16 with its mark
    };
    int n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(TfrmPrintSaveLoad::SortFromSrtFile(WriteTemp(QStringLiteral("s%1.srt").arg(++n), c.bytes)), c.sort)
            << n;
    EXPECT_EQ(TfrmPrintSaveLoad::SortFromSrtFile(kel::test::TestEnv::tempDir() + QStringLiteral("/нет.srt")), QString());
}

} // namespace
} // namespace kel::pos
