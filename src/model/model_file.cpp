// The model file's reader and writer (the format: model/model_format.h). The reader checks every
// count against the bytes the file still holds before it allocates anything sized by that count.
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
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <libdeflate.h>

#include "common/failure.h"
#include "common/fatal.h"
#include "common/huge_pages.h"
#include "common/number_text.h"
#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "kernels/registry.h"
#include "machine/machine.h"
#include "model/body_reader.h"
#include "model/model_format.h"
#include "model/model_metadata.h"
#include "model/one_vs_one.h"
#include "model/provenance.h"
#include "model/vector_table.h"
#include "model/weights.h"

static_assert(std::endian::native == std::endian::little,
              "the model body is read and written as the host's little-endian bytes");

namespace {

using model_format::kBanner;
using model_format::kMaxLineBytes;

// The reader's steps hand back a Status (or Checked<T>) whose cause says what is wrong; the public
// readers turn a failure into the FatalError they document, the path put before the cause.
using model_format::BodyReader;
using model_format::corrupt;

// The text a command prints for a failed read: the fixed message of the code, but for the two
// failures that have always had lines of their own.
const char *failureText(int code) {
  if (code == ERR_UNKNOWN_KERNEL)
    return "$ C'est quoi ce foutu kernel, bordel d'ostie ?!?\n\n";
  if (code == ERR_OPEN_INPUT)
    return "$ File error. Arg.\n\n";
  return statusMessage(static_cast<std::uint32_t>(code));
}

[[noreturn]] void throwFailure(const Status &failure) {
  throw FatalError(failure.code(), failureText(failure.code()), failure.cause());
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
  std::vector<std::int32_t> rows;     // or, in a table of shared vectors, each vector's row
};

// A file's bodies: one binary body, or a one-vs-one body's pairs, with the table of vectors they
// index when the file stores each vector once.
struct ParsedModels {
  std::vector<ParsedModel> bodies;
  bool sharedRows = false;
  model_format::StoredRows table;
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

template <typename T> Checked<KernelParameter> asParameter(Checked<T> &&value) {
  if (!value.ok())
    return value.status();
  return KernelParameter(std::move(value.value()));
}

// The bytes of a parameter of the given type: integers and reals as 4 and 8 bytes, a text as one
// line.
Checked<KernelParameter> readParameterValue(BodyReader &r, ParameterType type) {
  switch (type) {
  case ParameterType::integer:
    return asParameter(r.scalar<std::int32_t>());
  case ParameterType::real:
    return asParameter(r.scalar<double>());
  case ParameterType::text:
    return asParameter(r.line());
  }
  return KernelParameter();
}

// A parameter of the kernel's row; a value the row does not allow makes the file corrupt.
Checked<KernelParameter> readParameter(BodyReader &r, const ParameterRow &parameter) {
  Checked<KernelParameter> value = readParameterValue(r, parameter.type);
  if (!value.ok())
    return value;
  if (std::string problem = parameterProblem(parameter, value.value()); !problem.empty())
    return corrupt("kernel parameter " + std::string(parameter.name) + " is " +
                   shown(value.value()) + ", " + problem);
  return value;
}

// The kernel keeps some parameters in another form (a width as its gamma); one whose kept form
// would not be written back as an allowed value (a width so small that gamma overflows) is refused
// as the writer would refuse it.
Status requireKeptInRange(const KernelKind &kind, const KernelParameters &read) {
  StandardSVM scratch;
  const std::unique_ptr<Kernel> kernel = kind.create(&scratch);
  kernel->setParameterValues(read);
  const KernelParameters kept = kernel->parameterValues();
  for (std::size_t i = 0; i < kind.parameters.size() && i < kept.size(); ++i)
    if (!parameterProblem(kind.parameters[i], kept[i]).empty())
      return corrupt("kernel parameter " + std::string(kind.parameters[i].name) + " is " +
                     shown(read[i]) + ", which the kernel keeps as " + shown(kept[i]) + ", " +
                     parameterProblem(kind.parameters[i], kept[i]));
  return Status();
}

Status readKernel(BodyReader &r, ParsedModel &m, std::int32_t type) {
  m.kernel = findKernelKind(type);
  if (m.kernel == nullptr)
    return Status(ERR_UNKNOWN_KERNEL, "kernel type " + std::to_string(type) +
                                          " is unknown; is this a norrigan model?");
  for (const ParameterRow &parameter : m.kernel->parameters) {
    Checked<KernelParameter> value = readParameter(r, parameter);
    if (!value.ok())
      return value.status();
    m.kernelParameters.push_back(std::move(value.value()));
  }
  return requireKeptInRange(*m.kernel, m.kernelParameters);
}

// Dense records are contiguous (coefficient, then dim values), so the whole table is one read and
// the examples are kept in place, each right after its coefficient.
Status readDenseRecords(BodyReader &r, ParsedModel &m) {
  const std::uint64_t recordDoubles = static_cast<std::uint64_t>(m.dim) + 1;
  if (static_cast<std::uint64_t>(m.nSv) > r.remaining() / (sizeof(double) * recordDoubles))
    return corrupt(std::to_string(m.nSv) + " support vectors of dimension " +
                   std::to_string(m.dim) + " need more than the remaining " +
                   std::to_string(r.remaining()) + " bytes");
  assignHuge(m.denseRecords, m.nSv * recordDoubles, 0.0);
  if (Status status = r.bytes(m.denseRecords.data(), m.denseRecords.size() * sizeof(double));
      !status.ok())
    return status;
  m.coefs.resize(m.nSv);
  for (std::size_t i = 0; i < m.coefs.size(); ++i)
    m.coefs[i] = m.denseRecords[i * recordDoubles];
  return Status();
}

// A stored -1 would end the vector early and drop the entries after it, and the sparse products
// merge lists on the assumption that indices rise: either makes the record corrupt.
Status requireIncreasing(const SparseEntry *entries, int k, int vector) {
  if (!sparseIndicesRise(entries, k))
    return corrupt("support vector " + std::to_string(vector + 1) +
                   ": indices do not rise strictly");
  return Status();
}

// One sparse record: coefficient, entry count k, k entries of 12 bytes; the list gets its -1 entry.
Status readSparseRecord(BodyReader &r, ParsedModel &m, int i) {
  // Read in place rather than through scalar() and count(): this runs once per support vector,
  // and handing a value back with its status cost a model of many short records a tenth of its
  // reading time.
  if (Status status = r.bytes(&m.coefs[i], sizeof(double)); !status.ok())
    return status;
  std::int32_t k = 0;
  if (Status status = r.bytes(&k, sizeof k); !status.ok())
    return status;
  if (Status status = r.countFits("an entry count", k, sizeof(SparseEntry)); !status.ok())
    return status;
  const std::size_t start = m.entries.size();
  m.listStart[i] = start;
  m.entries.resize(start + k + 1);
  if (Status status = r.bytes(m.entries.data() + start,
                              static_cast<std::uint64_t>(k) * sizeof(SparseEntry));
      !status.ok())
    return status;
  if (Status status = requireIncreasing(m.entries.data() + start, k, i); !status.ok())
    return status;
  m.entries[start + k] = SparseEntry{-1, 0};
  return Status();
}

Status readSparseRecords(BodyReader &r, ParsedModel &m) {
  constexpr std::uint64_t kHeadBytes = sizeof(double) + sizeof(std::int32_t);
  if (static_cast<std::uint64_t>(m.nSv) > r.remaining() / kHeadBytes)
    return corrupt(std::to_string(m.nSv) + " support vectors need more than the remaining " +
                   std::to_string(r.remaining()) + " bytes");
  m.coefs.resize(m.nSv);
  m.listStart.resize(m.nSv);
  // Every entry and every record head takes 12 bytes, so this bounds the whole table.
  m.entries.reserve(r.remaining() / sizeof(SparseEntry));
  for (int i = 0; i < m.nSv; ++i)
    if (Status status = readSparseRecord(r, m, i); !status.ok())
      return status;
  return Status();
}

// A flag byte, which the writer makes 0 or 1.
Checked<bool> flagValue(std::uint8_t flag, const char *what) {
  if (flag > 1)
    return corrupt(std::string("the ") + what + " flag is " + std::to_string(flag) +
                   ", not 0 or 1");
  return flag == 1;
}

// The two flag bytes that open a binary body, taken as they are; they are checked after the
// kernel type, so that a file of another kind is told as an unknown kernel.
struct FlagBytes {
  std::uint8_t regression = 0;
  std::uint8_t sparse = 0;
};

Checked<FlagBytes> readFlagBytes(BodyReader &r) {
  const Checked<std::uint8_t> regression = r.scalar<std::uint8_t>();
  if (!regression.ok())
    return regression.status();
  const Checked<std::uint8_t> sparse = r.scalar<std::uint8_t>();
  if (!sparse.ok())
    return sparse.status();
  return FlagBytes{regression.value(), sparse.value()};
}

// Both flags as the values they stand for.
Status takeFlags(ParsedModel &m, FlagBytes flags) {
  const Checked<bool> regression = flagValue(flags.regression, "regression");
  if (!regression.ok())
    return regression.status();
  const Checked<bool> sparse = flagValue(flags.sparse, "sparse");
  if (!sparse.ok())
    return sparse.status();
  m.regression = regression.value();
  m.sparse = sparse.value();
  return Status();
}

// The counts and the bias after the kernel. maxSparseDim: a sparse model of a larger dimension is
// refused before its vectors are read.
Status readCounts(BodyReader &r, ParsedModel &m, const SparseDimLimit &maxSparseDim) {
  const Checked<int> nSv = r.count("the support vector count", 0);
  if (!nSv.ok())
    return nSv.status();
  m.nSv = nSv.value();
  const Checked<int> dim = r.count("the dimension", 0);
  if (!dim.ok())
    return dim.status();
  m.dim = dim.value();
  if (m.sparse)
    if (const int limit = maxSparseDim(); m.dim > limit)
      return corrupt("the model's dimension " + std::to_string(m.dim) + " exceeds the matrix's " +
                     std::to_string(limit) + " gene rows");
  const Checked<double> bias = r.scalar<double>();
  if (!bias.ok())
    return bias.status();
  m.bias = bias.value();
  return Status();
}

// A binary model's body after its two flags and kernel type: the kernel's parameters, the counts,
// the bias and the support vectors.
Checked<ParsedModel> parseRest(BodyReader &r, FlagBytes flags, std::int32_t type,
                               const SparseDimLimit &maxSparseDim) {
  ParsedModel m;
  if (Status status = readKernel(r, m, type); !status.ok())
    return status;
  if (Status status = takeFlags(m, flags); !status.ok())
    return status;
  if (Status status = readCounts(r, m, maxSparseDim); !status.ok())
    return status;
  if (Status status = m.sparse ? readSparseRecords(r, m) : readDenseRecords(r, m); !status.ok())
    return status;
  return m;
}

// What opens a binary body: the flag bytes and the kernel type (or the one-vs-one code).
struct BodyHead {
  FlagBytes flags;
  std::int32_t type = 0;
};

Checked<BodyHead> readBodyHead(BodyReader &r) {
  const Checked<FlagBytes> flags = readFlagBytes(r);
  if (!flags.ok())
    return flags.status();
  const Checked<std::int32_t> type = r.scalar<std::int32_t>();
  if (!type.ok())
    return type.status();
  return BodyHead{flags.value(), type.value()};
}

// A binary model's whole body.
Checked<ParsedModel> parseBody(BodyReader &r, const SparseDimLimit &maxSparseDim) {
  const Checked<BodyHead> head = readBodyHead(r);
  if (!head.ok())
    return head.status();
  return parseRest(r, head->flags, head->type, maxSparseDim);
}

std::string hexText(std::uint32_t crc) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(crc));
  return digits;
}

