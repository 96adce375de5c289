// The Excel export: what it writes read back by openpyxl (values, types, formats, fonts,
// borders, widths, page header and footer) and by LibreOffice headless (the cells as a
// spreadsheet program shows them); the limits with their texts; write failures that name the
// file and open nothing; the grid frame's "Экспорт в Excel".
#include "GridFrameHost.h"

#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/ExcelExport.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/ProgressBox.h"
#include "office/SofficeRunner.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QXmlStreamReader>

#include <array>
#include <map>
#include <memory>

using namespace kel::pos;
using kel::Money;

namespace {

// KEL_EXPORT_TEST_DIR has to expand to a string literal, because it is joined with the script's
// name at compile time.
QString ReaderScript()
{
    return QStringLiteral(KEL_EXPORT_TEST_DIR "/read_xlsx.py");
}

// What openpyxl finds in the workbook (read_xlsx.py).
QJsonObject ReadXlsx(const QString& file)
{
    QProcess python;
    // Debian's own python, the one python3-openpyxl installs into.
    python.start(QStringLiteral("/usr/bin/python3"), {ReaderScript(), file});
    // The checks here are EXPECT and not ASSERT, since gtest's ASSERT macros return without a
    // value and do not compile in a function that returns one. When Python fails, the test is
    // marked as failed and the caller gets an empty object, so the checks that follow fail too.
    EXPECT_TRUE(python.waitForFinished(120'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(python.readAllStandardOutput(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    return doc.object();
}

// The cells of the workbook's first sheet as LibreOffice shows them (English formats), one
// list of texts per row.
QList<QStringList> ReadShown(const QString& file, const QString& outDir)
{
    kel::office::SofficeRunner runner;
    EXPECT_TRUE(runner.available());
    // Tab-separated, UTF-8, cells as shown.
    const auto res = runner.convert({file}, QStringLiteral("csv:Text - txt - csv (StarCalc):9,34,76,1,,1033,false,true,true"),
                                    outDir);
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    // value(0) yields an empty name when the conversion produced no file, so the open below fails
    // as an expectation instead of the list being indexed out of range.
    QFile f(res.outputs.value(0));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QStringList> rows;
    // Only lines without a single character are dropped. A row of empty cells in a sheet of
    // several columns still holds its tabs and keeps its place, so index i of the result is sheet
    // row i + 1.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList cells = line.split(u'\t');
        // Takes off the quotes around a text cell. The length check keeps a cell that is one lone
        // quote from counting as a quoted pair; quotes doubled inside a text stay doubled.
        for (QString& c : cells)
            if (c.startsWith(u'"') && c.endsWith(u'"') && c.size() >= 2)
                c = c.mid(1, c.size() - 2);
        rows << cells;
    }
    return rows;
}

// A sheet as LibreOffice reads it (the workbook converted to a flat OpenDocument file): its
// cells with their types, values, shown texts and bold fonts, its page header and footer (the
// date, time, page and page-count fields as &D, &T, &P and &N) and its print title rows.
struct LoCell {
    QString type;    // office:value-type: "string", "float", "date"...
    QString value;   // office:value, office:date-value or the text
    QString shown;
    bool bold = false;
};
struct LoSheet {
    QString name, header, footerLeft, footerRight;
    // Counts the row elements inside the table's header-rows block, so 1 means that the caption
    // alone is repeated on printed pages.
    int titleRows = 0;
    std::map<std::pair<int, int>, LoCell> cells;   // (row, column), 1-based; empty cells left out
    // A cell that was not stored comes back as a default LoCell. An empty type therefore means
    // "nothing in this cell", which the tests use for empty dates and for rows that must not
    // exist.
    LoCell at(int row, int col) const
    {
        const auto it = cells.find({row, col});
        return it == cells.end() ? LoCell{} : it->second;
    }
};

// Reads the flat file in one forward pass, remembering in a few flags which element it is inside.
// This works because an OpenDocument file puts its styles and master pages before the body: by the
// time a table starts, the bold styles and the page texts have been collected.
QList<LoSheet> ReadByLibreOffice(const QString& file, const QString& outDir)
{
    kel::office::SofficeRunner runner;
    EXPECT_TRUE(runner.available());
    const auto res = runner.convert({file}, QStringLiteral("fods"), outDir);
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    QFile f(res.outputs.value(0));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader x(&f);
    QSet<QString> boldStyles;
    // Maps a table style to its master page. The header and footer hang on the master page, not on
    // the table, so each sheet reaches them in two steps.
    QMap<QString, QString> tableMaster;
    struct Page {
        QString header, left, right;
    };
    QMap<QString, Page> pages;
    QList<LoSheet> sheets;
    QString style, family, master, region;
    QString* text = nullptr;     // the header or footer part being read
    // inFooter separates footer regions from header regions, inTitle marks rows of the print
    // title, and inField suppresses the sample text that LibreOffice puts inside a date, time or
    // page field.
    bool inFooter = false, inTitle = false, inField = false;
    int row = 0, col = 0, rowRepeat = 1;
    LoCell cell;
    int cellRepeat = 1;
    bool inCell = false;
    while (!x.atEnd()) {
        x.readNext();
        const QStringView n = x.qualifiedName();
        const QXmlStreamAttributes a = x.attributes();
        if (x.isStartElement()) {
            if (n == u"style:style") {
                // Name and family are kept until the style ends, because the font weight sits in a
                // child element that does not repeat them. Only table-cell styles count for bold;
                // a bold text or paragraph style must not mark cells.
                style = a.value(QLatin1String("style:name")).toString();
                family = a.value(QLatin1String("style:family")).toString();
                if (family == u"table")
                    tableMaster[style] = a.value(QLatin1String("style:master-page-name")).toString();
            } else if (n == u"style:text-properties" && family == u"table-cell" && a.value(QLatin1String("fo:font-weight")) == u"bold") {
                boldStyles << style;
            } else if (n == u"style:master-page") {
                master = a.value(QLatin1String("style:name")).toString();
            } else if (n == u"style:header") {
                text = &pages[master].header;
            } else if (n == u"style:footer") {
                inFooter = true;
            } else if (inFooter && n == u"style:region-left") {
                text = &pages[master].left;
            } else if (inFooter && n == u"style:region-right") {
                text = &pages[master].right;
            } else if (text && n == u"text:date") {
                *text += QStringLiteral("&D");
                inField = true;
            } else if (text && n == u"text:time") {
                *text += QStringLiteral("&T");
                inField = true;
            } else if (text && n == u"text:page-number") {
                *text += QStringLiteral("&P");
                inField = true;
            } else if (text && n == u"text:page-count") {
                *text += QStringLiteral("&N");
                inField = true;
            } else if (text && n == u"text:s") {
                *text += QString(std::max(1, a.value(QLatin1String("text:c")).toInt()), u' ');
            } else if (n == u"table:table") {
                sheets.append(LoSheet{});
                sheets.last().name = a.value(QLatin1String("table:name")).toString();
                // Goes from the table's style to the master page and on to the page texts. Each
                // lookup uses value(), so a sheet without such a link gets empty texts rather than
                // a failure.
                const Page p = pages.value(tableMaster.value(a.value(QLatin1String("table:style-name")).toString()));
                sheets.last().header = p.header;
                sheets.last().footerLeft = p.left;
                sheets.last().footerRight = p.right;
                row = 0;
            } else if (n == u"table:table-header-rows") {
                inTitle = true;
            } else if (n == u"table:table-row") {
                // A missing repeat attribute converts to 0 and is raised to 1. The row number
                // moves to the first row of the run here and over the rest when the row ends: a
                // run of 3 starting at row 5 stores its cells under 5, leaves row at 7, and the
                // next element becomes row 8.
                rowRepeat = std::max(1, a.value(QLatin1String("table:number-rows-repeated")).toInt());
                ++row;
                col = 0;
                if (inTitle)
                    ++sheets.last().titleRows;
            } else if (n == u"table:table-cell" || n == u"table:covered-table-cell") {
                inCell = true;
                cellRepeat = std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
                // Starts from an empty cell so that no type, text or bold flag of the previous
                // cell is carried over.
                cell = {};
                cell.type = a.value(QLatin1String("office:value-type")).toString();
                // Numbers carry office:value and dates office:date-value. A text cell has neither
                // here; its value is filled in from the shown text when the cell ends.
                cell.value = a.hasAttribute(QLatin1String("office:value")) ? a.value(QLatin1String("office:value")).toString() : a.value(QLatin1String("office:date-value")).toString();
                cell.bold = boldStyles.contains(a.value(QLatin1String("table:style-name")).toString());
            } else if (inCell && n == u"text:s") {
                cell.shown += QString(std::max(1, a.value(QLatin1String("text:c")).toInt()), u' ');
            }
        } else if (x.isCharacters()) {
            // A field's own text (a sample date, "1", "99") stands for the code already added.
            if (text && !inField && !x.isWhitespace())
                *text += x.text();
            else if (inCell)
                cell.shown += x.text();
        } else if (x.isEndElement()) {
            if (n == u"text:date" || n == u"text:time" || n == u"text:page-number" || n == u"text:page-count") {
                inField = false;
            } else if (n == u"style:style") {
                // Forgetting the style matters: text properties also occur outside style:style,
                // for example in default styles, and would otherwise be credited to the last named
                // style.
                style.clear();
                family.clear();
            } else if (n == u"style:header") {
                text = nullptr;
            } else if (n == u"style:footer") {
                inFooter = false;
                text = nullptr;
            } else if (n == u"style:region-left" || n == u"style:region-right") {
                // Regions with the same names occur inside a page header as well. Closing one
                // there must not stop the collecting, because a header is gathered as one text
                // over all its regions.
                if (inFooter)
                    text = nullptr;
            } else if (n == u"table:table-header-rows") {
                inTitle = false;
            } else if (n == u"table:table-row") {
                row += rowRepeat - 1;
            } else if (n == u"table:table-cell" || n == u"table:covered-table-cell") {
                inCell = false;
                // The cell is complete only at its end element, as its text can arrive in several
                // pieces and with separate blank elements in between.
                cell.shown = cell.shown.trimmed();
                if (cell.type == u"string")
                    cell.value = cell.shown;
                // One element can stand for a run of equal cells. With col at 2 and a repeat of 3,
                // columns 3, 4 and 5 are filled. Cells without a type only advance the column, so
                // the long empty run at the end of a row costs no map entries.
                for (int i = 0; i < cellRepeat; ++i) {
                    ++col;
                    if (!cell.type.isEmpty())
                        sheets.last().cells[{row, col}] = cell;
                }
            }
        }
    }
    // A parse error also ends the loop above, since atEnd() is then true. Without this check a
    // broken file would look like a short but valid one.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return sheets;
}

QJsonObject Cell(const QJsonObject& sheet, int row, int col)
{
    // Turns the sheet's 1-based row and column into 0-based array positions. Both must lie inside
    // the rows the reader returned. Keys that a cell lacks read as null, empty or false through
    // the JSON accessors.
    return sheet[QStringLiteral("rows")].toArray()[row - 1].toArray()[col - 1].toObject();
}

// Opened workbooks are recorded, never shown.
struct Opened {
    QStringList files;
    // The hook keeps a pointer to this object, so it must stay where it was built. Returning true
    // instead of starting a program is what keeps the test run free of windows.
    Opened() { SetOpenDocumentHook([this](const QString& f) { files << f; return true; }); }
    // Removes the hook, which would otherwise call into a destroyed object on the next open.
    ~Opened() { SetOpenDocumentHook({}); }
};

// Gives each test a folder of its own, a work folder for the books inside it, and the recording
// hook. Work folder, settings key and size limits are global state that tests change, so SetUp
// establishes them anew each time instead of relying on what the last test left.
class ExcelExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter lives as long as the process, so no two tests of a run share a folder and
        // leftover files cannot satisfy a later check.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/excel-%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(dir));
        SetExcelWorkDir(dir + QStringLiteral("/work"));
        glAppKey = QStringLiteral("POS");   // the progress window's settings
        // Tests that try older versions change the global row and column limits; this puts the
        // xlsx limits back before each test.
        DetectVersion(QString::fromLatin1(kXlsxWriterVersion));
    }
    void TearDown() override { SetExcelWorkDir({}); }

