// The concordance of a Cox fit as survival's concordance() gives it for a
// coxph fit (time weights "n", no time limits), in O(n log n), for
// right-censored rows and for (start, stop] rows of counting-process data.
//
// Within a stratum, a pair of rows is compared when one, d, is an event and
// the other, j, is at risk at d's time (a later time, or censored at that
// time); with case weights w the pair counts w_d w_j, as concordant when
// eta_j > eta_d (the longer time has the larger predictor; a Cox fit's
// concordance reverses this), discordant when eta_j < eta_d, tied_x when
// equal. Two events of one time are tied on time: tied_xy when their etas
// are equal, else tied_y, each pair once. Somers' d = (C - D) / N, N = C + D +
// tied_x. Its influence is that of each row i: a_i the weight of i's
// partners that make the pair concordant less those that make it
// discordant, b_i that of all its partners counted in N; survival's dfbeta
// of d is w_i (a_i - d b_i) / N, summed within clusters, and var_d the sum
// of its squares.
//
// The rows are first gathered along the order (weight, event, cluster, and
// the rank of eta within the stratum, from one sort), so that the sweep reads
// them in sequence. It walks from the last time of each stratum back, one
// group of equal times at a time: the group's censored rows join the risk
// set; each event reads the weights at risk below and at its rank (a Fenwick
// tree over the ranks, O(log n) a read or an addition; above is the rest);
// the events join the tree of events passed and the risk set, in one walk
// of the two trees, which lie side by side. A row at risk is partner to
// every event passed after it joined: the tree of events is read when the
// row joins, and its prefix sums when the stratum ends, and the difference
// gives the row's part of a and b. Every contribution is
// added at once to its cluster's sums of w a and w b, which are linear in
// them.
//
// (start, stop] rows: the pairs are those of an event at t with the rows j
// at risk at t, start_j < t <= stop_j, as survival counts them; ties as
// above. Before each group of time t the rows of start >= t leave the risk
// set, latest start first (one sort of each stratum's positions by start):
// their weight leaves the tree, and the tree of events is read as they
// leave, not when the stratum ends, since later events are not their
// partners.
#include "concordance.h"

#include "concordance_merge.h"

#include <algorithm>

namespace tolvane {

namespace {

// The weights at risk and of the events passed.
struct RankSums {
  double risk = 0.0;
  double deaths = 0.0;
};

// Fenwick trees over ranks 1 .. size of a stratum of the weights at risk
// and of the events passed, and the weights at each rank (RankNode).
struct RankedWeights {
  RankNode* node;  // node[r - 1]
  index_t size;
  RankSums total;

  RankNode& at(index_t r) const { return node[r - 1]; }

  void add(index_t r, double risk, double deaths) {
    at(r).risk += risk;
    at(r).deaths += deaths;
    total.risk += risk;
    total.deaths += deaths;
    for (; r <= size; r += r & -r) {
      node[r - 1].tree_risk += risk;
      node[r - 1].tree_deaths += deaths;
    }
  }
  // The weights over the ranks below r.
  RankSums below(index_t r) const {
    RankSums sum;
    for (--r; r > 0; r -= r & -r) {
      sum.risk += node[r - 1].tree_risk;
      sum.deaths += node[r - 1].tree_deaths;
    }
    return sum;
  }
  // Replaces the tree of the events by the weight below each rank (read in
  // O(1) after, by deaths_below()).
  void deaths_to_prefix_sums() {
    double sum = 0.0;
    for (index_t r = 0; r < size; ++r) {
      node[r].tree_deaths = sum;
      sum += node[r].deaths;
    }
  }
  double deaths_below(index_t r) const { return at(r).tree_deaths; }

