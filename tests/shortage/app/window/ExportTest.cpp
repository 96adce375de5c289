// The export button of ruzirizir, offscreen, on a generated pharmacy: the file names, the
// failures, the converter's ways of failing, and what independent readers (LibreOffice
// headless, openpyxl and Python's XML parser) find in every file the export writes.
#include "EventWait.h"
#include "FakeConverter.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include "clock/Clock.h"
#include "deskdb/FirebirdDatabase.h"
#include "office/SofficeRunner.h"
#include "registry/RegStore.h"
#include "shortage/app/demo/DemoPharmacy.h"
#include "shortage/app/report/ExcelReportStock.h"
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/SpreadsheetText.h"
#include "shortage/app/window/CheckListBox.h"
#include "shortage/app/window/FormRuzirizir.h"
#include "shortage/app/window/ReportExport.h"
#include "shortage/app/window/ShortageStringGrid.h"

#include "fb/Transaction.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#ifdef KEL_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace kel;
using namespace kel::shortage;
using namespace kel::shortage::test;

namespace {

const QDate kDate(2025, 12, 7);
// A plan name with the characters a worksheet name cannot hold, markup, and 40 characters.
const QString kLongPlan = QStringLiteral("Аптека №1 / Склад & Ко: центральный офис");

struct Message {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QString status;              // the status line while the message is up
    bool wait_cursor = false;    // the wait cursor still on meanwhile
    QString details;             // under the box's details button
};

// A shell script at path, runnable by its owner only.
bool write_script(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray("#!/bin/sh\n") + body) < 0)
        return false;
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool wait_cursor_on() { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor; }

