// The rows of a fit as the Newton pass reads them (tolvane::LaidOutRows),
// from the .Call arguments: R's vectors in place, after the checks that keep
// the pass in bounds (types, lengths, and that the group and stratum ends
// lay out the n rows), each failure an R error.
#ifndef TOLVANE_CALL_LAID_OUT_ROWS_H
#define TOLVANE_CALL_LAID_OUT_ROWS_H

#include <Rinternals.h>

#include "../kernels/newton_pass.h"

namespace tolvane_call {

// beta: p doubles; x: n*p doubles, column-major; status: n doubles;
// weights, offset: n doubles or NULL; group_ends, stratum_ends: integer ends
// (exclusive, strictly increasing, the last n; each stratum end a group end)
// or NULL (every row a group; one stratum).
tolvane::LaidOutRows laid_out_rows(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                   SEXP group_ends, SEXP stratum_ends, tolvane::Ties ties);

// Efron's (TRUE) or Breslow's (FALSE) ties.
tolvane::Ties tie_method(SEXP efron);

// One positive integer: the most threads the pass may use.
int thread_count(SEXP threads);

// count doubles from R_alloc.
double* scratch(tolvane::index_t count);

}  // namespace tolvane_call

#endif
