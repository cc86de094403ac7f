// Model file: comment lines starting with '#', then a little-endian binary body (flags, kernel type
// and parameters, counts, bias, one record per support vector). The reader checks every count
// against the bytes the file still holds before it allocates anything sized by that count.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <libdeflate.h>

#include "common/fatal.h"
#include "common/huge_pages.h"
#include "common/number_text.h"
#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "kernels/registry.h"
#include "machine/machine.h"
#include "model/model_format.h"
#include "model/model_metadata.h"
#include "model/one_vs_one.h"
#include "model/weights.h"

static_assert(std::endian::native == std::endian::little,
              "the model body is read and written as the host's little-endian bytes");

namespace {

constexpr const char *kBanner = "Maranth II V1.77 [Corvale]";
using model_format::kMaxLineBytes;

// why: what is wrong, for the line on standard error (readModel puts the path before it).
[[noreturn]] void corrupt(const std::string &why) {
  throw FatalError(ERR_DATA_CORRUPTED, statusMessage(ERR_DATA_CORRUPTED), why);
}

// Everything a model file holds, parsed before the machine is touched.
struct ParsedModel {
  bool regression = false;
  bool sparse = false;
  const KernelKind *kernel = nullptr;
  KernelParameters kernelParameters;
  int nSv = 0;
  int dim = 0;
  double bias = 0;
  std::vector<double> coefs;
  std::vector<double> denseRecords;   // nSv records: coefficient, then dim values
  std::vector<SparseEntry> entries;   // nSv lists, each ended by a -1 entry
  std::vector<std::size_t> listStart; // offset of each list in entries
};

// Reads from a stream whose remaining size is known, so that counts can be checked against it.
class BodyReader {
public:
  BodyReader(std::istream &in, std::uint64_t size) : in_(in), remaining_(size) {}

  std::uint64_t remaining() const { return remaining_; }

  bool atCommentLine() { return in_.peek() == '#'; }

  // One line of at most 999 bytes ended by a newline (consumed, not returned).
  std::string line() {
    std::string text;
    for (;;) {
      if (remaining_ == 0)
        corrupt("the file ends inside a text line");
      const int c = in_.get();
      if (c == std::char_traits<char>::eof())
        corrupt("the file ends inside a text line");
      --remaining_;
      if (c == '\n') {
        sum(text.data(), text.size());
        sum("\n", 1);
        return text;
      }
      if (text.size() == kMaxLineBytes)
        corrupt("a text line longer than " + std::to_string(kMaxLineBytes) + " bytes");
      text.push_back(static_cast<char>(c));
    }
  }

  void bytes(void *dest, std::uint64_t count) {
    if (count > remaining_)
      truncated(count);
    in_.read(static_cast<char *>(dest), static_cast<std::streamsize>(count));
    if (static_cast<std::uint64_t>(in_.gcount()) != count)
      truncated(count);
    remaining_ -= count;
    sum(dest, count);
  }

  template <typename T> T scalar() {
    T value;
    bytes(&value, sizeof value);
    return value;
  }

  // A count that must be non-negative; a record of recordBytes each must fit in what is left.
  int count(const char *what, std::uint64_t recordBytes) {
    const auto n = scalar<std::int32_t>();
    if (n < 0)
      corrupt(std::string(what) + " is " + std::to_string(n) + ", below 0");
    if (recordBytes != 0 && static_cast<std::uint64_t>(n) > remaining_ / recordBytes)
      corrupt(std::string(what) + " is " + std::to_string(n) + ", more than the remaining " +
              std::to_string(remaining_) + " bytes can hold");
    return n;
  }

  // From here on every byte read is summed into checksum().
  void startChecksum() { summing_ = true; }
  std::uint32_t checksum() const { return crc_; }

  [[noreturn]] void truncated(std::uint64_t wanted) {
    corrupt("the file ends early: " + std::to_string(wanted) + " bytes wanted, " +
            std::to_string(remaining_) + " left");
  }

private:
  // (libdeflate_crc32 restarts from 0 when given a null buffer, as an empty vector's data may be.)
  void sum(const void *bytes, std::uint64_t count) {
    if (summing_ && count > 0)
      crc_ = libdeflate_crc32(crc_, bytes, static_cast<std::size_t>(count));
  }

