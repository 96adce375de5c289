/*
 * Keeps an ini file as a list of lines, each with its original bytes, its line end and its decoded
 * text. Parsing detects the encoding, cuts the lines and builds an index of sections as ranges of
 * line numbers; lookups scan those ranges and classify each line again. Reads use the text, while
 * output joins the bytes, so a line that was not edited goes back exactly as it came. An edit must
 * therefore update text and bytes together, and one that adds lines must rebuild the index.
 * Changes stay in memory until a save succeeds.
 */
#include "ini/IniFile.h"

#include "text/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kel {

namespace {

enum class Kind { Blank, Comment, Header, Entry, Other };

struct Parsed {
    Kind kind = Kind::Blank;
    QString name;      // section name for Header, key name for Entry (trimmed)
    qsizetype eq = -1; // position of the '=' of an Entry
};

// Decides what one line is; the order of the tests matters. "[a=b]" is a header although it holds
// '=', and ";x=1" is a comment. "=5" has no name before the '=' and ends up as Other, like a bare
// line.
Parsed classify(const QString& text)
{
    Parsed p;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return p;
    if (t.startsWith(u';') || t.startsWith(u'#')) {
        p.kind = Kind::Comment;
        return p;
    }
    if (t.startsWith(u'[')) {
        p.kind = Kind::Header;
        const qsizetype close = t.indexOf(u']');
        // A header without ']' takes the rest of the line as its name, and text after ']' is
        // ignored: "[Db" and "[Db] x" both give "Db".
        p.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return p;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq >= 0) {
        p.name = text.left(eq).trimmed();
        if (!p.name.isEmpty()) {
            p.kind = Kind::Entry;
            p.eq = eq;
            return p;
        }
    }
    p.kind = Kind::Other;
    return p;
}

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

bool isQuoted(const QString& v)
{
    // The size test keeps a lone quote from counting as its own pair. Both ends must be the same
    // character, so "a' is not quoted.
    return v.size() >= 2 && isQuote(v.front()) && v.front() == v.back();
}

// What GetPrivateProfileString returns for the text after '='.
QString cook(const QString& raw)
{
    // Trimming comes before unquoting, so spaces inside the quotes survive. Only one pair goes:
    // ""a"" reads as "a" with its quotes.
    QString v = raw.trimmed();
    if (isQuoted(v))
        v = v.mid(1, v.size() - 2);
    return v;
}

// Quotes a value only when reading it back would otherwise change it.
QString quoteIfNeeded(const QString& v)
{
    // A value that already has quotes gets a second pair, since cook() would otherwise strip the
    // ones that belong to it.
    if (v != v.trimmed() || isQuoted(v))
        return u'"' + v + u'"';
    return v;
}

bool equalNames(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// parse() cuts the mark off and toBytes() puts it back through this function, so the stored lines
// never contain it.
QByteArray bomOf(IniFile::Encoding e)
{
    switch (e) {
    case IniFile::Encoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF", 3);
    case IniFile::Encoding::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case IniFile::Encoding::Utf16BE: return QByteArray("\xFE\xFF", 2);
    default: return {};
    }
}

bool isUtf16(IniFile::Encoding e)
{
    return e == IniFile::Encoding::Utf16LE || e == IniFile::Encoding::Utf16BE;
}

QStringConverter::Encoding qtEncoding(IniFile::Encoding e)
{
    switch (e) {
    case IniFile::Encoding::Utf16LE: return QStringConverter::Utf16LE;
    case IniFile::Encoding::Utf16BE: return QStringConverter::Utf16BE;
    default: return QStringConverter::Utf8;
    }
}

// Plain ASCII is valid UTF-8 as well, so validity alone cannot tell the encodings apart. Without a
// high byte the file keeps the Windows-1251 default.
bool hasHighBytes(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

bool isValidUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The conversion runs when the result is assigned to a QString; without this variable
    // hasError() would have nothing to report.
    QString s = dec.decode(bytes);
    return !dec.hasError();
}

} // namespace

QString IniFile::decode(const QByteArray& raw) const
{
    switch (m_encoding) {
    case Encoding::Cp1251:
        return kel::fromCp1251(raw);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return QString::fromUtf8(raw);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        // A U+FEFF inside the file is text, not a byte-order mark.
        QStringDecoder dec(qtEncoding(m_encoding), QStringConverter::Flag::ConvertInitialBom);
        return dec.decode(raw);
    }
    }
    return {};
}

