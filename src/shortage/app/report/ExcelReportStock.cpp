#include "ExcelReportStock.h"

#include "ExcelApplication.h"
#include "MoveFile.h"
#include "ReportError.h"
#include "SpreadsheetText.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace kel::shortage {

QString MakeTempFilePath()
{
    // Qt names no folder when the one the system names does not exist; the file then goes
    // there all the same, so that its creation fails naming it (never into "/").
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")));
    return folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".tmp");
}

// UTF-8 lines ended by CR LF, kept in a buffer that goes to the file only when full and at
// close().
class ExcelReportStock::LineWriter {
public:
    LineWriter(QFile& file, QString path) : file_(file), path_(std::move(path)) { buffer_.reserve(2 * kBufferSize); }

    void write(const QString& line)
    {
        buffer_ += line.toUtf8();
        buffer_ += "\r\n";
        // Whole buffers go to the file; the rest waits for the next lines.
        if (buffer_.size() >= kBufferSize) {
            qsizetype done = 0;
            while (buffer_.size() - done >= kBufferSize) {
                put(QByteArrayView(buffer_).sliced(done, kBufferSize));
                done += kBufferSize;
            }
            buffer_.remove(0, done);
        }
    }
    void close()
    {
        flush();
        if (!file_.flush())
            fail();
    }

private:
    void flush()
    {
        put(buffer_);
        buffer_.clear();
    }
    void put(QByteArrayView bytes)
    {
        if (!bytes.isEmpty() && file_.write(bytes.data(), bytes.size()) != bytes.size())
            fail();
    }
    [[noreturn]] void fail()
    {
        throw ReportError(QStringLiteral("Ошибка записи файла \"%1\". %2").arg(QDir::toNativeSeparators(path_), file_.errorString()));
    }

    QFile& file_;
    QString path_;
    QByteArray buffer_;
};

namespace {

const QString kCentred = QStringLiteral("<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>");
const QString kRotated = QStringLiteral("<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\" ss:Rotate=\"90\"/>");
const QString kNumber = QStringLiteral("Number");
const QString kString = QStringLiteral("String");

QStringList stock_styles()
{
    QStringList lines = XmlDefaultStyle();
    lines << XmlStyle(QStringLiteral("s16"), kCentred, false, false);
    lines << XmlStyle(QStringLiteral("s17"), {}, true, false);
    lines << XmlStyle(QStringLiteral("s18"), kCentred, true, false);
    // The window's formats: the share with its one decimal, sums with one decimal and whole
    // counts in digit groups; days and the plan line's counts as General, which shows the one
    // decimal a day has where it has one.
    lines << XmlStyle(QStringLiteral("s19"), kCentred, true, false, {QStringLiteral("<NumberFormat ss:Format=\"0.0%\"/>")});
    lines << XmlStyle(QStringLiteral("s20"), kRotated, true, true, {QStringLiteral("<NumberFormat ss:Format=\"@\"/>")});
    lines << XmlStyle(QStringLiteral("s21"), QStringLiteral("<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Center\"/>"), true, true);
    lines << XmlStyle(QStringLiteral("s68"), {}, true, false, {QStringLiteral("<NumberFormat ss:Format=\"0\"/>")});
    // General said outright for the empty days: LibreOffice gives them the format "0"
    // otherwise, and a day of 6,8 typed in one reads 7.
    lines << XmlStyle(QStringLiteral("s69"), kCentred, true, false,
                      {QStringLiteral("<Interior ss:Color=\"#FCE4D6\" ss:Pattern=\"Solid\"/>"),
                       QStringLiteral("<NumberFormat ss:Format=\"General\"/>")});
    lines << XmlStyle(QStringLiteral("s70"), kRotated, true, true,
                      {QStringLiteral("<Interior ss:Color=\"#E2EFDA\" ss:Pattern=\"Solid\"/>"),
                       QStringLiteral("<NumberFormat ss:Format=\"@\"/>")});
    lines << XmlStyle(QStringLiteral("s71"), kCentred, true, false, {QStringLiteral("<NumberFormat ss:Format=\"#,##0.0\"/>")});
    lines << XmlStyle(QStringLiteral("s72"), kCentred, true, false, {QStringLiteral("<NumberFormat ss:Format=\"#,##0\"/>")});
    return lines;
}

const char* const kTitles[17] = {"Выбран", "Ассортиментный план", "Статус", "РН", "Потенциал", "Деф РН, %", "Деф РН, руб", "Деф, дн",
                                 "Прод, шт", "Код ГА", "Группа аналогов", "Вид товара", "Потреб. категория", "Контракт", "ПЛ", "min",
                                 "max"};

} // namespace

