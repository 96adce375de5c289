// The pre-order's money when something breaks: a line that cannot be written after a card
// advance was taken (the dialog stays, the retry records the order with that advance and takes
// no second one), and the register program killed before the advance, after it and before the
// order's write, and while the order prints. The killed program is this test binary run again
// as a child (CliOrderKillChild.Run) on the fixture's databases; isql-fb reads what it left.
#include "CliOrdersFixture.h"

#include "DialogDriver.h"
#include "goods/CliOrderPosDlg.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace kel::pos::test {
namespace {

const QJsonObject kApproving{{"default", QJsonObject{{"rrn", "000000000777"}, {"auth", "AUTH77"}}}};

// The price list with two lines in the basket handed to the order dialog; steps drive it.
void RunOrderOnce(TfrmCliPriceList* w, const std::function<void(TfrmCliOrderPosDlg*)>& steps)
{
    bool ran = false;
    OnDialog<TfrmCliOrderPosDlg>([&](TfrmCliOrderPosDlg* d) {
        ran = true;
        steps(d);
        if (d->isVisible())
            d->btnCancel->click();
    });
    w->actNewOrder->trigger();
    EXPECT_TRUE(ran);
}

void FillClient(TfrmCliOrderPosDlg* d, const char* presum, int payment)
{
    d->qrOrder->FBN(u"FIO")->SetAsString(QStringLiteral("Клиентова Ольга"));
    d->qrOrder->FBN(u"DEP_ID")->SetAsInteger(11);
    d->qrOrder->FBN(u"PAYMENT")->SetAsInteger(payment);
    d->qrOrder->FBN(u"PRESUM")->SetAsMoney(M(presum));
    d->edPHONE->setFocus();
    d->edPHONE->setCursorPosition(0);
    QTest::keyClicks(d->edPHONE, QStringLiteral("9267778899"));
}

class CliOrderFaultsTest : public CliOrdersFixture {
protected:
    void SetUp() override
    {
        CliOrdersFixture::SetUp();
        NewCliOrderProc = TfrmCliOrderPosDlg::NewOrderProc;
    }
    // The advances of the test's shift.
    QString Advances() const
    {
        return QStringLiteral("select d.DOC_ID || '|' || d.SUBTYPE || '|' || b.CACHE_PAY || '|' || b.E_PAY from DOCS d "
                              "join BILLS b on b.DOC_ID = d.DOC_ID where d.SUBTYPE = 47 and b.SMEN_ID = 3001 order by d.DOC_ID");
    }
    // Runs this binary as the register program on the fixture's databases until it dies at
    // stage ("before": the advance's receipt starts; "avans": the order's write starts;
    // "print": the order prints).
    void RunKilledChild(const QString& stage)
    {
        disconnect();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KEL_CLIORDER_KILL"), stage);
        env.insert(QStringLiteral("KEL_CLIORDER_SERVER"), server->path());
        env.insert(QStringLiteral("KEL_CLIORDER_LOCAL"), localPath);
        env.insert(QStringLiteral("KEL_CLIORDER_DIR"), tmp);
        // Its test folder inside the case's: a killed child cannot remove its own.
        env.insert(QStringLiteral("KEL_TEST_TMP"), tmp + QStringLiteral("/child-") + stage);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CliOrderKillChild.Run")});
        ASSERT_TRUE(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(120000);
        if (!finished)
            child.kill();
        const QString out = QString::fromUtf8(child.readAll());
        ASSERT_TRUE(finished) << out.toStdString();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString();
    }
};

TEST_F(CliOrderFaultsTest, FailedLineThenRetryRecordsTheOrderWithTheOneCardAdvance)
{
    StartShift();
    useTerminal(TTerminal::Sber, kApproving);
    execServer(QStringLiteral("insert into CLI_TEST_SWITCH (ID, FAIL_NUM) values (1, 2)"));
    auto* w = PriceListWith({{341, 1}, {342, 8}});
    RunOrderOnce(w, [&](TfrmCliOrderPosDlg* d) {
        FillClient(d, "250", 2);
        d->btnOk->click();
        // The line's error is shown, the dialog stays with the advance fixed.
        ASSERT_TRUE(d->isVisible());
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QStringLiteral("Строка предзаказа 2 не записана"))) << errors[0].toStdString();
        const qint64 avans = d->RegisteredAvans();
        EXPECT_GT(avans, qint64(1) << 31);
        EXPECT_EQ(d->qrOrder->FBN(u"AVANS_ID")->AsLargeInt(), avans);
        EXPECT_TRUE(d->edPRESUM->ReadOnly());
        EXPECT_TRUE(d->lcPAYMENT->ReadOnly());
        EXPECT_TRUE(IsReadOnly(d->cbNO_CLIENT));
        EXPECT_EQ(d->qrItems->RecordCount(), 2);
        EXPECT_EQ(serverInt(QStringLiteral("select count(*) from CLI_ORDERS")), 0);
        EXPECT_EQ(serverInt(QStringLiteral("select count(*) from CLI_ITEMS")), 0);
        // The cause is removed; OK again records the order with the same advance.
        execServer(QStringLiteral("delete from CLI_TEST_SWITCH"));
        d->btnOk->click();
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(errors.size(), 1);
    });
    EXPECT_TRUE(w->qrItems->IsEmpty());
    answers = {QMessageBox::No};
    w->close();
    EXPECT_EQ(kkmCount("RegAvans"), 1);
    EXPECT_EQ(kkmCount("PrintCliOrder"), 2);
    int pays = 0;
    for (const QJsonObject& op : terminalJournal())
        if (op["op"].toString() == QStringLiteral("pay"))
            pays++;
    EXPECT_EQ(pays, 1);
    const QStringList advances = IsqlRows(Advances());
    ASSERT_EQ(advances.size(), 1);
    const QString avans = advances[0].section(u'|', 0, 0);
    EXPECT_EQ(advances[0].section(u'|', 1), QStringLiteral("47|0.00|250.00"));
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) || '|' || max(AVANS_ID) || '|' || max(PRESUM) from CLI_ORDERS")),
              QStringList{QStringLiteral("1|%1|250.00").arg(avans)});
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from CLI_ITEMS i join CLI_ORDERS o on o.ORD_ID = i.ORD_ID")),
              QStringList{QStringLiteral("2")});
}

