// The pairs of right-censored rows counted by a merge sort of the linear
// predictors along time (concordance_merge.cpp gives the method). Plain
// C++: concordance() calls it with the rows gathered along the order.
#ifndef TOLVANE_FIT_CONCORDANCE_MERGE_H
#define TOLVANE_FIT_CONCORDANCE_MERGE_H

#include "concordance.h"

namespace tolvane {

// The pairs of the stratum at positions lo .. hi-1 of `rows` (gathered:
// position k is row k) added to *counts, and each row's parts of the
// influence (w a, w b) to its owner's sums, scratch.influence[2 owner + 0/1];
// `cluster` as concordance() takes it.
void merge_stratum_pairs(const ResidualRows& rows, const int* cluster, index_t lo, index_t hi,
                         const ConcordanceScratch& scratch, Concordance* counts);

}  // namespace tolvane

#endif
