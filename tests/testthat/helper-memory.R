# A call made as if the system had `bytes` of memory available.
with_memory <- function(bytes, code) {
  ns <- asNamespace("tolvane")
  saved <- ns$memory_available
  unlockBinding("memory_available", ns)
  assign("memory_available", function() bytes, envir = ns)
  on.exit({
    assign("memory_available", saved, envir = ns)
    lockBinding("memory_available", ns)
  })
  code
}
