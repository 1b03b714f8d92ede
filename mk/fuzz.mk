# make fuzz: the libFuzzer targets of tests/fuzz (one per entry, under
# AddressSanitizer and UndefinedBehaviorSanitizer), each run FUZZ_SECONDS from
# its seed corpus. make test runs a shorter pass (FUZZ_CI_SECONDS per target).

FUZZ_BUILD := $(abspath $(BUILD))/fuzz
FUZZ_TARGETS := par_lik score_lik info_lik likscore_lik newton_pass adapt_cens my_sam
FUZZ_SECONDS ?= 30
FUZZ_CI_SECONDS ?= 15

NEEDS += clang clang-rt
TEST_STEPS += test-fuzz
.PHONY: fuzz fuzz-build test-fuzz

fuzz-build: deps
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	tests/fuzz/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	tests/fuzz/run-fuzz $(FUZZ_BUILD) $(FUZZ_CI_SECONDS) $(FUZZ_TARGETS)
