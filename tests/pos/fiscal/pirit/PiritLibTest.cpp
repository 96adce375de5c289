// The Pirit library binding against the simulated printer library, loaded as the real one is:
// what each wrapper hands over as the library received it (bytes, cuts, units), how replies are
// read, and how loading fails.
#include "PiritFixture.h"
#include "PlantedLibrary.h"
#include "TestEnv.h"
#include "fiscal/pirit/PiritLib.h"
#include "foundation/KelExcept.h"
#include "text/CodePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kel::pos::test {
namespace {

using namespace piritsim;

// Received bytes are kept in the transcript as lowercase hex, so expected texts are encoded and
// turned into the same form. The letter "б" in CP866, for example, is the single byte a1.
QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex()); }

// The binding on a fresh printer, its port open, the transcript empty.
class PiritLibTest : public ::testing::Test {
protected:
    // The fixture member has already made the printer file and named it in the environment by the
    // time this runs, so the binding finds its printer. Taking the transcript drops the openPort
    // line, and the first call a test then sees is its own. A failed assertion here keeps the test
    // body from running.
    void SetUp() override
    {
        lib = std::make_unique<TPiritLib>(PiritSimLibFolder());
        ASSERT_EQ(lib->OpenPort(QStringLiteral("/dev/ttyS0"), 57600), 0);
        f.sim().TakeTranscript();
    }
    TPiritSimState state() { return f.sim().Read(); }
    // Reads the printer file anew on each use, so it shows the call just made. The state is held
    // in a local because the transcript belongs to it. With an empty transcript a default call is
    // returned instead of back() on nothing, and the comparison in the test fails plainly.
    TPiritSimCall lastCall()
    {
        const TPiritSimState s = state();
        return s.Transcript.empty() ? TPiritSimCall{} : s.Transcript.back();
    }

    // Declared before lib and so destroyed after it: the binding ends while the printer file and
    // the environment variable are still in place.
    PiritFixture f;
    std::unique_ptr<TPiritLib> lib;
};

// Looks for the path in the process's own memory map, which lists each mapped file by its full
// name. False also comes back when the map cannot be read, so an expected false means more where
// the same path was seen as true before, as TheLibraryGoesWithTheBinding does.
bool LoadedInProcess(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLocal8Bit(maps.readAll()).contains(path);
}

// ---- loading

TEST(PiritLibLoad, FileNameHasThePlatformSuffix) { EXPECT_EQ(PiritLibFileName(), QStringLiteral("PiritLib.so")); }

// The constructor reports a missing file with the full path it tried. One arg() call fills both
// places in the expected text, because QString::arg replaces every occurrence of the lowest
// numbered marker.
TEST(PiritLibLoad, MissingLibraryNamesTheFile)
{
    QTemporaryDir empty;
    const QString path = QDir(empty.path()).absoluteFilePath(QStringLiteral("PiritLib.so"));
    try {
        TPiritLib lib(empty.path());
        FAIL() << "loaded from an empty folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка загрузки %1 : файл %1 не найден").arg(path));
    }
}

// Only <folder>/PiritLib.so loads: not another name of the same library in the folder, and not
// the library already loaded in the process, as a plain name would find it.
TEST(PiritLibLoad, OnlyTheFileOfTheConfiguredFolderLoads)
{
    const QString sim = QDir(PiritSimLibFolder()).absoluteFilePath(QStringLiteral("PiritLib.so"));
    // Stays alive through the whole loop, so the process has the library mapped while each other
    // folder is tried. Without it the test could not tell a lookup by full path from one that
    // falls back on what is already loaded.
    TPiritLib loaded(PiritSimLibFolder());
    for (const QString& name : {QStringLiteral("libPiritLib.so"), QStringLiteral("PiritLib"),
             QStringLiteral("PiritLib.so.1")}) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        // Each copy is a working library under a slightly wrong name, alone in its own folder. If
        // the binding added a prefix, a suffix or a version to the name, the load would succeed
        // here and FAIL would report it.
        ASSERT_TRUE(QFile::copy(sim, QDir(dir.path()).absoluteFilePath(name)));
        try {
            TPiritLib lib(dir.path());
            FAIL() << "loaded another file than PiritLib.so";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ошибка загрузки %1 : файл %1 не найден")
                                       .arg(QDir(dir.path()).absoluteFilePath(QStringLiteral("PiritLib.so"))));
        }
    }
}

// An empty or relative folder counts from the program's folder: a library lying in the current
// folder, which whoever starts the program chooses, is never taken.
TEST(PiritLibLoad, EmptyOrRelativeFolderCountsFromTheProgramFolder)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    // A library in the program's folder would make the empty and relative cases below load it
    // rightly, and their expected failure would say nothing. The test therefore stops here if one
    // is found.
    ASSERT_FALSE(QFile::exists(QDir(programDir).absoluteFilePath(QStringLiteral("PiritLib.so"))));
    // The current folder belongs to the whole process, so later tests would inherit the change. A
    // destructor puts it back because a failed ASSERT leaves the function at once and would skip a
    // restoring line at the end.
    struct TCurrentFolderBack {
        QString Before = QDir::currentPath();
        ~TCurrentFolderBack() { QDir::setCurrent(Before); }
    } back;
    ASSERT_TRUE(QDir::setCurrent(PiritSimLibFolder()));   // a PiritLib.so in the current folder
    // The three spellings all mean the program's folder. The expected message holds the path with
    // no "./" left in it, so the folder has to be resolved before the file name is reported.
    // ADD_FAILURE, unlike FAIL, lets the remaining spellings run.
    for (const QString& folder : {QString(), QStringLiteral("."), QStringLiteral("./")}) {
        SCOPED_TRACE(folder.toStdString());
        try {
            TPiritLib lib(folder);
            ADD_FAILURE() << "loaded the current folder's library";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ошибка загрузки %1 : файл %1 не найден")
                                       .arg(QDir(programDir).absoluteFilePath(QStringLiteral("PiritLib.so"))));
        }
    }
    // A relative folder under the program's folder loads from there, wherever the current one is.
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    // The path leads from the program's folder to the simulated library. The current folder is the
    // file system root by now, so resolving the same text from there would lead elsewhere and the
    // load would not find the file.
    const QString relative = QDir(programDir).relativeFilePath(PiritSimLibFolder());
    ASSERT_TRUE(QDir::isRelativePath(relative));
    EXPECT_NO_THROW(TPiritLib lib(relative));
}

