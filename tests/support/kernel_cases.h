// Test support: a kernel case is a registry name and parameter values, so a table of kernels is
// data and every kernel is built the way model files and the training command build it.
#pragma once

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "kernels/registry.h"

struct KernelCase {
  const char *label;  // how the case prints; the kernel's name when there is one kernel per name
  const char *kernel; // registry name
  KernelParameters parameters; // in the order of the registry row; empty keeps the defaults

  // A kernel for the machine (attached to it).
  std::unique_ptr<Kernel> make(SVM *machine) const {
    const KernelKind *kind = findKernelKind(std::string_view(kernel));
    if (kind == nullptr)
      throw std::invalid_argument(std::string("no kernel named ") + kernel);
    std::unique_ptr<Kernel> made = kind->create(machine);
    if (!parameters.empty())
      made->setParameterValues(parameters);
    return made;
  }
};

inline void PrintTo(const KernelCase &c, std::ostream *os) { *os << c.label; }
