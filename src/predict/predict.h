// Labels of a loaded machine over many samples, and the library's plain driver that loads a model
// file for them.
// A label is the sign of a decision value: 1 positive, 0 an exact zero of either sign, -1 negative
// or not a number. Every label is that of StandardSVM::decision for the sample, bit for bit.
#pragma once

#include <cstdint>

class StandardSVM;

// The label of one decision value.
std::int32_t labelOf(double value);

// labels[i] = labelOf(machine.decision(samples[i])) for i < nSamples. Each sample holds at least
// machine.dim values. A dense model goes through certifiedLabels (predict/certified.h), which
// computes decision() only where a fast approximation cannot tell the sign; a sparse model through
// each sample's list of non-zero components, in blocks. The machine must hold a model.
void labelSamples(const StandardSVM &machine, const double *const *samples, int nSamples,
                  std::int32_t *labels);

// The exact decision value of each sample, values[i] = machine.decision(samples[i]) bit for bit
// (decisionSparse of its non-zero components for a sparse model), and labels[i] =
// labelOf(values[i]). No certified shortcut: every value is computed in full. For a regression
// model the value is the prediction.
void decideSamples(const StandardSVM &machine, const double *const *samples, int nSamples,
                   std::int32_t *labels, double *values);

// Loads a model file into a fresh machine and labels each sample. Each sample holds nGenes values,
// of which the model takes the first dim: a model whose dim exceeds nGenes gives
// ERR_DATA_CORRUPTED before any decision (a sparse one before its vectors are read). The label
// array is calloc'ed and belongs to the caller (free it with free()). Model-file failures throw
// FatalError. With valuesOut, the exact decision values come too (decideSamples), in an array that
// is calloc'ed and belongs to the caller like the labels. A matrix with gene names is labelled by
// its names through predict/labelling.h.
int predictSamples(const char *modelPath, const double *const *samples, int nSamples, int nGenes,
                   std::int32_t **labelsOut, double **valuesOut = nullptr);