// The file exists, so the check for a missing file passes and the loader itself has to refuse it.
// Its wording depends on the system, so the test fixes just the prefix with the path and asks that
// some reason follows it. The file is closed first so that its bytes are written out before the
// load.
TEST(PiritLibLoad, AFileOfThatNameThatIsNoLibraryFails)
{
    QTemporaryDir dir;
    QFile junk(QDir(dir.path()).absoluteFilePath(QStringLiteral("PiritLib.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    try {
        TPiritLib lib(dir.path());
        FAIL() << "loaded a text file";
    } catch (const Exception& e) {
        const QString prefix = QStringLiteral("Ошибка загрузки %1 : ").arg(junk.fileName());
        EXPECT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
        EXPECT_GT(e.message().size(), prefix.size());
    }
}

// A constructor that throws gets no destructor call for its object, so the library has to be let
// go on the way out of the failed binding. The memory map shows whether that happened. This is a
// plain TEST because it needs no printer, only the folder of the library without libCutDocument.
TEST(PiritLibLoad, MissingExportIsNamedAndNothingStaysLoaded)
{
    const QString path = QDir(PiritSimLackingLibFolder()).absoluteFilePath(QStringLiteral("PiritLib.so"));
    ASSERT_TRUE(QFile::exists(path));
    try {
        TPiritLib lib(PiritSimLackingLibFolder());
        FAIL() << "a library lacking an export was bound";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка загрузки %1 : нет функции libCutDocument").arg(path));
    }
    EXPECT_FALSE(LoadedInProcess(path));
}

// A library where another user could have put or swapped it (the configured folder or the
// program's own) is refused before any of its code runs, naming the place; the user's own file
// in a sticky folder gets to the loader, and the first function it lacks is named.
TEST(PiritLibLoad, APlantedLibraryIsRefusedBeforeAnyOfItsCodeRuns)
{
    // Turns each outcome into text: the word "loaded" or the exception's message. That way check
    // can compare a refusal and an unexpected success in the same manner.
    const auto load = [](const QString& folder) {
        try {
            TPiritLib lib(folder);
            return QStringLiteral("loaded");
        } catch (const Exception& e) {
            return e.message();
        }
    };
    // An empty refusal stands for a place that is accepted. The file then reaches the loader and
    // fails on its first absent export, openPort, which proves that it got past the check of the
    // place. Any other refusal must appear word for word after the path.
    const auto check = [](const QString& folder, const QString& refusal, const QString& said) {
        const QString path = QDir(folder).absoluteFilePath(PiritLibFileName());
        const QString why = refusal.isEmpty() ? QStringLiteral("нет функции openPort") : refusal;
        EXPECT_EQ(said, QStringLiteral("Ошибка загрузки %1 : %2").arg(path, why));
    };
    // A true answer means that some places could not be set up without root, and the test is then
    // reported as skipped and not as passed.
    if (kel::test::RunPlantedPlaces(kel::test::TestEnv::tempDir() + QStringLiteral("/planted-pirit"), PiritLibFileName(), load, check))
        GTEST_SKIP() << "files of another user need root to be made";
}

// Uses no PiritFixture, because the fixture's clock link holds a loader reference of its own. With
// that reference the path would stay mapped after the binding is gone and the second check would
// fail. The braces end the binding's life between the two checks.
TEST(PiritLibLoad, TheLibraryGoesWithTheBinding)
{
    const QString path = QDir(PiritSimLibFolder()).absoluteFilePath(QStringLiteral("PiritLib.so"));
    {
        TPiritLib lib(PiritSimLibFolder());
        EXPECT_TRUE(LoadedInProcess(path));
    }
    EXPECT_FALSE(LoadedInProcess(path));
}

// ---- what the library receives

TEST_F(PiritLibTest, PortNameGoesInTheAnsiCodePageAndAWrongPortFails)
{
    // Cyrillic letters tell the code pages apart: "П" is the byte cf in CP1251 but 8f in CP866.
    // The same call also serves as the wrong port. Next comes the right port at a wrong speed,
    // which gives the same code, and then the right pair, which brings the last result back to 0.
    const QString port = QStringLiteral("/dev/Порт");
    EXPECT_EQ(lib->OpenPort(port, 57600), peNoLink);
    EXPECT_EQ(lib->LastResult(), peNoLink);
    const TPiritSimCall c = lastCall();
    EXPECT_EQ(c.Line(), QStringLiteral("openPort(\"/dev/Порт\", 57600)"));
    EXPECT_EQ(c.Bytes.value(0), Hex(toCp1251(port)));
    EXPECT_EQ(lib->OpenPort(QStringLiteral("/dev/ttyS0"), 9600), peNoLink);
    EXPECT_EQ(lib->OpenPort(QStringLiteral("/dev/ttyS0"), 57600), 0);
    EXPECT_EQ(lib->LastResult(), 0);
}

// Printed text is cut by characters and then encoded, one byte for each. The line has 30
// characters of text and 50 of "Ж", so 72 leaves 42 of the "Ж". The long dash has no CP866 code;
// the expected bytes go through the same toCp866, so the test does not depend on what replaces it.
TEST_F(PiritLibTest, PrintedTextsGoInCp866CutTo72)
{
    ASSERT_EQ(lib->OpenDocument(1, 1, QStringLiteral("Иванова Анна"), 0), 0);
    const QString line = QStringLiteral("Аспирин таблетки 500 мг №20 — ") + QString(50, u'Ж');   // 80 characters
    ASSERT_EQ(line.size(), 80);
    EXPECT_EQ(lib->PrintString(line, 17), 0);
    TPiritSimCall c = lastCall();
    EXPECT_EQ(c.Op, QStringLiteral("libPrintString"));
    EXPECT_EQ(c.Bytes.value(0), Hex(toCp866(line.left(72))));
    EXPECT_EQ(c.Args.value(1), QStringLiteral("17"));

    // The four texts are cut one by one: the long line to 72, while one letter, an empty text and
    // ten characters pass as they are. Bytes is indexed like Args, so mid(2) steps over the two
    // leading numbers.
    EXPECT_EQ(lib->PrintRequsit(0, 1, line, QStringLiteral("б"), QString(), line.left(10)), 0);
    c = lastCall();
    EXPECT_EQ(c.Args.mid(0, 2), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(c.Bytes.mid(2), (QStringList{Hex(toCp866(line.left(72))), QStringLiteral("a1"), QString(),
                                   Hex(toCp866(line.left(10)))}));
}

TEST_F(PiritLibTest, PositionNameGoesWholeWithQuantityAndPriceAsDoubles)
{
    // The caller gives four arguments and the library gets five: the binding puts a 1 of its own
    // before the last one. The cashier's text goes through with its "&" untouched.
    ASSERT_EQ(lib->OpenDocument(2, 1, QStringLiteral("770123456789&Иванова Анна"), 0), 0);
    EXPECT_EQ(lastCall().Line(),
        QStringLiteral("libOpenDocumentEx(2, 1, \"770123456789&Иванова Анна\", 1, 0)"));
    // At 100 characters the name is longer than the 72 allowed for printed lines, and all of it
    // must arrive. The caller's 3 follows the price, then come five zeros filled in by the
    // binding, then the caller's 4 and 1.
    const QString name = QString(100, u'Я');
    EXPECT_EQ(lib->AddPosition(name, QStringLiteral("4601234567893"), *Money::parse(u"1.5"), *Money::parse(u"33.3333"),
                  3, 4, 1), 0);
    const TPiritSimCall c = lastCall();
    EXPECT_EQ(c.Bytes.value(0), Hex(toCp866(name)));
    EXPECT_EQ(c.Args.mid(1), (QStringList{QStringLiteral("\"4601234567893\""), QStringLiteral("1.5"),
                                QStringLiteral("33.3333"), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("0"),
                                QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("4"),
                                QStringLiteral("1")}));
    // The fourth decimal of the price must reach the printer, which multiplies and rounds for
    // itself: 1.5 × 33.3333 = 49.99995, kept as 50.00.
    EXPECT_EQ(state().Open.ItemsOf(QStringLiteral("position")).at(0)->Params.value(QStringLiteral("sum")),
        QStringLiteral("50.00"));
}

struct TKopecksCase {
    const char16_t* Sum;
    long long Kopecks;
};

// Sums are multiplied by 100 and the rest is dropped, not rounded: 10.9999 gives 1099.99 and goes
// as 1099, where rounding would give 1100. The negative sum tells truncation from rounding down,
// which would give -1100. A sum below one kopeck, 0.0099, goes as 0.
TEST_F(PiritLibTest, MoneyGoesAsKopecksTruncatedTowardZeroWithTextCutTo40)
{
    ASSERT_EQ(lib->OpenDocument(2, 1, QStringLiteral("Кассир"), 0), 0);
    const QString info = QString(45, u'Ё');
    const TKopecksCase cases[] = {{u"10.9999", 1099}, {u"500", 50000}, {u"0.0099", 0}, {u"-10.9999", -1099}};
    for (const TKopecksCase& k : cases) {
        // The answer is not checked, because these sums test what is handed over and not whether
        // the printer accepts them. The transcript holds the call either way.
        lib->AddPayment(13, *Money::parse(k.Sum), info);
        const TPiritSimCall c = lastCall();
        EXPECT_EQ(c.Args.value(0), QStringLiteral("13"));
        EXPECT_EQ(c.Args.value(1), QString::number(k.Kopecks)) << QString::fromUtf16(k.Sum).toStdString();
        EXPECT_EQ(c.Bytes.value(2), Hex(toCp866(info.left(40))));
    }
    // The sale is put away first so that the cash document can be opened. CashInOut takes the text
    // before the sum, the reverse of AddPayment, and both follow the same rules: 45 characters cut
    // to 40, and 10.9999 sent as 1099.
    ASSERT_EQ(lib->CancelDocument(), 0);
    ASSERT_EQ(lib->OpenDocument(4, 1, QStringLiteral("Кассир"), 0), 0);
    EXPECT_EQ(lib->CashInOut(info, *Money::parse(u"10.9999")), 0);
    const TPiritSimCall c = lastCall();
    EXPECT_EQ(c.Bytes.value(0), Hex(toCp866(info.left(40))));
    EXPECT_EQ(c.Args.value(1), QStringLiteral("1099"));
}

// Pairs a call with the exact line the library must see. Answers are ignored in the loop: the
// printer may refuse a command in its present state, and the arguments are recorded all the same.
// Milliseconds have no argument of their own, so 45.987 seconds go as 45.
TEST_F(PiritLibTest, ReportsDateTimeAndDrawerArguments)
{
    struct TCase {
        std::function<int()> Call;
        QString Line;
    };
    const TCase cases[] = {
        {[&] { return lib->PrintZReport(QStringLiteral("Кассир"), true); }, QStringLiteral("libPrintZReport(\"Кассир\", 11)")},
        {[&] { return lib->PrintXReport(QStringLiteral("Кассир")); }, QStringLiteral("libPrintXReport(\"Кассир\")")},
        {[&] { return lib->SetDateTime(QDateTime(QDate(2024, 3, 5), QTime(12, 30, 45, 987))); },
            QStringLiteral("libSetPiritDateTime(2024, 3, 5, 12, 30, 45)")},
        {[&] { return lib->OpenCashDrawer(150); }, QStringLiteral("libOpenCashDrawer(150)")},
        {[&] { return lib->CommandStart(); }, QStringLiteral("commandStart()")},
        {[&] { return lib->CutDocument(); }, QStringLiteral("libCutDocument()")},
    };
    for (const TCase& c : cases) {
        c.Call();
        EXPECT_EQ(lastCall().Line(), c.Line);
    }
    // The flag is handed over as a number, 11 for true in the table above and 0 for false here.
    // The report is refused, yet its arguments are still in the transcript.
    lib->PrintZReport(QStringLiteral("Кассир"), false);
    EXPECT_EQ(lastCall().Args.value(1), QStringLiteral("0"));
    EXPECT_EQ(lib->LastResult(), peBadState);   // the shift is closed
}

// Follows one marked item from the requisite to the closed receipt. SetExtraRequisite is called
// before AddPosition, and the code then shows up in that position, so the order of the two calls
// matters. The payment of 10 covers one piece at 10, which lets the receipt close.
TEST_F(PiritLibTest, CloseExAndExtraRequisiteTextsGoInTheAnsiCodePage)
{
    ASSERT_EQ(lib->OpenDocument(2, 1, QStringLiteral("Кассир"), 0), 0);
    EXPECT_EQ(lib->SetExtraRequisite(QStringLiteral("$44$4D$00"), QStringLiteral("mdlp1/10&")), 0);
    TPiritSimCall c = lastCall();
    // The library takes fourteen arguments here, of which the caller gives two. The binding fills
    // the rest with an empty text, a zero and ten more empty texts.
    QStringList expected{QStringLiteral("\"$44$4D$00\""), QStringLiteral("\"mdlp1/10&\""), QStringLiteral("\"\""),
        QStringLiteral("0")};
    for (int i = 0; i < 10; ++i)
        expected << QStringLiteral("\"\"");
    EXPECT_EQ(c.Args, expected);
    ASSERT_EQ(lib->AddPosition(QStringLiteral("Товар"), QString(), Money::fromUnits(1), Money::fromUnits(10), 0, 4, 1), 0);
    ASSERT_EQ(lib->AddPayment(0, Money::fromUnits(10), QString()), 0);
    // The letter "Ё" is there to show the code page: a8 in CP1251, f0 in CP866. Reading the same
    // text back from the receipt shows that nothing was lost on the way.
    const QString data = QStringLiteral("sid123Ё&");
    TDocOut doc;
    ASSERT_EQ(lib->CloseDocumentEx(doc, QStringLiteral("mdlp"), data), 0);
    c = lastCall();
    EXPECT_EQ(c.Args.value(0), QStringLiteral("0"));
    EXPECT_EQ(c.Bytes.value(2), Hex(toCp1251(data)));
    const TPiritSimDoc* receipt = state().LastOf(QStringLiteral("receipt"));
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->UserTagData, data);
    EXPECT_EQ(receipt->ItemsOf(QStringLiteral("position")).at(0)->Params.value(QStringLiteral("code")),
        QStringLiteral("$44$4D$00"));
    // The record is filled from the close reply and compared with what the printer put in its
    // journal. The fiscal date is not part of that reply, so the field stays invalid and a caller
    // has to get the date elsewhere.
    EXPECT_EQ(doc.Num, receipt->Number);
    EXPECT_EQ(doc.FiskNum, QString::number(receipt->FiscalDoc));
    EXPECT_EQ(doc.FiskSign, receipt->FiscalSign);
    EXPECT_FALSE(doc.FiskDate.isValid());
}

// CommandStart succeeds and sets the last result to 0, which gives the later check its meaning:
// had either refusal been recorded, LastResult would be peNoDoc. A caller therefore has to look at
// the returned code of these two, not at LastResult.
TEST_F(PiritLibTest, BuyerAddressAndExtraRequisiteLeaveLastResultAlone)
{
    // No document open: the library refuses both, and the binding only returns the code.
    ASSERT_EQ(lib->CommandStart(), 0);
    EXPECT_EQ(lib->SetBuyerAddress(QStringLiteral("buyer@example.org")), peNoDoc);
    EXPECT_EQ(lib->SetExtraRequisite(QStringLiteral("$45"), QString()), peNoDoc);
    EXPECT_EQ(lib->LastResult(), 0);
    lib->ClearBuyerAddress();
    EXPECT_EQ(lastCall().Line(), QStringLiteral("libCleanBuyerAddress()"));
}

// Each wrapper answers its export's code; all but the buyer's address and the extra requisite
// keep it as the last result, and the clean-up of the address, the extended error and the error
// text leave the last result as it was.
TEST_F(PiritLibTest, EveryWrapperAnswersItsCodeAndTheLastResultRules)
{
    TDocOut doc;
    QVariantList v;
    int a = 0, b = 0, c = 0;
    QDateTime dt;
    const Money one = Money::fromUnits(1);
    struct TCase {
        // Op is the export expected to be called, not the wrapper's name. GetStatusFlags and
        // GetDocStatus share one export, so it appears twice. Records says whether the wrapper
        // keeps its code as the last result.
        const char* Op;
        std::function<int()> Call;
        bool Records;
    };
    // A planted error answers whatever the printer's state is, so the cases need no document,
    // shift or payment prepared, and their order does not matter. A new wrapper belongs in this
    // table, with Records set by its own rule.
    const TCase cases[] = {
        {"openPort", [&] { return lib->OpenPort(QStringLiteral("/dev/ttyS0"), 57600); }, true},
        {"closePort", [&] { return lib->ClosePort(); }, true},
        {"getStatusFlags", [&] { return lib->GetStatusFlags(a, b, c); }, true},
        {"getStatusFlags", [&] { return lib->GetDocStatus(c); }, true},
        {"libGetCountersAndRegisters", [&] { return lib->GetRegisters(1, v); }, true},
        {"libGetKKTInfo", [&] { return lib->GetKKMInfo(1, v); }, true},
        {"libGetInfoFromECT", [&] { return lib->GetFNInfo(1, v); }, true},
        {"libGetPrinterStatus", [&] { return lib->GetPrinterStatus(a); }, true},
        {"commandStart", [&] { return lib->CommandStart(); }, true},
        {"libGetPiritDateTime", [&] { return lib->GetDateTime(dt); }, true},
        {"libSetPiritDateTime", [&] { return lib->SetDateTime(QDateTime(QDate(2024, 3, 5), QTime(12, 0))); }, true},
        {"libPrintZReport", [&] { return lib->PrintZReport(QStringLiteral("Кассир"), false); }, true},
        {"libPrintXReport", [&] { return lib->PrintXReport(QStringLiteral("Кассир")); }, true},
        {"libOpenDocumentEx", [&] { return lib->OpenDocument(2, 1, QStringLiteral("Кассир"), 0); }, true},
        {"libCloseDocument", [&] { return lib->CloseDocument(doc); }, true},
        {"libCloseDocumentEx", [&] { return lib->CloseDocumentEx(doc, QString(), QString()); }, true},
        {"libCancelDocument", [&] { return lib->CancelDocument(); }, true},
        {"libCutDocument", [&] { return lib->CutDocument(); }, true},
        {"libPrintString", [&] { return lib->PrintString(QStringLiteral("текст"), 0); }, true},
        {"libPrintRequsit", [&] { return lib->PrintRequsit(0, 1, QString(), QString(), QString(), QString()); }, true},
        {"libAddPositionLarge",
            [&] { return lib->AddPosition(QStringLiteral("Товар"), QString(), one, one, 0, 4, 1); }, true},
        {"libAddPayment", [&] { return lib->AddPayment(0, one, QString()); }, true},
        {"libCashInOut", [&] { return lib->CashInOut(QString(), one); }, true},
        {"libPrintRequsitOFD", [&] { return lib->PrintTagOFD(1008, QVariant(1), 0, QString()); }, true},
        {"libOpenCashDrawer", [&] { return lib->OpenCashDrawer(100); }, true},
        {"libDoCheckCorrectionEx",
            [&] {
                return lib->CheckCorrection(QStringLiteral("Кассир"), one, Money(), Money(), Money(), Money(), 0,
                    QDate(2024, 3, 1), QString(), QString(), Money(), Money(), Money(), Money(), Money(), Money());
            },
            true},
        {"libSetBuyerAddress", [&] { return lib->SetBuyerAddress(QStringLiteral("a@b.ru")); }, false},
        {"libSetExtraRequisite", [&] { return lib->SetExtraRequisite(QStringLiteral("$45"), QString()); }, false},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Op);
        // Brings the last result to 0 before each case, so that a 77 found later comes from this
        // call. It has to stand before Plant: in the commandStart case the planted fault would
        // otherwise be used up by this line and not by the call under test.
        ASSERT_EQ(lib->CommandStart(), 0);
        // The numbers after the kind read: let 0 calls pass, fail 1 call, answer 77. The fault is
        // then spent, so the next case starts without it.
        f.sim().Plant(QString::fromLatin1(t.Op), TPiritSimPlant::Error, 0, 1, 77);
        EXPECT_EQ(t.Call(), 77);
        EXPECT_EQ(lastCall().Op, QString::fromLatin1(t.Op));
        EXPECT_EQ(lib->LastResult(), t.Records ? 77 : 0);
    }

    ASSERT_EQ(lib->CommandStart(), 0);
    // The clean-up has no answer a caller could test, and its failure is not recorded either. The
    // transcript is the one place where the call can be seen.
    f.sim().Plant(QStringLiteral("libCleanBuyerAddress"), TPiritSimPlant::Error, 0, 1, 77);
    lib->ClearBuyerAddress();
    EXPECT_EQ(lastCall().Op, QStringLiteral("libCleanBuyerAddress"));
    EXPECT_EQ(lib->LastResult(), 0);
    // When the query for the extended error fails itself, its code 77 is dropped and 0 is
    // answered, meaning no extended error. Passing it on would make it look like the extended code
    // of the earlier failure.
    f.sim().Plant(QStringLiteral("libGetExErrorInfo"), TPiritSimPlant::Error, 0, 1, 77);
    EXPECT_EQ(lib->GetExErrorInfo(), 0);
    EXPECT_EQ(lib->LastResult(), 0);
    EXPECT_EQ(lib->ErrorMessage(pePaperOut), QStringLiteral("Отсутствует бумага"));
    EXPECT_EQ(lib->LastResult(), 0);
}

// The kind of the variant decides both the text and the attribute. Whole numbers get a "#" in
// front, fractions and money go as plain decimals without trailing zeros (100.10 becomes 100.1),
// and text is cut at 255 characters. The caller passes attribute 1 in each case; numbers have 0x40
// added to it, giving 0x41, and text keeps 0x01.
TEST_F(PiritLibTest, TagValuesByKind)
{
    ASSERT_EQ(lib->OpenDocument(1, 1, QStringLiteral("Кассир"), 0), 0);
    struct TCase {
        QVariant Value;
        int Attr;
        QString Text;
    };
    const TCase cases[] = {
        {QVariant(1234), 0x41, QStringLiteral("#1234")},
        {QVariant(qlonglong(7)), 0x41, QStringLiteral("#7")},
        {QVariant(12.5), 0x41, QStringLiteral("12.5")},
        {QVariant::fromValue(*Money::parse(u"100.10")), 0x41, QStringLiteral("100.1")},
        {QVariant(QStringLiteral("Текст")), 0x01, QStringLiteral("Текст")},
        {QVariant(QString(300, u'Щ')), 0x01, QString(255, u'Щ')},
    };
    // Eight characters over the limit of 72, so each case also checks that the tag's name is cut
    // apart from its value: the value may be 255 long, the name may not.
    const QString name = QString(80, u'Н');
    for (const TCase& t : cases) {
        EXPECT_EQ(lib->PrintTagOFD(1008, t.Value, 1, name), 0);
        const TPiritSimCall c = lastCall();
        EXPECT_EQ(c.Args.value(0), QStringLiteral("1008"));
        EXPECT_EQ(c.Args.value(1), QString::number(t.Attr)) << t.Text.toStdString();
        EXPECT_EQ(c.Bytes.value(2), Hex(toCp866(name.left(72))));
        EXPECT_EQ(c.Bytes.value(3), Hex(toCp866(t.Text)));
    }
}

// A correction is one call with no opening or closing around it, and it still leaves a finished
// document in the journal. Its sums go as doubles, not as kopecks, so the last one, 0.0001,
// arrives intact where kopecks would turn it into 0. The marks 1 | 2 arrive as the single number
// 3.
TEST_F(PiritLibTest, CorrectionSumsGoAsDoublesWithTheDateRecord)
{
    EXPECT_EQ(lib->CheckCorrection(QStringLiteral("Кассир"), *Money::parse(u"100.5"), Money(), Money(), Money(), Money(),
                  1 | 2, QDate(2024, 2, 29), QStringLiteral("№15"), QStringLiteral("Ошибка кассира"),
                  *Money::parse(u"16.75"), Money(), Money(), Money(), Money(), *Money::parse(u"0.0001")),
        0);
    const TPiritSimCall c = lastCall();
    EXPECT_EQ(c.Args, (QStringList{QStringLiteral("\"Кассир\""), QStringLiteral("100.5"), QStringLiteral("0"),
                          QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("3"),
                          QStringLiteral("2024-02-29"), QStringLiteral("\"№15\""), QStringLiteral("\"Ошибка кассира\""),
                          QStringLiteral("16.75"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                          QStringLiteral("0"), QStringLiteral("0.0001")}));
    // The sign "№" is the byte fc in CP866, so the document number must arrive as fc3135.
    EXPECT_EQ(c.Bytes.value(8), Hex(toCp866(QStringLiteral("№15"))));
    const TPiritSimDoc* d = state().LastOf(QStringLiteral("correction"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Total, *Money::parse(u"100.5"));
}

// ---- replies

TEST_F(PiritLibTest, RepliesParsedByRequestFromTheSecondField)
{
    const QString fs(QChar(PiritAbi::FieldSeparator));
    struct TCase {
        const char* Op;
        int Request;
        QString Data;
        int Length;
        QVariantList Expected;
    };
    // Trace of the empty fields: "7", "", "5", "", "9" leaves 7, 5 and 9; the 7 is the request, so
    // the numbers are 5, 9 and then 0 for want of a field. Dates read as day, month, year: 120324
    // is 12 March 2024, while 320324 has no such day and gives a null date. Spaces around a value
    // are dropped.
    const TCase cases[] = {
        // dataLength 0: zeros and empty texts for every letter.
        {"libGetKKTInfo", 1, QStringLiteral("1") + fs + QStringLiteral("X"), 0, {QString()}},
        {"libGetCountersAndRegisters", 7, QStringLiteral("7") + fs + QStringLiteral("1"), 0, {0, 0, 0, 0, 0, 0}},
        // Fewer fields than letters.
        {"libGetInfoFromECT", 7, QStringLiteral("7") + fs + QStringLiteral("3"), -1, {3, 0, 0, QDate(), QTime()}},
        // An empty field is not counted: the later fields move up.
        {"libGetInfoFromECT", 7, QStringLiteral("7") + fs + fs + QStringLiteral("5") + fs + fs + QStringLiteral("9"), -1,
            {5, 9, 0, QDate(), QTime()}},
        {"libGetInfoFromECT", 7,
            QStringLiteral("7") + fs + QStringLiteral("1") + fs + QStringLiteral("4") + fs + QStringLiteral("88") + fs
                + QStringLiteral("120324") + fs + QStringLiteral("093000"),
            -1, {1, 4, 88, QDate(2024, 3, 12), QTime(9, 30)}},
        // Short and bad dates.
        {"libGetKKTInfo", 6, QStringLiteral("6") + fs + QStringLiteral("1203"), -1, {QDate()}},
        {"libGetKKTInfo", 6, QStringLiteral("6") + fs + QStringLiteral("320324"), -1, {QDate()}},
        {"libGetKKTInfo", 6, QStringLiteral("6") + fs + QStringLiteral(" 120324 "), -1, {QDate(2024, 3, 12)}},
        {"libGetKKTInfo", 7, QStringLiteral("7") + fs + QStringLiteral("1234.56"), -1,
            {QVariant::fromValue(*Money::parse(u"1234.56"))}},
        {"libGetKKTInfo", 7, QStringLiteral("7") + fs + QStringLiteral("abc"), -1, {QVariant::fromValue(Money())}},
        {"libGetKKTInfo", 23, QStringLiteral("23") + fs + QStringLiteral("6") + fs + QStringLiteral("x"), -1, {6, 0}},
        {"libGetKKTInfo", 2, QStringLiteral("2") + fs + QStringLiteral("665") + fs + QStringLiteral("2") + fs
                + QStringLiteral("14"), -1, {665, 2, 14}},
    };
    for (const TCase& c : cases) {
        // The reply is planted for one call, with code 0. The length is given apart from the data,
        // so the cases with 0 claim an empty reply although the bytes are there, and the parser
        // must believe the length.
        f.sim().PlantReply(QString::fromLatin1(c.Op), 0, c.Data, 1, c.Length);
        QVariantList values;
        const QString op = QString::fromLatin1(c.Op);
        if (op == u"libGetKKTInfo")
            lib->GetKKMInfo(c.Request, values);
        else if (op == u"libGetInfoFromECT")
            lib->GetFNInfo(c.Request, values);
        else
            lib->GetRegisters(c.Request, values);
        // Stops the test on a wrong size, since the loop below indexes values by the expected
        // count.
        ASSERT_EQ(values.size(), c.Expected.size()) << c.Op << " " << c.Request;
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& e = c.Expected.at(i);
            // Money is a type of its own inside the variant, so it is taken out and compared as
            // Money. The other kinds are compared as variants.
            if (e.metaType() == QMetaType::fromType<Money>())
                EXPECT_EQ(values.at(i).value<Money>(), e.value<Money>()) << c.Op << " " << c.Request << " #" << i;
            else
                EXPECT_EQ(values.at(i), e) << c.Op << " " << c.Request << " #" << i << " "
                                           << values.at(i).toString().toStdString();
        }
    }
}

// Shows two different fates of the caller's list. An unknown request leaves it alone, so 42 stays.
// A known request that fails replaces it with defaults, one per letter, so 42 becomes 0. After an
// error the list must not be taken for an answer; the returned code decides.
TEST_F(PiritLibTest, UnknownRequestKeepsValuesAndErrorsAreRecorded)
{
    QVariantList values{42};
    EXPECT_EQ(lib->GetKKMInfo(99, values), peBadParam);
    EXPECT_EQ(values, QVariantList{42});
    EXPECT_EQ(lib->LastResult(), peBadParam);
    f.sim().Plant(QStringLiteral("libGetCountersAndRegisters"), TPiritSimPlant::Error, 0, 1, 1);
    EXPECT_EQ(lib->GetRegisters(2, values), 1);
    EXPECT_EQ(values, QVariantList{0});   // the error reply holds no data
}

// Every request number of the three queries, known or not, on a reply whose every field reads
// as any letter: the known ones give one value per letter of their table, the others keep the
// caller's values.
TEST_F(PiritLibTest, EveryRequestNumberParsesByItsTable)
{
    const QString c16(16, u'c');
    const QMap<int, QString> kkt{{1, "s"}, {2, "iii"}, {3, "s"}, {4, "s"}, {5, "dt"}, {6, "d"}, {7, "c"}, {8, "i"},
        {9, "i"}, {10, "i"}, {11, "s"}, {12, "cccc"}, {14, "d"}, {15, "i"}, {16, "i"}, {17, "dt"}, {21, "i"},
        {23, "ii"}};
    const QMap<int, QString> fn{{1, "s"}, {2, "iii"}, {3, "s"}, {4, "dt"}, {5, "i"}, {6, "iii"}, {7, "iiidt"},
        {14, "s"}};
    const QMap<int, QString> registers{{1, "i"}, {2, "i"}, {3, c16}, {5, c16}, {7, "iiiiii"}, {8, "cccc"},
        {9, "cccc"}, {10, "cccccc"}, {11, "cccccc"}, {12, "sicicicicicic"}, {13, c16}, {14, c16}, {15, "ii"},
        {16, c16}, {17, c16}, {18, "icc"}};
    struct TQuery {
        const char* Op;
        const QMap<int, QString>* Table;
        std::function<int(int, QVariantList&)> Call;
    };
    const TQuery queries[] = {
        {"libGetKKTInfo", &kkt, [&](int n, QVariantList& v) { return lib->GetKKMInfo(n, v); }},
        {"libGetInfoFromECT", &fn, [&](int n, QVariantList& v) { return lib->GetFNInfo(n, v); }},
        {"libGetCountersAndRegisters", &registers, [&](int n, QVariantList& v) { return lib->GetRegisters(n, v); }},
    };
    const QString fs(QChar(PiritAbi::FieldSeparator));
    // What the text 120324 becomes under each letter: the sum 120324, the date 12 March 2024, the
    // time 12:03:24, the number 120324, or the text itself. A letter read as the wrong kind thus
    // gives a different value or type.
    auto expectedOf = [](QChar letter) -> QVariant {
        switch (letter.unicode()) {
        case u'c': return QVariant::fromValue(Money::fromUnits(120324));
        case u'd': return QDate(2024, 3, 12);
        case u't': return QTime(12, 3, 24);
        case u'i': return 120324;
        default: return QStringLiteral("120324");
        }
    };
    for (const TQuery& q : queries) {
        // Runs past the largest known number, 23, so the gaps and the numbers beyond the end are
        // covered as well.
        for (int n = 1; n <= 25; ++n) {
            SCOPED_TRACE(std::string(q.Op) + " " + std::to_string(n));
            QString data = QString::number(n);
            // Twenty fields are more than the longest row of 16 needs, so no value can fall back
            // on a default and hide a wrong letter.
            for (int i = 0; i < 20; ++i)
                data += fs + QStringLiteral("120324");
            f.sim().PlantReply(QString::fromLatin1(q.Op), 0, data);
            // A marker no parser would produce. If it is still there afterwards, the list was not
            // touched.
            QVariantList values{QStringLiteral("kept")};
            EXPECT_EQ(q.Call(n, values), 0);
            // An unknown number is still sent to the library and its code returned; just the
            // parsing is left out.
            EXPECT_EQ(lastCall().Args.value(0), QString::number(n));
            const QString types = q.Table->value(n);
            if (types.isEmpty()) {
                EXPECT_EQ(values, QVariantList{QStringLiteral("kept")});
                continue;
            }
            ASSERT_EQ(values.size(), types.size());
            for (int i = 0; i < types.size(); ++i) {
                const QVariant e = expectedOf(types.at(i));
                // The type is checked before the value, because value<Money>() on a variant of an
                // unrelated type gives a default Money and would blur the message. It also tells a
                // number from the same digits kept as text.
                ASSERT_EQ(values.at(i).metaType(), e.metaType()) << "#" << i;
                if (e.metaType() == QMetaType::fromType<Money>())
                    EXPECT_EQ(values.at(i).value<Money>(), e.value<Money>()) << "#" << i;
                else
                    EXPECT_EQ(values.at(i), e) << "#" << i;
            }
        }
    }
}

// The same queries without planted replies, so the simulated printer's own answers pass through
// the parser. The second register is the next document number: the file starts at 120, hence 121.
// The query to the fiscal storage carries two zeros added by the binding.
TEST_F(PiritLibTest, RealRequestsOfTheSimulatedPrinter)
{
    QVariantList v;
    ASSERT_EQ(lib->GetKKMInfo(1, v), 0);
    EXPECT_EQ(v, QVariantList{QStringLiteral("0491000012345678")});
    ASSERT_EQ(lib->GetKKMInfo(21, v), 0);
    EXPECT_EQ(v, QVariantList{3});
    ASSERT_EQ(lib->GetRegisters(1, v), 0);
    EXPECT_EQ(v, QVariantList{42});   // shift 41 closed: the next is 42
    ASSERT_EQ(lib->GetRegisters(2, v), 0);
    EXPECT_EQ(v, QVariantList{121});
    ASSERT_EQ(lib->GetFNInfo(1, v), 0);
    EXPECT_EQ(v, QVariantList{QStringLiteral("9999078900001234")});
    EXPECT_EQ(lastCall().Line(), QStringLiteral("libGetInfoFromECT(1, 0, 0)"));
    ASSERT_EQ(lib->GetRegisters(3, v), 0);
    EXPECT_EQ(v.size(), 16);
}

// One close reply and what must be read from it. Num comes from the first field, which here is the
// document number and not a repeated request number.
struct TCloseCase {
    QString Data;
    int Num;
    QString FiskNum, FiskSign;
};

// The fiscal number and sign are found in the third field by their marks, "ФД" and "ФП", not by
// position. Either may be absent, and the space after a mark is optional: "ФД1235" gives 1235. In
// "ФД x1 ФП" no digits follow either mark, so both stay empty.
TEST_F(PiritLibTest, CloseReplyFiscalNumberAndSign)
{
    const QString fs(QChar(PiritAbi::FieldSeparator));
    const TCloseCase cases[] = {
        {QStringLiteral("15") + fs + QStringLiteral("3") + fs + QStringLiteral("ФД 1234 ФП 567890"), 15,
            QStringLiteral("1234"), QStringLiteral("567890")},
        {QStringLiteral("16") + fs + QStringLiteral("3") + fs + QStringLiteral("ФД1235"), 16, QStringLiteral("1235"), QString()},
        {QStringLiteral("17") + fs + QStringLiteral("3") + fs + QStringLiteral("ФП 99"), 17, QString(), QStringLiteral("99")},
        {QStringLiteral("18") + fs + QStringLiteral("3") + fs + QStringLiteral("ФД x1 ФП"), 18, QString(), QString()},
        {QStringLiteral("19"), 19, QString(), QString()},
    };
    for (const TCloseCase& c : cases) {
        f.sim().PlantReply(QStringLiteral("libCloseDocument"), 0, c.Data);
        TDocOut doc;
        // An old value shows that a successful close clears what it does not find: with no "ФД" in
        // the reply the field must become empty, or a receipt would carry the number of an earlier
        // one.
        doc.FiskNum = QStringLiteral("old");
        EXPECT_EQ(lib->CloseDocument(doc), 0);
        EXPECT_EQ(doc.Num, c.Num);
        EXPECT_EQ(doc.FiskNum, c.FiskNum) << c.Data.toStdString();
        EXPECT_EQ(doc.FiskSign, c.FiskSign) << c.Data.toStdString();
    }
    // A failed close leaves the record as it was.
    f.sim().PlantReply(QStringLiteral("libCloseDocumentEx"), 8, QStringLiteral("20"));
    // The reply does hold a document number, 20, but it comes with code 8. The record keeps its 7,
    // so the caller must go by the returned code and not by the record.
    TDocOut doc;
    doc.Num = 7;
    EXPECT_EQ(lib->CloseDocumentEx(doc, QStringLiteral("mdlp"), QStringLiteral("sid1&")), 8);
    EXPECT_EQ(lib->LastResult(), 8);
    EXPECT_EQ(doc.Num, 7);
}

// Three replies with no repeated request number, each with its own layout: the date and time are
// read from the first field on, and the status is three numbers with commas between them. A
// planted reply serves one call, after which the printer answers for itself.
TEST_F(PiritLibTest, StatusWordsDateTimeAndExtendedError)
{
    const QString fs(QChar(PiritAbi::FieldSeparator));
    f.sim().PlantReply(QStringLiteral("libGetPiritDateTime"), 0, QStringLiteral("050324") + fs + QStringLiteral("123456"));
    QDateTime dt;
    EXPECT_EQ(lib->GetDateTime(dt), 0);
    EXPECT_EQ(dt, QDateTime(QDate(2024, 3, 5), QTime(12, 34, 56)));
    // The simulated printer's own clock follows the injected one.
    EXPECT_EQ(lib->GetDateTime(dt), 0);
    EXPECT_EQ(dt, QDateTime(QDate(2024, 3, 5), QTime(12, 0)));

    f.sim().PlantReply(QStringLiteral("getStatusFlags"), 0, QStringLiteral("1,12,130"));
    int fatal = -1, flags = -1, doc = -1;
    EXPECT_EQ(lib->GetStatusFlags(fatal, flags, doc), 0);
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(flags, 12);
    EXPECT_EQ(doc, 130);
    // The open document of type 2 makes the status 2, read here through GetDocStatus, which gives
    // just the third of the numbers.
    ASSERT_EQ(lib->OpenDocument(2, 1, QStringLiteral("Кассир"), 0), 0);
    EXPECT_EQ(lib->GetDocStatus(doc), 0);
    EXPECT_EQ(doc, 2);
    EXPECT_EQ(lib->GetStatusFlags(fatal, flags, doc), 0);
    // Masked, because the word may carry other flags beside this one.
    EXPECT_EQ(flags & FlagShiftOpen, FlagShiftOpen);   // the receipt opened shift 42

    f.sim().Edit([](TPiritSimState& s) { s.PaperPresent = false; });
    int printer = -1;
    EXPECT_EQ(lib->GetPrinterStatus(printer), 0);
    EXPECT_EQ(printer, PrinterNoPaper);

    const int last = lib->LastResult();
    // The last two numbers are the answer, 3, and the extended code kept for the next query, 77.
    // GetExErrorInfo then gives 77 while the last result stays at 3, so both can be read after a
    // failure.
    f.sim().Plant(QStringLiteral("libAddPositionLarge"), TPiritSimPlant::Error, 0, 1, 3, 77);
    EXPECT_EQ(lib->AddPosition(QStringLiteral("Товар"), QString(), Money::fromUnits(1), Money::fromUnits(1), 0, 4, 1), 3);
    EXPECT_EQ(lib->GetExErrorInfo(), 77);
    EXPECT_EQ(lib->LastResult(), 3);
    // With a failing reply the extended code reads as 0, and the 3 of the failed position is still
    // the last result.
    f.sim().PlantReply(QStringLiteral("libGetExErrorInfo"), 1, QString());
    EXPECT_EQ(lib->GetExErrorInfo(), 0);
    EXPECT_EQ(lib->LastResult(), 3);
    (void)last;
}

// The text is asked for with room for 1024 characters first. When the library answers that more is
// needed, the call is repeated with that length: 1500 letters and the six characters of " конец"
// make 1506. The transcript is emptied before the long text so that it holds these two calls and
// nothing of the earlier message.
TEST_F(PiritLibTest, ErrorMessageGrowsItsBufferToTheAnsweredLength)
{
    EXPECT_EQ(lib->ErrorMessage(pePaperOut), QStringLiteral("Отсутствует бумага"));
    const QString longText = QString(1500, u'Ш') + QStringLiteral(" конец");
    f.sim().Edit([&](TPiritSimState& s) { s.ErrorTexts[77] = longText; });
    f.sim().TakeTranscript();
    EXPECT_EQ(lib->ErrorMessage(77), longText);
    EXPECT_EQ(f.sim().TakeTranscript(),
        (QStringList{QStringLiteral("libFormatMessage(77, 1024)"), QStringLiteral("libFormatMessage(77, 1506)")}));
    // An empty text is a valid answer and gives an empty message, not a failure.
    f.sim().Edit([&](TPiritSimState& s) { s.ErrorTexts[78] = QString(); });
    EXPECT_EQ(lib->ErrorMessage(78), QString());
}

// ---- reply parsing without the library

TEST(PiritReplyParsing, DataStrDropsTheHeadAndStopsAtZero)
{
    PiritAbi::TMData d{};
    // The literal is split after \x02 because a hex escape takes in all the hex digits that
    // follow, and the zeros would become part of it.
    const QByteArray bytes = QByteArray("\x02" "00000") + toCp866(QStringLiteral("1\x1cКасса"));
    std::memcpy(d.data, bytes.constData(), size_t(bytes.size()));
    d.dataLength = int(bytes.size());
    EXPECT_EQ(TMDataHelper::DataStr(d), QStringLiteral("1\x1cКасса"));
    d.dataLength = 0;
    EXPECT_EQ(TMDataHelper::DataStr(d), QString());
    d.dataLength = -1;
    EXPECT_EQ(TMDataHelper::DataStr(d), QString());
    // With the buffer full there is no zero byte to stop at, so the length alone must end the
    // reading: 256 bytes less 6 of head leave 250 letters.
    std::memset(d.data, 'A', sizeof d.data);   // no zero byte: all 256 bytes
    d.dataLength = 256;
    EXPECT_EQ(TMDataHelper::DataStr(d), QString(250, u'A'));
}

// Checks the small parsers one by one, without a printer. They answer bad input with an empty,
// invalid or given default value and throw nothing, which is why a damaged reply in the tests
// above still gives a full list.
TEST(PiritReplyParsing, FieldsMoneyAndNumbers)
{
    const QString fs(QChar(PiritAbi::FieldSeparator));
    // Fields count from 1 and empty ones are passed over, so "b" is the second here although four
    // separators stand before it. A number past the end, or 0, gives an empty text.
    EXPECT_EQ(ReplyField(fs + fs + QStringLiteral("a") + fs + fs + QStringLiteral("b"), 2), QStringLiteral("b"));
    EXPECT_EQ(ReplyField(QStringLiteral("a"), 2), QString());
    EXPECT_EQ(ReplyField(QStringLiteral("a"), 0), QString());

    struct TCurr {
        const char16_t* Text;
        const char16_t* Value;
    };
    // A point and a comma both serve as the decimal mark. Empty or unreadable text gives the
    // default, 7, and not 0, so the two cannot be confused.
    for (const TCurr& c : {TCurr{u"12.50", u"12.5"}, TCurr{u"12,5", u"12.5"}, TCurr{u"", u"7"}, TCurr{u"x1", u"7"},
             TCurr{u"-0.01", u"-0.01"}})
        EXPECT_EQ(Str2CurrDef(QString::fromUtf16(c.Text), Money::fromUnits(7)), *Money::parse(c.Value))
            << QString::fromUtf16(c.Text).toStdString();
    for (const TCurr& c : {TCurr{u"12.5", u"12.5"}, TCurr{u"100", u"100"}, TCurr{u"0.0001", u"0.0001"},
             TCurr{u"-3.1", u"-3.1"}, TCurr{u"0", u"0"}})
        EXPECT_EQ(Curr2Str(*Money::parse(c.Value)), QString::fromUtf16(c.Text));

    // A time needs six digits and real hours: 246000 and the four-digit 1230 are both invalid.
    // Dates are checked against the calendar, so 29 February passes for 2024 and not for 2023.
    EXPECT_EQ(Str2Time(QStringLiteral("235959")), QTime(23, 59, 59));
    EXPECT_FALSE(Str2Time(QStringLiteral("246000")).isValid());
    EXPECT_FALSE(Str2Time(QStringLiteral("1230")).isValid());
    EXPECT_EQ(Str2Date(QStringLiteral("290224")), QDate(2024, 2, 29));
    EXPECT_TRUE(Str2Date(QStringLiteral("290223")).isNull());

    struct TNum {
        const char16_t* Str;
        const char16_t* First;
        const char16_t* Result;
    };
    // After the mark spaces are skipped and digits are taken up to the first other character: "ФД
    // 12a" gives 12. A letter before the digits, a missing mark or nothing after it gives an empty
    // text.
    for (const TNum& n : {TNum{u"ФД 1234 ФП 567890", u"ФД", u"1234"}, TNum{u"ФД 1234 ФП 567890", u"ФП", u"567890"},
             TNum{u"ФД   12a", u"ФД", u"12"}, TNum{u"ФД x12", u"ФД", u""}, TNum{u"1234", u"ФП", u""},
             TNum{u"ФП", u"ФП", u""}})
        EXPECT_EQ(ExtractNum(QString::fromUtf16(n.Str), QString::fromUtf16(n.First)), QString::fromUtf16(n.Result))
            << QString::fromUtf16(n.Str).toStdString();

    // Reading starts at field 2, so "x" is skipped: " 5 " is trimmed and becomes 5, "1.5" becomes
    // money and "t" stays text. The fourth letter has no field left and gives an empty text, which
    // keeps one value per letter.
    const QVariantList v = ParseData(QStringLiteral("x") + fs + QStringLiteral(" 5 ") + fs + QStringLiteral("1.5") + fs
                                         + QStringLiteral("t"),
        QStringLiteral("icsz"), 2);
    EXPECT_EQ(v, (QVariantList{5, QVariant::fromValue(*Money::parse(u"1.5")), QStringLiteral("t"), QString()}));
}

} // namespace
} // namespace kel::pos::test
