# The settings of a fit (cox_control()), and a list of settings checked and
# completed with the defaults (as_control()).

cox_control <- function(eps = 1e-9, iter.max = 20L, toler.chol = .Machine$double.eps^0.75,
                        toler.inf = sqrt(eps), timefix = TRUE, threads = 1L) {
  # the defaults are checked once: a small fit would spend more time
  # checking them than fitting
  if (nargs() == 0L && !is.null(checked_controls$default)) return(checked_controls$default)
  single <- function(v) is.numeric(v) && length(v) == 1L && is.finite(v)
  positive <- function(v, name) {
    if (!single(v) || v <= 0) stop_arg("'%s' must be a single positive number", name)
    as.double(v)
  }
  if (!single(iter.max) || iter.max < 0 || iter.max > .Machine$integer.max ||
      iter.max != round(iter.max)) {
    stop_arg("'iter.max' must be a single whole number from 0 to %d", .Machine$integer.max)
  }
  # a tolerance relative to the largest information: 1 or more would leave
  # no covariate estimable
  if (!single(toler.chol) || toler.chol <= 0 || toler.chol >= 1) {
    stop_arg("'toler.chol' must be a single number between 0 and 1")
  }
  if (!single(threads) || threads < 1 || threads > .Machine$integer.max ||
      threads != round(threads)) {
    stop_arg("'threads' must be a single whole number from 1 to %d", .Machine$integer.max)
  }
  control <- list(eps = positive(eps, "eps"), iter.max = as.integer(iter.max),
                  toler.chol = as.double(toler.chol), toler.inf = positive(toler.inf, "toler.inf"),
                  timefix = as_flag(timefix, "timefix"), threads = as.integer(threads))
  if (nargs() == 0L) checked_controls$default <- control
  control
}

# coxph.control()'s settings that serve only penalised fits (the outer loop
# over the penalties' parameters): accepted, and ignored as coxph ignores
# them on a model without penalised terms.
penalised_settings <- "outer.max"

# cox_control() with every setting at its default, once made; and the last
# settings as_control() checked (`given`), with what it made of them
# (`checked`): resampling refits with the same settings each time.
checked_controls <- new.env(parent = emptyenv())

# A list of settings, as cox_control() or survival's coxph.control() makes
# them, checked and completed with the defaults.
as_control <- function(control) {
  if (is.list(control)) {
    if (identical(control, checked_controls$default)) return(control)
    if (identical(control, checked_controls$given)) return(checked_controls$checked)
  }
  if (!is.list(control)) {
    stop_arg("'control' must be a list of settings, as cox_control() or coxph.control() makes")
  }
  given <- names(control) %||% rep("", length(control))
  known <- names(formals(cox_control))
  unknown <- given[!given %in% c(known, penalised_settings)]
  if (length(unknown)) {
    stop_arg("'control' has unknown settings: %s (known: %s)",
             paste(ifelse(unknown == "", "(unnamed)", unknown), collapse = ", "),
             paste(known, collapse = ", "))
  }
  checked <- do.call(cox_control, control[given %in% known])
  checked_controls$given <- control
  checked_controls$checked <- checked
  checked
}

# The settings of a call of cox_fit: `control` (NULL when not given), or
# the settings given as further arguments (`settings`, the call's `...`,
# named `given`), their names partially matched as coxph matches them. The
# names are checked before any setting is evaluated, so that a misspelt
# argument is named as such.
call_control <- function(control, settings, given) {
  if (!length(given)) return(as_control(control %||% cox_control()))
  known <- c(names(formals(cox_control)), penalised_settings)
  full <- known[pmatch(given, known)]
  if (anyNA(full)) {
    stop_arg("unused argument(s) %s: the further arguments of cox_fit are the settings of cox_control() (%s)",
             paste(ifelse(given == "", "(unnamed)", given)[is.na(full)], collapse = ", "),
             paste(known, collapse = ", "))
  }
  if (!is.null(control)) {
    stop_arg("give the settings either as 'control' or as further arguments (here %s), not both",
             paste(given, collapse = ", "))
  }
  as_control(stats::setNames(settings, full))
}

