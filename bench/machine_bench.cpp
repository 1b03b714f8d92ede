// The machine's limits for the likelihood kernels, measured the way the
// kernels meet them:
//   divide   one 4-lane double division (AVX2), independent ones back to back
//   exp, log the platform's scalar calls on arguments like the kernels' (eta
//            of a few units; risk-set sums from 1 to n)
//   read     streaming a buffer of 16 MiB (held in the last-level cache) and
//            of 256 MiB (main memory), bytes per second
// Built with -mavx2 (this file only): the library itself chooses AVX2 at
// run time.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace {

void divide(benchmark::State& state) {
  __m256d q[8];
  for (int j = 0; j < 8; ++j) q[j] = _mm256_set1_pd(1.0 + j);
  const __m256d by = _mm256_set1_pd(1.0000001);
  for (auto _ : state) {
    for (int r = 0; r < 1000; ++r)
      for (int j = 0; j < 8; ++j) q[j] = _mm256_div_pd(q[j], by);
    benchmark::DoNotOptimize(q);
  }
  state.counters["per_call"] = benchmark::Counter(
      8000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <double (*F)(double)>
void libm(benchmark::State& state, double lo, double hi) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> a(4096), b(4096);
  for (double& v : a) v = u(rng);
  for (auto _ : state) {
    for (std::size_t i = 0; i < a.size(); ++i) b[i] = F(a[i]);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_call"] = benchmark::Counter(
      double(a.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double exp_(double x) { return std::exp(x); }
double log_(double x) { return std::log(x); }
void exp_of_eta(benchmark::State& state) { libm<exp_>(state, -3.0, 3.0); }
void log_of_risk_sum(benchmark::State& state) { libm<log_>(state, 1.0, 1e5); }

void read(benchmark::State& state) {
  std::vector<double> x(std::size_t(state.range(0)) << 17, 1.0);  // MiB of doubles
  for (auto _ : state) {
    __m256d s[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                    _mm256_setzero_pd()};
    for (std::size_t i = 0; i < x.size(); i += 16)
      for (int j = 0; j < 4; ++j) s[j] = _mm256_add_pd(s[j], _mm256_loadu_pd(&x[i + 4 * j]));
    benchmark::DoNotOptimize(s);
  }
  state.counters["bytes_per_second"] = benchmark::Counter(
      double(x.size()) * sizeof(double), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(divide)->Name("machine/divide4");
BENCHMARK(exp_of_eta)->Name("machine/exp");
BENCHMARK(log_of_risk_sum)->Name("machine/log");
BENCHMARK(read)->Name("machine/read/MiB")->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
