# From a model formula to the pieces of a Cox model: the model frame, and
# what is read from it: the Surv response, the covariate matrix
# (model.matrix without its intercept column, so that factors get their
# usual contrasts), the offset, the case weights, the strata and the
# clusters of cluster() terms.

# `data` (which may be missing) is read only when the formula has a '.', for
# the names of the columns it stands for.
cox_terms <- function(formula, data) {
  if (!inherits(formula, "formula")) {
    stop_arg("'formula' must be a formula such as Surv(time, status) ~ x1 + x2, not %s",
             kind_of(formula))
  }
  # Surv(), strata() and tt() resolve even when survival is not attached.
  env <- new.env(parent = environment(formula) %||% globalenv())
  env$Surv <- surv_response
  env$strata <- survival::strata
  env$tt <- function(x) x  # tt(x) reads x; the transform is applied to the expansion
  if ("::" %in% all.names(formula)) {
    formula <- plain_specials(formula, c("strata", "cluster", "tt", unsupported_specials))
  }
  environment(formula) <- env
  terms <- terms(formula, specials = c("strata", "cluster", "tt", unsupported_specials),
                 data = dot_columns(formula, data))
  refuse_specials(terms)
  warn_response_on_right(formula)
  terms
}

# survival's Surv(), as the formulas of cox_fit() call it: the same object,
# made in one compiled pass where Surv(time, status) would only copy its
# two plain vectors (src/call/surv_response_call.cpp), without Surv()'s
# vectors of n made on the way; else Surv() itself, on the arguments given
# (already evaluated: each is passed on by its name here, so that a missing
# one stays missing for Surv() and takes its default).
surv_response <- function(time, time2, event, type, origin) {
  given <- c(time = !missing(time), time2 = !missing(time2), event = !missing(event),
             type = !missing(type), origin = !missing(origin))
  if (identical(unname(given), c(TRUE, TRUE, FALSE, FALSE, FALSE))) {
    y <- .Call(C_surv_response$address, time, time2)
    if (!is.null(y)) return(y)
  }
  arguments <- names(given)[given]
  eval(as.call(c(quote(survival::Surv), stats::setNames(lapply(arguments, as.name), arguments))))
}

# As coxph warns: a covariate made of the response's own variables (the
# time, say) explains the response by itself.
warn_response_on_right <- function(formula) {
  if (length(formula) < 3L) return(invisible())
  if (length(intersect(all.vars(formula[[2L]]), all.vars(formula[[3L]])))) {
    warning("a variable appears on both the left and right sides of the formula", call. = FALSE)
  }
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

# The Surv response, checked: its times and statuses finite. Surv() reads
# integer64 (bit64) times and statuses as the raw bits of their doubles, so
# those are refused; na.action = na.pass can leave missing values, which are
# named by row.
cox_response <- function(mf) {
  y <- model.response(mf)
  if (!inherits(y, "Surv")) {
    stop_arg("the response must be a survival time, Surv(time, status), not %s", kind_of(y))
  }
  refuse_response_type(attr(y, "type"))
  # the response as written, for the messages only
  response <- function() deparse1(attr(attr(mf, "terms"), "variables")[[2L]])
  for (input in attr(y, "inputAttributes")) {
    if ("integer64" %in% input$class) {
      stop_arg("the response %s has an integer64 (bit64) argument, which Surv() reads as raw bits: convert it with as.numeric() first",
               response())
    }
  }
  # the Surv matrix is read as it is (unclass() would copy it)
  check_finite_columns(y, function(k, i, what) {
    values <- unclass(y)
    sprintf("the response %s has %s %s in row \"%s\" of the data", response(),
            if (is.na(values[i, k])) "a missing" else "an infinite", colnames(values)[k],
            row.names(mf)[i])
  })
  y
}

# Every value of `x` (a double matrix or a list of double columns) finite,
# else the error that message(column, row, what) gives for the first that is
# not, `what` as check_finite() says it. One compiled sweep of comparisons
# (src/fit/finite_values.h), where is.finite(sum()) would sum every column
# in long double.
check_finite_columns <- function(x, message) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  at <- .Call(C_first_not_finite$address, x)
  if (is.null(at)) return(invisible())
  k <- at[[1L]]
  check_finite(if (is.list(x)) x[[k]] else x[, k], function(i, what) message(k, i, what))
}