ExcelReportStock::ExcelReportStock(const QDate& first_day, int period_first, int period_last, const QString& title, int row_count)
{
    const QString sheet_name = MakeSheetName(title);
    temp_path_ = MakeTempFilePath();
    file_ = std::make_unique<QFile>(temp_path_);
    // A new file only the user can read: the sheet holds the pharmacy's figures.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString why = file_->errorString();
        file_.reset();
        throw ReportError(QStringLiteral("Не удалось создать файл \"%1\". %2").arg(QDir::toNativeSeparators(temp_path_), why));
    }
    writer_ = std::make_unique<LineWriter>(*file_, temp_path_);
    // Everything written from here is removed again by the destructor when construction fails.
    struct Undo {
        ExcelReportStock* self;
        bool armed = true;
        ~Undo()
        {
            if (armed)
                self->close_file();
        }
    } undo{this};

    QStringList head = XmlWorkbookHead(SpreadsheetCreatedTime(), 15840, 29040);
    head[0].prepend(QChar(0xFEFF));   // the byte-order mark, EF BB BF in UTF-8
    for (const QString& line : std::as_const(head))
        writer_->write(line);
    writer_->write(XmlLine(1, QStringLiteral("<Styles>")));
    for (const QString& line : stock_styles())
        writer_->write(line);
    writer_->write(XmlLine(1, QStringLiteral("</Styles>")));
    write_line(1, QStringLiteral("<Worksheet ss:Name=\"") + EscapeXml(sheet_name) + QStringLiteral("\">"));
    write_line(2, QStringLiteral("<Table ss:ExpandedColumnCount=\"48\" ss:ExpandedRowCount=\"") + QString::number(row_count) +
                      QStringLiteral("\" x:FullColumns=\"1\""));
    write_line(3, QStringLiteral("x:FullRows=\"1\" ss:DefaultRowHeight=\"15\">"));
    write_line(3, QStringLiteral("<Column ss:AutoFitWidth=\"0\" ss:Width=\"50\"/>"));
    write_line(3, QStringLiteral("<Column ss:AutoFitWidth=\"0\" ss:Width=\"135\"/>"));
    write_line(3, QStringLiteral("<Column ss:Width=\"67.5\"/>"));
    write_line(3, QStringLiteral("<Column ss:StyleID=\"s16\" ss:AutoFitWidth=\"0\" ss:Width=\"64.5\" ss:Span=\"3\"/>"));
    write_line(3, QStringLiteral("<Column ss:Index=\"10\" ss:AutoFitWidth=\"0\" ss:Width=\"63\"/>"));
    write_line(3, QStringLiteral("<Column ss:AutoFitWidth=\"0\" ss:Width=\"433.5\"/>"));
    for (int i = 0; i < 3; ++i)
        write_line(3, QStringLiteral("<Column ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>"));
    for (int i = 0; i < 3; ++i)
        write_line(3, QStringLiteral("<Column ss:StyleID=\"s16\" ss:Width=\"31.5\"/>"));
    write_line(3, QStringLiteral("<Column ss:StyleID=\"s16\" ss:Width=\"31.5\" ss:Span=\"30\"/>"));
    write_line(3, QStringLiteral("<Row ss:AutoFitHeight=\"0\" ss:Height=\"59.25\" ss:StyleID=\"s16\">"));
    for (const char* t : kTitles)
        write_line(4, QStringLiteral("<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">") + QString::fromUtf8(t) +
                          QStringLiteral("</Data></Cell>"));
    for (int d = 0; d <= 30; ++d) {
        const bool in_period = period_first <= d && d <= period_last;
        write_line(4, QStringLiteral("<Cell ss:StyleID=\"") + (in_period ? QStringLiteral("s70") : QStringLiteral("s20")) +
                          QStringLiteral("\"><Data ss:Type=\"String\">") + first_day.addDays(d).toString(QStringLiteral("dd.MM.yyyy")) +
                          QStringLiteral("</Data></Cell>"));
    }
    write_line(3, QStringLiteral("</Row>"));
    undo.armed = false;
}

ExcelReportStock::~ExcelReportStock()
{
    try {
        close_file();
    } catch (...) {
        // Closing a half-written file that cannot be flushed: it is removed all the same.
    }
}

void ExcelReportStock::close_file()
{
    writer_.reset();
    if (file_)
        file_->close();
    file_.reset();
    if (!moved_ && !temp_path_.isEmpty())
        QFile::remove(temp_path_);
}

void ExcelReportStock::write_line(int indent, const QString& text) { writer_->write(XmlLine(indent, text)); }

void ExcelReportStock::write_cell(int style, const QString& type, const QString& text) { writer_->write(XmlCellLine(style, type, text)); }

void ExcelReportStock::add_row()
{
    if (!writer_)
        throw ReportError(QStringLiteral("Ошибка в ExcelReportStock::add_row() - отчет уже сохранен"));
    // An empty field is an empty cell, as on screen: no blank a reader would take for a text.
    write_line(3, QStringLiteral("<Row>"));
    write_cell(18, kString, selected);
    write_cell(17, kString, plan);
    write_cell(17, kString, status);
    write_cell(71, kNumber, markup);
    write_cell(71, kNumber, potential);
    write_cell(19, kNumber, defect_percent);
    write_cell(71, kNumber, defect_sum);
    write_cell(72, kNumber, defect_days);
    write_cell(72, kNumber, sales);
    write_cell(68, kNumber, group_code);
    for (const QString* text : {&group_name, &goods_kind, &category, &contract})
        write_cell(17, kString, *text);
    for (const QString* number : {&price_lists, &qmin, &qmax})
        write_cell(18, kNumber, *number);
    for (const QString& day : days)
        write_cell(day.isEmpty() ? 69 : 18, kNumber, day);
    write_line(3, QStringLiteral("</Row>"));
}

void ExcelReportStock::save(QString& path)
{
    if (!writer_)
        throw ReportError(QStringLiteral("Ошибка в ExcelReportStock::save() - отчет уже сохранен"));
    for (const QString& line : XmlWorksheetClosing(false))
        writer_->write(line);
    writer_->close();
    writer_.reset();
    file_->close();
    file_.reset();

    QString why;
    if (!MoveFileReplacing(temp_path_, path, &why))
        throw ReportError(why);
    moved_ = true;

    ExcelApplication excel;
    excel.save_as_workbook(path);
}

} // namespace kel::shortage
