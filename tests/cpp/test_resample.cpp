// The position sampler and the censoring rearrangement with scripted draws:
// results, draw counts and arguments, the generator bracket of adapt_cens,
// the censoring test on signed zeros and NaN, and bit-exact moves. The
// rearrangement's scripted cases are shared with the R tests.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "entries.h"
#include "host_double.h"
#include "oracle.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kNA = bits::from(0x7FF00000000007A2);         // R's NA_real_
const double kNaNPayload = bits::from(0xFFF8000000000123);  // negative NaN with a payload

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
    EXPECT_EQ(bits::first_difference({c.a, c.b}, {0.0, 1.0}, bits::identical, "bounds"), "");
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

// The scripted cases of the rearrangement, kept once for these tests and the
// R tests: tests/testthat/rearrangement-cases.txt, one case a line.
struct RearrangementCase {
  std::string name;
  std::vector<double> status, items, draws, expected;
};

double value_of(const std::string& token) {
  if (token == "NA") return kNA;
  if (token.rfind("0x", 0) == 0) return bits::from(std::stoull(token.substr(2), nullptr, 16));
  return std::stod(token);  // numbers, -0, NaN, Inf, -Inf
}

std::vector<double> values_of(const std::string& field) {
  std::istringstream in(field);
  std::vector<double> values;
  for (std::string token; in >> token;) values.push_back(value_of(token));
  return values;
}

std::vector<RearrangementCase> rearrangement_cases() {
  const std::string here = __FILE__;
  const std::string path =
      here.substr(0, here.find_last_of('/') + 1) + "../testthat/rearrangement-cases.txt";
  std::ifstream file(path);
  std::vector<RearrangementCase> cases;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> field;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '|');) field.push_back(f);
    EXPECT_EQ(field.size(), 5u) << line;
    if (field.size() != 5) continue;
    cases.push_back({field[0].substr(0, field[0].find_last_not_of(' ') + 1), values_of(field[1]),
                     values_of(field[2]), values_of(field[3]), values_of(field[4])});
  }
  EXPECT_FALSE(cases.empty()) << "no cases read from " << path;
  return cases;
}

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
  EXPECT_EQ(bits::first_difference(items, items_before, bits::identical, "items"), "");
  return arranged;
}

TEST(CensoringRearrangement, ScriptedCases) {
  for (const RearrangementCase& c : rearrangement_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> arranged = run_adapt_cens(c.status, c.items, c.draws);
    EXPECT_EQ(bits::first_difference(arranged, c.expected, bits::identical), "");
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
    EXPECT_EQ(bits::first_difference(arranged, {kNA, kNaNPayload}, bits::identical), "");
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
    EXPECT_EQ(bits::first_difference(run_adapt_cens(status, items, draws), expected,
                                     bits::identical),
              "");
  }
}

}  // namespace
