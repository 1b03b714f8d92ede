// score_lik against the straightforward loop:
// score[k] += sum_i status_i (x(i,k) - S1_i[k] / S0_i), one scratch request of p.
#include "kernel_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  fuzz::KernelCase c(in, 1, [](std::int64_t p) { return p; });
  fuzz::check_kernel(
      "score_lik", c, {fuzz::scratch(c.p)},
      [](fuzz::KernelCase& k, double* out) {
        score_lik(k.beta.get(), &k.p, k.status.get(), &k.n, k.x.get(), k.offset.get(), out);
      },
      [](fuzz::KernelCase& k, double* out) {
        oracle::score_lik(k.beta.get(), k.p, k.status.get(), k.n, k.x.get(), k.offset.get(), out);
      });
  return 0;
}
