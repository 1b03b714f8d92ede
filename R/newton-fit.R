# The Newton-Raphson fit on the rows of fit_rows(), from the initial values
# to the variance, in one compiled call (src/fit/newton_fit.h): each point
# tried costs one backward pass over the rows, all strata in one call, which
# gives the log-likelihood, the score and the information there together; a
# step that is accepted has its information already, and a halving costs one
# pass. No R code runs per iteration, so that a small fit costs little more
# than its passes.
#
# The iteration is the classic one: from an accepted point, try the full
# step; if the log-likelihood fell, halve the step and count the try as an
# iteration; stop when a full (not halved) step changes the log-likelihood
# by a relative amount of at most eps. Before it, the columns' roles are
# judged on the information at the start (estimable, constant,
# uninformative, collinear, as column_roles.h describes).

# `rows` from fit_rows(), with `counting` from counting_layout() for
# counting-process data (each point then one counting_pass()), `init` p
# doubles, `control` from cox_control().
# Returns list(end, at_zero, roles, coefficients, loglik, score, iter, var,
# wald.test, infinite, first, halvings), as src/call/newton_fit_call.cpp
# describes them.
newton_fit <- function(rows, init, control) {
  # see laid_out_rows() for why the routine is passed by its address
  .Call(C_newton_fit$address, rows$rows, control$threads, init, rows$constant, rows$spread,
        control, rows$counting)
}

# The names of the roles' codes of column_roles.h.
column_role_names <- c("estimable", "constant", "uninformative", "collinear")
