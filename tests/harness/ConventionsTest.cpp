// What every test program keeps to, checked on the test sources and the harness itself:
//  - no Qt test macro (QVERIFY, QCOMPARE, QTRY_VERIFY, QFAIL...) where GoogleTest runs: inside a
//    GoogleTest case such a macro returns from the function on failure without telling
//    GoogleTest, so the case passes and skips the checks after it. Read from the sources, code
//    only (comments and string literals left out), so one put back fails here whether or not it
//    would ever fail where it stands.
//  - GoogleTest prints Qt's texts as text (QtPrinters.h, in every test program).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier that ends just before text[at] ("" when none).
std::string WordBefore(const std::string& text, std::size_t at)
{
    std::size_t from = at;
    while (from > 0 && IsWordChar(text[from - 1]))
        --from;
    return text.substr(from, at - from);
}

// The source with its comments and the contents of its string and character literals blanked
// (line breaks kept, so lines and columns stay where they were).
std::string CodeOnly(const std::string& text)
{
    std::string out = text;
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < out.size(); ++i)
            if (out[i] != '\n')
                out[i] = ' ';
    };
    const std::size_t n = text.size();
    // A quoted literal from its opening quote at from to its closing one (or the line's end);
    // the place after it.
    const auto quoted = [&](std::size_t from) {
        std::size_t j = from + 1;
        while (j < n && text[j] != text[from] && text[j] != '\n')
            j += text[j] == '\\' ? 2 : 1;
        blank(from, std::min(j + 1, n));
        return j + 1;
    };
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const std::size_t end = text.find('\n', i);
            blank(i, end == std::string::npos ? n : end);
            i = end == std::string::npos ? n : end;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? n : end + 2;
            blank(i, stop);
            i = stop;
        } else if (c == '"') {
            const std::string prefix = WordBefore(text, i);
            if (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR") {
                // R"delimiter( ... )delimiter"
                const std::size_t open = text.find('(', i + 1);
                if (open == std::string::npos) {
                    blank(i, n);
                    break;
                }
                const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
                const std::size_t end = text.find(close, open + 1);
                const std::size_t stop = end == std::string::npos ? n : end + close.size();
                blank(i, stop);
                i = stop;
                continue;
            }
            i = quoted(i);
        } else if (c == '\'') {
            // A digit separator (1'000) stands between two characters of a number.
            const std::string prefix = WordBefore(text, i);
            const bool literal = prefix.empty() || prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
            if (!literal) {
                ++i;
                continue;
            }
            i = quoted(i);
        } else {
            ++i;
        }
    }
    return out;
}

struct MacroUse {
    std::string file;   // relative to the root
    int line = 0;
    std::string macro;
};

// Every use of a Qt test macro in the code of the sources under root.
std::vector<MacroUse> FindQtTestMacros(const fs::path& root, int* filesRead = nullptr)
{
    static const std::regex macro(
        R"re(\b(QVERIFY2?|QVERIFY_THROWS_[A-Z_]+|QVERIFY_EXCEPTION_THROWN|QCOMPARE(_[A-Z]{2})?|QTRY_[A-Z0-9_]+|QFAIL|QSKIP|QEXPECT_FAIL|QFETCH(_GLOBAL)?|QTEST|QWARN|QBENCHMARK(_ONCE)?|QTEST_[A-Z_]+)\b)re");
    std::vector<MacroUse> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc"))
            continue;
        if (filesRead)
            ++*filesRead;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::istringstream code(CodeOnly(text.str()));
        std::string line;
        for (int n = 1; std::getline(code, line); ++n)
            for (std::sregex_iterator m(line.begin(), line.end(), macro), end; m != end; ++m)
                found.push_back({e.path().lexically_relative(root).string(), n, m->str(1)});
    }
    return found;
}

std::string Describe(const std::vector<MacroUse>& uses)
{
    std::string s;
    for (const MacroUse& u : uses)
        s += "  " + u.file + ":" + std::to_string(u.line) + " " + u.macro + "\n";
    return s;
}