TEST_F(CliOrderFaultsTest, KilledBeforeTheAdvanceLeavesNothing)
{
    StartShift();
    RunKilledChild(QStringLiteral("before"));
    EXPECT_TRUE(isqlServer(Advances()).isEmpty());
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from CLI_ORDERS")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from CLI_ITEMS")), QStringList{QStringLiteral("0")});
}

TEST_F(CliOrderFaultsTest, KilledAfterTheAdvanceLeavesItWholeAndNoOrder)
{
    StartShift();
    RunKilledChild(QStringLiteral("avans"));
    const QStringList advances = isqlServer(Advances());
    ASSERT_EQ(advances.size(), 1);
    EXPECT_EQ(advances[0].section(u'|', 1), QStringLiteral("47|120.00|0.00"));
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from CLI_ORDERS")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from CLI_ITEMS")), QStringList{QStringLiteral("0")});
    // The whole advance is there to be paid back.
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from BILLS where AVANS_ID = %1").arg(advances[0].section(u'|', 0, 0))),
              QStringList{QStringLiteral("0")});
}

TEST_F(CliOrderFaultsTest, KilledWhilePrintingLeavesTheOrderWhole)
{
    StartShift();
    RunKilledChild(QStringLiteral("print"));
    const QStringList advances = isqlServer(Advances());
    ASSERT_EQ(advances.size(), 1);
    const QString avans = advances[0].section(u'|', 0, 0);
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) || '|' || max(AVANS_ID) || '|' || max(FIO) || '|' || max(PHONE) "
                                        "from CLI_ORDERS")),
              QStringList{QStringLiteral("1|%1|Клиентова Ольга|9267778899").arg(avans)});
    EXPECT_EQ(isqlServer(QStringLiteral("select i.NUM || '|' || i.MED_ID || '|' || i.QTTY from CLI_ITEMS i "
                                        "join CLI_ORDERS o on o.ORD_ID = i.ORD_ID order by i.NUM")),
              (QStringList{QStringLiteral("1|3440001|1"), QStringLiteral("2|3440003|1")}));
}

} // namespace

// The register program of the kill tests: the fixture's modules on the databases the parent
// made, a basket of two lines, a cash advance of 120, and death at the stage asked for.
TEST(CliOrderKillChild, Run)
{
    const QString stage = qEnvironmentVariable("KEL_CLIORDER_KILL");
    if (stage.isEmpty())
        GTEST_SKIP() << "run by the kill tests only";
    const QString dir = qEnvironmentVariable("KEL_CLIORDER_DIR");
    glAppKey = QStringLiteral("KelPosTest");
    SetStorageRegFile(dir + QStringLiteral("/child-settings.reg"));
    glLocalDB = qEnvironmentVariable("KEL_CLIORDER_LOCAL");
    glNodeID = 1;
    glUserID = kCashier;
    QObject owner;
    OpenEmbeddedConnect(&owner, qEnvironmentVariable("KEL_CLIORDER_SERVER"));
    new TdmUsers(&owner);
    new TdmDeps(&owner);
    new TdmSale(&owner);
    new TdmPartners(&owner);
    new TdmMed(&owner);
    new TdmMixPos(&owner);
    new TdmLocal(&owner);
    auto* sync = new TdmSync(&owner);
    sync->OpenLocalDb();
    new TdmBank(&owner);
    auto* pos = new TdmPos(&owner);
    TPosShiftsTestPeer::Logon(*pos, kPos, 2, 11, kCashier, QStringLiteral("Иванова Анна"));
    KkmScript().Reset();
    KkmScript().Reports = KkmReports961;
    if (stage == u"before")
        KkmScript().FailAt = QStringLiteral("BeforeRegBill");
    else if (stage == u"print")
        KkmScript().FailAt = QStringLiteral("PrintCliOrder");
    KkmScript().Fault = KkmScript().FailAt.isEmpty() ? TKkmFault::None : TKkmFault::Kill;
    CreateKKM(ScriptKkmDriver);
    new TglParams(&owner);
    glUserID = kCashier;
    pos->ReadSmen();
    ASSERT_TRUE(pos->SmenOpen());
    SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
        return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    QStringList shown;
    SetDataErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            shown << ExceptionMessage(x);
        }
    });
    NewCliOrderProc = TfrmCliOrderPosDlg::NewOrderProc;
    auto* w = CreateForm<TfrmCliPriceList>();
    w->show();
    w->frGrid->OpenDS();
    for (const auto& [plid, num] : {std::pair{341, 1}, std::pair{342, 8}}) {
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("PLID;NUM"), QVariantList{plid, num}));
        w->actItemAdd->trigger();
    }
    w->UpdateActions();
    RunOrderOnce(w, [&](TfrmCliOrderPosDlg* d) {
        if (stage == u"avans")
            d->qrOrder->BeforeUpdateExecute = [](TDataSet&, TStatementTypes, TParams&) { ::kill(::getpid(), SIGKILL); };
        FillClient(d, "120", 1);
        d->btnOk->click();
    });
    ADD_FAILURE() << "still alive at stage " << stage.toStdString() << ": " << shown.join(u'\n').toStdString();
}

} // namespace kel::pos::test
