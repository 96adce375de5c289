/*
 * Turns message objects into JSON text and fills them from replies, with one Describe list driving
 * both directions. ToJson hands the object a writing visitor that appends each field to a growing
 * body, while FromJson parses the text first and then hands the object a reading visitor that
 * looks each field up by its key. Nested objects and arrays go back through ToJson or
 * FromJsonObject, so each level gets a visitor of its own. The look-ups outside Describe and the
 * hand-built writer share the same quoting, number and duplicate-key code, so both routes give the
 * same text and the same errors.
 */
#include "JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

namespace kel::pos {

// Only one F is dropped, so "FFlag" gives "flag", and a lone "F" is kept and gives "f". The writer
// and the reader both take their keys from here; a change of the rule changes requests and replies
// together.
QString JsonKey(const char* fieldName)
{
    QString key = QString::fromLatin1(fieldName);
    if (key.size() > 1 && key.front() == u'F')
        key.remove(0, 1);
    if (!key.isEmpty())
        key[0] = key[0].toLower();
    return key;
}

QByteArray JsonQuote(const QString& s)
{
    // Escaped as text first and encoded once, so surrogate pairs stay whole.
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out.toUtf8();
}

QByteArray JsonMoney(Money m)
{
    QByteArray text = m.toString(Money::kDecimals, u'.').toLatin1();
    // Zeros may be cut only after a point; without this test "100" would shrink to "1". With it,
    // "12.50" gives "12.5", and "100.00" loses its zeros and then the bare point.
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    if (text == "-0")
        text = "0";
    return text;
}

QByteArray JsonDouble(double d)
{
    // JSON has no number for infinity or NaN, so they are written as null, which the double reader
    // takes back as 0.
    if (!std::isfinite(d))
        return "null";
    QByteArray text = QByteArray::number(d, 'g', std::numeric_limits<double>::max_digits10);
    // The shortest form that reads back as the same value.
    for (int precision = 1; precision <= std::numeric_limits<double>::max_digits10; ++precision) {
        // Digits are added one at a time until the text parses back to d: 0.25 fails with one
        // digit and passes with two. The 17 digits of max_digits10 are enough to tell doubles
        // apart, so the loop need not go further.
        const QByteArray t = QByteArray::number(d, 'g', precision);
        if (t.toDouble() == d) {
            text = t;
            break;
        }
    }
    return text;
}

namespace {

// ---- writing ----

class TJsonWriteFields : public TJsonFields {
public:
    explicit TJsonWriteFields(const TJsonWriteOptions& options) : FOptions(options) {}

    // FBody holds the members without braces, so an object that put no field gives "{}".
    QByteArray Take()
    {
        return "{" + FBody + "}";
    }

    void Field(const char* name, QString& v) override
    {
        if (v.isEmpty() && FOptions.SkipEmptyStrings)
            return;
        Put(name, JsonQuote(v));
    }
    void Field(const char* name, int& v) override { Put(name, QByteArray::number(v)); }
    void Field(const char* name, qint64& v) override { Put(name, QByteArray::number(v)); }
    void Field(const char* name, bool& v) override { Put(name, v ? "true" : "false"); }
    void Field(const char* name, Money& v) override { Put(name, JsonMoney(v)); }
    void Field(const char* name, double& v) override { Put(name, JsonDouble(v)); }
    void Field(const char* name, QJsonValue& v) override
    {
        // An undefined value has no JSON form; returning before Put leaves out the key and its
        // comma as well.
        if (v.isUndefined())
            return;
        // QJsonDocument takes an object or an array at the top, not a bare value. The value is
        // therefore wrapped in a one-element array and the outer brackets cut off: [5] gives 5.
        QJsonArray wrap{v};
        QByteArray text = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
        Put(name, text.mid(1, text.size() - 2));
    }
    bool Reading() const override { return false; }

protected:
    void ObjectField(const char* name, TJsonObject* current, const std::function<TJsonObject*()>&,
                     const std::function<void()>&) override
    {
        if (!current) {
            if (!FOptions.SkipNullObjects)
                Put(name, "null");
            return;
        }
        // The nested object is written with the same options, so skipping applies at every depth.
        Put(name, ToJson(*current, FOptions));
    }
    void ArrayField(const char* name, int count, const std::function<TJsonObject*(int)>& item,
                    const std::function<void(int)>&) override
    {
        QByteArray list = "[";
        for (int k = 0; k < count; ++k) {
            if (k)
                list += ',';
            list += ToJson(*item(k), FOptions);
        }
        list += ']';
        Put(name, list);
    }

private:
    // The comma depends on FBody alone. Fields that are skipped never get here, so a left-out
    // first or middle field cannot leave a stray comma.
    void Put(const char* name, const QByteArray& value)
    {
        if (!FBody.isEmpty())
            FBody += ',';
        FBody += JsonQuote(JsonKey(name));
        FBody += ':';
        FBody += value;
    }

