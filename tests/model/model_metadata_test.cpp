// Gene and class names in a model file's comment lines: the line format on its own, and through
// writeModel and readModel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/status.h"
#include "kernels/dot_family.h"
#include "model/model_fixture.h"
#include "model/model_metadata.h"
#include "support/text_table.h"

namespace {

// Feeds lines to a reader as the model reader does; the cause, or "" when they are accepted. Every
// refusal is corrupt data.
std::string readLines(const std::vector<std::string> &lines, int dim,
                      ModelMetadata *out = nullptr) {
  MetadataReader reader;
  Status status;
  // Lines go in one at a time and the loop stops at the first refusal, so the cause returned below
  // belongs to the earliest bad line.
  for (std::size_t i = 0; status.ok() && i < lines.size(); ++i)
    status = reader.take(lines[i]);
  // finish runs only when take has accepted all the lines. Faults that show only at the end, such
  // as a count that falls short of the announced one or of dim, come from here.
  if (status.ok())
    status = reader.finish(dim);
  if (!status.ok()) {
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions returning void.
    EXPECT_EQ(status.code(), ERR_DATA_CORRUPTED) << status.cause();
    EXPECT_FALSE(status.cause().empty());
    return status.cause();
  }
  // The caller's object is filled only on success; after a refusal it keeps what it held before.
  if (out)
    *out = reader.metadata;
  return "";
}

TEST(ModelMetadata, LinesRoundTripWithinTheLineLimit) {
  ModelMetadata names;
  for (int g = 0; g < 700; ++g)
    names.geneNames.push_back("probe set " + std::to_string(g) + "_at");
  // The prefix "# gene" and its TAB take 7 bytes, and 7 + 992 = 999, so this is the longest name a
  // line can hold. It also forces the next name onto a new line.
  names.geneNames.push_back(std::string(992, 'x')); // alone on a line of exactly 999 bytes
  names.geneNames.push_back("AFFX-BioB-5_at");
  names.classNames = {"ALL", "AML"};
  const int dim = static_cast<int>(names.geneNames.size());
  ASSERT_EQ(metadataProblem(names, dim), "");
  const std::string text = formatMetadata(names);
  const std::vector<std::string> lines = linesOf(text);
  EXPECT_EQ(lines.front(), "# genes\t702");
  EXPECT_EQ(lines.back(), "# classes\tALL\tAML");
  // Even packed as tightly as 999 bytes allow, the 700 probe names need 12 lines. The long name
  // and the one after it take a line each, and the genes and classes lines bring the total to 16.
  EXPECT_GT(lines.size(), 15u); // the names take many gene lines
  std::size_t longest = 0;
  for (const std::string &line : lines)
    longest = std::max(longest, line.size());
  // Equality checks both sides of the limit: no line passes 999 bytes, and the 992-byte name does
  // reach it.
  EXPECT_EQ(longest, 999u);
  ModelMetadata back;
  ASSERT_EQ(readLines(lines, dim, &back), "");
  EXPECT_EQ(back.geneNames, names.geneNames);
  EXPECT_EQ(back.classNames, names.classNames);
  // Empty metadata formats to no text at all, not to a genes line that announces 0, which the
  // reader refuses.
  EXPECT_EQ(formatMetadata(ModelMetadata{}), "");
}

TEST(ModelMetadata, NamesThatCannotBeWritten) {
  // One broken rule per case, with the exact message expected. Rows in messages count from 1, so
  // the repeated "A" at indices 0 and 2 is reported as rows 1 and 3. The two 600-byte class names
  // would each fit a line, but they must share one: 9 bytes of "# classes", two TABs and 1200
  // bytes make 1211.
  struct Case {
    std::vector<std::string> genes, classes;
    int dim;
    std::string problem;
  } cases[] = {
      {{std::string(993, 'x')},
       {},
       1,
       "gene name of 993 bytes is longer than the 992 a model file line holds"},
      {{"A", "B\tC"}, {}, 2, "gene name 'B\tC' holds a TAB or a line break"},
      {{"A", "B\n"}, {}, 2, "gene name 'B\n' holds a TAB or a line break"},
      {{"A", ""}, {}, 2, "gene name is empty"},
      {{"A", "B", "A"}, {}, 3, "gene 'A' is named twice (rows 1 and 3)"},
      {{"A"}, {}, 3, "1 gene names for a model of 3 genes"},
      {{}, {"ALL"}, 3, "1 class names where a model has two"},
      {{}, {"ALL", "ALL"}, 3, "both classes are named 'ALL'"},
      {{}, {"0", "AML"}, 3, "class name '0' would read as the label of an exact zero"},
      {{}, {"ALL", "A\rML"}, 3, "class name 'A\rML' holds a TAB or a line break"},
      {{},
       {std::string(600, 'a'), std::string(600, 'b')},
       3,
       "class names too long for a model file line of 999 bytes"},
  };
  // The braces fill the first two members of ModelMetadata, gene names and then class names; the
  // members after them keep their defaults.
  for (const Case &c : cases)
    EXPECT_EQ(metadataProblem({c.genes, c.classes}, c.dim), c.problem);
}

TEST(ModelMetadata, MalformedLinesAreRefusedAndOthersIgnored) {
  // Keywords count only when spelled exactly and followed by a TAB, so the look-alikes in the last
  // case pass as plain comments. Numbers must fill their whole field: "2 " with a trailing space
  // is refused, and so is the hexadecimal 0x1p3, while "inf" parses and is then refused as not
  // finite. In "# gene\tA\t" the last TAB starts a second, empty name, so the announced count of 2
  // is met and the empty name is what gets reported.
  struct Case {
    std::vector<std::string> lines;
    int dim;
    std::string problem; // "" for lines that are not metadata
  } cases[] = {
      {{"# genes\t2", "# gene\tA"},
       2,
       "the genes line announces 2 names, the gene lines hold 1"},
      {{"# genes\t1", "# gene\tA\tB"},
       2,
       "the genes line announces 1 names, the gene lines hold 2"},
      {{"# genes\tx"}, 2, "genes line without a count: # genes\tx"},
      {{"# genes\t-1"}, 2, "genes line without a count: # genes\t-1"},
      {{"# genes\t2 "}, 2, "genes line without a count: # genes\t2 "},
      {{"# gene\tA", "# genes\t1"}, 1, "gene line before the genes line"},
      {{"# genes\t1", "# gene\tA", "# genes\t1"}, 1, "a second genes line"},
      {{"# genes\t0"}, 0, "the genes line announces no names"},
      {{"# genes\t2", "# gene\tA\t"}, 2, "gene name is empty"},
      {{"# genes\t2", "# gene\tA", "# gene\tA"},
       2,
       "gene 'A' is named twice (rows 1 and 2)"},
      {{"# genes\t2", "# gene\tA\tB"}, 3, "2 gene names for a model of 3 genes"},
      {{"# classes\tALL"}, 2, "1 class names where a model has two"},
      {{"# classes\tA\tB\tC"}, 2, "3 class names where a model has two"},
      {{"# classes\tA\tB", "# classes\tA\tB"}, 2, "a second classes line"},
      {{"# probability\t-1.5"},
       2,
       "probability line without two numbers: # probability\t-1.5"},
      {{"# probability\t-1.5\t0x1p3"},
       2,
       "probability line without two numbers: # probability\t-1.5\t0x1p3"},
      {{"# probability\t-1.5\t2 "},
       2,
       "probability line without two numbers: # probability\t-1.5\t2 "},
      {{"# probability\tinf\t2"}, 2, "a probability sigmoid that is not finite"},
      {{"# probability\t1\t2", "# probability\t1\t2"},
       2,
       "2 probability sigmoids for 1 binary machines"},
      {{"# genes 2", "# gene A B", "# classes ALL AML", "#genes\t2", "# Genes\t2", "# gene",
        "# classes"},
       2,
       ""},
  };
  for (const Case &c : cases) {
    ModelMetadata read;
    // The first line of the case is printed on failure, since the expected cause alone may not
    // tell which case it was.
    EXPECT_EQ(readLines(c.lines, c.dim, &read), c.problem) << c.lines[0];
    // Accepted look-alikes must leave no trace. For refused cases the check would prove nothing,
    // because readLines leaves read untouched.
    if (c.problem.empty()) {
      EXPECT_TRUE(read.geneNames.empty() && read.classNames.empty());
    }
  }
}

class NamedModelFile : public ::testing::Test {
protected:
  void SetUp() override {
    // One support vector (1, 2) with coefficient 1 and bias 0.5, so the model has 2 genes and any
    // gene name list must hold two names. The model is set before the kernel is built on it.
    fixture.dense({{1.0, 2.0}}, {0}, {1.0}, 0.5);
    fixture.use<DotKernel>();
  }
  std::string write() {
    // Each call overwrites the same file "m", so a later readModel of "m" loads whatever the
    // latest write produced.
    EXPECT_EQ(fixture.svm.writeModel(dir.file("m"), nullptr, nullptr), STATUS_OK);
    return readBytes(dir.file("m"));
  }
  ModelFixture fixture;
  TempDir dir;
};

TEST_F(NamedModelFile, NamesFollowTheHeaderAndReadBack) {
  // Taken before any names are set, as the baseline for the bytes that names must not change.
  const std::string plain = write();
  fixture.svm.geneNames = {"G1", "AFFX-C"};
  fixture.svm.classNames = {"ALL", "AML"};
  const std::string named = write();
  // "at C\n" is 5 bytes long, so header is the offset of the first byte after the line that ends
  // in "at C", the place where metadata lines are inserted.
  const std::size_t header = plain.find("at C\n") + 5;
  EXPECT_EQ(named, plain.substr(0, header) +
                       "# genes\t2\n# gene\tG1\tAFFX-C\n# classes\tALL\tAML\n" +
                       plain.substr(header));
  StandardSVM loaded;
  loaded.readModel(dir.file("m"));
  EXPECT_EQ(loaded.geneNames, fixture.svm.geneNames);
  EXPECT_EQ(loaded.classNames, fixture.svm.classNames);
  // The dot product of (1, 2) and (1, 1) is 3, times coefficient 1 plus bias 0.5 gives 3.5: the
  // model behind the names is read correctly too.
  EXPECT_EQ(loaded.decision(std::vector<double>{1, 1}.data()), 3.5);
  writeBytes(dir.file("plain"), plain);
  loaded.readModel(dir.file("plain")); // a second load replaces the names
  EXPECT_TRUE(loaded.geneNames.empty() && loaded.classNames.empty());

  fixture.svm.geneNames = {"G1", "G1"};
  // Bad names make writeModel return a status, whereas readModel reports corrupt data by throwing
  // FatalError.
  EXPECT_EQ(fixture.svm.writeModel(dir.file("m"), nullptr, nullptr), ERR_DATA_CORRUPTED);
}

TEST_F(NamedModelFile, ProbabilitySigmoidReadsBackBitForBit) {
  const std::string plain = write();
  const std::size_t header = plain.find("at C\n") + 5;
  // The values cover ordinary figures, the smallest positive double (5e-324), the most negative
  // finite one and zero. The expected text has only the digits needed to read the same double
  // back: -1/3 takes 16 digits, and zero is just "0".
  struct Case {
    Sigmoid sigmoid;
    std::string line;
  } cases[] = {
      {{-2.233588248857887, -0.050625824230940177},
       "# probability\t-2.233588248857887\t-0.050625824230940177\n"},
      {{-1.0 / 3, 5e-324}, "# probability\t-0.3333333333333333\t5e-324\n"},
      {{-1.7976931348623157e308, 0}, "# probability\t-1.7976931348623157e+308\t0\n"},
  };
  for (const Case &c : cases) {
    fixture.svm.classNames = {"ALL", "AML"};
    fixture.svm.probability = c.sigmoid;
    const std::string withSigmoid = write();
    EXPECT_EQ(withSigmoid,
              plain.substr(0, header) + "# classes\tALL\tAML\n" + c.line + plain.substr(header));
    StandardSVM loaded;
    loaded.readModel(dir.file("m"));
    ASSERT_TRUE(loaded.probability.has_value());
    // Comparing bytes is stricter than ==, which would take -0.0 for 0.0.
    EXPECT_EQ(std::memcmp(&*loaded.probability, &c.sigmoid, sizeof c.sigmoid), 0) << c.line;
  }
  // The sigmoid is still set from the last case, so only b has to be spoiled to have the write
  // refused.
  fixture.svm.probability->b = std::nan("");
  EXPECT_EQ(fixture.svm.writeModel(dir.file("m"), nullptr, nullptr), ERR_DATA_CORRUPTED);
  fixture.svm.probability.reset();
  fixture.svm.classNames.clear();
  // With the sigmoid and class names cleared, the output returns to the baseline byte for byte, so
  // earlier writes leave nothing behind in the machine.
  EXPECT_EQ(write(), plain);
}

TEST_F(NamedModelFile, MalformedNamesAreCorruptWithTheReasonAsDetail) {
  const std::string plain = write();
  const std::size_t header = plain.find("at C\n") + 5;
  // The lines are well formed one by one; the fault is that 3 names are announced and 2 follow.
  writeBytes(dir.file("bad"),
             plain.substr(0, header) + "# genes\t3\n# gene\tG1\tG2\n" + plain.substr(header));
  StandardSVM loaded;
  try {
    loaded.readModel(dir.file("bad"));
    ADD_FAILURE() << "loaded";
  } catch (const FatalError &e) {
    EXPECT_EQ(e.status(), ERR_DATA_CORRUPTED);
    // The text stays the general message for the status, while the detail carries the file path
    // and the reader's own cause.
    EXPECT_EQ(e.text(), statusMessage(ERR_DATA_CORRUPTED));
    EXPECT_EQ(e.detail(),
              dir.file("bad") + ": the genes line announces 3 names, the gene lines hold 2");
  }
  // A refused file must not leave the machine marked as holding a model.
  EXPECT_FALSE(loaded.modelReady);
}

// A shape of dim genes whose figures need their 17 digits.
TrainingShape shapeOf(int dim) {
  TrainingShape shape;
  shape.samples = 38;
  shape.valueQuantiles = {-0.1, 5.9, 1.0 / 3, 8.4, 1e300};
  // Gene 0 gets a deviation of exactly 0, the lowest value allowed. For gene 1 the mean is 1 + 1/7
  // and the deviation 0.5 + 1/3.
  for (int g = 0; g < dim; ++g)
    shape.genes.push_back({g + 1.0 / 7, g == 0 ? 0 : 0.5 + g / 3.0});
  return shape;
}

TEST(ModelMetadata, ShapeLinesRoundTripAndSplitAtTheLineLimit) {
  // The cases are no shape at all, a shape that fits one gene-shape line, and 500 genes that need
  // 18 lines.
  struct Case {
    int genes, shapeGenes;
    std::size_t geneShapeLines;
  } cases[] = {{2, 0, 0}, {2, 2, 1}, {1, 1, 1}, {500, 500, 18}};
  for (const Case &c : cases) {
    ModelMetadata metadata;
    for (int g = 0; g < c.genes; ++g)
      metadata.geneNames.push_back(std::string("G").append(std::to_string(g)));
    if (c.shapeGenes > 0)
      metadata.shape = shapeOf(c.shapeGenes);
    ASSERT_EQ(metadataProblem(metadata, c.genes), "");
    const std::vector<std::string> lines = linesOf(formatMetadata(metadata));
    std::size_t shapeLines = 0, geneShapeLines = 0, longest = 0;
    for (const std::string &line : lines) {
      EXPECT_LE(line.size(), 999u);
      longest = std::max(longest, line.size());
      shapeLines += line.starts_with("# shape\t");
      geneShapeLines += line.starts_with("# gene-shape\t");
    }
    EXPECT_EQ(shapeLines, c.shapeGenes > 0 ? 1u : 0u);
    EXPECT_EQ(geneShapeLines, c.geneShapeLines) << c.genes;
    // A 17-digit figure with its point and a leading TAB takes 19 bytes, so a pair takes 38. If
    // the longest line had 961 bytes or fewer, another such pair would still have fitted within
    // 999.
    if (c.geneShapeLines > 1) { // full lines: no room for another pair of 17-digit figures
      EXPECT_GT(longest, 999u - 38);
    }
    ModelMetadata back;
    ASSERT_EQ(readLines(lines, c.genes, &back), "");
    EXPECT_EQ(back.shape, metadata.shape); // bit for bit
  }
  // A shape needs no gene names beside it. The exact text fixes the order: sample count and five
  // quantiles, then mean and deviation for gene after gene.
  ModelMetadata two;
  two.shape = shapeOf(2);
  EXPECT_EQ(linesOf(formatMetadata(two)),
            (std::vector<std::string>{
                "# shape\t38\t-0.1\t5.9\t0.3333333333333333\t8.4\t1e+300",
                "# gene-shape\t0.14285714285714285\t0\t1.1428571428571428\t0.8333333333333333"}));
}

TEST(ModelMetadata, ShapesThatCannotBeWritten) {
  // Each spoil function changes one figure of a valid two-gene shape. The first changes nothing,
  // so its refusal comes from dim alone. Genes are numbered from 1 in messages, so genes[1] is
  // reported as gene 2.
  struct Case {
    int dim;
    void (*spoil)(TrainingShape &);
    std::string problem;
  } cases[] = {
      {3, [](TrainingShape &) {}, "2 gene shapes for a model of 3 genes"},
      {2, [](TrainingShape &s) { s.samples = 0; }, "a training shape of 0 samples"},
      {2, [](TrainingShape &s) { s.valueQuantiles[4] = INFINITY; },
       "a training value quantile that is not finite"},
      {2, [](TrainingShape &s) { s.genes[1].mean = NAN; },
       "the training mean or standard deviation of gene 2 is not a finite number (at least 0 "
       "for the deviation)"},
      {2, [](TrainingShape &s) { s.genes[0].sd = -0.5; },
       "the training mean or standard deviation of gene 1 is not a finite number (at least 0 "
       "for the deviation)"},
  };
  for (const Case &c : cases) {
    ModelMetadata metadata;
    metadata.shape = shapeOf(2);
    c.spoil(metadata.shape);
    EXPECT_EQ(metadataProblem(metadata, c.dim), c.problem);
  }
}

TEST(ModelMetadata, MalformedShapeLinesAreRefused) {
  // A valid shape line, 3 samples and five quantiles, for the cases whose fault lies elsewhere.
  const std::string shape = "# shape\t3\t1\t2\t3\t4\t5";
  // A shape line alone is not enough: the gene-shape lines must add up to the model's 2 genes.
  // Values that do not parse, or an odd number of them, are refused with the line quoted. Values
  // that parse but make no sense, such as a deviation of -1 or a nan quantile, get the same
  // messages as when writing.
  struct Case {
    std::vector<std::string> lines;
    std::string problem;
  } cases[] = {
      {{shape, "# gene-shape\t1\t0"}, "the gene-shape lines hold 1 genes for a model of 2"},
      {{shape}, "the gene-shape lines hold 0 genes for a model of 2"},
      {{"# gene-shape\t1\t0\t1\t0"}, "gene-shape line before the shape line"},
      {{shape, shape}, "a second shape line"},
      {{"# shape\t3\t1\t2\t3\t4"},
       "shape line without a sample count and 5 numbers: # shape\t3\t1\t2\t3\t4"},
      {{"# shape\t0\t1\t2\t3\t4\t5"},
       "shape line without a sample count and 5 numbers: # shape\t0\t1\t2\t3\t4\t5"},
      {{"# shape\t3.5\t1\t2\t3\t4\t5"},
       "shape line without a sample count and 5 numbers: # shape\t3.5\t1\t2\t3\t4\t5"},
      {{shape, "# gene-shape\t1\t0\t1"},
       "gene-shape line without pairs of numbers: # gene-shape\t1\t0\t1"},
      {{shape, "# gene-shape\t1\t0\t1\tx"},
       "gene-shape line without pairs of numbers: # gene-shape\t1\t0\t1\tx"},
      {{shape, "# gene-shape\t1\t0\t1\t-1"},
       "the training mean or standard deviation of gene 2 is not a finite number (at least 0 "
       "for the deviation)"},
      {{"# shape\t3\t1\tnan\t3\t4\t5", "# gene-shape\t1\t0\t1\t0"},
       "a training value quantile that is not finite"},
      {{"# shapes\t3", "# shape 3", "# gene-shapes\t1", "# Shape\t1"}, ""},
  };
  for (const Case &c : cases) {
    ModelMetadata read;
    EXPECT_EQ(readLines(c.lines, 2, &read), c.problem) << c.lines[0];
    if (c.problem.empty()) {
      EXPECT_TRUE(read.shape.empty());
    }
  }
}

// A reader that knows nothing of the shape lines skips them as comment lines: the body after the
// comment lines is the same bytes; this reader takes the shape among other comment lines, and a
// file without the lines reads with no shape.
TEST_F(NamedModelFile, ShapeLinesComeBeforeTheChecksumAndReadBack) {
  const std::string plain = write();
  fixture.svm.trainingShape = shapeOf(2);
  const std::string withShape = write();
  const std::size_t header = plain.find("at C\n") + 5;
  // The shape is the fourth member, after three that stay empty, so lines holds only shape and
  // gene-shape lines.
  const std::string lines = formatMetadata(ModelMetadata{{}, {}, {}, shapeOf(2)});
  EXPECT_EQ(withShape, plain.substr(0, header) + lines + plain.substr(header));
  // The rest of the plain file begins with the checksum line, which shows that the inserted lines
  // come directly before it.
  EXPECT_TRUE(plain.substr(header).starts_with("# crc32\t"));

  // The checksum line is copied from the plain file unchanged and the load below still succeeds,
  // so comment lines may be added here without computing it again.
  writeBytes(dir.file("commented"), plain.substr(0, header) + "# made by hand\n" + lines +
                                        "# shapes\tnot ours\n" + plain.substr(header));
  StandardSVM loaded;
  loaded.readModel(dir.file("commented"));
  EXPECT_EQ(loaded.trainingShape, fixture.svm.trainingShape);
  EXPECT_EQ(loaded.decision(std::vector<double>{1, 1}.data()), 3.5);
  writeBytes(dir.file("plain"), plain);
  loaded.readModel(dir.file("plain"));
  // Loading a file without shape lines into the same machine must clear the shape left by the load
  // before.
  EXPECT_TRUE(loaded.trainingShape.empty());

  // One gene shape is left for a model of 2 genes, which the writer refuses as the reader would.
  fixture.svm.trainingShape.genes.pop_back();
  EXPECT_EQ(fixture.svm.writeModel(dir.file("m"), nullptr, nullptr), ERR_DATA_CORRUPTED);
}

} // namespace
