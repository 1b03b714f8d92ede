// likscore_lik against the straightforward loop: log-likelihood and score at
// beta1 and beta2, no offset, res = (U1 +=, l1 =, U2 +=, l2 =), two scratch
// requests of p.
#include "kernel_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  fuzz::KernelCase c(in, 2, [](std::int64_t p) { return 2 * p + 2; });
  fuzz::check_kernel(
      "likscore_lik", c, {fuzz::scratch(c.p), fuzz::scratch(c.p)},
      [](fuzz::KernelCase& k, double* out) {
        likscore_lik(k.beta.get(), k.beta2.get(), &k.p, k.status.get(), &k.n, k.x.get(), out);
      },
      [](fuzz::KernelCase& k, double* out) {
        oracle::likscore_lik(k.beta.get(), k.beta2.get(), k.p, k.status.get(), k.n, k.x.get(),
                             out);
      });
  return 0;
}
