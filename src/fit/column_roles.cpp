// The roles of the columns (column_roles.h): the scaled information of the
// columns that are not constant, its diagonal against the tolerance, then
// one factorisation in column order over the informative ones.
#include "column_roles.h"

#include <algorithm>
#include <memory>

#include "cholesky.h"

namespace tolvane {

namespace {

// J over the columns `cols` of info: I_mh / (s_m s_h).
std::vector<double> scaled_information(const double* info, index_t p,
                                       const std::vector<index_t>& cols, const double* spread) {
  const index_t q = static_cast<index_t>(cols.size());
  std::vector<double> j(static_cast<std::size_t>(q * q));
  // Both triangles are filled, indexed by position in cols rather than by column number. No
  // divisor is zero, since the callers pass no constant column.
  for (index_t h = 0; h < q; ++h)
    for (index_t m = 0; m < q; ++m)
      j[m + h * q] = info[cols[m] + cols[h] * p] / (spread[cols[m]] * spread[cols[h]]);
  return j;
}

// keep is indexed by position in cols. The ascending order survives, which decides which of
// several collinear columns is kept.
std::vector<index_t> subset(const std::vector<index_t>& cols, const std::vector<bool>& keep) {
  std::vector<index_t> out;
  for (std::size_t k = 0; k < cols.size(); ++k)
    if (keep[k]) out.push_back(cols[k]);
  return out;
}

}  // namespace

std::vector<ColumnRole> column_roles(const double* info, index_t p, const int* constant,
                                     const double* spread, double toler) {
  // Every column starts as estimable and is given another role at most once, as each step looks
  // only at columns the steps before it left.
  std::vector<ColumnRole> roles(static_cast<std::size_t>(p), ColumnRole::estimable);
  std::vector<index_t> free;
  for (index_t k = 0; k < p; ++k) {
    if (constant[k]) roles[k] = ColumnRole::constant; else free.push_back(k);
  }
  // With no free column j would be empty, and j[0] below would read past it.
  if (free.empty()) return roles;
  const std::vector<double> j = scaled_information(info, p, free, spread);
  const index_t q = static_cast<index_t>(free.size());
  double largest = j[0];
  for (index_t k = 1; k < q; ++k) largest = std::max(largest, j[k + k * q]);
  const double tol = toler * largest;
  std::vector<bool> informative(free.size());
  for (index_t k = 0; k < q; ++k) {
    // Strict, so when every diagonal is 0, tol is 0 too and all the free columns become
    // uninformative.
    informative[k] = j[k + k * q] > tol;
    if (!informative[k]) roles[free[k]] = ColumnRole::uninformative;
  }
  const std::vector<index_t> kept_candidates = subset(free, informative);
  const index_t r = static_cast<index_t>(kept_candidates.size());
  const std::vector<double> a = scaled_information(info, p, kept_candidates, spread);
  std::vector<double> l(static_cast<std::size_t>(r * r));
  // A plain array because std::vector<bool> has no bool* to hand over; the extra element keeps its
  // length above zero when r is 0.
  std::unique_ptr<bool[]> kept(new bool[static_cast<std::size_t>(r) + 1]);
  // With J = [1 1; 1 1] the first pivot is 1 and the second 1 - 1 * 1 = 0, so the second column is
  // set aside.
  kept_columns(a.data(), r, tol, l.data(), kept.get());
  for (index_t k = 0; k < r; ++k)
    if (!kept[k]) roles[kept_candidates[k]] = ColumnRole::collinear;
  return roles;
}

}  // namespace tolvane
