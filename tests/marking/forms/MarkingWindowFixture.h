/*
 * Gives window tests a fresh database, settings store and folder for each test, and drives the
 * main window the way a user would. SetUp prepares everything but the window; a test calls
 * start(), then chooseDepartment() and selectParty(), in that order, since the party is looked up
 * in the rows the grid holds by then. Message boxes land in messages instead of blocking the run.
 * Program-wide values are reset around each test because they outlive it.
 */
#pragma once
// The main window on the re-binding fixture (testdb/53-marking-rebind.sql), with the manual
// entry at hand and every message recorded; the scan bus folder is an empty one of the test.
// isqlRows reads back what the tests wrote.
#include "marking/forms/Authority.h"
#include "marking/forms/FormScanner.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"

#include "Isql.h"
#include "MarkingTestDb.h"
#include "TestEnv.h"

#include "registry/RegStore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kel::marking::test {

struct Message {
    QMessageBox::Icon icon;
    QString text;
};

inline QStringList rebindAreas() { return markingAreas() << QStringLiteral("53-marking-rebind"); }

using kel::test::isqlRows;

class MarkingWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        full_tags.clear();
        ResetProgramWideValues();
        last_authority_time.reset();
        authority_passwords = AuthorityPasswords{};
        db = kel::test::TestDatabase::create(rebindAreas());
        // The counter gives each test of the run its own folder, marking-keys1, marking-keys2 and
        // so on, so settings written by one test are not found by the next.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/marking-keys%1").arg(++n);
        QDir().mkpath(dir + QStringLiteral("/bus"));
        registry = std::make_unique<kel::RegStore>(kel::RegFile{dir + QStringLiteral("/settings.reg")});
        entry = std::make_unique<TFormScanner>();
        // FormScanner only borrows the object; entry keeps ownership.
        FormScanner = entry.get();
    }
    void TearDown() override
    {
        w.reset();
        entry.reset();
        full_tags.clear();
        last_authority_time.reset();
    }

    // Shows the window on the test database (under another path to it when given) and lets its
    // start run to the end.
    void start(const QString& db_path = {})
    {
        QFile ini(dir + QStringLiteral("/keldb.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Db]\r\nPath=" + (db_path.isEmpty() ? db->path() : db_path).toUtf8() + "\r\n");
        ini.close();
        MarkingEnvironment env;
        env.program_dir = dir;
        env.registry = registry.get();
        env.scan_bus_folder = dir + QStringLiteral("/bus");
        env.show_message = [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
            messages.push_back({icon, text});
        };
        env.terminate_application = [] {};
        // Any yes/no question is answered with no, without a dialog.
        env.ask_yes_no = [](QWidget*, const QString&) { return false; };
        w = std::make_unique<TFormKelShowDataMatrix>(env);
        FormKelShowDataMatrix = w.get();
        w->show();
        // The start-up work hangs on TimerAfterShow, so the window is ready only once that timer
        // has stopped and the events still queued have run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TimerAfterShow->isActive(); }, 5000));
        QCoreApplication::processEvents();
    }
    void chooseDepartment(int dep_id)
    {
        const int index = w->ComboBoxDepartment->findData(dep_id);
        ASSERT_GE(index, 0) << dep_id;
        w->ComboBoxDepartment->setCurrentIndex(index);
        // Called directly so that the choice takes effect even if the index was already current,
        // when setCurrentIndex signals nothing.
        w->ComboBoxDepartmentChange();
    }
    int rowOf(const QString& iid) const
    {
        // Row 0 is the heading, so parties start at 1 and 0 can mean not found.
        for (int r = 1; r < w->sgRowCount(); ++r) {
            if (w->sgCell(1, r) == iid)
                return r;
        }
        return 0;
    }
    void selectParty(const QString& iid)
    {
        const int row = rowOf(iid);
        ASSERT_GT(row, 0) << iid.toStdString();
        w->sg->setCurrentCell(row - 1, 0);
    }
    // Lines count from 0 here, unlike rowOf, so a missing code is -1.
    int lineOf(const QString& sgtin) const
    {
        for (int i = 0; i < w->CheckListBoxSGTIN->count(); ++i) {
            if (w->get_sgtin(i) == sgtin)
                return i;
        }
        return -1;
    }
    // Starts on department 531 with the party of SID 200530000017 chosen.
    void startOnParty()
    {
        start();
        chooseDepartment(531);
        selectParty(QStringLiteral("200530000017"));
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    QString dir;
    std::unique_ptr<kel::RegStore> registry;
    std::unique_ptr<TFormScanner> entry;
    std::vector<Message> messages;
    // Declared last and so destroyed first: its environment holds a raw pointer to registry and a
    // callback that writes into messages.
    std::unique_ptr<TFormKelShowDataMatrix> w;
};

} // namespace kel::marking::test
