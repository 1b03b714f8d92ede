// The counting-process pass on (start, stop] rows, against the sums formed
// directly from each risk set's definition in long double: random layouts
// with ties, weights, offsets and strata; left truncation that truncates
// nothing (the right-censored pass's answer); and cases built so that a
// plain add-and-remove sweep loses its digits, to show the pass keeps them.
// The martingale residuals against the same direct sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fit/counting_pass.h"
#include "fit/newton_pass.h"

namespace {

using Vec = std::vector<double>;
using Ints = std::vector<int>;
using tolvane::Ties;
using LD = long double;

// Rows in any order; empty weight and offset: none.
struct Intervals {
  int n = 0, p = 0;
  Vec x, start, stop, status, weight, offset;  // x: n x p, column-major
  Ints stratum;                                // one code per row
  double x_at(int i, int k) const { return x[i + std::size_t(k) * n]; }
};

// The rows laid out as the pass takes them: sorted by stratum, then stop,
// the covariates also row by row (x_rows), as the counting pass reads them.
struct Layout {
  Intervals rows;
  Vec x_rows;
  Ints group_ends, stratum_ends, leave_order;
};

Layout lay_out(const Intervals& c) {
  Ints ord(c.n);
  std::iota(ord.begin(), ord.end(), 0);
  std::stable_sort(ord.begin(), ord.end(), [&](int a, int b) {
    return c.stratum[a] != c.stratum[b] ? c.stratum[a] < c.stratum[b] : c.stop[a] < c.stop[b];
  });
  Layout l;
  Intervals& r = l.rows;
  r.n = c.n;
  r.p = c.p;
  r.x.resize(c.x.size());
  auto take = [&](const Vec& from, Vec& to) {
    if (from.empty()) return;
    to.resize(c.n);
    for (int i = 0; i < c.n; ++i) to[i] = from[ord[i]];
  };
  for (int k = 0; k < c.p; ++k)
    for (int i = 0; i < c.n; ++i) r.x[i + std::size_t(k) * c.n] = c.x_at(ord[i], k);
  take(c.start, r.start);
  take(c.stop, r.stop);
  take(c.status, r.status);
  take(c.weight, r.weight);
  take(c.offset, r.offset);
  l.x_rows.resize(r.x.size());
  for (int k = 0; k < c.p; ++k)
    for (int i = 0; i < c.n; ++i) l.x_rows[std::size_t(i) * c.p + k] = r.x_at(i, k);
  r.stratum.resize(c.n);
  for (int i = 0; i < c.n; ++i) r.stratum[i] = c.stratum[ord[i]];
  for (int i = 1; i <= c.n; ++i) {
    const bool new_stratum = i == c.n || r.stratum[i] != r.stratum[i - 1];
    if (new_stratum || r.stop[i] != r.stop[i - 1]) l.group_ends.push_back(i);
    if (new_stratum) l.stratum_ends.push_back(i);
  }
  l.leave_order.resize(c.n);
  std::iota(l.leave_order.begin(), l.leave_order.end(), 0);
  std::stable_sort(l.leave_order.begin(), l.leave_order.end(), [&](int a, int b) {
    return r.stratum[a] != r.stratum[b] ? r.stratum[a] < r.stratum[b] : r.start[a] < r.start[b];
  });
  return l;
}

const double* ptr(const Vec& v) { return v.empty() ? nullptr : v.data(); }

// The layout as the counting pass takes it (covariates by rows), or with
// by_rows false as the right-censored pass takes it.
tolvane::CountingRows counting_rows(const Layout& l, Ties ties, bool by_rows = true) {
  const Intervals& r = l.rows;
  const tolvane::SortedRows rows{r.n,
                                 r.p,
                                 ptr(by_rows ? l.x_rows : r.x),
                                 ptr(r.status),
                                 ptr(r.offset),
                                 ptr(r.weight),
                                 l.group_ends.data(),
                                 static_cast<tolvane::index_t>(l.group_ends.size()),
                                 l.stratum_ends.data(),
                                 static_cast<tolvane::index_t>(l.stratum_ends.size())};
  return {rows, ties, r.start.data(), r.stop.data(), l.leave_order.data()};
}

struct Result {
  LD loglik = 0;
  std::vector<LD> score, info;
};

Result run_pass(const Layout& l, const Vec& beta, Ties ties) {
  const int n = l.rows.n, p = l.rows.p;
  Vec doubles(tolvane::counting_scratch_doubles(n, p, ties), std::nan(""));
  std::vector<unsigned char> bytes(tolvane::counting_scratch_bytes(n), 7);
  double loglik = 0;
  Vec score(p, 0.0), info(std::size_t(p) * p, 0.0);
  tolvane::counting_pass(counting_rows(l, ties), beta.data(), doubles.data(), bytes.data(), &loglik,
                         score.data(), info.data());
  return {loglik, {score.begin(), score.end()}, {info.begin(), info.end()}};
}

LD weight_of(const Intervals& r, int i) { return r.weight.empty() ? 1.0L : r.weight[i]; }

std::vector<LD> etas(const Intervals& r, const Vec& beta) {
  std::vector<LD> eta(r.n);
  for (int i = 0; i < r.n; ++i) {
    eta[i] = r.offset.empty() ? 0.0L : r.offset[i];
    for (int k = 0; k < r.p; ++k) eta[i] += LD(r.x_at(i, k)) * beta[k];
  }
  return eta;
}

std::vector<LD> risk_weights(const Intervals& r, const std::vector<LD>& eta) {
  std::vector<LD> risk(r.n);
  for (int i = 0; i < r.n; ++i) risk[i] = std::exp(eta[i]) * weight_of(r, i);
  return risk;
}

// The risk sets of each distinct event time of each stratum, found from
// their definition: the rows of the stratum with start < t <= stop (looked
// for among the rows whose start lies within the longest interval of t).
// visit(t, rows) for each, the rows of one risk set in one vector.
template <class Visit>
void for_each_risk_set(const Intervals& r, Visit&& visit) {
  std::vector<std::pair<int, double>> times;
  for (int i = 0; i < r.n; ++i)
    if (r.status[i] != 0) times.push_back({r.stratum[i], r.stop[i]});
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  Ints by_start(r.n);
  std::iota(by_start.begin(), by_start.end(), 0);
  auto key = [&](int i) { return std::make_pair(r.stratum[i], r.start[i]); };
  std::sort(by_start.begin(), by_start.end(), [&](int a, int b) { return key(a) < key(b); });
  double longest = 0;
  for (int i = 0; i < r.n; ++i) longest = std::max(longest, r.stop[i] - r.start[i]);
  Ints rows;
  for (auto [st, t] : times) {
    rows.clear();
    auto from = std::lower_bound(by_start.begin(), by_start.end(), std::make_pair(st, t - 2 * longest),
                                 [&](int i, const std::pair<int, double>& k) { return key(i) < k; });
    for (auto it = from; it != by_start.end() && key(*it) < std::make_pair(st, t); ++it)
      if (r.start[*it] < t && t <= r.stop[*it]) rows.push_back(*it);
    visit(t, rows);
  }
}

// Breslow's and Efron's terms with each risk set's sums formed from its
// definition, start < t <= stop in the event's stratum, in long double.
Result direct(const Intervals& r, const Vec& beta, Ties ties) {
  const int p = r.p;
  const std::vector<LD> eta = etas(r, beta), risks = risk_weights(r, eta);
  Result out;
  out.score.assign(p, 0);
  out.info.assign(std::size_t(p) * p, 0);
  for_each_risk_set(r, [&](double t, const Ints& at_risk) {
    LD s0 = 0, t0 = 0, weight = 0;
    std::vector<LD> s1(p, 0), t1(p, 0), s2(p * p, 0), t2(p * p, 0);
    int events = 0;
    for (int i : at_risk) {
      const LD risk = risks[i];
      const bool event = r.stop[i] == t && r.status[i] != 0;
      const LD dw = r.status[i] * weight_of(r, i);
      s0 += risk;
      if (event) {
        ++events;
        t0 += risk;
        weight += dw;
        out.loglik += eta[i] * dw;
      }
      for (int m = 0; m < p; ++m) {
        s1[m] += r.x_at(i, m) * risk;
        if (event) {
          t1[m] += r.x_at(i, m) * risk;
          out.score[m] += r.x_at(i, m) * dw;
        }
        for (int h = 0; h < p; ++h) {
          const LD xx = LD(r.x_at(i, m)) * r.x_at(i, h) * risk;
          s2[m + h * p] += xx;
          if (event) t2[m + h * p] += xx;
        }
      }
    }
    const int layers = ties == Ties::efron ? events : 1;
    const LD mean = weight / layers;
    for (int j = 0; j < layers; ++j) {
      const LD f = LD(j) / layers, den = s0 - f * t0;
      out.loglik -= mean * std::log(den);
      std::vector<LD> a(p);
      for (int m = 0; m < p; ++m) {
        a[m] = (s1[m] - f * t1[m]) / den;
        out.score[m] -= mean * a[m];
      }
      for (int m = 0; m < p; ++m)
        for (int h = 0; h < p; ++h)
          out.info[m + h * p] += mean * ((s2[m + h * p] - f * t2[m + h * p]) / den - a[m] * a[h]);
    }
  });
  return out;
}

// The largest error of each output relative to its largest magnitude.
double relative_error(const Result& got, const Result& want) {
  auto err = [](const std::vector<LD>& g, const std::vector<LD>& w) {
    LD scale = 0, e = 0;
    for (LD v : w) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < w.size(); ++k) e = std::max(e, std::fabs(g[k] - w[k]));
    return scale > 0 ? double(e / scale) : double(e);
  };
  return std::max({err({got.loglik}, {want.loglik}), err(got.score, want.score),
                   err(got.info, want.info)});
}

