// norrigan --truth: samples and classes matched with the labels file, the figures and their text,
// JSON and picture, in process; then the command, whose result stays byte for byte what it writes
// without --truth, and its refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "cli/evaluation.h"
#include "common/status.h"
#include "predict/labelling.h"
#include "support/command_text.h"
#include "support/models.h"
#include "support/process.h"

namespace {

// One line of a labels file. A class is given either by name, with target left at 0, or by a
// number in target with an empty name.
LabelRow row(const std::string &sample, const std::string &className, double target = 0) {
  LabelRow r;
  r.sample = sample;
  r.className = className;
  r.target = target;
  return r;
}

// Five samples of a two-class model without names: labels 1, -1, 0 (an exact zero), NA, 1.
LabelledMatrix twoClassRows() {
  // The lists run in parallel, one entry per sample. The flag in missing, not the label, makes s4
  // NA: its label here is 1 and its value 0.
  LabelledMatrix rows;
  rows.sampleNames = {"s1", "s2", "s3", "s4", "s5"};
  rows.labels = {1, -1, 0, 1, 1};
  rows.values = {2.0, -1.0, 0.0, 0.0, 0.5};
  rows.valueColumns = 1;
  rows.missing = {0, 0, 0, 1, 0};
  return rows;
}

// Every listed sample that is in the matrix enters the confusion matrix, even when the model gave
// it no class. Four of the five rows do; the listed "elsewhere" is in no column of the matrix and
// passes without a warning.
TEST(Evaluation, MatchesSamplesAndClassesAndCountsWhatItSkips) {
  const LabelledMatrix rows = twoClassRows();
  // s5 is not listed (skipped); s3 and s4 have no class; s2 is a positive labelled -1.
  const std::vector<LabelRow> truth = {row("s1", "", 1), row("s2", "", 1), row("s3", "", -1),
                                       row("s4", "", -1), row("elsewhere", "", 1)};
  std::vector<std::string> warnings;
  const Evaluation e =
      evaluateLabels(rows, truth, [&](const std::string &line) { warnings.push_back(line); });
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_EQ(e.classes, (std::vector<std::string>{"1", "-1"}));
  EXPECT_EQ(e.notInTruth, 1);
  EXPECT_EQ(e.withoutLabel, 2);
  EXPECT_EQ(e.confusion.total(), 4);
  // The arguments are the known class and the given label, as indices into e.classes, with -1 for
  // no label. So s1 falls in (0, 0), s2 in (0, 1), and both s3 and s4 in (1, -1).
  EXPECT_EQ(e.confusion.count(0, 0), 1);
  EXPECT_EQ(e.confusion.count(0, 1), 1);
  EXPECT_EQ(e.confusion.count(1, -1), 2);
  // The ROC leaves out s4 (no value: its gene was missing): positives 2 and -1, negative 0.
  ASSERT_TRUE(e.auc.has_value());
  // Two pairs of a positive and a negative: 2 above 0 is ordered right, -1 below 0 is not, so the
  // area is 1/2. An exact zero has no label but still has a value to rank.
  EXPECT_DOUBLE_EQ(*e.auc, 0.5);
  EXPECT_FALSE(e.logLoss.has_value()); // no probabilities
}

// With classIndices set, labels are positions in classNames rather than signs, and probabilities
// holds three numbers per sample, one sample after another, in class order.
TEST(Evaluation, ClassesMatchByNameAndUnknownOnesCountAsWrong) {
  LabelledMatrix rows;
  rows.sampleNames = {"a", "b", "c", "d", "e"};
  rows.classIndices = true;
  rows.classNames = {"B", "T", "M"};
  rows.labels = {0, 1, 2, 2, 0};
  rows.probabilityColumns = 3;
  rows.probabilities = {0.8, 0.1, 0.1, 0.2, 0.7, 0.1, 0.1, 0.1, 0.8,
                        0.3, 0.3, 0.4, 0.5, 0.25, 0.25};
  const std::vector<LabelRow> truth = {row("a", "B"), row("b", "T"), row("c", "M"),
                                       row("d", "X"), row("e", "X")};
  std::vector<std::string> warnings;
  const Evaluation e =
      evaluateLabels(rows, truth, [&](const std::string &line) { warnings.push_back(line); });
  // One warning covers both samples of X, so a wrong class name does not flood the output.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "class X of the known classes is no class of the model (B, T, M): its 2 "
                          "samples count as labelled wrong"});
  // X is added behind the model's own classes. Their indices therefore still match the probability
  // columns, and modelClasses tells where the added ones begin.
  EXPECT_EQ(e.classes, (std::vector<std::string>{"B", "T", "M", "X"}));
  EXPECT_EQ(e.modelClasses, 3);
  // Samples a, b and c are right; d and e, known as X, cannot be, which gives 3/5 = 0.6.
  EXPECT_EQ(e.confusion.correct(), 3);
  EXPECT_DOUBLE_EQ(e.confusion.accuracy(), 0.6);
  // The recalls are 1, 1, 1 and 0, so their mean is 3/4.
  EXPECT_DOUBLE_EQ(e.confusion.balancedAccuracy(), 0.75); // X's recall 0 counts
  EXPECT_FALSE(e.auc.has_value());
  // Log-loss and Brier over the three samples of known classes.
  ASSERT_TRUE(e.logLoss.has_value());
  // Each term is the probability given to the known class: 0.8 for a, 0.7 for b and 0.8 for c. X
  // has no probability column, so d and e cannot take part.
  EXPECT_NEAR(*e.logLoss, -(std::log(0.8) + std::log(0.7) + std::log(0.8)) / 3, 1e-15);
  ASSERT_TRUE(e.brierScore.has_value());
  // The squared errors are summed over the classes of a sample, then averaged. For b, known as T,
  // that is 0.2² + 0.3² + 0.1² = 0.14.
  EXPECT_NEAR(*e.brierScore, (0.06 + 0.14 + 0.06) / 3, 1e-15);
}

