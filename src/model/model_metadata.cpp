/*
 * Turns a model's names, probability sigmoids, training shape and provenance into comment lines
 * and reads them back. A writer checks with metadataProblem, builds the text with formatMetadata
 * and appends the formatChecksum line itself. A reader passes the comment lines to
 * MetadataReader::take in file order, which refuses what one line or its place shows to be wrong,
 * then calls finish once for what needs all the lines: counts, and the fit to the model's
 * dimension, classes and machines. Because finish runs metadataProblem too, both directions apply
 * the same rules to names and figures.
 */
#include "model/model_metadata.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "common/number_text.h"
#include "common/status.h"
#include "model/model_format.h"

namespace {

using model_format::kMaxLineBytes;
// Each prefix ends in its TAB, so "# genes" and "# gene-shape" lines do not match kGene and the
// order of the tests in take does not matter for them. The same constants serve writing and
// reading, and their sizes count towards the line limit.
constexpr std::string_view kGenes = "# genes\t";
constexpr std::string_view kGene = "# gene\t";
constexpr std::string_view kClasses = "# classes\t";
constexpr std::string_view kProbability = "# probability\t";
constexpr std::string_view kChecksum = "# crc32\t";
constexpr std::string_view kShape = "# shape\t";
constexpr std::string_view kGeneShape = "# gene-shape\t";

std::string quoted(const std::string &name) { return "'" + name + "'"; }

Status corrupt(const std::string &problem) { return Status(ERR_DATA_CORRUPTED, problem); }

// Why name cannot be a field of a line that starts with prefix, or an empty string.
std::string nameProblem(const std::string &what, const std::string &name, std::string_view prefix) {
  if (name.empty())
    return what + " is empty";
  if (name.find_first_of("\t\r\n") != std::string::npos)
    return what + " " + quoted(name) + " holds a TAB or a line break";
  // The prefix shares the line with the name: "# gene" and its TAB take 7 of the 999 bytes, so a
  // gene name may have up to 992. This ensures that formatMetadata can put any accepted name on a
  // line of its own.
  if (name.size() > kMaxLineBytes - prefix.size())
    return what + " of " + std::to_string(name.size()) + " bytes is longer than the " +
           std::to_string(kMaxLineBytes - prefix.size()) + " a model file line holds";
  return "";
}

// An empty list passes because gene names are optional. Otherwise the count is compared first,
// then each name is checked in row order, so the message names the earliest offending row.
std::string genesProblem(const std::vector<std::string> &genes, int dim) {
  if (genes.empty())
    return "";
  if (genes.size() != static_cast<std::size_t>(dim))
    return std::to_string(genes.size()) + " gene names for a model of " + std::to_string(dim) +
           " genes";
  // The keys are views into genes, which outlives the map, so no name is copied. The stored index
  // lets the message give both rows, counted from 1.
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

std::string countWord(int count) { return count == 2 ? "two" : std::to_string(count); }

std::string classesProblem(const std::vector<std::string> &classes, int count) {
  if (classes.empty())
    return "";
  if (classes.size() != static_cast<std::size_t>(count))
    return std::to_string(classes.size()) + " class names where a model has " + countWord(count);
  // Unlike gene names, all class names must share one line, so its length is summed: prefix, one
  // TAB between neighbours, then the names. Two classes start at 10 + 1 = 11 bytes, which leaves
  // 988 for both names together.
  std::size_t lineBytes = kClasses.size() + classes.size() - 1;
  for (const std::string &name : classes) {
    if (std::string problem = nameProblem("class name", name, kClasses); !problem.empty())
      return problem;
    // Only a two-class model labels an exact zero as 0.
    if (name == "0" && count == 2)
      return "class name '0' would read as the label of an exact zero";
    lineBytes += name.size();
  }
  // Comparing each pair is quadratic, but the count already equals the model's number of classes.
  // The inner loop starts at i + 1, so a name is not compared with itself.
  for (std::size_t i = 0; i < classes.size(); ++i)
    for (std::size_t j = i + 1; j < classes.size(); ++j)
      if (classes[i] == classes[j])
        return (count == 2 ? "both classes are named " : "two classes are named ") +
               quoted(classes[i]);
  if (lineBytes > kMaxLineBytes)
    return "class names too long for a model file line of " + std::to_string(kMaxLineBytes) +
           " bytes";
  return "";
}

// Sigmoids are all or nothing: none, or exactly one per binary machine. A three-class one-vs-one
// model has 3 pairs and so needs 3. The finite check also matters on reading, since
// std::from_chars accepts "inf" and "nan" as numbers.
std::string sigmoidsProblem(const std::vector<Sigmoid> &sigmoids, int machines) {
  if (sigmoids.empty())
    return "";
  if (sigmoids.size() != static_cast<std::size_t>(machines))
    return std::to_string(sigmoids.size()) + " probability sigmoids for " +
           std::to_string(machines) + " binary machines";
  for (const Sigmoid &sigmoid : sigmoids)
    if (!std::isfinite(sigmoid.a) || !std::isfinite(sigmoid.b))
      return "a probability sigmoid that is not finite";
  return "";
}

std::string shapeProblem(const TrainingShape &shape, int dim) {
  if (shape.empty())
    return "";
  if (shape.genes.size() != static_cast<std::size_t>(dim))
    return std::to_string(shape.genes.size()) + " gene shapes for a model of " +
           std::to_string(dim) + " genes";
  if (shape.samples < 1)
    return "a training shape of " + std::to_string(shape.samples) + " samples";
  for (double quantile : shape.valueQuantiles)
    if (!std::isfinite(quantile))
      return "a training value quantile that is not finite";
  // A deviation of exactly 0 passes, as for a gene with one constant value. NaN has to be caught
  // by isfinite, because NaN < 0 is false.
  for (std::size_t g = 0; g < shape.genes.size(); ++g)
    if (!std::isfinite(shape.genes[g].mean) || !std::isfinite(shape.genes[g].sd) ||
        shape.genes[g].sd < 0)
      return "the training mean or standard deviation of gene " + std::to_string(g + 1) +
             " is not a finite number (at least 0 for the deviation)";
  return "";
}

// The whole text as a double, or false.
bool readExact(const std::string &text, double &value) {
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Comparing stop with end refuses trailing characters: "1.5x" parses as 1.5 but stops before the
  // x. std::from_chars also ignores the locale and takes neither leading spaces nor a plus sign.
  return error == std::errc() && stop == end && !text.empty();
}

// Exactly 8 lowercase hex digits, as formatChecksum writes them.
bool readChecksum(std::string_view text, std::uint32_t &crc) {
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return false;
  // The result needs no check: the test above leaves exactly 8 hex digits, and these fit in 32
  // bits.
  std::from_chars(text.data(), text.data() + text.size(), crc, 16);
  return true;
}

} // namespace

// The checks run in a fixed order and the first problem found is returned, so a caller gets one
// cause even when several parts are wrong. Parts that are empty pass their own check.
std::string metadataProblem(const ModelMetadata &metadata, int dim, int classes, int machines) {
  if (std::string problem = genesProblem(metadata.geneNames, dim); !problem.empty())
    return problem;
  if (std::string problem = classesProblem(metadata.classNames, classes); !problem.empty())
    return problem;
  if (std::string problem = sigmoidsProblem(metadata.sigmoids, machines); !problem.empty())
    return problem;
  if (std::string problem = shapeProblem(metadata.shape, dim); !problem.empty())
    return problem;
  return provenanceProblem(metadata.provenance);
}

namespace {

// The shape line and the gene-shape lines after it; nothing for an empty shape.
std::string formatShape(const TrainingShape &shape) {
  if (shape.empty())
    return "";
  // The shape line has to come first, since takeGeneShapes refuses gene-shape lines before it.
  std::string text(kShape);
  text.append(std::to_string(shape.samples));
  for (double quantile : shape.valueQuantiles)
    text.append("\t").append(shortestText(quantile));
  text.push_back('\n');
  std::string line(kGeneShape);
  for (const GeneShape &gene : shape.genes) {
    const std::string pair = shortestText(gene.mean) + "\t" + shortestText(gene.sd);
    // A mean and its deviation are kept together, because takeGeneShapes refuses a line with an
    // odd number of fields. The first condition stops a line that holds only its prefix from being
    // written out empty.
    if (line.size() > kGeneShape.size() && line.size() + 1 + pair.size() > kMaxLineBytes) {
      text.append(line).push_back('\n');
      line = kGeneShape;
    }
    if (line.size() > kGeneShape.size())
      line.push_back('\t');
    line += pair;
  }
  return text.append(line).append("\n");
}

} // namespace

std::string formatMetadata(const ModelMetadata &metadata) {
  std::string text;
  if (!metadata.geneNames.empty()) {
    // The count line precedes the names because take refuses a gene line before it, and finish
    // compares the count with the names collected.
    text.append(kGenes).append(std::to_string(metadata.geneNames.size())).push_back('\n');
    std::string line(kGene);
    for (const std::string &name : metadata.geneNames) {
      const bool first = line.size() == kGene.size();
      // The 1 is the TAB before the name. With 990 bytes in the line, a name of 8 bytes still fits
      // (990 + 1 + 8 = 999), while one of 9 starts a new line.
      if (!first && line.size() + 1 + name.size() > kMaxLineBytes) {
        text.append(line).push_back('\n');
        line = kGene;
      }
      if (line.size() > kGene.size())
        line.push_back('\t');
      line += name;
    }
    // The loop writes a line only when the next name overflows it, so the last line is still
    // pending here.
    text.append(line).push_back('\n');
  }
  if (!metadata.classNames.empty()) {
    text.append(kClasses);
    for (std::size_t k = 0; k < metadata.classNames.size(); ++k)
      text.append(k == 0 ? "" : "\t").append(metadata.classNames[k]);
    text.push_back('\n');
  }
  // One line per machine in vector order; take appends them in file order, so the position alone
  // ties a sigmoid to its machine.
  for (const Sigmoid &sigmoid : metadata.sigmoids)
    text.append(kProbability)
        .append(shortestText(sigmoid.a))
        .append("\t")
        .append(shortestText(sigmoid.b))
        .push_back('\n');
  return text + formatShape(metadata.shape) + formatProvenance(metadata.provenance);
}

// Returns one more field than there are TABs, so the result has at least one element even for
// empty text, and callers may use element 0 unchecked. "a", TAB, TAB, "b" gives "a", "" and "b".
std::vector<std::string> metadataFields(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t tab = text.find('\t');
    out.emplace_back(text.substr(0, tab));
    if (tab == std::string_view::npos)
      return out;
    text.remove_prefix(tab + 1);
  }
}

