// .Call routine of tolvane_call: the information of the time-trend test of
// proportional hazards (cox.zph).
#ifndef TOLVANE_CALL_ZPH_TEST_CALL_H
#define TOLVANE_CALL_ZPH_TEST_CALL_H

#include <Rinternals.h>

extern "C" {
SEXP tolvane_zph_information(SEXP rows, SEXP eta, SEXP trend, SEXP strata, SEXP strata_count);
}

#endif
