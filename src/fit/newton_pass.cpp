// Log partial likelihood, score and information at one beta, in one backward
// pass over rows sorted by stratum, then time. Each row i has
//   eta_i = offset_i + sum_k x(i,k) beta_k   (k ascending, as the entries)
//   r_i   = exp(eta_i) * w_i                  (risk weight; w_i the case weight, 1 if none)
//   dw_i  = status_i * w_i                    (event weight; status_i if no weights)
// and the risk-set sums of its stratum, over the rows from i on,
//   S0 = sum r_j,   S1[k] = sum x(j,k) r_j,   S2[m,h] = sum (x(j,m) x(j,h)) r_j,
// restart at the last row of every stratum (the pass runs from row n-1 down).
//
// A group of one row adds, as par_lik, score_lik and info_lik do, with the
// sums just updated by that row:
//   ll       <- ll + (eta_i - log S0) * dw_i
//   score[k] <- (x(i,k) - S1[k]/S0) * dw_i + score[k]
//   info     <- (S2[m,h]/S0 - xbar[m] xbar[h]) * dw_i + info,   xbar = S1/S0
// so that rows with no tied times, no weights and one stratum give the
// entries' bits (also for censored rows, whose non-finite terms turn the
// sums to NaN as the entries' do; rows that provably add nothing are left
// out as there, censored_rows.h).
//
// A group of several rows of one time, with d > 0 events (status != 0) of
// total event weight W, adds once all its rows are in the sums:
//   ll       <- ll + E0,   score <- score + E1,
//   E0 = sum_events eta_i dw_i,  E1[k] = sum_events x(i,k) dw_i,
// then, for the layers j = 0 .. L-1 of mean weight M (group_terms.h),
//   D_j      = S0 - (j/L) T0
//   a_j[k]   = (S1[k] - (j/L) T1[k]) / D_j
//   ll       <- ll - log(D_j) * M
//   score[k] <- score[k] - a_j[k] * M
//   info     <- ((S2[m,h] - (j/L) T2[m,h]) / D_j - a_j[m] a_j[h]) * M + info
// where T0, T1, T2 are the sums over the group's events alone (the j = 0
// layer uses the sums themselves). A group without events adds nothing. An
// Efron group costs its rows' updates of T and L layers of the matrix: no
// rows are added.
//
// The information is symmetric when it starts bitwise symmetric: then only
// the elements m <= h (rounded up to whole vectors) are computed and the
// upper triangle is mirrored at the end, as info_lik does; consecutive
// groups of one row share the loads and stores of the matrix in pairs, as
// info_lik's rows do.
//
// The rows come from the one backward sweep (risk_set_pass.h, the fit's
// layout): their eta, r, S0 and dw a block at a time, the sums restarting
// at each stratum's last row; the groups are walked beside it (TieGroups),
// and Breslow's and Efron's layers are those of group_terms.h.
//
// Censored rows are left out by the proof of censored_rows.h, which holds
// for any n below 2^52 (so for long vectors too) and, with case weights,
// needs every risk weight non-negative: the sweep checks that.
//
// Threads (column_threads.h) split the columns of S2, T2 and the information,
// never a sum over rows: each thread walks all the rows, as one thread
// would (same panels, same S0, S1 and means, same pairing of rows), and
// updates its own columns only, so every element gets the operations it gets
// with one thread. Only the first thread's log-likelihood and score are kept.
// A thread decides from its own columns of the information whether they may
// absorb a left-out row: leaving a row out of columns that absorb it changes
// no bit of them, so the decisions may differ between threads but never the
// results. The upper triangle is mirrored once, after the threads are joined.
#include "newton_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "../kernels/censored_rows.h"
#include "../kernels/isa_dispatch.h"
#include "../kernels/risk_set_pass.h"
#include "../kernels/row_terms.h"
#include "../kernels/simd.h"
#include "../kernels/symmetric_matrix.h"
#include "column_threads.h"
#include "direct_moments.h"
#include "hazard_moments.h"
#include "pass_rows.h"

namespace tolvane {

namespace {

using Block = RiskSetBlock<1, FitLayout>;

// The groups of one row: the entries' log-likelihood and score terms, then
// the row's second moments (Moments: direct_moments.h or hazard_moments.h).
template <class Moments>
class SingleRows {
 public:
  SingleRows(PassSums& sums, Moments& moments, bool keeps_loglik)
      : sums_(sums), moments_(moments), keeps_loglik_(keeps_loglik) {}

  void add(const PassRow& row) {
    const auto x = moments_.single_x(row.i);
    double* const xbar = moments_.xbar_slot();
    // (A pass whose log-likelihood is discarded spares the logarithm.)
    if (keeps_loglik_ && !sums_.loglik_rows.skips(row.dw, loglik_bracket_finite(row.eta, row.s0)))
      *sums_.ll = *sums_.ll + loglik_term(row.eta, std::log(row.s0), row.dw);
    if (moments_.leaves_out(row)) return add_risk(row.r, x);
    add_score_terms(row, x, xbar);
    moments_.single(row, x, xbar);
  }

