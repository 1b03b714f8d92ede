// The concordance of a Cox fit as survival's concordance() gives it for a
// coxph fit (time weights "n", no time limits), in O(n log n), for
// right-censored rows and for (start, stop] rows of counting-process data.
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
// its censored rows, each run sorted by eta. A record y placed after an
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
// added to its owner's sums.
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
#include "concordance.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace tolvane {

namespace {

// Where the runs of the stratum start (and the end after the last), and
// the weight of the records and of the events of each.
struct Runs {
  int* start;
  double* weight;
  double* events;
  index_t count = 0;

  void close(index_t end, double run_weight, double run_events) {
    weight[count] = run_weight;
    events[count] = run_events;
    start[++count] = static_cast<int>(end);
  }
};

// The pairs tied on time among one group's events, sorted by eta: each pair
// once, half of what each of its two events sees.
void add_time_ties(const PairRecord* events, index_t count, double group_events,
                   Concordance* counts) {
  for (index_t j = 0; j < count;) {
    index_t end = j;
    double tied = 0.0;  // the weight of the events of this eta
    for (; end < count && events[end].eta == events[j].eta; ++end) tied += events[end].weight;
    for (; j < end; ++j) {
      const double w = events[j].weight;
      counts->tied_xy += 0.5 * w * (tied - w);
      counts->tied_y += 0.5 * w * (group_events - tied);
    }
  }
}

// The records of one stratum, positions lo .. hi-1 along the order, laid out
// in runs (the file's comment) from `out` on.
class StratumLayout {
 public:
  StratumLayout(const ResidualRows& rows, const int* cluster, const double* start, index_t lo,
                index_t hi, const ConcordanceScratch& scratch, PairRecord* out, Runs* runs)
      : rows_(rows), cluster_(cluster), start_(start), lo_(lo), hi_(hi), scratch_(scratch),
        out_(out), runs_(runs) {}

  // Lays the stratum out, adds each record's w b to its owner's sums and
  // counts the pairs tied on time; returns the number of records.
  index_t lay_out(Concordance* counts) {
    const double total = stratum_weight();
    double passed = 0.0, events_before = 0.0;  // of the runs, the groups before
    for (index_t a = lo_; a < hi_;) {
      index_t b = a + 1;
      while (b < hi_ && !starts_group(rows_, b)) ++b;
      const double after = b < hi_ ? time_at(b) : std::numeric_limits<double>::infinity();
      // the group's events
      const index_t first = placed_;
      double group_events = 0.0;
      for (index_t k = a; k < b; ++k) {
        if (is_event(rows_, rows_.order[k])) group_events += place(k, 1.0, 1);
      }
      sort_run(first);
      add_time_ties(out_ + first, placed_ - first, group_events, counts);
      close_run(first, total - passed - group_events + events_before, group_events, group_events);
      // its censored rows, and the starts before the next time
      const index_t others = placed_;
      double weight = 0.0;
      for (index_t k = a; k < b; ++k) {
        if (!is_event(rows_, rows_.order[k])) weight += place(k, 1.0, 0);
      }
      for (; next_start_ < end_start_ && starts()[next_start_].start < after; ++next_start_) {
        weight += place(starts()[next_start_].position, -1.0, 0);
      }
      sort_run(others);
      close_run(others, events_before + group_events, weight, 0.0);
      passed += group_events + weight;
      events_before += group_events;
      a = b;
    }
    return placed_;
  }

 private:
  const StartKey* starts() const { return scratch_.starts; }
  double time_at(index_t k) const { return rows_.time[rows_.order[k]]; }

  // The weight of the records the stratum will have. With start times, sorts
  // the starts and leaves out those before the first time.
  double stratum_weight() {
    double total = 0.0;
    for (index_t k = lo_; k < hi_; ++k) total += weight_of(rows_, rows_.order[k]);
    if (!start_) return total;
    StartKey* keys = scratch_.starts;
    for (index_t k = lo_; k < hi_; ++k) keys[k] = {start_[rows_.order[k]], static_cast<int>(k)};
    std::sort(keys + lo_, keys + hi_,
              [](const StartKey& x, const StartKey& y) { return x.start < y.start; });
    next_start_ = lo_;
    end_start_ = hi_;
    while (next_start_ < end_start_ && !(keys[next_start_].start >= time_at(lo_))) ++next_start_;
    for (index_t s = next_start_; s < end_start_; ++s) {
      total -= weight_of(rows_, rows_.order[keys[s].position]);
    }
    return total;
  }