QByteArray IniFile::encode(const QString& text) const
{
    switch (m_encoding) {
    case Encoding::Cp1251:
        return kel::toCp1251(text);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return text.toUtf8();
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        // The default flags write no byte-order mark. This runs once for each edited line, so a
        // mark here would land in the middle of the file.
        QStringEncoder enc(qtEncoding(m_encoding), QStringConverter::Flag::Default);
        return enc.encode(text);
    }
    }
    return {};
}

// Splits the bytes before decoding them, so that each line keeps its own exact bytes and line end,
// even in a file with mixed line ends.
IniFile IniFile::parse(const QByteArray& bytes, const QString& fileName)
{
    IniFile ini;
    ini.m_fileName = fileName;

    QByteArrayView body(bytes);
    if (body.startsWith(QByteArrayView("\xEF\xBB\xBF", 3))) {
        ini.m_encoding = Encoding::Utf8Bom;
        body = body.sliced(3);
    } else if (body.startsWith(QByteArrayView("\xFF\xFE", 2))) {
        ini.m_encoding = Encoding::Utf16LE;
        body = body.sliced(2);
    } else if (body.startsWith(QByteArrayView("\xFE\xFF", 2))) {
        ini.m_encoding = Encoding::Utf16BE;
        body = body.sliced(2);
    } else if (hasHighBytes(body) && isValidUtf8(body)) {
        // Edited on Linux without a byte-order mark. Russian text in Windows-1251 is
        // practically never valid UTF-8, so this cannot misread a Windows file.
        ini.m_encoding = Encoding::Utf8;
    }

    const qsizetype unit = isUtf16(ini.m_encoding) ? 2 : 1;
    const bool be = ini.m_encoding == Encoding::Utf16BE;
    // Reads one whole code unit. In UTF-16 a single 0x0A byte proves nothing: U+010A is stored as
    // 0A 01 in little-endian order and is not a line feed.
    auto unitAt = [&](qsizetype i) -> char16_t {
        const auto b0 = static_cast<unsigned char>(body[i]);
        if (unit == 1)
            return b0;
        const auto b1 = static_cast<unsigned char>(body[i + 1]);
        return be ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0);
    };

    bool eolSeen = false;
    qsizetype start = 0;
    // The bound leaves out an odd last byte of a UTF-16 file, so unitAt() never reads past the
    // end. That byte still goes into the last line's raw bytes.
    for (qsizetype i = 0; i + unit <= body.size(); i += unit) {
        if (unitAt(i) != u'\n')
            continue;
        qsizetype contentEnd = i;
        // The length test makes sure the '\r' belongs to this line and not to whatever lies before
        // its start.
        const bool cr = contentEnd - start >= unit && unitAt(contentEnd - unit) == u'\r';
        if (cr)
            contentEnd -= unit;
        // The first line end sets the style for new lines; a file without one keeps the CRLF
        // default.
        if (!eolSeen) {
            ini.m_eol = cr ? QStringLiteral("\r\n") : QStringLiteral("\n");
            eolSeen = true;
        }
        Line line;
        line.raw = body.sliced(start, contentEnd - start).toByteArray();
        // For "a\r\n" start is 0, i is 2 and contentEnd is 1, so the content is "a" and the line
        // end is the 2 bytes from position 1.
        line.eol = body.sliced(contentEnd, i + unit - contentEnd).toByteArray();
        line.text = ini.decode(line.raw);
        ini.m_lines.append(std::move(line));
        start = i + unit;
    }
    // Only text after the last line feed makes a further line; a file that ends in a line feed
    // gets no empty one.
    if (start < body.size()) {
        Line line;
        line.raw = body.sliced(start).toByteArray();
        line.text = ini.decode(line.raw);
        ini.m_lines.append(std::move(line));
    }
    ini.reindex();
    return ini;
}

