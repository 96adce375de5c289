// Prepares the demo database of KelShowDataMatrix and the keldb.ini that points the program at it:
//   kel_marking_demodb <demo folder> [--testdb DIR]
//   kel_marking_demodb <demo folder> --database FILE [--testdb DIR]
//   kel_marking_demodb <demo folder> --keldb FILE [--settings FILE]
// The first form builds a new <demo folder>/pharmacy-demo.fdb from the testdb scripts, the
// re-binding and label-offset test cases left out, and points keldb.ini at it. In the second,
// FILE is a demo pharmacy already written (by ruzirizir-demo-db), which the caller moves in place
// and points keldb.ini at: the tables the program's windows read are added (the stored print
// forms included). Both add the demo's own label templates, and the first parties of every
// department get marking codes, pack counts and a deleted sale receipt to send again, and one
// code of goods with two parties is bound to the other party, to be re-bound. The third form only
// points keldb.ini at the database FILE (and the program's settings store at the second FILE).
// keldb.ini keeps what the program wrote into it (the label offsets): a key is written only when
// the file is new or the key names another value.
#include "fb/Attachment.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"
#include "ini/IniFile.h"
#include "money/Money.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <stdexcept>

#ifndef KEL_TESTDB_DIR
#error KEL_TESTDB_DIR must name the testdb folder
#endif

