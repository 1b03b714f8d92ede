// The concordance of a Cox fit as survival's concordance() gives it for a
// coxph fit (time weights "n", no time limits), in O(n log n), for
// right-censored rows and for (start, stop] rows of counting-process data,
// over the fit's prepared rows: in their order, with their tie groups and
// strata (residual_rows.h), so that every vector is read in sequence.
//
// Within a stratum, a pair of rows is compared when one, d, is an event and
// the other, j, is at risk at d's time (a later time, or censored at that
// time; with (start, stop] rows, start_j < t_d <= stop_j); with case weights
// w the pair counts w_d w_j, as concordant when eta_j > eta_d (the longer
// time has the larger predictor; a Cox fit's concordance reverses this),
// discordant when eta_j < eta_d, tied_x when equal. Two events of one time
// are tied on time: tied_xy when their etas are equal, else tied_y, each
// pair once. Somers' d = (C - D) / N, N = C + D + tied_x. Its influence is
// that of each row i: a_i the weight of i's partners that make the pair
// concordant less those that make it discordant, b_i that of all its
// partners counted in N; survival's dfbeta of d is w_i (a_i - d b_i) / N,
// summed within clusters, and var_d the sum of its squares.
//
// The pairs are counted by merge sort: every record is visited O(log n)
// times, always in sequence, and nothing is read at random ranks. Along
// time, each group of equal times is laid out as two runs: its events, then
// its censored rows, each run sorted by eta (as the merges reach it, by a
// merge sort that counts nothing). A record y placed after an
// event x is then x's partner exactly when the two are not in one run: a
// later group, or the censored rows of x's group (partners within a run are
// none: the events of one time are tied on time, and a censored row is no
// event). The runs are merged, halves first, until one is left, sorted by
// eta. Merging a range L with the range R after it meets each pair (x in L,
// y in R) once: taking the records in order of eta, a record x of L sees
// the weight of R already taken (etas below its own), that of R's records
// of equal eta, and the rest (above); a record y of R sees the same of L's
// events. So, with w_x an event's weight,
//   concordant += w_x (R above x), discordant += w_x (R below x),
//   tied_x += w_x (R equal to x),
//   a_x += (R above) - (R below), a_y += (L's events below) - (L's events above):
// O(1) a record a merge, from the running sums. Each record's w a is then
// added to its owner's sums; right-censored rows that are their own clusters
// need no sums: each has one record, and var_d is summed over the records
// once sorted, each with the b of its run.
//
// b, the weight of a record's partners, needs no merge: an event of a group
// has the records after its group's events (the stratum's weight less that
// of the runs before and of its group's events), and every record the events
// before it (of the groups before, and of its own group if it is not an
// event). The pairs tied on time are those of one run of events, whose equal
// etas lie side by side once sorted.
//
// (start, stop] rows: the rows at risk at t are those of stop >= t less
// those of start >= t (start < stop). So each row has, beside the record of
// its stop, a record of its start, of weight -w, placed after the events of
// the last time <= start (in the run of that time's censored rows): every
// pair it meets is one of a row no longer at risk, and cancels the pair of
// the row's stop record. A start before the stratum's first time meets no
// event, and is left out.
//
// Records: with case weights a record holds its weight and a as doubles (32
// bytes). Without them every weight is 1 (-1 for a start), so every sum is
// an integer: the record holds a as a 32-bit integer (|a| is at most the
// number of records) and its owner with the marks of an event and of a
// start in one word (16 bytes: half the scratch, 320 MB less at 1e7 rows),
// and the merges add in 64-bit integers, exact as the doubles' sums are
// below 2^53.
#include "concordance.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tolvane {

namespace {

// eta as an unsigned integer of the same order: equal etas (0 and -0 among
// them) give equal keys, a larger eta a larger key. The merges compare keys,
// which the compiler turns into a flag without a branch; a comparison of
// doubles it often turns into a branch, mispredicted half the time.
std::uint64_t eta_key(double eta) {
  std::uint64_t bits;
  const double plus = eta + 0.0;  // -0 + 0 is +0
  std::memcpy(&bits, &plus, sizeof bits);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return bits & sign ? ~bits : bits | sign;
}

// A record with its case weight (the file's comment).
struct WeightedRecord {
  using Sum = double;
  std::uint64_t key;  // eta_key(eta)
  double w;  // the case weight, its negative for a start's record
  double a;  // the part of a so far
  int owner;
  int event;  // 0 or 1

