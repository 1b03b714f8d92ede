// The position sampler and the censoring rearrangement with scripted draws:
// results, draw counts and arguments, the generator bracket of adapt_cens,
// the censoring test on signed zeros and NaN, and bit-exact moves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "host_double.h"
#include "oracle.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double from_bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::vector<std::uint64_t> bits_of(const std::vector<double>& v) {
  std::vector<std::uint64_t> bits(v.size());
  if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
  return bits;
}

// The services the host double saw: `draws` calls of Rf_runif, bracketed by the
// generator state calls when `bracketed`.
std::vector<std::string> expected_services(std::size_t draws, bool bracketed) {
  std::vector<std::string> names(draws, "Rf_runif");
  if (bracketed) {
    names.insert(names.begin(), "GetRNGstate");
    names.push_back("PutRNGstate");
  }
  return names;
}

// Every draw asked for the unit interval, bounds in the order (0.0, 1.0), +0.0 included.
void expect_unit_draws() {
  for (const host_double::Call& c : host_double::calls()) {
    if (c.service != "Rf_runif") continue;
    EXPECT_EQ(bits_of({c.a, c.b}), bits_of({0.0, 1.0}));
  }
}

struct SamplerCase {
  const char* name;
  int lo, hi;
  std::vector<double> draws;
  int expected;
};

const SamplerCase kSamplerCases[] = {
    {"empty range draws nothing", 5, 4, {}, 5},
    {"one value takes one draw", 6, 6, {0.99}, 6},
    {"smallest draw last", 3, 7, {0.5, 0.3, 0.3, 0.9, 0.1}, 7},
    {"earlier of two equal smallest", 3, 7, {0.5, 0.2, 0.2, 0.9, 0.4}, 4},
    {"NaN never becomes the best draw", 0, 2, {kNaN, 0.7, 0.9}, 1},
    {"all NaN gives lo", 0, 2, {kNaN, kNaN, kNaN}, 0},
    {"negative bounds", -3, -1, {0.9, 0.8, 0.95}, -2},
    {"width would overflow 32 bits", INT_MAX, INT_MIN, {}, INT_MAX},
    {"top of the int range", INT_MAX, INT_MAX, {0.5}, INT_MAX},
    {"bottom of the int range", INT_MIN, INT_MIN + 2, {0.4, 0.3, 0.6}, INT_MIN + 1},
};

TEST(PositionSampler, ScriptedCases) {
  for (const SamplerCase& c : kSamplerCases) {
    SCOPED_TRACE(c.name);
    host_double::reset(c.draws);
    EXPECT_EQ(my_sam(c.lo, c.hi), c.expected);
    EXPECT_EQ(host_double::services(), expected_services(c.draws.size(), false));
    EXPECT_EQ(host_double::draws_left(), 0u);
    expect_unit_draws();
  }
}

struct RearrangementCase {
  const char* name;
  std::vector<double> status, items, draws, expected;
};

const double kNA = from_bits(0x7FF00000000007A2);     // R's NA_real_
const double kNaNPayload = from_bits(0xFFF8000000000123);  // negative NaN with a payload

