// Log partial likelihood, score and information at one beta on (start, stop]
// rows, in one backward sweep over the event times of each stratum. Each row
// i has, as in the right-censored pass (newton_pass.cpp),
//   eta_i = offset_i + sum_k x(i,k) beta_k   (k ascending)
//   r_i   = exp(eta_i) * w_i,   dw_i = status_i * w_i,
// and the risk set at an event time t of its stratum is R(t) = { i : start_i
// < t <= stop_i }, with the sums S0 = sum r_i, S1[k] = sum x(i,k) r_i, S2[m,h]
// = sum x(i,m) x(i,h) r_i over R(t). The group of rows whose stop is t adds,
// with its events' sums E0, E1 (and T0, T1, T2 for Efron), the terms of
// newton_pass.cpp's groups:
//   ll <- ll + E0,  score <- score + E1, then for layers j = 0 .. L-1,
//   D_j = S0 - (j/L) T0,  a_j = (S1 - (j/L) T1) / D_j,
//   ll <- ll - log(D_j) M,  score <- score - a_j M,
//   info <- ((S2 - (j/L) T2) / D_j - a_j a_j') M + info,
// L = 1, M = W for Breslow; L = d, M = W/d for Efron.
//
// The sweep walks the event times of a stratum from the last down. At time t
// the rows with stop >= t not yet reached enter the sums (the rows are sorted
// by stop), those with start >= t leave them (leave_order, sorted by start).
// A row enters only if start < t, t being the largest event time up to its
// stop: otherwise its interval holds no event time and it takes no part.
//
// Numerical care. Adding and removing rows makes every sum a long signed
// running sum. Three things keep its digits:
//  - the sums are compensated (compensated_sum.h), so rounding does not pile
//    up over many updates (a long follow-up split into many intervals);
//  - they restart from exact zeros whenever the risk set empties;
//  - they are re-formed from the rows in the risk set when the rows that
//    left since the last restart weigh more than 2^20 times those still in
//    (by r_i (1 + |x_i|^2), which bounds each row's part in every sum): the
//    compensated error, u^2 times the partial sums' magnitudes, is then still
//    below u 2^-33 of the remaining sums, but beyond it the error could grow
//    towards theirs (large coefficients that make the rows that left weigh
//    far more than the rows that stay).
// The terms are formed from s + c, the compensated value of each sum, and
// added into the log-likelihood, score and information as compensated sums
// too (many event times add small terms to large totals), each total
// rounded once at the end.
//
// The information is computed in its upper triangle and mirrored at the end.
#include "counting_pass.h"

#include <algorithm>
#include <cmath>

#include "../kernels/compensated_sum.h"
#include "../kernels/isa_dispatch.h"
#include "../kernels/matrix_rows.h"
#include "../kernels/row_terms.h"
#include "../kernels/simd.h"
#include "../kernels/symmetric_matrix.h"

namespace tolvane {

namespace {

// Rows that left may weigh this many times the rows still at risk before the
// sums are re-formed (see above).
constexpr double kReformRatio = 1048576.0;  // 2^20

// How many rows ahead the rows about to leave are fetched.
constexpr index_t kAhead = 16;

enum RowState : unsigned char { kOutside = 0, kAtRisk = 1, kLeft = 2 };

// The scratch of one sweep, carved from the caller's doubles.
struct CountingScratch {
  double* s2;   // p*p: S2 (upper triangle), and its compensation c2
  double* c2;
  double* t2;   // p*p: an Efron group's events' sums of x x' r
  double* s1;   // p: S1 and its compensation c1
  double* c1;
  double* e1;   // p: a group's events' sum of x dw
  double* t1;   // p: an Efron group's events' sum of x r
  double* a;    // p: a layer's means
  double* info_error;   // p*p: the compensation of the information
  double* score_error;  // p: and of the score
  double* risk;  // n: r_i of the rows that entered
};

CountingScratch carve(double* block, index_t p) {
  CountingScratch s;
  s.s2 = block;
  s.c2 = s.s2 + p * p;
  s.t2 = s.c2 + p * p;
  s.s1 = s.t2 + p * p;
  s.c1 = s.s1 + p;
  s.e1 = s.c1 + p;
  s.t1 = s.e1 + p;
  s.a = s.t1 + p;
  s.info_error = s.a + p;
  s.score_error = s.info_error + p * p;
  s.risk = s.score_error + p;
  return s;
}

// body(h, m, width) for the groups of elements m .. m+width-1 of column h of
// the upper triangle of a p x p matrix, m <= h rounded up to whole vectors
// (column_cost(): the few elements below the diagonal this computes are
// overwritten by the mirror, and whole vectors cost less than partial ones:
// 0.85 against 1.0 s a pass at 1e6 rows, p = 20).
template <class Body>
TOLVANE_INLINE void upper_triangle(index_t p, Body&& body) {
  for (index_t h = 0; h < p; ++h)
    simd::groups_up<4>(column_cost(h, p, true),
                       [&](index_t m, auto width) TOLVANE_INLINE_BODY { body(h, m, width); });
}

// The sweep; with kMatrices the sums S1, S2 and the score and information,
// without only S0 and the martingale residuals.
template <bool kMatrices>
class CountingSweep {
 public:
  CountingSweep(const CountingRows& d, const double* beta, double* doubles, unsigned char* state,
                double* loglik, double* score, double* info, double* residuals)
      : d_(d),
        n_(std::max<index_t>(d.rows.n, 0)),
        p_(std::max<index_t>(d.rows.p, 0)),
        q_(kMatrices ? p_ : 0),
        beta_(beta),
        s_(carve(doubles, p_)),
        state_(state),
        ll_(loglik),
        score_(score),
        info_(info),
        residuals_(residuals),
        efron_(d.ties == Ties::efron) {}

