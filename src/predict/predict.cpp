/*
 * Turns decision values into labels, taking a sparse or a dense route by the machine's
 * sparse_mode. Sparse machines get their samples as terminated lists of non-zero entries, block by
 * block; dense ones read the sample arrays directly. predictSamples loads a model, checks its
 * width, allocates the results and hands them to labelSamples, or to decideSamples when values are
 * wanted too.
 */
#include "predict/predict.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/sparse.h"
#include "common/status.h"
#include "predict/certified.h"
#include "machine/machine.h"

std::int32_t labelOf(double value) {
  if (value > 0)
    return 1;
  if (value == 0)
    return 0;
  return -1; // negative, and also not a number
}

namespace {

// Appends the sample's first dim components as a sparse list (zeros left out) with its terminator.
void appendSparse(const double *x, int dim, std::vector<SparseEntry> &out) {
  // With dim 4, the sample 0, 2.5, 0, 1 becomes {1, 2.5}, {3, 1}, {-1, 0}; index -1 ends the list,
  // since lists share one array and carry no length.
  for (int k = 0; k < dim; ++k)
    if (x[k] != 0)
      out.push_back({k, x[k]});
  out.push_back({-1, 0.0});
}

// A sparse model decides blocks of samples turned into sparse lists: a block shares each pass over
// the support vectors, and only one block's lists exist at a time.
void sparseDecisions(const StandardSVM &machine, const double *const *samples, int nSamples,
                     double *values) {
  constexpr int kBlock = 512;
  std::vector<SparseEntry> entries;
  std::vector<std::size_t> starts;
  std::vector<const SparseEntry *> lists;
  for (int done = 0; done < nSamples; done += kBlock) {
    // The last block may be short: 1100 samples run as 512, 512 and 76.
    const int m = std::min(kBlock, nSamples - done);
    entries.clear();
    starts.clear();
    for (int s = 0; s < m; ++s) {
      // Offsets are kept rather than pointers because entries may reallocate while it grows;
      // pointers are taken only once the block is complete.
      starts.push_back(entries.size());
      appendSparse(samples[done + s], machine.dim, entries);
    }
    lists.clear();
    for (std::size_t start : starts)
      lists.push_back(entries.data() + start);
    machine.decisionsSparse(lists.data(), m, values + done);
  }
}

void sparseLabels(const StandardSVM &machine, const double *const *samples, int nSamples,
                  std::int32_t *labels) {
  // A negative count would turn into a huge size, so it is raised to 0 first.
  std::vector<double> values(static_cast<std::size_t>(std::max(nSamples, 0)));
  sparseDecisions(machine, samples, nSamples, values.data());
  for (int s = 0; s < nSamples; ++s)
    labels[s] = labelOf(values[static_cast<std::size_t>(s)]);
}

} // namespace

void decideSamples(const StandardSVM &machine, const double *const *samples, int nSamples,
                   std::int32_t *labels, double *values) {
  if (machine.sparse_mode)
    sparseDecisions(machine, samples, nSamples, values);
  else
    machine.decisions(samples, nSamples, values);
  for (int s = 0; s < nSamples; ++s)
    labels[s] = labelOf(values[s]);
}

void labelSamples(const StandardSVM &machine, const double *const *samples, int nSamples,
                  std::int32_t *labels) {
  if (machine.sparse_mode)
    sparseLabels(machine, samples, nSamples, labels);
  else
    certifiedLabels(machine, samples, nSamples, labels);
}

int predictSamples(const char *modelPath, const double *const *samples, int nSamples, int nGenes,
                   std::int32_t **labelsOut, double **valuesOut) {
  *labelsOut = nullptr;
  if (valuesOut)
    *valuesOut = nullptr;
  StandardSVM machine;
  // Loading may throw, so it comes before the callocs and leaves no array to free.
  machine.readModel(std::string(modelPath), nGenes); // a sparse model's vectors only if it fits
  if (machine.dim > nGenes)
    return ERR_DATA_CORRUPTED;
  // At least one element is requested, because calloc of zero may return null, which would pass
  // for a failed allocation.
  const std::size_t count = nSamples > 0 ? static_cast<std::size_t>(nSamples) : 1;
  auto *labels = static_cast<std::int32_t *>(std::calloc(count, sizeof(std::int32_t)));
  if (labels == nullptr)
    return ERR_OUT_OF_MEMORY;
  *labelsOut = labels;
  if (!valuesOut) {
    labelSamples(machine, samples, nSamples, labels);
    return STATUS_OK;
  }
  auto *values = static_cast<double *>(std::calloc(count, sizeof(double)));
  // The labels array already belongs to the caller here, so it must be freed even after this
  // error.
  if (values == nullptr)
    return ERR_OUT_OF_MEMORY;
  *valuesOut = values;
  decideSamples(machine, samples, nSamples, labels, values);
  return STATUS_OK;
}
