// One-vs-one model files that store each support vector once: pairs read back deciding bit for bit
// as written, their vectors in one store that every pair points into; the table in either form
// giving every double back; files of the earlier layout (each pair with its own copies) still
// read, and smaller when written again; and hand-made damage refused with one line naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "kernels/dot_family.h"
#include "model/model_fixture.h"
#include "model/one_vs_one.h"
#include "support/bits.h"
#include "support/class_models.h"
#include "support/vectors.h"
#include "trainer/one_vs_one.h"

namespace {

// The table's form byte: after the flags, the code, the class count and the dimension.
int tableForm(const std::string &file) { return file[modelBodyStart(file) + 14]; }

// Four classes of twelve samples in dim genes; with zeros, four values in five are zero. Class c
// has its own genes high, so that every pair trains.
struct FourClasses {
  std::vector<std::vector<double>> rows;
  std::vector<std::vector<SparseEntry>> lists;
  TrainingSet set;
  std::vector<std::string> names{"B", "T", "NK", "Mono"};

  FourClasses(int dim, bool zeros, bool sparse) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (int i = 0; i < 48; ++i) {
      const int c = i % 4;
      std::vector<double> row(static_cast<std::size_t>(dim));
      for (int g = 0; g < dim; ++g) {
        const bool own = g % 4 == c;
        if (zeros && !own && next() < 0.8)
          continue;
        row[static_cast<std::size_t>(g)] = (own ? 2.0 : 0.0) + next() - 0.5;
      }
      rows.push_back(std::move(row));
      set.targets.push_back(c);
    }
    for (const auto &row : rows) {
      std::vector<SparseEntry> &list = lists.emplace_back();
      for (int g = 0; g < dim; ++g)
        if (row[static_cast<std::size_t>(g)] != 0)
          list.push_back({g, row[static_cast<std::size_t>(g)]});
      list.push_back({-1, 0.0});
    }
    set.dim = dim;
    set.sparse = sparse;
    if (sparse)
      set.sparseRows = pointersOf(lists);
    else
      set.dense = pointersOf(rows);
  }
};

// Every pair's decision values for the samples, in pair order.
std::vector<std::vector<double>> pairValues(const ClassModel &model, const FourClasses &data) {
  std::vector<std::vector<double>> values;
  for (const auto &machine : model.machines) {
    std::vector<double> &out = values.emplace_back(data.rows.size());
    if (machine->sparse_mode)
      machine->decisionsSparse(data.set.sparseRows.data(), static_cast<int>(data.rows.size()),
                               out.data());
    else
      machine->decisions(data.set.dense.data(), static_cast<int>(data.rows.size()), out.data());
    // The single decision as well: it walks the stored vectors in groups of its own.
    out.push_back(machine->sparse_mode ? machine->decisionSparse(data.lists[5].data())
                                       : machine->decision(data.rows[5].data()));
  }
  return values;
}

void expectSameBits(const std::vector<std::vector<double>> &a,
                    const std::vector<std::vector<double>> &b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t p = 0; p < a.size(); ++p)
    for (std::size_t s = 0; s < a[p].size(); ++s)
      EXPECT_TRUE(sameBits(a[p][s], b[p][s])) << "pair " << p << " sample " << s;
}

// The read model's pairs own no vectors: each points into the model's store, one row per distinct
// vector, and a vector that two pairs share is the same row in both.
void expectOneStore(const ClassModel &model, std::size_t distinctRows) {
  std::vector<const void *> seen;
  for (const auto &machine : model.machines) {
    EXPECT_TRUE(machine->loadedValues.empty() && machine->loadedEntries.empty());
    for (int i = 0; i < machine->n_sv; ++i) {
      const void *row;
      if (machine->sparse_mode) {
        const SparseEntry *list = machine->sparseExamples[i];
        EXPECT_TRUE(list >= model.sharedEntries.data() &&
                    list < model.sharedEntries.data() + model.sharedEntries.size());
        row = list;
      } else {
        const double *values = machine->denseExamples[i];
        EXPECT_TRUE(values >= model.sharedValues.data() &&
                    values + machine->dim <= model.sharedValues.data() + model.sharedValues.size());
        row = values;
      }
      if (std::find(seen.begin(), seen.end(), row) == seen.end())
        seen.push_back(row);
    }
  }
  EXPECT_EQ(seen.size(), distinctRows);
  if (!model.machines.front()->sparse_mode) {
    EXPECT_EQ(model.sharedValues.size(), distinctRows * model.machines.front()->dim);
  }
}

