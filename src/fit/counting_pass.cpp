// Log partial likelihood, score and information at one beta on (start, stop]
// rows, in one backward sweep over the event times of each stratum. Each row
// i has, as in the right-censored pass (newton_pass.cpp),
//   eta_i = offset_i + sum_k x(i,k) beta_k   (k ascending)
//   r_i   = exp(eta_i) * w_i,   dw_i = status_i * w_i,
// and the risk set at an event time t of its stratum is R(t) = { i : start_i
// < t <= stop_i }, with the sums S0 = sum r_i and S1[k] = sum x(i,k) r_i over
// R(t). The group of rows whose stop is t, with its events' sums E0, E1 (and
// T0, T1 for Efron) and the layers j = 0 .. L-1 of group_terms.h,
//   D_j = S0 - (j/L) T0,  a_j = (S1 - (j/L) T1) / D_j,
// adds
//   ll    <- ll + E0 - sum_j log(D_j) M,   score <- score + E1 - sum_j a_j M,
//   info  <- info - sum_j (a_j a_j') M,
// L = 1, M = W for Breslow; L = d, M = W/d for Efron. The rest of the
// information, sum_t sum_j ((S2 - (j/L) T2) / D_j) M with S2 = sum x x' r over
// R(t), is regrouped by rows: row i is in S2 at each event time of its
// interval with weight dH(t) = sum_j M / D_j (hazard_step, group_terms.h),
// and an event in T2 at its own time with weight dH(t) - dH_event(t), so that
//   info  <- info + sum_i (x_i x_i') r_i Lambda_i,
//   Lambda_i = sum_{start_i < t <= stop_i} dH(t) - [event] (dH - dH_event)(stop_i),
// the exposure of the martingale residuals. S2 is thus never a running sum:
// each row adds its cross products once, when it leaves, with a positive
// weight, and nothing of it is removed again.
//
// The rows come from the one backward sweep (risk_set_pass.h, the fit's
// layout with the covariates by rows): strata from the last, each one's
// rows from its last down, eta_i and r_i a block of rows at a time; the tie
// groups are walked beside it (TieGroups). Each group with events is an
// event time t, met once its first row is reached: the rows with stop >= t
// not yet entered enter the sums (the rows are sorted by stop), those with
// start >= t leave them (leave_order, sorted by start). The two orders are
// made once per fit. A row enters only if start < t, t being the largest
// event time up to its stop: otherwise its interval holds no event time and
// it takes no part. (The sweep's own S0, which only gains rows, is not
// read.)
// Lambda_i is the cumulative hazard H (from the stratum's last event time
// down) when row i leaves less H when it entered.
//
// Numerical care. Adding and removing rows makes S0 and S1 long signed
// running sums. Three things keep their digits:
//  - they are compensated (compensated_sum.h), so rounding does not pile up
//    over many updates (a long follow-up split into many intervals);
//  - they restart from exact zeros whenever the risk set empties;
//  - they are re-formed from the rows in the risk set when the rows that
//    left since the last restart weigh more than 2^20 times those still in
//    (by r_i (1 + |x_i|^2), which bounds each row's part in every sum): the
//    compensated error, u^2 times the partial sums' magnitudes, is then still
//    below u 2^-33 of the remaining sums, but beyond it the error could grow
//    towards theirs (large coefficients that make the rows that left weigh
//    far more than the rows that stay).
// H is compensated too, and each row keeps both parts of H at its entry, so
// that Lambda_i, a difference of two values of H that may be far larger
// than it (many short intervals), keeps its digits. The rows' cross products
// are summed plainly over at most kPartialRows rows, then added into the
// information as compensated sums, as are the layers' terms, the score and
// the log-likelihood (many event times add small terms to large totals);
// each total is rounded once at the end.
//
// The information is computed in its upper triangle and mirrored at the end.
//
// The score residuals come from the same sweep. With the layers' means a_j
// of the group at t (absolute, not about z), the unweighted residual of row
// i is
//   U_i = status_i (x_i - abar(stop_i)) - exp(eta_i) (x_i Lambda_i - B_i),
//   abar = sum_j a_j / L,   B_i = sum_{start_i < t <= stop_i} dA(t) - [event] (dA - dA_event)(stop_i),
//   dA = sum_j a_j M / D_j,   dA_event = sum_j (1 - j/L) a_j M / D_j,
// the x-weighted companions of dH and dH_event. A, the cumulative sum of dA
// from the stratum's last event time down, is kept as H is (compensated,
// restarted where the risk set empties, both parts held by each row from
// its entry), so that B_i, a difference of two values of A, keeps its
// digits; each group with events keeps its abar for its event rows.
#include "counting_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "../kernels/compensated_sum.h"
#include "../kernels/isa_dispatch.h"
#include "../kernels/matrix_rows.h"
#include "../kernels/prefetch.h"
#include "../kernels/risk_set_pass.h"
#include "../kernels/row_terms.h"
#include "../kernels/simd.h"
#include "../kernels/symmetric_matrix.h"

