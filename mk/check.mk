# make check: R CMD build, then R CMD check --as-cran on the tarball (no
# manual: no LaTeX here; no queries to CRAN: no network). Fails on any ERROR
# or WARNING; the NOTEs left are explained in docs/development.md.
# checkbashisms (Debian's devscripts) lets R check configure and cleanup for
# bashisms; without it R warns, and that WARNING fails the check too.
CHECKDIR := $(abspath $(BUILD))/check

NEEDS += checkbashisms
.PHONY: check
check: deps
	rm -rf $(CHECKDIR) && mkdir -p $(CHECKDIR)
	cd $(CHECKDIR) && R CMD build --no-build-vignettes $(CURDIR)
	cd $(CHECKDIR) && _R_CHECK_CRAN_INCOMING_REMOTE_=false \
	  R CMD check --as-cran --no-manual tolvane_*.tar.gz
	@tools/check-log-errors $(CHECKDIR)/tolvane.Rcheck/00check.log \
	  || { echo "make check: R CMD check reported the ERROR or WARNING above"; exit 1; }
	@echo "make check: no ERROR, no WARNING"
TEST_STEPS += check
