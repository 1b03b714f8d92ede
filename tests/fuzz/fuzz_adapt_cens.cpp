// adapt_cens against the reference rearrangement. The oracle runs first and
// takes its draws from the input; the library then gets exactly those draws
// scripted in the host double and must give the same arrangement, bit for bit,
// spend every draw and no more, and bracket them with GetRNGstate first and
// PutRNGstate last.
#include <stdexcept>

#include "entries.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "host_double.h"
#include "oracle.h"

namespace {
// The draws grow as n^2 / 2 when every position is censored.
constexpr int kMaxPositions = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const int n = fuzz::count(in, 0, kMaxPositions);
  const std::size_t len = fuzz::length(n);
  fuzz::Reals status = fuzz::statuses(in, len), items = fuzz::reals(in, len);
  fuzz::Reals arranged = fuzz::reals(in, len);  // what the output holds before the call
  const fuzz::Reals status0 = status, items0 = items;

  fuzz::Draws draws(in);
  fuzz::Reals want = arranged;
  oracle::adapt_cens(status0.get(), items0.get(), n, want.get(), draws);

  host_double::reset(draws.taken());
  try {
    adapt_cens(status.get(), items.get(), &n, arranged.get());
  } catch (const std::out_of_range&) {
    fuzz::fail("adapt_cens", "drew more than the oracle's " +
                                 std::to_string(draws.taken().size()) + " draws");
  }
  std::vector<fuzz::Call> expected{fuzz::service("GetRNGstate")};
  expected.insert(expected.end(), draws.taken().size(), fuzz::uniform_draw());
  expected.push_back(fuzz::service("PutRNGstate"));
  fuzz::expect_services("adapt_cens", expected);
  fuzz::expect_equal("adapt_cens", "arranged", arranged, want, bits::identical);
  fuzz::expect_unchanged("adapt_cens", "status", status, status0);
  fuzz::expect_unchanged("adapt_cens", "items", items, items0);
  return 0;
}
