/*
 * Turns a header line into a sample count or a one-line failure, and keeps no state between calls.
 * MatrixStream calls readHeader on each pass, and refuseTwinSamples only on the first, once
 * readHeader has accepted the line. Faults in the text go through corrupt as ERR_DATA_CORRUPTED,
 * while counts beyond an int give ERR_OUT_OF_MEMORY.
 */
#include "expression/matrix_header.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "common/status.h"
#include "expression/formats.h"
#include "expression/gene_lines.h"

namespace matrix_header {

namespace {

Status corrupt(const char *path, const std::string &what) {
  return Status(ERR_DATA_CORRUPTED, std::string(path) + what);
}

} // namespace

Checked<int> readHeader(const char *path, std::string_view header, std::size_t fileBytes,
                        bool breakFollows) {
  if (fileBytes == 0)
    return corrupt(path, ": the file is empty");
  if (!breakFollows)
    return corrupt(path, ": no line break, so no gene line");
  // This comes before the zero-byte check because UTF-16 text is full of zero bytes and would be
  // reported as that instead.
  if (const std::string foreign = foreignFormat(header.data(), header.size(), path);
      !foreign.empty())
    return corrupt(path, ": " + foreign);
  // A zero byte would end a cell early and silently shorten a name or a value.
  if (header.find('\0') != std::string_view::npos)
    return zeroByte(path, 1);
  if (header.ends_with(gene_text::kTab))
    return lineFailure(path, 1, "the header ends in a TAB, which names no sample");
  const std::size_t count = gene_text::headerSamples(header);
  if (count == 0)
    return lineFailure(path, 1,
                       "the header names no sample, only a title cell; is the file "
                       "tab-delimited (not CSV, not spaces)?");
  // Compared as size_t, before the cast below could wrap the count.
  if (count > INT_MAX)
    return Status(ERR_OUT_OF_MEMORY, std::string(path) + ": more samples than a matrix can hold");
  return static_cast<int>(count);
}

// Two columns of one name would give two result lines, or two training samples, that no one can
// tell apart.
Status refuseTwinSamples(const char *path, std::string_view header) {
  // The keys are views into header, so no name is copied.
  std::unordered_map<std::string_view, int> columns;
  // Skips the title cell; without a TAB, p is npos and the loop never runs.
  std::size_t p = header.find(gene_text::kTab);
  for (int k = 0; p < header.size(); ++k) {
    // A run of TABs counts as one separator, as in keepSampleNames.
    p = std::min(header.find_first_not_of(gene_text::kTab, p), header.size());
    const std::string_view name = header.substr(p, header.find(gene_text::kTab, p) - p);
    // For "id<TAB>A<TAB>B<TAB>A" the second A arrives at k = 2 and finds 0 stored, so samples 1
    // and 3 are named.
    if (auto [it, inserted] = columns.emplace(name, k); !inserted)
      return lineFailure(path, 1,
                         "samples " + std::to_string(it->second + 1) + " and " +
                             std::to_string(k + 1) + " are both named " + std::string(name) +
                             "; name each column once");
    p += name.size();
  }
  return Status();
}

Status lineFailure(const char *path, std::size_t line, const std::string &what) {
  return corrupt(path, " line " + std::to_string(line) + ": " + what);
}

Status zeroByte(const char *path, std::size_t line) {
  return lineFailure(path, line, "a zero byte; is this a text file?");
}

Status noGeneLine(const char *path) { return corrupt(path, ": no gene line after the header"); }

Status tooManyGeneLines(const char *path) {
  return Status(ERR_OUT_OF_MEMORY, std::string(path) + ": more gene lines than a matrix can hold");
}

} // namespace matrix_header
