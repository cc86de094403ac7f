// The provenance lines of a model file: their text, the writer's checks and the reader's.
#include "model/provenance.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "common/number_text.h"
#include "common/status.h"
#include "model/model_format.h"
#include "model/model_metadata.h"

namespace {

using model_format::kMaxLineBytes;
// As in the other metadata lines, the TAB is part of the prefix: a longer keyword that merely
// begins the same way does not match, and what follows the prefix is the field text.
constexpr std::string_view kTrainedBy = "# trained-by\t";
constexpr std::string_view kSetting = "# setting\t";
constexpr std::string_view kWidthFrom = "# width-from\t";
constexpr std::string_view kGrid = "# grid\t";

// The one table for both directions: takeWidthFrom looks up the word and widthSourceWord the
// source. WidthSource::none has no entry, as it stands for the absence of a width-from line.
constexpr std::pair<WidthSource, std::string_view> kWidthWords[] = {
    {WidthSource::commandLine, "command-line"},
    {WidthSource::data, "data"},
    {WidthSource::kernelDefault, "default"},
    {WidthSource::grid, "grid"},
};

Status corrupt(const std::string &problem) { return Status(ERR_DATA_CORRUPTED, problem); }

// Why text cannot be a field (what names it), or "".
std::string textProblem(const std::string &what, const std::string &text) {
  if (text.empty())
    return what + " is empty";
  if (text.find_first_of("\t\r\n") != std::string::npos)
    return what + " '" + text + "' holds a TAB or a line break";
  return "";
}

// The whole text as a number of that type, or false.
template <typename T> bool readWhole(const std::string &text, T &value) {
  // Used for folds as well as for doubles, so the type of value decides what is accepted. Text
  // left over after the number makes it fail, as does empty text.
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

// The finite test is there for infinity, which is above 0; NaN would fail the comparison anyway.
bool positiveNumber(double value) { return std::isfinite(value) && value > 0; }
// NaN fails both comparisons and so counts as outside the range.
bool fraction(double value) { return value >= 0 && value <= 1; }

// Why the grid line could not state the choice, or "".
std::string gridProblem(const GridChoice &grid) {
  // Shared by the writer's check and takeGrid, so a choice that breaks these bounds is neither
  // written nor accepted. One fold is refused because cross-validation needs at least one part to
  // train on and another to test.
  if (grid.folds < 2)
    return std::to_string(grid.folds) + " folds, fewer than 2";
  if (!positiveNumber(grid.C))
    return "C " + shortestText(grid.C) + " is not a finite number above 0";
  if (grid.stdDev && !positiveNumber(*grid.stdDev))
    return "std-dev " + shortestText(*grid.stdDev) + " is not a finite number above 0";
  if (!grid.regression && !(fraction(grid.accuracy) && fraction(grid.balancedAccuracy)))
    return "an accuracy outside 0 to 1";
  return "";
}

// The grid line's NAME VALUE pairs in their order.
std::vector<ModelSetting> gridPairs(const GridChoice &grid) {
  // Exactly one kind of figures is added, chosen by regression, which is what wholeChoice demands
  // on reading. The numbers use shortestText, so they read back to the same doubles.
  std::vector<ModelSetting> pairs = {{"folds", std::to_string(grid.folds)},
                                     {"C", shortestText(grid.C)}};
  if (grid.stdDev)
    pairs.push_back({"std-dev", shortestText(*grid.stdDev)});
  if (grid.regression) {
    pairs.push_back({"mean-squared-error", shortestText(grid.meanSquaredError)});
    pairs.push_back({"r-squared", shortestText(grid.rSquared)});
  } else {
    pairs.push_back({"accuracy", shortestText(grid.accuracy)});
    pairs.push_back({"balanced-accuracy", shortestText(grid.balancedAccuracy)});
  }
  return pairs;
}

// Builds the line without its newline for both settingsProblem and formatProvenance, so the length
// checked is the length written.
std::string settingLine(const ModelSetting &setting) {
  return std::string(kSetting) + setting.name + "\t" + setting.value;
}

// A TAB goes before each pair but the first, recognised by the line still being as long as its
// prefix. Five folds with C 1 begin as folds, 5, C, 1, all TAB-separated after the prefix.
std::string gridLine(const GridChoice &grid) {
  std::string line(kGrid);
  for (const ModelSetting &pair : gridPairs(grid))
    line.append(line.size() > kGrid.size() ? "\t" : "").append(pair.name + "\t" + pair.value);
  return line;
}

std::string tooLong(const std::string &what, std::size_t bytes) {
  return what + " of " + std::to_string(bytes) + " bytes is longer than the " +
         std::to_string(kMaxLineBytes) + " a model file line holds";
}

std::string settingsProblem(const std::vector<ModelSetting> &settings) {
  // Holds views into the settings' names, which stay unchanged while the check runs.
  std::unordered_set<std::string_view> names;
  for (const ModelSetting &setting : settings) {
    if (std::string problem = textProblem("a setting's name", setting.name); !problem.empty())
      return problem;
    if (std::string problem = textProblem("setting " + setting.name + "'s value", setting.value);
        !problem.empty())
      return problem;
    // The limit covers the whole line: the prefix takes 10 bytes and the TAB 1, so name and value
    // together may have 988.
    if (const std::size_t bytes = settingLine(setting).size(); bytes > kMaxLineBytes)
      return tooLong("the setting line of " + setting.name, bytes);
    if (!names.insert(setting.name).second)
      return "setting " + setting.name + " is given twice";
  }
  return "";
}

// The grid line's pairs read into a choice: false for a name it does not know, or a name twice.
bool takeGridPair(const std::string &name, const std::string &value, GridChoice &grid,
                  std::unordered_set<std::string> &seen, bool &classification) {
  // The name is recorded before its value is parsed; a failure makes takeGrid drop the whole line,
  // so a recorded name with a bad value does no harm.
  if (!seen.insert(name).second)
    return false;
  double number = 0;
  // folds is parsed in its own field's type, ahead of the shared parse of the other values as
  // double.
  if (name == "folds")
    return readWhole(value, grid.folds);
  if (!readWhole(value, number))
    return false;
  // The figures also mark their kind: accuracies set classification, the regression figures set
  // grid.regression. Both may end up set when a line mixes them, which wholeChoice then refuses.
  if (name == "C")
    grid.C = number;
  else if (name == "std-dev")
    grid.stdDev = number;
  else if (name == "accuracy")
    grid.accuracy = number, classification = true;
  else if (name == "balanced-accuracy")
    grid.balancedAccuracy = number, classification = true;
  else if (name == "mean-squared-error")
    grid.meanSquaredError = number, grid.regression = true;
  else if (name == "r-squared")
    grid.rSquared = number, grid.regression = true;
  else
    return false;
  return true;
}

// Whether the pairs read hold a whole choice of one kind.
bool wholeChoice(const std::unordered_set<std::string> &seen, bool classification,
                 bool regression) {
  const auto has = [&](const char *name) { return seen.count(name) == 1; };
  // Equal flags mean either no figures or figures of both kinds. std-dev is not asked for, because
  // it is optional.
  if (!has("folds") || !has("C") || classification == regression)
    return false;
  return regression ? has("mean-squared-error") && has("r-squared")
                    : has("accuracy") && has("balanced-accuracy");
}

Status takeGrid(std::string_view text, const std::string &line, ModelProvenance &provenance) {
  if (provenance.grid)
    return corrupt("a second grid line");
  const std::vector<std::string> pairs = metadataFields(text);
  GridChoice grid;
  std::unordered_set<std::string> seen;
  bool classification = false;
  // An even count makes pairs[i + 1] valid in the loop. The pairs may come in any order, since
  // they are matched by name.
  bool good = pairs.size() % 2 == 0;
  for (std::size_t i = 0; good && i < pairs.size(); i += 2)
    good = takeGridPair(pairs[i], pairs[i + 1], grid, seen, classification);
  if (!good || !wholeChoice(seen, classification, grid.regression))
    return corrupt("grid line without folds, C, [std-dev,] and accuracy and balanced-accuracy or "
                   "mean-squared-error and r-squared, each a number once: " +
                   line);
  // By now the line is complete and its values are numbers; this adds the bounds, such as at least
  // 2 folds. The choice is stored only after this, so a refused line leaves provenance.grid unset.
  if (std::string problem = gridProblem(grid); !problem.empty())
    return corrupt("grid line with " + problem + ": " + line);
  provenance.grid = grid;
  return Status();
}

Status takeSetting(std::string_view text, const std::string &line, ModelProvenance &provenance) {
  std::vector<std::string> pair = metadataFields(text);
  // Exactly two fields are required, so a value holding a TAB is refused instead of being cut
  // short.
  if (pair.size() != 2 || pair[0].empty() || pair[1].empty())
    return corrupt("setting line without a name and a value: " + line);
  if (provenance.setting(pair[0]))
    return corrupt("a second setting line for " + pair[0] + ": " + line);
  // The strings are moved out of pair, so this has to follow the duplicate check and its message.
  // Appending keeps the file's order, which formatProvenance writes out again.
  provenance.settings.push_back({std::move(pair[0]), std::move(pair[1])});
  return Status();
}

Status takeWidthFrom(std::string_view text, const std::string &line, ModelProvenance &provenance) {
  // none doubles as the mark that no width-from line has been read; the table has no word for it,
  // so a line cannot set it.
  if (provenance.width != WidthSource::none)
    return corrupt("a second width-from line");
  for (const auto &[source, word] : kWidthWords)
    if (text == word) {
      provenance.width = source;
      return Status();
    }
  return corrupt("width-from line without command-line, data, default or grid: " + line);
}

Status takeTrainedBy(std::string_view text, const std::string &line, ModelProvenance &provenance) {
  // Empty means no such line yet. That holds because the next check refuses empty text.
  if (!provenance.trainedBy.empty())
    return corrupt("a second trained-by line");
  if (text.empty() || text.find('\t') != std::string_view::npos)
    return corrupt("trained-by line without one text: " + line);
  provenance.trainedBy = text;
  return Status();
}

} // namespace

// A linear search. The pointer refers into settings, so it must not be kept across a change to
// that vector; null means that the name is absent, which takeSetting uses to detect duplicates.
const std::string *ModelProvenance::setting(std::string_view name) const {
  for (const ModelSetting &each : settings)
    if (each.name == name)
      return &each.value;
  return nullptr;
}

// Returns an empty view for a source without a table entry, such as none; formatProvenance skips
// none before it asks.
std::string_view widthSourceWord(WidthSource source) {
  for (const auto &[each, word] : kWidthWords)
    if (each == source)
      return word;
  return "";
}

// Used before writing and again through metadataProblem in MetadataReader::finish. Absent parts
// pass. The width needs no check, as its words are fixed.
std::string provenanceProblem(const ModelProvenance &provenance) {
  if (!provenance.trainedBy.empty()) {
    if (std::string problem = textProblem("the trained-by text", provenance.trainedBy);
        !problem.empty())
      return problem;
    if (const std::size_t bytes = kTrainedBy.size() + provenance.trainedBy.size();
        bytes > kMaxLineBytes)
      return tooLong("the trained-by line", bytes);
  }
  if (std::string problem = settingsProblem(provenance.settings); !problem.empty())
    return problem;
  if (provenance.grid)
    if (std::string problem = gridProblem(*provenance.grid); !problem.empty())
      return "the grid's choice: " + problem;
  return "";
}

// Absent parts give no line, so an empty provenance gives empty text. The caller has to run
// provenanceProblem first, as neither length nor characters are checked here.
std::string formatProvenance(const ModelProvenance &provenance) {
  std::string text;
  if (!provenance.trainedBy.empty())
    text.append(kTrainedBy).append(provenance.trainedBy).push_back('\n');
  for (const ModelSetting &setting : provenance.settings)
    text.append(settingLine(setting)).push_back('\n');
  if (provenance.width != WidthSource::none)
    text.append(kWidthFrom).append(widthSourceWord(provenance.width)).push_back('\n');
  if (provenance.grid)
    text.append(gridLine(*provenance.grid)).push_back('\n');
  return text;
}

// Three outcomes: no value for a line that is not provenance, a success once it is stored, or a
// failure. MetadataReader::take returns either status at once and tries its own prefixes only when
// there is no value.
std::optional<Status> takeProvenanceLine(const std::string &line, ModelProvenance &provenance) {
  const std::string_view text = line;
  if (text.starts_with(kTrainedBy))
    return takeTrainedBy(text.substr(kTrainedBy.size()), line, provenance);
  if (text.starts_with(kSetting))
    return takeSetting(text.substr(kSetting.size()), line, provenance);
  if (text.starts_with(kWidthFrom))
    return takeWidthFrom(text.substr(kWidthFrom.size()), line, provenance);
  if (text.starts_with(kGrid))
    return takeGrid(text.substr(kGrid.size()), line, provenance);
  return std::nullopt;
}
