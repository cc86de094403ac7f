# Writes an exported study (export.R's STUDY.tsv) the ways labs hold such matrices, every value
# cell as the same text: R's write.table (header one cell short), write.table with col.names=NA,
# write.csv, GCT 1.2, and a GEO series-matrix layout (metadata lines, quoted names, table markers).
#   Rscript formats.R WORK_DIR STUDY
args <- commandArgs(trailingOnly = TRUE)
work <- args[1]
study <- args[2]
m <- read.delim(file.path(work, paste0(study, ".tsv")), colClasses = "character",
                check.names = FALSE, row.names = 1, quote = "")
out <- function(suffix) file.path(work, paste0(study, suffix))
write.table(m, out("_rtable.txt"), sep = "\t", quote = integer(0))
write.table(m, out("_rtable_na.txt"), sep = "\t", quote = integer(0), col.names = NA)
write.csv(m, out(".csv"), quote = integer(0))
rows <- apply(cbind(rownames(m), m), 1, paste, collapse = "\t")
writeLines(c("#1.2", paste(nrow(m), ncol(m), sep = "\t"),
             paste(c("Name", "Description", colnames(m)), collapse = "\t"),
             apply(cbind(rownames(m), "na", m), 1, paste, collapse = "\t")), out(".gct"))
q <- function(x) paste0('"', x, '"')
writeLines(c(paste0("!Series_title\t", q(study)), "!Series_geo_accession\t\"GSE0\"", "",
             paste(c("!Sample_title", q(colnames(m))), collapse = "\t"),
             "!series_matrix_table_begin",
             paste(q(c("ID_REF", colnames(m))), collapse = "\t"),
             apply(cbind(q(rownames(m)), m), 1, paste, collapse = "\t"),
             "!series_matrix_table_end"), out("_series_matrix.txt"))
