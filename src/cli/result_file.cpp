/*
 * Turns labelled samples into tab-separated lines and sends them to a file or an open descriptor.
 * writeResult first refuses a path that would replace an input, then fills a ResultColumns with
 * pointers borrowed from the rows and picks the writer by whether the path is "-". Both writers
 * build their rows through appendLine, so a sample reads the same in either place. resultHeader
 * and appendLine must keep one column order: label, values, probabilities, domain.
 */
#include "cli/result_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/options.h"
#include "common/number_text.h"
#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "model/one_vs_one.h"
#include "predict/labelling.h"

namespace {

// Appends TAB and the shortest text that reads back as the same double.
void appendExact(std::string &text, double value) {
  text += '\t';
  text += shortestText(value);
}

// Appends sample i's line.
void appendLine(std::string &text, const char *name, int i, const std::int32_t *labels,
                const ResultColumns &columns) {
  text += name;
  text += '\t';
  if (columns.missing != nullptr && columns.missing[i]) {
    text += "NA";
    // valueColumns is 1 by default, so the pointers decide whether a block counts. With 3 values,
    // 3 probabilities and the domain column, the row gets 3 + 3 + 1 = 7 further NA cells, as many
    // as a judged row has there.
    const int columnsAfter = (columns.values ? columns.valueColumns : 0) +
                             (columns.probabilities ? columns.probabilityColumns : 0) +
                             (columns.values && columns.outside ? 1 : 0);
    for (int c = 0; c < columnsAfter; ++c)
      text += "\tNA";
    text += '\n';
    return;
  }
  const std::int32_t label = labels[i];
  // Here the label is itself the index, so it must lie within the names, and 0 is the first class.
  // In the next branch 0 belongs to neither name and falls through to the digits.
  if (columns.classIndices) {
    text += columns.classNames[label];
  } else if (columns.classNames != nullptr && label != 0) {
    text += columns.classNames[label > 0 ? 0 : 1];
  } else {
    char number[12]; // at most 11 characters of label
    // to_chars writes no terminating zero, so the end pointer it returns bounds the text.
    text.append(number, std::to_chars(number, number + sizeof number, label).ptr);
  }
  // Values lie sample after sample: with 3 columns, sample 2 starts at index 6. The cast comes
  // before the multiplication so that the product is not computed in int.
  for (int c = 0; columns.values != nullptr && c < columns.valueColumns; ++c)
    appendExact(text, columns.values[static_cast<std::size_t>(i) * columns.valueColumns + c]);
  for (int c = 0; columns.probabilities != nullptr && c < columns.probabilityColumns; ++c)
    appendExact(
        text, columns.probabilities[static_cast<std::size_t>(i) * columns.probabilityColumns + c]);
  if (columns.values != nullptr && columns.outside != nullptr)
    text += columns.outside[i] ? "\toutside" : "\tok";
  text += '\n';
}

// The name of class c as the label column writes it: its name, or 1 and -1 for a two-class model
// without names.
std::string className(const LabelledMatrix &rows, int c) {
  if (static_cast<std::size_t>(c) < rows.classNames.size())
    return rows.classNames[static_cast<std::size_t>(c)];
  // Class 0 is the positive side, in step with appendLine, which takes classNames[0] for a label
  // above 0.
  return c == 0 ? "1" : "-1";
}

void appendColumnName(std::string &line, const std::string &name) {
  line += '\t';
  line += name;
}

} // namespace

std::string resultHeader(const LabelledMatrix &rows, bool values, bool probabilities) {
  // A request alone is not enough: rows without such columns would get a header naming cells that
  // no line holds. writeResult applies the same two tests to the data.
  const bool showValues = values && rows.valueColumns > 0;
  const bool showProbabilities = probabilities && rows.probabilityColumns > 0;
  if (!showValues && !showProbabilities)
    return "";
  std::string line = "sample\tlabel";
  if (showValues && !rows.classIndices)
    line += "\tvalue";
  // One name per value column, so the pairs must match the order in which each row's values are
  // stored.
  if (showValues && rows.classIndices)
    for (const auto &[i, j] : classPairs(static_cast<int>(rows.classNames.size())))
      appendColumnName(line, className(rows, i) + " vs " + className(rows, j));
  for (int c = 0; showProbabilities && c < rows.probabilityColumns; ++c)
    appendColumnName(line, className(rows, c));
  // The domain column depends on the values being shown, as in appendLine; probabilities alone do
  // not bring it.
  if (showValues && !rows.outside.empty())
    line += "\tdomain";
  return line;
}

