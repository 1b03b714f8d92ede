# From a model formula to the pieces of a Cox model: the Surv response,
# the covariate matrix (model.matrix without its intercept column, so that
# factors get their usual contrasts), the offset and the strata.

cox_terms <- function(formula) {
  if (!inherits(formula, "formula")) {
    stop_arg("'formula' must be a formula such as Surv(time, status) ~ x1 + x2, not %s",
             kind_of(formula))
  }
  # Surv() and strata() resolve even when survival is not attached.
  env <- new.env(parent = environment(formula) %||% globalenv())
  env$Surv <- survival::Surv
  env$strata <- survival::strata
  formula <- plain_strata(formula)
  environment(formula) <- env
  terms(formula, specials = "strata")
}

# survival::strata(g) as strata(g), so that terms() sees the special.
plain_strata <- function(expr) {
  if (!is.call(expr)) return(expr)
  if (identical(expr[[1L]], quote(survival::strata))) expr[[1L]] <- quote(strata)
  for (i in seq_along(expr)[-1L]) if (!is.null(expr[[i]])) expr[[i]] <- plain_strata(expr[[i]])
  expr
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The response as times and 0/1 statuses.
cox_response <- function(mf) {
  y <- model.response(mf)
  if (!inherits(y, "Surv")) {
    stop_arg("the response must be a survival time, Surv(time, status), not %s", kind_of(y))
  }
  if (!identical(attr(y, "type"), "right")) {
    stop_arg("the response must be right-censored, Surv(time, status); type \"%s\" is not supported",
             attr(y, "type"))
  }
  list(time = as.double(y[, "time"]), status = as.double(y[, "status"]))
}

# Splits the terms into strata() terms (returned as one factor) and the rest.
cox_strata <- function(terms, mf) {
  specials <- attr(terms, "specials")$strata
  if (!length(specials)) return(list(terms = terms, strata = NULL))
  in_term <- colSums(attr(terms, "factors")[specials, , drop = FALSE]) > 0
  if (any(attr(terms, "order")[in_term] > 1L)) {
    stop_arg("strata() terms cannot appear in interactions")
  }
  strata <- if (length(specials) == 1L) mf[[specials]] else interaction(mf[specials], drop = TRUE)
  list(terms = terms[-which(in_term)], strata = as.integer(factor(strata)))
}

# The model matrix with its intercept column (dropped later, in the one copy
# that also sorts the rows) and which columns are covariates.
cox_model_matrix <- function(terms, mf) {
  attr(terms, "intercept") <- 1L
  x <- model.matrix(terms, mf)
  bad <- nonfinite_cell(x)
  if (!is.null(bad)) {
    stop_arg("covariate '%s' has %s in row \"%s\" of the data", colnames(x)[bad$col],
             bad$what, row.names(mf)[bad$row])
  }
  assign <- attr(x, "assign")
  cols <- which(assign != 0L)
  dimnames(x) <- list(NULL, colnames(x))  # row names would be copied with every row
  list(x = x, cols = cols, names = colnames(x)[cols], assign = assign[cols],
       contrasts = attr(x, "contrasts"))
}
