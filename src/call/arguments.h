// Checked views of the R vectors the .Call routines read in place. Each
// failure is an R error naming the argument.
#ifndef TOLVANE_CALL_ARGUMENTS_H
#define TOLVANE_CALL_ARGUMENTS_H

#include <Rinternals.h>

#include "../fit/group_terms.h"

namespace tolvane_call {

// A double vector of length len.
const double* doubles(SEXP v, const char* name, R_xlen_t len);

// The same, or nullptr for NULL.
const double* doubles_or_null(SEXP v, const char* name, R_xlen_t len);

// An integer vector of length len, or nullptr for NULL.
const int* integers_or_null(SEXP v, const char* name, R_xlen_t len);

// A single TRUE or FALSE.
bool flag(SEXP v, const char* name);

// The row numbers of `order` (1-based, as order() gives them, each in
// 1..n) as 0-based indices, in R_alloc'd memory; `name` names the argument.
const int* zero_based_rows(SEXP order, R_xlen_t n, const char* name = "order");

// Where each of the p columns of x starts, x an n x p double matrix or a
// list of p double vectors of length n (a model frame's columns), in
// R_alloc'd memory; p and n are set.
const double* const* column_starts(SEXP x, R_xlen_t* p, R_xlen_t* n);

// One positive integer: the most threads a pass may use.
int thread_count(SEXP threads);

// The tie method from its name, "efron" or "breslow".
tolvane::Ties tie_method(SEXP ties);

// count doubles from R_alloc.
double* scratch(R_xlen_t count);

}  // namespace tolvane_call

#endif
