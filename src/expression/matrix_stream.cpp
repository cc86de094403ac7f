// The text buffer holds whole lines: after each read, the text up to the last line start is
// complete (its lines and their breaks are all there) and the rest waits for the next read. The
// rows of a block are found one after the other (cheap: a scan for the line break), then converted
// in parts by the workers, each part with its own line reader; the first failure in row order is
// the one reported, as a reader going line by line would report it.
#include "expression/matrix_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/huge_pages.h"
#include "common/status.h"
#include "expression/file_buffer.h"
#include "expression/formats.h"
#include "expression/gene_lines.h"
#include "expression/gzip.h"
#include "expression/matrix_header.h"

using namespace gene_text;

namespace {

// Whether [begin, end) holds a whole first line and a whole line of content after it.
bool holdsTwoLines(const char *begin, const char *end) {
  const char *p = std::find_if(begin, end, isBreak);
  p = std::find_if_not(p, end, isBreak);
  return std::find_if(p, end, isBreak) != end;
}

// Readable bytes after the text's last line break: GeneLineReader::readCommon scans lines 64 bytes
// at a time. A loaded text has as many.
constexpr std::size_t kScanPadding = 64;
static_assert(kPaddingBytes >= kScanPadding);

// The first LF or CR at or after p; the text's padding follows a line break, so the scan stops.
const char *findBreak(const char *p) {
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (;; p += 16) {
    const __m128i bytes = load16(p);
    const auto lanes = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
    if (lanes != 0)
      return p + std::countr_zero(lanes);
  }
}

bool sameTime(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

int MatrixStream::report(const Status &status) {
  if (!status.ok())
    error_ = status.cause();
  return status.code();
}

int MatrixStream::open(const char *path, std::size_t textBytes) {
  path_ = path;
  return report(openPath(textBytes));
}

Status MatrixStream::openPath(std::size_t textBytes) {
  // Only a regular file is opened here: a FIFO opened and closed could lose its bytes.
  struct stat info;
  if (std::strcmp(path_, "-") == 0)
    return openWhole();
  if (::stat(path_, &info) != 0)
    return notStreamable(); // the whole-file reader names the failure
  if (!S_ISREG(info.st_mode))
    return openWhole();
  file_ = openForReading(path_);
  if (!file_.valid() || ::fstat(file_.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return notStreamable();
  fileBytes_ = static_cast<std::size_t>(info.st_size);
  modified_ = info.st_mtim;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  assignHuge(text_, std::max<std::size_t>(textBytes, 16) + 1 + kScanPadding, '\0');
  if (Status status = fill(0); !status.ok())
    return status;
  if (isGzip(text_.data() + begin_, end_ - begin_))
    return loadWhole();
  // The format shows in the first two lines: they must be at hand before it is told.
  while (!atEnd_ && !holdsTwoLines(text_.data() + begin_, text_.data() + end_))
    if (Status status = fillMore(); !status.ok())
      return status;
  if (matrixFormat(text_.data() + begin_, end_ - begin_) != MatrixFormat::plain)
    return loadWhole();
  return readHeader();
}

// A regular file that must be read whole after all (gzip, or a format to rewrite): the buffer goes.
Status MatrixStream::loadWhole() {
  file_ = Descriptor();
  std::vector<char>().swap(text_);
  return openWhole();
}

// Standard input, pipes and gzip files are loaded whole, as ExpressionMatrix loads them, and read
// from memory.
Status MatrixStream::openWhole() {
  if (Status status = loadFile(path_, whole_); !status.ok())
    return status;
  if (Status status = rewriteAsPlainMatrix(whole_); !status.ok())
    return Status(status.code(), std::string(path_) + ": " + status.cause());
  fileBytes_ = whole_.length;
  end_ = whole_.length;
  atEnd_ = true;
  return readHeader();
}

FileContents MatrixStream::releaseText() {
  FileContents text = std::move(whole_);
  whole_ = FileContents{};
  return text;
}

// A write in place may keep the length; the modification time tells it, and the path naming
// another file (replaced by a rename, removed) tells the rest.
int MatrixStream::unchanged() { return report(checkUnchanged()); }

Status MatrixStream::checkUnchanged() {
  if (inMemory())
    return Status();
  struct stat opened, named;
  if (::fstat(file_.get(), &opened) != 0 ||
      static_cast<std::size_t>(opened.st_size) != fileBytes_ ||
      !sameTime(opened.st_mtim, modified_) || ::stat(path_, &named) != 0 ||
      named.st_dev != device_ || named.st_ino != inode_)
    return fileChanged();
  return Status();
}

Status MatrixStream::fileChanged() {
  changed_ = true;
  return Status(ERR_FILE_READ, std::string(path_) + ": the file changed while it was read");
}

Status MatrixStream::readError() const {
  const int error = errno; // before anything else can change it
  return Status(ERR_FILE_READ, std::string(path_) + ": " + std::strerror(error));
}

int MatrixStream::rewind() { return report(restart()); }

Status MatrixStream::restart() {
  begin_ = 0;
  line_ = 1;
  rowsRead_ = 0;
  ++pass_;
  if (inMemory())
    return readHeader();
  if (Status status = checkUnchanged(); !status.ok())
    return status;
  if (::lseek(file_.get(), 0, SEEK_SET) != 0)
    return readError();
  end_ = 0;
  bytesRead_ = 0;
  atEnd_ = false;
  if (Status status = fill(0); !status.ok())
    return status;
  return readHeader();
}

// Moves the unread text to the front and reads until the buffer is full or the file ends; a buffer
// smaller than need bytes grows first. At the end of the file a line break is appended, as
// ExpressionMatrix's reader appends one; a file whose length is no longer the one it had when it
// was opened is refused, as that reader refuses it.
Status MatrixStream::fill(std::size_t need) {
  if (atEnd_)
    return Status();
  std::memmove(text_.data(), text_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  try {
    const std::size_t capacity = text_.size() - 1 - kScanPadding;
    if (need > capacity)
      text_.resize(std::max(need, 2 * capacity) + 1 + kScanPadding);
  } catch (const std::bad_alloc &) {
    return Status(ERR_OUT_OF_MEMORY, std::string(path_) + ": out of memory for a line of " +
                                         std::to_string(need) + " bytes");
  }
  const std::size_t capacity = text_.size() - 1 - kScanPadding;
  while (end_ < capacity) {
    const ssize_t got =
        ::read(file_.get(), text_.data() + end_, std::min(capacity - end_, kMaxReadCall));
    if (got < 0)
      return readError();
    if (got == 0) {
      if (bytesRead_ != fileBytes_) // it grew or shrank since it was opened
        return fileChanged();
      if (passEnd)
        passEnd(pass_);
      if (Status status = checkUnchanged(); !status.ok()) // every pass ends with the check
        return status;
      atEnd_ = true;
      text_[end_] = '\n';
      std::fill_n(text_.data() + end_ + 1, kScanPadding, '\0');
      break;
    }
    end_ += static_cast<std::size_t>(got);
    bytesRead_ += static_cast<std::size_t>(got);
  }
  if (!atEnd_) { // a stand-in break stops every scan at the end of what was read
    text_[end_] = '\n';
    std::fill_n(text_.data() + end_ + 1, kScanPadding, '\0');
  }
  return Status();
}

// More text when what is unread holds no complete line: the buffer doubles once it is full.
Status MatrixStream::fillMore() {
  const std::size_t capacity = text_.size() - 1 - kScanPadding;
  return fill(begin_ == 0 && end_ == capacity ? 2 * capacity : 0);
}

// The header as ExpressionMatrix's reader checks it, and the sample names it gives.
Status MatrixStream::readHeader() {
  std::size_t headerEnd, dataStart;
  for (;;) {
    const char *text = this->text();
    headerEnd = static_cast<std::size_t>(findBreak(text + begin_) - text);
    dataStart = headerEnd;
    while (dataStart < end_ && isBreak(text[dataStart]))
      ++dataStart;
    if (atEnd_ || dataStart < end_)
      break;
    if (Status status = fillMore(); !status.ok())
      return status;
  }
  char *text = this->text();
  const std::string_view header(text + begin_, headerEnd - begin_);
  const bool breakFollows = headerEnd != end_ || !atEnd_;
  if (Checked<int> nSamples = matrix_header::readHeader(path_, header, fileBytes_, breakFollows);
      !nSamples.ok())
    return nSamples.status();
  if (pass_ == 0) {
    if (Status status = matrix_header::refuseTwinSamples(path_, header); !status.ok())
      return status;
    keepSampleNames(text + begin_, text + headerEnd);
  }
  line_ = 1 + lineBreaks(text + headerEnd, text + dataStart);
  begin_ = dataStart;
  return Status();
}

// The names between the header's TABs (past the title cell), each ended by a zero byte; the header
// was checked, so it does not end in a TAB.
void MatrixStream::keepSampleNames(const char *header, const char *headerEnd) {
  nameText_.assign(std::find(header, headerEnd, kTab), headerEnd);
  nameText_.push_back('\0');
  sampleNames_.clear();
  char *p = nameText_.data(), *end = p + nameText_.size() - 1;
  while (p < end) {
    while (*p == kTab)
      *p++ = '\0';
    sampleNames_.push_back(p);
    p = std::find(p, end, kTab);
  }
}

// The rows of the next block: where each starts and its line, up to the first line not yet whole.
Status MatrixStream::findRows(int maxRows) {
  for (;;) {
    rowStarts_.clear();
    rowEnds_.clear();
    rowLines_.clear();
    const char *text = this->text();
    std::size_t p = begin_, line = line_;
    while (rowStarts_.size() < static_cast<std::size_t>(maxRows) && p < end_) {
      const auto lineEnd = static_cast<std::size_t>(findBreak(text + p) - text);
      if (lineEnd >= end_ && !atEnd_)
        break; // the line goes on past what was read
      // Lines as the line reader counts them: an LF, or a CR that no LF follows.
      std::size_t next = lineEnd + 1,
                  nextLine = line + (text[lineEnd] == '\n' || text[next] != '\n');
      for (; next < end_ && isBreak(text[next]); ++next)
        nextLine += static_cast<std::size_t>(text[next] == '\n' || text[next + 1] != '\n');
      if (next >= end_ && !atEnd_)
        break; // more breaks may follow
      rowStarts_.push_back(p);
      rowEnds_.push_back(lineEnd);
      rowLines_.push_back(line);
      p = next;
      line = nextLine;
    }
    if (!rowStarts_.empty() || atEnd_) {
      blockEnd_ = std::min(p, end_);
      lineAfter_ = line;
      return Status();
    }
    if (Status status = fillMore(); !status.ok())
      return status;
  }
}

int MatrixStream::next(Rows &rows, int maxRows, Workers &workers) {
  rows = Rows{rowsRead_, 0, nullptr, nullptr, nullptr};
  return report(readBlock(rows, maxRows, workers));
}

Status MatrixStream::readBlock(Rows &rows, int maxRows, Workers &workers) {
  if (Status status = findRows(std::max(maxRows, 1)); !status.ok())
    return status;
  const char *text = this->text();
  if (const void *zero = std::memchr(text + begin_, '\0', blockEnd_ - begin_))
    return matrix_header::zeroByte(
        path_, line_ + lineBreaks(text + begin_, static_cast<const char *>(zero)));
  const std::size_t count = rowStarts_.size();
  if (count == 0)
    return rowsRead_ == 0 ? matrix_header::noGeneLine(path_) : Status();
  if (rowsRead_ + count > INT_MAX)
    return matrix_header::tooManyGeneLines(path_);
  if (Status status = convertRows(workers); !status.ok())
    return status;
  rows = Rows{rowsRead_, static_cast<int>(count), rowNames_.data(), values_.data(), &blockPlaces_};
  rowsRead_ += count;
  begin_ = blockEnd_;
  line_ = lineAfter_;
  return Status();
}

// Converts the rows found, in as many parts as there are workers; each part stops at its first
// failure, and the failure of the earliest part is the first in the file.
Status MatrixStream::convertRows(Workers &workers) {
  const std::size_t count = rowStarts_.size();
  const auto width = static_cast<std::size_t>(nSamples());
  try {
    values_.resize(count * width);
    rowNames_.resize(count);
    nameStarts_.resize(count);
    nameLengths_.resize(count);
  } catch (const std::bad_alloc &) {
    return Status(ERR_OUT_OF_MEMORY, std::string(path_) + ": out of memory for a block of rows");
  }
  struct Part {
    Status status;
    NonNumberCells nonNumbers;
  };
  std::vector<Part> parts(static_cast<std::size_t>(workers.count()));
  char *text = this->text();
  const char *contentEnd = text + end_;
  workers.run([&](int t) {
    Part &part = parts[static_cast<std::size_t>(t)];
    GeneLineReader lines(path_, nSamples(), part.nonNumbers);
    const Workers::Span rows = workers.part(count, t);
    for (std::size_t i = rows.first; i < rows.last; ++i) {
      char *p = text + rowStarts_[i];
      double *values = values_.data() + i * width;
      if (lines.readCommon(p, text + rowEnds_[i], values, nameStarts_[i], nameLengths_[i]))
        continue;
      lines.setLine(rowLines_[i]);
      part.status =
          lines.read(p, contentEnd, rowsRead_ + i, values, nameStarts_[i], nameLengths_[i]);
      if (!part.status.ok())
        return;
    }
  });
  blockPlaces_.clear();
  for (Part &part : parts) {
    if (!part.status.ok())
      return part.status;
    blockPlaces_.insert(blockPlaces_.end(), part.nonNumbers.places.begin(),
                        part.nonNumbers.places.end());
    part.nonNumbers.places.clear(); // the summary counts; the block's places are blockPlaces_
    if (pass_ == 0 && part.nonNumbers.count > 0) {
      const std::size_t total = nonNumbers_.count + part.nonNumbers.count;
      if (nonNumbers_.count == 0)
        nonNumbers_ = std::move(part.nonNumbers);
      nonNumbers_.count = total;
    }
  }
  keepRowNames();
  return Status();
}

// The block's names, each ended by a zero byte, apart from the text (which stays as it was).
void MatrixStream::keepRowNames() {
  const std::size_t count = rowStarts_.size();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i)
    bytes += nameLengths_[i] + 1;
  rowNameText_.resize(bytes);
  char *out = rowNameText_.data();
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out, nameStarts_[i], nameLengths_[i]);
    out[nameLengths_[i]] = '\0';
    rowNames_[i] = out;
    out += nameLengths_[i] + 1;
  }
}
