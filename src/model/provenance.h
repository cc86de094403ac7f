// What a model written by norrigan-train records of its training (its provenance): the lines
// trained-by, setting, width-from and grid, whose format model/model_metadata.h gives with the
// other metadata lines. They come after the others and before the crc32 line, so that readers
// that know nothing of them skip them, and the body (and its crc32 line) is the same with or
// without them. A model without them (every model of earlier versions, models from example files)
// has an empty provenance; the reader is strict about their form, not about the names a setting
// may have, so that a later version's settings still read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

class StandardSVM;

// The setting that --grid chose and how it fared.
struct GridChoice {
  int folds = 0;
  double C = 0;
  std::optional<double> stdDev; // when the grid searched widths
  bool regression = false;
  double accuracy = 0;         // classification: right over all, 0 to 1
  double balancedAccuracy = 0; // classification: 0 to 1
  double meanSquaredError = 0; // regression
  double rSquared = 0;         // regression
  bool operator==(const GridChoice &) const = default;
};

enum class WidthSource { none, commandLine, data, kernelDefault, grid };

struct ModelSetting {
  std::string name;
  std::string value;
  bool operator==(const ModelSetting &) const = default;
};

struct ModelProvenance {
  std::string trainedBy;              // "norrigan-train VERSION"; empty: no trained-by line
  std::vector<ModelSetting> settings; // in the file's order
  WidthSource width = WidthSource::none;
  std::optional<GridChoice> grid;

  bool empty() const {
    return trainedBy.empty() && settings.empty() && width == WidthSource::none && !grid;
  }
  // The value of the setting of that name, or nullptr.
  const std::string *setting(std::string_view name) const;
  bool operator==(const ModelProvenance &) const = default;
};

// The word of a width-from line ("command-line", "data", "default", "grid"); "" for none.
std::string_view widthSourceWord(WidthSource source);

// Why the provenance cannot be written (a sentence naming the culprit), or "" when it can: texts
// empty or holding a TAB, CR or LF, a line longer than a model file holds, a setting named twice, a
// grid choice that its line could not state (fewer than 2 folds, C or a width not a finite number
// above 0, an accuracy outside 0 to 1).
std::string provenanceProblem(const ModelProvenance &provenance);

// The provenance lines, each ended by a newline; empty for an empty provenance.
std::string formatProvenance(const ModelProvenance &provenance);

// Takes a comment line (without its newline) into provenance when it is a provenance line:
// nullopt when it is not one, else its status (corrupt data, 20, naming the line, for a malformed
// line or a second one of a kind).
std::optional<Status> takeProvenanceLine(const std::string &line, ModelProvenance &provenance);

// Writes the machine's model as StandardSVM::writeModel does (the same statuses), with the
// provenance lines before the crc32 line; an empty provenance writes the same bytes as writeModel.
int writeModel(const StandardSVM &machine, const std::string &path,
               const ModelProvenance &provenance);
