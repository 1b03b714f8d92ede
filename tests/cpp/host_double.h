// A test double of the four R services the library calls: R_alloc,
// GetRNGstate, PutRNGstate and Rf_runif. Every call is logged with its
// arguments; R_alloc hands out zero-poisoned memory (NaN-filled, so a kernel
// that forgets to zero its sums shows it) and Rf_runif returns scripted draws.
#ifndef TOLVANE_TESTS_HOST_DOUBLE_H
#define TOLVANE_TESTS_HOST_DOUBLE_H

#include <cstddef>
#include <string>
#include <vector>

namespace host_double {

struct Call {
  std::string service;  // "R_alloc", "GetRNGstate", "PutRNGstate", "Rf_runif"
  std::size_t count;    // R_alloc: element count as received
  int size;             // R_alloc: element size
  double a, b;          // Rf_runif: bounds
};

// Clears the log, frees earlier scratch and sets the draws Rf_runif returns.
void reset(std::vector<double> draws = {});
const std::vector<Call>& calls();
// The services called, in order, by name.
std::vector<std::string> services();
// Draws scripted but not yet taken.
std::size_t draws_left();

}  // namespace host_double

#endif
