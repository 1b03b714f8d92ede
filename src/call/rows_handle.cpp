// The external pointer that holds the fit's prepared rows (rows_handle.h).
//
// The record lives in a raw vector that the pointer protects beside the
// vectors it points into, so that no finalizer is needed: R frees the
// record and the rows in the collection that finds the handle unreachable.
// (An object with a finalizer is kept through that collection for the
// finalizer to run, with all it protects: the sorted copy of the
// covariates would stay resident until the next collection.)
#include "rows_handle.h"

#include <new>
#include <type_traits>

#include "../exact_arithmetic.h"

namespace tolvane_call {

namespace {

static_assert(std::is_trivially_copyable<tolvane::PreparedRows>::value &&
                  std::is_trivially_destructible<tolvane::PreparedRows>::value,
              "the record is copied into, and left in, an R raw vector");

SEXP handle_tag() { return Rf_install("tolvane_rows"); }

}  // namespace

SEXP make_rows_handle(const tolvane::PreparedRows& rows, SEXP keep) {
  PROTECT(keep);
  // R's vector data is aligned for doubles, as the record's members need
  SEXP record = PROTECT(Rf_allocVector(RAWSXP, sizeof(tolvane::PreparedRows)));
  auto* held = new (RAW(record)) tolvane::PreparedRows(rows);
  SEXP kept = PROTECT(Rf_cons(record, keep));
  SEXP handle = R_MakeExternalPtr(held, handle_tag(), kept);
  UNPROTECT(3);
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