namespace {

using kel::fb::Params;
using kel::fb::Transaction;

constexpr int kPartiesPerDepartment = 40;
constexpr int kSchemaWithFullCodes = 1772;

// What the windows of KelShowDataMatrix read on top of a demo pharmacy: the marking tables, the
// receipt lines re-sent by the scanner emulator, the label templates' table of the offsets window
// and the documents of the movement history.
const char* const kPharmacyScripts[] = {"22-print-forms.sql", "50-marking.sql", "52-marking-entry.sql", "55-marking-history.sql"};

// Scripts whose rows are cases of the marking tests (codes with quotes in them, templates named
// for what they check), never shown by a demo: a pharmacy built from the whole schema leaves
// them out, and takes the code quantity column and label templates below instead.
const char* const kTestCaseScripts[] = {"53-marking-rebind.sql", "54-marking-labels.sql"};

// The back office's label templates the offsets window lists: the printer's offset is the
// R line (x, y in dots) of the [init] section.
struct LabelTemplate {
    const char16_t* name;
    int x;
    int y;
};
const LabelTemplate kLabelTemplates[] = {
    {u"Office\\BarCodes\\Этикетка 58x40", 250, 16},
    {u"Office\\BarCodes\\Этикетка 43x25", 80, 24},
    {u"Office\\BarCodes\\Ценник на полку 30x20", 120, 8},
};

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

// Ids of the documents are 64-bit (above 2^31 in the demo data).
qint64 maxOf(Transaction& tr, const QString& table, const QString& column)
{
    const auto r = tr.query(QStringLiteral("select coalesce(max(%1), 0) from %2").arg(column, table));
    return r[0][0].asInt64();
}

// The quantity a code still holds, in packs (below 1 once a pack is partly sold), which the
// re-binding window reads.
void addCodeQuantity(const kel::fb::Attachment& att)
{
    Transaction tr(att);
    const auto column = tr.query(QStringLiteral("select count(*) from RDB$RELATION_FIELDS "
                                                "where RDB$RELATION_NAME = 'TAG_STOCK' and RDB$FIELD_NAME = 'QTTY'"));
    if (column[0][0].asInt() == 0)
        tr.execute(QStringLiteral("alter table TAG_STOCK add QTTY numeric(15,3)"));
    tr.commit();
}

// The history script makes TAG_STOCK_V of every column TAG_STOCK has then, and the register's
// local copy of the view has QTTY: the column goes in before that script runs, never after.
void runSchemaFile(kel::fb::ScriptRunner& runner, const kel::fb::Attachment& att, const QString& schema, const QString& name)
{
    if (name == QLatin1String("55-marking-history.sql"))
        addCodeQuantity(att);
    runner.runFile(schema + QLatin1Char('/') + name);
}

void addLabelTemplates(const kel::fb::Attachment& att)
{
    Transaction tr(att);
    for (const LabelTemplate& t : kLabelTemplates) {
        const QByteArray form = QStringLiteral("[Init]\r\nq464\r\nR %1,%2\r\n[Print]\r\nP1\r\n").arg(t.x).arg(t.y).toLatin1();
        tr.execute(QStringLiteral("update or insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME) "
                                  "values (?, ?, 0, current_timestamp) matching (REP_NAME)"),
                   {QString::fromUtf16(t.name), form});
    }
    tr.commit();
}

void insertCode(Transaction& tr, const Params& values)
{
    tr.execute(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG, "
                              "QTTY, PACKQTTY, PACK_STOCK) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               values);
}

// The code as a label holds it: GTIN, serial and the two verification parts.
QString fullCode(const QString& gtin, const QString& serial, CodeMaker& make)
{
    const QString key = make.keyId();
    const QString check = make.verification();
    return QStringLiteral("01") + gtin + QStringLiteral("21") + serial + QStringLiteral("[GS]91") + key + QStringLiteral("[GS]92")
           + check;
}

// A party of marked goods in stock in a department.
struct Party {
    int dep = 0;
    qint64 iid = 0;
    int med_id = 0;
    int divisor = 1;
};

// The code that lies with one party but is recorded under the SID of another party of the same
// goods, and the two parties: what the marking guide re-binds.
struct StrayCode {
    QString sgtin;         // empty when none was made
    qint64 recorded = 0;   // the party whose SID the code is recorded under
    qint64 belongs = 0;    // the party it lies with, whose SID binding writes
};

// The deleted sale receipt's DOC_ID, the same in every demo database: the marking guide names
// it for the scanner emulator's "Добавить позиции из чека по DOC_ID".
constexpr qint64 kDeletedReceipt = 9040001;

// Binding writes only a SID of twelve digits, the form real parties have: the second party of the
// goods gets such an IID, and one code of its own beside the stray one.
constexpr qint64 kSecondPartyBase = 240000000000;
const QString kStraySerial = QStringLiteral("DEMOREBIND001");

StrayCode addStrayCode(Transaction& tr, int node, const Party& first, int part_id, CodeMaker& make)
{
    const qint64 second = kSecondPartyBase + first.med_id;
    if (tr.query(QStringLiteral("select count(*) from ITEMS where IID = ?"), {second})[0][0].asInt() != 0)
        return {};
    tr.execute(QStringLiteral("insert into ITEMS (IID, SID, MED_ID, DIVISOR, PART_ID, RPRICE, SERIA, BAD, HAS_TAGS) "
                              "select ?, ?, MED_ID, DIVISOR, ?, RPRICE, ?, 0, 1 from ITEMS where IID = ?"),
               {second, second, part_id, QStringLiteral("S%1").arg(250000 + first.med_id % 9999), first.iid});
    tr.execute(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (?, ?, ?, ?)"),
               {first.dep, second, first.med_id, 2 * first.divisor});
    const QString gtin = gtinFor(first.med_id);
    const QString own = make.serial();
    insertCode(tr, {node, gtin + own, second, QStringLiteral("A"), kel::fb::Value(), kel::fb::Value(),
                    fullCode(gtin, own, make), 1.0, 1, 1});
    insertCode(tr, {node, gtin + kStraySerial, first.iid, QStringLiteral("A"), kel::fb::Value(), kel::fb::Value(),
                    fullCode(gtin, kStraySerial, make), 1.0, 1, 1});
    return {gtin + kStraySerial, first.iid, second};
}

// Days between the newest invoice and today: older than the demo pharmacy's documents.
constexpr int kInvoiceAge = 95;

// The demo pharmacy's documents as a back office leaves them: those with a close date closed, and
// each marked party's arrival in every department that holds it, on its invoice's day, so that
// its history adds up to its stock. The pharmacy's own trade begins with stock that came by no
// document; that stock is what the invoice brings.
void addIncomingInvoices(Transaction& tr, int node)
{
    tr.execute(QStringLiteral("update DOCS set STATUS = 2 where STATUS = 0 and CLOSEDATE is not null"));
    const auto rows = tr.query(
        QStringLiteral("select s.DEP_ID, s.IID, s.QTTY, i.DIVISOR, p.PART_ID, p.INVOICE_DATE, "
                       "(select coalesce(sum(l.QTTY), 0) from DOCITEM l join DOCS d on d.DOC_ID = l.DOC_ID "
                       " where l.IID = s.IID and d.DEP_ID = s.DEP_ID and d.STATUS <> 3 and d.CLOSEDATE is not null) "
                       "from STOCK s join ITEMS i on i.IID = s.IID join PARTIES p on p.PART_ID = i.PART_ID "
                       "join DEPARTMENT dp on dp.DEP_ID = s.DEP_ID "
                       "where i.SID is not null and dp.NODE_ID = ? order by s.DEP_ID, p.PART_ID, s.IID"),
        {node});
    qint64 doc = maxOf(tr, QStringLiteral("DOCS"), QStringLiteral("DOC_ID"));
    qint64 line = maxOf(tr, QStringLiteral("DOCITEM"), QStringLiteral("DOCITEM_ID")) + 1;
    int dep = 0;
    int invoice = 0;
    int num = 0;
    for (const auto& r : rows) {
        const qint64 arrived = (r[2].isNull() ? 0 : r[2].asInt64()) - r[6].asInt64();
        if (arrived <= 0)
            continue;
        // One document per invoice and department, a line per party.
        if (r[0].asInt() != dep || r[4].asInt() != invoice) {
            dep = r[0].asInt();
            invoice = r[4].asInt();
            num = 0;
            const QDateTime when(r[5].asDate(), QTime(9, 0));
            tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, STATUS, DEP_ID, STOCKDATE, CLOSEDATE, DOCDATE, "
                                      "CREATEDATE, REF_ID) values (?, 1, 2, ?, ?, ?, ?, ?, 0)"),
                       {++doc, dep, when, when, when.date(), when});
        }
        const int divisor = r[3].isNull() || r[3].asInt() <= 0 ? 1 : r[3].asInt();
        tr.execute(QStringLiteral("insert into DOCITEM (DOCITEM_ID, DOC_ID, NUM, IID, QTTY, DIVISOR) values (?, ?, ?, ?, ?, ?)"),
                   {line++, doc, ++num, r[1].asInt64(), arrived, divisor});
    }
}