    TJsonWriteOptions FOptions;
    QByteArray FBody;
};

// ---- reading ----

QString ReadError(const QString& key, const QString& expected)
{
    return QStringLiteral("Ошибка чтения ответа JSON: поле \"%1\" должно быть %2").arg(key, expected);
}

// Shared by the reader's Find and by JsonFindKey, so a doubled key gives the same message by
// either route. It never returns, and callers rely on that to stop before a value is picked.
[[noreturn]] void RaiseTwice(const QString& key, const QStringList& forms)
{
    QStringList quoted;
    for (const QString& f : forms)
        quoted << u'"' + f + u'"';
    throw EJsonError(QStringLiteral("Ошибка чтения ответа JSON: поле \"%1\" записано в ответе дважды (%2)")
                         .arg(key, quoted.join(QStringLiteral(", "))));
}

class TJsonReadFields : public TJsonFields {
public:
    // Indexes the reply's keys by lower case once, so each field is then found by hash.
    // QJsonObject holds an identical key once, so only forms that differ in case can collide here.
    explicit TJsonReadFields(const QJsonObject& json) : FJson(json)
    {
        for (auto it = json.begin(); it != json.end(); ++it) {
            const QString lower = it.key().toLower();
            // A collision is recorded, not raised: it matters only if the class lists that key,
            // and then Find refuses it. Doubled keys nobody asks for do no harm to the read.
            if (const auto seen = FLower.constFind(lower); seen != FLower.constEnd())
                FTwice.insert(lower, *seen + u'\x1f' + it.key());
            else
                FLower.insert(lower, it.key());
        }
    }