// A named two-class model takes a +1/-1 file's classes as its positive and negative class.
TEST(Evaluation, SignsOfAFileAreANamedModelsClasses) {
  // Signs and names may be mixed in one list: s1 and s2 come with +1 and -1, s5 with the name
  // "normal". As s5 is labelled 1, the positive class, it lands in row 1, column 0.
  LabelledMatrix rows = twoClassRows();
  rows.classNames = {"tumour", "normal"};
  rows.missing.clear();
  const Evaluation e =
      evaluateLabels(rows, {row("s1", "", 1), row("s2", "", -1), row("s5", "normal")}, {});
  EXPECT_EQ(e.classes, (std::vector<std::string>{"tumour", "normal"}));
  EXPECT_EQ(e.confusion.count(0, 0), 1);
  EXPECT_EQ(e.confusion.count(1, 1), 1);
  EXPECT_EQ(e.confusion.count(1, 0), 1);
}

TEST(Evaluation, TextAndReportSayTheSameFigures) {
  // The same four known samples as in the first test: accuracy is 1/4, and balanced accuracy is
  // the mean of the recalls 1/2 and 0, also 0.25. The empty function passed last means that no one
  // listens for warnings.
  const Evaluation e = evaluateLabels(
      twoClassRows(),
      {row("s1", "", 1), row("s2", "", 1), row("s3", "", -1), row("s4", "", -1)}, {});
  // The whole text is compared, so spacing and column widths count too. Samples without a label
  // stay among the four evaluated and get the column "none".
  EXPECT_EQ(evaluationText(e, "truth.txt"),
            "samples: 4 evaluated against truth.txt, 1 skipped (not in it), 2 without a label\n"
            "accuracy: 0.2500 (1 of 4)\n"
            "balanced accuracy: 0.2500\n"
            "recall 1: 0.5000 (1 of 2)\n"
            "recall -1: 0.0000 (0 of 2)\n"
            "confusion matrix (a row per known class, a column per label):\n"
            "      1  -1  none\n"
            "  1   1   1     0\n"
            "  -1  0   0     2\n"
            "ROC AUC: 0.5000 (1 positive)\n");
  // The four strings are the model, the matrix, the labels file and the program version; the
  // report repeats them as given.
  const nlohmann::json report =
      nlohmann::json::parse(evaluationJson(e, {"m.svm", "x.txt", "truth.txt", "9.9"}));
  EXPECT_EQ(report["norrigan_version"], "9.9");
  EXPECT_EQ(report["model"], "m.svm");
  EXPECT_EQ(report["matrix"], "x.txt");
  EXPECT_EQ(report["samples"]["evaluated"], 4);
  EXPECT_EQ(report["samples"]["skipped_not_in_truth"], 1);
  EXPECT_EQ(report["samples"]["without_label"], 2);
  EXPECT_EQ(report["accuracy"], 0.25);
  EXPECT_EQ(report["balanced_accuracy"], 0.25);
  EXPECT_EQ(report["recall"][1]["class"], "-1");
  EXPECT_EQ(report["recall"][1]["samples"], 2);
  EXPECT_EQ(report["confusion"]["columns"], (nlohmann::json{"1", "-1", "none"}));
  // A row per known class and a column per label, in the order of "classes", with the unlabelled
  // samples last.
  EXPECT_EQ(report["confusion"]["counts"], (nlohmann::json{{1, 1, 0}, {0, 0, 2}}));
  EXPECT_EQ(report["auc"], 0.5);
  // A figure that does not apply is left out of the report, unlike one that applies but has too
  // few samples, which is null below.
  EXPECT_FALSE(report.contains("log_loss"));

  // A class without samples: its recall, and a figure of no sample, are null (NA in the text).
  const Evaluation empty = evaluateLabels(twoClassRows(), {row("s1", "", 1)}, {});
  // Only s1 is known here, so the class -1 has no sample: its recall would be 0/0, and the ROC has
  // no negative to rank against.
  const nlohmann::json none =
      nlohmann::json::parse(evaluationJson(empty, {"m.svm", "x.txt", "t", "9.9"}));
  EXPECT_TRUE(none["recall"][1]["recall"].is_null());
  EXPECT_TRUE(none["auc"].is_null());
  EXPECT_NE(evaluationText(empty, "t").find("recall -1: NA (0 of 0)\n"), std::string::npos);
}

