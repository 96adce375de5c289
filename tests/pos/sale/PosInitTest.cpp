// The sale module's start as the main window's first show runs it: the register node and its
// checks, the unfinished bills, the upload of offline work, the computer clock, the register
// reconciled with the shift rows, then the bank, the display and the loyalty systems. The
// pharmacy's database and the register's own file are embedded databases; the register is the
// scriptable one, the loyalty systems the recording ones, the clock the injected one.
#include "BillTables.h"
#include "PosInitFixture.h"
#include "registry/RegStore.h"

#include <QMessageBox>
#include <QRegularExpression>

namespace kel::pos::test {
namespace {

using PosInit = PosInitFixture;

// ---- refusals

TEST_F(PosInit, Refusals_TheNodeItsPharmacyItsDriverAndItsRegister_EndTheProgram)
{
    struct Case {
        const char* name;
        int localNode;          // the node the register's own file names
        const char* serverSql;  // prepared on the pharmacy's database
        QString error;
        bool efatal;            // EFatal itself, or a plain error marked fatal
    } cases[] = {
        {"other pharmacy", 201, "update or insert into POSES (POS_ID, DEP_ID, KKM_DRIVER) values (201, 13, 'Эмулятор') matching (POS_ID)",
         QStringLiteral("Кассовый узел 201 принадлежит другой аптеке 2: БД сервера относится к аптеке 1."), false},
        {"no node row", 555, "update or insert into NODES (NODE_ID, ROOT_ID) values (555, 1) matching (NODE_ID)",
         QStringLiteral("Узел 555 не найден в справочнике кассовых узлов"), true},
        {"no driver", 101, "update POSES set KKM_DRIVER = null where POS_ID = 101",
         QStringLiteral("Не указан драйвер ККМ в настройках кассового узла"), true},
        {"blank driver", 101, "update POSES set KKM_DRIVER = '  ' where POS_ID = 101",
         QStringLiteral("Не указан драйвер ККМ в настройках кассового узла"), true},
        {"unknown register", 101, "delete from KKMS where KKM_NUM = 'SCRIPT00001'",
         QStringLiteral("Обнаружена новая ККМ заводской номер SCRIPT00001 модель Сценарий. "
                        "Необходимо добавить новую ККМ в справочник в ЦО."), false},
        {"register of another pharmacy", 101, "update KKMS set KKM_NODE = 2 where KKM_NUM = 'SCRIPT00001'",
         QStringLiteral("Обнаружена новая ККМ заводской номер SCRIPT00001 модель Сценарий. "
                        "Необходимо добавить новую ККМ в справочник в ЦО."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDatabases();
        server->execute(QString::fromUtf8(c.serverSql));
        local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = %1, ISKKM = 1, SETGEN_ID = %1").arg(c.localNode));
        modules(server->path());
        const QString error = initError();
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(lastFatal);
        EXPECT_EQ(lastEFatal, c.efatal);
        // Nothing after the failing step ran.
        EXPECT_FALSE(progress.contains(QStringLiteral("Инициализация банка ...")));
    }
}

// Offline the register's own file names the pharmacy it was set up for (KM_SNODE_ID): the node
// of that pharmacy starts, a file set up for another pharmacy, or for none, is refused with both
// named.
TEST_F(PosInit, Offline_TheNodeIsCheckedAgainstThePharmacyTheFileNames)
{
    struct Case {
        const char* name;
        const char* pharmacy;   // KM_SNODE_ID of the register's file
        QString error;
    } cases[] = {
        {"this pharmacy", "1", {}},
        {"another pharmacy", "2", QStringLiteral("Кассовый узел 101 принадлежит другой аптеке 1: кассовая БД относится к аптеке 2.")},
        {"a register's node", "101", QStringLiteral("Кассовый узел 101 принадлежит другой аптеке 1: кассовая БД относится к аптеке 101.")},
        {"none", "null", QStringLiteral("Кассовый узел 101 принадлежит другой аптеке 1: в кассовой БД не указана аптека "
                                        "(ORGANIZATION.KM_SNODE_ID).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDatabases();
        local->execute(QStringLiteral("update ORGANIZATION set KM_SNODE_ID = %1").arg(QString::fromLatin1(c.pharmacy)));
        modules(local->path());
        ASSERT_TRUE(dmConnect->IsLocal());
        answers = {QMessageBox::Yes};   // no bill of this register yet: the time is confirmed
        EXPECT_EQ(initError(), c.error);
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(lastFatal);
            EXPECT_FALSE(lastEFatal);
            EXPECT_TRUE(progress.isEmpty());
        } else {
            EXPECT_EQ(dmPos->PosID(), 101);
            EXPECT_TRUE(progress.contains(QStringLiteral("Завершение инициализации ...|1"))) << progress.join(u'|').toStdString();
        }
    }
}

TEST_F(PosInit, Offline_ANodeZeroFile_FailsTheFirstCheckWithNode0)
{
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 0, KM_SNODE_ID = 1"));
    modules(local->path());
    ASSERT_TRUE(dmConnect->IsLocal());
    EXPECT_EQ(initError(), QStringLiteral("Узел 0 не найден в справочнике кассовых узлов"));
    EXPECT_TRUE(lastEFatal);
}

// ---- the whole start

TEST_F(PosInit, OnTheServer_EveryStepInOrder_TheModuleKnowsNodeUserAndRegister)
{
    server->execute(QStringLiteral("update POSES set BILL_TEXT = 'Спасибо за покупку!', TAX_SYSTEM = 2, STOP_REG_BILL = 1 "
                                   "where POS_ID = 101"));
    server->execute(QStringLiteral("update ORGANIZATION set CLI_BILL_TEXT = 'Заказ клиента'"));
    server->execute(QStringLiteral("update or insert into KM_DEPS (POS_ID, DEP_ID) values (101, 12) matching (POS_ID, DEP_ID)"));
    server->execute(QStringLiteral("update or insert into KM_DEPS (POS_ID, DEP_ID) values (101, 13) matching (POS_ID, DEP_ID)"));
    server->execute(QStringLiteral("update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 400, 0) "
                                   "matching (USER_ID, TASK_ID)"));
    modules(server->path());
    ASSERT_EQ(initError(), QString());

    TdmPos& pos = *dmPos;
    EXPECT_FALSE(pos.LocalMode());
    EXPECT_EQ(pos.PosID(), 101);
    EXPECT_EQ(pos.DefDep(), 11);
    EXPECT_EQ(pos.UserID(), 21);
    EXPECT_EQ(pos.UserName(), QStringLiteral("Иванова Анна"));
    EXPECT_EQ(pos.UserINN(), QStringLiteral("631200112233"));
    EXPECT_TRUE(pos.IsAdmin());
    // The partner row of coalesce(KM_SNODE_ID, NODE_ID): the fixture's KM_SNODE_ID is 101.
    EXPECT_EQ(pos.BranchID(), QStringLiteral("00000000000101"));
    EXPECT_EQ(pos.CheckBranchID(), QStringLiteral("00000000000101"));
    EXPECT_EQ(pos.KkmID(), 2001);
    EXPECT_EQ(pos.KkmNo(), 4);
    EXPECT_TRUE(pos.StopRegBill());
    // Departments of the node that belong to this pharmacy (13 is another pharmacy's).
    EXPECT_EQ(pos.GetPosDeps(), QStringLiteral("11,12"));

    // The register: created by the node's driver name, given its texts, reconciled.
    ASSERT_TRUE(KkmCreated());
    EXPECT_EQ(Kkm().ModelName(), QStringLiteral("Сценарий"));
    EXPECT_TRUE(Kkm().ReklamaText().contains(QStringLiteral("\r\nСпасибо за покупку!\r\n"))) << Kkm().ReklamaText().toStdString();
    EXPECT_EQ(Kkm().CliBillText(), QStringLiteral("Заказ клиента"));
    EXPECT_EQ(Kkm().TaxSystemPos(), 2);
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("SetKkmParams")), 2);   // no shift row yet: another register
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("ReadKkmState")), 1);

