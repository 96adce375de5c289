#pragma once
// Indistinct matching of two texts: the share of their short substrings (up to n bytes) that
// occur in the other text, as a percentage.
#include <string_view>

namespace kel::udf {

// Substrings x[p .. p+l-1], l = 1..n, found byte for byte in y; for each start p the first length
// not found ends the search at p (every longer one contains it).
int CountSubstrings(std::string_view x, std::string_view y, int n);

// 0..100; equal texts give 100 whatever n is; an empty text or n outside 1..10 gives 0.
// Texts are cut to their first 255 bytes first.
int IndistinctMatch(int n, std::string_view a, std::string_view b);

} // namespace kel::udf
