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

// What ended a fit before its end: nothing, memory that ran out, or the
// user's interrupt.
enum class FitStop { none, out_of_memory, interrupted };

// The Newton fit on `rows` (threads at most `threads`; `counting` as for
// newton_fit, NULL for right-censored rows), handed to `take` while its C++
// objects live; `take` must not call R (an R error would jump over them).
// The caller raises R's error for what stopped it (raise_fit_stop) once its
// own C++ objects, `take` among them, are gone.
FitStop run_newton_fit(const tolvane::PreparedRows& rows, int threads, const double* init,
                       const int* constant, const double* spread,
                       const tolvane::FitSettings& settings, SEXP counting,
                       const std::function<void(const tolvane::NewtonFit&)>& take);

// R's error for `stop`; nothing for FitStop::none.
void raise_fit_stop(FitStop stop);

}  // namespace tolvane_call

#endif
