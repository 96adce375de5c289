#pragma once
// What a test plants in a simulated register for its next calls, and the calls the register
// counts to find it. A family's fault is the common record with the family's kinds (an enum that
// has at least Error, NoPaper, DoneButError and Kill) and fields of its own:
//   enum class TSimFaultKind { Error, NoPaper, DoneButError, Kill };
//   struct TSimFault : fiscalsim::TSimFaultRecord<TSimFaultKind, seNoConnection> { using enum TSimFaultKind; };
//   s.Count(op);  const std::optional<TSimFault> fault = PlantedFor(s.Faults, s, op);
//   ... the work, the state saved ...;  if (PlantedKill(fault)) KillAfterSave();
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace kel::pos::fiscalsim {

// The register's calls counted over its life, by operation and all together. In the state file
// "calls" ({op: count}) and "allCalls".
struct TSimCalls {
    QMap<QString, int> Calls;
    int AllCalls = 0;

    // One more call of op.
    void Count(const QString& op)
    {
        AllCalls += 1;
        Calls[op] += 1;
    }
    // The calls of op so far; for "*" every call.
    int CountOf(const QString& op) const { return op == u"*" ? AllCalls : Calls.value(op); }

    void writeCalls(QJsonObject& o) const;
    void readCalls(const QJsonObject& o);
};

// A planted fault: from the At-th call of Op (counted over the register's life; "*" counts every
// call) the next Times calls of it get it. In the state file {"op", "at", "times", "kind", "code"};
// a family's fault adds its own fields by hiding toJson and readJson with ones that call these.
template <class TKindOf, int DefaultCode>
struct TSimFaultRecord {
    using TKind = TKindOf;

    QString Op;
    int At = 1;
    int Times = 1;
    TKind Kind = TKind::Error;
    int Code = DefaultCode;

    // Whether it hits the call counted count (of Op, or of every call for "*").
    bool Hits(int count) const { return count >= At && count < At + Times; }

    QJsonObject toJson() const
    {
        return {{"op", Op}, {"at", At}, {"times", Times}, {"kind", int(Kind)}, {"code", Code}};
    }
    void readJson(const QJsonObject& o)
    {
        Op = o["op"].toString();
        At = o["at"].toInt(1);
        Times = o["times"].toInt(1);
        Kind = TKind(o["kind"].toInt());
        Code = o["code"].toInt(DefaultCode);
    }
};

template <class TFault>
QJsonArray SimFaultsJson(const std::vector<TFault>& faults)
{
    QJsonArray a;
    for (const TFault& f : faults)
        a.append(f.toJson());
    return a;
}

template <class TFault>
std::vector<TFault> SimFaultsOf(const QJsonValue& v)
{
    std::vector<TFault> faults;
    for (const QJsonValue& x : v.toArray()) {
        TFault f;
        f.readJson(x.toObject());
        faults.push_back(f);
    }
    return faults;
}

// The first planted fault that hits this call of op (already counted), none when none does.
template <class TFault>
std::optional<TFault> PlantedFor(const std::vector<TFault>& faults, const TSimCalls& calls, const QString& op)
{
    for (const TFault& f : faults)
        if ((f.Op == u"*" || f.Op == op) && f.Hits(calls.CountOf(f.Op)))
            return f;
    return std::nullopt;
}

// A fault planted on op from its next call: after calls of op ("*": any call) pass, the following
// times calls get it.
template <class TFault>
TFault PlantFault(const TSimCalls& calls, const QString& op, typename TFault::TKind kind, int after, int times,
                  int code)
{
    TFault f;
    f.Op = op;
    f.At = calls.CountOf(op) + after + 1;
    f.Times = times;
    f.Kind = kind;
    f.Code = code;
    return f;
}

// A planted Kill: the process ends with SIGKILL right after the call's work was saved.
template <class TFault>
bool PlantedKill(const std::optional<TFault>& fault)
{
    return fault && fault->Kind == TFault::TKind::Kill;
}
[[noreturn]] void KillAfterSave();

} // namespace kel::pos::fiscalsim