int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples, const ResultColumns &columns) {
  OutputFile out;
  if (!out.open(path, 0600))
    return ERR_OPEN_OUTPUT;
  std::string line;
  if (columns.header != nullptr && !out.write(std::string(columns.header) + '\n'))
    return ERR_FILE_WRITE;
  for (int i = 0; i < nSamples; ++i) {
    line.clear();
    appendLine(line, names[i], i, labels, columns);
    if (!out.write(line))
      return ERR_FILE_WRITE; // the new file is removed, the old one stays
  }
  // Reached only after every line was accepted, so a partial result is never committed.
  return out.commit() ? STATUS_OK : ERR_FILE_WRITE;
}

int writeResultLines(int fd, const char *const *names, const std::int32_t *labels, int nSamples,
                     const ResultColumns &columns) {
  // Lines gather until the text reaches 65536 bytes, so many short ones share a write. The size is
  // tested after a whole line, so a chunk can run past that mark.
  constexpr std::size_t kChunk = 1 << 16;
  std::string text;
  if (columns.header != nullptr) {
    text = columns.header;
    text += '\n';
  }
  // Without samples the loop never runs, so the header must go out here. Otherwise it stays in
  // text and leaves with the first chunk.
  if (nSamples == 0 && !text.empty() && !writeAll(fd, text.data(), text.size()))
    return ERR_FILE_WRITE;
  for (int i = 0; i < nSamples; ++i) {
    appendLine(text, names[i], i, labels, columns);
    // The last sample forces out whatever has gathered, however short.
    if (text.size() >= kChunk || i + 1 == nSamples) {
      if (!writeAll(fd, text.data(), text.size()))
        return ERR_FILE_WRITE;
      text.clear();
    }
  }
  return STATUS_OK;
}

namespace {

bool isStandardStream(const char *path) { return std::strcmp(path, "-") == 0; }

// A result written over the model or the matrix would destroy an input of the run. A matrix read
// from standard input counts when standard input is a file (the result /dev/stdin would replace
// it).
Status refuseResultOverInput(const Options &options) {
  const char *result = options.resultPath;
  if (isStandardStream(result))
    return Status();
  if (!isStandardStream(options.modelPath) && sameFile(result, options.modelPath))
    return Status(ERR_OPEN_OUTPUT,
                  commandLine("result file " + std::string(result) + " is the model file"));
  if (writesOver(result, options.inputPath))
    return Status(ERR_OPEN_OUTPUT,
                  commandLine("result file " + std::string(result) + " is the matrix file" +
                              (isStandardStream(options.inputPath) ? " (standard input)" : "")));
  return Status();
}

// The pointers borrow the strings' storage: names must outlive the result and stay unchanged while
// it is used.
std::vector<const char *> pointersTo(const std::vector<std::string> &names) {
  std::vector<const char *> pointers;
  for (const std::string &name : names)
    pointers.push_back(name.c_str());
  return pointers;
}

} // namespace

Status writeResult(const Options &options, const LabelledMatrix &rows) {
  if (Status refused = refuseResultOverInput(options); !refused.ok())
    return refused;
  const std::vector<const char *> names = pointersTo(rows.sampleNames);
  const std::vector<const char *> classes = pointersTo(rows.classNames);
  ResultColumns columns;
  // Null makes appendLine write the label as a number.
  columns.classNames = classes.empty() ? nullptr : classes.data();
  columns.classIndices = rows.classIndices;
  if (options.values && rows.valueColumns > 0) {
    columns.values = rows.values.data();
    columns.valueColumns = rows.valueColumns;
  }
  if (options.probabilities && rows.probabilityColumns > 0) {
    columns.probabilities = rows.probabilities.data();
    columns.probabilityColumns = rows.probabilityColumns;
  }
  columns.missing = rows.missing.empty() ? nullptr : rows.missing.data();
  columns.outside = rows.outside.empty() ? nullptr : rows.outside.data();
  const std::string header = resultHeader(rows, options.values, options.probabilities);
  // The pointer refers to the local string above, which has to live until the writer returns.
  columns.header = header.empty() ? nullptr : header.c_str();
  const int nSamples = static_cast<int>(names.size());
  if (isStandardStream(options.resultPath)) {
    if (writeResultLines(STDOUT_FILENO, names.data(), rows.labels.data(), nSamples, columns) ==
        STATUS_OK)
      return Status();
    return Status(ERR_FILE_WRITE,
                  commandLine("cannot write to standard output: " + errorText(errno)));
  }
  const int status =
      writeResultFile(options.resultPath, names.data(), rows.labels.data(), nSamples, columns);
  if (status == ERR_OPEN_OUTPUT || status == ERR_FILE_WRITE)
    return Status(status, commandLine(std::string(options.resultPath) +
                                      (status == ERR_OPEN_OUTPUT ? ": cannot be created: "
                                                                 : ": cannot be written: ") +
                                      errorText(errno)));
  // Only STATUS_OK is left at this point, and Status turns that code into success.
  return Status(status, "");
}
