/*
 * Checks gene and class names, writes them as tagged comment lines of a model file and reads such
 * lines back. The writer and the reader share the three prefixes, and the writer relies on names
 * that have passed metadataProblem. MetadataReader gathers names line by line through take; finish
 * then compares them with the announced count and runs the same metadataProblem, so a file is held
 * to the rules its names had to meet before writing.
 */
#include "svm/model_metadata.h"

#include <charconv>
#include <unordered_map>

namespace {

constexpr std::size_t kMaxLineBytes = 999; // before the newline, as for every comment line
constexpr std::string_view kGenes = "# genes\t";
// The closing TAB keeps this prefix from matching a genes line.
constexpr std::string_view kGene = "# gene\t";
constexpr std::string_view kClasses = "# classes\t";

std::string quoted(const std::string &name) { return "'" + name + "'"; }

// Why name cannot be a field of a line that starts with prefix, or an empty string.
std::string nameProblem(const std::string &what, const std::string &name, std::string_view prefix) {
  if (name.empty())
    return what + " is empty";
  if (name.find_first_of("\t\r\n") != std::string::npos)
    return what + " " + quoted(name) + " holds a TAB or a line break";
  // A name must fit on a line by itself: after the 7 bytes of the gene prefix, 992 remain.
  if (name.size() > kMaxLineBytes - prefix.size())
    return what + " of " + std::to_string(name.size()) + " bytes is longer than the " +
           std::to_string(kMaxLineBytes - prefix.size()) + " a model file line holds";
  return "";
}

std::string genesProblem(const std::vector<std::string> &genes, int dim) {
  if (genes.empty())
    return "";
  if (genes.size() != static_cast<std::size_t>(dim))
    return std::to_string(genes.size()) + " gene names for a model of " + std::to_string(dim) +
           " genes";
  // The keys are views into genes, which must stay unchanged while the map lives; the values are
  // indexes from 0, reported as rows from 1.
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t g = 0; g < genes.size(); ++g) {
    if (std::string problem = nameProblem("gene name", genes[g], kGene); !problem.empty())
      return problem;
    if (auto [it, inserted] = seen.emplace(genes[g], g); !inserted)
      return "gene " + quoted(genes[g]) + " is named twice (rows " +
             std::to_string(it->second + 1) + " and " + std::to_string(g + 1) + ")";
  }
  return "";
}

std::string classesProblem(const std::vector<std::string> &classes) {
  if (classes.empty())
    return "";
  if (classes.size() != 2)
    return std::to_string(classes.size()) + " class names where a model has two";
  for (const std::string &name : classes) {
    if (std::string problem = nameProblem("class name", name, kClasses); !problem.empty())
      return problem;
    if (name == "0")
      return "class name '0' would read as the label of an exact zero";
  }
  if (classes[0] == classes[1])
    return "both classes are named " + quoted(classes[0]);
  // Each name may fit alone while the pair does not: prefix 10, TAB 1, so both together may take
  // 988 bytes.
  if (kClasses.size() + classes[0].size() + 1 + classes[1].size() > kMaxLineBytes)
    return "class names too long for a model file line of 999 bytes";
  return "";
}

// The TAB-separated fields of text; an empty field stays (and is refused by the caller).
std::vector<std::string> fields(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t tab = text.find('\t');
    // Without a TAB, substr takes all the rest, so empty text yields one empty field.
    out.emplace_back(text.substr(0, tab));
    if (tab == std::string_view::npos)
      return out;
    text.remove_prefix(tab + 1);
  }
}

} // namespace

std::string metadataProblem(const ModelMetadata &metadata, int dim) {
  if (std::string problem = genesProblem(metadata.geneNames, dim); !problem.empty())
    return problem;
  return classesProblem(metadata.classNames);
}

// Needs metadata that metadataProblem accepts: a non-empty classNames is read at index 1, and no
// name is split to fit.
std::string formatMetadata(const ModelMetadata &metadata) {
  std::string text;
  if (!metadata.geneNames.empty()) {
    text.append(kGenes).append(std::to_string(metadata.geneNames.size())).push_back('\n');
    std::string line(kGene);
    for (const std::string &name : metadata.geneNames) {
      const bool first = line.size() == kGene.size();
      // The 1 counts the joining TAB: a line of 990 bytes still takes a name of 8, while one of 9
      // starts a new line. The first name skips the test, since one of 992 bytes would count as
      // 1000 and leave a gene line without names.
      if (!first && line.size() + 1 + name.size() > kMaxLineBytes) {
        text.append(line).push_back('\n');
        line = kGene;
      }
      if (line.size() > kGene.size())
        line.push_back('\t');
      line += name;
    }
    text.append(line).push_back('\n');
  }
  if (!metadata.classNames.empty())
    text.append(kClasses)
        .append(metadata.classNames[0])
        .append("\t")
        .append(metadata.classNames[1])
        .push_back('\n');
  return text;
}

// Lines with other prefixes are ignored. A problem stays set, so later calls also return false.
bool MetadataReader::take(const std::string &line) {
  const std::string_view text = line;
  if (text.starts_with(kGenes)) {
    const std::string_view count = text.substr(kGenes.size());
    long long n = -1;
    // Parsing stops at the first non-digit, so the end check is what refuses "12x".
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (announcedGenes_ >= 0)
      problem = "model file: a second genes line";
    else if (error != std::errc() || end != count.data() + count.size() || n < 0)
      problem = "model file: genes line without a count: " + line;
    else
      announcedGenes_ = n;
  } else if (text.starts_with(kGene)) {
    if (announcedGenes_ < 0)
      problem = "model file: gene line before the genes line";
    for (std::string &name : fields(text.substr(kGene.size())))
      metadata.geneNames.push_back(std::move(name));
  } else if (text.starts_with(kClasses)) {
    if (!metadata.classNames.empty())
      problem = "model file: a second classes line";
    // The number of fields is checked only in finish, through classesProblem.
    metadata.classNames = fields(text.substr(kClasses.size()));
  }
  return problem.empty();
}

// An announced 0 with no names passes the first comparison and needs its own refusal, as
// formatMetadata omits the genes line then.
bool MetadataReader::finish(int dim) {
  const std::size_t names = metadata.geneNames.size();
  if (announcedGenes_ >= 0 && names != static_cast<std::size_t>(announcedGenes_))
    problem = "model file: the genes line announces " + std::to_string(announcedGenes_) +
              " names, the gene lines hold " + std::to_string(names);
  else if (announcedGenes_ == 0)
    problem = "model file: the genes line announces no names";
  else if (std::string found = metadataProblem(metadata, dim); !found.empty())
    problem = "model file: " + found;
  return problem.empty();
}