  static WeightedRecord make(double eta, double weight, int owner, bool event, bool start) {
    return {eta_key(eta), start ? -weight : weight, 0.0, owner, event ? 1 : 0};
  }
  static Sum row_weight(const FittedRows& rows, index_t k) { return rows.weight(k); }
  Sum weight() const { return w; }
  Sum event_mark() const { return static_cast<double>(event); }
  Sum event_weight() const { return static_cast<double>(event) * w; }
  index_t owner_of() const { return owner; }
  void add(Sum gain) { a += gain; }
  double influence() const { return w * a; }
};

// A record of rows without case weights (the file's comment).
struct UnitRecord {
  using Sum = std::int64_t;
  std::uint64_t key;  // eta_key(eta)
  std::int32_t a;
  std::uint32_t tag;  // owner << 2 | start << 1 | event

  // The largest owner number the tag holds.
  static constexpr index_t kOwners = index_t{1} << 30;

  static UnitRecord make(double eta, double, int owner, bool event, bool start) {
    const auto tag = static_cast<std::uint32_t>(owner) << 2 |
                     static_cast<std::uint32_t>(start) << 1 | static_cast<std::uint32_t>(event);
    return {eta_key(eta), 0, tag};
  }
  static Sum row_weight(const FittedRows&, index_t) { return 1; }
  Sum weight() const { return 1 - 2 * static_cast<Sum>((tag >> 1) & 1u); }
  Sum event_mark() const { return tag & 1u; }
  Sum event_weight() const { return tag & 1u; }  // an event is never a start
  index_t owner_of() const { return tag >> 2; }
  void add(Sum gain) { a += static_cast<std::int32_t>(gain); }
  double influence() const { return static_cast<double>(weight() * a); }
};

// Whether each row is its own cluster and has one record (right-censored
// rows): then a record's owner number is that of its run, whose b the runs
// hold, and var_d is summed over the records as they are once sorted, with
// no owners' sums to add to at scattered rows. (A stratum has at most 2 m +
// 1 runs.)
bool own_records(const ConcordanceRows& data) {
  return !data.cluster && !data.start && 3 * data.rows.m() <= std::numeric_limits<int>::max();
}

// The numbers a record's owner takes: those of the clusters or rows, or of
// the runs.
index_t owner_numbers(const ConcordanceRows& data) {
  return own_records(data) ? 3 * data.rows.m() : data.owners;
}

// Whether the rows' records are UnitRecords: no case weights, and owners and
// a within the record's fields.
bool unit_records(const ConcordanceRows& data) {
  const index_t records = (data.start ? 2 : 1) * data.rows.m();
  return !data.rows.rows.weight && owner_numbers(data) <= UnitRecord::kOwners &&
         records <= std::numeric_limits<std::int32_t>::max();
}

// Where the runs of the stratum start (and the end after the last), and,
// for rows that own their records, the b of each run's records.
struct Runs {
  int* start;
  double* partners;  // nullptr unless own_records()
  index_t count = 0;

  void close(index_t end, double b) {
    if (partners) partners[count] = b;
    start[++count] = static_cast<int>(end);
  }
};

// The pairs tied on time among one group's events, sorted by eta: each pair
// once, half of what each of its two events sees.
template <typename Record>
void add_time_ties(const Record* events, index_t count, double group_events,
                   Concordance* counts) {
  for (index_t j = 0; j < count;) {
    index_t end = j;
    double tied = 0.0;  // the weight of the events of this eta
    for (; end < count && events[end].key == events[j].key; ++end) {
      tied += static_cast<double>(events[end].weight());
    }
    for (; j < end; ++j) {
      const double w = static_cast<double>(events[j].weight());
      counts->tied_xy += 0.5 * w * (tied - w);
      counts->tied_y += 0.5 * w * (group_events - tied);
    }
  }
}

// The records of one stratum, positions lo .. hi-1 along the order, its tie
// groups from `group` on, laid out in runs (the file's comment) from `out`
// on.
template <typename Record>
class StratumLayout {
 public:
  using Sum = typename Record::Sum;