  void run() {
    std::fill(state_, state_ + n_, kOutside);
    std::fill(s_.t2, s_.t2 + q_ * q_, 0.0);
    std::fill(s_.info_error, s_.info_error + q_ * q_, 0.0);
    std::fill(s_.score_error, s_.score_error + q_, 0.0);
    index_t g = groups() - 1;
    for (index_t st = strata() - 1; st >= 0; --st) {
      first_ = st > 0 ? stratum_end(st - 1) : 0;
      end_ = stratum_end(st);
      enter_ = end_ - 1;
      leave_ = end_ - 1;
      at_risk_ = 0;
      hazard_ = 0.0;
      restart();
      for (; g >= 0 && group_first(g) >= first_; --g) {
        if (has_events(g)) event_time(g);
      }
      if (!kMatrices) close_residuals();
    }
    *ll_ = *ll_ + ll_error_;
    if (!kMatrices) return;
    for (index_t k = 0; k < p_; ++k) score_[k] = score_[k] + s_.score_error[k];
    for (index_t e = 0; e < p_ * p_; ++e) info_[e] = info_[e] + s_.info_error[e];
    mirror_upper_triangle(info_, p_);
  }

 private:
  const SortedRows& rows() const { return d_.rows; }
  index_t groups() const { return rows().group_count(); }
  index_t group_end(index_t g) const { return rows().group_end(g); }
  index_t group_first(index_t g) const { return g > 0 ? group_end(g - 1) : 0; }
  index_t strata() const { return rows().stratum_count(); }
  index_t stratum_end(index_t s) const { return rows().stratum_end(s); }
  double weight(index_t i) const { return rows().weight ? rows().weight[i] : 1.0; }
  double status(index_t i) const { return rows().status[i]; }

  bool has_events(index_t g) const {
    for (index_t i = group_first(g); i < group_end(g); ++i)
      if (status(i) != 0.0) return true;
    return false;
  }

  // Row i's covariates, contiguous: the counting pass's copy is row-major.
  const double* row(index_t i) const { return rows().x + i * p_; }

  double eta(index_t i) const {
    const double* const x = row(i);
    double e = rows().offset ? rows().offset[i] : 0.0;
    for (index_t k = 0; k < p_; ++k) e = e + x[k] * beta_[k];
    return e;
  }

  // The group g of event time t: rows enter and leave, then its terms.
  void event_time(index_t g) {
    const double t = d_.stop[group_first(g)];
    for (; enter_ >= first_ && d_.stop[enter_] >= t; --enter_) {
      if (d_.start[enter_] < t) enter(enter_);
    }
    for (; leave_ >= first_; --leave_) {
      if (leave_ - kAhead >= first_) prefetch_leaving(d_.leave_order[leave_ - kAhead]);
      const index_t i = d_.leave_order[leave_];
      if (d_.start[i] < t) break;
      if (state_[i] == kAtRisk) leave(i);
    }
    if (left_weight_ > kReformRatio * magnitude()) reform();
    group_terms(g);
  }

  // The rows leave in the order of their starts, scattered over the rows'
  // order: what the sweep reads of a row is fetched kAhead rows before it
  // leaves, so that those reads overlap (as the residual sweeps do for
  // their scattered rows). Always inlined: GCC drops an out-of-line call of
  // a function whose only statements are prefetches.
  TOLVANE_INLINE void prefetch_leaving(index_t i) const {
    __builtin_prefetch(d_.start + i);
    __builtin_prefetch(state_ + i);
    __builtin_prefetch(s_.risk + i);
    const double* const x = row(i);
    for (index_t k = 0; k < q_; k += 8) __builtin_prefetch(x + k);
    if (q_ > 0) __builtin_prefetch(x + q_ - 1);
  }

