// The .Call routines of the counting-process pass, registered in
// registration.cpp.
#ifndef TOLVANE_CALL_COUNTING_PASS_CALL_H
#define TOLVANE_CALL_COUNTING_PASS_CALL_H

#include <Rinternals.h>

#include "../fit/counting_pass.h"

extern "C" SEXP tolvane_counting_pass(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                      SEXP group_ends, SEXP stratum_ends, SEXP ties, SEXP start,
                                      SEXP stop, SEXP leave_order, SEXP output);

namespace tolvane_call {

// The counting-process rows over checked rows: start and stop n doubles,
// leave_order n integers that index each stratum's rows at its positions.
tolvane::CountingRows counting_rows(const tolvane::SortedRows& rows, tolvane::Ties ties,
                                    SEXP start, SEXP stop, SEXP leave_order);

// The pass's scratch, from R_alloc.
struct CountingScratch {
  double* doubles;
  unsigned char* bytes;
};
CountingScratch counting_scratch(const tolvane::CountingRows& d);

}  // namespace tolvane_call

#endif
