// The rows of every pass: n rows of p covariates sorted by ascending time
// (within each stratum, the strata one after the other), so that the risk set
// of row i is rows i .. (the end of its stratum) - 1. What the .C entries
// hand over is the trivial layout: no case weights, every row a tie group of
// its own, one stratum. The fit's rows add case weights, the ends of the
// groups of tied times and the ends of the strata.
//
// Which of the two a pass reads is fixed when it is compiled (the Layout
// argument of risk_set_blocks, risk_set_pass.h): a pass over the entries'
// rows never looks at the weights or ends, which they leave null. The fit's
// rows of (start, stop] data hold their covariates by rows instead (their
// pass reads whole rows, in two orders): x(i,k) = x[i*p + k], FitRowsLayout.
// Counts are widened to 64 bits once, so no index i + k*n or m + h*p can
// overflow.
#ifndef TOLVANE_KERNELS_SORTED_ROWS_H
#define TOLVANE_KERNELS_SORTED_ROWS_H

#include <cstdint>

#include "../exact_arithmetic.h"

namespace tolvane {

using index_t = std::int64_t;

struct SortedRows {
  index_t n;              // rows; <= 0 makes the pass empty
  index_t p;              // covariates; <= 0 makes every covariate loop empty
  const double* x;        // n*p, column-major: x(i,k) = x[i + k*n] (by rows: x[i*p + k])
  const double* status;   // n event weights (0 censored, 1 event)
  const double* offset;   // n fixed terms of eta, or nullptr: eta starts at 0.0
  // The fit's layout; the entries' rows leave these null.
  const double* weight = nullptr;     // n case weights, or nullptr: every weight 1
  const int* group_ends = nullptr;    // exclusive ends of the tie groups, strictly
  index_t groups = 0;                 //   increasing, the last n; nullptr: each row a group
  const int* stratum_ends = nullptr;  // exclusive ends of the strata, each a group end;
  index_t strata = 0;                 //   nullptr: one stratum

  double cov(index_t i, index_t k) const { return x[i + k * n]; }
  const double* row(index_t i) const { return x + i * p; }  // by rows: row i's p covariates

  index_t group_count() const { return group_ends ? groups : (n > 0 ? n : 0); }
  index_t group_end(index_t g) const { return group_ends ? group_ends[g] : g + 1; }
  index_t group_first(index_t g) const { return g > 0 ? group_end(g - 1) : 0; }
  index_t stratum_count() const { return stratum_ends ? strata : (n > 0 ? 1 : 0); }
  index_t stratum_end(index_t s) const { return stratum_ends ? stratum_ends[s] : n; }
  index_t stratum_first(index_t s) const { return s > 0 ? stratum_end(s - 1) : 0; }
};

// The layouts a pass is compiled for.
struct EntryLayout {  // the .C entries' rows: one stratum, no weights, no groups
  static constexpr bool kLaidOut = false;
  static constexpr bool kByRows = false;
};
struct FitLayout {  // the fit's rows: weights, groups and strata, where not null
  static constexpr bool kLaidOut = true;
  static constexpr bool kByRows = false;
};
struct FitRowsLayout {  // the fit's rows with the covariates by rows
  static constexpr bool kLaidOut = true;
  static constexpr bool kByRows = true;
};

}  // namespace tolvane

#endif
