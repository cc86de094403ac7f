// Test support: writes model files through the library's own writer from a small in-memory model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/sparse.h"
#include "kernels/registry.h"
#include "machine/machine.h"

struct TestModel {
  int kernelType = 0; // a registry type code
  // In the order of the kernel's registry row; empty keeps the kernel's defaults.
  KernelParameters parameters;
  bool sparse = false;
  int dim = 0;
  double b = 0;
  std::vector<std::vector<double>> svs; // dense support vectors of dim values each
  std::vector<double> coefs;
};

inline std::unique_ptr<Kernel> makeTestKernel(const TestModel &model, SVM *machine) {
  std::unique_ptr<Kernel> kernel = findKernelKind(model.kernelType)->create(machine);
  if (!model.parameters.empty())
    kernel->setParameterValues(model.parameters);
  return kernel;
}

// What a model file holds beyond the model itself.
struct TestModelExtras {
  int atBound = 0; // the "support vectors at C" comment line
  std::vector<std::string> geneNames;
  std::vector<std::string> classNames;
};

// Returns the writer's status.
inline int writeTestModel(const std::string &path, const TestModel &model,
                          const TestModelExtras &extras = {}) {
  StandardSVM machine;
  machine.geneNames = extras.geneNames;
  machine.classNames = extras.classNames;
  std::unique_ptr<Kernel> kernel = makeTestKernel(model, &machine);
  const int n = static_cast<int>(model.svs.size());
  std::vector<const double *> dense;
  std::vector<std::vector<SparseEntry>> lists(model.svs.size());
  std::vector<const SparseEntry *> sparse;
  for (int i = 0; i < n; ++i) {
    dense.push_back(model.svs[i].data());
    for (int k = 0; k < model.dim; ++k)
      if (model.svs[i][k] != 0)
        lists[i].push_back({k, model.svs[i][k]});
    lists[i].push_back({-1, 0.0});
    sparse.push_back(lists[i].data());
  }
  machine.sparse_mode = model.sparse;
  machine.denseExamples = dense.data();
  machine.sparseExamples = sparse.data();
  machine.dim = model.dim;
  machine.nVars = machine.nExamples = machine.nOriginal = machine.n_sv = n;
  machine.b = model.b;
  machine.svCoef = model.coefs;
  for (int i = 0; i < n; ++i)
    machine.svIndex.push_back(i);
  machine.n_sv_at_bound = extras.atBound;
  machine.modelReady = true;
  kernel->init();
  return machine.writeModel(path, nullptr, nullptr);
}
