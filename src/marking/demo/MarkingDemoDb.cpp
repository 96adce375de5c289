// Prepares the demo database of KelShowDataMatrix and the keldb.ini that points the program at it:
//   kel_marking_demodb <demo folder> [--database FILE] [--testdb DIR]
// With --database, FILE is a demo pharmacy already written (by ruzirizir-demo-db): the marking
// tables are added and the first parties of every department get marking codes. Without it a
// new <demo folder>/pharmacy-demo.fdb is built from every testdb/*.sql, the test fixture included.
#include "fb/Attachment.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"
#include "ini/IniFile.h"
#include "money/Money.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <random>

#ifndef KEL_TESTDB_DIR
#error KEL_TESTDB_DIR must name the testdb folder
#endif

namespace {

using kel::fb::Params;
using kel::fb::Transaction;

constexpr int kPartiesPerDepartment = 40;
constexpr int kSchemaWithFullCodes = 1772;

const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class CodeMaker {
public:
    QString pick(const char* alphabet, int alphabetSize, int length)
    {
        QString s;
        std::uniform_int_distribution<int> d(0, alphabetSize - 1);
        for (int i = 0; i < length; ++i)
            s += QLatin1Char(alphabet[d(rng_)]);
        return s;
    }
    QString serial() { return pick(kAlnum, 62, 13); }
    QString keyId() { return pick(kAlnum, 62, 4); }
    QString verification() { return pick(kBase64, 64, 44); }

private:
    std::mt19937 rng_{20240917};
};

// A GTIN-14 of a Russian maker for the goods, with its GS1 check digit.
QString gtinFor(int medId)
{
    const QString body = QStringLiteral("0460%1").arg(qAbs(medId) % 1000000000, 9, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 13; ++i)
        sum += body.at(12 - i).digitValue() * (i % 2 == 0 ? 3 : 1);
    return body + QString::number((10 - sum % 10) % 10);
}

int maxOf(Transaction& tr, const QString& table, const QString& column)
{
    const auto r = tr.query(QStringLiteral("select coalesce(max(%1), 0) from %2").arg(column, table));
    return r[0][0].asInt();
}

// Gives the first parties in stock of every department of the node the codes a marking-code
// utility shows: codes accepted and handed out, partly sold, gone out, one on another node.
int addMarkingCodes(const kel::fb::Attachment& att)
{
    Transaction tr(att);
    const auto org = tr.query(QStringLiteral("select NODE_ID from ORGANIZATION"));
    const int node = org.empty() ? 1 : org[0][0].asInt();
    tr.execute(QStringLiteral("update ORGANIZATION set SYSVERNO = ?"), {kSchemaWithFullCodes});
    tr.execute(QStringLiteral("update DEPARTMENT set NODE_ID = ? where NODE_ID is null"), {node});

    const int partner0 = maxOf(tr, QStringLiteral("PARTNERS"), QStringLiteral("PARTNER_ID")) + 1;
    const QString partners[] = {QStringLiteral("ООО \"Пульс\""), QStringLiteral("ЗАО \"Катрен\""),
                                QStringLiteral("АО \"Протек\"")};
    for (int i = 0; i < 3; ++i)
        tr.execute(QStringLiteral("insert into PARTNERS (PARTNER_ID, PARTNER_NAME) values (?, ?)"), {partner0 + i, partners[i]});
    const int party0 = maxOf(tr, QStringLiteral("PARTIES"), QStringLiteral("PART_ID")) + 1;
    for (int i = 0; i < 6; ++i) {
        tr.execute(QStringLiteral("insert into PARTIES (PART_ID, PARTNER_ID, INVOICE_NUM, INVOICE_DATE) values (?, ?, ?, ?)"),
                   {party0 + i, partner0 + i % 3, QStringLiteral("ПН-%1").arg(2400 + i * 17),
                    QDate::currentDate().addDays(-9 * (i + 1))});
    }

    CodeMaker make;
    int codes = 0;
    const auto deps = tr.query(QStringLiteral("select DEP_ID from DEPARTMENT where NODE_ID = ? order by DEP_ID"), {node});
    for (const auto& dep : deps) {
        const auto parties = tr.query(
            QStringLiteral("select first %1 s.IID, s.QTTY, i.MED_ID, i.DIVISOR from STOCK s join ITEMS i on i.IID = s.IID "
                           "where s.DEP_ID = ? and i.SID is null order by s.QTTY desc, s.IID")
                .arg(kPartiesPerDepartment),
            {dep[0].asInt()});
        int k = 0;
        for (const auto& p : parties) {
            const qint64 iid = p[0].asInt64();
            const int qtty = p[1].isNull() ? 0 : p[1].asInt();
            const int medId = p[2].asInt();
            const int divisor = p[3].isNull() || p[3].asInt() <= 0 ? 1 : p[3].asInt();
            const qint64 rubles = 50 + (medId * 37) % 900;
            tr.execute(QStringLiteral("update ITEMS set SID = IID, PART_ID = ?, RPRICE = ?, SERIA = ?, BAD = ?, HAS_TAGS = ? "
                                      "where IID = ?"),
                       {party0 + k % 6, kel::Money::fromRaw((rubles * 100 + 90) * 100),
                        QStringLiteral("S%1").arg(240000 + (medId * 7919) % 99999), k % 17 == 5 ? 1 : 0,
                        k % 9 == 4 ? 0 : 1, iid});
            const QString gtin = gtinFor(medId);
            const int packs = std::clamp(qtty / divisor, 1, 12);
            for (int j = 0; j < packs + 2; ++j) {
                const QString state = j < packs ? (j % 7 == 6 ? QStringLiteral("P") : QStringLiteral("A"))
                                                : (j == packs ? QStringLiteral("F") : QStringLiteral("T"));
                const QString serial = make.serial();
                const QString key = make.keyId();
                const QString check = make.verification();
                const bool stored = k % 4 != 3;
                tr.execute(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) "
                                          "values (?, ?, ?, ?, ?, ?, ?)"),
                           {j == 1 && k % 5 == 0 ? node + 1 : node, gtin + serial, iid, state,
                            state == QLatin1String("P") ? kel::fb::Value(QStringLiteral("Вскрыта упаковка")) : kel::fb::Value(),
                            state == QLatin1String("P") && k % 3 == 0 ? kel::fb::Value(QStringLiteral("Повреждена упаковка"))
                                                                       : kel::fb::Value(),
                            stored ? kel::fb::Value(QStringLiteral("01") + gtin + QStringLiteral("21") + serial
                                                    + QStringLiteral("[GS]91") + key + QStringLiteral("[GS]92") + check)
                                   : kel::fb::Value()});
                ++codes;
            }
            ++k;
        }
    }
    tr.commit();
    return codes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Готовит демонстрационную базу для KelShowDataMatrix."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("папка программы (keldb.ini)"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("готовая демонстрационная база"),
                                      QStringLiteral("FILE"));
    const QCommandLineOption testdb(QStringLiteral("testdb"), QStringLiteral("папка схемы"), QStringLiteral("DIR"),
                                    QStringLiteral(KEL_TESTDB_DIR));
    parser.addOptions({database, testdb});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QString folder = QDir(parser.positionalArguments().first()).absolutePath();
    const QString schema = parser.value(testdb);
    QDir().mkpath(folder);
    QString path;
    try {
        kel::fb::ConnectParams params;
        params.user = QStringLiteral("SYSDBA");
        kel::fb::Attachment att;
        if (parser.isSet(database)) {
            path = QFileInfo(parser.value(database)).absoluteFilePath();
            params.database = path;
            att = kel::fb::Attachment::attach(params);
            kel::fb::ScriptRunner(att).runFile(schema + QStringLiteral("/50-marking.sql"));
        } else {
            path = folder + QStringLiteral("/pharmacy-demo.fdb");
            QFile::remove(path);
            params.database = path;
            att = kel::fb::Attachment::create(params);
            kel::fb::ScriptRunner runner(att);
            for (const QString& name : QDir(schema).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
                runner.runFile(schema + QLatin1Char('/') + name);
        }
        const int codes = addMarkingCodes(att);
        att.detach();
        QTextStream(stdout) << path << QStringLiteral(": ") << codes << QStringLiteral(" marking codes added") << Qt::endl;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kel_marking_demodb: %s\n", e.what());
        return 1;
    }

    kel::IniFile ini;
    QString error;
    if (!ini.writeString(QStringLiteral("Db"), QStringLiteral("Path"), path, &error)
        || !ini.saveAs(folder + QStringLiteral("/keldb.ini"), &error)) {
        std::fprintf(stderr, "kel_marking_demodb: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
