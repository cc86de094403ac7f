// MatrixStream against ExpressionMatrix::read on the same file: rows, names, values bit for bit,
// the cells that are no number, and for a broken file its status and error line. Each text is also
// read with a long title cell in front, so that its lines straddle the text buffer's refills, in
// blocks of 1, 3 and 64 rows
// converted by one and by three workers. A broken file holds one fault only: the whole reader
// looks for zero bytes over the whole file before it reads a row, so of two faults the two readers
// may name different ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/workers.h"
#include "expression/matrix_stream.h"
#include "expression/reader.h"
#include "support/files.h"
#include "support/gzip.h"

namespace {

std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// What a reader gives for a file: on failure the status and error line only.
struct Read {
  int status = -1;
  std::string error;
  std::vector<std::string> sampleNames, rowNames;
  std::vector<std::vector<std::uint64_t>> rows; // row by row, each value's bits
  std::size_t nonNumbers = 0, firstLine = 0;
  int firstSample = -1, firstGene = -1;
  std::string firstText;
  std::uint64_t firstValue = 0;

  bool operator==(const Read &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Read &r) {
  out << "status " << r.status << " '" << r.error << "', " << r.sampleNames.size() << " samples, "
      << r.rowNames.size() << " rows, " << r.nonNumbers << " non-numbers (first: line "
      << r.firstLine << ", sample " << r.firstSample << ", gene " << r.firstGene << ", '"
      << r.firstText << "')";
  return out;
}

void keepNonNumbers(const NonNumberCells &cells, Read &r) {
  r.nonNumbers = cells.count;
  r.firstLine = cells.line;
  r.firstSample = cells.sample;
  r.firstGene = cells.gene;
  r.firstText = cells.text;
  r.firstValue = bitsOf(cells.value);
}

Read readWhole(const std::string &path) {
  ExpressionMatrix m;
  Read r;
  const Status status = m.read(path.c_str());
  r.status = status.code();
  if (!status.ok()) {
    r.error = status.cause();
    return r;
  }
  r.sampleNames.assign(m.sampleNames, m.sampleNames + m.nSamples);
  r.rowNames.assign(m.rowNames(), m.rowNames() + m.nGenes);
  for (int g = 0; g < m.nGenes; ++g) {
    r.rows.emplace_back();
    for (int k = 0; k < m.nSamples; ++k)
      r.rows.back().push_back(bitsOf(m.samples[k][g]));
  }
  keepNonNumbers(m.nonNumbers, r);
  return r;
}

// One pass of rows into r; the status of the pass.
int readRows(MatrixStream &stream, int maxRows, Workers &workers, Read &r) {
  const auto width = static_cast<std::size_t>(stream.nSamples());
  for (;;) {
    MatrixStream::Rows rows;
    if (const int status = stream.next(rows, maxRows, workers); status != STATUS_OK)
      return status;
    if (rows.count == 0)
      return STATUS_OK;
    EXPECT_EQ(rows.first, r.rows.size());
    EXPECT_LE(rows.count, maxRows);
    for (int i = 0; i < rows.count; ++i) {
      r.rowNames.emplace_back(rows.names[i]);
      const double *row = rows.values + static_cast<std::size_t>(i) * width;
      r.rows.emplace_back();
      for (std::size_t k = 0; k < width; ++k)
        r.rows.back().push_back(bitsOf(row[k]));
    }
    EXPECT_EQ(stream.rowsRead(), r.rows.size());
  }
}

Read readStream(MatrixStream &stream, const std::string &path, int maxRows, Workers &workers) {
  Read r;
  r.status = stream.open(path.c_str(), 64);
  if (r.status == STATUS_OK) {
    r.sampleNames.assign(stream.sampleNames(), stream.sampleNames() + stream.nSamples());
    r.status = readRows(stream, maxRows, workers, r);
  }
  if (r.status != STATUS_OK) {
    Read failed;
    failed.status = r.status;
    failed.error = stream.error();
    return failed;
  }
  keepNonNumbers(stream.nonNumbers(), r);
  return r;
}

// Rows of generated values, with CRLF, blank lines and TAB runs here and there.
std::string manyRows(int from, int to, int nSamples) {
  std::string text;
  for (int g = from; g < to; ++g) {
    text += "Gene" + std::to_string(g);
    for (int k = 0; k < nSamples; ++k)
      text += (g % 7 == 0 ? "\t\t" : "\t") + std::to_string((g * 31 + k * 17) % 1000 - 500) + "." +
              std::to_string(g % 97) + "e-" + std::to_string(g % 5);
    text += g % 5 == 0 ? "\r\n" : g % 11 == 0 ? "\n\n" : g % 13 == 0 ? "\r" : "\n";
  }
  return text;
}

// The line after the text's last one: lines end at an LF or at a CR that no LF follows.
std::size_t lineAfter(const std::string &text) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    line += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  return line;
}

std::string repeat(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

std::string header(int nSamples) {
  std::string text = "Gene";
  for (int k = 0; k < nSamples; ++k)
    text += "\tSample" + std::to_string(k);
  return text + "\n";
}

struct Case {
  const char *label;
  std::string text;
  int status;            // what both readers give
  std::string errorPart; // a part of the error line both give
};

std::vector<Case> cases() {
  const std::string big = header(30) + manyRows(0, 400, 30); // well past the first buffer
  const std::string far = " line " + std::to_string(lineAfter(big)) + ": ";
  const std::string longName(100000, 'n'), longCell = "1." + std::string(80000, '0') + "1";
  std::string wide = header(7000);
  for (int g = 0; g < 3; ++g) {
    wide += cat("W", std::to_string(g));
    for (int k = 0; k < 7000; ++k)
      wide += cat("\t", std::to_string(k * (g + 1)));
    wide += "\n";
  }
  return {
      {"lf", "Gene\tS1\tS2\nG1\t1\t2\nG2\t-0\t3.5e-300\n", 0, ""},
      {"crlf", "Gene\tS1\tS2\r\nG1\t1\t2\r\nG2\t-0\t3.5e-300\r\n", 0, ""},
      {"lone cr", "Gene\tS1\tS2\rG1\t1\t2\rG2\t-0\t3.5e-300\r", 0, ""},
      {"blank lines", "Gene\tS1\n\n\r\nG1\t1\r\r\n\n\rG2\t2\n\n\n", 0, ""},
      {"tab runs", "\tS1\t\t\tS2\n\t\tG1\t\t1\t2\t\t\nG2\t3\t\t4\t\n", 0, ""},
      {"control rows", "Gene\tS1\tS2\nAFFX-a\t5\tNA\nG1\t1\t2\nAFFX-b\t7\t8\n", 0, ""},
      {"non numbers",
       "Gene\tS1\tS2\tS3\nG1\t1\tNA\t7,59\nG2\tnan\tinf\t1e999\nG3\t-inf\t0x10\t" +
           std::string(60, '9') + "x\n",
       0, ""},
      {"no final break", "Gene\tS1\nG1\t1\nG2\t2", 0, ""},
      {"final lone cr", "Gene\tS1\nG1\t1\nG2\t2\r", 0, ""},
      {"many rows", big, 0, ""},
      {"non number far in", big + cat("Late", repeat("\t1", 20), "\tNA", repeat("\t1", 9), "\n"), 0,
       ""},
      {"long name", "Gene\tS1\n" + longName + "\t1\nG2\t2\n", 0, ""},
      {"long cell", "Gene\tS1\tS2\nG1\t" + longCell + "\t3\nG2\t2\t" + longCell + "\n", 0, ""},
      {"wide header", wide, 0, ""},
      {"empty cells", "Gene\tS1\tS2\tS3\nG1\t1\t\t3\nG2\t\t\t\nAFFX-c\t\t1\t\n", 0, ""},
      // One fault each.
      {"empty", "", 20, ": the file is empty"},
      {"no break", "Gene\tS1\tS2", 20, ": no line break, so no gene line"},
      {"header only", "Gene\tS1\n\r\n\n", 20, ": no gene line after the header"},
      {"header ends in a tab", "Gene\tS1\t\nG1\t1\n", 20, " line 1: the header ends in a TAB"},
      {"title cell only", "Gene\nG1\t1\n", 20, " line 1: the header names no sample"},
      {"twin samples", "Gene\tS1\tS2\tS1\nG1\t1\t2\t3\n", 20,
       " line 1: samples 1 and 3 are both named S1; name each column once"},
      {"empty cells and one too few", "Gene\tS1\tS2\tS3\nG1\t1\t\n", 20,
       " line 2: 2 cells, expected 4"},
      {"zero byte in the header", std::string("Gene\tS\0\nG1\t1\n", 12), 20,
       " line 1: a zero byte"},
      {"zero byte far in", big + std::string("Z\t1\t2\0\t3\t4\n", 12) + manyRows(400, 420, 30), 20,
       far + "a zero byte"},
      {"too few cells far in", big + "Short\t1\t2\t3\n" + manyRows(400, 420, 30), 20,
       far + "4 cells, expected 31 (a name and 30 values)"},
      {"too many cells far in",
       big + cat("Long", repeat("\t1", 32), "\r\n") + manyRows(400, 420, 30), 20,
       far + "33 cells, expected 31"},
      {"trailing tabs short", big + "Tabs\t1\t2\t3\t\t\n", 20, far + "4 cells, expected 31"},
      {"only tabs far in", big + "\t\t\n" + manyRows(400, 420, 30), 20,
       far + "only TABs, no gene name"},
      {"too few bytes for the rows", "Gene\tA\tB\tC\nG1\t1\n", 20, " line 2: 2 cells, expected 4"},
      // A line of empty cells is a row; the short line after it is the one to name.
      {"too few bytes after empty cells", "G\tA\tB\nR\tx\t\n-", 20,
       " line 3: 1 cells, expected 3"},
  };
}

// The same text with a title cell that long in front of it.
std::string withTitle(const std::string &text, std::size_t length) {
  return std::string(length, 't') + text;
}

TEST(MatrixStream, ReadsEveryFileAsTheWholeReaderDoes) {
  TempDir dir;
  Workers one(1), three(3);
  for (const Case &c : cases()) {
    for (std::size_t title : {std::size_t{0}, std::size_t{65536 - 30}, std::size_t{65536 - 3333},
                              std::size_t{140000}}) {
      const std::string path = dir.write("matrix.txt", withTitle(c.text, title));
      const Read whole = readWhole(path);
      ASSERT_EQ(whole.status, c.status) << c.label << " " << whole;
      if (title == 0) {
        EXPECT_NE(whole.error.find(c.errorPart), std::string::npos) << c.label << " " << whole;
      }
      for (Workers *workers : {&one, &three})
        for (int maxRows : {1, 3, 64}) {
          MatrixStream stream;
          ASSERT_EQ(readStream(stream, path, maxRows, *workers), whole)
              << c.label << ", title " << title << ", " << workers->count() << " workers, "
              << maxRows << " rows a block";
        }
    }
  }
}

// Another pass gives the same rows; the non-numbers are those of the first pass, not twice as many.
TEST(MatrixStream, RewindGivesTheSameRowsAgain) {
  TempDir dir;
  const std::string path =
      dir.write("m.txt", header(4) + manyRows(0, 2000, 4) + "NA\tnan\t1\t2\tx\n");
  Workers workers(2);
  MatrixStream stream;
  const Read first = readStream(stream, path, 5, workers);
  ASSERT_EQ(first.status, STATUS_OK);
  ASSERT_EQ(first.nonNumbers, 2u);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(stream.rewind(), STATUS_OK);
    EXPECT_EQ(stream.rowsRead(), 0u);
    Read again;
    again.status = STATUS_OK;
    again.sampleNames = first.sampleNames;
    ASSERT_EQ(readRows(stream, 64, workers, again), STATUS_OK);
    keepNonNumbers(stream.nonNumbers(), again);
    EXPECT_EQ(again, first);
  }
}

// A file that grew, shrank or was rewritten in place (same size, new time) is not read again.
TEST(MatrixStream, RewindRefusesAFileThatChanged) {
  TempDir dir;
  const std::string text = header(2) + manyRows(0, 50, 2);
  struct Change {
    const char *label;
    std::string text;
    bool touch;
  } changes[] = {{"grown", text + "G\t1\t2\n", false},
                 {"shrunk", text.substr(0, text.size() - 20), false},
                 {"same size, new time", std::string(text.size(), 'x'), true}};
  Workers workers(1);
  for (const Change &change : changes) {
    const std::string path = dir.write("m.txt", text);
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    MatrixStream stream;
    ASSERT_EQ(stream.open(path.c_str(), 64), STATUS_OK);
    MatrixStream::Rows rows;
    ASSERT_EQ(stream.next(rows, 10, workers), STATUS_OK);
    {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, change.text.data(), change.text.size()),
                static_cast<ssize_t>(change.text.size()));
      ::close(fd);
    }
    if (!change.touch) { // only the size tells
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    }
    EXPECT_EQ(stream.rewind(), ERR_FILE_READ) << change.label;
    EXPECT_EQ(stream.error(), path + ": the file changed while it was read") << change.label;
  }
}

