// A labels file, of the training command and of labelling's --truth: one "sample<TAB>target" line
// per sample.
// Targets are any real number in regression. In classification they are +1/-1; or, when the first
// line's target is not a number, class names (e.g. ALL and AML); or whole numbers of three or more
// classes, each read as the name of its class ("2"). assignClasses turns two classes into +1/-1
// and more into class indices. Blank lines and '#' comment lines are skipped; a line ending in CR
// is read like one ending in LF; a UTF-8 byte-order mark and double quotes around a cell (as
// spreadsheets and R write them) are dropped. A GenePattern CLS file (a "samples classes 1" line,
// "# names", then one class per matrix column) is read too, its classes given to the matrix's
// columns in order.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"

struct LabelRow {
  std::string sample;
  double target = 0;
  int line = 0;          // 1-based line number in the file
  std::string className; // a text class; empty for a numeric target
};

// The matrix the labels are for: its column names. With them, a first line whose sample is not a
// column and whose target names no class of the file (e.g. "sample<TAB>class") is taken as a
// header, and a CLS file can be read; without them, neither.
struct LabelContext {
  const char *const *sampleNames = nullptr;
  int nSamples = 0;
};

// What a labels file holds: its rows, and a line to show the user when a header line was skipped
// (else empty).
struct LabelFile {
  std::vector<LabelRow> rows;
  std::string notice;
};

// The file's rows. ERR_OPEN_INPUT when the file cannot be opened (the cause says why);
// ERR_DATA_CORRUPTED for a folder, a file without a single sample line, a line without a TAB, a
// target that is not a number (or, in a classification by numbers, not +1/-1 unless the targets are
// whole numbers of three or more classes; a number or a TAB in one by text classes), two class
// names that differ only by case or surrounding blanks, a sample listed twice, a file in UTF-16 or
// a CLS file that does not fit the matrix, with a cause naming the line and the sample.
Checked<LabelFile> readLabelFile(const std::string &path, bool regression,
                                 const LabelContext &matrix = {});

// Lines that warn of classes too small for what the run does: a class of a single sample, and
// (folds above 0) a class with fewer samples than there are cross-validation folds, so that some
// folds test none of it. Classes are the rows' class names, or +1/-1.
std::vector<std::string> smallClassWarnings(const std::vector<LabelRow> &rows, int folds);

// Gives rows with class names their targets. Two classes: +1 for the class positive names (when
// empty, the class of the first row), -1 for the other; the names returned are {positive,
// negative}. Three or more: each row's target is the index of its class in the class names
// returned, the classes in order of first appearance. Rows with ±1 targets stay as they are and no
// names are returned. ERR_DATA_CORRUPTED when the file names a single class; ERR_BASE_PARAMETER
// when positive is given and names no class of the file (or the file has none, or more than two).
Checked<std::vector<std::string>> assignClasses(std::vector<LabelRow> &rows,
                                                const std::string &positive);