TEST(QtTestMacros, NoneInTheTestSources)
{
    const fs::path root = fs::path(KEL_TESTS_SOURCE_DIR).lexically_normal();
    int read = 0;
    const auto found = FindQtTestMacros(root, &read);
    EXPECT_TRUE(found.empty()) << "Qt test macros, which report nothing to GoogleTest (wait with kel::test::WaitFor and "
                                  "assert with GoogleTest's macros):\n"
                               << Describe(found);
    // The check read the tree (a moved folder would pass unread): this file among them.
    EXPECT_GT(read, 100);
    EXPECT_TRUE(fs::exists(root / "harness" / "ConventionsTest.cpp"));
}

// A small tree: each use in code is named with its line; names in comments and literals, Qt's
// test functions and longer names are not uses.
TEST(QtTestMacros, EachUseInCodeIsNamedAndNothingElse)
{
    const fs::path root = fs::temp_directory_path() / ("kel_conventions_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "pos" / "salewin");
    const auto write = [&](const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; };
    write("pos/salewin/Uses.cpp",
          "TEST(A, B)\n"
          "{\n"
          "    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);\n"
          "    int x = 1'000; QVERIFY(x);\n"
          "    QCOMPARE(a, b); QCOMPARE_EQ(a, b);\n"
          "    if (!ok) QFAIL(\"no\");\n"
          "    const char* s = \"}\"; QSKIP(\"later\");\n"
          "}\n");
    write("pos/salewin/Steps.h",
          "auto steps = [&](W* w) {\n"
          "    QTRY_VERIFY(w->ready());   // a dialog's step\n"
          "    QTRY_COMPARE_WITH_TIMEOUT(w->rows(), 3, 5000);\n"
          "};\n");
    write("pos/salewin/Clean.cpp",
          "// QVERIFY(x) in a comment; QCOMPARE too\n"
          "/* QTRY_VERIFY(y)\n   QFAIL(z) */\n"
          "const char* a = \"QVERIFY(x)\";\n"
          "const char* b = R\"x(QTRY_VERIFY(y) \" )\" QFAIL)x\";\n"
          "const char* c = u8\"QCOMPARE\"; char d = '\"'; char e = u'\\''; \n"
          "bool f = QTest::qWaitFor([] { return true; }) && QTest::qWaitForWindowActive(w);\n"
          "#define MY_QVERIFY(x) x\n"
          "int QVERIFYING = 0; MY_QVERIFY(QVERIFYING);\n");
    write("pos/salewin/notes.txt", "QVERIFY(x)\n");

    const auto found = FindQtTestMacros(root);
    std::vector<std::string> got;
    for (const MacroUse& u : found)
        got.push_back(u.file + ":" + std::to_string(u.line) + " " + u.macro);
    std::sort(got.begin(), got.end());
    const std::vector<std::string> expected = {
        "pos/salewin/Steps.h:2 QTRY_VERIFY",    "pos/salewin/Steps.h:3 QTRY_COMPARE_WITH_TIMEOUT",
        "pos/salewin/Uses.cpp:3 QTRY_VERIFY_WITH_TIMEOUT", "pos/salewin/Uses.cpp:4 QVERIFY",
        "pos/salewin/Uses.cpp:5 QCOMPARE",      "pos/salewin/Uses.cpp:5 QCOMPARE_EQ",
        "pos/salewin/Uses.cpp:6 QFAIL",         "pos/salewin/Uses.cpp:7 QSKIP",
    };
    EXPECT_EQ(got, expected) << Describe(found);
    fs::remove_all(root);
}

// A failure names what differs in texts as text, escapes and all.
TEST(QtPrinters, TextsPrintAsText)
{
    struct Case {
        std::string printed;
        const char* expected;
    };
    const Case cases[] = {
        {::testing::PrintToString(QStringLiteral("Пустой чек")), "\"Пустой чек\""},
        {::testing::PrintToString(QStringLiteral("a\r\nb\t\"c\\\"") + QChar(0x1B)), "\"a\\r\\nb\\t\\\"c\\\\\\\"\\x1B\""},
        {::testing::PrintToString(QString()), "\"\""},
        {::testing::PrintToString(QStringList{QStringLiteral("один"), QStringLiteral("два")}), "{ \"один\", \"два\" }"},
        {::testing::PrintToString(QByteArray("Итог 10,00\r\n")), "\"Итог 10,00\\r\\n\""},
        {::testing::PrintToString(QByteArray("\xff\x00z", 3)), "\"\\xFF\\x00z\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

} // namespace