struct TrainedCase {
  const char *name;
  bool zeros;
  bool sparse;
  const char *kernel;
  int form; // the table form the writer chooses
};

class TrainedPairs : public testing::TestWithParam<TrainedCase> {};

// Trained on four classes, written, read: every pair decides as the trained one did, bit for bit,
// with its sigmoid and the model's names; the file holds each training sample at most once.
TEST_P(TrainedPairs, ReadBackDecidingBitForBitFromOneStore) {
  const TrainedCase &c = GetParam();
  FourClasses data(24, c.zeros, c.sparse);
  MachineSetup setup;
  setup.kernel.name = c.kernel;
  Checked<OneVsOneTraining> trained = trainOneVsOne(setup, data.set, data.names, false);
  ASSERT_TRUE(trained.ok()) << trained.status().cause();
  ClassModel &model = trained->model;
  for (const auto &machine : model.machines)
    machine->n_sv_at_bound = 0; // as a read model has it: the body does not hold it
  model.geneNames.clear();
  for (int g = 0; g < 24; ++g)
    model.geneNames.push_back("G" + std::to_string(g));
  for (std::size_t p = 0; p < model.machines.size(); ++p)
    model.machines[p]->probability = Sigmoid{-1.0 - static_cast<double>(p), 0.125};
  const std::vector<std::vector<double>> before = pairValues(model, data);

  TempDir dir;
  ASSERT_EQ(writeClassModel(dir.file("model"), model), STATUS_OK);
  const std::string file = readBytes(dir.file("model"));
  EXPECT_EQ(tableForm(file), c.form);
  const ClassModel back = readClassModel(dir.file("model"));
  ASSERT_EQ(back.machines.size(), 6u);
  EXPECT_EQ(back.classNames, data.names);
  EXPECT_EQ(back.geneNames, model.geneNames);
  for (std::size_t p = 0; p < 6; ++p) {
    EXPECT_EQ(back.machines[p]->probability, model.machines[p]->probability);
    EXPECT_EQ(back.machines[p]->n_sv, model.machines[p]->n_sv);
  }
  expectSameBits(pairValues(back, data), before);

  // The training set's rows that are support vectors of some pair, each stored once.
  std::vector<const void *> used;
  int summed = 0;
  for (const auto &machine : model.machines) {
    summed += machine->n_sv;
    for (int i = 0; i < machine->n_sv; ++i) {
      const int e = machine->svIndex[i] % machine->nOriginal;
      const void *row = machine->sparse_mode ? static_cast<const void *>(machine->sparseExamples[e])
                                             : static_cast<const void *>(machine->denseExamples[e]);
      if (std::find(used.begin(), used.end(), row) == used.end())
        used.push_back(row);
    }
  }
  EXPECT_LT(used.size(), static_cast<std::size_t>(summed)); // pairs do share vectors here
  expectOneStore(back, used.size());
  // The header still counts the pairs' support vectors.
  EXPECT_NE(file.find("# " + std::to_string(summed) + " support vectors inside\n"),
            std::string::npos);

  // Written again: the same bytes.
  ASSERT_EQ(writeClassModel(dir.file("again"), back), STATUS_OK);
  EXPECT_EQ(readBytes(dir.file("again")), file);

  // The earlier layout holds each pair's copies: it reads to the same values, and written again
  // it shrinks to the same file, its copies found equal by their bytes.
  const std::string earlier = earlierLayoutFile(model, dir.file("scratch"));
  writeBytes(dir.file("earlier"), earlier);
  const ClassModel old = readClassModel(dir.file("earlier"));
  EXPECT_TRUE(old.sharedValues.empty() && old.sharedEntries.empty());
  expectSameBits(pairValues(old, data), before);
  EXPECT_EQ(old.machines[3]->probability, model.machines[3]->probability);
  ASSERT_EQ(writeClassModel(dir.file("shrunk"), old), STATUS_OK);
  EXPECT_EQ(readBytes(dir.file("shrunk")), file);
  EXPECT_LT(file.size(), earlier.size());
}

INSTANTIATE_TEST_SUITE_P(
    FormsAndKernels, TrainedPairs,
    testing::Values(TrainedCase{"dense_rows", false, false, "gaussian", 0},
                    TrainedCase{"mostly_zeros_dense_machines", true, false, "dot", 1},
                    TrainedCase{"mostly_zeros_sparse_machines", true, true, "gaussian", 1},
                    TrainedCase{"no_zeros_sparse_machines", false, true, "dot", 0}),
    [](const testing::TestParamInfo<TrainedCase> &row) { return row.param.name; });

