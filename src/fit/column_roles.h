// Which coefficients of a Cox model can be estimated, judged on the
// information matrix I at the initial values. Covariate k scaled to unit
// spread, x_k / s_k, has coefficient beta_k s_k, so its information is
//   J_mh = I_mh / (s_m s_h):
// judged there, the tolerance does not depend on the covariates' units
// (days or years, 1e-4 or 1e4). With tol = toler * max_k J_kk over the
// columns that are not constant, a column is "uninformative" when
// J_kk <= tol (constant within every risk set, as a covariate constant
// within strata is), and "collinear" when a Cholesky factorisation of J over
// the informative columns, in column order, sets it aside at tol
// (cholesky.h): its information is implied by the columns kept before it,
// and the first of a set of collinear covariates is kept, as lm() keeps it.
#ifndef TOLVANE_FIT_COLUMN_ROLES_H
#define TOLVANE_FIT_COLUMN_ROLES_H

#include <vector>

#include "../kernels/sorted_rows.h"

namespace tolvane {

// The codes are those the R side names.
enum class ColumnRole : int { estimable = 0, constant = 1, uninformative = 2, collinear = 3 };

// info: p x p; constant: p flags (nonzero: the column is constant); spread:
// each column's root mean square about its mean, positive where the column
// is not constant.
std::vector<ColumnRole> column_roles(const double* info, index_t p, const int* constant,
                                     const double* spread, double toler);

}  // namespace tolvane

#endif
