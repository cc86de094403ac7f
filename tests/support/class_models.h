// Test support: one-vs-one models made by hand (three classes, pairs that share their rows, as
// training leaves them), and the file the earlier one-vs-one layout gives a model, in which each
// pair holds its own copies of its vectors, made from the library's own writers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/sparse.h"
#include "common/status.h"
#include "kernels/kernel.h"
#include "kernels/registry.h"
#include "model/one_vs_one.h"
#include "support/files.h"

// Where a model file's body starts: after its comment lines.
inline std::size_t modelBodyStart(const std::string &file) {
  std::size_t p = 0;
  while (p < file.size() && file[p] == '#') {
    const std::size_t end = file.find('\n', p);
    if (end == std::string::npos)
      return file.size();
    p = end + 1;
  }
  return p;
}

// The earlier layout's file of the model: the comment lines the library writes for it but the
// crc32 line (which that layout's readers never required), the earlier code, the class count and
// each pair's binary body as a binary model file holds it. scratch: a path to write through. An
// empty text when a writer refuses the model.
inline std::string earlierLayoutFile(const ClassModel &model, const std::string &scratch) {
  if (writeClassModel(scratch, model) != STATUS_OK)
    return "";
  const std::string now = readFile(scratch);
  std::string bytes = now.substr(0, modelBodyStart(now));
  const std::size_t crc = bytes.find("# crc32\t");
  if (crc != std::string::npos)
    bytes.erase(crc, bytes.find('\n', crc) + 1 - crc);
  bytes.append(2, '\0'); // the flags: no regression, and each pair's body has its own
  const std::int32_t head[] = {kOneVsOneCode, static_cast<std::int32_t>(model.classNames.size())};
  bytes.append(reinterpret_cast<const char *>(head), sizeof head);
  for (const auto &machine : model.machines) {
    if (machine->writeModel(scratch, nullptr, nullptr) != STATUS_OK)
      return "";
    const std::string pair = readFile(scratch);
    bytes += pair.substr(modelBodyStart(pair));
  }
  return bytes;
}

// Three classes' pairs over one set of rows: pair p takes the rows picks[p] (a row may come twice)
// with coefficients alternating 0.75, -0.5; every pair has the kernel of the given registry type
// and parameters (empty: its defaults), and with sigmoid a probability line.
struct HandMadeClasses {
  std::vector<std::vector<double>> rows;
  std::vector<std::vector<SparseEntry>> lists; // each row's values other than 0, ended by -1
  std::vector<const double *> rowPointers;
  std::vector<const SparseEntry *> listPointers;
  ClassModel model;
  std::vector<std::unique_ptr<Kernel>> kernels; // gone before the machines they are attached to

  HandMadeClasses(std::vector<std::vector<double>> values, bool sparse, int kernelType,
                  const KernelParameters &parameters, bool sigmoid,
                  const std::vector<std::vector<int>> &picks = {{0, 1}, {1, 2, 2}, {0}})
      : rows(std::move(values)) {
    const int dim = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    for (const auto &row : rows) {
      std::vector<SparseEntry> &list = lists.emplace_back();
      for (int k = 0; k < dim; ++k)
        if (row[static_cast<std::size_t>(k)] != 0)
          list.push_back({k, row[static_cast<std::size_t>(k)]});
      list.push_back({-1, 0.0});
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      rowPointers.push_back(rows[r].data());
      listPointers.push_back(lists[r].data());
    }
    model.classNames = {"A", "B", "C"};
    for (const std::vector<int> &pick : picks) {
      auto machine = std::make_unique<StandardSVM>();
      machine->sparse_mode = sparse;
      machine->denseExamples = rowPointers.data();
      machine->sparseExamples = listPointers.data();
      machine->dim = dim;
      machine->nVars = machine->nExamples = machine->nOriginal = static_cast<int>(rows.size());
      machine->n_sv = static_cast<int>(pick.size());
      machine->svIndex = pick;
      for (std::size_t i = 0; i < pick.size(); ++i)
        machine->svCoef.push_back(i % 2 == 0 ? 0.75 : -0.5);
      machine->b = 0.125 * static_cast<double>(model.machines.size());
      if (sigmoid)
        machine->probability = Sigmoid{-2.0, 0.5};
      kernels.push_back(findKernelKind(kernelType)->create(machine.get()));
      if (!parameters.empty())
        kernels.back()->setParameterValues(parameters);
      kernels.back()->init();
      machine->modelReady = true;
      model.machines.push_back(std::move(machine));
    }
  }
};