// Random intervals: subjects followed over up to `pieces` consecutive
// intervals from a random entry time, times on a grid of `grid` values (so
// that stops tie), time-varying covariates, events at a subject's last stop.
Intervals random_intervals(std::mt19937_64& rng, int subjects, int pieces, int p, int strata,
                           int grid, bool weighted, bool offset) {
  std::uniform_int_distribution<int> cut(1, grid), count(1, pieces), layer(0, strata - 1);
  std::normal_distribution<double> normal;
  std::bernoulli_distribution event(0.6);
  Intervals c;
  c.p = p;
  std::vector<Vec> cols(p);
  for (int s = 0; s < subjects; ++s) {
    double t = cut(rng) - 1;
    const int st = layer(rng), k = count(rng);
    const double w = std::exp(normal(rng) * 0.5);
    for (int j = 0; j < k; ++j) {
      const double next = t + cut(rng);
      c.start.push_back(t);
      c.stop.push_back(next);
      c.status.push_back(j == k - 1 && event(rng) ? 1.0 : 0.0);
      c.stratum.push_back(st);
      if (weighted) c.weight.push_back(w);
      if (offset) c.offset.push_back(normal(rng) * 0.3);
      for (int m = 0; m < p; ++m) cols[m].push_back(normal(rng));
      t = next;
    }
  }
  c.n = static_cast<int>(c.start.size());
  for (int m = 0; m < p; ++m) c.x.insert(c.x.end(), cols[m].begin(), cols[m].end());
  return c;
}

