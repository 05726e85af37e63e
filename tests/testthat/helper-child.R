# Running calls in forked child processes with a deadline, so that a crash,
# a hang or a runaway allocation in the compiled code shows up as a test
# failure instead of taking the test session down.

# Skips a test that needs forked children: not on Windows, and not under the
# memory checker (valgrind follows forks and would make them crawl).
skip_without_children <- function() {
  testthat::skip_on_os("windows")
  testthat::skip_if(nzchar(Sys.getenv("PELMARK_MEMCHECK")),
                    "child processes are not run under the memory checker")
  testthat::skip_if_not(.Platform$OS.type == "unix", "no fork()")
}

# Soft limit on the address space of the calling process (bytes), so that a
# request for a huge vector fails at once instead of paging the machine out.
# Needs util-linux's prlimit; returns FALSE when it is missing.
limit_address_space <- function(bytes) {
  tool <- Sys.which("prlimit")
  if (!nzchar(tool)) return(FALSE)
  value <- if (is.finite(bytes)) sprintf("%.0f", bytes) else "unlimited"
  status <- system2(tool, c(paste0("--pid=", Sys.getpid()),
                            paste0("--as=", value, ":")),
                    stdout = FALSE, stderr = FALSE)
  identical(status, 0L)
}

# Address-space limit for fuzzed and edge-case calls: room for R and the
# package, far below what a count of .Machine$integer.max would ask for.
child_address_limit <- 3 * 1024^3

# Seconds of its own CPU time an interrupted run may spend between the
# signal and its stop. The time is the child's processor time, not the wall
# clock: a loop that looks for the interrupt every few milliseconds of work
# stops after a few milliseconds of it however busy the machine is, while on
# a machine with a load of 4 on 2 cores the wall clock from signal to stop
# measured 2.4 to 3.0 s. A loop that never looks would finish instead, or
# keep computing until the 10 s wait for its answer runs out. Where the
# process's CPU time cannot be read (no /proc), the wall clock is measured
# against a margin for a busy machine instead.
interrupt_margin <- 1
interrupt_margin_wall <- 8

# Clock ticks per second of /proc/<pid>/stat's times.
clock_ticks <- local({
  ticks <- NULL
  function() {
    if (is.null(ticks)) {
      out <- suppressWarnings(tryCatch(
        system2("getconf", "CLK_TCK", stdout = TRUE, stderr = FALSE),
        error = function(e) character()))
      value <- suppressWarnings(as.numeric(out[1L]))
      ticks <<- if (length(value) == 1L && is.finite(value) && value > 0)
        value else 100
    }
    ticks
  }
})

# CPU seconds (user and system) that process `pid` has used, read from
# /proc; NA where that cannot be read.
process_cpu_seconds <- function(pid) {
  path <- sprintf("/proc/%d/stat", as.integer(pid))
  line <- tryCatch(readLines(path, warn = FALSE), error = function(e) "",
                   warning = function(w) "")
  if (!nzchar(line[1L])) return(NA_real_)
  # the command name in parentheses may hold spaces: split after it
  fields <- strsplit(sub("^.*\\) ", "", line[1L]), " ", fixed = TRUE)[[1L]]
  # utime and stime are fields 14 and 15 of the line, 12 and 13 after the name
  sum(as.numeric(fields[12:13])) / clock_ticks()
}

# The calling process's own CPU seconds, as process_cpu_seconds() counts
# them for a child (a forked child's count starts at the fork).
own_cpu_seconds <- function() {
  times <- proc.time()
  unname(times[["user.self"]] + times[["sys.self"]])
}

# Sends SIGINT to a child started by start_child() and returns when it was
# sent: the wall clock and the child's CPU seconds just before.
interrupt_child <- function(job) {
  cpu <- process_cpu_seconds(job$pid)
  tools::pskill(job$pid, tools::SIGINT)
  list(wall = as.numeric(Sys.time()), cpu = cpu)
}

# What a child reports when its run stopped: the wall clock and its CPU
# seconds.
stop_stamp <- function() {
  list(wall = as.numeric(Sys.time()), cpu = own_cpu_seconds())
}

# How long a run took to stop after the signal, with the margin that applies:
# list(seconds, margin, measure), in CPU seconds where both stamps have them,
# else in wall-clock seconds.
stop_latency <- function(signalled, stopped) {
  if (is.finite(signalled$cpu) && is.finite(stopped$cpu)) {
    list(seconds = stopped$cpu - signalled$cpu, margin = interrupt_margin,
         measure = "CPU seconds")
  } else {
    list(seconds = stopped$wall - signalled$wall,
         margin = interrupt_margin_wall, measure = "seconds")
  }
}

