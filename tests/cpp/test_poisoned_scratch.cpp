// The kernels zero the running sums they keep in host scratch: the host
// double hands out NaN-filled memory, so a sum left unzeroed turns the result
// into NaN. And a negative covariate count writes nothing around the outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "entries.h"
#include "host_double.h"
#include "fit/newton_pass.h"
#include "oracle.h"

namespace {

// n = 4, p = 3, with status weights and offsets.
struct Data {
  int n = 4, p = 3;
  std::vector<double> x{0.5, -1, 2, 0.25, 1, 0, -0.5, 3, -2, 1.5, 0.75, 0},
      beta{0.3, -0.2, 0.1}, beta2{-0.4, 0.6, 0.05}, offset{0.1, -0.3, 0, 0.2},
      status{1, 2, 0, -1};
};

// A sum left unzeroed shows as NaN; the rest as any difference of bits.
void expect_bits(const std::vector<double>& actual, const std::vector<double>& expected) {
  for (std::size_t e = 0; e < actual.size(); ++e)
    EXPECT_TRUE(std::isfinite(actual[e])) << "element " << e;
  EXPECT_EQ(bits::first_difference(actual, expected, bits::identical), "");
}

// Each kernel that keeps sums in scratch, through its entry and the oracle.
struct ScratchKernel {
  const char* name;
  int out_size;
  void (*entry)(const Data&, double*);
  void (*reference)(const Data&, double*);
};

const ScratchKernel kScratchKernels[] = {
    {"score_lik", 3,
     [](const Data& d, double* out) {
       score_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(), out);
     },
     [](const Data& d, double* out) {
       oracle::score_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(),
                         out);
     }},
    {"info_lik", 9,
     [](const Data& d, double* out) {
       info_lik(d.beta.data(), &d.p, d.status.data(), &d.n, d.x.data(), d.offset.data(), out);
     },
     [](const Data& d, double* out) {
       oracle::info_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(),
                        out);
     }},
    {"likscore_lik", 8,
     [](const Data& d, double* out) {
       likscore_lik(d.beta.data(), d.beta2.data(), &d.p, d.status.data(), &d.n, d.x.data(), out);
     },
     [](const Data& d, double* out) {
       oracle::likscore_lik(d.beta.data(), d.beta2.data(), d.p, d.status.data(), d.n,
                            d.x.data(), out);
     }},
    // The Newton pass (its direct form, which gives the entries' bits) takes
    // its scratch from the caller: NaN-filled here.
    // Output: loglik, score, info.
    {"newton_pass", 13,
     [](const Data& d, double* out) {
       const tolvane::SortedRows rows{d.n, d.p, d.x.data(), d.status.data(), d.offset.data()};
       const tolvane::Ties ties = tolvane::Ties::efron;
       std::vector<double> scratch(tolvane::newton_scratch_doubles(d.n, d.p, ties, 1, tolvane::InformationForm::direct), std::nan(""));
       tolvane::newton_pass(rows, ties, tolvane::InformationForm::direct, d.beta.data(),
                            scratch.data(), 1, out, out + 1, out + 1 + d.p);
     },
     [](const Data& d, double* out) {
       oracle::par_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(),
                       out);
       oracle::score_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(),
                         out + 1);
       oracle::info_lik(d.beta.data(), d.p, d.status.data(), d.n, d.x.data(), d.offset.data(),
                        out + 1 + d.p);
     }},
};

TEST(PoisonedScratch, EachKernelZeroesItsSumsAndMatchesTheOracle) {
  const Data d;
  for (const ScratchKernel& k : kScratchKernels) {
    SCOPED_TRACE(k.name);
    std::vector<double> got(k.out_size, 0.5), want = got;
    host_double::reset();
    k.entry(d, got.data());
    k.reference(d, want.data());
    expect_bits(got, want);
  }
}

// A p < 0 makes every covariate loop empty and leaves res (2p+2 elements) no
// room at all: nothing around the output pointer may change.
TEST(NegativeCovariateCount, WritesNothingAroundTheOutputs) {
  Data d;
  for (int p : {-1, -2, -5}) {
    for (int n : {4, 0}) {
      SCOPED_TRACE("p=" + std::to_string(p) + " n=" + std::to_string(n));
      std::vector<double> guard(64, 7.0);
      double* out = guard.data() + 32;
      host_double::reset();
      score_lik(d.beta.data(), &p, d.status.data(), &n, d.x.data(), d.offset.data(), out);
      info_lik(d.beta.data(), &p, d.status.data(), &n, d.x.data(), d.offset.data(), out);
      likscore_lik(d.beta.data(), d.beta2.data(), &p, d.status.data(), &n, d.x.data(), out);
      EXPECT_EQ(guard, std::vector<double>(64, 7.0));
    }
  }
}

}  // namespace
