# Draws docs/lung-survfit.png, the README's figure, with the installed package:
#   R_LIBS=build/rlib Rscript --vanilla docs/lung-survfit.R
library(survival)
library(tolvane)
fit <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog, data = lung)
curves <- survfit(fit, newdata = data.frame(age = 60, sex = 1:2, ph.ecog = 1))
png("docs/lung-survfit.png", width = 640, height = 420, res = 96)
par(mar = c(4, 4, 1, 1))
plot(curves, col = 1:2, xlab = "days", ylab = "survival")
legend("topright", c("men", "women"), col = 1:2, lty = 1)
invisible(dev.off())
