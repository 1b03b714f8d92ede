# make sanitize: the C++ tests built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build directory of their own. Every report
# is fatal (-fno-sanitize-recover=all, halt_on_error), so a clean run passes.
# The library keeps its own flags (-ffp-contract=off comes from the CMake
# project); only instrumentation is added.

SANITIZE_BUILD := $(abspath $(BUILD))/cpp-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all \
                  -fno-omit-frame-pointer -g -O1
# Leak checking on; a read through a dangling stack frame or a bad
# initialisation order is an error too.
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

NEEDS += clang clang-rt
TEST_STEPS += sanitize
.PHONY: sanitize

sanitize: deps
	cmake -S tests/cpp -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	$(SANITIZE_ENV) cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)
