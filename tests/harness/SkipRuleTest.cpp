// How a test program's end reaches ctest: the exit code alone says passed, failed or skipped.
// A program's output (its own lines, a child's output echoed in a failure message) never turns
// a failure into a skip. The program's own children are its disabled cases, run by the cases
// below; the ctest rules are tried on a scratch test list with the properties kel_add_gtest gave
// this very program.
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(SkipRuleChild, DISABLED_Passes) { SUCCEED(); }
TEST(SkipRuleChild, DISABLED_Skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(SkipRuleChild, DISABLED_Fails) { ADD_FAILURE() << "failed on purpose"; }

struct Ended {
    int exitCode = -1;
    QString output;
};

Ended run(const QString& program, const QStringList& args, const QString& dir,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir);
    p.start(program, args);
    Ended r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("did not finish: ") + QString::fromLocal8Bit(p.readAll());
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// This program run again on some of its child cases, with a test folder of its own.
Ended runChildren(const char* cases)
{
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/children");
    QDir().mkpath(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KEL_TEST_TMP"), dir);
    return run(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + QString::fromLatin1(cases)},
               dir, env);
}

TEST(SkipRule, ARunEndsWithTheCodeOfItsWorstCase)
{
    const int skipped = kel::test::TestEnv::SkippedExitCode;
    const struct {
        const char* cases;
        int exitCode;
    } cases[] = {
        {"SkipRuleChild.DISABLED_Passes", 0},
        {"SkipRuleChild.DISABLED_Skips", skipped},
        {"SkipRuleChild.DISABLED_Passes:SkipRuleChild.DISABLED_Skips", skipped},
        {"SkipRuleChild.DISABLED_Fails", 1},
        {"SkipRuleChild.DISABLED_Fails:SkipRuleChild.DISABLED_Skips", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cases);
        const Ended r = runChildren(c.cases);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output.toStdString();
        // Nothing but gtest's own lines speaks of the skip.
        EXPECT_FALSE(r.output.contains(QStringLiteral("KEL CASES"))) << r.output.toStdString();
    }
}

// A property's value as a quoted CMake argument (a list joined by ";").
QString cmakeArgument(const QJsonValue& value)
{
    QString text;
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& v : value.toArray())
            items << v.toVariant().toString();
        text = items.join(u';');
    } else {
        text = value.toVariant().toString();
    }
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'$', QStringLiteral("\\$"));
    return u'"' + text + u'"';
}

TEST(SkipRule, CtestTakesTheExitCodeOverAnythingPrinted)
{
    // The properties that decide a test's result, as kel_add_gtest set them for this program.
    const Ended shown = run(QStringLiteral(KEL_CTEST), {QStringLiteral("--show-only=json-v1"), QStringLiteral("-R"),
                                                      QStringLiteral("^test_harness_skip_rule$")},
                          QStringLiteral(KEL_BUILD_DIR));
    ASSERT_EQ(shown.exitCode, 0) << shown.output.toStdString();
    const QJsonArray tests = QJsonDocument::fromJson(shown.output.toUtf8()).object()[u"tests"].toArray();
    ASSERT_EQ(tests.size(), 1) << shown.output.toStdString();
    QStringList properties;
    for (const QJsonValue& p : tests[0].toObject()[u"properties"].toArray()) {
        const QString name = p[u"name"].toString();
        if (name.contains(QStringLiteral("REGULAR_EXPRESSION")) || name == QStringLiteral("SKIP_RETURN_CODE")
            || name == QStringLiteral("WILL_FAIL"))
            properties << name + u' ' + cmakeArgument(p[u"value"]);
    }
    ASSERT_FALSE(properties.isEmpty()) << shown.output.toStdString();

    // Programs that print what a skipped, passed or failed run prints, then end with a code.
    const struct {
        const char* name;
        const char* script;
        const char* result;
    } cases[] = {
        {"marker_then_fails", "echo '[ KEL CASES SKIPPED ] 1'; exit 1", "***Failed"},
        {"gtest_skip_lines_then_fails", "echo '[  SKIPPED ] 1 test, listed below:'; exit 1", "***Failed"},
        {"skip_code", "exit 77", "***Skipped"},
        {"skip_lines_then_passes", "echo '[  SKIPPED ] 1 test'; echo '[ KEL CASES SKIPPED ] 1'; exit 0", "Passed"},
        {"pass_lines_then_fails", "echo '[  PASSED  ] 3 tests.'; exit 1", "***Failed"},
    };
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/scratch-ctest");
    ASSERT_TRUE(QDir().mkpath(dir));
    QString list;
    for (const auto& c : cases) {
        list += QStringLiteral("add_test(%1 \"/bin/sh\" \"-c\" %2)\n")
                    .arg(QString::fromLatin1(c.name), cmakeArgument(QJsonValue(QString::fromLatin1(c.script))));
        list += QStringLiteral("set_tests_properties(%1 PROPERTIES %2)\n").arg(QString::fromLatin1(c.name), properties.join(u' '));
    }
    QFile file(dir + QStringLiteral("/CTestTestfile.cmake"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(list.toUtf8());
    file.close();

    const Ended ctest = run(QStringLiteral(KEL_CTEST), {}, dir);
    EXPECT_NE(ctest.exitCode, 0) << ctest.output.toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegularExpression line(QStringLiteral("Test +#\\d+: %1 \\.+ *(\\S+)").arg(QString::fromLatin1(c.name)));
        const QRegularExpressionMatch m = line.match(ctest.output);
        // ctest's own lines only: under a rule that reads the output, the scripts' texts echoed
        // here would turn this program's failure into a skip.
        ASSERT_TRUE(m.hasMatch()) << ctest.output.toStdString();
        EXPECT_EQ(m.captured(1).toStdString(), c.result) << ctest.output.toStdString();
    }
}

} // namespace