    // Exports the dataset and shows it when its line fits; a line over the limit fails with the
    // column message and opens nothing. True when the workbook was opened.
    bool ExportsLine(TDataSet* ds, bool fits)
    {
        // Callers run this in a loop, so the list is emptied first and the counts below concern
        // this export alone.
        opened.files.clear();
        TExcelExport x;
        try {
            x.ExportDataSet(ds, {}, 1, 1);
            x.Show();
            // Reached only when neither the export nor the showing threw. Together with the
            // opposite check in the catch block, both a missing and an unexpected failure are
            // reported.
            EXPECT_TRUE(fits);
        } catch (const Exception& e) {
            EXPECT_FALSE(fits);
            // The message for a line that is too long mentions columns but no maximum, unlike the
            // one CheckMaxSize gives for too many columns.
            EXPECT_EQ(e.message(), QStringLiteral("Слишком много столбцов для экспорта в Excel."));
        }
        if (!fits) {
            EXPECT_TRUE(opened.files.isEmpty());
            return false;
        }
        EXPECT_EQ(opened.files.size(), 1);
        // The result guards the caller's opened.files[0]. The exporter is destroyed on return and
        // the caller reads the file afterwards, so a book that was shown has to outlive its
        // exporter.
        return opened.files.size() == 1;
    }

    QString dir;
    Opened opened;
};

// A goods grid with every kind of column the export treats apart.
struct GoodsGrid {
    // The dataset is declared before the grid so that it is destroyed after it; the grid holds a
    // pointer to it.
    TMemTable ds;
    TDBGridEh grid;

    GoodsGrid()
    {
        ds.AddField(QStringLiteral("NAME"), ftString, 80)->SetDisplayLabel(QStringLiteral("Наименование|товара"));
        // Parts of a package: the value counts parts, the grid shows "3/10".
        TField* qtty = ds.AddField(QStringLiteral("QTTY"), ftInteger);
        qtty->SetDisplayLabel(QStringLiteral("Кол-во"));
        // Ten parts make a package: 3 shows as "3/10", 15 as "15/10" and 20 as "2", while a null
        // shows nothing. The export has to take its number from this text and not from the field,
        // which is why the tests expect 0.3, 1.5 and 2.
        qtty->OnGetText = [](TField& f, QString& text, bool) {
            text = f.IsNull() ? QString() : f.AsInteger() % 10 ? QStringLiteral("%1/10").arg(f.AsInteger()) : QString::number(f.AsInteger() / 10);
        };
        ds.AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayFormat(QStringLiteral(",0.00"));
        ds.FBN(u"PRICE")->SetDisplayLabel(QStringLiteral("Цена"));
        ds.AddField(QStringLiteral("SUMMA"), ftBCD)->SetDisplayFormat(QStringLiteral("#,##0.00"));
        ds.FBN(u"SUMMA")->SetDisplayLabel(QStringLiteral("Сумма"));
        ds.AddField(QStringLiteral("PCT"), ftFloat)->SetDisplayFormat(QStringLiteral("#0.00%"));
        ds.FBN(u"PCT")->SetDisplayLabel(QStringLiteral("Наценка"));
        ds.AddField(QStringLiteral("CNT"), ftInteger)->SetDisplayLabel(QStringLiteral("Чеков"));
        ds.AddField(QStringLiteral("VALID"), ftDate)->SetDisplayLabel(QStringLiteral("Годен до"));
        ds.AddField(QStringLiteral("HIDDEN"), ftString, 10);
        ds.Open();
        grid.SetDataSet(&ds);
        // Hides the column in the grid only. The field itself stays visible, so a dataset export
        // still writes it; the save test relies on that.
        grid.Columns().ColumnByField(QStringLiteral("HIDDEN"))->SetVisible(false);
        // The insertion shifts the position of the other columns, so later code finds them by
        // field name and not by index.
        grid.Columns().Insert(0);   // the image column, first: no field, not exported
    }
    void Add(const QString& name, int qtty, double price, double summa, double pct, int cnt, QDate valid)
    {
        // The values follow the order of the AddField calls above. An invalid date is stored as
        // null, and the last value goes to the hidden field.
        ds.AppendRecord({name, qtty, VarFromMoney(Money::fromDouble(price)), VarFromMoney(Money::fromDouble(summa)), pct, cnt,
                         valid.isValid() ? QVariant(valid) : QVariant(), QStringLiteral("x")});
    }
    void Fill()
    {
        // The rows are picked for their edge cases: a name with the tab that also separates the
        // cells of a line, a null date, zeros, and digits that must remain a text. SUMMA adds up
        // to 1000.25 + 234.25 + 0 = 1234.5 and CNT to 7 + 0 + 1234567 = 1234574, the totals the
        // footer checks expect.
        Add(QStringLiteral("Аспирин\tшипучий\nтаб."), 3, 1234.5, 1000.25, 12.5, 7, QDate(2026, 5, 1));
        Add(QStringLiteral("Бинт"), 20, 45, 234.25, 0, 0, QDate());
        Add(QStringLiteral("00123"), 15, 0.1, 0, 3.333, 1234567, QDate(2027, 1, 31));
    }
    void Footers()
    {
        // Tests call this after Fill, so that the recalculation at the end sums rows that are
        // already there. The name column gets a fixed text, the two others a sum, and the
        // remaining columns keep an empty footer.
        grid.SetFooterRowCount(1);
        grid.Columns().ColumnByField(QStringLiteral("NAME"))->SetFooterType(fvtStaticText);
        grid.Columns().ColumnByField(QStringLiteral("NAME"))->SetFooterText(QStringLiteral("Итого"));
        grid.Columns().ColumnByField(QStringLiteral("SUMMA"))->SetFooterType(fvtSum);
        grid.Columns().ColumnByField(QStringLiteral("CNT"))->SetFooterType(fvtSum);
        grid.SetSumListActive(true);
        grid.RecalcFooter();
    }
};