std::string formatChecksum(std::uint32_t crc) {
  // Eight digits and the terminating zero. Leading zeros are kept, so 0x1a2b becomes "00001a2b",
  // as readChecksum requires 8 digits.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(crc));
  return std::string(kChecksum) + digits + "\n";
}

// Provenance lines are offered first; an empty optional means the line is not one of them, and the
// tests below go on. A line that matches no prefix falls through to success, which is how ordinary
// comments are skipped.
Status MetadataReader::take(const std::string &line) {
  const std::string_view text = line;
  if (std::optional<Status> provenance = takeProvenanceLine(line, metadata.provenance))
    return *provenance;
  if (text.starts_with(kGenes)) {
    const std::string_view count = text.substr(kGenes.size());
    long long n = -1;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (announcedGenes_ >= 0)
      return corrupt("a second genes line");
    // The end test refuses text after the number. A count of 0 passes here and is refused in
    // finish.
    if (error != std::errc() || end != count.data() + count.size() || n < 0)
      return corrupt("genes line without a count: " + line);
    announcedGenes_ = n;
  } else if (text.starts_with(kGene)) {
    if (announcedGenes_ < 0)
      return corrupt("gene line before the genes line");
    for (std::string &name : metadataFields(text.substr(kGene.size())))
      metadata.geneNames.push_back(std::move(name));
  } else if (text.starts_with(kClasses)) {
    // metadataFields returns at least one field, so a non-empty list reliably means that a classes
    // line was read, even if its name was empty.
    if (!metadata.classNames.empty())
      return corrupt("a second classes line");
    metadata.classNames = metadataFields(text.substr(kClasses.size()));
  } else if (text.starts_with(kProbability)) {
    const std::vector<std::string> numbers = metadataFields(text.substr(kProbability.size()));
    Sigmoid sigmoid;
    if (numbers.size() != 2 || !readExact(numbers[0], sigmoid.a) ||
        !readExact(numbers[1], sigmoid.b))
      return corrupt("probability line without two numbers: " + line);
    metadata.sigmoids.push_back(sigmoid);
  } else if (text.starts_with(kShape)) {
    return takeShape(text.substr(kShape.size()), line);
  } else if (text.starts_with(kGeneShape)) {
    return takeGeneShapes(text.substr(kGeneShape.size()), line);
  } else if (text.starts_with(kChecksum)) {
    std::uint32_t crc = 0;
    if (bodyChecksum)
      return corrupt("a second crc32 line");
    if (!readChecksum(text.substr(kChecksum.size()), crc))
      return corrupt("crc32 line without 8 lowercase hex digits: " + line);
    bodyChecksum = crc;
  }
  return Status();
}

