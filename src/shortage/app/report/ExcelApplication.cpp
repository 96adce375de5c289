#include "ExcelApplication.h"

#include "MoveFile.h"
#include "ReportError.h"

#include "office/SofficeRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace kel::shortage {

// ---- LibreOffice

namespace {

// LibreOffice reads an XML Spreadsheet 2003 format that is none of Excel's built-in ones as
// US English and says so in the workbook ("[$-409]0.0%"); a Russian LibreOffice then shows a
// decimal point and a comma between thousands in it. Excel's own conversion leaves the format
// as the report wrote it, shown in the reader's own conventions: so is it made here. A
// workbook that cannot be rewritten stays as LibreOffice wrote it.
void DropUsEnglishFormats(const QString& xlsx)
{
    const QByteArray tagged = "formatCode=\"[$-409]";
    QuaZip in(xlsx);
    if (!in.open(QuaZip::mdUnzip))
        return;
    const QString rewritten = xlsx + QStringLiteral(".formats");
    QuaZip out(rewritten);
    bool ok = out.open(QuaZip::mdCreate);
    bool changed = false;
    for (bool more = ok && in.goToFirstFile(); ok && more; more = in.goToNextFile()) {
        QuaZipFile entry(&in);
        const QString name = in.getCurrentFileName();
        ok = entry.open(QIODevice::ReadOnly);
        QByteArray data = ok ? entry.readAll() : QByteArray();
        entry.close();
        if (name == QLatin1String("xl/styles.xml") && data.contains(tagged)) {
            data.replace(tagged, "formatCode=\"");
            changed = true;
        }
        QuaZipFile copy(&out);
        ok = ok && copy.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) && copy.write(data) == data.size();
        copy.close();
        ok = ok && copy.getZipError() == 0;
    }
    in.close();
    out.close();
    ok = ok && out.getZipError() == 0;
    if (ok && changed)
        MoveFileReplacing(rewritten, xlsx, nullptr);
    QFile::remove(rewritten);
}

} // namespace

SofficeConverter::SofficeConverter(QString program, qint64 base_timeout_ms)
    : program_(program.isEmpty() ? office::FindSoffice() : std::move(program)), base_timeout_ms_(base_timeout_ms)
{
}

void SofficeConverter::start()
{
    if (program_.isEmpty() || !QFileInfo(program_).isExecutable())
        throw ReportError(QStringLiteral("Программа LibreOffice (soffice) не найдена."));
}

void SofficeConverter::save_as(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isFile())
        throw ReportError(QStringLiteral("Файл \"%1\" не найден.").arg(source));
    QTemporaryDir out(QDir::tempPath() + QStringLiteral("/kel-workbook-XXXXXX"));
    if (!out.isValid())
        throw ReportError(QStringLiteral("Не удалось создать временную папку: %1").arg(out.errorString()));
    office::SofficeRunner runner(program_);
    runner.set_timeout_ms(base_timeout_ms_ + QFileInfo(source).size() / (1024 * 1024) * 1000);
    const office::SofficeRunner::Result result = runner.convert({source}, QStringLiteral("xlsx"), out.path());
    if (!result.ok())
        throw ReportError(result.error);
    DropUsEnglishFormats(result.outputs.front());
    QString why;
    if (!MoveFileReplacing(result.outputs.front(), target, &why))
        throw ReportError(why);
}

// ---- The converter every instance gets

namespace {

SpreadsheetConverterFactory& factory_slot()
{
    static SpreadsheetConverterFactory factory;
    return factory;
}

} // namespace

void SetSpreadsheetConverterFactory(SpreadsheetConverterFactory factory) { factory_slot() = std::move(factory); }

std::unique_ptr<SpreadsheetConverter> MakeSpreadsheetConverter()
{
    if (factory_slot())
        return factory_slot()();
    return std::make_unique<SofficeConverter>();
}

// ---- ExcelApplication

// Making the converter belongs to starting it: a factory that fails is a program that did
// not start, never an exception out of the constructor.
ExcelApplication::ExcelApplication()
{
    start([] { return MakeSpreadsheetConverter(); });
}

ExcelApplication::ExcelApplication(std::unique_ptr<SpreadsheetConverter> converter)
{
    start([&converter] { return std::move(converter); });
}

void ExcelApplication::start(const SpreadsheetConverterFactory& make)
{
    running = false;
    last_error.clear();
    try {
        application = make();
        if (!application)
            throw std::runtime_error("no converter");
        application->start();
        running = true;
        last_error.clear();
    } catch (const ReportError& e) {
        last_error = e.message();
    } catch (...) {
        last_error = QStringLiteral("Ошибка, не удалось запустить Excel.");
    }
}

ExcelApplication::~ExcelApplication()
{
    if (running) {
        try {
            application->quit();
        } catch (...) {
            // A converter that fails to end is let go all the same.
        }
    }
}

double ExcelApplication::version()
{
    if (!running)
        return 0.0;
    const QString text = application->version();
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        throw ReportError(QStringLiteral("\"%1\" не является правильным числом.").arg(text));
    return v;
}

bool ExcelApplication::save_as_workbook(QString& path)
{
    if (!running) {
        last_error = QStringLiteral("Excel не запущен.");
        return false;
    }
    try {
        QFile file(path);
        if (file.exists() && !(file.permissions() & QFileDevice::WriteOwner))
            file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
        workbooks << path;
        workbook = path;
        const QString extension = version() < 12.0 ? QStringLiteral(".xls") : QStringLiteral(".xlsx");
        // The extension is the part of the file name from its last dot on.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString new_path = (dot > slash ? path.left(dot) : path) + extension;
        application->save_as(path, new_path);
        workbook.clear();
        if (new_path != path) {
            QFile::remove(path);
            path = new_path;
        }
        last_error.clear();
        return true;
    } catch (const ReportError& e) {
        last_error = e.message();
    } catch (...) {
        last_error = QStringLiteral("Ошибка сохранения файла.");
    }
    return false;
}

} // namespace kel::shortage
