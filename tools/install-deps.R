# Installs the R packages pelmark's commands need, from the repositories
# configured for this R installation, into the first library of
# .libPaths(); packages already present are left alone.
#
#   Rscript tools/install-deps.R        everything: the build with the guide,
#                                       the tests and every suggested package
#                                       (tools/test.sh)
#   Rscript tools/install-deps.R demo   only what tools/demo.R needs: Rcpp
#                                       (tools/demo.sh)
#
# Packages are built from source on Linux, so a C and C++ compiler and make
# are needed; README.md lists the system libraries the full set needs.
#
# When a package fails to install, the installation goes on with the others;
# at the very end the script names every package that failed, shows the
# lines of each failed package's installation output that give the cause
# (the full outputs are kept in a directory it names) and exits with status 1.
args <- commandArgs(trailingOnly = TRUE)
mode <- if (length(args)) args[1] else "all"
needed <- switch(mode,
  demo = "Rcpp",
  all = c("Rcpp", "testthat", "future", "future.apply", "progressr",
          "knitr", "litedown", "generics", "ggplot2", "posterior", "coda"),
  stop("usage: Rscript tools/install-deps.R [all|demo]", call. = FALSE))

# A fresh R from source asks for a mirror, which a script cannot answer:
# say so before anything is tried. The repositories are the machine's own.
repos <- getOption("repos")
missing_needed <- setdiff(needed, rownames(utils::installed.packages()))
if (length(missing_needed) && (!length(repos) || all(repos == "@CRAN@"))) {
  stop("no package repository is configured for this R; set one with ",
       "options(repos = ...) in an Rprofile file, then run this again",
       call. = FALSE)
}

# A user without write access to the site library gets the personal library
# R would offer in an interactive session (R_LIBS_USER), created here; the
# next R processes (tools/install.sh, the demo, the tests) find it.
lib <- .libPaths()[1]
if (file.access(lib, 2) != 0) {
  user <- path.expand(strsplit(Sys.getenv("R_LIBS_USER"), .Platform$path.sep)[[1]][1])
  if (is.na(user) || !nzchar(user))
    stop("the library ", lib, " is not writable and R_LIBS_USER is not set; ",
         "set R_LIBS to a writable directory", call. = FALSE)
  dir.create(user, recursive = TRUE, showWarnings = FALSE)
  if (file.access(user, 2) != 0)
    stop("neither ", lib, " nor ", user, " is writable; ",
         "set R_LIBS to a writable directory", call. = FALSE)
  message("The library ", lib, " is not writable; installing into ", user)
  .libPaths(c(user, .libPaths()))
  lib <- user
}

have <- rownames(utils::installed.packages())
missing <- setdiff(needed, have)
if ("testthat" %in% needed && !"testthat" %in% missing &&
    utils::packageVersion("testthat") < "3.0.0")
  missing <- c(missing, "testthat")
if (!length(missing)) quit(status = 0)

message("Installing into ", lib, ": ", paste(missing, collapse = ", "),
        " (and the packages they need that are missing)")
outdir <- tempfile("pelmark-install-deps-", tmpdir = dirname(tempdir()))
dir.create(outdir)
warns <- character()
withCallingHandlers(
  utils::install.packages(missing, lib = lib, keep_outputs = outdir,
                          Ncpus = getOption("Ncpus", max(1L, min(4L,
                            parallel::detectCores(), na.rm = TRUE)))),
  warning = function(w) {
    warns <<- c(warns, conditionMessage(w))
    invokeRestart("muffleWarning")
  })

# Which installations failed, and why. An output ending without "* DONE" is
# a failure; one that failed only because a package it needs had failed is
# named, and the failures of their own come last, with their cause.
outs <- list.files(outdir, pattern = "[.]out$", full.names = TRUE)
failed <- list()
for (f in outs) {
  lines <- readLines(f, warn = FALSE)
  if (!any(grepl("^[*] DONE [(]", lines)))
    failed[[sub("[.]out$", "", basename(f))]] <- lines
}
# What was to be installed: the packages asked for and those they need that
# were missing (install.packages() has the repository's index cached).
base <- rownames(utils::installed.packages(priority = "base"))
wanted <- tryCatch({
  db <- utils::available.packages()
  unique(c(missing, unlist(tools::package_dependencies(
    missing, db = db, which = c("Depends", "Imports", "LinkingTo"),
    recursive = TRUE))))
}, error = function(e) missing)
not_installed <- setdiff(wanted, c(base, rownames(utils::installed.packages())))
if (!length(failed) && !length(not_installed)) {
  unlink(outdir, recursive = TRUE)
  quit(status = 0)
}

say <- function(...) cat(..., "\n", sep = "", file = stderr())
on_dependency <- vapply(failed, function(l) any(grepl("^ERROR: dependenc", l)), NA)
roots <- names(failed)[!on_dependency]
say("")
say("==== tools/install-deps.R: installation failed")
# (R looks for PACKAGES.rds before PACKAGES, and copies outputs of packages
# it never started: neither says anything about the failure)
warns <- unique(grep("PACKAGES|problem copying", warns, value = TRUE, invert = TRUE))
if (length(warns)) {
  say("R's warnings:")
  for (w in warns) say("  ", gsub("\n", "\n  ", w))
}
waiting <- setdiff(not_installed, roots)
if (length(waiting))
  say("Not installed because a package they need failed (or could not be ",
      "downloaded): ", paste(waiting, collapse = ", "))
cause_pattern <- paste0("error:|ERROR|Error|make(\\[[0-9]+\\])?: [*][*][*]|[Ff]ailed|not found|No such file|",
                        "cannot find|Try installing|deb: |rpm: |[*] deb|[*] rpm")
for (p in roots) {
  lines <- failed[[p]]
  last <- max(1L, length(lines) - 24L)
  earlier <- grep(cause_pattern, lines[seq_len(last - 1L)])
  say("")
  say("---- ", p, ": the cause, from its installation output (all of it in ",
      file.path(outdir, paste0(p, ".out")), ")")
  if (length(earlier)) {
    for (i in utils::tail(earlier, 10L)) say("  ", lines[i])
    say("  [...]")
  }
  for (l in lines[last:length(lines)]) say("  ", l)
}
say("")
if (length(roots)) {
  say("Failed: ", paste(roots, collapse = ", "), ". The lines above give ",
      "the cause; a missing system library is named there (README.md lists ",
      "the ones pelmark's packages need).")
} else {
  say("No package failed to build: the packages above could not be ",
      "downloaded (see R's warnings).")
}
say("Not installed: ", paste(union(roots, not_installed), collapse = ", "), ".")
quit(status = 1)