  StratumLayout(const ConcordanceRows& data, index_t lo, index_t hi, index_t group,
                index_t run_base, const ConcordanceScratch& scratch, Record* out, Runs* runs)
      : data_(data), rows_(data.rows), lo_(lo), hi_(hi), group_(group), run_base_(run_base),
        own_(own_records(data)), scratch_(scratch), out_(out), runs_(runs) {}

  // Lays the stratum out and adds each record's w b to its owner's sums;
  // returns the number of records.
  index_t lay_out() {
    const Sum total = stratum_weight();
    Sum passed = 0, events_before = 0;  // of the runs, the groups before
    const SortedRows& sorted = rows_.rows;
    for (; group_ < sorted.group_count() && sorted.group_first(group_) < hi_; ++group_) {
      const index_t a = sorted.group_first(group_), b = sorted.group_end(group_);
      // the group's events
      const index_t first = placed_;
      Sum group_events = 0;
      for (index_t k = a; k < b; ++k) {
        if (rows_.is_event(k)) group_events += place(k, true, false);
      }
      close_run(first, total - passed - group_events + events_before);
      // its censored rows, and the starts before the next time
      const index_t others = placed_;
      Sum weight = 0;
      for (index_t k = a; k < b; ++k) {
        if (!rows_.is_event(k)) weight += place(k, false, false);
      }
      if (data_.start) {
        const double after = b < hi_ ? data_.stop_of(b) : std::numeric_limits<double>::infinity();
        for (; next_start_ < end_start_ && starts()[next_start_].start < after; ++next_start_) {
          weight += place(starts()[next_start_].position, false, true);
        }
      }
      close_run(others, events_before + group_events);
      passed += group_events + weight;
      events_before += group_events;
    }
    return placed_;
  }

  // The first tie group after the stratum's (once laid out).
  index_t next_group() const { return group_; }

 private:
  const StartKey* starts() const { return scratch_.starts; }

  // The weight of the records the stratum will have. With start times, sorts
  // the starts and leaves out those before the first time.
  Sum stratum_weight() {
    Sum total = 0;
    for (index_t k = lo_; k < hi_; ++k) total += Record::row_weight(rows_, k);
    if (!data_.start) return total;
    StartKey* keys = scratch_.starts;
    for (index_t k = lo_; k < hi_; ++k) {
      if (data_.positions && k + kAhead < hi_) prefetch(data_.start + data_.positions[k + kAhead]);
      keys[k] = {data_.start_of(k), static_cast<int>(k)};
    }
    std::sort(keys + lo_, keys + hi_,
              [](const StartKey& x, const StartKey& y) { return x.start < y.start; });
    next_start_ = lo_;
    end_start_ = hi_;
    while (next_start_ < end_start_ && !(keys[next_start_].start >= data_.stop_of(lo_))) {
      ++next_start_;
    }
    for (index_t s = next_start_; s < end_start_; ++s) {
      total -= Record::row_weight(rows_, keys[s].position);
    }
    return total;
  }

  // A record of the row at position k, of its start or its stop; returns the
  // record's weight.
  Sum place(index_t k, bool event, bool start) {
    const index_t run = run_base_ + runs_->count;  // the run being laid out
    const int owner = static_cast<int>(data_.cluster ? data_.cluster[k] : own_ ? run : k);
    out_[placed_] = Record::make(rows_.eta[k], rows_.weight(k), owner, event, start);
    return out_[placed_++].weight();
  }

  // The records from `first` on are a run (unless none), each with b partners.
  void close_run(index_t first, Sum b) {
    if (placed_ == first) return;
    for (index_t j = first; j < placed_ && !own_; ++j) {
      scratch_.influence[2 * out_[j].owner_of() + 1] += static_cast<double>(out_[j].weight() * b);
    }
    runs_->close(placed_, static_cast<double>(b));
  }

