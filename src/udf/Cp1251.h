#pragma once
// Letter case of Windows-1251 text: the Latin letters and every Cyrillic letter of the code page,
// paired as Windows pairs them. No locale is consulted: the server's locale is not ours to trust.
#include <array>
#include <cstdint>

namespace kel::udf::cp1251 {

namespace detail {

// Upper-case byte, lower-case byte: the Cyrillic pairs outside the contiguous А..я block.
inline constexpr std::uint8_t kPairs[][2] = {
    {0x80, 0x90}, // Ђ ђ
    {0x81, 0x83}, // Ѓ ѓ
    {0x8A, 0x9A}, // Љ љ
    {0x8C, 0x9C}, // Њ њ
    {0x8D, 0x9D}, // Ќ ќ
    {0x8E, 0x9E}, // Ћ ћ
    {0x8F, 0x9F}, // Џ џ
    {0xA1, 0xA2}, // Ў ў
    {0xA3, 0xBC}, // Ј ј
    {0xA5, 0xB4}, // Ґ ґ
    {0xA8, 0xB8}, // Ё ё
    {0xAA, 0xBA}, // Є є
    {0xAF, 0xBF}, // Ї ї
    {0xB2, 0xB3}, // І і
    {0xBD, 0xBE}, // Ѕ ѕ
};

struct Tables {
    std::array<std::uint8_t, 256> upper{};
    std::array<std::uint8_t, 256> lower{};
    std::array<bool, 256> isUpper{};
    std::array<bool, 256> isLower{};
};

constexpr Tables makeTables()
{
    Tables t;
    for (int c = 0; c < 256; ++c) {
        t.upper[c] = std::uint8_t(c);
        t.lower[c] = std::uint8_t(c);
    }
    const auto pair = [&t](int up, int low) {
        t.upper[low] = std::uint8_t(up);
        t.lower[up] = std::uint8_t(low);
        t.isUpper[up] = true;
        t.isLower[low] = true;
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDF; ++c)
        pair(c, c + 32);
    for (const auto& p : kPairs)
        pair(p[0], p[1]);
    return t;
}

inline constexpr Tables kTables = makeTables();

} // namespace detail

constexpr unsigned char toUpper(unsigned char c) { return detail::kTables.upper[c]; }
constexpr unsigned char toLower(unsigned char c) { return detail::kTables.lower[c]; }
constexpr bool isUpper(unsigned char c) { return detail::kTables.isUpper[c]; }
constexpr bool isLower(unsigned char c) { return detail::kTables.isLower[c]; }
constexpr bool isLetter(unsigned char c) { return isUpper(c) || isLower(c); }

} // namespace kel::udf::cp1251
