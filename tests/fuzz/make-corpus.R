# Writes the seed corpus of the fuzz targets (corpus/<target>/<case>) in the
# byte format that fuzz_input.h decodes. Run from tests/fuzz:
#   Rscript --vanilla make-corpus.R
# The seeds are the small hand-checkable cases; the fuzzer mutates from them.

u8 <- function(...) as.raw(c(...))
special <- c(zero = 0, negzero = 1, one = 2, nan = 6, nanpayload = 8, inf = 10, neginf = 11,
             max = 12, denorm = 16, eta710 = 20, eta800 = 21, etam800 = 24)

# counts: 0 .. max as a byte; -1 and the most negative int from the top bytes
cnt <- function(n) if (n == -1) u8(0xF8) else if (n == -2^31) u8(0xFD) else u8(n)
# a multiple of 1/8 in -16 .. 15.875, or a named special value
real <- function(v) {
  if (v %in% names(special)) return(u8(special[[v]]))
  k <- as.integer(as.numeric(v) * 8)
  stopifnot(k / 8 == as.numeric(v), k >= -128, k <= 127)
  u8(0x40, if (k < 0) k + 256 else k)
}
# a multiple of 1/1000 in -32.768 .. 32.767 (decimal data, inexact products)
decimals <- function(...) {
  k <- round(c(...) * 1000)
  stopifnot(abs(k) < 32768)
  do.call(c, lapply(k %% 65536, function(w) u8(0xA0, w %% 256, w %/% 256)))
}
reals <- function(...) do.call(c, lapply(unlist(list(...)), real))
status_code <- c("0" = 0, "1" = 1, "-0" = 4, "2" = 5, "-1" = 6, "0.5" = 7)
statuses <- function(...) {
  do.call(c, lapply(c(...), function(s)
    if (s == "nan") u8(0xC0, special[["nan"]]) else u8(status_code[[s]])))
}
# draws: only their order matters to the sampler; ties stay ties
draws <- function(...) as.raw(rbind(0x20 + round(c(...) * 200), 0))
lo_hi <- function(lo, width) {
  w <- if (lo < 0) lo + 2^32 else lo
  c(as.raw(w %/% 256^(0:3) %% 256), u8(if (is.na(width)) 0xFF else width + 16))
}

seed <- function(target, name, bytes) {
  dir.create(file.path("corpus", target), recursive = TRUE, showWarnings = FALSE)
  writeBin(bytes, file.path("corpus", target, name))
}

# Kernels: n, p, beta (beta1 and beta2 for likscore_lik), status, offset
# (not for likscore_lik), xmat, initial output.
kernel_seeds <- function(target, paired, out_len) {
  k <- function(n, p, beta, status, offset, x, out, beta2 = beta) {
    c(cnt(n), cnt(p), beta, if (paired) beta2, status, if (!paired) offset, x, out(out_len(p)))
  }
  zeros <- function(len) reals(rep(0, max(len, 0)))
  seed(target, "worked-example",
       k(3, 2, reals(0.5, -1), statuses("1", "0", "1"), reals(0.25, 0, 0),
         reals(1, 2, 3, 0, 1, 0), zeros, beta2 = reals(-0.5, 1)))
  seed(target, "overflow-accumulate",
       k(4, 1, reals(1), statuses("1", "0", "1", "1"), reals(0, 0, 0, 0),
         reals(0, 1, "eta710", 0.5), function(len) reals(rep(5, len))))
  seed(target, "underflow-last",
       k(3, 1, reals(0.25), statuses("1", "1", "0"), reals(0, 0, "etam800"),
         reals(1, 0, 1), zeros))
  seed(target, "no-covariates", k(2, 0, NULL, statuses("1", "1"), reals(0, 0), NULL, zeros))
  seed(target, "specials-weights",
       k(5, 3, reals(0.5, "negzero", -2), statuses("2", "-0", "-1", "0.5", "nan"),
         reals(0, "denorm", 1, 0, -1),
         reals(1, "nan", 0, -1, 2, "inf", 0, 1, 1, 0, 3, "max", -4, 0.125, 1),
         function(len) reals(c("nanpayload", rep(0, len - 1)))))
  seed(target, "decimal-data",
       k(4, 2, decimals(0.731, -1.204), statuses("1", "1", "0", "1"),
         decimals(0.1, 0, -0.3, 0.05), decimals(1.3, 0.2, -0.7, 2.9, 0.41, 1.9, 0, -0.6),
         zeros, beta2 = decimals(-0.25, 0.333)))
  seed(target, "no-rows", k(-1, 2, reals(1, 2), NULL, NULL, NULL, zeros))
}
kernel_seeds("par_lik", FALSE, function(p) 1)
kernel_seeds("score_lik", FALSE, function(p) p)
kernel_seeds("info_lik", FALSE, function(p) p * p)
kernel_seeds("likscore_lik", TRUE, function(p) 2 * p + 2)
kernel_seeds("newton_pass", FALSE, function(p) 1 + p + p * p)
# newton_pass reads a layout after the initial output: a mode (0 none, 1
# strata, 2 tie groups and strata), flags (1 Efron, 2 case weights), a byte
# for each row but the last (1 ends a group there, 2 a stratum), the weights.
worked <- readBin(file.path("corpus", "newton_pass", "worked-example"), "raw", 1000)
seed("newton_pass", "strata", c(worked, u8(1, 0, 2, 0)))
seed("newton_pass", "efron-weighted-ties", c(worked, u8(2, 3, 0, 3), reals(2, 1, 0.5)))
seed("newton_pass", "breslow-one-group", c(worked, u8(2, 0, 0, 0)))

# adapt_cens: n, status, items, arranged on entry, draws.
items <- reals(10, 11, 12, 13, 14)
seed("adapt_cens", "three-censored",
     c(cnt(5), statuses("0", "1", "0", "0", "0"), items, reals(0, 0, 0, 0, 0),
       draws(0.9, 0.8, 0.1, 0.7, 0.6, 0.5, 0.4, 0.45, 0.3, 0.2)))
seed("adapt_cens", "signed-zero-nan-status",
     c(cnt(5), statuses("-0", "nan", "0", "2", "0"), items, reals(0, 0, 0, 0, 0),
       draws(0.9, 0.8, 0.7, 0.6, 0.1, 0.5, 0.2, 0.45)))
seed("adapt_cens", "all-censored-payloads",
     c(cnt(6), statuses("0", "0", "0", "0", "0", "0"),
       reals("nanpayload", "negzero", "inf", 1, "denorm", "nan"), reals(1, 1, 1, 1, 1, 1)))
seed("adapt_cens", "one-position", c(cnt(1), statuses("0"), reals(7), reals(0)))
seed("adapt_cens", "most-negative-n", cnt(-2^31))

# my_sam: lo (4 bytes), width + 16 (0xFF: hi = INT_MIN), draws.
seed("my_sam", "smallest-last", c(lo_hi(3, 4), draws(0.5, 0.3, 0.3, 0.9, 0.1)))
seed("my_sam", "first-of-ties", c(lo_hi(3, 4), draws(0.5, 0.2), u8(0x10), draws(0.9, 0.4)))
seed("my_sam", "nan-draw", c(lo_hi(0, 2), u8(0x00), draws(0.7, 0.9)))
seed("my_sam", "negative-bounds", c(lo_hi(-3, 2), draws(0.9, 0.8, 0.95)))
seed("my_sam", "empty-range", lo_hi(5, -1))
seed("my_sam", "hi-most-negative", lo_hi(2^31 - 1, NA))