    // The captions of the start-up window, in order, one step each.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Инициализация ККМ ...|1"), QStringLiteral("Инициализация банка ...|1"),
                                     QStringLiteral("Инициализация дисплея покупателя ...|1"),
                                     QStringLiteral("Инициализация бонусной системы ...|1"),
                                     QStringLiteral("Инициализация внешней дисконтной системы ...|1"),
                                     QStringLiteral("Завершение инициализации ...|1")}));
    const QString log = programLog();
    const QStringList order = {QStringLiteral("Код кассового узла POS_ID 101\r\n"), QStringLiteral("Драйвер кассы: Тестовая ККМ\r\n"),
                               QStringLiteral("Модель ККМ: Сценарий\r\n"), QStringLiteral("Заводской номер ККМ: SCRIPT00001\r\n"),
                               QStringLiteral("Другая ККМ\r\n"), QStringLiteral("Банк оффлайн\r\n")};
    qsizetype at = 0;
    for (const QString& line : order) {
        const qsizetype found = log.indexOf(line, at);
        EXPECT_GT(found, -1) << line.toStdString() << "\n" << log.toStdString();
        if (found > -1)
            at = found;
    }
    // The bonus client replayed its queue, the external-discount systems their delayed confirmations.
    EXPECT_EQ(RecordingLog().filter(QStringLiteral("bonus CheckQueue false")).size(), 1) << RecordingLog().join(u'\n').toStdString();
    EXPECT_FALSE(RecordingLog().filter(QStringLiteral("7 ConfirmDelay false")).isEmpty()) << RecordingLog().join(u'\n').toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// ---- the clock

TEST_F(PosInit, OnTheServer_AClockTwoMinutesBehind_IsSetFromTheServerAndLogged)
{
    modules(server->path());
    clock->setNow(QDateTime::currentDateTime().addSecs(-120));
    ASSERT_EQ(initError(), QString());
    EXPECT_EQ(clock->setCount(), 1);
    EXPECT_LE(qAbs(clock->now().secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_TRUE(programLog().contains(QStringLiteral("Коррекция системного времени по серверу "))) << programLog().toStdString();
    EXPECT_FALSE(programLog().contains(QStringLiteral("Ошибка SetLocalTime")));
}

TEST_F(PosInit, OnTheServer_ClockWithinAMinute_IsLeftAlone)
{
    modules(server->path());
    clock->setNow(QDateTime::currentDateTime().addSecs(-40));
    ASSERT_EQ(initError(), QString());
    EXPECT_EQ(clock->setCount(), 0);
    EXPECT_FALSE(programLog().contains(QStringLiteral("Коррекция системного времени")));
}

TEST_F(PosInit, OnTheServer_ARefusedSetter_WithinAnHourLogged_BeyondAnHourTheOneHourText)
{
    modules(server->path());
    clock->refuseSet(QStringLiteral("Operation not permitted [1]"));
    clock->setNow(QDateTime::currentDateTime().addSecs(-180));
    ASSERT_EQ(initError(), QString());
    EXPECT_TRUE(programLog().contains(QStringLiteral("Ошибка SetLocalTime: Operation not permitted [1]\r\n")));

    freshDatabases();
    modules(server->path());
    const QDateTime behind = QDateTime::currentDateTime().addSecs(-2 * 3600);
    clock->setNow(behind);
    const QString error = initError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Системное время кассового компьютера %1 отличается от сервера ")
                                     .arg(RuFormat::formatDateTime(behind))))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral(" более чем на 1 час. Автоматическая коррекция невозможна: Operation not permitted [1]")))
        << error.toStdString();
    EXPECT_TRUE(lastFatal);
    EXPECT_TRUE(progress.isEmpty());   // the register was never created
}

// Offline, the newest closed document of the register stands for the time.
TEST_F(PosInit, Offline_TheClockAgainstTheNewestClosedBill_AsksWhenItLooksWrong)
{
    struct Case {
        const char* name;
        qint64 closedSecsFromNow;   // 0: no closed bill
        bool asks;
        QString message;            // the question's first line; %1 the bill's time
    } cases[] = {
        {"no closed bill", 0, true, QStringLiteral("В БД не найдено ни одного чека продажи.")},
        {"thirty seconds ahead", 30, false, {}},
        {"two minutes ahead", 120, true, QStringLiteral("Дата/время последнего чека %1 больше текущего времени компьютера %2")},
        {"an hour ago", -3600, false, {}},
        {"two days ago", -2 * 86400, true,
         QStringLiteral("Дата/время последнего чека %1 отличается от текущего времени компьютера более чем на сутки.")},
    };
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDatabases();
        local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
        const QDateTime closed = now.addSecs(c.closedSecsFromNow);
        if (c.closedSecsFromNow != 0)
            closedBill(*local, 3000000001LL, closed);
        modules(local->path());
        clock->setNow(now);
        answers = {QMessageBox::Yes};
        ASSERT_EQ(initError(), QString());
        const QString fmt = QStringLiteral("dd.MM.yyyy hh:mm:ss");
        if (!c.asks) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        QString expected = c.message;
        expected.replace(QStringLiteral("%1"), closed.toString(fmt)).replace(QStringLiteral("%2"), now.toString(fmt));
        EXPECT_EQ(messages[0], expected + QStringLiteral("\r\nПодтвердите текущее время компьютера 14.12.2026 12:00:00"));
        EXPECT_EQ(buttonsShown[0], QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(defaults[0], QMessageBox::Yes);
        EXPECT_EQ(icons[0], QMessageBox::Warning);
        EXPECT_EQ(beeps, QList<int>{370});
        EXPECT_TRUE(programLog().contains(QStringLiteral("Запрос подтвержедния текущего времени компьютера: \r\n")));
        EXPECT_TRUE(programLog().contains(QStringLiteral("Текущее время компьютера подтверждено\r\n")));
    }
}

TEST_F(PosInit, Offline_TheTimeNotConfirmed_EndsTheStart)
{
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    modules(local->path());
    answers = {QMessageBox::No};
    EXPECT_EQ(initError(), QStringLiteral("Текущее время компьютера не подтверждено!"));
    EXPECT_TRUE(lastFatal);
    EXPECT_FALSE(lastEFatal);
    EXPECT_TRUE(progress.isEmpty());   // the register was never created
    EXPECT_TRUE(dmPos->LocalMode());
    EXPECT_EQ(messages, QStringList{QStringLiteral("В БД не найдено ни одного чека продажи.\r\n"
                                                   "Подтвердите текущее время компьютера ")
                                    + clock->now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))});
}

// ---- the unfinished bills

TEST_F(PosInit, UnfinishedBills_ThePaidOnesLoggedAndShown_AllRemoved_ClosedOnesStay)
{
    smenRow(*server, 88001, 101, 3, true);
    openBill(*server, 3000000011LL, 88001, 40, false);                               // unpaid
    openBill(*server, 3000000012LL, 88001, 40, true, "150.00", "50.00", "100.00", "0", "000000000101#AUTH07");
    closedBill(*server, 3000000013LL, QDateTime::currentDateTime().addSecs(-600), 88001);
    modules(server->path());
    ASSERT_EQ(initError(), QString());

    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("Найдены незакрытые оплаченные чеки:\r\n"
                                          "Чек ИД 3000000012 (Продажа) оплачен, но не зарегистрирован: сумма 150,00, "
                                          "наличными 50,00, по карте 100,00, ссылка банка \"000000000101#AUTH07\"."
                                          "\r\nЧеки будут удалены, верните покупателю оплату."));
    EXPECT_TRUE(programLog().contains(QStringLiteral("Незакрытый оплаченный чек: Чек ИД 3000000012 (Продажа)")));
    EXPECT_FALSE(programLog().contains(QStringLiteral("3000000011")));
    EXPECT_EQ(rows(*server, "select DOC_ID from DOCS where DOC_ID between 3000000011 and 3000000013 order by 1"),
              QStringList{"3000000013"});
    EXPECT_EQ(rows(*server, "select count(*) from BILLS where DOC_ID in (3000000011, 3000000012)"), QStringList{"0"});
}