  // A record of the row at position k, its case weight times `sign`; returns
  // the record's weight.
  double place(index_t k, double sign, int event) {
    const index_t i = rows_.order[k];
    const int owner = cluster_ ? cluster_[i] : static_cast<int>(k);
    const double weight = sign * weight_of(rows_, i);
    out_[placed_++] = {rows_.eta[i], weight, 0.0, owner, event};
    return weight;
  }

  void sort_run(index_t first) {
    std::sort(out_ + first, out_ + placed_,
              [](const PairRecord& x, const PairRecord& y) { return x.eta < y.eta; });
  }

  // The records from `first` on are a run (unless none), each with b partners.
  void close_run(index_t first, double b, double weight, double events) {
    if (placed_ == first) return;
    for (index_t j = first; j < placed_; ++j) {
      scratch_.influence[2 * static_cast<index_t>(out_[j].owner) + 1] += out_[j].weight * b;
    }
    runs_->close(placed_, weight, events);
  }

  const ResidualRows& rows_;
  const int* cluster_;
  const double* start_;
  index_t lo_, hi_;
  const ConcordanceScratch& scratch_;
  PairRecord* out_;
  Runs* runs_;
  index_t placed_ = 0;
  index_t next_start_ = 0, end_start_ = 0;  // the starts yet to place, along scratch_.starts
};

// Merges range `left` (nl records, events of weight left_events) with the
// range after it, `right` (nr records of weight right_weight), into `out` by
// eta, counting the pairs across the two (the file's comment).
void merge_pair(const PairRecord* left, index_t nl, double left_events, const PairRecord* right,
                index_t nr, double right_weight, PairRecord* out, Concordance* counts) {
  double events_taken = 0.0, right_taken = 0.0;  // of L's events, of R's records
  double concordant = 0.0, discordant = 0.0, tied = 0.0;
  index_t i = 0, j = 0;
  // a record x of L whose eta has right_equal of R's weight
  auto take_left = [&](double right_equal) {
    PairRecord x = left[i++];
    if (x.event) {
      const double above = right_weight - right_taken - right_equal;
      x.a += above - right_taken;
      concordant += x.weight * above;
      discordant += x.weight * right_taken;
      tied += x.weight * right_equal;
    }
    *out++ = x;
  };
  // a record y of R whose eta has left_equal of L's events' weight
  auto take_right = [&](double left_equal) {
    PairRecord y = right[j++];
    y.a += events_taken - (left_events - events_taken - left_equal);
    *out++ = y;
  };
  while (i < nl && j < nr) {
    const PairRecord& x = left[i];
    const PairRecord& y = right[j];
    if (x.eta == y.eta) {  // the records of this eta on either side
      index_t li = i, rj = j;
      double left_equal = 0.0, right_equal = 0.0;
      for (; li < nl && left[li].eta == x.eta; ++li) {
        if (left[li].event) left_equal += left[li].weight;
      }
      for (; rj < nr && right[rj].eta == x.eta; ++rj) right_equal += right[rj].weight;
      while (i < li) take_left(right_equal);
      while (j < rj) take_right(left_equal);
      events_taken += left_equal;
      right_taken += right_equal;
      continue;
    }
    // the smaller of the two, taken without a branch (which would be
    // mispredicted half the time): both records' terms are formed and each
    // multiplied by 1 or 0 (exact: one of them is kept as it is)
    const index_t left_first = x.eta < y.eta;
    const double kept = static_cast<double>(left_first), other = 1.0 - kept;
    const double event = static_cast<double>(x.event) * x.weight;  // 0 unless an event
    const double x_gain = static_cast<double>(x.event) * (right_weight - right_taken - right_taken);
    const double y_gain = events_taken + events_taken - left_events;
    const std::ptrdiff_t toward_x = &x - &y;  // both in one buffer
    *out = *(&y + (toward_x & -left_first));
    out->a += kept * x_gain + other * y_gain;
    ++out;
    concordant += kept * (event * (right_weight - right_taken));
    discordant += kept * (event * right_taken);
    events_taken += kept * event;
    right_taken += other * y.weight;
    i += left_first;
    j += 1 - left_first;
  }
  while (i < nl) take_left(0.0);
  while (j < nr) take_right(0.0);
  counts->concordant += concordant;
  counts->discordant += discordant;
  counts->tied_x += tied;
}

// The weight of the records of a range of runs, and of its events.
struct RunTotals {
  double weight, events;
};

// The records of runs r0 .. r1-1, laid out in `laid_out`, sorted by eta into
// `into` (laid_out or its copy `other`), halves first: each half is sorted
// into the other buffer, and the two merged into this one. Depth first, so
// that a range is merged all the way up while it is in cache (only the top
// merges of a large stratum run from memory); the halves' totals are summed
// up the recursion.
RunTotals sort_runs(const Runs& runs, index_t r0, index_t r1, const PairRecord* laid_out,
                    PairRecord* into, PairRecord* other, Concordance* counts) {
  const index_t begin = runs.start[r0];
  if (r1 - r0 == 1) {
    if (into != laid_out) std::copy(laid_out + begin, laid_out + runs.start[r1], into + begin);
    return {runs.weight[r0], runs.events[r0]};
  }
  const index_t half = r0 + (r1 - r0) / 2, mid = runs.start[half], end = runs.start[r1];
  const RunTotals left = sort_runs(runs, r0, half, laid_out, other, into, counts);
  const RunTotals right = sort_runs(runs, half, r1, laid_out, other, into, counts);
  merge_pair(other + begin, mid - begin, left.events, other + mid, end - mid, right.weight,
             into + begin, counts);
  return {left.weight + right.weight, left.events + right.events};
}

// The pairs of the stratum at positions lo .. hi-1, its records from
// `base` on in the scratch, its runs from `run_base` on; returns the number
// of its runs.
index_t stratum_pairs(const ResidualRows& rows, const int* cluster, const double* start,
                      index_t lo, index_t hi, index_t base, index_t run_base,
                      const ConcordanceScratch& scratch, Concordance* counts) {
  PairRecord* records = scratch.records + base;
  Runs runs{scratch.run_start + run_base, scratch.run_weight + run_base,
            scratch.run_events + run_base};
  runs.start[0] = 0;
  StratumLayout layout(rows, cluster, start, lo, hi, scratch, records, &runs);
  const index_t placed = layout.lay_out(counts);
  if (runs.count > 1) sort_runs(runs, 0, runs.count, records, records, scratch.merged + base, counts);
  // each record's w a to its owner's sums, the owners asked for ahead
  double* influence = scratch.influence;
  for (index_t k = 0; k < placed; ++k) {
    if (k + kAhead < placed) prefetch(influence + 2 * static_cast<index_t>(records[k + kAhead].owner));
    influence[2 * static_cast<index_t>(records[k].owner)] += records[k].weight * records[k].a;
  }
  return runs.count;
}

}  // namespace

