# A markdown table from a header and rows of cells, for the benchmarks'
# reports. Sourced by the benchmark scripts, which run from the top of the
# tree.
md_table <- function(header, rows) {
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(header)), collapse = "|"), "|"),
    vapply(rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"), ""))
}
