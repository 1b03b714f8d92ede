// The Newton pass (log-likelihood, score and information at once) on fuzzed
// rows and layouts. The input decodes as for the other kernels (n, p, beta,
// status, offset, x, then the initial loglik, score and info), then a layout:
//   mode 0  no layout (every row a group, one stratum): the three loops of
//           the oracle, bit for bit;
//   mode 1  strata, each row a group: the oracle's loops run stratum by
//           stratum, the last first, into the same accumulators, bit for bit;
//   mode 2  tie groups and strata, Breslow or Efron, any case weights: run
//           under the sanitizers, inputs left untouched.
// Then a thread count, 1 to 8: the pass on that many threads gives the bits
// of the pass on one, in every mode. Both forms of the information run; the
// modes' comparisons with the oracle are of the direct form, and the
// cross-products give its log-likelihood and score, bit for bit, in every
// mode.
// The scratch is NaN-filled: the pass must set every sum it reads.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kernel_case.h"
#include "fit/newton_pass.h"

namespace {

using tolvane::index_t;

struct Layout {
  int mode = 0;
  tolvane::Ties ties = tolvane::Ties::breslow;
  fuzz::Reals weight;
  bool weighted = false;
  std::vector<int> group_ends, stratum_ends;
};

Layout decode_layout(fuzz::Bytes& in, int n) {
  Layout l;
  l.mode = in.byte() % 3;
  if (l.mode == 0 || n <= 0) {
    l.mode = 0;
    return l;
  }
  const std::uint8_t flags = in.byte();
  l.ties = flags & 1 ? tolvane::Ties::efron : tolvane::Ties::breslow;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t b = i + 1 < n ? in.byte() : 0xFF;  // the last row ends everything
    const bool group_end = l.mode == 1 || (b & 1);
    if (group_end) l.group_ends.push_back(i + 1);
    if (group_end && (b & 2)) l.stratum_ends.push_back(i + 1);
  }
  l.weighted = l.mode == 2 && (flags & 2);
  if (l.weighted) l.weight = fuzz::reals(in, std::size_t(n));
  return l;
}

// The oracle's three loops on rows first .. first+m-1, into out.
void oracle_rows(const fuzz::KernelCase& c, int first, int m, double* out) {
  const int p = c.p > 0 ? c.p : 0;
  std::vector<double> x;
  for (int k = 0; k < p; ++k)
    x.insert(x.end(), c.x.get() + first + std::size_t(k) * c.n,
             c.x.get() + first + std::size_t(k) * c.n + m);
  const double* status = c.status.get() + first;
  const double* offset = c.offset.get() + first;
  oracle::par_lik(c.beta.get(), c.p, status, m, x.data(), offset, out);
  oracle::score_lik(c.beta.get(), c.p, status, m, x.data(), offset, out + 1);
  oracle::info_lik(c.beta.get(), c.p, status, m, x.data(), offset, out + 1 + p);
}

// The pass on `threads` threads into out, with NaN-filled scratch.
void run_pass(const tolvane::SortedRows& rows, tolvane::Ties ties, tolvane::InformationForm form,
              const fuzz::KernelCase& c, int threads, double* out) {
  const index_t p = c.p > 0 ? c.p : 0;
  fuzz::Reals scratch(std::size_t(tolvane::newton_scratch_doubles(rows.n, c.p, ties, threads, form)));
  for (std::size_t k = 0; k < scratch.size(); ++k) scratch.get()[k] = std::nan("");
  tolvane::newton_pass(rows, ties, form, c.beta.get(), scratch.get(), threads, out, out + 1,
                       out + 1 + p);
}

// The first len values of v.
fuzz::Reals head(const fuzz::Reals& v, index_t len) {
  fuzz::Reals h(static_cast<std::size_t>(len));
  std::copy(v.get(), v.get() + len, h.get());
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  // The pass forms a p x p information, at n p^2 (as info_lik): its n is
  // drawn from the classes' quadratic ranges.
  fuzz::KernelCase c(in, 1, [](std::int64_t p) { return p > 0 ? 1 + p + p * p : 1; }, true);
  const Layout l = decode_layout(in, c.n);
  const int threads = 1 + in.byte() % 8;
  const fuzz::KernelCase before = c;

  const tolvane::SortedRows rows{c.n,
                                 c.p,
                                 c.x.get(),
                                 c.status.get(),
                                 c.offset.get(),
                                 l.weighted ? l.weight.get() : nullptr,
                                 l.mode == 0 ? nullptr : l.group_ends.data(),
                                 index_t(l.group_ends.size()),
                                 l.mode == 0 ? nullptr : l.stratum_ends.data(),
                                 index_t(l.stratum_ends.size())};
  host_double::reset();
  run_pass(rows, l.ties, tolvane::InformationForm::direct, c, 1, c.out.get());
  fuzz::expect_services("newton_pass", {});
  fuzz::Reals cross = before.out;
  run_pass(rows, l.ties, tolvane::InformationForm::cross_products, before, 1, cross.get());
  fuzz::expect_services("newton_pass", {});
  const index_t p = c.p > 0 ? c.p : 0;
  fuzz::expect_equal("newton_pass", "cross-products' log-likelihood and score",
                     head(cross, 1 + p), head(c.out, 1 + p),
                     bits::identical);
  if (threads > 1)
    for (const auto& [form, one] :
         {std::pair<tolvane::InformationForm, const fuzz::Reals*>{
              tolvane::InformationForm::direct, &c.out},
          {tolvane::InformationForm::cross_products, &cross}}) {
      fuzz::Reals threaded = before.out;
      run_pass(rows, l.ties, form, before, threads, threaded.get());
      fuzz::expect_equal("newton_pass", "output on several threads", threaded, *one,
                         bits::identical);
    }

  if (l.mode < 2) {
    fuzz::KernelCase want = before;
    std::vector<int> ends = l.stratum_ends;
    if (l.mode == 0 && c.n > 0) ends = {c.n};
    for (int s = int(ends.size()) - 1; s >= 0; --s) {
      const int first = s > 0 ? ends[s - 1] : 0;
      oracle_rows(before, first, ends[s] - first, want.out.get());
    }
    fuzz::expect_results("newton_pass", "output", c.out, want.out);
  }
  fuzz::expect_unchanged("newton_pass", "beta", c.beta, before.beta);
  fuzz::expect_unchanged("newton_pass", "status", c.status, before.status);
  fuzz::expect_unchanged("newton_pass", "offset", c.offset, before.offset);
  fuzz::expect_unchanged("newton_pass", "xmat", c.x, before.x);
  return 0;
}