// Runs the independent readers over the files; the JSON document read_workbook.py prints.
QJsonObject read_spreadsheets(const QStringList& files)
{
    QProcess python;
    // Debian's own python, the one python3-openpyxl installs into.
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(READ_WORKBOOK_PY)} + files);
    EXPECT_TRUE(python.waitForFinished(120'000));
    const QByteArray err = python.readAllStandardError();
    EXPECT_EQ(python.exitCode(), 0) << err.toStdString();
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(python.readAllStandardOutput(), &parse);
    EXPECT_EQ(parse.error, QJsonParseError::NoError) << parse.errorString().toStdString();
    return doc.object();
}

class ExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")}).release();
        DemoPharmacyOptions o;
        o.plans = 3;
        o.keys_per_plan = 40;
        o.report_date = kDate;
        const DemoPharmacy demo = fill_demo_pharmacy(db_->attach(), o);
        fb::Transaction tr(db_->attach());
        tr.execute(QStringLiteral("update DEPGROUP set DGROUP_NAME = ? where DGROUP_ID = ?"), {kLongPlan, demo.plans.front().first});
        tr.commit();
    }
    static void TearDownTestSuite() { delete db_; }

    void SetUp() override
    {
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/export-%1").arg(++n);
        desktop = dir + QStringLiteral("/Рабочий стол");
        ASSERT_TRUE(QDir().mkpath(desktop));
        // The desktop's own folder, named the XDG way.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write("XDG_DESKTOP_DIR=\"" + desktop.toUtf8() + "\"\n");
        dirs.close();

        QFile ini(dir + QStringLiteral("/keldb.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DB]\r\nPath=" + db_->path().toUtf8() + "\r\n");
        ini.close();
        registry = std::make_unique<RegStore>(RegFile{dir + QStringLiteral("/ruzirizir.reg")});
        registry->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), SettingsData::default_prefix_text());
        registry->writeInt(kRegistryKey, QStringLiteral("contract_prop_id"), kDemoContractPropId);

        SetFileManagerLauncher([this](const QString& file) {
            shown << file;
            return file_manager_answers;
        });

        RuzirizirServices s;
        s.database = &database;
        s.registry = registry.get();
        s.program_dir = dir;
        s.clock = [] { return QDateTime(kDate, QTime(10, 0)); };
        if (!real_boxes()) {
            s.message_box = [this](QWidget*, const QString& title, const QString& text, QMessageBox::Icon icon) {
                messages.push_back({title, text, icon, w ? w->status_text() : QString(), wait_cursor_on()});
            };
            s.detailed_message_box = [this](QWidget*, const QString& title, const QString& text, const QString& details,
                                            QMessageBox::Icon icon) {
                messages.push_back({title, text, icon, w ? w->status_text() : QString(), wait_cursor_on(), details});
            };
        }
        s.select_period = [](const QDate&, QDateTime&, QDateTime&) { return false; };
        s.keyboard_modifiers = [] { return Qt::KeyboardModifiers(); };
        w = std::make_unique<TFormRuzirizir>(s);
        w->startup_setup();
        w->sb_refreshClick();
        ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
        w->shown_once = true;
        w->resize(1600, 700);
        w->show();
        QApplication::processEvents();
        // A period inside the 31 days: 10 November to 7 December 2025.
        w->set_period(QDateTime(QDate(2025, 11, 10), QTime(0, 0)), QDateTime(QDate(2025, 12, 7), QTime(0, 0)));
        w->apply_period();
    }
    void TearDown() override
    {
        SetFileManagerLauncher({});
        if (w)
            w->close();
        QFile(desktop).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The window's own message boxes, each with its own event loop, instead of the recorder.
    virtual bool real_boxes() const { return false; }

    void show_page(QWidget* page)
    {
        w->PageControl1->setCurrentWidget(page);
        QApplication::processEvents();
    }
    // The stock page of the long-named plan, with a marked row and the optional columns hidden.
    void prepare_stock_page()
    {
        show_page(w->TabSheet_ReportStock);
        const int index = w->cb_assort->findText(kLongPlan);
        ASSERT_GE(index, 0);
        w->cb_assort->setCurrentIndex(index);
        w->stock_sort_column = StockPotential;   // as a click on its title twice does
        w->stock_sort_forward = false;
        w->cb_assortClick();
        ASSERT_GE(w->sg_stock->row_count(), 4);
        w->toggle_row_selection(2);
        ASSERT_FALSE(w->sg_stock->cell(StockMark, 2).isEmpty());
        // A day of 6,8 packs and a share of 71,4 %, which whole-number formats would round.
        const StockRowRef first = w->stock_rows().front();
        GoodRow& good = w->data.plans.at(first.plan_id).at(first.good_key);
        good.stock[5] = 6.8;
        good.losses = good.potential * 0.714;   // the largest potential: the page is sorted by it
        ASSERT_EQ(w->sg_stock->cell(StockFirstDay + 5, 1), QStringLiteral("6,8"));
        ASSERT_EQ(w->sg_stock->cell(StockDefectPercent, 1), QStringLiteral("71,4%"));
        for (int col : {int(StockTradeKind), int(StockContract), int(StockMin), int(StockMax)})
            w->sg_stock->set_col_width(col, -1);
    }
    // Both pages written, with the numbers the readers must find put on screen first.
    void export_both_pages()
    {
        prepare_stock_page();
        show_page(w->TabSheet_ReportDefect);
        w->sg_defect->set_cell(DefectA, 1, QStringLiteral("12,50%"));
        w->sg_defect->set_cell(DefectLosses, 1, QStringLiteral("1 234 567"));
        click_export();
        show_page(w->TabSheet_ReportStock);
        click_export();
    }
    void click_export()
    {
        w->sb_export_to_excel->click();
        QApplication::processEvents();
    }
    QString period_name() const { return QStringLiteral("10.11.2025-07.12.2025.xls"); }
    QString defect_xls() const { return desktop + QStringLiteral("/Процент дефектуры РН ") + period_name(); }
    QString stock_xls() const { return desktop + QStringLiteral("/Остатки товара по дням ") + period_name(); }
    static int temp_files()
    {
        return int(QDir(QDir::tempPath()).entryList({QStringLiteral("*.tmp")}, QDir::Files).size());
    }

    // The defect sheet read back equals sg_defect, row for row.
    void check_defect_sheet(const QJsonObject& book, bool xml)
    {
        ASSERT_EQ(book[QStringLiteral("sheets")].toArray(), QJsonArray{QStringLiteral("Процент дефектуры РН")});
        const QJsonArray rows = book[QStringLiteral("rows")].toObject()[QStringLiteral("Процент дефектуры РН")].toArray();
        ASSERT_EQ(rows.size(), w->sg_defect->row_count());
        EXPECT_EQ(rows[0].toArray()[0].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Ассортиментный план"));
        EXPECT_EQ(rows[0].toArray()[7].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Потенциал, руб."));
        const QChar mark = decimal_separator();
        for (int r = 1; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            const QJsonArray cells = rows[r].toArray();
            auto cell = [&](int c) { return cells[c].toObject(); };
            EXPECT_EQ(cell(0)[QStringLiteral("v")].toString(), w->sg_defect->cell(DefectPlan, r));
            for (int c = 1; c <= 7; ++c) {
                const QString text = w->sg_defect->cell(c, r);
                const QString sheet = c <= 5 ? PercentToFractionText(text, mark) : NumberToSheetText(text, mark);
                if (sheet.isEmpty()) {
                    EXPECT_TRUE(cell(c)[QStringLiteral("v")].isNull()) << c;
                } else {
                    EXPECT_EQ(cell(c)[QStringLiteral("t")].toString(), QStringLiteral("n")) << c;
                    EXPECT_NEAR(cell(c)[QStringLiteral("v")].toDouble(), sheet.toDouble(), 1e-9) << c;
                }
                const QString format = cell(c)[QStringLiteral("f")].toString();
                if (c <= 5)
                    EXPECT_EQ(format, xml ? QStringLiteral("Percent") : QStringLiteral("0.00%"));
                else
                    EXPECT_EQ(format, QStringLiteral("#,##0"));
            }
        }
        // The two numbers the test put on screen.
        const QJsonArray first = rows[1].toArray();
        EXPECT_DOUBLE_EQ(first[1].toObject()[QStringLiteral("v")].toDouble(), 0.125);
        EXPECT_DOUBLE_EQ(first[6].toObject()[QStringLiteral("v")].toDouble(), 1234567);
    }

    // The stock sheet read back equals sg_stock, hidden columns included, in screen order.
    // rotated: the reader sees the day titles' rotation (the XML itself, or a workbook that
    // LibreOffice made with the import filter named).
    // us_english: LibreOffice's own conversion, which marks the formats that are none of Excel's
    // built-in ones as US English ("[$-409]0.0%"); the program's workbooks carry the formats
    // as written.
    void check_stock_sheet(const QJsonObject& book, bool rotated, bool us_english = false)
    {
        auto format = [us_english](const QJsonObject& cell) {
            QString f = cell[QStringLiteral("f")].toString();
            if (us_english)
                f.remove(QStringLiteral("[$-409]"));
            return f;
        };
        const QString sheet_name = QStringLiteral("Аптека №1 _ Склад & Ко_ централ");
        ASSERT_EQ(sheet_name.size(), 31);
        ASSERT_EQ(kLongPlan.size(), 40);
        ASSERT_EQ(book[QStringLiteral("sheets")].toArray(), QJsonArray{sheet_name});
        const QJsonArray rows = book[QStringLiteral("rows")].toObject()[sheet_name].toArray();
        ASSERT_EQ(rows.size(), w->sg_stock->row_count());
        const QJsonArray titles = rows[0].toArray();
        ASSERT_GE(titles.size(), 48);
        EXPECT_EQ(titles[0].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Выбран"));
        EXPECT_EQ(titles[16].toObject()[QStringLiteral("v")].toString(), QStringLiteral("max"));
        for (int d = 0; d < 31; ++d) {
            const QJsonObject t = titles[17 + d].toObject();
            EXPECT_EQ(t[QStringLiteral("v")].toString(), w->period.first_day().addDays(d).toString(QStringLiteral("dd.MM.yyyy")));
            EXPECT_EQ(t[QStringLiteral("f")].toString(), QStringLiteral("@"));
            const bool in_period = w->period.in_period(d);
            EXPECT_EQ(t[QStringLiteral("fill")].toString(), in_period ? QStringLiteral("E2EFDA") : QString()) << d;
            // LibreOffice 7.4's import drops ss:Rotate. Its other import ("MS Excel 2003 XML",
            // named with --infilter) keeps it, but loses the fill and frame of empty days at a
            // row's end, which matter more.
            if (rotated) {
                EXPECT_EQ(t[QStringLiteral("rot")].toInt(), 90) << d;
            }
        }
        const QChar mark = decimal_separator();
        int selected = 0;
        int orange = 0;
        int fractions = 0;
        for (int r = 1; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            const QJsonArray cells = rows[r].toArray();
            auto cell = [&](int c) { return cells[c].toObject(); };
            auto grid = [&](int c) { return w->sg_stock->cell(c, r); };
            auto expect_number = [&](int c, const QString& sheet, const QJsonValue& empty) {
                if (sheet.isEmpty()) {
                    EXPECT_EQ(cell(c)[QStringLiteral("v")], empty) << c;
                } else {
                    EXPECT_EQ(cell(c)[QStringLiteral("t")].toString(), QStringLiteral("n")) << c << " " << sheet.toStdString();
                    EXPECT_NEAR(cell(c)[QStringLiteral("v")].toDouble(), sheet.toDouble(), 1e-9) << c;
                }
            };
            const bool marked = !grid(StockMark).isEmpty();
            selected += marked;
            EXPECT_EQ(cell(0)[QStringLiteral("v")], marked ? QJsonValue(QStringLiteral("ДА")) : QJsonValue());
            EXPECT_EQ(cell(1)[QStringLiteral("v")].toString(), grid(StockPlan));
            EXPECT_EQ(cell(2)[QStringLiteral("v")].toString(), StatusLetterToWord(grid(StockStatus)));
            for (int c : {int(StockMarkup), int(StockPotential), int(StockDefectMoney), int(StockDefectDays), int(StockSales)})
                expect_number(c, NumberToSheetText(grid(c), mark), QJsonValue());
            expect_number(StockDefectPercent, PercentToFractionText(grid(StockDefectPercent), mark), QJsonValue());
            // The window's formats: the share with one decimal, sums with one, counts whole.
            EXPECT_EQ(format(cell(StockDefectPercent)), QStringLiteral("0.0%"));
            for (int c : {int(StockMarkup), int(StockPotential), int(StockDefectMoney)})
                EXPECT_EQ(format(cell(c)), QStringLiteral("#,##0.0")) << c;
            for (int c : {int(StockDefectDays), int(StockSales)})
                EXPECT_EQ(format(cell(c)), QStringLiteral("#,##0")) << c;
            expect_number(StockGroupCode, grid(StockGroupCode), QJsonValue());
            EXPECT_EQ(cell(StockGroupCode)[QStringLiteral("f")].toString(), QStringLiteral("0"));
            // An empty cell on screen is an empty cell in the sheet, never a blank.
            for (int c : {int(StockGroupName), int(StockKind), int(StockTradeKind), int(StockContract)})
                EXPECT_EQ(cell(c)[QStringLiteral("v")], grid(c).isEmpty() ? QJsonValue() : QJsonValue(grid(c))) << c;
            for (int c : {int(StockPriceLists), int(StockMin), int(StockMax)})
                expect_number(c, grid(c), QJsonValue());
            for (int k = 0; k < 31; ++k) {
                const QJsonObject day = cell(StockFirstDay + k);
                const QString text = NumberToSheetText(grid(StockFirstDay + k), mark);
                expect_number(StockFirstDay + k, text, QJsonValue());
                EXPECT_EQ(day[QStringLiteral("fill")].toString(), text.isEmpty() ? QStringLiteral("FCE4D6") : QString());
                // General: a day's one decimal shows where it has one, as on screen.
                EXPECT_TRUE(day[QStringLiteral("f")].isNull() || day[QStringLiteral("f")].toString() == QStringLiteral("General"))
                    << day[QStringLiteral("f")].toString().toStdString() << " day " << k;
                orange += text.isEmpty();
                fractions += text.contains(QLatin1Char('.'));
            }
        }
        EXPECT_EQ(selected, 1);
        EXPECT_GT(orange, 0);      // empty days were there to be painted
        EXPECT_GT(fractions, 0);   // and days with a decimal to keep
        // The screen's order, not the table's: the page is sorted by potential, largest first.
        for (int r = 2; r < rows.size(); ++r)
            EXPECT_GE(rows[r - 1].toArray()[StockPotential].toObject()[QStringLiteral("v")].toDouble(),
                      rows[r].toArray()[StockPotential].toObject()[QStringLiteral("v")].toDouble())
                << r;
        // Hidden on screen, filled in the sheet.
        bool min_filled = false;
        for (int r = 1; r < rows.size(); ++r)
            min_filled = min_filled || rows[r].toArray()[StockMin].toObject()[QStringLiteral("t")].toString() == QStringLiteral("n");
        EXPECT_TRUE(min_filled);
    }

    static kel::test::TestDatabase* db_;
    QString dir;
    QString desktop;
    std::unique_ptr<RegStore> registry;
    FirebirdDatabase database;
    std::unique_ptr<TFormRuzirizir> w;
    std::vector<Message> messages;
    QStringList shown;
    bool file_manager_answers = true;
};

kel::test::TestDatabase* ExportTest::db_ = nullptr;

// The desktop folder of the user's settings, made when missing; the file shown where a file
// manager answers, its path told where none does; a desktop that cannot be made or written
// told as such, and nothing written into the current folder instead.
TEST_F(ExportTest, DesktopPresentMissingOrUnwritable)
{
    enum Outcome { Shown, Told, CannotMake, CannotWrite };
    struct Case {
        const char* name;
        QString desktop_setting;   // XDG_DESKTOP_DIR, empty: none (then ~/Desktop)
        QString expected_folder;
        bool file_manager_answers;
        Outcome outcome;
    };
    const QString home = dir + QStringLiteral("/home");
    const QString blocker = dir + QStringLiteral("/файл");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // sysfs refuses new files to every user, root included.
    ASSERT_TRUE(QFileInfo(QStringLiteral("/sys/kernel")).isDir());
    const Case cases[] = {
        {"present", desktop, desktop, true, Shown},
        {"present, no file manager answers", desktop, desktop, false, Told},
        {"named but missing: made", dir + QStringLiteral("/новый/Рабочий стол"), dir + QStringLiteral("/новый/Рабочий стол"), true, Shown},
        {"not named, ~/Desktop missing: made", QString(), home + QStringLiteral("/Desktop"), false, Told},
        {"a file where the folder should be", blocker, blocker, true, CannotMake},
        {"a folder under a file", blocker + QStringLiteral("/Desktop"), blocker + QStringLiteral("/Desktop"), true, CannotMake},
        {"a folder nobody may write into", QStringLiteral("/sys"), QStringLiteral("/sys"), true, CannotWrite},
    };
    ScopedConverter converter(ScopedConverter::none());
    show_page(w->TabSheet_ReportDefect);
    struct HomeBack {
        QByteArray before = qgetenv("HOME");
        ~HomeBack() { qputenv("HOME", before); }
    } home_back;
    qputenv("HOME", home.toUtf8());
    const QString report = QStringLiteral("Процент дефектуры РН ") + period_name();
    const QStringList in_current_before = QDir::current().entryList({QStringLiteral("Процент дефектуры*")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!c.desktop_setting.isEmpty())
            dirs.write("XDG_DESKTOP_DIR=\"" + c.desktop_setting.toUtf8() + "\"\n");
        dirs.close();
        messages.clear();
        shown.clear();
        file_manager_answers = c.file_manager_answers;

        click_export();

        const QString path = c.expected_folder + QLatin1Char('/') + report;
        switch (c.outcome) {
        case Shown:
        case Told:
            EXPECT_TRUE(QFileInfo(path).isFile());
            EXPECT_EQ(shown, QStringList{path});
            if (c.outcome == Shown) {
                EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
            } else {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].icon, QMessageBox::Information);
                EXPECT_EQ(messages[0].text, QStringLiteral("Отчет сохранен в файл:\n") + path);
            }
            break;
        case CannotMake:
        case CannotWrite:
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_TRUE(shown.isEmpty());
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(messages[0].text.startsWith(c.outcome == CannotMake ? QStringLiteral("Не удалось создать папку рабочего стола \"") + c.expected_folder + QLatin1Char('"')
                                                                             : QStringLiteral("Не удалось записать отчет в папку рабочего стола \"") + c.expected_folder + QStringLiteral("/\"")))
                << messages[0].text.toStdString();
            EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Отчет не сохранен.")));
            break;
        }
        EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
    }
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("Процент дефектуры*")}), in_current_before);
}