  std::istream &in_;
  std::uint64_t remaining_;
  bool summing_ = false;
  std::uint32_t crc_ = 0;
};

// A parameter as a cause line shows it: a number as the shortest text that reads back, a text
// between quotes.
std::string shown(const KernelParameter &value) {
  if (const auto *integer = std::get_if<std::int32_t>(&value))
    return std::to_string(*integer);
  if (const auto *real = std::get_if<double>(&value))
    return shortestText(*real);
  return "'" + std::get<std::string>(value) + "'";
}

// A parameter of the kernel's row: integers and reals as 4 and 8 bytes, a text as one line; a
// value the row does not allow makes the file corrupt.
KernelParameter readParameter(BodyReader &r, const ParameterRow &parameter) {
  KernelParameter value;
  switch (parameter.type) {
  case ParameterType::integer:
    value = r.scalar<std::int32_t>();
    break;
  case ParameterType::real:
    value = r.scalar<double>();
    break;
  case ParameterType::text:
    value = r.line();
    break;
  }
  if (std::string problem = parameterProblem(parameter, value); !problem.empty())
    corrupt("kernel parameter " + std::string(parameter.name) + " is " + shown(value) + ", " +
            problem);
  return value;
}

// The kernel keeps some parameters in another form (a width as its gamma); one whose kept form
// would not be written back as an allowed value (a width so small that gamma overflows) is refused
// as the writer would refuse it.
void requireKeptInRange(const KernelKind &kind, const KernelParameters &read) {
  StandardSVM scratch;
  const std::unique_ptr<Kernel> kernel = kind.create(&scratch);
  kernel->setParameterValues(read);
  const KernelParameters kept = kernel->parameterValues();
  for (std::size_t i = 0; i < kind.parameters.size() && i < kept.size(); ++i)
    if (!parameterProblem(kind.parameters[i], kept[i]).empty())
      corrupt("kernel parameter " + std::string(kind.parameters[i].name) + " is " + shown(read[i]) +
              ", which the kernel keeps as " + shown(kept[i]) + ", " +
              parameterProblem(kind.parameters[i], kept[i]));
}

void readKernel(BodyReader &r, ParsedModel &m, std::int32_t type) {
  m.kernel = findKernelKind(type);
  if (m.kernel == nullptr)
    throw FatalError(ERR_UNKNOWN_KERNEL, "$ C'est quoi ce foutu kernel, bordel d'ostie ?!?\n\n",
                     "kernel type " + std::to_string(type) +
                         " is unknown; is this a norrigan model?");
  for (const ParameterRow &parameter : m.kernel->parameters)
    m.kernelParameters.push_back(readParameter(r, parameter));
  requireKeptInRange(*m.kernel, m.kernelParameters);
}

// Dense records are contiguous (coefficient, then dim values), so the whole table is one read and
// the examples are kept in place, each right after its coefficient.
void readDenseRecords(BodyReader &r, ParsedModel &m) {
  const std::uint64_t recordDoubles = static_cast<std::uint64_t>(m.dim) + 1;
  if (static_cast<std::uint64_t>(m.nSv) > r.remaining() / (sizeof(double) * recordDoubles))
    corrupt(std::to_string(m.nSv) + " support vectors of dimension " + std::to_string(m.dim) +
            " need more than the remaining " + std::to_string(r.remaining()) + " bytes");
  assignHuge(m.denseRecords, m.nSv * recordDoubles, 0.0);
  r.bytes(m.denseRecords.data(), m.denseRecords.size() * sizeof(double));
  m.coefs.resize(m.nSv);
  for (std::size_t i = 0; i < m.coefs.size(); ++i)
    m.coefs[i] = m.denseRecords[i * recordDoubles];
}

// A stored -1 would end the vector early and drop the entries after it, and the sparse products
// merge lists on the assumption that indices rise: either makes the record corrupt.
void requireIncreasing(const SparseEntry *entries, int k, int vector) {
  if (!sparseIndicesRise(entries, k))
    corrupt("support vector " + std::to_string(vector + 1) + ": indices do not rise strictly");
}

// Sparse records: coefficient, entry count k, k entries of 12 bytes; each list gets its -1 entry.
void readSparseRecords(BodyReader &r, ParsedModel &m) {
  constexpr std::uint64_t kHeadBytes = sizeof(double) + sizeof(std::int32_t);
  if (static_cast<std::uint64_t>(m.nSv) > r.remaining() / kHeadBytes)
    corrupt(std::to_string(m.nSv) + " support vectors need more than the remaining " +
            std::to_string(r.remaining()) + " bytes");
  m.coefs.resize(m.nSv);
  m.listStart.resize(m.nSv);
  // Every entry and every record head takes 12 bytes, so this bounds the whole table.
  m.entries.reserve(r.remaining() / sizeof(SparseEntry));
  for (int i = 0; i < m.nSv; ++i) {
    m.coefs[i] = r.scalar<double>();
    const int k = r.count("an entry count", sizeof(SparseEntry));
    const std::size_t start = m.entries.size();
    m.listStart[i] = start;
    m.entries.resize(start + k + 1);
    r.bytes(m.entries.data() + start, static_cast<std::uint64_t>(k) * sizeof(SparseEntry));
    requireIncreasing(m.entries.data() + start, k, i);
    m.entries[start + k] = SparseEntry{-1, 0};
  }
}

// A flag byte, which the writer makes 0 or 1.
bool flagValue(std::uint8_t flag, const char *what) {
  if (flag > 1)
    corrupt(std::string("the ") + what + " flag is " + std::to_string(flag) + ", not 0 or 1");
  return flag == 1;
}

// The two flag bytes that open a binary body, taken as they are; they are checked after the
// kernel type, so that a file of another kind is told as an unknown kernel.
struct FlagBytes {
  std::uint8_t regression = 0;
  std::uint8_t sparse = 0;
};

FlagBytes readFlagBytes(BodyReader &r) {
  FlagBytes flags;
  flags.regression = r.scalar<std::uint8_t>();
  flags.sparse = r.scalar<std::uint8_t>();
  return flags;
}

// A binary model's body after its two flags and kernel type: the kernel's parameters, the counts,
// the bias and the support vectors. maxSparseDim: a sparse model of a larger dimension is refused
// before its vectors are read.
void parseRest(BodyReader &r, ParsedModel &m, FlagBytes flags, std::int32_t type,
               int maxSparseDim) {
  readKernel(r, m, type);
  m.regression = flagValue(flags.regression, "regression");
  m.sparse = flagValue(flags.sparse, "sparse");
  m.nSv = r.count("the support vector count", 0);
  m.dim = r.count("the dimension", 0);
  if (m.sparse && m.dim > maxSparseDim)
    corrupt("the model's dimension " + std::to_string(m.dim) + " exceeds the matrix's " +
            std::to_string(maxSparseDim) + " gene rows");
  m.bias = r.scalar<double>();
  if (m.sparse)
    readSparseRecords(r, m);
  else
    readDenseRecords(r, m);
}

// A binary model's whole body.
ParsedModel parseBody(BodyReader &r, int maxSparseDim) {
  ParsedModel m;
  const FlagBytes flags = readFlagBytes(r);
  parseRest(r, m, flags, r.scalar<std::int32_t>(), maxSparseDim);
  return m;
}

std::string hexText(std::uint32_t crc) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(crc));
  return digits;
}

