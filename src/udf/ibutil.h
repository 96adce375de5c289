#pragma once
// What every external function shares: descriptor NULL helpers, the server's date and time
// words, and texts handed to the server in memory it frees itself.
#include <ibase.h>

#include <cstdint>
#include <string_view>

// The server's allocator for FREE_IT results (libib_util, set up by the engine).
extern "C" void* ib_util_malloc(long size);

namespace kel::udf {

// Firebird's internal type codes as they appear in PARAMDSC::dsc_dtype.
namespace dtype {
constexpr unsigned char shortInt = 8;
constexpr unsigned char longInt = 9;
constexpr unsigned char quad = 10;
constexpr unsigned char real = 11;
constexpr unsigned char doublePrecision = 12;
constexpr unsigned char dFloat = 13;
constexpr unsigned char int64 = 19;
} // namespace dtype

bool IscDescIsNull(const PARAMDSC* desc);
void IscDescSetNull(PARAMDSC* desc);

struct IscTime {
    std::uint16_t hour = 0, minute = 0, second = 0;
};
struct IscDate {
    std::int32_t year = 0;
    std::int16_t month = 0, day = 0;
};
IscTime IscDecodeTime(std::int32_t time);   // whole seconds; ten-thousandths dropped
IscDate IscDecodeDate(std::int32_t date);   // day 0 = 17 November 1858, proleptic Gregorian

// NULL (a null pointer) for an empty text, otherwise a NUL-terminated copy from ib_util_malloc.
// The server's allocator may throw its own exception; it passes through untouched.
char* ToServerString(std::string_view text);

} // namespace kel::udf