Vec random_beta(std::mt19937_64& rng, int p) {
  std::normal_distribution<double> normal;
  Vec beta(p);
  for (double& b : beta) b = normal(rng) * 0.4;
  return beta;
}

struct RandomCase {
  const char* name;
  int subjects, pieces, p, strata, grid;
  bool weighted, offset;
};

const RandomCase kRandomCases[] = {
    {"one covariate, many ties", 60, 4, 1, 1, 5, false, false},
    {"few covariates, strata and weights", 80, 5, 3, 3, 20, true, false},
    {"a partial vector of covariates, offsets", 50, 3, 6, 2, 50, false, true},
    {"wider, weights, offsets, strata", 120, 6, 11, 4, 30, true, true},
    {"no ties", 40, 3, 5, 1, 100000, false, false},
};

TEST(CountingPass, AgreesWithTheRiskSetsFormedDirectly) {
  std::mt19937_64 rng(20);
  for (const RandomCase& rc : kRandomCases) {
    for (Ties ties : {Ties::breslow, Ties::efron}) {
      SCOPED_TRACE(std::string(rc.name) + (ties == Ties::efron ? ", efron" : ", breslow"));
      const Intervals c = random_intervals(rng, rc.subjects, rc.pieces, rc.p, rc.strata, rc.grid,
                                           rc.weighted, rc.offset);
      const Vec beta = random_beta(rng, rc.p);
      EXPECT_LE(relative_error(run_pass(lay_out(c), beta, ties), direct(c, beta, ties)), 1e-14);
    }
  }
}

