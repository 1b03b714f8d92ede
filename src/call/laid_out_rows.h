// Rows laid out by the caller, from the .Call arguments: R's vectors in
// place (tolvane::SortedRows), after the checks that keep the passes in
// bounds (types, lengths, and that the group and stratum ends lay out the n
// rows), each failure an R error.
#ifndef TOLVANE_CALL_LAID_OUT_ROWS_H
#define TOLVANE_CALL_LAID_OUT_ROWS_H

#include <Rinternals.h>

#include "../kernels/sorted_rows.h"

namespace tolvane_call {

// p covariates; x: n*p doubles, column-major; status: n doubles; weights,
// offset: n doubles or NULL; group_ends, stratum_ends: integer ends
// (exclusive, strictly increasing, the last n; each stratum end a group end)
// or NULL (every row a group; one stratum).
tolvane::SortedRows laid_out_rows(R_xlen_t p, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                  SEXP group_ends, SEXP stratum_ends);

}  // namespace tolvane_call

#endif
