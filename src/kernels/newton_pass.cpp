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
// then, for the layers j = 0 .. L-1, with mean weight M,
//   D_j      = S0 - (j/L) T0
//   a_j[k]   = (S1[k] - (j/L) T1[k]) / D_j
//   ll       <- ll - log(D_j) * M
//   score[k] <- score[k] - a_j[k] * M
//   info     <- ((S2[m,h] - (j/L) T2[m,h]) / D_j - a_j[m] a_j[h]) * M + info
// where T0, T1, T2 are the sums over the group's events alone. Breslow: L = 1
// and M = W (every event sees the whole group). Efron: L = d and M = W / d,
// so that the j-th event sees the group with j/d of its events' risk taken
// away (the j = 0 layer uses the sums themselves). A group without events
// adds nothing. An Efron group costs its rows' updates of T and L layers of
// the matrix: no rows are added.
//
// The information is symmetric when it starts bitwise symmetric: then only
// the elements m <= h (rounded up to whole vectors) are computed and the
// upper triangle is mirrored at the end, as info_lik does; consecutive
// groups of one row share the loads and stores of the matrix in pairs, as
// info_lik's rows do.
//
// Censored rows are left out by the proof of censored_rows.h, which holds
// for any n below 2^52 (so for long vectors too) and, with case weights,
// needs every risk weight non-negative: the panels check that.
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

#include "censored_rows.h"
#include "column_threads.h"
#include "isa_dispatch.h"
#include "row_terms.h"
#include "simd.h"
#include "symmetric_matrix.h"
#include "weighted_panel.h"

namespace tolvane {

namespace {

// The passes that share the scratch: at most one per column.
index_t scratch_passes(index_t q, int threads) {
  return std::clamp<index_t>(threads, 1, std::max<index_t>(q, 1));
}

// Pass t keeps its columns of each p x p matrix 2t cache lines (of 8
// doubles) after where they would lie in the one matrix, so that two
// passes' columns never share a line: a block of p^2 + 16 (passes - 1)
// doubles, in whole lines.
constexpr index_t kMatrixShift = 16;

index_t matrix_doubles(index_t q, index_t passes) {
  return (q * q + kMatrixShift * (passes - 1) + 7) / 8 * 8;
}

// S2, T2 with Efron's ties, and the passes' own copies of their columns of
// the information when there are several.
index_t matrices(Ties ties, index_t passes) {
  return (ties == Ties::efron ? 2 : 1) + (passes > 1 ? 1 : 0);
}

// The doubles of one pass's own vectors (newton_pass.h), padded to whole
// cache lines and one line more, so that two passes' vectors never share a
// line either.
index_t vector_doubles(index_t q) { return (8 * q + 1 + 7) / 8 * 8 + 8; }

}  // namespace

index_t newton_scratch_doubles(index_t p, Ties ties, int threads) {
  const index_t q = std::max<index_t>(p, 0), passes = scratch_passes(q, threads);
  return matrices(ties, passes) * matrix_doubles(q, passes) + passes * vector_doubles(q);
}

NewtonScratch newton_scratch(double* block, index_t p, Ties ties, int threads, int pass) {
  const index_t q = std::max<index_t>(p, 0), passes = scratch_passes(q, threads);
  const index_t matrix = matrix_doubles(q, passes), shift = kMatrixShift * pass;
  NewtonScratch s;
  s.s2 = block + shift;
  s.t2 = ties == Ties::efron ? block + matrix + shift : nullptr;
  s.info = passes > 1 ? block + (matrices(ties, passes) - 1) * matrix + shift : nullptr;
  s.s1 = block + matrices(ties, passes) * matrix + pass * vector_doubles(q);
  s.xbar = s.s1 + q;
  s.x_row = s.xbar + 2 * q;
  s.e1 = s.x_row + 2 * q;
  s.t1 = s.e1 + q;
  s.score = s.t1 + q;
  s.loglik = s.score + q;
  return s;
}

namespace {

// Leaving a censored row's matrix terms out costs a branch on the random
// pattern of censoring and saves about p^2/8 vector divisions: worth it from
// eight covariates on (as in info_lik).
constexpr index_t kSkipFromCovariates = 8;

// S - f T, the sum of a layer of an Efron group.
template <class T>
TOLVANE_INLINE T layer_sum(const T& s, const T& f, const T& t) {
  return s - f * t;
}

class NewtonPass {
  // A group of one row whose matrix update waits for the next one's: its
  // weights, covariates and means, and whether it adds its terms.
  struct MatrixRow {
    double r, s0, d;
    const double* x;
    const double* xbar;
    bool term;
  };

