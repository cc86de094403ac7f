// The text of an expression matrix, one gene line at a time: the scanning helpers both readers use
// and GeneLineReader, which turns one gene line into its name and values. Every line ends with a
// line break followed by at least kPaddingBytes readable bytes, which the sixteen-byte scans rely
// on. The text must be writable (a long cell is ended by a zero byte while it is converted) but is
// left as it was, so it can be read again.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <emmintrin.h>

#include "common/failure.h"
#include "expression/file_buffer.h"
#include "expression/reader.h"

namespace gene_text {

constexpr char kTab = '\t';

inline bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Whether the name (zero-ended, or followed by a cell separator) is a control row's: such rows
// keep their place with 0.0 values and no gene name.
inline bool isControlName(const char *name) { return std::strncmp(name, "AFFX-", 5) == 0; }

inline char *skipTabs(char *p) {
  while (*p == kTab)
    ++p;
  return p;
}

inline __m128i load16(const char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Lanes of bytes that hold a TAB, LF or CR.
inline unsigned cellEndLanes(__m128i bytes) {
  const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}

// The first TAB, LF or CR at or after p, sixteen bytes at a time: every line ends with a break and
// padding follows the last one, so the scan stops inside the text.
inline char *findCellEnd(char *p) {
  static_assert(kPaddingBytes >= 15);
  for (;; p += 16) {
    if (const unsigned lanes = cellEndLanes(load16(p)); lanes != 0)
      return p + std::countr_zero(lanes);
  }
}

// The line breaks in [begin, end) as lines: CR LF counts once. end[0] must be readable.
inline std::size_t lineBreaks(const char *begin, const char *end) {
  std::size_t n = 0;
  for (const char *p = begin; p < end; ++p)
    n += static_cast<std::size_t>(p[0] == '\n' || (p[0] == '\r' && p[1] != '\n'));
  return n;
}

// The cells of the line at p (TAB runs separate them; TABs at either end make none); p is left on
// the line break that ends it.
inline std::size_t cellsOfLine(const char *&p) {
  std::size_t cells = 0;
  for (; !isBreak(*p); ++p)
    cells += static_cast<std::size_t>(*p != kTab && (p[1] == kTab || isBreak(p[1])));
  return cells;
}

// The samples a header line names: one after every TAB run (a header that starts with a TAB has an
// empty title cell).
inline std::size_t headerSamples(std::string_view header) {
  std::size_t runs = 0;
  for (std::size_t i = 0; i < header.size(); ++i)
    runs += static_cast<std::size_t>(header[i] == kTab && (i == 0 || header[i - 1] != kTab));
  return runs;
}

// The cells of a line split at TAB runs (TABs at either end make none), as cellsOfLine counts them.
inline std::size_t cellsOf(std::string_view line) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < line.size(); ++i)
    cells += static_cast<std::size_t>(line[i] != kTab &&
                                      (i + 1 == line.size() || line[i + 1] == kTab));
  return cells;
}

} // namespace gene_text

// Reads gene lines of a matrix with nSamples samples. A line holds exactly nSamples + 1 cells: the
// gene name, then one value per sample; TAB runs separate cells, TABs at the start or end of a line
// make no cell. A failure's cause starts with the path and names the line.
class GeneLineReader {
public:
  GeneLineReader(const char *path, int nSamples, NonNumberCells &nonNumbers)
      : path_(path), nSamples_(nSamples), nonNumbers_(nonNumbers) {}

  // Reads the line at p as row g, its values into values[0, nSamples) when values is not null
  // (0.0 for a control row: isControlName), and leaves p at the start of the next line;
  // contentEnd is where the text's last line break stands. name points to the line's name
  // (nameLength bytes, in place, not ended by a zero byte). Counts the lines passed in line().
  Status read(char *&p, const char *contentEnd, std::size_t g, double *values, char *&name,
              std::size_t &nameLength);

  // The same for a line whose break stands at end, when it has the common shape: a name that is
  // not a control name, then single TABs before nSamples short decimal cells ([-]digits[.digits],
  // at most fifteen bytes). Values and name are then what read() gives, and the answer is true.
  // Any other line gives false and leaves the values untouched for read(). At least 64 readable
  // bytes follow end.
  bool readCommon(char *start, const char *end, double *values, char *&name,
                  std::size_t &nameLength) const;

  // The line being read, 1-based.
  std::size_t line() const { return line_; }
  void setLine(std::size_t line) { line_ = line; }

  // A line of cells other than nSamples + 1.
  Status wrongCellCount(std::size_t line, std::size_t cells) const;

  // Whether the line at p (ended by a line break) is read with empty cells: a name, then exactly
  // one TAB per sample, some cells between them empty (as pandas writes a missing value).
  bool holdsEmptyCells(const char *p) const;

private:
  Status readCells(char *&p, const char *contentEnd, std::size_t g, double *values, char *&name,
                   std::size_t &nameLength);
  bool readWithEmptyCells(char *&p, std::size_t g, double *values, char *&name,
                          std::size_t &nameLength);
  void finishLine(char *&p, const char *contentEnd);
  char *readValue(char *p, double &value, std::size_t g, int k);
  void noteNonNumber(const char *p, std::size_t length, double value, std::size_t g, int k);

  const char *path_;
  int nSamples_;
  NonNumberCells &nonNumbers_;
  std::size_t line_ = 1;
};

// A line of the data part needs a name of at least one byte and a TAB before each of its nSamples
// values (which may be empty: missing), and lines are separated by line breaks: the rows claimed
// must fit in the bytes there are.
inline bool rowsCanFit(std::size_t nGenes, std::size_t nSamples, std::size_t dataBytes) {
  const std::size_t bytesPerLine = nSamples + 2; // name, separators and the line break
  return nGenes <= (dataBytes + 1) / bytesPerLine;
}
