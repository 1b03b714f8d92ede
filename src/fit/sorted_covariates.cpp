// The covariates of a fit's m rows in the pass's order, centred:
//   z(i,k) = x(o_i, k) - c_k,   c_k = (sum_{r in O} x(r, k)) / m,
// O the rows of the order, the sum accumulated in long double in the data's
// order of the rows and divided before it is rounded, as R's colMeans()
// forms the mean of x[sort(o), k]. Centring shifts every linear predictor
// of a risk set alike: the partial likelihood is unchanged, and exp() of the
// linear predictors stays in range.
//
// The columns are taken kGroup at a time, each group in two sweeps:
//   1. in the data's order, streaming: the group's columns interleaved into
//      rows of kGroup values (one cache line or half of one), with each
//      column's sum and whether all its values equal the first;
//   2. in the pass's order: row o_i of the interleaved copy, asked for
//      kPrefetchAhead rows ahead (prefetch.h), centred and written to z,
//      with the extremes and the sum of squares of the deviations.
// The reads through the order are then one cache line per row and group,
// where a column at a time they are one per row and column: at 1e6 rows and
// p = 20 the gather takes some 0.1 s against 0.3 s a column at a time.
//
// The spread is the root mean square sqrt(sum v_i^2 / m) of the deviations
// v; where their squares could overflow or underflow (the largest, L,
// outside 2^-400 .. 2^400) it is formed as L sqrt(sum (v_i / L)^2 / m) in a
// third sweep, so that a column is constant only when it is: a square that
// is not a normal double is then below 2^-222 of the largest square and
// changes nothing.
//
// The copy is column-major for the right-censored pass, or row-major for the
// counting-process pass (which reads whole rows in two orders): the same
// sweeps write both, with the strides of each, so that both hold the same
// values and summaries.
#include "sorted_covariates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

#include "../kernels/prefetch.h"
#include "huge_pages.h"

namespace tolvane {

namespace {

constexpr double kSquaresSafeBelow = 0x1p400;
constexpr double kSquaresSafeAbove = 0x1p-400;

// Columns interleaved per group: 32 bytes per row, so that a row of the
// interleaved copy lies in one cache line.
constexpr index_t kGroup = 4;

// The deviations v_i = z[i * stride] of one column.
double scaled_spread(const double* v, index_t m, index_t stride, double largest) {
  double sum = 0.0;
  for (index_t i = 0; i < m; ++i) {
    const double u = v[i * stride] / largest;
    sum += u * u;
  }
  return largest * std::sqrt(sum / static_cast<double>(m));
}

// A column's extremes and sum of squares of its deviations, as they are
// accumulated over its rows in order.
struct Deviations {
  double low = 0.0, high = 0.0, squares = 0.0;
  void add(double v) {
    low = v < low ? v : low;  // the values are finite: no NaN to order
    high = v > high ? v : high;
    squares += v * v;
  }
};

// The largest deviation and the spread of the column whose deviations are
// z[i * stride].
void summarise(const Deviations& d, const double* z, index_t m, index_t stride,
               ColumnSummary* s) {
  s->largest = -d.low > d.high ? -d.low : d.high;
  if (s->largest == 0.0) {
    s->spread = 0.0;
  } else if (s->largest > kSquaresSafeAbove && s->largest < kSquaresSafeBelow) {
    s->spread = std::sqrt(d.squares / static_cast<double>(m));
  } else {
    s->spread = scaled_spread(z, m, stride, s->largest);
  }
}

// The interleaved copy, n rows of kGroup values, in memory of its own,
// aligned to huge pages.
class Interleaved {
 public:
  explicit Interleaved(index_t n) {
    const std::size_t bytes = static_cast<std::size_t>(n) * kGroup * sizeof(double);
    // Below a huge page the copy stays in the cache anyway, and mapping and
    // clearing a page of 2 MiB would cost a small fit more than its passes
    // (at 200 rows some 120 microseconds against 60).
    if (bytes < kHugePage) {
      data_ = static_cast<double*>(std::malloc(std::max<std::size_t>(bytes, 1)));
      if (!data_) throw std::bad_alloc();
      return;
    }
    const std::size_t size = std::max<std::size_t>(1, (bytes + kHugePage - 1) / kHugePage) * kHugePage;
    data_ = static_cast<double*>(std::aligned_alloc(kHugePage, size));
    if (!data_) throw std::bad_alloc();
    advise_huge_pages(data_, size);
  }
  ~Interleaved() { std::free(data_); }
  Interleaved(const Interleaved&) = delete;
  Interleaved& operator=(const Interleaved&) = delete;
  double* row(index_t r) const { return data_ + r * kGroup; }

