// A vendor's library as the judge meets it: one that needs a neighbour in its own folder.
#if defined(KEL_BENCH_NEIGHBOUR)
extern "C" __attribute__((visibility("default"))) int KelBenchNeighbour() { return 1; }
#else
extern "C" int KelBenchNeighbour();
extern "C" __attribute__((visibility("default"))) int KelBenchVendor() { return KelBenchNeighbour() + 1; }
#endif