TEST_F(ExportTest, WritesEachPageUnderItsPeriodNameAndShowsIt)
{
    FakeConverterLog log;
    std::vector<bool> enabled_during;
    // No converter; each conversion attempt records whether the button was usable meanwhile.
    ScopedConverter converter([&] {
        enabled_during.push_back(w->sb_export_to_excel->isEnabled());
        return std::make_unique<FakeConverter>(log, QStringLiteral("16.0"), FakeConverter::Fail::StartWithText);
    });
    prepare_stock_page();
    w->cb_filter_med_kinds->show();
    w->PanelTradeKinds->show();
    const int temp_before = temp_files();

    show_page(w->TabSheet_ReportDefect);
    click_export();
    show_page(w->TabSheet_ReportStock);
    w->cb_filter_contracts->show();
    click_export();

    EXPECT_EQ(w->sb_export_to_excel->toolTip(), QStringLiteral("Экспорт в Excel"));
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_TRUE(QFileInfo(defect_xls()).isFile());
    EXPECT_TRUE(QFileInfo(stock_xls()).isFile());
    EXPECT_EQ(shown, (QStringList{defect_xls(), stock_xls()}));
    EXPECT_EQ(enabled_during, (std::vector<bool>{false, false}));
    EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
    EXPECT_FALSE(w->cb_filter_med_kinds->isVisible());
    EXPECT_FALSE(w->PanelTradeKinds->isVisible());
    EXPECT_FALSE(w->cb_filter_contracts->isVisible());
    EXPECT_EQ(decimal_separator(), QLatin1Char(','));
    EXPECT_EQ(temp_files(), temp_before);

    // Again: the files are replaced without a question.
    QFile::resize(stock_xls(), 3);
    click_export();
    EXPECT_GT(QFileInfo(stock_xls()).size(), 1000);
    EXPECT_TRUE(messages.empty());
}

