#pragma once
// The whole state of a simulated register as one JSON object in a file of the user's own, so that
// another process, or the same one started again, finds the same register; the values as the
// state files write them, and the register in its file for tests (read, change, write back).
//   TState TState::Load(path) { return LoadSimState<TState>(path); }   ... WriteSimStateFile(path, toJson());
//   class TSimFile : public TSimFileOf<TSimState> { ... };  reg.Edit([](TSimState& s) { ... });
#include "money/Money.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace kel::pos::fiscalsim {

// The object in the file; nothing when there is no file (a new register). A file that cannot be
// read or is no JSON object raises std::runtime_error.
std::optional<QJsonObject> ReadSimStateFile(const QString& path);
// Replaces the file whole (written beside it, then renamed), readable by its owner only.
void WriteSimStateFile(const QString& path, const QJsonObject& state);

// The state in the file: TState::fromJson of it, a new TState when there is no file.
template <class TState>
TState LoadSimState(const QString& path)
{
    const std::optional<QJsonObject> o = ReadSimStateFile(path);
    return o ? TState::fromJson(*o) : TState();
}

// The file a simulator keeps its register in when no test named one: the file named by the
// environment variable, else name in the program's data folder (made when missing).
QString SimDefaultFile(const char* variable, const QString& name);
QString SimDataFile(const QString& name);

// Values as the state files hold them: money as text with four decimals, a time as ISO text with
// milliseconds (empty for none).
QString SimMoneyText(Money m);
Money SimMoneyOf(const QJsonValue& v);
QString SimTimeText(const QDateTime& t);
QDateTime SimTimeOf(const QJsonValue& v);

// Maps and lists: texts by name, money by number (the key as text), a list of texts.
QJsonObject SimTextMapJson(const QMap<QString, QString>& m);
QMap<QString, QString> SimTextMapOf(const QJsonValue& v);
QJsonObject SimMoneyMapJson(const QMap<int, Money>& m);
QMap<int, Money> SimMoneyMapOf(const QJsonValue& v);
QJsonArray SimTextsJson(const QStringList& l);
QStringList SimTextsOf(const QJsonValue& v);

// The register in a state file, for tests and demo tools: read, change, written back.
template <class TState>
class TSimFileOf {
public:
    explicit TSimFileOf(QString path) : FPath(std::move(path)) {}
    const QString& Path() const { return FPath; }
    TState Read() const { return TState::Load(FPath); }
    void Edit(const std::function<void(TState&)>& change) const
    {
        TState s = Read();
        change(s);
        s.Save(FPath);
    }

private:
    QString FPath;
};

} // namespace kel::pos::fiscalsim
