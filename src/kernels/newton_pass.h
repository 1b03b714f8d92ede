// One Newton step's evaluation: the log partial likelihood, its score and its
// information at one coefficient vector, from one backward pass over rows
// laid out by stratum and time, with tie groups (Breslow or Efron), case
// weights and strata taken as they are. newton_pass.cpp gives the formulas.
#ifndef TOLVANE_KERNELS_NEWTON_PASS_H
#define TOLVANE_KERNELS_NEWTON_PASS_H

#include "survival_block.h"

namespace tolvane {

enum class Ties { breslow, efron };

// The rows of a fit, sorted by stratum and, within a stratum, by time. The
// groups are the runs of rows of equal time within a stratum; the strata are
// runs of whole groups. Ends are exclusive row positions, strictly
// increasing, the last one n; a null pointer stands for the trivial layout.
struct LaidOutRows {
  SurvivalBlock rows;     // n, p, covariates, statuses, offsets as for the entries
  const double* weight;   // n case weights, or nullptr: every weight 1
  const int* group_ends;  // groups of rows, or nullptr: every row a group of its own
  index_t groups;
  const int* stratum_ends;  // each a group end, or nullptr: one stratum
  index_t strata;
  Ties ties;
};

// Running sums of the pass, held by the caller (R_alloc in the bindings).
struct NewtonScratch {
  double* s1;     // p: risk-set sums of x
  double* xbar;   // 2p: the means of two rows, or of an Efron layer
  double* s2;     // p*p: risk-set sums of x x'
  double* x_row;  // 2p: the covariates of two rows, in row order
  double* e1;     // p: a tie group's events' sum of weighted x
  double* t1;     // p: a tie group's events' risk-weighted x (Efron)
  double* t2;     // p*p: the same of x x' (Efron; nullptr with Breslow)
};

// Doubles of scratch for p covariates and the tie method; newton_scratch
// carves them, in the order above, out of one block of that many.
index_t newton_scratch_doubles(index_t p, Ties ties);
NewtonScratch newton_scratch(double* block, index_t p, Ties ties);

// loglik, score (p) and info (p x p, column-major) are added to, each as
// par_lik, score_lik and info_lik add to theirs.
void newton_pass(const LaidOutRows& d, const double* beta, const NewtonScratch& scratch,
                 double* loglik, double* score, double* info);

}  // namespace tolvane

#endif
