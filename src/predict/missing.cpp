/*
 * Narrows the matrix's non-number cells to those in rows the model uses, then words the outcome.
 * missingModelValues marks the used rows and passes each matching cell to note, which keeps the
 * tallies that missingValuesLine reads. That line needs at least one noted cell, because
 * first.sample starts at -1 and is used as an index.
 */
#include "predict/missing.h"

#include "predict/gene_match.h"

void MissingValues::note(CellPlace place, int nSamples, const char *gene) {
  if (samples.empty())
    samples.assign(static_cast<std::size_t>(nSamples), 0);
  // The flag is still 0 only at a sample's first missing cell, so two cells in one sample raise
  // cells by 2 but count by 1.
  unsigned char &flag = samples[static_cast<std::size_t>(place.sample)];
  count += flag == 0;
  flag = 1;
  if (cells++ == 0) {
    first = place;
    firstGene = gene ? gene : "";
  }
}

MissingValues missingModelValues(const std::vector<int> &rows, int dim,
                                 const char *const *rowNames, int nRows,
                                 const std::vector<CellPlace> &places, int nSamples) {
  MissingValues missing;
  if (places.empty())
    return missing;
  std::vector<unsigned char> used(static_cast<std::size_t>(nRows), 0);
  if (rows.empty()) // the first rows, in order
    for (int g = 0; g < dim && g < nRows; ++g)
      used[static_cast<std::size_t>(g)] = 1;
  // Each row indexes used directly, so it must lie from 0 to nRows - 1.
  for (int row : rows)
    used[static_cast<std::size_t>(row)] = 1;
  for (const CellPlace &place : places)
    if (used[static_cast<std::size_t>(place.gene)])
      missing.note(place, nSamples, rowNames ? rowNames[place.gene] : nullptr);
  return missing;
}

std::string missingValuesLine(const MissingValues &missing, const char *const *sampleNames) {
  const bool oneSample = missing.count == 1, oneCell = missing.cells == 1;
  // Once a cell is noted, samples holds one flag per matrix sample, so equality means every sample
  // is hit.
  const std::string who = missing.count == missing.samples.size()
                              ? std::string("no sample can be labelled")
                              : withThousands(missing.count) +
                                    (oneSample ? " sample is" : " samples are") + " labelled NA";
  return who + ": " + withThousands(missing.cells) +
         (oneCell ? " value of a model gene is" : " values of model genes are") +
         " missing (first: sample " + sampleNames[missing.first.sample] + ", gene " + missing.firstGene + ")";
}
