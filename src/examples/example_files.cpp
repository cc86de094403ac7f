// Readers and writers of example files, dense or sparse, text or binary.
#include "examples/example_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/fatal.h"
#include "common/output_file.h"
#include "common/posix_file.h"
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
  explicit ByteReader(const std::string &path)
      : file_(std::fopen(path.c_str(), "rb")), path_(path) {
    struct stat info {};
    if (!file_ || fstat(fileno(file_.get()), &info) != 0 || S_ISDIR(info.st_mode))
      throw FatalError(ERR_OPEN_INPUT, kFileError, path + ": " + whyUnreadable(path.c_str()));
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

  // A refusal: the status message, and a line naming the file and the fault (in text files, the
  // line too).
  [[noreturn]] void refuse(const std::string &what) const {
    throw FatalError(ERR_DATA_CORRUPTED, statusMessage(ERR_DATA_CORRUPTED), path_ + ": " + what);
  }
  [[noreturn]] void refuseLine(const std::string &what) const {
    refuse("line " + std::to_string(line_) + ": " + what);
  }

  void readBytes(void *destination, std::size_t n) {
    char *out = static_cast<char *>(destination);
    while (n > 0) {
      if (pos_ == end_ && !refill())
        refuse("the file ends early");
      const std::size_t part = std::min(n, end_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, part);
      pos_ += part;
      out += part;
      n -= part;
    }
  }

  // The next white-space separated word of the current line, or an empty view when the line (or
  // the file) ends first. The view is valid until the next call that reads.
  std::string_view token() {
    do {
      while (pos_ < end_ && buffer_[pos_] != '\n' && isSpace(buffer_[pos_]))
        ++pos_;
    } while (pos_ == end_ && refill());
    if (pos_ == end_ || buffer_[pos_] == '\n')
      return {};
    std::size_t start = pos_;
    while (pos_ < end_ && !isSpace(buffer_[pos_]))
      ++pos_;
    // A word that ends inside the buffer is read in place; only one cut by a refill is copied.
    if (pos_ < end_)
      return std::string_view(buffer_.data() + start, pos_ - start);
    token_.clear();
    for (;;) {
      token_.append(buffer_.data() + start, pos_ - start);
      if (pos_ != end_ || !refill())
        break;
      start = pos_;
      while (pos_ < end_ && !isSpace(buffer_[pos_]))
        ++pos_;
    }
    return token_;
  }

  // Ends the current line: false when a word still stands on it. The end of the file ends it too.
  bool endLine() {
    if (!token().empty())
      return false;
    if (pos_ < end_) { // on the line's LF
      ++pos_;
      ++line_;
    }
    return true;
  }

  // Skips white space and blank lines; false when the file ends.
  bool skipBlankLines() {
    do {
      for (; pos_ < end_ && isSpace(buffer_[pos_]); ++pos_)
        line_ += buffer_[pos_] == '\n';
    } while (pos_ == end_ && refill());
    return pos_ < end_;
  }

  std::int64_t line() const { return line_; }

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
  std::string path_;
  std::int64_t line_ = 1; // of the text at pos_
};

// A leading '+' is accepted as stream extraction does; from_chars takes only '-'.
std::string_view withoutPlus(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
    s.remove_prefix(1);
  return s;
}

bool parseInt(std::string_view word, std::int32_t &value) {
  const std::string_view s = withoutPlus(word);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc{} && end == s.data() + s.size();
}

// A finite number: the text files hold no infinity and no NaN.
bool parseReal(std::string_view word, double &value) {
  const std::string_view s = withoutPlus(word);
  const char *last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(s.data(), last, value);
  if (ec == std::errc{} && end == last)
    return std::isfinite(value);
  if (ec != std::errc::result_out_of_range || end != last)
    return false;
  // Out of the double range: a magnitude that rounds to zero reads as a signed zero, as stream
  // extraction gives it; one that rounds to infinity is no number a double can hold. The wider
  // parse only tells the two apart (beyond its own range too, the file is taken as corrupt).
  long double wide = 0;
  const auto [wideEnd, wideEc] = std::from_chars(s.data(), last, wide);
  if (wideEc == std::errc{} && wideEnd == last && std::fabs(wide) < 1) {
    value = std::signbit(wide) ? -0.0 : 0.0;
    return true;
  }
  return false;
}

