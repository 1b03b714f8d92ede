// The martingale residuals on the fit's sorted rows against the definition
// read off directly (for each row, the steps of every tie group of its
// stratum up to its own time), on random layouts with ties, strata, case
// weights and scattered data positions; and a fixture worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "fit/martingale_residuals.h"

namespace {

using tolvane::Ties;
using Vec = std::vector<double>;
using Ints = std::vector<int>;

struct Rows {
  Vec status, weight;  // in the sorted order; weight empty: all 1
  Ints group_ends, stratum_ends, positions;
  Vec eta;  // in the data's order
};

Vec residuals(const Rows& r, Ties ties) {
  const int m = static_cast<int>(r.status.size());
  const tolvane::SortedRows rows{m,
                                 0,
                                 nullptr,
                                 r.status.data(),
                                 nullptr,
                                 r.weight.empty() ? nullptr : r.weight.data(),
                                 r.group_ends.data(),
                                 static_cast<tolvane::index_t>(r.group_ends.size()),
                                 r.stratum_ends.data(),
                                 static_cast<tolvane::index_t>(r.stratum_ends.size())};
  const tolvane::ResidualRows d{rows, ties, r.positions.data(),
                                static_cast<tolvane::index_t>(r.eta.size()), r.eta.data()};
  Vec scratch(tolvane::residual_scratch_doubles(rows)), out(r.eta.size());
  tolvane::martingale_residuals(d, scratch.data(), out.data());
  return out;
}

// M_i = status_i - exp(eta_i) H_i, each group's steps from its risk set
// (the rest of its stratum) and its events alone.
Vec by_definition(const Rows& r, Ties ties) {
  const int m = static_cast<int>(r.status.size());
  auto w = [&](int k) { return r.weight.empty() ? 1.0 : r.weight[k]; };
  auto risk = [&](int k) { return w(k) * std::exp(r.eta[r.positions[k]]); };
  Vec out(r.eta.size(), std::nan(""));
  int first = 0, stratum_first = 0;
  std::size_t s = 0;
  Vec before(m, 0.0), at_event(m, 0.0), at_censored(m, 0.0);
  for (int end : r.group_ends) {
    const int stratum_end = r.stratum_ends[s];
    double s0 = 0.0, weight = 0.0, event_risk = 0.0;
    int d = 0;
    for (int k = first; k < stratum_end; ++k) s0 += risk(k);
    for (int k = first; k < end; ++k)
      if (r.status[k] != 0) ++d, weight += w(k) * r.status[k], event_risk += risk(k);
    const int layers = ties == Ties::efron && d >= 2 ? d : 1;
    double dh = 0.0, dh_event = 0.0;
    for (int j = 0; j < layers && weight != 0; ++j) {
      const double f = double(j) / layers;
      dh += weight / layers / (s0 - f * event_risk);
      dh_event += (1 - f) * weight / layers / (s0 - f * event_risk);
    }
    for (int k = first; k < end; ++k) {
      at_censored[k] = dh;
      at_event[k] = dh_event;
    }
    for (int k = end; k < stratum_end; ++k) before[k] += dh;
    first = end;
    if (end == stratum_end) stratum_first = end, ++s;
  }
  (void)stratum_first;
  for (int k = 0; k < m; ++k) {
    const double h = before[k] + (r.status[k] != 0 ? at_event[k] : at_censored[k]);
    out[r.positions[k]] = r.status[k] - std::exp(r.eta[r.positions[k]]) * h;
  }
  return out;
}

Rows random_rows(std::mt19937_64& rng, int m, int extra) {
  std::uniform_real_distribution<double> u(0, 1);
  Rows r;
  for (int k = 0; k < m; ++k) {
    r.status.push_back(u(rng) < 0.5 ? 1.0 : 0.0);
    r.weight.push_back(0.2 + 2 * u(rng));
    const bool last = k + 1 == m, stratum = last || u(rng) < 0.1;
    if (stratum || u(rng) < 0.6) r.group_ends.push_back(k + 1);
    if (stratum) r.stratum_ends.push_back(k + 1);
  }
  const int n = m + extra;
  r.positions.resize(n);
  std::iota(r.positions.begin(), r.positions.end(), 0);
  std::shuffle(r.positions.begin(), r.positions.end(), rng);
  r.positions.resize(m);
  for (int i = 0; i < n; ++i) r.eta.push_back(2 * u(rng) - 1);
  return r;
}

TEST(MartingaleResiduals, FollowTheDefinitionWithTiesStrataAndWeights) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    Rows r = random_rows(rng, 1 + trial % 40, trial % 3);
    if (trial % 2) r.weight.clear();
    for (const Ties ties : {Ties::breslow, Ties::efron}) {
      const Vec got = residuals(r, ties), want = by_definition(r, ties);
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
          EXPECT_TRUE(std::isnan(got[i])) << "trial " << trial << " row " << i;
        } else {
          EXPECT_NEAR(got[i], want[i], 1e-12) << "trial " << trial << " row " << i;
        }
      }
    }
  }
}

// Rows of one stratum at times 1, 1, 2 (events, events, censored), eta 0:
// Breslow dH(1) = 2/3, so M = 1 - 2/3, 1 - 2/3, -2/3; Efron's two layers
// give dH(1) = 1/3 + 1/2 and dH_event(1) = 1/3 + (1/2)(1/2).
TEST(MartingaleResiduals, HandWorkedTieGroup) {
  Rows r{{1, 1, 0}, {}, {2, 3}, {3}, {2, 0, 1}, {0, 0, 0}};
  const Vec breslow = residuals(r, Ties::breslow), efron = residuals(r, Ties::efron);
  EXPECT_DOUBLE_EQ(breslow[2], 1 - 2.0 / 3);
  EXPECT_DOUBLE_EQ(breslow[1], -2.0 / 3);
  EXPECT_DOUBLE_EQ(efron[0], 1 - (1.0 / 3 + 0.25));
  EXPECT_DOUBLE_EQ(efron[1], -(1.0 / 3 + 0.5));
}

}  // namespace
