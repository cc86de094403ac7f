// The one way a matrix is labelled: a model file and an expression matrix in; each sample's label,
// with its decision values and class probabilities when asked, out, or the failure with its cause
// line. The road is chosen here: a dense model labels the matrix as it streams by
// (predict/stream.h); a sparse model labels the matrix read whole, as does a stream that fails
// where the whole-matrix reader words the failure.
// Both roads give the same rows bit for bit. The model is read once; when the matrix can be
// streamed it is read before the matrix, so a broken model is told before a large matrix is read.
// Model-file failures throw FatalError (common/fatal.h), as every model load does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/failure.h"

struct LabellingRequest {
  const char *modelPath = nullptr;
  const char *matrixPath = nullptr; // "-": standard input
  bool values = false;              // each sample's exact decision value (one per pair)
  bool probabilities = false;       // each class's probability; refused for a model without them
  bool probabilitiesWhenHeld = false; // with probabilities: none, unrefused, if the model has none
  int threads = 1;                  // workers for reading and the products
  // Gets each warning's text as it arises (cells that are no number, samples left without a
  // label); none when empty.
  std::function<void(const std::string &)> warn;
  // Compare each sample with the training data the model remembers (predict/domain.h), when it
  // remembers any: samples outside are warned of and marked, never relabelled.
  bool domainCheck = true;
  // The matrix read whole even where it could stream: the roads give the same rows.
  bool wholeMatrix = false;
  // A missing model-gene value takes the gene's training mean (from the model's training shape),
  // so its sample is labelled; refused (13) for a model that keeps no shape.
  bool imputeMean = false;
};

// The labelled samples, in matrix order; what was not asked for is empty.
struct LabelledMatrix {
  std::vector<std::string> sampleNames;
  // A two-class model's sign (1, 0, -1), or a one-vs-one model's class index (classIndices).
  std::vector<std::int32_t> labels;
  bool classIndices = false;
  // Two-class: the positive and the negative class, or none; one-vs-one: every class in order.
  std::vector<std::string> classNames;
  std::vector<double> values; // valueColumns per sample: one, or one per pair in model order
  int valueColumns = 0;
  std::vector<double> probabilities; // probabilityColumns per sample, one per class in order
  int probabilityColumns = 0;
  // Per sample, 1 for one a model gene's value is missing from (labelled NA); empty when none,
  // and when the missing values were imputed.
  std::vector<unsigned char> missing;
  // Per sample, 1 for one outside the model's training data (predict/domain.h); empty when the
  // check did not run (turned off, or a model that remembers no training data).
  std::vector<unsigned char> outside;
};

// The labelled matrix, or the failure: its status and the whole line standard error shows for it
// (empty when the status message says all there is). Warnings go to request.warn before either.
Checked<LabelledMatrix> labelMatrix(const LabellingRequest &request);