// Three text columns.
struct MemTableOf3 {
    TMemTable ds;
    MemTableOf3()
    {
        // The fields are far wider than any limit under test, so what stops a long text is the
        // export and not the table.
        for (const char* f : {"A", "B", "C"})
            ds.AddField(QString::fromLatin1(f), ftString, 40000);
        ds.Open();
        ds.AppendRecord({QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в")});
    }
};

// Follows one grid through the whole export and reads the same file in three ways: by openpyxl for
// what is stored, by LibreOffice's text output for what is shown, and by its own document format
// for how it understood types and page setup. A wrong format can leave the stored value right and
// spoil only the display, so no single reading is enough.
TEST_F(ExcelExportTest, GridWritesValuesTypesFormatsFootersAndPageSetup)
{
    GoodsGrid g;
    g.Fill();
    g.Footers();
    // Makes sure that the grid has a total at all; otherwise a footer missing from the file would
    // be blamed on the export.
    ASSERT_FALSE(g.grid.Columns().ColumnByField(QStringLiteral("SUMMA"))->FooterValue().isEmpty());

    ExcelCopyGridDDE(&g.grid, {}, QStringLiteral("Остатки & резервы"));

    ASSERT_EQ(opened.files.size(), 1);
    const QString file = opened.files[0];
    ASSERT_TRUE(QFileInfo::exists(file));

    const QJsonObject book = ReadXlsx(file);
    EXPECT_EQ(book[QStringLiteral("sheets")].toArray(), QJsonArray{QStringLiteral("Лист1")});
    const QJsonObject s = book[QStringLiteral("data")][QStringLiteral("Лист1")].toObject();
    const QJsonArray rows = s[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 5);   // caption, three rows, the footer
    // The grid has eight field columns and the image column. Without the hidden one and the image,
    // seven remain.
    ASSERT_EQ(rows[0].toArray().size(), 7);   // the hidden and the image column stay out

    // The caption: titles with "|" as a blank, bold, centred and wrapped.
    const QStringList captions{QStringLiteral("Наименование товара"), QStringLiteral("Кол-во"), QStringLiteral("Цена"),
                               QStringLiteral("Сумма"), QStringLiteral("Наценка"), QStringLiteral("Чеков"),
                               QStringLiteral("Годен до")};
    for (int c = 1; c <= 7; ++c) {
        const QJsonObject cell = Cell(s, 1, c);
        EXPECT_EQ(cell[QStringLiteral("v")].toString(), captions[c - 1]);
        EXPECT_TRUE(cell[QStringLiteral("b")].toBool());
        EXPECT_EQ(cell[QStringLiteral("h")].toString(), QStringLiteral("center"));
        EXPECT_TRUE(cell[QStringLiteral("wrap")].toBool());
    }

    // An invalid QVariant as the value means that the cell must be empty. Texts and dates are
    // compared as strings, everything else as a double.
    struct Expect {
        int row, col;
        QVariant value;
        const char* type;
        const char* format;
    };
    const Expect cases[] = {
        {2, 1, QStringLiteral("Аспирин шипучий таб."), "s", "General"},   // tab and line break as blanks
        {2, 2, 0.3, "n", "General"},                                       // "3/10" of a package
        {2, 3, 1234.5, "n", "#,##0.00"},                                   // ",0.00" in the file's notation
        {2, 4, 1000.25, "n", "#,##0.00"},
        {2, 5, 12.5, "n", "#0.00\\%"},                                     // "%" printed, not multiplied
        {2, 6, 7, "n", "#0"},
        {2, 7, QStringLiteral("2026-05-01 00:00:00"), "d", "dd.mm.yyyy"},
        {3, 2, 2, "n", "General"},                                         // "2" of whole packages
        {3, 6, 0, "n", "#0"},
        {3, 7, QVariant(), "n", "dd.mm.yyyy"},                             // an empty date stays empty
        {4, 1, QStringLiteral("00123"), "s", "General"},                   // a text keeps its zeros
        {4, 2, 1.5, "n", "General"},
        {4, 3, 0.1, "n", "#,##0.00"},
        {4, 6, 1234567, "n", "#0"},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(testing::Message() << "row " << e.row << " col " << e.col);
        const QJsonObject cell = Cell(s, e.row, e.col);
        // Converted to std::string so that the comparison with the const char* goes by content and
        // not by address.
        EXPECT_EQ(cell[QStringLiteral("t")].toString().toStdString(), e.type);
        EXPECT_EQ(cell[QStringLiteral("f")].toString().toStdString(), e.format);
        EXPECT_FALSE(cell[QStringLiteral("b")].toBool());
        if (!e.value.isValid())
            EXPECT_TRUE(cell[QStringLiteral("v")].isNull());
        else if (e.value.typeId() == QMetaType::QString)
            EXPECT_EQ(cell[QStringLiteral("v")].toString(), e.value.toString());
        else
            EXPECT_DOUBLE_EQ(cell[QStringLiteral("v")].toDouble(), e.value.toDouble());
    }

    // Footers: bold, numbers where they read as amounts, under their own columns.
    EXPECT_EQ(Cell(s, 5, 1)[QStringLiteral("v")].toString(), QStringLiteral("Итого"));
    EXPECT_TRUE(Cell(s, 5, 1)[QStringLiteral("b")].toBool());
    EXPECT_EQ(Cell(s, 5, 4)[QStringLiteral("t")].toString(), QStringLiteral("n"));
    // The total has to arrive as a number with the column's own format, so that it can be
    // calculated with, although the grid holds its footer as text.
    EXPECT_DOUBLE_EQ(Cell(s, 5, 4)[QStringLiteral("v")].toDouble(), 1234.5);
    EXPECT_EQ(Cell(s, 5, 4)[QStringLiteral("f")].toString(), QStringLiteral("#,##0.00"));
    EXPECT_TRUE(Cell(s, 5, 4)[QStringLiteral("b")].toBool());
    EXPECT_DOUBLE_EQ(Cell(s, 5, 6)[QStringLiteral("v")].toDouble(), 1234567 + 7);
    EXPECT_EQ(Cell(s, 5, 6)[QStringLiteral("t")].toString(), QStringLiteral("n"));
    EXPECT_TRUE(Cell(s, 5, 6)[QStringLiteral("b")].toBool());

    // Thin grid lines over the whole used range, the footer's empty cells too.
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 7; ++c)
            EXPECT_EQ(Cell(s, r, c)[QStringLiteral("border")].toArray(),
                      (QJsonArray{QStringLiteral("thin"), QStringLiteral("thin"), QStringLiteral("thin"), QStringLiteral("thin")}))
                << r << "," << c;

    // Page header (its "&" doubled, so that it prints instead of starting a code), footer
    // codes, the caption repeated on every page.
    EXPECT_EQ(s[QStringLiteral("header")].toString(), QStringLiteral("Остатки && резервы"));
    EXPECT_EQ(s[QStringLiteral("footer_left")].toString(), QStringLiteral("&D &T"));
    EXPECT_EQ(s[QStringLiteral("footer_right")].toString(), QStringLiteral("&P Страница из  &N"));
    EXPECT_TRUE(s[QStringLiteral("title_rows")].toString().contains(QStringLiteral("$1:$1")))
        << s[QStringLiteral("title_rows")].toString().toStdString();

    // Widths fit the longest text of a column; the caption wraps at its words.
    const QJsonObject widths = s[QStringLiteral("widths")].toObject();
    // Widths are measured in characters: the longest name has 20 once its tab and line break are
    // blanks. The upper bound of 40 catches a column sized by something other than its longest
    // text.
    EXPECT_GE(widths[QStringLiteral("A")].toDouble(), QStringLiteral("Аспирин шипучий таб.").size());
    EXPECT_LT(widths[QStringLiteral("A")].toDouble(), 40);
    EXPECT_GE(widths[QStringLiteral("F")].toDouble(), QStringLiteral("1234574").size());
    EXPECT_GE(widths[QStringLiteral("G")].toDouble(), 10);

    // LibreOffice shows the same cells with the same formats.
    const QList<QStringList> shown = ReadShown(file, dir + QStringLiteral("/csv"));
    // The list counts from 0, so shown[1] is sheet row 2. A QString() in the expected rows equals
    // an empty cell, because Qt treats null and empty strings as equal in comparisons.
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown[1], (QStringList{QStringLiteral("Аспирин шипучий таб."), QStringLiteral("0.3"), QStringLiteral("1,234.50"),
                                     QStringLiteral("1,000.25"), QStringLiteral("12.50%"), QStringLiteral("7"),
                                     QStringLiteral("01.05.2026")}));
    EXPECT_EQ(shown[2], (QStringList{QStringLiteral("Бинт"), QStringLiteral("2"), QStringLiteral("45.00"), QStringLiteral("234.25"),
                                     QStringLiteral("0.00%"), QStringLiteral("0"), QString()}));
    EXPECT_EQ(shown[4], (QStringList{QStringLiteral("Итого"), QString(), QString(), QStringLiteral("1,234.50"), QString(),
                                     QStringLiteral("1234574"), QString()}));

