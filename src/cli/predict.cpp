#include "cli/predict.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/certified.h"
#include "common/sparse.h"
#include "common/status.h"
#include "svm/machine.h"

std::int32_t labelOf(double value) {
  if (value > 0)
    return 1;
  if (value == 0)
    return 0;
  return -1; // negative, and also not a number
}

namespace {

// The sample's first dim components as a sparse list (zeros left out), terminator included.
void toSparse(const double* x, int dim, std::vector<SparseEntry>& out) {
  out.clear();
  for (int k = 0; k < dim; ++k)
    if (x[k] != 0)
      out.push_back({k, x[k]});
  out.push_back({-1, 0.0});
}

} // namespace

int predictSamples(const char* modelPath, const double* const* samples, int nSamples, int nGenes,
                   std::int32_t** labelsOut) {
  *labelsOut = nullptr;
  StandardSVM machine;
  machine.readModel(std::string(modelPath));
  if (machine.dim > nGenes)
    return ERR_DATA_CORRUPTED;

  auto* labels = static_cast<std::int32_t*>(
      std::calloc(nSamples > 0 ? static_cast<std::size_t>(nSamples) : 1, sizeof(std::int32_t)));
  if (labels == nullptr)
    return ERR_OUT_OF_MEMORY;
  *labelsOut = labels;

  if (machine.sparse_mode) {
    std::vector<SparseEntry> sx;
    for (int i = 0; i < nSamples; ++i) {
      toSparse(samples[i], machine.dim, sx);
      labels[i] = labelOf(machine.decisionSparse(sx.data()));
    }
  } else {
    // The same labels as the sign of decision() for every sample; decision() itself runs only
    // where a fast approximation cannot certify the sign.
    certifiedLabels(machine, samples, nSamples, labels);
  }
  return STATUS_OK;
}