 private:
  double* data_ = nullptr;
};

// Where z(i, k) lies: z[k * column + i * row].
struct Strides {
  index_t column, row;
};

// Sweep 1 for the G columns `at`: the copy, and each column's centre and
// whether all its values are equal over the rows `taken` (a function of
// the data's row), whose first is `first`. G is fixed at compile time so
// that the G sums (long double) stay in registers: through memory each
// long double addition waits for the one before it to be stored, and the
// sweep took over twice as long as its reads and writes (at 1e6 rows and
// p = 20, some 0.10 s against 0.04 s).
template <index_t G, typename Taken>
void interleave(const double* const* at, index_t n, Taken&& taken, index_t first, index_t m,
                const Interleaved& copy, ColumnSummary* summary) {
  long double sums[G] = {};
  double firsts[G];
  const double* column[G];
  bool equal[G];
  for (index_t j = 0; j < G; ++j) {
    column[j] = at[j];
    firsts[j] = m > 0 ? at[j][first] : 0.0;
    equal[j] = true;
  }
  for (index_t r = 0; r < n; ++r) {
    if (!taken(r)) continue;  // never read back
    double* const row = copy.row(r);
#pragma GCC unroll 4
    for (index_t j = 0; j < G; ++j) {
      const double v = column[j][r];
      row[j] = v;
      sums[j] += v;
      equal[j] &= v == firsts[j];
    }
  }
  for (index_t j = 0; j < G; ++j) {
    summary[j].center = m > 0 ? static_cast<double>(sums[j] / static_cast<long double>(m)) : 0.0;
    summary[j].all_equal = equal[j];
  }
}

// Sweep 2: z(i, k0 + j) = copy(o_i, j) - c_j, and the summaries.
template <index_t G>
void gather_centred(const Interleaved& copy, const int* order, index_t m, double* z, Strides s,
                    ColumnSummary* summary) {
  Deviations d[G];
  double c[G];
  for (index_t j = 0; j < G; ++j) c[j] = summary[j].center;
  for (index_t i = 0; i < m; ++i) {
    if (i + kPrefetchAhead < m) prefetch(copy.row(order[i + kPrefetchAhead]));
    const double* const row = copy.row(order[i]);
    double* const out = z + i * s.row;
#pragma GCC unroll 4
    for (index_t j = 0; j < G; ++j) {
      const double v = row[j] - c[j];
      out[j * s.column] = v;
      d[j].add(v);
    }
  }
  for (index_t j = 0; j < G; ++j) summarise(d[j], z + j * s.column, m, s.row, &summary[j]);
}

// Both sweeps for the G columns from k0.
template <index_t G, typename Taken>
void sort_group(const double* const* columns, index_t k0, index_t n, Taken&& taken,
                index_t first, const int* order, index_t m, const Interleaved& copy, double* z,
                Strides strides, ColumnSummary* summary) {
  interleave<G>(columns + k0, n, taken, first, m, copy, summary + k0);
  gather_centred<G>(copy, order, m, z + k0 * strides.column, strides, summary + k0);
}

// Both sweeps for every group of columns.
template <typename Taken>
void sort_groups(const double* const* columns, index_t p, index_t n, Taken&& taken,
                 index_t first, const int* order, index_t m, double* z, Strides strides,
                 ColumnSummary* summary) {
  static_assert(kGroup == 4, "one case below for each width of a group");
  Interleaved copy(n);
  for (index_t k0 = 0; k0 < p; k0 += kGroup) {
    const auto args = std::tie(columns, k0, n, taken, first, order, m, copy, z, strides, summary);
    switch (std::min(kGroup, p - k0)) {
      case 4: std::apply(sort_group<4, Taken&>, args); break;
      case 3: std::apply(sort_group<3, Taken&>, args); break;
      case 2: std::apply(sort_group<2, Taken&>, args); break;
      default: std::apply(sort_group<1, Taken&>, args);
    }
  }
}

}  // namespace

void sort_and_centre(const double* const* columns, index_t p, index_t n, const int* order,
                     index_t m, double* z, ColumnSummary* summary, bool by_rows) {
  if (p == 0) return;
  // z is new memory, first written here: with huge pages, one fault per
  // 2 MiB instead of 512 (at 1e6 x 20, some 0.03 s of faults against 0.1 s)
  advise_huge_pages(z, static_cast<std::size_t>(m) * static_cast<std::size_t>(p) * sizeof(double));
  const Strides strides = by_rows ? Strides{1, p} : Strides{m, 1};
  if (m == n) {
    sort_groups(columns, p, n, [](index_t) { return true; }, 0, order, m, z, strides, summary);
    return;
  }
  // the rows of the order
  std::vector<char> kept(static_cast<std::size_t>(n), 0);
  for (index_t i = 0; i < m; ++i) kept[order[i]] = 1;
  const index_t first = m > 0 ? *std::min_element(order, order + m) : 0;
  sort_groups(columns, p, n, [&kept](index_t r) { return kept[r] != 0; }, first, order, m, z,
              strides, summary);
}

}  // namespace tolvane
