#include "expression/gene_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "expression/cells.h"
#include "expression/matrix_header.h"

using namespace gene_text;

Status GeneLineReader::wrongCellCount(std::size_t line, std::size_t cells) const {
  return matrix_header::lineFailure(
      path_, line,
      std::to_string(cells) + " cells, expected " +
          std::to_string(static_cast<std::size_t>(nSamples_) + 1) + " (a name and " +
          std::to_string(nSamples_) + " values)");
}

Status GeneLineReader::read(char *&p, const char *contentEnd, std::size_t g, double *values,
                            char *&name, std::size_t &nameLength) {
  char *const lineStart = p;
  const std::size_t nonNumbersBefore = nonNumbers_.count;
  const std::size_t placesBefore = nonNumbers_.places.size();
  Status status = readCells(p, contentEnd, g, values, name, nameLength);
  if (status.ok())
    return status;
  // A line short of cells may hold empty ones (two TABs in a row, as pandas writes a missing
  // value): read it with every TAB a separator before calling it broken.
  nonNumbers_.count = nonNumbersBefore;
  nonNumbers_.places.resize(placesBefore);
  char *q = lineStart;
  if (!readWithEmptyCells(q, g, values, name, nameLength))
    return status;
  p = q;
  finishLine(p, contentEnd);
  return Status();
}

bool GeneLineReader::holdsEmptyCells(const char *p) const {
  std::size_t tabs = 0;
  for (const char *end = p; !isBreak(*end); ++end)
    tabs += static_cast<std::size_t>(*end == kTab);
  return tabs == static_cast<std::size_t>(nSamples_) && *p != kTab;
}

bool GeneLineReader::readWithEmptyCells(char *&p, std::size_t g, double *values, char *&name,
                                        std::size_t &nameLength) {
  if (!holdsEmptyCells(p))
    return false;
  char *end = p;
  while (!isBreak(*end))
    ++end;
  name = p;
  p = std::find(p, end, kTab);
  nameLength = static_cast<std::size_t>(p - name);
  const bool control = isControlName(name);
  for (int k = 0; k < nSamples_; ++k) {
    char *cell = p + 1;
    if (control || !values) {
      p = std::find(cell, end, kTab);
      if (values)
        values[k] = 0.0;
    } else if (*cell == kTab || isBreak(*cell)) {
      values[k] = 0.0;
      noteNonNumber(cell, 0, 0.0, g, k);
      p = cell;
    } else {
      p = readValue(cell, values[k], g, k);
    }
  }
  p = end;
  return true;
}

// p is on the line break that ended the line (the appended LF after the last one).
void GeneLineReader::finishLine(char *&p, const char *contentEnd) {
  const char stop = *p;
  line_ += static_cast<std::size_t>(stop == '\n' || p[1] != '\n');
  for (++p; p < contentEnd && isBreak(*p); ++p)
    line_ += static_cast<std::size_t>(*p == '\n' || p[1] != '\n');
}

Status GeneLineReader::readCells(char *&p, const char *contentEnd, std::size_t g, double *values,
                                 char *&name, std::size_t &nameLength) {
  p = skipTabs(p);
  if (isBreak(*p))
    return matrix_header::lineFailure(path_, line_, "only TABs, no gene name");
  name = p;
  p = findCellEnd(p);
  char stop = *p;
  nameLength = static_cast<std::size_t>(p - name);
  if (isControlName(name)) { // a control row keeps its place, with 0.0 values
    if (values)
      std::fill_n(values, nSamples_, 0.0);
    values = nullptr;
  }
  for (int k = 0; k < nSamples_; ++k) {
    if (stop != kTab)
      return wrongCellCount(line_, static_cast<std::size_t>(k) + 1); // too few cells
    p = skipTabs(p + 1);
    if (isBreak(*p))
      return wrongCellCount(line_, static_cast<std::size_t>(k) + 1); // TABs at the end
    p = values ? readValue(p, values[k], g, k) : findCellEnd(p);
    stop = *p;
  }
  if (stop == kTab) {
    p = skipTabs(p + 1);
    if (!isBreak(*p)) {
      const char *rest = p;
      return wrongCellCount(line_, static_cast<std::size_t>(nSamples_) + 1 + cellsOfLine(rest));
    }
  }
  finishLine(p, contentEnd);
  return Status();
}

namespace {

// Bit i set where p[i] is a TAB, for the 64 bytes at p.
std::uint64_t tabsOf64(const char *p) {
  const __m128i tab = _mm_set1_epi8(kTab);
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const auto lanes =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p + 16 * i), tab)));
    bits |= std::uint64_t{lanes} << (16 * i);
  }
  return bits;
}

} // namespace

// The TABs of the line are found 64 bytes at a time and each cell converted from the sixteen bytes
// at its start: no cell waits for the end of the one before it, so conversions overlap.
bool GeneLineReader::readCommon(char *start, const char *end, double *values, char *&name,
                                std::size_t &nameLength) const {
  if (end - start < 2 || *start == kTab || isControlName(start))
    return false;
  const char *p = start;
  const char *cell = nullptr; // the start of the cell being read; null while in the name
  int k = 0;
  for (const char *block = start; block < end; block += 64) {
    std::uint64_t tabs = tabsOf64(block);
    if (end - block < 64)
      tabs &= (std::uint64_t{1} << (end - block)) - 1;
    for (; tabs != 0; tabs &= tabs - 1) {
      const char *tab = block + std::countr_zero(tabs);
      if (cell == nullptr) {
        nameLength = static_cast<std::size_t>(tab - p);
      } else {
        const std::ptrdiff_t length = tab - cell;
        if (k == nSamples_ || length < 1 || length > 15 ||
            !convertDecimalLanes(load16(cell), static_cast<int>(length), values[k]))
          return false;
        ++k;
      }
      cell = tab + 1;
    }
  }
  if (cell == nullptr || k != nSamples_ - 1)
    return false;
  const std::ptrdiff_t length = end - cell;
  if (length < 1 || length > 15 ||
      !convertDecimalLanes(load16(cell), static_cast<int>(length), values[k]))
    return false;
  name = start;
  return true;
}

// Converts the value cell at p (sample k of row g) into value and returns the cell's end, the
// separator still in place. The sixteen bytes at p give the end of a short cell and, most often,
// its value; longer and other cells are cut and converted whole.
char *GeneLineReader::readValue(char *p, double &value, std::size_t g, int k) {
  const __m128i bytes = load16(p);
  if (const unsigned ends = cellEndLanes(bytes); ends != 0) {
    const int length = std::countr_zero(ends);
    if (convertDecimalLanes(bytes, length, value))
      return p + length;
  }
  char *end = findCellEnd(p);
  const char separator = *end;
  *end = '\0';
  const std::size_t length = static_cast<std::size_t>(end - p);
  if (!convertCellChecked(p, length, value))
    noteNonNumber(p, length, value, g, k);
  *end = separator; // the text is left as it was
  return end;
}

[[gnu::noinline, gnu::cold]] void GeneLineReader::noteNonNumber(const char *p, std::size_t length,
                                                                double value, std::size_t g,
                                                                int k) {
  nonNumbers_.places.push_back({static_cast<int>(g), k});
  if (nonNumbers_.count++ != 0)
    return;
  nonNumbers_.line = line_;
  nonNumbers_.sample = k;
  nonNumbers_.gene = static_cast<int>(g);
  nonNumbers_.text.assign(p, std::min<std::size_t>(length, 40));
  nonNumbers_.value = value;
}