#ifdef KEL_HAVE_QTDBUS
// The desktop's file manager as the session bus offers it: answers ShowItems and keeps the items.
// It lives on a thread of its own, since the export waits for its answer on the window's thread.
class FileManagerOnTheBus : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") || message.member() != QLatin1String("ShowItems"))
            return false;
        {
            QMutexLocker lock(&mutex_);
            items_ += message.arguments().value(0).toStringList();
        }
        connection.send(message.createReply());
        return true;
    }
    QStringList items()
    {
        QMutexLocker lock(&mutex_);
        return items_;
    }

private:
    QMutex mutex_;
    QStringList items_;
};

// The program's own way of showing the file, on a private session bus that starts no service of
// its own: without a file manager the path is told; with one, it is given the file's URI and
// nothing more is said.
TEST_F(ExportTest, FileManagerOnTheSessionBusIsGivenTheFile)
{
    const QString config = dir + QStringLiteral("/session.conf");
    QFile conf(config);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" + dir.toUtf8() + "/bus</listen>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n");
    conf.close();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon is missing";
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.kill();
            p.waitForFinished();
        }
    } stop{daemon};
    QElapsedTimer waited;
    waited.start();
    while (!daemon.canReadLine() && waited.elapsed() < 30'000)
        daemon.waitForReadyRead(1000);
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty()) << daemon.readAllStandardError().toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    SetFileManagerLauncher({});
    ScopedConverter converter(ScopedConverter::none());
    show_page(w->TabSheet_ReportDefect);

    click_export();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Отчет сохранен в файл:\n") + defect_xls());
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);

    QThread thread;
    thread.start();
    auto* manager = new FileManagerOnTheBus;
    manager->moveToThread(&thread);
    {
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("file-manager"));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), manager));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        messages.clear();
        click_export();
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_EQ(manager->items(), QStringList{QUrl::fromLocalFile(defect_xls()).toString(QUrl::FullyEncoded)});
        service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QMetaObject::invokeMethod(manager, [manager] { delete manager; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}
#endif

TEST_F(ExportTest, UnwritableDesktopGivesTheMessageAndShowsNothing)
{
    ScopedConverter converter(ScopedConverter::none());
    prepare_stock_page();
    // A folder where the report goes stops even root, who may write anywhere; for other users
    // the Desktop is read-only as well.
    ASSERT_TRUE(QDir().mkpath(defect_xls() + QStringLiteral("/x")));
    ASSERT_TRUE(QDir().mkpath(stock_xls() + QStringLiteral("/x")));
    QFile(desktop).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const int temp_before = temp_files();
    for (QWidget* page : {w->TabSheet_ReportDefect, w->TabSheet_ReportStock}) {
        SCOPED_TRACE(page == w->TabSheet_ReportDefect ? "defect page" : "stock page");
        messages.clear();
        show_page(page);
        click_export();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, QStringLiteral("Дефектура по РН"));
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        const QString target = page == w->TabSheet_ReportDefect ? defect_xls() : stock_xls();
        EXPECT_TRUE(messages[0].text.contains(target)) << messages[0].text.toStdString();
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
    }
    EXPECT_EQ(temp_files(), temp_before);   // the finished stock sheet did not stay behind
}

