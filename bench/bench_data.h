// The benchmarks' data: n rows of p standard normal covariates,
// coefficients giving linear predictors of standard deviation about 0.5 (and
// a second vector 0.01 away, for the paired entry), about half the rows
// censored, offsets of zero. One data set at a time: the grids run (n, p)
// outermost, so a new shape replaces the last.
#ifndef TOLVANE_BENCH_DATA_H
#define TOLVANE_BENCH_DATA_H

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace bench_data {

struct Data {
  int n, p;
  std::vector<double> x, beta, beta2, status, offset;
};

inline const Data& data(int n, int p) {
  static std::unique_ptr<Data> current;
  if (current && current->n == n && current->p == p) return *current;
  current.reset();
  auto d = std::make_unique<Data>();
  d->n = n;
  d->p = p;
  std::mt19937_64 rng(20240601);
  std::normal_distribution<double> normal;
  std::bernoulli_distribution event(0.5);
  d->x.resize(std::size_t(n) * p);
  for (double& v : d->x) v = normal(rng);
  for (int k = 0; k < p; ++k) {
    d->beta.push_back(0.5 * normal(rng) / std::sqrt(double(p)));
    d->beta2.push_back(d->beta.back() + 0.01);
  }
  for (int i = 0; i < n; ++i) {
    d->status.push_back(event(rng) ? 1.0 : 0.0);
    d->offset.push_back(0.0);
  }
  current = std::move(d);
  return *current;
}

}  // namespace bench_data

#endif
