// The rows of a Cox fit as its residuals read them, and what every residual
// sweep shares: the fit's prepared rows (prepared_rows.h: sorted by stratum,
// then time, with the ends of their tie groups and strata, found once when
// the rows were prepared) with the linear predictors along the same order
// (FittedRows), walks over the groups in either direction, the shift that
// keeps exp(eta) in range, and prefetching for rows met at scattered places
// (residual_rows.cpp gives the formulas). Plain C++: the bindings check the
// R arguments and allocate.
#ifndef TOLVANE_FIT_RESIDUAL_ROWS_H
#define TOLVANE_FIT_RESIDUAL_ROWS_H

#include "../kernels/prefetch.h"
#include "../kernels/sorted_rows.h"
#include "group_terms.h"
#include "prepared_rows.h"

namespace tolvane {

// The prepared rows and eta of each of them, in their order: row k of the
// sweeps is row k of `rows` (its covariates rows.cov(k, c), centred).
struct FittedRows {
  const SortedRows& rows;
  Ties ties;
  const double* eta;  // rows.n

  index_t m() const { return rows.n; }
  double weight(index_t k) const { return rows.weight ? rows.weight[k] : 1.0; }
  // An event of the fit: a status other than 0 and a positive case weight.
  bool is_event(index_t k) const { return rows.status[k] != 0.0 && weight(k) > 0.0; }
};

// eta of the data's rows (n = rows.data_rows of them) along the rows'
// order: out[k] = eta[positions[k]], read at scattered rows (prefetched);
// rows laid out by the caller are in the data's order already.
void eta_in_order(const PreparedRows& rows, const double* eta, double* out);

// visit(g, first, end, opens) for each tie group g from the first: its rows
// first .. end-1, `opens` whether it is the first group of its stratum.
template <typename Visit>
void groups_forward(const SortedRows& rows, Visit&& visit) {
  index_t s = 0;
  for (index_t g = 0; g < rows.group_count(); ++g) {
    const index_t first = rows.group_first(g);
    const bool opens = first == rows.stratum_first(s);
    if (opens) ++s;
    visit(g, first, rows.group_end(g), opens);
  }
}

// The same from the last group down.
template <typename Visit>
void groups_backward(const SortedRows& rows, Visit&& visit) {
  index_t s = rows.stratum_count() - 1;
  for (index_t g = rows.group_count() - 1; g >= 0; --g) {
    const index_t first = rows.group_first(g);
    const bool opens = s >= 0 && first == rows.stratum_first(s);
    if (opens) --s;
    visit(g, first, rows.group_end(g), opens);
  }
}

// The number of events among the rows.
index_t event_count(const FittedRows& rows);

// The shift added to every eta before exp(), so that no risk sum overflows.
double eta_shift(const FittedRows& rows);

// Rows read at scattered positions are asked for kAhead positions on ahead
// of their use (the shared look-ahead of prefetch.h).
constexpr index_t kAhead = kPrefetchAhead;

// Values along the order put in the data's rows: out[positions[k]] =
// sorted[k] for the m rows, NaN in the rows not among them (out has
// data_rows elements); for rows laid out by the caller, a copy.
void scatter_to_data(const PreparedRows& rows, const double* sorted, double* out);

}  // namespace tolvane

#endif
