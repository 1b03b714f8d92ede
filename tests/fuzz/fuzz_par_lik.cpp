// par_lik against the straightforward loop: loglik += sum_i status_i (eta_i - log S0_i).
#include "kernel_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  // The output is a single accumulator whatever p is, so a zero or negative p still leaves one
  // value to compare.
  fuzz::KernelCase c(in, 1, [](std::int64_t) -> std::int64_t { return 1; });
  // With the empty request list, any R_alloc or other host service logged during the call fails
  // the check.
  fuzz::check_kernel(
      "par_lik", c, {},
      [](fuzz::KernelCase& k, double* out) {
        par_lik(k.beta.get(), &k.p, k.status.get(), &k.n, k.x.get(), k.offset.get(), out);
      },
      [](fuzz::KernelCase& k, double* out) {
        oracle::par_lik(k.beta.get(), k.p, k.status.get(), k.n, k.x.get(), k.offset.get(), out);
      });
  return 0;
}
