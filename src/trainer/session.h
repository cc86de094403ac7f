// The training command's work on the library: a training set assembled from an expression matrix
// and a labels file, a machine configured from the command's options and kernel choice, and
// training (cross-validation is in trainer/cross_validation.h and trainer/evaluation.h). The set
// borrows the matrix's (or example file's) vectors.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/sparse.h"
#include "kernels/kernel.h"
#include "machine/machine.h"
#include "trainer/labels.h"

struct KernelChoice {
  std::string name = "dot"; // a kernel registry name (kernels/registry.h)
  std::optional<double> stdDev;
  std::optional<double> gamma; // the gaussian width as 1/std-dev²
  std::optional<std::string> width;
  std::optional<int> degree;
  std::optional<double> scale;
  std::optional<double> shift;
};

struct MachineSetup {
  KernelChoice kernel;
  std::vector<std::string> options; // KEY=VALUE, handed to setOption in order
  int maxIterMillions = 10;
};

struct TrainingSet {
  bool sparse = false;
  int dim = 0;
  std::vector<const double *> dense;
  std::vector<const SparseEntry *> sparseRows;
  std::vector<double> targets;
  int size() const { return static_cast<int>(targets.size()); }
};

// Builds the chosen kernel for the machine (attaching it); each of its registry row's parameters
// is taken from the choice field of that name, and those not given keep the kernel's defaults.
// Returns nullptr for an unknown kernel name.
std::unique_ptr<Kernel> makeKernel(const KernelChoice &choice, SVM *machine);

// Whether the options put the machine in regression mode: the last regression_mode option, read
// as the machine reads it. The one place the training flow learns it, so that nothing needs a
// machine built to ask.
bool regressionMode(const MachineSetup &setup);

// Applies the options and builds the kernel with the parameters a model file will hold (the user
// width as the text the file stores). ERR_INTERNAL with a cause naming the key, the value and the
// range for an option that is malformed, unknown or out of range (checkOptions);
// ERR_UNKNOWN_KERNEL for an unknown kernel name.
Status configureMachine(StandardSVM &machine, const MachineSetup &setup, bool sparse,
                        std::unique_ptr<Kernel> &kernel);

// The matrix columns listed in the labels, in column order. ERR_DATA_CORRUPTED with a cause naming
// the sample and line for a listed sample that the matrix lacks or holds twice.
Checked<TrainingSet> selectSamples(const double *const *samples, const char *const *names,
                                   int nSamples, int nGenes, const std::vector<LabelRow> &labels);

// One training run over the whole set.
int trainOn(StandardSVM &machine, const TrainingSet &set, int maxIterMillions);