// The register's own file holds copies of the server's bills (marked sent): those of the bills the
// start removed go from it too, with their lines, codes, cards and scores, also a copy an earlier
// start left behind; an unfinished bill sold offline goes up first, is shown, and then goes from
// both. Closed receipts and another register's bills stay. The offline start afterwards finds no
// paid bill to show.
TEST_F(PosInit, UnfinishedBills_TheRegistersCopiesOfTheRemovedOnesGoToo_NothingComesBackOffline)
{
    const QDateTime closed = QDateTime::currentDateTime().addSecs(-600);
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    for (auto* db : {server.get(), local.get()}) {
        smenRow(*db, 88001, 101, 3, true);
        smenRow(*db, 88002, 201, 1, true);
        openBill(*db, 3000000071LL, 88001, 40, true, "50.00", "50.00");                   // killed after its copy
        closedBill(*db, 3000000074LL, closed, 88001);
    }
    // The copy's lines, code, card and score.
    local->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                  "values (3000000071, 1, 3000000002, 1, 1, 50, 50, 10)"));
    local->execute(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (3000000071, 1, '046070012345671234567890123')"));
    local->execute(QStringLiteral("insert into BILL_CARDS (CARD_NUM, DOC_ID) values ('7000123', 3000000071)"));
    local->execute(QStringLiteral("insert into BILL_SCORE (DOC_ID, NUM, SCORE) values (3000000071, 1, 5)"));
    // A copy an earlier start left behind, whose bill the server removed then.
    openBill(*local, 3000000072LL, 88001, 40, true, "20.00", "20.00");
    // A closed receipt the server does not hold, and another register's unfinished bill.
    closedBill(*local, 3000000075LL, closed, 88001);
    openBill(*local, 3000000076LL, 88002, 40, true, "30.00", "30.00");
    local->execute(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
    // Killed offline once paid: not sent yet.
    openBill(*local, 3000000073LL, 88001, 40, true, "40.00", "40.00");
    local->execute(QStringLiteral("update DOCS set CREATEDATE = current_timestamp, DEP_ID = 11 where DOC_ID = 3000000073"));

    modules(server->path());
    ASSERT_EQ(initError(), QString());
    const QString shown = messages.join(u'|');
    for (const char* id : {"3000000071", "3000000073"})
        EXPECT_EQ(shown.count(QStringLiteral("Чек ИД %1 (Продажа) оплачен").arg(QString::fromLatin1(id))), 1) << id << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("3000000072"))) << shown.toStdString();
    dropModules();
    const char* docs = "select DOC_ID from DOCS where DOC_ID between 3000000071 and 3000000077 order by 1";
    EXPECT_EQ(rows(*server, docs), QStringList{"3000000074"});
    EXPECT_EQ(rows(*local, docs), (QStringList{"3000000074", "3000000075", "3000000076"}));
    EXPECT_EQ(rows(*local, "select (select count(*) from BILLS where DOC_ID in (3000000071, 3000000072, 3000000073)) || '|' || "
                           "(select count(*) from DOCITEM where DOC_ID = 3000000071) || '|' || "
                           "(select count(*) from DOCITEM_TAGS where DOC_ID = 3000000071) || '|' || "
                           "(select count(*) from BILL_CARDS where DOC_ID = 3000000071) || '|' || "
                           "(select count(*) from BILL_SCORE where DOC_ID = 3000000071) from RDB$DATABASE"),
              QStringList{"0|0|0|0|0"});
    EXPECT_TRUE(programLog().contains(QStringLiteral("Незакрытый чек ИД 3000000071 удален на сервере, его копия удалена из кассовой БД")));

    // Offline next: no paid bill of this register is left to show.
    restartModules(local->path());
    ASSERT_TRUE(dmConnect->IsLocal());
    ASSERT_EQ(initError(), QString());
    const QString offline = messages.join(u'|');
    for (const char* id : {"3000000071", "3000000072", "3000000073"})
        EXPECT_FALSE(offline.contains(QString::fromLatin1(id))) << id << offline.toStdString();
}