// Rows that enter before every time (start below all of them) have the
// right-censored risk sets: the pass gives the right-censored pass's answer.
TEST(CountingPass, EntryBeforeEveryTimeIsTheRightCensoredFit) {
  std::mt19937_64 rng(7);
  for (Ties ties : {Ties::breslow, Ties::efron}) {
    Intervals c = random_intervals(rng, 200, 1, 4, 2, 40, true, true);
    for (double& s : c.start) s = -1.0;
    const Layout l = lay_out(c);
    const Vec beta = random_beta(rng, c.p);
    const tolvane::CountingRows rows = counting_rows(l, ties, false);
    Vec scratch(tolvane::newton_scratch_doubles(rows.rows.n, c.p, ties, 1));
    double loglik = 0;
    Vec score(c.p, 0.0), info(std::size_t(c.p) * c.p, 0.0);
    tolvane::newton_pass(rows.rows, ties, beta.data(), scratch.data(), 1, &loglik, score.data(),
                         info.data());
    const Result right{loglik, {score.begin(), score.end()}, {info.begin(), info.end()}};
    EXPECT_LE(relative_error(run_pass(l, beta, ties), right), 1e-13);
  }
}

// The same sums by a plain sweep, all in double: each row added at its stop
// and subtracted at its start, never restarted, the terms added up plainly.
// What the pass improves on.
Result plain_sweep(const Layout& l, const Vec& beta) {
  const Intervals& r = l.rows;
  const std::vector<LD> eta_ld = etas(r, beta);
  double s0 = 0, loglik = 0;
  Vec s1(r.p, 0.0), s2(std::size_t(r.p) * r.p, 0.0), score(r.p, 0.0), info(s2.size(), 0.0);
  int next = r.n - 1, leave = r.n - 1;
  auto update = [&](int i, double sign) {
    const double risk = sign * std::exp(double(eta_ld[i]));
    s0 += risk;
    for (int m = 0; m < r.p; ++m) {
      s1[m] += r.x_at(i, m) * risk;
      for (int h = 0; h < r.p; ++h) s2[m + h * r.p] += r.x_at(i, m) * r.x_at(i, h) * risk;
    }
  };
  for (int g = int(l.group_ends.size()) - 1; g >= 0; --g) {
    const int first = g > 0 ? l.group_ends[g - 1] : 0;
    const double t = r.stop[first];
    for (; next >= 0 && r.stop[next] >= t; --next) update(next, 1.0);
    for (; leave >= 0 && r.start[l.leave_order[leave]] >= t; --leave) update(l.leave_order[leave], -1.0);
    for (int i = first; i < l.group_ends[g]; ++i) {
      if (r.status[i] == 0) continue;
      loglik += double(eta_ld[i]) - std::log(s0);
      for (int m = 0; m < r.p; ++m) {
        score[m] += r.x_at(i, m) - s1[m] / s0;
        for (int h = 0; h < r.p; ++h)
          info[m + h * r.p] += s2[m + h * r.p] / s0 - (s1[m] / s0) * (s1[h] / s0);
      }
    }
  }
  return {loglik, {score.begin(), score.end()}, {info.begin(), info.end()}};
}