[[noreturn]] void corruptMetadata(const MetadataReader &metadata) {
  throw FatalError(ERR_DATA_CORRUPTED, statusMessage(ERR_DATA_CORRUPTED), metadata.problem);
}

// The comment lines; the body's bytes are summed from there on.
MetadataReader readComments(BodyReader &r) {
  MetadataReader metadata;
  while (r.atCommentLine())
    if (!metadata.take(r.line()))
      corruptMetadata(metadata);
  r.startChecksum();
  return metadata;
}

// After the whole body: a body that parsed but does not match its crc32 line was changed since it
// was written (damage that breaks the body's structure is told by what it breaks, first).
void requireChecksum(const BodyReader &r, const MetadataReader &metadata) {
  if (metadata.bodyChecksum && r.checksum() != *metadata.bodyChecksum)
    corrupt("the model file is damaged: its body's CRC-32 is " + hexText(r.checksum()) +
            ", its crc32 line says " + hexText(*metadata.bodyChecksum));
}

// The pairs' bodies after the one-vs-one code: the class count, then one binary body per pair.
// Every pair is a classification machine of the same dimension.
std::vector<ParsedModel> parsePairs(BodyReader &r, int maxSparseDim) {
  const int k = r.count("the class count", 0);
  if (k < 3 || k > kMaxOneVsOneClasses)
    corrupt("a one-vs-one model of " + std::to_string(k) + " classes");
  const std::size_t count = classPairs(k).size();
  std::vector<ParsedModel> pairs;
  for (std::size_t p = 0; p < count; ++p) {
    pairs.push_back(parseBody(r, maxSparseDim));
    if (pairs.back().regression || pairs.back().dim != pairs.front().dim)
      corrupt("pair " + std::to_string(p + 1) + " is a regression or of another dimension");
  }
  return pairs;
}

