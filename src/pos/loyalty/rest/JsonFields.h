#pragma once
// The JSON messages of the REST loyalty services. A message class lists its fields once, by
// their field names ("FcardString"), in Describe; the same list writes the class and reads it
// back. The key of a field is its name without the leading F and with the first letter in lower
// case ("FcardString" -> "cardString", "FPendingBonuses" -> "pendingBonuses"). Replies are
// matched without regard to letter case. Money is written as a JSON number with a point, exactly
// from the scaled integer (12.5 -> 12.5, 100 -> 100, -0.05 -> -0.05); quantities are doubles.
//
//   struct TShop : TJsonObject {
//       QString code, name;
//       void Describe(TJsonFields& f) override { f.Field("Fcode", code); f.Field("Fname", name); }
//   };
//   QByteArray body = ToJson(shop, {.SkipEmptyStrings = true});   // MAXMA leaves "" out
//   TShop back;  FromJson(reply, back);                            // EJsonError when unreadable
//
// An owned object is a std::unique_ptr (null: written as JSON null, or left out with
// SkipNullObjects; read as null when the key is missing or null); an array a std::vector of
// objects. A polymorphic field (TCalcQueryWrap's calculationQuery) describes whichever class it
// holds; a reply read into a null pointer gets the declared class.
//
// Texts that a protocol pastes into a body ("{ \"card\": \"%s\"}") are written through
// TJsonWriter, so a quote or a backslash in the value cannot change the document.
#include "foundation/KelExcept.h"
#include "money/Money.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace kel::pos {

// A reply that is no JSON object, or a field whose value has the wrong type.
class EJsonError : public Exception { using Exception::Exception; };

class TJsonFields;

class TJsonObject {
public:
    virtual ~TJsonObject() = default;
    virtual void Describe(TJsonFields& f) = 0;
};

// The key rule: "FcardString" -> "cardString"; a name without the leading F keeps its letters
// after the first, which is put in lower case.
QString JsonKey(const char* fieldName);

class TJsonFields {
public:
    virtual ~TJsonFields() = default;

    virtual void Field(const char* name, QString& v) = 0;
    virtual void Field(const char* name, int& v) = 0;
    virtual void Field(const char* name, qint64& v) = 0;
    virtual void Field(const char* name, bool& v) = 0;
    virtual void Field(const char* name, Money& v) = 0;
    virtual void Field(const char* name, double& v) = 0;
    // A value kept as it stands in the reply (undefined when the key is missing; left out of a
    // request when undefined), for a field a class reads by rules of its own.
    virtual void Field(const char* name, QJsonValue& v) = 0;

    template <class T>
        requires std::is_base_of_v<TJsonObject, T>
    void Field(const char* name, std::unique_ptr<T>& p)
    {
        ObjectField(name, p.get(), [&p]() -> TJsonObject* {
            p = std::make_unique<T>();
            return p.get();
        }, [&p] { p.reset(); });
    }

    template <class T>
        requires std::is_base_of_v<TJsonObject, T>
    void Field(const char* name, std::vector<T>& items)
    {
        ArrayField(name, int(items.size()), [&items](int k) -> TJsonObject* { return &items[std::size_t(k)]; },
                   [&items](int count) { items.clear(); items.resize(std::size_t(count)); });
    }

    // True while reading a reply (a class may fill defaults then).
    virtual bool Reading() const = 0;

protected:
    virtual void ObjectField(const char* name, TJsonObject* current, const std::function<TJsonObject*()>& make,
                             const std::function<void()>& clear) = 0;
    virtual void ArrayField(const char* name, int count, const std::function<TJsonObject*(int)>& item,
                            const std::function<void(int)>& resize) = 0;
};

struct TJsonWriteOptions {
    bool SkipEmptyStrings = false;   // a text field that is empty is left out
    bool SkipNullObjects = false;    // an owned object that is null is left out (else null)
};

// The object as one JSON text (compact, UTF-8).
QByteArray ToJson(const TJsonObject& obj, const TJsonWriteOptions& options = {});
QString ToJsonText(const TJsonObject& obj, const TJsonWriteOptions& options = {});
// Reads the reply into obj; EJsonError ("Ошибка чтения ответа JSON: ...") when the text is no
// JSON object or a field holds a value of another type. Keys are matched ignoring case; a listed
// key written twice in different case is refused; keys the class does not list are ignored;
// listed keys that are missing keep obj's values.
void FromJson(const QByteArray& text, TJsonObject& obj);
void FromJson(const QString& text, TJsonObject& obj);
// The same without raising for a text that is no JSON object: false then, obj untouched.
bool TryFromJson(const QByteArray& text, TJsonObject& obj);
// Reads from a parsed object.
void FromJsonObject(const QJsonObject& json, TJsonObject& obj);

// The one key rule of every reply: a key is found ignoring letter case, and an object that holds
// it in two forms ("card" and "CARD") is refused with EJsonError naming both, for the fields
// FromJson reads and for these look-ups alike, so no reader mixes two objects' values.
// JsonFindKey: false when the key is absent. JsonValueCI: undefined when absent.
bool JsonFindKey(const QJsonObject& json, const QString& key, QJsonValue& value);
QJsonValue JsonValueCI(const QJsonObject& json, const QString& key);

// A service's error code as it stands in a reply: 0 for a missing, null, false, 0 or "0" value
// (success); the number for an integer within the int range, written as a number or as text;
// -1 for any other value (3000000000, 1.5, "x", true), which is an error all the same. text gets
// the value as written (empty for a missing or null one), for the message.
int JsonErrorCode(const QJsonValue& value, QString* text = nullptr);

// A small writer for bodies a protocol builds by hand: keys in the given order, values escaped.
//   TJsonWriter w;  w.Add("txid", QString::number(docId));  w.Add("ticket", token);
//   QByteArray body = w.Text();   // {"txid":"12","ticket":"a\"b"}
class TJsonWriter {
public:
    TJsonWriter& Add(const QString& key, const QString& value);
    TJsonWriter& Add(const QString& key, const char* value) { return Add(key, QString::fromUtf8(value)); }
    TJsonWriter& Add(const QString& key, qint64 value);
    TJsonWriter& Add(const QString& key, int value) { return Add(key, qint64(value)); }
    TJsonWriter& Add(const QString& key, bool value);
    TJsonWriter& Add(const QString& key, Money value);
    TJsonWriter& Add(const QString& key, double value);
    // A value already written as JSON (an object or array from ToJson).
    TJsonWriter& AddRaw(const QString& key, const QByteArray& json);
    TJsonWriter& AddNull(const QString& key);
    QByteArray Text() const;
    QString TextStr() const { return QString::fromUtf8(Text()); }

private:
    QByteArray FBody;
};

// JSON string literal of the text, quotes included.
QByteArray JsonQuote(const QString& s);
// Money as a JSON number: the shortest exact decimal with a point.
QByteArray JsonMoney(Money m);
// A double as the shortest JSON number that reads back as the value.
QByteArray JsonDouble(double d);

} // namespace kel::pos
