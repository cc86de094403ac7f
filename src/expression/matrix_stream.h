// An expression matrix read in blocks of gene rows, for callers that fold each block into running
// sums and so never hold the matrix as doubles. Lines are read exactly as ExpressionMatrix::read
// reads them (expression/gene_lines.h). A regular file is read through one text buffer that holds
// at least one line, and read again for another pass: memory is the sample names, that buffer and
// one block of rows as doubles. Standard input, pipes and gzip files cannot be read twice: their
// text is loaded whole (as ExpressionMatrix loads it) and read from memory.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/failure.h"
#include "common/posix_file.h"
#include "common/workers.h"
#include "expression/file_buffer.h"
#include "expression/reader.h"

class MatrixStream {
public:
  // open's answer for a path that cannot be had (ExpressionMatrix::read names the failure).
  static constexpr int kNotStreamable = -1;

  // One block of consecutive gene rows, valid until the next call of next() or rewind().
  struct Rows {
    std::size_t first = 0;              // index of the block's first row in the matrix
    int count = 0;                      // 0: the matrix has no more rows
    const char *const *names = nullptr; // count names, control rows included
    const double *values = nullptr;     // count rows of nSamples() values, one row after the other
    const std::vector<CellPlace> *nonNumbers = nullptr; // the block's cells that are no number
  };

  // Opens path ("-": standard input) and reads its header. Status: 0, kNotStreamable, or what
  // ExpressionMatrix::read would give, with error() saying why. textBytes is the text buffer's
  // starting size.
  int open(const char *path, std::size_t textBytes = std::size_t{8} << 20);
  // Whether the text was loaded whole; releaseText then hands it over as loadFile gave it (the
  // reading leaves it as it was), for ExpressionMatrix::readText.
  bool inMemory() const { return whole_.bytes != nullptr; }
  FileContents releaseText();

  int nSamples() const { return static_cast<int>(sampleNames_.size()); }
  const char *const *sampleNames() const { return sampleNames_.data(); }

  // Reads the next rows, at most maxRows and as many as the text buffer holds, splitting the
  // conversion over the workers. Status: 0 (rows.count 0 at the end, after at least one row), or
  // 14, 15, 20 with error() saying why.
  int next(Rows &rows, int maxRows, Workers &workers);
  // Rows read so far in this pass.
  std::size_t rowsRead() const { return rowsRead_; }
  // Starts another pass at the first gene row; 15 when the file changed since open.
  int rewind();
  // 0 while the file is the one opened, with the length and modification time it had then (a
  // pass checks it when it reaches the end of the file, and rewind() before it starts); else 15
  // with error() saying the file changed. Text loaded whole cannot change.
  int unchanged();
  // Whether a check found the file changed.
  bool changed() const { return changed_; }
  // Called with the pass's number (0 first) when a pass has read the file's last byte, before the
  // check: a seam for tests that change the file at that moment.
  std::function<void(int)> passEnd;

  // Value cells that are not finite numbers, counted in the first pass.
  const NonNumberCells &nonNumbers() const { return nonNumbers_; }
  const std::string &error() const { return error_; }
  std::size_t fileBytes() const { return fileBytes_; }
  // A bound on the gene rows the text can hold: a row takes at least a separator per sample and a
  // line break.
  std::size_t rowsAtMost() const {
    return fileBytes_ / (static_cast<std::size_t>(nSamples()) + 1) + 1;
  }

private:
  // The public steps' answer: the status's code, its cause kept for error().
  int report(const Status &status);
  static Status notStreamable() { return Status(kNotStreamable, ""); }
  Status openPath(std::size_t textBytes);
  Status restart();
  Status readBlock(Rows &rows, int maxRows, Workers &workers);
  Status checkUnchanged();
  Status fileChanged(); // 15, the line that says so, and changed() from now on
  Status readError() const; // 15 and errno's words
  Status openWhole();
  Status loadWhole();
  Status readHeader();
  char *text() { return inMemory() ? whole_.bytes.get() : text_.data(); }
  void keepSampleNames(const char *header, const char *headerEnd);
  Status fill(std::size_t need);
  Status fillMore();
  Status findRows(int maxRows);
  Status convertRows(Workers &workers);
  void keepRowNames();

  const char *path_ = nullptr;
  Descriptor file_;
  std::size_t fileBytes_ = 0;
  std::size_t bytesRead_ = 0; // in this pass
  timespec modified_{};       // the last change, when opened
  dev_t device_ = 0;          // and which file it was
  ino_t inode_ = 0;
  bool changed_ = false;
  std::vector<char> text_; // [begin_, end_) unread text, then padding
  FileContents whole_;     // the text loaded whole, when it is
  std::size_t begin_ = 0, end_ = 0;
  bool atEnd_ = false; // the whole file is in text_, ended with a line break
  std::size_t line_ = 1;
  std::size_t rowsRead_ = 0;
  int pass_ = 0;
  std::vector<char> nameText_;
  std::vector<const char *> sampleNames_;
  // The block being converted: where each row starts, its line, its name, its values.
  std::vector<std::size_t> rowStarts_, rowEnds_, rowLines_;
  std::size_t blockEnd_ = 0, lineAfter_ = 1;
  std::vector<char *> nameStarts_; // in the text
  std::vector<std::size_t> nameLengths_;
  std::vector<char> rowNameText_;
  std::vector<const char *> rowNames_;
  std::vector<double> values_;
  std::vector<CellPlace> blockPlaces_; // the block's cells that are no number
  NonNumberCells nonNumbers_;
  std::string error_;
};
