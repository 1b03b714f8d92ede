// The log-likelihood terms of one block of the backward pass, for V
// coefficient vectors at once:
//   ll[v] <- ll[v] + (eta_v(i) - log S0_v(i)) * status_i
// added one row at a time in the order of the pass (row end-1 first). A
// censored row's terms, and their logarithms, are left out where they
// provably add nothing to any ll[v] (censored_rows.h); the rows that count
// are listed first (counted_rows.h).
#ifndef TOLVANE_KERNELS_LOGLIK_ROWS_H
#define TOLVANE_KERNELS_LOGLIK_ROWS_H

#include <cmath>

#include "censored_rows.h"
#include "counted_rows.h"
#include "risk_set_pass.h"
#include "row_terms.h"

namespace tolvane {

template <int V>
class LoglikRows {
 public:
  explicit LoglikRows(double (&ll)[V]) : ll_(ll), censored_(ll, V) {}

  void add(const RiskSetBlock<V>& b, const double* status) {
    list_counted_rows(
        b, status, censored_,
        [&](auto at) {
          auto finite = loglik_bracket_finite(at(b.eta[0]), at(b.s0[0]));
          for (int v = 1; v < V; ++v)
            finite = both(finite, loglik_bracket_finite(at(b.eta[v]), at(b.s0[v])));
          return finite;
        },
        counted_);
    for (index_t c = 0; c < counted_.count; ++c) {
      const index_t r = counted_.row[c];
      const double di = status[b.first + r];
      for (int v = 0; v < V; ++v)
        ll_[v] = ll_[v] + loglik_term(b.eta[v][r], std::log(b.s0[v][r]), di);
    }
  }

 private:
  double (&ll_)[V];
  CensoredRows censored_;
  CountedRows counted_;
};

}  // namespace tolvane

#endif
