// The names a model file may carry in comment lines after its four header lines, so that a reader
// that knows nothing of them still skips them as comments. Each metadata line is "# ", a keyword,
// then TAB-separated fields, at most 999 bytes before its newline:
//   # genes<TAB>N                      N gene names follow, in the model's dimension order
//   # gene<TAB>NAME<TAB>NAME...        as many names as fit in a line; lines follow in order
//   # classes<TAB>POSITIVE<TAB>NEGATIVE the classes that decision values > 0 and < 0 stand for
//   # probability<TAB>A<TAB>B           Platt's sigmoid of one machine's decision value
//   # shape<TAB>SAMPLES<TAB>Q01<TAB>Q25<TAB>Q50<TAB>Q75<TAB>Q99
//                                      the training data's sample count and the quantiles of all
//                                      its values at kShapeQuantiles; gene-shape lines follow
//   # gene-shape<TAB>MEAN<TAB>SD<TAB>MEAN<TAB>SD...
//                                      one pair per model gene, in dimension order, as many pairs
//                                      as fit in a line; lines follow in order
// What norrigan-train records of the training (model/provenance.h) follows, in this order:
//   # trained-by<TAB>norrigan-train VERSION
//   # setting<TAB>NAME<TAB>VALUE        one line per setting, each name once: kernel (its registry
//                                      name), each kernel parameter as the body stores it, C,
//                                      every machine option whose value differs from its default,
//                                      probability 1 (probabilities fitted), select N (genes kept)
//   # width-from<TAB>HOW                gaussian kernels: command-line, data (the median distance
//                                      between training samples), default or grid
//   # grid<TAB>folds<TAB>K<TAB>C<TAB>C[<TAB>std-dev<TAB>S]<TAB>accuracy<TAB>A
//         <TAB>balanced-accuracy<TAB>B the setting --grid chose and its cross-validated figures
//                                      (fractions of 1); in regression mean-squared-error<TAB>M
//                                      <TAB>r-squared<TAB>R instead of the accuracies
//   # crc32<TAB>HHHHHHHH                the CRC-32 (zlib's and gzip's) of the binary body, every
//                                      byte after the last comment line, as 8 lowercase hex
//                                      digits; writers put it last
// Any other comment line is not metadata and is ignored. Names are non-empty and hold no TAB, CR
// or LF. Numbers are written in their shortest form that reads back to the same double. Writers
// check the names first (metadataProblem); readers feed every comment line to a MetadataReader,
// which is strict about the lines it recognises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "machine/sigmoid.h"
#include "machine/training_shape.h"
#include "model/provenance.h"

struct ModelMetadata {
  std::vector<std::string> geneNames;  // empty, or one per dimension
  std::vector<std::string> classNames; // empty, or positive then negative
  std::vector<Sigmoid> sigmoids = {};  // empty, or one per binary machine of the model
  TrainingShape shape = {};            // empty, or one gene shape per dimension
  ModelProvenance provenance = {};     // empty, or what norrigan-train recorded
};

// Why these names cannot be written as metadata of a model of dim dimensions (a sentence naming
// the culprit), or an empty string when they can. Gene names must be one per dimension and
// unique; class names as many as the model's classes and different. A two-class model's names
// are positive then negative, neither "0" (the label of an exact zero). Sigmoids are one per
// binary machine (machines), with finite a and b. A training shape holds one gene per dimension,
// at least one sample, finite figures and no negative standard deviation. The provenance passes
// provenanceProblem.
std::string metadataProblem(const ModelMetadata &metadata, int dim, int classes = 2,
                            int machines = 1);

// The metadata lines, each ended by a newline; empty when there are no names. The names must pass
// metadataProblem.
std::string formatMetadata(const ModelMetadata &metadata);

// The TAB-separated fields of a metadata line's text; an empty field stays (and is refused by
// the line's reader).
std::vector<std::string> metadataFields(std::string_view text);

// The crc32 line of a body whose CRC-32 is crc, ended by a newline; writers put it last.
std::string formatChecksum(std::uint32_t crc);

// Collects the metadata of one model file from its comment lines (without their newline).
// Its failures are corrupt data (20), the cause saying what is wrong, without the path.
class MetadataReader {
public:
  // A failure for a recognised line that is malformed or out of place.
  Status take(const std::string &line);
  // After the last comment line: a failure when the gene lines did not hold the count announced,
  // or the names do not fit a model of dim dimensions, classes classes and machines binary
  // machines.
  Status finish(int dim, int classes = 2, int machines = 1);

  ModelMetadata metadata;
  std::optional<std::uint32_t> bodyChecksum; // from the crc32 line, when there is one

private:
  Status takeShape(std::string_view fields, const std::string &line);
  Status takeGeneShapes(std::string_view fields, const std::string &line);

  long long announcedGenes_ = -1; // -1 before a "genes" line
  bool shapeLine_ = false;
};