    // LibreOffice's own reading: types and values, the bold caption and footers, the page
    // header (the "&" printed once), the footer fields and the caption as the print title.
    const QList<LoSheet> lo = ReadByLibreOffice(file, dir + QStringLiteral("/fods"));
    ASSERT_EQ(lo.size(), 1);
    const LoSheet& ls = lo[0];
    EXPECT_EQ(ls.name, QStringLiteral("Лист1"));
    EXPECT_EQ(ls.header, QStringLiteral("Остатки & резервы"));
    EXPECT_EQ(ls.footerLeft, QStringLiteral("&D &T"));
    EXPECT_EQ(ls.footerRight, QStringLiteral("&P Страница из  &N"));
    EXPECT_EQ(ls.titleRows, 1);
    struct LoExpect {
        int row, col;
        const char* type;
        const char* value;
        bool bold;
    };
    const LoExpect loCases[] = {
        {1, 1, "string", "Наименование товара", true},
        {2, 2, "float", "0.3", false},
        {2, 3, "float", "1234.5", false},
        {2, 5, "float", "12.5", false},
        {2, 7, "date", "2026-05-01", false},
        {4, 1, "string", "00123", false},
        {5, 1, "string", "Итого", true},
        {5, 4, "float", "1234.5", true},
        {5, 6, "float", "1234574", true},
    };
    for (const LoExpect& e : loCases) {
        SCOPED_TRACE(testing::Message() << "LibreOffice row " << e.row << " col " << e.col);
        const LoCell c = ls.at(e.row, e.col);
        EXPECT_EQ(c.type.toStdString(), e.type);
        // Compares only the beginning, so a date that also carries a time part still matches.
        EXPECT_TRUE(c.value.startsWith(QString::fromUtf8(e.value))) << c.value.toStdString();
        EXPECT_EQ(c.bold, e.bold);
    }
    EXPECT_TRUE(ls.at(3, 7).type.isEmpty());   // the empty date
}

// Selects two of four records in reverse order and leaves the cursor on a third. This shows that
// the export walks the dataset and not the selection list, and that it restores the cursor
// afterwards.
TEST_F(ExcelExportTest, SelectedRowsOnlyWhileProgressCountsEveryRecord)
{
    GoodsGrid g;
    g.Fill();
    g.Add(QStringLiteral("Йод"), 10, 12, 12, 0, 1, QDate(2028, 2, 29));
    g.grid.SetMultiSelect(true);
    for (const char* name : {"Йод", "Бинт"}) {
        ASSERT_TRUE(g.ds.Locate(QStringLiteral("NAME"), QString::fromUtf8(name)));
        g.grid.SelectedRows().Select(g.ds.GetBookmark(), true);
    }
    ASSERT_TRUE(g.ds.Locate(QStringLiteral("NAME"), QStringLiteral("00123")));
    const TBookmark current = g.ds.GetBookmark();

    TExcelExport x;
    QList<int> progress;
    // Records each reported position. With the records in the order Аспирин, Бинт, 00123, Йод, the
    // first is skipped after the caption line (1), Бинт makes it 2, 00123 is skipped and leaves it
    // at 2, and Йод makes it 3. The 0 comes before any line is written.
    x.OnProgress = [&](QObject* sender, int pos) {
        EXPECT_EQ(sender, &x);
        progress << pos;
    };
    x.ExportGrid(&g.grid, QStringLiteral("Выбранные"), 1, 1);
    EXPECT_FALSE(x.OnSkipRecord);   // cleared after the export
    x.Show();
    EXPECT_EQ(g.ds.GetBookmark(), current);   // the cursor is back where it was

    // The start, then one step per record, written or skipped; the position is the lines so far.
    EXPECT_EQ(progress, (QList<int>{0, 1, 2, 2, 3}));
    ASSERT_EQ(opened.files.size(), 1);
    const QJsonObject book = ReadXlsx(opened.files[0]);
    const QJsonObject s = book[QStringLiteral("data")][QStringLiteral("Выбранные")].toObject();
    const QJsonArray rows = s[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 3);
    // In the dataset's order, not the order of selecting.
    EXPECT_EQ(Cell(s, 2, 1)[QStringLiteral("v")].toString(), QStringLiteral("Бинт"));
    EXPECT_EQ(Cell(s, 3, 1)[QStringLiteral("v")].toString(), QStringLiteral("Йод"));
    EXPECT_EQ(Cell(s, 3, 7)[QStringLiteral("v")].toString(), QStringLiteral("2028-02-29 00:00:00"));
    const QList<LoSheet> lo = ReadByLibreOffice(opened.files[0], dir + QStringLiteral("/fods"));
    ASSERT_EQ(lo.size(), 1);
    EXPECT_EQ(lo[0].name, QStringLiteral("Выбранные"));
    EXPECT_EQ(lo[0].at(2, 1).value, QStringLiteral("Бинт"));
    EXPECT_EQ(lo[0].at(3, 1).value, QStringLiteral("Йод"));
    EXPECT_EQ(lo[0].at(3, 7).value, QStringLiteral("2028-02-29"));
    // Row 4 would hold either a third record or a footer; this grid has no footers and only two
    // records are selected.
    EXPECT_TRUE(lo[0].at(4, 1).type.isEmpty());
}

