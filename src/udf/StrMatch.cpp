/*
 * Scores how alike two texts are by counting, in both directions, the short substrings of one that
 * occur in the other.
 */
#include "StrMatch.h"

#include <algorithm>
#include <cmath>

namespace kel::udf {

int CountSubstrings(std::string_view x, std::string_view y, int n)
{
    int count = 0;
    for (std::size_t p = 0; p < x.size(); ++p) {
        for (int l = 1; l <= n && p + std::size_t(l) <= x.size(); ++l) {
            if (y.find(x.substr(p, std::size_t(l))) == std::string_view::npos)
                break;
            ++count;
        }
    }
    return count;
}

int IndistinctMatch(int n, std::string_view a, std::string_view b)
{
    constexpr std::size_t kMaxLength = 255;
    a = a.substr(0, std::min(a.size(), kMaxLength));
    b = b.substr(0, std::min(b.size(), kMaxLength));
    if (a == b)
        return 100;
    if (a.empty() || b.empty())
        return 0;
    if (n < 1 || n > 10)
        return 0;
    long total = 0;
    // Adds up the substrings of length i + 1 in both texts. For "abc" and "abd" with n = 2 that is
    // 6 + 4 = 10; three are found each way, giving 60.
    for (int i = 0; i < n; ++i)
        total += std::max(0L, long(a.size() + b.size()) - 2L * i);
    const long c = CountSubstrings(a, b, n) + CountSubstrings(b, a, n);
    const long percent = long(std::floor(double(c) * 100.0 / double(total) + 0.5));
    return int(std::min(percent, 100L));
}

} // namespace kel::udf
