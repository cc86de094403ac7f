// Writes the seed corpus of every fuzz target into DIR/<target>/, with the library's own writers:
// a few small matrices, models of every kernel type in both storage forms (and one naming its
// genes and classes), one-vs-one models (their table of vectors in both forms, for dense and for
// sparse machines, and one in the earlier layout), example sets of each variant with and without
// targets, and model-and-matrix pairs for the command.
//   make_seeds DIR
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/sparse.h"
#include "common/status.h"
#include "examples/example_files.h"
#include "expression/writer.h"
#include "kernels/registry.h"
#include "support/class_models.h"
#include "support/files.h"
#include "support/models.h"
#include "machine/machine.h"
#include "model/model_metadata.h"

namespace {

void check(bool ok, const std::string &what) {
  if (!ok) {
    std::fprintf(stderr, "make_seeds: %s\n", what.c_str());
    std::exit(1);
  }
}

class Corpus {
public:
  Corpus(std::string root, std::string target) : dir_(std::move(root) + "/" + target) {
    ::mkdir(dir_.c_str(), 0755);
  }
  // The path of the next seed.
  std::string next() { return dir_ + "/seed-" + std::to_string(n_++); }
  void add(const std::string &bytes) { writeFile(next(), bytes); }

private:
  std::string dir_;
  int n_ = 0;
};

// Matrices: samples[k][g] over the given names; a null gene name is a control row, left out.
struct Matrix {
  std::vector<std::string> samples;
  std::vector<const char *> genes;
  std::vector<std::vector<double>> values; // values[k][g]
};

std::string matrixBytes(const Matrix &m, const std::string &scratch) {
  std::vector<const char *> sampleNames;
  std::vector<const double *> columns;
  for (std::size_t k = 0; k < m.samples.size(); ++k) {
    sampleNames.push_back(m.samples[k].c_str());
    columns.push_back(m.values[k].data());
  }
  check(writeExpressionFile(scratch.c_str(), columns.data(), sampleNames.data(), m.genes.data(),
                            static_cast<int>(m.samples.size()),
                            static_cast<int>(m.genes.size())) == STATUS_OK,
        "writeExpressionFile");
  return readFile(scratch);
}

std::vector<Matrix> matrices() {
  return {
      {{"S1", "S2"}, {"G1", "G2"}, {{1, 3}, {2, 4.25}}},
      {{"POS", "NEG", "ZERO"}, {"G1", "G2", "G3"}, {{2.5, 7, 1}, {-0.1, 7, 1}, {0, 7, 1}}},
      {{"A"}, {"g", "h", "i", "j"}, {{1e-7, -1e6, 123.456789, 0.5}}},
  };
}

// Hand-written matrices for the shapes a writer never makes.
const char *const kTextMatrices[] = {
    "Gene\tS1\tS2\r\nG1\t1\t2\r\nAFFX-BioB\t9\t9\r\nG3\t5\t6",
    "\tS1\n\nG1\tNA\n\rG2\t1.5e3\nG3\t2 x\n",
    "Gene\tA\tB\nAFFX\t-0x1p3\tinf\naffx-1\tnan\t  .5\n",
    "\nG1\nG2\n",
};

// A model as tests write them (support/models.h), with one support vector at C.
std::string modelBytes(const TestModel &model, const std::string &scratch,
                       const ModelMetadata &names = {}) {
  const TestModelExtras extras{model.svs.empty() ? 0 : 1, names.geneNames, names.classNames};
  check(writeTestModel(scratch, model, extras) == STATUS_OK, "writeModel");
  return readFile(scratch);
}

std::vector<TestModel> models() {
  // Parameters away from the defaults, by type code; a kernel without an entry keeps its defaults.
  const std::map<int, KernelParameters> chosen = {
      {1, {2, 0.5, 1.0}}, {2, {1.5}}, {3, {0.25, -1.0}}, {4, {std::string("2.5")}}};
  std::vector<TestModel> all;
  for (const KernelKind &kind : kernelKinds()) {
    const auto it = chosen.find(kind.type);
    const KernelParameters parameters = it == chosen.end() ? KernelParameters{} : it->second;
    for (bool sparse : {false, true})
      all.push_back(
          {kind.type, parameters, sparse, 3, 0.25, {{1, 0, 2}, {0, -1.5, 0}}, {0.75, -1}});
  }
  all.push_back({0, {}, false, 0, -1, {}, {}}); // no support vectors: the bias alone
  return all;
}

// One-vs-one models of three classes whose pairs share rows: dense rows, rows mostly of zeros
// (stored as sparse lists) for dense and for sparse machines, lists without zeros of sparse
// machines (stored as dense rows), then the first in the earlier layout. The first names its genes
// and has probabilities.
std::vector<std::string> classModelSeeds(const std::string &scratch) {
  const std::vector<std::vector<double>> full = {{1, -2, 0.5}, {0.25, 3, -1}, {-4, 1.5, 2}};
  const std::vector<std::vector<double>> sparse = {
      {0, 0, 1.5, 0, 0, 0, 0, -0.0}, {2, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, -1, 0, 0.5, 0}};
  struct Seed {
    const std::vector<std::vector<double>> &rows;
    bool sparse;
    int kernelType;
    KernelParameters parameters;
  };
  const Seed seeds[] = {{full, false, 2, {1.5}},
                        {sparse, false, 0, {}},
                        {sparse, true, 1, {2, 0.5, 1.0}},
                        {full, true, 0, {}}};
  std::vector<std::string> bytes;
  for (const Seed &seed : seeds) {
    const bool first = bytes.empty();
    HandMadeClasses made(seed.rows, seed.sparse, seed.kernelType, seed.parameters, first);
    if (first)
      made.model.geneNames = {"G1", "G2", "G3"};
    check(writeClassModel(scratch, made.model) == STATUS_OK, "writeClassModel");
    bytes.push_back(readFile(scratch));
    if (first) {
      const std::string earlier = earlierLayoutFile(made.model, scratch);
      check(!earlier.empty(), "the earlier layout");
      bytes.push_back(earlier);
    }
  }
  return bytes;
}

// A two-byte length, the model, then the matrix: the command target's input.
std::string pair(const std::string &model, const std::string &matrix) {
  std::string bytes;
  bytes += static_cast<char>(model.size() & 0xff);
  bytes += static_cast<char>((model.size() >> 8) & 0xff);
  return bytes + model + matrix;
}

void exampleSeeds(const std::string &root, bool sparse, bool binary, const std::string &scratch) {
  Corpus corpus(root, std::string("examples_") + (sparse ? "sparse_" : "dense_") +
                          (binary ? "binary" : "text"));
  const std::vector<std::vector<double>> rows = {{1, 2, 0}, {0, -3.25, 1e-7}, {0, 0, 0}};
  const std::vector<double> targets = {1, -1, 0.5};
  std::vector<const double *> dense;
  std::vector<std::vector<SparseEntry>> lists(rows.size());
  std::vector<const SparseEntry *> sparseRows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    dense.push_back(rows[i].data());
    for (std::size_t k = 0; k < rows[i].size(); ++k)
      if (rows[i][k] != 0)
        lists[i].push_back({static_cast<std::int32_t>(k), rows[i][k]});
    lists[i].push_back({-1, 0.0});
    sparseRows.push_back(lists[i].data());
  }
  for (bool withTargets : {false, true})
    for (std::int32_t count : {0, 1, 3}) {
      if (sparse)
        writeSparseExamples(scratch, sparseRows.data(), targets.data(), count, 3, binary, 0,
                            withTargets);
      else
        writeDenseExamples(scratch, dense.data(), targets.data(), count, 3, binary, 0, withTargets);
      corpus.add(readFile(scratch));
    }
}

} // namespace

