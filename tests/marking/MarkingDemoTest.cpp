// The demo database of KelShowDataMatrix as scripts/demo-marking makes it (scripts/demo-marking-db:
// the demo pharmacy written by ruzirizir-demo-db, then kel_marking_demodb on it). Every window
// that reads the database opens on it without an error and shows what it reads; it holds the
// demo's own rows, not the tests' cases, and is kept from one start to the next until asked anew.
#include "forms/MarkingWindowFixture.h"
#include "forms/ModalAnswers.h"
#include "forms/TestScanBus.h"

#include "marking/core/DeletedReceipt.h"
#include "marking/core/MainConnection.h"
#include "marking/core/ScannerCode.h"
#include "marking/core/SecondDatabase.h"
#include "marking/forms/FormBuffer.h"
#include "marking/forms/FormHistory.h"
#include "marking/forms/FormPrinterSettings.h"
#include "marking/forms/FormRebind.h"
#include "marking/forms/FormScannerEmulator.h"

#include "Isql.h"

#include "EventWait.h"

#include "fb/Attachment.h"
#include "fb/Transaction.h"
#include "ini/IniFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(300'000))
        return QStringLiteral("%1 did not finish").arg(program);
    const QString out = QString::fromUtf8(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, out);
    return {};
}

// A quantity as the windows write it, in pack parts: "3", "-3", "2,5/10", "3/10" (the history) or
// "2, 5/10" (the stock list).
qint64 partsOf(const QString& text, int divisor)
{
    const QString t = QString(text).remove(QLatin1Char(' '));
    if (!t.contains(QLatin1Char('/')))
        return t.toLongLong() * divisor;
    if (!t.contains(QLatin1Char(',')))
        return t.section(QLatin1Char('/'), 0, 0).toLongLong();
    const qint64 packs = t.section(QLatin1Char(','), 0, 0).toLongLong();
    const qint64 rest = qAbs(t.section(QLatin1Char(','), 1).section(QLatin1Char('/'), 0, 0).toLongLong());
    return packs * divisor + (t.startsWith(QLatin1Char('-')) ? -rest : rest);
}

class MarkingDemoTest : public MarkingWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        folder_ = kel::test::TestEnv::tempDir() + QStringLiteral("/marking-demo");
        QDir().mkpath(folder_);
        path_ = folder_ + QStringLiteral("/pharmacy-demo.fdb");
        made_ = makeDemo(folder_);
    }
    // The demo's database through the script the demo runs.
    static QString makeDemo(const QString& folder, const QStringList& options = {})
    {
        return runTool(QStringLiteral("bash"), QStringList{QStringLiteral(KEL_SOURCE_DIR "/scripts/demo-marking-db"),
                                                           QStringLiteral(RUZIRIZIR_DEMO_DB), QStringLiteral(KEL_MARKING_DEMODB), folder}
                                                   + options);
    }

    // The main window started as the demo starts it: from the folder holding the keldb.ini the
    // generator wrote, with the offsets and settings that file holds.
    void startDemo(const QString& folder = folder_)
    {
        ASSERT_TRUE(made_.isEmpty()) << made_.toStdString();
        ResetProgramWideValues();
        MarkingEnvironment env;
        env.program_dir = folder;
        env.registry = registry.get();
        env.scan_bus_folder = dir + QStringLiteral("/bus");
        env.show_message = [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
            messages.push_back({icon, text});
        };
        env.terminate_application = [] {};
        env.ask_yes_no = [](QWidget*, const QString&) { return false; };
        w = std::make_unique<TFormKelShowDataMatrix>(env);
        FormKelShowDataMatrix = w.get();
        w->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerAfterShow->isActive(); }, 5000));
        QCoreApplication::processEvents();
    }
    // Chooses the first party of the demo's first department that is in stock there and lists
    // codes; its stock row. (A party of several departments is listed where its stock ran out
    // too, and a code is found in a department only where its party is in stock.)
    int chooseMarkedParty()
    {
        if (w->ComboBoxDepartment->count() == 0)
            return 0;
        w->ComboBoxDepartment->setCurrentIndex(0);
        w->ComboBoxDepartmentChange();
        for (int r = 1; r < w->sgRowCount(); ++r) {
            w->sg->setCurrentCell(r - 1, 0);
            QCoreApplication::processEvents();
            const double quantity = QString(w->sgCell(3, r)).replace(QLatin1Char(','), QLatin1Char('.')).remove(QLatin1Char(' ')).toDouble();
            if (w->CheckListBoxSGTIN->count() > 0 && quantity > 0)
                return r;
        }
        return 0;
    }
    static QString messageTexts(const std::vector<Message>& list)
    {
        QStringList texts;
        for (const Message& m : list)
            texts << m.text;
        return texts.join(QStringLiteral(" | "));
    }

    static QString folder_;
    static QString path_;
    static QString made_;
};
QString MarkingDemoTest::folder_;
QString MarkingDemoTest::path_;
QString MarkingDemoTest::made_;

