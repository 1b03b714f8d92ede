// The covariates of a fit's m rows in the pass's order, centred:
//   z(i,k) = x(o_i, k) - c_k,   c_k = (sum_i x(o_i, k)) / m,
// the sum accumulated in long double in that order and divided before it is
// rounded, as R's colMeans() forms a column mean, so that the centre is the
// one R would give the sorted copy. Centring shifts every linear predictor
// of a risk set alike: the partial likelihood is unchanged, and exp() of
// the linear predictors stays in range.
//
// Each column is read twice: once through the order (the gather, which
// sums and compares with the first value) and once in place (the centring,
// which finds the largest deviation L and the sum of squares). The spread is
// the root mean square sqrt(sum v_i^2 / m) of the deviations v; where their
// squares could overflow or underflow (L outside 2^-400 .. 2^400) it is
// formed as L sqrt(sum (v_i / L)^2 / m) in a third pass, so that a column is
// constant only when it is: a square that is not a normal double is then
// below 2^-222 of the largest square and changes nothing.
//
// The copy is column-major for the right-censored pass, or row-major for
// the counting-process pass (which reads whole rows in two orders); the
// row-major copy is made a row at a time, each sum still taken over the
// rows in order, so that both copies hold the same values and summaries.
#include "sorted_covariates.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane {

namespace {

constexpr double kSquaresSafeBelow = 0x1p400;
constexpr double kSquaresSafeAbove = 0x1p-400;

// z_i = x(o_i) for one column; returns the mean and whether all are equal.
double gather(const double* column, const int* order, index_t m, double* z, bool* all_equal) {
  long double sum = 0.0L;
  const double first = m > 0 ? column[order[0]] : 0.0;
  bool equal = true;
  for (index_t i = 0; i < m; ++i) {
    const double v = column[order[i]];
    z[i] = v;
    sum += v;
    equal = equal && v == first;
  }
  *all_equal = equal;
  return m > 0 ? static_cast<double>(sum / static_cast<long double>(m)) : 0.0;
}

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

// z_i <- z_i - c; fills in the largest deviation and the spread.
void centre(double* z, index_t m, ColumnSummary* s) {
  Deviations d;
  for (index_t i = 0; i < m; ++i) {
    const double v = z[i] - s->center;
    z[i] = v;
    d.add(v);
  }
  summarise(d, z, m, 1, s);
}

// Rows of the row-major copy gathered per block, a column at a time: the
// reads through the order stay within one column as in gather(), and the
// block's rows (128 KiB at p = 20) stay in cache while its columns are
// written.
constexpr index_t kGatherBlockBytes = 131072;

// How many rows ahead a column's values are fetched through the order: the
// reads are scattered, and the fetches of the next rows overlap them.
constexpr index_t kGatherAhead = 32;

// The same for the row-major copy: gathered a block of rows at a time, then
// centred a row at a time.
void sort_and_centre_rows(const double* const* columns, index_t p, const int* order, index_t m,
                          double* z, ColumnSummary* summary) {
  std::vector<long double> sums(p, 0.0L);
  std::vector<double> first(p, 0.0);
  std::vector<char> equal(p, 1);
  for (index_t k = 0; k < p && m > 0; ++k) first[k] = columns[k][order[0]];
  const index_t block = std::max<index_t>(1, kGatherBlockBytes / (8 * std::max<index_t>(p, 1)));
  for (index_t from = 0; from < m; from += block) {
    const index_t to = std::min(m, from + block);
    for (index_t k = 0; k < p; ++k) {
      const double* const column = columns[k];
      long double sum = sums[k];
      bool same = equal[k];
      for (index_t i = from; i < to; ++i) {
        if (i + kGatherAhead < m) __builtin_prefetch(column + order[i + kGatherAhead]);
        const double v = column[order[i]];
        z[i * p + k] = v;
        sum += v;
        same = same && v == first[k];
      }
      sums[k] = sum;
      equal[k] = same;
    }
  }
  for (index_t k = 0; k < p; ++k) {
    summary[k].center = m > 0 ? static_cast<double>(sums[k] / static_cast<long double>(m)) : 0.0;
    summary[k].all_equal = equal[k];
  }
  std::vector<Deviations> d(p);
  for (index_t i = 0; i < m; ++i) {
    double* const row = z + i * p;
    for (index_t k = 0; k < p; ++k) {
      const double v = row[k] - summary[k].center;
      row[k] = v;
      d[k].add(v);
    }
  }
  for (index_t k = 0; k < p; ++k) summarise(d[k], z + k, m, p, &summary[k]);
}

}  // namespace

void sort_and_centre(const double* const* columns, index_t p, const int* order, index_t m,
                     double* z, ColumnSummary* summary, bool by_rows) {
  if (by_rows) return sort_and_centre_rows(columns, p, order, m, z, summary);
  for (index_t k = 0; k < p; ++k) {
    ColumnSummary& s = summary[k];
    s.center = gather(columns[k], order, m, z + k * m, &s.all_equal);
    centre(z + k * m, m, &s);
  }
}

}  // namespace tolvane
