// End-to-end tests of the files norrigan-train writes beside its figures: --predictions (every
// sample's out-of-fold outcome), --selected, --plot and --report, read back and checked against the
// cross-validation line; the refusals of files it cannot write; and the whole-number flags'
// refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "support/command_text.h"
#include "support/process.h"
#include "support/text_table.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;

using Table = std::vector<std::vector<std::string>>;

// Two overlapping classes, ALL and AML, on G1 (so that some samples are wrong), with two noise
// genes: 14 samples, columns alternating between the classes.
std::string overlappingMatrix() {
  std::string header = "Gene", g1 = "G1", g2 = "G2", g3 = "G3";
  char cell[32];
  for (int i = 0; i < 14; ++i) {
    header += cat("\tS", std::to_string(i + 1));
    std::snprintf(cell, sizeof cell, "\t%.2f", (i % 2 == 0 ? 1 : -1) + 0.45 * (((i * 7) % 9) - 4));
    g1 += cell;
    std::snprintf(cell, sizeof cell, "\t%.2f", 0.3 * ((i * 5) % 7));
    g2 += cell;
    std::snprintf(cell, sizeof cell, "\t%.2f", 0.2 * ((i * 3) % 5));
    g3 += cell;
  }
  return cat(header, "\n", g1, "\n", g2, "\n", g3, "\n");
}

std::string overlappingLabels() {
  std::string labels;
  for (int i = 0; i < 14; ++i)
    labels += cat("S", std::to_string(i + 1), i % 2 == 0 ? "\tALL\n" : "\tAML\n");
  return labels;
}

// Three classes, each high on its own gene, 12 samples.
const char *kThreeMatrix = "Gene\tA1\tB1\tC1\tA2\tB2\tC2\tA3\tB3\tC3\tA4\tB4\tC4\n"
                           "G1\t3.1\t-0.9\t0.2\t2.7\t-0.3\t-0.1\t0.4\t-0.6\t0.3\t2.9\t-1.0\t1.0\n"
                           "G2\t0.1\t2.2\t-0.2\t-0.3\t3.2\t0.8\t0.0\t2.3\t1.3\t0.2\t2.9\t0.0\n"
                           "G3\t0.3\t0.1\t3.2\t-0.3\t0.2\t2.8\t0.7\t0.3\t2.3\t0.2\t-0.1\t3.0\n";
const char *kThreeLabels = "A1\tA\nB1\tB\nC1\tC\nA2\tA\nB2\tB\nC2\tC\nA3\tA\nB3\tB\nC3\tC\n"
                           "A4\tA\nB4\tB\nC4\tC\n";

// The figures of a cross-validation line: correct and total, and a named figure after it.
struct CvLine {
  int correct = -1, total = -1;
};

CvLine cvLine(const std::string &out) {
  CvLine line;
  const std::size_t at = out.find("cross-validation: ");
  if (at != std::string::npos)
    std::sscanf(out.c_str() + at, "cross-validation: %*d folds, accuracy %*f%% (%d/%d correct)",
                &line.correct, &line.total);
  return line;
}

// The number after ", NAME " on the line; NaN when it is not there.
double figureAfter(const std::string &out, const std::string &name) {
  const std::size_t at = out.find(cat(", ", name, " "));
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + name.size() + 3, nullptr);
}

class TrainResults : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, overlappingMatrix());
    writeFile(labels, overlappingLabels());
  }
  std::string predictions = dir.file("predictions.tsv");
  std::string report = dir.file("report.json");
};

// Every sample once, in matrix order, with the fold that held it out; its label is the sign of
// its value, and the labels recount the printed accuracy; the line is what it is without the file.
TEST_F(TrainResults, PredictionsRecountTheCrossValidationLine) {
  const CommandResult plain = runCommand(kTrain, {"--cv", "3", matrix, labels});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const CommandResult r =
      runCommand(kTrain, {"--cv", "3", "--predictions", predictions, matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  const Table rows = rowsOf(readFile(predictions));
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"sample", "fold", "class", "label", "value"}));
  int correct = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 5u);
    EXPECT_EQ(rows[i][0], cat("S", std::to_string(i)));
    EXPECT_TRUE(rows[i][1] == "1" || rows[i][1] == "2" || rows[i][1] == "3") << rows[i][1];
    EXPECT_EQ(rows[i][2], i % 2 == 1 ? "ALL" : "AML");
    EXPECT_EQ(rows[i][3], std::stod(rows[i][4]) > 0 ? "ALL" : "AML");
    correct += rows[i][2] == rows[i][3] ? 1 : 0;
  }
  const CvLine line = cvLine(r.out);
  EXPECT_EQ(line.total, 14);
  EXPECT_EQ(correct, line.correct);
  EXPECT_LT(correct, 14) << "the fixture should leave some samples wrong";
  EXPECT_GT(figureAfter(r.out, "AUC"), 0.5) << r.out;
}

