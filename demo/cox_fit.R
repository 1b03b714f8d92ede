# Demo: first a real data set with tied event times (survival's lung
# cancer data, times in days), fitted by tolvane's cox_fit and by
# survival::coxph with Efron's method (the default of both) and Breslow's;
# then a Cox model fitted to 100,000 simulated subjects with 10 covariates,
# about half of them censored, by both, with the time each took.
suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})

se <- function(f) sqrt(diag(vcov(f)))
side_by_side <- function(fit, ref) {
  data.frame(cox_fit = coef(fit), coxph = coef(ref), "rel.diff" = abs(coef(fit) / coef(ref) - 1),
             "se.cox_fit" = se(fit), "se.coxph" = se(ref),
             "se.rel.diff" = abs(se(fit) / se(ref) - 1), check.names = FALSE)
}

lung_model <- Surv(time, status) ~ age + sex + ph.ecog
lung_fit <- cox_fit(lung_model, data = lung)
deaths <- lung_fit$y[lung_fit$y[, "status"] == 1, "time"]
cat(sprintf("lung: %d patients, %d deaths at %d distinct times\n\n", lung_fit$n, lung_fit$nevent,
            length(unique(deaths))))
print(lung_fit)
for (ties in c("efron", "breslow")) {
  fit <- cox_fit(lung_model, data = lung, ties = ties)
  ref <- coxph(lung_model, data = lung, ties = ties)
  cat(sprintf("\nBeside survival::coxph(ties = \"%s\"):\n", ties))
  print(format(side_by_side(fit, ref), digits = 6), quote = FALSE)
  cat(sprintf("log-likelihood: cox_fit %.6f, coxph %.6f; iterations: %d and %d\n",
              fit$loglik[2], ref$loglik[2], fit$iter, ref$iter))
}
cat("\n")

set.seed(20261222)
n <- 100000L
p <- 10L
x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
true_beta <- round(seq(-0.5, 0.5, length.out = p), 2)
event <- rexp(n, exp(drop(x %*% true_beta)))
censor <- rexp(n, 1)
time <- pmin(event, censor)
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
# Breslow's method for both: R's uniforms have 32 bits, so a few of the
# 100,000 times coincide, and both group them the same way.
ours <- timed(cox_fit(formula, d, ties = "breslow"))
theirs <- timed(coxph(formula, d, ties = "breslow"))

cat(sprintf("Cox model: n = %d subjects, p = %d covariates, %.1f%% censored\n\n",
            n, p, 100 * mean(d$status == 0)))
print(ours$value)

fit <- ours$value
ref <- theirs$value
cat("\nBeside survival::coxph(ties = \"breslow\"):\n")
table <- cbind(true = true_beta, side_by_side(fit, ref))
print(format(table, digits = 6), quote = FALSE)
cat(sprintf("\nlog-likelihood: cox_fit %.6f, coxph %.6f; iterations: %d and %d\n",
            fit$loglik[2], ref$loglik[2], fit$iter, ref$iter))
cat(sprintf("time (best of 3): cox_fit %.3f s, coxph %.3f s; cox_fit is %.1f times as fast\n",
            ours$seconds, theirs$seconds, theirs$seconds / ours$seconds))
