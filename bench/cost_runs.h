// Fixed runs for bench/registry_cost.sh, which counts their instructions with callgrind:
// "Cost/<name>/iterations:N" and ":2N", whose difference leaves out the set-up.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace tovix::bench {

inline bool RegisterCostRuns(const std::string& name, void (*run)(benchmark::State&), int n) {
  for (int iterations : {n, 2 * n})
    benchmark::RegisterBenchmark(("Cost/" + name).c_str(), run)->Iterations(iterations);
  return true;
}

}  // namespace tovix::bench