// With probabilities, a column per class summing to one, and the line's log-loss recomputed from
// them; the file and the line are the same bytes on 1 and 3 threads.
TEST_F(TrainResults, ProbabilitiesGiveTheLinesLogLossOnAnyThreadCount) {
  std::vector<std::string> files, outs;
  for (const char *threads : {"1", "3"}) {
    const CommandResult r = runCommand(kTrain, {"--cv", "3", "--probability", "--threads", threads,
                                                "--predictions", predictions, matrix, labels});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    files.push_back(readFile(predictions));
    outs.push_back(r.out);
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(outs[1], outs[0]);
  const Table rows = rowsOf(files[0]);
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"sample", "fold", "class", "label", "value", "ALL", "AML"}));
  double loss = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double all = std::stod(rows[i][5]), aml = std::stod(rows[i][6]);
    EXPECT_NEAR(all + aml, 1, 1e-15);
    loss -= std::log(rows[i][2] == "ALL" ? all : aml) / 14;
  }
  EXPECT_NEAR(figureAfter(outs[0], "log-loss"), loss, 0.5e-5) << outs[0];
  EXPECT_FALSE(std::isnan(figureAfter(outs[0], "Brier score"))) << outs[0];
}

// Three classes: a column per pair, the labels recounting the line.
TEST_F(TrainResults, PredictionsOfThreeClassesHaveAColumnPerPair) {
  writeFile(matrix, kThreeMatrix);
  writeFile(labels, kThreeLabels);
  const CommandResult r =
      runCommand(kTrain, {"--cv", "4", "--predictions", predictions, matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(std::isnan(figureAfter(r.out, "AUC"))) << r.out;
  const Table rows = rowsOf(readFile(predictions));
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"sample", "fold", "class", "label", "A vs B",
                                               "A vs C", "B vs C"}));
  int correct = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 7u);
    correct += rows[i][2] == rows[i][3] ? 1 : 0;
  }
  EXPECT_EQ(correct, cvLine(r.out).correct);
}

// The report holds the line's figures, the data and settings; with a model, its path and the
// version the command prints.
TEST_F(TrainResults, ReportHoldsTheRunsFiguresAndModel) {
  CommandResult r = runCommand(kTrain, {"--cv", "3", "--shuffle", "4", "--option", "C=2",
                                        "--report", report, matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  nlohmann::json json = nlohmann::json::parse(readFile(report));
  const CvLine line = cvLine(r.out);
  const nlohmann::json &cv = json["cross_validation"];
  EXPECT_EQ(cv["correct"], line.correct);
  EXPECT_EQ(cv["samples"], line.total);
  EXPECT_DOUBLE_EQ(cv["accuracy"].get<double>(), static_cast<double>(line.correct) / line.total);
  EXPECT_NEAR(cv["auc"].get<double>(), figureAfter(r.out, "AUC"), 0.5e-5);
  EXPECT_EQ(json["settings"]["C"], 2);
  EXPECT_EQ(json["settings"]["shuffle"], 4);
  EXPECT_EQ(json["settings"]["kernel"]["name"], "dot");
  EXPECT_EQ(json["data"]["genes"], 3);
  EXPECT_EQ(json["data"]["classes"][0], (nlohmann::json{{"name", "ALL"}, {"samples", 7}}));
  EXPECT_FALSE(json.contains("model"));

  r = runCommand(kTrain, {"--report", report, matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  json = nlohmann::json::parse(readFile(report));
  const std::string version = runCommand(kTrain, {"--version"}).out;
  EXPECT_EQ(json["model"]["path"], model);
  EXPECT_EQ(cat("norrigan-train ", json["model"]["norrigan_version"].get<std::string>(), "\n"),
            version);
  EXPECT_FALSE(json.contains("cross_validation"));
}

// The grid's report has every row and the best; its plot is written.
TEST_F(TrainResults, GridReportAndPlot) {
  const std::string plot = dir.file("grid.svg");
  const CommandResult r = runCommand(kTrain, {"--grid", "--cv", "3", "--grid-c", "0.5,8",
                                              "--report", report, "--plot", plot, matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(readFile(report));
  ASSERT_EQ(json["grid"]["rows"].size(), 2u);
  EXPECT_EQ(json["grid"]["rows"][1]["C"], 8);
  EXPECT_TRUE(json["grid"]["best"].is_object());
  const std::string picture = readFile(plot);
  EXPECT_NE(picture.find("<svg xmlns"), std::string::npos);
  EXPECT_NE(picture.find("norrigan-train --grid: dot kernel, 3-fold cross-validation"),
            std::string::npos);
}

// Each fold's genes in a block, and the kept: lines as they were; without --cv, the kept genes by
// rank. The plot of the cross-validation is written.
TEST_F(TrainResults, SelectedGenesByFoldAndByRank) {
  const std::string selected = dir.file("selected.tsv");
  const std::string plot = dir.file("roc.svg");
  CommandResult r = runCommand(kTrain, {"--select", "2", "--cv", "3", "--selected", selected,
                                        "--plot", plot, matrix, labels});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  Table rows = rowsOf(readFile(selected));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"fold", "gene", "rank"}));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], std::to_string((i + 1) / 2));
    EXPECT_EQ(rows[i][2], i % 2 == 1 ? "1" : "2");
  }
  const std::string picture = readFile(plot);
  EXPECT_NE(picture.find("<svg xmlns"), std::string::npos);
  EXPECT_NE(picture.find("ROC curve, 3-fold cross-validation"), std::string::npos);

  const CommandResult plain = runCommand(kTrain, {"--select", "2", matrix, labels, model});
  r = runCommand(
      kTrain, {"--select", "2", "--selected", selected, "--report", report, matrix, labels, model});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  rows = rowsOf(readFile(selected));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"gene", "rank"}));
  // The same genes as the kept: lines (which are in matrix order), and as the report's.
  const nlohmann::json genes = nlohmann::json::parse(readFile(report))["selection"]["genes"];
  ASSERT_EQ(genes.size(), 2u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_NE(r.out.find(cat("kept: ", rows[i][0], "\n")), std::string::npos) << rows[i][0];
    EXPECT_EQ(genes[i - 1]["gene"], rows[i][0]);
    EXPECT_EQ(genes[i - 1]["rank"], i);
  }
}