namespace tolvane {

namespace {

// Rows that left may weigh this many times the rows still at risk before the
// sums are re-formed (see above).
constexpr double kReformRatio = 1048576.0;  // 2^20

// How many rows ahead the rows about to leave are fetched.
constexpr index_t kAhead = kPrefetchAhead;

// Rows whose cross products are summed plainly before they join the
// information's compensated sums: the plain part then errs by at most
// kPartialRows u of its terms' magnitudes.
constexpr index_t kPartialRows = 8;

enum RowState : unsigned char { kOutside = 0, kAtRisk = 1, kLeft = 2 };

// The scratch of one sweep, carved from the caller's doubles.
struct CountingScratch {
  double* s1;   // p: S1 and its compensation c1
  double* c1;
  double* e1;   // p: a group's events' sum of x dw
  double* t1;   // p: an Efron group's events' sum of x r
  double* a;    // p: a layer's means less z
  double* z;    // p: the reference the cross products are taken about
  double* shifted;  // 2p: two rows' x - z
  double* score_error;  // p: the compensation of the score
  double* info_error;   // p*p: and of the information
  double* partial;      // p*p: the rows' cross products not yet in the information
  double* risk;         // n: r_i of the rows that entered
  double* entry;        // n: H when the row entered, and its compensation
  double* entry_error;
};

CountingScratch carve(double* block, index_t p, index_t n) {
  CountingScratch s;
  s.s1 = block;
  s.c1 = s.s1 + p;
  s.e1 = s.c1 + p;
  s.t1 = s.e1 + p;
  s.a = s.t1 + p;
  s.z = s.a + p;
  s.shifted = s.z + p;
  s.score_error = s.shifted + 2 * p;
  s.info_error = s.score_error + p;
  s.partial = s.info_error + p * p;
  s.risk = s.partial + p * p;
  s.entry = s.risk + n;
  s.entry_error = s.entry + n;
  return s;
}

// body(h, m, width) for the groups of elements m .. m+width-1 of column h of
// the upper triangle of a p x p matrix, m <= h rounded up to whole vectors
// (column_cost(), as add_matrix_rows computes it: the few elements below the
// diagonal computed are overwritten by the mirror).
template <class Body>
TOLVANE_INLINE void upper_triangle(index_t p, Body&& body) {
  for (index_t h = 0; h < p; ++h)
    simd::groups_up<4>(column_cost(h, p, true),
                       [&](index_t m, auto width) TOLVANE_INLINE_BODY { body(h, m, width); });
}

// A layer's term of the information: -(a_m a_h) M.
template <class T>
TOLVANE_INLINE T layer_information_term(const T& a_m, const T& a_h, const T& mean_weight) {
  return simd::f64x4{-((a_m * a_h) * mean_weight).v};
}

// What a sweep gives: the log-likelihood, score and information; the
// martingale residuals (from S0 alone); or the score residuals.
enum class SweepOutput { information, martingale, scores };

// The score residuals' scratch: both parts of A at each row's entry (n x p,
// by rows, each row's p contiguous as the sweep reads them at scattered
// rows; the high part where the row's residuals go), A and its steps, and
// abar of each group with events.
struct ScoreScratch {
  double* entry_error;  // n x p
  double* sum;          // p: A, and its compensation
  double* sum_error;
  double* step;         // p: dA
  double* event_step;   // p: dA_event
  double* mean;         // p: abar being formed
  double* group_means;  // p per group with events, in the order the sweep meets them
  index_t* group_slot;  // per group: its slot in group_means
};

// The sweep; the sums S1 for the information and the score residuals, S0
// alone for the martingale residuals.
template <SweepOutput kOutput>
class CountingSweep {
  static constexpr bool kMatrices = kOutput == SweepOutput::information;
  static constexpr bool kScores = kOutput == SweepOutput::scores;
  static constexpr bool kSums = kOutput != SweepOutput::martingale;

