// Cholesky factorisation a = l l' of a symmetric matrix, in column order,
// and what the Newton iteration takes from it: the solve of a x = b and the
// inverse. Column j of l (lower triangular, column-major, q x q):
//   c_ij  = a_ij - sum_{k<j} l_ik l_jk         (k ascending; i >= j)
//   l_jj  = sqrt(c_jj),   l_ij = c_ij / l_jj
// Every sum is taken in one fixed order, without fused multiply-adds, so the
// factor and the solves are the same bits on every machine (R's chol() and
// backsolve() go through the BLAS and LAPACK R was built with).
#ifndef TOLVANE_FIT_CHOLESKY_H
#define TOLVANE_FIT_CHOLESKY_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// Factors the q x q matrix a into l; false when a pivot c_jj is not
// positive (or NaN), as chol() refuses a matrix that is not positive
// definite.
bool cholesky(const double* a, index_t q, double* l);

// The columns a factorisation in column order keeps when it sets aside
// every column whose pivot (its part not implied by the columns kept before
// it) is at most tol: a set-aside column takes no part in the later pivots,
// as survival's Cholesky with toler.chol sets it aside. l: q x q scratch.
void kept_columns(const double* a, index_t q, double tol, double* l, bool* kept);

// Solves l l' x = b in place (l from cholesky()): l y = b, then l' x = y.
void cholesky_solve(const double* l, index_t q, double* b);

// The inverse (l l')^-1 = l^-T l^-1, q x q, as chol2inv() gives it;
// l is overwritten by l^-1.
void cholesky_inverse(double* l, index_t q, double* inverse);

}  // namespace tolvane

#endif
