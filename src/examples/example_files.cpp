// Readers and writers of example files, dense or sparse, text or binary.
#include "examples/example_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/fatal.h"
#include "common/output_file.h"
#include "common/status.h"

static_assert(std::endian::native == std::endian::little,
              "binary example files are little-endian and read by copying bytes");

namespace {

constexpr const char *kFileError = "$ File error. Check your data.\n\n";
constexpr std::size_t kChunk = 1 << 16;
// A dense row of no numbers (no columns at all) takes no bytes in a binary file, so the file cannot
// vouch for the count of such rows; readers and writers alike take at most this many.
constexpr std::int32_t kMaxEmptyRows = 1 << 20;

[[noreturn]] void fail(StatusCode code) { throw FatalError(code, statusMessage(code)); }
[[noreturn]] void corrupt() { fail(ERR_DATA_CORRUPTED); }

struct FileCloser {
  void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Buffered input that knows how many bytes the file still holds, so that counts read from the file
// can be checked before anything is sized by them. A pipe or other stream without a known size is
// read whole first; it then holds exactly what was read.
class ByteReader {
public:
  explicit ByteReader(const std::string &path) : file_(std::fopen(path.c_str(), "rb")) {
    struct stat info {};
    if (!file_ || fstat(fileno(file_.get()), &info) != 0 || S_ISDIR(info.st_mode))
      throw FatalError(ERR_OPEN_INPUT, kFileError);
    if (S_ISREG(info.st_mode)) {
      size_ = info.st_size;
      buffer_.resize(kChunk);
    } else {
      readWhole();
    }
  }

  std::int64_t remaining() const {
    const std::int64_t left = size_ - (bufferStart_ + static_cast<std::int64_t>(pos_));
    return left > 0 ? left : 0;
  }

  void readBytes(void *destination, std::size_t n) {
    char *out = static_cast<char *>(destination);
    while (n > 0) {
      if (pos_ == end_ && !refill())
        corrupt();
      const std::size_t part = std::min(n, end_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, part);
      pos_ += part;
      out += part;
      n -= part;
    }
  }

  // The next white-space separated word; a file that ends first is short.
  std::string_view token() {
    do {
      while (pos_ < end_ && isSpace(buffer_[pos_]))
        ++pos_;
    } while (pos_ == end_ && refill());
    if (pos_ == end_)
      corrupt();
    token_.clear();
    do {
      const std::size_t start = pos_;
      while (pos_ < end_ && !isSpace(buffer_[pos_]))
        ++pos_;
      token_.append(buffer_.data() + start, pos_ - start);
    } while (pos_ == end_ && refill());
    return token_;
  }

private:
  bool refill() {
    bufferStart_ += static_cast<std::int64_t>(end_);
    pos_ = end_ = 0;
    if (buffer_.empty())
      return false;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    if (std::ferror(file_.get()))
      fail(ERR_FILE_READ);
    return end_ > 0;
  }

  void readWhole() {
    std::size_t used = 0;
    for (;;) {
      buffer_.resize(used + kChunk);
      const std::size_t got = std::fread(buffer_.data() + used, 1, kChunk, file_.get());
      used += got;
      if (got < kChunk)
        break;
    }
    if (std::ferror(file_.get()))
      fail(ERR_FILE_READ);
    buffer_.resize(used);
    end_ = used;
    size_ = static_cast<std::int64_t>(used);
  }

  FilePtr file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t bufferStart_ = 0; // file offset of buffer_[0]
  std::int64_t size_ = 0;
  std::string token_;
};

// A leading '+' is accepted as stream extraction does; from_chars takes only '-'.
std::string_view withoutPlus(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
    s.remove_prefix(1);
  return s;
}

std::int32_t parseInt(std::string_view word) {
  const std::string_view s = withoutPlus(word);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size())
    corrupt();
  return value;
}

double parseReal(std::string_view word) {
  const std::string_view s = withoutPlus(word);
  const char *last = s.data() + s.size();
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), last, value);
  if (ec == std::errc{} && end == last)
    return value;
  if (ec != std::errc::result_out_of_range || end != last)
    corrupt();
  // Out of the double range: a magnitude that rounds to zero reads as a signed zero, as stream
  // extraction gives it; one that rounds to infinity is no number a double can hold. The wider
  // parse only tells the two apart (beyond its own range too, the file is taken as corrupt).
  long double wide = 0;
  const auto [wideEnd, wideEc] = std::from_chars(s.data(), last, wide);
  if (wideEc == std::errc{} && wideEnd == last && std::fabs(wide) < 1)
    return std::signbit(wide) ? -0.0 : 0.0;
  corrupt();
}