// The comment lines; the body's bytes are summed from there on.
Checked<MetadataReader> readComments(BodyReader &r) {
  MetadataReader metadata;
  while (r.atCommentLine()) {
    const Checked<std::string> line = r.line();
    if (!line.ok())
      return line.status();
    if (Status status = metadata.take(line.value()); !status.ok())
      return status;
  }
  r.startChecksum();
  return metadata;
}

// After the whole body: a body that parsed but does not match its crc32 line was changed since it
// was written (damage that breaks the body's structure is told by what it breaks, first).
Status requireChecksum(const BodyReader &r, const MetadataReader &metadata) {
  if (metadata.bodyChecksum && r.checksum() != *metadata.bodyChecksum)
    return corrupt("the model file is damaged: its body's CRC-32 is " + hexText(r.checksum()) +
                   ", its crc32 line says " + hexText(*metadata.bodyChecksum));
  return Status();
}

// The class count after a one-vs-one code, and the number of pairs it makes.
Checked<std::size_t> readPairCount(BodyReader &r) {
  const Checked<int> k = r.count("the class count", 0);
  if (!k.ok())
    return k.status();
  if (k.value() < 3 || k.value() > kMaxOneVsOneClasses)
    return corrupt("a one-vs-one model of " + std::to_string(k.value()) + " classes");
  return classPairs(k.value()).size();
}