// The command, on a two-class model trained with probabilities and a three-class one.
class TruthCommand : public ::testing::Test, protected CommandFiles {
protected:
  // P4 and N4 are in the matrix but not in the training labels. Their G1 values, 0.4 and -0.2, lie
  // on the sides of ALL and AML, so the labels they get are predictable. Training with
  // --probability is what makes log-loss and Brier score available.
  void SetUp() override {
    writeFile(matrix, "Gene\tP1\tN1\tP2\tN2\tP3\tN3\tP4\tN4\n"
                      "G1\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\t0.4\t-0.2\n"
                      "G2\t0.3\t0.1\t-0.2\t0.4\t-0.1\t0.2\t0.0\t0.1\n");
    writeFile(labels, "P1\tALL\nN1\tAML\nP2\tALL\nN2\tAML\nP3\tALL\nN3\tAML\n");
    const CommandResult trained = runCommand(kTrain, {"--probability", matrix, labels, model});
    ASSERT_EQ(trained.exitStatus, 0) << trained.err;
    // The known classes, with a header line and N4 known as ALL; P4 not listed.
    writeFile(truth, "sample\tclass\nP1\tALL\nN1\tAML\nP2\tALL\nN2\tAML\nP3\tALL\nN3\tAML\n"
                     "N4\tALL\n");
  }
  const std::string kTrain = NORRIGAN_TRAIN_BIN;
  const std::string kBinary = NORRIGAN_BIN;
  // These use dir of the CommandFiles base, which is constructed before the members of this class.
  const std::string truth = dir.file("truth.txt");
  const std::string report = dir.file("report.json");
  const std::string plot = dir.file("roc.svg");
};

TEST_F(TruthCommand, FiguresFollowAnUnchangedResult) {
  ASSERT_EQ(runCommand(kBinary, {model, matrix, result}).exitStatus, 0);
  // Read now, because the next run writes to the same result file.
  const std::string plain = readFile(result);
  const CommandResult r = runCommand(
      kBinary, {model, matrix, result, "--truth", truth, "--report", report, "--plot", plot});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(result), plain); // no values or probabilities shown, no header
  // P4 is the one skipped. N4 is labelled AML but known as ALL, the only error: 6/7 = 0.8571, with
  // recall 3/4 for ALL and 3/3 for AML.
  EXPECT_EQ(r.out.rfind("samples: 7 evaluated against " + truth +
                            ", 1 skipped (not in it), 0 without a label\n"
                            "accuracy: 0.8571 (6 of 7)\n",
                        0),
            0u)
      << r.out;
  for (const char *line : {"recall ALL: 0.7500 (3 of 4)\n", "recall AML: 1.0000 (3 of 3)\n",
                           "  ALL    3    1\n", "ROC AUC: ", "log-loss: ", "Brier score: "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  // Compared whole, so no other line may reach standard error in this run.
  EXPECT_EQ(r.err, "norrigan: labels file line 1 (sample, class) is taken as a header: its sample "
                   "is not in the matrix and its target names no class\n");
  const nlohmann::json json = nlohmann::json::parse(readFile(report));
  EXPECT_EQ(json["model"], model);
  EXPECT_EQ(json["truth"], truth);
  EXPECT_EQ(json["samples"]["evaluated"], 7);
  EXPECT_EQ(json["classes"], (nlohmann::json{"ALL", "AML"}));
  EXPECT_EQ(json["positive_class"], "ALL");
  EXPECT_TRUE(json["log_loss"].is_number());
  EXPECT_TRUE(json["brier_score"].is_number());
  // Only the start is compared, so the reported version may carry a suffix after the project's
  // version.
  EXPECT_EQ(json["norrigan_version"].get<std::string>().rfind(NORRIGAN_PROJECT_VERSION, 0), 0u);
  EXPECT_NE(readFile(plot).find("<svg"), std::string::npos);

  // The result on standard output: the figures go to standard error, the lines stay clean.
  const CommandResult piped = runCommand(kBinary, {"--quiet", "--truth", truth, model, matrix, "-"});
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.out, plain);
  // The figures must open the stream; --quiet is there because the note on the header line goes to
  // standard error as well.
  EXPECT_EQ(piped.err.rfind("samples: 7 evaluated", 0), 0u) << piped.err;
}

