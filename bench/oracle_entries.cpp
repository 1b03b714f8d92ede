// The straightforward loops of tests/cpp/oracle.h behind .C entries of their
// own, so that R can time them beside the library on the same data. Built
// into a shared library of the benchmarks only (make bench), never into the
// package.
#include "oracle.h"

extern "C" {

void oracle_par_lik(const double* beta, const int* ncov, const double* status, const int* nobs,
                    const double* xmat, const double* offset, double* loglik) {
  oracle::par_lik(beta, *ncov, status, *nobs, xmat, offset, loglik);
}

void oracle_score_lik(const double* beta, const int* ncov, const double* status, const int* nobs,
                      const double* xmat, const double* offset, double* score) {
  oracle::score_lik(beta, *ncov, status, *nobs, xmat, offset, score);
}

void oracle_info_lik(const double* beta, const int* ncov, const double* status, const int* nobs,
                     const double* xmat, const double* offset, double* info) {
  oracle::info_lik(beta, *ncov, status, *nobs, xmat, offset, info);
}

void oracle_likscore_lik(const double* beta1, const double* beta2, const int* ncov,
                         const double* status, const int* nobs, const double* xmat,
                         double* res) {
  oracle::likscore_lik(beta1, beta2, *ncov, status, *nobs, xmat, res);
}

}