 public:
  // The pass over the matrices' columns [columns.begin, columns.end), which
  // are computed in their upper triangle only if upper_only; the rows'
  // log-likelihood terms are added only if keeps_loglik.
  NewtonPass(const LaidOutRows& d, const double* beta, const NewtonScratch& s, double* loglik,
             double* score, double* info, bool upper_only, ColumnRange columns, bool keeps_loglik)
      : d_(d),
        p_(std::max<index_t>(d.rows.p, 0)),
        beta_(beta),
        s_(s),
        ll_(loglik),
        score_(score),
        info_(info),
        h_begin_(columns.begin),
        h_end_(columns.end),
        upper_only_(upper_only),
        keeps_loglik_(keeps_loglik),
        may_skip_(p_ >= kSkipFromCovariates),
        efron_(d.ties == Ties::efron),
        loglik_rows_(loglik, 1),
        info_rows_(info + h_begin_ * p_, (h_end_ - h_begin_) * p_),
        panel_(d) {}

  void run() {
    clear_group();
    index_t g = groups() - 1;
    for (index_t st = strata() - 1; st >= 0; --st) {
      const index_t stratum_first = st > 0 ? stratum_end(st - 1) : 0;
      clear_sums();
      for (; g >= 0 && group_first(g) >= stratum_first; --g) {
        const index_t first = group_first(g), end = group_end(g);
        if (end - first == 1) {
          add_row(first);
        } else {
          flush_row();
          add_group(first, end);
        }
      }
      flush_row();
    }
  }

 private:
  index_t groups() const { return d_.group_ends ? d_.groups : d_.rows.n; }
  index_t group_end(index_t g) const { return d_.group_ends ? d_.group_ends[g] : g + 1; }
  index_t group_first(index_t g) const { return g > 0 ? group_end(g - 1) : 0; }
  index_t strata() const { return d_.stratum_ends ? d_.strata : (d_.rows.n > 0 ? 1 : 0); }
  index_t stratum_end(index_t s) const { return d_.stratum_ends ? d_.stratum_ends[s] : d_.rows.n; }

  index_t column_length(index_t h) const { return column_cost(h, p_, upper_only_); }

  void clear_sums() {
    s0_ = 0.0;
    std::fill(s_.s1, s_.s1 + p_, 0.0);
    std::fill(s_.s2 + h_begin_ * p_, s_.s2 + h_end_ * p_, 0.0);
  }

  void clear_group() {
    events_ = 0;
    event_weight_ = 0.0;
    e0_ = 0.0;
    t0_ = 0.0;
    std::fill(s_.e1, s_.e1 + p_, 0.0);
    if (efron_) {
      std::fill(s_.t1, s_.t1 + p_, 0.0);
      std::fill(s_.t2 + h_begin_ * p_, s_.t2 + h_end_ * p_, 0.0);
    }
  }

  // The row's covariates in row order into x, and its risk weight added to S0.
  TOLVANE_INLINE void enter(index_t i, double* x) {
    panel_.reach(beta_, i);
    for (index_t k = 0; k < p_; ++k) x[k] = d_.rows.cov(i, k);
    s0_ = s0_ + panel_.risk(i);
  }

  // A group of one row: the entries' updates and terms. Its matrix update
  // waits for the next row's, if that is a group of one row too.
  void add_row(index_t i) {
    double* const x = s_.x_row + (has_pending_ ? p_ : 0);
    double* const xbar = s_.xbar + (has_pending_ ? p_ : 0);
    enter(i, x);
    const double eta = panel_.eta(i), r = panel_.risk(i), d = panel_.event(i), s0 = s0_;
    // (A pass whose log-likelihood is discarded spares the logarithm.)
    if (keeps_loglik_ && !loglik_rows_.skips(d, loglik_bracket_finite(eta, s0)))
      *ll_ = *ll_ + loglik_term(eta, std::log(s0), d);
    const simd::f64x4 rv = simd::Wide::splat(r), s0v = simd::Wide::splat(s0), dv = simd::Wide::splat(d);
    simd::groups_up<4>(p_, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const auto xk = L::load(x + k);
      auto s1 = L::load(s_.s1 + k);
      auto score = L::load(score_ + k);
      add_weighted(xk, rv, s1);
      add_score_term(xk, s1, s0v, dv, score);
      L::store(xbar + k, s1 / s0v);
      L::store(s_.s1 + k, s1);
      L::store(score_ + k, score);
    });
    const bool term = !(may_skip_ && info_rows_.skips(d, brackets_finite(panel_.bounded(), s0)));
    const MatrixRow row{r, s0, d, x, xbar, term};
    if (!has_pending_) {
      pending_ = row;
      has_pending_ = true;
      return;
    }
    has_pending_ = false;
    const MatrixRow rows[2] = {pending_, row};
    switch (2 * pending_.term + row.term) {
      case 3: return rows_matrix<true, true>(rows);
      case 2: return rows_matrix<true, false>(rows);
      case 1: return rows_matrix<false, true>(rows);
      default: return rows_matrix<false, false>(rows);
    }
  }