    void Field(const char* name, QString& v) override
    {
        // A missing key leaves v as it was, while an explicit null clears it. The number and money
        // fields below keep the same difference.
        QJsonValue j;
        if (!Find(name, j))
            return;
        if (j.isNull()) {
            v.clear();
        } else if (j.isString()) {
            v = j.toString();
        } else if (j.isDouble()) {
            v = QString::fromLatin1(JsonDouble(j.toDouble()));
        } else if (j.isBool()) {
            v = j.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        } else {
            throw EJsonError(ReadError(Key(name), QStringLiteral("строкой")));
        }
    }
    void Field(const char* name, int& v) override
    {
        // Starts from the current value, so that a missing key, which ReadInteger leaves alone,
        // writes the same number back.
        qint64 w = v;
        ReadInteger(name, w, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        v = int(w);
    }
    void Field(const char* name, qint64& v) override
    {
        ReadInteger(name, v, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    }
    void Field(const char* name, bool& v) override
    {
        // Stricter than the text and number fields: 1, 0 or "true" raise here, and only a real
        // boolean or null is taken.
        QJsonValue j;
        if (!Find(name, j))
            return;
        if (j.isNull())
            v = false;
        else if (j.isBool())
            v = j.toBool();
        else
            throw EJsonError(ReadError(Key(name), QStringLiteral("логическим значением")));
    }
    void Field(const char* name, Money& v) override
    {
        QJsonValue j;
        if (!Find(name, j))
            return;
        if (j.isNull()) {
            v = Money();
            return;
        }
        // A number Money refuses by throwing and a text that does not parse both fall through to
        // the one error at the end, so the caller sees EJsonError with the field's key.
        try {
            if (j.isDouble()) {
                v = Money::fromDouble(j.toDouble());
                return;
            }
            if (j.isString()) {
                if (const auto m = Money::parse(j.toString().trimmed())) {
                    v = *m;
                    return;
                }
            }
        } catch (const std::exception&) {
            // out of range: reported below
        }
        throw EJsonError(ReadError(Key(name), QStringLiteral("суммой")));
    }
    void Field(const char* name, double& v) override
    {
        QJsonValue j;
        if (!Find(name, j))
            return;
        if (j.isNull()) {
            v = 0;
        } else if (j.isDouble()) {
            v = j.toDouble();
        } else {
            bool ok = false;
            // ok stays false for a boolean, an array or an object, so these raise just as
            // unreadable text does. Text such as " 1.5 " is trimmed and read as 1.5.
            const double d = j.isString() ? j.toString().trimmed().toDouble(&ok) : 0;
            if (!ok)
                throw EJsonError(ReadError(Key(name), QStringLiteral("числом")));
            v = d;
        }
    }
    void Field(const char* name, QJsonValue& v) override
    {
        QJsonValue j;
        if (Find(name, j))
            v = j;
    }
    bool Reading() const override { return true; }

protected:
    void ObjectField(const char* name, TJsonObject* current, const std::function<TJsonObject*()>& make,
                     const std::function<void()>& clear) override
    {
        QJsonValue j;
        if (!Find(name, j)) {
            clear();   // a reply without the object reads it as missing
            return;
        }
        if (j.isNull()) {
            clear();
            return;
        }
        if (!j.isObject())
            throw EJsonError(ReadError(Key(name), QStringLiteral("объектом")));
        // An object already held is filled in place: it keeps its actual class, and fields the
        // reply omits keep their earlier values. Only an empty pointer gets a new object from
        // make.
        TJsonObject* target = current ? current : make();
        FromJsonObject(j.toObject(), *target);
    }
    void ArrayField(const char* name, int, const std::function<TJsonObject*(int)>& item,
                    const std::function<void(int)>& resize) override
    {
        // Unlike an owned object, an array missing from the reply keeps its old items; null
        // empties it.
        QJsonValue j;
        if (!Find(name, j))
            return;
        if (j.isNull()) {
            resize(0);
            return;
        }
        if (!j.isArray())
            throw EJsonError(ReadError(Key(name), QStringLiteral("массивом")));
        const QJsonArray list = j.toArray();
        // Must come before item(k), which indexes the resized vector. The resize also clears the
        // old items, so no value of an earlier reply survives in an element.
        resize(int(list.size()));
        for (int k = 0; k < list.size(); ++k) {
            if (!list[k].isObject())
                throw EJsonError(ReadError(Key(name), QStringLiteral("массивом объектов")));
            FromJsonObject(list[k].toObject(), *item(k));
        }
    }

private:
    static QString Key(const char* name) { return JsonKey(name); }
    bool Find(const char* name, QJsonValue& value) const
    {
        const QString key = Key(name);
        const QString lower = key.toLower();
        // Checked before the index, which still holds the first form met and would otherwise
        // quietly supply its value.
        if (const auto twice = FTwice.constFind(lower); twice != FTwice.constEnd())
            RaiseTwice(key, twice->split(u'\x1f'));
        const auto it = FLower.constFind(lower);
        if (it == FLower.constEnd())
            return false;
        value = FJson.value(*it);
        return true;
    }
    // Integers arrive as JSON numbers or as text, and both are checked as a double. Null gives 0,
    // and a missing key changes nothing.
    void ReadInteger(const char* name, qint64& v, qint64 lo, qint64 hi)
    {
        QJsonValue j;
        if (!Find(name, j))
            return;
        if (j.isNull()) {
            v = 0;
            return;
        }
        double d = 0;
        bool ok = false;
        if (j.isDouble()) {
            d = j.toDouble();
            ok = true;
        } else if (j.isString()) {
            d = j.toString().trimmed().toDouble(&ok);
        }
        // 12.0 passes as 12, while 12.5 and empty text raise. The bounds come from the caller:
        // 3000000000 is refused for an int field and accepted for a qint64 one.
        if (!ok || !std::isfinite(d) || d != std::floor(d) || d < double(lo) || d > double(hi))
            throw EJsonError(ReadError(Key(name), QStringLiteral("целым числом")));
        v = qint64(d);
    }

    QJsonObject FJson;
    QHash<QString, QString> FLower;   // key in lower case -> the key as written
    QHash<QString, QString> FTwice;   // keys written in more than one form, joined by 0x1F
};

QJsonObject ParseObject(const QByteArray& text, bool& ok, QString& error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    // A top-level array parses without error yet is no object, so it fails too and gets a message
    // of its own, since the parser has none for it.
    ok = parse.error == QJsonParseError::NoError && doc.isObject();
    if (!ok)
        error = parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("ответ не является объектом");
    return ok ? doc.object() : QJsonObject();
}

} // namespace

// For look-ups outside Describe: key is compared as given, without JsonKey's dropping of the F.
// When it is absent, value is left untouched.
bool JsonFindKey(const QJsonObject& json, const QString& key, QJsonValue& value)
{
    QStringList forms;
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            forms << it.key();
    if (forms.size() > 1)
        RaiseTwice(key, forms);
    if (forms.isEmpty())
        return false;
    value = json.value(forms.front());
    return true;
}

int JsonErrorCode(const QJsonValue& value, QString* text)
{
    QString shown;
    // Starts as an error, so whatever no branch below recognises stays -1.
    int code = -1;
    if (value.isUndefined() || value.isNull()) {
        code = 0;
    } else if (value.isBool()) {
        shown = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        code = value.toBool() ? -1 : 0;
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        const bool integral = std::isfinite(d) && d == std::floor(d);
        // Below 1e18 an integer fits qint64 and is shown in plain digits. 3000000000 thus appears
        // whole in the message, while its code stays -1 because it exceeds int.
        shown = integral && std::fabs(d) < 1e18 ? QString::number(qint64(d)) : QString::fromLatin1(JsonDouble(d));
        if (integral && d >= double(std::numeric_limits<int>::min()) && d <= double(std::numeric_limits<int>::max()))
            code = int(d);
    } else if (value.isString()) {
        shown = value.toString();
        bool ok = false;
        const int n = shown.trimmed().toInt(&ok);
        // toInt fails on blank text, so this test has to come before ok: an empty code means
        // success, not an error.
        if (shown.trimmed().isEmpty())
            code = 0;
        else if (ok)
            code = n;
    } else {
        // An array or object is shown through the same one-element wrapping as the writer's raw
        // values, and its code stays -1.
        shown = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    if (text)
        *text = shown;
    return code;
}

QJsonValue JsonValueCI(const QJsonObject& json, const QString& key)
{
    // Starts undefined because JsonFindKey does not touch it for an absent key. A key written in
    // two forms still raises.
    QJsonValue value(QJsonValue::Undefined);
    JsonFindKey(json, key, value);
    return value;
}

QByteArray ToJson(const TJsonObject& obj, const TJsonWriteOptions& options)
{
    TJsonWriteFields w(options);
    // Describe is not const because the same list also reads. The cast relies on the writing
    // visitor's methods, which leave the fields they are given unchanged.
    const_cast<TJsonObject&>(obj).Describe(w);
    return w.Take();
}

QString ToJsonText(const TJsonObject& obj, const TJsonWriteOptions& options)
{
    return QString::fromUtf8(ToJson(obj, options));
}

// Fields are assigned in the order Describe lists them. An error in a later field leaves the
// earlier ones already changed, so obj should not be used after EJsonError.
void FromJsonObject(const QJsonObject& json, TJsonObject& obj)
{
    TJsonReadFields r(json);
    obj.Describe(r);
}

void FromJson(const QByteArray& text, TJsonObject& obj)
{
    bool ok = false;
    QString error;
    const QJsonObject json = ParseObject(text, ok, error);
    if (!ok) {
        EJsonError e(QStringLiteral("Ошибка чтения ответа JSON: ") + error);
        // Only the first 1000 bytes of the reply go along with the error, which keeps a long page
        // from being carried whole.
        AddOriginalMessage(e, QString::fromUtf8(text.left(1000)));
        throw e;
    }
    FromJsonObject(json, obj);
}

void FromJson(const QString& text, TJsonObject& obj) { FromJson(text.toUtf8(), obj); }

// Only the parse is quiet. Once the text is an object, a field of the wrong type or a doubled key
// raises EJsonError as in FromJson.
bool TryFromJson(const QByteArray& text, TJsonObject& obj)
{
    bool ok = false;
    QString error;
    const QJsonObject json = ParseObject(text, ok, error);
    if (!ok)
        return false;
    FromJsonObject(json, obj);
    return true;
}

// ---- TJsonWriter ----

TJsonWriter& TJsonWriter::AddRaw(const QString& key, const QByteArray& json)
{
    // The key is quoted but otherwise used as given, without the F rule of Describe. The value
    // goes in unchecked, so it must be complete JSON already; the typed Add overloads see to that
    // before they call here.
    if (!FBody.isEmpty())
        FBody += ',';
    FBody += JsonQuote(key);
    FBody += ':';
    FBody += json;
    return *this;
}

TJsonWriter& TJsonWriter::Add(const QString& key, const QString& value) { return AddRaw(key, JsonQuote(value)); }
TJsonWriter& TJsonWriter::Add(const QString& key, qint64 value) { return AddRaw(key, QByteArray::number(value)); }
TJsonWriter& TJsonWriter::Add(const QString& key, bool value) { return AddRaw(key, value ? "true" : "false"); }
TJsonWriter& TJsonWriter::Add(const QString& key, Money value) { return AddRaw(key, JsonMoney(value)); }
TJsonWriter& TJsonWriter::Add(const QString& key, double value) { return AddRaw(key, JsonDouble(value)); }
TJsonWriter& TJsonWriter::AddNull(const QString& key) { return AddRaw(key, "null"); }

// Builds a fresh text each time and leaves FBody alone, so more keys may be added afterwards.
QByteArray TJsonWriter::Text() const { return "{" + FBody + "}"; }

} // namespace kel::pos