std::optional<IniFile> IniFile::load(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        // The name is kept, so a later save() creates the file at this path.
        IniFile ini;
        ini.m_fileName = path;
        return ini;
    }
    if (info.isDir()) {
        if (error)
            *error = QStringLiteral("%1 is a folder, not an ini file").arg(path);
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    // readAll() does not report failure itself. Without this test a partly read file would be
    // taken as complete, and saving it would lose the rest.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    IniFile ini = parse(bytes, path);
    ini.m_exists = true;
    return ini;
}

// Each section runs to the end of the file until the next header cuts it short: for "[A]", "x=1",
// "[B]", "y=2" the ranges are 0 to 2 and 2 to 4, ends excluded. Lines before the first header
// belong to no section. Repeated sections are all indexed.
void IniFile::reindex()
{
    m_sections.clear();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Parsed p = classify(m_lines[i].text);
        if (p.kind != Kind::Header)
            continue;
        if (!m_sections.isEmpty())
            m_sections.back().end = i;
        m_sections.append(Section{p.name, i, m_lines.size()});
    }
}

// The pointer leads into m_sections and is valid only until the next reindex().
const IniFile::Section* IniFile::findSection(const QString& name) const
{
    const QString wanted = name.trimmed();
    for (const Section& s : m_sections)
        if (equalNames(s.name, wanted))
            return &s;
    return nullptr;
}

qsizetype IniFile::findKeyLine(const Section& s, const QString& key) const
{
    const QString wanted = key.trimmed();
    for (qsizetype i = s.header + 1; i < s.end; ++i) {
        const Parsed p = classify(m_lines[i].text);
        if (p.kind == Kind::Entry && equalNames(p.name, wanted))
            return i;
    }
    return -1;
}

QString IniFile::readRaw(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = findSection(section);
    if (!s)
        return def;
    const qsizetype i = findKeyLine(*s, key);
    if (i < 0)
        return def;
    const QString& text = m_lines[i].text;
    // Cuts at the first '=', so "a=b=c" gives "b=c". The '=' is certain to be there because only
    // Entry lines are found.
    return text.mid(text.indexOf(u'=') + 1);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    // Testing for the key first returns the default untouched; passing it through readRaw() would
    // trim and unquote it.
    if (!hasKey(section, key))
        return def;
    return cook(readRaw(section, key));
}

int IniFile::readInt(const QString& section, const QString& key, int def) const
{
    if (!hasKey(section, key))
        return def;
    bool ok = false;
    // "12 px" and 3000000000 both leave ok false. Quotes are already gone, so "12" in quotes reads
    // as 12.
    const int v = readString(section, key).toInt(&ok, 10);
    return ok ? v : def;
}

bool IniFile::hasSection(const QString& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    return s && findKeyLine(*s, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section& s : m_sections)
        if (findSection(s.name) == &s)
            out.append(s.name);
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    const Section* s = findSection(section);
    if (!s)
        return out;
    for (qsizetype i = s->header + 1; i < s->end; ++i) {
        const Parsed p = classify(m_lines[i].text);
        if (p.kind == Kind::Entry && !out.contains(p.name, Qt::CaseInsensitive))
            out.append(p.name);
    }
    return out;
}

// Unlike keys(), this keeps repeated names, since the lines may form a list.
QStringList IniFile::sectionLines(const QString& section) const
{
    QStringList out;
    const Section* s = findSection(section);
    if (!s)
        return out;
    for (qsizetype i = s->header + 1; i < s->end; ++i) {
        const Kind k = classify(m_lines[i].text).kind;
        if (k == Kind::Entry || k == Kind::Other)
            out.append(m_lines[i].text);
    }
    return out;
}