  // The matrix update of a row left waiting, alone.
  void flush_row() {
    if (!has_pending_) return;
    has_pending_ = false;
    const MatrixRow rows[1] = {pending_};
    if (pending_.term)
      rows_matrix<true>(rows);
    else
      rows_matrix<false>(rows);
  }

  // One or two rows, in the order of the pass, into every element: S2 <-
  // (x x') r + S2, then the row's information term where kTerm. An element's
  // updates read only that element and the rows' own values, so taking two
  // rows per load and store of an element keeps the order of the plain loop.
  template <bool... kTerm>
  TOLVANE_INLINE void rows_matrix(const MatrixRow (&rows)[sizeof...(kTerm)]) {
    constexpr int N = sizeof...(kTerm);
    constexpr bool term[N] = {kTerm...};
    constexpr bool any_term = (kTerm || ...);
    simd::f64x4 r[N], s0[N], d[N];
    simd::unrolled<N>([&](auto q) {
      r[q] = simd::Wide::splat(rows[q].r);
      s0[q] = simd::Wide::splat(rows[q].s0);
      d[q] = simd::Wide::splat(rows[q].d);
    });
    for (index_t h = h_begin_; h < h_end_; ++h) {
      simd::f64x4 xh[N], xbar_h[N];
      simd::unrolled<N>([&](auto q) {
        xh[q] = simd::Wide::splat(rows[q].x[h]);
        xbar_h[q] = simd::Wide::splat(rows[q].xbar[h]);
      });
      double* const s2h = s_.s2 + h * p_;
      double* const infoh = info_ + h * p_;
      simd::groups_up<4>(column_length(h), [&](index_t m, auto width) TOLVANE_INLINE_BODY {
        using L = simd::Lanes<width>;
        auto s2 = L::load(s2h + m);
        auto info = s2;
        if constexpr (any_term) info = L::load(infoh + m);
        simd::unrolled<N>([&](auto q) {
          add_cross_product(L::load(rows[q].x + m), xh[q], r[q], s2);
          if constexpr (term[q])
            add_information_term(s2, s0[q], L::load(rows[q].xbar + m), xbar_h[q],
                                 d[q], info);
        });
        L::store(s2h + m, s2);
        if constexpr (any_term) L::store(infoh + m, info);
      });
    }
  }

  // A group of tied rows: all of them into the sums, then the group's terms.
  void add_group(index_t first, index_t end) {
    for (index_t i = end - 1; i >= first; --i) {
      enter(i, s_.x_row);
      const bool event = d_.rows.status[i] != 0.0;
      const double r = panel_.risk(i), dw = panel_.event(i);
      if (!event) {
        group_row<false, false>(r, dw);
        continue;
      }
      ++events_;
      event_weight_ = event_weight_ + dw;
      e0_ = panel_.eta(i) * dw + e0_;
      if (efron_) {
        t0_ = t0_ + r;
        group_row<true, true>(r, dw);
      } else {
        group_row<true, false>(r, dw);
      }
    }
    if (events_ == 0) return;
    group_terms();
    clear_group();
  }

  // A tied row's updates of the sums; of E1 if an event (kEvent), of T1 and
  // T2 if an event of an Efron group (kLayered).
  template <bool kEvent, bool kLayered>
  TOLVANE_INLINE void group_row(double r, double dw) {
    const simd::f64x4 rv = simd::Wide::splat(r), dwv = simd::Wide::splat(dw);
    simd::groups_up<4>(p_, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      const auto x = L::load(s_.x_row + k);
      auto s1 = L::load(s_.s1 + k);
      add_weighted(x, rv, s1);
      L::store(s_.s1 + k, s1);
      if constexpr (kEvent) {
        auto e1 = L::load(s_.e1 + k);
        add_weighted(x, dwv, e1);
        L::store(s_.e1 + k, e1);
      }
      if constexpr (kLayered) {
        auto t1 = L::load(s_.t1 + k);
        add_weighted(x, rv, t1);
        L::store(s_.t1 + k, t1);
      }
    });
    for (index_t h = h_begin_; h < h_end_; ++h) {
      const simd::f64x4 xh = simd::Wide::splat(s_.x_row[h]);
      double* const s2h = s_.s2 + h * p_;
      double* const t2h = kLayered ? s_.t2 + h * p_ : nullptr;
      simd::groups_up<4>(column_length(h), [&](index_t m, auto width) TOLVANE_INLINE_BODY {
        using L = simd::Lanes<width>;
        const auto x = L::load(s_.x_row + m);
        auto s2 = L::load(s2h + m);
        add_cross_product(x, xh, rv, s2);
        L::store(s2h + m, s2);
        if constexpr (kLayered) {
          auto t2 = L::load(t2h + m);
          add_cross_product(x, xh, rv, t2);
          L::store(t2h + m, t2);
        }
      });
    }
  }

