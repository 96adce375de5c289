// A reservation taken into a bill on the real program ("Брони", Enter on it; the scan bus driver
// plays the cashier), the program ended before the payment, and started again: the start removes
// the unfinished bill and the reservation is whole again (its lines, its marking code, its status,
// read back by isql), listed in "Забронированные товары" with its code held. Ended by SIGKILL as a
// power cut would, then by the session's SIGTERM (status 0).
#include "Isql.h"
#include "SaleWindowProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr qint64 kReserve = 8600000001LL;
const QString kSgtin = QStringLiteral("04603203000035SER0000000003");
// The code of the Кагоцел pack as the scanner reads its symbol (the bus script sends <GS> as 0x1D).
const QString kScanned = QStringLiteral("010460320300003521SER0000000003<GS>91EE06<GS>92c2lnbmF0dXJl");

class SaleWindowReserveEndTest : public SaleWindowProgramFixture {
protected:
    void SetUp() override
    {
        Prepare(QStringLiteral("reserve-end"), "_reserveend");
        if (HasFatalFailure())
            return;
        pharmacy = dir + QStringLiteral("/pharmacy.fdb");
        reserveFile = dir + QStringLiteral("/press-ctrl-r");
        // Register 101 lists the reservations of department 11, where only this one is held: a
        // pack of Кагоцел with its code and two sticking plasters for Кузнецов Иван.
        kel::test::isqlRowsUtf8(pharmacy, QStringLiteral(
            "update or insert into KM_DEPS (POS_ID, DEP_ID) values (101, 11) matching (POS_ID, DEP_ID);"
            "update DOCS set STATUS = 3 where DOCTYPE = 17;"
            "insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, STOCKDATE, CREATEDATE, USER_ID, DEP_ID, STATUS) "
            "  values (%1, 17, 17, 'Б-77', current_date, current_date, current_timestamp, 21, 11, 2);"
            "insert into RESERVE (DOC_ID, FIO, PHONE, START_TIME, POS_ID, CREATOR) "
            "  values (%1, 'Кузнецов Иван', '+79270000077', current_timestamp, 101, 'Касса');"
            "insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS) "
            "  values (%1, 1, 200000003223, -1, 1, 280.00, 280.00, 220.00, 10);"
            "insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS) "
            "  values (%1, 2, 200000003205, -2, 1, 7.50, 7.50, 5.00, 10);"
            "insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (%1, 1, '%2');"
            "commit").arg(kReserve).arg(kSgtin));
    }
    // The reservation as isql reads it: its status, lines and codes.
    QStringList reservation() const
    {
        return kel::test::isqlRows(pharmacy, QStringLiteral(
            "select x.T from ("
            "  select 1 as K, 'status ' || d.STATUS as T from DOCS d where d.DOC_ID = %1"
            "  union all select 2, 'line ' || di.NUM || ' ' || di.IID || ' ' || di.QTTY || ' ' || di.ASUM"
            "    from DOCITEM di where di.DOC_ID = %1"
            "  union all select 3, 'code ' || t.NUM || ' ' || t.SGTIN from DOCITEM_TAGS t where t.DOC_ID = %1) x "
            "order by x.K, x.T").arg(kReserve));
    }
    // The bills that took the reservation: "status lines code".
    QStringList takers() const
    {
        return kel::test::isqlRows(pharmacy, QStringLiteral(
            "select d.STATUS || ' ' || (select count(*) from DOCITEM di where di.DOC_ID = d.DOC_ID) || ' ' "
            "  || coalesce((select max(t.SGTIN) from DOCITEM_TAGS t where t.DOC_ID = d.DOC_ID), '-') "
            "from DOCS d where d.REF_ID = %1").arg(kReserve));
    }
    void touch(const QString& file)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
    }
    // "Брони" pressed on the new bill: the list shows the reservation first, Enter brings its two
    // lines into the bill.
    void takeTheReservation()
    {
        touch(reserveFile);
        ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: reservations Б-77/Кузнецов Иван/"), 30000)) << qPrintable(output);
        ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 2"), 30000)) << qPrintable(output);
    }

    QString pharmacy, reserveFile;
};

TEST_F(SaleWindowReserveEndTest, EndedBeforeThePayment_TheNextStartGivesTheReservationBackWhole)
{
    const QStringList whole = reservation();
    ASSERT_EQ(whole, (QStringList{"status 2", "line 1 200000003223 -1 -280.00", "line 2 200000003205 -2 -15.00",
                                  "code 1 " + kSgtin}));
    touch(dir + QStringLiteral("/close-dialog"));

    // Taken into the bill, then the program is killed before the payment.
    start(QStringLiteral("scan-bus"), {{QStringLiteral("KEL_SCANBUS_RESERVE_FILE"), reserveFile}});
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);
    takeTheReservation();
    if (HasFatalFailure())
        return;
    ::kill(pid_t(program->processId()), SIGKILL);
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(reservation(), QStringList{"status 3"});
    EXPECT_EQ(takers(), QStringList{"0 2 " + kSgtin});

    // The next start: the reservation holds its code again, "Брони" lists it and takes it once
    // more; the session ends the program (SIGTERM) before the payment again.
    QFile::remove(reserveFile);
    start(QStringLiteral("scan-bus"), {{QStringLiteral("KEL_SCANBUS_RESERVE_FILE"), reserveFile}});
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);
    scan(kScanned);
    ASSERT_TRUE(waitForOutput(QStringLiteral("message: КИЗ %1 забронирован: бронь № Б-77, клиент Кузнецов Иван").arg(kSgtin),
                              20000))
        << qPrintable(output);
    takeTheReservation();
    if (HasFatalFailure())
        return;
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(reservation(), QStringList{"status 3"});
    EXPECT_EQ(takers(), QStringList{"0 2 " + kSgtin});

    // And at the start after that it is whole again.
    QFile::remove(reserveFile);
    start(QStringLiteral("scan-bus-state"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: state"))) << qPrintable(output);
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(reservation(), whole);
    EXPECT_TRUE(takers().isEmpty());
}

} // namespace