// A pass that reaches the end of a file that changed under it fails there, whatever kept the
// length: a write in place whose time differs by a nanosecond, a new file renamed over the path,
// the path removed. The change comes after the first block, when most of the text is still unread.
TEST(MatrixStream, APassEndsWithAFailureWhenTheFileChangedDuringIt) {
  TempDir dir;
  const std::string text = header(2) + manyRows(0, 50, 2);
  std::string sameSize = text; // other values, same length, same number of rows
  for (char &c : sameSize)
    if (c >= '1' && c <= '8')
      ++c;
  const timespec opened = {1000000000, 500};
  const timespec times[2] = {opened, opened};
  const std::string path = dir.file("m.txt"), other = dir.file("other.txt");
  auto writeInPlace = [&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, sameSize.data(), sameSize.size()), static_cast<ssize_t>(sameSize.size()));
    ::close(fd);
    const timespec later[2] = {opened, {opened.tv_sec, opened.tv_nsec + 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  };
  auto renameOver = [&] {
    writeFile(other, text);
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  };
  auto remove = [&] { ASSERT_EQ(::unlink(path.c_str()), 0); };
  const struct {
    const char *label;
    std::function<void()> change;
  } changes[] = {{"written in place, 1 ns later", writeInPlace},
                 {"renamed over", renameOver},
                 {"removed", remove}};
  Workers workers(1);
  for (const auto &change : changes) {
    writeFile(path, text);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    MatrixStream stream;
    ASSERT_EQ(stream.open(path.c_str(), 64), STATUS_OK);
    MatrixStream::Rows rows;
    ASSERT_EQ(stream.next(rows, 1, workers), STATUS_OK);
    change.change();
    int status = STATUS_OK;
    while (status == STATUS_OK && rows.count > 0)
      status = stream.next(rows, 10, workers);
    EXPECT_EQ(status, ERR_FILE_READ) << change.label;
    EXPECT_EQ(stream.error(), path + ": the file changed while it was read") << change.label;
    EXPECT_TRUE(stream.changed()) << change.label;
  }
}

