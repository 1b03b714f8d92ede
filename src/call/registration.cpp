// Registration of tolvane_call's .Call routines. R finds them only through
// this table (no lookup by name), and R_init_tolvane_call is the library's
// one exported symbol.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "concordance_call.h"
#include "counting_pass_call.h"
#include "covariate_means_call.h"
#include "finite_values_call.h"
#include "hazard_curve_call.h"
#include "linear_predictors_call.h"
#include "martingale_residuals_call.h"
#include "matrix_fit_call.h"
#include "newton_fit_call.h"
#include "newton_pass_call.h"
#include "prepared_rows_call.h"
#include "score_residuals_call.h"
#include "status_values_call.h"
#include "surv_response_call.h"
#include "times_call.h"
#include "zph_test_call.h"
#include "../exact_arithmetic.h"

namespace {

// Each entry gives the name R code uses, the routine's address and its argument count. The cast to
// DL_FUNC drops the signature, so the compiler can't catch a wrong count; change the count
// whenever a declaration gains or loses a parameter. For example, prepare_rows runs from x to
// merge, ten SEXPs, hence 10. The null entry must stay last, as R reads the table until it meets
// it.
const R_CallMethodDef kCallRoutines[] = {
    {"cluster_crossproduct", reinterpret_cast<DL_FUNC>(&tolvane_cluster_crossproduct), 4},
    {"concordance", reinterpret_cast<DL_FUNC>(&tolvane_concordance), 6},
    {"counting_pass", reinterpret_cast<DL_FUNC>(&tolvane_counting_pass), 12},
    {"covariate_means", reinterpret_cast<DL_FUNC>(&tolvane_covariate_means), 4},
    {"first_not_finite", reinterpret_cast<DL_FUNC>(&tolvane_first_not_finite), 1},
    {"hazard_curve", reinterpret_cast<DL_FUNC>(&tolvane_hazard_curve), 4},
    {"linear_predictors", reinterpret_cast<DL_FUNC>(&tolvane_linear_predictors), 4},
    {"laid_out_rows", reinterpret_cast<DL_FUNC>(&tolvane_laid_out_rows), 7},
    {"martingale_residuals", reinterpret_cast<DL_FUNC>(&tolvane_martingale_residuals), 2},
    {"matrix_fit", reinterpret_cast<DL_FUNC>(&tolvane_matrix_fit), 10},
    {"merged_sorted_times", reinterpret_cast<DL_FUNC>(&tolvane_merged_sorted_times), 2},
    {"newton_fit", reinterpret_cast<DL_FUNC>(&tolvane_newton_fit), 7},
    {"newton_pass", reinterpret_cast<DL_FUNC>(&tolvane_newton_pass), 3},
    {"prepare_rows", reinterpret_cast<DL_FUNC>(&tolvane_prepare_rows), 10},
    {"schoenfeld_residuals", reinterpret_cast<DL_FUNC>(&tolvane_schoenfeld_residuals), 2},
    {"score_residuals", reinterpret_cast<DL_FUNC>(&tolvane_score_residuals), 6},
    {"status_values", reinterpret_cast<DL_FUNC>(&tolvane_status_values), 1},
    {"surv_response", reinterpret_cast<DL_FUNC>(&tolvane_surv_response), 2},
    {"time_order", reinterpret_cast<DL_FUNC>(&tolvane_time_order), 3},
    {"zph_information", reinterpret_cast<DL_FUNC>(&tolvane_zph_information), 5},
    {nullptr, nullptr, 0},
};

}  // namespace

// R calls this by its name, R_init_ plus the library's name, when it loads the library, so
// renaming the library means renaming this too.
extern "C" attribute_visible void R_init_tolvane_call(DllInfo* dll) {
  // The four tables are in the order .C, .Call, .Fortran, .External; in another position the
  // routines would be registered for the wrong interface.
  R_registerRoutines(dll, nullptr, kCallRoutines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  // Makes .Call refuse a routine given as a character string: callers must pass the registered
  // symbol object.
  R_forceSymbols(dll, TRUE);
}
