// What the fit's pass (newton_pass.cpp) hands from the sweep to the two
// forms of its second moments (direct_moments.h, hazard_moments.h): one row
// with its weights and risk-set sum, and the sums every form shares (S1,
// the log-likelihood and the score).
#ifndef TOLVANE_FIT_PASS_ROWS_H
#define TOLVANE_FIT_PASS_ROWS_H

#include <algorithm>

#include "../kernels/censored_rows.h"
#include "../kernels/simd.h"
#include "../kernels/sorted_rows.h"
#include "newton_pass.h"

namespace tolvane {

// One row as the sweep hands it over.
struct PassRow {
  index_t i;
  double eta, r, s0, dw;
  bool bounded;  // the brackets of its terms may be proven finite (censored_rows.h)
};

// The sums shared by the groups of one row and the tied groups.
struct PassSums {
  PassSums(const SortedRows& d, const NewtonScratch& s, double* loglik, double* score)
      : d(d), p(std::max<index_t>(d.p, 0)), s(s), ll(loglik), score(score), loglik_rows(loglik, 1) {}

  // S1 of a new stratum from zero.
  void clear() { std::fill(s.s1, s.s1 + p, 0.0); }

  // Row i's covariates in row order into x.
  TOLVANE_INLINE void copy_row(index_t i, double* x) const {
    for (index_t k = 0; k < p; ++k) x[k] = d.cov(i, k);
  }

  const SortedRows& d;
  const index_t p;
  const NewtonScratch& s;
  double* const ll;
  double* const score;
  CensoredRows loglik_rows;
};

}  // namespace tolvane

#endif
