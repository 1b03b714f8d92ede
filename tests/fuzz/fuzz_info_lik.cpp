// info_lik against the straightforward loop:
// info[m,h] += sum_i status_i (S2_i[m,h] / S0_i - xbar_i[m] xbar_i[h]),
// with scratch requests of p, p and p*p.
#include "kernel_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  // A negative p squares to a positive count, but the kernel writes nothing.
  fuzz::KernelCase c(in, 1, [](std::int64_t p) { return p > 0 ? p * p : 0; }, true);
  const std::int64_t p = c.p;
  fuzz::check_kernel(
      "info_lik", c, {fuzz::scratch(p), fuzz::scratch(p), fuzz::scratch(p * p)},
      [](fuzz::KernelCase& k, double* out) {
        info_lik(k.beta.get(), &k.p, k.status.get(), &k.n, k.x.get(), k.offset.get(), out);
      },
      [](fuzz::KernelCase& k, double* out) {
        oracle::info_lik(k.beta.get(), k.p, k.status.get(), k.n, k.x.get(), k.offset.get(), out);
      });
  return 0;
}
