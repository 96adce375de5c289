#include "ExcelApplication.h"

#include "MoveFile.h"
#include "ReportError.h"

#include "office/SofficeRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kel::shortage {

// ---- LibreOffice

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