 private:
  // S1 alone.
  TOLVANE_INLINE void add_risk(double r, const double* x) {
    const simd::f64x4 rv = simd::Wide::splat(r);
    double* const s1 = sums_.s.s1;
    simd::groups_up<4>(sums_.p, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto s1k = L::load(s1 + k);
      add_weighted(L::load(x + k), rv, s1k);
      L::store(s1 + k, s1k);
    });
  }

  // S1, the score and the row's means.
  TOLVANE_INLINE void add_score_terms(const PassRow& row, const double* x, double* xbar) {
    const simd::f64x4 rv = simd::Wide::splat(row.r), s0v = simd::Wide::splat(row.s0),
                      dv = simd::Wide::splat(row.dw);
    double* const s1 = sums_.s.s1;
    double* const score = sums_.score;
    simd::groups_up<4>(sums_.p, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const auto xk = L::load(x + k);
      auto s1k = L::load(s1 + k);
      auto scorek = L::load(score + k);
      add_weighted(xk, rv, s1k);
      add_score_term(xk, s1k, s0v, dv, scorek);
      L::store(xbar + k, s1k / s0v);
      L::store(s1 + k, s1k);
      L::store(score + k, scorek);
    });
  }

  PassSums& sums_;
  Moments& moments_;
  const bool keeps_loglik_;
};

// A group of tied rows: all of them into the sums, then the group's terms.
template <class Moments>
class TiedRows {
 public:
  TiedRows(PassSums& sums, Moments& moments, Ties ties)
      : sums_(sums), moments_(moments), ties_(ties) {
    clear();
  }

  void add(const PassRow& row) {
    const double* const x = moments_.tied_x(row.i);
    if (sums_.d.status[row.i] == 0.0) return update<false, false>(x, row.r, row.dw);
    events_.add(row.dw, row.r);
    e0_ = row.eta * row.dw + e0_;
    if (ties_ == Ties::efron) return update<true, true>(x, row.r, row.dw);
    update<true, false>(x, row.r, row.dw);
  }

  // The group's terms, once its first row (which holds S0 of the group) is in.
  void finish(double s0, index_t first, index_t end) {
    if (events_.count == 0) return;
    add_terms(s0);
    moments_.group_done(first, end);
    clear();
  }

 private:
  void clear() {
    events_ = GroupEvents();
    e0_ = 0.0;
    const index_t p = sums_.p;
    std::fill(sums_.s.e1, sums_.s.e1 + p, 0.0);
    if (ties_ == Ties::efron) std::fill(sums_.s.t1, sums_.s.t1 + p, 0.0);
    moments_.clear_group(ties_);
  }

  // A tied row's (covariates xi) updates of the sums; of E1 if an event
  // (kEvent), of T1 if an event of an Efron group (kLayered); then its second
  // moments.
  template <bool kEvent, bool kLayered>
  TOLVANE_INLINE void update(const double* xi, double r, double dw) {
    const NewtonScratch& s = sums_.s;
    const simd::f64x4 rv = simd::Wide::splat(r), dwv = simd::Wide::splat(dw);
    simd::groups_up<4>(sums_.p, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const auto x = L::load(xi + k);
      auto s1 = L::load(s.s1 + k);
      add_weighted(x, rv, s1);
      L::store(s.s1 + k, s1);
      if constexpr (kEvent) {
        auto e1 = L::load(s.e1 + k);
        add_weighted(x, dwv, e1);
        L::store(s.e1 + k, e1);
      }
      if constexpr (kLayered) {
        auto t1 = L::load(s.t1 + k);
        add_weighted(x, rv, t1);
        L::store(s.t1 + k, t1);
      }
    });
    moments_.template tied_row<kLayered>(r);
  }

  void add_terms(double s0) {
    const GroupLayers layers(events_, ties_);
    *sums_.ll = *sums_.ll + e0_;
    for (index_t k = 0; k < sums_.p; ++k) sums_.score[k] = sums_.score[k] + sums_.s.e1[k];
    layer_terms<false>(0.0, s0, layers.mean_weight);
    for (index_t j = 1; j < layers.count; ++j) {
      const double f = layers.fraction(j);
      layer_terms<true>(f, layer_sum(s0, f, events_.risk), layers.mean_weight);
    }
    // Rows left out later must still find accumulators that absorb a zero.
    sums_.loglik_rows.also(sums_.ll, 1);
  }

  // One layer's terms with denominator den; without kShifted the sums
  // themselves (f = 0).
  template <bool kShifted>
  void layer_terms(double f, double den, double mean_weight) {
    const NewtonScratch& s = sums_.s;
    *sums_.ll = *sums_.ll - std::log(den) * mean_weight;
    const simd::f64x4 fv = simd::Wide::splat(f), denv = simd::Wide::splat(den),
                      mw = simd::Wide::splat(mean_weight);
    double* const score = sums_.score;
    simd::groups_up<4>(sums_.p, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto s1 = L::load(s.s1 + k);
      if constexpr (kShifted) s1 = layer_sum(s1, fv, L::load(s.t1 + k));
      const auto a = s1 / denv;
      L::store(s.xbar + k, a);
      L::store(score + k, L::load(score + k) - a * mw);
    });
    moments_.template layer<kShifted>(f, den, mean_weight);
  }

  PassSums& sums_;
  Moments& moments_;
  const Ties ties_;
  GroupEvents events_;
  double e0_ = 0.0;
};

