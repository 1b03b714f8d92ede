# Installs both shared libraries the package builds: tolvane (the .C entries,
# loaded by file name) and tolvane_call (the registered .Call routines).
libs <- paste0(c("tolvane", "tolvane_call"), SHLIB_EXT)
dest <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(dest, recursive = TRUE, showWarnings = FALSE)
stopifnot(file.copy(libs, dest, overwrite = TRUE))
if (file.exists("symbols.rds")) file.copy("symbols.rds", dest, overwrite = TRUE)
