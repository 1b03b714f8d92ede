// The pass on (start, stop] rows (counting_pass.h): its log-likelihood,
// score and information, and the martingale and score residuals' sweeps,
// on subjects followed over 5 consecutive intervals of exponential length
// from a random entry, each interval a row of p standard normal
// covariates, an event at the last interval of about 60 % of the subjects,
// no tied times (as bench/counting_bench.R's data). Run with
// --benchmark_enable_random_interleaving=true so that they take turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fit/counting_pass.h"

namespace {

using tolvane::index_t;

// Builds one synthetic data set, lends it to the library as a CountingRows view and times three
// routines on it through a single benchmark body. Intervals owns every array, and the view holds
// only pointers into it, so the data must outlive the view. The data set sits in a function-local
// static shared by the benchmarks and is rebuilt when n or p changes. Registration has to come
// before the run, since it supplies the shapes and the choice of routine.
struct Intervals {
  int n, p;
  std::vector<double> x, start, stop, status, beta;  // x by rows, in the pass's order
  std::vector<int> group_ends, stratum_ends, leave_order;
};

// n rows, sorted by stop, and the order in which they leave (by start).
const Intervals& intervals(int n, int p) {
  // The returned reference stays valid only until a call with another shape, which frees this set.
  static std::unique_ptr<Intervals> current;
  if (current && current->n == n && current->p == p) return *current;
  // Frees the old set before the new one is built, so two large sets are never held at once.
  current.reset();
  std::mt19937_64 rng(20261225);
  std::normal_distribution<double> normal;
  std::exponential_distribution<double> length(1.0);
  std::uniform_real_distribution<double> entry(0.0, 2.0);
  std::bernoulli_distribution event(0.6);
  std::vector<double> start(n), stop(n), status(n, 0.0);
  // Fills whole subjects only; both registered n are multiples of 5, so no row is left at zero.
  for (int s = 0; s + 5 <= n; s += 5) {
    double t = entry(rng);
    for (int j = 0; j < 5; ++j) {
      // Each interval starts where the subject's previous one stopped, so a subject's rows never
      // overlap.
      start[s + j] = t;
      t += length(rng);
      stop[s + j] = t;
    }
    status[s + 4] = event(rng) ? 1.0 : 0.0;
  }
  // order[i] is the generated row that lands at sorted position i. Start, stop and status must all
  // be read through it to stay together; x is drawn independently of them and needs no reordering.
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return stop[a] < stop[b]; });
  auto d = std::make_unique<Intervals>();
  d->n = n;
  d->p = p;
  d->x.resize(std::size_t(n) * p);
  for (double& v : d->x) v = normal(rng);
  for (int k = 0; k < p; ++k) d->beta.push_back(0.5 * normal(rng) / std::sqrt(double(p)));
  for (int i = 0; i < n; ++i) {
    d->start.push_back(start[order[i]]);
    d->stop.push_back(stop[order[i]]);
    d->status.push_back(status[order[i]]);
    // Ends are exclusive, so i + 1 makes each row a tie group of its own.
    d->group_ends.push_back(i + 1);
  }
  d->stratum_ends.push_back(n);
  d->leave_order.resize(n);
  std::iota(d->leave_order.begin(), d->leave_order.end(), 0);
  // Compares the already sorted d->start, so these indices are positions in the pass's order, not
  // generated rows.
  std::sort(d->leave_order.begin(), d->leave_order.end(),
            [&](int a, int b) { return d->start[a] < d->start[b]; });
  current = std::move(d);
  return *current;
}

// Borrows d's arrays without copying them.
tolvane::CountingRows rows_of(const Intervals& d) {
  const tolvane::SortedRows rows{d.n, d.p, d.x.data(), d.status.data(), nullptr, nullptr,
                                 d.group_ends.data(), index_t(d.group_ends.size()),
                                 d.stratum_ends.data(), index_t(d.stratum_ends.size())};
  return {rows, tolvane::Ties::efron, d.start.data(), d.stop.data(), d.leave_order.data()};
}

enum class Output { information, martingale, scores };

void counting(benchmark::State& state, int n, int p, Output output) {
  const Intervals& d = intervals(n, p);
  const tolvane::CountingRows rows = rows_of(d);
  // The buffers are allocated once, outside the timed loop, so only the zeroing and the routine
  // itself are measured.
  std::vector<double> doubles(tolvane::counting_scratch_doubles(n, p, rows.ties));
  std::vector<unsigned char> bytes(tolvane::counting_scratch_bytes(n));
  std::vector<double> score(p), info(std::size_t(p) * p), residuals(std::size_t(n) * p);
  for (auto _ : state) {
    double ll = 0.0;
    std::fill(score.begin(), score.end(), 0.0);
    std::fill(info.begin(), info.end(), 0.0);
    if (output == Output::information)
      tolvane::counting_pass(rows, d.beta.data(), doubles.data(), bytes.data(), &ll, score.data(),
                             info.data());
    else if (output == Output::martingale)
      tolvane::counting_residuals(rows, d.beta.data(), doubles.data(), bytes.data(), &ll,
                                  residuals.data());
    else
      tolvane::counting_scores(rows, d.beta.data(), doubles.data(), bytes.data(),
                               residuals.data());
    // Together with the clobber, this keeps the compiler from dropping writes that nothing reads.
    benchmark::DoNotOptimize(residuals.data());
    benchmark::DoNotOptimize(info.data());
    benchmark::ClobberMemory();
  }
  // Inverting the rate gives time per row: 100 ms a call at n = 1,000,000 shows as 100 ns.
  state.counters["per_row"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void register_all() {
  const std::pair<const char*, Output> outputs[] = {{"counting_pass", Output::information},
                                                    {"counting_residuals", Output::martingale},
                                                    {"counting_scores", Output::scores}};
  // The routine varies innermost, so in registration order its three benchmarks share one data
  // set.
  for (int n : {100000, 1000000})
    for (int p : {5, 20})
      for (const auto& [name, output] : outputs)
        benchmark::RegisterBenchmark(
            (std::string(name) + "/n:" + std::to_string(n) + "/p:" + std::to_string(p)).c_str(),
            counting, n, p, output)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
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