index_t concordance_run_room(const ResidualRows& rows) {
  index_t groups = 0;
  for (index_t k = 0; k < rows.m; ++k) groups += starts_group(rows, k);
  return 3 * groups;
}

Concordance concordance(const ResidualRows& rows, const int* cluster, index_t clusters,
                        const double* start, const ConcordanceScratch& scratch) {
  Concordance counts;
  for (index_t c = 0; c < 2 * clusters; ++c) scratch.influence[c] = 0.0;
  const index_t records_per_row = start ? 2 : 1;
  index_t runs = 0;  // of the strata before
  for (index_t lo = 0; lo < rows.m;) {
    index_t hi = lo + 1;
    while (hi < rows.m && !starts_stratum(rows, hi)) ++hi;
    runs += stratum_pairs(rows, cluster, start, lo, hi, records_per_row * lo, runs, scratch,
                          &counts) + 1;
    lo = hi;
  }
  const double pairs = counts.concordant + counts.discordant + counts.tied_x;
  const double d = (counts.concordant - counts.discordant) / pairs;
  for (index_t c = 0; c < clusters; ++c) {
    const double dfbeta = (scratch.influence[2 * c] - d * scratch.influence[2 * c + 1]) / pairs;
    counts.var_d += dfbeta * dfbeta;
  }
  return counts;
}

}  // namespace tolvane
