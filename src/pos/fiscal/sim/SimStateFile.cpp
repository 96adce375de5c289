/*
 * Reads and replaces a register's state file and converts the values kept in it. A missing file is
 * an ordinary result, while an unreadable or malformed one throws, so damage is not mistaken for a
 * new register. The value converters come in pairs, one writing what the other reads, and the
 * reading halves turn absent or mistyped values into empty or zero ones instead of throwing.
 */
#include "SimStateFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace kel::pos::fiscalsim {

std::optional<QJsonObject> ReadSimStateFile(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the register file " + path.toStdString());
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // An empty file fails to parse and so counts as damaged, unlike a missing one; a top-level
    // array is refused too.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("the register file " + path.toStdString() + " is damaged");
    return doc.object();
}

void WriteSimStateFile(const QString& path, const QJsonObject& state)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the register file " + path.toStdString());
    // Set before any content is written, so the state is never readable by others; the rename in
    // commit keeps this mode.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
    // QSaveFile remembers a failed write and makes commit return false, so this one check covers
    // both, and the old file stays in place.
    if (!f.commit())
        throw std::runtime_error("cannot write the register file " + path.toStdString());
}

QString SimDefaultFile(const char* variable, const QString& name)
{
    // A variable set to an empty text counts as unset.
    const QString file = qEnvironmentVariable(variable);
    return file.isEmpty() ? SimDataFile(name) : file;
}

QString SimDataFile(const QString& name)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

QString SimMoneyText(Money m) { return m.toString(4, u'.'); }
// Text that does not parse becomes a default Money, so a bad amount raises no error here.
Money SimMoneyOf(const QJsonValue& v) { return Money::parse(v.toString()).value_or(Money()); }
QString SimTimeText(const QDateTime& t) { return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString(); }

QDateTime SimTimeOf(const QJsonValue& v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QDateTime() : QDateTime::fromString(s, Qt::ISODateWithMs);
}

QJsonObject SimTextMapJson(const QMap<QString, QString>& m)
{
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o[it.key()] = it.value();
    return o;
}

QMap<QString, QString> SimTextMapOf(const QJsonValue& v)
{
    QMap<QString, QString> m;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        m[it.key()] = it.value().toString();
    return m;
}

// JSON keys are texts, so number 2 is stored under "2" and SimMoneyMapOf turns it back.
QJsonObject SimMoneyMapJson(const QMap<int, Money>& m)
{
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o[QString::number(it.key())] = SimMoneyText(it.value());
    return o;
}

QMap<int, Money> SimMoneyMapOf(const QJsonValue& v)
{
    QMap<int, Money> m;
    const QJsonObject o = v.toObject();
    // A key that is no number reads as 0 and lands on entry 0.
    for (auto it = o.begin(); it != o.end(); ++it)
        m[it.key().toInt()] = SimMoneyOf(it.value());
    return m;
}

QJsonArray SimTextsJson(const QStringList& l) { return QJsonArray::fromStringList(l); }

QStringList SimTextsOf(const QJsonValue& v)
{
    QStringList l;
    for (const QJsonValue& x : v.toArray())
        l << x.toString();
    return l;
}

} // namespace kel::pos::fiscalsim
