// The labels file of the training command: one "sample<TAB>target" line per training sample.
// Targets are +1/-1 in classification and any real number in regression. Blank lines are skipped;
// a line ending in CR is read like one ending in LF.
#pragma once

#include <string>
#include <vector>

struct LabelRow {
  std::string sample;
  double target = 0;
  int line = 0; // 1-based line number in the file
};

// STATUS_OK; ERR_OPEN_INPUT when the file cannot be opened; ERR_DATA_CORRUPTED for a line without
// a TAB, a target that is not a number (or not +1/-1 in classification) or a sample listed twice,
// with error naming the line and the sample.
int readLabelFile(const std::string &path, bool regression, std::vector<LabelRow> &rows,
                  std::string &error);
