#pragma once
// How GoogleTest prints Qt's texts in a failure: a QString (and a QStringList's items) as its
// text in quotes, a QByteArray as its text where it is UTF-8, never as a dump of the object's
// bytes. Line breaks, tabs, quotes and other control characters are written as escapes, so a
// "\r\n" that differs shows. Every test program includes this header before its own sources
// (kel_test_printers in cmake/KelTest.cmake).
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <ostream>
#include <string>

namespace kel::test {

// One character of a printed text: escaped when it is a control character, a quote or a
// backslash; as UTF-8 otherwise.
inline void PrintEscaped(char32_t c, std::string& out)
{
    switch (c) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
        out += hex;
        return;
    }
    out += QString::fromUcs4(&c, 1).toStdString();
}

inline std::string QuotedText(const QString& s)
{
    std::string out = "\"";
    for (const char32_t c : s.toUcs4())
        PrintEscaped(c, out);
    return out + "\"";
}

// Bytes that are UTF-8 print as text; other bytes above 0x7F as \xHH escapes.
inline std::string QuotedBytes(const QByteArray& b)
{
    if (QString::fromUtf8(b).toUtf8() == b)
        return QuotedText(QString::fromUtf8(b));
    std::string out = "\"";
    for (const char ch : b) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(u));
            out += hex;
        } else {
            PrintEscaped(char32_t(u), out);
        }
    }
    return out + "\"";
}

} // namespace kel::test

// Found by GoogleTest through the argument's namespace (Qt's classes are in the global one).
inline void PrintTo(const QString& s, std::ostream* os) { *os << kel::test::QuotedText(s); }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << kel::test::QuotedBytes(b); }