std::int32_t readInt(ByteReader &in, bool binary) {
  if (!binary)
    return parseInt(in.token());
  std::int32_t value = 0;
  in.readBytes(&value, sizeof value);
  return value;
}

double readReal(ByteReader &in, bool binary) {
  if (!binary)
    return parseReal(in.token());
  double value = 0;
  in.readBytes(&value, sizeof value);
  return value;
}

void readReals(ByteReader &in, bool binary, double *out, std::int32_t n) {
  if (binary) {
    if (n > 0)
      in.readBytes(out, static_cast<std::size_t>(n) * sizeof(double));
    return;
  }
  for (std::int32_t k = 0; k < n; ++k)
    out[k] = parseReal(in.token());
}

// Throws unless `units` items fit in the rest of the file, each `bytesEach` bytes in binary or
// `numbersEach` numbers in text. A text number takes at least one character and one separator,
// except the last.
void requireRoom(const ByteReader &in, bool binary, std::int64_t units, std::int64_t bytesEach,
                 std::int64_t numbersEach) {
  const std::int64_t room = binary ? in.remaining() : (in.remaining() + 1) / 2;
  const std::int64_t each = binary ? bytesEach : numbersEach;
  if (units > 0 && each > 0 && units > room / each)
    corrupt();
}

struct Header {
  std::int32_t count;
  std::int32_t dim;
};

Header readHeader(ByteReader &in, bool binary, std::int32_t maxExamples, bool withTargets) {
  std::int32_t count = readInt(in, binary);
  const std::int32_t columns = readInt(in, binary);
  if (count < 0 || columns < (withTargets ? 1 : 0))
    corrupt();
  if (maxExamples > 0 && maxExamples < count)
    count = maxExamples;
  return {count, withTargets ? columns - 1 : columns};
}

} // namespace

DenseExamples readDenseExamples(const std::string &path, bool binary, std::int32_t maxExamples,
                                bool withTargets) {
  ByteReader in(path);
  const Header header = readHeader(in, binary, maxExamples, withTargets);
  const std::int64_t numbersPerRow = std::int64_t{header.dim} + (withTargets ? 1 : 0);
  // Rows of no numbers would let any count pass the room check below.
  if (numbersPerRow == 0 && header.count > kMaxEmptyRows)
    corrupt();
  requireRoom(in, binary, header.count, numbersPerRow * 8, numbersPerRow);

  DenseExamples set;
  set.count = header.count;
  set.dim = header.dim;
  set.withTargets = withTargets;
  const auto count = static_cast<std::size_t>(header.count);
  const auto dim = static_cast<std::size_t>(header.dim);
  set.values.resize(count * dim);
  set.rows.resize(count);
  set.targets.resize(withTargets ? count : 0);
  for (std::size_t i = 0; i < count; ++i) {
    double *row = set.values.data() + i * dim;
    set.rows[i] = row;
    readReals(in, binary, row, header.dim);
    if (withTargets)
      set.targets[i] = readReal(in, binary);
  }
  return set;
}

namespace {

// Reads k entries into out and checks that their indices rise strictly and none is the terminator.
void readEntries(ByteReader &in, bool binary, SparseEntry *out, std::int32_t k) {
  if (binary) {
    if (k > 0)
      in.readBytes(out, static_cast<std::size_t>(k) * sizeof(SparseEntry));
  } else {
    for (std::int32_t j = 0; j < k; ++j) {
      out[j].index = parseInt(in.token());
      out[j].value = parseReal(in.token());
    }
  }
  if (!sparseIndicesRise(out, k))
    corrupt();
}

} // namespace