  void enter(index_t i) {
    const double r = std::exp(eta(i)) * weight(i);
    s_.risk[i] = r;
    state_[i] = kAtRisk;
    ++at_risk_;
    if (!kMatrices) residuals_[i] = -hazard_;
    update(i, r);
  }

  void leave(index_t i) {
    state_[i] = kLeft;
    const double r = s_.risk[i];
    update(i, -r);
    left_weight_ = left_weight_ + row_weight(i, r);
    if (!kMatrices) close_residual(i);
    if (--at_risk_ == 0) restart();
  }

  // r (1 + |x_i|^2): bounds |x_m x_h| r for every element.
  double row_weight(index_t i, double r) const {
    const double* const x = row(i);
    double xx = 1.0;
    for (index_t k = 0; k < q_; ++k) xx = xx + x[k] * x[k];
    return std::fabs(r) * xx;
  }

  // The sums' measure of the rows at risk, as row_weight's.
  double magnitude() const {
    double m = s0_ + c0_;
    for (index_t k = 0; k < q_; ++k) m = m + (s_.s2[k + k * p_] + s_.c2[k + k * p_]);
    return m;
  }

  // Row i with risk weight r (negative: the row leaves) into the sums.
  void update(index_t i, double r) {
    add_compensated(s0_, c0_, r);
    if (!kMatrices) return;
    const double* const x = row(i);
    const simd::f64x4 rv = simd::Wide::splat(r);
    simd::groups_up<4>(p_, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto s1 = L::load(s_.s1 + k), c1 = L::load(s_.c1 + k);
      add_compensated(s1, c1, L::load(x + k) * rv);
      L::store(s_.s1 + k, s1);
      L::store(s_.c1 + k, c1);
    });
    upper_triangle(p_, [&](index_t h, index_t m, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const simd::f64x4 xh = simd::Wide::splat(x[h]);
      double* const s2 = s_.s2 + m + h * p_;
      double* const c2 = s_.c2 + m + h * p_;
      auto sv = L::load(s2), cv = L::load(c2);
      add_compensated(sv, cv, (L::load(x + m) * xh) * rv);
      L::store(s2, sv);
      L::store(c2, cv);
    });
  }

  // Exact zeros: the risk set is empty, or about to be re-formed.
  void restart() {
    s0_ = c0_ = 0.0;
    left_weight_ = 0.0;
    std::fill(s_.s1, s_.s1 + q_, 0.0);
    std::fill(s_.c1, s_.c1 + q_, 0.0);
    std::fill(s_.s2, s_.s2 + q_ * q_, 0.0);
    std::fill(s_.c2, s_.c2 + q_ * q_, 0.0);
  }

  // The sums formed again from the rows at risk, all among those entered.
  void reform() {
    restart();
    for (index_t i = enter_ + 1; i < end_; ++i) {
      if (state_[i] == kAtRisk) update(i, s_.risk[i]);
    }
  }

  void group_terms(index_t g) {
    index_t events = 0;
    double event_weight = 0.0, e0 = 0.0, t0 = 0.0;
    std::fill(s_.e1, s_.e1 + q_, 0.0);
    if (efron_) std::fill(s_.t1, s_.t1 + q_, 0.0);
    for (index_t i = group_first(g); i < group_end(g); ++i) {
      if (status(i) == 0.0) continue;
      const double dw = status(i) * weight(i), r = s_.risk[i];
      ++events;
      event_weight = event_weight + dw;
      e0 = eta(i) * dw + e0;
      if (efron_) t0 = t0 + r;
      if (kMatrices) event_sums(i, r, dw);
    }
    const bool layered = efron_ && events >= 2;
    const index_t layers = layered ? events : 1;
    const double mean_weight = layered ? event_weight / static_cast<double>(events) : event_weight;
    add_compensated(*ll_, ll_error_, e0);
    for (index_t k = 0; k < q_; ++k) add_compensated(score_[k], s_.score_error[k], s_.e1[k]);
    double increment = 0.0, own_increment = 0.0;
    for (index_t j = 0; j < layers; ++j) {
      const double f = static_cast<double>(j) / static_cast<double>(layers);
      const double den = (s0_ + c0_) - f * t0;
      add_compensated(*ll_, ll_error_, -(std::log(den) * mean_weight));
      if (kMatrices) layer_terms(f, den, mean_weight);
      increment = increment + mean_weight / den;
      own_increment = own_increment + (1.0 - f) * (mean_weight / den);
    }
    if (kMatrices && efron_) std::fill(s_.t2, s_.t2 + q_ * q_, 0.0);
    if (!kMatrices) {
      // the group's events are at risk of the share of the hazard of their
      // own time that their layers give them
      for (index_t i = group_first(g); i < group_end(g); ++i)
        if (status(i) != 0.0) residuals_[i] = residuals_[i] - (increment - own_increment);
      hazard_ = hazard_ + increment;
    }
  }