TEST_F(ExcelExportTest, OnSkipRecordLeavesOutTheRecordsItSkips)
{
    // A dataset export keeps the handler; a grid export without selected rows runs the
    // caller's handler and clears it afterwards.
    struct Case {
        bool grid;
        bool clearedAfter;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.grid);
        opened.files.clear();
        GoodsGrid g;
        g.Fill();
        TExcelExport x;
        int asked = 0;
        // The handler reads the dataset's current record, so the export must have moved the cursor
        // there before asking. The count of 3 shows that it asks once per record, including those
        // that are then left out.
        x.OnSkipRecord = [&](bool& skip) {
            ++asked;
            skip = g.ds.FBN(u"NAME")->AsString() == QStringLiteral("Бинт");
        };
        if (c.grid)
            x.ExportGrid(&g.grid, {}, 1, 1);
        else
            x.ExportDataSet(&g.ds, {}, 1, 1);
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(bool(x.OnSkipRecord), !c.clearedAfter);
        x.Show();
        // Each case converts into its own folder, so the second cannot read the text file of the
        // first.
        const QList<QStringList> shown = ReadShown(opened.files.value(0), dir + QStringLiteral("/csv-skip%1").arg(int(c.grid)));
        ASSERT_EQ(shown.size(), 3);
        EXPECT_EQ(shown[1].value(0), QStringLiteral("Аспирин шипучий таб."));
        EXPECT_EQ(shown[2].value(0), QStringLiteral("00123"));
    }
}

// The skip handler runs in the middle of the export, which makes it the place to press the button
// from inside the same thread. The abort has to surface as EAbort, leave no window behind and
// remove the unfinished book.
TEST_F(ExcelExportTest, AbortInTheProgressWindowEndsSilentlyAndOpensNothing)
{
    GoodsGrid g;
    g.Fill();
    QString book;
    int records = 0;
    {
        TExcelExport x;
        x.SetShowProgress(true);
        // The name is taken while the exporter lives, because its file is looked for after the
        // exporter is gone.
        book = x.BookFileName();
        x.OnSkipRecord = [&](bool&) {
            // The user presses "Прервать" while the second record is written.
            if (++records != 2)
                return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<TfrmProgressBox*>(w); box && box->isVisible()) {
                    EXPECT_EQ(box->windowTitle(), QStringLiteral("Экспорт в Excel ..."));
                    box->btnAbort->click();
                }
        };
        // Both calls stand in one block because the exception may come from either. The count of 2
        // below shows that the export really stopped at the second record and did not ask about
        // the third.
        EXPECT_THROW(
            {
                x.ExportDataSet(&g.ds, {}, 1, 1);
                x.Show();
            },
            EAbort);
    }
    EXPECT_EQ(records, 2);
    EXPECT_TRUE(opened.files.isEmpty());
    // Checked outside the exporter's scope, as a book that was never shown has to be gone by the
    // time its exporter is destroyed.
    EXPECT_FALSE(QFileInfo::exists(book));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TfrmProgressBox*>(w) && w->isVisible());
}

TEST_F(ExcelExportTest, DecimalsWithoutAFormatShowEveryDecimalAndIntegersNone)
{
    TMemTable t;
    t.AddField(QStringLiteral("RATE"), ftFloat);
    t.AddField(QStringLiteral("SUMMA"), ftBCD);
    t.AddField(QStringLiteral("QTTY"), ftInteger);
    t.Open();
    t.AppendRecord({12.35, VarFromMoney(Money::fromDouble(0.1234)), 3});
    t.AppendRecord({5.0, VarFromMoney(Money::fromDouble(7)), 1234567});
    TExcelExport x;
    x.ExportDataSet(&t, {}, 1, 1);
    x.Show();
    const QJsonObject s = ReadXlsx(opened.files.value(0))[QStringLiteral("data")][QStringLiteral("Лист1")].toObject();
    EXPECT_EQ(Cell(s, 2, 1)[QStringLiteral("f")].toString(), QStringLiteral("General"));
    EXPECT_EQ(Cell(s, 2, 2)[QStringLiteral("f")].toString(), QStringLiteral("General"));
    EXPECT_EQ(Cell(s, 2, 3)[QStringLiteral("f")].toString(), QStringLiteral("#0"));
    const QList<QStringList> shown = ReadShown(opened.files.value(0), dir + QStringLiteral("/csv"));
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1], (QStringList{QStringLiteral("12.35"), QStringLiteral("0.1234"), QStringLiteral("3")}));
    EXPECT_EQ(shown[2], (QStringList{QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("1234567")}));
}

TEST_F(ExcelExportTest, AnExportAwayFromTheCornerKeepsItsFootersUnderItsColumns)
{
    GoodsGrid g;
    g.Fill();
    g.Footers();
    TExcelExport x;
    // The start is given as column, then row, the reverse of the order Cell uses: the caption
    // begins in column 3 of row 2.
    x.ExportGrid(&g.grid, {}, 3, 2);
    x.Show();
    const QJsonObject s = ReadXlsx(opened.files.value(0))[QStringLiteral("data")][QStringLiteral("Лист1")].toObject();
    EXPECT_EQ(Cell(s, 2, 3)[QStringLiteral("v")].toString(), QStringLiteral("Наименование товара"));
    EXPECT_TRUE(Cell(s, 2, 3)[QStringLiteral("b")].toBool());
    EXPECT_EQ(Cell(s, 3, 3)[QStringLiteral("v")].toString(), QStringLiteral("Аспирин шипучий таб."));
    // Three data rows below the caption, then the footer line under "Наименование" and "Сумма".
    EXPECT_EQ(Cell(s, 6, 3)[QStringLiteral("v")].toString(), QStringLiteral("Итого"));
    // SUMMA is the fourth exported column, so with a start in column 3 it lands in column 6. The
    // caption is in row 2, the records in rows 3 to 5 and the footer in row 6.
    EXPECT_DOUBLE_EQ(Cell(s, 6, 6)[QStringLiteral("v")].toDouble(), 1234.5);
    EXPECT_TRUE(Cell(s, 6, 6)[QStringLiteral("b")].toBool());
    EXPECT_TRUE(Cell(s, 1, 1)[QStringLiteral("v")].isNull());
}

// One exporter can hold several sheets, and a sheet is looked up by the same shortened name it was
// stored under. If the search used the full name, asking for the long name again would create a
// third sheet, which the list of sheets read back would reveal.
TEST_F(ExcelExportTest, SheetNamesAreCutTo30AndFoundAgain)
{
    MemTableOf3 t;
    TExcelExport x;
    const QString long31 = QStringLiteral("Остатки по складу на конец дня1");   // 31 characters
    ASSERT_EQ(long31.size(), 31);
    x.ExportDataSet(&t.ds, long31, 1, 1);
    EXPECT_EQ(x.SheetName(), long31.left(30));
    x.ExportDataSet(&t.ds, QStringLiteral("Второй"), 1, 1);
    EXPECT_EQ(x.SheetName(), QStringLiteral("Второй"));
    x.ActivateSheet(long31);   // found again by its cut name, no third sheet
    EXPECT_EQ(x.SheetName(), long31.left(30));
    x.ActivateSheet({});       // an empty name keeps the sheet
    EXPECT_EQ(x.SheetName(), long31.left(30));
    x.ActivateSheet(QStringLiteral("ВТОРОЙ"));   // names ignore case: the written sheet keeps its own
    EXPECT_EQ(x.SheetName(), QStringLiteral("Второй"));
    x.Show();
    const QJsonObject book = ReadXlsx(opened.files.value(0));
    EXPECT_EQ(book[QStringLiteral("sheets")].toArray(), (QJsonArray{long31.left(30), QStringLiteral("Второй")}));
    const QList<LoSheet> lo = ReadByLibreOffice(opened.files.value(0), dir + QStringLiteral("/fods"));
    ASSERT_EQ(lo.size(), 2);
    EXPECT_EQ(lo[0].name, long31.left(30));
    EXPECT_EQ(lo[1].name, QStringLiteral("Второй"));
    EXPECT_EQ(lo[1].at(2, 1).value, QStringLiteral("а"));
}

