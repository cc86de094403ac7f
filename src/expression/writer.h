// writeExpressionFile writes sample vectors with their names as a tab-delimited expression matrix
// that readExpressionFile reads back, every value rounded to six decimals ("\t%lf"). Rows whose
// gene name is null (control rows as the reader returns them) and samples whose name is null are
// left out.
#pragma once

// samples[k][g] is sample k in gene row g. All pointers are required and both counts must be
// positive, else 17 and no file is touched. The file is written as an OutputFile with permission
// bits 0600: on any failure the path keeps its old content. Status: 0; 16 when the file cannot be
// created or a write (or putting it in place) fails; 14 when a line buffer cannot be had.
int writeExpressionFile(const char *path, const double *const *samples,
                        const char *const *sampleNames, const char *const *geneNames, int nSamples,
                        int nGenes);