// After a failed refresh the tables are empty and neither page is written, until a refresh
// succeeds again.
TEST_F(ExportTest, FailedRefreshLeavesEmptyTablesAndTheExportRefusesUntilARefreshSucceeds)
{
    ScopedConverter converter(ScopedConverter::none());
    database.set_database(dir + QStringLiteral("/gone.fdb"), 2);
    w->sb_refreshClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Ошибка подключения к БД")));
    EXPECT_EQ(w->cb_assort->count(), 0);
    EXPECT_EQ(w->sg_defect->row_count(), 2);
    EXPECT_EQ(w->sg_stock->row_count(), 2);
    for (int c = 0; c < DefectColumns; ++c)
        EXPECT_EQ(w->sg_defect->cell(c, 1), QString()) << c;
    for (QWidget* page : {w->TabSheet_ReportDefect, w->TabSheet_ReportStock}) {
        messages.clear();
        show_page(page);
        click_export();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Отчет не сформирован"))) << messages[0].text.toStdString();
        EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
    }
    // A period change recomputes nothing into a report.
    w->apply_period();
    messages.clear();
    click_export();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(defect_xls()));
    EXPECT_FALSE(QFileInfo::exists(stock_xls()));
    EXPECT_TRUE(shown.isEmpty());

    database.set_database(db_->path(), 2);
    messages.clear();
    w->sb_refreshClick();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_GE(w->cb_assort->count(), 4);
    EXPECT_EQ(w->sg_defect->cell(DefectPlan, 1), QStringLiteral("Все АП"));
    show_page(w->TabSheet_ReportDefect);
    click_export();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(shown, QStringList{defect_xls()});
}

TEST_F(ExportTest, MalformedPercentageStopsTheExport)
{
    ScopedConverter converter(ScopedConverter::none());
    show_page(w->TabSheet_ReportDefect);
    ASSERT_GE(w->sg_defect->row_count(), 2);
    w->sg_defect->set_cell(DefectN, 1, QStringLiteral("12,5,0%"));
    click_export();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("12,5,0%"))) << messages[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(defect_xls()));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
}

TEST_F(ExportTest, FailureHalfWayGivesItsTextOrTheGeneralOneAndLeavesNoFile)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString text;
    };
    const Case cases[] = {
        {"report error", [] { throw ReportError(QStringLiteral("Нет места на диске.")); }, QStringLiteral("Нет места на диске.")},
        {"other error with a text", [] { throw std::runtime_error("disk full"); }, QStringLiteral("disk full")},
        {"failure without a text", [] { throw 42; }, QStringLiteral("Ошибка сохранения отчета.")},
    };
    ScopedConverter converter(ScopedConverter::none());
    prepare_stock_page();   // a plan's rows behind the stock grid, more than the three served below
    const int temp_before = temp_files();
    for (QWidget* page : {w->TabSheet_ReportDefect, w->TabSheet_ReportStock}) {
        const bool stock = page == w->TabSheet_ReportStock;
        show_page(page);
        StringGrid* grid = stock ? w->sg_stock : w->sg_defect;
        const int plan_column = stock ? int(StockPlan) : int(DefectPlan);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(stock ? "stock page, " : "defect page, ") + c.name);
            messages.clear();
            // The second row's plan cannot be read while the export runs; the writer, with
            // its first row written, goes.
            bool armed = true;
            grid->set_source(3, [&](int col, int row) {
                if (armed && row == 2 && col == plan_column)
                    c.fail();
                return col == plan_column ? QStringLiteral("План %1").arg(row) : QString();
            });
            w->sb_export_to_excel->click();
            armed = false;
            QApplication::processEvents();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, QStringLiteral("Дефектура по РН"));
            EXPECT_EQ(messages[0].text, c.text);
            EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
            EXPECT_FALSE(QFileInfo::exists(stock ? stock_xls() : defect_xls()));
            EXPECT_EQ(temp_files(), temp_before);
        }
    }
}

