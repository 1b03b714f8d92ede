// The scratch of the fit's pass (newton_pass.h), carved out of one block:
// S2, T2 with Efron's ties and, with several passes, each pass's copy of its
// columns of the information, then each pass's vectors, then for the
// cross-product form the rows' two weights (risk and hazard steps), so that
// the passes of one fit take them from the fit's block instead of mapping
// and faulting in 16 bytes per row each pass. Pass t keeps its
// columns of each p x p matrix 2t cache lines (of 8 doubles) after where
// they would lie in the one matrix, and its vectors on lines of their own,
// so that two passes never write to one cache line.
#include <algorithm>

#include "newton_pass.h"

namespace tolvane {

namespace {

// A block of p^2 + 16 (passes - 1) doubles, in whole lines.
constexpr index_t kMatrixShift = 16;

index_t matrix_doubles(index_t q, index_t passes) {
  return (q * q + kMatrixShift * (passes - 1) + 7) / 8 * 8;
}

index_t matrices(Ties ties, index_t passes) {
  return (ties == Ties::efron ? 2 : 1) + (passes > 1 ? 1 : 0);
}

// The doubles of one pass's own vectors (newton_pass.h), padded to whole
// cache lines and one line more.
index_t vector_doubles(index_t q) { return (8 * q + 1 + 7) / 8 * 8 + 8; }

}  // namespace

int newton_passes(index_t p, int threads) {
  return static_cast<int>(std::clamp<index_t>(threads, 1, std::max<index_t>(p, 1)));
}

index_t newton_scratch_doubles(index_t n, index_t p, Ties ties, int threads,
                               InformationForm form) {
  const index_t q = std::max<index_t>(p, 0), passes = newton_passes(q, threads);
  const index_t rows = form == InformationForm::cross_products ? 2 * std::max<index_t>(n, 0) : 0;
  return matrices(ties, passes) * matrix_doubles(q, passes) + passes * vector_doubles(q) + rows;
}

index_t newton_scratch_doubles(index_t n, index_t p, Ties ties, int threads) {
  return newton_scratch_doubles(n, p, ties, threads, information_form(n, p));
}

NewtonScratch newton_scratch(double* block, index_t n, index_t p, Ties ties, int threads,
                             int pass) {
  const index_t q = std::max<index_t>(p, 0), passes = newton_passes(q, threads);
  const index_t matrix = matrix_doubles(q, passes), shift = kMatrixShift * pass;
  NewtonScratch s;
  s.s2 = block + shift;
  s.t2 = ties == Ties::efron ? block + matrix + shift : nullptr;
  s.info = passes > 1 ? block + (matrices(ties, passes) - 1) * matrix + shift : nullptr;
  s.s1 = block + matrices(ties, passes) * matrix + pass * vector_doubles(q);
  s.xbar = s.s1 + q;
  s.x_row = s.xbar + 2 * q;
  s.e1 = s.x_row + 2 * q;
  s.t1 = s.e1 + q;
  s.score = s.t1 + q;
  s.loglik = s.score + q;
  s.risk = block + matrices(ties, passes) * matrix + passes * vector_doubles(q);
  s.steps = s.risk + std::max<index_t>(n, 0);
  return s;
}

}  // namespace tolvane