  const ConcordanceRows& data_;
  const FittedRows& rows_;
  index_t lo_, hi_;
  index_t group_;
  index_t run_base_;  // the number of the stratum's first run
  bool own_;          // own_records()
  const ConcordanceScratch& scratch_;
  Record* out_;
  Runs* runs_;
  index_t placed_ = 0;
  index_t next_start_ = 0, end_start_ = 0;  // the starts yet to place, along scratch_.starts
};

// Whether sums of Sum are exact (integers): then a count can be had as the
// total less the others, with no rounding.
template <typename Sum>
constexpr bool kExactSums = std::numeric_limits<Sum>::is_integer;

// Merges range `left` (nl records, events of weight left_events) with the
// range after it, `right` (nr records of weight right_weight), into `out` by
// eta, counting the pairs across the two (the file's comment).
template <typename Record>
void merge_pair(const Record* left, index_t nl, typename Record::Sum left_events,
                const Record* right, index_t nr, typename Record::Sum right_weight, Record* out,
                Concordance* counts) {
  using Sum = typename Record::Sum;
  Sum events_taken = 0, right_taken = 0;  // of L's events, of R's records
  Sum concordant = 0, discordant = 0, tied = 0;
  index_t i = 0, j = 0;
  // a record x of L whose eta has right_equal of R's weight
  auto take_left = [&](Sum right_equal) {
    Record x = left[i++];
    if (x.event_mark()) {
      const Sum above = right_weight - right_taken - right_equal;
      x.add(above - right_taken);
      if constexpr (!kExactSums<Sum>) concordant += x.weight() * above;
      discordant += x.weight() * right_taken;
      tied += x.weight() * right_equal;
    }
    *out++ = x;
  };
  // a record y of R whose eta has left_equal of L's events' weight
  auto take_right = [&](Sum left_equal) {
    Record y = right[j++];
    y.add(events_taken - (left_events - events_taken - left_equal));
    *out++ = y;
  };
  while (i < nl && j < nr) {
    const Record& x = left[i];
    const Record& y = right[j];
    if (x.key == y.key) {  // the records of this eta on either side
      index_t li = i, rj = j;
      Sum left_equal = 0, right_equal = 0;
      for (; li < nl && left[li].key == x.key; ++li) left_equal += left[li].event_weight();
      for (; rj < nr && right[rj].key == x.key; ++rj) right_equal += right[rj].weight();
      while (i < li) take_left(right_equal);
      while (j < rj) take_right(left_equal);
      events_taken += left_equal;
      right_taken += right_equal;
      continue;
    }
    // the smaller of the two, taken without a branch (which would be
    // mispredicted half the time): both records' terms are formed and each
    // multiplied by 1 or 0 (exact: one of them is kept as it is)
    const index_t left_first = x.key < y.key;
    const Sum kept = static_cast<Sum>(left_first), other = 1 - kept;
    const Sum event = x.event_weight();  // 0 unless an event
    const Sum x_gain = x.event_mark() * (right_weight - right_taken - right_taken);
    const Sum y_gain = events_taken + events_taken - left_events;
    const std::ptrdiff_t toward_x = &x - &y;  // both in one buffer
    Record taken = *(&y + (toward_x & -left_first));
    taken.add(kept * x_gain + other * y_gain);
    *out++ = taken;
    if constexpr (!kExactSums<Sum>) concordant += kept * (event * (right_weight - right_taken));
    discordant += kept * (event * right_taken);
    events_taken += kept * event;
    right_taken += other * y.weight();
    i += left_first;
    j += 1 - left_first;
  }
  while (i < nl) take_left(0);
  while (j < nr) take_right(0);
  // every pair of an event of L with a record of R is concordant, discordant
  // or tied: with integer sums (exact) the first is what the other two leave
  if constexpr (kExactSums<Sum>) concordant = left_events * right_weight - discordant - tied;
  counts->concordant += static_cast<double>(concordant);
  counts->discordant += static_cast<double>(discordant);
  counts->tied_x += static_cast<double>(tied);
}

// The records [a, a_end) and [b, b_end), each sorted by key, merged into
// `out`, the smaller taken without a branch (no pairs are counted: the
// records of one run are no pairs).
template <typename Record>
void merged_by_key(const Record* a, const Record* a_end, const Record* b, const Record* b_end,
                   Record* out) {
  while (a < a_end && b < b_end) {
    const bool b_first = b->key < a->key;
    *out++ = *(b_first ? b : a);
    a += !b_first;
    b += b_first;
  }
  out = std::copy(a, a_end, out);
  std::copy(b, b_end, out);
}

// Blocks of this many records are sorted by insertion, then merged.
constexpr index_t kInsertionBlock = 8;

// The n records at `data` sorted by key, with n records at `spare` to merge
// through: blocks sorted by insertion, then merged pairwise, the widths
// doubling, from one buffer into the other.
template <typename Record>
void sort_by_key(Record* data, index_t n, Record* spare) {
  for (index_t b = 0; b < n; b += kInsertionBlock) {
    Record* end = data + std::min(n, b + kInsertionBlock);
    for (Record* r = data + b + 1; r < end; ++r) {
      const Record moved = *r;
      Record* to = r;
      for (; to > data + b && moved.key < to[-1].key; --to) *to = to[-1];
      *to = moved;
    }
  }
  Record *from = data, *to = spare;
  for (index_t width = kInsertionBlock; width < n; width *= 2) {
    for (index_t b = 0; b < n; b += 2 * width) {
      const index_t mid = std::min(n, b + width), end = std::min(n, b + 2 * width);
      merged_by_key(from + b, from + mid, from + mid, from + end, to + b);
    }
    std::swap(from, to);
  }
  if (from != data) std::copy(from, from + n, data);
}

// The weight of the records of a range of runs, and of its events.
template <typename Sum>
struct RunTotals {
  Sum weight, events;
};

// The weight of the records [first, end) and of their events, summed in
// the order they were laid out in (that of the layout's own sums).
template <typename Record>
RunTotals<typename Record::Sum> run_totals(const Record* first, const Record* end) {
  RunTotals<typename Record::Sum> totals{0, 0};
  for (; first < end; ++first) {
    totals.weight += first->weight();
    totals.events += first->event_weight();
  }
  return totals;
}

// The run that splits runs r0 .. r1-1 (two or more) into two ranges of as
// near half their records as whole runs allow. A record is merged once for
// each range it is in, so halving the records rather than the runs puts
// the large runs (times with many rows) in fewer ranges.
inline index_t halving_run(const Runs& runs, index_t r0, index_t r1) {
  const int middle = runs.start[r0] + (runs.start[r1] - runs.start[r0]) / 2;
  const int* at = std::upper_bound(runs.start + r0 + 1, runs.start + r1, middle);
  // the run boundary nearer the middle: at, or the one before it
  index_t half = at - runs.start;
  if (half > r0 + 1 && middle - runs.start[half - 1] < runs.start[half] - middle) --half;
  return std::min(half, r1 - 1);
}

// The records of runs r0 .. r1-1, laid out in `laid_out`, sorted by eta into
// `into` (laid_out or its copy `other`), halves first: each half is sorted
// into the other buffer, and the two merged into this one. Depth first, so
// that a range is merged all the way up while it is in cache (only the top
// merges of a large stratum run from memory); the halves' totals are summed
// up the recursion.
template <typename Record>
RunTotals<typename Record::Sum> sort_runs(const Runs& runs, index_t r0, index_t r1,
                                          const Record* laid_out, Record* into, Record* other,
                                          Concordance* counts) {
  using Sum = typename Record::Sum;
  const index_t begin = runs.start[r0];
  if (r1 - r0 == 1) {
    const index_t end = runs.start[r1];
    const RunTotals<Sum> totals = run_totals(laid_out + begin, laid_out + end);
    if (into != laid_out) std::copy(laid_out + begin, laid_out + end, into + begin);
    sort_by_key(into + begin, end - begin, other + begin);
    // a run of events is a group's: the pairs tied on time
    if (totals.events > 0) {
      add_time_ties(into + begin, end - begin, static_cast<double>(totals.events), counts);
    }
    return totals;
  }
  const index_t half = halving_run(runs, r0, r1), mid = runs.start[half], end = runs.start[r1];
  const RunTotals<Sum> left = sort_runs(runs, r0, half, laid_out, other, into, counts);
  const RunTotals<Sum> right = sort_runs(runs, half, r1, laid_out, other, into, counts);
  merge_pair(other + begin, mid - begin, left.events, other + mid, end - mid, right.weight,
             into + begin, counts);
  return {left.weight + right.weight, left.events + right.events};
}

// The pairs of the stratum at positions lo .. hi-1 (its tie groups from
// *group on, moved past them), its records from `base` on in the scratch,
// its runs from `run_base` on; returns the number of its runs.
template <typename Record>
index_t stratum_pairs(const ConcordanceRows& data, index_t lo, index_t hi, index_t* group,
                      index_t base, index_t run_base, const ConcordanceScratch& scratch,
                      Concordance* counts) {
  Record* records = static_cast<Record*>(scratch.records) + base;
  Runs runs{scratch.run_start + run_base,
            scratch.run_partners ? scratch.run_partners + run_base : nullptr};
  runs.start[0] = 0;
  StratumLayout<Record> layout(data, lo, hi, *group, run_base, scratch, records, &runs);
  const index_t placed = layout.lay_out();
  *group = layout.next_group();
  sort_runs(runs, 0, runs.count, records, records, static_cast<Record*>(scratch.merged) + base,
            counts);
  // each record's w a to its owner's sums, the owners asked for ahead
  double* influence = scratch.influence;
  for (index_t k = 0; k < placed && influence; ++k) {
    if (k + kAhead < placed) prefetch(influence + 2 * records[k + kAhead].owner_of());
    influence[2 * records[k].owner_of()] += records[k].influence();
  }
  return runs.count;
}

template <typename Record>
Concordance concordance_of(const ConcordanceRows& data, const ConcordanceScratch& scratch) {
  Concordance counts;
  const bool own = own_records(data);
  for (index_t c = 0; c < 2 * data.owners && !own; ++c) scratch.influence[c] = 0.0;
  const SortedRows& sorted = data.rows.rows;
  const index_t records_per_row = data.start ? 2 : 1;
  index_t runs = 0, group = 0;  // of the strata before
  for (index_t s = 0; s < sorted.stratum_count(); ++s) {
    const index_t lo = sorted.stratum_first(s);
    runs += stratum_pairs<Record>(data, lo, sorted.stratum_end(s), &group, records_per_row * lo,
                                  runs, scratch, &counts) + 1;
  }
  const double pairs = counts.concordant + counts.discordant + counts.tied_x;
  const double d = (counts.concordant - counts.discordant) / pairs;
  if (own) {
    // each row's record, in the records of its stratum, sorted
    const Record* records = static_cast<const Record*>(scratch.records);
    for (index_t k = 0; k < data.rows.m(); ++k) {
      const double b = scratch.run_partners[records[k].owner_of()];
      const double dfbeta =
          (records[k].influence() - d * (static_cast<double>(records[k].weight()) * b)) / pairs;
      counts.var_d += dfbeta * dfbeta;
    }
    return counts;
  }
  for (index_t c = 0; c < data.owners; ++c) {
    const double dfbeta = (scratch.influence[2 * c] - d * scratch.influence[2 * c + 1]) / pairs;
    counts.var_d += dfbeta * dfbeta;
  }
  return counts;
}

}  // namespace

ConcordanceRoom concordance_room(const ConcordanceRows& data) {
  const index_t records = (data.start ? 2 : 1) * data.rows.m();
  const std::size_t size = unit_records(data) ? sizeof(UnitRecord) : sizeof(WeightedRecord);
  // two runs a tie group, and the end after each stratum's last
  // at most two runs a tie group, and the end after each stratum's last
  const SortedRows& sorted = data.rows.rows;
  const index_t runs = 2 * sorted.group_count() + sorted.stratum_count();
  return {size * static_cast<std::size_t>(records), runs, own_records(data) ? runs : 0,
          own_records(data) ? 0 : 2 * data.owners, data.start ? data.rows.m() : 0};
}

Concordance concordance(const ConcordanceRows& data, const ConcordanceScratch& scratch) {
  if (unit_records(data)) return concordance_of<UnitRecord>(data, scratch);
  return concordance_of<WeightedRecord>(data, scratch);
}

}  // namespace tolvane
