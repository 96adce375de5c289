#pragma once
// The whole state of a simulated register as one JSON object in a file of the user's own, so that
// another process, or the same one started again, finds the same register.
//   if (auto o = ReadSimStateFile(path)) state = fromJson(*o);  ...;  WriteSimStateFile(path, toJson());
#include "money/Money.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kel::pos {

// The object in the file; nothing when there is no file (a new register). A file that cannot be
// read or is no JSON object raises std::runtime_error.
inline std::optional<QJsonObject> ReadSimStateFile(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the register file " + path.toStdString());
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("the register file " + path.toStdString() + " is damaged");
    return doc.object();
}

// Replaces the file whole (written beside it, then renamed), readable by its owner only.
inline void WriteSimStateFile(const QString& path, const QJsonObject& state)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the register file " + path.toStdString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
    if (!f.commit())
        throw std::runtime_error("cannot write the register file " + path.toStdString());
}

// Values as the state files hold them: money as text with four decimals, a time as ISO text with
// milliseconds (empty for none).
inline QString SimMoneyText(Money m) { return m.toString(4, u'.'); }
inline Money SimMoneyOf(const QJsonValue& v) { return Money::parse(v.toString()).value_or(Money()); }
inline QString SimTimeText(const QDateTime& t) { return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString(); }
inline QDateTime SimTimeOf(const QJsonValue& v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QDateTime() : QDateTime::fromString(s, Qt::ISODateWithMs);
}

} // namespace kel::pos