int main(int argc, char **argv) {
  check(argc == 2, "usage: make_seeds DIR");
  const std::string root = argv[1];
  ::mkdir(root.c_str(), 0755);
  const std::string scratch = root + "/.scratch";

  Corpus expression(root, "expression_reader");
  std::vector<std::string> matrixSeeds;
  for (const Matrix &m : matrices())
    matrixSeeds.push_back(matrixBytes(m, scratch));
  for (const char *text : kTextMatrices)
    matrixSeeds.push_back(text);
  for (const std::string &bytes : matrixSeeds)
    expression.add(bytes);
  // The same matrices behind a first byte that chooses workers, rows per block and title length.
  Corpus stream(root, "matrix_stream");
  for (std::size_t i = 0; i < matrixSeeds.size(); ++i)
    stream.add(std::string(1, static_cast<char>(i * 37)) + matrixSeeds[i]);

  Corpus model(root, "model_reader");
  std::vector<std::string> modelSeeds;
  for (const TestModel &m : models())
    modelSeeds.push_back(modelBytes(m, scratch));
  for (const std::string &bytes : modelSeeds)
    model.add(bytes);
  // Gene and class names in the comment lines.
  model.add(modelBytes(models()[0], scratch, {{"G1", "AFFX-C", "G3"}, {"ALL", "AML"}}));
  const std::vector<std::string> classSeeds = classModelSeeds(scratch);
  for (const std::string &bytes : classSeeds)
    model.add(bytes);

  Corpus command(root, "command");
  for (const std::string &m : modelSeeds)
    command.add(pair(m, matrixSeeds[1]));
  command.add(pair(modelSeeds[0], matrixSeeds[0])); // fewer genes than the model's dimension
  command.add(pair(modelSeeds[0], kTextMatrices[0]));
  command.add(pair(classSeeds[0], matrixSeeds[1])); // one-vs-one, its genes named G1 … G3

  for (bool sparse : {false, true})
    for (bool binary : {false, true})
      exampleSeeds(root, sparse, binary, scratch);
  std::remove(scratch.c_str());
  return 0;
}
