#pragma once
// Named parameters (":DOC_ID") and macros ("&UFILTER") of the SQL texts, and the translation of
// a text into what Firebird prepares: macros replaced by their values, each named parameter
// turned into a positional "?" bound to the value of its name (a name used twice gets the
// same value both times).
//   TParams& p = qr->Params();  p.ParamByName("DOC_ID")->SetAsLargeInt(id);
//   TParsedSql s = ParseSqlParams("select * from t where a = :a or b = :a");  // 2 x "?", names {A, A}
#include "DataSet.h"
#include "fb/Result.h"
#include "fb/Value.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace kel::pos {

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
public:
    explicit TParam(const QString& name, TParamType paramType = ptInput) : FName(name), FParamType(paramType) {}
    const QString& Name() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType t) { FDataType = t; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType t) { FParamType = t; }

    const QVariant& Value() const { return FValue; }
    void SetValue(const QVariant& v);
    bool IsNull() const { return VarIsNull(FValue); }
    void Clear() { FValue = QVariant(); }
    bool Bound() const { return FBound; }

    QString AsString() const { return VarToStr(FValue); }
    void SetAsString(const QString& v) { SetValue(v); }
    int AsInteger() const { return int(VarToInt64(FValue)); }
    void SetAsInteger(int v) { SetValue(v); }
    qint64 AsLargeInt() const { return VarToInt64(FValue); }
    void SetAsLargeInt(qint64 v) { SetValue(QVariant::fromValue<qlonglong>(v)); }
    double AsFloat() const { return VarToDouble(FValue); }
    void SetAsFloat(double v) { SetValue(v); }
    Money AsMoney() const { return VarToMoney(FValue); }
    void SetAsMoney(Money v) { SetValue(VarFromMoney(v)); }
    bool AsBoolean() const { return VarToBool(FValue); }
    void SetAsBoolean(bool v) { SetValue(v); }
    QDateTime AsDateTime() const { return VarToDateTime(FValue); }
    void SetAsDateTime(const QDateTime& v) { SetValue(v.isValid() ? QVariant(v) : QVariant()); }
    void SetAsDate(const QDate& v) { SetValue(v.isValid() ? QVariant(v) : QVariant()); }

private:
    QString FName;
    TFieldType FDataType = ftUnknown;
    TParamType FParamType;
    QVariant FValue;
    bool FBound = false;
};

class TParams {
public:
    int Count() const { return int(FItems.size()); }
    TParam* Items(int index) const;                // raises on a wrong index
    TParam* operator[](int index) const { return Items(index); }
    TParam* FindParam(QStringView name) const;     // names compare without regard to case
    TParam* ParamByName(QStringView name) const;   // raises "Параметр '<name>' не найден"
    TParam* Add(const QString& name, TParamType paramType = ptInput);
    void Clear() { FItems.clear(); }
    // Keeps the values of same-named parameters of source.
    void AssignValues(const TParams& source);
    // Sets the parameter when it exists; with a Null value and a data type, sets the type too.
    void TrySet(const QString& name, const QVariant& value, TFieldType dataType = ftUnknown);
    QVariant ParamValues(QStringView name) const { return ParamByName(name)->Value(); }

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};

class TMacro {
public:
    explicit TMacro(const QString& name) : FName(name) {}
    const QString& Name() const { return FName; }
    const QString& Value() const { return FValue; }
    void SetValue(const QString& v) { FValue = v; }
    // An inactive macro stands for nothing.
    bool Active() const { return FActive; }
    void SetActive(bool v) { FActive = v; }

private:
    QString FName;
    QString FValue;
    bool FActive = true;
};

class TMacros {
public:
    int Count() const { return int(FItems.size()); }
    TMacro* Items(int index) const;
    TMacro* FindMacro(QStringView name) const;
    TMacro* MacroByName(QStringView name) const;   // raises "Макрос '<name>' не найден"
    TMacro* Add(const QString& name);
    void Clear() { FItems.clear(); }
    void AssignValues(const TMacros& source);

private:
    std::vector<std::unique_ptr<TMacro>> FItems;
};

struct TParsedSql {
    QString sql;              // with "?" for every parameter
    QStringList names;        // parameter name per "?", upper case; "" for a "?" of the text
};

// Parameters ":NAME" or ':"Name"' outside literals, quoted names and comments. In EXECUTE
// BLOCK only the block's header takes parameters; texts that create or alter procedures,
// triggers and functions take none.
TParsedSql ParseSqlParams(const QString& sql);
// Macro names ("&NAME") in order of first appearance, upper case.
QStringList ParseSqlMacros(const QString& sql);
// The text with every known macro replaced by its value (an inactive one by nothing).
QString ExpandMacros(const QString& sql, const TMacros& macros);

// The ORDER BY clause of a select (without the two words), trimmed; empty when none.
QString SqlOrderBy(const QString& sql);
// The select with condition added to its WHERE clause ("where (old) and (condition)"), or as a
// WHERE clause of its own before GROUP BY, ORDER BY and the like.
QString SqlAddWhere(const QString& sql, const QString& condition);

// A value for the Firebird layer; a Boolean going where the statement wants a number becomes
// 1 or 0 (pass the parameter's description when known).
fb::Value ToFbValue(const QVariant& v, const fb::Column* target = nullptr);
QVariant FromFbValue(const fb::Value& v);

} // namespace kel::pos
