// Registration of tolvane_call's .Call routines. R finds them only through
// this table (no lookup by name), and R_init_tolvane_call is the library's
// one exported symbol.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "counting_pass_call.h"
#include "linear_predictors_call.h"
#include "martingale_residuals_call.h"
#include "newton_fit_call.h"
#include "newton_pass_call.h"
#include "sorted_covariates_call.h"
#include "sorted_vectors_call.h"

namespace {

const R_CallMethodDef kCallRoutines[] = {
    {"counting_pass", reinterpret_cast<DL_FUNC>(&tolvane_counting_pass), 12},
    {"linear_predictors", reinterpret_cast<DL_FUNC>(&tolvane_linear_predictors), 2},
    {"martingale_residuals", reinterpret_cast<DL_FUNC>(&tolvane_martingale_residuals), 7},
    {"newton_fit", reinterpret_cast<DL_FUNC>(&tolvane_newton_fit), 13},
    {"newton_pass", reinterpret_cast<DL_FUNC>(&tolvane_newton_pass), 9},
    {"sorted_covariates", reinterpret_cast<DL_FUNC>(&tolvane_sorted_covariates), 3},
    {"sorted_vectors", reinterpret_cast<DL_FUNC>(&tolvane_sorted_vectors), 6},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" attribute_visible void R_init_tolvane_call(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallRoutines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
