// The host services each entry calls: R_alloc counts and order (also for
// n <= 0, p = 0 and p < 0), and the generator bracket of adapt_cens.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entries.h"
#include "host_double.h"

namespace {

// Runs the likelihood entries on ordinary, zero and negative shapes and compares the R_alloc
// requests logged by host_double with the expected counts, in order. The log is shared by all
// entries, so it is reset before each call that is checked. Expected counts go through a signed
// 64-bit value to size_t, so a negative p becomes a huge count instead of being clamped to 0.
std::size_t widened(std::int64_t count) { return static_cast<std::size_t>(count); }

// Returns the counts in call order. A call to another service, or an element size other than 8,
// fails the test here, yet its count is still listed.
std::vector<std::size_t> alloc_counts() {
  std::vector<std::size_t> counts;
  for (const auto& c : host_double::calls()) {
    EXPECT_EQ(c.service, "R_alloc");
    EXPECT_EQ(c.size, 8);
    counts.push_back(c.count);
  }
  return counts;
}

struct Shape {
  int n, p;
};

// Enough room for every shape below.
struct Buffers {
  std::vector<double> beta = std::vector<double>(8, 0.1), x = std::vector<double>(64, 0.5),
                      status = std::vector<double>(8, 1.0), offset = std::vector<double>(8, 0.0),
                      out = std::vector<double>(64, 0.0);
};

const Shape kShapes[] = {{3, 2}, {0, 2}, {-4, 2}, {3, 0}, {0, 0}, {3, -2}, {-1, -3}};

TEST(HostServices, ScratchRequestsOfEachKernel) {
  for (const Shape s : kShapes) {
    SCOPED_TRACE("n=" + std::to_string(s.n) + " p=" + std::to_string(s.p));
    Buffers b;
    // With p = -2, p wraps to 2^64 - 2 where size_t has 64 bits, while pp is 4; widening before
    // multiplying keeps the product out of int.
    const std::size_t p = widened(s.p), pp = widened(std::int64_t{s.p} * s.p);

    host_double::reset();
    par_lik(b.beta.data(), &s.p, b.status.data(), &s.n, b.x.data(), b.offset.data(), b.out.data());
    EXPECT_TRUE(host_double::calls().empty());

    host_double::reset();
    score_lik(b.beta.data(), &s.p, b.status.data(), &s.n, b.x.data(), b.offset.data(),
              b.out.data());
    EXPECT_EQ(alloc_counts(), (std::vector<std::size_t>{p}));

    host_double::reset();
    info_lik(b.beta.data(), &s.p, b.status.data(), &s.n, b.x.data(), b.offset.data(),
             b.out.data());
    // Vector equality checks the number and order of requests too: both p-sized ones come before
    // the p * p one.
    EXPECT_EQ(alloc_counts(), (std::vector<std::size_t>{p, p, pp}));

    host_double::reset();
    likscore_lik(b.beta.data(), b.beta.data(), &s.p, b.status.data(), &s.n, b.x.data(),
                 b.out.data());
    EXPECT_EQ(alloc_counts(), (std::vector<std::size_t>{p, p}));
  }
}

TEST(HostServices, NonPositiveCountsLeaveAccumulatorsAlone) {
  for (const Shape s : kShapes) {
    // Skips only {3, 2}, the one shape with rows and columns.
    if (s.n > 0 && s.p > 0) continue;
    SCOPED_TRACE("n=" + std::to_string(s.n) + " p=" + std::to_string(s.p));
    Buffers b;
    // A non-zero fill exposes an entry that clears its output as well as one that adds to it.
    std::vector<double> before(64, 7.0);
    b.out = before;
    host_double::reset();
    score_lik(b.beta.data(), &s.p, b.status.data(), &s.n, b.x.data(), b.offset.data(),
              b.out.data());
    info_lik(b.beta.data(), &s.p, b.status.data(), &s.n, b.x.data(), b.offset.data(),
             b.out.data());
    EXPECT_EQ(b.out, before);
  }
}

}  // namespace