SparseExamples readSparseExamples(const std::string &path, bool binary, std::int32_t maxExamples,
                                  bool withTargets) {
  ByteReader in(path);
  const Header header = readHeader(in, binary, maxExamples, withTargets);
  const int t = withTargets ? 1 : 0;
  requireRoom(in, binary, header.count, 4 + 8 * t, 1 + t);

  SparseExamples set;
  set.count = header.count;
  set.dim = header.dim;
  set.withTargets = withTargets;
  const auto count = static_cast<std::size_t>(header.count);
  set.targets.resize(withTargets ? count : 0);
  std::vector<std::size_t> starts(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t k = readInt(in, binary);
    if (k < 0)
      corrupt();
    requireRoom(in, binary, 1, std::int64_t{k} * 12 + 8 * t, std::int64_t{k} * 2 + t);
    starts[i] = set.entries.size();
    set.entries.resize(starts[i] + static_cast<std::size_t>(k) + 1);
    SparseEntry *vector = set.entries.data() + starts[i];
    readEntries(in, binary, vector, k);
    vector[k] = SparseEntry{-1, 0.0};
    if (withTargets)
      set.targets[i] = readReal(in, binary);
  }
  // Only now is entries done growing, so the row pointers stay valid.
  set.rows.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    set.rows[i] = set.entries.data() + starts[i];
  return set;
}

namespace {

// Copies a set's targets into a new[] array, or gives nullptr for a set without targets.
std::unique_ptr<double[]> copyTargets(const std::vector<double> &targets, bool withTargets) {
  if (!withTargets)
    return nullptr;
  auto copy = std::make_unique<double[]>(targets.size());
  std::copy(targets.begin(), targets.end(), copy.get());
  return copy;
}

} // namespace

namespace {

// Copies the first n rows of a set into new[] arrays of lengthOf(row) entries each and hands them,
// with a copy of the targets, to the caller.
template <typename Entry, typename LengthOf>
void handOver(const std::vector<const Entry *> &setRows, std::size_t n, LengthOf lengthOf,
              const std::vector<double> &setTargets, bool withTargets, Entry **&vectors,
              double *&targets) {
  std::vector<std::unique_ptr<Entry[]>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t length = lengthOf(setRows[i]);
    rows[i] = std::make_unique<Entry[]>(length);
    std::copy(setRows[i], setRows[i] + length, rows[i].get());
  }
  std::unique_ptr<double[]> ownTargets = copyTargets(setTargets, withTargets);
  auto table = std::make_unique<Entry *[]>(n);
  for (std::size_t i = 0; i < n; ++i)
    table[i] = rows[i].release();
  vectors = table.release();
  targets = ownTargets.release();
}

} // namespace

void readDenseExamples(const std::string &path, double **&vectors, double *&targets,
                       std::int32_t &count, std::int32_t &dim, bool binary,
                       std::int32_t maxExamples, bool withTargets) {
  const DenseExamples set = readDenseExamples(path, binary, maxExamples, withTargets);
  const auto d = static_cast<std::size_t>(set.dim);
  handOver(
      set.rows, static_cast<std::size_t>(set.count), [d](const double *) { return d; }, set.targets,
      withTargets, vectors, targets);
  count = set.count;
  dim = set.dim;
}

void readSparseExamples(const std::string &path, SparseEntry **&vectors, double *&targets,
                        std::int32_t &count, std::int32_t &dim, bool binary,
                        std::int32_t maxExamples, bool withTargets) {
  const SparseExamples set = readSparseExamples(path, binary, maxExamples, withTargets);
  handOver(
      set.rows, static_cast<std::size_t>(set.count),
      [](const SparseEntry *row) { return static_cast<std::size_t>(sparseLength(row)) + 1; },
      set.targets, withTargets, vectors, targets);
  count = set.count;
  dim = set.dim;
}

void freeDenseExamples(double **vectors, double *targets, std::int32_t count) {
  for (std::int32_t i = 0; vectors && i < count; ++i)
    delete[] vectors[i];
  delete[] vectors;
  delete[] targets;
}

void freeSparseExamples(SparseEntry **vectors, double *targets, std::int32_t count) {
  for (std::int32_t i = 0; vectors && i < count; ++i)
    delete[] vectors[i];
  delete[] vectors;
  delete[] targets;
}

namespace {

// Output that reports the first failed write, the final flush, close and rename included, as a
// FatalError; a failure leaves the path as it was.
class ByteWriter {
public:
  explicit ByteWriter(const std::string &path) {
    // Mode 0666 less the umask, as fopen creates files.
    if (!file_.open(path, 0666))
      throw FatalError(ERR_OPEN_OUTPUT, kFileError);
  }

  void put(const void *bytes, std::size_t n) {
    if (!file_.write(bytes, n))
      fail(ERR_FILE_WRITE);
  }
  void put(char c) { put(&c, 1); }

