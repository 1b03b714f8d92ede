// The fit's prepared rows held by R as an external pointer: the C++ record
// (prepared_rows.h) points into R vectors that the pointer's protected list
// keeps alive, so that nothing is copied and R's memory accounting sees the
// data. The record itself is kept in a raw vector of that list, so it goes
// with the handle in one collection (rows_handle.cpp says why no finalizer).
#ifndef TOLVANE_CALL_ROWS_HANDLE_H
#define TOLVANE_CALL_ROWS_HANDLE_H

#include <Rinternals.h>

#include "../fit/prepared_rows.h"

namespace tolvane_call {

// A new handle on `rows`, keeping the vectors of `keep` (a list) alive.
SEXP make_rows_handle(const tolvane::PreparedRows& rows, SEXP keep);

// The rows a handle holds, their covariates in `layout`; an R error for
// anything else, for rows laid out the other way, or for a handle whose rows
// were released.
const tolvane::PreparedRows& rows_of(
    SEXP handle, tolvane::CovariateLayout layout = tolvane::CovariateLayout::by_columns);

}  // namespace tolvane_call

#endif
