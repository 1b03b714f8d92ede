# tolvane: the two commands a new user runs are `make demo` and `make test`.
# Both look for what they need and install what is missing on Debian as root
# (through apt-get; elsewhere they name it), build the package into a
# private library under build/ and leave the system's R library untouched.

BUILD   ?= build
RLIB    := $(abspath $(BUILD))/rlib
RSCRIPT := R_LIBS=$(RLIB) Rscript --vanilla
CPPBUILD := $(abspath $(BUILD))/cpp
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

# What installing the package and running the demo need (R_NEEDS), and what
# the test suites need besides (NEEDS; files in mk/ add theirs). Each is
# named by what it is (R, r:PACKAGE, a tool): tools/ensure-deps looks for it
# and knows the packages that bring it. The optional needs, those of make
# bench and make valgrind, are installed with the rest on Debian as root and
# otherwise only reported. `make deps DEPS_FLAGS=--dry-run` says what would
# be installed.
R_NEEDS := R r:survival
NEEDS := r:testthat r:bit64 cmake c++ gtest nm
OPTIONAL_NEEDS := r:bench benchmark
DEPS_FLAGS ?=

PKG_SOURCES := DESCRIPTION NAMESPACE $(wildcard R/*.R man/*.Rd) \
               configure $(wildcard src/Makevars.in src/*.cpp src/*.h src/*/*.cpp src/*/*.h)

TEST_STEPS := test-cpp test-exports test-r
.PHONY: all deps deps-r install demo test test-cpp test-exports test-r clean
all: install

# Each file in mk/ adds its targets and may append to TEST_STEPS; read here,
# before the test rule expands TEST_STEPS.
-include $(wildcard mk/*.mk)

# deps after deps-r, so that under make -j two apt-get runs never collide.
deps: deps-r
	@tools/ensure-deps $(DEPS_FLAGS) $(NEEDS) --optional $(OPTIONAL_NEEDS)

deps-r:
	@tools/ensure-deps $(DEPS_FLAGS) $(R_NEEDS)

$(RLIB)/tolvane/DESCRIPTION: $(PKG_SOURCES) | deps-r
	@mkdir -p $(RLIB)
	R CMD INSTALL --preclean --clean --no-test-load -l $(RLIB) . >$(abspath $(BUILD))/install.log 2>&1 \
	  || { cat $(abspath $(BUILD))/install.log; exit 1; }
	@echo "installed tolvane into $(RLIB)"

install: $(RLIB)/tolvane/DESCRIPTION

demo: install
	$(RSCRIPT) demo/cox_fit.R

test: $(TEST_STEPS)
	@echo "all test suites passed"

test-cpp: deps
	cmake -S tests/cpp -B $(CPPBUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(CPPBUILD) -j $(JOBS)
	cd $(CPPBUILD) && ctest --output-on-failure -j $(JOBS)

test-exports: deps install
	tools/check-exports $(RLIB)/tolvane/libs/tolvane.so
	tools/check-libraries $(RLIB)/tolvane/libs
	tools/check-guard

test-r: deps install
	cd tests/testthat && $(RSCRIPT) ../run-testthat.R

clean:
	rm -rf $(BUILD) src/*/*.o src/*.o src/*.so
