// The labels file of the training command: one "sample<TAB>target" line per training sample.
// Targets are any real number in regression. In classification they are +1/-1, or, when the first
// line's target is not a number, the names of two classes (e.g. ALL and AML), which assignClasses
// turns into +1/-1. Blank lines are skipped; a line ending in CR is read like one ending in LF.
#pragma once

#include <string>
#include <vector>

struct LabelRow {
  std::string sample;
  double target = 0;
  int line = 0;          // 1-based line number in the file
  std::string className; // a text class; empty for a numeric target
};

// STATUS_OK; ERR_OPEN_INPUT when the file cannot be opened; ERR_DATA_CORRUPTED for a folder, a
// file without a single sample line, a line without
// a TAB, a target that is not a number (or not +1/-1 in a classification by numbers; a number, a
// TAB or a third class in one by text classes) or a sample listed twice, with error naming the
// line and the sample.
int readLabelFile(const std::string &path, bool regression, std::vector<LabelRow> &rows,
                  std::string &error);

// Gives rows with text classes their targets: +1 for the class positive names (when empty, the
// class of the first row), -1 for the other; classNames becomes {positive, negative}. Rows with
// numeric targets stay as they are and classNames empty. ERR_DATA_CORRUPTED when the file names a
// single class; ERR_BASE_PARAMETER when positive is given and names no class of the file (or the
// file has none). error says why.
int assignClasses(std::vector<LabelRow> &rows, const std::string &positive,
                  std::vector<std::string> &classNames, std::string &error);