// The pass over the sweep's blocks: each row to its group's consumer.
template <class Moments>
class NewtonPass {
 public:
  NewtonPass(PassSums& sums, Moments& moments, Ties ties, bool keeps_loglik)
      : sums_(sums),
        moments_(moments),
        single_(sums, moments, keeps_loglik),
        tied_(sums, moments, ties),
        groups_(sums.d) {}

  void operator()(const Block& b) {
    moments_.block(b.first, b.end);
    for (index_t i = b.end - 1; i >= b.first; --i) {
      const index_t r = i - b.first;
      if (b.restarts[r]) {
        moments_.flush();
        sums_.clear();
        moments_.clear();
      }
      const PassRow row{i, b.eta[0][r], b.w[0][r], b.s0[0][r], b.dw[r], b.x_bounded};
      moments_.row_weight(i, row.r);
      groups_.reach(i);
      if (groups_.single()) {
        single_.add(row);
        continue;
      }
      if (i == groups_.end() - 1) moments_.flush();
      tied_.add(row);
      if (i == groups_.first()) tied_.finish(row.s0, groups_.first(), groups_.end());
    }
  }

  void finish() { moments_.finish(); }

 private:
  PassSums& sums_;
  Moments& moments_;
  SingleRows<Moments> single_;
  TiedRows<Moments> tied_;
  TieGroups groups_;
};

template <class Moments>
void sweep(PassSums& sums, Moments& moments, Ties ties, const double* beta, bool keeps_loglik) {
  NewtonPass<Moments> pass(sums, moments, ties, keeps_loglik);
  risk_set_blocks<1, true, FitLayout>(sums.d, {beta}, pass);
  pass.finish();
}

void direct_pass(const SortedRows& d, Ties ties, const double* beta, double* scratch, int threads,
                 double* loglik, double* score, double* info) {
  const index_t p = std::max<index_t>(d.p, 0);
  const bool upper_only = bitwise_symmetric(info, p);
  const int parts = newton_passes(p, threads);
  const std::vector<index_t> bounds = column_ranges(p, parts, upper_only);
  run_parts(parts, [&](int t) {
    const NewtonScratch s = newton_scratch(scratch, d.n, p, ties, threads, t);
    const ColumnRange columns{bounds[t], bounds[t + 1]};
    double* const ll = t == 0 ? loglik : s.loglik;
    double* const u = t == 0 ? score : s.score;
    if (t > 0) {
      *ll = 0.0;
      std::fill(u, u + p, 0.0);
    }
    // With several threads each adds to a copy of its columns, away from
    // the others' (at row rates, lines written by two threads would bounce
    // between their caches).
    double* const own_info = parts > 1 ? s.info : info;
    const index_t first = columns.begin * p, end = columns.end * p;
    if (own_info != info) std::copy(info + first, info + end, own_info + first);
    run_best([&] {
      PassSums sums(d, s, ll, u);
      DirectMoments moments(sums, own_info, upper_only, columns);
      sweep(sums, moments, ties, beta, t == 0);
    });
    if (own_info != info) std::copy(own_info + first, own_info + end, info + first);
  });
  if (upper_only) mirror_upper_triangle(info, p);
}

void cross_product_pass(const SortedRows& d, Ties ties, const double* beta, double* scratch,
                        int threads, double* loglik, double* score, double* info) {
  const index_t p = std::max<index_t>(d.p, 0);
  const NewtonScratch s = newton_scratch(scratch, d.n, p, ties, threads, 0);
  PassSums sums(d, s, loglik, score);
  HazardMoments moments(sums);
  run_best([&] { sweep(sums, moments, ties, beta, true); });
  moments.add_information(newton_passes(p, threads), info);
}

}  // namespace

InformationForm information_form(index_t, index_t p) {
  return p >= kCrossProductsFromCovariates ? InformationForm::cross_products
                                           : InformationForm::direct;
}

void newton_pass(const SortedRows& d, Ties ties, InformationForm form, const double* beta,
                 double* scratch, int threads, double* loglik, double* score, double* info) {
  if (form == InformationForm::direct)
    return direct_pass(d, ties, beta, scratch, threads, loglik, score, info);
  cross_product_pass(d, ties, beta, scratch, threads, loglik, score, info);
}

void newton_pass(const SortedRows& d, Ties ties, const double* beta, double* scratch, int threads,
                 double* loglik, double* score, double* info) {
  newton_pass(d, ties, information_form(d.n, d.p), beta, scratch, threads, loglik, score, info);
}

}  // namespace tolvane
