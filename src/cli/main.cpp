// norrigan [OPTIONS] ModelFile InputFile ResultFile: labels the samples of an expression matrix
// with a trained SVM model. Reads the matrix, then the model, labels every sample, and only then
// creates the result file, so a failure before that leaves an existing result file untouched.
// Prints nothing on success; on failure prints the status message and exits with the status code.
// The options (cli/options.h) add decision values, a model description, help and the version.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/model_info.h"
#include "cli/options.h"
#include "cli/result_file.h"
#include "common/fatal.h"
#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "common/workers.h"
#include "expression/file_buffer.h"
#include "expression/matrix_stream.h"
#include "expression/reader.h"
#include "norrigan_version.h"
#include "predict/gene_match.h"
#include "predict/missing.h"
#include "predict/predict.h"
#include "predict/probability.h"
#include "predict/stream.h"
#include "predict/vote.h"
#include "machine/machine.h"
#include "model/one_vs_one.h"

namespace {

void printUsage() {
  std::printf("Syntax  :%69s\n", "");
  std::printf("       %s ModelFile IndexFile ResultFile%38s\n", "norrigan", "");
  std::printf("%78s\n", "");
  std::printf("Base Parameters :%61s\n", "");
  std::printf("       ModelFile      : The generated model file created by Zerl%14s\n", "");
  std::printf("       InputFile      : The gene expression file (in zerl2 format) to predict.\n");
  std::printf("       ResultFile     : The output prediction file%28s\n", "");
}

bool isStandardStream(const char *path) { return std::strcmp(path, "-") == 0; }

// A result written over the model or the matrix would destroy an input of the run: refused before
// anything is written, with a line saying which. A matrix read from standard input counts when
// standard input is a file (the result /dev/stdin would replace it).
int refuseResultOverInput(const Options &options) {
  const char *result = options.resultPath;
  if (isStandardStream(result))
    return STATUS_OK;
  if (!isStandardStream(options.modelPath) && sameFile(result, options.modelPath)) {
    std::fprintf(stderr, "norrigan: result file %s is the model file\n", result);
    return ERR_OPEN_OUTPUT;
  }
  if (writesOver(result, options.inputPath)) {
    std::fprintf(stderr, "norrigan: result file %s is the matrix file%s\n", result,
                 isStandardStream(options.inputPath) ? " (standard input)" : "");
    return ERR_OPEN_OUTPUT;
  }
  return STATUS_OK;
}

int refuseStandardOutput() {
  complain(("cannot write to standard output: " + errorText(errno)).c_str());
  return ERR_FILE_WRITE;
}

// Cells that are no number are read as C's %lf reads them, as they always were; the run says how
// many there are and where the first stands.
void warnOfNonNumbers(const NonNumberCells &cells, const char *const *sampleNames) {
  if (cells.count == 0)
    return;
  char value[32];
  std::snprintf(value, sizeof value, "%g", cells.value);
  const bool one = cells.count == 1;
  warn((withThousands(cells.count) +
        (one ? " cell is not a finite number and was read as C's %lf reads it"
             : " cells are not finite numbers and were read as C's %lf reads them") +
        " (first: line " + std::to_string(cells.line) + ", sample " + sampleNames[cells.sample] +
        ": '" + cells.text + "', read as " + value + ")")
           .c_str());
}

// P(positive), P(negative) of each sample, from its decision value.
std::vector<double> twoClassProbabilities(const double *values, int nSamples, Sigmoid sigmoid) {
  std::vector<double> out;
  for (int s = 0; s < nSamples; ++s) {
    const double positive = plattProbability(values[s], sigmoid);
    out.push_back(positive);
    out.push_back(1 - positive);
  }
  return out;
}

// The names of the matrix's samples, for the result lines.
struct Samples {
  const char *const *names;
  int count;
};

// Samples with a missing value of a model gene are labelled NA, and one line says how many; when
// no sample is left to label, that line is the run's failure (20). Without such a sample, cells
// that are no number (of genes the model does not use) are warned of as they always were.
int reportMissing(const NonNumberCells &cells, const MissingValues &missing,
                  const Samples &samples) {
  if (!missing.any()) {
    warnOfNonNumbers(cells, samples.names);
    return STATUS_OK;
  }
  const std::string line = missingValuesLine(missing, samples.names);
  if (missing.count < static_cast<std::size_t>(samples.count)) {
    warn(line.c_str());
    return STATUS_OK;
  }
  complain(line.c_str());
  return ERR_DATA_CORRUPTED;
}

// The result lines, to the result file or to standard output for "-"; refused over an input.
int writeResult(const Options &options, const Samples &samples, const std::int32_t *labels,
                const ResultColumns &columns) {
  if (int status = refuseResultOverInput(options))
    return status;
  if (isStandardStream(options.resultPath))
    return writeResultLines(STDOUT_FILENO, samples.names, labels, samples.count, columns) ==
                   STATUS_OK
               ? STATUS_OK
               : refuseStandardOutput();
  const int status =
      writeResultFile(options.resultPath, samples.names, labels, samples.count, columns);
  if (status == ERR_OPEN_OUTPUT || status == ERR_FILE_WRITE)
    complain((std::string(options.resultPath) +
              (status == ERR_OPEN_OUTPUT ? ": cannot be created: " : ": cannot be written: ") +
              errorText(errno))
                 .c_str());
  return status;
}

int refuseMissingProbabilities() {
  complain("the model holds no probabilities (train it with --probability)");
  return ERR_BASE_PARAMETER;
}

std::vector<const char *> pointersTo(const std::vector<std::string> &names) {
  std::vector<const char *> pointers;
  for (const std::string &name : names)
    pointers.push_back(name.c_str());
  return pointers;
}

// The result of a two-class model: labels, and the values and probabilities when asked for.
int writeSignResult(const Options &options, const Samples &samples, const std::int32_t *labels,
                    const double *values, const std::vector<std::string> &classNames,
                    const std::optional<Sigmoid> &sigmoid, const MissingValues &missing) {
  std::vector<double> probabilities;
  if (options.probabilities) {
    if (!sigmoid)
      return refuseMissingProbabilities();
    probabilities = twoClassProbabilities(values, samples.count, *sigmoid);
  }
  const std::vector<const char *> classes = pointersTo(classNames); // positive, negative
  ResultColumns columns;
  columns.classNames = classes.empty() ? nullptr : classes.data();
  columns.values = options.values ? values : nullptr;
  columns.missing = missing.any() ? missing.samples.data() : nullptr;
  if (options.probabilities) {
    columns.probabilities = probabilities.data();
    columns.probabilityColumns = 2;
  }
  return writeResult(options, samples, labels, columns);
}

// Why the model's genes could not be taken from the matrix: the matrix laid out the other way
// round, when it is, else the genes that match no row (or none).
void reportGeneProblem(const std::string &problem, const std::vector<std::string> &modelGenes,
                       const Samples &columns) {
  if (problem.empty())
    return;
  const std::string turned = genesAsColumnsLine(modelGenes, columns.names, columns.count);
  if (turned.empty())
    std::fprintf(stderr, "%s\n", problem.c_str());
  else
    complain(turned.c_str());
}

// The lines a labelling leaves on standard error, on either road: for a failure, the cells that
// are no number and why the genes did not match; else the samples left without a label (status
// 20 when none is left).
int reportLabelling(int status, const NonNumberCells &cells, const Samples &samples,
                    const std::vector<std::string> &modelGenes, const std::string &problem,
                    const MissingValues &missing) {
  if (status != STATUS_OK)
    warnOfNonNumbers(cells, samples.names);
  reportGeneProblem(problem, modelGenes, samples);
  return status != STATUS_OK ? status : reportMissing(cells, missing, samples);
}

// The samples of a matrix read whole that miss a value of the model's genes.
MissingValues missingIn(const ExpressionMatrix &matrix, const std::vector<std::string> &modelGenes,
                        int dim) {
  return missingModelValues(modelGenes, dim, matrix.rowNames(), matrix.nGenes,
                            matrix.nonNumbers.places, matrix.nSamples);
}

// A two-class model: the sign of each decision value, with values and probabilities when asked.
int labelBySign(const Options &options, const ExpressionMatrix &matrix,
                const StandardSVM &machine) {
  std::int32_t *labels = nullptr;
  double *values = nullptr;
  MatrixNames names;
  names.rowNames = matrix.rowNames();
  const bool needValues = options.values || options.probabilities;
  int status = predictWithMachine(machine, options.modelPath, matrix.samples, matrix.nSamples,
                                  matrix.nGenes, &labels, &names, needValues ? &values : nullptr);
  const Samples samples{matrix.sampleNames, matrix.nSamples};
  const MissingValues missing =
      status == STATUS_OK ? missingIn(matrix, machine.geneNames, machine.dim) : MissingValues{};
  status = reportLabelling(status, matrix.nonNumbers, samples, machine.geneNames, names.problem,
                           missing);
  if (status == STATUS_OK)
    status = writeSignResult(options, samples, labels, values, names.classNames, names.sigmoid,
                             missing);
  std::free(labels);
  std::free(values);
  return status;
}

// The result of a one-vs-one model: class names, and pair values and class probabilities when
// asked for.
int writeVoteResult(const Options &options, const Samples &samples, const ClassModel &model,
                    const VoteResult &result, const MissingValues &missing) {
  if (options.probabilities && !result.hasProbabilities)
    return refuseMissingProbabilities();
  const std::vector<const char *> classes = pointersTo(model.classNames);
  ResultColumns columns;
  columns.classNames = classes.data();
  columns.classIndices = true;
  columns.missing = missing.any() ? missing.samples.data() : nullptr;
  if (options.values) {
    columns.values = result.values.data();
    columns.valueColumns = static_cast<int>(model.machines.size());
  }
  if (options.probabilities) {
    columns.probabilities = result.probabilities.data();
    columns.probabilityColumns = static_cast<int>(model.classNames.size());
  }
  return writeResult(options, samples, result.classes.data(), columns);
}

// A one-vs-one model: the class of the pairs' vote, named, with each pair's decision value and
// each class's probability when asked.
int labelByVote(const Options &options, const ExpressionMatrix &matrix, const ClassModel &model) {
  MatrixNames names;
  names.rowNames = matrix.rowNames();
  const VoteRequest request{options.values, options.probabilities};
  VoteResult result;
  const int status = predictClasses(model, matrix.samples, matrix.nSamples, matrix.nGenes, &names,
                                    request, result);
  const Samples samples{matrix.sampleNames, matrix.nSamples};
  const MissingValues missing =
      status == STATUS_OK ? missingIn(matrix, model.geneNames, model.dim()) : MissingValues{};
  if (const int reported = reportLabelling(status, matrix.nonNumbers, samples, model.geneNames,
                                           names.problem, missing))
    return reported;
  return writeVoteResult(options, samples, model, result, missing);
}

// The most rows a matrix of this many bytes can hold: a sparse model wider than that is refused
// before its vectors are read, as the whole-matrix road refuses one wider than the matrix.
int rowsAtMost(const MatrixStream &stream) {
  return static_cast<int>(std::min<std::size_t>(stream.rowsAtMost(), INT_MAX));
}

// A failed stream is worded by the whole-matrix reader when the text is at hand or the file fits
// in memory, so a broken matrix gets the same line on either road.
bool wholeReadAffordable(const MatrixStream &stream) {
  return stream.inMemory() || stream.fileBytes() <= defaultMaxLength() / 4;
}

// A dense model labels the matrix as it streams by, without holding it as doubles. Nothing when
// the whole-matrix road takes over instead: sparse models, probabilities asked of a model without
// them, and every failure that road words itself (a model that cannot be read, a broken matrix
// whose text is at hand or fits in memory); it then reads the text the stream kept, if any.
std::optional<int> labelStreaming(const Options &options, MatrixStream &stream) {
  if (const int status = stream.open(options.inputPath); status != STATUS_OK)
    return std::nullopt;
  std::optional<ClassModel> model;
  try {
    model.emplace(readClassModel(options.modelPath, rowsAtMost(stream)));
  } catch (const FatalError &) {
    return std::nullopt;
  }
  const bool sparse = std::any_of(model->machines.begin(), model->machines.end(),
                                  [](const auto &machine) { return machine->sparse_mode; });
  if (sparse || (options.probabilities && !allSigmoids(*model)))
    return std::nullopt;
  const StandardSVM &machine = *model->machines.front();
  Workers workers(options.threads);
  StreamRun run;
  VoteResult votes;
  const int status =
      model->oneVsOne() ? voteStream(*model, options.modelPath, stream, workers,
                                     VoteRequest{options.values, options.probabilities}, votes, run)
                        : labelStream(machine, options.modelPath, stream, workers,
                                      options.values || options.probabilities, run);
  if (status != STATUS_OK && run.problem.empty()) {
    if (wholeReadAffordable(stream) && !stream.changed()) // a changed file is not read again
      return std::nullopt;
    complain(stream.error().c_str());
    return status;
  }
  const Samples samples{stream.sampleNames(), stream.nSamples()};
  if (const int reported =
          reportLabelling(status, stream.nonNumbers(), samples,
                          model->oneVsOne() ? model->geneNames : machine.geneNames, run.problem,
                          run.missing))
    return reported;
  if (model->oneVsOne())
    return writeVoteResult(options, samples, *model, votes, run.missing);
  return writeSignResult(options, samples, run.labels.data(), run.values.data(), machine.classNames,
                         machine.probability, run.missing);
}

// The matrix, labelled; the result goes to its file, or to standard output for "-".
int label(const Options &options) {
  ExpressionMatrix matrix;
  {
    MatrixStream stream;
    if (const std::optional<int> status = labelStreaming(options, stream))
      return *status;
    const Status read = stream.inMemory()
                            ? matrix.readText(options.inputPath, stream.releaseText())
                            : matrix.read(options.inputPath);
    if (!read.ok()) {
      complain(read.cause().c_str());
      return read.code();
    }
  }
  // A sparse model's vectors are read only when its dimension fits the matrix.
  const ClassModel model = readClassModel(options.modelPath, matrix.nGenes);
  if (model.oneVsOne())
    return labelByVote(options, matrix, model);
  return labelBySign(options, matrix, *model.machines.front());
}

// What stayed in standard output's buffer goes out; a run that succeeded but could not say so
// (help or a model's description to a full disk) fails with 16 and says why.
int flushStandardOutput(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout))
    return status;
  if (status != STATUS_OK)
    return status;
  refuseStandardOutput();
  printStatus(ERR_FILE_WRITE);
  return ERR_FILE_WRITE;
}