 public:
  CountingSweep(const CountingRows& d, const double* beta, double* doubles, unsigned char* state,
                double* loglik, double* score, double* info, double* residuals,
                const ScoreScratch* scores = nullptr)
      : d_(d),
        n_(std::max<index_t>(d.rows.n, 0)),
        p_(std::max<index_t>(d.rows.p, 0)),
        q_(kSums ? p_ : 0),
        beta_(beta),
        s_(carve(doubles, q_, n_)),
        columns_{q_, true, 0, q_, s_.partial, s_.partial},
        state_(state),
        ll_(loglik),
        score_(score),
        info_(info),
        residuals_(residuals),
        scores_(scores),
        ties_(d.ties) {}

  void run() {
    std::fill(state_, state_ + n_, kOutside);
    std::fill(s_.info_error, s_.info_error + q_ * q_, 0.0);
    std::fill(s_.partial, s_.partial + q_ * q_, 0.0);
    std::fill(s_.score_error, s_.score_error + q_, 0.0);
    risk_set_blocks<1, false, FitRowsLayout>(
        rows(), {beta_}, [this](const RiskSetBlock<1, FitRowsLayout>& b) { take(b); });
    if (stratum_ < rows().stratum_count()) close_stratum();
    *ll_ = *ll_ + ll_error_;
    if (!kMatrices) return;
    flush_partial();
    for (index_t k = 0; k < p_; ++k) score_[k] = score_[k] + s_.score_error[k];
    for (index_t e = 0; e < p_ * p_; ++e) info_[e] = info_[e] + s_.info_error[e];
    mirror_upper_triangle(info_, p_);
  }

 private:
  const SortedRows& rows() const { return d_.rows; }
  index_t groups() const { return rows().group_count(); }
  index_t group_end(index_t g) const { return rows().group_end(g); }
  index_t group_first(index_t g) const { return rows().group_first(g); }
  double weight(index_t i) const { return rows().weight ? rows().weight[i] : 1.0; }
  double status(index_t i) const { return rows().status[i]; }
  const double* row(index_t i) const { return rows().row(i); }
  double eta(index_t i) const { return row_eta(rows(), i, beta_); }

  // A block of the sweep's rows, from its last down: each row's risk weight
  // kept for when it enters; a stratum opens at its last row; a group's
  // event time comes once its first row is reached, if it has events.
  void take(const RiskSetBlock<1, FitRowsLayout>& b) {
    for (index_t i = b.end - 1; i >= b.first; --i) {
      const index_t r = i - b.first;
      if (b.restarts[r]) open_stratum(i + 1);
      s_.risk[i] = b.w[0][r];
      group_has_events_ = group_has_events_ || status(i) != 0.0;
      groups_.reach(i);
      if (i != groups_.first()) continue;
      if (group_has_events_) event_time(groups_.index());
      group_has_events_ = false;
    }
  }

  // The stratum whose rows end at end: the one before it is done.
  void open_stratum(index_t end) {
    if (stratum_ < rows().stratum_count()) close_stratum();
    first_ = rows().stratum_first(--stratum_);
    end_ = end;
    enter_ = end - 1;
    leave_ = end - 1;
    at_risk_ = 0;
    empty();
  }

