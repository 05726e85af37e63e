# The cells, populations and data sets of bench/every-data-study.R, for
# scripts that study its replications again: the study's own code between
# its "populations" and "methods" sections, evaluated here, so that the two
# cannot drift apart.
every_data_env <- local({
  lines <- readLines("bench/every-data-study.R")
  from <- grep("^# ---- populations", lines)
  to <- grep("^# ---- methods", lines) - 1L
  env <- new.env()
  env$content_level <- 0.9
  env$cell_filter <- ""
  env$part <- c(1L, 1L)
  # the peers are not needed to redraw data sets
  env$ensure_package <- function(pkg) invisible(TRUE)
  eval(parse(text = lines[from:to]), envir = env)
  env
})

every_data_populations <- function() every_data_env$populations

# Every cell of the study, by name.
every_data_cells <- function() {
  cl <- every_data_env$cells
  stats::setNames(cl, vapply(cl, `[[`, "", "name"))
}

# The data sets of a cell, drawn again as the study draws them.
every_data_sets <- function(cell, reps, seed_base = 20261218L) {
  pop <- every_data_env$populations[[cell$population]]
  set.seed(seed_base + 10007L * cell$data_index)
  lapply(seq_len(reps), function(i) pop$r(cell$n))
}

read_all_reps <- function(files) {
  do.call(rbind, lapply(files, utils::read.csv, stringsAsFactors = FALSE))
}

# The i-th argument of the script that sources this file, or `default`
# where it is missing or empty.
script_arg <- function(i, default, args = commandArgs(trailingOnly = TRUE)) {
  if (length(args) >= i && nzchar(args[i])) args[i] else default
}

# The replicate files a script reads: a comma-separated list, by default
# the every-data study's two.
every_data_replicate_files <- function(spec = "") {
  if (!nzchar(spec)) {
    spec <- paste0("bench/every-data-study-1-replicates.csv,",
                   "bench/every-data-study-2-replicates.csv")
  }
  strsplit(spec, ",", fixed = TRUE)[[1]]
}