TEST_F(ExportTest, ConverterThatFailsOrHangsLeavesTheXlsWhichIsShown)
{
    struct Case {
        const char* name;
        const char* script;
        bool manual_clock;
    };
    const Case cases[] = {
        {"fails", "echo 'Error: cannot convert' >&2\nexit 1\n", false},
        {"outlasts its time-out", "sleep 300\n", true},
    };
    prepare_stock_page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = dir + QStringLiteral("/soffice-") + QString::number(&c - cases);
        ASSERT_TRUE(write_script(program, c.script));
        ScopedConverter converter([program] { return std::make_unique<SofficeConverter>(program); });
        std::optional<ScopedManualClock> clock;
        if (c.manual_clock)
            clock.emplace();   // the time-out passes on the test clock only
        shown.clear();
        for (QWidget* page : {w->TabSheet_ReportDefect, w->TabSheet_ReportStock}) {
            show_page(page);
            click_export();
        }
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_TRUE(QFileInfo(defect_xls()).isFile());
        EXPECT_TRUE(QFileInfo(stock_xls()).isFile());
        EXPECT_EQ(shown, (QStringList{defect_xls(), stock_xls()}));
        EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
    }
}

TEST_F(ExportTest, EmptyStockPageGivesTitlesAndOneEmptyRow)
{
    ScopedConverter converter(ScopedConverter::none());
    prepare_stock_page();
    w->set_stock_filter_text(QStringLiteral("такого товара нет ни в одном плане"));
    ASSERT_EQ(w->sg_stock->row_count(), 2);
    ASSERT_TRUE(w->sg_stock->cell(StockGroupCode, 1).isEmpty());
    click_export();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(shown, QStringList{stock_xls()});
    const QJsonObject book = read_spreadsheets({stock_xls()})[stock_xls()].toObject();
    const QJsonArray rows = book[QStringLiteral("rows")].toObject().begin()->toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonArray empty = rows[1].toArray();
    ASSERT_EQ(empty.size(), 48);
    for (int c = 0; c < 48; ++c)
        EXPECT_EQ(empty[c].toObject()[QStringLiteral("v")], QJsonValue()) << c;
}

TEST_F(ExportTest, IndependentReadersFindTheScreenInTheXmlFiles)
{
    ScopedConverter converter(ScopedConverter::none());
    export_both_pages();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();

    // LibreOffice opens both files in one run; openpyxl reads its workbooks, the XML parser
    // the files themselves.
    const auto converted = office::SofficeRunner().convert({defect_xls(), stock_xls()}, QStringLiteral("xlsx"), dir + QStringLiteral("/lo"));
    ASSERT_TRUE(converted.ok()) << converted.error.toStdString();
    const QJsonObject read = read_spreadsheets({converted.outputs[0], converted.outputs[1], defect_xls(), stock_xls()});
    {
        SCOPED_TRACE("openpyxl");
        check_defect_sheet(read[converted.outputs[0]].toObject(), false);
        check_stock_sheet(read[converted.outputs[1]].toObject(), false, true);
    }
    {
        SCOPED_TRACE("XML parser");
        check_defect_sheet(read[defect_xls()].toObject(), true);
        check_stock_sheet(read[stock_xls()].toObject(), true);
    }
}

TEST_F(ExportTest, WithLibreOfficeTheProgramsOwnWorkbooksAreRead)
{
    ASSERT_FALSE(office::FindSoffice().isEmpty()) << "LibreOffice is missing: run scripts/setup";
    SetSpreadsheetConverterFactory({});   // LibreOffice on PATH, as the program runs
    // A usual session's umask, under which LibreOffice writes its workbooks for everyone to read.
    struct ScopedUmask {
        mode_t old = ::umask(022);
        ~ScopedUmask() { ::umask(old); }
    } umask;
    export_both_pages();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();

    const QString defect_xlsx = defect_xls() + QLatin1Char('x');
    const QString stock_xlsx = stock_xls() + QLatin1Char('x');
    EXPECT_FALSE(QFileInfo::exists(defect_xls()));
    EXPECT_FALSE(QFileInfo::exists(stock_xls()));
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(shown, (QStringList{defect_xlsx, stock_xlsx}));
    // The pharmacy's figures stay the user's own.
    for (const QString& workbook : {defect_xlsx, stock_xlsx}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(workbook).constData(), &st), 0) << workbook.toStdString();
        EXPECT_TRUE(S_ISREG(st.st_mode)) << workbook.toStdString();
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << workbook.toStdString() << " " << std::oct << (st.st_mode & 07777);
    }
    const QJsonObject read = read_spreadsheets({defect_xlsx, stock_xlsx});
    check_defect_sheet(read[defect_xlsx].toObject(), false);
    check_stock_sheet(read[stock_xlsx].toObject(), false);
}

// A converter that converts as the fake does and notes what the window shows meanwhile.
class WatchingConverter : public FakeConverter {
public:
    WatchingConverter(FakeConverterLog& log, std::function<void()> watch) : FakeConverter(log, QStringLiteral("16.0")), watch_(std::move(watch)) {}
    void save_as(const QString& source, const QString& target) override
    {
        watch_();
        FakeConverter::save_as(source, target);
    }

private:
    std::function<void()> watch_;
};

