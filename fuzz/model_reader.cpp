// Fuzz target: StandardSVM::readModel on arbitrary bytes, and readClassModel on those the binary
// reader stops at as an unknown kernel (one-vs-one models of either layout).
// Properties: a refused file throws FatalError 20 (with its table message) or 24 (unknown kernel)
// and leaves no model; a loaded model is consistent (counts, indices, each example inside the
// storage the machine owns, sparse lists terminated); written back, it gives the four comment
// lines and the body read (the same flags, everything after the kernel parameters byte for byte to
// the end of the file: nothing may follow the records); reloaded and written again, it gives the
// same file; the reloaded model decides alike (bit for bit, apart from the Gaussian and user
// widths, which the file rounds). A one-vs-one model read is consistent the same way, every pair
// inside the one store of vectors when the file stores each once; written, read and written again
// it gives the same file, its pairs deciding alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "kernels/kernel.h"
#include "machine/machine.h"
#include "model/one_vs_one.h"
#include "support.h"

namespace {

const char *const kUnknownKernel = "$ C'est quoi ce foutu kernel, bordel d'ostie ?!?\n\n";

// Skips the comment lines as the reader does: lines whose first byte is '#', each up to its
// newline. Returns where the body starts.
std::size_t bodyStart(const std::string &file) {
  std::size_t p = 0;
  while (p < file.size() && file[p] == '#') {
    const std::size_t end = file.find('\n', p);
    FUZZ_CHECK(end != std::string::npos); // the reader refused such a file
    p = end + 1;
  }
  return p;
}

std::int32_t int32At(const std::string &bytes, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

double doubleAt(const std::string &bytes, std::size_t at) {
  double v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// Length of the kernel parameters that start at `at`, for a body of the given type.
std::size_t parameterBytes(const std::string &bytes, std::size_t at, int type) {
  switch (type) {
  case 1:
    return 20;
  case 2:
    return 8;
  case 3:
    return 16;
  case 4:
    return bytes.find('\n', at) + 1 - at;
  default:
    return 0;
  }
}

struct Body {
  std::string flags;      // the two flag bytes
  int type = -1;          // kernel type
  std::string parameters; // kernel parameters
  std::string rest;       // counts, bias and records (and whatever follows them)
};

Body splitBody(const std::string &file) {
  Body body;
  const std::size_t start = bodyStart(file);
  FUZZ_CHECK(file.size() >= start + 6);
  body.flags = file.substr(start, 2);
  body.type = int32At(file, start + 2);
  const std::size_t params = start + 6;
  const std::size_t length = parameterBytes(file, params, body.type);
  body.parameters = file.substr(params, length);
  body.rest = file.substr(params + length);
  return body;
}

// Two Gaussian widths that went through gamma = 1/σ² and back.
bool closeWidths(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0)
    return fuzz::sameDouble(a, b);
  return std::fabs(a - b) <= std::fabs(a) * 0x1p-50;
}

void checkConsistent(const StandardSVM &m) {
  FUZZ_CHECK(m.modelReady);
  FUZZ_CHECK(m.kernel != nullptr && m.kernel == m.loadedKernel.get());
  FUZZ_CHECK(m.kernel->machine == &m);
  FUZZ_CHECK(m.kernel->kernelType >= 0 && m.kernel->kernelType <= 4);
  FUZZ_CHECK(m.n_sv >= 0 && m.dim >= 0);
  FUZZ_CHECK(m.nVars == m.n_sv && m.nOriginal == m.n_sv && m.nExamples == m.n_sv);
  FUZZ_CHECK(m.svCoef.size() == static_cast<std::size_t>(m.n_sv));
  FUZZ_CHECK(m.svIndex.size() == static_cast<std::size_t>(m.n_sv));
  for (int i = 0; i < m.n_sv; ++i)
    FUZZ_CHECK(m.svIndex[i] == i);
  if (m.sparse_mode) {
    FUZZ_CHECK(m.denseExamples == nullptr && (m.n_sv == 0 || m.sparseExamples != nullptr));
    const SparseEntry *begin = m.loadedEntries.data();
    const SparseEntry *end = begin + m.loadedEntries.size();
    const SparseEntry *expected = begin; // the lists lie back to back
    for (int i = 0; i < m.n_sv; ++i) {
      const SparseEntry *v = m.sparseExamples[i];
      FUZZ_CHECK(v == expected);
      while (v < end && v->index != -1)
        ++v;
      FUZZ_CHECK(v < end);
      expected = v + 1;
    }
    FUZZ_CHECK(expected == end);
  } else {
    FUZZ_CHECK(m.sparseExamples == nullptr && (m.n_sv == 0 || m.denseExamples != nullptr));
    const std::size_t record = static_cast<std::size_t>(m.dim) + 1;
    FUZZ_CHECK(m.loadedValues.size() == record * static_cast<std::size_t>(m.n_sv));
    for (int i = 0; i < m.n_sv; ++i) {
      FUZZ_CHECK(m.denseExamples[i] == m.loadedValues.data() + i * record + 1);
      FUZZ_CHECK(fuzz::sameDouble(m.loadedValues[i * record], m.svCoef[i]));
    }
  }
}

// The decision value of a fixed probe vector: dim components for a dense model; for a sparse one,
// whose dim the reader does not bound, its non-zero components among the first 64.
double probeComponent(std::size_t k) {
  return static_cast<double>(static_cast<int>(k % 5) - 2) * 0.75;
}

double probeDecision(const StandardSVM &m) {
  if (!m.sparse_mode) {
    // Without support vectors the reader does not bound dim, and the decision reads no component.
    std::vector<double> x(m.n_sv > 0 ? static_cast<std::size_t>(m.dim) : 0);
    for (std::size_t k = 0; k < x.size(); ++k)
      x[k] = probeComponent(k);
    return m.decision(x.data());
  }
  std::vector<SparseEntry> sx;
  for (std::size_t k = 0; k < std::min<std::size_t>(static_cast<std::size_t>(m.dim), 64); ++k)
    if (probeComponent(k) != 0)
      sx.push_back({static_cast<std::int32_t>(k), probeComponent(k)});
  sx.push_back({-1, 0.0});
  return m.decisionSparse(sx.data());
}

std::string expectedComments(int nSv) {
  return "# Maranth II V1.77 [Corvale]\n# \n# " + std::to_string(nSv) +
         " support vectors inside\n# With 0 support vectors at C\n";
}

// A pair of a one-vs-one model: as a binary model's machine, but for the storage, which lies in the
// model's one store when the file stores each vector once.
void checkPair(const StandardSVM &m, const ClassModel &model) {
  const bool shared = !model.sharedValues.empty() || !model.sharedEntries.empty();
  if (!shared) {
    checkConsistent(m);
    return;
  }
  FUZZ_CHECK(m.modelReady && m.kernel == m.loadedKernel.get() && m.kernel->machine == &m);
  FUZZ_CHECK(!m.regression_mode && m.dim == model.dim());
  FUZZ_CHECK(m.nVars == m.n_sv && m.nOriginal == m.n_sv && m.nExamples == m.n_sv);
  FUZZ_CHECK(m.svCoef.size() == static_cast<std::size_t>(m.n_sv));
  FUZZ_CHECK(m.loadedValues.empty() && m.loadedEntries.empty());
  for (int i = 0; i < m.n_sv; ++i) {
    FUZZ_CHECK(m.svIndex[i] == i);
    if (m.sparse_mode) {
      const SparseEntry *begin = model.sharedEntries.data();
      const SparseEntry *end = begin + model.sharedEntries.size();
      const SparseEntry *v = m.sparseExamples[i];
      FUZZ_CHECK(v >= begin && v < end);
      while (v < end && v->index != -1)
        ++v;
      FUZZ_CHECK(v < end);
    } else {
      const double *begin = model.sharedValues.data();
      const std::size_t offset = static_cast<std::size_t>(m.denseExamples[i] - begin);
      FUZZ_CHECK(m.denseExamples[i] >= begin && (m.dim == 0 || offset % m.dim == 0));
      FUZZ_CHECK(offset + static_cast<std::size_t>(m.dim) <= model.sharedValues.size());
    }
  }
}

std::vector<double> pairDecisions(const ClassModel &model) {
  std::vector<double> values;
  for (const auto &machine : model.machines)
    values.push_back(probeDecision(*machine));
  return values;
}

// A one-vs-one file: refused as the binary reader refuses, or read, written (unless its pairs mix
// storage forms, which one store cannot hold), read and written again to the same bytes.
void checkClasses(const std::string &path) {
  ClassModel model;
  try {
    model = readClassModel(path);
  } catch (const FatalError &e) {
    FUZZ_CHECK(e.status() == ERR_DATA_CORRUPTED || e.status() == ERR_UNKNOWN_KERNEL);
    FUZZ_CHECK(e.detail().find('\n') == std::string::npos);
    return;
  }
  FUZZ_CHECK(model.oneVsOne() && model.machines.size() >= 3);
  bool oneForm = true, roundedWidths = false;
  for (const auto &machine : model.machines) {
    checkPair(*machine, model);
    oneForm = oneForm && machine->sparse_mode == model.machines.front()->sparse_mode;
    roundedWidths = roundedWidths || machine->kernel->kernelType == 2 ||
                    machine->kernel->kernelType == 4;
  }
  const std::vector<double> decided = pairDecisions(model);
  const std::string writtenPath = fuzz::scratch().path("classes-written");
  const int status = writeClassModel(writtenPath, model);
  FUZZ_CHECK(status == (oneForm ? STATUS_OK : ERR_DATA_CORRUPTED));
  if (!oneForm)
    return;
  const ClassModel again = readClassModel(writtenPath);
  FUZZ_CHECK(again.machines.size() == model.machines.size());
  for (const auto &machine : again.machines)
    checkPair(*machine, again);
  const std::vector<double> decidedAgain = pairDecisions(again);
  for (std::size_t p = 0; p < decided.size() && !roundedWidths; ++p)
    FUZZ_CHECK(fuzz::sameDouble(decidedAgain[p], decided[p]));
  const std::string rewrittenPath = fuzz::scratch().path("classes-rewritten");
  FUZZ_CHECK(writeClassModel(rewrittenPath, again) == STATUS_OK);
  const std::string written = fuzz::readFile(writtenPath);
  const std::string rewritten = fuzz::readFile(rewrittenPath);
  if (roundedWidths) // the widths may round once more; the table and the pairs' rows may not
    FUZZ_CHECK(written.size() == rewritten.size());
  else
    FUZZ_CHECK(written == rewritten);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string path = fuzz::scratch().write("model", input);
  StandardSVM m;
  try {
    m.readModel(path);
  } catch (const FatalError &e) {
    FUZZ_CHECK(fuzz::inTable(e.status()));
    FUZZ_CHECK(e.status() == ERR_DATA_CORRUPTED || e.status() == ERR_UNKNOWN_KERNEL);
    FUZZ_CHECK(e.text() == (e.status() == ERR_UNKNOWN_KERNEL ? kUnknownKernel
                                                             : statusMessage(ERR_DATA_CORRUPTED)));
    FUZZ_CHECK(!m.modelReady);
    if (e.status() == ERR_UNKNOWN_KERNEL)
      checkClasses(path);
    return 0;
  }
  checkConsistent(m);
  const double decided = probeDecision(m);

  const std::string writtenPath = fuzz::scratch().path("written");
  FUZZ_CHECK(m.writeModel(writtenPath, nullptr, nullptr) == STATUS_OK);
  const std::string written = fuzz::readFile(writtenPath);
  const std::string comments = expectedComments(m.n_sv);
  FUZZ_CHECK(written.compare(0, comments.size(), comments) == 0);

  const Body in = splitBody(input);
  const Body out = splitBody(written);
  FUZZ_CHECK(out.flags.size() == 2 && out.flags == in.flags);
  FUZZ_CHECK(out.type == in.type);
  if (in.type == 1 || in.type == 3)
    FUZZ_CHECK(out.parameters == in.parameters);
  FUZZ_CHECK(in.rest == out.rest);

  // Reloaded and written again: the same file, the Gaussian width within its rounding.
  StandardSVM again;
  again.readModel(writtenPath);
  checkConsistent(again);
  const std::string rewrittenPath = fuzz::scratch().path("rewritten");
  FUZZ_CHECK(again.writeModel(rewrittenPath, nullptr, nullptr) == STATUS_OK);
  const Body second = splitBody(fuzz::readFile(rewrittenPath));
  FUZZ_CHECK(second.flags == out.flags && second.type == out.type && second.rest == out.rest);
  if (out.type == 2)
    FUZZ_CHECK(closeWidths(doubleAt(second.parameters, 0), doubleAt(out.parameters, 0)));
  else
    FUZZ_CHECK(second.parameters == out.parameters);

  if (in.type != 2 && in.type != 4)
    FUZZ_CHECK(fuzz::sameDouble(probeDecision(again), decided));
  return 0;
}