// The two cases built to cancel, one stratum, no ties (Breslow = Efron).
// Large coefficient: the covariate grows with time over a wide range, and
// a coefficient of 12 makes the late rows, which leave early in the
// backward sweep, weigh up to e^60 times the early ones.
Intervals growing_covariate() {
  Intervals c;
  c.p = 1;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> jitter(0.0, 0.5);
  for (int s = 0; s < 400; ++s) {
    const double entry = s * 1.0, stop = entry + 3.0 + jitter(rng);
    c.start.push_back(entry);
    c.stop.push_back(stop);
    c.status.push_back(s % 3 == 0 ? 1.0 : 0.0);
    c.x.push_back(5.0 * s / 400.0 - 2.5 + jitter(rng));
    c.stratum.push_back(0);
  }
  c.n = static_cast<int>(c.start.size());
  return c;
}

// Long follow-up split into many intervals: 1000 subjects, each split into
// up to 1000 pieces, with a 0/1 covariate that switches from piece to piece
// and recurrent events (one piece in 100): close to a million rows enter and
// leave the sums, and every piece holds event times.
Intervals split_follow_up() {
  Intervals c;
  c.p = 1;
  std::mt19937_64 rng(11);
  std::bernoulli_distribution flip(0.5);
  std::uniform_int_distribution<int> length(600, 1000);
  std::bernoulli_distribution event(0.01);
  for (int s = 0; s < 1000; ++s) {
    const int pieces = length(rng);
    for (int j = 0; j < pieces; ++j) {
      c.start.push_back(j + s * 1e-4);
      c.stop.push_back(j + 1 + s * 1e-4);
      c.status.push_back(event(rng) ? 1.0 : 0.0);
      c.x.push_back(flip(rng) ? 1.0 : 0.0);
      c.stratum.push_back(0);
    }
  }
  c.n = static_cast<int>(c.start.size());
  return c;
}

TEST(CountingPass, KeepsItsDigitsWhereAPlainSweepLosesThem) {
  struct Cancelling {
    const char* name;
    Intervals rows;
    Vec beta;
    double plain_at_least, pass_at_most;
  };
  const Cancelling cases[] = {
      {"coefficient 12 on a covariate growing with time", growing_covariate(), {12.0}, 1e-3,
       1e-14},
      {"0/1 covariate on a million split intervals", split_follow_up(), {0.7}, 4e-15, 1e-15},
  };
  for (const Cancelling& k : cases) {
    SCOPED_TRACE(k.name);
    const Layout l = lay_out(k.rows);
    const Result want = direct(k.rows, k.beta, Ties::breslow);
    const double plain = relative_error(plain_sweep(l, k.beta), want);
    const double pass = relative_error(run_pass(l, k.beta, Ties::breslow), want);
    char errors[64];
    std::snprintf(errors, sizeof errors, "plain %.3g, pass %.3g", plain, pass);
    RecordProperty(k.name, errors);
    EXPECT_GE(plain, k.plain_at_least) << "the case does not cancel";
    EXPECT_LE(pass, k.pass_at_most);
  }
}

// M_i = status_i - exp(eta_i) sum_{start_i < t <= stop_i} dH(t), with
// Breslow's dH = W / S0 and Efron's sum over layers, an event's own time
// counting (1 - j/d) of layer j, in long double from each risk set.
std::vector<LD> direct_residuals(const Intervals& r, const Vec& beta, Ties ties) {
  const std::vector<LD> eta = etas(r, beta), risks = risk_weights(r, eta);
  std::vector<LD> exposure(r.n, 0);
  for_each_risk_set(r, [&](double t, const Ints& at_risk) {
    LD s0 = 0, t0 = 0, weight = 0;
    int events = 0;
    for (int i : at_risk) {
      const LD risk = risks[i];
      s0 += risk;
      if (r.stop[i] == t && r.status[i] != 0) {
        ++events;
        t0 += risk;
        weight += r.status[i] * weight_of(r, i);
      }
    }
    const int layers = ties == Ties::efron ? events : 1;
    LD all = 0, own = 0;
    for (int j = 0; j < layers; ++j) {
      const LD f = LD(j) / layers, dh = weight / layers / (s0 - f * t0);
      all += dh;
      own += (1 - f) * dh;
    }
    for (int i : at_risk) {
      exposure[i] += r.stop[i] == t && r.status[i] != 0 ? own : all;
    }
  });
  std::vector<LD> m(r.n);
  for (int i = 0; i < r.n; ++i) m[i] = r.status[i] - std::exp(eta[i]) * exposure[i];
  return m;
}

