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
#include "sorted_covariates.h"

#include <cmath>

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

double scaled_spread(const double* v, index_t m, double largest) {
  double sum = 0.0;
  for (index_t i = 0; i < m; ++i) {
    const double u = v[i] / largest;
    sum += u * u;
  }
  return largest * std::sqrt(sum / static_cast<double>(m));
}

// z_i <- z_i - c; fills in the largest deviation and the spread.
void centre(double* z, index_t m, ColumnSummary* s) {
  double low = 0.0, high = 0.0, squares = 0.0;
  for (index_t i = 0; i < m; ++i) {
    const double v = z[i] - s->center;
    z[i] = v;
    low = v < low ? v : low;  // the values are finite: no NaN to order
    high = v > high ? v : high;
    squares += v * v;
  }
  s->largest = -low > high ? -low : high;
  if (s->largest == 0.0) {
    s->spread = 0.0;
  } else if (s->largest > kSquaresSafeAbove && s->largest < kSquaresSafeBelow) {
    s->spread = std::sqrt(squares / static_cast<double>(m));
  } else {
    s->spread = scaled_spread(z, m, s->largest);
  }
}

}  // namespace

void sort_and_centre(const double* const* columns, index_t p, const int* order, index_t m,
                     double* z, ColumnSummary* summary) {
  for (index_t k = 0; k < p; ++k) {
    ColumnSummary& s = summary[k];
    s.center = gather(columns[k], order, m, z + k * m, &s.all_equal);
    centre(z + k * m, m, &s);
  }
}

}  // namespace tolvane
