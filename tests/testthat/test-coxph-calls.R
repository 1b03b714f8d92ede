# coxph calls as coxph users write them, on survival's data sets, run
# through both coxph and cox_fit (helper-coxph-calls.R): the two objects
# agree component by component, and so do survival's methods on them. One
# row a call; `skip` names what a row leaves out of the comparison.

coxph_calls <- list(
  # the tie method: its old name, and partial matching
  list(name = "method, the old name of ties",
       call = quote(coxph(Surv(time, status) ~ age + sex + ph.ecog, data = lung, method = "breslow"))),
  list(name = "ties partially matched",
       call = quote(coxph(Surv(time, status) ~ trt + karno + celltype, data = veteran, ties = "bre"))),
  # settings through ... and control
  list(name = "iter.max = 0 through ...",
       call = quote(coxph(Surv(time, status == 2) ~ age + edema + log(bili), data = pbc,
                          iter.max = 0, init = c(0.03, 0.5, 0.8)))),
  list(name = "eps through ...",
       call = quote(coxph(Surv(dtime, death) ~ age + meno + size + nodes, data = rotterdam,
                          eps = 1e-8))),
  list(name = "coxph.control() with a penalised-only setting",
       call = quote(coxph(Surv(futime, death) ~ age + sex + hgb, data = mgus2,
                          control = coxph.control(iter.max = 4, outer.max = 3, timefix = FALSE)))),
  # what the fit keeps
  # (anova.coxph fails on a stratified fit made with x = TRUE, looking for
  # an object it makes only without x or y)
  list(name = "x, y and model kept",
       call = quote(coxph(Surv(time, status) ~ rx + sex + age + strata(differ), data = colon,
                          subset = etype == 2, x = TRUE, y = TRUE, model = TRUE)),
       skip = "anova"),
  list(name = "y = FALSE",
       call = quote(coxph(Surv(futime, fustat) ~ age + resid.ds, data = ovarian, y = FALSE))),
  # centring, singular fits, subjects
  list(name = "nocenter = NULL centres every column",
       call = quote(coxph(Surv(time, status) ~ age + sex + ph.ecog, data = lung, nocenter = NULL))),
  list(name = "nocenter of other values",
       call = quote(coxph(Surv(time, status) ~ age + sex + ph.ecog, data = lung, nocenter = c(1, 2)))),
  list(name = "singular.ok = TRUE with an aliased column",
       call = quote(coxph(Surv(futime, fustat) ~ age + I(2 * age) + rx, data = ovarian,
                          singular.ok = TRUE))),
  list(name = "id: the robust variance by subject",
       call = quote(coxph(Surv(time, status) ~ rx + extent + node4, data = colon, id = id))),
  list(name = "id with robust = FALSE",
       call = quote(coxph(Surv(time, status) ~ rx + extent, data = colon, id = id, robust = FALSE))),
  # strata inside interactions
  list(name = "strata(sex):age",
       call = quote(coxph(Surv(time, status) ~ strata(sex):age + ph.ecog, data = lung))),
  list(name = "age * strata(sex)",
       call = quote(coxph(Surv(time, status == 2) ~ age * strata(sex) + log(bili), data = pbc))),
  list(name = "strata in an interaction with a factor, and x = TRUE",
       call = quote(coxph(Surv(time, status) ~ celltype * strata(prior) + karno, data = veteran,
                          x = TRUE)),
       skip = "anova"),
  # offsets of one column
  list(name = "offset(eta) of a one-column matrix",
       setup = quote(ovarian$eta <- matrix(ovarian$age / 50, ncol = 1L)),
       call = quote(coxph(Surv(futime, fustat) ~ rx + offset(eta), data = ovarian)),
       # coxph keeps the offset's matrix shape, and so names its Wald test
       values = c("offset", "wald.test")),
  # null models, printed as coxph prints them (anova.coxph fails on a
  # model without coefficients)
  list(name = "null model",
       call = quote(coxph(Surv(time, status) ~ 1, data = lung)), skip = "anova"),
  list(name = "null model with strata and an offset",
       call = quote(coxph(Surv(time, status) ~ strata(sex) + offset(age / 100), data = lung)),
       skip = "anova"),
  # case weights with strata (anova.coxph refits each model without the
  # weights; cox_fit's anova keeps them)
  list(name = "weights and strata",
       call = quote(coxph(Surv(time, status) ~ rx + sex + age + strata(etype), data = colon,
                          weights = rep(1:3, length.out = nrow(colon)))),
       skip = "anova"),
  # update() adding the cluster() term of a fit made with cluster =
  list(name = "update adding cluster() to a fit with cluster =",
       call = quote(coxph(Surv(time, status) ~ age + sex, data = lung, cluster = inst)),
       then = quote(update(fit, . ~ . + cluster(inst))))
)

for (row in coxph_calls) {
  test_that(paste("as coxph:", row$name), {
    expect_same_as_coxph(row)
  })
}