TEST(CountingPass, MartingaleResidualsAgreeWithTheRiskSetsFormedDirectly) {
  std::mt19937_64 rng(5);
  for (Ties ties : {Ties::breslow, Ties::efron}) {
    const Intervals c = random_intervals(rng, 150, 5, 3, 2, 15, true, true);
    const Layout l = lay_out(c);
    const Vec beta = random_beta(rng, c.p);
    Vec doubles(tolvane::counting_scratch_doubles(c.n, c.p, ties), std::nan(""));
    std::vector<unsigned char> bytes(tolvane::counting_scratch_bytes(c.n), 7);
    Vec residuals(c.n, std::nan(""));
    double loglik = 0;
    tolvane::counting_residuals(counting_rows(l, ties), beta.data(), doubles.data(), bytes.data(),
                                &loglik, residuals.data());
    const std::vector<LD> want = direct_residuals(l.rows, beta, ties);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(residuals[i], double(want[i]), 1e-13) << "row " << i << " ties " << int(ties) << " st " << l.rows.status[i] << " " << l.rows.start[i] << " " << l.rows.stop[i] << " stratum " << l.rows.stratum[i];
    EXPECT_NEAR(loglik, double(direct(c, beta, ties).loglik), 1e-12);
  }
}

// U_i = status_i (x_i - abar) - exp(eta_i) sum_{start_i < t <= stop_i}
// sum_j c_ij (x_i - a_j) M / D_j, with a_j the layer's mean, abar their
// average and c_ij 1, or (1 - j/d) for an event at its own time, in long
// double from each risk set; n x p column-major in the rows' order.
std::vector<LD> direct_scores(const Intervals& r, const Vec& beta, Ties ties) {
  const std::vector<LD> eta = etas(r, beta), risks = risk_weights(r, eta);
  std::vector<LD> u(std::size_t(r.n) * r.p, 0);
  for_each_risk_set(r, [&](double t, const Ints& at_risk) {
    LD s0 = 0, t0 = 0, weight = 0;
    std::vector<LD> s1(r.p, 0), t1(r.p, 0);
    int events = 0;
    for (int i : at_risk) {
      const LD risk = risks[i];
      const bool dies = r.stop[i] == t && r.status[i] != 0;
      s0 += risk;
      if (dies) {
        ++events;
        t0 += risk;
        weight += r.status[i] * weight_of(r, i);
      }
      for (int k = 0; k < r.p; ++k) {
        s1[k] += risk * r.x_at(i, k);
        if (dies) t1[k] += risk * r.x_at(i, k);
      }
    }
    const int layers = ties == Ties::efron ? events : 1;
    for (int j = 0; j < layers; ++j) {
      const LD f = LD(j) / layers, den = s0 - f * t0, dh = weight / layers / den;
      for (int i : at_risk) {
        const bool dies = r.stop[i] == t && r.status[i] != 0;
        const LD share = dies ? 1 - f : 1;
        for (int k = 0; k < r.p; ++k) {
          const LD a = (s1[k] - f * t1[k]) / den;
          LD& ui = u[i + std::size_t(k) * r.n];
          ui -= std::exp(eta[i]) * share * (r.x_at(i, k) - a) * dh;
          if (dies) ui += r.status[i] * (r.x_at(i, k) - a) / layers;
        }
      }
    }
  });
  return u;
}

Vec run_scores(const Layout& l, const Vec& beta, Ties ties) {
  const int n = l.rows.n, p = l.rows.p;
  Vec doubles(tolvane::counting_scratch_doubles(n, p, ties), std::nan(""));
  std::vector<unsigned char> bytes(tolvane::counting_scratch_bytes(n), 7);
  Vec scores(std::size_t(n) * p, std::nan(""));
  tolvane::counting_scores(counting_rows(l, ties), beta.data(), doubles.data(), bytes.data(),
                           scores.data());
  return scores;
}

