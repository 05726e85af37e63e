library(testthat)
library(pelmark)

test_check("pelmark")