  // The group g of event time t: rows enter and leave, then its terms.
  void event_time(index_t g) {
    const index_t first = group_first(g);
    const double t = d_.stop[first];
    for (; enter_ >= first; --enter_) {
      if (d_.start[enter_] < t) enter(enter_);
    }
    for (; leave_ >= first_; --leave_) {
      if (leave_ - kAhead >= first_) prefetch_leaving(d_.leave_order[leave_ - kAhead]);
      const index_t i = d_.leave_order[leave_];
      if (d_.start[i] < t) break;
      if (state_[i] == kAtRisk) leave(i);
    }
    if (left_weight_ > kReformRatio * held()) reform();
    group_terms(g);
  }

  // The rows leave in the order of their starts, scattered over the rows'
  // order: what the sweep reads of a row is fetched kAhead rows before it
  // leaves, so that those reads overlap (as the residual sweeps do for
  // their scattered rows). Always inlined, as prefetch.h says why.
  TOLVANE_INLINE void prefetch_leaving(index_t i) const {
    prefetch(d_.start + i);
    prefetch(state_ + i);
    prefetch(s_.risk + i);
    prefetch(s_.entry + i);
    prefetch(s_.entry_error + i);
    prefetch(rows().status + i);
    if (rows().weight) prefetch(rows().weight + i);
    if (kOutput == SweepOutput::martingale) prefetch(residuals_ + i);
    if (kScores) {
      for (index_t k = 0; k < p_; k += 8) {
        prefetch(residuals_ + i * p_ + k);
        prefetch(scores_->entry_error + i * p_ + k);
      }
      if (p_ > 0) {
        prefetch(residuals_ + i * p_ + p_ - 1);
        prefetch(scores_->entry_error + i * p_ + p_ - 1);
      }
    }
    const double* const x = row(i);
    for (index_t k = 0; k < q_; k += 8) prefetch(x + k);
    if (q_ > 0) prefetch(x + q_ - 1);
  }

  void enter(index_t i) {
    const double r = s_.risk[i];
    s_.entry[i] = hazard_;
    s_.entry_error[i] = hazard_error_;
    if (kScores) {
      for (index_t k = 0; k < p_; ++k) {
        residuals_[i * p_ + k] = scores_->sum[k];
        scores_->entry_error[i * p_ + k] = scores_->sum_error[k];
      }
    }
    state_[i] = kAtRisk;
    ++at_risk_;
    update(i, r);
  }

  void leave(index_t i) {
    state_[i] = kLeft;
    const double r = s_.risk[i];
    update(i, -r);
    left_weight_ = left_weight_ + row_weight(i, r);
    close(i);
    if (--at_risk_ == 0) empty();
  }

  // r (1 + |x_i|^2): bounds |x_k| r for every covariate, and r.
  double row_weight(index_t i, double r) const {
    const double* const x = row(i);
    double xx = 1.0;
    for (index_t k = 0; k < q_; ++k) xx = xx + x[k] * x[k];
    return std::fabs(r) * xx;
  }

  // The rows at risk by row_weight's measure (S0 without covariates).
  double held() const { return kSums ? held_ + held_error_ : s0_ + c0_; }

  // Row i with risk weight r (negative: the row leaves) into the sums.
  void update(index_t i, double r) {
    add_compensated(s0_, c0_, r);
    if (!kSums) return;
    add_compensated(held_, held_error_, r < 0.0 ? -row_weight(i, r) : row_weight(i, r));
    const double* const x = row(i);
    const simd::f64x4 rv = simd::Wide::splat(r);
    simd::groups_up<4>(p_, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto s1 = L::load(s_.s1 + k), c1 = L::load(s_.c1 + k);
      add_compensated(s1, c1, L::load(x + k) * rv);
      L::store(s_.s1 + k, s1);
      L::store(s_.c1 + k, c1);
    });
  }

  // Exact zeros: the risk set is empty, or about to be re-formed.
  void restart() {
    s0_ = c0_ = 0.0;
    held_ = held_error_ = 0.0;
    left_weight_ = 0.0;
    std::fill(s_.s1, s_.s1 + q_, 0.0);
    std::fill(s_.c1, s_.c1 + q_, 0.0);
  }