// The conversion may take a minute: meanwhile the wait cursor and the status line say that the
// report is being saved; both are gone when the outcome is told, and the line shows what it
// showed before.
TEST_F(ExportTest, WhileTheExportRunsTheWindowSaysSoUntilItsOutcome)
{
    struct Case {
        const char* name;
        bool file_manager_answers;
        bool fails;
    };
    const Case cases[] = {
        {"shown by the file manager", true, false},
        {"told, no file manager", false, false},
        {"failed", true, true},
    };
    FakeConverterLog log;
    QStringList during;
    ScopedConverter converter([&] {
        return std::make_unique<WatchingConverter>(log, [&] {
            during << w->status_text() + (wait_cursor_on() ? QStringLiteral(" +wait") : QString())
                          + (w->sb_export_to_excel->isEnabled() ? QStringLiteral(" +enabled") : QString());
        });
    });
    show_page(w->TabSheet_ReportDefect);
    const QString before = w->status_text();
    ASSERT_FALSE(before.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file_manager_answers = c.file_manager_answers;
        messages.clear();
        during.clear();
        if (c.fails)
            w->sg_defect->set_cell(DefectN, 1, QStringLiteral("12,5,0%"));
        click_export();
        if (c.fails) {
            EXPECT_TRUE(during.isEmpty());   // stopped before the conversion
        } else {
            EXPECT_EQ(during, QStringList{QStringLiteral("Сохранение отчета… +wait")});
        }
        ASSERT_EQ(messages.size(), c.file_manager_answers && !c.fails ? 0u : 1u);
        if (!messages.empty()) {
            EXPECT_EQ(messages[0].status, before);
            EXPECT_FALSE(messages[0].wait_cursor);
            EXPECT_EQ(messages[0].icon, c.fails ? QMessageBox::Critical : QMessageBox::Information);
        }
        EXPECT_EQ(w->status_text(), before);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(w->sb_export_to_excel->isEnabled());
    }
}

// No file manager on a session bus (the address names no socket) while it lives; PATH and the
// address as they were afterwards.
struct NoFileManager {
    explicit NoFileManager(const QString& dir)
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir + QStringLiteral("/no-bus")).toUtf8());
    }
    ~NoFileManager()
    {
        qputenv("PATH", path);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }
    NoFileManager(const NoFileManager&) = delete;
    NoFileManager& operator=(const NoFileManager&) = delete;
    QByteArray path = qgetenv("PATH");
    QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
};

// Where no file manager answers, the folder goes to the desktop's opener when there is one,
// the path is told either way, and nothing is printed on the terminal.
TEST_F(ExportTest, WithoutAFileManagerTheFolderGoesToTheOpenerAndNothingIsPrinted)
{
    const QString bin = dir + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString opened = dir + QStringLiteral("/opened.txt");
    const NoFileManager env_back(dir);
    static QStringList printed;
    printed.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            printed << text;
    });
    struct HandlerBack {
        QtMessageHandler h;
        ~HandlerBack() { qInstallMessageHandler(h); }
    } handler_back{before};
    SetFileManagerLauncher({});   // the program's own way
    ScopedConverter converter(ScopedConverter::none());
    show_page(w->TabSheet_ReportDefect);
    for (bool opener : {false, true}) {
        SCOPED_TRACE(opener ? "an opener" : "no opener");
        if (opener) {
            ASSERT_TRUE(write_script(bin + QStringLiteral("/xdg-open"), "printf '%s' \"$1\" > '" + opened.toUtf8() + "'\n"));
        }
        qputenv("PATH", bin.toUtf8() + (opener ? ":/bin:/usr/bin" : ""));
        messages.clear();
        click_export();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QStringLiteral("Отчет сохранен в файл:\n") + defect_xls());
        if (opener) {
            ASSERT_TRUE(kel::test::WaitFor([&] { return QFileInfo(opened).size() > 0; })) << "the opener was not started";
            QFile f(opened);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(f.readAll()), desktop);
        }
    }
    EXPECT_TRUE(printed.isEmpty()) << printed.join(u'\n').toStdString();
}

// An opener that complains on its error output and fails (xdg-open without a file manager or
// handler): nothing of it reaches the terminal, and after the message naming the file the user
// is told once, in Russian, that the folder did not open, with the opener's words below.
TEST_F(ExportTest, AFailingOpenerIsToldOnceAndPrintsNothing)
{
    const QString bin = dir + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const NoFileManager env_back(dir);
    ASSERT_TRUE(write_script(bin + QStringLiteral("/xdg-open"),
                             "for i in 1 2 3 4 5 6 7 8; do echo \"xdg-mime: no method available for opening '$1' ($i)\" >&2; done\n"
                             "echo 'gio: Operation not supported'\n"
                             "exit 3\n"));
    qputenv("PATH", bin.toUtf8() + ":/bin:/usr/bin");
    SetFileManagerLauncher({});   // the program's own way
    ScopedConverter converter(ScopedConverter::none());
    show_page(w->TabSheet_ReportDefect);
    messages.clear();

    // The test's own error output goes to a file while the export runs.
    const QString terminal = dir + QStringLiteral("/terminal.txt");
    std::fflush(stderr);
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    {
        QFile capture(terminal);
        ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
        ASSERT_GE(::dup2(capture.handle(), 2), 0);
    }
    click_export();
    const bool told = kel::test::WaitFor([&] { return messages.size() >= 2; });
    QApplication::processEvents();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);

    ASSERT_TRUE(told) << "the failure was not told";
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Отчет сохранен в файл:\n") + defect_xls());
    const QString& failure = messages[1].text;
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Отчет сохранен, но папку с ним открыть не удалось: программа "))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("завершилась с кодом 3"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("Откройте папку \"") + desktop + QStringLiteral("\" в файловом менеджере."))) << failure.toStdString();
    // The opener's own English words are the details, not the message.
    EXPECT_FALSE(failure.contains(QStringLiteral("xdg-mime"))) << failure.toStdString();
    EXPECT_TRUE(messages[1].details.contains(QStringLiteral("xdg-mime: no method available"))) << messages[1].details.toStdString();
    EXPECT_TRUE(messages[1].details.contains(QStringLiteral("gio: Operation not supported"))) << messages[1].details.toStdString();
    EXPECT_EQ(messages[1].icon, QMessageBox::Warning);
    QFile printed(terminal);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    const QByteArray on_terminal = printed.readAll();
    EXPECT_FALSE(on_terminal.contains("xdg-mime")) << on_terminal.toStdString();
    EXPECT_FALSE(on_terminal.contains("gio:")) << on_terminal.toStdString();
}

