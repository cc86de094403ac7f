// How a training run's figures read: cross-validation and grid lines, byte for byte, and a results
// stream that cannot take a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/status.h"
#include "trainer/report.h"

namespace {

// A report into two strings.
class Captured {
  // The pointers and sizes stand before the streams because members are initialised in the order
  // of declaration: open_memstream keeps the addresses of out_ and outSize_ and writes through
  // them. Were they declared after the streams, their own initialisers would run later and wipe
  // what the stream had stored there.
  char *out_ = nullptr, *err_ = nullptr;
  std::size_t outSize_ = 0, errSize_ = 0;
  std::FILE *results_ = open_memstream(&out_, &outSize_);
  std::FILE *remarks_ = open_memstream(&err_, &errSize_);

public:
  Captured() = default;
  ~Captured() {
    // Both streams are closed before their buffers are freed: until fclose a stream may still
    // write to its buffer or move it, and after fclose the buffer belongs to the caller, who must
    // release it with free.
    std::fclose(results_);
    std::fclose(remarks_);
    std::free(out_);
    std::free(err_);
  }
  // A copy would close the same streams and free the same buffers a second time, and the streams
  // would go on updating the members of the first object.
  Captured(const Captured &) = delete;
  Captured &operator=(const Captured &) = delete;
  // Declared after the two streams, so that they are already open when the report is built from
  // them.
  Report report{results_, remarks_};
  std::string out() { return flushed(results_, out_, outSize_); }
  std::string err() { return flushed(remarks_, err_, errSize_); }

private:
  // The pointer and size are taken by reference because the flush may change both; values copied
  // at the call would be those from before the flush. The stream stays open, so more lines can
  // follow a reading.
  static std::string flushed(std::FILE *stream, char *&text, std::size_t &size) {
    std::fflush(stream);
    return std::string(text, size);
  }
};

// Each pair is {true class, predicted class}, both as indices into the classes. For {0, 0}, {0,
// 1}, {1, 1} two of three are correct, and the recalls 1/2 and 1/1 average to a balanced accuracy
// of 75%. The 3 folds are a figure for the line to print; nothing is trained. finish comes after
// the last pair, once the counts are complete.
CrossValidationResult classified(std::vector<std::vector<int>> truthAndPredicted, int classes) {
  CrossValidationResult cv;
  cv.folds = 3;
  cv.classes.resize(static_cast<std::size_t>(classes));
  for (const std::vector<int> &pair : truthAndPredicted)
    cv.add(pair[0], pair[1]);
  cv.finish();
  return cv;
}

// With no names given, two classes read as +1 and -1. The second case predicts class 0 for both
// samples, which draws the warning on the remarks and leaves the results line as usual. In the
// third, class 1 is never predicted, but the predictions still fall in two classes, so there is no
// warning.
TEST(ReportCrossValidation, ReadsAsItAlwaysHas) {
  struct Case {
    CrossValidationResult cv;
    std::vector<std::string> names;
    const char *out;
    const char *err;
  };
  // Filled in by hand, since classified counts classes and a regression has none.
  CrossValidationResult regression;
  regression.folds = 4;
  regression.regression = true;
  regression.meanSquaredError = 0.25;
  regression.rSquared = 0.875;
  const Case cases[] = {
      {classified({{0, 0}, {0, 1}, {1, 1}}, 2),
       {"ALL", "AML"},
       "cross-validation: 3 folds, accuracy 66.67% (2/3 correct), balanced accuracy 75.00%; "
       "ALL 1/2, AML 1/1\n",
       ""},
      {classified({{0, 0}, {1, 0}}, 2),
       {},
       "cross-validation: 3 folds, accuracy 50.00% (1/2 correct), balanced accuracy 50.00%; "
       "+1 1/1, -1 0/1\n",
       "norrigan-train: warning: every prediction fell in one class; the model may only be "
       "guessing the majority class\n"},
      {classified({{0, 0}, {1, 2}, {2, 2}}, 3),
       {"A", "B", "C"},
       "cross-validation: 3 folds, accuracy 66.67% (2/3 correct), balanced accuracy 66.67%; "
       "A 1/1, B 0/1, C 1/1\n",
       ""},
      {regression, {}, "cross-validation: 4 folds, mean squared error 0.25, R-squared 0.875\n", ""},
  };
  // A fresh capture for each case, so that a warning from one case cannot show up in the
  // comparison of the next.
  for (const Case &c : cases) {
    Captured captured;
    EXPECT_TRUE(reportCrossValidation(c.cv, c.names, captured.report).ok());
    EXPECT_EQ(captured.out(), c.out);
    EXPECT_EQ(captured.err(), c.err);
  }
}

// The out-of-fold figures that were computed come last, so that the line's start reads as before.
TEST(ReportCrossValidation, AppendsTheOutOfFoldFiguresComputed) {
  // Each figure is left out on its own when it is kNotComputed, and the rest keep their order.
  // Five decimals are printed: 0.987654 becomes 0.98765 and 0.0625 is padded to 0.06250.
  struct Case {
    double auc, logLoss, brierScore;
    const char *tail;
  } cases[] = {
      {0.75, kNotComputed, kNotComputed, "ALL 1/2, AML 1/1, AUC 0.75000\n"},
      {0.987654, 0.123456, 0.0625,
       "ALL 1/2, AML 1/1, AUC 0.98765, log-loss 0.12346, Brier score "
       "0.06250\n"},
      {kNotComputed, 0.5, 0.25, "ALL 1/2, AML 1/1, log-loss 0.50000, Brier score 0.25000\n"},
  };
  for (const Case &c : cases) {
    CrossValidationResult cv = classified({{0, 0}, {0, 1}, {1, 1}}, 2);
    // Set after classified has called finish, so these values are the ones the report sees.
    cv.auc = c.auc;
    cv.logLoss = c.logLoss;
    cv.brierScore = c.brierScore;
    Captured captured;
    EXPECT_TRUE(reportCrossValidation(cv, {"ALL", "AML"}, captured.report).ok());
    EXPECT_EQ(captured.out(), std::string("cross-validation: 3 folds, accuracy 66.67% (2/3 "
                                          "correct), balanced accuracy 75.00%; ") +
                                  c.tail);
  }
}

// The row has three of four samples correct and recalls 2/2 and 1/2, so both accuracies are 75%.
// An empty standard deviation drops the "std-dev" part, and the flag decides whether support
// vectors are added. Their mean has one decimal: 7.25 is exact in binary, and the tie goes to the
// even digit, 7.2.
TEST(ReportGridRow, SaysTheSettingAndItsFiguresOrItsFailure) {
  GridRow row{0.5, 12.0, {}, classified({{0, 0}, {1, 1}, {1, 0}, {0, 0}}, 2)};
  row.result.supportVectors = 7.25;
  GridRow failed{4, std::nullopt, Status(ERR_NO_CONVERGENCE, ""), {}};
  GridRow regression{2, std::nullopt, {}, {}};
  regression.result.regression = true;
  regression.result.meanSquaredError = 1.5;
  regression.result.rSquared = 0.5;
  regression.result.supportVectors = 3;
  Captured captured;
  ASSERT_TRUE(reportGridRow("grid: ", row, true, captured.report).ok());
  ASSERT_TRUE(reportGridRow("best: ", row, false, captured.report).ok());
  ASSERT_TRUE(reportGridRow("grid: ", failed, true, captured.report).ok());
  ASSERT_TRUE(reportGridRow("grid: ", regression, true, captured.report).ok());
  EXPECT_EQ(captured.out(),
            "grid: C 0.5, std-dev 12: accuracy 75.00%, balanced accuracy 75.00%, 7.2 support "
            "vectors\n"
            "best: C 0.5, std-dev 12: accuracy 75.00%, balanced accuracy 75.00%\n"
            "grid: C 4: failed with status 22 (Error! The traning algorithm cannot converge to a "
            "solution. Aborting execution.)\n"
            "grid: C 2: mean squared error 1.5, R-squared 0.5, 3.0 support vectors\n");
}

// A full results stream fails the run with 16, the reason said on the remarks at once.
TEST(Report, AResultLineThatCannotBeWrittenIsAFailureSaidOnce) {
  // /dev/full is a Linux device that opens normally and fails each write with "no space left".
  // Captured has no way to use such a stream, so the streams are made by hand here.
  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  char *err = nullptr;
  std::size_t errSize = 0;
  std::FILE *remarks = open_memstream(&err, &errSize);
  Report report(full, remarks);
  // So short a line fits into the stream's buffer, where the write error would stay unseen until a
  // flush. The status is taken before fclose, so the line has to reach the device within this
  // call.
  const Status status = report.line("trained: %d iterations\n", 3);
  std::fclose(full);
  // Closing the stream brings err and errSize up to date for the comparison below.
  std::fclose(remarks);
  EXPECT_EQ(status.code(), ERR_FILE_WRITE);
  // The cause is empty because the reason already stands on the remarks; a caller that prints the
  // cause has nothing to repeat.
  EXPECT_EQ(status.cause(), "");
  EXPECT_EQ(std::string(err, errSize),
            "norrigan-train: cannot write to standard output: No space left on device\n");
  std::free(err);
}

} // namespace
