// norrigan --info: a model file described in "field: value" lines on standard output. Loading
// failures throw FatalError like any model load (the caller prints them).
#pragma once

#include <string>

#include "common/failure.h"

class StandardSVM;
struct ClassModel;

// Whether a model names its genes and its classes (machine/machine.h: geneNames, classNames).
struct ModelNames {
  bool genes = false;
  bool classes = false;
};
ModelNames modelNames(const StandardSVM &machine);

// The kernel's name and parameters as the kernel registry names them (the training command's
// option names), e.g. "gaussian (std-dev 10)".
std::string describeKernel(const StandardSVM &machine);

// The whole description of a loaded model, one field per line. A model trained for probabilities
// has "probability: A B" (its sigmoid, exact). A model that remembers its training data ends with
// "training data: ..." and "gene means: ..." lines summing it up (figures to 4 digits).
std::string describeModel(const StandardSVM &machine);

// The same for a one-vs-one model: the kernel and storage of its pairs (shared), its classes and
// its pairs by name in model order (the order of --values columns), support vectors added up.
std::string describeModel(const ClassModel &model);

// Loads the model, of either kind, and prints describeModel, then what the model records of its
// training when it does (model/provenance.h): "trained by: norrigan-train VERSION", "C: C",
// "settings: NAME VALUE, ..." (the others), "width: ..." (how it was chosen) and "grid: K folds,
// C C[, std-dev S]: accuracy A%, balanced accuracy B%" (in regression the mean squared error and
// R-squared). Success or ERR_FILE_WRITE.
Status printModelInfo(const char *modelPath);
