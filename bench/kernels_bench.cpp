// Each likelihood entry against the straightforward loop of the oracle, on
// the same data: n rows of p standard normal covariates, coefficients giving
// eta of standard deviation about 0.5, about half the rows censored.
// Reported per call; the "per_row" counter is the time per call divided by n.
//
// Grid: n in {1e4, 1e5, 1e6} x p in {1, 5, 20, 50, 200}, pruned to keep the
// run to minutes and the data below 200 MB: p = 200 not at n = 1e6, and the
// information (work n p^2) at p <= 20 for n = 1e6, at p = 200 only for n = 1e5.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_data.h"
#include "entries.h"
#include "host_double.h"
#include "oracle.h"

namespace {

using bench_data::Data;
using bench_data::data;

enum class Impl { tolvane, oracle };

// One call of the entry (or of its oracle) on fresh zeroed outputs.
template <class Call>
void run(benchmark::State& state, int n, int p, std::size_t out_len, Call call) {
  const Data& d = data(n, p);
  std::vector<double> out(out_len, 0.0);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0);
    host_double::reset();
    call(d, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_row"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void par(benchmark::State& s, Impl impl, int n, int p) {
  run(s, n, p, 1, [&](const Data& d, double* out) {
    if (impl == Impl::tolvane)
      par_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(), out);
    else
      oracle::par_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(), out);
  });
}

void score(benchmark::State& s, Impl impl, int n, int p) {
  run(s, n, p, p, [&](const Data& d, double* out) {
    if (impl == Impl::tolvane)
      score_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(), out);
    else
      oracle::score_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(),
                        out);
  });
}

void info(benchmark::State& s, Impl impl, int n, int p) {
  run(s, n, p, std::size_t(p) * p, [&](const Data& d, double* out) {
    if (impl == Impl::tolvane)
      info_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(), out);
    else
      oracle::info_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(),
                       out);
  });
}

void likscore(benchmark::State& s, Impl impl, int n, int p) {
  run(s, n, p, 2 * std::size_t(p) + 2, [&](const Data& d, double* out) {
    if (impl == Impl::tolvane)
      likscore_lik(d.beta.data(), d.beta2.data(), &d.p, d.status.data(), &d.n, d.x.data(), out);
    else
      oracle::likscore_lik(d.beta.data(), d.beta2.data(), d.p, d.status.data(), d.n, d.x.data(),
                           out);
  });
}

using Bench = void (*)(benchmark::State&, Impl, int, int);

bool in_grid(const std::string& entry, int n, int p) {
  if (p == 200 && n == 1000000) return false;
  if (entry == "info_lik") return n == 1000000 ? p <= 20 : (p < 200 || n == 100000);
  return true;
}

void register_grid() {
  const std::pair<const char*, Bench> entries[] = {
      {"par_lik", par}, {"score_lik", score}, {"likscore_lik", likscore}, {"info_lik", info}};
  const int ns[] = {10000, 100000, 1000000};
  const int ps[] = {1, 5, 20, 50, 200};
  for (int n : ns)  // data sets are built once per (n, p): keep them outermost
    for (int p : ps)
      for (const auto& [entry, fn] : entries) {
        if (!in_grid(entry, n, p)) continue;
        for (Impl impl : {Impl::tolvane, Impl::oracle}) {
          const std::string name = std::string(entry) + "/" +
                                   (impl == Impl::tolvane ? "tolvane" : "oracle") +
                                   "/n:" + std::to_string(n) + "/p:" + std::to_string(p);
          auto* b = benchmark::RegisterBenchmark(name.c_str(), fn, impl, n, p);
          b->Unit(benchmark::kMillisecond)->UseRealTime();
          // The slowest cells (seconds per call) are timed a few times only.
          const double work = double(n) * p * (std::string(entry) == "info_lik" ? p : 1);
          if (work > 2e8) b->Iterations(impl == Impl::oracle ? 1 : 3);
        }
      }
}

}  // namespace

int main(int argc, char** argv) {
  register_grid();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