struct DemoResult {
    int codes = 0;
    qint64 receipt = 0;   // the deleted sale receipt, 0 when no department has codes
    StrayCode stray;
};

// Gives the first parties in stock of every department of the node the codes a marking-code
// utility shows: codes accepted and handed out, partly sold, gone out, one on another node, and
// one recorded under the wrong party; then the documents the movement history lists, and a
// deleted sale receipt of marked goods.
DemoResult addMarkingCodes(const kel::fb::Attachment& att, bool pharmacy_documents)
{
    Transaction tr(att);
    const auto org = tr.query(QStringLiteral("select NODE_ID from ORGANIZATION"));
    const int node = org.empty() ? 1 : org[0][0].asInt();
    tr.execute(QStringLiteral("update ORGANIZATION set SYSVERNO = ?"), {kSchemaWithFullCodes});
    tr.execute(QStringLiteral("update DEPARTMENT set NODE_ID = ? where NODE_ID is null"), {node});

    const int partner0 = int(maxOf(tr, QStringLiteral("PARTNERS"), QStringLiteral("PARTNER_ID"))) + 1;
    const QString partners[] = {QStringLiteral("ООО \"Пульс\""), QStringLiteral("ЗАО \"Катрен\""),
                                QStringLiteral("АО \"Протек\"")};
    for (int i = 0; i < 3; ++i)
        tr.execute(QStringLiteral("insert into PARTNERS (PARTNER_ID, PARTNER_NAME) values (?, ?)"), {partner0 + i, partners[i]});
    const int party0 = int(maxOf(tr, QStringLiteral("PARTIES"), QStringLiteral("PART_ID"))) + 1;
    // The invoices came before the pharmacy's documents of the last 91 days: a party's
    // history opens with its incoming invoice.
    for (int i = 0; i < 6; ++i) {
        tr.execute(QStringLiteral("insert into PARTIES (PART_ID, PARTNER_ID, INVOICE_NUM, INVOICE_DATE) values (?, ?, ?, ?)"),
                   {party0 + i, partner0 + i % 3, QStringLiteral("ПН-%1").arg(2400 + i * 17),
                    QDate::currentDate().addDays(-kInvoiceAge - 3 * i)});
    }

    CodeMaker make;
    DemoResult result;
    int& codes = result.codes;
    struct Sold {
        int dep = 0;
        qint64 iid = 0;
        int divisor = 1;
        QString sgtin;
    };
    std::vector<Sold> sold;   // the first accepted code of each department's first parties
    Party first;              // the first department's first party
    const auto deps = tr.query(QStringLiteral("select DEP_ID from DEPARTMENT where NODE_ID = ? order by DEP_ID"), {node});
    for (const auto& dep : deps) {
        const auto parties = tr.query(
            QStringLiteral("select first %1 s.IID, s.QTTY, i.MED_ID, i.DIVISOR from STOCK s join ITEMS i on i.IID = s.IID "
                           "where s.DEP_ID = ? and i.SID is null and s.QTTY > 0 order by s.QTTY desc, s.IID")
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
            if (first.iid == 0)
                first = {dep[0].asInt(), iid, medId, divisor};
            const QString gtin = gtinFor(medId);
            const int packs = std::clamp(qtty / divisor, 1, 12);
            for (int j = 0; j < packs + 2; ++j) {
                const QString state = j < packs ? (j % 7 == 6 ? QStringLiteral("P") : QStringLiteral("A"))
                                                : (j == packs ? QStringLiteral("F") : QStringLiteral("T"));
                const QString serial = make.serial();
                const QString full = fullCode(gtin, serial, make);
                const bool stored = k % 4 != 3;
                // A code stands for one pack; a partly sold one holds half of it.
                const bool active = state == QLatin1String("A") || state == QLatin1String("P");
                const double left = state == QLatin1String("A") ? 1.0 : state == QLatin1String("P") ? 0.5 : 0.0;
                const int codeNode = j == 1 && k % 5 == 0 ? node + 1 : node;
                insertCode(tr, {codeNode, gtin + serial, iid, state,
                                state == QLatin1String("P") ? kel::fb::Value(QStringLiteral("Вскрыта упаковка")) : kel::fb::Value(),
                                state == QLatin1String("P") && k % 3 == 0 ? kel::fb::Value(QStringLiteral("Повреждена упаковка"))
                                                                           : kel::fb::Value(),
                                stored ? kel::fb::Value(full) : kel::fb::Value(), left, 1, active ? 1 : 0});
                if (j == 0 && k < 3 && codeNode == node)
                    sold.push_back({dep[0].asInt(), iid, divisor, gtin + serial});
                ++codes;
            }
            ++k;
        }
    }

    if (first.iid != 0) {
        result.stray = addStrayCode(tr, node, first, party0 + 5, make);
        codes += result.stray.sgtin.isEmpty() ? 0 : 2;
    }

    // The pharmacy's own documents as the movement history reads them: a line number, the day
    // of the document and of its creation. STOCKDATE is a date in some schemas and a timestamp
    // in others: cast either way.
    tr.execute(QStringLiteral("update DOCITEM set NUM = DOCITEM_ID where NUM is null"));
    tr.execute(QStringLiteral("update DOCS set REF_ID = coalesce(REF_ID, 0), DOCDATE = coalesce(DOCDATE, cast(STOCKDATE as date)), "
                              "CREATEDATE = coalesce(CREATEDATE, cast(STOCKDATE as timestamp))"));

    if (pharmacy_documents)
        addIncomingInvoices(tr, node);

    // A deleted sale receipt of the first department with codes: one pack of each of its first
    // parties, with their codes, for the scanner emulator to send again.
    if (!sold.empty()) {
        const qint64 doc = kDeletedReceipt;
        if (tr.query(QStringLiteral("select count(*) from DOCS where DOC_ID = ?"), {doc})[0][0].asInt() != 0)
            throw std::runtime_error(QStringLiteral("DOC_ID %1 of the deleted sale receipt is taken").arg(doc).toStdString());
        qint64 line = maxOf(tr, QStringLiteral("DOCITEM"), QStringLiteral("DOCITEM_ID")) + 1;
        const QDateTime when = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 30));
        tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS, DEP_ID, STOCKDATE, CLOSEDATE, DOCDATE, "
                                  "CREATEDATE, REF_ID) values (?, 40, 40, 3, ?, ?, ?, ?, ?, 0)"),
                   {doc, sold.front().dep, when, when, when.date(), when});
        int num = 1;
        for (const Sold& s : sold) {
            if (s.dep != sold.front().dep)
                continue;
            tr.execute(QStringLiteral("insert into DOCITEM (DOCITEM_ID, DOC_ID, NUM, IID, QTTY, DIVISOR) values (?, ?, ?, ?, ?, ?)"),
                       {line++, doc, num, s.iid, -s.divisor, s.divisor});
            tr.execute(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (?, ?, ?)"), {doc, num, s.sgtin});
            ++num;
        }
        result.receipt = doc;
    }
    tr.commit();
    return result;
}

