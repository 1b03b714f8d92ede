// The Newton pass (log-likelihood, score and information in one backward
// pass) against the three entries par_lik, score_lik and info_lik called one
// after the other, on the same data in the same process: n rows of p
// standard normal covariates, about half censored, no ties; and the pass on
// many small strata (pairs, and strata of 10 rows) and on large tie groups
// (Breslow and Efron); and the pass on 1 to 8 threads; each in both forms
// of the information. Run with
// --benchmark_enable_random_interleaving=true so that they take turns.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_data.h"
#include "entries.h"
#include "host_double.h"
#include "fit/cross_products.h"
#include "kernels/isa_dispatch.h"
#include "fit/newton_pass.h"

namespace {

using bench_data::Data;
using bench_data::data;

void per_row(benchmark::State& state, int n) {
  state.counters["per_row"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void three_entries(benchmark::State& state, int n, int p) {
  const Data& d = data(n, p);
  std::vector<double> ll(1), score(p), info(std::size_t(p) * p);
  for (auto _ : state) {
    ll[0] = 0.0;
    std::fill(score.begin(), score.end(), 0.0);
    std::fill(info.begin(), info.end(), 0.0);
    host_double::reset();
    par_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(), ll.data());
    score_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(),
              score.data());
    info_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(), info.data());
    benchmark::DoNotOptimize(info.data());
    benchmark::ClobberMemory();
  }
  per_row(state, n);
}

// Ends of runs of `rows` rows, or none (nullptr: the trivial layout).
std::vector<int> runs_of(int n, int rows) {
  std::vector<int> ends;
  if (rows > 0)
    for (int e = rows; e <= n; e += rows) ends.push_back(e);
  return ends;
}

const int* or_null(const std::vector<int>& v) { return v.empty() ? nullptr : v.data(); }

// stratum_rows > 0: strata of that many rows; group_rows > 0: groups of
// that many tied rows (about half of them events), each row a group of its
// own otherwise.
void newton_pass(benchmark::State& state, int n, int p, int stratum_rows, int group_rows,
                 tolvane::Ties ties, int threads, tolvane::InformationForm form) {
  const Data& d = data(n, p);
  const std::vector<int> strata = runs_of(n, stratum_rows), groups = runs_of(n, group_rows);
  const tolvane::SortedRows rows{n,
                                 p,
                                 d.x.data(),
                                 d.status.data(),
                                 d.offset.data(),
                                 nullptr,
                                 or_null(groups),
                                 groups.empty() ? n : tolvane::index_t(groups.size()),
                                 or_null(strata),
                                 tolvane::index_t(strata.size())};
  std::vector<double> scratch(tolvane::newton_scratch_doubles(n, p, ties, threads, form));
  std::vector<double> score(p), info(std::size_t(p) * p);
  for (auto _ : state) {
    double ll = 0.0;
    std::fill(score.begin(), score.end(), 0.0);
    std::fill(info.begin(), info.end(), 0.0);
    tolvane::newton_pass(rows, ties, form, d.beta.data(), scratch.data(), threads, &ll,
                         score.data(), info.data());
    benchmark::DoNotOptimize(ll);
    benchmark::DoNotOptimize(info.data());
    benchmark::ClobberMemory();
  }
  per_row(state, n);
}

// One part of the pass alone: the rows' weighted cross-products sum c x x'
// (the upper triangle, one thread) over the n rows of the sorted copy, read
// from memory, with weights in (0, 1].
void row_products(benchmark::State& state, int n, int p) {
  const Data& d = data(n, p);
  std::vector<double> c(n);
  for (int i = 0; i < n; ++i) c[i] = 1.0 / (1.0 + (i % 7));
  for (auto _ : state) {
    tolvane::run_best([&] {
      tolvane::CrossProducts products(p, 0, p);
      products.add_rows(d.x.data(), n, n, c.data());
      benchmark::DoNotOptimize(products.sums());
    });
    benchmark::ClobberMemory();
  }
  per_row(state, n);
}

// The pass in both forms of the information, taking turns with the rest.
const std::pair<const char*, tolvane::InformationForm> kForms[] = {
    {"direct", tolvane::InformationForm::direct},
    {"cross_products", tolvane::InformationForm::cross_products}};

void add_pass(const std::string& name, int n, int p, int stratum_rows, int group_rows,
              tolvane::Ties ties, int threads) {
  for (const auto& [form_name, form] : kForms)
    benchmark::RegisterBenchmark((name + "/" + form_name).c_str(), newton_pass, n, p,
                                 stratum_rows, group_rows, ties, threads, form)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void register_all() {
  for (int n : {100000, 1000000})
    for (int p : {5, 20, 50}) {
      if (n == 1000000 && p == 50) continue;
      const std::string cell = "/n:" + std::to_string(n) + "/p:" + std::to_string(p);
      benchmark::RegisterBenchmark(("three_entries" + cell).c_str(), three_entries, n, p)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      add_pass("newton_pass" + cell, n, p, 0, 0, tolvane::Ties::efron, 1);
      benchmark::RegisterBenchmark(("row_products" + cell).c_str(), row_products, n, p)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  // The rows' cross-products on 10,000 rows, held in the second-level cache.
  for (int p : {5, 20, 50})
    benchmark::RegisterBenchmark(("row_products/n:10000/p:" + std::to_string(p)).c_str(),
                                 row_products, 10000, p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  // Tie groups of 1000 rows (about 500 events each), p = 20: Efron's layers
  // against Breslow, the layered rows of the .C entries would add
  // sum d(d - 1), about 250 million rows per million.
  for (const auto& [name, ties] :
       {std::pair<const char*, tolvane::Ties>{"breslow", tolvane::Ties::breslow},
        {"efron", tolvane::Ties::efron}})
    add_pass(std::string("newton_pass_ties/") + name + "/n:1000000/p:20/group_rows:1000", 1000000,
             20, 0, 1000, ties, 1);
  // The columns of the matrices split among threads (the results are the
  // same for every count): n = 1e6 at p = 5, 20 and 50, and smaller n at
  // p = 20 where starting the threads is a larger share of the pass. The
  // count is taken as given (at most p), without column_threads' choice.
  for (const auto& [n, p] : {std::pair<int, int>{1000000, 5}, {1000000, 20}, {1000000, 50},
                             {10000, 20}, {30000, 20}, {100000, 20}})
    for (int threads : {1, 2, 4, 8})
      add_pass("newton_pass_threads/n:" + std::to_string(n) + "/p:" + std::to_string(p) +
                   "/threads:" + std::to_string(threads),
               n, p, 0, 0, tolvane::Ties::efron, threads);
  // 20,000 matched pairs and 5,000 strata of 10 rows, p = 5.
  for (const auto& [n, rows] : {std::pair<int, int>{40000, 2}, {50000, 10}})
    add_pass("newton_pass_strata/n:" + std::to_string(n) + "/stratum_rows:" + std::to_string(rows),
             n, 5, rows, 0, tolvane::Ties::efron, 1);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