  void putInt(std::int32_t value, bool binary) {
    if (binary)
      return put(&value, sizeof value);
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    put(text, static_cast<std::size_t>(result.ptr - text));
  }

  // Text reals carry six significant digits, as "%g" writes them.
  void putReal(double value, bool binary) {
    if (binary)
      return put(&value, sizeof value);
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    put(text, static_cast<std::size_t>(result.ptr - text));
  }

  void close() {
    if (!file_.commit())
      fail(ERR_FILE_WRITE);
  }

private:
  OutputFile file_;
};

std::int32_t rowsToWrite(std::int32_t count, std::int32_t maxExamples) {
  return maxExamples >= 1 && maxExamples < count ? maxExamples : count;
}

// Throws 20, before the file is opened, for a header the readers would refuse: a negative count
// or dimension, a column count beyond int32, or more rows without numbers than they take.
void requireReadableHeader(std::int32_t rows, std::int32_t dim, bool withTargets, bool dense) {
  const std::int64_t columns = std::int64_t{dim} + (withTargets ? 1 : 0);
  if (rows < 0 || dim < 0 || columns > std::numeric_limits<std::int32_t>::max())
    corrupt();
  if (dense && columns == 0 && rows > kMaxEmptyRows)
    corrupt();
}

void putHeader(ByteWriter &out, bool binary, std::int32_t rows, std::int32_t dim,
               bool withTargets) {
  const std::int32_t columns = dim + (withTargets ? 1 : 0); // within int32: checked before opening
  out.putInt(rows, binary);
  if (!binary)
    out.put(' ');
  out.putInt(columns, binary);
  if (!binary)
    out.put('\n');
}

} // namespace

void writeDenseExamples(const std::string &path, const double *const *vectors,
                        const double *targets, std::int32_t count, std::int32_t dim, bool binary,
                        std::int32_t maxExamples, bool withTargets) {
  const std::int32_t rows = rowsToWrite(count, maxExamples);
  requireReadableHeader(rows, dim, withTargets, true);
  ByteWriter out(path);
  putHeader(out, binary, rows, dim, withTargets);
  for (std::int32_t i = 0; i < rows; ++i) {
    if (binary && dim > 0) {
      out.put(vectors[i], static_cast<std::size_t>(dim) * sizeof(double));
    } else if (!binary) {
      for (std::int32_t k = 0; k < dim; ++k) {
        out.putReal(vectors[i][k], false);
        out.put(' ');
      }
    }
    if (withTargets)
      out.putReal(targets[i], binary);
    if (!binary)
      out.put('\n');
  }
  out.close();
}

void writeSparseExamples(const std::string &path, const SparseEntry *const *vectors,
                         const double *targets, std::int32_t count, std::int32_t dim, bool binary,
                         std::int32_t maxExamples, bool withTargets) {
  const std::int32_t rows = rowsToWrite(count, maxExamples);
  requireReadableHeader(rows, dim, withTargets, false);
  for (std::int32_t i = 0; i < rows; ++i)
    if (!sparseIndicesRise(vectors[i], sparseLength(vectors[i])))
      corrupt();
  ByteWriter out(path);
  putHeader(out, binary, rows, dim, withTargets);
  for (std::int32_t i = 0; i < rows; ++i) {
    const SparseEntry *vector = vectors[i];
    const std::int32_t k = sparseLength(vector);
    out.putInt(k, binary);
    if (binary) {
      out.put(vector, static_cast<std::size_t>(k) * sizeof(SparseEntry));
    } else {
      out.put(' ');
      for (std::int32_t j = 0; j < k; ++j) {
        out.putInt(vector[j].index, false);
        out.put(' ');
        out.putReal(vector[j].value, false);
        out.put(' ');
      }
    }
    if (withTargets)
      out.putReal(targets[i], binary);
    if (!binary)
      out.put('\n');
  }
  out.close();
}

void writeDenseExamples(const std::string &path, const DenseExamples &set, bool binary,
                        std::int32_t maxExamples) {
  writeDenseExamples(path, set.vectors(), set.targetArray(), set.count, set.dim, binary,
                     maxExamples, set.withTargets);
}

void writeSparseExamples(const std::string &path, const SparseExamples &set, bool binary,
                         std::int32_t maxExamples) {
  writeSparseExamples(path, set.vectors(), set.targetArray(), set.count, set.dim, binary,
                      maxExamples, set.withTargets);
}
