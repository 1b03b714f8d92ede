# make bench: the benchmarks, not part of make test (timings are measured,
# never asserted). Google Benchmark measures the machine's limits (division,
# exp and log, memory bandwidth) and times each entry against the
# straightforward loops of tests/cpp/oracle.h over a grid of n and p; then
# bench/bench.R times, in one R process, the entries and the same loops
# through .C beside survival's coxph.fit and coxph, and writes
# bench/results.md and bench/results.png.

BENCH_BUILD := $(abspath $(BUILD))/bench
BENCH_REPETITIONS ?= 5

.PHONY: bench bench-cpp bench-oracle bench-newton-pass

bench: install bench-cpp bench-oracle
	$(RSCRIPT) bench/bench.R $(BENCH_BUILD)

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