  // The risk set is empty: no row holds an entry of H, which restarts too.
  void empty() {
    restart();
    hazard_ = hazard_error_ = 0.0;
    if (kScores) {
      std::fill(scores_->sum, scores_->sum + p_, 0.0);
      std::fill(scores_->sum_error, scores_->sum_error + p_, 0.0);
    }
    choose_reference_ = true;
  }

  // The sums formed again from the rows at risk, all among those entered;
  // their exposures so far are closed about the old reference, which then
  // moves to their mean.
  void reform() {
    restart();
    for (index_t i = enter_ + 1; i < end_; ++i) {
      if (state_[i] != kAtRisk) continue;
      update(i, s_.risk[i]);
      if (!kMatrices) continue;
      close(i);
      s_.entry[i] = hazard_;
      s_.entry_error[i] = hazard_error_;
    }
    choose_reference_ = kMatrices;
  }

  // z <- S1 / S0, the mean of the risk set: possible whenever no row at
  // risk has an exposure yet to be closed about the old z.
  void move_reference() {
    choose_reference_ = false;
    const double s0 = s0_ + c0_;
    for (index_t k = 0; k < q_; ++k) s_.z[k] = (s_.s1[k] + s_.c1[k]) / s0;
  }

  void group_terms(index_t g) {
    if (kScores) return score_group_terms(g);
    GroupEvents events;
    double e0 = 0.0;
    std::fill(s_.e1, s_.e1 + q_, 0.0);
    if (ties_ == Ties::efron) std::fill(s_.t1, s_.t1 + q_, 0.0);
    for (index_t i = group_first(g); i < group_end(g); ++i) {
      if (status(i) == 0.0) continue;
      const double dw = status(i) * weight(i), r = s_.risk[i];
      events.add(dw, r);
      e0 = eta(i) * dw + e0;
      if (kMatrices) event_sums(i, r, dw);
    }
    const GroupLayers layers(events, ties_);
    if (kMatrices && choose_reference_) move_reference();
    add_compensated(*ll_, ll_error_, e0);
    for (index_t k = 0; k < q_; ++k) add_compensated(score_[k], s_.score_error[k], s_.e1[k]);
    const double s0 = s0_ + c0_;
    for_each_layer(s0, events, layers, [&](double f, double den) {
      add_compensated(*ll_, ll_error_, -(std::log(den) * layers.mean_weight));
      if (kMatrices) layer_terms(f, den, layers.mean_weight);
    });
    const HazardStep step = hazard_step(s0, events, ties_);
    add_compensated(hazard_, hazard_error_, step.censored);
    // the group's events are at risk of the share of the hazard of their
    // own time that their layers give them
    const double own = step.censored - step.event;
    for (index_t i = group_first(g); i < group_end(g); ++i)
      if (status(i) != 0.0) s_.entry_error[i] = s_.entry_error[i] + own;
  }

