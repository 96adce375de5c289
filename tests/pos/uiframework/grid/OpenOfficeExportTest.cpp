// The Calc export: documents we write are read back by LibreOffice run headless (converted to
// its flat XML, to CSV as shown, or to PDF for pdftotext); printing and the missing suite with
// stand-in programs on PATH; showing through the opener seam.
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/OdsWriter.h"
#include "uiframework/grid/OpenOfficeExport.h"

#include "TestEnv.h"
#include "clock/Clock.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProgressBox.h"
#include "money/Money.h"
#include "office/SofficeRunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

// One cell as read back. Type and value come from attributes of the cell element, the text from
// its paragraphs, so a number carries both a value and the text LibreOffice shows for it.
struct ReadCell {
    QString type;    // office:value-type; empty for an empty cell
    QString value;   // office:value of numbers
    QString text;
};
struct ReadSheet {
    QString name;
    std::vector<std::vector<ReadCell>> rows;
    // Positions outside the stored cells give a shared empty cell, because ReadBack cuts empty
    // cells off the end of a row. The third goods record ends in a null, so its row holds four
    // cells and at(3, 4) still answers with an empty type. The indexes must not be negative, and
    // the reference lives no longer than the sheet.
    const ReadCell& at(int r, int c) const
    {
        static const ReadCell none;
        if (r >= int(rows.size()) || c >= int(rows[std::size_t(r)].size()))
            return none;
        return rows[std::size_t(r)][std::size_t(c)];
    }
};

// The document as LibreOffice reads it: converted to its flat XML and parsed.
std::vector<ReadSheet> ReadBack(const QString& file)
{
    const QString out = kel::test::TestEnv::tempDir() + QStringLiteral("/readback");
    const auto res = office::SofficeRunner().convert({file}, QStringLiteral("fods"), out);
    // A non-fatal check, since a fatal gtest assertion cannot stand in a function that returns a
    // value. After a failed conversion value(0) is an empty name, the file does not open, and the
    // caller gets an empty list that its own size check reports.
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    std::vector<ReadSheet> sheets;
    QFile f(res.outputs.value(0));
    if (!f.open(QIODevice::ReadOnly))
        return sheets;
    QXmlStreamReader x(&f);
    // Both pointers look into the vectors inside sheets, so they hold until the vector they point
    // into grows. That is why row is taken anew after a row is added, and cell after the row's new
    // cells are in.
    std::vector<ReadCell>* row = nullptr;
    ReadCell* cell = nullptr;
    bool inText = false;
    int rowRepeat = 1;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const auto a = x.attributes();
            if (x.qualifiedName() == u"table:table") {
                sheets.push_back(ReadSheet{a.value(QLatin1String("table:name")).toString(), {}});
            } else if (x.qualifiedName() == u"table:table-row") {
                // A run of equal rows is stored once with a repeat count. The count is kept here
                // and used at the end of the row, when its cells are known.
                rowRepeat = a.hasAttribute(QLatin1String("table:number-rows-repeated")) ? a.value(QLatin1String("table:number-rows-repeated")).toInt() : 1;
                sheets.back().rows.emplace_back();
                row = &sheets.back().rows.back();
            } else if (x.qualifiedName() == u"table:table-cell" || x.qualifiedName() == u"table:covered-table-cell") {
                const int repeat = a.hasAttribute(QLatin1String("table:number-columns-repeated"))
                    ? a.value(QLatin1String("table:number-columns-repeated")).toInt() : 1;
                ReadCell c{a.value(QLatin1String("office:value-type")).toString(), a.value(QLatin1String("office:value")).toString(), {}};
                // Equal neighbours are stored as one cell with a count and are spread out again
                // here, so that a cell's index is its column. The limit of 300 lies above the 252
                // columns of the widest table in these tests and keeps long runs of empty filler
                // cells from growing the row.
                for (int i = 0; i < std::min(repeat, 300); ++i)
                    row->push_back(c);
                cell = &row->back();
            } else if (x.qualifiedName() == u"text:p" && cell) {
                inText = true;
                // A cell may hold several paragraphs; they are joined with a line break. The first
                // one finds the text empty and adds none.
                if (!cell->text.isEmpty())
                    cell->text += u'\n';
            } else if (x.qualifiedName() == u"text:s" && cell) {
                // ODF writes a run of blanks as an element with a count, because plain repeated
                // blanks would collapse into one. A missing count means a single blank.
                cell->text += QString(a.hasAttribute(QLatin1String("text:c")) ? a.value(QLatin1String("text:c")).toInt() : 1, u' ');
            }
        } else if (x.isCharacters() && cell && inText) {
            // Characters count inside a paragraph of a cell and nowhere else. The line breaks and
            // indents between the elements of the flat file, and paragraphs outside cells such as
            // page headers, are left out.
            cell->text += x.text();
        } else if (x.isEndElement()) {
            if (x.qualifiedName() == u"text:p")
                inText = false;
            else if (x.qualifiedName() == u"table:table-cell" || x.qualifiedName() == u"table:covered-table-cell")
                cell = nullptr;
            else if (x.qualifiedName() == u"table:table-row") {
                // Empty cells at the end go, those between filled ones stay. The size of a row is
                // therefore its last filled column plus one, which the tests on wide tables
                // compare with the number of exported columns.
                while (!row->empty() && row->back().type.isEmpty() && row->back().text.isEmpty())
                    row->pop_back();
                // Runs of 2 to 999 rows are written out in full. A longer run counts as one row:
                // that is the filler down to the bottom of the sheet, and if empty it is dropped
                // after the loop.
                if (rowRepeat > 1 && rowRepeat < 1000) {
                    // The row is copied first, because adding to the rows may move them and leave
                    // the pointer dangling.
                    const auto copy = *row;
                    for (int i = 1; i < rowRepeat; ++i)
                        sheets.back().rows.push_back(copy);
                }
            }
        }
    }
    // With empty rows cut off the end, the row count is the title row plus the written ones: 4 for
    // the three goods records.
    for (ReadSheet& s : sheets)
        while (!s.rows.empty() && s.rows.back().empty())
            s.rows.pop_back();
    return sheets;
}

