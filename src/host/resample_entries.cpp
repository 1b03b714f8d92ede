// Entries of the censoring rearrangement, drawing from R's generator.
//
//   my_sam(lo, hi): a position uniform on lo .. hi, from hi - lo + 1 calls of
//     Rf_runif(0.0, 1.0); it neither loads nor stores the generator state, so
//     its caller brackets it with GetRNGstate / PutRNGstate.
//   adapt_cens(status, items, nobs, arranged): arranged = items rearranged at
//     the censored positions (status == 0); GetRNGstate first and PutRNGstate
//     last on every call, also when nothing is drawn.
#include <R_ext/Random.h>
#include <Rmath.h>

#include "export.h"
#include "../resample/censoring_rearrangement.h"
#include "../resample/position_sampler.h"
#include "../exact_arithmetic.h"

TOLVANE_EXPORT int my_sam(int lo, int hi) { return tolvane::sample_position(lo, hi, Rf_runif); }

TOLVANE_EXPORT void adapt_cens(const double* status, const double* items, const int* nobs,
                               double* arranged) {
  GetRNGstate();
  tolvane::rearrange_censored(status, items, *nobs, arranged, my_sam);
  PutRNGstate();
}