  // An event row of the group into E1, and into T1 and T2 for Efron.
  void event_sums(index_t i, double r, double dw) {
    const double* const x = row(i);
    for (index_t k = 0; k < p_; ++k) {
      add_weighted(x[k], dw, s_.e1[k]);
      if (efron_) add_weighted(x[k], r, s_.t1[k]);
    }
    if (!efron_) return;
    const simd::f64x4 rv = simd::Wide::splat(r);
    upper_triangle(p_, [&](index_t h, index_t m, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto t2 = L::load(s_.t2 + m + h * p_);
      add_cross_product(L::load(x + m), simd::Wide::splat(x[h]), rv, t2);
      L::store(s_.t2 + m + h * p_, t2);
    });
  }

  // One layer's score and information terms: with f = 0 the sums themselves.
  void layer_terms(double f, double den, double mean_weight) {
    const simd::f64x4 fv = simd::Wide::splat(f), denv = simd::Wide::splat(den),
                      mw = simd::Wide::splat(mean_weight);
    simd::groups_up<4>(p_, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto s1 = L::load(s_.s1 + k) + L::load(s_.c1 + k);
      if (f != 0.0) s1 = s1 - fv * L::load(s_.t1 + k);
      const auto a = s1 / denv;
      L::store(s_.a + k, a);
      auto score = L::load(score_ + k), error = L::load(s_.score_error + k);
      add_compensated(score, error, simd::f64x4{-(a * mw).v});
      L::store(score_ + k, score);
      L::store(s_.score_error + k, error);
    });
    upper_triangle(p_, [&](index_t h, index_t m, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const index_t at = m + h * p_;
      auto s2 = L::load(s_.s2 + at) + L::load(s_.c2 + at);
      if (f != 0.0) s2 = s2 - fv * L::load(s_.t2 + at);
      auto info = L::load(info_ + at), error = L::load(s_.info_error + at);
      add_compensated(info, error,
                      information_term(s2, denv, L::load(s_.a + m), simd::Wide::splat(s_.a[h]), mw));
      L::store(info_ + at, info);
      L::store(s_.info_error + at, error);
    });
  }

  // M_i of a row that leaves: its exposure is the hazard since it entered.
  void close_residual(index_t i) {
    const double exposure = hazard_ + residuals_[i];
    residuals_[i] = status(i) - std::exp(eta(i)) * exposure;
  }

  // The rows of the stratum that never left (those never at risk: M_i = 0).
  void close_residuals() {
    for (index_t i = first_; i < end_; ++i) {
      if (state_[i] == kAtRisk) close_residual(i);
      else if (state_[i] == kOutside) residuals_[i] = status(i);
    }
  }

  const CountingRows& d_;
  const index_t n_, p_, q_;
  const double* beta_;
  const CountingScratch s_;
  unsigned char* const state_;
  double* const ll_;
  double* const score_;
  double* const info_;
  double* const residuals_;
  const bool efron_;
  // The stratum being swept, [first_, end_), the next rows to enter and to
  // leave (positions in the rows and in leave_order), the rows at risk.
  index_t first_ = 0, end_ = 0, enter_ = 0, leave_ = 0, at_risk_ = 0;
  // S0 and its compensation, the weight of the rows that left since the
  // sums were last formed, the hazard so far (from the stratum's last event
  // time down), the compensation of the log-likelihood.
  double s0_ = 0.0, c0_ = 0.0, left_weight_ = 0.0, hazard_ = 0.0, ll_error_ = 0.0;
};

}  // namespace

index_t counting_scratch_doubles(index_t n, index_t p, Ties) {
  const index_t q = std::max<index_t>(p, 0);
  return 4 * q * q + 7 * q + std::max<index_t>(n, 0) + 1;
}

void counting_pass(const CountingRows& d, const double* beta, double* doubles,
                   unsigned char* bytes, double* loglik, double* score, double* info) {
  run_best([&] {
    CountingSweep<true>(d, beta, doubles, bytes, loglik, score, info, nullptr).run();
  });
}

void counting_residuals(const CountingRows& d, const double* beta, double* doubles,
                        unsigned char* bytes, double* loglik, double* residuals) {
  CountingSweep<false>(d, beta, doubles, bytes, loglik, nullptr, nullptr, residuals).run();
}

}  // namespace tolvane
