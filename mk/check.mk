# make check: R CMD build, then R CMD check --as-cran on the tarball (no
# manual: no LaTeX here; no queries to CRAN: no network). Fails on any ERROR
# or WARNING; the NOTEs left are explained in the README. One WARNING is the
# machine's, not the package's: without the checkbashisms script (Debian's
# devscripts) R cannot check configure and cleanup for bashisms. When the
# script is missing that WARNING alone is let through, with a notice.
CHECKDIR := $(abspath $(BUILD))/check

.PHONY: check
check: deps
	rm -rf $(CHECKDIR) && mkdir -p $(CHECKDIR)
	cd $(CHECKDIR) && R CMD build --no-build-vignettes $(CURDIR)
	cd $(CHECKDIR) && _R_CHECK_CRAN_INCOMING_REMOTE_=false \
	  R CMD check --as-cran --no-manual tolvane_*.tar.gz
	@skip=0; command -v checkbashisms >/dev/null || { skip=1; \
	  echo "make check: checkbashisms is not installed (Debian package devscripts):" \
	       "configure and cleanup were not checked for bashisms"; }; \
	ALLOW_BASHISMS_WARNING=$$skip tools/check-log-errors $(CHECKDIR)/tolvane.Rcheck/00check.log \
	  || { echo "make check: R CMD check reported the ERROR or WARNING above"; exit 1; }
	@echo "make check: no ERROR, and no WARNING but the one above if checkbashisms is missing"
TEST_STEPS += check
