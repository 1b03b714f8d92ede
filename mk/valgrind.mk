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
# times slower.

VALGRIND_OUT := $(abspath $(BUILD))/valgrind
VALGRIND_SUPPRESSIONS ?=
VALGRIND := valgrind --tool=memcheck --track-origins=yes --leak-check=full \
            $(addprefix --suppressions=,$(abspath $(VALGRIND_SUPPRESSIONS))) \
            --xml=yes --xml-file=$(VALGRIND_OUT)/memcheck.%p.xml

DEB_PACKAGES += valgrind
.PHONY: valgrind

valgrind: install
	rm -rf $(VALGRIND_OUT) && mkdir -p $(VALGRIND_OUT)
	cd tests/testthat && R_LIBS=$(RLIB) R -d "$(VALGRIND)" --vanilla --no-echo -f ../run-testthat.R
	@awk '/<error>/ { inerr = 1; ours = 0; what = ""; fns = ""; nfn = 0 } \
	  inerr && /<kind>/ { gsub(/ *<\/?kind>/, ""); kind = $$0 } \
	  inerr && what == "" && /<(what|text)>/ { gsub(/ *<\/?(what|text)>/, ""); what = $$0 } \
	  inerr && /<obj>.*\/tolvane\.so<\/obj>/ { ours = 1 } \
	  inerr && /<fn>/ && nfn++ < 12 { gsub(/ *<\/?fn>/, ""); fns = fns "\n    " $$0 } \
	  /<\/error>/ { inerr = 0; if (ours) n_ours++; else n_other++; \
	                print "memcheck " (ours ? "[tolvane] " : "[elsewhere] ") kind ": " what fns } \
	  END { printf "valgrind: %d errors with a frame in tolvane, %d elsewhere\n", n_ours, n_other; \
	        exit n_ours + n_other > 0 }' $(VALGRIND_OUT)/memcheck.*.xml
