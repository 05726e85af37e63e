# An incremental build must recompile every object after any header of the
# package changes: src/Makevars.in names them all as prerequisites of the
# objects.  (An object left from an earlier build, linked with objects built
# against a changed struct, corrupts the heap.)  Runs from a source tree only.

test_that("the objects depend on every header of the package", {
  root <- normalizePath(test_path("..", ".."), mustWork = FALSE)
  makevars <- file.path(root, "src", "Makevars.in")
  skip_if_not(file.exists(makevars), "not run from a source tree")
  text <- paste(readLines(makevars), collapse = "\n")
  rule <- regmatches(text, regexpr("\\$\\(OBJECTS\\):([^\n]|\\\\\n)*", text))
  expect_length(rule, 1)
  prerequisites <- strsplit(trimws(gsub("\\\\\n", " ", sub("^\\$\\(OBJECTS\\):", "", rule))), "[[:space:]]+")[[1]]
  headers <- c(basename(Sys.glob(file.path(root, "src", "*.h"))),
               file.path("../inst/include/pelmark",
                         basename(Sys.glob(file.path(root, "inst", "include", "pelmark", "*.h")))))
  expect_setequal(prerequisites, headers)
  # the rule must not become make's default target
  expect_match(text, "\nall: \\$\\(SHLIB\\)\n\\$\\(OBJECTS\\):")
})