// The first sheet's cells as LibreOffice shows them, one CSV line per row.
QStringList ShownLines(const QString& file)
{
    const QString out = kel::test::TestEnv::tempDir() + QStringLiteral("/shown");
    // The options ask for semicolons between the fields (character code 59) and for the texts as
    // shown instead of the raw values, so a price of 7 comes out as "7,00".
    const auto res = office::SofficeRunner().convert(
        {file}, QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,true"), out);
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    QFile f(res.outputs.value(0));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A file that does not open gives the same empty bytes as an empty file. The comparisons with
// "old" fail in both cases, so a lost file does not pass for a kept one.
QByteArray Content(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An existing file is cut to nothing before the bytes go in. The fatal check leaves this helper
// alone; the calling test runs on after a failure.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A PATH holding only a folder of stand-in programs, for the scope of a test.
class ScopedPath {
public:
    // The old value is taken in the initializer list, before the body replaces it, and the
    // destructor puts it back even when a fatal check leaves the test early. A program the test
    // needs from the real PATH has to be looked up before this object is made.
    explicit ScopedPath(const QString& dir) : old(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(dir)); }
    ~ScopedPath() { qputenv("PATH", old); }

private:
    QByteArray old;
};

// Gives a test its own folder, a grid over a table in memory, and hooks that turn message boxes
// and opened documents into list entries. The usual course is MakeGoods, then Params with a few
// fields changed, then GridehToOpenOffice; the result is examined through ReadBack, ShownLines or
// Content, the failures through messages or the exception.
class OpenOfficeExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter outlives the fixture objects, so successive tests get calc-1, calc-2 and so
        // on and do not meet each other's files.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/calc-%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(dir));
        glAppKey = QStringLiteral("POS");   // the progress window's settings
        // Answers OK without a window, which would otherwise wait for a user and stop the run.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages << text;
            return QMessageBox::Ok;
        });
        // The result is read at the time of the call, so a test can change openerResult between
        // two exports.
        SetOpenDocumentHook([this](const QString& file) {
            opened << file;
            return openerResult;
        });
    }
    void TearDown() override
    {
        // Both hooks hold a pointer to this fixture and must be gone before it is destroyed, or a
        // later message box would write into a dead object.
        SetMessageBoxHook({});
        SetOpenDocumentHook({});
    }

    // A grid over a table of the usual field kinds.
    void MakeGoods()
    {
        ds.AddField(QStringLiteral("ID"), ftInteger)->SetDisplayLabel(QStringLiteral("Код"));
        ds.AddField(QStringLiteral("NAME"), ftString, 40)->SetDisplayLabel(QStringLiteral("Наименование"));
        TField* price = ds.AddField(QStringLiteral("PRICE"), ftBCD);
        price->SetDisplayLabel(QStringLiteral("Цена"));
        price->SetDisplayFormat(QStringLiteral("#,##0.00"));
        ds.AddField(QStringLiteral("PART"), ftFloat)->SetDisplayLabel(QStringLiteral("Доля"));
        ds.AddField(QStringLiteral("REC"), ftBoolean)->SetDisplayLabel(QStringLiteral("Рецепт"));
        ds.Open();
        // The values follow the order of the AddField calls. Over the three records NAME, PRICE,
        // PART and REC are each null once, and the first name holds a tab, which covers the empty
        // cells and the cleaned text in one table.
        ds.AppendRecord({1, QStringLiteral("Аспирин\tУпса"), VarFromMoney(Money::fromDouble(1234.5)), 3.0 / 10, true});
        ds.AppendRecord({2, QVariant(), VarFromMoney(Money::fromDouble(7)), QVariant(), false});
        ds.AppendRecord({3, QStringLiteral("Бинт"), QVariant(), 0.25, QVariant()});
        grid.SetDataSet(&ds);
        // The title now differs from the field's label "Наименование", so the exported heading
        // tells which of the two was used.
        grid.Columns().ColumnByField(QStringLiteral("NAME"))->SetTitle(QStringLiteral("Товар|название"));
    }
    // A grid of n integer columns C1..Cn and two rows (row r, column c holds r * 1000 + c).
    static void MakeWide(TMemTable& table, TDBGridEh& wide, int n)
    {
        for (int c = 1; c <= n; ++c)
            table.AddField(QStringLiteral("C%1").arg(c), ftInteger);
        table.Open();
        // A value names its own place: 1251 is row 1 of C251. A column that lands in the wrong
        // place or on the wrong sheet shows at once. This works for fewer than 1000 columns.
        for (int r = 1; r <= 2; ++r) {
            QVariantList values;
            for (int c = 1; c <= n; ++c)
                values << r * 1000 + c;
            table.AppendRecord(values);
        }
        wide.SetDataSet(&table);
    }
    // The defaults with the fixture's grid, no progress window and ShowGrid off. With ShowGrid off
    // a failure comes out as an exception; tests that expect a message box turn it on. An empty
    // file name leaves the choice of the file to the export.
    TGTOO_Params Params(const QString& file = {})
    {
        TGTOO_Params p = Def_GTOO_Params();
        p.Grid = &grid;
        p.isVisible = false;
        p.ShowGrid = false;
        p.FileName = file;
        return p;
    }
    // Makes the folder for ScopedPath. The argument is the body of a shell script that stands in
    // for soffice; an empty one leaves the folder without a program, as on a machine without the
    // suite.
    QString StandIns(const QString& soffice)
    {
        const QString bin = dir + QStringLiteral("/bin");
        QDir().mkpath(bin);
        if (!soffice.isEmpty()) {
            const QString path = bin + QStringLiteral("/soffice");
            // The shell is named by its full path, because PATH then holds nothing but this
            // folder. For the same reason the body has to do with what the shell has built in,
            // such as printf.
            Write(path, ("#!/bin/sh\n" + soffice + "\n").toUtf8());
            // A newly written file is not executable, and a search of PATH would pass over it.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return bin;
    }

    QString dir;
    // Declared before the grid, which keeps a pointer to it: members are destroyed in reverse
    // order, so the grid goes first.
    TMemTable ds;
    TDBGridEh grid;
    QStringList messages;
    QStringList opened;
    // What the opener hook answers; false plays a desktop with nothing to open the document.
    bool openerResult = true;
};

