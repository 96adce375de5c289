/*
 * Helpers between the server's raw values and C++: NULL flags, date and time words, and result
 * texts in server-allocated memory.
 */
#include "ibutil.h"

#include <cstring>

namespace kel::udf {

bool IscDescIsNull(const PARAMDSC* desc)
{
    return !desc || !desc->dsc_address || (desc->dsc_flags & DSC_null);
}

void IscDescSetNull(PARAMDSC* desc)
{
    if (desc)
        desc->dsc_flags |= DSC_null;
}

IscTime IscDecodeTime(std::int32_t time)
{
    const std::int32_t s = time / 10000;
    return {std::uint16_t(s / 3600), std::uint16_t((s / 60) % 60), std::uint16_t(s % 60)};
}

IscDate IscDecodeDate(std::int32_t date)
{
    // 64-bit so that any day number, not only the server's range, stays defined.
    const std::int64_t n = std::int64_t(date) + 678882;
    // Years are counted from 1 March, so the leap day falls last. c is the century, y the year in
    // it and m the month from March. Day 0 gives c = 18, y = 58, m = 8 and day 17; adding 3 to m
    // makes it November 1858.
    const std::int64_t c = (4 * n - 1) / 146097;
    std::int64_t d = ((4 * n - 1) - 146097 * c) / 4;
    const std::int64_t y = (4 * d + 3) / 1461;
    d = ((4 * d + 3 - 1461 * y) + 4) / 4;
    const std::int64_t m = (5 * d - 3) / 153;
    const std::int64_t day = ((5 * d - 3 - 153 * m) + 5) / 5;
    std::int64_t year = 100 * c + y;
    std::int64_t month;
    if (m < 10) {
        month = m + 3;
    } else {
        month = m - 9;
        ++year;
    }
    return {std::int32_t(year), std::int16_t(month), std::int16_t(day)};
}

char* ToServerString(std::string_view text)
{
    if (text.empty())
        return nullptr;
    auto* p = static_cast<char*>(ib_util_malloc(long(text.size() + 1)));
    if (!p)
        return nullptr;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

} // namespace kel::udf