constexpr double kInf = std::numeric_limits<double>::infinity();

double nanWithPayload() {
  const std::uint64_t bits = 0x7ff8000000000123u;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Three hand-made pairs over the same rows or lists (a dot kernel each), the way training leaves
// them: the examples borrowed, svIndex as variable indices.
struct HandMade {
  std::vector<std::unique_ptr<ModelFixture>> pairs;
  ClassModel model;

  HandMade(const std::vector<std::vector<double>> &rows,
           const std::vector<std::vector<SparseEntry>> &lists, int dim) {
    model.classNames = {"A", "B", "C"};
    const std::vector<std::vector<int>> picks = {{0, 1, 1}, {2, 0}, {1}};
    for (const std::vector<int> &pick : picks) {
      auto &f = *pairs.emplace_back(std::make_unique<ModelFixture>());
      std::vector<double> coefs(pick.size(), 0.5);
      if (lists.empty())
        f.dense(rows, pick, coefs, -0.25);
      else
        f.sparse(lists, dim, pick, coefs, -0.25);
      f.use<DotKernel>();
      model.machines.push_back(std::unique_ptr<StandardSVM>(&f.svm));
    }
  }
  ~HandMade() {
    for (auto &machine : model.machines)
      machine.release(); // owned by the fixtures
  }
};

// Row r of the model's pair p, support vector i, as its bytes (dense: dim doubles; sparse: the
// entries before the terminator).
std::string rowBytes(const StandardSVM &svm, int i) {
  const int e = svm.svIndex[i] % svm.nOriginal;
  if (!svm.sparse_mode)
    return std::string(reinterpret_cast<const char *>(svm.denseExamples[e]),
                       static_cast<std::size_t>(svm.dim) * sizeof(double));
  const SparseEntry *list = svm.sparseExamples[e];
  return std::string(reinterpret_cast<const char *>(list),
                     sparseLength(list) * sizeof(SparseEntry));
}

struct ValuesCase {
  const char *name;
  std::vector<std::vector<double>> rows;       // dense machines when lists is empty
  std::vector<std::vector<SparseEntry>> lists; // sparse machines, each ended by -1
  int dim;
  int form;
};

// Every double comes back as its bits: -0.0, a NaN's payload, infinities, subnormals; a sparse
// machine's list keeps an explicit +0.0 and indices beyond the dimension.
TEST(SharedVectors, EveryValueComesBackAsItsBits) {
  const double nan = nanWithPayload(), tiny = 4.9e-324;
  std::vector<double> wide(40, 0.0);
  wide[3] = -0.0;
  wide[17] = nan;
  wide[39] = tiny;
  std::vector<double> wide2(40, 0.0);
  wide2[0] = -kInf;
  const ValuesCase cases[] = {
      {"dense rows", {{-0.0, nan, kInf}, {1.5, -0.0, tiny}, {0.0, 2.0, -3.0}}, {}, 3, 0},
      {"sparse lists of dense rows", {wide, wide2, std::vector<double>(40, 0.0)}, {}, 40, 1},
      {"sparse machines' lists",
       {},
       {{{-5, 1.0}, {0, 0.0}, {2, -0.0}, {7, nan}, {-1, 0}}, {{1, kInf}, {-1, 0}}, {{-1, 0}}},
       3,
       1},
      {"sparse machines' lists as dense rows",
       {},
       {{{0, 1.0}, {1, -0.0}, {2, nan}, {-1, 0}},
        {{0, tiny}, {1, 3.0}, {2, -kInf}, {-1, 0}},
        {{0, 2.0}, {1, 4.0}, {2, 8.0}, {-1, 0}}},
       3,
       0},
  };
  for (const ValuesCase &c : cases) {
    SCOPED_TRACE(c.name);
    HandMade made(c.rows, c.lists, c.dim);
    TempDir dir;
    ASSERT_EQ(writeClassModel(dir.file("model"), made.model), STATUS_OK);
    const std::string file = readBytes(dir.file("model"));
    EXPECT_EQ(tableForm(file), c.form);
    const ClassModel back = readClassModel(dir.file("model"));
    for (std::size_t p = 0; p < 3; ++p) {
      const StandardSVM &written = *made.model.machines[p], &read = *back.machines[p];
      ASSERT_EQ(read.n_sv, written.n_sv);
      for (int i = 0; i < read.n_sv; ++i) {
        EXPECT_EQ(rowBytes(read, i), rowBytes(written, i)) << p << " " << i;
        EXPECT_TRUE(sameBits(read.svCoef[i], written.svCoef[i]));
      }
    }
    // Three distinct vectors; pair 1 lists one twice, which stays one row.
    expectOneStore(back, 3);
    EXPECT_EQ(back.machines[0]->denseExamples == nullptr
                  ? back.machines[0]->sparseExamples[1] == back.machines[0]->sparseExamples[2]
                  : back.machines[0]->denseExamples[1] == back.machines[0]->denseExamples[2],
              true);
  }
}

// A file of two rows of dimension 2 for the pairs of three classes, by hand: the table (dense
// unless told), then three pairs of a dot kernel, each its two rows with coefficients.
struct CraftedFile {
  std::uint8_t regression = 0, sparse = 0;
  std::int32_t code = kOneVsOneSharedCode, classes = 3, dim = 2;
  std::string classesLine = "# classes\tA\tB\tC\n";
  Bytes table = Bytes().u8(0).i32(2).f64(1).f64(2).f64(3).f64(4);
  std::int32_t secondPairRow = 1, firstPairType = 0, firstPairCount = 2;
  std::string bytes() const {
    Bytes b;
    b.text(classesLine).u8(regression).u8(sparse).i32(code).i32(classes).i32(dim).text(table.data);
    for (int p = 0; p < 3; ++p)
      b.i32(p == 0 ? firstPairType : 0)
          .f64(0.5)
          .i32(p == 0 ? firstPairCount : 2)
          .i32(0)
          .f64(1)
          .i32(p == 1 ? secondPairRow : 1)
          .f64(-1);
    return b.data;
  }
};

struct Damage {
  const char *name;
  std::string bytes;
  int status;
  std::string cause; // how the line after "PATH: " starts
};

CraftedFile with(void (*change)(CraftedFile &)) {
  CraftedFile h;
  change(h);
  return h;
}

TEST(SharedVectors, DamagedFilesAreRefusedNamingTheFault) {
  const std::string good = CraftedFile().bytes();
  const Damage rows[] = {
      {"the table cut short", good.substr(0, good.size() - 3 * 40 - 8), ERR_DATA_CORRUPTED,
       "the stored vector count is 2, more than the remaining 24 bytes can hold"},
      {"the last pair cut short", good.substr(0, good.size() - 5), ERR_DATA_CORRUPTED,
       "pair 3's support vector count is 2, more than the remaining 19 bytes can hold"},
      {"a row beyond the table", with([](CraftedFile &h) { h.secondPairRow = 2; }).bytes(),
       ERR_DATA_CORRUPTED, "pair 2, support vector 2: row 2 is not one of the 2 stored vectors"},
      {"a negative row", with([](CraftedFile &h) { h.secondPairRow = -1; }).bytes(),
       ERR_DATA_CORRUPTED, "pair 2, support vector 2: row -1 is not one of the 2 stored vectors"},
      {"a pair's count too big", with([](CraftedFile &h) { h.firstPairCount = 1 << 20; }).bytes(),
       ERR_DATA_CORRUPTED, "pair 1's support vector count is 1048576, more than the remaining"},
      {"a stored vector count too big",
       with([](CraftedFile &h) { h.table = Bytes().u8(0).i32(1 << 24); }).bytes(),
       ERR_DATA_CORRUPTED, "the stored vector count is 16777216, more than the remaining"},
      {"a form byte of 2", with([](CraftedFile &h) { h.table = Bytes().u8(2); }).bytes(),
       ERR_DATA_CORRUPTED, "the vector table's form is 2, not 0 or 1"},
      {"a regression flag", with([](CraftedFile &h) { h.regression = 1; }).bytes(),
       ERR_DATA_CORRUPTED, "the regression flag of a one-vs-one model is 1"},
      {"a sparse flag of 3", with([](CraftedFile &h) { h.sparse = 3; }).bytes(), ERR_DATA_CORRUPTED,
       "the sparse flag is 3, not 0 or 1"},
      {"indices that fall", with([](CraftedFile &h) {
                              h.table =
                                  Bytes().u8(1).i32(2).i32(2).i32(1).f64(1).i32(0).f64(2).i32(0);
                            }).bytes(),
       ERR_DATA_CORRUPTED, "stored vector 1: indices do not rise strictly"},
      {"a dense machine's index beyond its dimension",
       with([](CraftedFile &h) { h.table = Bytes().u8(1).i32(1).i32(1).i32(2).f64(1); }).bytes(),
       ERR_DATA_CORRUPTED, "stored vector 1: an index outside the dimension 2"},
      {"a sparse table too small for its rows", with([](CraftedFile &h) {
                                                  h.dim = 1 << 20;
                                                  h.table = Bytes().u8(1).i32(2).i32(0).i32(0);
                                                }).bytes(),
       ERR_DATA_CORRUPTED,
       "2 stored vectors of dimension 1048576 would take more than 256 times the remaining 128 "
       "bytes"},
      {"two classes", with([](CraftedFile &h) { h.classes = 2; }).bytes(), ERR_DATA_CORRUPTED,
       "a one-vs-one model of 2 classes"},
      {"a classes line of four",
       with([](CraftedFile &h) { h.classesLine = "# classes\tA\tB\tC\tD\n"; }).bytes(),
       ERR_DATA_CORRUPTED, "the classes line does not name the model's classes"},
      {"an unknown code", with([](CraftedFile &h) { h.code = kOneVsOneSharedCode + 1; }).bytes(),
       ERR_UNKNOWN_KERNEL, "kernel type 1936684656 is unknown"},
      {"a pair of an unknown kernel", with([](CraftedFile &h) { h.firstPairType = 99; }).bytes(),
       ERR_UNKNOWN_KERNEL, "kernel type 99 is unknown"},
      {"bytes after the last pair", good + "x", ERR_DATA_CORRUPTED,
       "1 bytes after the model's body"},
  };
  TempDir dir;
  writeBytes(dir.file("model"), good);
  const ClassModel model = readClassModel(dir.file("model"));
  ASSERT_EQ(model.machines.size(), 3u);
  EXPECT_EQ(model.machines[1]->denseExamples[1], model.sharedValues.data() + 2);
  for (const Damage &row : rows) {
    SCOPED_TRACE(row.name);
    writeBytes(dir.file("model"), row.bytes);
    const FatalError e = fatalOf([&] { readClassModel(dir.file("model")); });
    EXPECT_EQ(e.status(), row.status);
    const std::string prefix = dir.file("model") + ": " + row.cause;
    EXPECT_EQ(e.detail().substr(0, prefix.size()), prefix) << e.detail();
    EXPECT_EQ(e.detail().find('\n'), std::string::npos);
  }
  // A sparse machines' dimension beyond the matrix is refused before the table is read.
  writeBytes(dir.file("model"), with([](CraftedFile &h) { h.sparse = 1; }).bytes());
  const FatalError e = fatalOf([&] { readClassModel(dir.file("model"), 1); });
  EXPECT_EQ(e.detail(),
            dir.file("model") + ": the model's dimension 2 exceeds the matrix's 1 gene rows");
}

// Every cut of a written file, in either form of the table, is corrupt with one line.
TEST(SharedVectors, EveryTruncationIsCorrupt) {
  for (bool zeros : {false, true}) {
    FourClasses data(8, zeros, false);
    Checked<OneVsOneTraining> trained = trainOneVsOne(MachineSetup{}, data.set, data.names, false);
    ASSERT_TRUE(trained.ok());
    TempDir dir;
    ASSERT_EQ(writeClassModel(dir.file("model"), trained->model), STATUS_OK);
    const std::string file = readBytes(dir.file("model"));
    EXPECT_EQ(tableForm(file), zeros ? 1 : 0);
    for (std::size_t size = 0; size < file.size(); ++size) {
      writeBytes(dir.file("cut"), file.substr(0, size));
      const FatalError e = fatalOf([&] { readClassModel(dir.file("cut")); });
      EXPECT_EQ(e.status(), ERR_DATA_CORRUPTED) << size << " " << e.detail();
      EXPECT_EQ(e.detail().find('\n'), std::string::npos) << size;
    }
  }
}

// A binary reader stops at the code as at any kernel it does not know.
TEST(SharedVectors, ABinaryReaderStopsAtTheCode) {
  TempDir dir;
  writeBytes(dir.file("model"), CraftedFile().bytes());
  StandardSVM binary;
  const FatalError e = fatalOf([&] { binary.readModel(dir.file("model")); });
  EXPECT_EQ(e.status(), ERR_UNKNOWN_KERNEL);
  EXPECT_FALSE(binary.modelReady);
}

} // namespace