// The bodies after the comment lines: one binary body, or with oneVsOne the pairs of a one-vs-one
// body (a binary reader stops at its code as at any unknown kernel).
std::vector<ParsedModel> parseBodies(BodyReader &r, FlagBytes flags, std::int32_t type,
                                     bool oneVsOne, int maxSparseDim, MetadataReader &metadata) {
  ParsedModel m;
  std::vector<ParsedModel> models;
  if (oneVsOne && type == kOneVsOneCode) {
    flagValue(flags.regression, "regression");
    flagValue(flags.sparse, "sparse");
    models = parsePairs(r, maxSparseDim);
    const int k = static_cast<int>(metadata.metadata.classNames.size());
    if (k * (k - 1) / 2 != static_cast<int>(models.size()))
      corrupt("the classes line does not name the model's classes");
    if (!metadata.finish(models.front().dim, k, static_cast<int>(models.size())))
      corruptMetadata(metadata);
  } else {
    parseRest(r, m, flags, type, maxSparseDim);
    if (!metadata.finish(m.dim))
      corruptMetadata(metadata);
    models.push_back(std::move(m));
  }
  return models;
}

// The whole file. A file with a crc32 line was written by this library, so a kernel type it does
// not know is damage, not a file of another kind; only a binary reader's stop at the one-vs-one
// code stays an unknown kernel.
std::vector<ParsedModel> parseModel(std::istream &in, std::uint64_t size, bool oneVsOne,
                                    int maxSparseDim, ModelMetadata &out) {
  BodyReader r(in, size);
  MetadataReader metadata = readComments(r);
  const FlagBytes flags = readFlagBytes(r);
  const auto type = r.scalar<std::int32_t>();
  std::vector<ParsedModel> models;
  try {
    models = parseBodies(r, flags, type, oneVsOne, maxSparseDim, metadata);
  } catch (const FatalError &failure) {
    const bool pairsForABinaryReader = !oneVsOne && type == kOneVsOneCode;
    if (failure.status() != ERR_UNKNOWN_KERNEL || !metadata.bodyChecksum || pairsForABinaryReader)
      throw;
    corrupt("the model file is damaged: " + failure.detail());
  }
  requireChecksum(r, metadata);
  if (r.remaining() != 0) // another file appended, say: reading on would drop it unseen
    corrupt(std::to_string(r.remaining()) + " bytes after the model's body");
  out = std::move(metadata.metadata);
  return models;
}

// Parses the file at its known size; a stream without one (a pipe) is first read whole, which
// bounds every allocation by the bytes that actually arrived.
std::vector<ParsedModel> parseFile(std::ifstream &file, bool oneVsOne, int maxSparseDim,
                                   ModelMetadata &metadata) {
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size >= 0 && file)
    return parseModel(file, static_cast<std::uint64_t>(size), oneVsOne, maxSparseDim, metadata);
  file.clear();
  std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::uint64_t dataSize = data.size();
  std::istringstream in(std::move(data));
  return parseModel(in, dataSize, oneVsOne, maxSparseDim, metadata);
}

Owned<Kernel> makeKernel(StandardSVM &svm, const ParsedModel &m) {
  Owned<Kernel> kernel = own(m.kernel->create(&svm).release());
  kernel->setParameterValues(m.kernelParameters);
  return kernel;
}

