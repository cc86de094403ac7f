#include "cli/model_info.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "common/status.h"
#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "svm/machine.h"

namespace {

// The shortest text that reads back as the same double.
std::string exact(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

} // namespace

ModelNames modelNames(const StandardSVM &) { return {}; }

std::string describeKernel(const StandardSVM &machine) {
  const Kernel *kernel = machine.kernel;
  if (const auto *k = dynamic_cast<const PolynomialKernel *>(kernel)) {
    int degree = 0;
    double scale = 0, shift = 0;
    k->getParameters(degree, scale, shift);
    return "polynomial (degree " + std::to_string(degree) + ", scale " + exact(scale) + ", shift " +
           exact(shift) + ")";
  }
  if (const auto *k = dynamic_cast<const GaussianKernel *>(kernel)) {
    double stdDev = 0;
    k->getParameters(stdDev);
    return "gaussian (std-dev " + exact(stdDev) + ")";
  }
  if (const auto *k = dynamic_cast<const SigmoidKernel *>(kernel)) {
    double scale = 0, shift = 0;
    k->getParameters(scale, shift);
    return "sigmoid (scale " + exact(scale) + ", shift " + exact(shift) + ")";
  }
  if (const auto *k = dynamic_cast<const UserKernel *>(kernel)) {
    std::string width;
    k->getParameters(width);
    return "user (width " + width + ")";
  }
  return "dot";
}

std::string describeModel(const StandardSVM &machine) {
  const ModelNames names = modelNames(machine);
  const std::pair<const char *, std::string> fields[] = {
      {"kernel", describeKernel(machine)},
      {"dimension", std::to_string(machine.dim)},
      {"support vectors", std::to_string(machine.n_sv)},
      {"bias", exact(machine.b)},
      {"regression", yesNo(machine.regression_mode)},
      {"storage", machine.sparse_mode ? "sparse" : "dense"},
      {"gene names", yesNo(names.genes)},
      {"class names", yesNo(names.classes)},
  };
  std::string text;
  for (const auto &[name, value] : fields)
    text += std::string(name) + ": " + value + "\n";
  return text;
}

int printModelInfo(const char *modelPath) {
  StandardSVM machine;
  machine.readModel(modelPath);
  const std::string text = describeModel(machine);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    return ERR_FILE_WRITE;
  return STATUS_OK;
}