// The next word of the line, which must be there: what names it in the refusal ("value 3 of 5").
// What a number is, for a refusal: a text, or a function that makes it. Only a refusal builds the
// text, so the numbers of a row cost no string work.
std::string describe(std::string_view what) { return std::string(what); }
template <std::invocable Describe> std::string describe(const Describe &what) { return what(); }

template <class What> std::string_view wordOnLine(ByteReader &in, const What &what) {
  const std::string_view word = in.token();
  if (word.empty())
    in.refuseLine("the line ends before " + describe(what));
  return word;
}

template <class What> std::int32_t readInt(ByteReader &in, bool binary, const What &what) {
  std::int32_t value = 0;
  if (binary) {
    in.readBytes(&value, sizeof value);
  } else if (const std::string_view word = wordOnLine(in, what); !parseInt(word, value)) {
    in.refuseLine(describe(what) + " '" + std::string(word) + "' is not an integer");
  }
  return value;
}

template <class What> double readReal(ByteReader &in, bool binary, const What &what) {
  double value = 0;
  if (binary) {
    in.readBytes(&value, sizeof value);
  } else if (const std::string_view word = wordOnLine(in, what); !parseReal(word, value)) {
    in.refuseLine(describe(what) + " '" + std::string(word) + "' is not a finite number");
  }
  return value;
}

void readReals(ByteReader &in, bool binary, double *out, std::int32_t n) {
  if (binary) {
    if (n > 0)
      in.readBytes(out, static_cast<std::size_t>(n) * sizeof(double));
    return;
  }
  for (std::int32_t k = 0; k < n; ++k)
    out[k] = readReal(in, false, [k, n] {
      return "value " + std::to_string(k + 1) + " of " + std::to_string(n);
    });
}

// A text row ends its line: a word after it would shift every later row.
void endRow(ByteReader &in, bool binary, std::int64_t numbers) {
  if (!binary && !in.endLine())
    in.refuseLine("more than the " + std::to_string(numbers) + " numbers of a row");
}

// After every declared row of a text file only blank lines may follow.
void requireEnd(ByteReader &in, bool binary, std::int32_t rows) {
  if (!binary && in.skipBlankLines())
    in.refuseLine("text after the header's " + std::to_string(rows) + " rows");
}

// Throws unless `units` items fit in the rest of the file, each `bytesEach` bytes in binary or
// `numbersEach` numbers in text. A text number takes at least one character and one separator,
// except the last.
void requireRoom(const ByteReader &in, bool binary, std::int64_t units, std::int64_t bytesEach,
                 std::int64_t numbersEach) {
  const std::int64_t room = binary ? in.remaining() : (in.remaining() + 1) / 2;
  const std::int64_t each = binary ? bytesEach : numbersEach;
  if (units > 0 && each > 0 && units > room / each)
    in.refuse("the header's counts need more than the file's remaining " +
              std::to_string(in.remaining()) + " bytes");
}

struct Header {
  std::int32_t count; // the rows to read
  std::int32_t dim;
  std::int32_t declared; // the file's count
};

// Whether only the first rows are read (the rest of the file stays unread, and unchecked).
bool limited(const Header &header, std::int32_t maxExamples) {
  return maxExamples > 0 && maxExamples < header.declared;
}

Header readHeader(ByteReader &in, bool binary, std::int32_t maxExamples, bool withTargets) {
  if (!binary)
    in.skipBlankLines();
  std::int32_t count = readInt(in, binary, "the example count");
  const std::int32_t columns = readInt(in, binary, "the column count");
  if (!binary && !in.endLine())
    in.refuseLine("more than the two counts of the header");
  if (count < 0 || columns < (withTargets ? 1 : 0))
    in.refuse("header counts " + std::to_string(count) + " and " + std::to_string(columns) +
              (withTargets ? ": expected 0 or more examples and 1 or more columns"
                           : ": expected 0 or more examples and columns"));
  const std::int32_t declared = count;
  if (maxExamples > 0 && maxExamples < count)
    count = maxExamples;
  return {count, withTargets ? columns - 1 : columns, declared};
}

} // namespace

