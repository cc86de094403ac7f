// Fuzz target: MatrixStream against ExpressionMatrix::read on the same file. The first byte chooses
// the workers (1 to 3), the rows per block (1, 2, 5 or 64) and how long a title cell is put in
// front of the rest, which becomes the file: with one near 64 KiB the lines straddle the text
// buffer's refills, with one past it the header alone outgrows the buffer.
// Properties: every file (a gzip file too: both roads decompress it whole) gives the same status on
// both roads. When the whole reader succeeds, the stream gives the same sample names, row names
// and values bit for bit, in blocks of at most the rows asked for, the same count and first place
// of the cells that are no number, and the same rows again after rewind(). When it fails, the
// stream's error line is the same, except where the whole reader, which looks over the whole file
// before reading a row, names a fault the stream has not reached: a zero byte (the stream names a
// broken line before it), or a line too short for its cells that holds only TABs (the stream says
// so instead of counting its cells).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/workers.h"
#include "expression/matrix_stream.h"
#include "expression/reader.h"
#include "support.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Workers &team(int count) {
  static Workers one(1), two(2), three(3);
  return count == 1 ? one : count == 2 ? two : three;
}

// The line an error names after the path, or 0.
std::size_t lineOf(const std::string &error, const std::string &path) {
  std::size_t line = 0;
  if (error.compare(0, path.size(), path) != 0 ||
      std::sscanf(error.c_str() + path.size(), " line %zu:", &line) != 1)
    return 0;
  return line;
}

bool endsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void checkFailure(const std::string &whole, const std::string &stream, const std::string &path) {
  if (stream == whole)
    return;
  const std::size_t wholeLine = lineOf(whole, path), streamLine = lineOf(stream, path);
  if (endsWith(whole, ": a zero byte; is this a text file?")) {
    FUZZ_CHECK(streamLine > 0 && streamLine < wholeLine);
    return;
  }
  FUZZ_CHECK(whole.find(": 0 cells, expected ") != std::string::npos);
  FUZZ_CHECK(streamLine == wholeLine && endsWith(stream, ": only TABs, no gene name"));
}

// One pass of the stream's rows against the matrix.
void checkRows(MatrixStream &stream, const ExpressionMatrix &m, int maxRows, Workers &workers) {
  std::size_t g = 0;
  for (;;) {
    MatrixStream::Rows rows;
    FUZZ_CHECK(stream.next(rows, maxRows, workers) == STATUS_OK);
    if (rows.count == 0)
      break;
    FUZZ_CHECK(rows.first == g && rows.count <= maxRows);
    for (int i = 0; i < rows.count; ++i, ++g) {
      FUZZ_CHECK(g < static_cast<std::size_t>(m.nGenes));
      FUZZ_CHECK(std::strcmp(rows.names[i], m.rowNames()[g]) == 0);
      for (int k = 0; k < m.nSamples; ++k)
        FUZZ_CHECK(
            sameBits(rows.values[static_cast<std::size_t>(i) * m.nSamples + k], m.samples[k][g]));
    }
  }
  FUZZ_CHECK(g == static_cast<std::size_t>(m.nGenes) && stream.rowsRead() == g);
}

void checkNonNumbers(const NonNumberCells &a, const NonNumberCells &b) {
  FUZZ_CHECK(a.count == b.count);
  if (a.count > 0)
    FUZZ_CHECK(a.line == b.line && a.sample == b.sample && a.gene == b.gene && a.text == b.text &&
               sameBits(a.value, b.value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const int workers = 1 + data[0] % 3;
  static constexpr int kRowsPerBlock[] = {1, 2, 5, 64};
  const int maxRows = kRowsPerBlock[(data[0] >> 2) & 3];
  const int titleChoice = data[0] >> 4;
  const std::size_t title = titleChoice == 0 ? 0
                            : titleChoice == 15
                                ? 70000
                                : 65536 - 24 * static_cast<std::size_t>(titleChoice);
  std::string text(title, 't');
  text.append(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string path = fuzz::scratch().write("matrix", text);

  ExpressionMatrix m;
  const Status read = m.read(path.c_str());
  const int status = read.code();
  MatrixStream stream;
  int streamStatus = stream.open(path.c_str(), 64);
  if (streamStatus != STATUS_OK) {
    FUZZ_CHECK(streamStatus == status);
    checkFailure(read.cause(), stream.error(), path);
    return 0;
  }
  if (status != STATUS_OK) { // the header was fine: the fault is in a gene line
    for (MatrixStream::Rows rows;;) {
      streamStatus = stream.next(rows, maxRows, team(workers));
      if (streamStatus != STATUS_OK || rows.count == 0)
        break;
    }
    FUZZ_CHECK(streamStatus == status);
    checkFailure(read.cause(), stream.error(), path);
    return 0;
  }
  FUZZ_CHECK(stream.nSamples() == m.nSamples);
  for (int k = 0; k < m.nSamples; ++k)
    FUZZ_CHECK(std::strcmp(stream.sampleNames()[k], m.sampleNames[k]) == 0);
  checkRows(stream, m, maxRows, team(workers));
  checkNonNumbers(stream.nonNumbers(), m.nonNumbers);
  FUZZ_CHECK(stream.rewind() == STATUS_OK);
  checkRows(stream, m, 64, team(4 - workers));
  checkNonNumbers(stream.nonNumbers(), m.nonNumbers);
  return 0;
}