// Types and raw values are checked in the flat XML, the number format in the CSV, since the first
// shows what is stored and the second how it looks. A second export to the same file then covers
// selected rows.
TEST_F(OpenOfficeExportTest, ValuesTypesTitlesAndSelectedRowsAsLibreOfficeReadsThem)
{
    MakeGoods();
    const QString file = dir + QStringLiteral("/goods.ods");
    GridehToOpenOffice(Params(file));
    auto sheets = ReadBack(file);
    ASSERT_EQ(sheets.size(), 1u);
    const ReadSheet& s = sheets[0];
    EXPECT_EQ(s.name, QStringLiteral("Лист 1"));
    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(s.at(0, 1).text, QStringLiteral("Товар название"));   // "|" becomes a blank
    EXPECT_EQ(s.at(0, 4).text, QStringLiteral("Рецепт"));
    // A null pointer in value or text means the column is not compared; an empty string means the
    // cell must be empty. Rows count from 1 here because row 0 holds the titles.
    struct Case {
        int row, col;
        const char* type;
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, "float", "1", nullptr},
        {1, 1, "string", nullptr, "Аспирин Упса"},   // a tab becomes a blank
        {1, 2, "float", "1234.5", nullptr},
        {1, 3, "float", "0.3", nullptr},
        {1, 4, "string", nullptr, "Да"},
        {2, 1, "", nullptr, ""},                      // null: an empty cell
        {2, 3, "", nullptr, ""},
        {2, 4, "string", nullptr, "Нет"},
        {3, 2, "", nullptr, ""},
        {3, 4, "", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << ":" << c.col);
        const ReadCell& cell = s.at(c.row, c.col);
        EXPECT_EQ(cell.type, QString::fromUtf8(c.type));
        if (c.value) {
            EXPECT_EQ(cell.value, QString::fromUtf8(c.value));
        }
        if (c.text) {
            EXPECT_EQ(cell.text, QString::fromUtf8(c.text));
        }
    }
    // The display format is the cells' number format: digit groups and two decimals.
    const QStringList shown = ShownLines(file);
    // Fatal, because the lines after it index the list up to 2.
    ASSERT_GE(shown.size(), 3);
    // The digit groups are parted by a no-break space and the decimals by a comma: 1234.5 must
    // show as 1 234,50.
    EXPECT_TRUE(shown[1].contains(QStringLiteral("1") + QChar(0x00A0) + QStringLiteral("234,50"))) << shown[1].toStdString();
    // The separators on both sides make sure that the whole cell reads 7,00 and is not the tail of
    // a longer number.
    EXPECT_TRUE(shown[2].contains(QStringLiteral(";7,00;"))) << shown[2].toStdString();

    // With rows selected only those are written, in the dataset's order.
    grid.SetMultiSelect(true);
    // The third record is selected before the first. The file must still hold ID 1 and then ID 3,
    // so the order of selecting plays no part.
    grid.SelectedRows().Select(ds.BookmarkAt(2), true);
    grid.SelectedRows().Select(ds.BookmarkAt(0), true);
    GridehToOpenOffice(Params(file));
    sheets = ReadBack(file);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].rows.size(), 3u);
    EXPECT_EQ(sheets[0].at(1, 0).value, QStringLiteral("1"));
    EXPECT_EQ(sheets[0].at(2, 0).value, QStringLiteral("3"));
}

