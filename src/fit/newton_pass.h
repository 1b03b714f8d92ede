// One Newton step's evaluation: the log partial likelihood, its score and its
// information at one coefficient vector, from one backward sweep over the
// fit's sorted rows (sorted_rows.h), with tie groups (Breslow or Efron), case
// weights and strata taken as they are. newton_pass.cpp gives the formulas.
#ifndef TOLVANE_FIT_NEWTON_PASS_H
#define TOLVANE_FIT_NEWTON_PASS_H

#include "../kernels/sorted_rows.h"
#include "group_terms.h"

namespace tolvane {

// Running sums of one pass, held by the caller (R_alloc in the bindings).
// Passes that share the work of one evaluation (newton_pass below) each
// compute their own columns of the matrices, in blocks laid out so that
// column h of every pass's matrix is at m + h p from its pointer (the
// passes' columns never overlap), and have vectors of their own.
struct NewtonScratch {
  double* s2;     // p*p: risk-set sums of x x'
  double* t2;     // p*p: a tie group's events' sums of x x' (Efron; nullptr with Breslow)
  double* info;   // p*p: the pass's copy of its columns of the information (nullptr
                  // with one pass)
  double* s1;     // p: risk-set sums of x
  double* xbar;   // 2p: the means of two rows, or of an Efron layer
  double* x_row;  // 2p: the covariates of two rows, in row order
  double* e1;     // p: a tie group's events' sum of weighted x
  double* t1;     // p: a tie group's events' risk-weighted x (Efron)
  double* score;  // p: the score of a pass other than the first, discarded
  double* loglik;  // 1: its log-likelihood, discarded
  double* risk;   // n: the rows' risk weights, then their hazard weights (cross-products only)
  double* steps;  // n: the hazard's steps of the groups (cross-products only)
};

// How the pass forms the information (newton_pass.cpp): directly, as
// info_lik does, with the risk-set sums S2 and p(p+1)/2 divisions per event
// (direct_moments.h, info_lik's bits without ties, weights or strata), or as
// two weighted cross-products, of the rows by the hazard and of the events'
// means (hazard_moments.h), the same sums to rounding. The log-likelihood
// and score are the same bits in both.
enum class InformationForm { direct, cross_products };

// Doubles of scratch for n rows of p covariates, the tie method, up to
// `threads` passes (never more than p) and the form of the information (by
// default information_form(n, p)); newton_scratch carves the scratch of
// pass `pass` (0 .. threads-1) out of one block of that many: the matrices
// first, then each pass's vectors, then the cross-products' 2n doubles per
// row (none for the direct form), so that a fit's passes share one block.
index_t newton_scratch_doubles(index_t n, index_t p, Ties ties, int threads, InformationForm form);
index_t newton_scratch_doubles(index_t n, index_t p, Ties ties, int threads);
// The passes that share the work: min(threads, p), and at least one.
int newton_passes(index_t p, int threads);
NewtonScratch newton_scratch(double* block, index_t n, index_t p, Ties ties, int threads,
                             int pass);


// The form the fit takes for n rows of p covariates: the cross-products
// from kCrossProductsFromCovariates covariates on. Measured in
// bench/newton_pass_bench.cpp (docs/performance.md): at n = 1e6 they took
// 211 against 274 ms at p = 20 and 644 against 1168 at p = 50, Efron's
// groups of 1000 rows 274 against 606 ms; at p = 5 they were about even,
// and below it the direct form keeps info_lik's bits for small models.
constexpr index_t kCrossProductsFromCovariates = 8;
InformationForm information_form(index_t n, index_t p);

// loglik, score (p) and info (p x p, column-major) are added to, each as
// par_lik, score_lik and info_lik add to theirs. Threads (at most `threads`,
// never more than p; column_threads.h says how many are worth it) split the
// columns of the matrices, the direct form's in one pass each over all the
// rows; the cross-products' take whole panels of the rows' products (or,
// with one panel, its columns), added in a fixed order; every element is
// computed as by one thread, so the results are the same, bit for bit, for
// every count. scratch holds newton_scratch_doubles(n, p, ties, threads,
// form) doubles, its contents on entry never read. Throws
// std::bad_alloc when these or the column split cannot be held; nothing
// else.
void newton_pass(const SortedRows& d, Ties ties, const double* beta, double* scratch, int threads,
                 double* loglik, double* score, double* info);
// The same in a given form.
void newton_pass(const SortedRows& d, Ties ties, InformationForm form, const double* beta,
                 double* scratch, int threads, double* loglik, double* score, double* info);

}  // namespace tolvane

#endif