// The labels file used for training serves as the known classes too, so every class has samples.
// With three classes there is no single positive class: the text and the report drop the AUC,
// while log-loss remains.
TEST_F(TruthCommand, ManyClassesDrawTheConfusionMatrix) {
  writeFile(labels, "P1\tA\nN1\tB\nP2\tA\nN2\tC\nP3\tB\nN3\tC\n");
  ASSERT_EQ(runCommand(kTrain, {"--probability", matrix, labels, model}).exitStatus, 0);
  const CommandResult r = runCommand(
      kBinary, {"--truth", labels, "--report=" + report, "--plot=" + plot, model, matrix, result});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.find("ROC AUC"), std::string::npos);
  EXPECT_NE(r.out.find("log-loss: "), std::string::npos) << r.out;
  const nlohmann::json json = nlohmann::json::parse(readFile(report));
  EXPECT_EQ(json["classes"], (nlohmann::json{"A", "B", "C"}));
  EXPECT_FALSE(json.contains("auc"));
  EXPECT_NE(readFile(plot).find("<svg"), std::string::npos);
}

// The values and probabilities the figures need are computed without being shown; a model
// without probabilities is measured without log-loss, not refused.
TEST_F(TruthCommand, TheResultShowsOnlyWhatWasAsked) {
  // The first element spells out its type because the loop cannot deduce one from nested braces
  // alone.
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"--values"}, {"--probabilities"}, {"--values", "--probabilities"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {model, matrix, "-"});
    const CommandResult expected = runCommand(kBinary, args);
    ASSERT_EQ(expected.exitStatus, 0) << expected.err;
    // Added behind the same words as the run before, so any difference in standard output comes
    // from --truth, as --quiet concerns messages only.
    args.insert(args.end(), {"--truth", truth, "--quiet"});
    const CommandResult r = runCommand(kBinary, args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, expected.out) << options.size();
  }
  // The second half uses a model without probabilities. The AUC needs only decision values and is
  // still given, while log-loss is left out.
  ASSERT_EQ(runCommand(kTrain, {matrix, labels, model}).exitStatus, 0);
  const CommandResult r = runCommand(kBinary, {"--truth", truth, model, matrix, result});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("ROC AUC: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("log-loss"), std::string::npos) << r.out;
  EXPECT_EQ(runCommand(kBinary, {"--probabilities", "--truth", truth, model, matrix, result})
                .exitStatus,
            ERR_BASE_PARAMETER); // asked for by name: refused as without --truth
}

// Refused before anything is written: a report or picture without --truth (13), an output over
// an input (19), LABELS that cannot be read (18).
TEST_F(TruthCommand, RefusalsLeaveEveryFileAsItWas) {
  // The old content lets each case show that the result was not touched.
  writeFile(result, "old\n");
  // An empty err stands for a message whose full wording is not fixed here; it must only name the
  // absent file.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--report", report}, 13,
       "norrigan: --report needs --truth LABELS: without known classes there is nothing to "
       "measure\n"},
      {{"--truth", truth, "--report", truth}, 19,
       "norrigan: report file " + truth + " is the labels file\n"},
      {{"--truth", truth, "--plot", model}, 19,
       "norrigan: plot file " + model + " is the model file\n"},
      {{"--truth", truth, "--plot", result}, 19,
       "norrigan: plot file " + result + " is the result file\n"},
      {{"--truth", dir.file("absent.txt"), "--report", report}, 18, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    // All cases share the three paths, so model and result in a case's options collide with a real
    // path of the same command.
    args.insert(args.end(), {model, matrix, result});
    const CommandResult r = runCommand(kBinary, args);
    EXPECT_EQ(r.exitStatus, c.status) << c.err;
    // Standard output carries the fixed message of the status, and standard error the line that
    // names the file or option at fault.
    EXPECT_EQ(r.out.rfind(message(c.status), 0), 0u) << r.out;
    if (!c.err.empty())
      EXPECT_EQ(r.err, c.err);
    else
      EXPECT_NE(r.err.find("absent.txt"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(result), "old\n");
    // No case may leave a report behind, including the last, whose report path is valid but whose
    // labels file cannot be read.
    EXPECT_FALSE(std::filesystem::exists(report));
  }
  // LABELS is an input like the model and the matrix, so the result path may not name it either.
  const CommandResult over = runCommand(kBinary, {"--truth", truth, model, matrix, truth});
  EXPECT_EQ(over.exitStatus, 19);
  EXPECT_EQ(over.err, "norrigan: result file " + truth + " is the labels file\n");
}

} // namespace
