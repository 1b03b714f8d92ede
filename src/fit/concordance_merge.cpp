// The pairs of one stratum of right-censored rows (concordance.cpp defines
// them) counted by merge sort: every row is visited O(log n) times, always
// in sequence, and no tree is read at random ranks.
//
// Along time, each group of equal times is laid out as two runs: its events,
// then its censored rows, each run sorted by eta. Row y at a later place
// than an event x is then x's partner exactly when the two are not in one
// run: a later group, or the censored rows of x's group (a row's partners
// within its own run are none: the events of one time are tied on time,
// and a censored row is no event). The runs are merged pairwise, adjacent
// ones, until one is left, sorted by eta (halves first, depth first). Merging a run L (earlier) with the
// run R after it meets each pair (x in L, y in R) once: taking the rows in
// order of eta, a row x of L sees the weight of R already taken (etas
// below its own), that of R's rows of equal eta, and the rest (above); a
// row y of R sees the same of L's events. So, with w_x an event's weight,
//   concordant += w_x (R above x), discordant += w_x (R below x),
//   tied_x += w_x (R equal to x),
// a_x += (R above) - (R below), a_y += (L's events below) - (L's events
// above): O(1) a row a merge, from the running sums.
//
// b, the weight of a row's partners, needs no merge: an event of a group
// has the rows after its group's events (the stratum's weight less that of
// the groups before and of its group's events), and every row the events
// before it (of the groups before, and of its own group if it is
// censored). The pairs tied on time are those of one run of events, whose
// equal etas lie side by side once sorted.
#include "concordance_merge.h"

#include <algorithm>
#include <cstddef>

namespace tolvane {

namespace {

// Where the runs of the stratum start (and the end after the last), and
// the weight of the rows and of the events of each.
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

void add_partners(const PairRecord& row, double b, const ConcordanceScratch& scratch) {
  scratch.influence[2 * static_cast<index_t>(row.owner) + 1] += row.weight * b;
}

// The stratum's rows into runs (the file's comment), each row's b added to
// its owner's sums, and the ties on time counted. Returns the runs.
Runs lay_out(const ResidualRows& rows, const int* cluster, index_t lo, index_t hi,
             const ConcordanceScratch& scratch, Concordance* counts) {
  Runs runs{scratch.run_start + lo, scratch.run_weight + lo, scratch.run_events + lo};
  runs.start[0] = 0;
  double total = 0.0;
  for (index_t k = lo; k < hi; ++k) total += weight_of(rows, rows.order[k]);
  PairRecord* out = scratch.records + lo;
  index_t placed = 0;
  double passed = 0.0, events_before = 0.0;  // of the groups before
  for (index_t a = lo; a < hi;) {
    index_t b = a + 1;
    while (b < hi && !starts_group(rows, b)) ++b;
    double group_events = 0.0, group_weight = 0.0;
    for (int event = 1; event >= 0; --event) {
      const index_t first = placed;
      double run_weight = 0.0;
      for (index_t k = a; k < b; ++k) {
        const index_t i = rows.order[k];
        if (is_event(rows, i) != (event == 1)) continue;
        const int owner = cluster ? cluster[i] : static_cast<int>(k);
        out[placed++] = {rows.eta[i], weight_of(rows, i), 0.0, owner, event};
        run_weight += weight_of(rows, i);
      }
      if (placed == first) continue;
      std::sort(out + first, out + placed,
                [](const PairRecord& x, const PairRecord& y) { return x.eta < y.eta; });
      if (event) {
        group_events = run_weight;
        add_time_ties(out + first, placed - first, group_events, counts);
      }
      const double b_run = event ? total - passed - group_events + events_before
                                 : events_before + group_events;
      for (index_t j = first; j < placed; ++j) add_partners(out[j], b_run, scratch);
      runs.close(placed, run_weight, event ? run_weight : 0.0);
      group_weight += run_weight;
    }
    passed += group_weight;
    events_before += group_events;
    a = b;
  }
  return runs;
}

// Merges run `left` (nl rows, events of weight left_events) with the run
// after it, `right` (nr rows of weight right_weight), into `out` by eta,
// counting the pairs across the two (the file's comment).
void merge_pair(const PairRecord* left, index_t nl, double left_events, const PairRecord* right,
                index_t nr, double right_weight, PairRecord* out, Concordance* counts) {
  double events_taken = 0.0, right_taken = 0.0;  // of L's events, of R's rows
  double concordant = 0.0, discordant = 0.0, tied = 0.0;
  index_t i = 0, j = 0;
  // a row x of L whose eta has right_equal of R's weight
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
  // a row y of R whose eta has left_equal of L's events' weight
  auto take_right = [&](double left_equal) {
    PairRecord y = right[j++];
    y.a += events_taken - (left_events - events_taken - left_equal);
    *out++ = y;
  };
  while (i < nl && j < nr) {
    const PairRecord& x = left[i];
    const PairRecord& y = right[j];
    if (x.eta == y.eta) {  // the rows of this eta on either side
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
    // mispredicted half the time): both rows' terms are formed and each
    // multiplied by 1 or 0 (exact: one of them is kept as it is)
    const index_t left_first = x.eta < y.eta;
    const double kept = static_cast<double>(left_first), other = 1.0 - kept;
    const double event = static_cast<double>(x.event) * x.weight;  // 0 unless an event
    const double x_gain = static_cast<double>(x.event) * (right_weight - right_taken - right_taken);
    const double y_gain = events_taken + events_taken - left_events;
    const std::ptrdiff_t toward_x = &x - &y;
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

// The weight of the rows of a range of runs, and of its events.
struct RunTotals {
  double weight, events;
};

// The rows of runs r0 .. r1-1, laid out in `laid_out`, sorted by eta into
// `into` (laid_out or its copy `other`), halves first: each range of rows
// is sorted in the other buffer, and merged into this one. Depth first, so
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

}  // namespace

void merge_stratum_pairs(const ResidualRows& rows, const int* cluster, index_t lo, index_t hi,
                         const ConcordanceScratch& scratch, Concordance* counts) {
  const Runs runs = lay_out(rows, cluster, lo, hi, scratch, counts);
  PairRecord* sorted = scratch.records + lo;
  if (runs.count > 0) sort_runs(runs, 0, runs.count, sorted, sorted, scratch.merged + lo, counts);
  // each row's a to its owner's sums, the owners asked for ahead
  double* influence = scratch.influence;
  const index_t m = hi - lo;
  for (index_t k = 0; k < m; ++k) {
    if (k + kAhead < m) prefetch(influence + 2 * static_cast<index_t>(sorted[k + kAhead].owner));
    influence[2 * static_cast<index_t>(sorted[k].owner)] += sorted[k].weight * sorted[k].a;
  }
}

}  // namespace tolvane