// The pairs' bodies of the layout that gives each pair its own vectors: one binary body per pair,
// every pair a classification machine of the same dimension.
Checked<ParsedModels> parsePairs(BodyReader &r, const SparseDimLimit &maxSparseDim) {
  const Checked<std::size_t> count = readPairCount(r);
  if (!count.ok())
    return count.status();
  ParsedModels models;
  std::vector<ParsedModel> &pairs = models.bodies;
  for (std::size_t p = 0; p < count.value(); ++p) {
    Checked<ParsedModel> pair = parseBody(r, maxSparseDim);
    if (!pair.ok())
      return pair.status();
    pairs.push_back(std::move(pair.value()));
    if (pairs.back().regression || pairs.back().dim != pairs.front().dim)
      return corrupt("pair " + std::to_string(p + 1) + " is a regression or of another dimension");
  }
  return models;
}

// One pair after the table: its kernel, bias and support vectors as (row, coefficient) entries,
// each row one of the table's.
Checked<ParsedModel> parseSharedPair(BodyReader &r, std::size_t p, bool sparse,
                                     const model_format::StoredRows &table,
                                     std::vector<SparseEntry> &entries) {
  ParsedModel m;
  m.sparse = sparse;
  m.dim = table.dim;
  const Checked<std::int32_t> type = r.scalar<std::int32_t>();
  if (!type.ok())
    return type.status();
  if (Status status = readKernel(r, m, type.value()); !status.ok())
    return status;
  const Checked<double> bias = r.scalar<double>();
  if (!bias.ok())
    return bias.status();
  m.bias = bias.value();
  const std::string pair = "pair " + std::to_string(p + 1);
  const Checked<int> n = r.count((pair + "'s support vector count").c_str(), sizeof(SparseEntry));
  if (!n.ok())
    return n.status();
  m.nSv = n.value();
  entries.resize(static_cast<std::size_t>(m.nSv));
  if (Status status = r.bytes(entries.data(), entries.size() * sizeof(SparseEntry)); !status.ok())
    return status;
  m.rows.resize(entries.size());
  m.coefs.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].index < 0 || entries[i].index >= table.count)
      return corrupt(pair + ", support vector " + std::to_string(i + 1) + ": row " +
                     std::to_string(entries[i].index) + " is not one of the " +
                     std::to_string(table.count) + " stored vectors");
    m.rows[i] = entries[i].index;
    m.coefs[i] = entries[i].value;
  }
  return m;
}