// When the upload of offline work sent a receipt, the open bills are deleted once more.
TEST_F(PosInit, OfflineWorkUploaded_TheOpenBillsDeletedTwice)
{
    countDeleteCalls(*server);
    // A receipt the register sold offline, not yet sent.
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101"));
    smenRow(*local, 88101, 101, 1, false);
    local->execute(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE, DOCTYPE, SUBTYPE, DOCNO, DEP_ID, CREATEDATE, STATUS, CLOSEDATE) "
                                  "values (3000000021, 101, 40, 40, 'Офлайн-1', 11, '2026-12-14 09:00', 2, '2026-12-14 09:01')"));
    local->execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAY_SUM) values (3000000021, 88101, 99.50)"));
    // A new dictionary row on the server, taken by the synchronisation after the upload.
    server->execute(QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME) values (88001, 'Новинка')"));
    server->execute(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (3, 88001)"));
    server->execute(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (3, 1)"));   // the newest number stays above the mark
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_EQ(rows(*server, "select count(*) from KM_DELETE_OPEN_CALLS where POS_ID = 101"), QStringList{"2"});
    EXPECT_EQ(rows(*server, "select DOCNO || '|' || PAY_SUM from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                            "where d.DOC_ID = 3000000021"),
              QStringList{"Офлайн-1|99.50"});
    dropModules();
    EXPECT_EQ(rows(*local, "select iif(SENTDATE is null, 'unsent', 'sent') from DOCS where DOC_ID = 3000000021"),
              QStringList{"sent"});
    EXPECT_EQ(rows(*local, "select MED_NAME from MEDICINE where MED_ID = 88001"), QStringList{"Новинка"});

    // Nothing uploaded: once.
    freshDatabases();
    local->execute(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
    countDeleteCalls(*server);
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_EQ(rows(*server, "select count(*) from KM_DELETE_OPEN_CALLS where POS_ID = 101"), QStringList{"1"});
}

// A bill holding a card payment the bank journal keeps approved: not deleted until the payment is
// cancelled; a cancel that cannot run (the bank offline) leaves the bill and says so, and the
// next start whose bank cancels the payment removes it.
TEST_F(PosInit, ABankHeldBill_IsNotDeletedUntilItsPaymentIsCancelled)
{
    smenRow(*server, 88001, 101, 3, true);
    openBill(*server, 3000000031LL, 88001, 40, true, "300.00", "0", "300.00", "0", "000000000101#AUTH31");
    openBill(*server, 3000000032LL, 88001, 40, false);
    modules(server->path());
    plantApprovedPayment(3000000031LL, "300.00", QStringLiteral("000000000101#AUTH31"));
    ASSERT_EQ(initError(), QString());

    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Найдены незакрытые оплаченные чеки:\r\nЧек ИД 3000000031 (Продажа)")));
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("\r\nОплата по карте будет отменена при подключении банка.")));
    EXPECT_EQ(messages[1], QStringLiteral("Оплата по карте не отменена:\r\n"
                                          "Чек ИД 3000000031 (Продажа): оплата по карте 300,00, ссылка \"000000000101#AUTH31\" (банк оффлайн)."
                                          "\r\nНезакрытые чеки не удалены, отмена будет повторена при следующем запуске."));
    EXPECT_EQ(rows(*server, "select DOC_ID from DOCS where DOC_ID in (3000000031, 3000000032) order by 1"),
              (QStringList{"3000000031", "3000000032"}));
    EXPECT_TRUE(programLog().contains(QStringLiteral("Удаление незакрытых чеков отложено до отмены оплаты по карте: "
                                                     "Чек ИД 3000000031: оплата по карте 300,00, ссылка \"000000000101#AUTH31\".")));
    EXPECT_TRUE(dmBank->ApprovedPayment(3000000031LL).has_value());

    // The next start: the terminal answers and the bank's start cancels the payment it finds
    // unheld; then the bills go.
    useTerminalForNode(TTerminal::Arcus);
    restartModules(server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_FALSE(dmBank->ApprovedPayment(3000000031LL).has_value());
    EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID in (3000000031, 3000000032)"), QStringList{"0"});
    int cancels = 0;
    for (const QJsonObject& j : ReadJsonLines(QDir(terminalFolder()).filePath(QStringLiteral("journal.jsonl"))))
        cancels += j["op"].toString() == u"cancel" ? 1 : 0;
    EXPECT_EQ(cancels, 1);
}

// A return bill whose card refund the bank journal keeps approved: not deleted before the bank's
// start has cancelled the refund by its own reference (offline: the bill stays and the cashier is
// told); then it goes.
TEST_F(PosInit, AReturnHoldingAnApprovedRefund_IsDeletedOnlyAfterTheRefundIsCancelled)
{
    smenRow(*server, 88001, 101, 3, true);
    openBill(*server, 3000000041LL, 88001, btReturn, true, "120.00", "0", "120.00", "0", "000000000102#AUTH41");
    modules(server->path());
    plantApprovedPayment(3000000041LL, "120.00", QStringLiteral("000000000102#AUTH41"), otRemove, btReturn);
    ASSERT_EQ(initError(), QString());
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("\r\nВозврат не зарегистрирован, чеки будут удалены, возврат по карте будет "
                                                    "отменён при подключении банка: проведите возврат заново.")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("Чек ИД 3000000041 (%1): возврат по карте 120,00, ссылка "
                                                    "\"000000000102#AUTH41\" (банк оффлайн).").arg(BillTypeName(btReturn))))
        << messages[1].toStdString();
    EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID = 3000000041"), QStringList{"1"});
    EXPECT_TRUE(dmBank->ApprovedRefund(3000000041LL).has_value());

    useTerminalForNode(TTerminal::Arcus);
    restartModules(server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_TRUE(messages.join(u'|').contains(QStringLiteral("Возврат по карте не был учтён и отменён: чек ИД 3000000041")))
        << messages.join(u'|').toStdString();
    EXPECT_FALSE(dmBank->ApprovedRefund(3000000041LL).has_value());
    EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID = 3000000041"), QStringList{"0"});
    QStringList cancelled;
    for (const QJsonObject& j : ReadJsonLines(QDir(terminalFolder()).filePath(QStringLiteral("journal.jsonl"))))
        if (j["op"].toString() == u"cancel")
            cancelled << j["rrnIn"].toString() + u' ' + QString::number(j["amount"].toVariant().toLongLong());
    EXPECT_EQ(cancelled, QStringList{QStringLiteral("000000000102 12000")});
}

// A card payment or refund the terminal approved, then the program cut off before its bill was
// registered, with each back-end: the next start says what the terminal will undo and what not,
// and the terminal's journal moves each bill's money once. A payment is cancelled by the bank's
// start. A refund the terminal can take back by its reference is cancelled, and the return made
// again as told refunds once more; a refund without a reference (Sberbank: a cancel would be one
// more refund) stands: the start registers its return with it and nothing is refunded again, and
// the sale has nothing left to return.
TEST_F(PosInit, ACardOperationApprovedThenCutOff_TheStartSaysWhatTheTerminalUndoes_EachBillMovedOnce)
{
    struct Case {
        const char* name;
        TTerminal terminal;
        bool refund;
        bool paid;            // the bill was marked paid before the cut
        const char* advice;
        bool madeAgain;       // the advice makes the return again
    };
    const char* cancelled = "Возврат не зарегистрирован, чеки будут удалены, возврат по карте будет отменён при подключении банка: "
                            "проведите возврат заново.";
    const char* stands = "Возврат не зарегистрирован, возврат по карте выполнен терминалом и не может быть отменён: возврат будет "
                         "зарегистрирован при запуске, повторно его не проводите.";
    const Case cases[] = {
        {"refund before the bill was marked paid, Sberbank", TTerminal::Sber, true, false, stands, false},
        {"payment, Arcus", TTerminal::Arcus, false, true, "Оплата по карте будет отменена при подключении банка.", false},
        {"payment, InPas", TTerminal::InPas, false, true, "Оплата по карте будет отменена при подключении банка.", false},
        {"payment, Sberbank", TTerminal::Sber, false, true, "Оплата по карте будет отменена при подключении банка.", false},
        {"refund, Arcus", TTerminal::Arcus, true, true, cancelled, true},
        {"refund, InPas", TTerminal::InPas, true, true, cancelled, true},
        {"refund, Sberbank", TTerminal::Sber, true, true, stands, false},
        {"refund before the bill was marked paid, Sberbank", TTerminal::Sber, true, false, stands, false},
    };
    constexpr qint64 sale = 8200000101LL;
    qint64 cut = 3000000130LL, again = 0;
    const Money sum = Money::fromScaled(38990, -2);
    const auto orNull = [](const QString& v) { return v.isEmpty() ? kel::fb::Value(kel::fb::Null{}) : kel::fb::Value(v); };
    // The bill's operation at the terminal, as the payment dialogs make it; its reference.
    const auto atTerminal = [&](qint64 docId, int type, const QString& reference) {
        auto table = NewBillTable();
        TBillRow r;
        r.DocID = docId;
        r.BillType = type;
        r.EPay = sum;
        r.ASum = sum;
        r.BankTran = reference;
        AppendBill(*table, r);
        QString tran = reference;
        dmBank->Pay(TBill(table.get()), tran);
        return tran;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bills of their own: the settings store outlives the databases.
        cut += 2;
        again = cut + 1;
        freshDatabases();
        smenRow(*server, 88001, 101, 3, true);
        QDir(terminalFolder()).removeRecursively();
        useTerminalForNode(c.terminal);
        modules(server->path());
        ASSERT_EQ(initError(), QString());
        ASSERT_TRUE(dmBank->Active());

        // The sale paid by card; then, cut off, the sale itself or its return by card.
        const QString saleTran = atTerminal(c.refund ? sale : cut, btSale, QString());
        if (c.refund) {
            server->execute(QStringLiteral("update BILLS set CACHE_PAY = 0, CACHE_INPUT = 0, E_PAY = 389.90, PAYMENT = 2, EPAYMENT = 2, "
                                           "BANK_TRAN = ? where DOC_ID = ?"),
                            {orNull(saleTran), sale});
            returnBill(*server, cut, sale);
            const QString refundTran = atTerminal(cut, btReturn, saleTran);
            if (c.paid)
                server->execute(QStringLiteral("update BILLS set PAID = 1, PAY_SUM = 389.90, E_PAY = 389.90, PAYMENT = 2, EPAYMENT = 2, "
                                               "BANK_TRAN = ? where DOC_ID = ?"),
                                {orNull(refundTran), cut});
        } else {
            openBill(*server, cut, 88001, btSale, true, "389.90", "0", "389.90", "0",
                     saleTran.isEmpty() ? nullptr : saleTran.toLatin1().constData());
        }

        const int receipts = KkmScript().CountOf(QStringLiteral("RegBill"));
        restartModules(server->path());
        ASSERT_EQ(initError(), QString());
        ASSERT_FALSE(messages.isEmpty());
        const QString all = messages.join(u'|');
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Найдены незакрытые оплаченные чеки:\r\nЧек ИД %1 (%2) оплачен, но не "
                                                          "зарегистрирован: сумма 389,90, по карте 389,90")
                                               .arg(cut)
                                               .arg(BillTypeName(c.refund ? btReturn : btSale))))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].endsWith(QStringLiteral("\r\n") + QString::fromUtf8(c.advice))) << messages[0].toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("верните покупателю"))) << all.toStdString();
        if (c.advice == stands) {
            EXPECT_FALSE(all.contains(QStringLiteral("будет отменён"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("проведите возврат заново"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("Обратной операции нет"))) << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("Зарегистрирован возврат, выполненный терминалом по карте: чек ИД %1 (Возврат), по "
                                                    "карте 389,90. Повторно возврат не проводите.")
                                         .arg(cut)))
                << all.toStdString();
            EXPECT_EQ(rows(*server, QStringLiteral("select d.STATUS || '|' || b.PAID || '|' || b.E_PAY || '|' || b.CACHE_PAY from DOCS d "
                                                   "join BILLS b on b.DOC_ID = d.DOC_ID where d.DOC_ID = %1").arg(cut).toUtf8().constData()),
                      QStringList{"2|1|389.90|0.00"});
            EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegBill")), receipts + 1);
            // Nothing of the sale is left to return, and nothing is left for a later start.
            bool tags = false;
            EXPECT_THROW(dmPos->ReturnCheck(sale, btReturn, tags), EWarning);
            restartModules(server->path());
            ASSERT_EQ(initError(), QString());
            EXPECT_FALSE(messages.join(u'|').contains(QString::number(cut))) << messages.join(u'|').toStdString();
            for (const TCardEntry& e : dmBank->Journal().Entries())
                EXPECT_NE(e.DocID, cut);
        } else {
            EXPECT_EQ(rows(*server, QStringLiteral("select count(*) from DOCS where DOC_ID = %1").arg(cut).toUtf8().constData()),
                      QStringList{"0"});
        }
        if (c.madeAgain) {
            bool tags = false;
            EXPECT_NO_THROW(dmPos->ReturnCheck(sale, btReturn, tags));
            returnBill(*server, again, sale);
            atTerminal(again, btReturn, saleTran);
        }

        // The terminal's journal: each operation's money, a cancel reversing the one it names
        // (a Sberbank refund names none); the sale's money moved once and back once at most.
        QHash<QString, int> sign;
        qint64 net = 0;
        int refunds = 0;
        for (const QJsonObject& j : ReadJsonLines(QDir(terminalFolder()).filePath(QStringLiteral("journal.jsonl")))) {
            const QString op = j["op"].toString();
            const QString in = j["rrnIn"].toString();
            int s = op == u"pay" ? 1 : -1;
            if (!in.isEmpty() && sign.contains(in))
                s = -sign.value(in);
            sign.insert(j["rrn"].toString(), s);
            net += s * j["amount"].toVariant().toLongLong();
            refunds += s < 0 ? 1 : 0;
        }
        EXPECT_EQ(net, 0);
        if (c.refund && !c.madeAgain) {
            EXPECT_EQ(refunds, 1);
        }
    }
}

