# Demo: a Cox model fitted to 100,000 simulated subjects with 10 covariates,
# about half of them censored, by tolvane's cox_fit and by survival::coxph
# (Breslow's method; the times have no ties), with the time each took.
suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})

set.seed(20261222)
n <- 100000L
p <- 10L
x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
true_beta <- round(seq(-0.5, 0.5, length.out = p), 2)
event <- rexp(n, exp(drop(x %*% true_beta)))
censor <- rexp(n, 1)
time <- pmin(event, censor)
# R's uniforms have 32 bits, so a few of 100,000 times coincide: nudge them
# apart, so that the data have no ties and Breslow's method is the reference.
while (any(dup <- duplicated(time))) time[dup] <- time[dup] * (1 + 1e-9)
d <- data.frame(time = time, status = as.numeric(event <= censor), x)
formula <- as.formula(paste("Surv(time, status) ~", paste(colnames(x), collapse = " + ")))

# The shortest of three runs of each, so that a busy machine disturbs less.
timed <- function(code) {
  code <- substitute(code)
  env <- parent.frame()
  seconds <- double(3L)
  for (i in seq_along(seconds)) seconds[i] <- system.time(value <- eval(code, env))[["elapsed"]]
  list(value = value, seconds = min(seconds))
}
ours <- timed(cox_fit(formula, d))
theirs <- timed(coxph(formula, d, ties = "breslow", control = coxph.control(timefix = FALSE)))

cat(sprintf("Cox model: n = %d subjects, p = %d covariates, %.1f%% censored\n\n",
            n, p, 100 * mean(d$status == 0)))
print(ours$value)

fit <- ours$value
ref <- theirs$value
se <- function(f) sqrt(diag(vcov(f)))
cat("\nBeside survival::coxph(ties = \"breslow\"):\n")
table <- data.frame(true = true_beta, cox_fit = coef(fit), coxph = coef(ref),
                    "rel.diff" = abs(coef(fit) / coef(ref) - 1),
                    "se.cox_fit" = se(fit), "se.coxph" = se(ref),
                    "se.rel.diff" = abs(se(fit) / se(ref) - 1), check.names = FALSE)
print(format(table, digits = 6), quote = FALSE)
cat(sprintf("\nlog-likelihood: cox_fit %.6f, coxph %.6f; iterations: %d and %d\n",
            fit$loglik[2], ref$loglik[2], fit$iter, ref$iter))
cat(sprintf("time (best of 3): cox_fit %.3f s, coxph %.3f s; cox_fit is %.1f times as fast\n",
            ours$seconds, theirs$seconds, theirs$seconds / ours$seconds))