// The layout that stores each vector once: the class count, the table of vectors in the form of
// the machines (the sparse flag), then every pair.
Checked<ParsedModels> parseSharedPairs(BodyReader &r, bool sparse,
                                       const SparseDimLimit &maxSparseDim) {
  const Checked<std::size_t> count = readPairCount(r);
  if (!count.ok())
    return count.status();
  ParsedModels models;
  models.sharedRows = true;
  Checked<model_format::StoredRows> table = model_format::readVectorTable(r, sparse, maxSparseDim);
  if (!table.ok())
    return table.status();
  models.table = std::move(table.value());
  std::vector<SparseEntry> entries;
  for (std::size_t p = 0; p < count.value(); ++p) {
    Checked<ParsedModel> pair = parseSharedPair(r, p, sparse, models.table, entries);
    if (!pair.ok())
      return pair.status();
    models.bodies.push_back(std::move(pair.value()));
  }
  return models;
}

// A one-vs-one body after its flags and code (either layout), its classes named by the metadata.
Checked<ParsedModels> parseOneVsOne(BodyReader &r, FlagBytes flags, std::int32_t code,
                                    const SparseDimLimit &maxSparseDim, MetadataReader &metadata) {
  ParsedModel head;
  if (Status status = takeFlags(head, flags); !status.ok())
    return status;
  if (code == kOneVsOneSharedCode && head.regression)
    return corrupt("the regression flag of a one-vs-one model is 1");
  Checked<ParsedModels> models = code == kOneVsOneSharedCode
                                     ? parseSharedPairs(r, head.sparse, maxSparseDim)
                                     : parsePairs(r, maxSparseDim);
  if (!models.ok())
    return models;
  const int k = static_cast<int>(metadata.metadata.classNames.size());
  const int pairs = static_cast<int>(models.value().bodies.size());
  if (k * (k - 1) / 2 != pairs)
    return corrupt("the classes line does not name the model's classes");
  if (Status status = metadata.finish(models.value().bodies.front().dim, k, pairs); !status.ok())
    return status;
  return models;
}