TEST_F(ExcelExportTest, LimitTextsAndTheVersionThatSetsThem)
{
    struct Case {
        const char* version;
        int rows, cols;
        bool v2007;
    };
    // A version text that is not a number gets the limits of the old format, as 11.0 does.
    for (const Case& c : {Case{"16.0", 1048576, 16384, true}, Case{"12.0", 1048576, 16384, true},
                          Case{"11.0", 65536, 256, false}, Case{"Excel", 65536, 256, false}}) {
        SCOPED_TRACE(c.version);
        DetectVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(MaxExcelRows, c.rows);
        EXPECT_EQ(MaxExcelCols, c.cols);
        EXPECT_EQ(ver2007, c.v2007);
        TExcelExport exporter;   // a new exporter sets the xlsx limits
        // Building the exporter has just overwritten the limits under test, so the version is set
        // a second time before they are checked.
        DetectVersion(QString::fromLatin1(c.version));
        TExcelExport* x = &exporter;
        EXPECT_NO_THROW(x->CheckMaxSize(c.rows, c.cols));
        try {
            // Rows and columns are both over here, and the message about rows must win. The next
            // block passes 0 rows so that only the columns can be at fault.
            x->CheckMaxSize(c.rows + 1, c.cols + 1);
            ADD_FAILURE() << "rows over the limit";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Слишком много строк для экспорта в Excel.Макcимальное количество %1.").arg(c.rows));
        }
        try {
            x->CheckMaxSize(0, c.cols + 1);
            ADD_FAILURE() << "columns over the limit";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Слишком много столбцов для экспорта в Excel.Макcимальное количество %1.").arg(c.cols));
        }
    }
    DetectVersion(QString::fromLatin1(kXlsxWriterVersion));
}

TEST_F(ExcelExportTest, RowLimitIsCheckedBeforeEveryLineAndNothingIsOpened)
{
    {
        TExcelExport x;
        x.ActivateSheet({});
        // The caption two rows above the last: it and one more line fit, the third does not.
        x.StartExport(1, 2, MaxExcelRows - 1);
        // Each cell ends with a tab, the last one too, so "a\tb\t" is a line of two cells.
        x.ExportLine(QStringLiteral("a\tb\t"));
        x.ExportLine(QStringLiteral("1\t2\t"));
        try {
            x.ExportLine(QStringLiteral("3\t4\t"));
            ADD_FAILURE() << "a row beyond the sheet";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Слишком много строк для экспорта в Excel.Макcимальное количество 1048576."));
        }
        // The refused line must not damage what was accepted before it: the buffer can still be
        // flushed, and the book opens with its two rows.
        EXPECT_NO_THROW(x.FlushDDEBuffer());
        x.Show();
        ASSERT_EQ(opened.files.size(), 1);
        // The last row of the sheet holds the line (the sheet's XML read by Python's zipfile).
        QProcess python;
        // Looks only at the row elements present in the XML. ReadXlsx returns rows counted from
        // the first, which here would mean over a million empty ones before the two of interest.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import re,sys,zipfile; x=zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode();"
                                     "print(' '.join(re.findall(r'<row r=\"(\\d+)\"', x)))"),
                      opened.files[0]});
        ASSERT_TRUE(python.waitForFinished(60'000));
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("1048575 1048576"))
            << python.readAllStandardError().toStdString();
    }
    // Through an export the failure ends it: the book is dropped, nothing is opened.
    opened.files.clear();
    MemTableOf3 t;
    t.ds.AppendRecord({QStringLiteral("г"), QStringLiteral("д"), QStringLiteral("е")});
    QString book;
    {
        TExcelExport x;
        book = x.BookFileName();
        // Set after the exporter is built, because its constructor would put the larger limits
        // back. With 65536 rows allowed and the caption in 65535, the first record still fits and
        // the second does not.
        DetectVersion(QStringLiteral("11.0"));
        EXPECT_THROW(x.ExportDS(&t.ds, {{t.ds.FBN(u"A"), QStringLiteral("A")}}, true, 1, 65535, {}), Exception);
        // The limits are global and are restored before the remaining checks run.
        DetectVersion(QString::fromLatin1(kXlsxWriterVersion));
        // The failed export alone does not delete the file; that happens when the exporter goes,
        // as the check after the block shows.
        EXPECT_TRUE(QFileInfo::exists(book));
    }
    EXPECT_FALSE(QFileInfo::exists(book));
    EXPECT_TRUE(opened.files.isEmpty());
}

// The limit counts characters and not bytes: the Cyrillic letters take two bytes each in UTF-8,
// yet 60,000 characters in all must pass. Every single cell stays below the separate limit for one
// cell, so only the length of the line decides.
TEST_F(ExcelExportTest, LinesOf60000CharactersPassAndOf60001Fail)
{
    // Each cell counts with its tab: 20,000 + 20,000 + 19,997 characters and three tabs.
    struct Case {
        int last;
        bool fits;
    };
    for (const Case& c : {Case{19997, true}, Case{19998, false}}) {
        SCOPED_TRACE(c.last);
        MemTableOf3 t;
        // Removes the record that the constructor added, so that the long one is the only line
        // below the caption.
        t.ds.EmptyTable();
        t.ds.AppendRecord({QString(20000, u'я'), QString(20000, u'ю'), QString(c.last, u'z')});
        if (!ExportsLine(&t.ds, c.fits))
            continue;
        const QJsonObject s = ReadXlsx(opened.files[0])[QStringLiteral("data")][QStringLiteral("Лист1")].toObject();
        EXPECT_EQ(Cell(s, 2, 1)[QStringLiteral("v")].toString(), QString(20000, u'я'));
        EXPECT_EQ(Cell(s, 2, 3)[QStringLiteral("v")].toString().size(), c.last);
        EXPECT_LE(s[QStringLiteral("widths")].toObject()[QStringLiteral("A")].toDouble(), 256);   // 255 and the cell margin
        const QList<QStringList> shown = ReadShown(opened.files[0], dir + QStringLiteral("/csv-long"));
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[1], (QStringList{QString(20000, u'я'), QString(20000, u'ю'), QString(c.last, u'z')}));
    }
}

TEST_F(ExcelExportTest, NumbersAndDatesCountInTheLineByTheTextTheGridShows)
{
    // Two long texts, an amount shown with its currency and a date: the amount and the date go
    // in as values, yet the line counts them as shown ("5,00 руб.", "14.12.2026").
    TMemTable t;
    t.AddField(QStringLiteral("NAME"), ftString, 40000);
    t.AddField(QStringLiteral("NOTE"), ftString, 40000);
    t.AddField(QStringLiteral("SUMMA"), ftBCD)->SetDisplayFormat(QStringLiteral("0.00 'руб.'"));
    t.AddField(QStringLiteral("DAY"), ftDate)->SetDisplayFormat(QStringLiteral("dd.mm.yyyy"));
    t.Open();
    t.AppendRecord({QStringLiteral("x"), QStringLiteral("y"), VarFromMoney(Money::fromDouble(5)), QDate(2026, 12, 14)});
    // Measures the shown texts on a sample record first: "5,00 руб." has 9 characters and
    // "14.12.2026" has 10. The lengths in the loop are built on these 19.
    const int shown = int(t.FBN(u"SUMMA")->DisplayText().size() + t.FBN(u"DAY")->DisplayText().size());
    ASSERT_EQ(shown, 9 + 10) << t.FBN(u"SUMMA")->DisplayText().toStdString();
    struct Case {
        int extra;   // characters beyond exactly 60,000
        bool fits;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.extra);
        t.EmptyTable();
        // For the line that just fits: 30000 + 29977 + 19 + 4 tabs = 60000. With one extra
        // character the note grows to 29978 and the line to 60001.
        const int note = 30000 - shown - 4 + c.extra;   // and four tabs
        t.AppendRecord({QString(30000, u'ё'), QString(note, u'ж'), VarFromMoney(Money::fromDouble(5)), QDate(2026, 12, 14)});
        if (!ExportsLine(&t, c.fits))
            continue;
        const QJsonObject s = ReadXlsx(opened.files[0])[QStringLiteral("data")][QStringLiteral("Лист1")].toObject();
        EXPECT_EQ(Cell(s, 2, 2)[QStringLiteral("v")].toString().size(), note);
        EXPECT_EQ(Cell(s, 2, 3)[QStringLiteral("t")].toString(), QStringLiteral("n"));
        EXPECT_DOUBLE_EQ(Cell(s, 2, 3)[QStringLiteral("v")].toDouble(), 5);
        EXPECT_EQ(Cell(s, 2, 4)[QStringLiteral("t")].toString(), QStringLiteral("d"));
        const QList<QStringList> rows = ReadShown(opened.files[0], dir + QStringLiteral("/csv-numbers"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].value(1).size(), note);
        // The currency text comes from the cell's format while the stored value stays 5, so the
        // quoted part of the display format has to survive the translation. The decimal sign is a
        // point here because LibreOffice writes with English formats.
        EXPECT_EQ(rows[1].value(2), QStringLiteral("5.00 руб."));
        EXPECT_EQ(rows[1].value(3), QStringLiteral("14.12.2026"));
    }
}