// Does not rebuild the index or mark the file as modified; the caller must do both after its last
// insertion.
void IniFile::insertLine(qsizetype at, const QString& text)
{
    Line line;
    line.text = text;
    line.raw = encode(text);
    const QByteArray eol = encode(m_eol);
    if (at > 0 && m_lines[at - 1].eol.isEmpty()) {
        // Only the last line can lack a line end; the new line inherits that.
        m_lines[at - 1].eol = eol;
    } else {
        line.eol = eol;
    }
    m_lines.insert(at, std::move(line));
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value,
                          QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    auto hasBreak = [](const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); };

    // These names would not read back: "a]b" would come back as "a", and a key with '=' would be
    // cut at it. All checks come before the first change, so a failure leaves the object as it
    // was.
    if (sec.isEmpty() || sec.contains(u']') || hasBreak(sec))
        return fail(QStringLiteral("invalid section name \"%1\"").arg(section));
    if (k.isEmpty() || k.contains(u'=') || hasBreak(k) || k.startsWith(u'[') || k.startsWith(u';')
        || k.startsWith(u'#'))
        return fail(QStringLiteral("invalid key name \"%1\"").arg(key));
    if (hasBreak(value))
        return fail(QStringLiteral("the value of %1 contains a line break").arg(k));
    if (m_encoding == Encoding::Cp1251) {
        const QString all = sec + k + value;
        // Converts to Windows-1251 and back; a character without a place there does not survive
        // the round trip. The other encodings cover all of Unicode and need no test.
        if (kel::fromCp1251(kel::toCp1251(all)) != all)
            return fail(QStringLiteral("[%1] %2: the value has characters Windows-1251 cannot hold")
                            .arg(sec, k));
    }

    if (const Section* s = findSection(sec)) {
        const qsizetype at = findKeyLine(*s, k);
        if (at >= 0) {
            Line& line = m_lines[at];
            const qsizetype eq = line.text.indexOf(u'=');
            const QString oldRaw = line.text.mid(eq + 1);
            // Compares the value as a reader would see it, so writing the same value does not set
            // the modified flag either.
            if (cook(oldRaw) == value)
                return true;  // leave the line's bytes exactly as they are
            // Keeps the white space after '='. For Path = 'a' and the new value b, lead is one
            // space and the old quotes are reused, giving Path = 'b'.
            QString lead;
            for (QChar c : oldRaw) {
                if (!c.isSpace())
                    break;
                lead += c;
            }
            const QString oldValue = oldRaw.trimmed();
            QString stored = isQuoted(oldValue) ? oldValue.front() + value + oldValue.front()
                                                : quoteIfNeeded(value);
            // An empty value drops the lead as well, so the line ends right after '='. No reindex
            // is needed, as no line moves.
            line.text = line.text.left(eq + 1) + (stored.isEmpty() ? QString() : lead + stored);
            line.raw = encode(line.text);
            m_modified = true;
            return true;
        }
        // Goes after the last entry or bare line, so blank lines and comments before the next
        // header stay below the new key. A section without entries gets it right under its header.
        qsizetype insertAt = s->header + 1;
        for (qsizetype i = s->header + 1; i < s->end; ++i) {
            const Kind kind = classify(m_lines[i].text).kind;
            if (kind == Kind::Entry || kind == Kind::Other)
                insertAt = i + 1;
        }
        insertLine(insertAt, k + u'=' + quoteIfNeeded(value));
    } else {
        // Sets the new section off with one blank line, unless the file is empty or already ends
        // with a blank line.
        if (!m_lines.isEmpty() && classify(m_lines.back().text).kind != Kind::Blank)
            insertLine(m_lines.size(), QString());
        insertLine(m_lines.size(), u'[' + sec + u']');
        insertLine(m_lines.size(), k + u'=' + quoteIfNeeded(value));
    }
    reindex();
    m_modified = true;
    return true;
}

bool IniFile::writeInt(const QString& section, const QString& key, int value, QString* error)
{
    return writeString(section, key, QString::number(value), error);
}

QByteArray IniFile::toBytes() const
{
    QByteArray out = bomOf(m_encoding);
    for (const Line& line : m_lines) {
        out += line.raw;
        out += line.eol;
    }
    return out;
}

bool IniFile::save(QString* error)
{
    return saveAs(m_fileName, error);
}

bool IniFile::saveAs(const QString& path, QString* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("the ini file has no name to save to");
        return false;
    }
    // The data goes to a temporary file that replaces the target only in commit(), so a failed
    // write leaves the old file in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = toBytes();
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        f.cancelWriting();
        return false;
    }
    // State changes only after success: a failed save stays modified, and a successful one makes
    // this path the target of later save() calls.
    m_fileName = path;
    m_exists = true;
    m_modified = false;
    return true;
}

} // namespace kel
