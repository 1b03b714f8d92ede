#include "host_double.h"

#include <R_ext/Memory.h>
#include <R_ext/Random.h>
#include <Rmath.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>

namespace host_double {
namespace {

std::vector<Call> log_;
std::deque<double> draws_;
std::vector<std::unique_ptr<double[]>> blocks_;
// Requests above this (a negative count widened to 2^64 - |count|) get no
// memory: R would end the call with an error, and a kernel that makes such a
// request must not touch what it gets.
constexpr std::size_t kMaxElements = std::size_t{1} << 28;

}  // namespace

void reset(std::vector<double> draws) {
  log_.clear();
  blocks_.clear();
  draws_.assign(draws.begin(), draws.end());
}

const std::vector<Call>& calls() { return log_; }

std::vector<std::string> services() {
  std::vector<std::string> names;
  for (const Call& c : log_) names.push_back(c.service);
  return names;
}

std::size_t draws_left() { return draws_.size(); }

}  // namespace host_double

using host_double::Call;

extern "C" char* R_alloc(std::size_t count, int size) {
  host_double::log_.push_back(Call{"R_alloc", count, size, 0.0, 0.0});
  if (count == 0 || count > host_double::kMaxElements) return nullptr;
  auto block = std::make_unique<double[]>(count);
  for (std::size_t k = 0; k < count; ++k) block[k] = std::numeric_limits<double>::quiet_NaN();
  host_double::blocks_.push_back(std::move(block));
  return reinterpret_cast<char*>(host_double::blocks_.back().get());
}

extern "C" void GetRNGstate(void) { host_double::log_.push_back(Call{"GetRNGstate", 0, 0, 0, 0}); }
extern "C" void PutRNGstate(void) { host_double::log_.push_back(Call{"PutRNGstate", 0, 0, 0, 0}); }

extern "C" double Rf_runif(double a, double b) {
  host_double::log_.push_back(Call{"Rf_runif", 0, 0, a, b});
  if (host_double::draws_.empty()) throw std::out_of_range("Rf_runif: no scripted draw left");
  const double u = host_double::draws_.front();
  host_double::draws_.pop_front();
  return u;
}
