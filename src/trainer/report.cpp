/*
 * Turns the figures of a training run into single lines of text and prints them through a Report,
 * which holds the two streams. Report::line returns a Status, and the reporting functions hand it
 * straight on, so a caller learns at once that the results stream no longer takes output. The
 * helpers in the unnamed namespace build the parts that vary from run to run: class counts, a grid
 * setting and the out-of-fold figures.
 */
#include "trainer/report.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "common/status.h"

Status Report::line(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = std::vfprintf(results_, format, args);
  va_end(args);
  // A buffered stream can accept the text and fail only when it is flushed, so both calls have to
  // succeed before the line counts as written.
  if (length >= 0 && std::fflush(results_) == 0)
    return {};
  std::fprintf(remarks_, "norrigan-train: cannot write to standard output: %s\n",
               std::strerror(errno));
  return {ERR_FILE_WRITE, ""};
}

void Report::remark(const std::string &text) {
  std::fprintf(remarks_, "norrigan-train: %s\n", text.c_str());
}

void Report::warning(const std::string &text) { remark("warning: " + text); }

namespace {

// "ALL 27/27, AML 10/11": each class's correct count; +1 and -1 for two classes without names.
std::string classCounts(const CrossValidationResult &cv, const std::vector<std::string> &names) {
  std::string text;
  for (std::size_t k = 0; k < cv.classes.size(); ++k) {
    // Names are used only when there is one for each class; otherwise the label comes from the
    // index, kPositive giving +1 and any other index -1.
    const std::string name = names.size() == cv.classes.size() ? names[k]
                             : k == kPositive                  ? "+1"
                                                               : "-1";
    text += (k == 0 ? "" : ", ") + name + " " + std::to_string(cv.classes[k].correct) + "/" +
            std::to_string(cv.classes[k].total);
  }
  return text;
}

// "C 0.5" or "C 0.5, std-dev 12": a grid row's setting.
std::string settingText(const GridRow &row) {
  char text[80];
  if (row.stdDev)
    std::snprintf(text, sizeof text, "C %g, std-dev %g", row.C, *row.stdDev);
  else
    std::snprintf(text, sizeof text, "C %g", row.C);
  return text;
}

// ", AUC 0.98765, log-loss 0.12345, Brier score 0.04321": the out-of-fold figures that were
// computed, in that order; empty when none was.
std::string outOfFoldFigures(const CrossValidationResult &cv) {
  std::string text;
  char figure[64];
  const std::pair<const char *, double> figures[] = {
      {"AUC", cv.auc}, {"log-loss", cv.logLoss}, {"Brier score", cv.brierScore}};
  // An infinite or NaN figure counts as not computed and leaves nothing behind, not even its
  // comma.
  for (const auto &[name, value] : figures)
    if (std::isfinite(value)) {
      std::snprintf(figure, sizeof figure, ", %s %.5f", name, value);
      text += figure;
    }
  return text;
}

} // namespace

std::string shortMessage(int status) {
  const char *message = statusMessage(static_cast<std::uint32_t>(status));
  // A null message is replaced first, because building a std::string from a null pointer is
  // undefined.
  std::string text = message ? message : "";
  const std::size_t first = text.find_first_not_of(" \n");
  const std::size_t last = text.find_last_not_of(" \n");
  // For a newline, two spaces, "Bad" and a newline, first is 3 and last is 5, so 3 characters are
  // kept; a blank message gives npos and an empty text.
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

Status reportCrossValidation(const CrossValidationResult &cv,
                             const std::vector<std::string> &classNames, Report &report) {
  if (cv.regression)
    return report.line("cross-validation: %d folds, mean squared error %g, R-squared %g\n",
                       cv.folds, cv.meanSquaredError, cv.rSquared);
  if (cv.oneClassPredicted())
    report.warning("every prediction fell in one class; the model may only be guessing the "
                   "majority class");
  // Multiplying by 100.0 first keeps the division in floating point: 37 of 38 correct prints as
  // 97.37%.
  return report.line(
      "cross-validation: %d folds, accuracy %.2f%% (%d/%d correct), balanced accuracy %.2f%%; "
      "%s%s\n",
      cv.folds, 100.0 * cv.correct / cv.total, cv.correct, cv.total, 100.0 * cv.balancedAccuracy,
      classCounts(cv, classNames).c_str(), outOfFoldFigures(cv).c_str());
}

Status reportGridRow(const char *lead, const GridRow &row, bool supportVectors, Report &report) {
  const CrossValidationResult &cv = row.result;
  // The status is tested before any figure is used, so a failed setting prints its code and
  // message instead.
  if (!row.status.ok())
    return report.line("%s%s: failed with status %d (%s)\n", lead, settingText(row).c_str(),
                       row.status.code(), shortMessage(row.status.code()).c_str());
  if (cv.regression)
    return report.line("%s%s: mean squared error %g, R-squared %g, %.1f support vectors\n", lead,
                       settingText(row).c_str(), cv.meanSquaredError, cv.rSquared,
                       cv.supportVectors);
  if (!supportVectors)
    return report.line("%s%s: accuracy %.2f%%, balanced accuracy %.2f%%\n", lead,
                       settingText(row).c_str(), 100.0 * cv.correct / cv.total,
                       100.0 * cv.balancedAccuracy);
  return report.line("%s%s: accuracy %.2f%%, balanced accuracy %.2f%%, %.1f support vectors\n",
                     lead, settingText(row).c_str(), 100.0 * cv.correct / cv.total,
                     100.0 * cv.balancedAccuracy, cv.supportVectors);
}
