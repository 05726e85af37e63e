#' Simultaneous two-sided interval from joint draws of two quantiles
#'
#' Turns paired posterior draws of a lower and an upper quantile into one
#' interval (`lower`, `upper`) such that at least a share `conf_level` of the
#' draws has its lower quantile at or above `lower` *and*, in the same draw,
#' its upper quantile at or below `upper`. Both limits cut the same number of
#' draws from their tail, and that number is the largest that keeps the joint
#' share at or above `conf_level`.
#'
#' The coverage routines of the joint models (the content tolerance interval
#' and the interval for a pair of quantiles) call this function once per
#' bootstrap resample with the two columns of the sampler's draws and
#' `1 - alpha`; it is exported so that the same interval can be built from
#' draws at hand.
#'
#' @param q_lower Numeric vector: the draws of the lower quantile, one per
#'   posterior draw.
#' @param q_upper Numeric vector of the same length as `q_lower`: the draws of
#'   the upper quantile; element `i` belongs to the same posterior draw as
#'   `q_lower[i]`.
#' @param conf_level A single number in (0, 1): the share of joint draws the
#'   interval must hold.
#'
#' @details
#' Write \eqn{n}{n} for the number of draws, \eqn{a_i}{a[i]} = `q_lower[i]`,
#' \eqn{b_i}{b[i]} = `q_upper[i]`, and \eqn{a_{(1)} \le \dots \le a_{(n)}}{a(1) <= ... <= a(n)}
#' and \eqn{b_{(1)} \le \dots \le b_{(n)}}{b(1) <= ... <= b(n)} for the sorted
#' draws of each column. For a tail count \eqn{k}{k} in
#' \eqn{0, 1, \dots, \lfloor n/2 \rfloor}{0, 1, ..., floor(n/2)} the candidate
#' interval is
#' \deqn{L_k = a_{(k+1)}, \qquad U_k = b_{(n-k)},}{L(k) = a(k+1),   U(k) = b(n-k),}
#' the \eqn{(k+1)}{(k+1)}-th smallest lower draw and the \eqn{(k+1)}{(k+1)}-th
#' largest upper draw, so both limits sit at the same tail level
#' \eqn{k/n}{k/n}. Its joint share is
#' \deqn{f(k) = \#\{i : L_k \le a_i \textrm{ and } b_i \le U_k\} / n,}{f(k) = #\{i : L(k) <= a[i] and b[i] <= U(k)\} / n,}
#' computed as a count divided by \eqn{n}{n} in double arithmetic, both
#' comparisons inclusive (ties with a limit count as inside). The function
#' returns `lower` = \eqn{L_{k^*}}{L(k*)} and `upper` = \eqn{U_{k^*}}{U(k*)} for the
#' largest \eqn{k^*}{k*} in that range with \eqn{f(k^*) \ge}{f(k*) >=}
#' `conf_level`. As \eqn{k}{k} grows \eqn{L_k}{L(k)} does not decrease and
#' \eqn{U_k}{U(k)} does not increase, so \eqn{f}{f} never increases, and
#' \eqn{f(0) = 1}{f(0) = 1} exceeds `conf_level`: \eqn{k^*}{k*} exists, every
#' smaller tail count also reaches `conf_level`, and (unless
#' \eqn{k^* = \lfloor n/2 \rfloor}{k* = floor(n/2)}) the next one,
#' \eqn{k^* + 1}{k* + 1}, falls below it. The cap at
#' \eqn{\lfloor n/2 \rfloor}{floor(n/2)} keeps the tail level at or below
#' one half, which matters only when `conf_level` is small or many draws
#' are tied.
#'
#' The tail count is found without trying the candidates one by one. Draw
#' \eqn{i}{i} lies inside the candidate interval for tail count \eqn{k}{k}
#' exactly when \eqn{k \le e_i}{k <= e[i]}, where
#' \deqn{e_i = \min(\#\{j : a_j \le a_i\} - 1,\; n - 1 - \#\{j : b_j < b_i\}).}{e[i] = min(#\{j : a[j] <= a[i]\} - 1, n - 1 - #\{j : b[j] < b[i]\}).}
#' With \eqn{m}{m} the smallest count with \eqn{m/n \ge}{m/n >=} `conf_level`
#' (again a double division), \eqn{f(k) \ge}{f(k) >=} `conf_level` holds
#' exactly when at least \eqn{m}{m} of the \eqn{e_i}{e[i]} are at least
#' \eqn{k}{k}, so \eqn{k^*}{k*} is the \eqn{m}{m}-th largest \eqn{e_i}{e[i]},
#' capped at \eqn{\lfloor n/2 \rfloor}{floor(n/2)}. The counts come from
#' [findInterval()] run over each sorted column and mapped back to the draws;
#' sorting dominates, so the whole construction takes
#' \eqn{O(n \log n)}{O(n log n)} time. It is deterministic
#' (the order of the draws does not matter, only their pairing) and draws no
#' random numbers.
#'
#' Properties that follow:
#' * `lower` and `upper` are always values of the draws (order statistics);
#'   nothing is interpolated.
#' * The interval is not a Bonferroni split: the tail level adapts to the
#'   dependence between the columns. When the draws with the smallest
#'   `q_lower` are not those with the largest `q_upper` (as when the two
#'   move together) the two tails drop different draws and the level is
#'   near `(1 - conf_level) / 2`; the more the two tails drop the same draws,
#'   the closer it comes to `1 - conf_level`.
#' * When every draw has `q_lower[i] <= q_upper[i]` (as the joint samplers'
#'   draws do), `lower <= upper`: the interval holds at least one draw, whose
#'   own pair lies between the limits.
#' * Moving and stretching both columns by the same increasing affine map
#'   moves the limits by that map; negating both columns and swapping them
#'   negates and swaps the limits.
#'
#' Degenerate input:
#' * No draws (length 0): both limits are `NA_real_`.
#' * Any `NA` or `NaN` among the draws (a chain run on data containing `NA`
#'   produces such draws): both limits are `NA_real_`. Dropping those draws
#'   would build the interval from a chain that did not run as intended;
#'   `NA` limits instead make the coverage routines count the resample as
#'   not covered, since every comparison with `NA` fails.
#' * Infinite draws are ordinary values and may become a limit.
#'
#' @return A list with two elements, each a single double: `lower` and
#'   `upper`.
#'
#' @examples
#' set.seed(1)
#' q_lower <- rnorm(2000)
#' q_upper <- q_lower + exp(rnorm(2000, mean = 1, sd = 0.3))
#' ci <- compute_two_sided_interval(q_lower, q_upper, conf_level = 0.9)
#' ci
#' # share of draws whose pair lies inside the interval
#' mean(q_lower >= ci$lower & q_upper <= ci$upper)
#'
#' @md
#' @export
compute_two_sided_interval <- function(q_lower, q_upper, conf_level) {
  conf_level <- check_interval_args(q_lower, q_upper, conf_level)

  n <- length(q_lower)
  if (n == 0L || anyNA(q_lower) || anyNA(q_upper)) {
    return(list(lower = NA_real_, upper = NA_real_))
  }
  a <- as.double(q_lower)
  b <- as.double(q_upper)
  # The coverage routines call this once per resample, so the sorts matter.
  a <- sort_with_index(a)
  b <- sort_with_index(b)
  a_sorted <- a$x
  b_sorted <- b$x

  # Draw i lies inside the interval of tail count k while
  #   a_sorted[k + 1] <= a[i]  <=>  k <= #{j : a[j] <= a[i]} - 1   and
  #   b[i] <= b_sorted[n - k]  <=>  k <= n - 1 - #{j : b[j] < b[i]}.
  # The counts are looked up for the sorted values (findInterval() walks a
  # sorted query in linear time) and put back in draw order through the
  # sort permutation; tied draws get the same count whatever their order
  # within the permutation. `last_k` is the largest tail count keeping
  # draw i inside.
  n_a_at_most <- integer(n)
  n_a_at_most[a$ix] <- findInterval(a_sorted, a_sorted)
  n_b_below <- integer(n)
  n_b_below[b$ix] <- findInterval(b_sorted, b_sorted, left.open = TRUE)
  last_k <- pmin.int(n_a_at_most - 1L, n - 1L - n_b_below)

  # Smallest number of draws m with m / n >= conf_level, decided by the same
  # double division that defines the share (ceiling() alone can be off by one
  # when conf_level * n rounds across an integer). 1 <= m <= n because
  # 0 < conf_level < 1.
  m <- max(1L, min(n, as.integer(ceiling(conf_level * n))))
  while (m > 1L && (m - 1L) / n >= conf_level) m <- m - 1L
  while (m < n && m / n < conf_level) m <- m + 1L

  # The m-th largest last_k is the largest k that at least m draws survive,
  # i.e. the (n - m + 1)-th smallest. last_k lies in 0..n-1 (a draw counts
  # itself among the lower draws at most its own, and at most n - 1 upper
  # draws lie strictly below its own), so a table of its values and their
  # running total find it without sorting.
  below <- cumsum(tabulate(last_k + 1L, nbins = n))
  k <- which.max(below >= n - m + 1L) - 1L
  k <- min(k, n %/% 2L)

  list(lower = a_sorted[k + 1L], upper = b_sorted[n - k])
}

# Sorted values and the sort permutation of a double vector without NA.
# R's quicksort is the fastest way to get both, but it does not keep tied
# values in their original order. Among tied values only -0 and +0 can be
# told apart, and a limit is taken from the sorted values, so a vector
# holding a zero is sorted stably instead: the limits then carry the sign of
# the zero that comes first in the draws, as a stable sort gives.
sort_with_index <- function(x) {
  s <- sort.int(x, method = "quick", index.return = TRUE)
  if (any(s$x == 0)) {
    ix <- order(x, method = "radix")
    s <- list(x = x[ix], ix = ix)
  }
  s
}
