// norrigan [OPTIONS] ModelFile InputFile ResultFile: labels the samples of an expression matrix
// with a trained SVM model. Reads the matrix, then the model, labels every sample, and only then
// creates the result file, so a failure before that leaves an existing result file untouched.
// Prints nothing on success; on failure prints the status message and exits with the status code.
// The options (cli/options.h) add decision values, a model description, help and the version.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/model_info.h"
#include "cli/options.h"
#include "cli/result_file.h"
#include "common/fatal.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "expression/reader.h"
#include "predict/gene_match.h"
#include "predict/predict.h"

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
// anything is written, with a line saying which.
int refuseResultOverInput(const Options &options) {
  const char *result = options.resultPath;
  if (isStandardStream(result))
    return STATUS_OK;
  for (const auto &[path, what] :
       {std::pair{options.modelPath, "model"}, std::pair{options.inputPath, "matrix"}})
    if (!isStandardStream(path) && sameFile(result, path)) {
      std::fprintf(stderr, "norrigan: result file %s is the %s file\n", result, what);
      return ERR_OPEN_OUTPUT;
    }
  return STATUS_OK;
}

std::string lowerFirst(std::string text) {
  if (!text.empty())
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Cells that are no number are read as C's %lf reads them, as they always were; the run says how
// many there are and where the first stands.
void warnOfNonNumbers(const ExpressionMatrix &matrix) {
  const NonNumberCells &cells = matrix.nonNumbers;
  if (cells.count == 0)
    return;
  char value[32];
  std::snprintf(value, sizeof value, "%g", cells.value);
  const bool one = cells.count == 1;
  warn((withThousands(cells.count) +
        (one ? " cell is not a finite number and was read as C's %lf reads it"
             : " cells are not finite numbers and were read as C's %lf reads them") +
        " (first: line " + std::to_string(cells.line) + ", sample " +
        matrix.sampleNames[cells.sample] + ": '" + cells.text + "', read as " + value + ")")
           .c_str());
}

// The matrix, labelled; the result goes to its file, or to standard output for "-".
int label(const Options &options) {
  ExpressionMatrix matrix;
  if (int status = matrix.read(options.inputPath); status != STATUS_OK) {
    complain(matrix.error.c_str());
    return status;
  }
  warnOfNonNumbers(matrix);
  std::int32_t *labels = nullptr;
  double *values = nullptr;
  MatrixNames names;
  names.rowNames = matrix.rowNames();
  int status = predictSamples(options.modelPath, matrix.samples, matrix.nSamples, matrix.nGenes,
                              &labels, &names, options.values ? &values : nullptr);
  if (!names.problem.empty())
    std::fprintf(stderr, "%s\n", names.problem.c_str());
  std::vector<const char *> classes; // the model's, positive then negative
  for (const std::string &name : names.classNames)
    classes.push_back(name.c_str());
  const char *const *classNames = classes.empty() ? nullptr : classes.data();
  if (status == STATUS_OK)
    status = refuseResultOverInput(options);
  if (status == STATUS_OK) {
    if (isStandardStream(options.resultPath))
      status = writeResultLines(STDOUT_FILENO, matrix.sampleNames, labels, matrix.nSamples,
                                classNames, values);
    else
      status = writeResultFile(options.resultPath, matrix.sampleNames, labels, matrix.nSamples,
                               classNames, values);
    if (status == ERR_OPEN_OUTPUT || status == ERR_FILE_WRITE)
      complain((std::string(options.resultPath) +
                (status == ERR_OPEN_OUTPUT ? ": cannot be created: " : ": cannot be written: ") +
                lowerFirst(std::strerror(errno)))
                   .c_str());
  }
  std::free(labels);
  std::free(values);
  return status;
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
  }
  if (status != STATUS_OK) {
    printStatus(static_cast<std::uint32_t>(status));
    if (status == ERR_BASE_PARAMETER)
      printUsage();
  }
  std::fflush(stdout);
  return status;
}