TEST_F(OpenOfficeExportTest, FootersFollowTheRowsAsNumbers)
{
    MakeGoods();
    grid.SetFooterRowCount(1);
    grid.Columns().ColumnByField(QStringLiteral("NAME"))->SetFooterType(fvtStaticText);
    grid.Columns().ColumnByField(QStringLiteral("NAME"))->SetFooterText(QStringLiteral("Итого"));
    grid.Columns().ColumnByField(QStringLiteral("PRICE"))->SetFooterType(fvtSum);
    // Comes after the footer types are set, as the type tells which column to sum.
    grid.Columns().RecalcFooters();
    const QString file = dir + QStringLiteral("/footer.ods");
    GridehToOpenOffice(Params(file));
    const auto sheets = ReadBack(file);
    ASSERT_EQ(sheets.size(), 1u);
    // Titles, three records and the footer make five rows, so the footer is row 4. The sum is
    // 1234.5 + 7 = 1241.5; the null price adds nothing.
    ASSERT_EQ(sheets[0].rows.size(), 5u);
    EXPECT_EQ(sheets[0].at(4, 1).text, QStringLiteral("Итого"));
    EXPECT_EQ(sheets[0].at(4, 2).type, QStringLiteral("float"));
    EXPECT_EQ(sheets[0].at(4, 2).value, QStringLiteral("1241.5"));
}

// Up to 250 columns stay on one sheet under the plain name. Column 251 opens a second sheet that
// starts with the key column, so its rows can still be told apart: C2, then C251.
TEST_F(OpenOfficeExportTest, SheetsOf250ColumnsWithTheKeyColumnFirstOnLaterSheets)
{
    struct Case {
        int columns;
        const char* key;
        // In document order. The suffixes count down: the sheet with the first 250 columns comes
        // first and is called "Лист 1_2", the one with the rest "Лист 1_1".
        std::vector<const char*> names;
        std::vector<std::vector<int>> firstRow;   // per sheet: the first data row's values at 0, 1 and the last column
    };
    const Case cases[] = {
        {250, "", {"Лист 1"}, {{1001, 1002, 1250}}},
        {251, "c2", {"Лист 1_2", "Лист 1_1"}, {{1001, 1002, 1250}, {1002, 1251, 1251}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        // A table and a grid of its own for each case, since MakeWide adds columns to whatever the
        // table already has.
        TMemTable table;
        TDBGridEh wide;
        MakeWide(table, wide, c.columns);
        TGTOO_Params p = Params(dir + QStringLiteral("/wide-%1.ods").arg(c.columns));
        p.Grid = &wide;
        // The key is given as "c2" while the field is C2, so the case of the letters must not
        // matter.
        p.KeyFLd = QString::fromUtf8(c.key);
        GridehToOpenOffice(p);
        const auto sheets = ReadBack(p.FileName);
        ASSERT_EQ(sheets.size(), c.names.size());
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sheets[i].name, QString::fromUtf8(c.names[i]));
            ASSERT_EQ(sheets[i].rows.size(), 3u);
            const auto& row = sheets[i].rows[1];
            EXPECT_EQ(row.front().value.toInt(), c.firstRow[i][0]);
            EXPECT_EQ(sheets[i].at(1, 1).value.toInt(), c.firstRow[i][1]);
            // The last cell left after trimming is the last exported column: 1250 on a full sheet,
            // 1251 on the second one, where it is also the cell at index 1.
            EXPECT_EQ(row.back().value.toInt(), c.firstRow[i][2]);
        }
        if (sheets.size() == 2) {
            // The key column does not take up extra room on the first sheet, where it stands in
            // its own place; on the second it is one of the two columns.
            EXPECT_EQ(sheets[0].rows[1].size(), 250u);
            EXPECT_EQ(sheets[1].rows[1].size(), 2u);
            EXPECT_EQ(sheets[1].at(0, 0).text, QStringLiteral("C2"));
            EXPECT_EQ(sheets[1].at(0, 1).text, QStringLiteral("C251"));
        }
    }
}

