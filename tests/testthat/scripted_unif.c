/* A scripted uniform generator for tests, plugged into R as its user-supplied
 * generator (RNGkind("user-supplied")). user_unif_rand returns the values set
 * by scripted_unif_set, in order, and counts every draw; once the script runs
 * out it returns 0.5, so R's own draws when it switches kind find a value.
 * It keeps no seed, so .Random.seed holds only the kind code. */
#include <R_ext/Random.h>

#define SCRIPT_CAPACITY 4096

static double script[SCRIPT_CAPACITY];
static int script_length = 0;
static int draws_taken = 0;
static double current;

/* .C entry: replaces the script and sets the draw count to zero. */
void scripted_unif_set(double *values, int *n) {
  script_length = *n < SCRIPT_CAPACITY ? *n : SCRIPT_CAPACITY;
  for (int k = 0; k < script_length; ++k) script[k] = values[k];
  draws_taken = 0;
}

/* .C entry: the number of draws made since the script was set. */
void scripted_unif_taken(int *n) { *n = draws_taken; }

double *user_unif_rand(void) {
  current = draws_taken < script_length ? script[draws_taken] : 0.5;
  ++draws_taken;
  return &current;
}