# Checks that a run stopped within its margin after the signal, and prints
# the latency when PELMARK_SHOW_LATENCY is set.
expect_prompt_stop <- function(signalled, stopped, label) {
  lat <- stop_latency(signalled, stopped)
  if (nzchar(Sys.getenv("PELMARK_SHOW_LATENCY")))
    cat(sprintf("\n%s: stopped %.3f %s after the signal (wall %.3f s)",
                label, lat$seconds, lat$measure,
                stopped$wall - signalled$wall))
  expect_lt(lat$seconds, lat$margin,
            label = paste0(label, ": ", lat$measure, " to stop"))
}

# Starts fun() in a forked child. The child reports
#   list(outcome = "returned", value = <what fun() returned>)   or
#   list(outcome = "interrupted")                                on SIGINT.
# fun() should catch its own errors and return them as data.
start_child <- function(fun) {
  parallel::mcparallel({
    tryCatch(list(outcome = "returned", value = fun()),
             interrupt = function(e) list(outcome = "interrupted"))
  }, silent = TRUE)
}

# Runs every function of `tasks` in its own child, `workers` at a time. A
# child still running after `deadline` seconds is sent SIGINT, and killed if
# it has not answered `grace` seconds later. Each element of the result is a
# list whose `status` is one of
#   "returned"    fun() returned; its value is in `value`
#   "interrupted" it ran past the deadline and stopped on the interrupt
#   "crashed"     the child died without reporting (a fatal signal, abort)
#   "hung"        it answered neither the deadline nor the interrupt
# and `seconds` is the wall time until the report. With `address_limit`,
# the test session's own soft limit is lowered while the children are
# started (they inherit it) and raised again afterwards.
run_children <- function(tasks, deadline = 5, grace = 2, workers = 2L,
                         address_limit = NULL) {
  if (!is.null(address_limit) && limit_address_space(address_limit))
    on.exit(limit_address_space(Inf), add = TRUE)
  results <- vector("list", length(tasks))
  running <- list()
  next_task <- 1L
  finish <- function(key, status, value = NULL) {
    r <- running[[key]]
    results[[r$index]] <<- list(status = status, value = value,
                                seconds = as.numeric(Sys.time()) - r$start)
    running[[key]] <<- NULL
  }
  while (next_task <= length(tasks) || length(running) > 0L) {
    while (length(running) < workers && next_task <= length(tasks)) {
      job <- start_child(tasks[[next_task]])
      running[[as.character(job$pid)]] <- list(
        job = job, index = next_task, start = as.numeric(Sys.time()),
        signalled = NA_real_)
      next_task <- next_task + 1L
    }
    # (a child that died reports NULL, with a warning that says so)
    done <- suppressWarnings(parallel::mccollect(
      lapply(running, `[[`, "job"), wait = FALSE, timeout = 0.02))
    for (key in intersect(names(done), names(running))) {
      report <- done[[key]]
      if (is.null(report) || !is.list(report) || is.null(report$outcome)) {
        finish(key, "crashed")
      } else if (report$outcome == "interrupted") {
        finish(key, "interrupted")
      } else {
        finish(key, "returned", report$value)
      }
    }
    now <- as.numeric(Sys.time())
    for (key in names(running)) {
      r <- running[[key]]
      if (is.na(r$signalled) && now - r$start > deadline) {
        tools::pskill(r$job$pid, tools::SIGINT)
        running[[key]]$signalled <- now
      } else if (!is.na(r$signalled) && now - r$signalled > grace) {
        tools::pskill(r$job$pid, tools::SIGKILL)
        suppressWarnings(parallel::mccollect(r$job, wait = TRUE))
        finish(key, "hung")
      }
    }
  }
  results
}

# Runs one function in a child and returns its value; a crash, a hang or an
# interrupt is a test failure.
in_child <- function(fun, deadline = 60, address_limit = NULL) {
  r <- run_children(list(fun), deadline = deadline, workers = 1L,
                    address_limit = address_limit)[[1]]
  if (r$status != "returned") {
    testthat::fail(sprintf("the child process %s", r$status))
    return(NULL)
  }
  r$value
}

# Vcells and Ncells in use after a full collection.
cells_in_use <- function() {
  g <- gc(full = TRUE)
  c(Ncells = g["Ncells", "used"], Vcells = g["Vcells", "used"])
}
