// my_sam against the reference sampler: lo + the offset of the first smallest
// of hi - lo + 1 draws, lo when hi < lo. The library gets the oracle's draws
// scripted and must return the same position after exactly as many draws,
// each Rf_runif(0.0, 1.0), with no other host service.
#include <climits>
#include <stdexcept>

#include "entries.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "host_double.h"
#include "oracle.h"

namespace {

// lo is any int; the width is a byte less 16, so mostly 0 .. 239 (ranges of
// up to 240 values) and now and then negative (no draw), both kept inside
// the int range; the last width byte puts hi at INT_MIN.
void bounds(fuzz::Bytes& in, int& lo, int& hi) {
  lo = static_cast<int>(static_cast<std::uint32_t>(in.word(4)));
  const std::uint8_t b = in.byte();
  if (b == 0xFF) {
    hi = INT_MIN;
    return;
  }
  const std::int64_t width = std::int64_t{b} - 16;
  if (width >= 0 && lo > INT_MAX - width) lo = static_cast<int>(INT_MAX - width);
  if (width < 0 && lo < INT_MIN - width) lo = static_cast<int>(INT_MIN - width);
  hi = static_cast<int>(lo + width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  int lo, hi;
  bounds(in, lo, hi);
  fuzz::Draws draws(in);
  const int want = oracle::my_sam(lo, hi, draws);

  host_double::reset(draws.taken());
  int got = 0;
  try {
    got = my_sam(lo, hi);
  } catch (const std::out_of_range&) {
    fuzz::fail("my_sam", "drew more than the oracle's " + std::to_string(draws.taken().size()) +
                             " draws");
  }
  fuzz::expect_services("my_sam",
                        std::vector<fuzz::Call>(draws.taken().size(), fuzz::uniform_draw()));
  if (got != want)
    fuzz::fail("my_sam", "my_sam(" + std::to_string(lo) + ", " + std::to_string(hi) +
                             ") returned " + std::to_string(got) + ", oracle " +
                             std::to_string(want));
  return 0;
}
