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
// The work one input may cost is bounded, not its time (FuzzWork): a loaded machine stretches
// the time, never the work.
//   kel::test::FuzzWork work;  read(input);
//   if (const std::string over = work.Overrun(input.size()); !over.empty()) ADD_FAILURE() << over;
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <time.h>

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

// The CPU time the calling thread has used, in milliseconds: what other processes on the machine
// take does not count.
inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The work bound of one input of a fuzz or random test, measured from its making to Overrun: the
// thread's CPU time, at most one second and one more per megabyte of input. A reader linear in its
// input stays well below it on any machine under any load (the readers' speed is the benchmarks'
// matter); one that grows faster than its input (nesting, references, repeated elements) passes it
// with the inputs the mutations make.
class FuzzWork {
public:
    static constexpr double BaseMs = 1000;
    static constexpr double MsPerMegabyte = 1000;

    FuzzWork() : start_(ThreadCpuMs()) {}
    double SpentMs() const { return ThreadCpuMs() - start_; }
    static double AllowedMs(std::int64_t bytes) { return BaseMs + MsPerMegabyte * double(bytes) / double(1 << 20); }
    // Empty within the bound, else what the input cost and what it was allowed.
    std::string Overrun(std::int64_t bytes) const
    {
        const double spent = SpentMs();
        if (spent <= AllowedMs(bytes))
            return {};
        return std::to_string(std::llround(spent)) + " ms of CPU time for " + std::to_string(bytes) + " bytes (allowed "
               + std::to_string(std::llround(AllowedMs(bytes))) + " ms)";
    }

private:
    double start_;
};

} // namespace kel::test
