// The fixed cost of a small fit in compiled code: the whole Newton fit
// (newton_fit.h: the start, the columns' roles, the iteration with its
// Cholesky solves, the variance) beside one of its passes at the same
// size, n = 100 to 10,000 rows of p = 3 and 10 standard normal covariates
// (bench_data.h), Breslow's ties, one thread. The fit's time less its
// passes' (passes per fit times the pass's time) is what the fit adds to
// them. Run with --benchmark_enable_random_interleaving=true so that the
// two take turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_data.h"
#include "fit/newton_fit.h"
#include "fit/newton_pass.h"

namespace {

using tolvane::index_t;

struct Rows {
  tolvane::SortedRows rows;
  std::vector<double> scratch;
};

Rows rows_of(const bench_data::Data& d) {
  return Rows{tolvane::SortedRows{d.n, d.p, d.x.data(), d.status.data(), d.offset.data()},
              std::vector<double>(tolvane::newton_scratch_doubles(d.n, d.p, tolvane::Ties::breslow, 1))};
}

void evaluate(Rows& r, tolvane::NewtonPoint& at) {
  at.loglik = 0.0;
  std::fill(at.score.begin(), at.score.end(), 0.0);
  std::fill(at.info.begin(), at.info.end(), 0.0);
  tolvane::newton_pass(r.rows, tolvane::Ties::breslow, at.gamma.data(), r.scratch.data(), 1,
                       &at.loglik, at.score.data(), at.info.data());
}

void one_pass(benchmark::State& state, int n, int p) {
  const bench_data::Data& d = bench_data::data(n, p);
  Rows r = rows_of(d);
  tolvane::NewtonPoint at = tolvane::newton_point(d.beta.data(), p);
  for (auto _ : state) {
    evaluate(r, at);
    benchmark::DoNotOptimize(at.info.data());
    benchmark::ClobberMemory();
  }
}

void whole_fit(benchmark::State& state, int n, int p) {
  const bench_data::Data& d = bench_data::data(n, p);
  Rows r = rows_of(d);
  const std::vector<int> constant(p, 0);
  const std::vector<double> spread(p, 1.0), init(p, 0.0);
  const tolvane::FitSettings settings{tolvane::NewtonSettings{1e-9, 20}, 1.8189894035458565e-12,
                                      3.1622776601683795e-05};
  long passes = 0;
  const tolvane::Evaluate count_and_evaluate = [&](tolvane::NewtonPoint& at) {
    ++passes;
    evaluate(r, at);
  };
  for (auto _ : state) {
    const tolvane::NewtonFit fit =
        tolvane::newton_fit(count_and_evaluate, init.data(), p, constant.data(), spread.data(),
                            settings);
    benchmark::DoNotOptimize(fit.wald);
  }
  state.counters["passes"] = double(passes) / double(state.iterations());
}

// Registered before main() runs, as BENCHMARK() registers.
const bool kRegistered = [] {
  for (int p : {3, 10})
    for (int n : {100, 200, 1000, 10000}) {
      const std::string cell = "/n:" + std::to_string(n) + "/p:" + std::to_string(p);
      benchmark::RegisterBenchmark(("one_pass" + cell).c_str(), one_pass, n, p)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("whole_fit" + cell).c_str(), whole_fit, n, p)
          ->Unit(benchmark::kMicrosecond);
    }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
