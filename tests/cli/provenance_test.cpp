// End to end: what norrigan-train records of a training in the model it writes
// (model/provenance.h), and norrigan --info showing it. The model is the one it would be without
// the record but for the record's lines; models from example files and models without the lines
// read and show as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "common/number_text.h"
#include "common/status.h"
#include "kernels/kernel.h"
#include "model/one_vs_one.h"
#include "model/provenance.h"
#include "support/files.h"
#include "support/process.h"

namespace {

const std::string kTrain = NORRIGAN_TRAIN_BIN;
const std::string kPredict = NORRIGAN_BIN;

// Two classes told apart by G1; G2 is noise; an AFFX- control row between them.
const char *kMatrix = "Gene\tP1\tN1\tP2\tN2\tP3\tN3\tP4\tN4\tQ1\tQ2\n"
                      "G1\t3.0\t-3.1\t2.6\t-2.4\t3.3\t-2.9\t2.8\t-3.5\t0.1\t-0.2\n"
                      "AFFX-Ctrl\t50\t50\t50\t50\t50\t50\t50\t50\t50\t50\n"
                      "G2\t0.3\t0.1\t-0.2\t0.4\t-0.1\t0.2\t0.0\t-0.3\t3.1\t2.9\n";
const char *kLabels = "P1\tT\nN1\tN\nP2\tT\nN2\tN\nP3\tT\nN3\tN\n";
const char *kThreeClasses = "P1\tT\nN1\tN\nP2\tT\nN2\tN\nP3\tT\nN3\tN\nQ1\tQ\nQ2\tQ\n";

bool isProvenanceLine(const std::string &line) {
  for (const char *key : {"# trained-by\t", "# setting\t", "# width-from\t", "# grid\t"})
    if (line.rfind(key, 0) == 0)
      return true;
  return false;
}

// The model's bytes without its provenance lines (the comment lines up to the crc32 line).
std::string withoutProvenance(const std::string &bytes) {
  std::string out;
  std::size_t at = 0;
  for (bool crcSeen = false; !crcSeen;) {
    const std::size_t end = bytes.find('\n', at) + 1;
    const std::string line = bytes.substr(at, end - 1 - at);
    crcSeen = line.rfind("# crc32\t", 0) == 0;
    if (!isProvenanceLine(line))
      out += bytes.substr(at, end - at);
    at = end;
  }
  return out + bytes.substr(at);
}

// The provenance lines alone, each with its newline.
std::string provenanceLines(const std::string &bytes) {
  std::string lines;
  std::istringstream in(bytes.substr(0, bytes.find("# crc32\t")));
  for (std::string line; std::getline(in, line);)
    if (isProvenanceLine(line))
      lines += line + "\n";
  return lines;
}

// The model at path read back and written by the library with no provenance: what the same
// training wrote before models recorded it. The count of support vectors at C is not in the body;
// it comes from the header.
std::string writtenWithoutProvenance(const std::string &path, const std::string &out) {
  ClassModel model = readClassModel(path);
  const std::string bytes = readFile(path);
  int atBound = -1;
  std::sscanf(bytes.c_str() + bytes.find("# With "), "# With %d", &atBound);
  model.machines[0]->n_sv_at_bound = atBound;
  model.provenance = {};
  const int status = model.oneVsOne() ? writeClassModel(out, model)
                                      : model.machines[0]->writeModel(out, nullptr, nullptr);
  EXPECT_EQ(status, STATUS_OK);
  return readFile(out);
}

class Provenance : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, kMatrix);
    writeFile(labels, kLabels);
  }
  CommandResult train(std::vector<std::string> args) {
    args.insert(args.end(), {matrix, labels, model});
    return runCommand(kTrain, args);
  }
  // "norrigan-train VERSION", as --version says it.
  std::string trainedBy() {
    std::string line = runCommand(kTrain, {"--version"}).out;
    return line.substr(0, line.size() - 1);
  }
};

