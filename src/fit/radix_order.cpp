// The radix sort of radix_order.h. Keys:
//   time     its IEEE bits u, with -0 taken as +0 (they tie, as in order()):
//            u | 2^63 for a positive sign, ~u for a negative one, so that the
//            unsigned integers ascend with the doubles, -Inf to Inf (no NaN);
//   stratum  the code's bits with the sign bit flipped (ascending ints);
//   censored 0 for an event, 1 for a censored row.
// The rows are first laid out events before censored rows, each in their
// given order (the pass on the one-bit key); then come the passes on the
// time's six digits of 11 bits (the last of 9) and on the stratum's three
// (11, 11 and 10 bits), least significant first. All digits' counts are
// taken in one read of the keys, and a digit on which every row agrees is
// skipped (the high digits of times of one sign and scale, a stratum code
// below 2^11): at 1e6 rows some 8 passes of 16-byte records, against R's
// order() on two keys, some ten times as long.
#include "radix_order.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "huge_pages.h"

namespace tolvane {

namespace {

struct Record {
  std::uint64_t time;
  std::uint32_t stratum;
  int row;
};

constexpr int kDigitBits = 11;
constexpr int kBuckets = 1 << kDigitBits;
constexpr int kTimeDigits = 6;     // 64 bits in 11-bit digits
constexpr int kStratumDigits = 3;  // 32 bits
constexpr int kDigits = kTimeDigits + kStratumDigits;

std::uint64_t time_key(double t) {
  if (t == 0.0) t = 0.0;  // -0 as +0
  std::uint64_t u;
  std::memcpy(&u, &t, sizeof u);
  return (u >> 63) ? ~u : u | (std::uint64_t{1} << 63);
}

std::uint32_t stratum_key(int code) { return static_cast<std::uint32_t>(code) ^ 0x80000000u; }

// Digit d of a record: the time's digits 0..5, then the stratum's 0..2.
unsigned digit(const Record& r, int d) {
  if (d < kTimeDigits) return static_cast<unsigned>(r.time >> (kDigitBits * d)) & (kBuckets - 1);
  return (r.stratum >> (kDigitBits * (d - kTimeDigits))) & (kBuckets - 1);
}

// One stable pass on the digit that `of` reads: from `in` to `out`, `count`
// holding each bucket's number of records.
template <typename Digit>
void distribute(const Record* in, index_t m, index_t* count, Record* out, Digit of) {
  index_t start = 0;
  for (int v = 0; v < kBuckets; ++v) {
    const index_t c = count[v];
    count[v] = start;
    start += c;
  }
  for (index_t k = 0; k < m; ++k) out[count[of(in[k])]++] = in[k];
}

// The records of the rows, events first, each part in its given order, and
// the counts of every digit (kDigits x kBuckets; those of the stratum only
// with strata). Statuses 0 or 1: a row's place is its part's next one,
// chosen without a branch that would be mispredicted on half the rows.
void events_first(const double* time, const double* status, const int* strata, const int* rows,
                  index_t m, Record* out, index_t* counts) {
  index_t events = 0;
  for (index_t k = 0; k < m; ++k) events += status[rows[k]] != 0.0;
  index_t next[2] = {0, events};  // the next place of an event, of a censored row
  const int digits = strata ? kDigits : kTimeDigits;
  for (index_t k = 0; k < m; ++k) {
    const int i = rows[k];
    const Record r{time_key(time[i]), strata ? stratum_key(strata[i]) : 0u, i};
    out[next[status[i] == 0.0]++] = r;
    for (int d = 0; d < digits; ++d) ++counts[d * kBuckets + digit(r, d)];
  }
}

}  // namespace

bool binary_statuses(const double* status, const int* rows, index_t m) {
  for (index_t k = 0; k < m; ++k) {
    const double s = status[rows[k]];
    if (s != 0.0 && s != 1.0) return false;
  }
  return true;
}

void radix_sort_by_time(const double* time, const double* status, const int* strata, int* rows,
                        index_t m) {
  if (m == 0) return;
  // not value-initialised: every record is written before it is read
  std::unique_ptr<Record[]> first(new Record[static_cast<std::size_t>(m)]);
  std::unique_ptr<Record[]> second(new Record[static_cast<std::size_t>(m)]);
  advise_huge_pages(first.get(), static_cast<std::size_t>(m) * sizeof(Record));
  advise_huge_pages(second.get(), static_cast<std::size_t>(m) * sizeof(Record));
  Record *a = first.get(), *b = second.get();
  std::vector<index_t> counts(static_cast<std::size_t>(kDigits) * kBuckets, 0);
  events_first(time, status, strata, rows, m, a, counts.data());
  const int digits = strata ? kDigits : kTimeDigits;
  for (int d = 0; d < digits; ++d) {
    index_t* const count = counts.data() + d * kBuckets;
    if (count[digit(a[0], d)] == m) continue;  // every row in one bucket: nothing moves
    if (d < kTimeDigits) {
      const int shift = kDigitBits * d;
      distribute(a, m, count, b, [shift](const Record& r) {
        return static_cast<unsigned>(r.time >> shift) & (kBuckets - 1);
      });
    } else {
      const int shift = kDigitBits * (d - kTimeDigits);
      distribute(a, m, count, b,
                 [shift](const Record& r) { return (r.stratum >> shift) & (kBuckets - 1); });
    }
    std::swap(a, b);
  }
  for (index_t k = 0; k < m; ++k) rows[k] = a[k].row;
}

}  // namespace tolvane
