// The row vectors of a fit in the pass's order, with the ends of its tie
// groups and strata (sorted_vectors.cpp gives the definitions).
#ifndef TOLVANE_FIT_SORTED_VECTORS_H
#define TOLVANE_FIT_SORTED_VECTORS_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// v_i = source[order_i] for i < m.
void gather_rows(const double* source, const int* order, index_t m, double* v);

// v - mean(v) in place, the mean formed as R's mean() forms it.
void subtract_mean(double* v, index_t m);

// The exclusive ends of the runs of rows, along `order`, of equal time
// within a stratum (group_ends) and of equal stratum (stratum_ends); strata
// may be nullptr (one stratum). Each array has room for m ends; returns the
// counts through the last two arguments.
void tie_group_ends(const double* time, const int* strata, const int* order, index_t m,
                    int* group_ends, int* stratum_ends, index_t* groups, index_t* strata_count);

}  // namespace tolvane

#endif