TEST_F(MarkingDemoTest, EveryWindowOpensOnTheDemoDatabase)
{
    startDemo();
    ASSERT_TRUE(messages.empty()) << messageTexts(messages).toStdString();
    ASSERT_GE(w->ComboBoxDepartment->count(), 2);
    const int row = chooseMarkedParty();
    ASSERT_GT(row, 0);
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();

    // "История": the party's documents and the closing stock row.
    int history_rows = 0;
    const QStringList seen = answerModals({[&](QWidget* dialog) {
                                              auto* form = qobject_cast<TFormHistory*>(dialog);
                                              ASSERT_NE(form, nullptr);
                                              history_rows = form->sg->rowCount();
                                              QTest::keyClick(dialog, Qt::Key_Escape);
                                          }},
                                          [&] { w->pu_stock_history->trigger(); });
    EXPECT_EQ(seen, QStringList{QStringLiteral("FormHistory")});
    EXPECT_GE(history_rows, 2);
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();

    // Re-binding: one of the party's codes is found, bound to the party's own SID already.
    QString active_code;
    {
        TFormRebind f(MakeSecondDatabase(*registry), [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
            messages.push_back({icon, text});
        });
        f.db_path = path_;
        f.goods_code = w->sgCell(0, row);
        f.party_iid = w->sgCell(1, row);
        f.goods_name = w->sgCell(2, row);
        f.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.TimerAfterShow->isActive(); }, 5000));
        ASSERT_TRUE(f.db->connected());
        bool found = false;
        for (int i = 0; i < w->CheckListBoxSGTIN->count() && !found; ++i) {
            active_code = w->get_sgtin(i);
            f.e_sgtin->setText(active_code);
            found = f.l_sid->text() != QStringLiteral("SID");
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(f.l_sid->text(), QStringLiteral("SID ") + f.party_iid);
        EXPECT_EQ(f.sb_bind->text(), QStringLiteral("Привязать КИЗ к ") + f.party_iid);
        EXPECT_FALSE(f.l_message->isHidden());   // "КИЗ уже привязан к выбранному SID"
        f.close();
    }
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();

    // The label offsets: the templates of the back office are found.
    {
        TFormPrinterSettings settings;
        settings.database.database = path_;
        settings.database.user = QStringLiteral("SYSDBA");
        settings.show_error = [this](QWidget*, const QString& text) { messages.push_back({QMessageBox::Critical, text}); };
        settings.show();
        ASSERT_TRUE(TThread_search_labels::WaitForSearches(20000));
        QCoreApplication::processEvents();
        EXPECT_GE(settings.sgRowCount(), 3);
        EXPECT_FALSE(settings.sgCell(0, 1).isEmpty());
        settings.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();

    // The scanned-code buffer finds the party of a code.
    {
        TFormBuffer buffer(w.get());
        EXPECT_EQ(buffer.FindPartyBySgtin(active_code), w->sgCell(1, row));
    }

    // The scanner emulator's deleted sale receipt is read again: a pack and a code per line.
    {
        QString receipt;
        {
            kel::fb::ConnectParams p;
            p.database = path_;
            p.user = QStringLiteral("SYSDBA");
            kel::fb::Attachment att = kel::fb::Attachment::attach(p);
            {
                kel::fb::Transaction tr(att);
                const auto r = tr.query(QStringLiteral("select max(DOC_ID) from DOCS where STATUS = 3 and SUBTYPE = 40"));
                ASSERT_FALSE(r.empty());
                ASSERT_FALSE(r[0][0].isNull());
                receipt = r[0][0].asString();
            }
            att.detach();
        }
        QStringList entries;
        ReadDeletedReceipt([this](const QString& sql, const kel::fb::Params& p) -> DataSet& { return w->OpenQuery(sql, p); },
                           ReceiptRequest{receipt, 300}, 1, [&](const QString& e, int) { entries << e; });
        EXPECT_GE(entries.size(), 2);
        EXPECT_EQ(entries.size() % 2, 0);
    }
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();
}

