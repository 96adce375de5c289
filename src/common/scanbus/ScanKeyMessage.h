#pragma once
// One keyboard message as a scanner sender posts it to a window: key-down or key-up of a
// virtual key (45 Insert, 13 Enter, 119 F8, 123 F12), or one UTF-16 unit of typed text
// (29 is the group separator).
#include <QList>
#include <QString>

namespace kel {

struct ScanKeyMessage {
    enum Kind { Down, Up, Char };
    Kind kind = Char;
    int code = 0;

    friend bool operator==(const ScanKeyMessage&, const ScanKeyMessage&) = default;
};

inline constexpr int VkInsert = 45;
inline constexpr int VkReturn = 13;
inline constexpr int VkF8 = 119;
inline constexpr int VkF12 = 123;
inline constexpr int CharGS = 29;

// The keystrokes of one scan: prefix key down and up, one character message per UTF-16 unit
// of text, Enter down and up.
QList<ScanKeyMessage> ScanKeysForCode(const QString& text, int prefixKey = VkInsert);

} // namespace kel