bool oneVsOneCode(std::int32_t type) {
  return type == kOneVsOneCode || type == kOneVsOneSharedCode;
}

// The bodies after the comment lines: one binary body, or with oneVsOne the pairs of a one-vs-one
// body (a binary reader stops at its code as at any unknown kernel).
Checked<ParsedModels> parseBodies(BodyReader &r, FlagBytes flags, std::int32_t type, bool oneVsOne,
                                  const SparseDimLimit &maxSparseDim, MetadataReader &metadata) {
  if (oneVsOne && oneVsOneCode(type))
    return parseOneVsOne(r, flags, type, maxSparseDim, metadata);
  Checked<ParsedModel> m = parseRest(r, flags, type, maxSparseDim);
  if (!m.ok())
    return m.status();
  if (Status status = metadata.finish(m.value().dim); !status.ok())
    return status;
  ParsedModels models;
  models.bodies.push_back(std::move(m.value()));
  return models;
}

// The whole file. A file with a crc32 line was written by this library, so a kernel type it does
// not know is damage, not a file of another kind; only a binary reader's stop at the one-vs-one
// code stays an unknown kernel.
Checked<ParsedModels> parseModel(std::istream &in, std::uint64_t size, bool oneVsOne,
                                 const SparseDimLimit &maxSparseDim, ModelMetadata &out) {
  BodyReader r(in, size);
  Checked<MetadataReader> metadata = readComments(r);
  if (!metadata.ok())
    return metadata.status();
  const Checked<BodyHead> head = readBodyHead(r);
  if (!head.ok())
    return head.status();
  Checked<ParsedModels> models =
      parseBodies(r, head->flags, head->type, oneVsOne, maxSparseDim, metadata.value());
  if (!models.ok()) {
    const bool pairsForABinaryReader = !oneVsOne && oneVsOneCode(head->type);
    if (models.status().code() == ERR_UNKNOWN_KERNEL && metadata.value().bodyChecksum &&
        !pairsForABinaryReader)
      return corrupt("the model file is damaged: " + models.status().cause());
    return models;
  }
  if (Status status = requireChecksum(r, metadata.value()); !status.ok())
    return status;
  if (r.remaining() != 0) // another file appended, say: reading on would drop it unseen
    return corrupt(std::to_string(r.remaining()) + " bytes after the model's body");
  out = std::move(metadata.value().metadata);
  return models;
}

