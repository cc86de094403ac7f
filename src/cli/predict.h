// predictSamples: loads a model file into a fresh machine and labels each sample by the sign of its
// decision value (1 positive, 0 exact zero of either sign, -1 negative or not a number).
// The label array is calloc'ed and belongs to the caller (free it with free()).
#pragma once

#include <cstdint>

// Each sample holds nGenes values; the model reads its first dim of them. A model whose dim exceeds
// nGenes gives ERR_DATA_CORRUPTED before any decision. A model stored sparse is classified through
// each sample's list of non-zero components; a dense one through certifiedLabels (cli/certified.h),
// whose labels are those of decision() sample for sample. Model-file failures throw FatalError.
int predictSamples(const char *modelPath, const double *const *samples, int nSamples, int nGenes,
                   std::int32_t **labelsOut);

// The label of one decision value.
std::int32_t labelOf(double value);