// The machine takes the parsed support vectors as its examples; what an earlier load left is
// freed, and the storage form the model does not use is detached.
void install(StandardSVM &svm, ParsedModel &&m) {
  svm.modelReady = false;
  svm.regression_mode = m.regression;
  svm.sparse_mode = m.sparse;
  svm.n_sv = m.nSv;
  svm.dim = m.dim;
  svm.b = m.bias;
  svm.svCoef = std::move(m.coefs);
  svm.svIndex.assign(m.nSv, 0);
  std::iota(svm.svIndex.begin(), svm.svIndex.end(), 0);
  svm.loadedValues = std::move(m.denseRecords);
  svm.loadedEntries = std::move(m.entries);
  std::vector<const double *> rows;
  std::vector<const SparseEntry *> lists;
  if (m.sparse) {
    for (std::size_t start : m.listStart)
      lists.push_back(svm.loadedEntries.data() + start);
  } else {
    const std::size_t recordDoubles = static_cast<std::size_t>(m.dim) + 1;
    for (std::size_t i = 0; i < svm.svCoef.size(); ++i)
      rows.push_back(svm.loadedValues.data() + i * recordDoubles + 1);
  }
  svm.loadedDense = std::move(rows);
  svm.loadedSparse = std::move(lists);
  svm.denseExamples = m.sparse ? nullptr : svm.loadedDense.data();
  svm.sparseExamples = m.sparse ? svm.loadedSparse.data() : nullptr;
  svm.nVars = svm.nOriginal = svm.nExamples = m.nSv;

  svm.loadedKernel = makeKernel(svm, m); // attaches itself; the previous loaded kernel is freed
  svm.kernel = svm.loadedKernel.get();
  svm.kernel->init();
  svm.modelReady = true;
}

// The parsed bodies of the file at path and its metadata; FatalError as readModel describes, its
// detail naming the file.
std::vector<ParsedModel> parsePath(const std::string &path, bool oneVsOne, int maxSparseDim,
                                   ModelMetadata &metadata) {
  // A folder opens as a stream on Linux but holds no bytes to read.
  std::error_code ec;
  std::ifstream file(path, std::ios::binary);
  if (!file || std::filesystem::is_directory(path, ec))
    throw FatalError(ERR_OPEN_INPUT, "$ File error. Arg.\n\n",
                     path + ": " + whyUnreadable(path.c_str()));
  try {
    return parseFile(file, oneVsOne, maxSparseDim, metadata);
  } catch (const std::bad_alloc &) {
    throw FatalError(ERR_OUT_OF_MEMORY, statusMessage(ERR_OUT_OF_MEMORY),
                     path + ": out of memory for the model");
  } catch (const FatalError &failure) { // the line names the file
    throw FatalError(failure.status(), failure.text(), path + ": " + failure.detail());
  }
}

// Installs a binary model's body and metadata into the machine.
void installBinary(StandardSVM &svm, ParsedModel &&m, ModelMetadata &&metadata) {
  try {
    install(svm, std::move(m));
  } catch (const std::bad_alloc &) {
    throw FatalError(ERR_OUT_OF_MEMORY, statusMessage(ERR_OUT_OF_MEMORY),
                     "out of memory for the model");
  }
  svm.geneNames = std::move(metadata.geneNames);
  svm.classNames = std::move(metadata.classNames);
  svm.probability.reset();
  if (!metadata.sigmoids.empty())
    svm.probability = metadata.sigmoids.front();
}

} // namespace

void StandardSVM::readModel(const std::string &path, int maxSparseDim) {
  ModelMetadata metadata;
  std::vector<ParsedModel> models = parsePath(path, false, maxSparseDim, metadata);
  installBinary(*this, std::move(models.front()), std::move(metadata));
}