  void group_terms() {
    const bool efron = efron_ && events_ >= 2;
    const index_t layers = efron ? events_ : 1;
    const double mean_weight = efron ? event_weight_ / static_cast<double>(events_) : event_weight_;
    *ll_ = *ll_ + e0_;
    for (index_t k = 0; k < p_; ++k) score_[k] = score_[k] + s_.e1[k];
    layer_terms<false>(0.0, s0_, mean_weight);
    for (index_t j = 1; j < layers; ++j) {
      const double f = static_cast<double>(j) / static_cast<double>(layers);
      layer_terms<true>(f, layer_sum(s0_, f, t0_), mean_weight);
    }
    // Rows left out later must still find accumulators that absorb a zero.
    loglik_rows_.also(ll_, 1);
    info_rows_.also(info_ + h_begin_ * p_, (h_end_ - h_begin_) * p_);
  }

  // One layer's terms with denominator den; without kShifted the sums
  // themselves (f = 0).
  template <bool kShifted>
  void layer_terms(double f, double den, double mean_weight) {
    *ll_ = *ll_ - std::log(den) * mean_weight;
    const simd::f64x4 fv = simd::Wide::splat(f), denv = simd::Wide::splat(den), mw = simd::Wide::splat(mean_weight);
    simd::groups_up<4>(p_, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      auto s1 = L::load(s_.s1 + k);
      if constexpr (kShifted) s1 = layer_sum(s1, fv, L::load(s_.t1 + k));
      const auto a = s1 / denv;
      L::store(s_.xbar + k, a);
      L::store(score_ + k, L::load(score_ + k) - a * mw);
    });
    for (index_t h = h_begin_; h < h_end_; ++h) {
      const simd::f64x4 a_h = simd::Wide::splat(s_.xbar[h]);
      const double* const s2h = s_.s2 + h * p_;
      const double* const t2h = kShifted ? s_.t2 + h * p_ : nullptr;
      double* const infoh = info_ + h * p_;
      simd::groups_up<4>(column_length(h), [&](index_t m, auto width) TOLVANE_INLINE_BODY {
        using L = simd::Lanes<width>;
        auto s2 = L::load(s2h + m);
        if constexpr (kShifted) s2 = layer_sum(s2, fv, L::load(t2h + m));
        auto info = L::load(infoh + m);
        add_information_term(s2, denv, L::load(s_.xbar + m), a_h, mw,
                             info);
        L::store(infoh + m, info);
      });
    }
  }

  const LaidOutRows& d_;
  const index_t p_;
  const double* beta_;
  const NewtonScratch& s_;
  double* const ll_;
  double* const score_;
  double* const info_;
  const index_t h_begin_, h_end_;  // the columns of the matrices this pass computes
  const bool upper_only_;
  const bool keeps_loglik_;
  const bool may_skip_;
  const bool efron_;
  CensoredRows loglik_rows_, info_rows_;
  WeightedPanel panel_;
  double s0_ = 0.0;
  MatrixRow pending_{};
  bool has_pending_ = false;
  // The tie group being visited: its events, their weight, E0, and T0.
  index_t events_ = 0;
  double event_weight_ = 0.0, e0_ = 0.0, t0_ = 0.0;
};

}  // namespace

void newton_pass(const LaidOutRows& d, const double* beta, double* scratch, int threads,
                 double* loglik, double* score, double* info) {
  const index_t p = std::max<index_t>(d.rows.p, 0);
  const bool upper_only = bitwise_symmetric(info, p);
  const int parts = static_cast<int>(scratch_passes(p, threads));
  const std::vector<index_t> bounds = column_ranges(p, parts, upper_only);
  run_parts(parts, [&](int t) {
    const NewtonScratch s = newton_scratch(scratch, p, d.ties, threads, t);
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
      NewtonPass(d, beta, s, ll, u, own_info, upper_only, columns, t == 0).run();
    });
    if (own_info != info) std::copy(own_info + first, own_info + end, info + first);
  });
  if (upper_only) mirror_upper_triangle(info, p);
}

}  // namespace tolvane