class ExportBoxesTest : public ExportTest {
protected:
    bool real_boxes() const override { return true; }
};

// The same failing opener with the window's real boxes, closed by the user's clicks: the failure
// comes once the message naming the file has been closed, never over it, with the opener's
// words under the details button.
TEST_F(ExportBoxesTest, AFailingOpenerIsToldAfterTheSavedMessageIsClosedWithItsWordsInTheDetails)
{
    const QString bin = dir + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString opener_pid = dir + QStringLiteral("/opener.pid");
    const NoFileManager env_back(dir);
    ASSERT_TRUE(write_script(bin + QStringLiteral("/xdg-open"),
                             "echo $$ > '" + QFile::encodeName(opener_pid) + "'\n"
                             "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do echo \"xdg-mime: no method available for opening '$1' ($i)\" >&2; done\n"
                             "echo 'gio: Operation not supported'\n"
                             "exit 3\n"));
    qputenv("PATH", bin.toUtf8() + ":/bin:/usr/bin");
    SetFileManagerLauncher({});   // the program's own way
    ScopedConverter converter(ScopedConverter::none());
    show_page(w->TabSheet_ReportDefect);

    // The opener has ended and the program has seen it end (reaped, so gone from /proc).
    auto opener_ended = [&] {
        QFile f(opener_pid);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray pid = f.readAll().trimmed();
        return !pid.isEmpty() && !QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid));
    };
    struct Seen {
        QString text;
        QString details;
    };
    std::vector<Seen> seen;
    int most_at_once = 0;
    bool ended_seen = false;   // at an earlier round: what the end posted has been delivered since
    QElapsedTimer limit;
    limit.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        int at_once = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(t) && t->isVisible())
                ++at_once;
        most_at_once = std::max(most_at_once, at_once);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (seen.empty() || seen.back().text != box->text())
            seen.push_back({box->text(), box->detailedText()});
        // The first message stays until the opener's failure has had every chance to come over it.
        const bool first = seen.size() == 1;
        if (first && !ended_seen && limit.elapsed() < 30000) {
            ended_seen = opener_ended();
            return;
        }
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start();
    click_export();
    ASSERT_TRUE(kel::test::WaitFor([&] { return seen.size() >= 2 && !QApplication::activeModalWidget(); }))
        << "the failure was not told";
    poll.stop();

    EXPECT_TRUE(ended_seen) << "the opener did not end";
    EXPECT_EQ(most_at_once, 1) << "two message boxes at once";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Отчет сохранен в файл:\n") + defect_xls());
    EXPECT_TRUE(seen[0].details.isEmpty());
    EXPECT_TRUE(seen[1].text.startsWith(QStringLiteral("Отчет сохранен, но папку с ним открыть не удалось: программа ")))
        << seen[1].text.toStdString();
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("Откройте папку \"") + desktop + QStringLiteral("\" в файловом менеджере.")))
        << seen[1].text.toStdString();
    EXPECT_FALSE(seen[1].text.contains(QStringLiteral("xdg-mime"))) << seen[1].text.toStdString();
    EXPECT_LE(seen[1].text.count(u'\n'), 2) << seen[1].text.toStdString();
    EXPECT_TRUE(seen[1].details.contains(QStringLiteral("xdg-mime: no method available"))) << seen[1].details.toStdString();
    EXPECT_TRUE(seen[1].details.contains(QStringLiteral("gio: Operation not supported"))) << seen[1].details.toStdString();
}

// Goods missing on the last days of the period: the days at the row's end keep their fill in
// the workbook LibreOffice makes.
TEST(StockWorkbook, EmptyDaysAtTheRowsEndStayOrange)
{
    ASSERT_FALSE(office::FindSoffice().isEmpty()) << "LibreOffice is missing: run scripts/setup";
    SetSpreadsheetConverterFactory({});
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/trailing-days");
    ASSERT_TRUE(QDir().mkpath(dir));
    QString path = dir + QStringLiteral("/Остатки.xls");
    {
        ExcelReportStock report(QDate(2024, 3, 1), 0, 30, QStringLiteral("План"), 2);
        report.plan = QStringLiteral("План");
        for (int d = 0; d < 31; ++d)
            report.days[d] = d < 26 ? QString::number(d) : QString();
        report.add_row();
        report.save(path);
    }
    ASSERT_EQ(path, dir + QStringLiteral("/Остатки.xlsx"));
    const QJsonObject book = read_spreadsheets({path})[path].toObject();
    const QJsonArray row = book[QStringLiteral("rows")].toObject()[QStringLiteral("План")].toArray()[1].toArray();
    ASSERT_EQ(row.size(), 48);
    for (int d = 0; d < 31; ++d) {
        const QJsonObject cell = row[StockFirstDay + d].toObject();
        EXPECT_EQ(cell[QStringLiteral("fill")].toString(), d < 26 ? QString() : QStringLiteral("FCE4D6")) << d;
        EXPECT_EQ(cell[QStringLiteral("v")].isNull(), d >= 26) << d;
    }
}

} // namespace