// Breaks the writing at four different moments: saving a copy, writing a cell, closing the book
// and creating it. Each time the message must name the file concerned, and no failure may end with
// a document being opened.
TEST_F(ExcelExportTest, WriteFailuresNameTheFileAndOpenNothing)
{
    MemTableOf3 t;
    // A folder that cannot exist: its parent is a file (also for root, who may write anywhere).
    QFile blocker(dir + QStringLiteral("/plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString impossible = dir + QStringLiteral("/plain-file/sub/Остатки.xlsx");

    // Saving there.
    {
        TExcelExport x;
        x.ExportDataSet(&t.ds, {}, 1, 1);
        try {
            x.Save(impossible, true);
            ADD_FAILURE() << "saved into a file";
        } catch (const Exception& e) {
            // The message has to name the target the user chose and not the work file behind it.
            // The path is compared in the platform's own notation, since that is how messages show
            // it.
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(impossible))) << e.message().toStdString();
        }
    }
    // A cell over the workbook's 32,767 characters (the line itself is short enough).
    {
        MemTableOf3 big;
        big.ds.EmptyTable();
        big.ds.AppendRecord({QString(40000, u'ж'), QStringLiteral("б"), QStringLiteral("в")});
        TExcelExport x;
        // Fetched before the try block because the catch block needs the name. The line counts
        // 40000 + 1 + 1 + 3 tabs = 40005 characters, so the limit for lines does not interfere.
        const QString book = x.BookFileName();
        try {
            x.ExportDataSet(&big.ds, {}, 1, 1);
            x.Show();
            ADD_FAILURE() << "a cell over the limit was written";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(book))) << e.message().toStdString();
            // A2 is the first column of the first record, directly below the caption, so the user
            // learns which cell is too long.
            EXPECT_TRUE(e.message().contains(QStringLiteral("A2"))) << e.message().toStdString();
        }
    }
    // The book itself cannot be closed: its folder was replaced by a file while it was written.
    {
        TExcelExport x;
        x.ExportDataSet(&t.ds, {}, 1, 1);
        const QString book = x.BookFileName();
        // The export itself has succeeded at this point. Replacing the folder makes the path of
        // the book unusable, so the failure can only show up when Show completes the file.
        ASSERT_TRUE(QDir(dir + QStringLiteral("/work")).removeRecursively());
        QFile f(dir + QStringLiteral("/work"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        try {
            x.Show();
            ADD_FAILURE() << "a book that was never written was shown";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(book))) << e.message().toStdString();
        }
        ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/work")));
    }
    // A new book cannot be started there: the message of the failed creation.
    SetExcelWorkDir(dir + QStringLiteral("/plain-file/work"));
    // The constructor already creates the book, so the exception is expected from the declaration
    // alone.
    try {
        TExcelExport x;
        ADD_FAILURE() << "a book in a file";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Не удается создать документ Excel.\r\n"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(dir + QStringLiteral("/plain-file/work"))));
    }
    EXPECT_TRUE(opened.files.isEmpty());
}

TEST_F(ExcelExportTest, SaveKeepsXlsxAndConvertsOtherNamesThroughLibreOffice)
{
    GoodsGrid g;
    g.Fill();
    // The capital letters in the extension check that an xlsx name is recognised regardless of
    // case.
    const QString xlsx = dir + QStringLiteral("/out/Остатки.XLSX");
    const QString xls = dir + QStringLiteral("/out/Остатки.xls");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/out")));
    // Puts a file of other content in the way, so that the later reading proves it was replaced.
    QFile old(xlsx);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        TExcelExport x;
        x.ExportDataSet(&g.ds, {}, 1, 1);
        x.Save(xlsx, false);     // replaces the old file, the book stays for showing
        x.Save(xls, true);
        EXPECT_TRUE(opened.files.isEmpty());
    }
    for (const QString& f : {xlsx, xls}) {
        SCOPED_TRACE(f.toStdString());
        // The folder is named after the extension because both files have the same base name, and
        // their converted text files would otherwise have the same path.
        const QList<QStringList> shown = ReadShown(f, dir + QStringLiteral("/csv-") + QFileInfo(f).suffix());
        // The caption and three records; a dataset export has no grid and therefore no footer
        // line.
        ASSERT_EQ(shown.size(), 4);
        EXPECT_EQ(shown[0].value(0), QStringLiteral("Наименование товара"));
        EXPECT_EQ(shown[1].value(2), QStringLiteral("1,234.50"));
        EXPECT_EQ(shown[3].value(5), QStringLiteral("1234567"));
        EXPECT_EQ(shown[3].value(7), QStringLiteral("x"));   // every visible field of a dataset
    }
    // Any other name is a classic workbook too (an OLE compound file), whatever its extension.
    {
        const QString dat = dir + QStringLiteral("/out/Остатки.dat");
        {
            TExcelExport x;
            x.ExportDataSet(&g.ds, {}, 1, 1);
            x.Save(dat, true);
        }
        QFile f(dat);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(4), QByteArray("\xD0\xCF\x11\xE0", 4));
        f.close();
        // Copied under an .xls name for reading back, so that the reader is not left to judge the
        // file by an unknown extension.
        const QString asXls = dir + QStringLiteral("/out/dat-copy.xls");
        ASSERT_TRUE(QFile::copy(dat, asXls));
        const QList<QStringList> shown = ReadShown(asXls, dir + QStringLiteral("/csv-dat"));
        ASSERT_EQ(shown.size(), 4);
        EXPECT_EQ(shown[1].value(2), QStringLiteral("1,234.50"));
    }
    // Another format without LibreOffice: said so, nothing written.
    {
        const QByteArray path = qgetenv("PATH");
        // Points the search path at the test's folder, where no LibreOffice is installed. The old
        // value is kept and put back after the attempt, since later conversions in this process
        // need it.
        qputenv("PATH", dir.toUtf8());
        TExcelExport x;
        x.ExportDataSet(&g.ds, {}, 1, 1);
        try {
            x.Save(dir + QStringLiteral("/out/без офиса.xls"), true);
            ADD_FAILURE() << "converted without LibreOffice";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Пакет OpenOffice/LibreOffice не установлен."));
        }
        qputenv("PATH", path);
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/out/без офиса.xls")));
    }
    // The book was shown from where it was saved when it is kept.
    {
        TExcelExport x;
        x.ExportDataSet(&g.ds, {}, 1, 1);
        x.Save(xlsx, false);
        x.Show();
    }
    // A list with exactly one entry also shows that none of the earlier saves opened anything. The
    // path is that of the saved file, not of the book in the work folder, and the file remains
    // after the exporter is gone.
    EXPECT_EQ(opened.files, QStringList{QFileInfo(xlsx).absoluteFilePath()});
    EXPECT_TRUE(QFileInfo::exists(xlsx));
}