// Each kind of unfinished paid bill alone at a start: its line says what the bill holds (a zero
// part and an empty reference left out), and the advice follows the way its money moved. A
// sale's money goes back to the customer, its card part by the terminal when the card journal
// holds it approved; a return or annulment is made again, its money never handed out twice.
TEST_F(PosInit, UnfinishedBills_TheAdviceFollowsTheWayTheMoneyMoved)
{
    struct Case {
        const char* name;
        int type;
        const char* sum;
        const char* cache;
        const char* epay;
        const char* avans;
        const char* bankTran;   // null: none
        int journal;            // the operation the card journal holds approved for the bill; 0: none
        const char* line;       // after "Чек ИД <id> (<type>) оплачен, но не зарегистрирован: "
        const char* advice;
    };
    const Case cases[] = {
        {"sale in cash", btSale, "150.00", "150.00", "0", "0", nullptr, 0, "сумма 150,00, наличными 150,00.",
         "Чеки будут удалены, верните покупателю оплату."},
        {"sale by card, approved", btSale, "300.00", "0", "300.00", "0", "000000000101#AUTH31", otPay,
         "сумма 300,00, по карте 300,00, ссылка банка \"000000000101#AUTH31\".",
         "Оплата по карте будет отменена при подключении банка."},
        {"sale by card, approved by a terminal that gives no reference", btSale, "300.00", "0", "300.00", "0", nullptr, otPay,
         "сумма 300,00, по карте 300,00.", "Оплата по карте будет отменена при подключении банка."},
        {"sale by card past the terminal", btSale, "300.00", "0", "300.00", "0", nullptr, 0, "сумма 300,00, по карте 300,00.",
         "Чеки будут удалены, верните покупателю оплату."},
        {"sale in cash, by card and from an advance", btSale, "170.00", "50.00", "100.00", "20.00", "000000000101#AUTH32", otPay,
         "сумма 170,00, наличными 50,00, по карте 100,00, авансом 20,00, ссылка банка \"000000000101#AUTH32\".",
         "Оплата по карте будет отменена при подключении банка, остальную оплату верните покупателю, оплата авансом "
         "остаётся на авансе покупателя."},
        {"return in cash", btReturn, "735.90", "735.90", "0", "0", nullptr, 0, "сумма 735,90, наличными 735,90.",
         "Возврат не зарегистрирован, чеки будут удалены: проведите возврат заново, даже если деньги уже выданы "
         "покупателю (тогда повторно их не выдавайте)."},
        {"return by card, approved", btReturn, "120.00", "0", "120.00", "0", "000000000102#AUTH41", otRemove,
         "сумма 120,00, по карте 120,00, ссылка банка \"000000000102#AUTH41\".",
         "Возврат не зарегистрирован, чеки будут удалены, возврат по карте будет отменён при подключении банка: "
         "проведите возврат заново."},
        {"annulment in cash", btCancel, "100.00", "100.00", "0", "0", nullptr, 0, "сумма 100,00, наличными 100,00.",
         "Аннулирование не зарегистрировано, чеки будут удалены: проведите аннулирование заново, даже если деньги уже "
         "выданы покупателю (тогда повторно их не выдавайте)."},
        {"annulment by card, cancelled", btCancel, "200.00", "0", "200.00", "0", "000000000103#AUTH51", otCancel,
         "сумма 200,00, по карте 200,00, ссылка банка \"000000000103#AUTH51\".",
         "Аннулирование не зарегистрировано, чеки будут удалены; оплата по карте уже отменена терминалом, деньги на "
         "карту покупателя возвращены: повторно их не возвращайте, сообщите администратору."},
        {"advance return in cash", btAvansBack, "80.00", "80.00", "0", "0", nullptr, 0, "сумма 80,00, наличными 80,00.",
         "Возврат аванса не зарегистрирован, чеки будут удалены: проведите возврат аванса заново, даже если деньги уже "
         "выданы покупателю (тогда повторно их не выдавайте)."},
    };
    qint64 doc = 3000000050LL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;   // a bill of its own: the settings store outlives the databases
        freshDatabases();
        smenRow(*server, 88001, 101, 3, true);
        openBill(*server, doc, 88001, c.type, true, c.sum, c.cache, c.epay, c.avans, c.bankTran);
        modules(server->path());
        if (c.journal)
            plantApprovedPayment(doc, c.epay, QString::fromLatin1(c.bankTran), c.journal, c.type);
        ASSERT_EQ(initError(), QString());
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages[0], QStringLiteral("Найдены незакрытые оплаченные чеки:\r\nЧек ИД %1 (%2) оплачен, но не зарегистрирован: ")
                                       .arg(doc)
                                       .arg(BillTypeName(c.type))
                                   + QString::fromUtf8(c.line) + QStringLiteral("\r\n") + QString::fromUtf8(c.advice));
        // No empty reference anywhere, in the start's boxes or its log.
        EXPECT_FALSE(messages.join(u'|').contains(QStringLiteral("\"\""))) << messages.join(u'|').toStdString();
        EXPECT_FALSE(programLog().contains(QStringLiteral("\"\"")));
        // Money that went to the customer is never to be paid to them.
        if (c.type != btSale) {
            EXPECT_FALSE(messages.join(u'|').contains(QStringLiteral("верните покупателю"))) << messages.join(u'|').toStdString();
        }
        // Gone, unless a card operation the bank (offline here) must cancel first holds it.
        const bool held = c.journal == otPay || c.journal == otRemove;
        EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID between 3000000051 and 3000000060"),
                  QStringList{held ? "1" : "0"});
    }
}

// Bills of several kinds in one box: each advice once, after the bills it is for, in the order
// the bills came.
TEST_F(PosInit, UnfinishedBills_OneBox_EachAdviceAfterItsBills)
{
    smenRow(*server, 88001, 101, 3, true);
    openBill(*server, 3000000061LL, 88001, btSale, true, "10.00", "10.00");
    openBill(*server, 3000000062LL, 88001, btReturn, true, "20.00", "20.00");
    openBill(*server, 3000000063LL, 88001, btSale, true, "30.00", "30.00");
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("Найдены незакрытые оплаченные чеки:\r\n"
                                          "Чек ИД 3000000061 (Продажа) оплачен, но не зарегистрирован: сумма 10,00, наличными 10,00.\r\n"
                                          "Чек ИД 3000000063 (Продажа) оплачен, но не зарегистрирован: сумма 30,00, наличными 30,00.\r\n"
                                          "Чеки будут удалены, верните покупателю оплату.\r\n"
                                          "Чек ИД 3000000062 (Возврат) оплачен, но не зарегистрирован: сумма 20,00, наличными 20,00.\r\n"
                                          "Возврат не зарегистрирован, чеки будут удалены: проведите возврат заново, даже если деньги "
                                          "уже выданы покупателю (тогда повторно их не выдавайте)."));
}

// A return cut off before its receipt is removed by the start; the sale then takes its return
// again, all of it, and once: the removed return never counts as one made.
TEST_F(PosInit, UnfinishedBills_ARemovedReturn_LeavesTheSaleToReturnOnce)
{
    constexpr qint64 sale = 8200000101LL, cut = 3000000081LL, again = 3000000082LL;
    smenRow(*server, 88001, 101, 3, true);
    returnBill(*server, cut, sale);
    server->execute(QStringLiteral("update BILLS set PAID = 1, CACHE_PAY = 405, PAY_SUM = 405 where DOC_ID = ?"), {cut});
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Чек ИД %1 (Возврат) оплачен, но не зарегистрирован").arg(cut)));
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("проведите возврат заново, даже если деньги уже выданы покупателю "
                                                    "(тогда повторно их не выдавайте).")));
    EXPECT_EQ(rows(*server, "select count(*) from DOCITEM where DOC_ID = 3000000081"), QStringList{"0"});

    // The return made again: the sale's goods, all of them; once it is registered, none is left.
    bool tags = false;
    EXPECT_NO_THROW(dmPos->ReturnCheck(sale, btReturn, tags));
    returnBill(*server, again, sale);
    EXPECT_EQ(rows(*server, "select IID || '|' || abs(QTTY) from DOCITEM where DOC_ID = 3000000082 order by NUM"),
              rows(*server, "select IID || '|' || abs(QTTY) from DOCITEM where DOC_ID = 8200000101 order by NUM"));
    server->execute(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {again});
    EXPECT_THROW(dmPos->ReturnCheck(sale, btReturn, tags), EWarning);
}

