// The external pointer that holds the fit's prepared rows (rows_handle.h).
#include "rows_handle.h"

#include <new>

#include "../exact_arithmetic.h"

namespace tolvane_call {

namespace {

SEXP handle_tag() { return Rf_install("tolvane_rows"); }

void free_rows(SEXP handle) {
  delete static_cast<tolvane::PreparedRows*>(R_ExternalPtrAddr(handle));
  R_ClearExternalPtr(handle);
}

}  // namespace

SEXP make_rows_handle(const tolvane::PreparedRows& rows, SEXP keep) {
  PROTECT(keep);
  SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, handle_tag(), keep));
  auto* held = new (std::nothrow) tolvane::PreparedRows(rows);
  if (!held) Rf_error("no memory for the rows of the fit");
  R_SetExternalPtrAddr(handle, held);
  R_RegisterCFinalizerEx(handle, free_rows, TRUE);
  UNPROTECT(2);
  return handle;
}

const tolvane::PreparedRows& rows_of(SEXP handle, tolvane::CovariateLayout layout) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != handle_tag())
    Rf_error("'rows' must be the rows of a fit, as prepare_rows() makes them");
  const auto* rows = static_cast<const tolvane::PreparedRows*>(R_ExternalPtrAddr(handle));
  if (!rows) Rf_error("the rows of this fit are no longer held (a saved handle keeps none)");
  if (rows->layout != layout)
    Rf_error(layout == tolvane::CovariateLayout::by_rows
                 ? "'rows' hold their covariates by columns, but this routine reads them by rows (prepare_rows(by_rows = TRUE))"
                 : "'rows' hold their covariates by rows (prepare_rows(by_rows = TRUE)), but this routine reads them by columns");
  return *rows;
}


}  // namespace tolvane_call