TEST_F(ExcelExportTest, AddressesFormulasAndFormats)
{
    struct Addr {
        int row, col;
        const char* text;
    };
    // Column letters count in base 26 without a zero, so the carries are the risky places: 26 is
    // Z, 27 is AA, 52 is AZ and 53 is BA. XFD is 24 × 676 + 6 × 26 + 4 = 16384, the last column.
    for (const Addr& a : {Addr{1, 1, "A1"}, Addr{7, 26, "Z7"}, Addr{1, 27, "AA1"}, Addr{2, 52, "AZ2"}, Addr{3, 53, "BA3"},
                          Addr{1048576, 16384, "XFD1048576"}})
        EXPECT_EQ(TExcelExport::CellAddr(a.row, a.col), QString::fromLatin1(a.text));
    // The column comes first, then the first and last row: column 3 with rows 2 to 250 gives
    // C2:C250.
    EXPECT_EQ(TExcelExport::SumFormula(3, 2, 250), QStringLiteral("=SUM(C2:C250)"));
    // This conversion goes to the Russian notation, with a no-break space between thousands and a
    // decimal comma. ExcelNumberFormat below goes the other way round, to the notation stored in
    // the file.
    EXPECT_EQ(TExcelExport::ConvertNumberFormat(QStringLiteral("#,##0.00")), QStringLiteral("#\u00A0##0,00"));

    struct Fmt {
        const char* display;
        const char* file;
    };
    // The pairs cover a leading comma spelled out as "#,##0", a percent sign escaped so that the
    // value is not multiplied by 100, and single-quoted text turned into double quotes. Formats
    // already in the file's notation must come back unchanged.
    for (const Fmt& f : {Fmt{",0.00", "#,##0.00"}, Fmt{"#,##0.00", "#,##0.00"}, Fmt{"#,##0.###", "#,##0.###"},
                         Fmt{"#0.##", "#0.##"}, Fmt{"#0.00%", "#0.00\\%"}, Fmt{"0.00;-0.00;'ноль'", "0.00;-0.00;\"ноль\""},
                         Fmt{"#,##0 \"руб.\"", "#,##0 \"руб.\""}})
        EXPECT_EQ(TExcelExport::ExcelNumberFormat(QString::fromUtf8(f.display)), QString::fromUtf8(f.file)) << f.display;

    TExcelExport x;
    const TExcelRange r = x.Range(5, 4, 2, 1);   // bottom and right raised to top and left
    EXPECT_EQ((std::array{r.Top, r.Left, r.Bottom, r.Right}), (std::array{5, 4, 5, 4}));
    try {
        x.Range(0, 1, 3, 2);
        ADD_FAILURE() << "a range above the sheet";
    } catch (const Exception& e) {
        // The message repeats the four numbers as they were passed in, which lets a reader see
        // which one was out of range.
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(". Range: Top 0 Left 1 Bottom 3 Right 2"))) << e.message().toStdString();
    }
}

// Writes cells directly, without a dataset. The borders are requested before the values, because
// rows can only be written downwards and each cell has to get its lines when it is written.
TEST_F(ExcelExportTest, CellsFormulasAndDrawnBorders)
{
    TExcelExport x;
    x.ActivateSheet(QStringLiteral("Итоги"));
    // The range is given as top, left, bottom and right, so it covers B2:C4. The three styles are
    // the outline, the lines between columns and the lines between rows.
    x.DrawBorders(2, 2, 4, 3, ebsMedium, ebsThin, ebsNone);
    x.CellValue(2, 2, QStringLiteral(",0.00"), VarFromMoney(Money::fromDouble(1500.5)));
    x.CellValue(2, 3, {}, QStringLiteral("текст"));
    x.CellValue(3, 2, {}, 2.25);
    x.CellValue(3, 3, {}, QDate(2026, 12, 14));
    x.CellFormula(4, 2, QStringLiteral(",0.00"), TExcelExport::SumFormula(2, 2, 3));
    // Row 4 has already been started by the formula, so going back to row 2 must be refused. The
    // book stays usable and is shown with the cells written before.
    EXPECT_THROW(x.CellValue(2, 4, {}, 1), Exception);   // rows are written in order
    x.Show();
    const QJsonObject s = ReadXlsx(opened.files.value(0))[QStringLiteral("data")][QStringLiteral("Итоги")].toObject();
    EXPECT_EQ(Cell(s, 2, 2)[QStringLiteral("f")].toString(), QStringLiteral("#,##0.00"));
    EXPECT_DOUBLE_EQ(Cell(s, 2, 2)[QStringLiteral("v")].toDouble(), 1500.5);
    EXPECT_EQ(Cell(s, 3, 3)[QStringLiteral("t")].toString(), QStringLiteral("d"));
    // The reader returns the formula's text and not its result, so this checks the range built by
    // SumFormula: column 2, rows 2 to 3.
    EXPECT_EQ(Cell(s, 4, 2)[QStringLiteral("v")].toString(), QStringLiteral("=SUM(B2:B3)"));
    // left, top, right, bottom: a medium outline, thin lines between the two columns, none
    // between rows (none asked for).
    const QString m = QStringLiteral("medium"), t = QStringLiteral("thin"), n;
    // B2 is the top left corner: medium on the left and top, thin towards C2, and nothing towards
    // B3. The two checks below take the right edge in the middle row and the bottom left corner.
    EXPECT_EQ(Cell(s, 2, 2)[QStringLiteral("border")].toArray(), (QJsonArray{m, m, t, n}));
    EXPECT_EQ(Cell(s, 3, 3)[QStringLiteral("border")].toArray(), (QJsonArray{t, n, m, n}));
    EXPECT_EQ(Cell(s, 4, 2)[QStringLiteral("border")].toArray(), (QJsonArray{m, n, t, m}));
    const QList<QStringList> shown = ReadShown(opened.files.value(0), dir + QStringLiteral("/csv"));
    ASSERT_GE(shown.size(), 4);
    // Row 3, column C. The empty first row and column are part of the text output, so the
    // positions match the sheet. The date was written without a format and still shows as day,
    // month and year.
    EXPECT_EQ(shown[2].value(2), QStringLiteral("14.12.2026"));
}

// Runs the export the way a user does, through the frame's action, to check that the frame passes
// on its selection and puts its window title into the page header while the sheet keeps the
// default name.
TEST_F(ExcelExportTest, GridFrameActionExportsTheSelectedRowsUnderTheWindowTitle)
{
    kel::pos::test::GridFrameHost h;
    h.Add(1, QStringLiteral("Анальгин"), QStringLiteral("таб."), 12.5);
    h.Add(2, QStringLiteral("Бинт"), {}, 45);
    h.Add(3, QStringLiteral("Вата"), QStringLiteral("100 г"), 60.1);
    h.Bind();
    h.fr->Grid->SetMultiSelect(true);
    // Selected in the order 3, 1, but expected as 1, 3 below, because the export follows the
    // dataset.
    h.Select({3, 1});
    glOpenOffice = false;
    h.fr->actExportExcelExecute();
    ASSERT_EQ(opened.files.size(), 1);
    const QJsonObject book = ReadXlsx(opened.files[0]);
    const QJsonObject s = book[QStringLiteral("data")][QStringLiteral("Лист1")].toObject();
    EXPECT_EQ(s[QStringLiteral("header")].toString(), QStringLiteral("Остатки товаров"));
    const QList<QStringList> shown = ReadShown(opened.files[0], dir + QStringLiteral("/csv"));
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1], (QStringList{QStringLiteral("1"), QStringLiteral("Анальгин"), QStringLiteral("таб."), QStringLiteral("12.50")}));
    EXPECT_EQ(shown[2], (QStringList{QStringLiteral("3"), QStringLiteral("Вата"), QStringLiteral("100 г"), QStringLiteral("60.10")}));
}

} // namespace