ClassModel readClassModel(const std::string &path, int maxSparseDim) {
  ModelMetadata metadata;
  std::vector<ParsedModel> models = parsePath(path, true, maxSparseDim, metadata);
  ClassModel model;
  model.machines.resize(models.size());
  if (models.size() == 1) {
    model.machines[0] = std::make_unique<StandardSVM>();
    installBinary(*model.machines[0], std::move(models.front()), std::move(metadata));
    return model;
  }
  model.geneNames = std::move(metadata.geneNames);
  model.classNames = std::move(metadata.classNames);
  for (std::size_t p = 0; p < models.size(); ++p) {
    model.machines[p] = std::make_unique<StandardSVM>();
    ModelMetadata pair;
    if (!metadata.sigmoids.empty())
      pair.sigmoids.push_back(metadata.sigmoids[p]);
    installBinary(*model.machines[p], std::move(models[p]), std::move(pair));
  }
  return model;
}

namespace {

// The model body is written through an ostream; this hands its bytes to an OutputFile, which
// buffers them and remembers any failure until commit.
class OutputFileBuffer : public std::streambuf {
public:
  explicit OutputFileBuffer(OutputFile &file) : file_(file) {}

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return file_.write(&byte, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char *bytes, std::streamsize n) override {
    return file_.write(bytes, static_cast<std::size_t>(n)) ? n : 0;
  }

private:
  OutputFile &file_;
};

// Takes bytes only to sum them: the CRC-32 goes into a comment line before them.
class ChecksumBuffer : public std::streambuf {
public:
  std::uint32_t crc() const { return crc_; }

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    crc_ = libdeflate_crc32(crc_, &byte, 1);
    return c;
  }
  std::streamsize xsputn(const char *bytes, std::streamsize n) override {
    if (n > 0) // a null buffer would restart the sum
      crc_ = libdeflate_crc32(crc_, bytes, static_cast<std::size_t>(n));
    return n;
  }

private:
  std::uint32_t crc_ = 0;
};

template <typename T> void put(std::ostream &out, const T &value) {
  out.write(reinterpret_cast<const char *>(&value), sizeof value);
}

// The reader's form: numbers as their bytes, a text as one line.
void writeParameter(std::ostream &out, const KernelParameter &value) {
  std::visit(
      [&out](const auto &v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
          out << v << '\n';
        else
          put(out, v);
      },
      value);
}

// Kernel type and parameters; false for a type this writer does not know, or that is not the
// kernel's own, after the type.
bool writeKernel(std::ostream &out, const Kernel *kernel) {
  if (kernel == nullptr)
    return false;
  put<std::int32_t>(out, kernel->kernelType);
  const KernelKind *kind = findKernelKind(kernel->kernelType);
  if (kind == nullptr || !kind->isKindOf(*kernel))
    return false;
  for (const KernelParameter &value : kernel->parameterValues())
    writeParameter(out, value);
  return true;
}

// Whether the reader would take the model back: it refuses a kernel parameter out of range and a
// stored sparse vector whose indices do not rise strictly.
bool readsBack(const StandardSVM &svm) {
  if (svm.kernel != nullptr && !parametersInRange(*svm.kernel))
    return false;
  for (int i = 0; i < svm.n_sv && svm.sparse_mode; ++i) {
    const SparseEntry *v = svm.sparseExamples[svm.svIndex[i] % svm.nOriginal];
    if (!sparseIndicesRise(v, sparseLength(v)))
      return false;
  }
  return true;
}

// A binary model's body (what follows the comment lines); false for a kernel that writeKernel
// refuses.
bool writeBody(std::ostream &out, const StandardSVM &svm) {
  put<std::uint8_t>(out, svm.regression_mode ? 1 : 0);
  put<std::uint8_t>(out, svm.sparse_mode ? 1 : 0);
  if (!writeKernel(out, svm.kernel))
    return false;
  put<std::int32_t>(out, svm.n_sv);
  put<std::int32_t>(out, svm.dim);
  put(out, svm.b);
  for (int i = 0; i < svm.n_sv; ++i) {
    const int e = svm.svIndex[i] % svm.nOriginal;
    put(out, svm.svCoef[i]);
    if (svm.sparse_mode) {
      const SparseEntry *v = svm.sparseExamples[e];
      const std::int32_t k = sparseLength(v);
      put(out, k);
      out.write(reinterpret_cast<const char *>(v),
                static_cast<std::streamsize>(k) * sizeof(SparseEntry));
    } else {
      out.write(reinterpret_cast<const char *>(svm.denseExamples[e]),
                static_cast<std::streamsize>(svm.dim) * sizeof(double));
    }
  }
  return true;
}

