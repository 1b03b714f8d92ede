// One Newton step's evaluation on counting-process rows, (start, stop]
// intervals: the log partial likelihood, its score and its information at one
// coefficient vector, where the risk set at an event time t of a stratum is
// every row of that stratum with start < t <= stop. counting_pass.cpp gives
// the formulas and the numerical care of the running sums.
#ifndef TOLVANE_FIT_COUNTING_PASS_H
#define TOLVANE_FIT_COUNTING_PASS_H

#include "../kernels/sorted_rows.h"
#include "group_terms.h"

namespace tolvane {

// The rows of a fit on (start, stop] data: laid out as for the right-censored
// pass by stratum and stop time (the groups are the runs of equal stop time
// within a stratum), with each row's start and stop in that order, and the
// order in which rows leave: leave_order lists the row positions of each
// stratum sorted by start (ascending; the strata in the rows' order), so
// that stratum s occupies the same positions of leave_order as of the rows.
// The covariates rows.x are row-major, x(i,k) = x[i p + k] (the prepared
// rows' copy by rows): the pass reads whole rows, in two orders.
struct CountingRows {
  SortedRows rows;
  Ties ties;
  const double* start;    // n, in the rows' order
  const double* stop;     // n, in the rows' order
  const int* leave_order;  // n positions 0 .. n-1
};

// Doubles and bytes of scratch for n rows and p covariates.
index_t counting_scratch_doubles(index_t n, index_t p, Ties ties);
inline index_t counting_scratch_bytes(index_t n) { return n > 0 ? n : 0; }

// loglik, score (p) and info (p x p, column-major, symmetric) are added to.
// doubles and bytes hold the scratch sizes above.
void counting_pass(const CountingRows& d, const double* beta, double* doubles,
                   unsigned char* bytes, double* loglik, double* score, double* info);

// The martingale residuals at beta, in the rows' order:
//   M_i = status_i - exp(eta_i) * sum_{start_i < t <= stop_i} dH(t)
// with dH the hazard increments of the tie method in row i's stratum (an
// event's own time counting only the share of Efron's layers it is at risk
// in). The log-likelihood is added to loglik. Scratch as counting_pass's.
void counting_residuals(const CountingRows& d, const double* beta, double* doubles,
                        unsigned char* bytes, double* loglik, double* residuals);

// The score residuals at beta (unweighted, as survival's), n x p
// column-major in the rows' order:
//   U_i = status_i (x_i - abar(stop_i)) - exp(eta_i) (x_i Lambda_i - B_i)
// (counting_pass.cpp gives abar and B). Scratch as counting_pass's, and a
// block of n p + 5 p + groups p doubles of its own (std::bad_alloc when it
// cannot be had).
void counting_scores(const CountingRows& d, const double* beta, double* doubles,
                     unsigned char* bytes, double* scores);

// The Schoenfeld residuals at beta, x_i - abar(stop_i) of each event row
// (abar as in counting_scores: the mean of Efron's layers' means), events x
// p column-major, the events in the rows' order. Scratch as counting_scores's,
// and n p doubles more.
void counting_schoenfeld(const CountingRows& d, const double* beta, double* doubles,
                         unsigned char* bytes, double* residuals);

}  // namespace tolvane

#endif
