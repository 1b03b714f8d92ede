# What coxph fits and cox_fit does not, in one place: each is refused by
# name, with what to use instead, before anything is computed. The special
# terms are marked by terms() so that they are refused by name: read as
# covariates they would each get a coefficient of their own (a frailty's
# groups, a spline basis).

# coxph's special terms for penalised fits.
penalised_specials <- c("frailty", "frailty.gamma", "frailty.gaussian", "frailty.t", "ridge",
                        "pspline")

unsupported_specials <- penalised_specials

# Arguments of coxph that only serve what cox_fit does not fit: multi-state
# models.
unsupported_arguments <- c(istate = "multi-state models",
                           statedata = "multi-state models")

refuse_specials <- function(terms) {
  specials <- attr(terms, "specials")
  for (special in unsupported_specials) {
    at <- specials[[special]]
    if (!length(at)) next
    term <- paste(deparse(attr(terms, "variables")[[at[1L] + 1L]], width.cutoff = 500L),
                  collapse = " ")
    stop_arg("term '%s' is a penalised term, which cox_fit does not fit (of coxph's special terms it takes strata(), cluster() and offset()): use survival::coxph()",
             term)
  }
}

# `given`: the names of the arguments of the call.
refuse_arguments <- function(given) {
  used <- intersect(names(unsupported_arguments), given)
  if (length(used)) {
    stop_arg("argument '%s' serves %s, which cox_fit does not fit: use survival::coxph()",
             used[1L], unsupported_arguments[[used[1L]]])
  }
}

# A list of formulas describes a multi-state model.
refuse_formula_list <- function(formula) {
  if (is.list(formula) && !inherits(formula, "formula")) {
    stop_arg("a list of formulas describes a multi-state model, which cox_fit does not fit: use survival::coxph()")
  }
}

# `type`: the type of the Surv response.
refuse_response_type <- function(type) {
  switch(type,
         right = , counting = invisible(),
         mright = , mcounting = stop_arg(paste(
           "multi-state data (a Surv() response whose event is a factor) are not supported: use",
           "survival::coxph(), or fit each transition as a right-censored model")),
         stop_arg("the response must be right-censored, Surv(time, status), or counting-process data, Surv(start, stop, event); type \"%s\" is not supported",
                  type))
}

refuse_exact_ties <- function() {
  stop_arg(paste("ties = \"exact\" (the exact partial likelihood) is not supported: use",
                 "ties = \"efron\" (the default, which comes closest) or \"breslow\", or",
                 "survival::coxph(ties = \"exact\")"))
}