# Splits the terms into strata() terms (returned as one factor, `strata`)
# and the terms of the model matrix (`terms`), less the strata terms
# (`dropped`) or, when a strata() term is in an interaction, all of them, of
# whose columns those of the strata terms are `left_out`.
cox_strata <- function(terms, mf) {
  specials <- attr(terms, "specials")$strata
  if (!length(specials)) return(list(terms = terms, strata = NULL))
  in_term <- colSums(attr(terms, "factors")[specials, , drop = FALSE]) > 0
  # na.action = na.pass can leave a row without a stratum
  for (k in specials) {
    missing_row <- which(is.na(mf[[k]]))
    if (length(missing_row)) {
      stop_arg("'%s' has a missing value in row \"%s\" of the data", names(mf)[k],
               row.names(mf)[missing_row[1L]])
    }
  }
  strata <- if (length(specials) == 1L) mf[[specials]] else interaction(mf[specials], drop = TRUE)
  strata <- stratum_codes(strata)
  if (any(attr(terms, "order")[in_term] > 1L)) {
    # as coxph codes strata in interactions (one slope per stratum): the
    # model matrix of every term, less the columns of the strata() terms
    # themselves
    main <- which(in_term & attr(terms, "order") == 1L)
    return(list(terms = terms, strata = strata, dropped = integer(0), left_out = main))
  }
  list(terms = terms[-which(in_term)], strata = strata, dropped = which(in_term),
       left_out = integer(0))
}

# coxph's assign of its model matrix: the columns' terms numbered among all
# the terms, those `dropped` from the matrix's terms included.
frame_assign <- function(assign, dropped) {
  if (!length(dropped)) return(assign)
  for (term in sort(dropped)) assign <- assign + (term <= assign)
  assign
}

# The covariates: the model frame's own columns where every term is a
# numeric variable (covariate_columns()), else the model matrix without its
# intercept column. The matrix is made with an intercept column, so that
# factors get their usual contrasts, unless every covariate is numeric: the
# columns are then the same without it (no copy to drop the column).
# model.matrix() would copy the raw bits of integer64 (bit64) columns: they
# are converted by value first.
cox_model_matrix <- function(terms, mf, left_out = integer(0)) {
  for (k in which(vapply(mf, inherits, logical(1), "integer64"))) {
    mf[[k]] <- integer64_values(mf[[k]], sprintf("covariate '%s'", names(mf)[k]))
  }
  columns <- covariate_columns(terms, mf)
  if (!is.null(columns)) {
    return(list(x = columns, names = names(columns), assign = seq_along(columns), contrasts = NULL))
  }
  attr(terms, "intercept") <- as.integer(!all_numeric(terms, mf))
  x <- model.matrix(terms, mf)
  check_finite_columns(x, function(k, i, what) {
    sprintf("covariate '%s' has %s in row \"%s\" of the data", colnames(x)[k], what,
            row.names(mf)[i])
  })
  assign <- attr(x, "assign")
  cols <- which(!assign %in% c(0L, left_out))
  contrasts <- attr(x, "contrasts")
  dimnames(x) <- list(NULL, colnames(x))  # row names would be copied with every row
  if (length(cols) != ncol(x)) x <- x[, cols, drop = FALSE]
  list(x = x, names = colnames(x), assign = assign[cols], contrasts = contrasts)
}

# Where every covariate term is a numeric vector of the model frame (no
# factor, interaction or matrix term), the model matrix would be those
# columns side by side: they are used as they are, a list of double vectors
# named by their terms (integer ones converted), checked finite. NULL
# otherwise.
covariate_columns <- function(terms, mf) {
  labels <- attr(terms, "term.labels")
  if (!length(labels) || any(attr(terms, "order") != 1L) || !all(labels %in% names(mf))) {
    return(NULL)
  }
  plain <- function(v) is.numeric(v) && !is.object(v) && is.null(dim(v))
  frame_columns <- .subset(mf, labels)  # the columns, without [.data.frame's checks
  if (!all(vapply(frame_columns, plain, logical(1)))) return(NULL)
  columns <- lapply(frame_columns, function(v) if (is.double(v) && is.null(attributes(v))) v else as.vector(v, "double"))
  check_finite_columns(columns, function(k, i, what) {
    sprintf("covariate '%s' has %s in row \"%s\" of the data", labels[k], what, row.names(mf)[i])
  })
  columns
}

# The covariates of a fit as one matrix (its columns named), from a matrix
# or from a list of columns.
covariate_matrix <- function(x) {
  if (is.matrix(x)) return(x)
  matrix(unlist(x, use.names = FALSE), ncol = length(x), dimnames = list(NULL, names(x)))
}

# Whether every variable of the covariate terms is numeric (a vector or a
# matrix), so that no term has contrasts; FALSE when there is no covariate.
all_numeric <- function(terms, mf) {
  factors <- attr(terms, "factors")
  if (!length(factors)) return(FALSE)
  classes <- vapply(mf[rownames(factors)[rowSums(factors) > 0]], stats::.MFclass, "")
  all(classes == "numeric" | startsWith(classes, "nmatrix."))
}