  // The first nodes of both walks from rank r (those of small lowbit, which
  // are spread over the whole tree and so rarely cached; the few nodes of
  // large lowbit stay in cache).
  void prefetch_walks(index_t r) const {
    constexpr int kNodes = 8;
    int s = 0;
    for (index_t q = r; q <= size && s < kNodes; q += q & -q, ++s) prefetch(node + q - 1);
    s = 0;
    for (index_t q = r - 1; q > 0 && s < kNodes; q -= q & -q, ++s) prefetch(node + q - 1);
  }
};

// The rows along the order, read once at their scattered positions (prefetched
// ahead), with the clusters' numbers of their influence.
void gather(const ResidualRows& rows, const int* cluster, const ConcordanceScratch& scratch) {
  for (index_t k = 0; k < rows.m; ++k) {
    if (k + kAhead < rows.m) {
      const index_t ahead = rows.order[k + kAhead];
      prefetch(rows.eta + ahead);
      prefetch(rows.status + ahead);
      if (rows.weight) prefetch(rows.weight + ahead);
      if (cluster) prefetch(cluster + ahead);
    }
    const index_t i = rows.order[k];
    scratch.keys[k] = {rows.eta[i], static_cast<int>(k)};
    scratch.weight[k] = weight_of(rows, i);
    scratch.event[k] = is_event(rows, i);
    scratch.owner[k] = cluster ? cluster[i] : static_cast<int>(k);
  }
}

// The start times along the order, and each stratum's positions lo .. hi-1
// by start, latest first, as they leave the risk set.
void gather_starts(const ResidualRows& rows, const double* start, const ConcordanceScratch& scratch) {
  for (index_t k = 0; k < rows.m; ++k) scratch.start[k] = start[rows.order[k]];
}

void order_leaving(index_t lo, index_t hi, const ConcordanceScratch& scratch) {
  int* leaving = scratch.leaving + lo;
  for (index_t k = lo; k < hi; ++k) leaving[k - lo] = static_cast<int>(k);
  const double* start = scratch.start;
  std::sort(leaving, leaving + (hi - lo), [start](int a, int b) { return start[a] > start[b]; });
}

// Ranks 1, 2, ... of the etas of positions lo .. hi-1, equal etas one rank;
// returns the number of ranks.
index_t rank_stratum(index_t lo, index_t hi, const ConcordanceScratch& scratch) {
  RankKey* keys = scratch.keys + lo;
  std::sort(keys, keys + (hi - lo),
            [](const RankKey& a, const RankKey& b) { return a.eta < b.eta; });
  index_t rank = 0;
  for (index_t j = 0; j < hi - lo; ++j) {
    if (j == 0 || keys[j].eta != keys[j - 1].eta) ++rank;
    scratch.rank[keys[j].position] = static_cast<int>(rank);
  }
  return rank;
}

// One stratum's pairs, walked as the file's comment says.
class StratumPairs {
 public:
  // `leaves`: whether rows leave the risk set ((start, stop] rows,
  // order_leaving() done).
  StratumPairs(const ConcordanceScratch& scratch, index_t lo, index_t hi, index_t ranks,
               bool leaves, Concordance* counts)
      : s_(scratch), counts_(counts), lo_(lo), next_(hi), next_leaving_(lo),
        end_leaving_(leaves ? hi : lo) {
    trees_ = {scratch.nodes + lo, ranks, RankSums()};
    for (index_t r = 0; r < ranks; ++r) trees_.node[r] = RankNode();
    for (index_t k = lo; k < hi; ++k) scratch.left[k] = false;
  }

  // The rows of start >= time leave the risk set, before the group of that
  // time (none but for (start, stop] rows): the events passed since each
  // joined are its partners.
  void leave(double time) {
    for (; next_leaving_ < end_leaving_; ++next_leaving_) {
      const index_t k = s_.leaving[next_leaving_];
      if (s_.start[k] < time) break;
      const index_t r = s_.rank[k];
      trees_.add(r, -s_.weight[k], 0.0);
      const double below = trees_.below(r).deaths;
      const double above = trees_.total.deaths - below - trees_.at(r).deaths;
      add_influence(k, below - above, trees_.total.deaths);
      s_.left[k] = true;
    }
  }