const RearrangementCase kRearrangementCases[] = {
    {"censored at 0, 2 and 3",
     {0, 1, 0, 0, 0},
     {10, 11, 12, 13, 14},
     {0.9, 0.8, 0.1, 0.7, 0.6, 0.5, 0.4, 0.45, 0.3, 0.2},
     {12, 10, 13, 14, 11}},
    {"-0.0 censored, NaN and 2.0 not",
     {-0.0, kNaN, 0.0, 2.0, 0.0},
     {10, 11, 12, 13, 14},
     {0.9, 0.8, 0.7, 0.6, 0.1, 0.5, 0.2, 0.45},
     {14, 10, 12, 11, 13}},
    {"two censored, first draw smaller", {0, 0}, {10, 11}, {0.2, 0.6}, {10, 11}},
    {"two censored, second draw smaller", {0, 0}, {10, 11}, {0.6, 0.2}, {11, 10}},
    {"one position, censored", {0}, {10}, {}, {10}},
    {"only the last position censored",
     {1, kInf, -kInf, kNaN, 0},
     {1, 2, 3, 4, 5},
     {},
     {1, 2, 3, 4, 5}},
    {"all censored, ties keep every element in place",
     {0, 0, 0, 0, 0, 0},
     {1, 2, 3, 4, 5, 6},
     std::vector<double>(6 * 7 / 2 - 1, 0.5),
     {1, 2, 3, 4, 5, 6}},
    {"NaN payloads, -0.0 and infinity move bit for bit",
     {0, 0, 0, 1},
     {-0.0, kNA, kNaNPayload, kInf},
     {0.4, 0.3, 0.2, 0.1, 0.3, 0.2, 0.1, 0.2, 0.1},
     {kInf, kNaNPayload, kNA, -0.0}},
};

// Runs one call of adapt_cens on `status` and `items` with the scripted draws
// and returns what it left in `arranged`, checking the call's services.
std::vector<double> run_adapt_cens(const std::vector<double>& status,
                                   const std::vector<double>& items,
                                   const std::vector<double>& draws) {
  const std::vector<double> items_before = items;
  std::vector<double> arranged(items.size(), kNA);
  const int n = static_cast<int>(items.size());
  host_double::reset(draws);
  adapt_cens(status.data(), items.data(), &n, arranged.data());
  EXPECT_EQ(host_double::services(), expected_services(draws.size(), true));
  EXPECT_EQ(host_double::draws_left(), 0u);
  expect_unit_draws();
  EXPECT_EQ(bits_of(items), bits_of(items_before));
  return arranged;
}

TEST(CensoringRearrangement, ScriptedCases) {
  for (const RearrangementCase& c : kRearrangementCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> arranged = run_adapt_cens(c.status, c.items, c.draws);
    EXPECT_EQ(bits_of(arranged), bits_of(c.expected));
  }
}

TEST(CensoringRearrangement, NoPositionsLeaveOutputUntouched) {
  for (const int n : {0, -1, -7, INT_MIN}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    const double status[] = {0, 0}, items[] = {1, 2};
    std::vector<double> arranged{kNA, kNaNPayload};
    host_double::reset();
    adapt_cens(status, items, &n, arranged.data());
    EXPECT_EQ(host_double::services(), expected_services(0, true));
    EXPECT_EQ(bits_of(arranged), bits_of({kNA, kNaNPayload}));
  }
}

// Random cases against the straightforward loop: the draws the reference
// consumes are recorded and scripted for the library, so both see the same
// stream, ties and NaN draws included.
TEST(CensoringRearrangement, MatchesReferenceLoop) {
  std::mt19937 rng(20240611);
  const double statuses[] = {0.0, -0.0, 0.0, 1.0, kNaN, 2.0, -kInf};
  const double coarse[] = {0.25, 0.5, 0.75, kNaN};
  for (int trial = 0; trial < 300; ++trial) {
    const int n = static_cast<int>(rng() % 14);
    std::vector<double> status(n), items(n);
    for (int k = 0; k < n; ++k) {
      status[k] = statuses[rng() % 7];
      items[k] = k % 5 == 4 ? kNaNPayload : std::uniform_real_distribution<double>(-5, 5)(rng);
    }
    std::vector<double> draws;
    auto draw = [&] {
      const double u = rng() % 3 == 0 ? coarse[rng() % 4]
                                      : std::uniform_real_distribution<double>(0, 1)(rng);
      draws.push_back(u);
      return u;
    };
    std::vector<double> expected(n);
    oracle::adapt_cens(status.data(), items.data(), n, expected.data(), draw);
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_EQ(bits_of(run_adapt_cens(status, items, draws)), bits_of(expected));
  }
}

}  // namespace
