// norrigan [OPTIONS] ModelFile InputFile ResultFile: labels the samples of an expression matrix
// with a trained SVM model (predict/labelling.h), and only then creates the result file, so a
// failure before that leaves an existing result file untouched. Prints nothing on success; on
// failure prints the status message and exits with the status code. The options (cli/options.h)
// add decision values, probabilities, a model description, help and the version, and --truth a
// comparison of the labels with known classes (cli/evaluation.h) once the result is written.
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "cli/diagnostics.h"
#include "cli/evaluation.h"
#include "cli/model_info.h"
#include "cli/options.h"
#include "cli/result_file.h"
#include "common/failure.h"
#include "common/fatal.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "norrigan_version.h"
#include "predict/labelling.h"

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

int refuseStandardOutput() {
  complain(("cannot write to standard output: " + errorText(errno)).c_str());
  return ERR_FILE_WRITE;
}

// A failure's cause line, as it stands, and its status.
int report(const Status &failure) {
  if (!failure.cause().empty())
    std::fprintf(stderr, "%s\n", failure.cause().c_str());
  return failure.code();
}

// The matrix, labelled; the result goes to its file, or to standard output for "-". With --truth
// the labels are then compared with the known classes: the decision values, and the
// probabilities a model holds, are computed for that even when the result does not show them,
// and LABELS is read before the result is written, so a labels file that cannot be read leaves
// the old result in place.
int label(const Options &options) {
  const bool evaluate = options.truthPath != nullptr;
  if (evaluate)
    if (Status refused = refuseOutputsOverInputs(options); !refused.ok())
      return report(refused);
  LabellingRequest request;
  request.modelPath = options.modelPath;
  request.matrixPath = options.inputPath;
  request.values = options.values || evaluate;
  request.probabilities = options.probabilities || evaluate;
  request.probabilitiesWhenHeld = !options.probabilities;
  request.threads = options.threads;
  request.imputeMean = options.imputeMean;
  request.domainCheck = options.domainCheck;
  request.warn = [](const std::string &text) { warn(text.c_str()); };
  const Checked<LabelledMatrix> labelled = labelMatrix(request);
  if (!labelled.ok())
    return report(labelled.status());
  if (!evaluate)
    return report(writeResult(options, labelled.value()));
  const auto truth = readTruth(options.truthPath, labelled->sampleNames,
                               [](const std::string &text) { warn(text.c_str()); });
  if (!truth.ok())
    return report(truth.status());
  if (Status written = writeResult(options, labelled.value()); !written.ok())
    return report(written);
  return report(reportEvaluation(options, labelled.value(), truth.value(), NORRIGAN_VERSION));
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
    std::fputs(optionsHelpText().c_str(), stdout);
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
    return report(printModelInfo(options.modelPath));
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