// Each training's lines, and the model without them is byte for byte what the library writes
// without a record (the crc32 line, which sums the body, included).
TEST_F(Provenance, TrainedModelsDifferOnlyByTheRecordsLines) {
  struct Case {
    std::vector<std::string> args;
    const char *labels;
    std::string settings; // the setting and width-from lines after trained-by
  } cases[] = {
      {{}, kLabels, "# setting\tkernel\tdot\n# setting\tC\t100\n"},
      {{"--kernel", "gaussian", "--probability", "--option", "eps_fin=0.001", "--option",
        "cache_size_meg=50", "--option", "C=1e1"},
       kLabels,
       "# setting\tkernel\tgaussian\n# setting\tstd-dev\tWIDTH\n# setting\tC\t10\n"
       "# setting\teps_fin\t0.001\n# setting\tprobability\t1\n# width-from\tdata\n"},
      {{"--kernel", "rbf", "--gamma", "0.25"},
       kLabels,
       "# setting\tkernel\tgaussian\n# setting\tstd-dev\t2\n# setting\tC\t100\n"
       "# width-from\tcommand-line\n"},
      {{"--kernel", "polynomial", "--degree", "2", "--option", "n_max_unshrink=3"},
       kThreeClasses,
       "# setting\tkernel\tpolynomial\n# setting\tdegree\t2\n# setting\tscale\t1\n"
       "# setting\tshift\t1\n# setting\tC\t100\n# setting\tn_max_unshrink\t3\n"},
      {{"--select", "1"},
       kLabels,
       "# setting\tkernel\tdot\n# setting\tC\t100\n# setting\tselect\t1\n"},
      {{"--class-weight", "N=2.50,T=1e-1", "--probability"},
       kLabels,
       "# setting\tkernel\tdot\n# setting\tC\t100\n# setting\tprobability\t1\n"
       "# setting\tclass-weight\tN=2.5,T=0.1\n"},
      {{"--class-weight", "balanced"},
       kThreeClasses,
       "# setting\tkernel\tdot\n# setting\tC\t100\n# setting\tclass-weight\tbalanced\n"},
  };
  for (Case &c : cases) {
    writeFile(labels, c.labels);
    const CommandResult r = train(c.args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string bytes = readFile(model);
    std::string expected = cat("# trained-by\t", trainedBy(), "\n", c.settings);
    // The width from the data, as the body stores it.
    if (const std::size_t at = expected.find("WIDTH"); at != std::string::npos) {
      const ClassModel trained = readClassModel(model);
      const KernelParameters stored = trained.machines[0]->kernel->parameterValues();
      expected.replace(at, 5, shortestText(std::get<double>(stored.at(0))));
    }
    EXPECT_EQ(provenanceLines(bytes), expected) << c.args.size();
    const std::string stripped = withoutProvenance(bytes);
    EXPECT_EQ(stripped, writtenWithoutProvenance(model, dir.file("plain.svm"))) << c.args.size();
    EXPECT_EQ(bytes.size(), stripped.size() + expected.size());
  }
}

// The grid's choice is what its best line says, the width chosen by the grid; the model is the
// one an explicit setting trains but for the record.
TEST_F(Provenance, GridTrainedModelRecordsTheGridsChoice) {
  const CommandResult r = train({"--kernel", "gaussian", "--grid", "--cv", "3", "--grid-c", "0.5,4",
                                 "--grid-std-dev", "2,8"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // "best: C 0.5, std-dev 8: accuracy 100.00%, balanced accuracy 100.00%, 4.7 support vectors"
  const std::size_t best = r.out.find("best: ");
  ASSERT_NE(best, std::string::npos) << r.out;
  const std::string bestLine = r.out.substr(best, r.out.find('\n', best) - best);
  double c = 0, width = 0;
  ASSERT_EQ(std::sscanf(bestLine.c_str(), "best: C %lf, std-dev %lf:", &c, &width), 2) << bestLine;
  const std::string grid = readFile(model);
  const ModelProvenance recorded = readClassModel(model).provenance;
  ASSERT_TRUE(recorded.grid);
  EXPECT_EQ(recorded.grid->folds, 3);
  EXPECT_EQ(recorded.grid->C, c);
  EXPECT_EQ(recorded.grid->stdDev, width);
  EXPECT_EQ(recorded.width, WidthSource::grid);
  EXPECT_EQ(*recorded.setting("C"), shortestText(c));
  EXPECT_EQ(*recorded.setting("std-dev"), shortestText(width));
  EXPECT_EQ(provenanceLines(grid).substr(0, provenanceLines(grid).find("# grid\t")),
            cat("# trained-by\t", trainedBy(), "\n# setting\tkernel\tgaussian\n",
                "# setting\tstd-dev\t", shortestText(width), "\n# setting\tC\t", shortestText(c),
                "\n# width-from\tgrid\n"));
  // --info states the choice as the best line did.
  const CommandResult info = runCommand(kPredict, {"--info", model});
  const std::string stated = bestLine.substr(6, bestLine.rfind(", ") - 6);
  EXPECT_NE(info.out.find(cat("\nwidth: chosen by the grid\ngrid: 3 folds, ", stated, "\n")),
            std::string::npos)
      << info.out << stated;

  ASSERT_EQ(train({"--kernel", "gaussian", "--std-dev", shortestText(width), "--option",
                   cat("C=", shortestText(c))})
                .exitStatus,
            0);
  EXPECT_EQ(withoutProvenance(readFile(model)), withoutProvenance(grid));

  // Without widths to search (the dot kernel), the line has none, and no width is recorded.
  ASSERT_EQ(train({"--grid", "--cv", "2", "--grid-c", "1"}).exitStatus, 0);
  EXPECT_NE(readFile(model).find("\n# setting\tC\t1\n# grid\tfolds\t2\tC\t1\taccuracy\t"),
            std::string::npos);
}

// --info of a model with the record ends with its lines; without them (stripped, or from an
// example file, which records nothing) it is what it was.
TEST_F(Provenance, InfoShowsTheRecordAfterWhatItShowedBefore) {
  ASSERT_EQ(train({"--kernel", "gaussian", "--std-dev", "3", "--option", "eps_bornes=1e-10",
                   "--probability"})
                .exitStatus,
            0);
  const CommandResult full = runCommand(kPredict, {"--info", model});
  ASSERT_EQ(full.exitStatus, 0) << full.err;
  const std::string stripped = dir.file("stripped.svm");
  writeFile(stripped, withoutProvenance(readFile(model)));
  const CommandResult before = runCommand(kPredict, {"--info", stripped});
  ASSERT_EQ(before.exitStatus, 0) << before.err;
  EXPECT_EQ(full.out, cat(before.out, "trained by: ", trainedBy(),
                          "\nC: 100\nsettings: kernel gaussian, std-dev 3, eps_bornes 1e-10, "
                          "probability 1\nwidth: given on the command line\n"));

  const std::string examples = dir.write("examples.txt", "4 3\n3 0.1 1\n-3 0.2 -1\n2.5 -0.1 1\n"
                                                         "-2.5 0 -1\n");
  ASSERT_EQ(runCommand(kTrain, {"--examples", "dense-text", examples, model}).exitStatus, 0);
  EXPECT_EQ(provenanceLines(readFile(model)), "");
  const CommandResult plain = runCommand(kPredict, {"--info", model});
  EXPECT_EQ(plain.out.find("trained by:"), std::string::npos) << plain.out;
}

// A malformed record line is refused as the other metadata lines are: 20, one line naming the
// file and the line.
TEST_F(Provenance, MalformedRecordLineIsRefused) {
  ASSERT_EQ(train({}).exitStatus, 0);
  std::string bytes = readFile(model);
  bytes.replace(bytes.find("# setting\tC\t100\n"), 16, "# setting\tC\t\n");
  writeFile(model, bytes);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--info", model}, {model, matrix, result}}) {
    const CommandResult r = runCommand(kPredict, args);
    EXPECT_EQ(r.exitStatus, 20);
    EXPECT_NE(r.err.find(model + ": setting line without a name and a value: # setting\tC\t\n"),
              std::string::npos)
        << r.err;
  }
}

} // namespace