TEST_F(OpenOfficeExportTest, DatasetWithoutAGridIsOneSheetOfItsVisibleFields)
{
    // Without a grid every visible field is a column, however many, on one sheet without a
    // suffix; titles are the fields' display labels.
    TMemTable table;
    // MakeWide needs a grid to bind. It is not handed to the export, which gets the table alone.
    TDBGridEh unused;
    MakeWide(table, unused, 252);
    table.FieldByName(u"C3")->SetVisible(false);
    table.FieldByName(u"C1")->SetDisplayLabel(QStringLiteral("Первый"));
    TGTOO_Params p = Params(dir + QStringLiteral("/dataset.ods"));
    // Params has put in the fixture's grid, so it is taken out here to make the dataset count.
    p.Grid = nullptr;
    p.Dataset = &table;
    // A key column is named although there is one sheet, and it must not appear a second time: the
    // count below stays at 251.
    p.KeyFLd = QStringLiteral("C1");
    GridehToOpenOffice(p);
    const auto sheets = ReadBack(p.FileName);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, QStringLiteral("Лист 1"));
    ASSERT_EQ(sheets[0].rows.size(), 3u);
    // 252 fields less the hidden C3. That is above the 250 a grid may put on one sheet. With C3
    // gone, index 2 is C4, hence the value 2004 in the second record.
    EXPECT_EQ(sheets[0].rows[0].size(), 251u);
    EXPECT_EQ(sheets[0].at(0, 0).text, QStringLiteral("Первый"));
    EXPECT_EQ(sheets[0].at(0, 2).text, QStringLiteral("C4"));
    EXPECT_EQ(sheets[0].at(2, 2).value, QStringLiteral("2004"));
    EXPECT_EQ(sheets[0].rows[2].back().value, QStringLiteral("2252"));

    // Neither a grid nor a dataset: nothing to export, said as such.
    p.Dataset = nullptr;
    // Written out instead of EXPECT_THROW because the message is compared too; ADD_FAILURE catches
    // a call that returns without an error.
    try {
        GridehToOpenOffice(p);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не задан набор данных для выгрузки"));
    }
}

TEST_F(OpenOfficeExportTest, AbortingTheProgressGivesTheThreePartMessageAndKeepsTheOldFile)
{
    MakeGoods();
    const QString file = dir + QStringLiteral("/old.ods");
    Write(file, "old");
    // The user presses "Прервать" as soon as the progress window shows.
    struct AbortOnShow : QObject {
        // Installed on the application, the filter sees the events of all objects, and so reaches
        // a window the export creates for itself. Returning false lets the event go on to the
        // window as usual.
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                if (auto* box = qobject_cast<TfrmProgressBox*>(o))
                    box->btnAbort->click();
            return false;
        }
    } abort;
    qApp->installEventFilter(&abort);
    TGTOO_Params p = Params(file);
    // Without the progress window there is no button to press, and the export would run to its end
    // and replace the old file.
    p.isVisible = true;
    p.ShowGrid = true;
    GridehToOpenOffice(p);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Ошибка выгрузки данных : Выгрузка данных : прервано пользователем "));
    EXPECT_EQ(Content(file), QByteArray("old"));

    // Without ShowGrid the same failure reaches the caller.
    p.ShowGrid = false;
    try {
        GridehToOpenOffice(p);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Выгрузка данных : прервано пользователем "));
    }
    qApp->removeEventFilter(&abort);
    // Still the one message of the first call: the second failure was raised and not shown as
    // well.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(Content(file), QByteArray("old"));
    EXPECT_TRUE(opened.isEmpty());
}

