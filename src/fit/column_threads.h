// A p x p matrix computed by threads, each thread its own contiguous range of
// columns, so that every element is updated by one thread in the order one
// thread alone would use: the results cannot depend on the split.
//
// run_parts(count, part) calls part(t) for t = 0 .. count-1, part 0 on the
// calling thread and the others on threads of their own, all joined before
// it returns (also when a part throws: the guard joins in its destructor).
// A thread that cannot be started leaves its part and those after it to the
// calling thread. The parts must not call R.
//
// column_ranges splits columns 0 .. p-1 into count contiguous, non-empty
// ranges of about equal work, column h costing the elements computed in it
// (column_cost, matrix_rows.h).
//
// column_threads is the number of threads worth starting for a pass over n
// rows: at most the count asked for and p, and no more than give each
// thread a share of the n p^2 element updates that pays for starting it.
#ifndef TOLVANE_FIT_COLUMN_THREADS_H
#define TOLVANE_FIT_COLUMN_THREADS_H

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "../kernels/matrix_rows.h"

namespace tolvane {

// The columns [begin, end) of a part.
struct ColumnRange {
  index_t begin, end;
};

// Element updates (n p^2 over the threads) a thread must have to be worth
// starting: measured (newton_pass_threads in bench/newton_pass_bench.cpp) at
// n = 1e4, p = 20, that is 4e6 updates, one thread took 3.0 ms, two 2.0 ms
// and four 2.2 ms.
constexpr double kUpdatesPerThread = 2e6;
// Below this many covariates the vector work of each row (its linear
// predictor, exp, the means), which every thread repeats, is most of the
// pass: at n = 1e6, p = 5 one thread took 54 ms, two to five 63 to 68 ms.
constexpr index_t kThreadFromCovariates = 8;

inline int column_threads(index_t n, index_t p, int requested) {
  if (requested <= 1 || n <= 0 || p < kThreadFromCovariates) return 1;
  const double updates = static_cast<double>(n) * static_cast<double>(p) * static_cast<double>(p);
  const double worth = std::max(1.0, updates / kUpdatesPerThread);
  return static_cast<int>(std::min({static_cast<double>(requested), static_cast<double>(p), worth}));
}

// count + 1 column bounds: range t is [bounds[t], bounds[t+1]), bounds[0] = 0
// and bounds[count] = p; each range holds at least one column (count <= p).
inline std::vector<index_t> column_ranges(index_t p, int count, bool upper_only) {
  std::vector<index_t> bounds(static_cast<std::size_t>(count) + 1, 0);
  bounds[count] = p;
  index_t total = 0;
  for (index_t h = 0; h < p; ++h) total += column_cost(h, p, upper_only);
  index_t h = 0, before = 0;  // before: the cost of columns 0 .. h-1
  for (int t = 1; t < count; ++t) {
    const double target = static_cast<double>(total) * t / count;
    // The first boundary at least as near the target as the next one.
    while (h < p) {
      const index_t after = before + column_cost(h, p, upper_only);
      if (static_cast<double>(after) - target >= target - static_cast<double>(before)) break;
      before = after;
      ++h;
    }
    const index_t bound = std::clamp<index_t>(h, bounds[t - 1] + 1, p - (count - t));
    while (h < bound) before += column_cost(h++, p, upper_only);
    bounds[t] = bound;
  }
  return bounds;
}

namespace detail {

// Threads joined when the guard leaves scope, normally or by an exception.
struct JoiningThreads {
  std::vector<std::thread> threads;
  ~JoiningThreads() {
    for (std::thread& t : threads) t.join();
  }
};

}  // namespace detail

template <class Part>
void run_parts(int count, Part&& part) {
  if (count <= 1) {
    part(0);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
  {
    detail::JoiningThreads others;
    others.threads.reserve(static_cast<std::size_t>(count) - 1);
    int started = 1;
    try {
      for (; started < count; ++started)
        others.threads.emplace_back([&part, &failures, t = started] {
          try {
            part(t);
          } catch (...) {
            failures[t] = std::current_exception();
          }
        });
    } catch (const std::system_error&) {
      // No more threads: the calling thread runs the rest.
    }
    part(0);
    for (int t = started; t < count; ++t) part(t);
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tolvane

#endif
