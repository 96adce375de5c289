// Writes the demo pharmacy database for ruzirizir with the embedded engine:
//   ruzirizir-demo-db <database.fdb> [--plans N] [--keys N] [--seed N] [--testdb DIR]
#include "DemoPharmacy.h"

#include "fb/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

// Exit codes: 0 when the database is written, 1 when the file is in the way or the engine fails, 2
// for bad arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Создает демонстрационную базу аптечной сети для ruzirizir."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("database"), QStringLiteral("файл новой базы (.fdb)"));
    const QCommandLineOption plans(QStringLiteral("plans"), QStringLiteral("число аптек и их планов"), QStringLiteral("N"), QStringLiteral("8"));
    const QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("строк в плане"), QStringLiteral("N"), QStringLiteral("800"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("начальное число"), QStringLiteral("N"), QStringLiteral("20240917"));
    const QCommandLineOption testdb(QStringLiteral("testdb"), QStringLiteral("папка схемы"), QStringLiteral("DIR"), QStringLiteral(KEL_TESTDB_DIR));
    const QCommandLineOption replace(QStringLiteral("replace"), QStringLiteral("заменить существующий файл"));
    parser.addOptions({plans, keys, seed, testdb, replace});
    parser.process(app);
    // showHelp ends the process with code 2, so first() below has an element to return.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QString path = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    if (QFileInfo::exists(path)) {
        if (!parser.isSet(replace)) {
            std::fprintf(stderr, "%s already exists (use --replace)\n", qPrintable(path));
            return 1;
        }
        QFile::remove(path);
    }
    kel::shortage::DemoPharmacyOptions o;
    o.plans = parser.value(plans).toInt();
    o.keys_per_plan = parser.value(keys).toInt();
    o.seed = parser.value(seed).toUInt();
    // toInt gives 0 for text that is not a number, so "--plans abc" stops here as well. The seed
    // is not checked: bad text becomes 0, which is a usable seed.
    if (o.plans < 1 || o.keys_per_plan < 1) {
        std::fprintf(stderr, "--plans and --keys must be positive numbers\n");
        return 2;
    }
    try {
        kel::fb::Attachment att = kel::shortage::create_demo_database(path, parser.value(testdb));
        const auto demo = kel::shortage::fill_demo_pharmacy(att, o);
        // Detached inside the try, so an error thrown while closing takes the same path as one
        // while filling. The printed counts come from demo, which does not need the connection.
        att.detach();
        std::printf("%s: %d plans, %d goods, %d documents, %d lines, report date %s\n", qPrintable(path),
                    int(demo.plans.size()), demo.goods, demo.documents, demo.document_lines,
                    qPrintable(demo.report_date.toString(QStringLiteral("dd.MM.yyyy"))));
    } catch (const kel::fb::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // att belongs to the try block and is destroyed by now, so the half-filled file is removed
        // after it. Left in place, the file would stop the next run at the existence check.
        QFile::remove(path);
        return 1;
    }
    return 0;
}