// The same file name is used for a filter LibreOffice does not know and for one it does. A failure
// must leave the old bytes alone, and in both cases the folder must hold nothing but the report,
// hidden files included.
TEST_F(OpenOfficeExportTest, SavingInAnotherFormatReplacesTheOldFileOnlyWhenItSucceeds)
{
    MakeGoods();
    struct Case {
        const char* filter;
        bool ok;
    };
    const Case cases[] = {{"No Such Filter", false}, {"MS Excel 97", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const QString file = dir + QStringLiteral("/report.xls");
        // Written anew for each case, so that "old" afterwards proves that the file was kept and a
        // workbook that it was replaced.
        Write(file, "old");
        TGTOO_Params p = Params(file);
        p.FileFormat = QString::fromUtf8(c.filter);
        if (c.ok) {
            GridehToOpenOffice(p);
            EXPECT_TRUE(Content(file).startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));   // a BIFF8 workbook
        } else {
            EXPECT_THROW(GridehToOpenOffice(p), Exception);
            EXPECT_EQ(Content(file), QByteArray("old"));
        }
        // Nothing of the work stays beside the file.
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("report.xls")});
    }
    // Shown instead of raised with ShowGrid, the old file kept just the same.
    const QString file = dir + QStringLiteral("/report.xls");
    Write(file, "old");
    TGTOO_Params p = Params(file);
    p.FileFormat = QStringLiteral("No Such Filter");
    p.ShowGrid = true;
    GridehToOpenOffice(p);
    ASSERT_EQ(messages.size(), 1);
    // Just the start is compared; the rest of the message is not part of the check.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ошибка выгрузки данных : Не удалось сохранить файл"))) << messages[0].toStdString();
    EXPECT_EQ(Content(file), QByteArray("old"));
}

TEST_F(OpenOfficeExportTest, FolderOfTheFileIsCreatedOneLevelDeep)
{
    MakeGoods();
    GridehToOpenOffice(Params(dir + QStringLiteral("/new/a.ods")));
    // The parent folder exists, so the one missing level "new" is made.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/new/a.ods")).size() > 0);
    try {
        // Here two levels are missing, x and y. The export refuses, and its message names the
        // whole folder it wanted.
        GridehToOpenOffice(Params(dir + QStringLiteral("/x/y/a.ods")));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не могу создать каталог выгрузки : ") + dir + QStringLiteral("/x/y"));
    }
}