  // The group g's steps of H and A, its events' shares of them and abar.
  void score_group_terms(index_t g) {
    GroupEvents events;
    std::fill(s_.t1, s_.t1 + p_, 0.0);
    for (index_t i = group_first(g); i < group_end(g); ++i) {
      if (status(i) == 0.0) continue;
      const double r = s_.risk[i];
      events.add(status(i) * weight(i), r);
      if (ties_ == Ties::efron)
        for (index_t k = 0; k < p_; ++k) add_weighted(row(i)[k], r, s_.t1[k]);
    }
    const GroupLayers layers(events, ties_);
    const double s0 = s0_ + c0_;
    const ScoreScratch& sc = *scores_;
    std::fill(sc.step, sc.step + p_, 0.0);
    std::fill(sc.event_step, sc.event_step + p_, 0.0);
    std::fill(sc.mean, sc.mean + p_, 0.0);
    const double layer_count = static_cast<double>(layers.count);
    for_each_layer(s0, events, layers, [&](double f, double den) {
      const double term = layers.mean_weight / den;
      for (index_t k = 0; k < p_; ++k) {
        double s1 = s_.s1[k] + s_.c1[k];
        if (f != 0.0) s1 = layer_sum(s1, f, s_.t1[k]);
        const double a = s1 / den;
        sc.step[k] += a * term;
        sc.event_step[k] += a * (term * (1.0 - f));
        sc.mean[k] += a / layer_count;
      }
    });
    const HazardStep step = hazard_step(s0, events, ties_);
    add_compensated(hazard_, hazard_error_, step.censored);
    for (index_t k = 0; k < p_; ++k) add_compensated(sc.sum[k], sc.sum_error[k], sc.step[k]);
    const double own = step.censored - step.event;
    double* const mean = sc.group_means + p_ * groups_with_events_;
    sc.group_slot[g] = groups_with_events_++;
    std::copy(sc.mean, sc.mean + p_, mean);
    for (index_t i = group_first(g); i < group_end(g); ++i) {
      if (status(i) == 0.0) continue;
      s_.entry_error[i] = s_.entry_error[i] + own;
      for (index_t k = 0; k < p_; ++k)
        sc.entry_error[i * p_ + k] = sc.entry_error[i * p_ + k] + (sc.step[k] - sc.event_step[k]);
    }
  }

  // An event row of the group into E1, and into T1 for Efron.
  void event_sums(index_t i, double r, double dw) {
    const double* const x = row(i);
    for (index_t k = 0; k < p_; ++k) {
      add_weighted(x[k], dw, s_.e1[k]);
      if (ties_ == Ties::efron) add_weighted(x[k], r, s_.t1[k]);
    }
  }

  // One layer's score and information terms: with f = 0 the sums themselves.
  void layer_terms(double f, double den, double mean_weight) {
    const simd::f64x4 fv = simd::Wide::splat(f), denv = simd::Wide::splat(den),
                      mw = simd::Wide::splat(mean_weight);
    simd::groups_up<4>(p_, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto s1 = L::load(s_.s1 + k) + L::load(s_.c1 + k);
      if (f != 0.0) s1 = layer_sum(s1, fv, L::load(s_.t1 + k));
      const auto a = s1 / denv;
      L::store(s_.a + k, a - L::load(s_.z + k));
      auto score = L::load(score_ + k), error = L::load(s_.score_error + k);
      add_compensated(score, error, simd::f64x4{-(a * mw).v});
      L::store(score_ + k, score);
      L::store(s_.score_error + k, error);
    });
    upper_triangle(p_, [&](index_t h, index_t m, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const index_t at = m + h * p_;
      auto info = L::load(info_ + at), error = L::load(s_.info_error + at);
      add_compensated(info, error,
                      layer_information_term(L::load(s_.a + m), simd::Wide::splat(s_.a[h]), mw));
      L::store(info_ + at, info);
      L::store(s_.info_error + at, error);
    });
  }

  // exp(eta_i) of a row that entered, from its r_i: the residuals then read
  // no covariates of the rows leaving, scattered as they are.
  double relative_risk(index_t i) const {
    return rows().weight ? s_.risk[i] / rows().weight[i] : s_.risk[i];
  }

  // Row i is done: its exposure is the hazard since it entered.
  void close(index_t i) {
    const double exposure = (hazard_ - s_.entry[i]) + (hazard_error_ - s_.entry_error[i]);
    if (kMatrices)
      add_cross_products(i, s_.risk[i] * exposure);
    else if (kScores)
      close_scores(i, exposure);
    else
      residuals_[i] = status(i) - relative_risk(i) * exposure;
  }

  // U_i from the exposure and A since row i entered (held where U_i goes).
  void close_scores(index_t i, double exposure) {
    const ScoreScratch& sc = *scores_;
    const double* const x = row(i);
    const double e = relative_risk(i), delta = status(i);
    const double* const mean =
        delta != 0.0 ? sc.group_means + p_ * sc.group_slot[group_of(i)] : nullptr;
    for (index_t k = 0; k < p_; ++k) {
      double& u = residuals_[i * p_ + k];
      const double b = (sc.sum[k] - u) + (sc.sum_error[k] - sc.entry_error[i * p_ + k]);
      u = -(e * (x[k] * exposure - b));
      if (mean) u = delta * (x[k] - mean[k]) + u;
    }
  }