int run(int argc, char **argv) {
  const Options options = parseOptions(argc, argv);
  setQuiet(options.quiet);
  switch (options.action) {
  case Options::Action::help:
    printUsage();
    std::fputs(optionsHelpText(), stdout);
    return STATUS_OK;
  case Options::Action::version:
    std::printf("norrigan %s\n", NORRIGAN_VERSION);
    return STATUS_OK;
  case Options::Action::badOption:
    complain(("unknown option " + options.badArgument + " (see norrigan --help)").c_str());
    return ERR_BASE_PARAMETER;
  case Options::Action::badCount:
  case Options::Action::badValue:
    complain(options.badArgument.c_str());
    return ERR_BASE_PARAMETER;
  case Options::Action::info:
    return printModelInfo(options.modelPath);
  case Options::Action::label:
    break;
  }
  return label(options);
}

} // namespace

int main(int argc, char **argv) {
  holdClosedStandardOutputs();
  int status;
  try {
    status = run(argc, argv);
  } catch (const FatalError &failure) {
    std::fputs(failure.text().c_str(), stdout);
    std::fflush(stdout);
    if (!failure.detail().empty())
      std::fprintf(stderr, "%s\n", failure.detail().c_str());
    return failure.status();
  } catch (const std::bad_alloc &) {
    complain("out of memory");
    status = ERR_OUT_OF_MEMORY;
  } catch (const std::system_error &failure) { // a thread the system would not start
    complain(failure.what());
    status = ERR_OUT_OF_MEMORY;
  }
  if (status != STATUS_OK) {
    printStatus(static_cast<std::uint32_t>(status));
    if (status == ERR_BASE_PARAMETER)
      printUsage();
  }
  return flushStandardOutput(status);
}
