// The small cases that can be checked by hand, through the entries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entries.h"
#include "host_double.h"

namespace {

// n = 3, p = 2: eta = (0.75, 0, 1.5), status (1, 0, 1).
struct Worked {
  int n = 3, p = 2;
  // x is stored by column, (1, 2, 3) then (0, 1, 0), so row 0 has eta 1 * 0.5 + 0 * -1 + 0.25 =
  // 0.75.
  std::vector<double> x{1, 2, 3, 0, 1, 0}, beta{0.5, -1}, offset{0.25, 0, 0}, status{1, 0, 1};
};

TEST(WorkedExample, LogLikelihood) {
  Worked w;
  double ll = 0.0;
  host_double::reset();
  par_lik(w.beta.data(), &w.p, w.status.data(), &w.n, w.x.data(), w.offset.data(), &ll);
  // Row 0's risk set is all three rows: 0.75 - log(e^0.75 + 1 + e^1.5), about 0.75 - 2.028. Row 2
  // is alone in its own and adds 1.5 - 1.5 = 0.
  EXPECT_NEAR(ll, -1.2779757439, 1e-10);
}

TEST(WorkedExample, Score) {
  Worked w;
  std::vector<double> score(2, 0.0);
  host_double::reset();
  score_lik(w.beta.data(), &w.p, w.status.data(), &w.n, w.x.data(), w.offset.data(), score.data());
  // Only row 0's event counts: its x less the weighted means, 1 - 2.3112 and 0 - 1 / 7.5987.
  EXPECT_NEAR(score[0], -1.3111969745, 1e-10);
  EXPECT_NEAR(score[1], -0.1316016471, 1e-10);
}

TEST(WorkedExample, Information) {
  Worked w;
  std::vector<double> info(4, 0.0);
  host_double::reset();
  info_lik(w.beta.data(), &w.p, w.status.data(), &w.n, w.x.data(), w.offset.data(), info.data());
  // The weighted covariance at row 0's event; the last element is 0.1316 - 0.1316^2, as column 2
  // is 0 or 1.
  const double expected[] = {0.7715547959, -0.0409540344, -0.0409540344, 0.1142826536};
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(info[e], expected[e], 1e-10) << "element " << e;
  // Compared exactly: the two triangles must hold the same bits.
  EXPECT_EQ(info[1], info[2]);
}

TEST(ExactCases, TwoRowsOneCovariate) {
  // Both weights 1: score -0.5 and information 0.25 exactly.
  const int n = 2, p = 1;
  const double x[] = {0, 1}, beta[] = {0}, offset[] = {0, 0}, status[] = {1, 1};
  double score = 0.0, info = 0.0;
  host_double::reset();
  score_lik(beta, &p, status, &n, x, offset, &score);
  info_lik(beta, &p, status, &n, x, offset, &info);
  // Row 0 gives 0 - 1/2, and row 1, alone at risk, gives 0.
  EXPECT_EQ(score, -0.5);
  EXPECT_EQ(info, 0.25);
}

TEST(ExactCases, NoCovariates) {
  const int n2 = 2, p = 0;
  const double offset[] = {0, 0}, status2[] = {1, 1};
  double ll = 0.0;
  host_double::reset();
  par_lik(nullptr, &p, status2, &n2, nullptr, offset, &ll);
  EXPECT_EQ(ll, -std::log(2.0));

  // likscore_lik with p = 0: res (ll at beta1, ll at beta2), -(log 3 + log 4).
  const int n4 = 4;
  const double status4[] = {1, 1, 0, 1};
  // Neither start value may survive: a NaN left in place fails the comparison below.
  double res[2] = {NAN, 123.0};
  likscore_lik(nullptr, nullptr, &p, status4, &n4, nullptr, res);
  EXPECT_NEAR(res[0], -(std::log(3.0) + std::log(4.0)), 1e-12);
  EXPECT_EQ(res[0], res[1]);
}

TEST(ExactCases, PairedStoresZeroLogLikWhenEmpty) {
  const int n = 0, p = 2;
  const double beta[] = {1, 2};
  // Two halves of p elements and a log-likelihood each; NaN marks the slots that must be
  // overwritten, not added to.
  double res[6] = {1, 2, NAN, 3, 4, NAN};
  host_double::reset();
  likscore_lik(beta, beta, &p, nullptr, &n, nullptr, res);
  EXPECT_EQ(res[0], 1);
  EXPECT_EQ(res[1], 2);
  EXPECT_EQ(res[2], 0.0);
  EXPECT_EQ(res[3], 3);
  EXPECT_EQ(res[4], 4);
  EXPECT_EQ(res[5], 0.0);
}

}  // namespace
