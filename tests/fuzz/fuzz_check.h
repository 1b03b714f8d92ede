// Checks of one fuzzed call against the oracle. Any difference prints what
// differs and aborts, which libFuzzer reports as a crash and keeps the input.
#ifndef TOLVANE_FUZZ_CHECK_H
#define TOLVANE_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "fuzz_input.h"
#include "host_double.h"

namespace fuzz {

using host_double::Call;

[[noreturn]] inline void fail(const char* entry, const std::string& what) {
  std::fprintf(stderr, "\n%s differs from the oracle: %s\n", entry, what.c_str());
  std::abort();
}

template <class Same>
void expect_equal(const char* entry, const char* name, const Reals& got, const Reals& want,
                  Same&& same) {
  const std::string difference =
      bits::first_difference(got.get(), got.size(), want.get(), want.size(), same, name);
  if (!difference.empty()) fail(entry, difference);
}

// Kernel results: the same bits, or both NaN (bit_compare.h).
inline void expect_results(const char* entry, const char* name, const Reals& got,
                           const Reals& want) {
  expect_equal(entry, name, got, want, bits::same_result);
}

// Inputs are read only: every byte must be as before the call.
inline void expect_unchanged(const char* entry, const char* name, const Reals& now,
                             const Reals& before) {
  expect_equal(entry, name, now, before, bits::identical);
}

// The host services as the host double logged them, run-length encoded:
// "GetRNGstate Rf_runif(0,1)x10 PutRNGstate".
inline std::string describe(const std::vector<Call>& calls) {
  std::string out;
  for (std::size_t k = 0; k < calls.size();) {
    const Call& c = calls[k];
    std::size_t run = 1;
    while (k + run < calls.size() && calls[k + run].service == c.service &&
           bits::identical(calls[k + run].a, c.a) && bits::identical(calls[k + run].b, c.b) &&
           calls[k + run].count == c.count && calls[k + run].size == c.size)
      ++run;
    char one[96];
    if (c.service == "R_alloc")
      std::snprintf(one, sizeof one, "R_alloc(%zu,%d)", c.count, c.size);
    else if (c.service == "Rf_runif")
      std::snprintf(one, sizeof one, "Rf_runif(%g,%g)", c.a, c.b);
    else
      std::snprintf(one, sizeof one, "%s", c.service.c_str());
    out += (out.empty() ? "" : " ") + std::string(one) +
           (run > 1 ? "x" + std::to_string(run) : std::string());
    k += run;
  }
  return out.empty() ? "none" : out;
}

// The exact sequence of host services; bounds of draws compared bit for bit.
inline void expect_services(const char* entry, const std::vector<Call>& expected) {
  const std::vector<Call>& got = host_double::calls();
  bool same = got.size() == expected.size();
  for (std::size_t k = 0; same && k < got.size(); ++k)
    same = got[k].service == expected[k].service && got[k].count == expected[k].count &&
           got[k].size == expected[k].size && bits::identical(got[k].a, expected[k].a) &&
           bits::identical(got[k].b, expected[k].b);
  if (!same) fail(entry, "host services " + describe(got) + ", expected " + describe(expected));
}

inline Call scratch(std::int64_t count) {
  return Call{"R_alloc", static_cast<std::size_t>(count), 8, 0.0, 0.0};
}
inline Call service(const char* name) { return Call{name, 0, 0, 0.0, 0.0}; }
inline Call uniform_draw() { return Call{"Rf_runif", 0, 0, 0.0, 1.0}; }

}  // namespace fuzz

#endif