Status MetadataReader::takeShape(std::string_view fieldsText, const std::string &line) {
  if (shapeLine_)
    return corrupt("a second shape line");
  const std::vector<std::string> numbers = metadataFields(fieldsText);
  TrainingShape &shape = metadata.shape;
  // Element 0 exists whatever the text, so it can be parsed before the field count is tested. The
  // figures go straight into metadata.shape, which may be partly filled when this fails.
  const char *samplesEnd = numbers[0].data() + numbers[0].size();
  const auto [stop, error] = std::from_chars(numbers[0].data(), samplesEnd, shape.samples);
  bool good = numbers.size() == 1 + kShapeQuantiles.size() && error == std::errc() &&
              stop == samplesEnd && shape.samples > 0;
  // good already includes the field count, so the index q + 1 stays within numbers.
  for (std::size_t q = 0; good && q < kShapeQuantiles.size(); ++q)
    good = readExact(numbers[q + 1], shape.valueQuantiles[q]);
  if (!good)
    return corrupt("shape line without a sample count and " +
                   std::to_string(kShapeQuantiles.size()) + " numbers: " + line);
  shapeLine_ = true;
  return Status();
}

Status MetadataReader::takeGeneShapes(std::string_view fieldsText, const std::string &line) {
  if (!shapeLine_)
    return corrupt("gene-shape line before the shape line");
  const std::vector<std::string> numbers = metadataFields(fieldsText);
  // A line with nothing after its prefix gives one empty field, an odd count, and is refused too.
  // Pairs are appended across lines, which keeps them in dimension order.
  bool good = numbers.size() % 2 == 0;
  for (std::size_t i = 0; good && i < numbers.size(); i += 2) {
    GeneShape gene;
    good = readExact(numbers[i], gene.mean) && readExact(numbers[i + 1], gene.sd);
    metadata.shape.genes.push_back(gene);
  }
  if (!good)
    return corrupt("gene-shape line without pairs of numbers: " + line);
  return Status();
}

// The announced count is compared before the general checks, so a file with lost gene lines is
// reported as such and not as a mismatch with the model.
Status MetadataReader::finish(int dim, int classes, int machines) {
  const std::size_t names = metadata.geneNames.size();
  if (announcedGenes_ >= 0 && names != static_cast<std::size_t>(announcedGenes_))
    return corrupt("the genes line announces " + std::to_string(announcedGenes_) +
                   " names, the gene lines hold " + std::to_string(names));
  // Zero announced and zero held agree, and metadataProblem takes an empty list as no names at
  // all, so this case needs its own test.
  if (announcedGenes_ == 0)
    return corrupt("the genes line announces no names");
  const std::size_t shapes = metadata.shape.genes.size();
  // Tested through shapeLine_, so a shape line with no gene-shape lines after it is refused with
  // the two counts.
  if (shapeLine_ && shapes != static_cast<std::size_t>(dim))
    return corrupt("the gene-shape lines hold " + std::to_string(shapes) +
                   " genes for a model of " + std::to_string(dim));
  if (std::string found = metadataProblem(metadata, dim, classes, machines); !found.empty())
    return corrupt(found);
  return Status();
}
