// The provenance lines of a model file: their exact text, reading them back, the malformed ones
// the reader refuses, the provenance the writer refuses, and a model file that differs from the
// one without them by the lines alone.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "kernels/dot_family.h"
#include "model/model_fixture.h"
#include "model/model_metadata.h"
#include "model/one_vs_one.h"
#include "model/provenance.h"
#include "support/text_table.h"

namespace {

// A provenance of every kind of line, with the grid of a classification.
ModelProvenance fullProvenance() {
  // Other tests start from this value: one writes it into a model file, another breaks one field
  // at a time. It must therefore stay valid, and a change to its text or numbers must be repeated
  // in the exact lines LinesAreExactAndReadBackToTheSameValues expects.
  ModelProvenance p;
  p.trainedBy = "norrigan-train 1.0.0 (git a6c90c6-dirty)";
  // The order matters: the setting lines are written in the order of this list, not sorted.
  p.settings = {{"kernel", "gaussian"},
                {"std-dev", "10.610090466155318"},
                {"C", "0.5"},
                {"eps_fin", "0.001"},
                {"probability", "1"}};
  p.width = WidthSource::grid;
  GridChoice grid;
  grid.folds = 5;
  grid.C = 0.5;
  grid.stdDev = 10.610090466155318;
  // 18/19 has no finite decimal form, so the line must carry enough digits to give the same double
  // back: 0.9473684210526315.
  grid.accuracy = 36.0 / 38;
  grid.balancedAccuracy = 0.9666666666666667;
  p.grid = grid;
  return p;
}

// Feeds lines to a reader as the model reader does: the cause, or "" with out set.
std::string readLines(const std::vector<std::string> &lines, ModelProvenance *out = nullptr) {
  // A new reader for each call, because it remembers the lines it has taken; that memory is how a
  // second trained-by, width-from or grid line is noticed.
  MetadataReader reader;
  Status status;
  // The status is tested before the index, so the first refused line ends the loop and its cause
  // is the one returned. In a case of two lines, the first has to be taken for the second to be
  // reached.
  for (std::size_t i = 0; status.ok() && i < lines.size(); ++i)
    status = reader.take(lines[i]);
  // Reached with a good status only when all lines were taken; finish can still refuse them as a
  // whole.
  if (status.ok())
    status = reader.finish(1);
  if (!status.ok()) {
    EXPECT_EQ(status.code(), ERR_DATA_CORRUPTED) << status.cause();
    return status.cause();
  }
  // Written on success alone, so after a refusal the caller's provenance keeps the value it had.
  if (out)
    *out = reader.metadata.provenance;
  return "";
}

TEST(Provenance, LinesAreExactAndReadBackToTheSameValues) {
  const ModelProvenance full = fullProvenance();
  ASSERT_EQ(provenanceProblem(full), "");
  EXPECT_EQ(formatProvenance(full),
            "# trained-by\tnorrigan-train 1.0.0 (git a6c90c6-dirty)\n"
            "# setting\tkernel\tgaussian\n"
            "# setting\tstd-dev\t10.610090466155318\n"
            "# setting\tC\t0.5\n"
            "# setting\teps_fin\t0.001\n"
            "# setting\tprobability\t1\n"
            "# width-from\tgrid\n"
            "# grid\tfolds\t5\tC\t0.5\tstd-dev\t10.610090466155318\taccuracy\t0.9473684210526315"
            "\tbalanced-accuracy\t0.9666666666666667\n");

  // Every width source, a regression grid without widths, extreme numbers, a lone line of each.
  ModelProvenance regression;
  regression.settings = {{"kernel", "dot"}, {"C", "1e-300"}};
  // Values by position: 2 folds, C, no std-dev, the flag that selects the regression measures, two
  // accuracies that are not written, then the mean squared error and r-squared. 5e-324 is the
  // smallest subnormal double, and the last literal rounds to the lowest finite one, which is why
  // its text below ends in 157e+308.
  regression.grid =
      GridChoice{2, 1e-300, std::nullopt, true, 0, 0, 5e-324, -1.7976931348623157e308};
  ModelProvenance given, data, kernelDefault, versionOnly;
  given.width = WidthSource::commandLine;
  data.width = WidthSource::data;
  kernelDefault.width = WidthSource::kernelDefault;
  versionOnly.trainedBy = "norrigan-train";
  // The setting lines come first, so the text is cut at "# grid" to compare the last line alone.
  // With no std-dev given, the line has no such field, not an empty one.
  EXPECT_EQ(formatProvenance(regression).substr(formatProvenance(regression).find("# grid")),
            "# grid\tfolds\t2\tC\t1e-300\tmean-squared-error\t5e-324\tr-squared\t"
            "-1.7976931348623157e+308\n");
  EXPECT_EQ(formatProvenance(given), "# width-from\tcommand-line\n");
  EXPECT_EQ(formatProvenance(ModelProvenance{}), "");
  for (const ModelProvenance &p : {full, regression, given, data, kernelDefault, versionOnly}) {
    ModelProvenance back;
    ASSERT_EQ(readLines(linesOf(formatProvenance(p)), &back), "") << formatProvenance(p);
    // Compared with ==, so a NaN in any of these provenances would fail here even if its text were
    // read back correctly.
    EXPECT_EQ(back, p) << formatProvenance(p);
  }
}

TEST(Provenance, MalformedLinesAreRefusedNamingThemAndNearMissesIgnored) {
  const std::string grid = "grid line without folds, C, [std-dev,] and accuracy and "
                           "balanced-accuracy or mean-squared-error and r-squared, each a number "
                           "once: ";
  // The shortest grid line of a classification that is accepted, std-dev being optional. Rows
  // below append one field to it, so that field alone is the fault: a repeated folds, a measure of
  // the other kind, an unknown name, a name without its value.
  const std::string good = "# grid\tfolds\t5\tC\t1\taccuracy\t1\tbalanced-accuracy\t1";
  // A grid line is refused in two stages. Missing, repeated or unreadable fields, such as folds
  // 5.0 or a C followed by a space, give the general cause; fields that all parse but lie out of
  // range, such as 1 fold or C 0, give a cause of their own. The last row holds near misses: a
  // space for the TAB, another case, a plural, no TAB at all.
  struct Case {
    std::vector<std::string> lines;
    std::string problem; // "" for lines that are not provenance
  } cases[] = {
      {{"# trained-by\t"}, "trained-by line without one text: # trained-by\t"},
      {{"# trained-by\tnorrigan-train\t1.0"},
       "trained-by line without one text: # trained-by\tnorrigan-train\t1.0"},
      {{"# trained-by\tA", "# trained-by\tA"}, "a second trained-by line"},
      {{"# setting\tC"}, "setting line without a name and a value: # setting\tC"},
      {{"# setting\tC\t"}, "setting line without a name and a value: # setting\tC\t"},
      {{"# setting\t\t1"}, "setting line without a name and a value: # setting\t\t1"},
      {{"# setting\tC\t1\t2"}, "setting line without a name and a value: # setting\tC\t1\t2"},
      {{"# setting\tC\t1", "# setting\tC\t2"}, "a second setting line for C: # setting\tC\t2"},
      {{"# setting\tC\t1\r"}, "setting C's value '1\r' holds a TAB or a line break"},
      {{"# width-from\tmedian"},
       "width-from line without command-line, data, default or grid: # width-from\tmedian"},
      {{"# width-from\tdata", "# width-from\tgrid"}, "a second width-from line"},
      {{good, good}, "a second grid line"},
      {{"# grid\tfolds\t5\tC\t1\taccuracy\t1"}, grid + "# grid\tfolds\t5\tC\t1\taccuracy\t1"},
      {{good + "\tfolds\t5"}, grid + good + "\tfolds\t5"},
      {{good + "\tr-squared\t1"}, grid + good + "\tr-squared\t1"},
      {{good + "\tseed\t1"}, grid + good + "\tseed\t1"},
      {{good + "\tstd-dev"}, grid + good + "\tstd-dev"},
      {{"# grid\tfolds\t5.0\tC\t1\taccuracy\t1\tbalanced-accuracy\t1"},
       grid + "# grid\tfolds\t5.0\tC\t1\taccuracy\t1\tbalanced-accuracy\t1"},
      {{"# grid\tfolds\t5\tC\t1 \taccuracy\t1\tbalanced-accuracy\t1"},
       grid + "# grid\tfolds\t5\tC\t1 \taccuracy\t1\tbalanced-accuracy\t1"},
      {{"# grid\tfolds\t1\tC\t1\taccuracy\t1\tbalanced-accuracy\t1"},
       "grid line with 1 folds, fewer than 2: # grid\tfolds\t1\tC\t1\taccuracy\t1\t"
       "balanced-accuracy\t1"},
      {{"# grid\tfolds\t5\tC\t0\taccuracy\t1\tbalanced-accuracy\t1"},
       "grid line with C 0 is not a finite number above 0: # grid\tfolds\t5\tC\t0\taccuracy\t1\t"
       "balanced-accuracy\t1"},
      {{good + "\tstd-dev\tinf"},
       "grid line with std-dev inf is not a finite number above 0: " + good + "\tstd-dev\tinf"},
      {{"# grid\tfolds\t5\tC\t1\taccuracy\t1.5\tbalanced-accuracy\t1"},
       "grid line with an accuracy outside 0 to 1: # grid\tfolds\t5\tC\t1\taccuracy\t1.5\t"
       "balanced-accuracy\t1"},
      {{"# trained-by norrigan-train", "# setting C 1", "#setting\tC\t1", "# Setting\tC\t1",
        "# settings\tC\t1", "# width-from", "# width\tgrid", "# grid", "# grids\tfolds"},
       ""},
  };
  for (const Case &c : cases) {
    ModelProvenance read;
    EXPECT_EQ(readLines(c.lines, &read), c.problem) << c.lines[0];
    // Being accepted is not enough for a near miss: it must also leave no trace in the provenance.
    if (c.problem.empty()) {
      EXPECT_TRUE(read.empty()) << c.lines[0];
    }
  }
}

TEST(Provenance, WhatCannotBeWrittenIsRefused) {
  // Each case is a valid provenance with one change, so the cause can come from that change only.
  const auto with = [](auto change) {
    ModelProvenance p = fullProvenance();
    change(p);
    return p;
  };
  struct Case {
    ModelProvenance provenance;
    std::string problem;
  } cases[] = {
      {with([](ModelProvenance &p) { p.trainedBy = "norrigan-train\t1"; }),
       "the trained-by text 'norrigan-train\t1' holds a TAB or a line break"},
      {with([](ModelProvenance &p) { p.trainedBy = std::string(987, 'v'); }),
       "the trained-by line of 1000 bytes is longer than the 999 a model file line holds"},
      {with([](ModelProvenance &p) {
         p.settings.push_back({"", "1"});
       }),
       "a setting's name is empty"},
      {with([](ModelProvenance &p) {
         p.settings.push_back({"shift", "a\nb"});
       }),
       "setting shift's value 'a\nb' holds a TAB or a line break"},
      {with([](ModelProvenance &p) {
         // C is already among the settings of fullProvenance, so this entry is the second one.
         p.settings.push_back({"C", "2"});
       }),
       "setting C is given twice"},
      {with([](ModelProvenance &p) {
         // "# setting", a TAB, "width" and a TAB take 16 bytes, and 16 + 984 = 1000, one over the
         // limit. The trained-by case above reaches it as 13 + 987. The line break is not counted.
         p.settings.push_back({"width", std::string(984, '1')});
       }),
       "the setting line of width of 1000 bytes is longer than the 999 a model file line holds"},
      {with([](ModelProvenance &p) { p.grid->folds = 0; }),
       "the grid's choice: 0 folds, fewer than 2"},
      {with([](ModelProvenance &p) { p.grid->C = std::numeric_limits<double>::quiet_NaN(); }),
       "the grid's choice: C nan is not a finite number above 0"},
      {with([](ModelProvenance &p) { p.grid->balancedAccuracy = -0.1; }),
       "the grid's choice: an accuracy outside 0 to 1"},
  };
  // The machine itself can be written, which leaves the provenance as the reason for each refusal.
  ModelFixture fixture;
  fixture.dense({{1.0, 2.0}}, {0}, {1.0}, 0.5);
  fixture.use<DotKernel>();
  TempDir dir;
  for (const Case &c : cases) {
    EXPECT_EQ(provenanceProblem(c.provenance), c.problem);
    EXPECT_EQ(writeModel(fixture.svm, dir.file("m"), c.provenance), ERR_DATA_CORRUPTED);
  }
  // Checked once after the loop, since all cases use the same path: a refused write must not leave
  // even a partial file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("m")));
}

// The lines go after the other metadata and before the crc32 line, which stays the same; readers
// that want only the machine take the file as they take the one without them.
TEST(Provenance, AModelFileDiffersFromOneWithoutItByTheLinesAlone) {
  ModelFixture fixture;
  fixture.dense({{1.0, 2.0}}, {0}, {1.0}, 0.5);
  fixture.use<DotKernel>();
  // Gene names and a sigmoid put other metadata into the file, so the place of the provenance
  // lines after them is tested too.
  fixture.svm.geneNames = {"G1", "G2"};
  fixture.svm.probability = Sigmoid{-2, 0.5};
  TempDir dir;
  const ModelProvenance provenance = fullProvenance();
  ASSERT_EQ(fixture.svm.writeModel(dir.file("plain"), nullptr, nullptr), STATUS_OK);
  ASSERT_EQ(writeModel(fixture.svm, dir.file("recorded"), provenance), STATUS_OK);
  ASSERT_EQ(writeModel(fixture.svm, dir.file("empty"), ModelProvenance{}), STATUS_OK);
  const std::string plain = readBytes(dir.file("plain"));
  const std::size_t crc = plain.find("# crc32\t");
  // Taking the tail from the plain file, crc32 line included, shows that the checksum does not
  // depend on the metadata lines.
  EXPECT_EQ(readBytes(dir.file("recorded")),
            plain.substr(0, crc) + formatProvenance(provenance) + plain.substr(crc));
  EXPECT_EQ(readBytes(dir.file("empty")), plain);

  const ClassModel model = readClassModel(dir.file("recorded"));
  EXPECT_EQ(model.provenance, provenance);
  EXPECT_EQ(model.machines[0]->geneNames, fixture.svm.geneNames);
  EXPECT_TRUE(readClassModel(dir.file("plain")).provenance.empty());
  StandardSVM loaded;
  loaded.readModel(dir.file("recorded"));
  // The dot product of (1, 2) and (1, 1) is 3; times the coefficient 1, plus the bias 0.5, gives
  // 3.5, which a double holds exactly.
  EXPECT_EQ(loaded.decision(std::vector<double>{1, 1}.data()), 3.5);

  // A malformed line makes the file corrupt, its cause naming the file and the line.
  std::string bad = readBytes(dir.file("recorded"));
  // 17 is the length of the text searched for, so the line break after it stays. The crc32 line
  // still matches the body, which leaves the width-from line as the only fault.
  bad.replace(bad.find("# width-from\tgrid"), 17, "# width-from\tgrit");
  writeBytes(dir.file("bad"), bad);
  try {
    readClassModel(dir.file("bad"));
    // Reached only when the read returns without throwing; without it, an accepted file would let
    // the test pass.
    ADD_FAILURE() << "a malformed width-from line was taken";
  } catch (const FatalError &failure) {
    EXPECT_EQ(failure.status(), ERR_DATA_CORRUPTED);
    EXPECT_EQ(failure.detail(),
              dir.file("bad") + ": width-from line without command-line, data, default or grid: "
                                "# width-from\tgrit");
  }
}

} // namespace
