// The training command's work on the library: a training set assembled from an expression matrix
// and a labels file, a machine configured from the command's options and kernel choice, and
// training (cross-validation is in trainer/cross_validation.h and trainer/evaluation.h). The set
// borrows the matrix's (or example file's) vectors.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/sparse.h"
#include "expression/labels.h"
#include "kernels/kernel.h"
#include "machine/machine.h"
#include "trainer/class_weights.h"

// A kernel and the values given to its flags: one entry per flag of kernels/registry.h's
// kernelFlags() that was given, keyed by the flag's name (without its "--"), holding a value of its
// row's ParameterType. A new kernel parameter is a new row there and needs nothing here.
struct KernelChoice {
  std::string name = "dot"; // a kernel registry name (kernels/registry.h)
  std::map<std::string, KernelParameter, std::less<>> given;

  // Sets a flag's value; throws std::logic_error for a flag of no registry row, or a value of
  // another type than the row's (a fault of the caller, not of the user).
  void set(std::string_view flag, KernelParameter value);
  void unset(std::string_view flag) { given.erase(std::string(flag)); }
  bool has(std::string_view flag) const { return given.find(flag) != given.end(); }
  // The value of a given flag of that type; nullopt when it was not given.
  std::optional<std::int32_t> integer(std::string_view flag) const;
  std::optional<double> real(std::string_view flag) const;
  std::optional<std::string> text(std::string_view flag) const;
};

struct MachineSetup {
  KernelChoice kernel;
  std::vector<std::string> options; // KEY=VALUE, handed to setOption in order
  int maxIterMillions = 10;
  ClassWeights classWeights; // each class's multiplier of C, applied by trainOn
};

struct TrainingSet {
  bool sparse = false;
  int dim = 0;
  std::vector<const double *> dense;
  std::vector<const SparseEntry *> sparseRows;
  // Dense rows mostly of zeros: each row's non-zero values, in the order of dense (addNonZeroLists),
  // which the training's dot products read instead of the rows; empty otherwise.
  std::vector<const SparseEntry *> nonZeros;
  std::shared_ptr<const std::vector<SparseEntry>> nonZeroStore;
  std::vector<double> targets;
  int size() const { return static_cast<int>(targets.size()); }
};

// Gives a dense set whose values are all finite and at most a quarter of them non-zero the lists of
// its rows' non-zero values (TrainingSet::nonZeros); leaves any other set as it is.
void addNonZeroLists(TrainingSet &set);

// Builds the chosen kernel for the machine (attaching it); each of its registry row's parameters
// is taken from the choice's value for that name, and those not given keep the kernel's defaults.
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

// One training run over the whole set with the setup's iteration budget and class weights (taken
// from the set's own counts when balanced): the machine's own status, with no cause line (the
// caller knows what was being trained).
Status trainOn(StandardSVM &machine, const TrainingSet &set, const MachineSetup &setup);