  // The group holding row i (its stop time's run within the stratum).
  index_t group_of(index_t i) const {
    if (!rows().group_ends) return i;
    const int* const ends = rows().group_ends;
    return std::upper_bound(ends, ends + groups(), static_cast<int>(i)) - ends;
  }

  // The rows of the stratum that never left (those never at risk: M_i = 0).
  void close_stratum() {
    for (index_t i = first_; i < end_; ++i) {
      if (state_[i] == kAtRisk) close(i);
      else if (kScores && state_[i] == kOutside)
        for (index_t k = 0; k < p_; ++k) residuals_[i * p_ + k] = 0.0;
      else if (!kMatrices && state_[i] == kOutside) residuals_[i] = status(i);
    }
  }

  // x_i x_i' c into the partial sums, two rows per load and store of the
  // matrix (add_matrix_rows); a row waits for the next.
  void add_cross_products(index_t i, double c) {
    double* const shifted = s_.shifted + (waiting_ ? p_ : 0);
    const double* const x = row(i);
    for (index_t k = 0; k < p_; ++k) shifted[k] = x[k] - s_.z[k];
    const MatrixRow<CopiedRow> next{c, 0.0, 0.0, CopiedRow{shifted}, nullptr};
    if (!waiting_) {
      pending_ = next;
      waiting_ = true;
      return;
    }
    waiting_ = false;
    const MatrixRow<CopiedRow> pair[2] = {pending_, next};
    add_matrix_rows<false, false>(columns_, pair);
    partial_rows_ += 2;
    if (partial_rows_ >= kPartialRows) flush_partial();
  }

  // The partial sums (and a row left waiting) into the information.
  void flush_partial() {
    if (waiting_) {
      waiting_ = false;
      const MatrixRow<CopiedRow> single[1] = {pending_};
      add_matrix_rows<false>(columns_, single);
    }
    partial_rows_ = 0;
    upper_triangle(p_, [&](index_t h, index_t m, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const index_t at = m + h * p_;
      auto info = L::load(info_ + at), error = L::load(s_.info_error + at);
      add_compensated(info, error, L::load(s_.partial + at));
      L::store(info_ + at, info);
      L::store(s_.info_error + at, error);
      L::store(s_.partial + at, simd::f64x4{});
    });
  }

  const CountingRows& d_;
  const index_t n_, p_, q_;
  const double* beta_;
  const CountingScratch s_;
  const MatrixColumns columns_;  // the upper triangle of the partial sums
  unsigned char* const state_;
  double* const ll_;
  double* const score_;
  double* const info_;
  double* const residuals_;  // martingale (n) or score residuals (n x p)
  const ScoreScratch* const scores_;
  const Ties ties_;
  TieGroups groups_{d_.rows};
  // The stratum being swept (stratum_count() before the first is opened);
  // whether the group being reached has events.
  index_t stratum_ = d_.rows.stratum_count();
  bool group_has_events_ = false;
  // The stratum being swept, [first_, end_), the next rows to enter and to
  // leave (positions in the rows and in leave_order), the rows at risk.
  index_t first_ = 0, end_ = 0, enter_ = 0, leave_ = 0, at_risk_ = 0;
  // The groups with events met so far.
  index_t groups_with_events_ = 0;
  // S0 and the rows at risk by row_weight(), with their compensations, the
  // weight of the rows that left since the sums were last formed, the
  // cumulative hazard H and its compensation, the compensation of the
  // log-likelihood.
  double s0_ = 0.0, c0_ = 0.0, held_ = 0.0, held_error_ = 0.0, left_weight_ = 0.0;
  double hazard_ = 0.0, hazard_error_ = 0.0, ll_error_ = 0.0;
  // A row's cross products waiting for a second row, and the rows in the
  // partial sums.
  MatrixRow<CopiedRow> pending_{0.0, 0.0, 0.0, CopiedRow{nullptr}, nullptr};
  bool waiting_ = false;
  index_t partial_rows_ = 0;
  // z is set at the next event time (the risk set emptied or re-formed).
  bool choose_reference_ = true;
};

}  // namespace

