#pragma once
// A spreadsheet converter for tests: answers a chosen version, "converts" by copying the file
// with a mark in front, or fails the way it is told. Installed for every ExcelApplication by
// ScopedConverter.
#include "shortage/app/report/ExcelApplication.h"
#include "shortage/app/report/ReportError.h"

#include <QFile>

#include <memory>
#include <stdexcept>

namespace kel::shortage::test {

struct FakeConverterLog {
    QStringList calls;   // "start", "version", "save_as <source> <target>", "quit"
};

class FakeConverter : public SpreadsheetConverter {
public:
    enum class Fail { None, StartWithText, StartWithoutText, SaveWithText, SaveWithoutText };

    FakeConverter(FakeConverterLog& log, QString version_text, Fail fail = Fail::None)
        : log_(log), version_(std::move(version_text)), fail_(fail) {}

    void start() override
    {
        log_.calls << QStringLiteral("start");
        if (fail_ == Fail::StartWithText)
            throw ReportError(QStringLiteral("Программа не запускается."));
        if (fail_ == Fail::StartWithoutText)
            throw std::bad_alloc();
    }
    QString version() override
    {
        log_.calls << QStringLiteral("version");
        return version_;
    }
    void save_as(const QString& source, const QString& target) override
    {
        log_.calls << QStringLiteral("save_as ") + source + QLatin1Char(' ') + target;
        if (fail_ == Fail::SaveWithText)
            throw ReportError(QStringLiteral("Файл занят другой программой."));
        if (fail_ == Fail::SaveWithoutText)
            throw 42;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw ReportError(QStringLiteral("Файл не найден."));
        const QByteArray content = "WORKBOOK:" + in.readAll();
        in.close();
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size())
            throw ReportError(QStringLiteral("Не удалось записать книгу."));
    }
    void quit() override { log_.calls << QStringLiteral("quit"); }

private:
    FakeConverterLog& log_;
    QString version_;
    Fail fail_;
};

// Every ExcelApplication made while it lives gets the factory's converter.
class ScopedConverter {
public:
    explicit ScopedConverter(SpreadsheetConverterFactory factory) { SetSpreadsheetConverterFactory(std::move(factory)); }
    ~ScopedConverter() { SetSpreadsheetConverterFactory({}); }
    ScopedConverter(const ScopedConverter&) = delete;
    ScopedConverter& operator=(const ScopedConverter&) = delete;

    // No spreadsheet program: the report stays as written.
    static SpreadsheetConverterFactory none()
    {
        return [] { return std::make_unique<SofficeConverter>(QStringLiteral("/nonexistent/soffice")); };
    }
    static SpreadsheetConverterFactory fake(FakeConverterLog& log, QString version = QStringLiteral("16.0"),
                                            FakeConverter::Fail fail = FakeConverter::Fail::None)
    {
        return [&log, version, fail] { return std::make_unique<FakeConverter>(log, version, fail); };
    }
};

} // namespace kel::shortage::test
