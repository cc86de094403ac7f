# Exports the two public leukemia studies shipped by Debian's R packages as expression matrices
# and labels files for norrigan-train and norrigan (nothing exported is committed):
#   golub.tsv, golub_labels.tsv  3,051 genes x 38 samples (package multtest), classes ALL / AML
#   all.tsv, all_labels.tsv      12,625 probe sets x 128 samples (package ALL), classes B / T
#   all_subtype_labels.tsv       the 126 samples of the ALL study's four molecular subtypes with
#                                five samples or more: ALL1/AF4, BCR/ABL, E2A/PBX1, NEG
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
subtype <- as.character(ALL$mol.biol)
kept <- subtype %in% names(which(table(subtype) >= 5))
writeLabels(colnames(all)[kept], subtype[kept], file.path(out, "all_subtype_labels.tsv"))
