/*
 * Runs the slice sampler and the random-walk Metropolis sampler for the quantile posteriors, with
 * the argument checks, sorted data and printing around them. slice_chain and joint_chain choose
 * between a plain chain, which sums the loss in index order, and a fast chain, which compares sums
 * from sorted data with error bounds and falls back to the index-order sums when a comparison is
 * too close. Both kinds must consume random numbers in the same order, so an edit to one has to be
 * mirrored in the other. A slice chain needs a start with a finite log posterior, which
 * check_slice_start enforces.
 */
#include "common.h"

#include <iomanip>
#include <sstream>

namespace pelmark {

std::string format_number(double v) {
  // R's NA is itself a NaN with a special payload, so it has to be tested before ISNAN, which is
  // true for both.
  if (ISNA(v)) return "NA";
  if (ISNAN(v)) return "NaN";
  if (v == R_PosInf) return "Inf";
  if (v == R_NegInf) return "-Inf";
  std::ostringstream os;
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
  os << std::setprecision(15) << v;
  return os.str();
}

// --- refusals --------------------------------------------------------------

// R's own message for a vector of negative length, raised as a C++ exception
// before anything is allocated: an R error raised inside an allocation would
// jump over the C++ frames and leave the random-number scope open.
void fail_negative_length() {
  // The false leaves the calling expression out of the condition, so R shows the message alone.
  throw Rcpp::exception("negative length vectors are not allowed", false);
}

void check_count(int value, const char* name) {
  if (value == NA_INTEGER)
    Rcpp::stop("`%s` must be a count, not NA", name);
}

void check_nonnegative(int value, const char* name) {
  // NA_INTEGER is the smallest int, so without this test first an NA would be reported below as
  // the count -2147483648.
  check_count(value, name);
  if (value < 0)
    Rcpp::stop("`%s` must be a non-negative count, not %d", name, value);
}

void check_chain_length(int n_samples, int burn_in) {
  // Added in 64 bits because the int sum could overflow: 2000000000 + 200000000 is 2200000000,
  // above INT_MAX. The joint chains add the same two counts as plain ints and rely on this limit.
  const long long total = static_cast<long long>(n_samples) + burn_in;
  if (total > INT_MAX)
    Rcpp::stop("`n_samples` + `burn_in` must be at most %d, not %lld",
               INT_MAX, total);
}

void check_step_width(double w) {
  // The negated comparison also catches NaN, for which w >= 0 is false. Zero passes.
  if (!(w >= 0) || !R_FINITE(w))
    Rcpp::stop("`w` must be a finite non-negative number, not %s",
               format_number(w));
}

void check_finite_values(const double* x, R_xlen_t n, const char* name) {
  for (R_xlen_t i = 0; i < n; ++i) {
    // Stops at the first bad element and reports its position counted from 1, as R does.
    if (!R_FINITE(x[i]))
      Rcpp::stop("`%s` must not contain missing or infinite values, "
                 "but element %lld is %s",
                 name, static_cast<long long>(i + 1), format_number(x[i]));
  }
}

// Scans the first `used` columns and ignores the rest, so unused columns may hold anything. The
// caller must keep `used` at or below the number of columns, since the loop reads the raw buffer.
void check_finite_columns(const Rcpp::NumericMatrix& mat, int used) {
  const R_xlen_t nrow = mat.nrow();
  const double* p = mat.begin();
  for (int j = 0; j < used; ++j) {
    // The index is widened before the multiplication: column 50000 of a matrix with 50000 rows
    // starts at 2.5e9, beyond an int.
    const double* col = p + static_cast<R_xlen_t>(j) * nrow;
    for (R_xlen_t i = 0; i < nrow; ++i) {
      if (!R_FINITE(col[i]))
        Rcpp::stop("`boot_mat` must not contain missing or infinite values "
                   "in its used columns, but row %lld of column %d is %s",
                   static_cast<long long>(i + 1), j + 1,
                   format_number(col[i]));
    }
  }
}

void check_nonempty(R_xlen_t n, const char* name) {
  if (n == 0) Rcpp::stop("`%s` must not be empty", name);
}

// A slice chain whose log posterior at its start is not finite can never
// accept a proposal, so its shrinkage loop would run forever.
void check_slice_start(double q0, const double* x, int n, double tau,
                       double eta, const char* data_name) {
  // An empty sample has a flat posterior but no median to start from.
  if (!R_FINITE(q0)) {
    // A bad data value is the likelier cause of a bad start, so it is named first. For an empty
    // sample this loop does nothing and the general message below is raised.
    check_finite_values(x, n, data_name);
    Rcpp::stop("the chain's starting point must be finite, not %s",
               format_number(q0));
  }
  const double f0 = quantile_logpost(q0, x, n, tau, eta);
  // False for NaN as well as for both infinities, so only a finite value returns here.
  if (std::fabs(f0) <= DBL_MAX) return;
  // From here each test throws if it finds its cause, in the order data, tau, eta. Reaching the
  // last message therefore means that all inputs are finite and the sum itself overflowed.
  check_finite_values(x, n, data_name);
  if (!R_FINITE(tau))
    Rcpp::stop("`tau` must be a finite number, not %s", format_number(tau));
  if (!R_FINITE(eta))
    Rcpp::stop("`eta` must be a finite number, not %s", format_number(eta));
  Rcpp::stop("the log posterior at the chain's starting point is not finite "
             "(%s): the check-loss sum overflows; rescale the data or use a "
             "smaller `eta`",
             format_number(f0));
}

namespace {
// Rf_findFun raises an R error, a long jump, when no function has this name. It runs as a callback
// so that Rcpp::unwindProtect can turn that jump into C++ unwinding.
SEXP find_fun_callback(void* name) {
  return Rf_findFun(Rf_install(static_cast<const char*>(name)), R_GlobalEnv);
}
}  // namespace

Rcpp::Function find_global_function(const char* name) {
  SEXP fun = Rcpp::unwindProtect(&find_fun_callback,
                                 const_cast<char*>(name));
  return Rcpp::Function(fun);
}

// --- samplers --------------------------------------------------------------

namespace {

// The reference chains: every log posterior is the index-order sum.
void slice_chain_plain(double q0, const double* x, int n, double tau,
                       double eta, double w, int m, int n_draws,
                       double lower_bound, double upper_bound, double* out) {
  double q = q0;
  for (int i = 0; i < n_draws; ++i) {
    if (i % kInterruptEvery == kInterruptEvery - 1) Rcpp::checkUserInterrupt();
    const double f0 = quantile_logpost(q, x, n, tau, eta);
    // The slice height is drawn on the log scale: subtracting an Exp(1) draw equals adding the log
    // of a uniform, without exponentiating a very negative log posterior.
    const double logy = f0 - Rf_rexp(1.0);
    // Places a bracket of width w at random around q. With q = 5, w = 2 and u = 0.5 it is [4.5,
    // 6.5].
    const double u = Rf_runif(0.0, w);
    double left = q - u;
    double right = (w - u) + q;
    const double v_split = Rf_runif(0.0, 1.0);
    // Splits the m - 1 allowed expansions at random between the two sides. With m = 10 and v_split
    // = 0.37, j is 3 and k is 6. With m = 1 both are 0 and the bracket is not widened.
    int j = static_cast<int>(std::floor(v_split * static_cast<double>(m)));
    int k = (m - 1) - j;

    // Step out; a bound is tested before the log posterior is evaluated.
    long steps = 0;
    while (j > 0) {
      if (!(left > lower_bound)) break;
      if (!(quantile_logpost(left, x, n, tau, eta) > logy)) break;
      left = left - w;
      --j;
      // The counter runs on through both expansion loops and the shrinkage, so one very long
      // update can still be interrupted.
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }
    while (k > 0) {
      if (!(right < upper_bound)) break;
      if (!(quantile_logpost(right, x, n, tau, eta) > logy)) break;
      right = right + w;
      --k;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }

    // Stepping out may overshoot a bound by part of a step. Clipping here keeps the proposals
    // within the bounds.
    double lo = (lower_bound > left) ? lower_bound : left;
    double hi = (upper_bound < right) ? upper_bound : right;
    // A bracket stepped out past the largest double makes every proposal
    // NaN, and the shrinkage below would never end.
    if (!R_FINITE(hi - lo))
      Rcpp::stop("the slice bracket [%s, %s] is not finite: `w` is too large "
                 "for this posterior",
                 format_number(lo), format_number(hi));

    // Shrink until a proposal lies on the slice.
    double v;
    for (;;) {
      v = Rf_runif(lo, hi);
      const double fv = quantile_logpost(v, x, n, tau, eta);
      // The first test rejects NaN and infinite values before the height is compared.
      if (std::fabs(fv) <= DBL_MAX && fv >= logy) break;
      // A rejected proposal becomes the new end on its own side of q, so q stays inside the
      // bracket. With [4.5, 6.5] and q = 5, rejecting 6.1 leaves [4.5, 6.1]. As q itself lies on
      // the slice, the bracket closes in on an acceptable point.
      if (v < q)
        lo = v;
      else
        hi = v;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }
    out[i] = v;
    q = v;
  }
}

void joint_chain_plain(const double* x, int n, double tau_lower,
                       double tau_upper, double eta, int n_samples,
                       int burn_in, double proposal_sd, double start,
                       double* out) {
  double q_lower = start;
  double log_gap = 0.1;
  double lp = joint_logpost(q_lower, log_gap, x, n, tau_lower, tau_upper, eta);
  if (n_samples + burn_in <= 0) return;
  // Negative i are the burn-in. With burn_in = 2 and n_samples = 3, i runs from -2 to 2 and the
  // rows 0, 1 and 2 are stored.
  for (int i = -burn_in; i < n_samples; ++i) {
    if ((i + burn_in) % kInterruptEvery == kInterruptEvery - 1)
      Rcpp::checkUserInterrupt();
    const double prop_lower = Rf_rnorm(q_lower, proposal_sd);
    const double prop_gap = Rf_rnorm(log_gap, proposal_sd);
    const double lp_prop =
        joint_logpost(prop_lower, prop_gap, x, n, tau_lower, tau_upper, eta);
    const double d = lp_prop - lp;
    // A difference that is NaN or infinite rejects the move without drawing the uniform. The fast
    // chain has to skip the draw in the same cases, or the two random streams would part.
    if (std::fabs(d) <= DBL_MAX) {
      const double u = Rf_runif(0.0, 1.0);
      if (std::log(u) < d) {
        q_lower = prop_lower;
        log_gap = prop_gap;
        lp = lp_prop;
      }
    }
    if (i >= 0) {
      out[i] = q_lower;
      // The second column follows the first in the buffer: with n_samples = 3, row 1 goes to
      // out[1] and out[4]. Storing the gap as a log keeps the upper quantile from falling below
      // the lower one.
      out[static_cast<R_xlen_t>(i) + n_samples] = std::exp(log_gap) + q_lower;
    }
  }
}

// The fast chains.  They draw the same random numbers in the same order and
// reach every comparison with the same outcome as the reference chains: a
// comparison is decided from the fast sums only when its margin exceeds the
// rounding bound of fast_loss.h, and from the index-order sums otherwise.
// The index-order value of the current state is computed only when a
// comparison needs it, and then kept for that state.

// Slice level f0 - E, exact or fast with an error bound.
struct SliceLevel {
  double v;
  // Bound on how far v may lie from the index-order value; 0 once exact is true.
  double err;
  bool exact;
};

void slice_chain_fast(double q0, const double* x, int n, double tau,
                      double eta, double w, int m, int n_draws,
                      double lower_bound, double upper_bound, double* out,
                      const fast::SortedData& sorted) {
  const fast::QuantileModel model(&sorted, x, n, tau, eta);
  double q = q0;
  // The start is normally the median, so the middle position is passed first. Later calls pass the
  // position found for the current state.
  fast::Value fq = model.eval(q, n / 2);
  // E and level live outside the loop because the lambdas below capture them by reference and are
  // reused by each update.
  double E = 0.0;
  SliceLevel level = {0.0, 0.0, true};

  // Replaces the level by its index-order value, using the E already drawn. It reads q and fq
  // together, so it may be called only while both describe the same state. The exact f(q) is kept
  // in fq, so later comparisons of this update do not sum again.
  auto exact_level = [&]() {
    if (level.exact) return;
    if (!fq.exact) {
      fq.v = model.exact(q);
      fq.err = 0.0;
      fq.exact = true;
    }
    level.v = fq.v - E;
    level.err = 0.0;
    level.exact = true;
  };
  auto make_exact = [&](fast::Value& f, double t) {
    if (f.exact) return;
    f.v = model.exact(t);
    f.err = 0.0;
    f.exact = true;
  };
  // f(t) > logy (stepping out).
  auto above = [&](double t) {
    fast::Value ft = model.eval(t, fq.pos);
    // The fast comparison is tried only if at least one side is inexact and both are small enough
    // for their error bounds to hold. With both sides exact, the two calls below do nothing and
    // the values are compared directly.
    if (!(ft.exact && level.exact) && fast::bounded(ft) &&
        std::fabs(level.v) + level.err <= fast::kMaxValue) {
      const int o = fast::certain_order(ft.v, ft.err, level.v, level.err);
      // Zero means that the margin is within the error bounds, so the index-order sums must
      // decide.
      if (o != 0) return o > 0;
    }
    make_exact(ft, t);
    exact_level();
    return ft.v > level.v;
  };

  for (int i = 0; i < n_draws; ++i) {
    if (i % kInterruptEvery == kInterruptEvery - 1) Rcpp::checkUserInterrupt();
    // The draws and the bracket arithmetic repeat slice_chain_plain step by step. Reordering
    // either would change the results for a given seed.
    E = Rf_rexp(1.0);
    if (fq.exact) {
      level = {fq.v - E, 0.0, true};
    } else {
      const double l = fq.v - E;
      // The error bound of f(q) is carried through the subtraction, so the level has a bound of
      // its own.
      level = {l, fast::carry_err(fq.err, l), false};
    }
    const double u = Rf_runif(0.0, w);
    double left = q - u;
    double right = (w - u) + q;
    const double v_split = Rf_runif(0.0, 1.0);
    int j = static_cast<int>(std::floor(v_split * static_cast<double>(m)));
    int k = (m - 1) - j;

    long steps = 0;
    while (j > 0) {
      if (!(left > lower_bound)) break;
      if (!above(left)) break;
      left = left - w;
      --j;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }
    while (k > 0) {
      if (!(right < upper_bound)) break;
      if (!above(right)) break;
      right = right + w;
      --k;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }

    double lo = (lower_bound > left) ? lower_bound : left;
    double hi = (upper_bound < right) ? upper_bound : right;
    if (!R_FINITE(hi - lo))
      Rcpp::stop("the slice bracket [%s, %s] is not finite: `w` is too large "
                 "for this posterior",
                 format_number(lo), format_number(hi));

    double v;
    fast::Value fv;
    for (;;) {
      v = Rf_runif(lo, hi);
      fv = model.eval(v, fq.pos);
      // f(v) finite and f(v) >= logy.  A fast value certifies finiteness.
      int o = 0;
      if (!(fv.exact && level.exact) && fast::bounded(fv) &&
          std::fabs(level.v) + level.err <= fast::kMaxValue)
        o = fast::certain_order(fv.v, fv.err, level.v, level.err);
      // A positive order accepts and a negative one goes straight to the shrinkage. Only an
      // undecided one pays for the exact sums, where finiteness has to be tested explicitly.
      if (o > 0) break;
      if (o == 0) {
        make_exact(fv, v);
        exact_level();
        if (std::fabs(fv.v) <= DBL_MAX && fv.v >= level.v) break;
      }
      if (v < q)
        lo = v;
      else
        hi = v;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }
    out[i] = v;
    q = v;
    // The accepted value becomes the state with its error, exactness and position, so f(q) is not
    // evaluated again at the next update.
    fq = fv;
  }
}

void joint_chain_fast(const double* x, int n, double tau_lower,
                      double tau_upper, double eta, int n_samples, int burn_in,
                      double proposal_sd, double start, double* out,
                      const fast::SortedData& sorted) {
  const fast::JointModel model(&sorted, x, n, tau_lower, tau_upper, eta);
  double q_lower = start;
  double log_gap = 0.1;
  // Kept as part of the state so that the exponential is computed once per proposal, not again
  // when a row is stored.
  double q_upper = std::exp(log_gap) + q_lower;
  if (n_samples + burn_in <= 0) return;
  fast::Value lp = model.eval(q_lower, log_gap, q_upper, n / 2, n / 2);
  for (int i = -burn_in; i < n_samples; ++i) {
    if ((i + burn_in) % kInterruptEvery == kInterruptEvery - 1)
      Rcpp::checkUserInterrupt();
    const double prop_lower = Rf_rnorm(q_lower, proposal_sd);
    const double prop_gap = Rf_rnorm(log_gap, proposal_sd);
    const double prop_upper = std::exp(prop_gap) + prop_lower;
    fast::Value lp_prop =
        model.eval(prop_lower, prop_gap, prop_upper, lp.pos, lp.pos2);
    bool accept = false;
    if (!(lp_prop.exact && lp.exact) && fast::bounded(lp_prop) &&
        fast::bounded(lp)) {
      // Both exact values are at most 1e300 in magnitude, so their
      // difference is finite and the uniform is drawn.
      const double u = Rf_runif(0.0, 1.0);
      const double d = lp_prop.v - lp.v;
      // Both errors add up in a difference, whichever way each of them points.
      const double ed = fast::carry_err(lp_prop.err + lp.err, d);
      // R's uniforms lie strictly inside (0, 1), so log(u) < 0: a move that
      // certainly raises the log posterior is accepted without the log.
      int o = fast::certain_order(d, ed, 0.0, 0.0) > 0 ? 1 : 0;
      // Only a certain rise is settled here. A certain fall may still be accepted, so it goes on
      // to the comparison with log(u).
      double log_u = 0.0;
      if (o == 0) {
        log_u = std::log(u);
        o = fast::certain_order(d, ed, log_u, 0.0);
      }
      if (o != 0) {
        accept = o > 0;
      } else {
        // Too close to call: both sides are replaced by index-order sums. The uniform drawn above
        // is used again, since a second draw would shift the random stream.
        if (!lp_prop.exact) {
          lp_prop.v = model.exact(prop_lower, prop_gap);
          lp_prop.err = 0.0;
          lp_prop.exact = true;
        }
        if (!lp.exact) {
          lp.v = model.exact(q_lower, log_gap);
          lp.err = 0.0;
          lp.exact = true;
        }
        accept = log_u < lp_prop.v - lp.v;
      }
    } else {
      // Reached when both values are already exact or one is too large for the fast bounds. The
      // exact difference then decides whether a uniform is drawn at all, as in the plain chain.
      if (!lp_prop.exact) {
        lp_prop.v = model.exact(prop_lower, prop_gap);
        lp_prop.err = 0.0;
        lp_prop.exact = true;
      }
      if (!lp.exact) {
        lp.v = model.exact(q_lower, log_gap);
        lp.err = 0.0;
        lp.exact = true;
      }
      const double d = lp_prop.v - lp.v;
      if (std::fabs(d) <= DBL_MAX) {
        const double u = Rf_runif(0.0, 1.0);
        accept = std::log(u) < d;
      }
    }
    // Selects rather than a branch: acceptance is unpredictable, and without
    // a mispredicted branch the next proposal's draws can start early.
    q_lower = accept ? prop_lower : q_lower;
    log_gap = accept ? prop_gap : log_gap;
    q_upper = accept ? prop_upper : q_upper;
    // On a rejection lp keeps its own fields, including an exact value computed above, so a chain
    // that stays put sums its current state at most once.
    lp.v = accept ? lp_prop.v : lp.v;
    lp.err = accept ? lp_prop.err : lp.err;
    lp.exact = accept ? lp_prop.exact : lp.exact;
    lp.pos = accept ? lp_prop.pos : lp.pos;
    lp.pos2 = accept ? lp_prop.pos2 : lp.pos2;
    if (i >= 0) {
      out[i] = q_lower;
      out[static_cast<R_xlen_t>(i) + n_samples] = q_upper;
    }
  }
}

}  // namespace

void slice_chain(double q0, const double* x, int n, double tau, double eta,
                 double w, int m, int n_draws, double lower_bound,
                 double upper_bound, double* out,
                 const fast::SortedData* sorted) {
  // The model is built here just to read its fast flag, which says whether the error bounds can be
  // used for these data and settings. The choice affects speed, not the draws.
  if (sorted == nullptr ||
      !fast::QuantileModel(sorted, x, n, tau, eta).fast) {
    slice_chain_plain(q0, x, n, tau, eta, w, m, n_draws, lower_bound,
                      upper_bound, out);
    return;
  }
  slice_chain_fast(q0, x, n, tau, eta, w, m, n_draws, lower_bound,
                   upper_bound, out, *sorted);
}

void joint_chain(const double* x, int n, double tau_lower, double tau_upper,
                 double eta, int n_samples, int burn_in, double proposal_sd,
                 double start, double* out, const fast::SortedData* sorted) {
  if (sorted == nullptr ||
      !fast::JointModel(sorted, x, n, tau_lower, tau_upper, eta).fast) {
    joint_chain_plain(x, n, tau_lower, tau_upper, eta, n_samples, burn_in,
                      proposal_sd, start, out);
    return;
  }
  joint_chain_fast(x, n, tau_lower, tau_upper, eta, n_samples, burn_in,
                   proposal_sd, start, out, *sorted);
}

bool slice_start_needs_check(double q0, const double* x, int n, double tau,
                             double eta, const fast::SortedData* sorted) {
  if (sorted == nullptr) return true;
  const fast::QuantileModel model(sorted, x, n, tau, eta);
  if (!model.fast) return true;
  // An inexact result is a fast value, which exists only where the log posterior is finite. An
  // exact one carries no such promise, so the caller still has to run check_slice_start.
  return model.eval(q0, n / 2).exact;
}

// --- evaluation path ------------------------------------------------------

bool plain_path_forced() {
  SEXP option = Rf_GetOption1(Rf_install("pelmark.plain"));
  if (option == R_NilValue) return false;
  // An option that converts to NA compares unequal to TRUE and leaves the fast path on.
  return Rf_asLogical(option) == TRUE;
}

// Columns are cached while all of them together stay below this many values.
const double kCacheValues = 8.0e6;

const fast::SortedData* SortedColumns::column(const Rcpp::NumericMatrix& mat,
                                              int b) {
  if (plain_) return nullptr;
  const int nrow = mat.nrow();
  const double* src = mat.begin() + static_cast<R_xlen_t>(b) * nrow;
  // Computed as a double so that a large matrix cannot overflow an int. 1000 rows by 10000 columns
  // give 1e7 values, above the limit, so each column is sorted when asked for.
  const double total = static_cast<double>(nrow) * mat.ncol();
  if (total > kCacheValues) {
    fast::prepare(scratch_, src, nrow);
    // The scratch copy is overwritten by the next call, so the caller must finish with this
    // pointer before asking for another column.
    return &scratch_;
  }
  // Sized once, from the first matrix seen. Entries are found by column number alone, so one
  // object must serve a single matrix whose contents do not change. As the vector is not resized
  // again, pointers into it stay valid.
  if (cache_.empty()) {
    cache_.resize(mat.ncol());
    ready_.assign(mat.ncol(), 0);
  }
  if (!ready_[b]) {
    fast::prepare(cache_[b], src, nrow);
    ready_[b] = 1;
  }
  return &cache_[b];
}

double chain_start_median(const double* x, int n,
                          const fast::SortedData* sorted) {
  double m;
  // sorted_median returns false when it cannot give the same double as Rcpp::median, and the copy
  // below is then used.
  if (sorted != nullptr && sorted->n == n && fast::sorted_median(*sorted, &m))
    return m;
  Rcpp::NumericVector copy(x, x + n);
  return Rcpp::median(copy);
}

// --- joint models ----------------------------------------------------------

void check_joint_chain_args(int n_samples, int burn_in) {
  // Only NA is refused here. A negative n_samples passes and is met by joint_draws with R's
  // negative length message.
  check_count(n_samples, "n_samples");
  check_nonnegative(burn_in, "burn_in");
  check_chain_length(n_samples, burn_in);
}

Rcpp::NumericMatrix joint_draws(const Rcpp::NumericVector& x, double tau_lower,
                                double tau_upper, double eta, int n_samples,
                                int burn_in, double proposal_sd, bool plain) {
  // Has to come before the matrix is created, so that the refusal is a C++ exception and not an R
  // error inside the allocation.
  if (n_samples < 0) fail_negative_length();
  Rcpp::NumericMatrix draws = new_numeric_matrix(n_samples, 2);
  const int n = static_cast<int>(x.size());
  if (plain) {
    const double start = Rcpp::median(x);
    joint_chain(x.begin(), n, tau_lower, tau_upper, eta, n_samples, burn_in,
                proposal_sd, start, draws.begin());
  } else {
    // The chain reads this copy through a pointer, so it has to outlive the call below.
    fast::SortedData sorted;
    fast::prepare(sorted, x.begin(), n);
    const double start = chain_start_median(x.begin(), n, &sorted);
    joint_chain(x.begin(), n, tau_lower, tau_upper, eta, n_samples, burn_in,
                proposal_sd, start, draws.begin(), &sorted);
  }
  return draws;
}

Rcpp::Function find_interval_function() {
  Rcpp::Environment ns = Rcpp::Environment::namespace_env("pelmark");
  // Environment::get gives NULL for a name that is absent, and the Rcpp::Function constructor then
  // throws.
  return Rcpp::Function(ns.get("compute_two_sided_interval"));
}

// --- calibration -----------------------------------------------------------

void print_progress(int i, double eta, double coverage) {
  // The format applies to both numbers: eta 0.81234 and coverage 0.9 print as 0.8123 and 0.9000.
  Rcpp::Rcout << "Iteration " << i << ": eta = " << std::fixed
              << std::setprecision(4) << eta << " | coverage = " << coverage
              << std::endl;
}

void print_converged(int i) {
  Rcpp::Rcout << "Converged early at iteration " << i << std::endl;
}

Rcpp::NumericMatrix draw_resamples(const Rcpp::NumericVector& x, int B) {
  const int n = static_cast<int>(x.size());
  // Multiplied in 64 bits, because 100000 values times 30000 resamples is 3e9. For non-empty data
  // the product is negative exactly when B is.
  if (static_cast<long long>(n) * B < 0) fail_negative_length();
  Rcpp::NumericMatrix boot = new_numeric_matrix(n, B);
  double* dest = boot.begin();
  for (int b = 0; b < B; ++b) {
    // Columns are drawn one after another from the same random stream, so with the same seed a
    // larger B leaves the earlier columns unchanged.
    Rcpp::NumericVector s = Rcpp::sample(x, n, true);
    std::copy(s.begin(), s.end(), dest + static_cast<R_xlen_t>(b) * n);
  }
  return boot;
}

}  // namespace pelmark
