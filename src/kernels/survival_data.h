// The survival data shared by the likelihood kernels.
//
// n observations of p covariates, sorted by ascending time, so the risk set of
// observation i is positions i .. n-1 (equal times are not grouped). Counts are
// widened to 64 bits once, so no index i + k*n or m + h*p can overflow.
#ifndef TOLVANE_KERNELS_SURVIVAL_DATA_H
#define TOLVANE_KERNELS_SURVIVAL_DATA_H

#include <cstdint>

namespace tolvane {

using index_t = std::int64_t;

struct SurvivalData {
  index_t n;              // observations; <= 0 makes the pass empty
  index_t p;              // covariates; <= 0 makes every covariate loop empty
  const double* x;        // n*p, column-major: x(i,k) = x[i + k*n]
  const double* status;   // n event weights (0 censored, 1 event)
  const double* offset;   // n fixed terms of eta, or nullptr: eta starts at 0.0

  double cov(index_t i, index_t k) const { return x[i + k * n]; }
};

}  // namespace tolvane

#endif