// Points <folder>/keldb.ini at the database and, when one is named, the settings store's file.
// Every other line stays: the program keeps the label offsets there.
bool pointKeldbIni(const QString& folder, const QString& database, const QString& settings)
{
    const QString name = folder + QStringLiteral("/keldb.ini");
    QString error;
    auto ini = kel::IniFile::load(name, &error);
    // A new file in UTF-8, which holds any folder's name.
    if (ini && !ini->exists())
        ini = kel::IniFile::parse(QByteArray("\xEF\xBB\xBF"), name);
    auto point = [&](const QString& section, const QString& key, const QString& value) {
        if (value.isEmpty() || (ini->hasKey(section, key) && ini->readString(section, key) == value))
            return true;
        return ini->writeString(section, key, value, &error);
    };
    if (!ini || !point(QStringLiteral("Db"), QStringLiteral("Path"), database)
        || !point(QStringLiteral("Settings"), QStringLiteral("File"), settings)
        || (ini->isModified() && !ini->saveAs(name, &error))) {
        std::fprintf(stderr, "kel_marking_demodb: %s: %s\n", qPrintable(name), qPrintable(error));
        return false;
    }
    return true;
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
    const QCommandLineOption keldb(QStringLiteral("keldb"), QStringLiteral("только keldb.ini: база, которую он называет"),
                                   QStringLiteral("FILE"));
    const QCommandLineOption settings(QStringLiteral("settings"), QStringLiteral("файл настроек программы для keldb.ini"),
                                      QStringLiteral("FILE"));
    parser.addOptions({database, testdb, keldb, settings});
    parser.process(app);
    if (parser.positionalArguments().size() != 1 || (parser.isSet(keldb) && parser.isSet(database)))
        parser.showHelp(2);

    const QString folder = QDir(parser.positionalArguments().first()).absolutePath();
    const QString schema = parser.value(testdb);
    QDir().mkpath(folder);
    if (parser.isSet(keldb))
        return pointKeldbIni(folder, QFileInfo(parser.value(keldb)).absoluteFilePath(), parser.value(settings)) ? 0 : 1;
    QString path;
    try {
        kel::fb::ConnectParams params;
        params.user = QStringLiteral("SYSDBA");
        kel::fb::Attachment att;
        if (parser.isSet(database)) {
            path = QFileInfo(parser.value(database)).absoluteFilePath();
            params.database = path;
            att = kel::fb::Attachment::attach(params);
            kel::fb::ScriptRunner runner(att);
            for (const char* script : kPharmacyScripts)
                runSchemaFile(runner, att, schema, QLatin1String(script));
        } else {
            path = folder + QStringLiteral("/pharmacy-demo.fdb");
            QFile::remove(path);
            params.database = path;
            att = kel::fb::Attachment::create(params);
            kel::fb::ScriptRunner runner(att);
            for (const QString& name : QDir(schema).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
                if (std::none_of(std::begin(kTestCaseScripts), std::end(kTestCaseScripts),
                                 [&](const char* test_case) { return name == QLatin1String(test_case); }))
                    runSchemaFile(runner, att, schema, name);
            }
        }
        addLabelTemplates(att);
        // A pharmacy made by ruzirizir-demo-db gets the documents a back office would have
        // left; the test schema's documents are cases of their own and stay as they are.
        const DemoResult added = addMarkingCodes(att, parser.isSet(database));
        att.detach();
        QTextStream out(stdout);
        out << path << QStringLiteral(": ") << added.codes << QStringLiteral(" marking codes added");
        if (added.receipt != 0)
            out << QStringLiteral(", deleted sale receipt ") << added.receipt;
        if (!added.stray.sgtin.isEmpty())
            out << QStringLiteral(", code ") << added.stray.sgtin << QStringLiteral(" of party ") << added.stray.belongs
                << QStringLiteral(" recorded under ") << added.stray.recorded;
        out << Qt::endl;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kel_marking_demodb: %s\n", e.what());
        return 1;
    }

    // A pharmacy made elsewhere is pointed at by its caller, once it is in place.
    if (parser.isSet(database))
        return 0;
    return pointKeldbIni(folder, path, parser.value(settings)) ? 0 : 1;
}
