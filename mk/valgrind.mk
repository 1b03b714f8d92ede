# make valgrind: the testthat suite in R under valgrind's memcheck, with
# every error read back from memcheck's XML (one file per process).
#
# R, survival, testthat and bench run clean under memcheck here, so every
# error fails the run, not only those with a frame in tolvane.so: a kernel
# that computes with uninitialised scratch branches on nothing itself, and
# the error shows in R's frames when R first inspects the result, with its
# origin in R's page allocator rather than in tolvane. Each error is listed
# with its frames and marked [tolvane] when a frame lies in tolvane.so.
# Known noise of R on another machine goes in a suppressions file named by
# VALGRIND_SUPPRESSIONS. Not part of make test: under memcheck R runs many
# times slower; make test checks the report reader on small reports
# (tests/memcheck/).
#
# A report that memcheck did not finish fails the run: its process crashed
# or was killed, and its errors are unknown. A child that R forks to run
# another program (system(), R CMD SHLIB) would leave such a report, cut off
# where it execs, so children say nothing until they exec: they are the
# compilers and shells of the suite, not R running tolvane.

VALGRIND_OUT := $(abspath $(BUILD))/valgrind
VALGRIND_SUPPRESSIONS ?=
VALGRIND := valgrind --tool=memcheck --track-origins=yes --leak-check=full \
            --child-silent-after-fork=yes \
            $(addprefix --suppressions=,$(abspath $(VALGRIND_SUPPRESSIONS))) \
            --xml=yes --xml-file=$(VALGRIND_OUT)/memcheck.%p.xml

OPTIONAL_NEEDS += valgrind
TEST_STEPS += test-memcheck-report
.PHONY: valgrind test-memcheck-report

test-memcheck-report:
	tests/memcheck/test-report

valgrind: deps install
	rm -rf $(VALGRIND_OUT) && mkdir -p $(VALGRIND_OUT)
	cd tests/testthat && R_LIBS=$(RLIB) R -d "$(VALGRIND)" --vanilla --no-echo -f ../run-testthat.R
	@tools/memcheck-report $(VALGRIND_OUT)
