// The Surv response of right-censored data, built in one pass where its
// inputs are plain: a .Call routine of tolvane_call (registered in
// registration.cpp).
#ifndef TOLVANE_CALL_SURV_RESPONSE_CALL_H
#define TOLVANE_CALL_SURV_RESPONSE_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_surv_response(SEXP time, SEXP status);

#endif