// The register's own file holds copies of the server's unfinished bills; a start without the
// server shows them and removes them there (the card payment waits for the bank). The next
// start on the server finds them still there: shown as shown before, with when, and no money
// to be handed out again. Then nothing is left to show on either database.
TEST_F(PosInit, UnfinishedBills_ShownOffline_TheServerStartSaysWhen)
{
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    for (auto* db : {server.get(), local.get()}) {
        smenRow(*db, 88001, 101, 3, true);
        openBill(*db, 3000000091LL, 88001, btSale, true, "40.00", "40.00");
        openBill(*db, 3000000092LL, 88001, btReturn, true, "735.90", "735.90");
        openBill(*db, 3000000093LL, 88001, btSale, true, "300.00", "0", "300.00", "0", "000000000101#AUTH93");
    }
    local->execute(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
    closedBill(*local, 3000000099LL, clock->now().addSecs(-600));   // the computer's clock looks right
    // The card payment was approved while the register worked on the server.
    modules(local->path());
    plantApprovedPayment(3000000093LL, "300.00", QStringLiteral("000000000101#AUTH93"), otPay, btSale, server->path());
    const QDateTime offlineStart = clock->now();
    ASSERT_TRUE(dmConnect->IsLocal());
    ASSERT_EQ(initError(), QString());
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("Найдены незакрытые оплаченные чеки:\r\n"
                                          "Чек ИД 3000000091 (Продажа) оплачен, но не зарегистрирован: сумма 40,00, наличными 40,00.\r\n"
                                          "Чеки будут удалены, верните покупателю оплату.\r\n"
                                          "Чек ИД 3000000092 (Возврат) оплачен, но не зарегистрирован: сумма 735,90, наличными 735,90.\r\n"
                                          "Возврат не зарегистрирован, чеки будут удалены: проведите возврат заново, даже если деньги "
                                          "уже выданы покупателю (тогда повторно их не выдавайте).\r\n"
                                          "Чек ИД 3000000093 (Продажа) оплачен, но не зарегистрирован: сумма 300,00, по карте 300,00, "
                                          "ссылка банка \"000000000101#AUTH93\".\r\n"
                                          "Оплата по карте будет отменена при подключении банка."));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Оплата по карте не отменена:"))) << messages[1].toStdString();

    // On the server: the same bills, said to be shown, none to be paid or handed out again.
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    ASSERT_FALSE(messages.isEmpty());
    const QString when = QStringLiteral(" Показан при запуске без сервера %1.").arg(offlineStart.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    EXPECT_EQ(messages[0], QStringLiteral("Найдены незакрытые оплаченные чеки:\r\n"
                                          "Чек ИД 3000000091 (Продажа) оплачен, но не зарегистрирован: сумма 40,00, наличными 40,00.")
                               + when
                               + QStringLiteral("\r\nЧек ИД 3000000092 (Возврат) оплачен, но не зарегистрирован: сумма 735,90, "
                                                "наличными 735,90.")
                               + when
                               + QStringLiteral("\r\nЧек ИД 3000000093 (Продажа) оплачен, но не зарегистрирован: сумма 300,00, "
                                                "по карте 300,00, ссылка банка \"000000000101#AUTH93\".")
                               + when
                               + QStringLiteral("\r\nЭти чеки уже были показаны: деньги по ним повторно не возвращайте и не выдавайте."));
    EXPECT_FALSE(messages.join(u'|').contains(QStringLiteral("верните покупателю"))) << messages.join(u'|').toStdString();

    // The bank back: the bills still shown as shown before, the card payment cancelled once by
    // the bank's start, and the bills go from both files.
    useTerminalForNode(TTerminal::Arcus);
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    const QString third = messages.join(u'|');
    EXPECT_EQ(third.count(QStringLiteral("Показан при запуске без сервера")), 3) << third.toStdString();
    EXPECT_FALSE(third.contains(QStringLiteral("верните покупателю"))) << third.toStdString();
    EXPECT_TRUE(third.contains(QStringLiteral("Оплата по карте не была учтена и отменена: чек ИД 3000000093"))) << third.toStdString();
    EXPECT_EQ(terminalApproved("cancel"), 1);
    // The server holds none of the register's unfinished bills now: their record is cleared.
    for (const qint64 doc : {3000000091LL, 3000000092LL, 3000000093LL})
        EXPECT_FALSE(dmSync->ToldBills().Find(doc).has_value()) << doc;
    const char* docs = "select count(*) from DOCS where DOC_ID between 3000000091 and 3000000093";
    EXPECT_EQ(rows(*server, docs), QStringList{"0"});
    EXPECT_EQ(rows(*local, docs), QStringList{"0"});
    modules(local->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_FALSE(messages.join(u'|').contains(QStringLiteral("оплачен, но не зарегистрирован")));
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_FALSE(messages.join(u'|').contains(QStringLiteral("3000000093")));
    EXPECT_EQ(terminalApproved("cancel"), 1);
}

// The program ended while the box of unfinished paid bills stands (an end request, a power cut):
// nothing after the box runs, the bills stay; the next start tells them as shown, at the time the
// box opened (not when the cashier would have closed it), and no money is to be given back again.
TEST_F(PosInit, UnfinishedBills_EndedWhileTheBoxStands_TheNextStartSaysWhenItWasShown)
{
    struct Case {
        const char* name;
        const char* cache;
        const char* epay;
        const char* bankTran;
    };
    const Case cases[] = {
        {"cash and card", "100.00", "635.90", nullptr},
        {"card", "0", "735.90", "000000000101#AUTH121"},
    };
    qint64 doc = 3000000120LL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        freshDatabases();
        smenRow(*server, 88001, 101, 3, true);
        openBill(*server, doc, 88001, btSale, true, "735.90", c.cache, c.epay, "0", c.bankTran);
        modules(server->path());
        QDateTime shownAt;
        onBox = [&](const QString& text) {
            if (!text.startsWith(QStringLiteral("Найдены незакрытые оплаченные чеки:")))
                return;
            shownAt = clock->now();
            clock->advance(12000);   // the cashier reads it
            throw EAbort(QStringLiteral("ended in the box"));
        };
        initError();
        ASSERT_TRUE(lastAbort);
        ASSERT_TRUE(shownAt.isValid());
        onBox = {};
        ASSERT_TRUE(messages[0].endsWith(QStringLiteral("верните покупателю оплату."))) << messages[0].toStdString();
        EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID between 3000000121 and 3000000122"), QStringList{"1"});

        clock->advance(60000);
        restartModules(server->path());
        ASSERT_EQ(initError(), QString());
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages[0].contains(QStringLiteral(". Показан при запуске на сервере %1.\r\n")
                                             .arg(shownAt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")))))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].endsWith(QStringLiteral("\r\nЭти чеки уже были показаны: деньги по ним повторно не возвращайте и не "
                                                        "выдавайте.")))
            << messages[0].toStdString();
        EXPECT_FALSE(messages.join(u'|').contains(QStringLiteral("верните покупателю"))) << messages.join(u'|').toStdString();
        EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID between 3000000121 and 3000000122"), QStringList{"0"});
        // Removed on the server: nothing is left to tell.
        EXPECT_FALSE(dmSync->ToldBills().Find(doc).has_value());
    }
}

