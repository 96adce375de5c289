#pragma once
// The seed and the length of a test that draws its input at random, one set of variables for
// every such program. Under ctest every run takes the test's fixed seed and length, so that a
// failure there repeats. By hand:
//   KEL_FUZZ_SEED=<n>      repeats the run of a printed seed
//   KEL_FUZZ_RANDOM=1      draws a fresh seed (printed), for a longer exploring run
//   KEL_FUZZ_COUNT=<n>     the number of inputs of a run counted in inputs
//   KEL_FUZZ_SECONDS=<s>   the length of a run bounded by time
//   const std::uint64_t seed = kel::test::FuzzSeed(20261215);
//   for (int n = 0; n < kel::test::FuzzCount(400); ++n) ...
//   ADD_FAILURE() << kel::test::FuzzRepeat(seed);
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace kel::test {

inline std::uint64_t FuzzSeed(std::uint64_t fixed)
{
    if (const char* given = std::getenv("KEL_FUZZ_SEED"); given && *given)
        return std::strtoull(given, nullptr, 10);
    if (const char* random = std::getenv("KEL_FUZZ_RANDOM"); random && *random && *random != '0') {
        const std::uint64_t seed = (std::uint64_t(std::random_device{}()) << 32)
                                   ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        std::printf("fresh fuzz seed %llu (KEL_FUZZ_SEED=%llu repeats it)\n", static_cast<unsigned long long>(seed),
                    static_cast<unsigned long long>(seed));
        std::fflush(stdout);
        return seed;
    }
    return fixed;
}

inline int FuzzCount(int fixed)
{
    const char* given = std::getenv("KEL_FUZZ_COUNT");
    return given && *given ? std::atoi(given) : fixed;
}

inline double FuzzSeconds(double fixed)
{
    const char* given = std::getenv("KEL_FUZZ_SECONDS");
    return given && *given ? std::atof(given) : fixed;
}

// What repeats a run by hand: "KEL_FUZZ_SEED=<seed>".
inline std::string FuzzRepeat(std::uint64_t seed) { return "KEL_FUZZ_SEED=" + std::to_string(seed); }

} // namespace kel::test