index_t counting_scratch_doubles(index_t n, index_t p, Ties) {
  const index_t q = std::max<index_t>(p, 0);
  return 2 * q * q + 9 * q + 3 * std::max<index_t>(n, 0) + 1;
}

void counting_pass(const CountingRows& d, const double* beta, double* doubles,
                   unsigned char* bytes, double* loglik, double* score, double* info) {
  run_best([&] {
    CountingSweep<SweepOutput::information>(d, beta, doubles, bytes, loglik, score, info, nullptr)
        .run();
  });
}

void counting_residuals(const CountingRows& d, const double* beta, double* doubles,
                        unsigned char* bytes, double* loglik, double* residuals) {
  CountingSweep<SweepOutput::martingale>(d, beta, doubles, bytes, loglik, nullptr, nullptr,
                                         residuals)
      .run();
}

namespace {

// The score residuals' sweep with a scratch block of its own: the residuals
// by rows in `scores`; the block keeps abar of each group with events at
// its slot (group_slot, -1 for a group without events).
struct ScoreSweep {
  std::vector<double> block;
  std::vector<index_t> slots;
  ScoreScratch sc;

  ScoreSweep(const CountingRows& d, const double* beta, double* doubles, unsigned char* bytes,
             double* scores) {
    const index_t n = std::max<index_t>(d.rows.n, 0), p = std::max<index_t>(d.rows.p, 0);
    const index_t groups = std::max<index_t>(d.rows.group_count(), 0);
    block.resize(static_cast<std::size_t>(n * p + 5 * p + groups * p));
    slots.assign(static_cast<std::size_t>(groups), -1);
    double* at = block.data();
    sc.entry_error = at;
    sc.sum = at += n * p;
    sc.sum_error = at += p;
    sc.step = at += p;
    sc.event_step = at += p;
    sc.mean = at += p;
    sc.group_means = at += p;
    sc.group_slot = slots.data();
    double loglik = 0.0;
    CountingSweep<SweepOutput::scores>(d, beta, doubles, bytes, &loglik, nullptr, nullptr, scores,
                                       &sc)
        .run();
  }
};

}  // namespace

void counting_scores(const CountingRows& d, const double* beta, double* doubles,
                     unsigned char* bytes, double* scores) {
  const index_t n = std::max<index_t>(d.rows.n, 0), p = std::max<index_t>(d.rows.p, 0);
  ScoreSweep sweep(d, beta, doubles, bytes, scores);
  // by rows into by columns, through the scratch that held A's low parts
  double* const held = sweep.sc.entry_error;
  std::copy(scores, scores + n * p, held);
  for (index_t i = 0; i < n; ++i)
    for (index_t k = 0; k < p; ++k) scores[i + k * n] = held[i * p + k];
}

void counting_schoenfeld(const CountingRows& d, const double* beta, double* doubles,
                         unsigned char* bytes, double* residuals) {
  const SortedRows& rows = d.rows;
  const index_t n = std::max<index_t>(rows.n, 0), p = std::max<index_t>(rows.p, 0);
  std::vector<double> scores(static_cast<std::size_t>(n * p));
  const ScoreSweep sweep(d, beta, doubles, bytes, scores.data());
  index_t events = 0;
  for (index_t i = 0; i < n; ++i) events += rows.status[i] != 0.0;
  index_t e = 0;
  for (index_t g = 0; g < rows.group_count(); ++g) {
    const index_t slot = sweep.slots[static_cast<std::size_t>(g)];
    if (slot < 0) continue;
    const double* const mean = sweep.sc.group_means + p * slot;
    for (index_t i = rows.group_first(g); i < rows.group_end(g); ++i) {
      if (rows.status[i] == 0.0) continue;
      for (index_t k = 0; k < p; ++k) residuals[e + k * events] = rows.x[i * p + k] - mean[k];
      ++e;
    }
  }
}

}  // namespace tolvane