// A start without the server whose bank works: a card payment approved on the server is given
// back there, whether the register's own file holds a copy of its bill (shown) or not (only the
// bank's report). The next start on the server tells the first as shown and the second without
// its card part to pay back; the terminal cancels each once.
TEST_F(PosInit, UnfinishedBills_CardGivenBackOffline_NeverToBePaidBackOnTheServer)
{
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    for (auto* db : {server.get(), local.get()})
        smenRow(*db, 88001, 101, 3, true);
    openBill(*server, 3000000101LL, 88001, btSale, true, "300.00", "0", "300.00", "0", "000000000101#AUTH101");
    openBill(*local, 3000000101LL, 88001, btSale, true, "300.00", "0", "300.00", "0", "000000000101#AUTH101");
    // Cut off before its copy reached the register's own file.
    openBill(*server, 3000000102LL, 88001, btSale, true, "150.00", "50.00", "100.00", "0", "000000000101#AUTH102");
    local->execute(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
    closedBill(*local, 3000000109LL, clock->now().addSecs(-600));
    useTerminalForNode(TTerminal::Arcus, {}, local.get());

    modules(local->path());
    plantApprovedPayment(3000000101LL, "300.00", QStringLiteral("000000000101#AUTH101"), otPay, btSale, server->path());
    plantApprovedPayment(3000000102LL, "100.00", QStringLiteral("000000000101#AUTH102"), otPay, btSale, server->path());
    ASSERT_EQ(initError(), QString());
    const QString offline = messages.join(u'|');
    EXPECT_EQ(offline.count(QStringLiteral("Чек ИД 3000000101 (Продажа) оплачен")), 1) << offline.toStdString();
    EXPECT_TRUE(offline.contains(QStringLiteral("Оплата по карте будет отменена при подключении банка."))) << offline.toStdString();
    EXPECT_TRUE(offline.contains(QStringLiteral("Оплата по карте не была учтена и отменена: чек ИД 3000000102"))) << offline.toStdString();
    EXPECT_FALSE(offline.contains(QStringLiteral("верните покупателю"))) << offline.toStdString();
    EXPECT_EQ(terminalApproved("cancel"), 2);

    useTerminalForNode(TTerminal::Arcus);
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    ASSERT_FALSE(messages.isEmpty());
    const QString online = messages.join(u'|');
    EXPECT_TRUE(online.contains(QStringLiteral("Чек ИД 3000000101 (Продажа) оплачен, но не зарегистрирован: сумма 300,00, по карте "
                                               "300,00, ссылка банка \"000000000101#AUTH101\". Показан при запуске без сервера")))
        << online.toStdString();
    EXPECT_TRUE(online.contains(QStringLiteral("Чек ИД 3000000102 (Продажа) оплачен, но не зарегистрирован: сумма 150,00, наличными "
                                               "50,00, по карте 100,00, ссылка банка \"000000000101#AUTH102\".\r\n"
                                               "Чеки будут удалены, оплата по карте уже отменена терминалом, остальную оплату "
                                               "верните покупателю.")))
        << online.toStdString();
    EXPECT_EQ(terminalApproved("cancel"), 2);
    EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID in (3000000101, 3000000102)"), QStringList{"0"});
    // Nothing of them is left in the card journal.
    EXPECT_FALSE(dmBank->ApprovedPayment(3000000101LL) || dmBank->SettledOperation(3000000101LL));
    EXPECT_FALSE(dmBank->ApprovedPayment(3000000102LL) || dmBank->SettledOperation(3000000102LL));
}

// A start on the server that cannot cancel a card payment (the bank offline) keeps the bill; the
// start without the server afterwards shows its copy as shown, with when.
TEST_F(PosInit, UnfinishedBills_HeldOnTheServer_TheOfflineStartSaysWhen)
{
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    for (auto* db : {server.get(), local.get()}) {
        smenRow(*db, 88001, 101, 3, true);
        openBill(*db, 3000000111LL, 88001, btSale, true, "300.00", "0", "300.00", "0", "000000000101#AUTH111");
    }
    local->execute(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
    modules(server->path());
    plantApprovedPayment(3000000111LL, "300.00", QStringLiteral("000000000101#AUTH111"));
    const QDateTime serverStart = clock->now();
    ASSERT_EQ(initError(), QString());
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("\r\nОплата по карте будет отменена при подключении банка.")));

    closedBill(*local, 3000000119LL, clock->now().addSecs(-600));
    modules(local->path());
    ASSERT_EQ(initError(), QString());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages[0], QStringLiteral("Найдены незакрытые оплаченные чеки:\r\n"
                                          "Чек ИД 3000000111 (Продажа) оплачен, но не зарегистрирован: сумма 300,00, по карте 300,00, "
                                          "ссылка банка \"000000000101#AUTH111\". Показан при запуске на сервере %1.\r\n"
                                          "Эти чеки уже были показаны: деньги по ним повторно не возвращайте и не выдавайте.")
                               .arg(serverStart.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
}

// A receipt registered on the server whose copy into the register's own file failed (kept for a
// later copy): a start without the server neither shows its open copy as unfinished nor gives
// its card payment back.
TEST_F(PosInit, UnfinishedBills_OfflineAReceiptWhoseCopyIsBehind_IsNeitherShownNorCancelled)
{
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    smenRow(*local, 88001, 101, 3, true);
    openBill(*local, 3000000121LL, 88001, btSale, true, "300.00", "0", "300.00", "0", "000000000101#AUTH121");
    local->execute(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
    {
        RegStore reg(RegFile{StorageRegFile()});
        reg.writeString(AppRegKey() + QStringLiteral("\\AppParams\\SyncBills"), QStringLiteral("Pending"), QStringLiteral("3000000121"));
        ASSERT_TRUE(reg.flush());
    }
    useTerminalForNode(TTerminal::Arcus, {}, local.get());
    modules(local->path());
    plantApprovedPayment(3000000121LL, "300.00", QStringLiteral("000000000101#AUTH121"), otPay, btSale, server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_FALSE(messages.join(u'|').contains(QStringLiteral("3000000121"))) << messages.join(u'|').toStdString();
    EXPECT_EQ(terminalApproved("cancel"), 0);
    EXPECT_TRUE(programLog().contains(QStringLiteral("Чек ИД 3000000121 зарегистрирован на сервере, его копия в кассовой БД не обновлена")));
}

// ---- the recovery record of the last receipt

// A receipt the register printed and the save lost: posted at step 6, before the open bills go,
// so it stays as a closed receipt with its fiscal data; posted again after an upload; a closed
// bill takes the same values again without harm.
TEST_F(PosInit, RecoveryRecord_PostedBeforeTheOpenBillsGo_AgainAfterAnUpload)
{
    countCloseLastCalls(*server);
    smenRow(*server, 88001, 101, 3, true);
    openBill(*server, 3000000041LL, 88001, 40, true, "150.00", "150.00");
    openBill(*server, 3000000042LL, 88001, 40, false);
    TLastBillRecord r;
    r.DocID = 3000000041LL;
    r.ASum = 15000;
    r.BillType = 40;
    r.FiscNum = QStringLiteral("42");
    r.FiscSign = QStringLiteral("3141592653");
    r.FiscDate = QStringLiteral("14.12.2026 10:00:00");
    r.Write();
    // An offline receipt waits for the upload.
    smenRow(*local, 88101, 101, 1, true);
    local->execute(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE, DOCTYPE, SUBTYPE, DOCNO, DEP_ID, CREATEDATE, STATUS, CLOSEDATE) "
                                  "values (3000000043, 101, 40, 40, 'Офлайн-2', 11, '2026-12-14 09:00', 2, '2026-12-14 09:01')"));
    local->execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAY_SUM) values (3000000043, 88101, 10)"));
    modules(server->path());
    ASSERT_EQ(initError(), QString());

    EXPECT_EQ(rows(*server, "select d.STATUS || '|' || b.FISC_NUM || '|' || b.FISC_SIGN || '|' || b.FISC_DATE "
                            "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where d.DOC_ID = 3000000041"),
              QStringList{"2|42|3141592653|2026-12-14 10:00:00.0000"});
    EXPECT_EQ(rows(*server, "select count(*) from DOCS where DOC_ID = 3000000042"), QStringList{"0"});
    EXPECT_EQ(rows(*server, "select LAST_ID || '|' || LAST_SUM || '|' || FISC_NUM from KM_CLOSE_LAST_CALLS order by CALL_ID"),
              (QStringList{"3000000041|150.00|42", "3000000041|150.00|42"}));
    // The closed receipt was never shown as an unfinished paid one.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    // The record stays for the next start, which posts the same values to a bill already closed.
    EXPECT_EQ(TLastBillRecord::Read().DocID, 3000000041LL);
    local->execute(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
    restartModules(server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_EQ(rows(*server, "select count(*) from KM_CLOSE_LAST_CALLS"), QStringList{"3"});
    EXPECT_EQ(rows(*server, "select STATUS from DOCS where DOC_ID = 3000000041"), QStringList{"2"});
}

// Killed while the register printed: the record holds the number the receipt was to get, and
// the unfinished bills wait until the register has been read. A number moved on: the receipt was
// printed and is closed without fiscal data; unchanged: it was not, and it goes with the others.
TEST_F(PosInit, RecoveryRecord_APendingReceipt_JudgedByTheRegisterBeforeTheOpenBillsGo)
{
    struct Case {
        const char* name;
        int nextNo;
        QStringList left;   // the bills of the shift afterwards
    } cases[] = {
        {"printed", 8, {"3000000051|2|"}},
        {"not printed", 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDatabases();
        smenRow(*server, 88001, 101, 3, true);
        openBill(*server, 3000000051LL, 88001, 40, true, "80.00", "80.00");
        openBill(*server, 3000000052LL, 88001, 40, false);
        TLastBillRecord r;
        r.DocID = 3000000051LL;
        r.ASum = 8000;
        r.BillType = 40;
        r.Pending = 7;
        r.Write();
        KkmScript().Reset();
        KkmScript().NextBillNo = c.nextNo;
        modules(server->path());
        ASSERT_EQ(initError(), QString());
        EXPECT_EQ(rows(*server, "select d.DOC_ID || '|' || d.STATUS || '|' || coalesce(b.FISC_NUM, '') from DOCS d "
                                "join BILLS b on b.DOC_ID = d.DOC_ID where b.SMEN_ID = 88001 order by 1"),
                  c.left);
        // Read after the register was reconciled.
        const qsizetype read = KkmScript().Calls.indexOf(QRegularExpression(QStringLiteral("GetNextBillNo.*")));
        EXPECT_GT(read, KkmScript().Calls.indexOf(QRegularExpression(QStringLiteral("ReadKkmState.*"))));
        // A receipt never printed was paid and is shown before it goes.
        EXPECT_EQ(messages.size(), c.left.isEmpty() ? 1 : 0) << messages.join(u'|').toStdString();
        EXPECT_EQ(TLastBillRecord::Read().Pending, -1);
    }
}

// Server lost at the save: the offline start closes the register's own copy of the receipt, the
// next start on the server closes the server's.
TEST_F(PosInit, RecoveryRecord_OfflineClosesTheLocalCopy_TheNextServerStartTheServers)
{
    local->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    for (auto* db : {server.get(), local.get()}) {
        smenRow(*db, 88001, 101, 3, true);
        openBill(*db, 3000000061LL, 88001, 40, true, "99.90", "99.90");
    }
    TLastBillRecord r;
    r.DocID = 3000000061LL;
    r.ASum = 9990;
    r.BillType = 40;
    r.FiscNum = QStringLiteral("77");
    r.FiscSign = QStringLiteral("2718281828");
    r.FiscDate = QStringLiteral("14.12.2026 11:30:00");
    r.Write();
    const char* state = "select d.STATUS || '|' || coalesce(b.FISC_NUM, '') from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                        "where d.DOC_ID = 3000000061";

    modules(local->path());
    ASSERT_TRUE(dmConnect->IsLocal());
    ASSERT_EQ(initError(), QString());
    dropModules();
    EXPECT_EQ(rows(*local, state), QStringList{"2|77"});
    EXPECT_EQ(rows(*server, state), QStringList{"0|"});

    restartModules(server->path());
    ASSERT_EQ(initError(), QString());
    dropModules();
    EXPECT_EQ(rows(*server, state), QStringList{"2|77"});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// A receipt whose loyalty confirmations a killed run still owed: settled once after step 20.
TEST_F(PosInit, RecoveryRecord_ConfirmationsOwed_SettledOnceAfterTheLoyaltyStart)
{
    TLastBillRecord r;
    r.DocID = 6000000001LL;   // the fixture's closed sale with a bonus card
    r.ASum = 14614;
    r.BillType = 40;
    r.Confirm = true;
    r.FiscNum = QStringLiteral("1234");
    r.Write();
    modules(server->path());
    ASSERT_EQ(initError(), QString());
    const QStringList log = RecordingLog();
    EXPECT_EQ(log.filter(QStringLiteral("bonus ConfirmBill 6000000001")).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_GT(log.indexOf(QRegularExpression(QStringLiteral("bonus ConfirmBill.*"))),
              log.indexOf(QRegularExpression(QStringLiteral("7 ConfirmDelay.*"))));
    EXPECT_FALSE(TLastBillRecord::Read().Confirm);
    EXPECT_EQ(TLastBillRecord::Read().DocID, 6000000001LL);

    restartModules(server->path());
    ASSERT_EQ(initError(), QString());
    EXPECT_EQ(RecordingLog().filter(QStringLiteral("bonus ConfirmBill 6000000001")).size(), 1);
}

// ---- the register against the shift rows

// A register whose emergency close does what the device does: the shift ends and counts.
class TClosingScriptKkm : public TScriptKkm {
public:
    using TScriptKkm::TScriptKkm;
    void TerminateSmen() override
    {
        TScriptKkm::TerminateSmen();
        KkmScript().SmenOpen = false;
        ++KkmScript().TotalSmenCount;
    }
};
const QString ClosingScriptKkmDriver = QStringLiteral("Тестовая ККМ с аварийным закрытием");

TEST_F(PosInit, SyncToKKM_TheRegisterAgainstTheNewestShiftRow)
{
    RegisterKkmClass<TClosingScriptKkm>(ClosingScriptKkmDriver);
    server->execute(QStringLiteral("update POSES set KKM_DRIVER = ? where POS_ID = 101"), {ClosingScriptKkmDriver});
    enum TRow { rowNone, rowClosed, rowOpen, rowNotStarted };
    struct Case {
        const char* name;
        TRow row;
        int rowNo;
        int rowKkm;
        bool kkmOpen;
        int kkmClosedCount;
        QString question;     // empty: none asked (answered Yes)
        int terminated;
        QString rowAfter;     // "open|SMENNO", "closed|SMENNO|SMENSUM" of the row
        int compared;         // CompareSmenBills calls
    };
    const QString other = QStringLiteral("Обнаружена другая ККМ. Для дальнейшей работы необходимо  произвести аварийное закрытие кассовой смены.");
    const QString state = QStringLiteral("Обнаружено расхождение состояния кассовой смены ККМ и в БД.");
    const QString tail = QStringLiteral("\r\nCостояние кассовой смены: в ККМ - %1, в БД - %2.\r\nПроизвести аварийное закрытие кассовой смены?");
    const Case cases[] = {
        {"no row, register closed", rowNone, 0, 0, false, 0, {}, 0, {}, 0},
        {"both closed", rowClosed, 4, 2001, false, 4, {}, 0, QStringLiteral("closed|4|"), 0},
        {"both open, numbers agree", rowOpen, 5, 2001, true, 4, {}, 0, QStringLiteral("open|5"), 1},
        {"the register closed it itself", rowOpen, 5, 2001, false, 5, {}, 0, QStringLiteral("closed|5|"), 0},
        {"the register opened it", rowNotStarted, 5, 2001, true, 4, {}, 0, QStringLiteral("open|5"), 1},
        {"open in the database only", rowOpen, 5, 2001, false, 3, state + tail.arg(QStringLiteral("закрыта"), QStringLiteral("открыта")),
         0, QStringLiteral("closed|5|"), 0},
        {"open in the register only", rowClosed, 4, 2001, true, 2, state + tail.arg(QStringLiteral("открыта"), QStringLiteral("закрыта")),
         1, QStringLiteral("closed|4|"), 0},
        {"numbers differ", rowOpen, 5, 2001, true, 6,
         QStringLiteral("Обнаружено расхождение нумерации кассовых смен. В БД: 5, в ККМ: 7.")
             + tail.arg(QStringLiteral("открыта"), QStringLiteral("открыта")),
         1, QStringLiteral("closed|5|"), 0},
        {"another register, both closed", rowClosed, 4, 1, false, 9, {}, 0, QStringLiteral("closed|4|"), 0},
        {"another register, shift open", rowOpen, 5, 1, true, 4, other + tail.arg(QStringLiteral("открыта"), QStringLiteral("открыта")),
         1, QStringLiteral("closed|5|"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->execute(QStringLiteral("delete from KM_SMEN where POS_ID = 101"));
        if (c.row != rowNone)
            smenRow(*server, 88500, 101, c.rowNo, c.row == rowClosed, c.rowKkm, c.row != rowNotStarted);
        KkmScript().Reset();
        KkmScript().SmenOpen = c.kkmOpen;
        KkmScript().TotalSmenCount = c.kkmClosedCount;
        const qsizetype logFrom = programLog().size();
        modules(server->path());
        ASSERT_EQ(initError(), QString());
        if (c.question.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        } else {
            ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
            EXPECT_EQ(messages[0], c.question);
            EXPECT_EQ(defaults[0], QMessageBox::No);
        }
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("TerminateSmen")), c.terminated);
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("ReadKkmState")), 1);
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("CompareSmenBills")), c.compared);
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("SetKkmParams")), c.rowKkm == 2001 ? 1 : 2);
        dropModules();
        const QStringList after = rows(*server, "select iif(CLOSEDATE is null, 'open|' || SMENNO, 'closed|' || SMENNO || '|' || "
                                                "coalesce(SMENSUM, '')) from KM_SMEN where POS_ID = 101");
        EXPECT_EQ(after, c.rowAfter.isEmpty() ? QStringList() : QStringList{c.rowAfter});
        const QString log = programLog().mid(logFrom);
        EXPECT_EQ(log.contains(QStringLiteral("Другая ККМ\r\n")), c.rowKkm != 2001);
        // The emergency close of the database's shift is logged; the register's own close is not.
        EXPECT_EQ(log.contains(QStringLiteral("Аврийное закрытие кассовой смены в БД")), !c.question.isEmpty() && c.row == rowOpen);
    }
}

TEST_F(PosInit, SyncToKKM_DecliningTheEmergencyClose_StopsSilently_NoLaterStepRuns)
{
    // The register has opened shift 5, which the database does not know; its newest row is
    // shift 4 of the same register, closed.
    smenRow(*server, 88004, 101, 4, true);
    KkmScript().SmenOpen = true;
    KkmScript().TotalSmenCount = 4;
    modules(server->path());
    answers = {QMessageBox::No};
    EXPECT_EQ(initError(), QString());
    EXPECT_TRUE(lastAbort);
    EXPECT_TRUE(lastFatal);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Обнаружено расхождение состояния кассовой смены ККМ и в БД.\r\n"
                                          "Cостояние кассовой смены: в ККМ - открыта, в БД - закрыта.\r\n"
                                          "Произвести аварийное закрытие кассовой смены?"));
    EXPECT_EQ(defaults[0], QMessageBox::No);
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("TerminateSmen")), 0);
    EXPECT_EQ(progress, QStringList{QStringLiteral("Инициализация ККМ ...|1")});
    EXPECT_FALSE(dmBank->Active() || programLog().contains(QStringLiteral("Банк оффлайн")));
}

} // namespace
} // namespace kel::pos::test
