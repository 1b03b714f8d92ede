# From a model formula to the pieces of a Cox model: the Surv response,
# the covariate matrix (model.matrix without its intercept column, so that
# factors get their usual contrasts), the offset and the strata.

# Special terms of coxph that cox_fit does not fit. terms() marks them, so
# that they are refused by name: read as covariates they would each get a
# coefficient of their own (a frailty's groups, a spline basis).
unsupported_specials <- c("tt", "frailty", "frailty.gamma", "frailty.gaussian",
                          "frailty.t", "ridge", "pspline")

# `data` (which may be missing) is read only when the formula has a '.', for
# the names of the columns it stands for.
cox_terms <- function(formula, data) {
  if (!inherits(formula, "formula")) {
    stop_arg("'formula' must be a formula such as Surv(time, status) ~ x1 + x2, not %s",
             kind_of(formula))
  }
  # Surv() and strata() resolve even when survival is not attached.
  env <- new.env(parent = environment(formula) %||% globalenv())
  env$Surv <- survival::Surv
  env$strata <- survival::strata
  formula <- plain_specials(formula, c("strata", "cluster", unsupported_specials))
  environment(formula) <- env
  terms <- terms(formula, specials = c("strata", "cluster", unsupported_specials),
                 data = dot_columns(formula, data))
  refuse_specials(terms)
  terms
}

# survival::strata(g) as strata(g) (and so for the other specials), so that
# terms() sees the special.
plain_specials <- function(expr, specials) {
  if (!is.call(expr)) return(expr)
  head <- expr[[1L]]
  if (is.call(head) && identical(head[[1L]], quote(`::`)) &&
      identical(head[[2L]], quote(survival)) && as.character(head[[3L]]) %in% specials) {
    expr[[1L]] <- head[[3L]]
  }
  for (i in seq_along(expr)[-1L]) {
    if (!is.null(expr[[i]])) expr[[i]] <- plain_specials(expr[[i]], specials)
  }
  expr
}

# What a '.' on the right of the formula stands for, as terms() takes it: a
# frame without rows whose columns are those of `data`, less the variables of
# strata() and offset() terms (terms() leaves out the response's itself).
# NULL when there is no '.'.
dot_columns <- function(formula, data) {
  rhs <- formula[[length(formula)]]
  if (!"." %in% all.names(rhs)) return(NULL)
  if (missing(data) || is.null(data)) {
    stop_arg("'.' in the formula stands for the columns of 'data', but no 'data' was given")
  }
  columns <- setdiff(names(data) %||% colnames(data), special_variables(rhs, c("strata", "offset")))
  structure(rep(list(logical(0)), length(columns)), names = columns,
            row.names = integer(0), class = "data.frame")
}

# The variables that appear in calls of `functions` within `expr`.
special_variables <- function(expr, functions) {
  if (!is.call(expr)) return(character(0))
  if (is.name(expr[[1L]]) && as.character(expr[[1L]]) %in% functions) return(all.vars(expr))
  unique(unlist(lapply(as.list(expr)[-1L], special_variables, functions)))
}

refuse_specials <- function(terms) {
  used <- unlist(attr(terms, "specials")[unsupported_specials])
  if (length(used)) {
    term <- deparse(attr(terms, "variables")[[used[1L] + 1L]], width.cutoff = 500L)
    stop_arg("term '%s' is not supported: of coxph's special terms cox_fit takes only strata(), cluster() (and offset())",
             paste(term, collapse = " "))
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The response as times and 0/1 statuses.
cox_response <- function(mf) {
  y <- model.response(mf)
  if (!inherits(y, "Surv")) {
    stop_arg("the response must be a survival time, Surv(time, status), not %s", kind_of(y))
  }
  if (identical(attr(y, "type"), "counting")) {
    stop_arg(paste("counting-process data, Surv(start, stop, event), are not supported: the kernels'",
                   "risk set of a row is every row after it in time order, which cannot leave out",
                   "rows that have not yet entered"))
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

# The offset() terms added up, one finite number per row; a bad value is
# named by its row of the data, as a covariate's is.
cox_offset <- function(mf) {
  offset <- model.offset(mf)
  if (is.null(offset)) return(NULL)
  if (!is.numeric(offset) || !is_vector_shaped(offset) || length(offset) != nrow(mf)) {
    stop_arg("the offset must be one number per row of the data, not %s", kind_of(offset))
  }
  offset <- as.double(offset)
  bad <- first_nonfinite(offset)
  if (!is.null(bad)) {
    stop_arg("the offset has %s in row \"%s\" of the data", bad$what, row.names(mf)[bad$index])
  }
  offset
}
