// .Call binding of the whole Newton fit (newton_fit_call.cpp), and the fit
// on prepared rows that it and the matrix fit (matrix_fit_call.cpp) share.
#ifndef TOLVANE_CALL_NEWTON_FIT_CALL_H
#define TOLVANE_CALL_NEWTON_FIT_CALL_H

#include <Rinternals.h>

#include <functional>

#include "../fit/newton_fit.h"
#include "../fit/prepared_rows.h"

extern "C" SEXP tolvane_newton_fit(SEXP rows, SEXP threads, SEXP init, SEXP constant,
                                   SEXP spread, SEXP control, SEXP counting);

namespace tolvane_call {

// The settings of a cox_control() list; an R error names a missing or
// malformed one.
tolvane::FitSettings fit_settings(SEXP control);

// The Newton fit on `rows` (threads at most `threads`; `counting` as for
// newton_fit, NULL for right-censored rows), handed to `take` while its C++
// objects live. `take` must not call R (an R error would jump over them);
// R's errors for memory that ran out or a user interrupt are raised after
// they are gone.
void run_newton_fit(const tolvane::PreparedRows& rows, int threads, const double* init,
                    const int* constant, const double* spread,
                    const tolvane::FitSettings& settings, SEXP counting,
                    const std::function<void(const tolvane::NewtonFit&)>& take);

}  // namespace tolvane_call

#endif
