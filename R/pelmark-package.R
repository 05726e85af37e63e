#' @keywords internal
#' @useDynLib pelmark, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
