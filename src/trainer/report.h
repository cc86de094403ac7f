// Where a training run's figures and remarks go, and how they read: result lines (the data width,
// cross-validation figures, grid rows, kept genes, what training did) on one stream, each flushed
// as soon as it is written so that a pipeline sees it at once; notices and warnings on the other.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/failure.h"
#include "trainer/cross_validation.h"
#include "trainer/evaluation.h"

class Report {
public:
  Report(std::FILE *results, std::FILE *remarks) : results_(results), remarks_(remarks) {}

  // Prints a result line. When the stream cannot take it, the line that says so goes to the
  // remarks at once and the status is ERR_FILE_WRITE with no cause of its own.
  __attribute__((format(printf, 2, 3))) Status line(const char *format, ...);
  // "norrigan-train: text" on the remarks stream.
  void remark(const std::string &text);
  // "norrigan-train: warning: text" on the remarks stream.
  void warning(const std::string &text);
  std::FILE *remarks() const { return remarks_; }

private:
  std::FILE *results_;
  std::FILE *remarks_;
};

// The figures of a cross-validation: mean squared error and R-squared in regression; else
// accuracy, balanced accuracy and each class's correct count, named by classNames (+1 and -1 for
// two classes without names), then the out-of-fold AUC, log-loss and Brier score of those that
// were computed, after a warning when every prediction fell in one class.
Status reportCrossValidation(const CrossValidationResult &cv,
                             const std::vector<std::string> &classNames, Report &report);

// A status's message without its leading blank lines and indentation.
std::string shortMessage(int status);

// One grid line after lead: the setting and its figures, or the status it failed with. Rows of
// one-vs-one training have no support-vector count (supportVectors false).
Status reportGridRow(const char *lead, const GridRow &row, bool supportVectors, Report &report);