DenseExamples readDenseExamples(const std::string &path, bool binary, std::int32_t maxExamples,
                                bool withTargets) {
  ByteReader in(path);
  const Header header = readHeader(in, binary, maxExamples, withTargets);
  const std::int64_t numbersPerRow = std::int64_t{header.dim} + (withTargets ? 1 : 0);
  // Rows of no numbers would let any count pass the room check below.
  if (numbersPerRow == 0 && header.count > kMaxEmptyRows)
    in.refuse("more than 2^20 rows without numbers");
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
    if (!binary && numbersPerRow > 0)
      in.skipBlankLines();
    readReals(in, binary, row, header.dim);
    if (withTargets)
      set.targets[i] = readReal(in, binary, "the target");
    endRow(in, binary, numbersPerRow);
  }
  if (!limited(header, maxExamples))
    requireEnd(in, binary, header.count);
  return set;
}

namespace {

// Reads k entries into out (row i) and checks that their indices rise strictly and lie in
// [0, dim): an index beyond is a component the machine does not have.
void readEntries(ByteReader &in, bool binary, SparseEntry *out, std::int32_t k, std::int32_t dim,
                 std::size_t i) {
  if (binary) {
    if (k > 0)
      in.readBytes(out, static_cast<std::size_t>(k) * sizeof(SparseEntry));
  } else {
    for (std::int32_t j = 0; j < k; ++j) {
      const auto entry = [j, k] {
        return "entry " + std::to_string(j + 1) + " of " + std::to_string(k);
      };
      out[j].index = readInt(in, false, [&entry] { return entry() + "'s index"; });
      out[j].value = readReal(in, false, [&entry] { return entry() + "'s value"; });
    }
  }
  const std::string where = binary ? "row " + std::to_string(i + 1) + ": " : std::string();
  if (!sparseIndicesRise(out, k))
    binary ? in.refuse(where + "indices do not rise strictly")
           : in.refuseLine("indices do not rise strictly");
  if (!sparseIndicesWithin(out, k, dim)) {
    const std::int32_t bad = out[0].index < 0 ? out[0].index : out[k - 1].index;
    const std::string what = "index " + std::to_string(bad) + " outside [0, " +
                             std::to_string(dim) + "); indices start at 0";
    binary ? in.refuse(where + what) : in.refuseLine(what);
  }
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
    if (!binary)
      in.skipBlankLines();
    const std::int32_t k = readInt(in, binary, "the entry count");
    if (k < 0)
      binary ? in.refuse("row " + std::to_string(i + 1) + ": a negative entry count")
             : in.refuseLine("a negative entry count");
    requireRoom(in, binary, 1, std::int64_t{k} * 12 + 8 * t, std::int64_t{k} * 2 + t);
    starts[i] = set.entries.size();
    set.entries.resize(starts[i] + static_cast<std::size_t>(k) + 1);
    SparseEntry *vector = set.entries.data() + starts[i];
    readEntries(in, binary, vector, k, header.dim, i);
    vector[k] = SparseEntry{-1, 0.0};
    if (withTargets)
      set.targets[i] = readReal(in, binary, "the target");
    endRow(in, binary, 1 + 2 * std::int64_t{k} + t);
  }
  if (!limited(header, maxExamples))
    requireEnd(in, binary, header.count);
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

// Throws 20, before the file is opened, for a text file with a value or target that is not finite:
// the text readers refuse them.
void requireFinite(const double *values, std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k)
    if (!std::isfinite(values[k]))
      corrupt();
}

void requireFiniteTargets(const double *targets, std::int32_t rows, bool withTargets, bool binary) {
  if (withTargets && !binary)
    requireFinite(targets, rows);
}

// Throws 20, before the file is opened, for a sparse vector the readers refuse: indices that do
// not rise strictly or lie outside [0, dim), or, in text, a value that is not finite.
void requireReadableSparse(const SparseEntry *vector, std::int32_t dim, bool binary) {
  const std::int32_t k = sparseLength(vector);
  if (!sparseIndicesRise(vector, k) || !sparseIndicesWithin(vector, k, dim))
    corrupt();
  for (std::int32_t j = 0; j < k && !binary; ++j)
    if (!std::isfinite(vector[j].value))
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
  // Rows of no numbers need no array of vectors at all.
  for (std::int32_t i = 0; i < rows && !binary && dim > 0; ++i)
    requireFinite(vectors[i], dim);
  requireFiniteTargets(targets, rows, withTargets, binary);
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
    requireReadableSparse(vectors[i], dim, binary);
  requireFiniteTargets(targets, rows, withTargets, binary);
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
