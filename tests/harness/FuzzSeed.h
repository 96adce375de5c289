#pragma once
// The seed of a test that draws its input at random. Under ctest every run takes the test's fixed
// seed, so that a failure there repeats; the variable named repeats a printed seed by hand; with
// KEL_FUZZ_RANDOM set (a longer exploring run outside ctest) each run draws a fresh seed.
//   const std::uint64_t seed = kel::test::FuzzSeed("KEL_TAGFUNC_SEED", 20261215);
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace kel::test {

inline std::uint64_t FuzzSeed(const char* variable, std::uint64_t fixed)
{
    if (const char* given = std::getenv(variable); given && *given)
        return std::strtoull(given, nullptr, 10);
    if (const char* random = std::getenv("KEL_FUZZ_RANDOM"); random && *random && *random != '0')
        return (std::uint64_t(std::random_device{}()) << 32)
               ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return fixed;
}

} // namespace kel::test