# The offset() terms added up, one finite number per row; a bad value is
# named by its row of the data, as a covariate's is.
cox_offset <- function(mf) {
  offset <- model.offset(mf)
  if (is.null(offset)) return(NULL)
  data <- numeric_data(offset, "the offset")
  # offset(eta) with eta a one-column matrix, as coxph takes it
  if (length(dim(data)) == 2L && ncol(data) == 1L) dim(data) <- NULL
  if (is.null(data) || !is_vector_shaped(data) || length(data) != nrow(mf)) {
    stop_arg("the offset must be one number per row of the data, not %s", kind_of(offset))
  }
  data <- as.double(data)
  check_finite(data, function(i, what) {
    sprintf("the offset has %s in row \"%s\" of the data", what, row.names(mf)[i])
  })
  data
}

# The model.frame() call for the call of cox_fit, with the model's terms.
# Without an na.action of the call (nor, when `default_na`, of the data)
# model.frame() takes the one of options(), na.omit by default, which takes
# every row of the frame again (a copy of every column) even when no value
# is missing: it is handed the frame only when a value is missing.
frame_call <- function(call, terms, default_na = TRUE) {
  arguments <- c("formula", "data", "weights", "subset", "na.action", "cluster", "id")
  mf <- call[c(1L, match(arguments, names(call), 0L))]
  mf[[1L]] <- quote(stats::model.frame)
  mf$formula <- terms
  option <- getOption("na.action")
  if (is.null(mf$na.action) && default_na && !is.null(option)) {
    mf$na.action <- when_missing(option)
  }
  mf
}

# The na.action `na_action` (a function or its name), applied only to a
# frame with a missing value; a frame without one is returned as it is, as
# na.omit, na.exclude and na.fail return it (but without the copy).
when_missing <- function(na_action) {
  if (is.character(na_action)) {
    na_action <- get(na_action, mode = "function", envir = asNamespace("stats"))
  }
  # a Surv column's anyNA() is its is.na() method's, which forms rowSums() of
  # is.na() of every element: its values are read as they are
  missing_in <- function(v) is.atomic(v) && anyNA(if (inherits(v, "Surv")) unclass(v) else v)
  function(object, ...) {
    if (any(vapply(object, missing_in, logical(1)))) {
      na_action(object, ...)
    } else {
      object
    }
  }
}

# The response, checked, with times that differ only by rounding error
# merged as coxph merges them (merged_times()) when `timefix`. Rows of
# weight 0 take no part: their times neither merge nor link others. With
# `merged_by_fit`, right-censored times are left as they are, for the fit to
# merge as it sorts its rows (cox_fit_checked(merge = TRUE)), which saves a
# sort of them here; fitted_response() then puts the merged times in.
cox_surv <- function(mf, timefix, weights = NULL, merged_by_fit = FALSE) {
  y <- cox_response(mf)
  if (!timefix) return(y)
  rows <- positive_rows(weights)
  if (identical(attr(y, "type"), "counting")) return(merged_intervals(y, rows))
  if (merged_by_fit) return(y)
  fitted_response(y, NULL, weights)
}

# The right-censored response with its times merged: those the fit was
# fitted on (`fit_time`), or, NULL (a fit that sorted no rows, as one
# without events), merged here.
fitted_response <- function(y, fit_time, weights) {
  time <- as.double(unclass(y)[, "time"])
  merged <- fit_time %||% merged_times(time, positive_rows(weights))
  if (!identical(merged, time)) y[, "time"] <- merged
  y
}

# Counting-process intervals with near-equal times merged over the starts
# and stops together, as aeqSurv() merges them (over the rows `rows`, NULL:
# all); an interval that merging leaves empty is an error, as there.
merged_intervals <- function(y, rows = NULL) {
  n <- nrow(y)
  ends <- as.double(y[, c("start", "stop")])
  merged <- merged_times(ends, if (!is.null(rows)) c(rows, n + rows))
  if (identical(merged, ends)) return(y)
  empty <- which(merged[seq_len(n)] >= merged[n + seq_len(n)])
  if (length(empty)) {
    stop_arg("the interval of row %.0f is (%s, %s], of length 0 once times that differ only by rounding are merged (cox_control(timefix = FALSE) keeps them apart)",
             empty[1L], format(y[empty[1L], "start"]), format(y[empty[1L], "stop"]))
  }
  y[, "start"] <- merged[seq_len(n)]
  y[, "stop"] <- merged[n + seq_len(n)]
  y
}

# The case weights: NULL when there are none, else finite and not negative.
cox_weights <- function(mf) {
  weights <- model.weights(mf)
  if (is.null(weights)) return(NULL)
  data <- numeric_data(weights, "'weights'")
  if (is.null(data) || !is_vector_shaped(data)) {
    stop_arg("'weights' must be a numeric vector, not %s", kind_of(weights))
  }
  weights <- as.double(data)
  check_finite(weights, function(i, what) {
    sprintf("'weights' has %s in row \"%s\" of the data", what, row.names(mf)[i])
  })
  negative <- which(weights < 0)
  if (length(negative)) {
    stop_arg("'weights' must not be negative, but is %s in row \"%s\" of the data",
             format(weights[negative[1L]]), row.names(mf)[negative[1L]])
  }
  weights
}

