/*
 * Reads and writes the text form of a release description and compares version numbers. Parsing
 * goes line by line, checks the value of a known key as it is met, and at the end demands that all
 * four keys were seen; the first bad line refuses the whole text. Version texts pass through one
 * parser that turns them into lists of integers, which serves both the validity check and the
 * comparison.
 */
#include "update/UpdateManifest.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace kel::update {
namespace {

// Nine digits give at most 999999999, below the INT_MAX of 2147483647; a tenth could overflow.
constexpr int kMaxPartDigits = 9;   // a part always fits an int

std::optional<QList<int>> parse_version(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<int> parts;
    // split() keeps empty parts, so "3.", ".5" and "3..1" are refused below.
    for (const QString& part : text.split(QLatin1Char('.'))) {
        if (part.isEmpty() || part.size() > kMaxPartDigits)
            return std::nullopt;
        int n = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            n = n * 10 + (c.unicode() - '0');
        }
        parts.append(n);
    }
    return parts;
}

bool is_program_name(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return plain.match(name).hasMatch();
}

} // namespace

bool IsVersionText(const QString& text) { return parse_version(text).has_value(); }

std::optional<bool> IsNewerVersion(const QString& candidate, const QString& installed)
{
    auto theirs = parse_version(candidate);
    auto mine = parse_version(installed);
    if (!theirs || !mine)
        return std::nullopt;
    // Equal lengths make "3" and "3.0" compare as equal, and "3.0.1" against "3.0" becomes {3,0,1}
    // against {3,0,0}, which is newer.
    const qsizetype n = std::max(theirs->size(), mine->size());
    theirs->resize(n, 0);
    mine->resize(n, 0);
    return std::lexicographical_compare(mine->begin(), mine->end(), theirs->begin(), theirs->end());
}

std::optional<UpdateManifest> UpdateManifest::parse(const QByteArray& text)
{
    UpdateManifest m;
    bool seen[4] = {};
    const char* const keys[4] = {"program", "version", "size", "sha256"};
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // The newline that ends the last line leaves an empty piece here.
        if (line.isEmpty())
            continue;
        // The first '=' divides the line; -1 and 0 refuse a line without one or without a key.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        const auto known = std::find_if(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
        if (known == std::end(keys))
            continue;   // a later release may describe more
        const auto i = std::size_t(known - std::begin(keys));
        if (seen[i])
            return std::nullopt;
        seen[i] = true;
        switch (i) {
        case 0:
            m.program = QString::fromUtf8(value);
            if (!is_program_name(m.program))
                return std::nullopt;
            break;
        case 1:
            m.version = QString::fromLatin1(value);
            if (!IsVersionText(m.version))
                return std::nullopt;
            break;
        case 2: {
            // Fifteen digits always fit a qint64, so toLongLong() can't overflow.
            if (value.isEmpty() || value.size() > 15
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            m.size = value.toLongLong();
            break;
        }
        case 3: {
            if (value.size() != 64
                || !std::all_of(value.begin(), value.end(),
                                [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
                return std::nullopt;
            m.sha256 = QByteArray::fromHex(value);
            break;
        }
        }
    }
    if (!std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; }))
        return std::nullopt;
    return m;
}

QByteArray UpdateManifest::text() const
{
    // toHex() writes lower-case digits, the only case parse() accepts.
    return "program=" + program.toUtf8() + "\nversion=" + version.toLatin1() + "\nsize="
        + QByteArray::number(size) + "\nsha256=" + sha256.toHex() + "\n";
}

} // namespace kel::update