// The largest error relative to the largest residual.
double scores_error(const Vec& got, const std::vector<LD>& want) {
  LD largest = 0, error = 0;
  for (std::size_t e = 0; e < want.size(); ++e) {
    largest = std::max(largest, std::fabs(want[e]));
    error = std::max(error, std::fabs(LD(got[e]) - want[e]));
  }
  return double(error / largest);
}

// The Schoenfeld residuals, x_i - abar(t) of each event row i (in the rows'
// order), abar the mean of the layers' means of its risk set.
std::vector<LD> direct_schoenfeld(const Intervals& r, const Vec& beta, Ties ties) {
  const std::vector<LD> risks = risk_weights(r, etas(r, beta));
  Ints event_of(r.n, -1);
  int events = 0;
  for (int i = 0; i < r.n; ++i)
    if (r.status[i] != 0) event_of[i] = events++;
  std::vector<LD> residuals(std::size_t(events) * r.p, 0);
  for_each_risk_set(r, [&](double t, const Ints& at_risk) {
    LD s0 = 0, t0 = 0;
    std::vector<LD> s1(r.p, 0), t1(r.p, 0);
    Ints dying;
    for (int i : at_risk) {
      const bool dies = r.stop[i] == t && r.status[i] != 0;
      s0 += risks[i];
      if (dies) {
        dying.push_back(i);
        t0 += risks[i];
      }
      for (int k = 0; k < r.p; ++k) {
        s1[k] += risks[i] * r.x_at(i, k);
        if (dies) t1[k] += risks[i] * r.x_at(i, k);
      }
    }
    const int layers = ties == Ties::efron ? int(dying.size()) : 1;
    for (int k = 0; k < r.p; ++k) {
      LD mean = 0;
      for (int j = 0; j < layers; ++j) {
        const LD f = LD(j) / layers;
        mean += (s1[k] - f * t1[k]) / (s0 - f * t0) / layers;
      }
      for (int i : dying) residuals[event_of[i] + std::size_t(k) * events] = r.x_at(i, k) - mean;
    }
  });
  return residuals;
}

Vec run_schoenfeld(const Layout& l, const Vec& beta, Ties ties) {
  const int n = l.rows.n, p = l.rows.p;
  const int events = int(std::count_if(l.rows.status.begin(), l.rows.status.end(),
                                       [](double s) { return s != 0; }));
  Vec doubles(tolvane::counting_scratch_doubles(n, p, ties), std::nan(""));
  std::vector<unsigned char> bytes(tolvane::counting_scratch_bytes(n), 7);
  Vec residuals(std::size_t(events) * p, std::nan(""));
  tolvane::counting_schoenfeld(counting_rows(l, ties), beta.data(), doubles.data(), bytes.data(),
                               residuals.data());
  return residuals;
}

// The score residuals and, from the same sweep's means, the Schoenfeld
// residuals.
TEST(CountingPass, ScoreResidualsAgreeWithTheRiskSetsFormedDirectly) {
  struct ScoreCase {
    const char* name;
    Intervals rows;
    Vec beta;
  };
  std::mt19937_64 rng(17);
  const Intervals weighted = random_intervals(rng, 150, 5, 3, 2, 15, true, true);
  const Intervals plain = random_intervals(rng, 200, 4, 2, 1, 40, false, false);
  const ScoreCase cases[] = {
      {"ties, weights, offsets, strata", weighted, random_beta(rng, weighted.p)},
      {"ties, one stratum", plain, random_beta(rng, plain.p)},
      {"coefficient 12 on a covariate growing with time", growing_covariate(), {12.0}},
      {"0/1 covariate on a million split intervals", split_follow_up(), {0.7}},
  };
  for (const ScoreCase& c : cases) {
    const Layout l = lay_out(c.rows);
    for (Ties ties : {Ties::breslow, Ties::efron}) {
      SCOPED_TRACE(std::string(c.name) + (ties == Ties::efron ? ", Efron" : ", Breslow"));
      EXPECT_LE(scores_error(run_scores(l, c.beta, ties), direct_scores(l.rows, c.beta, ties)),
                1e-14);
      EXPECT_LE(scores_error(run_schoenfeld(l, c.beta, ties),
                             direct_schoenfeld(l.rows, c.beta, ties)),
                1e-14);
    }
  }
}

}  // namespace