// A file that cannot be written is refused before training, or fails the run with none of the
// run's files in place.
TEST_F(TrainResults, RefusesFilesItCannotWrite) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *line;
  } cases[] = {
      {{"--cv", "3", "--predictions", matrix, matrix, labels},
       ERR_OPEN_OUTPUT,
       "norrigan-train: predictions file MATRIX is the matrix file"},
      {{"--cv", "3", "--report", labels, matrix, labels},
       ERR_OPEN_OUTPUT,
       "norrigan-train: report file LABELS is the labels file"},
      {{"--report", model, matrix, labels, model},
       ERR_OPEN_OUTPUT,
       "norrigan-train: report file MODEL is the model file"},
      {{"--predictions", predictions, matrix, labels, model},
       ERR_BASE_PARAMETER,
       "--predictions needs --cv (without --grid)"},
      {{"--cv", "3", "--selected", predictions, matrix, labels},
       ERR_BASE_PARAMETER,
       "--selected needs --select"},
      {{"--plot", predictions, matrix, labels, model},
       ERR_BASE_PARAMETER,
       "--plot needs --cv or --grid"},
  };
  for (const Case &c : cases) {
    const CommandResult r = runCommand(kTrain, c.args);
    std::string line = c.line;
    for (const auto &[word, path] : {std::pair<std::string, std::string>{"MATRIX", matrix},
                                     {"LABELS", labels},
                                     {"MODEL", model}})
      if (const std::size_t at = line.find(word); at != std::string::npos)
        line.replace(at, word.size(), path);
    EXPECT_EQ(r.exitStatus, c.status) << line;
    EXPECT_EQ(r.err, cat(message(c.status), line, "\n"));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(readFile(matrix), overlappingMatrix());
  EXPECT_FALSE(std::filesystem::exists(model));

  // The report cannot be created: the predictions file is not left either.
  const CommandResult r =
      runCommand(kTrain, {"--cv", "3", "--predictions", predictions, "--report",
                          dir.file("no-such-folder/report.json"), matrix, labels});
  EXPECT_EQ(r.exitStatus, ERR_OPEN_OUTPUT);
  EXPECT_NE(r.err.find("cannot create report file "), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(predictions));
}

// The whole-number flags name the flag, the range and the value, as norrigan's --threads does.
TEST(TrainWholeNumbers, RefuseAsPeopleWriteNumbers) {
  const struct {
    std::vector<std::string> args;
    const char *line;
  } cases[] = {
      {{"--cv", "golub.train.tsv", "m", "l"},
       "--cv needs a whole number from 2 up, not 'golub.train.tsv'"},
      {{"--cv", "1", "m", "l"}, "--cv needs a whole number from 2 up, not '1'"},
      {{"--cv", "3.5", "m", "l"}, "--cv needs a whole number from 2 up, not '3.5'"},
      {{"--threads", "x", "m", "l", "o"}, "--threads needs a whole number from 1 to 256, not 'x'"},
      {{"--threads", "257", "m", "l", "o"},
       "--threads needs a whole number from 1 to 256, not '257'"},
      {{"--select", "0", "m", "l", "o"}, "--select needs a whole number from 1 up, not '0'"},
      {{"--select", "99999999999", "m", "l", "o"},
       "--select needs a whole number from 1 up, not '99999999999'"},
  };
  for (const auto &c : cases) {
    const CommandResult r = runCommand(kTrain, c.args);
    EXPECT_EQ(r.exitStatus, ERR_BASE_PARAMETER) << c.line;
    EXPECT_EQ(r.err, cat(message(ERR_BASE_PARAMETER), c.line, "\n"));
  }
}

} // namespace