// Parses the file at its known size; a stream without one (a pipe) is first read whole, which
// bounds every allocation by the bytes that actually arrived.
Checked<ParsedModels> parseFile(std::ifstream &file, bool oneVsOne,
                                const SparseDimLimit &maxSparseDim, ModelMetadata &metadata) {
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

// The machine takes the parsed model with its support vectors at the given rows (or lists); what
// an earlier load left is freed, and the storage form the model does not use is detached.
void attach(StandardSVM &svm, ParsedModel &&m, std::vector<const double *> &&rows,
            std::vector<const SparseEntry *> &&lists) {
  svm.modelReady = false;
  svm.nonZeroExamples = nullptr; // lists of what a trainer gave, not of the vectors read here
  svm.regression_mode = m.regression;
  svm.sparse_mode = m.sparse;
  svm.n_sv = m.nSv;
  svm.dim = m.dim;
  svm.b = m.bias;
  svm.svCoef = std::move(m.coefs);
  svm.svIndex.assign(m.nSv, 0);
  std::iota(svm.svIndex.begin(), svm.svIndex.end(), 0);
  if (m.sparse)
    rows.clear();
  else
    lists.clear();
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

// The machine takes the parsed support vectors as its examples, and owns them.
void install(StandardSVM &svm, ParsedModel &&m) {
  svm.loadedValues = std::move(m.denseRecords);
  svm.loadedEntries = std::move(m.entries);
  std::vector<const double *> rows;
  std::vector<const SparseEntry *> lists;
  if (m.sparse) {
    for (std::size_t start : m.listStart)
      lists.push_back(svm.loadedEntries.data() + start);
  } else {
    const std::size_t recordDoubles = static_cast<std::size_t>(m.dim) + 1;
    for (std::size_t i = 0; i < m.coefs.size(); ++i)
      rows.push_back(svm.loadedValues.data() + i * recordDoubles + 1);
  }
  attach(svm, std::move(m), std::move(rows), std::move(lists));
}

// The machine points into the model's one store of vectors (values or entries, as the table was
// read) and owns none of them.
void installShared(StandardSVM &svm, ParsedModel &&m, const model_format::StoredRows &table,
                   const double *values, const SparseEntry *entries) {
  std::vector<double>().swap(svm.loadedValues);
  std::vector<SparseEntry>().swap(svm.loadedEntries);
  std::vector<const double *> rows;
  std::vector<const SparseEntry *> lists;
  for (std::int32_t row : m.rows) {
    if (m.sparse)
      lists.push_back(entries + table.starts[static_cast<std::size_t>(row)]);
    else
      rows.push_back(values + static_cast<std::size_t>(row) * static_cast<std::size_t>(m.dim));
  }
  attach(svm, std::move(m), std::move(rows), std::move(lists));
}

// The parsed bodies of the file at path and its metadata; a failure's cause names the file.
Checked<ParsedModels> parsePath(const std::string &path, bool oneVsOne, const SparseDimLimit &maxSparseDim,
                                ModelMetadata &metadata) {
  // A folder opens as a stream on Linux but holds no bytes to read.
  std::error_code ec;
  std::ifstream file(path, std::ios::binary);
  if (!file || std::filesystem::is_directory(path, ec))
    return Status(ERR_OPEN_INPUT, path + ": " + whyUnreadable(path.c_str()));
  try {
    Checked<ParsedModels> models = parseFile(file, oneVsOne, maxSparseDim, metadata);
    if (!models.ok())
      return Status(models.status().code(), path + ": " + models.status().cause());
    return models;
  } catch (const std::bad_alloc &) {
    return Status(ERR_OUT_OF_MEMORY, path + ": out of memory for the model");
  }
}

// Installs a body with its metadata into the machine: its own vectors, or with table the rows of
// the model's store (values, entries) that it points into.
Status installBinary(StandardSVM &svm, ParsedModel &&m, ModelMetadata &&metadata,
                     const model_format::StoredRows *table = nullptr,
                     const double *values = nullptr, const SparseEntry *entries = nullptr) {
  try {
    if (table != nullptr)
      installShared(svm, std::move(m), *table, values, entries);
    else
      install(svm, std::move(m));
  } catch (const std::bad_alloc &) {
    return Status(ERR_OUT_OF_MEMORY, "out of memory for the model");
  }
  svm.geneNames = std::move(metadata.geneNames);
  svm.classNames = std::move(metadata.classNames);
  svm.trainingShape = std::move(metadata.shape);
  svm.probability.reset();
  if (!metadata.sigmoids.empty())
    svm.probability = metadata.sigmoids.front();
  return Status();
}

// The value, or the FatalError the public readers throw.
template <typename T> T orThrow(Checked<T> &&checked) {
  if (!checked.ok())
    throwFailure(checked.status());
  return std::move(checked.value());
}

void orThrow(const Status &status) {
  if (!status.ok())
    throwFailure(status);
}

} // namespace

void StandardSVM::readModel(const std::string &path, int maxSparseDim) {
  ModelMetadata metadata;
  ParsedModels models =
      orThrow(parsePath(path, false, [maxSparseDim] { return maxSparseDim; }, metadata));
  orThrow(installBinary(*this, std::move(models.bodies.front()), std::move(metadata)));
}

ClassModel readClassModel(const std::string &path, int maxSparseDim) {
  return readClassModel(path, [maxSparseDim] { return maxSparseDim; });
}

ClassModel readClassModel(const std::string &path, const SparseDimLimit &maxSparseDim) {
  ModelMetadata metadata;
  ParsedModels models = orThrow(parsePath(path, true, maxSparseDim, metadata));
  std::vector<ParsedModel> &bodies = models.bodies;
  ClassModel model;
  model.provenance = std::move(metadata.provenance);
  model.machines.resize(bodies.size());
  if (bodies.size() == 1) {
    model.machines[0] = std::make_unique<StandardSVM>();
    orThrow(installBinary(*model.machines[0], std::move(bodies.front()), std::move(metadata)));
    return model;
  }
  model.geneNames = std::move(metadata.geneNames);
  model.classNames = std::move(metadata.classNames);
  model.trainingShape = std::move(metadata.shape);
  // The store moves into the model whole; its buffers stay where the machines point.
  model.sharedValues = std::move(models.table.values);
  model.sharedEntries = std::move(models.table.entries);
  const model_format::StoredRows *table = models.sharedRows ? &models.table : nullptr;
  for (std::size_t p = 0; p < bodies.size(); ++p) {
    model.machines[p] = std::make_unique<StandardSVM>();
    ModelMetadata pair;
    if (!metadata.sigmoids.empty())
      pair.sigmoids.push_back(metadata.sigmoids[p]);
    orThrow(installBinary(*model.machines[p], std::move(bodies[p]), std::move(pair), table,
                          model.sharedValues.data(), model.sharedEntries.data()));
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

namespace {

// A binary model's file with the provenance lines (none when it is empty).
int writeBinary(const StandardSVM &svm, const std::string &path, const ModelProvenance &provenance,
                double **weightsOut, double *biasOut) {
  if (!svm.modelReady)
    return ERR_EMPTY_MODEL;
  ModelMetadata metadata{svm.geneNames, svm.classNames, {}, svm.trainingShape, provenance};
  if (svm.probability)
    metadata.sigmoids.push_back(*svm.probability);
  if (!readsBack(svm) || !metadataProblem(metadata, svm.dim).empty())
    return ERR_DATA_CORRUPTED;
  const auto body = [&](std::ostream &out) {
    return writeBody(out, svm) ? STATUS_OK : ERR_UNKNOWN_KERNEL;
  };
  return writeModelFile(path, svm.n_sv, svm.n_sv_at_bound, metadata, body, [&] {
    if (weightsOut != nullptr) {
      *weightsOut =
          svm.dim >= 0 ? static_cast<double *>(std::calloc(svm.dim, sizeof(double))) : nullptr;
      if (*weightsOut == nullptr)
        return ERR_OUT_OF_MEMORY;
      addWeights(svm, *weightsOut);
    }
    if (biasOut != nullptr)
      *biasOut = svm.b;
    return STATUS_OK;
  });
}

} // namespace

int StandardSVM::writeModel(const std::string &path, double **weightsOut, double *biasOut) const {
  return writeBinary(*this, path, ModelProvenance{}, weightsOut, biasOut);
}

int writeModel(const StandardSVM &machine, const std::string &path,
               const ModelProvenance &provenance) {
  return writeBinary(machine, path, provenance, nullptr, nullptr);
}

namespace {

// One pair after the table: kernel, bias, and each support vector as its row of the table and its
// coefficient, in the machine's order.
bool writeSharedPair(std::ostream &out, const StandardSVM &svm,
                     const std::vector<std::int32_t> &rows) {
  if (!writeKernel(out, svm.kernel))
    return false;
  put(out, svm.b);
  put<std::int32_t>(out, svm.n_sv);
  std::vector<SparseEntry> entries(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    entries[i] = SparseEntry{rows[i], svm.svCoef[i]};
  out.write(reinterpret_cast<const char *>(entries.data()),
            static_cast<std::streamsize>(entries.size() * sizeof(SparseEntry)));
  return true;
}

} // namespace

int writeClassModel(const std::string &path, const ClassModel &model) {
  const std::size_t k = model.classNames.size();
  if (k < 3 || k > kMaxOneVsOneClasses ||
      model.machines.size() != classPairs(static_cast<int>(k)).size())
    return ERR_INTERNAL;
  ModelMetadata metadata{model.geneNames, model.classNames, {}, model.trainingShape,
                         model.provenance};
  int nSv = 0, atBound = 0;
  std::vector<const StandardSVM *> machines;
  for (const auto &machine : model.machines) {
    if (!machine->modelReady)
      return ERR_EMPTY_MODEL;
    if (!readsBack(*machine) || machine->regression_mode || machine->dim != model.dim() ||
        machine->sparse_mode != model.machines.front()->sparse_mode)
      return ERR_DATA_CORRUPTED;
    if (machine->probability)
      metadata.sigmoids.push_back(*machine->probability);
    nSv += machine->n_sv;
    atBound += machine->n_sv_at_bound;
    machines.push_back(machine.get());
  }
  const int pairs = static_cast<int>(model.machines.size());
  if (!metadataProblem(metadata, model.dim(), static_cast<int>(k), pairs).empty())
    return ERR_DATA_CORRUPTED;
  std::optional<model_format::VectorTable> table;
  try {
    table.emplace(machines);
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  const auto body = [&](std::ostream &out) {
    put<std::uint8_t>(out, 0);
    put<std::uint8_t>(out, machines.front()->sparse_mode ? 1 : 0);
    put<std::int32_t>(out, kOneVsOneSharedCode);
    put<std::int32_t>(out, static_cast<std::int32_t>(k));
    table->write(out);
    for (std::size_t p = 0; p < machines.size(); ++p)
      if (!writeSharedPair(out, *machines[p], table->pairRows(p)))
        return ERR_UNKNOWN_KERNEL;
    return STATUS_OK;
  };
  return writeModelFile(path, nSv, atBound, metadata, body, [] { return STATUS_OK; });
}