// A party's history in the demo, opened from the stock list's menu: it begins with the party's
// incoming invoice, every document with a close date reads "Закрыт", and the closed documents add
// up to the stock the main window shows ("ОСТАТОК"). isql finds the same for every marked party
// in every department that holds it.
TEST_F(MarkingDemoTest, APartysHistoryOpensWithItsInvoiceAndAddsUpToItsStock)
{
    ASSERT_TRUE(made_.isEmpty()) << made_.toStdString();
    // Every marked party, in every department holding it: closed documents add up to the stock.
    EXPECT_EQ(kel::test::isqlRowsUtf8(
                  path_, QStringLiteral("select count(*) from STOCK s join ITEMS i on i.IID = s.IID where i.SID is not null "
                                        "and s.QTTY <> (select coalesce(sum(l.QTTY), 0) from DOCITEM l join DOCS d on d.DOC_ID = l.DOC_ID "
                                        "where l.IID = s.IID and d.DEP_ID = s.DEP_ID and d.STATUS <> 3 and d.CLOSEDATE is not null)")),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(kel::test::isqlRowsUtf8(path_, QStringLiteral("select count(*) from DOCS where STATUS = 0 and CLOSEDATE is not null")),
              QStringList{QStringLiteral("0")});

    startDemo();
    const int row = chooseMarkedParty();
    ASSERT_GT(row, 0);
    const QString iid = w->sgCell(1, row);
    const QString stock = w->sgCell(3, row);
    const int divisor = w->OpenQuery(QStringLiteral("select coalesce(DIVISOR, 1) DIVISOR from ITEMS where IID = ?"), {iid.toLongLong()})
                            .field("DIVISOR")
                            .asInt();
    ASSERT_GT(divisor, 0);
    QStringList rows;
    answerModals({[&](QWidget* dialog) {
                     auto* form = qobject_cast<TFormHistory*>(dialog);
                     ASSERT_NE(form, nullptr);
                     for (int r = 0; r < form->sg->rowCount(); ++r) {
                         QStringList cells;
                         for (int c = 0; c < 7; ++c)
                             cells << (form->sg->item(r, c) ? form->sg->item(r, c)->text() : QString());
                         rows << cells.join(u'|');
                     }
                     QTest::keyClick(dialog, Qt::Key_Escape);
                 }},
                 [&] { w->pu_stock_history->trigger(); });
    ASSERT_GE(rows.size(), 3) << rows.join(u'\n').toStdString();
    const QStringList first = rows.first().split(u'|');
    EXPECT_EQ(first[3], QStringLiteral("Приходная накладная")) << rows.first().toStdString();
    qint64 balance = 0;
    for (int r = 0; r + 1 < rows.size(); ++r) {
        const QStringList cells = rows[r].split(u'|');
        SCOPED_TRACE(rows[r].toStdString());
        ASSERT_FALSE(cells[2].isEmpty());   // every document of the demo is closed
        EXPECT_EQ(cells[6], QStringLiteral("Закрыт"));
        balance += partsOf(cells[4], divisor);
    }
    const QStringList last = rows.last().split(u'|');
    EXPECT_EQ(last[3], QStringLiteral("ОСТАТОК"));
    EXPECT_EQ(last[4], stock);
    EXPECT_EQ(balance, partsOf(stock, divisor)) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();
}

// The deleted sale receipt the guide names is in the demo, and the scanner emulator types it into
// the register's sale window: its number typed into the emulator's line, then the button
// "Добавить позиции из чека по DOC_ID". The goods lines of the demo pharmacy are its own party
// numbers, which no scanner reads, so the codes are what reaches the register.
TEST_F(MarkingDemoTest, TheGuidesDeletedReceiptIsSentAgainByTheScannerEmulator)
{
    const QString receipt = QStringLiteral("9040001");
    QFile guide_file(QStringLiteral(KEL_SOURCE_DIR "/docs/marking-guide.md"));
    ASSERT_TRUE(guide_file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(guide_file.readAll()).contains(receipt)) << "the guide does not name the receipt";
    EXPECT_EQ(kel::test::isqlRowsUtf8(path_, QStringLiteral("select SUBTYPE || '|' || STATUS from DOCS where DOC_ID = %1").arg(receipt)),
              QStringList{QStringLiteral("40|3")});
    const QStringList codes = kel::test::isqlRowsUtf8(
        path_, QStringLiteral("select SGTIN from DOCITEM_TAGS where DOC_ID = %1 order by NUM").arg(receipt));
    ASSERT_GE(codes.size(), 2);

    startDemo();
    TestScanBus bus;
    bus.serve(QStringLiteral("TfrmPosMain"));
    PauseRecorder clock;
    TFormScannerEmulator emulator(nullptr, bus.folder);
    QStringList errors;
    emulator.show_error = [&](QWidget*, const QString& text) { errors << text; };
    emulator.show();
    emulator.e_kiz->setFocus();
    QTest::keyClicks(emulator.e_kiz, receipt);
    ASSERT_TRUE(emulator.sb_restore_bill->isEnabled());
    QTest::mouseClick(emulator.sb_restore_bill, Qt::LeftButton);

    QStringList typed, expected;
    for (const auto& f : bus.frames)
        typed << TypedText(f.msgs);
    for (const QString& code : codes)
        expected << NormalizeScannerCode(code);
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(emulator.e_kiz->text(), receipt + QStringLiteral("  - Позиции добавлены, проставьте количество! Сверьте сумму чека!"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();
}

// The code the marking guide re-binds: in the demo it lies with the second party of its goods, in
// the guide's department, and is recorded under the SID of the first; the guide names both
// parties, the department, the goods and the code. Re-bound the way the guide walks through it
// (the party found by its barcode in the filter, the code list's menu, the password, the code
// typed, the button), it is listed under that party and stays bound to it at the demo's next start.
TEST_F(MarkingDemoTest, TheGuidesCodeIsReBoundThroughTheWindowsAndStaysSoAtTheNextStart)
{
    const QString folder = kel::test::TestEnv::tempDir() + QStringLiteral("/marking-demo-rebind");
    const QString database = folder + QStringLiteral("/pharmacy-demo.fdb");
    ASSERT_EQ(makeDemo(folder), QString());
    const QStringList code = kel::test::isqlRowsUtf8(
        database, QStringLiteral("select t.SGTIN || '|' || t.SID || '|' || i.MED_ID || '|' || m.MED_NAME from TAG_STOCK t "
                                 "join ITEMS i on i.IID = t.SID join MEDICINE m on m.MED_ID = i.MED_ID "
                                 "where t.SGTIN containing 'DEMOREBIND' and t.STATE = 'A'"));
    ASSERT_EQ(code.size(), 1) << code.join(u'\n').toStdString();
    const QStringList c = code.first().split(u'|');
    const QString sgtin = c[0], recorded = c[1], med_id = c[2], goods = c[3];
    // The party it lies with: of the same goods, in stock, its own primary party.
    const QStringList second = kel::test::isqlRowsUtf8(
        database, QStringLiteral("select s.IID || '|' || s.DEP_ID || '|' || d.DEP_NAME from STOCK s join ITEMS i on i.IID = s.IID "
                                 "join DEPARTMENT d on d.DEP_ID = s.DEP_ID where i.MED_ID = %1 and i.SID = i.IID "
                                 "and s.IID <> %2 and s.QTTY > 0").arg(med_id, recorded));
    ASSERT_EQ(second.size(), 1) << second.join(u'\n').toStdString();
    const QString party = second.first().section(u'|', 0, 0);
    const int dep_id = second.first().section(u'|', 1, 1).toInt();
    const QString department = second.first().section(u'|', 2);
    EXPECT_EQ(party.size(), 12);   // binding writes only a SID of twelve digits
    EXPECT_NE(kel::test::isqlRowsUtf8(database, QStringLiteral("select count(*) from STOCK where IID = %1 and DEP_ID = %2 and QTTY > 0")
                                                    .arg(recorded)
                                                    .arg(dep_id)),
              QStringList{QStringLiteral("0")});

    QFile guide_file(QStringLiteral(KEL_SOURCE_DIR "/docs/marking-guide.md"));
    ASSERT_TRUE(guide_file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(guide_file.readAll()).simplified();
    for (const QString& named : {sgtin, recorded, party, department, goods})
        EXPECT_TRUE(guide.contains(named)) << "the guide does not name " << named.toStdString();

    startDemo(folder);
    // The department with the arrow keys on its list.
    const int index = w->ComboBoxDepartment->findData(dep_id);
    ASSERT_GE(index, 0);
    w->ComboBoxDepartment->setFocus();
    for (int i = 0; i < w->ComboBoxDepartment->count() && w->ComboBoxDepartment->currentIndex() != index; ++i)
        QTest::keyClick(w->ComboBoxDepartment, w->ComboBoxDepartment->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(w->ComboBoxDepartment->currentData().toInt(), dep_id);
    // F7 and the party's barcode in the filter line leave its row alone.
    w->sg->setFocus();
    QTest::keyClick(w->sg, Qt::Key_F7);
    ASSERT_EQ(w->focusWidget(), w->e_filter);
    typeText(w->e_filter, party);
    ASSERT_TRUE(kel::test::WaitFor([&] { return !w->TimerFilter->isActive(); }));
    ASSERT_EQ(w->sgRowCount(), 2);
    ASSERT_EQ(w->sgCell(1, 1), party);
    w->sg->setCurrentCell(0, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(lineOf(sgtin), -1);   // listed under the party it is recorded under

    bool bound = false;
    const QStringList seen = answerModals(
        {typeAndEnter(QStringLiteral("vexa@5")),
         [&](QWidget* dialog) {
             auto* f = qobject_cast<TFormRebind*>(dialog);
             ASSERT_NE(f, nullptr);
             ASSERT_TRUE(kel::test::WaitFor([&] { return !f->TimerAfterShow->isActive(); }));
             f->e_sgtin->setFocus();
             typeText(f->e_sgtin, sgtin);
             EXPECT_EQ(f->l_sid->text(), QStringLiteral("SID ") + recorded);
             EXPECT_EQ(f->l_med_name->text(), goods);
             EXPECT_TRUE(f->l_reason->isHidden());
             EXPECT_EQ(f->sb_bind->text(), QStringLiteral("Привязать КИЗ к ") + party);
             ASSERT_TRUE(f->sb_bind->isEnabled());
             QTest::mouseClick(f->sb_bind, Qt::LeftButton);
             bound = !f->l_message->isHidden();   // "КИЗ уже привязан к выбранному SID"
             QTest::keyClick(f->e_sgtin, Qt::Key_Escape);
         }},
        [&] { w->pu_sgtin_rebind->trigger(); });
    EXPECT_EQ(seen, QStringList({QStringLiteral("FormGetPassword"), QStringLiteral("FormRebind")}));
    EXPECT_TRUE(bound);
    EXPECT_GE(lineOf(sgtin), 0);   // the main window lists it under the party now
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();
    w.reset();

    // The demo's next start keeps the database, and the code where it was bound.
    ASSERT_EQ(makeDemo(folder), QString());
    EXPECT_EQ(kel::test::isqlRowsUtf8(database, QStringLiteral("select SID from TAG_STOCK where SGTIN = '%1'").arg(sgtin)),
              QStringList{party});
}

// The label offsets chosen in the demo are kept in its keldb.ini across its starts, also when its
// database is made again or the file named another database; the window reads them back.
TEST_F(MarkingDemoTest, LabelOffsetsChosenInTheDemoStayAcrossItsStarts)
{
    const QString folder = kel::test::TestEnv::tempDir() + QStringLiteral("/marking-demo-offsets");
    const QString ini_name = folder + QStringLiteral("/keldb.ini");
    const QString database = folder + QStringLiteral("/pharmacy-demo.fdb");
    ASSERT_EQ(makeDemo(folder), QString());
    startDemo(folder);
    ASSERT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R110,0)"));
    // "Этикетка 58x40" double-clicked among the templates found, then OK.
    const QStringList seen = answerModals({[&](QWidget* dialog) {
                                              auto* s = qobject_cast<TFormPrinterSettings*>(dialog);
                                              ASSERT_NE(s, nullptr);
                                              ASSERT_TRUE(kel::test::WaitFor([&] { return s->l_wait->isHidden(); }, 20000));
                                              int row = 0;
                                              for (int r = 1; r < s->sgRowCount() && row == 0; ++r)
                                                  row = s->sgCell(0, r) == QStringLiteral("Этикетка 58x40") ? r : 0;
                                              ASSERT_GT(row, 0);
                                              const QRect cell = s->sg->visualRect(s->sg->model()->index(row - 1, 0));
                                              QTest::mouseClick(s->sg->viewport(), Qt::LeftButton, {}, cell.center());
                                              QTest::mouseDClick(s->sg->viewport(), Qt::LeftButton, {}, cell.center());
                                              QTest::mouseClick(s->b_ok, Qt::LeftButton);
                                          }},
                                          [&] { w->pu_print_settings->trigger(); });
    EXPECT_EQ(seen, QStringList{QStringLiteral("FormPrinterSettings")});
    ASSERT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R250,16)"));
    w.reset();
    TThread_search_labels::WaitForSearches(20000);

    auto offsets = [&] {
        const auto ini = kel::IniFile::load(ini_name);
        if (!ini)
            return QStringLiteral("unreadable");
        return QStringLiteral("R%1,%2 %3")
            .arg(ini->readString(QStringLiteral("KelShowDataMatrix"), QStringLiteral("zebra_offset_x")),
                 ini->readString(QStringLiteral("KelShowDataMatrix"), QStringLiteral("zebra_offset_y")),
                 ini->readString(QStringLiteral("Db"), QStringLiteral("Path")));
    };
    const QString kept = QStringLiteral("R250,16 ") + database;
    ASSERT_EQ(offsets(), kept);
    ASSERT_EQ(makeDemo(folder), QString());
    EXPECT_EQ(offsets(), kept);
    ASSERT_EQ(makeDemo(folder, {QStringLiteral("--new")}), QString());
    EXPECT_EQ(offsets(), kept);
    // A file naming another database gets this one's path, and nothing else changes.
    {
        auto ini = kel::IniFile::load(ini_name);
        ASSERT_TRUE(ini);
        ASSERT_TRUE(ini->writeString(QStringLiteral("Db"), QStringLiteral("Path"), folder + QStringLiteral("/moved.fdb")));
        ASSERT_TRUE(ini->save());
    }
    ASSERT_EQ(makeDemo(folder), QString());
    EXPECT_EQ(offsets(), kept);

    startDemo(folder);
    EXPECT_EQ(w->pu_print_settings->text(), QStringLiteral("Настроить смещение для термопринтера (R250,16)"));
    EXPECT_TRUE(messages.empty()) << messageTexts(messages).toStdString();
}

// isql reads what the script made: the label templates are the demo's own, none of the tests'
// re-binding rows; a second start keeps a change, --new makes the database again.
TEST_F(MarkingDemoTest, DemoRowsAreItsOwnAndKeptUntilMadeAgain)
{
    ASSERT_TRUE(made_.isEmpty()) << made_.toStdString();
    const QString folder = kel::test::TestEnv::tempDir() + QStringLiteral("/marking-demo-kept");
    const QString database = folder + QStringLiteral("/pharmacy-demo.fdb");
    const QString labels = QStringLiteral("select REP_NAME from PRINT_FORMS where REP_NAME starting with 'Office\\' order by REP_NAME");
    const QStringList demo_labels{QStringLiteral("Office\\BarCodes\\Ценник на полку 30x20"), QStringLiteral("Office\\BarCodes\\Этикетка 43x25"),
                                  QStringLiteral("Office\\BarCodes\\Этикетка 58x40")};
    ASSERT_EQ(makeDemo(folder), QString());
    EXPECT_EQ(kel::test::isqlRowsUtf8(database, labels), demo_labels);
    EXPECT_EQ(kel::test::isqlRowsUtf8(database, QStringLiteral("select count(*) from TAG_STOCK where SGTIN containing 'RB0000'")),
              QStringList{QStringLiteral("0")});
    EXPECT_GT(kel::test::isqlRowsUtf8(database, QStringLiteral("select count(*) from TAG_STOCK where QTTY > 0")).value(0).toInt(), 0);

    kel::test::isqlRowsUtf8(database, QStringLiteral("update PRINT_FORMS set REP_NAME = 'Office\\BarCodes\\Этикетка аптеки' "
                                                     "where REP_NAME = 'Office\\BarCodes\\Этикетка 43x25'; commit"));
    ASSERT_EQ(makeDemo(folder), QString());
    EXPECT_TRUE(kel::test::isqlRowsUtf8(database, labels).contains(QStringLiteral("Office\\BarCodes\\Этикетка аптеки")));

    ASSERT_EQ(makeDemo(folder, {QStringLiteral("--new")}), QString());
    EXPECT_EQ(kel::test::isqlRowsUtf8(database, labels), demo_labels);
}

} // namespace
