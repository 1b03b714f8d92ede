// The library's six exported entries, as a host sees them.
#ifndef TOLVANE_TESTS_ENTRIES_H
#define TOLVANE_TESTS_ENTRIES_H

extern "C" {
// Terms are added to what *loglik already holds, so the caller zeroes it first.
void par_lik(const double* beta, const int* ncov, const double* status, const int* nobs,
             const double* xmat, const double* offset, double* loglik);
void score_lik(const double* beta, const int* ncov, const double* status, const int* nobs,
               const double* xmat, const double* offset, double* score);
void info_lik(const double* beta, const int* ncov, const double* status, const int* nobs,
              const double* xmat, const double* offset, double* info);
// res takes 2p + 2 doubles, score then log-likelihood, for beta1 and then beta2: with p = 3 the
// log-likelihoods land at res[3] and res[7].
void likscore_lik(const double* beta1, const double* beta2, const int* ncov, const double* status,
                  const int* nobs, const double* xmat, double* res);
void adapt_cens(const double* status, const double* items, const int* nobs, double* arranged);
// Both bounds are inclusive; hi < lo gives lo without a draw.
int my_sam(int lo, int hi);
}

#endif
