// .C entries of the likelihood kernels. Every argument is a pointer to an R
// vector; counts are read once. Each entry first makes its R_alloc requests
// (before nobs is read, so also when n <= 0), then binds the survival
// data and runs its kernel.
//
//   par_lik(beta, ncov, status, nobs, xmat, offset, loglik)        loglik += l(beta)
//   score_lik(beta, ncov, status, nobs, xmat, offset, score)       score  += U(beta)
//   info_lik(beta, ncov, status, nobs, xmat, offset, info)         info   += I(beta)
//   likscore_lik(beta1, beta2, ncov, status, nobs, xmat, res)      res = (U1 +=, l1, U2 +=, l2)
//
// beta: p coefficients; ncov: p; status: n event weights; nobs: n;
// xmat: n*p covariates, column-major; offset: n terms added to eta.
#include "export.h"
#include "scratch.h"
#include "../kernels/kernels.h"

using tolvane::index_t;
using tolvane::SortedRows;

namespace {

SortedRows bind_data(int p, const double* status, const int* nobs, const double* xmat,
                         const double* offset) {
  return SortedRows{index_t{*nobs}, index_t{p}, xmat, status, offset};
}

}  // namespace

TOLVANE_EXPORT void par_lik(const double* beta, const int* ncov, const double* status,
                            const int* nobs, const double* xmat, const double* offset,
                            double* loglik) {
  const int p = *ncov;
  tolvane::partial_loglik(bind_data(p, status, nobs, xmat, offset), beta, loglik);
}

TOLVANE_EXPORT void score_lik(const double* beta, const int* ncov, const double* status,
                              const int* nobs, const double* xmat, const double* offset,
                              double* score) {
  const int p = *ncov;
  double* s1 = tolvane::host_scratch(p);
  tolvane::score_vector(bind_data(p, status, nobs, xmat, offset), beta, s1, score);
}

TOLVANE_EXPORT void info_lik(const double* beta, const int* ncov, const double* status,
                             const int* nobs, const double* xmat, const double* offset,
                             double* info) {
  const int p = *ncov;
  double* s1 = tolvane::host_scratch(p);
  double* xbar = tolvane::host_scratch(p);
  // p*p is formed in 64 bits: S2 is always given the room it is used for.
  double* s2 = tolvane::host_scratch(index_t{p} * p);
  tolvane::information_matrix(bind_data(p, status, nobs, xmat, offset), beta, s1, xbar, s2,
                              info);
}

TOLVANE_EXPORT void likscore_lik(const double* beta1, const double* beta2, const int* ncov,
                                 const double* status, const int* nobs, const double* xmat,
                                 double* res) {
  const int p = *ncov;
  double* s1_1 = tolvane::host_scratch(p);
  double* s1_2 = tolvane::host_scratch(p);
  tolvane::paired_loglik_score(bind_data(p, status, nobs, xmat, nullptr), beta1, beta2, s1_1,
                               s1_2, res);
}