  // The group of positions a .. b-1, the walks of the rows below it (the
  // next to be walked) asked for ahead.
  void group(index_t a, index_t b) {
    const index_t ahead = std::max(lo_, a - kAhead);
    for (; next_ > ahead; --next_) trees_.prefetch_walks(s_.rank[next_ - 1]);
    for (index_t k = a; k < b; ++k) {
      if (!s_.event[k]) join_risk_set(k);
    }
    double group_deaths = 0.0;
    for (index_t k = a; k < b; ++k) {
      if (!s_.event[k]) continue;
      const index_t r = s_.rank[k];
      const double w = s_.weight[k];
      const double below = trees_.below(r).risk, equal = trees_.at(r).risk;
      const double above = trees_.total.risk - below - equal;
      counts_->concordant += w * above;
      counts_->discordant += w * below;
      counts_->tied_x += w * equal;
      add_influence(k, above - below, trees_.total.risk);
      trees_.at(r).tied += w;
      group_deaths += w;
    }
    for (index_t k = a; k < b; ++k) {
      if (!s_.event[k]) continue;
      const double w = s_.weight[k], tied = trees_.at(s_.rank[k]).tied;
      // each pair of the group once: half of what each of its two events sees
      counts_->tied_xy += 0.5 * w * (tied - w);
      counts_->tied_y += 0.5 * w * (group_deaths - tied);
    }
    // the events join both trees (the risk set's and the events passed),
    // and then take their snapshot of the events passed
    for (index_t k = a; k < b; ++k) {
      if (!s_.event[k]) continue;
      trees_.at(s_.rank[k]).tied = 0.0;
      trees_.add(s_.rank[k], s_.weight[k], s_.weight[k]);
    }
    for (index_t k = a; k < b; ++k) {
      if (s_.event[k]) add_snapshot(k, trees_.below(s_.rank[k]).deaths);
    }
  }

  // The events passed after each row of positions lo .. hi-1 joined.
  void finish(index_t lo, index_t hi) {
    trees_.deaths_to_prefix_sums();
    for (index_t k = lo; k < hi; ++k) {
      if (s_.left[k]) continue;  // counted as it left
      const index_t r = s_.rank[k];
      const double below = trees_.deaths_below(r);
      const double above = trees_.total.deaths - below - trees_.at(r).deaths;
      add_influence(k, below - above, trees_.total.deaths);
    }
  }

 private:
  // A censored row at position k joins the risk set; the events already
  // passed are not its partners.
  void join_risk_set(index_t k) {
    const index_t r = s_.rank[k];
    trees_.add(r, s_.weight[k], 0.0);
    add_snapshot(k, trees_.below(r).deaths);
  }

  // Less the events passed when the row at position k joined, below (given)
  // and above its rank.
  void add_snapshot(index_t k, double below) {
    const index_t r = s_.rank[k];
    const double above = trees_.total.deaths - below - trees_.at(r).deaths;
    add_influence(k, above - below, -trees_.total.deaths);
  }

  void add_influence(index_t k, double a, double b) {
    const double w = s_.weight[k];
    double* sums = s_.influence + 2 * static_cast<index_t>(s_.owner[k]);
    sums[0] += w * a;
    sums[1] += w * b;
  }

  const ConcordanceScratch& s_;
  Concordance* counts_;
  index_t lo_, next_;  // the stratum's first position; the lowest asked for
  index_t next_leaving_, end_leaving_;  // along s_.leaving
  RankedWeights trees_;
};

// The pairs of (start, stop] rows, swept as the file's comment says.
void sweep_counting_pairs(const ResidualRows& rows, const int* cluster, const double* start,
                          const ConcordanceScratch& scratch, Concordance* counts) {
  gather(rows, cluster, scratch);
  gather_starts(rows, start, scratch);
  index_t hi = rows.m;
  while (hi > 0) {
    index_t lo = hi - 1;
    while (!starts_stratum(rows, lo)) --lo;
    order_leaving(lo, hi, scratch);
    StratumPairs pairs(scratch, lo, hi, rank_stratum(lo, hi, scratch), true, counts);
    index_t end = hi;
    for (index_t k = hi - 1; k >= lo; --k) {
      if (!starts_group(rows, k)) continue;
      pairs.leave(rows.time[rows.order[k]]);
      pairs.group(k, end);
      end = k;
    }
    pairs.finish(lo, hi);
    hi = lo;
  }
}

}  // namespace

Concordance concordance(const ResidualRows& rows, const int* cluster, index_t clusters,
                        const double* start, const ConcordanceScratch& scratch) {
  Concordance counts;
  for (index_t c = 0; c < 2 * clusters; ++c) scratch.influence[c] = 0.0;
  if (start) {
    sweep_counting_pairs(rows, cluster, start, scratch, &counts);
  } else {
    for (index_t lo = 0; lo < rows.m;) {
      index_t hi = lo + 1;
      while (hi < rows.m && !starts_stratum(rows, hi)) ++hi;
      merge_stratum_pairs(rows, cluster, lo, hi, scratch, &counts);
      lo = hi;
    }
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