TEST_F(OpenOfficeExportTest, WithoutTheSuiteWhereItIsNeeded)
{
    MakeGoods();
    // Lasts to the end of the test, so the exports after the loop run without the suite too.
    const ScopedPath path(StandIns({}));   // no soffice on PATH
    struct Case {
        const char* name;
        bool print;
        const char* file;
        const char* format;
    };
    const Case cases[] = {
        {"print", true, "", ""},
        {"other format", false, "a.xlsx", "Calc MS Excel 2007 XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty name has to stay empty; joined to the folder it would turn into a path.
        TGTOO_Params p = Params(QString::fromUtf8(c.file).isEmpty() ? QString() : dir + u'/' + QString::fromUtf8(c.file));
        p.PrintDoc = c.print;
        p.FileFormat = QString::fromUtf8(c.format);
        try {
            GridehToOpenOffice(p);
            ADD_FAILURE() << "no error";
        } catch (const EWarning& e) {
            // EWarning is the type expected here. Another exception would leave the test and be
            // reported by gtest as a failure.
            EXPECT_EQ(e.message(), QStringLiteral("Пакет OpenOffice/LibreOffice не установлен."));
        }
        // The same parameters once more, now with the failure shown: the text of the exception
        // gets the prefix of the message box.
        p.ShowGrid = true;
        messages.clear();
        GridehToOpenOffice(p);
        EXPECT_EQ(messages, QStringList{QStringLiteral("Ошибка выгрузки данных : Пакет OpenOffice/LibreOffice не установлен.")});
    }
    EXPECT_TRUE(opened.isEmpty());
    // An .ods of our own needs no suite; showing it needs something that opens it.
    GridehToOpenOffice(Params(dir + QStringLiteral("/own.ods")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/own.ods")));
    // The document is written, but the opener reports failure, and the user gets the same message
    // as for the missing suite.
    openerResult = false;
    messages.clear();
    TGTOO_Params p = Params();
    p.ShowGrid = true;
    GridehToOpenOffice(p);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Ошибка выгрузки данных : Пакет OpenOffice/LibreOffice не установлен.")});
}

TEST_F(OpenOfficeExportTest, ShownAndPrintedInLandscapeWithoutAFileName)
{
    MakeGoods();
    const QString log = dir + QStringLiteral("/print.log");
    const QString unzipProgram = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    ASSERT_FALSE(unzipProgram.isEmpty());
    const ScopedPath path(StandIns(QStringLiteral("printf '%s\\n' \"$@\" > '") + log + QStringLiteral("'; exit 0")));
    TGTOO_Params p = Params();
    p.PrintDoc = true;
    p.PageOrientation = 1;
    // The slash is dropped on the way to the file name, which therefore starts with
    // "Остаткимарт-".
    p.ASheetName = QStringLiteral("Остатки/март");
    GridehToOpenOffice(p);
    // The document is opened although Params turned ShowGrid off: here it is printed and has no
    // file name of its own.
    ASSERT_EQ(opened.size(), 1);
    const QString shown = opened[0];
    EXPECT_TRUE(QFileInfo(shown).fileName().startsWith(QStringLiteral("Остаткимарт-")));
    // In the user's own cache, not in the shared temporary folder.
    EXPECT_TRUE(shown.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/'))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".ods")));
    const QStringList args = QString::fromUtf8(Content(log)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(args.size(), 2);
    // The last two arguments are the print switch and the very document that was opened. What may
    // come before them is left free.
    EXPECT_EQ(args.mid(args.size() - 2), (QStringList{QStringLiteral("-p"), shown}));
    // The page style the printer gets is landscape.
    QProcess unzip;
    // An .ods is a zip archive with its page styles in styles.xml; -p sends that entry to the
    // output without unpacking to disk.
    unzip.start(unzipProgram, {QStringLiteral("-p"), shown, QStringLiteral("styles.xml")});
    ASSERT_TRUE(unzip.waitForFinished(30'000));
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("style:print-orientation=\"landscape\""));
}

TEST_F(OpenOfficeExportTest, PageHeaderAndFooterOnThePrintedPage)
{
    MakeGoods();
    const QString file = dir + QStringLiteral("/page.ods");
    {
        // The clock stands still during the export alone. The time in the page footer is the time
        // of writing: 5 March 2026, 14:07:09 gives "05.03.2026 14:07:09".
        ScopedManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        TGTOO_Params p = Params(file);
        p.Header = QStringLiteral("Остатки аптеки №5");
        GridehToOpenOffice(p);
    }
    // Header and footer belong to the page and not to the cells, so ReadBack cannot see them; a
    // PDF holds them as printed text.
    const auto res = office::SofficeRunner().convert({file}, QStringLiteral("pdf"), dir + QStringLiteral("/pdf"));
    ASSERT_TRUE(res.ok()) << res.error.toStdString();
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {res.outputs[0], QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30'000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Остатки аптеки №5"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("05.03.2026 14:07:09"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Аспирин Упса"))) << text.toStdString();
}

TEST_F(OpenOfficeExportTest, PaintColorGridCopiesTheCellColoursTheGridPaints)
{
    MakeGoods();
    grid.OnGetCellParams = [](TGridColumn* column, int row, QColor& font, QColor& back) {
        // Rows count from 0 here, so this is the second record, whose name is null: the colours
        // must be carried over for a cell without text as well.
        if (row == 1 && column->FieldName() == u"NAME") {
            font = QColor(0x12, 0x34, 0x56);
            back = QColor(0xFE, 0xDC, 0xBA);
        }
    };
    TGTOO_Params p = Params(dir + QStringLiteral("/colours.ods"));
    p.PaintColorGrid = true;
    GridehToOpenOffice(p);
    // LibreOffice's own flat file names the colours in the cell style it made of ours.
    const auto res = office::SofficeRunner().convert({p.FileName}, QStringLiteral("fods"), dir + QStringLiteral("/flat"));
    ASSERT_TRUE(res.ok()) << res.error.toStdString();
    const QString flat = QString::fromUtf8(Content(res.outputs[0]));
    // The whole flat file is searched, so the test colours have to be ones that no other style in
    // it uses.
    EXPECT_TRUE(flat.contains(QStringLiteral("fo:background-color=\"#fedcba\""))) << "no background";
    EXPECT_TRUE(flat.contains(QStringLiteral("fo:color=\"#123456\""))) << "no font colour";
}

TEST_F(OpenOfficeExportTest, TemplateGivesItsSheetsAndPageStyle)
{
    MakeGoods();
    // A template as LibreOffice writes one, with its default sheet and a sheet of notes.
    TOdsWriter t;
    // Named "Лист1" without a blank, to tell the template's own first sheet from the "Лист 1" of
    // the export, which has to take its place.
    t.SetText(t.AddSheet(QStringLiteral("Лист1")), 0, 0, QStringLiteral("пусто"));
    t.SetText(t.AddSheet(QStringLiteral("Справка")), 0, 0, QStringLiteral("Из шаблона"));
    t.Save(dir + QStringLiteral("/t.ods"));
    const auto tpl = office::SofficeRunner().convert({dir + QStringLiteral("/t.ods")}, QStringLiteral("ots"),
                                                     dir + QStringLiteral("/tpl"));
    ASSERT_TRUE(tpl.ok()) << tpl.error.toStdString();

    TGTOO_Params p = Params(dir + QStringLiteral("/from-template.ods"));
    p.ATemplName = tpl.outputs[0];
    p.Header = QStringLiteral("Шапка из выгрузки");
    GridehToOpenOffice(p);
    const auto sheets = ReadBack(p.FileName);
    // Two sheets and not three: the exported one stands where the default sheet was, and the notes
    // follow with their text untouched.
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, QStringLiteral("Лист 1"));
    EXPECT_EQ(sheets[0].at(1, 1).text, QStringLiteral("Аспирин Упса"));
    EXPECT_EQ(sheets[1].name, QStringLiteral("Справка"));
    EXPECT_EQ(sheets[1].at(0, 0).text, QStringLiteral("Из шаблона"));
    // The page style comes from the template, yet the header given to the export must still be
    // printed.
    const auto pdf = office::SofficeRunner().convert({p.FileName}, QStringLiteral("pdf"), dir + QStringLiteral("/pdf"));
    ASSERT_TRUE(pdf.ok()) << pdf.error.toStdString();
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {pdf.outputs[0], QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30'000));
    EXPECT_TRUE(QString::fromUtf8(pdftotext.readAllStandardOutput()).contains(QStringLiteral("Шапка из выгрузки")));

    // No such file: a new empty document; a file that is no document: refused.
    p.ATemplName = dir + QStringLiteral("/none.ots");
    EXPECT_NO_THROW(GridehToOpenOffice(p));
    p.ATemplName = dir + QStringLiteral("/broken.ots");
    Write(p.ATemplName, "not a zip");
    try {
        GridehToOpenOffice(p);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не удается создать документ Calc"));
    }
}

// Decimals is the most and MinDecimals the least number of decimals: "0.###" gives 3 and 0, "0.0%"
// gives 1 and 1. Text in either kind of quotes becomes prefix or suffix with its blanks, and the
// part after a semicolon is left out, so the format with "р." yields the suffix " р." and nothing
// of its negative half.
TEST(OdsNumberFormatTest, ReadsFieldDisplayFormats)
{
    struct Case {
        const char* format;
        TOdsNumberFormat expected;
    };
    const Case cases[] = {
        {"#,##0.00", {1, 2, 2, true, false, {}, {}}},
        {"0.###", {1, 3, 0, false, false, {}, {}}},
        {"#0", {1, 0, 0, false, false, {}, {}}},
        {"0.0%", {1, 1, 1, false, true, {}, QStringLiteral("%")}},
        {"#,##0.00 \"р.\";-#,##0.00", {1, 2, 2, true, false, {}, QStringLiteral(" р.")}},
        {"'№ '0", {1, 0, 0, false, false, QStringLiteral("№ "), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const TOdsNumberFormat f = TOdsNumberFormat::FromDisplayFormat(QString::fromUtf8(c.format));
        // Compared field by field, so that a failure names the field that differs.
        EXPECT_EQ(f.MinInteger, c.expected.MinInteger);
        EXPECT_EQ(f.Decimals, c.expected.Decimals);
        EXPECT_EQ(f.MinDecimals, c.expected.MinDecimals);
        EXPECT_EQ(f.Grouping, c.expected.Grouping);
        EXPECT_EQ(f.Percent, c.expected.Percent);
        EXPECT_EQ(f.Prefix, c.expected.Prefix);
        EXPECT_EQ(f.Suffix, c.expected.Suffix);
    }
}

TEST(ConvertSheetNameTest, KeepsOnlyTheLettersASheetNameMayHave)
{
    EXPECT_EQ(ConvertSheetName(QStringLiteral("Лист 1")), QStringLiteral("Лист 1"));
    // Colon, slash and brackets go, blank, underscore and digits stay. The ё goes as well, which
    // leaves "Отчт".
    EXPECT_EQ(ConvertSheetName(QStringLiteral("Отчёт: a/b_c [7]")), QStringLiteral("Отчт ab_c 7"));
}

} // namespace
} // namespace kel::pos::test
