#pragma once
// The KelPos demo on the real program: a register folder over copies of the databases
// scripts/demo-kelpos-db makes, KelPos under its scan-bus test driver, codes sent over the bus as
// KelShowDataMatrix sends them, the driver's output read line by line.
//   InstallDemo("x");  start("scan-bus");  send({markedCode().second, kPlaster});  pressF9();
#include "DemoDatabases.h"
#include "Isql.h"
#include "SaleWindowProgramFixture.h"

#include <utility>

inline const QString kPlaster = QStringLiteral("2000000032054");   // the sticking plaster's in-store code

class DemoSaleFixture : public SaleWindowProgramFixture {
protected:
    void SetUp() override { ASSERT_TRUE(MadeDemo().made) << MadeDemo().log.toStdString(); }

    // A register of the demo: copies of its pharmacy database and its own file.
    void InstallDemo(const QString& name)
    {
        Install(name, "_" + name.toLatin1(), MadeDemo().pharmacy(), MadeDemo().registerFile());
    }
    QString pharmacy() const { return dir + QStringLiteral("/pharmacy.fdb"); }
    QString localFile() const { return dir + QStringLiteral("/DB/KelPos.fdb"); }

    // A pack of department 11 with its code in stock, as KelShowDataMatrix lists it: the code's
    // SGTIN and the whole code it sends ("<GS>" for the group separators).
    std::pair<QString, QString> markedCode() const
    {
        const QStringList rows = kel::test::isqlRows(
            pharmacy(), QStringLiteral("select first 1 ts.SGTIN || '|' || ts.FULL_TAG from TAG_STOCK ts "
                                       "join ITEMS i on i.IID = ts.SID join STOCK s on s.IID = i.IID and s.DEP_ID = 11 "
                                       "where ts.STATE = 'A' and ts.FULL_TAG is not null and s.QTTY >= coalesce(i.DIVISOR, 1) "
                                       "and ts.NODE_ID = (select NODE_ID from ORGANIZATION) order by ts.SID, ts.SGTIN"));
        const QStringList parts = rows.value(0).split(u'|');
        if (parts.size() != 2)
            return {};
        return {parts[0], QString(parts[1]).replace(QStringLiteral("[GS]"), QStringLiteral("<GS>"))};
    }

    // The driver started in `mode` with the sale's settings ("name=value"), the cashier logged
    // on from the command line unless `logon` is false.
    void start(const QString& mode, const QStringList& settings = {}, bool logon = true)
    {
        program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The manual code dialog is closed at once: the codes come over the bus.
        QFile close(dir + QStringLiteral("/close-dialog"));
        ASSERT_TRUE(close.open(QIODevice::WriteOnly));
        close.close();
        env.insert(QStringLiteral("KEL_SCANBUS_CLOSE_FILE"), close.fileName());
        env.insert(QStringLiteral("KEL_SCANBUS_F9_FILE"), dir + QStringLiteral("/press-f9"));
        for (const QString& s : settings)
            env.insert(s.section(u'=', 0, 0), s.section(u'=', 1));
        program->setProcessEnvironment(env);
        program->setWorkingDirectory(dir);
        output.clear();
        QStringList args{mode};
        if (logon)
            args << QStringLiteral("-user") << QStringLiteral("SYSDBA") << QStringLiteral("-pass") << QStringLiteral("kassa-1");
        program->start(exe, args);
        ASSERT_TRUE(program->waitForStarted(10000));
    }
    void send(const QStringList& codes)
    {
        QProcess python;
        python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(kBusScript), busFolder()} + codes);
        ASSERT_TRUE(python.waitForFinished(30000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    void pressF9()
    {
        QFile press(dir + QStringLiteral("/press-f9"));
        ASSERT_TRUE(press.open(QIODevice::WriteOnly));
    }
    // The guide's demo sale from the start of the program: the cashier shift opened, the marked
    // code and the plaster sent over the bus, F9, 500 in cash and the rest by card; it waits for
    // the next bill (with closeShifts, for both shifts closed after it). The output holds what
    // came from F9 on.
    void demoSale(const QString& code, bool closeShifts)
    {
        QStringList settings{QStringLiteral("KEL_SCANBUS_PAY_CASH=500"), QStringLiteral("KEL_SCANBUS_PAY_CARD=rest")};
        if (closeShifts)
            settings << QStringLiteral("KEL_SCANBUS_CLOSE_SHIFTS=1");
        start(QStringLiteral("scan-bus"), settings);
        ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);
        send({code, kPlaster});
        ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 2"), 30000)) << qPrintable(output);
        output.clear();
        pressF9();
        ASSERT_TRUE(waitForOutput(closeShifts ? QStringLiteral("scan-bus: shifts closed user 1 register 1")
                                              : QStringLiteral("scan-bus: lines 0"),
                                  60000))
            << qPrintable(output);
    }
    // The lines of the output starting with the label, without it.
    QStringList linesStarting(const QString& label) const
    {
        QStringList out;
        for (const QString& line : output.split(u'\n'))
            if (line.startsWith(label))
                out << line.mid(label.size()).trimmed();
        return out;
    }
    void stop()
    {
        program->terminate();
        ASSERT_TRUE(program->waitForFinished(30000)) << qPrintable(output);
    }
    // Today's sale bills of the database: status, lines (party, parts, code) and payment.
    static QStringList sales(const QString& database)
    {
        return kel::test::isqlRows(database, QStringLiteral(
            "select d.STATUS || ' ' || i.IID || ' ' || i.QTTY || ' ' || coalesce(t.SGTIN, '-') "
            "from DOCITEM_V i join DOCS d on d.DOC_ID = i.DOC_ID "
            "left join DOCITEM_TAGS t on t.DOC_ID = i.DOC_ID and t.NUM = i.NUM "
            "where d.SUBTYPE = 40 and d.CREATEDATE >= current_date order by d.DOC_ID, i.NUM"));
    }
};