# The strata as coxph keeps them: survival's strata() of the strata terms'
# variables, labelled "name=level".
strata_labels <- function(terms, mf) {
  strata <- attr(terms, "specials")$strata
  if (length(strata) == 1L) mf[[strata]] else survival::strata(mf[strata], shortlabel = TRUE)
}

# The terms without their cluster() term, and the cluster expression (NULL
# when there is none), for model.frame() to evaluate as coxph does, as its
# `cluster` argument.
split_cluster <- function(terms) {
  at <- attr(terms, "specials")$cluster
  if (!length(at)) return(list(terms = terms, cluster = NULL))
  if (length(at) > 1L) stop_arg("a formula may have only one cluster() term")
  factors <- attr(terms, "factors")
  if (any(factors[at, ] > 0 & attr(terms, "order") > 1L)) {
    stop_arg("cluster() terms cannot appear in interactions")
  }
  label <- rownames(factors)[at]
  kept <- setdiff(attr(terms, "term.labels"), label)
  offsets <- rownames(factors)[attr(terms, "offset")]
  formula <- reformulate(c(kept, offsets) %||% "1", response = terms[[2L]],
                         intercept = attr(terms, "intercept"), env = environment(terms))
  list(terms = terms(formula, specials = names(attr(terms, "specials"))),
       cluster = attr(terms, "variables")[[at + 1L]][[2L]])
}

# The call as coxph records a cluster() term: as the argument `cluster`, the
# formula without the term, so that model.frame() of the fit finds the same
# rows; `cluster` is the term's expression (NULL for none). A call that
# gives the same clusters both ways (update() adding the term to a fit made
# with the argument) is that call; given different ones, the argument is
# taken and the term ignored, as coxph takes it, with a warning.
cluster_call <- function(call, cluster, terms) {
  if (is.null(cluster)) return(call)
  if (is.null(call$cluster)) {
    call$cluster <- cluster
  } else if (!identical(call$cluster, cluster)) {
    warning("clusters given both as a cluster() term and as 'cluster': the cluster() term is ignored",
            call. = FALSE)
  }
  call$formula <- stats::formula(terms)
  call
}

# Cluster numbers 1 ... K of the rows (in the order of the clusters' sorted
# ids, as coxph numbers them; integer ids in 1 .. n as they are), each row its own cluster when the variance is
# robust without cluster() or id, or NULL when it is not robust. As in
# coxph, the subjects of `id` are the clusters when there is no cluster(),
# and `robust` is TRUE by default with clusters, with weights that are not
# whole, or with a subject of several events; `status` is the rows' event
# indicator.
cluster_ids <- function(mf, status, weights, default, robust) {
  # model.extract() without the names it gives, which nothing reads
  cluster <- .subset2(mf, "(cluster)")
  id <- .subset2(mf, "(id)")
  if (default) {
    robust <- length(cluster) > 0L || (!is.null(weights) && any(weights != floor(weights))) ||
      (length(id) > 0L && anyDuplicated(id[status == 1]) > 0L)
  } else {
    robust <- as_flag(robust, "robust")
  }
  if (!robust) {
    if (length(cluster)) {
      warning("cluster() with robust = FALSE: the clusters are not used", call. = FALSE)
    }
    return(NULL)
  }
  if (!length(cluster) && length(id)) cluster <- id
  if (!length(cluster)) return(seq_len(nrow(mf)))
  if (anyNA(cluster)) {
    stop_arg("the cluster has a missing value in row \"%s\" of the data",
             row.names(mf)[which(is.na(cluster))[1L]])
  }
  if (is.factor(cluster)) return(as.integer(cluster))
  # whole-number ids from 1 to at most the number of rows serve as they are
  # (a number no row has is a cluster without rows, which adds nothing),
  # sparing the sort that numbers the others
  if (is.integer(cluster) && min(cluster) >= 1L && max(cluster) <= length(cluster)) return(cluster)
  dense_codes(cluster)
}

# Numbers 1 .. K of the distinct values of `v`, in the order of the sorted
# values (as match(v, sort(unique(v))) numbers them), from one radix order:
# at a million rows some five times as fast as match() over unique().
dense_codes <- function(v) {
  ord <- order(v, method = "radix")
  sorted <- v[ord]
  codes <- integer(length(v))
  codes[ord] <- cumsum(c(TRUE, sorted[-1L] != sorted[-length(sorted)]))
  codes
}
