// The partial-likelihood kernels, free of any host: scratch vectors are passed
// in by the caller (the host entries obtain them from R_alloc).
#ifndef TOLVANE_KERNELS_KERNELS_H
#define TOLVANE_KERNELS_KERNELS_H

#include "sorted_rows.h"

namespace tolvane {

// loglik += sum_i status_i * (eta_i - log S0_i), added term by term from i = n-1.
void partial_loglik(const SortedRows& d, const double* beta, double* loglik);

// score[k] += sum_i status_i * (x(i,k) - S1_i[k] / S0_i); s1 holds p doubles.
void score_vector(const SortedRows& d, const double* beta, double* s1, double* score);

// info[m + h*p] += sum_i status_i * (S2_i[m,h] / S0_i - xbar_i[m] * xbar_i[h]);
// s1 and xbar hold p doubles, s2 holds p*p.
void information_matrix(const SortedRows& d, const double* beta, double* s1, double* xbar,
                        double* s2, double* info);

// Log-likelihood and score at beta1 and beta2 in one pass, without offset.
// res = (score at beta1, loglik at beta1, score at beta2, loglik at beta2);
// scores are added into res, the two log-likelihoods stored over their slots.
void paired_loglik_score(const SortedRows& d, const double* beta1, const double* beta2,
                         double* s1_1, double* s1_2, double* res);

}  // namespace tolvane

#endif
