// Fuzz target: the command's run over a fuzzed model file and a fuzzed expression matrix, in
// process: readExpressionFile, predictSamples, writeResultFile, with FatalError caught as the
// command's main catches it. Input: a 16-bit little-endian length n, then n bytes of model file
// (fewer if the input ends), then the matrix.
// Properties: every failure is a status from the table (20 or 24 here, with the exact text a
// thrown failure carries) and leaves the existing result file as it was; a run that succeeds
// labels every sample 1, 0 or -1 and writes exactly "name<TAB>label<LF>" per sample.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "predict/predict.h"
#include "cli/result_file.h"
#include "common/fatal.h"
#include "expression/reader.h"
#include "support.h"

namespace {

const std::string kOldResult = "an earlier result\t1\n";

struct Labels {
  std::int32_t *data = nullptr;
  ~Labels() { std::free(data); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  const std::size_t modelBytes = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  fuzz::Scratch &scratch = fuzz::scratch();
  const std::string modelPath = scratch.write("model", data + 2, modelBytes);
  const std::string matrixPath =
      scratch.write("matrix", data + 2 + modelBytes, size - 2 - modelBytes);
  const std::string resultPath = scratch.write("result", kOldResult);

  ExpressionMatrix matrix;
  int status = matrix.read(matrixPath.c_str()).code();
  Labels labels;
  if (status == STATUS_OK) {
    try {
      status = predictSamples(modelPath.c_str(), matrix.samples, matrix.nSamples, matrix.nGenes,
                              &labels.data);
    } catch (const FatalError &e) {
      FUZZ_CHECK(e.status() == ERR_DATA_CORRUPTED || e.status() == ERR_UNKNOWN_KERNEL);
      FUZZ_CHECK(!e.text().empty());
      FUZZ_CHECK(e.status() == ERR_UNKNOWN_KERNEL || e.text() == statusMessage(e.status()));
      status = e.status();
    }
  }
  if (status != STATUS_OK) {
    FUZZ_CHECK(fuzz::inTable(status));
    FUZZ_CHECK(status == ERR_DATA_CORRUPTED || status == ERR_UNKNOWN_KERNEL);
    FUZZ_CHECK(fuzz::readFile(resultPath) == kOldResult);
    return 0;
  }

  FUZZ_CHECK(labels.data != nullptr);
  std::string expected;
  for (int i = 0; i < matrix.nSamples; ++i) {
    const std::int32_t label = labels.data[i];
    FUZZ_CHECK(label == 1 || label == 0 || label == -1);
    expected += std::string(matrix.sampleNames[i]) + "\t" + std::to_string(label) + "\n";
  }
  FUZZ_CHECK(writeResultFile(resultPath.c_str(), matrix.sampleNames, labels.data,
                             matrix.nSamples) == STATUS_OK);
  FUZZ_CHECK(fuzz::readFile(resultPath) == expected);
  return 0;
}
