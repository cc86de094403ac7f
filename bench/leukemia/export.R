# Exports the two public leukemia studies shipped by Debian's R packages as expression matrices
# and labels files for norrigan-train and norrigan (nothing exported is committed):
#   golub.tsv, golub_labels.tsv  3,051 genes x 38 samples (package multtest), classes ALL / AML
#   all.tsv, all_labels.tsv      12,625 probe sets x 128 samples (package ALL), classes B / T
# Genes and probe sets are named as the packages name them.
#   Rscript export.R OUTDIR
suppressPackageStartupMessages({
  library(Biobase)
  library(ALL)
  library(multtest)
})
out <- commandArgs(trailingOnly = TRUE)[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)

writeMatrix <- function(values, path) {
  header <- paste(c("Gene", colnames(values)), collapse = "\t")
  body <- cbind(rownames(values), format(values, digits = 15, trim = TRUE, scientific = FALSE))
  writeLines(c(header, apply(body, 1, paste, collapse = "\t")), path)
}
writeLabels <- function(samples, classes, path) {
  writeLines(paste(samples, classes, sep = "\t"), path)
}

data(golub)
rownames(golub) <- golub.gnames[, 3]
colnames(golub) <- sprintf("golub%02d", seq_len(ncol(golub)))
writeMatrix(golub, file.path(out, "golub.tsv"))
writeLabels(colnames(golub), ifelse(golub.cl == 0, "ALL", "AML"), file.path(out, "golub_labels.tsv"))

data(ALL)
all <- exprs(ALL)
writeMatrix(all, file.path(out, "all.tsv"))
writeLabels(colnames(all), substr(as.character(ALL$BT), 1, 1), file.path(out, "all_labels.tsv"))
