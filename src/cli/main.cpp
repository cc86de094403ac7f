// norrigan ModelFile InputFile ResultFile: labels the samples of an expression matrix with a
// trained SVM model. Reads the matrix, then the model, labels every sample, and only then creates
// the result file, so a failure before that leaves an existing result file untouched. Prints
// nothing on success; on failure prints the status message and exits with the status code.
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

// A result written over the model or the matrix would destroy an input of the run: refused before
// anything is written, with a line saying which.
int refuseResultOverInput(char **argv) {
  const char *result = argv[3];
  for (const auto &[path, what] : {std::pair{argv[1], "model"}, std::pair{argv[2], "matrix"}})
    if (sameFile(result, path)) {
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

int run(int argc, char **argv) {
  if (argc != 4)
    return ERR_BASE_PARAMETER;
  ExpressionMatrix matrix;
  if (int status = matrix.read(argv[2]); status != STATUS_OK) {
    complain(matrix.error.c_str());
    return status;
  }
  warnOfNonNumbers(matrix);
  std::int32_t *labels = nullptr;
  MatrixNames names;
  names.rowNames = matrix.rowNames();
  int status =
      predictSamples(argv[1], matrix.samples, matrix.nSamples, matrix.nGenes, &labels, &names);
  if (!names.problem.empty())
    std::fprintf(stderr, "%s\n", names.problem.c_str());
  std::vector<const char *> classes; // the model's, positive then negative
  for (const std::string &name : names.classNames)
    classes.push_back(name.c_str());
  if (status == STATUS_OK)
    status = refuseResultOverInput(argv);
  if (status == STATUS_OK) {
    status = writeResultFile(argv[3], matrix.sampleNames, labels, matrix.nSamples,
                             classes.empty() ? nullptr : classes.data());
    if (status == ERR_OPEN_OUTPUT || status == ERR_FILE_WRITE)
      complain((std::string(argv[3]) +
                (status == ERR_OPEN_OUTPUT ? ": cannot be created: " : ": cannot be written: ") +
                lowerFirst(std::strerror(errno)))
                   .c_str());
  }
  std::free(labels);
  return status;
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
