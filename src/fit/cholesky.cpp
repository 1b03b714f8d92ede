// Cholesky factorisation, solve and inverse in one fixed order of
// operations (cholesky.h gives the recursion). Left-looking: column j is
// formed from the columns before it, so that a column set aside (zeroed)
// drops out of every later one.
#include "cholesky.h"

#include <cmath>

namespace tolvane {

namespace {

// c_ij for i = j .. q-1 into column j of l, from columns 0 .. j-1; returns
// the pivot c_jj.
double reduced_column(const double* a, index_t q, double* l, index_t j) {
  double* const lj = l + j * q;
  for (index_t i = j; i < q; ++i) {
    double c = a[i + j * q];
    for (index_t k = 0; k < j; ++k) c = c - l[i + k * q] * l[j + k * q];
    lj[i] = c;
  }
  for (index_t i = 0; i < j; ++i) lj[i] = 0.0;
  return lj[j];
}

void scale_column(double* l, index_t q, index_t j, double root) {
  double* const lj = l + j * q;
  lj[j] = root;
  for (index_t i = j + 1; i < q; ++i) lj[i] = lj[i] / root;
}

}  // namespace

bool cholesky(const double* a, index_t q, double* l) {
  for (index_t j = 0; j < q; ++j) {
    const double pivot = reduced_column(a, q, l, j);
    if (!(pivot > 0.0)) return false;
    scale_column(l, q, j, std::sqrt(pivot));
  }
  return true;
}

void kept_columns(const double* a, index_t q, double tol, double* l, bool* kept) {
  for (index_t j = 0; j < q; ++j) {
    const double pivot = reduced_column(a, q, l, j);
    kept[j] = pivot > tol;
    if (kept[j]) {
      scale_column(l, q, j, std::sqrt(pivot));
    } else {
      for (index_t i = j; i < q; ++i) l[i + j * q] = 0.0;
    }
  }
}

void cholesky_solve(const double* l, index_t q, double* b) {
  for (index_t i = 0; i < q; ++i) {
    double y = b[i];
    for (index_t k = 0; k < i; ++k) y = y - l[i + k * q] * b[k];
    b[i] = y / l[i + i * q];
  }
  for (index_t i = q; i-- > 0;) {
    double x = b[i];
    for (index_t k = i + 1; k < q; ++k) x = x - l[k + i * q] * b[k];
    b[i] = x / l[i + i * q];
  }
}

void cholesky_inverse(double* l, index_t q, double* inverse) {
  // l^-1 in place, column by column: column j of l^-1 solves l y = e_j,
  // zero above row j; its rows below j read the columns after j, which
  // still hold l.
  for (index_t j = 0; j < q; ++j) {
    l[j + j * q] = 1.0 / l[j + j * q];
    for (index_t i = j + 1; i < q; ++i) {
      double y = 0.0;
      for (index_t k = j; k < i; ++k) y = y - l[i + k * q] * l[k + j * q];
      l[i + j * q] = y / l[i + i * q];
    }
  }
  // (l^-1)' l^-1: element (m, h) is the sum over rows i >= max(m, h)
  for (index_t h = 0; h < q; ++h) {
    for (index_t m = h; m < q; ++m) {
      double s = 0.0;
      for (index_t i = m; i < q; ++i) s = s + l[i + m * q] * l[i + h * q];
      inverse[m + h * q] = s;
      inverse[h + m * q] = s;
    }
  }
}

}  // namespace tolvane
