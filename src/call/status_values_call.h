// The event indicators of a fit checked in one pass, a .Call routine of
// tolvane_call (registered in registration.cpp).
#ifndef TOLVANE_CALL_STATUS_VALUES_CALL_H
#define TOLVANE_CALL_STATUS_VALUES_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_status_values(SEXP status);

#endif
