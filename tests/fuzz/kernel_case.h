// A fuzzed call of a likelihood kernel: n, p, the coefficient vector(s),
// statuses, offsets, covariates and the initial output, decoded in that order.
// The kernel runs in the library and in the oracle from the same initial
// output; results must agree bit for bit, the inputs must be left untouched
// and the host services must be exactly the scratch requests given.
#ifndef TOLVANE_FUZZ_KERNEL_CASE_H
#define TOLVANE_FUZZ_KERNEL_CASE_H

#include <cstdint>
#include <vector>

#include "entries.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "host_double.h"
#include "oracle.h"

namespace fuzz {

// Small enough that one call takes microseconds (info_lik is n p^2).
constexpr int kMaxRows = 40;
constexpr int kMaxCovariates = 7;

struct KernelCase {
  int n = 0, p = 0;
  Reals beta, beta2, status, offset, x, out;

  // vectors: 1, or 2 for the paired kernel (which takes no offset);
  // out_len: the length of the output for p.
  KernelCase(Bytes& in, int vectors, std::int64_t (*out_len)(std::int64_t p)) {
    n = count(in, kMaxRows);
    p = count(in, kMaxCovariates);
    const std::size_t rows = length(n), covs = length(p);
    beta = reals(in, covs);
    if (vectors == 2) beta2 = reals(in, covs);
    status = statuses(in, rows);
    if (vectors == 1) offset = reals(in, rows);
    x = reals(in, rows * covs);
    out = reals(in, length(out_len(p)));
  }
};

// entry(c, out) calls the library, reference(c, out) the oracle, each on the
// inputs of c and the output out.
template <class Entry, class Reference>
void check_kernel(const char* name, KernelCase& c, const std::vector<Call>& requests,
                  Entry&& entry, Reference&& reference) {
  const KernelCase before = c;
  host_double::reset();
  entry(c, c.out.get());
  expect_services(name, requests);

  KernelCase want = before;
  reference(want, want.out.get());
  expect_results(name, "output", c.out, want.out);
  expect_unchanged(name, "beta", c.beta, before.beta);
  expect_unchanged(name, "beta2", c.beta2, before.beta2);
  expect_unchanged(name, "status", c.status, before.status);
  expect_unchanged(name, "offset", c.offset, before.offset);
  expect_unchanged(name, "xmat", c.x, before.x);
  if (c.n != before.n || c.p != before.p) fail(name, "a count was written");
}

}  // namespace fuzz

#endif