// Inputs that cannot be read twice are loaded whole and read from memory, any number of passes; the
// text handed over afterwards reads as the whole reader reads the input. A path that cannot be had
// is left to the whole reader, which names the failure.
TEST(MatrixStream, GzipAndFifosAreReadFromMemory) {
  TempDir dir;
  const std::string text = "Gene\tS1\tS2\nG1\t1\t2.5\r\nAFFX-C\t7\t8\nG2\tNA\t-3\n";
  const Read plain = readWhole(dir.write("plain.txt", text));
  Workers workers(2);

  const std::string gz = dir.write("m.txt", gzipMember(text));
  MatrixStream zipped;
  EXPECT_EQ(readStream(zipped, gz, 2, workers), plain);
  EXPECT_TRUE(zipped.inMemory());
  Read again;
  ASSERT_EQ(zipped.rewind(), STATUS_OK);
  EXPECT_EQ(readRows(zipped, 64, workers, again), STATUS_OK);
  EXPECT_EQ(again.rows, plain.rows);
  ExpressionMatrix fromText;
  const Status read = fromText.readText(gz.c_str(), zipped.releaseText());
  ASSERT_TRUE(read.ok()) << read.cause();
  EXPECT_EQ(fromText.nGenes, 3);
  EXPECT_EQ(fromText.samples[1][0], 2.5);

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  MatrixStream piped;
  EXPECT_EQ(readStream(piped, fifo, 64, workers), plain);
  EXPECT_TRUE(piped.inMemory());
  int status = -1;
  ::waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);

  MatrixStream folder;
  EXPECT_EQ(folder.open(dir.path().c_str()), ERR_FILE_READ);
  EXPECT_EQ(folder.error(), dir.path().string() + ": is a folder");
  MatrixStream missing;
  EXPECT_EQ(missing.open(dir.file("none.txt").c_str()), MatrixStream::kNotStreamable);
}

} // namespace
