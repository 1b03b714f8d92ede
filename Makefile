# tolvane: the two commands a new user runs are `make demo` and `make test`.
# Both install what is missing (as root through apt-get), build the package
# into a private library under build/ and leave the system's R untouched.

BUILD   ?= build
RLIB    := $(abspath $(BUILD))/rlib
RSCRIPT := R_LIBS=$(RLIB) Rscript --vanilla
CPPBUILD := $(abspath $(BUILD))/cpp
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

# What installing the package and running the demo need; the test suites
# need the rest (files in mk/ add theirs).
R_DEB_PACKAGES := r-base-dev r-cran-survival
DEB_PACKAGES := $(R_DEB_PACKAGES) r-cran-testthat r-cran-bench \
                cmake g++ googletest libgtest-dev libbenchmark-dev binutils

PKG_SOURCES := DESCRIPTION NAMESPACE $(wildcard R/*.R man/*.Rd) \
               configure $(wildcard src/Makevars.in src/*.cpp src/*/*.cpp src/*/*.h)

TEST_STEPS := test-cpp test-exports test-r
.PHONY: all deps deps-r install demo test test-cpp test-exports test-r clean
all: install

# Each file in mk/ adds its targets and may append to TEST_STEPS; read here,
# before the test rule expands TEST_STEPS.
-include $(wildcard mk/*.mk)

deps:
	@tools/ensure-deps $(DEB_PACKAGES)

deps-r:
	@tools/ensure-deps $(R_DEB_PACKAGES)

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

test-r: deps install
	cd tests/testthat && $(RSCRIPT) ../run-testthat.R

clean:
	rm -rf $(BUILD) src/*/*.o src/*.o src/*.so
