#pragma once
// A failure of the report with a text for the user (the program's own messages, or the
// database's refusal passed on as text).
//   throw ReportError(QStringLiteral("Ошибка получения параметра NODE_ID из таблицы ORGANIZATION"));
#include <QString>

#include <stdexcept>

namespace kel::shortage {

class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The text of any failure the way the program shows it.
QString error_text(const std::exception& e);

} // namespace kel::shortage