// The four comment lines every model file opens with.
void writeHeader(std::ostream &out, int nSv, int atBound) {
  out << "# " << kBanner << "\n# \n# " << nSv << " support vectors inside\n# With " << atBound
      << " support vectors at C\n";
}

// Writes a model file as an OutputFile (mode 0666 less the umask, as a stream creates files): the
// four header lines, the name and probability lines, the crc32 line of the body, then what body
// writes; finish runs before the file is committed. body writes twice, the same bytes, first only
// to sum them (a refused body stops before the file is opened). A status other than STATUS_OK
// abandons the file, so the path keeps what it held.
template <typename Body, typename Finish>
int writeModelFile(const std::string &path, int nSv, int atBound, const ModelMetadata &metadata,
                   Body body, Finish finish) {
  ChecksumBuffer checksum;
  std::ostream summed(&checksum);
  if (int status = body(summed))
    return status;
  OutputFile file;
  if (!file.open(path, 0666))
    return ERR_OPEN_OUTPUT;
  OutputFileBuffer buffer(file);
  std::ostream out(&buffer);
  writeHeader(out, nSv, atBound);
  out << formatMetadata(metadata) << formatChecksum(checksum.crc());
  if (int status = body(out))
    return status;
  if (int status = finish())
    return status;
  return file.commit() ? STATUS_OK : ERR_FILE_WRITE;
}

} // namespace

int StandardSVM::writeModel(const std::string &path, double **weightsOut, double *biasOut) const {
  if (!modelReady)
    return ERR_EMPTY_MODEL;
  ModelMetadata metadata{geneNames, classNames, {}};
  if (probability)
    metadata.sigmoids.push_back(*probability);
  if (!readsBack(*this) || !metadataProblem(metadata, dim).empty())
    return ERR_DATA_CORRUPTED;
  const auto body = [&](std::ostream &out) {
    return writeBody(out, *this) ? STATUS_OK : ERR_UNKNOWN_KERNEL;
  };
  return writeModelFile(path, n_sv, n_sv_at_bound, metadata, body, [&] {
    if (weightsOut != nullptr) {
      *weightsOut = dim >= 0 ? static_cast<double *>(std::calloc(dim, sizeof(double))) : nullptr;
      if (*weightsOut == nullptr)
        return ERR_OUT_OF_MEMORY;
      addWeights(*this, *weightsOut);
    }
    if (biasOut != nullptr)
      *biasOut = b;
    return STATUS_OK;
  });
}

int writeClassModel(const std::string &path, const ClassModel &model) {
  const std::size_t k = model.classNames.size();
  if (k < 3 || k > kMaxOneVsOneClasses ||
      model.machines.size() != classPairs(static_cast<int>(k)).size())
    return ERR_INTERNAL;
  ModelMetadata metadata{model.geneNames, model.classNames, {}};
  int nSv = 0, atBound = 0;
  for (const auto &machine : model.machines) {
    if (!machine->modelReady)
      return ERR_EMPTY_MODEL;
    if (!readsBack(*machine) || machine->regression_mode || machine->dim != model.dim())
      return ERR_DATA_CORRUPTED;
    if (machine->probability)
      metadata.sigmoids.push_back(*machine->probability);
    nSv += machine->n_sv;
    atBound += machine->n_sv_at_bound;
  }
  const int pairs = static_cast<int>(model.machines.size());
  if (!metadataProblem(metadata, model.dim(), static_cast<int>(k), pairs).empty())
    return ERR_DATA_CORRUPTED;
  const auto body = [&](std::ostream &out) {
    put<std::uint8_t>(out, 0);
    put<std::uint8_t>(out, 0);
    put<std::int32_t>(out, kOneVsOneCode);
    put<std::int32_t>(out, static_cast<std::int32_t>(k));
    for (const auto &machine : model.machines)
      if (!writeBody(out, *machine))
        return ERR_UNKNOWN_KERNEL;
    return STATUS_OK;
  };
  return writeModelFile(path, nSv, atBound, metadata, body, [] { return STATUS_OK; });
}
