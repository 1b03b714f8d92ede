# make bench: the benchmarks, not part of make test (timings are measured,
# never asserted). Google Benchmark measures the machine's limits (division,
# exp and log, memory bandwidth) and times each entry against the
# straightforward loops of tests/cpp/oracle.h over a grid of n and p; then
# bench/bench.R times, in one R process, the entries and the same loops
# through .C beside survival's coxph.fit and coxph, and writes
# bench/results.md and bench/results.png; last, bench-fit (below) the
# fitter at scale.

BENCH_BUILD := $(abspath $(BUILD))/bench
BENCH_REPETITIONS ?= 5

.PHONY: bench bench-cpp bench-oracle bench-newton-pass bench-fit bench-fit-quick bench-counting

bench: install bench-cpp bench-oracle
	$(RSCRIPT) bench/bench.R $(BENCH_BUILD)
	$(MAKE) bench-fit
	$(MAKE) bench-counting
	$(MAKE) bench-postfit

bench-cpp: deps
	cmake -S bench -B $(BENCH_BUILD)/cpp >/dev/null
	cmake --build $(BENCH_BUILD)/cpp -j $(JOBS)
	$(BENCH_BUILD)/cpp/machine_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true \
	  --benchmark_out_format=csv --benchmark_out=$(BENCH_BUILD)/machine.csv
	$(BENCH_BUILD)/cpp/kernels_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true \
	  --benchmark_out_format=csv --benchmark_out=$(BENCH_BUILD)/kernels.csv
	$(BENCH_BUILD)/cpp/newton_pass_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	  --benchmark_out_format=csv --benchmark_out=$(BENCH_BUILD)/newton_pass.csv
	$(BENCH_BUILD)/cpp/small_fit_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	  --benchmark_out_format=csv --benchmark_out=$(BENCH_BUILD)/small_fit.csv
	$(BENCH_BUILD)/cpp/counting_pass_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	  --benchmark_out_format=csv --benchmark_out=$(BENCH_BUILD)/counting_pass.csv

# One Newton evaluation through tolvane_call against the entries and
# coxph.fit(iter.max = 0), and on many strata (bench/newton-pass.R).
bench-newton-pass: install
	$(RSCRIPT) bench/newton-pass.R

# The straightforward loops behind .C entries of their own, built as R
# builds the package, for bench.R.
bench-oracle: deps-r
	rm -rf $(BENCH_BUILD)/oracle && mkdir -p $(BENCH_BUILD)/oracle
	cp bench/oracle_entries.cpp tests/cpp/oracle.h $(BENCH_BUILD)/oracle/
	cd $(BENCH_BUILD)/oracle && PKG_CXXFLAGS=-ffp-contract=off \
	  R CMD SHLIB -o oracle.so oracle_entries.cpp >/dev/null

# The fitter at scale: cox_fit, coxph.fit and coxph() on full fits up to
# n = 1e7 (minutes per large row, several GB of memory), with the peak memory
# of each call; writes bench/fit_results.md and bench/fit_results.png, and
# keeps the measurements in $(BENCH_BUILD)/fit_results.rds.
# FIT_BENCH_ROUNDS=3 sets the rounds per row; bench-fit-quick runs the table
# up to n = 1e5 only (under a minute), into $(BENCH_BUILD)/fit_results_quick.
FIT_BENCH_ROUNDS ?= 3

bench-fit: install
	@mkdir -p $(BENCH_BUILD)
	FIT_BENCH_ROUNDS=$(FIT_BENCH_ROUNDS) $(RSCRIPT) bench/fit_bench.R $(BENCH_BUILD)/fit_results.rds

bench-fit-quick: install
	@mkdir -p $(BENCH_BUILD)
	FIT_BENCH_MAX_N=1e5 FIT_BENCH_ROUNDS=$(FIT_BENCH_ROUNDS) \
	  FIT_BENCH_OUT=$(BENCH_BUILD)/fit_results_quick \
	  $(RSCRIPT) bench/fit_bench.R $(BENCH_BUILD)/fit_results_quick.rds

# bench-counting: fits on (start, stop] data beside coxph() and agreg.fit
# (bench/counting_bench.R), into bench/counting_results.md.
bench-counting: install
	$(RSCRIPT) bench/counting_bench.R

# After the fit (bench/postfit_bench.R): the residuals, the robust variance,
# summary, the concordance and survival's methods on a cox_fit at n = 1e5,
# 1e6, 1e7 (p = 20), beside the fit and beside survival's same step where
# it finishes within the limit, into bench/postfit_results.md.
.PHONY: bench-postfit
bench-postfit: install
	$(RSCRIPT) bench/postfit_bench.R bench/postfit_results.md
